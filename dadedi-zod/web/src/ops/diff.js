// The text diff of two paragraph lists as ops. Paragraphs that stayed are anchored first (common
// prefix and suffix, then texts found once on each side, recursively), so a paragraph added or
// removed in one place does not shift every paragraph after it: the engine keeps a paragraph's
// own properties (its style from the file, say) only while the ops keep its index. Between two
// anchors the paragraphs are split or joined where their texts part, then each changed paragraph
// gets one deletion and one insertion between the common prefix and suffix of code points.
import { utf8Len } from './utf8.js';

/** Length in code points of the common prefix of `a` and `b`. */
function commonPrefix(a, b) {
  const x = Array.from(a);
  const y = Array.from(b);
  let n = 0;
  while (n < x.length && n < y.length && x[n] === y[n]) n++;
  return n;
}

/** UTF-8 length of the first `n` code points of `s`. */
const utf8Prefix = (s, n) => utf8Len(Array.from(s).slice(0, n).join(''));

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

/** Indices into `seq` of a longest strictly increasing subsequence. */
function longestIncreasing(seq) {
  const tails = []; // tails[k]: index into seq of the smallest tail of an increasing run of k + 1
  const back = new Array(seq.length);
  for (let i = 0; i < seq.length; i++) {
    let lo = 0;
    let hi = tails.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (seq[tails[mid]] < seq[i]) lo = mid + 1;
      else hi = mid;
    }
    back[i] = lo > 0 ? tails[lo - 1] : -1;
    tails[lo] = i;
  }
  const out = [];
  for (let i = tails.length ? tails[tails.length - 1] : -1; i >= 0; i = back[i]) out.push(i);
  return out.reverse();
}

/**
 * Pairs [i, j] of paragraphs kept from `a` to `b`, increasing in both: equal texts at the two
 * ends, then texts that occur exactly once in each side, in the longest order both agree on
 * when that holds at least half of them;
 * the gaps between those are searched again the same way. No table of all pairs, and the
 * searches together look at a bounded multiple of the paragraphs (a reversed document would
 * otherwise cost the square of its length); gaps left over then go without anchors.
 */
function anchors(a, b) {
  const out = [];
  const stack = [[0, a.length, 0, b.length]];
  let budget = 8 * (a.length + b.length) + 1024;
  while (stack.length) {
    let [a0, a1, b0, b1] = stack.pop();
    while (a0 < a1 && b0 < b1 && a[a0] === b[b0]) out.push([a0++, b0++]);
    while (a0 < a1 && b0 < b1 && a[a1 - 1] === b[b1 - 1]) out.push([--a1, --b1]);
    if (a0 === a1 || b0 === b1) continue;
    budget -= a1 - a0 + b1 - b0;
    if (budget < 0) continue;
    const seen = new Map(); // text → [count in a, index in a, count in b, index in b]
    for (let i = a0; i < a1; i++) {
      const s = seen.get(a[i]);
      if (s) s[0]++;
      else seen.set(a[i], [1, i, 0, -1]);
    }
    for (let j = b0; j < b1; j++) {
      const s = seen.get(b[j]);
      if (!s) continue;
      s[2]++;
      s[3] = j;
    }
    const unique = [];
    for (const s of seen.values()) if (s[0] === 1 && s[2] === 1) unique.push([s[1], s[3]]);
    if (unique.length === 0) continue;
    unique.sort((x, y) => x[0] - y[0]);
    const kept = longestIncreasing(unique.map((u) => u[1])).map((k) => unique[k]);
    // Texts mostly in another order (paragraphs sorted, say) are better diffed in place than cut
    // out around a few anchors and typed again.
    if (kept.length * 2 < unique.length) continue;
    let i = a0;
    let j = b0;
    for (const [ai, bj] of kept) {
      out.push([ai, bj]);
      if (ai > i && bj > j) stack.push([i, ai, j, bj]);
      i = ai + 1;
      j = bj + 1;
    }
    if (a1 > i && b1 > j) stack.push([i, a1, j, b1]);
  }
  return out.sort((x, y) => x[0] - y[0]);
}

/**
 * Ops that turn the paragraph list `prev` into `next`. A document with no paragraphs offers
 * nothing to split, join or type into, so an empty `prev` gives no ops (a new document with an
 * empty body must not make the whole derivation fail); an empty `next` is diffed as one empty
 * paragraph, since a document always keeps its first one.
 * @param {string[]} prev
 * @param {string[]} next
 * @returns {Array<[string, number, number, string]>}
 */
export function diffParas(prev, next) {
  if (prev.length === 0) return [];
  const target = next.length === 0 ? [''] : next;
  const ops = [];
  const work = prev.slice();
  const split = (p, at) => {
    ops.push(['splitp', p, utf8Prefix(work[p], at), '0']);
    const cps = Array.from(work[p]);
    work.splice(p, 1, cps.slice(0, at).join(''), cps.slice(at).join(''));
  };
  const join = (p) => {
    ops.push(['joinp', p, 0, '0']);
    work.splice(p, 2, work[p] + work[p + 1]);
  };
  // Walk the gaps between anchors left to right; once a gap is done, work and target agree in
  // length up to its end, so a target index is also the work index.
  let i = 0;
  let j = 0;
  for (const [ai, bj] of [...anchors(prev, target), [prev.length, target.length]]) {
    const had = ai - i;
    const wants = bj - j;
    if (had === 0 && wants > 0) {
      // Paragraphs added: split the kept paragraph before them at its end (they take its
      // properties, as Enter there does), or the first one at its start.
      for (let k = 0; k < wants; k++) {
        if (j > 0) split(j - 1 + k, Array.from(work[j - 1 + k]).length);
        else split(0, 0);
      }
    } else if (wants === 0 && had > 0) {
      // Paragraphs removed: joined to the kept one before them (else the one after), whose
      // text diff then takes theirs out.
      for (let k = 0; k < had; k++) join(j > 0 ? j - 1 : j);
    } else if (had > wants) {
      // Join where a paragraph is the start of its target, else at the last place left.
      let p = j;
      for (let left = had - wants; left > 0; left--) {
        while (p < j + wants - 1 && !(target[p].startsWith(work[p]) && target[p] !== work[p])) p++;
        join(p);
      }
    } else if (wants > had) {
      // Split where a paragraph's text parts from its target's, as Enter there does.
      let p = j;
      for (let done = 0; done < wants - had; done++) {
        while (p < j + had + done - 1 && work[p] === target[p]) p++;
        split(p, commonPrefix(work[p], target[p]));
        p++;
      }
    }
    i = ai + 1;
    j = bj + 1;
  }
  for (let p = 0; p < work.length; p++) {
    if (work[p] !== target[p]) ops.push(...diffText(p, work[p], target[p]));
  }
  return ops;
}

/**
 * `diffParas` kept between calls: `memo` holds the lists of the call before and, while both
 * lists have as many paragraphs, the indexes where they differ. When `prev` is the same list and
 * `next` has as many paragraphs as it, only the paragraphs of `next` that changed since are
 * compared again, and with at most one paragraph differing from `prev` the ops are that
 * paragraph's own (what the whole diff gives then: every other paragraph anchors in place). A
 * letter typed into a long document costs one paragraph's work, not every paragraph's.
 * @param {string[]} prev
 * @param {string[]} next
 * @param {object} memo kept by the caller, {} at first
 * @param {number[]|null} [changed] when known, the only paragraphs of `next` that may differ from
 *   the list of the call before (the others are not compared)
 */
export function diffParasSince(prev, next, memo, changed = null) {
  const was = memo.next;
  if (memo.prev === prev && Array.isArray(was) && memo.differ && was.length === next.length && prev.length === next.length) {
    const differ = new Set(memo.differ);
    let moved = false;
    const look = (p) => {
      if (next[p] === was[p]) return;
      moved = true;
      if (next[p] === prev[p]) differ.delete(p);
      else differ.add(p);
    };
    if (Array.isArray(changed)) {
      for (const p of changed) if (Number.isInteger(p) && p >= 0 && p < next.length) look(p);
    } else {
      for (let p = 0; p < next.length; p++) look(p);
    }
    if (!moved) {
      if (was !== next) memo.next = kept(next);
      return memo.ops;
    }
    const ops = inPlace(prev, next, differ, memo);
    if (ops) {
      Object.assign(memo, { prev, next: kept(next), differ, ops });
      return ops;
    }
  }
  const ops = diffParas(prev, next);
  let differ = null;
  if (prev.length === next.length && prev.length > 0) {
    differ = new Set();
    for (let p = 0; p < next.length; p++) if (next[p] !== prev[p]) differ.add(p);
  }
  Object.assign(memo, { prev, next: kept(next), differ, ops });
  return ops;
}

/**
 * The ops of paragraph lists of one length that differ at the indexes `differ`, when the whole
 * diff keeps every paragraph in its place: then they are each differing paragraph's own, in
 * order. It does when no differing paragraph's new text is found in `prev`: a paragraph can only
 * be anchored elsewhere by a text found once on each side at different places, and a text of
 * `prev` at an index that did not change is at that index in `next` as well. Null when that does
 * not hold. Each paragraph's ops are kept while its text stays.
 */
function inPlace(prev, next, differ, memo) {
  if (differ.size === 0) return [];
  if (memo.textsOf !== prev) {
    memo.texts = new Set(prev);
    memo.textsOf = prev;
    memo.own = new Map();
  }
  for (const p of differ) if (memo.texts.has(next[p])) return null;
  const own = memo.own;
  const ops = [];
  for (const p of [...differ].sort((a, b) => a - b)) {
    let mine = own.get(p);
    if (!mine || mine.text !== next[p]) own.set(p, (mine = { text: next[p], ops: diffText(p, prev[p], next[p]) }));
    for (const op of mine.ops) ops.push(op);
  }
  for (const p of own.keys()) if (!differ.has(p)) own.delete(p);
  return ops;
}

/** The list to compare the next call's with: a frozen list is kept as it is. */
const kept = (list) => (Object.isFrozen(list) ? list : list.slice());
