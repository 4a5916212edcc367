// The engine worker with the real engine.wasm: its message protocol, the font pack, failures
// answered as "error" replies; and the page's side: renders matched to the latest request, page
// pictures only of the layout shown, one page request in flight.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { Worker as ThreadWorker } from 'node:worker_threads';

import { FRAME_WAIT_MS, RENDER_DEBOUNCE_MS, WINDOW_FRAME_WAIT_MS, createDocWorker, engineErrorText, fontsDoneText } from '../../dadedi-zod/web/src/engine/docworker.js';
import { createMailbox, mailboxHolds, markComing, readMailbox, writeBand, writeNothingMore, writeRendered, writeStarted } from '../../dadedi-zod/web/src/engine/mailbox.js';
import { scaleMilliFor, viewArg } from '../../dadedi-zod/web/src/engine/protocol.js';
import { createWorkerCore } from '../../dadedi-zod/web/src/engine/workercore.js';
import { firstTextPara } from '../../dadedi-zod/web/src/engine/workerdoc.js';
import { boxesByPage, geomParts, mergePages } from '../../dadedi-zod/web/src/doc/geometry.js';
import { FRAME_BAND_WAIT_MS, FRAME_READS_MAX } from '../../dadedi-zod/web/src/engine/docrecord.js';
import { FONT_PACK, ROOT, fileFetch, loadModule, makeDocx, newEngine } from './engine-wasm.mjs';
import { pageEngineModule } from '../../dadedi-zod/web/src/engine/module.js';

const LETTER = readFileSync(join(ROOT, 'tests/fixtures/docx/lo_business_letter_template.docx'));
// Long enough for many pages.
const LONG = makeDocx(Array.from({ length: 300 }, (_, k) => `Dòng số ${k} của một tài liệu dài`));
const XLSX = readFileSync(join(ROOT, 'tests/fixtures/workbook/lo.xlsx'));
const PPTX = readFileSync(join(ROOT, 'tests/fixtures/pptx/lo-wide.pptx'));
const tick = () => new Promise((r) => setImmediate(r));
// Waits a turn of the event loop at a time until `cond` holds. A wait that never ends (a worker
// that failed, a damaged engine.wasm) fails the test, naming what it waited for.
const WAIT_MS = 60000;
async function waitFor(cond, what, step = tick) {
  const end = performance.now() + WAIT_MS;
  while (!cond()) {
    if (performance.now() > end) throw new Error(`no end of the wait for ${what} after ${WAIT_MS} ms`);
    await step();
  }
}

// The worker's logic in this thread; replies are collected in order.
function core(fetchOpts) {
  const replies = [];
  const c = createWorkerCore({ post: (m, transfer) => replies.push({ m, transfer }), fetch: fileFetch(fetchOpts) });
  const send = async (msg) => {
    const from = replies.length;
    await c.handle(msg);
    return replies.slice(from);
  };
  return { send, replies };
}

describe('worker protocol', () => {
  test('init, render, page, fonts and calc with the real engine', async () => {
    const w = core();
    const [ready] = await w.send({ type: 'init', wasmUrl: '/engine.wasm', doc: LETTER.buffer.slice(LETTER.byteOffset, LETTER.byteOffset + LETTER.length) });
    assert.deepEqual(ready.m, { type: 'ready' });

    const [rendered] = await w.send({ type: 'render', id: 7, ops: '', view: [0, 2600] });
    assert.equal(rendered.m.type, 'rendered');
    assert.equal(rendered.m.id, 7);
    assert.ok(rendered.m.n >= 1);
    assert.ok(Number.isInteger(rendered.m.layoutMs));
    const meta = JSON.parse(rendered.m.meta);
    assert.equal(meta.dims.length, rendered.m.n);

    const [pg] = await w.send({ type: 'page', id: 7, i: 0, scaleMilli: 500 });
    assert.equal(pg.m.type, 'page');
    assert.deepEqual([pg.m.id, pg.m.i], [7, 0]);
    assert.equal(pg.m.w, Math.round(meta.dims[0].w / 2));
    assert.equal(pg.m.rgba.length, pg.m.w * pg.m.h * 4);
    assert.deepEqual(pg.transfer, [pg.m.rgba.buffer], 'the raster is transferred');
    // The same page as a fresh engine paints it (the worker copies it out of memory).
    const e = newEngine();
    e.x.doc_render(e.put('doc_in_reserve', LETTER), 0);
    e.x.page_prepare(0, 500);
    assert.ok(Buffer.from(pg.m.rgba).equals(Buffer.from(e.raster('page_out').rgba)));
    // Default scale is the 300-dpi size.
    const [full] = await w.send({ type: 'page', id: 7, i: 0 });
    assert.equal(full.m.w, meta.dims[0].w);

    const [none] = await w.send({ type: 'page', id: 7, i: rendered.m.n });
    assert.deepEqual(none.m, { type: 'error', id: 7, request: 'page', message: 'no such page' });

    const mono = readFileSync('/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf');
    const [fonts] = await w.send({ type: 'fonts', fonts: [mono.buffer.slice(mono.byteOffset, mono.byteOffset + mono.length)] });
    assert.deepEqual(fonts.m, { type: 'fontsDone', count: FONT_PACK.length + 1 });
    assert.deepEqual((await w.send({ type: 'fonts', fonts: [] }))[0].m, { type: 'fontsDone', count: 0 });

    const [calc] = await w.send({ type: 'calc', id: 3, formula: '=SUM(ABOVE)', grid: [['2'], ['3'], ['']], r: 2, c: 0 });
    assert.deepEqual(calc.m, { type: 'calc', id: 3, result: '5' });
  });

  test('requests that need what is not there are answered with errors, never images', async () => {
    const w = core();
    const cases = [
      [{ type: 'render', id: 1, ops: '' }, 'worker not initialized'],
      [{ type: 'page', id: 1, i: 0 }, 'no doc'],
      [{ type: 'fonts', fonts: [] }, 'not initialized'],
      [{ type: 'calc', id: 2, formula: '=1', grid: [['']], r: 0, c: 0 }, 'not initialized'],
      [{ type: 'xlsxExtent', id: 3 }, 'not initialized'],
      [{ type: 'xlsxTile', id: 4, r0: 1, c0: 1, r1: 2, c1: 2 }, 'not initialized'],
      [{ type: 'bogus', id: 5 }, 'unknown request "bogus"'],
      [{ type: 'slide', id: 7, i: 0 }, 'not initialized'],
      [{ type: 'deck', id: 6, wasmUrl: '/engine.wasm', deck: new Uint8Array(4) }, 'not a PPTX package'],
      // The engine is up now, but there is no deck.
      [{ type: 'slide', id: 7, i: 0 }, 'no such slide'],
    ];
    for (const [msg, message] of cases) {
      const out = await w.send(msg);
      assert.equal(out.length, 1, msg.type);
      assert.deepEqual(out[0].m, { type: 'error', id: msg.id, request: msg.type, message });
    }
    // Initialised without a document (the deck request above started the engine), a render is
    // still refused.
    assert.equal((await w.send({ type: 'render', id: 8, ops: '' }))[0].m.message, 'worker not initialized');
  });

  test('a deck starts the engine itself and answers with its slides', async () => {
    const w = core();
    const [deck] = await w.send({ type: 'deck', id: 1, wasmUrl: '/engine.wasm', deck: new Uint8Array(PPTX) });
    assert.equal(deck.m.type, 'deck');
    assert.equal(deck.m.id, 1);
    const meta = JSON.parse(deck.m.meta);
    assert.equal(deck.m.n, 3);
    assert.equal(meta.n, 3);
    assert.equal(meta.shapes.length, 3);

    const [slide] = await w.send({ type: 'slide', id: 2, i: 2, scaleMilli: 250 });
    assert.deepEqual([slide.m.type, slide.m.id, slide.m.i], ['slide', 2, 2]);
    assert.deepEqual([slide.m.w, slide.m.h], [Math.round(meta.w / 4), Math.round(meta.h / 4)]);
    assert.ok(Number.isInteger(slide.m.rasterMs));
    assert.deepEqual(slide.transfer, [slide.m.rgba.buffer], 'the raster is transferred');
    // The same slide as a fresh engine paints it.
    const e = newEngine();
    e.x.deck_render(e.put('deck_in_reserve', PPTX));
    assert.equal(e.x.slide_prepare(2, 250), 1);
    assert.ok(Buffer.from(slide.m.rgba).equals(Buffer.from(e.raster('slide_out').rgba)));
    assert.equal((await w.send({ type: 'slide', id: 3, i: 0 }))[0].m.w, meta.w, 'default scale: the full size');

    assert.equal((await w.send({ type: 'slide', id: 4, i: 3 }))[0].m.message, 'no such slide');
    // A damaged deck is an error reply and drops the previous deck.
    const [bad] = await w.send({ type: 'deck', id: 5, wasmUrl: '/engine.wasm', deck: new Uint8Array(PPTX.subarray(0, 2000)) });
    assert.equal(bad.m.type, 'error');
    assert.equal(bad.m.id, 5);
    assert.equal((await w.send({ type: 'slide', id: 6, i: 0 }))[0].m.message, 'no such slide');
  });

  test('sheets and charts start the engine themselves', async () => {
    const w = core();
    const [chart] = await w.send({ type: 'chart', id: 1, wasmUrl: '/engine.wasm', spec: JSON.stringify({ kind: 'pie', cats: ['a', 'b'], series: [{ name: 's', vals: [1, 2] }] }), w: 120, h: 90 });
    assert.equal(chart.m.ok, true);
    assert.equal(chart.m.rgba.length, 120 * 90 * 4);
    const [bad] = await w.send({ type: 'chart', id: 2, wasmUrl: '/engine.wasm', spec: '{"kind":"radar"}', w: 120, h: 90 });
    assert.deepEqual(bad.m, { type: 'chart', id: 2, ok: false });

    const [parsed] = await w.send({ type: 'xlsxParse', id: 3, wasmUrl: '/engine.wasm', xlsx: new Uint8Array(XLSX) });
    assert.equal(parsed.m.type, 'xlsxParse');
    assert.ok(parsed.m.n >= 1);
    const [extent] = await w.send({ type: 'xlsxExtent', id: 4 });
    assert.ok(JSON.parse(extent.m.meta).w > 0);
    assert.deepEqual((await w.send({ type: 'xlsxExtent', id: 5, idx: 99 }))[0].m, { type: 'xlsxExtent', id: 5, meta: '' });
    const [tile] = await w.send({ type: 'xlsxTile', id: 6, r0: 1, c0: 1, r1: 4, c1: 3 });
    assert.equal(tile.m.rgba.length, tile.m.w * tile.m.h * 4);
    assert.equal(JSON.parse(tile.m.vals).r1, 4);
    assert.equal((await w.send({ type: 'xlsxTile', id: 7, idx: 99, r0: 1, c0: 1, r1: 2, c1: 2 }))[0].m.message, 'no such sheet');
  });

  test('init asks for the font pack while the module is still coming', async () => {
    const files = fileFetch();
    const asked = [];
    let fontsAsked;
    const fontsSeen = new Promise((r) => (fontsAsked = r));
    const fetch = async (url) => {
      asked.push(url);
      if (url === '/font-pack.json') fontsAsked();
      // The module's answer comes only once the fonts were asked for (or never, after a bound).
      if (url === '/engine.wasm') {
        const late = new Promise((_, reject) => setTimeout(() => reject(new Error('fonts not asked for while the module came')), 10000));
        await Promise.race([fontsSeen, late]);
      }
      return files(url);
    };
    const replies = [];
    const c = createWorkerCore({ post: (m) => replies.push(m), fetch });
    await c.handle({ type: 'init', wasmUrl: '/engine.wasm', doc: new ArrayBuffer(4) });
    assert.deepEqual(replies, [{ type: 'ready' }]);
    assert.equal(asked.filter((u) => u === '/engine.wasm').length, 1);
    assert.equal(asked.filter((u) => u === '/font-pack.json').length, 1);
  });

  test('without the font pack list or one of its files, init fails with the font-pack message', async () => {
    for (const [missing, message] of [
      ['/font-pack.json', 'font-pack: font-pack.json → 404'],
      [`/font-pack/${FONT_PACK[5].name}`, `font-pack: ${FONT_PACK[5].name} → 404`],
      ['/engine.wasm', 'engine: /engine.wasm → 404'],
    ]) {
      const w = core({ missing: [missing] });
      const [r] = await w.send({ type: 'init', wasmUrl: '/engine.wasm', doc: new ArrayBuffer(4) });
      assert.deepEqual(r.m, { type: 'error', id: undefined, request: 'init', message });
    }
  });

  test('a render naming a page paints it after the reply, only when no later render came meanwhile', async () => {
    // The worker's wait for the messages that came during the layout, released by the test.
    const waits = [];
    const replies = [];
    const c = createWorkerCore({ post: (m) => replies.push(m), fetch: fileFetch(), nextTask: () => new Promise((r) => waits.push(r)) });
    await c.handle({ type: 'init', wasmUrl: '/engine.wasm', doc: new Uint8Array(LONG).buffer });
    // The mailbox says which render's replies are still to be written: the page waits for them
    // in its frame only while they are.
    const box = createMailbox();
    await c.handle({ type: 'mailbox', buffer: box });
    const holds = (id) => Object.values(mailboxHolds(box, id));
    replies.length = 0;
    const released = async () => {
      await waitFor(() => waits.length, 'the worker to wait for messages');
      waits.shift()();
    };
    const types = () => replies.splice(0).map((m) => [m.type, m.id, m.i, m.first]);

    // Alone: the reply, then the page it named, whole (no raster kept).
    let done = c.handle({ type: 'render', id: 1, ops: '', view: [0, 0], page: { i: 1, scaleMilli: 100 } });
    await waitFor(() => waits.length, 'the worker to wait for messages');
    assert.deepEqual(holds(1), [true, false, true], 'laid out, its band to come');
    await released();
    await done;
    assert.deepEqual(holds(1), [true, true, false]);
    const [rendered, pg] = replies;
    assert.deepEqual(types(), [['rendered', 1, undefined, undefined], ['page', 1, 1, true]]);
    assert.equal(pg.y, undefined);
    assert.equal(pg.h * pg.w * 4, pg.rgba.length);

    // Render 3 arrives while render 2 is laid out: render 2's page is not painted.
    done = c.handle({ type: 'render', id: 2, ops: 'ins\t0\t0\tA\n', view: [0, 0], page: { i: 0, scaleMilli: 100 } });
    c.handle({ type: 'render', id: 3, ops: 'ins\t0\t0\tAB\n', view: [0, 0], page: { i: 0, scaleMilli: 100 } });
    await released();
    assert.equal(mailboxHolds(box, 2).coming, false, 'overtaken: nothing more of it comes');
    await released();
    await c.handle({ type: 'fonts', fonts: [] });
    assert.deepEqual(types(), [['rendered', 2, undefined, undefined], ['rendered', 3, undefined, undefined], ['page', 3, 0, true], ['fontsDone', undefined, undefined, undefined]]);
    assert.deepEqual(holds(3), [true, true, false]);

    // The page kept and unchanged since: no rows; a page the layout does not have: nothing.
    const key = pg.key;
    done = c.handle({ type: 'render', id: 4, ops: 'ins\t0\t0\tAB\n', view: [0, 0], page: { i: 1, scaleMilli: 100, base: key } });
    await released();
    await done;
    const same = replies.at(-1);
    assert.deepEqual([same.type, same.first, same.h, same.key, Number.isInteger(same.y)], ['page', true, 0, key, true]);
    replies.length = 0;
    await c.handle({ type: 'render', id: 5, ops: '', view: [0, 0], page: { i: JSON.parse(rendered.meta).dims.length, scaleMilli: 100 } });
    assert.deepEqual(types(), [['rendered', 5, undefined, undefined]]);
    assert.equal(waits.length, 0);
    assert.deepEqual(holds(5), [true, false, false], 'no band comes for a page the layout does not have');
  });

  test('the warm-up after the open runs only while no request comes, and the letters after it get the replies they would without it', async () => {
    // Workers on the same document, typed into alike after none, one, two or all three warm-up
    // steps (a key that comes between them, the band steps included, finds the engine as the open
    // left it too).
    const timers = [];
    const delays = [];
    const typed = async (steps, doc) => {
      const replies = [];
      delays.length = 0;
      const c = createWorkerCore({
        post: (m) => replies.push(m), fetch: fileFetch(),
        ...(steps ? { warmAfterMs: 50, warmSteps: 3, setTimeout: (fn, ms) => { delays.push(ms); return timers.push(fn); }, clearTimeout: (t) => { timers[t - 1] = null; } } : {}),
      });
      await c.handle({ type: 'init', wasmUrl: '/engine.wasm', doc: new Uint8Array(doc).buffer });
      await c.handle({ type: 'render', id: 1, metaBase: 0, ops: '', view: [0, 0] });
      await c.handle({ type: 'page', id: 1, i: 0, scaleMilli: 200 });
      const key0 = replies.at(-1).key;
      // A request after the timer was set puts the step off; the timer set after it runs.
      const stale = timers.at(-1);
      await c.handle({ type: 'page', id: 1, i: 1, scaleMilli: 200 });
      if (steps) {
        const before = c.state.engine.x.page_cache_count();
        stale();
        assert.equal(c.state.warmPara, null, 'not idle: no step');
        const quietFrom = delays.length;
        for (let k = 0; k < steps; k++) timers.at(-1)();
        assert.ok(c.state.warmPara >= 0, 'step 0 ran');
        assert.equal(c.state.engine.x.page_cache_count(), before, 'the scratch band gave its raster back');
        // The first step after quiet, the next ones at once while none comes.
        assert.deepEqual(delays.slice(quietFrom - 1), [50, ...Array(Math.min(steps, 2)).fill(0)]);
      }
      const fired = timers.length;
      await c.handle({ type: 'page', id: 1, i: 1, scaleMilli: 200 });
      if (steps === 3) assert.equal(timers.length, fired, 'warmed: no more steps');
      else if (steps) assert.equal(delays.at(-1), 50, 'after a request, the next step waits for quiet again');
      let key = key0;
      replies.length = 0;
      const out = [];
      const letters = ['ins\t0\t1\tq\n', 'ins\t0\t1\tqu\n', 'ins\t0\t1\tqu\nins\t3\t4\tx\n'];
      for (const [k, ops] of letters.entries()) {
        await c.handle({ type: 'render', id: k + 2, metaBase: k + 1, ops, view: [0, 0], page: { i: 0, scaleMilli: 200, base: key } });
        const [rendered, band] = replies.splice(0);
        assert.deepEqual([rendered.type, band.type], ['rendered', 'page']);
        key = band.key;
        out.push({ meta: rendered.meta, n: rendered.n, y: band.y, h: band.h, key: band.key, rgba: Buffer.from(band.rgba).toString('base64') });
      }
      return out;
    };
    for (const doc of [LONG, LETTER]) {
      const cold = await typed(0, doc);
      assert.ok(cold.every((r) => r.h > 0 && r.h < 400), 'bands, not whole pages');
      for (const steps of [1, 2, 3]) {
        const warmed = await typed(steps, doc);
        for (const [k, r] of warmed.entries()) assert.deepEqual(r, cold[k], `${steps} steps, letter ${k + 1}: the same meta and band`);
      }
    }
    // A render told against the one before lists only the texts it changed: no paragraph is
    // looked for in it, and no scratch edit is made.
    const c = createWorkerCore({ post: () => {}, fetch: fileFetch() });
    await c.handle({ type: 'init', wasmUrl: '/engine.wasm', doc: new Uint8Array(LONG).buffer });
    await c.handle({ type: 'render', id: 1, metaBase: 0, ops: '', view: [0, 0] });
    await c.handle({ type: 'render', id: 2, metaBase: 1, ops: '', view: [0, 0] });
    assert.equal(c.warmEdit(0), false);
  });

  test("the warm-up's paragraph: the first with text among the meta's paragraph texts", () => {
    const cases = [
      ['{"gfull":1,"text":["","","Ba"]}', 2],
      ['{"text":["\\"q",""]}', 0],
      ['{"heads":[",\\"text\\":[\\"\\""],"text":["","y"]}', 1],
      ['{"text":["",""]}', -1],
      ['{"text":[]}', -1],
      ['{"geom":{}}', -1],
    ];
    for (const [meta, want] of cases) assert.equal(firstTextPara(new TextEncoder().encode(meta)), want, meta);
  });

  test('worker.js runs as a worker thread: init, render and a page', async () => {
    const shim = fileURLToPath(new URL('./worker-shim.mjs', import.meta.url));
    const t = new ThreadWorker(shim, { workerData: { script: join(ROOT, 'dadedi-zod/web/src/worker.js') } });
    // Replies in order; a thread that fails or ends fails the wait instead of leaving it open.
    const replies = [];
    const waiting = [];
    let ended = null;
    const settle = () => {
      while (waiting.length && (replies.length || ended)) {
        const w = waiting.shift();
        if (replies.length) w.resolve(replies.shift());
        else w.reject(ended);
      }
    };
    const next = () => new Promise((resolve, reject) => {
      waiting.push({ resolve, reject });
      settle();
    });
    t.on('message', (m) => {
      replies.push(m);
      settle();
    });
    t.on('error', (err) => {
      ended = err;
      settle();
    });
    t.on('exit', (code) => {
      ended ??= new Error(`worker thread ended (${code})`);
      settle();
    });
    try {
      const doc = new Uint8Array(LETTER).buffer;
      t.postMessage({ type: 'init', wasmUrl: '/engine.wasm', doc }, [doc]);
      assert.deepEqual(await next(), { type: 'ready' });
      t.postMessage({ type: 'render', id: 1, ops: 'ins\t0\t0\tA\n', view: [0, 0] });
      const rendered = await next();
      assert.equal(rendered.type, 'rendered');
      assert.equal(JSON.parse(rendered.meta).text[0][0], 'A');
      t.postMessage({ type: 'page', id: 1, i: 0, scaleMilli: 100 });
      const pg = await next();
      assert.equal(pg.type, 'page');
      assert.equal(pg.rgba.length, pg.w * pg.h * 4);
    } finally {
      await t.terminate();
    }
  });
});

// A worker double that runs the worker's real logic in this thread, delivering messages
// asynchronously in both directions with transfer semantics, as a Worker does.
class InProcessWorker {
  constructor(fetchOpts) {
    this.posted = [];
    this.terminated = false;
    this.busy = 0;
    // While an array, replies wait there (as behind a frame the page is drawing) until `release`.
    this.held = null;
    this.core = createWorkerCore({
      fetch: fileFetch(fetchOpts),
      post: (m, transfer) => {
        const copy = structuredClone(m, { transfer });
        if (this.held) {
          this.held.push(copy);
          return;
        }
        this.busy++;
        setImmediate(() => {
          this.busy--;
          if (!this.terminated) this.onmessage?.({ data: copy });
        });
      },
    });
  }

  postMessage(msg, transfer) {
    this.posted.push(msg);
    const copy = structuredClone(msg, { transfer });
    this.busy++;
    setImmediate(async () => {
      if (!this.terminated) await this.core.handle(copy);
      this.busy--;
    });
  }

  terminate() {
    this.terminated = true;
  }

  release() {
    const held = this.held ?? [];
    this.held = null;
    for (const copy of held) {
      this.busy++;
      setImmediate(() => {
        this.busy--;
        if (!this.terminated) this.onmessage?.({ data: copy });
      });
    }
  }

  async idle() {
    for (let k = 0; k < 3; k++) {
      await waitFor(() => this.busy <= 0, 'the held messages to be delivered');
      await tick();
    }
  }
}

// The page's Worker over worker.js in a worker thread of its own (worker-shim.mjs): it runs while
// the page's thread is busy, as the page's worker does.
class ThreadedWorker {
  constructor() {
    const shim = fileURLToPath(new URL('./worker-shim.mjs', import.meta.url));
    this.t = new ThreadWorker(shim, { workerData: { script: join(ROOT, 'dadedi-zod/web/src/worker.js') } });
    this.t.on('message', (data) => this.onmessage?.({ data }));
    this.t.on('error', (err) => this.onerror?.({ message: String(err?.message ?? err) }));
    this.posted = [];
  }

  postMessage(msg, transfer) {
    this.posted.push(msg);
    this.t.postMessage(msg, transfer ?? []);
  }

  terminate() {
    return this.t.terminate();
  }
}

// Resolves once `cond` holds, checking after each turn of the event loop.
async function until(cond) {
  await waitFor(cond, String(cond), () => new Promise((r) => setTimeout(r, 1)));
}

// The page's controller over an in-process worker, recording what it hands to the view.
function controller({ doc = LONG, fetchOpts, workerFetchOpts = fetchOpts, view = {}, docBytesStatus = 200, refuseModule = false, ...rest } = {}) {
  const seen = { rendered: [], pages: [], errors: [], ready: 0, fonts: [] };
  let worker = null;
  let ops = '';
  const files = fileFetch(fetchOpts);
  const dw = createDocWorker({
    fetch: async (url) => {
      seen.docBytesUrl ??= url;
      if (url.startsWith('/doc-bytes?')) {
        return { ok: docBytesStatus === 200, status: docBytesStatus, arrayBuffer: async () => new Uint8Array(doc).buffer };
      }
      return files(url);
    },
    createWorker: (url) => {
      seen.workerUrl = url;
      worker = new InProcessWorker(workerFetchOpts);
      if (refuseModule) {
        // A worker that cannot be handed a compiled module (the clone fails before any transfer).
        const postOne = worker.postMessage.bind(worker);
        worker.postMessage = (m, transfer) => {
          if (m?.module) throw new DOMException('the module cannot be cloned', 'DataCloneError');
          postOne(m, transfer);
        };
      }
      return worker;
    },
    getOps: () => ops,
    getView: () => view,
    onReady: () => seen.ready++,
    onRendered: (r) => seen.rendered.push({ ...r, versionAtReceipt: dw.layoutVersion }),
    onPage: (p) => seen.pages.push({ ...p, versionAtReceipt: dw.layoutVersion }),
    onError: (message) => seen.errors.push(message),
    onFontsDone: (count) => seen.fonts.push(count),
    canvasWidth: () => 1240,
    now: () => 1234,
    ...rest,
  });
  return {
    dw,
    seen,
    setOps: (t) => (ops = t),
    get worker() {
      return worker;
    },
    idle: () => worker.idle(),
  };
}

describe('document worker on the page', () => {
  test("the page's compiled module and font pack go to the worker; without them the worker fetches its own", async () => {
    const failing = async () => {
      throw new Error('engine: /engine.wasm → 404');
    };
    const workerCannotFetch = { missing: ['/engine.wasm', '/font-pack.json'] };
    for (const [what, opts, handedOver, fontsHanded] of [
      // The worker could not fetch the module or the fonts itself: it is ready only with the page's.
      ['handed over', { engineModule: async () => loadModule(), workerFetchOpts: workerCannotFetch }, true, true],
      ['page compile failed', { engineModule: failing }, false, true],
      ['page without the font pack', { engineModule: async () => loadModule(), fetchOpts: { missing: ['/font-pack/Carlito-Bold.ttf'] }, workerFetchOpts: {} }, true, false],
      ['cannot be posted', { engineModule: async () => loadModule(), refuseModule: true }, false, false],
      ['none asked for', { engineModule: null, fontPack: false }, false, false],
    ]) {
      const c = controller(opts);
      assert.equal(await c.dw.initWasm('abc'), true, what);
      await c.idle();
      assert.equal(c.dw.ready, true, what);
      assert.deepEqual(c.seen.errors, [], what);
      const [init, render] = c.worker.posted;
      assert.equal(init.type, 'init', what);
      assert.equal(init.module instanceof WebAssembly.Module, handedOver, what);
      assert.equal(init.fontPack?.length, fontsHanded ? FONT_PACK.length : undefined, what);
      assert.equal(render.type, 'render', what);
      assert.ok(c.seen.rendered[0].n >= 3, what);
      c.dw.terminate();
    }
  });

  test('the page compiles the module once for all who ask; a failed compile is tried again', async () => {
    const asked = [];
    let status = 404;
    const files = fileFetch();
    const counting = async (url) => {
      asked.push(url);
      return status === 200 ? files(url.split('?')[0]) : { ok: false, status };
    };
    const url = '/engine.wasm?page-once';
    await assert.rejects(pageEngineModule(url, counting), /engine: \/engine\.wasm\?page-once → 404/);
    status = 200;
    const [a, b] = await Promise.all([pageEngineModule(url, counting), pageEngineModule(url, counting)]);
    assert.equal(a, b);
    assert.ok(a instanceof WebAssembly.Module);
    assert.equal(await pageEngineModule(url, counting), a);
    assert.deepEqual(asked, [url, url]);
  });

  test('start: doc bytes, "init", then a render at once with the view; pages at twice the canvas resolution', async () => {
    const c = controller({ view: { mode: 0, widthCss: 1200, zoom: 1.25 } });
    assert.equal(await c.dw.initWasm('abc'), true);
    assert.equal(c.seen.docBytesUrl, '/doc-bytes?d=abc&ts=1234');
    assert.equal(c.seen.workerUrl, '/worker.js');
    await c.idle();
    assert.equal(c.dw.ready, true);
    assert.equal(c.seen.ready, 1);
    const [init, render] = c.worker.posted;
    assert.equal(init.type, 'init');
    assert.equal(init.wasmUrl, '/engine.wasm');
    assert.deepEqual(render, { type: 'render', id: 1, metaBase: 0, ops: '', view: viewArg({ mode: 0, widthCss: 1200, zoom: 1.25 }) });
    assert.deepEqual(render.view, [0, Math.round(((1200 - 48) / 1.25) * 3.125)]);
    assert.equal(c.seen.rendered.length, 1);
    assert.equal(c.dw.layoutVersion, 1);
    const n = c.seen.rendered[0].n;
    assert.ok(n >= 3);

    c.dw.requestPage(0);
    await c.idle();
    const req = c.worker.posted.at(-1);
    assert.deepEqual(req, { type: 'page', id: 1, i: 0, scaleMilli: scaleMilliFor(1240, 2480) });
    assert.equal(req.scaleMilli, 1000);
    assert.equal(c.seen.pages.length, 1);
    assert.equal(c.seen.pages[0].version, 1);
    assert.equal(c.seen.pages[0].rgba.length, c.seen.pages[0].w * c.seen.pages[0].h * 4);
    c.dw.terminate();
  });

  test('a page asked for with the raster the view keeps comes back as the rows that changed', async () => {
    // The view keeps the last whole raster of each page, as DocView does.
    const kept = new Map();
    const c = controller({ canvasWidth: () => 620, pictureBase: (i, scale) => (kept.get(i)?.scale === scale ? kept.get(i).key : null) });
    await c.dw.initWasm();
    await c.idle();
    c.dw.requestPage(0);
    await c.idle();
    const whole = c.seen.pages.at(-1);
    assert.equal(c.worker.posted.at(-1).base, undefined, 'nothing kept yet: the whole page');
    assert.deepEqual([whole.y, whole.base, whole.h * whole.w * 4], [undefined, undefined, whole.rgba.length]);
    kept.set(0, { key: whole.key, scale: whole.scaleMilli });
    c.setOps('ins\t3\t0\tXin chào \n');
    c.dw.localRender();
    await c.idle();
    c.dw.requestPage(0);
    await c.idle();
    assert.equal(c.worker.posted.at(-1).base, whole.key);
    const rows = c.seen.pages.at(-1);
    assert.equal(rows.base, whole.key);
    assert.ok(rows.h > 0 && rows.h < whole.h / 4 && rows.y > 0, `rows ${rows.y} + ${rows.h}`);
    assert.notEqual(rows.key, whole.key);
    // Put into the kept raster, the rows make the page as a fresh engine paints it.
    const put = Buffer.from(whole.rgba);
    put.set(rows.rgba, rows.y * rows.w * 4);
    const e = newEngine();
    e.x.doc_render(e.put('doc_in_reserve', LONG), e.put('ops_in_reserve', new TextEncoder().encode('ins\t3\t0\tXin chào \n')));
    e.x.page_prepare(0, whole.scaleMilli);
    assert.ok(put.equals(Buffer.from(e.raster('page_out').rgba)));
    c.dw.terminate();
  });

  test('each render asks for the meta against the one before; the page completes it', async () => {
    const c = controller();
    await c.dw.initWasm();
    await c.idle();
    const e = newEngine();
    let ops = '';
    for (const letter of ['A', 'B', 'C']) {
      ops += `ins\t${5}\t0\t${letter}\n`;
      c.setOps(ops);
      c.dw.localRender();
      // A render asked for before the reply to the one before is told against that one too.
      if (letter === 'B') {
        ops += 'splitp\t7\t2\t0\n';
        c.setOps(ops);
        c.dw.localRender();
      }
      await c.idle();
      e.x.doc_render(e.put('doc_in_reserve', LONG), e.put('ops_in_reserve', new TextEncoder().encode(ops)));
      const whole = JSON.parse(e.text('meta_ptr', 'meta_len'));
      for (const key of ['text', 'runfonts', 'tblinfo', 'tblcells', 'fonts', 'dims']) assert.deepEqual(c.dw.meta[key], whole[key], key);
    }
    assert.deepEqual(c.worker.posted.filter((m) => m.type === 'render').map((m) => [m.id, m.metaBase]), [[1, 0], [2, 1], [3, 2], [4, 3], [5, 4]]);
    c.dw.terminate();
  });

  test('Enters and joins that move the pages after them: the boxes the view puts together are a fresh engine\'s', async () => {
    // Sections of 40 paragraphs, each starting a page; the view folds every meta in as the
    // document view does, a render overtaken by the next one too.
    const doc = makeDocx(Array.from({ length: 200 }, (_, k) => `Phần ${Math.floor(k / 40)}, dòng ${k}`), { breaks: [40, 80, 120, 160] });
    let raw = [];
    const fold = ({ n, meta, pages }) => {
      raw = mergePages(raw, geomParts(meta.geom).boxes, n, meta.gfull, meta.gpages, meta.gmove);
      // The boxes the controller hands over with the meta are the same.
      assert.deepEqual(pages, raw);
    };
    const moves = [];
    const c = controller({ doc, onRendered: (r) => { moves.push(r.meta.gmove); fold(r); }, onStaleRendered: fold });
    await c.dw.initWasm();
    await c.idle();
    const e = newEngine();
    let ops = '';
    const STEPS = [['splitp\t3\t4\t0\n'], ['splitp\t50\t3\t0\n', 'joinp\t3\t0\t0\n'], ['splitp\t90\t2\t0\n'], ['joinp\t90\t0\t0\n'],
      ['pp\t35\t0\tpgbb=1\n'], ['splitp\t5\t1\t0\n', 'pp\t36\t0\tpgbb=0\n']];
    for (const step of STEPS) {
      // Two renders asked for at once: the first is overtaken and only folded in.
      for (const op of step) {
        ops += op;
        c.setOps(ops);
        c.dw.localRender();
      }
      await c.idle();
      // Asked for whole: every page's boxes.
      e.x.doc_meta_since(0, 1);
      e.x.doc_render(e.put('doc_in_reserve', doc), e.put('ops_in_reserve', new TextEncoder().encode(ops)));
      const whole = JSON.parse(e.text('meta_ptr', 'meta_len'));
      assert.deepEqual(raw, boxesByPage(whole.geom.boxes, whole.dims.length), ops);
    }
    assert.ok(moves.some((m) => Array.isArray(m) && m[1] === 0), 'pages told as moved by paragraphs');
    assert.ok(moves.some((m) => Array.isArray(m) && m[1] !== 0), 'pages told as moved by a page');
    c.dw.terminate();
  });

  test('a document opened while the previous one is still fetched replaces it', async () => {
    let releaseFirst;
    const first = new Promise((r) => (releaseFirst = r));
    const workers = [];
    const dw = createDocWorker({
      fetch: async (url) => {
        if (url.includes('d=old')) await first;
        const bytes = url.includes('d=old') ? LETTER : LONG;
        return { ok: true, status: 200, arrayBuffer: async () => new Uint8Array(bytes).buffer };
      },
      createWorker: () => {
        const w = new InProcessWorker();
        workers.push(w);
        return w;
      },
    });
    const older = dw.initWasm('old');
    assert.equal(await dw.initWasm('new'), true);
    releaseFirst();
    assert.equal(await older, false);
    assert.equal(workers.length, 1, 'no worker for the older document');
    await workers[0].idle();
    assert.equal(dw.ready, true);
    assert.ok(dw.pageCount > 3, 'the newer document is the one laid out');
    dw.terminate();
  });

  test('scale of page requests: 1240, 300 and 10 device pixels for a 2480-pixel page', () => {
    assert.deepEqual([1240, 300, 10].map((w) => scaleMilliFor(w, 2480)), [1000, 242, 50]);
  });

  test('typing quickly: only the latest render is applied', async () => {
    const c = controller();
    await c.dw.initWasm();
    await c.idle();
    for (const t of ['ins\t0\t0\tA\n', 'ins\t0\t0\tAB\n', 'ins\t0\t0\tABC\n']) {
      c.setOps(t);
      c.dw.localRender();
    }
    await c.idle();
    assert.deepEqual(c.seen.rendered.map((r) => r.id), [1, 4]);
    assert.equal(c.dw.stale.renders, 2);
    assert.ok(c.seen.rendered[1].meta.text[0].startsWith('ABC'));
    // The debounced form posts once for a burst.
    const before = c.worker.posted.length;
    for (let k = 0; k < 5; k++) c.dw.scheduleLocalRender();
    await new Promise((r) => setTimeout(r, 30));
    await c.idle();
    assert.equal(c.worker.posted.filter((m, k) => k >= before && m.type === 'render').length, 1);
    c.dw.terminate();
  });

  test('a change reaches an idle worker at the end of its task; while a render is out, changes wait 8 ms', async () => {
    const timers = [];
    const c = controller({ setTimeout: (fn, ms) => timers.push({ fn, ms }) });
    await c.dw.initWasm();
    await c.idle();
    timers.length = 0;
    const renders = () => c.worker.posted.filter((m) => m.type === 'render').map((m) => m.ops);
    const before = renders().length;
    // One task's edits (a command of several ops) go in one render, with the last op list.
    for (const t of ['ins\t0\t0\tA\n', 'ins\t0\t0\tAB\n']) {
      c.setOps(t);
      c.dw.scheduleLocalRender();
    }
    assert.equal(renders().length, before, 'not before the task ends');
    await Promise.resolve();
    assert.deepEqual(renders().slice(before), ['ins\t0\t0\tAB\n']);
    assert.deepEqual(timers, [], 'no timer for an idle worker');
    // That render is not answered yet: the next letter waits for the timer.
    c.setOps('ins\t0\t0\tABC\n');
    c.dw.scheduleLocalRender();
    await Promise.resolve();
    assert.equal(renders().length, before + 1);
    assert.deepEqual(timers.map((t) => t.ms), [RENDER_DEBOUNCE_MS]);
    timers[0].fn();
    assert.deepEqual(renders().slice(before), ['ins\t0\t0\tAB\n', 'ins\t0\t0\tABC\n']);
    await c.idle();
    assert.equal(c.dw.layoutVersion, c.seen.rendered.at(-1).id);
    assert.ok(c.seen.rendered.at(-1).meta.text[0].startsWith('ABC'));
    // Both answered: idle again.
    c.setOps('ins\t0\t0\tABCD\n');
    c.dw.scheduleLocalRender();
    await Promise.resolve();
    assert.equal(renders().length, before + 3);
    assert.equal(timers.length, 1);
    await c.idle();
    c.dw.terminate();
  });

  test('an image of an older layout never replaces the current one', async () => {
    // Edits post renders 2 and 3; a page request made between them (for layout 1, the one shown)
    // is served by the worker after render 2. Render 2's reply is dropped (3 is the latest), so
    // that raster belongs to no layout the page shows: it must not be drawn.
    const c = controller();
    await c.dw.initWasm();
    await c.idle();
    const last = c.seen.rendered[0].meta.text.length - 1;
    c.setOps(`ins\t${last}\t0\tHai \n`);
    c.dw.localRender();
    c.dw.requestPage(0);
    c.setOps(`ins\t${last}\t0\tBa \n`);
    c.dw.localRender();
    await c.idle();
    assert.equal(c.dw.layoutVersion, 3);
    assert.ok(c.dw.stale.pages >= 1, JSON.stringify(c.dw.stale));
    for (const p of c.seen.pages) assert.equal(p.version, p.versionAtReceipt, 'a picture of the layout shown');
    const shown = c.seen.pages.at(-1);
    assert.equal(shown.version, 3);
    // What was drawn is page 0 of the document as of render 3.
    const e = newEngine();
    e.x.doc_render(e.put('doc_in_reserve', LONG), e.put('ops_in_reserve', new TextEncoder().encode(`ins\t${last}\t0\tBa \n`)));
    e.x.page_prepare(0, scaleMilliFor(1240, 2480));
    assert.ok(Buffer.from(shown.rgba).equals(Buffer.from(e.raster('page_out').rgba)));

    // A reply that arrives after a newer layout is discarded and the page asked for again.
    const posts = c.worker.posted.length;
    c.dw.requestPage(1);
    const inflight = c.dw.pageInFlight;
    assert.deepEqual(inflight, { i: 1, id: 3 });
    c.dw.onWorkerMessage({ type: 'page', id: 2, i: 1, w: 1, h: 1, rgba: new Uint8Array(4), rasterMs: 0 });
    assert.equal(c.seen.pages.at(-1), shown, 'not drawn');
    assert.deepEqual(c.worker.posted.slice(posts).map((m) => [m.type, m.i, m.id]), [['page', 1, 3], ['page', 1, 3]]);
    c.dw.terminate();
  });

  test('one page request in flight; the nearest queued page goes first; far pages are dropped', async () => {
    const near = new Set([0, 1, 2, 3]);
    const c = controller({ currentPage: () => 2, isNearView: (i) => near.has(i) });
    await c.dw.initWasm();
    await c.idle();
    const before = c.worker.posted.length;
    c.dw.requestPage(0); // sent at once
    c.dw.requestPage(5); // not near: dropped
    c.dw.requestPage(1);
    c.dw.requestPage(3);
    assert.equal(c.worker.posted.length - before, 1);
    await c.idle();
    const order = c.worker.posted.slice(before).map((m) => m.i);
    assert.deepEqual(order, [0, 1, 3]);
    assert.deepEqual(c.seen.pages.map((p) => p.i), [0, 1, 3]);

    // A page whose raster of this layout is on its way is not asked for again: it would be drawn
    // twice.
    const mark = c.worker.posted.length;
    c.dw.requestPage(2);
    c.dw.requestPage(2);
    await c.idle();
    assert.deepEqual(c.worker.posted.slice(mark).map((m) => [m.type, m.i]), [['page', 2]]);
    assert.equal(c.seen.pages.filter((p) => p.i === 2).length, 1);
    c.dw.terminate();
  });

  test('the page a render names comes with its changed rows right after the layout and is not asked for again', async () => {
    const kept = new Map();
    const c = controller({
      canvasWidth: () => 620,
      firstPage: () => 0,
      pictureBase: (i, scale) => (kept.get(i)?.scale === scale ? kept.get(i).key : null),
      // As the view does: every page of a new layout is asked for.
      onRendered: (r) => {
        for (let i = 0; i < 3; i++) c.dw.requestPage(i);
      },
    });
    await c.dw.initWasm();
    await c.idle();
    assert.equal(c.worker.posted[1].page, undefined, 'no layout shown yet: no page named');
    const whole = c.seen.pages.find((p) => p.i === 0);
    kept.set(0, { key: whole.key, scale: whole.scaleMilli });
    const mark = c.worker.posted.length;
    c.setOps('ins\t3\t0\tXin chào \n');
    c.dw.localRender();
    await c.idle();
    const posted = c.worker.posted.slice(mark);
    assert.deepEqual(posted[0].page, { i: 0, scaleMilli: whole.scaleMilli, base: whole.key });
    assert.deepEqual(posted.slice(1).map((m) => [m.type, m.i]), [['page', 1], ['page', 2]]);
    const rows = c.seen.pages.filter((p) => p.version === c.dw.layoutVersion && p.i === 0);
    assert.equal(rows.length, 1);
    assert.equal(rows[0].first, true);
    assert.equal(rows[0].base, whole.key);
    assert.ok(rows[0].h > 0 && rows[0].h < whole.h / 4, `rows ${rows[0].y} + ${rows[0].h}`);
    const put = Buffer.from(whole.rgba);
    put.set(rows[0].rgba, rows[0].y * rows[0].w * 4);
    const e = newEngine();
    e.x.doc_render(e.put('doc_in_reserve', LONG), e.put('ops_in_reserve', new TextEncoder().encode('ins\t3\t0\tXin chào \n')));
    e.x.page_prepare(0, whole.scaleMilli);
    assert.ok(put.equals(Buffer.from(e.raster('page_out').rgba)));
    c.dw.terminate();
  });

  test('the page a render names: shown only while it belongs to the layout shown and still fits the view', () => {
    // The controller alone, fed the worker's replies by hand.
    const run = ({ near = () => true, width = () => 620, steps }) => {
      const posted = [];
      const pages = [];
      const c = {};
      const dw = createDocWorker({
        createWorker: () => ({ postMessage: (m) => posted.push(m), terminate() {} }),
        fetch: async () => ({ ok: true, arrayBuffer: async () => new ArrayBuffer(4) }),
        firstPage: () => 4,
        isNearView: (i) => near(i),
        canvasWidth: (i) => width(i),
        pictureBase: () => 'ab',
        onPage: (p) => pages.push(p),
      });
      const meta = (n) => JSON.stringify({ dims: Array.from({ length: n }, () => ({ w: 2480, h: 3508 })) });
      const page = (id, extra = {}) => ({ type: 'page', first: true, id, i: 4, w: 620, h: 3, y: 10, rgba: new Uint8Array(620 * 12), key: 'cd', ...extra });
      c.step = {
        render: () => dw.localRender(),
        rendered: (id, n = 6) => dw.onWorkerMessage({ type: 'rendered', id, n, meta: meta(n), layoutMs: 1 }),
        page: (id) => dw.onWorkerMessage(page(id)),
        failed: (id) => dw.onWorkerMessage({ type: 'error', id, request: 'page', first: true, i: 4, message: 'no such page' }),
        ask: () => dw.requestPage(4),
      };
      return dw.initWasm().then(() => {
        dw.onWorkerMessage({ type: 'ready' });
        c.step.rendered(1);
        for (const [name, ...args] of steps) c.step[name](...args);
        return {
          shown: pages.map((p) => [p.version, p.first ?? false, p.base ?? null]),
          asked: posted.filter((m) => m.type === 'page').map((m) => m.id),
          named: posted.filter((m) => m.type === 'render').map((m) => m.page?.i ?? null),
          stale: dw.stale.pages,
        };
      });
    };
    const cases = [
      ['taken: shown with its rows, not asked for again', {
        steps: [['render'], ['rendered', 2], ['ask'], ['page', 2]],
        want: { shown: [[2, true, 'ab']], asked: [], named: [null, 4], stale: 0 } }],
      ['the layout has fewer pages: dropped', {
        steps: [['render'], ['rendered', 2, 3], ['ask'], ['page', 2]],
        want: { shown: [], asked: [], named: [null, 4], stale: 1 } }],
      ['overtaken before its layout came: dropped, the later one shown', {
        steps: [['render'], ['render'], ['rendered', 2], ['page', 2], ['rendered', 3], ['ask'], ['page', 3]],
        want: { shown: [[3, true, 'ab']], asked: [], named: [null, 4, 4], stale: 1 } }],
      ['a render asked for after its layout came: still the picture of the layout shown', {
        steps: [['render'], ['rendered', 2], ['ask'], ['render'], ['page', 2], ['rendered', 3], ['page', 3]],
        want: { shown: [[2, true, 'ab'], [3, true, 'ab']], asked: [], named: [null, 4, 4], stale: 0 } }],
      ['scrolled away meanwhile: dropped, the page asked for as usual', {
        near: (i) => i !== 4,
        steps: [['render'], ['rendered', 2], ['page', 2]],
        want: { shown: [], asked: [], named: [null, 4], stale: 1 } }],
      ['the canvas changed width meanwhile: dropped, asked for at the new scale', {
        width: (() => { let w = 620; return () => (w += 100); })(),
        steps: [['render'], ['rendered', 2], ['ask'], ['page', 2]],
        want: { shown: [], asked: [2], named: [null, 4], stale: 1 } }],
      ['painting it failed: asked for as usual, once', {
        steps: [['render'], ['rendered', 2], ['ask'], ['failed', 2]],
        want: { shown: [], asked: [2], named: [null, 4], stale: 0 } }],
    ];
    return Promise.all(cases.map(async ([name, { want, ...opts }]) => {
      assert.deepEqual(await run(opts), want, name);
    }));
  });

  // A controller with the shared mailbox, whose animation frames run when the test says.
  async function boxed(opts = {}) {
    const frames = [];
    const kept = new Map();
    const c = controller({
      mailbox: true,
      requestAnimationFrame: (fn) => frames.push(fn),
      firstPage: () => 0,
      pictureBase: (i, scale) => (kept.get(i)?.scale === scale ? kept.get(i).key : null),
      ...opts,
    });
    c.frame = () => {
      for (const fn of frames.splice(0)) fn();
    };
    c.keep = (p) => p.key && kept.set(p.i, { key: p.key, scale: p.scaleMilli });
    await c.dw.initWasm();
    await c.idle();
    c.frame();
    c.dw.requestPage(0);
    await c.idle();
    // A letter whose replies the worker has written but whose messages wait behind the frame.
    c.letter = async (ops) => {
      c.worker.held = [];
      c.setOps(ops);
      const id = c.dw.localRender();
      await waitFor(() => c.worker.held.some((m) => m.id === id && (m.type === 'error' || (m.type === 'page' && m.first))), `render ${id}'s page`);
      return id;
    };
    return c;
  }

  test('a tall band: its rows on screen come first, the rest after; a wrap typed before the rest is in still ends on a fresh raster', async () => {
    const prose = Array.from({ length: 40 }, (_, k) => `Đoạn ${k}: ${'văn bản dài để thử việc ngắt dòng của đoạn văn. '.repeat(5)}`);
    const doc = makeDocx(prose);
    const word = 'Xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx ';
    const first = `ins\t2\t0\t${word}\n`;
    // The second wrap is below the rows on screen, among those the first one left for later.
    const both = `${first}ins\t6\t0\t${word}\n`;
    const fresh = newEngine();
    fresh.x.doc_render(fresh.put('doc_in_reserve', doc), fresh.put('ops_in_reserve', new TextEncoder().encode(both)));
    for (const mailbox of [true, false]) {
      // The view's kept raster of page 1, as `putPicture` keeps it.
      const view = { key: null, w: 0, h: 0, rgba: null, wrong: [], got: [] };
      const c = await boxed({
        doc,
        mailbox,
        canvasWidth: () => 620,
        seenRows: (i) => (i === 0 && view.rgba ? [0, Math.floor(view.h * 0.4)] : null),
        pictureBase: (i) => (i === 0 ? view.key : null),
        onPage: (p) => {
          if (p.i !== 0) return;
          view.got.push([p.version, p.first ? 'first' : p.rest ? 'rest' : 'page', p.h > 0]);
          if (p.base === p.key && !p.rest) return;
          if (p.base !== undefined && p.base === view.key) view.rgba.set(p.rgba, p.y * p.w * 4);
          else if (!p.y && (!view.rgba || p.h === view.h)) view.rgba = Buffer.from(p.rgba);
          else return view.wrong.push([p.version, p.base, view.key]);
          [view.key, view.w, view.h] = [p.key, p.w, view.rgba.length / (p.w * 4)];
        },
      });
      const scale = scaleMilliFor(620, 2480);
      assert.ok(view.rgba, 'the page as opened');
      const held = (id, what) => waitFor(() => c.worker.held.some((m) => m.id === id && m.type === 'page' && m[what]), `render ${id}'s ${what} rows`);
      c.worker.held = [];
      c.setOps(first);
      const one = c.dw.localRender();
      await held(one, 'rest');
      c.frame();
      // Typed while the rest of the first is still on its way to the page.
      c.setOps(both);
      const two = c.dw.localRender();
      await held(two, 'first');
      c.frame();
      if (mailbox) {
        assert.equal(c.dw.layoutVersion, two, 'the second layout read in the frame');
        assert.deepEqual(view.got.slice(1), [[one, 'first', true]], 'the second band waits for the first one\'s rest');
      }
      c.worker.release();
      await c.idle();
      c.frame();
      await c.idle();
      assert.deepEqual(view.wrong, [], `mailbox ${mailbox}`);
      // Without the mailbox the first layout was overtaken before the page took it in: its rows are
      // dropped, and the second's come against a raster the engine no longer keeps, so whole.
      assert.deepEqual(view.got.slice(1, 3), mailbox ? [[one, 'first', true], [one, 'rest', true]] : [[two, 'first', true]], `mailbox ${mailbox}`);
      fresh.x.page_prepare(0, scale);
      assert.equal(view.key, BigInt.asUintN(64, fresh.x.page_out_key()).toString(16), `mailbox ${mailbox}`);
      assert.ok(view.rgba.equals(Buffer.from(fresh.raster('page_out').rgba)), `mailbox ${mailbox}: the page as a fresh paint`);
      assert.equal(c.dw.stale.pages, mailbox ? 0 : 2);
      c.dw.terminate();
    }
  });

  test('the mailbox: read only between writes; what does not fit is left out with the size it needs', () => {
    const box = createMailbox(4096);
    assert.deepEqual(readMailbox(box), { rendered: null, page: null, need: 0 });
    const meta = JSON.stringify({ text: ['Đoạn một ✓'] });
    assert.equal(writeRendered(box, { id: 7, n: 2, meta, layoutMs: 3, startedAt: 10.5 }), true);
    const rgba = Uint8Array.from({ length: 64 }, (_, k) => k);
    assert.equal(writeBand(box, { id: 6, i: 0, w: 4, h: 4, rgba, y: 9, key: 'ab', rasterMs: 1 }), false, 'not the render held');
    assert.equal(writeBand(box, { id: 7, i: 1, w: 4, h: 4, rgba, y: 9, key: 'ab', rasterMs: 1 }), true);
    const got = readMailbox(box);
    assert.deepEqual({ ...got.rendered }, { type: 'rendered', id: 7, n: 2, layoutMs: 3, startedAt: 10.5, meta });
    assert.deepEqual({ ...got.page, rgba: [...got.page.rgba] }, { type: 'page', first: true, id: 7, i: 1, w: 4, h: 4, y: 9, key: 'ab', rasterMs: 1, rgba: [...rgba] });
    assert.ok(!(got.page.rgba.buffer instanceof SharedArrayBuffer), 'copied out');
    const band = readMailbox(box, { meta: false });
    assert.deepEqual([band.rendered.id, band.rendered.meta, band.page.key], [7, undefined, 'ab'], 'the band without the meta');
    // Read into the mailbox's own buffer: the same bytes, in page memory, and a larger band after
    // a smaller one all there.
    const kept = readMailbox(box, { meta: false, reuse: true }).page.rgba;
    assert.deepEqual([[...kept], kept.buffer instanceof SharedArrayBuffer], [[...rgba], false]);
    const more = Uint8Array.from({ length: 256 }, (_, k) => 255 - k);
    assert.equal(writeBand(box, { id: 7, i: 1, w: 8, h: 8, rgba: more, y: 3, rasterMs: 1 }), true);
    const again = readMailbox(box, { meta: false, reuse: true }).page;
    assert.deepEqual([again.w, again.h, again.rgba.length, [...again.rgba]], [8, 8, 256, [...more]]);
    assert.equal(readMailbox(box, { meta: false, reuse: true }).page.rgba.buffer, again.rgba.buffer, 'kept for the next read');
    // The worker is writing: nothing is read.
    const seq = new Int32Array(box, 0, 1);
    Atomics.add(seq, 0, 1);
    assert.equal(readMailbox(box), null);
    assert.equal(mailboxHolds(box, 7).coming, true, 'still to come while written');
    Atomics.add(seq, 0, 1);
    assert.equal(writeBand(box, { id: 7, i: 1, w: 40, h: 40, rgba: new Uint8Array(6400), rasterMs: 1 }), false);
    assert.deepEqual([readMailbox(box).rendered.id, readMailbox(box).page, readMailbox(box).need > 6400], [7, null, true]);
    writeStarted(box, 8);
    assert.equal(writeRendered(box, { id: 8, n: 2, meta: 'x'.repeat(5000), layoutMs: 1, bandComing: true }), false);
    assert.deepEqual([readMailbox(box).rendered, readMailbox(box).need >= 5000], [null, true]);
    assert.deepEqual(mailboxHolds(box, 8), { rendered: false, band: false, coming: false }, 'no band follows a reply that did not fit');
  });

  test('a render the page asked for stays on its way until the worker is done with it, whatever an older one writes', () => {
    const box = createMailbox(4096);
    const coming = (id) => mailboxHolds(box, id).coming;
    writeStarted(box, 1);
    // Asked for while render 1 is laid out: render 1's reply, its band or its failure leave it named.
    markComing(box, 2);
    writeRendered(box, { id: 1, n: 1, meta: '{}', layoutMs: 1, bandComing: true });
    assert.equal(coming(2), true, 'after the older reply');
    writeBand(box, { id: 1, i: 0, w: 1, h: 1, rgba: new Uint8Array(4), rasterMs: 0 });
    writeNothingMore(box, 1);
    writeStarted(box, 1);
    assert.equal(coming(2), true, 'after the older band, failure and start');
    writeStarted(box, 2);
    writeRendered(box, { id: 2, n: 1, meta: '{}', layoutMs: 1, bandComing: true });
    assert.equal(coming(2), true, 'its band still to come');
    writeBand(box, { id: 2, i: 0, w: 1, h: 1, rgba: new Uint8Array(4), rasterMs: 0 });
    assert.deepEqual(mailboxHolds(box, 2), { rendered: true, band: true, coming: false });
    // A render the page did not name (no mailbox when it asked) is named by the worker's start.
    writeStarted(box, 3);
    assert.equal(coming(3), true);
    writeNothingMore(box, 3);
    assert.equal(coming(3), false);
  });

  test('a mailbox the worker cannot write into fails no request: the replies go as messages', async () => {
    const w = core();
    await w.send({ type: 'init', wasmUrl: '/engine.wasm', doc: new Uint8Array(LETTER).buffer });
    await w.send({ type: 'mailbox', buffer: new SharedArrayBuffer(8) });
    const replies = await w.send({ type: 'render', id: 1, ops: '', page: { i: 0, scaleMilli: 100 } });
    assert.deepEqual(replies.map((r) => r.m.type), ['rendered', 'page']);
    assert.equal(w.replies.filter((r) => r.m.type === 'error').length, 0);
  });

  test('replies read from the mailbox in the frame are handled once; their messages are dropped', async () => {
    const c = await boxed({ canvasWidth: () => 310 });
    assert.equal(c.worker.posted[1].type, 'mailbox');
    assert.ok(c.worker.posted[1].buffer instanceof SharedArrayBuffer);
    assert.deepEqual(c.dw.early, { renders: 0, pages: 0 }, 'the first render was handled from its message');
    const whole = c.seen.pages.find((p) => p.i === 0 && p.version === c.dw.layoutVersion);
    c.keep(whole);
    let base = whole.key;
    let typed = '';
    for (const letter of 'abc') {
      typed += letter;
      const id = await c.letter(`ins\t3\t0\tXin chào ${typed}\n`);
      const rendered = c.seen.rendered.length;
      const pages = c.seen.pages.length;
      c.frame();
      assert.equal(c.dw.layoutVersion, id, 'taken in inside the frame');
      assert.equal(c.seen.rendered.length, rendered + 1);
      const early = c.seen.pages.slice(pages);
      assert.deepEqual(early.map((p) => [p.i, p.version, p.first, p.base]), [[0, id, true, base]]);
      // What the mailbox gave is what the messages carry.
      const posted = c.worker.held.find((m) => m.type === 'page' && m.id === id);
      assert.ok(Buffer.from(early[0].rgba).equals(Buffer.from(posted.rgba)));
      assert.deepEqual([early[0].w, early[0].h, early[0].y, early[0].key], [posted.w, posted.h, posted.y, posted.key]);
      assert.deepEqual(c.seen.rendered.at(-1).meta, c.dw.meta);
      c.worker.release();
      await c.idle();
      c.frame();
      assert.equal(c.seen.rendered.length, rendered + 1, 'the "rendered" message is not handled again');
      assert.equal(c.seen.pages.filter((p) => p.version === id && p.first).length, 1, 'nor the band');
      c.keep(early[0]);
      base = early[0].key;
    }
    assert.deepEqual(c.dw.early, { renders: 3, pages: 3 });
    assert.deepEqual(c.dw.stale, { renders: 0, pages: 0 });
    assert.ok(c.dw.meta.text.join('').includes('Xin chào abc'), c.dw.meta.text.slice(0, 5).join('|'));
    c.dw.terminate();
  });

  test('the mailbox of an older render, or of a render handled already, is left to the messages', async () => {
    const c = await boxed({ canvasWidth: () => 310 });
    const first = await c.letter('ins\t3\t0\tA\n');
    // A later letter is posted before the frame: the mailbox still holds the first one's replies.
    c.setOps('ins\t3\t0\tAB\n');
    const second = c.dw.localRender();
    c.frame();
    assert.deepEqual(c.dw.early, { renders: 0, pages: 0 });
    assert.equal(c.dw.layoutVersion, 1);
    c.worker.release();
    await c.idle();
    assert.deepEqual(c.seen.rendered.map((r) => r.id), [1, second]);
    assert.equal(c.dw.stale.renders, 1, `render ${first} overtaken`);
    // Handled from its message before the frame: the frame finds nothing new.
    const third = await c.letter('ins\t3\t0\tABC\n');
    c.worker.release();
    await c.idle();
    const rendered = c.seen.rendered.length;
    c.frame();
    assert.deepEqual(c.dw.early, { renders: 0, pages: 0 });
    assert.equal(c.seen.rendered.length, rendered);
    assert.equal(c.dw.layoutVersion, third);
    c.dw.terminate();
  });

  test('the latest render in the mailbox waits while an earlier one\'s reply is still to come', async () => {
    const c = await boxed({ canvasWidth: () => 310 });
    const first = await c.letter('ins\t3\t0\tA\n');
    // Typed on before the first reply reached the page: the worker answers the second as well,
    // and its meta is told against the first, which the page has not taken in yet.
    c.setOps('ins\t3\t0\tAB\n');
    const second = c.dw.localRender();
    await waitFor(() => c.worker.held.some((m) => m.id === second && m.type === 'page' && m.first), `render ${second}'s page`);
    c.frame();
    assert.deepEqual(c.dw.early, { renders: 0, pages: 0 });
    c.worker.release();
    await c.idle();
    assert.equal(c.seen.rendered.at(-1).id, second);
    assert.equal(c.dw.stale.renders, 1, `render ${first} overtaken`);
    assert.equal(c.dw.layoutVersion, second);
    assert.equal(c.dw.renderSeq, second, 'no whole meta asked for again');
    assert.ok(c.dw.meta.text.join('').includes('AB'));
    c.dw.terminate();
  });

  test('a band larger than the mailbox comes as a message; the mailbox grows for the next one', async () => {
    // No kept raster: the whole first page, 1240 × 1754 × 4 bytes at this scale, more than 4 MB.
    const c = await boxed({ canvasWidth: () => 620 });
    const id = await c.letter('ins\t3\t0\tA\n');
    c.frame();
    assert.equal(c.dw.layoutVersion, id, 'the layout fits');
    assert.deepEqual(c.dw.early, { renders: 1, pages: 0 });
    const grown = c.worker.posted.filter((m) => m.type === 'mailbox');
    assert.equal(grown.length, 2);
    assert.ok(grown[1].buffer.byteLength >= 1240 * 1754 * 4, `${grown[1].buffer.byteLength}`);
    c.worker.release();
    await c.idle();
    const band = c.seen.pages.filter((p) => p.version === id && p.i === 0);
    assert.deepEqual(band.map((p) => [p.first, p.w, p.h]), [[true, 1240, 1754]], 'handled from its message');
    const next = await c.letter('ins\t3\t0\tAB\n');
    c.frame();
    assert.deepEqual(c.dw.early, { renders: 2, pages: 1 });
    assert.deepEqual(c.seen.pages.filter((p) => p.version === next && p.i === 0).map((p) => [p.first, p.h]), [[true, 1754]]);
    c.worker.release();
    await c.idle();
    assert.equal(c.seen.pages.filter((p) => p.version === next && p.i === 0).length, 1);
    assert.deepEqual(c.dw.stale, { renders: 0, pages: 0 });
    c.dw.terminate();
  });

  test('the frame after a key waits for the worker still writing that key\'s layout and band', async () => {
    // A worker on a thread of its own, and a page that keeps no raster: after the layout the whole
    // page is painted, long enough for the frame to come while the worker is still at it.
    const frames = [];
    const seen = { pages: [], rendered: [] };
    let ops = '';
    let worker = null;
    const dw = createDocWorker({
      fetch: async (url) => (url.startsWith('/doc-bytes?') ? { ok: true, status: 200, arrayBuffer: async () => new Uint8Array(LONG).buffer } : fileFetch()(url)),
      createWorker: () => (worker = new ThreadedWorker()),
      getOps: () => ops,
      onRendered: (r) => seen.rendered.push(r.id),
      onPage: (p) => seen.pages.push(p),
      mailbox: true,
      requestAnimationFrame: (fn) => frames.push(fn),
      firstPage: () => 0,
      canvasWidth: () => 310,
      // Long enough for any machine: what is tested is that the frame waits, not for how long.
      frameWaitMs: 600000,
    });
    const frame = () => {
      for (const fn of frames.splice(0)) fn();
    };
    try {
      await dw.initWasm();
      await until(() => dw.ready && seen.rendered.length === 1);
      frame();
      ops = 'ins\t3\t0\tA\n';
      const id = dw.localRender();
      // The frame comes before the worker has picked the render up: it waits for it all the same.
      frame();
      assert.deepEqual(dw.early, { renders: 1, pages: 1 }, 'both taken in inside the frame');
      assert.equal(dw.layoutVersion, id);
      const early = seen.pages.at(-1);
      assert.deepEqual([early.i, early.version, early.first, early.rgba.length], [0, id, true, early.w * early.h * 4]);
      // The messages that follow are dropped, not handled again.
      await until(() => dw.pageInFlight === null && seen.pages.length >= 1);
      await new Promise((r) => setTimeout(r, 50));
      assert.equal(seen.pages.filter((p) => p.version === id && p.first).length, 1);
      assert.deepEqual(seen.rendered, [1, id]);
      assert.deepEqual(dw.stale, { renders: 0, pages: 0 });
    } finally {
      dw.terminate();
    }
  });

  test('the wait in a frame is bounded: a worker that does not finish in time answers by message', async () => {
    // A clock that moves a millisecond each time it is read: the wait ends after that many reads.
    let now = 0;
    const c = await boxed({ canvasWidth: () => 310, clock: () => now++ });
    const box = c.worker.posted.find((m) => m.type === 'mailbox').buffer;
    c.setOps('ins\t3\t0\tA\n');
    const id = c.dw.localRender();
    // The worker has started the render (and this thread keeps it from going on while the frame runs).
    writeStarted(box, id);
    const read = now;
    c.frame();
    assert.ok(now - read >= FRAME_WAIT_MS, `${now - read}`);
    assert.deepEqual(c.dw.early, { renders: 0, pages: 0 });
    await c.idle();
    assert.equal(c.dw.layoutVersion, id, 'taken in from its message');
    assert.ok(c.seen.pages.some((p) => p.version === id && p.first));
    c.dw.terminate();
  });

  test('replies still being written when the frame gave up are looked for in the next frames, a few times', async () => {
    // Frames run when the test says; a clock that moves a millisecond each time it is read.
    let now = 0;
    let frames = [];
    const frame = () => {
      const run = frames;
      frames = [];
      for (const fn of run) fn();
      return run.length;
    };
    const c = await boxed({ canvasWidth: () => 310, clock: () => now++, requestAnimationFrame: (fn) => frames.push(fn) });
    frame();
    const box = c.worker.posted.find((m) => m.type === 'mailbox').buffer;
    // The key's frame comes before the worker has laid the letter out: it waits its while, then
    // asks the next frame to look again; that one takes both replies, and their messages are dropped.
    c.worker.held = [];
    c.setOps('ins\t3\t0\tA\n');
    const id = c.dw.localRender();
    assert.equal(frame(), 1);
    assert.deepEqual(c.dw.early, { renders: 0, pages: 0 });
    assert.equal(frames.length, 1, 'the next frame looks again');
    await waitFor(() => c.worker.held.some((m) => m.type === 'page' && m.id === id), 'the band');
    assert.equal(frame(), 1);
    assert.deepEqual(c.dw.early, { renders: 1, pages: 1 });
    assert.equal(c.dw.layoutVersion, id);
    assert.equal(frames.length, 0, 'nothing more to look for');
    const rendered = c.seen.rendered.length;
    c.worker.release();
    await c.idle();
    assert.equal(c.seen.rendered.length, rendered);
    assert.equal(c.seen.pages.filter((p) => p.version === id && p.first).length, 1);
    // A render the mailbox keeps naming as on its way (a worker that never answers): the frames
    // stop looking after a few.
    const next = c.dw.localRender();
    await c.idle();
    markComing(box, next + 1);
    c.dw.localRender();
    let reads = 0;
    while (frame()) reads++;
    assert.equal(reads, FRAME_READS_MAX);
    // The desktop window's frames wait longer than a browser's: its messages come later.
    assert.ok(WINDOW_FRAME_WAIT_MS > FRAME_WAIT_MS);
    c.dw.terminate();
  });

  test("a band being painted: the key's frame waits longer for it, later frames no longer than for a layout", async () => {
    // A clock that moves a millisecond each time it is read; the worker's band is written into
    // the mailbox at the frame's millisecond the case says, as if it were painted meanwhile.
    const cases = [
      // [name, frameWaitMs, frame the layout is first in (0: the key's), band at ms of that frame,
      //  frame the band is read in, least and most ms of the frame that took the layout]
      ['a band done 15 ms into the key\'s frame is in it', FRAME_WAIT_MS, 0, 15, 0, 15, 16],
      ['a slower one: the key\'s frame ends at its band wait, the next frame takes it', FRAME_WAIT_MS, 0, Infinity, 1, FRAME_BAND_WAIT_MS, FRAME_BAND_WAIT_MS + 1],
      ['the desktop window\'s frame waits its own, longer, while', WINDOW_FRAME_WAIT_MS, 0, 35, 0, 35, 36],
      ['a layout missed by the key\'s frame: the frame that takes it waits for the band as for a layout', FRAME_WAIT_MS, 1, 15, 2, FRAME_WAIT_MS, FRAME_WAIT_MS + 1],
    ];
    assert.ok(FRAME_BAND_WAIT_MS > FRAME_WAIT_MS && FRAME_BAND_WAIT_MS < WINDOW_FRAME_WAIT_MS);
    for (const [name, frameWaitMs, layoutFrame, bandAt, bandFrame, least, most] of cases) {
      let now = 0;
      let due = null;
      let frames = [];
      const c = await boxed({
        canvasWidth: () => 310,
        frameWaitMs,
        requestAnimationFrame: (fn) => frames.push(fn),
        clock: () => {
          now++;
          if (due && now >= due.at) {
            due.write();
            due = null;
          }
          return now;
        },
      });
      const frame = () => {
        const run = frames;
        frames = [];
        const from = now;
        for (const fn of run) fn();
        return now - from;
      };
      frame();
      const box = c.worker.posted.find((m) => m.type === 'mailbox').buffer;
      const id = await c.letter('ins\t3\t0\tA\n');
      const rendered = c.worker.held.find((m) => m.type === 'rendered' && m.id === id);
      const band = c.worker.held.find((m) => m.type === 'page' && m.first && m.id === id);
      // The mailbox as the worker leaves it while laying the letter out (the key's frame then
      // finds no layout), or once it laid it out and paints its band.
      const laying = () => {
        writeRendered(box, { id: 0, n: 0, meta: '', layoutMs: 0 });
        writeStarted(box, id);
      };
      const painting = () => {
        writeStarted(box, id);
        writeRendered(box, { id, n: rendered.n, meta: rendered.meta, layoutMs: rendered.layoutMs, bandComing: true });
      };
      const paint = () => writeBand(box, { id, i: band.i, w: band.w, h: band.h, rgba: band.rgba, y: band.y, key: band.key, rasterMs: band.rasterMs, more: band.more });
      if (layoutFrame === 0) painting();
      else laying();
      const spent = [];
      for (let k = 0; k < 3 && frames.length; k++) {
        if (k === layoutFrame && k > 0) painting();
        if (k === layoutFrame) due = { at: now + bandAt, write: paint };
        spent.push(frame());
        if (k === layoutFrame) {
          assert.equal(c.dw.layoutVersion, id, `${name}: the layout taken in`);
          assert.ok(spent[k] >= least && spent[k] <= most, `${name}: ${spent[k]} ms in the frame`);
          // Painted by the next frame if not yet.
          due?.write();
          due = null;
        }
      }
      const firsts = c.seen.pages.filter((p) => p.version === id && p.first);
      assert.equal(firsts.length, 1, name);
      assert.equal(c.dw.early.pages, 1, `${name}: the band read in a frame`);
      assert.equal(spent.length, bandFrame + 1, `${name}: frames looked (${spent})`);
      c.worker.release();
      await c.idle();
      assert.equal(c.seen.pages.filter((p) => p.version === id && p.first).length, 1, `${name}: its message dropped`);
      assert.deepEqual(c.dw.stale, { renders: 0, pages: 0 }, name);
      c.dw.terminate();
    }
  });

  test('failures: an error reply reaches the status; a failed start stays on native renders', async () => {
    assert.equal(engineErrorText('x'.repeat(100)), `lỗi engine: ${'x'.repeat(80)}`);
    assert.equal(fontsDoneText(3), '✓ đã nạp 3 phông máy — dàn trang lại với phông thật');
    const c = controller();
    await c.dw.initWasm();
    await c.idle();
    c.dw.onWorkerMessage({ type: 'error', id: 9, request: 'render', message: 'render failed' });
    assert.deepEqual(c.seen.errors, ['render failed']);
    assert.equal(c.dw.ready, true, 'the previous pages stay');
    c.dw.requestPage(999);
    await c.idle();
    assert.equal(c.dw.pageInFlight, null);
    c.dw.terminate();

    const noPack = controller({ fetchOpts: { missing: ['/font-pack.json'] } });
    assert.equal(await noPack.dw.initWasm(), true);
    await noPack.idle();
    assert.equal(noPack.dw.ready, false);
    assert.equal(noPack.dw.failed, true);
    assert.deepEqual(noPack.seen.errors, ['font-pack: font-pack.json → 404']);
    assert.equal(noPack.dw.localRender(), null);
    assert.equal(noPack.worker.terminated, true);

    const noBytes = controller({ docBytesStatus: 500 });
    assert.equal(await noBytes.dw.initWasm(), false);
    assert.equal(noBytes.worker, null);
    assert.equal(noBytes.dw.failed, true);
  });

  test('table formulas, charts and device fonts through the controller', async () => {
    const c = controller();
    await c.dw.initWasm();
    await c.idle();
    const [sum, chart, bad] = await Promise.all([
      c.dw.calc('=SUM(LEFT)', [['4', '5', '']], 0, 2),
      c.dw.chart({ kind: 'line', cats: ['a', 'b'], series: [{ name: 's', vals: [1, 3] }] }, 64, 48),
      c.dw.chart({ kind: 'radar' }, 64, 48),
    ]);
    assert.equal(sum, '9');
    assert.deepEqual([chart.w, chart.h, chart.rgba.length], [64, 48, 64 * 48 * 4]);
    assert.equal(bad, null);
    const mono = readFileSync('/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf');
    assert.equal(c.dw.sendFonts([new Uint8Array(mono).buffer]), true);
    await c.idle();
    assert.deepEqual(c.seen.fonts, [FONT_PACK.length + 1]);
    const [, render] = c.worker.posted.slice(-2);
    assert.equal(render.type, 'render', 'laid out again with the new fonts');
    assert.equal(c.dw.layoutVersion, render.id);
    c.dw.terminate();
  });
});
