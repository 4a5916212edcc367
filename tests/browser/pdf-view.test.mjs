// The PDF view of a `lazyPdf` payload, which only an online document service sends: the page
// images, the markup tools and what "/pdf-annotate" receives. The service's routes are stood in
// for by the browser's request routing; the desktop's own routes are not involved.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, launchChromium, root } from './harness.mjs';

const png = readFileSync(path.join(root, 'tests/fixtures/golden/chart-column.png'));
let server, base, browser, page, profile;
const annotated = [];

before(async () => {
  const s = await startServer();
  server = s.proc;
  base = `http://127.0.0.1:${s.port}`;
  profile = mkdtempSync(path.join(tmpdir(), 'zaza-chromium-'));
  browser = await launchChromium(profile);
  page = browser.pages()[0] || (await browser.newPage());
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.route('**/render', (r) => r.fulfill({
    contentType: 'application/json',
    body: JSON.stringify({ format: 'pdf', name: 'hợp đồng.pdf', viewOnly: true, lazyPdf: true, pageCount: 2,
      dims: [{ w: 900, h: 600 }, { w: 900, h: 600 }], v: 4 }),
  }));
  await page.route('**/pdf-page?*', (r) => r.fulfill({ contentType: 'image/png', body: png }));
  await page.route('**/pdf-annotate', (r) => {
    const annots = JSON.parse(r.request().postData()).annots;
    annotated.push(annots);
    r.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: true, applied: annots.length }) });
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stdin.end();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

// A point of page `n` (one-based) at fractions of its image.
async function at(n, fx, fy) {
  const img = page.locator('#view img.vpage').nth(n - 1);
  await img.scrollIntoViewIfNeeded();
  const b = await img.boundingBox();
  return { x: b.x + fx * b.width, y: b.y + fy * b.height };
}

async function drag(points) {
  await page.mouse.move(points[0].x, points[0].y);
  await page.mouse.down();
  for (const p of points.slice(1)) await page.mouse.move(p.x, p.y);
  await page.mouse.up();
}

test('PDF markup: highlight, pen and text give their kinds, fractions and colours', async () => {
  await page.goto(`${base}/`);
  await page.locator('#file').setInputFiles({ name: 'hợp đồng.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4\n') });
  await page.waitForSelector('#pdfMarkupBar');
  assert.deepEqual(await page.locator('#view img.vpage').evaluateAll((l) => l.map((i) => i.getAttribute('src'))),
    ['/pdf-page?page=1&v=4', '/pdf-page?page=2&v=4']);
  await page.waitForFunction(() => [...document.querySelectorAll('#view img.vpage')].every((i) => i.complete && i.naturalWidth));
  assert.deepEqual(await page.locator('#pdfMarkupBar .mkbtn').evaluateAll((l) => l.map((b) => b.getAttribute('aria-label'))),
    ['Xem (không chú thích)', 'Tô sáng (kéo chọn)', 'Bút vẽ tự do', 'Chèn chữ', 'Hoàn tác nét vừa vẽ', 'Ghi chú thích vào PDF']);
  assert.equal(await page.locator('.mkbtn.active').getAttribute('aria-label'), 'Xem (không chú thích)');
  assert.equal(await page.locator('canvas.pdfmarkup').count(), 2);

  // Nothing to save: only a toast.
  await page.locator('.mkbtn', { hasText: 'Lưu chú thích' }).click();
  await page.waitForSelector('.toast >> text=Chưa có chú thích nào');
  assert.equal(annotated.length, 0);

  await page.locator('.mkbtn[data-tool=highlight]').click();
  assert.equal(await page.evaluate(() => document.body.classList.contains('pdfmarkupon')), true);
  await drag([await at(1, 0.1, 0.2), await at(1, 0.3, 0.3), await at(1, 0.5, 0.4)]);
  // A drag of a pixel or two adds nothing.
  await drag([await at(1, 0.7, 0.7), await at(1, 0.701, 0.701)]);
  // The highlight is drawn where it was made.
  const alpha = await page.locator('canvas.pdfmarkup').first().evaluate((c) => c.getContext('2d').getImageData(Math.round(c.width * 0.3), Math.round(c.height * 0.3), 1, 1).data[3]);
  assert.ok(alpha > 50, `alpha ${alpha}`);

  await page.locator('.mkbtn[data-tool=pen]').click();
  await drag([await at(2, 0.2, 0.2), await at(2, 0.25, 0.3), await at(2, 0.3, 0.35)]);

  await page.locator('.mkbtn[data-tool=text]').click();
  const p = await at(2, 0.8, 0.99);
  await page.mouse.click(p.x, p.y);
  await page.waitForSelector('#dlg h2 >> text=Chèn chữ');
  assert.equal(await page.locator('#dlgInput').getAttribute('placeholder'), 'Nội dung…');
  await page.locator('#dlgInput').fill('đã duyệt');
  await page.locator('#dlg .dlg-ok').click();
  // The last one is taken back and made again.
  await page.locator('.mkbtn', { hasText: '↶' }).click();
  await page.mouse.click(p.x, p.y);
  await page.locator('#dlgInput').fill('đã duyệt');
  await page.locator('#dlg .dlg-ok').click();

  await page.locator('.mkbtn', { hasText: 'Lưu chú thích' }).click();
  await page.waitForSelector('.toast >> text=Đã lưu 3 chú thích');
  assert.equal(annotated.length, 1);
  const [hl, ink, text] = annotated[0];
  const near = (a, b) => a.every((v, k) => Math.abs(v - b[k]) < 0.01);
  assert.equal(hl.kind, 'highlight');
  assert.equal(hl.page, 1);
  assert.ok(near(hl.rects[0], [0.1, 0.2, 0.5, 0.4]), JSON.stringify(hl));
  assert.deepEqual(hl.rgb, [1, 0.9, 0.2]);
  assert.equal(ink.kind, 'ink');
  assert.equal(ink.page, 2);
  assert.equal(ink.width, 2);
  assert.deepEqual(ink.rgb, [0.9, 0.1, 0.1]);
  assert.ok(ink.strokes[0].length >= 3 && near(ink.strokes[0][0], [0.2, 0.2]), JSON.stringify(ink));
  assert.equal(text.kind, 'text');
  assert.equal(text.page, 2);
  assert.equal(text.text, 'đã duyệt');
  assert.equal(text.size, 12);
  assert.deepEqual(text.rgb, [0, 0, 0.75]);
  // The note's box is held inside the page.
  assert.ok(near(text.rect, [0.8, 0.99, 1, 1]), JSON.stringify(text));
  assert.equal(await page.locator('#sbStatus').textContent(), 'đã lưu chú thích — dùng “Tải xuống” để lấy PDF có chú thích');

  await page.locator('.mkbtn[data-tool=none]').click();
  assert.equal(await page.evaluate(() => document.body.classList.contains('pdfmarkupon')), false);
  // Leaving the document takes the bar away.
  await page.evaluate(() => window.__zazaShell.goHome());
  assert.equal(await page.locator('#pdfMarkupBar').count(), 0);
});
