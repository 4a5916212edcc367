// Pictures, notes, editing restriction and the encrypted copy in a real browser against
// tools/testserver, on documents made by python3-docx, each saved and read back by real readers:
// a picture inserted from a file (its alternative text typed with the characters the picture
// spec escapes), selected with its handles, resized by its corner, cropped and wrapped, read back
// by python3-docx with its size in EMU and its text; a JPEG named .png stored as a JPEG and a BMP
// refused; two footnotes whose numbers were drawn alike both kept; a restriction baked into
// word/settings.xml and what it refuses; an encrypted copy that msoffcrypto-tool opens, and a
// password too long for one refused without a download. Every part of each saved file passes
// xmllint.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, readdirSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildDir, startServer, launchChromium, clickCaret, saveDocx } from './harness.mjs';

const shots = path.join(buildDir, 'shots');
const PY = '/usr/bin/python3';
let server, base, browser, work;

function py(code, ...args) {
  const r = spawnSync(PY, ['-c', code, ...args], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout;
}

function pyDocx(file, paragraphs) {
  py(`
import sys, json, docx
d = docx.Document()
for t in json.loads(sys.argv[2]): d.add_paragraph(t)
d.save(sys.argv[1])
`, file, JSON.stringify(paragraphs));
  return file;
}

// A picture of w × h in the given format, written to `file` whatever its extension.
function picture(file, w, h, format) {
  py(`
import sys
from PIL import Image
Image.new('RGB', (int(sys.argv[2]), int(sys.argv[3])), (200, 40, 40)).save(sys.argv[1], format=sys.argv[4])
`, file, String(w), String(h), format);
  return file;
}

// Every XML part of a package passes xmllint.
function xmllintAll(file) {
  const dir = mkdtempSync(path.join(work, 'unz-'));
  const u = spawnSync('unzip', ['-q', '-o', file, '-d', dir]);
  assert.equal(u.status, 0, String(u.stderr));
  const parts = [];
  const walk = (d) => {
    for (const n of readdirSync(d)) {
      const f = path.join(d, n);
      if (statSync(f).isDirectory()) walk(f);
      else if (/\.(xml|rels)$/.test(n)) parts.push(f);
    }
  };
  walk(dir);
  assert.ok(parts.length > 3);
  const r = spawnSync('xmllint', ['--noout', ...parts], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  rmSync(dir, { recursive: true, force: true });
}

async function open(page, file) {
  await page.locator('#file').setInputFiles(file);
  await page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model, null, { timeout: 60000 });
  await page.waitForSelector('#view .pagebox[data-page="0"] canvas.page[data-shown="worker"]');
}

const run = (page, id, params = {}) => page.evaluate(([i, p]) => window.__zazaShell.commands.run(i, p), [id, params]);
const imgCount = (page) => page.evaluate(() => window.__zazaShell.editor.view.geom.imgBoxes.length);
const waitImgs = (page, n) => page.waitForFunction((k) => window.__zazaShell.engineReady
  && window.__zazaShell.editor.view.geom.imgBoxes.length === k, n, { timeout: 60000 });

// The document as the page saves it, every part checked by xmllint.
async function saved(page, file) {
  await saveDocx(page, file);
  xmllintAll(file);
  return file;
}

// The inline pictures of a file as python3-docx reads them: width, height, alternative text, type.
function inlineShapes(file) {
  return JSON.parse(py(`
import sys, json, docx
d = docx.Document(sys.argv[1])
out = []
for s in d.inline_shapes:
    blip = s._inline.graphic.graphicData.pic.blipFill.blip
    part = d.part.related_parts[blip.embed]
    out.append({'w': s.width, 'h': s.height, 'alt': s._inline.docPr.get('descr'), 'type': part.content_type})
print(json.dumps(out))
`, file));
}

// The client rectangle of the page rectangle of the first picture.
const picRect = (page) => page.evaluate(() => {
  const v = window.__zazaShell.editor.view;
  const b = v.geom.imgBoxes[0];
  const c = v.pageRectToClient(b.pg, b.x, b.y, b.w, b.h);
  return { left: c.left, top: c.top, width: c.width, height: c.height, pw: b.w };
});

// Inserts a picture file at the caret through the command, its chooser and the alt-text dialog.
async function insertPicture(page, file, alt) {
  const chooser = page.waitForEvent('filechooser');
  await run(page, 'insert.picture');
  await (await chooser).setFiles(file);
  if (alt === undefined) return;
  await page.locator('#dlgInput').fill(alt);
  await page.locator('#dlg .dlg-ok').click();
}

const submitForm = async (page, values) => {
  const inputs = page.locator('.fd input, .fd select');
  for (const [i, v] of values) {
    const el = inputs.nth(i);
    if ((await el.evaluate((e) => e.tagName)) === 'SELECT') await el.selectOption(v);
    else await el.fill(v);
  }
  await page.locator('.fd .fd-ok').click();
};

before(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'zaza-objects-'));
  mkdirSync(shots, { recursive: true });
  const s = await startServer(900);
  server = s.proc;
  base = `http://127.0.0.1:${s.port}`;
  browser = await launchChromium(path.join(work, 'profile'), { viewport: { width: 1280, height: 900 }, acceptDownloads: true });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stdin.end();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('a picture: inserted with its alternative text, selected, resized, cropped, wrapped, read back', async () => {
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  await open(page, pyDocx(path.join(work, 'pic.docx'), ['Ảnh minh hoạ dưới đây.', 'Đoạn cuối.']));
  await clickCaret(page, 1, 0);
  const alt = 'Bản đồ; tỉ lệ=1:100 | 50%';
  const told = page.waitForSelector('.toast.ok >> text=Đã chèn ảnh');
  await insertPicture(page, picture(path.join(work, 'red.png'), 200, 100, 'PNG'), alt);
  await told;
  await waitImgs(page, 1);
  let shapes = inlineShapes(await saved(page, path.join(work, 'pic-1.docx')));
  // 200 × 100 CSS pixels at 9525 EMU each; the text as typed.
  assert.deepEqual(shapes, [{ w: 200 * 9525, h: 100 * 9525, alt, type: 'image/png' }]);

  // A click selects it: outline and handles drawn over the page.
  const r = await picRect(page);
  await page.mouse.click(r.left + r.width / 2, r.top + r.height / 2);
  assert.equal(await page.evaluate(() => !!window.__zazaShell.editor.pictures.box()), true);
  await page.screenshot({ path: path.join(shots, 'picture-handles.png'), clip: { x: r.left - 30, y: r.top - 30, width: r.width + 60, height: r.height + 60 } });

  // The bottom-right corner dragged 60 CSS pixels to the right: the width follows, the aspect stays.
  await page.mouse.move(r.left + r.width - 2, r.top + r.height - 2);
  await page.mouse.down();
  await page.mouse.move(r.left + r.width + 30, r.top + r.height + 10, { steps: 4 });
  await page.mouse.move(r.left + r.width + 58, r.top + r.height + 20, { steps: 4 });
  await page.mouse.up();
  const op = await page.evaluate(() => window.__zazaShell.session.engineSeq().find((o) => o[0] === 'imgfmt'));
  const [, w, h] = /w=(\d+);h=(\d+)/.exec(op[3]).map(Number);
  assert.ok(w > 200 * 9525 * 1.2 && w < 200 * 9525 * 1.4, `resized width ${w}`);
  assert.ok(Math.abs(w / h - 2) < 0.01, `aspect ${w / h}`);

  // Crop 10 % off the left, then wrap square; the alternative text changed to one with "%3B" typed.
  await run(page, 'picture.crop');
  await submitForm(page, [[0, '10']]);
  await run(page, 'arrange.wrap', { mode: 'square' });
  await run(page, 'picture.altText');
  await page.locator('#dlgInput').fill('Mã %3B; x=1');
  await page.locator('#dlg .dlg-ok').click();
  const file = await saved(page, path.join(work, 'pic-2.docx'));
  const xml = py(`
import sys, zipfile
print(zipfile.ZipFile(sys.argv[1]).read('word/document.xml').decode())
`, file);
  assert.match(xml, /<a:srcRect l="10000"/);
  assert.match(xml, /<wp:wrapSquare/);
  assert.match(xml, /<wp:extent cx="(\d+)" cy="(\d+)"/);
  const [, cx] = /<wp:extent cx="(\d+)"/.exec(xml);
  assert.equal(Number(cx), w);
  assert.match(xml, /descr="Mã %3B; x=1"/);

  // Nothing selected: the objects pane lists the picture with its text, the next object selects it.
  await page.mouse.click(5, 300);
  await clickCaret(page, 0, 0);
  assert.equal(await page.evaluate(() => !!window.__zazaShell.editor.pictures.box()), false);
  await run(page, 'arrange.selectionPane');
  assert.deepEqual(await page.locator('.picpane .clipitem').allTextContents(), ['Hình 1 — trang 1 Mã %3B; x=1']);
  await run(page, 'arrange.selectionPane');
  await run(page, 'select.objects');
  assert.equal(await page.evaluate(() => !!window.__zazaShell.editor.pictures.box()), true);
  await page.mouse.click(5, 300);
  await clickCaret(page, 0, 0);
  // And a format command says so and records nothing.
  const before = await page.evaluate(() => window.__zazaShell.session.engineSeq().length);
  await run(page, 'picture.reset');
  await page.waitForSelector('.toast.err >> text=Chọn một hình ảnh trước (bấm vào hình)');
  assert.equal(await page.evaluate(() => window.__zazaShell.session.engineSeq().length), before);
  await page.close();
});

test('the picture kind is read from its bytes: a JPEG named .png stays JPEG, a BMP is refused', async () => {
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  await open(page, pyDocx(path.join(work, 'kinds.docx'), ['Một', 'Hai']));
  await clickCaret(page, 0, 0);
  await insertPicture(page, picture(path.join(work, 'photo.png'), 120, 60, 'JPEG'), '');
  await waitImgs(page, 1);
  const shapes = inlineShapes(await saved(page, path.join(work, 'kinds-1.docx')));
  assert.deepEqual(shapes.map((s) => [s.type, s.w, s.alt ?? '']), [['image/jpeg', 120 * 9525, '']]);

  await clickCaret(page, 1, 0);
  await insertPicture(page, picture(path.join(work, 'bitmap.png'), 30, 30, 'BMP'));
  await page.waitForSelector('.toast.err >> text=Tệp này không phải ảnh PNG, JPEG hay GIF — không chèn được');
  assert.equal(await page.locator('#dlgScrim').isHidden(), true, 'no alternative-text question for a refused file');
  assert.equal(await imgCount(page), 1);
  await page.close();
});

test('two footnotes whose numbers are drawn alike keep both texts', async () => {
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  await open(page, pyDocx(path.join(work, 'notes.docx'), ['Câu có chú thích.', 'Câu thứ hai.']));
  // Every draw gives the same number.
  await page.evaluate(() => { Math.random = () => 0.5; });
  const add = async (p, ch, text, id = 'references.footnote') => {
    await clickCaret(page, p, ch);
    await run(page, id);
    await page.locator('#dlgInput').fill(text);
    await page.locator('#dlg .dlg-ok').click();
    await page.waitForSelector(`.toast.ok >> text=${id === 'references.endnote' ? 'Đã chèn chú thích cuối văn bản' : 'Đã chèn chú thích cuối trang'}`);
    await page.evaluate(() => document.getElementById('toasts').replaceChildren());
    await page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model);
  };
  await add(0, Buffer.byteLength('Câu có chú thích'), 'Nguồn: Tổng cục Thống kê');
  await add(1, Buffer.byteLength('Câu thứ hai'), 'Số liệu năm 2025', 'insert.footnote');
  await add(1, 0, 'Ghi chú cuối', 'references.endnote');
  const file = await saved(page, path.join(work, 'notes-1.docx'));
  const got = JSON.parse(py(`
import sys, zipfile, re, json
z = zipfile.ZipFile(sys.argv[1])
def notes(part, el):
    x = z.read(part).decode()
    return sorted(''.join(re.findall(r'<w:t[^>]*>([^<]*)</w:t>', n)).strip() for n in re.findall(r'<' + el + r' w:id="[1-9][0-9]*">(.*?)</' + el + '>', x))
doc = z.read('word/document.xml').decode()
print(json.dumps({'foot': notes('word/footnotes.xml', 'w:footnote'), 'end': notes('word/endnotes.xml', 'w:endnote'),
  'refs': sorted(re.findall(r'<w:footnoteReference w:id="([0-9]+)"', doc))}))
`, file));
  assert.deepEqual(got.foot, ['Nguồn: Tổng cục Thống kê', 'Số liệu năm 2025']);
  assert.deepEqual(got.end, ['Ghi chú cuối']);
  assert.equal(new Set(got.refs).size, 2, `two footnote numbers: ${got.refs}`);
  // pandoc reads both footnotes.
  const md = spawnSync('pandoc', ['-f', 'docx', '-t', 'plain', file], { encoding: 'utf8' });
  assert.equal(md.status, 0, md.stderr);
  assert.match(md.stdout, /Tổng cục Thống kê/);
  assert.match(md.stdout, /Số liệu năm 2025/);
  await page.close();

  // The saved file opened in a fresh page: its notes are stepped through as the layout finds them,
  // and a note drawn alike again takes a number no saved note has.
  const again = await browser.newPage();
  await again.goto(`${base}/`);
  await open(again, file);
  await again.evaluate(() => { Math.random = () => 0.5; });
  const caret = () => again.evaluate(() => window.__zazaShell.editor.view.caret);
  // A reference read from the file shows its label; the second paragraph starts with the endnote's.
  const t1 = (await again.evaluate(() => window.__zazaShell.editor.view.texts()))[1];
  const second = { p: 1, ch: Buffer.byteLength(t1.slice(0, t1.indexOf('Câu thứ hai') + 'Câu thứ hai'.length)) };
  await clickCaret(again, 0, 0);
  const stops = [];
  for (let i = 0; i < 4; i++) {
    assert.equal(await run(again, 'references.nextFootnote', { direction: 'next' }), true);
    stops.push(await caret());
  }
  // Footnote after the first sentence, the endnote before the second, the footnote after it; then round.
  const first = { p: 0, ch: Buffer.byteLength('Câu có chú thích') };
  assert.deepEqual(stops.slice(0, 3), [first, { p: 1, ch: 0 }, second]);
  assert.deepEqual(stops[3], first);
  await run(again, 'references.nextFootnote', { direction: 'previous' });
  assert.deepEqual(await caret(), second);
  await run(again, 'references.notes');
  assert.deepEqual(await caret(), first);
  await clickCaret(again, 1, Buffer.byteLength(t1));
  await run(again, 'references.footnote');
  await again.locator('#dlgInput').fill('Chú thích thêm sau khi mở lại');
  await again.locator('#dlg .dlg-ok').click();
  await again.waitForSelector('.toast.ok >> text=Đã chèn chú thích cuối trang');
  await again.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model);
  const file2 = await saved(again, path.join(work, 'notes-2.docx'));
  const got2 = JSON.parse(py(`
import sys, zipfile, re, json
z = zipfile.ZipFile(sys.argv[1])
x = z.read('word/footnotes.xml').decode()
doc = z.read('word/document.xml').decode()
print(json.dumps({'foot': sorted(''.join(re.findall(r'<w:t[^>]*>([^<]*)</w:t>', n)).strip() for n in re.findall(r'<w:footnote w:id="[1-9][0-9]*">(.*?)</w:footnote>', x)),
  'refs': re.findall(r'<w:footnoteReference w:id="([0-9]+)"', doc)}))
`, file2));
  assert.deepEqual(got2.foot, ['Chú thích thêm sau khi mở lại', 'Nguồn: Tổng cục Thống kê', 'Số liệu năm 2025']);
  assert.equal(new Set(got2.refs).size, 3, `three footnote numbers: ${got2.refs}`);
  await again.close();
});

test('a restriction: baked into word/settings.xml, refusing edits and inserts, lifted again', async () => {
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  await open(page, pyDocx(path.join(work, 'restrict.docx'), ['Văn bản được bảo vệ.']));
  const protection = async (name) => {
    const file = await saved(page, path.join(work, name));
    const dir = mkdtempSync(path.join(work, 'settings-'));
    assert.equal(spawnSync('unzip', ['-q', file, 'word/settings.xml', '-d', dir]).status, 0);
    const r = spawnSync('xmllint', ['--xpath', 'string(//*[local-name()="documentProtection"]/@*[local-name()="edit"])',
      path.join(dir, 'word/settings.xml')], { encoding: 'utf8' });
    rmSync(dir, { recursive: true, force: true });
    return r.stdout.trim();
  };
  assert.equal(await protection('r0.docx'), '');
  await run(page, 'review.restrict');
  await submitForm(page, [[0, 'comments']]);
  await page.waitForSelector('.toast.ok >> text=Đã hạn chế chỉnh sửa: chỉ thêm nhận xét');
  await page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model);
  // The notice is a toast that goes away after a while: looked for before the slower save and read.
  await page.waitForSelector('.toast >> text=Tài liệu được bảo vệ: chỉ thêm nhận xét');
  assert.equal(await protection('r1.docx'), 'comments');
  assert.equal(await page.evaluate(() => document.body.classList.contains('protected')), true);

  // Typing, a footnote and a picture are refused, with one toast for the burst.
  const refusal = 'Tài liệu bị hạn chế chỉnh sửa (chỉ thêm nhận xét) — Xem lại › Hạn chế chỉnh sửa để thay đổi';
  // Toasts fade after a few seconds, so they are counted as they appear; a burst slowed by a loaded
  // machine may rightly give one more toast for every 2.5 s it lasts.
  await page.evaluate((text) => {
    const box = document.getElementById('toasts');
    box.replaceChildren();
    window.__refusals = 0;
    window.__refusalWatch = new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) if (n.textContent?.includes(text)) window.__refusals++;
    });
    window.__refusalWatch.observe(box, { childList: true });
  }, refusal);
  const burstStart = Date.now();
  await clickCaret(page, 0, 0);
  await page.keyboard.type('abc');
  await run(page, 'references.footnote');
  await page.locator('#dlgInput').fill('x');
  await page.locator('#dlg .dlg-ok').click();
  await insertPicture(page, picture(path.join(work, 'small.png'), 20, 20, 'PNG'), 'x');
  const burstMs = Date.now() - burstStart;
  await page.waitForTimeout(500);
  const refusals = await page.evaluate(() => { window.__refusalWatch.disconnect(); return window.__refusals; });
  assert.ok(refusals >= 1 && refusals <= 1 + Math.floor(burstMs / 2500), `${refusals} refusal toasts in ${burstMs} ms`);
  assert.deepEqual(await page.evaluate(() => window.__zazaShell.editor.view.texts()), ['Văn bản được bảo vệ.']);
  assert.equal(await imgCount(page), 0);

  // Lifted again: typing goes in, the settings part has no protection.
  await run(page, 'review.restrict');
  await submitForm(page, [[0, 'none']]);
  await page.waitForSelector('.toast.ok >> text=Đã ngừng bảo vệ tài liệu');
  await page.waitForFunction(() => window.__zazaShell.engineReady && !document.body.classList.contains('protected'));
  await clickCaret(page, 0, 0);
  await page.keyboard.type('Đã mở: ');
  assert.deepEqual(await page.evaluate(() => window.__zazaShell.editor.view.texts()), ['Đã mở: Văn bản được bảo vệ.']);
  assert.equal(await protection('r2.docx'), '');
  await page.close();
});

test('a picture placed by a preset of the page: its offset from the page geometry', async () => {
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  await open(page, pyDocx(path.join(work, 'place.docx'), ['Một.', 'Hai.']));
  await clickCaret(page, 1, 0);
  await insertPicture(page, picture(path.join(work, 'blue.png'), 300, 150, 'PNG'), 'Hình xanh');
  await waitImgs(page, 1);
  const r = await picRect(page);
  await page.mouse.click(r.left + r.width / 2, r.top + r.height / 2);
  await run(page, 'arrange.position');
  await submitForm(page, [[0, 'br']]);
  const { pg, box } = await page.evaluate(async () => ({
    pg: (await (await fetch('/docx-info')).json()).page,
    box: window.__zazaShell.editor.pictures.box(),
  }));
  const emu = (px) => Math.round((px * 914400) / 300);
  const xml = py(`
import sys, zipfile
print(zipfile.ZipFile(sys.argv[1]).read('word/document.xml').decode())
`, await saved(page, path.join(work, 'place-1.docx')));
  const offs = [...xml.matchAll(/<wp:position([HV]) relativeFrom="page"><wp:posOffset>(\d+)<\/wp:posOffset>/g)].map((m) => [m[1], Number(m[2])]);
  assert.deepEqual(offs, [['H', emu(pg.w - pg.mr - box.w)], ['V', emu(pg.h - pg.mb - box.h)]]);
  await page.close();
});

test('an encrypted copy opens with its password; a password of 256 characters gives no file', async () => {
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  await open(page, pyDocx(path.join(work, 'Hợp đồng.docx'), ['Bí mật kinh doanh.']));
  await clickCaret(page, 0, 0);
  await page.keyboard.type('Bản sửa: ');
  const long = 'mật'.repeat(85) + 'k';
  assert.equal(long.length, 256);
  let downloads = 0;
  page.on('download', () => { downloads++; });
  await run(page, 'file.encrypt');
  await submitForm(page, [[0, long], [1, long]]);
  await page.waitForSelector('.toast.err >> text=/Không mã hoá được tài liệu — mật khẩu dài quá 255 ký tự/');

  await run(page, 'file.encrypt');
  await submitForm(page, [[0, 'abc'], [1, 'abd']]);
  await page.waitForSelector('.toast.err >> text=Hai lần nhập mật khẩu không khớp');

  const dl = page.waitForEvent('download');
  await run(page, 'tools.encrypt');
  await submitForm(page, [[0, 'Mật-khẩu 1'], [1, 'Mật-khẩu 1']]);
  const d = await dl;
  assert.equal(d.suggestedFilename(), 'Hợp đồng-ma-hoa.docx');
  assert.equal(downloads, 1, 'the refused passwords gave no file');
  const enc = path.join(work, 'enc.docx');
  await d.saveAs(enc);
  const plain = path.join(work, 'dec.docx');
  const r = spawnSync('msoffcrypto-tool', ['-p', 'Mật-khẩu 1', enc, plain], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  xmllintAll(plain);
  const text = py(`
import sys, docx
print('\\n'.join(p.text for p in docx.Document(sys.argv[1]).paragraphs))
`, plain);
  assert.equal(text.trim(), 'Bản sửa: Bí mật kinh doanh.');
  const wrong = spawnSync('msoffcrypto-tool', ['-p', 'sai', enc, path.join(work, 'x.docx')], { encoding: 'utf8' });
  assert.notEqual(wrong.status, 0);
  await page.close();
});
