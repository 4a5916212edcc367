// The engine module as the worker calls it: instantiation with no imports, and the calling
// convention of its families (reserve an input buffer, copy in, call, copy the outputs out
// before the next call: any call may grow or move the module's memory).

/**
 * Compiles the engine module from its address. Streams when the answer allows it (served as
 * application/wasm): the code is compiled while it arrives; else compiles the fetched bytes.
 * @param {string} url
 * @param {(url: string) => Promise<Response>} fetchFn
 * @returns {Promise<WebAssembly.Module>}
 */
export async function compileEngine(url, fetchFn) {
  const answer = await fetchFn(url);
  if (!answer.ok) throw new Error(`engine: ${url} → ${answer.status}`);
  if (typeof WebAssembly.compileStreaming === 'function' && typeof answer.clone === 'function') {
    try {
      return await WebAssembly.compileStreaming(answer.clone());
    } catch {
      // a wrong content type: compile the bytes below
    }
  }
  return WebAssembly.compile(await answer.arrayBuffer());
}

/**
 * Instantiates the engine module with an empty import object: the compiled module when one is
 * given (the page's, handed to its worker), else compiled from its address.
 * @param {string} url
 * @param {(url: string) => Promise<Response>} fetchFn
 * @param {WebAssembly.Module|null} [compiled]
 * @returns {Promise<Engine>}
 */
export async function instantiateEngine(url, fetchFn, compiled = null) {
  const mod = compiled instanceof WebAssembly.Module ? compiled : await compileEngine(url, fetchFn);
  return new Engine((await WebAssembly.instantiate(mod, {})).exports, mod);
}

// The page's compiled module by address: compiled once, for the page's model and for each engine
// worker it starts (a worker that is handed the module skips fetching and compiling its own).
const pageModules = new Map();

/**
 * The page's compiled engine module; a failed compile is forgotten so a later call tries again.
 * @param {string} url
 * @param {(url: string) => Promise<Response>} fetchFn
 * @returns {Promise<WebAssembly.Module>}
 */
export function pageEngineModule(url, fetchFn) {
  let p = pageModules.get(url);
  if (!p) {
    p = compileEngine(url, fetchFn);
    pageModules.set(url, p);
    p.then((m) => compiledModules.set(url, m), () => {
      if (pageModules.get(url) === p) pageModules.delete(url);
    });
  }
  return p;
}

// The page's compiled modules by address once they are here (compiled by the page or handed back
// by a worker that compiled its own).
const compiledModules = new Map();

/**
 * The page's compiled engine module when it has one already, else null (nothing is started).
 * @param {string} url
 * @returns {WebAssembly.Module|null}
 */
export function compiledPageModule(url) {
  return compiledModules.get(url) ?? null;
}

/**
 * Keeps a module a worker compiled as the page's, unless the page has one already.
 * @param {string} url
 * @param {WebAssembly.Module} module
 */
export function keepPageModule(url, module) {
  if (!(module instanceof WebAssembly.Module) || compiledModules.has(url)) return;
  compiledModules.set(url, module);
  if (!pageModules.has(url)) pageModules.set(url, Promise.resolve(module));
}

/** One engine instance and its calling convention. */
export class Engine {
  /**
   * @param {WebAssembly.Exports} exports
   * @param {WebAssembly.Module|null} [module] the compiled module it is an instance of
   */
  constructor(exports, module = null) {
    this.x = exports;
    this.module = module;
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
