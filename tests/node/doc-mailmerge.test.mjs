// Mail merge logic: the recipient list reader against Python's csv module, field names, fields in
// the text, the ops of a record (right to left within a paragraph), skip rules with folding, the
// address block and greeting, and the table lines a list becomes.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { describe, test } from 'node:test';

import {
  parseCsv, fieldName, fieldsIn, missingFields, recordMap, recordOps, fold, skipped, parseRule,
  addressBlock, greetingLine, tableLines, mergedName, placeholder, MERGEREC,
} from '../../dadedi-zod/web/src/doc/mailmerge.js';
import { applyEngineOps } from '../../dadedi-zod/web/src/ops/replay.js';

// Python's csv reader with the delimiter fixed, blank rows dropped: the reference for quoting.
function pythonRows(cases) {
  const script = `
import csv, io, json, sys
out = []
for text, delim in json.load(sys.stdin):
    text = text.lstrip('\\ufeff')
    rows = [r for r in csv.reader(io.StringIO(text, newline=''), delimiter=delim) if any(c.strip() for c in r)]
    out.append(rows)
print(json.dumps(out))`;
  return JSON.parse(execFileSync('python3', ['-c', script], { input: JSON.stringify(cases) }).toString());
}

describe('parseCsv', () => {
  // [text, the delimiter the reader must pick]
  const CASES = [
    ['\uFEFFHọ tên,Email\r\nAn,an@x.vn\r\nBình,binh@x.vn\r\n', ','],
    ['Tên,Ghi chú\n"Chi","nói ""xin chào"" hai ""lần"""\n', ','],
    ['Tên,Địa chỉ\nAn,"12 Lê Lợi\nQuận 1"\nBình,"a\r\nb"\n', ','],
    ['Tên;Số tiền;Ghi chú\nAn;1,5;x\nBình;2,25;"y;z"\n', ';'],
    ['Tên\tTuổi\nAn\t30\n\nBình\t41', '\t'],
    ['a,b\r1,2\r3,4', ','],
    ['a,b\n,\n1,2\n', ','],
  ];
  test('reads quoting, line breaks, BOM and delimiters as Python does', () => {
    const want = pythonRows(CASES);
    CASES.forEach(([text], i) => {
      const got = parseCsv(text);
      assert.deepEqual([got.columns, ...got.rows], want[i].map((r, k) => (k === 0 ? r.map(fieldName) : r)), JSON.stringify(text));
    });
  });

  test('header names: normalised, numbered when repeated, named when empty; rows padded and cut', () => {
    const { columns, rows } = parseCsv('Tên, Họ  tên ,Tên,«Mã»,,Tên\n  An  ,B\n1,2,3,4,5,6,7,8\n');
    assert.deepEqual(columns, ['Tên', 'Họ_tên', 'Tên_2', 'Mã', 'Cột_5', 'Tên_3']);
    assert.deepEqual(rows, [['An', 'B', '', '', '', ''], ['1', '2', '3', '4', '5', '6']]);
    assert.equal(fieldName('Te\u0302n'), 'Tên');
    assert.equal([...fieldName('x'.repeat(80))].length, 60);
  });

  test('malformed quoting is read as text, an empty list has no columns', () => {
    assert.deepEqual(parseCsv('a,b\nx"y,"p"q\n"open,z\n'), { columns: ['a', 'b'], rows: [['x"y', 'pq'], ['open,z', '']] });
    assert.deepEqual(parseCsv('\n \n'), { columns: [], rows: [] });
    assert.deepEqual(parseCsv(''), { columns: [], rows: [] });
  });
});

describe('fields and records', () => {
  test('fields in the text in order, the missing ones, and the record number', () => {
    const texts = ['Kính gửi «Họ_tên», «Đơn_vị»', '«Họ_tên» số «MERGEREC» «Mã»', '«» «a\nb» «x«y»'];
    assert.deepEqual(fieldsIn(texts), ['Họ_tên', 'Đơn_vị', 'MERGEREC', 'Mã', 'y']);
    assert.deepEqual(missingFields(fieldsIn(texts), ['Họ_tên', 'Đơn_vị']), ['Mã', 'y']);
    assert.equal(recordMap(['A'], ['1'], 7)[MERGEREC], '7');
  });

  test('two fields in one paragraph are replaced right to left and the ops replay to the letter', () => {
    const texts = ['Kính gửi «Họ_tên» — «Đơn_vị», «Khác»', '', 'Số «MERGEREC»: «Ghi_chú»'];
    const rec = recordMap(['Họ_tên', 'Đơn_vị', 'Ghi_chú'], ['Nguyễn Thị Ánh', 'Sở Tài chính', 'dòng 1\r\n\tdòng 2'], 2);
    const ops = recordOps(texts, rec);
    // Later fields of a paragraph come first, so the earlier offsets hold.
    const at = Buffer.byteLength('Kính gửi «Họ_tên» — ');
    assert.deepEqual(ops.slice(0, 3), [['del', 0, at, String(Buffer.byteLength('«Đơn_vị»'))], ['ins', 0, at, 'Sở Tài chính'],
      ['del', 0, Buffer.byteLength('Kính gửi '), String(Buffer.byteLength('«Họ_tên»'))]]);
    assert.deepEqual(applyEngineOps(texts, ops), ['Kính gửi Nguyễn Thị Ánh — Sở Tài chính, «Khác»', '', 'Số 2: dòng 1 dòng 2']);
    // An empty value deletes the field without inserting.
    assert.deepEqual(recordOps(['«A»'], { A: '' }), [['del', 0, 0, '5']]);
  });

  test('skip rules compare folded texts', () => {
    assert.equal(fold('  Đặng VĂN Ổn '), 'dang van on');
    const rec = { Tỉnh: 'Đà Nẵng', Email: '' };
    const TABLE = [
      [{ field: 'Tỉnh', op: '=', value: 'da nang' }, true],
      [{ field: 'Tỉnh', op: '<>', value: 'Đà Nẵng' }, false],
      [{ field: 'Tỉnh', op: 'contains', value: 'NẴNG' }, true],
      [{ field: 'Tỉnh', op: 'contains', value: 'Huế' }, false],
      [{ field: 'Email', op: 'empty', value: '' }, true],
      [{ field: 'Tỉnh', op: 'empty', value: '' }, false],
    ];
    for (const [rule, want] of TABLE) assert.equal(skipped(rec, [rule]), want, JSON.stringify(rule));
    assert.equal(skipped(rec, []), false);
  });

  test('a rule typed on one line', () => {
    const cols = ['Tỉnh', 'Họ_tên', 'Email'];
    const TABLE = [
      ['Tỉnh = Hà Nội', { field: 'Tỉnh', op: '=', value: 'Hà Nội' }],
      ['Tỉnh<>Huế', { field: 'Tỉnh', op: '<>', value: 'Huế' }],
      ['Họ tên CHỨA Văn', { field: 'Họ_tên', op: 'contains', value: 'Văn' }],
      ['Họ tên contains  An ', { field: 'Họ_tên', op: 'contains', value: 'An' }],
      ['Email trống', { field: 'Email', op: 'empty', value: '' }],
      ['Email empty', { field: 'Email', op: 'empty', value: '' }],
      ['Quận = 1', null],
      ['Tỉnh Hà Nội', null],
    ];
    for (const [line, want] of TABLE) assert.deepEqual(parseRule(line, cols), want, line);
  });

  test('address block and greeting pick their columns', () => {
    assert.equal(addressBlock(['Mã', 'Họ_tên', 'Công_ty', 'Địa_chỉ']), '«Họ_tên»\n«Công_ty»\n«Địa_chỉ»');
    assert.equal(addressBlock(['Mã', 'Phone']), '«Mã»');
    assert.equal(addressBlock(['Email', 'Address', 'Name']), '«Name»\n«Address»');
    assert.equal(greetingLine(['Danh_xưng', 'Họ_tên']), 'Kính gửi «Danh_xưng» «Họ_tên»,');
    assert.equal(greetingLine(['Mã', 'Tên']), 'Kính gửi «Tên»,');
    assert.equal(greetingLine(['Mã', 'Tên_gọi']), 'Kính gửi «Mã»,');
    assert.equal(greetingLine([]), 'Kính gửi «Họ_tên»,');
    assert.equal(placeholder('A'), '«A»');
  });

  test('a list as table lines: header and at most 1000 rows, no tab or line break inside a cell', () => {
    const csv = ['Tên,Ghi chú', ...Array.from({ length: 1500 }, (_, i) => `N${i},"a\tb\r\nc"`)].join('\n');
    const lines = tableLines(parseCsv(csv));
    assert.equal(lines.length, 1001);
    assert.equal(lines[1], 'N0\ta b c');
    assert.ok(lines.every((l) => l.split('\t').length === 2));
  });

  test('the merged file name', () => {
    assert.equal(mergedName('Thư mời.docx'), 'Thư mời-tron-thu.docx');
    assert.equal(mergedName(''), 'tai-lieu-tron-thu.docx');
  });
});
