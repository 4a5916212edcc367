// Ink in a real browser against tools/testserver: strokes drawn with the mouse, a lasso and Delete,
// Escape committing the page's ink as an anchored picture described "Nét vẽ tay" (read by XPath in
// the saved DOCX, its PNG at half resolution), and hiding ink laying the pages out without it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildDir, startServer, launchChromium, clickCaret, pyDocx, openDocx as open, saveDocx } from './harness.mjs';

const shots = path.join(buildDir, 'shots');
let server, base, browser, work;

const run = (page, id, params = {}) => page.evaluate(([i, p]) => window.__zazaShell.commands.run(i, p), [id, params]);
const strokeCount = (page) => page.evaluate(() => window.__zazaShell.editor.ink.strokes.length);

// Drags the mouse through page-pixel points of page 0.
async function drag(page, points) {
  const at = await page.evaluate((pts) => {
    const v = window.__zazaShell.editor.view;
    return pts.map(([x, y]) => {
      const c = v.pageRectToClient(0, x, y, 0, 0);
      return [c.left, c.top];
    });
  }, points);
  await page.mouse.move(at[0][0], at[0][1]);
  await page.mouse.down();
  for (const [x, y] of at.slice(1)) await page.mouse.move(x, y, { steps: 3 });
  await page.mouse.up();
}

before(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'zaza-ink-'));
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

test('ink drawn with the mouse, lassoed and deleted, committed by Escape as an anchored picture', async () => {
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  await open(page, pyDocx(path.join(work, 'ghi chú.docx'), ['Đoạn một', 'Đoạn hai', 'Đoạn ba']));
  await clickCaret(page, 0, 0);

  await run(page, 'draw.pen');
  assert.ok(await page.evaluate(() => document.body.classList.contains('drawing')));
  await drag(page, [[600, 900], [800, 1000], [1000, 950], [1200, 1100]]);
  assert.equal(await strokeCount(page), 1);
  // The text under the pen is untouched.
  assert.deepEqual(await page.evaluate(() => window.__zazaShell.editor.view.texts()), ['Đoạn một', 'Đoạn hai', 'Đoạn ba']);

  // A highlighter stroke far from it, lassoed and deleted.
  await run(page, 'draw.highlighter');
  await drag(page, [[600, 1800], [900, 1820]]);
  assert.equal(await strokeCount(page), 2);
  await run(page, 'draw.lasso');
  await drag(page, [[500, 1700], [1000, 1700], [1000, 1900], [500, 1900], [500, 1700]]);
  assert.equal(await page.evaluate(() => window.__zazaShell.editor.ink.sel.length), 1);
  await page.screenshot({ path: path.join(shots, 'ink-lasso.png') });
  await page.keyboard.press('Delete');
  assert.equal(await strokeCount(page), 1);
  assert.equal(await page.evaluate(() => window.__zazaShell.editor.ink.strokes[0].color), '#1F3864');

  // Escape commits: the page's ink becomes a picture and the tool is off.
  const box = await page.evaluate(() => {
    const ink = window.__zazaShell.editor.ink;
    const xs = ink.strokes[0].points.map((p) => p.x);
    const ys = ink.strokes[0].points.map((p) => p.y);
    const pad = 8 + ink.strokes[0].width / 2;
    return { w: Math.max(...xs) - Math.min(...xs) + 2 * pad, h: Math.max(...ys) - Math.min(...ys) + 2 * pad };
  });
  await page.keyboard.press('Escape');
  await page.locator('.toast', { hasText: 'Đã chèn nét vẽ vào tài liệu' }).first().waitFor();
  await page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.view.geom.imgBoxes.length === 1,
    null, { timeout: 60000 });
  assert.equal(await strokeCount(page), 0);
  assert.equal(await page.evaluate(() => document.body.classList.contains('drawing')), false);
  await page.screenshot({ path: path.join(shots, 'ink-committed.png') });

  const file = await saveDocx(page, path.join(work, 'saved.docx'));
  const dir = mkdtempSync(path.join(work, 'unz-'));
  assert.equal(spawnSync('unzip', ['-q', file, '-d', dir]).status, 0);
  const xpath = (expr) => {
    const r = spawnSync('xmllint', ['--xpath', expr, path.join(dir, 'word/document.xml')], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    return r.stdout.trim();
  };
  assert.equal(xpath('count(//*[local-name()="anchor"]/*[local-name()="docPr"][@descr="Nét vẽ tay"])'), '1');
  assert.equal(xpath('count(//*[local-name()="docPr"])'), '1');
  // The picture is drawn at half the page's resolution.
  const png = JSON.parse(spawnSync('/usr/bin/python3', ['-c', `
import sys, glob, json, struct
f = glob.glob(sys.argv[1] + '/word/media/*.png')[0]
b = open(f, 'rb').read()
assert b[:8] == b'\\x89PNG\\r\\n\\x1a\\n'
print(json.dumps(struct.unpack('>II', b[16:24])))
`, dir], { encoding: 'utf8' }).stdout);
  assert.deepEqual(png, [Math.ceil(box.w / 2), Math.ceil(box.h / 2)]);
  rmSync(dir, { recursive: true, force: true });

  // Hiding ink lays the pages out without the ink picture; showing brings it back.
  await run(page, 'review.hideInk');
  await page.locator('.toast', { hasText: 'Đã ẩn nét vẽ tay (tài liệu vẫn giữ)' }).first().waitFor();
  await page.waitForFunction(() => window.__zazaShell.editor.view.geom.imgBoxes.length === 0, null, { timeout: 60000 });
  await run(page, 'review.hideInk');
  await page.locator('.toast', { hasText: 'Đã hiện nét vẽ tay' }).first().waitFor();
  await page.waitForFunction(() => window.__zazaShell.editor.view.geom.imgBoxes.length === 1, null, { timeout: 60000 });
  await page.close();
});
