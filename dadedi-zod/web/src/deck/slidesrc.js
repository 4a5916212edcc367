// The addresses of a deck's slide images: drawn by the engine worker as they near the view (else
// the native slide images), handed to the view, its thumbnails and those waiting for a slide.
import { $ } from '../shell/dom.js';
import { compiledPageModule, keepPageModule } from '../engine/module.js';
import { rgbaBmpHeader } from './bmp.js';
import { BLANK_PX, scaleMilli, withVersion } from './geometry.js';

export function revokeAll(app) {
  for (const u of app.deck.state.objectUrls.values()) URL.revokeObjectURL(u);
  app.deck.state.objectUrls.clear();
}

// Gives slide i an address: its view image, its thumbnail and `slideSrcs` (an object address it
// replaces is revoked).
export function setSlideSrc(app, i, src) {
  const s = app.deck.state;
  const old = s.objectUrls.get(i);
  if (old && old !== src) {
    URL.revokeObjectURL(old);
    s.objectUrls.delete(i);
  }
  if (src.startsWith('blob:')) s.objectUrls.set(i, src);
  s.slideSrcs[i] = src;
  if (s.imgs[i]) s.imgs[i].src = src;
  if (s.thumbs[i]) s.thumbs[i].src = src;
  const w = s.waiters.get(i);
  if (w && src !== BLANK_PX) {
    s.waiters.delete(i);
    for (const f of w.resolve) f(src);
  }
}

export function stopWorker(app) {
  const s = app.deck.state;
  if (s.slidesWorker) s.slidesWorker.terminate();
  s.slidesWorker = null;
  if (s.observer) s.observer.disconnect();
  s.observer = null;
  if (s.thumbObserver) s.thumbObserver.disconnect();
  s.thumbObserver = null;
}

// Every slide without a drawn image takes its native address (the worker gave up).
function nativeForBlank(app) {
  const s = app.deck.state;
  s.imgs.forEach((img, i) => {
    if (s.slideSrcs[i] === BLANK_PX) setSlideSrc(app, i, img.dataset.serverSrc);
  });
}

/** The bytes the worker draws: the file as opened, or the session's package once it changed. */
async function deckBytes(app) {
  const d = app.deck;
  const f = app.currentFile;
  if (!d.deckChanged && f && f.size > 0 && /\.pptx$/i.test(f.name || '')) return f.arrayBuffer();
  const r = await fetch('/download');
  if (!r.ok) throw new Error(`download ${r.status}`);
  return r.arrayBuffer();
}

const WASM_URL = '/engine.wasm';
// A slide worker started while the page still waits for the deck's pages (`prepareSlidesWorker`),
// until the deck's view takes it; dropped when none does within AHEAD_MS.
let ahead = null;
const AHEAD_MS = 60000;
// Slides of a view shown unencoded (BMP) before the rest go as PNG: the first view's, bounded.
const BMP_SLIDES = 3;

/**
 * A slide worker, its engine started at once: with the page's compiled module when the page has
 * one, else compiled in the worker (off the page's thread, busy with the deck's pages meanwhile)
 * and handed back for the workers started later. The deck request queues behind it.
 */
function startWorker() {
  const w = new Worker('/worker.js');
  if (!postModule(w, compiledPageModule(WASM_URL))) w.postMessage({ type: 'init', wasmUrl: WASM_URL, giveModule: true });
  w.onmessage = (ev) => keepModule(ev.data);
  return w;
}

/** Starts the worker's engine with the page's module; false when there is none or it cannot be posted. */
function postModule(w, module) {
  if (!module) return false;
  try {
    w.postMessage({ type: 'init', wasmUrl: WASM_URL, module });
    return true;
  } catch (e) {
    return false;
  }
}

/** A worker's "ready" with the module it compiled: kept as the page's. */
function keepModule(m) {
  if (m && m.type === 'ready' && m.module) keepPageModule(WASM_URL, m.module);
}

/**
 * A deck is about to open: its slide worker and its engine start now, while the page waits for
 * the deck's pages; the deck's view takes it. Never throws.
 */
export function prepareSlidesWorker() {
  dropAhead();
  try {
    ahead = { w: startWorker(), timer: setTimeout(dropAhead, AHEAD_MS) };
  } catch (e) {
    ahead = null;
  }
}

function dropAhead() {
  if (!ahead) return;
  clearTimeout(ahead.timer);
  ahead.w.terminate();
  ahead = null;
}

/** The worker started ahead, taken from its slot; null when there is none. */
function takeAhead() {
  const a = ahead;
  if (a) clearTimeout(a.timer);
  ahead = null;
  return a;
}

/**
 * Starts the slide worker of this view (the one started ahead when there is one); the images
 * stay blank until it draws them. The slides near the view are asked for with the deck, so the
 * worker draws them as soon as it has read it.
 */
export async function renderSlidesWasm(app, p) {
  const s = app.deck.state;
  const a = takeAhead();
  let w = a ? a.w : null;
  // Slides wanted meanwhile (the show, a thumbnail) wait for the worker: asked for once the deck
  // is posted, else given their native images.
  s.requestSlide = () => {};
  let bytes;
  try {
    bytes = await deckBytes(app);
  } catch (e) {
    if (w) w.terminate();
    if (app.deck.state === s) nativeForBlank(app);
    return;
  }
  if (app.deck.state !== s) {
    if (w) w.terminate();
    return;
  }
  if (s.slidesWorker) s.slidesWorker.terminate();
  try {
    w ??= startWorker();
  } catch (e) {
    nativeForBlank(app);
    return;
  }
  s.slidesWorker = w;
  // The worker's requests: the next id, slide by request id, the slides asked for, and whether
  // it accepted the deck.
  const job = { s, w, p, nextId: 1, pending: new Map(), requested: new Set(), accepted: false, bmpLeft: BMP_SLIDES };
  job.request = (i) => requestSlide(job, i);
  s.requestSlide = job.request;
  w.onmessage = (ev) => {
    if (mine(app, job)) onSlideReply(app, job, ev.data || {});
  };
  w.onerror = () => {
    if (!mine(app, job)) return;
    stopWorker(app);
    nativeForBlank(app);
  };
  w.postMessage({ type: 'deck', id: job.nextId++, wasmUrl: WASM_URL, deck: bytes }, [bytes]);
  observe(app, job.request);
  // Slides asked for before the deck was posted (the show, a thumbnail).
  for (const i of s.waiters.keys()) job.request(i);
}

/** Whether a worker's job still draws the deck shown. */
function mine(app, job) {
  return app.deck.state === job.s && job.s.slidesWorker === job.w;
}

/** Asks the worker for slide i, once (it queues behind the deck). */
function requestSlide(job, i) {
  const { s, w, p } = job;
  if (job.requested.has(i) || i < 0 || i >= s.imgs.length) return;
  job.requested.add(i);
  const id = job.nextId++;
  job.pending.set(id, i);
  w.postMessage({ type: 'slide', id, i, scaleMilli: scaleMilli((p.dims || [])[i]) });
}

/**
 * A reply of the slide worker: its engine started (with the module it compiled), the deck
 * accepted or refused, a slide drawn, or one it failed.
 */
function onSlideReply(app, job, m) {
  const { s } = job;
  keepModule(m);
  if (m.type === 'deck') {
    if (m.n !== s.imgs.length) {
      stopWorker(app);
      nativeForBlank(app);
      return;
    }
    job.accepted = true;
  } else if (m.type === 'slide') {
    job.pending.delete(m.id);
    const rgba = new Uint8Array(m.rgba.buffer, m.rgba.byteOffset, m.w * m.h * 4);
    if (job.bmpLeft > 0) {
      // The first slides of a view are shown as their raster's bytes behind a BMP header: nothing
      // is encoded before the deck shows.
      job.bmpLeft -= 1;
      setSlideSrc(app, m.i, URL.createObjectURL(new Blob([rgbaBmpHeader(m.w, m.h), rgba], { type: 'image/bmp' })));
      return;
    }
    // Later ones as PNG: a slide's raw bytes are megabytes, held as long as its address lives.
    const c = document.createElement('canvas');
    c.width = m.w;
    c.height = m.h;
    c.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length), m.w, m.h), 0, 0);
    c.toBlob((blob) => {
      if (!mine(app, job)) return;
      if (blob) setSlideSrc(app, m.i, URL.createObjectURL(blob));
      else setSlideSrc(app, m.i, s.imgs[m.i].dataset.serverSrc);
    }, 'image/png');
  } else if (m.type === 'error') {
    if (!job.accepted) {
      // The worker cannot start its engine or read the deck (the slides asked for with it fail
      // too): the native images stay.
      stopWorker(app);
      nativeForBlank(app);
      return;
    }
    // A slide it fails to draw takes its native address.
    const i = job.pending.get(m.id);
    job.pending.delete(m.id);
    if (i !== undefined && s.imgs[i]) setSlideSrc(app, i, s.imgs[i].dataset.serverSrc);
  }
}

// Slides are asked for as their images near the view, thumbnails as they come into the strip.
function observe(app, request) {
  const s = app.deck.state;
  s.observer = new IntersectionObserver((entries) => {
    for (const e of entries) {
      if (!e.isIntersecting) continue;
      s.observer.unobserve(e.target);
      request(Number(e.target.dataset.slide));
    }
  }, { root: $('view'), rootMargin: '800px' });
  s.imgs.forEach((img, i) => { if (s.slideSrcs[i] === BLANK_PX) s.observer.observe(img); });
  s.thumbObserver = new IntersectionObserver((entries) => {
    for (const e of entries) {
      if (!e.isIntersecting) continue;
      s.thumbObserver.unobserve(e.target);
      const i = Number(e.target.dataset.slide);
      if (s.slideSrcs[i] === BLANK_PX) request(i);
    }
  });
  s.thumbs.forEach((t) => s.thumbObserver.observe(t));
}

/** Resolves with slide i's address once it has one (asks the worker for it when blank). */
export function ensureSlide(app, i) {
  const s = app.deck.state;
  const src = s.slideSrcs[i];
  if (src && src !== BLANK_PX) return Promise.resolve(src);
  return new Promise((resolve) => {
    let w = s.waiters.get(i);
    if (!w) s.waiters.set(i, (w = { resolve: [] }));
    w.resolve.push(resolve);
    if (s.requestSlide) s.requestSlide(i);
    else if (!s.slidesWorker) setSlideSrc(app, i, s.imgs[i].dataset.serverSrc);
  });
}

/** Every slide image's version moves to `v` (object addresses stay). */
export function bumpVersions(app, v) {
  const s = app.deck.state;
  s.imgs.forEach((img, i) => {
    img.dataset.serverSrc = withVersion(img.dataset.serverSrc, v);
    if (s.slideSrcs[i].startsWith('/')) setSlideSrc(app, i, withVersion(s.slideSrcs[i], v));
  });
}
