// Review in a real browser (Debian chromium through playwright-core) against tools/testserver, on
// documents python3-docx writes: changes typed and deleted with tracking on under an author whose
// name holds a bar, comments added, answered and resolved through the panes, and the saved DOCX
// read back by pandoc with its tracked changes and comments; then accepting and rejecting in the
// page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildDir, startServer, launchChromium, clickCaret, pyDocx, openDocx as open, saveDocx } from './harness.mjs';

const shots = path.join(buildDir, 'shots');
let server, base, browser, work;

const texts = (page) => page.evaluate(() => window.__zazaShell.editor.view.texts());
const run = (page, id, params = {}) => page.evaluate(([i, p]) => window.__zazaShell.commands.run(i, p), [id, params]);

// Selects [from, to) of paragraph p, in UTF-16 units.
const select = (page, p, from, to) => page.evaluate(([q, a, b]) => {
  const v = window.__zazaShell.editor.view;
  const t = v.texts()[q];
  const enc = (s) => new TextEncoder().encode(s).length;
  v.placeCaret({ p: q, ch: enc(t.slice(0, a)) }, { p: q, ch: enc(t.slice(0, b)) });
}, [p, from, to]);

// The document as pandoc reads it with every tracked change kept: its JSON blocks.
function pandocJson(file) {
  const r = spawnSync('pandoc', ['-f', 'docx', '--track-changes=all', '-t', 'json', file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

// Spans of a pandoc document by class: [{ cls, text, attrs }], in document order.
function spans(doc) {
  const out = [];
  const textOf = (inl) => inl.map((x) => (x.t === 'Str' ? x.c : x.t === 'Space' ? ' ' : x.t === 'Span' ? textOf(x.c[1]) : '')).join('');
  const walk = (node) => {
    if (Array.isArray(node)) {
      node.forEach(walk);
      return;
    }
    if (!node || typeof node !== 'object') return;
    if (node.t === 'Span') {
      const [[, classes, kv], inl] = node.c;
      out.push({ cls: classes[0], text: textOf(inl), attrs: Object.fromEntries(kv) });
    }
    if (node.c !== undefined) walk(node.c);
  };
  walk(doc.blocks);
  return out;
}

before(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'zaza-review-'));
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

test('tracked insertions and deletions and comments reach the saved file with their authors', async () => {
  const page = await browser.newPage();
  const file = pyDocx(path.join(work, 'xem lại.docx'), ['Hà Nội mùa thu', 'Đoạn hai có chữ thừa ở đây', 'Đoạn ba']);
  await page.goto(`${base}/`);
  await page.evaluate(() => localStorage.setItem('zaza-author', 'Nhóm A|B'));
  await open(page, file);

  assert.equal(await run(page, 'review.trackChanges'), true);
  assert.ok(await page.evaluate(() => document.body.classList.contains('tracking')));
  await page.locator('.toast', { hasText: 'Theo dõi thay đổi: BẬT' }).first().waitFor();

  // Typed at the end of the first paragraph; part of the second deleted with the Delete key; a
  // Backspace at the start of the third refused (it would join paragraphs).
  await clickCaret(page, 0, Buffer.byteLength('Hà Nội mùa thu'));
  await page.keyboard.type(' đẹp');
  await select(page, 1, 12, 20);
  await page.keyboard.press('Delete');
  await clickCaret(page, 2, 0);
  await page.keyboard.press('Backspace');
  await page.locator('.toast', { hasText: 'Đang theo dõi thay đổi — không gộp đoạn' }).first().waitFor();
  assert.deepEqual(await texts(page), ['Hà Nội mùa thu đẹp', 'Đoạn hai có chữ thừa ở đây', 'Đoạn ba']);
  // Forward deletion moves past what it marks: two presses mark two letters.
  await clickCaret(page, 2, 0);
  await page.keyboard.press('Delete');
  await page.keyboard.press('Delete');

  // A comment on a selection, through the dialog, then answered and resolved in the pane.
  await select(page, 0, 0, 6);
  await run(page, 'review.newComment');
  await page.locator('#dlgInput').fill('Viết hoa tên riêng');
  await page.locator('.dlg-ok').click();
  const card = page.locator('.cmtpane .cmtcard');
  await card.first().waitFor();
  assert.match(await card.first().textContent(), /Nhóm A\|B · .*“Hà Nội”Viết hoa tên riêng/);
  await card.first().locator('button', { hasText: 'Trả lời' }).click();
  await page.locator('#dlgInput').fill('Đã sửa');
  await page.locator('.dlg-ok').click();
  await page.waitForFunction(() => /↳ Nhóm A\|B: Đã sửa/.test(document.querySelector('.cmtpane .cmtbody')?.textContent ?? ''));

  // The pane of changes lists them with the author.
  await run(page, 'review.changes');
  await page.waitForFunction(() => document.querySelectorAll('.revpane .revcard').length === 3);
  assert.deepEqual(await page.locator('.revpane .revhead').allTextContents(),
    ['Nhóm A/B · Chèn', 'Nhóm A/B · Xoá', 'Nhóm A/B · Xoá']);
  await page.screenshot({ path: path.join(shots, 'review-panes.png') });

  const doc = pandocJson(await saveDocx(page, path.join(work, 'saved.docx')));
  const found = spans(doc).filter((s) => ['insertion', 'deletion', 'comment-start'].includes(s.cls));
  // The reply is a paragraph of its own in the comment; its text keeps the name as typed.
  assert.match(found[0].text, /^Viết hoa tên riêng\s*(¶\s*)?↳ Nhóm A\|B: Đã sửa$/);
  assert.deepEqual(found.map((s) => [s.cls, s.cls === 'comment-start' ? '' : s.text.trim(), s.attrs.author]), [
    ['comment-start', '', 'Nhóm A/B'],
    ['insertion', 'đẹp', 'Nhóm A/B'],
    ['deletion', 'chữ thừa', 'Nhóm A/B'],
    ['deletion', 'Đo', 'Nhóm A/B'],
  ]);
  for (const s of found) assert.match(s.attrs.date, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/, JSON.stringify(s));

  // In the page: the deletion at the caret accepted, then every other change rejected.
  await clickCaret(page, 1, Buffer.byteLength('Đoạn hai có c'));
  assert.equal(await run(page, 'review.accept'), true);
  assert.deepEqual((await texts(page))[1], 'Đoạn hai có  ở đây');
  await run(page, 'review.rejectAll');
  await page.locator('.toast', { hasText: 'Đã từ chối 2 thay đổi' }).first().waitFor();
  assert.deepEqual(await texts(page), ['Hà Nội mùa thu', 'Đoạn hai có  ở đây', 'Đoạn ba']);
  await page.waitForFunction(() => document.querySelector('.revpane')?.textContent.includes('Không có thay đổi được theo dõi.'));

  // The comment resolved and deleted through its card.
  await card.first().locator('button', { hasText: 'Giải quyết' }).click();
  await page.waitForFunction(() => document.querySelector('.cmtpane .cmtcard.done'));
  await card.first().locator('button', { hasText: 'Xoá' }).click();
  await page.waitForFunction(() => document.querySelector('.cmtpane')?.textContent.includes('Chưa có nhận xét.'));
  await page.close();
});

// A python3-docx document given, in its XML, an insertion and a deletion by Minh and a comment by Hà
// (id 0, as other editors number them).
function reviewedDocx(file) {
  const W = 'w:author="Minh" w:date="2024-05-01T09:00:00Z"';
  const run = (t) => `<w:r><w:t xml:space="preserve">${t}</w:t></w:r>`;
  return rawXmlDocx(file, [
    run('Báo cáo ') + `<w:ins w:id="11" ${W}>${run('quý ba')}</w:ins>` + run(' đã xong'),
    run('Doanh thu ') + `<w:del w:id="12" ${W}><w:r><w:delText xml:space="preserve">không </w:delText></w:r></w:del>` + run('tăng mạnh'),
    '<w:commentRangeStart w:id="0"/>' + run('Kết luận') + '<w:commentRangeEnd w:id="0"/>' +
      '<w:r><w:rPr><w:rStyle w:val="CommentReference"/></w:rPr><w:commentReference w:id="0"/></w:r>',
  ], [{ id: 0, author: 'Hà', text: 'Cần số liệu' }]);
}

test('the changes and comments of an opened file are listed, kept when edited, accepted and rejected', async () => {
  const page = await browser.newPage();
  const file = reviewedDocx(path.join(work, 'đã xem.docx'));
  await page.goto(`${base}/`);
  await page.evaluate(() => localStorage.setItem('zaza-author', 'Lan'));
  await open(page, file);
  // The deleted words are part of the page's text, drawn struck.
  assert.deepEqual(await texts(page), ['Báo cáo quý ba đã xong', 'Doanh thu không tăng mạnh', 'Kết luận']);

  await run(page, 'review.changes');
  await page.waitForFunction(() => document.querySelectorAll('.revpane .revcard').length === 2);
  assert.deepEqual(await page.locator('.revpane .revhead').allTextContents(), ['Minh · Chèn', 'Minh · Xoá']);
  const card = page.locator('.cmtpane .cmtcard');
  await run(page, 'view.commentsPane');
  await card.first().waitFor();
  assert.match(await card.first().textContent(), /Hà · .*“Kết luận”Cần số liệu/);
  await page.screenshot({ path: path.join(shots, 'review-opened-file.png') });

  // The paragraph holding the deletion edited (tracking off): saved, every change and the
  // comment are still there with their authors.
  await clickCaret(page, 1, Buffer.byteLength('Doanh thu không tăng mạnh'));
  await page.keyboard.type('!');
  const marks = (f) => spans(pandocJson(f)).filter((x) => ['insertion', 'deletion', 'comment-start'].includes(x.cls))
    .map((x) => [x.cls, x.cls === 'comment-start' ? x.text.trim() : x.text.trim(), x.attrs.author]);
  assert.deepEqual(marks(await saveDocx(page, path.join(work, 'đã sửa.docx'))), [
    ['insertion', 'quý ba', 'Minh'],
    ['deletion', 'không', 'Minh'],
    ['comment-start', 'Cần số liệu', 'Hà'],
  ]);

  // The insertion accepted at the caret, the deletion rejected: plain text, nothing tracked left.
  await clickCaret(page, 0, Buffer.byteLength('Báo cáo q'));
  assert.equal(await run(page, 'review.accept'), true);
  await clickCaret(page, 1, Buffer.byteLength('Doanh thu kh'));
  assert.equal(await run(page, 'review.reject'), true);
  await page.waitForFunction(() => document.querySelector('.revpane')?.textContent.includes('Không có thay đổi được theo dõi.'));
  const saved = await saveDocx(page, path.join(work, 'đã duyệt.docx'));
  assert.deepEqual(marks(saved), [['comment-start', 'Cần số liệu', 'Hà']]);
  const plain = spawnSync('pandoc', ['-f', 'docx', '--track-changes=all', '-t', 'plain', saved], { encoding: 'utf8' });
  const flat = plain.stdout.replace(/\s+/g, ' ');
  for (const want of ['Báo cáo quý ba đã xong', 'Doanh thu không tăng mạnh!', 'Kết luận']) assert.ok(flat.includes(want), flat);

  // The comment deleted through its card: gone from the saved file.
  await card.first().locator('button', { hasText: 'Xoá' }).click();
  await page.waitForFunction(() => document.querySelector('.cmtpane')?.textContent.includes('Chưa có nhận xét.'));
  assert.deepEqual(marks(await saveDocx(page, path.join(work, 'không nhận xét.docx'))), []);
  await page.close();
});

// A python3-docx document given, in its XML, two comments: one of plain text by Hà (id 0) and one
// by Minh whose first paragraph is partly bold and whose last paragraph carries the id its entry in
// the extended part (not done) names.
function commentedDocx(file) {
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, zipfile, docx
d = docx.Document()
for t in ['P0', 'P1', 'P2']: d.add_paragraph(t)
d.save(sys.argv[1])
run = lambda t: '<w:r><w:t xml:space="preserve">%s</w:t></w:r>' % t
def commented(i, text):
  return ('<w:commentRangeStart w:id="%d"/>' % i + run(text) + '<w:commentRangeEnd w:id="%d"/>' % i +
          '<w:r><w:rPr><w:rStyle w:val="CommentReference"/></w:rPr><w:commentReference w:id="%d"/></w:r>' % i)
paras = {'P0': commented(0, 'Báo cáo quý'), 'P1': run('Doanh thu ') + commented(1, 'tăng mạnh'), 'P2': run('Kết luận')}
src = zipfile.ZipFile(sys.argv[1])
parts = {n: src.read(n) for n in src.namelist()}
src.close()
doc = parts['word/document.xml'].decode()
for k, v in paras.items(): doc = doc.replace('<w:r><w:t>%s</w:t></w:r>' % k, v)
parts['word/document.xml'] = doc.encode()
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml"'
parts['word/comments.xml'] = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:comments %s>' % W +
  '<w:comment w:id="0" w:author="Hà" w:initials="H" w:date="2024-05-02T08:00:00Z"><w:p><w:r><w:t>Cần số liệu</w:t></w:r></w:p></w:comment>'
  '<w:comment w:id="1" w:author="Minh" w:initials="M" w:date="2024-05-03T08:00:00Z"><w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Số liệu</w:t></w:r>'
  '<w:r><w:t xml:space="preserve"> tháng chín</w:t></w:r></w:p><w:p w14:paraId="1A2B3C4D"><w:r><w:t>thiếu nguồn</w:t></w:r></w:p></w:comment>'
  '</w:comments>').encode()
parts['word/commentsExtended.xml'] = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
  '<w15:commentsEx xmlns:w15="http://schemas.microsoft.com/office/word/2012/wordml">'
  '<w15:commentEx w15:paraId="1A2B3C4D" w15:done="0"/></w15:commentsEx>').encode()
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
rels = parts['word/_rels/document.xml.rels'].decode()
parts['word/_rels/document.xml.rels'] = rels.replace('</Relationships>',
  '<Relationship Id="rId90" Type="%scomments" Target="comments.xml"/>' % R +
  '<Relationship Id="rId91" Type="http://schemas.microsoft.com/office/2011/relationships/commentsExtended" Target="commentsExtended.xml"/></Relationships>').encode()
ct = parts['[Content_Types].xml'].decode()
T = 'application/vnd.openxmlformats-officedocument.wordprocessingml.'
parts['[Content_Types].xml'] = ct.replace('</Types>', '<Override PartName="/word/comments.xml" ContentType="%scomments+xml"/>' % T +
  '<Override PartName="/word/commentsExtended.xml" ContentType="%scommentsExtended+xml"/></Types>' % T).encode()
out = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
for n, b in parts.items(): out.writestr(n, b)
out.close()
`, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return file;
}

// The comments of a DOCX as an XML reader finds them: per comment its id, author and paragraphs
// (paragraph id, text, whether a run is bold); the extended entries; and the main document's bytes.
function commentParts(file) {
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, json, zipfile, hashlib
import xml.etree.ElementTree as ET
W = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'
W14 = '{http://schemas.microsoft.com/office/word/2010/wordml}'
W15 = '{http://schemas.microsoft.com/office/word/2012/wordml}'
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
comments = []
for c in ET.fromstring(z.read('word/comments.xml')).iter(W + 'comment'):
  paras = [[p.get(W14 + 'paraId'), ''.join(t.text or '' for t in p.iter(W + 't')), p.find('.//' + W + 'b') is not None]
           for p in c.iter(W + 'p')]
  comments.append([c.get(W + 'id'), c.get(W + 'author'), paras])
ext = []
if 'word/commentsExtended.xml' in names:
  ext = [[e.get(W15 + 'paraId'), e.get(W15 + 'done')] for e in ET.fromstring(z.read('word/commentsExtended.xml')).iter(W15 + 'commentEx')]
print(json.dumps({'comments': comments, 'ext': ext, 'doc': hashlib.sha1(z.read('word/document.xml')).hexdigest()}))
`, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

test('comments of an opened file resolved, answered and deleted are saved as such', async () => {
  const page = await browser.newPage();
  const file = commentedDocx(path.join(work, 'nhận xét.docx'));
  const original = commentParts(file);
  await page.goto(`${base}/`);
  await page.evaluate(() => localStorage.setItem('zaza-author', 'Lan'));
  await open(page, file);
  await run(page, 'view.commentsPane');
  const card = page.locator('.cmtpane .cmtcard');
  await page.waitForFunction(() => document.querySelectorAll('.cmtpane .cmtcard').length === 2);

  // Hà's comment resolved, Minh's answered, through their cards.
  await card.nth(0).locator('button', { hasText: 'Giải quyết' }).click();
  await page.waitForFunction(() => document.querySelector('.cmtpane .cmtcard.done'));
  await card.nth(1).locator('button', { hasText: 'Trả lời' }).click();
  await page.locator('#dlgInput').fill('Đã thêm nguồn');
  await page.locator('.dlg-ok').click();
  await page.waitForFunction(() => /↳ Lan: Đã thêm nguồn/.test(document.querySelectorAll('.cmtpane .cmtbody')[1]?.textContent ?? ''));

  const first = path.join(work, 'nhận xét đã duyệt.docx');
  const saved = commentParts(await saveDocx(page, first));
  assert.deepEqual(saved.comments, [
    ['0', 'Hà', [['10000000', 'Cần số liệu', false]]],
    // The bold run kept; the answer is the new last paragraph, with the id the entry names.
    ['1', 'Minh', [[null, 'Số liệu tháng chín', true], [null, 'thiếu nguồn', false], ['1A2B3C4D', '↳ Lan: Đã thêm nguồn', false]]],
  ]);
  assert.deepEqual(saved.ext, [['1A2B3C4D', '0'], ['10000000', '1']]);
  // Only definitions changed: the body is the file's, byte for byte.
  assert.equal(saved.doc, original.doc);
  // pandoc reads both comments with their texts.
  const read = spans(pandocJson(first)).filter((x) => x.cls === 'comment-start');
  assert.deepEqual(read.map((x) => x.attrs.author), ['Hà', 'Minh']);
  assert.match(read[0].text, /^Cần số liệu$/);
  assert.match(read[1].text, /tháng chín\s*(¶\s*)?thiếu nguồn\s*(¶\s*)?↳ Lan: Đã thêm nguồn$/);

  // Hà's comment deleted: its definition and entry are gone, Minh's stays as answered.
  await card.nth(0).locator('button', { hasText: 'Xoá' }).click();
  await page.waitForFunction(() => document.querySelectorAll('.cmtpane .cmtcard').length === 1);
  const second = path.join(work, 'nhận xét đã xoá.docx');
  const after = commentParts(await saveDocx(page, second));
  assert.deepEqual(after.comments, [saved.comments[1]]);
  assert.deepEqual(after.ext, [['1A2B3C4D', '0']]);
  assert.deepEqual(spans(pandocJson(second)).filter((x) => x.cls === 'comment-start').map((x) => x.attrs.author), ['Minh']);
  await page.close();
});

// A python3-docx document whose paragraphs are replaced by the given raw XML, with a comments part.
function rawXmlDocx(file, paras, comments) {
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, json, zipfile, docx
paras, comments = json.loads(sys.argv[2]), json.loads(sys.argv[3])
d = docx.Document()
for i in range(len(paras)): d.add_paragraph('P%d' % i)
d.save(sys.argv[1])
src = zipfile.ZipFile(sys.argv[1])
parts = {n: src.read(n) for n in src.namelist()}
src.close()
doc = parts['word/document.xml'].decode()
for i, v in enumerate(paras): doc = doc.replace('<w:r><w:t>P%d</w:t></w:r>' % i, v)
parts['word/document.xml'] = doc.encode()
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
parts['word/comments.xml'] = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:comments %s>' % W + ''.join(
  '<w:comment w:id="%s" w:author="%s" w:initials="%s" w:date="2024-05-02T08:00:00Z"><w:p><w:r><w:t>%s</w:t></w:r></w:p></w:comment>'
  % (c['id'], c['author'], c['author'][0], c['text']) for c in comments) + '</w:comments>').encode()
rels = parts['word/_rels/document.xml.rels'].decode()
parts['word/_rels/document.xml.rels'] = rels.replace('</Relationships>', '<Relationship Id="rId90" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments" Target="comments.xml"/></Relationships>').encode()
ct = parts['[Content_Types].xml'].decode()
parts['[Content_Types].xml'] = ct.replace('</Types>', '<Override PartName="/word/comments.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml"/></Types>').encode()
out = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
for n, b in parts.items(): out.writestr(n, b)
out.close()
`, file, JSON.stringify(paras), JSON.stringify(comments)], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return file;
}

// The comment anchors and texts of word/document.xml in order: "S1", "E1", texts, "~" + deleted text.
function anchorTokens(file) {
  const r = spawnSync('unzip', ['-p', file, 'word/document.xml'], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const re = /<w:commentRange(Start|End) w:id="(\d+)"\/>|<w:(t|delText)(?: [^>]*)?>([^<]*)<\/w:(?:t|delText)>/g;
  return [...r.stdout.matchAll(re)].map((m) => (m[1] ? `${m[1][0]}${m[2]}` : `${m[3] === 'delText' ? '~' : ''}${m[4]}`));
}

test('nested and overlapping comments of an opened file, and an insertion another author deleted', async () => {
  const page = await browser.newPage();
  const run1 = (t) => `<w:r><w:t xml:space="preserve">${t}</w:t></w:r>`;
  const S = (id) => `<w:commentRangeStart w:id="${id}"/>`;
  const E = (id) => `<w:commentRangeEnd w:id="${id}"/><w:r><w:rPr><w:rStyle w:val="CommentReference"/></w:rPr><w:commentReference w:id="${id}"/></w:r>`;
  const file = rawXmlDocx(path.join(work, 'chồng nhận xét.docx'), [
    S(1) + run1('Kế hoạch ') + S(2) + run1('năm ') + E(2) + run1('mới') + E(1),
    S(3) + run1('Chi phí ') + S(4) + run1('vận hành') + E(3) + run1(' tăng') + E(4),
    run1('Doanh thu ') + '<w:ins w:id="21" w:author="An" w:date="2024-05-01T09:00:00Z">' + run1('đạt ') +
      '<w:del w:id="22" w:author="Bình" w:date="2024-05-03T09:00:00Z"><w:r><w:delText xml:space="preserve">gần </w:delText></w:r></w:del></w:ins>' +
      run1('mục tiêu'),
  ], [
    { id: 1, author: 'Hà', text: 'Cả câu' }, { id: 2, author: 'Lan', text: 'Năm nào?' },
    { id: 3, author: 'Minh', text: 'Chi phí gì?' }, { id: 4, author: 'Tú', text: 'Bao nhiêu?' },
  ]);
  await page.goto(`${base}/`);
  await page.evaluate(() => localStorage.setItem('zaza-author', 'Lan'));
  await open(page, file);
  assert.deepEqual(await texts(page), ['Kế hoạch năm mới', 'Chi phí vận hành tăng', 'Doanh thu đạt gần mục tiêu']);

  // Every comment has its card and its own text.
  await run(page, 'view.commentsPane');
  const cards = page.locator('.cmtpane .cmtcard');
  await page.waitForFunction(() => document.querySelectorAll('.cmtpane .cmtcard').length === 4);
  assert.deepEqual(await page.locator('.cmtpane .cmtanchor').allTextContents(),
    ['“Kế hoạch năm mới”', '“năm ”', '“Chi phí vận hành”', '“vận hành tăng”']);
  assert.deepEqual((await page.locator('.cmtpane .cmthead').allTextContents()).map((t) => t.split(' · ')[0]), ['Hà', 'Lan', 'Minh', 'Tú']);
  // The insertion and, inside it, the deletion.
  await run(page, 'review.changes');
  await page.waitForFunction(() => document.querySelectorAll('.revpane .revcard').length === 2);
  assert.deepEqual(await page.locator('.revpane .revhead').allTextContents(), ['An · Chèn', 'Bình · Xoá']);
  assert.deepEqual(await page.locator('.revpane .revtext').allTextContents(), ['đạt gần ', 'gần ']);
  await page.screenshot({ path: path.join(shots, 'review-overlapping.png') });

  // The inner comment reached, resolved, then deleted: the outer keeps its whole text.
  await cards.nth(1).locator('button', { hasText: 'Đi tới' }).click();
  assert.deepEqual(await page.evaluate(() => {
    const { p, ch } = window.__zazaShell.editor.view.caret;
    return { p, ch };
  }), { p: 0, ch: Buffer.byteLength('Kế hoạch ') });
  await cards.nth(1).locator('button', { hasText: 'Giải quyết' }).click();
  await page.waitForFunction(() => document.querySelectorAll('.cmtpane .cmtcard')[1]?.classList.contains('done'));
  // Saved resolved although no run holds it as its own comment; the body is copied as it was.
  const resolved = commentParts(await saveDocx(page, path.join(work, 'chồng nhận xét giải quyết.docx')));
  const inner = resolved.comments.find((c) => c[0] === '2');
  assert.deepEqual(resolved.ext, [[inner[2].at(-1)[0], '1']]);
  assert.equal(resolved.doc, commentParts(file).doc);
  await cards.nth(1).locator('button', { hasText: 'Xoá' }).click();
  await page.waitForFunction(() => document.querySelectorAll('.cmtpane .cmtcard').length === 3);
  assert.deepEqual(await page.locator('.cmtpane .cmtanchor').allTextContents(), ['“Kế hoạch năm mới”', '“Chi phí vận hành”', '“vận hành tăng”']);

  // The deletion rejected: the insertion stays whole.
  await page.locator('.revpane .revcard').nth(1).locator('button', { hasText: 'Từ chối' }).click();
  await page.waitForFunction(() => document.querySelectorAll('.revpane .revcard').length === 1);
  assert.deepEqual(await page.locator('.revpane .revtext').allTextContents(), ['đạt gần ']);

  // Every paragraph edited, so that each is written again from the model.
  for (const [p, t] of [[0, 'Kế hoạch năm mới'], [1, 'Chi phí vận hành tăng'], [2, 'Doanh thu đạt gần mục tiêu']]) {
    await clickCaret(page, p, Buffer.byteLength(t));
    await page.keyboard.type('!');
  }
  const saved = await saveDocx(page, path.join(work, 'chồng nhận xét đã lưu.docx'));
  assert.deepEqual(anchorTokens(saved), ['S1', 'Kế hoạch ', 'năm ', 'mới!', 'E1', 'S3', 'Chi phí ', 'S4', 'vận hành', 'E3', ' tăng!', 'E4',
    'Doanh thu ', 'đạt ', 'gần ', 'mục tiêu!']);
  const marks = spans(pandocJson(saved)).filter((x) => ['insertion', 'deletion', 'comment-start'].includes(x.cls))
    .map((x) => [x.cls, x.text.trim(), x.attrs.author]);
  assert.deepEqual(marks, [
    ['comment-start', 'Cả câu', 'Hà'], ['comment-start', 'Chi phí gì?', 'Minh'], ['comment-start', 'Bao nhiêu?', 'Tú'],
    ['insertion', 'đạt gần', 'An'],
  ]);
  // The deleted inner comment's definition is gone with its range.
  assert.deepEqual(commentParts(saved).comments.map((c) => c[0]), ['1', '3', '4']);
  await page.close();
});

test('typing over a selection with tracking on: the typed word follows the word marked deleted', async () => {
  const page = await browser.newPage();
  const file = pyDocx(path.join(work, 'thay chữ.docx'), ['Giá bán năm nay tăng', 'Đoạn sau']);
  await page.goto(`${base}/`);
  await page.evaluate(() => localStorage.setItem('zaza-author', 'Lan'));
  await open(page, file);
  assert.equal(await run(page, 'review.trackChanges'), true);
  await select(page, 0, 8, 15);
  await page.keyboard.type('2026');
  assert.deepEqual(await texts(page), ['Giá bán năm nay2026 tăng', 'Đoạn sau']);
  assert.deepEqual(await page.evaluate(() => window.__zazaShell.editor.view.caret), { p: 0, ch: Buffer.byteLength('Giá bán năm nay2026') });
  await run(page, 'review.changes');
  await page.waitForFunction(() => document.querySelectorAll('.revpane .revcard').length === 2);
  assert.deepEqual(await page.locator('.revpane .revhead').allTextContents(), ['Lan · Xoá', 'Lan · Chèn']);
  const found = spans(pandocJson(await saveDocx(page, path.join(work, 'thay-chu.docx'))))
    .filter((x) => ['insertion', 'deletion'].includes(x.cls)).map((x) => [x.cls, x.text]);
  assert.deepEqual(found, [['deletion', 'năm nay'], ['insertion', '2026']]);
  await page.close();
});

test('the spelling pane finds the words hunspell finds, replaces every occurrence and ignores', async () => {
  const page = await browser.newPage();
  const file = pyDocx(path.join(work, 'chính tả.docx'), [
    'Hôm nay trờì đẹp và xanhh, biển cũng xanhh.',
    'The quick brownn fox jumps over the lazzy dog, UBND.',
    'Chúng tôi gửii báo cáo này.',
  ]);
  await page.goto(`${base}/`);
  await open(page, file);
  assert.equal(await run(page, 'review.spelling'), true);
  await page.locator('.spellpane .spellrow').first().waitFor({ timeout: 30000 });
  const shown = await page.locator('.spellpane .spellword').allTextContents();

  // The same words as Debian's hunspell with both dictionaries, given the page's word list.
  const words = await page.evaluate(() => window.__zazaShell.editor.spelling.words());
  const peer = spawnSync('hunspell', ['-l', '-d', 'vi_VN,en_US'], { input: `${words.join('\n')}\n`, encoding: 'utf8' });
  assert.equal(peer.status, 0, peer.stderr);
  assert.deepEqual([...new Set(peer.stdout.split('\n').filter(Boolean))].sort(), [...shown].sort());
  assert.ok(shown.includes('trờì') && shown.includes('lazzy'), shown.join(' '));
  // Marks on every occurrence.
  assert.equal(await page.evaluate(() => window.__zazaShell.editor.view.spellTypos.length), shown.length + 1);

  // A suggestion replaces both occurrences; "Bỏ qua" keeps the word on this machine.
  const row = page.locator('.spellpane .spellrow', { has: page.locator('.spellword', { hasText: /^xanhh$/ }) });
  const sugg = row.locator('.spellsugg', { hasText: /^xanh$/ });
  assert.equal(await sugg.getAttribute('title'), 'Thay mọi “xanhh” bằng “xanh”');
  await sugg.click();
  await page.waitForFunction(() => window.__zazaShell.editor.view.texts()[0] === 'Hôm nay trờì đẹp và xanh, biển cũng xanh.');
  await page.locator('.spellpane .spellrow', { has: page.locator('.spellword', { hasText: /^lazzy$/ }) })
    .locator('button', { hasText: 'Bỏ qua' }).click();
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('zaza-spell-ignore'))), ['lazzy']);
  const left = await page.locator('.spellpane .spellword').allTextContents();
  assert.ok(!left.includes('xanhh') && !left.includes('lazzy') && left.includes('trờì'), left.join(' '));
  await page.screenshot({ path: path.join(shots, 'spelling-pane.png') });
  await page.close();
});

test('a text box is inserted through its dialog, selected by a click and filled', async () => {
  const page = await browser.newPage();
  const file = pyDocx(path.join(work, 'hình.docx'), ['Đoạn có hộp văn bản', 'Đoạn sau']);
  await page.goto(`${base}/`);
  await open(page, file);
  await clickCaret(page, 0, 0);
  await run(page, 'insert.textBox');
  await page.locator('.fd input[type=text]').fill('Dòng một;Dòng hai');
  await page.locator('.fd .fd-ok').click();
  await page.locator('.toast', { hasText: 'Đã chèn hộp văn bản' }).first().waitFor({ timeout: 60000 });
  await page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.view.geom.shapeBoxes.length === 1,
    null, { timeout: 60000 });

  // A click inside the box selects the shape; a click in the text leaves it.
  const box = await page.evaluate(() => {
    const v = window.__zazaShell.editor.view;
    const b = v.geom.shapeBoxes[0];
    const c = v.pageRectToClient(b.pg, b.x, b.y, b.w, b.h);
    return { x: c.left + c.width / 2, y: c.top + c.height / 2 };
  });
  await page.mouse.click(box.x, box.y);
  assert.equal(await page.evaluate(() => window.__zazaShell.editor.view.shapeSel?.id > 0), true);
  await page.screenshot({ path: path.join(shots, 'shape-selected.png') });
  await run(page, 'shape.fill', { color: 'FFC000' });
  await page.locator('.toast', { hasText: 'Đã đổi màu tô' }).first().waitFor({ timeout: 60000 });

  const saved = await saveDocx(page, path.join(work, 'hình-saved.docx'));
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, zipfile, re
x = zipfile.ZipFile(sys.argv[1]).read('word/document.xml').decode()
box = x[x.index('<wps:wsp'):x.index('</wps:wsp>')]
print('|'.join(re.findall(r'<w:t[^>]*>([^<]*)</w:t>', box)), 'FFC000' in box)
`, saved], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout.trim(), 'Dòng một|Dòng hai True');
  await page.close();
});
