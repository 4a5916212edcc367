// Text entry at the caret: the changes an input source reports, typed text with its typing aids,
// paragraph-start shortcuts, list-aware Enter and Backspace, deletion, and the context the input
// source mirrors. Every change goes through the model handle in UTF-16 offsets; the caret stays
// in UTF-8 bytes, converted here and nowhere else on this road.
import { utf8Len, charToByte, byteToChar, cmpPos } from './pos.js';
import { graphemeStops } from './movement.js';
import { typographySub, urlSpan } from './typography.js';
import { pageStorage, readFlag as readStoredFlag, writeFlag as writeStoredFlag } from '../model/storage.js';

/** How many UTF-16 units before the caret the input source mirrors. */
export const CONTEXT_CHARS = 60;

/**
 * How long the mirrored text may grow while typing keeps its start: a window that slid with
 * every letter rewrote the input each key, and the web view then repainted the whole view.
 */
export const CONTEXT_HELD_CHARS = 240;

/** Paragraph-start shortcuts: the text before the caret when a space is typed, and what it does. */
export const SHORTCUTS = Object.freeze({
  '#': { fmt: { sz: 32, bold: true, color: '2F5496' } },
  '##': { fmt: { sz: 26, bold: true, color: '2F5496' } },
  '###': { fmt: { sz: 24, bold: true, color: '1F3763' } },
  '1.': { list: 'set:8001:0' },
  '-': { list: 'set:8002:0' },
  '*': { list: 'set:8002:0' },
  '>': { quote: true },
});

/** Raise of the left indent of a block quote, in page pixels (half an inch). */
const QUOTE_INDENT = 150;

/**
 * The list label that starts a paragraph's text: the text up to and including the first tab
 * within the first `within` characters; "" when there is none.
 */
export function listLabel(text, within = 16) {
  const at = text.indexOf('\t');
  return at >= 0 && at < within ? text.slice(0, at + 1) : '';
}

/**
 * The change an input source reports, read against the caret: common prefix p and suffix s of
 * the old and new text (not overlapping), the inserted text, and how many units before the caret
 * the change deletes and how many it keeps after the insertion.
 */
export function diffContext(old, neu) {
  let p = 0;
  const max = Math.min(old.length, neu.length);
  while (p < max && old.charCodeAt(p) === neu.charCodeAt(p)) p++;
  let s = 0;
  while (s < max - p && old.charCodeAt(old.length - 1 - s) === neu.charCodeAt(neu.length - 1 - s)) s++;
  // Never split a surrogate pair at either end.
  if (p > 0 && isHigh(old.charCodeAt(p - 1))) p--;
  if (s > 0 && isLow(old.charCodeAt(old.length - s))) s--;
  return { p, s, ins: neu.slice(p, neu.length - s), del: old.length - p, keep: s };
}
const isHigh = (c) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c) => c >= 0xdc00 && c <= 0xdfff;

/**
 * The editing side of the editor over a document view. Hooks for what other commands supply:
 * `getModel`, `scheduleSync`, `armRenumber`, `listOf(p)` (list id and level of a numbered
 * paragraph in the last layout), `refused()` (edits refused, e.g. by protection), `toast`,
 * `editDone()` (an edit is complete: its layout may be asked for now).
 */
export class Editing {
  constructor(view, hooks = {}) {
    this.view = view;
    this.h = {
      getModel: () => null,
      scheduleSync() {},
      armRenumber() {},
      listOf: () => null,
      refused: () => false,
      toast() {},
      editDone() {},
      ...hooks,
    };
    this.source = null;
    this.imeCtx = '';
    this.imeSel = 0;
    // Where the mirrored text starts: its paragraph and UTF-16 offset.
    this.imeFrom = { p: -1, from: 0 };
    this.composing = false;
    this.composeCommitted = false;
    this.pendingFmt = null;
    this.pendingFmtPara = -1;
    this.pendingList = null;
    // Node ids of empty paragraphs taken out of a list by Enter: their numbering stays in the
    // document until they get text (an empty paragraph carries no attributes), so no label is
    // written back into them meanwhile.
    this.unlisted = new Set();
    this.autoTypo = readFlag('zaza.autoTypo');
  }

  get model() {
    return this.h.getModel();
  }

  /** Whether edits are refused now (a restriction of the document). */
  refused() {
    return !!this.h.refused();
  }

  /** Whether there is a document and a caret to edit at. */
  ready() {
    return !!(this.model && this.view.caret) && !this.h.refused();
  }

  // ---- the input source ----------------------------------------------------------------------

  attach(source) {
    this.source = source;
  }

  onCompose(flag, text) {
    this.composing = flag;
    if (!flag) this.composeCommitted = true;
    this.view.setComposition(flag ? text : '');
  }

  /**
   * The context the source mirrors: at least 60 units of the caret paragraph before the caret
   * (all of them when fewer). The start held now stays while the text up to the caret is at most
   * CONTEXT_HELD_CHARS long, so a typed letter only lengthens what the input already holds.
   */
  imeContext() {
    const v = this.view;
    if (!v.caret) return { text: '', start: 0, p: -1, from: 0 };
    const texts = v.texts();
    const c = v.clampPos(v.caret, texts);
    const t = texts[c.p] ?? '';
    const end = byteToChar(t, c.ch);
    let from = Math.max(0, end - CONTEXT_CHARS);
    const held = this.imeFrom;
    if (held.p === c.p && held.from <= from && end - held.from <= CONTEXT_HELD_CHARS) from = held.from;
    const text = t.slice(from, end).replace(/[\n\t]/g, ' ');
    let start = text.length;
    const r = v.selRange();
    if (r && !v.cellSel && cmpPos(r.b, c) === 0 && cmpPos(v.caret, r.b) === 0) {
      const a = r.a.p === c.p ? byteToChar(t, r.a.ch) : 0;
      start = Math.max(0, Math.min(text.length, a - from));
    }
    return { text, start, p: c.p, from };
  }

  /** Gives the source the context at the caret (not while composing). */
  refillIme() {
    if (!this.source || this.composing) return;
    const { text, start, p, from } = this.imeContext();
    this.imeCtx = text;
    this.imeSel = start;
    this.imeFrom = { p, from };
    this.source.setContext(text, start, text.length);
  }

  /**
   * Moves the source to the caret and focuses it; with `soon` (a typed edit) the move waits for
   * the next frame, the context and the focus do not.
   */
  placeIme(soon = false) {
    if (!this.source) return;
    if (soon) this.view.beforeFrame('ime', () => this.moveIme());
    else this.moveIme();
    this.refillIme();
    this.source.focus();
  }

  moveIme() {
    if (!this.source) return;
    const rect = this.view.caretRect();
    if (!rect) return;
    const c = this.view.pageRectToClient(rect.pg, rect.x, rect.y, 0, rect.h);
    if (c) this.source.place({ left: c.left, top: c.top, height: c.height });
  }

  /**
   * A change the source reports. Typing over a selection replaces the whole selection, wherever
   * it starts and ends; the part of the change before the selection still applies.
   */
  onText(old, neu) {
    // The change that ends a composition is the input method's text: no typing aids for it.
    const composed = this.composing || this.composeCommitted;
    this.composeCommitted = false;
    if (!this.ready()) {
      this.refillIme();
      return;
    }
    this.applyImeDiff(old, neu, composed);
  }

  applyImeDiff(old, neu, composed = this.composing) {
    const v = this.view;
    const m = this.model;
    let { p, s, ins } = diffContext(old, neu);
    const sel = v.selRange() || v.cellSel;
    let delBefore;
    if (sel) {
      // Whatever of the selection the context mirrored is gone with the selection itself.
      const mirrored = this.imeSel < old.length ? this.imeSel : old.length;
      if (mirrored < old.length) {
        if (p > mirrored) p = mirrored;
        s = 0;
        ins = neu.slice(p);
        delBefore = mirrored - p;
      } else {
        delBefore = old.length - s - p;
      }
      this.deleteSelection();
    } else {
      delBefore = old.length - s - p;
    }
    const kept = sel ? this.selKept : null;
    const texts = v.texts();
    const caret = v.clampPos(v.caret, texts);
    const t = texts[caret.p] ?? '';
    const c = byteToChar(t, caret.ch);
    // The deleted units sit before the caret, the kept ones (s) between them and the caret.
    const from = Math.max(0, c - s - Math.max(0, delBefore));
    const to = Math.max(from, c - s);
    const nothingDeleted = to === from;
    const lenBefore = t.length;
    if (to > from) m.deleteAt(caret.p, from, to - from);
    if (kept) {
      // A tracked deletion left the selection's text in place: the typed text follows it.
      const gone = kept.p === caret.p ? lenBefore - this.text(caret.p).length : 0;
      const at = Math.min(kept.c - gone, this.text(kept.p).length);
      if (ins) this.insertWithPending(kept.p, at, ins);
      this.finishEdit({ p: kept.p, ch: charToByte(this.text(kept.p), at + ins.length) }, true);
      return;
    }
    let at = from;
    if (!ins) {
      this.finishEdit({ p: caret.p, ch: charToByte(this.text(caret.p), at + s) }, true);
      return;
    }
    if (!composed && nothingDeleted) {
      if (ins === ' ' && this.paragraphShortcut(caret.p, at)) return;
      if (this.autoTypo && [...ins].length === 1) {
        const pre = this.text(caret.p).slice(0, at);
        const sub = typographySub(pre, ins);
        if (sub) {
          if (sub.back > 0) m.deleteAt(caret.p, at - sub.back, sub.back);
          at -= sub.back;
          ins = sub.ins;
        }
      }
      if (this.autoTypo && ins === ' ') this.styleLink(caret.p, at);
    }
    at = Math.min(at, this.text(caret.p).length);
    this.insertWithPending(caret.p, at, ins);
    this.finishEdit({ p: caret.p, ch: charToByte(this.text(caret.p), at + ins.length + s) }, true);
  }

  text(p) {
    return this.view.texts()[p] ?? '';
  }

  /**
   * After an edit: the caret at `pos`, no sticky x, the context refilled, the caret in view. With
   * `last` (a key's whole edit, nothing follows in this task) the edit's layout is asked for
   * first, and the worker makes it while the page does the rest.
   */
  finishEdit(pos, last = false) {
    const v = this.view;
    v.caret = v.clampPos(pos);
    v.sel = null;
    v.cellSel = null;
    v.stickyX = null;
    if (last) this.h.editDone();
    this.refillIme();
    v.moved(last);
  }

  /** Inserts text, then gives it the pending format and sets a waiting list on its paragraph. */
  insertWithPending(p, at, text) {
    const m = this.model;
    m.insertAt(p, at, text);
    if (this.pendingFmtPara === p) {
      if (this.pendingFmt) m.formatRange(p, at, text.length, this.pendingFmt);
      if (this.pendingList) {
        const t = this.text(p);
        this.unlisted.delete(m.nodeIdAt(p));
        m.formatRange(p, 0, t.length, { pnum: this.pendingList });
        this.pendingList = null;
        this.h.armRenumber();
      }
    }
  }

  // ---- typing ----------------------------------------------------------------------------------

  /** Types text at the caret (symbols, tabs, line breaks, pasted lines, dictation). */
  typeText(text) {
    if (!this.ready() || !text) return;
    const v = this.view;
    const m = this.model;
    if (this.deleteSelection() && this.selKept) {
      const k = this.selKept;
      this.insertWithPending(k.p, k.c, text);
      this.finishEdit({ p: k.p, ch: charToByte(this.text(k.p), k.c + text.length) });
      return;
    }
    const caret = v.clampPos(v.caret);
    const t = this.text(caret.p);
    let at = byteToChar(t, caret.ch);
    if (text === ' ' && this.paragraphShortcut(caret.p, at)) return;
    let ins = text;
    if (this.autoTypo && [...text].length === 1) {
      const sub = typographySub(t.slice(0, at), text);
      if (sub) {
        if (sub.back > 0) m.deleteAt(caret.p, at - sub.back, sub.back);
        at -= sub.back;
        ins = sub.ins;
      }
    }
    if (this.autoTypo && ins === ' ') this.styleLink(caret.p, at);
    this.insertWithPending(caret.p, at, ins);
    this.finishEdit({ p: caret.p, ch: charToByte(this.text(caret.p), at + ins.length) });
  }

  /** Colours and underlines the web address that ends at `at`. */
  styleLink(p, at) {
    const span = urlSpan(this.text(p).slice(0, at));
    if (span) this.model.formatRange(p, span.start, span.url.length, { color: '1155CC', underline: true });
  }

  /**
   * A space typed after a paragraph-start marker: the marker goes, the formatting or list waits
   * for the paragraph's text, and the space is not typed. Returns whether one applied.
   */
  paragraphShortcut(p, at) {
    const t = this.text(p);
    const rule = SHORTCUTS[t.slice(0, at)];
    if (!rule || !Object.prototype.hasOwnProperty.call(SHORTCUTS, t.slice(0, at))) return false;
    const m = this.model;
    m.deleteAt(p, 0, at);
    const rest = this.text(p).length;
    let fmt = rule.fmt || null;
    if (rule.quote) {
      const pind = Number(this.paraAttr(p, 'pind')) || 0;
      fmt = { pind: pind + QUOTE_INDENT, italic: true, color: '6B6560' };
    }
    if (fmt && rest > 0) m.formatRange(p, 0, rest, fmt);
    this.pendingFmt = fmt;
    this.pendingFmtPara = p;
    this.pendingList = rule.list || null;
    if (rule.list && rest > 0) {
      m.formatRange(p, 0, rest, { pnum: rule.list });
      this.pendingList = null;
      this.h.armRenumber();
    }
    this.h.scheduleSync();
    this.finishEdit({ p, ch: 0 });
    return true;
  }

  /** The first value of a paragraph attribute on its runs. */
  paraAttr(p, key) {
    for (const run of this.model.deltas(p) || []) {
      if (run.attributes && run.attributes[key] !== undefined && run.attributes[key] !== null) return run.attributes[key];
    }
    return undefined;
  }

  /** The list a paragraph belongs to: from the last layout, else its own `pnum` attribute. */
  listOf(p) {
    const fromLayout = this.h.listOf(p);
    if (fromLayout) return fromLayout;
    const pnum = this.paraAttr(p, 'pnum');
    if (typeof pnum === 'string' && pnum.startsWith('set:')) {
      const [id, level] = pnum.slice(4).split(':');
      return { id, level: Number(level) || 0 };
    }
    return null;
  }

  // ---- Enter, Backspace, Delete ----------------------------------------------------------------

  /** A new paragraph at the caret; in a list the new item continues it, an empty item ends it. */
  enterKey() {
    if (!this.ready()) return;
    const v = this.view;
    const m = this.model;
    this.h.armRenumber();
    this.pendingFmt = null;
    this.pendingList = null;
    this.pendingFmtPara = -1;
    this.deleteSelection();
    const caret = v.clampPos(v.caret);
    const t = this.text(caret.p);
    const c = byteToChar(t, caret.ch);
    const list = this.listOf(caret.p);
    if (list) {
      const label = listLabel(t);
      if (!t.slice(label.length).trim()) {
        if (label) m.deleteAt(caret.p, 0, label.length);
        const left = this.text(caret.p).length;
        // Out of the list, the paragraph loses the list's hanging indent with its left indent.
        const plain = { pnum: 'unset', pind: 0, pp_first: 0 };
        if (left > 0) m.formatRange(caret.p, 0, left, plain);
        else {
          this.pendingFmt = plain;
          this.pendingFmtPara = caret.p;
          this.unlisted.add(m.nodeIdAt(caret.p));
        }
        this.finishEdit({ p: caret.p, ch: 0 });
        return;
      }
      m.splitPara(caret.p, c);
      const q = caret.p + 1;
      const pnum = `set:${list.id ?? '8001'}:${list.level ?? 0}`;
      const rest = this.text(q).length;
      if (rest > 0) m.formatRange(q, 0, rest, { pnum });
      else {
        this.pendingList = pnum;
        this.pendingFmtPara = q;
      }
      this.finishEdit({ p: q, ch: 0 });
      v.revealAfterLayout();
      return;
    }
    m.splitPara(caret.p, c);
    this.finishEdit({ p: caret.p + 1, ch: 0 });
    v.revealAfterLayout();
  }

  /**
   * Deletes the selection (text or table cells); the caret goes to its start. When the deletion
   * only marked the text (tracked changes), `selKept` is where what stays of it ends: { p, c in
   * UTF-16 units }, else null.
   */
  deleteSelection() {
    const v = this.view;
    const m = this.model;
    this.selKept = null;
    if (!m) return false;
    if (v.cellSel) {
      const paras = v.cellSelParas();
      v.cellSel = null;
      v.sel = null;
      for (const p of paras) if (this.text(p).length) m.clearPara(p);
      if (paras.length) v.caret = { p: paras[0], ch: 0 };
      return paras.length > 0;
    }
    const r = v.selRange();
    v.sel = null;
    if (!r) return false;
    const texts = v.texts();
    const ta = texts[r.a.p] ?? '';
    const tb = texts[r.b.p] ?? '';
    const ca = byteToChar(ta, r.a.ch);
    const cb = byteToChar(tb, r.b.ch);
    if (r.a.p === r.b.p) m.deleteAt(r.a.p, ca, cb - ca);
    else m.deleteAcross(r.a.p, ca, r.b.p, cb);
    v.caret = { p: r.a.p, ch: charToByte(ta, ca) };
    const now = v.texts();
    if (now.length === texts.length) {
      // The paragraphs were not joined, or the range was one paragraph: whatever of it is
      // still there stands in place, up to its end less what really went.
      const end = cb - (tb.length - (now[r.b.p] ?? '').length);
      if (end > (r.a.p === r.b.p ? ca : 0)) this.selKept = { p: r.b.p, c: end };
    }
    return true;
  }

  /**
   * The caret a deletion key starts from, after taking away a selection if there was one (then
   * null: the key has done its work).
   */
  deletionStart() {
    if (!this.ready()) return null;
    const v = this.view;
    if (this.deleteSelection()) {
      this.finishEdit(v.caret);
      return null;
    }
    return v.clampPos(v.caret);
  }

  backspace() {
    const caret = this.deletionStart();
    if (!caret) return;
    if (caret.ch === 0) {
      if (caret.p === 0) return;
      this.h.armRenumber();
      const prev = this.text(caret.p - 1);
      this.model.joinParas(caret.p - 1);
      this.finishEdit({ p: caret.p - 1, ch: utf8Len(prev) }, true);
      return;
    }
    const t = this.text(caret.p);
    const stops = graphemeStops(t);
    let b = 0;
    for (const s of stops) if (s < caret.ch) b = s;
    const from = byteToChar(t, b);
    this.model.deleteAt(caret.p, from, byteToChar(t, caret.ch) - from);
    this.finishEdit({ p: caret.p, ch: b }, true);
  }

  forwardDelete() {
    const caret = this.deletionStart();
    if (!caret) return;
    const v = this.view;
    const t = this.text(caret.p);
    if (caret.ch >= utf8Len(t)) {
      if (caret.p + 1 >= v.texts().length) return;
      this.model.joinParas(caret.p);
      this.finishEdit(caret, true);
      return;
    }
    const c = byteToChar(t, caret.ch);
    let end;
    const cluster = v.geom.clusterAt(caret.p, caret.ch);
    if (cluster && t.slice(c).startsWith(cluster.t)) {
      end = byteToChar(t, caret.ch + cluster.len);
    } else {
      // The layout is older than the text: the next grapheme instead of a stale cluster.
      const next = graphemeStops(t).find((s) => s > caret.ch);
      end = byteToChar(t, next ?? utf8Len(t));
    }
    if (end > c) this.model.deleteAt(caret.p, c, end - c);
    // Text only marked deleted (tracked changes) stays: the caret goes past it, not onto it again.
    const kept = end > c && this.text(caret.p) === t;
    this.finishEdit(kept ? { p: caret.p, ch: charToByte(t, end) } : caret, true);
  }

  /** Deletes the word before (dir −1) or after (dir 1) the caret, or the selection. */
  deleteWord(dir) {
    if (!this.ready()) return;
    const v = this.view;
    if (!v.selRange()) {
      const anchor = v.caret;
      v.moveWord(dir, true);
      if (!v.sel) v.sel = { a: anchor, b: v.caret };
    }
    if (dir < 0) this.backspace();
    else this.forwardDelete();
  }
}

/** A switch stored as "1" or "0": anything but "0" (and an unreadable store) means on. */
export const readFlag = (key) => readStoredFlag(pageStorage(), key);

/** Settings that cannot be stored last for this page only. */
export const writeFlag = (key, on) => writeStoredFlag(pageStorage(), key, on);
