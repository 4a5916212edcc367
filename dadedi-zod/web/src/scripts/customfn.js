// Custom sheet functions: the user names a function and writes its JavaScript over `args`; every
// formula that is a call of that name is computed in the sandbox (on the page, in the script
// worker), and the result is stored as the cell's cached value through the sheet session.
// Definitions live in the page only.
import { MacroSandbox, SYNC_WASM, FN_LIMITS, cellText } from './sandbox.js';

const NAME = /^[A-Za-z_][A-Za-z0-9_.]*$/;
const REF = /^\$?([A-Za-z]{1,3})\$?([0-9]{1,7})$/;

/** Whether a function name is acceptable. */
export const validName = (name) => NAME.test(String(name ?? '').trim());

/**
 * A formula that is one call of a name: { name (upper case), args (their texts) }; null otherwise.
 * "=F(1)+1" is no call: its first parenthesis does not close at the end.
 */
export function parseCustomCall(formula) {
  let s = String(formula ?? '').trim();
  if (s.startsWith('=')) s = s.slice(1).trim();
  const open = s.indexOf('(');
  if (open <= 0 || !s.endsWith(')')) return null;
  const name = s.slice(0, open);
  if (!NAME.test(name)) return null;
  // The first parenthesis must close at the last character.
  let depth = 0;
  let quote = null;
  for (let i = open; i < s.length; i++) {
    const ch = s[i];
    if (quote) { if (ch === quote) quote = null; continue; }
    if (ch === '"' || ch === "'") { quote = ch; continue; }
    if (ch === '(') depth++;
    else if (ch === ')') {
      depth--;
      if (depth === 0 && i !== s.length - 1) return null;
    }
  }
  if (depth !== 0 || quote) return null;
  const inner = s.slice(open + 1, -1);
  const args = [];
  if (inner.trim() !== '' || inner.includes(',')) {
    let cur = '';
    depth = 0;
    quote = null;
    for (const ch of inner) {
      if (quote) { cur += ch; if (ch === quote) quote = null; continue; }
      if (ch === '"' || ch === "'") { quote = ch; cur += ch; continue; }
      if (ch === '(') depth++;
      if (ch === ')') depth--;
      if (ch === ',' && depth === 0) { args.push(cur); cur = ''; continue; }
      cur += ch;
    }
    args.push(cur);
  }
  return { name: name.toUpperCase(), args };
}

/** A cell's value text as an argument: empty → null, TRUE/FALSE → boolean, a number → number. */
export function coerce(text) {
  const s = String(text ?? '');
  const t = s.trim();
  if (t === '') return null;
  if (/^(true|false)$/i.test(t)) return t.toUpperCase() === 'TRUE';
  if (/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(t)) return Number(t);
  return s;
}

/** Column letters as a 1-based number. */
function colNum(letters) {
  let n = 0;
  for (const ch of letters.toUpperCase()) n = n * 26 + (ch.charCodeAt(0) - 64);
  return n;
}

/** Thrown (and caught by `computeCell`) when an argument is a nested call. */
const NESTED = Symbol('nested');

/**
 * One argument's text as a value. `lookup(col, row)` gives the cell's value: a text (coerced), or
 * a value already typed (number, boolean, null, or { text } for a text that must stay a text).
 */
export function resolveArg(arg, lookup) {
  const s = String(arg ?? '').trim();
  if (s === '') return null;
  if (s.includes('(')) throw NESTED;
  if (s.length >= 2 && (s[0] === '"' || s[0] === "'") && s[s.length - 1] === s[0]) return s.slice(1, -1);
  if (/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(s)) return Number(s);
  if (/^(true|false)$/i.test(s)) return s.toUpperCase() === 'TRUE';
  const m = REF.exec(s);
  if (m) {
    const v = lookup ? lookup(colNum(m[1]), Number(m[2])) : '';
    if (v && typeof v === 'object') return String(v.text ?? '');
    return typeof v === 'string' || v === undefined ? coerce(v ?? '') : v;
  }
  return s;
}

export class CustomFnEngine {
  /**
   * @param {object} [opts] the sandbox's options, and `call` (source, args) → a promise of the
   *   calculation value: where the functions run (the page's script worker); without it they run
   *   in a sandbox of this thread
   */
  constructor(opts = {}) {
    const { call = null, ...rest } = opts;
    this.opts = { moduleAddress: SYNC_WASM, ...FN_LIMITS, ...rest };
    this.call = call;
    this.fns = new Map();
    this.sandbox = null;
  }

  define(name, source) { this.fns.set(String(name).trim().toUpperCase(), String(source)); }
  has(name) { return this.fns.has(String(name ?? '').trim().toUpperCase()); }
  list() { return [...this.fns.keys()]; }
  clear() { this.fns.clear(); }

  /** Whether the formula is a call of a defined name. */
  isCustom(formula) {
    const c = parseCustomCall(formula);
    return !!c && this.fns.has(c.name);
  }

  /** Makes the sandbox on first use, and again after a host fault dropped its runtime. */
  async ready() {
    if (!this.sandbox) this.sandbox = new MacroSandbox(this.opts);
    if (this.sandbox.needsReady) await this.sandbox.ready();
  }

  /** The calculation value of a custom call; null when it is none. */
  async computeCell(formula, lookup) {
    const c = parseCustomCall(formula);
    if (!c || !this.fns.has(c.name)) return null;
    let args;
    try {
      args = c.args.map((a) => resolveArg(a, lookup));
    } catch (e) {
      if (e === NESTED) return { t: 'error', v: '#VALUE!' };
      throw e;
    }
    if (this.call) return this.call(this.fns.get(c.name), args);
    await this.ready();
    return this.sandbox.call(this.fns.get(c.name), args);
  }

  /**
   * Computes every cell ({ c, r, f }) that calls a defined name, one after the other. A run is
   * bounded: once a name has hit its time limit, its remaining cells get "#TIMEOUT" without
   * running, so a slow function over many cells cannot hold the page for hours. Every `sliceMs` of
   * work the page gets to paint and answer input (`pause`).
   * @returns {Promise<Array<{ c: number, r: number, f: string, value: string, calc: object }>>}
   */
  async run(cells, lookup, { pause = defaultPause, sliceMs = 16, onProgress } = {}) {
    const out = [];
    const timedOut = new Set();
    let since = Date.now();
    for (const cell of cells) {
      const call = parseCustomCall(cell.f);
      if (!call || !this.fns.has(call.name)) continue;
      let calc;
      if (timedOut.has(call.name)) calc = { t: 'error', v: '#TIMEOUT' };
      else {
        calc = await this.computeCell(cell.f, lookup);
        if (calc && calc.t === 'error' && calc.v === '#TIMEOUT') timedOut.add(call.name);
        if (Date.now() - since >= sliceMs) {
          if (onProgress) onProgress(out.length + 1, cells.length);
          await pause();
          since = Date.now();
        }
      }
      out.push({ c: cell.c, r: cell.r, f: cell.f, value: cellText(calc), calc });
    }
    return out;
  }
}

// A macrotask, so that the page paints and answers input between slices; a message rather than a
// timer, which browsers hold back by 4 ms once nested.
function defaultPause() {
  if (typeof MessageChannel !== 'function') return new Promise((res) => setTimeout(res, 0));
  return new Promise((res) => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => { ch.port1.close(); res(); };
    ch.port2.postMessage(0);
  });
}
