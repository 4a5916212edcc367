// The changed rows of a letter that wraps its line, in engine.wasm under node: what the module
// paints for it beside a letter that does not wrap, and whether the rows below the wrapped
// paragraph could have been moved instead of painted. Not a test. For page 1 and page 40 of the
// keystroke benchmarks' 79-page document (or ZAZA_DOCX), letters go at the end of the page's first
// paragraph until its line wraps; then, run by run, the letter before the wrap and the wrapping
// letter are rendered and their rows painted against a raster of the text before each
// (page_prepare_band, as the worker asks), with another letter of the same width each run.
// Printed per page: the median (min) time of each band and its rows; how far the paragraphs below
// moved, in page units and in raster rows; and, in a fresh raster after the wrap, how many inked
// rows below the paragraph (a footer's among them) equal the raster before moved down by a whole
// number of rows (the nearest two).
//   node bench/web/wrap-band.mjs [runs] [scale-milli]
// ZAZA_WASM=<file> takes another engine.wasm (default: the build's). ZAZA_SEEN=<from>,<to> (fractions
// of the page, e.g. 0,0.62 for keystroke.mjs's view of page 1) asks as the worker does when the page
// has those rows on screen (page_prepare_band_seen): the band's time and rows are then those of its
// rows on screen, and the rest's follow (page_finish_band). Pin it (`taskset`) and give the load
// average with the figures.
import { readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

import { Engine } from '../../dadedi-zod/web/src/engine/module.js';
import { FONT_PACK, WASM_PATH } from '../../tests/node/engine-wasm.mjs';
import { makeLongDocx } from './longdoc.mjs';

const RUNS = Number(process.argv[2] ?? 12);
const SEEN = process.env.ZAZA_SEEN ? process.env.ZAZA_SEEN.split(',').map(Number) : null;
const SCALE = Number(process.argv[3] ?? 640);
const work = mkdtempSync(path.join(tmpdir(), 'zaza-wrapband-'));
const doc = readFileSync(process.env.ZAZA_DOCX || makeLongDocx(work, 79));
const mod = new WebAssembly.Module(readFileSync(process.env.ZAZA_WASM || WASM_PATH));

function engine() {
  const e = new Engine(new WebAssembly.Instance(mod, {}).exports);
  for (const f of FONT_PACK) e.addFont(readFileSync(f.path));
  e.x.doc_set_view(0, 0);
  return e;
}
function render(e, ops) {
  e.x.doc_render(e.put('doc_in_reserve', doc), e.put('ops_in_reserve', new TextEncoder().encode(ops)));
  return JSON.parse(e.text('meta_ptr', 'meta_len'));
}
const LETTERS = ['x', 'v', 'n', 'u', 'h', 'k', 'b', 'd', 'o', 'p', 'q', 'g'];
const key = (e) => BigInt.asUintN(64, e.x.page_out_key());
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];
// The distinct line tops of paragraph p, and the top of the first line after it, on page pg.
function lines(meta, pg, p) {
  const boxes = meta.geom.boxes.filter((b) => b.pg === pg && b.len > 0);
  const tops = [...new Set(boxes.filter((b) => b.p === p).map((b) => b.y))];
  const below = boxes.filter((b) => b.p === p + 1).map((b) => b.y);
  return { count: tops.length, next: below.length ? Math.min(...below) : null };
}

const report = [`scale ${SCALE / 1000}, ${RUNS} runs, load ${loadavg().map((x) => x.toFixed(1)).join(' ')}`];
for (const pg of [0, 39]) {
  const e = engine();
  const opened = render(e, '');
  const first = opened.geom.boxes.find((b) => b.pg === pg && b.len > 0);
  if (!first) continue;
  const p = first.p;
  const at = Buffer.byteLength(opened.text[p]);
  // Letters of one width, a different one each run, so that no run finds the rasters of the
  // last in the module's cache.
  const ins = (n, r = 0) => (n ? `ins\t${p}\t${at}\t${LETTERS[r % LETTERS.length].repeat(n)}\n` : '');
  const before = lines(opened, pg, p);
  // The letters each kind needs to wrap the line.
  const wrapAt = LETTERS.map((_, r) => {
    let n = 1;
    while (n < 200 && lines((render(e, ''), render(e, ins(n, r))), pg, p).count === before.count) n++;
    return n;
  });
  const n = wrapAt[0];
  // A render of the ops laid out last tells no boxes: the text as opened comes between.
  const laid = (ops) => (render(e, ''), lines(render(e, ops), pg, p));
  const wrapped = laid(ins(n));
  const unwrapped = laid(ins(n - 1));
  // Each band is painted against the raster of the text it follows.
  const band = (from, to) => {
    render(e, from);
    e.x.page_prepare(pg, SCALE);
    const base = key(e);
    const h = e.x.page_out_h();
    render(e, to);
    const t0 = performance.now();
    if (!SEEN) {
      e.x.page_prepare_band(pg, SCALE, base);
      return { ms: performance.now() - t0, y: e.x.page_out_y(), rows: e.x.page_out_h(), restMs: 0, restRows: 0 };
    }
    e.x.page_prepare_band_seen(pg, SCALE, base, Math.floor(SEEN[0] * h), Math.ceil(SEEN[1] * h));
    const out = { ms: performance.now() - t0, y: e.x.page_out_y(), rows: e.x.page_out_h(), restRows: e.x.page_rest_rows() };
    const t1 = performance.now();
    e.x.page_finish_band();
    return { ...out, restMs: performance.now() - t1 };
  };
  const times = { plain: [], wrap: [], rest: [] };
  const shape = { plain: [], wrap: [], rest: [] };
  for (let r = 0; r < RUNS; r++) {
    const k = r % LETTERS.length;
    const plain = band(ins(wrapAt[k] - 2, k), ins(wrapAt[k] - 1, k));
    const wrap = band(ins(wrapAt[k] - 1, k), ins(wrapAt[k], k));
    times.plain.push(plain.ms);
    times.wrap.push(wrap.ms);
    shape.plain.push(plain.rows);
    shape.wrap.push(wrap.rows);
    times.rest.push(wrap.restMs);
    shape.rest.push(wrap.restRows);
  }
  // Fresh rasters of the full line and of the wrapped one.
  const fresh = (ops) => {
    const f = engine();
    render(f, ops);
    f.x.page_prepare(pg, SCALE);
    const { w, h, rgba } = f.raster('page_out');
    return { w, h, px: Buffer.from(rgba) };
  };
  const was = fresh(ins(n - 1));
  const now = fresh(ins(n));
  const rowBytes = was.w * 4;
  const row = (img, y) => img.px.subarray(y * rowBytes, (y + 1) * rowBytes);
  const inked = (img, y) => row(img, y).some((v) => v !== 255);
  if (wrapped.next === null || unwrapped.next === null) {
    report.push(`page ${pg + 1}, paragraph ${p}: no line after it on the page`);
    continue;
  }
  const moved = (wrapped.next - unwrapped.next) * (SCALE / 1000);
  const from = Math.ceil(wrapped.next * (SCALE / 1000));
  const shifts = [Math.floor(moved), Math.ceil(moved)].map((k) => {
    let ink = 0;
    let same = 0;
    for (let y = from; y < now.h; y++) {
      if (!inked(now, y)) continue;
      ink++;
      if (y - k >= 0 && row(now, y).equals(row(was, y - k))) same++;
    }
    return `${same} of ${ink} inked rows equal moved by ${k}`;
  });
  const t = (xs) => `${median(xs).toFixed(2)} ms (min ${Math.min(...xs).toFixed(2)})`;
  report.push(
    `page ${pg + 1}, paragraph ${p}: wraps at letter ${n}; ` +
      `letter before ${t(times.plain)}, ${median(shape.plain)} rows; ` +
      `wrapping letter ${t(times.wrap)}, ${median(shape.wrap)} rows; ` +
      (SEEN ? `its rest ${t(times.rest)}, ${median(shape.rest)} rows; ` : '') +
      `below moved ${(wrapped.next - unwrapped.next).toFixed(1)} page units = ${moved.toFixed(2)} rows; ${shifts.join(', ')}`,
  );
}
rmSync(work, { recursive: true, force: true });
console.log(report.join('\n'));
