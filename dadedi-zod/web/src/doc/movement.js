// Caret movement and unit selection over paragraph texts: grapheme and word boundaries in UTF-8
// bytes (Vietnamese segmenters of the platform, code points without them), moves that cross
// paragraph ends, vertical moves over the visual lines of a layout, and the word, sentence and
// paragraph around an offset. Pure functions over `doc = { count, text(p) }`.
import { utf8Len, charToByte, byteToChar, cmpPos } from './pos.js';
import { nearestStop } from './geometry.js';

const segmenter = (granularity) => {
  try {
    return typeof Intl === 'object' && Intl.Segmenter ? new Intl.Segmenter('vi', { granularity }) : null;
  } catch {
    return null;
  }
};
// Made at first use: making one loads the platform's break rules, a tenth of a second or more
// of a cold start that page 1 does not need.
const made = new Map();
const lazySegmenter = (granularity) => {
  if (!made.has(granularity)) made.set(granularity, segmenter(granularity));
  return made.get(granularity);
};
const graphemes = () => lazySegmenter('grapheme');
const words = () => lazySegmenter('word');

// Segments come in order and cover the text, so their byte offsets are summed as they come:
// every arrow key and Backspace walks the caret's paragraph once, however long it is.

/** Byte offsets where graphemes start, plus the text's byte length. */
export function graphemeStops(text, seg = graphemes()) {
  const stops = [];
  let at = 0;
  for (const piece of seg ? Array.from(seg.segment(text), (s) => s.segment) : text) {
    stops.push(at);
    at += utf8Len(piece);
  }
  stops.push(at);
  return stops;
}

/** Byte offsets of word boundaries: 0, the start of every segment, and the byte length. */
export function wordStops(text, seg = words()) {
  if (!seg) return [...new Set([0, utf8Len(text)])];
  const stops = [0];
  for (const s of wordSegments(text, seg)) if (s.a > 0) stops.push(s.a);
  const end = utf8Len(text);
  if (end > 0) stops.push(end);
  return stops;
}

/** Word segments of a text as byte ranges with whether each is a word. */
function wordSegments(text, seg = words()) {
  if (!seg) return [{ a: 0, b: utf8Len(text), word: true }];
  const out = [];
  let at = 0;
  for (const s of seg.segment(text)) {
    const b = at + utf8Len(s.segment);
    out.push({ a: at, b, word: !!s.isWordLike });
    at = b;
  }
  return out;
}

const after = (stops, ch) => stops.find((s) => s > ch);
const before = (stops, ch) => {
  let best;
  for (const s of stops) if (s < ch) best = s;
  return best;
};

/** One step across a paragraph end: the start of the next or the end of the previous paragraph. */
function crossPara(doc, pos, dir) {
  const q = pos.p + dir;
  if (q < 0 || q >= doc.count) return null;
  return { p: q, ch: dir > 0 ? 0 : utf8Len(doc.text(q)) };
}

/** Next (dir 1) or previous (dir -1) grapheme boundary, crossing paragraph ends; null at the edges. */
export function stepGrapheme(doc, pos, dir) {
  const stops = graphemeStops(doc.text(pos.p));
  const s = dir > 0 ? after(stops, pos.ch) : before(stops, pos.ch);
  return s === undefined ? crossPara(doc, pos, dir) : { p: pos.p, ch: s };
}

/** Next or previous word boundary, crossing paragraph ends; null at the edges. */
export function stepWord(doc, pos, dir) {
  const stops = wordStops(doc.text(pos.p));
  const s = dir > 0 ? after(stops, pos.ch) : before(stops, pos.ch);
  return s === undefined ? crossPara(doc, pos, dir) : { p: pos.p, ch: s };
}

/** Start or end of the document. */
export function docEdge(doc, end) {
  if (!end || doc.count === 0) return { p: 0, ch: 0 };
  const p = doc.count - 1;
  return { p, ch: utf8Len(doc.text(p)) };
}

/**
 * Up: the start of the caret's paragraph, or of the previous one when the caret is already
 * there. Down: the start of the next paragraph (the last one at most).
 */
export function paraStep(doc, pos, dir) {
  if (dir < 0) return pos.ch > 0 ? { p: pos.p, ch: 0 } : { p: Math.max(0, pos.p - 1), ch: 0 };
  return { p: Math.min(Math.max(0, doc.count - 1), pos.p + 1), ch: 0 };
}

/**
 * A vertical move over the visual lines: the line above or below the caret's, at the sticky x.
 * @returns {object|null} the target position, null when there is no such line
 */
export function stepLine(geom, rect, x, dir) {
  const lines = geom.lines();
  const at = geom.lineIndexOf(rect);
  if (at < 0) return null;
  const line = lines[at + dir];
  return line ? nearestStop(line, x) : null;
}

/** First (end false) or last stop of the caret's line; with `para`, of that paragraph's part of it. */
export function lineEdge(geom, rect, end, para = null) {
  const at = geom.lineIndexOf(rect);
  if (at < 0) return null;
  const stops = geom.lines()[at].stops.filter((s) => para === null || s.p === para);
  if (!stops.length) return null;
  let best = stops[0];
  for (const s of stops) if (end ? s.x > best.x : s.x < best.x) best = s;
  return { p: best.p, ch: best.ch };
}

/** How many lines a page move goes: a screenful less two, at least one. */
export function pageLines(viewHeightCss, zoom, firstBoxHeight) {
  const lh = firstBoxHeight > 0 ? Math.max(8, firstBoxHeight) : 40;
  return Math.max(1, Math.round(((viewHeightCss / Math.max(0.25, zoom)) * 3.125) / lh) - 2);
}

/**
 * The word around a byte offset as [start, end] bytes: the word segment holding it, or the word
 * that ends at it, else the segment holding it; the whole paragraph when nothing does.
 */
export function wordAt(text, ch) {
  const segs = wordSegments(text);
  const holding = segs.find((s) => s.a <= ch && ch < s.b);
  if (holding && holding.word) return [holding.a, holding.b];
  const ending = segs.find((s) => s.b === ch && s.word);
  if (ending) return [ending.a, ending.b];
  if (holding) return [holding.a, holding.b];
  return [0, utf8Len(text)];
}

/**
 * The run of letters, marks and digits around a UTF-16 offset as [start, end] UTF-16 offsets, or
 * null: the run holding the offset or ending at it. It walks code points, so a letter outside the
 * basic plane is part of the word and neither end falls inside one.
 */
export function wordAround(text, at) {
  const chars = [...text];
  const starts = [];
  let u = 0;
  for (const c of chars) { starts.push(u); u += c.length; }
  starts.push(u);
  const isW = (i) => i >= 0 && i < chars.length && /[\p{L}\p{N}\p{M}]/u.test(chars[i]);
  let i = starts.findIndex((s) => s >= at);
  if (i < 0) i = chars.length;
  let a = isW(i) ? i : isW(i - 1) ? i - 1 : -1;
  if (a < 0) return null;
  let b = a;
  while (isW(a - 1)) a--;
  while (isW(b + 1)) b++;
  return [starts[a], starts[b + 1]];
}

const WORD_CHAR = /[\p{L}\p{N}\p{M}_]/u;
const SENTENCE_END = /[.!?…]+\s+/gu;

/**
 * The unit around a byte offset as [start, end] bytes: "word" (letters, digits, underscore),
 * "sentence" (between ends of . ! ? … followed by spaces) or "para".
 */
export function unitAt(text, ch, unit) {
  const c = byteToChar(text, ch);
  if (unit === 'word') {
    // Whole code points on both sides, so a letter outside the basic plane (two UTF-16 units)
    // stays inside the word.
    let a = c;
    let b = c;
    for (;;) {
      const low = a > 1 && /[\uDC00-\uDFFF]/.test(text[a - 1]) && /[\uD800-\uDBFF]/.test(text[a - 2]) ? 2 : 1;
      if (a === 0 || !WORD_CHAR.test(text.slice(a - low, a))) break;
      a -= low;
    }
    while (b < text.length) {
      const cp = String.fromCodePoint(text.codePointAt(b));
      if (!WORD_CHAR.test(cp)) break;
      b += cp.length;
    }
    return [charToByte(text, a), charToByte(text, b)];
  }
  if (unit === 'sentence') {
    let a = 0;
    let b = text.length;
    for (const m of text.matchAll(SENTENCE_END)) {
      const end = m.index + m[0].length;
      if (end <= c) a = end;
      else {
        b = end;
        break;
      }
    }
    return [charToByte(text, a), charToByte(text, b)];
  }
  return [0, utf8Len(text)];
}

/** The selection with its ends ordered (a ≤ b), or null. */
export function ordered(sel) {
  if (!sel) return null;
  return cmpPos(sel.a, sel.b) <= 0 ? { a: sel.a, b: sel.b } : { a: sel.b, b: sel.a };
}

/**
 * What dragging from `anchor` to `target` selects with tables in mind. `cellOf(p)` gives a
 * table paragraph's cell { t, r, c }; `tableRange(t)` the first and last paragraph of a table
 * and its row count.
 * @returns {{sel?: object, cellSel?: object, keep?: boolean}}
 */
export function dragSelection(anchor, target, cellOf, tableRange) {
  const ca = cellOf(anchor.p);
  const ct = cellOf(target.p);
  if (ca && ct && ca.t === ct.t) {
    if (ca.r === ct.r && ca.c === ct.c) return { sel: { a: anchor, b: target } };
    return { cellSel: { t: ca.t, r0: Math.min(ca.r, ct.r), r1: Math.max(ca.r, ct.r), c0: Math.min(ca.c, ct.c), c1: Math.max(ca.c, ct.c) } };
  }
  if (ca) {
    const range = tableRange(ca.t);
    if (range && target.p >= range.first && target.p <= range.last) return { keep: true };
    if (range) {
      const below = target.p > range.last;
      return { cellSel: { t: ca.t, r0: below ? ca.r : 0, r1: below ? range.rows - 1 : ca.r, c0: 0, c1: Math.max(0, range.cols - 1) } };
    }
  }
  return { sel: { a: anchor, b: target } };
}
