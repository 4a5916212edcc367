// Character formatting: run attributes on the selection (or the pending format at the caret),
// toggles, clearing, font, size and colour, effects, change of case, the format painter and links;
// and the paragraph attribute primitive the paragraph, list and style commands share. Attributes
// live on the model's characters; a paragraph attribute is written on every character of the
// paragraph, so empty paragraphs are skipped. Values keep the forms the op derivation writes:
// sizes in half-points, spacing in twentieths of a point, colours as six upper-case hex digits.
import { byteToChar } from './pos.js';

/** Character ranges of the selection per paragraph: [p, start, end] in UTF-16 units. */
export function selectionRanges(view) {
  const r = view.selRange();
  if (!r) return [];
  const texts = view.texts();
  const out = [];
  for (let p = r.a.p; p <= r.b.p; p++) {
    const t = texts[p] ?? '';
    const s = p === r.a.p ? byteToChar(t, r.a.ch) : 0;
    const e = p === r.b.p ? byteToChar(t, r.b.ch) : t.length;
    if (e > s) out.push([p, s, e]);
  }
  return out;
}

/** The attributes of the run holding a character offset (the earlier run at a boundary). */
export function runAttrsAt(model, p, c) {
  let at = 0;
  for (const run of model.deltas(p) || []) {
    at += String(run.insert ?? '').length;
    if (at >= c) return run.attributes || {};
  }
  return {};
}

/**
 * What formatting counts as "the same" for selecting similar text. Superscript and subscript are
 * one attribute here (`vert`), so it is compared too.
 */
export const SIMILAR_KEYS = ['bold', 'italic', 'underline', 'strike', 'color', 'sz', 'font', 'hl', 'vert', 'caps', 'smallcaps', 'rstyle'];

// A format switched off (false, "none", 0) looks like one never set.
const unset = (v) => v === undefined || v === null || v === false || v === 'none' || v === 0;
const similarSig = (attrs) => JSON.stringify(SIMILAR_KEYS.map((k) => (attrs && !unset(attrs[k]) ? attrs[k] : null)));

/**
 * Every non-blank run of the document formatted like the run at (p, c): [p, start, end] in UTF-16
 * units, adjacent runs of one paragraph merged.
 */
export function similarRanges(model, texts, p, c) {
  const want = similarSig(runAttrsAt(model, p, c));
  const ranges = [];
  texts.forEach((t, q) => {
    let at = 0;
    for (const run of model.deltas(q) || []) {
      const s = String(run.insert ?? '');
      const last = ranges[ranges.length - 1];
      if (s.trim() && similarSig(run.attributes) === want) {
        if (last && last[0] === q && last[2] === at) last[2] = at + s.length;
        else ranges.push([q, at, at + s.length]);
      }
      at += s.length;
    }
  });
  return ranges;
}

export class Formatting {
  constructor(editor) {
    this.ed = editor;
    // The colour of a highlight command given none.
    this.lastHighlight = 'yellow';
    // The colour of a shading command given none.
    this.lastShading = 'FFF2CC';
    // The format painter's copied attributes, and whether the next selection receives them.
    this.painted = null;
    this.painting = false;
  }

  get model() {
    return this.ed.editing.model;
  }

  /** Attributes onto the multi-range selection, the selection, or the pending format. */
  applyRunAttr(attrs) {
    const v = this.ed.view;
    const x = this.ed.editing;
    const m = this.model;
    if (!m || !v.caret) return;
    if (v.similarSel && v.similarSel.length) {
      for (const [p, s, e] of v.similarSel) m.formatRange(p, s, e - s, attrs);
      v.similarSel = null;
    } else {
      const ranges = selectionRanges(v);
      if (!ranges.length) {
        if (x.pendingFmtPara !== v.caret.p) x.pendingFmt = null;
        x.pendingFmt = { ...(x.pendingFmt || {}), ...attrs };
        x.pendingFmtPara = v.caret.p;
        return;
      }
      for (const [p, s, e] of ranges) m.formatRange(p, s, e - s, attrs);
    }
    this.ed.afterCommand();
  }

  /**
   * Selects every run formatted like the caret's: the next character format applies to all of
   * them.
   */
  formatSimilar() {
    const v = this.ed.view;
    const m = this.model;
    if (!m || !v.caret) return;
    const texts = v.texts();
    const caret = v.clampPos ? v.clampPos(v.caret, texts) : v.caret;
    const ranges = similarRanges(m, texts, caret.p, byteToChar(texts[caret.p] ?? '', caret.ch));
    v.similarSel = ranges.length ? ranges : null;
    if (v.repaintAll) v.repaintAll();
    this.ed.toast(ranges.length ? `Đã chọn ${ranges.length} đoạn chữ cùng định dạng — định dạng tiếp theo áp cho tất cả`
      : 'Không có đoạn chữ nào cùng định dạng');
  }

  /** Flips a character toggle from its value at the selection start (or in the pending format). */
  toggleFmt(key) {
    const v = this.ed.view;
    const x = this.ed.editing;
    const m = this.model;
    if (!m || !v.caret) return;
    let first = v.similarSel && v.similarSel.length ? v.similarSel[0] : selectionRanges(v)[0];
    if (!first) {
      const cur = x.pendingFmtPara === v.caret.p && x.pendingFmt ? !!x.pendingFmt[key] : this.caretAttr(key);
      this.applyRunAttr({ [key]: !cur });
      this.ed.toast(!cur ? 'định dạng: bật' : 'định dạng: tắt');
      return;
    }
    const [p, s] = first;
    const on = !!runAttrsAt(m, p, s + 1)[key];
    this.applyRunAttr({ [key]: !on });
  }

  caretAttr(key) {
    const v = this.ed.view;
    const t = v.texts()[v.caret.p] ?? '';
    return !!runAttrsAt(this.model, v.caret.p, byteToChar(t, v.caret.ch))[key];
  }

  /** The attributes of the run at the caret. */
  caretRun() {
    const v = this.ed.view;
    const m = this.model;
    if (!m || !v.caret) return {};
    const t = v.texts()[v.caret.p] ?? '';
    return runAttrsAt(m, v.caret.p, byteToChar(t, v.caret.ch));
  }

  /** The first value of a paragraph attribute in a paragraph's runs (the caret's by default). */
  paraValue(key, p = this.ed.view.caret?.p) {
    const m = this.model;
    if (!m || p === undefined) return undefined;
    for (const run of m.deltas(p) || []) {
      const v = run.attributes && run.attributes[key];
      if (v !== undefined && v !== null) return v;
    }
    return undefined;
  }

  caretParaStr(key) {
    const v = this.paraValue(key);
    return typeof v === 'string' ? v : '';
  }

  caretParaNum(key) {
    const v = Number(this.paraValue(key));
    return Number.isFinite(v) ? v : 0;
  }

  /** Sets `on` unless the caret run has it already; then `off`. */
  toggleRunAttr(key, on, off) {
    this.applyRunAttr({ [key]: this.caretRun()[key] === on ? off : on });
  }

  /** Sets or clears a character attribute at the selection; `null` removes it. */
  setRunAttrs(attrs) {
    this.applyRunAttr(attrs);
  }

  /** One step up or down the size list from the caret's size. */
  stepSize(dir) {
    const cur = Number(this.caretRun().sz) / 2 || this.fontAtCaret().size;
    this.applyRunAttr({ sz: Math.round(nextSize(cur, dir) * 2) });
  }

  /** Change of case on the selected text, paragraph by paragraph, keeping every run's format. */
  changeCase(mode) {
    const v = this.ed.view;
    const m = this.model;
    if (!m || !v.caret) return;
    const ranges = selectionRanges(v);
    if (!ranges.length) {
      this.ed.toast('Bôi đen đoạn chữ cần đổi kiểu chữ hoa/thường', 'info');
      return;
    }
    const texts = v.texts();
    for (const [p, s, e] of ranges) {
      const old = (texts[p] ?? '').slice(s, e);
      const neu = convertCase(old, mode);
      // A different length (ß → SS) would move formats and positions: that paragraph stays.
      if (neu.length !== old.length || neu === old) continue;
      replaceKeepingRuns(m, p, s, old, neu);
    }
    this.ed.afterCommand();
  }

  /** The format painter: remembers the caret run's character format. */
  copyFormat() {
    const v = this.ed.view;
    if (!this.model || !v.caret) {
      this.ed.toast('Đặt con trỏ vào chữ có định dạng cần chép', 'info');
      return;
    }
    const run = this.caretRun();
    const copied = {};
    for (const k of PAINT_KEYS) if (run[k] !== undefined && run[k] !== null) copied[k] = run[k];
    this.painted = copied;
    this.painting = true;
    document.body.classList.add('painting');
    this.ed.toast('Đã chép định dạng — bôi đen vùng cần áp', 'info');
  }

  /** After a mouse selection: the copied format goes onto it and the painter is put away. */
  applyPaintTo() {
    if (!this.painting || !selectionRanges(this.ed.view).length) return false;
    this.painting = false;
    document.body.classList.remove('painting');
    this.applyRunAttr(this.painted || {});
    this.ed.toast('Đã áp định dạng', 'ok');
    return true;
  }

  pasteFormat() {
    if (!this.painted) {
      this.ed.toast('Chưa sao định dạng — dùng Sao định dạng trước', 'info');
      return;
    }
    if (selectionRanges(this.ed.view).length) this.applyRunAttr(this.painted);
  }

  /** Asks for an address and links the selection to it (web and mail addresses only). */
  async insertLink() {
    if (!this.model || !selectionRanges(this.ed.view).length) {
      this.ed.toast('Bôi đen chữ để chèn liên kết', 'info');
      return;
    }
    const answer = await this.ed.ask('Chèn liên kết', null, { placeholder: 'https://…' }, 'Chèn');
    if (answer === null) return;
    const target = safeLink(answer);
    if (!target) {
      this.ed.toast('Địa chỉ liên kết không hợp lệ — chỉ nhận http:, https: hoặc mailto:', 'err');
      return;
    }
    this.applyRunAttr({ color: '1155CC', underline: true, href: target });
    this.ed.toast('Đã tạo liên kết', 'ok');
  }

  removeLink() {
    const v = this.ed.view;
    const m = this.model;
    if (!m || !v.caret) return;
    const off = { href: null, underline: false, color: '000000' };
    if (selectionRanges(v).length) {
      this.applyRunAttr(off);
    } else {
      const t = v.texts()[v.caret.p] ?? '';
      const at = byteToChar(t, v.caret.ch);
      let start = 0;
      let found = null;
      for (const run of m.deltas(v.caret.p) || []) {
        const len = String(run.insert ?? '').length;
        if (run.attributes && run.attributes.href && at >= start && at <= start + len) {
          found = [start, len];
          break;
        }
        start += len;
      }
      if (!found) {
        this.ed.toast('Không có liên kết tại con trỏ', 'info');
        return;
      }
      m.formatRange(v.caret.p, found[0], found[1], off);
      this.ed.afterCommand();
    }
    this.ed.toast('Đã bỏ liên kết', 'ok');
  }

  /** The laid-out font at the caret: { name, size in points }. */
  fontAtCaret() {
    const v = this.ed.view;
    return runFontAt(v.meta, v.caret ? v.caret.p : 0, v.caret ? v.caret.ch : 0);
  }

  /** "Phông chữ": only the fields the user changed are applied. */
  async fontDialog() {
    if (!this.model || !this.ed.view.caret) return;
    const run = this.caretRun();
    const laid = this.fontAtCaret();
    const fields = [
      { type: 'text', key: 'font', label: 'Phông chữ', value: run.font || laid.name || 'Times New Roman' },
      { type: 'number', key: 'size', label: 'Cỡ chữ', value: Number(run.sz) / 2 || laid.size || 13, min: 1, max: 400, step: 0.5, unit: 'pt' },
      { type: 'check', key: 'bold', label: 'Đậm', value: !!run.bold },
      { type: 'check', key: 'italic', label: 'Nghiêng', value: !!run.italic },
      { type: 'select', key: 'underline', label: 'Gạch chân', value: run.underline ? run.ustyle || 'single' : 'none',
        options: [['none', '(không)'], ['single', 'Đơn'], ['double', 'Kép'], ['thick', 'Đậm']] },
      { type: 'color', key: 'color', label: 'Màu chữ', value: `#${hexColor(run.color) || '000000'}` },
      { type: 'section', label: 'Hiệu ứng' },
      { type: 'check', key: 'strike', label: 'Gạch ngang', value: !!run.strike },
      { type: 'check', key: 'dstrike', label: 'Gạch ngang kép', value: !!run.dstrike },
      { type: 'select', key: 'vert', label: 'Vị trí', value: String(Number(run.vert) || 0),
        options: [['0', 'Bình thường'], ['1', 'Chỉ số trên'], ['-1', 'Chỉ số dưới']] },
      { type: 'check', key: 'smallcaps', label: 'Chữ hoa nhỏ', value: !!run.smallcaps },
      { type: 'check', key: 'caps', label: 'Tất cả chữ hoa', value: !!run.caps },
    ];
    const preview = (v) => `${v.font} · ${v.size} pt${v.bold ? ' · đậm' : ''}${v.italic ? ' · nghiêng' : ''}`;
    const values = await this.ed.formDialog('Phông chữ', fields, { ok: 'Áp dụng', preview });
    if (!values) return;
    this.applyRunAttr(fontDialogAttrs(fields, values, this.ed.changed));
  }

  /** "Khoảng cách ký tự": spacing in twentieths of a point, position in half-points. */
  async charSpacingDialog() {
    if (!this.model || !this.ed.view.caret) return;
    const run = this.caretRun();
    const fields = [
      { type: 'number', key: 'cs', label: 'Giãn cách', value: (Number(run.cs) || 0) / 20, min: -79, max: 79, step: 0.1, unit: 'pt' },
      { type: 'number', key: 'pos', label: 'Vị trí', value: (Number(run.pos) || 0) / 2, min: -1584, max: 1584, step: 0.5, unit: 'pt' },
    ];
    const values = await this.ed.formDialog('Khoảng cách ký tự', fields, { ok: 'Áp dụng' });
    if (!values) return;
    const changedKeys = this.ed.changed(fields, values);
    const attrs = {};
    if (changedKeys.has('cs') && Number.isFinite(values.cs)) attrs.cs = Math.round(clamp(values.cs, -79, 79) * 20);
    if (changedKeys.has('pos') && Number.isFinite(values.pos)) attrs.pos = Math.round(clamp(values.pos, -1584, 1584) * 2);
    if (Object.keys(attrs).length) this.applyRunAttr(attrs);
  }

  /** "Ngôn ngữ soát lỗi". */
  async languageDialog() {
    if (!this.model || !this.ed.view.caret) return;
    const fields = [{ type: 'select', key: 'lang', label: 'Ngôn ngữ', value: this.caretRun().lang || 'vi-VN', options: LANGUAGES }];
    const values = await this.ed.formDialog('Ngôn ngữ soát lỗi', fields, { ok: 'Áp dụng' });
    if (values && LANGUAGES.some(([tag]) => tag === values.lang)) this.applyRunAttr({ lang: values.lang });
  }

  clearFmt() {
    this.applyRunAttr({ bold: false, italic: false, underline: false, strike: false, hl: 'none' });
  }

  /** The paragraphs a paragraph command applies to: the selection's, or the caret's. */
  affectedParas() {
    const v = this.ed.view;
    if (!this.model || !v.caret) return [];
    const r = v.selRange();
    const from = r ? r.a.p : v.caret.p;
    const to = r ? r.b.p : v.caret.p;
    const out = [];
    for (let p = from; p <= to; p++) out.push(p);
    return out;
  }

  /** Paragraph attributes on one paragraph (nothing on an empty one). */
  paraAttr0(p, attrs) {
    const n = (this.ed.view.texts()[p] ?? '').length;
    if (n > 0) {
      this.model.formatRange(p, 0, n, attrs);
      return;
    }
    // An empty paragraph has no run to carry them: with the caret in it, the text typed next does.
    const v = this.ed.view;
    const x = this.ed.editing;
    if (!v.caret || v.caret.p !== p) return;
    if (x.pendingFmtPara !== p) x.pendingFmt = null;
    x.pendingFmt = { ...(x.pendingFmt || {}), ...attrs };
    x.pendingFmtPara = p;
  }

  /** A paragraph attribute (or several, as an object) on the selected paragraphs, or the caret's. */
  paraAttr(key, value) {
    const attrs = typeof key === 'object' ? key : { [key]: value };
    const paras = this.affectedParas();
    if (!paras.length) return;
    for (const p of paras) this.paraAttr0(p, attrs);
    this.ed.afterCommand();
  }

  setAlign(value) {
    this.paraAttr('align', value);
  }

  /** One level deeper (1) or shallower (−1) for a list paragraph; false for any other. */
  changeListLevel(p, dir) {
    const x = this.ed.editing;
    const list = x.listOf(p);
    if (!list) return false;
    const level = Math.max(0, Math.min(8, (list.level || 0) + dir));
    const n = (this.ed.view.texts()[p] ?? '').length;
    if (n > 0) this.model.formatRange(p, 0, n, { pnum: `set:${list.id ?? '8001'}:${level}` });
    this.ed.armRenumber();
    this.ed.afterCommand();
    return true;
  }
}

/** The character attributes the format painter copies. */
const PAINT_KEYS = ['bold', 'italic', 'underline', 'strike', 'color', 'sz', 'font', 'hl'];

/** Font sizes the grow and shrink buttons step through, in points. */
export const FONT_SIZES = [8, 9, 10, 10.5, 11, 12, 13, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72];

/** The next size of the list above (dir 1) or below (dir −1) a size; beyond it, by 10 points. */
export function nextSize(size, dir) {
  const cur = Number(size) || 11;
  if (dir > 0) return FONT_SIZES.find((s) => s > cur) ?? Math.min(400, Math.floor(cur / 10) * 10 + 10);
  for (let i = FONT_SIZES.length - 1; i >= 0; i--) if (FONT_SIZES[i] < cur) return FONT_SIZES[i];
  return Math.max(1, cur - 1);
}

const up = (s) => s.toLocaleUpperCase('vi');
const lo = (s) => s.toLocaleLowerCase('vi');

/**
 * A text in another case, by Vietnamese rules: "upper", "lower", "title" (every word's first
 * letter, also after "(", quotes, an apostrophe or a hyphen), "sentence" (the first letter and the
 * first after ". ", "! ", "? "), "toggle" (each character swapped); other modes leave it.
 */
export function convertCase(text, mode) {
  const t = String(text ?? '');
  switch (mode) {
    case 'upper':
      return up(t);
    case 'lower':
      return lo(t);
    case 'title':
      return lo(t).replace(/(^|[\s(“"'-])(\p{L})/gu, (_, before, letter) => before + up(letter));
    case 'sentence':
      return lo(t).replace(/(^\s*|[.!?]\s+)(\p{L})/gu, (_, before, letter) => before + up(letter));
    case 'toggle':
      return Array.from(t, (c) => (c === up(c) ? lo(c) : up(c))).join('');
    default:
      return t;
  }
}

/**
 * Writes a same-length replacement of a paragraph's text from `start` in place: each stretch of
 * changed characters within one run is replaced and given back that run's attributes (and none of
 * its left neighbour's, which an insertion would otherwise take), so no run loses its format.
 */
export function replaceKeepingRuns(model, p, start, old, neu) {
  const runs = [];
  let at = 0;
  for (const run of model.deltas(p) || []) {
    const len = String(run.insert ?? '').length;
    runs.push([at, at + len, run.attributes || {}]);
    at += len;
  }
  const end = start + old.length;
  for (const [rs, re, attrs] of runs) {
    let i = Math.max(rs, start);
    const stop = Math.min(re, end);
    while (i < stop) {
      if (old[i - start] === neu[i - start]) {
        i++;
        continue;
      }
      let j = i;
      while (j < stop && old[j - start] !== neu[j - start]) j++;
      const full = {};
      for (const k of Object.keys(i > 0 ? runAttrsAt(model, p, i) : {})) full[k] = null;
      Object.assign(full, attrs);
      model.replaceText(p, i, j - i, neu.slice(i - start, j - start));
      model.formatRange(p, i, j - i, full);
      i = j;
    }
  }
}

/**
 * The address a link may carry: a trimmed http:, https: or mailto: address; null for anything
 * else (a script or a local file must not end up as a link in the saved document).
 */
export function safeLink(answer) {
  const t = String(answer ?? '').trim();
  if (!t || /[\u0000-\u001f\s]/.test(t)) return null;
  const m = /^([a-z][a-z0-9+.-]*):/i.exec(t);
  if (!m) return null;
  const scheme = m[1].toLowerCase();
  if (scheme === 'mailto') return t.length > 7 ? t : null;
  if (scheme !== 'http' && scheme !== 'https') return null;
  try {
    const u = new URL(t);
    return u.hostname ? t : null;
  } catch {
    return null;
  }
}

/** A colour as six upper-case hex digits ("#" allowed before), or null. */
export function hexColor(c) {
  const m = /^#?([0-9a-f]{6})$/i.exec(String(c ?? '').trim());
  return m ? m[1].toUpperCase() : null;
}

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

const LANGUAGES = [['vi-VN', 'Tiếng Việt'], ['en-US', 'Tiếng Anh (Mỹ)'], ['en-GB', 'Tiếng Anh (Anh)'],
  ['fr-FR', 'Tiếng Pháp'], ['zh-CN', 'Tiếng Trung (giản thể)']];

/** The attributes of the font dialog's answer: only the fields whose value changed. */
export function fontDialogAttrs(fields, values, changedOf) {
  const ch = changedOf(fields, values);
  const out = {};
  if (ch.has('font') && String(values.font).trim()) out.font = String(values.font).trim();
  if (ch.has('size') && values.size > 0) out.sz = Math.round(clamp(values.size, 1, 400) * 2);
  for (const k of ['bold', 'italic', 'strike', 'dstrike', 'smallcaps', 'caps']) if (ch.has(k)) out[k] = !!values[k];
  if (ch.has('vert')) out.vert = Number(values.vert) || 0;
  if (ch.has('color') && hexColor(values.color)) out.color = hexColor(values.color);
  if (ch.has('underline')) {
    out.underline = values.underline !== 'none';
    if (out.underline) out.ustyle = values.underline === 'double' || values.underline === 'thick' ? values.underline : 'single';
  }
  return out;
}

/**
 * The laid-out font at a caret (paragraph, UTF-8 offset) from the layout's run fonts: the last
 * entry that starts at or before the byte before the caret, else the paragraph's first; without
 * one the document's default. { name, size } with the size in points.
 */
export function runFontAt(meta, p, ch) {
  const fallback = {
    name: (meta && meta.font && meta.font.name) || 'Times New Roman',
    size: meta && meta.font && meta.font.px > 0 ? Math.round((meta.font.px / 300) * 72) : 13,
  };
  const entry = meta && Array.isArray(meta.runfonts) ? meta.runfonts.find((e) => Array.isArray(e) && e[0] === p) : null;
  const runs = entry && Array.isArray(entry[1]) ? entry[1] : [];
  if (!runs.length) return fallback;
  const want = Math.max(0, ch - 1);
  let pick = runs[0];
  for (const r of runs) if (r[0] <= want) pick = r;
  return { name: String(pick[1] || fallback.name), size: Number(pick[2]) > 0 ? Number(pick[2]) / 2 : fallback.size };
}

const isPlaceholder = (v) => typeof v === 'string' && v.startsWith('{');

// Highlight colour names a highlight command takes.
const HIGHLIGHTS = new Set(['yellow', 'green', 'cyan', 'magenta', 'blue', 'red', 'darkBlue', 'darkCyan', 'darkGreen',
  'darkMagenta', 'darkRed', 'darkYellow', 'darkGray', 'lightGray', 'black']);

/**
 * The character commands of the document editor by id (the ribbon's ids and the command list's
 * ids of the same action share one entry). Parameters: a font `name`, a `size` in points, a
 * `color` (six hex digits, "auto", a highlight name or "none"), a case `mode`, an underline
 * `style`; without a usable one the command opens its dialog or uses the last colour.
 */
export function formatCommands(ed) {
  const f = () => ed.fmt;
  const hasModel = (ctx) => !!ctx.model;
  const cmd = (run, checked) => ({ run, enabled: hasModel, ...(checked ? { checked: (ctx) => !!ctx.model && checked() } : {}) });
  const runIs = (key, value) => () => f().caretRun()[key] === value;
  const toggle = (key) => cmd(() => f().toggleFmt(key), () => !!f().caretRun()[key]);
  const flip = (key, on, off) => cmd(() => f().toggleRunAttr(key, on, off), runIs(key, on));
  const align = (value) => cmd(() => f().setAlign(value), () => (f().caretParaStr('align') || 'left') === value);
  const bold = toggle('bold');
  const italic = toggle('italic');
  const underline = toggle('underline');
  const strike = toggle('strike');
  const clear = cmd(() => f().clearFmt());
  const left = align('left');
  const center = align('center');
  const right = align('right');
  const justify = align('both');
  const highlight = (params) => {
    const c = params.color;
    if (c === 'none' || c === null) f().applyRunAttr({ hl: 'none' });
    else if (typeof c === 'string' && HIGHLIGHTS.has(c)) {
      f().lastHighlight = c;
      f().applyRunAttr({ hl: c });
    } else f().applyRunAttr({ hl: f().lastHighlight });
  };
  const spacing = cmd(() => f().charSpacingDialog());
  return {
    'format.bold': bold,
    'format.italic': italic,
    'format.underline': cmd((ctx, params) => {
      const st = params.style;
      if (st === 'double' || st === 'thick') f().applyRunAttr({ underline: true, ustyle: st });
      else if (st === undefined || st === null || st === 'single' || isPlaceholder(st)) f().toggleFmt('underline');
    }, () => !!f().caretRun().underline),
    'format.doubleUnderline': cmd(() => f().applyRunAttr({ underline: true, ustyle: 'double' })),
    'format.strikethrough': strike,
    'format.clear': clear,
    'format.highlight': cmd((ctx, params) => highlight(params)),
    'format.font': cmd((ctx, params) => {
      const name = typeof params.name === 'string' && !isPlaceholder(params.name) ? params.name.trim() : '';
      if (name) f().applyRunAttr({ font: name });
      else f().fontDialog();
    }),
    'format.size': cmd((ctx, params) => {
      const size = Number(params.size);
      if (size > 0) f().applyRunAttr({ sz: Math.round(clamp(size, 1, 400) * 2) });
      else f().fontDialog();
    }),
    'format.fontDialog': cmd(() => f().fontDialog()),
    'format.growFont': cmd(() => f().stepSize(1)),
    'format.shrinkFont': cmd(() => f().stepSize(-1)),
    'format.color': cmd((ctx, params) => {
      const c = params.color;
      if (c === 'auto') f().applyRunAttr({ color: '000000' });
      else if (hexColor(c)) f().applyRunAttr({ color: hexColor(c) });
      else ed.pickColor();
    }),
    'format.shading': cmd((ctx, params) => {
      const c = hexColor(params.color);
      if (c) f().lastShading = c;
      f().applyRunAttr({ shd: c || f().lastShading });
    }),
    'format.subscript': flip('vert', -1, 0),
    'format.superscript': flip('vert', 1, 0),
    'format.allCaps': flip('caps', true, false),
    'format.smallCaps': flip('smallcaps', true, false),
    'format.doubleStrikethrough': flip('dstrike', true, false),
    'format.outline': flip('outline', true, false),
    'format.shadow': flip('shadow', true, false),
    'format.emboss': flip('emboss', true, false),
    'format.engrave': flip('imprint', true, false),
    'format.hidden': flip('hidden', true, false),
    'format.border': cmd(() => f().toggleRunAttr('cbdr', '000000', ''), () => !!f().caretRun().cbdr),
    'format.changeCase': cmd((ctx, params) => { if (CASE_MODES.has(params.mode)) f().changeCase(params.mode); }),
    'format.spacing': spacing,
    'format.position': spacing,
    'format.language': cmd(() => f().languageDialog()),
    'edit.formatPainter': cmd(() => f().copyFormat(), () => !!f().painting),
    'edit.copyFormat': cmd(() => f().copyFormat()),
    'edit.pasteFormat': cmd(() => f().pasteFormat()),
    'insert.link': cmd(() => f().insertLink()),
    'insert.removeLink': cmd(() => f().removeLink()),
    'para.alignLeft': left,
    'para.alignCenter': center,
    'para.alignRight': right,
    'para.justify': justify,
    'para.distribute': align('distribute'),
    'fmt.bold': bold,
    'fmt.italic': italic,
    'fmt.underline': underline,
    'fmt.strike': strike,
    'fmt.clear': clear,
    'fmt.highlight': cmd(() => f().applyRunAttr({ hl: 'yellow' })),
    'fmt.highlight.clear': cmd(() => f().applyRunAttr({ hl: 'none' })),
    'fmt.alignleft': left,
    'fmt.aligncenter': center,
    'fmt.alignright': right,
    'fmt.alignjustify': justify,
  };
}

const CASE_MODES = new Set(['upper', 'lower', 'title', 'sentence', 'toggle']);
