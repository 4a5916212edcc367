// User scripts in a real browser against tools/testserver: a custom function defined through its
// dialogs computes the cells of a workbook written by openpyxl over formatted numbers, and the
// downloaded workbook keeps formula and value (openpyxl, LibreOffice); a macro changes a DOCX that
// python3-docx reads back after saving; recording and replaying; the VBA view of a macro-enabled
// document lists what gsf-vba-dump lists, module names as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, writeFileSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildDir, startServer, launchChromium, saveDocx, pyDocx, openDocx, clickCaret } from './harness.mjs';
import { vbaDocm } from './vba-fixture.mjs';

const shots = path.join(buildDir, 'shots');
let server, base, browser, page, work;
const NO_LIMIT = { timeout: 0 };

function py(script, ...args) {
  const r = spawnSync('/usr/bin/python3', ['-c', script, ...args], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout;
}

const run = (id) => page.evaluate((id) => window.__zazaShell.commands.run(id), id);
const waitToast = (text) => page.waitForFunction((t) => [...document.querySelectorAll('#toasts .toast')].some((e) => e.textContent.includes(t)),
  text, NO_LIMIT);

// Answers the page's own dialog: its input and its OK button.
async function answer(title, text) {
  await page.waitForFunction((t) => { const s = document.getElementById('dlgScrim'); return s && !s.hidden && s.textContent.includes(t); }, title, NO_LIMIT);
  await page.locator('#dlgInput').fill(text);
  await page.locator('#dlgScrim .dlg-ok').click();
}

async function download(name) {
  const bytes = await page.evaluate(async () => Array.from(new Uint8Array(await (await fetch('/download')).arrayBuffer())));
  const file = path.join(work, name);
  writeFileSync(file, Buffer.from(bytes));
  return file;
}

// Columns C and D of rows 2 to 5: stored numbers, else the shown texts.
const stored = () => page.evaluate(async () => {
  const j = await (await fetch('/xlsx-snapshot?sheet=0&r0=2&c0=3&r1=5&c1=4')).json();
  const out = {};
  for (const [c, r, t] of j.values) out[`${'ABCD'[c - 1]}${r}`] = t;
  for (const [c, r, n] of j.numbers) out[`${'ABCD'[c - 1]}${r}`] = n;
  return out;
});

before(async () => {
  const s = await startServer(900);
  server = s.proc;
  base = `http://127.0.0.1:${s.port}`;
  work = mkdtempSync(path.join(tmpdir(), 'zaza-scripts-'));
  mkdirSync(shots, { recursive: true });
  browser = await launchChromium(path.join(work, 'profile'), { viewport: { width: 1280, height: 860 } });
  page = browser.pages()[0] || (await browser.newPage());
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stdin.end();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('a custom function over formatted numbers: defined, computed, saved with formula and value', async () => {
  const book = path.join(work, 'thue.xlsx');
  py(`
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws['A1'] = 'Giá'
ws['B2'] = 1234.5678
ws['B2'].number_format = '#,##0.00'
ws['B3'] = 0.12345
ws['B3'].number_format = '0.0%'
ws['B4'] = '007'
ws['C2'] = '=THUE(B2,0.1)'
ws['C3'] = '=THUE(B3,0.1)'
ws['C4'] = '=THUE(B4,"x,y")'
ws['C5'] = '=THUE(SUM(B2:B3),1)'
ws['D2'] = '=C2*2'
wb.save(sys.argv[1])
`, book);
  await page.goto(`${base}/`);
  await page.locator('#file').setInputFiles(book);
  await page.waitForSelector('#view .vsheet', NO_LIMIT);

  // A name no cell calls is saved and writes nothing.
  await run('tools.customfn.define');
  await answer('Hàm tùy chỉnh', 'KHAC');
  await answer('Hàm KHAC(args)', 'args[0]');
  await waitToast('Đã lưu hàm KHAC (chưa có ô nào dùng)');
  // A bad name is refused.
  await run('tools.customfn.define');
  await answer('Hàm tùy chỉnh', '1abc');
  await waitToast('Tên hàm không hợp lệ');

  await run('tools.customfn.define');
  await answer('Hàm tùy chỉnh', 'thue');
  await answer('Hàm THUE(args)', 'typeof args[0] === "number" ? args[0] * args[1] : args[0] + "|" + args[1]');
  await waitToast('Đã tính 4 ô với THUE');
  // The function got the cells' values, not their display texts; the native engine computes what
  // depends on the stored value.
  assert.deepEqual(await stored(), { C2: 1234.5678 * 0.1, C3: 0.12345 * 0.1, C4: '007|x,y', C5: '#VALUE!', D2: 1234.5678 * 0.1 * 2 });
  await page.screenshot({ path: path.join(shots, 'scripts-customfn.png') });

  // Another cell edited: the native recalculation keeps the custom values.
  const w = await page.evaluate(async () => (await (await fetch('/xlsx-setcells', { method: 'POST', headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ sheet: 0, cells: [{ c: 1, r: 9, v: '5' }] }) })).json()).ok);
  assert.equal(w, true);
  assert.deepEqual(await stored(), { C2: 1234.5678 * 0.1, C3: 0.12345 * 0.1, C4: '007|x,y', C5: '#VALUE!', D2: 1234.5678 * 0.1 * 2 });

  const out = await download('thue-out.xlsx');
  const got = JSON.parse(py(`
import sys, json, openpyxl
f = openpyxl.load_workbook(sys.argv[1])['Sheet']
v = openpyxl.load_workbook(sys.argv[1], data_only=True)['Sheet']
print(json.dumps([[f[c].value, v[c].value] for c in ('C2', 'C3', 'C4', 'C5', 'B2')]))
`, out));
  assert.deepEqual(got, [['=THUE(B2,0.1)', 1234.5678 * 0.1], ['=THUE(B3,0.1)', 0.12345 * 0.1], ['=THUE(B4,"x,y")', '007|x,y'],
    ['=THUE(SUM(B2:B3),1)', '#VALUE!'], [1234.5678, 1234.5678]]);

  const lo = spawnSync('soffice', ['--headless', `-env:UserInstallation=file://${work}/lo`, '--convert-to', 'csv', '--outdir', work, out],
    { encoding: 'utf8' });
  assert.equal(lo.status, 0, lo.stderr);
  assert.ok(existsSync(path.join(work, 'thue-out.csv')), lo.stdout + lo.stderr);
});

test('a macro through the command changes the document; the saved DOCX has the change', async () => {
  const file = path.join(work, 'macro.docx');
  py(`
import sys, docx
d = docx.Document()
for t in ['Giá cũ: 100', 'Không đổi', 'Giá cũ lần hai']: d.add_paragraph(t)
d.save(sys.argv[1])
`, file);
  await page.goto(`${base}/`);
  await page.locator('#file').setInputFiles(file);
  await page.waitForFunction(() => window.__zazaShell.editor.editing.model, null, NO_LIMIT);

  let asked = null;
  page.once('dialog', async (d) => {
    asked = [d.type(), d.message(), d.defaultValue()];
    await d.accept('const n = zaza.doc.replaceAll("cũ", "mới");\nconst r = await zaza.net.fetch("https://example.invalid/");\n'
      + 'zaza.doc.set(1, "await " + n + " " + r.ok + " " + r.error);');
  });
  await run('tools.macro.run');
  await waitToast('Đã chạy macro');
  assert.deepEqual(asked, ['prompt',
    'Macro (JavaScript, hỗ trợ await). API: zaza.doc.get(i) / set(i, text) / replaceAll(tìm, thay) / insert(p, ch, text) / paragraphs() / '
    + 'count(); zaza.ui.toast(msg); await zaza.net.fetch(url) (qua máy chủ trung gian)', 'zaza.ui.toast("Đoạn: " + zaza.doc.count())']);
  const offline = 'zaza.net.fetch chỉ khả dụng trên dịch vụ trực tuyến (bản offline không có máy chủ trung gian)';
  assert.deepEqual(await page.evaluate(() => window.__zazaShell.session.model.snapshot()),
    ['Giá mới: 100', `await 2 false ${offline}`, 'Giá mới lần hai']);

  // An endless macro ends with the time-limit message.
  page.once('dialog', (d) => d.accept('while (true) {}'));
  await run('tools.macro.run');
  await waitToast('Lỗi macro: macro vượt quá thời gian cho phép');

  // Record typing, then replay it.
  await run('tools.macro.record');
  await waitToast('Đang ghi macro');
  await page.evaluate(() => window.__zazaShell.session.model.insertAt(2, 3, 'abc'));
  await run('tools.macro.record');
  await waitToast('Đã ghi macro (1 thao tác) — dùng "Chạy lại macro"');
  await run('tools.macro.replay');
  await waitToast('Đã chạy lại macro');
  assert.equal(await page.evaluate(() => window.__zazaShell.session.model.snapshot()[2]), 'Giáabcabc mới lần hai');

  const saved = await saveDocx(page, path.join(work, 'macro-out.docx'));
  const paras = JSON.parse(py(`
import sys, json, docx
print(json.dumps([p.text for p in docx.Document(sys.argv[1]).paragraphs]))
`, saved));
  assert.deepEqual(paras, ['Giá mới: 100', `await 2 false ${offline}`, 'Giáabcabc mới lần hai']);
});

// Runaway scripts: each ends at its limit with its message or at a cap with the cap's, and the page
// goes on meanwhile. How long each ran and the page's longest pause are printed (figures of this
// machine and its load, not asserted); what is asserted is the message, the caps' counts, and the
// letters typed while the longest of them ran.
test('runaway macros and functions end at their limits; the page paints and takes keys meanwhile', async () => {
  const file = pyDocx(path.join(work, 'probe.docx'), ['Đoạn một', 'Đoạn hai']);
  await page.goto(`${base}/`);
  await openDocx(page, file);
  const fetches = [];
  page.on('request', (r) => { if (r.url().endsWith('/broker-fetch')) fetches.push(r.url()); });

  // In the page: the script's time, and the longest gap between two turns of a 5 ms timer and
  // between two animation frames while it ran.
  const probe = (kind, code) => page.evaluate(async ([kind, code]) => {
    const s = window.__zazaShell.scripts;
    let on = true;
    const gaps = { task: 0, frame: 0 };
    const ends = [];
    const meter = (key, next) => {
      let last = performance.now();
      const turn = () => {
        const t = performance.now();
        gaps[key] = Math.max(gaps[key], t - last);
        last = t;
        if (on) next(turn);
      };
      next(turn);
      // A thread held to the end never turns: the time since the last turn counts too.
      ends.push(() => { gaps[key] = Math.max(gaps[key], performance.now() - last); });
    };
    meter('task', (f) => setTimeout(f, 5));
    meter('frame', (f) => requestAnimationFrame(f));
    const toasts = [];
    const take = (list) => { for (const m of list) for (const n of m.addedNodes) if (n.classList?.contains('toast')) toasts.push(n.textContent); };
    const seen = new MutationObserver(take);
    seen.observe(document.getElementById('toasts'), { childList: true });
    window.__probeRunning = true;
    const t0 = performance.now();
    let result;
    if (kind === 'macro') result = (await s.runMacro(code)).error ?? 'ok';
    else {
      s.engine.define('NUOT', code);
      result = (await s.engine.computeCell('=NUOT()', () => '')).v;
    }
    const ms = performance.now() - t0;
    window.__probeRunning = false;
    on = false;
    for (const end of ends) end();
    take(seen.takeRecords());
    seen.disconnect();
    return { result, ms, gaps, toasts };
  }, [kind, code]);

  const alloc = 'let a = []; while (true) a.push("y".repeat(1e6) + a.length)';
  const edits = 'macro không được sửa tài liệu quá 10.000 lượt trong một lần chạy (mỗi 500 ký tự của đoạn được sửa tính thêm một lượt)';
  const cases = [
    // [kind, code, the end it must come to, its limit]; the ones that change the document last,
    // so that drawing their changes falls in no other's time.
    ['fn', alloc, '#TIMEOUT', 250],
    ['macro', alloc, 'macro vượt quá thời gian cho phép', 4000],
    ['macro', 'while (true) /^(a+)+$/.test("a".repeat(40) + "!")', 'macro vượt quá thời gian cho phép', 4000],
    ['macro', 'for (let i = 0; i < 200000; i++) zaza.ui.toast("t" + i)', 'macro không được hiện quá 20 thông báo trong một lần chạy', 4000],
    ['macro', 'for (let i = 0; i < 100000; i++) zaza.net.fetch("https://example.invalid/" + i)',
      'macro không được gọi zaza.net.fetch quá 20 lần trong một lần chạy', 4000],
    ['macro', 'for (let i = 0; i < 50; i++) zaza.doc.set(0, "z".repeat(1e6))', 'đoạn văn không được dài quá 100.000 ký tự', 4000],
    ['macro', 'zaza.doc.set(1, "a"); for (let i = 0; i < 40; i++) zaza.doc.replaceAll("a", "aa")',
      'đoạn văn không được dài quá 100.000 ký tự', 4000],
    // 12,000 replacements apart from one another, each in a paragraph of 24,000 letters: refused
    // whole, before the page is asked anything.
    ['macro', 'zaza.doc.set(1, "a ".repeat(12000)); zaza.doc.replaceAll("a", "b")', edits, 4000],
  ];
  const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  // The first scripts start the worker and load the interpreters: timed apart from the limits.
  const first = [await probe('macro', 'zaza.doc.count()'), await probe('fn', 'args.length')];
  assert.deepEqual(first.map((r) => r.result), ['ok', 0]);
  console.log(`probe (load ${load}) first macro and function, the worker starting: ${first.map((r) => r.ms.toFixed(0)).join(' and ')} ms`);
  for (const [kind, code, end, limit] of cases) {
    fetches.length = 0;
    let r;
    if (code === alloc && kind === 'macro') {
      // Letters typed while the first runaway runs reach the document before it ends.
      await clickCaret(page, 0, 0);
      const running = probe(kind, code);
      await page.waitForFunction(() => window.__probeRunning, null, { timeout: 4000 });
      await page.keyboard.type('xyz');
      await page.waitForFunction(() => window.__zazaShell.session.model.snapshot()[0].startsWith('xyz'), null, { timeout: 4000 });
      assert.equal(await page.evaluate(() => window.__probeRunning), true);
      r = await running;
    } else {
      r = await probe(kind, code);
    }
    assert.equal(r.result, end, code);
    if (kind === 'macro') {
      assert.equal(r.toasts.at(-1), `⚠ Lỗi macro: ${end}`, code);
      // No more toasts and requests than the caps let through.
      assert.ok(r.toasts.length <= 21, code);
      assert.ok(fetches.length <= 20, code);
    }
    console.log(`probe (load ${load}) ${kind} ${JSON.stringify(code.slice(0, 48))}: ${r.ms.toFixed(0)} ms (limit ${limit}), `
      + `longest gap ${r.gaps.task.toFixed(0)} ms between tasks, ${r.gaps.frame.toFixed(0)} ms between frames; ${r.toasts.length} toasts, ${fetches.length} requests`);
  }
  // The document kept the letters typed and what the capped macros were let do.
  const paras = await page.evaluate(() => window.__zazaShell.session.model.snapshot());
  assert.equal(paras[0], 'xyzĐoạn một');
  assert.equal(paras[1], 'a '.repeat(12000));
});

// The modules of gsf-vba-dump's listing: [name, source] in its order.
function gsfModules(file) {
  const r = spawnSync('gsf-vba-dump', [file], { encoding: 'latin1' });
  assert.equal(r.status, 0, r.stderr);
  return [...r.stdout.matchAll(/<module name="([^"]*)">\n<!\[CDATA\[([\s\S]*?)\]\]>\n<\/module>/g)].map((m) => [m[1], m[2]]);
}

test('the VBA view lists the modules gsf-vba-dump lists; names and sources are text only', async () => {
  const modules = [
    { name: 'Module1', source: 'Attribute VB_Name = "Module1"\r\nSub Hello()\r\n  MsgBox "<b>hi</b>"\r\nEnd Sub\r\n' },
    { name: '<img src=x onerror=alert(1)>', source: 'Attribute VB_Name = "x"\r\n\' <script>window.__pwned = 1;</script>\r\n' },
  ];
  const file = path.join(work, 'm.docm');
  writeFileSync(file, vbaDocm(readFileSync(path.join(work, 'macro.docx')), modules));
  const peer = gsfModules(file).sort((a, b) => (a[0] < b[0] ? -1 : 1));
  assert.equal(peer.length, 2);

  await page.goto(`${base}/`);
  await page.locator('#file').setInputFiles(file);
  await page.waitForFunction(() => window.__zazaShell.editor.editing.model, null, NO_LIMIT);
  await run('tools.vba.view');
  await page.waitForSelector('#vbaOverlay .vba-panel', NO_LIMIT);
  assert.equal(await page.locator('#vbaOverlay .vba-note').textContent(), 'chỉ xem — zaza không chạy VBA (giữ nguyên khi lưu)');
  assert.equal(await page.locator('#vbaOverlay .vba-close').getAttribute('aria-label'), 'Đóng');
  const names = await page.locator('#vbaOverlay .vba-list button').allTextContents();
  assert.deepEqual(names, peer.map((m) => m[0]));
  assert.equal(await page.locator('#vbaOverlay .vba-list button.on').textContent(), names[0]);
  // The peer runs past the end of a module's last chunk and prints what follows in its memory, so
  // its text begins with ours; ours is exactly the module's source.
  for (let i = 0; i < names.length; i++) {
    await page.locator('#vbaOverlay .vba-list button').nth(i).click();
    const shown = await page.locator('#vbaOverlay .vba-src').evaluate((e) => e.textContent);
    assert.equal(shown, modules.find((m) => m.name === names[i]).source, names[i]);
    assert.ok(peer[i][1].startsWith(shown), names[i]);
  }
  assert.equal(await page.locator('#vbaOverlay .vba-list button *, #vbaOverlay .vba-src *, #vbaOverlay img, #vbaOverlay script').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.screenshot({ path: path.join(shots, 'scripts-vba.png') });
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#vbaOverlay').count(), 0);

  // A document without a project says so.
  await page.goto(`${base}/`);
  await page.locator('#file').setInputFiles(path.join(work, 'macro.docx'));
  await page.waitForFunction(() => window.__zazaShell.editor.editing.model, null, NO_LIMIT);
  await run('tools.vba.view');
  await waitToast('Tệp này không có macro VBA');
});
