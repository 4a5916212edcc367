// The model handle over the script CRDT library (yjs): paragraphs as the root array "nodes" of
// maps {id, t: Y.Text with run attributes}, the log of table and picture ops as the root array
// "tblops" of JSON texts, and the charts over the document as the root array "charts". Every
// member makes the same yjs calls as the engine module's model performs, so the two produce the
// same updates for the same edits and exchange drafts and updates freely:
//   seed          one transaction "seed" by client 24301: nodes.insert(0, maps), each map set
//                 "id" (s + index) then "t" (new Y.Text(text)); then t.format(i, n, attributes)
//                 for each base mark in order
//   insertAt      t.insert(i, text)                      (inherits the formatting at i)
//   splitPara     t.delete(i, rest.length); nodes.insert(p + 1, [map {id, t: rest}])
//   joinParas     t.insert(t.length, next, {}); nodes.delete(p + 1, 1)
//   deleteAcross  t1.delete(i1, rest); t1.insert(i1, tail, {}); nodes.delete(p1 + 1, p2 - p1)
//   tableOp       per splice, highest position first: nodes.delete(pos, n); nodes.insert(pos,
//                 empty maps); then tblops.push([op's JSON text])
//   undo, redo    yjs's undo manager steps, with the engine's bound for re-created text (undo.js)
// Ranges are clamped first and an empty range or text makes no call.
import * as Y from 'yjs';
import { chartMembers } from './chartdoc.js';
import { undo as undoStep, redo as redoStep } from './undo.js';
import { utf8Len } from '../ops/utf8.js';
import { paraNode, textIn, clampRange } from './doctext.js';
import { docEdits } from './docedits.js';

/** The author of every replica's seed items. */
export const SEED_CLIENT = 24301;
/** Changes closer together than this form one undo step. */
export const CAPTURE_MS = 500;

/** A random 32-bit client id above 0. */
export function randomClientId() {
  const a = new Uint32Array(1);
  globalThis.crypto.getRandomValues(a);
  return a[0] || 1;
}

/** The well-formed entries of a seed's mark list. */
export function seedMarks(marks) {
  const nat = (v) => Number.isInteger(v) && v >= 0;
  return (Array.isArray(marks) ? marks : []).filter(
    (m) => Array.isArray(m) && m.length === 4 && nat(m[0]) && nat(m[1]) && nat(m[2]) && m[3] && typeof m[3] === 'object' && !Array.isArray(m[3]),
  );
}

/**
 * The model handle over yjs.
 * @param {object} [o]
 * @param {number} [o.clientId] this window's client id (random when absent)
 * @param {() => number} [o.now] the millisecond clock of undo grouping
 */
export function createDoc({ clientId = randomClientId(), now = () => Date.now() } = {}) {
  const doc = new Y.Doc();
  doc.clientID = clientId >>> 0 || 1;
  const nodes = doc.getArray('nodes');
  const tblops = doc.getArray('tblops');
  const charts = doc.getArray('charts');
  // Grouping by time is decided here with `now` (stopCapturing), so yjs's own clock never splits.
  const undoManager = new Y.UndoManager([nodes, tblops, charts], {
    trackedOrigins: new Set(['local-edit']),
    captureTimeout: Infinity,
  });
  let lastEdit = 0;
  let counter = 0;
  const freshId = () => `${doc.clientID.toString(36)}-${(counter++).toString(36)}`;

  const updateLog = [];
  const localCbs = new Set();
  let produced = false;
  doc.on('update', (u, origin) => {
    produced = true;
    updateLog.push(u);
    if (origin === 'remote' || origin === 'restore' || origin === 'seed') return;
    for (const cb of [...localCbs]) cb(u);
  });

  let texts = null; // the snapshot, until the next change
  // Versions of the paragraphs for whoever keeps what it read of them: a change of a paragraph's
  // text or runs changes its version; a change of the paragraph list changes all.
  let epoch = 0;
  let seq = 0;
  const versions = new WeakMap();
  doc.on('afterTransaction', (tr) => {
    for (const type of tr.changed.keys()) {
      if (type instanceof Y.Text) versions.set(type, ++seq);
      else epoch++;
    }
  });
  const changeCbs = new Set();
  doc.on('afterTransaction', (tr) => {
    if (!tr.changedParentTypes.has(nodes) && !tr.changed.has(nodes) && !tr.changed.has(tblops)) return;
    texts = null;
    if (changeCbs.size === 0) return;
    const current = snapshot();
    for (const cb of [...changeCbs]) cb(current, tr.origin);
  });

  function snapshot() {
    if (texts === null) texts = nodes.toArray().map((m) => (m instanceof Y.Map && m.get('t') instanceof Y.Text ? m.get('t').toString() : ''));
    return texts.slice();
  }
  const textAt = (p) => textIn(nodes, p);

  /** Runs `fn` as one transaction; local edits far enough apart start a new undo step. */
  function edit(fn, origin = 'local-edit') {
    const t = now();
    if (origin === 'local-edit' && lastEdit > 0 && t - lastEdit >= CAPTURE_MS) undoManager.stopCapturing();
    produced = false;
    doc.transact(fn, origin);
    if (origin === 'local-edit' && produced) lastEdit = t;
  }

  const handle = {
    clientId: doc.clientID,
    snapshot,
    /** A text that changes whenever the runs of paragraph p may have changed. */
    paraVersion(p) {
      const t = textAt(p);
      return `${epoch}.${t ? versions.get(t) ?? 0 : -1}`;
    },
    deltas(p) {
      const t = textAt(p);
      return t ? t.toDelta() : [];
    },
    ...docEdits({ nodes, tblops, edit, freshId }),
    tblOpsList: () => tblops.toArray().map(String),
    nodeIdAt(p) {
      const m = Number.isInteger(p) && p >= 0 && p < nodes.length ? nodes.get(p) : null;
      return m instanceof Y.Map ? String(m.get('id') ?? '') : '';
    },
    indexOfId(id) {
      const arr = nodes.toArray();
      for (let i = 0; i < arr.length; i++) if (arr[i] instanceof Y.Map && arr[i].get('id') === id) return i;
      return -1;
    },
    /** An anchor at a UTF-8 byte offset of a paragraph: its node id and the offset. */
    anchor(p, ch) {
      return { id: handle.nodeIdAt(p), ch: Math.max(0, Math.trunc(Number(ch) || 0)) };
    },
    /** The anchor's paragraph and offset (clamped to the text), or null when its node is gone. */
    resolveAnchor(a) {
      if (!a || typeof a.id !== 'string' || a.id === '') return null;
      const p = handle.indexOfId(a.id);
      if (p < 0) return null;
      return { p, ch: Math.min(Math.max(0, Math.trunc(Number(a.ch) || 0)), utf8Len(textAt(p)?.toString() ?? '')) };
    },
    undo() {
      undoStep(undoManager);
    },
    redo() {
      redoStep(undoManager);
    },
    undoClear() {
      undoManager.clear();
    },
    stateUpdate: () => Y.encodeStateAsUpdate(doc),
    applyUpdate(update) {
      Y.applyUpdate(doc, update instanceof Uint8Array ? update : new Uint8Array(update), 'restore');
    },
    applyRemote(update) {
      Y.applyUpdate(doc, update instanceof Uint8Array ? update : new Uint8Array(update), 'remote');
    },
    /** Calls `cb(texts, origin)` after every change of the paragraphs or the op log. */
    onChange(cb) {
      changeCbs.add(cb);
      return () => changeCbs.delete(cb);
    },
    /** Calls `cb(update)` with every update made in this window; returns the unsubscribe. */
    onLocalUpdate(cb) {
      localCbs.add(cb);
      return () => localCbs.delete(cb);
    },
    /**
     * Seeds an empty model with the base texts and the base run attributes ([p, i, n, attributes],
     * UTF-16 ranges); a model that has paragraphs is left alone.
     */
    seed(base, marks = []) {
      const list = Array.from(base ?? [], (t) => String(t ?? ''));
      if (nodes.length > 0 || list.length === 0) return;
      const own = doc.clientID;
      doc.clientID = SEED_CLIENT;
      try {
        doc.transact(() => {
          nodes.insert(0, list.map((t, i) => paraNode(`s${i}`, t)));
          for (const [p, i, n, attributes] of seedMarks(marks)) {
            const t = textAt(p);
            if (!t) continue;
            const [at, count] = clampRange(t, i, n);
            if (count > 0) t.format(at, count, attributes);
          }
        }, 'seed');
      } finally {
        doc.clientID = own;
      }
      undoManager.clear();
    },
    updateLog,
    ...chartMembers(charts, freshId, (fn) => edit(fn)),
  };
  return handle;
}
