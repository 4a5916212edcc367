// The window's start-up script in a browser: desktop marks, and the queue that holds messages
// from the native side until the page's document is parsed and its hook defined (not until its
// pictures have loaded), delivering each once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'dadedi-zod/web/package.json'));
const { chromium } = require('playwright-core');
const startup = path.join(root, 'vura-ziroda-dud/src/shell/startup.js');
const handwatch = path.join(root, 'vura-ziroda-dud/src/shell/handwatch.js');
// Pages are answered by the test itself (request interception): nothing leaves the browser.
const origin = 'http://127.0.0.1:9';

let browser, context, profile;

before(async () => {
  profile = mkdtempSync(path.join(tmpdir(), 'zaza-chromium-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  await context.addInitScript({ path: startup });
  await context.route(`${origin}/**`, async (route) => {
    const url = new URL(route.request().url());
    if (url.pathname === '/slow.png') {
      await new Promise((r) => setTimeout(r, 700));  // holds the load event back
      return route.fulfill({ status: 404, body: '' });
    }
    const hook = url.searchParams.get('hook');
    // The message hook is assigned after the file hook, as the page's bridge does.
    const define = {
      assign: 'window.__zazaOpenLocalFile = open; window.__zazaNotice = notice;',
      late: "setTimeout(() => { Object.defineProperty(window, '__zazaOpenLocalFile', { value: open, configurable: true }); window.__zazaNotice = notice; }, 1200);",
      // After the document is parsed, the messages already waiting: the file hook's setter
      // delivers at once, before the message hook exists.
      parsed: "setTimeout(() => { window.__zazaOpenLocalFile = open; window.__zazaNotice = notice; }, 300);",
    }[hook];
    return route.fulfill({
      status: 200,
      contentType: 'text/html; charset=utf-8',
      body: `<!doctype html><html><body><input type="file" id="file" hidden><img src="/slow.png">
<script>
window.opened = []; window.clicks = 0; window.notices = [];
const notice = (text) => window.notices.push(text);
document.getElementById('file').addEventListener('click', (e) => { e.preventDefault(); window.clicks++; });
const open = (name, data) => window.opened.push({ name, data, state: document.readyState });
window.__zazaNative.post({ kind: 'open', name: 'a "b".docx', data: 'AAE=' });
window.__zazaNative.post({ kind: 'pick' });
window.__zazaNative.post({ kind: 'notice', text: 'Không tìm thấy tệp: x' });
${define}
</script>
<script>window.whileParsing = window.opened.length + window.clicks;</script></body></html>`,
    });
  });
});

after(async () => {
  if (context) await context.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

test('messages wait for the parsed document and the page hook, not its pictures, and arrive once', async () => {
  for (const hook of ['assign', 'late', 'parsed']) {
    const page = await context.newPage();
    await page.goto(`${origin}/start?hook=${hook}`, { waitUntil: 'domcontentloaded' });
    assert.equal(await page.evaluate(() => window.__zazaDesktop), true);
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('zaza-desktop')), true);
    // Posted by the page's first script: nothing delivered while the document was still parsed,
    // even with the hook defined.
    assert.equal(await page.evaluate(() => window.whileParsing), 0, hook);
    await page.waitForFunction(() => window.opened.length > 0 && window.clicks > 0, null, { timeout: 5000 });
    const first = await page.evaluate(() => window.opened[0]);
    await page.waitForTimeout(300);
    const got = await page.evaluate(() => ({ opened: window.opened, clicks: window.clicks, notices: window.notices }));
    assert.deepEqual(got.notices, ['Không tìm thấy tệp: x'], hook);
    assert.equal(got.opened.length, 1, hook);
    assert.deepEqual({ name: got.opened[0].name, data: got.opened[0].data }, { name: 'a "b".docx', data: 'AAE=' }, hook);
    assert.equal(got.clicks, 1, hook);
    // The picture holds the load event back 0.7 s: the file did not wait for it.
    if (hook === 'assign') assert.equal(first.state, 'interactive', hook);
    // Later, a message goes through at once.
    await page.evaluate(() => window.__zazaNative.post({ kind: 'open', name: 'c', data: '' }));
    assert.equal(await page.evaluate(() => window.opened.length), 2, hook);
    await page.close();
  }
});

test("the self-test's watch records a file the page took before the self-test's page half ran", async () => {
  const page = await context.newPage();
  // From the document's start, after the start-up script (as the window adds it).
  await page.addInitScript({ path: handwatch });
  await page.goto(`${origin}/start?hook=assign`, { waitUntil: 'domcontentloaded' });
  await page.waitForFunction(() => window.opened.length > 0, null, { timeout: 5000 });
  // Read only now, as the window's page half would once the document is parsed.
  const seenNow = () => page.evaluate(() => window.__zazaSelftestWatch.seen.map(({ name, bytes, fnv }) => ({ name, bytes, fnv })));
  assert.deepEqual(await seenNow(), [{ name: 'a "b".docx', bytes: 2, fnv: '1076963a' }]);
  assert.equal(await page.evaluate(() => window.opened.length), 1);
  // A hook the page assigns again is watched too, and still the page's own.
  await page.evaluate(() => {
    window.again = [];
    window.__zazaOpenLocalFile = (name) => window.again.push(name);
    window.__zazaNative.post({ kind: 'open', name: 'c', data: '' });
  });
  assert.deepEqual(await page.evaluate(() => window.again), ['c']);
  assert.deepEqual((await seenNow())[1], { name: 'c', bytes: 0, fnv: '811c9dc5' });
  await page.close();
});
