// The pure helpers beside the op derivation: UTF-8 positions, the client's replay of single
// ops, the line form and key of an op list, and list labels.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  applyEngineOps, byteToChar, charToByte, clampBoundary, computeLabels, fnv1a64, formatNumLabel,
  opsKey, opsToTsv, utf8Len,
} from '../../dadedi-zod/web/src/ops/index.js';

describe('UTF-8 positions', () => {
  // "a😀" + "Vie" + dot below + circumflex + "t": units 0 1 2 | 3 4 5 6 7 8, bytes 0 1 5 | 6 7 8 10 12 13.
  const T = 'a😀Vie\u0323\u0302t';

  test('units and bytes convert both ways, only at whole code points', () => {
    assert.equal(utf8Len(T), 13);
    const table = [
      // [unit index, its byte offset]
      [0, 0], [1, 1], [3, 5], [4, 6], [6, 8], [7, 10], [8, 12], [9, 13],
    ];
    for (const [i, b] of table) {
      assert.equal(charToByte(T, i), b, `unit ${i}`);
      assert.equal(byteToChar(T, b), i, `byte ${b}`);
    }
    // Between the halves of the emoji: the whole emoji counts; a byte inside it moves past it.
    assert.equal(charToByte(T, 2), 5);
    for (const b of [2, 3, 4]) assert.equal(byteToChar(T, b), 3);
    // Inside the two-byte combining marks.
    assert.equal(byteToChar(T, 9), 7);
    assert.equal(clampBoundary(T, 9), 10);
    assert.equal(clampBoundary(new TextEncoder().encode(T), 3), 5);
    // Out of range on both sides.
    assert.equal(charToByte(T, 99), 13);
    assert.equal(charToByte(T, -4), 0);
    assert.equal(byteToChar(T, 99), 9);
    assert.equal(clampBoundary(T, 99), 13);
    // A lone surrogate is written as U+FFFD.
    assert.equal(utf8Len('\ud800x'), new TextEncoder().encode('\ud800x').length);
  });

  test('the client replay never splits a character and ignores what lies outside', () => {
    const table = [
      // [paragraphs, ops, result]
      [['Việt'], [['del', 0, 2, '1']], ['Vit']], // ends inside "ệ": the whole letter goes
      [['Việt'], [['del', 0, 3, '1']], ['Việt']], // start and end inside "ệ" move to its end: nothing left
      [['a😀b'], [['ins', 0, 2, 'x']], ['a😀xb']],
      [['ab'], [['ins', 0, 3, 'x']], ['ab']], // beyond the end
      [['ab'], [['del', 0, 0, 'zz']], ['b']], // a count that does not parse is 1
      [['ab'], [['del', 0, 0, '0']], ['b']],
      [['ab'], [['ins', 5, 0, 'x'], ['splitp', -1, 0, '0'], ['joinp', 0, 0, '0']], ['ab']],
      [['Việt'], [['splitp', 0, 3, '0']], ['Việ', 't']],
      [['a', 'b', 'c'], [['inscol', 0, 1, '1,3'], ['delcol', 0, 0, '0:1,2:1']], ['', 'c', '']],
      [['a', 'b'], [['insrow', 0, 1, 'x:2'], ['delrow', 0, 0, '1']], ['a', 'b']], // payloads that do not parse
      [['a'], [['fmt', 0, 0, '1,b,1'], ['imgfmt', 0, 0, 'x'], ['cellfmt', 0, 0, 'c=0;shd=FFFFFF']], ['a']],
    ];
    for (const [paras, ops, want] of table) assert.deepEqual(applyEngineOps(paras, ops), want, JSON.stringify(ops));
  });
});

describe('op list forms', () => {
  test('the line form escapes backslash, TAB and line feed in that order, keeping CR', () => {
    assert.equal(opsToTsv([]), '');
    assert.equal(opsToTsv([['ins', 2, 5, 'a\\t\tb\nc\r'], ['joinp', 1, 0, '0']]),
      'ins\t2\t5\ta\\\\t\\tb\\nc\r\njoinp\t1\t0\t0\n');
  });

  test('an op written before and changed since in any field is written as it is now', () => {
    // The lines of ops already written are kept per op object: a stale one would save an old op.
    for (const [field, value, want] of [[0, 'del', 'del\t2\t5\ta\n'], [1, 7, 'ins\t7\t5\ta\n'], [2, 0, 'ins\t2\t0\ta\n'],
      [3, 'b\tc', 'ins\t2\t5\tb\\tc\n']]) {
      const op = ['ins', 2, 5, 'a'];
      assert.equal(opsToTsv([op]), 'ins\t2\t5\ta\n');
      op[field] = value;
      assert.equal(opsToTsv([op]), want, `field ${field}`);
    }
  });

  test('the key is FNV-1a 64 over the UTF-16 units of the JSON text', () => {
    assert.equal(fnv1a64(''), 'cbf29ce484222325');
    assert.equal(fnv1a64('a'), 'af63dc4c8601ec8c');
    assert.equal(fnv1a64('foobar'), '85944171f73967e8');
    // Units above 255 are XORed in whole, not as bytes.
    let h = 0xcbf29ce484222325n;
    for (const u of [0xd83d, 0xde00, 0x1ec7]) h = ((h ^ BigInt(u)) * 0x100000001b3n) & 0xffffffffffffffffn;
    assert.equal(fnv1a64('😀ệ'), h.toString(16).padStart(16, '0'));
    assert.equal(opsKey([]), fnv1a64('[]'));
    assert.notEqual(opsKey([['ins', 0, 0, 'a']]), opsKey([['ins', 0, 0, 'b']]));
  });
});

describe('list labels', () => {
  test('numbers in every format', () => {
    const table = [
      [1, 'lowerLetter', 'a'], [26, 'lowerLetter', 'z'], [27, 'lowerLetter', 'aa'], [53, 'upperLetter', 'AAA'],
      [4, 'lowerRoman', 'iv'], [1994, 'upperRoman', 'MCMXCIV'], [7, 'decimal', '7'], [7, 'ordinal', '7'],
      [0, 'upperRoman', '0'],
    ];
    for (const [n, fmt, want] of table) assert.equal(formatNumLabel(n, fmt), want, `${n} ${fmt}`);
  });

  test('counters per list and level: deeper levels restart, bullets and unknown levels have none', () => {
    const defs = {
      '1/0': { fmt: 'decimal', text: '%1.', start: 1 },
      '1/1': { fmt: 'lowerLetter', text: '%1.%2)', start: 1 },
      '2/0': { fmt: 'upperRoman', text: '%1', start: 3 },
      '3/0': { fmt: 'bullet', text: '•', start: 1 },
    };
    const labels = computeLabels([[0, 1, 0], [1, 1, 1], [2, 1, 1], [3, 2, 0], [4, 1, 0], [5, 1, 1], [6, 3, 0], [7, 9, 0]], defs);
    assert.deepEqual([...labels], [
      [0, '1.\t'], [1, '1.a)\t'], [2, '1.b)\t'], [3, 'III\t'], [4, '2.\t'], [5, '2.a)\t'], [6, null], [7, null],
    ]);
  });
});
