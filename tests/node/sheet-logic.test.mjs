// The spreadsheet editor's pure logic: column names, cells under a point (inside and past the
// used range), which tiles a scrolled view asks for, decimal places of number formats, formula
// shifting, pasted text, fill sequences, sort order, duplicates and the selection figures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  colName, colNumber, a1, parseA1, cellAt, colBox, rowBox, visibleTiles, adjustDecimals, shiftFormula, parseGridText,
  fillGen, sortRows, uniqueRows, selectionFigures, VS_TILE_ROWS,
} from '../../dadedi-zod/web/src/sheet/logic.js';

// A sheet of n rows of 60 px and m columns of 200 px (layout pixels).
function extent(n, m) {
  const rows = Array.from({ length: n }, (_, i) => ({ r: i + 1, y: i * 60, h: 60 }));
  const cols = Array.from({ length: m }, (_, i) => ({ c: i + 1, x: i * 200, w: 200 }));
  return { w: m * 200, h: n * 60, maxRow: n, maxCol: m, sheet: 0, sheets: ['A'], rows, cols };
}

test('column names and references', () => {
  for (const [n, name] of [[1, 'A'], [26, 'Z'], [27, 'AA'], [28, 'AB'], [52, 'AZ'], [702, 'ZZ'], [703, 'AAA'], [16384, 'XFD']]) {
    assert.equal(colName(n), name, `column ${n}`);
    assert.equal(colNumber(name), n, name);
    assert.deepEqual(parseA1(`${name.toLowerCase()}7`), { r: 7, c: n });
  }
  assert.equal(a1(12, 28), 'AB12');
  for (const bad of ['', 'A', '7', 'AAAA1', 'A12345678', 'A0', 'B2:C3', 'XFE1']) assert.equal(parseA1(bad), null, bad);
});

test('a point past the used range is the default row or column the headers draw there, not the last one', () => {
  const ext = extent(3, 2);
  assert.deepEqual(cellAt(ext, 10, 10), { r: 1, c: 1 });
  assert.deepEqual(cellAt(ext, 399, 179), { r: 3, c: 2 });
  // Below the data: default rows of 24 CSS px = 75 layout px each.
  assert.deepEqual(cellAt(ext, 10, 180), { r: 4, c: 1 });
  assert.deepEqual(cellAt(ext, 10, 180 + 75 * 2 + 1), { r: 6, c: 1 });
  // Right of the data: default columns of 64 CSS px = 200 layout px.
  assert.deepEqual(cellAt(ext, 400 + 200 * 3 + 5, 10), { r: 1, c: 6 });
  // Boxes there follow the same sizes, so the editor opens where the pointer was.
  assert.deepEqual(rowBox(ext, 6), { y: 180 + 150, h: 75 });
  assert.deepEqual(colBox(ext, 6), { x: 400 + 600, w: 200 });
  assert.deepEqual(colBox(ext, 2), { x: 200, w: 200 });
});

test('an extent that lists only the rows off the default height', () => {
  // Rows of 60 px but row 5 (120 px) and row 7 (hidden); ten used rows.
  const ext = {
    w: 400, h: 8 * 60 + 120, maxRow: 10, maxCol: 2, sheet: 0, sheets: ['A'], rowH: 60,
    cols: [{ c: 1, x: 0, w: 200 }, { c: 2, x: 200, w: 200 }],
    rows: [{ r: 5, y: 240, h: 120 }, { r: 7, y: 420, h: 0 }],
  };
  const boxes = [[1, 0, 60], [4, 180, 60], [5, 240, 120], [6, 360, 60], [7, 420, 0], [8, 420, 60], [10, 540, 60], [11, 600, 75], [12, 675, 75]];
  for (const [r, y, h] of boxes) {
    assert.deepEqual(rowBox(ext, r), { y, h }, `row ${r}`);
    if (h) assert.equal(cellAt(ext, 10, y + h / 2).r, r, `point in row ${r}`);
  }
  assert.equal(cellAt(ext, 10, 419.9).r, 6);
  assert.equal(cellAt(ext, 10, 420).r, 8, 'the hidden row is never hit');
  // A million rows: the tiles around the middle, from two listed rows.
  const big = { ...ext, maxRow: 1000000, h: 999999 * 60 + 120 };
  // Rows 5 and 7 cancel out, so row 500 001 starts at 500 000 × 60.
  assert.equal(cellAt(big, 10, 500000 * 60).r, 500001);
  const mid = visibleTiles(big, 500000 * 60, 0, 600, 400);
  assert.equal(Math.min(...mid.map((t) => t.r0)), (Math.floor(500000 / VS_TILE_ROWS) - 2) * VS_TILE_ROWS + 1);
  assert.ok(mid.length <= 12);
});

test('a view at row 50 000 of 100 000 asks only for the tiles around it', () => {
  const ext = extent(100000, 20);
  const top = 49999 * 60;
  const tiles = visibleTiles(ext, top, 0, 700 / (96 / 300), 1000 / (96 / 300));
  const rows = [...new Set(tiles.map((t) => t.r0))].sort((a, b) => a - b);
  const first = Math.floor(49999 / VS_TILE_ROWS);
  assert.equal(rows[0], (first - 2) * VS_TILE_ROWS + 1, 'two tile rows of margin above');
  assert.ok(rows.length <= 8, `${rows.length} tile rows`);
  assert.ok(tiles.every((t) => t.c1 <= 20 && t.r1 <= 100000 && t.r1 - t.r0 < VS_TILE_ROWS));
  // The last tile ends at the last row.
  const end = visibleTiles(ext, 100000 * 60 - 100, 0, 100, 100);
  assert.equal(Math.max(...end.map((t) => t.r1)), 100000);
});

test('decimal places of number formats', () => {
  for (const [code, inc, want] of [
    ['General', true, '0.0'], ['', true, '0.0'], ['0.00', false, '0.0'], ['0.0', false, '0'], ['0', false, '0'],
    ['#,##0', true, '#,##0.0'], ['0.00%', true, '0.000%'], ['#,##0.00 "₫"', false, '#,##0.0 "₫"'],
    ['0.0;[Red]-0.0', true, '0.00;[Red]-0.0'], ['0;-0', true, '0;-0.0'],
  ]) assert.equal(adjustDecimals(code, inc), want, `${code} ${inc ? '+' : '-'}`);
});

test('shifting formulas', () => {
  for (const [f, dr, dc, want] of [
    ['=A1', 1, 0, '=A2'],
    ['=A1+B2*$C$3', 2, 1, '=B3+C4*$C$3'],
    ['=$A1+A$1', 1, 1, '=$A2+B$1'],
    ['=SUM(A1:B2)', 3, 0, '=SUM(A4:B5)'],
    ['="A1"&A1', 1, 0, '="A1"&A2'],
    ['="say ""B2"""&B2', 1, 0, '="say ""B2"""&B3'],
    ['=LOG10(A1)', 1, 0, '=LOG10(A2)'],
    ["='Q1'!B2", 1, 0, "='Q1'!B3"],
    ["='it''s B2'!B2", 0, 1, "='it''s B2'!C2"],
    ['=Sheet2!B2', 1, 0, '=Sheet2!B3'],
    ['=a1', 0, 1, '=B1'],
    ['=$A1+A$1+$A$1', 2, 2, '=$A3+C$1+$A$1'],
    ['=sum(a1:b2)', 1, 0, '=sum(A2:B3)'],
    ['=Sheet1!A1+ABCD1+x_A1', 1, 0, '=Sheet1!A2+ABCD1+x_A1'],
    // A reference moved off the sheet is no cell: the formula says so rather than point elsewhere.
    ['=A1', -1, 0, '=#REF!'],
    ['=B2-A1', 0, -1, '=A2-#REF!'],
    ['=A2', -5, -5, '=#REF!'],
    ['=$A$2+B3', -2, 0, '=$A$2+B1'],
    ['plain A1', 1, 0, 'plain A1'],
    ['=A1', 0, 0, '=A1'],
  ]) assert.equal(shiftFormula(f, dr, dc), want, f);
});

test('pasted text as a grid', () => {
  assert.deepEqual(parseGridText('a\tb\r\n1\t2\r\n'), [['a', 'b'], ['1', '2']]);
  assert.deepEqual(parseGridText('x\ny\n'), [['x'], ['y']]);
  assert.deepEqual(parseGridText('a,b\n1,"x,y"'), [['a', 'b'], ['1', 'x,y']]);
  assert.deepEqual(parseGridText('"say ""hi""",2\n'), [['say "hi"', '2']]);
  assert.deepEqual(parseGridText('"two\nlines",z'), [['two\nlines', 'z']]);
  assert.deepEqual(parseGridText('a\t\tc'), [['a', '', 'c']]);
});

test('fill sequences', () => {
  assert.deepEqual(fillGen(['1', '2'], 3), ['3', '4', '5']);
  assert.deepEqual(fillGen(['0.1', '0.2'], 2), ['0.3', '0.4']);
  assert.deepEqual(fillGen(['1,000', '2,000'], 1), ['3000']);
  assert.deepEqual(fillGen(['a', 'b'], 3), ['a', 'b', 'a']);
  assert.deepEqual(fillGen(['5'], 2), ['5', '5']);
  assert.deepEqual(fillGen(['1', '2', '4'], 2), ['1', '2']);
  assert.deepEqual(fillGen(['=A1'], 2), ['=A2', '=A3']);
  assert.deepEqual(fillGen(['=$A$1'], 2), ['=$A$1', '=$A$1']);
  assert.deepEqual(fillGen(['=A1', 'x'], 3), ['=A3', 'x', '=A5']);
  assert.deepEqual(fillGen(['=A1'], 2, 'right'), ['=B1', '=C1']);
});

test('sort order: numbers before texts in Vietnamese order, empties last either way, stable', () => {
  const rows = [['b', 1], ['', 2], ['10', 3], ['Đà', 4], ['2', 5], ['a', 6], ['b', 7], ['Ăn', 8], ['', 9]];
  assert.deepEqual(sortRows(rows, false).map((r) => r[1]), [5, 3, 6, 8, 1, 7, 4, 2, 9]);
  assert.deepEqual(sortRows(rows, true).map((r) => r[1]), [4, 1, 7, 8, 6, 3, 5, 2, 9]);
});

test('duplicates: the first of each row stays, in order', () => {
  assert.deepEqual(uniqueRows([['a'], ['b'], ['a'], ['c']]), [['a'], ['b'], ['c']]);
  // Cells are compared whole: ["a b", ""] is not ["a", "b "].
  assert.deepEqual(uniqueRows([['a b', ''], ['a', 'b '], ['a b', '']]).length, 2);
});

test('selection figures sum the stored values, count the shown texts', () => {
  assert.equal(selectionFigures(['a', 'b', ''], []), 'Đếm 2');
  assert.equal(selectionFigures([], []), null);
  // Shown as "1,234.57" and "12.3%", summed as stored.
  assert.equal(selectionFigures(['1,234.57', '12.3%', 'x'], [1234.5678, 0.12345]), 'Tổng 1.234,69 · TB 617,35 · Đếm 3');
});
