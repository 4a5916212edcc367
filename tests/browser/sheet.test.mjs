// The spreadsheet editor in a real browser (Debian chromium through playwright-core) against
// tools/testserver: a workbook written by openpyxl opens as a grid with tabs, headers and the
// formula bar; cells are typed, edited with F2 and through an input-method composition, undone
// across sheets; rows are deleted and restored; the toolbar, Σ, merge, the clipboard, the fill
// handle, sort, find, replace and duplicates act on the selection. The downloaded workbook is read
// back by openpyxl (values, types, formats, formulas) and opened by LibreOffice and Gnumeric.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildDir, startServer, launchChromium, waitForAsync, sheetCellXY } from './harness.mjs';

const shots = path.join(buildDir, 'shots');
let server, base, browser, page, work, cdp;
const NO_LIMIT = { timeout: 0 };

function py(script, ...args) {
  const r = spawnSync('/usr/bin/python3', ['-c', script, ...args], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout;
}

// Two sheets: names, numbers, formatted numbers, a text that reads as a number, formulas; the
// second sheet refers to the first.
function makeBook(file) {
  py(`
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Dữ liệu'
rows = [('Tên', 'Số', 'Tiền', 'Tính'), ('Việt', 3, 1234.5678, '=B2*10'), ('an', 1, 0.12345, '=B3*10'),
        ('Bình', 2, '007', '=B4*10'), ('an', 1, None, '=B5*10')]
for r in rows: ws.append(r)
ws['C2'].number_format = '#,##0.00'
ws['C3'].number_format = '0.0%'
q = wb.create_sheet('Q2')
q['A1'] = 'x'
q['B1'] = "='Dữ liệu'!B2*2"
wb.save(sys.argv[1])
`, file);
  return file;
}

async function openBook(file) {
  await page.goto(`${base}/`);
  await page.locator('#file').setInputFiles(file);
  await page.waitForSelector('#view .vsheet', NO_LIMIT);
  await tilesLoaded();
}

async function tilesLoaded() {
  await page.waitForFunction(() => {
    const t = [...document.querySelectorAll('#view .vtile')];
    return t.length > 0 && t.every((i) => i.complete && i.naturalWidth > 0);
  }, null, NO_LIMIT);
}

const vsEval = (fn, arg) => page.evaluate(fn, arg);

const cellXY = (r, c) => sheetCellXY(page, r, c);

async function clickCell(r, c, opts = {}) {
  const p = await cellXY(r, c);
  await page.mouse.click(p.x, p.y, opts);
}

async function select(r0, c0, r1, c1) {
  await clickCell(r0, c0);
  if (r1 !== undefined) {
    await page.keyboard.down('Shift');
    await clickCell(r1, c1);
    await page.keyboard.up('Shift');
  }
}

// The server's view of a cell: its input text (what typed back gives the same cell).
const input = (sheet, r, c) => vsEval(async ([sheet, r, c]) => (await (await fetch(`/xlsx-cell?sheet=${sheet}&r=${r}&c=${c}`)).json()).value, [sheet, r, c]);

async function waitInput(sheet, r, c, want) {
  await waitForAsync(page, async ([sheet, r, c, want]) => {
    const j = await (await fetch(`/xlsx-cell?sheet=${sheet}&r=${r}&c=${c}`)).json();
    return j.value === want;
  }, [sheet, r, c, want]);
}

// Input texts of a rectangle, row by row.
async function inputs(sheet, r0, c0, r1, c1) {
  const out = [];
  for (let r = r0; r <= r1; r++) {
    const row = [];
    for (let c = c0; c <= c1; c++) row.push(await input(sheet, r, c));
    out.push(row);
  }
  return out;
}

const run = (id) => vsEval((id) => window.__zazaShell.commands.run(id), id);
const statusText = () => page.locator('#sbStatus').textContent();
const lastToast = () => page.locator('#toasts .toast').last().textContent();

async function download(name) {
  const bytes = await vsEval(async () => Array.from(new Uint8Array(await (await fetch('/download')).arrayBuffer())));
  const file = path.join(work, name);
  writeFileSync(file, Buffer.from(bytes));
  return file;
}

before(async () => {
  const s = await startServer(900);
  server = s.proc;
  base = `http://127.0.0.1:${s.port}`;
  work = mkdtempSync(path.join(tmpdir(), 'zaza-sheet-'));
  mkdirSync(shots, { recursive: true });
  browser = await launchChromium(path.join(work, 'profile'), { viewport: { width: 1280, height: 860 } });
  await browser.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: base });
  page = browser.pages()[0] || (await browser.newPage());
  cdp = await page.context().newCDPSession(page);
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stdin.end();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('a workbook opens as a grid with sheet tabs, headers and the formula bar', async () => {
  await openBook(makeBook(path.join(work, 'a.xlsx')));
  assert.equal(await page.locator('.failcard').count(), 0);
  assert.deepEqual(await page.locator('#sheetTabs .sheettab').allTextContents(), ['Dữ liệu', 'Q2', '+']);
  assert.equal(await page.locator('#sheetTabs .sheettab.active').textContent(), 'Dữ liệu');
  assert.ok(await page.locator('#colhdr').isVisible());
  // The first tile's address names its range and the version, in that order.
  const src = await page.locator('#view .vtile').first().getAttribute('src');
  assert.match(src, /^\/xlsx-tile\?sheet=0&r0=1&c0=1&r1=5&c1=4&v=\d+&s=\d+$/);
  // The formula bar shows what typed back gives the same cell, not the formatted text.
  for (const [r, c, name, want] of [[2, 3, 'C2', '1234.5678'], [3, 3, 'C3', '0.12345'], [2, 4, 'D2', '=B2*10'], [4, 3, 'C4', '007']]) {
    await clickCell(r, c);
    await page.waitForFunction((want) => document.getElementById('fxInput').value === want, want, NO_LIMIT);
    assert.equal(await page.locator('#fxNameIn').inputValue(), name);
  }
  // A range shows its figures over the stored values.
  await select(2, 2, 5, 3);
  await page.waitForFunction(() => /Đếm/.test(document.getElementById('sbAgg').textContent), null, NO_LIMIT);
  assert.equal(await page.locator('#sbAgg').textContent(), 'Tổng 1.241,69 · TB 206,95 · Đếm 7');
  assert.equal(await page.locator('#sbName').textContent(), 'B2:C5');
  await page.screenshot({ path: path.join(shots, 'sheet-open.png') });
});

test('typing, F2 and the formula bar write cells that read back as typed; unchanged cells are not written', async () => {
  // Typing replaces; Enter moves down.
  await clickCell(2, 2);
  await page.keyboard.type('5');
  await page.keyboard.press('Enter');
  await waitInput(0, 2, 2, '5');
  assert.equal(await page.locator('#fxNameIn').inputValue(), 'B3');
  // The dependent cell was recalculated and its tile shows the new value.
  await waitForAsync(page, async () => {
    const j = await (await fetch('/xlsx-snapshot?sheet=0&r0=2&c0=4&r1=2&c1=4')).json();
    return j.values.length === 1 && j.values[0][2] === '50';
  });
  // F2 on a formula edits the formula.
  await clickCell(2, 4);
  await page.keyboard.press('F2');
  await page.waitForFunction(() => document.querySelector('.celledit') && document.querySelector('.celledit').value === '=B2*10', null, NO_LIMIT);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.celledit').count(), 0);
  // F2 and Enter on formatted numbers and on a number-like text change nothing.
  const v0 = await vsEval(() => window.__zazaShell.sheet.vs.version);
  for (const [r, c, text] of [[2, 3, '1234.5678'], [3, 3, '0.12345'], [4, 3, '007']]) {
    await clickCell(r, c);
    await page.keyboard.press('F2');
    await page.waitForFunction((t) => document.querySelector('.celledit') && document.querySelector('.celledit').value === t, text, NO_LIMIT);
    await page.keyboard.press('Enter');
  }
  assert.equal(await vsEval(() => window.__zazaShell.sheet.vs.version), v0);
  // The formula bar commits with Enter and moves down.
  await clickCell(5, 3);
  await page.locator('#fxInput').fill('=C2+1');
  await page.locator('#fxInput').press('Enter');
  await waitInput(0, 5, 3, '=C2+1');
  assert.equal(await page.locator('#fxNameIn').inputValue(), 'C6');
  // Below the data: the cell under the pointer, not the last row.
  await clickCell(7, 1);
  assert.equal(await page.locator('#fxNameIn').inputValue(), 'A7');
  await page.keyboard.type('Dưới');
  await page.keyboard.press('Enter');
  await waitInput(0, 7, 1, 'Dưới');
  assert.equal(await input(0, 5, 1), 'an');
  // The name box goes to a cell past the data too.
  await page.locator('#fxNameIn').fill('F9');
  await page.locator('#fxNameIn').press('Enter');
  assert.deepEqual(await vsEval(() => window.__zazaShell.sheet.vs.sel.f), { r: 9, c: 6 });
});

test('an input-method composition on a selected cell writes the composed word', async () => {
  await clickCell(8, 1);
  await cdp.send('Input.imeSetComposition', { text: 'Việ', selectionStart: 3, selectionEnd: 3 });
  await cdp.send('Input.insertText', { text: 'Việt' });
  await page.keyboard.press('Enter');
  await waitInput(0, 8, 1, 'Việt');
});

test('undo and redo go back to the sheet of the edit; row deletion is undone with its cells', async () => {
  await page.locator('#sheetTabs .sheettab', { hasText: 'Q2' }).click();
  await page.waitForFunction(() => window.__zazaShell.sheet.vs.active === 1, null, NO_LIMIT);
  await tilesLoaded();
  // The formula on the second sheet follows the first sheet's edit.
  assert.equal(await input(1, 1, 2), "='Dữ liệu'!B2*2");
  await clickCell(2, 1);
  await page.keyboard.type('q');
  await page.keyboard.press('Enter');
  await waitInput(1, 2, 1, 'q');
  await page.locator('#sheetTabs .sheettab', { hasText: 'Dữ liệu' }).click();
  await page.waitForFunction(() => window.__zazaShell.sheet.vs.active === 0, null, NO_LIMIT);
  await clickCell(1, 1);
  await page.keyboard.press('Control+z');
  await waitInput(1, 2, 1, '');
  assert.equal(await vsEval(() => window.__zazaShell.sheet.vs.active), 1);
  await page.keyboard.press('Control+y');
  await waitInput(1, 2, 1, 'q');
  await page.locator('#sheetTabs .sheettab', { hasText: 'Dữ liệu' }).click();
  await page.waitForFunction(() => window.__zazaShell.sheet.vs.active === 0, null, NO_LIMIT);
  await tilesLoaded();

  // Undo pressed while an edit's answer is still on its way takes back that edit, not the one
  // before it (the edit on the other sheet).
  await page.route('**/setcell', async (route) => {
    const res = await route.fetch();
    await new Promise((r) => setTimeout(r, 400));
    await route.fulfill({ response: res });
  });
  await clickCell(20, 6);
  await page.keyboard.type('u');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => document.getElementById('sbStatus').textContent === 'đã hoàn tác', null, NO_LIMIT);
  await page.unroute('**/setcell');
  assert.equal(await input(0, 20, 6), '');
  assert.equal(await input(1, 2, 1), 'q');
  assert.equal(await vsEval(() => window.__zazaShell.sheet.vs.active), 0);

  // Delete row 4 from its header's menu, then undo.
  const before = await inputs(0, 4, 1, 4, 4);
  const hdr = await vsEval(() => {
    const vs = window.__zazaShell.sheet.vs;
    const b = vs.cellRect(4, 1);
    const r = document.getElementById('rowhdr').getBoundingClientRect();
    return { x: r.left + 20, y: r.top + b.y - document.getElementById('view').scrollTop + b.h / 2 };
  });
  await page.mouse.click(hdr.x, hdr.y, { button: 'right' });
  await page.locator('.ctxmenu .ctxitem', { hasText: 'Xoá hàng' }).click();
  await waitInput(0, 4, 1, 'an');
  await page.keyboard.press('Control+z');
  await waitInput(0, 4, 1, 'Bình');
  assert.deepEqual(await inputs(0, 4, 1, 4, 4), before);
});

test('toolbar formats, Σ and merge act on the selection; Σ is undoable', async () => {
  await select(1, 1, 1, 4);
  await page.click('#xBold');
  await waitForAsync(page, async () => (await (await fetch('/xlsx-cellstyle?sheet=0&r=1&c=4')).json()).bold === true);
  assert.equal(await statusText(), 'đã in đậm');
  await select(2, 3, 2, 3);
  await page.click('#xDecDec');
  await waitForAsync(page, async () => (await (await fetch('/xlsx-cellfmt?sheet=0&r=2&c=3')).json()).code === '#,##0.0');
  // Σ under a range.
  await select(2, 2, 5, 2);
  await page.click('#xSum');
  await waitInput(0, 6, 2, '=SUM(B2:B5)');
  await page.keyboard.press('Control+z');
  await waitInput(0, 6, 2, '');
  // Σ on row 1 writes nothing.
  await select(1, 2);
  await page.click('#xSum');
  assert.equal(await statusText(), 'không có ô phía trên để tính tổng');
  // A one-cell merge is refused; a range merges.
  await page.click('#xMerge');
  assert.match(await lastToast(), /Chọn nhiều ô để gộp/);
  await select(10, 1, 10, 2);
  const v0 = await vsEval(() => window.__zazaShell.sheet.vs.version);
  await page.click('#xMerge');
  await page.waitForFunction((v0) => window.__zazaShell.sheet.vs.version > v0, v0, NO_LIMIT);
});

test('the clipboard: the grid\'s own copy keeps inputs and shifts formulas; CSV and HTML tables paste as grids', async () => {
  // Copy D2:D3 (formulas) and paste two rows lower, one column right.
  await select(2, 4, 3, 4);
  await page.waitForFunction(() => /Đếm/.test(document.getElementById('sbAgg').textContent), null, NO_LIMIT);
  await page.keyboard.press('Control+c');
  await select(4, 5);
  await page.keyboard.press('Control+v');
  await waitInput(0, 5, 5, '=C5*10');
  assert.equal(await input(0, 4, 5), '=C4*10');
  // Cut a formatted number, paste on the other sheet: the stored number arrives, not its text.
  await select(2, 3);
  await page.waitForFunction(() => document.getElementById('sbName').textContent === 'C2' && window.__zazaShell.sheet.vs.selData, null, NO_LIMIT);
  await page.keyboard.press('Control+x');
  await waitInput(0, 2, 3, '');
  await page.locator('#sheetTabs .sheettab', { hasText: 'Q2' }).click();
  await page.waitForFunction(() => window.__zazaShell.sheet.vs.active === 1, null, NO_LIMIT);
  await select(3, 3);
  await page.keyboard.press('Control+v');
  await waitInput(1, 3, 3, '1234.5678');
  // Comma-separated text and an HTML table, as another program puts them on the clipboard.
  const paste = (data) => vsEval((data) => {
    const dt = new DataTransfer();
    for (const [k, v] of Object.entries(data)) dt.setData(k, v);
    document.activeElement.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
  }, data);
  await select(5, 1);
  await paste({ 'text/plain': 'a,b\n1,"x,y"\n' });
  await waitInput(1, 6, 2, 'x,y');
  assert.deepEqual(await inputs(1, 5, 1, 6, 2), [['a', 'b'], ['1', 'x,y']]);
  await select(8, 1);
  await paste({ 'text/html': '<table><tr><th>Họ</th><td> Tên  riêng </td></tr><tr><td>=1+1</td><td><img src=x onerror="window.__pwned=1">7</td></tr></table>', 'text/plain': 'ignored' });
  await waitInput(1, 9, 2, '7');
  assert.deepEqual(await inputs(1, 8, 1, 9, 2), [['Họ', 'Tên riêng'], ['=1+1', '7']]);
  assert.equal(await vsEval(() => window.__pwned), undefined);
  await page.locator('#sheetTabs .sheettab', { hasText: 'Dữ liệu' }).click();
  await page.waitForFunction(() => window.__zazaShell.sheet.vs.active === 0, null, NO_LIMIT);
  await tilesLoaded();
});

// Drags the selection's fill handle to the cell (r, c).
async function dragFillTo(r, c) {
  const h = await page.locator('.vfill').boundingBox();
  const to = await cellXY(r, c);
  await page.mouse.move(h.x + 4, h.y + 4);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 4 });
  await page.mouse.up();
}

test('the fill handle continues a series and repeats texts', async () => {
  await select(12, 1);
  await page.keyboard.type('1');
  await page.keyboard.press('Enter');
  await page.keyboard.type('2');
  await page.keyboard.press('Enter');
  await waitInput(0, 13, 1, '2');
  await select(12, 1, 13, 1);
  await dragFillTo(16, 1);
  await waitInput(0, 16, 1, '5');
  assert.deepEqual(await inputs(0, 14, 1, 16, 1), [['3'], ['4'], ['5']]);
});

test('typing over a cell and undoing gives the cell its text back', async () => {
  const entries = await vsEval(() => window.__zazaShell.sheet.vs.undoStack.length);
  await select(14, 1);
  await page.keyboard.type('z');
  await page.keyboard.press('Enter');
  // The edit is in the history once its answer has come.
  await page.waitForFunction((n) => window.__zazaShell.sheet.vs.undoStack.length > n, entries, NO_LIMIT);
  assert.equal(await input(0, 14, 1), 'z');
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => window.__zazaShell.sheet.vs.redoStack.length === 1, null, NO_LIMIT);
  assert.equal(await input(0, 14, 1), '3');
});

test('sort, find, replace and duplicates', async () => {
  // Sort names with their numbers: Vietnamese order, rows kept together.
  await select(2, 1, 5, 2);
  await run('data.sortasc');
  await page.waitForFunction(() => /Đã sắp xếp tăng dần/.test(document.getElementById('toasts').textContent), null, NO_LIMIT);
  assert.deepEqual(await inputs(0, 2, 1, 5, 2), [['an', '1'], ['an', '1'], ['Bình', '2'], ['Việt', '5']]);
  // A range with formulas is not sorted.
  await select(2, 4, 5, 4);
  await run('data.sortdesc');
  await page.waitForFunction(() => /Không thể sắp xếp vùng có công thức/.test(document.getElementById('toasts').textContent), null, NO_LIMIT);
  // Find without accents finds the accented word.
  await select(1, 1);
  await run('edit.find');
  await page.locator('#dlgInput').fill('viet');
  await page.locator('#dlgInput').press('Enter');
  await page.waitForFunction(() => window.__zazaShell.sheet.vs.sel.f.r === 5 && window.__zazaShell.sheet.vs.sel.f.c === 1, null, NO_LIMIT);
  assert.match(await lastToast(), /1\/\d+ — A5/);
  // Replace in texts, never in formulas.
  await run('data.replace');
  await page.locator('#dlgInput').fill('an');
  await page.locator('#dlgInput').press('Enter');
  await page.locator('#dlgInput').fill('AN');
  await page.locator('#dlgInput').press('Enter');
  await page.waitForFunction(() => /Đã thay 2 ô/.test(document.getElementById('toasts').textContent), null, NO_LIMIT);
  assert.deepEqual(await inputs(0, 2, 1, 3, 1), [['AN'], ['AN']]);
  // Duplicates: the confirmation can be refused; then a, b, a, c keeps a, b, c.
  await select(2, 1, 5, 2);
  await run('data.dedupe');
  await page.locator('#dlg button', { hasText: 'Huỷ' }).click();
  assert.deepEqual(await inputs(0, 2, 1, 3, 1), [['AN'], ['AN']]);
  await run('data.dedupe');
  await page.locator('#dlg button', { hasText: 'Loại trùng' }).click();
  await page.waitForFunction(() => /Đã loại 1 hàng trùng/.test(document.getElementById('toasts').textContent), null, NO_LIMIT);
  assert.deepEqual(await inputs(0, 2, 1, 5, 2), [['AN', '1'], ['Bình', '2'], ['Việt', '5'], ['', '']]);
  await page.screenshot({ path: path.join(shots, 'sheet-edited.png') });
  await vsEval(() => document.documentElement.setAttribute('data-theme', 'dark'));
  await page.screenshot({ path: path.join(shots, 'sheet-edited-dark.png') });
  await vsEval(() => document.documentElement.setAttribute('data-theme', 'light'));
});

test('the downloaded workbook reads back in openpyxl and opens in LibreOffice and Gnumeric', async () => {
  const file = await download('out.xlsx');
  const got = JSON.parse(py(`
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws, q = wb['Dữ liệu'], wb['Q2']
cell = lambda s, a: [s[a].value, s[a].data_type, s[a].number_format]
print(json.dumps({'B4': cell(ws, 'B4'), 'C3': cell(ws, 'C3'), 'C4': cell(ws, 'C4'), 'D2': cell(ws, 'D2'),
  'C5': cell(ws, 'C5'), 'A7': cell(ws, 'A7'), 'A8': cell(ws, 'A8'), 'A1bold': ws['A1'].font.b,
  'A14': cell(ws, 'A14'), 'E5': cell(ws, 'E5'), 'merged': [str(r) for r in ws.merged_cells.ranges],
  'QC3': cell(q, 'C3'), 'QA2': cell(q, 'A2'), 'QB6': cell(q, 'B6')}))
`, file));
  assert.deepEqual(got.B4, [5, 'n', 'General']);
  assert.deepEqual(got.C3, [0.12345, 'n', '0.0%']);
  assert.deepEqual(got.C4, ['007', 's', 'General']);
  assert.deepEqual(got.D2, ['=B2*10', 'f', 'General']);
  assert.deepEqual(got.C5, ['=C2+1', 'f', 'General']);
  assert.deepEqual(got.A7, ['Dưới', 's', 'General']);
  assert.deepEqual(got.A8, ['Việt', 's', 'General']);
  assert.equal(got.A1bold, true);
  assert.deepEqual(got.A14, [3, 'n', 'General']);
  assert.deepEqual(got.E5, ['=C5*10', 'f', 'General']);
  assert.deepEqual(got.merged, ['A10:B10']);
  assert.deepEqual(got.QC3, [1234.5678, 'n', 'General']);
  assert.deepEqual(got.QA2, ['q', 's', 'General']);
  assert.deepEqual(got.QB6, ['x,y', 's', 'General']);
  // Both peers open it without a repair and see the typed text.
  const lo = spawnSync('soffice', ['--headless', `-env:UserInstallation=file://${work}/lo`, '--convert-to', 'csv', '--outdir', work, file], { encoding: 'utf8' });
  assert.equal(lo.status, 0, lo.stderr);
  assert.ok(existsSync(path.join(work, 'out.csv')));
  const gn = spawnSync('ssconvert', [file, path.join(work, 'out-gn.csv')], { encoding: 'utf8' });
  assert.equal(gn.status, 0, gn.stderr);
  assert.doesNotMatch(gn.stderr, /error|repair/i);
});

// A sheet with a bar chart over its numbers and an icon set on them, as openpyxl writes them: the
// drawing and chart parts in the default namespace, the chart caching no values.
function makeChartBook(file) {
  py(`
import sys, openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.formatting.rule import IconSetRule
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Biểu đồ'
for r in [('Tháng', 'Thu'), ('Một', 4), ('Hai', 7), ('Ba', 5)]: ws.append(r)
ch = BarChart()
ch.add_data(Reference(ws, min_col=2, min_row=1, max_row=4), titles_from_data=True)
ch.set_categories(Reference(ws, min_col=1, min_row=2, max_row=4))
ws.add_chart(ch, 'D2')
ws.conditional_formatting.add('B2:B4', IconSetRule('3TrafficLights1', 'percent', [0, 33, 67]))
wb.save(sys.argv[1])
`, file);
  return file;
}

// A line chart with cached values under the usual prefixes and a row of sparklines, as
// xlsxwriter writes them.
function makeSparkBook(file) {
  py(`
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
ws = wb.add_worksheet('Xu hướng')
for r, row in enumerate([[3, 5, 2, 8], [6, 1, 4, 7], [2, 9, 3, 5]]):
    ws.write_row(r, 0, row)
    ws.add_sparkline(r, 5, {'range': f"'Xu hướng'!A{r + 1}:D{r + 1}", 'markers': True})
ch = wb.add_chart({'type': 'line'})
ch.add_series({'values': "='Xu hướng'!$A$1:$D$1"})
ws.insert_chart('B5', ch, {'x_scale': 0.6, 'y_scale': 0.6})
wb.close()
`, file);
  return file;
}

// The pixels of the first shown tile and of the native tile of the same range, as data: URLs'
// RGBA compared in the page.
const tileAgainstNative = () => vsEval(async () => {
  const img = document.querySelector('#view .vtile');
  const src = new URL(img.src, location.href);
  const k = img.dataset.key.split(',');
  const nat = new Image();
  nat.src = `/xlsx-tile?sheet=${window.__zazaShell.sheet.vs.active}&r0=${k[0]}&c0=${k[1]}&r1=${k[2]}&c1=${k[3]}&v=${window.__zazaShell.sheet.vs.version}`;
  await nat.decode();
  await img.decode();
  const rgba = (im) => {
    const c = document.createElement('canvas');
    c.width = im.naturalWidth;
    c.height = im.naturalHeight;
    const g = c.getContext('2d');
    g.drawImage(im, 0, 0);
    return g.getImageData(0, 0, c.width, c.height).data;
  };
  const a = rgba(img), b = rgba(nat);
  let diff = 0;
  for (let i = 0; i < Math.min(a.length, b.length); i++) if (a[i] !== b[i]) diff++;
  // Coloured pixels: the cells' texts and lines are grey, so these are the overlays' ink.
  let ink = 0;
  for (let i = 0; i < a.length; i += 4) if (Math.max(a[i], a[i + 1], a[i + 2]) - Math.min(a[i], a[i + 1], a[i + 2]) > 60) ink++;
  return { worker: src.protocol, size: [img.naturalWidth, img.naturalHeight], nativeSize: [nat.naturalWidth, nat.naturalHeight], diff, ink };
});

const workerTilesShown = () => page.waitForFunction(() => {
  const t = [...document.querySelectorAll('#view .vtile')];
  return t.length > 0 && t.every((i) => i.src.startsWith('blob:') && i.complete && i.naturalWidth > 0);
}, null, NO_LIMIT);

test('with wasmsheet=1 the engine worker paints the tiles; an edited tile goes back to the native one', async () => {
  await page.goto(`${base}/?wasmsheet=1`);
  // Sheets with charts, icon sets and sparklines: the worker's tile is the native tile, pixel for
  // pixel, overlays included.
  const books = [['chart.xlsx', makeChartBook, 'Biểu đồ'], ['spark.xlsx', makeSparkBook, 'Xu hướng']];
  for (const [name, make, sheet] of books) {
    await page.locator('#file').setInputFiles(make(path.join(work, name)));
    await page.waitForFunction((n) => window.__zazaShell.sheet?.vs?.names?.[0] === n, sheet, NO_LIMIT);
    await page.waitForSelector('#view .vsheet', NO_LIMIT);
    await workerTilesShown();
    const t = await tileAgainstNative();
    assert.equal(t.worker, 'blob:', name);
    assert.deepEqual(t.size, t.nativeSize, name);
    assert.equal(t.diff, 0, name);
    assert.ok(t.ink > 300, `${name}: ${t.ink} coloured pixels`);
  }
  // A second file: the worker reads it, and its tiles show its own cells.
  await page.locator('#file').setInputFiles(makeBook(path.join(work, 'w.xlsx')));
  await page.waitForFunction(() => window.__zazaShell.sheet.vs.names[0] === 'Dữ liệu', null, NO_LIMIT);
  await workerTilesShown();
  assert.equal(await vsEval(() => window.__zazaShell.sheet.vs.vals.get('2,1')), 'Việt');
  assert.equal((await tileAgainstNative()).diff, 0);
  // An edit: the touched tile is the native session's again, showing the new value.
  await clickCell(2, 1);
  await page.keyboard.type('Nam');
  await page.keyboard.press('Enter');
  await waitInput(0, 2, 1, 'Nam');
  await page.waitForFunction(() => {
    const t = document.querySelector('#view .vtile');
    return t.getAttribute('src').startsWith('/xlsx-tile?') && t.complete && t.naturalWidth > 0;
  }, null, NO_LIMIT);
  // A sheet opened after the edit is drawn natively too: the worker's copy is the opened one.
  await page.locator('#sheetTabs .sheettab', { hasText: 'Q2' }).click();
  await page.waitForFunction(() => window.__zazaShell.sheet.vs.active === 1, null, NO_LIMIT);
  await tilesLoaded();
  assert.match(await page.locator('#view .vtile').first().getAttribute('src'), /^\/xlsx-tile\?sheet=1&/);
});

// Holds the requests to `pattern` before they reach the server until `release` is called; the
// route is taken off once every held request has gone on.
async function holdRequests(pattern) {
  let open;
  const gate = new Promise((r) => { open = r; });
  const going = [];
  const handler = (route) => {
    // A request that comes while the route is being taken off is let through by the unroute.
    const on = gate.then(() => route.continue()).catch(() => {});
    going.push(on);
    return on;
  };
  await page.route(pattern, handler);
  return {
    release: async () => {
      open();
      await Promise.all(going);
      await page.unroute(pattern, handler);
    },
  };
}

const BOUND = { timeout: 120000 };
const undoDepth = () => vsEval(() => window.__zazaShell.sheet.vs.undoStack.length);

test('a fill made while an edit of its source is still being written continues the written values', async () => {
  await openBook(makeBook(path.join(work, 'order.xlsx')));
  await select(20, 1);
  await page.keyboard.type('1');
  await page.keyboard.press('Enter');
  await waitInput(0, 20, 1, '1');
  const depth = await undoDepth();
  // The next value's write is held before the server sees it; the fill is made meanwhile.
  const held = await holdRequests('**/setcell');
  await page.keyboard.type('2');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !window.__zazaShell.sheet.vs.editor, null, BOUND);
  await select(20, 1, 21, 1);
  await dragFillTo(23, 1);
  // The fill is made: waiting behind the held edit, or already at work beside it.
  await page.waitForFunction(() => window.__zazaShell.sheet.vs.changesPending() >= 2, null, BOUND);
  await held.release();
  // Both changes are done: the typed value and the fill, each one undo entry.
  await page.waitForFunction((n) => window.__zazaShell.sheet.vs.undoStack.length >= n + 2, depth, BOUND);
  assert.deepEqual(await inputs(0, 20, 1, 23, 1), [['1'], ['2'], ['3'], ['4']]);
  // Undo takes back the fill, the last change made.
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => window.__zazaShell.sheet.vs.redoStack.length === 1, null, BOUND);
  assert.deepEqual(await inputs(0, 20, 1, 23, 1), [['1'], ['2'], [''], ['']]);
});

test('a cut clears the cells it cut, on their sheet, whatever is selected or shown when its copy returns', async () => {
  await select(30, 3);
  await page.keyboard.type('cắt');
  await page.keyboard.press('Enter');
  await page.keyboard.type('giữ');
  await page.keyboard.press('Enter');
  await waitInput(0, 31, 3, 'giữ');
  for (const other of ['cell', 'sheet']) {
    const depth = await undoDepth();
    // The selection's reads are held, so the cut reads its cells itself and waits for them.
    const held = await holdRequests('**/xlsx-snapshot*');
    await select(30, 3);
    await page.keyboard.press('Control+x');
    if (other === 'cell') {
      await select(31, 3);
    } else {
      await page.locator('#sheetTabs .sheettab', { hasText: 'Q2' }).click();
      await page.waitForFunction(() => window.__zazaShell.sheet.vs.active === 1, null, BOUND);
      await select(30, 3);
    }
    await held.release();
    await page.waitForFunction((n) => window.__zazaShell.sheet.vs.undoStack.length > n, depth, BOUND);
    assert.deepEqual(await inputs(0, 30, 3, 31, 3), [[''], ['giữ']], other);
    assert.equal(await input(1, 30, 3), '', other);
    // Put back for the next round.
    if (other === 'cell') {
      await page.keyboard.press('Control+z');
      await waitInput(0, 30, 3, 'cắt');
    }
  }
});

test('an edit or a cut of a cell whose new text is still being written takes that text, not the one before', async () => {
  await openBook(makeBook(path.join(work, 'pending.xlsx')));
  // F2 on a cell whose typed text is still on its way, then a new text: undo gives the typed one
  // back, not the empty cell the editor was opened over.
  await select(12, 2);
  await page.waitForFunction(() => document.getElementById('fxNameIn').value === 'B12', null, BOUND);
  const depth = await undoDepth();
  let held = await holdRequests('**/setcell');
  await page.keyboard.type('a');
  await page.keyboard.press('Enter');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('F2');
  await page.waitForSelector('.celledit', BOUND);
  await page.keyboard.type('b');
  // Where a run fails, it says which step lost the second change: the editor or its commit.
  await page.waitForFunction(() => document.querySelector('.celledit')?.value === 'b', null, BOUND);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__zazaShell.sheet.vs.changesPending() >= 2, null, BOUND);
  await held.release();
  await page.waitForFunction((n) => window.__zazaShell.sheet.vs.undoStack.length >= n + 2, depth, BOUND);
  assert.equal(await input(0, 12, 2), 'b');
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => window.__zazaShell.sheet.vs.redoStack.length === 1, null, BOUND);
  assert.equal(await input(0, 12, 2), 'a');
  // A cut of a cell whose typed text is still on its way copies that text and clears it: the
  // text is on the clipboard, not lost.
  await select(14, 2);
  await page.waitForFunction(() => document.getElementById('fxNameIn').value === 'B14', null, BOUND);
  held = await holdRequests('**/setcell');
  await page.keyboard.type('x');
  await page.keyboard.press('Enter');
  await select(14, 2);
  // The selection's texts are read while the typed one is held: they do not have it.
  await page.waitForFunction(() => {
    const d = window.__zazaShell.sheet.vs.selData;
    return d && d.b.r0 === 14 && d.b.c0 === 2 && d.b.r1 === 14 && d.b.c1 === 2;
  }, null, BOUND);
  const cutDepth = await undoDepth();
  await page.keyboard.press('Control+x');
  await held.release();
  await page.waitForFunction((n) => window.__zazaShell.sheet.vs.undoStack.length >= n + 2 && /Đã cắt/.test(document.getElementById('toasts').textContent), cutDepth, BOUND);
  assert.equal(await input(0, 14, 2), '');
  assert.equal(await vsEval(() => navigator.clipboard.readText()), 'x');
});
