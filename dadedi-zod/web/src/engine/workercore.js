// The engine worker's logic, apart from the worker global so node can run it: one engine
// instance for the worker's life, the font pack, the kept document bytes, and the message
// protocol. Messages are handled one at a time in arrival order; the document's requests are in
// workerdoc.js, the others in workerviews.js.
import { fetchFontPack, loadFontPack } from './fontpack.js';
import { instantiateEngine } from './module.js';
import { toBytes } from './workerbits.js';
import { docRequests } from './workerdoc.js';
import { viewRequests } from './workerviews.js';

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

  // The worker's parts, one record: the request files reach the state, the replies and the engine
  // through it.
  const core = { state, post, now, nextTask, init, need };

  /**
   * Instantiates the module (the page's compiled one when given) and loads the font pack once
   * (the page's buffers when given); keeps a copy of `doc` when given. Fonts still to be fetched
   * are fetched while the module compiles.
   */
  async function init(wasmUrl, doc, compiled = null, fontPack = null) {
    if (!state.kept.buffers && Array.isArray(fontPack) && fontPack.length > 0 && fontPack.every((b) => b instanceof ArrayBuffer)) {
      state.kept.buffers = fontPack;
    }
    if (!state.engine) {
      if (!state.enginePromise) {
        state.enginePromise = (async () => {
          const fonts = { fetch: fetchFn, kept: state.kept };
          const [engine] = await Promise.all([instantiateEngine(wasmUrl, fetchFn, compiled), fetchFontPack('', fonts)]);
          await loadFontPack(engine, '', fonts);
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

  const { render, renderThenPage, page } = docRequests(core);
  const { fonts, calc, deckRender, slide, sheetParse, sheetExtent, sheetTile, chart } = viewRequests(core);

  const handlers = {
    async init(msg) {
      await init(msg.wasmUrl, msg.doc, msg.module, msg.fontPack);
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
