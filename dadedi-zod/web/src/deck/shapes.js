// Direct editing of a slide's shapes: selecting the shape under the mouse, moving and resizing its
// box, editing its text in place, and the format bar over that editor.
import { showCtx } from '../doc/menus.js';
import { hitShape, dragBox, boxPx96, DRAG_THRESHOLD } from './geometry.js';

const HANDLES = [
  ['nw', 0, 0, 'nwse-resize'], ['n', 0.5, 0, 'ns-resize'], ['ne', 1, 0, 'nesw-resize'], ['e', 1, 0.5, 'ew-resize'],
  ['se', 1, 1, 'nwse-resize'], ['s', 0.5, 1, 'ns-resize'], ['sw', 0, 1, 'nesw-resize'], ['w', 0, 0.5, 'ew-resize'],
];

/** Adds the shape editor's functions to `app.deck` and listens to the view's mouse. */
export function installShapes(app) {
  const d = app.deck;
  const view = document.getElementById('view');
  let editor = null; // { ta, page, shape, done }
  let fmtBar = null;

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

  function place(el, b, k) {
    el.style.left = `${b.x / k}px`;
    el.style.top = `${b.y / k}px`;
    el.style.width = `${b.w / k}px`;
    el.style.height = `${b.h / k}px`;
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
        if (handle === 'move') openShapeTextarea(page, sh.i);
        return;
      }
      d.pptxShapeXfrm(page, sh.i, boxPx96(next));
    };
    window.addEventListener('mousemove', onMove, true);
    window.addEventListener('mouseup', onUp, true);
  }

  function closeEditor(save) {
    const ed = editor;
    if (!ed || ed.done) return null;
    ed.done = true;
    editor = null;
    const text = ed.ta.value;
    ed.ta.remove();
    // The shape stays selected.
    drawShapeSel();
    const sh = shapeOf(ed.page, ed.shape);
    if (save && sh && text !== sh.t) return d.pptxSetText(ed.page, ed.shape, text);
    return null;
  }

  function hideFmtBar() {
    if (fmtBar) fmtBar.hidden = true;
  }

  /** The text editor over shape `i` of slide `page`, with the shape's text selected. */
  function openShapeTextarea(page, i) {
    const sh = shapeOf(page, i);
    const wrap = d.state.wraps[page - 1];
    if (!sh || !wrap) return;
    closeEditor(true);
    const k = scaleOf(page);
    const ta = document.createElement('textarea');
    ta.className = 'celledit shapeedit';
    place(ta, sh, k);
    ta.value = sh.t || '';
    if (sh.sz > 0) ta.style.fontSize = `${(sh.sz / k).toFixed(2)}px`;
    ta.style.fontFamily = `${sh.f ? `"${sh.f}", ` : ''}"Be Vietnam Pro", system-ui, sans-serif`;
    if (sh.b) ta.style.fontWeight = '700';
    if (sh.it) ta.style.fontStyle = 'italic';
    if (sh.c) ta.style.color = `#${sh.c}`;
    ta.style.textAlign = { c: 'center', r: 'right', j: 'justify' }[sh.al] || 'left';
    for (const el of wrap.querySelectorAll('.shapesel')) el.remove();
    wrap.append(ta);
    const ed = { ta, page, shape: i, done: false };
    editor = ed;
    ta.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && !e.shiftKey) {
        e.preventDefault();
        closeEditor(true);
        hideFmtBar();
      } else if (e.key === 'Escape') {
        e.preventDefault();
        closeEditor(false);
        hideFmtBar();
      }
      e.stopPropagation();
    });
    ta.addEventListener('blur', () => {
      // The editor that was closed by a key has committed already.
      closeEditor(true);
      setTimeout(hideFmtBar, 200);
    });
    ta.focus();
    ta.select();
    showShapeFmtBar(ta, page, i);
    app.status(`sửa chữ (khối ${i}) — Enter lưu · Shift+Enter xuống dòng · Esc huỷ`, true);
  }

  function showShapeFmtBar(ta, page, i) {
    if (!fmtBar) {
      fmtBar = document.createElement('div');
      fmtBar.id = 'shapefmtbar';
      fmtBar.className = 'shapefmtbar';
      const btn = (label, prop, css) => {
        const b = document.createElement('button');
        b.type = 'button';
        b.textContent = label;
        b.title = label;
        b.style.cssText = css;
        b.dataset.prop = prop;
        b.addEventListener('mousedown', (e) => {
          e.preventDefault();
          if (fmtBar.target) d.pptxSetFmt(fmtBar.target.page, fmtBar.target.i, prop);
        });
        return b;
      };
      const lab = document.createElement('label');
      lab.className = 'shapefmt-color';
      lab.title = 'màu chữ';
      lab.textContent = 'A';
      const color = document.createElement('input');
      color.type = 'color';
      color.value = '#c0392b';
      color.setAttribute('aria-label', 'màu chữ');
      color.addEventListener('mousedown', (e) => e.stopPropagation());
      color.addEventListener('change', () => {
        if (fmtBar.target) d.pptxSetFmt(fmtBar.target.page, fmtBar.target.i, `color:${color.value.slice(1).toUpperCase()}`);
      });
      lab.append(color);
      fmtBar.append(btn('đậm', 'bold:1', 'font-weight:700'), btn('nghiêng', 'italic:1', 'font-style:italic'),
        btn('gạch chân', 'underline:1', 'text-decoration:underline'), lab);
      document.body.append(fmtBar);
    }
    fmtBar.target = { page, i };
    fmtBar.hidden = false;
    const r = ta.getBoundingClientRect();
    fmtBar.style.left = `${Math.max(8, r.left)}px`;
    fmtBar.style.top = `${Math.max(8, r.top - 42)}px`;
  }

  // A press on a slide image of an editable deck selects the shape under it.
  view.addEventListener('mousedown', (e) => {
    const s = d.state;
    if (!s || !s.sheetEditable || e.button !== 0) return;
    const img = e.target.closest && e.target.closest('img.vpage');
    if (!img || img.dataset.slide === undefined) return;
    const page = Number(img.dataset.slide) + 1;
    if (editor && editor.page === page) return;
    e.preventDefault();
    selectShapeAt(page, e.clientX, e.clientY);
  });

  // The slide's menu is the editor's own (the strip's, for that slide); a slide that cannot be
  // edited gets none, never the browser's menu of an image.
  view.addEventListener('contextmenu', (e) => {
    const s = d.state;
    const wrap = s && e.target.closest && e.target.closest('.vpagewrap');
    if (!wrap || e.defaultPrevented) return;
    e.preventDefault();
    if (s.sheetEditable && !editor) d.slideMenu(e.clientX, e.clientY, Number(wrap.dataset.slide) + 1);
  });

  // A double-click edits the text under it.
  view.addEventListener('dblclick', (e) => {
    const s = d.state;
    if (!s || !s.sheetEditable || editor) return;
    const wrap = e.target.closest && e.target.closest('.vpagewrap');
    if (!wrap) return;
    const page = Number(wrap.dataset.slide) + 1;
    const hit = selectShapeAt(page, e.clientX, e.clientY);
    if (hit) openShapeTextarea(page, hit.i);
  });

  // Delete and Escape act on the selection when no text field has the keys.
  window.addEventListener('keydown', (e) => {
    const s = d.state;
    if (!s || !s.selShape || editor) return;
    const t = e.target;
    if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.isContentEditable)) return;
    if (e.key === 'Delete' || e.key === 'Backspace') {
      e.preventDefault();
      d.pptxDeleteShape();
    } else if (e.key === 'Escape') {
      clearShapeSel();
    }
  });

  Object.assign(d, {
    selectShapeAt, drawShapeSel, clearShapeSel, openShapeTextarea, showShapeFmtBar,
    editingText: () => !!editor, closeShapeEditor: closeEditor,
  });
}
