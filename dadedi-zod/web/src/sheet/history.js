// The grid's undo history: entries of cell edits (input texts before and after) and of row and
// column operations, undone and redone as changes of the queue, on the sheet they were made on.
import { boundsOf } from './logic.js';
import { $ } from '../shell/dom.js';

const HISTORY_MAX = 100;
const INVERSE = { insrow: 'delrow', delrow: 'insrow', inscol: 'delcol', delcol: 'inscol' };

/** The undo history of the grid `g`. */
export function gridHistory(g) {
  const { vs, app } = g;

  function updateUndoButtons() {
    const u = $('xUndo'), r = $('xRedo');
    if (u) u.disabled = !vs.undoStack.length;
    if (r) r.disabled = !vs.redoStack.length;
  }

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

  async function applyEntry(entry, undo) {
    vs.applying = true;
    try {
      if (entry.sheet !== vs.active && !(await g.switchSheet(entry.sheet))) return false;
      if (entry.kind === 'cells') {
        const cells = entry.edits.map((e) => ({ r: e.r, c: e.c, v: undo ? e.before : e.after }));
        const ok = await g.writeCells(cells);
        if (ok) {
          const b = boundsOf(cells);
          g.vsSetSel({ r: b.r0, c: b.c0 }, { r: b.r1, c: b.c1 });
        }
        return ok;
      }
      if (undo) {
        if (!(await g.rowColOp(INVERSE[entry.op], entry.i))) return false;
        if (entry.content.length) return g.writeCells(entry.content);
        return true;
      }
      return g.rowColOp(entry.op, entry.i);
    } finally {
      vs.applying = false;
    }
  }

  // Undo takes the last entry of one stack, applies it and puts it on the other; one that fails
  // goes back where it was.
  async function step(undo) {
    const [from, to] = undo ? [vs.undoStack, vs.redoStack] : [vs.redoStack, vs.undoStack];
    const e = from.pop();
    if (!e) return;
    updateUndoButtons();
    if (!(await applyEntry(e, undo))) { from.push(e); updateUndoButtons(); return; }
    to.push(e);
    updateUndoButtons();
    if (undo) {
      g.status('đã hoàn tác');
      app.toastWithAction('Đã hoàn tác', 'Làm lại', () => vsRedo());
    } else {
      g.status('đã làm lại');
      app.toastWithAction('Đã làm lại', 'Hoàn tác', () => vsUndo());
    }
  }

  function vsUndo() {
    return g.tracked(() => step(true));
  }

  function vsRedo() {
    return g.tracked(() => step(false));
  }

  return {
    updateUndoButtons, pushHistory, vsPushHistory, vsUndo, vsRedo,
    vsCanUndo: () => vs.undoStack.length > 0, vsCanRedo: () => vs.redoStack.length > 0,
  };
}
