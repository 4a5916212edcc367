// Times of the engine module as the page's worker runs it, under node: laying out a long
// document, painting pages at screen scale, painting them again from the raster cache, a render
// after a one-letter edit, and Enters. Not a test.
// Usage: node bench/engine-wasm-doc.mjs [paragraphs | DOCX] [enters]
// With a DOCX (bench/pages_peer/make_docs.py makes long reports) the document is that file.
// With a count of Enters, those instead of the painting and the letter: that many, in the middle
// of the document, each a split more in the op list as the page derives it (splits first, then
// the letters typed), each followed by a letter at the start of the new paragraph; the median and
// each Enter's render in CPU ms (of the process), and what the page's side of the worker then
// does with each Enter's meta (parsed; completed from the meta before and its boxes put on their
// pages), with the meta's size.
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';

import { applyBoxSplices, applyMetaDelta } from '../dadedi-zod/web/src/engine/metadelta.js';
import { makeDocx, newEngine } from '../tests/node/engine-wasm.mjs';

const arg = process.argv[2] ?? '2400';
const doc = /^\d+$/.test(arg)
  ? makeDocx(Array.from({ length: Number(arg) }, (_, k) => `Đoạn ${k}: Tiếng Việt có dấu, một dòng văn bản đủ dài để xuống dòng ở khổ A4 khi in ra giấy.`))
  : readFileSync(arg);
const enters = Number(process.argv[3] ?? 0);
const e = newEngine();
const time = (f) => {
  const t0 = performance.now();
  const r = f();
  return [r, performance.now() - t0];
};
const cpuMs = () => {
  const u = process.cpuUsage();
  return (u.user + u.system) / 1000;
};
// Each render is told against the one before, as the worker asks.
let id = 0;
const render = (ops) => {
  e.x.doc_meta_since(id, id + 1);
  id += 1;
  return e.x.doc_render(e.put('doc_in_reserve', doc), e.put('ops_in_reserve', new TextEncoder().encode(ops)));
};
const metaText = () => new TextDecoder().decode(new Uint8Array(e.x.memory.buffer, e.x.meta_ptr(), e.x.meta_len()));
const [n, layout] = time(() => render(''));
// The paragraphs and those in table cells, from the first (whole) meta.
const firstMeta = JSON.parse(metaText());
// What the page's side keeps: the whole meta and the boxes of every page.
let kept = { meta: firstMeta, pages: applyBoxSplices([], firstMeta, n).pages };
// Takes the last render's meta as the page's side does; gives the CPU ms of parsing it and of
// putting its boxes on their pages (where the pages a "gmove" moves are copied, and the
// collection of the boxes dropped falls), and its bytes.
const take = (pages) => {
  const text = metaText();
  const c0 = cpuMs();
  const parsed = JSON.parse(text);
  const c1 = cpuMs();
  const put = applyBoxSplices(kept.pages, applyMetaDelta(kept.meta, parsed), pages);
  if (!put) throw new Error('the meta does not fit the boxes kept');
  kept = { meta: put.meta, pages: put.pages };
  return [c1 - c0, cpuMs() - c1, text.length];
};
const inCells = new Set((firstMeta.tblcells ?? []).map((c) => c[0]));
if (enters === 0) {
  const pages = Math.min(n, 16);
  const [, paint] = time(() => { for (let i = 0; i < pages; i++) e.x.page_prepare(i, 400); });
  const [, cached] = time(() => { for (let i = 0; i < pages; i++) e.x.page_prepare(i, 400); });
  const [, edit] = time(() => render('ins\t0\t0\tA\n'));
  const [, repaint] = time(() => { for (let i = 0; i < pages; i++) e.x.page_prepare(i, 400); });
  const [, far] = time(() => e.x.page_prepare(n - 1, 400));
  console.log(`${n} pages; first layout ${layout.toFixed(0)} ms; ${pages} pages painted at scale 400 in ${paint.toFixed(0)} ms, ` +
    `from the cache ${cached.toFixed(1)} ms; render after an edit ${edit.toFixed(0)} ms, its ${pages} pages ` +
    `${repaint.toFixed(0)} ms; a far page (laid out again) ${far.toFixed(0)} ms`);
} else {
  console.log(`${n} pages; first layout ${layout.toFixed(0)} ms`);
  // A paragraph in the middle, outside tables.
  let mid = Math.floor(firstMeta.text.length / 2);
  while (inCells.has(mid)) mid += 1;
  let splits = '';
  let letters = '';
  const enterMs = [];
  const letterMs = [];
  const parseMs = [];
  const putMs = [];
  const metaBytes = [];
  for (let k = 0; k < enters; k++) {
    // Enter k splits the paragraph after the one split before (its tail), after its fifth byte.
    splits += `splitp\t${mid + k}\t5\t0\n`;
    let c0 = cpuMs();
    let pages = render(splits + letters);
    enterMs.push(cpuMs() - c0);
    const [parse, put, bytes] = take(pages);
    parseMs.push(parse);
    putMs.push(put);
    metaBytes.push(bytes);
    letters += `ins\t${mid + k + 1}\t0\ta\n`;
    c0 = cpuMs();
    pages = render(splits + letters);
    letterMs.push(cpuMs() - c0);
    take(pages);
  }
  const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];
  const each = (v) => v.map((x) => x.toFixed(1)).join(' ');
  console.log(`Enter at paragraph ${mid}: median ${median(enterMs).toFixed(1)} ms CPU (each ${each(enterMs)}); ` +
    `letter after it ${median(letterMs).toFixed(1)} ms; meta ${e.x.meta_len()} bytes`);
  console.log(`each Enter's meta ${metaBytes.map((b) => (b / 1e6).toFixed(2)).join(' ')} MB, parsed in ` +
    `${each(parseMs)} ms CPU, its boxes put on their pages in ${each(putMs)} ms`);
}
