// Charts of the engine module's model between windows: the schedule of the chart messages (the
// state at once and again after 400 and 1500 ms, hellos from a new window, answers to hellos and
// to a window's presence) and the chart a peer sees after them.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { wireChartSync } from '../../dadedi-zod/web/src/model/chartsync.js';
import { createWasmDoc } from '../../dadedi-zod/web/src/model/wasmdoc.js';
import { defaultChart } from '../../dadedi-zod/web/src/model/sessionchanges.js';
import { loadModule } from './engine-wasm.mjs';

function timers() {
  let seq = 0;
  const due = new Map();
  return {
    setTimeout: (fn, ms) => (due.set(++seq, { fn, ms }), seq),
    clearTimeout: (t) => due.delete(t),
    pending: () => [...due.values()].map((t) => t.ms).sort((a, b) => a - b),
    run(ms) {
      for (const [id, t] of [...due].filter(([, x]) => x.ms === ms)) {
        due.delete(id);
        t.fn();
      }
    },
  };
}

const model = (id) => createWasmDoc(new WebAssembly.Instance(loadModule(), {}).exports, id);

test('chart states and hellos go out on schedule, and a peer applies them', () => {
  const a = model(1);
  const b = model(2);
  const ta = timers();
  const sent = [];
  const wa = wireChartSync(a, { send: (m) => sent.push(m) }, ta);
  const wb = wireChartSync(b, { send: () => {} }, timers());
  const types = () => sent.splice(0).map((m) => m.type);
  assert.deepEqual(types(), ['chart-update']); // the state at once
  assert.deepEqual(ta.pending(), [150]);
  ta.run(150);
  assert.deepEqual(types(), ['chart-hello']);
  for (let i = 1; i < 12; i++) ta.run(1500);
  assert.deepEqual(types(), Array(11).fill('chart-hello'));
  assert.deepEqual(ta.pending(), []); // twelve hellos in all

  const id = a.insertChart(defaultChart(1000, 40));
  assert.deepEqual(ta.pending(), [400, 1500]);
  ta.run(400);
  ta.run(1500);
  const updates = sent.splice(0);
  assert.deepEqual(updates.map((m) => m.type), ['chart-update', 'chart-update', 'chart-update']);
  assert.equal(wb.onMessage(updates[0]), true);
  assert.deepEqual(b.chartsList(), a.chartsList());
  assert.deepEqual(b.chartsList()[0], { id, ...defaultChart(1000, 40), x: 150, y: 100 });

  // A hello is answered with the state; presence sends it once after 200 ms when charts exist.
  assert.equal(wa.onMessage({ type: 'chart-hello' }), true);
  assert.deepEqual(types(), ['chart-update']);
  wa.onPresence();
  wa.onPresence();
  assert.deepEqual(ta.pending(), [200]);
  ta.run(200);
  assert.deepEqual(types(), ['chart-update']);
  assert.equal(wa.onMessage({ type: 'presence' }), false);
  // A window without charts answers presence with a hello.
  const sentB = [];
  const wc = wireChartSync(model(3), { send: (m) => sentB.push(m.type) }, timers());
  wc.onPresence();
  assert.deepEqual(sentB, ['chart-update', 'chart-hello']);
  wa.destroy();
  a.setChartField(id, 'kind', 'pie');
  assert.deepEqual(ta.pending(), []);
  assert.deepEqual(sent, []);
});
