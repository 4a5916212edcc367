// Accent-blind search over paragraph texts: Vietnamese letters fold to their bare Latin form
// ("Việt" matches "viet", "đ" matches "d"), and every match maps back to a UTF-8 byte range of
// the source text covering whole characters.
import { utf8Len } from '../ops/utf8.js';

// Folds `text` for matching. Returns the folded text and, per folded UTF-16 unit, the index of
// the source code point it came from.
export function foldVi(text) {
  let folded = '';
  const map = [];
  let cp = 0;
  for (const ch of text) {
    let f = ch === 'đ' ? 'd' : ch === 'Đ' ? 'D' : ch.normalize('NFD').replace(/[\u0300-\u036f]/g, '');
    f = f.toLowerCase();
    for (let i = 0; i < f.length; i++) map.push(cp);
    folded += f;
    cp++;
  }
  return { text: folded, map };
}

// Byte offsets of each code point of `text`, plus the total as the last entry.
function byteOffsets(text) {
  const out = [];
  let at = 0;
  for (const ch of text) {
    out.push(at);
    at += utf8Len(ch);
  }
  out.push(at);
  return out;
}

// Every occurrence of `query` in `paras` (texts by flat paragraph index), as
// { para, start, end } UTF-8 byte ranges. An empty folded query finds nothing.
export function findAll(paras, query) {
  const q = foldVi(query || '').text;
  const found = [];
  if (!q) return found;
  paras.forEach((p, para) => {
    const text = p || '';
    const f = foldVi(text);
    const bytes = byteOffsets(text);
    let from = 0;
    for (;;) {
      const at = f.text.indexOf(q, from);
      if (at < 0) break;
      const first = f.map[at];
      const last = f.map[at + q.length - 1];
      found.push({ para, start: bytes[first], end: bytes[last + 1] });
      from = at + Math.max(q.length, 1);
    }
  });
  return found;
}
