// The addresses of a deck's slide images: drawn by the engine worker as they near the view (else
// the native slide images), handed to the view, its thumbnails and those waiting for a slide.
import { $ } from '../shell/dom.js';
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

/** Starts the slide worker of this view; the images stay blank until it draws them. */
export async function renderSlidesWasm(app, p) {
  const s = app.deck.state;
  let bytes;
  try {
    bytes = await deckBytes(app);
  } catch (e) {
    if (app.deck.state === s) nativeForBlank(app);
    return;
  }
  if (app.deck.state !== s) return;
  if (s.slidesWorker) s.slidesWorker.terminate();
  let w;
  try {
    w = new Worker('/worker.js');
  } catch (e) {
    nativeForBlank(app);
    return;
  }
  s.slidesWorker = w;
  // The worker's requests: the next id, slide by request id, the slides asked for, and whether
  // it accepted the deck.
  const job = { s, w, p, nextId: 1, pending: new Map(), requested: new Set(), accepted: false };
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
  w.postMessage({ type: 'deck', id: job.nextId++, wasmUrl: '/engine.wasm', deck: bytes }, [bytes]);
}

/** Whether a worker's job still draws the deck shown. */
function mine(app, job) {
  return app.deck.state === job.s && job.s.slidesWorker === job.w;
}

/** Asks the worker for slide i once it accepted the deck, once. */
function requestSlide(job, i) {
  const { s, w, p } = job;
  if (!job.accepted || job.requested.has(i) || i < 0 || i >= s.imgs.length) return;
  job.requested.add(i);
  const id = job.nextId++;
  job.pending.set(id, i);
  w.postMessage({ type: 'slide', id, i, scaleMilli: scaleMilli((p.dims || [])[i]) });
}

/** A reply of the slide worker: the deck accepted or refused, a slide drawn, or one it failed. */
function onSlideReply(app, job, m) {
  const { s, request } = job;
  if (m.type === 'deck') {
    if (m.n !== s.imgs.length) {
      stopWorker(app);
      nativeForBlank(app);
      return;
    }
    job.accepted = true;
    observe(app, request);
    // Slides asked for before the worker was ready (the show, a thumbnail).
    for (const i of s.waiters.keys()) request(i);
  } else if (m.type === 'slide') {
    job.pending.delete(m.id);
    const c = document.createElement('canvas');
    c.width = m.w;
    c.height = m.h;
    c.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(m.rgba.buffer, m.rgba.byteOffset, m.w * m.h * 4), m.w, m.h), 0, 0);
    c.toBlob((blob) => {
      if (!mine(app, job)) return;
      if (blob) setSlideSrc(app, m.i, URL.createObjectURL(blob));
      else setSlideSrc(app, m.i, s.imgs[m.i].dataset.serverSrc);
    }, 'image/png');
  } else if (m.type === 'error') {
    if (!job.accepted) {
      // The worker cannot read the deck: the native images stay.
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
