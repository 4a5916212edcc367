// Addressing the paragraphs of the yjs model: a paragraph's node and its Y.Text, and positions
// and ranges of a text clamped to it and kept off the middle of a surrogate pair.
import * as Y from 'yjs';

/** A paragraph node: a map with its id and its text. */
export const paraNode = (id, text) => {
  const m = new Y.Map();
  m.set('id', id);
  m.set('t', new Y.Text(text));
  return m;
};

/** The Y.Text of paragraph p of `nodes`, or null. */
export const textIn = (nodes, p) => {
  const m = Number.isInteger(p) && p >= 0 && p < nodes.length ? nodes.get(p) : null;
  const t = m instanceof Y.Map ? m.get('t') : null;
  return t instanceof Y.Text ? t : null;
};

// An index between the halves of a surrogate pair would cut a letter in two (yjs turns both
// halves into U+FFFD, on this replica alone): a position moves to the pair's start, the end of
// a range past the pair, as the engine module's model does.
export const clampIndex = (t, i, up = false) => {
  const k = Math.max(0, Math.min(Math.trunc(Number(i) || 0), t.length));
  if (k === 0 || k === t.length) return k;
  const s = t.toString();
  const hi = s.charCodeAt(k - 1);
  const lo = s.charCodeAt(k);
  const inside = hi >= 0xd800 && hi <= 0xdbff && lo >= 0xdc00 && lo <= 0xdfff;
  return inside ? k + (up ? 1 : -1) : k;
};
/** The clamped range [i, i + n) of `t` as [start, count], widened to whole code points. */
export const clampRange = (t, i, n) => {
  const a = Math.max(0, Math.min(Math.trunc(Number(i) || 0), t.length));
  const b = clampIndex(t, a + Math.max(0, Math.min(Math.trunc(Number(n) || 0), t.length - a)), true);
  const s = clampIndex(t, a);
  return [s, b - s];
};
