// The public CRDT benchmark scenarios B1-B4 through the engine module's model (createWasmDoc on
// engine.wasm) and through the same model on yjs, in one node run: the same operations on both,
// the times side by side, and a check that both end with the same texts and the same encoded
// document size. Not a test: `node --no-experimental-fetch bench/crdt/crdt-bench.mjs [N]`.
//
// B1: one user appends, prepends, inserts at random positions (characters and words), inserts
//     then deletes a string, and mixes inserts and deletes; B2: two users make N conflicting
//     changes each, then exchange their whole states; B3: √N users each insert concurrently, then one
//     applies everybody's updates; B4: an editing trace of 100,000 single-character inserts and
//     deletes (no npm package carries the public real-world trace), typing-like: runs of
//     inserts at a cursor that jumps now and then, with backspaces.
import { performance } from 'node:perf_hooks';

import { Y, rng, wasmModel, yjsSeed } from '../../tests/node/model-wasm-ref.mjs';

const N = Number(process.argv[2] ?? 6000);

const WORDS = ['Tiếng', 'Việt', 'có', 'dấu', 'văn', 'phòng', 'hello', 'world', 'đoạn', 'chữ'];
const CHARS = 'abcdefghijklmnopqrstuvwxyzăâđêôơưáàảãạ ';

// One replica of either kind, with the two members the scenarios use. The yjs one is the model
// as the script library holds it: a Y.Doc seeded the same way, an undo manager over "nodes" and
// "tblops", every edit a "local-edit" transaction, its updates collected as the handle logs them.
function makers() {
  return {
    wasm: (id) => {
      const m = wasmModel(id);
      m.seed(['']);
      return { m, text: () => m.snapshot()[0], size: () => m.stateUpdate().length, state: () => m.stateUpdate(), updates: m.updateLog, apply: (u) => m.applyRemote(u) };
    },
    yjs: (id) => {
      const doc = new Y.Doc();
      doc.clientID = id;
      const nodes = doc.getArray('nodes');
      const tblops = doc.getArray('tblops');
      new Y.UndoManager([nodes, tblops], { trackedOrigins: new Set(['local-edit']), captureTimeout: 500 });
      const updates = [];
      doc.on('update', (u, origin) => { if (origin !== 'remote') updates.push(u); });
      Y.applyUpdate(doc, yjsSeed(['']), 'seed');
      const t = (p) => nodes.get(p).get('t');
      const m = {
        insertAt: (p, ch, s) => doc.transact(() => { const x = t(p); x.insert(Math.min(ch, x.length), s); }, 'local-edit'),
        deleteAt: (p, ch, n) => doc.transact(() => { const x = t(p); const at = Math.min(ch, x.length); x.delete(at, Math.min(n, x.length - at)); }, 'local-edit'),
      };
      return { m, text: () => t(0).toString(), size: () => Y.encodeStateAsUpdate(doc).length, state: () => Y.encodeStateAsUpdate(doc), updates, apply: (u) => Y.applyUpdate(doc, u, 'remote') };
    },
  };
}

// Scenario bodies: each gets a replica maker and answers the final text, the encoded size and
// the milliseconds of the measured part.
const SCENARIOS = {
  'B1.1 append N characters': (make) => {
    const r = make(1);
    const t0 = performance.now();
    for (let i = 0; i < N; i++) r.m.insertAt(0, i, CHARS[i % CHARS.length]);
    return [performance.now() - t0, r];
  },
  'B1.2 insert a string of N characters at once': (make) => {
    const r = make(1);
    const s = Array.from({ length: N }, (_, i) => CHARS[i % CHARS.length]).join('');
    const t0 = performance.now();
    r.m.insertAt(0, 0, s);
    return [performance.now() - t0, r];
  },
  'B1.3 prepend N characters': (make) => {
    const r = make(1);
    const t0 = performance.now();
    for (let i = 0; i < N; i++) r.m.insertAt(0, 0, CHARS[i % CHARS.length]);
    return [performance.now() - t0, r];
  },
  'B1.4 insert N characters at random positions': (make) => {
    const r = make(1);
    const rand = rng(14);
    const t0 = performance.now();
    for (let i = 0; i < N; i++) r.m.insertAt(0, Math.floor(rand() * (i + 1)), CHARS[i % CHARS.length]);
    return [performance.now() - t0, r];
  },
  'B1.5 insert N words at random positions': (make) => {
    const r = make(1);
    const rand = rng(15);
    let len = 0;
    const t0 = performance.now();
    for (let i = 0; i < N; i++) {
      const w = WORDS[i % WORDS.length] + ' ';
      r.m.insertAt(0, Math.floor(rand() * (len + 1)), w);
      len += w.length;
    }
    return [performance.now() - t0, r];
  },
  'B1.6 insert a string, then delete it': (make) => {
    const r = make(1);
    const s = Array.from({ length: N }, (_, i) => CHARS[i % CHARS.length]).join('');
    const t0 = performance.now();
    r.m.insertAt(0, 0, s);
    r.m.deleteAt(0, 0, N);
    return [performance.now() - t0, r];
  },
  'B1.7 insert and delete at random positions': (make) => {
    const r = make(1);
    const rand = rng(17);
    let len = 0;
    const t0 = performance.now();
    for (let i = 0; i < N; i++) {
      const at = Math.floor(rand() * (len + 1));
      if (len > 0 && rand() < 0.5) {
        const n = Math.min(len - Math.min(at, len - 1), 1 + Math.floor(rand() * 4));
        r.m.deleteAt(0, Math.min(at, len - 1), n);
        len -= n;
      } else {
        const w = WORDS[i % WORDS.length];
        r.m.insertAt(0, at, w);
        len += w.length;
      }
    }
    return [performance.now() - t0, r];
  },
  'B2.1 two users insert N characters at the start, then sync': (make) => concurrent(make, 2, (r, i) => r.m.insertAt(0, 0, CHARS[i % CHARS.length])),
  'B2.2 two users insert N characters at random positions, then sync': (make) => {
    const rand = rng(22);
    return concurrent(make, 2, (r) => {
      r.m.insertAt(0, Math.floor(rand() * (r.len + 1)), CHARS[Math.floor(rand() * CHARS.length)]);
      r.len += 1;
    });
  },
  'B2.3 two users insert N words at random positions, then sync': (make) => {
    const rand = rng(23);
    return concurrent(make, 2, (r, i) => {
      const w = WORDS[i % WORDS.length] + ' ';
      r.m.insertAt(0, Math.floor(rand() * (r.len + 1)), w);
      r.len += w.length;
    });
  },
  'B2.4 two users insert and delete, then sync': (make) => {
    const rand = rng(24);
    return concurrent(make, 2, (r, i) => {
      if (r.len > 0 && rand() < 0.4) {
        const at = Math.floor(rand() * r.len);
        const n = Math.min(r.len - at, 1 + Math.floor(rand() * 3));
        r.m.deleteAt(0, at, n);
        r.len -= n;
      } else {
        const w = WORDS[i % WORDS.length];
        r.m.insertAt(0, Math.floor(rand() * (r.len + 1)), w);
        r.len += w.length;
      }
    });
  },
  'B3 √N users insert concurrently, then one applies all': (make) => {
    const users = Math.round(Math.sqrt(N));
    const rand = rng(3);
    const reps = Array.from({ length: users }, (_, i) => make(100 + i));
    const t0 = performance.now();
    reps.forEach((r, i) => r.m.insertAt(0, 0, WORDS[i % WORDS.length] + i));
    const mid = performance.now();
    const order = reps.slice(1).map((r) => r.updates.at(-1)).sort(() => rand() - 0.5);
    for (const u of order) reps[0].apply(u);
    return [mid - t0 + performance.now() - mid, reps[0]];
  },
  'B4 editing trace of 100,000 inserts and deletes': (make) => {
    const r = make(1);
    const rand = rng(4);
    let len = 0;
    let cursor = 0;
    const t0 = performance.now();
    for (let i = 0; i < 100_000; i++) {
      const roll = rand();
      if (roll < 0.02) cursor = Math.floor(rand() * (len + 1)); // the writer clicks elsewhere
      if (roll > 0.85 && cursor > 0) {
        r.m.deleteAt(0, cursor - 1, 1); // backspace
        cursor--;
        len--;
      } else {
        r.m.insertAt(0, cursor, CHARS[Math.floor(rand() * CHARS.length)]);
        cursor++;
        len++;
      }
    }
    return [performance.now() - t0, r];
  },
};

// Users make N changes in turn on their own replicas, then exchange their whole states (as a
// window answers another's "hello").
function concurrent(make, users, change) {
  const reps = Array.from({ length: users }, (_, i) => Object.assign(make(10 + i), { len: 0 }));
  const t0 = performance.now();
  for (let i = 0; i < N; i++) for (const r of reps) change(r, i);
  const states = reps.map((r) => r.state());
  reps.forEach((r, k) => states.forEach((s, j) => j !== k && r.apply(s)));
  const ms = performance.now() - t0;
  const texts = new Set(reps.map((r) => r.text()));
  if (texts.size !== 1) throw new Error('replicas did not converge');
  return [ms, reps[0]];
}

// Each scenario runs three times on each side, in turn (the long trace once); the best time counts.
const rows = [];
for (const [name, body] of Object.entries(SCENARIOS)) {
  const runs = name.startsWith('B4') ? 1 : 3;
  let wMs = Infinity;
  let yMs = Infinity;
  let w;
  let y;
  for (let k = 0; k < runs; k++) {
    const m = makers();
    let ms;
    [ms, w] = body(m.wasm);
    wMs = Math.min(wMs, ms);
    [ms, y] = body(m.yjs);
    yMs = Math.min(yMs, ms);
  }
  const sameText = w.text() === y.text();
  const ws = w.size();
  const ys = y.size();
  rows.push({ name, wMs, yMs, ws, ys, sameText });
  console.log(`${name.padEnd(66)} wasm ${wMs.toFixed(1).padStart(9)} ms   yjs ${yMs.toFixed(1).padStart(9)} ms   size ${ws}${ws === ys ? '' : ` ≠ ${ys}`}   ${sameText ? 'same text' : 'TEXTS DIFFER'}`);
}
const bad = rows.filter((r) => !r.sameText || r.ws !== r.ys);
console.log(bad.length ? `${bad.length} scenarios differ` : `N = ${N}: all scenarios end with the same texts and sizes`);
