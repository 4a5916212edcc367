// Legacy Word files in a real browser: a .doc typed in a TCVN3 font opens read-only as its
// Vietnamese text, with the badge and the note that only the text was kept; a Unicode one opens
// with its formatting and the view-only badge; an encrypted one is refused with the reason. The .doc files come from tools/doc_files (make-doc-files).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, launchChromium, buildDir } from './harness.mjs';

// Screenshots to look at by eye.
const shots = path.join(buildDir, 'shots');
let server, base, browser, page, profile, work;

before(async () => {
  const s = await startServer();
  server = s.proc;
  base = `http://127.0.0.1:${s.port}`;
  work = mkdtempSync(path.join(tmpdir(), 'zaza-doc-'));
  execFileSync(path.join(buildDir, 'bin/make-doc-files'), [work, 'tcvn3', 'unicode', 'encrypted']);
  profile = mkdtempSync(path.join(tmpdir(), 'zaza-chromium-'));
  browser = await launchChromium(profile);
  page = browser.pages()[0] || (await browser.newPage());
  await page.setViewportSize({ width: 1280, height: 840 });
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stdin.end();
  for (const dir of [profile, work]) if (dir) rmSync(dir, { recursive: true, force: true });
});

const note = 'Định dạng .doc cũ (Word 97-2003) — chỉ hiển thị nội dung văn bản, chưa có định dạng gốc. Chỉ xem, không sửa.';

test('a .doc in a TCVN3 font opens read-only as Vietnamese text, and says only the text was kept', async () => {
  await page.goto(`${base}/`);
  const bytes = readFileSync(path.join(work, 'tcvn3.doc'));
  await page.locator('#file').setInputFiles({ name: 'báo cáo.doc', mimeType: 'application/msword', buffer: bytes });
  await page.waitForSelector(`.toast >> text=${note}`);
  // The page image the native side painted, loaded.
  await page.waitForFunction(() => {
    const img = document.querySelector('#view img.vpage');
    return img && img.complete && img.naturalWidth > 0;
  });
  assert.equal(await page.locator('#view img.vpage').count(), 1);
  assert.equal(await page.locator('#view img.vpage').evaluate((img) => img.naturalWidth), 2480);
  assert.equal(await page.locator('#sbStatus').textContent(), 'đã mở — 1 trang (chỉ xem)');
  assert.equal(await page.locator('#viewBadge').isVisible(), true);
  assert.equal(await page.locator('#viewBadge').textContent(), 'chỉ nội dung');
  assert.equal(await page.locator('#viewBadge').getAttribute('title'), note);
  // The header names the document without its extension; the status bar keeps the file's name.
  assert.equal(await page.locator('#docTitle').textContent(), 'báo cáo');
  assert.equal(await page.locator('#sbName').textContent(), 'báo cáo.doc');
  assert.equal(await page.locator('#saveBtn').isDisabled(), true);
  const state = await page.evaluate(async () => (await fetch('/state')).json());
  assert.equal(state.format, 'doc');
  assert.deepEqual(state.baseText.slice(0, 3),
    ['Cộng hoà xã hội chủ nghĩa Việt Nam', 'Độc lập - Tự do - Hạnh phúc', 'Báo cáo tổng kết năm học của trường']);
  await page.screenshot({ path: path.join(shots, 'legacy-doc.png') });
});

test('a .doc read with its formatting opens view-only and says so', async () => {
  await page.goto(`${base}/`);
  const bytes = readFileSync(path.join(work, 'unicode.doc'));
  await page.locator('#file').setInputFiles({ name: 'công văn.doc', mimeType: 'application/msword', buffer: bytes });
  const formatted = 'Định dạng .doc cũ (Word 97-2003) — đã chuyển đổi để xem kèm định dạng; bố cục có thể khác '
    + 'bản gốc đôi chút. Chỉ xem, không sửa.';
  await page.waitForSelector(`.toast >> text=${formatted}`);
  await page.waitForFunction(() => {
    const img = document.querySelector('#view img.vpage');
    return img && img.complete && img.naturalWidth > 0;
  });
  assert.equal(await page.locator('#viewBadge').textContent(), 'chỉ xem');
  assert.equal(await page.locator('#viewBadge').getAttribute('title'), formatted);
  const state = await page.evaluate(async () => (await fetch('/state')).json());
  assert.equal(state.format, 'doc');
  assert.equal(state.baseText[0], 'Cộng hoà xã hội chủ nghĩa Việt Nam');
  await page.screenshot({ path: path.join(shots, 'legacy-doc-formatted.png') });
});

test('a password-protected .doc is refused with the reason', async () => {
  await page.goto(`${base}/`);
  const bytes = readFileSync(path.join(work, 'encrypted.doc'));
  await page.locator('#file').setInputFiles({ name: 'khoá.doc', mimeType: 'application/msword', buffer: bytes });
  await page.waitForSelector('body.loaderror .failcard');
  assert.equal(await page.locator('.failcard pre').textContent(),
    'tệp .doc cũ (Word 97-2003) này được bảo vệ bằng mật khẩu: chưa mở được tệp .doc có mật khẩu (not supported)');
});
