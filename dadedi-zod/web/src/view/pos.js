// Editor positions: a flat paragraph index `p` and a UTF-8 byte offset `ch` into that
// paragraph's text, the index space of the hit boxes, the caret and the op stream. The model
// counts UTF-16 code units instead; these are the only conversions between the two.

/** Orders positions by paragraph, then offset. */
export const cmpPos = (a, b) => a.p - b.p || a.ch - b.ch;

/** UTF-8 length of one code point. */
const cpBytes = (cp) => (cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4);

/** UTF-8 length of a text. */
export function utf8Len(s) {
  let n = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length && (s.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      n += 4;
      i++;
    } else n += 3;
  }
  return n;
}

/** UTF-8 length of the first `i` UTF-16 units of `s` (clamped to the text). */
export function charToByte(s, i) {
  return utf8Len(s.slice(0, Math.max(0, Math.min(i, s.length))));
}

/**
 * UTF-16 index of the first code point of `s` that starts at or after byte `b`; the text's
 * length when none does. A byte offset inside a character moves forward to its end.
 */
export function byteToChar(s, b) {
  let at = 0;
  let i = 0;
  while (i < s.length) {
    if (at >= b) return i;
    const cp = s.codePointAt(i);
    at += cpBytes(cp);
    i += cp > 0xffff ? 2 : 1;
  }
  return s.length;
}

/** Byte offset `b` moved forward to the next character boundary of `s`, at most to its end. */
export const clampByte = (s, b) => charToByte(s, byteToChar(s, b));
