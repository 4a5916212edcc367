// The grid's drawing of cells: geometry in page pixels, the tile images of the view, their
// refresh after a change, and zoom.
import { VS_SCALE, colBox, rowBox, cellAt, visibleTiles, intersects } from './logic.js';
import { query } from './requests.js';
import { $ } from '../shell/dom.js';

// Room past the used range the grid offers to click and type into (default rows and columns).
const MARGIN_ROWS = 20;
const MARGIN_COLS = 4;

const tileKey = (t) => `${t.r0},${t.c0},${t.r1},${t.c1}`;
const tileOfKey = (k) => { const [r0, c0, r1, c1] = k.split(',').map(Number); return { r0, c0, r1, c1 }; };

/** The tiles and geometry of the grid `g`. */
export function gridTiles(g) {
  const { vs } = g;

  // --- geometry -------------------------------------------------------------------------------

  function cellRect(r, c) {
    const cb = colBox(vs.extent, c), rb = rowBox(vs.extent, r);
    const s = g.scale();
    return { x: cb.x * s, y: rb.y * s, w: cb.w * s, h: rb.h * s };
  }

  function rangeRect(b) {
    const p = cellRect(b.r0, b.c0), q = cellRect(b.r1, b.c1);
    return { x: p.x, y: p.y, w: q.x + q.w - p.x, h: q.y + q.h - p.y };
  }

  function vsCellAtPoint(clientX, clientY) {
    const r = vs.sheetEl.getBoundingClientRect();
    return cellAt(vs.extent, (clientX - r.left) / g.scale(), (clientY - r.top) / g.scale());
  }

  function vsSizeSheet() {
    if (!vs.sheetEl || !vs.extent) return;
    const v = g.view();
    const s = g.scale();
    let w = (vs.extent.w || 0) * s, h = (vs.extent.h || 0) * s;
    const far = vs.sel ? g.selBounds() : null;
    const edge = cellRect(Math.max(vs.extent.maxRow, far ? far.r1 : 0) + MARGIN_ROWS, Math.max(vs.extent.maxCol, far ? far.c1 : 0) + MARGIN_COLS);
    w = Math.max(w, edge.x + edge.w, v.clientWidth);
    h = Math.max(h, edge.y + edge.h, v.clientHeight);
    vs.sheetEl.style.width = `${Math.ceil(w)}px`;
    vs.sheetEl.style.height = `${Math.ceil(h)}px`;
  }

  // --- tiles ----------------------------------------------------------------------------------

  // A tile is drawn at the device pixels it is shown in (thousandths of the 300-dpi size), so the
  // native side paints and encodes no more pixels than the screen has for it.
  function tileScale() {
    const s = Math.round(g.scale() * (globalThis.devicePixelRatio || 1) * 1000);
    return Math.min(4000, Math.max(10, Number.isFinite(s) ? s : 320));
  }

  function tileUrl(t, s = tileScale()) {
    return `/xlsx-tile?${query({ sheet: vs.active, r0: t.r0, c0: t.c0, r1: t.r1, c1: t.c1, v: vs.version, s })}`;
  }

  function placeTile(img, t) {
    const b = rangeRect(t);
    Object.assign(img.style, { left: `${b.x}px`, top: `${b.y}px`, width: `${b.w}px`, height: `${b.h}px` });
  }

  // A tile refreshed after a change always takes the native address: the worker holds the
  // workbook as it was opened.
  function loadTile(img, t, native = false) {
    if (!native && vs.workerTiles && vs.workerTiles.usable(vs)) {
      vs.workerTiles.draw(img, vs.active, t, vs, tileUrl(t));
      return;
    }
    delete img.dataset.worker;
    const old = img.src;
    const s = tileScale();
    img.dataset.s = String(s);
    img.src = tileUrl(t, s);
    if (old.startsWith('blob:')) URL.revokeObjectURL(old);
  }

  function vsRenderVisible() {
    if (!vs.sheetEl || !vs.extent) return;
    const v = g.view();
    const s = g.scale();
    for (const t of visibleTiles(vs.extent, v.scrollTop / s, v.scrollLeft / s, v.clientHeight / s, v.clientWidth / s)) {
      const k = tileKey(t);
      if (vs.tiles.has(k)) continue;
      const img = document.createElement('img');
      img.className = 'vtile';
      img.decoding = 'async';
      img.alt = '';
      img.draggable = false;
      img.dataset.key = k;
      placeTile(img, t);
      loadTile(img, t);
      vs.tiles.set(k, img);
      vs.sheetEl.append(img);
    }
    g.vsDrawHeaders();
  }

  function dropTiles() {
    for (const img of vs.tiles.values()) {
      img.remove();
      if (img.src.startsWith('blob:')) URL.revokeObjectURL(img.src);
    }
    vs.tiles.clear();
  }

  /**
   * After a change: keep the new extent and version and forget display texts; with the same
   * geometry re-address the tiles over `rect` (every shown tile when `all`, since a recalculation
   * may change cells anywhere), else rebuild them.
   */
  function vsRefreshTiles(ext, v, rect, all = false) {
    const old = vs.extent;
    vs.changedSinceOpen = true;
    if (ext) vs.extent = ext;
    if (v !== undefined && v !== null) vs.version = v;
    vs.vals.clear();
    vs.selData = null;
    // A read of the selection that was under way began before this change: its texts are old.
    vs.changes = (vs.changes || 0) + 1;
    const same = old && ext && old.w === ext.w && old.h === ext.h && old.maxRow === ext.maxRow && old.maxCol === ext.maxCol;
    if (!ext || same) {
      for (const [k, img] of vs.tiles) {
        const t = tileOfKey(k);
        if (all || !rect || intersects(t, rect)) loadTile(img, t, true);
      }
    } else {
      dropTiles();
      vsSizeSheet();
      vsRenderVisible();
    }
    g.drawSel();
  }

  // --- zoom -----------------------------------------------------------------------------------

  function vsSetZoom(z) {
    vs.zoom = z;
    if (!vs.sheetEl) return;
    g.closeEditor();
    vsSizeSheet();
    // Native tiles drawn for another zoom are drawn again at the new one.
    const s = String(tileScale());
    for (const [k, img] of vs.tiles) {
      const t = tileOfKey(k);
      placeTile(img, t);
      if (img.dataset.s && img.dataset.s !== s) loadTile(img, t, true);
    }
    g.drawSel();
    vsRenderVisible();
  }

  function vsFit(mode) {
    if (!vs.extent) return;
    const v = g.view();
    const z = mode === 'height' ? (v.clientHeight - 8) / (vs.extent.h * VS_SCALE) : (v.clientWidth - 8) / (vs.extent.w * VS_SCALE);
    const zz = Math.min(3, Math.max(0.1, Number.isFinite(z) ? z : 1));
    vsSetZoom(zz);
    $('zoomRange').value = String(Math.round(zz * 100));
    $('zoomPct').textContent = `${Math.round(zz * 100)}%`;
    g.app.noteZoom(zz);
  }

  return {
    cellRect, rangeRect, vsCellAtPoint, vsSizeSheet, vsRenderVisible, dropTiles, vsRefreshTiles, vsSetZoom, vsFit,
  };
}
