// Puts the ribbon into the page: the host the ribbon asks (translations, icons, the dispatcher over
// the command table, toolbar buttons to adopt, widgets, contextual and hidden tabs), the quick
// access toolbar, key tips on F10 or Alt alone, F4 to repeat, and one state refresh per frame.
import { Ribbon } from './ribbon.js';
import { docx_ribbon_default } from './layout.js';
import { wcIcon, installIconSprite } from './icons.js';
import { wcT } from './strings.js';
import { createDispatcher, platformKeys, HIGHLIGHT_NAMES } from './dispatch.js';
import { altAloneWatcher } from './keytips.js';
import { $ } from '../shell/dom.js';
import { formDialog } from '../shell/formdialog.js';
import { pageStorage, readRibbonHidden, writeRibbonHidden } from '../model/storage.js';

const APPLE = /Mac|iPhone|iPad/.test(globalThis.navigator ? navigator.platform || navigator.userAgent : '');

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

/** Builds the ribbon into the editor toolbar; returns { ribbon, refresh, dispatcher }. */
export function mountRibbon(app) {
  const toolbar = $('toolbar');
  const legacy = document.createElement('div');
  legacy.className = 'rb-legacy';
  legacy.hidden = true;
  legacy.append(...toolbar.childNodes);
  toolbar.append(legacy);
  installIconSprite();

  const t = (s) => platformKeys(wcT(s), APPLE);
  let ribbon = null;
  // The File view on one of its pages, and back to where the focus was.
  const fileView = (page) => {
    if (!app.fileView) return;
    const before = document.activeElement;
    app.fileView.open(page, () => { if (before && before.isConnected && before.focus) before.focus(); });
  };
  const dispatcher = createDispatcher(app.commands, {
    symbolGrid: () => openSymbolGrid(),
    fileView,
  });
  const action = (id, params) => {
    const run = dispatcher.wcAction(id, params);
    if (!run) return null;
    return () => {
      dispatcher.remember(id, params);
      run();
    };
  };
  const adopted = new Set();
  const adopt = (id, params, kind) => {
    const elId = ADOPT[id];
    if (!elId || (params && Object.keys(params).length) || adopted.has(elId)) return null;
    const b = legacy.querySelector(`#${elId}`);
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
      s.addEventListener('click', () => { ribbon.closePop(); pick(i); ribbon.refresh(); });
      box.append(s);
    });
    return box;
  }

  // The toolbar's own pickers stand in the ribbon's font, size and style boxes.
  const picker = (className, ...ids) => {
    const els = ids.map((id) => legacy.querySelector(`#${id}`));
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
      const run = (i) => action('format.highlight', { color: HIGHLIGHT_NAMES[i] });
      if (!run(0)) return null;
      return swatchGrid(HIGHLIGHT_HEX, HIGHLIGHT_NAMES, (i) => run(i)());
    }
    if (kind === 'colorGrid' && node.name === 'fontColor') {
      const run = (i) => action('format.color', { color: FONT_COLORS[i] });
      if (!run(0)) return null;
      return swatchGrid(FONT_COLORS, null, (i) => run(i)());
    }
    if (kind === 'colorGrid' && Object.hasOwn(GRID_COLORS, node.name)) {
      const beside = (siblings || []).find((n) => typeof n.cmd === 'string' && n.cmd !== 'ui.dialog');
      const colors = GRID_COLORS[node.name] || FONT_COLORS.map((c) => c.toUpperCase());
      const run = (i) => (beside ? action(beside.cmd, { color: colors[i] }) : null);
      if (!run(0)) return null;
      return swatchGrid(colors.map((c) => c.toLowerCase()), null, (i) => { const r = run(i); if (r) r(); });
    }
    if (kind === 'ext' && node.name === 'table_grid_picker') {
      const run = action('ui.dialog', { name: 'insertTable' });
      if (!run) return null;
      const row = document.createElement('div');
      row.className = 'rb-mi';
      row.setAttribute('role', 'menuitem');
      row.append(Object.assign(document.createElement('span'), { className: 'rb-mark' }), t('Insert Table…'));
      row.addEventListener('click', () => { ribbon.closePop(); run(); });
      return row;
    }
    return null;
  };

  const inTable = () => {
    const v = app.editor && app.editor.view;
    return !!(document.body.classList.contains('hasdoc') && v && v.caret && v.tblMap && v.tblMap.has(v.caret.p));
  };

  ribbon = new Ribbon({
    t,
    icon: wcIcon,
    action,
    state: (id, params) => dispatcher.wcState(id, params),
    adopt,
    custom,
    contextual: () => {
      const ed = app.editor;
      if (!ed || !document.body.classList.contains('hasdoc')) return [];
      return [...(inTable() ? ['Table Design', 'Table Layout'] : []),
        ...(ed.pictures && ed.pictures.box() ? ['Picture Format'] : []),
        ...(ed.view && ed.view.shapeSel ? ['Shape Format'] : [])];
    },
    hidden: () => readRibbonHidden(pageStorage()),
    // The File view, and back to where the focus was.
    file: () => fileView('home'),
    onTips: (on) => { document.body.dataset.keytips = on ? 'on' : 'off'; },
  }, docx_ribbon_default);

  function openSymbolGrid() {
    const panel = ribbon.panels.get(ribbon.current);
    const label = t('Symbol');
    const anchor = (panel && [...panel.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === label)) || toolbar;
    const items = SYMBOLS.map((ch) => ({ kind: 'item', label: ch, cmd: 'insert.symbol', params: { char: ch } }));
    ribbon.openMenu(anchor, items);
  }

  toolbar.prepend(ribbon.root);
  // The search box beside the tabs: it finds commands through the palette.
  const search = document.createElement('button');
  search.type = 'button';
  search.className = 'rb-search';
  search.textContent = 'Tìm lệnh…';
  search.title = `Bảng lệnh (${APPLE ? '⌘K' : 'Ctrl+K'})`;
  search.setAttribute('aria-label', 'Tìm lệnh');
  search.addEventListener('click', () => app.commands.run('help.palette'));
  ribbon.root.append(search);
  // The other tabs' panels are built when the page is idle, so opening a document does not wait.
  (globalThis.requestIdleCallback || ((f) => setTimeout(f, 200)))(() => ribbon.buildAll());
  toolbar.classList.add('ribbon');
  document.body.classList.add('has-ribbon');

  // Quick access: undo and redo before the document's title.
  const qat = document.createElement('div');
  qat.id = 'qat';
  qat.setAttribute('role', 'toolbar');
  qat.setAttribute('aria-label', t('Quick Access Toolbar'));
  for (const [id, icon, tip] of [['edit.undo', 'undo', 'Undo'], ['edit.redo', 'redo', 'Redo']]) {
    const b = document.createElement('button');
    b.type = 'button';
    b.dataset.cmd = id;
    b.title = t(tip);
    b.setAttribute('aria-label', t(tip));
    const ic = wcIcon(icon, 16);
    if (ic) b.append(ic);
    b.addEventListener('click', () => { app.commands.run(id); refresh(); });
    qat.append(b);
  }
  const title = $('docTitleWrap');
  title.parentNode.insertBefore(qat, title);

  let queued = false;
  function refreshNow() {
    ribbon.refresh();
    for (const b of qat.querySelectorAll('button')) b.disabled = !app.commands.enabled(b.dataset.cmd);
  }
  function refresh() {
    if (queued) return;
    queued = true;
    requestAnimationFrame(() => {
      queued = false;
      refreshNow();
    });
  }
  // After a key the states wait for the screen to show what the key did: a typed letter's frame
  // and its layout come first. The editor's input element changes its selection with every
  // letter (it holds the text before the caret): that waits too.
  const afterKey = () => {
    if (app.editor && app.editor.later) app.editor.later('ribbon', refreshNow);
    else refresh();
  };
  document.addEventListener('selectionchange', (e) => {
    if (app.editor && e.target && e.target === app.editor.imeElement()) afterKey();
    else refresh();
  });
  document.addEventListener('keyup', afterKey, true);
  document.addEventListener('mouseup', refresh, true);

  // Key tips and repeat. The ribbon is visible only in the document editor's own modes.
  const shown = () => toolbar.getClientRects().length > 0;
  const alt = altAloneWatcher();
  window.addEventListener('keydown', (e) => {
    if (ribbon.tipKey(e)) return;
    alt.feed('keydown', e.key);
    if (e.key === 'F10' && !e.ctrlKey && !e.altKey && !e.metaKey && shown()) {
      e.preventDefault();
      e.stopPropagation();
      ribbon.showTabTips();
    } else if (e.key === 'F4' && !e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey) {
      const run = dispatcher.wcAction('edit.repeat', {});
      if (run) { e.preventDefault(); run(); refresh(); }
    }
  }, true);
  window.addEventListener('keyup', (e) => {
    if (alt.feed('keyup', e.key) && !APPLE && shown() && ribbon.tips === 'off') {
      e.preventDefault();
      ribbon.showTabTips();
    }
  }, true);
  window.addEventListener('mousedown', () => alt.feed('mousedown'), true);
  window.addEventListener('blur', () => alt.feed('blur'));

  // Keys the user bound run as the ribbon's controls do (and can be repeated).
  if (app.editor) {
    app.editor.runBound = (id) => {
      const run = action(id, {});
      if (!run) return false;
      run();
      refresh();
      return true;
    };
  }

  // "Tuỳ chỉnh ruy-băng": which main tabs show; the unchecked ones are stored by their English names.
  app.commands.register('tools.customizeRibbon', {
    run: async () => {
      const tabs = docx_ribbon_default.tabs.filter((tb) => !tb.contextual && tb.name !== 'Home');
      const hidden = new Set(readRibbonHidden(pageStorage()));
      const fields = tabs.map((tb) => ({ type: 'check', key: tb.name, label: `Hiện thẻ “${t(tb.name)}”`, value: !hidden.has(tb.name) }));
      const v = await formDialog('Tuỳ chỉnh ruy-băng', fields, { ok: 'Lưu' });
      if (!v) return;
      if (!writeRibbonHidden(pageStorage(), tabs.filter((tb) => !v[tb.name]).map((tb) => tb.name))) {
        app.toast('Không lưu được cài đặt ruy-băng', 'err');
        return;
      }
      ribbon.refresh();
      app.toast('Đã lưu ruy-băng', 'ok');
    },
  });

  app.ribbonRefresh = refresh;
  return { ribbon, refresh, dispatcher };
}
