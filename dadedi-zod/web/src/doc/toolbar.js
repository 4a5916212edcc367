// The document editor's toolbar: the character and paragraph buttons, the font picker (pill,
// drop-down and list), the size box with its grow and shrink buttons, the font colour and the
// style list. Every piece runs a command of the table by id and keeps its element id, so that a
// richer command surface can take the pieces over as they are. The readout follows the caret.
import { runFontAt } from './format.js';

/** The fonts every machine is offered, before the document's and the device's. */
export const BASE_FONTS = ['Times New Roman', 'Arial', 'Calibri', 'Cambria', 'Georgia', 'Courier New'];

/**
 * The font list: the base fonts, the document's, the device's and the document default, once each
 * (compared without case, the first spelling kept), in the locale's order.
 */
export function fontList(docFonts = [], deviceFonts = [], defaultFont = '') {
  const seen = new Map();
  for (const name of [...BASE_FONTS, ...docFonts, ...deviceFonts, defaultFont]) {
    const n = String(name ?? '').trim();
    if (n && !seen.has(n.toLowerCase())) seen.set(n.toLowerCase(), n);
  }
  const coll = new Intl.Collator('vi');
  return [...seen.values()].sort((a, b) => coll.compare(a, b));
}

/**
 * The font a typed name applies: the list's own spelling of that name (case aside), else the
 * first font of the list that begins with it, else the name as typed ('' for nothing typed).
 */
export function pickFont(list, typed) {
  const t = String(typed ?? '').trim();
  if (!t) return '';
  const low = t.toLowerCase();
  return list.find((n) => n.toLowerCase() === low) || list.find((n) => n.toLowerCase().startsWith(low)) || t;
}

/** A size as the size box shows it: whole points plain, else one decimal. */
export const sizeText = (pt) => (Number.isInteger(pt) ? String(pt) : (Math.round(pt * 10) / 10).toFixed(1));

// [id, command, text, tooltip, extra class]
const BUTTONS = [
  ['fmtBold', 'format.bold', 'B', 'Đậm (Ctrl+B)', 'tb-b'],
  ['fmtItalic', 'format.italic', 'I', 'Nghiêng (Ctrl+I)', 'tb-i'],
  ['fmtUnderline', 'format.underline', 'U', 'Gạch chân (Ctrl+U)', 'tb-u'],
  ['fmtStrike', 'format.strikethrough', 'S', 'Gạch ngang (Ctrl+Shift+X)', 'tb-s'],
  ['clrFmt', 'format.clear', '⌫', 'Xoá định dạng (Ctrl+\\)', ''],
  ['fmtPaint', 'edit.formatPainter', 'Sao', 'Sao định dạng', ''],
  null,
  ['alL', 'para.alignLeft', '⇤', 'Căn trái (Ctrl+Shift+L)', ''],
  ['alC', 'para.alignCenter', '↔', 'Căn giữa (Ctrl+Shift+E)', ''],
  ['alR', 'para.alignRight', '⇥', 'Căn phải (Ctrl+Shift+R)', ''],
  ['alJ', 'para.justify', '☰', 'Căn đều (Ctrl+Shift+J)', ''],
  ['indDec', 'para.outdent', '⇠', 'Giảm thụt lề', ''],
  ['indInc', 'para.indent', '⇢', 'Tăng thụt lề', ''],
  ['listBul', 'para.bullets', '•≡', 'Dấu đầu dòng', ''],
  ['listNum', 'para.numbering', '1≡', 'Đánh số', ''],
];

const STYLE_CHOICES = [['normal', 'Bình thường'], ['title', 'Tiêu đề'], ['h1', 'Đầu mục 1'], ['h2', 'Đầu mục 2'], ['h3', 'Đầu mục 3']];

/**
 * Builds the toolbar into `bar`. `run(id, params)` runs a command, `checked(id)` asks a toggle's
 * state, `deviceFonts()` the families of the device, `scanFonts` (optional) reads them in.
 */
export function installToolbar(bar, ed, { run, checked, deviceFonts = () => [], scanFonts = null, toast = () => {} }) {
  const el = (tag, props = {}) => Object.assign(document.createElement(tag), props);
  const sep = () => el('span', { className: 'tb-sep' });
  const toggles = [];
  let systemFonts = [];

  // Commands keep the caret in the document: buttons do not take the focus.
  const noFocus = (b) => b.addEventListener('mousedown', (e) => e.preventDefault());

  const button = ([id, cmd, text, tip, cls]) => {
    const b = el('button', { type: 'button', id, textContent: text, title: tip, className: `tb-btn ${cls}`.trim() });
    b.dataset.cmd = cmd;
    b.setAttribute('aria-label', tip);
    noFocus(b);
    b.addEventListener('click', () => {
      run(cmd);
      refresh();
    });
    if (['format.bold', 'format.italic', 'format.underline', 'format.strikethrough', 'edit.formatPainter',
      'para.alignLeft', 'para.alignCenter', 'para.alignRight', 'para.justify', 'para.bullets', 'para.numbering'].includes(cmd)) {
      b.setAttribute('aria-pressed', 'false');
      toggles.push(b);
    }
    return b;
  };

  // ---- font picker ------------------------------------------------------------------------------
  const fontPill = el('button', { type: 'button', id: 'fontPill', className: 'tb-pill', title: 'Phông chữ' });
  fontPill.setAttribute('aria-haspopup', 'listbox');
  fontPill.setAttribute('aria-label', 'Phông chữ');
  noFocus(fontPill);
  const fontDrop = el('div', { id: 'fontDrop', className: 'tb-drop' });
  fontDrop.setAttribute('role', 'listbox');
  fontDrop.hidden = true;
  const fontSel = el('select', { id: 'fontSel', className: 'tb-fontsel', title: 'Phông chữ' });
  fontSel.setAttribute('aria-label', 'Chọn phông chữ');
  fontSel.addEventListener('change', () => {
    if (fontSel.value) run('format.font', { name: fontSel.value });
    refresh();
  });

  const fonts = () => fontList(ed.view.meta?.fonts || [], [...systemFonts, ...deviceFonts()], ed.view.meta?.font?.name);

  function populateFontSel() {
    const current = fontPill.textContent;
    fontSel.replaceChildren(...fonts().map((n) => el('option', { value: n, textContent: n, selected: n === current })));
  }

  // After a typed font or size the keys go to the document again, at its caret.
  const backToDoc = () => (ed.editing && ed.editing.placeIme ? ed.editing.placeIme() : ed.view.host?.focus?.());

  // A typed name: the list narrows to the fonts that contain it; Enter applies it.
  const fontFind = el('input', { id: 'fontFind', className: 'tb-fontfind', type: 'text', placeholder: 'Nhập tên phông…' });
  fontFind.setAttribute('aria-label', 'Nhập tên phông');
  fontFind.addEventListener('input', () => {
    const low = fontFind.value.trim().toLowerCase();
    for (const r of fontDrop.querySelectorAll('.tb-font:not(.tb-scan)')) r.hidden = !!low && !r.textContent.toLowerCase().includes(low);
  });
  fontFind.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      const name = pickFont(fonts(), fontFind.value);
      closeDrop();
      if (name) run('format.font', { name });
      backToDoc();
      refresh(true);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      closeDrop();
      backToDoc();
    }
  });

  function buildFontDrop() {
    const current = fontPill.textContent;
    const rows = fonts().map((n) => {
      const r = el('button', { type: 'button', className: 'tb-font', textContent: n });
      r.style.fontFamily = `"${n}"`;
      r.setAttribute('role', 'option');
      r.setAttribute('aria-selected', String(n === current));
      if (n === current) r.classList.add('on');
      noFocus(r);
      r.addEventListener('click', () => {
        closeDrop();
        run('format.font', { name: n });
        refresh();
      });
      return r;
    });
    if (scanFonts) {
      const scan = el('button', { type: 'button', className: 'tb-font tb-scan', textContent: 'Quét fonts trên máy' });
      scan.addEventListener('click', async () => {
        closeDrop();
        const n = await scanFonts();
        if (n !== null && n !== undefined) toast(`Đã quét ${n} họ phông`, 'ok');
        populateFontSel();
      });
      rows.push(scan);
    }
    fontFind.value = '';
    fontDrop.replaceChildren(fontFind, ...rows);
  }

  function openDrop() {
    buildFontDrop();
    fontDrop.hidden = false;
    // Below the button (or the toolbar, whichever ends lower), kept inside the window.
    const b = fontPill.getBoundingClientRect();
    const t = bar.getBoundingClientRect();
    const width = fontDrop.offsetWidth || 240;
    fontDrop.style.top = `${Math.max(b.bottom, t.bottom) + 4}px`;
    fontDrop.style.left = `${Math.max(8, Math.min(b.left, window.innerWidth - width - 8))}px`;
    fontFind.focus();
  }
  function closeDrop() {
    fontDrop.hidden = true;
  }
  fontPill.addEventListener('click', () => (fontDrop.hidden ? openDrop() : closeDrop()));
  document.addEventListener('mousedown', (e) => {
    if (!fontDrop.hidden && !fontDrop.contains(e.target) && e.target !== fontPill) closeDrop();
  });

  // ---- size ---------------------------------------------------------------------------------------
  const sizepill = el('input', { id: 'sizepill', className: 'tb-size', type: 'text', inputMode: 'decimal', title: 'Cỡ chữ' });
  sizepill.setAttribute('aria-label', 'Cỡ chữ');
  const applySize = () => {
    const v = Number(String(sizepill.value).replace(',', '.'));
    if (v > 0 && v <= 400) run('format.size', { size: v });
    backToDoc();
    refresh(true);
  };
  sizepill.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      applySize();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      refresh(true);
    }
  });
  sizepill.addEventListener('change', applySize);
  const szUp = button(['szUp', 'format.growFont', 'A+', 'Tăng cỡ chữ', '']);
  const szDown = button(['szDown', 'format.shrinkFont', 'A−', 'Giảm cỡ chữ', '']);

  // ---- colour and style ----------------------------------------------------------------------------
  const colorIn = el('input', { id: 'colorIn', type: 'color', value: '#C00000', title: 'Màu chữ' });
  colorIn.setAttribute('aria-label', 'Màu chữ');
  colorIn.addEventListener('change', () => run('format.color', { color: colorIn.value }));
  const styleSel = el('select', { id: 'styleSel', title: 'Kiểu đoạn' });
  styleSel.setAttribute('aria-label', 'Kiểu đoạn');
  styleSel.append(...STYLE_CHOICES.map(([v, t]) => el('option', { value: v, textContent: t })));
  styleSel.addEventListener('change', () => run('para.style', { name: styleSel.value }));

  const [charButtons, paraButtons] = [BUTTONS.slice(0, BUTTONS.indexOf(null)), BUTTONS.slice(BUTTONS.indexOf(null) + 1)];
  bar.append(
    styleSel, sep(), fontPill, fontSel, sizepill, szUp, szDown, sep(),
    ...charButtons.map(button), colorIn, sep(), ...paraButtons.map(button),
  );
  document.body.append(fontDrop);

  /** The readout of the caret's font and size, and the toggles' states. */
  function refresh(force = false) {
    const v = ed.view;
    if (!v.caret) return;
    const run0 = ed.fmt.model ? ed.fmt.caretRun() : {};
    const laid = runFontAt(v.meta, v.caret.p, v.caret.ch);
    const name = run0.font || laid.name;
    fontPill.textContent = name;
    if (fontSel.value !== name) populateFontSel();
    if (force || document.activeElement !== sizepill) sizepill.value = sizeText(Number(run0.sz) / 2 || laid.size);
    for (const b of toggles) b.setAttribute('aria-pressed', String(!!checked(b.dataset.cmd)));
  }

  // The system's font families, once, for the list.
  fetch('/system-fonts').then((r) => (r.ok ? r.json() : null)).then((j) => {
    if (j && Array.isArray(j.fonts)) systemFonts = j.fonts.filter((f) => typeof f === 'string');
  }).catch(() => {});

  document.addEventListener('mouseup', () => setTimeout(refresh, 0));
  // After a key, once the screen shows what it did.
  document.addEventListener('keyup', () => (ed.later ? ed.later('toolbar', refresh) : refresh()));
  return { refresh, populateFontSel, buildFontDrop, updateFontReadout: refresh, syncFmtToolbar: refresh };
}
