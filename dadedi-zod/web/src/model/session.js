// The open document's model in the page: its state in one record (the document as opened, this
// window's room, the op memo), wired to the model's life (sessionboot.js), the room of windows
// (sessionroom.js) and the changes made through the native side (sessionchanges.js); every change
// sets off the engine worker's render after 8 ms, the sync with the native session after 120 ms
// and presence.
import { makeModel as makeDefaultModel } from './make.js';
import { createSync } from './sync.js';
import { sessionRoom } from './sessionroom.js';
import { sessionBoot } from './sessionboot.js';
import { sessionChanges } from './sessionchanges.js';
import { engineSeq } from '../ops/derive.js';

export { docFingerprint } from './sessionboot.js';

/** The peers chip is redrawn this often (and on every presence). */
export const PEERS_EVERY_MS = 5000;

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
 * @param {() => Promise<void>} [env.firstPageShown] resolves once page 1 shows its picture (or
 *   will not): a document just opened makes its model after it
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
export function createModelSession(env) {
  const e = {
    room: 'default', peer: '', peerColor: '#12a15e', mode: 'bc', makeModel: () => makeDefaultModel(),
    BroadcastChannel: globalThis.BroadcastChannel, status: noop, toast: noop, engineReady: () => false,
    scheduleRender: noop, stopEngine: noop, startEngine: noop, showNative: noop, onManifest: noop, onVerify: noop,
    firstPageShown: () => Promise.resolve(),
    onModelChange: noop, getCaret: () => null, onPeers: noop, onJoin: noop, wrapModel: (m) => m,
    restoreDraft: () => false, autosaveHook: noop, clearDraft: noop, onBaked: noop, chartLayer: null,
    refuseChange: () => false, onDocInfo: noop,
    now: () => Date.now(), setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
    clearTimeout: (t) => globalThis.clearTimeout(t), setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
    clearInterval: (t) => globalThis.clearInterval(t),
    ...env,
  };
  // The session's state: the document as opened and its model, this window's part in the room,
  // and what the op derivation last read.
  const s = {
    e,
    doc: { model: null, base: [], baseMarks: [], name: '', fp: '', lastMan: null, info: null, boots: 0 },
    room: { provider: null, charts: null, offCharts: noop, peers: new Map(), idle: null }, // peers: id → { caret, color, t }
    memo: { model: null, at: -1, ops: null, read: {} },
    sync: null,
  };
  const { doc } = s;

  // The op list is derived for every render, sync and save; it changes only with an update, and
  // every update the model makes or applies enters its update log. What the derivation read of
  // the paragraphs is kept for the same model, so a keystroke reads only its own paragraph again.
  const opsNow = () => {
    const { model } = doc;
    if (!model) return null;
    const at = Array.isArray(model.updateLog) ? model.updateLog.length : -1;
    if (s.memo.model !== model || s.memo.at !== at || at < 0) {
      const read = s.memo.model === model ? s.memo.read : {};
      s.memo = { model, at, ops: engineSeq(model, doc.base, read), read };
    }
    return s.memo.ops;
  };
  const room = sessionRoom(s);
  const life = sessionBoot(s, room);
  const changes = sessionChanges(s, life.bootModel);
  s.sync = createSync({
    getOps: opsNow,
    lastOps: () => (doc.lastMan ? (Array.isArray(doc.lastMan.ops) ? doc.lastMan.ops : []) : null),
    applyManifest: life.applyManifest,
    generation: () => doc.boots,
    engineReady: () => e.engineReady(),
    status: (...a) => e.status(...a),
    fetch: (...a) => e.fetch(...a),
    setTimeout: e.setTimeout,
    clearTimeout: e.clearTimeout,
  });
  const { sync } = s;
  const peersTimer = e.setInterval(() => room.updatePeers(), PEERS_EVERY_MS);

  room.listenIdle();

  return {
    bootModel: life.bootModel,
    bakeDoc: changes.bakeDoc,
    insertImage: changes.insertImage,
    applyManifest: life.applyManifest,
    scheduleSync: () => sync.scheduleSync(),
    requestSync: () => sync.requestSync(),
    sendPresence: room.sendPresence,
    updatePeers: room.updatePeers,
    insertChartDefault: changes.insertChartDefault,
    /** The op list of the model now (empty without one). */
    engineSeq: () => opsNow() ?? [],
    /** Sends an app message to the other windows of the room. */
    send(msg) {
      s.room.provider?.send(msg);
    },
    /** Carets of the other windows: [{id, color, caret: {p, ch}, t}]. */
    remoteCarets: room.livePeers,
    /** Drops the model and its provider (the page shows a viewer instead). */
    dropModel() {
      doc.boots++;
      life.dropModel();
      room.listenIdle();
    },
    destroy() {
      doc.boots++;
      life.dropModel();
      room.stopIdle();
      e.clearInterval(peersTimer);
    },
    get model() {
      return doc.model;
    },
    get base() {
      return doc.base.slice();
    },
    get baseMarks() {
      return doc.baseMarks.slice();
    },
    get lastMan() {
      return doc.lastMan;
    },
    get docFp() {
      return doc.fp;
    },
    get docInfo() {
      return doc.info;
    },
    get syncRequests() {
      return sync.sent;
    },
  };
}
