// Review in the document model: revision marks with bars in the author, the tracking rules on
// both model handles (own insertion removed, another's marked, replacement, deletion across
// paragraphs, join refused), listing and resolving revisions, and the comment helpers (ranges,
// ids, initials, stepping).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { createDoc } from '../../dadedi-zod/web/src/model/doc.js';
import { createWasmDoc } from '../../dadedi-zod/web/src/model/wasmdoc.js';
import { styleOps, engineSeq } from '../../dadedi-zod/web/src/ops/derive.js';
import { reviewSeedMarks } from '../../dadedi-zod/web/src/model/make.js';
import { revMark, parseRev, cleanRev } from '../../dadedi-zod/web/src/ops/rev.js';
import { instrumentTracking, listRevisions, resolveAll, resolveRevision, revisionAt, stepRevision, markupCommands, JOIN_REFUSED }
  from '../../dadedi-zod/web/src/doc/review.js';
import { Comments, listComments, newCommentId, initialsOf, stepComment } from '../../dadedi-zod/web/src/doc/comments.js';
import { wordsOf, distinctWords, batches, checkWords, spellTypos, SPELL_BATCH } from '../../dadedi-zod/web/src/doc/spelling.js';
import { accessibilityIssues, compatibilityLines, modelFeatures } from '../../dadedi-zod/web/src/doc/checks.js';
import { openableLink, openExternal, textShapeSpec, shapeAt } from '../../dadedi-zod/web/src/doc/shapes.js';
import { loadModule } from './engine-wasm.mjs';

const DATE = '2026-03-05T08:09:10Z';

describe('revision marks', () => {
  test('an author with bars keeps kind, author and date apart', () => {
    for (const [kind, author, mark] of [
      ['i', 'Lan', 'i|Lan|2026-03-05T08:09:10Z'],
      ['d', 'Nhóm A|B', 'd|Nhóm A/B|2026-03-05T08:09:10Z'],
      ['i', '|x||', 'i|/x//|2026-03-05T08:09:10Z'],
      ['d', '', 'd||2026-03-05T08:09:10Z'],
    ]) {
      assert.equal(revMark(kind, author, DATE), mark);
      assert.deepEqual(parseRev(mark), { kind, author: author.replace(/\|/g, '/'), date: DATE });
    }
    // A mark written by an older page with the bar inside the author: the date is the last field.
    assert.deepEqual(parseRev(`i|Nhóm A|B|${DATE}`), { kind: 'i', author: 'Nhóm A/B', date: DATE });
    assert.equal(cleanRev(`d|a|b|c|${DATE}`), `d|a/b/c|${DATE}`);
    for (const bad of ['', 'x|a|b', 'i', null, 7]) assert.equal(parseRev(bad), null, String(bad));
  });

  test('the op list carries clean marks and comment definitions', () => {
    const m = createDoc({ clientId: 5 });
    m.seed(['abc def']);
    m.formatRange(0, 0, 3, { rev: `i|Nhóm A|B|${DATE}` });
    m.formatRange(0, 4, 3, { cmt: '900001', cmtd: JSON.stringify({ author: 'An|Bình', initials: 'AB', date: DATE, text: 'x|y' }) });
    const ops = styleOps(m);
    assert.deepEqual(ops.find((o) => o[3].includes(',rev,')), ['fmt', 0, 0, `3,rev,i|Nhóm A/B|${DATE}`]);
    assert.deepEqual(ops.find((o) => o[0] === 'cmtdef'), ['cmtdef', 0, 0, `900001|An/Bình|AB|${DATE}|x|y`]);
  });
});

// Both model handles: the page uses the engine module's, the script library's is the fallback.
const MODELS = [
  ['yjs', () => createDoc({ clientId: 11 })],
  ['engine', () => createWasmDoc(new WebAssembly.Instance(loadModule(), {}).exports, 11)],
];

describe('review marks of an opened file', () => {
  // As the native side describes a file with a deletion by Lan, an insertion by Minh and a comment.
  const base = ['Giá đã tăng 😀 mạnh', 'Đoạn hai'];
  const review = {
    marks: [[0, 4, 3, 'd|Lan|2024-05-01T10:00:00Z', null], [0, 7, 5, 'i|Minh|', null], [0, 12, 2, null, '2147483647'], [1, 0, 4, null, '2147483647']],
    comments: { 2147483647: { author: 'Hà', initials: 'H', date: '2024-05-02T00:00:00Z', text: 'Kiểm tra\n↳ Lan: đúng', done: false } },
  };
  const seeded = (make) => {
    const m = make();
    m.seed(base, reviewSeedMarks(review));
    return m;
  };
  const fmtOps = (m) => engineSeq(m, base).filter((o) => o[0] === 'fmt' || o[0] === 'cmtdef');

  for (const [name, make] of MODELS) {
    test(`${name}: listed, and only what changes gives ops`, () => {
      const m = seeded(make);
      assert.deepEqual(listRevisions(m).map((r) => [r.p, r.s, r.n, r.kind, r.author, r.date, r.text]), [
        [0, 4, 3, 'd', 'Lan', '2024-05-01T10:00:00Z', 'đã '],
        [0, 7, 5, 'i', 'Minh', '', 'tăng '],
      ]);
      const [c] = listComments(m);
      assert.deepEqual([c.id, c.author, c.initials, c.text, c.ranges], ['2147483647', 'Hà', 'H', 'Kiểm tra\n↳ Lan: đúng', [[0, 12, 14], [1, 0, 4]]]);
      // The file's marks as they stand: no op, so untouched paragraphs are copied as read.
      assert.deepEqual(engineSeq(m, base), []);
      // Typing inside the deletion: the text op only.
      m.insertAt(0, 5, 'x');
      assert.deepEqual(fmtOps(m), []);
      m.deleteAt(0, 5, 1);
      // Rejecting the deletion and accepting the insertion clear their marks; removing the comment
      // clears it everywhere.
      const [del, ins] = listRevisions(m);
      resolveRevision(m, del, false);
      resolveRevision(m, ins, true);
      m.formatRange(0, 12, 2, { cmt: null, cmtd: null });
      m.formatRange(1, 0, 4, { cmt: null, cmtd: null });
      assert.deepEqual(fmtOps(m), [['fmt', 0, 5, '5,rev,none'], ['fmt', 0, 10, '6,rev,none'], ['fmt', 0, 16, '4,cmt,0'], ['fmt', 1, 0, '7,cmt,0']]);
      assert.deepEqual(listRevisions(m), []);
      assert.deepEqual(listComments(m), []);
    });

    test(`${name}: a file's comment answered or resolved gives its definition again, not its range`, () => {
      const m = seeded(make);
      const [c] = listComments(m);
      const write = (d) => {
        for (const [p, s, e] of c.ranges) m.formatRange(p, s, e - s, { cmt: c.id, cmtd: JSON.stringify(d) });
      };
      const def = '2147483647|Hà|H|2024-05-02T00:00:00Z|Kiểm tra\n↳ Lan: đúng';
      write({ ...c.cmtd, done: true });
      assert.deepEqual(engineSeq(m, base), [['cmtdef', 0, 0, def], ['cmtdone', 0, 0, '2147483647']]);
      write({ ...c.cmtd, text: `${c.text}\n↳ Minh: xong` });
      assert.deepEqual(engineSeq(m, base), [['cmtdef', 0, 0, `${def}\n↳ Minh: xong`]]);
      // Back as the file has it: nothing to write.
      write(c.cmtd);
      assert.deepEqual(engineSeq(m, base), []);
    });
  }

  test('a mark of the session over the file\'s gives its op', () => {
    const m = seeded(MODELS[0][1]);
    m.formatRange(0, 7, 5, { rev: 'd|Lan|2026' });
    assert.deepEqual(fmtOps(m), [['fmt', 0, 10, '6,rev,d|Lan|2026']]);
  });
});

describe('overlapping comments and deleted insertions of an opened file', () => {
  // As the native side describes comment 2 inside 1 (with an answer, 9, to 2 over the same text),
  // 3 and 4 overlapping, and An's insertion "gh" whose "h" Bình deleted.
  const base = ['abcdef', 'ghi'];
  const def = (author, text) => ({ author, initials: author[0], date: '2024-05-02T00:00:00Z', text, done: false });
  const review = {
    marks: [[0, 0, 1, null, '1'], [0, 1, 1, null, '1', null, '2 9'], [0, 2, 1, null, '1'], [0, 3, 1, null, '3'],
      [0, 4, 1, null, '3', null, '4'], [0, 5, 1, null, '4'],
      [1, 0, 1, 'i|An|D1', null], [1, 1, 1, 'd|Bình|D2', null, 'i|An|D1', null]],
    comments: { 1: def('Hà', 'ngoài'), 2: def('Lan', 'trong'), 3: def('Minh', 'ba'), 4: def('Tú', 'bốn') },
  };
  const seeded = (make) => {
    const m = make();
    m.seed(base, reviewSeedMarks(review));
    return m;
  };
  const fmtOps = (m) => engineSeq(m, base).filter((o) => o[0] === 'fmt');
  const comments = (m) => new Comments({ editing: { model: m }, afterCommand() {}, toast() {} });
  const shown = (m) => listComments(m).map((c) => [c.id, c.author, c.anchor, c.done, c.ranges]);
  const revs = (m) => listRevisions(m).map((r) => [r.p, r.s, r.n, r.kind, r.author, r.text, !!r.under]);

  for (const [name, make] of MODELS) {
    test(`${name}: every comment listed with its own text, resolved and removed alone`, () => {
      const m = seeded(make);
      assert.deepEqual(shown(m), [
        ['1', 'Hà', 'abc', false, [[0, 0, 3]]], ['2', 'Lan', 'b', false, [[0, 1, 2]]],
        ['3', 'Minh', 'de', false, [[0, 3, 5]]], ['4', 'Tú', 'ef', false, [[0, 4, 6]]],
      ]);
      assert.deepEqual(engineSeq(m, base), []);
      const cm = comments(m);
      cm.resolve(listComments(m)[1]);
      cm.resolve(listComments(m)[3]);
      assert.deepEqual(listComments(m).map((c) => c.done), [false, true, false, true]);
      // Both definitions are written again, also the one no run holds as its own comment.
      assert.deepEqual(engineSeq(m, base).filter((o) => o[0] === 'cmtdef' || o[0] === 'cmtdone'), [
        ['cmtdef', 0, 0, '2|Lan|L|2024-05-02T00:00:00Z|trong'], ['cmtdone', 0, 0, '2'],
        ['cmtdef', 0, 0, '4|Tú|T|2024-05-02T00:00:00Z|bốn'], ['cmtdone', 0, 0, '4'],
      ]);
      // Removing the inner one keeps the outer whole and the answer's range for the save.
      cm.remove(listComments(m)[1]);
      assert.deepEqual(shown(m).map((c) => [c[0], c[2]]), [['1', 'abc'], ['3', 'de'], ['4', 'ef']]);
      assert.deepEqual(fmtOps(m), [['fmt', 0, 1, '1,cmtx,9']]);
      // Removing one of two overlapping ones leaves the other its whole text.
      cm.remove(listComments(m)[1]);
      assert.deepEqual(shown(m).map((c) => [c[0], c[2], c[3]]), [['1', 'abc', false], ['4', 'ef', true]]);
      assert.deepEqual(fmtOps(m), [['fmt', 0, 1, '1,cmtx,9'], ['fmt', 0, 3, '1,cmt,0'], ['fmt', 0, 4, '1,cmt,0']]);
    });

    test(`${name}: inserted text deleted by another is listed twice and resolved as each says`, () => {
      assert.deepEqual(revs(seeded(make)), [[1, 0, 2, 'i', 'An', 'gh', true], [1, 1, 1, 'd', 'Bình', 'h', false]]);
      const cases = [
        // [what, act, text left, revisions left, fmt ops]
        ['the deletion rejected: the insertion stays', (m) => resolveRevision(m, listRevisions(m)[1], false), 'ghi',
          [[1, 0, 2, 'i', 'An', 'gh', false]], [['fmt', 1, 1, '1,rev,i|An|D1'], ['fmt', 1, 1, '1,revi,none']]],
        ['the deletion accepted: the text goes', (m) => resolveRevision(m, listRevisions(m)[1], true), 'gi',
          [[1, 0, 1, 'i', 'An', 'g', false]], []],
        ['the insertion accepted: the deletion stays', (m) => resolveRevision(m, listRevisions(m)[0], true), 'ghi',
          [[1, 1, 1, 'd', 'Bình', 'h', false]], [['fmt', 1, 0, '1,rev,none'], ['fmt', 1, 1, '1,revi,none']]],
        ['the insertion rejected: all of it goes', (m) => resolveRevision(m, listRevisions(m)[0], false), 'i', [], []],
        ['all accepted', (m) => resolveAll(m, true), 'gi', [], [['fmt', 1, 0, '1,rev,none']]],
        ['all rejected', (m) => resolveAll(m, false), 'i', [], []],
      ];
      for (const [what, act, text, left, ops] of cases) {
        const m = seeded(make);
        act(m);
        assert.equal(m.snapshot()[1], text, what);
        assert.deepEqual(revs(m), left, what);
        assert.deepEqual(fmtOps(m), ops, what);
      }
    });
  }
});

function tracked(make, base, user = { name: 'Lan' }) {
  const raw = make();
  raw.seed(base);
  const refused = [];
  const on = { v: true };
  const m = instrumentTracking(raw, { on: () => on.v, author: () => user.name, now: () => DATE, refuse: (t) => refused.push(t) });
  return { m, raw, refused, on, user };
}

// The paragraph's runs as [text, kind+author or ''].
const runs = (m, p) => m.deltas(p).map((r) => {
  const rv = parseRev(r.attributes?.rev);
  return [r.insert, rv ? `${rv.kind}:${rv.author}` : ''];
});

for (const [name, make] of MODELS) {
  describe(`tracking rules (${name} model)`, () => {
    test('typing is marked inserted; deleting one\'s own insertion removes it, another\'s is marked', () => {
      const t = tracked(make, ['Hà Nội mùa thu']);
      t.m.insertAt(0, 6, ' xưa');
      assert.deepEqual(runs(t.m, 0), [['Hà Nội', ''], [' xưa', 'i:Lan'], [' mùa thu', '']]);
      assert.equal(parseRev(t.m.deltas(0)[1].attributes.rev).date, DATE);
      // Own insertion, partly: those characters go.
      t.m.deleteAt(0, 8, 2);
      assert.deepEqual(runs(t.m, 0), [['Hà Nội', ''], [' x', 'i:Lan'], [' mùa thu', '']]);
      // Another user deletes across Lan's insertion and the original text: both stay, marked.
      t.user.name = 'Minh';
      t.m.deleteAt(0, 3, 5);
      assert.deepEqual(runs(t.m, 0), [['Hà ', ''], ['Nội x', 'd:Minh'], [' mùa thu', '']]);
      // Deleting it again changes nothing (the first deletion's author stays).
      t.user.name = 'Lan';
      t.m.deleteAt(0, 2, 7);
      assert.deepEqual(runs(t.m, 0), [['Hà', ''], [' ', 'd:Lan'], ['Nội x', 'd:Minh'], [' ', 'd:Lan'], ['mùa thu', '']]);
    });

    test('a replacement marks the old text deleted and inserts after it', () => {
      const t = tracked(make, ['một hai ba']);
      t.m.replaceText(0, 4, 3, 'BỐN');
      assert.equal(t.m.snapshot()[0], 'một haiBỐN ba');
      assert.deepEqual(runs(t.m, 0), [['một ', ''], ['hai', 'd:Lan'], ['BỐN', 'i:Lan'], [' ba', '']]);
    });

    test('a deletion across paragraphs marks each part and joins none; joining is refused', () => {
      const t = tracked(make, ['đầu một', 'giữa', 'cuối ba']);
      t.m.deleteAcross(0, 4, 2, 4);
      assert.deepEqual(t.m.snapshot(), ['đầu một', 'giữa', 'cuối ba']);
      assert.deepEqual(runs(t.m, 0), [['đầu ', ''], ['một', 'd:Lan']]);
      assert.deepEqual(runs(t.m, 1), [['giữa', 'd:Lan']]);
      assert.deepEqual(runs(t.m, 2), [['cuối', 'd:Lan'], [' ba', '']]);
      t.m.joinParas(0);
      assert.equal(t.m.snapshot().length, 3);
      assert.deepEqual(t.refused, [JOIN_REFUSED]);
      // Splitting is not tracked.
      t.m.splitPara(2, 4);
      assert.deepEqual(t.m.snapshot(), ['đầu một', 'giữa', 'cuối', ' ba']);
    });

    test('with tracking off edits are plain, and text typed beside a tracked run carries no mark', () => {
      const t = tracked(make, ['abc']);
      t.m.insertAt(0, 3, 'de');
      t.on.v = false;
      t.m.insertAt(0, 5, 'f');
      t.m.deleteAt(0, 0, 1);
      assert.deepEqual(runs(t.m, 0), [['bc', ''], ['de', 'i:Lan'], ['f', '']]);
      t.m.joinParas(0);
      assert.deepEqual(t.refused, []);
    });

    test('an author with a bar still deletes only what they inserted', () => {
      const t = tracked(make, ['ab'], { name: 'Nhóm A|B' });
      t.m.insertAt(0, 1, 'xy');
      t.m.deleteAt(0, 0, 3);
      assert.deepEqual(runs(t.m, 0), [['a', 'd:Nhóm A/B'], ['b', '']]);
    });

    test('revisions are listed, found, stepped through and resolved', () => {
      const t = tracked(make, ['Một hai ba', 'bốn năm']);
      t.m.insertAt(0, 3, '!');
      t.user.name = 'Minh';
      t.m.deleteAt(0, 5, 3);
      t.m.replaceText(1, 0, 3, 'BỐN');
      const list = listRevisions(t.m);
      assert.deepEqual(list.map((r) => [r.p, r.s, r.n, r.kind, r.author, r.text]), [
        [0, 3, 1, 'i', 'Lan', '!'], [0, 5, 3, 'd', 'Minh', 'hai'], [1, 0, 3, 'd', 'Minh', 'bốn'], [1, 3, 3, 'i', 'Minh', 'BỐN'],
      ]);
      // At the caret, both ends count.
      assert.deepEqual([[0, 3], [0, 4], [0, 8], [0, 9], [1, 6]].map(([p, c]) => revisionAt(list, p, c)), [0, 0, 1, -1, 3]);
      // Next: the first starting after; previous: the last starting before; both wrap.
      assert.deepEqual([[0, 0, 1], [0, 3, 1], [1, 3, 1], [0, 3, -1], [0, 5, -1], [1, 9, -1]]
        .map(([p, c, d]) => stepRevision(list, p, c, d)), [0, 1, 0, 3, 0, 3]);
      // Rejecting the insertion removes it; accepting the deletion removes it; the others stay.
      resolveRevision(t.m, list[3], false);
      resolveRevision(t.m, list[1], true);
      assert.deepEqual(t.m.snapshot(), ['Một!  ba', 'bốn năm']);
      assert.equal(resolveAll(t.m, false), 2);
      assert.deepEqual(t.m.snapshot(), ['Một  ba', 'bốn năm']);
      assert.deepEqual(listRevisions(t.m), []);
    });

    test('accepting all keeps insertions without marks and drops deletions', () => {
      const t = tracked(make, ['xin chào', 'tạm biệt']);
      t.m.insertAt(0, 8, ' bạn');
      t.user.name = 'Khác';
      t.m.deleteAcross(0, 0, 1, 3);
      // Lan's insertion, deleted by another, is one deletion with the text before it.
      assert.equal(listRevisions(t.m).length, 2);
      assert.equal(resolveAll(t.m, true), 2);
      assert.deepEqual(t.m.snapshot(), ['', ' biệt']);
      assert.deepEqual(runs(t.m, 1), [[' biệt', '']]);
    });
  });
}

describe('comments', () => {
  const cmtd = (author, text, extra = {}) => JSON.stringify({ author, initials: initialsOf(author), date: DATE, text, ...extra });

  test('a comment is its runs in document order, with an anchor of at most 60 characters', () => {
    const m = createDoc({ clientId: 3 });
    m.seed(['Đoạn một có nhận xét', 'x'.repeat(70), 'cuối']);
    m.formatRange(0, 9, 11, { cmt: '900002', cmtd: cmtd('Lan', 'a') });
    m.formatRange(1, 0, 70, { cmt: '900002', cmtd: cmtd('Lan', 'a') });
    m.formatRange(0, 0, 4, { cmt: '900001', cmtd: cmtd('Minh Khôi', 'b', { done: true }) });
    m.formatRange(0, 2, 1, { bold: true });
    const list = listComments(m);
    assert.deepEqual(list.map((c) => [c.id, c.ranges, c.author, c.initials, c.done, c.anchor.length]), [
      ['900001', [[0, 0, 4]], 'Minh Khôi', 'MK', true, 4],
      ['900002', [[0, 9, 20], [1, 0, 70]], 'Lan', 'L', false, 60],
    ]);
    assert.equal(list[1].anchor, `có nhận xét${'x'.repeat(49)}`);
  });

  test('ids are drawn again while taken; initials', () => {
    const draws = [0.5, 0.5, 0.25];
    assert.equal(newCommentId(['949500'], () => draws.shift()), '924750');
    for (const [name, initials] of [['Nguyễn Thị Lan', 'NTL'], ['  an  ', 'A'], ['a b c d e', 'ABCD'], ['', ''], ['đỗ ánh', 'ĐÁ']]) {
      assert.equal(initialsOf(name), initials, name);
    }
  });

  test('next goes to the first comment after the caret, previous to the one before', () => {
    const list = [{ p: 0, s: 2 }, { p: 0, s: 9 }, { p: 3, s: 0 }];
    const cases = [
      // [p, c, dir, index]
      [0, 0, 1, 0], [0, 2, 1, 1], [0, 9, 1, 2], [3, 0, 1, 0], [5, 0, 1, 0],
      [0, 9, -1, 0], [3, 0, -1, 1], [0, 2, -1, 2], [5, 0, -1, 1], [0, 0, -1, 1],
    ];
    for (const [p, c, dir, want] of cases) assert.equal(stepComment(list, p, c, dir), want, `${p}:${c} ${dir}`);
    assert.equal(stepComment([{ p: 0, s: 0 }], 0, 0, -1), 0);
    assert.equal(stepComment([], 0, 0, 1), -1);
  });
});

test('typing on across a change of the clock stays one revision; another user\'s is apart', () => {
  const raw = createDoc({ clientId: 4 });
  raw.seed(['ab']);
  let clock = 0;
  const user = { name: 'Lan' };
  const m = instrumentTracking(raw, { on: () => true, author: () => user.name, now: () => `2026-01-01T00:00:0${clock++}Z`, refuse() {} });
  for (const [i, ch] of [...'xyz'].entries()) m.insertAt(0, 1 + i, ch);
  m.deleteAt(0, 4, 1);
  m.deleteAt(0, 0, 1);
  user.name = 'Minh';
  m.insertAt(0, 4, 'w');
  assert.deepEqual(listRevisions(m).map((r) => [r.kind, r.text, r.author, r.date]), [
    ['d', 'a', 'Lan', '2026-01-01T00:00:02Z'], ['i', 'xyz', 'Lan', '2026-01-01T00:00:00Z'],
    ['i', 'w', 'Minh', '2026-01-01T00:00:03Z'], ['d', 'b', 'Lan', '2026-01-01T00:00:01Z'],
  ]);
});

test('the markup display takes only "all markup": the other views are not offered, and say nothing when run', () => {
  const toasts = [];
  const { 'review.markup': markup, 'review.showMarkup': show } = markupCommands({ toast: (m, k) => toasts.push([m, k]) });
  for (const [params, taken] of [[{}, true], [{ value: 'all' }, true], [{ value: null }, true],
    [{ value: 'simple' }, false], [{ value: 'none' }, false], [{ value: 'original' }, false], [{ value: 'ALL' }, false]]) {
    toasts.length = 0;
    assert.equal(markup.accepts(params), taken, JSON.stringify(params));
    markup.run({}, params);
    assert.deepEqual(toasts, taken ? [['Đang hiện mọi đánh dấu (All Markup)', 'info']] : [], JSON.stringify(params));
  }
  assert.equal(show, markup);
});

describe('spelling', () => {
  test('the words checked: letters with marks and apostrophes, more than one, not all capitals', () => {
    const texts = ['Tiếng Việt rat hay, it’s l\'été — UBND, COVID19, a, x2 Hà-Nội', 'Vie\u0323\u0302t  tiếng'];
    assert.deepEqual(wordsOf(texts).map((w) => w.w), ['Tiếng', 'Việt', 'rat', 'hay', 'it’s', 'l\'été', 'UBND', 'COVID',
      'a', 'x', 'Hà', 'Nội', 'Vie\u0323\u0302t', 'tiếng']);
    assert.deepEqual(distinctWords(texts), ['Tiếng', 'Việt', 'rat', 'hay', 'it’s', 'l\'été', 'Hà', 'Nội', 'Vie\u0323\u0302t', 'tiếng']);
  });

  test('every word goes to the route, in batches it reads whole, and the answers are put together', async () => {
    const words = Array.from({ length: 2 * SPELL_BATCH + 8 }, (_, i) => `từ${i}`);
    assert.deepEqual(batches(words).map((b) => b.length), [SPELL_BATCH, SPELL_BATCH, 8]);
    const sent = [];
    const post = async (batch) => {
      sent.push(...batch);
      return { available: true, bad: batch.filter((w) => w.endsWith('7')).map((w) => ({ w, s: [w.toUpperCase()] })) };
    };
    const r = await checkWords(words, post);
    assert.deepEqual(sent, words);
    assert.equal(r.bad.size, words.filter((w) => w.endsWith('7')).length);
    // A word of the last batch, and one past the first batch that the route would not have read.
    assert.deepEqual(r.bad.get(`từ${2 * SPELL_BATCH + 7}`), [`TỪ${2 * SPELL_BATCH + 7}`]);
    assert.deepEqual(r.bad.get(`từ${SPELL_BATCH + 7}`), [`TỪ${SPELL_BATCH + 7}`]);
    // A batch that fails, or dictionaries that are not there: unavailable, nothing marked.
    for (const bad of [async () => { throw new Error('x'); }, async () => ({ available: false, bad: [] }), async () => null]) {
      assert.deepEqual(await checkWords(['một'], bad), { available: false, bad: new Map() });
    }
  });

  test('marks are byte ranges of every occurrence, ignored words left out', () => {
    const texts = ['Hôm nay trờì đẹp, trờì xanh', 'trờì'];
    const bad = new Map([['trờì', ['trời']], ['xanh', []]]);
    assert.deepEqual(spellTypos(texts, bad, new Set(['xanh'])), [
      { p: 0, ch: Buffer.byteLength('Hôm nay '), len: Buffer.byteLength('trờì') },
      { p: 0, ch: Buffer.byteLength('Hôm nay trờì đẹp, '), len: Buffer.byteLength('trờì') },
      { p: 1, ch: 0, len: Buffer.byteLength('trờì') },
    ]);
  });
});

describe('document checks', () => {
  test('accessibility: headings, level jumps, pictures without text, runs of empty paragraphs', () => {
    const texts = ['Tiêu đề', 'a', '', 'b'];
    const cases = [
      [[[0, 1], [1, 2]], [[1, 'Sơ đồ']], texts, []],
      [[], [], texts, ['Tài liệu chưa có đầu mục (Heading) — người dùng trình đọc màn hình khó điều hướng.']],
      // Only the first jump; going back up is no jump.
      [[[0, 1], [1, 3], [2, 1], [3, 4]], [], texts, ['Đầu mục nhảy cấp: từ cấp 1 xuống cấp 3.']],
      [[[0, 1]], [[0, ''], [1, '  '], [2, 'x']], texts, ['2 hình chưa có văn bản thay thế.']],
      // Three empty paragraphs after an empty one are allowed; four are not.
      [[[0, 1]], [], ['a', '', '', '', ''], []],
      [[[0, 1]], [], ['a', '', '', ' ', '', '', 'b'], ['4 đoạn trống nối tiếp nhau — hãy dùng khoảng cách đoạn thay cho dòng trống.']],
    ];
    for (const [heads, alts, t, want] of cases) assert.deepEqual(accessibilityIssues(heads, alts, t), want, JSON.stringify(heads));
  });

  test('compatibility and inspection read what the model holds', () => {
    const m = createDoc({ clientId: 8 });
    m.seed(['một hai ba', 'bốn']);
    assert.deepEqual(modelFeatures(m), { comments: 0, revisions: 0, hidden: 0, math: false });
    assert.deepEqual(compatibilityLines({ ...modelFeatures(m), charts: 0 }), []);
    m.formatRange(0, 0, 3, { cmt: '900001', cmtd: '{}' });
    m.formatRange(0, 4, 3, { hidden: true });
    m.formatRange(1, 0, 1, { rev: `i|a|${DATE}` });
    m.formatRange(1, 2, 1, { math: 1 });
    const f = modelFeatures(m);
    assert.deepEqual(f, { comments: 1, revisions: 1, hidden: 1, math: true });
    assert.deepEqual(compatibilityLines({ ...f, charts: 2 }).map((l) => l.split(' — ')[0]),
      ['Thay đổi được theo dõi', 'Biểu đồ', 'Nhận xét', 'Phương trình', 'Văn bản ẩn']);
  });
});

describe('shapes', () => {
  test('only web and mail links open, through the desktop when it is there', () => {
    for (const [link, ok] of [['https://www.gov.vn/a?b=1', true], ['HTTP://a.vn', true], ['mailto:lan@a.vn', true],
      [' https://a.vn ', true], ['javascript:alert(1)', false], ['file:///etc/passwd', false], ['app://localhost/', false],
      ['https://', false], ['mailto:', false], ['https://a.vn/x y', false], ['', false], [null, false]]) {
      assert.equal(openableLink(link) !== null, ok, String(link));
    }
    const posted = [];
    const opened = [];
    openExternal('https://a.vn/', { webkit: { messageHandlers: { zazaOpenLink: { postMessage: (u) => posted.push(u) } } },
      open: () => opened.push('no') });
    openExternal('mailto:x@a.vn', { open: (...a) => opened.push(a) });
    assert.deepEqual(posted, ['https://a.vn/']);
    assert.deepEqual(opened, [['mailto:x@a.vn', '_blank', 'noopener']]);
  });

  test('text box and word art sizes; the shape under a point', () => {
    assert.deepEqual(textShapeSpec('textbox', 'Một;Hai', 12, '000000'), { kind: 'textbox', text: 'Một\nHai', size: 12, color: '000000', w: 240, h: 59 });
    assert.deepEqual(textShapeSpec('wordart', 'Tiêu đề', 36, '2F5496'), { kind: 'wordart', text: 'Tiêu đề', size: 36, color: '2F5496', w: 189, h: 81 });
    assert.equal(textShapeSpec('wordart', 'x'.repeat(40), 36, '').w, 620);
    assert.equal(textShapeSpec('wordart', 'a', 6, '').w, 120);
    const boxes = [{ pg: 0, id: 1, x: 10, y: 10, w: 100, h: 50 }, { pg: 0, id: 2, x: 60, y: 30, w: 100, h: 50 }, { pg: 1, id: 3, x: 0, y: 0, w: 9, h: 9 }];
    assert.deepEqual([[0, 20, 20], [0, 70, 40], [0, 150, 70], [1, 5, 5], [0, 5, 5], [0, 200, 200]].map(([pg, x, y]) => shapeAt(boxes, pg, x, y)?.id ?? 0),
      [1, 2, 2, 3, 0, 0]);
  });
});
