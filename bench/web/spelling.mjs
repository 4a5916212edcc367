// Benchmark (not a test): the spelling check of the 79-page report (bench/pages_peer/make_docs.py)
// in Chromium against tools/testserver, from the command to the marks painted, beside Debian's
// `hunspell -l -d vi_VN,en_US` on the same word list; and whether both find the same words.
// Run: node bench/web/spelling.mjs [runs]   (needs build/bin/testserver and hunspell)
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchChromium, root, startServer } from './serve.mjs';

const runs = Number(process.argv[2] || 5);
const work = mkdtempSync(path.join(tmpdir(), 'zaza-bench-spell-'));
const made = spawnSync('/usr/bin/python3', [path.join(root, 'bench/pages_peer/make_docs.py'), work, '79'], { encoding: 'utf8' });
if (made.status !== 0) throw new Error(made.stderr);
const docx = path.join(work, 'report_79p.docx');

const { server, base } = await startServer(900);
const browser = await launchChromium(work);
const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];

try {
  const page = await browser.newPage();
  await page.goto(`${base}/`);
  await page.locator('#file').setInputFiles(docx);
  await page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model, null, { timeout: 300000 });
  const words = await page.evaluate(() => window.__zazaShell.editor.spelling.words());

  const ours = [];
  const peer = [];
  let found = [];
  let peerFound = [];
  for (let i = 0; i < runs; i++) {
    // The page: the command, the route's answer, the marks set and the pages painted again.
    const r = await page.evaluate(async () => {
      const ed = window.__zazaShell.editor;
      ed.spelling.bad = new Map();
      ed.view.spellTypos = [];
      const t0 = performance.now();
      await ed.spelling.run();
      await new Promise((res) => requestAnimationFrame(() => res()));
      return { ms: performance.now() - t0, bad: [...ed.spelling.bad.keys()], marks: ed.view.spellTypos.length };
    });
    ours.push(r.ms);
    found = r.bad;
    const t0 = performance.now();
    const h = spawnSync('hunspell', ['-l', '-d', 'vi_VN,en_US'], { input: `${words.join('\n')}\n`, encoding: 'utf8' });
    peer.push(performance.now() - t0);
    if (h.status !== 0) throw new Error(h.stderr);
    peerFound = [...new Set(h.stdout.split('\n').filter(Boolean))];
    if (i === 0) console.log(`marks painted: ${r.marks}`);
  }
  const same = JSON.stringify([...found].sort()) === JSON.stringify([...peerFound].sort());
  console.log(JSON.stringify({
    document: 'report_79p', distinctWords: words.length, misspelt: found.length, peerMisspelt: peerFound.length,
    sameWords: same, oursMedianMs: +median(ours).toFixed(1), hunspellMedianMs: +median(peer).toFixed(1),
    ratio: +(median(ours) / median(peer)).toFixed(2), runs,
  }));
  if (!same) console.log('only ours:', found.filter((w) => !peerFound.includes(w)), 'only hunspell:', peerFound.filter((w) => !found.includes(w)));
} finally {
  await browser.close();
  server.stdin.end();
  rmSync(work, { recursive: true, force: true });
}
