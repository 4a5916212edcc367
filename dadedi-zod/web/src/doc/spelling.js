// The spelling check of the whole document: its distinct words sent to the native dictionaries
// ("/spell", in batches of what the route reads), every occurrence of a misspelt word marked like
// the engine's own marks, and the "Chính tả" pane with suggestions that replace every occurrence,
// and "Bỏ qua" for the ignore list kept on this machine.
import { charToByte, utf8Len } from './pos.js';
import { pageStorage, readSpellIgnore, addSpellIgnore } from '../model/storage.js';
import { sidePane, paneButton, paneWatcher } from './sidepane.js';

/** Words the route reads from one request. */
export const SPELL_BATCH = 20000;

/** A word: a letter, then letters, combining marks and apostrophes. */
const WORD = /\p{L}[\p{L}\p{M}'’]*/gu;
const SHOUTED = /^[\p{Lu}\p{M}\p{N}]+$/u;

/** Every word of the texts: { p, s, e, w } with s and e in UTF-16 units. */
export function wordsOf(texts) {
  const out = [];
  texts.forEach((t, p) => {
    for (const m of String(t ?? '').matchAll(WORD)) out.push({ p, s: m.index, e: m.index + m[0].length, w: m[0] });
  });
  return out;
}

/** The distinct words worth checking: longer than one character, not all capitals and digits. */
export function distinctWords(texts) {
  const seen = new Set();
  for (const { w } of wordsOf(texts)) {
    if ([...w].length > 1 && !SHOUTED.test(w)) seen.add(w);
  }
  return [...seen];
}

/** The list cut into batches the route reads whole. */
export function batches(list, size = SPELL_BATCH) {
  const out = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}

/**
 * Asks the route about the words, batch after batch: { available, bad: Map word → suggestions }.
 * A failed request counts as no dictionaries.
 */
export async function checkWords(words, post) {
  const bad = new Map();
  for (const batch of batches(words)) {
    let reply;
    try {
      reply = await post(batch);
    } catch {
      reply = null;
    }
    if (!reply || reply.available !== true) return { available: false, bad: new Map() };
    for (const b of Array.isArray(reply.bad) ? reply.bad : []) {
      if (b && typeof b.w === 'string') bad.set(b.w, Array.isArray(b.s) ? b.s.filter((x) => typeof x === 'string') : []);
    }
  }
  return { available: true, bad };
}

/** The marks of the misspelt words in the texts: { p, ch, len } in UTF-8 bytes. */
export function spellTypos(texts, bad, ignored = new Set()) {
  const out = [];
  for (const { p, s, e, w } of wordsOf(texts)) {
    if (!bad.has(w) || ignored.has(w)) continue;
    const t = texts[p];
    const ch = charToByte(t, s);
    out.push({ p, ch, len: utf8Len(t.slice(s, e)) });
  }
  return out;
}

export class Spelling {
  constructor(ed) {
    this.ed = ed;
    this.bad = new Map();
    this.pane = null;
    this.busy = false;
  }

  get model() {
    return this.ed.editing.model;
  }

  /** The words the check sends for the document as it is. */
  words() {
    return this.model ? distinctWords(this.model.snapshot()) : [];
  }

  ignored() {
    return new Set(readSpellIgnore(pageStorage()));
  }

  async run() {
    const m = this.model;
    if (!m || this.busy) return;
    this.busy = true;
    this.ed.status('đang kiểm tra chính tả', true);
    const post = async (words) => {
      const r = await fetch('/spell', { method: 'POST', headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ words }) });
      if (!r.ok) return null;
      return r.json();
    };
    let result;
    try {
      result = await checkWords(this.words(), post);
    } finally {
      this.busy = false;
    }
    this.ed.status('');
    if (!result.available) {
      this.ed.toast('Máy chủ chưa cài từ điển chính tả', 'err');
      return;
    }
    const ignored = this.ignored();
    this.bad = new Map([...result.bad].filter(([w]) => !ignored.has(w)));
    this.recompute();
    this.openPane();
  }

  /** The marks again, from the texts now. */
  recompute() {
    const v = this.ed.view;
    v.spellTypos = this.bad.size ? spellTypos(v.texts(), this.bad, this.ignored()) : [];
    v.repaintAll();
  }

  /** Replaces every whole-word occurrence of a word, from the end back. */
  replaceAll(word, by) {
    const m = this.model;
    if (!m) return;
    const hits = wordsOf(m.snapshot()).filter((x) => x.w === word);
    for (let i = hits.length - 1; i >= 0; i--) m.replaceText(hits[i].p, hits[i].s, hits[i].e - hits[i].s, by);
    this.bad.delete(word);
    this.ed.afterCommand();
    this.recompute();
    this.refresh();
  }

  ignore(word) {
    addSpellIgnore(pageStorage(), word);
    this.bad.delete(word);
    this.recompute();
    this.refresh();
  }

  selectFirst(word) {
    const v = this.ed.view;
    const texts = v.texts();
    const hit = wordsOf(texts).find((x) => x.w === word);
    if (!hit) return;
    const t = texts[hit.p];
    v.placeCaret({ p: hit.p, ch: charToByte(t, hit.s) }, { p: hit.p, ch: charToByte(t, hit.e) });
  }

  openPane() {
    if (!this.pane) this.pane = sidePane('spellpane', 'Chính tả', () => { this.pane = null; });
    this.refresh();
  }

  refresh() {
    if (!this.pane) return;
    const body = this.pane.body;
    body.replaceChildren();
    if (!this.bad.size) {
      body.append(Object.assign(document.createElement('p'), { textContent: 'Không phát hiện lỗi chính tả.' }));
      return;
    }
    for (const [w, sugg] of this.bad) {
      const row = document.createElement('div');
      row.className = 'spellrow';
      const word = paneButton(w, () => this.selectFirst(w));
      word.className = 'spellword';
      row.append(word);
      for (const s of sugg.slice(0, 5)) {
        const b = paneButton(s, () => this.replaceAll(w, s));
        b.className = 'spellsugg';
        b.title = `Thay mọi “${w}” bằng “${s}”`;
        row.append(b);
      }
      row.append(paneButton('Bỏ qua', () => this.ignore(w)));
      body.append(row);
    }
  }
}

/** The spelling commands by id. */
export function spellingCommands(ed) {
  const sp = ed.spelling || (ed.spelling = new Spelling(ed));
  ed.changeWatchers?.add(paneWatcher(() => { if (sp.bad.size) sp.recompute(); }));
  return {
    'review.spelling': { run: () => sp.run(), enabled: () => !!sp.model },
  };
}
