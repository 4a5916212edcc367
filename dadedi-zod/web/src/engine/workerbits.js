// Small conversions the engine worker's requests share: times for the replies, numbers from
// messages, bytes from what a message carries, a render's error from its meta.

export const ms = (t0, t1) => Math.round(t1 - t0);
// When a reply's work began, on the clock the page reads too, so the page can tell the wait for the
// worker from the work and from the wait for its own thread.
export const startedAt = (t0) => {
  const origin = globalThis.performance?.timeOrigin;
  return origin ? { startedAt: origin + t0 } : {};
};
export const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
export const int = (v, dflt) => (v === undefined || v === null ? dflt : Math.trunc(num(v)));

// A raster key as the page holds it (hexadecimal text), or null.
export function parseKey(v) {
  return typeof v === 'string' && /^[0-9a-f]{1,16}$/.test(v) ? BigInt(`0x${v}`) : null;
}

export function toBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return new Uint8Array(0);
}

// A failed render leaves its reason in the meta as {"error": text}.
export function metaError(meta) {
  try {
    const m = JSON.parse(meta);
    return typeof m?.error === 'string' ? m.error : null;
  } catch {
    return null;
  }
}
