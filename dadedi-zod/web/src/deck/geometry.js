// The arithmetic of the presentation editor, apart from the page so node can check it: the worker
// scale of a slide, the nearest slide to the view's middle, hit tests and resize clamps of shape
// boxes, the 96-per-inch boxes the move route takes, the table answer and the picture's size.

/** Layout pixels (300 per inch) to the 96-per-inch pixels of the move-and-resize route. */
export const RENDER_TO_PX96 = 96 / 300;

/** A 1×1 transparent GIF: a slide not drawn yet. */
export const BLANK_PX = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';

/** The smallest box a resize leaves, layout pixels. */
export const MIN_SHAPE_W = 40;
export const MIN_SHAPE_H = 24;

/** Movement (sum of both axes, CSS pixels) below which a press on a shape is a click. */
export const DRAG_THRESHOLD = 3;

/**
 * The worker's scale (thousandths) that draws a slide about 1280 px wide, held to 80..1000; a
 * slide without a width counts as 1280 wide.
 */
export function scaleMilli(dim) {
  const w = dim && Number(dim.w) > 0 ? Number(dim.w) : 1280;
  return Math.min(1000, Math.max(80, Math.round((1280 / w) * 1000)));
}

/**
 * The slide nearest a vertical position: 0 when it lies inside a slide, else the distance to the
 * nearer edge; the first of equal distances wins. `rects` are {top, bottom}; -1 when none.
 */
export function currentSlideIndex(rects, middle) {
  let best = -1;
  let bestD = Infinity;
  rects.forEach((r, i) => {
    const d = middle < r.top ? r.top - middle : middle > r.bottom ? middle - r.bottom : 0;
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  });
  return best;
}

/** The last shape (drawn on top) whose box holds the point, edges included; null when none. */
export function hitShape(shapes, x, y) {
  for (let k = (shapes || []).length - 1; k >= 0; k--) {
    const s = shapes[k];
    if (x >= s.x && x <= s.x + s.w && y >= s.y && y <= s.y + s.h) return s;
  }
  return null;
}

/**
 * A box after dragging one of its handles ("n", "ne", "e", "se", "s", "sw", "w", "nw") by dx, dy
 * layout pixels: east and south grow the size, west and north move that edge and keep the opposite
 * one; the box stays at least MIN_SHAPE_W × MIN_SHAPE_H. "move" moves it whole.
 */
export function dragBox(box, handle, dx, dy) {
  let { x, y, w, h } = box;
  if (handle === 'move') return { x: x + dx, y: y + dy, w, h };
  if (handle.includes('e')) w = Math.max(MIN_SHAPE_W, box.w + dx);
  if (handle.includes('s')) h = Math.max(MIN_SHAPE_H, box.h + dy);
  if (handle.includes('w')) {
    w = Math.max(MIN_SHAPE_W, box.w - dx);
    x = box.x + box.w - w;
  }
  if (handle.includes('n')) {
    h = Math.max(MIN_SHAPE_H, box.h - dy);
    y = box.y + box.h - h;
  }
  return { x, y, w, h };
}

/** A layout-pixel box in rounded 96-per-inch pixels, as the move route takes it. */
export function boxPx96(box) {
  return {
    x: Math.round(box.x * RENDER_TO_PX96),
    y: Math.round(box.y * RENDER_TO_PX96),
    w: Math.round(box.w * RENDER_TO_PX96),
    h: Math.round(box.h * RENDER_TO_PX96),
  };
}

/**
 * Rows and columns of the table dialog's answer: two numbers apart by "x", "×", a comma or blanks,
 * held to 1..30 rows and 1..20 columns; anything else is 3 × 3.
 */
export function tableSize(answer) {
  const m = /(\d+)\s*(?:x|×|,|\s)\s*(\d+)/.exec(String(answer || '').toLowerCase());
  if (!m) return { rows: 3, cols: 3 };
  const clamp = (v, hi) => Math.min(hi, Math.max(1, Number(v)));
  return { rows: clamp(m[1], 30), cols: clamp(m[2], 20) };
}

/** A picture's size on the slide: at most 480 px wide; 320 × 240 when it could not be decoded. */
export function pictureSize(w, h) {
  if (!(w > 0 && h > 0)) return { wpx: 320, hpx: 240 };
  const k = Math.min(1, 480 / w);
  return { wpx: Math.round(w * k), hpx: Math.round(h * k) };
}

/** An image address with its `v` parameter set to a version (an object address stays as it is). */
export function withVersion(src, v) {
  if (!src || !src.startsWith('/')) return src;
  const u = new URL(src, 'http://x');
  u.searchParams.set('v', String(v));
  return `${u.pathname}${u.search}`;
}

/** A slide's native image address. */
export const nativeSlideSrc = (slide, v) => `/pptx-page?slide=${slide}&v=${encodeURIComponent(v ?? 0)}`;

/** The progress bar's width in per cent for slide k (one-based) of n. */
export const progressPct = (k, n) => (n > 1 ? ((k - 1) / (n - 1)) * 100 : 100);
