// The document view: one canvas per page inside the scrolling element, the page pictures (native
// page images until the engine worker is ready, the worker's rasters after), the geometry of the
// last layout, and everything painted over the pictures: caret, selections, marks, remote carets.
// It owns the caret and selection and the moves between positions; text entry is the input
// module's. Document text is only ever drawn on canvases or set as textContent.
//
// The class holds the state and takes new geometry in; its concerns are modules of their own
// whose methods join it below: the pages and their painting (pages.js), the caret, selection and
// mouse (caret.js), the split view, synchronous scrolling and ruler (split.js).
import { A4, PXR, Geometry, boxesByPage, geomParts, mergePages } from './geometry.js';
import { byteToChar, charToByte } from './pos.js';
import { mirrorKey, sameMirrorKey, mirrorPlan, buildMirror, markMirror } from './a11y.js';
import { PageMethods, dropPicture } from './pages.js';
import { CaretMethods } from './caret.js';
import { SplitMethods } from './split.js';

const BLINK_MS = 550;
// As GTK's cursor-blink-timeout: after this long without a key, a click or a caret move the caret
// stays shown, and the window is no longer drawn again twice a second while it is idle.
const BLINK_IDLE_MS = 10000;
// The longest the rest of the screen waits for the picture of a new layout.
const GEOMETRY_WAIT_MS = 100;

/** Layout views. */
export const LAYOUT_PRINT = 0;
export const LAYOUT_WEB = 1;
export const LAYOUT_DRAFT = 2;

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
   * @param {() => void} [opts.onShown] a layout is on screen (with its picture, or without once waited for)
   * @param {(key: string, fn: () => void) => void} [opts.later] runs work that may follow the frame
   *   showing an edit (default: at once)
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
      onShown() {},
      later: (key, fn) => fn(),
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
    // The caret's own element over its page (see `placeCaretMark`), and where it was put.
    this.caretMark = null;
    this.caretMarkAt = null;
    // Geometry of the shown layout.
    // The boxes of the last layout described, by page: the layout's rather than the pages' (a
    // layout overtaken by a later one is not shown, and may have another page count).
    this.rawPages = [];
    this.geom = new Geometry([]);
    this.typos = [];
    this.spellTypos = [];
    this.meta = null;
    this.tblMap = new Map();
    this.tblInfo = new Map();
    this.tblFirstPara = new Map();
    // Pages: one record each (see pages.js), with its place in the picture cache and the whole
    // raster kept of it; the stamps that order them.
    this.pages = [];
    this.stamp = 0;
    // The images of a document only viewed (no canvases, no records).
    this.vpages = [];
    this.pageDim = { ...A4 };
    this.zoom = 1;
    this.pageV = '';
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
    // Mouse-down handlers asked in turn, the first that takes the event ends it: `mouseHandlers`
    // (ink, the table tool) before block selection, `objectMouseHandlers` (border painter,
    // pictures, shapes) after it; then the text.
    this.mouseHandlers = [];
    this.objectMouseHandlers = [];
    this.marks = [];

    // Counts scrolls and resizes: what was measured of the pages on screen holds until it changes.
    this.scrollStamp = 0;
    host.addEventListener('scroll', () => { this.scrollStamp++; this.trackPage(); }, { passive: true });
    window.addEventListener('resize', () => {
      this.scrollStamp++;
      this.trackPage();
      if (this.caret) this.o.onCaret();
      this.repaintAll();
    });
    this.blinkAt = Date.now();
    this.blinkKey = '';
    const wake = () => { this.blinkAt = Date.now(); };
    window.addEventListener('keydown', wake, true);
    window.addEventListener('mousedown', wake, true);
    this.blinkTimer = setInterval(() => {
      if (!this.caret || this.compText) return;
      const r = this.caretRect();
      const key = r ? `${r.pg} ${r.x} ${r.y}` : '';
      if (key !== this.blinkKey) {
        this.blinkKey = key;
        this.blinkAt = Date.now();
      }
      if (Date.now() - this.blinkAt <= BLINK_IDLE_MS) this.blinkOn = !this.blinkOn;
      else if (this.blinkOn) return;
      else this.blinkOn = true;
      if (r) this.placeCaretMark();
    }, BLINK_MS);
    // Outside a page (tests under node) the blink must not keep the process alive.
    if (this.blinkTimer && this.blinkTimer.unref) this.blinkTimer.unref();
  }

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

  /** No document: every page, picture and geometry goes. */
  clear() {
    if (this.observer) this.observer.disconnect();
    this.observer = null;
    this.pages = [];
    this.vpages = [];
    // The rows on screen read last hold their page record, and through it its rasters.
    this.seenKept = null;
    this.marks = [];
    this.host.replaceChildren();
    this.caretMark = null;
    this.caretMarkAt = null;
    this.rawPages = [];
    this.geom = new Geometry([]);
    this.caret = null;
    this.sel = null;
    this.cellSel = null;
    this.similarSel = null;
    this.meta = null;
    this.geometryWaits = false;
    clearTimeout(this.geometryTimer);
    this.unpainted = null;
    this.mirrorKeyLast = null;
    if (this.o.mirror) this.o.mirror.replaceChildren();
    if (this.split) this.split.pane.replaceChildren();
  }

  /** The pages near view, in order. */
  nearPages() {
    const out = [];
    this.pages.forEach((page, i) => { if (page.near) out.push(i); });
    return out;
  }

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
    const near = this.nearPages();
    for (const i of near) this.loadNear(i);
    if (!near.length && n) this.requestPage(0);
    this.afterGeometry();
  }

  /**
   * A render result of the worker: the page count and the parsed meta. Partial geometry replaces
   * only the listed pages' boxes.
   */
  applyRender({ id, n, meta, layoutMs, pages }) {
    const { boxes, typos } = geomParts(meta.geom);
    const merged = this.mergedPages(pages, boxes, n, meta);
    this.notePageChanges(id, n, meta);
    this.pageV = `w${id}`;
    this.o.clearWorkerQueue();
    this.reconcile(n, meta.dims);
    this.pages.forEach((page, i) => {
      if (!page.near && page.image) {
        dropPicture(page);
        page.used = 0;
        this.paintBlank(i);
      }
    });
    // A worker picture of a page this layout did not change stays: only changed pages are drawn
    // again, the one in view first. They are asked for before the geometry is taken in, so the
    // worker paints while the page does that.
    const wanted = [];
    const near = this.nearPages();
    for (const i of near.length ? near : n ? [0] : []) {
      const page = this.pages[i];
      if (page && page.src === 'worker' && page.image && pictureId(page.v) >= (page.changed ?? Infinity)) {
        // The canvas showing this picture shows the new layout's too: painting it again for the
        // version alone would cost the next frame a whole page.
        const was = page.v;
        page.v = this.pageV;
        if (page.painted && page.painted.v === was) {
          page.painted.v = this.pageV;
          page.canvas.dataset.v = this.pageV;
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
    const marked = this.typos.length || typos.length || this.spellTypos.length;
    if (!this.geometryWaits) this.unpainted = new Set();
    if (this.unpainted && this.geom.changed && !marked) for (const pg of this.geom.changed) this.unpainted.add(pg);
    else this.unpainted = null;
    this.typos = typos;
    this.meta = meta;
    this.readTables(meta);
    // The screen-reader mirror is not seen: it follows the layout once the screen shows it.
    this.mirrorLater();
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
    return this.o.workerReady() && pages.some((i) => {
      const page = this.pages[i];
      return page && page.image && page.src === 'worker' && page.near;
    });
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
    this.o.onShown();
  }

  /**
   * A worker layout that a later one overtook: not shown, but its boxes and the pages it changed
   * count, since the next layout reports only what changed after it.
   */
  applyStaleRender({ id, n, meta, pages }) {
    this.staleRenders = (this.staleRenders || 0) + 1;
    this.rawPages = this.mergedPages(pages, geomParts(meta.geom).boxes, n, meta);
    this.notePageChanges(id, n, meta);
  }

  /**
   * The boxes of every page after a layout: those the worker's side put together (`pages`), or
   * the boxes kept with the meta's merged in.
   */
  mergedPages(pages, boxes, n, meta) {
    if (Array.isArray(pages) && pages.length === n) return pages;
    return mergePages(this.rawPages, boxes, n, meta.gfull, meta.gpages, meta.gmove);
  }

  /**
   * Marks the pages a layout of id `id` and `n` pages changed. Pages past its count are forgotten
   * (they go with the next reconcile; a page made later has no picture to keep). When the count
   * changed every page is drawn again, as with a whole meta: pages that moved ("gmove") show
   * another page's picture, and a page count may be printed on any page. Pages that kept their
   * place and only their paragraph numbers keep their pictures.
   */
  notePageChanges(id, n, meta) {
    const all = meta.gfull !== 0 || n !== this.pages.length;
    this.pages.forEach((page, i) => {
      if (i >= n) page.changed = undefined;
      else if (all) page.changed = id;
    });
    if (meta.gfull === 0) for (const i of meta.gpages || []) if (i < n && this.pages[i]) this.pages[i].changed = id;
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
    this.mirrorLater();
    this.drawRuler();
    if (pages) this.repaintAll(pages);
    else this.repaintAll();
  }

  /** Zoom factor already clamped by the caller; resizes every canvas and asks for pictures again. */
  applyZoom(z) {
    const top = this.host.scrollTop / Math.max(1, this.host.scrollHeight);
    this.zoom = z;
    if (this.vpages.length) {
      this.sizeImages();
    } else {
      for (const page of this.pages) page.scaled = null;
      if (this.o.workerReady()) {
        this.resetPictures();
        this.o.clearWorkerQueue();
      }
      for (let i = 0; i < this.pages.length; i++) this.sizeCanvas(i);
      for (const i of this.nearPages()) this.loadNear(i);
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

  /** Scrolls page i's canvas to the top of the view (clamped to the pages). */
  goToPage(i) {
    const n = this.pages.length;
    if (!n) return;
    const { box } = this.pages[Math.max(0, Math.min(n - 1, i))];
    this.host.scrollTop += box.getBoundingClientRect().top - this.host.getBoundingClientRect().top;
  }

  /** The caret's page (or the current one) as PNG bytes, with its file name. */
  async exportPagePng(docName) {
    const r = this.caretRect();
    const i = r ? r.pg : this.current;
    const c = this.pages[i] && this.pages[i].canvas;
    if (!c) return null;
    const blob = await new Promise((resolve) => c.toBlob(resolve, 'image/png'));
    const base = String(docName || '').replace(/\.[^.]*$/, '') || 'trang';
    return { blob, name: `${base}-trang-${i + 1}.png` };
  }

  /** Brings the mirror up to date after the frame that shows the layout (it is not seen). */
  mirrorLater() {
    this.o.later('mirror', () => this.updateMirror());
  }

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

  /** Marks boxes (page pixels) on their pages; `cur` is brought into view. */
  mark(rects, cur) {
    this.marks = rects;
    this.layoutMarks();
    if (cur) {
      const box = this.pages[cur.pg] && this.pages[cur.pg].box;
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
      const box = this.pages[r.pg] && this.pages[r.pg].box;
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

for (const part of [PageMethods, CaretMethods, SplitMethods]) {
  for (const [name, d] of Object.entries(Object.getOwnPropertyDescriptors(part.prototype))) {
    if (name !== 'constructor') Object.defineProperty(DocView.prototype, name, d);
  }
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
