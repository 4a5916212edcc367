// Benchmark (not a test): a typed letter to the new picture of its page, in the real window under
// Xvfb against Chromium, 20 letters on page 1 and on page 40 of the 79-page document of
// keystroke.mjs and of the 79-page report of bench/pages_peer/make_docs.py (real prose, tables and
// lists; about 76 pages here). The window runs build/bin/zaza-office in its self-test case
// "typing"; Chromium runs keystroke.mjs against tools/testserver. Rounds alternate the two, so both
// meet the same load; the load average is printed with each run. Both run on one Xvfb of this
// script's own.
// Keys come two ways (ZAZA_KEYS, default "gtk,outside"):
//  - gtk: the window's keys sent through GTK as a user's arrive, Chromium's through its
//    automation (headless); each window letter is timed from the page's key-down, as keystroke.mjs
//    times Chromium's, and from the moment the key went to GTK (which adds the way from the window
//    to the page);
//  - outside: every key goes into the X server (XTEST) by build/bench/xkeypix, which reads the
//    screen until the letter shows where it pushes the line's text; Chromium runs headed on the
//    same display. The same key is also timed from the page's key-down.
// Run: node bench/web/window-keystroke.mjs [letters per page, default 20] [rounds, default 2]
// ZAZA_DOCS="long,report" picks the documents; ZAZA_WINDOW_ONLY=1 leaves Chromium out;
// ZAZA_KEEP=<dir> keeps each window run's result.json. Under each window page a line gives the web
// process's engine worker and main thread over that page's counted letters: time on a processor
// and time waiting for one (a layout that is slow because the worker waits shows there).
import { execFile, spawn, spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeLongDocx } from './longdoc.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const BUILD = process.env.ZAZA_BUILD_DIR || path.join(ROOT, 'build');
const LETTERS = Number(process.argv[2] || 20);
const ROUNDS = Number(process.argv[3] || 2);
const PAGES = [1, 40];
// Letters typed first on each page and not counted, as keystroke.mjs leaves out Chromium's: the
// first letters after a click run the edit's code for the first time.
const WARMUP = 2;
const KEYS = (process.env.ZAZA_KEYS || 'gtk,outside').split(',');
const DOCS = (process.env.ZAZA_DOCS || 'long,report').split(',');
const XKEY = path.join(BUILD, 'bench', 'xkeypix');

// Runs a program to its end: its standard output, each line also handed to `onLine` as it comes.
function run(cmd, args, env, onLine = null, onSpawn = null) {
  return new Promise((resolve, reject) => {
    const p = spawn(cmd, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    if (onSpawn) onSpawn(p.pid);
    let out = '';
    let line = '';
    p.stdout.on('data', (d) => {
      out += d;
      if (!onLine) return;
      line += d;
      for (let at = line.indexOf('\n'); at >= 0; at = line.indexOf('\n')) {
        onLine(line.slice(0, at));
        line = line.slice(at + 1);
      }
    });
    p.stderr.on('data', () => {});
    p.on('error', reject);
    p.on('exit', () => resolve(out));
  });
}

// An Xvfb of this run's own: its display name, once it listens.
function startXvfb() {
  return new Promise((resolve, reject) => {
    const p = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1400x1000x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let got = '';
    p.stdio[3].on('data', (d) => {
      got += d;
      if (got.includes('\n')) resolve({ proc: p, display: `:${got.trim()}` });
    });
    p.on('error', reject);
    p.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
}

// The scheduler's figures of the window's web process, sampled every 100 ms while it runs: for
// its main thread and its engine worker, the time on a processor and the time runnable but
// waiting for one (/proc/<tid>/schedstat, ns). A worker's layout that takes long because the
// worker waits for a processor shows as waiting time, not as more time on a processor.
function schedSampler(rootPid) {
  const samples = [];
  let web = 0;
  const stat = (dir) => {
    try {
      const s = readFileSync(`${dir}/stat`, 'utf8');
      const close = s.lastIndexOf(')');
      return { comm: s.slice(s.indexOf('(') + 1, close), ppid: Number(s.slice(close + 2).split(' ')[1]) };
    } catch { return null; }
  };
  // The web process: a child of the window, itself the child of `rootPid` (timeout).
  const findWeb = () => {
    const procs = new Map();
    for (const d of readdirSync('/proc')) if (/^\d+$/.test(d)) procs.set(Number(d), stat(`/proc/${d}`));
    for (const [pid, st] of procs) if (st && st.comm.startsWith('WebKitWebProces') && procs.get(st.ppid)?.ppid === rootPid) return pid;
    return 0;
  };
  const timer = setInterval(() => {
    if (!web) web = findWeb();
    if (!web) return;
    const at = Date.now();
    const threads = {};
    let tids = [];
    try { tids = readdirSync(`/proc/${web}/task`); } catch { return; }
    for (const tid of tids) {
      const name = Number(tid) === web ? 'main' : stat(`/proc/${web}/task/${tid}`)?.comm;
      if (name !== 'main' && name !== 'WebCore: Worker') continue;
      try {
        const [run, wait] = readFileSync(`/proc/${web}/task/${tid}/schedstat`, 'utf8').split(' ').map(Number);
        // Several workers (say, a spell checker's) are summed.
        const t = (threads[name] ||= [0, 0]);
        t[0] += run;
        t[1] += wait;
      } catch { /* the thread ended */ }
    }
    samples.push([at, threads]);
  }, 100);
  return {
    stop: () => clearInterval(timer),
    // "on a CPU / waiting" ms of each thread between epoch times t0 and t1, or '' without samples.
    between(t0, t1) {
      const a = samples.filter((x) => x[0] <= t0).at(-1);
      const b = samples.find((x) => x[0] >= t1);
      if (!a || !b) return '';
      const ms = (name, k) => ((b[1][name]?.[k] ?? 0) - (a[1][name]?.[k] ?? 0)) / 1e6;
      return `web process over ${b[0] - a[0]} ms: worker on a CPU ${ms('WebCore: Worker', 0).toFixed(0)} ms, waiting for one ${ms('WebCore: Worker', 1).toFixed(0)} ms; ` +
        `main thread ${ms('main', 0).toFixed(0)} / ${ms('main', 1).toFixed(0)} ms`;
    },
  };
}

// One key from outside, by xkeypix: {ms, ...} or {error}.
function xkey(display, [x, y, w, h]) {
  return new Promise((resolve) => {
    execFile(XKEY, [x, y, w, h, 'a', 3000].map(String), { env: { ...process.env, DISPLAY: display } }, (err, stdout) => {
      try { resolve(JSON.parse(stdout)); } catch { resolve({ error: String(err?.message ?? 'no answer') }); }
    });
  });
}

const q = (v, f) => v[Math.min(v.length - 1, Math.floor(f * v.length))];
const fig = (v) => {
  const s = v.filter((x) => typeof x === 'number').sort((a, b) => a - b);
  return s.length ? `${q(s, 0.5).toFixed(0)} ms (p90 ${q(s, 0.9).toFixed(0)})` : 'none';
};

async function windowRun(docx, work, display, keys) {
  const out = path.join(work, `out-${Date.now()}`);
  const home = path.join(work, 'home');
  mkdirSync(out, { recursive: true });
  mkdirSync(path.join(home, 'Downloads'), { recursive: true });
  // Keys from outside: the window tells where each letter will show, and the key goes in then.
  const outside = new Map();
  let pending = Promise.resolve();
  const onLine = (line) => {
    const m = /^selftest: outside key (\d+) at (-?\d+) (-?\d+) (\d+) (\d+)$/.exec(line.trim());
    if (!m) return;
    const [, id, ...rect] = m;
    pending = pending.then(async () => outside.set(Number(id), await xkey(display, rect.map(Number))));
  };
  let sched = null;
  await run('timeout', ['1200', path.join(BUILD, 'bin', 'zaza-office'), docx], {
    DISPLAY: display, HOME: home, ZAZA_SELFTEST: out, ZAZA_SELFTEST_CASE: 'typing', ZAZA_SELFTEST_PAGES: PAGES.join(','),
    ZAZA_SELFTEST_LETTERS: String(LETTERS + WARMUP), ZAZA_SELFTEST_OUTSIDE: keys === 'outside' ? '1' : '0',
    NO_AT_BRIDGE: '1', GSETTINGS_BACKEND: 'memory',
  }, onLine, (pid) => { sched = schedSampler(pid); });
  sched?.stop();
  await pending;
  let r;
  try { r = JSON.parse(readFileSync(path.join(out, 'result.json'), 'utf8')); } catch { return 'no result'; }
  // ZAZA_KEEP: a directory where each window run's result (every letter's stages) is kept.
  if (process.env.ZAZA_KEEP) {
    mkdirSync(process.env.ZAZA_KEEP, { recursive: true });
    const stamp = Date.now();
    copyFileSync(path.join(out, 'result.json'), path.join(process.env.ZAZA_KEEP, `window-${stamp}.json`));
    if (outside.size) {
      const keys = Object.fromEntries([...outside.entries()].sort((x, y) => x[0] - y[0]));
      writeFileSync(path.join(process.env.ZAZA_KEEP, `outside-${stamp}.json`), JSON.stringify(keys));
    }
  }
  if (!r.ok) return `failed: ${JSON.stringify(r.failures)}`;
  const isolation = `cross-origin isolated: ${r.done.isolated} (secure context: ${r.done.secure}, SharedArrayBuffer: ${r.done.shared}), layouts read in the key's frame: ${JSON.stringify(r.done.early)}\n    `;
  // The laps are in key order, as the ids the page gave its keys.
  const byId = [...outside.keys()].sort((x, y) => x - y).map((id) => outside.get(id));
  return isolation + PAGES.map((pg, n) => {
    const laps = r.laps.filter((l) => l.page === pg).slice(WARMUP);
    const work1 = (r.done.work || {})[pg] || {};
    const stage = (k) => {
      const v = laps.map((l) => (l.stages || {})[k]).filter((x) => typeof x === 'number').sort((a, b) => a - b);
      return v.length ? `${k} ${q(v, 0.5).toFixed(1)}` : `${k} -`;
    };
    const seen = byId.slice(n * (LETTERS + WARMUP) + WARMUP, (n + 1) * (LETTERS + WARMUP));
    const lost = seen.filter((o) => typeof o.ms !== 'number').map((o) => o.error);
    // An outside key's way: into the X server to the page's key-down, the page's part, and from
    // the page's canvas holding the letter to the screen showing it (both clocks are the epoch's).
    const split = (f) => fig(laps.map((l, k) => (seen[k] && typeof seen[k].ms === 'number' ? f(l, seen[k]) : null)));
    // The view's key press (before WebKit sends it to its web process) that followed a key sent
    // into the X server.
    const viewKeys = (r.viewKeys || []).map((k) => k[0]);
    const viewKey = (o) => viewKeys.find((t) => t >= o.sentAt - 1);
    const gone = (v) => (typeof v === 'number' ? v : null);
    // The draw that showed the letter: how many pixels GTK drew (a letter's band is about 22,000
    // at this size; a whole view about a million) and how many of those draws were the whole view.
    const draws = r.viewDraws || [];
    const letterDraw = (l) => (gone(l.drawn) !== null ? draws.find((d) => d[1] === l.drawn && d.length > 6) : null);
    const drawPx = laps.map((l) => letterDraw(l)?.[6] ?? null).filter((x) => x !== null);
    const viewPx = Math.max(0, ...draws.map((d) => (d.length > 6 ? d[4] * d[5] : 0)));
    const wholeDraws = drawPx.filter((x) => viewPx > 0 && x >= viewPx * 0.9).length;
    const drawnText = `, canvas to the view drawn by GTK ${fig(laps.map((l) => gone(l.drawn) !== null ? l.drawn - l.shown : null))}` +
      (drawPx.length ? ` (pixels drawn ${fig(drawPx).replace(' ms', '')}, the whole view for ${wholeDraws} of ${drawPx.length})` : '');
    const outsideText = keys === 'outside'
      ? `, ${fig(seen.map((o) => o.ms))} outside (XTEST key to the screen's pixels)${lost.length ? `, ${lost.length} not seen: ${[...new Set(lost)].join(', ')}` : ''}` +
        `\n      outside: X key to key-down ${split((l, o) => l.keydown - o.sentAt)}, canvas to screen ${split((l, o) => o.sentAt + o.ms - l.shown)}` +
        `\n      window's steps: X key to the view's key press ${split((l, o) => gone(viewKey(o)) !== null ? viewKey(o) - o.sentAt : null)},` +
        ` to key-down ${split((l, o) => gone(viewKey(o)) !== null ? l.keydown - viewKey(o) : null)}${drawnText},` +
        ` drawn to the X server's report ${split((l, o) => (gone(o.damage) !== null && gone(l.drawn) !== null ? o.sentAt + o.damage - l.drawn : null))},` +
        ` to the screen read ${split((l, o) => (gone(o.damage) !== null ? o.ms - o.damage : null))}`
      : `, ${fig(laps.map((l) => l.fromKey))} from GTK${drawnText}`;
    return `page ${pg}: ${fig(laps.map((l) => l.fromKeydown))} from key-down${outsideText}, ` +
      `${laps.filter((l) => l.mailbox).length} of ${laps.length} letters through the mailbox (their rows: ${laps.filter((l) => l.rows).length})` +
      ` (engine layout ${fig(work1.layoutMs || [])}, raster drawn ${fig(work1.putMs || [])})` +
      (sched && laps.length ? `\n      ${sched.between(Math.min(...laps.map((l) => l.keydown)), Math.max(...laps.map((l) => l.drawn ?? l.shown ?? l.keydown)))}` : '') +
      `\n      stages (median ms from the key-down): ${['keyEnd', 'beforeinput', 'input', 'posted', 'inputEnd', 'frame', 'task', 'laid', 'painting', 'painted', 'arrived', 'opsMs', 'editMs', 'insertMs', 'updateMs', 'listenMs', 'bcMs', 'mirrorMs', 'flushMs', 'refillMs', 'movedMs', 'applyMs', 'repaintMs'].map(stage).join(', ')}`;
  }).join('\n    ');
}

async function chromiumRun(docx, display, keys) {
  const out = await run(process.execPath, [path.join(ROOT, 'bench/web/keystroke.mjs'), String(LETTERS)], {
    NODE_PATH: path.join(ROOT, 'dadedi-zod/web/node_modules'), ZAZA_BUILD_DIR: BUILD, ZAZA_DOCX: docx, DISPLAY: display,
    ...(keys === 'outside' ? { ZAZA_XKEY: XKEY } : {}),
  });
  return out.split('\n').filter((l) => l.trim().startsWith('page ')).map((l) => l.trim()).join('\n    ') || 'no result';
}

const work = mkdtempSync(path.join(tmpdir(), 'zaza-window-bench-'));
const xvfb = await startXvfb();
try {
  const docs = {};
  if (DOCS.includes('long')) docs.long = makeLongDocx(work, 79);
  if (DOCS.includes('report')) {
    const made = spawnSync('/usr/bin/python3', [path.join(ROOT, 'bench/pages_peer/make_docs.py'), work, '79'], { encoding: 'utf8' });
    if (made.status !== 0) throw new Error(`make_docs.py: ${made.stderr}`);
    docs.report = path.join(work, 'report_79p.docx');
  }
  const la = () => loadavg()[0].toFixed(1);
  for (let round = 1; round <= ROUNDS; round++) {
    for (const [name, docx] of Object.entries(docs)) {
      for (const keys of KEYS) {
        console.log(`round ${round}, ${name}, keys ${keys}, window (load ${la()}):\n    ${await windowRun(docx, work, xvfb.display, keys)}`);
        if (process.env.ZAZA_WINDOW_ONLY) continue;
        console.log(`round ${round}, ${name}, keys ${keys}, Chromium (load ${la()}):\n    ${await chromiumRun(docx, xvfb.display, keys)}`);
      }
    }
  }
} finally {
  xvfb.proc.kill();
  rmSync(work, { recursive: true, force: true });
}
