// The grid's requests to the native workbook: reads of cells, writes of cells and rows, and the
// queue that runs the changes one at a time in the order they were made.
import { boundsOf } from './logic.js';

// Cells one "/xlsx-setcells" request carries; a larger write goes in several, one undo entry.
const WRITE_CHUNK = 5000;
// The most cells a deleted row or column keeps for undo.
const CAPTURE_MAX = 1000;

export function query(params) {
  return Object.entries(params).map(([k, v]) => `${k}=${encodeURIComponent(v)}`).join('&');
}

export async function getJson(path, params) {
  const r = await fetch(`${path}?${query(params)}`);
  return r.json();
}

/** POSTs a JSON body; resolves the reply's JSON, with `ok: false` when it failed or has none. */
export async function postJson(path, body) {
  const r = await fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  let j = null;
  try { j = await r.json(); } catch { j = { ok: false }; }
  if (!r.ok && j && j.ok === undefined) j.ok = false;
  return j || { ok: false };
}

export const key = (r, c) => `${r},${c}`;

/** A cell edit of history: the input text before and after. */
const edit = (x, before) => ({ r: x.r, c: x.c, before: before.get(key(x.r, x.c)) ?? '', after: String(x.v ?? '') });

/** The requests of the grid `g` (its state in `g.vs`, its queue in `g.vs.queue`). */
export function gridRequests(g) {
  const { vs } = g;

  // Changes run one at a time, in the order they were made: each one's reads of what the cells hold
  // (the undo text, a fill's or a cut's source) come after the writes of the changes before it, and
  // its undo entry after theirs, however late their answers come. An undo is a change too, so it
  // takes back the last change made, not the last one answered. A change never starts another one
  // and waits for it (that would wait on itself): inside one, the *Now functions write directly.

  /** Runs a change (its reads of the cells, its writes, its undo entry) after those before it. */
  function tracked(fn) {
    const q = vs.queue;
    q.pending++;
    const run = q.tail.then(() => fn()).finally(() => { q.pending--; });
    q.tail = run.then(() => {}, () => {});
    return run;
  }

  /** Runs a read after the changes made so far (so it sees what they wrote); later changes do not wait for it. */
  function afterChanges(fn) {
    return vs.queue.tail.then(() => fn());
  }

  // --- reads ----------------------------------------------------------------------------------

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

  // --- writes ---------------------------------------------------------------------------------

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
      if (!got) { g.status('lỗi đọc ô', true); return false; }
      before = got.inputs;
    }
    g.status(opts.busy || 'đang lưu', false);
    let j = null;
    for (let i = 0; i < cells.length; i += WRITE_CHUNK) {
      const part = cells.slice(i, i + WRITE_CHUNK).map(({ r, c, v }) => ({ c, r, v: String(v ?? '') }));
      try {
        j = await postJson('/xlsx-setcells', { sheet, cells: part });
      } catch { j = null; }
      if (!j || !j.ok || !j.extent) {
        if (!j) g.status('lỗi lưu', true);
        else g.fail('lỗi: ', j, 'lỗi lưu');
        // What was written stays written and undoable.
        if (i > 0 && !vs.applying) g.vsPushHistory(cells.slice(0, i).map((x) => edit(x, before)), sheet);
        if (i > 0 && sheet === vs.active) g.vsRefreshTiles(j && j.extent, j && j.v, rect, true);
        return false;
      }
    }
    if (!vs.applying) g.vsPushHistory(cells.map((x) => edit(x, before)), sheet);
    for (const x of cells) vs.fxCache.set(`${sheet}:${x.r},${x.c}`, String(x.v ?? ''));
    if (sheet === vs.active) g.vsRefreshTiles(j.extent, j.v, rect, true);
    if (j.notice) g.showNotice(j.notice);
    g.status(opts.done || 'đã lưu');
    if (g.hooks.refreshFxBar) g.hooks.refreshFxBar(true);
    if (g.hooks.updateSheetStatus) g.hooks.updateSheetStatus();
    return true;
  }

  /** One cell's input through "/setcell"; resolves the reply (or null when the request failed). */
  async function setCell(sheet, r, c, value) {
    try {
      return await postJson('/setcell', { sheet, c, r, value });
    } catch { return null; }
  }

  // --- rows and columns -----------------------------------------------------------------------

  function vsRowColOp(op, i) {
    return tracked(() => rowColOp(op, i));
  }

  /** Inserts or deletes row or column `i` inside a change; a deletion keeps its cells for undo. */
  async function rowColOp(op, i) {
    const sheet = vs.active;
    g.status('đang cập nhật bảng', false);
    let content = [];
    if (op === 'delrow' || op === 'delcol') {
      const rect = op === 'delrow'
        ? { r0: i, c0: 1, r1: i, c1: Math.min(vs.extent.maxCol, CAPTURE_MAX) }
        : { r0: 1, c0: i, r1: Math.min(vs.extent.maxRow, CAPTURE_MAX), c1: i };
      const got = await readRange(rect, sheet);
      if (!got) { g.status('lỗi cập nhật bảng', true); return false; }
      content = [...got.inputs].map(([k, v]) => { const [r, c] = k.split(',').map(Number); return { r, c, v }; });
    }
    let j;
    try { j = await postJson('/xlsx-rowcol', { sheet, op, i }); } catch { j = null; }
    if (!j || !j.ok || !j.extent) {
      if (j) g.fail('lỗi: ', j, 'lỗi cập nhật bảng');
      else g.status('lỗi cập nhật bảng', true);
      return false;
    }
    if (!vs.applying) g.pushHistory({ kind: 'struct', sheet, op, i, content });
    vs.changedSinceOpen = true;
    // Cells moved: no kept input text is where it was.
    vs.fxCache.clear();
    g.showSheet(j.extent, j.v, true);
    g.status('đã cập nhật bảng');
    return true;
  }

  return {
    tracked, afterChanges, changesPending: () => vs.queue.pending,
    readRange, vsEnsureVals, readInput, vsWriteCells, writeCells, setCell, vsRowColOp, rowColOp,
  };
}
