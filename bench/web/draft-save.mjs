// Benchmark (not a test): the main-thread work of one local draft save after one edit, on the
// 79-page report of bench/pages_peer/make_docs.py, beside yjs encoding the same state alone. The
// draft is the model's whole state in base64 inside a JSON record, so its cost over the encoding
// is the base64 and the JSON; storage's own write is the browser's and not measured here.
// Run: node bench/web/draft-save.mjs [repeats, default 30]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createDoc } from '../../dadedi-zod/web/src/model/doc.js';
import { draftRecord } from '../../dadedi-zod/web/src/model/drafts.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const REPEATS = Number(process.argv[2] || 30);
const work = mkdtempSync(path.join(tmpdir(), 'zaza-draft-bench-'));
try {
  const made = spawnSync('/usr/bin/python3', [path.join(here, '../pages_peer/make_docs.py'), work], { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(made.stderr);
  const read = spawnSync('/usr/bin/python3', ['-c', `
import sys, json, docx
print(json.dumps([p.text for p in docx.Document(sys.argv[1]).paragraphs]))
`, path.join(work, 'report_79p.docx')], { encoding: 'utf8', maxBuffer: 1 << 28 });
  if (read.status !== 0) throw new Error(read.stderr);
  const texts = JSON.parse(read.stdout);
  const m = createDoc({ clientId: 3 });
  m.seed(texts);
  m.insertAt(0, 0, 'x');

  const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const time = (fn) => {
    const out = [];
    for (let i = 0; i < REPEATS; i++) {
      const t = performance.now();
      fn();
      out.push(performance.now() - t);
    }
    return median(out);
  };
  let bytes = 0;
  const draftMs = time(() => { bytes = JSON.stringify(draftRecord(m, '0123456789abcdef')).length; });
  let encoded = 0;
  const yjsMs = time(() => { encoded = m.stateUpdate().length; });
  console.log(`paragraphs ${texts.length}, characters ${texts.join('').length}`);
  console.log(`draft save: median ${draftMs.toFixed(2)} ms, ${bytes} bytes of JSON`);
  console.log(`yjs state encoding alone: median ${yjsMs.toFixed(2)} ms, ${encoded} bytes`);
} finally {
  rmSync(work, { recursive: true, force: true });
}
