// User scripts in the page: custom sheet functions over the shown sheet, macros over the open
// document's model, the macro recorder, and the read-only view of a file's VBA project.
import { CustomFnEngine, validName } from './customfn.js';
import { ASYNC_WASM } from './sandbox.js';
import { createScriptRunner } from './runner.js';
import { occurrenceRuns } from './hostcopy.js';
import { diffParas } from '../ops/diff.js';
import { byteToChar, clampBoundary } from '../ops/utf8.js';
import { postJson } from '../sheet/requests.js';

// Enough for any sheet: the ranged snapshot answers input texts and stored numbers as well.
const WHOLE_SHEET = { r0: 1, c0: 1, r1: 1048576, c1: 16384 };
// Cells per "/xlsx-customfn" request (the route refuses longer lists whole).
const WRITE_CHUNK = 5000;

export const MACRO_PROMPT = 'Macro (JavaScript, hỗ trợ await). API: zaza.doc.get(i) / set(i, text) / replaceAll(tìm, thay) / '
  + 'insert(p, ch, text) / paragraphs() / count(); zaza.ui.toast(msg); await zaza.net.fetch(url) (qua máy chủ trung gian)';
export const MACRO_DEFAULT = 'zaza.ui.toast("Đoạn: " + zaza.doc.count())';
/** A macro run's time limit. */
export const MACRO_RUN_MS = 4000;

/**
 * A lookup of cell values from a ranged snapshot, typed as the sheet holds them: the stored number
 * of a number cell, TRUE or FALSE as a boolean, anything else as a text (a text of digits stays a
 * text); a missing cell is empty. Display texts are never read as numbers: "1,234.57" is 1234.5678.
 */
export function snapshotLookup(snap) {
  const by = (list) => new Map((list || []).map(([c, r, t]) => [`${c},${r}`, t]));
  const nums = by(snap.numbers);
  const inputs = by(snap.inputs);
  const shown = by(snap.values);
  const bool = (t) => (/^(TRUE|FALSE)$/.test(t) ? t === 'TRUE' : null);
  return (c, r) => {
    const k = `${c},${r}`;
    if (nums.has(k)) return Number(nums.get(k));
    const input = inputs.get(k);
    if (input !== undefined && !input.startsWith('=')) {
      // An apostrophe keeps a text that would read as something else a text.
      if (input.startsWith("'")) return { text: input.slice(1) };
      return bool(input) ?? { text: input };
    }
    const t = shown.get(k);
    if (t === undefined) return '';
    return bool(t) ?? { text: t };
  };
}

/**
 * The ops of a recording replayed on paragraph texts, as model edits: each op's byte offset is
 * moved to a letter boundary within the paragraph's current text, so a text changed since the
 * recording is never cut inside a letter. Calls `edit` with { kind, p, ch, n?, text? }.
 */
export function replayOps(ops, texts, edit) {
  const paras = texts.slice();
  for (const op of ops || []) {
    if (!Array.isArray(op)) continue;
    const [kind, p, at, payload] = op;
    if (!Number.isInteger(p) || p < 0 || p >= paras.length) continue;
    const t = paras[p];
    const from = clampBoundary(t, Math.max(0, Math.trunc(Number(at) || 0)));
    const ch = byteToChar(t, from);
    if (kind === 'ins') {
      const s = String(payload ?? '');
      paras[p] = t.slice(0, ch) + s + t.slice(ch);
      edit({ kind, p, ch, text: s });
    } else if (kind === 'del') {
      const n = Math.trunc(Number(payload)) || 1;
      const end = byteToChar(t, clampBoundary(t, from + n));
      if (end <= ch) continue;
      paras[p] = t.slice(0, ch) + t.slice(end);
      edit({ kind, p, ch, n: end - ch });
    } else if (kind === 'splitp') {
      paras.splice(p, 1, t.slice(0, ch), t.slice(ch));
      edit({ kind, p, ch });
    } else if (kind === 'joinp') {
      if (p + 1 >= paras.length) continue;
      paras.splice(p, 2, t + paras[p + 1]);
      edit({ kind, p, ch: t.length });
    }
  }
  return paras;
}

/** The model edit of one replayed op. */
export function modelEdit(m) {
  return (e) => {
    if (e.kind === 'ins') m.insertAt(e.p, e.ch, e.text);
    else if (e.kind === 'del') m.deleteAt(e.p, e.ch, e.n);
    else if (e.kind === 'splitp') m.splitPara(e.p, e.ch);
    else if (e.kind === 'joinp') m.joinParas(e.p);
  };
}

/** The host functions a macro gets over a model (none: an empty document that ignores writes). */
export function zazaApi(getModel, { toast = () => {}, fetchJson } = {}) {
  const texts = () => { const m = getModel(); return m ? m.snapshot() : []; };
  const idx = (i) => Math.trunc(Number(i));
  return {
    get: (i) => texts()[idx(i)] ?? '',
    set: (i, text) => {
      const m = getModel();
      const p = idx(i);
      if (m && p >= 0 && p < texts().length) m.setParaText(p, String(text));
    },
    insert: (p, ch, text) => {
      const m = getModel();
      const k = idx(p);
      if (m && k >= 0 && k < texts().length) m.insertAt(k, Math.max(0, idx(ch) || 0), String(text));
    },
    replaceAll: (find, repl) => {
      const m = getModel();
      const a = String(find ?? '');
      if (!m || a === '') return 0;
      const b = String(repl ?? '');
      let n = 0;
      const all = texts();
      for (let p = 0; p < all.length; p++) {
        // From the end, so earlier offsets stay valid; occurrences that follow one another are one
        // edit (the same text, and a fraction of the work on a long paragraph).
        const runs = occurrenceRuns(all[p], a);
        for (let k = runs.length - 1; k >= 0; k--) m.replaceText(p, runs[k][0], runs[k][1] * a.length, b.repeat(runs[k][1]));
        for (const [, count] of runs) n += count;
      }
      return n;
    },
    count: () => texts().length,
    paragraphsJson: () => JSON.stringify(texts()),
    toast: (msg) => { toast(String(msg), 'info'); },
    fetch: async (url, optsJson) => {
      let o = {};
      try { o = optsJson ? JSON.parse(optsJson) || {} : {}; } catch { o = {}; }
      const body = { url: String(url), method: o.method || 'GET', headers: o.headers || {}, body: o.body ?? '' };
      try {
        return JSON.stringify(await fetchJson('/broker-fetch', body));
      } catch (e) {
        return JSON.stringify({ ok: false, error: String((e && e.message) || e) });
      }
    },
  };
}

// The answer of a JSON route whatever its status (the fetch route's refusal is itself the answer).
async function postJsonAnyStatus(path, body) {
  const r = await fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  return r.json();
}

/** The page's script functions. */
export function installScripts(app, { runner = null } = {}) {
  let engine = null;
  let scripts = runner;
  let recording = null; // paragraph texts when recording began
  let lastMacro = null;
  const toast = (...a) => app.toast(...a);
  const model = () => (app.session && app.session.model) || null;
  const vs = () => (app.sheet && app.sheet.vs) || null;

  // Scripts run in a worker of their own, started with the first one.
  function scriptRunner() {
    if (!scripts) scripts = createScriptRunner();
    return scripts;
  }

  function fnEngine() {
    if (!engine) engine = new CustomFnEngine({ call: (source, args) => scriptRunner().call(source, args) });
    return engine;
  }

  async function defineCustomFnPrompt() {
    scriptRunner().warm('fn');
    const name = await app.openDialog('Hàm tùy chỉnh', 'Tên hàm (ví dụ THUE):', { placeholder: 'THUE' }, 'Tiếp');
    if (name === null) return;
    if (!validName(name)) { toast('Tên hàm không hợp lệ', 'err'); return; }
    const NAME = name.trim().toUpperCase();
    const src = await app.openDialog(`Hàm ${NAME}(args)`, 'Mã JS trên mảng args[] (ví dụ args[0]*args[1]):',
      { placeholder: 'args[0] * args[1]' }, 'Lưu & tính');
    if (src === null || src.trim() === '') return;
    fnEngine().define(NAME, src);
    const n = await runCustomFns({ quiet: true });
    if (n > 0) toast(`Đã tính ${n} ô với ${NAME}`, 'ok');
    else toast(`Đã lưu hàm ${NAME} (chưa có ô nào dùng)`, 'ok');
  }

  /** Computes the custom cells of the shown sheet and stores them; the number computed. */
  async function runCustomFns({ quiet = false } = {}) {
    const v = vs();
    if (!engine || engine.list().length === 0 || !v || !v.extent) return 0;
    const sheet = v.active;
    let snap;
    try { snap = await v.getJson('/xlsx-snapshot', { sheet, ...WHOLE_SHEET }); } catch { return 0; }
    if (!snap || !snap.ok) return 0;
    const cells = (snap.formulas || []).map(([c, r, f]) => ({ c, r, f })).filter((x) => engine.isCustom(x.f));
    if (!cells.length) return 0;
    app.status(`đang tính hàm tùy chỉnh (0/${cells.length})`, true, true);
    const done = await engine.run(cells, snapshotLookup(snap), {
      onProgress: (i, n) => app.status(`đang tính hàm tùy chỉnh (${i}/${n})`, true, true),
    });
    if (!done.length) { app.status('', true); return 0; }
    let j = null;
    for (let i = 0; i < done.length; i += WRITE_CHUNK) {
      const part = done.slice(i, i + WRITE_CHUNK).map((x) => ({ c: x.c, r: x.r, f: x.f, v: x.value }));
      try { j = await postJson('/xlsx-customfn', { sheet, cells: part }); } catch { j = null; }
      if (!j || !j.ok) {
        app.status('lỗi lưu hàm tùy chỉnh', true);
        if (i > 0) v.vsRefreshTiles(null, null, null, true);
        return 0;
      }
    }
    if (j.extent) {
      for (const x of done) v.vals.delete(`${x.r},${x.c}`);
      v.vsRefreshTiles(j.extent, j.v, null, true);
    }
    app.status('', true);
    const timedOut = done.filter((x) => x.value === '#TIMEOUT').length;
    if (timedOut) toast(`${timedOut} ô chạy quá thời gian cho phép`, 'err', 5000);
    if (!quiet) toast(`Đã tính ${done.length} hàm tùy chỉnh`, 'ok');
    return done.length;
  }

  async function runMacro(code) {
    // The macro's edits go to the document it began on: once another is open they are dropped.
    const m = model();
    const host = zazaApi(() => (m && model() === m ? m : null), { toast, fetchJson: postJsonAnyStatus });
    const r = await scriptRunner().macro(code, { paras: m ? () => m.snapshot() : null, host },
      { moduleAddress: ASYNC_WASM, timeoutMs: MACRO_RUN_MS });
    if (r.ok) toast('Đã chạy macro', 'ok');
    else toast(`Lỗi macro: ${r.error}`, 'err', 6000);
    return r;
  }

  async function runMacroPrompt() {
    if (!model()) { toast('Mở một tài liệu để chạy macro', 'err'); return null; }
    scriptRunner().warm('macro');
    const code = window.prompt(MACRO_PROMPT, MACRO_DEFAULT);
    if (code === null || code.trim() === '') return null;
    return runMacro(code);
  }

  function toggleMacroRecord() {
    const m = model();
    if (!m) { toast('Mở một tài liệu để ghi macro', 'err'); return; }
    if (!recording) {
      recording = m.snapshot();
      toast('Đang ghi macro… chỉnh sửa rồi bấm lại để dừng', 'info');
      return;
    }
    lastMacro = diffParas(recording, m.snapshot());
    recording = null;
    toast(`Đã ghi macro (${lastMacro.length} thao tác) — dùng "Chạy lại macro"`, 'ok');
  }

  function replayLastMacro() {
    const m = model();
    if (!m) { toast('Mở một tài liệu để chạy macro', 'err'); return; }
    if (!lastMacro) { toast('Chưa có macro nào được ghi', 'err'); return; }
    replayOps(lastMacro, m.snapshot(), modelEdit(m));
    toast('Đã chạy lại macro', 'ok');
  }

  async function showVbaModules() {
    app.status('đang đọc macro VBA', true, true);
    let j;
    try {
      const r = await fetch('/vba');
      if (!r.ok) throw new Error(String(r.status));
      j = await r.json();
    } catch {
      app.status('', true);
      toast('Không đọc được macro', 'err');
      return;
    }
    app.status('', true);
    const mods = Array.isArray(j && j.modules) ? j.modules : [];
    if (!mods.length) { toast('Tệp này không có macro VBA', 'info'); return; }
    openVbaOverlay(mods);
  }

  return {
    defineCustomFnPrompt, runCustomFns, runMacro, runMacroPrompt, toggleMacroRecord, replayLastMacro, showVbaModules,
    get recording() { return !!recording; },
    get lastMacro() { return lastMacro; },
    get engine() { return fnEngine(); },
    get runner() { return scriptRunner(); },
  };
}

// The overlay over the page: module names and sources are the file's, so they go in as text only.
function openVbaOverlay(mods) {
  document.getElementById('vbaOverlay')?.remove();
  const el = (tag, cls, text) => {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  };
  const overlay = el('div', 'vba-overlay');
  overlay.id = 'vbaOverlay';
  const panel = el('div', 'vba-panel');
  panel.setAttribute('role', 'dialog');
  panel.setAttribute('aria-label', 'Macro VBA');
  const head = el('div', 'vba-head');
  head.append(el('b', '', 'Macro VBA'), el('span', 'vba-note', 'chỉ xem — zaza không chạy VBA (giữ nguyên khi lưu)'));
  const close = el('button', 'vba-close', '✕');
  close.type = 'button';
  close.setAttribute('aria-label', 'Đóng');
  head.append(close);
  const body = el('div', 'vba-body');
  const list = el('div', 'vba-list');
  const src = el('pre', 'vba-src');
  src.tabIndex = 0;
  const buttons = mods.map((m, i) => {
    const b = el('button', '', String((m && m.name) ?? ''));
    b.type = 'button';
    b.title = b.textContent;
    b.addEventListener('click', () => show(i));
    list.append(b);
    return b;
  });
  function show(i) {
    buttons.forEach((b, k) => b.classList.toggle('on', k === i));
    src.textContent = String((mods[i] && mods[i].source) ?? '');
  }
  body.append(list, src);
  panel.append(head, body);
  overlay.append(panel);
  const onKey = (e) => { if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); done(); } };
  function done() {
    document.removeEventListener('keydown', onKey, true);
    overlay.remove();
  }
  close.addEventListener('click', done);
  overlay.addEventListener('mousedown', (e) => { if (e.target === overlay) done(); });
  document.addEventListener('keydown', onKey, true);
  document.body.append(overlay);
  show(0);
  src.focus();
}
