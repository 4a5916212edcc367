// The paragraph texts the model hands out and the versions of its paragraphs: one frozen
// snapshot per state of the texts, kept up to date after an edit by reading again only the
// paragraph it changed (or splicing a split or join), and marks that tell readers which
// paragraphs may have changed since they last read.
import { int } from './wasmio.js';

/** The texts and versions of the model `w` (its state `w.texts`, `w.versions`). */
export function modelTexts(w) {
  const { x, io, texts: tx, versions: v } = w;

  const touch = (p) => {
    v.touched.set(int(p), ++v.seq);
    v.only = int(p);
  };
  const touchAll = () => {
    v.epoch++;
    v.touched.clear();
    v.only = -1;
    v.moved = null;
  };
  /** The edit being made changed nothing. */
  const untouch = () => {
    v.only = -1;
    v.moved = null;
  };

  // What snapshot() hands out: one frozen copy per state of the texts, shared by every reader
  // until the next change (a keystroke's handlers read the texts many times over).
  const snapshot = () => {
    if (tx.list === null) {
      x.model_snapshot();
      tx.list = JSON.parse(io.outText());
      tx.shared = null;
    }
    if (tx.shared === null) tx.shared = Object.freeze(tx.list.slice());
    return tx.shared;
  };
  const forget = () => {
    tx.list = null;
    tx.shared = null;
  };
  // The text of paragraph p alone: its runs' texts (pictures and other embeds are no text).
  const paraText = (p) => {
    x.model_deltas(p);
    let t = '';
    for (const run of JSON.parse(io.outText())) if (typeof run.insert === 'string') t += run.insert;
    return t;
  };
  // The kept texts after a split of paragraph p (its two halves) or a join of p and p + 1; false
  // when they cannot be kept (the model's length tells).
  const spliced = ({ kind, p }) => {
    const list = tx.list;
    if (list === null || p < 0 || p >= list.length) return false;
    if (kind === 'split') list.splice(p, 1, paraText(p), paraText(p + 1));
    else if (p + 1 < list.length) list.splice(p, 2, paraText(p));
    else return false;
    return list.length === x.model_len() >>> 0;
  };
  const report = (origin) => {
    // An edit of one paragraph reads that paragraph again, not the whole document (a keystroke
    // in a long one waited a few milliseconds for every paragraph's text).
    if (tx.list !== null && v.only >= 0 && v.only < tx.list.length) tx.list[v.only] = paraText(v.only);
    else if (!(v.moved && spliced(v.moved))) tx.list = null;
    tx.shared = null;
    untouch();
    if (w.changeCbs.size === 0) return;
    const current = snapshot();
    for (const cb of [...w.changeCbs]) cb(current, origin);
  };

  return {
    touch, touchAll, untouch, snapshot, forget, report,
    /** A text that changes whenever the runs of paragraph p may have changed. */
    paraVersion(p) {
      return `${v.epoch}.${v.touched.get(int(p)) ?? 0}`;
    },
    /**
     * What changed since `since` (an `at` this gave before): `at`, a mark of the model now, and
     * `paras`, the paragraphs whose text or runs may have changed since, ascending, or null when
     * any may have (paragraphs moved, an undo, a peer's update, or no mark).
     */
    paraChanges(since) {
      const at = { epoch: v.epoch, seq: v.seq };
      if (!since || since.epoch !== v.epoch) return { at, paras: null };
      const paras = [];
      for (const [p, s] of v.touched) if (s > since.seq) paras.push(p);
      return { at, paras: paras.sort((a, b) => a - b) };
    },
  };
}
