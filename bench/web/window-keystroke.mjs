// Benchmark (not a test): a typed letter to the new picture of its page, in the real window under
// Xvfb against Chromium, on the 79-page document, 20 letters on page 1 and on page 40. The window
// runs build/bin/zaza-office in its self-test case "typing" (keys sent through GTK as a user's
// arrive); Chromium runs keystroke.mjs against tools/testserver. Rounds alternate the two, so both
// meet the same load; the load average is printed with each run.
// Each window letter is timed twice: from the page's key-down, as keystroke.mjs times Chromium's,
// and from the moment the key went to GTK (which adds the way from the window to the page).
// Run: node bench/web/window-keystroke.mjs [letters per page, default 20] [rounds, default 2]
// ZAZA_WINDOW_ONLY=1 leaves Chromium out; ZAZA_KEEP=<dir> keeps each window run's result.json.
import { spawn } from 'node:child_process';
import { copyFileSync, mkdtempSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeLongDocx } from './longdoc.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const BUILD = process.env.ZAZA_BUILD_DIR || path.join(ROOT, 'build');
const LETTERS = Number(process.argv[2] || 20);
const ROUNDS = Number(process.argv[3] || 2);
const PAGES = [1, 40];

function run(cmd, args, env) {
  return new Promise((resolve, reject) => {
    const p = spawn(cmd, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    p.stdout.on('data', (d) => { out += d; });
    p.stderr.on('data', () => {});
    p.on('error', reject);
    p.on('exit', () => resolve(out));
  });
}

const q = (v, f) => v[Math.min(v.length - 1, Math.floor(f * v.length))];
const fig = (v) => {
  const s = v.filter((x) => typeof x === 'number').sort((a, b) => a - b);
  return s.length ? `${q(s, 0.5).toFixed(0)} ms (p90 ${q(s, 0.9).toFixed(0)})` : 'none';
};

async function windowRun(docx, work) {
  const out = path.join(work, `out-${Date.now()}`);
  const home = path.join(work, 'home');
  mkdirSync(out, { recursive: true });
  mkdirSync(path.join(home, 'Downloads'), { recursive: true });
  await run('timeout', ['1200', 'xvfb-run', '-a', '-s', '-screen 0 1400x1000x24', path.join(BUILD, 'bin', 'zaza-office'), docx], {
    HOME: home, ZAZA_SELFTEST: out, ZAZA_SELFTEST_CASE: 'typing', ZAZA_SELFTEST_PAGES: PAGES.join(','),
    ZAZA_SELFTEST_LETTERS: String(LETTERS), NO_AT_BRIDGE: '1', GSETTINGS_BACKEND: 'memory',
  });
  let r;
  try { r = JSON.parse(readFileSync(path.join(out, 'result.json'), 'utf8')); } catch { return 'no result'; }
  // ZAZA_KEEP: a directory where each window run's result (every letter's stages) is kept.
  if (process.env.ZAZA_KEEP) {
    mkdirSync(process.env.ZAZA_KEEP, { recursive: true });
    copyFileSync(path.join(out, 'result.json'), path.join(process.env.ZAZA_KEEP, `window-${Date.now()}.json`));
  }
  if (!r.ok) return `failed: ${JSON.stringify(r.failures)}`;
  const isolation = `cross-origin isolated: ${r.done.isolated} (secure context: ${r.done.secure}, SharedArrayBuffer: ${r.done.shared}), layouts read in the key's frame: ${JSON.stringify(r.done.early)}\n    `;
  return isolation + PAGES.map((pg) => {
    const laps = r.laps.filter((l) => l.page === pg);
    const work1 = (r.done.work || {})[pg] || {};
    const stage = (k) => {
      const v = laps.map((l) => (l.stages || {})[k]).filter((x) => typeof x === 'number').sort((a, b) => a - b);
      return v.length ? `${k} ${q(v, 0.5).toFixed(1)}` : `${k} -`;
    };
    return `page ${pg}: ${fig(laps.map((l) => l.fromKeydown))} from key-down, ${fig(laps.map((l) => l.fromKey))} from GTK, ` +
      `${laps.filter((l) => l.mailbox).length} of ${laps.length} letters through the mailbox` +
      ` (engine layout ${fig(work1.layoutMs || [])}, raster drawn ${fig(work1.putMs || [])})` +
      `\n      stages (median ms from the key-down): ${['input', 'posted', 'inputEnd', 'frame', 'task', 'laid', 'arrived', 'opsMs', 'editMs', 'applyMs', 'repaintMs'].map(stage).join(', ')}`;
  }).join('\n    ');
}

async function chromiumRun() {
  const out = await run(process.execPath, [path.join(ROOT, 'bench/web/keystroke.mjs'), String(LETTERS)], {
    NODE_PATH: path.join(ROOT, 'dadedi-zod/web/node_modules'), ZAZA_BUILD_DIR: BUILD,
  });
  return out.split('\n').filter((l) => l.trim().startsWith('page ')).map((l) => l.trim()).join('\n    ') || 'no result';
}

const work = mkdtempSync(path.join(tmpdir(), 'zaza-window-bench-'));
try {
  const docx = makeLongDocx(work, 79);
  for (let round = 1; round <= ROUNDS; round++) {
    const la = () => loadavg()[0].toFixed(1);
    let l = la();
    console.log(`round ${round}, window (load ${l}):\n    ${await windowRun(docx, work)}`);
    if (process.env.ZAZA_WINDOW_ONLY) continue;
    l = la();
    console.log(`round ${round}, Chromium (load ${l}):\n    ${await chromiumRun()}`);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
