// Tables of the document editor: where the caret's cell is, and the planners of the table
// commands (tablecommands.js). Row and column changes are recorded in the model as
// table ops with the paragraph splices they cause, so the flat paragraph index stays aligned with
// what the engine does to the package; cell and table formats are ops without splices; changes
// the model cannot express (insert, delete, merge, split, sort, convert, styles) are structural
// and go to the native side as a `table` spec ("bake"). The planners are pure, so node tests
// them against the engine ops' own replay.
/** Where the caret's cell lies, from the layout: { t, r, c } or null. */
/**
 * A cell alignment value ("bottomRight", "center", "centerLeft", …) as the cell's vertical
 * alignment and its paragraphs' alignment, or null. A value with no second word is left-aligned,
 * but "center" alone, which centres both ways. "middle…" is not a vertical alignment of the cell
 * format: null, so the control shows as not supported rather than acting without effect.
 */
export function cellAlignment(value) {
  const m = /^(top|center|bottom)(Left|Center|Right)?$/.exec(typeof value === 'string' ? value : '');
  if (!m) return null;
  return { vertical: m[1], horizontal: m[2] ? m[2].toLowerCase() : m[1] === 'center' ? 'center' : 'left' };
}

export function caretCell(view) {
  const c = view.caret;
  return (c && view.tblMap && view.tblMap.get(c.p)) || null;
}

/** A table's row and column counts and whether it has no spans or merges. */
export function tableInfo(view, t) {
  return (view.tblInfo && view.tblInfo.get(t)) || null;
}

/** The paragraphs of table `t` whose cell matches `keep`, in order. */
function parasWhere(view, t, keep) {
  const out = [];
  for (const [p, cell] of view.tblMap) if (cell.t === t && keep(cell)) out.push(p);
  return out.sort((a, b) => a - b);
}

/** First paragraph and paragraph count of one cell, or null. */
function cellSpan(view, t, r, c) {
  const ps = parasWhere(view, t, (x) => x.r === r && x.c === c);
  return ps.length ? [ps[0], ps.length] : null;
}

/**
 * Inserting a row above or below the caret's: { op, splices, caret } or null outside a table.
 * The new row has one empty paragraph per cell, at the first paragraph of the target row, or
 * one past the table's last paragraph after the last row.
 */
export function planInsertRow(view, below) {
  const here = caretCell(view);
  const info = here && tableInfo(view, here.t);
  if (!info) return null;
  const target = below ? here.r + 1 : here.r;
  const all = parasWhere(view, here.t, () => true);
  const row = parasWhere(view, here.t, (x) => x.r === target);
  const pos = target < info.rows && row.length ? row[0] : all[all.length - 1] + 1;
  // The engine copies the cells of the target row (the last row past the end): with spans that
  // row has fewer cells than the table has columns, and one paragraph per cell keeps the index.
  const source = new Set(parasWhere(view, here.t, (x) => x.r === Math.min(target, info.rows - 1)).map((p) => view.tblMap.get(p).c));
  const n = info.plain || source.size === 0 ? Math.max(1, info.cols) : source.size;
  return { op: ['insrow', here.t, target, `${pos}:${n}`], splices: [[pos, n, 0]], caret: { p: pos, ch: 0 } };
}

/** Deleting the caret's row (never the only one): { op, splices, caret } or null. */
export function planDeleteRow(view) {
  const here = caretCell(view);
  const info = here && tableInfo(view, here.t);
  if (!info || info.rows <= 1) return null;
  const row = parasWhere(view, here.t, (x) => x.r === here.r);
  if (!row.length) return null;
  const first = row[0];
  return {
    op: ['delrow', here.t, here.r, `${first}:${row.length}`],
    splices: [[first, 0, row.length]],
    caret: { p: Math.max(0, first - 1), ch: 0 },
  };
}

/**
 * Inserting a column left or right of the caret's (plain tables only): one empty paragraph per
 * row, at the first paragraph of the target column's cell, or one past the row's last paragraph
 * after the last column. The caret goes to the new cell of its row.
 */
export function planInsertColumn(view, right) {
  const here = caretCell(view);
  const info = here && tableInfo(view, here.t);
  if (!info || !info.plain) return null;
  const target = right ? here.c + 1 : here.c;
  const positions = [];
  for (let r = 0; r < info.rows; r++) {
    const cell = target < info.cols ? cellSpan(view, here.t, r, target) : null;
    if (cell) {
      positions.push(cell[0]);
      continue;
    }
    const row = parasWhere(view, here.t, (x) => x.r === r);
    if (!row.length) return null;
    positions.push(row[row.length - 1] + 1);
  }
  // Each row before the caret's gains one paragraph ahead of it.
  const caret = { p: positions[here.r] + here.r, ch: 0 };
  return { op: ['inscol', here.t, target, positions.join(',')], splices: positions.map((q) => [q, 1, 0]), caret };
}

/** Deleting the caret's column (plain tables of more than one column): { op, splices, caret } or null. */
export function planDeleteColumn(view) {
  const here = caretCell(view);
  const info = here && tableInfo(view, here.t);
  if (!info || !info.plain || info.cols <= 1) return null;
  const pairs = [];
  for (let r = 0; r < info.rows; r++) {
    const cell = cellSpan(view, here.t, r, here.c);
    if (!cell) return null;
    pairs.push(cell);
  }
  return {
    op: ['delcol', here.t, here.c, pairs.map(([q, n]) => `${q}:${n}`).join(',')],
    splices: pairs.map(([q, n]) => [q, 0, n]),
    caret: { p: Math.max(0, pairs[0][0] - 1), ch: 0 },
  };
}

/** The table group's states with the caret where it is. */
export function tableGroupState(view) {
  const here = caretCell(view);
  const info = here && tableInfo(view, here.t);
  if (!info) return { shown: false, deleteRow: false, insertColumn: false, deleteColumn: false };
  return { shown: true, deleteRow: info.rows > 1, insertColumn: info.plain, deleteColumn: info.plain && info.cols > 1 };
}

/** Rows and columns from an answer such as "3x4" (x, × or X), held to 1..100 and 1..26; null when unreadable. */
export function parseTableSize(answer) {
  const m = /^\s*(\d+)\s*[x×X]\s*(\d+)\s*$/.exec(String(answer ?? ''));
  if (!m) return null;
  const hold = (n, hi) => Math.min(hi, Math.max(1, Number(n)));
  return { rows: hold(m[1], 100), cols: hold(m[2], 26) };
}

/** The looks: borders on every cell (grid) or none, and the shadings of the header, band and first column. */
export const LOOKS = {
  grid: { grid: true },
  plain: { grid: false },
  header: { grid: true, header: 'D9E2F3' },
  banded: { grid: true, header: 'BDD7EE', band: 'EEF3FA' },
  green: { grid: true, header: 'C5E0B3', band: 'EAF4E4' },
};

/**
 * The cell formats of a look over a table of `rows` × `cols`: a border item unless the look
 * leaves borders alone (`grid` undefined), and a shading when the look has any colour: the
 * header colour on row 0, the first-column colour on column 0, the band colour on odd rows,
 * else none.
 */
export function lookOps(t, rows, cols, look) {
  const coloured = !!(look.header || look.band || look.first);
  const ops = [];
  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < cols; c++) {
      const items = [`c=${c}`];
      if (look.grid !== undefined) items.push(look.grid ? 'bdr=all' : 'bdr=none');
      if (coloured) {
        const shd = (r === 0 && look.header) || (c === 0 && look.first) || (r % 2 === 1 && look.band) || 'none';
        items.push(`shd=${shd}`);
      }
      if (items.length > 1) ops.push(['cellfmt', t, r, items.join(';')]);
    }
  }
  return ops;
}

/** The distinct cells of the cell selection, or the caret's cell: [{ t, r, c }]. */
export function selectedCells(view) {
  const sel = view.cellSel;
  if (sel) {
    const out = new Map();
    for (const cell of view.tblMap.values()) {
      if (cell.t === sel.t && cell.r >= sel.r0 && cell.r <= sel.r1 && cell.c >= sel.c0 && cell.c <= sel.c1) {
        out.set(`${cell.r}/${cell.c}`, cell);
      }
    }
    return [...out.values()].sort((a, b) => a.r - b.r || a.c - b.c);
  }
  const here = caretCell(view);
  return here ? [here] : [];
}

/** The merge spec of the cell selection (at least two cells), or null. */
export function mergeSpec(view) {
  const cells = selectedCells(view);
  if (cells.length < 2) return null;
  const rs = cells.map((c) => c.r);
  const cs = cells.map((c) => c.c);
  return { row: Math.min(...rs), col: Math.min(...cs), r1: Math.max(...rs), c1: Math.max(...cs) };
}

/** The cell texts of table `t` as rows × columns: each cell's paragraphs joined by spaces, trimmed. */
export function tableGrid(view, t, texts) {
  const info = tableInfo(view, t);
  if (!info) return [];
  const grid = Array.from({ length: info.rows }, () => Array.from({ length: info.cols }, () => []));
  for (const [p, cell] of [...view.tblMap].sort((a, b) => a[0] - b[0])) {
    if (cell.t === t && cell.r < info.rows && cell.c < info.cols) grid[cell.r][cell.c].push(texts[p] ?? '');
  }
  return grid.map((row) => row.map((paras) => paras.join(' ').trim()));
}

/**
 * The formula of the caret's cell to compute: its paragraph's trimmed text when that starts with
 * "=" and has more than the sign; with the table's grid and the cell. Null otherwise.
 */
export function formulaRequest(view, texts) {
  const here = caretCell(view);
  if (!here) return null;
  const formula = String(texts[view.caret.p] ?? '').trim();
  if (!formula.startsWith('=') || formula.length < 2) return null;
  return { p: view.caret.p, formula, grid: tableGrid(view, here.t, texts), r: here.r, c: here.c };
}

/**
 * Puts a formula's result into the paragraph it was asked for, found by its node id: only while
 * that paragraph still holds the formula, so text moved or typed meanwhile is never overwritten.
 * Returns whether it was applied.
 */
export function applyFormulaResult(model, nodeId, formula, result) {
  if (!model || typeof result !== 'string' || !nodeId) return false;
  const p = model.indexOfId(nodeId);
  if (p < 0) return false;
  const text = model.snapshot()[p] ?? '';
  if (text.trim() !== formula) return false;
  model.setParaText(p, result);
  return true;
}

/** Computes the caret cell's formula through the engine worker; resolves whether a result was put in. */
export async function computeCellFormula(ed) {
  const m = ed.editing.model;
  const ask = m && ed.calc && formulaRequest(ed.view, ed.view.texts());
  if (!ask) return false;
  const id = m.nodeIdAt(ask.p);
  const result = await ed.calc(ask.formula, ask.grid, ask.r, ask.c);
  if (result === null || result === undefined || ed.editing.model !== m) return false;
  if (!applyFormulaResult(m, id, ask.formula, String(result))) return false;
  ed.view.repaintAll();
  ed.toast(`= ${result}`);
  return true;
}

/** Which edge of a box a point is nearest: left, right, top or bottom (the first wins a tie). */
export function nearestEdge(box, pt) {
  const d = [['left', pt.x - box.x], ['right', box.x + box.w - pt.x], ['top', pt.y - box.y], ['bottom', box.y + box.h - pt.y]];
  let best = d[0];
  for (const e of d) if (e[1] < best[1]) best = e;
  return best[0];
}

const ACROSS = { left: [0, -1], right: [0, 1], top: [-1, 0], bottom: [1, 0] };

/**
 * The eraser on a cell edge: the merge of the cell with its neighbour across that edge, or
 * { outer: true } on the table's outside.
 */
export function eraseSpec(cell, info, edge) {
  const [dr, dc] = ACROSS[edge];
  const r2 = cell.r + dr;
  const c2 = cell.c + dc;
  if (r2 < 0 || c2 < 0 || r2 >= info.rows || c2 >= info.cols) return { outer: true };
  return { ti: cell.t, op: 'merge', row: Math.min(cell.r, r2), col: Math.min(cell.c, c2), r1: Math.max(cell.r, r2), c1: Math.max(cell.c, c2) };
}

/** Row heights in twips from the laid-out text boxes of each row (0 for a row without boxes). */
export function tableRowHeights(view, t) {
  const info = tableInfo(view, t);
  if (!info) return [];
  const top = Array(info.rows).fill(Infinity);
  const bottom = Array(info.rows).fill(-Infinity);
  for (const [p, cell] of view.tblMap) {
    if (cell.t !== t || cell.r >= info.rows) continue;
    for (const b of view.geom.byPara.get(p) || []) {
      top[cell.r] = Math.min(top[cell.r], b.y);
      bottom[cell.r] = Math.max(bottom[cell.r], b.y + b.h);
    }
  }
  return top.map((y, r) => (y === Infinity ? 0 : Math.round(((bottom[r] - y) * 1440) / 300)));
}
