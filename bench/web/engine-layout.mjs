// The first layout of a document in engine.wasm as the page's worker does it, beside the same
// layout natively, and the ratio. Not a test. Each run starts fresh processes, so every side
// pays what a launch pays (the module's code compiled and tiered up, the fonts parsed):
//  - native: build/bench/layout_engine, the same exported functions compiled natively;
//  - node: a node process compiles the module, registers the font pack and lays out, then
//    lays out again in a second instance (the code then warm);
//  - chromium, webkit: a page served from 127.0.0.1 starts "/worker.js" of the built web client,
//    which fetches "/engine.wasm" and the font pack as in the application, and asks for a
//    render; the worker's own layoutMs is taken, then the same again in a second worker of the
//    same page. WebKitGTK runs in a GTK window under xvfb-run (python3-gi, the window's library),
//    with the window's settings of WebAssembly's optimising tier.
// Each side's start is given too, and the start and first layout together: natively the fonts
// registered; in node the module compiled, instantiated and the fonts registered; in the browsers
// the worker's "init" to its "ready" (the module fetched and compiled, the font pack fetched and
// registered), as a worker started without the page's compiled module does it.
// The node side also gives the CPU time of its first layout, every thread of the process counted
// (the optimising compiler's too): steadier than wall time on a loaded machine. Ratios are given to
// the native wall time and to the native CPU time.
// Sides alternate run by run. Pin the whole run to a set of processors so both sides share them,
// and give the machine's load with the figures:
//   taskset -c 4-5 node bench/web/engine-layout.mjs DOCX... [--runs N]
//     [--sides native,node,chromium,webkit] [--wasm FILE[,FILE...]] [--hand]
// Several modules (say, before and after a change) take turns in every run, each named by its
// place in the list from the second on ("chromium#1").
// ZAZA_BROWSER_ARGS adds Chromium switches; JSC_* variables reach WebKitGTK's script engine.
// Without DOCX it makes the 79-page report of bench/pages_peer/make_docs.py and the 79-page
// document of the keystroke benchmarks. ZAZA_BUILD_DIR picks the native build (default build/).
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir, loadavg } from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

import { FONT_PACK, WASM_PATH } from '../../tests/node/engine-wasm.mjs';
import { makeLongDocx } from './longdoc.mjs';
import { launchChromium } from '../../tests/browser/harness.mjs';
import { buildDir, root } from './serve.mjs';

const median = (xs) => {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
};

// ---- the node side, in its own process: `engine-layout.mjs --node-child WASM DOCX`
if (process.argv[2] === '--node-child') {
  const { Engine } = await import('../../dadedi-zod/web/src/engine/module.js');
  const [wasmFile, docFile] = process.argv.slice(3);
  const doc = readFileSync(docFile);
  const fonts = FONT_PACK.map((f) => readFileSync(f.path));
  const t0 = performance.now();
  const mod = await WebAssembly.compile(readFileSync(wasmFile));
  const compileMs = performance.now() - t0;
  const once = () => {
    const s0 = performance.now();
    const e = new Engine(new WebAssembly.Instance(mod, {}).exports);
    for (const f of fonts) e.addFont(f);
    const l0 = performance.now();
    const c0 = process.cpuUsage();
    const n = e.x.doc_render(e.put('doc_in_reserve', doc), e.put('ops_in_reserve', new Uint8Array()));
    const layoutMs = performance.now() - l0;
    // Every thread of the process: the optimising compiler's too.
    const c = process.cpuUsage(c0);
    return { pages: n >>> 0, startMs: l0 - s0, layoutMs, cpuMs: (c.user + c.system) / 1000 };
  };
  const first = once();
  const second = once();
  first.startMs += compileMs;
  console.log(JSON.stringify({ compileMs, first, second }));
  process.exit(0);
}

const args = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = args.indexOf(name);
  if (i < 0) return dflt;
  const v = args[i + 1];
  args.splice(i, 2);
  return v;
};
const runs = Number(opt('--runs', 5));
// --hand: the browsers' page compiles the module and fetches the font pack and hands both to its
// workers, as the application does; their start is then the instantiation and the fonts
// registered, the page's part ("the page's compile") given apart.
const hand = args.includes('--hand') ? (args.splice(args.indexOf('--hand'), 1), true) : false;
const sides = opt('--sides', 'native,node,chromium,webkit').split(',');
const wasmFiles = opt('--wasm', WASM_PATH).split(',').map((f) => path.resolve(f));
// Chromium switches for a run (space-separated), e.g. to see what its compilers cost.
const browserArgs = (process.env.ZAZA_BROWSER_ARGS || '').split(' ').filter(Boolean);
const work = mkdtempSync(path.join(tmpdir(), 'engine-layout-'));
let docs = args.map((a) => path.resolve(a));
if (docs.length === 0) {
  const made = spawnSync('/usr/bin/python3', [path.join(root, 'bench/pages_peer/make_docs.py'), work, '79'], { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(made.stderr);
  docs = [path.join(work, 'report_79p.docx'), makeLongDocx(work, 79)];
}

// ---- the page the browsers load: a worker started, the document rendered, twice; results POSTed.
const PAGE = `<!doctype html><meta charset="utf-8"><title>engine layout</title><script type="module">
const q = new URLSearchParams(location.search);
const docUrl = q.get('doc');
const wasmUrl = '/engine.wasm?m=' + q.get('m');
// As the application's page does: the module compiled once by the page and handed to its worker
// with the font pack, fetched meanwhile.
let module = null, fontPack = null, pageCompileMs = 0;
if (q.get('hand') === '1') {
  const c0 = performance.now();
  const fonts = (async () => {
    const names = (await (await fetch('/font-pack.json')).json()).fonts;
    return Promise.all(names.map(async (n) => (await fetch('/font-pack/' + n)).arrayBuffer()));
  })();
  [module, fontPack] = await Promise.all([WebAssembly.compileStreaming(fetch(wasmUrl)), fonts]);
  pageCompileMs = performance.now() - c0;
}
async function layOnce() {
  const w = new Worker('/worker.js');
  const doc = await (await fetch(docUrl)).arrayBuffer();
  const next = (type) => new Promise((resolve, reject) => {
    w.onmessage = (ev) => {
      if (ev.data.type === type) resolve(ev.data);
      else if (ev.data.type === 'error') reject(new Error(ev.data.message));
    };
  });
  const t0 = performance.now();
  let wait = next('ready');
  w.postMessage({ type: 'init', wasmUrl, doc, ...(module ? { module, fontPack } : {}) }, [doc]);
  await wait;
  const startMs = performance.now() - t0;
  wait = next('rendered');
  w.postMessage({ type: 'render', id: 1, ops: '' });
  const r = await wait;
  w.terminate();
  return { pages: r.n, startMs, layoutMs: r.layoutMs, pageCompileMs };
}
let body;
try {
  const first = await layOnce();
  const second = await layOnce();
  body = JSON.stringify({ first, second });
} catch (err) {
  body = JSON.stringify({ error: String(err && err.message || err) });
}
await fetch('/result', { method: 'POST', body });
document.title = 'done';
</script>`;

let onResult = null;
const files = new Map([
  ['/worker.js', ['text/javascript', path.join(buildDir, 'web/worker.js')]],
  ...FONT_PACK.map((f) => [`/font-pack/${f.name}`, ['font/ttf', f.path]]),
  ...docs.map((d, i) => [`/doc/${i}.docx`, ['application/octet-stream', d]]),
]);
const server = createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  // No caching anywhere: every run compiles the module as a first launch does.
  const send = (status, type, body) => {
    res.writeHead(status, { 'content-type': type, 'cache-control': 'no-store' });
    res.end(body);
  };
  if (url.pathname === '/result' && req.method === 'POST') {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      send(200, 'text/plain', 'ok');
      onResult?.(JSON.parse(body));
    });
    return;
  }
  if (url.pathname === '/bench.html') return send(200, 'text/html; charset=utf-8', PAGE);
  if (url.pathname === '/engine.wasm') return send(200, 'application/wasm', readFileSync(wasmFiles[Number(url.searchParams.get('m'))]));
  if (url.pathname === '/font-pack.json') return send(200, 'application/json', JSON.stringify({ fonts: FONT_PACK.map((f) => f.name) }));
  const file = files.get(url.pathname);
  if (!file) return send(404, 'text/plain', 'not found');
  send(200, file[0], readFileSync(file[1]));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}`;

const pageResult = (limitMs) => new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error('no result in time')), limitMs);
  onResult = (r) => {
    clearTimeout(timer);
    onResult = null;
    if (r.error) reject(new Error(r.error));
    else resolve(r);
  };
});

// WebKitGTK: a GTK window with a web view, closed once the page's title says it is done.
const WEBKIT = `
import sys, gi
gi.require_version('Gtk', '3.0')
gi.require_version('WebKit2', '4.1')
from gi.repository import Gtk, WebKit2, GLib
win = Gtk.Window()
view = WebKit2.WebView()
win.add(view)
win.set_default_size(900, 700)
win.show_all()
view.connect('notify::title', lambda v, _: Gtk.main_quit() if v.get_title() == 'done' else None)
GLib.timeout_add_seconds(int(sys.argv[2]), Gtk.main_quit)
view.load_uri(sys.argv[1])
Gtk.main()
`;

const LIMIT_S = 180;
async function runSide(side, d, m) {
  const doc = docs[d];
  if (side === 'native') {
    const out = execFileSync(path.join(buildDir, 'bench/layout_engine'), [doc, ...FONT_PACK.map((f) => f.path)],
      { env: { ...process.env, ZAZA_NO_SYSTEM_FONTS: '1' }, encoding: 'utf8', timeout: LIMIT_S * 1000 });
    const r = JSON.parse(out);
    return { pages: r.pages, first: r.layoutMs, cpu: r.layoutCpuMs, start: r.fontsMs };
  }
  if (side === 'node') {
    const out = execFileSync(process.execPath, [import.meta.filename, '--node-child', wasmFiles[m], doc],
      { encoding: 'utf8', timeout: LIMIT_S * 1000 });
    const r = JSON.parse(out);
    return { pages: r.first.pages, first: r.first.layoutMs, second: r.second.layoutMs, cpu: r.first.cpuMs, start: r.first.startMs };
  }
  const url = `${base}/bench.html?doc=/doc/${d}.docx&m=${m}&hand=${hand ? 1 : 0}`;
  const result = pageResult(LIMIT_S * 1000);
  if (side === 'chromium') {
    const profile = mkdtempSync(path.join(work, 'chromium-'));
    const ctx = await launchChromium(profile, { extraArgs: browserArgs });
    try {
      const page = ctx.pages()[0] ?? (await ctx.newPage());
      await page.goto(url);
      const r = await result;
      return { pages: r.first.pages, first: r.first.layoutMs, second: r.second.layoutMs, start: r.first.startMs, pageCompile: r.first.pageCompileMs };
    } finally {
      await ctx.close();
      rmSync(profile, { recursive: true, force: true });
    }
  }
  if (side === 'webkit') {
    // The window's own settings of WebAssembly's optimising tier (vura-ziroda-dud/src/shell.cpp);
    // JSC_* variables of the caller take their place.
    const env = { JSC_thresholdForOMGOptimizeAfterWarmUp: '50000000', JSC_thresholdForOMGOptimizeSoon: '50000000', ...process.env };
    const child = spawn('xvfb-run', ['-a', '/usr/bin/python3', '-c', WEBKIT, url, String(LIMIT_S)], { stdio: 'ignore', env });
    const exited = new Promise((resolve) => child.on('exit', resolve));
    try {
      const r = await Promise.race([result, exited.then(() => result)]);
      return { pages: r.first.pages, first: r.first.layoutMs, second: r.second.layoutMs, start: r.first.startMs, pageCompile: r.first.pageCompileMs };
    } finally {
      await exited;
    }
  }
  throw new Error(`unknown side ${side}`);
}

console.log(`engine.wasm ${wasmFiles.map((f, m) => `${m ? `#${m} ` : ''}${f} ${readFileSync(f).length} bytes`).join(', ')}; ${runs} runs; load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
// Every side but the native one once per module.
const columns = sides.flatMap((side) => (side === 'native' ? [[side, 0]] : wasmFiles.map((_, m) => [side, m])));
const label = ([side, m]) => (m ? `${side}#${m}` : side);
const figures = docs.map(() => Object.fromEntries(columns.map((c) => [label(c), []])));
for (let r = 0; r < runs; r++) {
  for (let d = 0; d < docs.length; d++) {
    for (const [side, m] of columns) {
      try {
        figures[d][label([side, m])].push(await runSide(side, d, m));
      } catch (err) {
        console.log(`${path.basename(docs[d])} ${label([side, m])}: ${err.message}`);
      }
    }
  }
}
for (let d = 0; d < docs.length; d++) {
  const f = figures[d];
  const pages = [...new Set(Object.values(f).flat().map((x) => x.pages))].join('/');
  console.log(`${path.basename(docs[d])}: ${pages} pages; first layout in ms, median (runs); ratio to native`);
  const nativeMs = median(f.native?.map((x) => x.first) ?? []);
  const nativeCpu = median(f.native?.map((x) => x.cpu) ?? []);
  // The start (native: the fonts registered; the module: fetched, compiled, instantiated and its
  // fonts registered, as the worker's "ready" reports) and the layout after it, run by run.
  const total = (x) => x.start + x.first;
  const nativeTotal = median(f.native?.map(total) ?? []);
  for (const side of columns.map(label)) {
    const firsts = f[side].map((x) => x.first);
    const m = median(firsts);
    const extra = side === 'native'
      ? `, CPU ${median(f[side].map((x) => x.cpu)).toFixed(0)}`
      : `, warm ${median(f[side].map((x) => x.second)).toFixed(0)}${side.startsWith('node') ? `, CPU ${median(f[side].map((x) => x.cpu)).toFixed(0)}` : ''}; ratio ${(m / nativeMs).toFixed(2)}, to native CPU ${(m / nativeCpu).toFixed(2)}`;
    console.log(`  ${side.padEnd(10)} ${m.toFixed(0)} (${firsts.map((x) => x.toFixed(0)).join(' ')})${extra}`);
    const t = median(f[side].map(total));
    const pageCompile = hand && f[side][0]?.pageCompile ? `the page's compile ${median(f[side].map((x) => x.pageCompile)).toFixed(0)}, ` : '';
    console.log(`  ${''.padEnd(10)} ${pageCompile}start ${median(f[side].map((x) => x.start)).toFixed(0)}, start + layout ${t.toFixed(0)} (${f[side].map((x) => total(x).toFixed(0)).join(' ')})${side === 'native' ? '' : `; ratio ${(t / nativeTotal).toFixed(2)}`}`);
  }
}
console.log(`load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
server.close();
rmSync(work, { recursive: true, force: true });
