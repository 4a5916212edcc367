// Formatting commands against the real yjs model handle: change of case by Vietnamese rules that
// keeps every run's format, link addresses, style ids at the length limit, list labels and
// restarts, leaving a list, sorting that moves each paragraph's format with its text, the dialogs'
// changed-fields-only answers, and the font list.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { createDoc } from '../../dadedi-zod/web/src/model/doc.js';
import { styleOps } from '../../dadedi-zod/web/src/ops/derive.js';
import { computeLabels } from '../../dadedi-zod/web/src/ops/lists.js';
import { Formatting, convertCase, safeLink, fontDialogAttrs, runFontAt, nextSize, similarRanges } from '../../dadedi-zod/web/src/doc/format.js';
import { Paragraphs, paragraphDialogAttrs, sortOrder, steppedIndent } from '../../dadedi-zod/web/src/doc/paragraph.js';
import { Lists, restartId } from '../../dadedi-zod/web/src/doc/lists.js';
import { Styles, styleIdOf, uniqueStyleId, styleSpec, styleEntry, styleLabel, STYLE_ID_MAX } from '../../dadedi-zod/web/src/doc/styles.js';
import { fontList, sizeText } from '../../dadedi-zod/web/src/doc/toolbar.js';
import { changed } from '../../dadedi-zod/web/src/shell/formdialog.js';
import { utf8Len } from '../../dadedi-zod/web/src/doc/pos.js';

/**
 * The editor as the commands see it, over a real model: a caret and a selection given as
 * (paragraph, UTF-16 offset) pairs, the last layout's meta, and the toasts said.
 */
function editor(texts, { sel = null, caret = [0, 0], meta = null } = {}) {
  const m = createDoc({ clientId: 5 });
  m.seed(texts);
  const toasts = [];
  const at = (p, c) => ({ p, ch: utf8Len((m.snapshot()[p] ?? '').slice(0, c)) });
  const view = {
    caret: at(...caret),
    sel: sel ? { a: at(sel[0], sel[1]), b: at(sel[2], sel[3]) } : null,
    meta,
    texts: () => m.snapshot(),
    selRange() { return this.sel; },
  };
  const ed = {
    view,
    editing: { model: m, listOf: (p) => null, refused: () => false, pendingFmt: null, pendingFmtPara: -1, pendingList: null },
    toast: (msg, kind) => toasts.push([msg, kind]),
    afterCommand() {},
    armRenumber() {},
    changed,
  };
  ed.fmt = new Formatting(ed);
  ed.para = new Paragraphs(ed);
  ed.lists = new Lists(ed);
  ed.styles = new Styles(ed);
  ed.editing.listOf = (p) => {
    const v = ed.fmt.paraValue('pnum', p);
    if (typeof v !== 'string' || !v.startsWith('set:')) return null;
    const [id, level] = v.slice(4).split(':');
    return { id, level: Number(level) };
  };
  return { m, ed, toasts };
}

const runs = (m, p) => m.deltas(p).map((d) => [d.insert, d.attributes || {}]);

describe('change of case', () => {
  test('follows Vietnamese rules', () => {
    const table = [
      ['upper', 'đường phố', 'ĐƯỜNG PHỐ'],
      ['lower', 'ĐƯỜNG Phố', 'đường phố'],
      ['title', 'đà nẵng (việt nam) "đẹp" vui-vẻ', 'Đà Nẵng (Việt Nam) "Đẹp" Vui-Vẻ'],
      ['sentence', '  xin CHÀO. đây là đâu? ở đây!  vâng', '  Xin chào. Đây là đâu? Ở đây!  Vâng'],
      ['toggle', 'Ấy Đó', 'ấY đÓ'],
    ];
    for (const [mode, from, to] of table) assert.equal(convertCase(from, mode), to, mode);
  });

  test('keeps each run its format, and leaves a paragraph whose length would change', () => {
    const { m, ed, toasts } = editor(['abc đef', 'straße ok'], { sel: [0, 0, 1, 9] });
    m.formatRange(0, 2, 3, { bold: true });
    m.formatRange(0, 5, 2, { italic: true, color: 'C00000' });
    ed.fmt.changeCase('upper');
    assert.deepEqual(m.snapshot(), ['ABC ĐEF', 'straße ok'], 'ß → SS would move the formats: unchanged');
    assert.deepEqual(runs(m, 0), [['AB', {}], ['C Đ', { bold: true }], ['EF', { italic: true, color: 'C00000' }]]);

    ed.view.sel = null;
    ed.fmt.changeCase('lower');
    assert.match(toasts.at(-1)[0], /Bôi đen đoạn chữ/);
  });
});

describe('links', () => {
  test('take web and mail addresses only', () => {
    const table = [
      [' https://example.vn/a?b=1 ', 'https://example.vn/a?b=1'],
      ['http://x.y', 'http://x.y'],
      ['MAILTO:an@example.vn', 'MAILTO:an@example.vn'],
      ['javascript:alert(1)', null],
      ['file:///etc/passwd', null],
      ['data:text/html,x', null],
      ['example.vn', null],
      ['https://', null],
      ['https://a b.vn', null],
      ['mailto:', null],
      ['', null],
    ];
    for (const [answer, want] of table) assert.equal(safeLink(answer), want, answer);
  });

  test('removing the link at the caret takes its address, underline and colour', () => {
    const { m, ed } = editor(['xem tại đây nhé'], { caret: [0, 9] });
    m.formatRange(0, 4, 7, { href: 'https://a.vn', underline: true, color: '1155CC' });
    ed.fmt.removeLink();
    const ops = styleOps(m).map((o) => o[3]);
    assert.ok(!ops.some((o) => o.includes(',href,')), ops.join(' '));
    assert.ok(ops.includes('11,u,0') && ops.includes('11,color,000000'), ops.join(' '));
  });
});

describe('similar formatting', () => {
  test('finds the runs formatted like the caret, merged per paragraph, and the next format reaches them all', () => {
    const { m, ed, toasts } = editor(['một hai ba', 'bốn x2 năm'], { caret: [0, 1] });
    m.formatRange(0, 0, 3, { bold: true });
    m.formatRange(0, 3, 4, { bold: true, lang: 'vi-VN' }); // another attribute, same look: one range
    m.formatRange(1, 0, 3, { bold: true });
    m.formatRange(1, 5, 1, { bold: true, vert: 1 }); // a bold superscript is not plain bold
    m.formatRange(0, 8, 2, { bold: false }); // bold switched off looks like no bold
    const table = [
      ['bold', [0, 1], [[0, 0, 7], [1, 0, 3]]],
      ['plain (a blank run is not collected)', [0, 9], [[0, 8, 10], [1, 3, 5], [1, 6, 10]]],
      ['superscript', [1, 6], [[1, 5, 6]]],
    ];
    for (const [name, [p, c], want] of table) assert.deepEqual(similarRanges(m, m.snapshot(), p, c), want, name);

    ed.fmt.formatSimilar();
    assert.deepEqual(ed.view.similarSel, [[0, 0, 7], [1, 0, 3]]);
    assert.match(toasts.at(-1)[0], /^Đã chọn 2 đoạn chữ cùng định dạng/);
    ed.fmt.toggleFmt('italic');
    assert.equal(ed.view.similarSel, null);
    assert.deepEqual(runs(m, 1).map(([t, a]) => [t, !!a.italic]), [['bốn', true], [' x', false], ['2', false], [' năm', false]]);
  });
});

describe('styles', () => {
  test('ids from names, unique ids within the length limit', () => {
    assert.equal(styleIdOf('Nhấn mạnh đỏ'), 'Nhanmanhdo');
    assert.equal(styleIdOf('Đầu mục — số 2!'), 'Daumucso2');
    assert.equal(styleIdOf('x'.repeat(60)).length, STYLE_ID_MAX);
    const long = 'A'.repeat(STYLE_ID_MAX);
    const table = [
      ['Nhanmanhdo', [], 'Nhanmanhdo'],
      ['Nhanmanhdo', ['nhanmanhdo'], 'Nhanmanhdo2'],
      ['Nhanmanhdo', ['Nhanmanhdo', 'Nhanmanhdo2'], 'Nhanmanhdo3'],
      [long, [long], `${'A'.repeat(STYLE_ID_MAX - 1)}2`],
      [long, [long, ...Array.from({ length: 8 }, (_, i) => `${'A'.repeat(STYLE_ID_MAX - 1)}${i + 2}`)], `${'A'.repeat(STYLE_ID_MAX - 2)}10`],
    ];
    for (const [base, taken, want] of table) {
      const id = uniqueStyleId(base, taken);
      assert.equal(id, want);
      assert.ok(id.length <= STYLE_ID_MAX);
    }
  });

  test('specs leave blank fields out; a modification sends only what changed', () => {
    const values = { name: ' Nhấn ', based: 'Normal', font: ' ', size: 0, bold: true, italic: false, color: '#c00000', align: 'center', before: 6, after: 0 };
    assert.deepEqual(styleSpec('Nhan', 'paragraph', values),
      { op: 'set', id: 'Nhan', type: 'paragraph', name: 'Nhấn', based: 'Normal', b: true, i: false, color: 'C00000', jc: 'center', before: 120, after: 0 });
    assert.deepEqual(styleSpec('Nhan', 'paragraph', values, new Set(['bold', 'before'])), { op: 'set', id: 'Nhan', type: 'paragraph', b: true, before: 120 });
  });

  test('the style list is read with the names the dialogs and the pane use', () => {
    // As the document's style list gives them.
    const listed = [
      { id: 'Heading1', type: 'paragraph', custom: false, name: 'heading 1', b: true, sz: 32, jc: 'center', color: '2F5496' },
      { id: 'Normal', type: 'paragraph', custom: false, name: 'Normal', i: false },
      { id: 'Nhanmanhdo', type: 'paragraph', custom: true, name: 'Nhấn mạnh đỏ', b: false, i: true },
    ];
    assert.deepEqual(listed.map(styleEntry).map(({ bold, italic, size, align }) => [bold, italic, size, align]),
      [[true, undefined, 32, 'center'], [undefined, false, undefined, undefined], [false, true, undefined, undefined]]);
    assert.deepEqual(listed.map(styleLabel), ['Đầu mục 1', 'Bình thường', 'Nhấn mạnh đỏ']);
    assert.equal(styleLabel({ id: 'Title', name: 'Title' }), 'Tiêu đề');
    assert.equal(styleLabel({ id: 'X' }), 'X');
  });

  test('a preset writes size, weight, colour and style on the paragraphs', () => {
    const { m, ed } = editor(['Tiêu đề', '', 'Thân'], { sel: [0, 0, 2, 2] });
    ed.styles.applyStyle('h1');
    const ops = styleOps(m).map((o) => o.join(' '));
    for (const want of ['fmt 0 0 11,sz,32', 'fmt 0 0 11,b,1', 'fmt 0 0 11,color,2F5496', 'pstyle 0 0 Heading1', 'pstyle 2 0 Heading1']) {
      assert.ok(ops.includes(want), `${want} in ${ops.join(' | ')}`);
    }
  });
});

describe('lists', () => {
  test('labels count per level; a deeper level starts again under a new item', () => {
    const defs = { '8001/0': { fmt: 'decimal', text: '%1.', start: 1 }, '8001/1': { fmt: 'decimal', text: '%1.%2.', start: 1 } };
    const numpara = [[0, '8001', 0], [1, '8001', 1], [2, '8001', 1], [3, '8001', 0], [4, '8001', 1]];
    assert.deepEqual([...computeLabels(numpara, defs).values()], ['1.\t', '1.1.\t', '1.2.\t', '2.\t', '2.1.\t']);
  });

  test('restarts take the first free id of their kind', () => {
    const table = [
      ['8001', [], '9000'],
      ['8003', ['9100'], '9101'],
      ['8007', ['8007'], '9500'],
      ['9203', ['9200', '9201', '9203'], '9202'],
      ['8002', [], '9000'],
      ['8004', Array.from({ length: 100 }, (_, n) => String(9200 + n)), null],
    ];
    for (const [base, used, want] of table) assert.equal(restartId(base, used), want, base);
  });

  test('leaving a list removes labels from list paragraphs only', () => {
    const { m, ed } = editor(['1.\tMột', 'Họ tên:\tAn', '2.\tHai'], { sel: [0, 0, 2, 4] });
    m.formatRange(0, 0, 5, { pnum: 'set:8001:0' });
    m.formatRange(2, 0, 5, { pnum: 'set:8001:0' });
    ed.lists.toggleList('number');
    assert.deepEqual(m.snapshot(), ['Một', 'Họ tên:\tAn', 'Hai']);
    const ops = styleOps(m).map((o) => o.join(' '));
    assert.ok(ops.includes('numpr 0 0 unset') && ops.includes('numpr 2 0 unset'), ops.join(' | '));
    assert.ok(!ops.some((o) => o.startsWith('numpr 1 ')), 'the other paragraph is no list item');
  });

  test('a bullet list on paragraphs outside lists, levels kept by a kind change', () => {
    const { m, ed } = editor(['a', 'b'], { sel: [0, 0, 1, 1] });
    ed.lists.toggleList('bullet');
    ed.view.sel = { a: { p: 1, ch: 0 }, b: { p: 1, ch: 1 } };
    ed.lists.setListLevel(2);
    ed.view.sel = { a: { p: 0, ch: 0 }, b: { p: 1, ch: 1 } };
    ed.lists.setListKind('8005');
    const ops = styleOps(m).filter((o) => o[0] === 'numpr').map((o) => o.join(' '));
    assert.deepEqual(ops, ['numpr 0 0 set:8005:0', 'numpr 1 0 set:8005:2']);
  });
});

describe('paragraphs', () => {
  test('sorting moves each paragraph format with its text, by Vietnamese order', () => {
    const { m, ed, toasts } = editor(['Đức', 'Dũng', 'An', 'Ánh'], { sel: [0, 0, 3, 3] });
    m.formatRange(0, 0, 3, { align: 'center', bold: true });
    m.formatRange(2, 0, 2, { pind: 150 });
    ed.para.sortParagraphs();
    assert.deepEqual(m.snapshot(), ['An', 'Ánh', 'Dũng', 'Đức']);
    assert.deepEqual(runs(m, 0), [['An', { pind: 150 }]]);
    assert.deepEqual(runs(m, 3), [['Đức', { align: 'center', bold: true }]]);
    assert.deepEqual(runs(m, 2), [['Dũng', {}]]);
    assert.match(toasts.at(-1)[0], /^Đã sắp xếp/);

    const mixed = editor(['b x', 'a'], { sel: [0, 0, 1, 1] });
    mixed.m.formatRange(0, 0, 1, { bold: true });
    mixed.ed.para.sortParagraphs();
    assert.deepEqual(mixed.m.snapshot(), ['b x', 'a'], 'mixed formats are not sorted');
    assert.match(mixed.toasts.at(-1)[0], /định dạng hỗn hợp/);
    assert.deepEqual(sortOrder(['b', 'a', 'B']), [1, 0, 2], 'stable for equal texts');
  });

  test('a page break splits at the caret and marks the new paragraph', () => {
    const { m, ed } = editor(['Trang một. Trang hai.'], { caret: [0, 11] });
    ed.editing.deleteSelection = () => false;
    ed.para.insertPageBreak();
    assert.deepEqual(m.snapshot(), ['Trang một. ', 'Trang hai.']);
    assert.ok(styleOps(m).some((o) => o.join(' ') === 'pp 1 0 pgbb=1'));
    assert.deepEqual(ed.view.caret, { p: 1, ch: 0 });

    const end = editor(['Cuối'], { caret: [0, 4] });
    end.ed.para.insertPageBreak();
    assert.deepEqual(end.m.snapshot(), ['Cuối', '']);
    assert.ok(!styleOps(end.m).some((o) => o[0] === 'pp'), 'the empty new paragraph carries nothing');
  });

  test('indents step by half an inch and stop at 0', () => {
    assert.deepEqual([steppedIndent(0, 1), steppedIndent(150, 1), steppedIndent(100, -1), steppedIndent(undefined, -1)], [150, 300, 0, 0]);
  });
});

describe('dialogs write only what changed', () => {
  test('font and paragraph dialogs', () => {
    const font = [
      { type: 'text', key: 'font', value: 'Arial' }, { type: 'number', key: 'size', value: 11 },
      { type: 'check', key: 'bold', value: false }, { type: 'select', key: 'underline', value: 'none' },
      { type: 'color', key: 'color', value: '#000000' }, { type: 'select', key: 'vert', value: '0' },
    ];
    assert.deepEqual(fontDialogAttrs(font, { font: 'Arial', size: 10.5, bold: false, underline: 'double', color: '#000000', vert: '0' }, changed),
      { sz: 21, underline: true, ustyle: 'double' });
    assert.deepEqual(fontDialogAttrs(font, { font: ' ', size: 11, bold: true, underline: 'none', color: '#1155cc', vert: '-1' }, changed),
      { bold: true, color: '1155CC', vert: -1 });

    const para = [
      { type: 'select', key: 'align', value: 'left' }, { type: 'number', key: 'left', value: 0 },
      { type: 'select', key: 'special', value: 'none' }, { type: 'number', key: 'by', value: 1 },
      { type: 'number', key: 'before', value: 0 }, { type: 'number', key: 'line', value: 1 },
      { type: 'check', key: 'keep', value: false },
    ];
    assert.deepEqual(paragraphDialogAttrs(para, { align: 'left', left: 2.54, special: 'hanging', by: 1, before: 12, line: 1, keep: true }, changed),
      { pind: 300, pp_first: -118, pp_before: 50, pp_keep: 1 });
  });
});

describe('fonts', () => {
  test('the list, the readout and the size steps', () => {
    assert.deepEqual(fontList(['arial', 'Be Vietnam Pro'], ['Noto Sans', 'CALIBRI'], 'Tinos'),
      ['Arial', 'Be Vietnam Pro', 'Calibri', 'Cambria', 'Courier New', 'Georgia', 'Noto Sans', 'Times New Roman', 'Tinos']);
    const meta = { font: { name: 'Tinos', px: 54.17 }, runfonts: [[0, [[0, 'Arial', 24], [5, 'Cambria', 21]]]] };
    assert.deepEqual(runFontAt(meta, 0, 0), { name: 'Arial', size: 12 });
    assert.deepEqual(runFontAt(meta, 0, 5), { name: 'Arial', size: 12 }, 'the byte before the caret decides');
    assert.deepEqual(runFontAt(meta, 0, 6), { name: 'Cambria', size: 10.5 });
    assert.deepEqual(runFontAt(meta, 3, 0), { name: 'Tinos', size: 13 });
    assert.equal(sizeText(10.5), '10.5');
    assert.equal(sizeText(12), '12');
    assert.deepEqual([nextSize(11, 1), nextSize(11, -1), nextSize(72, 1), nextSize(8, -1)], [12, 10.5, 80, 7]);
  });
});
