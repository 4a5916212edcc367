// A cross-origin isolated page (the test server's headers) reads the worker's replies to a letter
// from shared memory inside the frame of the letter's key: the page picture it ends with is the
// one a page without SharedArrayBuffer (replies by message only) ends with, letter for letter.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, launchChromium, clickCaret, openDocx, pyDocx } from './harness.mjs';

let server, base, work;
const browsers = [];

before(async () => {
  const s = await startServer(600);
  server = s.proc;
  base = `http://127.0.0.1:${s.port}`;
  work = mkdtempSync(path.join(tmpdir(), 'zaza-frame-'));
});

// A browser of its own for each run: pages of one profile share their session and drafts.
async function newPage(name) {
  const browser = await launchChromium(path.join(work, name), { viewport: { width: 1280, height: 860 } });
  browsers.push(browser);
  return browser.pages()[0] || (await browser.newPage());
}

after(async () => {
  for (const browser of browsers) await browser.close();
  if (server) server.stdin.end();
  if (work) rmSync(work, { recursive: true, force: true });
});

// Types `letters` one by one at the end of paragraph 1, each shown before the next, and returns
// page 1's pixels, its text and what the controller counted.
async function typeOn(page, file, letters) {
  await page.goto(`${base}/`);
  await openDocx(page, file);
  const t = await page.evaluate(() => window.__zazaShell.editor.view.texts()[1]);
  await clickCaret(page, 1, Buffer.byteLength(t));
  // The page's thread stays busy for a while after each letter's edit, so the worker has answered
  // by the letter's frame: its replies are then either read in the frame or wait behind it.
  await page.evaluate(() => document.addEventListener('input', () => {
    const until = performance.now() + 80;
    while (performance.now() < until);
  }));
  for (const letter of letters) {
    const want = await page.evaluate(() => window.__zazaShell.editor.view.texts()[1].length + 1);
    await page.keyboard.type(letter);
    await page.waitForFunction((want) => {
      const v = window.__zazaShell.editor.view;
      const c = document.querySelector('#view .pagebox[data-page="0"] canvas.page');
      const dw = window.__zazaShell.docWorker;
      return v.meta.text[1].length === want && c.dataset.shown === 'worker' && c.dataset.v === v.pageV && !dw.rendering && !dw.pageInFlight;
    }, want);
  }
  return page.evaluate(() => {
    const c = document.querySelector('#view .pagebox[data-page="0"] canvas.page');
    const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let hash = 0;
    for (let k = 0; k < px.length; k++) hash = (Math.imul(hash, 31) + px[k]) | 0;
    const dw = window.__zazaShell.docWorker;
    return { isolated: crossOriginIsolated, shared: typeof SharedArrayBuffer, w: c.width, h: c.height, hash,
      text: window.__zazaShell.editor.view.texts()[1], early: dw.early, stale: dw.stale };
  });
}

test('letters read in their key\'s frame leave the page picture of the message path', async () => {
  const file = pyDocx(path.join(work, 'a.docx'), ['Tiêu đề', 'Đoạn một của văn bản.', 'Đoạn hai.']);
  const letters = [...' Xin chào'];
  const boxed = await typeOn(await newPage('shared'), file, letters);
  const plain = await newPage('plain');
  // Without SharedArrayBuffer the page takes every reply from its message, as it always did.
  await plain.addInitScript(() => { delete globalThis.SharedArrayBuffer; });
  const posted = await typeOn(plain, file, letters);
  assert.equal(boxed.isolated, true);
  assert.equal(boxed.shared, 'function');
  assert.equal(posted.shared, 'undefined');
  assert.equal(boxed.text, 'Đoạn một của văn bản. Xin chào');
  assert.equal(posted.text, boxed.text);
  assert.deepEqual(posted.early, { renders: 0, pages: 0 });
  assert.ok(boxed.early.renders > 0 && boxed.early.pages > 0, JSON.stringify(boxed.early));
  assert.deepEqual(boxed.stale, posted.stale);
  assert.deepEqual([boxed.w, boxed.h, boxed.hash], [posted.w, posted.h, posted.hash]);
});
