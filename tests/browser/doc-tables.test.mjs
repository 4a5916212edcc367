// Tables in the document editor, in a real browser against tools/testserver, on documents written
// by python3-docx: Home and End inside a cell, Tab and Shift+Tab between cells, Tab in the last
// cell adding a row, the context menu's table items, and row and column changes saved and read
// back by python3-docx; the pen drawing a new table; a table with a merged heading, a formula and
// a picture printed by LibreOffice and read back with pdftotext and pdfimages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildDir, startServer, launchChromium, clickCaret, saveDocx as saveDocxOf } from './harness.mjs';

const shots = path.join(buildDir, 'shots');
let server, base, browser, page, work;

// A paragraph, a table of the given rows, a paragraph.
function pyTable(file, rows) {
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, json, docx
rows = json.loads(sys.argv[2])
d = docx.Document()
d.add_paragraph('Dân số các thành phố')
t = d.add_table(rows=len(rows), cols=len(rows[0]))
t.style = 'Table Grid'
for r, row in enumerate(rows):
    for c, text in enumerate(row): t.cell(r, c).text = text
d.add_paragraph('Nguồn: tổng điều tra.')
d.save(sys.argv[1])
`, file, JSON.stringify(rows)], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return file;
}

// The tables of a saved document as python3-docx reads them: rows of cell texts.
function readTables(file) {
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, json, docx
d = docx.Document(sys.argv[1])
print(json.dumps([[[c.text for c in row.cells] for row in t.rows] for t in d.tables], ensure_ascii=False))
`, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

const ROWS = [['Thành phố', 'Dân số', 'Tăng'], ['Hà Nội', '8,4 triệu', '1,8%'], ['Huế', '1,2 triệu', '0,9%']];

async function open(file) {
  await page.goto(`${base}/`);
  await page.locator('#file').setInputFiles(file);
  await page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model, null, { timeout: 60000 });
  await page.waitForSelector('#view .pagebox[data-page="0"] canvas.page[data-shown="worker"]');
}

// The layout has caught up with the model: same paragraph count, each in its table cell.
const laidOut = (cells) => page.waitForFunction((n) => {
  const v = window.__zazaShell.editor.view;
  return v.tblMap.size === n && v.geom.byPara.size >= v.texts().length;
}, cells);

const texts = () => page.evaluate(() => window.__zazaShell.editor.view.texts());
const caret = () => page.evaluate(() => window.__zazaShell.editor.view.caret);
const cellOf = (p) => page.evaluate((q) => {
  const c = window.__zazaShell.editor.view.tblMap.get(q);
  return c ? [c.r, c.c] : null;
}, p);
const bytes = (s) => Buffer.byteLength(s);
const run = (id, params = {}) => page.evaluate(([i, p]) => window.__zazaShell.commands.run(i, p), [id, params]);

const saveDocx = (file) => saveDocxOf(page, file);

before(async () => {
  const s = await startServer(600);
  server = s.proc;
  base = `http://127.0.0.1:${s.port}`;
  work = mkdtempSync(path.join(tmpdir(), 'zaza-tables-'));
  mkdirSync(shots, { recursive: true });
  browser = await launchChromium(path.join(work, 'profile'), { viewport: { width: 1280, height: 860 } });
  page = browser.pages()[0] || (await browser.newPage());
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stdin.end();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('Home and End stay in the cell\'s line; what is typed lands in that cell', async () => {
  await open(pyTable(path.join(work, 'home-end.docx'), ROWS));
  const t0 = await texts();
  const hn = t0.indexOf('Hà Nội');
  await clickCaret(page, hn, 2);
  await page.keyboard.press('End');
  assert.deepEqual(await caret(), { p: hn, ch: bytes('Hà Nội') });
  await page.keyboard.type('!');
  await page.keyboard.press('Home');
  assert.deepEqual(await caret(), { p: hn, ch: 0 });
  await page.keyboard.type('TP ');
  const t1 = await texts();
  assert.equal(t1[hn], 'TP Hà Nội!');
  assert.deepEqual(t1.filter((_, i) => i !== hn), t0.filter((_, i) => i !== hn), 'no other cell changed');
});

test('Tab and Shift+Tab move between cells; Tab in the last cell adds a row that is saved', async () => {
  await open(pyTable(path.join(work, 'tab.docx'), ROWS));
  await laidOut(9);
  const t0 = await texts();
  const hue = t0.indexOf('Huế');
  await clickCaret(page, hue, 0);
  await page.keyboard.press('Tab');
  // The next cell's text is selected, so typing replaces it.
  assert.deepEqual(await page.evaluate(() => window.__zazaShell.editor.view.selRange()),
    { a: { p: hue + 1, ch: 0 }, b: { p: hue + 1, ch: bytes('1,2 triệu') } });
  await page.keyboard.press('Shift+Tab');
  assert.equal((await caret()).p, hue);
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  assert.equal((await caret()).p, hue + 2);
  await page.keyboard.press('Tab');
  // A new last row of three empty cells, the caret in its first cell.
  const t1 = await texts();
  assert.equal(t1.length, t0.length + 3);
  assert.deepEqual(t1.slice(hue + 3, hue + 6), ['', '', '']);
  assert.deepEqual(await caret(), { p: hue + 3, ch: 0 });
  await laidOut(12);
  assert.deepEqual(await cellOf(hue + 3), [3, 0]);
  await page.keyboard.type('Đà Nẵng');
  await page.keyboard.press('Tab');
  await page.keyboard.type('1,2 triệu');
  await page.screenshot({ path: path.join(shots, 'table-tab-row.png') });
  const saved = readTables(await saveDocx(path.join(work, 'tab-saved.docx')));
  assert.deepEqual(saved, [[...ROWS, ['Đà Nẵng', '1,2 triệu', '']]]);
});

test('the context menu\'s table items insert and delete rows and columns, saved as python3-docx reads them', async () => {
  await open(pyTable(path.join(work, 'menu.docx'), ROWS));
  await laidOut(9);
  const t0 = await texts();
  const pop = t0.indexOf('8,4 triệu');
  // Outside the table the menu has no table items.
  await clickCaret(page, 0, 0);
  await page.mouse.click(...(await page.evaluate(() => {
    const r = document.querySelector('#view .pagebox[data-page="0"] canvas.page').getBoundingClientRect();
    return [r.left + 40, r.top + 40];
  })), { button: 'right' });
  await page.waitForSelector('.ctxmenu');
  assert.equal(await page.locator('.ctxmenu .ctxitem', { hasText: 'Chèn hàng bên dưới' }).count(), 0);
  await page.keyboard.press('Escape');

  await clickCaret(page, pop, 1);
  const at = await page.evaluate((p) => {
    const v = window.__zazaShell.editor.view;
    const r = v.caretRectFor({ p, ch: 1 });
    const c = v.pageRectToClient(r.pg, r.x, r.y, 0, r.h);
    return [c.left + 1, c.top + c.height / 2];
  }, pop);
  await page.mouse.click(...at, { button: 'right' });
  await page.waitForSelector('.ctxmenu');
  const items = await page.locator('.ctxmenu .ctxitem').evaluateAll((l) => Object.fromEntries(l.map((e) => [e.textContent, !e.hasAttribute('aria-disabled')])));
  for (const label of ['Chèn hàng bên dưới', 'Xoá hàng', 'Chèn cột bên phải', 'Xoá cột']) assert.equal(items[label], true, label);
  await page.screenshot({ path: path.join(shots, 'table-context-menu.png') });
  await page.locator('.ctxmenu .ctxitem', { hasText: 'Chèn cột bên phải' }).click();
  await laidOut(12);
  assert.deepEqual(await cellOf((await caret()).p), [1, 2], 'the caret is in the new cell of its row');
  await page.keyboard.type('mới');
  // The first row goes; then the first column.
  await clickCaret(page, (await texts()).indexOf('Thành phố'), 0);
  assert.equal(await run('table.deleteRow'), true);
  await laidOut(8);
  await clickCaret(page, (await texts()).indexOf('Huế'), 0);
  assert.equal(await run('table.deleteColumn'), true);
  await laidOut(6);
  const saved = readTables(await saveDocx(path.join(work, 'menu-saved.docx')));
  assert.deepEqual(saved, [[['8,4 triệu', 'mới', '1,8%'], ['1,2 triệu', '', '0,9%']]]);
  assert.deepEqual((await texts()).slice(-1), ['Nguồn: tổng điều tra.']);
});

// The saved document's first table as XML facts python3-docx gives: cells per row (a merged
// cell counts once) and the shading of every cell.
function tableXml(file) {
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, json, docx
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
t = d.tables[0]
def fill(tc):
    pr = tc.tcPr
    shd = pr.find(qn('w:shd')) if pr is not None else None
    return shd.get(qn('w:fill')) if shd is not None else None
print(json.dumps({'cells': [len(row._tr.tc_lst) for row in t.rows],
                  'fills': [[fill(tc) for tc in row._tr.tc_lst] for row in t.rows]}))
`, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

test('inserting a table asks its size; what is not a size is refused and nothing changes', async () => {
  await open(pyTable(path.join(work, 'insert.docx'), [['x']]));
  const t0 = await texts();
  await clickCaret(page, 0, 0);
  await run('insert.table');
  await page.waitForSelector('#dlgInput');
  assert.equal(await page.locator('#dlgInput').inputValue(), '3x3');
  await page.locator('#dlgInput').fill('ba cột');
  await page.locator('#dlg .dlg-ok').click();
  await page.waitForSelector('text=Nhập dạng 3x3');
  assert.deepEqual(await texts(), t0);
  await run('insert.table');
  await page.waitForSelector('#dlgInput');
  await page.locator('#dlgInput').fill('2 × 4');
  await page.locator('#dlg .dlg-ok').click();
  await page.waitForFunction((n) => window.__zazaShell.editor.view.texts().length === n, t0.length + 8);
  await laidOut(9);
  const saved = readTables(await saveDocx(path.join(work, 'insert-saved.docx')));
  assert.deepEqual(saved, [[['', '', '', ''], ['', '', '', '']], [['x']]]);
});

test('a formula typed in a cell is computed on Tab, and the result is saved', async () => {
  await open(pyTable(path.join(work, 'sum.docx'), [['Quý', 'Thu'], ['1', '10'], ['2', '32'], ['Tổng', '']]));
  await laidOut(8);
  const last = (await texts()).indexOf('Tổng') + 1;
  await clickCaret(page, last, 0);
  await page.keyboard.type('=SUM(ABOVE)');
  await page.keyboard.press('Tab');
  await page.waitForFunction((p) => window.__zazaShell.editor.view.texts()[p] === '42', last);
  const saved = readTables(await saveDocx(path.join(work, 'sum-saved.docx')));
  // Tab in the last cell also added a row.
  assert.deepEqual(saved[0].slice(-2), [['Tổng', '42'], ['', '']]);
});

test('a look shades the header and bands; merging a cell selection joins the cells', async () => {
  await open(pyTable(path.join(work, 'look.docx'), ROWS));
  await laidOut(9);
  await clickCaret(page, (await texts()).indexOf('Huế'), 0);
  assert.equal(await run('table.style', { name: 'banded' }), true);
  let saved = tableXml(await saveDocx(path.join(work, 'look-saved.docx')));
  assert.deepEqual(saved.fills, [['BDD7EE', 'BDD7EE', 'BDD7EE'], ['EEF3FA', 'EEF3FA', 'EEF3FA'], [null, null, null]]);
  await page.evaluate(() => {
    const v = window.__zazaShell.editor.view;
    v.cellSel = { t: 0, r0: 1, r1: 1, c0: 1, c1: 2 };
  });
  assert.equal(await run('table.merge'), true);
  await page.waitForFunction(() => window.__zazaShell.editor.view.tblInfo.get(0)?.plain === false);
  saved = tableXml(await saveDocx(path.join(work, 'merge-saved.docx')));
  assert.deepEqual(saved.cells, [3, 2, 3]);
  assert.equal(saved.fills[0][0], 'BDD7EE', 'the look made before the merge stays');
});

test('sorting through its dialog keeps the header; tab-separated lines become a table', async () => {
  const rows = [...ROWS, ['Đà Nẵng', '1,3 triệu', '2,1%']];
  await open(pyTable(path.join(work, 'sort.docx'), rows));
  await laidOut(12);
  // The caret in the "Tăng" column: the dialog offers that column; descending order.
  await clickCaret(page, (await texts()).indexOf('0,9%'), 0);
  const sorting = run('table.sort');
  const order = page.locator('.fd select').nth(1);
  await order.waitFor();
  assert.equal(await page.locator('.fd select').first().inputValue(), '2');
  await order.selectOption('desc');
  await page.locator('.fd .fd-ok').click();
  assert.equal(await sorting, true);
  await page.waitForFunction(() => window.__zazaShell.editor.view.texts().indexOf('2,1%') < window.__zazaShell.editor.view.texts().indexOf('0,9%'));
  let got = readTables(await saveDocx(path.join(work, 'sort-saved.docx')));
  assert.deepEqual(got, [[rows[0], rows[3], rows[1], rows[2]]]);

  // Two lines with tabs after the table, selected, made a table of two rows and two columns.
  const last = (await texts()).indexOf('Nguồn: tổng điều tra.');
  await page.evaluate((p) => {
    const m = window.__zazaShell.editor.editing.model;
    m.setParaText(p, 'Năm\tSố ca');
    m.splitPara(p, 3 + 1 + 5);
    m.insertAt(p + 1, 0, '2025\t12');
  }, last);
  await page.waitForFunction((p) => window.__zazaShell.editor.view.texts()[p + 1] === '2025\t12', last);
  await page.evaluate((p) => window.__zazaShell.editor.view.placeCaret({ p, ch: 0 }, { p: p + 1, ch: 2 }), last);
  assert.equal(await run('table.fromText'), true);
  await laidOut(16);
  got = readTables(await saveDocx(path.join(work, 'fromtext-saved.docx')));
  assert.deepEqual(got, [[rows[0], rows[3], rows[1], rows[2]], [['Năm', 'Số ca'], ['2025', '12']]]);
});

// The table styles of a saved document as python3-docx reads them, the first table's style and
// the border sizes (eighths of a point) each table style of styles.xml gives.
function tableStyles(file) {
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, json, re, zipfile, docx
from docx.enum.style import WD_STYLE_TYPE
d = docx.Document(sys.argv[1])
x = zipfile.ZipFile(sys.argv[1]).read('word/styles.xml').decode()
sizes = {}
for sid, body in re.findall(r'<w:style [^>]*w:type="table"[^>]*w:styleId="([^"]+)"[^>]*>(.*?)</w:style>', x):
    sizes[sid] = sorted(set(re.findall(r'<w:(?:top|left|bottom|right|insideH|insideV) [^>]*w:sz="([0-9]+)"', body)))
print(json.dumps({'names': sorted(s.name for s in d.styles if s.type == WD_STYLE_TYPE.TABLE),
  'ids': {s.name: s.style_id for s in d.styles if s.type == WD_STYLE_TYPE.TABLE},
  'table': d.tables[0].style.name if d.tables[0].style is not None else None, 'sizes': sizes}, ensure_ascii=False))
`, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

test('a table style made, changed and deleted through its dialogs, as python3-docx reads them', async () => {
  await open(pyTable(path.join(work, 'styles.docx'), ROWS));
  await laidOut(9);
  const form = async (id, values, toast) => {
    const done = run(id);
    await page.locator('.fd').waitFor();
    const inputs = page.locator('.fd input, .fd select');
    for (const [i, v] of values) {
      const el = inputs.nth(i);
      if ((await el.evaluate((e) => e.tagName)) === 'SELECT') await el.selectOption(v);
      else await el.fill(v);
    }
    await page.locator('.fd .fd-ok').click();
    assert.equal(await done, true, id);
    await page.waitForSelector(`.toast.ok >> text=${toast}`);
    await page.evaluate(() => document.getElementById('toasts').replaceChildren());
    await page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model);
    await laidOut(9);
  };
  await clickCaret(page, (await texts()).indexOf('Huế'), 0);
  await form('table.newStyle', [[0, 'Bảng Sao'], [1, '8']], 'Đã tạo kiểu bảng');
  let got = tableStyles(await saveDocx(path.join(work, 'style-new.docx')));
  assert.equal(got.table, 'Bảng Sao');
  const id = got.ids['Bảng Sao'];
  assert.deepEqual(got.sizes[id], ['8']);

  await clickCaret(page, (await texts()).indexOf('Huế'), 0);
  // The document's only own table style is the one offered first.
  await form('table.modifyStyle', [[2, '24']], 'Đã sửa kiểu bảng');
  got = tableStyles(await saveDocx(path.join(work, 'style-changed.docx')));
  assert.equal(got.table, 'Bảng Sao');
  assert.deepEqual(got.sizes[id], ['24']);

  await form('table.deleteStyle', [], 'Đã xoá kiểu bảng');
  got = tableStyles(await saveDocx(path.join(work, 'style-deleted.docx')));
  assert.ok(!got.names.includes('Bảng Sao'), JSON.stringify(got.names));
  assert.equal(got.sizes[id], undefined);
  assert.notEqual(got.table, 'Bảng Sao');
  assert.deepEqual(readTables(path.join(work, 'style-deleted.docx')), [ROWS], 'the cells stay');
});

test('the table pen splits the cell a stroke crosses; the eraser joins two cells and refuses the outer border', async () => {
  await open(pyTable(path.join(work, 'pen.docx'), ROWS));
  await laidOut(9);
  // A point of a cell's box (fractions of its width and height) in the viewport.
  const at = (text, fx, fy) => page.evaluate(([t, x, y]) => {
    const v = window.__zazaShell.editor.view;
    const p = v.texts().indexOf(t);
    const b = v.geom.cellBoxes.find((c) => c.p === p);
    const c = v.pageRectToClient(b.pg, b.x + b.w * x, b.y + b.h * y, 0, 0);
    return { x: c.left, y: c.top };
  }, [text, fx, fy]);
  const settle = async (toast) => {
    await page.waitForSelector(`.toast >> text=${toast}`);
    await page.evaluate(() => document.getElementById('toasts').replaceChildren());
    await page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model);
  };

  assert.equal(await run('table.draw'), true);
  assert.ok(await page.evaluate(() => document.body.classList.contains('tbl-tool')));
  await page.evaluate(() => document.getElementById('toasts').replaceChildren());
  const a = await at('Huế', 0.1, 0.5);
  const b = await at('Huế', 0.9, 0.5);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x, b.y, { steps: 4 });
  await page.mouse.up();
  await settle('Đã chia ô');
  let saved = tableXml(await saveDocx(path.join(work, 'pen-saved.docx')));
  assert.equal(saved.cells.length, 4, `a row more: ${JSON.stringify(saved.cells)}`);
  await page.keyboard.press('Escape');
  assert.ok(!(await page.evaluate(() => document.body.classList.contains('tbl-tool'))));

  assert.equal(await run('table.eraser'), true);
  await page.evaluate(() => document.getElementById('toasts').replaceChildren());
  // The left border of the first column is the table's own.
  const outer = await at('Hà Nội', 0.02, 0.5);
  await page.mouse.click(outer.x, outer.y);
  await page.waitForSelector('.toast >> text=Đây là đường viền ngoài của bảng');
  await page.evaluate(() => document.getElementById('toasts').replaceChildren());
  // Next to the line between "Hà Nội" and "8,4 triệu": the two are joined.
  const inner = await at('Hà Nội', 0.98, 0.5);
  await page.mouse.click(inner.x, inner.y);
  await settle('Đã gộp hai ô');
  saved = tableXml(await saveDocx(path.join(work, 'eraser-saved.docx')));
  assert.deepEqual(saved.cells.slice(0, 2), [3, 2], JSON.stringify(saved.cells));
  assert.ok(readTables(path.join(work, 'eraser-saved.docx'))[0][1].join(' ').includes('Hà Nội'));
  await page.keyboard.press('Escape');
});

test('the table pen dragged outside any table draws a 1 × 1 table after the paragraph above the rectangle', async () => {
  await open(pyTable(path.join(work, 'pen-new.docx'), ROWS));
  await laidOut(9);
  // A point below the top of the first paragraph, left of its text's end, in page and viewport terms.
  const at = (dx, dy) => page.evaluate(([x, y]) => {
    const v = window.__zazaShell.editor.view;
    const r = v.caretRectFor({ p: 0, ch: 0 });
    const c = v.pageRectToClient(r.pg, r.x + x, r.y + y, 0, 0);
    return { x: c.left, y: c.top };
  }, [dx, dy]);
  assert.equal(await run('table.draw'), true);
  await page.evaluate(() => document.getElementById('toasts').replaceChildren());
  const a = await at(20, 4);
  const b = await at(320, 90);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x, b.y, { steps: 4 });
  await page.screenshot({ path: path.join(shots, 'table-pen-rectangle.png') });
  await page.mouse.up();
  await page.waitForSelector('.toast >> text=Đã vẽ bảng');
  await page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model);
  await laidOut(10);
  await page.keyboard.press('Escape');
  const file = await saveDocx(path.join(work, 'pen-new-saved.docx'));
  // The body in order, as python3-docx reads it: paragraphs by their text, tables by their size.
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, json, docx
from docx.table import Table
from docx.text.paragraph import Paragraph
d = docx.Document(sys.argv[1])
out = []
for el in d.element.body.iterchildren():
    tag = el.tag.split('}')[1]
    if tag == 'p':
        t = Paragraph(el, d).text
        if t: out.append(t)
    elif tag == 'tbl':
        t = Table(el, d)
        out.append(f'{len(t.rows)}x{len(t.columns)}:' + '|'.join(c.text for row in t.rows for c in row.cells))
print(json.dumps(out, ensure_ascii=False))
`, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(JSON.parse(r.stdout), ['Dân số các thành phố', '1x1:',
    '3x3:' + ROWS.flat().join('|'), 'Nguồn: tổng điều tra.']);
});

test('a table with a merged heading, a formula and a row added, and a picture, as LibreOffice prints them', async () => {
  const rows = [['Báo cáo thu chi', '', ''], ['Quý', 'Thu', 'Chi'], ['1', '10', '4'], ['2', '32', '6'], ['Tổng', '', '']];
  await open(pyTable(path.join(work, 'print.docx'), rows));
  await laidOut(15);
  const t = await texts();
  const total = t.indexOf('Tổng');
  await clickCaret(page, total + 1, 0);
  await page.keyboard.type('=SUM(ABOVE)');
  await page.keyboard.press('Tab');
  await page.waitForFunction((p) => window.__zazaShell.editor.view.texts()[p] === '42', total + 1);
  // Tab out of the last cell adds a row; "Ghi chú" goes into its first cell.
  await page.keyboard.press('Tab');
  await laidOut(18);
  await page.keyboard.type('Ghi chú');
  await page.evaluate(() => { window.__zazaShell.editor.view.cellSel = { t: 0, r0: 0, r1: 0, c0: 0, c1: 2 }; });
  assert.equal(await run('table.merge'), true);
  await page.waitForFunction(() => window.__zazaShell.editor.view.tblInfo.get(0)?.plain === false);
  const png = path.join(work, 'bieu-do.png');
  const made = spawnSync('/usr/bin/python3', ['-c', `
import sys
from PIL import Image
Image.new('RGB', (160, 90), (40, 120, 200)).save(sys.argv[1], format='PNG')
`, png], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  await clickCaret(page, (await texts()).indexOf('Nguồn: tổng điều tra.'), 0);
  const chooser = page.waitForEvent('filechooser');
  await run('insert.picture');
  await (await chooser).setFiles(png);
  await page.locator('#dlgInput').fill('Biểu đồ thu chi');
  await page.locator('#dlg .dlg-ok').click();
  await page.waitForSelector('.toast.ok >> text=Đã chèn ảnh');
  await page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.view.geom.imgBoxes.length === 1);
  const file = await saveDocx(path.join(work, 'print-saved.docx'));
  assert.deepEqual(readTables(file), [[['Báo cáo thu chi', 'Báo cáo thu chi', 'Báo cáo thu chi'], ['Quý', 'Thu', 'Chi'],
    ['1', '10', '4'], ['2', '32', '6'], ['Tổng', '42', ''], ['Ghi chú', '', '']]]);
  assert.deepEqual(tableXml(file).cells, [1, 3, 3, 3, 3, 3]);

  const pdfDir = path.join(work, 'print-pdf');
  mkdirSync(pdfDir, { recursive: true });
  const lo = spawnSync('soffice', ['--headless', '--norestore', `-env:UserInstallation=file://${path.join(work, 'lo')}`,
    '--convert-to', 'pdf', '--outdir', pdfDir, file], { encoding: 'utf8' });
  assert.equal(lo.status, 0, lo.stderr);
  const pdf = path.join(pdfDir, 'print-saved.pdf');
  const words = spawnSync('pdftotext', ['-enc', 'UTF-8', '-layout', pdf, '-'], { encoding: 'utf8' }).stdout.split(/\s+/).filter(Boolean);
  // Every cell's words in reading order: row by row, the cells of a row left to right.
  const want = ['Dân', 'số', 'Báo', 'cáo', 'thu', 'chi', 'Quý', 'Thu', 'Chi', '1', '10', '4', '2', '32', '6', 'Tổng', '42',
    'Ghi', 'chú'];
  let from = 0;
  for (const w of want) {
    const i = words.indexOf(w, from);
    assert.ok(i >= 0, `"${w}" after word ${from} of ${JSON.stringify(words)}`);
    from = i + 1;
  }
  // The picture is in the PDF at its own size in pixels.
  const images = spawnSync('pdfimages', ['-list', pdf], { encoding: 'utf8' }).stdout.trim().split('\n').slice(2)
    .map((line) => line.trim().split(/\s+/));
  assert.ok(images.some((f) => f[3] === '160' && f[4] === '90'), JSON.stringify(images));
});
