// The selected shape of a slide: its frame and handles drawn over the slide, the shape under a
// point selected, and the drags that move or resize it (a release without movement on its body
// opens the text editor).
import { showCtx } from '../doc/menus.js';
import { hitShape, dragBox, boxPx96, DRAG_THRESHOLD } from './geometry.js';

const HANDLES = [
  ['nw', 0, 0, 'nwse-resize'], ['n', 0.5, 0, 'ns-resize'], ['ne', 1, 0, 'nesw-resize'], ['e', 1, 0.5, 'ew-resize'],
  ['se', 1, 1, 'nwse-resize'], ['s', 0.5, 1, 'ns-resize'], ['sw', 0, 1, 'nesw-resize'], ['w', 0, 0.5, 'ew-resize'],
];

/** A box in layout pixels placed at scale `k` (layout pixels per shown pixel). */
export function place(el, b, k) {
  el.style.left = `${b.x / k}px`;
  el.style.top = `${b.y / k}px`;
  el.style.width = `${b.w / k}px`;
  el.style.height = `${b.h / k}px`;
}

/** The shapes of the deck `d`'s slides as the session listed them, and each slide's scale. */
export function shapeReads(d) {
  const shapesOf = (page) => {
    const e = (d.state.sheetShapes || []).find((x) => x && x.page === page);
    return (e && e.shapes) || [];
  };
  const shapeOf = (page, i) => shapesOf(page).find((x) => x.i === i) || null;

  // Layout pixels per shown pixel of slide `page`'s image.
  function scaleOf(page) {
    const s = d.state;
    const img = s.imgs[page - 1];
    const dim = ((s.payload && s.payload.dims) || [])[page - 1];
    const layoutW = (dim && dim.w) || img.naturalWidth || 1;
    return layoutW / (img.getBoundingClientRect().width || 1);
  }

  return { shapesOf, shapeOf, scaleOf };
}

/** The selection of the shape editor `ss`; `openText(page, i)` opens the text editor. */
export function shapeSelection(app, ss, openText) {
  const { d, view } = ss;
  const { shapesOf, shapeOf, scaleOf } = shapeReads(d);

  function clearShapeSel() {
    if (d.state) d.state.selShape = null;
    for (const el of view.querySelectorAll('.shapesel')) el.remove();
  }

  function drawShapeSel() {
    for (const el of view.querySelectorAll('.shapesel')) el.remove();
    const s = d.state;
    const sel = s && s.selShape;
    if (!sel) return;
    const sh = shapeOf(sel.page, sel.i);
    const wrap = s.wraps[sel.page - 1];
    if (!sh || !wrap) {
      s.selShape = null;
      return;
    }
    const k = scaleOf(sel.page);
    const box = document.createElement('div');
    box.className = 'shapesel';
    place(box, sh, k);
    const bodyEl = document.createElement('div');
    bodyEl.className = 'shsel-body';
    bodyEl.title = 'kéo để di chuyển · nhấn để sửa chữ';
    bodyEl.addEventListener('mousedown', (e) => startDrag(e, 'move', sel.page, sh));
    bodyEl.addEventListener('contextmenu', (e) => {
      e.preventDefault();
      showCtx(e.clientX, e.clientY, [{ label: 'Xóa hình', run: () => d.pptxDeleteShape() }]);
    });
    box.append(bodyEl);
    for (const [name, fx, fy, cursor] of HANDLES) {
      const h = document.createElement('div');
      h.className = `shsel-h h-${name}`;
      h.dataset.h = name;
      h.style.left = `calc(${fx * 100}% - 5px)`;
      h.style.top = `calc(${fy * 100}% - 5px)`;
      h.style.cursor = cursor;
      h.addEventListener('mousedown', (e) => startDrag(e, name, sel.page, sh));
      box.append(h);
    }
    wrap.append(box);
    app.status(`khối ${sel.i} — kéo để di chuyển · góc để đổi cỡ · nhấn để sửa chữ`, true);
  }

  /** Selects the shape of slide `page` under a client point (none clears the selection). */
  function selectShapeAt(page, clientX, clientY) {
    const s = d.state;
    const r = s.imgs[page - 1].getBoundingClientRect();
    const k = scaleOf(page);
    const hit = hitShape(shapesOf(page), (clientX - r.left) * k, (clientY - r.top) * k);
    if (!hit) {
      clearShapeSel();
      return null;
    }
    s.selShape = { page, i: hit.i };
    drawShapeSel();
    return hit;
  }

  // A drag of the selection's body or of a handle; a release without movement on the body opens
  // the text editor.
  function startDrag(e, handle, page, sh) {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    const box = e.currentTarget.closest('.shapesel');
    const k = scaleOf(page);
    const x0 = e.clientX;
    const y0 = e.clientY;
    let moved = false;
    let next = { x: sh.x, y: sh.y, w: sh.w, h: sh.h };
    const onMove = (ev) => {
      const dx = ev.clientX - x0;
      const dy = ev.clientY - y0;
      if (!moved && Math.abs(dx) + Math.abs(dy) < DRAG_THRESHOLD) return;
      moved = true;
      box.classList.add('moving');
      next = dragBox(sh, handle, dx * k, dy * k);
      place(box, next, k);
    };
    const onUp = () => {
      window.removeEventListener('mousemove', onMove, true);
      window.removeEventListener('mouseup', onUp, true);
      box.classList.remove('moving');
      if (!moved) {
        if (handle === 'move') openText(page, sh.i);
        return;
      }
      d.pptxShapeXfrm(page, sh.i, boxPx96(next));
    };
    window.addEventListener('mousemove', onMove, true);
    window.addEventListener('mouseup', onUp, true);
  }

  return { clearShapeSel, drawShapeSel, selectShapeAt };
}
