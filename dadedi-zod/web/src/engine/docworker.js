// The page's side of document rendering: starts the document worker for the opened document,
// sends the op list with the current view when the document changed, and matches the worker's
// replies to requests. Only the latest render counts, and a page picture is handed to the view
// only when it shows the layout the view shows; one page request is in flight at a time.
import { fetchFontPack } from './fontpack.js';
import { MAILBOX_BYTES } from './mailbox.js';
import { ERR, scaleMilliFor, viewArg } from './protocol.js';
import { FRAME_WAIT_MS, WINDOW_FRAME_WAIT_MS, docWorkerOptions, docWorkerState, failStart, post, terminate } from './docrecord.js';
import { giveMailbox, takenEarly } from './docmailbox.js';
import { RENDER_DEBOUNCE_MS, calc, chart, clearPageQueue, flushRender, localRender, pumpPages, requestPage, scheduleLocalRender, sendFonts } from './docrequests.js';
import { onWorkerMessage } from './docreplies.js';

export { FRAME_WAIT_MS, RENDER_DEBOUNCE_MS, WINDOW_FRAME_WAIT_MS };

/** Sticky status of a worker failure; the message is cut to 80 characters. */
export function engineErrorText(message) {
  return `lỗi engine: ${String(message ?? '').slice(0, 80)}`;
}

/** Sticky status after device fonts were registered (the controller then renders again). */
export function fontsDoneText(count) {
  return `✓ đã nạp ${count} phông máy — dàn trang lại với phông thật`;
}

/** Status of a layout done in the page's worker (shown with DEBUG). */
export function layoutTimeText(ms) {
  return `đã dàn trang tại chỗ — ${ms}ms`;
}

/** Toast when web or draft layout is asked for before the engine is ready (print layout stays). */
export const WEB_DRAFT_NEEDS_ENGINE = 'Bố cục web / bản nháp cần chế độ dựng trang trong trình duyệt';

/**
 * @typedef {object} RenderResult
 * @property {number} id the render's id, from now on the layout version of its pages
 * @property {number} n page count
 * @property {object} meta the parsed render meta (page, font, dims, fonts, runfonts, tblinfo,
 *   tblcells, numpara, numdefs, heads, imgalts, notes, gfull, gpages, gmove, geom, text; "gsplice"
 *   and "gcopy" are put into the changed pages' boxes, `applyBoxSplices`)
 * @property {number} layoutMs
 * @property {Array<object[]>} [pages] the boxes of every page (page → list) as this meta and
 *   those before it give them: the view takes them instead of putting them together again (moved
 *   pages are made once). Shared: neither side changes them.
 */

/**
 * @typedef {object} PagePicture
 * @property {number} i page index
 * @property {number} version the layout version the raster shows (equals `layoutVersion`)
 * @property {number} w
 * @property {number} h rows of `rgba`
 * @property {Uint8Array} rgba w × h × 4 bytes, ready for ImageData
 * @property {number} rasterMs
 * @property {string} [key] the key of the page's whole raster, for a later `pictureBase`
 * @property {boolean} [first] painted right after its layout, as the render request named it
 * @property {string} [base] the raster the page said it keeps; when set, `rgba` holds the rows
 *   from `y` of the page that differ from it (none when nothing changed, all of them when the
 *   change could not be painted on its own)
 * @property {number} [y] the page row of the first row of `rgba`
 * @property {boolean} [rest] the other rows of a band whose rows on screen came before: put into
 *   the raster `base`, whatever layout the view shows by now (with `lost`, that raster cannot be
 *   finished: drop it and ask for the page again)
 * @property {number} scaleMilli the scale the raster was asked for at
 */
/**
 * Creates the controller of one page's document worker. The view supplies what it knows through
 * the callbacks; everything is optional except what the view wants to receive.
 *
 * @param {object} [opts]
 * @param {string} [opts.workerUrl] "/worker.js"
 * @param {string} [opts.wasmUrl] "/engine.wasm"
 * @param {(url: string) => Promise<Response>} [opts.fetch]
 * @param {(url: string) => Worker} [opts.createWorker] starts a worker (default `new Worker(url)`)
 * @param {((url: string, fetch: Function) => Promise<WebAssembly.Module>)|null} [opts.engineModule]
 *   the page's compiled engine module, handed to the worker (default: compiled once per page,
 *   shared with the page's model); null lets the worker compile its own
 * @param {boolean} [opts.fontPack] the page fetches the font pack and hands it to the worker with
 *   "init" (default yes); otherwise the worker fetches it
 * @param {() => string} [opts.getOps] the op list as TSV text ("" renders the document as opened)
 * @param {() => {mode?: number, inkHidden?: boolean, widthCss?: number, zoom?: number}} [opts.getView]
 *   the view of the next render: mode 0 print, 1 web, 2 draft (web and draft only once `ready`,
 *   else toast `WEB_DRAFT_NEEDS_ENGINE`); in web layout the view calls `scheduleLocalRender` on
 *   every window resize
 * @param {() => boolean} [opts.hasModel] whether a model exists (renders wait for it); default yes
 * @param {() => void} [opts.onReady] the engine is ready; a render has been posted
 * @param {(r: RenderResult) => void} [opts.onRendered] the latest render's result
 * @param {(r: RenderResult) => void} [opts.onStaleRendered] a render overtaken by a later one: its
 *   layout is not shown, but the next one reports only the pages changed since it
 * @param {(p: PagePicture) => void} [opts.onPage] a page picture of the current layout; its
 *   bytes are the callee's only during the call (a band read from the mailbox is read into memory
 *   used again for the next one), so whatever keeps them copies them (a canvas does)
 * @param {(message: string, reply: object) => void} [opts.onError] a worker failure; show
 *   `engineErrorText(message)` as the sticky status and keep the previous pages
 * @param {(count: number) => void} [opts.onFontsDone] device fonts registered (show
 *   `fontsDoneText(count)`, refresh the font lists); the controller renders again itself
 * @param {() => number} [opts.currentPage] the page nearest the middle of the view
 * @param {() => number|null} [opts.firstPage] the page a render after an edit is likely to change
 *   first (the caret's): the render request names it with the raster kept of it, and the worker
 *   paints it right after the layout instead of waiting to be asked; null names none
 * @param {(i: number) => boolean} [opts.isNearView] whether page i is near the view
 * @param {(i: number) => number} [opts.canvasWidth] device-pixel width of page i's canvas
 * @param {(i: number, scaleMilli: number) => string|null} [opts.pictureBase] the key of the whole
 *   raster of page i at that scale that the view keeps, so that only the rows that changed come
 *   back; null when it keeps none
 * @param {(i: number) => number[]|null} [opts.seenRows] the rows [from, to) of the kept raster of
 *   page i that are on screen: the worker paints a tall band's rows among them first and sends the
 *   others after (`more` on the first reply, `rest` on the second); null when not known
 * @param {() => number} [opts.now] milliseconds clock for `docId`-free addresses
 * @param {(fn: () => void, ms: number) => any} [opts.setTimeout]
 * @param {(t: any) => void} [opts.clearTimeout]
 * @param {boolean} [opts.mailbox] whether the worker also writes a render's replies into shared
 *   memory that the page reads in the next animation frame (default: when the page has
 *   SharedArrayBuffer)
 * @param {(fn: () => void) => any} [opts.requestAnimationFrame]
 * @param {() => number} [opts.clock] milliseconds clock with fractions, for the wait in a frame
 * @param {number} [opts.frameWaitMs] the longest wait in a frame (default FRAME_WAIT_MS; the
 *   desktop window gives WINDOW_FRAME_WAIT_MS)
 */
export function createDocWorker(opts = {}) {
  const dw = { o: docWorkerOptions(opts), s: docWorkerState() };
  // Replies read from the mailbox are handled as their messages would be.
  dw.onReply = (m) => onWorkerMessage(dw, m);
  const { s } = dw;
  return {
    initWasm: (docId) => initWasm(dw, docId),
    terminate: () => terminate(dw),
    scheduleLocalRender: () => scheduleLocalRender(dw),
    flushRender: () => flushRender(dw),
    localRender: () => localRender(dw),
    requestPage: (i) => requestPage(dw, i),
    pumpPages: () => pumpPages(dw),
    clearPageQueue: () => clearPageQueue(dw),
    sendFonts: (buffers) => sendFonts(dw, buffers),
    calc: (formula, grid, r, c) => calc(dw, formula, grid, r, c),
    chart: (spec, w, h) => chart(dw, spec, w, h),
    onWorkerMessage: (m) => onWorkerMessage(dw, m),
    /** Whether the worker answered "init"; until then the view shows native page images. */
    get ready() {
      return s.life.ready;
    },
    /** Whether a render is scheduled or on its way (asked for and not answered yet). */
    get rendering() {
      return s.life.ready && (s.render.soon || s.render.timer !== null || s.render.done < s.render.seq);
    },
    /** Whether starting the worker failed (native renders for the rest of the document's life). */
    get failed() {
      return s.life.failed;
    },
    /** The id of the latest render posted to the worker. */
    get renderSeq() {
      return s.render.seq;
    },
    /** The id of the render whose layout is shown; page pictures of other versions are stale. */
    get layoutVersion() {
      return s.layout.version;
    },
    get pageCount() {
      return s.layout.pageCount;
    },
    /** The parsed meta of the shown layout, or null. */
    get meta() {
      return s.layout.meta;
    },
    /** Replies dropped as stale: { renders, pages }. */
    get stale() {
      return { ...s.stale };
    },
    /** Replies taken from the mailbox in an animation frame: { renders, pages }. */
    get early() {
      return { ...s.mailbox.earlyCount };
    },
    get pageInFlight() {
      return s.pages.inFlight ? { i: s.pages.inFlight.i, id: s.pages.inFlight.id } : null;
    },
  };
}

/**
 * Starts the document worker for the opened document: fetches the package as the native
 * session holds it and posts "init". Any failure leaves the view on native page images.
 * @param {string} [docId] the document id ("s" when absent)
 * @returns {Promise<boolean>} whether the worker was started (readiness comes later)
 */
async function initWasm(dw, docId) {
  const { o, s } = dw;
  terminate(dw);
  // A later start (another document opened meanwhile) wins over this one.
  const generation = ++s.life.generation;
  s.life.failed = false;
  s.render.seq = 0;
  s.render.done = 0;
  s.layout.version = 0;
  s.layout.pageCount = 0;
  s.layout.dims = [];
  s.layout.meta = null;
  s.chain.meta = null;
  s.chain.sent = 0;
  s.chain.boxPages = null;
  try {
    const answer = o.fetch(`/doc-bytes?d=${encodeURIComponent(docId || 's')}&ts=${o.now()}`);
    // The page's compiled module, while the document's bytes come: the worker then neither
    // fetches nor compiles its own. Without it the worker compiles the module itself.
    const compiled = o.engineModule ? Promise.resolve().then(() => o.engineModule(o.wasmUrl, o.fetch)).catch(() => null) : null;
    // Its font pack too, fetched meanwhile rather than by the worker once it has the module.
    const fonts = o.fontPack ? fetchFontPack('', { fetch: o.fetch, kept: { buffers: null } }).catch(() => null) : null;
    const r = await answer;
    if (!r.ok) throw new Error(`/doc-bytes → ${r.status}`);
    const doc = await r.arrayBuffer();
    const module = await compiled;
    const fontPack = await fonts;
    if (generation !== s.life.generation) return false;
    const w = o.createWorker(o.workerUrl);
    s.life.worker = w;
    w.onmessage = (ev) => {
      if (s.life.worker === w && !takenEarly(dw, ev.data)) onWorkerMessage(dw, ev.data);
    };
    w.onerror = (ev) => {
      if (s.life.worker === w) failStart(dw, ev?.message ?? 'worker failed');
    };
    postInit(dw, doc, module, fontPack);
    if (o.mailbox && o.requestAnimationFrame) giveMailbox(dw, MAILBOX_BYTES);
    return true;
  } catch (err) {
    if (generation === s.life.generation) failStart(dw, err?.message ?? String(err));
    return false;
  }
}

/**
 * Posts "init" with the page's compiled module and font pack (copied: the buffers stay the page's),
 * or without them where they cannot be posted.
 */
function postInit(dw, doc, module, fontPack) {
  const { o } = dw;
  if (module || fontPack) {
    try {
      post(dw, { type: 'init', wasmUrl: o.wasmUrl, doc, ...(module ? { module } : {}), ...(fontPack ? { fontPack } : {}) }, [doc]);
      return;
    } catch (err) {
      // Cloning failed before anything was transferred: the worker compiles its own.
      console.warn('engine: the worker compiles the module itself:', String(err?.message ?? err));
    }
  }
  post(dw, { type: 'init', wasmUrl: o.wasmUrl, doc }, [doc]);
}

export { ERR, scaleMilliFor, viewArg };
