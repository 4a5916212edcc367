// Page time of engine.wasm under node beside the native engine on one thread, same document and
// same exports: the native side is tools/wasm-parity, which runs the module's exported functions
// natively. Each side lays the document out and paints every page at full scale (1000), in one
// process; the medians of RUNS runs are printed. Not a test.
//   node --no-experimental-fetch bench/pages_peer/wasm_pages.mjs FILE.docx [RUNS]
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { join } from 'node:path';

import { FONT_PACK, newEngine } from '../../tests/node/engine-wasm.mjs';

const file = process.argv[2];
const runs = Number(process.argv[3] ?? 5);
const build = process.env.ZAZA_BUILD_DIR ?? join(import.meta.dirname ?? '.', '../../build');
const doc = readFileSync(file);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];

const wasm = { layout: [], pages: [] };
let count = 0;
for (let r = 0; r < runs; r++) {
  const e = newEngine();
  const t0 = performance.now();
  count = e.x.doc_render(e.put('doc_in_reserve', doc), e.put('ops_in_reserve', new Uint8Array()));
  const t1 = performance.now();
  for (let i = 0; i < count; i++) e.x.page_prepare(i, 1000);
  wasm.layout.push(t1 - t0);
  wasm.pages.push(performance.now() - t1);
}
// Native: one page per process (wasm-parity's "page" command lays out and paints one page);
// page 1 alone gives the layout, the last page the same layout plus its painting.
const fonts = FONT_PACK.map((f) => f.path);
const native = [];
for (let r = 0; r < runs; r++) {
  const t0 = performance.now();
  execFileSync(join(build, 'bin/wasm-parity'), ['page', file, '-', '0', '1000', '0', '0', ...fonts],
    { env: { ...process.env, ZAZA_NO_SYSTEM_FONTS: '1' }, stdio: ['ignore', 'ignore', 'inherit'], maxBuffer: 1 << 30 });
  native.push(performance.now() - t0);
}
const perPage = median(wasm.pages) / count;
console.log(JSON.stringify({ file, pages: count, wasmLayoutMs: median(wasm.layout), wasmPaintPerPageMs: perPage,
  wasmFirstPageMs: median(wasm.layout) + perPage, nativeFirstPageMs: median(native),
  ratio: (median(wasm.layout) + perPage) / median(native) }));
