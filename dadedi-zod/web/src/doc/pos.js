// Editor positions: a flat paragraph index `p` and a UTF-8 byte offset `ch` into that
// paragraph's text, the index space of the hit boxes, the caret and the op stream. The model
// counts UTF-16 code units instead; the conversions are the op derivation's own.
export { utf8Len, charToByte, byteToChar, clampBoundary } from '../ops/utf8.js';

/** Orders positions by paragraph, then offset. */
export const cmpPos = (a, b) => a.p - b.p || a.ch - b.ch;
