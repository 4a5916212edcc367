// Footnotes and endnotes: a note reference is one private-use character in the text carrying the
// note's number (positive for a footnote, negative for an endnote) and its text; the package gets
// the note part when the edits are baked.
import { byteToChar } from './pos.js';

/** Said when stepping through the notes of a document that has none. */
export const NO_NOTES = 'Tài liệu chưa có chú thích';

/** The character a note reference stands on. */
export const NOTE_CHAR = '\uE000';
const NOTE_BYTES = 3;

export const NOTE_KINDS = {
  1: { title: 'Chú thích cuối trang', done: 'Đã chèn chú thích cuối trang' },
  [-1]: { title: 'Chú thích cuối văn bản', done: 'Đã chèn chú thích cuối văn bản' },
};

/** The note numbers the model's runs carry. */
export function notesInUse(model) {
  const used = new Set();
  const n = model.snapshot().length;
  for (let p = 0; p < n; p++) {
    for (const run of model.deltas(p) ?? []) {
      const v = run?.attributes?.note;
      if (typeof v === 'number' && v !== 0) used.add(v);
    }
  }
  return used;
}

/**
 * The note references of the last layout, in document order: { p, ch (UTF-8 bytes), key (signed
 * note number) }. The layout reports them, also those read from the file, which the model's runs
 * do not carry.
 */
export function notesOfLayout(meta) {
  const out = [];
  for (const n of (meta && Array.isArray(meta.notes) ? meta.notes : [])) {
    if (Array.isArray(n) && n.length >= 3 && n.every(Number.isInteger)) out.push({ p: n[0], ch: n[1], key: n[2] });
  }
  return out.sort((a, b) => a.p - b.p || a.ch - b.ch);
}

/**
 * The note to go to from position (p, ch): the next one after it (wrapping to the first) for
 * dir > 0, the previous one before it (wrapping to the last) otherwise; −1 when there is none.
 */
export function stepNote(list, p, ch, dir) {
  if (!list.length) return -1;
  if (dir > 0) {
    const i = list.findIndex((n) => n.p > p || (n.p === p && n.ch > ch));
    return i < 0 ? 0 : i;
  }
  for (let i = list.length - 1; i >= 0; i--) if (list[i].p < p || (list[i].p === p && list[i].ch < ch)) return i;
  return list.length - 1;
}

/**
 * A note number of the kind (1 or −1) that no note of the document has: two notes of one
 * number would share one definition and one text would be lost, so the draw is repeated.
 */
export function drawNoteId(kind, used, random = Math.random) {
  for (let i = 0; i < 1000; i++) {
    const id = kind * (9000 + Math.floor(random() * 90000));
    if (!used.has(id)) return id;
  }
  // Past a thousand draws the smallest free number is taken: there are 90000.
  for (let n = 9000; ; n++) if (!used.has(kind * n)) return kind * n;
}

export class Notes {
  constructor(ed) {
    this.ed = ed;
    // Numbers drawn in this page. Each insert is baked into the package at once and the model
    // built again from it does not carry the numbers of the notes it holds, so the page keeps them.
    this.drawn = new Set();
  }

  /** Inserts a footnote (1) or an endnote (−1) at the caret with the text asked for. */
  async insert(kind) {
    const ed = this.ed;
    const m = ed.editing.model;
    const v = ed.view;
    if (!m || !v.caret) {
      ed.toast('Đặt con trỏ vào chỗ cần chèn chú thích', 'err');
      return false;
    }
    const k = kind < 0 ? -1 : 1;
    const text = await ed.ask(NOTE_KINDS[k].title, 'Nội dung chú thích', { value: '' }, 'Chèn');
    if (text === null || text.trim() === '') return false;
    const at = v.clampPos(v.caret);
    const used = notesInUse(m);
    for (const n of this.drawn) used.add(n);
    // Notes saved in the file earlier are known only to the layout.
    for (const n of notesOfLayout(v.meta)) used.add(n.key);
    const id = drawNoteId(k, used);
    this.drawn.add(id);
    const before = m.snapshot()[at.p] ?? '';
    // The model counts UTF-16 units; the caret, UTF-8 bytes.
    const i = byteToChar(before, at.ch);
    m.insertAt(at.p, i, NOTE_CHAR);
    // A refused insertion (a restricted document) leaves nothing to format or bake.
    if (m.snapshot()[at.p] === before) return false;
    m.formatRange(at.p, i, 1, { note: id, noted: text.replace(/[\r\n]+/g, ' ') });
    v.caret = { p: at.p, ch: at.ch + NOTE_BYTES };
    v.sel = null;
    ed.editing.refillIme();
    return ed.bake({ edits: true }, NOTE_KINDS[k].done);
  }

  /**
   * Moves the caret to the next note reference (dir > 0) or the previous one; with `page` the
   * bottom of the note's page, where its text is, is scrolled into view.
   */
  step(dir, page = false) {
    const ed = this.ed;
    const v = ed.view;
    const list = notesOfLayout(v.meta);
    const c = v.caret ? v.clampPos(v.caret) : { p: -1, ch: -1 };
    const i = stepNote(list, c.p, c.ch, dir);
    if (i < 0) {
      ed.toast(NO_NOTES, 'info');
      return false;
    }
    v.placeCaret({ p: list[i].p, ch: list[i].ch });
    if (page) {
      const rect = v.caretRect();
      const box = rect && v.pages[rect.pg] && v.pages[rect.pg].box;
      if (box) box.scrollIntoView({ block: 'end' });
    }
    return true;
  }
}

/** The note commands by id; the insert command has two ids (the bindable one and the ribbon's). */
export function noteCommands(ed) {
  const notes = ed.notes;
  const on = (run) => ({ run, enabled: (ctx) => !!ctx.model });
  const footnote = on(() => notes.insert(1));
  return {
    'insert.footnote': footnote,
    'references.footnote': footnote,
    'references.endnote': on(() => notes.insert(-1)),
    'references.nextFootnote': on((ctx, params) => notes.step(params?.direction === 'previous' ? -1 : 1)),
    'references.notes': on(() => notes.step(1, true)),
  };
}
