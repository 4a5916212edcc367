// The PDF markup's annotations, apart from the page so node can check them: kinds, colours and
// the sizes below which a drag adds nothing. Coordinates are fractions of the page (0 to 1).

export const PDF_MARKUP_COLORS = {
  highlight: [1, 0.9, 0.2],
  pen: [0.9, 0.1, 0.1],
  text: [0, 0, 0.75],
};

export const clamp01 = (v) => Math.min(1, Math.max(0, Number.isFinite(v) ? v : 0));

/**
 * Adds an annotation made by a tool to `list`: a text note at a point, a highlight rectangle
 * wider than 0.005 and taller than 0.004, an ink stroke of more than one point.
 * @returns {boolean} whether one was added
 */
export function addAnnotation(list, a) {
  if (a.kind === 'text') {
    const [x, y] = a.at;
    list.push({ kind: 'text', page: a.page, rect: [x, y, Math.min(1, x + 0.3), Math.min(1, y + 0.03)], text: a.text, size: 12, rgb: PDF_MARKUP_COLORS.text });
    return true;
  }
  if (a.kind === 'highlight') {
    const [x0, y0, x1, y1] = a.rect;
    if (!(x1 - x0 > 0.005 && y1 - y0 > 0.004)) return false;
    list.push({ kind: 'highlight', page: a.page, rects: [[x0, y0, x1, y1]], rgb: PDF_MARKUP_COLORS.highlight });
    return true;
  }
  if (a.kind === 'ink') {
    if (!(a.points && a.points.length > 1)) return false;
    list.push({ kind: 'ink', page: a.page, strokes: [a.points], rgb: PDF_MARKUP_COLORS.pen, width: 2 });
    return true;
  }
  return false;
}
