// Benchmark (not a test): comparing two 3000-paragraph documents in which a word changed in every
// tenth paragraph, from the paragraph texts to the tracked changes written into the page's model
// (the engine module's handle, as the page uses it), beside GNU diff on the same texts written one
// paragraph a line. Run: node bench/web/compare.mjs [paragraphs] [runs]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

import { createWasmDoc } from '../../dadedi-zod/web/src/model/wasmdoc.js';
import { applyComparison, diffParagraphs } from '../../dadedi-zod/web/src/doc/compare.js';
import { listRevisions } from '../../dadedi-zod/web/src/doc/review.js';
import { loadModule } from '../../tests/node/engine-wasm.mjs';

const paras = Number(process.argv[2] || 3000);
const runs = Number(process.argv[3] || 5);
const WORDS = 'một hai ba bốn năm sáu bảy tám chín mười Hà Nội mùa thu cây cơm nguội vàng bàng đỏ nghiêng'.split(' ');
const ours = Array.from({ length: paras }, (_, k) => Array.from({ length: 24 }, (_, w) => WORDS[(k * 7 + w * 3) % WORDS.length]).join(' ') + ` (${k}).`);
const theirs = ours.map((t, k) => (k % 10 === 0 ? t.replace(/^\S+/, 'đã-sửa') : t));

const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
const mod = loadModule();
const page = [];
const diffOnly = [];
let revisions = 0;
for (let r = 0; r < runs; r++) {
  const m = createWasmDoc(new WebAssembly.Instance(mod, {}).exports, 7);
  m.seed(ours);
  let t0 = performance.now();
  applyComparison(m, ours, theirs, 'Bản so sánh');
  page.push(performance.now() - t0);
  revisions = listRevisions(m).length;
  t0 = performance.now();
  diffParagraphs(ours, theirs);
  diffOnly.push(performance.now() - t0);
}

const work = mkdtempSync(path.join(tmpdir(), 'zaza-bench-compare-'));
const a = path.join(work, 'a.txt');
const b = path.join(work, 'b.txt');
writeFileSync(a, `${ours.join('\n')}\n`);
writeFileSync(b, `${theirs.join('\n')}\n`);
const gnu = [];
let hunks = 0;
for (let r = 0; r < runs; r++) {
  const t0 = performance.now();
  const d = spawnSync('diff', [a, b], { encoding: 'utf8', maxBuffer: 1 << 28 });
  gnu.push(performance.now() - t0);
  hunks = (d.stdout.match(/^\d+(,\d+)?c\d+(,\d+)?$/gm) || []).length;
}
rmSync(work, { recursive: true, force: true });
console.log(`${paras} paragraphs, ${Math.ceil(paras / 10)} changed: ${revisions} revisions written; `
  + `to the revisions ${median(page).toFixed(1)} ms median (paragraph diff alone ${median(diffOnly).toFixed(1)} ms); `
  + `GNU diff ${median(gnu).toFixed(1)} ms median (process start included), ${hunks} changed lines; ${runs} runs`);
