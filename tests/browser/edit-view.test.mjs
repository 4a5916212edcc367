// The document view in a real browser (Debian chromium through playwright-core) against
// tools/testserver: clicking places the caret where the letters are, keys move it and extend the
// selection across paragraphs, the selection and caret are painted over the page picture, the
// screen-reader mirror follows, the context menu and shortcut sheet open, and zoom keeps the
// caret's place.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildDir, startServer, launchChromium } from './harness.mjs';

const shots = path.join(buildDir, 'shots');
let server, base, browser, page, work;

// A DOCX by python3-docx: a heading, numbered list items and paragraphs of Vietnamese text.
function makeDocx(file) {
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, docx
d = docx.Document()
d.add_heading('Báo cáo tổng kết', level=1)
for i in range(3):
    d.add_paragraph(f'Đoạn {i + 1}: Tiếng Việt có dấu, đường đi và những con số.')
d.save(sys.argv[1])
`, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return file;
}

before(async () => {
  const s = await startServer(300);
  server = s.proc;
  base = `http://127.0.0.1:${s.port}`;
  work = mkdtempSync(path.join(tmpdir(), 'zaza-edit-view-'));
  mkdirSync(shots, { recursive: true });
  browser = await launchChromium(path.join(work, 'profile'), { viewport: { width: 1280, height: 860 } });
  page = browser.pages()[0] || (await browser.newPage());
  await page.goto(`${base}/`);
  await page.locator('#file').setInputFiles(makeDocx(path.join(work, 'a.docx')));
  await page.waitForFunction(() => window.__zazaShell.engineReady, null, { timeout: 60000 });
  await page.waitForSelector('#view .pagebox[data-page="0"] canvas.page[data-shown="worker"]');
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stdin.end();
  if (work) rmSync(work, { recursive: true, force: true });
});

// Viewport coordinates of a caret position (paragraph, byte offset) on its page.
const clientOf = (p, ch) => page.evaluate(([p, ch]) => {
  const v = window.__zazaShell.editor.view;
  const r = v.caretRectFor({ p, ch });
  const c = v.pageRectToClient(r.pg, r.x, r.y, 0, r.h);
  return { x: c.left, y: c.top + c.height / 2 };
}, [p, ch]);
const state = () => page.evaluate(() => {
  const v = window.__zazaShell.editor.view;
  return { caret: v.caret, sel: v.selRange(), text: v.selectedText(), active: document.activeElement.id };
});

test('a click puts the caret at the letter boundary under the pointer and focuses the input', async () => {
  // Just right of the middle of "Đ" of paragraph 1 ("Đoạn 1: …"): after it (2 bytes).
  const a = await clientOf(1, 0);
  const b = await clientOf(1, 2);
  await page.mouse.click(a.x + (b.x - a.x) * 0.7, a.y);
  let s = await state();
  assert.deepEqual(s.caret, { p: 1, ch: 2 });
  assert.equal(s.active, 'ime');
  // The input holds the text before the caret, so an input method can rewrite it.
  assert.equal(await page.locator('#ime').inputValue(), 'Đ');
  // Left of the line: its start.
  await page.mouse.click(a.x - 40, a.y);
  s = await state();
  assert.deepEqual(s.caret, { p: 1, ch: 0 });
});

test('keys move the caret by letters, words and lines; Shift extends across paragraphs', async () => {
  const a = await clientOf(1, 0);
  await page.mouse.click(a.x - 40, a.y);
  await page.keyboard.press('ArrowRight');
  assert.deepEqual((await state()).caret, { p: 1, ch: 2 }, 'Đ is two bytes');
  await page.keyboard.press('Control+ArrowRight');
  assert.deepEqual((await state()).caret, { p: 1, ch: Buffer.byteLength('Đoạn') }, 'end of the word Đoạn');
  await page.keyboard.press('End');
  const end = (await state()).caret;
  assert.equal(end.p, 1);
  await page.keyboard.press('Shift+ArrowDown');
  const s = await state();
  assert.equal(s.sel.a.p, 1);
  assert.equal(s.sel.b.p, 2);
  assert.equal(s.text, await page.evaluate(() => {
    // The laid-out text between the two ends, with a line feed between the paragraphs.
    const v = window.__zazaShell.editor.view;
    return v.geom.textIn(v.selRange().a, v.selRange().b);
  }));
  assert.ok(s.text.startsWith('\n'), JSON.stringify(s.text));
  // The selection is painted over the picture in the selection colour.
  const blue = await page.evaluate(() => {
    const c = document.querySelector('#view canvas.page');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i + 2] > 200 && d[i] < 220 && d[i] > 150 && d[i + 1] > 180 && d[i + 1] < 235) n++;
    return n;
  });
  assert.ok(blue > 200, `selection pixels ${blue}`);
  // The mirror marks the caret's paragraph and the selected ones.
  assert.equal(await page.locator('#a11yMirror [aria-current="true"]').getAttribute('id'), 'a11yp2');
  assert.equal(await page.locator('#a11yMirror [aria-selected="true"]').count(), 2);
  assert.equal(await page.locator('#a11yMirror h1').textContent(), 'Báo cáo tổng kết');
  await page.screenshot({ path: path.join(shots, 'edit-view-selection.png') });
  // Home and End of the document; Shift+Up from the first line does nothing more.
  await page.keyboard.press('Control+Home');
  assert.deepEqual((await state()).caret, { p: 0, ch: 0 });
  await page.keyboard.press('Shift+ArrowUp');
  assert.deepEqual((await state()).caret, { p: 0, ch: 0 });
});

test('double and triple clicks select the word and the paragraph', async () => {
  const a = await clientOf(2, Buffer.byteLength('Đoạn 2: Ti'));
  await page.mouse.dblclick(a.x + 3, a.y);
  assert.equal((await state()).text, 'Tiếng');
  await page.mouse.click(a.x + 3, a.y, { clickCount: 3 });
  assert.equal((await state()).text, 'Đoạn 2: Tiếng Việt có dấu, đường đi và những con số.');
});

test('zoom keeps the pages drawn at the new size and the caret on its letter', async () => {
  // A collapsed selection first: the floating format bar over a selection takes clicks near it.
  await page.keyboard.press('ArrowLeft');
  const a = await clientOf(1, 0);
  await page.mouse.click(a.x - 40, a.y);
  await page.click('#zoomIn');
  await page.waitForFunction(() => document.querySelector('#view canvas.page').dataset.shown === 'worker');
  assert.equal(await page.locator('#zoomPct').textContent(), '110%');
  const b = await clientOf(1, 0);
  const box = await page.locator('#view canvas.page').first().boundingBox();
  assert.ok(b.x > box.x && b.x < box.x + box.width, 'the caret stays on the page');
  // The preset menu of the percentage label.
  await page.click('#zoomPct');
  await page.locator('.ctxmenu .ctxitem', { hasText: '100%' }).click();
  assert.equal(await page.locator('#zoomPct').textContent(), '100%');
});

test('the context menu and the shortcut sheet open and close', async () => {
  const a = await clientOf(1, 0);
  await page.mouse.click(a.x + 5, a.y, { button: 'right' });
  const menu = page.locator('.ctxmenu');
  await menu.waitFor();
  const labels = await menu.locator('.ctxitem > span:nth-child(2)').allTextContents();
  assert.deepEqual(labels, ['Cắt', 'Sao chép', 'Dán', 'Đậm', 'Nghiêng', 'Gạch chân', 'Gạch ngang', 'Tô nền vàng', 'Xoá định dạng', 'Chọn tất cả']);
  assert.equal(await menu.locator('.ctxitem').first().getAttribute('aria-disabled'), 'true', 'no selection to cut');
  await page.keyboard.press('Escape');
  assert.equal(await menu.count(), 0);
  await page.keyboard.press('Control+/');
  await page.locator('.kbsheet').waitFor();
  // The sheet lists the command table's keys by group, written the Linux way.
  assert.deepEqual(await page.locator('.kbsheet h3').allTextContents(), ['Tệp', 'Chỉnh sửa', 'Xem', 'Định dạng', 'Trợ giúp', 'Di chuyển']);
  const keysOf = async (label) => page.locator('.kbsheet dt', { hasText: label }).locator('xpath=following-sibling::dd[1]').textContent();
  assert.equal(await keysOf('Làm lại'), 'Ctrl+Shift+Z');
  assert.equal(await keysOf('Xoá định dạng'), 'Ctrl+\\');
  assert.equal(await keysOf('Chọn theo từ'), 'Ctrl+Shift+←/→');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#scrim').isVisible(), false);
});

test('reading mode, split view and web layout', async () => {
  const ed = 'window.__zazaShell.editor';
  // A reading mode hides the chrome; Escape leaves it.
  await page.evaluate(`${ed}.view.setViewMode('wc-read')`);
  assert.equal(await page.evaluate(() => document.body.classList.contains('wc-read')), true);
  assert.equal(await page.locator('#statusbar').isVisible(), false);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.body.classList.contains('wc-read')), false);
  // The split view's second pane shows the same pages.
  await page.evaluate(`${ed}.view.toggleSplit()`);
  await page.waitForFunction(() => {
    const a = document.querySelector('#view canvas.page');
    const b = document.querySelector('#splitPane canvas.page');
    if (!a || !b || a.width !== b.width) return false;
    const da = a.getContext('2d').getImageData(0, 0, a.width, a.height).data;
    const db = b.getContext('2d').getImageData(0, 0, b.width, b.height).data;
    let diff = 0;
    for (let i = 0; i < da.length; i += 64) if (da[i] !== db[i]) diff++;
    return diff === 0 && da.some((v) => v < 128);
  });
  await page.evaluate(`${ed}.view.toggleSplit()`);
  assert.equal(await page.locator('#splitPane').count(), 0);
  // Web layout lays the document out again for the view's width.
  const before = await page.evaluate(() => window.__zazaShell.editor.view.pageV);
  await page.evaluate(`${ed}.setLayoutView(1)`);
  assert.equal(await page.evaluate(() => document.body.classList.contains('view-web')), true);
  await page.waitForFunction((v) => window.__zazaShell.editor.view.pageV !== v, before);
  await page.evaluate(`${ed}.setLayoutView(0)`);
  assert.equal(await page.evaluate(() => document.body.classList.contains('view-web')), false);
});

test('find marks stand on the letters as laid out on screen, also before the native side has the edits', async () => {
  // The native session does not answer the edits yet: the only layout of them is the worker's.
  let open;
  const gate = new Promise((resolve) => { open = resolve; });
  const pending = [];
  const held = (route) => {
    const p = gate.then(() => route.continue());
    pending.push(p);
    return p;
  };
  await page.route(/\/edit/, held);
  try {
    // A long sentence at the start of paragraph 1 wraps it: the paragraphs below move down.
    await page.evaluate(() => window.__zazaShell.session.model.insertAt(1, 0, 'Một câu rất dài được thêm vào đầu đoạn để dòng của nó tràn sang dòng tiếp theo của trang. '));
    await page.waitForFunction(() => {
      const v = window.__zazaShell.editor.view;
      return v.meta && JSON.stringify(v.meta.text) === JSON.stringify(v.texts());
    });
    await page.keyboard.press('Control+f');
    await page.locator('#findInput').fill('Đoạn 3');
    const got = await page.evaluate(() => {
      const v = window.__zazaShell.editor.view;
      const at = v.caretRectFor({ p: 3, ch: 0 });
      return { marks: v.marks.map((r) => [r.pg, Math.round(r.y)]), want: [at.pg, Math.round(at.y)] };
    });
    assert.ok(got.marks.length > 0, 'the match is marked');
    for (const m of got.marks) assert.deepEqual(m, got.want);
    await page.keyboard.press('Escape');
  } finally {
    open();
    await Promise.all(pending);
    await page.unroute(/\/edit/, held);
  }
});
