// The geometry of a laid-out document as the editor uses it: the hit boxes of every page split
// into text clusters and object markers, hit testing, the caret rectangle of a position, the
// visual lines that vertical moves walk, and the boxes a selection covers. Page pixels at 300
// per inch throughout; no DOM here.
import { movePages } from '../engine/metadelta.js';
import { cmpPos } from './pos.js';

/** Layout pixels per inch, and page pixels per CSS pixel at zoom 1. */
const PX300 = 300;
export const PXR = 300 / 96;

/** Default page size (A4) in page pixels, until a layout says otherwise. */
export const A4 = Object.freeze({ w: 2480, h: 3508 });

/** Marker texts of the boxes that stand for objects rather than text. */
export const OBJ = '\uFFFC';
export const IMG_TAG = `${OBJ}img:`;
export const SHAPE_TAG = `${OBJ}tb:`;
export const CELL_TAG = `${OBJ}tc`;
export const PARA_TAG = `${OBJ}p`;

/** Unit conversions of the editor's commands. */
export const cmToPx = (cm) => (cm / 2.54) * PX300;
export const pxToCm = (px) => Math.round((px / PX300) * 2.54 * 100) / 100;
export const pxToEmu = (px) => Math.round((px * 914400) / PX300);

/** Device size of a page canvas: at least one pixel each way. */
export function canvasDeviceSize(dim, zoom, dpr = 1) {
  return {
    w: Math.max(1, Math.round((dim.w / PXR) * zoom * dpr)),
    h: Math.max(1, Math.round((dim.h / PXR) * zoom * dpr)),
  };
}

/**
 * Splits hit boxes into text clusters and the four kinds of object markers.
 * @param {Array<object>} boxes with pg, p, ch, len, t, x, y, w, h
 */
export function takeImgBoxes(boxes) {
  const text = [];
  const imgBoxes = [];
  const shapeBoxes = [];
  const cellBoxes = [];
  const paraTops = [];
  for (const b of boxes) {
    const t = typeof b.t === 'string' ? b.t : '';
    if (!t.startsWith(OBJ)) {
      text.push(b);
    } else if (t.startsWith(IMG_TAG)) {
      imgBoxes.push({ pg: b.pg, p: b.p, ch: b.ch, k: Number(t.slice(IMG_TAG.length)) || 0, x: b.x, y: b.y, w: b.w, h: b.h });
    } else if (t.startsWith(SHAPE_TAG)) {
      const rest = t.slice(SHAPE_TAG.length);
      const bar = rest.indexOf('|');
      shapeBoxes.push({ pg: b.pg, id: Number(bar < 0 ? rest : rest.slice(0, bar)) || 0, link: bar < 0 ? '' : rest.slice(bar + 1),
        x: b.x, y: b.y, w: b.w, h: b.h });
    } else if (t.startsWith(CELL_TAG)) {
      cellBoxes.push({ pg: b.pg, p: b.p, x: b.x, y: b.y, w: b.w, h: b.h });
    } else if (t.startsWith(PARA_TAG)) {
      paraTops.push({ pg: b.pg, p: b.p, y: b.y });
    }
  }
  return { text, imgBoxes, shapeBoxes, cellBoxes, paraTops };
}

/**
 * Boxes grouped by page: [page] → that page's boxes in their order, as many pages as the highest
 * page of a box (or `n`, when given: boxes on pages ≥ n are dropped).
 */
export function boxesByPage(boxes, n) {
  const pages = [];
  for (const b of boxes) {
    const pg = b.pg;
    if (!Number.isInteger(pg) || pg < 0 || (n !== undefined && pg >= n)) continue;
    while (pages.length <= pg) pages.push([]);
    pages[pg].push(b);
  }
  if (n !== undefined) while (pages.length < n) pages.push([]);
  return pages;
}

/**
 * The boxes after a layout, grouped by page: with `gfull` 0 only the pages listed in `gpages` have
 * new boxes (the others are kept, any on pages ≥ n dropped; no page listed means nothing changed);
 * otherwise all boxes are replaced. The pages whose boxes are kept keep the same arrays, so a
 * geometry made from them can keep what it built for those pages. With `gmove` (the meta's
 * "gmove", `movePages`) the pages after a change that only moved them get their old boxes moved.
 */
export function mergePages(old, fresh, n, gfull, gpages, gmove) {
  const got = boxesByPage(fresh, n);
  if (gfull !== 0) return got;
  const out = movePages(old, n, gmove);
  const replaced = new Set(Array.isArray(gpages) ? gpages : []);
  for (let pg = 0; pg < n; pg++) {
    if (replaced.has(pg)) out[pg] = got[pg];
    else if (got[pg].length) out[pg] = out[pg].concat(got[pg]);
  }
  return out;
}

// The text clusters and markers of one page's boxes, made once per array of boxes.
const pageParts = new WeakMap();
function partsOf(list) {
  let parts = pageParts.get(list);
  if (!parts) pageParts.set(list, (parts = takeImgBoxes(list)));
  return parts;
}

// A paragraph's boxes in caret order: by byte offset, then page, else as laid out.
const byOffset = (a, b) => a.ch - b.ch || a.pg - b.pg;

/** The boxes of a layout's `geom`: a plain list, or an object with `boxes` (and `typos`). */
export function geomParts(geom) {
  if (Array.isArray(geom)) return { boxes: geom, typos: [] };
  if (geom && typeof geom === 'object') {
    return { boxes: Array.isArray(geom.boxes) ? geom.boxes : [], typos: Array.isArray(geom.typos) ? geom.typos : [] };
  }
  return { boxes: [], typos: [] };
}

/**
 * One layout's boxes with the indexes the editor asks of them, page by page. The visual lines
 * and the lists across pages are built on first use.
 */
export class Geometry {
  constructor(boxes = []) {
    this.init(boxesByPage(boxes), null);
  }

  /**
   * The geometry of boxes grouped by page (`boxesByPage`, `mergePages`). With the geometry of the
   * previous layout, the indexes of the pages whose box arrays are the same are taken from it.
   */
  static fromPages(pages, prev = null) {
    const g = Object.create(Geometry.prototype);
    g.init(pages, prev);
    return g;
  }

  init(pages, prev) {
    this.pages = pages;
    this.byPage = new Map();
    pages.forEach((list, pg) => {
      const text = partsOf(list).text;
      if (text.length) this.byPage.set(pg, text);
    });
    this._flat = null;
    this._lines = null;
    const before = prev && Array.isArray(prev.pages) ? prev : null;
    const changed = [];
    if (before) {
      for (let pg = 0; pg < Math.max(pages.length, before.pages.length); pg++) {
        if (pages[pg] !== before.pages[pg]) changed.push(pg);
      }
    }
    /** The pages whose boxes differ from the previous geometry's; null: all may. */
    this.changed = before ? changed : null;
    if (!before || changed.length * 2 > pages.length) {
      this.byPara = new Map();
      for (const text of this.byPage.values()) for (const b of text) push(this.byPara, b.p, b);
      for (const list of this.byPara.values()) list.sort(byOffset);
      return;
    }
    // Only the paragraphs with boxes on a changed page get new lists.
    const gone = new Set(changed);
    const touched = new Set();
    for (const pg of changed) {
      for (const b of before.byPage.get(pg) || []) touched.add(b.p);
      for (const b of this.byPage.get(pg) || []) touched.add(b.p);
    }
    this.byPara = touched.size ? new Map(before.byPara) : before.byPara;
    const lists = new Map();
    for (const p of touched) {
      this.byPara.delete(p);
      lists.set(p, (before.byPara.get(p) || []).filter((b) => !gone.has(b.pg)));
    }
    for (const pg of changed) for (const b of this.byPage.get(pg) || []) lists.get(b.p).push(b);
    for (const [p, list] of lists) {
      if (!list.length) continue;
      list.sort(byOffset);
      this.byPara.set(p, list);
    }
  }

  /** The boxes, text clusters and markers of all pages, in page order. */
  flat() {
    if (!this._flat) {
      const f = { all: [], text: [], imgBoxes: [], shapeBoxes: [], cellBoxes: [], paraTops: [] };
      for (const list of this.pages) {
        for (const b of list) f.all.push(b);
        const parts = partsOf(list);
        for (const k of ['text', 'imgBoxes', 'shapeBoxes', 'cellBoxes', 'paraTops']) for (const b of parts[k]) f[k].push(b);
      }
      this._flat = f;
    }
    return this._flat;
  }

  /** The position under a point of a page, or null when the page has no text box. */
  hit(pg, x, y) {
    const list = this.byPage.get(pg);
    if (!list) return null;
    let best = null;
    let bestD = Infinity;
    for (const b of list) {
      const dy = y < b.y ? b.y - y : y > b.y + b.h ? y - b.y - b.h : 0;
      const dx = x < b.x ? b.x - x : x > b.x + b.w ? x - b.x - b.w : 0;
      const d = dy * 1000 + dx;
      if (d < bestD) {
        bestD = d;
        best = b;
      }
    }
    if (!best) return null;
    return { p: best.p, ch: x > best.x + best.w / 2 ? best.ch + best.len : best.ch };
  }

  /** Where the caret stands at a position: page, x, y and height, or null. */
  caretRectFor(pos) {
    if (!pos) return null;
    const list = this.byPara.get(pos.p);
    if (!list || list.length === 0) return null;
    const at = (b, right) => ({ pg: b.pg, x: right ? b.x + b.w : b.x, y: b.y, h: b.h });
    const starts = list.find((b) => b.ch === pos.ch);
    if (starts) return at(starts, false);
    const ends = list.find((b) => b.ch + b.len === pos.ch);
    if (ends) return at(ends, true);
    let last = null;
    for (const b of list) if (b.ch + b.len <= pos.ch && (!last || b.ch + b.len >= last.ch + last.len)) last = b;
    if (last) return at(last, true);
    return at(list[0], false);
  }

  /**
   * Visual lines in reading order: { pg, y, h, stops }, where stops are the caret positions of
   * the line in x order, each { p, ch, x }.
   */
  lines() {
    if (this._lines) return this._lines;
    const groups = new Map();
    for (const b of this.text) {
      const key = `${b.pg}/${Math.round(b.y / 4)}`;
      let g = groups.get(key);
      if (!g) groups.set(key, (g = { pg: b.pg, y: b.y, h: 0, boxes: [] }));
      g.h = Math.max(g.h, b.h);
      g.boxes.push(b);
    }
    const lines = [...groups.values()].sort((a, b) => a.pg - b.pg || a.y - b.y);
    for (const line of lines) {
      line.boxes.sort((a, b) => a.x - b.x);
      const seen = new Set();
      line.stops = [];
      const add = (p, ch, x) => {
        const k = `${p}/${ch}`;
        if (seen.has(k)) return;
        seen.add(k);
        line.stops.push({ p, ch, x });
      };
      for (const b of line.boxes) {
        add(b.p, b.ch, b.x);
        add(b.p, b.ch + b.len, b.x + b.w);
      }
      delete line.boxes;
    }
    this._lines = lines;
    return lines;
  }

  /** Index of the line of a caret rectangle: on its page, the line whose y is nearest. */
  lineIndexOf(rect) {
    if (!rect) return -1;
    const lines = this.lines();
    let best = -1;
    let bestD = Infinity;
    lines.forEach((l, i) => {
      if (l.pg !== rect.pg) return;
      const d = Math.abs(l.y - rect.y);
      if (d < bestD) {
        bestD = d;
        best = i;
      }
    });
    return best;
  }

  /** Text boxes with text whose start lies in [a, b), in document order. */
  boxesIn(a, b) {
    const out = [];
    for (let p = a.p; p <= b.p; p++) {
      const list = this.byPara.get(p);
      if (!list) continue;
      for (const box of list) {
        if (box.len > 0 && cmpPos(box, a) >= 0 && cmpPos(box, b) < 0) out.push(box);
      }
    }
    return out;
  }

  /**
   * The laid-out text of a selection: the clusters starting in [a, b), the paragraphs it spans
   * joined by line feeds.
   */
  textIn(a, b) {
    const parts = [];
    for (let p = a.p; p <= b.p; p++) parts.push('');
    for (const box of this.boxesIn(a, b)) parts[box.p - a.p] += box.t;
    return parts.join('\n');
  }

  /** The text cluster of a paragraph that starts at a byte offset, or null. */
  clusterAt(p, ch) {
    const list = this.byPara.get(p);
    return (list && list.find((b) => b.ch === ch && b.len > 0)) || null;
  }
}

// The lists across pages, built on first use: `all` boxes, `text` clusters and the markers.
for (const k of ['all', 'text', 'imgBoxes', 'shapeBoxes', 'cellBoxes', 'paraTops']) {
  Object.defineProperty(Geometry.prototype, k, {
    get() {
      return this.flat()[k];
    },
  });
}

function push(map, key, value) {
  const list = map.get(key);
  if (list) list.push(value);
  else map.set(key, [value]);
}

/** The nearest stop of a line to an x. */
export function nearestStop(line, x) {
  let best = null;
  let bestD = Infinity;
  for (const s of line.stops) {
    const d = Math.abs(s.x - x);
    if (d < bestD) {
      bestD = d;
      best = s;
    }
  }
  return best ? { p: best.p, ch: best.ch } : null;
}
