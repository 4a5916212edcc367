// How the page takes the document worker's replies: layouts, page rasters, calc and chart results, failures.
import { applyBoxSplices, applyMetaDelta } from './metadelta.js';
import { failStart } from './docrecord.js';
import { localRender, pumpPages, requestPage, scaleOf } from './docrequests.js';

function settle(dw, id, value) {
  const { s } = dw;
  const c = s.calls.pending.get(id);
  if (!c) return false;
  s.calls.pending.delete(id);
  c.resolve(value);
  return true;
}

/**
 * The layout `id` is shown: the page its request named is painted by the worker next, unless
 * the layout took it away or the view now wants it at another scale or not at all.
 */
function takeFirst(dw, id) {
  const { o, s } = dw;
  const f = s.pages.first;
  s.pages.firstTaken = null;
  if (!f || f.id !== id) return;
  s.pages.first = null;
  if (f.i < s.layout.pageCount && (f.i === 0 || o.isNearView(f.i)) && f.scaleMilli === scaleOf(dw, f.i)) s.pages.firstTaken = f;
}

/** The raster the worker painted after a layout without being asked. */
function onFirstPage(dw, m) {
  const { o, s } = dw;
  const f = s.pages.firstTaken;
  if (f && f.id === m.id) s.pages.firstTaken = null;
  if (!f || f.id !== m.id || f.i !== m.i || m.id !== s.layout.version) {
    // A layout no longer shown, or one whose pages are asked for as usual.
    s.stale.pages++;
    return;
  }
  const band = f.base && Number.isInteger(m.y) ? { base: f.base, y: m.y } : {};
  // Until its other rows are in, a later band of the page must not be read ahead of them.
  s.pages.restFor = m.more && band.base ? { i: m.i, key: m.key } : null;
  o.onPage({ i: m.i, version: m.id, w: m.w, h: m.h, rgba: m.rgba, rasterMs: m.rasterMs, key: m.key, scaleMilli: f.scaleMilli, first: true, ...band });
  pumpPages(dw);
}

/**
 * The other rows of a band whose rows on screen came first: they go into the raster those rows
 * went into, whatever layout the page shows by now (its picture is that raster's until they are in).
 */
function onRestPage(dw, m) {
  const { o, s } = dw;
  const r = s.pages.restFor;
  if (!r || r.i !== m.i || r.key !== m.key) {
    s.stale.pages++;
    return;
  }
  s.pages.restFor = null;
  o.onPage({ i: m.i, version: m.id, w: m.w, h: m.h, rgba: m.rgba, rasterMs: m.rasterMs, key: m.key, base: m.key, y: m.y, rest: true });
}

/**
 * The whole meta of a "rendered" reply, completed from the meta before it when it is told
 * against that one: { meta }, or { broken } when it cannot be read. A meta told against
 * another layout than the one the page has (`lost`) breaks the chain: the next render asks for
 * a whole meta.
 */
function wholeMeta(dw, m) {
  const { s } = dw;
  let meta;
  try {
    meta = JSON.parse(m.meta);
  } catch {
    s.chain.meta = null;
    s.chain.sent = 0;
    s.chain.boxPages = null;
    return { broken: true };
  }
  if (meta && meta.delta) {
    if (!s.chain.meta || s.chain.meta.id !== meta.delta.base) {
      s.chain.meta = null;
      s.chain.sent = 0;
      return { broken: true, lost: true };
    }
    meta = applyMetaDelta(s.chain.meta.meta, meta);
  }
  const boxes = applyBoxSplices(s.chain.boxPages || [], meta, m.n);
  if (!boxes) {
    // Boxes told against pages the page does not have as the engine does: all of them again.
    s.chain.meta = null;
    s.chain.sent = 0;
    s.chain.boxPages = null;
    return { broken: true, lost: true };
  }
  s.chain.boxPages = boxes.pages;
  meta = boxes.meta;
  s.chain.meta = { id: m.id, meta };
  return { meta, pages: boxes.pages };
}

/** A layout of the worker: shown when it is the latest render's, else counted as stale. */
function onRendered(dw, m) {
  const { o, s } = dw;
  if (m.id > s.render.done) s.render.done = m.id;
  const { meta, lost, pages } = wholeMeta(dw, m);
  if (m.id !== s.render.seq) {
    s.stale.renders++;
    if (meta) o.onStaleRendered({ id: m.id, n: m.n, meta, layoutMs: m.layoutMs, pages });
    return;
  }
  if (!meta) {
    if (lost) localRender(dw); // the same layout again, with a whole meta
    else o.onError('render meta is not JSON', m);
    return;
  }
  s.layout.meta = meta;
  s.layout.version = m.id;
  s.layout.pageCount = m.n;
  s.layout.dims = Array.isArray(meta.dims) ? meta.dims : [];
  s.pages.queue.clear();
  takeFirst(dw, m.id);
  o.onRendered({ id: m.id, n: m.n, meta, layoutMs: m.layoutMs, pages });
  pumpPages(dw);
}

/** A page raster of the worker: handed to the view when it shows the layout shown. */
function onPage(dw, m) {
  const { o, s } = dw;
  if (m.first) {
    onFirstPage(dw, m);
    return;
  }
  if (m.rest) {
    onRestPage(dw, m);
    return;
  }
  const asked = s.pages.inFlight;
  s.pages.inFlight = null;
  if (m.id !== s.layout.version || !asked || asked.i !== m.i) {
    // A raster of another layout never replaces the picture of the current one.
    s.stale.pages++;
    if (Number.isInteger(m.i) && m.i < s.layout.pageCount) s.pages.queue.add(m.i);
  } else {
    const band = asked.base && Number.isInteger(m.y) ? { base: asked.base, y: m.y } : {};
    o.onPage({ i: m.i, version: m.id, w: m.w, h: m.h, rgba: m.rgba, rasterMs: m.rasterMs, key: m.key, scaleMilli: asked.scaleMilli, ...band });
  }
  pumpPages(dw);
}

/** A request the worker failed: the start fails, a page is asked for again or the next one is. */
function onFailure(dw, m) {
  const { o, s } = dw;
  if (m.request === 'render' && m.id > s.render.done) s.render.done = m.id;
  if (m.request === 'init') {
    failStart(dw, m.message);
    return;
  }
  if (m.request === 'page' && m.rest) {
    // The raster the band's first rows went into is not whole: the page is asked for again whole.
    const r = s.pages.restFor;
    s.pages.restFor = null;
    if (r && r.i === m.i) o.onPage({ i: m.i, version: m.id, w: 0, h: 0, rgba: new Uint8Array(0), key: r.key, base: r.key, rest: true, lost: true });
  } else if (m.request === 'page' && m.first) {
    // Asked for as usual instead, once.
    const f = s.pages.firstTaken;
    if (f && f.id === m.id) {
      s.pages.firstTaken = null;
      if (m.id === s.layout.version) requestPage(dw, m.i);
    }
  } else if (m.request === 'page') {
    s.pages.inFlight = null;
    pumpPages(dw);
  } else if (m.request === 'calc' || m.request === 'chart') {
    settle(dw, m.id, null);
  }
  console.warn('engine:', m.request, String(m.message ?? ''));
  o.onError(String(m.message ?? ''), m);
}

/** Handles one reply of the worker. */
export function onWorkerMessage(dw, m) {
  const { o, s } = dw;
  switch (m?.type) {
    case 'ready':
      s.life.ready = true;
      localRender(dw);
      o.onReady();
      break;
    case 'rendered':
      onRendered(dw, m);
      break;
    case 'page':
      onPage(dw, m);
      break;
    case 'fontsDone':
      o.onFontsDone(m.count);
      localRender(dw);
      break;
    case 'calc':
      settle(dw, m.id, m.result);
      break;
    case 'chart':
      settle(dw, m.id, m.ok ? { w: m.w, h: m.h, rgba: m.rgba } : null);
      break;
    case 'error':
      onFailure(dw, m);
      break;
    default:
      break;
  }
}
