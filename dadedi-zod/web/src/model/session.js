// The open document's model in the page: making and seeding it from the session payload, the
// provider to the other windows of the room, what every change sets off (the engine worker's
// render after 8 ms, the sync with the native session after 120 ms, presence), the app messages
// between windows (presence, a document opened elsewhere, charts), charts over the document and
// structural changes that replace the document through the native side.
import { connectBroadcast, roomChannel } from './broadcast.js';
import { makeModel as makeDefaultModel, seedDoc, reviewSeedMarks } from './make.js';
import { createSync } from './sync.js';
import { wireChartSync } from './chartsync.js';
import { engineSeq } from '../ops/derive.js';
import { fnv1a64 } from '../ops/tsv.js';

/** Presence older than this no longer counts a peer. */
export const PEER_TTL_MS = 15000;
/** The peers chip is redrawn this often (and on every presence). */
export const PEERS_EVERY_MS = 5000;

/** The document fingerprint: FNV-1a 64 over the file name, a NUL and the base texts joined by LF. */
export const docFingerprint = (name, base) => fnv1a64(`${name ?? ''}\u0000${Array.from(base ?? []).join('\n')}`);

/** The chart that "insert chart" adds. */
export function defaultChart(viewWidth, scrollTop) {
  return {
    x: Math.round(0.15 * (viewWidth || 0)), y: Math.round((scrollTop || 0) + 60), w: 360, h: 240,
    kind: 'bar', title: 'Biểu đồ', stack: 'none', legend: true, labels: false,
    cats: ['Q1', 'Q2', 'Q3', 'Q4'],
    series: [{ name: '2025', vals: [10, 20, 15, 25] }, { name: '2026', vals: [12, 18, 22, 28] }],
  };
}

const noop = () => {};

/**
 * @param {object} env what the page gives the model; everything but `fetch` is optional
 * @param {string} [env.room] the collaboration room
 * @param {string} [env.peer] this window's presence id
 * @param {string} [env.peerColor]
 * @param {string} [env.mode] "bc" (broadcast channel) or "ws" (the online relay, not served on
 *   the desktop: no provider, editing stays in this window)
 * @param {(url: string, init?: object) => Promise<Response>} env.fetch
 * @param {() => Promise<object>} [env.makeModel] a fresh model handle
 * @param {typeof BroadcastChannel} [env.BroadcastChannel]
 * @param {(text: string, sticky?: boolean, spinning?: boolean) => void} [env.status]
 * @param {(message: string, kind?: string, ms?: number) => void} [env.toast]
 * @param {() => boolean} [env.engineReady] whether the engine worker draws the pages
 * @param {() => void} [env.scheduleRender] the worker's render, soon after the last change
 * @param {() => void} [env.stopEngine] ends the worker of the previous document
 * @param {() => void} [env.startEngine] starts the worker for the document as the session holds it
 * @param {(payload: object) => void} [env.showNative] pages and geometry of a payload, shown
 *   while the worker is not ready
 * @param {(payload: object) => void} [env.onManifest] every payload applied
 * @param {(match: boolean|undefined) => void} [env.onVerify] the replay check of a payload
 * @param {(texts: string[], origin: string) => void} [env.onModelChange] after every reported
 *   change (not the seed): the status bar; for "remote" first the caret from its anchors
 * @param {() => {p: number, ch: number}|null} [env.getCaret] this window's caret
 * @param {(peers: Array<{id: string, color: string, self?: boolean}>) => void} [env.onPeers]
 * @param {() => void} [env.onJoin] another window opened a document while this one has none
 * @param {(model: object) => object} [env.wrapModel]
 * @param {(model: object, fp: string) => boolean} [env.restoreDraft]
 * @param {(model: object) => void} [env.autosaveHook]
 * @param {() => void} [env.clearDraft]
 * @param {(payload: object) => void} [env.onBaked] a structural change replaced the document
 * @param {(route: string, change: object) => boolean} [env.refuseChange] whether a change that
 *   replaces the document is refused (and said so)
 * @param {(info: object|null) => void} [env.onDocInfo] the document's restriction, headers and
 *   page geometry as read after a build (null when the read failed)
 * @param {object} [env.chartLayer] { draw(), clear() }
 * @param {() => number} [env.now]
 */
const isHigh = (c) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c) => c >= 0xdc00 && c <= 0xdfff;

/**
 * Text typed while a change was on its way to the native side, as edits of the changed document:
 * per paragraph that differs between `sent` (the texts the change was made from) and `now`, the
 * span replaced, in UTF-16 units: [paragraph, start, count, text]. Null when the paragraphs no
 * longer line up (a paragraph added or removed meanwhile, or one the change itself rewrote), so
 * the typed text has no sure place in `fresh`, the changed document's texts.
 */
export function typedEdits(sent, now, fresh) {
  if (now.length !== sent.length || fresh.length !== sent.length) return null;
  const out = [];
  for (let p = 0; p < sent.length; p++) {
    const a = sent[p];
    const b = now[p];
    if (a === b) continue;
    if (fresh[p] !== a) return null;
    let i = 0;
    while (i < a.length && i < b.length && a[i] === b[i]) i++;
    if (i > 0 && isHigh(a.charCodeAt(i - 1))) i--;
    let j = 0;
    while (j < a.length - i && j < b.length - i && a[a.length - 1 - j] === b[b.length - 1 - j]) j++;
    if (j > 0 && isLow(a.charCodeAt(a.length - j))) j--;
    out.push([p, i, a.length - i - j, b.slice(i, b.length - j)]);
  }
  return out;
}

export function createModelSession(env) {
  const e = {
    room: 'default', peer: '', peerColor: '#12a15e', mode: 'bc', makeModel: () => makeDefaultModel(),
    BroadcastChannel: globalThis.BroadcastChannel, status: noop, toast: noop, engineReady: () => false,
    scheduleRender: noop, stopEngine: noop, startEngine: noop, showNative: noop, onManifest: noop, onVerify: noop,
    onModelChange: noop, getCaret: () => null, onPeers: noop, onJoin: noop, wrapModel: (m) => m,
    restoreDraft: () => false, autosaveHook: noop, clearDraft: noop, onBaked: noop, chartLayer: null,
    refuseChange: () => false, onDocInfo: noop,
    now: () => Date.now(), setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
    clearTimeout: (t) => globalThis.clearTimeout(t), setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
    clearInterval: (t) => globalThis.clearInterval(t),
    ...env,
  };
  let model = null;
  let base = [];
  let baseMarks = []; // the run attributes of the base document's tracked changes and comments
  let name = '';
  let fp = '';
  let lastMan = null;
  let provider = null;
  let charts = null; // chart wiring of the engine module's model
  let offCharts = noop;
  let docInfo = null;
  let boots = 0;
  const peers = new Map(); // peer id → { caret, color, t }
  let idle = null; // the room's channel while this window has no model

  // The op list is derived for every render, sync and save; it changes only with an update, and
  // every update the model makes or applies enters its update log. What the derivation read of
  // the paragraphs is kept for the same model, so a keystroke reads only its own paragraph again.
  let memo = { model: null, at: -1, ops: null, read: {} };
  const opsNow = () => {
    if (!model) return null;
    const at = Array.isArray(model.updateLog) ? model.updateLog.length : -1;
    if (memo.model !== model || memo.at !== at || at < 0) {
      const read = memo.model === model ? memo.read : {};
      memo = { model, at, ops: engineSeq(model, base, read), read };
    }
    return memo.ops;
  };
  const sync = createSync({
    getOps: opsNow,
    lastOps: () => (lastMan ? (Array.isArray(lastMan.ops) ? lastMan.ops : []) : null),
    applyManifest,
    generation: () => boots,
    engineReady: () => e.engineReady(),
    status: (...a) => e.status(...a),
    fetch: (...a) => e.fetch(...a),
    setTimeout: e.setTimeout,
    clearTimeout: e.clearTimeout,
  });
  const peersTimer = e.setInterval(() => updatePeers(), PEERS_EVERY_MS);

  /** Keeps the payload; its pages and geometry count only while the worker is not ready. */
  function applyManifest(p) {
    if (!p || typeof p !== 'object') return;
    lastMan = p;
    e.onManifest(p);
    e.onVerify(p.replayMatch);
    if (!e.engineReady()) e.showNative(p);
  }

  function onModelChange(texts, origin) {
    if (origin === 'seed') return;
    // The render is scheduled from the change itself.
    e.scheduleRender();
    e.onModelChange(texts, origin);
    sync.scheduleSync();
    sendPresence();
  }

  function sendPresence() {
    if (!provider || !model) return;
    const caret = e.getCaret() ?? null;
    const anchor = caret ? model.anchor(caret.p, caret.ch) : null;
    provider.send({ type: 'presence', peer: e.peer, caret, anchor, color: e.peerColor });
  }

  function onPresence(m) {
    if (!m.peer || m.peer === e.peer) return;
    let caret = m.anchor && model ? model.resolveAnchor(m.anchor) : null;
    if (!caret && m.caret && Number.isInteger(m.caret.p) && Number.isInteger(m.caret.ch)) caret = { p: m.caret.p, ch: m.caret.ch };
    if (caret) peers.set(String(m.peer), { caret, color: String(m.color ?? ''), t: e.now() });
    else peers.delete(String(m.peer));
    charts?.onPresence();
    updatePeers();
  }

  /** Peers heard from lately, this window first. */
  function livePeers() {
    const since = e.now() - PEER_TTL_MS;
    return [...peers].filter(([, v]) => v.t >= since).map(([id, v]) => ({ id, color: v.color, caret: v.caret, t: v.t }));
  }

  function updatePeers() {
    e.onPeers([{ id: e.peer, color: e.peerColor, self: true }, ...livePeers()]);
  }

  function onAppMessage(m) {
    if (charts?.onMessage(m)) return;
    if (m.type === 'presence') onPresence(m);
    else if (m.type === 'render' && !model) e.onJoin();
  }

  /** While there is no model the window still hears of documents opened in other windows. */
  function listenIdle() {
    if (idle || provider || e.mode !== 'bc' || typeof e.BroadcastChannel !== 'function') return;
    idle = new e.BroadcastChannel(roomChannel(e.room));
    idle.onmessage = (ev) => {
      if (ev.data?.type === 'render' && !model) e.onJoin();
    };
  }
  function stopIdle() {
    if (!idle) return;
    idle.onmessage = null;
    idle.close();
    idle = null;
  }

  function dropModel() {
    sync.cancel();
    memo = { model: null, at: -1, ops: null };
    charts?.destroy();
    charts = null;
    offCharts();
    offCharts = noop;
    provider?.destroy();
    provider = null;
    peers.clear();
    model = null;
    e.chartLayer?.clear();
  }

  async function freshModel() {
    const m = e.wrapModel(await e.makeModel());
    seedDoc(m, base, baseMarks);
    return m;
  }

  /**
   * Gives the opened document a model: the payload applied, the model seeded from its base
   * texts, restored from the local draft, connected to the room, its charts wired; then the
   * engine worker started.
   * @param {object} payload the session payload
   * @param {string} [docName] the file name (for the fingerprint)
   * @returns {Promise<object|null>} the model, or null when a later boot took over
   */
  async function bootModel(payload, docName = '') {
    const ticket = ++boots;
    dropModel();
    e.stopEngine();
    // The pages show before the model is made: typing meanwhile waits for it.
    e.awaitModel?.();
    base = Array.isArray(payload?.baseText) ? payload.baseText.map((t) => String(t ?? '')) : [];
    baseMarks = reviewSeedMarks(payload?.baseMarks);
    name = docName;
    fp = docFingerprint(name, base);
    // The native pages show while the model is made (the first one compiles the engine module).
    applyManifest(payload);
    let m = await freshModel();
    if (ticket !== boots) return null;
    // Read again at every build; a failed read means no restriction.
    docInfo = null;
    e.onDocInfo(null);
    e.fetch('/docx-info').then((r) => (r.ok ? r.json() : null)).catch(() => null).then((info) => {
      if (ticket !== boots) return;
      docInfo = info && typeof info === 'object' ? info : null;
      e.onDocInfo(docInfo);
    });
    if (e.restoreDraft(m, fp) && base.length > 0 && m.snapshot().join('').trim() === '') {
      e.clearDraft();
      m = await freshModel();
      if (ticket !== boots) return null;
      e.toast('Không khôi phục được bản nháp — đã mở bản gốc', 'err');
    }
    model = m;
    m.onChange(onModelChange);
    e.autosaveHook(m);
    if (e.mode === 'bc' && typeof e.BroadcastChannel === 'function') {
      stopIdle();
      // A peer's change of formatting alone is no change of the texts, which is all the engine
      // module's model reports: every update from a peer is drawn and synced.
      provider = connectBroadcast(m, e.room, {
        BroadcastChannel: e.BroadcastChannel,
        onRemote: () => {
          e.scheduleRender();
          sync.scheduleSync();
        },
      });
      provider.onMessage(onAppMessage);
    }
    charts = wireChartSync(m, provider, { setTimeout: e.setTimeout, clearTimeout: e.clearTimeout });
    if (e.chartLayer && typeof m.chartsObserve === 'function') {
      offCharts = m.chartsObserve(() => e.chartLayer.draw());
      e.chartLayer.draw();
    }
    sendPresence();
    e.modelReady?.();
    e.startEngine();
    return m;
  }

  /**
   * A change of the open document through the native side: the op list goes with the change's
   * members; a success is a new document with a new model. `fail` gives the status of a failed
   * request and the toast of a refused change.
   */
  async function replaceVia(route, change, label, fail) {
    if (!model || !lastMan) {
      e.toast('Cần mở tài liệu trước', 'err');
      return false;
    }
    // Every change that replaces the document passes here: a restriction is checked once.
    if (e.refuseChange(route, change)) return false;
    e.status('đang cập nhật tài liệu', false, true);
    const sent = model.snapshot();
    let r;
    let reply;
    try {
      r = await e.fetch(route, {
        method: 'POST', headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ ...change, ops: engineSeq(model, base) }),
      });
      reply = await r.json().catch(() => ({}));
    } catch {
      e.status(fail.net);
      return false;
    }
    if (!r.ok || reply?.ok !== true) {
      e.status(`lỗi: ${reply?.error ?? r.status}`);
      e.toast(fail.refused, 'err');
      return false;
    }
    // What was typed while the change was on its way is not in the changed document: carried over.
    const now = model ? model.snapshot() : sent;
    e.clearDraft();
    const m = await bootModel(reply, name);
    if (m) carryTyped(m, sent, now);
    e.onBaked(reply);
    e.toast(label, 'ok');
    e.status(label);
    return true;
  }

  function carryTyped(m, sent, now) {
    if (now.length === sent.length && now.every((t, i) => t === sent[i])) return;
    const edits = typedEdits(sent, now, m.snapshot());
    if (!edits) {
      e.toast('Chữ gõ trong lúc cập nhật tài liệu không giữ được — hãy gõ lại', 'err', 6000);
      return;
    }
    for (const [p, at, count, text] of edits) m.replaceText(p, at, count, text);
  }

  /** A structural change ("/docx-bake"). */
  const bakeDoc = (change, label) => replaceVia('/docx-bake', change, label,
    { net: 'lỗi cập nhật tài liệu', refused: 'Không cập nhật được tài liệu' });

  /** A picture inserted ("/docx-insert-image"): { para, wpx, hpx, ext, data, alt, video? }. */
  const insertImage = (body, label, refused = 'Không chèn được ảnh') => replaceVia('/docx-insert-image', body, label,
    { net: 'lỗi chèn ảnh', refused });

  /** Adds the default chart near the top of the view. */
  function insertChartDefault(viewWidth, scrollTop) {
    if (!model || typeof model.insertChart !== 'function') {
      e.toast('Chèn biểu đồ chưa khả dụng ở chế độ này', 'err');
      return null;
    }
    const id = model.insertChart(defaultChart(viewWidth, scrollTop));
    e.toast('Đã chèn biểu đồ', 'ok');
    return id;
  }

  listenIdle();

  return {
    bootModel,
    bakeDoc,
    insertImage,
    applyManifest,
    scheduleSync: () => sync.scheduleSync(),
    requestSync: () => sync.requestSync(),
    sendPresence,
    updatePeers,
    insertChartDefault,
    /** The op list of the model now (empty without one). */
    engineSeq: () => opsNow() ?? [],
    /** Sends an app message to the other windows of the room. */
    send(msg) {
      provider?.send(msg);
    },
    /** Carets of the other windows: [{id, color, caret: {p, ch}, t}]. */
    remoteCarets: livePeers,
    /** Drops the model and its provider (the page shows a viewer instead). */
    dropModel() {
      boots++;
      dropModel();
      listenIdle();
    },
    destroy() {
      boots++;
      dropModel();
      stopIdle();
      e.clearInterval(peersTimer);
    },
    get model() {
      return model;
    },
    get base() {
      return base.slice();
    },
    get baseMarks() {
      return baseMarks.slice();
    },
    get lastMan() {
      return lastMan;
    },
    get docFp() {
      return fp;
    },
    get docInfo() {
      return docInfo;
    },
    get syncRequests() {
      return sync.sent;
    },
  };
}
