// The document view: one canvas per page inside the scrolling element, the page pictures (native
// page images until the engine worker is ready, the worker's rasters after), the geometry of the
// last layout, and everything painted over the pictures: caret, selections, marks, remote carets.
// It owns the caret and selection and the moves between positions; text entry is the input
// module's. Document text is only ever drawn on canvases or set as textContent.
import { A4, PXR, Geometry, boxesByPage, canvasDeviceSize, geomParts, mergePages } from './geometry.js';
import { cmpPos, utf8Len, byteToChar, charToByte } from './pos.js';
import * as mv from './movement.js';
import { MAX_LOADED, touchLru, scaleBitmap, scaleSteps } from './pagecache.js';
import * as paint from './paint.js';
import { mirrorKey, sameMirrorKey, mirrorPlan, buildMirror, markMirror } from './a11y.js';
import { drawRuler } from './ruler.js';

const NEAR_MARGIN = '1200px 0px';
const BLINK_MS = 550;
const REMOTE_CARET_MS = 15000;
const CARET_MARGIN = 40;
const REVEAL_TOP = 120;
// Whole worker rasters kept (each several megabytes) so that an edit brings only the rows of its
// page that changed: the pages typed on last.
const FULL_KEPT = 3;
// Rows of the shown picture drawn again around those a changed band reaches, for the smoothing of
// the scale-down.
const BAND_MARGIN = 4;
// The longest the rest of the screen waits for the picture of a new layout.
const GEOMETRY_WAIT_MS = 100;

/** Layout views. */
export const LAYOUT_PRINT = 0;
export const LAYOUT_WEB = 1;
export const LAYOUT_DRAFT = 2;

const makeCanvas = (w, h) => {
  const c = document.createElement('canvas');
  c.width = Math.max(1, w);
  c.height = Math.max(1, h);
  return c;
};

export class DocView {
  /**
   * @param {HTMLElement} host the scrolling element `view`
   * @param {object} opts
   * @param {(i: number, n: number) => void} [opts.onPage] the current page changed
   * @param {() => object|null} [opts.getModel] the model handle, when one exists
   * @param {() => string[]} [opts.fallbackTexts] paragraph texts without a model
   * @param {(i: number) => void} [opts.requestWorkerPage] asks the engine worker for page i
   * @param {() => void} [opts.clearWorkerQueue] forgets queued worker page requests
   * @param {() => boolean} [opts.workerReady]
   * @param {() => void} [opts.onCaret] the caret or selection moved (presence, input element)
   * @param {() => void} [opts.afterRepaint] after a repaint of all pages (floating bar)
   * @param {() => Array} [opts.remoteCarets] [{ caret, name, color, t }]
   * @param {(ms: number) => void} [opts.onLayoutTime]
   * @param {(text: string, kind?: string, ms?: number) => void} [opts.toast]
   * @param {HTMLElement} [opts.mirror] the screen-reader mirror
   * @param {HTMLCanvasElement} [opts.ruler]
   */
  constructor(host, opts = {}) {
    this.host = host;
    this.o = {
      onPage() {},
      getModel: () => null,
      fallbackTexts: () => [],
      requestWorkerPage() {},
      clearWorkerQueue() {},
      workerReady: () => false,
      onCaret() {},
      afterRepaint() {},
      remoteCarets: () => [],
      onLayoutTime() {},
      toast() {},
      mirror: null,
      ruler: null,
      ...opts,
    };
    // Editor state.
    this.caret = null;
    this.sel = null;
    this.cellSel = null;
    this.similarSel = null;
    this.stickyX = null;
    this.compText = '';
    this.blinkOn = true;
    // Geometry of the shown layout.
    this.rawPages = []; // boxes per page
    this.geom = new Geometry([]);
    this.typos = [];
    this.meta = null;
    this.tblMap = new Map();
    this.tblInfo = new Map();
    this.tblFirstPara = new Map();
    // Pages.
    this.pageboxes = [];
    this.canvases = [];
    this.labels = [];
    this.images = [];
    this.imageSrc = [];
    this.imageV = [];
    this.scaled = [];
    this.lru = [];
    this.loading = new Set();
    // Page → { canvas, key, scale }: the whole raster a page's picture was scaled from.
    this.fulls = new Map();
    // Per page, what its canvas was last painted from (see `paintedFrom`).
    this.painted = [];
    // Per page, the id of the last worker layout that changed it (stale layouts included).
    this.pageChanged = [];
    this.vpages = [];
    this.pageDim = { ...A4 };
    this.zoom = 1;
    this.pageV = '';
    this.near = new Set();
    this.current = 0;
    this.observer = null;
    this.firstShownWaiters = [];
    this.pendingReveal = false;
    // Views and aids.
    this.flags = { marks: false, mergeFields: false, grid: false };
    this.layoutView = LAYOUT_PRINT;
    this.viewMode = '';
    this.split = null;
    this.mirrorKeyLast = null;
    this.blockArmed = false;
    this.extendMode = 0;
    this.mouseHandlers = [];
    this.marks = [];

    host.addEventListener('scroll', () => this.trackPage(), { passive: true });
    window.addEventListener('resize', () => {
      this.trackPage();
      if (this.caret) this.o.onCaret();
      this.repaintAll();
    });
    this.blinkTimer = setInterval(() => {
      this.blinkOn = !this.blinkOn;
      if (this.caret && !this.compText) {
        const r = this.caretRect();
        if (r) this.repaintPage(r.pg);
      }
    }, BLINK_MS);
    // Outside a page (tests under node) the blink must not keep the process alive.
    if (this.blinkTimer && this.blinkTimer.unref) this.blinkTimer.unref();
  }

  // ---- texts ---------------------------------------------------------------------------------

  /** Paragraph texts of the model, or of the last payload without one. */
  texts() {
    const m = this.o.getModel();
    return m ? m.snapshot() : this.o.fallbackTexts() || [];
  }

  /** The document as the movement functions read it. */
  doc(texts = this.texts()) {
    return { count: texts.length, text: (p) => texts[p] ?? '' };
  }

  /** A position kept inside the document: paragraph in range, offset on a character boundary. */
  clampPos(pos, texts = this.texts()) {
    if (!pos || texts.length === 0) return pos ? { p: 0, ch: 0 } : null;
    const p = Math.max(0, Math.min(pos.p, texts.length - 1));
    const t = texts[p] ?? '';
    return { p, ch: charToByte(t, byteToChar(t, Math.max(0, pos.ch))) };
  }

  // ---- pages ---------------------------------------------------------------------------------

  /** No document: every page, picture and geometry goes. */
  clear() {
    if (this.observer) this.observer.disconnect();
    this.observer = null;
    this.pageboxes = [];
    this.canvases = [];
    this.labels = [];
    this.vpages = [];
    this.resetPictures();
    this.near.clear();
    this.marks = [];
    this.host.replaceChildren();
    this.rawPages = [];
    this.geom = new Geometry([]);
    this.caret = null;
    this.sel = null;
    this.cellSel = null;
    this.similarSel = null;
    this.meta = null;
    this.pageChanged = [];
    this.geometryWaits = false;
    clearTimeout(this.geometryTimer);
    this.unpainted = null;
    this.mirrorKeyLast = null;
    if (this.o.mirror) this.o.mirror.replaceChildren();
    if (this.split) this.split.pane.replaceChildren();
  }

  resetPictures() {
    this.images = [];
    this.imageV = [];
    this.imageSrc = [];
    this.scaled = [];
    this.lru = [];
    this.loading.clear();
    this.fulls.clear();
    this.painted = [];
  }

  /** Page count shown. */
  get pageCount() {
    return this.canvases.length || this.vpages.length;
  }

  observe() {
    if (this.observer) this.observer.disconnect();
    this.observer = new IntersectionObserver((entries) => {
      for (const e of entries) {
        const i = Number(e.target.dataset.page);
        if (e.isIntersecting) {
          this.near.add(i);
          this.loadNear(i);
        } else {
          this.near.delete(i);
        }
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
    if (this.vpages.length || (!this.canvases.length && n)) {
      this.rebuild(n, dims);
      return;
    }
    const before = { ...this.pageDim };
    this.setPageDim(dims);
    if (before.w !== this.pageDim.w || before.h !== this.pageDim.h) this.resetPictures();
    while (this.canvases.length > n) {
      const i = this.canvases.length - 1;
      this.observer.unobserve(this.pageboxes[i]);
      this.pageboxes[i].remove();
      this.labels[i].remove();
      this.pageboxes.pop();
      this.canvases.pop();
      this.labels.pop();
      this.near.delete(i);
      this.images[i] = this.scaled[i] = null;
      this.lru = this.lru.filter((k) => k < n);
    }
    for (let i = this.canvases.length; i < n; i++) this.addPage(i, n);
    this.labels.forEach((l, i) => {
      if (l.textContent !== `page ${i + 1}/${n}`) l.textContent = `page ${i + 1}/${n}`;
    });
    for (let i = 0; i < this.canvases.length; i++) this.sizeCanvas(i);
    this.trackPage(true);
  }

  setPageDim(dims) {
    const d = Array.isArray(dims) && dims[0] && dims[0].w > 0 && dims[0].h > 0 ? dims[0] : null;
    this.pageDim = d ? { w: d.w, h: d.h } : { ...A4 };
  }

  addPage(i, n) {
    const label = document.createElement('div');
    label.className = 'pageno';
    label.textContent = `page ${i + 1}/${n}`;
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
    this.labels[i] = label;
    this.pageboxes[i] = box;
    this.canvases[i] = c;
    this.sizeCanvas(i);
    if (this.observer) this.observer.observe(box);
  }

  sizeCanvas(i) {
    const c = this.canvases[i];
    const dpr = globalThis.devicePixelRatio || 1;
    const { w, h } = canvasDeviceSize(this.pageDim, this.zoom, dpr);
    // Sizes are written only when they change: every write would lay the whole view out again.
    for (const e of [this.pageboxes[i], c]) {
      if (e.style.width !== `${w / dpr}px`) e.style.width = `${w / dpr}px`;
      if (e.style.height !== `${h / dpr}px`) e.style.height = `${h / dpr}px`;
    }
    if (c.width !== w || c.height !== h) {
      c.width = w;
      c.height = h;
      this.scaled[i] = null;
      this.paintBlank(c);
      if (this.images[i]) this.repaintPage(i);
    } else if (!this.images[i] && c.dataset.shown !== undefined) {
      // A canvas of the same size keeps its picture; one whose picture was dropped goes blank. Not
      // painting every canvas again keeps a new layout of a long document cheap.
      this.paintBlank(c);
    }
  }

  paintBlank(c) {
    this.painted[Number(c.dataset.page)] = null;
    delete c.dataset.shown;
    delete c.dataset.v;
    const g = c.getContext('2d');
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.fillStyle = '#fff';
    g.fillRect(0, 0, c.width, c.height);
  }

  /** Device-pixel width of page i's canvas. */
  deviceWidth(i) {
    const c = this.canvases[i] || this.canvases[0];
    return c ? c.width : canvasDeviceSize(this.pageDim, this.zoom, globalThis.devicePixelRatio || 1).w;
  }

  /** A page came near the view: load its picture, or repaint it when it has a current one. */
  loadNear(i) {
    if (this.vpages.length) return;
    if (this.images[i] && this.imageV[i] === this.pageV) {
      this.repaintPage(i);
      return;
    }
    this.requestPage(i);
    if (this.images[i]) this.repaintPage(i);
  }

  /** Asks for page i's picture from whichever source is current. */
  requestPage(i) {
    if (i < 0 || i >= this.canvases.length) return;
    if (this.o.workerReady()) this.o.requestWorkerPage(i);
    else this.loadPage(i);
  }

  /** The native page image of page i at the current version, one load at a time per page. */
  loadPage(i) {
    if (this.loading.has(i) || (this.images[i] && this.imageV[i] === this.pageV)) return;
    const v = this.pageV;
    this.loading.add(i);
    const img = new Image();
    img.decoding = 'async';
    img.src = `/page/${i + 1}?v=${encodeURIComponent(String(v).replace(/^n/, ''))}`;
    img.decode().then(() => {
      this.loading.delete(i);
      if (v !== this.pageV || this.o.workerReady() || i >= this.canvases.length) return;
      this.images[i] = img;
      this.imageV[i] = v;
      this.imageSrc[i] = 'native';
      this.scaled[i] = null;
      this.touch(i);
      this.repaintPage(i);
      this.firstShown(i);
    }, () => {
      // The canvas stays white; a later paint asks again.
      this.loading.delete(i);
      this.firstShown(i);
    });
  }

  /**
   * A raster of the engine worker for page i of the current layout: the whole page, or (with
   * `band.base`) the rows from `band.y` that changed since the kept raster `band.base`.
   * @param {{key?: string, scaleMilli?: number, base?: string, y?: number}} [band]
   */
  putPicture(i, w, h, rgba, band = {}) {
    const c = this.canvases[i];
    if (!c || !w) return;
    const bytes = rgba instanceof Uint8ClampedArray ? rgba : new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.byteLength);
    let pic;
    const kept = band.base !== undefined ? this.fulls.get(i) : null;
    if (kept && kept.key === band.base && kept.scale === band.scaleMilli && kept.canvas.width === w && band.y + h <= kept.canvas.height) {
      if (h > 0) kept.canvas.getContext('2d').putImageData(new ImageData(bytes, w, h), 0, band.y);
      pic = this.images[i] && this.imageSrc[i] === 'worker' && this.images[i].width === c.width ? this.images[i] : null;
      if (pic === kept.canvas) {
        // Kept at the canvas's size: the rows are in already.
      } else if (!pic) {
        pic = kept.canvas.width !== c.width ? scaleBitmap(kept.canvas, c.width, c.height, makeCanvas) : kept.canvas;
      } else if (h > 0) {
        pic = rescaleRows(kept.canvas, pic, band.y, h);
      }
      kept.key = band.key;
    } else {
      if (band.base !== undefined && !(band.y === 0 && h === Math.max(1, Math.round((this.pageDim.h * band.scaleMilli) / 1000)))) {
        // Rows for a raster no longer kept: the whole page is asked for again.
        this.fulls.delete(i);
        this.requestPage(i);
        return;
      }
      if (!h) return;
      const full = makeCanvas(w, h);
      full.getContext('2d').putImageData(new ImageData(bytes, w, h), 0, 0);
      pic = w !== c.width ? scaleBitmap(full, c.width, c.height, makeCanvas) : full;
      if (band.key) {
        this.fulls.delete(i);
        this.fulls.set(i, { canvas: full, key: band.key, scale: band.scaleMilli });
        for (const k of this.fulls.keys()) {
          if (this.fulls.size <= FULL_KEPT) break;
          this.fulls.delete(k);
        }
      }
    }
    // Only the copy at the canvas's size is kept: a zoom change asks the worker again anyway.
    this.painted[i] = null;
    this.images[i] = pic;
    this.scaled[i] = pic;
    this.imageV[i] = this.pageV;
    this.imageSrc[i] = 'worker';
    this.touch(i);
    if (this.geometryWaits) {
      if (this.unpainted) this.unpainted.add(i);
      this.showGeometry();
    } else {
      this.repaintPage(i);
    }
    this.firstShown(i);
  }

  /** The page an edit most likely changes first: the caret's when it is near view, else the current one. */
  firstPage() {
    const r = this.caret ? this.caretRect() : null;
    return r && this.near.has(r.pg) ? r.pg : this.current;
  }

  /** The key of the whole raster of page i at a scale that the view keeps, or null. */
  pictureBase(i, scaleMilli) {
    const f = this.fulls.get(i);
    return f && f.scale === scaleMilli ? f.key : null;
  }

  touch(i) {
    for (const k of touchLru(this.lru, i, (j) => this.near.has(j), MAX_LOADED)) {
      this.images[k] = null;
      this.scaled[k] = null;
      this.imageV[k] = undefined;
      const c = this.canvases[k];
      if (c) this.paintBlank(c);
    }
  }

  firstShown(i) {
    if (i !== 0) return;
    const waiters = this.firstShownWaiters;
    this.firstShownWaiters = [];
    for (const w of waiters) w();
  }

  /** Resolves once page 1 has a picture (or failed to get one), so the worker does not compete with it. */
  firstPageShown() {
    return new Promise((resolve) => {
      if (!this.canvases.length || this.images[0]) return resolve();
      this.firstShownWaiters.push(resolve);
      setTimeout(resolve, 3000);  // a view that is never drawn does not hold the worker back
    });
  }

  /** The current page: the canvas whose vertical extent is nearest the middle of the view. */
  trackPage(force = false) {
    const items = this.canvases.length ? this.pageboxes : this.vpages;
    if (!items.length) {
      if (force) this.o.onPage(0, 0);
      return;
    }
    if (!this.canvases.length && items[0].getBoundingClientRect().height < 2) return;
    const view = this.host.getBoundingClientRect();
    const best = nearestTo(items, view.top + view.height / 2);
    if (best !== this.current || force) {
      this.current = best;
      this.o.onPage(best, items.length);
    }
  }

  // ---- view-only page images -----------------------------------------------------------------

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

  // ---- geometry in -----------------------------------------------------------------------------

  /**
   * A session payload of the native side (used while the worker is not ready): its boxes, its
   * version and its pages. `fresh` marks a newly opened document.
   */
  applyManifest(payload, fresh) {
    const { boxes, typos } = geomParts(payload.geom);
    const n = payload.pageCount || 0;
    // Canvases first: a rebuild forgets the old document's geometry.
    if (fresh) this.rebuild(n, payload.dims);
    else this.reconcile(n, payload.dims);
    this.rawPages = boxesByPage(boxes);
    this.typos = typos;
    this.geom = Geometry.fromPages(this.rawPages);
    this.pageV = `n${payload.v ?? 0}`;
    for (const i of this.near) this.loadNear(i);
    if (!this.near.size && n) this.requestPage(0);
    this.afterGeometry();
  }

  /**
   * A render result of the worker: the page count and the parsed meta. Partial geometry replaces
   * only the listed pages' boxes.
   */
  applyRender({ id, n, meta, layoutMs }) {
    const { boxes, typos } = geomParts(meta.geom);
    const merged = mergePages(this.rawPages, boxes, n, meta.gfull, meta.gpages);
    this.notePageChanges(id, n, meta);
    this.pageV = `w${id}`;
    this.o.clearWorkerQueue();
    this.reconcile(n, meta.dims);
    for (let i = 0; i < this.canvases.length; i++) {
      if (!this.near.has(i) && this.images[i]) {
        this.images[i] = null;
        this.scaled[i] = null;
        this.imageV[i] = undefined;
        this.lru = this.lru.filter((k) => k !== i);
        this.paintBlank(this.canvases[i]);
      }
    }
    // A worker picture of a page this layout did not change stays: only changed pages are drawn
    // again, the one in view first. They are asked for before the geometry is taken in, so the
    // worker paints while the page does that.
    const wanted = [];
    for (const i of this.near.size ? this.near : n ? [0] : []) {
      if (this.imageSrc[i] === 'worker' && this.images[i] && pictureId(this.imageV[i]) >= (this.pageChanged[i] ?? Infinity)) {
        // The canvas showing this picture shows the new layout's too: painting it again for the
        // version alone would cost the next frame a whole page.
        const was = this.imageV[i];
        this.imageV[i] = this.pageV;
        if (this.painted[i] && this.painted[i].v === was) {
          this.painted[i].v = this.pageV;
          this.canvases[i].dataset.v = this.pageV;
        }
        continue;
      }
      wanted.push(i);
    }
    wanted.sort((a, b) => Math.abs(a - this.current) - Math.abs(b - this.current) || a - b);
    for (const i of wanted) this.requestPage(i);
    this.rawPages = merged;
    this.geom = Geometry.fromPages(merged, this.geom);
    // Overlays are drawn from the boxes of their page: only pages whose boxes changed (and all,
    // when spelling marks did) are painted again; a deferred paint gathers them.
    const marked = this.typos.length || typos.length;
    if (!this.geometryWaits) this.unpainted = new Set();
    if (this.unpainted && this.geom.changed && !marked) for (const pg of this.geom.changed) this.unpainted.add(pg);
    else this.unpainted = null;
    this.typos = typos;
    this.meta = meta;
    this.readTables(meta);
    // The screen-reader mirror is not seen: it follows the layout now, while the worker paints,
    // rather than with the picture.
    this.updateMirror();
    this.o.onLayoutTime(layoutMs);
    if (this.awaitedPicture(wanted)) {
      // The rest of the screen changes with the picture on its way: one frame shows the new
      // layout, and the worker's reply does not wait for a frame of the layout without it.
      // A layout that comes while an earlier one waits keeps the earlier deadline: typing fast
      // never holds the rest of the screen back for longer.
      if (!this.geometryWaits) {
        this.geometryWaits = true;
        this.geometryTimer = setTimeout(() => this.showGeometry(), GEOMETRY_WAIT_MS);
        if (this.geometryTimer && this.geometryTimer.unref) this.geometryTimer.unref();
      }
    } else {
      this.showGeometry();
    }
  }

  /** Whether one of these pages waits for a worker picture of the current layout. */
  awaitedPicture(pages) {
    return this.o.workerReady() && pages.some((i) => this.images[i] && this.imageSrc[i] === 'worker' && this.near.has(i));
  }

  /** What a new geometry changes on screen besides the pictures: mirror, ruler, overlays. */
  showGeometry() {
    this.geometryWaits = false;
    clearTimeout(this.geometryTimer);
    this.afterGeometry(this.unpainted);
    this.unpainted = null;
    if (this.pendingReveal) {
      this.pendingReveal = false;
      this.caretIntoView();
    }
  }

  /**
   * A worker layout that a later one overtook: not shown, but its boxes and the pages it changed
   * count, since the next layout reports only what changed after it.
   */
  applyStaleRender({ id, n, meta }) {
    this.staleRenders = (this.staleRenders || 0) + 1;
    this.rawPages = mergePages(this.rawPages, geomParts(meta.geom).boxes, n, meta.gfull, meta.gpages);
    this.notePageChanges(id, n, meta);
  }

  notePageChanges(id, n, meta) {
    this.pageChanged.length = n;
    if (meta.gfull !== 0) this.pageChanged.fill(id, 0, n);
    else for (const i of meta.gpages || []) if (i < n) this.pageChanged[i] = id;
  }

  readTables(meta) {
    this.tblMap = new Map();
    this.tblFirstPara = new Map();
    for (const [p, t, r, c] of meta.tblcells || []) {
      this.tblMap.set(p, { t, r, c });
      const k = `${t}/${r}/${c}`;
      if (!this.tblFirstPara.has(k)) this.tblFirstPara.set(k, p);
    }
    this.tblInfo = new Map((meta.tblinfo || []).map(([t, rows, cols, plain]) => [t, { rows, cols, plain: plain === 1 }]));
  }

  /** After new geometry: mirror, ruler, and the pages (all, or those of the set). */
  afterGeometry(pages = null) {
    this.updateMirror();
    this.drawRuler();
    if (pages) this.repaintAll(pages);
    else this.repaintAll();
  }

  // ---- caret and selection -------------------------------------------------------------------

  caretRectFor(pos) {
    return this.geom.caretRectFor(pos);
  }

  caretRect() {
    return this.caretRectFor(this.caret);
  }

  hit(pg, x, y) {
    return this.geom.hit(pg, x, y);
  }

  /** The selection ordered (a ≤ b), or null; an empty one counts as none. */
  selRange() {
    const r = mv.ordered(this.sel);
    return r && cmpPos(r.a, r.b) < 0 ? r : null;
  }

  /** The selected text: cells as rows of tab-separated cells, else the laid-out clusters. */
  selectedText() {
    if (this.cellSel) {
      const texts = this.texts();
      const { t, r0, r1, c0, c1 } = this.cellSel;
      const rows = [];
      for (let r = r0; r <= r1; r++) {
        const cells = [];
        for (let c = c0; c <= c1; c++) {
          const paras = [];
          for (const [p, cell] of this.tblMap) if (cell.t === t && cell.r === r && cell.c === c) paras.push(texts[p] ?? '');
          cells.push(paras.join(' '));
        }
        rows.push(cells.join('\t'));
      }
      return rows.join('\n');
    }
    const r = this.selRange();
    return r ? this.geom.textIn(r.a, r.b) : '';
  }

  /** Paragraphs of the cell selection, in order. */
  cellSelParas() {
    if (!this.cellSel) return [];
    const { t, r0, r1, c0, c1 } = this.cellSel;
    const out = [];
    for (const [p, cell] of this.tblMap) {
      if (cell.t === t && cell.r >= r0 && cell.r <= r1 && cell.c >= c0 && cell.c <= c1) out.push(p);
    }
    return out.sort((a, b) => a - b);
  }

  /**
   * Puts the caret at a position (with `end`, the selection runs from `at` to `end` and the caret
   * stands at `end`), clears the cell selection and tells the others.
   */
  placeCaret(at, end) {
    const texts = this.texts();
    const a = this.clampPos(at, texts);
    const b = end ? this.clampPos(end, texts) : null;
    this.caret = b || a;
    this.sel = b ? { a, b } : null;
    this.cellSel = null;
    this.stickyX = null;
    this.moved();
  }

  /** Moves the caret; with `extend` the selection grows from where it was. */
  moveCaret(next, extend, keepSticky = false) {
    if (!next || !this.caret) return;
    if (!keepSticky) this.stickyX = null;
    const shift = extend || this.extendMode > 0;
    if (shift) this.sel = { a: this.sel ? this.sel.a : this.caret, b: next };
    else this.sel = null;
    this.cellSel = null;
    this.caret = next;
    this.moved();
  }

  moved() {
    this.blinkOn = true;
    this.markMirror();
    this.o.onCaret();
    this.caretIntoView();
    this.repaintAll();
  }

  moveH(dir, extend) {
    if (!this.caret) return;
    const next = mv.stepGrapheme(this.doc(), this.clampPos(this.caret), dir);
    if (next) this.moveCaret(next, extend);
  }

  moveWord(dir, extend) {
    if (!this.caret) return;
    const next = mv.stepWord(this.doc(), this.clampPos(this.caret), dir);
    if (next) this.moveCaret(next, extend);
  }

  moveV(dir, extend) {
    if (!this.caret) return;
    const rect = this.caretRect();
    if (!rect) return;
    if (this.stickyX === null) this.stickyX = rect.x;
    const next = mv.stepLine(this.geom, rect, this.stickyX, dir);
    if (next) this.moveCaret(next, extend, true);
  }

  moveLineEdge(end, extend) {
    if (!this.caret) return;
    const next = mv.lineEdge(this.geom, this.caretRect(), end);
    if (next) this.moveCaret(next, extend);
  }

  moveDocEdge(end, extend) {
    if (!this.caret) return;
    this.moveCaret(mv.docEdge(this.doc(), end), extend);
  }

  moveParagraph(dir, extend) {
    if (!this.caret) return;
    this.moveCaret(mv.paraStep(this.doc(), this.clampPos(this.caret), dir), extend);
  }

  pageMove(dir, extend) {
    if (!this.caret) return;
    const first = this.geom.text[0];
    const n = mv.pageLines(this.host.clientHeight, this.zoom, first ? first.h : 0);
    const rect = this.caretRect();
    if (!rect) return;
    if (this.stickyX === null) this.stickyX = rect.x;
    let pos = this.caret;
    let r = rect;
    for (let k = 0; k < n; k++) {
      const next = mv.stepLine(this.geom, r, this.stickyX, dir);
      if (!next) break;
      pos = next;
      r = this.caretRectFor(pos);
      if (!r) break;
    }
    this.moveCaret(pos, extend, true);
    this.revealCaret();
  }

  selectWordAt(pos) {
    const t = this.texts()[pos.p] ?? '';
    const [a, b] = mv.wordAt(t, pos.ch);
    this.placeCaret({ p: pos.p, ch: a }, { p: pos.p, ch: b });
  }

  selectParaAt(pos) {
    const t = this.texts()[pos.p] ?? '';
    this.placeCaret({ p: pos.p, ch: 0 }, { p: pos.p, ch: utf8Len(t) });
  }

  selectAll() {
    const texts = this.texts();
    if (!texts.length) return;
    this.placeCaret({ p: 0, ch: 0 }, mv.docEdge(this.doc(texts), true));
  }

  /** Selects the word, sentence or paragraph around the caret. */
  selectUnit(unit) {
    if (!this.caret) return;
    const c = this.clampPos(this.caret);
    const t = this.texts()[c.p] ?? '';
    const [a, b] = mv.unitAt(t, c.ch, unit);
    this.placeCaret({ p: c.p, ch: a }, { p: c.p, ch: b });
  }

  /** Dragging to a position: a text selection, or a cell rectangle when tables are involved. */
  extendSelectionTo(target) {
    const anchor = this.sel ? this.sel.a : this.caret;
    if (!anchor) return;
    const r = mv.dragSelection(anchor, target, (p) => this.tblMap.get(p), (t) => this.tableRange(t));
    if (r.keep) return;
    if (r.cellSel) {
      this.cellSel = r.cellSel;
      this.sel = { a: anchor, b: anchor };
    } else {
      this.cellSel = null;
      this.sel = r.sel;
    }
    this.caret = target;
    this.stickyX = null;
    this.moved();
  }

  tableRange(t) {
    let first = Infinity;
    let last = -Infinity;
    for (const [p, cell] of this.tblMap) {
      if (cell.t !== t) continue;
      first = Math.min(first, p);
      last = Math.max(last, p);
    }
    if (first === Infinity) return null;
    const info = this.tblInfo.get(t) || { rows: 1, cols: 1 };
    return { first, last, rows: info.rows, cols: info.cols };
  }

  /**
   * F8: the first press turns extend mode on; each further one selects the word, the sentence,
   * the paragraph and the whole document.
   */
  extendSelection() {
    if (!this.caret) return;
    this.extendMode = Math.min(5, this.extendMode + 1);
    if (this.extendMode === 1) {
      this.o.toast('Mở rộng vùng chọn (F8): dùng phím mũi tên — F8 lần nữa để chọn từ, câu, đoạn, cả tài liệu; Esc để thoát', 'info', 5000);
      return;
    }
    const unit = ['word', 'sentence', 'para'][this.extendMode - 2];
    if (unit) this.selectUnit(unit);
    else this.selectAll();
  }

  leaveExtendMode(tell) {
    if (!this.extendMode) return;
    this.extendMode = 0;
    if (tell) this.o.toast('Đã thoát chế độ mở rộng vùng chọn');
  }

  // ---- scrolling -----------------------------------------------------------------------------

  /** A page-pixel rectangle of page pg in viewport coordinates; null when its canvas is not laid out. */
  pageRectToClient(pg, x, y, w = 0, h = 0, canvases = this.canvases) {
    const c = canvases[pg];
    if (!c) return null;
    const r = c.getBoundingClientRect();
    if (!r.width) return null;
    const s = r.width / this.pageDim.w;
    return { left: r.left + x * s, top: r.top + y * s, width: w * s, height: h * s };
  }

  /** Keeps the caret 40 CSS px inside the view. */
  caretIntoView() {
    const rect = this.caretRect();
    if (!rect) return;
    const c = this.pageRectToClient(rect.pg, rect.x, rect.y, 0, rect.h);
    if (!c) return;
    const v = this.host.getBoundingClientRect();
    if (c.top < v.top + CARET_MARGIN) this.host.scrollTop -= v.top + CARET_MARGIN - c.top;
    else if (c.top + c.height > v.bottom - CARET_MARGIN) this.host.scrollTop += c.top + c.height - (v.bottom - CARET_MARGIN);
  }

  /** Scrolls so that the caret stands 120 CSS px below the view's top. */
  revealCaret() {
    const rect = this.caretRect();
    if (!rect) return;
    const c = this.pageRectToClient(rect.pg, rect.x, rect.y, 0, rect.h);
    if (!c) {
      const box = this.pageboxes[rect.pg];
      if (box) box.scrollIntoView({ block: 'start' });
      return;
    }
    const v = this.host.getBoundingClientRect();
    this.host.scrollTop += c.top - (v.top + REVEAL_TOP);
  }

  /** Scrolls to the caret after the next layout (its rectangle may not exist before). */
  revealAfterLayout() {
    this.pendingReveal = true;
  }

  // ---- painting ------------------------------------------------------------------------------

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
    for (let i = 0; i < this.canvases.length; i++) {
      if (!this.images[i] || !this.near.has(i) || (only && !only.has(i))) continue;
      // A page whose picture of the current layout is on its way is painted when it comes: the
      // overlays of the new layout belong on it, and painting the old one costs a frame.
      if (worker && this.imageSrc[i] === 'worker' && this.imageV[i] !== this.pageV) this.requestPage(i);
      else if (!this.paintedAsNow(i)) this.repaintPage(i);
    }
    this.o.afterRepaint();
  }

  /**
   * What page i would be painted from now: its picture, its boxes and the overlay state that
   * reaches it. Overlays drawn by hooks of other parts are not known here: with hooks, always
   * different.
   */
  paintedFrom(i) {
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
    const caret = rect && rect.pg === i ? [rect, this.blinkOn, this.compText] : null;
    const key = JSON.stringify([caret, r && r.a.p <= last && r.b.p >= first ? r : null, this.cellSel, this.similarSel,
      this.flags, this.viewMode, this.viewMode === 'wc-immersive' ? rect : null, remote, this.typos]);
    return { key, pic: this.scaled[i], v: this.imageV[i], boxes, w: this.canvases[i].width };
  }

  /** Whether page i's canvas shows what it would be painted from now. */
  paintedAsNow(i) {
    const was = this.painted[i];
    if (!was || this.o.paintComments || (this.o.viewAids && this.o.viewAids.length)) return false;
    const now = this.paintedFrom(i);
    return was.key === now.key && was.pic === now.pic && was.v === now.v && was.boxes === now.boxes && was.w === now.w;
  }

  /** Paints page i: its picture, then everything the editor draws over it. */
  repaintPage(i) {
    const c = this.canvases[i];
    const pic = this.images[i];
    if (!c || !pic) return;
    if (this.imageV[i] !== this.pageV && this.o.workerReady()) this.requestPage(i);
    let s = this.scaled[i];
    if (!s || s.width !== c.width) {
      s = pic.width === c.width ? pic : scaleBitmap(pic, c.width, c.height, makeCanvas);
      this.scaled[i] = s;
    }
    const g = c.getContext('2d');
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.drawImage(s, 0, 0, c.width, c.height);
    // Which picture the canvas shows, for whoever inspects the page: its source and version.
    c.dataset.shown = this.imageSrc[i] || '';
    c.dataset.v = String(this.imageV[i]);
    g.setTransform(c.width / this.pageDim.w, 0, 0, c.height / this.pageDim.h, 0, 0);
    this.paintOverlays(g, i);
    g.setTransform(1, 0, 0, 1, 0, 0);
    this.painted[i] = this.paintedFrom(i);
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
    if (this.typos.length) {
      const marked = onPage.filter((b) => b.len > 0 && this.typos.some((t) => t.p === b.p && b.ch >= t.ch && b.ch < t.ch + t.len));
      if (marked.length) paint.paintTypos(g, marked);
    }
    const now = Date.now();
    for (const rc of this.o.remoteCarets()) {
      if (!rc.caret || now - rc.t > REMOTE_CARET_MS) continue;
      const rect = this.caretRectFor(rc.caret);
      if (rect && rect.pg === pg) paint.paintRemoteCaret(g, rect, rc.name, rc.color);
    }
    const rect = this.caretRect();
    if (rect && rect.pg === pg && !this.cellSel) paint.paintCaret(g, rect, this.blinkOn, this.compText);
  }

  /** The running composition, drawn at the caret; empty when none. */
  setComposition(text) {
    this.compText = text || '';
    const r = this.caretRect();
    if (r) this.repaintPage(r.pg);
  }

  // ---- mouse ---------------------------------------------------------------------------------

  /** Page pixels of a mouse event over a canvas. */
  pointOn(c, e) {
    const r = c.getBoundingClientRect();
    return { x: ((e.clientX - r.left) * this.pageDim.w) / Math.max(1, r.width), y: ((e.clientY - r.top) * this.pageDim.h) / Math.max(1, r.height) };
  }

  /** Of a pane's canvases, the one nearest a viewport y. */
  nearestCanvas(canvases, clientY) {
    return nearestTo(canvases, clientY);
  }

  onMouseDown(e, pg, canvases) {
    if (e.button !== 0) return;
    const pt = this.pointOn(canvases[pg], e);
    this.similarSel = null;
    this.leaveExtendMode(false);
    for (const h of this.mouseHandlers) if (h(e, pg, pt)) return;
    if (e.altKey || this.blockArmed) {
      e.preventDefault();
      this.blockSelect(e, pg, pt, canvases);
      return;
    }
    const pos = this.hit(pg, pt.x, pt.y);
    if (!pos) return;
    e.preventDefault();
    if (e.detail >= 3) {
      this.selectParaAt(pos);
      return;
    }
    if (e.detail === 2) {
      this.selectWordAt(pos);
      return;
    }
    this.placeCaret(pos, pos);
    const move = (ev) => {
      const i = this.nearestCanvas(canvases, ev.clientY);
      const p = this.pointOn(canvases[i], ev);
      const to = this.hit(i, p.x, p.y);
      if (to) this.extendSelectionTo(to);
    };
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      if (this.sel && cmpPos(this.sel.a, this.sel.b) === 0 && !this.cellSel) this.sel = null;
      if (this.o.onMouseUp) this.o.onMouseUp();
      this.moved();
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  }

  onContextMenu(e, pg) {
    if (!this.o.onContextMenu) return;
    e.preventDefault();
    const pt = this.pointOn(this.canvases[pg], e);
    if (!this.selRange() && !this.cellSel) {
      const pos = this.hit(pg, pt.x, pt.y);
      if (pos) this.placeCaret(pos);
    }
    this.o.onContextMenu(e.clientX, e.clientY);
  }

  /**
   * Block (column) selection: the boxes of the starting page whose horizontal middle lies in the
   * dragged x range and that meet the y range, merged per paragraph and line into ranges.
   */
  blockSelect(e, pg, start, canvases) {
    this.blockArmed = false;
    const finish = (ev) => {
      window.removeEventListener('mouseup', finish);
      const end = this.pointOn(canvases[pg], ev);
      const ranges = blockRanges(this.geom.byPage.get(pg) || [], start, end, this.texts());
      this.similarSel = ranges;
      this.repaintAll();
      this.o.toast(`Đã chọn khối ${ranges.length} dòng — định dạng tiếp theo áp cho cả khối`);
    };
    window.addEventListener('mouseup', finish);
  }

  // ---- zoom, views, modes ----------------------------------------------------------------------

  /** Zoom factor already clamped by the caller; resizes every canvas and asks for pictures again. */
  applyZoom(z) {
    const top = this.host.scrollTop / Math.max(1, this.host.scrollHeight);
    this.zoom = z;
    if (this.vpages.length) {
      this.sizeImages();
    } else {
      for (let i = 0; i < this.scaled.length; i++) this.scaled[i] = null;
      if (this.o.workerReady()) {
        this.resetPictures();
        this.o.clearWorkerQueue();
      }
      for (let i = 0; i < this.canvases.length; i++) this.sizeCanvas(i);
      for (const i of this.near) this.loadNear(i);
    }
    this.host.scrollTop = top * this.host.scrollHeight;
    this.layoutMarks();
    this.drawRuler();
    this.repaintAll();
    if (this.caret) this.o.onCaret();
  }

  /** Reading modes: "wc-read", "wc-focus", "wc-immersive" or "" (one at a time). */
  setViewMode(mode) {
    document.body.classList.remove('wc-read', 'wc-focus', 'wc-immersive');
    this.viewMode = mode || '';
    if (mode === 'wc-immersive') document.body.classList.add('wc-read', 'wc-immersive');
    else if (mode) document.body.classList.add(mode);
    if (mode === 'wc-immersive') this.o.toast('Trình đọc chân thực: tập trung một dòng — dùng ↑/↓ để đi dòng, Đọc to để nghe, Esc để thoát');
    else if (mode) this.o.toast('Nhấn Esc để thoát chế độ xem');
    this.repaintAll();
  }

  /** A second pane after the view whose canvases copy the main ones after every repaint. */
  toggleSplit() {
    if (this.split) {
      this.split.observer.disconnect();
      this.split.pane.remove();
      this.split = null;
      document.body.classList.remove('split-view');
      return;
    }
    const pane = document.createElement('div');
    pane.id = 'splitPane';
    pane.className = 'view split-pane';
    this.host.after(pane);
    document.body.classList.add('split-view');
    const observer = new IntersectionObserver((entries) => {
      for (const en of entries) if (en.isIntersecting) this.loadNear(Number(en.target.dataset.page));
    }, { root: pane, rootMargin: NEAR_MARGIN });
    this.split = { pane, observer, canvases: [] };
    this.syncSplit();
  }

  syncSplit() {
    if (!this.split) return;
    const { pane, observer, canvases } = this.split;
    while (canvases.length > this.canvases.length) canvases.pop().remove();
    for (let i = canvases.length; i < this.canvases.length; i++) {
      const c = document.createElement('canvas');
      c.className = 'page';
      c.dataset.page = String(i);
      c.addEventListener('mousedown', (e) => this.onMouseDown(e, i, canvases));
      pane.append(c);
      canvases.push(c);
      observer.observe(c);
    }
    for (let i = 0; i < canvases.length; i++) this.copyToSplit(i);
  }

  copyToSplit(i) {
    if (!this.split) return;
    if (this.split.canvases.length !== this.canvases.length) {
      this.syncSplit();
      return;
    }
    const src = this.canvases[i];
    const dst = this.split.canvases[i];
    if (!src || !dst) return;
    if (dst.width !== src.width || dst.height !== src.height) {
      dst.width = src.width;
      dst.height = src.height;
      dst.style.width = src.style.width;
      dst.style.height = src.style.height;
    }
    dst.getContext('2d').drawImage(src, 0, 0);
  }

  /**
   * Synchronous scrolling between windows: the view's scroll fraction goes out on the channel
   * `zaza-sync-scroll`, a received one scrolls this view (own scroll events are ignored for 50 ms
   * after it).
   */
  toggleSyncScroll() {
    if (this.syncScroll) {
      this.syncScroll.close();
      this.host.removeEventListener('scroll', this.onSyncScroll);
      this.syncScroll = null;
      return false;
    }
    const ch = new BroadcastChannel('zaza-sync-scroll');
    let quietUntil = 0;
    this.onSyncScroll = () => {
      if (Date.now() < quietUntil) return;
      ch.postMessage(this.host.scrollTop / Math.max(1, this.host.scrollHeight - this.host.clientHeight));
    };
    ch.onmessage = (e) => {
      const f = Number(e.data);
      if (!Number.isFinite(f)) return;
      quietUntil = Date.now() + 50;
      this.host.scrollTop = f * Math.max(1, this.host.scrollHeight - this.host.clientHeight);
    };
    this.host.addEventListener('scroll', this.onSyncScroll, { passive: true });
    this.syncScroll = ch;
    return true;
  }

  /** Scrolls page i's canvas to the top of the view (clamped to the pages). */
  goToPage(i) {
    const n = this.pageboxes.length;
    if (!n) return;
    const box = this.pageboxes[Math.max(0, Math.min(n - 1, i))];
    this.host.scrollTop += box.getBoundingClientRect().top - this.host.getBoundingClientRect().top;
  }

  /** The caret's page (or the current one) as PNG bytes, with its file name. */
  async exportPagePng(docName) {
    const r = this.caretRect();
    const i = r ? r.pg : this.current;
    const c = this.canvases[i];
    if (!c) return null;
    const blob = await new Promise((resolve) => c.toBlob(resolve, 'image/png'));
    const base = String(docName || '').replace(/\.[^.]*$/, '') || 'trang';
    return { blob, name: `${base}-trang-${i + 1}.png` };
  }

  drawRuler() {
    const page = this.meta && this.meta.page;
    if (!this.o.ruler || !page) return;
    document.body.classList.add('hasruler');
    // Drawn again only when what it shows changed: every layout brings the same page metrics.
    const key = JSON.stringify([page, this.zoom, globalThis.devicePixelRatio || 1, document.documentElement.getAttribute('data-theme')]);
    if (key === this.rulerKey && this.o.ruler.width > 0) return;
    this.rulerKey = key;
    drawRuler(this.o.ruler, page, this.zoom);
  }

  // ---- the accessibility mirror ----------------------------------------------------------------

  updateMirror() {
    const root = this.o.mirror;
    if (!root) return;
    const texts = this.texts();
    const key = mirrorKey(texts, this.meta);
    if (!sameMirrorKey(key, this.mirrorKeyLast)) {
      this.mirrorKeyLast = key;
      const tables = new Map([...this.tblInfo].map(([t, i]) => [t, i]));
      buildMirror(root, mirrorPlan(texts, this.meta), tables);
    }
    this.markMirror();
  }

  markMirror() {
    const root = this.o.mirror;
    if (!root) return;
    const r = this.selRange();
    markMirror(root, this.caret ? this.caret.p : null, r ? r.a.p : null, r ? r.b.p : null);
  }

  // ---- find marks (the shell's find bar) -------------------------------------------------------

  /** Marks boxes (page pixels) on their pages; `cur` is brought into view. */
  mark(rects, cur) {
    this.marks = rects;
    this.layoutMarks();
    if (cur) {
      const box = this.pageboxes[cur.pg];
      if (box) {
        const y = box.offsetTop + (cur.y / PXR) * this.zoom - this.host.clientHeight / 3;
        this.host.scrollTo({ top: Math.max(0, y) });
      }
    }
  }

  layoutMarks() {
    for (const old of this.host.querySelectorAll('.hl')) old.remove();
    const s = this.zoom / PXR;
    for (const r of this.marks || []) {
      const box = this.pageboxes[r.pg];
      if (!box) continue;
      const m = document.createElement('div');
      m.className = r.cur ? 'hl cur' : 'hl';
      m.style.left = `${r.x * s}px`;
      m.style.top = `${r.y * s}px`;
      m.style.width = `${r.w * s}px`;
      m.style.height = `${r.h * s}px`;
      box.append(m);
    }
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
  const ratio = pic.height / full.height;
  const r0 = Math.max(0, Math.floor(y * ratio) - BAND_MARGIN);
  const r1 = Math.min(pic.height, Math.ceil((y + rows) * ratio) + BAND_MARGIN);
  const g = pic.getContext('2d');
  g.save();
  g.beginPath();
  g.rect(0, r0, pic.width, r1 - r0);
  g.clip();
  g.clearRect(0, r0, pic.width, r1 - r0);
  g.imageSmoothingEnabled = true;
  g.imageSmoothingQuality = 'high';
  if (full.width === pic.width * 2 && full.height === pic.height * 2) {
    // At exactly half size a source row pair makes one row, so scaling a copy of only the source
    // rows around the band (from an even row) gives the same pixels as scaling the whole page,
    // without the scaler preparing the whole raster again for every letter (a few milliseconds).
    // Other ratios land rows on fractions, where the two ways differ in the last bit.
    const s0 = Math.max(0, r0 - BAND_MARGIN) * 2;
    const s1 = Math.min(full.height, (r1 + BAND_MARGIN) * 2);
    const rowsOf = makeCanvas(full.width, s1 - s0);
    const rg = rowsOf.getContext('2d');
    rg.imageSmoothingEnabled = false;
    rg.drawImage(full, 0, s0, full.width, s1 - s0, 0, 0, full.width, s1 - s0);
    g.drawImage(rowsOf, 0, s0 / 2, pic.width, (s1 - s0) / 2);
  } else {
    g.drawImage(full, 0, 0, pic.width, pic.height);
  }
  g.restore();
  return pic;
}

/**
 * Sets an element's text only when it differs: a write of the same text still changes the page
 * and costs a frame before the next message is handled.
 */
export function setText(el, text) {
  if (el && el.textContent !== text) el.textContent = text;
}

/** The layout id of a worker picture's version ("w" and the id); -1 for any other picture. */
function pictureId(v) {
  return typeof v === 'string' && v[0] === 'w' ? Number(v.slice(1)) : -1;
}

/** Index of the element whose vertical extent is nearest a viewport y (0 distance inside it). */
function nearestTo(elements, y) {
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

/** The ranges (paragraph, start, end in UTF-16 units) a block drag selects on one page. */
export function blockRanges(boxes, start, end, texts) {
  const x0 = Math.min(start.x, end.x);
  const x1 = Math.max(start.x, end.x);
  const y0 = Math.min(start.y, end.y);
  const y1 = Math.max(start.y, end.y);
  const groups = new Map();
  for (const b of boxes) {
    if (b.len === 0) continue;
    const mid = b.x + b.w / 2;
    if (mid < x0 || mid > x1 || b.y + b.h < y0 || b.y > y1) continue;
    const k = `${b.p}/${Math.round(b.y / 4)}`;
    const g = groups.get(k);
    if (g) {
      g.a = Math.min(g.a, b.ch);
      g.b = Math.max(g.b, b.ch + b.len);
    } else {
      groups.set(k, { p: b.p, a: b.ch, b: b.ch + b.len });
    }
  }
  return [...groups.values()]
    .sort((m, n) => m.p - n.p || m.a - n.a)
    .map((g) => {
      const t = texts[g.p] ?? '';
      return [g.p, byteToChar(t, g.a), byteToChar(t, g.b)];
    });
}
