// The page's side of the script worker (scriptworker.js): it hands the worker one script at a
// time, does what a macro asks of the page in the order asked, a slice at a time so that the page
// paints between slices, and ends the worker when a script outlives its limit. The interpreter
// checks its own deadline only between its steps, and one long allocation or native call is a
// single step; ending the worker stops any script, and the page's thread, which never ran it, goes
// on painting and taking keys. A new worker is started at once for the next script.
import { FN_LIMITS, MACRO_LIMITS, SYNC_WASM, ASYNC_WASM, TIMEOUT_MESSAGE } from './sandbox.js';

export const SCRIPT_WORKER_URL = '/script-worker.js';

/**
 * When the page ends a script that has run `limitMs`: a little later than the interpreter's own
 * stop, so that a script it can stop ends with its own result.
 */
export const hardStopMs = (limitMs) => limitMs + Math.max(50, Math.round(limitMs / 20));

// A new worker loads its interpreter (a few hundred kilobytes of WebAssembly) before the script
// starts; past this the worker is taken as broken.
const START_MS = 20_000;
// What a macro asks of the page is done in slices of about this long, the page painting between.
const SLICE_MS = 12;

export const START_FAILED = 'không khởi động được trình thông dịch';
export const WORKER_FAILED = 'trình thông dịch dừng bất ngờ';

const VALUE = Object.freeze({ t: 'error', v: '#VALUE!' });
const TIMEOUT = Object.freeze({ t: 'error', v: '#TIMEOUT' });
const CALC_TYPES = new Set(['num', 'text', 'bool', 'error', 'empty']);

/**
 * @param {object} [o]
 * @param {string} [o.url] the worker script
 * @param {(url: string) => Worker} [o.createWorker]
 * @param {(fn: () => void, ms: number) => any} [o.setTimeout]
 * @param {(t: any) => void} [o.clearTimeout]
 * @param {() => number} [o.now] milliseconds clock of the slices
 */
export function createScriptRunner(o = {}) {
  const url = o.url ?? SCRIPT_WORKER_URL;
  const createWorker = o.createWorker ?? ((u) => new Worker(u));
  const later = o.setTimeout ?? ((fn, ms) => globalThis.setTimeout(fn, ms));
  const cancel = o.clearTimeout ?? ((t) => globalThis.clearTimeout(t));
  const now = o.now ?? (() => Date.now());
  let worker = null;
  let current = null; // the job the worker runs
  let seq = 0;
  let chain = Promise.resolve();
  let workersStarted = 0;
  const used = { sync: null, async: null }; // the interpreter modules scripts asked for
  const modules = {}; // interpreter modules a worker compiled, by address, for the next workers

  function drop() {
    const w = worker;
    worker = null;
    if (w) try { w.terminate(); } catch { /* gone already */ }
  }

  function start() {
    if (worker) return worker;
    const w = createWorker(url);
    workersStarted++;
    w.onmessage = (ev) => {
      const msg = ev && ev.data;
      if (worker === w && msg && msg.type === 'module' && msg.module) {
        modules[String(msg.address)] = msg.module;
        return;
      }
      const j = current;
      if (worker !== w || !j || !msg || msg.id !== j.id) return;
      if (msg.type === 'started') j.started();
      else if (msg.type === 'out') j.out(Array.isArray(msg.items) ? msg.items : []);
      else if (msg.type === 'done') j.done(msg);
    };
    w.onerror = () => {
      if (worker !== w) return;
      drop();
      if (current) current.fail(WORKER_FAILED);
    };
    worker = w;
    if (Object.keys(modules).length) {
      // A web view that cannot hand a compiled module over has the worker compile its own.
      try { w.postMessage({ type: 'modules', modules }); } catch { for (const k of Object.keys(modules)) delete modules[k]; }
    }
    return w;
  }

  // A worker for the next script, its interpreters loading meanwhile.
  function restart() {
    drop();
    try {
      start().postMessage({ type: 'warm', sync: used.sync, async: used.async });
    } catch {
      drop();
    }
  }

  /**
   * Runs one job after the ones before it; resolves with what its handlers give. The limit counts
   * the page's work too: what the macro asked that the page has not done by the time the script is
   * stopped is not done, and the run ends as stopped.
   */
  function enqueue(msg, limitMs, h) {
    const run = () => new Promise((resolve) => {
      const id = ++seq;
      let timer = null;
      let ended = false; // the worker's part is over
      let over = false;
      let result;
      const queue = []; // what the macro asked that the page has not done yet
      let pumping = false;
      const reply = (m) => { if (!ended && worker && current === j) worker.postMessage({ ...m, id }); };
      function settle(value) {
        if (over) return;
        over = true;
        cancel(timer);
        if (current === j) current = null;
        queue.length = 0;
        resolve(value);
      }
      function pump() {
        pumping = false;
        if (over) return;
        const t0 = now();
        while (queue.length && now() - t0 < SLICE_MS) h.item(queue.shift(), reply);
        if (queue.length) {
          pumping = true;
          later(pump, 0);
        } else if (ended) settle(result);
      }
      function end(value) {
        if (ended) return;
        ended = true;
        result = value;
        if (current === j) current = null;
        if (!pumping) pump();
      }
      const j = {
        id,
        started() {
          cancel(timer);
          // One turn more before the stop: an answer the worker sent in time while this thread was
          // busy is taken first.
          timer = later(() => {
            timer = later(() => {
              if (over) return;
              if (!ended) restart();
              settle(h.timeout());
            }, 0);
          }, hardStopMs(limitMs));
        },
        out(items) {
          if (ended || !h.item) return;
          queue.push(...items);
          if (!pumping) pump();
        },
        done(m) { end(h.done(m)); },
        fail(why) { end(h.fail(why)); },
      };
      current = j;
      const sent = { ...msg, id };
      if (typeof sent.paras === 'function') sent.paras = sent.paras();
      try {
        start().postMessage(sent);
      } catch {
        drop();
        settle(h.fail(START_FAILED));
        return;
      }
      timer = later(() => { drop(); settle(h.fail(START_FAILED)); }, START_MS);
    });
    const p = chain.then(run);
    chain = p.catch(() => {});
    return p;
  }

  /**
   * A custom function over its arguments, as `MacroSandbox.call` gives it.
   * @returns {Promise<{ t: string, v?: any }>}
   */
  function call(source, args = [], opts = {}) {
    const { moduleAddress = SYNC_WASM, ...rest } = opts;
    const limits = { ...FN_LIMITS, ...rest };
    used.sync = moduleAddress;
    return enqueue({ type: 'fn', address: moduleAddress, limits, source: String(source ?? ''), args: Array.from(args) },
      limits.timeoutMs, {
        done: (m) => (m.calc && CALC_TYPES.has(m.calc.t) ? m.calc : VALUE),
        timeout: () => TIMEOUT,
        fail: () => VALUE,
      });
  }

  /**
   * A macro, as `runMacroSandboxed` runs it, over a copy of `paras` (the texts, or a function that
   * gives them when the macro starts; null: no document); what the macro asks of the page goes to
   * `host` (zazaApi) in the order it was asked.
   * @returns {Promise<{ ok: true } | { ok: false, error: string }>}
   */
  function macro(code, { paras = null, host }, opts = {}) {
    const { moduleAddress = ASYNC_WASM, ...rest } = opts;
    const limits = { ...MACRO_LIMITS, ...rest };
    used.async = moduleAddress;
    return enqueue({ type: 'macro', address: moduleAddress, limits, code: String(code ?? ''), paras }, limits.timeoutMs, {
      item: (it, reply) => doItem(host, it, reply),
      done: (m) => (m.ok ? { ok: true } : { ok: false, error: String(m.error ?? '') }),
      timeout: () => ({ ok: false, error: TIMEOUT_MESSAGE }),
      fail: (why) => ({ ok: false, error: why }),
    });
  }

  /** Starts the worker ahead of a script, loading the interpreter of `kind` ('fn' or 'macro'). */
  function warm(kind) {
    if (worker) return;
    try {
      start().postMessage({ type: 'warm', sync: kind === 'fn' ? used.sync ?? SYNC_WASM : null, async: kind === 'macro' ? used.async ?? ASYNC_WASM : null });
    } catch {
      drop();
    }
  }

  return {
    call,
    macro,
    warm,
    /** Ends the worker (a later script starts a new one). */
    stop: drop,
    /** How many workers were started: a stopped script's worker is not used again. */
    get workersStarted() { return workersStarted; },
  };
}

// One thing the macro asked, on the page: an edit that fails on the page (the document changed
// under it) does not stop the ones after it.
function doItem(host, it, reply) {
  if (!Array.isArray(it)) return;
  const [kind, a, b, c] = it;
  try {
    if (kind === 'set') host.set(a, b);
    else if (kind === 'insert') host.insert(a, b, c);
    else if (kind === 'replaceAll') host.replaceAll(a, b);
    else if (kind === 'toast') host.toast(a);
    else if (kind === 'fetch') {
      Promise.resolve()
        .then(() => host.fetch(b, c))
        .catch((e) => JSON.stringify({ ok: false, error: String((e && e.message) || e) }))
        .then((text) => reply({ type: 'fetch-answer', req: a, text: String(text ?? '') }));
    }
  } catch { /* the next item still applies */ }
}
