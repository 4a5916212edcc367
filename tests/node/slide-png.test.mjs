// The slide worker's PNG: a raster's bytes stored as they are, read back by an independent
// decoder (zlib's inflate, which checks the Adler-32; a bit-by-bit CRC-32 for every chunk), and
// the worker's PNG reply of a slide holding the very raster of its plain reply.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { inflateSync } from 'node:zlib';

import { rawPng } from '../../dadedi-zod/web/src/engine/rawpng.js';
import { createWorkerCore } from '../../dadedi-zod/web/src/engine/workercore.js';
import { ROOT, fileFetch } from './engine-wasm.mjs';

const PPTX = readFileSync(join(ROOT, 'tests/fixtures/pptx/lo-wide.pptx'));

function crc32(bytes) {
  let c = ~0;
  for (const x of bytes) {
    c ^= x;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return ~c >>> 0;
}

// The chunks of a PNG file, each CRC checked; width, height and the RGBA rows unfiltered.
function readPng(png) {
  const b = Buffer.from(png.buffer, png.byteOffset, png.length);
  assert.deepEqual([...b.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const chunks = [];
  for (let at = 8; at < b.length;) {
    const len = b.readUInt32BE(at);
    const type = b.subarray(at + 4, at + 8).toString('latin1');
    assert.equal(b.readUInt32BE(at + 8 + len), crc32(b.subarray(at + 4, at + 8 + len)), `CRC of ${type}`);
    chunks.push({ type, data: b.subarray(at + 8, at + 8 + len) });
    at += 12 + len;
  }
  assert.deepEqual(chunks.map((c) => c.type), ['IHDR', 'IDAT', 'IEND']);
  const ihdr = chunks[0].data;
  const w = ihdr.readUInt32BE(0);
  const h = ihdr.readUInt32BE(4);
  assert.deepEqual([...ihdr.subarray(8)], [8, 6, 0, 0, 0], 'RGBA, 8 bits, not interlaced');
  const raw = inflateSync(chunks[1].data);
  const row = w * 4 + 1;
  assert.equal(raw.length, row * h);
  const rows = [];
  for (let r = 0; r < h; r++) {
    assert.equal(raw[r * row], 0, `row ${r} unfiltered`);
    rows.push(raw.subarray(r * row + 1, (r + 1) * row));
  }
  return { w, h, rgba: Buffer.concat(rows) };
}

test('a raster comes back byte for byte, whatever its size against the stored blocks', () => {
  // 65535 bytes to a block: a stream of exactly one block (16383 pixels and its filter byte on
  // one row), one byte more, rows split across blocks, one pixel, a wide slide.
  for (const [w, h] of [[1, 1], [16383, 1], [1, 65536], [127, 517], [1280, 720]]) {
    const rgba = new Uint8Array(w * h * 4);
    for (let i = 0; i < rgba.length; i++) rgba[i] = (i * 31 + (i >>> 11)) & 255;
    const got = readPng(rawPng(w, h, rgba));
    assert.deepEqual([got.w, got.h], [w, h]);
    assert.ok(got.rgba.equals(rgba), `${w}×${h}`);
  }
});

test('a raster that does not fill its size is refused', () => {
  assert.throws(() => rawPng(2, 2, new Uint8Array(15)), /2×2 does not match 15 bytes/);
  assert.throws(() => rawPng(0, 4, new Uint8Array(0)), /0×4/);
});

test('the worker answers a slide asked as PNG with the raster of its plain answer', async () => {
  const replies = [];
  const core = createWorkerCore({ post: (m, transfer) => replies.push({ m, transfer }), fetch: fileFetch() });
  await core.handle({ type: 'deck', id: 1, wasmUrl: '/engine.wasm', deck: new Uint8Array(PPTX) });
  assert.equal(replies.at(-1).m.n, 3);
  for (const [i, scaleMilli] of [[0, 250], [2, 387]]) {
    await core.handle({ type: 'slide', id: 2, i, scaleMilli });
    const plain = replies.at(-1).m;
    await core.handle({ type: 'slide', id: 3, i, scaleMilli, png: true });
    const { m, transfer } = replies.at(-1);
    assert.deepEqual([m.type, m.id, m.i, m.w, m.h, m.rgba], ['slide', 3, i, plain.w, plain.h, undefined]);
    assert.deepEqual(transfer, [m.png.buffer], 'the PNG is transferred');
    const got = readPng(m.png);
    assert.deepEqual([got.w, got.h], [plain.w, plain.h]);
    assert.ok(got.rgba.equals(Buffer.from(plain.rgba)), `slide ${i}`);
  }
});
