// The client's own replay of the op stream on a list of paragraph texts: text ops, paragraph
// splits and joins and the paragraph splices of table-structure ops. Formatting kinds change no
// text. The engine does the same on the loaded document; this copy lets the derivation know the
// base after table changes, and lets a list of ops be checked against the model's texts.
import { clampBoundary, utf8, utf8Decoder } from './utf8.js';

/** Kinds that change formatting only. */
const FORMAT_KINDS = new Set(['fmt', 'jc', 'ind', 'spc', 'numpr', 'tab', 'pp', 'pstyle', 'cmtdef', 'cmtdone',
  'notedef', 'cellfmt', 'tblfmt', 'imgfmt']);

/** A non-negative decimal integer, or null. */
function count(text) {
  const s = String(text ?? '').trim();
  return /^[0-9]+$/.test(s) ? Number(s) : null;
}

/** Paragraphs one table op may add: more than any real row or column holds, far below what
 * would exhaust memory when a damaged log says otherwise. */
const MAX_SPLICE = 10000;

/** "a:b" as two numbers, or null unless both are numbers. */
function pair(text) {
  const s = String(text ?? '');
  const at = s.indexOf(':');
  if (at < 0) return null;
  const a = count(s.slice(0, at));
  const b = count(s.slice(at + 1));
  return a === null || b === null ? null : [a, b];
}

/**
 * One "ins" or "del" applied to one paragraph text; any other kind returns the text unchanged.
 * Offsets are UTF-8 bytes and never split a character: they move forward to the next boundary.
 * An insertion beyond the end changes nothing; a deletion count that does not parse, or 0, is 1.
 */
export function applyOpToPara(text, kind, at, payload) {
  const t = String(text ?? '');
  if (kind !== 'ins' && kind !== 'del') return t;
  const bytes = utf8.encode(t);
  const from = Math.trunc(Number(at) || 0);
  if (from < 0 || from > bytes.length) return t;
  const a = clampBoundary(bytes, from);
  if (kind === 'ins') {
    return utf8Decoder.decode(bytes.subarray(0, a)) + String(payload ?? '') + utf8Decoder.decode(bytes.subarray(a));
  }
  const n = count(payload) || 1;
  const b = clampBoundary(bytes, Math.min(from + n, bytes.length));
  if (b <= a) return t;
  return utf8Decoder.decode(bytes.subarray(0, a)) + utf8Decoder.decode(bytes.subarray(b));
}

/** Splits a text at a byte offset moved forward to a boundary. */
function splitAt(text, at) {
  const bytes = utf8.encode(text);
  const a = clampBoundary(bytes, Math.min(Math.max(0, Math.trunc(Number(at) || 0)), bytes.length));
  return [utf8Decoder.decode(bytes.subarray(0, a)), utf8Decoder.decode(bytes.subarray(a))];
}

/**
 * Replays `ops` on a copy of `paras` and returns the new list. An op whose paragraph (or table)
 * index is outside the current list is skipped.
 * @param {string[]} paras
 * @param {Array<[string, number, number, string]>} ops
 * @returns {string[]}
 */
export function applyEngineOps(paras, ops) {
  const out = Array.from(paras ?? [], (t) => String(t ?? ''));
  for (const op of ops ?? []) {
    if (!Array.isArray(op)) continue;
    const [kind, p, at, payload] = op;
    if (!Number.isInteger(p) || p < 0 || p >= out.length) continue;
    if (FORMAT_KINDS.has(kind)) continue;
    switch (kind) {
      case 'insrow': {
        const pn = pair(payload);
        if (pn) out.splice(Math.min(pn[0], out.length), 0, ...Array(Math.min(pn[1], MAX_SPLICE)).fill(''));
        break;
      }
      case 'delrow': {
        const pn = pair(payload);
        if (pn) out.splice(pn[0], pn[1]);
        break;
      }
      case 'inscol': {
        const at = String(payload ?? '').split(',').map(count).filter((n) => n !== null).sort((a, b) => b - a);
        for (const q of at) out.splice(Math.min(q, out.length), 0, '');
        break;
      }
      case 'delcol': {
        const ranges = String(payload ?? '').split(',').map(pair).filter(Boolean).sort((a, b) => b[0] - a[0]);
        for (const [q, n] of ranges) out.splice(q, n);
        break;
      }
      case 'splitp':
        out.splice(p, 1, ...splitAt(out[p], at));
        break;
      case 'joinp':
        if (p + 1 < out.length) out.splice(p, 2, out[p] + out[p + 1]);
        break;
      default:
        out[p] = applyOpToPara(out[p], kind, at, payload);
    }
  }
  return out;
}
