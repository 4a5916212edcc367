// The document view's pages and their painting: one record per page (its elements, its picture
// with the picture's source and version, the copy scaled to the canvas, what the canvas was last
// painted from, the last layout that changed it, whether it is near view, its place in the
// picture cache, the whole raster kept of it), the pictures' two sources (native page images
// until the engine worker is ready, the worker's rasters after), the cache of at most 30
// pictures away from view, and the painting of a picture with everything the
// editor draws over it. Clearing the view replaces the list of records, so no state of a page can
// outlive it.
import { A4, canvasDeviceSize } from './geometry.js';
import { cmpPos, charToByte } from './pos.js';
import { MAX_LOADED, touchLru, scaleBitmap, scaleSteps } from './pagecache.js';
import * as paint from './paint.js';

export const NEAR_MARGIN = '1200px 0px';
/** The label above page i of n. */
export const pageLabel = (i, n) => `Trang ${i + 1}/${n}`;
const REMOTE_CARET_MS = 15000;
// Whole worker rasters kept (each several megabytes) so that an edit brings only the rows of its
// page that changed: the pages typed on last.
const FULL_KEPT = 3;
// Rows of the shown picture drawn again around those a changed band reaches, for the smoothing of
// the scale-down.
const BAND_MARGIN = 4;
// The most rows of a raster that a band is scaled down from a copy of (a letter's line or two,
// with the margins); above them it is scaled from the whole raster (`rescaleRows`).
const SCRATCH_ROWS_MAX = 128;
// A band reaching more rows of the shown picture than this (a wrapped line moves the rest of its
// page) has those on screen scaled first; the rest follow after the frame that shows them.
const SEEN_FIRST_MIN = 96;
// Rows around those on screen scaled with them.
const SEEN_MARGIN = 16;

// Runs `fn` once the next frame has been drawn, or after FRAME_BOUND_MS when no frame comes (a
// hidden view draws none).
const FRAME_BOUND_MS = 250;
function afterNextFrame(fn) {
  let done = false;
  const go = () => {
    if (done) return;
    done = true;
    fn();
  };
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(go, 0));
  setTimeout(go, FRAME_BOUND_MS);
}

export const makeCanvas = (w, h) => {
  const c = document.createElement('canvas');
  c.width = Math.max(1, w);
  c.height = Math.max(1, h);
  return c;
};

/**
 * A page of the view. `image` is its picture (a native page image, or the worker's raster at the
 * canvas's size), `src` where it came from ("native" or "worker"), `v` the layout version it
 * shows; `scaled` the picture at the canvas's size; `painted` what the canvas was last painted
 * from (null while blank); `rows` the rows [from, to) in which the picture changed since (null
 * when none did, or when the whole canvas is to be painted); `changed` the id of the last worker
 * layout that changed the page; `near` whether it is within the near-view margin; `loading`
 * whether its native image is on its way; `used` its place in the picture cache's recency order
 * (the view's stamp when it was last given a picture; 0 while the cache holds none of it);
 * `full` the whole worker raster its picture was scaled from, `{ canvas, key, scale, at }`, kept
 * for the few pages typed on last (`at`: the stamp when it was kept), else null; `afterFirst`
 * whether its native image waits for page 1's to be shown; `later` the rows of `image`, `{ pic, rows:
 * [[from, to], ...] }`, still to be scaled from `full` (off screen when the band came).
 */
export function pageRecord(box, canvas, label) {
  return { box, canvas, label, image: null, src: '', v: undefined, scaled: null, painted: null, rows: null, changed: undefined, near: false, loading: false, afterFirst: false, used: 0, full: null, later: null };
}

/** Drops a record's picture (its canvas is painted blank by the caller). */
export function dropPicture(page) {
  page.image = null;
  page.later = null;
  page.scaled = null;
  page.v = undefined;
}

/** The page methods of DocView. */
export class PageMethods {
  /** The pages' canvases, in order. */
  get canvases() {
    return this.pages.map((p) => p.canvas);
  }

  /** The pages' pictures, in order (null where a page has none). */
  get images() {
    return this.pages.map((p) => p.image);
  }

  /** Page count shown. */
  get pageCount() {
    return this.pages.length || this.vpages.length;
  }

  /** Whether page i is near view. */
  isNear(i) {
    const page = this.pages[i];
    return !!page && page.near;
  }

  /** Every picture goes; the pages stay. */
  resetPictures() {
    for (const page of this.pages) {
      dropPicture(page);
      page.src = '';
      page.painted = null;
      page.loading = false;
      page.used = 0;
      page.full = null;
    }
  }

  observe() {
    if (this.observer) this.observer.disconnect();
    this.observer = new IntersectionObserver((entries) => {
      for (const e of entries) {
        const i = Number(e.target.dataset.page);
        const page = this.pages[i];
        if (!page) continue;
        page.near = e.isIntersecting;
        if (e.isIntersecting) this.loadNear(i);
      }
    }, { root: this.host, rootMargin: NEAR_MARGIN });
  }

  /** A new document: canvases for `n` pages of the first page's size, every cache emptied. */
  rebuild(n, dims) {
    const top = this.host.scrollTop;
    this.clear();
    this.setPageDim(dims);
    this.observe();
    for (let i = 0; i < n; i++) this.addPage(i, n);
    this.host.scrollTop = top;
    this.current = 0;
    this.o.onPage(0, n);
  }

  /**
   * A new layout of the same document: canvases kept and resized (all pictures dropped when the
   * first page's size changed), extra ones removed, missing ones added, labels rewritten.
   */
  reconcile(n, dims) {
    if (this.vpages.length || (!this.pages.length && n)) {
      this.rebuild(n, dims);
      return;
    }
    const before = { ...this.pageDim };
    const count = this.pages.length;
    this.setPageDim(dims);
    const resized = before.w !== this.pageDim.w || before.h !== this.pageDim.h;
    if (resized) this.resetPictures();
    if (this.pages.length > n) {
      for (const page of this.pages.splice(n)) {
        this.observer.unobserve(page.box);
        page.box.remove();
        page.label.remove();
      }
    }
    for (let i = this.pages.length; i < n; i++) this.addPage(i, n);
    if (count !== n) {
      this.pages.forEach(({ label }, i) => {
        if (label.textContent !== pageLabel(i, n)) label.textContent = pageLabel(i, n);
      });
    }
    for (let i = 0; i < this.pages.length; i++) this.sizeCanvas(i);
    // The same pages at the same size: the current page and the count shown stay (finding the
    // current page measures every page of the view).
    if (resized || count !== n) this.trackPage(true);
  }

  setPageDim(dims) {
    const d = Array.isArray(dims) && dims[0] && dims[0].w > 0 && dims[0].h > 0 ? dims[0] : null;
    this.pageDim = d ? { w: d.w, h: d.h } : { ...A4 };
  }

  addPage(i, n) {
    const label = document.createElement('div');
    label.className = 'pageno';
    label.textContent = pageLabel(i, n);
    const box = document.createElement('div');
    box.className = 'pagebox';
    box.dataset.page = String(i);
    // Pages away from the screen are left out of painting: every frame in which a canvas changed
    // hands the compositor a copy of each canvas painted, several milliseconds for a few pages
    // that cannot be seen.
    box.style.contentVisibility = 'auto';
    const c = document.createElement('canvas');
    c.className = 'page';
    c.dataset.page = String(i);
    c.setAttribute('role', 'img');
    c.setAttribute('aria-label', `Trang ${i + 1}`);
    c.addEventListener('mousedown', (e) => this.onMouseDown(e, i, this.canvases));
    c.addEventListener('contextmenu', (e) => this.onContextMenu(e, i));
    box.append(c);
    this.host.append(label, box);
    this.pages[i] = pageRecord(box, c, label);
    this.sizeCanvas(i);
    if (this.observer) this.observer.observe(box);
  }

  sizeCanvas(i) {
    const page = this.pages[i];
    const c = page.canvas;
    const dpr = globalThis.devicePixelRatio || 1;
    const { w, h } = canvasDeviceSize(this.pageDim, this.zoom, dpr);
    // Sizes are written only when they change: every write would lay the whole view out again.
    for (const e of [page.box, c]) {
      if (e.style.width !== `${w / dpr}px`) e.style.width = `${w / dpr}px`;
      if (e.style.height !== `${h / dpr}px`) e.style.height = `${h / dpr}px`;
    }
    if (c.width !== w || c.height !== h) {
      c.width = w;
      c.height = h;
      page.scaled = null;
      // A canvas given a size is clear, and the page box's white shows through it: filling every
      // canvas of a long document with white held its first page back by seconds.
      this.markBlank(i);
      if (page.image) this.repaintPage(i);
      // A native picture made for a narrower canvas is asked for again at this size.
      if (page.near && page.src === 'native' && !this.pictureCurrent(page)) this.requestPage(i);
    } else if (!page.image && c.dataset.shown !== undefined) {
      // A canvas of the same size keeps its picture; one whose picture was dropped goes blank. Not
      // painting every canvas again keeps a new layout of a long document cheap.
      this.paintBlank(i);
    }
  }

  /** Page i shows no picture. */
  markBlank(i) {
    const page = this.pages[i];
    page.painted = null;
    delete page.canvas.dataset.shown;
    delete page.canvas.dataset.v;
  }

  paintBlank(i) {
    this.markBlank(i);
    const c = this.pages[i].canvas;
    const g = c.getContext('2d');
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.fillStyle = '#fff';
    g.fillRect(0, 0, c.width, c.height);
  }

  /** Device-pixel width of page i's canvas. */
  deviceWidth(i) {
    const page = this.pages[i] || this.pages[0];
    return page ? page.canvas.width : canvasDeviceSize(this.pageDim, this.zoom, globalThis.devicePixelRatio || 1).w;
  }

  /** A page came near the view: load its picture, or repaint it when it has a current one. */
  loadNear(i) {
    if (this.vpages.length) return;
    const page = this.pages[i];
    if (!page) return;
    if (this.pictureCurrent(page)) {
      this.repaintPage(i);
      return;
    }
    this.requestPage(i);
    if (page.image) this.repaintPage(i);
  }

  /**
   * Whether a page's picture shows the current version at its canvas's size or more (a native
   * picture is made at the canvas's width; a narrower one, from before a zoom, is asked again,
   * unless it is the whole page already: a canvas wider than that gets no more pixels).
   */
  pictureCurrent(page) {
    if (!page.image || page.v !== this.pageV) return false;
    return page.src !== 'native' || page.image.width >= Math.min(page.canvas.width, this.pageDim.w);
  }

  /** Asks for page i's picture from whichever source is current. */
  requestPage(i) {
    if (i < 0 || i >= this.pages.length) return;
    if (this.o.workerReady()) this.o.requestWorkerPage(i);
    else this.loadPage(i);
  }

  /**
   * The native page image of page i at the current version, one load at a time per page. While
   * page 1's is on its way and it shows nothing, the others wait until it is shown: decoding and
   * scaling them beside it held page 1 back on the page's main thread.
   */
  loadPage(i) {
    const page = this.pages[i];
    if (page.loading || this.pictureCurrent(page)) return;
    const first = this.pages[0];
    if (i > 0 && first.loading && !first.image) {
      if (!page.afterFirst) {
        page.afterFirst = true;
        this.firstPageShown().then(() => {
          page.afterFirst = false;
          if (this.pages[i] === page && page.near) this.loadNear(i);
        });
      }
      return;
    }
    const v = this.pageV;
    page.loading = true;
    const img = new Image();
    img.decoding = 'async';
    // Made at the canvas's width when that is smaller than the page: decoding the whole page and
    // scaling it down held the first page back; the whole page stays at the address without it.
    const w = page.canvas.width;
    img.src = `/page/${i + 1}?v=${encodeURIComponent(String(v).replace(/^n/, ''))}${w < this.pageDim.w ? `&w=${w}` : ''}`;
    img.decode().then(() => {
      page.loading = false;
      // A page the view no longer shows (another document, fewer pages) takes nothing.
      if (v !== this.pageV || this.o.workerReady() || this.pages[i] !== page) return;
      page.image = img;
      page.v = v;
      page.src = 'native';
      page.scaled = null;
      this.touch(i);
      this.repaintPage(i);
      this.firstShown(i);
    }, () => {
      // The canvas stays white; a later paint asks again.
      page.loading = false;
      this.firstShown(i);
    });
  }

  /**
   * A raster of the engine worker for page i of the current layout: the whole page, or (with
   * `band.base`) the rows from `band.y` that changed since the kept raster `band.base`.
   * @param {{key?: string, scaleMilli?: number, base?: string, y?: number}} [band]
   */
  putPicture(i, w, h, rgba, band = {}) {
    const page = this.pages[i];
    if (band.rest) {
      this.putRest(i, w, h, rgba, band);
      return;
    }
    if (!page || !w) return;
    const c = page.canvas;
    const bytes = rgba instanceof Uint8ClampedArray ? rgba : new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.byteLength);
    let pic;
    // The rows [from, to) of the picture at the canvas's size that changed, when only they did.
    let rows = null;
    const kept = band.base !== undefined ? page.full : null;
    if (kept && kept.key === band.base && kept.scale === band.scaleMilli && kept.canvas.width === w && band.y + h <= kept.canvas.height) {
      if (h > 0) kept.canvas.getContext('2d').putImageData(new ImageData(bytes, w, h), 0, band.y);
      const was = page.image && page.src === 'worker' && page.image.width === c.width ? page.image : null;
      pic = was;
      if (pic === kept.canvas) {
        // Kept at the canvas's size: the rows are in already.
        rows = [band.y, band.y + h];
      } else if (!pic) {
        pic = kept.canvas.width !== c.width ? scaleBitmap(kept.canvas, c.width, c.height, makeCanvas) : kept.canvas;
      } else if (h > 0) {
        rows = this.rescaleSeenFirst(i, kept.canvas, pic, band.y, h);
        if (!rows) {
          pic = rescaleRows(kept.canvas, pic, band.y, h);
          rows = bandRows(kept.canvas, pic, band.y, h);
        }
      } else {
        rows = [0, 0];
      }
      if (pic !== was) rows = null;
      kept.key = band.key;
    } else {
      if (band.base !== undefined && !(band.y === 0 && h === Math.max(1, Math.round((this.pageDim.h * band.scaleMilli) / 1000)))) {
        // Rows for a raster no longer kept: the whole page is asked for again.
        page.full = null;
        this.requestPage(i);
        return;
      }
      if (!h) return;
      const full = makeCanvas(w, h);
      full.getContext('2d').putImageData(new ImageData(bytes, w, h), 0, 0);
      pic = w !== c.width ? scaleBitmap(full, c.width, c.height, makeCanvas) : full;
      if (band.key) {
        // Bands are put into this raster from now on: their smoothing is settled here, not in a
        // letter's frame.
        halfScaleQuality();
        page.full = { canvas: full, key: band.key, scale: band.scaleMilli, at: ++this.stamp };
        // The oldest kept beyond FULL_KEPT go.
        const kept = this.pages.filter((p) => p.full).sort((a, b) => a.full.at - b.full.at);
        for (const p of kept.slice(0, Math.max(0, kept.length - FULL_KEPT))) p.full = null;
      }
    }
    // Only the copy at the canvas's size is kept: a zoom change asks the worker again anyway.
    if (rows && page.painted) {
      // Rows changed before and not painted yet (the page waited for a newer picture) go too.
      page.rows = page.rows ? [Math.min(page.rows[0], rows[0]), Math.max(page.rows[1], rows[1])] : rows;
    } else {
      page.rows = null;
      page.painted = null;
    }
    page.image = pic;
    page.scaled = pic;
    page.v = this.pageV;
    page.src = 'worker';
    this.touch(i);
    if (this.geometryWaits) {
      if (this.unpainted) this.unpainted.add(i);
      this.showGeometry();
    } else {
      this.repaintPage(i);
    }
    this.firstShown(i);
  }

  /**
   * The other rows of a band whose rows on screen came first, into the raster they went into; the
   * picture scaled from it and the canvas take them as a band's rows. A raster replaced since
   * takes nothing; one that cannot be finished (`lost`) is dropped and the page asked for again.
   */
  putRest(i, w, h, rgba, band) {
    const page = this.pages[i];
    const kept = page?.full;
    if (!kept || kept.key !== band.base) return;
    if (band.lost || kept.canvas.width !== w || band.y + h > kept.canvas.height) {
      page.full = null;
      dropPicture(page);
      page.painted = null;
      this.requestPage(i);
      return;
    }
    if (!h) return;
    const bytes = rgba instanceof Uint8ClampedArray ? rgba : new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.byteLength);
    kept.canvas.getContext('2d').putImageData(new ImageData(bytes, w, h), 0, band.y);
    const pic = page.image;
    if (!pic || page.src !== 'worker' || pic.width !== page.canvas.width) return;
    let rows = pic === kept.canvas ? [band.y, band.y + h] : this.rescaleSeenFirst(i, kept.canvas, pic, band.y, h);
    if (!rows) {
      const next = rescaleRows(kept.canvas, pic, band.y, h);
      rows = bandRows(kept.canvas, pic, band.y, h);
      if (next !== pic) {
        // Scaled whole (a scale-down in several steps): a new picture, painted whole.
        page.image = page.scaled = next;
        page.painted = null;
        page.rows = null;
      }
    }
    if (page.painted) page.rows = page.rows ? [Math.min(page.rows[0], rows[0]), Math.max(page.rows[1], rows[1])] : rows;
    this.repaintPage(i);
  }

  /**
   * For a tall band on a page partly on screen: scales down the rows of `pic` that are on screen
   * and leaves the others to `finishLater` after the next frame. The rows scaled now, or null when
   * the band is to be scaled as one.
   */
  rescaleSeenFirst(i, full, pic, y, h) {
    const page = this.pages[i];
    const [r0, r1] = bandRows(full, pic, y, h);
    // A split view may show the other rows; a scale-down in several steps is done whole.
    if (r1 - r0 <= SEEN_FIRST_MIN || this.split || scaleSteps(full.width, full.height, pic.width, pic.height).length !== 1) return null;
    const seen = this.seenRows(page, pic.height);
    if (!seen) return null;
    const a = Math.min(r1, Math.max(r0, seen[0]));
    const b = Math.max(a, Math.min(r1, seen[1]));
    if (a === r0 && b === r1) return null;
    const rest = [[r0, a], [b, r1]].filter(([u, v]) => v > u);
    if (page.later && page.later.pic === pic) page.later.rows.push(...rest);
    else page.later = { pic, rows: rest };
    if (b > a) rescalePicRows(full, pic, a, b);
    afterNextFrame(() => this.finishLater(i, page));
    return [a, b];
  }

  /** The rows [from, to) of a canvas `height` rows tall that are on screen now (with a margin), or null. */
  seenRows(page, height) {
    const r = page.canvas.getBoundingClientRect();
    const v = this.host.getBoundingClientRect();
    if (!(r.height > 0) || !(v.height > 0)) return null;
    const top = Math.max(r.top, v.top, 0);
    const bottom = Math.min(r.bottom, v.bottom, window.innerHeight || v.bottom);
    if (!(bottom > top)) return [0, 0];
    const k = height / r.height;
    return [Math.max(0, Math.floor((top - r.top) * k) - SEEN_MARGIN), Math.min(height, Math.ceil((bottom - r.top) * k) + SEEN_MARGIN)];
  }

  /**
   * Scales down the rows of page i's picture left for later and paints them (`page`: the record
   * they were left on; a record replaced since takes nothing).
   */
  finishLater(i, page = this.pages[i]) {
    if (!page || this.pages[i] !== page || !page.later) return;
    const rows = this.takeLater(page);
    if (!rows) return;
    if (page.painted) page.rows = page.rows ? [Math.min(page.rows[0], rows[0]), Math.max(page.rows[1], rows[1])] : rows;
    this.repaintPage(i);
  }

  /**
   * Puts the rows left for later into the page's picture; the rows [from, to) they span, or null
   * when none are left (a picture replaced since needs none; without its raster it is asked for
   * again whole).
   */
  takeLater(page) {
    const later = page.later;
    page.later = null;
    if (!later || page.image !== later.pic || !later.rows.length) return null;
    if (!page.full) {
      dropPicture(page);
      page.painted = null;
      this.requestPage(this.pages.indexOf(page));
      return null;
    }
    for (const [a, b] of later.rows) rescalePicRows(page.full.canvas, later.pic, a, b);
    return [Math.min(...later.rows.map((r) => r[0])), Math.max(...later.rows.map((r) => r[1]))];
  }

  /** The page an edit most likely changes first: the caret's when it is near view, else the current one. */
  firstPage() {
    const r = this.caret ? this.caretRect() : null;
    return r && this.isNear(r.pg) ? r.pg : this.current;
  }

  /**
   * The rows [from, to) of the raster kept of page i that are on screen (with a margin), or null
   * without one. Read once per scroll position, view size and raster: reading them as a key's
   * render leaves would lay the page out first.
   */
  seenRasterRows(i) {
    const page = this.pages[i];
    if (!page || !page.full) return null;
    const h = page.full.canvas.height;
    const c = this.seenKept;
    if (c && c.page === page && c.h === h && c.at === this.scrollStamp) return c.rows;
    const rows = this.seenRows(page, h);
    this.seenKept = { page, h, at: this.scrollStamp, rows };
    return rows;
  }

  /** The key of the whole raster of page i at a scale that the view keeps, or null. */
  pictureBase(i, scaleMilli) {
    const f = this.pages[i]?.full;
    return f && f.scale === scaleMilli ? f.key : null;
  }

  /** Page i was just given a picture: pictures beyond the cache's size, away from view, go. */
  touch(i) {
    // The cache's recency list, oldest first, as the pages' stamps give it.
    const lru = [];
    this.pages.forEach((page, k) => { if (page.used) lru.push(k); });
    lru.sort((a, b) => this.pages[a].used - this.pages[b].used);
    const evicted = touchLru(lru, i, (j) => this.isNear(j), MAX_LOADED);
    this.pages[i].used = ++this.stamp;
    for (const k of evicted) {
      const page = this.pages[k];
      page.used = 0;
      dropPicture(page);
      this.paintBlank(k);
    }
  }

  firstShown(i) {
    if (i !== 0) return;
    const waiters = this.firstShownWaiters;
    this.firstShownWaiters = [];
    // After the frame that shows it: what waits for it (the other pages, the model) would hold
    // that frame back.
    if (waiters.length) afterNextFrame(() => { for (const w of waiters) w(); });
  }

  /** Resolves once page 1 has a picture (or failed to get one), so the worker does not compete with it. */
  firstPageShown() {
    return new Promise((resolve) => {
      if (!this.pages.length || this.pages[0].image) return resolve();
      this.firstShownWaiters.push(resolve);
      setTimeout(resolve, 3000);  // a view that is never drawn does not hold the worker back
    });
  }

  /** The current page: the canvas whose vertical extent is nearest the middle of the view. */
  trackPage(force = false) {
    const items = this.pages.length ? this.pages.map((p) => p.box) : this.vpages;
    if (!items.length) {
      if (force) this.o.onPage(0, 0);
      return;
    }
    if (!this.pages.length && items[0].getBoundingClientRect().height < 2) return;
    const view = this.host.getBoundingClientRect();
    const best = nearestTo(items, view.top + view.height / 2);
    if (best !== this.current || force) {
      this.current = best;
      this.o.onPage(best, items.length);
    }
  }

  /** Pages shown as lazily loaded images (spreadsheets, decks and documents only viewed). */
  showImages(n, dims, addressOf) {
    this.clear();
    this.setPageDim(dims);
    for (let i = 0; i < n; i++) {
      const img = document.createElement('img');
      img.className = 'vpage';
      img.loading = 'lazy';
      img.decoding = 'async';
      img.alt = `Trang ${i + 1}`;
      img.src = addressOf(i);
      const d = (dims && dims[i]) || this.pageDim;
      img.style.aspectRatio = `${d.w} / ${d.h}`;
      this.host.append(img);
      this.vpages.push(img);
    }
    this.sizeImages();
    this.current = 0;
    this.o.onPage(0, n);
  }

  sizeImages() {
    const w = Math.round(Math.min(this.host.clientWidth - 48, 960) * this.zoom);
    for (const img of this.vpages) img.style.width = `${Math.max(1, w)}px`;
  }

  /**
   * Paints every page near view (or those of `only`), then what floats over the pages. The paints
   * asked for within one task are done once, when it ends (before the screen is drawn): a
   * keystroke asks several times.
   */
  repaintAll(only = null) {
    const queued = this.repaintQueued;
    this.repaintQueued = !only || queued === 'all' ? 'all' : new Set([...(queued || []), ...only]);
    if (queued) return;
    queueMicrotask(() => {
      const pages = this.repaintQueued;
      this.repaintQueued = null;
      this.repaintNow(pages === 'all' ? null : pages);
    });
  }

  repaintNow(only) {
    const worker = this.o.workerReady();
    for (let i = 0; i < this.pages.length; i++) {
      const page = this.pages[i];
      if (!page.image || !page.near || (only && !only.has(i))) continue;
      // A page whose picture of the current layout is on its way is painted when it comes: the
      // overlays of the new layout belong on it, and painting the old one costs a frame.
      if (worker && page.src === 'worker' && page.v !== this.pageV) this.requestPage(i);
      else if (!this.paintedAsNow(i)) this.repaintPage(i);
    }
    this.placeCaretMark();
    this.o.afterRepaint();
  }

  /**
   * What page i would be painted from now: its picture, its boxes and the overlay state that
   * reaches it. Overlays drawn by hooks of other parts are not known here: with hooks, always
   * different.
   */
  paintedFrom(i) {
    const page = this.pages[i];
    const rect = this.caretRect();
    const boxes = this.geom.byPage.get(i) || [];
    let first = Infinity;
    let last = -Infinity;
    for (const b of boxes) {
      if (b.p < first) first = b.p;
      if (b.p > last) last = b.p;
    }
    const r = this.selRange();
    const now = Date.now();
    const remote = [];
    for (const rc of this.o.remoteCarets()) {
      if (!rc.caret || now - rc.t > REMOTE_CARET_MS) continue;
      const q = this.caretRectFor(rc.caret);
      if (q && q.pg === i) remote.push([q, rc.name, rc.color]);
    }
    // The caret is drawn on the page only beside a composition (else it is an element of its own).
    const caret = rect && rect.pg === i && this.compText && !this.cellSel ? [rect, this.compText] : null;
    const key = JSON.stringify([caret, r && r.a.p <= last && r.b.p >= first ? r : null, this.cellSel, this.similarSel,
      this.flags, this.viewMode, this.viewMode === 'wc-immersive' ? rect : null, remote, this.typos, this.spellTypos, this.shapeSel]);
    return { key, pic: page.scaled, v: page.v, boxes, w: page.canvas.width };
  }

  /**
   * Whether nothing is painted over the pictures now: then a change of some rows of a picture is
   * painted by drawing those rows alone.
   */
  bareOverlays() {
    if (this.o.paintComments || (this.o.viewAids && this.o.viewAids.length) || this.compText || this.shapeSel) return false;
    if (this.flags.marks || this.flags.mergeFields || this.flags.grid || this.viewMode === 'wc-immersive') return false;
    if (this.cellSel || this.selRange() || (this.similarSel && this.similarSel.length) || this.typos.length || this.spellTypos.length) return false;
    const now = Date.now();
    return !this.o.remoteCarets().some((rc) => rc.caret && now - rc.t <= REMOTE_CARET_MS);
  }

  /** Whether page i's canvas shows what it would be painted from now. */
  paintedAsNow(i) {
    const was = this.pages[i].painted;
    if (!was || this.pages[i].rows || this.o.paintComments || (this.o.viewAids && this.o.viewAids.length)) return false;
    const now = this.paintedFrom(i);
    return was.key === now.key && was.pic === now.pic && was.v === now.v && was.boxes === now.boxes && was.w === now.w;
  }

  /** Paints page i: its picture, then everything the editor draws over it. */
  repaintPage(i) {
    const page = this.pages[i];
    if (!page || !page.image) return;
    const c = page.canvas;
    if (page.v !== this.pageV && this.o.workerReady()) this.requestPage(i);
    let s = page.scaled;
    if (!s || s.width !== c.width) {
      // A copy at another size is made from the whole picture: rows left for later go in first.
      if (page.later) this.takeLater(page);
      const pic = page.image;
      if (!pic) return;
      s = pic.width === c.width ? pic : scaleBitmap(pic, c.width, c.height, makeCanvas);
      page.scaled = s;
    }
    const g = c.getContext('2d');
    g.setTransform(1, 0, 0, 1, 0, 0);
    const was = page.painted;
    const rows = page.rows;
    page.rows = null;
    const bare = this.bareOverlays();
    if (rows && was && was.bare && bare && was.pic === s && was.w === c.width && s.width === c.width && s.height === c.height) {
      // The picture changed in these rows only and nothing is painted over it: the rest of the
      // canvas already shows it.
      if (rows[1] > rows[0]) g.drawImage(s, 0, rows[0], c.width, rows[1] - rows[0], 0, rows[0], c.width, rows[1] - rows[0]);
    } else {
      // A whole paint shows every row: those left for later are scaled first.
      if (page.later) this.takeLater(page);
      if (!page.image) return;
      g.drawImage(s, 0, 0, c.width, c.height);
      g.setTransform(c.width / this.pageDim.w, 0, 0, c.height / this.pageDim.h, 0, 0);
      this.paintOverlays(g, i);
      g.setTransform(1, 0, 0, 1, 0, 0);
    }
    // Which picture the canvas shows, for whoever inspects the page: its source and version.
    c.dataset.shown = page.src || '';
    c.dataset.v = String(page.v);
    page.painted = { ...this.paintedFrom(i), bare };
    this.copyToSplit(i);
  }

  paintOverlays(g, pg) {
    const onPage = this.geom.byPage.get(pg) || [];
    if (this.o.paintComments) this.o.paintComments(g, pg, onPage);
    if (this.flags.mergeFields) paint.fillBoxes(g, mergeFieldBoxes(onPage), paint.FIELD_FILL);
    if (this.flags.marks) paint.paintMarks(g, onPage);
    for (const hook of this.o.viewAids || []) hook(g, pg);
    if (this.flags.grid) paint.paintGrid(g, this.pageDim.w, this.pageDim.h);
    if (this.viewMode === 'wc-immersive') {
      const rect = this.caretRect();
      const line = rect && rect.pg === pg ? this.geom.lines()[this.geom.lineIndexOf(rect)] : null;
      paint.paintImmersive(g, this.pageDim.w, this.pageDim.h, line || null);
    }
    if (this.cellSel) {
      const paras = new Set(this.cellSelParas());
      const per = new Map();
      for (const b of onPage) {
        if (!paras.has(b.p)) continue;
        if (!per.has(b.p)) per.set(b.p, []);
        per.get(b.p).push(b);
      }
      paint.paintCellSel(g, [...per.values()]);
    } else {
      const r = this.selRange();
      if (r) paint.fillBoxes(g, onPage.filter((b) => b.len > 0 && cmpPos(b, r.a) >= 0 && cmpPos(b, r.b) < 0), paint.SEL_FILL);
    }
    if (this.similarSel && this.similarSel.length) {
      const texts = this.texts();
      const inRanges = (b) => this.similarSel.some(([p, s, e]) => {
        if (b.p !== p || b.len === 0) return false;
        const t = texts[p] ?? '';
        return b.ch >= charToByte(t, s) && b.ch < charToByte(t, e);
      });
      paint.fillBoxes(g, onPage.filter(inRanges), paint.SEL_FILL);
    }
    // The engine's marks and those of the spelling check of the whole document.
    const typos = this.spellTypos.length ? this.typos.concat(this.spellTypos) : this.typos;
    if (typos.length) {
      const marked = onPage.filter((b) => b.len > 0 && typos.some((t) => t.p === b.p && b.ch >= t.ch && b.ch < t.ch + t.len));
      if (marked.length) paint.paintTypos(g, marked);
    }
    if (this.shapeSel && this.shapeSel.pg === pg) paint.paintShapeSel(g, this.shapeSel);
    const now = Date.now();
    for (const rc of this.o.remoteCarets()) {
      if (!rc.caret || now - rc.t > REMOTE_CARET_MS) continue;
      const rect = this.caretRectFor(rc.caret);
      if (rect && rect.pg === pg) paint.paintRemoteCaret(g, rect, rc.name, rc.color);
    }
    if (this.compText && !this.cellSel) {
      const rect = this.caretRect();
      if (rect && rect.pg === pg) paint.paintCaret(g, rect, true, this.compText);
    }
  }

  /** The running composition, drawn at the caret; empty when none. */
  setComposition(text) {
    this.compText = text || '';
    const r = this.caretRect();
    if (r) this.repaintPage(r.pg);
    this.placeCaretMark();
  }
}

/**
 * Draws again, on a picture scaled down from `full`, the rows that rows [y, y + rows) of `full`
 * reach: the same scale-down as a whole one, clipped to those rows, so the pixels equal those of
 * scaling the whole page. A scale-down in several steps is done whole.
 */
export function rescaleRows(full, pic, y, rows) {
  const steps = scaleSteps(full.width, full.height, pic.width, pic.height);
  if (steps.length !== 1) return scaleBitmap(full, pic.width, pic.height, makeCanvas);
  const [r0, r1] = bandRows(full, pic, y, rows);
  const s0 = Math.max(0, r0 - BAND_MARGIN) * 2;
  const s1 = Math.min(full.height, (r1 + BAND_MARGIN) * 2);
  if (!(full.width === pic.width * 2 && full.height === pic.height * 2 && s1 - s0 <= SCRATCH_ROWS_MAX)) return rescalePicRows(full, pic, r0, r1);
  const g = clipRows(pic, r0, r1);
  // At exactly half size a source row pair makes one row, so scaling a copy of only the source
  // rows around the band (from an even row) gives the same pixels as scaling the whole page,
  // without the scaler preparing the whole raster again for every letter (a few milliseconds).
  // Other ratios land rows on fractions, where the two ways differ in the last bit. A tall band
  // (a line that wraps moves the rest of the page) is scaled from the whole raster too: a copy
  // canvas of that many fresh rows costs several times the scaler's preparing.
  const rowsOf = scratchCanvas(full.width, s1 - s0);
  const rg = rowsOf.getContext('2d');
  rg.imageSmoothingEnabled = false;
  // The rows replace what the scratch canvas held (transparent pixels included).
  rg.globalCompositeOperation = 'copy';
  rg.drawImage(full, 0, s0, full.width, s1 - s0, 0, 0, full.width, s1 - s0);
  g.drawImage(rowsOf, 0, s0 / 2, pic.width, (s1 - s0) / 2);
  g.restore();
  return pic;
}

/** Draws rows [r0, r1) of `pic` again as a one-step scale-down of the whole of `full`, clipped to them. */
export function rescalePicRows(full, pic, r0, r1) {
  const half = full.width === pic.width * 2 && full.height === pic.height * 2;
  const g = clipRows(pic, r0, r1, half ? halfScaleQuality() : 'high');
  g.drawImage(full, 0, 0, pic.width, pic.height);
  g.restore();
  return pic;
}

// The context of `pic` cleared and clipped to rows [r0, r1), set to scale smoothly; restore after.
function clipRows(pic, r0, r1, quality = 'high') {
  const g = pic.getContext('2d');
  g.save();
  g.beginPath();
  g.rect(0, r0, pic.width, r1 - r0);
  g.clip();
  g.clearRect(0, r0, pic.width, r1 - r0);
  g.imageSmoothingEnabled = true;
  g.imageSmoothingQuality = quality;
  return g;
}

let halfQuality = null;
/**
 * The smoothing that scales a raster to exactly half its size as 'high' does, at the least cost.
 * 'high' prepares the whole source first (a few milliseconds for a page's raster, every time its
 * rows changed), whatever the clip; at exactly half size a plain bilinear sample lands midway
 * between four source pixels, the same mean. The two are compared once on noise pixels (a
 * browser may round them otherwise) and 'low' is used only when they agree.
 */
export function halfScaleQuality() {
  if (halfQuality) return halfQuality;
  halfQuality = 'high';
  try {
    // Larger than the size below which a browser may keep a canvas off its accelerated path.
    const w = 512;
    const h = 256;
    const src = makeCanvas(w, h);
    const noise = new Uint8ClampedArray(w * h * 4);
    let x = 12345;
    for (let k = 0; k < noise.length; k++) {
      x = (x * 1103515245 + 12345) >>> 0;
      // Opaque and translucent pixels alike.
      noise[k] = (k & 3) === 3 && k % 64 !== 3 ? 255 : x >>> 24;
    }
    src.getContext('2d').putImageData(new ImageData(noise, w, h), 0, 0);
    const scaled = (quality) => {
      const c = makeCanvas(w / 2, h / 2);
      const g = c.getContext('2d');
      g.imageSmoothingEnabled = true;
      g.imageSmoothingQuality = quality;
      g.drawImage(src, 0, 0, w / 2, h / 2);
      return g.getImageData(0, 0, w / 2, h / 2).data;
    };
    const a = scaled('high');
    const b = scaled('low');
    if (a.length === b.length && a.every((v, k) => v === b[k])) halfQuality = 'low';
  } catch {
    // No canvas to compare on: the slower smoothing is right everywhere.
  }
  return halfQuality;
}

// One canvas for the rows of every letter's band, sized anew only when the band's size changes.
let scratch = null;
function scratchCanvas(w, h) {
  if (!scratch) scratch = makeCanvas(w, h);
  else if (scratch.width !== w || scratch.height !== h) {
    scratch.width = w;
    scratch.height = h;
  }
  return scratch;
}

/** The rows [from, to) of `pic`, scaled down from `full`, that rows [y, y + rows) of `full` reach. */
export function bandRows(full, pic, y, rows) {
  const ratio = pic.height / full.height;
  return [Math.max(0, Math.floor(y * ratio) - BAND_MARGIN), Math.min(pic.height, Math.ceil((y + rows) * ratio) + BAND_MARGIN)];
}

/** Index of the element whose vertical extent is nearest a viewport y (0 distance inside it). */
export function nearestTo(elements, y) {
  let best = 0;
  let bestD = Infinity;
  elements.forEach((el, i) => {
    const r = el.getBoundingClientRect();
    const d = y < r.top ? r.top - y : y > r.bottom ? y - r.bottom : 0;
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  });
  return best;
}

/** Boxes of merge fields «…» (1 to 60 characters without guillemets or line feeds). */
function mergeFieldBoxes(boxes) {
  const out = [];
  const byPara = new Map();
  for (const b of boxes) {
    if (!byPara.has(b.p)) byPara.set(b.p, []);
    byPara.get(b.p).push(b);
  }
  for (const list of byPara.values()) {
    list.sort((a, b) => a.ch - b.ch);
    let open = -1;
    for (let k = 0; k < list.length; k++) {
      if (list[k].t === '«') open = k;
      else if (list[k].t === '»' && open >= 0) {
        const inner = list.slice(open + 1, k);
        if (inner.length >= 1 && inner.length <= 60 && !inner.some((b) => b.t === '«' || b.t === '\n')) out.push(...list.slice(open, k + 1));
        open = -1;
      }
    }
  }
  return out;
}
