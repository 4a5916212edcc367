// The addresses of a deck's slide images: drawn by the engine worker as they near the view (else
// the native slide images), handed to the view, its thumbnails and those waiting for a slide.
import { $ } from '../shell/dom.js';
import { fetchFontPack } from '../engine/fontpack.js';
import { pageEngineModule } from '../engine/module.js';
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
// The font pack the page hands to every slide worker, fetched once.
const pageFonts = { buffers: null };
// A slide worker started while the page still waits for the deck's pages (`prepareSlidesWorker`),
// until the deck's view takes it; dropped when none does within AHEAD_MS.
let ahead = null;
const AHEAD_MS = 60000;

/**
 * A slide worker with the page's compiled engine module and font pack: `posted` resolves once
 * they are posted to it (or cannot be: it then compiles and fetches its own), the deck to come
 * after them.
 */
function startWorker() {
  const w = new Worker('/worker.js');
  const fetchFn = (u) => fetch(u);
  const module = pageEngineModule(WASM_URL, fetchFn).catch(() => null);
  const fonts = fetchFontPack('', { fetch: fetchFn, kept: pageFonts }).catch(() => null);
  const posted = Promise.all([module, fonts]).then(([m, f]) => {
    if (!m && !f) return;
    try {
      w.postMessage({ type: 'init', wasmUrl: WASM_URL, ...(m ? { module: m } : {}), ...(f ? { fontPack: f } : {}) });
    } catch (e) {
      // Nothing could be cloned: the deck request starts the engine in the worker.
    }
  });
  return { w, posted };
}

/**
 * A deck is about to open: its slide worker starts now, and the page's engine module compiles,
 * while the page waits for the deck's pages; the deck's view takes it. Never throws.
 */
export function prepareSlidesWorker() {
  dropAhead();
  try {
    ahead = { ...startWorker(), timer: setTimeout(dropAhead, AHEAD_MS) };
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
  let started = takeAhead();
  // Slides wanted meanwhile (the show, a thumbnail) wait for the worker: asked for once the deck
  // is posted, else given their native images.
  s.requestSlide = () => {};
  let bytes;
  try {
    bytes = await deckBytes(app);
  } catch (e) {
    if (started) started.w.terminate();
    if (app.deck.state === s) nativeForBlank(app);
    return;
  }
  if (app.deck.state !== s) {
    if (started) started.w.terminate();
    return;
  }
  if (s.slidesWorker) s.slidesWorker.terminate();
  try {
    started ??= startWorker();
  } catch (e) {
    nativeForBlank(app);
    return;
  }
  const { w } = started;
  s.slidesWorker = w;
  // The worker's requests: the next id, slide by request id, the slides asked for, whether the
  // deck was posted and whether the worker accepted it.
  const job = { s, w, p, nextId: 1, pending: new Map(), requested: new Set(), posted: false, accepted: false };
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
  await started.posted;
  if (!mine(app, job)) return;
  w.postMessage({ type: 'deck', id: job.nextId++, wasmUrl: WASM_URL, deck: bytes }, [bytes]);
  job.posted = true;
  observe(app, job.request);
  // Slides asked for before the deck was posted (the show, a thumbnail).
  for (const i of s.waiters.keys()) job.request(i);
}

/** Whether a worker's job still draws the deck shown. */
function mine(app, job) {
  return app.deck.state === job.s && job.s.slidesWorker === job.w;
}

/** Asks the worker for slide i once the deck is posted, once (it queues behind the deck). */
function requestSlide(job, i) {
  const { s, w, p } = job;
  if (!job.posted || job.requested.has(i) || i < 0 || i >= s.imgs.length) return;
  job.requested.add(i);
  const id = job.nextId++;
  job.pending.set(id, i);
  w.postMessage({ type: 'slide', id, i, scaleMilli: scaleMilli((p.dims || [])[i]), png: true });
}

/**
 * A reply of the slide worker: the deck accepted or refused, a slide drawn, or one it failed
 * (its engine's start, "ready", needs no answer).
 */
function onSlideReply(app, job, m) {
  const { s } = job;
  if (m.type === 'deck') {
    if (m.n !== s.imgs.length) {
      stopWorker(app);
      nativeForBlank(app);
      return;
    }
    job.accepted = true;
  } else if (m.type === 'slide') {
    job.pending.delete(m.id);
    // The worker's PNG is the raster's bytes as they are: shown as it is, nothing encoded here.
    if (m.png) setSlideSrc(app, m.i, URL.createObjectURL(new Blob([m.png], { type: 'image/png' })));
    else if (s.imgs[m.i]) setSlideSrc(app, m.i, s.imgs[m.i].dataset.serverSrc);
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
