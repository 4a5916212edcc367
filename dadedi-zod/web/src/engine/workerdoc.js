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
    // A meta not told against an earlier one lists every paragraph's text (the warm-up reads it).
    state.laid = { ops: String(msg.ops ?? ''), metaId: Number.isInteger(msg.metaBase) && msg.id > 0 ? msg.id >>> 0 : 0, allTexts: !(msg.metaBase > 0) };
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
    let more = false;
    try {
      more = page({ i: first.i, scaleMilli: first.scaleMilli, base: first.base, seen: first.seen }, true);
    } catch (err) {
      toMailbox(writeNothingMore, msg.id);
      post({ type: 'error', id: msg.id, request: 'page', first: true, i: first.i, message: String(err?.message ?? err) });
      return;
    }
    if (!more) return;
    try {
      pageRest(first.i);
    } catch (err) {
      post({ type: 'error', id: msg.id, request: 'page', rest: true, i: first.i, message: String(err?.message ?? err) });
    }
  }

  /**
   * The rows of a tall band that the page did not have on screen, painted right after the rows it
   * had and posted as their own reply (the page puts them into the same raster); nothing when the
   * band went whole. Painted before any later request: the engine's raster and the page's are one
   * picture again only once they are in.
   */
  function pageRest(i) {
    const e = need(ERR.noDoc);
    const t0 = now();
    if (!(e.x.page_finish_band() >>> 0)) throw new Error('the band\'s other rows were lost');
    const { w, h, rgba: rows } = e.rasterView('page_out');
    const y = e.x.page_out_y() >>> 0;
    const key = BigInt.asUintN(64, e.x.page_out_key()).toString(16);
    const rgba = rows.slice();
    post({ type: 'page', rest: true, id: state.layoutId, i, w, h, rgba, y, key, rasterMs: ms(t0, now()), ...startedAt(t0) }, [rgba.buffer]);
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
    // The rows the page has on screen, painted first when the band reaches well beyond them.
    const seen = banded && first && Array.isArray(msg.seen) && e.has('page_prepare_band_seen') ? [int(msg.seen[0], 0), int(msg.seen[1], 0)] : null;
    const ok = seen && seen[1] > seen[0] && seen[0] >= 0 ? e.x.page_prepare_band_seen(i, scale, base, seen[0], seen[1])
      : banded ? e.x.page_prepare_band(i, scale, base) : e.x.page_prepare(i, scale);
    if (!(ok >>> 0)) throw new Error(ERR.noSuchPage);
    // Rows left for `pageRest` follow this reply.
    const more = !!seen && e.has('page_finish_band') && e.x.page_rest_rows() > 0;
    const { w, h, rgba: rows } = e.rasterView('page_out');
    const band = banded ? { y: e.x.page_out_y() >>> 0 } : {};
    const key = e.has('page_out_key') ? BigInt.asUintN(64, e.x.page_out_key()).toString(16) : undefined;
    const rasterMs = ms(t0, now());
    if (key !== undefined) keepPainted(i, scale, BigInt(`0x${key}`));
    // Into the mailbox straight from the module's memory, before the copy the post hands over: a
    // new buffer of a band's size costs about a millisecond of first writes, which the page's
    // frame need not wait for.
    if (first) toMailbox(writeBand, { id: state.layoutId, i: msg.i, w, h, rgba: rows, ...band, key, rasterMs, more });
    const rgba = rows.slice();
    // The raster shows the layout of the last render, whatever id the request carried: the page
    // compares it with the layout it shows.
    post({ type: 'page', id: state.layoutId, i: msg.i, w, h, rgba, ...band, key, ...(first ? { first } : {}), ...(more ? { more } : {}), rasterMs, ...startedAt(t0) }, [rgba.buffer]);
    return more;
  }

  /** What the worker last painted of page i: its scale and raster key (the page keeps that raster). */
  function keepPainted(i, scale, key) {
    const painted = state.painted;
    painted.delete(i);
    painted.set(i, { scale, key });
    if (painted.size > PAINTED_MAX) painted.delete(painted.keys().next().value);
  }

  /**
   * A letter's path run on a scratch edit, the document put back as it was: the first letters
   * typed after the open otherwise pay for it (code run for the first time, tables made on first
   * use, memory grown), tens of milliseconds each in the desktop window's web view. Step 0 lays out
   * a letter and a second one at the start of the first paragraph with text, then the layout
   * again; each later step does that letter with the band of the page painted last, and puts the
   * band back.
   * Nothing is posted, and the engine is left as the last render left it: the layout of its ops,
   * the meta told against that render's id, the page's kept raster in the cache. Only a document
   * as opened (no ops yet) is warmed: once the user has typed, the path is warm. Returns whether
   * the step ran.
   */
  function warmEdit(step) {
    const e = state.engine;
    const laid = state.laid;
    if (!e || !state.doc || !laid || laid.ops !== '' || !e.has('doc_meta_since')) return false;
    // The paragraph is found before the first scratch layout replaces the meta, in a meta that
    // lists every paragraph's text, as the open's does.
    if (step === 0) state.warmPara = laid.allTexts ? firstTextPara(e.view('meta_ptr', 'meta_len')) : -1;
    const p = state.warmPara;
    if (!Number.isInteger(p) || p < 0) return false;
    const lay = (ops, base, next) => {
      e.x.doc_meta_since(base, next);
      e.put('doc_in_reserve', state.doc);
      return e.x.doc_render(state.doc.length, e.put('ops_in_reserve', new TextEncoder().encode(ops))) >>> 0;
    };
    const letter = `ins\t${p}\t0\ta\n`;
    if (step === 0) {
      lay(letter, laid.metaId, WARM_META_ID);
      lay(`ins\t${p}\t0\taa\n`, WARM_META_ID, WARM_META_ID);
      lay(laid.ops, WARM_META_ID, laid.metaId);
      return true;
    }
    // Page 1, where the paragraph usually is and the user looks after the open; else the page
    // painted last.
    const [i, shown] = state.painted.has(0) ? [0, state.painted.get(0)] : [...state.painted].pop() ?? [];
    lay(letter, laid.metaId, WARM_META_ID);
    const banded = shown && e.has('page_prepare_band') && e.x.page_prepare_band(i, shown.scale, shown.key) >>> 0;
    const scratchKey = banded ? BigInt.asUintN(64, e.x.page_out_key()) : null;
    lay(laid.ops, WARM_META_ID, laid.metaId);
    // The rows the scratch letter changed painted back: the kept raster is the page's again.
    if (scratchKey !== null) e.x.page_prepare_band(i, shown.scale, scratchKey);
    return true;
  }

  return { render, renderThenPage, page, warmEdit };
}

// Rasters remembered per page for the warm-up (the last painted is used).
const PAINTED_MAX = 8;
// The meta id of the warm-up's scratch layouts: never one of the page's (they count up from 1).
const WARM_META_ID = 0xffffffff;
// Paragraphs looked through for one with text.
const WARM_PARAS_MAX = 10000;

/**
 * The index of the first paragraph with text in a meta's paragraph texts (its last member,
 * `"text":[...]`), read from the meta's bytes where they lie; -1 when there is none near the start.
 */
export function firstTextPara(meta) {
  const mark = new TextEncoder().encode('"text":[');
  let at = -1;
  for (let k = meta.length - mark.length; k >= 0 && at < 0; k--) {
    if (meta[k] !== mark[0]) continue;
    let j = 1;
    while (j < mark.length && meta[k + j] === mark[j]) j++;
    if (j === mark.length) at = k + mark.length;
  }
  if (at < 0) return -1;
  const QUOTE = 0x22, COMMA = 0x2c;
  // Every member is a string: "" is an empty paragraph, and a string's own quotes are escaped.
  for (let p = 0; p < WARM_PARAS_MAX && meta[at] === QUOTE; p++) {
    if (meta[at + 1] !== QUOTE) return p;
    at += 2;
    if (meta[at] !== COMMA) return -1;
    at++;
  }
  return -1;
}
