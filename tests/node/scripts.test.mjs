// User scripts on the interpreter modules the page serves (the same .wasm files): custom function
// sources and their cell texts, the bound of a run, formula calls and their arguments, macros over
// a real document model, the caps on what a macro asks of the page, the script worker the page
// ends when a script outlives its limit, and the recorder's replay on changed Vietnamese text.
import assert from 'node:assert/strict';
import { describe, test, after } from 'node:test';
import { fileURLToPath } from 'node:url';
import { Worker as ThreadWorker } from 'node:worker_threads';

import { MacroSandbox, runMacroSandboxed, cellText, TIMEOUT_MESSAGE } from '../../dadedi-zod/web/src/scripts/sandbox.js';
import { CustomFnEngine, parseCustomCall, resolveArg } from '../../dadedi-zod/web/src/scripts/customfn.js';
import { zazaApi, replayOps, snapshotLookup, modelEdit } from '../../dadedi-zod/web/src/scripts/page.js';
import { HOST_CAPS, capMessages, hostOverCopy, occurrenceRuns } from '../../dadedi-zod/web/src/scripts/hostcopy.js';
import { createScriptRunner, START_FAILED } from '../../dadedi-zod/web/src/scripts/runner.js';
import { createDoc } from '../../dadedi-zod/web/src/model/doc.js';
import { diffParas } from '../../dadedi-zod/web/src/ops/diff.js';

const jitl = new URL('../../dadedi-zod/web/node_modules/@jitl/', import.meta.url);
const SYNC = fileURLToPath(new URL('quickjs-wasmfile-release-sync/dist/emscripten-module.wasm', jitl));
const ASYNC = fileURLToPath(new URL('quickjs-wasmfile-release-asyncify/dist/emscripten-module.wasm', jitl));

const DEEP = 'function f(n) { return f(n + 1) + 1; } return f(0);';

describe('custom function sources', () => {
  test('source forms, results and their cell texts', async () => {
    const sb = await MacroSandbox.create({ moduleAddress: SYNC });
    const cases = [
      ['args[0]*args[1]', [2, 3], { t: 'num', v: 6 }, '6'],
      ['return 1/0', [], { t: 'error', v: '#NUM!' }, '#NUM!'],
      ['return Math.sqrt(-1)', [], { t: 'error', v: '#NUM!' }, '#NUM!'],
      ['while (true) {}', [], { t: 'error', v: '#TIMEOUT' }, '#TIMEOUT'],
      ['return;', [], { t: 'empty' }, ''],
      ['return null', [], { t: 'empty' }, ''],
      ['return { a: 1, b: [2] }', [], { t: 'text', v: '{"a":1,"b":[2]}' }, '{"a":1,"b":[2]}'],
      ['(a, b) => a + b', [2, 3], { t: 'num', v: 5 }, '5'],
      ['x => x > 1', [2], { t: 'bool', v: true }, 'TRUE'],
      ['function (s) { return s + "!"; }', ['chào'], { t: 'text', v: 'chào!' }, 'chào!'],
      ['args[0] * 1e21', [1], { t: 'num', v: 1e21 }, '1e+21'],
      ['0.1 + 0.2', [], { t: 'num', v: 0.30000000000000004 }, '0.30000000000000004'],
      ['args.length === 1', [], { t: 'bool', v: false }, 'FALSE'],
      // Strict mode: an undeclared name is an error, not a global.
      ['undeclared = 1; return 2;', [], { t: 'error', v: '#VALUE!' }, '#VALUE!'],
      ['throw new Error("x")', [], { t: 'error', v: '#VALUE!' }, '#VALUE!'],
      ['syntax error (', [], { t: 'error', v: '#VALUE!' }, '#VALUE!'],
      ['return 1n', [], { t: 'error', v: '#VALUE!' }, '#VALUE!'],
    ];
    for (const [src, args, calc, text] of cases) {
      const got = sb.call(src, args);
      assert.deepEqual(got, calc, src);
      assert.equal(cellText(got), text, src);
    }
    sb.dispose();
  });

  test('each call has a fresh context; recursion deeper than the host stack gives "#VALUE!" and the next call works', async () => {
    const sb = await MacroSandbox.create({ moduleAddress: SYNC });
    assert.deepEqual(sb.call('globalThis.leak = 7; return 1;', []), { t: 'num', v: 1 });
    assert.deepEqual(sb.call('return typeof globalThis.leak', []), { t: 'text', v: 'undefined' });
    for (let i = 0; i < 3; i++) {
      assert.deepEqual(sb.call(DEEP, []), { t: 'error', v: '#VALUE!' });
      if (sb.needsReady) await sb.ready();
      assert.deepEqual(sb.call('args[0] * args[1]', [2, 3]), { t: 'num', v: 6 });
      assert.deepEqual(sb.call('return (function g(n) { return n ? g(n - 1) + 1 : 0; })(2000);', []), { t: 'num', v: 2000 });
    }
  });
});

describe('formula calls', () => {
  test('parseCustomCall', () => {
    const cases = [
      ['=THUE(A1, "x,y")', { name: 'THUE', args: ['A1', ' "x,y"'] }],
      [' = thue ( ', null],
      ['=thue.vn(1)', { name: 'THUE.VN', args: ['1'] }],
      ['=THUE(SUM(A1:A2))', { name: 'THUE', args: ['SUM(A1:A2)'] }],
      ['=THUE(A1:A2)', { name: 'THUE', args: ['A1:A2'] }],
      ['=THUE(1)+1', null],
      ['=THUE(1)+F(2)', null],
      ['=THUE(1,)', { name: 'THUE', args: ['1', ''] }],
      ['=THUE()', { name: 'THUE', args: [] }],
      ['=THUE(  )', { name: 'THUE', args: [] }],
      ['=THUE(,)', { name: 'THUE', args: ['', ''] }],
      ["=THUE('a,(b', \"c)\")", { name: 'THUE', args: ["'a,(b'", ' "c)"'] }],
      ['=THUE("a)"', null],
      ['=1THUE(1)', null],
      ['A1+1', null],
    ];
    for (const [f, want] of cases) assert.deepEqual(parseCustomCall(f), want, f);
  });

  test('resolveArg and the values a function gets from a snapshot', () => {
    // B2 holds 1234.5678 shown "1,234.57", B3 0.12345 shown "12.3%", B4 the text "007", B5 TRUE,
    // B6 a formula's text result, B7 the text "12" typed as '12, B8 a formula's TRUE, B9 a
    // formula's text of digits.
    const lookup = snapshotLookup({
      values: [[2, 2, '1,234.57'], [2, 3, '12.3%'], [2, 4, '007'], [2, 5, 'TRUE'], [2, 6, 'xin chào'], [1, 1, 'a'], [2, 7, '12'],
        [2, 8, 'TRUE'], [2, 9, '0042']],
      inputs: [[2, 2, '1234.5678'], [2, 3, '0.12345'], [2, 4, '007'], [2, 5, 'TRUE'], [2, 6, '=UPPER("x")'], [1, 1, 'a'],
        [2, 7, "'12"], [2, 8, '=1=1'], [2, 9, '="0042"']],
      numbers: [[2, 2, 1234.5678], [2, 3, 0.12345]],
    });
    const cases = [
      ['B2', 1234.5678], ['$B$3', 0.12345], ['b4', '007'], ['B5', true], ['B6', 'xin chào'], ['A1', 'a'], ['Z99', null],
      ['B7', '12'], ['B8', true], ['B9', '0042'],
      ['"x,y"', 'x,y'], ["'q'", 'q'], ['  ', null], ['-1.5e2', -150], ['true', true], ['A1:B2', 'A1:B2'], ['abc', 'abc'],
    ];
    for (const [arg, want] of cases) assert.deepEqual(resolveArg(arg, lookup), want, arg);
    assert.throws(() => resolveArg('SUM(A1:A2)', lookup));
  });
});

describe('a run of custom cells', () => {
  test('results over cell values; a nested call is "#VALUE!"; after a timeout the name runs no more', async () => {
    const eng = new CustomFnEngine({ moduleAddress: SYNC });
    eng.define('thue', 'args[0] * args[1]');
    eng.define('CHAM', 'while (true) {}');
    assert.deepEqual(eng.list(), ['THUE', 'CHAM']);
    assert.ok(eng.isCustom('=thue(B2, 0.1)') && !eng.isCustom('=THUE(1)+1') && !eng.isCustom('=SUM(A1)'));
    const lookup = snapshotLookup({ values: [[2, 2, '1,234.57']], inputs: [[2, 2, '1234.5678']], numbers: [[2, 2, 1234.5678]] });
    const cells = [
      { c: 3, r: 2, f: '=THUE(B2,0.1)' },
      { c: 3, r: 3, f: '=THUE(SUM(B2:B3),0.1)' },
      { c: 3, r: 4, f: '=SUM(B2)' },
      ...Array.from({ length: 5 }, (_, i) => ({ c: 4, r: i + 1, f: '=CHAM()' })),
    ];
    let calls = 0;
    await eng.ready();
    const call = eng.sandbox.call.bind(eng.sandbox);
    eng.sandbox.call = (...a) => { calls++; return call(...a); };
    const out = await eng.run(cells, lookup, { pause: async () => {} });
    assert.deepEqual(out.map((x) => [x.c, x.r, x.value]), [
      [3, 2, String(1234.5678 * 0.1)], [3, 3, '#VALUE!'], [4, 1, '#TIMEOUT'], [4, 2, '#TIMEOUT'], [4, 3, '#TIMEOUT'], [4, 4, '#TIMEOUT'],
      [4, 5, '#TIMEOUT'],
    ]);
    // THUE once, CHAM once: its other four cells never ran.
    assert.equal(calls, 2);
  });
});

/** A real document model with these paragraphs. */
function model(paras) {
  const m = createDoc();
  m.seed(paras);
  return m;
}

describe('macros', () => {
  const run = (code, m, extra = {}) => {
    const toasts = [];
    const host = zazaApi(() => m, { toast: (t) => toasts.push(t), ...extra });
    return runMacroSandboxed(code, host, { moduleAddress: ASYNC, timeoutMs: 1500 }).then((r) => ({ ...r, toasts }));
  };

  test('the document API over the model; text holding "await " is left as written', async () => {
    const m = model(['Xin chào thế giới', 'await thế giới', 'ba']);
    const r = await run(`
      const n = zaza.doc.replaceAll("thế giới", "Việt Nam");
      zaza.doc.set(2, "await " + zaza.doc.count());
      zaza.doc.insert(0, 4, "-");
      // a comment with await inside
      const none = zaza.doc.replaceAll("", "x");
      zaza.ui.toast([n, none, zaza.doc.get(1), zaza.doc.get(9) === "", zaza.doc.paragraphs().length].join("|"));
      await null;
      zaza.doc.set(1, await Promise.resolve(zaza.doc.get(1) + "!"));`, m);
    assert.deepEqual(r, { ok: true, toasts: ['2|0|await Việt Nam|true|3'] });
    assert.deepEqual(m.snapshot(), ['Xin -chào Việt Nam', 'await Việt Nam!', 'await 3']);
  });

  test('without a model the document reads as empty and writes do nothing', async () => {
    const r = await run('zaza.doc.set(0, "x"); zaza.ui.toast(zaza.doc.count() + "/" + zaza.doc.get(0) + "/" + zaza.doc.paragraphs().length)', null);
    assert.deepEqual(r, { ok: true, toasts: ['0//0'] });
  });

  test('errors: endless loops (before and after an await), throws, deep recursion; the next macro runs', async () => {
    const m = model(['a']);
    for (const code of ['for (;;) {}', 'await null; while (true) {}']) {
      assert.deepEqual(await run(code, m), { ok: false, error: TIMEOUT_MESSAGE, toasts: [] }, code);
    }
    assert.deepEqual(await run('throw new Error("hỏng")', m), { ok: false, error: 'hỏng', toasts: [] });
    assert.deepEqual(await run('zaza.doc.nothing()', m), { ok: false, error: "TypeError: not a function", toasts: [] });
    const deep = await run('function f(n) { return f(n + 1) + 1; } f(0);', m);
    assert.equal(deep.ok, false);
    assert.match(deep.error, /stack/i);
    assert.deepEqual(await run('zaza.ui.toast(zaza.doc.get(0))', m), { ok: true, toasts: ['a'] });
  });

  test('zaza.net.fetch hands the route\'s answer to the macro, awaited anywhere; a failed request is an answer too', async () => {
    const sent = [];
    const offline = { ok: false, error: 'zaza.net.fetch chỉ khả dụng trên dịch vụ trực tuyến (bản offline không có máy chủ trung gian)' };
    const fetchJson = async (path, body) => { sent.push([path, body]); await new Promise((r) => setTimeout(r, 5)); return offline; };
    const r = await run(`
      await null;
      const a = await zaza.net.fetch("https://example.invalid/a");
      const b = await zaza.net.fetch("https://example.invalid/b", { method: "POST", headers: { x: "1" }, body: "q" });
      zaza.ui.toast(a.ok + " " + b.error);`, null, { fetchJson });
    assert.deepEqual(r, { ok: true, toasts: [`false ${offline.error}`] });
    assert.deepEqual(sent, [
      ['/broker-fetch', { url: 'https://example.invalid/a', method: 'GET', headers: {}, body: '' }],
      ['/broker-fetch', { url: 'https://example.invalid/b', method: 'POST', headers: { x: '1' }, body: 'q' }],
    ]);
    const down = await run('const a = await zaza.net.fetch("u"); zaza.ui.toast(a.ok + " " + a.error)', null,
      { fetchJson: async () => { throw new Error('mất kết nối'); } });
    assert.deepEqual(down, { ok: true, toasts: ['false mất kết nối'] });
  });
});

// A runaway that allocates: each step allocates, so the interpreter rarely gets to look at its
// deadline (each loop turn is one of its ten thousand steps between looks).
const ALLOC = 'let a = []; while (true) a.push("y".repeat(1e6) + a.length)';

describe('what a macro asks of the page', () => {
  const SMALL = { paraChars: 1000, writtenChars: 5000, edits: 50, toasts: 3, toastChars: 10, fetches: 2, fetchBytes: 2000 };
  const say = capMessages(SMALL);
  // A macro over a copy of `paras` with these caps: its result, what reached the page in order,
  // and the copy as the macro left it.
  async function run(code, paras, { caps = SMALL, answer = () => '{"ok":false}' } = {}) {
    const sent = [];
    const host = hostOverCopy(paras, { post: (items) => sent.push(...items), answer: async (req) => answer(req), caps });
    const r = await runMacroSandboxed(code, host, { moduleAddress: ASYNC, timeoutMs: 3000 });
    host.flush();
    return { r, sent, texts: host.texts() };
  }

  test('under the caps everything reaches the page in the order asked; a write of the same text is none', async () => {
    const got = await run(`zaza.doc.set(0, "xa"); zaza.doc.set(1, "b"); zaza.ui.toast("t"); zaza.doc.insert(1, 1, "y");
      zaza.doc.insert(1, 9, "😀"); zaza.doc.insert(1, 3, "|");
      const n = zaza.doc.replaceAll("x", "z"); zaza.ui.toast(n + " " + zaza.doc.count() + " " + JSON.stringify(zaza.doc.paragraphs()))`,
    ['a', 'b']);
    assert.deepEqual(got.r, { ok: true });
    // An insertion inside a surrogate pair moves to the pair's start, as the model's does.
    assert.deepEqual(got.sent, [['set', 0, 'xa'], ['toast', 't'], ['insert', 1, 1, 'y'], ['insert', 1, 2, '😀'], ['insert', 1, 2, '|'],
      ['replaceAll', 'x', 'z'], ['toast', '1 2 ["za",…']]);
    assert.deepEqual(got.texts, ['za', 'by|😀']);
  });

  test('each cap refuses with its message, the refused call changes nothing, and a caught refusal still ends the run', async () => {
    const doubling = 'zaza.doc.set(1, "a"); for (let i = 0; i < 40; i++) zaza.doc.replaceAll("a", "aa")';
    const cases = [
      // [what, code, paragraphs, caps, message, what reached the page, the copy after]
      ['a paragraph set too long', 'zaza.doc.set(0, "z".repeat(1001))', ['a', 'b'], SMALL, say.paraChars, [], ['a', 'b']],
      ['a paragraph grown by an insertion', 'zaza.doc.insert(0, 0, "z".repeat(1000))', ['a'], SMALL, say.paraChars, [], ['a']],
      ['a paragraph grown by replacements', doubling, ['', ''], { ...SMALL, edits: 1e6, writtenChars: 1e6 }, say.paraChars,
        [['set', 1, 'a'], ...Array(9).fill(['replaceAll', 'a', 'aa'])], ['', 'a'.repeat(512)]],
      // Each edit of a paragraph of 1,000 letters and more counts three.
      ['edits, weighed by the paragraph', 'for (let i = 0; i < 100; i++) zaza.doc.insert(0, 0, "y")', ['x'.repeat(1000), 'b'],
        { ...SMALL, paraChars: 1e6 }, say.edits, Array(16).fill(['insert', 0, 0, 'y']), ['y'.repeat(16) + 'x'.repeat(1000), 'b']],
      ['edits, each run of replacements counting', 'for (let i = 0; i < 100; i++) zaza.doc.replaceAll(i % 2 ? "b" : "a", i % 2 ? "a" : "b")',
        ['a a', 'aaa'], SMALL, say.edits, Array(16).fill(0).map((_, i) => ['replaceAll', i % 2 ? 'b' : 'a', i % 2 ? 'a' : 'b']), ['a a', 'aaa']],
      ['text written', 'for (let i = 0; i < 100; i++) zaza.doc.set(0, "x".repeat(900) + i)', [''], SMALL, say.writtenChars,
        Array.from({ length: 5 }, (_, i) => ['set', 0, 'x'.repeat(900) + i]), ['x'.repeat(900) + 4]],
      ['toasts, caught and called again', 'for (let i = 0; i < 1000; i++) try { zaza.ui.toast("thông báo số " + i) } catch {}\nzaza.doc.set(0, "sau")',
        ['a'], SMALL, say.toasts, [0, 1, 2].map((i) => ['toast', `thông báo số ${i}`.slice(0, 10) + '…']), ['a']],
      ['fetches, not awaited', 'for (let i = 0; i < 100000; i++) zaza.net.fetch("u" + i)', null, SMALL, say.fetches,
        [['fetch', 1, 'u0', ''], ['fetch', 2, 'u1', '']], null],
      ['bytes sent', 'await zaza.net.fetch("u", { body: "x".repeat(3000) })', null, SMALL, say.fetchBytes, [], null],
    ];
    for (const [what, code, paras, caps, message, sent, texts] of cases) {
      const got = await run(code, paras, { caps });
      assert.deepEqual(got.r, { ok: false, error: message }, what);
      assert.deepEqual(got.sent, sent, what);
      assert.deepEqual(got.texts, texts, what);
    }
    // Bytes received: the second answer goes past the cap.
    const big = JSON.stringify({ ok: true, body: 'x'.repeat(1500) });
    const got = await run('const a = await zaza.net.fetch("a"); const b = await zaza.net.fetch("b"); zaza.ui.toast("none")', null,
      { answer: () => big });
    assert.deepEqual(got.r, { ok: false, error: say.fetchBytes });
    assert.deepEqual(got.sent, [['fetch', 1, 'a', ''], ['fetch', 2, 'b', '']]);
  });

  test('replacements that follow one another are one edit', () => {
    const cases = [['aaa', 'a', [[0, 3]]], ['a b a', 'a', [[0, 1], [4, 1]]], ['aaaaa', 'aa', [[0, 2]]], ['abab ab', 'ab', [[0, 2], [5, 1]]],
      ['', 'a', []], ['xyz', 'a', []]];
    for (const [t, a, want] of cases) assert.deepEqual(occurrenceRuns(t, a), want, t);
    // On the page the text is the same as one replacement at a time.
    const m = model(['aaa bb aaaa', 'không a', 'a']);
    assert.equal(zazaApi(() => m).replaceAll('a', 'ạa'), 9);
    assert.deepEqual(m.snapshot(), ['ạaạaạa bb ạaạaạaạa', 'không ạa', 'ạa']);
  });

  test('the caps and their messages', () => {
    assert.deepEqual(capMessages(HOST_CAPS), {
      paraChars: 'đoạn văn không được dài quá 100.000 ký tự',
      writtenChars: 'macro không được ghi quá 2.000.000 ký tự vào tài liệu trong một lần chạy',
      edits: 'macro không được sửa tài liệu quá 10.000 lượt trong một lần chạy (mỗi 500 ký tự của đoạn được sửa tính thêm một lượt)',
      toasts: 'macro không được hiện quá 20 thông báo trong một lần chạy',
      fetches: 'macro không được gọi zaza.net.fetch quá 20 lần trong một lần chạy',
      fetchBytes: 'dữ liệu gửi và nhận qua zaza.net.fetch không được quá 4 MB trong một lần chạy',
    });
  });
});

// The page's Worker over the script worker in a worker thread of its own (script-worker-shim.mjs).
class ThreadedWorker {
  constructor(script = fileURLToPath(new URL('../../dadedi-zod/web/src/scriptworker.js', import.meta.url))) {
    const shim = fileURLToPath(new URL('./script-worker-shim.mjs', import.meta.url));
    this.t = new ThreadWorker(shim, { workerData: { script } });
    this.t.on('message', (data) => this.onmessage?.({ data }));
    this.t.on('error', (e) => this.onerror?.({ message: String(e?.message ?? e) }));
    this.posted = [];
  }

  postMessage(msg) {
    this.posted.push(msg);
    this.t.postMessage(msg);
  }

  terminate() { this.t.terminate(); }
}

describe('the script worker', () => {
  const runners = [];
  after(() => { for (const r of runners) r.stop(); });
  const threaded = (o = {}) => {
    const r = createScriptRunner({ createWorker: () => new ThreadedWorker(), ...o });
    runners.push(r);
    return r;
  };
  const say = capMessages(HOST_CAPS);

  test('functions: a loop stops at its deadline, an allocation by ending the worker; the next call has a new worker', async () => {
    const workers = [];
    const r = threaded({ createWorker: () => { workers.push(new ThreadedWorker()); return workers.at(-1); } });
    const eng = new CustomFnEngine({ call: (src, args) => r.call(src, args, { moduleAddress: SYNC }) });
    eng.define('THUE', 'args[0] * args[1]');
    eng.define('VONG', 'while (true) {}');
    eng.define('NUOT', ALLOC);
    const cells = ['=THUE(2,3)', '=VONG()', '=THUE(4,5)', '=NUOT()', '=NUOT()', '=THUE(1,1)'].map((f, i) => ({ c: 1, r: i + 1, f }));
    const out = await eng.run(cells, () => '');
    assert.deepEqual(out.map((x) => x.value), ['6', '#TIMEOUT', '20', '#TIMEOUT', '#TIMEOUT', '1']);
    // The loop ended in the worker; the allocation ended the worker, and the next call had one
    // started at once, given the module the first one compiled.
    assert.equal(r.workersStarted, 2);
    assert.deepEqual(workers[1].posted.slice(0, 2).map((m) => [m.type, Object.keys(m.modules ?? {}), m.sync]),
      [['modules', [SYNC], undefined], ['warm', [], SYNC]]);
  });

  test('a macro through the worker: edits, toasts and fetches on the page in order; caps and the time limit end it', async () => {
    const r = threaded();
    const m = model(['Xin chào thế giới', 'hai']);
    const toasts = [];
    const asked = [];
    const host = zazaApi(() => m, { toast: (t) => toasts.push(t), fetchJson: async (path, body) => { asked.push(body.url); return { ok: false, error: 'ngoại tuyến' }; } });
    const go = (code, timeoutMs = 1500) => r.macro(code, { paras: m.snapshot(), host }, { moduleAddress: ASYNC, timeoutMs });
    assert.deepEqual(await go(`zaza.doc.replaceAll("thế giới", "Việt Nam"); zaza.ui.toast(zaza.doc.get(0));
      const a = await zaza.net.fetch("https://example.invalid/"); zaza.doc.insert(1, 3, " " + a.error); zaza.ui.toast(zaza.doc.get(1))`), { ok: true });
    assert.deepEqual(m.snapshot(), ['Xin chào Việt Nam', 'hai ngoại tuyến']);
    assert.deepEqual(toasts, ['Xin chào Việt Nam', 'hai ngoại tuyến']);
    assert.deepEqual(asked, ['https://example.invalid/']);

    const cases = [
      [ALLOC, TIMEOUT_MESSAGE],
      ['for (let i = 0; i < 50; i++) zaza.doc.set(0, "z".repeat(1e6))', say.paraChars],
      ['for (let i = 0; i < 200000; i++) zaza.ui.toast("t" + i)', say.toasts],
      ['for (let i = 0; i < 100000; i++) zaza.net.fetch("https://example.invalid/" + i)', say.fetches],
      // Edits before an error stay, as they would have in the page.
      ['zaza.doc.set(1, "trước"); throw new Error("hỏng")', 'hỏng'],
    ];
    for (const [code, error] of cases) {
      toasts.length = 0;
      asked.length = 0;
      assert.deepEqual(await go(code, 600), { ok: false, error }, code);
      assert.ok(toasts.length <= HOST_CAPS.toasts && asked.length <= HOST_CAPS.fetches, code);
    }
    assert.deepEqual(m.snapshot(), ['Xin chào Việt Nam', 'trước']);
    assert.equal(r.workersStarted, 2);
  });

  test('the limit counts the page\'s work: what the page has not done when the time is up is not done', async () => {
    const r = threaded();
    const applied = [];
    // A page that takes 5 ms an edit.
    const host = { set: (p, t) => { const until = Date.now() + 5; while (Date.now() < until); applied.push(t); } };
    const res = await r.macro('for (let i = 0; i < 2000; i++) zaza.doc.set(0, "lần " + i)', { paras: ['x'], host },
      { moduleAddress: ASYNC, timeoutMs: 300 });
    assert.deepEqual(res, { ok: false, error: TIMEOUT_MESSAGE });
    assert.ok(applied.length < 2000, String(applied.length));
    assert.deepEqual(applied, applied.map((_, i) => `lần ${i}`));
  });

  test('a worker that cannot start fails the script with a message', async () => {
    const r = threaded({ createWorker: () => { throw new Error('no workers here'); } });
    assert.deepEqual(await r.call('1', [], { moduleAddress: SYNC }), { t: 'error', v: '#VALUE!' });
    assert.deepEqual(await r.macro('1', { paras: null, host: zazaApi(() => null) }, { moduleAddress: ASYNC }), { ok: false, error: START_FAILED });
  });
});

describe('recording and replay', () => {
  test('a recording replays at its byte offset; on changed text offsets land on letter boundaries', () => {
    const before = ['Tiếng Việt', 'hai'];
    const ops = diffParas(before, ['Tiếng abcViệt', 'hai']);
    assert.deepEqual(ops, [['ins', 0, 8, 'abc']]);
    const m = model(before);
    assert.deepEqual(replayOps(ops, m.snapshot(), modelEdit(m)), ['Tiếng abcViệt', 'hai']);
    assert.deepEqual(m.snapshot(), ['Tiếng abcViệt', 'hai']);

    // Byte 9 inside "ệ" (bytes 8..10 of "Việt"), past the end, a deletion across a letter, and the
    // paragraph ops; every result stays well-formed, no letter is split.
    const cases = [
      [['Việt'], [['ins', 0, 3, 'X']], ['ViệXt']],
      [['Việt'], [['ins', 0, 99, 'X']], ['ViệtX']],
      [['Việt'], [['del', 0, 2, '2']], ['Vit']],
      [['Việt'], [['del', 0, 1, 'x']], ['Vệt']],
      [['Việt'], [['del', 0, 50, '9']], ['Việt']],
      [['Việt Nam'], [['splitp', 0, 6, '']], ['Việt', ' Nam']],
      [['Việt', 'Nam'], [['joinp', 0, 0, '']], ['ViệtNam']],
      [['Việt'], [['joinp', 0, 0, ''], ['ins', 5, 0, 'x']], ['Việt']],
    ];
    for (const [texts, rec, want] of cases) {
      const mm = model(texts);
      assert.deepEqual(replayOps(rec, texts, modelEdit(mm)), want, JSON.stringify(rec));
      assert.deepEqual(mm.snapshot(), want, JSON.stringify(rec));
    }
  });
});
