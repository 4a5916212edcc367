// What the editor paints over a page picture, in page pixels: merge fields, formatting marks, the
// grid and the immersive-reader mask, selections, spelling marks, remote carets, the caret and a
// running composition. Each painter takes a 2D context already scaled to page pixels and the boxes
// of that page.

export const SEL_FILL = 'rgba(79,140,255,0.30)';
export const CELL_SEL_FILL = 'rgba(79,140,255,0.25)';
export const FIELD_FILL = 'rgba(160,160,160,0.35)';
export const MARK_INK = 'rgba(60,90,200,0.75)';
export const CARET_INK = '#1f6fff';
export const TYPO_INK = '#e5484d';

/** Fills every box. */
export function fillBoxes(g, boxes, fill) {
  g.fillStyle = fill;
  for (const b of boxes) g.fillRect(b.x, b.y, b.w, b.h);
}

/** The cell selection: per paragraph the bounding box of its boxes, grown 4 px across, 3 px up and down. */
export function paintCellSel(g, boxesByPara) {
  g.fillStyle = CELL_SEL_FILL;
  for (const boxes of boxesByPara) {
    if (!boxes.length) continue;
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    for (const b of boxes) {
      x0 = Math.min(x0, b.x);
      y0 = Math.min(y0, b.y);
      x1 = Math.max(x1, b.x + b.w);
      y1 = Math.max(y1, b.y + b.h);
    }
    g.fillRect(x0 - 4, y0 - 3, x1 - x0 + 8, y1 - y0 + 6);
  }
}

/** A zigzag under each box: base 2 px above the box bottom, 7 px steps between base + 4 and base − 2. */
/** The outline of a selected shape: dashed, 4 px outside its box. */
export function paintShapeSel(g, b) {
  g.save();
  g.strokeStyle = '#1F6FB2';
  g.lineWidth = 3;
  g.setLineDash([14, 8]);
  g.strokeRect(b.x - 4, b.y - 4, b.w + 8, b.h + 8);
  g.restore();
}

export function paintTypos(g, boxes) {
  g.strokeStyle = TYPO_INK;
  g.lineWidth = 2.2;
  g.beginPath();
  for (const b of boxes) {
    const base = b.y + b.h - 2;
    let up = false;
    g.moveTo(b.x, base);
    for (let x = b.x + 7; x <= b.x + b.w + 0.01; x += 7) {
      g.lineTo(x, up ? base - 2 : base + 4);
      up = !up;
    }
  }
  g.stroke();
}

/** A dot on every space and a pilcrow after each paragraph's last box. */
export function paintMarks(g, boxes) {
  g.fillStyle = MARK_INK;
  const last = new Map();
  for (const b of boxes) {
    if (b.t === ' ' || b.t === '\u00a0') {
      g.beginPath();
      g.arc(b.x + b.w / 2, b.y + 0.55 * b.h, Math.max(2, 0.05 * b.h), 0, Math.PI * 2);
      g.fill();
    }
    const l = last.get(b.p);
    if (!l || b.ch >= l.ch) last.set(b.p, b);
  }
  for (const b of last.values()) {
    g.font = `${0.7 * b.h}px sans-serif`;
    g.fillText('¶', b.x + b.w + 4, b.y + 0.8 * b.h);
  }
}

/** Lines every 0.5 cm, alternating two strengths. */
export function paintGrid(g, w, h) {
  const step = (0.5 / 2.54) * 300;
  g.lineWidth = 2;
  for (let k = 1; k * step < Math.max(w, h); k++) {
    g.strokeStyle = k % 2 ? 'rgba(120,140,170,0.18)' : 'rgba(120,140,170,0.32)';
    g.beginPath();
    if (k * step < w) {
      g.moveTo(k * step, 0);
      g.lineTo(k * step, h);
    }
    if (k * step < h) {
      g.moveTo(0, k * step);
      g.lineTo(w, k * step);
    }
    g.stroke();
  }
}

/** Dims the page except a band around the caret's line (all of it when `line` is null). */
export function paintImmersive(g, w, h, line) {
  g.fillStyle = 'rgba(24,24,28,0.55)';
  if (!line) {
    g.fillRect(0, 0, w, h);
    return;
  }
  const top = Math.max(0, line.y - 0.35 * line.h);
  const bottom = Math.min(h, line.y + line.h * 1.35);
  g.fillRect(0, 0, w, top);
  g.fillRect(0, bottom, w, h - bottom);
}

/** A remote caret: a 3 px bar in the peer's colour, its name in 22 px type beside it. */
export function paintRemoteCaret(g, rect, name, color) {
  g.fillStyle = color;
  g.fillRect(rect.x - 1.5, rect.y, 3, rect.h);
  g.font = '22px sans-serif';
  g.fillText(name, rect.x + 5, rect.y - 4);
}

/**
 * The caret (while `on`, or while composing) moved right by the composition's width, and the
 * composition text underlined beside it.
 */
export function paintCaret(g, rect, on, comp) {
  let x = rect.x;
  if (comp) {
    const size = Math.round(0.72 * rect.h);
    g.font = `${size}px sans-serif`;
    g.fillStyle = CARET_INK;
    g.fillText(comp, rect.x, rect.y + 0.78 * rect.h);
    const w = g.measureText(comp).width;
    g.fillRect(rect.x, rect.y + 0.92 * rect.h - 1, w, 2);
    x += w;
  }
  if (on || comp) {
    g.fillStyle = CARET_INK;
    g.fillRect(x - 1.5, rect.y, 3, rect.h);
  }
}
