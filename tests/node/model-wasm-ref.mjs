// The model operations done with yjs's own API on a Y.Doc (the calls listed at the top of
// dadedi-zod/web/src/model/wasmdoc.js), and engine.wasm loaded for the model family: the tests
// and the CRDT benchmarks run both side by side. The undo manager reads Date.now, so callers that
// compare the two fix the clock with `setClock`.
// The web client's own copy of yjs (the pinned one), the very module wasmdoc.js imports.
import * as Y from '../../dadedi-zod/web/node_modules/yjs/dist/yjs.mjs';

import { createWasmDoc } from '../../dadedi-zod/web/src/model/wasmdoc.js';
// The seed's author is the script-library model's constant: both models make the same seed.
import { SEED_CLIENT } from '../../dadedi-zod/web/src/model/doc.js';
import { loadModule } from './engine-wasm.mjs';

/** The GUID of the document the engine builds the seed in (its kSeedGuid). */
const SEED_GUID = 'zaza-office-seed-0000-0000-000000000000';

export { Y, createWasmDoc };

/** A small deterministic generator of numbers in [0, 1) (mulberry32), so a failure names its seed. */
export function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

let clock = 1_000_000;
const realNow = Date.now;
// yjs's undo manager reads the clock through lib0, which kept the real Date.now: the reference
// model below moves its lastChange so that the fixed clock's intervals are what it sees.
export const fixedClock = () => Date.now !== realNow;
/** Fixes the clock both models read (undo grouping); `null` gives the real clock back. */
export function setClock(ms) {
  if (ms === null) {
    Date.now = realNow;
    return;
  }
  clock = ms;
  Date.now = () => clock;
}
export const advanceClock = (ms) => setClock(clock + ms);

/** A fresh engine instance's exports. */
export function engineExports() {
  return new WebAssembly.Instance(loadModule(), {}).exports;
}

/** The engine-module model with this client id. */
export function wasmModel(clientId) {
  return createWasmDoc(engineExports(), clientId);
}

const clampTo = (v, lo, hi) => Math.max(lo, Math.min(v, hi));
// A position between the halves of a surrogate pair moves to the pair's start (up: past its end).
const snap = (s, i, up = false) => {
  if (i <= 0 || i >= s.length) return i;
  const a = s.charCodeAt(i - 1);
  const b = s.charCodeAt(i);
  return a >= 0xd800 && a <= 0xdbff && b >= 0xdc00 && b <= 0xdfff ? (up ? i + 1 : i - 1) : i;
};
// The range [at, at + k) of a text clamped to it, its ends moved off surrogate pairs.
const span = (t, ch, n) => {
  const s = t.toString();
  const at0 = clampTo(ch, 0, t.length);
  const end = snap(s, at0 + clampTo(n, 0, t.length - at0), true);
  const at = snap(s, at0);
  return [at, end - at];
};

/** The seed update, made as the script library makes it (a document of its own, client 24301). */
export function yjsSeed(texts, marks = []) {
  const seed = new Y.Doc({ guid: SEED_GUID });
  seed.clientID = SEED_CLIENT;
  const nodes = seed.getArray('nodes');
  seed.transact(() => {
    nodes.insert(0, texts.map((t, i) => {
      const m = new Y.Map();
      m.set('id', `s${i}`);
      m.set('t', new Y.Text(t));
      return m;
    }));
    // The base run attributes, formatted after the texts in the same transaction.
    for (const [p, ch, n, attributes] of marks) {
      const t = p < nodes.length ? nodes.get(p).get('t') : null;
      if (!t) continue;
      const [at, k] = span(t, ch, n);
      if (k) t.format(at, k, attributes);
    }
  }, 'seed');
  return Y.encodeStateAsUpdate(seed);
}

/**
 * The model on yjs: the members the tests compare, each making the documented calls. Every
 * member answers the list of updates the document emitted for it.
 */
export function yjsModel(clientId) {
  const doc = new Y.Doc();
  doc.clientID = clientId;
  const nodes = doc.getArray('nodes');
  const tblops = doc.getArray('tblops');
  const um = new Y.UndoManager([nodes, tblops], { trackedOrigins: new Set(['local-edit']), captureTimeout: 500 });
  let counter = 0;
  let emitted = [];
  doc.on('update', (u, origin) => emitted.push({ u, origin }));
  const freshId = () => `${doc.clientID.toString(36)}-${(counter++).toString(36)}`;
  const text = (p) => (p >= 0 && p < nodes.length ? nodes.get(p)?.get?.('t') : undefined);
  const node = (id, t) => {
    const m = new Y.Map();
    m.set('id', id);
    m.set('t', new Y.Text(t));
    return m;
  };
  let lastChangeAt = 0; // the fixed clock's time of um.lastChange
  const local = (f) => {
    emitted = [];
    if (fixedClock() && um.lastChange > 0) um.lastChange = realNow() - (Date.now() - lastChangeAt);
    const before = um.lastChange;
    f();
    if (um.lastChange !== before) lastChangeAt = um.lastChange === 0 ? 0 : Date.now();
    return emitted.map((e) => e.u);
  };
  const run = (f, origin = 'local-edit') => local(() => doc.transact(f, origin));
  return {
    doc,
    nodes,
    um,
    seed(texts, marks = []) {
      if (nodes.length > 0) return [];
      const u = yjsSeed(texts, marks);
      const out = local(() => Y.applyUpdate(doc, u, 'seed'));
      um.clear();
      return out;
    },
    insertAt(p, ch, s) {
      const t = text(p);
      if (!t || !s) return [];
      return run(() => t.insert(snap(t.toString(), clampTo(ch, 0, t.length)), s));
    },
    deleteAt(p, ch, n) {
      const t = text(p);
      if (!t) return [];
      const [at, k] = span(t, ch, n);
      if (!k) return [];
      return run(() => t.delete(at, k));
    },
    splitPara(p, ch) {
      const t = text(p);
      if (!t) return [];
      const s = t.toString();
      const at = snap(s, clampTo(ch, 0, s.length));
      const rest = s.slice(at);
      const id = freshId();
      return run(() => {
        if (rest) t.delete(at, rest.length);
        nodes.insert(p + 1, [node(id, rest)]);
      });
    },
    joinParas(p) {
      const t = text(p);
      if (!t || p + 1 >= nodes.length) return [];
      const tail = text(p + 1)?.toString() ?? '';
      return run(() => {
        if (tail) t.insert(t.length, tail, {});
        nodes.delete(p + 1, 1);
      });
    },
    clearPara(p) {
      const t = text(p);
      if (!t || !t.length) return [];
      return run(() => t.delete(0, t.length));
    },
    setParaText(p, s) {
      const t = text(p);
      if (!t || (!t.length && !s)) return [];
      return run(() => {
        if (t.length) t.delete(0, t.length);
        if (s) t.insert(0, s);
      });
    },
    replaceText(p, start, n, s) {
      const t = text(p);
      if (!t) return [];
      const [at, k] = span(t, start, n);
      if (!k && !s) return [];
      return run(() => {
        if (k) t.delete(at, k);
        if (s) t.insert(at, s);
      });
    },
    deleteAcross(p1, c1, p2, c2) {
      if (p2 < p1 || (p2 === p1 && c2 < c1)) [p1, c1, p2, c2] = [p2, c2, p1, c1];
      if (p1 < 0 || p1 >= nodes.length) return [];
      p2 = Math.min(p2, nodes.length - 1);
      if (p1 === p2) return this.deleteAt(p1, c1, Math.max(0, c2 - Math.max(0, c1)));
      const t1 = text(p1);
      if (!t1) return [];
      const len1 = t1.length;
      const at = snap(t1.toString(), clampTo(c1, 0, len1));
      const s2 = text(p2)?.toString() ?? '';
      const tail = s2.slice(snap(s2, clampTo(c2, 0, s2.length), true));
      return run(() => {
        if (len1 > at) t1.delete(at, len1 - at);
        if (tail) t1.insert(at, tail, {});
        nodes.delete(p1 + 1, p2 - p1);
      });
    },
    formatRange(p, ch, n, attrs) {
      const t = text(p);
      if (!t) return [];
      const [at, k] = span(t, ch, n);
      if (!k) return [];
      return run(() => t.format(at, k, JSON.parse(JSON.stringify(attrs))));
    },
    renumberEdit(p, n, s) {
      const t = text(p);
      if (!t) return [];
      const k = snap(t.toString(), clampTo(n, 0, t.length), true);
      if (!k && !s) return [];
      return run(() => {
        if (k) t.delete(0, k);
        if (s) t.insert(0, s);
      }, 'renumber');
    },
    tableOp(op, splices) {
      const list = splices.map((s, i) => ({ s, i })).sort((a, b) => b.s[0] - a.s[0] || a.i - b.i).map((x) => x.s);
      return run(() => {
        for (const [pos0, ins, rem] of list) {
          const pos = Math.max(0, pos0);
          if (rem > 0 && pos < nodes.length) nodes.delete(pos, Math.min(rem, nodes.length - pos));
          if (ins > 0) {
            const fresh = [];
            for (let i = 0; i < ins; i++) fresh.push(node(freshId(), ''));
            nodes.insert(Math.min(pos, nodes.length), fresh);
          }
        }
        tblops.push([typeof op === 'string' ? op : JSON.stringify(op)]);
      });
    },
    undo() {
      return local(() => um.undo());
    },
    redo() {
      return local(() => um.redo());
    },
    // What applying a peer's update made this document write itself (the formatting clean-up).
    applyRemote(u) {
      emitted = [];
      Y.applyUpdate(doc, u, 'remote');
      return emitted.filter((e) => e.origin !== 'remote').map((e) => e.u);
    },
    snapshot() {
      return nodes.toArray().map((m) => (m instanceof Y.Map && m.get('t') instanceof Y.Text ? m.get('t').toString() : ''));
    },
    deltas(p) {
      return text(p)?.toDelta() ?? [];
    },
    stateUpdate() {
      return Y.encodeStateAsUpdate(doc);
    },
  };
}
