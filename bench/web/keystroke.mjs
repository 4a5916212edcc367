// Benchmark (not a test): in Chromium against tools/testserver, the time from one typed letter to
// the new picture of its page, on a 79-page DOCX with a page of text per page, once the engine
// worker draws the pages. Letters are typed on page 1 and on page 40; each time is from the key
// press to the page's canvas showing the raster of the layout that holds the letter.
// Letters alternate between the ribbon refreshing its controls' state on key-up (as it does) and
// that refresh switched off in the page, so the two sets share the machine's load; the ribbon's
// own time per refresh is reported too.
// Run: node bench/web/keystroke.mjs [letters per page, default 20]; ZAZA_NO_SHARED=1 for the page
// without the shared mailbox; ZAZA_EACH=1 also lists each letter's layout taken in, rows put and
// canvas shown, ZAZA_EACH=2 every stage of each letter besides (ZAZA_CANVAS_CALLS=1: and its canvas
// calls); ZAZA_WRAP=1 types at the end of a full line and reports apart the letters that wrapped it.
// ZAZA_DOCX=<file> types into that document instead (its page 1 and page 40). ZAZA_XKEY=<path of
// build/bench/xkeypix>: Chromium runs headed on the display DISPLAY names and each key goes into
// the X server (XTEST) instead of through the page's automation; the tool also times the key to
// the screen's pixels changing where the letter pushes the line, reported as "outside".
// Figures (8 shared cores, 20 letters, bench/web/README.md): with the engine's and the view's
// latest work, page 1 median 38.7 to 41.5 ms and page 40 41.8 to 42.9 ms, against 54.3 to 63.9 ms
// and 68.5 to 70.0 ms before it. The README says where the milliseconds of a keystroke go.
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir, loadavg } from 'node:os';
import path from 'node:path';
import { startServer, launchChromium } from '../../tests/browser/harness.mjs';
import { makeLongDocx } from './longdoc.mjs';

// With ZAZA_ENTER_PAGES=N, Enter is pressed instead of a letter, on page 1 of an N-page document
// (e.g. 1000): each time is from the key press to the page showing the layout with the paragraph
// more.
const ENTER_PAGES = Number(process.env.ZAZA_ENTER_PAGES || 0);
const PAGES = ENTER_PAGES || 79;
const LETTERS = Number(process.argv[2] || 20);
// Letters typed first on each page and not counted: the first letters after a click run the edit's
// code paths for the first time (compiled then) and size the band canvases.
const WARMUP = Number(process.env.ZAZA_WARMUP ?? 2);
// The pause after each letter's picture: long enough by default for the native session's sync
// (120 ms after the last change) and the draft save to be done before the next letter; shorter,
// the letters meet them, as typing with short pauses does.
const PAUSE = Number(process.env.ZAZA_PAUSE ?? 1500);
// ZAZA_WRAP=1: letters typed at the end of a full line, those that wrapped it reported apart.
const WRAP = Boolean(process.env.ZAZA_WRAP);

const work = mkdtempSync(path.join(tmpdir(), 'zaza-bench-'));
const docx = process.env.ZAZA_DOCX || makeLongDocx(work, PAGES);
const XKEY = process.env.ZAZA_XKEY || '';
const { proc: server, port } = await startServer(900);
// Chromium switches for a run (space-separated), e.g. to see what one of its scheduling policies
// costs a letter: ZAZA_BROWSER_ARGS=--disable-features=DeferRendererTasksAfterInput.
const extraArgs = (process.env.ZAZA_BROWSER_ARGS || '').split(' ').filter(Boolean);
// Headed for keys from outside: its window at the screen's corner, the page as large as it.
const browser = await launchChromium(path.join(work, 'profile'), XKEY
  ? { headless: false, viewport: null, extraArgs: [...extraArgs, '--window-position=0,0', '--window-size=1280,960'] }
  : { viewport: { width: 1280, height: 860 }, extraArgs });

// One key into the X server, timed by xkeypix to the pixels where its letter pushes the line: the
// rectangle right of the caret, in the screen's pixels (the page's offset in the window is the
// window's height less the page's, the browser's bars being above it).
async function outsideKey(page) {
  const r = await page.evaluate(() => {
    const v = window.__zazaShell.editor.view;
    const cr = v.caretRect();
    const c = v.pageRectToClient(cr.pg, cr.x, cr.y, 0, cr.h);
    const top = window.screenY + window.outerHeight - window.innerHeight;
    return { x: Math.round(window.screenX + c.left) + 3, y: Math.round(top + c.top), h: Math.max(4, Math.round(c.height)) };
  });
  return new Promise((resolve) => {
    execFile(XKEY, [r.x, r.y, 120, r.h, 'a', 3000].map(String), (err, stdout) => {
      let j = null;
      try { j = JSON.parse(stdout); } catch { j = { error: String(err?.message ?? 'no answer') }; }
      resolve(j);
    });
  });
}

try {
  const page = browser.pages()[0] || (await browser.newPage());
  // ZAZA_NO_SHARED=1: the page without SharedArrayBuffer, every reply taken from its message.
  if (process.env.ZAZA_NO_SHARED) await page.addInitScript(() => { delete globalThis.SharedArrayBuffer; });
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.locator('#file').setInputFiles(docx);
  await page.waitForFunction(() => window.__zazaShell && window.__zazaShell.engineReady, null, { timeout: 120000 });
  const report = [];
  // The engine's layout time of each render, as the worker reports it.
  await page.evaluate((canvasCalls) => {
    const v = window.__zazaShell.editor.view;
    const was = v.o.onLayoutTime;
    window.__layouts = [];
    v.o.onLayoutTime = (ms) => { window.__layouts.push(ms); was(ms); };
    // And the view's own share: a worker raster to the painted canvas.
    const put = v.putPicture.bind(v);
    window.__puts = [];
    v.putPicture = (...a) => {
      const t = performance.now();
      if (window.__st && window.__st.putStart === undefined) window.__st.putStart = t - window.__st.t0;
      put(...a);
      window.__puts.push(performance.now() - t);
    };
    // The ribbon's state refresh, timed, and switched off while `__ribbonOff` is set.
    const rb = window.__zazaShell.ribbon;
    const refresh = rb.refresh.bind(rb);
    window.__refreshes = [];
    window.__ribbonOff = false;
    rb.refresh = () => {
      if (window.__ribbonOff) return;
      const t = performance.now();
      refresh();
      window.__refreshes.push(performance.now() - t);
    };
    // ZAZA_CANVAS_CALLS=1 (with ZAZA_EACH=2): each letter's canvas puts and draws until it is
    // shown, as "what source → which canvas @ms from the key: ms in the call". A draw from a
    // canvas runs the drawing recorded into that canvas before it, so its time is that work's.
    if (canvasCalls) {
      const C = CanvasRenderingContext2D.prototype;
      for (const name of ['putImageData', 'drawImage']) {
        const f = C[name];
        C[name] = function (...a) {
          const t = performance.now();
          const r = f.apply(this, a);
          const st = window.__st;
          if (st && st.shown === undefined) {
            const from = `${a[0]?.width ?? ''}x${a[0]?.height ?? ''}`;
            (st.calls ??= []).push(`${name} ${from}→${this.canvas.width}x${this.canvas.height}@${(t - st.t0).toFixed(1)}: ${(performance.now() - t).toFixed(2)}`);
          }
          return r;
        };
      }
    }
    // Where a letter's time goes: marks from the key-down (`__lapT0`), the first of each kind.
    window.__stages = [];
    window.__st = null;
    const mark = (k, t = performance.now()) => {
      if (window.__st && window.__st[k] === undefined) window.__st[k] = t - window.__st.t0;
    };
    window.__zazaShell.session.model.onChange(() => mark('edit'));
    // The layout handed to the editor, from its message or read from the shared mailbox in the
    // key's frame (then the message listeners below see it only after the letter is shown).
    const ed = window.__zazaShell.editor;
    const apply = ed.applyRender.bind(ed);
    ed.applyRender = (r) => {
      mark('applied');
      const out = apply(r);
      mark('appliedEnd');
      return out;
    };
    const pm = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function (m, t) {
      if (m && m.type === 'render') {
        mark('posted');
        if (!this.__staged) {
          this.__staged = true;
          // Listeners run after the controller's own handler: the event's stamp is its arrival.
          this.addEventListener('message', (ev) => {
            const d = ev.data || {};
            if (d.type === 'rendered') {
              // The worker's clock and the page's share their origin's epoch.
              if (typeof d.startedAt === 'number') {
                mark('laying', d.startedAt - performance.timeOrigin);
                mark('laid', d.startedAt - performance.timeOrigin + d.layoutMs);
              }
              mark('arrived', ev.timeStamp);
              mark('takenIn');
              if (window.__st && window.__st.layoutMs === undefined) window.__st.layoutMs = d.layoutMs;
              if (window.__st && window.__st.metaKB === undefined) window.__st.metaKB = d.meta.length / 1024;
            } else if (d.type === 'page' && window.__st && d.i === window.__st.pg) {
              if (typeof d.startedAt === 'number') {
                mark('painting', d.startedAt - performance.timeOrigin);
                mark('painted', d.startedAt - performance.timeOrigin + d.rasterMs);
              }
              mark('rows', ev.timeStamp);
              mark('rowsPut');
              if (window.__st && window.__st.rasterMs === undefined) window.__st.rasterMs = d.rasterMs;
            }
          });
        }
      }
      return pm.call(this, m, t);
    };
  }, Boolean(process.env.ZAZA_CANVAS_CALLS));
  for (const pg of ENTER_PAGES ? [0] : [0, 39]) {
    await page.evaluate((pg) => document.querySelector(`#view .pagebox[data-page="${pg}"]`).scrollIntoView(), pg);
    await page.waitForSelector(`#view .pagebox[data-page="${pg}"] canvas.page[data-shown="worker"]`);
    // Click into the middle of the page's third line of text.
    const at = await page.evaluate((pg) => {
      const v = window.__zazaShell.editor.view;
      const line = v.geom.lines().filter((l) => l.pg === pg)[2];
      const s = line.stops[Math.floor(line.stops.length / 2)];
      const c = v.pageRectToClient(pg, s.x, line.y + line.h / 2);
      return { x: c.left, y: c.top };
    }, pg);
    await page.mouse.click(at.x, at.y);
    const wrapped = [];
    let lastWrapped = false;
    let fill = 0;
    const unwrapped = [];
    const times = [];
    const timesOff = [];
    const all = [];
    const outside = [];
    const outsideErrors = [];
    for (let k = -WARMUP; k < LETTERS; k++) {
      const off = k % 2 !== 0;
      await page.evaluate((off) => { window.__ribbonOff = off; }, off);
      // ZAZA_WRAP=1: the letters lengthen the last word of a full line (the first line on the
      // page that its paragraph goes on from, else the page's longest line) until one pushes that
      // word to the next line (those before it are not counted); from then on the letter is taken
      // back (Backspace, not timed) before the next, so every later letter wraps the line again.
      // The paragraph's line starts before and after each letter tell which letters wrapped.
      if (WRAP && lastWrapped) {
        await page.keyboard.press('Backspace');
        await page.waitForTimeout(PAUSE);
      }
      const wrapAt = WRAP ? await page.evaluate(([pg, first]) => {
        const v = window.__zazaShell.editor.view;
        if (first) {
          const texts = v.texts();
          const lines = v.geom.lines().filter((l) => l.pg === pg);
          const longest = (a, b) => (b.stops[b.stops.length - 1].x > a.stops[a.stops.length - 1].x ? b : a);
          const line = lines.find((l, i) => i + 1 < lines.length && lines[i + 1].stops[0].p === l.stops[l.stops.length - 1].p) ?? lines.reduce(longest);
          const p = line.stops[line.stops.length - 1].p;
          let ch = Math.max(...line.stops.filter((s) => s.p === p).map((s) => s.ch));
          while (ch > 0 && /\s/.test(texts[p][ch - 1])) ch--;
          v.placeCaret({ p, ch });
        }
        const { p, ch } = v.caret;
        window.__starts = () => v.geom.lines().filter((l) => l.stops.some((s) => s.p === p)).map((l) => Math.min(...l.stops.filter((s) => s.p === p).map((s) => s.ch)));
        return { p, ch, starts: window.__starts() };
      }, [pg, k === -WARMUP]) : null;
      // From the key-down to the page's canvas showing the worker's picture of a layout that
      // holds the letter (measured in the page).
      await page.evaluate(([pg, enter]) => {
        const c = document.querySelector(`#view .pagebox[data-page="${pg}"] canvas.page`);
        const ed = window.__zazaShell.editor;
        // Letters: the characters of the text; Enters: the paragraphs.
        const count = () => (enter ? ed.view.meta.text.length : ed.view.meta.text.join('').length);
        const n = enter ? count() : ed.view.texts().join('').length;
        window.__lap = new Promise((resolve) => {
          let t0 = 0;
          const early = () => window.__zazaShell.docWorker?.early.renders ?? 0;
          const earlyRows = () => window.__zazaShell.docWorker?.early.pages ?? 0;
          document.addEventListener('keydown', () => {
            t0 = performance.now();
            window.__st = { t0, pg, early0: early(), earlyRows0: earlyRows() };
          }, { capture: true, once: true });
          const obs = new MutationObserver(() => {
            const laid = ed.view.meta && count() === n + 1;
            if (t0 && laid && c.dataset.shown === 'worker' && c.dataset.v === ed.view.pageV) {
              obs.disconnect();
              const t = performance.now() - t0;
              // The marks of messages handled after this one still land in this letter's record.
              window.__st.shown = t;
              window.__st.early = early() > window.__st.early0;
              window.__st.earlyRows = earlyRows() > window.__st.earlyRows0;
              window.__stages.push(window.__st);
              resolve(t);
            }
          });
          obs.observe(c, { attributes: true, attributeFilter: ['data-v'] });
        });
      }, [pg, ENTER_PAGES > 0]);
      let out = null;
      if (XKEY && !ENTER_PAGES) out = await outsideKey(page);
      else await page.keyboard.press(ENTER_PAGES ? 'Enter' : 'a');
      // A key that never reached the page (a key from outside with the focus elsewhere) ends the run.
      const t = await page.evaluate(() => Promise.race([window.__lap, new Promise((r) => setTimeout(() => r(-1), 30000))]));
      if (t < 0) throw new Error(`letter ${k + WARMUP + 1} on page ${pg + 1} never showed${out ? ` (outside: ${JSON.stringify(out)})` : ''}`);
      if (out && k >= 0) {
        if (typeof out.ms === 'number') outside.push(out.ms);
        else outsideErrors.push(out.error);
      }
      if (wrapAt) {
        // Not a wrap: every line start after the letter moved by the letter alone.
        const starts = await page.evaluate(() => window.__starts());
        lastWrapped = !(starts.length === wrapAt.starts.length && starts.every((c, i) => c === wrapAt.starts[i] + (wrapAt.starts[i] > wrapAt.ch ? 1 : 0)));
        if (k >= 0) (lastWrapped ? wrapped : unwrapped).push(t);
        // The stages below are those of the letters that wrapped.
        await page.evaluate((w) => { window.__stages[window.__stages.length - 1].wrapped = w; }, lastWrapped);
      }
      if (k >= 0 && WRAP && wrapped.length === 0 && fill++ < 80) {
        // The line is not full yet: letters until it wraps are not counted.
        unwrapped.pop();
        await page.evaluate(() => window.__stages.pop());
        k--;
      } else if (k >= 0) {
        (off ? timesOff : times).push(t);
        all.push(t);
      }
      // Let the worker finish the pages near view before the next letter.
      await page.waitForTimeout(PAUSE);
      if (k === -1) await page.evaluate(() => { window.__stages.length = 0; window.__refreshes.length = 0; window.__layouts.length = 0; window.__puts.length = 0; });
    }
    times.sort((a, b) => a - b);
    timesOff.sort((a, b) => a - b);
    all.sort((a, b) => a - b);
    const q = (f, t = times) => t[Math.min(t.length - 1, Math.floor(f * t.length))];
    const refreshes = (await page.evaluate(() => window.__refreshes.splice(0))).sort((a, b) => a - b);
    const layouts = (await page.evaluate(() => window.__layouts.splice(0))).sort((a, b) => a - b);
    const lay = layouts.length ? layouts[Math.floor(layouts.length / 2)] : NaN;
    const puts = (await page.evaluate(() => window.__puts.splice(0))).sort((a, b) => a - b);
    const put = puts.length ? puts[Math.floor(puts.length / 2)] : NaN;
    // Median of each mark over the letters (ribbon refresh on and off alike).
    const stages = (await page.evaluate(() => window.__stages.splice(0))).filter((st) => !WRAP || st.wrapped);
    if (process.env.ZAZA_EACH) report.push(`each letter, layout handed/taken in/rows put/shown: ${stages.map((st) => [st.applied, st.appliedEnd, st.putStart, st.shown].map((x) => x?.toFixed(1)).join('/')).join(' ')}`);
    const early = stages.filter((st) => st.early).length;
    const earlyRows = stages.filter((st) => st.earlyRows).length;
    const stageNames = ['edit', 'posted', 'laying', 'laid', 'layoutMs', 'arrived', 'takenIn', 'applied', 'painting', 'painted', 'rasterMs', 'rows', 'rowsPut', 'shown', 'metaKB'];
    // ZAZA_EACH=2: every stage of each letter (with ZAZA_WRAP=1, of each letter that wrapped), to
    // see which one a slow letter waited for; putStart: its rows put into the canvas, from the
    // mailbox or a message.
    if (process.env.ZAZA_EACH === '2') {
      for (const [n, st] of stages.entries()) {
        const marks = [...stageNames, 'putStart'].map((k) => `${k} ${typeof st[k] === 'number' ? st[k].toFixed(1) : '-'}`).join(', ');
        report.push(`page ${pg + 1} letter ${n + 1}: ${marks}; layout read in the frame ${st.early ? 'yes' : 'no'}, rows ${st.earlyRows ? 'yes' : 'no'}${st.calls ? '; ' + st.calls.join(' ') : ''}`);
      }
    }
    const stageText = stageNames
      .map((k) => {
        const v = stages.map((st) => st[k]).filter((x) => typeof x === 'number').sort((a, b) => a - b);
        return v.length ? `${k} ${v[Math.floor(v.length / 2)].toFixed(1)}` : `${k} -`;
      }).join(', ');
    report.push(`page ${pg + 1} stages (median ms from the key: the model's change, the render posted, the worker laying out` +
      ` and done, the reply handled and taken in, the worker painting the rows and done, the changed rows handled and put in,` +
      ` the canvas shown; layoutMs and rasterMs` +
      ` in the worker; metaKB the reply's meta; applied: the layout handed to the editor): ${stageText};` +
      ` the layout read in the key's frame for ${early} of ${stages.length} letters, the changed rows for ${earlyRows}`);
    report.push(`page ${pg + 1}, all ${all.length} letters: median ${q(0.5, all).toFixed(1)} ms, p90 ${q(0.9, all).toFixed(1)} ms` +
      ` (${all.map((t) => t.toFixed(0)).join(' ')})`);
    if (WRAP) {
      const line = (v) => (v.sort((a, b) => a - b).length ? `median ${q(0.5, v).toFixed(1)} ms, p90 ${q(0.9, v).toFixed(1)} ms (${v.map((t) => t.toFixed(0)).join(' ')})` : 'none');
      report.push(`page ${pg + 1}, ${wrapped.length} letters that wrapped their line: ${line(wrapped)}; ${unwrapped.length} that did not: ${line(unwrapped)}`);
    }
    if (XKEY) {
      outside.sort((a, b) => a - b);
      report.push(`page ${pg + 1} outside (XTEST key to the screen's pixels): ` + (outside.length
        ? `median ${q(0.5, outside).toFixed(1)} ms, p90 ${q(0.9, outside).toFixed(1)} ms (${outside.map((t) => t.toFixed(0)).join(' ')})`
        : 'none') + (outsideErrors.length ? `; ${outsideErrors.length} not seen: ${[...new Set(outsideErrors)].join(', ')}` : ''));
    }
    report.push(`page ${pg + 1}, ribbon refresh on: median ${q(0.5).toFixed(1)} ms, p90 ${q(0.9).toFixed(1)} ms, min ${times[0].toFixed(1)} ms` +
      ` (engine layout per render: median ${lay} ms; the view's drawing of a raster: median ${put.toFixed(1)} ms)` +
      `\n    ribbon refresh off: median ${q(0.5, timesOff).toFixed(1)} ms, p90 ${q(0.9, timesOff).toFixed(1)} ms,` +
      ` min ${timesOff[0].toFixed(1)} ms; one ribbon refresh: median ${q(0.5, refreshes).toFixed(2)} ms,` +
      ` max ${refreshes[refreshes.length - 1].toFixed(2)} ms (${refreshes.length} refreshes)`);
  }
  const load = loadavg().map((x) => x.toFixed(2)).join(' ');
  console.log(`keystroke to repainted page, ${PAGES}-page document, ${LETTERS} letters each, ${PAUSE} ms apart${extraArgs.length ? `, Chromium with ${extraArgs.join(' ')}` : ''} (load average ${load}):\n  ${report.join('\n  ')}`);
} finally {
  await browser.close();
  server.stdin.end();
  rmSync(work, { recursive: true, force: true });
}
