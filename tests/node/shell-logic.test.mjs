// The page shell's pure logic: the address, accent-blind find with byte ranges, the failure
// card's wording, the desktop request shim, zoom, the ribbon string table and the form
// dialog's change detection.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseAddress, syncMode, docKind, savedName, pdfName, savedAsName } from '../../dadedi-zod/web/src/shell/address.js';
import { viewBadgeText, openedStatus } from '../../dadedi-zod/web/src/shell/modes.js';
import { foldVi, findAll } from '../../dadedi-zod/web/src/shell/find.js';
import { friendlyFail } from '../../dadedi-zod/web/src/shell/friendly.js';
import { shimmedUrl } from '../../dadedi-zod/web/src/shell/fetchshim.js';
import { clampZoom, fitWidthZoom, stepZoom } from '../../dadedi-zod/web/src/shell/zoom.js';
import { wcT, buildMap, vi_default } from '../../dadedi-zod/web/src/ribbon/strings.js';
import { changed } from '../../dadedi-zod/web/src/shell/formdialog.js';
import { geomNotesOf } from '../../dadedi-zod/web/src/shell/geomnotes.js';

test('addresses give base, format, document id and room', () => {
  const cases = [
    ['/app/doc', '', { APP_BASE: '/app', PATH_FMT: 'docx', ROOM: 'docx', docId: '' }],
    ['/sheet-00ff', '', { APP_BASE: '', PATH_DOC: 'sheet-00ff', ROOM: 'sheet-00ff', docId: 'sheet-00ff' }],
    ['/doc-0ff', '', { PATH_DOC: undefined, PATH_FMT: undefined, ROOM: 'default', docId: '' }],
    ['/doc-0A1B', '', { PATH_DOC: undefined, ROOM: 'default' }],
    ['/app', '?room=r1&doc=d2', { APP_BASE: '/app', ROUTE_PATH: '/', ROOM: 'r1', docId: 'd2' }],
    ['/slide', '?doc=', { PATH_FMT: 'pptx', ROOM: 'pptx', docId: '' }],
    ['/', '?debug', { DEBUG: true, join: false }],
    ['/', '?join=1', { join: true }],
    ['/', '?peer=ab12', { join: true, peer: 'ab12' }],
    ['/s/xyz', '', { SHARE_VIEW: true }],
  ];
  for (const [path, search, want] of cases) {
    const got = parseAddress(path, search);
    for (const [k, v] of Object.entries(want)) assert.equal(got[k], v, `${path}${search} ${k}`);
  }
});

test('the desktop syncs only over the broadcast channel', () => {
  assert.equal(syncMode({ isDesktop: true, queryMode: 'ws' }), 'bc');
  assert.equal(syncMode({ isDesktop: true, queryMode: null }), 'bc');
  assert.equal(syncMode({ isDesktop: false, queryMode: null }), 'ws');
  assert.equal(syncMode({ isDesktop: false, queryMode: 'bc' }), 'bc');
  assert.equal(docKind('xls'), 'Trang tính (cũ)');
  assert.equal(docKind('odt'), 'soạn thảo');
  assert.deepEqual(['Báo cáo.DOCX', '', 'a.docx.docx'].map(savedName), ['Báo cáo.docx', 'tai-lieu.docx', 'a.docx.docx']);
  assert.deepEqual(['Báo cáo.docx', 'x', '.hidden'].map(pdfName), ['Báo cáo.pdf', 'x.pdf', '.hidden.pdf']);
});

test('find folds accents and maps matches to whole source characters', () => {
  assert.equal(foldVi('VIỆT Đức').text, 'viet duc');
  const paras = ['Tiếng Việt', 'VIỆT nam', 'đất đai', '', 'aaa'];
  assert.deepEqual(findAll(paras, 'viet'), [
    { para: 0, start: 8, end: 14 },  // "Tiếng " is 8 bytes, "Việt" 6 (ệ takes 3)
    { para: 1, start: 0, end: 6 },
  ]);
  // "d" finds both đ; a match's range covers the two-byte letter whole.
  assert.deepEqual(findAll(paras, 'd'), [{ para: 2, start: 0, end: 2 }, { para: 2, start: 7, end: 9 }]);
  // The query folds too, and matches do not overlap.
  assert.deepEqual(findAll(paras, 'ĐẤT'), [{ para: 2, start: 0, end: 6 }]);
  assert.deepEqual(findAll(paras, 'aa'), [{ para: 4, start: 0, end: 2 }]);
  assert.deepEqual(findAll(paras, '\u0301'), []);  // folds to nothing: no matches
  assert.deepEqual(findAll(paras, ''), []);
  // A decomposed source letter folds to one character but spans two code points.
  assert.deepEqual(findAll(['Vie\u0323\u0302t'], 'viet'), [{ para: 0, start: 0, end: 8 }]);
});

test('the failure card picks its wording by the message', () => {
  const cases = [
    ['zip: no EOCD record', 'Không mở được tài liệu'],
    ['Invalid signature', 'Không mở được tài liệu'],
    ['cần mật khẩu để mở tệp', 'Tài liệu được bảo vệ'],
    ['File is encrypted', 'Tài liệu được bảo vệ'],
    ['legacy format', 'Định dạng chưa được hỗ trợ'],
    ['cannot open x.doc here', 'Định dạng chưa được hỗ trợ'],
    ['x.docx is broken', 'Không hiển thị được tài liệu'],
    // The native side's own refusals.
    ['không đọc được tệp: không phải tài liệu Word (.docx) hợp lệ', 'Không mở được tài liệu'],
    ['tệp bị hỏng, không mở được (duplicate entry)', 'Không mở được tài liệu'],
    ['bản dựng này không mở được tệp được bảo vệ bằng mật khẩu (not supported)', 'Tài liệu được bảo vệ'],
    ['không mở được loại tệp này: chỉ mở được tệp .docx, .xlsx, .pptx, .doc và .ppt', 'Định dạng chưa được hỗ trợ'],
    ['', 'Không hiển thị được tài liệu'],
  ];
  for (const [msg, title] of cases) assert.equal(friendlyFail(msg).title, title, msg);
  assert.equal(friendlyFail('bad magic').hint,
    'Tệp có thể bị hỏng hoặc không phải là tệp Vezuzo (.docx/.xlsx/.pptx) hợp lệ. Hãy thử mở lại bằng tệp gốc.');
});

test('the desktop shim sends JSON-object POSTs as query parameters and nothing else', () => {
  const ops = [['ins', 0, 0, 'a&b=c']];
  assert.equal(shimmedUrl('/edit', { method: 'POST', body: JSON.stringify({ ops }) }),
    `/edit?ops=${encodeURIComponent(JSON.stringify(ops))}`);
  assert.equal(shimmedUrl('/x?a=1', { method: 'post', body: '{"n":7,"s":"x y","z":null,"b":false}' }),
    '/x?a=1&n=7&s=x%20y&b=false');
  for (const init of [
    { method: 'POST', body: '[1,2]' },
    { method: 'POST', body: 'not json' },
    { method: 'POST', body: 'null' },
    { method: 'GET', body: '{"a":1}' },
    { method: 'POST' },
    undefined,
  ]) assert.equal(shimmedUrl('/edit', init), null, JSON.stringify(init));
});

test('zoom stays within 50 to 200 percent and fits the page width', () => {
  assert.deepEqual([0.1, 3, NaN, 1.25].map(clampZoom), [0.5, 2, 1, 1.25]);
  assert.equal(stepZoom(1.9, 1), 2);
  assert.equal(stepZoom(2, 1), 2);
  assert.equal(stepZoom(0.6, -1), 0.5);
  assert.equal(stepZoom(0.7, 1), 0.8);
  // A Letter page (2550 px at 300 dpi = 816 CSS px) in a 876-px view fits at 100 %.
  assert.equal(fitWidthZoom(876, 2550), 1);
  assert.equal(fitWidthZoom(100, 2550), 0.5);
});

test('the string table translates, keeps unknown texts and reads line breaks both ways', () => {
  assert.equal(wcT('Page\\nNumber'), 'Số\ntrang');
  assert.equal(wcT('Page\nNumber'), 'Số\ntrang');
  assert.equal(wcT('Subtitle'), 'Subtitle');
  assert.equal(wcT('Home'), 'Trang đầu');
  assert.equal(wcT('Page {n} of {total}'), 'Trang {n}/{total}');
  const m = buildMap('# header\n\nx\tA\tmột\nx\tA\thai\nx\tB\t\n');
  assert.deepEqual([...m], [['A', 'hai']]);
  // English texts are unique in the table.
  const keys = vi_default.split('\n').filter((l) => l && !l.startsWith('#')).map((l) => l.split('\t')[1]);
  assert.equal(new Set(keys).size, keys.length);
  assert.equal(keys.length, 768);
  const cases = [['Insert Table…', 'Chèn bảng…'], ['File', 'Tệp'], ['Normal', 'Bình thường'], ['Heading 1', 'Đầu mục 1'],
    ['Clipboard', 'Bảng tạm'], ['Styles', 'Kiểu'], ['Equation', 'Phương trình'], ['Ribbon', 'Dải lệnh'],
    ['{sel} of {n} words', '{sel}/{n} từ'], ['Narrow  0.5" all', 'Hẹp  0.5" các cạnh'],
    ['Normal  1" all', 'Thông thường  1" các cạnh'], ['Table of\nContents', 'Mục\nlục']];
  for (const [en, vi] of cases) assert.equal(wcT(en), vi.replaceAll('\\n', '\n'), en);
});

test('a form confirmed untouched changes nothing', () => {
  const fields = [
    { type: 'section', label: 'Phông' },
    { type: 'check', key: 'bold', value: false },
    { type: 'number', key: 'size' },
    { type: 'color', key: 'color' },
    { type: 'select', key: 'align', value: 'left', options: [['left', 'Trái']] },
    { type: 'text', key: 'name' },
    { type: 'check', key: 'italic', value: true },
  ];
  assert.deepEqual([...changed(fields, { bold: false, size: 0, color: '#000000', align: 'left', name: '', italic: true })], []);
  assert.deepEqual([...changed(fields, { color: '#00000' + '0'.toUpperCase() })], []);
  assert.deepEqual([...changed(fields, { color: '#FFaa00', size: 12, bold: true, name: 'x', italic: false })].sort(),
    ['bold', 'color', 'italic', 'name', 'size']);
});

test('the opening geometry names pictures, charts and footnotes by a key or a whole string', () => {
  const PIC = 'hình ảnh (chỉ xem, không chỉnh sửa)', CHART = 'biểu đồ (chỉ xem)', NOTE = 'chú thích cuối trang';
  const box = (t) => ({ pg: 0, p: 0, ch: 0, len: 1, t, x: 1, y: 2, w: 3, h: 4 });
  const cases = [
    [undefined, []], [null, []], ['', []], ['img', [PIC]], [[], []],
    [{ boxes: [box('a'), box('img')], typos: [] }, [PIC]],
    [{ boxes: [box('Footnote'), box('chart')], typos: [] }, [CHART, NOTE]],
    [[{ kind: 'ParaImg' }, { Chart: 1 }, { deep: [[{ footnote: null }]] }], [PIC, CHART, NOTE]],
    // Words inside longer strings, and marker boxes, name nothing.
    [{ boxes: [box('\uFFFCimg:0'), box('images'), box('a chart')], typos: [] }, []],
  ];
  for (const [geom, want] of cases) assert.deepEqual(geomNotesOf(geom), want, JSON.stringify(geom));
});

test('a save the desktop stored under another name renames the document; other downloads do not', () => {
  const cases = [
    // pending save, name the page proposed, file name chosen in the dialog → new document name
    ['Tài liệu mới.docx', 'Tài liệu mới.docx', 'Báo cáo quý.docx', 'Báo cáo quý.docx'],
    ['Tài liệu mới.docx', 'Tài liệu mới.docx', 'Tài liệu mới.docx', null],
    ['Tài liệu mới.docx', 'Tài liệu mới.pdf', 'khác.pdf', null],
    [null, 'Tài liệu mới.docx', 'khác.docx', null],
    ['Tài liệu mới.docx', 'Tài liệu mới.docx', '', null],
    // The desktop's dialog proposed the name with quotes and a backslash as "_".
    ['tệp "hai" \\ b.docx', 'tệp _hai_ _ b.docx', 'Báo cáo đổi tên.docx', 'Báo cáo đổi tên.docx'],
    ['tệp "hai" \\ b.docx', 'tệp _hai_ _ b.docx', 'tệp _hai_ _ b.docx', null],
  ];
  for (const [pending, suggested, chosen, want] of cases) assert.equal(savedAsName(pending, suggested, chosen), want, chosen);
  // The PDF export then proposes the new name.
  assert.equal(pdfName(savedAsName('Tài liệu mới.docx', 'Tài liệu mới.docx', 'Báo cáo quý.docx')), 'Báo cáo quý.pdf');
});

test('an editable deck is never "chỉ xem", even before its slides hold any text', () => {
  const deck = { format: 'pptx', lazySlides: true, editable: true, pageCount: 1 };
  assert.equal(viewBadgeText(deck), 'sửa chữ');
  assert.equal(openedStatus(deck), 'đã mở — 1 trang');
  assert.equal(viewBadgeText({ ...deck, editable: false }), 'chỉ xem');
  assert.equal(openedStatus({ ...deck, editable: false, format: 'ppt' }), 'đã mở — 1 trang (chỉ xem)');
  assert.equal(viewBadgeText({ virtual: true }), 'sửa ô');
  assert.equal(openedStatus({ virtual: true }), 'đã mở — trang tính (cuộn để tải)');
  assert.equal(viewBadgeText({ format: 'pdf', lazyPdf: true, pageCount: 2 }), 'chỉ xem');
});
