// The document view's geometry and movement: markers split off the hit boxes, partial layouts,
// hit testing, caret rectangles, visual lines and vertical moves, grapheme and word steps over
// Vietnamese in composed and decomposed form and letters outside the BMP, unit selection, drags
// across tables, the page-picture cache; and the same moves over the boxes of a real layout by
// engine.wasm.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { Geometry, boxesByPage, mergePages, takeImgBoxes, canvasDeviceSize } from '../../dadedi-zod/web/src/doc/geometry.js';
import { utf8Len } from '../../dadedi-zod/web/src/doc/pos.js';
import * as mv from '../../dadedi-zod/web/src/doc/movement.js';
import { touchLru, scaleSteps } from '../../dadedi-zod/web/src/doc/pagecache.js';
import { blockRanges } from '../../dadedi-zod/web/src/doc/caret.js';
import { makeDocx, newEngine } from './engine-wasm.mjs';

// A box of a cluster: page 0 unless told, 20 px wide, 50 high.
const box = (p, ch, t, x, y, extra = {}) => ({ pg: 0, p, ch, len: utf8Len(t), t, x, y, w: 20, h: 50, ...extra });

// Two lines of paragraph 0 ("ab " then "cd"), an empty paragraph 1, paragraph 2 on page 1.
const BOXES = [
  { pg: 0, p: 0, ch: 0, len: 0, t: '\uFFFCp', x: 100, y: 100, w: 0, h: 0 },
  box(0, 0, 'a', 100, 100), box(0, 1, 'b', 120, 100), box(0, 2, ' ', 140, 100),
  box(0, 3, 'c', 100, 160), box(0, 4, 'd', 120, 160),
  { pg: 0, p: 1, ch: 0, len: 0, t: '', x: 100, y: 220, w: 0, h: 60 },
  box(2, 0, 'x', 100, 100, { pg: 1 }), box(2, 1, 'y', 120, 100, { pg: 1 }),
  { pg: 0, p: 0, ch: 3, len: 0, t: '\uFFFCimg:2', x: 300, y: 300, w: 50, h: 40 },
  { pg: 1, p: 2, ch: 0, len: 0, t: '\uFFFCtb:7|https://a.vn|x', x: 10, y: 20, w: 30, h: 40 },
  { pg: 1, p: 2, ch: 0, len: 0, t: '\uFFFCtc', x: 90, y: 90, w: 200, h: 80 },
];

describe('geometry', () => {
  test('object markers leave the text boxes and keep what they name', () => {
    const g = takeImgBoxes(BOXES);
    assert.equal(g.text.length, 8);
    assert.ok(g.text.every((b) => !b.t.startsWith('\uFFFC')));
    assert.deepEqual(g.imgBoxes, [{ pg: 0, p: 0, ch: 3, k: 2, x: 300, y: 300, w: 50, h: 40 }]);
    assert.deepEqual(g.shapeBoxes, [{ pg: 1, id: 7, link: 'https://a.vn|x', x: 10, y: 20, w: 30, h: 40 }]);
    assert.deepEqual(g.cellBoxes, [{ pg: 1, p: 2, x: 90, y: 90, w: 200, h: 80 }]);
    assert.deepEqual(g.paraTops, [{ pg: 0, p: 0, y: 100 }]);
  });

  test('a partial layout replaces only the listed pages and drops pages past the count', () => {
    const old = [{ pg: 0, t: 'a' }, { pg: 1, t: 'old' }, { pg: 2, t: 'gone' }];
    const fresh = [{ pg: 1, t: 'new' }];
    const pages = boxesByPage(old);
    const flat = (ps) => ps.flat().map((b) => b.t);
    assert.deepEqual(flat(mergePages(pages, fresh, 2, 0, [1])), ['a', 'new']);
    assert.deepEqual(flat(mergePages(pages, fresh, 3, 1, [])), ['new']);
    // A layout that changed no page keeps every box (an empty list is not "all pages").
    assert.deepEqual(flat(mergePages(pages, [], 3, 0, [])), ['a', 'old', 'gone']);
    assert.equal(mergePages(pages, fresh, 3, 0, [1])[0], pages[0], 'a kept page keeps its array');
  });

  test('a geometry built on the last one equals one built afresh, layout after layout', () => {
    // Paragraphs of three boxes that run over page ends; every layout moves some pages' boxes.
    let seed = 7;
    const r = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const layout = (shift, pgs) => {
      const out = [];
      for (let p = 0; p < 40; p++) {
        for (let k = 0; k < 3; k++) {
          const pg = Math.floor((p * 3 + k + shift) / 12);
          if (!pgs || pgs.includes(pg)) out.push(box(p, k * 2, 'ab', 100 + k * 40, 100 + (p % 4) * 60, { pg }));
        }
        if (p % 9 === 0) out.push({ pg: Math.floor((p * 3 + shift) / 12), p, ch: 0, len: 0, t: '\uFFFCimg:0', x: 0, y: 0, w: 9, h: 9 });
      }
      return out.filter((b) => !pgs || pgs.includes(b.pg));
    };
    let raw = boxesByPage(layout(0), 10);
    let g = Geometry.fromPages(raw);
    const same = (a, b, what) => {
      assert.deepEqual([...a.byPage.keys()].sort(), [...b.byPage.keys()].sort(), what);
      for (const [pg, list] of b.byPage) assert.deepEqual(a.byPage.get(pg), list, `${what}: page ${pg}`);
      assert.deepEqual([...a.byPara.keys()].sort((x, y) => x - y), [...b.byPara.keys()].sort((x, y) => x - y), what);
      for (const [p, list] of b.byPara) assert.ok(a.byPara.get(p).every((x, k) => x === list[k]) && a.byPara.get(p).length === list.length, `${what}: paragraph ${p}`);
      assert.deepEqual([a.text, a.imgBoxes, a.paraTops], [b.text, b.imgBoxes, b.paraTops], what);
    };
    for (let step = 0; step < 30; step++) {
      const shift = Math.floor(r() * 4);
      const n = 10 + Math.floor(r() * 2);
      const pgs = [Math.floor(r() * n), Math.floor(r() * n)];
      const full = r() < 0.1;
      raw = mergePages(raw, layout(shift, full ? null : pgs), n, full ? 1 : 0, pgs);
      // A layout overtaken by the next one: its boxes count, its geometry is never built.
      if (r() < 0.3) continue;
      g = Geometry.fromPages(raw, g);
      same(g, Geometry.fromPages(raw), `step ${step}`);
      const caret = { p: Math.floor(r() * 40), ch: 2 };
      assert.deepEqual(g.caretRectFor(caret), Geometry.fromPages(raw).caretRectFor(caret), `step ${step}`);
    }
  });

  test('hit testing: nearest box, lines before columns, right half gives the end', () => {
    const g = new Geometry(BOXES);
    const cases = [
      [0, 10, 120, { p: 0, ch: 0 }], // left of the line's first box: its start
      [0, 115, 120, { p: 0, ch: 1 }], // right of the middle of "a"
      [0, 105, 120, { p: 0, ch: 0 }],
      [0, 900, 120, { p: 0, ch: 3 }], // far right of the first line: end of its last cluster
      [0, 135, 165, { p: 0, ch: 5 }], // second line
      [0, 400, 240, { p: 1, ch: 0 }], // the empty paragraph
      [1, 0, 0, { p: 2, ch: 0 }],
    ];
    for (const [pg, x, y, want] of cases) assert.deepEqual(g.hit(pg, x, y), want, `${pg} ${x},${y}`);
    assert.equal(g.hit(5, 0, 0), null);
  });

  test('caret rectangles: a start, an end, the last end before, the first box, nothing', () => {
    const g = new Geometry(BOXES);
    const r = (p, ch) => g.caretRectFor({ p, ch });
    assert.deepEqual(r(0, 1), { pg: 0, x: 120, y: 100, h: 50 });
    // A caret after a trailing space still stands at the right edge of that space's box.
    assert.deepEqual(r(0, 3), { pg: 0, x: 100, y: 160, h: 50 });
    assert.deepEqual(r(0, 5), { pg: 0, x: 140, y: 160, h: 50 });
    assert.deepEqual(r(0, 99), { pg: 0, x: 140, y: 160, h: 50 });
    assert.deepEqual(r(1, 0), { pg: 0, x: 100, y: 220, h: 60 });
    assert.equal(r(7, 0), null, 'a paragraph without boxes has no caret');
    const spaceLast = new Geometry([box(0, 0, 'a', 0, 0), box(0, 1, ' ', 20, 0)]);
    assert.deepEqual(spaceLast.caretRectFor({ p: 0, ch: 2 }), { pg: 0, x: 40, y: 0, h: 50 });
  });

  test('visual lines hold each boundary once; vertical moves keep the first x', () => {
    const g = new Geometry(BOXES);
    const lines = g.lines();
    assert.deepEqual(lines.map((l) => [l.pg, l.y]), [[0, 100], [0, 160], [0, 220], [1, 100]]);
    assert.deepEqual(lines[0].stops.map((s) => s.ch), [0, 1, 2, 3]);
    const from = g.caretRectFor({ p: 0, ch: 2 });
    const down = mv.stepLine(g, from, from.x, 1);
    assert.deepEqual(down, { p: 0, ch: 5 });
    // Down again from there, still aiming at the first move's x: the empty paragraph, then page 2.
    const down2 = mv.stepLine(g, g.caretRectFor(down), from.x, 1);
    assert.deepEqual(down2, { p: 1, ch: 0 });
    assert.deepEqual(mv.stepLine(g, g.caretRectFor(down2), from.x, 1), { p: 2, ch: 2 });
    assert.equal(mv.stepLine(g, g.caretRectFor({ p: 2, ch: 0 }), 100, 1), null, 'no line below the last');
    assert.deepEqual(mv.lineEdge(g, from, true), { p: 0, ch: 3 });
    assert.deepEqual(mv.lineEdge(g, from, false), { p: 0, ch: 0 });
  });

  test('the selected text is the clusters in [a, b), a line feed for every paragraph end crossed', () => {
    const g = new Geometry(BOXES);
    assert.equal(g.textIn({ p: 0, ch: 1 }, { p: 2, ch: 1 }), 'b cd\n\nx');
    assert.equal(g.textIn({ p: 0, ch: 5 }, { p: 1, ch: 0 }), '\n');
    assert.equal(g.textIn({ p: 0, ch: 4 }, { p: 0, ch: 4 }), '');
  });

  test('canvases are at least one device pixel and follow zoom and pixel ratio', () => {
    assert.deepEqual(canvasDeviceSize({ w: 2480, h: 3508 }, 1, 1), { w: 794, h: 1123 });
    assert.deepEqual(canvasDeviceSize({ w: 2480, h: 3508 }, 0.5, 2), { w: 794, h: 1123 });
    assert.deepEqual(canvasDeviceSize({ w: 1, h: 1 }, 0.5, 1), { w: 1, h: 1 });
  });
});

describe('movement', () => {
  const texts = ['Tiếng Việt', 'e\u0301 😀👍🏽 a', ''];
  const doc = { count: texts.length, text: (p) => texts[p] };

  test('grapheme steps treat a letter with combining marks and an emoji as one, and cross paragraphs', () => {
    const walk = (pos, dir, n) => {
      const out = [];
      for (let k = 0; k < n && pos; k++) {
        pos = mv.stepGrapheme(doc, pos, dir);
        out.push(pos && `${pos.p}:${pos.ch}`);
      }
      return out;
    };
    // é decomposed is 3 bytes, the emoji 4, the thumb with its skin tone 8.
    assert.deepEqual(walk({ p: 1, ch: 0 }, 1, 7), ['1:3', '1:4', '1:8', '1:16', '1:17', '1:18', '2:0']);
    assert.deepEqual(walk({ p: 1, ch: 18 }, -1, 7), ['1:17', '1:16', '1:8', '1:4', '1:3', '1:0', '0:14']);
    assert.equal(mv.stepGrapheme(doc, { p: 0, ch: 0 }, -1), null);
    assert.equal(mv.stepGrapheme(doc, { p: 2, ch: 0 }, 1), null);
  });

  test('word steps stop at every segment start and at both ends', () => {
    assert.deepEqual(mv.wordStops('Tiếng Việt, có'), [0, 7, 8, 14, 15, 16, 19]);
    assert.deepEqual(mv.stepWord(doc, { p: 0, ch: 0 }, 1), { p: 0, ch: 7 });
    assert.deepEqual(mv.stepWord(doc, { p: 0, ch: 8 }, -1), { p: 0, ch: 7 });
    assert.deepEqual(mv.stepWord(doc, { p: 0, ch: 14 }, 1), { p: 1, ch: 0 });
  });

  test('paragraph and document moves', () => {
    assert.deepEqual(mv.paraStep(doc, { p: 1, ch: 4 }, -1), { p: 1, ch: 0 });
    assert.deepEqual(mv.paraStep(doc, { p: 1, ch: 0 }, -1), { p: 0, ch: 0 });
    assert.deepEqual(mv.paraStep(doc, { p: 2, ch: 0 }, 1), { p: 2, ch: 0 });
    assert.deepEqual(mv.docEdge(doc, true), { p: 2, ch: 0 });
    assert.deepEqual(mv.docEdge(doc, false), { p: 0, ch: 0 });
    assert.equal(mv.pageLines(800, 1, 55), 43);
    assert.equal(mv.pageLines(10, 0.1, 0), 1);
  });

  test('the word, sentence and paragraph around an offset', () => {
    const t = 'Một câu. Câu hai có dấu! Ba';
    const bytes = (s) => utf8Len(s);
    // The word under the offset, the word ending at it, the whole paragraph when empty.
    assert.deepEqual(mv.wordAt(t, 1), [0, bytes('Một')]);
    assert.deepEqual(mv.wordAt(t, bytes('Một')), [0, bytes('Một')]);
    assert.deepEqual(mv.wordAt('', 0), [0, 0]);
    assert.deepEqual(mv.unitAt(t, bytes('Một câu. Câu h'), 'sentence'), [bytes('Một câu. '), bytes('Một câu. Câu hai có dấu! ')]);
    assert.deepEqual(mv.unitAt(t, 0, 'sentence'), [0, bytes('Một câu. ')]);
    assert.deepEqual(mv.unitAt('a_b1 c', 2, 'word'), [0, 4]);
    assert.deepEqual(mv.unitAt(t, 3, 'para'), [0, bytes(t)]);
  });

  test('the word at a caret in UTF-16 offsets: a letter outside the basic plane belongs to it', () => {
    const cases = [
      ['xin chào bạn', 5, [4, 8]], ['xin chào bạn', 8, [4, 8]], ['a  b', 2, null], ['a , b', 2, null],
      ['Hà Nội, 2026', 0, [0, 2]], ['Hà Nội, 2026', 3, [3, 6]], ['Hà Nội, 2026', 6, [3, 6]],
      ['Hà Nội, 2026', 8, [8, 12]], ['Hà Nội, 2026', 12, [8, 12]],
      // 𝒜 is two UTF-16 units: the word keeps it from either side, and an offset inside it.
      ['𝒜bc d', 0, [0, 4]], ['𝒜bc d', 1, [0, 4]], ['𝒜bc d', 3, [0, 4]], ['ab 𝒜𝒜', 7, [3, 7]], ['x 😀 y', 3, null],
    ];
    for (const [text, at, want] of cases) assert.deepEqual(mv.wordAround(text, at), want, `${text} @${at}`);
  });

  test('"word" selection in bytes keeps a letter outside the basic plane inside the word', () => {
    const b = (s) => utf8Len(s);
    // 𝒜 is four UTF-8 bytes and two UTF-16 units; 😀 is no letter and ends a word.
    const cases = [
      ['𝒜bc d', 0, [0, b('𝒜bc')]], ['𝒜bc d', b('𝒜b'), [0, b('𝒜bc')]], ['x𝒜y_1 z', b('x𝒜'), [0, b('x𝒜y_1')]],
      ['ab 𝒜𝒜', b('ab 𝒜𝒜'), [b('ab '), b('ab 𝒜𝒜')]], ['a😀b', b('a'), [0, b('a')]], ['a😀b', b('a😀'), [b('a😀'), b('a😀b')]],
      ['Hà Nội', b('Hà N'), [b('Hà '), b('Hà Nội')]],
    ];
    for (const [text, at, want] of cases) assert.deepEqual(mv.unitAt(text, at, 'word'), want, `${text} @${at}`);
  });

  test('dragging from a cell: cells of one table make a rectangle, below the table rows to the end', () => {
    // Table 0: paragraphs 2..7, 3 rows × 2 columns; paragraph 1 above, 8 below.
    const cells = new Map([[2, [0, 0, 0]], [3, [0, 0, 1]], [4, [0, 1, 0]], [5, [0, 1, 1]], [6, [0, 2, 0]], [7, [0, 2, 1]]]
      .map(([p, [t, r, c]]) => [p, { t, r, c }]));
    const cellOf = (p) => cells.get(p);
    const range = () => ({ first: 2, last: 7, rows: 3, cols: 2 });
    const drag = (a, b) => mv.dragSelection({ p: a, ch: 0 }, { p: b, ch: 1 }, cellOf, range);
    assert.deepEqual(drag(3, 3).sel, { a: { p: 3, ch: 0 }, b: { p: 3, ch: 1 } });
    assert.deepEqual(drag(5, 2).cellSel, { t: 0, r0: 0, r1: 1, c0: 0, c1: 1 });
    assert.deepEqual(drag(4, 8).cellSel, { t: 0, r0: 1, r1: 2, c0: 0, c1: 1 });
    assert.deepEqual(drag(4, 1).cellSel, { t: 0, r0: 0, r1: 1, c0: 0, c1: 1 });
    assert.deepEqual(drag(1, 8).sel, { a: { p: 1, ch: 0 }, b: { p: 8, ch: 1 } });
  });

  test('block selection takes the boxes whose middle lies in the x range, per paragraph and line', () => {
    const boxes = [box(0, 0, 'a', 100, 100), box(0, 1, 'b', 120, 100), box(0, 2, 'c', 140, 100),
      box(0, 3, 'd', 100, 160), box(0, 4, 'é', 120, 160), box(1, 0, 'z', 120, 300)];
    const r = blockRanges(boxes, { x: 115, y: 90 }, { x: 155, y: 170 }, ['abcdé', 'z']);
    assert.deepEqual(r, [[0, 1, 3], [0, 4, 5]]);
  });
});

describe('page cache', () => {
  test('beyond 30 pictures the oldest pages not near view go; pages near view never do', () => {
    const lru = [];
    const near = new Set();
    for (let i = 0; i < 40; i++) near.add(i);
    for (let i = 0; i < 40; i++) assert.deepEqual(touchLru(lru, i, (k) => near.has(k)), []);
    assert.equal(lru.length, 40);
    // Scrolling away: pages 0..9 stay near view, the rest no longer are.
    near.clear();
    for (let i = 0; i < 10; i++) near.add(i);
    const evicted = touchLru(lru, 40, (k) => near.has(k));
    assert.deepEqual(evicted, [10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20]);
    assert.equal(lru.length, 30);
    // Touching a page moves it to the end without evicting anything.
    assert.deepEqual(touchLru(lru, 0, () => false), []);
    assert.equal(lru.at(-1), 0);
  });

  test('pictures are halved while half still covers the target, then drawn at the target', () => {
    assert.deepEqual(scaleSteps(2480, 3508, 794, 1123), [{ w: 1240, h: 1754 }, { w: 794, h: 1123 }]);
    assert.deepEqual(scaleSteps(1000, 1000, 600, 600), [{ w: 600, h: 600 }]);
    assert.deepEqual(scaleSteps(1588, 2246, 794, 1123), [{ w: 794, h: 1123 }], 'halving lands on the target');
    assert.deepEqual(scaleSteps(1001, 1001, 250, 250), [{ w: 501, h: 501 }, { w: 251, h: 251 }, { w: 250, h: 250 }]);
  });
});

describe('over a real layout', () => {
  test('clicks, caret rectangles and moves over the boxes engine.wasm lays out', () => {
    const e = newEngine();
    const long = 'Hai dòng dài ' + 'dài '.repeat(40) + 'cuối';
    const doc = makeDocx(['Tiếng Việt có dấu', '', long, 'e\u0301 x 😀 y']);
    e.x.doc_set_view(0, 0);
    e.x.doc_render(e.put('doc_in_reserve', doc), e.put('ops_in_reserve', new Uint8Array()));
    const meta = JSON.parse(e.text('meta_ptr', 'meta_len'));
    const g = new Geometry(meta.geom.boxes);
    const texts = meta.text;
    const rdoc = { count: texts.length, text: (p) => texts[p] };
    // Every cluster's text is the paragraph's text at its offset.
    for (const b of g.text) {
      if (b.len) assert.equal(Buffer.from(texts[b.p]).subarray(b.ch, b.ch + b.len).toString(), b.t);
    }
    // A click left of the first line gives the paragraph start; far right its last offset.
    const first = g.byPara.get(0)[0];
    assert.deepEqual(g.hit(0, 5, first.y + 5), { p: 0, ch: 0 });
    assert.deepEqual(g.hit(0, 2400, first.y + 5), { p: 0, ch: utf8Len(texts[0]) });
    // The empty paragraph has a caret; the emoji and decomposed letter are one cluster each.
    assert.ok(g.caretRectFor({ p: 1, ch: 0 }));
    assert.ok(g.byPara.get(3).some((b) => b.t === 'e\u0301' && b.len === 3));
    assert.ok(g.byPara.get(3).some((b) => b.t === '😀' && b.len === 4));
    // Down from the first line goes to the empty paragraph, then to the long one's first line,
    // then its second: the long paragraph wraps, and the x of the first move is kept.
    let pos = { p: 0, ch: utf8Len('Tiếng') };
    const x = g.caretRectFor(pos).x;
    const seen = [];
    for (let k = 0; k < 4; k++) {
      pos = mv.stepLine(g, g.caretRectFor(pos), x, 1);
      seen.push(pos.p);
      assert.ok(Math.abs(g.caretRectFor(pos).x - x) < 60 || pos.p === 1, `x kept at step ${k}`);
    }
    assert.deepEqual(seen, [1, 2, 2, 3]);
    // Grapheme steps over the emoji paragraph agree with the cluster boundaries.
    const stops = mv.graphemeStops(texts[3]);
    const clusterStarts = g.byPara.get(3).map((b) => b.ch);
    for (const s of clusterStarts) assert.ok(stops.includes(s), `cluster start ${s}`);
    assert.deepEqual(mv.stepGrapheme(rdoc, { p: 3, ch: 0 }, 1), { p: 3, ch: 3 });
  });
});
