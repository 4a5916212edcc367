// The model in the page against the native side, through the application's router in
// tools/testserver: the op list goes to "/edit" 120 ms after the last change, at most one request
// waits behind the running one, an unchanged list is not sent again, a list that changed during
// a request is sent once more, a reply superseded by a newer list is ignored, and the native replay of what was sent gives the model's texts.
// Two windows of one room (broadcast channels) converge and send the same list. A structural
// change replaces the document and starts a model on the new base.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import http from 'node:http';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { after, before, describe, test } from 'node:test';

import { createDoc } from '../../dadedi-zod/web/src/model/doc.js';
import { createWasmDoc } from '../../dadedi-zod/web/src/model/wasmdoc.js';
import { SYNC_DEBOUNCE_MS } from '../../dadedi-zod/web/src/model/sync.js';
import { parsePayloadBytes, readPayload } from '../../dadedi-zod/web/src/model/payload.js';
import { createModelSession, docFingerprint } from '../../dadedi-zod/web/src/model/session.js';
import { typedEdits } from '../../dadedi-zod/web/src/model/sessionchanges.js';
import { opsKey } from '../../dadedi-zod/web/src/ops/index.js';
import { ROOT, loadModule } from './engine-wasm.mjs';

let server;
let base;

before(async () => {
  const bin = join(process.env.ZAZA_BUILD_DIR ?? join(ROOT, 'build'), 'bin', 'testserver');
  server = spawn(bin, ['--max-seconds', '300'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    server.on('error', reject);
    server.on('exit', (code) => reject(new Error(`testserver exited with ${code}`)));
    server.stdout.on('data', (d) => {
      out += d;
      const m = /^PORT (\d+)\n/.exec(out);
      if (m) resolve(Number(m[1]));
    });
  });
  base = `http://127.0.0.1:${port}`;
});

after(() => server?.stdin.end());

// A fetch over node:http that records the "/edit" bodies it sent.
function makeFetch(log = []) {
  const f = (url, init = {}) => new Promise((resolve, reject) => {
    if (url === '/edit') {
      log.push(JSON.parse(init.body).ops);
      f.onEdit?.();
    }
    const body = init.body === undefined ? null : Buffer.from(init.body);
    const headers = { ...init.headers, ...(body ? { 'content-length': body.length } : {}) };
    const req = http.request(base + url, { method: init.method ?? 'GET', headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const buf = Buffer.concat(chunks);
        if (url === '/edit') f.lastBody = buf;
        resolve({ ok: res.statusCode >= 200 && res.statusCode < 300, status: res.statusCode,
          json: async () => JSON.parse(buf.toString('utf8')),
          arrayBuffer: async () => buf.buffer.slice(buf.byteOffset, buf.byteOffset + buf.byteLength) });
      });
    });
    req.on('error', reject);
    if (body) req.write(body);
    req.end();
  });
  f.log = log;
  return f;
}

// Timers that run only when the test says so.
function manualTimers() {
  let seq = 0;
  const due = new Map();
  return {
    setTimeout: (fn, ms) => {
      due.set(++seq, { fn, ms });
      return seq;
    },
    clearTimeout: (t) => due.delete(t),
    setInterval: () => 0,
    clearInterval: () => {},
    /** Runs the pending timers of exactly `ms`; returns how many ran. */
    run(ms) {
      const list = [...due].filter(([, t]) => t.ms === ms);
      for (const [id, t] of list) {
        due.delete(id);
        t.fn();
      }
      return list.length;
    },
  };
}

async function open(fetch, path = '/new-blank?fmt=docx') {
  return (await fetch(path)).json();
}

const sessions = [];
after(() => {
  for (const s of sessions) s.destroy();
});
let rooms = 0;

function newSession(fetch, timers, extra = {}) {
  const statuses = [];
  const s = createModelSession({
    fetch, room: extra.room ?? `sync-${process.pid}-${++rooms}`, peer: extra.peer ?? 'p1', mode: 'bc',
    makeModel: async () => createDoc({ clientId: extra.clientId ?? 1 }),
    status: (t) => statuses.push(t), ...timers, ...extra,
  });
  s.statuses = statuses;
  sessions.push(s);
  return s;
}

describe('a session payload read with its boxes set aside', () => {
  const enc = (o) => new TextEncoder().encode(typeof o === 'string' ? o : JSON.stringify(o));
  const geom = { boxes: [[0, 0, 3, 10, 20, 5, 9, 0]], typos: [{ p: 0, ch: 1, len: 2 }] };
  const cases = [
    ['a payload', { format: 'docx', name: 'a.docx', pageCount: 1, dims: [{ w: 816, h: 1056 }], v: 3, geom, baseText: ['x'], curText: ['y'], ops: [], replayMatch: true }],
    ['the ok form', { ok: true, format: 'docx', name: 'b', geom: [[1, 2]], baseText: [], curText: [], ops: [['ins', 0, 0, 'a']], replayMatch: true }],
    ['the legacy form', { format: 'doc', name: 'c', geom: [], baseText: ['q'], curText: ['q'], ops: [], replayMatch: true, legacyView: true, legacyFormatted: false, legacyNote: 'Chỉ xem' }],
    ['keys inside strings', { format: 'docx', name: ',"geom":[1],"baseText":', geom, baseText: [',"geom":', ',"baseText":"'], curText: ['\\",\"baseText\":'], ops: [], replayMatch: false }],
    ['Vietnamese on both sides', { format: 'docx', name: 'Báo cáo tiếng Việt', geom: { boxes: [], typos: [{ w: 'chư' }] }, baseText: ['Đoạn một'], curText: ['Đoạn hai'], ops: [], replayMatch: true }],
    ['an error', { error: 'no docx loaded' }],
    ['no text after the boxes', { format: 'docx', geom: [[5]] }],
  ];
  for (const [name, obj] of cases) {
    test(name, () => {
      const p = parsePayloadBytes(enc(obj));
      assert.deepEqual(JSON.parse(JSON.stringify(p)), obj);
      if ('geom' in obj) assert.deepEqual(p.geom, obj.geom);
    });
  }
  test('the boxes are parsed when first read, and a payload they break still fails', () => {
    const p = parsePayloadBytes(enc('{"format":"docx","geom":[1,2,3],"baseText":[],"curText":[]}'));
    assert.equal(typeof Object.getOwnPropertyDescriptor(p, 'geom').get, 'function');
    assert.deepEqual(p.geom, [1, 2, 3]);
    assert.equal(p.geom, p.geom);
    p.geom = [];
    assert.deepEqual(p.geom, []);
    assert.throws(() => parsePayloadBytes(enc('{"format":"docx","geom":[1,2,3],"baseText":[')), SyntaxError);
    assert.throws(() => parsePayloadBytes(enc('{"format":"docx","geom":[1,,"baseText":[]}')), SyntaxError);
    assert.throws(() => parsePayloadBytes(enc('{"format":"docx","geom":[1,2,"baseText":[],"curText":[]}')), SyntaxError);
  });
  test('a reply the desktop window compressed reads as the plain one; a broken one fails', async () => {
    const obj = cases[0][1];
    // A fetch answer: its headers, and its body in pieces, as the web view hands a body over.
    const answer = (bytes, encoding) => ({
      headers: { get: (k) => (k === 'x-zaza-encoding' ? encoding ?? null : null) },
      body: new ReadableStream({
        start(c) {
          for (let i = 0; i < bytes.length; i += 7) c.enqueue(bytes.subarray(i, i + 7));
          c.close();
        },
      }),
      arrayBuffer: async () => bytes.slice().buffer,
    });
    const gz = new Uint8Array(gzipSync(enc(obj)));
    assert.deepEqual(JSON.parse(JSON.stringify(await readPayload(answer(gz, 'gzip')))), obj);
    assert.deepEqual(JSON.parse(JSON.stringify(await readPayload(answer(enc(obj))))), obj);
    await assert.rejects(readPayload(answer(gz.subarray(0, gz.length - 9), 'gzip')));
    await assert.rejects(readPayload(answer(enc(obj), 'gzip')));
  });
});

describe('opening a document', () => {
  test('page 1 shows before the model is made; a later open takes over meanwhile; a changed document does not wait', async () => {
    const fetch = makeFetch();
    const calls = [];
    const shown = [];
    const s = newSession(fetch, manualTimers(), {
      showNative: () => calls.push('pages'),
      awaitModel: () => calls.push('typing held'),
      modelReady: () => calls.push('typing applied'),
      startEngine: () => calls.push('engine'),
      firstPageShown: () => new Promise((resolve) => shown.push(resolve)),
      makeModel: async () => { calls.push('model'); return createDoc({ clientId: 5 }); },
    });
    const p = await open(fetch);
    const ticks = async () => { for (let i = 0; i < 20; i++) await new Promise((r) => setImmediate(r)); };
    const first = s.bootModel(p, 'a.docx', { pageFirst: true });
    await ticks();
    // Compiling the engine module holds the page's main thread: nothing of it before page 1.
    assert.deepEqual(calls, ['typing held', 'pages']);
    const second = s.bootModel(p, 'b.docx', { pageFirst: true });
    await ticks();
    shown[0]();
    assert.equal(await first, null);
    assert.deepEqual(calls, ['typing held', 'pages', 'typing held', 'pages']);
    shown[1]();
    const m = await second;
    assert.deepEqual(m.snapshot(), ['']);
    assert.deepEqual(calls.slice(4), ['model', 'typing applied', 'engine']);
    // A change's new document keeps the pages shown: its model is made at once, whether or not
    // page 1 gets a new picture (one scrolled away never would).
    calls.length = 0;
    assert.ok(await s.bootModel(p, 'b.docx'));
    assert.equal(shown.length, 2);
    assert.deepEqual(calls, ['typing held', 'pages', 'model', 'typing applied', 'engine']);
  });
});

describe('sync with the native session', () => {
  test('queues at most one request, skips a list the native side has, and resends a list that changed meanwhile', async () => {
    const fetch = makeFetch();
    const timers = manualTimers();
    const s = newSession(fetch, timers);
    const m = await s.bootModel(await open(fetch), 'Tài liệu mới.docx');
    assert.equal(s.docFp, docFingerprint('Tài liệu mới.docx', ['']));
    assert.deepEqual(m.snapshot(), ['']);
    // A fresh document: the native side already has the empty list.
    await s.requestSync();
    assert.equal(fetch.log.length, 0);

    m.insertAt(0, 0, 'Tiếng Việt');
    assert.equal(timers.run(SYNC_DEBOUNCE_MS), 1);
    const again = [s.requestSync(), s.requestSync()];
    assert.equal(again[0], again[1]); // one task waits behind the running one
    await Promise.all(again);
    assert.equal(fetch.log.length, 1);
    assert.deepEqual(s.lastMan.curText, m.snapshot());
    assert.equal(s.statuses.at(-1), 'đã cập nhật');
    // The reply was read with its boxes set aside, and reads back as the whole reply does.
    assert.equal(typeof Object.getOwnPropertyDescriptor(s.lastMan, 'geom').get, 'function');
    assert.deepEqual(JSON.parse(JSON.stringify(s.lastMan)), JSON.parse(fetch.lastBody.toString('utf8')));
    assert.ok(JSON.stringify(s.lastMan.geom).length > 2);
    await s.requestSync();
    assert.equal(fetch.log.length, 1); // unchanged: not sent again

    // Typing while "/edit" is on its way: the reply is older than the model, so one more goes.
    m.splitPara(0, 5);
    fetch.onEdit = () => {
      fetch.onEdit = null;
      m.insertAt(1, 0, 'có dấu ');
      m.formatRange(0, 0, 5, { bold: true });
    };
    await s.requestSync();
    assert.equal(fetch.log.length, 2);
    assert.equal(timers.run(SYNC_DEBOUNCE_MS), 1);
    await s.requestSync();
    assert.equal(fetch.log.length, 3);
    assert.deepEqual(fetch.log[2], s.engineSeq());
    assert.deepEqual(s.lastMan.curText, ['Tiếng', 'có dấu  Việt']);
    assert.deepEqual(s.lastMan.curText, m.snapshot());
  });

  test('a failed request leaves the last payload and is retried by the next change', async () => {
    const good = makeFetch();
    let fail = true;
    const fetch = (url, init) => (url === '/edit' && fail ? Promise.reject(new Error('down')) : good(url, init));
    const timers = manualTimers();
    const s = newSession(fetch, timers);
    const m = await s.bootModel(await open(good), 'x.docx');
    const before = s.lastMan;
    m.insertAt(0, 0, 'a');
    await s.requestSync();
    assert.equal(s.lastMan, before);
    assert.equal(s.statuses.at(-1), 'lỗi cập nhật');
    fail = false;
    m.insertAt(0, 1, 'b');
    timers.run(SYNC_DEBOUNCE_MS);
    await s.requestSync();
    assert.deepEqual(s.lastMan.curText, ['ab']);
  });

  test('a reply saying a newer list superseded this one changes nothing and reports no error', async () => {
    const good = makeFetch();
    const fetch = (url, init) => (url === '/edit'
      ? Promise.resolve({ ok: true, status: 200, json: async () => ({ superseded: true }) })
      : good(url, init));
    const timers = manualTimers();
    const s = newSession(fetch, timers);
    const m = await s.bootModel(await open(good), 'x.docx');
    const before = s.lastMan;
    const statuses = s.statuses.length;
    m.insertAt(0, 0, 'a');
    await s.requestSync();
    assert.equal(s.lastMan, before);
    assert.deepEqual(s.statuses.slice(statuses), ['đang dàn trang']);
  });

  test('two windows of a room converge and send the same op list', async () => {
    const fetch = makeFetch();
    const room = `two-${process.pid}`;
    const a = newSession(fetch, manualTimers(), { room, peer: 'aaaa', clientId: 1, getCaret: () => ({ p: 1, ch: 2 }) });
    const b = newSession(fetch, manualTimers(), { room, peer: 'bbbb', clientId: 2 });
    const payload = await open(fetch);
    const ma = await a.bootModel(payload, 'Tài liệu mới.docx');
    const mb = await b.bootModel(await open(fetch, '/state'), 'Tài liệu mới.docx');
    ma.insertAt(0, 0, 'Xin chào');
    mb.insertAt(0, 0, 'Việt Nam');
    mb.splitPara(0, 4);
    for (let i = 0; i < 50 && JSON.stringify(ma.snapshot()) !== JSON.stringify(mb.snapshot()); i++) {
      await new Promise((r) => setImmediate(r));
    }
    assert.deepEqual(ma.snapshot(), mb.snapshot());
    assert.equal(ma.snapshot().join('|').replace('Xin chào', '').replace('Việt', '').replace(' Nam', ''), '|');
    assert.equal(opsKey(a.engineSeq()), opsKey(b.engineSeq()));
    await a.requestSync();
    await b.requestSync();
    assert.deepEqual(fetch.log[0], fetch.log[1]);
    assert.deepEqual(b.lastMan.curText, mb.snapshot());
    // Each window counts the other after its presence.
    let seen = [];
    const c = newSession(fetch, manualTimers(), { room, peer: 'cccc', clientId: 3, onPeers: (list) => { seen = list; } });
    await c.bootModel(await open(fetch, '/state'), 'Tài liệu mới.docx');
    a.sendPresence();
    for (let i = 0; i < 20 && seen.length < 2; i++) await new Promise((r) => setImmediate(r));
    assert.deepEqual(seen.map((p) => [p.id, p.caret]), [['cccc', undefined], ['aaaa', { p: 1, ch: 2 }]]);
  });
});

test('a local edit reaches the other windows after its task: its render asked first, its update then one presence, with the caret the task left', async () => {
  const fetch = makeFetch();
  const log = [];
  // A channel that records what this window posts, in the same log as the render and the task.
  class Channel {
    postMessage(m) { log.push(m.bin !== undefined ? 'update' : `${m.type} ${JSON.stringify(m.caret ?? null)}`); }
    close() { log.push('closed'); }
  }
  let caret = { p: 0, ch: 0 };
  const s = newSession(fetch, manualTimers(), { BroadcastChannel: Channel, getCaret: () => caret, scheduleRender: () => log.push('render') });
  const m = await s.bootModel(await open(fetch), 'Tài liệu mới.docx');
  await new Promise((r) => setImmediate(r));
  log.length = 0;
  m.insertAt(0, 0, 'a');
  caret = { p: 0, ch: 1 };
  s.sendPresence(); // the caret's move asks again
  log.push('task end');
  await new Promise((r) => setImmediate(r));
  assert.deepEqual(log, ['render', 'task end', 'update', 'presence {"p":0,"ch":1}']);
  // What a task made before the window leaves the room still goes, before the channel closes.
  log.length = 0;
  m.insertAt(0, 1, 'b');
  s.dropModel();
  assert.deepEqual(log.filter((x) => x !== 'render'), ['update', 'closed']);
  await new Promise((r) => setImmediate(r));
  assert.deepEqual(log.filter((x) => x !== 'render'), ['update', 'closed']);
});

test('a peer’s formatting alone is drawn and synced (engine module model)', async () => {
  const fetch = makeFetch();
  const room = `fmt-${process.pid}`;
  const wasm = (id) => async () => createWasmDoc(new WebAssembly.Instance(loadModule(), {}).exports, id);
  const timers = manualTimers();
  let renders = 0;
  const a = newSession(fetch, timers, { room, makeModel: wasm(21), scheduleRender: () => renders++ });
  const b = newSession(fetch, manualTimers(), { room, makeModel: wasm(22) });
  const ma = await a.bootModel(await open(fetch), 'Tài liệu mới.docx');
  const mb = await b.bootModel(await open(fetch, '/state'), 'Tài liệu mới.docx');
  mb.insertAt(0, 0, 'Đậm');
  for (let i = 0; i < 50 && ma.snapshot()[0] !== 'Đậm'; i++) await new Promise((r) => setImmediate(r));
  assert.equal(timers.run(SYNC_DEBOUNCE_MS), 1);
  await a.requestSync();
  const seen = renders;
  mb.formatRange(0, 0, 3, { bold: true });
  for (let i = 0; i < 50 && renders === seen; i++) await new Promise((r) => setImmediate(r));
  assert.ok(renders > seen);
  assert.deepEqual(a.engineSeq(), [['ins', 0, 0, 'Đậm'], ['fmt', 0, 0, '6,b,1']]);
  assert.equal(timers.run(SYNC_DEBOUNCE_MS), 1);
  await a.requestSync();
  assert.deepEqual(fetch.log.at(-1), a.engineSeq());
});

describe('structural changes', () => {
  test('bake the edits into a new document whose base they are, with a fresh model', async () => {
    const fetch = makeFetch();
    const calls = [];
    const s = newSession(fetch, manualTimers(), {
      clearDraft: () => calls.push('clearDraft'), onBaked: (p) => calls.push(['baked', p.ok]),
      toast: (t, kind) => calls.push([t, kind]), startEngine: () => calls.push('startEngine'),
    });
    assert.equal(await s.bakeDoc({ edits: true }, 'x'), false); // nothing open yet
    assert.deepEqual(calls, [['Cần mở tài liệu trước', 'err']]);
    calls.length = 0;
    const m = await s.bootModel(await open(fetch), 'Tài liệu mới.docx');
    m.insertAt(0, 0, 'Đã sửa');
    m.splitPara(0, 3);
    m.formatRange(1, 0, 3, { bold: true });
    const before = m.snapshot();
    assert.equal(await s.bakeDoc({ edits: true }, 'Đã cập nhật tài liệu'), true);
    assert.notEqual(s.model, m);
    assert.deepEqual(s.base, before);
    assert.deepEqual(s.model.snapshot(), before);
    assert.deepEqual(s.engineSeq(), []);
    assert.deepEqual(calls, ['startEngine', 'clearDraft', 'startEngine', ['baked', true], ['Đã cập nhật tài liệu', 'ok']]);
    assert.equal(s.statuses.at(-1), 'Đã cập nhật tài liệu');
    // The native side holds the baked document: its texts are the new base.
    const state = await open(fetch, '/state');
    assert.deepEqual(state.baseText, before);
    assert.deepEqual(state.ops, []);
  });

  test('text typed while a change is on its way is put into the changed document, or announced', async () => {
    const good = makeFetch();
    let typing = null;
    // The fetch of the change starts before the user's letters land.
    const fetch = (url, init) => {
      const sent = good(url, init);
      if (url === '/docx-bake' && typing) typing();
      typing = null;
      return sent;
    };
    const toasts = [];
    const s = newSession(fetch, manualTimers(), { toast: (t, kind) => toasts.push([t, kind]) });
    const m = await s.bootModel(await open(good), 'a.docx');
    m.insertAt(0, 0, 'one two');
    m.splitPara(0, 3);
    typing = () => { m.insertAt(1, 1, 'XY'); m.insertAt(0, 3, '!'); };
    assert.equal(await s.bakeDoc({ watermark: 'MẬT' }, 'y'), true);
    assert.deepEqual(s.base, ['one', ' two']);
    assert.deepEqual(s.model.snapshot(), ['one!', ' XYtwo']);
    // The carried letters are edits of the new document: the next sync sends them.
    assert.notDeepEqual(s.engineSeq(), []);
    assert.deepEqual(toasts, [['y', 'ok']]);
    // A paragraph split meanwhile leaves no sure place for the text: the user is told.
    toasts.length = 0;
    const n = s.model;
    typing = () => n.splitPara(0, 2);
    assert.equal(await s.bakeDoc({ watermark: '' }, 'z'), true);
    assert.deepEqual(toasts.map(([t]) => t), ['Chữ gõ trong lúc cập nhật tài liệu không giữ được — hãy gõ lại', 'z']);
  });

  test('the typed span of each paragraph, whole characters only; none when paragraphs moved', () => {
    const cases = [
      [['Sáu bảy', 'x'], ['SáXYu bảy', 'x'], ['Sáu bảy', 'x'], [[0, 2, 0, 'XY']]],
      [['aa'], ['aaa'], ['aa'], [[0, 2, 0, 'a']]],
      [['abc'], ['ac'], ['abc'], [[0, 1, 1, '']]],
      // Two emoji sharing their first UTF-16 unit: the pair is replaced whole.
      [['a😀b'], ['a😁b'], ['a😀b'], [[0, 1, 2, '😁']]],
      [['ab'], ['ab', 'c'], ['ab'], null],
      [['ab'], ['ab'], ['ab', 'c'], null],
      // The change itself rewrote the paragraph that was typed into.
      [['ab'], ['aXb'], ['zz'], null],
      [['ab', 'cd'], ['ab', 'cd'], ['zz', 'cd'], []],
    ];
    for (const [sent, now, fresh, want] of cases) assert.deepEqual(typedEdits(sent, now, fresh), want, JSON.stringify(now));
  });

  test('a failed change leaves the document and its model', async () => {
    const good = makeFetch();
    let down = false;
    const fetch = (url, init) => (url === '/docx-bake' && down ? Promise.reject(new Error('down'))
      : url === '/docx-bake' ? Promise.resolve({ ok: false, status: 500, json: async () => ({ error: 'bake: hỏng' }) })
        : good(url, init));
    const toasts = [];
    const s = newSession(fetch, manualTimers(), { toast: (t) => toasts.push(t) });
    const m = await s.bootModel(await open(good), 'a.docx');
    m.insertAt(0, 0, 'x');
    assert.equal(await s.bakeDoc({ watermark: 'MẬT' }, 'y'), false);
    assert.equal(s.statuses.at(-1), 'lỗi: bake: hỏng');
    assert.deepEqual(toasts, ['Không cập nhật được tài liệu']);
    down = true;
    assert.equal(await s.bakeDoc({ watermark: 'MẬT' }, 'y'), false);
    assert.equal(s.statuses.at(-1), 'lỗi cập nhật tài liệu');
    assert.equal(s.model, m);
    assert.deepEqual(m.snapshot(), ['x']);
  });
});
