// The ribbon commands that ask first, in a real browser against tools/testserver: page-number
// format, different first page, vertical alignment, header and footer distances, note options,
// the document's name as a property, a shape's link, effects, text direction and alignment, a
// drawing canvas, a picture's rotation and a cell's alignment; each saved and read back by
// python3-docx, and the page settings laid out by the editor's own PDF and by LibreOffice.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildDir, startServer, launchChromium, openMadeDocx, saveDownload } from './harness.mjs';

let server, base, browser, page, work;

before(async () => {
  const s = await startServer(400);
  server = s.proc;
  base = `http://127.0.0.1:${s.port}`;
  work = mkdtempSync(path.join(tmpdir(), 'zaza-ribbon-params-'));
  mkdirSync(path.join(buildDir, 'shots'), { recursive: true });
  browser = await launchChromium(path.join(work, 'profile'), { viewport: { width: 1280, height: 860 }, acceptDownloads: true });
  page = browser.pages()[0] || (await browser.newPage());
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stdin.end();
  if (work) rmSync(work, { recursive: true, force: true });
});

const toast = (text) => page.locator('#toasts .toast', { hasText: text }).first().waitFor();
const run = (id, params = {}) => page.evaluate(([id, params]) => { window.__zazaShell.dispatcher.wcAction(id, params)(); }, [id, params]);

// Opens a DOCX from a python3-docx script (given `d`, saved for it) in a fresh page.
const openMade = (name, script) => openMadeDocx(page, base, path.join(work, name), script);

// Answers the open form dialog: values by field key, then its button.
async function answer(title, values) {
  const form = page.locator('form.fd');
  await form.waitFor();
  assert.equal(await form.locator('h2, .fd-title').first().textContent(), title);
  for (const [key, v] of Object.entries(values)) {
    const field = form.locator(`[data-key="${key}"]`);
    if ((await field.evaluate((e) => e.tagName)) === 'SELECT') await field.selectOption(String(v));
    else await field.fill(String(v));
  }
  await form.locator('.fd-ok').click();
}

// Answers the one-line dialog.
async function answerLine(text) {
  await page.locator('#dlgInput').waitFor();
  await page.fill('#dlgInput', text);
  await page.click('#dlg .dlg-ok');
}

const saveTo = (name) => saveDownload(page, path.join(work, name));

// The client point of the middle of the first box of `kind` ("shapeBoxes", "imgBoxes"), page 1 in view.
function boxCentre(kind) {
  return page.evaluate((kind) => {
    document.getElementById('view').scrollTop = 0;
    const v = window.__zazaShell.editor.view;
    const b = v.geom[kind][0];
    const r = v.pageRectToClient(b.pg, b.x, b.y, b.w, b.h);
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, kind);
}

function python(script, file) {
  const r = spawnSync('/usr/bin/python3', ['-c', script, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

// The pages of the file as LibreOffice lays them out, as text.
function peerPages(file) {
  const out = path.join(work, `pdf-${path.basename(file, '.docx')}`);
  mkdirSync(out, { recursive: true });
  const lo = spawnSync('soffice', ['--headless', '--norestore', `-env:UserInstallation=file://${work}/lo`,
    '--convert-to', 'pdf', '--outdir', out, file], { encoding: 'utf8' });
  assert.equal(lo.status, 0, lo.stderr);
  const text = spawnSync('pdftotext', ['-layout', path.join(out, `${path.basename(file, '.docx')}.pdf`), '-'], { encoding: 'utf8' }).stdout;
  return text.split('\f').filter((t) => t.trim());
}

test('page numbers in roman from 3, a different first page, vertical alignment, distances, note options and the name', async () => {
  await openMade('Báo cáo năm.docx', `
d.add_paragraph('Trang một.')
d.add_page_break()
d.add_paragraph('Trang hai.')
d.add_page_break()
d.add_paragraph('Trang ba.')`);
  // The document's name typed at the start; a footnote after it.
  await page.evaluate(() => window.__zazaShell.editor.view.placeCaret({ p: 0, ch: 0 }));
  await run('insert.docProperty');
  await page.waitForFunction(() => window.__zazaShell.editor.editing.model.snapshot()[0].startsWith('Báo cáo nămTrang một.'));
  await page.evaluate(() => window.__zazaShell.commands.run('references.footnote'));
  await answerLine('Ghi chú của báo cáo');
  await toast('Đã chèn chú thích');
  await run('insert.pageNumber', { position: 'bottom', align: 'center' });
  await toast('Đã chèn số trang');

  // The format from the page-number menu's row.
  await page.click('.rb-tabs .rb-tab[data-tab="Insert"]');
  await page.click('.rb-panel[data-tab="Insert"] .rb-menubtn[aria-label="Số trang"]');
  await page.click('.rb-pop .rb-mi:has-text("Định dạng số trang…")');
  await answer('Định dạng số trang', { kind: 'lowerRoman', start: 3 });
  await toast('Đã định dạng số trang');
  // The first-page switch waits for the layout, then turns on what is off.
  await page.waitForFunction(() => window.__zazaShell.dispatcher.wcState('layout.differentFirstPage', {}).enabled === true);
  assert.equal(await page.evaluate(() => window.__zazaShell.commands.checked('layout.differentFirstPage')), false);
  await run('layout.differentFirstPage');
  await toast('Trang đầu khác');
  await page.waitForFunction(() => window.__zazaShell.commands.checked('layout.differentFirstPage') === true);
  await run('layout.verticalAlign');
  await answer('Căn dọc trang', { value: 'center' });
  await toast('Đã căn chữ theo chiều dọc trang');
  await run('hf.position');
  await answer('Vị trí đầu trang / chân trang', { header: 2, footer: 1.5 });
  await toast('Đã đặt vị trí đầu/chân trang');
  await run('references.noteOptions');
  await answer('Chú thích', { fn: 'upperRoman', start: 2, en: 'decimal' });
  await toast('Đã đổi định dạng chú thích');

  const file = await saveTo('Báo cáo năm-lưu.docx');
  const got = python(`
import sys, json, docx
d = docx.Document(sys.argv[1])
s = d.sections[-1]
q = lambda tag: s._sectPr.find('{http://schemas.openxmlformats.org/wordprocessingml/2006/main}' + tag)
W = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'
pg, fn, en = q('pgNumType'), q('footnotePr'), q('endnotePr')
print(json.dumps({
  'pg': [pg.get(W + 'fmt'), pg.get(W + 'start')],
  'titlePg': s.different_first_page_header_footer,
  'vAlign': q('vAlign').get(W + 'val'),
  'dist': [s.header_distance.twips, s.footer_distance.twips],
  'fn': [fn.find(W + 'numFmt').get(W + 'val'), fn.find(W + 'numStart').get(W + 'val')],
  'en': en.find(W + 'numFmt').get(W + 'val'),
  'first': d.paragraphs[0].text,
}))`, file);
  assert.deepEqual(got, { pg: ['lowerRoman', '3'], titlePg: true, vAlign: 'center', dist: [1134, 850], fn: ['upperRoman', '2'],
    en: 'decimal', first: 'Báo cáo nămTrang một.' });

  // The editor's own PDF and LibreOffice number the pages iii, iv, v and show none on the first.
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), page.click('#pdfBtn')]);
  const ownPdf = path.join(work, 'own.pdf');
  await download.saveAs(ownPdf);
  const own = spawnSync('pdftotext', ['-layout', ownPdf, '-'], { encoding: 'utf8' }).stdout.split('\f').filter((t) => t.trim());
  assert.equal(own.length, 3, own.join('\n----\n'));
  assert.doesNotMatch(own[0], /\biii\b/);
  assert.match(own[1].trim(), /\biv$/);
  assert.match(own[2].trim(), /\bv$/);
  // In LibreOffice the footnote is numbered II.
  const pages = peerPages(file);
  assert.equal(pages.length, 3, pages.join('\n----\n'));
  assert.match(pages[0], /Báo cáo nămII\s*Trang một\./);
  assert.match(pages[0], /^\s*II\s*Ghi chú của báo cáo/m);
  assert.doesNotMatch(pages[0], /\biii\b/);
  assert.match(pages[1].trim(), /Trang hai\.[\s\S]*\biv$/);
  assert.match(pages[2].trim(), /Trang ba\.[\s\S]*\bv$/);
});

test('a shape\'s link, shadow, text direction and alignment, and a drawing canvas, reach the saved DOCX', async () => {
  await openMade('hình.docx', "d.add_paragraph('Một hình ở đây.')\nd.add_paragraph('Hết.')");
  await page.evaluate(() => window.__zazaShell.editor.view.placeCaret({ p: 0, ch: 0 }));
  await run('insert.shape');
  await answer('Chèn hình', { kind: 'rectangle', text: 'Hộp chữ' });
  await toast('Đã chèn hình');
  await page.waitForFunction(() => window.__zazaShell.editor.view.geom.shapeBoxes.length === 1);
  // Clicks the shape, so that it is the selected one, then runs a command on it.
  const onShape = async (id, params, done) => {
    const c = await boxCentre('shapeBoxes');
    await page.mouse.click(c.x, c.y);
    await page.waitForFunction(() => !!window.__zazaShell.editor.view.shapeSel);
    await run(id, params);
    if (done) await toast(done);
  };
  // A bare host name is refused; an address with a scheme is linked.
  await onShape('shape.link', {});
  await answerLine('zaza.vn');
  await toast('Chỉ nhận địa chỉ http(s):// hoặc mailto:');
  await onShape('shape.link', {});
  await answerLine('https://zaza.vn/tài-liệu');
  await toast('Đã gắn liên kết cho hình');
  await onShape('shape.effects', { value: 'shadow' }, 'Đã đổi hiệu ứng hình');
  await onShape('shape.textDirection', {});
  await answer('Hướng chữ', { code: 'vert' });
  await toast('Đã đổi hướng chữ');
  await onShape('shape.alignText', { value: 'bottom' }, 'Đã căn chữ trong hình');
  // The link reads back into the dialog as the shape's value.
  await page.waitForFunction(() => window.__zazaShell.editor.view.geom.shapeBoxes[0]?.link === 'https://zaza.vn/tài-liệu');
  await page.evaluate(() => window.__zazaShell.editor.view.placeCaret({ p: 1, ch: 0 }));
  await run('insert.canvas');
  await toast('Đã chèn khung vẽ');

  const file = await saveTo('hình-lưu.docx');
  const got = python(`
import sys, json, re, zipfile
z = zipfile.ZipFile(sys.argv[1])
x = z.read('word/document.xml').decode()
rels = z.read('word/_rels/document.xml.rels').decode()
wsp = x[x.index('<wps:wsp'):x.index('</wps:wsp>')]
body = re.search(r'<wps:bodyPr[^>]*>', wsp).group(0)
link = re.search(r'<a:hlinkClick [^>]*r:id="([^"]+)"', x)
target = re.search(r'Id="%s"[^>]*Target="([^"]+)"' % link.group(1), rels) or re.search(r'Target="([^"]+)"[^>]*Id="%s"' % link.group(1), rels)
print(json.dumps({'shadow': '<a:outerShdw' in wsp, 'vert': re.search(r' vert="([^"]+)"', body).group(1),
  'anchor': re.search(r' anchor="([^"]+)"', body).group(1), 'link': target.group(1), 'canvas': '<wpc:wpc' in x,
  'text': 'Hộp chữ' in wsp}))`, file);
  assert.deepEqual(got, { shadow: true, vert: 'vert', anchor: 'b', link: 'https://zaza.vn/tài-liệu', canvas: true, text: true });
  const pages = peerPages(file);
  assert.match(pages.join('\n'), /Một hình ở đây\./);
});

test('rotation without a direction asks, and "Xoay 180°" flips the picture both ways in the saved DOCX', async () => {
  await openMade('ảnh.docx', `
import io
from docx.shared import Inches
from PIL import Image
png = io.BytesIO()
Image.new('RGB', (60, 40), (40, 120, 200)).save(png, format='PNG')
d.add_paragraph('Ảnh dưới đây.')
d.add_picture(io.BytesIO(png.getvalue()), width=Inches(1))`);
  await page.waitForFunction(() => window.__zazaShell.editor.view.geom.imgBoxes.length === 1);
  const c = await boxCentre('imgBoxes');
  await page.mouse.click(c.x, c.y);
  await run('arrange.rotation');
  await answer('Xoay / lật hình', { op: 'both' });
  const file = await saveTo('ảnh-lưu.docx');
  const got = python(`
import sys, json, zipfile
x = zipfile.ZipFile(sys.argv[1]).read('word/document.xml').decode()
pic = x[x.index('<pic:pic'):x.index('</pic:pic>')]
print(json.dumps(['flipH="1"' in pic, 'flipV="1"' in pic]))`, file);
  assert.deepEqual(got, [true, true]);
});

test('a cell aligned "centerRight" is centred vertically and right-aligned in the saved DOCX', async () => {
  await openMade('bảng.docx', `
d.add_paragraph('Bảng:')
t = d.add_table(rows=2, cols=2)
t.cell(1, 1).text = 'ô cuối'`);
  await page.waitForFunction(() => window.__zazaShell.editor.view.tblMap.size > 0);
  // The paragraph of the last cell.
  const p = await page.evaluate(() => {
    const v = window.__zazaShell.editor.view;
    return v.texts().indexOf('ô cuối');
  });
  await page.evaluate((p) => window.__zazaShell.editor.view.placeCaret({ p, ch: 0 }), p);
  await run('table.cellAlign', { value: 'centerRight' });
  const file = await saveTo('bảng-lưu.docx');
  const got = python(`
import sys, json, docx
c = docx.Document(sys.argv[1]).tables[0].cell(1, 1)
print(json.dumps([str(c.vertical_alignment), str(c.paragraphs[0].alignment), c.text]))`, file);
  assert.deepEqual(got, ['CENTER (1)', 'RIGHT (2)', 'ô cuối']);
});
