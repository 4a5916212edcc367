// Paragraph commands: indents, line and paragraph spacing, keep rules, direction, shading and
// borders, tab stops, page and column breaks, sorting, and the paragraph dialogs. Lengths are page
// pixels at 300 per inch; a paragraph attribute sits on every character of its paragraph, so an
// empty paragraph carries none and is skipped.
import { hexColor, runAttrsAt } from './format.js';
import { byteToChar } from './pos.js';

/** Page pixels in one centimetre. */
export const PX_PER_CM = 300 / 2.54;
const cmToPx = (cm) => Math.round(cm * PX_PER_CM);
const ptToPx = (pt) => Math.round((pt * 300) / 72);
const pxToPt = (px) => Math.round((Number(px) || 0) * 72 / 300);
const round1 = (v) => Math.round(v * 10) / 10;

/** Paragraph spacing sets: before and after in points, line multiple. */
export const PARA_SPACING = {
  default: [0, 8, 1.08], none: [0, 0, 1], compact: [0, 4, 1], tight: [0, 6, 1.15],
  open: [0, 10, 1.15], relaxed: [0, 6, 1.5], double: [0, 8, 2],
};

/** A left indent one step (150 page pixels, half an inch) in or out, never below 0. */
export const steppedIndent = (current, dir) => Math.max(0, (Number(current) || 0) + dir * 150);

/**
 * The order of paragraph texts sorted A→Z with Vietnamese collation: indices into `texts`.
 * Stable, so equal texts keep their order.
 */
export function sortOrder(texts) {
  const coll = new Intl.Collator('vi', { sensitivity: 'base', numeric: true });
  return texts.map((t, i) => i).sort((a, b) => coll.compare(texts[a], texts[b]) || a - b);
}

/** The paragraph commands' work on the editor. */
export class Paragraphs {
  constructor(editor) {
    this.ed = editor;
  }

  get f() {
    return this.ed.fmt;
  }

  adjustIndent(dir) {
    const paras = this.f.affectedParas();
    if (!paras.length) return;
    for (const p of paras) this.f.paraAttr0(p, { pind: steppedIndent(this.f.paraValue('pind', p), dir) });
    this.ed.afterCommand();
  }

  hangingIndent() {
    const hang = cmToPx(1.27);
    const paras = this.f.affectedParas();
    for (const p of paras) {
      this.f.paraAttr0(p, { pind: Math.max(Number(this.f.paraValue('pind', p)) || 0, hang), pp_first: -hang });
    }
    this.ed.afterCommand();
  }

  setLineSpacing(value) {
    const v = Number(value);
    if (v > 0) this.f.paraAttr('pspc', Math.min(5, v));
  }

  /** A switch of the caret paragraph's property flipped on the affected paragraphs. */
  toggleFlag(key, onByDefault = false) {
    const cur = this.f.paraValue(key);
    const on = cur === undefined ? onByDefault : Number(cur) === 1;
    this.f.paraAttr(key, on ? 0 : 1);
  }

  /** A spacing set on every non-empty paragraph of the document. */
  applyParagraphSpacing(name) {
    const set = PARA_SPACING[name];
    const m = this.f.model;
    if (!set || !m) return false;
    const [before, after, line] = set;
    const texts = this.ed.view.texts();
    for (let p = 0; p < texts.length; p++) {
      if (!texts[p] || runAttrsAt(m, p, 1).toc) continue;
      m.formatRange(p, 0, texts[p].length, { pp_before: ptToPx(before), pp_after: ptToPx(after), pspc: line });
    }
    this.ed.afterCommand();
    this.ed.toast('Đã áp dụng giãn cách đoạn cho toàn văn bản', 'ok');
    return true;
  }

  /**
   * Splits the paragraph at the caret (twice for a blank page) and marks each new paragraph with
   * text as starting a page (or a column). The caret goes to the last new paragraph.
   */
  insertPageBreak(blank = false, column = false) {
    const v = this.ed.view;
    const m = this.f.model;
    if (!m || !v.caret || this.ed.editing.refused()) return;
    if (v.sel) this.ed.editing.deleteSelection();
    const { p } = v.caret;
    const t = v.texts()[p] ?? '';
    const at = byteToChar(t, v.caret.ch);
    m.splitPara(p, at);
    if (blank) m.splitPara(p + 1, 0);
    const last = p + (blank ? 2 : 1);
    const key = column ? 'pp_colbr' : 'pp_pgbb';
    for (let q = p + 1; q <= last; q++) this.f.paraAttr0(q, { [key]: 1 });
    v.caret = { p: last, ch: 0 };
    v.sel = null;
    this.ed.afterCommand();
  }

  /**
   * A horizontal line: a new paragraph at the caret with a bottom border. A new paragraph without
   * text cannot carry the border yet, so it waits in the paragraph's pending format and comes
   * with the first text typed there; the user is told so rather than seeing nothing happen.
   */
  insertHorizontalLine() {
    const v = this.ed.view;
    const x = this.ed.editing;
    if (!this.f.model || !v.caret || x.refused()) return;
    x.enterKey();
    const q = v.caret.p;
    if (v.texts()[q]) {
      this.f.paraAttr0(q, { pp_bdr: 'bottom' });
      this.ed.afterCommand();
      return;
    }
    if (x.pendingFmtPara !== q) x.pendingFmt = null;
    x.pendingFmt = { ...(x.pendingFmt || {}), pp_bdr: 'bottom' };
    x.pendingFmtPara = q;
    this.ed.toast('Đường kẻ ngang hiện dưới đoạn mới khi đoạn có chữ', 'info');
  }

  /** Sorts the selected paragraphs A→Z; each text takes its paragraph attributes with it. */
  sortParagraphs() {
    const v = this.ed.view;
    const m = this.f.model;
    const r = v.selRange();
    if (!m || !r || r.a.p === r.b.p) {
      this.ed.toast('Bôi đen các đoạn cần sắp xếp', 'info');
      return;
    }
    const paras = [];
    for (let p = r.a.p; p <= r.b.p; p++) paras.push(p);
    const runs = paras.map((p) => (m.deltas(p) || []).filter((d) => String(d.insert ?? '') !== ''));
    if (runs.some((d) => d.length > 1)) {
      this.ed.toast('Đoạn có định dạng hỗn hợp — chưa sắp xếp được mà không mất định dạng', 'info');
      return;
    }
    const texts = paras.map((p) => v.texts()[p] ?? '');
    const attrs = runs.map((d) => (d[0] && d[0].attributes) || {});
    const order = sortOrder(texts);
    let moved = 0;
    order.forEach((from, i) => {
      if (from === i) return;
      const p = paras[i];
      if (texts[i] === texts[from] && sameKeys(attrs[i], attrs[from])) return;
      m.setParaText(p, texts[from]);
      const full = {};
      for (const k of Object.keys(attrs[i])) full[k] = null;
      Object.assign(full, attrs[from]);
      if (texts[from]) m.formatRange(p, 0, texts[from].length, full);
      moved++;
    });
    v.sel = null;
    this.ed.afterCommand();
    this.ed.toast(`Đã sắp xếp ${moved} đoạn A→Z`, 'ok');
  }

  /** "Đoạn văn": only the fields the user changed are written. */
  async paragraphDialog() {
    const f = this.f;
    if (!f.model || !this.ed.view.caret) return;
    const first = Number(f.paraValue('pp_first')) || 0;
    const fields = [
      { type: 'select', key: 'align', label: 'Căn lề', value: f.caretParaStr('align') || 'left',
        options: [['left', 'Trái'], ['center', 'Giữa'], ['right', 'Phải'], ['both', 'Đều hai bên'], ['distribute', 'Dàn đều (cả dòng cuối)']] },
      { type: 'section', label: 'Thụt lề' },
      { type: 'number', key: 'left', label: 'Trái', value: round1(f.caretParaNum('pind') / PX_PER_CM), min: 0, max: 30, step: 0.1, unit: 'cm' },
      { type: 'number', key: 'right', label: 'Phải', value: round1(f.caretParaNum('pp_indr') / PX_PER_CM), min: 0, max: 30, step: 0.1, unit: 'cm' },
      { type: 'select', key: 'special', label: 'Đặc biệt', value: first > 0 ? 'first' : first < 0 ? 'hanging' : 'none',
        options: [['none', '(không)'], ['first', 'Dòng đầu'], ['hanging', 'Treo']] },
      { type: 'number', key: 'by', label: 'Bằng', value: first ? round1(Math.abs(first) / PX_PER_CM) : 1, min: 0, max: 10, step: 0.1, unit: 'cm' },
      { type: 'section', label: 'Giãn cách' },
      { type: 'number', key: 'before', label: 'Trước', value: pxToPt(f.caretParaNum('pp_before')), min: 0, max: 600, unit: 'pt' },
      { type: 'number', key: 'after', label: 'Sau', value: pxToPt(f.caretParaNum('pp_after')), min: 0, max: 600, unit: 'pt' },
      { type: 'number', key: 'line', label: 'Dòng (bội số)', value: f.caretParaNum('pspc') || 1, min: 0.5, max: 5, step: 0.05 },
      { type: 'section', label: 'Ngắt dòng và trang' },
      { type: 'check', key: 'keep', label: 'Giữ với đoạn sau', value: f.caretParaNum('pp_keep') === 1 },
      { type: 'check', key: 'lines', label: 'Giữ các dòng cùng nhau', value: f.caretParaNum('pp_lines') === 1 },
      { type: 'check', key: 'pgbb', label: 'Ngắt trang trước đoạn', value: f.caretParaNum('pp_pgbb') === 1 },
    ];
    const values = await this.ed.formDialog('Đoạn văn', fields, { ok: 'Áp dụng' });
    if (!values) return;
    const attrs = paragraphDialogAttrs(fields, values, this.ed.changed);
    if (Object.keys(attrs).length) f.paraAttr(attrs);
  }

  /** "Viền và tô bóng". */
  async bordersDialog() {
    if (!this.f.model || !this.ed.view.caret) return;
    const fields = [
      { type: 'select', key: 'side', label: 'Viền', value: 'box',
        options: [['box', 'Khung'], ['top', 'Trên'], ['bottom', 'Dưới'], ['left', 'Trái'], ['right', 'Phải'], ['none', '(không)']] },
      { type: 'color', key: 'color', label: 'Màu viền', value: '#000000' },
      { type: 'check', key: 'shade', label: 'Tô bóng', value: false },
      { type: 'color', key: 'fill', label: 'Màu tô', value: '#FFF2CC' },
    ];
    const values = await this.ed.formDialog('Viền và tô bóng', fields, { ok: 'Áp dụng' });
    if (!values) return;
    this.f.paraAttr({
      pp_bdr: values.side === 'none' ? 'none' : `${values.side},${hexColor(values.color) || '000000'}`,
      pp_shd: values.shade ? hexColor(values.fill) || 'FFF2CC' : 'none',
    });
  }

  /** "Điểm dừng tab": one stop added, or all cleared. */
  async tabsDialog() {
    if (!this.f.model || !this.ed.view.caret) return;
    const page = this.ed.view.meta && this.ed.view.meta.page;
    const width = page && page.w > 0 ? round1((page.w - (page.ml || 0) - (page.mr || 0)) / PX_PER_CM) : 16;
    const fields = [
      { type: 'number', key: 'pos', label: 'Vị trí', value: width, min: 0, max: 60, step: 0.1, unit: 'cm' },
      { type: 'select', key: 'align', label: 'Căn', value: 'right', options: [['left', 'Trái'], ['center', 'Giữa'], ['right', 'Phải']] },
      { type: 'select', key: 'leader', label: 'Dẫn', value: 'dot', options: [['none', '(không)'], ['dot', 'Dấu chấm']] },
      { type: 'check', key: 'clear', label: 'Xoá mọi điểm dừng', value: false },
    ];
    const values = await this.ed.formDialog('Điểm dừng tab', fields, { ok: 'Áp dụng' });
    if (!values) return;
    if (values.clear) this.f.paraAttr('ptab', 'clear');
    else if (values.pos >= 0) this.f.paraAttr('ptab', `add:${cmToPx(values.pos)}:${values.align}:${values.leader}`);
  }

  /** A right tab stop with a dotted leader, and a tab typed at the caret. */
  insertLeaderTab() {
    this.f.paraAttr('ptab', 'add:1880:right:dot');
    this.ed.editing.typeText('\t');
  }
}

function sameKeys(a, b) {
  const ka = Object.keys(a);
  return ka.length === Object.keys(b).length && ka.every((k) => a[k] === b[k]);
}

/** The paragraph attributes of the paragraph dialog's answer: only the changed fields. */
export function paragraphDialogAttrs(fields, values, changedOf) {
  const ch = changedOf(fields, values);
  const out = {};
  if (ch.has('align')) out.align = values.align;
  if (ch.has('left') && values.left >= 0) out.pind = cmToPx(values.left);
  if (ch.has('right') && values.right >= 0) out.pp_indr = cmToPx(values.right);
  if (ch.has('special') || ch.has('by')) {
    const by = cmToPx(Math.max(0, Number(values.by) || 0));
    out.pp_first = values.special === 'first' ? by : values.special === 'hanging' ? -by : 0;
  }
  if (ch.has('before') && values.before >= 0) out.pp_before = ptToPx(values.before);
  if (ch.has('after') && values.after >= 0) out.pp_after = ptToPx(values.after);
  if (ch.has('line') && values.line > 0) out.pspc = values.line;
  for (const k of ['keep', 'lines', 'pgbb']) if (ch.has(k)) out[`pp_${k}`] = values[k] ? 1 : 0;
  return out;
}

const isPlaceholder = (v) => typeof v === 'string' && v.startsWith('{');

/** The paragraph commands by id. */
export function paragraphCommands(ed) {
  const P = () => ed.para;
  const f = () => ed.fmt;
  const hasModel = (ctx) => !!ctx.model;
  const cmd = (run, checked) => ({ run, enabled: hasModel, ...(checked ? { checked: (ctx) => !!ctx.model && checked() } : {}) });
  const flag = (key, onByDefault = false) =>
    cmd(() => P().toggleFlag(key, onByDefault), () => f().caretParaNum(key) === 1);
  const indents = cmd(() => P().paragraphDialog());
  return {
    'para.indent': cmd(() => P().adjustIndent(1)),
    'para.outdent': cmd(() => P().adjustIndent(-1)),
    'para.hangingIndent': cmd(() => P().hangingIndent()),
    'para.lineSpacing': cmd((ctx, params) => { if (Number(params.value) > 0) P().setLineSpacing(params.value); }),
    'para.dialog': indents,
    'para.indents': indents,
    'para.spacing': indents,
    'para.keepNext': flag('pp_keep'),
    'para.keepLines': flag('pp_lines'),
    'para.pageBreakBefore': flag('pp_pgbb'),
    'para.widowControl': cmd(() => P().toggleFlag('pp_widow', true), () => f().paraValue('pp_widow') === undefined || f().caretParaNum('pp_widow') === 1),
    'para.rtl': cmd(() => f().paraAttr('pp_bidi', 1), () => f().caretParaNum('pp_bidi') === 1),
    'para.ltr': cmd(() => f().paraAttr('pp_bidi', 0), () => f().caretParaNum('pp_bidi') !== 1),
    'para.addSpaceBefore': cmd(() => f().paraAttr('pp_before', 50)),
    'para.removeSpaceAfter': cmd(() => f().paraAttr('pp_after', 0)),
    'para.shading': cmd((ctx, params) => {
      if (params.color === null) {
        f().paraAttr('pp_shd', 'none');
        return;
      }
      const c = hexColor(params.color);
      if (c) f().lastShading = c;
      f().paraAttr('pp_shd', c || f().lastShading);
    }),
    'para.borders': cmd((ctx, params) => {
      const k = params.kind;
      if (k === undefined || k === null || isPlaceholder(k)) P().bordersDialog();
      else if (['bottom', 'top', 'left', 'right', 'none'].includes(k)) f().paraAttr('pp_bdr', k);
      else if (k === 'all' || k === 'outside') f().paraAttr('pp_bdr', 'box');
    }),
    'para.tabs': cmd(() => P().tabsDialog()),
    'para.leaderTab': cmd(() => P().insertLeaderTab()),
    'para.sort': cmd(() => P().sortParagraphs()),
    'design.paragraphSpacing': cmd((ctx, params) => { if (PARA_SPACING[params.value]) P().applyParagraphSpacing(params.value); }),
    'insert.pageBreak': cmd(() => P().insertPageBreak(false, false)),
    'insert.blankPage': cmd(() => P().insertPageBreak(true, false)),
    'text.columnBreak': cmd(() => P().insertPageBreak(false, true)),
    'insert.horizontalLine': cmd(() => P().insertHorizontalLine()),
  };
}
