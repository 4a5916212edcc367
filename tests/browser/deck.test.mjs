// Presentations in a real browser: a deck opens as slide images drawn by the engine worker (or the
// native slide images with ?wasmpptx=0), with the strip, the notes and the slide show; every
// image shown matches the native image of its slide.
// The editing of a deck is in deck-edit.test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { root } from './harness.mjs';
import {
  useDeckPage, page, base, requests, shots, openDeck, allDrawn, compareInPage, assertSlidesMatchNative, waitStatus,
  checkDownload,
} from './deckpage.mjs';

useDeckPage();

const present = () => page.evaluate(() => {
  const o = document.getElementById('present');
  return o && !o.hidden ? document.getElementById('presentNum').textContent : null;
});

test('worker slides: drawn without native slide requests, strip, notes and the current slide', async () => {
  await openDeck();
  await allDrawn();
  assert.equal(await page.locator('#view .vpagewrap img.vpage').count(), 3);
  const srcs = await page.locator('#view img.vpage').evaluateAll((l) => l.map((i) => i.getAttribute('src')));
  assert.ok(srcs.every((s) => s.startsWith('blob:')), srcs.join(' '));
  assert.deepEqual(requests.filter((r) => r.startsWith('/pptx-page')), []);
  assert.deepEqual(await page.locator('.filmitem .fnum').allTextContents(), ['1', '2', '3']);
  assert.deepEqual(await page.locator('.filmitem img').evaluateAll((l) => l.map((i) => i.alt)), ['Trang 1', 'Trang 2', 'Trang 3']);
  assert.equal(await page.locator('.filmitem.cur .fnum').textContent(), '1');
  assert.equal(await page.locator('#notesBody').textContent(), 'First notes');
  assert.equal(await page.locator('#presentBtn').isVisible(), true);
  assert.equal(await page.locator('#viewBadge').textContent(), 'sửa chữ');
  // Scrolling to the last slide makes it current, with its notes.
  await page.locator('#view .vpagewrap').nth(2).evaluate((w) => w.scrollIntoView({ block: 'center' }));
  await page.waitForSelector('.filmitem.cur >> text=3');
  assert.equal(await page.locator('#notesBody').textContent(), 'Third notes');
  await assertSlidesMatchNative('worker');
  await page.screenshot({ path: path.join(shots, 'deck-worker.png') });
});

test('a worker slide shows its raster as it is: the pixels of the canvas PNG made of it before', async () => {
  await openDeck();
  await allDrawn();
  const got = await page.evaluate(async () => {
    const img = document.querySelectorAll('#view img.vpage')[1];
    const dim = window.__zazaShell.deck.state.payload.dims[1];
    // The slide's raster as the worker paints it, asked of a worker of this test's own.
    const w = new Worker('/worker.js');
    const ask = (msg, transfer = []) => new Promise((resolve, reject) => {
      w.onmessage = (e) => (e.data.type === 'error' ? reject(new Error(e.data.message)) : resolve(e.data));
      w.postMessage(msg, transfer);
    });
    const deck = await (await fetch('/download')).arrayBuffer();
    await ask({ type: 'deck', id: 1, wasmUrl: '/engine.wasm', deck }, [deck]);
    const plain = await ask({ type: 'slide', id: 2, i: 1, scaleMilli: Math.min(1000, Math.max(80, Math.round((1280 / dim.w) * 1000))) });
    w.terminate();
    const pixels = async (blob) => {
      const bm = await createImageBitmap(blob);
      const g = new OffscreenCanvas(bm.width, bm.height).getContext('2d');
      g.drawImage(bm, 0, 0);
      return g.getImageData(0, 0, bm.width, bm.height).data;
    };
    // What the view showed before: the raster put on a canvas and encoded as a PNG there.
    const c = document.createElement('canvas');
    c.width = plain.w;
    c.height = plain.h;
    c.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(plain.rgba.buffer), plain.w, plain.h), 0, 0);
    const before = await pixels(await new Promise((r) => c.toBlob(r, 'image/png')));
    const now = await pixels(await (await fetch(img.src)).blob());
    // The slides are opaque: no premultiplied alpha makes the two paths differ.
    if (plain.rgba.some((v, k) => k % 4 === 3 && v !== 255)) throw new Error('a slide pixel that is not opaque');
    const differ = (a, b) => a.length !== b.length || a.some((v, k) => v !== b[k]);
    return {
      size: [img.naturalWidth, img.naturalHeight, plain.w, plain.h],
      asBefore: !differ(now, before),
      asRaster: !differ(now, plain.rgba),
    };
  });
  assert.deepEqual(got.size.slice(0, 2), got.size.slice(2));
  assert.ok(got.asBefore, 'the same pixels as the canvas PNG');
  assert.ok(got.asRaster, 'the raster\'s own bytes');
});

test('a second deck opened in the page: its slide worker compiles no engine of its own', async () => {
  await openDeck();
  await page.waitForFunction(() => document.querySelectorAll('#view img.vpage')[0].src.startsWith('blob:'));
  const from = requests.length;
  const name = 'bản thứ hai.pptx';
  await page.locator('#file').setInputFiles({ name, mimeType: 'application/vnd.openxmlformats-officedocument.presentationml.presentation', buffer: readFileSync(path.join(root, 'tests/fixtures/pptx/lo-wide.pptx')) });
  await page.waitForFunction((n) => document.getElementById('sbName').textContent === n
    && document.querySelectorAll('#view img.vpage')[0].src.startsWith('blob:'), name);
  const asked = requests.slice(from);
  assert.ok(asked.includes('/render'), asked.join(' '));
  // The first worker handed the module it compiled back to the page, which hands it to this one.
  assert.deepEqual(asked.filter((r) => r.startsWith('/engine.wasm')), []);
});

test('native slides with ?wasmpptx=0 match the same images', async () => {
  await openDeck('?wasmpptx=0');
  await allDrawn();
  const srcs = await page.locator('#view img.vpage').evaluateAll((l) => l.map((i) => i.getAttribute('src')));
  assert.ok(srcs.every((s) => /^\/pptx-page\?slide=\d&v=\d+$/.test(s)), srcs.join(' '));
  await assertSlidesMatchNative('native');
});

test('the slide show: keys stop at the ends, a click in the left quarter goes back, Escape ends', async () => {
  await openDeck();
  await page.keyboard.press('Control+Shift+P');
  assert.equal(await present(), '1 / 3');
  assert.equal(await page.evaluate(() => document.body.classList.contains('presenting')), true);
  await page.keyboard.press('ArrowLeft');
  assert.equal(await present(), '1 / 3');
  await page.waitForFunction(() => document.getElementById('presentImg').src.startsWith('blob:'));
  assert.ok(await compareInPage(await page.locator('#presentImg').getAttribute('src'), '/pptx-page?slide=1&v=0&c=1') < 12);
  await page.keyboard.press('ArrowRight');
  assert.equal(await present(), '2 / 3');
  assert.equal(await page.locator('#presentProgress').evaluate((e) => e.style.width), '50%');
  await page.keyboard.press('End');
  assert.equal(await present(), '3 / 3');
  await page.keyboard.press('Space');
  assert.equal(await present(), '3 / 3');
  // The last slide, never scrolled near, is drawn for the show.
  await page.waitForFunction(() => {
    const i = document.getElementById('presentImg');
    return i.complete && i.naturalWidth > 1 && i.src === document.querySelectorAll('#view img.vpage')[2].src;
  });
  await page.mouse.click(100, 400);
  assert.equal(await present(), '2 / 3');
  await page.mouse.click(900, 400);
  assert.equal(await present(), '3 / 3');
  await page.keyboard.press('Home');
  assert.equal(await present(), '1 / 3');
  await page.keyboard.press('Escape');
  assert.equal(await present(), null);
  assert.equal(await page.evaluate(() => document.body.classList.contains('presenting')), false);
  // Double-click on a thumbnail starts at its slide.
  await page.locator('.filmitem').nth(1).dblclick();
  assert.equal(await present(), '2 / 3');
  await page.keyboard.press('Escape');
});

test('a 40-slide deck: the worker draws the slides near the view only, the rest as they come', async () => {
  await openDeck();
  // 37 copies of slide 2 make 40 slides; the session's package is the deck to open.
  const bytes = await page.evaluate(async () => {
    for (let k = 0; k < 37; k++) {
      const r = await fetch('/pptx-slideop', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ op: 'dup', i: 2, j: 0 }) });
      if (!(await r.json()).ok) throw new Error('dup failed');
    }
    return [...new Uint8Array(await (await fetch('/download')).arrayBuffer())];
  });
  await openDeck('', Buffer.from(bytes), 'bốn mươi.pptx');
  await page.waitForFunction(() => document.querySelectorAll('#view img.vpage')[0].src.startsWith('blob:'));
  await page.waitForTimeout(1500);
  const drawn = await page.locator('#view img.vpage').evaluateAll((l) => l.map((i) => i.src.startsWith('blob:')));
  assert.equal(drawn.length, 40);
  assert.equal(drawn[39], false, 'the last slide is drawn before it nears the view');
  assert.ok(drawn.filter(Boolean).length < 30, drawn.join(''));
  await page.locator('#view .vpagewrap').nth(39).evaluate((w) => w.scrollIntoView());
  await page.waitForFunction(() => document.querySelectorAll('#view img.vpage')[39].src.startsWith('blob:'));
  const last = await page.locator('#view img.vpage').nth(39).getAttribute('src');
  assert.ok(await compareInPage(last, '/pptx-page?slide=40&v=0&c=1') < 12);
  // Only the first slides are shown unencoded: a long deck's slides do not each hold megabytes.
  const types = await page.evaluate(() => Promise.all([0, 39].map(async (k) => (await (await fetch(document.querySelectorAll('#view img.vpage')[k].src)).blob()).type)));
  assert.deepEqual(types, ['image/bmp', 'image/png']);
  assert.deepEqual(requests.filter((r) => r.startsWith('/pptx-page') && !r.includes('c=1')), []);
});

test('a deck without slides opens with an empty strip and takes its first slide from "+"', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'zaza-empty-'));
  try {
    const file = path.join(dir, 'mẫu.pptx');
    // The file without its slides and its slide list, as a template is.
    execFileSync('python3', ['-c', `
import re, sys, zipfile
src, dst = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(src) as a, zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as b:
    for n in a.namelist():
        if n.startswith('ppt/slides/') or n.startswith('ppt/notesSlides/'):
            continue
        data = a.read(n)
        if n == 'ppt/presentation.xml':
            data = re.sub(rb'<p:sldIdLst>.*?</p:sldIdLst>', b'', data, flags=re.S)
        if n == 'ppt/_rels/presentation.xml.rels':
            data = re.sub(rb'<Relationship [^>]*Target="slides/[^"]*"/>', b'', data)
        if n == '[Content_Types].xml':
            data = re.sub(rb'<Override PartName="/ppt/(slides|notesSlides)/[^"]*"[^>]*/>', b'', data)
        b.writestr(n, data)
`, path.join(root, 'tests/fixtures/pptx/lo-wide.pptx'), file]);
    await openDeck('', readFileSync(file), 'mẫu.pptx');
  } catch (e) {
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  rmSync(dir, { recursive: true, force: true });
  assert.equal(await page.locator('#view img.vpage').count(), 0);
  await page.waitForSelector('#view .note >> text=Bản trình bày chưa có trang chiếu nào — nhấn “+” ở dải trang chiếu để thêm trang đầu tiên.');
  assert.equal(await page.locator('.filmitem').count(), 0);
  // No show without slides.
  await page.keyboard.press('Control+Shift+P');
  await page.waitForSelector('.toast >> text=Chỉ trình chiếu cho .pptx/.ppt');
  await page.locator('.filmadd').click();
  await waitStatus('đã cập nhật — 1 trang');
  assert.equal(await page.locator('.filmitem').count(), 1);
  await assertSlidesMatchNative('the first slide');
});

test('a new presentation from the start page takes text from the visible controls', async () => {
  await page.goto(`${base}/`);
  await page.evaluate(() => localStorage.setItem('zaza.rail.pptx', '0'));
  await page.goto(`${base}/`);
  await page.locator('#wlNew >> text=Slide trắng · .pptx').click();
  await page.waitForFunction(() => document.body.classList.contains('hasdoc') && document.body.dataset.fmt === 'pptx'
    && document.getElementById('filmstripWrap').classList.contains('on'));
  // An editable deck, not a view.
  assert.equal(await page.locator('#viewBadge').textContent(), 'sửa chữ');
  assert.ok(!(await page.locator('#sbStatus').textContent()).includes('chỉ xem'));
  await page.waitForFunction(() => [...document.querySelectorAll('#view img.vpage')].every((i) => i.complete && i.naturalWidth > 1));
  const shapes = () => page.evaluate(() => window.__zazaShell.deck.state.sheetShapes[0].shapes.map((s) => s.t));
  assert.deepEqual(await shapes(), ['', ''], 'the title slide\'s two placeholders');
  // The client point of the middle of shape k of slide 1.
  const centre = (k) => page.evaluate((k) => {
    const s = window.__zazaShell.deck.state;
    const sh = s.sheetShapes[0].shapes[k];
    const img = s.imgs[0];
    const r = img.getBoundingClientRect();
    const scale = s.payload.dims[0].w / r.width;
    return { x: r.left + (sh.x + sh.w / 2) / scale, y: r.top + (sh.y + sh.h / 2) / scale };
  }, k);
  // A double-click on the title placeholder edits it.
  let at = await centre(0);
  await page.mouse.dblclick(at.x, at.y);
  await page.waitForSelector('textarea.shapeedit');
  await page.keyboard.type('Bài giảng đầu tiên');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__zazaShell.deck.state.sheetShapes[0].shapes[0].t === 'Bài giảng đầu tiên');
  // The slide's menu is the editor's own.
  await page.mouse.click(at.x, at.y + 200, { button: 'right' });
  await page.waitForSelector('.ctxmenu >> text=Chèn hộp văn bản');
  await page.keyboard.press('Escape');
  await page.mouse.click(5, 300);
  // The menu bar's "Chèn": text box, picture and table act on a deck; the text box goes in.
  await page.locator('#menubar >> text=Chèn').first().click();
  for (const id of ['ins.textbox', 'ins.image', 'ins.table']) {
    assert.equal(await page.locator(`.menu-item[data-cmd="${id}"]`).getAttribute('aria-disabled'), null, id);
  }
  await page.locator('.menu-item[data-cmd="ins.textbox"]').click();
  await page.waitForFunction(() => window.__zazaShell.deck.state.sheetShapes[0].shapes.length === 3);
  at = await centre(2);
  await page.mouse.dblclick(at.x, at.y);
  await page.waitForSelector('textarea.shapeedit');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('Hộp chữ do tôi gõ');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__zazaShell.deck.state.sheetShapes[0].shapes[2].t === 'Hộp chữ do tôi gõ');
  await checkDownload('Bài giảng đầu tiên', 1);
  await checkDownload('Hộp chữ do tôi gõ', 1);
});
