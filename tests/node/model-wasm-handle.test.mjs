// The model handle over engine.wasm (createWasmDoc): what each member does to the paragraphs,
// their ids and anchors, undo grouping, the callbacks, refused updates, and the charts' own
// document.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { advanceClock, engineExports, setClock, wasmModel } from './model-wasm-ref.mjs';

const BASE = ['Tiếng Việt có dấu', 'Đoạn 😀 hai', '', 'cuối'];

function seeded(clientId = 42, base = BASE) {
  setClock(5_000_000);
  const m = wasmModel(clientId);
  m.seed(base);
  return m;
}

describe('model handle over engine.wasm', () => {
  test('edits by member, with positions in UTF-16 units clamped to the paragraph', () => {
    const m = seeded();
    const cases = [
      // [member, args, paragraph texts after]
      ['insertAt', [0, 5, 'X'], ['TiếngX Việt có dấu', 'Đoạn 😀 hai', '', 'cuối']],
      ['insertAt', [1, 7, '!'], ['TiếngX Việt có dấu', 'Đoạn 😀! hai', '', 'cuối']], // after the emoji (2 units)
      ['insertAt', [3, 99, '.'], ['TiếngX Việt có dấu', 'Đoạn 😀! hai', '', 'cuối.']],
      ['deleteAt', [0, 5, 1], ['Tiếng Việt có dấu', 'Đoạn 😀! hai', '', 'cuối.']],
      ['deleteAt', [3, 3, 50], ['Tiếng Việt có dấu', 'Đoạn 😀! hai', '', 'cuố']],
      ['replaceText', [0, 0, 5, 'Tiếng'], ['Tiếng Việt có dấu', 'Đoạn 😀! hai', '', 'cuố']],
      ['setParaText', [2, 'mới'], ['Tiếng Việt có dấu', 'Đoạn 😀! hai', 'mới', 'cuố']],
      ['clearPara', [2], ['Tiếng Việt có dấu', 'Đoạn 😀! hai', '', 'cuố']],
      ['splitPara', [0, 6], ['Tiếng ', 'Việt có dấu', 'Đoạn 😀! hai', '', 'cuố']],
      ['joinParas', [0], ['Tiếng Việt có dấu', 'Đoạn 😀! hai', '', 'cuố']],
      ['joinParas', [3], ['Tiếng Việt có dấu', 'Đoạn 😀! hai', '', 'cuố']], // the last: nothing
      ['deleteAcross', [0, 6, 1, 5], ['Tiếng 😀! hai', '', 'cuố']],
      ['renumberEdit', [2, 0, '1.\t'], ['Tiếng 😀! hai', '', '1.\tcuố']],
      ['renumberEdit', [2, 3, '2.\t'], ['Tiếng 😀! hai', '', '2.\tcuố']],
      // A position inside the emoji's surrogate pair moves to its start.
      ['insertAt', [0, 7, '_'], ['Tiếng _😀! hai', '', '2.\tcuố']],
      ['deleteAt', [0, 8, 1], ['Tiếng _! hai', '', '2.\tcuố']],
      ['insertAt', [9, 0, 'x'], ['Tiếng _! hai', '', '2.\tcuố']], // no such paragraph
    ];
    for (const [member, args, want] of cases) {
      m[member](...args);
      assert.deepEqual(m.snapshot(), want, `${member}(${JSON.stringify(args)})`);
    }
  });

  test('run attributes: format, remove with null, split leaves the second half plain', () => {
    const m = seeded();
    m.formatRange(0, 0, 5, { bold: true, font: 'Liberation Serif' });
    m.formatRange(0, 2, 2, { bold: null });
    assert.deepEqual(m.deltas(0), [
      { insert: 'Ti', attributes: { bold: true, font: 'Liberation Serif' } },
      { insert: 'ến', attributes: { font: 'Liberation Serif' } },
      { insert: 'g', attributes: { bold: true, font: 'Liberation Serif' } },
      { insert: ' Việt có dấu' },
    ]);
    m.formatRange(1, 0, 4, { bold: true });
    m.splitPara(1, 2);
    assert.deepEqual(m.deltas(1), [{ insert: 'Đo', attributes: { bold: true } }]);
    assert.deepEqual(m.deltas(2), [{ insert: 'ạn 😀 hai' }]);
    // Typing inside a bold run continues it; an empty range formats nothing.
    m.insertAt(1, 1, 'x');
    assert.deepEqual(m.deltas(1), [{ insert: 'Đxo', attributes: { bold: true } }]);
    const before = m.updateLog.length;
    m.formatRange(1, 1, 0, { italic: true });
    assert.equal(m.updateLog.length, before);
  });

  test('node ids, anchors and the table-op log', () => {
    const m = seeded(41); // "15" in base 36
    assert.deepEqual([0, 1, 2, 3, 4].map((p) => m.nodeIdAt(p)), ['s0', 's1', 's2', 's3', '']);
    m.splitPara(0, 6);
    m.tableOp(['insrow', 0, 1, '2:2'], [[2, 2, 0]]);
    assert.deepEqual(m.snapshot().map((_, p) => m.nodeIdAt(p)), ['s0', '15-0', '15-1', '15-2', 's1', 's2', 's3']);
    assert.deepEqual(m.tblOpsList(), ['["insrow",0,1,"2:2"]']);
    m.tableOp(['delrow', 0, 1, '2:2'], [[2, 0, 2]]);
    assert.deepEqual(m.tblOpsList(), ['["insrow",0,1,"2:2"]', '["delrow",0,1,"2:2"]']);
    assert.equal(m.indexOfId('s1'), 2);
    assert.equal(m.indexOfId('15-1'), -1);
    // Anchors: node id and byte offset; the offset is clamped to the paragraph's UTF-8 length.
    const a = m.anchor(2, 11);
    assert.deepEqual(a, { id: 's1', ch: 11 });
    m.insertAt(0, 0, 'Mở đầu ');
    assert.deepEqual(m.resolveAnchor(a), { p: 2, ch: 11 });
    assert.deepEqual(m.resolveAnchor({ id: 's1', ch: 500 }), { p: 2, ch: Buffer.byteLength('Đoạn 😀 hai') });
    m.joinParas(0);
    assert.deepEqual(m.resolveAnchor(a), { p: 1, ch: 11 });
    // Joined into the paragraph above: the node is gone.
    assert.equal(m.resolveAnchor({ id: '15-0', ch: 0 }), null);
    assert.equal(m.resolveAnchor(null), null);
  });

  test('undo: 500 ms grouping, renumbering not undone, redo, cleared after seeding', () => {
    const m = seeded();
    m.undo();
    assert.deepEqual(m.snapshot(), BASE, 'nothing to undo after seeding');
    m.insertAt(3, 0, 'a');
    advanceClock(100);
    m.insertAt(3, 1, 'b');
    advanceClock(600);
    m.insertAt(3, 2, 'c');
    advanceClock(600);
    m.renumberEdit(0, 0, '1.\t');
    m.undo();
    assert.deepEqual(m.snapshot(), ['1.\tTiếng Việt có dấu', 'Đoạn 😀 hai', '', 'abcuối']);
    m.undo();
    assert.deepEqual(m.snapshot(), ['1.\tTiếng Việt có dấu', 'Đoạn 😀 hai', '', 'cuối']);
    m.redo();
    assert.deepEqual(m.snapshot(), ['1.\tTiếng Việt có dấu', 'Đoạn 😀 hai', '', 'abcuối']);
    m.undoClear();
    m.undo();
    assert.deepEqual(m.snapshot(), ['1.\tTiếng Việt có dấu', 'Đoạn 😀 hai', '', 'abcuối']);
    // A paragraph removed by a join comes back with its id.
    advanceClock(600);
    m.joinParas(1);
    advanceClock(600);
    m.undo();
    assert.deepEqual(m.snapshot()[1], 'Đoạn 😀 hai');
    assert.equal(m.nodeIdAt(2), 's2');
  });

  test('callbacks, the update log and peers', () => {
    const a = seeded(7);
    const b = seeded(8);
    const local = [];
    const changes = [];
    const stop = a.onLocalUpdate((u) => local.push(u));
    a.onChange((texts, origin) => changes.push([texts[0], origin]));
    a.insertAt(0, 0, '>');
    a.formatRange(0, 0, 1, { bold: true });
    assert.equal(local.length, 2);
    assert.deepEqual(changes, [['>Tiếng Việt có dấu', 'local-edit'], ['>Tiếng Việt có dấu', 'local-edit']]);
    stop();
    a.insertAt(0, 0, '>');
    assert.equal(local.length, 2, 'unsubscribed');
    // A peer's format-only change reports nothing; one that changes texts reports "remote".
    changes.length = 0;
    for (const u of a.updateLog.slice(1)) b.applyRemote(u);
    const bChanges = [];
    b.onChange((texts, origin) => bChanges.push(origin));
    b.formatRange(0, 0, 2, { italic: true });
    const fmt = b.updateLog.at(-1);
    a.applyRemote(fmt);
    assert.deepEqual(changes, []);
    b.insertAt(1, 0, 'B');
    a.applyRemote(b.updateLog.at(-1));
    assert.deepEqual(changes, [['>>Tiếng Việt có dấu', 'remote']]);
    assert.deepEqual(a.snapshot(), b.snapshot());
    // The whole state rebuilds a model; the log holds the seed, own and applied updates.
    const c = wasmModel(9);
    c.applyUpdate(a.stateUpdate());
    assert.deepEqual(c.snapshot(), a.snapshot());
    assert.deepEqual(c.deltas(0), a.deltas(0));
    assert.equal(a.updateLog.length, 1 + 3 + 2);
  });

  test('a damaged update is refused with its reason and changes nothing', () => {
    const m = seeded();
    const good = seeded(3);
    good.insertAt(0, 0, 'x');
    const u = good.updateLog.at(-1);
    for (const bad of [u.slice(0, u.length - 3), Uint8Array.of(1, 1, 5), Uint8Array.of(0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f)]) {
      assert.throws(() => m.applyRemote(bad), /model: (malformed|update)/);
      assert.deepEqual(m.snapshot(), BASE);
    }
    m.applyRemote(u);
    assert.equal(m.snapshot()[0], 'xTiếng Việt có dấu');
  });

  test('the model family traps until model_new is called', () => {
    const x = engineExports();
    assert.throws(() => x.model_snapshot(), WebAssembly.RuntimeError);
    x.model_new(5);
    assert.equal(x.model_snapshot(), 2);
  });

  test('charts live in a document of their own and travel as whole states', () => {
    const a = seeded(21);
    const b = seeded(22);
    const sent = [];
    a.onChartUpdate((u) => sent.push(u));
    const seen = [];
    b.chartsObserve((charts, origin) => seen.push([charts.length, origin]));
    const id = a.insertChart({ kind: 'line', title: 'Doanh thu', cats: ['Q1', 'Q2'], series: [{ name: '2025', vals: [1, 2] }] });
    assert.equal(id, 'wc-0');
    assert.deepEqual(a.chartsList(), [{
      id: 'wc-0', kind: 'line', title: 'Doanh thu', stack: 'none', legend: true, labels: false, x: 0, y: 0, w: 320, h: 220,
      cats: ['Q1', 'Q2'], series: [{ name: '2025', vals: [1, 2] }],
    }]);
    a.setChartField(id, 'x', 40);
    a.setChartCell(id, 0, 1, 7);
    a.setChartCell(id, 0, 5, 9); // outside the values: ignored
    a.setChartCell(id, 3, 0, 9); // no such series: ignored
    assert.equal(sent.length, 3);
    b.applyChartRemote(a.chartState());
    assert.deepEqual(b.chartsList(), a.chartsList());
    assert.deepEqual(b.chartsList()[0].series[0].vals, [1, 7]);
    assert.deepEqual(seen.at(-1), [1, 'chart-remote']);
    assert.equal(sent.length, 3, 'applying a peer state sends nothing');
    // Series set whole (the chart editor's table) are kept as series, here and at the peer.
    a.setChartField(id, 'series', [{ name: '2026', vals: [3, 4] }, { name: 'Dự báo', vals: [5, 6] }]);
    b.applyChartRemote(a.chartState());
    for (const m of [a, b]) assert.deepEqual(m.chartsList()[0].series, [{ name: '2026', vals: [3, 4] }, { name: 'Dự báo', vals: [5, 6] }]);
    assert.equal(sent.length, 4);
    a.removeChart(id);
    b.applyChartRemote(a.chartState());
    assert.deepEqual(b.chartsList(), []);
    // Charts are not part of the document's state.
    assert.equal(a.stateUpdate().length, seeded(21).stateUpdate().length);
  });
});
