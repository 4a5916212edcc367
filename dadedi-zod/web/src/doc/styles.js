// Paragraph and character styles: the presets written as attributes, the document's style list
// (read from the native side each time), and the commands that create, change, delete or apply
// styles, the style sets and the default font. Style definitions live in the document's styles
// part, so changing one is a structural change sent to the native side ("bake"), which replaces
// the document and starts a new op list.
import { hexColor } from './format.js';
import { byteToChar } from './pos.js';
import { renderStylesPane } from './panes.js';

/** Presets: size in points, bold, colour, style id. */
export const STYLE_PRESETS = {
  normal: { pt: 11, bold: false, color: '141620', id: 'Normal' },
  title: { pt: 28, bold: true, color: '2F5496', id: 'Title' },
  h1: { pt: 16, bold: true, color: '2F5496', id: 'Heading1' },
  h2: { pt: 13, bold: true, color: '2F5496', id: 'Heading2' },
  h3: { pt: 12, bold: true, color: '1F3763', id: 'Heading3' },
};

export const STYLE_IDS = Object.fromEntries(Object.entries(STYLE_PRESETS).map(([k, v]) => [k, v.id]));

/** Style names the ribbon gives and their presets. */
const PRESET_NAMES = { Normal: 'normal', Title: 'title', 'Heading 1': 'h1', 'Heading 2': 'h2', 'Heading 3': 'h3' };

/** Style sets: Normal, Heading1 and Heading2 as style specs (sizes in half-points, spacing in twips). */
export const STYLE_SETS = {
  nd30: [
    { op: 'set', id: 'Normal', type: 'paragraph', font: 'Times New Roman', sz: 28, jc: 'both', after: 120 },
    { op: 'set', id: 'Heading1', type: 'paragraph', name: 'heading 1', based: 'Normal', font: 'Times New Roman', sz: 28, b: true, jc: 'center', before: 240, after: 120 },
    { op: 'set', id: 'Heading2', type: 'paragraph', name: 'heading 2', based: 'Normal', font: 'Times New Roman', sz: 28, b: true, before: 120, after: 60 },
  ],
  modern: [
    { op: 'set', id: 'Normal', type: 'paragraph', font: 'Calibri', sz: 22, jc: 'left', after: 160 },
    { op: 'set', id: 'Heading1', type: 'paragraph', name: 'heading 1', based: 'Normal', font: 'Calibri Light', sz: 32, color: '2F5496', before: 240, after: 0 },
    { op: 'set', id: 'Heading2', type: 'paragraph', name: 'heading 2', based: 'Normal', font: 'Calibri Light', sz: 26, color: '2F5496', before: 40, after: 0 },
  ],
  classic: [
    { op: 'set', id: 'Normal', type: 'paragraph', font: 'Cambria', sz: 24, jc: 'both', after: 120 },
    { op: 'set', id: 'Heading1', type: 'paragraph', name: 'heading 1', based: 'Normal', font: 'Cambria', sz: 32, b: true, before: 360, after: 120 },
    { op: 'set', id: 'Heading2', type: 'paragraph', name: 'heading 2', based: 'Normal', font: 'Cambria', sz: 26, b: true, i: true, before: 240, after: 60 },
  ],
};

/** Theme font pairs: heading, body. */
export const FONT_PAIRS = {
  nd30: ['Times New Roman', 'Times New Roman'], office: ['Calibri Light', 'Calibri'], arial: ['Arial', 'Arial'],
  cambria: ['Cambria', 'Cambria'], bvp: ['Be Vietnam Pro', 'Be Vietnam Pro'], mixed: ['Arial', 'Times New Roman'],
};

/** The longest style id the document keeps. */
export const STYLE_ID_MAX = 40;

/** A style id from a name: accents dropped, đ → d, ASCII letters and digits only, at most 40. */
export function styleIdOf(name) {
  return String(name ?? '').normalize('NFD').replace(/\p{M}/gu, '').replace(/đ/g, 'd').replace(/Đ/g, 'D')
    .replace(/[^A-Za-z0-9]/g, '').slice(0, STYLE_ID_MAX);
}

/**
 * An id no style of the document has: the base, else the base with 2, 3, … appended; the base is
 * shortened first so that the number is never cut off by the length limit (which would give the
 * id of another style and overwrite it).
 */
export function uniqueStyleId(base, taken) {
  const used = new Set(Array.from(taken ?? [], (s) => String(s).toLowerCase()));
  if (!used.has(base.toLowerCase())) return base;
  for (let n = 2; ; n++) {
    const suffix = String(n);
    const id = base.slice(0, STYLE_ID_MAX - suffix.length) + suffix;
    if (!used.has(id.toLowerCase())) return id;
  }
}

/**
 * A style as the style list gives it, with the names the dialogs read: the list writes bold,
 * italic, size and alignment as `b`, `i`, `sz` and `jc`.
 */
export function styleEntry(s) {
  const out = { ...s };
  if (out.bold === undefined && s.b !== undefined) out.bold = !!s.b;
  if (out.italic === undefined && s.i !== undefined) out.italic = !!s.i;
  if (out.size === undefined && Number(s.sz) > 0) out.size = Number(s.sz);
  if (out.align === undefined && typeof s.jc === 'string') out.align = s.jc;
  return out;
}

/** Names of built-in styles as the page shows them; others keep their own. */
export function styleLabel(s) {
  const name = String(s.name || s.id || '');
  const lower = name.toLowerCase();
  if (lower === 'normal') return 'Bình thường';
  if (lower === 'title') return 'Tiêu đề';
  const h = /^heading ([1-9])$/.exec(lower);
  return h ? `Đầu mục ${h[1]}` : name;
}

/** A style spec from the style dialog's values: blank names and fonts and sizes ≤ 0 left out. */
export function styleSpec(id, type, values, only = null) {
  const want = (k) => !only || only.has(k);
  const spec = { op: 'set', id, type };
  if (want('name') && String(values.name ?? '').trim()) spec.name = String(values.name).trim();
  if (want('based') && values.based !== undefined) spec.based = values.based;
  if (want('font') && String(values.font ?? '').trim()) spec.font = String(values.font).trim();
  if (want('size') && values.size > 0) spec.sz = Math.round(values.size * 2);
  if (want('bold') && values.bold !== undefined) spec.b = !!values.bold;
  if (want('italic') && values.italic !== undefined) spec.i = !!values.italic;
  if (want('color') && hexColor(values.color)) spec.color = hexColor(values.color);
  if (want('align') && values.align) spec.jc = values.align;
  if (want('before') && values.before >= 0) spec.before = Math.round(values.before * 20);
  if (want('after') && values.after >= 0) spec.after = Math.round(values.after * 20);
  return spec;
}

/** The style commands' work on the editor. */
export class Styles {
  constructor(editor) {
    this.ed = editor;
  }

  get f() {
    return this.ed.fmt;
  }

  /** A style change sent to the native side; the styles pane, when open, shows the result. */
  async bake(change, label) {
    const ok = await this.ed.bake(change, label);
    if (this.paneOpen()) await this.renderPane();
    return ok;
  }

  /** A preset's size, weight, colour and style on the affected paragraphs. */
  applyStyle(name) {
    const s = STYLE_PRESETS[name];
    if (!s || !this.f.model) return false;
    this.f.paraAttr({ sz: s.pt * 2, bold: s.bold, color: s.color, pstyle: s.id });
    return true;
  }

  /** The document's styles, read afresh; [] when they cannot be read. */
  async docStyles() {
    try {
      const r = await fetch('/docx-styles');
      if (!r.ok) return [];
      const list = await r.json();
      return Array.isArray(list) ? list.filter((s) => s && typeof s.id === 'string').map(styleEntry) : [];
    } catch {
      return [];
    }
  }

  // The fields of a style dialog with their first values.
  styleFields(init, paraStyles) {
    return [
      { type: 'text', key: 'name', label: 'Tên kiểu', value: init.name ?? '' },
      { type: 'select', key: 'based', label: 'Dựa trên', value: init.based ?? '',
        options: [['', '(không)'], ...paraStyles.map((s) => [s.id, s.name || s.id])] },
      { type: 'section', label: 'Định dạng' },
      { type: 'text', key: 'font', label: 'Phông chữ', value: init.font ?? '' },
      { type: 'number', key: 'size', label: 'Cỡ chữ', value: init.size ?? 11, min: 1, max: 400, step: 0.5, unit: 'pt' },
      { type: 'check', key: 'bold', label: 'Đậm', value: !!init.bold },
      { type: 'check', key: 'italic', label: 'Nghiêng', value: !!init.italic },
      { type: 'color', key: 'color', label: 'Màu chữ', value: `#${hexColor(init.color) || '000000'}` },
      { type: 'select', key: 'align', label: 'Căn lề', value: init.align || 'left',
        options: [['left', 'Trái'], ['center', 'Giữa'], ['right', 'Phải'], ['both', 'Đều hai bên']] },
      { type: 'number', key: 'before', label: 'Trước đoạn', value: init.before ?? 0, min: 0, max: 200, unit: 'pt' },
      { type: 'number', key: 'after', label: 'Sau đoạn', value: init.after ?? 0, min: 0, max: 200, unit: 'pt' },
    ];
  }

  // The caret's formatting as first values of a new style.
  caretInit() {
    const run = this.f.caretRun();
    const laid = this.f.fontAtCaret();
    return {
      font: run.font || laid.name, size: Number(run.sz) / 2 || laid.size, bold: !!run.bold, italic: !!run.italic,
      color: run.color || '000000', align: this.f.caretParaStr('align') || 'left',
    };
  }

  /** "Tạo kiểu mới từ định dạng": the caret's formatting as a new paragraph style, applied. */
  async createStyleDialog() {
    if (!this.f.model || !this.ed.view.caret) return;
    const styles = await this.docStyles();
    const paraStyles = styles.filter((s) => s.type === 'paragraph');
    const fields = this.styleFields(this.caretInit(), paraStyles);
    const values = await this.ed.formDialog('Tạo kiểu mới từ định dạng', fields, { ok: 'Tạo và áp dụng' });
    if (!values) return;
    const name = String(values.name ?? '').trim();
    if (!name) {
      this.ed.toast('Cần đặt tên kiểu', 'err');
      return;
    }
    const id = uniqueStyleId(styleIdOf(name) || 'Kieu', styles.map((s) => s.id));
    const spec = styleSpec(id, 'paragraph', { ...values, based: values.based || undefined });
    for (const p of this.f.affectedParas()) this.f.paraAttr0(p, { pstyle: id });
    await this.bake({ style: JSON.stringify(spec) }, `Đã tạo kiểu “${name}”`);
  }

  /** One of the styles, picked in a dialog; null when there is none or the dialog is cancelled. */
  async pickStyle(title, list) {
    if (!list.length) {
      this.ed.toast('Tài liệu chưa có kiểu phù hợp', 'info');
      return null;
    }
    const pick = await this.ed.formDialog(title, [{ type: 'select', key: 'id', label: 'Kiểu', value: list[0].id,
      options: list.map((s) => [s.id, s.name || s.id]) }], { ok: 'Tiếp' });
    return (pick && list.find((s) => s.id === pick.id)) || null;
  }

  /** "Sửa kiểu": a style picked (unless given) and only its changed fields baked. */
  async modifyStyleDialog(id) {
    if (!this.f.model) return;
    const styles = await this.docStyles();
    const paraStyles = styles.filter((s) => s.type === 'paragraph');
    const target = (id && styles.find((s) => s.id === id)) || (await this.pickStyle('Sửa kiểu', paraStyles));
    if (!target) return;
    const init = {
      name: target.name || target.id, based: target.based || '', font: target.font || '', size: Number(target.size) / 2 || 11,
      bold: !!target.bold, italic: !!target.italic, color: target.color === 'auto' ? '000000' : target.color,
      align: target.align || 'left', before: Math.round((Number(target.before) || 0) / 2) / 10,
      after: Math.round((Number(target.after) || 0) / 2) / 10,
    };
    const fields = this.styleFields(init, paraStyles.filter((s) => s.id !== target.id));
    const values = await this.ed.formDialog(`Sửa kiểu “${init.name}”`, fields, { ok: 'Áp dụng' });
    if (!values) return;
    const changedKeys = this.ed.changed(fields, values);
    if (!changedKeys.size) return;
    const spec = styleSpec(target.id, target.type || 'paragraph', values, changedKeys);
    await this.bake({ style: JSON.stringify(spec) }, `Đã sửa kiểu “${init.name}” — mọi đoạn dùng kiểu này cập nhật theo`);
  }

  /** The caret paragraph's style takes the caret's formatting. */
  async updateStyleToMatch() {
    if (!this.f.model || !this.ed.view.caret) return;
    const init = this.caretInit();
    const id = this.f.caretParaStr('pstyle') || 'Normal';
    const spec = { op: 'set', id, type: 'paragraph', font: init.font, sz: Math.round(init.size * 2), b: init.bold, i: init.italic, jc: init.align };
    const run = this.f.caretRun();
    if (hexColor(run.color)) spec.color = hexColor(run.color);
    await this.bake({ style: JSON.stringify(spec) }, `Đã cập nhật kiểu “${id}” theo vùng chọn`);
  }

  /** Deletes a style the user made; its paragraphs go back to Normal. */
  async deleteStyle(id) {
    if (!this.f.model) return;
    const styles = await this.docStyles();
    const custom = styles.filter((s) => s.custom);
    const target = (id && styles.find((s) => s.id === id)) || (await this.pickStyle('Xoá kiểu', custom));
    if (!target) return;
    if (!target.custom) {
      this.ed.toast('Không xoá được kiểu dựng sẵn — chỉ xoá kiểu do người dùng tạo', 'err');
      return;
    }
    const name = target.name || target.id;
    const ok = await this.ed.ask('Xoá kiểu', `Xoá kiểu “${name}”? Các đoạn đang dùng sẽ trở về kiểu Bình thường.`, null, 'Xoá');
    if (ok === null) return;
    await this.bake({ style: JSON.stringify({ op: 'delete', id: target.id }) }, `Đã xoá kiểu “${name}”`);
  }

  /** A style of the document on the affected paragraphs, sent with the edits. */
  async applyNamedStyle(id) {
    if (!this.f.model || !id) return;
    this.f.paraAttr('pstyle', id);
    await this.bake({ edits: true }, `Đã áp dụng kiểu ${id}`);
  }

  /** "Kiểu ký tự": a character style from a name, bold, italic and colour, on the selection. */
  async characterStyleDialog() {
    const v = this.ed.view;
    if (!this.f.model || !v.selRange()) {
      this.ed.toast('Chọn đoạn chữ cần áp dụng kiểu ký tự', 'info');
      return;
    }
    const fields = [
      { type: 'text', key: 'name', label: 'Tên kiểu', value: 'Nhấn mạnh' },
      { type: 'check', key: 'bold', label: 'Đậm', value: !!this.f.caretRun().bold },
      { type: 'check', key: 'italic', label: 'Nghiêng', value: true },
      { type: 'color', key: 'color', label: 'Màu chữ', value: '#C00000' },
    ];
    const values = await this.ed.formDialog('Kiểu ký tự', fields, { ok: 'Áp dụng' });
    if (!values) return;
    const name = String(values.name ?? '').trim() || 'Kiểu ký tự';
    const id = styleIdOf(name) || 'KyTu';
    this.f.applyRunAttr({ rstyle: id });
    const spec = { op: 'set', id, name, type: 'character', b: !!values.bold, i: !!values.italic, color: hexColor(values.color) || 'C00000' };
    await this.bake({ style: JSON.stringify(spec) }, `Đã áp dụng kiểu ký tự “${name}”`);
  }

  async applyStyleSet(name) {
    const set = STYLE_SETS[name];
    if (!set || !this.f.model) return false;
    return this.bake({ style: JSON.stringify(set) }, 'Đã áp dụng bộ kiểu');
  }

  async styleSetDialog() {
    const options = [['nd30', 'Văn bản hành chính (NĐ 30)'], ['modern', 'Hiện đại'], ['classic', 'Cổ điển']];
    const values = await this.ed.formDialog('Bộ kiểu', [{ type: 'select', key: 'set', label: 'Bộ kiểu', value: 'nd30', options }], { ok: 'Áp dụng' });
    if (values) await this.applyStyleSet(values.set);
  }

  /** Normal takes the caret's font and size. */
  async setAsDefault() {
    if (!this.f.model || !this.ed.view.caret) return;
    const init = this.caretInit();
    const spec = { op: 'set', id: 'Normal', type: 'paragraph', font: init.font, sz: Math.round(init.size * 2) };
    await this.bake({ style: JSON.stringify(spec) }, 'Đã đặt làm phông/cỡ mặc định (kiểu Bình thường)');
  }

  /**
   * Theme fonts without a bake: headings of the last layout take the heading font; elsewhere the
   * runs in the document's most used family take the body font.
   */
  applyThemeFonts(pair) {
    const fonts = FONT_PAIRS[pair];
    const m = this.f.model;
    const meta = this.ed.view.meta;
    if (!fonts || !m || !meta) return false;
    const [heading, body] = fonts;
    const texts = this.ed.view.texts();
    const heads = new Set((meta.heads || []).map((h) => (Array.isArray(h) ? h[0] : h)));
    const count = new Map();
    for (const [, runs] of meta.runfonts || []) for (const r of runs || []) count.set(r[1], (count.get(r[1]) || 0) + 1);
    const main = [...count].sort((a, b) => b[1] - a[1])[0]?.[0];
    for (let p = 0; p < texts.length; p++) {
      const t = texts[p] ?? '';
      if (!t) continue;
      if (heads.has(p)) {
        m.formatRange(p, 0, t.length, { font: heading });
        continue;
      }
      const entry = (meta.runfonts || []).find((e) => e[0] === p);
      const runs = entry ? entry[1] : [];
      for (let i = 0; i < runs.length; i++) {
        if (runs[i][1] !== main) continue;
        const from = byteToChar(t, runs[i][0]);
        const to = i + 1 < runs.length ? byteToChar(t, runs[i + 1][0]) : t.length;
        if (to > from) m.formatRange(p, from, to - from, { font: body });
      }
    }
    this.ed.afterCommand();
    return true;
  }

  async themeFontsDialog() {
    const options = Object.entries(FONT_PAIRS).map(([k, [h, b]]) => [k, `${h} / ${b}`]);
    const values = await this.ed.formDialog('Phông chủ đề', [{ type: 'select', key: 'pair', label: 'Phông', value: 'nd30', options }], { ok: 'Áp dụng' });
    if (values && this.applyThemeFonts(values.pair)) this.ed.toast('Đã đổi phông chủ đề', 'ok');
  }

  /** "Kiểm tra kiểu": what formats the caret's text, read-only. */
  async styleInspector() {
    if (!this.f.model || !this.ed.view.caret) return;
    const run = this.f.caretRun();
    const laid = this.f.fontAtCaret();
    const effects = [['bold', 'đậm'], ['italic', 'nghiêng'], ['underline', 'gạch chân'], ['strike', 'gạch ngang']]
      .filter(([k]) => run[k]).map(([, t]) => t).join(', ') || '(không)';
    const pstyle = this.f.caretParaStr('pstyle');
    const level = /^Heading([1-9])$/.exec(pstyle);
    const align = { left: 'Trái', center: 'Giữa', right: 'Phải', both: 'Đều hai bên', distribute: 'Dàn đều' }[this.f.caretParaStr('align') || 'left'];
    const fields = [
      { type: 'info', label: 'Phông chữ', value: run.font || laid.name },
      { type: 'info', label: 'Cỡ chữ', value: `${Number(run.sz) / 2 || laid.size} pt` },
      { type: 'info', label: 'Hiệu ứng', value: effects },
      { type: 'info', label: 'Kiểu đoạn', value: level ? `Đầu mục ${level[1]}` : pstyle || 'Bình thường' },
      { type: 'info', label: 'Căn lề', value: align },
      { type: 'info', label: 'Thụt lề trái', value: `${Math.round((this.f.caretParaNum('pind') / (300 / 2.54)) * 100) / 100} cm` },
      { type: 'info', label: 'Giãn dòng', value: String(this.f.caretParaNum('pspc') || 1) },
    ];
    await this.ed.formDialog('Kiểm tra kiểu', fields, { ok: 'Đóng' });
  }

  // ---- the styles pane ("Quản lý kiểu") ---------------------------------------------------------

  paneEl() {
    return document.querySelector('.stylepane');
  }

  paneOpen() {
    const el = typeof document !== 'undefined' ? this.paneEl() : null;
    return !!el && !el.hidden;
  }

  /** Opens the pane (or refreshes it when open). */
  async openPane() {
    let pane = this.paneEl();
    if (!pane) {
      pane = document.createElement('aside');
      pane.className = 'stylepane';
      pane.setAttribute('aria-label', 'Quản lý kiểu');
      document.body.append(pane);
    }
    pane.hidden = false;
    await this.renderPane();
  }

  closePane() {
    const pane = this.paneEl();
    if (pane) pane.remove();
  }

  /** The rows of the pane, from the document's styles as they are now. */
  async renderPane() {
    const pane = this.paneEl();
    if (!pane) return;
    const styles = this.f.model ? await this.docStyles() : [];
    renderStylesPane(pane, styles.filter((s) => s.type === 'paragraph'), {
      create: async () => { await this.createStyleDialog(); },
      apply: (s) => this.applyNamedStyle(s.id),
      modify: async (s) => { await this.modifyStyleDialog(s.id); },
      remove: async (s) => { await this.deleteStyle(s.id); },
      close: () => this.closePane(),
      label: styleLabel,
    });
  }

  toggleStylesPane() {
    if (this.paneOpen()) this.closePane();
    else this.openPane();
  }

  /** The manage-styles pane is the styles pane: one list to apply, change, add and delete styles. */
  toggleManageStyles() {
    this.toggleStylesPane();
  }

  /** "Cấp dàn ý": 0 normal text, 1–3 headings 1–3. */
  async outlineLevelDialog() {
    const options = [['0', 'Văn bản thường'], ['1', 'Cấp 1'], ['2', 'Cấp 2'], ['3', 'Cấp 3']];
    const values = await this.ed.formDialog('Cấp dàn ý', [{ type: 'select', key: 'level', label: 'Cấp', value: '0', options }], { ok: 'Áp dụng' });
    if (values) this.applyOutlineLevel(Number(values.level));
  }

  applyOutlineLevel(level) {
    return this.applyStyle(['normal', 'h1', 'h2', 'h3'][level] || 'normal');
  }
}

const isPlaceholder = (v) => typeof v === 'string' && v.startsWith('{');

/** The style commands by id. */
export function styleCommands(ed) {
  const S = () => ed.styles;
  const hasModel = (ctx) => !!ctx.model;
  const cmd = (run) => ({ run, enabled: hasModel });
  const preset = (name) => cmd(() => S().applyStyle(name));
  const byName = (params) => {
    const name = params.name;
    if (typeof name === 'string' && PRESET_NAMES[name]) S().applyStyle(PRESET_NAMES[name]);
    else if (typeof name === 'string' && STYLE_PRESETS[name]) S().applyStyle(name);
    else if (typeof params.id === 'string' && params.id && !isPlaceholder(params.id)) S().applyNamedStyle(params.id);
    else S().openPane();
  };
  const pane = { run: () => S().toggleStylesPane(), checked: () => S().paneOpen() };
  return {
    'para.style': cmd((ctx, params) => byName(params)),
    'styles.apply': cmd((ctx, params) => byName(params)),
    'para.normal': preset('normal'),
    'para.heading1': preset('h1'),
    'para.heading2': preset('h2'),
    'para.heading3': preset('h3'),
    'para.outlineLevel': cmd((ctx, params) => {
      const l = Number(params.level);
      if (Number.isInteger(l) && l >= 0 && l <= 3 && params.level !== undefined && params.level !== null) S().applyOutlineLevel(l);
      else S().outlineLevelDialog();
    }),
    'styles.create': cmd(() => S().createStyleDialog()),
    'styles.modify': cmd((ctx, params) => S().modifyStyleDialog(typeof params.id === 'string' ? params.id : undefined)),
    'styles.updateToMatch': cmd(() => S().updateStyleToMatch()),
    'styles.delete': cmd((ctx, params) => S().deleteStyle(typeof params.id === 'string' ? params.id : undefined)),
    'styles.inspector': cmd(() => S().styleInspector()),
    'styles.pane': pane,
    'styles.manage': { run: () => S().toggleManageStyles(), checked: () => S().paneOpen() },
    'format.charStyle': cmd(() => S().characterStyleDialog()),
    'design.styleSet': cmd((ctx, params) => {
      if (STYLE_SETS[params.name] || STYLE_SETS[params.value]) S().applyStyleSet(STYLE_SETS[params.name] ? params.name : params.value);
      else S().styleSetDialog();
    }),
    'design.setDefault': cmd(() => S().setAsDefault()),
    'design.themeFonts': cmd((ctx, params) => {
      if (FONT_PAIRS[params.name]) {
        if (S().applyThemeFonts(params.name)) ed.toast('Đã đổi phông chủ đề', 'ok');
      } else S().themeFontsDialog();
    }),
  };
}
