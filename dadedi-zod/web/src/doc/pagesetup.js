// Page setup, columns, headers and footers typed by the user, and the cover page. Margins and paper
// become one section spec ("top=…;bottom=…"), headers and footers one header/footer spec, both baked
// into the package by the native side. The readers are pure, so node tests them.
import { MARGINS, PAPER } from './layout.js';
import { STYLE_IDS } from './styles.js';
import { writeLines } from './references.js';
import { vietnameseDate } from './dates.js';

export { MARGINS, PAPER };

/** Twips per millimetre. */
export const TWIPS_PER_MM = 56.6929;
export const mmToTwips = (mm) => Math.round(mm * TWIPS_PER_MM);
/** Millimetres of a length in page pixels (300 per inch), rounded to whole ones. */
export const pxToMm = (px) => Math.round((px / 300) * 25.4);
const twipsToMm = (tw) => tw / TWIPS_PER_MM;

/** The least text area, either way, that margins may leave. */
export const MIN_TEXT_MM = 20;
export const MAX_MARGIN_MM = 200;

export const KEEP_PAPER = '(giữ nguyên)';
export const ND30_OK = '✓ đúng lề NĐ 30/2020 (20/20/30/15 mm)';
export const ND30_HINT = 'NĐ 30/2020: trên/dưới 20–25, trái 30–35, phải 15–20 mm';

/** The preview line of margins in millimetres. */
export function nd30Line(m) {
  const exact = Number(m.top) === 20 && Number(m.bottom) === 20 && Number(m.left) === 30 && Number(m.right) === 15;
  return exact ? ND30_OK : ND30_HINT;
}

/** The page's margins and orientation in the dialog's units, from page pixels (A4 and 1" when unknown). */
export function pageSetupValues(page) {
  const p = page && Number(page.w) > 0 && Number(page.h) > 0 ? page : { w: 2480, h: 3508, mt: 300, mb: 300, ml: 300, mr: 300 };
  return {
    top: pxToMm(Number(p.mt) || 0), bottom: pxToMm(Number(p.mb) || 0), left: pxToMm(Number(p.ml) || 0),
    right: pxToMm(Number(p.mr) || 0), paper: KEEP_PAPER, orient: p.w > p.h ? 'landscape' : 'portrait',
  };
}

/**
 * The change of the page setup dialog's answer: { change: { sect }, label } or { error }. `page`
 * is the page now ({ w, h } in page pixels) for a kept paper size. Margins that leave less than
 * 2 cm of text either way are refused: the page would have no room to write.
 */
export function pageSetupChange(v, page) {
  const sides = ['top', 'bottom', 'left', 'right'];
  const mm = {};
  for (const k of sides) {
    const n = Number(v[k]);
    if (!Number.isFinite(n) || n < 0 || n > MAX_MARGIN_MM) return { error: `Lề phải từ 0 đến ${MAX_MARGIN_MM} mm` };
    mm[k] = n;
  }
  const landscape = v.orient === 'landscape';
  let w;
  let h;
  const paper = Object.prototype.hasOwnProperty.call(PAPER, v.paper) ? PAPER[v.paper] : null;
  if (paper) [w, h] = paper.map(twipsToMm);
  else if (page && Number(page.w) > 0 && Number(page.h) > 0) [w, h] = [page.w, page.h].map((px) => (px / 300) * 25.4);
  else [w, h] = PAPER.A4.map(twipsToMm);
  if (landscape !== w > h) [w, h] = [h, w];
  if (w - mm.left - mm.right < MIN_TEXT_MM || h - mm.top - mm.bottom < MIN_TEXT_MM) {
    return { error: 'Lề quá rộng: trang còn chưa đến 2 cm để viết' };
  }
  let sect = sides.map((k) => `${k}=${mmToTwips(mm[k])}`).join(';') + `;orient=${landscape ? 'landscape' : 'portrait'}`;
  if (paper) sect += `;w=${paper[0]};h=${paper[1]}`;
  return { change: { sect }, label: 'Đã cập nhật thiết lập trang' };
}

/** The fields of the page setup dialog with the page's values. */
export function pageSetupFields(values) {
  return [
    { type: 'section', label: 'Lề (mm)' },
    ...[['top', 'Trên'], ['bottom', 'Dưới'], ['left', 'Trái'], ['right', 'Phải']].map(([key, label]) => ({
      key, type: 'number', label, value: values[key], min: 0, max: MAX_MARGIN_MM, step: 1, unit: 'mm',
    })),
    { type: 'section', label: 'Khổ giấy' },
    { key: 'paper', type: 'select', label: 'Khổ', value: KEEP_PAPER, options: [[KEEP_PAPER, KEEP_PAPER], ...Object.keys(PAPER).map((k) => [k, k])] },
    { key: 'orient', type: 'select', label: 'Hướng', value: values.orient, options: [['portrait', 'Dọc'], ['landscape', 'Ngang']] },
  ];
}

/**
 * The header/footer spec of a typed text: `part` "header", "footer", "header-even" or
 * "footer-even"; null when cancelled. Line breaks become spaces; an empty text removes the part;
 * the three-part form puts left, centre and right apart by tabs.
 */
export function hfChange(part, text, three) {
  if (text === null || text === undefined) return null;
  const header = part.startsWith('header');
  const t = String(text).replace(/\r\n|[\r\n]/g, ' ').trim();
  if (!t) return { change: { hf: `${part}:remove` }, label: header ? 'Đã xoá đầu trang' : 'Đã xoá chân trang' };
  const body = three ? t.split('|').map((s) => s.trim()).join('\t') : t;
  return { change: { hf: `${part}:text:${three ? 'left' : 'center'}:${body}` }, label: header ? 'Đã cập nhật đầu trang' : 'Đã cập nhật chân trang' };
}

/** The prompt of a header or footer: title, message, placeholder. */
export function hfPrompt(header, even, three) {
  return {
    title: `${header ? 'Đầu trang' : 'Chân trang'}${even ? ' — trang chẵn' : ''}`,
    message: three ? 'Ba phần cách nhau bằng dấu | (trái | giữa | phải)' : 'Nội dung (để trống = xoá). Mẹo: số trang có ở Chèn › Số trang.',
    placeholder: three ? 'Trái | Giữa | Phải' : 'VD: CÔNG TY TNHH MORVEX — Lưu hành nội bộ',
  };
}

/** The four lines of a cover page for a document name and a date. */
export function coverLines(name, date) {
  const base = String(name || '').replace(/\.[^.]*$/, '').trim();
  const title = (base || 'TIÊU ĐỀ VĂN BẢN').toLocaleUpperCase('vi');
  return [title, 'Phụ đề hoặc tóm tắt nội dung', '', vietnameseDate(date)];
}

/** The page setup, column, header/footer and cover page work on the editor. */
export class PageSetup {
  constructor(ed) {
    this.ed = ed;
  }

  page() {
    const info = this.ed.docInfo();
    return info && info.page ? info.page : null;
  }

  async pageSetupDialog() {
    const ed = this.ed;
    const v = await ed.formDialog('Thiết lập trang', pageSetupFields(pageSetupValues(this.page())), { ok: 'Áp dụng', preview: nd30Line });
    if (!v) return false;
    const c = pageSetupChange(v, this.page());
    if (c.error) {
      ed.toast(c.error, 'err');
      return false;
    }
    return ed.bake(c.change, c.label);
  }

  async columnsDialog() {
    const v = await this.ed.formDialog('Cột', [
      { key: 'n', type: 'select', label: 'Số cột', value: '1', options: [['1', 'Một'], ['2', 'Hai'], ['3', 'Ba']] },
    ], { ok: 'Áp dụng' });
    const n = v ? Number(v.n) : 0;
    if (!(n >= 1 && n <= 3)) return false;
    return this.ed.bake({ sect: `cols=${n}` }, `${n} cột`);
  }

  /** Asks for a header's or footer's text (for odd or even pages when they differ) and applies it. */
  async editHf(part, three) {
    const ed = this.ed;
    const info = ed.docInfo();
    let even = false;
    if (info && info.evenodd) {
      const a = await ed.formDialog(part === 'header' ? 'Đầu trang' : 'Chân trang', [
        { key: 'which', type: 'select', label: 'Áp dụng cho', value: 'odd', options: [['odd', 'Trang lẻ (và mặc định)'], ['even', 'Trang chẵn']] },
      ], { ok: 'OK' });
      if (!a) return false;
      even = a.which === 'even';
    }
    const q = hfPrompt(part === 'header', even, three);
    const text = await ed.ask(q.title, q.message, { placeholder: q.placeholder }, 'OK');
    const c = hfChange(even ? `${part}-even` : part, text, three);
    return c ? ed.bake(c.change, c.label) : false;
  }

  /** Title, subtitle and date at the document start, then a page break. */
  insertCoverPage() {
    const ed = this.ed;
    const v = ed.view;
    const m = ed.fmt.model;
    if (!m || !ed.hasDocument() || (ed.editing.refused && ed.editing.refused())) return;
    const lines = coverLines(ed.docName(), new Date());
    const styles = [
      { bold: true, sz: 40, align: 'center', pstyle: STYLE_IDS.title, pp_before: 3600 },
      { italic: true, sz: 28, align: 'center' },
      {},
      { align: 'center' },
    ];
    writeLines(m, 0, lines, (i) => styles[i]);
    // What was the first paragraph starts the next page.
    const after = lines.length;
    const texts = v.texts();
    if (after >= texts.length) m.splitPara(after - 1, (texts[after - 1] ?? '').length);
    v.caret = { p: after, ch: 0 };
    v.sel = null;
    ed.fmt.paraAttr0(after, { pp_pgbb: 1 });
    ed.editing.finishEdit({ p: after, ch: 0 });
    ed.afterCommand();
  }
}

/** The commands by id. */
export function pageSetupCommands(ed) {
  const hasModel = (ctx) => !!ctx.model;
  const ps = () => ed.pageSetup || (ed.pageSetup = new PageSetup(ed));
  const cmd = (run) => ({ run, enabled: hasModel });
  return {
    'layout.pageSetup': cmd(() => ps().pageSetupDialog()),
    'layout.columnsDialog': cmd(() => ps().columnsDialog()),
    'insert.editHeader': cmd(() => ps().editHf('header', false)),
    'insert.editFooter': cmd(() => ps().editHf('footer', false)),
    'insert.coverPage': cmd(() => ps().insertCoverPage()),
    // Page and column breaks. The editor makes no new sections yet: a next-page section break is a
    // page break, and the other section breaks are not offered.
    'layout.break': {
      run: (ctx, p) => ed.para.insertPageBreak(false, p.kind === 'column'),
      enabled: hasModel,
      accepts: (p) => p.kind === 'page' || p.kind === 'nextPage' || p.kind === 'column',
    },
  };
}
