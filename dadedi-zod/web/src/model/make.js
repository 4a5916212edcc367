// Making the page's model: by default the engine module's model on a second instance of
// engine.wasm on the main thread; the script-library model (yjs) when the address asks for it
// with `?model=yjs`, or when the engine module cannot be had.
import { createDoc, randomClientId } from './doc.js';

/** The query parameter and value that select the script-library model. */
export const MODEL_PARAM = 'model';
export const MODEL_SCRIPT = 'yjs';

/** Sticky status when the engine module's model cannot be made. */
export const ENGINE_MODEL_UNAVAILABLE = 'không tải được mô hình tài liệu của engine — dùng mô hình dự phòng';

let compiled = null; // the compiled module, once per page

/**
 * Makes a model handle.
 * @param {object} o
 * @param {boolean} [o.script] use the script-library model
 * @param {(x: WebAssembly.Exports, clientId: number) => object} [o.createWasmDoc] the engine
 *   module's handle (absent: the script-library model)
 * @param {(url: string) => Promise<Response>} [o.fetch]
 * @param {(text: string, sticky?: boolean) => void} [o.status]
 * @param {string} [o.wasmUrl]
 */
export async function makeModel({ script = false, createWasmDoc, fetch = (u) => globalThis.fetch(u), status = () => {},
  wasmUrl = '/engine.wasm' } = {}) {
  if (script || typeof createWasmDoc !== 'function') return createDoc();
  try {
    compiled ??= (async () => {
      const r = await fetch(wasmUrl);
      if (!r.ok) throw new Error(`${wasmUrl} → ${r.status}`);
      return WebAssembly.compile(await r.arrayBuffer());
    })();
    const instance = await WebAssembly.instantiate(await compiled, {});
    return createWasmDoc(instance.exports, randomClientId());
  } catch (e) {
    compiled = null;
    status(ENGINE_MODEL_UNAVAILABLE, true);
    console.warn('model: the script-library model is used:', String(e?.message ?? e));
    return createDoc();
  }
}

/** Seeds the model with the base paragraph texts (a model that has paragraphs stays as it is). */
export function seedDoc(model, base) {
  model.seed(Array.from(base ?? [], (t) => String(t ?? '')));
}
