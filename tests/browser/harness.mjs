// What the browser suites share: the testserver on a loopback port and Debian chromium through
// playwright-core with the flags that keep it off the network.
import { spawn, spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const buildDir = process.env.ZAZA_BUILD_DIR || path.join(root, 'build');
const require = createRequire(path.join(root, 'dadedi-zod/web/package.json'));
export const { chromium } = require('playwright-core');

// Polls `fn` in the page until it gives a truthy value. page.waitForFunction takes the promise an
// async function returns as truthy at once, so it cannot wait on a fetch. Gives up after
// `timeout` ms, naming what it waited for.
export async function waitForAsync(page, fn, arg, { timeout = 60000 } = {}) {
  const end = performance.now() + timeout;
  for (;;) {
    const v = await page.evaluate(fn, arg);
    if (v) return v;
    if (performance.now() > end) throw new Error(`waitForAsync: ${fn} gave nothing truthy within ${timeout} ms`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Starts build/bin/testserver; resolves with the process and its port. It stops when its
// standard input closes (`proc.stdin.end()`) or after `maxSeconds`.
export function startServer(maxSeconds = 120) {
  return new Promise((resolve, reject) => {
    const proc = spawn(path.join(buildDir, 'bin/testserver'), ['--max-seconds', String(maxSeconds)], {
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    let out = '';
    proc.on('error', reject);
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /^PORT (\d+)\n/.exec(out);
      if (m) resolve({ proc, port: Number(m[1]) });
    });
    proc.on('exit', (code) => reject(new Error(`testserver exited with ${code}`)));
  });
}

export function launchChromium(profile, options = {}) {
  // `extraArgs`: switches added to ours (a benchmark comparing Chromium's own policies).
  const { extraArgs = [], ...rest } = options;
  return chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync', ...extraArgs],
    ...rest,
  });
}

// The centre of a cell of the open sheet (row and column from 1) in client coordinates, scrolled
// into view first.
export function sheetCellXY(page, r, c) {
  return page.evaluate(([r, c]) => {
    const vs = window.__zazaShell.sheet.vs;
    vs.vsScrollIntoView({ r, c });
    const b = vs.cellRect(r, c);
    const s = vs.sheetEl.getBoundingClientRect();
    return { x: s.left + b.x + b.w / 2, y: s.top + b.y + b.h / 2 };
  }, [r, c]);
}

// Clicks the page at a caret position (paragraph, UTF-8 offset) of the current layout.
export async function clickCaret(page, p, ch) {
  const at = await page.evaluate(([p, ch]) => {
    const v = window.__zazaShell.editor.view;
    const r = v.caretRectFor({ p, ch });
    const c = v.pageRectToClient(r.pg, r.x, r.y, 0, r.h);
    return { x: c.left + 1, y: c.top + c.height / 2 };
  }, [p, ch]);
  await page.mouse.click(at.x, at.y);
}

// A DOCX of plain paragraphs written by python3-docx.
export function pyDocx(file, paragraphs) {
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, json, docx
d = docx.Document()
for t in json.loads(sys.argv[2]): d.add_paragraph(t)
d.save(sys.argv[1])
`, file, JSON.stringify(paragraphs)], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return file;
}

// Opens a file through the file input and waits for the engine's first page.
export async function openDocx(page, file) {
  await page.locator('#file').setInputFiles(file);
  await page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model, null, { timeout: 60000 });
  await page.waitForSelector('#view .pagebox[data-page="0"] canvas.page[data-shown="worker"]');
}

// The open document as the page would save it (its op list through "/save"), written to `file`.
export async function saveDocx(page, file) {
  const b64 = await page.evaluate(async () => {
    const r = await fetch('/save', { method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ ops: window.__zazaShell.session.engineSeq() }) });
    const u8 = new Uint8Array(await r.arrayBuffer());
    let bin = '';
    for (const b of u8) bin += String.fromCharCode(b);
    return btoa(bin);
  });
  writeFileSync(file, Buffer.from(b64, 'base64'));
  return file;
}

// Saves the open document as the page does ("file.save", a download) and keeps the download as
// `file`; returns its path.
export async function saveDownload(page, file) {
  const dl = page.waitForEvent('download');
  await page.evaluate(() => window.__zazaShell.commands.run('file.save'));
  await (await dl).saveAs(file);
  return file;
}

// Opens, in `page` at `base`, a DOCX that a python3-docx script makes (given `d`, saved for it)
// as `file`, and waits for the engine, the model and the first page.
export async function openMadeDocx(page, base, file, script) {
  const made = spawnSync('/usr/bin/python3', ['-c', `import sys, docx\nd = docx.Document()\n${script}\nd.save(sys.argv[1])\n`, file],
    { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  await page.goto(`${base}/`);
  await page.locator('#file').setInputFiles(file);
  await page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model, null, { timeout: 60000 });
  await page.waitForSelector('#view .pagebox[data-page="0"] canvas.page[data-shown="worker"]');
}
