// The slides of an open deck: one image per slide in the view (drawn by the engine worker as it
// nears the viewport, else the native slide images), the slide strip with its menu, the slide
// nearest the view's middle, and the speaker notes. The view's state lives in `app.deck`.
import { $ } from '../shell/dom.js';
import { showCtx } from '../doc/menus.js';
import { BLANK_PX, scaleMilli, currentSlideIndex, nativeSlideSrc, withVersion } from './geometry.js';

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
    observer: null,
    thumbObserver: null,
  };
}

/** Adds the slide view's functions to `app.deck`. */
export function installSlides(app) {
  const d = app.deck;
  const st = () => d.state;

  function revokeAll() {
    for (const u of st().objectUrls.values()) URL.revokeObjectURL(u);
    st().objectUrls.clear();
  }

  // Gives slide i an address: its view image, its thumbnail and `slideSrcs` (an object address it
  // replaces is revoked).
  function setSlideSrc(i, src) {
    const s = st();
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

  function stopWorker() {
    const s = st();
    if (s.slidesWorker) s.slidesWorker.terminate();
    s.slidesWorker = null;
    if (s.observer) s.observer.disconnect();
    s.observer = null;
    if (s.thumbObserver) s.thumbObserver.disconnect();
    s.thumbObserver = null;
  }

  // Every slide without a drawn image takes its native address (the worker gave up).
  function nativeForBlank() {
    const s = st();
    s.imgs.forEach((img, i) => {
      if (s.slideSrcs[i] === BLANK_PX) setSlideSrc(i, img.dataset.serverSrc);
    });
  }

  /** The bytes the worker draws: the file as opened, or the session's package once it changed. */
  async function deckBytes() {
    const f = app.currentFile;
    if (!d.deckChanged && f && f.size > 0 && /\.pptx$/i.test(f.name || '')) return f.arrayBuffer();
    const r = await fetch('/download');
    if (!r.ok) throw new Error(`download ${r.status}`);
    return r.arrayBuffer();
  }

  /** Starts the slide worker of this view; the images stay blank until it draws them. */
  async function renderSlidesWasm(p) {
    const s = st();
    let bytes;
    try {
      bytes = await deckBytes();
    } catch (e) {
      if (st() === s) nativeForBlank();
      return;
    }
    if (st() !== s) return;
    if (s.slidesWorker) s.slidesWorker.terminate();
    let w;
    try {
      w = new Worker('/worker.js');
    } catch (e) {
      nativeForBlank();
      return;
    }
    s.slidesWorker = w;
    const mine = () => st() === s && s.slidesWorker === w;
    let nextId = 1;
    const pending = new Map(); // request id → slide index
    const requested = new Set();
    let accepted = false;

    const request = (i) => {
      if (!accepted || requested.has(i) || i < 0 || i >= s.imgs.length) return;
      requested.add(i);
      const id = nextId++;
      pending.set(id, i);
      w.postMessage({ type: 'slide', id, i, scaleMilli: scaleMilli((p.dims || [])[i]) });
    };
    s.requestSlide = request;

    w.onmessage = (ev) => {
      const m = ev.data || {};
      if (!mine()) return;
      if (m.type === 'deck') {
        if (m.n !== s.imgs.length) {
          stopWorker();
          nativeForBlank();
          return;
        }
        accepted = true;
        observe(request);
        // Slides asked for before the worker was ready (the show, a thumbnail).
        for (const i of s.waiters.keys()) request(i);
      } else if (m.type === 'slide') {
        pending.delete(m.id);
        const c = document.createElement('canvas');
        c.width = m.w;
        c.height = m.h;
        c.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(m.rgba.buffer, m.rgba.byteOffset, m.w * m.h * 4), m.w, m.h), 0, 0);
        c.toBlob((blob) => {
          if (!mine()) return;
          if (blob) setSlideSrc(m.i, URL.createObjectURL(blob));
          else setSlideSrc(m.i, s.imgs[m.i].dataset.serverSrc);
        }, 'image/png');
      } else if (m.type === 'error') {
        if (!accepted) {
          // The worker cannot read the deck: the native images stay.
          stopWorker();
          nativeForBlank();
          return;
        }
        // A slide it fails to draw takes its native address.
        const i = pending.get(m.id);
        pending.delete(m.id);
        if (i !== undefined && s.imgs[i]) setSlideSrc(i, s.imgs[i].dataset.serverSrc);
      }
    };
    w.onerror = () => {
      if (!mine()) return;
      stopWorker();
      nativeForBlank();
    };
    w.postMessage({ type: 'deck', id: nextId++, wasmUrl: '/engine.wasm', deck: bytes }, [bytes]);
  }

  // Slides are asked for as their images near the view, thumbnails as they come into the strip.
  function observe(request) {
    const s = st();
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
  function ensureSlide(i) {
    const s = st();
    const src = s.slideSrcs[i];
    if (src && src !== BLANK_PX) return Promise.resolve(src);
    return new Promise((resolve) => {
      let w = s.waiters.get(i);
      if (!w) s.waiters.set(i, (w = { resolve: [] }));
      w.resolve.push(resolve);
      if (s.requestSlide) s.requestSlide(i);
      else if (!s.slidesWorker) setSlideSrc(i, s.imgs[i].dataset.serverSrc);
    });
  }

  /** The deck view of a payload: images in `vpagewrap`s, the worker or the native addresses. */
  function showDeck(p) {
    if (d.state) {
      stopWorker();
      revokeAll();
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
    if (worker && n) renderSlidesWasm(p);
    buildFilmstrip();
    return true;
  }

  /** The slide nearest the view's vertical middle. */
  function currentIndex() {
    const s = st();
    if (!s || !s.wraps.length) return 0;
    const v = $('view').getBoundingClientRect();
    const rects = s.wraps.map((w) => w.getBoundingClientRect());
    return Math.max(0, currentSlideIndex(rects, v.top + v.height / 2));
  }

  function highlightFilmstrip(idx) {
    const s = st();
    s.current = idx;
    s.thumbs.forEach((t, i) => {
      const item = t.parentElement;
      item.classList.toggle('cur', i === idx);
      item.setAttribute('aria-selected', i === idx ? 'true' : 'false');
    });
    showNotes(idx);
  }

  function stripMenu(x, y, k) {
    const n = st().imgs.length;
    showCtx(x, y, [
      { label: 'Chèn hộp văn bản', run: () => d.pptxAddText(k) },
      { label: 'Chèn bảng…', run: () => d.pptxInsertTable(k) },
      { label: 'Chèn hình ảnh…', run: () => d.pptxInsertPicture(k) },
      '-',
      { label: 'Trang chiếu mới', run: () => d.pptxSlideOp('new', k, 0) },
      { label: 'Nhân đôi trang', run: () => d.pptxSlideOp('dup', k, 0) },
      '-',
      { label: 'Chuyển lên', enabled: () => k > 1, run: () => d.pptxSlideOp('move', k, k - 1) },
      { label: 'Chuyển xuống', enabled: () => k < n, run: () => d.pptxSlideOp('move', k, k + 1) },
      '-',
      {
        label: 'Xoá trang',
        enabled: () => n > 1,
        run: async () => {
          const ok = await app.openDialog('Xoá trang chiếu?', `Xoá trang ${k}? Thao tác này chưa thể hoàn tác.`, null, 'Xoá', 'Huỷ');
          if (ok !== null) d.pptxSlideOp('del', k, 0);
        },
      },
    ]);
  }

  /** The slide strip of the view: hidden unless it shows a deck with slides (or a deck to start). */
  function buildFilmstrip() {
    const s = st();
    const wrap = $('filmstripWrap');
    wrap.replaceChildren();
    s.thumbs = [];
    const show = !!s && s.slideIsDeck;
    wrap.classList.toggle('on', show);
    if (!show) {
      $('notesWrap').classList.remove('on');
      return;
    }
    const list = document.createElement('div');
    list.className = 'filmstrip';
    list.setAttribute('role', 'listbox');
    list.setAttribute('aria-label', 'Trang chiếu');
    s.imgs.forEach((img, i) => {
      const item = document.createElement('div');
      item.className = 'filmitem';
      item.setAttribute('role', 'option');
      item.tabIndex = -1;
      const num = document.createElement('span');
      num.className = 'fnum';
      num.textContent = String(i + 1);
      const t = document.createElement('img');
      t.loading = 'lazy';
      t.alt = `Trang ${i + 1}`;
      t.dataset.slide = String(i);
      t.draggable = false;
      t.src = s.slideSrcs[i];
      const dim = ((s.payload.dims || [])[i]) || null;
      if (dim && dim.w > 0 && dim.h > 0) t.style.aspectRatio = `${dim.w} / ${dim.h}`;
      item.append(num, t);
      item.addEventListener('click', () => {
        s.wraps[i].scrollIntoView({ behavior: 'smooth', block: 'start' });
        highlightFilmstrip(i);
      });
      item.addEventListener('dblclick', () => d.presentStart(i));
      item.addEventListener('contextmenu', (e) => {
        e.preventDefault();
        stripMenu(e.clientX, e.clientY, i + 1);
      });
      list.append(item);
      s.thumbs.push(t);
    });
    if (s.sheetEditable) {
      const add = document.createElement('button');
      add.type = 'button';
      add.className = 'filmadd';
      add.textContent = '+';
      add.title = 'Trang chiếu mới';
      add.setAttribute('aria-label', 'Trang chiếu mới');
      add.addEventListener('click', () => d.pptxSlideOp('new', st().imgs.length, 0));
      list.append(add);
    }
    wrap.append(list);
    if (s.thumbObserver) s.thumbs.forEach((t) => s.thumbObserver.observe(t));
    highlightFilmstrip(0);
    loadNotes();
  }

  async function loadNotes() {
    const s = st();
    let notes = [];
    try {
      const r = await fetch('/pptx-notes');
      if (r.ok) notes = (await r.json()).notes || [];
    } catch (e) {
      notes = [];
    }
    if (st() !== s) return;
    s.slideNotes = Array.isArray(notes) ? notes.map((t) => String(t ?? '')) : [];
    const any = s.slideNotes.some((t) => t.trim());
    const w = $('notesWrap');
    w.replaceChildren();
    w.classList.toggle('on', any);
    if (!any) return;
    const h = document.createElement('div');
    h.className = 'notesh';
    h.textContent = 'Ghi chú';
    const b = document.createElement('div');
    b.id = 'notesBody';
    w.append(h, b);
    showNotes(s.current);
  }

  function showNotes(idx) {
    const b = $('notesBody');
    if (!b) return;
    const t = String(st().slideNotes[idx] ?? '').trim();
    b.textContent = t || '(không có ghi chú)';
  }

  // The current slide follows the scroll.
  let scrollQueued = false;
  $('view').addEventListener('scroll', () => {
    if (scrollQueued || !d.state || !d.state.slideIsDeck || !document.body.classList.contains('hasdoc')) return;
    scrollQueued = true;
    requestAnimationFrame(() => {
      scrollQueued = false;
      if (!d.state || !d.state.wraps.length) return;
      const i = currentIndex();
      if (i !== d.state.current) highlightFilmstrip(i);
    });
  }, { passive: true });

  /** Leaves the deck view: worker, observers and object addresses go, the strip is emptied. */
  function closeDeck() {
    if (!d.state) return;
    stopWorker();
    revokeAll();
    d.state = null;
    $('filmstripWrap').replaceChildren();
    $('filmstripWrap').classList.remove('on');
    $('notesWrap').replaceChildren();
    $('notesWrap').classList.remove('on');
  }

  /** Every slide image's version moves to `v` (object addresses stay). */
  function bumpVersions(v) {
    const s = st();
    s.imgs.forEach((img, i) => {
      img.dataset.serverSrc = withVersion(img.dataset.serverSrc, v);
      if (s.slideSrcs[i].startsWith('/')) setSlideSrc(i, withVersion(s.slideSrcs[i], v));
    });
  }

  Object.assign(d, {
    showDeck, closeDeck, renderSlidesWasm, slideMenu: stripMenu, buildFilmstrip, highlightFilmstrip, loadNotes, showNotes,
    currentSlideIndex: currentIndex, setSlideSrc, ensureSlide, bumpVersions, stopSlidesWorker: stopWorker,
  });
}
