// The start page and the request road in a real browser: Debian chromium (through playwright-core)
// against tools/testserver on 127.0.0.1, which answers with the application's router.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, launchChromium } from './harness.mjs';

let server, base, port, browser, page, profile;

// One raw HTTP exchange with the testserver (for requests a browser would not send).
function raw(request) {
  return new Promise((resolve, reject) => {
    const sock = net.connect(port, '127.0.0.1');
    let out = '';
    sock.on('data', (d) => { out += d; });
    sock.on('end', () => resolve(out));
    sock.on('error', reject);
    sock.end(request);
  });
}

before(async () => {
  const s = await startServer();
  server = s.proc;
  port = s.port;
  base = `http://127.0.0.1:${s.port}`;
  profile = mkdtempSync(path.join(tmpdir(), 'zaza-chromium-'));
  browser = await launchChromium(profile);
  page = browser.pages()[0] || (await browser.newPage());
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stdin.end();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

test('the start page loads with the hooks of the desktop shell', async () => {
  const resp = await page.goto(`${base}/doc-0a1B`);
  assert.equal(resp.status(), 200);
  assert.equal(resp.headers()['content-type'], 'text/html; charset=utf-8');
  assert.equal(await page.title(), 'zaza office — soạn thảo');
  assert.equal(await page.locator('#file').count(), 1);
  assert.equal(await page.evaluate(() => typeof window.__zazaOpenLocalFile), 'function');
  // The page's hand-over function uploads base64 bytes to "/render": four bytes that are no
  // document are refused with the router's message, shown on the failure card; bad text gets a toast.
  await page.evaluate(() => window.__zazaOpenLocalFile('a "b".bin', 'AAEC/w=='));
  await page.waitForSelector('body.loaderror .failcard');
  assert.equal(await page.locator('.failcard h2').textContent(), 'Định dạng chưa được hỗ trợ');
  assert.equal(await page.locator('.failcard pre').textContent(),
    'không mở được loại tệp này: chỉ mở được tệp .docx, .xlsx, .pptx, .doc và .ppt');
  await page.evaluate(() => window.__zazaOpenLocalFile('x', '%%%'));
  await page.waitForSelector('.toast.err >> text=Không mở được tệp');
});

test('a DOCX handed to the start page opens through "/render" and shows its page images', async () => {
  const docx = readFileSync('/usr/lib/python3/dist-packages/docx/templates/default.docx');
  await page.goto(`${base}/`);
  const pageOne = page.waitForResponse((r) => new URL(r.url()).pathname === '/page/1');
  await page.evaluate((b64) => window.__zazaOpenLocalFile('mẫu.docx', b64), docx.toString('base64'));
  // The native image of page 1 is what the page shows first; the engine worker may replace it
  // with its own picture as soon as it is ready, so the image is read from the answer itself.
  const png = await (await pageOne).body();
  assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
  // It is made at the width of the canvas that shows it, the height in proportion; the whole
  // page (2550×3300) stays at the address without the width.
  const canvasWidth = await page.evaluate(() => document.querySelector('#view .pagebox canvas.page').width);
  assert.ok(canvasWidth < 2550);
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [canvasWidth, Math.round((3300 * canvasWidth) / 2550)]);
  const whole = Buffer.from(await page.evaluate(async () => [...new Uint8Array(await (await fetch('/page/1')).arrayBuffer())]));
  assert.deepEqual([whole.readUInt32BE(16), whole.readUInt32BE(20)], [2550, 3300]);
  // The page's canvas shows a picture (that image, or the worker's).
  await page.waitForSelector('#view .pagebox canvas.page[data-shown]');
  // The status line follows once the editor's model is ready, which may come after the picture.
  await page.waitForFunction(() => document.getElementById('sbStatus').textContent !== 'đang render', null, { timeout: 60000 });
  assert.equal(await page.locator('#sbStatus').textContent(), 'đã render — 1 trang');
  assert.equal(await page.locator('#sbName').textContent(), 'mẫu.docx');
  const state = await page.evaluate(async () => (await fetch('/state')).json());
  assert.equal(state.format, 'docx');
  assert.equal(state.pageCount, 1);
});

test('a damaged DOCX opens in part and the start page shows the notice', async () => {
  const { makeZip } = await import('../node/zip-builder.mjs');
  const w = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
  // The main part breaks off in the middle of its second paragraph.
  const docx = makeZip([
    { name: '[Content_Types].xml', data: '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>' },
    { name: 'word/document.xml', deflate: true,
      data: `<w:document xmlns:w="${w}"><w:body><w:p><w:r><w:t>Còn đọc được</w:t></w:r></w:p><w:p><w:r><w:t>hỏng</w:x>` },
  ]);
  await page.goto(`${base}/`);
  await page.evaluate((b64) => window.__zazaOpenLocalFile('hỏng.docx', b64), docx.toString('base64'));
  await page.waitForSelector('#view .loadnotice');
  assert.equal(await page.locator('#sbStatus').textContent(), 'đã mở — 1 trang (chỉ xem)');
  assert.equal(await page.locator('#viewBadge').isVisible(), true);
  assert.match(await page.locator('#view .loadnotice').textContent(), /^Tài liệu chỉ được hiển thị một phần: tệp bị hỏng/);
  const state = await page.evaluate(async () => (await fetch('/state')).json());
  assert.equal(state.viewOnly, true);
  // The paragraph the damage broke off in is kept as far as it was read.
  assert.deepEqual(state.baseText, ['Còn đọc được', 'hỏng']);
  // The next document that opens whole has no notice.
  const whole = readFileSync('/usr/lib/python3/dist-packages/docx/templates/default.docx');
  await page.evaluate((b64) => window.__zazaOpenLocalFile('x.docx', b64), whole.toString('base64'));
  await page.waitForFunction(() => document.getElementById('sbName').textContent === 'x.docx');
  assert.equal(await page.locator('#view .loadnotice').count(), 0);
});

test('a multipart upload of a binary file round-trips through the router', async () => {
  await page.goto(`${base}/`);
  const got = await page.evaluate(async () => {
    const bytes = new Uint8Array(70000);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + 7) & 255;
    // "\r\n--" inside the file must not end it early.
    bytes.set([13, 10, 45, 45, 13, 10, 13, 10], 1000);
    let h = 0x811c9dc5;
    for (const b of bytes) h = Math.imul(h ^ b, 16777619) >>> 0;
    const fd = new FormData();
    fd.append('password', '123456');
    fd.append('file', new File([bytes], 'tệp "nhị phân".bin', { type: 'application/octet-stream' }));
    const r = await fetch('/__test/echo', { method: 'POST', body: fd });
    return { status: r.status, type: r.headers.get('content-type'), body: await r.json(),
      fnv: h.toString(16).padStart(8, '0') };
  });
  assert.equal(got.status, 200);
  assert.equal(got.type, 'application/json; charset=utf-8');
  assert.ok(got.body.contentType.startsWith('multipart/form-data; boundary='));
  assert.equal(got.body.multipart.fileBytes, 70000);
  assert.equal(got.body.multipart.fileFnv, got.fnv);
  assert.equal(got.body.multipart.fileName, 'tệp %22nhị phân%22.bin');
  assert.deepEqual(got.body.multipart.fields, { password: '123456' });
});

test('a JSON POST round-trips, from the body and from the query string', async () => {
  const got = await page.evaluate(async () => {
    const body = { title: 'Báo cáo', n: 7, ops: [['ins', 0, 0, 'a\tb']] };
    const a = await (await fetch('/__test/echo', { method: 'POST', body: JSON.stringify(body),
      headers: { 'content-type': 'application/json' } })).json();
    const q = new URLSearchParams({ title: '2024', n: '7', ops: JSON.stringify(body.ops), ok: 'true' });
    const b = await (await fetch(`/__test/echo?${q}`, { method: 'POST' })).json();
    const refusal = await fetch('/fetch-image', { method: 'POST', body: '{}' });
    const missing = await fetch('/api/docs');
    return { a, b, refusal: { status: refusal.status, body: await refusal.text() },
      missing: { status: missing.status, body: await missing.text() } };
  });
  assert.deepEqual(got.a.args, { title: 'Báo cáo', n: 7, ops: [['ins', 0, 0, 'a\tb']] });
  assert.equal(got.a.argsFromQuery, false);
  assert.equal(got.b.argsFromQuery, true);
  assert.deepEqual(got.b.args, { title: 2024, n: 7, ops: [['ins', 0, 0, 'a\tb']], ok: 'true' });
  assert.equal(got.b.texts.title, '2024');
  assert.equal(got.refusal.status, 503);
  assert.equal(got.refusal.body,
    '{"ok":false,"error":"ảnh trực tuyến chỉ khả dụng trên dịch vụ trực tuyến (bản offline không có máy chủ trung gian)"}');
  assert.deepEqual(got.missing, { status: 404, body: 'not found' });
});

test('oversized and malformed requests get 400 before any body is read', async () => {
  const big = await raw('POST /__test/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999999\r\n\r\n');
  assert.match(big, /^HTTP\/1\.1 400 /);
  assert.ok(big.endsWith('{"error":"request body too large"}'), big);
  const chunked = await raw('POST /__test/echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n');
  assert.match(chunked, /^HTTP\/1\.1 400 /);
  const junk = await raw('garbage\r\n\r\n');
  assert.match(junk, /^HTTP\/1\.1 400 /);
  // A broken multipart upload reaches the route as "no file", and the server keeps serving.
  const body = '--X\r\nno blank line';
  const broken = await raw('POST /__test/echo HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=X\r\n' +
    `Content-Length: ${body.length}\r\n\r\n${body}`);
  assert.match(broken, /"multipart":null}$/);
  const after = await page.evaluate(async () => (await fetch('/version')).status);
  assert.equal(after, 200);
});
