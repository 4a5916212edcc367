// Benchmark (not a test): in Chromium against tools/testserver, a 40-slide deck (the 3-slide
// fixture with 37 copies of its second slide, made by the server's own slide operation): the time
// from choosing the file to its first slide drawn, and to every slide and thumbnail drawn while
// scrolling through them, with the engine worker drawing the slides and with the native slide
// images (?wasmpptx=0); then LibreOffice's headless conversion of the same deck to PDF.
// Run: node bench/web/deck-slides.mjs [runs]   (needs build/bin/testserver and build/web)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchChromium, root, startServer } from './serve.mjs';

const runs = Number(process.argv[2] || 3);

const work = mkdtempSync(path.join(tmpdir(), 'zaza-bench-'));
const { server, base } = await startServer(900);
const browser = await launchChromium(work);
const page = await browser.newPage();
const type = 'application/vnd.openxmlformats-officedocument.presentationml.presentation';

async function open(query, name, buffer) {
  await page.goto(`${base}/${query}`);
  await page.evaluate(() => localStorage.setItem('zaza.rail.pptx', '0'));
  await page.goto(`${base}/${query}`);
  const t0 = await page.evaluate(() => performance.now());
  await page.locator('#file').setInputFiles({ name, mimeType: type, buffer });
  return t0;
}

// The 40-slide deck from the session's package.
await open('', 'ba.pptx', readFileSync(path.join(root, 'tests/fixtures/pptx/lo-wide.pptx')));
await page.waitForSelector('#view img.vpage');
const deck = Buffer.from(await page.evaluate(async () => {
  for (let k = 0; k < 37; k++) {
    await fetch('/pptx-slideop', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ op: 'dup', i: 2, j: 0 }) });
  }
  return [...new Uint8Array(await (await fetch('/download')).arrayBuffer())];
}));
const deckFile = path.join(work, 'bon-muoi.pptx');
writeFileSync(deckFile, deck);

async function measure(query) {
  const t0 = await open(query, 'bon-muoi.pptx', deck);
  const drawn = (sel) => `[...document.querySelectorAll('${sel}')].filter((i) => i.complete && i.naturalWidth > 1 && !i.src.startsWith('data:')).length`;
  await page.waitForFunction(`${drawn('#view img.vpage')} >= 1`, null, { polling: 'raf' });
  const first = (await page.evaluate(() => performance.now())) - t0;
  // Scroll slides and thumbnails through the view until every one is drawn.
  await page.evaluate(async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    for (const el of document.querySelectorAll('#view .vpagewrap')) { el.scrollIntoView(); await frame(); }
    for (const el of document.querySelectorAll('.filmitem')) { el.scrollIntoView(); await frame(); }
  });
  await page.waitForFunction(`${drawn('#view img.vpage')} === 40 && ${drawn('.filmitem img')} === 40`, null, { polling: 100, timeout: 600000 });
  const all = (await page.evaluate(() => performance.now())) - t0;
  return { first, all };
}

const fmt = (v) => `${(v / 1000).toFixed(2)} s`;
const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
for (const [label, query] of [['worker', ''], ['native (?wasmpptx=0)', '?wasmpptx=0']]) {
  const got = [];
  for (let r = 0; r < runs; r++) got.push(await measure(query));
  console.log(`${label}: first slide ${fmt(median(got.map((g) => g.first)))}, all 40 slides and thumbnails ${fmt(median(got.map((g) => g.all)))} (median of ${runs})`);
}
const lo = [];
for (let r = 0; r < runs; r++) {
  const t = performance.now();
  execFileSync('soffice', [`-env:UserInstallation=file://${work}/lo`, '--headless', '--convert-to', 'pdf', '--outdir', work, deckFile], { stdio: 'ignore' });
  lo.push(performance.now() - t);
}
console.log(`LibreOffice headless, the deck to PDF: ${fmt(median(lo))} (median of ${runs}, one process each)`);
console.log(`load average at the end: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);

await browser.close();
server.stdin.end();
rmSync(work, { recursive: true, force: true });
