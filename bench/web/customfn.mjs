// Benchmark (not a test): in Chromium against tools/testserver, a workbook of N custom-function
// cells (default 20 000, =THUE(An,0.1), written by openpyxl). Times, with the page's longest task:
// - the whole command (snapshot, computing every cell, storing them, tiles refreshed);
// - computing alone, with a pause for the page between slices of cells and without (the functions
//   run in the script worker, so the page is free either way; this was the page's longest task
//   before they moved there);
// - a function that never ends: with the bound, its first cell times out and the others are
//   marked without running; without it every cell would wait out the time limit (N × 250 ms,
//   printed as the estimate it is rather than run for hours).
// Run: node bench/web/customfn.mjs [N]   (needs build/bin/testserver and build/web)
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchChromium, startServer } from './serve.mjs';

const N = Number(process.argv[2] || 20000);

const work = mkdtempSync(path.join(tmpdir(), 'zaza-bench-customfn-'));
const book = path.join(work, 'custom.xlsx');
const made = spawnSync('/usr/bin/python3', ['-c', `
import sys, openpyxl
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet('Thuế')
for r in range(1, ${N} + 1):
    ws.append([r * 1.5, f'=THUE(A{r},0.1)'])
wb.save(sys.argv[1])
`, book], { encoding: 'utf8' });
if (made.status !== 0) throw new Error(made.stderr);

const { server, base } = await startServer(3600);
const browser = await launchChromium(work);
const page = browser.pages()[0] || (await browser.newPage());
await page.goto(`${base}/`);
await page.locator('#file').setInputFiles(book);
await page.waitForSelector('#view .vsheet', { timeout: 0 });

// Runs `what` in the page and answers its time and the longest task seen meanwhile.
const timed = (what, arg) => page.evaluate(async ([what, arg]) => {
  let longest = 0;
  const obs = new PerformanceObserver((l) => { for (const e of l.getEntries()) longest = Math.max(longest, e.duration); });
  obs.observe({ type: 'longtask', buffered: false });
  const s = window.__zazaShell.scripts;
  const t = performance.now();
  let n;
  if (what === 'command') n = await s.runCustomFns();
  else {
    const snap = await (await fetch('/xlsx-snapshot?sheet=0&r0=1&c0=1&r1=1048576&c1=16384')).json();
    const by = new Map(snap.numbers.map(([c, r, v]) => [`${c},${r}`, v]));
    const cells = snap.formulas.map(([c, r, f]) => ({ c, r, f }));
    n = (await s.engine.run(cells, (c, r) => by.get(`${c},${r}`) ?? '', arg)).length;
  }
  const ms = performance.now() - t;
  await new Promise((r) => setTimeout(r, 50));
  obs.disconnect();
  return { n, ms, longest };
}, [what, arg]);

const line = (label, r) => console.log(`${label}: ${r.n} cells in ${r.ms.toFixed(0)} ms, longest task ${r.longest.toFixed(0)} ms`);

await page.evaluate(() => window.__zazaShell.scripts.engine.define('THUE', 'args[0] * args[1]'));
line('command (compute, store, refresh)', await timed('command'));
line('compute, painting between slices', await timed('run', {}));
line('compute, one unbroken run (before)', await timed('run', { sliceMs: Infinity }));
await page.evaluate(() => window.__zazaShell.scripts.engine.define('THUE', 'while (true) {}'));
line('endless function, bounded', await timed('run', {}));
console.log(`endless function, unbounded (estimate): ${N} × 250 ms = ${(N * 0.25 / 60).toFixed(0)} min in one task`);

await browser.close();
server.stdin.end();
rmSync(work, { recursive: true, force: true });
