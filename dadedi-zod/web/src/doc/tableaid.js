// Drawing of the table aid over the pages: the cells' grid lines and the pen's stroke being dragged.

// Drawn over the pages only while grid lines are shown or a stroke is dragged: a registered aid
// makes every page paint again on each change.
export function syncAid(tc) {
  const { v, pen } = tc;
  if (!v.o) return;
  const aids = (v.o.viewAids ||= []);
  const at = aids.indexOf(pen.aid);
  if ((pen.gridLines || pen.drag) && at < 0) aids.push(pen.aid);
  if (!(pen.gridLines || pen.drag) && at >= 0) aids.splice(at, 1);
}

/** The grid lines of the cells of page `pg` and the stroke being dragged on it. */
export function drawAid(tc, g, pg) {
  const { v, pen } = tc;
  if (pen.gridLines) {
    g.save();
    g.strokeStyle = 'rgba(91,155,213,0.8)';
    g.lineWidth = 2;
    g.setLineDash([6, 6]);
    for (const b of v.geom.cellBoxes) if (b.pg === pg) g.strokeRect(b.x, b.y, b.w, b.h);
    g.restore();
  }
  if (pen.drag && pen.drag.pg === pg) {
    g.save();
    g.strokeStyle = pen.drag.kind === 'erase' ? 'rgba(192,0,0,0.9)' : '#000';
    g.lineWidth = 3;
    g.beginPath();
    if (pen.drag.box) {
      g.rect(Math.min(pen.drag.start.x, pen.drag.end.x), Math.min(pen.drag.start.y, pen.drag.end.y),
        Math.abs(pen.drag.end.x - pen.drag.start.x), Math.abs(pen.drag.end.y - pen.drag.start.y));
    } else {
      g.moveTo(pen.drag.start.x, pen.drag.start.y);
      g.lineTo(pen.drag.end.x, pen.drag.end.y);
    }
    g.stroke();
    g.restore();
  }
}
