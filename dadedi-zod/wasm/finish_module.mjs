// Finishes the linked engine module: its static constructors run when it is instantiated (the
// linker's `_initialize` export becomes the module's start function), and it exports only the
// interface of the engine worker and the linear memory's two linker values, so a page
// instantiates it with an empty import object and calls nothing first.
// Usage: node finish_module.mjs engine.wasm   (rewrites the file in place)
import { readFileSync, writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

// Runtime helpers the toolchain exports for its own JavaScript glue, which this module has none of.
const DROP = new Set(['__indirect_function_table', '_initialize', 'stackSave', 'stackRestore', 'stackAlloc',
  '__errno_location', 'emscripten_stack_init', 'emscripten_stack_get_free', 'emscripten_stack_get_base',
  'emscripten_stack_get_end', 'emscripten_stack_get_current', '__cxa_is_pointer_type',
  '__cxa_can_catch', '__wasm_call_ctors', '_emscripten_stack_restore', '_emscripten_stack_alloc',
  'emscripten_stack_get_current', 'malloc', 'free', 'setThrew', 'setTempRet0', 'getTempRet0']);

// An unsigned LEB128 number at `at`: [value, offset after it].
export function uleb(bytes, at) {
  let v = 0, shift = 0, b;
  do {
    b = bytes[at++];
    v += (b & 0x7f) * 2 ** shift;
    shift += 7;
  } while (b & 0x80);
  return [v, at];
}

function encodeUleb(v) {
  const out = [];
  do {
    let b = v % 128;
    v = Math.floor(v / 128);
    if (v > 0) b |= 0x80;
    out.push(b);
  } while (v > 0);
  return out;
}

const section = (id, body) => Buffer.concat([Buffer.from([id, ...encodeUleb(body.length)]), body]);

export function finish(wasm) {
  const parts = [wasm.subarray(0, 8)];
  let at = 8;
  let startFn = null;
  while (at < wasm.length) {
    const id = wasm[at];
    const [size, bodyAt] = uleb(wasm, at + 1);
    const body = wasm.subarray(bodyAt, bodyAt + size);
    at = bodyAt + size;
    if (id === 8) throw new Error('the module already has a start function');
    if (id !== 7) {
      parts.push(section(id, body));
      continue;
    }
    let [count, p] = uleb(body, 0);
    const kept = [];
    for (let k = 0; k < count; k++) {
      const [nameLen, nameAt] = uleb(body, p);
      const name = body.subarray(nameAt, nameAt + nameLen).toString('utf8');
      const kind = body[nameAt + nameLen];
      const [index, next] = uleb(body, nameAt + nameLen + 1);
      if (name === '_initialize' && kind === 0) startFn = index;
      if (!DROP.has(name)) kept.push(body.subarray(p, next));
      p = next;
    }
    parts.push(section(7, Buffer.concat([Buffer.from(encodeUleb(kept.length)), ...kept])));
    if (startFn === null) throw new Error('the module has no _initialize export');
    parts.push(section(8, Buffer.from(encodeUleb(startFn))));
  }
  if (startFn === null) throw new Error('the module has no export section');
  return Buffer.concat(parts);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const path = process.argv[2];
  writeFileSync(path, finish(readFileSync(path)));
}
