// The table commands by id: the record they share, and the commands on rows, columns, the
// selection, structure, the pen and the styles (formats are in tableformats.js).
import { utf8Len } from './pos.js';
import { caretCell, computeCellFormula, mergeSpec, planDeleteColumn, planDeleteRow, planInsertColumn, planInsertRow, tableGroupState, tableInfo, tableRowHeights } from './tables.js';
import { bakeTable, dialog, formats, insertTable, record, selectUnit, tableStruct } from './tableedits.js';
import { tableFormatCommands } from './tableformats.js';
import { drawAid, syncAid } from './tableaid.js';
import { installTablePen, setTableTool } from './tablepen.js';
import { tableStyle } from './tablestyles.js';

/** The record the table commands of one editor share. */
function tableRecord(ed) {
  const v = ed.view;
  const model = () => ed.editing.model;
  const inTable = () => !!model() && !!caretCell(v);
  const tc = {
    ed,
    v,
    model,
    inTable,
    toast: (m, kind) => ed.toast(m, kind),
    when: (run, enabled = inTable) => ({ run, enabled }),
    withParams: (run, enabled = inTable) => ({ run: (ctx, params) => run(params || {}), enabled }),
    // Per session: the text direction given to each cell and the rows marked to repeat.
    session: { directions: new Map(), headerRows: new Set() },
    // Whether the border painter is armed.
    painter: false,
    // The table pen and eraser: the tool, the drag being made, the grid lines aid, and the aid
    // as registered with the view.
    pen: { tool: null, drag: null, gridLines: false, aid: null },
  };
  tc.pen.aid = (g, pg) => drawAid(tc, g, pg);
  return tc;
}

/** The table commands by id. */
export function tableCommands(ed) {
  const tc = tableRecord(ed);
  installTablePen(tc);
  const { v, model, when } = tc;
  return {
    ...rowColumnCommands(tc),
    ...tableFormatCommands(tc),
    ...structureCommands(tc),
    ...penCommands(tc),
    'table.distributeRows': when(() => {
      const here = caretCell(v);
      const heights = tableRowHeights(v, here.t);
      if (!heights.length) return false;
      const h = Math.max(...heights) + 60;
      return formats(tc, heights.map((_, r) => ['tblfmt', here.t, r, `h=${h}`]));
    }),
    'table.newStyle': { run: () => tableStyle(tc, 'new'), enabled: () => !!model() },
    'table.modifyStyle': { run: () => tableStyle(tc, 'modify'), enabled: () => !!model() },
    'table.deleteStyle': { run: () => tableStyle(tc, 'delete'), enabled: () => !!model() },
    'table.deleteCells': when(async () => {
      const a = await dialog(tc, 'Xoá ô', [{ key: 'what', type: 'select', label: 'Xoá', value: 'row',
        options: [['row', 'Cả hàng'], ['col', 'Cả cột'], ['table', 'Cả bảng']] }], 'Xoá');
      if (!a) return false;
      if (a.what === 'row') return record(tc, planDeleteRow(v));
      if (a.what === 'col') return record(tc, planDeleteColumn(v));
      return tableStruct(tc, { op: 'delete' }, 'Đã xoá bảng');
    }),
  };
}

/** Rows, columns, a new table and the cell selection. */
function rowColumnCommands(tc) {
  const { v, model, inTable, when, withParams } = tc;
  const structure = (plan, enabled) => ({ run: () => record(tc, plan()), enabled: () => !!model() && enabled() });
  const group = () => tableGroupState(v);
  return {
    'table.insertRowBelow': structure(() => planInsertRow(v, true), inTable),
    'table.insertRowAbove': structure(() => planInsertRow(v, false), inTable),
    'table.deleteRow': structure(() => planDeleteRow(v), () => group().deleteRow),
    'table.insertColumnRight': structure(() => planInsertColumn(v, true), () => group().insertColumn),
    'table.insertColumnLeft': structure(() => planInsertColumn(v, false), () => group().insertColumn),
    'table.deleteColumn': structure(() => planDeleteColumn(v), () => group().deleteColumn),

    'insert.table': withParams((p) => insertTable(tc, p), () => !!model()),
    'table.selectCell': when(() => selectUnit(tc, 'cell')),
    'table.selectRow': when(() => selectUnit(tc, 'row')),
    'table.selectTable': when(() => selectUnit(tc, 'table')),
  };
}

/** Structural changes of the caret's table made by the native side, and the cell formula. */
function structureCommands(tc) {
  const { ed, v, model, toast, when, withParams } = tc;
  return {
    'table.deleteTable': when(() => tableStruct(tc, { op: 'delete' }, 'Đã xoá bảng')),
    'table.toText': when(() => tableStruct(tc, { op: 'totext' }, 'Đã chuyển bảng thành văn bản')),
    'table.splitTable': when(() => {
      const here = caretCell(v);
      if (here.r < 1) {
        toast('Đặt con trỏ ở hàng sẽ bắt đầu bảng mới (không phải hàng đầu)', 'info');
        return false;
      }
      return tableStruct(tc, { op: 'split', row: here.r }, 'Đã tách bảng');
    }),
    'table.merge': when(() => {
      const spec = mergeSpec(v);
      if (!spec) {
        toast('Chọn từ hai ô trở lên để gộp', 'info');
        return false;
      }
      return tableStruct(tc, { op: 'merge', ...spec }, 'Đã gộp ô');
    }),
    'table.split': when(() => {
      const here = caretCell(v);
      return tableStruct(tc, { op: 'unmerge', row: here.r, col: here.c }, 'Đã tách ô');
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
        return bakeTable(tc, { op: 'fromtext', para: a, r1: b }, 'Đã chuyển văn bản thành bảng');
      },
      enabled: () => !!model(),
    },
    'table.quick': withParams(async (p) => {
      let kind = typeof p.kind === 'string' && p.kind ? p.kind : null;
      if (!kind) {
        const a = await dialog(tc, 'Bảng mẫu', [{ key: 'kind', type: 'select', label: 'Mẫu', value: 'staff', options: [
          ['staff', 'Danh sách cán bộ (STT, Họ tên, Chức vụ…)'], ['schedule', 'Lịch công tác'], ['budget', 'Dự toán kinh phí'], ['simple', 'Hai cột']] }], 'Chèn');
        kind = a && a.kind;
      }
      if (!kind) return false;
      return bakeTable(tc, { op: 'quick', para: v.caret ? v.caret.p : 0, kind }, 'Đã chèn bảng mẫu');
    }, () => !!model()),
    'table.sort': when(async () => {
      const here = caretCell(v);
      const info = tableInfo(v, here.t);
      const a = await dialog(tc, 'Sắp xếp bảng', [
        { key: 'col', type: 'select', label: 'Cột', value: String(here.c),
          options: Array.from({ length: info.cols }, (_, i) => [String(i), `Cột ${i + 1}`]) },
        { key: 'order', type: 'select', label: 'Thứ tự', value: 'asc', options: [['asc', 'Tăng dần (A→Z, 0→9)'], ['desc', 'Giảm dần']] },
        { key: 'header', type: 'check', label: 'Có hàng tiêu đề', value: true },
      ], 'Sắp xếp');
      if (!a) return false;
      return tableStruct(tc, { op: 'sort', col: Number(a.col), desc: a.order === 'desc', header: !!a.header }, 'Đã sắp xếp bảng');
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
  };
}

/** The pen, the eraser and the grid lines aid. */
function penCommands(tc) {
  const { v, model, pen } = tc;
  return {
    'table.draw': { run: () => setTableTool(tc, 'draw'), enabled: () => !!model(), checked: () => pen.tool === 'draw' },
    'table.eraser': { run: () => setTableTool(tc, 'erase'), enabled: () => !!model(), checked: () => pen.tool === 'erase' },
    'table.viewGridlines': {
      run: () => {
        pen.gridLines = !pen.gridLines;
        syncAid(tc);
        v.repaintAll();
      },
      enabled: () => !!model(),
      checked: () => pen.gridLines,
    },
  };
}
