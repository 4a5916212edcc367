// The script worker's logic, apart from the worker global so node can run it: custom functions in
// the synchronous interpreter, macros in the asynchronous one over a copy of the paragraphs. The
// page stops the whole worker when a script outlives its limit (a long allocation or native call
// never reaches the interpreter's own deadline check), so nothing here needs to survive that.
//
// Page → worker: { type: 'modules', modules } interpreter modules compiled by an earlier worker, by address
//                { type: 'warm', sync, async } loads the interpreters named (addresses, or null)
//                { type: 'fn', id, address, limits, source, args }
//                { type: 'macro', id, address, limits, code, paras (texts, or null: no document) }
//                { type: 'fetch-answer', id, req, text }
// Worker → page: { type: 'module', address, module } a module this worker compiled, for the next ones
//                { type: 'started', id } once the interpreter is loaded and the script begins
//                { type: 'out', id, items } what the macro asks of the page, in order (hostcopy.js)
//                { type: 'done', id, calc } (function) or { type: 'done', id, ok, error } (macro)
import {
  MacroSandbox, runMacroSandboxed, loadAsyncModule, loadSyncModule, useCompiledModule, SYNC_WASM, ASYNC_WASM, FN_LIMITS, MACRO_LIMITS,
} from './sandbox.js';
import { hostOverCopy } from './hostcopy.js';

/**
 * @param {object} io
 * @param {(msg: object) => void} io.post posts to the page
 * @param {(url: string) => Promise<Response>} [io.fetch]
 * @param {object} [io.caps] the host caps of a macro run (HOST_CAPS)
 */
export function createScriptWorkerCore({ post, fetch: fetchFn = (u) => globalThis.fetch(u), caps }) {
  const sandboxes = new Map(); // custom-function sandboxes by module address and limits
  const waiting = new Map(); // fetch answers a macro waits for: `${id} ${req}` → resolve
  const compiling = new Map(); // address → the compile of its module, done or under way

  // Compiles an interpreter module once and hands it to the page, which gives it to the workers
  // started after this one: a worker that replaces a stopped one starts without compiling.
  function compile(address) {
    let p = compiling.get(address);
    if (!p) {
      p = (async () => {
        try {
          const r = await fetchFn(address);
          if (!r.ok) return;
          const m = await WebAssembly.compile(await r.arrayBuffer());
          useCompiledModule(address, m);
          post({ type: 'module', address, module: m });
        } catch { /* the interpreter loads its module from the address itself */ }
      })();
      compiling.set(address, p);
    }
    return p;
  }

  async function sandboxFor(address, limits) {
    await compile(address);
    const key = JSON.stringify([address, limits]);
    let sb = sandboxes.get(key);
    if (!sb) {
      sb = new MacroSandbox({ moduleAddress: address, ...limits });
      sandboxes.set(key, sb);
    }
    if (sb.needsReady) await sb.ready();
    return sb;
  }

  async function fn(msg) {
    const sb = await sandboxFor(msg.address || SYNC_WASM, { ...FN_LIMITS, ...msg.limits });
    post({ type: 'started', id: msg.id });
    post({ type: 'done', id: msg.id, calc: sb.call(msg.source, Array.isArray(msg.args) ? msg.args : []) });
  }

  async function macro(msg) {
    const address = msg.address || ASYNC_WASM;
    const o = { moduleAddress: address, ...MACRO_LIMITS, ...msg.limits };
    // Loaded before the page is told the script began: the page's limit counts the script alone.
    await compile(address);
    try { await loadAsyncModule(address); } catch { /* the run reports it */ }
    const host = hostOverCopy(msg.paras, {
      post: (items) => post({ type: 'out', id: msg.id, items }),
      answer: (req) => new Promise((resolve) => waiting.set(`${msg.id} ${req}`, resolve)),
      caps,
    });
    post({ type: 'started', id: msg.id });
    let r;
    try {
      r = await runMacroSandboxed(String(msg.code ?? ''), host, o);
    } finally {
      for (const k of [...waiting.keys()]) if (k.startsWith(`${msg.id} `)) waiting.delete(k);
    }
    host.flush();
    post({ type: 'done', id: msg.id, ...r });
  }

  function handle(msg) {
    if (!msg || typeof msg !== 'object') return Promise.resolve();
    if (msg.type === 'modules') {
      for (const [address, m] of Object.entries(msg.modules || {})) {
        useCompiledModule(address, m);
        compiling.set(address, Promise.resolve());
      }
      return Promise.resolve();
    }
    if (msg.type === 'warm') {
      // A failed load is tried again by the script that needs it.
      if (msg.sync) compile(msg.sync).then(() => loadSyncModule(msg.sync)).catch(() => {});
      if (msg.async) compile(msg.async).then(() => loadAsyncModule(msg.async)).catch(() => {});
      return Promise.resolve();
    }
    if (msg.type === 'fetch-answer') {
      const k = `${msg.id} ${msg.req}`;
      const resolve = waiting.get(k);
      waiting.delete(k);
      if (resolve) resolve(String(msg.text ?? ''));
      return Promise.resolve();
    }
    const job = msg.type === 'fn' ? fn(msg) : msg.type === 'macro' ? macro(msg) : null;
    if (!job) return Promise.resolve();
    // A failure of the worker's own is the script's error, never a silent end.
    return job.catch((e) => {
      const error = `lỗi trình thông dịch: ${String((e && e.message) || e)}`;
      post(msg.type === 'fn' ? { type: 'done', id: msg.id, calc: { t: 'error', v: '#VALUE!' } } : { type: 'done', id: msg.id, ok: false, error });
    });
  }

  return { handle };
}
