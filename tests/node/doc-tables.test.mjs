// The table commands' row and column plans against the engine: each plan is laid out from the
// engine's own table meta of a real document, recorded in the model, and replayed by engine.wasm
// and by the client's replay; the three must agree on every paragraph, and the engine's new meta
// must put the new cells where the plan put the caret.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { createDoc } from '../../dadedi-zod/web/src/model/doc.js';
import { applyEngineOps, opsToTsv } from '../../dadedi-zod/web/src/ops/index.js';
import {
  LOOKS, applyFormulaResult, eraseSpec, nearestEdge, formulaRequest, lookOps, mergeSpec, parseTableSize, planDeleteColumn, planDeleteRow, planInsertColumn, planInsertRow,
  tableGroupState,
} from '../../dadedi-zod/web/src/doc/tables.js';
import { newEngine } from './engine-wasm.mjs';
import { makeZip } from './zip-builder.mjs';

const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
const p = (t) => `<w:p><w:r><w:t xml:space="preserve">${t}</w:t></w:r></w:p>`;
const tc = (inner, span = 1) => `<w:tc>${span > 1 ? `<w:tcPr><w:gridSpan w:val="${span}"/></w:tcPr>` : ''}${inner}</w:tc>`;
const tbl = (cols, rows) => `<w:tbl><w:tblGrid>${'<w:gridCol w:w="2000"/>'.repeat(cols)}</w:tblGrid>${
  rows.map((r) => `<w:tr>${r.join('')}</w:tr>`).join('')}</w:tbl>`;

function docx(body) {
  return makeZip([
    { name: '[Content_Types].xml', data: '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>' },
    { name: '_rels/.rels', data: '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>' },
    { name: 'word/document.xml', data: `<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="${W}"><w:body>${body}<w:sectPr/></w:body></w:document>` },
  ]);
}

// A 3 × 3 table whose middle cell holds two paragraphs, between two paragraphs; then a table whose
// first row is one cell spanning both columns.
const PLAIN = docx(p('trước') + tbl(3, [
  [tc(p('a1')), tc(p('b1')), tc(p('c1'))],
  [tc(p('a2')), tc(p('b2') + p('b2 tiếp')), tc(p('c2'))],
  [tc(p('a3')), tc(p('b3')), tc(p('c3'))],
]) + p('sau') + tbl(2, [[tc(p('gộp'), 2)], [tc(p('x')), tc(p('y'))]]) + p('cuối'));

let engine;
/** The engine's texts and table meta after replaying `ops` on the document. */
function render(doc, ops = []) {
  engine ??= newEngine();
  const e = engine;
  e.x.doc_render(e.put('doc_in_reserve', doc), e.put('ops_in_reserve', new TextEncoder().encode(opsToTsv(ops))));
  return JSON.parse(e.text('meta_ptr', 'meta_len'));
}

/** The view members the planners read, from a render's meta, with the caret at paragraph `at`. */
function viewOf(meta, at) {
  const tblMap = new Map((meta.tblcells || []).map(([q, t, r, c]) => [q, { t, r, c }]));
  const tblInfo = new Map((meta.tblinfo || []).map(([t, rows, cols, plain]) => [t, { rows, cols, plain: plain === 1 }]));
  return { tblMap, tblInfo, caret: { p: at, ch: 0 } };
}

/** Records a plan in a model seeded with `base` and checks it against both replays. */
function checkPlan(doc, base, plan) {
  const m = createDoc({ clientId: 5 });
  m.seed(base);
  m.tableOp(plan.op, plan.splices);
  const ops = [plan.op];
  const after = render(doc, ops);
  assert.deepEqual(m.snapshot(), after.text, 'model against engine');
  assert.deepEqual(applyEngineOps(base, ops), after.text, 'client replay against engine');
  return after;
}

describe('table row and column plans', () => {
  const meta = render(PLAIN);
  const base = meta.text;
  const at = (text) => base.indexOf(text);

  test('the fixture reads as laid out', () => {
    assert.deepEqual(base, ['trước', 'a1', 'b1', 'c1', 'a2', 'b2', 'b2 tiếp', 'c2', 'a3', 'b3', 'c3', 'sau', 'gộp', 'x', 'y', 'cuối']);
  });

  // [what, caret paragraph, planner, the texts after, the caret's cell in the new layout]
  const CASES = [
    ['row below the middle row', 'b2 tiếp', (v) => planInsertRow(v, true),
      ['trước', 'a1', 'b1', 'c1', 'a2', 'b2', 'b2 tiếp', 'c2', '', '', '', 'a3', 'b3', 'c3', 'sau', 'gộp', 'x', 'y', 'cuối'], [0, 2, 0]],
    ['row above the first row', 'c1', (v) => planInsertRow(v, false),
      ['trước', '', '', '', 'a1', 'b1', 'c1', 'a2', 'b2', 'b2 tiếp', 'c2', 'a3', 'b3', 'c3', 'sau', 'gộp', 'x', 'y', 'cuối'], [0, 0, 0]],
    ['row below the last row', 'a3', (v) => planInsertRow(v, true),
      ['trước', 'a1', 'b1', 'c1', 'a2', 'b2', 'b2 tiếp', 'c2', 'a3', 'b3', 'c3', '', '', '', 'sau', 'gộp', 'x', 'y', 'cuối'], [0, 3, 0]],
    ['the middle row deleted, both of its middle cell\'s paragraphs', 'a2', (v) => planDeleteRow(v),
      ['trước', 'a1', 'b1', 'c1', 'a3', 'b3', 'c3', 'sau', 'gộp', 'x', 'y', 'cuối'], null],
    ['column right of the middle one', 'b2', (v) => planInsertColumn(v, true),
      ['trước', 'a1', 'b1', '', 'c1', 'a2', 'b2', 'b2 tiếp', '', 'c2', 'a3', 'b3', '', 'c3', 'sau', 'gộp', 'x', 'y', 'cuối'], [0, 1, 2]],
    ['column right of the last one', 'c3', (v) => planInsertColumn(v, true),
      ['trước', 'a1', 'b1', 'c1', '', 'a2', 'b2', 'b2 tiếp', 'c2', '', 'a3', 'b3', 'c3', '', 'sau', 'gộp', 'x', 'y', 'cuối'], [0, 2, 3]],
    ['column left of the first one', 'a1', (v) => planInsertColumn(v, false),
      ['trước', '', 'a1', 'b1', 'c1', '', 'a2', 'b2', 'b2 tiếp', 'c2', '', 'a3', 'b3', 'c3', 'sau', 'gộp', 'x', 'y', 'cuối'], [0, 0, 0]],
    ['the middle column deleted', 'b3', (v) => planDeleteColumn(v),
      ['trước', 'a1', 'c1', 'a2', 'c2', 'a3', 'c3', 'sau', 'gộp', 'x', 'y', 'cuối'], null],
    // The spanning row has one cell: a row copied from it has one cell, not one per column.
    ['row above a spanning row', 'gộp', (v) => planInsertRow(v, false),
      ['trước', 'a1', 'b1', 'c1', 'a2', 'b2', 'b2 tiếp', 'c2', 'a3', 'b3', 'c3', 'sau', '', 'gộp', 'x', 'y', 'cuối'], [1, 0, 0]],
    ['row below the last row of the spanning table', 'y', (v) => planInsertRow(v, true),
      ['trước', 'a1', 'b1', 'c1', 'a2', 'b2', 'b2 tiếp', 'c2', 'a3', 'b3', 'c3', 'sau', 'gộp', 'x', 'y', '', '', 'cuối'], [1, 2, 0]],
  ];
  for (const [what, caretText, plan, texts, cell] of CASES) {
    test(what, () => {
      const made = plan(viewOf(meta, at(caretText)));
      assert.ok(made, 'a plan');
      const after = checkPlan(PLAIN, base, made);
      assert.deepEqual(after.text, texts);
      const placed = viewOf(after, made.caret.p).tblMap.get(made.caret.p);
      if (cell) assert.deepEqual(placed && [placed.t, placed.r, placed.c], cell, 'the caret lands in the new cell');
    });
  }

  test('what cannot be done is not planned, and the group says so', () => {
    const spanned = viewOf(meta, at('x'));
    assert.equal(planInsertColumn(spanned, true), null);
    assert.equal(planDeleteColumn(spanned), null);
    assert.deepEqual(tableGroupState(spanned), { shown: true, deleteRow: true, insertColumn: false, deleteColumn: false });
    const outside = viewOf(meta, at('sau'));
    assert.equal(planInsertRow(outside, true), null);
    assert.deepEqual(tableGroupState(outside), { shown: false, deleteRow: false, insertColumn: false, deleteColumn: false });

    const one = render(docx(tbl(1, [[tc(p('một'))]])));
    const v = viewOf(one, 0);
    assert.equal(planDeleteRow(v), null, 'the only row stays');
    assert.equal(planDeleteColumn(v), null, 'the only column stays');
    assert.deepEqual(tableGroupState(v), { shown: true, deleteRow: false, insertColumn: true, deleteColumn: false });
  });
});

describe('table sizes, looks and merges', () => {
  test('the size answer: two numbers around x, × or X, held to 100 rows and 26 columns', () => {
    const cases = [['3x3', { rows: 3, cols: 3 }], [' 4 × 2 ', { rows: 4, cols: 2 }], ['2X5', { rows: 2, cols: 5 }],
      ['500x40', { rows: 100, cols: 26 }], ['0x0', { rows: 1, cols: 1 }], ['3', null], ['3x', null], ['ax3', null],
      ['3x3x3', null], ['-2x3', null], ['', null], [null, null]];
    for (const [answer, want] of cases) assert.deepEqual(parseTableSize(answer), want, String(answer));
  });

  test('a look gives every cell its borders and shading: header row first, then first column, then bands', () => {
    const fmt = (look) => lookOps(4, 3, 2, look).map((op) => `${op[2]}:${op[3]}`);
    assert.deepEqual(lookOps(4, 1, 1, LOOKS.grid), [['cellfmt', 4, 0, 'c=0;bdr=all']]);
    assert.deepEqual(fmt(LOOKS.plain), ['0:c=0;bdr=none', '0:c=1;bdr=none', '1:c=0;bdr=none', '1:c=1;bdr=none',
      '2:c=0;bdr=none', '2:c=1;bdr=none']);
    assert.deepEqual(fmt(LOOKS.banded), ['0:c=0;bdr=all;shd=BDD7EE', '0:c=1;bdr=all;shd=BDD7EE', '1:c=0;bdr=all;shd=EEF3FA',
      '1:c=1;bdr=all;shd=EEF3FA', '2:c=0;bdr=all;shd=none', '2:c=1;bdr=all;shd=none']);
    // The options dialog's look leaves borders alone.
    assert.deepEqual(fmt({ header: '', band: 'F2F2F2', first: 'EDEDED' }), ['0:c=0;shd=EDEDED', '0:c=1;shd=none',
      '1:c=0;shd=EDEDED', '1:c=1;shd=F2F2F2', '2:c=0;shd=EDEDED', '2:c=1;shd=none']);
    assert.deepEqual(fmt({}), [], 'nothing chosen changes nothing');
  });

  test('merging needs two cells of the cell selection and spans their rows and columns', () => {
    const tblMap = new Map([[1, { t: 0, r: 0, c: 0 }], [2, { t: 0, r: 0, c: 1 }], [3, { t: 0, r: 1, c: 0 }], [4, { t: 0, r: 1, c: 1 }]]);
    assert.equal(mergeSpec({ tblMap, caret: { p: 1, ch: 0 }, cellSel: null }), null);
    assert.deepEqual(mergeSpec({ tblMap, caret: { p: 1, ch: 0 }, cellSel: { t: 0, r0: 0, r1: 1, c0: 1, c1: 1 } }),
      { row: 0, col: 1, r1: 1, c1: 1 });
  });
});

describe('table formulas', () => {
  const meta = render(PLAIN);
  const texts = [...meta.text];
  const c3 = texts.indexOf('c3');
  texts[c3] = ' =SUM(ABOVE) ';

  test('the caret cell\'s formula goes with the table\'s cell texts, a cell\'s paragraphs joined', () => {
    const ask = formulaRequest(viewOf(meta, c3), texts);
    assert.deepEqual(ask, { p: c3, formula: '=SUM(ABOVE)', r: 2, c: 2,
      grid: [['a1', 'b1', 'c1'], ['a2', 'b2 b2 tiếp', 'c2'], ['a3', 'b3', '=SUM(ABOVE)']] });
    const plain = [...texts];
    plain[c3] = '=';
    assert.equal(formulaRequest(viewOf(meta, c3), plain), null, 'the sign alone is no formula');
    assert.equal(formulaRequest(viewOf(meta, texts.indexOf('sau')), texts), null, 'outside a table');
  });

  test('the result goes to the formula\'s own paragraph, wherever it moved, and only while it holds the formula', () => {
    const m = createDoc({ clientId: 3 });
    m.seed(['a', '=SUM(ABOVE)', 'b']);
    const id = m.nodeIdAt(1);
    m.splitPara(0, 0);
    assert.equal(applyFormulaResult(m, id, '=SUM(ABOVE)', '42'), true);
    assert.deepEqual(m.snapshot(), ['', 'a', '42', 'b'], 'the paragraph that moved down gets it, no other');
    assert.equal(applyFormulaResult(m, id, '=SUM(ABOVE)', '43'), false, 'it no longer holds the formula');
    assert.equal(applyFormulaResult(m, 'no-such-node', '42', '1'), false, 'a paragraph that is gone');
  });
});

describe('the eraser', () => {
  test('the nearest edge of the cell under the point, the first of left, right, top, bottom on a tie', () => {
    const box = { x: 100, y: 50, w: 200, h: 40 };
    const cases = [[{ x: 102, y: 70 }, 'left'], [{ x: 298, y: 70 }, 'right'], [{ x: 200, y: 52 }, 'top'],
      [{ x: 200, y: 89 }, 'bottom'], [{ x: 100, y: 50 }, 'left'], [{ x: 300, y: 90 }, 'right'], [{ x: 120, y: 70 }, 'left']];
    for (const [pt, want] of cases) assert.equal(nearestEdge(box, pt), want, JSON.stringify(pt));
  });

  test('an inner edge merges the two cells; every outer edge, the last column\'s and row\'s too, merges nothing', () => {
    const info = { rows: 3, cols: 2 };
    assert.deepEqual(eraseSpec({ t: 1, r: 1, c: 0 }, info, 'right'), { ti: 1, op: 'merge', row: 1, col: 0, r1: 1, c1: 1 });
    assert.deepEqual(eraseSpec({ t: 1, r: 1, c: 1 }, info, 'top'), { ti: 1, op: 'merge', row: 0, col: 1, r1: 1, c1: 1 });
    for (const [cell, edge] of [[{ r: 1, c: 0 }, 'left'], [{ r: 0, c: 1 }, 'top'], [{ r: 1, c: 1 }, 'right'], [{ r: 2, c: 0 }, 'bottom']]) {
      assert.deepEqual(eraseSpec({ t: 1, ...cell }, info, edge), { outer: true }, `${edge} of ${JSON.stringify(cell)}`);
    }
  });
});
