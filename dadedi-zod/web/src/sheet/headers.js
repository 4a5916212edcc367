// The grid's column and row headers: drawn on two canvases over the scrolled view, the
// selection's letters and numbers marked; a click selects a column, a row or everything, and
// their menus insert and delete.
import { VS_HDR_H, VS_GUTTER_W, MAX_ROWS, MAX_COLS, colName, colBox, rowBox, cellAt } from './logic.js';
import { showCtx } from '../doc/menus.js';
import { $ } from '../shell/dom.js';

function hdrCanvas(id, cls) {
  let c = $(id);
  if (!c) {
    c = document.createElement('canvas');
    c.id = id;
    c.className = cls;
    $('gridhdr').append(c);
  }
  return c;
}

function css(name, fallback) {
  const v = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return v || fallback;
}

/** A header canvas sized to w × h page pixels, cleared to its background, its pen set. */
function strip(c, w, h, dpr, ink, align) {
  c.width = Math.max(1, Math.round(w * dpr));
  c.height = Math.max(1, Math.round(h * dpr));
  c.style.width = `${w}px`;
  c.style.height = `${h}px`;
  const g = c.getContext('2d');
  g.setTransform(dpr, 0, 0, dpr, 0, 0);
  g.fillStyle = ink.bg;
  g.fillRect(0, 0, w, h);
  g.font = '12px system-ui, sans-serif';
  g.textAlign = align;
  g.textBaseline = 'middle';
  g.strokeStyle = ink.line;
  return g;
}

function line(g, x0, y0, x1, y1) {
  g.beginPath();
  g.moveTo(x0, y0);
  g.lineTo(x1, y1);
  g.stroke();
}

/** The headers of the grid `g`. */
export function gridHeaders(g) {
  const { vs } = g;

  // Columns: letters centred, a line at each right edge.
  function drawColumns(c, W, b, ink, dpr) {
    const v = g.view(), s = g.scale();
    const x2d = strip(c, W, VS_HDR_H, dpr, ink, 'center');
    for (let col = cellAt(vs.extent, v.scrollLeft / s, 0).c; col <= MAX_COLS; col++) {
      const cb = colBox(vs.extent, col);
      const x = cb.x * s - v.scrollLeft, w = cb.w * s;
      if (x > W) break;
      const on = b && col >= b.c0 && col <= b.c1;
      if (on) { x2d.fillStyle = ink.selBg; x2d.fillRect(x, 0, w, VS_HDR_H); }
      line(x2d, Math.round(x + w) + 0.5, 0, Math.round(x + w) + 0.5, VS_HDR_H);
      if (w > 14) {
        x2d.fillStyle = on ? ink.selInk : ink.ink;
        x2d.fillText(colName(col), x + w / 2, VS_HDR_H / 2);
      }
    }
    line(x2d, 0, VS_HDR_H - 0.5, W, VS_HDR_H - 0.5);
  }

  // Rows: numbers right-aligned 6 px from the edge.
  function drawRows(c, H, b, ink, dpr) {
    const v = g.view(), s = g.scale();
    const x2d = strip(c, VS_GUTTER_W, H, dpr, ink, 'right');
    for (let r = cellAt(vs.extent, 0, v.scrollTop / s).r; r <= MAX_ROWS; r++) {
      const rb = rowBox(vs.extent, r);
      const y = rb.y * s - v.scrollTop, h = rb.h * s;
      if (y > H) break;
      const on = b && r >= b.r0 && r <= b.r1;
      if (on) { x2d.fillStyle = ink.selBg; x2d.fillRect(0, y, VS_GUTTER_W, h); }
      line(x2d, 0, Math.round(y + h) + 0.5, VS_GUTTER_W, Math.round(y + h) + 0.5);
      if (h > 12) {
        x2d.fillStyle = on ? ink.selInk : ink.ink;
        x2d.fillText(String(r), VS_GUTTER_W - 6, y + h / 2);
      }
    }
    line(x2d, VS_GUTTER_W - 0.5, 0, VS_GUTTER_W - 0.5, H);
  }

  function vsDrawHeaders() {
    if (!vs.extent) return;
    const v = g.view();
    const dpr = window.devicePixelRatio || 1;
    const colC = hdrCanvas('colhdr', 'colhdr'), rowC = hdrCanvas('rowhdr', 'rowhdr');
    hdrCanvas('cornerbox', 'cornerbox');
    const b = vs.sel ? g.selBounds() : null;
    const ink = {
      bg: css('--lacquer-2', '#f3f3f3'), ink: css('--ink', '#222'), line: css('--hairline', '#ccc'),
      selBg: '#d3eadb', selInk: css('--grid-sel', '#2f8f4e'),
    };
    drawColumns(colC, v.clientWidth, b, ink, dpr);
    drawRows(rowC, v.clientHeight, b, ink, dpr);
  }

  function hdrCell(e, axis) {
    const v = g.view();
    const r = e.target.getBoundingClientRect();
    const s = g.scale();
    if (axis === 'col') return cellAt(vs.extent, (e.clientX - r.left + v.scrollLeft) / s, 0).c;
    return cellAt(vs.extent, 0, (e.clientY - r.top + v.scrollTop) / s).r;
  }

  // A header's menu: insert before or after the column or row under the pointer, or delete it.
  function headerMenu(e, axis) {
    if (!vs.extent) return;
    e.preventDefault();
    const i = hdrCell(e, axis);
    const op = (name, at) => () => g.vsRowColOp(name, at);
    const items = axis === 'col'
      ? [
        { label: 'Chèn cột bên trái', run: op('inscol', i) },
        { label: 'Chèn cột bên phải', run: op('inscol', i + 1) },
        { label: 'Xoá cột', enabled: () => vs.extent.maxCol > 1, run: op('delcol', i) },
      ]
      : [
        { label: 'Chèn hàng bên trên', run: op('insrow', i) },
        { label: 'Chèn hàng bên dưới', run: op('insrow', i + 1) },
        { label: 'Xoá hàng', enabled: () => vs.extent.maxRow > 1, run: op('delrow', i) },
      ];
    showCtx(e.clientX, e.clientY, items);
  }

  function installHeaderEvents() {
    const colC = hdrCanvas('colhdr', 'colhdr'), rowC = hdrCanvas('rowhdr', 'rowhdr'), corner = hdrCanvas('cornerbox', 'cornerbox');
    if (colC.dataset.wired) return;
    colC.dataset.wired = rowC.dataset.wired = '1';
    colC.addEventListener('mousedown', (e) => {
      if (!vs.extent || e.button !== 0) return;
      const c = hdrCell(e, 'col');
      g.vsSetSel({ r: 1, c }, { r: Math.max(1, vs.extent.maxRow), c });
    });
    rowC.addEventListener('mousedown', (e) => {
      if (!vs.extent || e.button !== 0) return;
      const r = hdrCell(e, 'row');
      g.vsSetSel({ r, c: 1 }, { r, c: Math.max(1, vs.extent.maxCol) });
    });
    corner.addEventListener('mousedown', () => { if (vs.extent) g.vsSelectAll(); });
    colC.addEventListener('contextmenu', (e) => headerMenu(e, 'col'));
    rowC.addEventListener('contextmenu', (e) => headerMenu(e, 'row'));
  }

  return { vsDrawHeaders, installHeaderEvents };
}
