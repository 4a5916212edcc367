// The document editor's ribbon in a real browser against tools/testserver: its tabs in
// Vietnamese, each control acting or greyed as not built yet, the table tabs following the caret,
// key tips (F10, Alt alone, never Alt+Tab), F4 repeating a highlight, hidden tabs, the smallest
// window; and what the ribbon's commands did, read back from the saved DOCX by python3-docx.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildDir, startServer, launchChromium, openMadeDocx, saveDownload } from './harness.mjs';

const shots = path.join(buildDir, 'shots');
let server, base, browser, page, work;

// A DOCX by python3-docx: three paragraphs and a 2 × 2 table after them.
function makeDocx(file) {
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, docx
d = docx.Document()
d.add_paragraph('Một hai ba bốn năm sáu bảy tám chín mười.')
d.add_paragraph('Đoạn thứ hai có chữ đậm và tô sáng.')
d.add_paragraph('Đoạn thứ ba.')
t = d.add_table(rows=2, cols=2)
t.cell(0, 0).text = 'ô một'
t.cell(1, 1).text = 'ô bốn'
d.save(sys.argv[1])
`, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return file;
}

// What python3-docx reads of a saved DOCX: per paragraph its runs' text, bold and highlight.
function readRuns(file) {
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, json, docx
d = docx.Document(sys.argv[1])
out = []
for p in d.paragraphs:
    out.append([[r.text, bool(r.bold), str(r.font.highlight_color) if r.font.highlight_color else None] for r in p.runs])
print(json.dumps(out))
`, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

before(async () => {
  const s = await startServer(400);
  server = s.proc;
  base = `http://127.0.0.1:${s.port}`;
  work = mkdtempSync(path.join(tmpdir(), 'zaza-ribbon-'));
  mkdirSync(shots, { recursive: true });
  browser = await launchChromium(path.join(work, 'profile'), { viewport: { width: 1280, height: 860 }, acceptDownloads: true });
  page = browser.pages()[0] || (await browser.newPage());
  await page.goto(`${base}/`);
  await page.locator('#file').setInputFiles(makeDocx(path.join(work, 'a.docx')));
  await page.waitForFunction(() => window.__zazaShell.engineReady, null, { timeout: 60000 });
  await page.waitForSelector('#view .pagebox[data-page="0"] canvas.page[data-shown="worker"]');
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stdin.end();
  if (work) rmSync(work, { recursive: true, force: true });
});

// Where a caret position shows; the document is scrolled to its top first, so that the short test
// document lies in the view and not under the ribbon.
const clientOf = (p, ch) => page.evaluate(([p, ch]) => {
  document.getElementById('view').scrollTop = 0;
  const v = window.__zazaShell.editor.view;
  const r = v.caretRectFor({ p, ch });
  const c = v.pageRectToClient(r.pg, r.x, r.y, 0, r.h);
  return { x: c.left, y: c.top + c.height / 2 };
}, [p, ch]);
const tabNames = () => page.$$eval('.rb-tabs .rb-tab', (els) => els.map((e) => e.dataset.tab));
const bytes = (s) => new TextEncoder().encode(s).length;
const nextFrame = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// Selects a paragraph's bytes [from, to) by dragging over them.
async function selectBytes(p, from, to) {
  // A selection's floating bar may stand over the text: collapse it first.
  await page.keyboard.press('ArrowRight');
  await nextFrame();
  const a = await clientOf(p, from);
  const b = await clientOf(p, to);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x, b.y, { steps: 4 });
  await page.mouse.up();
}

// The document saved as the page does, kept under `name` in the work folder.
const saveTo = (name) => saveDownload(page, path.join(work, name));

async function saveAndRead(name) {
  return readRuns(await saveTo(name));
}

// Opens a DOCX from a python3-docx script (given `d`, saved for it) in a fresh page.
const openMade = (name, script) => openMadeDocx(page, base, path.join(work, name), script);

test('every tab in Vietnamese; a control acts or is greyed with its tip and "Chưa hỗ trợ"', async () => {
  assert.deepEqual(await tabNames(), ['File', 'Home', 'Insert', 'Draw', 'Design', 'Layout', 'References', 'Mailings', 'Review', 'View', 'Help']);
  const texts = await page.$$eval('.rb-tabs .rb-tab', (els) => els.map((e) => e.textContent));
  assert.deepEqual(texts.slice(0, 3), ['Tệp', 'Trang đầu', 'Chèn']);
  for (const theme of ['light', 'dark']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    for (const name of (await tabNames()).slice(1)) {
      await page.click(`.rb-tabs .rb-tab[data-tab="${name}"]`);
      await page.locator('#toolbar').screenshot({ path: path.join(shots, `ribbon-${theme}-${name}.png`) });
    }
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
  // Every icon drawn on every tab has its drawing in the page (symbols are added as icons are made).
  const icons = await page.evaluate(() => {
    const uses = [...document.querySelectorAll('#toolbar svg.wc-icon use')].map((u) => u.getAttribute('href'));
    const missing = [...new Set(uses)].filter((h) => {
      const sym = document.querySelector(h);
      return !sym || sym.tagName.toLowerCase() !== 'symbol' || sym.namespaceURI !== 'http://www.w3.org/2000/svg' || !sym.firstElementChild;
    });
    return { uses: uses.length, missing };
  });
  assert.deepEqual(icons.missing, []);
  assert.ok(icons.uses > 100, JSON.stringify(icons));
  // Across all panels: greyed controls say so in Vietnamese; the others run a command.
  const report = await page.evaluate(() => {
    const d = window.__zazaShell.dispatcher;
    const out = { greyedBadTitle: [], actingGreyed: [], greyed: 0, acting: 0 };
    for (const el of document.querySelectorAll('.rb-panel [data-cmd]')) {
      const cmd = el.dataset.cmd;
      if (el.classList.contains('rb-unsup')) {
        out.greyed++;
        if (!/ — Chưa hỗ trợ$/.test(el.title) || el.getAttribute('aria-disabled') !== 'true') out.greyedBadTitle.push(cmd);
      } else {
        out.acting++;
        // The commands that take nothing without their control's value are left out.
        if (!d.wcAction(cmd, {}) && !['ui.dialog', 'format.highlight', 'table.cellAlign'].includes(cmd)) out.actingGreyed.push(cmd);
      }
    }
    return out;
  });
  assert.deepEqual(report.greyedBadTitle, []);
  assert.deepEqual(report.actingGreyed, []);
  assert.ok(report.acting > 20 && report.greyed > 10, JSON.stringify(report));
  // The paste label reads the keys of this keyboard.
  await page.click('.rb-tabs .rb-tab[data-tab="Home"]');
  assert.equal(await page.getAttribute('.rb-panel[data-tab="Home"] .rb-split [data-cmd="edit.paste"]', 'title'), 'Dán (Ctrl+V)');
});

test('bold from the ribbon and a repeated highlight (F4) are in the saved DOCX', async () => {
  await page.click('.rb-tabs .rb-tab[data-tab="Home"]');
  // "Đoạn" of paragraph 1 bold.
  await selectBytes(1, 0, bytes('Đoạn'));
  await page.click('.rb-panel[data-tab="Home"] [data-cmd="format.bold"]');
  // "Một" of paragraph 0 green from the highlight grid, then "Đoạn" of paragraph 2 by F4.
  await selectBytes(0, 0, bytes('Một'));
  await page.click('.rb-panel[data-tab="Home"] .rb-split:has([data-cmd="format.highlight"]) .rb-arrow');
  await page.click('.rb-pop .rb-swatch[title="green"]');
  assert.equal(await page.locator('.rb-pop').count(), 0, 'a pick closes the pop-up');
  await selectBytes(2, 0, bytes('Đoạn'));
  await page.keyboard.press('F4');
  const runs = await saveAndRead('bold.docx');
  assert.deepEqual(runs[1][0].slice(0, 2), ['Đoạn', true]);
  assert.equal(runs[1].slice(1).some((r) => r[1]), false, 'only the selection is bold');
  assert.deepEqual(runs[0][0], ['Một', false, 'BRIGHT_GREEN (4)']);
  assert.deepEqual(runs[2][0], ['Đoạn', false, 'BRIGHT_GREEN (4)']);
});

test('the Home tab\'s font and size boxes: a typed name or size with Enter applies, and they read the selection', async () => {
  await page.click('.rb-tabs .rb-tab[data-tab="Home"]');
  const word = [bytes('Đoạn '), bytes('Đoạn thứ')];
  await selectBytes(1, ...word);
  await page.click('.rb-panel[data-tab="Home"] .rb-fontbox #fontPill');
  // Part of a name picks the first font it begins; the list narrows as it is typed.
  await page.locator('#fontFind').fill('georg');
  assert.deepEqual(await page.$$eval('#fontDrop .tb-font:not(.tb-scan)', (els) => els.filter((e) => !e.hidden).map((e) => e.textContent)), ['Georgia']);
  await page.locator('#fontFind').press('Enter');
  assert.equal(await page.isVisible('#fontDrop'), false);
  await page.locator('.rb-panel[data-tab="Home"] #sizepill').fill('18');
  await page.locator('.rb-panel[data-tab="Home"] #sizepill').press('Enter');
  // The keys went back to the document. Elsewhere the boxes read that paragraph's font; back in
  // the word they read what was applied.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'ime');
  await page.keyboard.press('ArrowRight');
  await nextFrame();
  const c = await clientOf(0, bytes('Một hai'));
  await page.mouse.click(c.x, c.y);
  await nextFrame();
  assert.notEqual(await page.textContent('#fontPill'), 'Georgia');
  const w = await clientOf(1, bytes('Đoạn th'));
  await page.mouse.click(w.x, w.y);
  await page.waitForFunction(() => document.getElementById('fontPill').textContent === 'Georgia'
    && document.getElementById('sizepill').value === '18');
  const dl = page.waitForEvent('download');
  await page.evaluate(() => window.__zazaShell.commands.run('file.save'));
  const file = path.join(work, 'font.docx');
  await (await dl).saveAs(file);
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, json, docx
p = docx.Document(sys.argv[1]).paragraphs[1]
print(json.dumps([[r.text, r.font.name, r.font.size.pt if r.font.size else None] for r in p.runs]))
`, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const runs = JSON.parse(r.stdout);
  assert.deepEqual(runs.filter((x) => x[1] === 'Georgia'), [['thứ', 'Georgia', 18]]);
});

// Clicks a menu row of a ribbon menu and waits for the toast the change ends with.
async function pickFromMenu(tab, menu, rowText, toast) {
  await page.click(`.rb-tabs .rb-tab[data-tab="${tab}"]`);
  await page.click(`.rb-panel[data-tab="${tab}"] .rb-menubtn[aria-label="${menu}"]`);
  await page.click(`.rb-pop .rb-mi:has-text("${rowText}")`);
  await page.locator('#toasts .toast', { hasText: toast }).first().waitFor();
}

test('page setup, watermark, page and line numbers from the ribbon reach the saved DOCX and a peer\'s PDF', async () => {
  await pickFromMenu('Layout', 'Hướng giấy', 'Ngang', 'Trang ngang');
  // The paper size keeps the orientation the page has once it is laid out again.
  await page.waitForFunction(() => {
    const p = window.__zazaShell.editor.pageSize();
    return p && p.w > p.h;
  });
  await pickFromMenu('Layout', 'Cỡ', 'A5', 'Khổ giấy A5');
  await pickFromMenu('Layout', 'Lề', 'Hẹp', 'Đã đổi lề trang');
  await pickFromMenu('Design', 'Hình mờ', 'BẢN NHÁP', 'Đã thêm hình mờ “BẢN NHÁP”');
  await pickFromMenu('Insert', 'Số trang', 'Cuối trang', 'Đã chèn số trang');
  await pickFromMenu('Layout', 'Số dòng', 'Liên tục', 'Đã bật số dòng');
  const dl = page.waitForEvent('download');
  await page.evaluate(() => window.__zazaShell.commands.run('file.save'));
  const file = path.join(work, 'setup.docx');
  await (await dl).saveAs(file);
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, json, docx
d = docx.Document(sys.argv[1])
s = d.sections[-1]
x = s._sectPr.xml
print(json.dumps({'orient': str(s.orientation), 'w': s.page_width.twips, 'h': s.page_height.twips,
  'margins': [s.top_margin.twips, s.bottom_margin.twips, s.left_margin.twips, s.right_margin.twips],
  'lnNum': 'lnNumType' in x,
  'footer': ''.join(p._p.xml for p in s.footer.paragraphs),
  'header': ''.join(p._p.xml for p in s.header.paragraphs)}))
`, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const sec = JSON.parse(r.stdout);
  assert.equal(sec.orient, 'LANDSCAPE (1)');
  assert.deepEqual([sec.w, sec.h], [11906, 8391]);
  assert.deepEqual(sec.margins, [720, 720, 720, 720]);
  assert.equal(sec.lnNum, true);
  assert.match(sec.footer, /PAGE/);
  assert.match(sec.header, /BẢN NHÁP/);
  // The peer lays the file out: an A5 landscape page with line and page numbers.
  const out = path.join(work, 'pdf');
  mkdirSync(out, { recursive: true });
  const lo = spawnSync('soffice', ['--headless', '--norestore', `-env:UserInstallation=file://${work}/lo`,
    '--convert-to', 'pdf', '--outdir', out, file], { encoding: 'utf8' });
  assert.equal(lo.status, 0, lo.stderr);
  const pdf = path.join(out, 'setup.pdf');
  const info = spawnSync('pdfinfo', [pdf], { encoding: 'utf8' }).stdout;
  const m = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info);
  assert.ok(m, info);
  assert.ok(Math.abs(Number(m[1]) - 595.3) < 2 && Math.abs(Number(m[2]) - 419.5) < 2, info);
  // The peer draws the watermark's word art as outlines, so its text is checked in the header
  // above; the line numbers and the page number are text on the page.
  const text = spawnSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' }).stdout;
  assert.match(text, /^1\s+Một hai ba/m, 'line numbers');
  assert.match(text, /^3\s+Đoạn thứ ba/m, 'line numbers');
  assert.match(text.trim().split('\n').pop(), /\b1\s*$/, 'the page number in the footer');
});

test('the symbol grid types the symbol picked at the caret and closes', async () => {
  const c = await clientOf(2, 0);
  await page.mouse.click(c.x, c.y);
  await page.click('.rb-tabs .rb-tab[data-tab="Insert"]');
  await page.click('.rb-panel[data-tab="Insert"] button[aria-label="Ký hiệu"]');
  assert.equal(await page.locator('.rb-pop .rb-mi').count(), 42);
  await page.click('.rb-pop .rb-mi:has-text("€")');
  assert.equal(await page.locator('.rb-pop').count(), 0);
  assert.match(await page.evaluate(() => window.__zazaShell.editor.view.texts()[2]), /^€/);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'ime');
});

test('table tabs come with the caret in a table and go when it leaves; Home takes over', async () => {
  const inCell = await page.evaluate(() => {
    const v = window.__zazaShell.editor.view;
    for (const [p] of v.tblMap) return p;
    return -1;
  });
  assert.ok(inCell >= 0);
  const c = await clientOf(inCell, 2);
  await page.mouse.click(c.x, c.y);
  await nextFrame();
  assert.deepEqual((await tabNames()).slice(-2), ['Table Design', 'Table Layout']);
  assert.equal(await page.locator('.rb-tab.rb-ctx').count(), 2);
  await page.click('.rb-tabs .rb-tab[data-tab="Table Layout"]');
  const out = await clientOf(0, 2);
  await page.mouse.click(out.x, out.y);
  await nextFrame();
  assert.equal((await tabNames()).includes('Table Layout'), false);
  assert.equal(await page.evaluate(() => window.__zazaShell.ribbon.current), 'Home');
});

test('key tips: F10, H, a letter clicks; Alt alone shows them, Alt+Tab and blur leave none', async () => {
  const c = await clientOf(0, 2);
  await page.mouse.click(c.x, c.y);
  await page.keyboard.press('F10');
  assert.equal(await page.locator('.rb-tabs .rb-keytip').count(), await page.locator('.rb-tabs .rb-tab').count());
  await page.keyboard.press('h');
  const tip = await page.evaluate(() => {
    const b = document.querySelector('.rb-panel[data-tab="Home"] [data-cmd="view.marks"] .rb-keytip');
    return b ? b.textContent : null;
  });
  assert.ok(tip, 'the marks button has a tip');
  const before = await page.evaluate(() => !!window.__zazaShell.editor.view.flags.marks);
  for (const k of tip) await page.keyboard.press(k.toLowerCase());
  assert.equal(await page.evaluate(() => !!window.__zazaShell.editor.view.flags.marks), !before);
  assert.equal(await page.locator('.rb-keytip').count(), 0);
  // Typing goes to the document again, not to the ribbon.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'ime');

  // Alt pressed and released alone: tips; Escape: gone.
  await page.keyboard.press('Alt');
  assert.ok(await page.locator('.rb-keytip').count() > 0);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.rb-keytip').count(), 0);
  // Alt+Tab and Alt+Shift: no tips, and the letters typed next reach the document.
  await page.keyboard.down('Alt');
  await page.keyboard.press('Tab');
  await page.keyboard.up('Alt');
  await page.keyboard.down('Alt');
  await page.keyboard.press('Shift');
  await page.keyboard.up('Alt');
  assert.equal(await page.locator('.rb-keytip').count(), 0);
  // Shown, then the window loses the focus: gone.
  await page.keyboard.press('F10');
  assert.ok(await page.locator('.rb-keytip').count() > 0);
  await page.evaluate(() => window.dispatchEvent(new Event('blur')));
  assert.equal(await page.locator('.rb-keytip').count(), 0);
  assert.equal(await page.evaluate(() => document.body.dataset.keytips), 'off');
});

test('page colour, page border and odd/even pages switch on and off and reach the saved DOCX', async () => {
  const toast = (text) => page.locator('#toasts .toast', { hasText: text }).first().waitFor();
  const border = '.rb-panel[data-tab="Design"] [data-cmd="design.pageBorders"]';
  // The switches follow what the native side reports of the document after each change.
  const pressed = (on) => page.waitForFunction(([sel, on]) => {
    window.__zazaShell.ribbon.refresh();
    return document.querySelector(sel).getAttribute('aria-pressed') === on;
  }, [border, on ? 'true' : 'false']);
  // What the package holds: the page colour, a page border, even pages of their own.
  const readPage = (file) => {
    const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, json, re, zipfile
z = zipfile.ZipFile(sys.argv[1])
doc = z.read('word/document.xml').decode()
settings = z.read('word/settings.xml').decode()
bg = re.search(r'<w:background w:color="([0-9A-F]{6})"', doc)
print(json.dumps([bg.group(1) if bg else None, '<w:pgBorders' in doc, '<w:evenAndOddHeaders' in settings]))
`, file], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    return JSON.parse(r.stdout);
  };
  const save = async (name) => {
    const dl = page.waitForEvent('download');
    await page.evaluate(() => window.__zazaShell.commands.run('file.save'));
    const file = path.join(work, name);
    await (await dl).saveAs(file);
    return readPage(file);
  };

  const hfMenu = (which) => `.rb-panel[data-tab="Insert"] .rb-menubtn[aria-label="${which === 'Header' ? 'Đầu trang' : 'Chân trang'}"]`;
  const oddEvenRow = '.rb-pop .rb-mi[data-cmd="layout.differentOddEven"]';
  const oddEven = async () => {
    // The row waits for the document's state before it can be pressed.
    await page.waitForFunction(() => window.__zazaShell.dispatcher.wcState('layout.differentOddEven', {}).enabled === true);
    await page.click('.rb-tabs .rb-tab[data-tab="Insert"]');
    await page.click(hfMenu('Header'));
    await page.click(`${oddEvenRow}:not(.rb-unsup)`);
  };
  // The mark the row shows when its menu opens; the menu is closed again after.
  const oddEvenMark = async (which) => {
    await page.click('.rb-tabs .rb-tab[data-tab="Insert"]');
    await page.click(hfMenu(which));
    const mark = await page.textContent(`${oddEvenRow} .rb-mark`);
    await page.keyboard.press('Escape');
    return mark;
  };

  await page.click('.rb-tabs .rb-tab[data-tab="Design"]');
  await pressed(false);
  await page.click('.rb-panel[data-tab="Design"] .rb-menubtn[aria-label="Màu trang"]');
  await page.click('.rb-pop .rb-swatch[title="#FFF2CC"]');
  await toast('Đã đặt màu trang');
  await page.click(border);
  await toast('Đã thêm viền trang');
  await pressed(true);
  // Odd and even pages from the header menu's row, which marks the switch once it is on.
  await oddEven();
  await toast('Đã bật trang chẵn/lẻ khác nhau');
  await page.waitForFunction(() => window.__zazaShell.commands.checked('layout.differentOddEven') === true);
  assert.equal(await oddEvenMark('Footer'), '✓');
  assert.deepEqual(await save('page-on.docx'), ['FFF2CC', true, true]);

  // Pressed again, each goes back; "No Color" takes the colour away.
  await page.click('.rb-tabs .rb-tab[data-tab="Design"]');
  await page.click(border);
  await toast('Đã bỏ viền trang');
  await pressed(false);
  await oddEven();
  await toast('Đã tắt trang chẵn/lẻ khác nhau');
  await page.waitForFunction(() => window.__zazaShell.commands.checked('layout.differentOddEven') === false);
  assert.equal(await oddEvenMark('Header'), '');
  await page.click('.rb-tabs .rb-tab[data-tab="Design"]');
  await page.click('.rb-panel[data-tab="Design"] .rb-menubtn[aria-label="Màu trang"]');
  await page.click('.rb-pop .rb-mi:has-text("Không màu")');
  await toast('Đã bỏ màu trang');
  assert.deepEqual(await save('page-off.docx'), [null, false, false]);
});

test('hidden tabs leave the strip, never Home; the customisation dialog stores them', async () => {
  await page.evaluate(() => window.__zazaShell.commands.run('tools.customizeRibbon'));
  await page.locator('.fd').waitFor();
  await page.locator('.fd label', { hasText: 'Hiện thẻ “Vẽ”' }).click();
  await page.click('.fd .fd-ok');
  await page.locator('#toasts .toast', { hasText: 'Đã lưu ruy-băng' }).first().waitFor();
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('zaza-ribbon-hidden'))), ['Draw']);
  assert.equal((await tabNames()).includes('Draw'), false);
  await page.evaluate(() => {
    localStorage.setItem('zaza-ribbon-hidden', JSON.stringify(['Draw', 'Mailings', 'Home']));
    window.__zazaShell.ribbon.refresh();
  });
  const names = await tabNames();
  assert.equal(names.includes('Draw') || names.includes('Mailings'), false);
  assert.ok(names.includes('Home'));
  await page.evaluate(() => {
    localStorage.removeItem('zaza-ribbon-hidden');
    window.__zazaShell.ribbon.refresh();
  });
  assert.ok((await tabNames()).includes('Draw'));
});

test('a selected picture or shape brings its format tab; colour, transparency, a flip and a fill reach the saved DOCX', async () => {
  // Another document: a line, a small picture, a line.
  const file = path.join(work, 'hình.docx');
  const made = spawnSync('/usr/bin/python3', ['-c', `
import sys, io, docx
from docx.shared import Inches
from PIL import Image
png = io.BytesIO()
Image.new('RGB', (60, 40), (200, 40, 40)).save(png, format='PNG')
d = docx.Document()
d.add_paragraph('Ảnh dưới đây.')
d.add_picture(io.BytesIO(png.getvalue()), width=Inches(1))
d.add_paragraph('Hết.')
d.save(sys.argv[1])
`, file], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  await page.goto(`${base}/`);
  await page.locator('#file').setInputFiles(file);
  await page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model
    && window.__zazaShell.editor.view.geom.imgBoxes.length === 1, null, { timeout: 60000 });
  const boxCentre = (kind) => page.evaluate((kind) => {
    document.getElementById('view').scrollTop = 0;
    const v = window.__zazaShell.editor.view;
    const b = v.geom[kind][0];
    const c = v.pageRectToClient(b.pg, b.x, b.y, b.w, b.h);
    return { x: c.left + c.width / 2, y: c.top + c.height / 2 };
  }, kind);
  const pick = async (menu, row) => {
    await page.click(`.rb-panel[data-tab="${await page.evaluate(() => window.__zazaShell.ribbon.current)}"] .rb-menubtn[aria-label="${menu}"]`);
    await page.click(`.rb-pop .rb-mi:has-text("${row}")`);
  };

  assert.equal((await tabNames()).includes('Picture Format'), false);
  const pic = await boxCentre('imgBoxes');
  await page.mouse.click(pic.x, pic.y);
  await nextFrame();
  assert.equal((await tabNames()).includes('Picture Format'), true);
  await page.click('.rb-tabs .rb-tab[data-tab="Picture Format"]');
  await pick('Màu', 'Thang xám');
  await pick('Độ trong suốt', '30%');
  await pick('Xoay', 'Lật ngang');

  // A star with its text from the shape dialog, then its fill from the grid.
  const c = await clientOf(0, 0);
  await page.mouse.click(c.x, c.y);
  await nextFrame();
  assert.equal((await tabNames()).includes('Picture Format'), false, 'the tab goes with the picture');
  await page.evaluate(() => { window.__zazaShell.dispatcher.wcAction('insert.shape', {})(); });
  const form = page.locator('form.fd');
  await form.waitFor();
  await form.locator('select').selectOption('star');
  await form.locator('input[type="text"]').fill('Sao');
  await form.locator('.fd-ok').click();
  await page.locator('#toasts .toast', { hasText: 'Đã chèn hình' }).first().waitFor();
  await page.waitForFunction(() => window.__zazaShell.editor.view.geom.shapeBoxes.length === 1);
  const shape = await boxCentre('shapeBoxes');
  await page.mouse.click(shape.x, shape.y);
  await nextFrame();
  assert.equal((await tabNames()).includes('Shape Format'), true);
  await page.click('.rb-tabs .rb-tab[data-tab="Shape Format"]');
  await page.click('.rb-panel[data-tab="Shape Format"] .rb-split:has([data-cmd="shape.fill"]) .rb-arrow');
  await page.click('.rb-pop .rb-swatch[title="#FFC000"]');
  await page.locator('#toasts .toast', { hasText: 'Đã đổi màu tô' }).first().waitFor();

  const dl = page.waitForEvent('download');
  await page.evaluate(() => window.__zazaShell.commands.run('file.save'));
  const saved = path.join(work, 'hình-saved.docx');
  await (await dl).saveAs(saved);
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, json, zipfile
x = zipfile.ZipFile(sys.argv[1]).read('word/document.xml').decode()
pic = x[x.index('<pic:pic'):x.index('</pic:pic>')]
wsp = x[x.index('<wps:wsp'):x.index('</wps:wsp>')]
print(json.dumps(['<a:grayscl/>' in pic, 'alphaModFix amt="70000"' in pic, 'flipH="1"' in pic, 'FFC000' in wsp, 'Sao' in wsp]))
`, saved], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(JSON.parse(r.stdout), [true, true, true, true, true]);
});

test('two overlapping shapes: bring forward, then send backward, restack them in the saved DOCX', async () => {
  await openMade('chồng.docx', "d.add_paragraph('Hai hình chồng lên nhau.')\nd.add_paragraph('Hết.')");
  const c = await clientOf(0, 0);
  await page.mouse.click(c.x, c.y);
  // A rectangle and an oval, both anchored at the first paragraph's corner: they overlap.
  for (const [row, count] of [['Hình chữ nhật', 1], ['Hình bầu dục', 2]]) {
    await page.click('.rb-tabs .rb-tab[data-tab="Insert"]');
    await page.click('.rb-panel[data-tab="Insert"] .rb-menubtn[aria-label="Hình"]');
    await page.click(`.rb-pop .rb-mi:text-is("${row}")`);
    await page.waitForFunction((n) => window.__zazaShell.editor.view.geom.shapeBoxes.length === n, count);
  }
  const overlap = await page.evaluate(() => {
    const [a, b] = window.__zazaShell.editor.view.geom.shapeBoxes;
    return a.pg === b.pg && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  });
  assert.equal(overlap, true);
  // The anchors' stacking by their drawing ids, which the selection carries.
  const heights = async (name) => {
    const saved = await saveTo(name);
    const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, json, re, zipfile
x = zipfile.ZipFile(sys.argv[1]).read('word/document.xml').decode()
print(json.dumps({i: int(h) for h, i in re.findall(r'<wp:anchor [^>]*relativeHeight="(\\d+)".*?<wp:docPr id="(\\d+)"', x, re.S)}))
`, saved], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    return JSON.parse(r.stdout);
  };
  // Selects the shape under the overlap's centre and presses a button of the Layout tab's Arrange group.
  const press = async (cmd, done) => {
    const box = await page.evaluate(() => {
      document.getElementById('view').scrollTop = 0;
      const v = window.__zazaShell.editor.view;
      const [a, b] = v.geom.shapeBoxes;
      const x = Math.max(a.x, b.x) + 4;
      const y = Math.max(a.y, b.y) + 4;
      const r = v.pageRectToClient(a.pg, x, y, 0, 0);
      return { x: r.left, y: r.top };
    });
    await page.mouse.click(box.x, box.y);
    await page.waitForFunction(() => !!window.__zazaShell.editor.view.shapeSel);
    const id = await page.evaluate(() => window.__zazaShell.editor.view.shapeSel.id);
    await page.click('.rb-tabs .rb-tab[data-tab="Layout"]');
    await page.click(`.rb-panel[data-tab="Layout"] [data-cmd="${cmd}"]`);
    await page.locator('#toasts .toast', { hasText: done }).first().waitFor();
    return id;
  };

  // The selected shape against the other one.
  const standing = (h, id) => {
    const other = Object.keys(h).find((k) => k !== String(id));
    return Math.sign(h[id] - h[other]);
  };
  const h0 = await heights('chồng-0.docx');
  assert.deepEqual(Object.values(h0), [251659264, 251659264]);
  const up = await press('arrange.bringForward', 'Đã đưa hình lên trên');
  let h = await heights('chồng-1.docx');
  assert.equal(standing(h, up), 1, JSON.stringify({ up, h }));
  const down = await press('arrange.sendBackward', 'Đã đưa hình xuống dưới');
  h = await heights('chồng-2.docx');
  assert.equal(standing(h, down), -1, JSON.stringify({ down, h }));
});

test('an envelope from the Mailings tab opens as a new DL document with the typed lines', async () => {
  await page.click('.rb-tabs .rb-tab[data-tab="Mailings"]');
  await page.click('.rb-panel[data-tab="Mailings"] [data-cmd="mailings.envelopes"]');
  const form = page.locator('form.fd');
  await form.waitFor();
  assert.equal(await form.locator('.fd-title').textContent(), 'Phong bì (DL 220 × 110 mm)');
  // Without a recipient nothing is made.
  await form.locator('input[type="text"]').nth(1).fill('Cty X');
  await form.locator('.fd-ok').click();
  await page.locator('#toasts .toast', { hasText: 'Cần địa chỉ người nhận' }).first().waitFor();
  await page.click('.rb-panel[data-tab="Mailings"] [data-cmd="mailings.envelopes"]');
  await form.waitFor();
  await form.locator('input[type="text"]').nth(0).fill('Ông A; Phố Huế | Hà Nội;');
  await form.locator('input[type="text"]').nth(1).fill('Cty X;Đà Nẵng');
  await form.locator('.fd-ok').click();
  await page.locator('#toasts .toast', { hasText: 'Đã tạo Phong bì' }).first().waitFor();
  await page.waitForFunction(() => window.__zazaShell.editor.editing.model
    && window.__zazaShell.editor.view.texts().join('|').includes('Ông A'));
  const saved = await saveTo('phong-bì.docx');
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, json, docx
d = docx.Document(sys.argv[1])
s = d.sections[0]
print(json.dumps([[p.text for p in d.paragraphs if p.text], round(s.page_width.mm), round(s.page_height.mm)]))
`, saved], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(JSON.parse(r.stdout), [['Cty X', 'Đà Nẵng', 'Ông A', 'Phố Huế   Hà Nội'], 220, 110]);
});

test('at the smallest window every control of a tab can be scrolled to and clicked', async () => {
  await page.setViewportSize({ width: 820, height: 520 });
  await page.click('.rb-tabs .rb-tab[data-tab="Home"]');
  await nextFrame();
  const right = page.locator('.rb-scroll-r');
  assert.equal(await right.isVisible(), true);
  assert.equal(await right.getAttribute('aria-label'), 'Cuộn dải băng sang phải');
  for (let i = 0; i < 20 && (await right.isVisible()); i++) {
    await right.click();
    await nextFrame();
  }
  const last = page.locator('.rb-panel[data-tab="Home"] [data-cmd="review.spelling"]');
  const box = await last.boundingBox();
  assert.ok(box && box.x >= 0 && box.x + box.width <= 820, JSON.stringify(box));
  await page.locator('#toolbar').screenshot({ path: path.join(shots, 'ribbon-820.png') });
  await page.setViewportSize({ width: 1280, height: 860 });
});
