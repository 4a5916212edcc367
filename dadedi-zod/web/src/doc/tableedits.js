// Changes of a table as the commands ask for them: plans and format ops recorded in the model,
// structural changes sent to the native side, the insert prompt and the cell selection.
import { caretCell, lookOps, parseTableSize, selectedCells, tableInfo } from './tables.js';

export function record(tc, plan) {
  const { ed, model } = tc;
  const m = model();
  if (!m || !plan) return false;
  m.tableOp(plan.op, plan.splices);
  ed.editing.finishEdit(plan.caret);
  return true;
}

/** Format ops (no splices) recorded together. */
export function formats(tc, ops) {
  const { ed, model } = tc;
  const m = model();
  if (!m || !ops.length) return false;
  for (const op of ops) m.tableOp(op, []);
  ed.afterCommand();
  return true;
}

export function cellFmt(tc, spec) {
  const { v } = tc;
  const cells = selectedCells(v);
  if (!cells.length) return false;
  return formats(tc, cells.map((c) => ['cellfmt', c.t, c.r, `c=${c.c};${spec}`]));
}

export function tableFmt(tc, spec, at) {
  const { v } = tc;
  const here = caretCell(v);
  if (!here) return false;
  return formats(tc, [['tblfmt', here.t, at ?? here.r, spec]]);
}

export function applyLook(tc, look) {
  const { v } = tc;
  const here = caretCell(v);
  const info = here && tableInfo(v, here.t);
  if (!info) return false;
  return formats(tc, lookOps(here.t, info.rows, info.cols, look));
}

/** A structural change of the caret's table: the change with its table index, sent as JSON text. */
export function tableStruct(tc, spec, label) {
  const { ed, v, toast } = tc;
  const here = caretCell(v);
  if (!here) {
    toast('Đặt con trỏ trong bảng', 'info');
    return Promise.resolve(false);
  }
  return ed.bake({ table: JSON.stringify({ ti: here.t, ...spec }) }, label);
}

/** A structural change without a table index (insert, from text, quick tables). */
export function bakeTable(tc, spec, label) {
  return tc.ed.bake({ table: JSON.stringify(spec) }, label);
}

export async function insertTable(tc, params = {}) {
  const { ed, v, toast } = tc;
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
  return bakeTable(tc, { op: 'insert', para, rows: size.rows, cols: size.cols }, `Đã chèn bảng ${size.rows} × ${size.cols}`);
}

export async function dialog(tc, title, fields, ok = 'Áp dụng') {
  const { ed } = tc;
  const values = await ed.formDialog(title, fields, { ok });
  return values || null;
}

export function selectUnit(tc, unit) {
  const { v } = tc;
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
