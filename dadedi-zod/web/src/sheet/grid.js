// The spreadsheet grid: the open workbook of the native session shown as tile images of 40 rows by
// 30 columns, with headers, selection, the in-cell editor, sheet tabs, the name box, zoom and the
// undo history. The workbook lives natively: every read is a request, every change a request
// that answers with the new version and geometry, after which the shown tiles are re-addressed.
// Workbook texts go into the page as text only.
import {
  VS_SCALE, VS_HDR_H, VS_GUTTER_W, MAX_ROWS, MAX_COLS,
  colName, a1, colBox, rowBox, cellAt, visibleTiles, intersects, boundsOf,
} from './logic.js';
import { showCtx } from '../doc/menus.js';
import { $ } from '../shell/dom.js';

const HISTORY_MAX = 100;
// Cells one "/xlsx-setcells" request carries; a larger write goes in several, one undo entry.
const WRITE_CHUNK = 5000;
// The most cells a deleted row or column keeps for undo.
const CAPTURE_MAX = 1000;
// Room past the used range the grid offers to click and type into (default rows and columns).
const MARGIN_ROWS = 20;
const MARGIN_COLS = 4;

function query(params) {
  return Object.entries(params).map(([k, v]) => `${k}=${encodeURIComponent(v)}`).join('&');
}

async function getJson(path, params) {
  const r = await fetch(`${path}?${query(params)}`);
  return r.json();
}

async function postJson(path, body) {
  const r = await fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  let j = null;
  try { j = await r.json(); } catch { j = { ok: false }; }
  if (!r.ok && j && j.ok === undefined) j.ok = false;
  return j || { ok: false };
}

// Changes run one at a time, in the order they were made: each one's reads of what the cells hold
// (the undo text, a fill's or a cut's source) come after the writes of the changes before it, and
// its undo entry after theirs, however late their answers come. An undo is a change too, so it
// takes back the last change made, not the last one answered. A change never starts another one
// and waits for it (that would wait on itself): inside one, the *Now functions write directly.
let changeQueue = Promise.resolve();
// Changes made and not finished: the one running and those waiting for it.
let changesPending = 0;

/** Runs a change (its reads of the cells, its writes, its undo entry) after those before it. */
function tracked(fn) {
  changesPending++;
  const run = changeQueue.then(() => fn()).finally(() => { changesPending--; });
  changeQueue = run.then(() => {}, () => {});
  return run;
}

/** Runs a read after the changes made so far (so it sees what they wrote); later changes do not wait for it. */
function afterChanges(fn) {
  return changeQueue.then(() => fn());
}

const key = (r, c) => `${r},${c}`;

/**
 * The grid of one page. `app` gives status, toast, toastWithAction, announce, setZoom and the
 * zoom controls; `hooks` get the formula bar and status figures (`refreshFxBar`,
 * `updateSheetStatus`) and the toolbar toggles' reset (`selChanged`).
 */
export function createGrid(app, hooks = {}) {
  const vs = {
    extent: null, version: 0, active: 0, names: [], zoom: 1,
    tiles: new Map(), vals: new Map(), fxCache: new Map(),
    sel: null, undoStack: [], redoStack: [], applying: false,
    sheetEl: null, selBox: null, fillEl: null, editor: null, frame: 0, sink: null,
    workerTiles: null,
  };
  const view = () => $('view');
  const scale = () => VS_SCALE * vs.zoom;
  const status = (t, sticky) => app.status(t, !!sticky);
  const fail = (prefix, j, fallback) => status(j && j.error ? `${prefix}${j.error}` : fallback, true);

  // --- geometry -------------------------------------------------------------------------------

  function cellRect(r, c) {
    const cb = colBox(vs.extent, c), rb = rowBox(vs.extent, r);
    const s = scale();
    return { x: cb.x * s, y: rb.y * s, w: cb.w * s, h: rb.h * s };
  }

  function rangeRect(b) {
    const p = cellRect(b.r0, b.c0), q = cellRect(b.r1, b.c1);
    return { x: p.x, y: p.y, w: q.x + q.w - p.x, h: q.y + q.h - p.y };
  }

  function vsCellAtPoint(clientX, clientY) {
    const r = vs.sheetEl.getBoundingClientRect();
    return cellAt(vs.extent, (clientX - r.left) / scale(), (clientY - r.top) / scale());
  }

  function vsSizeSheet() {
    if (!vs.sheetEl || !vs.extent) return;
    const v = view();
    const s = scale();
    let w = (vs.extent.w || 0) * s, h = (vs.extent.h || 0) * s;
    const far = vs.sel ? selBounds() : null;
    const edge = cellRect(Math.max(vs.extent.maxRow, far ? far.r1 : 0) + MARGIN_ROWS, Math.max(vs.extent.maxCol, far ? far.c1 : 0) + MARGIN_COLS);
    w = Math.max(w, edge.x + edge.w, v.clientWidth);
    h = Math.max(h, edge.y + edge.h, v.clientHeight);
    vs.sheetEl.style.width = `${Math.ceil(w)}px`;
    vs.sheetEl.style.height = `${Math.ceil(h)}px`;
  }

  // --- tiles ----------------------------------------------------------------------------------

  const tileKey = (t) => `${t.r0},${t.c0},${t.r1},${t.c1}`;

  // A tile is drawn at the device pixels it is shown in (thousandths of the 300-dpi size), so the
  // native side paints and encodes no more pixels than the screen has for it.
  function tileScale() {
    const s = Math.round(scale() * (globalThis.devicePixelRatio || 1) * 1000);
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
    const v = view();
    const s = scale();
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
    vsDrawHeaders();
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
        const [r0, c0, r1, c1] = k.split(',').map(Number);
        const t = { r0, c0, r1, c1 };
        if (all || !rect || intersects(t, rect)) loadTile(img, t, true);
      }
    } else {
      dropTiles();
      vsSizeSheet();
      vsRenderVisible();
    }
    drawSel();
  }

  // --- headers --------------------------------------------------------------------------------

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

  function vsDrawHeaders() {
    if (!vs.extent) return;
    const v = view();
    const dpr = window.devicePixelRatio || 1;
    const colC = hdrCanvas('colhdr', 'colhdr'), rowC = hdrCanvas('rowhdr', 'rowhdr');
    hdrCanvas('cornerbox', 'cornerbox');
    const W = v.clientWidth, H = v.clientHeight;
    const s = scale();
    const b = vs.sel ? selBounds() : null;
    const bg = css('--lacquer-2', '#f3f3f3'), ink = css('--ink', '#222'), line = css('--hairline', '#ccc');
    const selBg = '#d3eadb', selInk = css('--grid-sel', '#2f8f4e');
    for (const [c, w, h] of [[colC, W, VS_HDR_H], [rowC, VS_GUTTER_W, H]]) {
      c.width = Math.max(1, Math.round(w * dpr));
      c.height = Math.max(1, Math.round(h * dpr));
      c.style.width = `${w}px`;
      c.style.height = `${h}px`;
    }
    // Columns: letters centred, a line at each right edge.
    let g = colC.getContext('2d');
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.fillStyle = bg;
    g.fillRect(0, 0, W, VS_HDR_H);
    g.font = '12px system-ui, sans-serif';
    g.textAlign = 'center';
    g.textBaseline = 'middle';
    g.strokeStyle = line;
    let c = cellAt(vs.extent, v.scrollLeft / s, 0).c;
    for (; c <= MAX_COLS; c++) {
      const cb = colBox(vs.extent, c);
      const x = cb.x * s - v.scrollLeft, w = cb.w * s;
      if (x > W) break;
      const on = b && c >= b.c0 && c <= b.c1;
      if (on) { g.fillStyle = selBg; g.fillRect(x, 0, w, VS_HDR_H); }
      g.beginPath();
      g.moveTo(Math.round(x + w) + 0.5, 0);
      g.lineTo(Math.round(x + w) + 0.5, VS_HDR_H);
      g.stroke();
      if (w > 14) {
        g.fillStyle = on ? selInk : ink;
        g.fillText(colName(c), x + w / 2, VS_HDR_H / 2);
      }
    }
    g.beginPath();
    g.moveTo(0, VS_HDR_H - 0.5);
    g.lineTo(W, VS_HDR_H - 0.5);
    g.stroke();
    // Rows: numbers right-aligned 6 px from the edge.
    g = rowC.getContext('2d');
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.fillStyle = bg;
    g.fillRect(0, 0, VS_GUTTER_W, H);
    g.font = '12px system-ui, sans-serif';
    g.textAlign = 'right';
    g.textBaseline = 'middle';
    g.strokeStyle = line;
    let r = cellAt(vs.extent, 0, v.scrollTop / s).r;
    for (; r <= MAX_ROWS; r++) {
      const rb = rowBox(vs.extent, r);
      const y = rb.y * s - v.scrollTop, h = rb.h * s;
      if (y > H) break;
      const on = b && r >= b.r0 && r <= b.r1;
      if (on) { g.fillStyle = selBg; g.fillRect(0, y, VS_GUTTER_W, h); }
      g.beginPath();
      g.moveTo(0, Math.round(y + h) + 0.5);
      g.lineTo(VS_GUTTER_W, Math.round(y + h) + 0.5);
      g.stroke();
      if (h > 12) {
        g.fillStyle = on ? selInk : ink;
        g.fillText(String(r), VS_GUTTER_W - 6, y + h / 2);
      }
    }
    g.beginPath();
    g.moveTo(VS_GUTTER_W - 0.5, 0);
    g.lineTo(VS_GUTTER_W - 0.5, H);
    g.stroke();
  }

  function hdrCell(e, axis) {
    const v = view();
    const r = e.target.getBoundingClientRect();
    const s = scale();
    if (axis === 'col') return cellAt(vs.extent, (e.clientX - r.left + v.scrollLeft) / s, 0).c;
    return cellAt(vs.extent, 0, (e.clientY - r.top + v.scrollTop) / s).r;
  }

  function installHeaderEvents() {
    const colC = hdrCanvas('colhdr', 'colhdr'), rowC = hdrCanvas('rowhdr', 'rowhdr'), corner = hdrCanvas('cornerbox', 'cornerbox');
    if (colC.dataset.wired) return;
    colC.dataset.wired = rowC.dataset.wired = '1';
    colC.addEventListener('mousedown', (e) => {
      if (!vs.extent || e.button !== 0) return;
      const c = hdrCell(e, 'col');
      vsSetSel({ r: 1, c }, { r: Math.max(1, vs.extent.maxRow), c });
    });
    rowC.addEventListener('mousedown', (e) => {
      if (!vs.extent || e.button !== 0) return;
      const r = hdrCell(e, 'row');
      vsSetSel({ r, c: 1 }, { r, c: Math.max(1, vs.extent.maxCol) });
    });
    corner.addEventListener('mousedown', () => { if (vs.extent) vsSelectAll(); });
    colC.addEventListener('contextmenu', (e) => {
      if (!vs.extent) return;
      e.preventDefault();
      const c = hdrCell(e, 'col');
      showCtx(e.clientX, e.clientY, [
        { label: 'Chèn cột bên trái', run: () => vsRowColOp('inscol', c) },
        { label: 'Chèn cột bên phải', run: () => vsRowColOp('inscol', c + 1) },
        { label: 'Xoá cột', enabled: () => vs.extent.maxCol > 1, run: () => vsRowColOp('delcol', c) },
      ]);
    });
    rowC.addEventListener('contextmenu', (e) => {
      if (!vs.extent) return;
      e.preventDefault();
      const r = hdrCell(e, 'row');
      showCtx(e.clientX, e.clientY, [
        { label: 'Chèn hàng bên trên', run: () => vsRowColOp('insrow', r) },
        { label: 'Chèn hàng bên dưới', run: () => vsRowColOp('insrow', r + 1) },
        { label: 'Xoá hàng', enabled: () => vs.extent.maxRow > 1, run: () => vsRowColOp('delrow', r) },
      ]);
    });
  }

  // --- keyboard ---------------------------------------------------------------------------------

  // The grid takes keys through an invisible input at the active cell: an input method composes
  // into it, and it becomes that cell's editor when a composition starts, so no letter is lost.
  function makeSink() {
    const sink = document.createElement('input');
    sink.className = 'vsink';
    sink.type = 'text';
    sink.spellcheck = false;
    sink.autocomplete = 'off';
    sink.setAttribute('aria-label', 'ô đang chọn');
    sink.addEventListener('keydown', onKeyDown);
    sink.addEventListener('compositionstart', onCompositionStart);
    // Text that arrives without a key the grid took (a dead key, a paste of the platform's own)
    // starts editing with it.
    sink.addEventListener('input', (e) => {
      if (vs.editor || e.isComposing || !sink.value || !vs.sel) return;
      vsEditCell(vs.active, vs.sel.f.c, vs.sel.f.r, '', sink);
    });
    vs.sink = sink;
    return sink;
  }

  function focusGrid() {
    if (!vs.sheetEl) return;
    const sink = vs.sink && vs.sink.isConnected ? vs.sink : makeSink();
    if (!sink.isConnected) vs.sheetEl.append(sink);
    sink.value = '';
    if (vs.sel) {
      const b = cellRect(vs.sel.f.r, vs.sel.f.c);
      Object.assign(sink.style, { left: `${b.x}px`, top: `${b.y}px`, height: `${b.h}px` });
    }
    sink.focus({ preventScroll: true });
  }

  // --- selection ------------------------------------------------------------------------------

  function selBounds() {
    if (!vs.sel) return null;
    const { a, f } = vs.sel;
    return { r0: Math.min(a.r, f.r), c0: Math.min(a.c, f.c), r1: Math.max(a.r, f.r), c1: Math.max(a.c, f.c) };
  }

  function drawSel() {
    if (!vs.sheetEl) return;
    if (!vs.sel || vs.editor) {
      if (vs.selBox) vs.selBox.hidden = true;
      if (vs.fillEl) vs.fillEl.hidden = true;
      return;
    }
    if (!vs.selBox) {
      vs.selBox = document.createElement('div');
      vs.selBox.className = 'vselbox';
      vs.fillEl = document.createElement('div');
      vs.fillEl.className = 'vfill';
      vs.fillEl.addEventListener('mousedown', (e) => { e.preventDefault(); e.stopPropagation(); if (hooks.fillStart) hooks.fillStart(e); });
    }
    if (!vs.selBox.isConnected) vs.sheetEl.append(vs.selBox, vs.fillEl);
    const b = rangeRect(selBounds());
    Object.assign(vs.selBox.style, { left: `${b.x}px`, top: `${b.y}px`, width: `${b.w}px`, height: `${b.h}px` });
    Object.assign(vs.fillEl.style, { left: `${b.x + b.w - 4}px`, top: `${b.y + b.h - 4}px` });
    vs.selBox.hidden = false;
    vs.fillEl.hidden = false;
  }

  function vsSetSel(a, f = a) {
    vs.sel = { a: { r: a.r, c: a.c }, f: { r: f.r, c: f.c } };
    const b = selBounds();
    if (vs.extent && (b.r1 > vs.extent.maxRow || b.c1 > vs.extent.maxCol)) vsSizeSheet();
    drawSel();
    vsDrawHeaders();
    if (hooks.selChanged) hooks.selChanged();
    if (hooks.updateSheetStatus) hooks.updateSheetStatus();
    if (hooks.refreshFxBar) hooks.refreshFxBar();
    if (vs.sheetEl && !vs.editor) focusGrid();
  }

  function vsScrollIntoView(cell) {
    const v = view();
    const b = cellRect(cell.r, cell.c);
    if (b.y < v.scrollTop) v.scrollTop = b.y;
    else if (b.y + b.h > v.scrollTop + v.clientHeight) v.scrollTop = b.y + b.h - v.clientHeight;
    if (b.x < v.scrollLeft) v.scrollLeft = b.x;
    else if (b.x + b.w > v.scrollLeft + v.clientWidth) v.scrollLeft = b.x + b.w - v.clientWidth;
  }

  function vsSelectAll() {
    vsSetSel({ r: 1, c: 1 }, { r: Math.max(1, vs.extent.maxRow), c: Math.max(1, vs.extent.maxCol) });
  }

  // --- reading cells --------------------------------------------------------------------------

  /**
   * What a range holds, read in one request: display texts, input texts and stored numbers by
   * "r,c" (`vals`, `inputs`, `numbers`); null when the request failed. Display texts join the cache.
   */
  async function readRange(rect, sheet = vs.active) {
    let j;
    try {
      j = await getJson('/xlsx-snapshot', { sheet, r0: rect.r0, c0: rect.c0, r1: rect.r1, c1: rect.c1 });
    } catch { return null; }
    if (!j || !j.ok) return null;
    const toMap = (list) => new Map((list || []).map(([c, r, t]) => [key(r, c), t]));
    const out = { vals: toMap(j.values), inputs: toMap(j.inputs), numbers: toMap(j.numbers) };
    if (sheet === vs.active) for (const [k, t] of out.vals) vs.vals.set(k, t);
    return out;
  }

  /** Loads the display texts of a range into the value cache. */
  async function vsEnsureVals(r0, c0, r1, c1) {
    return readRange({ r0, c0, r1, c1 });
  }

  /** The input text of one cell ("" when absent or unreadable). */
  async function readInput(sheet, r, c) {
    const k = `${sheet}:${r},${c}`;
    if (vs.fxCache.has(k)) return vs.fxCache.get(k);
    try {
      const j = await getJson('/xlsx-cell', { sheet, r, c });
      return j && typeof j.value === 'string' ? j.value : '';
    } catch { return ''; }
  }

  // --- writing cells --------------------------------------------------------------------------

  function pushHistory(entry) {
    vs.undoStack.push(entry);
    if (vs.undoStack.length > HISTORY_MAX) vs.undoStack.shift();
    vs.redoStack.length = 0;
    updateUndoButtons();
  }

  /** Records a cell entry of the edits whose before and after differ; none when there is none. */
  function vsPushHistory(edits, sheet = vs.active) {
    const changed = edits.filter((e) => e.before !== e.after);
    if (changed.length) pushHistory({ kind: 'cells', sheet, edits: changed });
  }

  /**
   * Writes cells ({ r, c, v } input texts) on the shown sheet as one change and one undo entry.
   * `before` (Map "r,c" → input text) spares the read when the caller has it. Resolves whether
   * every cell was written.
   */
  function vsWriteCells(cells, opts = {}) {
    return tracked(() => writeCells(cells, opts));
  }

  /** vsWriteCells inside a change already running; `opts.sheet` writes another sheet than the shown one. */
  async function writeCells(cells, opts = {}) {
    if (!cells.length) return true;
    const sheet = opts.sheet ?? vs.active;
    const rect = boundsOf(cells);
    let before = opts.before;
    if (!vs.applying && !before) {
      const got = await readRange(rect, sheet);
      if (!got) { status('lỗi đọc ô', true); return false; }
      before = got.inputs;
    }
    status(opts.busy || 'đang lưu', false);
    let j = null;
    for (let i = 0; i < cells.length; i += WRITE_CHUNK) {
      const part = cells.slice(i, i + WRITE_CHUNK).map(({ r, c, v }) => ({ c, r, v: String(v ?? '') }));
      try {
        j = await postJson('/xlsx-setcells', { sheet, cells: part });
      } catch { j = null; }
      if (!j || !j.ok || !j.extent) {
        if (!j) status('lỗi lưu', true);
        else fail('lỗi: ', j, 'lỗi lưu');
        // What was written stays written and undoable.
        if (i > 0 && !vs.applying) vsPushHistory(cells.slice(0, i).map((x) => ({ r: x.r, c: x.c, before: before.get(key(x.r, x.c)) ?? '', after: String(x.v ?? '') })), sheet);
        if (i > 0 && sheet === vs.active) vsRefreshTiles(j && j.extent, j && j.v, rect, true);
        return false;
      }
    }
    if (!vs.applying) {
      vsPushHistory(cells.map((x) => ({ r: x.r, c: x.c, before: before.get(key(x.r, x.c)) ?? '', after: String(x.v ?? '') })), sheet);
    }
    for (const x of cells) vs.fxCache.set(`${sheet}:${x.r},${x.c}`, String(x.v ?? ''));
    if (sheet === vs.active) vsRefreshTiles(j.extent, j.v, rect, true);
    if (j.notice) showNotice(j.notice);
    status(opts.done || 'đã lưu');
    if (hooks.refreshFxBar) hooks.refreshFxBar(true);
    if (hooks.updateSheetStatus) hooks.updateSheetStatus();
    return true;
  }

  /** One cell's input through "/setcell"; resolves the reply (or null when the request failed). */
  async function setCell(sheet, r, c, value) {
    try {
      return await postJson('/setcell', { sheet, c, r, value });
    } catch { return null; }
  }

  // --- in-cell editor -------------------------------------------------------------------------

  function closeEditor() {
    const ed = vs.editor;
    if (!ed) return;
    vs.editor = null;
    ed.closed = true;
    ed.input.remove();
  }

  async function styleEditor(ed, sheet, r, c) {
    let j;
    try { j = await getJson('/xlsx-cellstyle', { sheet, r, c }); } catch { return; }
    if (ed.closed || !j || j.ok === false) return;
    const st = ed.input.style;
    const size = Number(j.size) || 11;
    const box = cellRect(r, c);
    st.fontSize = `${size * 96 / 72 * vs.zoom}px`;
    st.lineHeight = `${Math.max(box.h - 2, 12)}px`;
    st.fontWeight = j.bold ? '700' : '400';
    st.fontStyle = j.italic ? 'italic' : 'normal';
    st.color = j.color || '#111';
    st.background = j.fill || '#fff';
    if (j.halign === 'center' || j.halign === 'right') st.textAlign = j.halign;
    else st.textAlign = 'left';
  }

  function vsEditCell(sheet, c, r, seed, adopt = null) {
    closeEditor();
    if (!vs.sheetEl) return;
    vs.sel = { a: { r, c }, f: { r, c } };
    vsScrollIntoView({ r, c });
    // A composing input method keeps its input: the sink becomes the editor.
    const input = adopt || document.createElement('input');
    if (adopt) {
      adopt.removeEventListener('keydown', onKeyDown);
      adopt.removeEventListener('compositionstart', onCompositionStart);
      vs.sink = null;
    }
    input.className = 'celledit';
    input.type = 'text';
    input.spellcheck = false;
    input.setAttribute('aria-label', `ô ${a1(r, c)}`);
    const box = cellRect(r, c);
    Object.assign(input.style, {
      left: `${box.x}px`, top: `${box.y}px`, width: `${Math.max(40, box.w)}px`, height: `${box.h}px`,
      fontSize: `${11 * 96 / 72 * vs.zoom}px`, lineHeight: `${Math.max(box.h - 2, 12)}px`,
    });
    const ed = { input, sheet, r, c, start: '', typed: false, closed: false, known: false };
    vs.editor = ed;
    drawSel();
    if (!input.isConnected) vs.sheetEl.append(input);
    if (document.activeElement !== input) input.focus({ preventScroll: true });
    vsDrawHeaders();
    if (hooks.refreshFxBar) hooks.refreshFxBar();
    if (hooks.updateSheetStatus) hooks.updateSheetStatus();
    status(`ô R${r}C${c} — Enter lưu · Esc huỷ`);
    styleEditor(ed, sheet, r, c);
    if (adopt) {
      ed.typed = true;
    } else if (seed) {
      // The typed key replaces the cell's text; what it held is read when the edit is written,
      // so that undo gives it back.
      input.value = seed;
      ed.typed = true;
    } else {
      // The text to edit is the cell's input text, so that what is written back is the same cell;
      // read once the changes before it are written, so that it is the text the cell will hold.
      afterChanges(() => readInput(sheet, r, c)).then((t) => {
        ed.start = t;
        ed.known = true;
        if (ed.closed || ed.typed) return;
        input.value = t;
        input.select();
      });
    }
    input.addEventListener('input', () => { ed.typed = true; });
    input.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (e.isComposing) return;
      if (e.key === 'Enter') { e.preventDefault(); commitEditor(ed, 1, 0); }
      else if (e.key === 'Tab') { e.preventDefault(); commitEditor(ed, 0, e.shiftKey ? -1 : 1); }
      else if (e.key === 'Escape') {
        e.preventDefault();
        closeEditor();
        vsSetSel({ r, c });
        status('');
      }
    });
    input.addEventListener('blur', () => { if (!ed.closed) commitEditor(ed, 0, 0, true); });
  }

  async function commitEditor(ed, dr, dc, fromBlur = false) {
    if (ed.closed) return;
    const text = ed.input.value;
    const { sheet, r, c } = ed;
    const changed = ed.typed && (!ed.known || text !== ed.start);
    closeEditor();
    const nr = r + dr, nc = c + dc;
    const next = (dr || dc) && nr >= 1 && nc >= 1 && nr <= MAX_ROWS && nc <= MAX_COLS ? { r: nr, c: nc } : null;
    if (!fromBlur) {
      vsSetSel(next || { r, c });
      if (next) vsScrollIntoView(next);
    } else drawSel();
    if (!changed) {
      status('');
      if (hooks.refreshFxBar) hooks.refreshFxBar();
      return;
    }
    await tracked(async () => {
      // What the cell holds once the changes before this one are written: the editor's start
      // text may have been read before one of them wrote this cell.
      const before = await readInput(sheet, r, c);
      status('đang lưu ô');
      const j = await setCell(sheet, r, c, text);
      if (j && j.ok && j.extent) {
        vs.fxCache.set(`${sheet}:${r},${c}`, text);
        if (sheet === vs.active) vsRefreshTiles(j.extent, j.v, { r0: r, c0: c, r1: r, c1: c }, true);
        if (j.notice && sheet === vs.active) showNotice(j.notice);
        vsPushHistory([{ r, c, before, after: text }], sheet);
        status(`đã lưu ô R${r}C${c}`);
        if (hooks.updateSheetStatus) hooks.updateSheetStatus();
      } else if (j) fail('lỗi lưu ô: ', j, 'lỗi lưu ô');
      else status('lỗi lưu ô', true);
    });
    if (hooks.refreshFxBar) hooks.refreshFxBar(true);
  }

  // --- mouse and keys -------------------------------------------------------------------------

  function onMouseDown(e) {
    if (e.button !== 0 || vs.editor || e.target.classList.contains('celledit') || e.target.classList.contains('vfill')) return;
    e.preventDefault();
    const cell = vsCellAtPoint(e.clientX, e.clientY);
    if (e.shiftKey && vs.sel) vsSetSel(vs.sel.a, cell);
    else vsSetSel(cell);
    const anchor = vs.sel.a;
    const move = (ev) => {
      const f = vsCellAtPoint(ev.clientX, ev.clientY);
      if (f.r !== vs.sel.f.r || f.c !== vs.sel.f.c) vsSetSel(anchor, f);
    };
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  }

  function onContextMenu(e) {
    e.preventDefault();
    const cell = vsCellAtPoint(e.clientX, e.clientY);
    const b = selBounds();
    if (!b || cell.r < b.r0 || cell.r > b.r1 || cell.c < b.c0 || cell.c > b.c1) vsSetSel(cell);
    if (hooks.contextMenu) hooks.contextMenu(e.clientX, e.clientY);
  }

  function onKeyDown(e) {
    if (vs.editor || e.target !== vs.sink || e.isComposing || e.key === 'Process') return;
    const mod = e.ctrlKey || e.metaKey;
    const k = e.key;
    const arrows = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] };
    if (arrows[k] && !mod && !e.altKey) {
      e.preventDefault();
      if (!vs.sel) { vsSetSel({ r: 1, c: 1 }); return; }
      const [dr, dc] = arrows[k];
      const f = { r: Math.min(MAX_ROWS, Math.max(1, vs.sel.f.r + dr)), c: Math.min(MAX_COLS, Math.max(1, vs.sel.f.c + dc)) };
      vsSetSel(e.shiftKey ? vs.sel.a : f, f);
      vsScrollIntoView(f);
      app.announce(a1(f.r, f.c));
      return;
    }
    if ((k === 'Enter' || k === 'F2') && !mod && vs.sel) {
      e.preventDefault();
      vsEditCell(vs.active, vs.sel.f.c, vs.sel.f.r);
      return;
    }
    if ((k === 'Delete' || k === 'Backspace') && !mod && vs.sel) {
      e.preventDefault();
      if (hooks.clearRange) hooks.clearRange();
      return;
    }
    if (mod && !e.altKey) {
      const lk = k.toLowerCase();
      if (lk === 'a') { e.preventDefault(); vsSelectAll(); return; }
      if (lk === 'z' && !e.shiftKey) { e.preventDefault(); vsUndo(); return; }
      if ((lk === 'z' && e.shiftKey) || lk === 'y') { e.preventDefault(); vsRedo(); return; }
      if (lk === 'f') { e.preventDefault(); if (hooks.find) hooks.find(); return; }
      // Copy, cut and paste come as the page's clipboard events on the grid.
      return;
    }
    if (k.length === 1 && !e.altKey && vs.sel) {
      // An input method's composition starts in the editor that the next input opens.
      e.preventDefault();
      vsEditCell(vs.active, vs.sel.f.c, vs.sel.f.r, k);
    }
  }

  // An input method composes before any key names a character: the sink becomes the editor.
  function onCompositionStart() {
    if (vs.editor || !vs.sel || !vs.sink) return;
    vsEditCell(vs.active, vs.sel.f.c, vs.sel.f.r, '', vs.sink);
  }

  // --- rows, columns, sheets ------------------------------------------------------------------

  function vsRowColOp(op, i) {
    return tracked(() => rowColOp(op, i));
  }

  async function rowColOp(op, i) {
    const sheet = vs.active;
    status('đang cập nhật bảng', false);
    let content = [];
    if (op === 'delrow' || op === 'delcol') {
      const rect = op === 'delrow'
        ? { r0: i, c0: 1, r1: i, c1: Math.min(vs.extent.maxCol, CAPTURE_MAX) }
        : { r0: 1, c0: i, r1: Math.min(vs.extent.maxRow, CAPTURE_MAX), c1: i };
      const got = await readRange(rect, sheet);
      if (!got) { status('lỗi cập nhật bảng', true); return false; }
      content = [...got.inputs].map(([k, v]) => { const [r, c] = k.split(',').map(Number); return { r, c, v }; });
    }
    let j;
    try { j = await postJson('/xlsx-rowcol', { sheet, op, i }); } catch { j = null; }
    if (!j || !j.ok || !j.extent) {
      if (j) fail('lỗi: ', j, 'lỗi cập nhật bảng');
      else status('lỗi cập nhật bảng', true);
      return false;
    }
    if (!vs.applying) pushHistory({ kind: 'struct', sheet, op, i, content });
    vs.changedSinceOpen = true;
    // Cells moved: no kept input text is where it was.
    vs.fxCache.clear();
    showSheet(j.extent, j.v, true);
    status('đã cập nhật bảng');
    return true;
  }

  function renderSheetTabs() {
    let bar = $('sheetTabs');
    if (!bar) {
      bar = document.createElement('div');
      bar.id = 'sheetTabs';
      bar.className = 'sheettabs';
      bar.setAttribute('role', 'tablist');
      view().after(bar);
    }
    bar.replaceChildren();
    if (!vs.names || !vs.names.length) return;
    vs.names.forEach((name, i) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = `sheettab${i === vs.active ? ' active' : ''}`;
      b.setAttribute('role', 'tab');
      b.setAttribute('aria-selected', String(i === vs.active));
      b.textContent = name || `Sheet${i + 1}`;
      b.title = name || `Sheet${i + 1}`;
      b.addEventListener('click', () => switchSheet(i));
      bar.append(b);
    });
    const add = document.createElement('button');
    add.type = 'button';
    add.className = 'sheettab add';
    add.textContent = '+';
    add.title = 'Thêm trang tính';
    add.setAttribute('aria-label', 'Thêm trang tính');
    add.addEventListener('click', () => addSheet());
    bar.append(add);
  }

  function sizeLine() {
    const m = $('mPages');
    if (m && vs.extent) m.textContent = `${vs.extent.maxRow}×${vs.extent.maxCol} ô`;
  }

  async function switchSheet(i) {
    if (i === vs.active && vs.extent) return true;
    status('đang mở trang tính', false);
    let j;
    try { j = await getJson('/xlsx-sheet', { sheet: i }); } catch { j = null; }
    if (!j || !j.ok || !j.extent) {
      if (j) fail('lỗi: ', j, 'lỗi mở trang tính');
      else status('lỗi mở trang tính', true);
      return false;
    }
    showSheet(j.extent, j.v, true);
    showNotice(j.notice);
    sizeLine();
    const name = vs.names[vs.active];
    status(`đã mở — ${name || 'trang tính'}`);
    return true;
  }

  async function addSheet() {
    status('đang thêm trang tính', false);
    let j;
    try { j = await postJson('/xlsx-sheetop', { op: 'add' }); } catch { status('lỗi thêm trang tính', true); return; }
    if (j && j.ok && j.extent && typeof j.index === 'number') {
      vs.changedSinceOpen = true;
      showSheet(j.extent, j.v, true);
      showNotice('');
      sizeLine();
      app.toast('Đã thêm trang tính', 'ok');
      status('đã thêm trang tính');
    } else status(j && j.error ? `lỗi: ${j.error}` : 'không thêm được trang tính', true);
  }

  // What the grid does not show of the sheet, said under it (outside the scrolled grid, so the
  // headers stay over their cells).
  function showNotice(text) {
    let n = $('sheetNotice');
    if (!text) { if (n) n.remove(); return; }
    if (!n) {
      n = document.createElement('div');
      n.id = 'sheetNotice';
      n.className = 'loadnotice sheetnotice';
      n.setAttribute('role', 'alert');
      view().after(n);
    }
    n.textContent = text;
  }

  // --- history --------------------------------------------------------------------------------

  function updateUndoButtons() {
    const u = $('xUndo'), r = $('xRedo');
    if (u) u.disabled = !vs.undoStack.length;
    if (r) r.disabled = !vs.redoStack.length;
  }

  async function applyEntry(entry, undo) {
    vs.applying = true;
    try {
      if (entry.sheet !== vs.active && !(await switchSheet(entry.sheet))) return false;
      if (entry.kind === 'cells') {
        const cells = entry.edits.map((e) => ({ r: e.r, c: e.c, v: undo ? e.before : e.after }));
        const ok = await writeCells(cells);
        if (ok) {
          const b = boundsOf(cells);
          vsSetSel({ r: b.r0, c: b.c0 }, { r: b.r1, c: b.c1 });
        }
        return ok;
      }
      const inverse = { insrow: 'delrow', delrow: 'insrow', inscol: 'delcol', delcol: 'inscol' };
      if (undo) {
        if (!(await rowColOp(inverse[entry.op], entry.i))) return false;
        if (entry.content.length) return writeCells(entry.content);
        return true;
      }
      return rowColOp(entry.op, entry.i);
    } finally {
      vs.applying = false;
    }
  }

  function vsUndo() {
    return tracked(undo);
  }

  async function undo() {
    const e = vs.undoStack.pop();
    if (!e) return;
    updateUndoButtons();
    if (!(await applyEntry(e, true))) { vs.undoStack.push(e); updateUndoButtons(); return; }
    vs.redoStack.push(e);
    updateUndoButtons();
    status('đã hoàn tác');
    app.toastWithAction('Đã hoàn tác', 'Làm lại', () => vsRedo());
  }

  function vsRedo() {
    return tracked(redo);
  }

  async function redo() {
    const e = vs.redoStack.pop();
    if (!e) return;
    updateUndoButtons();
    if (!(await applyEntry(e, false))) { vs.redoStack.push(e); updateUndoButtons(); return; }
    vs.undoStack.push(e);
    updateUndoButtons();
    status('đã làm lại');
    app.toastWithAction('Đã làm lại', 'Hoàn tác', () => vsUndo());
  }

  // --- zoom -----------------------------------------------------------------------------------

  function vsSetZoom(z) {
    vs.zoom = z;
    if (!vs.sheetEl) return;
    closeEditor();
    vsSizeSheet();
    // Native tiles drawn for another zoom are drawn again at the new one.
    const s = String(tileScale());
    for (const [k, img] of vs.tiles) {
      const [r0, c0, r1, c1] = k.split(',').map(Number);
      placeTile(img, { r0, c0, r1, c1 });
      if (img.dataset.s && img.dataset.s !== s) loadTile(img, { r0, c0, r1, c1 }, true);
    }
    drawSel();
    vsRenderVisible();
  }

  function vsFit(mode) {
    if (!vs.extent) return;
    const v = view();
    const z = mode === 'height' ? (v.clientHeight - 8) / (vs.extent.h * VS_SCALE) : (v.clientWidth - 8) / (vs.extent.w * VS_SCALE);
    const zz = Math.min(3, Math.max(0.1, Number.isFinite(z) ? z : 1));
    vsSetZoom(zz);
    $('zoomRange').value = String(Math.round(zz * 100));
    $('zoomPct').textContent = `${Math.round(zz * 100)}%`;
    app.zoom = zz;
  }

  // --- opening --------------------------------------------------------------------------------

  function showSheet(extent, v, keepHistory) {
    closeEditor();
    vs.extent = extent;
    vs.version = v ?? 0;
    vs.active = extent.sheet || 0;
    vs.names = extent.sheets || [];
    vs.vals.clear();
    vs.selData = null;
    vs.tiles.clear();
    vs.sel = null;
    vs.selBox = null;
    vs.fillEl = null;
    vs.sink = null;
    if (!keepHistory) {
      vs.undoStack.length = 0;
      vs.redoStack.length = 0;
      vs.fxCache.clear();
      vs.zoom = 1;
    }
    updateUndoButtons();
    const el = document.createElement('div');
    el.className = 'vsheet';
    el.tabIndex = 0;
    el.setAttribute('role', 'grid');
    el.setAttribute('aria-label', 'trang tính');
    el.addEventListener('mousedown', onMouseDown);
    el.addEventListener('dblclick', (e) => {
      if (vs.editor) return;
      const cell = vsCellAtPoint(e.clientX, e.clientY);
      vsEditCell(vs.active, cell.c, cell.r);
    });
    el.addEventListener('contextmenu', onContextMenu);
    if (hooks.clipboard) hooks.clipboard(el);
    vs.sheetEl = el;
    const host = view();
    host.replaceChildren(el);
    vsSizeSheet();
    host.scrollTop = 0;
    host.scrollLeft = 0;
    installHeaderEvents();
    renderSheetTabs();
    vsRenderVisible();
    if (hooks.refreshFxBar) hooks.refreshFxBar();
    if (hooks.updateSheetStatus) hooks.updateSheetStatus();
    // The keys go to the grid again (undo right after a row operation, say).
    focusGrid();
  }

  /** Opens a workbook's payload: its active sheet's extent at version v. */
  function showVirtualSheet(extent, v) {
    vs.fxCache.clear();
    vs.changedSinceOpen = false;
    showSheet(extent, v, false);
    if (vs.workerTiles) vs.workerTiles.opened(vs, () => { dropTiles(); vsRenderVisible(); });
  }

  view().addEventListener('scroll', () => {
    if (!vs.sheetEl || !document.body.classList.contains('sheetmode') || vs.frame) return;
    vs.frame = requestAnimationFrame(() => {
      vs.frame = 0;
      vsRenderVisible();
    });
  }, { passive: true });
  window.addEventListener('resize', () => {
    if (!vs.sheetEl || !document.body.classList.contains('sheetmode')) return;
    vsSizeSheet();
    vsRenderVisible();
  });

  Object.assign(vs, {
    showVirtualSheet, vsSetZoom, vsFit, vsSizeSheet, vsDrawHeaders, vsUndo, vsRedo,
    tracked, afterChanges, writeCellsNow: writeCells, changesPending: () => changesPending, vsCanUndo: () => vs.undoStack.length > 0, vsCanRedo: () => vs.redoStack.length > 0, vsPushHistory,
    vsEditCell, vsCellAtPoint, vsSetSel, vsSelBounds: selBounds, vsScrollIntoView, vsRefreshTiles,
    vsEnsureVals, vsWriteCells, vsRowColOp, vsSelectAll, showNotice, focusGrid, switchSheet, addSheet, readRange, readInput, setCell,
    cellRect, rangeRect, drawSel, renderSheetTabs, getJson, postJson, closeEditor,
  });
  return vs;
}
