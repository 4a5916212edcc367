// Editing in a real browser (Debian chromium through playwright-core) against tools/testserver:
// typing Vietnamese with the keyboard and through compositions as a Vietnamese input method sends
// them, deleting a selection across paragraphs, undo and redo, typing over such a selection,
// Enter at two places with every paragraph keeping its style, Enter in a list, copy and paste, a user key binding. Each time the page picture is drawn again
// by the engine worker and the caret stands where the letters went.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildDir, startServer, launchChromium, clickCaret, saveDocx } from './harness.mjs';

const shots = path.join(buildDir, 'shots');
let server, base, browser, page, work, cdp;

function pyDocx(file, script) {
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, docx
d = docx.Document()
${script}
d.save(sys.argv[1])
`, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return file;
}

const TEXT_DOC = `
d.add_heading('Báo cáo', level=1)
d.add_paragraph('Đoạn một của văn bản.')
d.add_paragraph('Đoạn hai của văn bản.')
d.add_paragraph('Đoạn ba.')
`;

const LIST_DOC = `
d.add_paragraph('Danh sách:')
for t in ['Một', 'Hai', 'Ba']: d.add_paragraph(t, style='List Number')
d.add_paragraph('Hết.')
`;

// Opens a document and waits for the engine worker's picture of page 1.
async function open(file, query = '') {
  await page.goto(`${base}/${query}`);
  await page.locator('#file').setInputFiles(file);
  await page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model, null, { timeout: 60000 });
  await page.waitForSelector('#view .pagebox[data-page="0"] canvas.page[data-shown="worker"]');
}

before(async () => {
  const s = await startServer(600);
  server = s.proc;
  base = `http://127.0.0.1:${s.port}`;
  work = mkdtempSync(path.join(tmpdir(), 'zaza-edit-'));
  mkdirSync(shots, { recursive: true });
  browser = await launchChromium(path.join(work, 'profile'), { viewport: { width: 1280, height: 860 } });
  page = browser.pages()[0] || (await browser.newPage());
  cdp = await page.context().newCDPSession(page);
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stdin.end();
  if (work) rmSync(work, { recursive: true, force: true });
});

const texts = () => page.evaluate(() => window.__zazaShell.editor.view.texts());
const caret = () => page.evaluate(() => window.__zazaShell.editor.view.caret);
const bytes = (s) => Buffer.byteLength(s);

// Clicks at a caret position (paragraph, byte offset) of the current layout.
const clickAt = (p, ch) => clickCaret(page, p, ch);

// Waits until the layout shows `want` as paragraph p and page 1 shows the worker's picture of it.
async function laidOut(p, want) {
  await page.waitForFunction(([p, want]) => {
    const v = window.__zazaShell.editor.view;
    const c = document.querySelector('#view .pagebox[data-page="0"] canvas.page');
    return v.geom.textIn({ p, ch: 0 }, { p, ch: 1e9 }) === want && c.dataset.shown === 'worker' && c.dataset.v === v.pageV;
  }, [p, want]);
}

// The caret stands at the right edge of the cluster that ends at its offset.
async function caretAfterCluster() {
  return page.evaluate(() => {
    const v = window.__zazaShell.editor.view;
    const r = v.caretRect();
    const box = (v.geom.byPara.get(v.caret.p) || []).find((b) => b.len > 0 && b.ch + b.len === v.caret.ch);
    return !!r && !!box && Math.abs(r.x - (box.x + box.w)) < 0.5;
  });
}

const pagePixels = () => page.evaluate(() => {
  const c = document.querySelector('#view .pagebox[data-page="0"] canvas.page');
  return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data.filter((_, i) => i % 16 === 0)).join(',');
});

test('typing Vietnamese with the keyboard: the letters land at the caret and the page is drawn again', async () => {
  await open(pyDocx(path.join(work, 'a.docx'), TEXT_DOC));
  const t0 = await texts();
  await clickAt(1, bytes(t0[1]));
  const before = await pagePixels();
  await page.keyboard.type(' Tiếng Việt có dấu');
  const want = `${t0[1]} Tiếng Việt có dấu`;
  assert.equal((await texts())[1], want);
  await laidOut(1, want);
  assert.deepEqual(await caret(), { p: 1, ch: bytes(want) });
  assert.ok(await caretAfterCluster(), 'the caret is drawn after the last letter');
  assert.notEqual(await pagePixels(), before, 'the page picture changed');
  // The input holds the text before the caret (at most 60 units), ready for an input method.
  assert.equal(await page.locator('#ime').inputValue(), want.slice(-60));
  await page.screenshot({ path: path.join(shots, 'edit-typed.png') });
});

test('with the address parameter editctx the platform EditContext takes the typing', async () => {
  await open(pyDocx(path.join(work, 'ec.docx'), TEXT_DOC), '?editctx');
  assert.equal(await page.evaluate(() => window.__zazaShell.editor.source.kind), 'editcontext');
  const t0 = await texts();
  await clickAt(3, bytes(t0[3]));
  await page.keyboard.type(' Xin chào ');
  // A composition goes straight into the document's text.
  await cdp.send('Input.imeSetComposition', { text: 'Việ', selectionStart: 3, selectionEnd: 3 });
  await cdp.send('Input.insertText', { text: 'Việt' });
  await page.keyboard.press('Backspace');
  const want = `${t0[3]} Xin chào Việ`;
  assert.equal((await texts())[3], want);
  assert.deepEqual(await caret(), { p: 3, ch: bytes(want) });
  await laidOut(3, want);
});

test('compositions as Vietnamese input methods send them: a letter rewritten, a word in preedit', async () => {
  await open(pyDocx(path.join(work, 'b.docx'), TEXT_DOC));
  const t0 = await texts();
  await clickAt(2, bytes(t0[2]));
  // "Vie", then the method takes the "e" back and composes "ê", then "ệ", and commits.
  await page.keyboard.type(' Vie');
  const len = (await page.locator('#ime').inputValue()).length;
  await cdp.send('Input.imeSetComposition', { text: 'ê', selectionStart: 1, selectionEnd: 1, replacementStart: len - 1, replacementEnd: len });
  // While composing, the composition is drawn at the caret and the model is untouched.
  assert.equal(await page.evaluate(() => window.__zazaShell.editor.view.compText), 'ê');
  assert.equal((await texts())[2], `${t0[2]} Vie`);
  await cdp.send('Input.imeSetComposition', { text: 'ệ', selectionStart: 1, selectionEnd: 1 });
  await cdp.send('Input.insertText', { text: 'ệ' });
  await page.keyboard.type('t ');
  // A whole word in preedit: "T", "Ti", "Tie", "Tiê", "Tiến", "Tiếng", committed once.
  for (const step of ['T', 'Ti', 'Tie', 'Tiê', 'Tiến', 'Tiếng']) {
    await cdp.send('Input.imeSetComposition', { text: step, selectionStart: step.length, selectionEnd: step.length });
  }
  await cdp.send('Input.insertText', { text: 'Tiếng' });
  const want = `${t0[2]} Việt Tiếng`;
  assert.equal((await texts())[2], want);
  assert.deepEqual(await caret(), { p: 2, ch: bytes(want) });
  await laidOut(2, want);
  assert.ok(await caretAfterCluster());
});

test('a selection across two paragraphs: Delete removes it, undo brings it back, redo again', async () => {
  await open(pyDocx(path.join(work, 'c.docx'), TEXT_DOC));
  const t0 = await texts();
  await clickAt(1, bytes('Đoạn một'));
  await page.keyboard.press('Shift+ArrowDown');
  const sel = await page.evaluate(() => window.__zazaShell.editor.view.selRange());
  assert.equal(sel.a.p, 1);
  assert.equal(sel.b.p, 2);
  await page.keyboard.press('Delete');
  const joined = await texts();
  assert.equal(joined.length, t0.length - 1);
  assert.ok(joined[1].startsWith('Đoạn một') && joined[1].length < t0[1].length + t0[2].length, joined[1]);
  assert.deepEqual(await caret(), sel.a);
  await laidOut(1, joined[1]);
  await page.keyboard.press('Control+z');
  assert.deepEqual(await texts(), t0);
  await page.locator('.toast', { hasText: 'Đã hoàn tác' }).locator('.toast-action', { hasText: 'Làm lại' }).waitFor();
  await laidOut(2, t0[2]);
  await page.keyboard.press('Control+Shift+z');
  assert.deepEqual(await texts(), joined);
  await laidOut(1, joined[1]);
});

test('typing over a selection that spans paragraphs replaces the whole selection', async () => {
  await open(pyDocx(path.join(work, 'd.docx'), TEXT_DOC));
  const t0 = await texts();
  // From the middle of paragraph 1 to the middle of paragraph 3, the caret at the end.
  await clickAt(1, bytes('Đoạn'));
  await page.keyboard.down('Shift');
  for (let i = 0; i < 2; i++) await page.keyboard.press('ArrowDown');
  await page.keyboard.up('Shift');
  const sel = await page.evaluate(() => window.__zazaShell.editor.view.selRange());
  assert.deepEqual([sel.a.p, sel.b.p], [1, 3]);
  await page.keyboard.type('X');
  const t = await texts();
  assert.equal(t.length, t0.length - 2);
  const tail = Buffer.from(t0[3]).subarray(sel.b.ch).toString();
  assert.equal(t[1], `ĐoạnX${tail}`);
  await laidOut(1, t[1]);
});

test('Enter at two places: every paragraph keeps its own style, on the page and in the saved file', async () => {
  await open(pyDocx(path.join(work, 'styles.docx'), `
d.add_heading('Báo cáo năm', level=1)
d.add_paragraph('Đoạn một của văn bản.')
d.add_heading('Mục hai', level=2)
d.add_paragraph('Đoạn cuối.', style='Quote')
`));
  // Enter inside the heading, then at the end of the last paragraph and a word there: paragraphs
  // are added at two places at once, with changed ones on both sides of the unchanged middle.
  await clickAt(0, bytes('Báo cáo'));
  await page.keyboard.press('Enter');
  await laidOut(4, 'Đoạn cuối.');
  await clickAt(4, bytes('Đoạn cuối.'));
  await page.keyboard.press('Enter');
  await page.keyboard.type('Thêm');
  const want = ['Báo cáo', ' năm', 'Đoạn một của văn bản.', 'Mục hai', 'Đoạn cuối.', 'Thêm'];
  assert.deepEqual(await texts(), want);
  await laidOut(5, 'Thêm');
  // On the page the heading's second half is still drawn as the heading, the body text as body.
  const heights = await page.evaluate(() => {
    const v = window.__zazaShell.editor.view;
    return [0, 1, 2, 3].map((p) => Math.max(...(v.geom.byPara.get(p) || []).map((b) => b.h)));
  });
  assert.equal(heights[1], heights[0], JSON.stringify(heights));
  assert.ok(heights[2] < heights[1] && heights[2] < heights[3], JSON.stringify(heights));
  const saved = await saveDocx(page, path.join(work, 'styles-saved.docx'));
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, json, docx
print(json.dumps([[p.text, p.style.name] for p in docx.Document(sys.argv[1]).paragraphs]))
`, saved], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(JSON.parse(r.stdout), [['Báo cáo', 'Heading 1'], [' năm', 'Heading 1'],
    ['Đoạn một của văn bản.', 'Normal'], ['Mục hai', 'Heading 2'], ['Đoạn cuối.', 'Quote'], ['Thêm', 'Quote']]);
});

test('Enter in a list continues it with the next label; Enter on an empty item ends it', async () => {
  await open(pyDocx(path.join(work, 'list.docx'), LIST_DOC));
  assert.deepEqual(await texts(), ['Danh sách:', '1.\tMột', '2.\tHai', '3.\tBa', 'Hết.']);
  await clickAt(3, bytes('3.\tBa'));
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__zazaShell.editor.view.texts()[4] === '4.\t');
  await laidOut(4, '4.\t');
  await page.keyboard.type('Bốn');
  await laidOut(4, '4.\tBốn');
  assert.deepEqual(await caret(), { p: 4, ch: bytes('4.\tBốn') });
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__zazaShell.editor.view.texts()[5] === '5.\t');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__zazaShell.editor.view.texts()[5] === '');
  assert.deepEqual(await texts(), ['Danh sách:', '1.\tMột', '2.\tHai', '3.\tBa', '4.\tBốn', '', 'Hết.']);
  await page.keyboard.type('Sau danh sách');
  await laidOut(5, 'Sau danh sách');
  // It stays out of the list: once the layout shows the texts as they are (a label written
  // into it would be laid out again first), it has no label.
  await page.waitForFunction(() => {
    const v = window.__zazaShell.editor.view;
    return v.meta && JSON.stringify(v.meta.text) === JSON.stringify(v.texts());
  });
  assert.equal((await texts())[5], 'Sau danh sách');
  await page.screenshot({ path: path.join(shots, 'edit-list.png') });
});

test('a list item moved a level down is renumbered even when the layout before it answers after the change', async () => {
  await open(pyDocx(path.join(work, 'list-level.docx'), LIST_DOC));
  assert.deepEqual(await texts(), ['Danh sách:', '1.\tMột', '2.\tHai', '3.\tBa', 'Hết.']);
  await laidOut(3, '3.\tBa');
  // Under load the reply of the render before an edit can land after the edit and before the
  // edit's own render leaves: here the layout on screen comes again right after the level change.
  await page.evaluate(() => {
    const ed = window.__zazaShell.editor;
    const v = ed.view;
    const before = { id: Number(v.pageV.slice(1)), n: v.pages.length, meta: v.meta, layoutMs: 0 };
    v.caret = { p: 2, ch: 0 };
    ed.fmt.changeListLevel(2, 1);
    ed.applyRender(before);
  });
  // The level's own render renumbers what follows.
  await page.waitForFunction(() => window.__zazaShell.editor.view.texts()[3] === '2.\tBa', null, { timeout: 30000 });
  const t = await texts();
  assert.ok(t[2].endsWith('\tHai') && t[2] !== '2.\tHai', t[2]);
  assert.deepEqual([t[1], t[4]], ['1.\tMột', 'Hết.']);
});

test('copy gives plain text; pasted plain text becomes paragraphs, pasted HTML text and marks', async () => {
  await open(pyDocx(path.join(work, 'e.docx'), TEXT_DOC));
  const t0 = await texts();
  await clickAt(1, 0);
  await page.keyboard.press('Shift+End');
  const copied = await page.evaluate(() => {
    const dt = new DataTransfer();
    document.getElementById('ime').dispatchEvent(new ClipboardEvent('copy', { clipboardData: dt, bubbles: true, cancelable: true }));
    return [dt.getData('text/plain'), dt.getData('text/html')];
  });
  assert.deepEqual(copied, [t0[1], '']);
  await page.keyboard.press('End');
  const paste = (data) => page.evaluate((data) => {
    const dt = new DataTransfer();
    for (const [k, v] of Object.entries(data)) dt.setData(k, v);
    document.getElementById('ime').dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
  }, data);
  await paste({ 'text/plain': ' dán một\r\ndòng hai' });
  let t = await texts();
  assert.deepEqual(t.slice(1, 3), [`${t0[1]} dán một`, 'dòng hai']);
  assert.deepEqual(await caret(), { p: 2, ch: bytes('dòng hai') });
  await paste({ 'text/html': '<p><b>đậm</b> thường<img src=x onerror="window.__pwned=1"></p><script>window.__pwned=2</script>', 'text/plain': 'x' });
  t = await texts();
  assert.equal(t[2], 'dòng haiđậm thường');
  await laidOut(2, t[2]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.locator('#view img, #toasts img').count(), 0);
  const bold = await page.evaluate(() => window.__zazaShell.editor.editing.model.deltas(2).filter((r) => r.attributes && r.attributes.bold).map((r) => r.insert));
  assert.deepEqual(bold, ['đậm']);
});

test('a key binding set in the customisation dialog, keys typed in any order, runs its command on the selection', async () => {
  await open(pyDocx(path.join(work, 'keys.docx'), TEXT_DOC));
  await page.evaluate(() => localStorage.removeItem('zaza-user-keys'));
  await page.evaluate(() => window.__zazaShell.commands.run('tools.customizeKeyboard'));
  const form = page.locator('form.fd');
  await form.waitFor();
  // Only the bindable commands the page has are offered.
  assert.deepEqual(await form.locator('select option').evaluateAll((o) => o.map((x) => [x.value, x.textContent])),
    [['format.highlight', 'Tô sáng'], ['insert.pageBreak', 'Ngắt trang'], ['insert.table', 'Chèn bảng'],
      ['review.trackChanges', 'Theo dõi thay đổi'],
      ['review.newComment', 'Nhận xét mới'], ['references.footnote', 'Chú thích cuối trang'],
      ['view.navigationPane', 'Ngăn dẫn hướng'], ['review.spelling', 'Kiểm tra chính tả'], ['format.superscript', 'Chỉ số trên'],
      ['format.subscript', 'Chỉ số dưới']]);
  await form.locator('input[type="text"]').fill('Alt+Ctrl+B');
  await form.locator('.fd-ok').click();
  await page.locator('.toast', { hasText: 'Đã gán ctrl+alt+b → Tô sáng' }).waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem('zaza-user-keys')), '{"ctrl+alt+b":"format.highlight"}');

  await clickAt(1, 0);
  await page.keyboard.press('Shift+End');
  await page.keyboard.press('Control+Alt+b');
  const marked = await page.evaluate(() => window.__zazaShell.editor.editing.model.deltas(1)
    .filter((r) => r.attributes && r.attributes.hl === 'yellow').map((r) => r.insert).join(''));
  assert.equal(marked, 'Đoạn một của văn bản.');

  // Keys that name no key besides the modifiers are refused with a message, the binding kept.
  await page.evaluate(() => window.__zazaShell.commands.run('tools.customizeKeyboard'));
  await form.locator('input[type="text"]').fill('Ctrl+Shift');
  await form.locator('.fd-ok').click();
  await page.locator('.toast.err', { hasText: 'Phím tắt không hợp lệ: Ctrl+Shift' }).waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem('zaza-user-keys')), '{"ctrl+alt+b":"format.highlight"}');
  await page.evaluate(() => localStorage.removeItem('zaza-user-keys'));
});

test('two windows of a room typing at once converge, and each shows the other\'s caret', async () => {
  const file = pyDocx(path.join(work, 'room.docx'), TEXT_DOC);
  await page.goto(`${base}/?mode=bc&room=go-${Date.now()}`);
  const room = new URL(page.url()).searchParams.get('room');
  await page.locator('#file').setInputFiles(file);
  await page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model, null, { timeout: 60000 });
  const other = await browser.newPage();
  try {
    await other.goto(`${base}/?mode=bc&room=${room}&join=1`);
    await other.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model, null, { timeout: 60000 });
    const t0 = await texts();
    const clickIn = async (p, para) => {
      const at = await p.evaluate((para) => {
        const v = window.__zazaShell.editor.view;
        const t = v.texts()[para];
        const r = v.caretRectFor({ p: para, ch: new TextEncoder().encode(t).length });
        const c = v.pageRectToClient(r.pg, r.x, r.y, 0, r.h);
        return { x: c.left + 1, y: c.top + c.height / 2 };
      }, para);
      await p.mouse.click(at.x, at.y);
    };
    await clickIn(page, 1);
    await clickIn(other, 3);
    await Promise.all([page.keyboard.type(' của tôi'), other.keyboard.type(' — người kia')]);
    const want = [...t0];
    want[1] += ' của tôi';
    want[3] += ' — người kia';
    for (const p of [page, other]) {
      await p.waitForFunction((w) => JSON.stringify(window.__zazaShell.editor.view.texts()) === w, JSON.stringify(want));
    }
    // The other window's caret is known here, at the end of what it typed.
    await page.waitForFunction((ch) => window.__zazaShell.session.remoteCarets().some((r) => r.caret.p === 3 && r.caret.ch === ch),
      bytes(want[3]));
    await laidOut(3, want[3]);
  } finally {
    await other.close();
  }
});

// Watches the page's workers from the next page load on: what is posted to them is listed
// (type, id and page), and the replies `window.__workers.holding(reply)` picks are held back
// until `window.__workers.release()`.
async function watchWorkers() {
  await page.addInitScript(() => {
    if (window.__workers) return;
    const w = { posted: [], holding: () => false, held: [], all: [] };
    w.release = () => {
      w.holding = () => false;
      for (const deliver of w.held.splice(0)) deliver();
    };
    window.__workers = w;
    window.Worker = class extends window.Worker {
      constructor(...a) {
        super(...a);
        w.all.push(this);
      }
      postMessage(msg, transfer) {
        // Replies read from shared memory in the key's frame pass by the held messages: a page
        // opened with this parameter gets its replies as messages only, as without the mailbox.
        if (msg?.type === 'mailbox' && new URLSearchParams(location.search).has('test-messages-only')) {
          throw new Error('replies as messages only');
        }
        w.posted.push({ type: msg?.type, id: msg?.id, i: msg?.i });
        return super.postMessage(msg, transfer);
      }
      set onmessage(fn) {
        super.onmessage = (ev) => {
          if (w.holding(ev.data)) w.held.push(() => fn.call(this, ev));
          else fn.call(this, ev);
        };
      }
    };
  });
}

test('layouts overtaken by later ones still count: after Enter and a letter in quick succession every page has its boxes', async () => {
  await watchWorkers();
  // Twelve pages of text: Enter near the top moves the text of every page. Then twelve pages
  // that each end in a page break: the Enter's layout meets the pages after the first again, and
  // they come as moved, not as boxes.
  const docs = [
    [pyDocx(path.join(work, 'long.docx'), `
from docx.enum.text import WD_BREAK
for i in range(12):
    for j in range(8):
        d.add_paragraph(f'Trang {i + 1}, đoạn {j + 1}: Tiếng Việt có dấu, những con số và đường đi.')
`), false],
    [pagedDocx('moved.docx', 12, 8), true],
  ];
  for (const [file, moves] of docs) {
    await open(file, '?test-messages-only');
    // The moves the view was told of, in layouts shown and overtaken.
    await page.evaluate(() => {
      const v = window.__zazaShell.editor.view;
      window.__moves = [];
      for (const k of ['applyRender', 'applyStaleRender']) {
        const was = v[k].bind(v);
        v[k] = (r) => {
          if (r.meta.gmove) window.__moves.push(r.meta.gmove);
          return was(r);
        };
      }
    });
    await clickAt(0, 0);
    const posted = () => page.evaluate(() => window.__workers.posted.filter((m) => m.type === 'render').length);
    for (let k = 0; k < 3; k++) {
      // The Enter's layout is asked for and its answer held back until the letter's layout is
      // asked for too: the Enter's layout is overtaken.
      const n = await posted();
      await page.evaluate(() => { window.__workers.holding = (m) => m?.type === 'rendered'; });
      await page.keyboard.press('Enter');
      await page.waitForFunction((n) => window.__workers.posted.filter((m) => m.type === 'render').length > n, n);
      await page.keyboard.type('x');
      await page.waitForFunction((n) => window.__workers.posted.filter((m) => m.type === 'render').length > n + 1, n);
      await page.evaluate(() => window.__workers.release());
    }
    await page.waitForFunction(() => {
      const v = window.__zazaShell.editor.view;
      return v.meta && JSON.stringify(v.meta.text) === JSON.stringify(v.texts());
    }, null, { timeout: 60000 });
    // Every paragraph's boxes spell its text, on every page.
    const wrong = await page.evaluate(() => {
      const v = window.__zazaShell.editor.view;
      return v.texts().map((t, p) => [p, t, v.geom.textIn({ p, ch: 0 }, { p, ch: 1e9 })]).filter(([, t, laid]) => t !== laid);
    });
    assert.deepEqual(wrong, [], file);
    // The caret stands after the last letter typed, and a paragraph on the last page is found
    // where its boxes are.
    assert.ok(await caretAfterCluster(), file);
    const last = await page.evaluate(() => {
      const v = window.__zazaShell.editor.view;
      const p = v.texts().length - 1;
      const r = v.geom.caretRectFor({ p, ch: 0 });
      return r && v.geom.hit(r.pg, r.x + 1, r.y + r.h / 2)?.p === p && r.pg === v.pageCount - 1;
    });
    assert.ok(last, file);
    // The case arose: each Enter's layout was overtaken, and moved pages were told as such.
    assert.ok(await page.evaluate(() => window.__zazaShell.editor.view.staleRenders) >= 3, file);
    assert.equal(await page.evaluate(() => window.__moves.length > 0), moves, file);
  }
});

// A document of `pages` pages of `paras` paragraphs each, every page ending in a page break.
function pagedDocx(name, pages, paras) {
  return pyDocx(path.join(work, name), `
from docx.enum.text import WD_BREAK
for i in range(${pages}):
    for j in range(${paras}):
        d.add_paragraph(f'Trang {i + 1}, đoạn {j + 1}: Tiếng Việt có dấu, những con số và đường đi.')
    d.paragraphs[-1].add_run().add_break(WD_BREAK.PAGE)
`);
}

test('typing fast on a later page: once the letters stop, that page shows the layout holding all of them', async () => {
  await open(pagedDocx('fast.docx', 6, 8));
  const pg = 3;
  await page.evaluate((pg) => document.querySelector(`#view .pagebox[data-page="${pg}"]`).scrollIntoView(), pg);
  await page.waitForSelector(`#view .pagebox[data-page="${pg}"] canvas.page[data-shown="worker"]`);
  const p = pg * 8 + 2;
  const t0 = await texts();
  await clickAt(p, bytes(t0[p]));
  const typed = ' gõ thật nhanh mà không dừng';
  await page.keyboard.type(typed);
  const want = t0[p] + typed;
  assert.equal((await texts())[p], want);
  // The page's canvas shows the worker's picture of the layout that holds every letter, and the
  // screen-reader mirror has the paragraph as typed.
  await page.waitForFunction(([pg, p, want]) => {
    const v = window.__zazaShell.editor.view;
    const c = document.querySelector(`#view .pagebox[data-page="${pg}"] canvas.page`);
    return v.geom.textIn({ p, ch: 0 }, { p, ch: 1e9 }) === want && JSON.stringify(v.meta.text) === JSON.stringify(v.texts()) &&
      c.dataset.shown === 'worker' && c.dataset.v === v.pageV;
  }, [pg, p, want]);
  // The mirror follows once the screen shows the layout.
  await page.waitForFunction(([p, want]) => document.querySelector(`#a11yMirror #a11yp${p}`).textContent === want, [p, want]);
  assert.ok(await caretAfterCluster(), 'the caret is drawn after the last letter');
});

test('typing brings only the changed rows of the page; the picture they make equals a whole fresh raster', async () => {
  await open(pyDocx(path.join(work, 'band.docx'), `
for j in range(14):
    d.add_paragraph(f'Đoạn {j + 1}: Tiếng Việt có dấu, những con số và đường đi dài của văn bản.')
`));
  await page.evaluate(() => {
    const v = window.__zazaShell.editor.view;
    const put = v.putPicture.bind(v);
    window.__bands = [];
    v.putPicture = (i, w, h, rgba, band = {}) => {
      if (band.base !== undefined) window.__bands.push({ i, y: band.y, h });
      put(i, w, h, rgba, band);
    };
  });
  const t0 = await texts();
  await clickAt(4, bytes(t0[4]));
  for (const letters of [' Xin', ' chào', 'ế']) {
    await page.keyboard.type(letters);
    const want = (await texts())[4];
    await laidOut(4, want);
  }
  const bands = await page.evaluate(() => window.__bands);
  const height = await page.evaluate(() => window.__zazaShell.editor.view.pages[0].full.canvas.height);
  assert.ok(bands.some((b) => b.i === 0 && b.h > 0 && b.h < height / 4), JSON.stringify(bands));
  assert.deepEqual(await sameAsFresh(), { whole: true, picture: true });
});

// Whether page 1's kept whole raster equals the one a worker of its own paints after laying the
// document out afresh with the same ops, and whether the picture on the page equals that raster
// scaled down as the view does it.
function sameAsFresh() {
  return page.evaluate(async () => {
    const v = window.__zazaShell.editor.view;
    const kept = v.pages[0].full;
    const esc = (t) => String(t).replace(/\\/g, '\\\\').replace(/\t/g, '\\t').replace(/\n/g, '\\n');
    const ops = window.__zazaShell.session.engineSeq().map((o) => `${o[0]}\t${o[1]}\t${o[2]}\t${esc(o[3])}\n`).join('');
    const doc = await (await fetch(`/doc-bytes?d=s&ts=${Date.now()}`)).arrayBuffer();
    const w = new Worker('/worker.js');
    const reply = (type) => new Promise((resolve) => w.addEventListener('message', function on(e) {
      if (e.data.type === type || e.data.type === 'error') {
        w.removeEventListener('message', on);
        resolve(e.data);
      }
    }));
    w.postMessage({ type: 'init', wasmUrl: '/engine.wasm', doc }, [doc]);
    await reply('ready');
    w.postMessage({ type: 'render', id: 1, ops, view: [0, 0] });
    await reply('rendered');
    w.postMessage({ type: 'page', id: 1, i: 0, scaleMilli: kept.scale });
    const fresh = await reply('page');
    w.terminate();
    const pixels = (c) => c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const equal = (a, b) => a.length === b.length && a.every((x, k) => x === b[k]);
    const whole = equal(pixels(kept.canvas), new Uint8ClampedArray(fresh.rgba.buffer));
    const shown = pixels(v.images[0]);
    v.putPicture(0, fresh.w, fresh.h, fresh.rgba, { key: fresh.key, scaleMilli: kept.scale });
    return { whole, picture: equal(shown, pixels(v.images[0])) };
  });
}

test('after a letter the page\'s rows come with the layout, unasked; a kept raster dropped meanwhile brings the whole page', async () => {
  await watchWorkers();
  await open(pyDocx(path.join(work, 'unasked.docx'), `
for j in range(14):
    d.add_paragraph(f'Đoạn {j + 1}: Tiếng Việt có dấu, những con số và đường đi dài của văn bản.')
`));
  const t0 = await texts();
  await clickAt(4, bytes(t0[4]));
  await page.keyboard.type(' Xin');
  await laidOut(4, (await texts())[4]);
  const asked = () => page.evaluate(() => window.__workers.posted.splice(0).filter((m) => m.type === 'page').map((m) => m.i));
  await asked();
  await page.keyboard.type('h');
  await laidOut(4, (await texts())[4]);
  assert.deepEqual(await asked(), [], 'page 1 was not asked for');
  assert.deepEqual(await sameAsFresh(), { whole: true, picture: true });

  // The kept raster goes while the rows against it are on their way: the whole page is asked for.
  // The rows come as a message here, which the test holds (no shared mailbox to read them from).
  await asked();
  await page.evaluate(() => {
    for (const w of window.__workers.all) w.postMessage({ type: 'mailbox', buffer: null });
    window.__workers.holding = (m) => m?.type === 'page' && m.first;
  });
  await page.keyboard.type('a');
  await page.waitForFunction(() => window.__workers.held.length === 1);
  await page.evaluate(() => {
    window.__zazaShell.editor.view.pages[0].full = null;
    window.__workers.release();
  });
  await laidOut(4, (await texts())[4]);
  assert.deepEqual(await asked(), [0]);
  assert.deepEqual(await sameAsFresh(), { whole: true, picture: true });
});

test('a wrap\'s rows on screen come first and the rest after; letters typed before the rest is in leave the page as a fresh paint', async () => {
  await watchWorkers();
  await open(pyDocx(path.join(work, 'wraprest.docx'), `
for j in range(30):
    d.add_paragraph(f'Đoạn {j + 1}: Tiếng Việt có dấu, những con số.')
`));
  const t0 = await texts();
  await clickAt(2, 0);
  // Every reply from the wrap's rest on is held, in order, while the letters are typed.
  await page.evaluate(() => {
    const w = window.__workers;
    w.holding = (m) => w.held.length > 0 || (m?.type === 'page' && m.rest === true);
  });
  const word = 'Xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx ';
  await page.keyboard.insertText(word);
  await page.waitForFunction(() => window.__workers.held.length > 0);
  await page.keyboard.type('ab');
  const want = `${word}ab${t0[2]}`;
  await page.waitForFunction((want) => window.__zazaShell.editor.view.texts()[2] === want, want);
  await page.evaluate(() => window.__workers.release());
  await laidOut(2, want);
  // The word wrapped its paragraph (its rest was held above, so its band was split).
  assert.ok(await page.evaluate(() => window.__zazaShell.editor.view.geom.lines().filter((l) => l.stops.some((s) => s.p === 2)).length > 1));
  assert.deepEqual(await sameAsFresh(), { whole: true, picture: true });
});

test('after a burst of letters the caret stands after them over the page, and the ribbon follows the caret into bold text', async () => {
  await open(pyDocx(path.join(work, 'burst.docx'), TEXT_DOC));
  const t0 = await texts();
  await clickAt(2, bytes(t0[2]));
  await page.keyboard.type(' nhanh');
  const want = `${t0[2]} nhanh`;
  await laidOut(2, want);
  // The caret is an element over its page, where the caret rectangle says, shown.
  const mark = () => page.evaluate(() => {
    const v = window.__zazaShell.editor.view;
    const r = v.caretRect();
    const el = document.querySelector('#view .pagebox .caretmark');
    const c = v.pageRectToClient(r.pg, r.x, r.y, 0, r.h);
    const b = el.getBoundingClientRect();
    return { page: el.parentNode.dataset.page, dx: Math.abs(b.left + b.width / 2 - c.left), dy: Math.abs(b.top - c.top), shown: getComputedStyle(el).display !== 'none' };
  });
  assert.ok(await caretAfterCluster(), 'the caret is drawn after the last letter');
  const m = await mark();
  assert.equal(m.page, '0');
  assert.ok(m.shown && m.dx < 1.5 && m.dy < 1.5, JSON.stringify(m));
  // Bold text before the caret: a key into it brings the ribbon's bold button on, one out of it off,
  // without anything asking the ribbon to refresh.
  await page.evaluate(() => window.__zazaShell.editor.editing.model.formatRange(2, 0, 4, { bold: true }));
  const bold = (on) => page.waitForFunction((on) => document.querySelector('.rb-panel[data-tab="Home"] [data-cmd="format.bold"]').getAttribute('aria-pressed') === on, on ? 'true' : 'false');
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowRight');
  await bold(true);
  await page.keyboard.press('End');
  await bold(false);
  assert.deepEqual(await caret(), { p: 2, ch: bytes(want) });
});

test('a page a layout did not change keeps its canvas: it is not painted again, and it says it shows the new layout', async () => {
  await open(pagedDocx('still.docx', 3, 4));
  await page.waitForSelector('#view .pagebox[data-page="1"] canvas.page[data-shown="worker"]');
  await page.evaluate(() => {
    window.__paints = 0;
    const second = document.querySelector('#view .pagebox[data-page="1"] canvas.page');
    const draw = CanvasRenderingContext2D.prototype.drawImage;
    CanvasRenderingContext2D.prototype.drawImage = function (...a) {
      if (this.canvas === second) window.__paints++;
      return draw.apply(this, a);
    };
  });
  const t0 = await texts();
  await clickAt(1, bytes(t0[1]));
  await page.keyboard.type('z');
  await laidOut(1, (await texts())[1]);
  await page.keyboard.press('ArrowLeft');
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  const second = await page.evaluate(() => {
    const c = document.querySelector('#view .pagebox[data-page="1"] canvas.page');
    return { paints: window.__paints, current: c.dataset.v === window.__zazaShell.editor.view.pageV };
  });
  assert.deepEqual(second, { paints: 0, current: true });
});

// What the raster tests below use in the page: the next frame done, reproducible noise pixels, a
// canvas's pixels.
const installRasterAids = () => page.evaluate(() => {
  const noise = (n, seed) => {
    const a = new Uint8Array(n);
    let x = seed;
    for (let k = 0; k < n; k++) {
      x = (x * 1103515245 + 12345) >>> 0;
      a[k] = (k & 3) === 3 ? 255 : x >>> 24;
    }
    return a;
  };
  window.__rasterAids = {
    frame: () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))),
    noise,
    pixels: (p) => p.getContext('2d').getImageData(0, 0, p.width, p.height).data,
  };
});

test('rows put into a kept raster make the picture a whole scale-down makes, at half size and at other sizes', async () => {
  await open(pyDocx(path.join(work, 'rescale.docx'), `
d.add_paragraph('Một trang.')
`));
  await installRasterAids();
  const wrong = await page.evaluate(async () => {
    const v = window.__zazaShell.editor.view;
    const c = v.canvases[0];
    const { frame, noise, pixels } = window.__rasterAids;
    const out = [];
    // Twice the canvas (the scaled-rows path) and a little more (the whole page scaled clipped).
    for (const [w, h] of [[c.width * 2, c.height * 2], [c.width * 2 + 3, c.height * 2 + 5]]) {
      // A line or two, and a tall band (a wrapped line moves the rest of the page).
      for (const [y, rows] of [[0, 9], [37, 33], [Math.floor(h / 2) + 1, 40], [h - 33, 33], [41, Math.floor(h * 0.6)]]) {
        const whole = noise(w * h * 4, 7);
        v.putPicture(0, w, h, whole.slice(), { key: 'a', scaleMilli: 500 });
        const band = noise(w * rows * 4, y + 1);
        v.putPicture(0, w, rows, band, { base: 'a', key: 'b', y, scaleMilli: 500 });
        // A tall band's rows off screen are scaled after the frame.
        await frame();
        const shown = pixels(v.images[0]);
        whole.set(band, y * w * 4);
        v.putPicture(0, w, h, whole, { key: 'c', scaleMilli: 500 });
        const want = pixels(v.images[0]);
        let diff = 0;
        for (let k = 0; k < want.length; k++) if (shown[k] !== want[k]) diff++;
        if (diff || shown.length !== want.length) out.push({ w, h, y, rows, diff });
      }
    }
    return out;
  });
  assert.deepEqual(wrong, []);
});

test('a tall band on a page half off screen: its rows on screen are shown in the put, the rest after the frame, all as a whole scale-down', async () => {
  await open(pyDocx(path.join(work, 'seen.docx'), `
for k in range(3):
    d.add_paragraph('Trang %d.' % k)
    if k < 2:
        d.add_page_break()
`));
  await installRasterAids();
  const wrong = await page.evaluate(async () => {
    const v = window.__zazaShell.editor.view;
    const c = v.canvases[0];
    const { frame, noise, pixels } = window.__rasterAids;
    const differ = (a, b, r0, r1) => {
      let n = 0;
      for (let k = r0 * c.width * 4; k < r1 * c.width * 4; k++) if (a[k] !== b[k]) n++;
      return n;
    };
    // The upper half of page 1 above the view.
    const r = c.getBoundingClientRect();
    v.host.scrollTop += r.top - v.host.getBoundingClientRect().top + r.height / 2;
    await frame();
    // The canvas rows on screen now (a row short of each edge).
    const seen = c.getBoundingClientRect();
    const view = v.host.getBoundingClientRect();
    const k = c.height / seen.height;
    const top = Math.ceil((Math.max(seen.top, view.top) - seen.top) * k) + 1;
    const bottom = Math.floor((Math.min(seen.bottom, view.bottom, window.innerHeight) - seen.top) * k) - 1;
    const out = bottom > top + 50 ? [] : [{ top, bottom }];
    const w = c.width * 2, h = c.height * 2;
    // [first raster row, rows]: across the view's top edge, then above it alone.
    for (const [y, rows] of [[41, Math.floor(h * 0.8)], [10, Math.floor(h * 0.3)]]) {
      const whole = noise(w * h * 4, 7);
      const band = noise(w * rows * 4, y + 1);
      const after = whole.slice();
      after.set(band, y * w * 4);
      v.putPicture(0, w, h, after, { key: 'want', scaleMilli: 500 });
      const want = pixels(c);
      v.putPicture(0, w, h, whole, { key: 'a', scaleMilli: 500 });
      await frame();
      v.putPicture(0, w, rows, band, { base: 'a', key: 'b', y, scaleMilli: 500 });
      const split = v.pages[0].later !== null;
      const now = differ(pixels(c), want, top, bottom);
      await frame();
      const later = differ(pixels(c), want, 0, c.height) + differ(pixels(v.images[0]), want, 0, c.height);
      if (!split || now || later) out.push({ y, rows, split, now, later });
    }
    // The canvas resized before the frame: its copy of the picture is made with the rows left
    // for later in, as a copy made afresh from the whole picture is.
    const tall = Math.floor(h * 0.8);
    v.putPicture(0, w, h, noise(w * h * 4, 3), { key: 'c', scaleMilli: 500 });
    await frame();
    v.putPicture(0, w, tall, noise(w * tall * 4, 4), { base: 'c', key: 'd', y: 41, scaleMilli: 500 });
    const split = v.pages[0].later !== null;
    c.width -= 8;
    c.height -= 10;
    v.repaintPage(0);
    const shown = pixels(c);
    v.pages[0].scaled = null;
    v.repaintPage(0);
    const resized = differ(shown, pixels(c), 0, c.height);
    if (!split || resized) out.push({ resized, split });
    return out;
  });
  assert.deepEqual(wrong, []);
});

test('a colour given to text moves no box, and the page is drawn again with it', async () => {
  await open(pyDocx(path.join(work, 'colour.docx'), TEXT_DOC));
  const redPixels = () => page.evaluate(() => {
    const c = document.querySelector('#view .pagebox[data-page="0"] canvas.page');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let k = 0; k < d.length; k += 4) if (d[k] > 180 && d[k + 1] < 80 && d[k + 2] < 80) n++;
    return n;
  });
  assert.equal(await redPixels(), 0);
  const was = await page.evaluate(() => window.__zazaShell.editor.view.pageV);
  await page.evaluate(() => window.__zazaShell.editor.editing.model.formatRange(1, 0, 8, { color: 'FF0000' }));
  await page.waitForFunction((was) => {
    const v = window.__zazaShell.editor.view;
    const c = document.querySelector('#view .pagebox[data-page="0"] canvas.page');
    return v.pageV !== was && c.dataset.shown === 'worker' && c.dataset.v === v.pageV;
  }, was);
  await page.waitForFunction(() => {
    const c = document.querySelector('#view .pagebox[data-page="0"] canvas.page');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let k = 0; k < d.length; k += 4) if (d[k] > 180 && d[k + 1] < 80 && d[k + 2] < 80) return true;
    return false;
  }, null, { timeout: 5000 });
  assert.ok((await redPixels()) > 20);
});

test('until the engine worker has drawn a layout, the native answers to the edits keep the page current', async () => {
  // The worker starts but its layouts never arrive (a long first layout, or one that fails).
  const p = await browser.newPage();
  try {
    await p.addInitScript(() => {
      window.__workerReady = false;
      window.Worker = class extends window.Worker {
        set onmessage(fn) {
          super.onmessage = (ev) => {
            if (ev.data && ev.data.type === 'ready') window.__workerReady = true;
            if (!(ev.data && ev.data.type === 'rendered')) fn.call(this, ev);
          };
        }
      };
    });
    await p.goto(`${base}/`);
    await p.locator('#file').setInputFiles(pyDocx(path.join(work, 'slow.docx'), TEXT_DOC));
    await p.waitForFunction(() => window.__workerReady && window.__zazaShell.editor.editing.model, null, { timeout: 60000 });
    await p.evaluate(() => window.__zazaShell.session.model.insertAt(1, 0, 'Mới: '));
    // The native side's answer lays the edit out, and the view shows its page image.
    await p.waitForFunction(() => {
      const v = window.__zazaShell.editor.view;
      const c = document.querySelector('#view .pagebox[data-page="0"] canvas.page');
      return v.geom.textIn({ p: 1, ch: 0 }, { p: 1, ch: 1e9 }) === v.texts()[1] && c.dataset.shown === 'native' && c.dataset.v === v.pageV;
    }, null, { timeout: 20000 });
    assert.ok((await p.evaluate(() => window.__zazaShell.editor.view.texts()[1])).startsWith('Mới: '));
  } finally {
    await p.close();
  }
});

test('keys typed the moment page 1 shows, before the page has its document model, are all in the document', async () => {
  // A 10-page invoice; its engine module is held back until the keys are typed, as a slow first
  // compile holds it (the page's model and worker are made from that module).
  const file = pyDocx(path.join(work, 'invoice.docx'), `
from docx.enum.text import WD_BREAK
for i in range(10):
    d.add_paragraph(f'Hoá đơn số {i + 1}: Công ty Sao Việt, mặt hàng giấy in, số lượng {i + 3}, đơn giá 52.000 đồng.')
    for j in range(6): d.add_paragraph(f'Dòng {j + 1} của trang {i + 1}.')
    if i < 9: d.paragraphs[-1].add_run().add_break(WD_BREAK.PAGE)
`);
  const p = await browser.newPage();
  let release;
  const gate = new Promise((r) => { release = r; });
  try {
    await p.route('**/engine.wasm', async (route) => {
      await gate;
      await route.continue();
    });
    await p.goto(`${base}/`);
    await p.locator('#file').setInputFiles(file);
    await p.waitForSelector('#view .pagebox[data-page="0"] canvas.page[data-shown="native"]', { timeout: 60000 });
    const first = await p.evaluate(() => window.__zazaShell.editor.view.texts()[0]);
    assert.equal(await p.evaluate(() => !!window.__zazaShell.editor.editing.model), false, 'the model is not there yet');
    await clickCaret(p, 0, bytes(first));
    await p.keyboard.type(' đã thanh toán');
    await p.keyboard.press('Enter');
    await p.keyboard.type('Ghi chú: giao hàng');
    await p.keyboard.press('Backspace');
    assert.equal(await p.evaluate(() => window.__zazaShell.editor.earlyKeys() > 0), true, 'the keys wait for the model');
    release();
    await p.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model, null, { timeout: 60000 });
    const got = await p.evaluate(() => window.__zazaShell.editor.view.texts().slice(0, 3));
    assert.deepEqual(got.slice(0, 2), [`${first} đã thanh toán`, 'Ghi chú: giao hàn']);
    assert.equal(got[2], 'Dòng 1 của trang 1.');
    assert.deepEqual(await p.evaluate(() => window.__zazaShell.editor.view.caret), { p: 1, ch: bytes('Ghi chú: giao hàn') });
    // The engine worker lays the typed words out.
    await p.waitForFunction((want) => window.__zazaShell.editor.view.geom.textIn({ p: 0, ch: 0 }, { p: 0, ch: 1e9 }) === want,
      `${first} đã thanh toán`, { timeout: 60000 });
  } finally {
    release();
    await p.close();
  }
});

test('the screen-reader mirror marks the caret\'s paragraph through typing, an Enter and a selection made and dropped', async () => {
  const file = pyDocx(path.join(work, 'mirror.docx'), TEXT_DOC);
  await open(file);
  // The mirror's marks as they are, and the caret's paragraph.
  const marks = () => page.evaluate(() => {
    const root = document.getElementById('a11yMirror');
    const ids = (q) => [...root.querySelectorAll(q)].map((e) => e.id).join(',');
    return JSON.stringify({ cur: ids('[aria-current]'), sel: ids('[aria-selected]'), active: root.getAttribute('aria-activedescendant'),
      caret: window.__zazaShell.editor.view.caret.p });
  });
  const settled = (want) => page.waitForFunction(([want]) => {
    const root = document.getElementById('a11yMirror');
    const ids = (q) => [...root.querySelectorAll(q)].map((e) => e.id).join(',');
    return JSON.stringify({ cur: ids('[aria-current]'), sel: ids('[aria-selected]'), active: root.getAttribute('aria-activedescendant'),
      caret: window.__zazaShell.editor.view.caret.p }) === want;
  }, [want]).catch(async () => assert.equal(await marks(), want));
  const t0 = await texts();
  await clickAt(2, bytes(t0[2]));
  await page.keyboard.type(' thêm');
  await laidOut(2, `${t0[2]} thêm`);
  await settled(JSON.stringify({ cur: 'a11yp2', sel: '', active: 'a11yp2', caret: 2 }));
  // An Enter builds the mirror again with one paragraph more: the new caret paragraph is marked.
  await page.keyboard.press('Enter');
  await page.keyboard.type('Mới');
  await page.waitForFunction(() => document.querySelector('#a11yMirror #a11yp3')?.textContent === 'Mới');
  await settled(JSON.stringify({ cur: 'a11yp3', sel: '', active: 'a11yp3', caret: 3 }));
  await page.keyboard.press('Shift+ArrowUp');
  await settled(JSON.stringify({ cur: 'a11yp2', sel: 'a11yp2,a11yp3', active: 'a11yp2', caret: 2 }));
  await page.keyboard.press('ArrowDown');
  await settled(JSON.stringify({ cur: 'a11yp3', sel: '', active: 'a11yp3', caret: 3 }));
  await page.keyboard.type('!');
  await settled(JSON.stringify({ cur: 'a11yp3', sel: '', active: 'a11yp3', caret: 3 }));
});
