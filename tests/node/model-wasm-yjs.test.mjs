// The engine module's model against yjs: random edits on two or three replicas, each replica a
// pair of the wasm model and a yjs document with the same client id doing the same operations.
// Every edit must give byte-identical updates, every replica the same state bytes as its yjs twin,
// and all replicas the same texts once they have each other's updates, delivered in any order.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { createDoc } from '../../dadedi-zod/web/src/model/doc.js';
import { Y, rng as mulberry, setClock, advanceClock, wasmModel, yjsModel, yjsSeed } from './model-wasm-ref.mjs';

// The shared deterministic generator with the picks these sequences make.
function rng(seed) {
  const next = mulberry(seed);
  return {
    next,
    int: (n) => Math.floor(next() * n),
    pick: (list) => list[Math.floor(next() * list.length)],
    shuffle(list) {
      for (let i = list.length - 1; i > 0; i--) {
        const j = Math.floor(next() * (i + 1));
        [list[i], list[j]] = [list[j], list[i]];
      }
      return list;
    },
  };
}

const hex = (u) => (u ? Buffer.from(u).toString('hex') : '');
const merged = (list) => (list.length === 0 ? null : list.length === 1 ? list[0] : Y.mergeUpdates(list));

// Pieces of typed text: Vietnamese precomposed and decomposed, a letter outside the BMP, spaces.
const PIECES = ['a', 'b', 'x', ' ', 'ế', 'Việt', 'e\u0301', 'ă', '😀', 'đ', 'Tiếng ', '\t', '1.'];
const ATTRS = [
  { bold: true }, { bold: null }, { italic: true, font: 'Liberation Serif' }, { color: 'c00000' },
  { sz: 28 }, { hl: 'yellow', bold: false }, { underline: true, italic: null }, { pstyle: 'Heading1', align: 'center' },
  { bold: true, italic: true, underline: true }, { font: null, sz: null },
];
const BASES = [
  ['Tiếng Việt có dấu', 'Đoạn hai 😀', '', 'Một đoạn dài hơn một chút để tách và nối'],
  ['alpha', 'beta'],
  ['Chương 1', 'e\u0301 decomposed', '😀😀', 'x', '', 'cuối'],
];

// One replica: the wasm model and its yjs twin, with the updates they have not yet received.
function replica(clientId, base, marks = []) {
  const w = wasmModel(clientId);
  const y = yjsModel(clientId);
  const wOut = [];
  w.onLocalUpdate((u) => wOut.push(u));
  w.seed(base, marks);
  y.seed(base, marks);
  return { clientId, w, y, wOut, inbox: [] };
}

// An edit chosen from the replica's current texts; [member, ...arguments].
function randomOp(r, texts) {
  const n = texts.length;
  const p = r.int(Math.max(n, 1));
  const len = n ? texts[p].length : 0;
  const at = () => r.int(len + 1);
  const piece = () => r.pick(PIECES) + (r.next() < 0.3 ? r.pick(PIECES) : '');
  const roll = r.next();
  if (roll < 0.28) return ['insertAt', p, at(), piece()];
  if (roll < 0.42) return ['deleteAt', p, at(), 1 + r.int(4)];
  if (roll < 0.52) return ['formatRange', p, at(), 1 + r.int(6), r.pick(ATTRS)];
  if (roll < 0.59) return ['splitPara', p, at()];
  if (roll < 0.65) return ['joinParas', p];
  if (roll < 0.70) return ['replaceText', p, at(), r.int(4), piece()];
  if (roll < 0.74) return ['deleteAcross', p, at(), Math.min(n - 1, p + 1 + r.int(2)), r.int(5)];
  if (roll < 0.76) return ['setParaText', p, piece()];
  if (roll < 0.77) return ['clearPara', p];
  if (roll < 0.80) return ['renumberEdit', p, r.int(3), r.pick(['1.\t', 'a)\t', '', '•\t'])];
  if (roll < 0.83) {
    const pos = r.int(n + 1);
    return ['tableOp', ['insrow', 0, r.int(3), `${pos}:1`], [[pos, 1 + r.int(2), r.int(2)]]];
  }
  if (roll < 0.93) return ['undo'];
  return ['redo'];
}

// The paragraph texts of a fresh yjs document that applied these updates.
function replay(...updates) {
  const d = new Y.Doc();
  for (const u of updates) if (u) Y.applyUpdate(d, u);
  return d.getArray('nodes').toArray().map((m) => (m instanceof Y.Map && m.get('t') instanceof Y.Text ? m.get('t').toString() : ''));
}

// Whether an update holds an item whose right origin does not stand right of its origin in the
// author's document (origins that contradict each other).
function contradicts(doc, update) {
  const find = (id) => {
    const structs = doc.store.clients.get(id.client) ?? [];
    return structs.find((s) => s.id.clock <= id.clock && id.clock < s.id.clock + s.length);
  };
  for (const s of Y.decodeUpdate(update).structs) {
    if (!(s instanceof Y.Item) || !s.origin || !s.rightOrigin) continue;
    const left = find(s.origin);
    const right = find(s.rightOrigin);
    if (!left || !right) continue;
    let o = left.right;
    while (o && o !== right) o = o.right;
    if (!o) return true;
  }
  return false;
}

// Base marks as an opened file's tracked changes and comments give them: ranges (some touching,
// some overlapping, some past the end) with the opened marks and their base copies.
const MARKS = [
  { rev: 'd|Lan|2024-05-01T10:00:00Z', revb: 'd|Lan|2024-05-01T10:00:00Z' },
  { rev: 'i|Minh/Hà|', revb: 'i|Minh/Hà|' },
  { cmt: '2147483647', cmtb: '2147483647', cmtd: '{"author":"Lan","initials":"L","date":"","text":"Xem lại"}' },
  { rev: 'i|B|x', revb: 'i|B|x', cmt: '7', cmtb: '7', cmtd: '{"author":"B","initials":"B","date":"","text":"ý kiến"}' },
  // Deleted inserted text inside two comments.
  { rev: 'd|Bình|', revb: 'd|Bình|', revi: 'i|An|x', revib: 'i|An|x', cmt: '7', cmtb: '7', cmtd: '{"author":"B","initials":"B","date":"","text":"ý kiến"}',
    cmtx: '8 9', cmtxb: '8 9', cmtxd: '{"8":{"author":"Chi","initials":"C","date":"","text":"trong"}}' },
];
function randomMarks(r, base) {
  const out = [];
  for (let p = 0; p < base.length; p++) {
    for (let k = r.int(3); k > 0; k--) {
      const at = r.int(base[p].length + 2);
      out.push([p, at, 1 + r.int(8), r.pick(MARKS)]);
    }
  }
  return out;
}

let yjsRedoFaults = 0;

// Runs one sequence; answers the number of operations compared.
function runSequence(seed, replicas, steps, marked = false) {
  const r = rng(seed);
  const base = r.pick(BASES);
  setClock(1_000_000 + seed * 10_000);
  const marks = marked ? randomMarks(r, base) : [];
  const reps = Array.from({ length: replicas }, (_, i) => replica(101 + i * 7919 + seed, base, marks));
  const where = (what) => `sequence ${seed}: ${what}`;
  let compared = 0;
  // Whether every replica still equals its yjs twin (see the undo case below).
  let twins = true;
  const deliver = (to, count) => {
    const batch = to.inbox.splice(0, count);
    r.shuffle(batch);
    for (const u of batch) {
      to.wOut.length = 0;
      to.w.applyRemote(u);
      const ytidy = to.y.applyRemote(u);
      if (twins) assert.equal(hex(merged(to.wOut)), hex(merged(ytidy)), where(`tidy update after a peer's update at ${to.clientId}`));
      for (const other of reps) if (other !== to && to.wOut.length) other.inbox.push(...to.wOut);
    }
  };
  for (let step = 0; step < steps && twins; step++) {
    // Intervals below and well above the 500 ms of undo grouping.
    advanceClock(r.pick([0, 30, 120, 900, 2000]));
    const rep = r.pick(reps);
    if (r.next() < 0.25 && rep.inbox.length) {
      deliver(rep, 1 + r.int(rep.inbox.length));
      continue;
    }
    const op = randomOp(r, rep.w.snapshot());
    const undoing = op[0] === 'undo' || op[0] === 'redo';
    const before = undoing ? { w: rep.w.stateUpdate(), y: rep.y.stateUpdate() } : null;
    rep.wOut.length = 0;
    rep.w[op[0]](...op.slice(1));
    const yu = rep.y[op[0]](...op.slice(1));
    const label = where(`step ${step}, ${JSON.stringify(op)} at ${rep.clientId}`);
    if (undoing && hex(merged(rep.wOut)) !== hex(merged(yu))) {
      // yjs re-created items whose origins contradict each other: its own update gives peers
      // another text than its author has. The engine's model writes origins that give everyone
      // the author's text, which is the text yjs's author shows.
      assert.ok(contradicts(rep.y.doc, merged(yu)), `${label}: the update differs from yjs's`);
      assert.deepEqual(rep.w.snapshot(), rep.y.snapshot(), label);
      assert.deepEqual(replay(before.w, merged(rep.wOut)), rep.w.snapshot(), label);
      yjsRedoFaults++;
      twins = false;
    } else {
      assert.equal(hex(merged(rep.wOut)), hex(merged(yu)), label);
      assert.deepEqual(rep.w.snapshot(), rep.y.snapshot(), label);
    }
    compared++;
    for (const other of reps) if (other !== rep) other.inbox.push(...rep.wOut);
  }
  // Everyone gets everything, in its own order, until nothing is left.
  for (let round = 0; round < 4; round++) for (const rep of reps) deliver(rep, rep.inbox.length);
  const texts = reps[0].w.snapshot();
  for (const rep of reps) {
    assert.deepEqual(rep.w.snapshot(), texts, where(`replica ${rep.clientId} did not converge`));
    if (!twins) continue;
    assert.deepEqual(rep.y.snapshot(), texts, where(`yjs twin of ${rep.clientId} did not converge`));
    assert.equal(hex(rep.w.stateUpdate()), hex(rep.y.stateUpdate()), where(`state of ${rep.clientId}`));
    for (let p = 0; p < texts.length; p++) {
      assert.deepEqual(rep.w.deltas(p), rep.y.deltas(p), where(`runs of paragraph ${p} at ${rep.clientId}`));
    }
  }
  return compared;
}

describe('engine model against yjs', () => {
  test('the seed update is the one yjs makes, for texts of every kind', () => {
    for (const base of [[], [''], ...BASES, Array.from({ length: 300 }, (_, i) => `Đoạn ${i} — ${'x'.repeat(i % 17)}`)]) {
      const w = wasmModel(5);
      w.seed(base);
      assert.equal(hex(w.updateLog[0] ?? new Uint8Array([0, 0])), hex(yjsSeed(base)), JSON.stringify(base).slice(0, 60));
      assert.deepEqual(w.snapshot(), base);
      // A model that has paragraphs is not seeded again.
      if (base.length) {
        w.seed(['other']);
        assert.deepEqual(w.snapshot(), base);
      }
    }
  });

  test('a seed with the marks of an opened file is the one yjs makes, and edits over it stay equal', () => {
    const base = ['Chữ đã xoá và chữ chèn 😀', 'Đoạn có nhận xét', ''];
    const marks = [
      [0, 0, 3, MARKS[0]], [0, 3, 4, MARKS[1]], [0, 5, 6, MARKS[2]], [0, 20, 99, MARKS[3]],
      [1, 0, 16, MARKS[2]], [0, 8, 4, MARKS[4]], [2, 0, 1, MARKS[0]], [7, 0, 1, MARKS[0]],
    ];
    const w = wasmModel(5);
    w.seed(base, marks);
    assert.equal(hex(w.updateLog[0]), hex(yjsSeed(base, marks)));
    assert.deepEqual(w.snapshot(), base);
    const y = yjsModel(5);
    y.seed(base, marks);
    for (let p = 0; p < base.length; p++) assert.deepEqual(w.deltas(p), y.deltas(p), `runs of paragraph ${p}`);
    assert.deepEqual(w.deltas(1), [{ insert: base[1], attributes: MARKS[2] }]);
    // The script-library model seeds the same items.
    const d = createDoc({ clientId: 5 });
    d.seed(base, marks);
    assert.equal(hex(d.stateUpdate()), hex(w.stateUpdate()));
    let ops = 0;
    for (let seed = 2001; seed <= 2040; seed++) ops += runSequence(seed, 2, 60, true);
    assert.ok(ops > 1000, `${ops} operations compared`);
  });

  test('random edits on two replicas: same updates, same states, converged texts', () => {
    let ops = 0;
    for (let seed = 1; seed <= 120; seed++) ops += runSequence(seed, 2, 80);
    assert.ok(ops > 2000, `${ops} operations compared`);
  });

  test('random edits on three replicas, updates delivered out of order', () => {
    let ops = 0;
    for (let seed = 1001; seed <= 1080; seed++) ops += runSequence(seed, 3, 120);
    assert.ok(ops > 2000, `${ops} operations compared`);
    // The one place the engine departs from yjs on purpose shows up now and then.
    assert.ok(yjsRedoFaults < 10, `${yjsRedoFaults} sequences met yjs's redo fault`);
  });

  test('undoing the join of a paragraph whose text was restored by an earlier undo: every window gets the author\'s text', () => {
    // Enter, undo, typing, Backspace at the paragraph start, undo: yjs's own update of the last
    // undo gives other windows "Mạn dàiột đoX".
    const a = replica(11, ['A', 'Một đoạn dài']);
    const steps = [['splitPara', 1, 1], ['undo'], ['insertAt', 1, 6, 'X'], ['joinParas', 0], ['undo']];
    const before = a.w.stateUpdate();
    for (const [name, ...args] of steps) {
      advanceClock(1000);
      a.w[name](...args);
      a.y[name](...args);
    }
    assert.deepEqual(a.w.snapshot(), ['A', 'Một đoXạn dài']);
    assert.deepEqual(a.y.snapshot(), ['A', 'Một đoXạn dài']);
    assert.deepEqual(replay(before, ...a.wOut), ['A', 'Một đoXạn dài']);
    assert.deepEqual(replay(a.y.stateUpdate()), ['A', 'Mạn dàiột đoX'], 'yjs behaves otherwise now: revisit the engine\'s redo');
  });

  // Undo is left out here: yjs re-creates a restored paragraph's redone text with origins that
  // other replicas read differently (see the test below), and whole states carry that at once.
  test('state exchanged whole: each side applies the other\'s full state and they converge', () => {
    const r = rng(77);
    const a = replica(11, BASES[0]);
    const b = replica(12, BASES[0]);
    for (let i = 0; i < 60; i++) {
      for (const rep of [a, b]) {
        let op;
        do op = randomOp(r, rep.w.snapshot());
        while (op[0] === 'undo' || op[0] === 'redo');
        rep.w[op[0]](...op.slice(1));
        rep.y[op[0]](...op.slice(1));
      }
    }
    const sa = a.w.stateUpdate();
    const sb = b.w.stateUpdate();
    a.w.applyRemote(sb);
    b.w.applyRemote(sa);
    a.y.applyRemote(b.y.stateUpdate());
    b.y.applyRemote(a.y.stateUpdate());
    assert.deepEqual(a.w.snapshot(), b.w.snapshot());
    assert.deepEqual(a.w.snapshot(), a.y.snapshot());
    assert.equal(hex(a.w.stateUpdate()), hex(a.y.stateUpdate()));
    assert.equal(hex(b.w.stateUpdate()), hex(b.y.stateUpdate()));
  });
});
