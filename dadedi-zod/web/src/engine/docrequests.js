// What the page asks of the document worker: renders, page rasters, device fonts, calc and charts.
import { markComing } from './mailbox.js';
import { scaleMilliFor, viewArg } from './protocol.js';
import { post } from './docrecord.js';
import { askFrame } from './docmailbox.js';

/** Debounce of a render after the last change, in milliseconds. */
export const RENDER_DEBOUNCE_MS = 8;

/**
 * Schedules a render (only once the engine is ready). A worker that has answered every render
 * lays the change out as soon as the task that made it ends, so a single letter waits for no
 * timer and the edits of one task go together; while a render is on its way, changes wait 8 ms
 * after the last one, so a burst of typing is laid out once.
 */
export function scheduleLocalRender(dw) {
  const { o, s } = dw;
  if (!s.life.ready) return;
  if (s.render.timer !== null) o.clearTimeout(s.render.timer);
  s.render.timer = null;
  if (s.render.soon) return;
  if (s.render.done === s.render.seq) {
    s.render.soon = true;
    queueMicrotask(() => {
      if (!s.render.soon) return;
      s.render.soon = false;
      localRender(dw);
    });
    return;
  }
  s.render.timer = o.setTimeout(() => {
    s.render.timer = null;
    localRender(dw);
  }, RENDER_DEBOUNCE_MS);
}

/**
 * An edit is complete: a render waiting for the end of the task is posted now, so the worker
 * lays it out while the page does the rest of the task (caret, input method, scrolling).
 */
export function flushRender(dw) {
  const { s } = dw;
  if (!s.render.soon) return;
  s.render.soon = false;
  localRender(dw);
}

/**
 * Posts "render" now with the whole op list and the current view.
 * @returns {number|null} the request's id, or null when the engine is not ready
 */
export function localRender(dw) {
  const { o, s } = dw;
  if (!s.life.ready || !s.life.worker || !o.hasModel()) return null;
  const id = ++s.render.seq;
  const first = firstPageRequest(dw);
  s.pages.first = first ? { id, ...first } : null;
  if (s.mailbox.box) markComing(s.mailbox.box, id);
  post(dw, { type: 'render', id, metaBase: s.chain.sent, ops: String(o.getOps() ?? ''), view: viewArg(o.getView() ?? {}), ...(first ? { page: first } : {}) });
  s.chain.sent = id;
  askFrame(dw);
  return id;
}

/** The `page` member of a render request: the page named by `firstPage`, with its scale and kept raster. */
function firstPageRequest(dw) {
  const { o, s } = dw;
  if (s.layout.version === 0) return null;
  const i = o.firstPage();
  if (!Number.isInteger(i) || i < 0 || i >= s.layout.pageCount) return null;
  const scaleMilli = scaleOf(dw, i);
  const base = o.pictureBase(i, scaleMilli) || null;
  const seen = base ? o.seenRows(i) : null;
  return { i, scaleMilli, ...(base ? { base } : {}), ...(seen ? { seen } : {}) };
}

/** The scale of a raster of page i in the shown layout. */
export function scaleOf(dw, i) {
  const { o, s } = dw;
  const pageW = s.layout.dims[i]?.w ?? s.layout.dims[0]?.w ?? s.layout.meta?.page?.w ?? 2480;
  return scaleMilliFor(o.canvasWidth(i), pageW);
}

/** Queues page i for a raster of the current layout and pumps. */
export function requestPage(dw, i) {
  const { s } = dw;
  if (!Number.isInteger(i) || i < 0) return;
  // The raster on its way already shows the current layout: asking again would draw it twice.
  if (s.pages.inFlight && s.pages.inFlight.i === i && s.pages.inFlight.id === s.layout.version) return;
  if (s.pages.firstTaken && s.pages.firstTaken.i === i && s.pages.firstTaken.id === s.layout.version) return;
  s.pages.queue.add(i);
  pumpPages(dw);
}

/** Sends the next page request when none is in flight: the queued page nearest the current one. */
export function pumpPages(dw) {
  const { o, s } = dw;
  if (s.pages.inFlight || !s.life.ready || !s.life.worker || s.layout.version === 0) return;
  const cur = o.currentPage() ?? 0;
  const order = [...s.pages.queue].sort((a, b) => Math.abs(a - cur) - Math.abs(b - cur) || a - b);
  for (const i of order) {
    s.pages.queue.delete(i);
    if (i >= s.layout.pageCount) continue;
    if (i !== 0 && !o.isNearView(i)) continue;
    const scaleMilli = scaleOf(dw, i);
    const base = o.pictureBase(i, scaleMilli) || null;
    s.pages.inFlight = { i, id: s.layout.version, base, scaleMilli };
    post(dw, { type: 'page', id: s.layout.version, i, scaleMilli, ...(base ? { base } : {}) });
    return;
  }
}

/** Forgets queued page requests (the one in flight still answers). */
export function clearPageQueue(dw) {
  const { s } = dw;
  s.pages.queue.clear();
}

/**
 * Registers device fonts with the worker's engine ("fontsDone" comes back with the count).
 * @param {ArrayBuffer[]} buffers font files; transferred
 */
export function sendFonts(dw, buffers) {
  const { s } = dw;
  if (!s.life.worker) return false;
  post(dw, { type: 'fonts', fonts: buffers }, buffers);
  return true;
}

function call(dw, type, msg, transfer) {
  const { s } = dw;
  if (!s.life.ready || !s.life.worker) return Promise.resolve(null);
  const id = ++s.calls.seq;
  return new Promise((resolve) => {
    s.calls.pending.set(id, { resolve, type });
    post(dw, { ...msg, type, id }, transfer);
  });
}

/**
 * Evaluates a table formula over the table's cell texts.
 * @returns {Promise<string|null>} the result text; null when the engine is not ready or failed
 */
export function calc(dw, formula, grid, r, c) {
  return call(dw, 'calc', { formula, grid, r, c });
}

/**
 * Draws a chart spec at a pixel size.
 * @returns {Promise<{w: number, h: number, rgba: Uint8Array}|null>} null when it cannot be drawn
 */
export function chart(dw, spec, w, h) {
  const { o } = dw;
  return call(dw, 'chart', { wasmUrl: o.wasmUrl, spec: typeof spec === 'string' ? spec : JSON.stringify(spec), w, h });
}
