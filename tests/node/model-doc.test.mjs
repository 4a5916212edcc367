// The model handle over yjs: every member against the texts and attributes it leaves, undo
// grouping on a clock the test controls, the seed against one made by hand with yjs, and two
// and three windows converging through broadcast channels.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { CAPTURE_MS, SEED_CLIENT, createDoc } from '../../dadedi-zod/web/src/model/doc.js';
import { connectBroadcast } from '../../dadedi-zod/web/src/model/broadcast.js';
import { engineSeq, opsKey } from '../../dadedi-zod/web/src/ops/index.js';
import { ROOT } from './engine-wasm.mjs';

// The same yjs module instance the handle uses.
const Y = await import(join(ROOT, 'dadedi-zod/web/node_modules/yjs/dist/yjs.mjs'));

const BASE = ['Tiếng Việt có dấu', '', 'abc😀d'];

function clock(start = 1000) {
  const c = { t: start, now: () => c.t };
  return c;
}

function seeded(o = {}) {
  const m = createDoc({ clientId: 5, ...o });
  m.seed(BASE);
  return m;
}

describe('the seed', () => {
  test('equals a seed made by hand with yjs, whatever the window’s own client id', () => {
    const d = new Y.Doc();
    d.clientID = SEED_CLIENT;
    d.transact(() => d.getArray('nodes').insert(0, BASE.map((t, i) => {
      const m = new Y.Map();
      m.set('id', `s${i}`);
      m.set('t', new Y.Text(t));
      return m;
    })), 'seed');
    const hand = Y.encodeStateAsUpdate(d);
    for (const clientId of [5, 0xfffffffe]) {
      const m = createDoc({ clientId });
      m.seed(BASE);
      assert.deepEqual(m.stateUpdate(), hand);
      assert.equal(m.clientId, clientId);
      assert.deepEqual([0, 1, 2].map((p) => m.nodeIdAt(p)), ['s0', 's1', 's2']);
    }
  });

  test('is made once, is not reported as a change or a local update, and leaves no undo step', () => {
    const m = createDoc({ clientId: 5 });
    const seen = [];
    m.onChange((texts, origin) => seen.push(origin));
    m.onLocalUpdate(() => seen.push('local'));
    m.seed(BASE);
    m.seed(['other']);
    assert.deepEqual(m.snapshot(), BASE);
    assert.deepEqual(seen, ['seed']);
    m.undo();
    assert.deepEqual(m.snapshot(), BASE);
  });
});

describe('the handle’s members', () => {
  test('text edits clamp their ranges and count UTF-16 units', () => {
    const m = seeded();
    const table = [
      [() => m.insertAt(2, 4, '-'), 2, 'abc-😀d'], // between the emoji's halves: before it
      [() => m.insertAt(2, 99, '!'), 2, 'abc-😀d!'],
      [() => m.insertAt(2, 3, '·'), 2, 'abc·-😀d!'],
      [() => m.deleteAt(2, 6, 1), 2, 'abc·-d!'], // the emoji's second half: all of it
      [() => m.deleteAt(2, 4, 1), 2, 'abc·d!'],
      [() => m.deleteAt(2, 5, 40), 2, 'abc·d'],
      [() => m.replaceText(0, 6, 4, 'Nam'), 0, 'Tiếng Nam có dấu'],
      [() => m.setParaText(1, 'mới'), 1, 'mới'],
      [() => m.clearPara(1), 1, ''],
      [() => m.insertAt(9, 0, 'x'), 0, 'Tiếng Nam có dấu'], // no such paragraph
    ];
    for (const [edit, p, want] of table) {
      edit();
      assert.equal(m.snapshot()[p], want);
    }
    assert.equal(m.snapshot().length, 3);
  });

  test('splitting and joining carry plain text into a fresh node', () => {
    const m = seeded();
    m.formatRange(0, 0, 17, { bold: true });
    m.splitPara(0, 6);
    assert.deepEqual(m.snapshot().slice(0, 2), ['Tiếng ', 'Việt có dấu']);
    assert.deepEqual(m.deltas(0), [{ insert: 'Tiếng ', attributes: { bold: true } }]);
    assert.deepEqual(m.deltas(1), [{ insert: 'Việt có dấu' }]);
    assert.equal(m.nodeIdAt(1), '5-0');
    m.joinParas(0);
    assert.deepEqual(m.deltas(0), [{ insert: 'Tiếng ', attributes: { bold: true } }, { insert: 'Việt có dấu' }]);
    m.joinParas(2); // the last paragraph has nothing to join
    assert.deepEqual(m.snapshot(), BASE);
  });

  test('a selection across paragraphs keeps the head of the first and the tail of the last', () => {
    const m = seeded();
    m.deleteAcross(0, 6, 2, 3);
    assert.deepEqual(m.snapshot(), ['Tiếng 😀d']);
    m.deleteAcross(0, 1, 0, 5);
    assert.deepEqual(m.snapshot(), ['T 😀d']);
  });

  test('formatting sets and removes attributes on a clamped range', () => {
    const m = seeded();
    m.formatRange(2, 1, 99, { italic: true, sz: 24 });
    m.formatRange(2, 4, 1, { italic: null }); // half the emoji: the whole emoji
    m.formatRange(2, 1, 0, { bold: true });
    assert.deepEqual(m.deltas(2), [
      { insert: 'a' }, { insert: 'bc', attributes: { italic: true, sz: 24 } }, { insert: '😀', attributes: { sz: 24 } },
      { insert: 'd', attributes: { italic: true, sz: 24 } },
    ]);
  });

  test('table ops splice paragraphs from the highest position down and enter the log', () => {
    const m = seeded();
    m.tableOp(['inscol', 0, 1, '1,3'], [[1, 1, 0], [3, 1, 0]]);
    assert.deepEqual(m.snapshot(), ['Tiếng Việt có dấu', '', '', 'abc😀d', '']);
    m.tableOp('["delcol",0,1,"1:1"]', [[1, 0, 1], [4, 0, 9]]);
    assert.deepEqual(m.snapshot(), ['Tiếng Việt có dấu', '', 'abc😀d']);
    assert.deepEqual(m.tblOpsList(), ['["inscol",0,1,"1,3"]', '["delcol",0,1,"1:1"]']);
  });

  test('anchors follow their node and count UTF-8 bytes', () => {
    const m = seeded();
    const a = m.anchor(2, 7);
    m.splitPara(0, 3);
    assert.deepEqual(m.resolveAnchor(a), { p: 3, ch: 7 });
    assert.deepEqual(m.resolveAnchor({ id: a.id, ch: 99 }), { p: 3, ch: 8 });
    assert.equal(m.indexOfId(a.id), 3);
    m.deleteAcross(0, 0, 3, 0);
    assert.equal(m.resolveAnchor(a), null);
    assert.equal(m.indexOfId(a.id), -1);
    assert.equal(m.nodeIdAt(7), '');
    assert.equal(m.resolveAnchor({ id: '', ch: 0 }), null);
  });

  test('charts are edited and listed with their defaults', () => {
    const m = seeded();
    const seen = [];
    m.chartsObserve((charts, origin) => seen.push([charts.length, origin]));
    const id = m.insertChart({ title: 'Doanh thu', cats: ['Q1', 'Q2'], series: [{ name: '2025', vals: [1, 2] }] });
    assert.equal(id, '5-0');
    assert.equal(m.nodeIdAt(1), 's1'); // paragraphs keep their ids; the counter is shared
    m.setChartField(id, 'kind', 'pie');
    m.setChartCell(id, 0, 1, 7);
    m.setChartCell(id, 0, 5, 9); // outside the values
    m.setChartCell(id, 3, 0, 9);
    assert.deepEqual(m.chartsList(), [{
      id, kind: 'pie', title: 'Doanh thu', stack: 'none', legend: true, labels: false, x: 0, y: 0, w: 320, h: 220,
      cats: ['Q1', 'Q2'], series: [{ name: '2025', vals: [1, 7] }],
    }]);
    m.removeChart(id);
    assert.deepEqual(m.chartsList(), []);
    assert.deepEqual(seen, [[1, 'local-edit'], [1, 'local-edit'], [1, 'local-edit'], [0, 'local-edit']]);
  });
});

describe('undo', () => {
  test('groups edits closer than the capture time and splits at a pause', () => {
    const c = clock();
    const m = seeded({ now: c.now });
    for (const ch of 'ab') {
      m.insertAt(1, m.snapshot()[1].length, ch);
      c.t += CAPTURE_MS - 1;
    }
    c.t += 1; // the next edit comes exactly CAPTURE_MS after the last
    m.insertAt(1, 2, 'c');
    c.t += 10;
    m.formatRange(1, 0, 3, { bold: true });
    m.undo();
    assert.equal(m.snapshot()[1], 'ab');
    assert.deepEqual(m.deltas(1), [{ insert: 'ab' }]);
    m.undo();
    assert.equal(m.snapshot()[1], '');
    m.redo();
    assert.equal(m.snapshot()[1], 'ab');
    m.undoClear();
    m.undo();
    assert.equal(m.snapshot()[1], 'ab');
  });

  test('right after a list renumbering undoes the user’s edit, not the renumbering', () => {
    const c = clock();
    const m = seeded({ now: c.now });
    m.insertAt(1, 0, 'x');
    c.t += 5;
    m.renumberEdit(0, 0, '1.\t');
    m.undo();
    assert.deepEqual(m.snapshot().slice(0, 2), ['1.\tTiếng Việt có dấu', '']);
  });

  test('does not take back what another window did', () => {
    const a = seeded();
    const b = createDoc({ clientId: 6 });
    b.seed(BASE);
    b.insertAt(1, 0, 'B');
    a.applyRemote(b.stateUpdate());
    a.insertAt(1, 1, 'A');
    a.undo();
    assert.equal(a.snapshot()[1], 'B');
  });
});

describe('changes and updates', () => {
  test('every change is reported with its origin; only this window’s edits are local updates', () => {
    const a = seeded();
    const b = createDoc({ clientId: 6 });
    b.seed(BASE);
    const seen = [];
    a.onChange((texts, origin) => seen.push([texts[1], origin]));
    const off = a.onLocalUpdate(() => seen.push('local'));
    a.insertAt(1, 0, 'a');
    b.insertAt(1, 0, 'b');
    a.applyRemote(b.stateUpdate());
    a.tableOp(['cellfmt', 0, 0, 'c=0;shd=FFFF00'], []);
    off();
    a.insertAt(1, 0, 'c');
    const draft = createDoc({ clientId: 7 });
    draft.applyUpdate(a.stateUpdate());
    assert.deepEqual(draft.snapshot(), a.snapshot());
    assert.deepEqual(seen, [
      ['a', 'local-edit'], 'local', [a.snapshot()[1].replace('c', ''), 'remote'],
      [a.snapshot()[1].replace('c', ''), 'local-edit'], 'local', [a.snapshot()[1], 'local-edit'],
    ]);
    assert.ok(a.updateLog.length >= 5);
  });
});

// Lets the broadcast channels deliver: a bounded number of turns of the event loop.
async function settle(models, turns = 50) {
  for (let i = 0; i < turns; i++) {
    await new Promise((r) => setImmediate(r));
    const texts = models.map((m) => JSON.stringify(m.snapshot()));
    if (i > 3 && texts.every((t) => t === texts[0])) return;
  }
}

describe('windows of one room', () => {
  test('two and three replicas converge on texts and on the op list they send', async () => {
    const room = `t${process.pid}`;
    const models = [1, 2, 3].map((id) => {
      const m = createDoc({ clientId: id });
      m.seed(BASE);
      return m;
    });
    const links = models.slice(0, 2).map((m) => connectBroadcast(m, room));
    // Concurrent edits: typing in paragraph 0 while the other splits paragraph 2.
    models[0].insertAt(0, 0, 'Một ');
    models[1].splitPara(2, 3);
    models[1].formatRange(0, 0, 5, { italic: true });
    await settle(models.slice(0, 2));
    assert.deepEqual(models[0].snapshot(), models[1].snapshot());
    assert.deepEqual(models[0].snapshot(), ['Một Tiếng Việt có dấu', '', 'abc', '😀d']);
    // A third window arriving late gets the state in answer to its hello.
    models[2].insertAt(1, 0, 'ba');
    links.push(connectBroadcast(models[2], room));
    await settle(models);
    for (const m of models) assert.deepEqual(m.snapshot(), ['Một Tiếng Việt có dấu', 'ba', 'abc', '😀d']);
    const keys = models.map((m) => opsKey(engineSeq(m, BASE)));
    assert.equal(new Set(keys).size, 1);
    // App messages reach the other windows, not the sender.
    const got = [];
    links[1].onMessage((msg) => got.push(msg));
    links[2].onMessage((msg) => got.push(msg));
    links[0].send({ type: 'presence', peer: 'ab12' });
    await settle(models, 5);
    assert.deepEqual(got, [{ type: 'presence', peer: 'ab12' }, { type: 'presence', peer: 'ab12' }]);
    for (const l of links) l.destroy();
  });
});
