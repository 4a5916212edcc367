// The page's PDF export in a real browser (Debian chromium through playwright-core) against
// tools/testserver: a Vietnamese word typed into an open document is in the downloaded file as
// text, so a reader finds it (pdftotext), on a page qpdf accepts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, launchChromium } from './harness.mjs';

let server, base, browser, page, work;

before(async () => {
  const s = await startServer(600);
  server = s.proc;
  base = `http://127.0.0.1:${s.port}`;
  work = mkdtempSync(path.join(tmpdir(), 'zaza-pdf-'));
  browser = await launchChromium(path.join(work, 'profile'), { viewport: { width: 1280, height: 860 }, acceptDownloads: true });
  page = browser.pages()[0] || (await browser.newPage());
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stdin.end();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('the exported PDF holds a word typed into the document as text', async () => {
  const file = path.join(work, 'don.docx');
  const made = spawnSync('/usr/bin/python3', ['-c', `
import sys, docx
d = docx.Document()
d.add_heading('Đơn xin nghỉ phép', level=1)
d.add_paragraph('Kính gửi ban giám đốc.')
d.save(sys.argv[1])
`, file], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);

  await page.goto(`${base}/`);
  await page.locator('#file').setInputFiles(file);
  await page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model, null, { timeout: 60000 });
  await page.waitForSelector('#view .pagebox[data-page="0"] canvas.page[data-shown="worker"]');
  // The caret at the end of the second paragraph, then a word typed there.
  const at = await page.evaluate(() => {
    const v = window.__zazaShell.editor.view;
    const ch = new TextEncoder().encode(v.texts()[1]).length;
    const r = v.caretRectFor({ p: 1, ch });
    const c = v.pageRectToClient(r.pg, r.x, r.y, 0, r.h);
    return { x: c.left + 1, y: c.top + c.height / 2 };
  });
  await page.mouse.click(at.x, at.y);
  await page.keyboard.type(' Trân trọng cảm ơn');
  assert.equal((await page.evaluate(() => window.__zazaShell.editor.view.texts()))[1], 'Kính gửi ban giám đốc. Trân trọng cảm ơn');

  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), page.click('#pdfBtn')]);
  const pdf = path.join(work, 'don.pdf');
  await download.saveAs(pdf);
  const check = spawnSync('qpdf', ['--check', pdf], { encoding: 'utf8' });
  assert.equal(check.status, 0, check.stdout + check.stderr);
  const text = spawnSync('pdftotext', ['-enc', 'UTF-8', pdf, '-'], { encoding: 'utf8' });
  assert.equal(text.status, 0, text.stderr);
  const words = text.stdout.normalize('NFC').replace(/\s+/g, ' ');
  assert.ok(words.includes('Trân trọng cảm ơn'), words);
  assert.ok(words.includes('Đơn xin nghỉ phép'), words);
});
