// Typing aids: typographic substitutions for the character just typed (curly quotes, ellipsis,
// ©, ®, ™, em dash) and the web address that ends before a typed space. Pure functions of the
// paragraph text before the caret.

const OPENERS = new Set(['(', '[', '{', '<', '“', '‘', '"', "'"]);
const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;

/** The last code point of a text, or "". */
function lastChar(s) {
  if (!s) return '';
  const c = s.codePointAt(s.length - 1);
  if (s.length >= 2 && c >= 0xdc00 && c <= 0xdfff) return s.slice(-2);
  return s.slice(-1);
}

function opening(pre) {
  const c = lastChar(pre);
  return c === '' || /\s/u.test(c) || OPENERS.has(c);
}

/**
 * The substitution for `typed` after `pre`: `back` characters (UTF-16 units) before the caret
 * to delete and the text `ins` to put instead of the typed character; null when none applies.
 */
export function typographySub(pre, typed) {
  const p = pre || '';
  if (typed === '"') return { back: 0, ins: opening(p) ? '“' : '”' };
  if (typed === "'") {
    if (LETTER_OR_DIGIT.test(lastChar(p))) return { back: 0, ins: '’' };
    return { back: 0, ins: opening(p) ? '‘' : '’' };
  }
  if (typed === '.' && p.endsWith('..')) return { back: 2, ins: '…' };
  if (typed === ')') {
    const low = p.toLowerCase();
    if (low.endsWith('(c')) return { back: 2, ins: '©' };
    if (low.endsWith('(r')) return { back: 2, ins: '®' };
    if (low.endsWith('(tm')) return { back: 3, ins: '™' };
    return null;
  }
  if (typed !== '-' && typed !== '.' && p.endsWith('--') && !p.endsWith('---')) return { back: 2, ins: `—${typed}` };
  return null;
}

const URL_START = /https?:\/\/|www\./iu;
const URL_HOST = /[\p{L}\p{N}-]+\.\p{L}{2}/u;

/**
 * The web address that ends `pre` (trailing . , ; : ! ? left out): its start (UTF-16 units) and
 * text; null when there is none, or it is shorter than seven characters or has no name, dot and
 * two letters.
 */
export function urlSpan(pre) {
  const text = pre || '';
  // The longest run ending the text without white space that starts with a scheme or "www.".
  const tail = /\S*$/u.exec(text);
  const from = tail.index;
  const m = URL_START.exec(tail[0]);
  if (!m) return null;
  const url = tail[0].slice(m.index).replace(/[.,;:!?]+$/u, '');
  if (url.length < 7 || !URL_HOST.test(url)) return null;
  return { start: from + m.index, url };
}
