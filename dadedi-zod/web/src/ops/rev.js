// The revision mark a tracked run carries: kind ("i" inserted, "d" deleted), author and date
// joined by "|". The engine splits it at the first two bars, so a bar inside the author would push
// the rest of the name into the date: an author's bars become "/", as in comment definitions.

/** The author as a field of a revision or comment definition: no "|". */
export const barFree = (v) => String(v ?? '').replace(/\|/g, '/');

/** A revision mark. */
export function revMark(kind, author, date) {
  return `${kind === 'd' ? 'd' : 'i'}|${barFree(author)}|${barFree(date)}`;
}

/**
 * A revision mark read back: { kind, author, date }, or null when it is none. A mark written
 * with bars in its author (an older page) keeps the whole name: the date is the last field.
 */
export function parseRev(text) {
  if (typeof text !== 'string') return null;
  const f = text.split('|');
  if (f.length < 2 || (f[0] !== 'i' && f[0] !== 'd')) return null;
  if (f.length === 2) return { kind: f[0], author: f[1], date: '' };
  return { kind: f[0], author: f.slice(1, -1).join('/'), date: f[f.length - 1] };
}

/** A mark as the engine must read it: the same three fields, no bar inside a field. */
export function cleanRev(text) {
  const r = parseRev(text);
  return r ? revMark(r.kind, r.author, r.date) : undefined;
}
