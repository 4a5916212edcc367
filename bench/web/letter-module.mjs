// Benchmark (not a test): the engine module's layout of a typed letter, as keystroke_engine does it
// natively: the document rendered as opened, then for every letter the op list the page derives
// (one "ins" in paragraph PARAGRAPH at byte 10, its text grown by a letter) rendered against the
// meta before it. Prints the median (p90) ms of doc_render per letter for each module given; the
// modules take turns round by round, so they meet the same load.
//   node [--liftoff-only] bench/web/letter-module.mjs DOCX PARAGRAPH LETTERS ROUNDS [WASM...]
// --liftoff-only keeps every function in V8's baseline compiler, the nearest V8 has to the
// window's worker (JavaScriptCore's baseline tier only). Without WASM the build's module is used.
// Pin it (`taskset`) and give the load average with the figures.
import { readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { performance } from 'node:perf_hooks';

import { Engine } from '../../dadedi-zod/web/src/engine/module.js';
import { FONT_PACK, WASM_PATH } from '../../tests/node/engine-wasm.mjs';

const [docPath, paraArg, lettersArg = '40', roundsArg = '2', ...wasms] = process.argv.slice(2);
if (!docPath || paraArg === undefined) {
  console.error('usage: letter-module.mjs DOCX PARAGRAPH LETTERS ROUNDS [WASM...]');
  process.exit(2);
}
const doc = readFileSync(docPath);
const para = Number(paraArg);
const letters = Number(lettersArg);
const modules = (wasms.length ? wasms : [WASM_PATH]).map((f) => ({ file: f, mod: new WebAssembly.Module(readFileSync(f)) }));
const enc = new TextEncoder();
const pick = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * q))];

function run(mod) {
  const e = new Engine(new WebAssembly.Instance(mod, {}).exports);
  for (const f of FONT_PACK) e.addFont(readFileSync(f.path));
  e.x.doc_set_view(0, 0);
  let id = 0;
  const render = (ops) => {
    e.x.doc_meta_since(id, id + 1);
    ++id;
    return e.x.doc_render(e.put('doc_in_reserve', doc), e.put('ops_in_reserve', enc.encode(ops)));
  };
  const pages = render('');
  const times = [];
  for (let k = 1; k <= letters; k++) {
    const ops = `ins\t${para}\t10\t${'a'.repeat(k)}\n`;
    const t0 = performance.now();
    render(ops);
    times.push(performance.now() - t0);
  }
  // The first letters run the letter path's code for the first time.
  const counted = times.slice(Math.min(5, times.length - 1));
  return { pages, median: pick(counted, 0.5), p90: pick(counted, 0.9), meta: e.x.meta_len() };
}

const rounds = Number(roundsArg);
for (let round = 1; round <= rounds; round++) {
  for (const { file, mod } of modules) {
    const load = loadavg()[0].toFixed(1);
    const r = run(mod);
    console.log(`round ${round} ${file} (load ${load}): ${r.pages} pages; letter ${r.median.toFixed(1)} ms (p90 ${r.p90.toFixed(1)}), meta ${r.meta} bytes`);
  }
}
