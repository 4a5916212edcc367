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
 * @param {number} [io.warmAfterMs] when given, a document's letter path is run on a scratch edit
 *   (`warmEdit`, `warmSteps` times) after the worker has had no request for this long since its
 *   layout as opened, so that the first letters typed do not pay for it
 * @param {number} [io.warmSteps] the warm-up's steps: the first lays out scratch letters, each
 *   later one a letter with its band
 * @param {(fn: () => void, ms: number) => any} [io.setTimeout]
 * @param {(t: any) => void} [io.clearTimeout]
 * @returns {{handle: (msg: object) => Promise<void>, state: object}}
 */
export function createWorkerCore({
  post, fetch: fetchFn = (u) => globalThis.fetch(u), now = () => performance.now(), nextTask = laterTask,
  warmAfterMs = null, warmSteps = WARM_STEPS, setTimeout: later = (fn, t) => globalThis.setTimeout(fn, t), clearTimeout: unlater = (t) => globalThis.clearTimeout(t),
}) {
  const state = {
    engine: null,
    enginePromise: null,
    doc: null, // the document bytes as opened; every render replays the ops on them
    layoutId: null, // id of the render whose layout the page cache belongs to
    renderSeen: null, // id of the latest render request received, handled or not
    kept: { buffers: null },
    // Shared memory the page reads a render's replies from before their messages reach it.
    mailbox: null,
    // The last render's op list and the meta id the engine holds for it; what was painted last
    // of each page; the paragraph the warm-up types into.
    laid: null,
    painted: new Map(),
    warmPara: null,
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

  const { render, renderThenPage, page, warmEdit } = docRequests(core);
  const { fonts, calc, deckRender, slide, sheetParse, sheetExtent, sheetTile, chart } = viewRequests(core);

  const handlers = {
    async init(msg) {
      const e = await init(msg.wasmUrl, msg.doc, msg.module, msg.fontPack);
      // A page that had no compiled module asks for this one, for the workers it starts later.
      if (msg.giveModule && e.module) {
        try {
          post({ type: 'ready', module: e.module });
          return;
        } catch {
          // Not to be posted here: the page compiles its own when it needs one.
        }
      }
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
  // Requests received and not yet handled, and received in all.
  let pending = 0;
  let received = 0;
  /** Handles one request after those before it; any failure becomes an "error" reply. */
  function handle(msg) {
    received++;
    warm.quiet = false;
    if (msg?.type === 'render') state.renderSeen = msg.id;
    if (msg?.type === 'mailbox') {
      // Taken at once, not queued: the next reply written goes into it. No reply.
      state.mailbox = typeof SharedArrayBuffer === 'function' && msg.buffer instanceof SharedArrayBuffer ? msg.buffer : null;
      return queue;
    }
    pending++;
    queue = queue.then(async () => {
      try {
        const h = handlers[msg?.type];
        if (!h) throw new Error(`unknown request ${JSON.stringify(String(msg?.type))}`);
        await h(msg);
      } catch (err) {
        post({ type: 'error', id: msg?.id, request: String(msg?.type), message: String(err?.message ?? err) });
      } finally {
        pending--;
        warmLater();
      }
    });
    return queue;
  }

  // The warm-up: a step at a time, the first only when no request came for `warmAfterMs`, each
  // later one in a task of its own right after the step before while none comes. A request that
  // comes meanwhile goes first (waiting at most for the step running) and the next step waits for
  // `warmAfterMs` of quiet again. A step leaves the engine as the last render left it, so a
  // request never meets it half done. The steps are repeated because the web views compile a
  // function's faster code only once it has run several times: one run leaves the letter's path
  // slow for the first letters typed.
  const warm = { step: 0, timer: null, quiet: false };
  function warmLater() {
    if (warmAfterMs === null || warm.step >= warmSteps || !state.laid) return;
    if (warm.timer !== null) unlater(warm.timer);
    const seen = received;
    warm.timer = later(() => {
      warm.timer = null;
      // A queued request sets the next step off when it is done; a message not queued (the
      // mailbox) must do it here.
      if (pending > 0) return;
      if (received !== seen) return warmLater();
      try {
        if (!warmEdit(warm.step)) warm.step = warmSteps;
        else warm.step++;
      } catch (err) {
        warm.step = warmSteps;
        console.warn('engine: no warm-up:', String(err?.message ?? err));
      }
      warm.quiet = true;
      warmLater();
    }, warm.quiet ? 0 : warmAfterMs);
  }

  return { handle, state, init, render, page, deckRender, sheetParse, warmEdit };
}

// The warm-up's steps: enough runs of a letter's path for the web view to have compiled its
// faster code (each later step lays out and paints as much as two letters).
const WARM_STEPS = 8;

// Resolves in a later task, once the messages that arrived meanwhile have been received.
function laterTask() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
