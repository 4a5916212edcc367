// Unsaved work and formatting in a real browser (Debian chromium through playwright-core) against
// tools/testserver: typed text comes back after a reload, but not into a changed file of the same
// name; on the desktop (the window's start-up script in the page) the autosaved drafts are listed
// on the welcome page, opened and deleted. Then a formatting journey through the toolbar and the
// command table (font, size, bold, numbering with levels and a restart, a character style, a
// style set, paragraph spacing) whose saved DOCX python3-docx reads back and LibreOffice prints
// with its list numbers; and the styles pane and the horizontal line, read back the same way.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildDir, root, startServer, launchChromium, clickCaret, pyDocx, openDocx as open, saveDocx, waitForAsync } from './harness.mjs';

const shots = path.join(buildDir, 'shots');
const startup = path.join(root, 'vura-ziroda-dud/src/shell/startup.js');
let server, base, browser, work;

const texts = (page) => page.evaluate(() => window.__zazaShell.editor.view.texts());

const clickAt = clickCaret;

// Selects whole paragraphs from..to through the view.
const selectParas = (page, from, to) => page.evaluate(([a, b]) => {
  const v = window.__zazaShell.editor.view;
  const t = v.texts();
  v.sel = { a: { p: a, ch: 0 }, b: { p: b, ch: new TextEncoder().encode(t[b]).length } };
  v.caret = v.sel.b;
  // As a user's selection does: the editor keeps its anchors, so that a change coming back from
  // the native side puts this selection back rather than the one before it.
  v.moved();
}, [from, to]);

// After a change made through the native side, the page has its new document laid out.
const rebuilt = (page) => page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model, null, { timeout: 60000 });

const run = (page, id, params = {}) => page.evaluate(([i, p]) => window.__zazaShell.commands.run(i, p), [id, params]);

before(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'zaza-persist-'));
  mkdirSync(shots, { recursive: true });
  // The desktop draft store of this run's server.
  process.env.ZAZA_AUTOSAVE_DIR = path.join(work, 'autosave');
  mkdirSync(process.env.ZAZA_AUTOSAVE_DIR);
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

test('typed text survives a reload, only into the same file', async () => {
  const page = await browser.newPage();
  const file = pyDocx(path.join(work, 'báo cáo.docx'), ['Tiêu đề', 'Đoạn một.']);
  await page.goto(`${base}/`);
  await open(page, file);
  await clickAt(page, 1, Buffer.byteLength('Đoạn một.'));
  await page.keyboard.type(' Thêm chữ 😀');
  await page.waitForFunction(() => document.getElementById('saveChip').textContent === 'Đã lưu nháp');
  assert.match(await page.locator('#draftChip').textContent(), /^Đã lưu nháp /);

  await page.reload();
  await open(page, file);
  assert.deepEqual(await texts(page), ['Tiêu đề', 'Đoạn một. Thêm chữ 😀']);
  // A letter typed just before another file replaces this one is kept too: the draft waits
  // 800 ms after the last change, the opening of the other file does not.
  const other = pyDocx(path.join(work, 'khác.docx'), ['Tệp khác']);
  await clickAt(page, 1, Buffer.byteLength('Đoạn một. Thêm chữ 😀'));
  await page.keyboard.type('!');
  await page.locator('#file').setInputFiles(other);
  await page.waitForFunction(() => window.__zazaShell.editor.view.texts()[0] === 'Tệp khác', null, { timeout: 60000 });
  await open(page, file);
  await page.waitForFunction(() => window.__zazaShell.editor.view.texts()[1] === 'Đoạn một. Thêm chữ 😀!', null, { timeout: 60000 });
  // The welcome page lists the file among the recent ones.
  await page.evaluate(() => window.__zazaShell.goHome());
  assert.equal(await page.locator('#wlRecentH').textContent(), 'Gần đây');
  assert.match(await page.locator('#wlRecent li').first().textContent(), /báo cáo\.docx/);

  // A file of the same name whose paragraphs changed is another document: no draft for it.
  pyDocx(file, ['Tiêu đề', 'Đoạn một đã sửa.']);
  await page.reload();
  await open(page, file);
  assert.deepEqual(await texts(page), ['Tiêu đề', 'Đoạn một đã sửa.']);
  await page.close();
});

test('on the desktop, autosaved drafts are listed, opened and deleted', async () => {
  const page = await browser.newPage();
  await page.addInitScript({ path: startup });
  const file = pyDocx(path.join(work, 'nháp.docx'), ['Một dòng']);
  await page.goto(`${base}/`);
  assert.equal(await page.evaluate(() => window.__zazaDesktop), true);
  await open(page, file);
  await clickAt(page, 0, 0);
  await page.keyboard.type('Kế hoạch a/b:c — ');
  // The desktop draft store takes the document half a second after the last change.
  await waitForAsync(page, async () => {
    const r = await fetch('/autosave/list');
    const list = await r.json();
    return list.length === 1 && list[0].title === 'Kế hoạch a b c — Một dòng';
  });

  await page.evaluate(() => window.__zazaShell.goHome());
  await page.waitForSelector('#wlDrafts li');
  assert.equal(await page.locator('#wlDraftsH').textContent(), 'Bản nháp tự động');
  assert.equal(await page.locator('#wlDraftsH').isVisible(), true);
  assert.match(await page.locator('#wlDrafts li').first().textContent(), /Kế hoạch a b c/);
  await page.screenshot({ path: path.join(shots, 'welcome-drafts.png') });

  await page.locator('#wlDrafts li').first().click();
  await page.waitForFunction(() => document.body.classList.contains('hasdoc') && window.__zazaShell.editor.editing.model);
  assert.equal(await page.locator('#sbName').textContent(), 'Kế hoạch a b c — Một dòng.docx');
  assert.deepEqual(await texts(page), ['Kế hoạch a/b:c — Một dòng']);

  await page.evaluate(() => window.__zazaShell.goHome());
  await page.waitForSelector('#wlDrafts li .wl-del');
  await page.locator('#wlDrafts li .wl-del').first().click();
  await page.waitForFunction(() => document.getElementById('wlDraftsH').hidden);
  assert.equal(await page.locator('#wlDrafts li').count(), 0);
  await page.close();
});

test('formatting through the toolbar and the commands is saved as Word formats', async () => {
  const page = await browser.newPage();
  const file = pyDocx(path.join(work, 'định dạng.docx'), ['Báo cáo', 'Mục một', 'Ý nhỏ', 'Mục hai', 'Mục ba', 'Lại từ đầu', 'Ghi chú quan trọng']);
  await page.goto(`${base}/`);
  await open(page, file);

  // Font from the drop-down, size from the size box, bold from its button: the first paragraph.
  await selectParas(page, 0, 0);
  await page.locator('#fontPill').click();
  await page.locator('#fontDrop .tb-font', { hasText: /^Arial$/ }).click();
  await selectParas(page, 0, 0);
  await page.locator('#sizepill').fill('20');
  await page.locator('#sizepill').press('Enter');
  await selectParas(page, 0, 0);
  await page.locator('#fmtBold').click();
  assert.equal(await page.locator('#fmtBold').getAttribute('aria-pressed'), 'true');

  // Numbering on the items, one level deeper for the second, a restart at the sixth.
  await selectParas(page, 1, 5);
  await page.locator('#listNum').click();
  await page.waitForFunction(() => window.__zazaShell.editor.view.texts()[1].startsWith('1.\t'), null, { timeout: 30000 });
  await clickAt(page, 2, 0);
  await page.keyboard.press('Tab');
  await page.waitForFunction(() => {
    const t = window.__zazaShell.editor.view.texts();
    return t[3].startsWith('2.\t') && t[5].startsWith('4.\t');
  }, null, { timeout: 30000 });
  await clickAt(page, 5, Buffer.byteLength('4.\t'));
  assert.equal(await run(page, 'para.restartNumbering'), true);
  await page.waitForFunction(() => window.__zazaShell.editor.view.texts()[5].startsWith('1.\t'), null, { timeout: 30000 });

  // Paragraph spacing, alignment, a link refused for its scheme.
  await selectParas(page, 6, 6);
  await page.locator('#alC').click();
  await run(page, 'para.lineSpacing', { value: 1.5 });

  // A character style through its dialog, then the style set (both go through the native side).
  await selectParas(page, 6, 6);
  await run(page, 'format.charStyle');
  await page.locator('.fd input[type=text]').fill('Nhấn mạnh đỏ');
  await page.locator('.fd .fd-ok').click();
  await page.locator('.toast', { hasText: 'Đã áp dụng kiểu ký tự “Nhấn mạnh đỏ”' }).first().waitFor({ timeout: 30000 });
  await page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model, null, { timeout: 60000 });
  await run(page, 'design.styleSet', { name: 'nd30' });
  await page.locator('.toast', { hasText: 'Đã áp dụng bộ kiểu' }).first().waitFor({ timeout: 30000 });
  await page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model, null, { timeout: 60000 });
  await page.waitForSelector('#view .pagebox[data-page="0"] canvas.page[data-shown="worker"]');
  // The readout follows the new layout by itself: no click or key is needed to see the set's font.
  await page.waitForFunction(() => document.getElementById('fontPill').textContent === 'Times New Roman', null, { timeout: 30000 });
  await page.screenshot({ path: path.join(shots, 'format-journey.png') });

  const saved = await saveDocx(page, path.join(work, 'saved.docx'));

  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, json, docx
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
out = []
for p in d.paragraphs:
    ppr = p._p.pPr
    num = ppr.find(qn('w:numPr')) if ppr is not None else None
    out.append({
        'text': p.text,
        'runs': [[r.text, r.font.name, r.font.size.pt if r.font.size else None, r.bold, r.style.style_id if r.style is not None and r.style.type == 2 else None] for r in p.runs],
        'num': None if num is None else [num.find(qn('w:numId')).get(qn('w:val')), num.find(qn('w:ilvl')).get(qn('w:val')) if num.find(qn('w:ilvl')) is not None else '0'],
        'align': str(p.paragraph_format.alignment) if p.paragraph_format.alignment is not None else None,
        'line': p.paragraph_format.line_spacing,
    })
styles = {s.style_id: [s.name, s.font.name, s.font.size.pt if s.font.size else None, s.font.bold, s.font.italic, str(s.font.color.rgb) if s.font.color and s.font.color.type else None] for s in d.styles if hasattr(s, 'font')}
print(json.dumps({'paras': out, 'styles': {k: styles[k] for k in ('Normal', 'Heading1', 'Nhanmanhdo') if k in styles}}))
`, saved], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const got = JSON.parse(r.stdout);
  const paras = got.paras;
  // The labels the page shows are the file's numbering, not text of its paragraphs.
  assert.deepEqual(paras.map((p) => p.text), ['Báo cáo', 'Mục một', 'Ý nhỏ', 'Mục hai', 'Mục ba', 'Lại từ đầu', 'Ghi chú quan trọng']);
  assert.deepEqual(paras[0].runs[0].slice(1, 4), ['Arial', 20, true]);
  assert.deepEqual(paras[2].num?.[1], '1');
  assert.ok(paras[1].num && paras[3].num && paras[1].num[0] === paras[3].num[0], 'one list');
  assert.ok(paras[5].num && paras[5].num[0] !== paras[1].num[0], 'the restart is another list');
  assert.equal(paras[0].num, null);
  assert.match(paras[6].align, /CENTER/);
  assert.equal(paras[6].line, 1.5);
  assert.equal(paras[6].runs[0][4], 'Nhanmanhdo');
  assert.deepEqual(got.styles.Nhanmanhdo.slice(0, 1), ['Nhấn mạnh đỏ']);
  assert.deepEqual(got.styles.Nhanmanhdo.slice(4), [true, 'C00000']);
  assert.deepEqual(got.styles.Normal.slice(1, 3), ['Times New Roman', 14]);

  assert.equal(spawnSync('xmllint', ['--version']).status, 0);
  const unzip = spawnSync('/usr/bin/python3', ['-c', `
import sys, zipfile, subprocess
z = zipfile.ZipFile(sys.argv[1])
for n in ('word/document.xml', 'word/styles.xml', 'word/numbering.xml'):
    if n in z.namelist():
        r = subprocess.run(['xmllint', '--noout', '-'], input=z.read(n))
        if r.returncode: sys.exit(f'{n} is not well-formed')
`, saved], { encoding: 'utf8' });
  assert.equal(unzip.status, 0, unzip.stderr);

  // LibreOffice prints the numbers the labels say.
  const pdfDir = path.join(work, 'pdf');
  const so = spawnSync('soffice', ['--headless', '--norestore', `-env:UserInstallation=file://${path.join(work, 'lo')}`,
    '--convert-to', 'pdf', '--outdir', pdfDir, saved], { encoding: 'utf8' });
  assert.equal(so.status, 0, so.stderr);
  const text = spawnSync('pdftotext', ['-enc', 'UTF-8', '-layout', path.join(pdfDir, 'saved.pdf'), '-'], { encoding: 'utf8' }).stdout;
  assert.match(text, /1\.\s+Mục một/);
  assert.match(text, /2\.\s+Mục hai/);
  assert.match(text, /1\.\s+Lại từ đầu/);
  await page.close();
});

test('the styles pane applies, creates, changes and deletes styles; a horizontal line is a bottom border', async () => {
  const page = await browser.newPage();
  const file = pyDocx(path.join(work, 'kiểu.docx'), ['Mở đầu', 'Thân bài', 'Kết luận ở đây']);
  await page.goto(`${base}/`);
  await open(page, file);
  await clickAt(page, 1, 2);

  // The Styles group's launcher opens the pane.
  await page.locator('.rb-group[aria-label="Kiểu"] .rb-launch').click();
  const pane = page.locator('.stylepane');
  const row = (id) => pane.locator(`.stylerow[data-id="${id}"]`);
  await row('Heading1').waitFor({ timeout: 30000 });
  assert.equal(await pane.getAttribute('aria-label'), 'Quản lý kiểu');
  assert.equal(await row('Heading1').locator('.stylename').textContent(), 'Đầu mục 1');
  assert.equal(await row('Heading1').locator('.stylename').evaluate((e) => getComputedStyle(e).fontWeight), '700');
  assert.equal(await row('Heading1').getByRole('button', { name: /^Xoá/ }).count(), 0, 'a built-in style cannot be deleted');
  await run(page, 'styles.pane');
  assert.equal(await pane.count(), 0, 'the same command closes it');
  await page.locator('.rb-group[aria-label="Kiểu"] .rb-launch').click();
  await row('Heading1').waitFor({ timeout: 30000 });
  assert.equal(await page.evaluate(() => window.__zazaShell.commands.checked('styles.pane')), true);

  // A click applies a style to the caret paragraph.
  await row('Heading1').locator('.stylename').click();
  await page.locator('.toast', { hasText: 'Đã áp dụng kiểu Heading1' }).first().waitFor({ timeout: 30000 });
  await rebuilt(page);

  // "+" makes a style of the caret's formatting; the new one can be changed and deleted.
  await clickAt(page, 2, 1);
  await pane.getByRole('button', { name: 'Tạo kiểu mới' }).click();
  await page.locator('.fd [data-key="name"]').fill('Ghi chú riêng');
  await page.locator('.fd .fd-ok').click();
  await page.locator('.toast', { hasText: 'Đã tạo kiểu “Ghi chú riêng”' }).first().waitFor({ timeout: 30000 });
  await row('Ghichurieng').waitFor({ timeout: 30000 });
  assert.equal(await row('Ghichurieng').locator('.stylename').evaluate((e) => getComputedStyle(e).fontStyle), 'normal');
  await rebuilt(page);
  await row('Ghichurieng').getByRole('button', { name: /^Sửa/ }).click();
  await page.locator('.fd [data-key="italic"]').check();
  await page.locator('.fd .fd-ok').click();
  await page.locator('.toast', { hasText: 'Đã sửa kiểu “Ghi chú riêng”' }).first().waitFor({ timeout: 30000 });
  await page.waitForFunction(() => {
    const n = document.querySelector('.stylepane .stylerow[data-id="Ghichurieng"] .stylename');
    return n && getComputedStyle(n).fontStyle === 'italic';
  }, null, { timeout: 30000 });
  await rebuilt(page);
  const afterModify = await saveDocx(page, path.join(work, 'kiểu-1.docx'));

  await row('Ghichurieng').getByRole('button', { name: /^Xoá/ }).click();
  await page.locator('#dlg .dlg-ok').click();
  await page.locator('.toast', { hasText: 'Đã xoá kiểu “Ghi chú riêng”' }).first().waitFor({ timeout: 30000 });
  await row('Ghichurieng').waitFor({ state: 'detached', timeout: 30000 });
  await rebuilt(page);
  const afterDelete = await saveDocx(page, path.join(work, 'kiểu-2.docx'));

  // A horizontal line in the middle of a paragraph borders the new paragraph at once; at the end
  // of one it waits for the new paragraph's text (and says so).
  await clickAt(page, 0, Buffer.byteLength('Mở'));
  await run(page, 'insert.horizontalLine');
  assert.deepEqual((await texts(page)).slice(0, 2), ['Mở', ' đầu']);
  await page.waitForFunction(() => (window.__zazaShell.layoutText || []).length === 4, null, { timeout: 30000 });
  await clickAt(page, 3, Buffer.byteLength('Kết luận ở đây'));
  await run(page, 'insert.horizontalLine');
  await page.locator('.toast', { hasText: 'Đường kẻ ngang hiện dưới đoạn mới khi đoạn có chữ' }).first().waitFor({ timeout: 30000 });
  await page.keyboard.type('Dưới');
  await page.waitForFunction(() => window.__zazaShell.editor.view.texts()[4] === 'Dưới', null, { timeout: 30000 });
  await page.waitForFunction(() => (window.__zazaShell.layoutText || []).length === 5, null, { timeout: 30000 });
  await page.evaluate(() => { document.querySelector('.stylepane').scrollTop = 0; });
  await page.screenshot({ path: path.join(shots, 'styles-pane.png') });
  const saved = await saveDocx(page, path.join(work, 'kiểu-3.docx'));

  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, json, docx
from docx.oxml.ns import qn
def read(f):
    d = docx.Document(f)
    paras = []
    for p in d.paragraphs:
        ppr = p._p.pPr
        bdr = ppr.find(qn('w:pBdr')) if ppr is not None else None
        paras.append([p.text, p.style.style_id, None if bdr is None else [c.tag.split('}')[1] for c in bdr]])
    styles = {s.style_id: [s.name, s.font.italic] for s in d.styles if s.style_id in ('Ghichurieng',)}
    return {'paras': paras, 'styles': styles}
print(json.dumps([read(f) for f in sys.argv[1:]]))
`, afterModify, afterDelete, saved], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const [modified, deleted, lined] = JSON.parse(r.stdout);
  assert.deepEqual(modified.styles.Ghichurieng, ['Ghi chú riêng', true]);
  assert.deepEqual(modified.paras.map((p) => p[1]), ['Normal', 'Heading1', 'Ghichurieng']);
  assert.deepEqual(deleted.styles, {}, 'the deleted style is gone');
  assert.deepEqual(deleted.paras.map((p) => p[1]), ['Normal', 'Heading1', 'Normal'], 'its paragraphs are Normal again');
  assert.deepEqual(lined.paras.map(([t, , b]) => [t, b]),
    [['Mở', null], [' đầu', ['bottom']], ['Thân bài', null], ['Kết luận ở đây', null], ['Dưới', ['bottom']]]);
  await page.close();
});

test('a link takes web addresses only', async () => {
  const page = await browser.newPage();
  const file = pyDocx(path.join(work, 'liên kết.docx'), ['Xem trang này']);
  await page.goto(`${base}/`);
  await open(page, file);
  for (const [answer, ok] of [['javascript:alert(1)', false], ['https://example.vn', true]]) {
    await selectParas(page, 0, 0);
    await page.keyboard.press('Control+k');
    await page.locator('#dlgInput').fill(answer);
    await page.locator('#dlgInput').press('Enter');
    const hrefs = await page.evaluate(() => window.__zazaShell.session.engineSeq().filter((o) => o[0] === 'fmt' && /,href,/.test(o[3])).map((o) => o[3]));
    assert.equal(hrefs.length, ok ? 1 : 0, answer);
    if (ok) assert.match(hrefs[0], /,href,https:\/\/example\.vn$/);
  }
  await page.close();
});
