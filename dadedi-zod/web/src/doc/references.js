// References: the table of contents and the other generated lists (figures, index, authorities,
// bibliography), captions, cross-references, citations and their sources, marked entries,
// bookmarks and fields. Generated lists are ordinary paragraphs marked with attributes only the
// page reads (`toc`, `blk`), so they can be found, updated and removed; marks on words (`cap`,
// `xe`, `ta`, `cite`) work the same way. `bm` and `fld` reach the saved document as a bookmark and
// a field. The texts and the choices are pure functions, so node tests them.
import { byteToChar, charToByte } from './pos.js';
import { wordAround } from './movement.js';
import { pageStorage, readAuthor, readSources, writeSources, newSourceId } from '../model/storage.js';

// ---- pure parts --------------------------------------------------------------------------------

const COLLATOR = new Intl.Collator('vi');
/** Vietnamese collation of two texts. */
export const viCompare = (a, b) => COLLATOR.compare(a, b);

export const TOC_HEAD = 'MỤC LỤC';
export const LIST_HEADS = { tof: 'DANH MỤC HÌNH VÀ BẢNG', idx: 'CHỈ MỤC', toa: 'BẢNG TRÍCH DẪN PHÁP LÝ', bib: 'TÀI LIỆU THAM KHẢO' };
export const LIST_EMPTY = {
  bib: 'Chưa có trích dẫn nào — Tham chiếu › Chèn trích dẫn',
  tof: 'Chưa có chú thích hình/bảng — Tham chiếu › Chèn chú thích',
  idx: 'Chưa có mục nào được đánh dấu',
  toa: 'Chưa có mục nào được đánh dấu',
};
export const CITATION_STYLES = ['APA', 'MLA', 'Chicago', 'IEEE'];

/**
 * The citation style a command chooses: the one it names; without one, IEEE after APA and APA
 * after any other; null for a name that is no style.
 */
export function nextCitationStyle(now, asked) {
  if (asked === undefined || asked === null || (typeof asked === 'string' && asked.startsWith('{'))) return now === 'APA' ? 'IEEE' : 'APA';
  return CITATION_STYLES.includes(asked) ? asked : null;
}
export const CAPTION_LABELS = ['Hình', 'Bảng', 'Biểu đồ', 'Phương trình'];

/** The tab stop of generated lists: the text width less 4, in page pixels (A4, 1" when unknown). */
export function listTabPx(page) {
  const ok = page && Number(page.w) > 0;
  const w = ok ? Number(page.w) : 2480;
  const ml = ok ? Number(page.ml) || 0 : 300;
  const mr = ok ? Number(page.mr) || 0 : 300;
  return Math.max(0, Math.round(w - ml - mr - 4));
}

/**
 * Entries of a table of contents: headings [p, level] of the layout up to `levels`, not in the
 * table itself and not blank; tabs made spaces; the page of each.
 */
export function tocEntries(heads, texts, levels, inToc, pageOf) {
  const out = [];
  for (const h of heads || []) {
    const [p, level] = h;
    if (!(level >= 1 && level <= levels) || inToc(p)) continue;
    const text = String(texts[p] ?? '').replace(/\t/g, ' ').trim();
    if (!text) continue;
    out.push({ p, level, text, page: pageOf(p) });
  }
  return out;
}

/** The lines of a table of contents. */
export const tocLines = (entries) => [TOC_HEAD, ...entries.map((e) => `${e.text}\t${e.page}`)];

/**
 * The marked block that starts at the first marked paragraph: [first, last] of the consecutive
 * marked paragraphs, or null. A second block further on is not part of it, nor the text between.
 */
export function markedBlock(marked) {
  const a = marked.indexOf(true);
  if (a < 0) return null;
  let b = a;
  while (b + 1 < marked.length && marked[b + 1]) b++;
  return [a, b];
}

/** Values marked in the text (trimmed) with their pages ascending: "value\tp1, p2" sorted. */
export function indexLines(hits) {
  const pages = new Map();
  for (const { value, page } of hits) {
    const v = String(value ?? '').trim();
    if (!v) continue;
    if (!pages.has(v)) pages.set(v, new Set());
    if (page) pages.get(v).add(Number(page));
  }
  return [...pages.keys()].sort(viCompare).map((v) => `${v}\t${[...pages.get(v)].sort((a, b) => a - b).join(', ')}`);
}

/** A source as the bibliography lists it in a citation style (`n`: its number for IEEE). */
export function sourceText(style, s, n) {
  const [A, Y, T, P] = [s.author, s.year, s.title, s.publisher].map((v) => String(v ?? '').trim());
  switch (style) {
    case 'MLA': return `${A}. ${T}. ${P}, ${Y}.`;
    case 'Chicago': return `${A}. ${Y}. ${T}. ${P}.`;
    case 'IEEE': return `[${n}] ${A}, ${T}. ${P}, ${Y}.`;
    default: return `${A} (${Y}). ${T}. ${P}.`;
  }
}

/** The author's first word: up to the first space or comma. */
const firstWord = (author) => String(author ?? '').trim().split(/[ ,]/)[0];

/** The text of a citation in the text. */
export function citationText(style, s, n) {
  if (style === 'IEEE') return `[${n}]`;
  if (style === 'MLA') return `(${firstWord(s.author)})`;
  return `(${firstWord(s.author)}, ${String(s.year ?? '').trim()})`;
}

/** The number of a citation: the source's place among the distinct cited ids (a new one last). */
export function citationNumber(citedIds, id) {
  const distinct = [...new Set(citedIds)];
  const at = distinct.indexOf(id);
  return Math.max(1, at < 0 ? distinct.length + 1 : at + 1);
}

/** The bibliography's lines: the cited sources by author, each in the style. */
export function bibliographyLines(sources, citedIds, style) {
  const distinct = [...new Set(citedIds)];
  const cited = sources.filter((s) => distinct.includes(s.id));
  cited.sort((a, b) => viCompare(String(a.author ?? ''), String(b.author ?? '')));
  return cited.map((s) => sourceText(style, s, distinct.indexOf(s.id) + 1));
}

/** A source saved into a list: one with the same id is replaced. */
export function saveSource(list, s) {
  const at = list.findIndex((x) => x.id === s.id);
  return at < 0 ? [...list, s] : list.map((x, i) => (i === at ? s : x));
}

export const BOOKMARK_MAX = 40;
export const BOOKMARK_RULE = 'Tên dấu trang bắt đầu bằng chữ, chỉ gồm chữ, số, _';

/** A typed bookmark name: { name } or { error }. Spaces become "_"; forty characters at most. */
export function bookmarkName(raw, existing = []) {
  const name = String(raw ?? '').normalize('NFC').trim().replace(/\s+/gu, '_');
  if (!/^\p{Alphabetic}[\p{Alphabetic}\p{Nd}_]*$/u.test(name) || [...name].length > BOOKMARK_MAX) return { error: BOOKMARK_RULE };
  if (existing.includes(name)) return { error: 'Đã có dấu trang này' };
  return { name };
}

/** The fields of the insert dialog: name → label. */
export const FIELDS = {
  DATE: 'Ngày hôm nay (dd/MM/yyyy)', TIME: 'Giờ hiện tại', PAGE: 'Số trang hiện tại', NUMPAGES: 'Tổng số trang',
  AUTHOR: 'Tác giả', FILENAME: 'Tên tệp',
};

/** A field's code and its text now; null for an unknown field. */
export function fieldOf(name, c) {
  const two = (n) => String(n).padStart(2, '0');
  const d = c.now;
  switch (name) {
    case 'DATE': return { code: 'DATE \\@ "dd/MM/yyyy"', text: `${two(d.getDate())}/${two(d.getMonth() + 1)}/${d.getFullYear()}` };
    case 'TIME': return { code: 'TIME \\@ "HH:mm"', text: `${two(d.getHours())}:${two(d.getMinutes())}` };
    case 'PAGE': return { code: 'PAGE', text: String(c.page || 1) };
    case 'NUMPAGES': return { code: 'NUMPAGES', text: String(Math.max(1, c.pages || 0)) };
    case 'AUTHOR': return { code: 'AUTHOR', text: c.user || 'Người dùng' };
    case 'FILENAME': return { code: 'FILENAME', text: c.docName || 'tai-lieu.docx' };
    default: return null;
  }
}

// ---- the model ---------------------------------------------------------------------------------

/** The value of a mark on any run of a paragraph, or undefined. */
export function paraMark(model, p, key) {
  for (const run of model.deltas(p) || []) {
    const v = run.attributes && run.attributes[key];
    if (v !== undefined && v !== null) return v;
  }
  return undefined;
}

/** Runs of the document carrying a mark: { p, value } in document order. */
function markedRuns(model, count, key, skip = () => false) {
  const out = [];
  for (let p = 0; p < count; p++) {
    if (skip(p)) continue;
    for (const run of model.deltas(p) || []) {
      const v = run.attributes && run.attributes[key];
      if (v !== undefined && v !== null && v !== '' && String(run.insert ?? '') !== '') out.push({ p, value: v });
    }
  }
  return out;
}

/** Puts the runs' attributes of a paragraph back after its text moved into a new one. */
function reformat(model, p, deltas) {
  let at = 0;
  for (const run of deltas) {
    const n = String(run.insert ?? '').length;
    if (run.attributes && n) model.formatRange(p, at, n, run.attributes);
    at += n;
  }
}

/** An empty paragraph before paragraph p; p keeps its formatting. */
function emptyBefore(model, p) {
  const texts = model.snapshot();
  if (p > 0) {
    model.splitPara(p - 1, (texts[p - 1] ?? '').length);
    return;
  }
  const d = model.deltas(0);
  model.splitPara(0, 0);
  reformat(model, 1, d);
}

/** Deletes paragraphs a..b; the paragraph after keeps its formatting. */
function deleteParas(model, a, b) {
  const texts = model.snapshot();
  if (a > 0) {
    model.deleteAcross(a - 1, (texts[a - 1] ?? '').length, b, (texts[b] ?? '').length);
  } else if (b + 1 < texts.length) {
    const d = model.deltas(b + 1);
    model.deleteAcross(0, 0, b + 1, 0);
    reformat(model, 0, d);
  } else {
    model.deleteAcross(0, 0, b, (texts[b] ?? '').length);
  }
}

/**
 * Writes lines as paragraphs from paragraph `at` (before its text, when it has some); `attrsOf(i,
 * line)` formats each. Returns where the first line went.
 */
export function writeLines(model, at, lines, attrsOf) {
  let texts = model.snapshot();
  if (at >= texts.length) {
    model.splitPara(texts.length - 1, (texts[texts.length - 1] ?? '').length);
    at = texts.length;
  } else if (texts[at]) {
    emptyBefore(model, at);
  }
  lines.forEach((line, i) => {
    const p = at + i;
    if (i > 0) {
      texts = model.snapshot();
      model.splitPara(p - 1, (texts[p - 1] ?? '').length);
    }
    if (line) {
      model.insertAt(p, 0, line);
      model.formatRange(p, 0, line.length, attrsOf(i, line));
    }
  });
  return at;
}

// ---- the editor's work -------------------------------------------------------------------------

/** The reference commands' work on the editor. */
export class References {
  constructor(ed) {
    this.ed = ed;
    this.tocLevels = 3;
    this.style = 'APA';
  }

  get m() {
    return this.ed.fmt.model;
  }

  get v() {
    return this.ed.view;
  }

  texts() {
    return this.v.texts();
  }

  /** The page (from 1) of a paragraph's first box, or '' when it has none. */
  pageOf(p) {
    const g = this.v.geom;
    const list = g && g.byPara ? g.byPara.get(p) : null;
    return list && list.length ? String(list[0].pg + 1) : '';
  }

  heads() {
    const h = this.v.meta && Array.isArray(this.v.meta.heads) ? this.v.meta.heads : [];
    return h.filter((x) => Array.isArray(x)).slice().sort((a, b) => a[0] - b[0]);
  }

  tabPx() {
    const info = this.ed.docInfo();
    return listTabPx(info && info.page);
  }

  store() {
    return pageStorage();
  }

  docName() {
    return this.ed.docName() || '';
  }

  /** Paragraphs inside a generated list or table of contents. */
  generated(p) {
    return paraMark(this.m, p, 'toc') !== undefined || paraMark(this.m, p, 'blk') !== undefined;
  }

  /** [first, last] of the contiguous block whose paragraphs carry the mark (and value), or null. */
  block(key, value) {
    const n = this.texts().length;
    const marked = [];
    for (let p = 0; p < n; p++) {
      const v = paraMark(this.m, p, key);
      marked.push(v !== undefined && (value === undefined || v === value));
    }
    return markedBlock(marked);
  }

  caretPara() {
    const c = this.v.caret ? this.v.clampPos(this.v.caret) : null;
    return c ? c.p : null;
  }

  // ---- table of contents

  tocBlock() {
    return this.block('toc');
  }

  tocLinesNow(levels) {
    const entries = tocEntries(this.heads(), this.texts(), levels, (p) => this.generated(p), (p) => this.pageOf(p));
    return { entries, lines: tocLines(entries) };
  }

  writeToc(at, entries, lines) {
    const tab = `add:${this.tabPx()}:right:dot`;
    writeLines(this.m, at, lines, (i) => {
      // Styles of their own: a line written where a heading stood must not stay a heading, and
      // readers know a table of contents by these.
      if (i === 0) return { toc: 1, bold: true, sz: 28, align: 'center', pstyle: 'TOCHeading' };
      const level = entries[i - 1].level;
      return { toc: 1, ...(level === 1 ? { bold: true } : {}), ptab: tab, pind: (level - 1) * 75, pstyle: `TOC${level}` };
    });
    this.ed.afterCommand();
  }

  insertToc(levels) {
    if (!this.m || !this.ed.hasDocument()) return;
    if (Number.isInteger(levels) && levels >= 1 && levels <= 9) this.tocLevels = levels;
    if (this.tocBlock()) {
      this.updateToc();
      return;
    }
    const p = this.caretPara();
    if (p === null) return;
    const { entries, lines } = this.tocLinesNow(this.tocLevels);
    if (!entries.length) {
      this.ed.toast('Chưa có đầu mục để lập mục lục — dùng kiểu Đầu mục 1–3', 'err');
      return;
    }
    this.writeToc(p, entries, lines);
    this.ed.toast('Đã chèn mục lục (cập nhật: Tham chiếu › Cập nhật bảng)', 'ok');
  }

  updateToc() {
    if (!this.m) return false;
    const b = this.tocBlock();
    if (!b) {
      this.ed.toast('Chưa có mục lục trong tài liệu', 'err');
      return false;
    }
    const { entries, lines } = this.tocLinesNow(this.tocLevels);
    deleteParas(this.m, b[0], b[1]);
    if (entries.length) this.writeToc(b[0], entries, lines);
    else this.ed.afterCommand();
    this.ed.toast('Đã cập nhật mục lục', 'ok');
    return true;
  }

  removeToc() {
    if (!this.m) return;
    const b = this.tocBlock();
    if (!b) {
      this.ed.toast('Chưa có mục lục trong tài liệu', 'err');
      return;
    }
    deleteParas(this.m, b[0], b[1]);
    this.v.caret = this.v.clampPos({ p: b[0], ch: 0 });
    this.v.sel = null;
    this.ed.afterCommand();
    this.ed.toast('Đã xoá mục lục', 'ok');
  }

  updateFields() {
    if (this.tocBlock()) this.updateToc();
    else this.ed.toast('Đã cập nhật trường (số trang luôn được tính lại khi dàn trang)', 'ok');
  }

  // ---- generated lists

  listLines(kind) {
    const texts = this.texts();
    const skip = (p) => this.generated(p);
    if (kind === 'tof') {
      const out = [];
      for (let p = 0; p < texts.length; p++) {
        if (!skip(p) && paraMark(this.m, p, 'cap') !== undefined && texts[p].trim()) out.push(`${texts[p].replace(/\t/g, ' ').trim()}\t${this.pageOf(p)}`);
      }
      return out;
    }
    if (kind === 'idx' || kind === 'toa') {
      const runs = markedRuns(this.m, texts.length, kind === 'idx' ? 'xe' : 'ta', skip);
      return indexLines(runs.map(({ p, value }) => ({ value, page: this.pageOf(p) })));
    }
    if (kind === 'bib') {
      const cited = markedRuns(this.m, texts.length, 'cite', skip).map((r) => String(r.value));
      return bibliographyLines(readSources(this.store(), this.docName()), cited, this.style);
    }
    return [];
  }

  writeList(kind, at, lines) {
    const tab = `add:${this.tabPx()}:right:dot`;
    writeLines(this.m, at, [LIST_HEADS[kind], ...lines], (i, line) => {
      if (i === 0) return { blk: kind, bold: true, align: 'center' };
      return line.includes('\t') ? { blk: kind, ptab: tab } : { blk: kind };
    });
    this.ed.afterCommand();
  }

  insertListBlock(kind) {
    if (!this.m || !LIST_HEADS[kind]) return;
    if (this.block('blk', kind)) {
      this.updateListBlock(kind);
      return;
    }
    const p = this.caretPara();
    if (p === null) return;
    const lines = this.listLines(kind);
    if (!lines.length) {
      this.ed.toast(LIST_EMPTY[kind], 'err');
      return;
    }
    this.writeList(kind, p, lines);
    this.ed.toast(`Đã chèn ${LIST_HEADS[kind].toLocaleLowerCase('vi')}`, 'ok');
  }

  updateListBlock(kind) {
    if (!this.m) return;
    const b = this.block('blk', kind);
    if (!b) {
      this.ed.toast('Chưa có bảng này trong tài liệu', 'err');
      return;
    }
    const lines = this.listLines(kind);
    deleteParas(this.m, b[0], b[1]);
    if (lines.length) this.writeList(kind, b[0], lines);
    else this.ed.afterCommand();
    this.ed.toast('Đã cập nhật', 'ok');
  }

  // ---- captions and cross-references

  async insertCaption() {
    const ed = this.ed;
    const p = this.caretPara();
    if (!this.m || p === null) return;
    const v = await ed.formDialog('Chèn chú thích', [
      { key: 'label', type: 'select', label: 'Nhãn', value: 'Hình', options: CAPTION_LABELS.map((l) => [l, l]) },
      { key: 'text', type: 'text', label: 'Nội dung', value: '' },
    ], { ok: 'Chèn' });
    if (!v) return;
    const label = CAPTION_LABELS.includes(v.label) ? v.label : 'Hình';
    const texts = this.texts();
    let n = 1;
    for (let q = 0; q < texts.length; q++) if (paraMark(this.m, q, 'cap') === label) n++;
    const line = `${label} ${n}: ${String(v.text ?? '').trim()}`;
    const q = Math.min(p, texts.length - 1);
    this.m.splitPara(q, (texts[q] ?? '').length);
    this.m.insertAt(q + 1, 0, line);
    this.m.formatRange(q + 1, 0, line.length, { cap: label, italic: true, align: 'center' });
    ed.editing.finishEdit({ p: q + 1, ch: charToByte(line, line.length) });
    ed.afterCommand();
  }

  /** Captions first, then headings: { p, label, caption }. */
  xrefTargets() {
    const texts = this.texts();
    const out = [];
    for (let p = 0; p < texts.length; p++) {
      if (!this.generated(p) && paraMark(this.m, p, 'cap') !== undefined && texts[p].trim()) {
        out.push({ p, label: [...texts[p].trim()].slice(0, 60).join(''), caption: true });
      }
    }
    for (const [p] of this.heads()) {
      if (this.generated(p) || !String(texts[p] ?? '').trim()) continue;
      out.push({ p, label: `Đầu mục: ${[...texts[p].trim()].slice(0, 60).join('')}`, caption: false });
    }
    return out;
  }

  async crossReference() {
    const ed = this.ed;
    if (!this.m || this.caretPara() === null) return;
    const targets = this.xrefTargets();
    if (!targets.length) {
      ed.toast('Chưa có đầu mục hoặc chú thích để tham chiếu', 'err');
      return;
    }
    const v = await ed.formDialog('Tham chiếu chéo', [
      { key: 't', type: 'select', label: 'Đích', value: '0', options: targets.map((t, i) => [String(i), t.label]) },
      { key: 'as', type: 'select', label: 'Chèn', value: 'text',
        options: [['text', 'Nội dung'], ['page', 'Số trang'], ['label', 'Nhãn và số (chú thích)']] },
    ], { ok: 'Chèn' });
    if (!v) return;
    const t = targets[Number(v.t)];
    if (!t) return;
    const full = String(this.texts()[t.p] ?? '').trim();
    let text = full;
    if (v.as === 'page') text = `trang ${this.pageOf(t.p)}`;
    else if (v.as === 'label' && t.caption) text = full.split(':')[0];
    if (text) this.typeMarked(text, null);
  }

  /** Types a text at the caret, with marks on it; the caret goes after it. */
  typeMarked(text, attrs) {
    const ed = this.ed;
    const x = ed.editing;
    if (x.refused && x.refused()) return;
    x.deleteSelection();
    const c = this.v.clampPos(this.v.caret);
    const t = this.texts()[c.p] ?? '';
    const at = byteToChar(t, c.ch);
    this.m.insertAt(c.p, at, text);
    if (attrs) this.m.formatRange(c.p, at, text.length, attrs);
    x.finishEdit({ p: c.p, ch: charToByte(this.texts()[c.p] ?? '', at + text.length) });
    // Text typed right after would take the marks with it (a longer field or citation): it does not.
    if (attrs) {
      if (x.pendingFmtPara !== c.p) x.pendingFmt = null;
      x.pendingFmt = { ...(x.pendingFmt || {}), ...Object.fromEntries(Object.keys(attrs).map((k) => [k, null])) };
      x.pendingFmtPara = c.p;
    }
    ed.afterCommand();
  }

  // ---- citations and sources

  sources() {
    return readSources(this.store(), this.docName());
  }

  /** The source dialog: a new source or an edited one; null when cancelled or without author. */
  async editSource(src = null) {
    const s = src || { id: newSourceId(), author: '', year: String(new Date().getFullYear()), title: '', publisher: '' };
    const v = await this.ed.formDialog(src ? 'Sửa nguồn' : 'Nguồn mới', [
      { key: 'author', type: 'text', label: 'Tác giả', value: s.author },
      { key: 'year', type: 'text', label: 'Năm', value: s.year },
      { key: 'title', type: 'text', label: 'Tên tài liệu', value: s.title },
      { key: 'publisher', type: 'text', label: 'Nhà xuất bản / cơ quan', value: s.publisher },
    ], { ok: 'Lưu' });
    if (!v || !String(v.author ?? '').trim()) return null;
    const out = { id: s.id, author: String(v.author).trim(), year: String(v.year ?? '').trim(), title: String(v.title ?? '').trim(), publisher: String(v.publisher ?? '').trim() };
    writeSources(this.store(), this.docName(), saveSource(this.sources(), out));
    return out;
  }

  async insertCitation() {
    const ed = this.ed;
    if (!this.m || this.caretPara() === null) return;
    const list = this.sources();
    const v = await ed.formDialog('Chèn trích dẫn', [
      { key: 'src', type: 'select', label: 'Nguồn', value: list.length ? list[0].id : '+',
        options: [...list.map((s) => [s.id, `${s.author} (${s.year}) ${s.title}`.trim()]), ['+', '+ Nguồn mới…']] },
    ], { ok: 'Chèn' });
    if (!v) return;
    const s = v.src === '+' ? await this.editSource() : list.find((x) => x.id === v.src);
    if (!s) return;
    const cited = markedRuns(this.m, this.texts().length, 'cite').map((r) => String(r.value));
    const n = citationNumber(cited, s.id);
    this.typeMarked(citationText(this.style, s, n), { cite: s.id });
  }

  async manageSources() {
    const ed = this.ed;
    const list = this.sources();
    const v = await ed.formDialog('Quản lý nguồn', [
      { key: 'src', type: 'select', label: 'Nguồn', value: list.length ? list[0].id : '+',
        options: [['+', '+ Nguồn mới…'], ...list.map((s) => [s.id, `${s.author} (${s.year}) ${s.title}`.trim()])] },
      { key: 'del', type: 'check', label: 'Xoá nguồn đã chọn', value: false },
    ], { ok: 'OK' });
    if (!v) return;
    if (v.src === '+') {
      await this.editSource();
      return;
    }
    const s = list.find((x) => x.id === v.src);
    if (!s) return;
    if (v.del) {
      writeSources(this.store(), this.docName(), list.filter((x) => x.id !== s.id));
      ed.toast('Đã xoá nguồn', 'ok');
      return;
    }
    await this.editSource(s);
  }

  // ---- marks and bookmarks

  /** The selection when it lies in one paragraph and is not empty: [p, start, end] in UTF-16 units. */
  selectionInOne() {
    const r = this.v.selRange ? this.v.selRange() : null;
    if (!r || r.a.p !== r.b.p) return null;
    const t = this.texts()[r.a.p] ?? '';
    const s = byteToChar(t, r.a.ch);
    const e = byteToChar(t, r.b.ch);
    return e > s ? [r.a.p, s, e] : null;
  }

  markRange(key, label) {
    if (!this.m) return;
    const r = this.selectionInOne();
    const lower = label.toLocaleLowerCase('vi');
    const text = r ? this.texts()[r[0]].slice(r[1], r[2]).trim() : '';
    if (!r || !text) {
      this.ed.toast(`Bôi đen cụm từ để đánh dấu ${lower}`, 'err');
      return;
    }
    this.m.formatRange(r[0], r[1], r[2] - r[1], { [key]: text });
    this.ed.afterCommand();
    this.ed.toast(`Đã đánh dấu ${lower} “${text}”`, 'ok');
  }

  /** Bookmark names in document order, each once, with where each starts. */
  listBookmarks() {
    const texts = this.texts();
    const seen = new Map();
    for (let p = 0; p < texts.length; p++) {
      let at = 0;
      for (const run of this.m.deltas(p) || []) {
        const n = String(run.insert ?? '').length;
        const bm = run.attributes && run.attributes.bm;
        if (typeof bm === 'string' && bm && n && !seen.has(bm)) seen.set(bm, { p, ch: charToByte(texts[p], at) });
        at += n;
      }
    }
    return seen;
  }

  async bookmarkDialog() {
    const ed = this.ed;
    if (!this.m || this.caretPara() === null) return;
    const marks = this.listBookmarks();
    const fields = [{ key: 'name', type: 'text', label: 'Tên dấu trang mới', value: '' }];
    if (marks.size) fields.push({ key: 'go', type: 'select', label: 'Đi tới', value: '', options: [['', '—'], ...[...marks.keys()].map((k) => [k, k])] });
    const v = await ed.formDialog('Dấu trang', fields, { ok: 'Áp dụng' });
    if (!v) return;
    if (!String(v.name ?? '').trim() && v.go && marks.has(v.go)) {
      this.v.placeCaret(marks.get(v.go));
      return;
    }
    const got = bookmarkName(v.name, [...marks.keys()]);
    if (got.error) {
      ed.toast(got.error, 'err');
      return;
    }
    let r = this.selectionInOne();
    if (!r) {
      const c = this.v.clampPos(this.v.caret);
      const t = this.texts()[c.p] ?? '';
      const w = wordAround(t, byteToChar(t, c.ch));
      r = w ? [c.p, w[0], w[1]] : null;
    }
    if (!r) {
      ed.toast('Chọn đoạn chữ (trong một đoạn) để đặt dấu trang', 'err');
      return;
    }
    this.m.formatRange(r[0], r[1], r[2] - r[1], { bm: got.name });
    ed.afterCommand();
    ed.toast(`Đã đặt dấu trang “${got.name}”`, 'ok');
  }

  // ---- fields

  async insertFieldDialog() {
    const ed = this.ed;
    if (!this.m || this.caretPara() === null) return;
    const v = await ed.formDialog('Chèn trường', [
      { key: 'f', type: 'select', label: 'Trường', value: 'DATE', options: Object.entries(FIELDS) },
    ], { ok: 'Chèn' });
    if (!v) return;
    this.insertField(v.f);
  }

  insertField(name) {
    const p = this.caretPara();
    if (!this.m || p === null) return;
    const f = fieldOf(name, {
      now: new Date(), page: Number(this.pageOf(p)) || 1, pages: this.v.pages ? this.v.pages.length : 1,
      user: readAuthor(this.store()), docName: this.docName(),
    });
    if (f) this.typeMarked(f.text, { fld: f.code });
  }
}

/** The commands by id. */
export function referenceCommands(ed) {
  const hasModel = (ctx) => !!ctx.model;
  const R = () => ed.refs || (ed.refs = new References(ed));
  const cmd = (run, extra = {}) => ({ run, enabled: hasModel, ...extra });
  return {
    'references.toc': cmd((ctx, p) => R().insertToc(Number(p.levels) || undefined), {
      accepts: (p) => p.levels === undefined || (Number.isInteger(p.levels) && p.levels >= 1 && p.levels <= 9),
    }),
    'references.updateToc': cmd(() => R().updateToc()),
    'references.removeToc': cmd(() => R().removeToc()),
    'references.updateFields': cmd(() => R().updateFields()),
    'references.tableOfFigures': cmd(() => R().insertListBlock('tof')),
    'references.updateFigures': cmd(() => R().updateListBlock('tof')),
    'references.index': cmd(() => R().insertListBlock('idx')),
    'references.updateIndex': cmd(() => R().updateListBlock('idx')),
    'references.tableOfAuthorities': cmd(() => R().insertListBlock('toa')),
    'references.bibliography': cmd(() => R().insertListBlock('bib')),
    'references.caption': cmd(() => R().insertCaption()),
    'insert.crossReference': cmd(() => R().crossReference()),
    'references.citation': cmd(() => R().insertCitation()),
    'references.sources': { run: () => R().manageSources() },
    'references.citationStyle': {
      run: (ctx, p) => {
        const style = nextCitationStyle(R().style, p.style);
        if (!style) return false;
        R().style = style;
        ed.toast(`Kiểu trích dẫn: ${style}`, 'info');
        return true;
      },
      accepts: (p) => nextCitationStyle('APA', p.style) !== null,
    },
    // A heading level for the paragraph: 0 is body text.
    'references.addText': cmd((ctx, p) => ed.styles.applyStyle(p.level ? `h${p.level}` : 'normal'), {
      accepts: (p) => [0, 1, 2, 3].includes(p.level),
    }),
    'references.markEntry': cmd(() => R().markRange('xe', 'Mục từ chỉ mục')),
    'references.markCitation': cmd(() => R().markRange('ta', 'Trích dẫn pháp lý')),
    'insert.bookmark': cmd(() => R().bookmarkDialog()),
    'insert.field': cmd(() => R().insertFieldDialog()),
  };
}
