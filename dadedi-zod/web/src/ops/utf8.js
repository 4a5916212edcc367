// The one conversion between the two position spaces of a paragraph: the model counts UTF-16
// code units ("characters"), the op stream, the caret, anchors and hit boxes count UTF-8 bytes.
// A position is always a whole code point: an index between the two halves of a surrogate pair
// and a byte offset inside a multi-byte character both move forward to the next boundary.

/** UTF-8 length of one code point. */
const cpBytes = (cp) => (cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4);

const isHigh = (c) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c) => c >= 0xdc00 && c <= 0xdfff;

/** UTF-8 length of a text (a lone surrogate counts as U+FFFD, 3 bytes, as TextEncoder writes it). */
export function utf8Len(s) {
  const t = String(s ?? '');
  let n = 0;
  for (let i = 0; i < t.length; i++) {
    const c = t.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (isHigh(c) && i + 1 < t.length && isLow(t.charCodeAt(i + 1))) {
      n += 4;
      i++;
    } else n += 3;
  }
  return n;
}

/**
 * UTF-8 length of the first `i` UTF-16 units of `s`; `i` is clamped to the text and an index
 * between the halves of a surrogate pair counts the whole pair.
 */
export function charToByte(s, i) {
  const t = String(s ?? '');
  let k = Math.max(0, Math.min(Math.trunc(Number(i) || 0), t.length));
  if (k > 0 && k < t.length && isHigh(t.charCodeAt(k - 1)) && isLow(t.charCodeAt(k))) k++;
  return utf8Len(t.slice(0, k));
}

/**
 * UTF-16 index of the first code point of `s` that starts at or after byte `b`; the text's
 * length when none does.
 */
export function byteToChar(s, b) {
  const t = String(s ?? '');
  const want = Number(b) || 0;
  let at = 0;
  let i = 0;
  while (i < t.length) {
    if (at >= want) return i;
    const cp = t.codePointAt(i);
    at += cpBytes(cp);
    i += cp > 0xffff ? 2 : 1;
  }
  return t.length;
}

/** Whether byte `i` of UTF-8 `bytes` starts a character (or lies at or beyond either end). */
const isBoundary = (bytes, i) => i <= 0 || i >= bytes.length || (bytes[i] & 0xc0) !== 0x80;

/**
 * Byte offset `at` moved forward to the next UTF-8 character boundary, at most to the end.
 * @param {Uint8Array|string} text UTF-8 bytes, or a text (measured as its UTF-8 encoding)
 * @param {number} at
 */
export function clampBoundary(text, at) {
  if (typeof text === 'string') return charToByte(text, byteToChar(text, at));
  let i = Math.max(0, Math.trunc(Number(at) || 0));
  while (!isBoundary(text, i)) i++;
  return Math.min(i, text.length);
}

/**
 * The first `n` code points of a text: a limit "to n characters" never cuts an emoji or another
 * letter outside the basic plane in half (a lone surrogate cannot be encoded for a request).
 */
export function cutCodePoints(s, n) {
  const t = String(s ?? '');
  const max = Math.max(0, Math.trunc(Number(n) || 0));
  if (t.length <= max) return t;
  let units = 0;
  let count = 0;
  while (units < t.length && count < max) {
    units += isHigh(t.charCodeAt(units)) && units + 1 < t.length && isLow(t.charCodeAt(units + 1)) ? 2 : 1;
    count++;
  }
  return t.slice(0, units);
}

/** The text with every lone surrogate replaced by U+FFFD, so that it can be encoded. */
export function wellFormed(s) {
  return String(s ?? '').replace(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g, '\ufffd');
}

export const utf8 = new TextEncoder();
export const utf8Decoder = new TextDecoder();
