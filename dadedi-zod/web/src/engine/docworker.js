// The page's side of document rendering: starts the document worker for the opened document,
// sends the op list with the current view when the document changed, and matches the worker's
// replies to requests. Only the latest render counts, and a page picture is handed to the view
// only when it shows the layout the view shows; one page request is in flight at a time.
import { MAILBOX_BYTES, createMailbox, grownSize, mailboxHolds, markComing, readMailbox } from './mailbox.js';
import { applyBoxSplices, applyMetaDelta } from './metadelta.js';
import { ERR, scaleMilliFor, viewArg } from './protocol.js';

/** Debounce of a render after the last change, in milliseconds. */
export const RENDER_DEBOUNCE_MS = 8;
/**
 * The longest the page waits in the frame after a key for the worker to finish writing that
 * key's layout and band into the mailbox: a few milliseconds of the frame put the letter on screen
 * in it instead of a frame later. What the frame does after the wait (the band put in, the canvas
 * painted, style, layout and compositing: about 4 ms) still fits in its 16.7 ms; a longer wait
 * would make the frame itself late.
 */
export const FRAME_WAIT_MS = 10;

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
 *   tblcells, numpara, numdefs, heads, imgalts, notes, gfull, gpages, gmove, geom, text)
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
 * @param {() => number} [opts.now] milliseconds clock for `docId`-free addresses
 * @param {(fn: () => void, ms: number) => any} [opts.setTimeout]
 * @param {(t: any) => void} [opts.clearTimeout]
 * @param {boolean} [opts.mailbox] whether the worker also writes a render's replies into shared
 *   memory that the page reads in the next animation frame (default: when the page has
 *   SharedArrayBuffer)
 * @param {(fn: () => void) => any} [opts.requestAnimationFrame]
 * @param {() => number} [opts.clock] milliseconds clock with fractions, for the wait in a frame
 * @param {number} [opts.frameWaitMs] the longest wait in a frame (default FRAME_WAIT_MS)
 */
export function createDocWorker(opts = {}) {
  const o = {
    workerUrl: '/worker.js',
    wasmUrl: '/engine.wasm',
    fetch: (u) => globalThis.fetch(u),
    createWorker: (u) => new Worker(u),
    getOps: () => '',
    getView: () => ({}),
    hasModel: () => true,
    onReady() {},
    onRendered() {},
    onStaleRendered() {},
    onPage() {},
    onError() {},
    onFontsDone() {},
    currentPage: () => 0,
    firstPage: () => null,
    isNearView: () => true,
    canvasWidth: () => 0,
    pictureBase: () => null,
    now: () => Date.now(),
    setTimeout: (fn, t) => globalThis.setTimeout(fn, t),
    clearTimeout: (t) => globalThis.clearTimeout(t),
    // Browsers give SharedArrayBuffer only to cross-origin isolated pages; the desktop window's
    // web view has it without being isolated (its custom scheme cannot be).
    mailbox: typeof SharedArrayBuffer === 'function',
    requestAnimationFrame: typeof globalThis.requestAnimationFrame === 'function' ? (fn) => globalThis.requestAnimationFrame(fn) : null,
    clock: () => globalThis.performance.now(),
    frameWaitMs: FRAME_WAIT_MS,
    ...opts,
  };

  const s = {
    worker: null,
    ready: false,
    failed: false,
    renderSeq: 0, // id of the latest render request
    renderDone: 0, // id of the latest render the worker answered (laid out or failed)
    soon: false, // a render is queued for the end of the current task
    layoutVersion: 0, // id of the render whose result is shown (0: none yet)
    pageCount: 0,
    dims: [], // page sizes of the shown layout
    meta: null,
    // The whole meta of the latest layout the worker described, in the worker's order (stale ones
    // too: the next meta is told against it), with its render id; and the id of the last render
    // asked for, whose meta the next one may be told against.
    metaChain: null,
    metaSent: 0,
    // The boxes of every page of that layout (page → list), which a render's boxes are told against.
    boxPages: null,
    queue: new Set(), // pages waiting for a raster
    inFlight: null, // { i, id } of the one page request on its way
    // { id, i, scaleMilli, base } of the page the latest render request named, and the one the
    // worker paints for the layout shown (moved there when that layout came and still wants it).
    first: null,
    firstTaken: null,
    timer: null,
    calls: new Map(), // id → { resolve, type } of calc and chart requests
    callSeq: 0,
    stale: { renders: 0, pages: 0 },
    generation: 0,
    // The shared mailbox (null: replies come only as messages), whether an animation frame is
    // asked to read it, the replies taken from it whose messages are still to come (dropped
    // then), and how many were taken.
    box: null,
    frameAsked: false,
    early: { rendered: 0, page: null },
    earlyCount: { renders: 0, pages: 0 },
  };

  function post(msg, transfer) {
    s.worker.postMessage(msg, transfer ?? []);
  }

  /** Stops the worker; pending calc and chart requests resolve with nothing. */
  function terminate() {
    if (s.timer !== null) o.clearTimeout(s.timer);
    s.timer = null;
    if (s.worker) s.worker.terminate();
    s.worker = null;
    s.ready = false;
    s.box = null;
    s.early = { rendered: 0, page: null };
    s.queue.clear();
    s.inFlight = null;
    s.first = null;
    s.firstTaken = null;
    for (const { resolve } of s.calls.values()) resolve(null);
    s.calls.clear();
  }

  /**
   * Starts the document worker for the opened document: fetches the package as the native
   * session holds it and posts "init". Any failure leaves the view on native page images.
   * @param {string} [docId] the document id ("s" when absent)
   * @returns {Promise<boolean>} whether the worker was started (readiness comes later)
   */
  async function initWasm(docId) {
    terminate();
    // A later start (another document opened meanwhile) wins over this one.
    const generation = ++s.generation;
    s.failed = false;
    s.renderSeq = 0;
    s.renderDone = 0;
    s.layoutVersion = 0;
    s.pageCount = 0;
    s.dims = [];
    s.meta = null;
    s.metaChain = null;
    s.metaSent = 0;
    s.boxPages = null;
    try {
      const r = await o.fetch(`/doc-bytes?d=${encodeURIComponent(docId || 's')}&ts=${o.now()}`);
      if (!r.ok) throw new Error(`/doc-bytes → ${r.status}`);
      const doc = await r.arrayBuffer();
      if (generation !== s.generation) return false;
      const w = o.createWorker(o.workerUrl);
      s.worker = w;
      w.onmessage = (ev) => {
        if (s.worker === w && !takenEarly(ev.data)) onWorkerMessage(ev.data);
      };
      w.onerror = (ev) => {
        if (s.worker === w) failStart(ev?.message ?? 'worker failed');
      };
      post({ type: 'init', wasmUrl: o.wasmUrl, doc }, [doc]);
      if (o.mailbox && o.requestAnimationFrame) giveMailbox(MAILBOX_BYTES);
      return true;
    } catch (err) {
      if (generation === s.generation) failStart(err?.message ?? String(err));
      return false;
    }
  }

  function failStart(message) {
    const wasReady = s.ready;
    terminate();
    s.failed = true;
    console.warn('engine: the page stays on native page images:', String(message));
    if (!wasReady) o.onError(String(message), { type: 'error', request: 'init', message });
  }

  /**
   * Schedules a render (only once the engine is ready). A worker that has answered every render
   * lays the change out as soon as the task that made it ends, so a single letter waits for no
   * timer and the edits of one task go together; while a render is on its way, changes wait 8 ms
   * after the last one, so a burst of typing is laid out once.
   */
  function scheduleLocalRender() {
    if (!s.ready) return;
    if (s.timer !== null) o.clearTimeout(s.timer);
    s.timer = null;
    if (s.soon) return;
    if (s.renderDone === s.renderSeq) {
      s.soon = true;
      queueMicrotask(() => {
        if (!s.soon) return;
        s.soon = false;
        localRender();
      });
      return;
    }
    s.timer = o.setTimeout(() => {
      s.timer = null;
      localRender();
    }, RENDER_DEBOUNCE_MS);
  }

  /**
   * An edit is complete: a render waiting for the end of the task is posted now, so the worker
   * lays it out while the page does the rest of the task (caret, input method, scrolling).
   */
  function flushRender() {
    if (!s.soon) return;
    s.soon = false;
    localRender();
  }

  /**
   * Posts "render" now with the whole op list and the current view.
   * @returns {number|null} the request's id, or null when the engine is not ready
   */
  function localRender() {
    if (!s.ready || !s.worker || !o.hasModel()) return null;
    const id = ++s.renderSeq;
    const first = firstPageRequest();
    s.first = first ? { id, ...first } : null;
    if (s.box) markComing(s.box, id);
    post({ type: 'render', id, metaBase: s.metaSent, ops: String(o.getOps() ?? ''), view: viewArg(o.getView() ?? {}), ...(first ? { page: first } : {}) });
    s.metaSent = id;
    askFrame();
    return id;
  }

  /** Hands the worker a new mailbox of `bytes` bytes; without one, replies come only as messages. */
  function giveMailbox(bytes) {
    try {
      const box = createMailbox(bytes);
      post({ type: 'mailbox', buffer: box });
      s.box = box;
    } catch (err) {
      s.box = null;
      console.warn('engine: replies come as messages only:', String(err?.message ?? err));
    }
  }

  /** Reads the mailbox in the next animation frame: the one of the key that made the render. */
  function askFrame() {
    if (!s.box || s.frameAsked) return;
    s.frameAsked = true;
    o.requestAnimationFrame(readBox);
  }

  /**
   * The replies of the latest render, when the worker has written them, are handled now as if
   * their messages had come, and those messages are dropped when they do; while that render is on
   * its way (not picked up by the worker yet, laid out, or its band painted), the frame waits for
   * them a little. Whatever else the mailbox holds (an older render, a reply handled already) is
   * left to the messages.
   */
  function readBox() {
    s.frameAsked = false;
    const box = s.box;
    if (!box || !s.worker) return;
    // Only the latest render, and only when every earlier one was answered and handled: its meta
    // is told against the one before it, which the page must have taken in first (else the chain
    // breaks and a whole meta is asked for again).
    const id = s.renderSeq;
    const next = id === s.renderDone + 1;
    const until = o.clock() + o.frameWaitMs;
    const got = next ? awaitBox(box, id, until, 'rendered') : readMailbox(box, { reuse: true });
    if (!got) return;
    const { rendered } = got;
    let { page } = got;
    if (next && rendered && rendered.id === id) {
      s.early.rendered = rendered.id;
      s.earlyCount.renders++;
      onWorkerMessage(rendered);
      const f = s.firstTaken;
      if (!page && f && f.id === id) page = awaitBox(box, id, until, 'band')?.page ?? null;
    }
    const f = s.firstTaken;
    if (page && s.worker && page.id === s.layoutVersion && f && f.id === page.id && f.i === page.i) {
      s.early.page = { id: page.id, i: page.i };
      s.earlyCount.pages++;
      onWorkerMessage(page);
    }
    // A reply that did not fit: the next ones go into a larger mailbox.
    const size = s.box === box ? grownSize(box.byteLength, got.need) : 0;
    if (size) giveMailbox(size);
  }

  /**
   * What the mailbox holds once it has `what` ("rendered" or "band") of render `id`, waiting for
   * the worker while it is still writing that render's replies, until `until`; else what it holds.
   */
  function awaitBox(box, id, until, what) {
    // The band is waited for after the meta was taken in: it is not copied out again.
    const read = () => readMailbox(box, { meta: what !== 'band', reuse: true });
    for (;;) {
      const holds = mailboxHolds(box, id);
      if (holds[what]) {
        const got = read();
        if (got) return got;
      } else if (!holds.coming || o.clock() >= until) {
        return read();
      }
    }
  }

  /** Whether a message is a reply taken from the mailbox already (it is forgotten then). */
  function takenEarly(m) {
    if (m?.type === 'rendered' && m.id === s.early.rendered) {
      s.early.rendered = 0;
      return true;
    }
    const p = s.early.page;
    if (m?.type === 'page' && m.first && p && p.id === m.id && p.i === m.i) {
      s.early.page = null;
      return true;
    }
    return false;
  }

  /** The `page` member of a render request: the page named by `firstPage`, with its scale and kept raster. */
  function firstPageRequest() {
    if (s.layoutVersion === 0) return null;
    const i = o.firstPage();
    if (!Number.isInteger(i) || i < 0 || i >= s.pageCount) return null;
    const scaleMilli = scaleOf(i);
    const base = o.pictureBase(i, scaleMilli) || null;
    return { i, scaleMilli, ...(base ? { base } : {}) };
  }

  /** The scale of a raster of page i in the shown layout. */
  function scaleOf(i) {
    const pageW = s.dims[i]?.w ?? s.dims[0]?.w ?? s.meta?.page?.w ?? 2480;
    return scaleMilliFor(o.canvasWidth(i), pageW);
  }

  /** Queues page i for a raster of the current layout and pumps. */
  function requestPage(i) {
    if (!Number.isInteger(i) || i < 0) return;
    // The raster on its way already shows the current layout: asking again would draw it twice.
    if (s.inFlight && s.inFlight.i === i && s.inFlight.id === s.layoutVersion) return;
    if (s.firstTaken && s.firstTaken.i === i && s.firstTaken.id === s.layoutVersion) return;
    s.queue.add(i);
    pumpPages();
  }

  /** Sends the next page request when none is in flight: the queued page nearest the current one. */
  function pumpPages() {
    if (s.inFlight || !s.ready || !s.worker || s.layoutVersion === 0) return;
    const cur = o.currentPage() ?? 0;
    const order = [...s.queue].sort((a, b) => Math.abs(a - cur) - Math.abs(b - cur) || a - b);
    for (const i of order) {
      s.queue.delete(i);
      if (i >= s.pageCount) continue;
      if (i !== 0 && !o.isNearView(i)) continue;
      const scaleMilli = scaleOf(i);
      const base = o.pictureBase(i, scaleMilli) || null;
      s.inFlight = { i, id: s.layoutVersion, base, scaleMilli };
      post({ type: 'page', id: s.layoutVersion, i, scaleMilli, ...(base ? { base } : {}) });
      return;
    }
  }

  /** Forgets queued page requests (the one in flight still answers). */
  function clearPageQueue() {
    s.queue.clear();
  }

  /**
   * Registers device fonts with the worker's engine ("fontsDone" comes back with the count).
   * @param {ArrayBuffer[]} buffers font files; transferred
   */
  function sendFonts(buffers) {
    if (!s.worker) return false;
    post({ type: 'fonts', fonts: buffers }, buffers);
    return true;
  }

  function call(type, msg, transfer) {
    if (!s.ready || !s.worker) return Promise.resolve(null);
    const id = ++s.callSeq;
    return new Promise((resolve) => {
      s.calls.set(id, { resolve, type });
      post({ ...msg, type, id }, transfer);
    });
  }

  /**
   * Evaluates a table formula over the table's cell texts.
   * @returns {Promise<string|null>} the result text; null when the engine is not ready or failed
   */
  function calc(formula, grid, r, c) {
    return call('calc', { formula, grid, r, c });
  }

  /**
   * Draws a chart spec at a pixel size.
   * @returns {Promise<{w: number, h: number, rgba: Uint8Array}|null>} null when it cannot be drawn
   */
  function chart(spec, w, h) {
    return call('chart', { wasmUrl: o.wasmUrl, spec: typeof spec === 'string' ? spec : JSON.stringify(spec), w, h });
  }

  function settle(id, value) {
    const c = s.calls.get(id);
    if (!c) return false;
    s.calls.delete(id);
    c.resolve(value);
    return true;
  }

  /**
   * The layout `id` is shown: the page its request named is painted by the worker next, unless
   * the layout took it away or the view now wants it at another scale or not at all.
   */
  function takeFirst(id) {
    const f = s.first;
    s.firstTaken = null;
    if (!f || f.id !== id) return;
    s.first = null;
    if (f.i < s.pageCount && (f.i === 0 || o.isNearView(f.i)) && f.scaleMilli === scaleOf(f.i)) s.firstTaken = f;
  }

  /** The raster the worker painted after a layout without being asked. */
  function onFirstPage(m) {
    const f = s.firstTaken;
    if (f && f.id === m.id) s.firstTaken = null;
    if (!f || f.id !== m.id || f.i !== m.i || m.id !== s.layoutVersion) {
      // A layout no longer shown, or one whose pages are asked for as usual.
      s.stale.pages++;
      return;
    }
    const band = f.base && Number.isInteger(m.y) ? { base: f.base, y: m.y } : {};
    o.onPage({ i: m.i, version: m.id, w: m.w, h: m.h, rgba: m.rgba, rasterMs: m.rasterMs, key: m.key, scaleMilli: f.scaleMilli, first: true, ...band });
    pumpPages();
  }

  /**
   * The whole meta of a "rendered" reply, completed from the meta before it when it is told
   * against that one: { meta }, or { broken } when it cannot be read. A meta told against
   * another layout than the one the page has (`lost`) breaks the chain: the next render asks for
   * a whole meta.
   */
  function wholeMeta(m) {
    let meta;
    try {
      meta = JSON.parse(m.meta);
    } catch {
      s.metaChain = null;
      s.metaSent = 0;
      s.boxPages = null;
      return { broken: true };
    }
    if (meta && meta.delta) {
      if (!s.metaChain || s.metaChain.id !== meta.delta.base) {
        s.metaChain = null;
        s.metaSent = 0;
        return { broken: true, lost: true };
      }
      meta = applyMetaDelta(s.metaChain.meta, meta);
    }
    const boxes = applyBoxSplices(s.boxPages || [], meta, m.n);
    if (!boxes) {
      // Boxes told against pages the page does not have as the engine does: all of them again.
      s.metaChain = null;
      s.metaSent = 0;
      s.boxPages = null;
      return { broken: true, lost: true };
    }
    s.boxPages = boxes.pages;
    meta = boxes.meta;
    s.metaChain = { id: m.id, meta };
    return { meta, pages: boxes.pages };
  }

  /** Handles one reply of the worker. */
  function onWorkerMessage(m) {
    switch (m?.type) {
      case 'ready':
        s.ready = true;
        localRender();
        o.onReady();
        break;
      case 'rendered': {
        if (m.id > s.renderDone) s.renderDone = m.id;
        const { meta, lost, pages } = wholeMeta(m);
        if (m.id !== s.renderSeq) {
          s.stale.renders++;
          if (meta) o.onStaleRendered({ id: m.id, n: m.n, meta, layoutMs: m.layoutMs, pages });
          break;
        }
        if (!meta) {
          if (lost) localRender(); // the same layout again, with a whole meta
          else o.onError('render meta is not JSON', m);
          break;
        }
        s.meta = meta;
        s.layoutVersion = m.id;
        s.pageCount = m.n;
        s.dims = Array.isArray(meta.dims) ? meta.dims : [];
        s.queue.clear();
        takeFirst(m.id);
        o.onRendered({ id: m.id, n: m.n, meta, layoutMs: m.layoutMs, pages });
        pumpPages();
        break;
      }
      case 'page': {
        if (m.first) {
          onFirstPage(m);
          break;
        }
        const asked = s.inFlight;
        s.inFlight = null;
        if (m.id !== s.layoutVersion || !asked || asked.i !== m.i) {
          // A raster of another layout never replaces the picture of the current one.
          s.stale.pages++;
          if (Number.isInteger(m.i) && m.i < s.pageCount) s.queue.add(m.i);
        } else {
          const band = asked.base && Number.isInteger(m.y) ? { base: asked.base, y: m.y } : {};
          o.onPage({ i: m.i, version: m.id, w: m.w, h: m.h, rgba: m.rgba, rasterMs: m.rasterMs, key: m.key, scaleMilli: asked.scaleMilli, ...band });
        }
        pumpPages();
        break;
      }
      case 'fontsDone':
        o.onFontsDone(m.count);
        localRender();
        break;
      case 'calc':
        settle(m.id, m.result);
        break;
      case 'chart':
        settle(m.id, m.ok ? { w: m.w, h: m.h, rgba: m.rgba } : null);
        break;
      case 'error':
        if (m.request === 'render' && m.id > s.renderDone) s.renderDone = m.id;
        if (m.request === 'init') {
          failStart(m.message);
          break;
        }
        if (m.request === 'page' && m.first) {
          // Asked for as usual instead, once.
          const f = s.firstTaken;
          if (f && f.id === m.id) {
            s.firstTaken = null;
            if (m.id === s.layoutVersion) requestPage(m.i);
          }
        } else if (m.request === 'page') {
          s.inFlight = null;
          pumpPages();
        } else if (m.request === 'calc' || m.request === 'chart') {
          settle(m.id, null);
        }
        console.warn('engine:', m.request, String(m.message ?? ''));
        o.onError(String(m.message ?? ''), m);
        break;
      default:
        break;
    }
  }

  return {
    initWasm,
    terminate,
    scheduleLocalRender,
    flushRender,
    localRender,
    requestPage,
    pumpPages,
    clearPageQueue,
    sendFonts,
    calc,
    chart,
    onWorkerMessage,
    /** Whether the worker answered "init"; until then the view shows native page images. */
    get ready() {
      return s.ready;
    },
    /** Whether a render is scheduled or on its way (asked for and not answered yet). */
    get rendering() {
      return s.ready && (s.soon || s.timer !== null || s.renderDone < s.renderSeq);
    },
    /** Whether starting the worker failed (native renders for the rest of the document's life). */
    get failed() {
      return s.failed;
    },
    /** The id of the latest render posted to the worker. */
    get renderSeq() {
      return s.renderSeq;
    },
    /** The id of the render whose layout is shown; page pictures of other versions are stale. */
    get layoutVersion() {
      return s.layoutVersion;
    },
    get pageCount() {
      return s.pageCount;
    },
    /** The parsed meta of the shown layout, or null. */
    get meta() {
      return s.meta;
    },
    /** Replies dropped as stale: { renders, pages }. */
    get stale() {
      return { ...s.stale };
    },
    /** Replies taken from the mailbox in an animation frame: { renders, pages }. */
    get early() {
      return { ...s.earlyCount };
    },
    get pageInFlight() {
      return s.inFlight ? { i: s.inFlight.i, id: s.inFlight.id } : null;
    },
  };
}

export { ERR, scaleMilliFor, viewArg };
