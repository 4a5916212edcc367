// Table commands of the document editor. Row and column changes are recorded in the model as
// table ops with the paragraph splices they cause, so the flat paragraph index stays aligned with
// what the engine does to the package; cell and table formats are ops without splices; changes
// the model cannot express (insert, delete, merge, split, sort, convert, styles) are structural
// and go to the native side as a `table` spec ("bake"). The planners are pure, so node tests
// them against the engine ops' own replay.
import { twipsOfCm } from './layout.js';
import { utf8Len } from './pos.js';
import { styleIdOf, uniqueStyleId } from './styles.js';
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

const TEXT_DIRECTIONS = { lrTb: 'Chữ ngang', tbRl: 'Chữ dọc (trên xuống)', btLr: 'Chữ dọc (dưới lên)' };
const NEXT_DIRECTION = { lrTb: 'tbRl', tbRl: 'btLr', btLr: 'lrTb' };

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

/** The table commands by id. */
export function tableCommands(ed) {
  const v = ed.view;
  const model = () => ed.editing.model;
  const inTable = () => !!model() && !!caretCell(v);
  const toast = (m, kind) => ed.toast(m, kind);
  // Per session: the text direction given to each cell and the rows marked to repeat.
  const directions = new Map();
  const headerRows = new Set();
  let painter = false;

  function record(plan) {
    const m = model();
    if (!m || !plan) return false;
    m.tableOp(plan.op, plan.splices);
    ed.editing.finishEdit(plan.caret);
    return true;
  }
  const structure = (plan, enabled) => ({ run: () => record(plan()), enabled: () => !!model() && enabled() });
  const group = () => tableGroupState(v);

  /** Format ops (no splices) recorded together. */
  function formats(ops) {
    const m = model();
    if (!m || !ops.length) return false;
    for (const op of ops) m.tableOp(op, []);
    ed.afterCommand();
    return true;
  }
  function cellFmt(spec) {
    const cells = selectedCells(v);
    if (!cells.length) return false;
    return formats(cells.map((c) => ['cellfmt', c.t, c.r, `c=${c.c};${spec}`]));
  }
  function tableFmt(spec, at) {
    const here = caretCell(v);
    if (!here) return false;
    return formats([['tblfmt', here.t, at ?? here.r, spec]]);
  }
  function applyLook(look) {
    const here = caretCell(v);
    const info = here && tableInfo(v, here.t);
    if (!info) return false;
    return formats(lookOps(here.t, info.rows, info.cols, look));
  }

  /** A structural change of the caret's table: the change with its table index, sent as JSON text. */
  function tableStruct(spec, label) {
    const here = caretCell(v);
    if (!here) {
      toast('Đặt con trỏ trong bảng', 'info');
      return Promise.resolve(false);
    }
    return ed.bake({ table: JSON.stringify({ ti: here.t, ...spec }) }, label);
  }
  /** A structural change without a table index (insert, from text, quick tables). */
  const bakeTable = (spec, label) => ed.bake({ table: JSON.stringify(spec) }, label);

  async function insertTable(params = {}) {
    let size = Number.isInteger(params.rows) && Number.isInteger(params.cols) ? parseTableSize(`${params.rows}x${params.cols}`) : null;
    if (!size) {
      const answer = await ed.ask('Chèn bảng', 'Số hàng × số cột', { value: '3x3' }, 'Chèn');
      if (answer === null || answer === undefined) return false;
      size = parseTableSize(answer);
      if (!size) {
        toast('Nhập dạng 3x3', 'err');
        return false;
      }
    }
    const para = v.caret ? v.caret.p : 0;
    return bakeTable({ op: 'insert', para, rows: size.rows, cols: size.cols }, `Đã chèn bảng ${size.rows} × ${size.cols}`);
  }

  async function dialog(title, fields, ok = 'Áp dụng') {
    const values = await ed.formDialog(title, fields, { ok });
    return values || null;
  }

  function selectUnit(unit) {
    const here = caretCell(v);
    const info = here && tableInfo(v, here.t);
    if (!info) return false;
    const r0 = unit === 'table' ? 0 : here.r;
    const r1 = unit === 'table' ? info.rows - 1 : here.r;
    const c0 = unit === 'cell' ? here.c : 0;
    const c1 = unit === 'cell' ? here.c : info.cols - 1;
    v.sel = null;
    v.cellSel = { t: here.t, r0, r1, c0, c1 };
    v.repaintAll();
    return true;
  }

  // The table pen and eraser: the tool, the drag being made, and the grid lines aid.
  let tool = null;
  let drag = null;
  let gridLines = false;
  const cellBoxAt = (pg, pt) => v.geom.cellBoxes.find((b) => b.pg === pg && pt.x >= b.x && pt.x <= b.x + b.w && pt.y >= b.y && pt.y <= b.y + b.h);

  function setTableTool(kind) {
    tool = tool === kind ? null : kind;
    if (typeof document !== 'undefined') document.body.classList.toggle('tbl-tool', !!tool);
    if (tool === 'draw') toast('Vẽ bảng: kéo một hình chữ nhật để tạo bảng; kẻ ngang/dọc trong ô để chia ô (Esc để thôi)', 'info');
    if (tool === 'erase') toast('Tẩy: bấm vào đường kẻ giữa hai ô để gộp chúng (Esc để thôi)', 'info');
    v.repaintAll();
  }

  function finishDrag(d) {
    const from = cellBoxAt(d.pg, d.start);
    const cell = from && v.tblMap.get(from.p);
    if (d.kind === 'erase') {
      const info = cell && tableInfo(v, cell.t);
      if (!info) return;
      const spec = eraseSpec(cell, info, nearestEdge(from, d.start));
      if (spec.outer) toast('Đây là đường viền ngoài của bảng', 'info');
      else bakeTable(spec, 'Đã gộp hai ô');
      return;
    }
    const dx = Math.abs(d.end.x - d.start.x);
    const dy = Math.abs(d.end.y - d.start.y);
    if (dx < 12 && dy < 12) return;
    if (cell) {
      bakeTable({ ti: cell.t, op: dx > dy ? 'splitrow' : 'splitcol', row: cell.r, col: cell.c }, 'Đã chia ô');
      return;
    }
    const topY = Math.min(d.start.y, d.end.y);
    const tops = v.geom.paraTops.filter((m) => m.pg === d.pg).sort((a, b) => a.y - b.y);
    const above = tops.filter((m) => m.y <= topY);
    const at = above.length ? above[above.length - 1] : tops[0];
    bakeTable({ op: 'insert', para: at ? at.p : 0, rows: 1, cols: 1 }, 'Đã vẽ bảng');
  }

  // The pen and eraser come first of the mouse-down handlers (before pictures).
  if (v.mouseHandlers) v.mouseHandlers.unshift((e, pg, pt) => {
    if (!tool || !model() || !v.pages[pg]) return false;
    e.preventDefault();
    const canvas = v.pages[pg].canvas;
    drag = { kind: tool, pg, start: pt, end: pt, box: tool === 'draw' && !cellBoxAt(pg, pt) };
    syncAid();
    const move = (ev) => {
      drag.end = v.pointOn(canvas, ev);
      v.repaintAll();
    };
    const up = (ev) => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      const d = { ...drag, end: v.pointOn(canvas, ev) };
      drag = null;
      syncAid();
      v.repaintAll();
      finishDrag(d);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    return true;
  });
  // Drawn over the pages only while grid lines are shown or a stroke is dragged: a registered aid
  // makes every page paint again on each change.
  function syncAid() {
    if (!v.o) return;
    const aids = (v.o.viewAids ||= []);
    const at = aids.indexOf(aid);
    if ((gridLines || drag) && at < 0) aids.push(aid);
    if (!(gridLines || drag) && at >= 0) aids.splice(at, 1);
  }
  function aid(g, pg) {
    if (gridLines) {
      g.save();
      g.strokeStyle = 'rgba(91,155,213,0.8)';
      g.lineWidth = 2;
      g.setLineDash([6, 6]);
      for (const b of v.geom.cellBoxes) if (b.pg === pg) g.strokeRect(b.x, b.y, b.w, b.h);
      g.restore();
    }
    if (drag && drag.pg === pg) {
      g.save();
      g.strokeStyle = drag.kind === 'erase' ? 'rgba(192,0,0,0.9)' : '#000';
      g.lineWidth = 3;
      g.beginPath();
      if (drag.box) {
        g.rect(Math.min(drag.start.x, drag.end.x), Math.min(drag.start.y, drag.end.y),
          Math.abs(drag.end.x - drag.start.x), Math.abs(drag.end.y - drag.start.y));
      } else {
        g.moveTo(drag.start.x, drag.start.y);
        g.lineTo(drag.end.x, drag.end.y);
      }
      g.stroke();
      g.restore();
    }
  }
  if (typeof document !== 'undefined') {
    document.addEventListener('keydown', (e) => {
      if (e.key === 'Escape' && tool) setTableTool(tool);
    });
  }

  // The armed border painter gives the clicked cell all four borders.
  if (v.objectMouseHandlers) v.objectMouseHandlers.push((e, pg, pt) => {
    if (!painter || !model()) return false;
    const pos = v.hit(pg, pt.x, pt.y);
    const cell = pos && v.tblMap.get(pos.p);
    if (!cell) return false;
    e.preventDefault();
    return formats([['cellfmt', cell.t, cell.r, `c=${cell.c};bdr=all`]]);
  });

  /** The document's own table styles, read afresh; [] when they cannot be read. */
  const customTableStyles = async () => (await ed.styles.docStyles()).filter((x) => x.custom && x.type === 'table');
  const styleFields = (name) => [
    { key: 'name', type: 'text', label: 'Tên kiểu', value: name },
    { key: 'bsz', type: 'select', label: 'Viền', value: '4',
      options: [['0', 'Không viền'], ['4', '½ pt'], ['8', '1 pt'], ['12', '1½ pt'], ['24', '3 pt']] },
    { key: 'after', type: 'number', label: 'Cách sau đoạn trong ô', value: 0, min: 0, max: 72, step: 1, unit: 'pt' },
  ];
  const styleOf = (id, a) => ({ id, name: String(a.name ?? '').trim() || id, type: 'table', bsz: Number(a.bsz) || 0,
    after: Math.round(Math.min(72, Math.max(0, Number.isFinite(a.after) ? a.after : 0)) * 20) });

  async function tableStyle(action) {
    const here = caretCell(v);
    if (action === 'new') {
      if (!here) {
        toast('Đặt con trỏ trong bảng cần áp dụng kiểu', 'info');
        return false;
      }
      const a = await dialog('Kiểu bảng mới', styleFields('Bảng của tôi'), 'Tạo');
      if (!a) return false;
      const taken = (await customTableStyles()).map((x) => x.id);
      const id = uniqueStyleId(styleIdOf(a.name) || 'Bang', taken);
      return ed.bake({ style: JSON.stringify(styleOf(id, a)), table: JSON.stringify({ op: 'style', ti: here.t, kind: id }) },
        `Đã tạo kiểu bảng “${styleOf(id, a).name}”`);
    }
    const list = await customTableStyles();
    if (!list.length) {
      toast('Tài liệu chưa có kiểu bảng tự tạo — dùng Kiểu bảng mới', 'info');
      return false;
    }
    const pick = { key: 'id', type: 'select', label: 'Kiểu', value: list[0].id, options: list.map((x) => [x.id, x.name || x.id]) };
    if (action === 'delete') {
      const a = await dialog('Xoá kiểu bảng', [pick], 'Xoá');
      if (!a) return false;
      return ed.bake({ style: JSON.stringify({ op: 'delete', id: a.id }) }, 'Đã xoá kiểu bảng — các bảng dùng kiểu này trở về Lưới');
    }
    const a = await dialog('Sửa kiểu bảng', [pick, ...styleFields('')]);
    if (!a) return false;
    const change = { style: JSON.stringify(styleOf(a.id, { ...a, name: a.name || list.find((x) => x.id === a.id)?.name })) };
    if (here) change.table = JSON.stringify({ op: 'style', ti: here.t, kind: a.id });
    return ed.bake(change, 'Đã sửa kiểu bảng — mọi bảng dùng kiểu này cập nhật theo');
  }

  const when = (run, enabled = inTable) => ({ run, enabled });
  const withParams = (run, enabled = inTable) => ({ run: (ctx, params) => run(params || {}), enabled });

  return {
    'table.insertRowBelow': structure(() => planInsertRow(v, true), inTable),
    'table.insertRowAbove': structure(() => planInsertRow(v, false), inTable),
    'table.deleteRow': structure(() => planDeleteRow(v), () => group().deleteRow),
    'table.insertColumnRight': structure(() => planInsertColumn(v, true), () => group().insertColumn),
    'table.insertColumnLeft': structure(() => planInsertColumn(v, false), () => group().insertColumn),
    'table.deleteColumn': structure(() => planDeleteColumn(v), () => group().deleteColumn),

    'insert.table': withParams((p) => insertTable(p), () => !!model()),
    'table.selectCell': when(() => selectUnit('cell')),
    'table.selectRow': when(() => selectUnit('row')),
    'table.selectTable': when(() => selectUnit('table')),

    'table.borders': withParams((p) => {
      const kind = p.kind ?? 'all';
      const known = ['all', 'outside', 'none', 'top', 'bottom', 'left', 'right'];
      if (kind === 'inside') return cellFmt('bdr=all');
      return known.includes(kind) ? cellFmt(`bdr=${kind}`) : false;
    }),
    'table.shading': withParams((p) => {
      if (p.color === null) return cellFmt('shd=none');
      const hex = /^#?([0-9a-fA-F]{6})$/.exec(String(p.color ?? ''));
      if (hex) ed.lastTableShading = hex[1].toUpperCase();
      return cellFmt(`shd=${ed.lastTableShading || 'D9E2F3'}`);
    }),
    'table.textDirection': withParams((p) => {
      const here = caretCell(v);
      if (!here) {
        toast('Đặt con trỏ trong ô bảng', 'info');
        return false;
      }
      const key = `${here.t}/${here.r}/${here.c}`;
      const dir = TEXT_DIRECTIONS[p.value] ? p.value : NEXT_DIRECTION[directions.get(key) || 'lrTb'];
      directions.set(key, dir);
      cellFmt(`dir=${dir}`);
      toast(TEXT_DIRECTIONS[dir]);
      return true;
    }, () => !!model()),
    'table.cellAlign': {
      ...withParams((p) => {
        const a = cellAlignment(p.value);
        if (!a) return false;
        const paras = v.cellSel ? v.cellSelParas() : [v.caret.p];
        cellFmt(`valign=${a.vertical}`);
        for (const q of paras) ed.fmt.paraAttr0(q, { align: a.horizontal });
        ed.afterCommand();
        return true;
      }),
      accepts: (p) => cellAlignment(p.value) !== null,
    },
    'table.rowHeight': withParams(async (p) => {
      if (Number(p.value) > 0) return tableFmt(`h=${twipsOfCm(p.value)}`);
      const a = await dialog('Chiều cao hàng', [{ key: 'cm', type: 'number', label: 'Tối thiểu (0 = tự động)', value: 0, min: 0, max: 50, step: 0.1, unit: 'cm' }]);
      return a && Number.isFinite(a.cm) ? tableFmt(`h=${twipsOfCm(Math.min(50, Math.max(0, a.cm)))}`) : false;
    }),
    'table.columnWidth': withParams(async (p) => {
      const here = caretCell(v);
      if (Number(p.value) > 0) return tableFmt(`w=${twipsOfCm(p.value)}`, here.c);
      const a = await dialog('Độ rộng cột', [{ key: 'cm', type: 'number', label: 'Độ rộng', value: 4, min: 0.3, max: 50, step: 0.1, unit: 'cm' }]);
      return a && Number.isFinite(a.cm) ? tableFmt(`w=${twipsOfCm(Math.min(50, Math.max(0.3, a.cm)))}`, here.c) : false;
    }),
    'table.cellMargins': when(async () => {
      const f = (key, label, value) => ({ key, type: 'number', label, value, min: 0, max: 5, step: 0.01, unit: 'cm' });
      const a = await dialog('Lề ô mặc định', [f('lr', 'Trái/phải', 0.19), f('top', 'Trên', 0), f('bottom', 'Dưới', 0)]);
      if (!a || ![a.lr, a.top, a.bottom].every(Number.isFinite)) return false;
      return tableFmt(`mar=${[a.lr, a.top, a.bottom].map((x) => twipsOfCm(Math.min(5, Math.max(0, x)))).join(',')}`);
    }),
    'table.distributeColumns': when(() => tableFmt('dist=cols')),
    'table.autofit': withParams((p) => {
      const mode = p.mode ?? 'contents';
      if (mode === 'window') return false;
      return tableFmt(mode === 'fixed' ? 'fit=fixed' : 'fit=auto');
    }),
    'table.repeatHeader': {
      run: () => {
        const here = caretCell(v);
        if (!here) return false;
        const key = `${here.t}/${here.r}`;
        const on = !headerRows.has(key);
        if (on) headerRows.add(key);
        else headerRows.delete(key);
        tableFmt(`hdr=${on ? 1 : 0}`);
        toast(on ? `Hàng 1–${here.r + 1} lặp lại ở đầu mỗi trang` : 'Đã bỏ lặp lại hàng tiêu đề');
        return true;
      },
      enabled: inTable,
      checked: () => {
        const here = caretCell(v);
        return !!here && headerRows.has(`${here.t}/${here.r}`);
      },
    },
    'table.properties': when(async () => {
      const a = await dialog('Thuộc tính bảng', [
        { key: 'jc', type: 'select', label: 'Căn bảng', value: 'left', options: [['left', 'Trái'], ['center', 'Giữa'], ['right', 'Phải']] },
        { key: 'ind', type: 'number', label: 'Thụt trái', value: 0, min: -10, max: 30, step: 0.1, unit: 'cm' },
        { key: 'fit', type: 'select', label: 'Tự khớp', value: 'keep', options: [['keep', 'Giữ nguyên'], ['auto', 'Tự động'], ['fixed', 'Cố định']] },
        { key: 'h', type: 'number', label: 'Chiều cao hàng (0 = tự động)', value: 0, min: 0, max: 50, step: 0.1, unit: 'cm' },
        { key: 'hdr', type: 'check', label: 'Lặp lại làm hàng tiêu đề ở đầu mỗi trang', value: false },
        { key: 'w', type: 'number', label: 'Độ rộng cột (0 = giữ nguyên)', value: 0, min: 0, max: 50, step: 0.1, unit: 'cm' },
      ]);
      if (!a) return false;
      const here = caretCell(v);
      const items = [];
      if (a.jc !== 'left') items.push(`jc=${a.jc}`);
      if (Number.isFinite(a.ind) && a.ind !== 0) items.push(`ind=${twipsOfCm(Math.min(30, Math.max(-10, a.ind)))}`);
      if (a.fit !== 'keep') items.push(`fit=${a.fit}`);
      const ops = [];
      if (items.length) ops.push(['tblfmt', here.t, here.r, items.join(';')]);
      if (Number.isFinite(a.h) && a.h > 0) ops.push(['tblfmt', here.t, here.r, `h=${twipsOfCm(Math.min(50, a.h))}`]);
      if (a.hdr) ops.push(['tblfmt', here.t, here.r, 'hdr=1']);
      if (Number.isFinite(a.w) && a.w > 0) ops.push(['tblfmt', here.t, here.c, `w=${twipsOfCm(Math.min(50, a.w))}`]);
      return formats(ops);
    }),

    'table.style': withParams(async (p) => {
      let name = p.name;
      if (!LOOKS[name]) {
        const a = await dialog('Kiểu bảng', [{ key: 'name', type: 'select', label: 'Kiểu', value: 'header',
          options: [['grid', 'Lưới'], ['plain', 'Không viền'], ['header', 'Lưới, hàng tiêu đề tô xanh'], ['banded', 'Sọc xanh'], ['green', 'Sọc lục']] }]);
        name = a && a.name;
      }
      return LOOKS[name] ? applyLook(LOOKS[name]) : false;
    }),
    'table.look': when(async () => {
      const a = await dialog('Tuỳ chọn kiểu bảng', [
        { key: 'header', type: 'check', label: 'Tô hàng tiêu đề', value: true },
        { key: 'band', type: 'check', label: 'Hàng sọc xen kẽ', value: true },
        { key: 'first', type: 'check', label: 'Tô cột đầu', value: false },
      ]);
      if (!a) return false;
      return applyLook({ header: a.header ? 'D9E2F3' : '', band: a.band ? 'F2F2F2' : '', first: a.first ? 'EDEDED' : '' });
    }),
    'table.borderPainter': {
      run: () => {
        painter = !painter;
        toast(painter ? 'Chổi kẻ viền: bấm vào các ô để kẻ viền (bấm lại nút để tắt)' : 'Đã tắt chổi kẻ viền', 'info');
      },
      enabled: inTable,
      checked: () => painter,
    },

    'table.deleteTable': when(() => tableStruct({ op: 'delete' }, 'Đã xoá bảng')),
    'table.toText': when(() => tableStruct({ op: 'totext' }, 'Đã chuyển bảng thành văn bản')),
    'table.splitTable': when(() => {
      const here = caretCell(v);
      if (here.r < 1) {
        toast('Đặt con trỏ ở hàng sẽ bắt đầu bảng mới (không phải hàng đầu)', 'info');
        return false;
      }
      return tableStruct({ op: 'split', row: here.r }, 'Đã tách bảng');
    }),
    'table.merge': when(() => {
      const spec = mergeSpec(v);
      if (!spec) {
        toast('Chọn từ hai ô trở lên để gộp', 'info');
        return false;
      }
      return tableStruct({ op: 'merge', ...spec }, 'Đã gộp ô');
    }),
    'table.split': when(() => {
      const here = caretCell(v);
      return tableStruct({ op: 'unmerge', row: here.r, col: here.c }, 'Đã tách ô');
    }),
    'table.fromText': {
      run: () => {
        const r = v.selRange();
        const a = r ? r.a.p : v.caret ? v.caret.p : -1;
        const b = r ? r.b.p : a;
        if (a < 0) return false;
        for (let q = a; q <= b; q++) {
          if (v.tblMap.has(q)) {
            toast('Chọn các đoạn (ngăn cột bằng phím Tab) ngoài bảng', 'info');
            return false;
          }
        }
        return bakeTable({ op: 'fromtext', para: a, r1: b }, 'Đã chuyển văn bản thành bảng');
      },
      enabled: () => !!model(),
    },
    'table.quick': withParams(async (p) => {
      let kind = typeof p.kind === 'string' && p.kind ? p.kind : null;
      if (!kind) {
        const a = await dialog('Bảng mẫu', [{ key: 'kind', type: 'select', label: 'Mẫu', value: 'staff', options: [
          ['staff', 'Danh sách cán bộ (STT, Họ tên, Chức vụ…)'], ['schedule', 'Lịch công tác'], ['budget', 'Dự toán kinh phí'], ['simple', 'Hai cột']] }], 'Chèn');
        kind = a && a.kind;
      }
      if (!kind) return false;
      return bakeTable({ op: 'quick', para: v.caret ? v.caret.p : 0, kind }, 'Đã chèn bảng mẫu');
    }, () => !!model()),
    'table.sort': when(async () => {
      const here = caretCell(v);
      const info = tableInfo(v, here.t);
      const a = await dialog('Sắp xếp bảng', [
        { key: 'col', type: 'select', label: 'Cột', value: String(here.c),
          options: Array.from({ length: info.cols }, (_, i) => [String(i), `Cột ${i + 1}`]) },
        { key: 'order', type: 'select', label: 'Thứ tự', value: 'asc', options: [['asc', 'Tăng dần (A→Z, 0→9)'], ['desc', 'Giảm dần']] },
        { key: 'header', type: 'check', label: 'Có hàng tiêu đề', value: true },
      ], 'Sắp xếp');
      if (!a) return false;
      return tableStruct({ op: 'sort', col: Number(a.col), desc: a.order === 'desc', header: !!a.header }, 'Đã sắp xếp bảng');
    }),
    'table.formula': when(async () => {
      const answer = await ed.ask('Công thức', 'Ví dụ: =SUM(ABOVE), =AVERAGE(LEFT), =A1*B1', { value: '=SUM(ABOVE)' }, 'Tính');
      if (answer === null || answer === undefined || !String(answer).trim()) return false;
      if (!caretCell(v)) {
        toast('Đặt con trỏ trong một ô bảng', 'info');
        return false;
      }
      const f = String(answer).trim();
      const formula = f.startsWith('=') ? f : `=${f}`;
      const p = v.caret.p;
      model().setParaText(p, formula);
      ed.editing.finishEdit({ p, ch: utf8Len(formula) });
      return computeCellFormula(ed);
    }),
    'table.draw': { run: () => setTableTool('draw'), enabled: () => !!model(), checked: () => tool === 'draw' },
    'table.eraser': { run: () => setTableTool('erase'), enabled: () => !!model(), checked: () => tool === 'erase' },
    'table.viewGridlines': {
      run: () => {
        gridLines = !gridLines;
        syncAid();
        v.repaintAll();
      },
      enabled: () => !!model(),
      checked: () => gridLines,
    },
    'table.distributeRows': when(() => {
      const here = caretCell(v);
      const heights = tableRowHeights(v, here.t);
      if (!heights.length) return false;
      const h = Math.max(...heights) + 60;
      return formats(heights.map((_, r) => ['tblfmt', here.t, r, `h=${h}`]));
    }),
    'table.newStyle': { run: () => tableStyle('new'), enabled: () => !!model() },
    'table.modifyStyle': { run: () => tableStyle('modify'), enabled: () => !!model() },
    'table.deleteStyle': { run: () => tableStyle('delete'), enabled: () => !!model() },
    'table.deleteCells': when(async () => {
      const a = await dialog('Xoá ô', [{ key: 'what', type: 'select', label: 'Xoá', value: 'row',
        options: [['row', 'Cả hàng'], ['col', 'Cả cột'], ['table', 'Cả bảng']] }], 'Xoá');
      if (!a) return false;
      if (a.what === 'row') return record(planDeleteRow(v));
      if (a.what === 'col') return record(planDeleteColumn(v));
      return tableStruct({ op: 'delete' }, 'Đã xoá bảng');
    }),
  };
}
