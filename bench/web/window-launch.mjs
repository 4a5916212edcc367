// Benchmark (not a test): a cold launch of the desktop window with a file on its command line, to
// a first page shown and to the screen settled, beside Chromium opening the same file in the web
// client (its page already loaded) plus the time Chromium itself takes to start. Files: a one-page
// DOCX and the 79-page report of bench/pages_peer/make_docs.py (about 76 pages here), a workbook,
// a deck and a .doc. The window runs build/bin/zaza-office under Xvfb in its self-test case
// "launch", which reports its milestones (ms since the epoch); Chromium runs headless against
// tools/testserver. Window and Chromium take turns file by file, so both meet the same load; the
// load average is printed with each launch.
// Page 1 counts as shown once the status bar names the file and its first picture is drawn (a
// document's canvas, a deck's or a legacy file's page image, a workbook's tiles); settled once
// what is shown stayed the same for two seconds, an editable document's once the engine worker
// draws it (the settled time is when it last changed).
// Run: node bench/web/window-launch.mjs [rounds, default 3] [kinds, default docx1,xlsx,pptx,doc,docx76]
// ZAZA_OTHER_WINDOW=<build dir> adds that build's window to each turn (an earlier build to compare);
// ZAZA_WINDOW_ONLY=1 leaves Chromium out.
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { buildDir as BUILD, launchChromium, root as ROOT, startServer } from './serve.mjs';

const ROUNDS = Number(process.argv[2] || 3);
const KINDS = (process.argv[3] || 'docx1,xlsx,pptx,doc,docx76').split(',');

function run(cmd, args, env) {
  return new Promise((resolve, reject) => {
    const p = spawn(cmd, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'ignore', 'ignore'] });
    p.on('error', reject);
    p.on('exit', resolve);
  });
}

// The files, made fresh in the work folder: name → path.
function makeFiles(work) {
  const made = spawnSync('/usr/bin/python3', [path.join(ROOT, 'bench/pages_peer/make_docs.py'), work, '1', '79'], { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`make_docs.py: ${made.stderr}`);
  const book = path.join(work, 'bảng số liệu.xlsx');
  const py = spawnSync('/usr/bin/python3', ['-c', `
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Số liệu'
ws.append(['Mã', 'Tên', 'Quý 1', 'Quý 2', 'Quý 3', 'Quý 4', 'Tổng', 'Trung bình'])
for r in range(2, 2002):
    ws.append([r - 1, f'Đơn vị {r - 1}', r * 3 % 97, r * 7 % 89, r * 11 % 83, r * 13 % 79,
               f'=SUM(C{r}:F{r})', f'=AVERAGE(C{r}:F{r})'])
wb.save(sys.argv[1])
`, book], { encoding: 'utf8' });
  if (py.status !== 0) throw new Error(`workbook: ${py.stderr}`);
  const deck = path.join(work, 'trình chiếu.pptx');
  copyFileSync(path.join(ROOT, 'tests/fixtures/pptx/lo-wide.pptx'), deck);
  const docs = spawnSync(path.join(BUILD, 'bin/make-doc-files'), [work, 'unicode'], { encoding: 'utf8' });
  if (docs.status !== 0) throw new Error(`make-doc-files: ${docs.stderr}`);
  return {
    docx1: path.join(work, 'report_1p.docx'), docx76: path.join(work, 'report_79p.docx'),
    xlsx: book, pptx: deck, doc: path.join(work, 'unicode.doc'),
  };
}

// One cold window launch: milestones in seconds from the kernel starting the process.
async function windowLaunch(file, work, build = BUILD) {
  const out = mkdtempSync(path.join(work, 'window-'));
  const home = path.join(out, 'home');
  mkdirSync(path.join(home, 'Downloads'), { recursive: true });
  await run('timeout', ['300', 'xvfb-run', '-a', '-s', '-screen 0 1400x1000x24', path.join(build, 'bin', 'zaza-office'), file], {
    HOME: home, ZAZA_SELFTEST: out, ZAZA_SELFTEST_CASE: 'launch', NO_AT_BRIDGE: '1', GSETTINGS_BACKEND: 'memory',
  });
  let r;
  try { r = JSON.parse(readFileSync(path.join(out, 'result.json'), 'utf8')); } catch { return { error: 'no result' }; }
  const d = r.done || {};
  const l = d.launch || {};
  const t0 = r.launch.exec || r.launch.started;
  const s = (v) => (typeof v === 'number' ? (v - t0) / 1000 : null);
  if (!l.first) return { error: `no first page: ${JSON.stringify(r.failures)}` };
  if (TIMELINE) console.log(timeline(r, t0));
  return {
    main: s(r.launch.started), navigation: s(l.navigation), parsed: s(l.parsed), sent: s(r.launch.handed),
    atPage: s(l.file), first: s(l.first), engine: s(l.engine), settled: s(l.settled), loaded: s(l.loaded),
    firstBy: l.firstBy, settledBy: l.settledBy,
  };
}

// ZAZA_LAUNCH_TIMELINE=1 prints each window launch's steps in order, seconds from the process's
// start: the shell's milestones, every route (its queue, from its start to its answer), the page's
// resources (asked → answered), its steps and its main thread's stretches busy over 50 ms.
const TIMELINE = !!process.env.ZAZA_LAUNCH_TIMELINE;
const WINDOW_ONLY = !!process.env.ZAZA_WINDOW_ONLY;
function timeline(r, t0) {
  const l = (r.done || {}).launch || {};
  const s = (v) => (typeof v === 'number' ? ((v - t0) / 1000).toFixed(3) : '-');
  const rows = [];
  for (const [k, v] of Object.entries(r.launch.marks || {})) rows.push([v, `shell ${k}`]);
  for (const [p, q, a, b] of r.launch.routes || []) rows.push([a, `route ${q} ${p} ${s(a)} → ${s(b)} (${Math.round(b - a)} ms)`]);
  for (const [p, a, b] of l.resources || []) rows.push([a, `page asks ${p} ${s(a)} → ${s(b)}`]);
  for (const [k, v] of Object.entries(l.steps || {})) if (v) rows.push([v, `page ${k}`]);
  for (const [a, ms] of l.stalls || []) rows.push([a, `page busy ${ms} ms`]);
  for (const k of ['navigation', 'parsed', 'file', 'first', 'engine', 'loaded']) if (l[k]) rows.push([l[k], `page ${k}`]);
  if (r.launch.handed) rows.push([r.launch.handed, 'shell hands the file over']);
  rows.sort((a, b) => a[0] - b[0]);
  return rows.map(([v, t]) => `  ${s(v)} ${t}`).join('\n');
}

// What is shown of page 1 of a document (the window's self-test uses the same test).
const FIRST_PAGE = readFileSync(path.join(ROOT, 'vura-ziroda-dud/src/shell/firstpage.js'), 'utf8');

// In the page: from `t` (ms since the epoch) to page 1 of `name` first shown and settled (ms).
async function settle(shownNow, name, t) {
  let last = null, first = null, settled = null, firstBy = null, settledBy = null;
  for (let i = 0; i < 12000; i++) {
    const now = shownNow(name);
    if (now !== last) {
      last = now;
      if (now && first === null) { first = Date.now(); firstBy = now; }
      settled = Date.now();
      settledBy = now;
    }
    if (first !== null && Date.now() - settled > 2000 && !String(now).startsWith('document native')) break;
    await new Promise((r) => setTimeout(r, 25));
  }
  return { first: first === null ? null : first - t, settled: settled - t, firstBy, settledBy };
}

// One Chromium launch: its start (to a page to load into), then the file chosen on the loaded
// page, to page 1 shown and settled. Seconds.
async function chromiumLaunch(file, base, work) {
  const profile = mkdtempSync(path.join(work, 'chromium-'));
  const t0 = Date.now();
  const browser = await launchChromium(profile);
  try {
    const page = browser.pages()[0] || (await browser.newPage());
    const started = (Date.now() - t0) / 1000;
    await page.goto(`${base}/`);
    await page.waitForFunction(() => !!window.__zazaShell, null, { timeout: 120000 });
    await page.waitForTimeout(500);
    const name = path.basename(file);
    // Timed from the file's choice: Playwright hands it to the page's input first.
    const t1 = Date.now();
    await page.locator('#file').setInputFiles(file);
    const laps = await page.evaluate(`${FIRST_PAGE}\n(${settle})(zazaFirstPageShown, ${JSON.stringify(name)}, ${t1})`);
    if (laps.first === null) return { error: 'no first page' };
    return { started, first: laps.first / 1000, settled: laps.settled / 1000, firstBy: laps.firstBy, settledBy: laps.settledBy };
  } finally {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

const MARKS = ['main', 'navigation', 'parsed', 'sent', 'atPage', 'first', 'engine', 'settled'];
const windowLine = (w) => w.error || MARKS.map((m) => `${m} ${f2(w[m])}`).join(', ') + ` [${w.firstBy} → ${w.settledBy}]`;

const median = (v) => {
  const s = v.filter((x) => typeof x === 'number').sort((a, b) => a - b);
  if (!s.length) return null;
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const f2 = (v) => (typeof v === 'number' ? v.toFixed(2) : '-');

const work = mkdtempSync(path.join(tmpdir(), 'zaza-launch-bench-'));
const { server, base } = await startServer(7200);
try {
  const files = makeFiles(work);
  const OTHER = process.env.ZAZA_OTHER_WINDOW;
  const got = Object.fromEntries(KINDS.map((k) => [k, { window: [], other: [], chromium: [], load: [] }]));
  for (let round = 1; round <= ROUNDS; round++) {
    for (const kind of KINDS) {
      const la = loadavg()[0];
      const w = await windowLaunch(files[kind], work);
      const o = OTHER ? await windowLaunch(files[kind], work, OTHER) : null;
      const c = WINDOW_ONLY ? { error: 'not run' } : await chromiumLaunch(files[kind], base, work);
      if (o) got[kind].other.push(o);
      got[kind].window.push(w);
      got[kind].chromium.push(c);
      got[kind].load.push(la);
      console.log(`round ${round} ${kind} (load ${la.toFixed(1)}): window ` +
        windowLine(w) + (o ? `; other window ${windowLine(o)}` : '') +
        `; Chromium ` + (c.error || `start ${f2(c.started)} + file to page ${f2(c.first)} = ${f2(c.started + c.first)}, settled ${f2(c.settled)} [${c.firstBy} → ${c.settledBy}]`));
    }
  }
  console.log(`\nmedians over ${ROUNDS} rounds, seconds (window from the process start; Chromium its start + file to page 1):`);
  for (const kind of KINDS) {
    const g = got[kind];
    const w = (m) => median(g.window.map((x) => x[m]));
    if (OTHER) console.log(`${kind} other window: ${MARKS.map((m) => `${m} ${f2(median(g.other.map((x) => x[m])))}`).join(', ')}`);
    const cFirst = median(g.chromium.map((x) => (x.error ? null : x.started + x.first)));
    const line = MARKS.map((m) => `${m} ${f2(w(m))}`).join(', ');
    console.log(`${kind} (load ${f2(Math.min(...g.load))}–${f2(Math.max(...g.load))}): window ${line}; ` +
      `Chromium start ${f2(median(g.chromium.map((x) => x.started)))} + file to page ${f2(median(g.chromium.map((x) => x.first)))}` +
      ` = ${f2(cFirst)}, settled ${f2(median(g.chromium.map((x) => x.settled)))}; window first / Chromium ${cFirst ? (w('first') / cFirst).toFixed(2) : '-'}`);
  }
} finally {
  server.stdin.end();
  rmSync(work, { recursive: true, force: true });
}
