/**
 * The render meta of a layout told against the one before it: the engine sends the paragraph
 * lists only for the top-level blocks an edit changed ("delta": the base layout's id, "p" [first
 * paragraph, paragraphs replaced, their count now], "t" the same for tables); the page keeps the
 * entries of every other paragraph from the meta it has, their numbers moved past the change.
 *
 * Boxes, with "gfull" 0: the pages in "gpages" get new boxes (whole, or as "gsplice" [page, head,
 * tail, was]: the first `head` and last `tail` of the `was` boxes the reader has, the boxes sent
 * between them, or as "gcopy" runs [page, src, from, count, dy10, dpara]: the boxes [from, from +
 * count) of the base layout's page `src`, each at page `page`, its y moved by `dy10` tenths and
 * its "p" by `dpara`, one run after the other, no box sent). "gmove" [from, dpage, dpara], when
 * present, says that every page k from `from` on (below the page count) has the boxes of the base
 * layout's page k − dpage, each with "pg" + dpage and "p" + dpara (after an Enter, a join or a
 * page more or less, the layout meets the pages before again and the pages after that only
 * moved); those pages are not in "gpages" and no box of theirs is sent. Pages neither listed nor
 * moved keep their boxes; those past the count go.
 */

// Lists of entries whose member 0 is a paragraph number, in paragraph order.
const BY_PARAGRAPH = ['runfonts', 'numpara', 'heads', 'imgalts', 'notes', 'tblcells'];

/** The first position in `list` (ordered by member 0) whose member 0 is at least `at`. */
function lowerBound(list, at) {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid][0] < at) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * Entries before `from` and from `to` on kept from `old`, the fresh ones between; kept entries
 * after the change are copied with `move` (the old arrays stay as they were: an earlier meta may
 * still be read).
 */
function splice(old, fresh, from, to, move) {
  const list = Array.isArray(old) ? old : [];
  const head = lowerBound(list, from);
  const tail = lowerBound(list, to);
  const out = list.slice(0, head);
  for (const e of Array.isArray(fresh) ? fresh : []) out.push(e);
  for (let i = tail; i < list.length; i++) out.push(move ? move(list[i]) : list[i]);
  return out;
}

/**
 * The whole meta of a render: `next` itself when it is whole, else `next` with its paragraph
 * lists, tables and texts completed from `prev`, the whole meta of its base layout.
 * @param {object|null} prev
 * @param {object} next
 * @returns {object}
 */
export function applyMetaDelta(prev, next) {
  const d = next && next.delta;
  if (!d) return next;
  const [p0, pk, pn] = d.p;
  const [t0, tk, tn] = d.t;
  const dp = pn - pk;
  const dt = tn - tk;
  const out = { ...next };
  delete out.delta;
  for (const key of BY_PARAGRAPH) {
    let move = null;
    if (key === 'tblcells') move = dp || dt ? ([p, t, ...rest]) => [p + dp, t + dt, ...rest] : null;
    else if (dp) move = ([p, ...rest]) => [p + dp, ...rest];
    out[key] = splice(prev[key], next[key], p0, p0 + pk, move);
  }
  out.tblinfo = splice(prev.tblinfo, next.tblinfo, t0, t0 + tk, dt ? ([t, ...rest]) => [t + dt, ...rest] : null);
  const text = Array.isArray(prev.text) ? prev.text : [];
  out.text = text.slice(0, p0).concat(Array.isArray(next.text) ? next.text : [], text.slice(p0 + pk));
  return out;
}

/**
 * Box `b` at page `pg`, paragraph `p` and height `y`: a new box with the members of a box read
 * from a meta, in their order. Written out rather than spread: an Enter moves hundreds of
 * thousands of boxes, and a literal of one shape makes them several times faster.
 */
const boxAt = (b, pg, p, y) => ({ pg, p, ch: b.ch, len: b.len, t: b.t, x: b.x, y, w: b.w, h: b.h });

/** A page's boxes moved by `dpage` pages and `dpara` paragraphs (new boxes; `list` stays). */
function movedBoxes(list, dpage, dpara) {
  const out = new Array(list.length);
  for (let i = 0; i < list.length; i++) {
    const b = list[i];
    out[i] = boxAt(b, b.pg + dpage, b.p + dpara, b.y);
  }
  return out;
}

/**
 * The boxes of `n` pages after a meta with "gfull" 0, before its changed pages are put in: the
 * pages of `old` (page → list), those of its "gmove" moved (`gmove` [from, dpage, dpara]), the
 * pages missing empty. Pages kept keep their arrays; `old` stays as it was.
 * @param {Array<object[]>} old
 * @param {number} n
 * @param {number[]|undefined} gmove
 * @returns {Array<object[]>}
 */
export function movePages(old, n, gmove) {
  const out = old.slice(0, n);
  while (out.length < n) out.push([]);
  if (!Array.isArray(gmove)) return out;
  const [from, dpage, dpara] = gmove;
  if (!Number.isInteger(from) || !Number.isInteger(dpage) || !Number.isInteger(dpara)) return out;
  for (let pg = Math.max(0, from); pg < n; pg++) {
    const src = old[pg - dpage];
    out[pg] = src ? (dpage || dpara ? movedBoxes(src, dpage, dpara) : src) : [];
  }
  return out;
}

/**
 * A page's boxes made of runs of the boxes of the base layout's pages (`pages`, page → list), each
 * run [page, src, from, count, dy10, dpara] moved: y by `dy10` tenths (counted on the tenths the
 * engine wrote, so the sum is the very number a meta sending the box would give), "p" by `dpara`.
 * Null when a run does not fit the boxes kept.
 */
function copiedBoxes(pages, runs) {
  const out = [];
  for (const run of runs) {
    const [pg, src, from, count, dy10, dpara] = run;
    const list = pages[src];
    if (!Array.isArray(list) || from < 0 || count < 0 || from + count > list.length) return null;
    for (let i = from; i < from + count; i++) {
      const b = list[i];
      out.push(boxAt(b, pg, b.p + dpara, (Math.round(b.y * 10) + dy10) / 10));
    }
  }
  return out;
}

/** The "gcopy" runs of a meta by page; null when one is not six integers. */
function copyRuns(gcopy) {
  const byPage = new Map();
  for (const run of Array.isArray(gcopy) ? gcopy : []) {
    if (!Array.isArray(run) || run.length !== 6 || !run.every(Number.isInteger)) return null;
    const list = byPage.get(run[0]);
    if (list) list.push(run);
    else byPage.set(run[0], [run]);
  }
  return byPage;
}

/** Boxes grouped by page: `n` lists, boxes on pages outside them dropped. */
function boxesOfPages(boxes, n) {
  const pages = Array.from({ length: n }, () => []);
  for (const b of boxes) if (Number.isInteger(b.pg) && b.pg >= 0 && b.pg < n) pages[b.pg].push(b);
  return pages;
}

/**
 * The boxes of a render's changed pages made whole. Told against the layout before, a changed
 * page's boxes come as "gsplice" [page, head, tail, was]: the page keeps the first `head` and the
 * last `tail` of the `was` boxes it had and puts the boxes sent between them, or as "gcopy" runs
 * of the boxes it had (`copiedBoxes`); pages of "gmove" get the boxes they had before, moved.
 * `pages` holds the boxes of every page of the layout the meta is told against (page → list).
 * @param {Array<object[]>} pages
 * @param {object} meta a whole meta (`applyMetaDelta`)
 * @param {number} n the render's page count
 * @returns {{meta: object, pages: Array<object[]>}|null} the meta with the changed pages' boxes
 *   whole (no "gsplice" or "gcopy") and the boxes of every page after it; null when a splice or a
 *   run does not fit the boxes kept
 */
export function applyBoxSplices(pages, meta, n) {
  const geom = meta.geom;
  const boxes = Array.isArray(geom) ? geom : geom && Array.isArray(geom.boxes) ? geom.boxes : [];
  const sent = boxesOfPages(boxes, n);
  if (meta.gfull !== 0) return { meta, pages: sent };
  const splices = new Map((Array.isArray(meta.gsplice) ? meta.gsplice : []).map(([pg, head, tail, was]) => [pg, { head, tail, was }]));
  const copies = copyRuns(meta.gcopy);
  if (!copies) return null;
  const out = movePages(pages, n, meta.gmove);
  const changed = new Set(Array.isArray(meta.gpages) ? meta.gpages : []);
  for (const pg of changed) {
    if (!(pg < n)) continue;
    const runs = copies.get(pg);
    if (runs) {
      const made = copiedBoxes(pages, runs);
      if (!made) return null;
      out[pg] = made;
      continue;
    }
    const sp = splices.get(pg);
    if (!sp) {
      out[pg] = sent[pg];
      continue;
    }
    const old = pages[pg] || [];
    if (old.length !== sp.was || sp.head + sp.tail > old.length) return null;
    out[pg] = old.slice(0, sp.head).concat(sent[pg], old.slice(old.length - sp.tail));
  }
  for (let pg = 0; pg < n; pg++) if (!changed.has(pg) && sent[pg].length) out[pg] = out[pg].concat(sent[pg]);
  if (!splices.size && !copies.size) return { meta, pages: out };
  const whole = [];
  for (const pg of changed) if (pg < n) for (const b of out[pg]) whole.push(b);
  const next = { ...meta, geom: Array.isArray(geom) ? whole : { ...geom, boxes: whole } };
  delete next.gsplice;
  delete next.gcopy;
  return { meta: next, pages: out };
}
