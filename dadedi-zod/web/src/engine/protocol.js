// What the page and the engine worker agree on: the view argument of a layout, the scale of a
// page raster, the binary request of a table formula, and the families of the engine module that
// this build does not carry yet. Pure functions, shared by worker.js and the main thread.

/** Page pixels per CSS pixel at zoom 1 (300 per inch over 96 per inch). */
export const PXR = 300 / 96;

/** Layout views of `doc_set_view`. */
export const VIEW_PRINT = 0;
export const VIEW_WEB = 1;
export const VIEW_DRAFT = 2;
/** Mode bit that hides hand-drawn ink in the layout. */
export const VIEW_HIDE_INK = 16;

/**
 * The `view` member of a "render" request: [mode, web-layout line width in 300-dpi pixels].
 * @param {{mode?: number, inkHidden?: boolean, widthCss?: number, zoom?: number}} v
 *   mode 0 print, 1 web, 2 draft; widthCss the view's width in CSS pixels (900 when unknown);
 *   zoom the view's zoom (1 when unknown or not positive).
 * @returns {[number, number]}
 */
export function viewArg({ mode = VIEW_PRINT, inkHidden = false, widthCss, zoom } = {}) {
  const m = ([VIEW_PRINT, VIEW_WEB, VIEW_DRAFT].includes(mode) ? mode : VIEW_PRINT) + (inkHidden ? VIEW_HIDE_INK : 0);
  const w = Number.isFinite(widthCss) && widthCss > 0 ? widthCss : 900;
  const z = Number.isFinite(zoom) && zoom > 0 ? zoom : 1;
  return [m, Math.max(0, Math.round(((w - 48) / z) * PXR))];
}

/**
 * Scale in thousandths of a page raster: twice the canvas's device resolution, never above the
 * 300-dpi size and never below 50.
 * @param {number} canvasDeviceWidth canvas width in device pixels
 * @param {number} pageWidth page width in 300-dpi pixels
 * @returns {number}
 */
export function scaleMilliFor(canvasDeviceWidth, pageWidth) {
  if (!(pageWidth > 0) || !Number.isFinite(canvasDeviceWidth)) return 1000;
  return Math.min(1000, Math.max(50, Math.round((canvasDeviceWidth / pageWidth) * 2000)));
}

/**
 * The binary table-formula request of `calc_table`: rows, columns, formula row, formula column
 * and formula length as unsigned 32-bit little-endian integers, the formula's UTF-8 bytes, then
 * per cell (row by row) its byte length and UTF-8 text. Columns are the length of the first row;
 * shorter rows are padded with empty cells and longer ones cut.
 * @param {string} formula
 * @param {string[][]} grid rows of cell texts
 * @param {number} r zero-based row of the formula's cell
 * @param {number} c zero-based column of the formula's cell
 * @returns {Uint8Array}
 */
export function encodeCalcRequest(formula, grid, r, c) {
  const enc = new TextEncoder();
  const rows = Array.isArray(grid) ? grid : [];
  const cols = rows.length > 0 && Array.isArray(rows[0]) ? rows[0].length : 0;
  const f = enc.encode(String(formula ?? ''));
  const cells = [];
  let total = 20 + f.length;
  for (const row of rows) {
    for (let j = 0; j < cols; j++) {
      const t = enc.encode(String((Array.isArray(row) ? row[j] : '') ?? ''));
      cells.push(t);
      total += 4 + t.length;
    }
  }
  const out = new Uint8Array(total);
  const dv = new DataView(out.buffer);
  const u32 = (v) => (Number.isFinite(v) && v > 0 ? Math.min(Math.floor(v), 0xffffffff) : 0);
  dv.setUint32(0, rows.length, true);
  dv.setUint32(4, cols, true);
  dv.setUint32(8, u32(r), true);
  dv.setUint32(12, u32(c), true);
  dv.setUint32(16, f.length, true);
  out.set(f, 20);
  let at = 20 + f.length;
  for (const t of cells) {
    dv.setUint32(at, t.length, true);
    out.set(t, at + 4);
    at += 4 + t.length;
  }
  return out;
}

/** Error texts of the worker that callers may compare against. */
export const ERR = Object.freeze({
  notInitialized: 'not initialized',
  workerNotInitialized: 'worker not initialized',
  noDoc: 'no doc',
  noSuchPage: 'no such page',
  noSuchSlide: 'no such slide',
  noSuchSheet: 'no such sheet',
});
