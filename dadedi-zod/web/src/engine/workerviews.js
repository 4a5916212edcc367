// The engine worker's other requests: device fonts, a formula over a table, decks and slides,
// workbooks and their tiles, charts.
import { ERR, encodeCalcRequest } from './protocol.js';
import { ms, int, toBytes, metaError } from './workerbits.js';

/** The requests of fonts, calc, decks, sheets and charts over the worker `core` (its post, now, init, need). */
export function viewRequests(core) {
  const { post, now, init, need } = core;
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

  return { fonts, calc, deckRender, slide, sheetParse, sheetExtent, sheetTile, chart };
}
