// The record of one page's document worker controller: its options and its state in named parts;
// posting to the worker and stopping it.
import { pageEngineModule } from './module.js';

/**
 * The longest the page waits in the frame after a key for the worker to finish writing that
 * key's layout and band into the mailbox: a few milliseconds of the frame put the letter on screen
 * in it instead of a frame later. What the frame does after the wait (the band put in, the canvas
 * painted, style, layout and compositing: about 4 ms) still fits in its 16.7 ms; a longer wait
 * would make the frame itself late.
 */
export const FRAME_WAIT_MS = 10;

/**
 * The same wait in the desktop window's web view (WebKitGTK), which hands the page a worker's
 * message only after the frame after a key and the timers due by then: at light load 25-50 ms
 * after the worker posted it, under load 50-200. A layout or band that misses the frame there is
 * shown that much later, so the frame waits longer for it. The wait ends as soon as the worker
 * says nothing more of the render comes; a key typed meanwhile waits for it at most this long.
 */
export const WINDOW_FRAME_WAIT_MS = 40;

/**
 * How long the frame after a key waits for that key's band once the worker has started painting
 * it (its layout taken in): a line that wraps brings a band of a few hundred rows, painted in
 * about 10 ms, which the frame's own wait misses, so its letter showed a frame or more later. The
 * frame ends late then, but with the letter in it. Later frames wait for the band only as long as
 * for a layout (`bandDue`), so a slow band never holds many frames.
 */
export const FRAME_BAND_WAIT_MS = 20;

/**
 * Frames after a key that look again for its replies while the worker is still writing them
 * (its band painted longer than a frame's wait): each waits as the first did.
 */
export const FRAME_READS_MAX = 8;

/** The controller's options: what the view gave over the defaults (see `createDocWorker`). */
export function docWorkerOptions(opts) {
  return {
  workerUrl: '/worker.js',
  wasmUrl: '/engine.wasm',
  fetch: (u) => globalThis.fetch(u),
  createWorker: (u) => new Worker(u),
  engineModule: pageEngineModule,
  fontPack: true,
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
  seenRows: () => null,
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
}

/** A fresh state of the controller, in parts: the worker, renders, the shown layout, the meta chain, page requests, calc and chart calls, the mailbox, and stale replies. */
export function docWorkerState() {
  return {
    life: {
      worker: null,
      ready: false,
      failed: false,
      generation: 0,
    },
    render: {
      seq: 0, // id of the latest render request
      done: 0, // id of the latest render the worker answered (laid out or failed)
      soon: false, // a render is queued for the end of the current task
      timer: null,
    },
    layout: {
      version: 0, // id of the render whose result is shown (0: none yet)
      pageCount: 0,
      dims: [], // page sizes of the shown layout
      meta: null,
    },
    // The whole meta of the latest layout the worker described, in the worker's order (stale ones
    // too: the next meta is told against it), with its render id; the id of the last render
    // asked for, whose meta the next one may be told against; and the boxes of every page of that
    // layout (page → list), which a render's boxes are told against.
    chain: {
      meta: null,
      sent: 0,
      boxPages: null,
    },
    pages: {
      queue: new Set(), // pages waiting for a raster
      inFlight: null, // { i, id } of the one page request on its way
      // { id, i, scaleMilli, base } of the page the latest render request named, and the one the
      // worker paints for the layout shown (moved there when that layout came and still wants it).
      first: null,
      firstTaken: null,
      // { i, key } of the band whose rows on screen came and whose other rows are still to come.
      restFor: null,
    },
    calls: {
      pending: new Map(), // id → { resolve, type } of calc and chart requests
      seq: 0,
    },
    // The shared mailbox (null: replies come only as messages), whether an animation frame is
    // asked to read it, the replies taken from it whose messages are still to come (dropped
    // then), and how many were taken.
    mailbox: {
      box: null,
      frameAsked: false,
      // The render the frames look for, and how many frames have looked for it.
      frameFor: 0,
      frameReads: 0,
      // Until when a frame waits for that render's band once it is being painted: set by the
      // key's frame (0: not yet), passed by the time a later frame comes.
      bandDue: 0,
      early: { rendered: 0, page: null },
      earlyCount: { renders: 0, pages: 0 },
    },
    stale: { renders: 0, pages: 0 },
  };
}

export function post(dw, msg, transfer) {
  const { s } = dw;
  s.life.worker.postMessage(msg, transfer ?? []);
}

/** Stops the worker; pending calc and chart requests resolve with nothing. */
export function terminate(dw) {
  const { o, s } = dw;
  if (s.render.timer !== null) o.clearTimeout(s.render.timer);
  s.render.timer = null;
  if (s.life.worker) s.life.worker.terminate();
  s.life.worker = null;
  s.life.ready = false;
  s.mailbox.box = null;
  s.mailbox.early = { rendered: 0, page: null };
  s.pages.queue.clear();
  s.pages.inFlight = null;
  s.pages.first = null;
  s.pages.firstTaken = null;
  s.pages.restFor = null;
  for (const { resolve } of s.calls.pending.values()) resolve(null);
  s.calls.pending.clear();
}

export function failStart(dw, message) {
  const { o, s } = dw;
  const wasReady = s.life.ready;
  terminate(dw);
  s.life.failed = true;
  console.warn('engine: the page stays on native page images:', String(message));
  if (!wasReady) o.onError(String(message), { type: 'error', request: 'init', message });
}
