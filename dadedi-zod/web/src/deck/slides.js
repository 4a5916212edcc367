// The slides of an open deck: one image per slide in the view (drawn by the engine worker as it
// nears the viewport, else the native slide images), the slide strip with its menu, the slide
// nearest the view's middle, and the speaker notes. The view's state lives in `app.deck`.
import { $ } from '../shell/dom.js';
import { BLANK_PX, nativeSlideSrc } from './geometry.js';
import { bumpVersions, ensureSlide, prepareSlidesWorker, renderSlidesWasm, revokeAll, setSlideSrc, stopWorker } from './slidesrc.js';
import { buildFilmstrip, currentIndex, highlightFilmstrip, loadNotes, showNotes, stripMenu } from './filmstrip.js';

/** Whether the engine worker draws the slides of this payload. */
export function wasmSlidesEnabled(p, query, win = globalThis) {
  return !!p && p.format === 'pptx' && query.get('wasmpptx') !== '0'
    && typeof win.Worker === 'function' && typeof win.WebAssembly === 'object';
}

/** A fresh deck state: what the view of one payload holds. */
export function deckState() {
  return {
    payload: null,
    slideSrcs: [],
    slideIsDeck: false,
    sheetEditable: false,
    sheetShapes: [],
    slideTransitions: [],
    slideNotes: [],
    presentIdx: 0,
    selShape: null,
    slidesWorker: null,
    imgs: [],
    wraps: [],
    thumbs: [],
    current: 0,
    // Object addresses of worker-drawn slides, by slide: revoked when replaced or the view goes.
    objectUrls: new Map(),
    // Waiters of slides requested from the worker, by slide index.
    waiters: new Map(),
    // Asks the worker for slide i once it accepted the deck (set by the worker's start).
    requestSlide: null,
    observer: null,
    thumbObserver: null,
  };
}

/** Adds the slide view's functions to `app.deck`. */
export function installSlides(app) {
  const d = app.deck;

  // The current slide follows the scroll.
  let scrollQueued = false;
  $('view').addEventListener('scroll', () => {
    if (scrollQueued || !d.state || !d.state.slideIsDeck || !document.body.classList.contains('hasdoc')) return;
    scrollQueued = true;
    requestAnimationFrame(() => {
      scrollQueued = false;
      if (!d.state || !d.state.wraps.length) return;
      const i = currentIndex(app);
      if (i !== d.state.current) highlightFilmstrip(app, i);
    });
  }, { passive: true });

  Object.assign(d, {
    showDeck: (p) => showDeck(app, p),
    closeDeck: () => closeDeck(app),
    renderSlidesWasm: (p) => renderSlidesWasm(app, p),
    // A file about to be opened: when it is a deck the worker will draw, its worker starts now.
    prepareSlides: (name) => {
      if (/\.pptx$/i.test(name || '') && wasmSlidesEnabled({ format: 'pptx' }, app.query)) prepareSlidesWorker();
    },
    slideMenu: (x, y, k) => stripMenu(app, x, y, k),
    buildFilmstrip: () => buildFilmstrip(app),
    highlightFilmstrip: (idx) => highlightFilmstrip(app, idx),
    loadNotes: () => loadNotes(app),
    showNotes: (idx) => showNotes(app, idx),
    currentSlideIndex: () => currentIndex(app),
    setSlideSrc: (i, src) => setSlideSrc(app, i, src),
    ensureSlide: (i) => ensureSlide(app, i),
    bumpVersions: (v) => bumpVersions(app, v),
    stopSlidesWorker: () => stopWorker(app),
  });
}

/** The deck view of a payload: images in `vpagewrap`s, the worker or the native addresses. */
function showDeck(app, p) {
  const d = app.deck;
  if (d.state) {
    stopWorker(app);
    revokeAll(app);
  }
  const s = deckState();
  d.state = s;
  // Whether the deck changed since it was opened: the worker then draws the session's package.
  if (!d.reloading) d.deckChanged = false;
  s.payload = p;
  s.slideIsDeck = p.format === 'pptx' || p.format === 'ppt';
  s.sheetEditable = !!p.editable;
  s.sheetShapes = Array.isArray(p.shapes) ? p.shapes : [];
  s.slideTransitions = Array.isArray(p.transitions) ? p.transitions : [];
  const n = p.pageCount || 0;
  const view = app.editor.view;
  const native = (i) => nativeSlideSrc(i + 1, p.v);
  const worker = wasmSlidesEnabled(p, app.query);
  view.showImages(n, p.dims || [], (i) => (worker ? BLANK_PX : native(i)));
  const host = $('view');
  view.vpages.forEach((img, i) => {
    const wrap = document.createElement('div');
    wrap.className = 'vpagewrap';
    wrap.dataset.slide = String(i);
    img.dataset.slide = String(i);
    img.dataset.serverSrc = native(i);
    img.draggable = false;
    host.insertBefore(wrap, img);
    wrap.append(img);
    s.imgs.push(img);
    s.wraps.push(wrap);
    s.slideSrcs.push(img.getAttribute('src'));
  });
  if (!n) {
    const note = document.createElement('div');
    note.className = 'note';
    note.textContent = 'Bản trình bày chưa có trang chiếu nào — nhấn “+” ở dải trang chiếu để thêm trang đầu tiên.';
    host.append(note);
  }
  const notice = p.notice || p.loadNotice;
  if (notice) {
    const el = document.createElement('div');
    el.className = 'loadnotice';
    el.setAttribute('role', 'alert');
    el.textContent = notice;
    host.prepend(el);
  }
  if (worker && n) renderSlidesWasm(app, p);
  buildFilmstrip(app);
  return true;
}

/** Leaves the deck view: worker, observers and object addresses go, the strip is emptied. */
function closeDeck(app) {
  const d = app.deck;
  if (!d.state) return;
  stopWorker(app);
  revokeAll(app);
  d.state = null;
  $('filmstripWrap').replaceChildren();
  $('filmstripWrap').classList.remove('on');
  $('notesWrap').replaceChildren();
  $('notesWrap').classList.remove('on');
}
