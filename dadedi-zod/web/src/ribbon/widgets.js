// The ribbon's widgets: the toolbar's buttons and pickers it takes over, the colour grids that give
// their colour to a command, the table picker's entry and the symbol grid.
import { HIGHLIGHT_NAMES } from './dispatch.js';

// Toolbar buttons the ribbon takes over for a command without parameters, by command id.
const ADOPT = {
  'format.bold': 'fmtBold', 'format.italic': 'fmtItalic', 'format.underline': 'fmtUnderline',
  'format.strikethrough': 'fmtStrike', 'format.clear': 'clrFmt', 'edit.formatPainter': 'fmtPaint',
  'para.alignLeft': 'alL', 'para.alignCenter': 'alC', 'para.alignRight': 'alR', 'para.justify': 'alJ',
  'para.outdent': 'indDec', 'para.indent': 'indInc', 'insert.picture': 'insImg',
  'table.insertRowBelow': 'tblRowIns', 'table.insertColumnRight': 'tblColIns', 'table.deleteRow': 'tblRowDel',
  'table.deleteColumn': 'tblColDel', 'para.bullets': 'listBul', 'para.numbering': 'listNum',
};

const HIGHLIGHT_HEX = ['ffff00', '00ff00', '00ffff', 'ff00ff', '0000ff', 'ff0000', '000080', '008080', '008000',
  '800080', '800000', '808000', '808080', 'c0c0c0', '000000'];
const FONT_COLORS = ['000000', '404040', '7f7f7f', 'c00000', 'ff0000', 'ffc000', 'ffff00', '92d050', '00b050',
  '00b0f0', '0070c0', '002060', '7030a0', '9a7b17', '1a8a55', 'c9501a', 'b8391e', '2f5496', '1f3763', 'ffffff'];
// Light colours for shading a paragraph, a cell or the page.
const SHADING_COLORS = ['FFFFFF', 'F2F2F2', 'D9D9D9', 'BFBFBF', 'FFF2CC', 'FFE699', 'FCE4D6', 'F8CBAD', 'E2EFDA', 'C6E0B4',
  'DDEBF7', 'BDD7EE', 'D9E1F2', 'B4C6E7', 'EDE7F6', 'FFC000', '92D050', '00B0F0', 'FF0000', '7030A0'];
// Colour grids that give their colour to the command of the rows beside them, as `color`.
const GRID_COLORS = { shading: SHADING_COLORS, pageColor: SHADING_COLORS, shapeFill: null, shapeOutline: null };
const SYMBOLS = '§ © ® ™ ° ± × ÷ → ← ↑ ↓ ⇒ ✓ ✗ • … — – « » “ ” ≤ ≥ ≠ ≈ ∞ ₫ € $ ¼ ½ ¾ ² ³ π Ω µ √ ∑ Δ'.split(' ');

/** `adopt`, `custom` and `openSymbolGrid` of the ribbon in `rb` (its `legacy` toolbar, `action`, `t`, `ribbon`). */
export function ribbonWidgets(rb) {
  const adopted = new Set();
  const adopt = (id, params, kind) => {
    const elId = ADOPT[id];
    if (!elId || (params && Object.keys(params).length) || adopted.has(elId)) return null;
    const b = rb.legacy.querySelector(`#${elId}`);
    if (!b) return null;
    adopted.add(elId);
    return b;
  };

  function swatchGrid(colors, names, pick) {
    const box = document.createElement('div');
    box.className = 'rb-swatches';
    colors.forEach((hex, i) => {
      const s = document.createElement('button');
      s.type = 'button';
      s.className = 'rb-swatch';
      s.style.background = `#${hex}`;
      s.title = names ? names[i] : `#${hex.toUpperCase()}`;
      s.addEventListener('click', () => { rb.ribbon.closePop(); pick(i); rb.ribbon.refresh(); });
      box.append(s);
    });
    return box;
  }

  // The toolbar's own pickers stand in the ribbon's font, size and style boxes.
  const picker = (className, ...ids) => {
    const els = ids.map((id) => rb.legacy.querySelector(`#${id}`));
    if (els.some((e) => !e || adopted.has(e.id))) return null;
    for (const e of els) adopted.add(e.id);
    if (els.length === 1) return els[0];
    const box = document.createElement('span');
    box.className = className;
    box.append(...els);
    return box;
  };

  const custom = (kind, node, siblings) => {
    if (kind === 'fontCombo') return picker('rb-fontbox', 'fontPill', 'fontSel');
    if (kind === 'combo' && node.label === 'Font Size') return picker('', 'sizepill');
    if (kind === 'styleGallery') return picker('', 'styleSel');
    if (kind === 'colorGrid' && node.name === 'highlight') {
      const run = (i) => rb.action('format.highlight', { color: HIGHLIGHT_NAMES[i] });
      if (!run(0)) return null;
      return swatchGrid(HIGHLIGHT_HEX, HIGHLIGHT_NAMES, (i) => run(i)());
    }
    if (kind === 'colorGrid' && node.name === 'fontColor') {
      const run = (i) => rb.action('format.color', { color: FONT_COLORS[i] });
      if (!run(0)) return null;
      return swatchGrid(FONT_COLORS, null, (i) => run(i)());
    }
    if (kind === 'colorGrid' && Object.hasOwn(GRID_COLORS, node.name)) {
      const beside = (siblings || []).find((n) => typeof n.cmd === 'string' && n.cmd !== 'ui.dialog');
      const colors = GRID_COLORS[node.name] || FONT_COLORS.map((c) => c.toUpperCase());
      const run = (i) => (beside ? rb.action(beside.cmd, { color: colors[i] }) : null);
      if (!run(0)) return null;
      return swatchGrid(colors.map((c) => c.toLowerCase()), null, (i) => { const r = run(i); if (r) r(); });
    }
    if (kind === 'ext' && node.name === 'table_grid_picker') {
      const run = rb.action('ui.dialog', { name: 'insertTable' });
      if (!run) return null;
      const row = document.createElement('div');
      row.className = 'rb-mi';
      row.setAttribute('role', 'menuitem');
      row.append(Object.assign(document.createElement('span'), { className: 'rb-mark' }), rb.t('Insert Table…'));
      row.addEventListener('click', () => { rb.ribbon.closePop(); run(); });
      return row;
    }
    return null;
  };

  function openSymbolGrid() {
    const panel = rb.ribbon.panels.get(rb.ribbon.current);
    const label = rb.t('Symbol');
    const anchor = (panel && [...panel.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === label)) || rb.toolbar;
    const items = SYMBOLS.map((ch) => ({ kind: 'item', label: ch, cmd: 'insert.symbol', params: { char: ch } }));
    rb.ribbon.openMenu(anchor, items);
  }

  return { adopt, custom, openSymbolGrid };
}
