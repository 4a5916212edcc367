// Benchmark (not a test): in Chromium against tools/testserver, the time from choosing a 79-page
// DOCX to its first page drawn, and pages drawn per second while scrolling through it, for the
// web client and for the placeholder start page it replaced (served from git, same server).
// Run: node bench/web/open-and-scroll.mjs   (needs build/bin/testserver and build/web)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { makeLongDocx } from './longdoc.mjs';
import { launchChromium, root, startServer } from './serve.mjs';

const PAGES = 79;
const oldRev = process.env.ZAZA_OLD_PAGE || 'd0a1578';  // the placeholder page's last version

const work = mkdtempSync(path.join(tmpdir(), 'zaza-bench-'));
const docx = makeLongDocx(work, PAGES);
const oldPage = execFileSync('git', ['-C', root, 'show', `${oldRev}:dadedi-zod/web/index.html`], { encoding: 'utf8' });

const { server, base } = await startServer(600);
const browser = await launchChromium(work);

// Selectors of a drawn page and of the scrolling element, per page.
const kinds = {
  client: { url: `${base}/`, pages: '#view .pagebox', drawn: 'canvas.page[data-shown]', scroller: '#view' },
  placeholder: { url: `${base}/old`, pages: '#pages img.page', drawn: null, scroller: null },
};

async function run(name) {
  const k = kinds[name];
  const page = await browser.newPage();
  if (name === 'placeholder') {
    await page.route(`${base}/old`, (route) => route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: oldPage }));
  }
  let pageRequests = 0;
  page.on('request', (r) => { if (/\/page\/\d+/.test(r.url())) pageRequests++; });
  await page.goto(k.url);
  await page.waitForTimeout(300);
  const waitDrawn = (i) => page.waitForFunction(([sel, drawnSel, i]) => {
    const el = document.querySelectorAll(sel)[i];
    if (!el) return false;
    const p = drawnSel ? el.querySelector(drawnSel) : el;
    return !!p && (p.tagName === 'CANVAS' || (p.complete && p.naturalWidth > 0));
  }, [k.pages, k.drawn, i], { timeout: 120000, polling: 10 });
  const t0 = Date.now();
  await page.locator('#file').setInputFiles(docx);
  await waitDrawn(0);
  const first = Date.now() - t0;
  const engine = name === 'client' ? await page.evaluate(() => window.__zazaShell.engineReady) : false;
  // Scroll page by page; each page must be drawn before the next scroll.
  const t1 = Date.now();
  for (let i = 1; i < PAGES; i++) {
    await page.evaluate(([sel, i]) => document.querySelectorAll(sel)[i].scrollIntoView(), [k.pages, i]);
    await waitDrawn(i);
  }
  const scrollMs = Date.now() - t1;
  const drawnByWorker = await page.locator('canvas.page[data-shown="worker"]').count();
  const engineAtEnd = name === 'client' ? await page.evaluate(() => window.__zazaShell.engineReady) : false;
  await page.close();
  return { name, firstPageMs: first, pagesPerSecond: +((PAGES - 1) / (scrollMs / 1000)).toFixed(2), pageRequests,
    engineAtFirstPage: engine, engineAtEnd, drawnByWorker };
}

try {
  for (const name of ['placeholder', 'client']) console.log(JSON.stringify(await run(name)));
} finally {
  await browser.close();
  server.stdin.end();
  rmSync(work, { recursive: true, force: true });
}
