// The grid's selection: its bounds, its box and fill handle over the tiles, setting it (which
// tells the formula bar, the status figures and the toolbar), and scrolling a cell into view.

/** The selection of the grid `g`. */
export function gridSelection(g) {
  const { vs, hooks } = g;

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
    const b = g.rangeRect(selBounds());
    Object.assign(vs.selBox.style, { left: `${b.x}px`, top: `${b.y}px`, width: `${b.w}px`, height: `${b.h}px` });
    Object.assign(vs.fillEl.style, { left: `${b.x + b.w - 4}px`, top: `${b.y + b.h - 4}px` });
    vs.selBox.hidden = false;
    vs.fillEl.hidden = false;
  }

  function vsSetSel(a, f = a) {
    vs.sel = { a: { r: a.r, c: a.c }, f: { r: f.r, c: f.c } };
    const b = selBounds();
    if (vs.extent && (b.r1 > vs.extent.maxRow || b.c1 > vs.extent.maxCol)) g.vsSizeSheet();
    drawSel();
    g.vsDrawHeaders();
    if (hooks.selChanged) hooks.selChanged();
    if (hooks.updateSheetStatus) hooks.updateSheetStatus();
    if (hooks.refreshFxBar) hooks.refreshFxBar();
    if (vs.sheetEl && !vs.editor) g.focusGrid();
  }

  function vsScrollIntoView(cell) {
    const v = g.view();
    const b = g.cellRect(cell.r, cell.c);
    if (b.y < v.scrollTop) v.scrollTop = b.y;
    else if (b.y + b.h > v.scrollTop + v.clientHeight) v.scrollTop = b.y + b.h - v.clientHeight;
    if (b.x < v.scrollLeft) v.scrollLeft = b.x;
    else if (b.x + b.w > v.scrollLeft + v.clientWidth) v.scrollLeft = b.x + b.w - v.clientWidth;
  }

  function vsSelectAll() {
    vsSetSel({ r: 1, c: 1 }, { r: Math.max(1, vs.extent.maxRow), c: Math.max(1, vs.extent.maxCol) });
  }

  return { selBounds, drawSel, vsSetSel, vsScrollIntoView, vsSelectAll };
}
