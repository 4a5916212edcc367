// Presentations in a real browser: a deck opens as slide images drawn by the engine worker (or the
// native slide images with ?wasmpptx=0), with the strip, the notes and the slide show; every
// image shown matches the native image of its slide.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, launchChromium, buildDir, root, waitForAsync } from './harness.mjs';

const shots = path.join(buildDir, 'shots');
const wide = readFileSync(path.join(root, 'tests/fixtures/pptx/lo-wide.pptx'));
let server, base, browser, page, profile, office;
let requests = [];

before(async () => {
  const s = await startServer(1800);
  server = s.proc;
  base = `http://127.0.0.1:${s.port}`;
  profile = mkdtempSync(path.join(tmpdir(), 'zaza-chromium-'));
  // One LibreOffice profile for the file's conversions: a new one costs a first start each time.
  office = mkdtempSync(path.join(tmpdir(), 'zaza-deck-lo-'));
  browser = await launchChromium(profile);
  page = browser.pages()[0] || (await browser.newPage());
  await page.setViewportSize({ width: 1280, height: 840 });
  page.on('request', (r) => requests.push(new URL(r.url()).pathname + new URL(r.url()).search));
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stdin.end();
  if (profile) rmSync(profile, { recursive: true, force: true });
  if (office) rmSync(office, { recursive: true, force: true });
});

// Opens a deck from the file input with the page address's query; resolves once every slide
// image of the view has an address.
async function openDeck(query = '', bytes = wide, name = 'trình chiếu.pptx') {
  await page.goto(`${base}/${query}`);
  // The information rail holds the strip: open it for the thumbnails to load.
  await page.evaluate(() => localStorage.setItem('zaza.rail.pptx', '0'));
  await page.goto(`${base}/${query}`);
  requests = [];
  await page.locator('#file').setInputFiles({ name, mimeType: 'application/vnd.openxmlformats-officedocument.presentationml.presentation', buffer: bytes });
  await page.waitForFunction((n) => document.body.classList.contains('hasdoc') && document.getElementById('sbName').textContent === n
    && document.getElementById('filmstripWrap').classList.contains('on'), name);
}

// Waits until every slide image in the view and the strip is drawn (no blank stand-in).
async function allDrawn() {
  // Lazy images load once they near the view: each slide and thumbnail is brought there in turn.
  await page.evaluate(async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 20)));
    for (const el of document.querySelectorAll('#view .vpagewrap, .filmitem')) {
      el.scrollIntoView();
      await frame();
    }
    document.getElementById('view').scrollTop = 0;
  });
  await page.waitForFunction(() => [...document.querySelectorAll('#view img.vpage, .filmitem img')]
    .every((img) => img.complete && img.naturalWidth > 1));
}

// For each image of `srcs`, the largest mean difference over a grid of blocks between it and the
// image `ref`, both drawn at one width: a changed text shows in its block, anti-aliasing does not.
// `ref` is loaded once for all of them (a native slide image is drawn anew at every request).
function diffsFrom(ref, srcs) {
  return page.evaluate(async ([ref, srcs]) => {
    const load = (src) => new Promise((res, rej) => {
      const i = new Image();
      i.onload = () => res(i);
      i.onerror = () => rej(new Error(`no image ${src}`));
      i.src = src;
    });
    const [ib, ...others] = await Promise.all([load(ref), ...srcs.map(load)]);
    const W = 320;
    const H = Math.round((ib.naturalHeight / ib.naturalWidth) * W);
    const px = (img) => {
      const c = document.createElement('canvas');
      c.width = W;
      c.height = H;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0, W, H);
      return g.getImageData(0, 0, W, H).data;
    };
    const pb = px(ib);
    return others.map((ia) => {
      const pa = px(ia);
      const B = 20;
      let worst = 0;
      for (let by = 0; by < H; by += B) {
        for (let bx = 0; bx < W; bx += B) {
          let sum = 0;
          let n = 0;
          for (let y = by; y < Math.min(H, by + B); y++) {
            for (let x = bx; x < Math.min(W, bx + B); x++) {
              const k = (y * W + x) * 4;
              sum += Math.abs(pa[k] - pb[k]) + Math.abs(pa[k + 1] - pb[k + 1]) + Math.abs(pa[k + 2] - pb[k + 2]);
              n += 3;
            }
          }
          worst = Math.max(worst, sum / n);
        }
      }
      return worst;
    });
  }, [ref, srcs]);
}

const compareInPage = async (a, b) => (await diffsFrom(b, [a]))[0];

// Every slide image and thumbnail against the native image of its slide at the session's version.
async function assertSlidesMatchNative(label) {
  await allDrawn();
  const { srcs, thumbs, v } = await page.evaluate(async () => ({
    srcs: [...document.querySelectorAll('#view img.vpage')].map((i) => i.src),
    thumbs: [...document.querySelectorAll('.filmitem img')].map((i) => i.src),
    v: (await (await fetch('/state')).json()).v,
  }));
  assert.equal(thumbs.length, srcs.length, label);
  for (let i = 0; i < srcs.length; i++) {
    const native = `/pptx-page?slide=${i + 1}&v=${v}&check=1`;
    const diffs = await diffsFrom(native, [srcs[i], thumbs[i]]);
    for (const [what, d] of [['slide', diffs[0]], ['thumbnail', diffs[1]]]) {
      assert.ok(d < 12, `${label}: ${what} ${i + 1} differs from its native image (${d.toFixed(1)})`);
    }
  }
}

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

// A shape of the session's slide by its text, with its box in the window (the slide scrolled
// into the middle of the view first).
function shapeOn(slide, text) {
  return page.evaluate(async ([slide, text]) => {
    const st = await (await fetch('/state')).json();
    const sh = st.shapes.find((e) => e.page === slide).shapes.find((s) => s.t === text);
    if (!sh) return null;
    const img = document.querySelectorAll('#view img.vpage')[slide - 1];
    img.scrollIntoView({ block: 'center' });
    const r = img.getBoundingClientRect();
    const k = r.width / st.dims[slide - 1].w;
    return { ...sh, k, cx: r.left + (sh.x + sh.w / 2) * k, cy: r.top + (sh.y + sh.h / 2) * k, left: r.left + sh.x * k, top: r.top + sh.y * k };
  }, [slide, text]);
}

const shapesOf = (slide) => page.evaluate(async (slide) => (await (await fetch('/state')).json()).shapes.find((e) => e.page === slide).shapes, slide);
const status = () => page.locator('#sbStatus').textContent();
const waitStatus = (text) => page.waitForFunction((t) => document.getElementById('sbStatus').textContent === t, text);
const posts = (route) => requests.filter((r) => r === route).length;

async function drag(from, dx, dy) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  const steps = 5;
  for (let s = 1; s <= steps; s++) await page.mouse.move(from.x + (dx * s) / steps, from.y + (dy * s) / steps);
  await page.mouse.up();
}

async function stripMenu(slide) {
  await page.locator('.filmitem').nth(slide - 1).click({ button: 'right' });
  await page.waitForSelector('.ctxmenu');
  return page.locator('.ctxmenu .ctxitem').evaluateAll((l) => Object.fromEntries(l.map((e) => [e.textContent, !e.hasAttribute('aria-disabled')])));
}
const menuItem = (label) => page.locator('.ctxmenu .ctxitem', { hasText: label }).click();

// Checks the session's package: a sound ZIP, every XML part well formed; LibreOffice's PDF of it
// has `text` on page `onPage`.
async function checkDownload(text, onPage) {
  const bytes = await page.evaluate(async () => [...new Uint8Array(await (await fetch('/download')).arrayBuffer())]);
  const dir = mkdtempSync(path.join(tmpdir(), 'zaza-deck-'));
  try {
    const file = path.join(dir, 'deck.pptx');
    writeFileSync(file, Buffer.from(bytes));
    execFileSync('unzip', ['-tq', file]);
    const parts = execFileSync('unzip', ['-Z1', file]).toString().split('\n').filter((n) => /\.(xml|rels)$/.test(n));
    assert.ok(parts.length > 10);
    execFileSync('unzip', ['-q', file, '-d', path.join(dir, 'x')]);
    execFileSync('xmllint', ['--noout', ...parts.map((n) => path.join(dir, 'x', n))]);
    execFileSync('soffice', [`-env:UserInstallation=file://${office}`, '--headless', '--convert-to', 'pdf', '--outdir', dir, file], { stdio: 'ignore' });
    const pageText = execFileSync('pdftotext', ['-f', String(onPage), '-l', String(onPage), path.join(dir, 'deck.pdf'), '-']).toString();
    assert.ok(pageText.includes(text), `page ${onPage} of LibreOffice's PDF: ${pageText}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

for (const [mode, query] of [['worker', ''], ['native', '?wasmpptx=0']]) {
  test(`editing shapes (${mode}): select, move, resize, text, bold, colour, insertions, delete`, async () => {
    await openDeck(query);
    await allDrawn();
    // A click on a shape selects it; a click beside every shape clears the selection.
    const blue = await shapeOn(1, 'Blue box');
    await page.mouse.click(blue.cx, blue.cy);
    assert.equal(await page.locator('.shapesel').count(), 1);
    assert.equal(await page.locator('.shapesel .shsel-h').count(), 8);
    assert.equal(await status(), `khối ${blue.i} — kéo để di chuyển · góc để đổi cỡ · nhấn để sửa chữ`);
    await page.mouse.click(blue.left + 700 * blue.k, blue.top + 900 * blue.k);
    assert.equal(await page.locator('.shapesel').count(), 0);

    // Move by 60 × 40 window pixels.
    await page.mouse.click(blue.cx, blue.cy);
    await drag({ x: blue.cx, y: blue.cy }, 60, 40);
    await waitStatus('đã di chuyển hộp');
    let now = (await shapesOf(1)).find((s) => s.t === 'Blue box');
    assert.ok(Math.abs(now.x - (blue.x + 60 / blue.k)) < 5 && Math.abs(now.y - (blue.y + 40 / blue.k)) < 5, JSON.stringify(now));
    await assertSlidesMatchNative(`${mode} after moving`);

    // The west handle dragged past the east edge leaves 40 layout pixels, east edge kept.
    // The selection stays on the moved box.
    const moved = await shapeOn(1, 'Blue box');
    const sel = await page.locator('.shapesel').boundingBox();
    assert.ok(Math.abs(sel.x - moved.left) < 3 && Math.abs(sel.y - moved.top) < 3, JSON.stringify([sel, moved]));
    const west = await page.locator('.shapesel .h-w').boundingBox();
    await drag({ x: west.x + 5, y: west.y + 5 }, 400, 0);
    await waitStatus('đã di chuyển hộp');
    now = (await shapesOf(1)).find((s) => s.t === 'Blue box');
    assert.ok(Math.abs(now.w - 40) < 4 && Math.abs(now.x + now.w - (moved.x + moved.w)) < 4, JSON.stringify([moved, now]));

    // A 2-pixel drag on a selected shape is a click: the text editor opens; Enter saves once.
    const round = await shapeOn(1, 'Round');
    await page.mouse.click(round.cx, round.cy);
    await drag({ x: round.cx, y: round.cy }, 1, 1);
    await page.waitForSelector('textarea.celledit.shapeedit');
    assert.equal(await page.locator('textarea.shapeedit').inputValue(), 'Round');
    assert.equal(await page.locator('#shapefmtbar').isVisible(), true);
    const before = posts('/settext');
    await page.keyboard.type('Hình tròn mới');
    await page.keyboard.press('Enter');
    await waitStatus('đã lưu chữ');
    await page.waitForTimeout(300);
    assert.equal(posts('/settext') - before, 1);
    assert.equal(await page.locator('textarea.shapeedit').count(), 0);
    assert.ok((await shapesOf(1)).some((s) => s.t === 'Hình tròn mới'));
    await assertSlidesMatchNative(`${mode} after the text`);

    // Bold and a colour from the format bar, the editor keeping the focus.
    const title = await shapeOn(1, 'Shapes and colours');
    await page.mouse.click(title.cx, title.cy);
    await page.mouse.click(title.cx, title.cy);
    await page.waitForSelector('textarea.shapeedit');
    await page.locator('#shapefmtbar button', { hasText: 'đậm' }).dispatchEvent('mousedown');
    await waitStatus('đã định dạng');
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('shapeedit')), true);
    await page.locator('#shapefmtbar input[type=color]').evaluate((c) => {
      c.value = '#12ab34';
      c.dispatchEvent(new Event('change'));
    });
    await waitForAsync(page, async () => {
      const st = await (await fetch('/state')).json();
      return st.shapes[0].shapes.some((s) => s.t === 'Shapes and colours' && s.c === '12AB34' && s.b);
    });
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('textarea.shapeedit').count(), 0);
    await assertSlidesMatchNative(`${mode} after bold and colour`);

    // A text box, a table of at most 30 × 20 and a picture at most 480 px wide, from the strip.
    const count = (await shapesOf(2)).length;
    await stripMenu(2);
    await menuItem('Chèn hộp văn bản');
    await waitStatus('đã thêm hộp văn bản');
    assert.equal((await shapesOf(2)).length, count + 1);
    const sent = [];
    const onReq = (r) => { if (r.method() === 'POST') sent.push([new URL(r.url()).pathname, r.postData()]); };
    page.on('request', onReq);
    await stripMenu(2);
    await menuItem('Chèn bảng…');
    await page.locator('#dlgInput').fill('50x50');
    await page.locator('#dlg .dlg-ok').click();
    await page.waitForSelector('.toast >> text=Đã chèn bảng');
    await stripMenu(3);
    const chooser = page.waitForEvent('filechooser');
    await menuItem('Chèn hình ảnh…');
    await (await chooser).setFiles({ name: 'Biểu đồ.PNG', mimeType: 'image/png', buffer: readFileSync(path.join(root, 'tests/fixtures/golden/chart-column.png')) });
    await page.waitForSelector('.toast >> text=Đã chèn ảnh');
    page.off('request', onReq);
    const table = JSON.parse(sent.find(([p]) => p === '/pptx-instable')[1]);
    assert.deepEqual([table.slide, table.rows, table.cols], [2, 30, 20]);
    const pic = JSON.parse(sent.find(([p]) => p === '/pptx-inspic')[1]);
    assert.deepEqual([pic.slide, pic.wpx, pic.hpx, pic.ext], [3, 480, 320, 'png']);
    await assertSlidesMatchNative(`${mode} after the insertions`);

    // Delete removes the selected shape.
    const tilted = await shapeOn(1, 'Tilted');
    await page.mouse.click(tilted.cx, tilted.cy);
    await page.keyboard.press('Delete');
    await waitStatus('đã xóa hình');
    assert.equal((await shapesOf(1)).some((s) => s.t === 'Tilted'), false);
    await assertSlidesMatchNative(`${mode} after deleting`);
    if (mode === 'worker') {
      await page.screenshot({ path: path.join(shots, 'deck-edited.png') });
      await checkDownload('Hình tròn mới', 1);
    }
  });

  test(`slide operations, undo and redo (${mode})`, async () => {
    await openDeck(query);
    const first = await stripMenu(1);
    assert.equal(first['Chuyển lên'], false);
    assert.equal(first['Chuyển xuống'], true);
    assert.equal(first['Xoá trang'], true);
    await menuItem('Nhân đôi trang');
    await waitStatus('đã cập nhật — 4 trang');
    assert.equal(await page.locator('.filmitem').count(), 4);
    const last = await stripMenu(4);
    assert.equal(last['Chuyển lên'], true);
    assert.equal(last['Chuyển xuống'], false);
    await menuItem('Trang chiếu mới');
    await waitStatus('đã cập nhật — 5 trang');
    // Slide 3 (the third of the file) moves up: same count, other order.
    await stripMenu(4);
    await menuItem('Chuyển lên');
    await waitStatus('đã cập nhật — 5 trang');
    await assertSlidesMatchNative(`${mode} after moving a slide`);
    await stripMenu(3);
    await menuItem('Xoá trang');
    await page.waitForSelector('#dlg h2 >> text=Xoá trang chiếu?');
    assert.equal(await page.locator('#dlg p').textContent(), 'Xoá trang 3? Thao tác này chưa thể hoàn tác.');
    await page.locator('#dlg .dlg-ok').click();
    await waitStatus('đã cập nhật — 4 trang');
    await assertSlidesMatchNative(`${mode} after deleting a slide`);
    // The new blank slide (now the fourth) has no notes.
    await page.locator('.filmitem').nth(3).click();
    await page.waitForFunction(() => document.getElementById('notesBody').textContent === '(không có ghi chú)');

    await page.keyboard.press('Control+z');
    await page.waitForSelector('.toast >> text=Đã hoàn tác');
    assert.equal(await page.locator('.filmitem').count(), 5);
    await assertSlidesMatchNative(`${mode} after undo`);
    await page.keyboard.press('Control+Shift+Z');
    await page.waitForSelector('.toast >> text=Đã làm lại');
    assert.equal(await page.locator('.filmitem').count(), 4);
    await page.keyboard.press('Control+y');
    await waitStatus('không còn thao tác để làm lại');
    for (let k = 0; k < 4; k++) {
      await page.keyboard.press('Control+z');
      await waitStatus('đã hoàn tác');
      await page.evaluate(() => { document.getElementById('sbStatus').textContent = ''; });
    }
    await assertSlidesMatchNative(`${mode} after undoing everything`);
    await page.keyboard.press('Control+z');
    await waitStatus('không còn thao tác để hoàn tác');
    await page.waitForSelector('.toast.info >> text=không còn thao tác để hoàn tác');
    assert.equal(await page.locator('.filmitem').count(), 3);
  });
}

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
