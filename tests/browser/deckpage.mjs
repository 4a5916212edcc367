// What the deck suites share: one testserver, one chromium page and one LibreOffice profile per
// test file, and the helpers that open a deck, wait for its slides, compare them with the native
// slide images, find and drag shapes, use the strip's menu and check the downloaded package.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, launchChromium, buildDir, root } from './harness.mjs';

export const shots = path.join(buildDir, 'shots');
const wide = readFileSync(path.join(root, 'tests/fixtures/pptx/lo-wide.pptx'));
// Live bindings: set by useDeckPage's before hook, read by the tests.
export let base, page;
// What the page asked of the server since the last openDeck (path and query).
export let requests = [];
let server, browser, profile, office;

// Registers the file's before and after hooks: the server, the browser and the profiles.
export function useDeckPage() {
  before(async () => {
    const s = await startServer(1800);
    server = s.proc;
    base = `http://127.0.0.1:${s.port}`;
    profile = mkdtempSync(path.join(tmpdir(), 'zaza-chromium-'));
    // One LibreOffice profile for the file's conversions: a new one costs a first start each time.
    office = mkdtempSync(path.join(tmpdir(), 'zaza-deck-lo-'));
    browser = await launchChromium(profile);
    page = browser.pages()[0] || (await browser.newPage());
    await page.setViewportSize({ width: 1280, height: 840 });
    page.on('request', (r) => requests.push(new URL(r.url()).pathname + new URL(r.url()).search));
    mkdirSync(shots, { recursive: true });
  });

  after(async () => {
    if (browser) await browser.close();
    if (server) server.stdin.end();
    if (profile) rmSync(profile, { recursive: true, force: true });
    if (office) rmSync(office, { recursive: true, force: true });
  });
}

// Opens a deck from the file input with the page address's query; resolves once every slide
// image of the view has an address.
export async function openDeck(query = '', bytes = wide, name = 'trình chiếu.pptx') {
  await page.goto(`${base}/${query}`);
  // The information rail holds the strip: open it for the thumbnails to load.
  await page.evaluate(() => localStorage.setItem('zaza.rail.pptx', '0'));
  await page.goto(`${base}/${query}`);
  requests = [];
  await page.locator('#file').setInputFiles({ name, mimeType: 'application/vnd.openxmlformats-officedocument.presentationml.presentation', buffer: bytes });
  await page.waitForFunction((n) => document.body.classList.contains('hasdoc') && document.getElementById('sbName').textContent === n
    && document.getElementById('filmstripWrap').classList.contains('on'), name);
}

// Waits until every slide image in the view and the strip is drawn (no blank stand-in).
export async function allDrawn() {
  // Lazy images load once they near the view: each slide and thumbnail is brought there in turn.
  await page.evaluate(async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 20)));
    for (const el of document.querySelectorAll('#view .vpagewrap, .filmitem')) {
      el.scrollIntoView();
      await frame();
    }
    document.getElementById('view').scrollTop = 0;
  });
  await page.waitForFunction(() => [...document.querySelectorAll('#view img.vpage, .filmitem img')]
    .every((img) => img.complete && img.naturalWidth > 1));
}

// For each image of `srcs`, the largest mean difference over a grid of blocks between it and the
// image `ref`, both drawn at one width: a changed text shows in its block, anti-aliasing does not.
// `ref` is loaded once for all of them (a native slide image is drawn anew at every request).
function diffsFrom(ref, srcs) {
  return page.evaluate(async ([ref, srcs]) => {
    const load = (src) => new Promise((res, rej) => {
      const i = new Image();
      i.onload = () => res(i);
      i.onerror = () => rej(new Error(`no image ${src}`));
      i.src = src;
    });
    const [ib, ...others] = await Promise.all([load(ref), ...srcs.map(load)]);
    const W = 320;
    const H = Math.round((ib.naturalHeight / ib.naturalWidth) * W);
    const px = (img) => {
      const c = document.createElement('canvas');
      c.width = W;
      c.height = H;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0, W, H);
      return g.getImageData(0, 0, W, H).data;
    };
    const pb = px(ib);
    return others.map((ia) => {
      const pa = px(ia);
      const B = 20;
      let worst = 0;
      for (let by = 0; by < H; by += B) {
        for (let bx = 0; bx < W; bx += B) {
          let sum = 0;
          let n = 0;
          for (let y = by; y < Math.min(H, by + B); y++) {
            for (let x = bx; x < Math.min(W, bx + B); x++) {
              const k = (y * W + x) * 4;
              sum += Math.abs(pa[k] - pb[k]) + Math.abs(pa[k + 1] - pb[k + 1]) + Math.abs(pa[k + 2] - pb[k + 2]);
              n += 3;
            }
          }
          worst = Math.max(worst, sum / n);
        }
      }
      return worst;
    });
  }, [ref, srcs]);
}

export const compareInPage = async (a, b) => (await diffsFrom(b, [a]))[0];

// Every slide image and thumbnail against the native image of its slide at the session's version.
export async function assertSlidesMatchNative(label) {
  await allDrawn();
  const { srcs, thumbs, v } = await page.evaluate(async () => ({
    srcs: [...document.querySelectorAll('#view img.vpage')].map((i) => i.src),
    thumbs: [...document.querySelectorAll('.filmitem img')].map((i) => i.src),
    v: (await (await fetch('/state')).json()).v,
  }));
  assert.equal(thumbs.length, srcs.length, label);
  for (let i = 0; i < srcs.length; i++) {
    const native = `/pptx-page?slide=${i + 1}&v=${v}&check=1`;
    const diffs = await diffsFrom(native, [srcs[i], thumbs[i]]);
    for (const [what, d] of [['slide', diffs[0]], ['thumbnail', diffs[1]]]) {
      assert.ok(d < 12, `${label}: ${what} ${i + 1} differs from its native image (${d.toFixed(1)})`);
    }
  }
}

// A shape of the session's slide by its text, with its box in the window (the slide scrolled
// into the middle of the view first).
export function shapeOn(slide, text) {
  return page.evaluate(async ([slide, text]) => {
    const st = await (await fetch('/state')).json();
    const sh = st.shapes.find((e) => e.page === slide).shapes.find((s) => s.t === text);
    if (!sh) return null;
    const img = document.querySelectorAll('#view img.vpage')[slide - 1];
    img.scrollIntoView({ block: 'center' });
    const r = img.getBoundingClientRect();
    const k = r.width / st.dims[slide - 1].w;
    return { ...sh, k, cx: r.left + (sh.x + sh.w / 2) * k, cy: r.top + (sh.y + sh.h / 2) * k, left: r.left + sh.x * k, top: r.top + sh.y * k };
  }, [slide, text]);
}

export const shapesOf = (slide) => page.evaluate(async (slide) => (await (await fetch('/state')).json()).shapes.find((e) => e.page === slide).shapes, slide);
export const status = () => page.locator('#sbStatus').textContent();
export const waitStatus = (text) => page.waitForFunction((t) => document.getElementById('sbStatus').textContent === t, text);
export const posts = (route) => requests.filter((r) => r === route).length;

export async function drag(from, dx, dy) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  const steps = 5;
  for (let s = 1; s <= steps; s++) await page.mouse.move(from.x + (dx * s) / steps, from.y + (dy * s) / steps);
  await page.mouse.up();
}

export async function stripMenu(slide) {
  await page.locator('.filmitem').nth(slide - 1).click({ button: 'right' });
  await page.waitForSelector('.ctxmenu');
  return page.locator('.ctxmenu .ctxitem').evaluateAll((l) => Object.fromEntries(l.map((e) => [e.textContent, !e.hasAttribute('aria-disabled')])));
}
export const menuItem = (label) => page.locator('.ctxmenu .ctxitem', { hasText: label }).click();

// Checks the session's package: a sound ZIP, every XML part well formed; LibreOffice's PDF of it
// has `text` on page `onPage`.
export async function checkDownload(text, onPage) {
  const bytes = await page.evaluate(async () => [...new Uint8Array(await (await fetch('/download')).arrayBuffer())]);
  const dir = mkdtempSync(path.join(tmpdir(), 'zaza-deck-'));
  try {
    const file = path.join(dir, 'deck.pptx');
    writeFileSync(file, Buffer.from(bytes));
    execFileSync('unzip', ['-tq', file]);
    const parts = execFileSync('unzip', ['-Z1', file]).toString().split('\n').filter((n) => /\.(xml|rels)$/.test(n));
    assert.ok(parts.length > 10);
    execFileSync('unzip', ['-q', file, '-d', path.join(dir, 'x')]);
    execFileSync('xmllint', ['--noout', ...parts.map((n) => path.join(dir, 'x', n))]);
    execFileSync('soffice', [`-env:UserInstallation=file://${office}`, '--headless', '--convert-to', 'pdf', '--outdir', dir, file], { stdio: 'ignore' });
    const pageText = execFileSync('pdftotext', ['-f', String(onPage), '-l', String(onPage), path.join(dir, 'deck.pdf'), '-']).toString();
    assert.ok(pageText.includes(text), `page ${onPage} of LibreOffice's PDF: ${pageText}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
