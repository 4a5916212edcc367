// The page-picture cache's bookkeeping: which pictures stay in memory (a recency list of at most
// 30 beyond the pages near view) and how a picture larger than its canvas is scaled down.

/** Pictures kept apart from those near view. */
export const MAX_LOADED = 30;

/**
 * Marks page `i` as just used. When the list holds more than `max` pages, the oldest pages that
 * are not near view are evicted until the excess is gone or none is left.
 * @param {number[]} lru page indices, oldest first (changed in place)
 * @param {(i: number) => boolean} isNear
 * @returns {number[]} the evicted pages
 */
export function touchLru(lru, i, isNear, max = MAX_LOADED) {
  const at = lru.indexOf(i);
  if (at >= 0) lru.splice(at, 1);
  lru.push(i);
  const evicted = [];
  let excess = lru.length - max;
  for (let k = 0; k < lru.length && excess > 0;) {
    if (lru[k] !== i && !isNear(lru[k])) {
      evicted.push(lru[k]);
      lru.splice(k, 1);
      excess--;
    } else {
      k++;
    }
  }
  return evicted;
}

/**
 * The sizes a picture goes through when scaled down to `targetW`: halved (rounding up) while
 * half the width still reaches the target, then drawn once at the target size (unless halving
 * landed on it already).
 * @returns {Array<{w: number, h: number}>} every intermediate size and the final one
 */
export function scaleSteps(w, h, targetW, targetH) {
  const steps = [];
  let cw = w;
  let ch = h;
  while (Math.ceil(cw / 2) >= targetW && cw > 1) {
    cw = Math.ceil(cw / 2);
    ch = Math.ceil(ch / 2);
    steps.push({ w: cw, h: ch });
  }
  if (cw !== targetW || ch !== targetH) steps.push({ w: targetW, h: targetH });
  return steps;
}

/**
 * Scales a picture (anything drawImage takes, with width and height) to a canvas of the given
 * size with high-quality smoothing, halving first. `makeCanvas(w, h)` makes a canvas.
 */
export function scaleBitmap(src, targetW, targetH, makeCanvas) {
  let cur = src;
  for (const s of scaleSteps(src.width, src.height, targetW, targetH)) {
    const c = makeCanvas(s.w, s.h);
    const g = c.getContext('2d');
    g.imageSmoothingEnabled = true;
    g.imageSmoothingQuality = 'high';
    g.drawImage(cur, 0, 0, s.w, s.h);
    cur = c;
  }
  return cur;
}
