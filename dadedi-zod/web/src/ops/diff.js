// The text diff of two paragraph lists as ops: per changed paragraph one deletion and one
// insertion between the common prefix and suffix of code points; a change in the number of
// paragraphs first joins or splits at the first changed paragraph.
import { utf8Len } from './utf8.js';

/** Ops that turn paragraph text `a` into `b`, at paragraph index `p`. */
function diffText(p, a, b) {
  const x = Array.from(a);
  const y = Array.from(b);
  let pre = 0;
  while (pre < x.length && pre < y.length && x[pre] === y[pre]) pre++;
  let suf = 0;
  while (suf < x.length - pre && suf < y.length - pre && x[x.length - 1 - suf] === y[y.length - 1 - suf]) suf++;
  const at = utf8Len(x.slice(0, pre).join(''));
  const removed = utf8Len(x.slice(pre, x.length - suf).join(''));
  const inserted = y.slice(pre, y.length - suf).join('');
  const ops = [];
  if (removed !== 0) ops.push(['del', p, at, String(removed)]);
  if (inserted !== '') ops.push(['ins', p, at, inserted]);
  return ops;
}

/**
 * Ops that turn the paragraph list `prev` into `next`.
 * @param {string[]} prev
 * @param {string[]} next
 * @returns {Array<[string, number, number, string]>}
 */
export function diffParas(prev, next) {
  if (prev.length !== next.length) return diffParasStructural(prev, next);
  const ops = [];
  for (let i = 0; i < prev.length; i++) {
    if (prev[i] !== next[i]) ops.push(...diffText(i, prev[i], next[i]));
  }
  return ops;
}

/**
 * The diff when the number of paragraphs changed: all joins and splits happen at the first
 * changed paragraph, then the texts are diffed pairwise. A document with no paragraphs offers
 * nothing to split, join or type into, so an empty `prev` gives no ops (a new document with an
 * empty body must not make the whole derivation fail); an empty `next` is diffed as one empty
 * paragraph, since a document always keeps its first one.
 */
export function diffParasStructural(prev, next) {
  if (prev.length === 0) return [];
  const target = next.length === 0 ? [''] : next;
  let pre = 0;
  while (pre < prev.length && pre < target.length && prev[pre] === target[pre]) pre++;
  let suf = 0;
  while (suf < prev.length - pre && suf < target.length - pre &&
    prev[prev.length - 1 - suf] === target[target.length - 1 - suf]) suf++;
  const empty = () => prev.length - pre - suf === 0 || target.length - pre - suf === 0;
  while (empty() && pre > 0) pre--;
  while (empty() && suf > 0) suf--;

  const ops = [];
  const work = prev.slice();
  while (work.length > target.length) {
    ops.push(['joinp', pre, 0, '0']);
    work.splice(pre, 2, work[pre] + work[pre + 1]);
  }
  while (work.length < target.length) {
    ops.push(['splitp', pre, utf8Len(work[pre]), '0']);
    work.splice(pre + 1, 0, '');
  }
  for (let i = 0; i < work.length; i++) {
    if (work[i] !== target[i]) ops.push(...diffText(i, work[i], target[i]));
  }
  return ops;
}
