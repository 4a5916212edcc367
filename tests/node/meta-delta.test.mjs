// The render meta told against the layout before it: after each edit of a table of edits, the
// meta the page puts together from the part the engine sends and the meta it had equals the
// whole meta a fresh engine gives for the same ops; the part sent holds only the paragraphs
// the edit changed; a meta asked against a layout the engine did not describe last is whole.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { mergePages } from '../../dadedi-zod/web/src/doc/geometry.js';
import { applyBoxSplices, applyMetaDelta } from '../../dadedi-zod/web/src/engine/metadelta.js';
import { opsToTsv } from '../../dadedi-zod/web/src/ops/index.js';
import { ROOT, newEngine } from './engine-wasm.mjs';
import { makeZip } from './zip-builder.mjs';

const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
const p = (t, font = 'Liberation Serif') =>
  `<w:p><w:r><w:rPr><w:rFonts w:ascii="${font}" w:hAnsi="${font}"/></w:rPr><w:t xml:space="preserve">${t}</w:t></w:r></w:p>`;
const tc = (inner) => `<w:tc>${inner}</w:tc>`;
const tbl = (cols, rows) => `<w:tbl><w:tblGrid>${'<w:gridCol w:w="2000"/>'.repeat(cols)}</w:tblGrid>${
  rows.map((r) => `<w:tr>${r.join('')}</w:tr>`).join('')}</w:tbl>`;

// Paragraphs in two fonts around two tables, the first with a cell of two paragraphs and a table
// inside a cell.
const DOC_PARTS = [
  { name: '[Content_Types].xml', data: '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>' },
  { name: '_rels/.rels', data: '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>' },
];
const DOC = makeZip([
  ...DOC_PARTS,
  {
    name: 'word/document.xml',
    data: `<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="${W}"><w:body>${
      Array.from({ length: 30 }, (_, k) => p(`Đoạn ${k} của văn bản`, k % 7 === 3 ? 'Carlito' : 'Liberation Serif')).join('') +
      tbl(2, [
        [tc(p('a1')), tc(p('b1') + p('b1 tiếp'))],
        [tc(p('a2') + tbl(2, [[tc(p('trong 1')), tc(p('trong 2'))]]) + p('a2 sau')), tc(p('b2', 'Caladea'))],
      ]) +
      Array.from({ length: 20 }, (_, k) => p(`Giữa ${k}`)).join('') +
      tbl(3, [[tc(p('x1')), tc(p('y1')), tc(p('z1'))], [tc(p('x2')), tc(p('y2')), tc(p('z2'))]]) +
      Array.from({ length: 30 }, (_, k) => p(`Cuối ${k}`)).join('')
    }<w:sectPr/></w:body></w:document>`,
  },
]);
// Sections that each start a page: the first and third fill their page exactly (a paragraph
// more starts one), the fourth holds a table. Where an edit's layout meets the pages after it
// again, those pages only move.
const section = (s, count, inner = '') => Array.from({ length: count }, (_, i) =>
  `<w:p>${s && !i ? '<w:pPr><w:pageBreakBefore/></w:pPr>' : ''}<w:r><w:t xml:space="preserve">Mục ${s} đoạn ${i}: một dòng chữ</w:t></w:r></w:p>`).join('') + inner;
const PAGED = makeZip([
  ...DOC_PARTS,
  {
    name: 'word/document.xml',
    data: `<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="${W}"><w:body>${
      section(0, 27) + section(1, 12) + section(2, 27) +
      section(3, 6, tbl(2, [[tc(p('ô 1')), tc(p('ô 2') + p('ô 2 tiếp'))], [tc(p('ô 3')), tc(p('ô 4'))]])) +
      section(4, 12) + section(5, 8)
    }<w:sectPr/></w:body></w:document>`,
  },
]);
const LETTER = readFileSync(join(ROOT, 'tests/fixtures/docx/lo_business_letter_template.docx'));

// Every member the page keeps of a meta but the boxes, which a render sends as they changed.
const KEPT = ['page', 'font', 'dims', 'fonts', 'runfonts', 'tblinfo', 'tblcells', 'numpara', 'numdefs', 'heads', 'imgalts', 'notes', 'text'];
const kept = (m) => Object.fromEntries(KEPT.map((k) => [k, m[k]]));

function render(e, doc, ops, since) {
  if (since) e.x.doc_meta_since(since[0], since[1]);
  assert.ok(e.x.doc_render(e.put('doc_in_reserve', doc), e.put('ops_in_reserve', new TextEncoder().encode(opsToTsv(ops)))) > 0);
  return e.text('meta_ptr', 'meta_len');
}

describe('render meta told against the layout before', () => {
  // Edits applied one after another; `sent`: the paragraphs the meta of the edit carries; `line`:
  // a letter in a paragraph of the body, which moves the boxes of its line only.
  const EDITS = [
    ['a letter before the tables', ['ins', 2, 3, 'x'], 1, true],
    ['a letter in a font of its own', ['ins', 3, 0, 'y'], 1, true],
    ['Enter in the middle', ['splitp', 10, 4, '0'], 2],
    ['two paragraphs joined', ['joinp', 11, 0, ''], 1],
    ['a letter in a cell of two paragraphs', ['ins', 32, 1, 'z'], 8],
    ['a letter in the table inside a cell', ['ins', 34, 0, 'w'], 8],
    ['a row added to the second table', ['insrow', 2, 1, ''], 9],
    ['a letter after the tables', ['ins', 70, 2, 'q'], 1, true],
    ['Enter at the end', ['splitp', 90, 6, '0'], 2],
  ];

  test('the meta put together equals a fresh engine\'s, and carries only what changed', () => {
    const e = newEngine();
    const fresh = newEngine();
    const ops = [];
    let whole = JSON.parse(render(e, DOC, ops, [0, 1]));
    assert.equal(whole.delta, undefined, 'the first meta is whole');
    assert.deepEqual(kept(whole), kept(JSON.parse(render(fresh, DOC, ops))));
    // The boxes of every page as the page keeps them, told against the layout before.
    let pages = applyBoxSplices([], whole, whole.dims.length).pages;
    let id = 1;
    for (const [name, op, sent, line] of EDITS) {
      ops.push(op);
      const text = render(e, DOC, ops, [id, id + 1]);
      id++;
      const part = JSON.parse(text);
      assert.ok(part.delta, name);
      assert.equal(part.delta.base, id - 1, name);
      assert.equal(part.text.length, sent, `${name}: paragraphs sent`);
      // Asked for whole, a render sends every page's boxes.
      const full = JSON.parse(render(fresh, DOC, ops, [0, 1000 + id]));
      assert.equal(full.gfull, 1, name);
      const [partBytes, fullBytes] = [part, full].map((m) => JSON.stringify(kept(m)).length);
      assert.ok(partBytes < fullBytes / 3, `${name}: ${partBytes} of ${fullBytes} bytes`);
      whole = applyMetaDelta(whole, part);
      assert.deepEqual(kept(whole), kept(full), name);
      const n = full.dims.length;
      const spliced = applyBoxSplices(pages, whole, n);
      assert.ok(spliced, name);
      pages = spliced.pages;
      assert.deepEqual(pages, applyBoxSplices([], full, n).pages, `${name}: boxes`);
      assert.deepEqual(spliced.meta.gpages, part.gpages, name);
      assert.equal(spliced.meta.gsplice, undefined, name);
      assert.deepEqual(spliced.meta.geom.boxes, part.gpages.flatMap((pg) => pages[pg]), `${name}: the changed pages' boxes whole`);
      if (line) {
        // A letter sends the boxes of a line or so, not its page's.
        const sentBoxes = part.geom.boxes.length;
        const pageBoxes = part.gpages.reduce((k, pg) => k + pages[pg].length, 0);
        assert.ok(sentBoxes * 4 < pageBoxes, `${name}: ${sentBoxes} of ${pageBoxes} boxes sent`);
      }
    }
    // Splices that do not fit the boxes kept are refused: the page asks for all of them again.
    const last = JSON.parse(render(e, DOC, [...ops, ['ins', 1, 0, 'k']], [id, id + 1]));
    assert.ok(last.gsplice.length, 'told against the layout before');
    const short = pages.map((list) => list.slice(1));
    assert.equal(applyBoxSplices(short, applyMetaDelta(whole, last), last.dims.length), null);
  });

  test('a real letter typed into, and a meta asked against another layout', () => {
    const e = newEngine();
    const fresh = newEngine();
    const ops = [];
    let whole = JSON.parse(render(e, LETTER, ops, [0, 1]));
    for (let k = 0; k < 3; k++) {
      ops.push(['ins', 1, k, 'Ấ']);
      whole = applyMetaDelta(whole, JSON.parse(render(e, LETTER, ops, [k + 1, k + 2])));
      assert.deepEqual(kept(whole), kept(JSON.parse(render(fresh, LETTER, ops))));
    }
    // A base the engine did not describe last, a render asked for whole, and a render without
    // asking: whole metas, and the chain goes on from the id given.
    ops.push(['ins', 1, 0, 'b']);
    assert.equal(JSON.parse(render(e, LETTER, ops, [3, 5])).delta, undefined);
    assert.equal(JSON.parse(render(e, LETTER, ops, [0, 6])).delta, undefined);
    assert.ok(JSON.parse(render(e, LETTER, ops, [6, 7])).delta);
    assert.equal(JSON.parse(render(e, LETTER, ops)).delta, undefined);
    assert.equal(JSON.parse(render(e, LETTER, ops, [7, 8])).delta, undefined);
  });

  test('pages that an edit only moved are told as a move: the boxes put together equal a fresh engine\'s', () => {
    const e = newEngine();
    const fresh = newEngine();
    const ops = [];
    const whole0 = JSON.parse(render(e, PAGED, ops, [0, 1]));
    let pages = applyBoxSplices([], whole0, whole0.dims.length).pages;
    // The boxes as the view keeps them (`mergePages`), fed the metas the page's side hands it.
    let raw = pages;
    let whole = whole0;
    let id = 1;
    // Each step: its ops; the page count after it; whether pages after it only moved (and by how
    // many pages).
    const STEPS = [
      ['Enter on a full page: a page more', [['splitp', 3, 4, '0']], 7, 1],
      ['Enter in a page that has room', [['splitp', 30, 4, '0']], 7, 0],
      ['Enter on the third full page', [['splitp', 50, 6, '0']], 8, 1],
      ['the first Enter joined again: a page less', [['joinp', 3, 0, '0']], 7, -1],
      ['a paragraph deleted', [['del', 20, 0, '6'], ['joinp', 19, 0, '0']], 7, 0],
      ['a page break before a paragraph', [['pp', 10, 0, 'pgbb=1']], 8, 1],
      ['the page break taken away', [['pp', 10, 0, 'pgbb=0']], 7, -1],
      ['Enter in a table cell', [['splitp', 74, 2, '0']], 7, 0],
      ['a letter on the last page', [['ins', 95, 0, 'x']], 7, null],
    ];
    for (const [name, stepOps, count, dpage] of STEPS) {
      ops.push(...stepOps);
      const before = JSON.stringify(pages);
      const part = JSON.parse(render(e, PAGED, ops, [id, id + 1]));
      id++;
      const full = JSON.parse(render(fresh, PAGED, ops, [0, 1000 + id]));
      const n = full.dims.length;
      assert.equal(n, count, `${name}: pages`);
      assert.equal(part.gfull, 0, `${name}: told, the page count changed or not`);
      if (dpage === null) {
        assert.equal(part.gmove, undefined, name);
      } else {
        const [from, movedPages, movedParas] = part.gmove;
        assert.equal(movedPages, dpage, `${name}: pages moved`);
        assert.ok(movedParas !== 0 || movedPages !== 0, name);
        assert.ok(part.gpages.every((pg) => pg < from), `${name}: no moved page is listed`);
        assert.ok(part.geom.boxes.every((b) => b.pg < from), `${name}: no moved page's boxes are sent`);
        assert.ok(from > 0 && from < n, `${name}: from page ${from} of ${n}`);
      }
      whole = applyMetaDelta(whole, part);
      const spliced = applyBoxSplices(pages, whole, n);
      assert.ok(spliced, name);
      assert.equal(JSON.stringify(pages), before, `${name}: the boxes kept before are left as they were`);
      pages = spliced.pages;
      const want = applyBoxSplices([], full, n).pages;
      assert.deepEqual(pages, want, `${name}: boxes`);
      raw = mergePages(raw, spliced.meta.geom.boxes, n, spliced.meta.gfull, spliced.meta.gpages, spliced.meta.gmove);
      assert.deepEqual(raw, want, `${name}: the view's boxes`);
      assert.deepEqual(kept(whole), kept(full), name);
    }
    // Untold, a page count change still sends every page.
    const untold = JSON.parse(render(e, PAGED, [...ops, ['pp', 10, 0, 'pgbb=1']]));
    assert.equal(untold.dims.length, 8);
    assert.equal(untold.gfull, 1);
    assert.equal(untold.gmove, undefined);
  });

  test('Enters, joins and page-count changes up and down: every step\'s pages equal a fresh engine\'s', () => {
    // Eight parts, each starting a page and filling most of it, so an edit in one part meets the
    // pages after it again at the next part: moved by paragraphs (Enter, join), by whole pages
    // (the part grows onto a second page or a page break is set), or both.
    const words = 'Trời thu Hà Nội trong xanh, lá vàng rơi nhẹ trên phố cũ. ';
    const para = (k) => `<w:p>${k % 7 === 0 ? '<w:pPr><w:pageBreakBefore/></w:pPr>' : ''}<w:r><w:t xml:space="preserve">Phần ${
      Math.floor(k / 7)}, đoạn ${k % 7}: ${words.repeat(4)}</w:t></w:r></w:p>`;
    const parts = makeZip([
      ...DOC_PARTS,
      { name: 'word/document.xml', data: `<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="${W}"><w:body>${
        Array.from({ length: 56 }, (_, k) => para(k)).join('')}<w:sectPr/></w:body></w:document>` },
    ]);
    const long = ['ins', 11, 0, words.repeat(40)];
    const enter = ['splitp', 9, 10, '0'];
    const enter2 = ['splitp', 31, 5, '0'];
    const brk = ['pp', 17, 0, 'pgbb=1'];
    const join = ['joinp', 3, 0, ''];
    const late = [['splitp', 38, 8, '0'], ['ins', 40, 0, words.repeat(40)]];
    const STEPS = [
      ['Enter', [enter]],
      ['a letter after it', [enter, ['ins', 10, 0, 'x']]],
      ['a part grown onto a second page', [enter, ['ins', 10, 0, 'x'], long]],
      ['a second Enter further on', [enter, enter2, ['ins', 10, 0, 'x'], long]],
      ['a page break set', [enter, enter2, ['ins', 10, 0, 'x'], long, brk]],
      ['a join at the start', [enter, enter2, join, ['ins', 10, 0, 'x'], long, brk]],
      ['the grown text taken out', [enter, enter2, join, ['ins', 10, 0, 'x'], brk]],
      ['an Enter and a page more in one part', [enter, enter2, join, late[0], ['ins', 10, 0, 'x'], brk, late[1]]],
      ['the page break taken out', [enter, enter2, join, late[0], ['ins', 10, 0, 'x'], late[1]]],
      ['all undone', []],
    ];
    const told = newEngine();
    const untold = newEngine();
    const first = JSON.parse(render(told, parts, [], [0, 1]));
    let whole = first;
    let pages = applyBoxSplices([], first, first.dims.length).pages;
    let plain = applyBoxSplices([], JSON.parse(render(untold, parts, [])), first.dims.length).pages;
    const counts = [first.dims.length];
    for (const [id, [name, ops]] of STEPS.entries()) {
      const part = JSON.parse(render(told, parts, ops, [id + 1, id + 2]));
      const full = JSON.parse(render(newEngine(), parts, ops));
      const n = full.dims.length;
      counts.push(n);
      whole = applyMetaDelta(whole, part);
      assert.deepEqual(kept(whole), kept(full), name);
      const spliced = applyBoxSplices(pages, whole, n);
      assert.ok(spliced, name);
      pages = spliced.pages;
      const want = applyBoxSplices([], full, n).pages;
      assert.deepEqual(pages, want, `${name}: boxes told against the last render`);
      plain = applyBoxSplices(plain, JSON.parse(render(untold, parts, ops)), n).pages;
      assert.deepEqual(plain, want, `${name}: boxes of the changed pages`);
    }
    // The chain went up and down in pages.
    assert.deepEqual(counts.map((n) => n - counts[0]), [0, 0, 0, 1, 1, 2, 2, 1, 2, 1, 0]);
    // A render that fails leaves a layout the next one takes up.
    assert.equal(told.x.doc_render(told.put('doc_in_reserve', Buffer.from('not a package')), 0), 0);
    const ops = STEPS[7][1];
    const again = JSON.parse(render(told, parts, ops));
    assert.deepEqual(applyBoxSplices([], again, again.dims.length).pages,
                     applyBoxSplices([], JSON.parse(render(newEngine(), parts, ops)), again.dims.length).pages);
  });

  test('a table added before another moves the later table\'s numbers and its cells\'', () => {
    // Before: paragraph 0, table 0 (paragraphs 1 and 2), paragraph 3. After: a table of one cell
    // was put in place of paragraph 0, as paragraphs 0 and 1.
    const prev = {
      runfonts: [[0, [[0, 'A', 12]]], [1, [[0, 'A', 12]]], [2, [[0, 'B', 12]]], [3, [[0, 'A', 12]]]],
      tblinfo: [[0, 1, 2, 1]],
      tblcells: [[1, 0, 0, 0], [2, 0, 0, 1]],
      heads: [[3, 1]],
      text: ['p', 'a', 'b', 'q'],
    };
    const part = {
      delta: { base: 1, p: [0, 1, 2], t: [0, 0, 1] },
      runfonts: [[0, [[0, 'C', 10]]], [1, [[0, 'C', 10]]]],
      tblinfo: [[0, 1, 1, 1]],
      tblcells: [[0, 0, 0, 0]],
      heads: [],
      text: ['m', ''],
    };
    const got = applyMetaDelta(prev, part);
    assert.deepEqual(got.tblinfo, [[0, 1, 1, 1], [1, 1, 2, 1]]);
    assert.deepEqual(got.tblcells, [[0, 0, 0, 0], [2, 1, 0, 0], [3, 1, 0, 1]]);
    assert.deepEqual(got.heads, [[4, 1]]);
    assert.deepEqual(got.text, ['m', '', 'a', 'b', 'q']);
    assert.deepEqual(got.runfonts.map((e) => e[0]), [0, 1, 2, 3, 4]);
    assert.equal(got.delta, undefined);
    assert.deepEqual(prev.heads, [[3, 1]], 'the meta before is left as it was');
  });

  test('pages told as runs of the boxes kept: moved by tenths and paragraphs, refused when a run does not fit', () => {
    const box = (pg, p, ch, y) => ({ pg, p, ch, len: 1, t: 'a', x: 10.5, y, w: 3.2, h: 40.1 });
    // Two pages before: a line at 100.1 and one at 2900.3 on each.
    const before = [[box(0, 0, 0, 100.1), box(0, 0, 1, 2900.3)], [box(1, 1, 0, 100.1), box(1, 1, 1, 2900.3)]];
    const meta = (gcopy, n = 2) => ({ gfull: 0, gpages: [...new Set(gcopy.map(([pg]) => pg))], gcopy, geom: { boxes: [], typos: [] }, dims: Array(n).fill([10, 10]) });
    // Page 1 after an Enter: the last line of page 0 at the top, then its own first line a line
    // lower, paragraph numbers one more; tenths that sum to numbers a parse of their text gives.
    const enter = applyBoxSplices(before, meta([[1, 0, 1, 1, -27999, 1], [1, 1, 0, 1, 575, 1]]), 2);
    assert.deepEqual(enter.pages[1], [box(1, 1, 1, 100.4), box(1, 2, 0, 157.6)]);
    assert.deepEqual(enter.meta.geom.boxes, enter.pages[1], 'the changed page whole in the meta');
    assert.equal(enter.meta.gcopy, undefined);
    assert.equal(enter.pages[0], before[0], 'a page not told keeps its list');
    assert.deepEqual(before[1], [box(1, 1, 0, 100.1), box(1, 1, 1, 2900.3)], 'the boxes kept are left as they were');
    // A join back: paragraph numbers one less, a third page made of the second's last line.
    const join = applyBoxSplices(enter.pages, meta([[1, 1, 1, 1, 27427, -1], [2, 1, 0, 1, 0, 0]], 3), 3);
    assert.deepEqual(join.pages[1], [box(1, 1, 0, 2900.3)]);
    assert.deepEqual(join.pages[2], [box(2, 1, 1, 100.4)]);
    for (const bad of [[[1, 0, 1, 2, 0, 0]], [[1, 5, 0, 1, 0, 0]], [[1, 0, -1, 1, 0, 0]], [[1, 0, 0, 1, 0.5, 0]], [[1, 0, 0, 1]]]) {
      assert.equal(applyBoxSplices(before, meta(bad), 2), null, JSON.stringify(bad));
    }
  });
});
