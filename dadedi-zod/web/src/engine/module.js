// The engine module as the worker calls it: instantiation with no imports, and the calling
// convention of its families (reserve an input buffer, copy in, call, copy the outputs out
// before the next call: any call may grow or move the module's memory).

/**
 * Instantiates the engine module from its address with an empty import object. Streams when the
 * answer allows it (served as application/wasm), else compiles the fetched bytes.
 * @param {string} url
 * @param {(url: string) => Promise<Response>} fetchFn
 * @returns {Promise<Engine>}
 */
export async function instantiateEngine(url, fetchFn) {
  const answer = await fetchFn(url);
  if (!answer.ok) throw new Error(`engine: ${url} → ${answer.status}`);
  let instance;
  if (typeof WebAssembly.instantiateStreaming === 'function' && typeof answer.clone === 'function') {
    try {
      ({ instance } = await WebAssembly.instantiateStreaming(answer.clone(), {}));
    } catch {
      instance = undefined; // a wrong content type: compile the bytes below
    }
  }
  if (!instance) ({ instance } = await WebAssembly.instantiate(await answer.arrayBuffer(), {}));
  return new Engine(instance.exports);
}

/** One engine instance and its calling convention. */
export class Engine {
  /** @param {WebAssembly.Exports} exports */
  constructor(exports) {
    this.x = exports;
  }

  /** @returns {boolean} whether the module exports `name` */
  has(name) {
    return typeof this.x[name] === 'function';
  }

  /**
   * Copies bytes into the input buffer that the family's reserve export gives.
   * @param {string} reserve the reserve export, e.g. "doc_in_reserve"
   * @param {Uint8Array} bytes
   * @returns {number} the length copied
   */
  put(reserve, bytes) {
    const n = bytes.length;
    const at = this.x[reserve](n) >>> 0;
    if (n > 0) {
      if (at === 0) throw new Error(`${reserve}: no memory for ${n} bytes`);
      new Uint8Array(this.x.memory.buffer, at, n).set(bytes);
    }
    return n;
  }

  /** A copy of an output buffer (address and length exports). */
  bytes(ptr, len) {
    return this.view(ptr, len).slice();
  }

  /** An output buffer where it lies in the module's memory: valid until the module runs again. */
  view(ptr, len) {
    const n = this.x[len]() >>> 0;
    const at = this.x[ptr]() >>> 0;
    return new Uint8Array(this.x.memory.buffer, at, n);
  }

  /** An output buffer decoded as UTF-8. */
  text(ptr, len) {
    const n = this.x[len]() >>> 0;
    const at = this.x[ptr]() >>> 0;
    return new TextDecoder().decode(new Uint8Array(this.x.memory.buffer, at, n));
  }

  /** A raster output: width, height and a copy of its RGBA bytes. */
  raster(prefix) {
    const r = this.rasterView(prefix);
    return { ...r, rgba: r.rgba.slice() };
  }

  /** A raster output with its RGBA bytes where they lie (see `view`). */
  rasterView(prefix) {
    const w = this.x[`${prefix}_w`]() >>> 0;
    const h = this.x[`${prefix}_h`]() >>> 0;
    return { w, h, rgba: this.view(`${prefix}_ptr`, `${prefix}_len`) };
  }

  /**
   * Registers one font file with the layout fonts.
   * @param {Uint8Array|ArrayBuffer} font
   * @returns {number} the number of fonts registered so far
   */
  addFont(font) {
    const bytes = font instanceof Uint8Array ? font : new Uint8Array(font);
    return this.x.font_commit(this.put('font_in_reserve', bytes)) >>> 0;
  }
}
