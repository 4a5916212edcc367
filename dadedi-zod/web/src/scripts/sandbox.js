// The sandboxed JavaScript interpreter (QuickJS compiled to WebAssembly) that user scripts run in:
// `MacroSandbox` evaluates custom sheet functions in the synchronous build, `runMacroSandboxed`
// runs a document macro in the asynchronous build; its `zaza.net.fetch` is a promise the macro
// awaits (the macro's text is the body of an async function). The page runs them in the script
// worker (workercore.js), which it ends when a script outlives its limit.
//
// A script never reaches the page: it sees only the arguments, or the host functions it is given,
// and every run has a deadline, a memory limit and a stack limit. Deep recursion can still exhaust
// the *host's* stack before the interpreter's own limit is reached; the host then throws out of
// the interpreter mid-call, which leaves that module instance unusable (freeing the runtime aborts
// it), so after such an exception the instance is replaced and the call reports its error.
// The interpreter's code (a tenth of the page's script) comes with a script's first run, not with
// the page: the page's start parses every line it is given.
let quickjs = null;
let quickjsLoad = null;
function quickjsCode() {
  if (!quickjsLoad) {
    quickjsLoad = Promise.all([
      import('quickjs-emscripten-core'),
      import('@jitl/quickjs-wasmfile-release-sync'),
      import('@jitl/quickjs-wasmfile-release-asyncify'),
    ]).then(([core, sync, async]) => (quickjs = { core, syncVariant: sync.default, asyncVariant: async.default }), () => {
      quickjsLoad = null;  // the next use tries again
      throw new Error('không tải được bộ chạy macro');
    });
  }
  return quickjsLoad;
}

export const SYNC_WASM = '/quickjs.wasm';
export const ASYNC_WASM = '/quickjs-async.wasm';

export const FN_LIMITS = Object.freeze({ timeoutMs: 250, memoryLimitBytes: 16 * 1024 * 1024, stackBytes: 512 * 1024 });
export const MACRO_LIMITS = Object.freeze({ timeoutMs: 3000, memoryLimitBytes: 32 * 1024 * 1024, stackBytes: 1024 * 1024 });

export const TIMEOUT_MESSAGE = 'macro vượt quá thời gian cho phép';

// One module instance per address, shared by every sandbox of that build.
const instances = new Map();
// Modules compiled already, by address: an instance made from one starts without compiling.
const compiled = new Map();

/** A compiled module for the address, used by the instances made from now on. */
export function useCompiledModule(address, wasmModule) {
  compiled.set(address, wasmModule);
}

function load(address, isAsync) {
  const key = `${isAsync ? 'async' : 'sync'} ${address}`;
  let p = instances.get(key);
  if (!p) {
    const wasmModule = compiled.get(address);
    p = quickjsCode().then(({ core, syncVariant, asyncVariant }) => {
      const variant = core.newVariant(isAsync ? asyncVariant : syncVariant, wasmModule ? { wasmLocation: address, wasmModule } : { wasmLocation: address });
      return isAsync ? core.newQuickJSAsyncWASMModuleFromVariant(variant) : core.newQuickJSWASMModuleFromVariant(variant);
    }).then(warm);
    // A failed load is not kept: the next use tries again.
    p.catch(() => { if (instances.get(key) === p) instances.delete(key); });
    instances.set(key, p);
  }
  return p;
}

// The engine compiles the module's code as it first runs it; a first run here keeps that cost out
// of the first script's time limit.
function warm(mod) {
  try {
    const rt = mod.newRuntime();
    const ctx = rt.newContext();
    const r = ctx.evalCode('"use strict"; (async function () { return JSON.stringify({ v: [1, "a", true].map((x) => x) }); })()');
    if (r.error) r.error.dispose();
    else r.value.dispose();
    rt.executePendingJobs();
    ctx.dispose();
    rt.dispose();
  } catch { /* a module that cannot run shows at its first use */ }
  return mod;
}

/** Drops a module instance a host exception left broken; the next load makes a fresh one. */
function forget(address, isAsync, mod) {
  const key = `${isAsync ? 'async' : 'sync'} ${address}`;
  const p = instances.get(key);
  if (p) p.then((m) => { if (m === mod && instances.get(key) === p) instances.delete(key); }, () => {});
}

export const loadSyncModule = (address = SYNC_WASM) => load(address, false);
export const loadAsyncModule = (address = ASYNC_WASM) => load(address, true);

/** A calculation value as the text written into its cell. */
export function cellText(calc) {
  if (!calc) return '';
  switch (calc.t) {
    case 'num': return String(calc.v);
    case 'text': return String(calc.v);
    case 'bool': return calc.v ? 'TRUE' : 'FALSE';
    case 'error': return String(calc.v);
    default: return '';
  }
}

const err = (code) => ({ t: 'error', v: code });

/** A value of the script's result as a calculation value. */
export function toCalc(v) {
  if (v === null || v === undefined) return { t: 'empty' };
  if (typeof v === 'number') return Number.isFinite(v) ? { t: 'num', v } : err('#NUM!');
  if (typeof v === 'boolean') return { t: 'bool', v };
  if (typeof v === 'string') return { t: 'text', v };
  let json;
  try { json = JSON.stringify(v); } catch { json = undefined; }
  return typeof json === 'string' ? { t: 'text', v: json } : err('#VALUE!');
}

const ARROW = /^(\([\w\s,]*\)|\w+)\s*=>/;

/** A function source as the body of a function over `args`. */
export function functionBody(source) {
  const s = String(source ?? '').trim();
  if (/^function\b/.test(s) || ARROW.test(s)) return `return (${s}).apply(null, args);`;
  if (!s.includes('return') && !s.includes(';') && !s.includes('{')) return `return (${s});`;
  return s;
}

/** The program one call evaluates: its completion value is a JSON text of the wrapped result. */
function program(source, args) {
  return `"use strict";
(function () {
  const __fn = function (args) {
${functionBody(source)}
  };
  const __r = __fn(${JSON.stringify(args)});
  if (typeof __r === 'number' && !Number.isFinite(__r)) return JSON.stringify({ e: '#NUM!' });
  if (__r === undefined) return JSON.stringify({ empty: true });
  const __j = JSON.stringify({ v: __r });
  return __j === undefined ? JSON.stringify({ e: '#VALUE!' }) : __j;
})()`;
}

const isInterrupt = (e) => /interrupt/i.test(String((e && e.message) ?? e ?? ''));

export class MacroSandbox {
  /**
   * @param {{ moduleAddress?: string, timeoutMs?: number, memoryLimitBytes?: number, stackBytes?: number }} [opts]
   */
  static async create(opts = {}) {
    const sb = new MacroSandbox({ moduleAddress: SYNC_WASM, ...FN_LIMITS, ...opts });
    await sb.ready();
    return sb;
  }

  constructor(opts) {
    this.opts = opts;
    this.mod = null;
    this.rt = null;
    this.broken = true;
  }

  /** Makes the runtime when there is none (at creation, and after a host exception broke one). */
  async ready() {
    if (!this.broken) return;
    this.rt = null;
    try {
      this.mod = await loadSyncModule(this.opts.moduleAddress);
      const rt = this.mod.newRuntime();
      rt.setMemoryLimit(this.opts.memoryLimitBytes);
      rt.setMaxStackSize(this.opts.stackBytes);
      this.rt = rt;
      this.broken = false;
    } catch {
      this.mod = null;
      this.rt = null;
    }
  }

  /** Whether the next call needs `ready()` first. */
  get needsReady() { return this.broken; }

  /**
   * Evaluates a function source over the arguments in a fresh context.
   * @returns {{ t: string, v?: any }} the calculation value
   */
  call(source, args = []) {
    const rt = this.rt;
    if (!rt || this.broken) return err('#VALUE!');
    let ctx = null;
    let hostFault = false;
    try {
      rt.setInterruptHandler(quickjs.core.shouldInterruptAfterDeadline(Date.now() + this.opts.timeoutMs));
      ctx = rt.newContext();
      const r = ctx.evalCode(program(source, args));
      if (r.error) {
        const e = ctx.dump(r.error);
        r.error.dispose();
        return err(isInterrupt(e) ? '#TIMEOUT' : '#VALUE!');
      }
      const text = ctx.typeof(r.value) === 'string' ? ctx.getString(r.value) : '';
      r.value.dispose();
      let w;
      try { w = JSON.parse(text); } catch { return err('#VALUE!'); }
      if (w.e) return err(w.e);
      if (w.empty) return { t: 'empty' };
      return toCalc(w.v);
    } catch {
      hostFault = true;
      return err('#VALUE!');
    } finally {
      if (hostFault) this.breakInstance();
      else {
        try { if (ctx) ctx.dispose(); } catch { this.breakInstance(); }
        try { rt.removeInterruptHandler(); } catch { /* the runtime goes on without one */ }
      }
    }
  }

  // The broken runtime is dropped, not freed: freeing it would abort the whole instance.
  breakInstance() {
    if (this.mod) forget(this.opts.moduleAddress, false, this.mod);
    this.broken = true;
    this.rt = null;
    this.mod = null;
  }

  dispose() {
    try { if (this.rt && !this.broken) this.rt.dispose(); } catch { /* nothing left to free */ }
    this.rt = null;
    this.broken = true;
  }
}

// The `zaza` object the macro sees, over the host functions of `__host`.
const PRELUDE = `"use strict";
globalThis.zaza = Object.freeze({
  doc: Object.freeze({
    get: (i) => __host.get(i),
    set: (i, text) => __host.set(i, String(text)),
    insert: (p, ch, text) => __host.insert(p, ch, String(text)),
    replaceAll: (find, repl) => __host.replaceAll(String(find), String(repl)),
    paragraphs: () => JSON.parse(__host.parasJson()),
    count: () => __host.count(),
  }),
  ui: Object.freeze({ toast: (msg) => __host.toast(String(msg)) }),
  net: Object.freeze({
    fetch: (url, opts) => __host.fetch(String(url), opts === undefined ? '' : JSON.stringify(opts)).then((t) => JSON.parse(t)),
  }),
});`;

/** A macro's text as the body of an async function, so that `await` anywhere is the language's own. */
export function macroProgram(code) {
  return `(async function () {\n"use strict";\n${code}\n})()`;
}

/**
 * Runs a macro in a runtime of its own. The host's functions: get, set, insert, replaceAll, count,
 * paragraphsJson, toast (plain values in, a number or text out) and fetch (url, options JSON text
 * or '' → a promise of a JSON text); optionally `refusal()`, the message of a cap the macro went
 * past (the run then stops and ends with it, whatever the script made of the host's error), and
 * `tick()`, called as the interpreter runs.
 * @returns {Promise<{ ok: true } | { ok: false, error: string }>}
 */
export async function runMacroSandboxed(code, host, opts = {}) {
  const r = await runMacro(code, host, opts);
  const refused = typeof host.refusal === 'function' ? host.refusal() : null;
  return refused ? { ok: false, error: refused } : r;
}

async function runMacro(code, host, opts) {
  const o = { moduleAddress: ASYNC_WASM, ...MACRO_LIMITS, ...opts };
  const refused = () => (typeof host.refusal === 'function' ? !!host.refusal() : false);
  const tick = () => { if (typeof host.tick === 'function') try { host.tick(); } catch { /* the run goes on */ } };
  let mod;
  try { mod = await loadAsyncModule(o.moduleAddress); } catch (e) {
    return { ok: false, error: `không tải được trình thông dịch (${String((e && e.message) || e)})` };
  }
  let rt = null;
  let ctx = null;
  let hostFault = false;
  let alive = true;
  const pending = new Set(); // fetch promises not settled yet: freed before the runtime
  const deadline = Date.now() + o.timeoutMs;
  try {
    rt = mod.newRuntime();
    rt.setMemoryLimit(o.memoryLimitBytes);
    rt.setMaxStackSize(o.stackBytes);
    rt.setInterruptHandler(() => {
      tick();
      return Date.now() > deadline || refused();
    });
    ctx = rt.newContext();
    defineHost(ctx, host, () => alive, pending);
    const pre = ctx.evalCode(PRELUDE);
    if (pre.error) {
      const e = ctx.dump(pre.error);
      pre.error.dispose();
      return { ok: false, error: messageOf(e) };
    }
    pre.value.dispose();
    const r = ctx.evalCode(macroProgram(code));
    if (r.error) {
      const e = ctx.dump(r.error);
      r.error.dispose();
      return { ok: false, error: messageOf(e) };
    }
    // The body's promise settles as its jobs run; a host fetch suspends the interpreter meanwhile.
    const promise = r.value;
    try {
      for (;;) {
        const jobs = rt.executePendingJobs();
        if (jobs.error) {
          const e = ctx.dump(jobs.error);
          jobs.error.dispose();
          return { ok: false, error: messageOf(e) };
        }
        const st = ctx.getPromiseState(promise);
        if (st.type === 'fulfilled') {
          if (st.value) st.value.dispose();
          return { ok: true };
        }
        if (st.type === 'rejected') {
          const e = ctx.dump(st.error);
          st.error.dispose();
          return { ok: false, error: messageOf(e) };
        }
        if (Date.now() > deadline || refused()) return { ok: false, error: TIMEOUT_MESSAGE };
        await new Promise((res) => setTimeout(res, 0));
      }
    } finally {
      promise.dispose();
    }
  } catch (e) {
    hostFault = true;
    return { ok: false, error: messageOf(e) };
  } finally {
    alive = false;
    if (hostFault) {
      forget(o.moduleAddress, true, mod);
    } else {
      for (const d of pending) try { d.dispose(); } catch { /* clean-up only */ }
      try { if (rt) rt.removeInterruptHandler(); } catch { /* clean-up only */ }
      try { if (ctx) ctx.dispose(); } catch { /* clean-up only */ }
      // Freeing a runtime that had host functions throws from the library's own bookkeeping after
      // the memory is released, and the instance goes on working; an abort ends the instance.
      try { if (rt) rt.dispose(); } catch (e) { if (/abort/i.test(String(e && e.message))) forget(o.moduleAddress, true, mod); }
    }
  }
}

function messageOf(e) {
  if (isInterrupt(e)) return TIMEOUT_MESSAGE;
  if (e && typeof e === 'object') {
    if (typeof e.message === 'string' && e.message) return e.name && e.name !== 'Error' ? `${e.name}: ${e.message}` : e.message;
    try { return JSON.stringify(e); } catch { return String(e); }
  }
  return String(e);
}

// Registers `__host` (and the asynchronous `fetch`) in the context.
function defineHost(ctx, host, live, pending) {
  const obj = ctx.newObject();
  const back = (v) => {
    if (typeof v === 'number') return ctx.newNumber(v);
    if (typeof v === 'string') return ctx.newString(v);
    return undefined;
  };
  const num = (h) => Number(ctx.dump(h));
  const str = (h) => String(ctx.dump(h) ?? '');
  const fns = {
    get: (i) => back(host.get(num(i))),
    set: (i, t) => back(host.set(num(i), str(t))),
    insert: (p, ch, t) => back(host.insert(num(p), num(ch), str(t))),
    replaceAll: (a, b) => back(host.replaceAll(str(a), str(b))),
    count: () => back(host.count()),
    parasJson: () => back(host.paragraphsJson()),
    toast: (m) => back(host.toast(str(m))),
  };
  for (const [name, fn] of Object.entries(fns)) {
    const h = ctx.newFunction(name, fn);
    ctx.setProp(obj, name, h);
    h.dispose();
  }
  // fetch answers a promise the script awaits; it settles from the page's own request, unless the
  // run has ended by then. A host that refuses the request throws at once, into the script.
  const f = ctx.newFunction('fetch', (u, o) => {
    const url = str(u);
    const opts = o ? str(o) : '';
    const answer = Promise.resolve(host.fetch(url, opts));
    const d = ctx.newPromise();
    pending.add(d);
    answer.then(
      (text) => { if (live()) { const h = ctx.newString(String(text ?? '')); d.resolve(h); h.dispose(); } },
      (e) => { if (live()) { const h = ctx.newError(String((e && e.message) || e)); d.reject(h); h.dispose(); } },
    ).finally(() => { if (live()) { pending.delete(d); d.dispose(); } });
    return d.handle;
  });
  ctx.setProp(obj, 'fetch', f);
  f.dispose();
  ctx.setProp(ctx.global, '__host', obj);
  obj.dispose();
}
