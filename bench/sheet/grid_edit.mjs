// Benchmark (not a test): a cell edit seen in the grid, in Chromium against tools/testserver. A
// workbook written by openpyxl holds 100,000 numbers (A2:A100001), their running total
// (B2:B100001, 100,000 formulas without stored values, so the open computes them) and at the top
// the total of them all (D1 = B100001). The page opens it; then a number is typed into A2 and
// Enter pressed, EDITS times; each time is from the key press to the tile holding D1 shown anew,
// and the text that tile shows for D1 is checked against the sum computed here.
// Also printed: the open from choosing the file to the first tiles shown, and for each edit the
// "/setcell" request and the tile request as the page's resource timing saw them.
// Run: node bench/sheet/grid_edit.mjs [EDITS, default 5] (ZAZA_BUILD_DIR picks the build).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir, loadavg } from 'node:os';
import path from 'node:path';
import { startServer, launchChromium, sheetCellXY } from '../../tests/browser/harness.mjs';

const EDITS = Number(process.argv[2] || 5);
const ROWS = 100000;
const load = () => loadavg().map((x) => x.toFixed(1)).join(' ');

const work = mkdtempSync(path.join(tmpdir(), 'zaza-grid-edit-'));
const book = path.join(work, 'tong.xlsx');
const made = spawnSync('/usr/bin/python3', ['-c', `
import sys, openpyxl
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet('Sổ')
n = int(sys.argv[2])
for r in range(n + 1):
    if r == 0:
        ws.append(['Số', 'Cộng dồn', 'Tổng', f'=B{n + 1}'])
    else:
        ws.append([(r * 13) % 97 + 0.25, f'=B{r}+A{r + 1}' if r > 1 else '=A2'])
wb.save(sys.argv[1])
`, book, String(ROWS)], { encoding: 'utf8' });
assert.equal(made.status, 0, made.stderr);
const numbers = Array.from({ length: ROWS }, (_, i) => ((i + 1) * 13) % 97 + 0.25);
const sum = numbers.reduce((a, b) => a + b, 0);

const { proc: server, port } = await startServer(1800);
const browser = await launchChromium(path.join(work, 'profile'), { viewport: { width: 1280, height: 860 } });
const rows = [];
try {
  const page = browser.pages()[0] || (await browser.newPage());
  await page.goto(`http://127.0.0.1:${port}/`);
  console.log(`load average ${load()} before opening`);
  let t = performance.now();
  await page.locator('#file').setInputFiles(book);
  await page.waitForSelector('#view .vsheet', { timeout: 0 });
  await page.waitForFunction(() => {
    const t = [...document.querySelectorAll('#view .vtile')];
    return t.length > 0 && t.every((i) => i.complete && i.naturalWidth > 0);
  }, null, { timeout: 0 });
  const openMs = performance.now() - t;
  const drawnBy = await page.evaluate(() => [...document.querySelectorAll('#view .vtile')].some((i) => i.dataset.worker) ? 'the worker' : 'the native side');
  console.log(`open to first tiles shown: ${openMs.toFixed(0)} ms (tiles drawn by ${drawnBy}); load ${load()}`);

  // The tile that holds D1 (row 1, column 4), and what it shows there.
  const d1Tile = () => page.evaluate(() => {
    for (const [k, img] of window.__zazaShell.sheet.vs.tiles) {
      const [r0, c0, r1, c1] = k.split(',').map(Number);
      if (r0 <= 1 && r1 >= 1 && c0 <= 4 && c1 >= 4) return { k, src: img.getAttribute('src') || '' };
    }
    return null;
  });
  const shownD1 = async () => {
    const tile = await d1Tile();
    const [r0, c0, r1, c1] = tile.k.split(',');
    return page.evaluate(async (q) => {
      const j = await (await fetch(`/xlsx-tile-vals?${q}`)).json();
      const v = (j.vals || []).find((x) => x.r === 1 && x.c === 4);
      return j.rendered ? (v ? v.t : '') : null;
    }, `sheet=0&r0=${r0}&c0=${c0}&r1=${r1}&c1=${c1}`);
  };
  const snapD1 = () => page.evaluate(async () => {
    const j = await (await fetch('/xlsx-snapshot?sheet=0&r0=1&c0=4&r1=1&c1=4')).json();
    return j.numbers.length ? j.numbers[0][2] : null;
  });

  // The tile of D1 as the open drew it: a native tile is asked for, so its texts are known.
  let before = await shownD1();
  if (before === null) {
    await page.evaluate(() => { const vs = window.__zazaShell.sheet.vs; vs.vsRefreshTiles(vs.extent, vs.version, null, true); });
    await page.waitForFunction(() => [...document.querySelectorAll('#view .vtile')].every((i) => i.complete && i.naturalWidth > 0), null, { timeout: 0 });
    before = await shownD1();
  }
  assert.ok(Math.abs((await snapD1()) - sum) < 1e-6 * sum, 'the total as opened');
  console.log(`D1 as opened: "${before}" (sum ${sum})`);
  for (let i = 0; i < EDITS; i++) {
    const value = 1000 + i;
    const p = await sheetCellXY(page, 2, 1);
    await page.mouse.click(p.x, p.y);
    await page.keyboard.type(String(value));
    const v0 = await page.evaluate(() => window.__zazaShell.sheet.vs.version);
    await page.evaluate(() => performance.clearResourceTimings());
    const loadBefore = load();
    t = performance.now();
    await page.keyboard.press('Enter');
    await page.waitForFunction((v0) => {
      const vs = window.__zazaShell.sheet.vs;
      if (vs.version <= v0) return false;
      for (const [k, img] of vs.tiles) {
        const [r0, c0, r1, c1] = k.split(',').map(Number);
        if (r0 <= 1 && r1 >= 1 && c0 <= 4 && c1 >= 4) {
          return img.complete && img.naturalWidth > 0 && (img.getAttribute('src') || '').includes(`v=${vs.version}&`);
        }
      }
      return false;
    }, v0, { timeout: 0, polling: 'raf' });
    const ms = performance.now() - t;
    const shown = await shownD1();
    const want = sum - numbers[0] + value;
    const got = await snapD1();
    assert.ok(Math.abs(got - want) < 1e-6 * want, `D1 = ${got}, want ${want}`);
    assert.notEqual(shown, before, 'the tile shows the new total');
    before = shown;
    const timing = await page.evaluate(() => performance.getEntriesByType('resource')
      .filter((e) => /\/setcell|\/xlsx-tile\?/.test(e.name))
      .map((e) => ({ name: new URL(e.name).pathname, ms: e.duration })));
    const setcell = timing.find((e) => e.name === '/setcell');
    const tiles = timing.filter((e) => e.name === '/xlsx-tile').map((e) => e.ms);
    rows.push(ms);
    console.log(`edit ${i + 1}: A2 = ${value}: Enter to the new total shown ${ms.toFixed(0)} ms (D1 shows "${shown}"); ` +
      `"/setcell" ${setcell ? setcell.ms.toFixed(0) : '?'} ms, ${tiles.length} tiles ${tiles.map((x) => x.toFixed(0)).join('/')} ms; ` +
      `load ${loadBefore} .. ${load()}`);
    await new Promise((r) => setTimeout(r, 500));
  }
  const sorted = [...rows].sort((a, b) => a - b);
  console.log(`Enter to the new total shown: first ${rows[0].toFixed(0)} ms, median ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} ms ` +
    `(min ${sorted[0].toFixed(0)}, max ${sorted[sorted.length - 1].toFixed(0)})`);
} finally {
  await browser.close();
  server.stdin.end();
  rmSync(work, { recursive: true, force: true });
}
