// The presentation editor's arithmetic: the worker scale, the nearest slide, hit tests, resize
// clamps, the 96-per-inch boxes, the table answer, picture sizes, image versions, the deck's keys
// and the PDF markup's annotations.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  scaleMilli, currentSlideIndex, hitShape, dragBox, boxPx96, tableSize, pictureSize, withVersion, progressPct,
} from '../../dadedi-zod/web/src/deck/geometry.js';
import { deckKeyCommand } from '../../dadedi-zod/web/src/deck/commands.js';
import { addAnnotation, PDF_MARKUP_COLORS } from '../../dadedi-zod/web/src/deck/markup.js';

test('the worker draws a slide about 1280 px wide, at 80..1000 thousandths', () => {
  for (const [dim, want] of [[{ w: 3307 }, 387], [{ w: 13 }, 1000], [{ w: 40000 }, 80], [undefined, 1000], [{ w: 0 }, 1000], [{ w: 1280 }, 1000], [{ w: 2560 }, 500]]) {
    assert.equal(scaleMilli(dim), want, JSON.stringify(dim));
  }
});

test('the current slide is the one holding the middle, else the nearest; ties go to the first', () => {
  const rects = [{ top: 0, bottom: 100 }, { top: 120, bottom: 220 }, { top: 240, bottom: 340 }];
  for (const [middle, want] of [[50, 0], [100, 0], [110, 0], [111, 1], [230, 1], [231, 2], [900, 2], [-40, 0]]) {
    assert.equal(currentSlideIndex(rects, middle), want, `middle ${middle}`);
  }
  assert.equal(currentSlideIndex([], 10), -1);
});

test('a point hits the last shape holding it, edges included', () => {
  const shapes = [{ i: 1, x: 0, y: 0, w: 100, h: 100 }, { i: 2, x: 50, y: 50, w: 100, h: 100 }, { i: 3, x: 300, y: 0, w: 10, h: 10 }];
  for (const [x, y, want] of [[10, 10, 1], [60, 60, 2], [100, 100, 2], [150, 150, 2], [151, 150, null], [300, 10, 3], [310, 10, 3], [200, 200, null]]) {
    const hit = hitShape(shapes, x, y);
    assert.equal(hit ? hit.i : null, want, `${x},${y}`);
  }
  assert.equal(hitShape(undefined, 0, 0), null);
});

test('resizing from each handle moves its edges and keeps at least 40 × 24', () => {
  const box = { x: 100, y: 100, w: 200, h: 100 };
  const cases = [
    ['e', 30, 0, { x: 100, y: 100, w: 230, h: 100 }],
    ['e', -500, 0, { x: 100, y: 100, w: 40, h: 100 }],
    ['s', 0, -90, { x: 100, y: 100, w: 200, h: 24 }],
    ['w', 20, 0, { x: 120, y: 100, w: 180, h: 100 }],
    // The east edge stays at 300 when the west handle passes the minimum.
    ['w', 400, 0, { x: 260, y: 100, w: 40, h: 100 }],
    ['n', 0, 500, { x: 100, y: 176, w: 200, h: 24 }],
    ['nw', -10, -10, { x: 90, y: 90, w: 210, h: 110 }],
    ['se', 5, 6, { x: 100, y: 100, w: 205, h: 106 }],
    ['ne', 10, 10, { x: 100, y: 110, w: 210, h: 90 }],
    ['sw', 10, 10, { x: 110, y: 100, w: 190, h: 110 }],
    ['move', -50, 7, { x: 50, y: 107, w: 200, h: 100 }],
  ];
  for (const [h, dx, dy, want] of cases) assert.deepEqual(dragBox(box, h, dx, dy), want, `${h} ${dx},${dy}`);
});

test('boxes go to the move route in rounded 96-per-inch pixels', () => {
  assert.deepEqual(boxPx96({ x: 300, y: 150, w: 1000, h: 41 }), { x: 96, y: 48, w: 320, h: 13 });
  // 3307 × 96 / 300 = 1058.24; 1860 × 96 / 300 = 595.2; 2 × 0.32 = 0.64
  assert.deepEqual(boxPx96({ x: 3307, y: 1860, w: 2, h: -5 }), { x: 1058, y: 595, w: 1, h: -2 });
});

test('the table answer gives rows and columns, held to 30 × 20, else 3 × 3', () => {
  const cases = [['3x3', 3, 3], ['50x50', 30, 20], ['4 × 5', 4, 5], ['2, 3', 2, 3], ['6 7', 6, 7], ['2X9', 2, 9],
    ['0x0', 1, 1], ['abc', 3, 3], ['', 3, 3], ['12', 3, 3]];
  for (const [answer, rows, cols] of cases) assert.deepEqual(tableSize(answer), { rows, cols }, answer);
});

test('pictures are at most 480 px wide; undecodable ones 320 × 240', () => {
  assert.deepEqual(pictureSize(960, 600), { wpx: 480, hpx: 300 });
  assert.deepEqual(pictureSize(200, 100), { wpx: 200, hpx: 100 });
  assert.deepEqual(pictureSize(1000, 333), { wpx: 480, hpx: 160 });
  assert.deepEqual(pictureSize(0, 0), { wpx: 320, hpx: 240 });
});

test('a new version replaces the v parameter of native addresses only', () => {
  assert.equal(withVersion('/pptx-page?slide=3&v=4', 9), '/pptx-page?slide=3&v=9');
  assert.equal(withVersion('/pptx-page?slide=3', 9), '/pptx-page?slide=3&v=9');
  assert.equal(withVersion('blob:http://x/abc', 9), 'blob:http://x/abc');
  assert.equal(progressPct(1, 5), 0);
  assert.equal(progressPct(5, 5), 100);
  assert.equal(progressPct(1, 1), 100);
});

test('deck keys: Mod+Shift+P shows, Mod+Z/Mod+Shift+Z/Mod+Y undo and redo outside text fields', () => {
  const key = (k, o = {}) => ({ key: k, ctrlKey: true, shiftKey: false, altKey: false, metaKey: false, target: { tagName: 'DIV' }, ...o });
  assert.equal(deckKeyCommand(key('P', { shiftKey: true })), 'view.present');
  assert.equal(deckKeyCommand(key('z')), 'edit.undo');
  assert.equal(deckKeyCommand(key('Z', { shiftKey: true })), 'edit.redo');
  assert.equal(deckKeyCommand(key('y')), 'edit.redo');
  assert.equal(deckKeyCommand(key('z', { target: { tagName: 'TEXTAREA' } })), null);
  assert.equal(deckKeyCommand(key('P', { shiftKey: true, target: { tagName: 'TEXTAREA' } })), 'view.present');
  assert.equal(deckKeyCommand(key('z', { ctrlKey: false })), null);
  assert.equal(deckKeyCommand(key('p')), null);
});

test('markup annotations: kinds, fractions, colours, and drags too small to count', () => {
  const list = [];
  assert.equal(addAnnotation(list, { kind: 'text', page: 2, at: [0.9, 0.985], text: 'ghi chú' }), true);
  assert.deepEqual(list[0], { kind: 'text', page: 2, rect: [0.9, 0.985, 1, 1], text: 'ghi chú', size: 12, rgb: [0, 0, 0.75] });
  assert.equal(addAnnotation(list, { kind: 'highlight', page: 1, rect: [0.1, 0.1, 0.105, 0.2] }), false);
  assert.equal(addAnnotation(list, { kind: 'highlight', page: 1, rect: [0.1, 0.1, 0.3, 0.104] }), false);
  assert.equal(addAnnotation(list, { kind: 'highlight', page: 1, rect: [0.1, 0.1, 0.3, 0.2] }), true);
  assert.deepEqual(list[1], { kind: 'highlight', page: 1, rects: [[0.1, 0.1, 0.3, 0.2]], rgb: PDF_MARKUP_COLORS.highlight });
  assert.equal(addAnnotation(list, { kind: 'ink', page: 1, points: [[0.5, 0.5]] }), false);
  assert.equal(addAnnotation(list, { kind: 'ink', page: 1, points: [[0.5, 0.5], [0.6, 0.7]] }), true);
  assert.deepEqual(list[2], { kind: 'ink', page: 1, strokes: [[[0.5, 0.5], [0.6, 0.7]]], rgb: [0.9, 0.1, 0.1], width: 2 });
  assert.equal(list.length, 3);
});
