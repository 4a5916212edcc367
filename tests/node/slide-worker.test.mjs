// The engine module a slide worker compiles, handed back to the page: the worker's "ready" carries
// it when asked, and once kept the page hands it on without fetching engine.wasm again.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { compiledPageModule, instantiateEngine, keepPageModule, pageEngineModule } from '../../dadedi-zod/web/src/engine/module.js';
import { createWorkerCore } from '../../dadedi-zod/web/src/engine/workercore.js';
import { fileFetch } from './engine-wasm.mjs';

test('a worker asked for its module answers "ready" with it; otherwise with nothing else', async () => {
  for (const giveModule of [true, false]) {
    const replies = [];
    const core = createWorkerCore({ post: (m) => replies.push(m), fetch: fileFetch() });
    await core.handle({ type: 'init', wasmUrl: '/engine.wasm', ...(giveModule ? { giveModule } : {}) });
    assert.equal(replies.length, 1);
    if (!giveModule) {
      assert.deepEqual(replies[0], { type: 'ready' });
      continue;
    }
    assert.equal(replies[0].type, 'ready');
    assert.ok(replies[0].module instanceof WebAssembly.Module);
    // The module handed back makes a working engine of its own.
    const e = await instantiateEngine('/engine.wasm', () => Promise.reject(new Error('no fetch')), replies[0].module);
    assert.equal(e.module, replies[0].module);
    assert.ok(e.has('deck_render'));
  }
});

test('a module kept for the page is the one handed on, with no fetch; the first kept stays', async () => {
  const url = '/kept-engine.wasm';
  const { module } = await instantiateEngine('/engine.wasm', fileFetch());
  assert.equal(compiledPageModule(url), null);
  keepPageModule(url, module);
  keepPageModule(url, {});
  assert.equal(compiledPageModule(url), module);
  assert.equal(await pageEngineModule(url, () => { throw new Error('fetched'); }), module);
  const other = await WebAssembly.compile(new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]));
  keepPageModule(url, other);
  assert.equal(compiledPageModule(url), module);
});
