// Page setup, header and footer texts and the cover page of the document editor: the section and
// header/footer specs the dialogs' answers give.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { createDoc } from '../../dadedi-zod/web/src/model/doc.js';
import { Formatting } from '../../dadedi-zod/web/src/doc/format.js';
import {
  PageSetup, mmToTwips, pxToMm, nd30Line, pageSetupValues, pageSetupChange, hfChange, hfPrompt, coverLines, ND30_OK, ND30_HINT,
} from '../../dadedi-zod/web/src/doc/pagesetup.js';

const A4PX = { w: 2480, h: 3508 };

describe('page setup', () => {
  test('millimetres to twips and page pixels to millimetres', () => {
    for (const [mm, tw] of [[20, 1134], [30, 1701], [15, 850], [25.4, 1440], [0, 0], [200, 11339]]) assert.equal(mmToTwips(mm), tw, String(mm));
    assert.equal(pxToMm(300), 25);
    assert.equal(pxToMm(236), 20);
    assert.deepEqual(pageSetupValues({ w: 3508, h: 2480, mt: 236, mb: 236, ml: 354, mr: 177 }),
      { top: 20, bottom: 20, left: 30, right: 15, paper: '(giữ nguyên)', orient: 'landscape' });
    assert.equal(pageSetupValues(null).orient, 'portrait');
  });

  test('the preview line names the decree margins only when they are exactly 20/20/30/15', () => {
    assert.equal(nd30Line({ top: 20, bottom: 20, left: 30, right: 15 }), ND30_OK);
    assert.equal(ND30_OK, '✓ đúng lề NĐ 30/2020 (20/20/30/15 mm)');
    for (const m of [{ top: 25, bottom: 20, left: 30, right: 15 }, { top: 20, bottom: 20, left: 15, right: 30 }, {}]) {
      assert.equal(nd30Line(m), ND30_HINT);
    }
  });

  test('answers give a section spec of margins, orientation and paper, or a clear refusal', () => {
    const m = (top, bottom, left, right, paper = '(giữ nguyên)', orient = 'portrait') => ({ top, bottom, left, right, paper, orient });
    const cases = [
      ['decree margins, A4 landscape', m(20, 20, 30, 15, 'A4', 'landscape'), A4PX,
        'top=1134;bottom=1134;left=1701;right=850;orient=landscape;w=11906;h=16838'],
      ['kept paper', m(25, 25, 25, 25), A4PX, 'top=1417;bottom=1417;left=1417;right=1417;orient=portrait'],
      ['Letter portrait', m(10, 10, 10, 10, 'Letter'), null, 'top=567;bottom=567;left=567;right=567;orient=portrait;w=12240;h=15840'],
      // 297 − 2 × 138 = 21 mm of height is still room to write.
      ['just enough height', m(138, 138, 10, 10), A4PX, 'top=7824;bottom=7824;left=567;right=567;orient=portrait'],
      ['no room across', m(10, 10, 100, 100), A4PX, 'err'],
      ['no room on a landscape A5 page', m(20, 20, 100, 100, 'A5', 'landscape'), A4PX, 'err'],
      ['less than 2 cm of height', m(140, 140, 10, 10), A4PX, 'err'],
      ['margin over 200 mm', m(201, 0, 0, 0, 'A3'), A4PX, 'err'],
      ['negative margin', m(-1, 0, 0, 0), A4PX, 'err'],
      ['blank box', m(NaN, 20, 20, 20), A4PX, 'err'],
    ];
    for (const [name, v, page, want] of cases) {
      const c = pageSetupChange(v, page);
      if (want === 'err') {
        assert.ok(c.error && !c.change, name);
      } else {
        assert.deepEqual(c, { change: { sect: want }, label: 'Đã cập nhật thiết lập trang' }, name);
      }
    }
  });
});

describe('headers and footers typed by the user', () => {
  test('text, three parts, removal and cancel', () => {
    const cases = [
      ['header', 'CÔNG TY TNHH MORVEX', false, { hf: 'header:text:center:CÔNG TY TNHH MORVEX' }, 'Đã cập nhật đầu trang'],
      ['footer-even', ' Lưu hành\nnội bộ ', false, { hf: 'footer-even:text:center:Lưu hành nội bộ' }, 'Đã cập nhật chân trang'],
      ['header', ' Trái | Giữa |Phải ', true, { hf: 'header:text:left:Trái\tGiữa\tPhải' }, 'Đã cập nhật đầu trang'],
      ['header', 'a:b', false, { hf: 'header:text:center:a:b' }, 'Đã cập nhật đầu trang'],
      ['header-even', '  ', true, { hf: 'header-even:remove' }, 'Đã xoá đầu trang'],
      ['footer', '', false, { hf: 'footer:remove' }, 'Đã xoá chân trang'],
    ];
    for (const [part, text, three, change, label] of cases) assert.deepEqual(hfChange(part, text, three), { change, label }, text);
    assert.equal(hfChange('header', null, false), null);
    assert.deepEqual(hfPrompt(false, true, true), { title: 'Chân trang — trang chẵn', message: 'Ba phần cách nhau bằng dấu | (trái | giữa | phải)', placeholder: 'Trái | Giữa | Phải' });
    assert.equal(hfPrompt(true, false, false).title, 'Đầu trang');
  });
});

describe('the cover page', () => {
  test('the title is the document name upper-cased, else a placeholder; the date is written out', () => {
    const d = new Date(2026, 2, 5);
    assert.deepEqual(coverLines('báo cáo quý.docx', d), ['BÁO CÁO QUÝ', 'Phụ đề hoặc tóm tắt nội dung', '', 'ngày 5 tháng 3 năm 2026']);
    assert.equal(coverLines('', d)[0], 'TIÊU ĐỀ VĂN BẢN');
    assert.equal(coverLines('điều lệ', d)[0], 'ĐIỀU LỆ');
  });
});

describe('the cover page in the document', () => {
  test('four lines at the start with their formats; the old first paragraph, formats kept, starts the next page', () => {
    const m = createDoc({ clientId: 9 });
    m.seed(['Mở đầu', 'Thân']);
    m.formatRange(0, 0, 6, { bold: true, pstyle: 'Heading1' });
    const view = { caret: { p: 1, ch: 0 }, sel: null, texts: () => m.snapshot(), selRange: () => null };
    const ed = {
      view, editing: { model: m, refused: () => false, finishEdit(pos) { view.caret = pos; } },
      hasDocument: () => true, docName: () => 'hợp đồng.docx', afterCommand() {},
    };
    ed.fmt = new Formatting(ed);
    new PageSetup(ed).insertCoverPage();
    const t = m.snapshot();
    assert.deepEqual(t.slice(0, 3), ['HỢP ĐỒNG', 'Phụ đề hoặc tóm tắt nội dung', '']);
    assert.match(t[3], /^ngày \d+ tháng \d+ năm \d{4}$/);
    assert.deepEqual(t.slice(4), ['Mở đầu', 'Thân']);
    assert.deepEqual(m.deltas(0)[0].attributes, { bold: true, sz: 40, align: 'center', pstyle: 'Title', pp_before: 3600 });
    assert.deepEqual(m.deltas(1)[0].attributes, { italic: true, sz: 28, align: 'center' });
    assert.deepEqual(m.deltas(3)[0].attributes, { align: 'center' });
    assert.deepEqual(m.deltas(4)[0].attributes, { bold: true, pstyle: 'Heading1', pp_pgbb: 1 });
    assert.deepEqual(view.caret, { p: 4, ch: 0 });
  });
});
