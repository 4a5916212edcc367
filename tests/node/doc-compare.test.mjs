// Document compare: tokens, the LCS table, similarity, the paragraph and word diffs with their tie
// rules and bounds, and the comparison written into the real model as tracked changes.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { createDoc } from '../../dadedi-zod/web/src/model/doc.js';
import { createWasmDoc } from '../../dadedi-zod/web/src/model/wasmdoc.js';
import { parseRev } from '../../dadedi-zod/web/src/ops/rev.js';
import { listRevisions } from '../../dadedi-zod/web/src/doc/review.js';
import { tokens, lcsTable, similar, diffParagraphs, diffWords, applyComparison, comparisonMessage, COMPARE_LIMIT }
  from '../../dadedi-zod/web/src/doc/compare.js';
import { loadModule } from './engine-wasm.mjs';

const DATE = '2026-03-05T08:09:10Z';
const short = (edits) => edits.map((e) => (e.kind === 'ins' ? `ins${e.b}@${e.after}` : e.kind === 'eq' ? `eq${e.a}` : `${e.kind}${e.a}${e.kind === 'mod' ? `:${e.b}` : ''}`)).join(' ');

describe('the diff pieces', () => {
  test('tokens alternate white space and words; the LCS table is filled from the end', () => {
    assert.deepEqual(tokens('  Hà Nội\t mùa thu'), ['  ', 'Hà', ' ', 'Nội', '\t ', 'mùa', ' ', 'thu']);
    assert.deepEqual(tokens(''), []);
    const t = lcsTable([...'abcb'], [...'bdcab']);
    assert.equal(t.at(0, 0), 3);
    assert.equal(t.at(4, 0), 0);
    assert.equal(t.at(0, 5), 0);
    assert.equal(t.at(2, 2), 2);
  });

  test('similarity: words of the second found in the first, over the larger count', () => {
    for (const [x, y, s] of [
      ['a b c', 'a b c', 1],
      ['a b c d', 'a b', 0.5],
      ['a a a', 'a b', 0.5],
      ['a b', 'a a a a', 1],
      ['', 'a', 0],
      ['a', '   ', 0],
      ['x y', 'a b', 0],
    ]) assert.equal(similar(x, y), s, `${x} | ${y}`);
  });

  test('paragraph edits: equal, deleted before inserted on ties, paired by similarity', () => {
    for (const [ours, theirs, want] of [
      [['a', 'b'], ['a', 'b'], 'eq0 eq1'],
      // One word changed: one modified paragraph.
      [['Một hai ba', 'x'], ['Một hai bốn', 'x'], 'mod0:0 eq1'],
      // Unrelated replacement: the deletion comes first, the insertion after it.
      [['p q r'], ['s t u'], 'del0 ins0@0'],
      [['a', 'b'], ['a'], 'eq0 del1'],
      [['a'], ['z', 'a'], 'ins0@-1 eq0'],
      [['a'], ['a', 'z'], 'eq0 ins1@0'],
      [['a', 'c'], ['a', 'b', 'c'], 'eq0 ins1@0 eq1'],
      // Two inserted paragraphs equally like the deleted one: the later one is its new form,
      // the one skipped goes before it.
      [['k l m n'], ['k l x y', 'k l u v'], 'ins0@-1 mod0:1'],
      // The better match wins over the nearer one; the rest follows the last deleted paragraph.
      [['k l m n', 'z'], ['k x y w', 'k l m x', 'q'], 'ins0@-1 mod0:1 del1 ins2@1'],
      [[], ['a'], 'ins0@-1'],
      [['a'], [], 'del0'],
    ]) assert.equal(short(diffParagraphs(ours, theirs)), want, JSON.stringify([ours, theirs]));
  });

  test('word segments: the same tie rule, neighbours merged, too large a pair replaced whole', () => {
    assert.deepEqual(diffWords('Hà Nội mùa thu', 'Hà Nội mùa đông'),
      [{ kind: 'eq', text: 'Hà Nội mùa ' }, { kind: 'del', text: 'thu' }, { kind: 'ins', text: 'đông' }]);
    assert.deepEqual(diffWords('a b', 'a  b c'),
      [{ kind: 'eq', text: 'a' }, { kind: 'del', text: ' ' }, { kind: 'ins', text: '  ' }, { kind: 'eq', text: 'b' }, { kind: 'ins', text: ' c' }]);
    assert.deepEqual(diffWords('', ''), []);
    // 50,000 tokens a side would be 2.5·10⁹ cells: replaced whole instead.
    const a = 'từ '.repeat(25000);
    const b = `${a}x`;
    assert.deepEqual(diffWords(a, b), [{ kind: 'del', text: a }, { kind: 'ins', text: b }]);
  });

  test('long documents: the paragraphs both open with are equal, a later difference is found', () => {
    const ours = Array.from({ length: 3500 }, (_, i) => `Đoạn số ${i} của văn bản`);
    const theirs = ours.slice();
    theirs[3200] = 'Đoạn số 3200 của bản sửa';
    const edits = diffParagraphs(ours, theirs);
    assert.deepEqual(edits.filter((e) => e.kind !== 'eq'), [{ kind: 'mod', a: 3200, b: 3200 }]);
    assert.equal(edits.cut, false);
    const counts = { changed: 1, inserted: 0, deleted: 0, cut: false, upTo: edits.upTo };
    assert.match(comparisonMessage(counts, 'b.docx', false), /^Đã so sánh với b\.docx: 1 đoạn sửa, 0 đoạn thêm, 0 đoạn xoá/);
  });

  test('past the limit the message says how far it compared, never that the documents are the same', () => {
    const ours = Array.from({ length: 3700 }, (_, i) => `p ${i}`);
    const theirs = ours.slice();
    theirs[100] = 'p 100 sửa';
    theirs[3600] = 'p 3600 sửa';
    const edits = diffParagraphs(ours, theirs);
    assert.deepEqual(edits.filter((e) => e.kind !== 'eq').map((e) => e.a), [100]);
    assert.equal(edits.cut, true);
    assert.deepEqual(edits.upTo, { ours: 100 + COMPARE_LIMIT, theirs: 100 + COMPARE_LIMIT });
    const counts = { changed: 1, inserted: 0, deleted: 0, cut: true, upTo: edits.upTo };
    assert.match(comparisonMessage(counts, 'b.docx', false, { ours: 3700, theirs: 3700 }), /chỉ so sánh đến đoạn 3100 của tài liệu này\/3700/);
    const none = comparisonMessage({ ...counts, changed: 0 }, 'b.docx', false, { ours: 3700, theirs: 3700 });
    assert.doesNotMatch(none, /giống nhau/);
    assert.match(none, /chưa được so sánh/);
    assert.equal(comparisonMessage({ changed: 0, inserted: 0, deleted: 0, cut: false }, 'b.docx', false), 'Hai tài liệu giống nhau');
    assert.match(comparisonMessage({ changed: 2, inserted: 1, deleted: 3, cut: false }, 'b.docx', true),
      /^Đã kết hợp với b\.docx: 2 đoạn sửa, 1 đoạn thêm, 3 đoạn xoá — xem trong ngăn Thay đổi$/);
  });
});

const MODELS = [
  ['yjs', () => createDoc({ clientId: 11 })],
  ['engine', () => createWasmDoc(new WebAssembly.Instance(loadModule(), {}).exports, 11)],
];

// The paragraph's runs as [text, kind or ''].
const runs = (m, p) => m.deltas(p).map((r) => [r.insert, parseRev(r.attributes?.rev)?.kind ?? '']);

for (const [name, make] of MODELS) {
  describe(`a comparison written into the document (${name} model)`, () => {
    test('a changed word, an inserted, a deleted and an unchanged paragraph', () => {
      const ours = ['Mở đầu', 'Hà Nội mùa thu', 'Đoạn bỏ đi hẳn', 'Kết'];
      const theirs = ['Thêm ở đầu', 'Mở đầu', 'Hà Nội mùa đông', 'Kết', 'Thêm cuối'];
      const m = make();
      m.seed(ours);
      const counts = applyComparison(m, ours, theirs, 'Bản so sánh', DATE);
      assert.deepEqual([counts.changed, counts.inserted, counts.deleted], [1, 2, 1]);
      assert.deepEqual(m.snapshot(), ['Thêm ở đầu', 'Mở đầu', 'Hà Nội mùa thuđông', 'Đoạn bỏ đi hẳn', 'Kết', 'Thêm cuối']);
      assert.deepEqual(runs(m, 0), [['Thêm ở đầu', 'i']]);
      assert.deepEqual(runs(m, 1), [['Mở đầu', '']]);
      assert.deepEqual(runs(m, 2), [['Hà Nội mùa ', ''], ['thu', 'd'], ['đông', 'i']]);
      assert.deepEqual(runs(m, 3), [['Đoạn bỏ đi hẳn', 'd']]);
      assert.deepEqual(runs(m, 5), [['Thêm cuối', 'i']]);
      const revs = listRevisions(m);
      assert.equal(revs.length, 5);
      for (const r of revs) assert.deepEqual([r.author, r.date], ['Bản so sánh', DATE]);
    });

    test('an identical copy changes nothing', () => {
      const texts = ['a b', '', 'c'];
      const m = make();
      m.seed(texts);
      const counts = applyComparison(m, texts, texts.slice(), 'Bản so sánh', DATE);
      assert.deepEqual([counts.changed, counts.inserted, counts.deleted], [0, 0, 0]);
      assert.deepEqual(listRevisions(m), []);
    });
  });
}
