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

/** model_apply's answer for an update it refused (the output then holds the reason). */
const REFUSED = 0xffffffff;

/**
 * The model handle over an engine instance's exports.
 * @param {WebAssembly.Exports} x the exports of an instance of engine.wasm
 * @param {number} clientId the CRDT client id of this window (a 32-bit number above 0)
 */
export function createWasmDoc(x, clientId) {
  if (typeof x.model_new !== 'function') throw new Error('engine.wasm has no model exports');
  const enc = new TextEncoder();
  const dec = new TextDecoder();
  x.model_new(clientId);

  const put = (bytes) => {
    const n = bytes.length;
    const at = x.model_in_reserve(n) >>> 0;
    if (n > 0) {
      if (at === 0) throw new Error(`model: no memory for ${n} bytes`);
      new Uint8Array(x.memory.buffer, at, n).set(bytes);
    }
  };
  const putText = (s) => put(enc.encode(String(s ?? '')));
  const out = () => {
    const n = x.model_out_len() >>> 0;
    const at = x.model_out_ptr() >>> 0;
    return new Uint8Array(x.memory.buffer, at, n).slice();
  };
  const outText = () => {
    const n = x.model_out_len() >>> 0;
    const at = x.model_out_ptr() >>> 0;
    return dec.decode(new Uint8Array(x.memory.buffer, at, n));
  };
  const int = (v) => (Number.isFinite(+v) ? Math.trunc(+v) : 0);
  const now = () => x.model_set_now(Date.now());

  const changeCbs = new Set();
  const localCbs = new Set();
  const updateLog = [];
  let texts = null; // the snapshot, kept until the next change
  // Versions of the paragraphs for whoever keeps what it read of them: an edit of one paragraph
  // changes its version; edits that move paragraphs, undo, redo and peers' updates change all.
  let epoch = 0;
  let seq = 0;
  const touched = new Map();
  // The one paragraph the edit being made changes (-1: any may change).
  let only = -1;
  // A split or join being made: its kind and paragraph, so the kept texts are spliced, not read
  // again whole (an Enter in a long document read every paragraph's text).
  let moved = null;
  const touch = (p) => {
    touched.set(int(p), ++seq);
    only = int(p);
  };
  const touchAll = () => {
    epoch++;
    touched.clear();
    only = -1;
    moved = null;
  };

  // What snapshot() hands out: one frozen copy per state of the texts, shared by every reader
  // until the next change (a keystroke's handlers read the texts many times over).
  let shared = null;
  const snapshot = () => {
    if (texts === null) {
      x.model_snapshot();
      texts = JSON.parse(outText());
      shared = null;
    }
    if (shared === null) shared = Object.freeze(texts.slice());
    return shared;
  };
  // The text of paragraph p alone: its runs' texts (pictures and other embeds are no text).
  const paraText = (p) => {
    x.model_deltas(p);
    let t = '';
    for (const run of JSON.parse(outText())) if (typeof run.insert === 'string') t += run.insert;
    return t;
  };
  // The kept texts after a split of paragraph p (its two halves) or a join of p and p + 1; false
  // when they cannot be kept (the model's length tells).
  const spliced = ({ kind, p }) => {
    if (texts === null || p < 0 || p >= texts.length) return false;
    if (kind === 'split') texts.splice(p, 1, paraText(p), paraText(p + 1));
    else if (p + 1 < texts.length) texts.splice(p, 2, paraText(p));
    else return false;
    return texts.length === x.model_len() >>> 0;
  };
  const report = (origin) => {
    // An edit of one paragraph reads that paragraph again, not the whole document (a keystroke
    // in a long one waited a few milliseconds for every paragraph's text).
    if (texts !== null && only >= 0 && only < texts.length) texts[only] = paraText(only);
    else if (!(moved && spliced(moved))) texts = null;
    shared = null;
    only = -1;
    moved = null;
    if (changeCbs.size === 0) return;
    const current = snapshot();
    for (const cb of [...changeCbs]) cb(current, origin);
  };
  const emitLocal = (u) => {
    updateLog.push(u);
    for (const cb of [...localCbs]) cb(u);
  };
  // An edit's export leaves its update as the output; nothing there means nothing changed.
  const edited = () => {
    const u = out();
    if (u.length === 0) {
      only = -1;
      moved = null;
      return;
    }
    emitLocal(u);
    report('local-edit');
  };
  const apply = (update, origin) => {
    const bytes = update instanceof Uint8Array ? update : new Uint8Array(update);
    put(bytes);
    const r = x.model_apply(0) >>> 0;
    touchAll();
    if (r === REFUSED) throw new Error(`model: ${outText()}`);
    updateLog.push(bytes.slice());
    // What the model tidied after the peer's change (redundant format marks) is a change of this
    // window: it travels like a local update.
    const tidy = out();
    if (tidy.length > 0) emitLocal(tidy);
    if (r === 1 || tidy.length > 0) {
      texts = null;
      shared = null;
      if (r === 1) report(origin);
    }
  };

  const charts = createChartDoc(clientId);

  return {
    snapshot,
    /** A text that changes whenever the runs of paragraph p may have changed. */
    paraVersion(p) {
      return `${epoch}.${touched.get(int(p)) ?? 0}`;
    },
    /**
     * What changed since `since` (an `at` this gave before): `at`, a mark of the model now, and
     * `paras`, the paragraphs whose text or runs may have changed since, ascending, or null when
     * any may have (paragraphs moved, an undo, a peer's update, or no mark).
     */
    paraChanges(since) {
      const at = { epoch, seq };
      if (!since || since.epoch !== epoch) return { at, paras: null };
      const paras = [];
      for (const [p, s] of touched) if (s > since.seq) paras.push(p);
      return { at, paras: paras.sort((a, b) => a - b) };
    },
    deltas(p) {
      x.model_deltas(int(p));
      return JSON.parse(outText());
    },
    insertAt(p, ch, text) {
      now();
      putText(text);
      x.model_insert(int(p), int(ch), 0);
      touch(p);
      edited();
    },
    deleteAt(p, ch, count) {
      now();
      x.model_delete(int(p), int(ch), int(count));
      touch(p);
      edited();
    },
    splitPara(p, ch) {
      now();
      x.model_split(int(p), int(ch));
      touchAll();
      moved = { kind: 'split', p: int(p) };
      edited();
    },
    joinParas(p) {
      now();
      x.model_join(int(p));
      touchAll();
      moved = { kind: 'join', p: int(p) };
      edited();
    },
    setParaText(p, text) {
      now();
      putText(text);
      x.model_set_text(int(p), 0);
      touch(p);
      edited();
    },
    replaceText(p, start, count, text) {
      now();
      putText(text);
      x.model_replace_text(int(p), int(start), int(count), 0);
      touch(p);
      edited();
    },
    clearPara(p) {
      now();
      x.model_clear(int(p));
      touch(p);
      edited();
    },
    deleteAcross(p1, ch1, p2, ch2) {
      now();
      x.model_delete_across(int(p1), int(ch1), int(p2), int(ch2));
      touchAll();
      edited();
    },
    formatRange(p, ch, count, attributes) {
      now();
      putText(JSON.stringify(attributes ?? {}));
      x.model_format(int(p), int(ch), int(count), 0);
      touch(p);
      edited();
    },
    renumberEdit(p, count, text) {
      now();
      putText(text);
      x.model_renumber(int(p), int(count), 0);
      touch(p);
      edited();
    },
    tableOp(op, splices) {
      now();
      const list = (splices ?? []).map((s) =>
        Array.isArray(s) ? [int(s[0]), int(s[1]), int(s[2])] : [int(s.pos ?? s.position), int(s.ins ?? s.insert), int(s.rem ?? s.remove)]);
      putText(JSON.stringify({ op: typeof op === 'string' ? op : JSON.stringify(op), splices: list }));
      x.model_table_op(0);
      touchAll();
      edited();
    },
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
    undo() {
      now();
      x.model_undo();
      touchAll();
      edited();
    },
    redo() {
      now();
      x.model_redo();
      touchAll();
      edited();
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
      changeCbs.add(cb);
      return () => changeCbs.delete(cb);
    },
    onLocalUpdate(cb) {
      localCbs.add(cb);
      return () => localCbs.delete(cb);
    },
    /** Seeds an empty model with the base texts; a model that has paragraphs is left alone. */
    seed(texts, marks = []) {
      const list = (texts ?? []).map((t) => String(t ?? ''));
      const kept = seedMarks(marks);
      putText(JSON.stringify(kept.length ? { texts: list, marks: kept } : list));
      if ((x.model_seed(0) >>> 0) === 0) return;
      touchAll();
      updateLog.push(out());
      report('seed');
    },
    updateLog,
    ...charts,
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
