// The byte channel to the engine module's model exports: arguments put into the module's input
// reserve, results read from its output, texts as UTF-8.

/** A number argument: a whole number, 0 for anything else. */
export const int = (v) => (Number.isFinite(+v) ? Math.trunc(+v) : 0);

/** Puts and reads over the exports `x` of an instance of engine.wasm. */
export function modelIO(x) {
  const enc = new TextEncoder();
  const dec = new TextDecoder();
  const put = (bytes) => {
    const n = bytes.length;
    const at = x.model_in_reserve(n) >>> 0;
    if (n > 0) {
      if (at === 0) throw new Error(`model: no memory for ${n} bytes`);
      new Uint8Array(x.memory.buffer, at, n).set(bytes);
    }
  };
  const putText = (s) => put(enc.encode(String(s ?? '')));
  const outView = () => new Uint8Array(x.memory.buffer, x.model_out_ptr() >>> 0, x.model_out_len() >>> 0);
  const out = () => outView().slice();
  const outText = () => dec.decode(outView());
  return { put, putText, out, outText };
}
