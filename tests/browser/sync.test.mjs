// Windows of one room in a real browser (Debian chromium against tools/testserver): a window
// opens a document, a second joins the session; edits in both converge through the broadcast
// channel, both send the native side the same op list, the native replay and the engine
// worker's layout give the model's texts, a late window catches up, and a chart inserted in one
// window shows in the other.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, launchChromium, waitForAsync } from './harness.mjs';
import { makeDocx } from '../node/engine-wasm.mjs';

let server, base, browser, profile;
const ROOM = `phong-${process.pid}`;

before(async () => {
  const s = await startServer(300);
  server = s.proc;
  base = `http://127.0.0.1:${s.port}`;
  profile = mkdtempSync(path.join(tmpdir(), 'zaza-chromium-'));
  browser = await launchChromium(profile);
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stdin.end();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

const texts = (page) => page.evaluate(() => window.__zazaShell.session.model.snapshot());
const opsOf = (page) => page.evaluate(() => window.__zazaShell.session.engineSeq());

// Records the op lists a page sends to "/edit".
function editLog(page) {
  const log = [];
  page.on('request', (r) => {
    if (new URL(r.url()).pathname === '/edit') log.push(JSON.parse(r.postData()).ops);
  });
  return log;
}

async function withModel(page) {
  await page.waitForFunction(() => window.__zazaShell && window.__zazaShell.session.model);
}

test('two windows of a room converge on both texts and send the same op list', async () => {
  const a = browser.pages()[0] || (await browser.newPage());
  const logA = editLog(a);
  await a.goto(`${base}/?mode=bc&room=${ROOM}`);
  const docx = makeDocx(['Tiếng Việt có dấu', 'Đoạn thứ hai', 'ba']);
  await a.evaluate((b64) => window.__zazaOpenLocalFile('phòng.docx', b64), Buffer.from(docx).toString('base64'));
  await withModel(a);
  assert.deepEqual(await texts(a), ['Tiếng Việt có dấu', 'Đoạn thứ hai', 'ba', 'ô 1', 'ô 2']);
  // The engine module's model, the default.
  assert.equal(await a.evaluate(() => typeof window.__zazaShell.session.model.chartState), 'function');

  const b = await browser.newPage();
  const logB = editLog(b);
  await b.goto(`${base}/?mode=bc&room=${ROOM}&join=1`);
  await withModel(b);
  await b.waitForFunction(() => document.getElementById('sbStatus').textContent.startsWith('đã vào phòng'));

  // Concurrent edits: typing at the start of paragraph 0 in one window, splitting paragraph 1
  // and typing an emoji in the other.
  await Promise.all([
    a.evaluate(() => window.__zazaShell.session.model.insertAt(0, 0, 'Một ')),
    b.evaluate(() => {
      const m = window.__zazaShell.session.model;
      m.splitPara(1, 4);
      m.insertAt(2, 0, '😀 ');
    }),
  ]);
  const want = ['Một Tiếng Việt có dấu', 'Đoạn', '😀  thứ hai', 'ba', 'ô 1', 'ô 2'];
  await a.waitForFunction((w) => JSON.stringify(window.__zazaShell.session.model.snapshot()) === w, JSON.stringify(want));
  await b.waitForFunction((w) => JSON.stringify(window.__zazaShell.session.model.snapshot()) === w, JSON.stringify(want));
  const ops = await opsOf(a);
  assert.deepEqual(await opsOf(b), ops);

  // Each window sends that list to "/edit" once its 120 ms of quiet are over.
  const sentBoth = () => [logA, logB].every((l) => l.length && JSON.stringify(l.at(-1)) === JSON.stringify(ops));
  for (let i = 0; i < 200 && !sentBoth(); i++) await a.waitForTimeout(25);
  assert.ok(sentBoth(), 'both windows sent the converged list');
  const state = await a.evaluate(async () => (await fetch('/state')).json());
  assert.deepEqual(state.curText, want);

  // The engine worker lays out the model's list.
  await a.waitForFunction((w) => JSON.stringify(window.__zazaShell.layoutText) === w, JSON.stringify(want));

  // A window arriving late receives the state in answer to its hello.
  const c = await browser.newPage();
  await c.goto(`${base}/?mode=bc&room=${ROOM}&join=1`);
  await withModel(c);
  await c.waitForFunction((w) => JSON.stringify(window.__zazaShell.session.model.snapshot()) === w, JSON.stringify(want));

  // A window on the script-library model joins the same room and converges too.
  const d = await browser.newPage();
  await d.goto(`${base}/?mode=bc&room=${ROOM}&join=1&model=yjs`);
  await withModel(d);
  assert.equal(await d.evaluate(() => typeof window.__zazaShell.session.model.chartState), 'undefined');
  await d.waitForFunction((w) => JSON.stringify(window.__zazaShell.session.model.snapshot()) === w, JSON.stringify(want));
  await d.evaluate(() => window.__zazaShell.session.model.insertAt(3, 2, '!'));
  want[3] = 'ba!';
  await a.waitForFunction((w) => JSON.stringify(window.__zazaShell.session.model.snapshot()) === w, JSON.stringify(want));
  assert.deepEqual(await opsOf(d), await opsOf(a));
  await d.close();

  // A chart inserted in one window shows in the others, as a box over the view.
  await c.evaluate(() => window.__zazaShell.insertChartDefault());
  await a.waitForSelector('#view .chart-layer .chart-box');
  const chart = await a.evaluate(() => window.__zazaShell.session.model.chartsList()[0]);
  assert.equal(chart.title, 'Biểu đồ');
  assert.deepEqual(chart.series.map((s) => s.name), ['2025', '2026']);
  await c.close();
  await b.close();
});

test('the find bar replaces through the model, and the native session gets the edit', async () => {
  const p = await browser.newPage();
  await p.goto(`${base}/?mode=bc&room=${ROOM}-find`);
  const docx = makeDocx(['Tiếng Việt có dấu', 'VIỆT và viet']);
  await p.evaluate((b64) => window.__zazaOpenLocalFile('tìm.docx', b64), Buffer.from(docx).toString('base64'));
  await withModel(p);
  await p.keyboard.press('Control+f');
  await p.fill('#findInput', 'viet');
  assert.equal(await p.locator('#findCount').textContent(), '1/3');
  await p.fill('#replaceInput', 'Nam');
  await p.click('#replaceOne');
  assert.deepEqual((await texts(p)).slice(0, 2), ['Tiếng Nam có dấu', 'VIỆT và viet']);
  assert.equal(await p.locator('#findCount').textContent(), '1/2');
  // Read in the same turn as the click: the sync's own status comes later.
  assert.equal(await p.evaluate(() => {
    document.getElementById('replaceAll').click();
    return document.getElementById('sbStatus').textContent;
  }), 'đã thay 2 chỗ');
  const want = ['Tiếng Nam có dấu', 'Nam và Nam', 'ô 1', 'ô 2'];
  assert.deepEqual(await texts(p), want);
  await waitForAsync(p, async (w) => JSON.stringify((await (await fetch('/state')).json()).curText) === w, JSON.stringify(want));
  await p.close();
});
