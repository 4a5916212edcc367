// Times of the engine module as the page's worker runs it, under node: laying out a long
// document, painting pages at screen scale, painting them again from the raster cache, and a
// render after a one-letter edit. Not a test. Usage: node bench/engine-wasm-doc.mjs [paragraphs]
import { performance } from 'node:perf_hooks';

import { makeDocx, newEngine } from '../tests/node/engine-wasm.mjs';

const paras = Number(process.argv[2] ?? 2400);
const doc = makeDocx(Array.from({ length: paras }, (_, k) => `Đoạn ${k}: Tiếng Việt có dấu, một dòng văn bản đủ dài để xuống dòng ở khổ A4 khi in ra giấy.`));
const e = newEngine();
const time = (f) => {
  const t0 = performance.now();
  const r = f();
  return [r, performance.now() - t0];
};
const render = (ops) => e.x.doc_render(e.put('doc_in_reserve', doc), e.put('ops_in_reserve', new TextEncoder().encode(ops)));
const [n, layout] = time(() => render(''));
const pages = Math.min(n, 16);
const [, paint] = time(() => { for (let i = 0; i < pages; i++) e.x.page_prepare(i, 400); });
const [, cached] = time(() => { for (let i = 0; i < pages; i++) e.x.page_prepare(i, 400); });
const [, edit] = time(() => render('ins\t0\t0\tA\n'));
const [, repaint] = time(() => { for (let i = 0; i < pages; i++) e.x.page_prepare(i, 400); });
const [, far] = time(() => e.x.page_prepare(n - 1, 400));
console.log(`${n} pages; first layout ${layout.toFixed(0)} ms; ${pages} pages painted at scale 400 in ${paint.toFixed(0)} ms, ` +
  `from the cache ${cached.toFixed(1)} ms; render after an edit ${edit.toFixed(0)} ms, its ${pages} pages ` +
  `${repaint.toFixed(0)} ms; a far page (laid out again) ${far.toFixed(0)} ms`);
