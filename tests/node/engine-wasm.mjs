// Loads build-wasm/engine.wasm with an empty import object and calls its exports the way the web
// client will: inputs copied in with zz_alloc, answers read from the result buffer. Also finds
// and runs the native tools/wasm-parity, which calls the same functions natively.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const WASM_PATH = join(process.env.ZAZA_WASM_BUILD_DIR ?? join(ROOT, 'build-wasm'), 'engine.wasm');

export function loadModule() {
  if (!existsSync(WASM_PATH)) throw new Error(`${WASM_PATH} is missing: run scripts/build-wasm`);
  return new WebAssembly.Module(readFileSync(WASM_PATH));
}

export class Engine {
  constructor(module = loadModule()) {
    this.instance = new WebAssembly.Instance(module, {});
    this.x = this.instance.exports;
    this.x._initialize();
  }

  get memoryBytes() {
    return this.x.memory.buffer.byteLength;
  }

  // Copies bytes (Uint8Array or string, as UTF-8) into module memory; returns [pointer, length].
  put(data) {
    const bytes = typeof data === 'string' ? new TextEncoder().encode(data) : data;
    const p = this.x.zz_alloc(bytes.length);
    if (p === 0) throw new Error('zz_alloc failed');
    new Uint8Array(this.x.memory.buffer, p, bytes.length).set(bytes);
    return [p, bytes.length];
  }

  result() {
    const p = this.x.zz_result_ptr();
    const n = this.x.zz_result_len();
    return Buffer.from(new Uint8Array(this.x.memory.buffer, p, n));
  }

  // Calls an export whose arguments are byte inputs (copied in) or plain numbers; answers
  // { ok, bytes } or { ok: false, error }.
  call(name, ...args) {
    const owned = [];
    const flat = [];
    for (const a of args) {
      if (typeof a === 'number') {
        flat.push(a);
      } else {
        const [p, n] = this.put(a);
        owned.push(p);
        flat.push(p, n);
      }
    }
    try {
      const rc = this.x[name](...flat);
      const out = this.result();
      return rc === 0 ? { ok: true, bytes: out } : { ok: false, error: out.toString('utf8') };
    } finally {
      for (const p of owned) this.x.zz_free(p);
    }
  }
}

// The native build of the same exports (tools/wasm-parity).
export function nativeTool() {
  const candidates = [
    process.env.ZAZA_PARITY_TOOL,
    join(process.env.ZAZA_BUILD_DIR ?? join(ROOT, 'build'), 'bin', 'wasm-parity'),
    join(ROOT, 'build-wasmnative', 'bin', 'wasm-parity'),
  ].filter(Boolean);
  const found = candidates.find((p) => existsSync(p));
  if (!found) throw new Error(`wasm-parity not built (looked at ${candidates.join(', ')})`);
  return found;
}

// Runs the native tool; answers { ok, bytes } or { ok: false, error } like Engine.call.
export function runNative(...args) {
  try {
    const bytes = execFileSync(nativeTool(), args, { maxBuffer: 64 << 20, stdio: ['ignore', 'pipe', 'pipe'] });
    return { ok: true, bytes };
  } catch (e) {
    if (e.status !== 1) throw e;
    return { ok: false, error: e.stderr.toString('utf8').replace(/^wasm-parity: /, '').trimEnd() };
  }
}
