// References and page layout in a real browser (Debian chromium through playwright-core) against
// tools/testserver: a table of contents whose page numbers are the pages where the application's
// own PDF of the document shows each heading (pdftotext page by page); and a page setup journey
// (A4 landscape with the decree margins, a typed header, fields and a bookmark) whose saved DOCX
// python3-docx and the ZIP itself read back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildDir, startServer, launchChromium, clickCaret, openDocx as open, saveDocx } from './harness.mjs';

const shots = path.join(buildDir, 'shots');
let server, base, browser, work;

const texts = (page) => page.evaluate(() => window.__zazaShell.editor.view.texts());
const run = (page, id, params = {}) => page.evaluate(([i, p]) => window.__zazaShell.commands.run(i, p), [id, params]);
const rebuilt = (page) => page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model, null, { timeout: 60000 });
// The last toast's text, without the sign before it.
const lastToast = (page) => page.evaluate(() => ([...document.querySelectorAll('.toast')].map((t) => t.textContent).at(-1) || '').replace(/^\S+ /, ''));

const py = (code, ...args) => {
  const r = spawnSync('/usr/bin/python3', ['-c', code, ...args], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout;
};

const submitForm = async (page, values) => {
  const inputs = page.locator('.fd input, .fd select');
  for (const [i, v] of values) {
    const el = inputs.nth(i);
    if ((await el.evaluate((e) => e.tagName)) === 'SELECT') await el.selectOption(v);
    else await el.fill(String(v));
  }
  await page.locator('.fd .fd-ok').click();
};

before(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'zaza-refs-'));
  mkdirSync(shots, { recursive: true });
  const s = await startServer(600);
  server = s.proc;
  base = `http://127.0.0.1:${s.port}`;
  browser = await launchChromium(path.join(work, 'profile'), { viewport: { width: 1280, height: 900 } });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stdin.end();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('the table of contents gives the pages where the PDF of the document shows each heading', async () => {
  const file = path.join(work, 'muc-luc.docx');
  // Headings at uneven places: some after long text, one after a page break, one of level 3.
  py(`
import sys, docx
d = docx.Document()
d.add_paragraph('Lời nói đầu của tài liệu.')
body = 'Văn bản dài để lấp đầy trang giấy, lặp lại nhiều lần cho đủ dòng. ' * 12
for i, (title, level, paras) in enumerate([('Chương một', 1, 6), ('Mục một chấm một', 2, 9), ('Chương hai', 1, 3),
                                          ('Tiểu mục ba', 3, 7), ('Chương ba', 1, 2)]):
    if i == 2: d.add_page_break()
    d.add_heading(title, level)
    for _ in range(paras): d.add_paragraph(body)
d.save(sys.argv[1])
`, file);
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  await open(page, file);
  // Every heading laid out, with its boxes.
  await page.waitForFunction(() => {
    const v = window.__zazaShell.editor.view;
    return v.meta && (v.meta.heads || []).length === 5 && v.meta.heads.every(([p]) => v.geom.byPara.has(p));
  }, null, { timeout: 60000 });
  await clickCaret(page, 0, 0);
  await run(page, 'references.toc', { levels: 3 });
  assert.equal(await lastToast(page), 'Đã chèn mục lục (cập nhật: Tham chiếu › Cập nhật bảng)');
  let t = await texts(page);
  assert.equal(t[0], 'MỤC LỤC');
  // The table moved the headings: once laid out again, an update writes their pages now.
  await page.waitForFunction(() => {
    const v = window.__zazaShell.editor.view;
    return (v.meta.heads || []).length === 5 && v.meta.heads[0][0] > 6 && v.meta.heads.every(([p]) => v.geom.byPara.has(p));
  }, null, { timeout: 60000 });
  // Inserting again updates the one table rather than adding another.
  await run(page, 'references.toc', {});
  assert.equal(await lastToast(page), 'Đã cập nhật mục lục');
  t = await texts(page);
  assert.equal(t.filter((s) => s === 'MỤC LỤC').length, 1);
  const entries = t.slice(1, 6).map((s) => s.split('\t'));
  assert.deepEqual(entries.map((e) => e[0]), ['Chương một', 'Mục một chấm một', 'Chương hai', 'Tiểu mục ba', 'Chương ba']);
  // Tab stop and indent of the entries as the saved document has them.
  const saved = await saveDocx(page, path.join(work, 'muc-luc-saved.docx'));
  const tabs = JSON.parse(py(`
import sys, json, docx
d = docx.Document(sys.argv[1])
out = []
for p in d.paragraphs[1:6]:
    ts = p.paragraph_format.tab_stops
    ind = p.paragraph_format.left_indent
    out.append([len(ts), str(ts[0].alignment) if len(ts) else '', str(ts[0].leader) if len(ts) else '', ind.pt if ind else 0])
print(json.dumps(out))
`, saved));
  for (const [n, align, leader] of tabs) {
    assert.equal(n, 1);
    assert.match(align, /RIGHT/);
    assert.match(leader, /DOT/);
  }
  assert.ok(tabs[1][3] > tabs[0][3], 'a level-2 entry is indented');
  // The application's own PDF of the document, page by page.
  const pdf = await page.evaluate(async () => {
    const r = await fetch('/pdf', { method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ ops: window.__zazaShell.session.engineSeq() }) });
    const u8 = new Uint8Array(await r.arrayBuffer());
    let bin = '';
    for (const b of u8) bin += String.fromCharCode(b);
    return btoa(bin);
  });
  const pdfFile = path.join(work, 'muc-luc.pdf');
  writeFileSync(pdfFile, Buffer.from(pdf, 'base64'));
  const pageText = (n) => spawnSync('pdftotext', ['-enc', 'UTF-8', '-f', String(n), '-l', String(n), pdfFile, '-'], { encoding: 'utf8' }).stdout;
  const pages = new Set();
  for (const [title, num] of entries) {
    const n = Number(num);
    assert.ok(n >= 1, `${title}: ${num}`);
    pages.add(n);
    // The heading line stands on that page and not on the one before; page 1 also holds the table,
    // where each title is a line of its own too.
    const count = (k) => pageText(k).split('\n').map((x) => x.trim()).filter((x) => x === title).length;
    const inToc = (k) => (k === 1 ? 1 : 0);
    assert.ok(count(n) > inToc(n), `${title} on page ${n}`);
    if (n > 1) assert.equal(count(n - 1), inToc(n - 1), `${title} not on page ${n - 1}`);
  }
  assert.ok(pages.size >= 3, 'the headings lie on several pages');
  await page.screenshot({ path: path.join(shots, 'doc-toc.png') });
  // The navigation pane lists the headings; a click puts the caret at one.
  await run(page, 'view.navigationPane');
  assert.deepEqual(await page.$$eval('.navpane .navhead', (els) => els.map((e) => e.textContent)), entries.map((e) => e[0]));
  await page.locator('.navpane .navhead', { hasText: 'Chương hai' }).click();
  const at = await page.evaluate(() => window.__zazaShell.editor.view.caret);
  assert.deepEqual([(await texts(page))[at.p], at.ch], ['Chương hai', 0]);
  const shown = Number(entries.find((e) => e[0] === 'Chương hai')[1]) - 1;
  await page.waitForSelector(`#view .pagebox[data-page="${shown}"] canvas.page[data-shown="worker"]`);
  await page.screenshot({ path: path.join(shots, 'doc-navpane.png') });
  await run(page, 'view.navigationPane');
  assert.equal(await page.locator('.navpane').count(), 0);
  // Removing takes the table away and leaves the text.
  await run(page, 'references.removeToc');
  t = await texts(page);
  assert.equal(t[0], 'Lời nói đầu của tài liệu.');
  await page.close();
});

test('page setup, a typed header, fields and a bookmark reach the saved document', async () => {
  const file = path.join(work, 'thiet-lap.docx');
  py(`
import sys, docx
d = docx.Document()
d.add_paragraph('Ngày lập: ')
d.add_paragraph('Điều khoản thanh toán')
d.save(sys.argv[1])
`, file);
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  await open(page, file);
  await page.waitForFunction(() => !!window.__zazaShell.session.docInfo, null, { timeout: 60000 });
  // Custom margins: the preview names the decree's margins once they are typed.
  await run(page, 'layout.pageSetup');
  await page.waitForSelector('.fd');
  await submitForm(page, [[0, 20], [1, 20], [2, 30], [3, 15], [4, 'A4']]);
  await page.waitForSelector('.fd', { state: 'detached' });
  // Margins that leave no room to write are refused and nothing changes.
  await run(page, 'layout.pageSetup');
  await page.waitForSelector('.fd');
  await page.locator('.fd input').nth(2).fill('150');
  await page.locator('.fd input').nth(3).fill('150');
  assert.equal(await page.locator('.fd-preview').textContent(), 'NĐ 30/2020: trên/dưới 20–25, trái 30–35, phải 15–20 mm');
  await page.locator('.fd .fd-ok').click();
  await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.endsWith('Lề quá rộng: trang còn chưa đến 2 cm để viết')));
  // A4 landscape with the decree's margins.
  await run(page, 'layout.pageSetup');
  await page.waitForSelector('.fd');
  await submitForm(page, [[0, 20], [1, 20], [2, 30], [3, 15], [4, 'A4'], [5, 'landscape']]);
  await rebuilt(page);
  await page.waitForFunction(() => {
    const i = window.__zazaShell.session.docInfo;
    return i && i.page && i.page.w > i.page.h;
  }, null, { timeout: 60000 });
  await run(page, 'layout.pageSetup');
  await page.waitForSelector('.fd');
  assert.equal(await page.locator('.fd-preview').textContent(), '✓ đúng lề NĐ 30/2020 (20/20/30/15 mm)');
  await page.locator('.fd .fd-cancel').click();
  // A header in three parts.
  await run(page, 'insert.header', { preset: 'blankThree' });
  await page.locator('#dlgInput').fill('CÔNG TY MORVEX | Báo cáo | Mật');
  await page.locator('#dlg .dlg-ok').click();
  await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.endsWith('Đã cập nhật đầu trang')), null, { timeout: 60000 });
  await rebuilt(page);
  await page.waitForFunction(() => window.__zazaShell.editor.view.texts()[0] === 'Ngày lập: ', null, { timeout: 60000 });
  // A date field after the text, a bookmark on the Vietnamese word at the caret.
  await clickCaret(page, 0, Buffer.byteLength('Ngày lập: '));
  await run(page, 'insert.field');
  await page.waitForSelector('.fd');
  await submitForm(page, [[0, 'DATE']]);
  await page.waitForFunction(() => /^Ngày lập: \d\d\/\d\d\/\d{4}$/.test(window.__zazaShell.editor.view.texts()[0]));
  await clickCaret(page, 1, Buffer.byteLength('Điều'));
  await run(page, 'insert.bookmark');
  await page.waitForSelector('.fd');
  const long = `Điều_khoản_${'a'.repeat(29)}`;
  await submitForm(page, [[0, long]]);
  await page.waitForFunction((n) => [...document.querySelectorAll('.toast')].some((t) => t.textContent.endsWith(`Đã đặt dấu trang “${n}”`)), long);
  await page.screenshot({ path: path.join(shots, 'doc-pagesetup.png') });
  const saved = await saveDocx(page, path.join(work, 'thiet-lap-saved.docx'));
  const got = JSON.parse(py(`
import sys, json, docx, zipfile, re
d = docx.Document(sys.argv[1])
s = d.sections[0]
mm = lambda v: round(v.mm)
xml = zipfile.ZipFile(sys.argv[1]).read('word/document.xml').decode()
print(json.dumps({
  'orient': str(s.orientation), 'w': mm(s.page_width), 'h': mm(s.page_height),
  'margins': [mm(s.top_margin), mm(s.bottom_margin), mm(s.left_margin), mm(s.right_margin)],
  'header': [p.text for p in s.header.paragraphs],
  'fields': re.findall(r'<w:instrText[^>]*>([^<]*)<', xml) + re.findall(r'w:instr="([^"]*)"', xml),
  'bookmarks': re.findall(r'<w:bookmarkStart[^>]*w:name="([^"]*)"', xml),
}))
`, saved));
  assert.match(got.orient, /LANDSCAPE/);
  assert.deepEqual([got.w, got.h], [297, 210]);
  assert.deepEqual(got.margins, [20, 20, 30, 15]);
  assert.deepEqual(got.header, ['CÔNG TY MORVEX\tBáo cáo\tMật']);
  assert.ok(got.fields.some((f) => f.includes('DATE') && f.includes('dd/MM/yyyy')), JSON.stringify(got.fields));
  assert.deepEqual(got.bookmarks, [long]);
  // Saved as a template: a .dotx package whose main part says so, and python3-docx still reads it.
  const dl = page.waitForEvent('download');
  await run(page, 'file.saveTemplate');
  const d = await dl;
  assert.equal(d.suggestedFilename(), 'thiet-lap.dotx');
  const dotx = path.join(work, 'thiet-lap.dotx');
  await d.saveAs(dotx);
  const tpl = JSON.parse(py(`
import sys, json, zipfile, re, docx
z = zipfile.ZipFile(sys.argv[1])
types = z.read('[Content_Types].xml').decode()
main = re.search(r'<Override[^>]*PartName="/word/document.xml"[^>]*/>', types).group(0)
from docx.opc.package import OpcPackage
print(json.dumps({'zip': re.search(r'ContentType="([^"]*)"', main).group(1),
                  'docx': OpcPackage.open(sys.argv[1]).main_document_part.content_type}))
`, dotx));
  const TEMPLATE = 'application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml';
  assert.deepEqual(tpl, { zip: TEMPLATE, docx: TEMPLATE });
  const read = py(`
import sys, zipfile, shutil, tempfile, os, docx
# python3-docx opens only the document content type: read the template's body through a copy
# whose main part is declared a document, as Word does when it starts a document from it.
src = zipfile.ZipFile(sys.argv[1])
tmp = os.path.join(tempfile.mkdtemp(), 'x.docx')
with zipfile.ZipFile(tmp, 'w') as out:
    for i in src.infolist():
        data = src.read(i.filename)
        if i.filename == '[Content_Types].xml':
            data = data.replace(b'template.main+xml', b'document.main+xml')
        out.writestr(i, data)
d = docx.Document(tmp)
print(d.paragraphs[1].text)
print(d.sections[0].header.paragraphs[0].text)
`, dotx);
  assert.equal(read, 'Điều khoản thanh toán\nCÔNG TY MORVEX\tBáo cáo\tMật\n');
  await page.close();
});

test('a CSV file inserted at the caret becomes a table of its header and first 1000 rows', async () => {
  const file = path.join(work, 'bang.docx');
  py(`
import sys, docx
d = docx.Document()
d.add_paragraph('Danh sách lớp')
d.save(sys.argv[1])
`, file);
  // 1500 rows; a quoted cell holding a line break and a tab.
  const rows = ['Họ tên,Điểm', '"Lê\nVăn\tAn",9'];
  for (let i = 2; i <= 1500; i++) rows.push(`Người ${i},${i % 10}`);
  const csv = path.join(work, 'ds.csv');
  writeFileSync(csv, rows.join('\r\n'));
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  await open(page, file);
  await rebuilt(page);
  await clickCaret(page, 0, Buffer.byteLength('Danh sách lớp'));
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), run(page, 'insert.object')]);
  await chooser.setFiles(csv);
  await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.endsWith('Đã chèn bảng từ ds.csv')), null, { timeout: 0 });
  await rebuilt(page);
  const saved = await saveDocx(page, path.join(work, 'bang-saved.docx'));
  const got = JSON.parse(py(`
import sys, json, docx
d = docx.Document(sys.argv[1])
t = d.tables[0]
print(json.dumps({'first': d.paragraphs[0].text, 'rows': len(t.rows),
  'head': [c.text for c in t.rows[0].cells], 'one': [c.text for c in t.rows[1].cells], 'last': [c.text for c in t.rows[-1].cells]}))
`, saved));
  assert.deepEqual(got, { first: 'Danh sách lớp', rows: 1001, head: ['Họ_tên', 'Điểm'], one: ['Lê Văn An', '9'], last: ['Người 1000', '0'] });
  await page.close();
});
