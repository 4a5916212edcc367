// The slide strip beside a deck's view, with its menu, the slide nearest the view's middle and the
// speaker notes of the current slide.
import { $ } from '../shell/dom.js';
import { showCtx } from '../doc/menus.js';
import { currentSlideIndex } from './geometry.js';

/** The slide nearest the view's vertical middle. */
export function currentIndex(app) {
  const s = app.deck.state;
  if (!s || !s.wraps.length) return 0;
  const v = $('view').getBoundingClientRect();
  const rects = s.wraps.map((w) => w.getBoundingClientRect());
  return Math.max(0, currentSlideIndex(rects, v.top + v.height / 2));
}

export function highlightFilmstrip(app, idx) {
  const s = app.deck.state;
  s.current = idx;
  s.thumbs.forEach((t, i) => {
    const item = t.parentElement;
    item.classList.toggle('cur', i === idx);
    item.setAttribute('aria-selected', i === idx ? 'true' : 'false');
  });
  showNotes(app, idx);
}

export function stripMenu(app, x, y, k) {
  const d = app.deck;
  const n = app.deck.state.imgs.length;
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
export function buildFilmstrip(app) {
  const d = app.deck;
  const s = app.deck.state;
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
      highlightFilmstrip(app, i);
    });
    item.addEventListener('dblclick', () => d.presentStart(i));
    item.addEventListener('contextmenu', (e) => {
      e.preventDefault();
      stripMenu(app, e.clientX, e.clientY, i + 1);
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
    add.addEventListener('click', () => d.pptxSlideOp('new', app.deck.state.imgs.length, 0));
    list.append(add);
  }
  wrap.append(list);
  if (s.thumbObserver) s.thumbs.forEach((t) => s.thumbObserver.observe(t));
  highlightFilmstrip(app, 0);
  loadNotes(app);
}

export async function loadNotes(app) {
  const s = app.deck.state;
  let notes = [];
  try {
    const r = await fetch('/pptx-notes');
    if (r.ok) notes = (await r.json()).notes || [];
  } catch (e) {
    notes = [];
  }
  if (app.deck.state !== s) return;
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
  showNotes(app, s.current);
}

export function showNotes(app, idx) {
  const b = $('notesBody');
  if (!b) return;
  const t = String(app.deck.state.slideNotes[idx] ?? '').trim();
  b.textContent = t || '(không có ghi chú)';
}
