// The engine worker's logic, apart from the worker global so node can run it: one engine
// instance for the worker's life, the font pack, the kept document bytes, and the message
// protocol. Messages are handled one at a time in arrival order.
import { loadFontPack } from './fontpack.js';
import { writeBand, writeNothingMore, writeRendered, writeStarted } from './mailbox.js';
import { instantiateEngine } from './module.js';
import { ERR, encodeCalcRequest } from './protocol.js';

const ms = (t0, t1) => Math.round(t1 - t0);
// When a reply's work began, on the clock the page reads too, so the page can tell the wait for the
// worker from the work and from the wait for its own thread.
const startedAt = (t0) => {
  const origin = globalThis.performance?.timeOrigin;
  return origin ? { startedAt: origin + t0 } : {};
};
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const int = (v, dflt) => (v === undefined || v === null ? dflt : Math.trunc(num(v)));

/**
 * @param {object} io
 * @param {(msg: object, transfer?: Transferable[]) => void} io.post posts a reply to the page
 * @param {(url: string) => Promise<Response>} [io.fetch]
 * @param {() => number} [io.now] milliseconds clock for the reported times
 * @param {() => Promise<void>} [io.nextTask] resolves once the messages that arrived meanwhile
 *   have been received (a task later)
 * @returns {{handle: (msg: object) => Promise<void>, state: object}}
 */
export function createWorkerCore({ post, fetch: fetchFn = (u) => globalThis.fetch(u), now = () => performance.now(), nextTask = laterTask }) {
  const state = {
    engine: null,
    enginePromise: null,
    doc: null, // the document bytes as opened; every render replays the ops on them
    layoutId: null, // id of the render whose layout the page cache belongs to
    renderSeen: null, // id of the latest render request received, handled or not
    kept: { buffers: null },
    // Shared memory the page reads a render's replies from before their messages reach it.
    mailbox: null,
  };

  /** Instantiates the module and loads the font pack once; keeps a copy of `doc` when given. */
  async function init(wasmUrl, doc) {
    if (!state.engine) {
      if (!state.enginePromise) {
        state.enginePromise = (async () => {
          const engine = await instantiateEngine(wasmUrl, fetchFn);
          await loadFontPack(engine, '', { fetch: fetchFn, kept: state.kept });
          return engine;
        })();
        // A failed start may be tried again by the next request.
        state.enginePromise.catch(() => (state.enginePromise = null));
      }
      state.engine = await state.enginePromise;
    }
    if (doc) state.doc = toBytes(doc).slice();
    return state.engine;
  }

  function need(message) {
    if (!state.engine) throw new Error(message);
    return state.engine;
  }

  /** Lays the document out; `first` is the page to be painted after it, if any. */
  function render(msg, first = null) {
    toMailbox(writeStarted, msg.id);
    try {
      return layOut(msg, first);
    } catch (err) {
      toMailbox(writeNothingMore, msg.id);
      throw err;
    }
  }

  function layOut(msg, first) {
    const e = state.engine;
    if (!e || !state.doc) throw new Error(ERR.workerNotInitialized);
    const t0 = now();
    if (Array.isArray(msg.view)) e.x.doc_set_view(num(msg.view[0]), num(msg.view[1]));
    const docLen = e.put('doc_in_reserve', state.doc);
    const opsLen = e.put('ops_in_reserve', new TextEncoder().encode(String(msg.ops ?? '')));
    // The page keeps the meta of the render before: only what changed since is sent.
    if (Number.isInteger(msg.metaBase) && Number.isInteger(msg.id) && msg.id > 0) e.x.doc_meta_since(msg.metaBase >>> 0, msg.id >>> 0);
    const n = e.x.doc_render(docLen, opsLen) >>> 0;
    const meta = e.text('meta_ptr', 'meta_len');
    if (n === 0) throw new Error(metaError(meta) ?? 'render failed');
    state.layoutId = msg.id;
    const reply = { type: 'rendered', id: msg.id, n, meta, layoutMs: ms(t0, now()), ...startedAt(t0) };
    toMailbox(writeRendered, { ...reply, bandComing: isPageOf(first, n) });
    post(reply);
    return n;
  }

  function isPageOf(first, n) {
    return !!first && Number.isInteger(first.i) && first.i >= 0 && first.i < n;
  }

  /**
   * A render, then the page the request names as needed first, painted without waiting to be
   * asked: the page takes the layout in meanwhile. The page is painted only after the reply is
   * posted and the requests that came during the layout were received, so that a later render
   * makes it stale before any time is spent on it.
   */
  async function renderThenPage(msg) {
    const first = msg.page;
    const n = render(msg, first);
    if (!isPageOf(first, n)) return;
    await nextTask();
    if (state.renderSeen !== msg.id) {
      toMailbox(writeNothingMore, msg.id);
      return;
    }
    try {
      page({ i: first.i, scaleMilli: first.scaleMilli, base: first.base }, true);
    } catch (err) {
      toMailbox(writeNothingMore, msg.id);
      post({ type: 'error', id: msg.id, request: 'page', first: true, i: first.i, message: String(err?.message ?? err) });
    }
  }

  /** Copies a reply into the mailbox; one that cannot be written there never fails its request. */
  function toMailbox(write, reply) {
    if (!state.mailbox) return;
    try {
      write(state.mailbox, reply);
    } catch (err) {
      state.mailbox = null;
      console.warn('engine: replies go as messages only:', String(err?.message ?? err));
    }
  }

  function page(msg, first = false) {
    const e = need(ERR.noDoc);
    const t0 = now();
    const i = int(msg.i, -1);
    const scale = int(msg.scaleMilli, 1000);
    // A page that keeps an earlier raster of this page gets only the rows that changed since.
    const base = parseKey(msg.base);
    const banded = base !== null && e.has('page_prepare_band');
    const ok = banded ? e.x.page_prepare_band(i, scale, base) : e.x.page_prepare(i, scale);
    if (!(ok >>> 0)) throw new Error(ERR.noSuchPage);
    const { w, h, rgba: rows } = e.rasterView('page_out');
    const band = banded ? { y: e.x.page_out_y() >>> 0 } : {};
    const key = e.has('page_out_key') ? BigInt.asUintN(64, e.x.page_out_key()).toString(16) : undefined;
    const rasterMs = ms(t0, now());
    // Into the mailbox straight from the module's memory, before the copy the post hands over: a
    // new buffer of a band's size costs about a millisecond of first writes, which the page's
    // frame need not wait for.
    if (first) toMailbox(writeBand, { id: state.layoutId, i: msg.i, w, h, rgba: rows, ...band, key, rasterMs });
    const rgba = rows.slice();
    // The raster shows the layout of the last render, whatever id the request carried: the page
    // compares it with the layout it shows.
    post({ type: 'page', id: state.layoutId, i: msg.i, w, h, rgba, ...band, key, ...(first ? { first } : {}), rasterMs, ...startedAt(t0) }, [rgba.buffer]);
  }

  function fonts(msg) {
    const e = need(ERR.notInitialized);
    let count = 0;
    for (const buf of Array.isArray(msg.fonts) ? msg.fonts : []) count = e.addFont(buf);
    post({ type: 'fontsDone', count });
  }

  function calc(msg) {
    const e = need(ERR.notInitialized);
    const req = encodeCalcRequest(msg.formula, msg.grid, msg.r, msg.c);
    e.x.calc_table(e.put('calc_in_reserve', req));
    post({ type: 'calc', id: msg.id, result: e.text('calc_out_ptr', 'calc_out_len') });
  }

  async function deckRender(msg) {
    const e = await init(msg.wasmUrl);
    const n = e.x.deck_render(e.put('deck_in_reserve', toBytes(msg.deck))) >>> 0;
    const meta = e.text('slide_meta_ptr', 'slide_meta_len');
    // An unreadable deck is an error reply: the page keeps the native slide images.
    if (n === 0) throw new Error(metaError(meta) ?? 'deck render failed');
    post({ type: 'deck', id: msg.id, n, meta });
  }

  function slide(msg) {
    const e = need(ERR.notInitialized);
    const t0 = now();
    if (!(e.x.slide_prepare(int(msg.i, -1), int(msg.scaleMilli, 1000)) >>> 0)) throw new Error(ERR.noSuchSlide);
    const { w, h, rgba } = e.raster('slide_out');
    post({ type: 'slide', id: msg.id, i: msg.i, w, h, rgba, rasterMs: ms(t0, now()) }, [rgba.buffer]);
  }

  async function sheetParse(msg) {
    const e = await init(msg.wasmUrl);
    const n = e.x.sheet_parse(e.put('sheet_in_reserve', toBytes(msg.xlsx))) >>> 0;
    post({ type: 'xlsxParse', id: msg.id, n });
  }

  function sheetExtent(msg) {
    const e = need(ERR.notInitialized);
    const ok = e.x.sheet_extent(int(msg.idx, 0)) >>> 0;
    post({ type: 'xlsxExtent', id: msg.id, meta: ok ? e.text('sheet_meta_ptr', 'sheet_meta_len') : '' });
  }

  function sheetTile(msg) {
    const e = need(ERR.notInitialized);
    const t0 = now();
    const ok = e.x.sheet_tile(int(msg.idx, 0), int(msg.r0, 0), int(msg.c0, 0), int(msg.r1, 0), int(msg.c1, 0)) >>> 0;
    if (!ok) throw new Error(ERR.noSuchSheet);
    const { w, h, rgba } = e.raster('sheet_out');
    const vals = e.text('sheet_tile_json_ptr', 'sheet_tile_json_len');
    post({ type: 'xlsxTile', id: msg.id, w, h, rgba, vals, rasterMs: ms(t0, now()) }, [rgba.buffer]);
  }

  async function chart(msg) {
    const e = await init(msg.wasmUrl);
    const spec = new TextEncoder().encode(typeof msg.spec === 'string' ? msg.spec : JSON.stringify(msg.spec ?? {}));
    const ok = e.x.chart_render(e.put('chart_in_reserve', spec), int(msg.w, 0), int(msg.h, 0)) >>> 0;
    if (!ok) {
      post({ type: 'chart', id: msg.id, ok: false });
      return;
    }
    const { w, h, rgba } = e.raster('chart_out');
    post({ type: 'chart', id: msg.id, ok: true, w, h, rgba }, [rgba.buffer]);
  }

  const handlers = {
    async init(msg) {
      await init(msg.wasmUrl, msg.doc);
      post({ type: 'ready' });
    },
    render: renderThenPage,
    page: (msg) => page(msg),
    fonts,
    calc,
    deck: deckRender,
    slide,
    xlsxParse: sheetParse,
    xlsxExtent: sheetExtent,
    xlsxTile: sheetTile,
    chart,
  };

  let queue = Promise.resolve();
  /** Handles one request after those before it; any failure becomes an "error" reply. */
  function handle(msg) {
    if (msg?.type === 'render') state.renderSeen = msg.id;
    if (msg?.type === 'mailbox') {
      // Taken at once, not queued: the next reply written goes into it. No reply.
      state.mailbox = typeof SharedArrayBuffer === 'function' && msg.buffer instanceof SharedArrayBuffer ? msg.buffer : null;
      return queue;
    }
    queue = queue.then(async () => {
      try {
        const h = handlers[msg?.type];
        if (!h) throw new Error(`unknown request ${JSON.stringify(String(msg?.type))}`);
        await h(msg);
      } catch (err) {
        post({ type: 'error', id: msg?.id, request: String(msg?.type), message: String(err?.message ?? err) });
      }
    });
    return queue;
  }

  return { handle, state, init, render, page, deckRender, sheetParse };
}

// Resolves in a later task, once the messages that arrived meanwhile have been received.
function laterTask() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// A raster key as the page holds it (hexadecimal text), or null.
function parseKey(v) {
  return typeof v === 'string' && /^[0-9a-f]{1,16}$/.test(v) ? BigInt(`0x${v}`) : null;
}

function toBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return new Uint8Array(0);
}

// A failed render leaves its reason in the meta as {"error": text}.
function metaError(meta) {
  try {
    const m = JSON.parse(meta);
    return typeof m?.error === 'string' ? m.error : null;
  } catch {
    return null;
  }
}
