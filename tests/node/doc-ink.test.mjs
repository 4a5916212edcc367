// Ink geometry: shape recognition, erasing, lasso picking, bounds, drawing onto a context, the
// replay's points, pen widths and where a page's committed ink is placed.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  bounds, pathLen, segDist, recognize, erase, inside, lassoPick, draw, firstPoints, penWidth, inkPlacement,
} from '../../dadedi-zod/web/src/doc/ink.js';

const P = (x, y) => ({ x, y });
const stroke = (points, page = 0, width = 6) => ({ page, color: '#000000', width, opacity: 1, points: points.map(([x, y]) => P(x, y)) });

// Points along a closed path through the corners, `n` per side.
function loopThrough(corners, n = 8) {
  const out = [];
  for (let i = 0; i < corners.length; i++) {
    const [ax, ay] = corners[i];
    const [bx, by] = corners[(i + 1) % corners.length];
    for (let k = 0; k < n; k++) out.push([ax + ((bx - ax) * k) / n, ay + ((by - ay) * k) / n]);
  }
  out.push(corners[0]);
  return out;
}

describe('recognize', () => {
  test('lines, rectangles and ellipses; what is close to none stays as drawn', () => {
    const line = recognize(stroke([[10, 10], [50, 12], [100, 11]]));
    assert.deepEqual(line.points, [P(10, 10), P(100, 11)]);

    const rect = recognize(stroke(loopThrough([[100, 100], [125, 100], [125, 125], [100, 125]])));
    assert.deepEqual(rect.points, [P(100, 100), P(125, 100), P(125, 125), P(100, 125), P(100, 100)]);

    const circle = Array.from({ length: 40 }, (_, i) => {
      const t = (2 * Math.PI * i) / 40;
      return [200 + 50 * Math.cos(t) * (1 + 0.05 * Math.sin(3 * t)), 300 + 30 * Math.sin(t)];
    });
    circle.push(circle[0]);
    const ell = recognize(stroke(circle));
    assert.equal(ell.points.length, 49);
    assert.deepEqual(ell.points[0], ell.points[48]);

    const TABLE = [
      // A loop only 15 pixels high.
      ['flat loop', loopThrough([[0, 0], [80, 0], [80, 15], [0, 15]])],
      // Two points are too few.
      ['two points', [[0, 0], [40, 40]]],
      // An open zigzag: neither a line nor closed.
      ['zigzag', [[0, 0], [30, 40], [60, 0], [90, 40]]],
      // Closed and big enough, but a star: not near the sides, nor on an ellipse.
      ['star', [[100, 0], [120, 80], [200, 80], [130, 120], [160, 200], [100, 150], [40, 200], [70, 120], [0, 80], [80, 80], [100, 0]]],
    ];
    for (const [name, pts] of TABLE) {
      const s = stroke(pts);
      assert.equal(recognize(s), s, name);
    }
  });

  test('the line test allows 6 pixels, or 4 % of the length on long strokes', () => {
    assert.equal(recognize(stroke([[0, 0], [50, 6], [100, 0]])).points.length, 2);
    assert.equal(recognize(stroke([[0, 0], [50, 7], [100, 0]])).points.length, 3);
    assert.equal(recognize(stroke([[0, 0], [500, 19], [1000, 0]])).points.length, 2);
  });
});

describe('geometry', () => {
  test('segment distance, path length and bounds', () => {
    assert.equal(segDist(P(5, 5), P(0, 0), P(10, 0)), 5);
    assert.equal(segDist(P(-3, 4), P(0, 0), P(10, 0)), 5);
    assert.equal(segDist(P(3, 4), P(0, 0), P(0, 0)), 5);
    assert.equal(pathLen([P(0, 0), P(3, 4), P(3, 10)]), 11);
    assert.deepEqual(bounds([stroke([[10, 20], [30, 40]], 0, 4), stroke([[0, 50]], 0, 10)], 8), { x: -13, y: 10, w: 53, h: 53 });
    assert.equal(bounds([stroke([])]), null);
  });

  test('the eraser takes strokes of its page within its radius and half their width', () => {
    const strokes = [stroke([[0, 0], [100, 0]]), stroke([[0, 50], [100, 50]], 1), stroke([[60, 40]], 0, 10), stroke([[200, 200], [300, 200]])];
    // (50, 20) is 20 from the first stroke (reach 18 + 3) and 22.4 from the dot (reach 18 + 5).
    assert.deepEqual(erase(strokes, 0, 50, 20, 18), [strokes[1], strokes[3]]);
    assert.deepEqual(erase(strokes, 0, 50, -21, 18), [strokes[1], strokes[2], strokes[3]]);
    assert.deepEqual(erase(strokes, 0, 50, -21.5, 18), strokes);
    assert.deepEqual(erase(strokes, 1, 50, 50, 1), [strokes[0], strokes[2], strokes[3]]);
  });

  test('lasso: even-odd inside, 60 % of a stroke\'s points, its page only', () => {
    const square = [P(0, 0), P(100, 0), P(100, 100), P(0, 100)];
    assert.equal(inside(P(50, 50), square), true);
    assert.equal(inside(P(150, 50), square), false);
    // A ring's hole is outside by the even-odd rule.
    const ring = [P(0, 0), P(100, 0), P(100, 100), P(0, 100), P(0, 0), P(25, 25), P(25, 75), P(75, 75), P(75, 25), P(25, 25)];
    assert.equal(inside(P(50, 50), ring), false);
    assert.equal(inside(P(10, 50), ring), true);
    const three = stroke([[10, 10], [20, 20], [30, 30], [150, 10], [160, 10]]); // 3 of 5 inside
    const two = stroke([[10, 10], [20, 20], [150, 30], [160, 10], [170, 10]]); // 2 of 5
    const other = stroke([[10, 10], [20, 20]], 1);
    assert.deepEqual(lassoPick([three, two, other], 0, square), [three]);
    assert.deepEqual(lassoPick([three], 0, [P(0, 0), P(1, 1)]), []);
  });
});

describe('drawing and committing', () => {
  test('draw shifts and scales, and shows a single point as a dot', () => {
    const calls = [];
    const g = new Proxy({}, {
      get: (t, k) => (k in t ? t[k] : (...a) => calls.push([k, ...a])),
      set: (t, k, v) => { t[k] = v; calls.push([`=${k}`, v]); return true; },
    });
    draw(g, [{ page: 0, color: '#FFE000', width: 30, opacity: 0.4, points: [P(110, 220), P(130, 260)] }, stroke([[100, 200]])], 100, 200, 0.5);
    const path = calls.filter(([k]) => ['moveTo', 'lineTo', '=lineWidth', '=globalAlpha', '=strokeStyle', '=lineCap'].includes(k))
      .map((c) => c.map((v) => (typeof v === 'number' ? Math.round(v * 1e6) / 1e6 : v)));
    assert.deepEqual(path, [
      ['=globalAlpha', 0.4], ['=strokeStyle', '#FFE000'], ['=lineWidth', 15], ['=lineCap', 'round'], ['moveTo', 5, 10], ['lineTo', 15, 30],
      ['=globalAlpha', 1], ['=strokeStyle', '#000000'], ['=lineWidth', 3], ['=lineCap', 'round'], ['moveTo', 0, 0], ['lineTo', 0.005, 0],
    ]);
  });

  test('replay shows points in stroke order', () => {
    const s = [stroke([[0, 0], [1, 1], [2, 2]]), stroke([[5, 5], [6, 6]])];
    assert.deepEqual(firstPoints(s, 4).map((x) => x.points.length), [3, 1]);
    assert.deepEqual(firstPoints(s, 2).map((x) => x.points.length), [2]);
  });

  test('pen thickness in points to width, and where committed ink goes', () => {
    assert.deepEqual([0.5, 2, 2.3, 12, 40, 0, 'x'].map(penWidth), [2, 6, 8, 36, 36, 2, 2]);
    const tops = [{ pg: 0, p: 3, y: 400 }, { pg: 0, p: 1, y: 100 }, { pg: 0, p: 5, y: 900 }];
    // The paragraph whose top is the last at or above the box; y relative to it; CSS pixels.
    assert.deepEqual(inkPlacement({ x: 300, y: 500, w: 600, h: 150 }, tops), { para: 3, wpx: 192, hpx: 48, x: 96, y: 32 });
    assert.deepEqual(inkPlacement({ x: 0, y: 50, w: 30, h: 30 }, tops), { para: 1, wpx: 10, hpx: 10, x: 0, y: -16 });
    assert.deepEqual(inkPlacement({ x: 0, y: 50, w: 30, h: 30 }, []), { para: 0, wpx: 10, hpx: 10, x: 0, y: 16 });
  });
});
