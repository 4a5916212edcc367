// References of the document editor: the table of contents and generated lists written into a real
// model and updated in place, citations and their sources, bookmark names and fields.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { createDoc } from '../../dadedi-zod/web/src/model/doc.js';
import { Formatting } from '../../dadedi-zod/web/src/doc/format.js';
import { utf8Len } from '../../dadedi-zod/web/src/doc/pos.js';
import {
  References, tocEntries, tocLines, markedBlock, indexLines, sourceText, citationText, citationNumber, bibliographyLines,
  bookmarkName, fieldOf, listTabPx, saveSource, paraMark,
} from '../../dadedi-zod/web/src/doc/references.js';
import { moveSources, readSources, writeSources } from '../../dadedi-zod/web/src/model/storage.js';
import { styleOps } from '../../dadedi-zod/web/src/ops/derive.js';
import { wordCount, outlineStep, textLines, templateName, QUICK_PARTS } from '../../dadedi-zod/web/src/doc/fields.js';

/** A store with the page storage's methods. */
function memoryStore() {
  const m = new Map();
  return { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)), removeItem: (k) => m.delete(k), m };
}

/**
 * The editor as the reference commands see it, over a real model: headings of the last layout,
 * the page of each paragraph, a caret and the toasts said.
 */
function editor(texts, { heads = [], pages = {}, caret = [0, 0], sel = null } = {}) {
  const m = createDoc({ clientId: 7 });
  m.seed(texts);
  const toasts = [];
  const at = (p, c) => ({ p, ch: utf8Len((m.snapshot()[p] ?? '').slice(0, c)) });
  const byPara = new Map();
  const view = {
    caret: at(...caret),
    sel: sel ? { a: at(sel[0], sel[1]), b: at(sel[2], sel[3]) } : null,
    meta: { heads },
    geom: { byPara },
    pages: [1, 2, 3],
    texts: () => m.snapshot(),
    selRange() { return this.sel; },
    clampPos: (pos) => pos,
    placeCaret(a) { this.caret = a; },
  };
  // Paragraph p lies on page pages[text of p] (from 1), else page 1.
  const place = () => {
    byPara.clear();
    m.snapshot().forEach((t, p) => byPara.set(p, [{ pg: (pages[t] ?? 1) - 1 }]));
  };
  place();
  const ed = {
    view,
    editing: {
      model: m, refused: () => false, pendingFmt: null, pendingFmtPara: -1,
      deleteSelection() {}, finishEdit(pos) { view.caret = pos; view.sel = null; },
    },
    toast: (msg, kind) => toasts.push([msg, kind]),
    afterCommand() {},
    hasDocument: () => true,
    docInfo: () => ({ page: { w: 3508, h: 2480, ml: 354, mr: 177 } }),
    docName: () => 'bao-cao.docx',
  };
  ed.fmt = new Formatting(ed);
  const refs = new References(ed);
  refs.store = () => ed.store;
  ed.store = memoryStore();
  return { m, ed, refs, toasts, place, view };
}

const marked = (m, key) => m.snapshot().map((_, p) => paraMark(m, p, key) !== undefined);

describe('table of contents', () => {
  test('entries: levels up to the choice, blank headings and the table itself left out, tabs made spaces', () => {
    const texts = ['MỤC LỤC', 'A\tb ', 'B', '  ', 'C', 'D'];
    const heads = [[0, 1], [1, 1], [2, 2], [3, 1], [4, 3], [5, 4]];
    const entries = tocEntries(heads, texts, 3, (p) => p === 0, (p) => String(p + 1));
    assert.deepEqual(entries.map((e) => [e.text, e.level, e.page]), [['A b', 1, '2'], ['B', 2, '3'], ['C', 3, '5']]);
    assert.deepEqual(tocLines(entries.slice(0, 1)), ['MỤC LỤC', 'A b\t2']);
    assert.equal(tocEntries(heads, texts, 2, () => false, () => '').length, 3);
    assert.equal(listTabPx(null), 1876);
    assert.equal(listTabPx({ w: 3508, ml: 354, mr: 177 }), 2973);
  });

  test('inserted at the caret with its marks and format; a second insert updates it with the new pages', () => {
    const { m, refs, place, toasts } = editor(['Mở đầu', 'Chương 1', 'văn bản', 'Mục 1.1'], {
      heads: [[1, 1], [3, 2]], pages: { 'Chương 1': 2, 'Mục 1.1': 3 },
    });
    refs.insertToc(3);
    assert.deepEqual(m.snapshot(), ['MỤC LỤC', 'Chương 1\t2', 'Mục 1.1\t3', 'Mở đầu', 'Chương 1', 'văn bản', 'Mục 1.1']);
    assert.deepEqual(m.deltas(0)[0].attributes, { toc: 1, bold: true, sz: 28, align: 'center', pstyle: 'TOCHeading' });
    assert.deepEqual(m.deltas(1)[0].attributes, { toc: 1, bold: true, ptab: 'add:2973:right:dot', pind: 0, pstyle: 'TOC1' });
    assert.deepEqual(m.deltas(2)[0].attributes, { toc: 1, ptab: 'add:2973:right:dot', pind: 75, pstyle: 'TOC2' });
    assert.equal(toasts.at(-1)[0], 'Đã chèn mục lục (cập nhật: Tham chiếu › Cập nhật bảng)');
    // The headings moved down by three paragraphs and onto later pages.
    refs.ed.view.meta.heads = [[4, 1], [6, 2]];
    place();
    refs.ed.view.geom.byPara.set(4, [{ pg: 4 }]);
    refs.ed.view.geom.byPara.set(6, [{ pg: 6 }]);
    refs.insertToc();
    assert.deepEqual(m.snapshot(), ['MỤC LỤC', 'Chương 1\t5', 'Mục 1.1\t7', 'Mở đầu', 'Chương 1', 'văn bản', 'Mục 1.1']);
    assert.equal(toasts.at(-1)[0], 'Đã cập nhật mục lục');
    // The paragraph after the table keeps its own format.
    refs.removeToc();
    assert.deepEqual(m.snapshot(), ['Mở đầu', 'Chương 1', 'văn bản', 'Mục 1.1']);
    refs.removeToc();
    assert.equal(toasts.at(-1)[0], 'Chưa có mục lục trong tài liệu');
  });

  test('updating deletes only the first contiguous marked block, never the text up to a second one', () => {
    assert.deepEqual(markedBlock([false, true, true, false, true]), [1, 2]);
    assert.deepEqual(markedBlock([true]), [0, 0]);
    assert.equal(markedBlock([false, false]), null);
    const { m, refs } = editor(['Chương 1', 'giữa', 'cuối'], { heads: [[0, 1]], caret: [1, 0] });
    refs.insertToc(3);
    // A second table written at once by another window, further on.
    refs.ed.view.caret = { p: 4, ch: 0 };
    refs.writeToc(4, [{ level: 1 }], ['MỤC LỤC', 'Chương 1\t1']);
    assert.deepEqual(m.snapshot(), ['Chương 1', 'MỤC LỤC', 'Chương 1\t1', 'giữa', 'MỤC LỤC', 'Chương 1\t1', 'cuối']);
    refs.updateToc();
    assert.deepEqual(m.snapshot(), ['Chương 1', 'MỤC LỤC', 'Chương 1\t1', 'giữa', 'MỤC LỤC', 'Chương 1\t1', 'cuối']);
    assert.deepEqual(marked(m, 'toc'), [false, true, true, false, true, true, false]);
  });

  test('written where a heading stood: its lines take the TOC styles, the heading keeps its own', () => {
    const { m, refs } = editor(['Chương 1', 'văn bản'], { heads: [[0, 1]] });
    m.formatRange(0, 0, 'Chương 1'.length, { pstyle: 'Heading1', bold: true });
    refs.insertToc(3);
    assert.deepEqual(m.snapshot(), ['MỤC LỤC', 'Chương 1\t1', 'Chương 1', 'văn bản']);
    const ops = styleOps(m).filter((op) => op[0] === 'pstyle');
    assert.deepEqual(ops, [['pstyle', 0, 0, 'TOCHeading'], ['pstyle', 1, 0, 'TOC1'], ['pstyle', 2, 0, 'Heading1']]);
  });

  test('without headings nothing is written', () => {
    const { m, refs, toasts } = editor(['chỉ có chữ']);
    refs.insertToc(3);
    assert.deepEqual(m.snapshot(), ['chỉ có chữ']);
    assert.equal(toasts.at(-1)[0], 'Chưa có đầu mục để lập mục lục — dùng kiểu Đầu mục 1–3');
  });
});

describe('generated lists', () => {
  test('index values trimmed, distinct, in Vietnamese order with their pages ascending', () => {
    const hits = [['đất', 3], ['an toàn ', 2], ['Điều', 1], ['đất', 1], ['an toàn', 2], ['bảo hiểm', 4], ['', 5]];
    assert.deepEqual(indexLines(hits.map(([value, page]) => ({ value, page }))),
      ['an toàn\t2', 'bảo hiểm\t4', 'đất\t1, 3', 'Điều\t1']);
  });

  test('marked words make the index; an update rewrites it in place; an empty list is not written', () => {
    const { m, refs, toasts, view } = editor(['Luật đất đai', 'Bộ luật dân sự', 'cuối'], { pages: { 'Bộ luật dân sự': 2 } });
    refs.insertListBlock('idx');
    assert.equal(toasts.at(-1)[0], 'Chưa có mục nào được đánh dấu');
    view.sel = { a: { p: 0, ch: utf8Len('Luật ') }, b: { p: 0, ch: utf8Len('Luật đất đai') } };
    refs.markRange('xe', 'Mục chỉ mục');
    assert.equal(toasts.at(-1)[0], 'Đã đánh dấu mục chỉ mục “đất đai”');
    view.sel = { a: { p: 1, ch: 0 }, b: { p: 2, ch: 0 } };
    refs.markRange('xe', 'Mục chỉ mục');
    assert.equal(toasts.at(-1)[0], 'Bôi đen cụm từ để đánh dấu mục chỉ mục');
    view.sel = { a: { p: 1, ch: 0 }, b: { p: 1, ch: utf8Len('Bộ luật') } };
    refs.markRange('xe', 'Mục chỉ mục');
    view.sel = null;
    view.caret = { p: 2, ch: 0 };
    refs.insertListBlock('idx');
    assert.deepEqual(m.snapshot(), ['Luật đất đai', 'Bộ luật dân sự', 'CHỈ MỤC', 'Bộ luật\t2', 'đất đai\t1', 'cuối']);
    assert.deepEqual(m.deltas(3)[0].attributes, { blk: 'idx', ptab: 'add:2973:right:dot' });
    m.formatRange(1, 0, 7, { xe: null });
    refs.insertListBlock('idx');
    assert.deepEqual(m.snapshot(), ['Luật đất đai', 'Bộ luật dân sự', 'CHỈ MỤC', 'đất đai\t1', 'cuối']);
    refs.updateListBlock('tof');
    assert.equal(toasts.at(-1)[0], 'Chưa có bảng này trong tài liệu');
  });
});

describe('citations and sources', () => {
  const s = { id: 'S1', author: 'Nguyễn Văn An, Trần B', year: '2024', title: 'Luật học', publisher: 'NXB Tư pháp' };

  test('citation and bibliography texts in the four styles', () => {
    const cases = [
      ['APA', '(Nguyễn, 2024)', 'Nguyễn Văn An, Trần B (2024). Luật học. NXB Tư pháp.'],
      ['MLA', '(Nguyễn)', 'Nguyễn Văn An, Trần B. Luật học. NXB Tư pháp, 2024.'],
      ['Chicago', '(Nguyễn, 2024)', 'Nguyễn Văn An, Trần B. 2024. Luật học. NXB Tư pháp.'],
      ['IEEE', '[2]', '[2] Nguyễn Văn An, Trần B, Luật học. NXB Tư pháp, 2024.'],
    ];
    for (const [style, cite, bib] of cases) {
      assert.equal(citationText(style, s, 2), cite, style);
      assert.equal(sourceText(style, s, 2), bib, style);
    }
    assert.equal(citationText('APA', { author: 'Lê,Minh', year: '2020' }, 1), '(Lê, 2020)');
  });

  test('numbers follow the first citation of each source; a new source counts last', () => {
    assert.equal(citationNumber(['S2', 'S1', 'S2'], 'S9'), 3);
    assert.equal(citationNumber(['S2', 'S1', 'S2'], 'S1'), 2);
    assert.equal(citationNumber([], 'S1'), 1);
    const sources = [{ id: 'S1', author: 'Trần', year: '1', title: 'T', publisher: 'P' }, { id: 'S2', author: 'Ánh', year: '2', title: 'U', publisher: 'Q' },
      { id: 'S3', author: 'Bình', year: '3', title: 'V', publisher: 'R' }];
    assert.deepEqual(bibliographyLines(sources, ['S1', 'S2', 'S1'], 'IEEE'), ['[2] Ánh, U. Q, 2.', '[1] Trần, T. P, 1.']);
  });

  test('sources are stored per document, replaced by id, and follow a rename', () => {
    const store = memoryStore();
    writeSources(store, 'a.docx', saveSource(saveSource([], s), { ...s, year: '2025' }));
    assert.deepEqual(readSources(store, 'a.docx').map((x) => x.year), ['2025']);
    writeSources(store, 'b.docx', [{ ...s, id: 'S7' }]);
    moveSources(store, 'a.docx', 'b.docx');
    assert.deepEqual(readSources(store, 'a.docx'), []);
    assert.deepEqual(readSources(store, 'b.docx').map((x) => x.id), ['S7', 'S1']);
    store.setItem('zaza-sources:c.docx', '{not json');
    assert.deepEqual(readSources(store, 'c.docx'), []);
    assert.deepEqual(readSources(store, ''), []);
    // A record stored with more than the dialog's members, or a year as a number, keeps what it holds.
    store.setItem('zaza-sources:d.docx', JSON.stringify([{ id: 'S9', author: 'Lê', year: 2020, url: 'https://a.vn' }, 'x', { author: 'no id' }]));
    moveSources(store, 'd.docx', 'e.docx');
    assert.deepEqual(readSources(store, 'e.docx'),
      [{ id: 'S9', author: 'Lê', year: '2020', url: 'https://a.vn', title: '', publisher: '' }]);
  });
});

describe('bookmarks and fields', () => {
  test('names: letters first, then letters, digits and "_", forty characters at most', () => {
    const cases = [
      ['Mục tiêu 1', 'Mục_tiêu_1'], ['  dieu_khoan  ', 'dieu_khoan'], ['1muc', null], ['_a', null], ['a-b', null], ['', null],
      ['Đ'.repeat(40), 'Đ'.repeat(40)], ['Đ'.repeat(41), null], ['Điều_khoản', 'Điều_khoản'],
    ];
    for (const [raw, want] of cases) {
      const got = bookmarkName(raw);
      if (want) assert.deepEqual(got, { name: want }, raw);
      else assert.equal(got.error, 'Tên dấu trang bắt đầu bằng chữ, chỉ gồm chữ, số, _', raw);
    }
    assert.equal(bookmarkName('a b', ['a_b']).error, 'Đã có dấu trang này');
  });

  test('field codes and texts', () => {
    const c = { now: new Date(2026, 0, 5, 9, 7), page: 3, pages: 0, user: '', docName: '' };
    const cases = [
      ['DATE', 'DATE \\@ "dd/MM/yyyy"', '05/01/2026'], ['TIME', 'TIME \\@ "HH:mm"', '09:07'], ['PAGE', 'PAGE', '3'],
      ['NUMPAGES', 'NUMPAGES', '1'], ['AUTHOR', 'AUTHOR', 'Người dùng'], ['FILENAME', 'FILENAME', 'tai-lieu.docx'],
    ];
    for (const [name, code, text] of cases) assert.deepEqual(fieldOf(name, c), { code, text }, name);
    assert.equal(fieldOf('AUTHOR', { ...c, user: 'Hà' }).text, 'Hà');
    assert.equal(fieldOf('TOC', c), null);
  });

  test('a field is typed at the caret with its code on the text', () => {
    const { m, refs } = editor(['Trang '], { caret: [0, 6], pages: { 'Trang ': 2 } });
    refs.insertField('PAGE');
    assert.deepEqual(m.deltas(0), [{ insert: 'Trang ' }, { insert: '2', attributes: { fld: 'PAGE' } }]);
    // What is typed next is not part of the field.
    assert.deepEqual(refs.ed.editing.pendingFmt, { fld: null });
  });
});

describe('text blocks, files, counts and the outline', () => {
  test('word count: words joined by inner hyphens and apostrophes, characters with and without spaces', () => {
    assert.deepEqual(wordCount(['Xin chào, thế-giới!', '', "rock'n'roll 2026", '  '], 0),
      { pages: 1, words: 5, noSpaces: 32, withSpaces: 37, paras: 2 });
    assert.equal(wordCount(['a - b', 'c-'], 3).words, 3);
  });

  test('outline steps stop at Heading 1 and fall to body text past Heading 3', () => {
    const cases = [[1, -1, 1], [2, -1, 1], [3, -1, 2], [0, -1, 3], [1, 1, 2], [3, 1, 0], [0, 1, 0]];
    for (const [level, dir, want] of cases) assert.equal(outlineStep(level, dir), want, `${level} ${dir}`);
  });

  test('text files, template names and saved blocks', () => {
    assert.deepEqual(textLines('\ufeffmột\r\nhai\rba\n'), ['một', 'hai', 'ba', '']);
    for (const [name, want] of [['hop-dong.docx', 'hop-dong.dotx'], ['mau.DOTX', 'mau.dotx'], ['', 'mau.dotx'], ['a.b.txt', 'a.b.txt.dotx']]) {
      assert.equal(templateName(name), want, name);
    }
    assert.deepEqual(QUICK_PARTS.find(([n]) => n === 'Chữ ký')[1], ['QUYỀN HẠN, CHỨC VỤ CỦA NGƯỜI KÝ', '(Chữ ký, dấu)', '', '', 'Họ và tên']);
  });
});
