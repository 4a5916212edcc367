// The engine worker's document requests: a render (the layout of the kept bytes with the page's
// ops), the page the render names as needed first, and page rasters, each reply written into the
// shared mailbox too when the page gave one.
import { writeBand, writeNothingMore, writeRendered, writeStarted } from './mailbox.js';
import { ERR } from './protocol.js';
import { ms, startedAt, num, int, parseKey, metaError } from './workerbits.js';

/** `render`, `renderThenPage` and `page` over the worker `core` (its state, post, now, nextTask, need). */
export function docRequests(core) {
  const { state, post, now, nextTask, need } = core;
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

  return { render, renderThenPage, page };
}
