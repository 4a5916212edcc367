// Mouse input of the table pen, the eraser and the border painter on the document's pages.
import { eraseSpec, nearestEdge, tableInfo } from './tables.js';
import { bakeTable, formats } from './tableedits.js';
import { syncAid } from './tableaid.js';

/** The table cell box under a point of page `pg`, if any. */
function cellBoxAt(tc, pg, pt) {
  return tc.v.geom.cellBoxes.find((b) => b.pg === pg && pt.x >= b.x && pt.x <= b.x + b.w && pt.y >= b.y && pt.y <= b.y + b.h);
}

export function setTableTool(tc, kind) {
  const { v, toast, pen } = tc;
  pen.tool = pen.tool === kind ? null : kind;
  if (typeof document !== 'undefined') document.body.classList.toggle('tbl-tool', !!pen.tool);
  if (pen.tool === 'draw') toast('Vẽ bảng: kéo một hình chữ nhật để tạo bảng; kẻ ngang/dọc trong ô để chia ô (Esc để thôi)', 'info');
  if (pen.tool === 'erase') toast('Tẩy: bấm vào đường kẻ giữa hai ô để gộp chúng (Esc để thôi)', 'info');
  v.repaintAll();
}

function finishDrag(tc, d) {
  const { v, toast } = tc;
  const from = cellBoxAt(tc, d.pg, d.start);
  const cell = from && v.tblMap.get(from.p);
  if (d.kind === 'erase') {
    const info = cell && tableInfo(v, cell.t);
    if (!info) return;
    const spec = eraseSpec(cell, info, nearestEdge(from, d.start));
    if (spec.outer) toast('Đây là đường viền ngoài của bảng', 'info');
    else bakeTable(tc, spec, 'Đã gộp hai ô');
    return;
  }
  const dx = Math.abs(d.end.x - d.start.x);
  const dy = Math.abs(d.end.y - d.start.y);
  if (dx < 12 && dy < 12) return;
  if (cell) {
    bakeTable(tc, { ti: cell.t, op: dx > dy ? 'splitrow' : 'splitcol', row: cell.r, col: cell.c }, 'Đã chia ô');
    return;
  }
  const topY = Math.min(d.start.y, d.end.y);
  const tops = v.geom.paraTops.filter((m) => m.pg === d.pg).sort((a, b) => a.y - b.y);
  const above = tops.filter((m) => m.y <= topY);
  const at = above.length ? above[above.length - 1] : tops[0];
  bakeTable(tc, { op: 'insert', para: at ? at.p : 0, rows: 1, cols: 1 }, 'Đã vẽ bảng');
}

/** The pen and eraser on the pages, Escape leaving them, and the armed border painter. */
export function installTablePen(tc) {
  const { v, model, pen } = tc;
  // The pen and eraser come first of the mouse-down handlers (before pictures).
  if (v.mouseHandlers) v.mouseHandlers.unshift((e, pg, pt) => {
    if (!pen.tool || !model() || !v.pages[pg]) return false;
    e.preventDefault();
    const canvas = v.pages[pg].canvas;
    pen.drag = { kind: pen.tool, pg, start: pt, end: pt, box: pen.tool === 'draw' && !cellBoxAt(tc, pg, pt) };
    syncAid(tc);
    const move = (ev) => {
      pen.drag.end = v.pointOn(canvas, ev);
      v.repaintAll();
    };
    const up = (ev) => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      const d = { ...pen.drag, end: v.pointOn(canvas, ev) };
      pen.drag = null;
      syncAid(tc);
      v.repaintAll();
      finishDrag(tc, d);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    return true;
  });
  if (typeof document !== 'undefined') {
    document.addEventListener('keydown', (e) => {
      if (e.key === 'Escape' && pen.tool) setTableTool(tc, pen.tool);
    });
  }

  // The armed border painter gives the clicked cell all four borders.
  if (v.objectMouseHandlers) v.objectMouseHandlers.push((e, pg, pt) => {
    if (!tc.painter || !model()) return false;
    const pos = v.hit(pg, pt.x, pt.y);
    const cell = pos && v.tblMap.get(pos.p);
    if (!cell) return false;
    e.preventDefault();
    return formats(tc, [['cellfmt', cell.t, cell.r, `c=${cell.c};bdr=all`]]);
  });
}
