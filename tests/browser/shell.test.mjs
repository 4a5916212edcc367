// The page shell in a real browser (Debian chromium through playwright-core) against
// tools/testserver: opening by the file input and by dropping, a long document whose pages are
// drawn as they come into view, zoom, accent-blind find, the failure card (which stays when an
// open still on its way ends later), the theme switch, the form dialog, the save chip, and a
// file name holding markup shown as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildDir, startServer, launchChromium } from './harness.mjs';
// Screenshots to look at by eye.
const shots = path.join(buildDir, 'shots');

let server, base, browser, page, work;

// A DOCX made by python3-docx: a heading and `pages` pages of Vietnamese text, one per page.
function makeDocx(file, pages) {
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, docx
from docx.enum.text import WD_BREAK
d = docx.Document()
d.add_heading('Báo cáo tổng kết', level=1)
n = int(sys.argv[2])
for i in range(n):
    p = d.add_paragraph(f'Trang {i + 1}: Tiếng Việt có dấu, đường đi và những con số.')
    if i + 1 < n:
        p.add_run().add_break(WD_BREAK.PAGE)
d.save(sys.argv[1])
`, file, String(pages)], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return file;
}

// Waits for page `i` of the open document to be drawn: its canvas shows a picture (the native
// page image, or a raster of the engine worker).
async function drawn(i = 0, p = page) {
  await p.waitForFunction((i) => {
    const el = document.querySelector(`#view .pagebox[data-page="${i}"] canvas.page`);
    return el && !!el.dataset.shown;
  }, i);
}

async function opened(p = page) {
  await p.waitForFunction(() => document.body.classList.contains('hasdoc') || document.body.classList.contains('loaderror'));
  await drawn(0, p);
}

before(async () => {
  const s = await startServer(300);
  server = s.proc;
  base = `http://127.0.0.1:${s.port}`;
  work = mkdtempSync(path.join(tmpdir(), 'zaza-shell-'));
  mkdirSync(shots, { recursive: true });
  browser = await launchChromium(path.join(work, 'profile'), { viewport: { width: 1280, height: 860 } });
  page = browser.pages()[0] || (await browser.newPage());
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stdin.end();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('a DOCX picked in the file input opens; its name holding markup shows as text', async () => {
  const name = '<img src=x onerror="window.__pwned=1">.docx';
  const file = makeDocx(path.join(work, 'a.docx'), 2);
  await page.goto(`${base}/`);
  assert.equal(await page.title(), 'zaza office — soạn thảo');
  assert.equal(await page.locator('#welcome').isVisible(), true);
  await page.locator('#file').setInputFiles({ name, mimeType: 'application/octet-stream', buffer: readFileSync(file) });
  await opened();
  assert.equal(await page.locator('#sbName').textContent(), name);
  assert.equal(await page.locator('#docTitle').textContent(), name.slice(0, -'.docx'.length), 'the title without extension');
  assert.equal(await page.locator('#mName').textContent(), name);
  assert.equal(await page.title(), `${name} — zaza office`);
  assert.equal(await page.locator('header img, #aside img, #statusbar img').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  // Page 1's native image shows before the editor's model is ready; the status line follows it.
  await page.waitForFunction(() => document.getElementById('sbStatus').textContent !== 'đang render', null, { timeout: 60000 });
  assert.equal(await page.locator('#sbStatus').textContent(), 'đã render — 2 trang');
  assert.equal(await page.locator('#saveBtn').isDisabled(), false);
  assert.equal(await page.locator('#welcome').isVisible(), false);
  await page.screenshot({ path: path.join(shots, 'shell-opened.png') });
});

test('a dropped DOCX opens', async () => {
  const bytes = readFileSync(makeDocx(path.join(work, 'drop.docx'), 1));
  await page.goto(`${base}/`);
  const dt = await page.evaluateHandle((b64) => {
    const bin = atob(b64);
    const u8 = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) u8[i] = bin.charCodeAt(i);
    const d = new DataTransfer();
    d.items.add(new File([u8], 'thả vào.docx'));
    return d;
  }, bytes.toString('base64'));
  await page.dispatchEvent('#docArea', 'dragenter', { dataTransfer: dt });
  assert.equal(await page.locator('#dropOverlay.active').count(), 1);
  await page.dispatchEvent('#docArea', 'drop', { dataTransfer: dt });
  await opened();
  assert.equal(await page.locator('#dropOverlay.active').count(), 0);
  assert.equal(await page.locator('#sbName').textContent(), 'thả vào.docx');
});

test('a long document draws pages as they come into view; zoom and find work on it', async () => {
  const file = makeDocx(path.join(work, 'long.docx'), 79);
  await page.goto(`${base}/`);
  await page.locator('#file').setInputFiles(file);
  await opened();
  assert.equal(await page.locator('#view .pagebox').count(), 79);
  assert.deepEqual(await page.locator('#view .pageno').evaluateAll((ls) => [ls[0].textContent, ls[78].textContent]),
    ['Trang 1/79', 'Trang 79/79']);
  const pictures = () => page.locator('#view .pagebox canvas.page[data-shown]').count();
  assert.ok(await pictures() < 10, 'pages far below are not drawn yet');
  // Scroll to page 60: its picture is asked for and arrives.
  await page.evaluate(() => document.querySelector('#view .pagebox[data-page="59"]').scrollIntoView());
  await drawn(59);
  assert.equal(await page.locator('#sbPage').textContent(), '60 / 79');
  assert.ok(await pictures() < 30);

  // Zoom: the buttons step by 10 %, the range and the clamp hold.
  const width = () => page.locator('#view .pagebox').first().evaluate((b) => b.getBoundingClientRect().width);
  const w100 = await width();
  await page.click('#zoomIn');
  assert.equal(await page.locator('#zoomPct').textContent(), '110%');
  assert.ok(Math.abs(await width() - w100 * 1.1) < 1);
  for (let i = 0; i < 12; i++) await page.click('#zoomOut');
  assert.equal(await page.locator('#zoomPct').textContent(), '50%');
  assert.equal(await page.locator('#zoomRange').inputValue(), '50');
  assert.ok(Math.abs(await width() - w100 * 0.5) < 1);
  await page.click('#fitBtn');
  assert.notEqual(await page.locator('#zoomPct').textContent(), '50%');

  // Find without accents: "viet" finds every "Việt", Enter steps, the match is marked on its page.
  await page.keyboard.press('Control+f');
  assert.equal(await page.locator('#findbar').isVisible(), true);
  await page.locator('#findInput').fill('VIET');
  assert.equal(await page.locator('#findCount').textContent(), '1/79');
  await page.locator('#findInput').press('Enter');
  assert.equal(await page.locator('#findCount').textContent(), '2/79');
  await page.locator('#findInput').press('Shift+Enter');
  await page.locator('#findInput').press('Shift+Enter');
  assert.equal(await page.locator('#findCount').textContent(), '79/79');
  assert.equal(await page.locator('#view .pagebox[data-page="78"] .hl.cur').count() > 0, true);
  await drawn(78);
  await page.screenshot({ path: path.join(shots, 'shell-find.png') });
  await page.locator('#findInput').fill('đườngx');
  assert.equal(await page.locator('#findCount').textContent(), '0 kết quả');
  await page.locator('#findInput').press('Escape');
  assert.equal(await page.locator('#findbar').isVisible(), false);
  assert.equal(await page.locator('.hl').count(), 0);
});

test('a damaged file shows the failure card with its Vietnamese wording', async () => {
  await page.goto(`${base}/`);
  await page.locator('#file').setInputFiles({ name: 'hỏng.docx', mimeType: 'application/octet-stream',
    buffer: Buffer.from('PK\u0003\u0004 this is not a whole zip archive') });
  await page.waitForSelector('body.loaderror .failcard');
  assert.equal(await page.locator('.failcard h2').textContent(), 'Không mở được tài liệu');
  assert.equal(await page.locator('.failcard p').textContent(),
    'Tệp có thể bị hỏng hoặc không phải là tệp Vezuzo (.docx/.xlsx/.pptx) hợp lệ. Hãy thử mở lại bằng tệp gốc.');
  assert.equal(await page.locator('.failcard details summary').textContent(), 'Chi tiết kỹ thuật');
  assert.equal(await page.locator('#sbStatus').textContent(), 'lỗi');
  await page.waitForFunction(() => document.activeElement && document.activeElement.textContent === 'Chọn tệp khác');
  assert.equal(await page.title(), 'hỏng.docx — zaza office');
  await page.screenshot({ path: path.join(shots, 'shell-failcard.png') });
});

test('a failed open keeps its card when a document still on its way is ready later', async () => {
  // As on the desktop: the start-up blank document is being made when a file handed over fails.
  await page.goto(`${base}/`);
  const shown = await page.evaluate(async () => {
    const shell = window.__zazaShell;
    const blank = await (await fetch('/new-blank?fmt=docx')).json();
    const first = shell.load(new File([], 'Tài liệu mới.docx'), undefined, blank);
    const second = shell.load(new File([new TextEncoder().encode('PK\u0003\u0004 không phải zip')], 'hợp đồng.docx'));
    await Promise.all([first, second]);
    return { blank: await first, handed: await second };
  });
  assert.deepEqual(shown, { blank: false, handed: false });
  // Well after the blank document's model and worker would have started.
  await page.waitForTimeout(3000);
  assert.equal(await page.locator('body.loaderror .failcard').count(), 1);
  assert.equal(await page.evaluate(() => document.body.classList.contains('hasdoc')), false);
  assert.equal(await page.locator('#view .pagebox').count(), 0);
  assert.equal(await page.title(), 'hợp đồng.docx — zaza office');
  assert.equal(await page.locator('#docTitle').textContent(), 'hợp đồng');
  assert.equal(await page.locator('#saveBtn').isDisabled(), true);
  assert.equal(await page.locator('#pdfBtn').isDisabled(), true);
  assert.equal(await page.evaluate(() => window.__zazaShell.engineReady), false);

  // A legacy .doc that cannot be read, over an open document: its card, under its own name, with
  // nothing of the document before it left beside the card.
  await page.locator('#file').setInputFiles(makeDocx(path.join(work, 'trước.docx'), 1));
  await opened();
  await page.locator('#file').setInputFiles({ name: 'biên bản cũ.doc', mimeType: 'application/msword',
    buffer: Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, 0, 0, 0, 0]) });
  await page.waitForFunction(() => document.getElementById('docTitle').textContent === 'biên bản cũ');
  assert.equal(await page.locator('body.loaderror .failcard h2').textContent(), 'Định dạng chưa được hỗ trợ');
  assert.equal(await page.title(), 'biên bản cũ.doc — zaza office');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('mName').textContent,
    document.getElementById('mFmt').textContent, document.querySelectorAll('#view .pagebox').length]),
  ['biên bản cũ.doc', '', 0]);
});

test('the save chip says "Đã lưu tệp" only for a save that holds every edit', async () => {
  await page.goto(`${base}/`);
  await page.locator('#file').setInputFiles(makeDocx(path.join(work, 'chip.docx'), 1));
  await opened();
  await page.waitForFunction(() => !!window.__zazaShell.session.model);
  const chip = () => page.locator('#saveChip').textContent();
  assert.equal(await chip(), 'Đã mở');
  const type = (text) => page.evaluate((t) => window.__zazaShell.session.model.insertAt(1, 0, t), text);
  const save = async () => {
    const saved = page.waitForEvent('download');
    await page.click('#saveBtn');
    await saved;
  };
  await type('Sửa ');
  assert.notEqual(await chip(), 'Đã lưu tệp');
  await save();
  await page.waitForFunction(() => document.getElementById('saveChip').textContent === 'Đã lưu tệp');
  // An edit made while the file is being made is not in it.
  let release;
  const held = new Promise((r) => { release = r; });
  let asked;
  const reached = new Promise((r) => { asked = r; });
  await page.route('**/save', async (route) => {
    const answer = await route.fetch();
    asked();
    await held;
    await route.fulfill({ response: answer });
  });
  const saving = save();
  await reached;
  await type('thêm ');
  // Every text the chip shows from here on.
  await page.evaluate(() => {
    const chip = document.getElementById('saveChip');
    window.__chipTexts = [];
    new MutationObserver(() => window.__chipTexts.push(chip.textContent))
      .observe(chip, { childList: true, characterData: true, subtree: true });
  });
  release();
  await saving;
  await page.unroute('**/save');
  await page.waitForFunction(() => /^đã lưu \.docx/.test(document.getElementById('sbStatus').textContent) ||
    window.__chipTexts.length > 0);
  assert.ok(!(await page.evaluate(() => window.__chipTexts)).includes('Đã lưu tệp'));
});

test('the save chip says "Đang lưu…" after a typed letter is shown, and never after the draft is saved', async () => {
  await page.goto(`${base}/`);
  await page.locator('#file').setInputFiles(makeDocx(path.join(work, 'chip-order.docx'), 1));
  await opened();
  await page.waitForFunction(() => !!window.__zazaShell.session.model);
  await page.evaluate(() => {
    const chip = document.getElementById('saveChip');
    window.__chipOrder = [];
    new MutationObserver(() => window.__chipOrder.push(chip.textContent))
      .observe(chip, { childList: true, characterData: true, subtree: true });
  });
  // Typed as a user types: the letter's frame comes first, the chip follows it.
  await page.locator('#view canvas.page').first().click({ position: { x: 200, y: 150 } });
  await page.keyboard.type('ab');
  await page.waitForFunction(() => document.getElementById('saveChip').textContent === 'Đã lưu nháp');
  await page.waitForTimeout(500);
  const seen = await page.evaluate(() => window.__chipOrder);
  assert.ok(seen.includes('Đang lưu…'), JSON.stringify(seen));
  assert.equal(seen[seen.length - 1], 'Đã lưu nháp', JSON.stringify(seen));
  assert.ok(seen.lastIndexOf('Đang lưu…') < seen.indexOf('Đã lưu nháp'), JSON.stringify(seen));
});

test('the theme switch changes the palette and survives a reload', async () => {
  await page.goto(`${base}/`);
  const bg = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
  assert.equal(await bg(), 'rgb(255, 255, 255)');
  assert.equal(await page.locator('#themeBtn').getAttribute('aria-label'), 'Chuyển sang giao diện tối');
  await page.click('#themeBtn');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  assert.equal(await bg(), 'rgb(22, 17, 13)');
  assert.equal(await page.locator('#themeBtn').getAttribute('aria-label'), 'Chuyển sang giao diện sáng');
  await page.reload();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  await page.screenshot({ path: path.join(shots, 'shell-dark-welcome.png') });
  // A store from before the migration flag existed is forgotten: the page starts light.
  await page.evaluate(() => { localStorage.removeItem('zaza-theme-v2'); localStorage.setItem('zaza-theme', 'dark'); });
  await page.reload();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
  // The accent follows the format.
  const accent = (fmt) => page.evaluate((f) => {
    document.body.dataset.fmt = f;
    return getComputedStyle(document.body).getPropertyValue('--accent').trim();
  }, fmt);
  assert.deepEqual([await accent('docx'), await accent('xlsx'), await accent('pptx'), await accent('pdf')],
    ['#9a7b17', '#1a8a55', '#c9501a', '#b8391e']);
});

test('the form dialog returns the values, or nothing when cancelled, and gives focus back', async () => {
  await page.goto(`${base}/`);
  const fields = [
    { type: 'section', label: 'Phông chữ' },
    { type: 'text', key: 'name', label: 'Tên', value: 'Times' },
    { type: 'number', key: 'size', label: 'Cỡ', value: 12, unit: 'pt' },
    { type: 'check', key: 'bold', label: 'Đậm', value: false },
    { type: 'color', key: 'color', label: 'Màu' },
  ];
  await page.focus('#wlOpen');
  const run = (how) => page.evaluate(async ([f, how]) => {
    const p = window.__zazaShell.formDialog('Định dạng', f, { ok: 'Áp dụng', preview: (v) => `${v.name} ${v.size}` });
    const form = document.querySelector('.fd');
    const state = { label: form.getAttribute('aria-labelledby') && document.getElementById(form.getAttribute('aria-labelledby')).textContent,
      focused: document.activeElement.id && document.activeElement.dataset.key,
      preview: document.querySelector('.fd-preview').textContent };
    if (how === 'submit') {
      const size = form.querySelector('[data-key="size"]');
      size.value = '14';
      size.dispatchEvent(new Event('input', { bubbles: true }));
      state.preview2 = document.querySelector('.fd-preview').textContent;
      form.querySelector('.fd-ok').click();
    } else if (how === 'escape') {
      document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    } else {
      const scrim = document.querySelector('.fd-scrim');
      scrim.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    }
    const values = await p;
    return { state, values, changed: values ? [...window.__zazaShell.changed(f, values)] : null,
      after: document.activeElement.id, left: document.querySelectorAll('.fd-scrim').length };
  }, [fields, how]);
  const ok = await run('submit');
  assert.deepEqual(ok.state, { label: 'Định dạng', focused: 'name', preview: 'Times 12', preview2: 'Times 14' });
  assert.deepEqual(ok.values, { name: 'Times', size: 14, bold: false, color: '#000000' });
  assert.deepEqual(ok.changed, ['size']);
  assert.equal(ok.after, 'wlOpen');
  for (const how of ['escape', 'scrim']) {
    const r = await run(how);
    assert.equal(r.values, null, how);
    assert.equal(r.after, 'wlOpen', how);
    assert.equal(r.left, 0, how);
  }
});

test('once the engine worker is ready it draws the pages, and no page image is asked of the server', async () => {
  const p = await browser.newPage();
  try {
    const pageImages = [];
    let ready = false;
    p.on('request', (r) => { if (/\/page\/\d+/.test(new URL(r.url()).pathname)) pageImages.push({ url: r.url(), ready }); });
    // The page compiles the engine module once, for its model and its worker: the worker is
    // handed the compiled module instead of fetching and compiling it again.
    const wasmAsked = [];
    p.on('request', (r) => { if (new URL(r.url()).pathname === '/engine.wasm') wasmAsked.push(r.url()); });
    await p.goto(`${base}/`);
    // The body is read whole: the test server answers one connection at a time, and a large body
    // left unread would hold it.
    assert.deepEqual(await p.evaluate(async () => {
      const r = await fetch('/engine.wasm');
      const head = [...new Uint8Array(await r.arrayBuffer(), 0, 4)];
      return [r.headers.get('content-type'), head];
    }), ['application/wasm', [0, 0x61, 0x73, 0x6d]], 'engine.wasm is embedded (scripts/build-wasm, then the native build)');
    await p.locator('#file').setInputFiles(makeDocx(path.join(work, 'engine.docx'), 12));
    await p.waitForFunction(() => window.__zazaShell.engineReady, null, { timeout: 60000 });
    ready = true;
    await p.waitForSelector('#view .pagebox[data-page="0"] canvas.page[data-shown="worker"]');
    assert.equal(wasmAsked.length, 2, `the test's own fetch and the page's one: ${wasmAsked.join(' ')}`);
    // Scroll through: every page that comes into view shows a raster the worker drew.
    for (const i of [5, 11]) {
      await p.evaluate((i) => document.querySelector(`#view .pagebox[data-page="${i}"]`).scrollIntoView(), i);
      await p.waitForSelector(`#view .pagebox[data-page="${i}"] canvas.page[data-shown="worker"]`);
    }
    await p.click('#zoomIn');
    await p.waitForFunction(() => {
      const c = document.querySelector('#view .pagebox[data-page="11"] canvas.page');
      return c && c.width >= Math.round(2550 * 96 / 300 * 1.1) - 1 && c.dataset.shown === 'worker';
    });
    assert.deepEqual(pageImages.filter((r) => r.ready), []);
    // The canvas in view shows a page of text: mostly paper, some ink. (Pages out of view lost
    // their pictures with the zoom change.)
    const ink = await p.evaluate(() => {
      const c = document.querySelector('#view .pagebox[data-page="11"] canvas.page');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let dark = 0, white = 0;
      for (let i = 0; i < d.length; i += 4) {
        const s = d[i] + d[i + 1] + d[i + 2];
        if (s < 384) dark++; else if (s > 750) white++;
      }
      return { dark: dark / (d.length / 4), white: white / (d.length / 4) };
    });
    assert.ok(ink.white > 0.8 && ink.dark > 0.0005, JSON.stringify(ink));
  } finally {
    await p.close();
  }
});

// A document of several pages in DejaVu Sans Mono, a face of the machine that none of the embedded
// faces stands in for at its width.
function monoDocx(file) {
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, docx
d = docx.Document()
d.styles['Normal'].font.name = 'DejaVu Sans Mono'
for i in range(120):
    d.add_paragraph(f'Đoạn {i + 1}: Tiếng Việt có dấu, đường đi và những con số của một tài liệu dài hơn một trang.')
d.save(sys.argv[1])
`, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return file;
}

// The engine worker lays a document out in the faces the native pages were drawn in, those of the
// machine included (DejaVu Sans Mono is not among the embedded faces and far wider than the face
// that would stand in for it, so the page count shows which face the worker used).
test('a document in a face of the machine keeps its page count once the engine worker lays it out', async () => {
  const file = monoDocx(path.join(work, 'dejavu.docx'));
  const p = await browser.newPage();
  try {
    await p.goto(`${base}/`);
    const rendered = p.waitForResponse((res) => new URL(res.url()).pathname === '/render');
    await p.locator('#file').setInputFiles(file);
    const native = (await (await rendered).json()).pageCount;
    assert.ok(native > 2, String(native));
    await p.waitForFunction(() => window.__zazaShell.engineReady, null, { timeout: 60000 });
    await p.waitForSelector('#view .pagebox[data-page="0"] canvas.page[data-shown="worker"]');
    // The pack the worker took lists the machine's face the native pages used.
    const extra = await p.evaluate(async () => (await (await fetch('/font-pack.json')).json()).fonts
      .filter((n) => n.startsWith('doc-')));
    assert.ok(extra.length >= 1, JSON.stringify(extra));
    assert.equal(await p.evaluate(() => window.__zazaShell.editor.view.pageCount), native);
    assert.equal(await p.locator('#mPages').textContent(), `${native} trang`);
  } finally {
    await p.close();
  }
});

// The status line's page count given at open is the native layout's; when the page's engine
// lays the document out to another count, the line follows it. Without the machine's face (the
// pack's doc- faces held back) the worker's count differs from the native one.
test('the status line follows the page count of the engine worker', async () => {
  const file = monoDocx(path.join(work, 'dejavu-status.docx'));
  const p = await browser.newPage();
  try {
    await p.route('**/font-pack.json', async (route) => {
      const res = await route.fetch();
      const pack = await res.json();
      pack.fonts = pack.fonts.filter((n) => !n.startsWith('doc-'));
      await route.fulfill({ response: res, json: pack });
    });
    await p.goto(`${base}/`);
    const rendered = p.waitForResponse((res) => new URL(res.url()).pathname === '/render');
    await p.locator('#file').setInputFiles(file);
    const native = (await (await rendered).json()).pageCount;
    await p.waitForFunction(() => window.__zazaShell.engineReady, null, { timeout: 60000 });
    await p.waitForSelector('#view .pagebox[data-page="0"] canvas.page[data-shown="worker"]');
    const worker = await p.evaluate(() => window.__zazaShell.editor.view.pageCount);
    assert.notEqual(worker, native);
    await p.waitForFunction((n) => document.querySelector('#sbStatus').textContent === `đã render — ${n} trang`,
      worker);
    assert.equal(await p.locator('#mPages').textContent(), `${worker} trang`);
  } finally {
    await p.close();
  }
});

test('a new workbook or deck shows its view or the failure card, never an empty page', async () => {
  for (const label of ['Trang tính', 'Trình chiếu']) {
    await page.goto(`${base}/`);
    await page.locator('#wlNew button', { hasText: label }).click();
    await page.waitForFunction(() => document.body.classList.contains('loaderror') ||
      document.querySelector('#view .pagebox .page, #view .grid, #view .vsheet, #view .vpagewrap img.vpage'));
    if (await page.evaluate(() => document.body.classList.contains('loaderror'))) {
      assert.equal(await page.locator('.failcard').count(), 1, label);
      assert.notEqual(await page.locator('.failcard h2').textContent(), '', label);
      assert.equal(await page.locator('.toast.ok').count(), 0, label);  // no "Đã tạo …" for what did not open
    }
  }
});

test('a protected file asks for its password, again after a wrong one, and cancelling shows the card', async () => {
  await page.goto(`${base}/`);
  await page.locator('#file').setInputFiles(makeDocx(path.join(work, 'plain.docx'), 1));
  await opened();
  // The session's document saved with a password is an encrypted package.
  const locked = await page.evaluate(async () => {
    const r = await fetch('/save', { method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ ops: [], password: 'bí mật' }) });
    const u8 = new Uint8Array(await r.arrayBuffer());
    let bin = '';
    for (const b of u8) bin += String.fromCharCode(b);
    return btoa(bin);
  });
  const pick = () => page.locator('#file').setInputFiles({ name: 'khoá.docx', mimeType: 'application/octet-stream',
    buffer: Buffer.from(locked, 'base64') });
  const dialog = page.locator('#dlgScrim');
  await pick();
  await dialog.waitFor({ state: 'visible' });
  assert.equal(await page.locator('#dlg h2').textContent(), 'Tệp được bảo vệ');
  // The question names the file.
  assert.equal(await page.locator('#dlg p').textContent(), '“khoá.docx” — Nhập mật khẩu để mở tài liệu này.');
  assert.equal(await page.locator('#dlgInput').getAttribute('placeholder'), 'Mật khẩu');
  await page.locator('#dlgInput').fill('sai');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('#dlg p') &&
    document.querySelector('#dlg p').textContent === '“khoá.docx” — Sai mật khẩu. Vui lòng nhập lại.');
  await page.locator('#dlgInput').fill('bí mật');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('sbName').textContent === 'khoá.docx');
  await drawn(0);
  // Cancelling ends on the protected-document card.
  await pick();
  await dialog.waitFor({ state: 'visible' });
  await page.keyboard.press('Escape');
  await page.waitForSelector('body.loaderror .failcard');
  assert.equal(await page.locator('.failcard h2').textContent(), 'Tài liệu được bảo vệ');
});

test('of two opens in quick succession the later one is shown, whatever answers first', async () => {
  await page.goto(`${base}/`);
  let first = true;
  await page.route('**/render', async (route) => {
    // The first upload's answer is held back until after the second's.
    if (first) {
      first = false;
      await new Promise((r) => setTimeout(r, 1500));
    }
    await route.continue();
  });
  await page.locator('#file').setInputFiles({ name: 'trước.docx', mimeType: 'application/octet-stream',
    buffer: readFileSync(makeDocx(path.join(work, 'r1.docx'), 3)) });
  await page.locator('#file').setInputFiles({ name: 'sau.docx', mimeType: 'application/octet-stream',
    buffer: readFileSync(makeDocx(path.join(work, 'r2.docx'), 1)) });
  await page.waitForFunction(() => document.getElementById('sbName').textContent === 'sau.docx');
  await page.waitForTimeout(2500);  // the held-back answer has arrived by now
  assert.equal(await page.locator('#sbName').textContent(), 'sau.docx');
  assert.equal(await page.locator('#view .pagebox').count(), 1);
  await page.unroute('**/render');
});
