// Footnotes and endnotes: a note reference is one private-use character in the text carrying the
// note's number (positive for a footnote, negative for an endnote) and its text; the package gets
// the note part when the edits are baked.
import { byteToChar } from './pos.js';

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
  };
}
