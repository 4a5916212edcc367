// The command surfaces over the command rows in a real browser against tools/testserver: the menu
// bar of a workbook walked by keys and F10, the command palette of a document (Ctrl+K, the
// ribbon's search box), the zoom keys, and the question before a new document replaces one with
// unsaved edits.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildDir, startServer, launchChromium, clickCaret } from './harness.mjs';

const shots = path.join(buildDir, 'shots');
const NO_LIMIT = { timeout: 0 };
let server, base, browser, page, work;

function py(script, ...args) {
  const r = spawnSync('/usr/bin/python3', ['-c', script, ...args], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout;
}

// A short document: a heading, text, an empty paragraph, then enough text for a second page.
function makeDocx(file) {
  py(`
import sys, docx
d = docx.Document()
d.add_paragraph('Báo cáo quý một')
d.add_paragraph('Đoạn hai có vài từ để đếm.')
d.add_paragraph('')
for i in range(45):
    d.add_paragraph(f'Đoạn {i + 4}: nội dung kiểm tra in ấn, đủ dài để tài liệu sang trang thứ hai khi dàn trang.')
d.save(sys.argv[1])
`, file);
  return file;
}

function makeBook(file) {
  py(`
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Số liệu'
for r in [('Tên', 'Số'), ('an', 2), ('bình', 1)]: ws.append(r)
wb.save(sys.argv[1])
`, file);
  return file;
}

async function openDocx() {
  await page.goto(`${base}/`);
  await page.locator('#file').setInputFiles(path.join(work, 'a.docx'));
  await page.waitForFunction(() => window.__zazaShell.engineReady, null, NO_LIMIT);
  await page.waitForSelector('#view .pagebox[data-page="0"] canvas.page[data-shown="worker"]', NO_LIMIT);
}

before(async () => {
  const s = await startServer(600);
  server = s.proc;
  base = `http://127.0.0.1:${s.port}`;
  work = mkdtempSync(path.join(tmpdir(), 'zaza-menus-'));
  mkdirSync(shots, { recursive: true });
  makeDocx(path.join(work, 'a.docx'));
  makeBook(path.join(work, 'b.xlsx'));
  browser = await launchChromium(path.join(work, 'profile'), { viewport: { width: 1280, height: 860 }, acceptDownloads: true });
  page = browser.pages()[0] || (await browser.newPage());
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stdin.end();
  if (work) rmSync(work, { recursive: true, force: true });
});

const focused = () => page.evaluate(() => document.activeElement && (document.activeElement.id || document.activeElement.textContent));
const popRows = () => page.$$eval('.menu-pop .menu-item', (els) => els.map((e) => [e.querySelector('.mlabel').textContent,
  e.querySelector('.msc').textContent, e.getAttribute('aria-disabled') === 'true']));

test('a workbook shows the menu bar, walked by the keys; F10 opens the first menu', async () => {
  await page.goto(`${base}/`);
  await page.locator('#file').setInputFiles(path.join(work, 'b.xlsx'));
  await page.waitForSelector('#view .vsheet', NO_LIMIT);
  const bar = page.locator('#menubar');
  assert.equal(await bar.isVisible(), true);
  assert.equal(await bar.getAttribute('role'), 'menubar');
  assert.deepEqual(await page.$$eval('#menubar .menu-btn', (els) => els.map((e) => e.textContent)),
    ['Tệp', 'Chỉnh sửa', 'Xem', 'Chèn', 'Định dạng', 'Bảng', 'Xem lại', 'Trợ giúp']);
  await page.locator('#view .vsheet').screenshot({ path: path.join(shots, 'menus-sheet.png') });

  await page.focus('#menu-0');
  await page.keyboard.press('ArrowRight');
  assert.equal(await focused(), 'menu-1');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await focused(), 'menu-7', 'Left from the first wraps to the last');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.getAttribute('#menu-1', 'aria-expanded'), 'true');
  // "Chỉnh sửa" on a sheet: the keys written the Linux way; with nothing to undo and no cell
  // selected, only find and select all apply.
  const rows = await popRows();
  assert.deepEqual(rows, [['Hoàn tác', 'Ctrl+Z', true], ['Làm lại', 'Ctrl+Shift+Z', true], ['Cắt', 'Ctrl+X', true],
    ['Sao chép', 'Ctrl+C', true], ['Dán', 'Ctrl+V', true], ['Tìm & thay thế…', 'Ctrl+F', false], ['Chọn tất cả', 'Ctrl+A', false]]);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.cmd), 'edit.find', 'the first enabled row has the focus');
  // Down and Up go round the enabled rows only.
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.cmd), 'edit.selectall');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.cmd), 'edit.find');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.menu-pop').count(), 0);
  assert.equal(await focused(), 'menu-1');
  // Enter opens it again; Enter on "Tìm & thay thế…" runs the sheet's own find.
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('.menu-pop').count(), 0);
  await page.locator('#dlg', { hasText: 'Tìm' }).waitFor();
  await page.keyboard.press('Escape');

  // The pointer: a click opens, moving onto another title while open switches, a click elsewhere closes.
  await page.click('#menu-2');
  assert.deepEqual((await popRows()).map((r) => r[1]).slice(0, 3), ['Ctrl++', 'Ctrl+-', 'Ctrl+0']);
  await page.hover('#menu-7');
  assert.equal(await page.getAttribute('#menu-7', 'aria-expanded'), 'true');
  assert.deepEqual((await popRows()).map((r) => r[0]), ['Bảng lệnh…', 'Phím tắt…', 'Thông tin kỹ thuật…']);
  await page.mouse.click(640, 500);
  assert.equal(await page.locator('.menu-pop').count(), 0);

  // F10 opens the first menu, its first enabled row focused.
  await page.keyboard.press('F10');
  assert.equal(await page.getAttribute('#menu-0', 'aria-expanded'), 'true');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.cmd), 'file.home');
  const file = await popRows();
  assert.equal(file.find((r) => r[0] === 'Mở tài liệu…')[1], 'Ctrl+O');
  assert.equal(file.find((r) => r[0] === 'Tải xuống bản gốc')[2], false, 'a workbook can be downloaded as opened');
  assert.equal(file.find((r) => r[0] === 'Chia sẻ công khai…')[2], true, 'not built: drawn disabled');
  // A click on a disabled row does nothing and leaves the menu open.
  await page.click('.menu-pop .menu-item[data-cmd="file.share"]', { force: true });
  assert.equal(await page.locator('.menu-pop').count(), 1);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.menu-pop').count(), 0);
});

test('in a document the ribbon stands for the menu bar; Ctrl+K and the search box open the palette', async () => {
  await openDocx();
  assert.equal(await page.locator('#menubar').isVisible(), false);
  await page.keyboard.press('Control+k');
  const input = page.locator('.palBox input.palInput');
  await input.waitFor();
  assert.equal(await page.getAttribute('.palBox', 'aria-label'), 'Bảng lệnh');
  assert.equal(await input.evaluate((e) => e === document.activeElement), true);
  const labels = () => page.$$eval('.pal-item .pal-label', (els) => els.map((e) => e.textContent));
  // Only what can run: no sheet replace, no sharing; the keys the Linux way.
  await input.fill('thay the');
  assert.deepEqual(await labels(), ['Tìm & thay thế…']);
  await input.fill('zaza');
  assert.deepEqual(await labels(), ['Chạy macro…']);
  await input.fill('chia se');
  assert.deepEqual(await labels(), []);
  assert.equal(await page.locator('.pal-empty').textContent(), 'không có lệnh phù hợp');
  await input.fill('dam');
  assert.deepEqual(await labels(), ['Đậm']);
  assert.equal(await page.locator('.pal-item .pal-sc').first().textContent(), 'Ctrl+B');
  // Down and Up stop at the ends; Enter runs the selected row after closing.
  await input.fill('căn');
  assert.deepEqual(await labels(), ['Căn trái', 'Căn giữa', 'Căn phải', 'Căn đều']);
  await page.keyboard.press('ArrowUp');
  for (let i = 0; i < 6; i++) await page.keyboard.press('ArrowDown');
  assert.equal(await page.locator('.pal-item.sel .pal-label').textContent(), 'Căn đều');
  await input.fill('tim');
  assert.equal(await page.locator('.pal-item.sel .pal-label').textContent(), 'Tìm & thay thế…');
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('.palScrim').count(), 0);
  assert.equal(await page.locator('#findbar').isVisible(), true);
  await page.keyboard.press('Escape');

  // The ribbon's search box; a press outside the box closes.
  await page.click('#toolbar .rb-search');
  await input.waitFor();
  await page.mouse.click(20, 840);
  assert.equal(await page.locator('.palScrim').count(), 0);
  // Ctrl+K twice: open, then closed again.
  await page.keyboard.press('Control+k');
  await input.waitFor();
  await page.keyboard.press('Control+k');
  assert.equal(await page.locator('.palScrim').count(), 0);
});

test('Ctrl+= and Ctrl++ zoom in, Ctrl+- out, Ctrl+0 back to 100 %', async () => {
  const zoom = () => page.evaluate(() => Math.round(window.__zazaShell.zoom * 100));
  await page.evaluate(() => window.__zazaShell.setZoom(1));
  await page.locator('#view').click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('Control+Equal');
  assert.equal(await zoom(), 110);
  await page.keyboard.press('Control+Shift+Equal');
  assert.equal(await zoom(), 120);
  await page.keyboard.press('Control+Minus');
  assert.equal(await zoom(), 110);
  await page.keyboard.press('Control+0');
  assert.equal(await zoom(), 100);
});

test('a new document over unsaved edits asks first: "Huỷ" keeps them, "Không lưu" lets them go', async () => {
  await openDocx();
  assert.equal(await page.evaluate(() => window.__zazaShell.dirty), false, 'an opened document has nothing unsaved');
  await page.evaluate(() => {
    const s = window.__zazaShell;
    s.editor.view.caret = { p: 0, ch: 0 };
    s.editor.editing.typeText('Mới: ');
  });
  await page.waitForFunction(() => window.__zazaShell.dirty);
  const newDoc = async () => {
    await page.keyboard.press('Control+k');
    await page.locator('.palInput').fill('tao moi van ban');
    await page.keyboard.press('Enter');
    await page.locator('#dlg', { hasText: 'Tài liệu chưa lưu' }).waitFor();
    assert.deepEqual(await page.$$eval('#dlg .dlg-foot button', (els) => els.map((e) => e.textContent)), ['Huỷ', 'Không lưu', 'Lưu']);
  };
  await newDoc();
  await page.click('#dlg button[data-choice="cancel"]');
  const first = () => page.evaluate(() => window.__zazaShell.editor.view.texts()[0]);
  assert.equal(await first(), 'Mới: Báo cáo quý một');
  await newDoc();
  await page.click('#dlg button[data-choice="discard"]');
  await page.waitForFunction(() => document.getElementById('docTitle').textContent !== 'a.docx', null, NO_LIMIT);
  await page.waitForFunction(() => (window.__zazaShell.editor.view.texts()[0] ?? '') === '', null, NO_LIMIT);
});

// What python3-docx reads of a saved DOCX: per paragraph its style name and text.
function readStyles(file) {
  return JSON.parse(py(`
import sys, json, docx
d = docx.Document(sys.argv[1])
print(json.dumps([[p.style.name, p.text] for p in d.paragraphs]))
`, file));
}

const slashOpen = () => page.locator('#slashPop').count();
const slashRows = () => page.$$eval('#slashPop .menu-item', (els) => els.map((e) => e.textContent));

test('the "/" menu: offered at a paragraph start, narrowed by letters, dismissed by Escape, and "/h" Enter makes a heading', async () => {
  await openDocx();
  // The empty third paragraph.
  await page.evaluate(() => {
    const v = window.__zazaShell.editor.view;
    document.getElementById('view').scrollTop = 0;
    v.caret = { p: 2, ch: 0 };
    v.sel = null;
    window.__zazaShell.editor.editing.placeIme();
  });
  await page.keyboard.type('/');
  await page.waitForSelector('#slashPop');
  assert.deepEqual((await slashRows()).slice(0, 3), ['Đầu mục 1', 'Đầu mục 2', 'Đầu mục 3']);
  await page.keyboard.type('đầu');
  assert.equal(await slashOpen(), 1, 'Vietnamese letters keep the menu open');
  assert.deepEqual((await slashRows()).slice(0, 3), ['Đầu mục 1', 'Đầu mục 2', 'Đầu mục 3']);
  // Escape: closed, and more letters do not bring it back until the "/" is typed again.
  await page.keyboard.press('Escape');
  assert.equal(await slashOpen(), 0);
  await page.keyboard.type('x');
  assert.equal(await slashOpen(), 0);
  for (let i = 0; i < 5; i++) await page.keyboard.press('Backspace');
  await page.waitForFunction(() => window.__zazaShell.editor.view.texts()[2] === '');
  assert.equal(await slashOpen(), 0);
  // Inside a word nothing opens.
  await page.keyboard.type('a/b');
  assert.equal(await slashOpen(), 0);
  for (let i = 0; i < 3; i++) await page.keyboard.press('Backspace');
  await page.keyboard.type('/h');
  await page.waitForSelector('#slashPop');
  assert.equal(await page.locator('#slashPop .menu-item.sel').textContent(), 'Đầu mục 1');
  await page.keyboard.press('Enter');
  assert.equal(await slashOpen(), 0);
  await page.keyboard.type('Tổng kết');
  await page.waitForFunction(() => window.__zazaShell.editor.view.texts()[2] === 'Tổng kết');
  const dl = page.waitForEvent('download');
  await page.evaluate(() => window.__zazaShell.commands.run('file.save'));
  const file = path.join(work, 'slash.docx');
  await (await dl).saveAs(file);
  const paras = readStyles(file);
  assert.deepEqual(paras[2], ['Heading 1', 'Tổng kết']);
  assert.deepEqual(paras[1], ['Normal', 'Đoạn hai có vài từ để đếm.']);
});

test('the File view: its pages, the document\'s facts, a disabled action, and the dark theme kept over a reload', async () => {
  await openDocx();
  await page.click('.rb-tabs .rb-file');
  const bs = page.locator('#backstage');
  await bs.waitFor();
  assert.equal(await bs.getAttribute('role'), 'dialog');
  assert.deepEqual(await page.$$eval('#backstage .bs-nav', (els) => els.map((e) => e.textContent)),
    ['Trang chủ', 'Mới', 'Mở', 'Thông tin', 'Lưu', 'In', 'Xuất', 'Tùy chọn', 'Giới thiệu']);
  const heads = {};
  for (const pg of ['home', 'new', 'open', 'info', 'save', 'print', 'export', 'options', 'about']) {
    await page.click(`#backstage .bs-nav[data-page="${pg}"]`);
    heads[pg] = await page.locator('#backstage .bs-pane h1').textContent();
    await page.screenshot({ path: path.join(shots, `fileview-${pg}.png`) });
  }
  assert.deepEqual(Object.values(heads), ['Chào bạn', 'Mới', 'Mở', 'Thông tin', 'Lưu', 'In', 'Xuất', 'Tùy chọn', 'Giới thiệu']);
  await page.click('#backstage .bs-nav[data-page="new"]');
  assert.deepEqual(await page.$$eval('#backstage .bs-tile .bs-badge', (els) => els.map((e) => e.textContent)),
    ['W', 'X', 'P', 'NĐ30', 'NĐ30', 'NĐ30', 'NĐ30', 'NĐ30', 'NĐ30']);
  // The facts match the document: its pages and the status bar's words.
  await page.click('#backstage .bs-nav[data-page="info"]');
  const props = await page.$$eval('#backstage .bs-props dt', (dts) => Object.fromEntries(dts.map((dt) => [dt.textContent, dt.nextElementSibling.textContent])));
  const want = await page.evaluate(() => ({
    pages: document.querySelectorAll('#view canvas.page').length,
    words: window.__zazaShell.editor.view.texts().join(' ').split(/\s+/).filter(Boolean).length,
    chars: window.__zazaShell.editor.view.texts().join('').length,
  }));
  assert.ok(want.pages >= 2, `two pages at least: ${want.pages}`);
  assert.deepEqual(props, { 'Tên': 'a.docx', 'Định dạng': 'docx', 'Số trang': String(want.pages), 'Số từ': String(want.words), 'Số ký tự': String(want.chars) });
  assert.equal(await page.locator('#backstage .bs-action[data-cmd="file.share"]').isDisabled(), true);
  assert.equal(await page.locator('#backstage .bs-action[data-cmd="wc:file.accessibility"]').isDisabled(), false);
  assert.equal(await page.locator('#backstage .bs-action[data-cmd="file.rename"]').isDisabled(), false);
  await page.click('#backstage .bs-nav[data-page="about"]');
  const about = await page.locator('#backstage .bs-about').textContent();
  assert.match(about, /SIL Open Font License 1\.1/);
  assert.match(about, /yjs — MIT/);
  // Escape closes the view.
  await page.keyboard.press('Escape');
  assert.equal(await bs.isVisible(), false);
  // A key the user bound to "file.info" opens the view on that page.
  await page.evaluate(() => {
    localStorage.setItem('zaza-user-keys', JSON.stringify({ 'ctrl+alt+i': 'file.info' }));
    window.dispatchEvent(new StorageEvent('storage', { key: 'zaza-user-keys' }));
  });
  await clickCaret(page, 0, 0);
  await page.keyboard.press('Control+Alt+i');
  await bs.waitFor();
  assert.equal(await page.locator('#backstage .bs-pane h1').textContent(), 'Thông tin');
  await page.keyboard.press('Escape');
  await page.evaluate(() => localStorage.removeItem('zaza-user-keys'));

  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
  await page.click('.rb-tabs .rb-file');
  await page.click('#backstage .bs-nav[data-page="options"]');
  assert.deepEqual(await page.$$eval('#backstage .bs-opt', (els) => els.map((e) => e.textContent.trim())),
    ['Giao diện tối', 'Thanh công cụ nổi khi bôi đen', 'Tự động chỉnh kiểu chữ (ngoặc kép cong, gạch ngang)', 'Hiện thước']);
  await page.locator('#backstage .bs-opt', { hasText: 'Giao diện tối' }).locator('input').check();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  await page.reload();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  await page.evaluate(() => { document.documentElement.setAttribute('data-theme', 'light'); localStorage.setItem('zaza-theme', 'light'); });
});

test('the technical information dialog, and its switch to debug on the web page', async () => {
  // The welcome page: no ribbon, so the menu bar.
  await page.goto(`${base}/`);
  await page.click('#menu-7');
  await page.click('.menu-pop .menu-item[data-cmd="help.about"]');
  const dlg = page.locator('#dlg', { hasText: 'Thông tin kỹ thuật' });
  await dlg.waitFor();
  const lines = (await dlg.locator('.dlg-msg').textContent()).split('\n');
  assert.match(lines[0], /^Engine: /);
  assert.match(lines[1], /^Dàn trang tại chỗ: .*ms \(WebAssembly\)$/);
  assert.match(lines[2], /^Đồng bộ: máy chủ · phòng \S+ · peer \S+$/);
  assert.equal(lines[4].startsWith('Lỗi đã ghi nhận: '), true);
  assert.deepEqual(await dlg.locator('.dlg-foot button').allTextContents(), ['Đóng', 'Bật chế độ debug']);
  await Promise.all([page.waitForURL(/debug=1/), dlg.locator('button', { hasText: 'Bật chế độ debug' }).click()]);
  assert.equal(await page.evaluate(() => document.body.classList.contains('debug')), true);
});

test('printing: the preview holds the document\'s pages, and printed they are its pages at their paper size', async () => {
  await openDocx();
  const n = await page.evaluate(() => document.querySelectorAll('#view canvas.page').length);
  await page.keyboard.press('Control+p');
  await page.waitForSelector('#printPrev:not([hidden]) img.pp-page');
  assert.equal(await page.locator('#printPrev img.pp-page').count(), n);
  assert.equal(await page.locator('.toast.err').count(), 0, 'no "Không tạo được bản xem trước"');
  await page.evaluate(() => Promise.all([...document.querySelectorAll('#printPrev img.pp-page')].map((i) => { i.loading = 'eager'; return i.decode(); })));
  await page.emulateMedia({ media: 'print' });
  const pdf = path.join(work, 'printed.pdf');
  await page.pdf({ path: pdf, preferCSSPageSize: true, printBackground: true });
  await page.emulateMedia({ media: 'screen' });
  const info = spawnSync('pdfinfo', [pdf], { encoding: 'utf8' });
  assert.equal(info.status, 0, info.stderr);
  assert.equal(Number(/Pages:\s+(\d+)/.exec(info.stdout)[1]), n);
  assert.match(info.stdout, /Page size:\s+612 x 792 pts/);
  // Page 1 printed against page 1 on screen: the same ink, where the screen has it.
  const png = path.join(work, 'printed');
  const r = spawnSync('pdftoppm', ['-r', '40', '-f', '1', '-l', '1', '-gray', '-png', pdf, png], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  // Page 1 printed against page 1 on screen: the darkness of each row and column of the page,
  // which places the lines of text and their lengths, agrees.
  const compare = await page.evaluate(async (b64) => {
    const load = async (src) => { const i = new Image(); i.src = src; await i.decode(); return i; };
    const a = await load(`data:image/png;base64,${b64}`);
    const b = document.querySelector('#view .pagebox[data-page="0"] canvas.page');
    const W = 170, H = 220;
    const profiles = (src) => {
      const c = document.createElement('canvas');
      c.width = W; c.height = H;
      const g = c.getContext('2d');
      g.fillStyle = '#fff';
      g.fillRect(0, 0, W, H);
      g.drawImage(src, 0, 0, W, H);
      const d = g.getImageData(0, 0, W, H).data;
      const rows = new Array(H).fill(0), cols = new Array(W).fill(0);
      for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) {
        const i = (y * W + x) * 4;
        const dark = 765 - d[i] - d[i + 1] - d[i + 2];
        rows[y] += dark;
        cols[x] += dark;
      }
      return { rows, cols };
    };
    const corr = (x, y) => {
      const n = x.length, mx = x.reduce((s, v) => s + v, 0) / n, my = y.reduce((s, v) => s + v, 0) / n;
      let sxy = 0, sxx = 0, syy = 0;
      for (let i = 0; i < n; i++) { sxy += (x[i] - mx) * (y[i] - my); sxx += (x[i] - mx) ** 2; syy += (y[i] - my) ** 2; }
      return sxy / Math.sqrt(sxx * syy);
    };
    const p = profiles(a), q = profiles(b);
    return { rows: corr(p.rows, q.rows), cols: corr(p.cols, q.cols) };
  }, readFileSync(`${png}-1.png`).toString('base64'));
  assert.ok(compare.rows > 0.85 && compare.cols > 0.6, JSON.stringify(compare));
  await page.keyboard.press('Escape');
});
