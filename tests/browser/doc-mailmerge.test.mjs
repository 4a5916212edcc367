// Mail merge in a real browser against tools/testserver: recipients from a CSV and from a workbook
// openpyxl writes, fields typed through the menu, a skip rule, the preview of record 2 read back by
// pdftotext, and the merged DOCX read by python3-docx; a document with a new comment merges too.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildDir, startServer, launchChromium, clickCaret, pyDocx, openDocx as open } from './harness.mjs';

const shots = path.join(buildDir, 'shots');
let server, base, browser, work;

const texts = (page) => page.evaluate(() => window.__zazaShell.editor.view.texts());
const run = (page, id, params = {}) => page.evaluate(([i, p]) => window.__zazaShell.commands.run(i, p), [id, params]);

function py(script, ...args) {
  const r = spawnSync('/usr/bin/python3', ['-c', script, ...args], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout;
}

// The body paragraphs of a DOCX as python3-docx reads them, and whether it holds comments.
function readDocx(file) {
  return JSON.parse(py(`
import sys, json, docx
d = docx.Document(sys.argv[1])
parts = [p.partname for p in d.part.package.iter_parts()]
print(json.dumps({'paras': [p.text for p in d.paragraphs], 'comments': any(str(n).endswith('/comments.xml') for n in parts)}))
`, file));
}

function pdfText(bytes) {
  const f = path.join(work, `p${Date.now()}.pdf`);
  writeFileSync(f, bytes);
  const r = spawnSync('pdftotext', ['-layout', f, '-'], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout;
}

// The PDF the preview shows.
async function shownPdf(page) {
  const b64 = await page.evaluate(async () => {
    const r = await fetch(document.querySelector('#printPrev iframe.mm-pdf').src);
    const u8 = new Uint8Array(await r.arrayBuffer());
    let bin = '';
    for (const b of u8) bin += String.fromCharCode(b);
    return btoa(bin);
  });
  return Buffer.from(b64, 'base64');
}

// Chooses the recipient file through the command's file chooser.
async function chooseList(page, file) {
  const chooser = page.waitForEvent('filechooser');
  await run(page, 'ui.openRecipientList');
  await (await chooser).setFiles(file);
}

// Runs the merge and returns the saved DOCX's path and its suggested name.
async function finish(page, name) {
  const dl = page.waitForEvent('download');
  assert.equal(await run(page, 'mailings.finish'), true);
  const d = await dl;
  const out = path.join(work, name);
  await d.saveAs(out);
  return { out, suggested: d.suggestedFilename() };
}

const CSV = '\uFEFFHọ tên;Đơn vị;Tỉnh;Email\r\n'
  + 'Nguyễn Văn An;Sở Tài chính;Hà Nội;an@x.vn\r\n'
  + '"Trần Thị Bình";"Công ty ""Sao Mai""";Huế;binh@x.vn\r\n'
  + 'Lê Chí;UBND xã;Đà Nẵng;chi@x.vn\r\n';

before(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'zaza-merge-'));
  mkdirSync(shots, { recursive: true });
  const s = await startServer(900);
  server = s.proc;
  base = `http://127.0.0.1:${s.port}`;
  browser = await launchChromium(path.join(work, 'profile'), { viewport: { width: 1280, height: 860 } });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stdin.end();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('a merge from a CSV: fields, preview of record 2, a skip rule and every record in the merged file', async () => {
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  await open(page, pyDocx(path.join(work, 'Thư mời.docx'), ['Kính gửi «Họ_tên»,', 'Đơn vị: «Đơn_vị» — bản «MERGEREC»', 'Liên hệ: ']));

  // Commands that need a list say so.
  await run(page, 'mailings.checkErrors');
  await page.locator('.toast', { hasText: 'Chưa có danh sách người nhận — Gửi thư › Chọn người nhận' }).first().waitFor();

  const csv = path.join(work, 'khách mời.csv');
  writeFileSync(csv, CSV);
  await chooseList(page, csv);
  await page.locator('.toast', { hasText: 'Đã nạp 3 người nhận, 4 trường: Họ_tên, Đơn_vị, Tỉnh, Email' }).first().waitFor();

  // A field chosen from the menu is typed at the caret.
  await clickCaret(page, 2, Buffer.byteLength('Liên hệ: '));
  await run(page, 'mailings.insertField');
  await page.locator('.fd select').selectOption('Email');
  await page.locator('.fd .fd-ok').click();
  await page.waitForFunction(() => window.__zazaShell.editor.view.texts()[2] === 'Liên hệ: «Email»');
  await run(page, 'mailings.checkErrors');
  await page.locator('.toast', { hasText: 'Không có lỗi: 4 trường khớp danh sách, 3 người nhận' }).first().waitFor();

  // The recipient dialog lists every row; unticking one and ticking it again keeps three.
  await run(page, 'mailings.editRecipients');
  const boxes = page.locator('.mm-list input[type=checkbox]');
  assert.equal(await boxes.count(), 3);
  await boxes.nth(0).uncheck();
  assert.match(await page.locator('.mm-list').textContent(), /khách mời\.csv · 2\/3 được trộn/);
  await page.locator('.mm-list button', { hasText: 'Chọn tất cả' }).click();
  await page.keyboard.press('Escape');
  await page.locator('.mm-list').waitFor({ state: 'detached' });

  // The preview of the next record is record 2, as the native side writes its PDF.
  await run(page, 'mailings.next');
  await page.locator('#printPrev .mm-title', { hasText: 'Trộn thư · bản 2/3' }).waitFor();
  const text = pdfText(await shownPdf(page));
  assert.match(text, /Kính gửi Trần Thị Bình,/);
  assert.match(text, /Công ty "Sao Mai" — bản 2/);
  assert.doesNotMatch(text, /«/);
  await page.screenshot({ path: path.join(shots, 'merge-preview.png') });
  // Stepping wraps around.
  await run(page, 'mailings.next');
  await run(page, 'mailings.next');
  await page.locator('#printPrev .mm-title', { hasText: 'Trộn thư · bản 1/3' }).waitFor();
  await run(page, 'mailings.preview');
  assert.equal(await page.locator('#printPrev').isHidden(), true);

  // A rule that skips one recipient; one that names no column is refused.
  await run(page, 'mailings.rules', { rule: 'SKIPIF' });
  await page.locator('#dlgInput').fill('Quận = 1');
  await page.locator('.dlg-ok').click();
  await page.locator('.toast', { hasText: 'Không hiểu điều kiện — dùng dạng: Trường = giá trị' }).first().waitFor();
  await run(page, 'mailings.rules', { rule: 'SKIPIF' });
  await page.locator('#dlgInput').fill('Tỉnh = hue');
  await page.locator('.dlg-ok').click();
  await page.locator('.toast', { hasText: 'Đã thêm quy tắc — còn 2/3 người nhận' }).first().waitFor();

  const { out, suggested } = await finish(page, 'merged.docx');
  assert.equal(suggested, 'Thư mời-tron-thu.docx');
  await page.locator('.toast', { hasText: 'Đã trộn 2 bản → Thư mời-tron-thu.docx' }).first().waitFor();
  const all = readDocx(out).paras.join('\n');
  assert.match(all, /Kính gửi Nguyễn Văn An,\nĐơn vị: Sở Tài chính — bản 1\nLiên hệ: an@x\.vn/);
  assert.match(all, /Kính gửi Lê Chí,\nĐơn vị: UBND xã — bản 2\nLiên hệ: chi@x\.vn/);
  assert.doesNotMatch(all, /Bình|«/);
  // The document itself keeps its fields.
  assert.deepEqual(await texts(page), ['Kính gửi «Họ_tên»,', 'Đơn vị: «Đơn_vị» — bản «MERGEREC»', 'Liên hệ: «Email»']);
  await page.close();
});

test('a merge from a workbook, of a document with a new comment and an address block', async () => {
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  await page.evaluate(() => localStorage.setItem('zaza-author', 'Phòng Hành chính'));
  await open(page, pyDocx(path.join(work, 'thông báo.docx'), ['Thông báo', '']));
  const xlsx = path.join(work, 'danh sách.xlsx');
  py(`
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(['Họ tên', 'Công ty', 'Địa chỉ'])
ws.append(['Phạm Minh', 'Hoa Sen', '1 Lý Thái Tổ'])
ws.append(['Vũ Lan', 'Bông Lúa', '2 Trần Phú'])
wb.save(sys.argv[1])
`, xlsx);
  await chooseList(page, xlsx);
  await page.locator('.toast', { hasText: 'Đã nạp 2 người nhận, 3 trường: Họ_tên, Công_ty, Địa_chỉ' }).first().waitFor();

  await clickCaret(page, 1, 0);
  await run(page, 'mailings.addressBlock');
  await page.waitForFunction(() => window.__zazaShell.editor.view.texts().join('\n').includes('«Địa_chỉ»'));

  // A comment added in the page is baked into the document before the merge.
  await page.evaluate(() => {
    const v = window.__zazaShell.editor.view;
    v.placeCaret({ p: 0, ch: 0 }, { p: 0, ch: 5 });
  });
  await run(page, 'review.newComment');
  await page.locator('#dlgInput').fill('Ghi chú mới');
  await page.locator('.dlg-ok').click();
  await page.locator('.cmtpane .cmtcard').first().waitFor();

  const { out } = await finish(page, 'wb.docx');
  const got = readDocx(out);
  const all = got.paras.join('\n');
  for (const v of ['Phạm Minh', 'Hoa Sen', '1 Lý Thái Tổ', 'Vũ Lan', 'Bông Lúa', '2 Trần Phú']) assert.ok(all.includes(v), v);
  assert.doesNotMatch(all, /«/);
  assert.equal(got.comments, true);
  await page.close();
});

test('a list without rows is refused and the merge refuses more records than it sends', async () => {
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  await open(page, pyDocx(path.join(work, 'nhiều.docx'), ['Chào «Tên»']));
  const empty = path.join(work, 'trống.csv');
  writeFileSync(empty, 'Tên,Email\n\n');
  await chooseList(page, empty);
  await page.locator('.toast', { hasText: 'Danh sách trống — dòng đầu phải là tên cột' }).first().waitFor();

  const many = path.join(work, 'nhiều.tsv');
  writeFileSync(many, ['Tên\tSố', ...Array.from({ length: 2001 }, (_, i) => `N${i}\t${i}`)].join('\n'));
  await chooseList(page, many);
  await page.locator('.toast', { hasText: 'Đã nạp 2001 người nhận' }).first().waitFor();
  let merges = 0;
  page.on('request', (r) => { if (new URL(r.url()).pathname === '/docx-merge') merges++; });
  await run(page, 'mailings.finish');
  await page.locator('.toast', { hasText: 'Mỗi lần trộn tối đa 2000 bản — đang chọn 2001' }).first().waitFor();
  assert.equal(merges, 0);
  await page.close();
});
