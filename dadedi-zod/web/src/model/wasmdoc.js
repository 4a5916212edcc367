// The model handle over the engine module: the collaborative document (paragraph texts with run
// attributes and the log of table and picture ops) lives in a second instance of engine.wasm on
// the page's main thread, behind its model_ exports; this module only moves arguments in and
// results out. Charts over the document live apart, in a small yjs document of their own that
// windows exchange by app messages.
//
// What each member does to the CRDT, as yjs calls on a Y.Doc whose roots are the array "nodes"
// (maps {id, t: Y.Text}) and the array "tblops" (strings); the engine's model performs the same
// steps, so the script-library model that makes these calls produces the same update bytes:
//   seed          one transaction "seed" by client 24301 on an empty document:
//                 nodes.insert(0, maps), each map set "id" then "t" (new Y.Text(text)); then
//                 t.format(i, n, attributes) for each base mark in order
//   insertAt      t.insert(i, text)                      (inherits the formatting at i)
//   deleteAt      t.delete(i, n)
//   splitPara     t.delete(i, rest.length); nodes.insert(p + 1, [map {id, t: new Y.Text(rest)}])
//   joinParas     t.insert(t.length, next, {}); nodes.delete(p + 1, 1)
//   setParaText   t.delete(0, t.length); t.insert(0, text)
//   replaceText   t.delete(start, n); t.insert(start, text)
//   clearPara     t.delete(0, t.length)
//   deleteAcross  t1.delete(i1, rest); t1.insert(i1, tail, {}); nodes.delete(p1 + 1, p2 - p1)
//   formatRange   t.format(i, n, attributes)
//   renumberEdit  t.delete(0, n); t.insert(0, text)        (origin "renumber")
//   tableOp       per splice, highest position first: nodes.delete(pos, n); nodes.insert(pos,
//                 empty maps); then tblops.push([op's JSON text])
// Every edit is one transaction with origin "local-edit" unless said; ranges are clamped first
// and an empty range or text makes no call. The undo manager is Y.UndoManager([nodes, tblops],
// { trackedOrigins: new Set(['local-edit']), captureTimeout: 500 }).
import * as Y from 'yjs';
import { chartMembers } from './chartdoc.js';
import { seedMarks } from './doc.js';
import { int, modelIO } from './wasmio.js';
import { modelTexts } from './wasmtexts.js';
import { modelEdits } from './wasmedits.js';

/** model_apply's answer for an update it refused (the output then holds the reason). */
const REFUSED = 0xffffffff;

/**
 * The model handle over an engine instance's exports.
 * @param {WebAssembly.Exports} x the exports of an instance of engine.wasm
 * @param {number} clientId the CRDT client id of this window (a 32-bit number above 0)
 */
export function createWasmDoc(x, clientId) {
  if (typeof x.model_new !== 'function') throw new Error('engine.wasm has no model exports');
  x.model_new(clientId);

  // The handle's state: the channel to the module, the listeners and the update log, the kept
  // texts (null: read again) and the versions of the paragraphs.
  const w = {
    x,
    io: modelIO(x),
    changeCbs: new Set(),
    localCbs: new Set(),
    updateLog: [],
    texts: { list: null, shared: null },
    // Versions of the paragraphs for whoever keeps what it read of them: an edit of one paragraph
    // changes its version; edits that move paragraphs, undo, redo and peers' updates change all.
    // `only`: the one paragraph the edit being made changes (-1: any may change). `moved`: a
    // split or join being made, so the kept texts are spliced, not read again whole (an Enter in
    // a long document read every paragraph's text).
    versions: { epoch: 0, seq: 0, touched: new Map(), only: -1, moved: null },
    emitLocal(u) {
      w.updateLog.push(u);
      for (const cb of [...w.localCbs]) cb(u);
    },
  };
  const { io, updateLog } = w;
  const { putText, out, outText } = io;
  const t = modelTexts(w);

  const apply = (update, origin) => {
    const bytes = update instanceof Uint8Array ? update : new Uint8Array(update);
    io.put(bytes);
    const r = x.model_apply(0) >>> 0;
    t.touchAll();
    if (r === REFUSED) throw new Error(`model: ${outText()}`);
    updateLog.push(bytes.slice());
    // What the model tidied after the peer's change (redundant format marks) is a change of this
    // window: it travels like a local update.
    const tidy = out();
    if (tidy.length > 0) w.emitLocal(tidy);
    if (r === 1 || tidy.length > 0) {
      t.forget();
      if (r === 1) t.report(origin);
    }
  };

  return {
    snapshot: t.snapshot,
    paraVersion: t.paraVersion,
    paraChanges: t.paraChanges,
    deltas(p) {
      x.model_deltas(int(p));
      return JSON.parse(outText());
    },
    ...modelEdits(w, t),
    tblOpsList() {
      x.model_tblops();
      return JSON.parse(outText());
    },
    nodeIdAt(p) {
      x.model_node_id(int(p));
      return outText();
    },
    indexOfId(id) {
      putText(id);
      return x.model_index_of_id(0) | 0;
    },
    anchor(p, ch) {
      return { id: this.nodeIdAt(p), ch: int(ch) };
    },
    resolveAnchor(a) {
      if (!a || typeof a.id !== 'string' || a.id === '') return null;
      putText(a.id);
      const p = x.model_resolve_anchor(Math.max(0, int(a.ch))) | 0;
      if (p < 0) return null;
      return { p, ch: Number(outText()) };
    },
    undoClear() {
      x.model_undo_clear();
    },
    stateUpdate() {
      x.model_encode_state();
      return out();
    },
    applyUpdate(update) {
      apply(update, 'restore');
    },
    applyRemote(update) {
      apply(update, 'remote');
    },
    onChange(cb) {
      w.changeCbs.add(cb);
      return () => w.changeCbs.delete(cb);
    },
    onLocalUpdate(cb) {
      w.localCbs.add(cb);
      return () => w.localCbs.delete(cb);
    },
    /** Seeds an empty model with the base texts; a model that has paragraphs is left alone. */
    seed(texts, marks = []) {
      const list = (texts ?? []).map((s) => String(s ?? ''));
      const kept = seedMarks(marks);
      putText(JSON.stringify(kept.length ? { texts: list, marks: kept } : list));
      if ((x.model_seed(0) >>> 0) === 0) return;
      t.touchAll();
      updateLog.push(out());
      t.report('seed');
    },
    updateLog,
    ...createChartDoc(clientId),
  };
}

/**
 * Charts drawn over the document: a yjs document holding only the root array "charts" of chart
 * maps, synchronised between windows by app messages carrying its full state.
 */
function createChartDoc(clientId) {
  const doc = new Y.Doc();
  doc.clientID = clientId >>> 0;
  let counter = 0;
  const updateCbs = new Set();
  doc.on('update', (u, origin) => {
    if (origin === 'chart-remote') return;
    for (const cb of [...updateCbs]) cb(u);
  });
  return {
    ...chartMembers(doc.getArray('charts'), () => `wc-${(counter++).toString(36)}`, (fn) => doc.transact(fn, 'local-edit')),
    onChartUpdate(cb) {
      updateCbs.add(cb);
      return () => updateCbs.delete(cb);
    },
    applyChartRemote(state) {
      Y.applyUpdate(doc, state instanceof Uint8Array ? state : new Uint8Array(state), 'chart-remote');
    },
    chartState() {
      return Y.encodeStateAsUpdate(doc);
    },
  };
}
