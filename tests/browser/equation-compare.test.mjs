// Equations and document compare in a real browser against tools/testserver: an equation typed as
// LaTeX in the dialog, saved as OMML that xmllint finds and pandoc reads as math; the document
// compared with a copy of it (python3-docx) in which one word changed, giving one deletion and one
// insertion by "Bản so sánh" in the pane and in the saved file as pandoc reads it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildDir, startServer, launchChromium, clickCaret, pyDocx, openDocx as open, saveDocx } from './harness.mjs';

const shots = path.join(buildDir, 'shots');
let server, base, browser, work;

const texts = (page) => page.evaluate(() => window.__zazaShell.editor.view.texts());
const run = (page, id, params = {}) => page.evaluate(([i, p]) => window.__zazaShell.commands.run(i, p), [id, params]);
const toast = (page, text) => page.locator('.toast', { hasText: text }).first().waitFor();

// An XPath over word/document.xml of a saved file, as xmllint answers it.
function xpath(file, expr) {
  const dir = mkdtempSync(path.join(work, 'xml-'));
  assert.equal(spawnSync('unzip', ['-q', file, 'word/document.xml', '-d', dir]).status, 0);
  const r = spawnSync('xmllint', ['--xpath', expr, path.join(dir, 'word/document.xml')], { encoding: 'utf8' });
  rmSync(dir, { recursive: true, force: true });
  return r.stdout.trim();
}

function pandoc(file, ...args) {
  const r = spawnSync('pandoc', ['-f', 'docx', ...args, '-t', 'json', file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

// Nodes of a pandoc document of one type, in document order.
function nodes(doc, type) {
  const out = [];
  const walk = (n) => {
    if (Array.isArray(n)) n.forEach(walk);
    else if (n && typeof n === 'object') {
      if (n.t === type) out.push(n);
      if (n.c !== undefined) walk(n.c);
    }
  };
  walk(doc.blocks);
  return out;
}

const inlineText = (inl) => inl.map((x) => (x.t === 'Str' ? x.c : x.t === 'Space' ? ' ' : x.t === 'Span' ? inlineText(x.c[1]) : '')).join('');

before(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'zaza-eqcmp-'));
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

test('an equation typed as LaTeX is saved as OMML that pandoc reads as math', async () => {
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  await open(page, pyDocx(path.join(work, 'pt.docx'), ['Công thức: ', 'Hết']));
  await clickCaret(page, 0, Buffer.byteLength('Công thức: '));

  // The ribbon's Equation button opens the dialog; LaTeX is chosen and previewed as linear text.
  await page.click('.rb-tabs .rb-tab[data-tab="Insert"]');
  await page.click('.rb-panel[data-tab="Insert"] [data-cmd="insert.equation"]');
  const form = page.locator('form.fd');
  await form.waitFor();
  assert.equal(await form.locator('.fd-title').textContent(), 'Chèn phương trình');
  // Rows without a unit show nothing after their field.
  assert.deepEqual(await form.locator('.fd-row').allTextContents(), ['Kiểu nhập' + 'Tuyến tính (x^2, a/b, √(x))LaTeX (\\frac{a}{b})', 'Phương trình']);
  await form.locator('select').selectOption('latex');
  await form.locator('input[type="text"]').fill('\\frac{a+b}{c}');
  assert.equal(await form.locator('.fd-preview').textContent(), '(a+b)/c');
  await page.screenshot({ path: path.join(shots, 'equation-dialog.png') });
  await form.locator('.fd-ok').click();
  await page.waitForFunction(() => window.__zazaShell.editor.view.texts()[0] === 'Công thức: (a+b)/c');
  const runsOf = await page.evaluate(() => window.__zazaShell.editor.editing.model.deltas(0));
  assert.deepEqual(runsOf.map((r) => [r.insert, r.attributes?.math ?? 0, r.attributes?.font ?? '']),
    [['Công thức: ', 0, ''], ['(a+b)/c', 1, 'Cambria Math']]);

  // The dialog remembers the input kind; an empty equation inserts nothing.
  await run(page, 'insert.equation');
  await form.waitFor();
  assert.equal(await form.locator('select').inputValue(), 'latex');
  assert.match(await form.locator('input[type="text"]').getAttribute('placeholder'), /\\frac/);
  await form.locator('.fd-ok').click();
  assert.deepEqual(await texts(page), ['Công thức: (a+b)/c', 'Hết']);

  // A selection of LaTeX converted in place.
  await page.evaluate(() => {
    const ed = window.__zazaShell.editor;
    const m = ed.editing.model;
    m.insertAt(1, 3, ' \\alpha^2');
    const start = new TextEncoder().encode('Hết ').length;
    ed.view.placeCaret({ p: 1, ch: start }, { p: 1, ch: start + '\\alpha^2'.length });
  });
  assert.equal(await run(page, 'equation.convert'), true);
  assert.deepEqual(await texts(page), ['Công thức: (a+b)/c', 'Hết α^2']);

  const file = await saveDocx(page, path.join(work, 'pt-saved.docx'));
  const M = 'local-name()="oMath"';
  assert.equal(xpath(file, `count(//*[${M}])`), '2');
  assert.equal(xpath(file, `string((//*[${M}])[1])`), '(a+b)/c');
  assert.equal(xpath(file, `string((//*[${M}])[2])`), 'α^2');
  const math = nodes(pandoc(file), 'Math').map((n) => n.c[1].replace(/\s+/g, ''));
  assert.equal(math.length, 2, JSON.stringify(math));
  assert.match(math[0], /^\(a\+b\)\/c$|^\\frac\{\(?a\+b\)?\}\{c\}$/);
  // The saved equation is the linear line itself: pandoc reads its caret as a literal sign.
  assert.match(math[1], /^(α|\\alpha)(\^|\\hat\{\})\{?2\}?$/);
  await page.close();
});

test('comparing with a copy where one word changed gives one deletion and one insertion', async () => {
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  const ours = ['Hà Nội mùa thu', 'Đoạn hai không đổi', 'Đoạn ba'];
  await open(page, pyDocx(path.join(work, 'goc.docx'), ours));
  const compareWith = async (file) => {
    const chooser = page.waitForEvent('filechooser');
    assert.equal(await run(page, 'review.compare'), true);
    await (await chooser).setFiles(file);
  };

  // An identical copy and a file that is no document.
  await compareWith(pyDocx(path.join(work, 'giong.docx'), ours));
  await toast(page, 'Hai tài liệu giống nhau');
  writeFileSync(path.join(work, 'hong.docx'), 'không phải tài liệu');
  await compareWith(path.join(work, 'hong.docx'));
  await toast(page, 'Không đọc được tài liệu để so sánh');
  assert.deepEqual(await texts(page), ours);

  await compareWith(pyDocx(path.join(work, 'sua.docx'), ['Hà Nội mùa đông', 'Đoạn hai không đổi', 'Đoạn ba']));
  await toast(page, 'Đã so sánh với sua.docx: 1 đoạn sửa, 0 đoạn thêm, 0 đoạn xoá — xem trong ngăn Thay đổi');
  await page.waitForFunction(() => document.querySelectorAll('.revpane .revcard').length === 2);
  assert.deepEqual(await page.locator('.revpane .revhead').allTextContents(), ['Bản so sánh · Xoá', 'Bản so sánh · Chèn']);
  assert.deepEqual(await page.locator('.revpane .revtext').allTextContents(), ['thu', 'đông']);
  await page.screenshot({ path: path.join(shots, 'compare-pane.png') });

  const doc = pandoc(await saveDocx(page, path.join(work, 'so-sanh.docx')), '--track-changes=all');
  const changes = nodes(doc, 'Span').map((s) => [s.c[0][1][0], inlineText(s.c[1]), Object.fromEntries(s.c[0][2]).author])
    .filter(([cls]) => cls === 'insertion' || cls === 'deletion');
  assert.deepEqual(changes, [['deletion', 'thu', 'Bản so sánh'], ['insertion', 'đông', 'Bản so sánh']]);
  await page.close();
});
