// The fill handle: dragging the selection's corner down or right continues its series (numbers,
// dates, texts with a number, formulas moved) over the cells dragged across.
import { fillGen } from './logic.js';
import { key } from './requests.js';

/** The fill handle of the range commands `x` (grid in `x.vs`). */
export function rangeFill(x) {
  const { vs, app } = x;
  const status = (t, sticky) => app.status(t, !!sticky);
  const sel = () => vs.vsSelBounds();

  function vsFillStart(e) {
    const src = sel();
    if (!src) return;
    const prev = document.createElement('div');
    prev.className = 'vfillprev';
    vs.sheetEl.append(prev);
    let target = src;
    const place = (t) => {
      const b = vs.rangeRect(t);
      Object.assign(prev.style, { left: `${b.x}px`, top: `${b.y}px`, width: `${b.w}px`, height: `${b.h}px` });
    };
    place(src);
    const move = (ev) => {
      const p = vs.vsCellAtPoint(ev.clientX, ev.clientY);
      const down = p.r - src.r1, right = p.c - src.c1;
      if (down > 0 && down >= right) target = { ...src, r1: p.r };
      else if (right > 0) target = { ...src, c1: p.c };
      else target = src;
      place(target);
    };
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      prev.remove();
      if (target.r1 > src.r1 || target.c1 > src.c1) vsApplyFill(src, target);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    move(e);
  }

  // The source is read and the series written as one change: after every change made before it
  // (a value just typed into the source among them), and before any made after it.
  function vsApplyFill(src, target) {
    const sheet = vs.active;
    return vs.tracked(() => applyFill(src, target, sheet));
  }

  async function applyFill(src, target, sheet) {
    const got = await vs.readRange(src, sheet);
    if (!got) { status('lỗi đọc ô', true); return false; }
    const input = (r, c) => got.inputs.get(key(r, c)) ?? '';
    const cells = [];
    if (target.r1 > src.r1) {
      for (let c = src.c0; c <= src.c1; c++) {
        const seq = [];
        for (let r = src.r0; r <= src.r1; r++) seq.push(input(r, c));
        fillGen(seq, target.r1 - src.r1, 'down').forEach((v, i) => cells.push({ r: src.r1 + 1 + i, c, v }));
      }
    } else {
      for (let r = src.r0; r <= src.r1; r++) {
        const seq = [];
        for (let c = src.c0; c <= src.c1; c++) seq.push(input(r, c));
        fillGen(seq, target.c1 - src.c1, 'right').forEach((v, i) => cells.push({ r, c: src.c1 + 1 + i, v }));
      }
    }
    if (!(await vs.writeCellsNow(cells, { sheet }))) return false;
    if (sheet === vs.active) vs.vsSetSel({ r: src.r0, c: src.c0 }, { r: target.r1, c: target.c1 });
    return true;
  }

  return { vsFillStart, vsApplyFill };
}
