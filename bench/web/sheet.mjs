// Benchmark (not a test): in Chromium against tools/testserver, a workbook of ROWS × 20 cells
// (default 100 000 rows, written by openpyxl): the time from choosing it to the first tiles shown,
// tiles shown per second while scrolling to its middle and end, with the native tiles and with the
// engine worker's (?wasmsheet=1), a bold format over 20 000 cells
// (one range request, against one request per cell timed over 200 cells), and Delete over the
// same 20 000 cells (one read and one write).
// Run: node bench/web/sheet.mjs [ROWS]   (needs build/bin/testserver and build/web)
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchChromium, startServer } from './serve.mjs';

const ROWS = Number(process.argv[2] || 100000);

const work = mkdtempSync(path.join(tmpdir(), 'zaza-bench-sheet-'));
const book = path.join(work, 'big.xlsx');
const made = spawnSync('/usr/bin/python3', ['-c', `
import sys, openpyxl
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet('Dữ liệu')
ws.append([f'Cột {c + 1}' for c in range(20)])
for r in range(${ROWS - 1}):
    ws.append([r * 20 + c if c % 3 else f'Dòng {r} ô {c}' for c in range(20)])
wb.save(sys.argv[1])
`, book], { encoding: 'utf8' });
if (made.status !== 0) throw new Error(made.stderr);

const { server, base } = await startServer(1800);
const browser = await launchChromium(work);
const page = browser.pages()[0] || (await browser.newPage());
// In worker mode a tile counts once the worker drew it (its address is a blob).
const tilesShown = (worker) => page.waitForFunction((worker) => {
  const t = [...document.querySelectorAll('#view .vtile')];
  return t.length > 0 && t.every((i) => i.complete && i.naturalWidth > 0 && (!worker || i.src.startsWith('blob:')));
}, worker, { timeout: 0, polling: 20 });

// The native tiles, then the engine worker's (?wasmsheet=1) from the same file.
for (const [label, query] of [['native', ''], ['worker', '?wasmsheet=1']]) {
  const worker = query !== '';
  await page.goto(`${base}/${query}`);
  let t0 = Date.now();
  await page.locator('#file').setInputFiles(book);
  await page.waitForSelector('#view .vsheet', { timeout: 0 });
  await tilesShown(worker);
  console.log(`${label}: open ${ROWS} × 20 to first tiles: ${Date.now() - t0} ms`);
  for (const at of [0.5, 1]) {
    t0 = Date.now();
    const before = await page.evaluate(() => document.querySelectorAll('#view .vtile').length);
    await page.evaluate((at) => { const v = document.getElementById('view'); v.scrollTop = (v.scrollHeight - v.clientHeight) * at; }, at);
    await tilesShown(worker);
    const after = await page.evaluate(() => document.querySelectorAll('#view .vtile').length);
    const ms = Date.now() - t0;
    console.log(`${label}: scroll to ${at * 100}%: ${after - before} tiles in ${ms} ms (${((after - before) * 1000 / Math.max(1, ms)).toFixed(1)} tiles/s)`);
  }
}

const post = (p, body) => page.evaluate(async ([p, body]) => {
  const t = performance.now();
  const r = await fetch(p, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  await r.text();
  return performance.now() - t;
}, [p, body]);

// One request per cell, as formats were sent before: 200 cells, scaled to 20 000.
let t0;
let per = 0;
for (let r = 2; r < 12; r++) for (let c = 1; c <= 20; c++) per += await post('/xlsx-setfmt', { sheet: 0, c, r, fmt: 'bold:1' });
console.log(`bold, one request per cell: ${(per / 200).toFixed(1)} ms a cell, ≈ ${(per / 200 * 20000 / 1000).toFixed(1)} s for 20 000 cells`);
const range = await post('/xlsx-setfmt', { sheet: 0, c: 1, r: 2, c1: 20, r1: 1001, fmt: 'bold:1' });
console.log(`bold over 20 000 cells in one request: ${range.toFixed(0)} ms`);

// Delete over 20 000 cells through the grid: one read, one write in chunks, one undo entry.
t0 = Date.now();
await page.evaluate(async () => {
  const { vs, range } = window.__zazaShell.sheet;
  vs.vsSetSel({ r: 2, c: 1 }, { r: 1001, c: 20 });
  await range.vsClearRange();
});
console.log(`Delete over 20 000 cells: ${Date.now() - t0} ms`);

await browser.close();
server.stdin.end();
rmSync(work, { recursive: true, force: true });
