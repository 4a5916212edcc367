// The two model handles side by side: the script library's (yjs) and the engine module's. For
// the same client id and the same clock, every member leaves the same update bytes, texts,
// runs and op list, and each applies the other's updates; so windows running either model
// exchange updates, drafts and versions.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { createDoc } from '../../dadedi-zod/web/src/model/doc.js';
import { createWasmDoc } from '../../dadedi-zod/web/src/model/wasmdoc.js';
import { engineSeq } from '../../dadedi-zod/web/src/ops/index.js';
import { loadModule } from './engine-wasm.mjs';
import { Y, rng, yjsModel } from './model-wasm-ref.mjs';

const BASE = ['Tiếng Việt có dấu', '', 'a😀b', 'Vie\u0323\u0302t Nam'];
const TEXTS = ['x', 'ế', '😀', 'có dấu ', 'e\u0301', '\t', 'Đ'];
const ATTRS = [{ bold: true }, { italic: true, sz: 26 }, { bold: null }, { color: 'C00000', align: 'center' }, { href: 'https://a.vn' }];

const realNow = Date.now;
let clock = 1_000_000;

function pair(clientId) {
  const wasm = createWasmDoc(new WebAssembly.Instance(loadModule(), {}).exports, clientId);
  const yjs = createDoc({ clientId, now: () => Date.now() });
  for (const m of [wasm, yjs]) m.seed(BASE);
  return { wasm, yjs };
}

/** One random member call, the same on both models. */
function randomEdit(r, texts) {
  const pick = (a) => a[Math.floor(r() * a.length)];
  const p = Math.floor(r() * (texts.length + 1)) - (r() < 0.1 ? 1 : 0);
  const len = (texts[p] ?? '').length;
  const at = Math.floor(r() * (len + 3));
  const n = Math.floor(r() * 4);
  const q = Math.min(texts.length - 1, p + 1 + Math.floor(r() * 2));
  const calls = [
    ['insertAt', p, at, pick(TEXTS)], ['insertAt', p, at, pick(TEXTS)], ['deleteAt', p, at, n],
    ['formatRange', p, at, n + 1, pick(ATTRS)], ['splitPara', p, at], ['joinParas', p],
    ['replaceText', p, at, n, pick(TEXTS)], ['deleteAcross', p, at, q, Math.floor(r() * 4)],
    ['setParaText', p, pick(TEXTS)], ['clearPara', p], ['renumberEdit', p, n, '1.\t'],
    ['tableOp', ['insrow', 0, 1, `${p}:1`], [[Math.max(0, p), 1, 0]]], ['undo'], ['redo'],
  ];
  return pick(calls);
}

describe('the two model handles', () => {
  for (const seed of [1, 2, 3]) {
    test(`random edits (seed ${seed}) leave the same updates, texts, runs and op lists`, () => {
      const r = rng(seed);
      Date.now = () => clock;
      try {
        const { wasm, yjs } = pair(4000 + seed);
        const got = { wasm: [], yjs: [] };
        wasm.onLocalUpdate((u) => got.wasm.push(Buffer.from(u).toString('hex')));
        yjs.onLocalUpdate((u) => got.yjs.push(Buffer.from(u).toString('hex')));
        // What the op list read of the paragraphs, kept from edit to edit as the page keeps it.
        const read = { wasm: {}, yjs: {} };
        for (let i = 0; i < 120; i++) {
          const [name, ...args] = randomEdit(r, yjs.snapshot());
          clock += r() < 0.3 ? 700 : 40;
          wasm[name](...args);
          yjs[name](...args);
          const what = `edit ${i}: ${name}(${JSON.stringify(args)})`;
          assert.deepEqual(got.wasm, got.yjs, what);
          assert.deepEqual(wasm.snapshot(), yjs.snapshot(), what);
          for (const [k, m] of [['wasm', wasm], ['yjs', yjs]]) assert.deepEqual(engineSeq(m, BASE, read[k]), engineSeq(m, BASE), `${k} ${what}`);
        }
        for (let p = 0; p < yjs.snapshot().length; p++) assert.deepEqual(wasm.deltas(p), yjs.deltas(p), `runs of ${p}`);
        assert.deepEqual(wasm.tblOpsList(), yjs.tblOpsList());
        assert.deepEqual(engineSeq(wasm, BASE), engineSeq(yjs, BASE));
        assert.deepEqual(Buffer.from(wasm.stateUpdate()), Buffer.from(yjs.stateUpdate()));
      } finally {
        Date.now = realNow;
      }
    });
  }

  test('undo and redo re-create text with origins that give every window the author’s text', () => {
    const hexes = (list) => list.map((u) => Buffer.from(u).toString('hex'));
    const replay = (...updates) => {
      const d = new Y.Doc();
      for (const u of updates) Y.applyUpdate(d, u);
      return d.getArray('nodes').toArray().map((m) => m.get('t').toString());
    };
    Date.now = () => clock;
    try {
      // Enter, undo, typing, Backspace at the paragraph start, undo: yjs's own undo manager
      // writes an update that other windows read as "Mạn dàiột đoX".
      const base = ['A', 'Một đoạn dài'];
      const wasm = createWasmDoc(new WebAssembly.Instance(loadModule(), {}).exports, 11);
      const yjs = createDoc({ clientId: 11, now: () => Date.now() });
      const got = { wasm: [], yjs: [] };
      wasm.onLocalUpdate((u) => got.wasm.push(u));
      yjs.onLocalUpdate((u) => got.yjs.push(u));
      for (const m of [wasm, yjs]) m.seed(base);
      const seeded = yjs.stateUpdate();
      for (const [name, ...args] of [['splitPara', 1, 1], ['undo'], ['insertAt', 1, 6, 'X'], ['joinParas', 0], ['undo']]) {
        clock += 1000;
        wasm[name](...args);
        yjs[name](...args);
      }
      assert.deepEqual(yjs.snapshot(), ['A', 'Một đoXạn dài']);
      assert.deepEqual(hexes(got.yjs), hexes(got.wasm));
      assert.deepEqual(replay(seeded, ...got.yjs), ['A', 'Một đoXạn dài']);

      // Random splits, joins, undo and redo: the same bytes as the engine's model throughout,
      // including the sequences where yjs's own undo manager writes contradicting origins.
      const PIECES = ['x', 'ế', '😀', 'ab ', 'e\u0301'];
      let yjsFaults = 0;
      for (let seed = 1; seed <= 120; seed++) {
        const r = rng(seed);
        const id = 500 + seed;
        const a = createWasmDoc(new WebAssembly.Instance(loadModule(), {}).exports, id);
        const b = createDoc({ clientId: id, now: () => Date.now() });
        const ref = yjsModel(id); // yjs's undo manager, for counting the faulty cases
        const out = { a: [], b: [] };
        a.onLocalUpdate((u) => out.a.push(u));
        b.onLocalUpdate((u) => out.b.push(u));
        for (const m of [a, b, ref]) m.seed(['Một đoạn dài', 'A', 'Tiếng Việt 😀 có dấu', '']);
        for (let i = 0; i < 60; i++) {
          const t = b.snapshot();
          const p = Math.floor(r() * t.length);
          const at = Math.floor(r() * (t[p].length + 1));
          const roll = r();
          const [name, ...args] = roll < 0.25 ? ['insertAt', p, at, PIECES[Math.floor(r() * PIECES.length)]]
            : roll < 0.35 ? ['deleteAt', p, at, 1 + Math.floor(r() * 3)]
              : roll < 0.5 ? ['splitPara', p, at]
                : roll < 0.62 ? ['joinParas', Math.max(0, p - 1)]
                  : roll < 0.67 ? ['formatRange', p, at, 2, { bold: true }]
                    : roll < 0.85 ? ['undo'] : ['redo'];
          clock += r() < 0.5 ? 1000 : 50;
          out.a.length = 0;
          out.b.length = 0;
          a[name](...args);
          b[name](...args);
          const what = `seed ${seed}, edit ${i}: ${name}(${JSON.stringify(args)})`;
          assert.deepEqual(hexes(out.b), hexes(out.a), what);
          assert.deepEqual(b.snapshot(), a.snapshot(), what);
          if (hexes(ref[name](...args)).join() !== hexes(out.a).join()) yjsFaults++;
        }
      }
      assert.ok(yjsFaults > 0, 'the sequences meet the case yjs gets wrong');
    } finally {
      Date.now = realNow;
    }
  });

  test('windows on either model converge through each other’s updates', () => {
    const r = rng(9);
    const a = pair(11).wasm;
    const b = pair(12).yjs;
    const out = { a: [], b: [] };
    a.onLocalUpdate((u) => out.a.push(u));
    b.onLocalUpdate((u) => out.b.push(u));
    // Kept op-list reads stay true through the peer's updates too.
    const read = new Map([[a, {}], [b, {}]]);
    for (let i = 0; i < 60; i++) {
      const m = i % 2 ? a : b;
      const [name, ...args] = randomEdit(r, m.snapshot());
      if (name !== 'undo' && name !== 'redo') m[name](...args);
      if (r() < 0.3) {
        for (const u of out.a.splice(0)) b.applyRemote(u);
        for (const u of out.b.splice(0)) a.applyRemote(u);
      }
      for (const w of [a, b]) assert.deepEqual(engineSeq(w, BASE, read.get(w)), engineSeq(w, BASE), `step ${i}`);
    }
    for (const u of out.a.splice(0)) b.applyRemote(u);
    for (const u of out.b.splice(0)) a.applyRemote(u);
    assert.deepEqual(a.snapshot(), b.snapshot());
    assert.deepEqual(engineSeq(a, BASE), engineSeq(b, BASE));
    // A draft of one opens in the other.
    const c = createDoc({ clientId: 13 });
    c.applyUpdate(a.stateUpdate());
    assert.deepEqual(c.snapshot(), a.snapshot());
  });
});
