// The op list derived from the collaborative model: table cases of model states and the ops they
// give, on both model handles, each list replayed by engine.wasm and by the client's own replay,
// both of which must give back the model's paragraph texts.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { createDoc } from '../../dadedi-zod/web/src/model/doc.js';
import { createWasmDoc } from '../../dadedi-zod/web/src/model/wasmdoc.js';
import { applyEngineOps, diffParas, engineSeq, opsKey, opsToTsv } from '../../dadedi-zod/web/src/ops/index.js';
import { diffParasSince } from '../../dadedi-zod/web/src/ops/diff.js';
import { loadModule, makeDocx, newEngine } from './engine-wasm.mjs';

// Paragraphs 0 … 4, then the table's two cells (5, 6).
const PARAS = ['Tiếng Việt có dấu', 'Đoạn thứ hai', 'ba', 'abcd', 'năm'];
const DOC = makeDocx(PARAS);
const BASE = [...PARAS, 'ô 1', 'ô 2'];

let engine;
/** The engine's paragraph texts after replaying `ops` on the document. */
function engineTexts(ops) {
  engine ??= newEngine();
  const e = engine;
  e.x.doc_render(e.put('doc_in_reserve', DOC), e.put('ops_in_reserve', new TextEncoder().encode(opsToTsv(ops))));
  return JSON.parse(e.text('meta_ptr', 'meta_len')).text;
}

const MODELS = {
  yjs: (clientId) => createDoc({ clientId }),
  engine: (clientId) => createWasmDoc(new WebAssembly.Instance(loadModule(), {}).exports, clientId),
};

function seeded(clientId = 11, kind = 'yjs') {
  const m = MODELS[kind](clientId);
  m.seed(BASE);
  return m;
}

const V = 'Vie\u0323\u0302t'; // "Việt" decomposed: e, dot below, circumflex

// [name, edit of the model, the expected op list (null: only the replay is checked)]
const CASES = [
  ['a freshly opened document has no ops', () => {}, []],
  ['typing x at the start of paragraph 3', (m) => m.insertAt(3, 0, 'x'), [['ins', 3, 0, 'x']]],
  ['deleting the mark between paragraphs 4 and 5', (m) => m.joinParas(4), [['joinp', 4, 0, '0']]],
  ['Enter after the second letter of a four-letter paragraph', (m) => m.splitPara(3, 2), [['splitp', 3, 2, '0']]],
  ['Enter in the first paragraph and at the end of the last: each split where it was made', (m) => {
    m.splitPara(0, 5);
    m.splitPara(5, 3);
  }, [['splitp', 0, 7, '0'], ['splitp', 5, 4, '0']]],
  ['Việt changed to Viết', (m) => m.replaceText(0, 8, 1, 'ế'), [['del', 0, 10, '3'], ['ins', 0, 10, 'ế']]],
  ['a bold word of 7 bytes at the start', (m) => m.formatRange(0, 0, 5, { bold: true }), [['fmt', 0, 0, '7,b,1']]],
  ['an emoji before formatted text counts 4 bytes, 2 units', (m) => {
    m.insertAt(2, 1, '😀');
    m.formatRange(2, 3, 1, { italic: false, sz: 27.6 });
  }, [['ins', 2, 1, '😀'], ['fmt', 2, 5, '1,i,0'], ['fmt', 2, 5, '1,sz,28']]],
  ['decomposed Vietnamese typed and coloured', (m) => {
    m.insertAt(4, 3, V);
    m.formatRange(4, 3, V.length, { color: 'C00000', font: 'Carlito' });
  }, [['ins', 4, 4, V], ['fmt', 4, 4, '8,font,Carlito'], ['fmt', 4, 4, '8,color,C00000']]],
  ['a selection across three paragraphs deleted', (m) => m.deleteAcross(1, 4, 3, 1),
    [['joinp', 1, 0, '0'], ['joinp', 1, 0, '0'], ['del', 1, 7, '13']]],
  ['paragraph properties from the first run that carries them', (m) => {
    m.formatRange(1, 0, 2, { align: 'center', pp_keep: 1, pp_after: 12 });
    m.formatRange(1, 2, 3, { align: 'right', pind: 37.5, pspc: 1.5 });
    m.formatRange(2, 0, 2, { pnum: 'set:3:0', pstyle: 'Heading1' });
  }, [['jc', 1, 0, 'center'], ['ind', 1, 0, '37.5'], ['spc', 1, 0, '1.5'], ['pp', 1, 0, 'after=12;keep=1'],
    ['numpr', 2, 0, 'set:3:0'], ['pstyle', 2, 0, 'Heading1']]],
  ['properties of a paragraph emptied meanwhile are lost', (m) => {
    m.formatRange(2, 0, 2, { align: 'center' });
    m.clearPara(2);
  }, [['del', 2, 0, '2']]],
  ['a note and a comment with their definitions', (m) => {
    m.insertAt(1, 0, '\ue000');
    m.formatRange(1, 0, 1, { note: 1, noted: 'Chú thích' });
    m.formatRange(0, 0, 5, { cmt: '7', cmtd: JSON.stringify({ author: 'An|B', initials: 'A', date: 'd', text: 'Hay', done: true }) });
  }, [['ins', 1, 0, '\ue000'], ['fmt', 0, 0, '7,cmt,7'], ['fmt', 1, 0, '3,note,1'], ['notedef', 0, 0, '1|Chú thích'],
    ['cmtdef', 0, 0, '7|An/B|A|d|Hay'], ['cmtdone', 0, 0, '7']]],
  ['a table row inserted comes before the text typed into it', (m) => {
    m.tableOp(['insrow', 0, 1, '7:2'], [[7, 2, 0]]);
    m.insertAt(7, 0, 'ô 3');
    m.insertAt(0, 0, '> ');
  }, [['insrow', 0, 1, '7:2'], ['ins', 0, 0, '> '], ['ins', 7, 0, 'ô 3']]],
  ['a row added, typed into, and the first row deleted', (m) => {
    m.tableOp(['insrow', 0, 1, '7:2'], [[7, 2, 0]]);
    m.insertAt(8, 0, 'ô 4');
    m.tableOp(['delrow', 0, 0, '5:2'], [[5, 0, 2]]);
  }, [['insrow', 0, 1, '7:2'], ['delrow', 0, 0, '5:2'], ['ins', 6, 0, 'ô 4']]],
  ['picture formats merged per picture and following their paragraph', (m) => {
    const id = m.nodeIdAt(2);
    m.tableOp(['imgfmt', 0, 0, `${id}|fliph=1;crop=1,2,3,4`], []);
    m.tableOp(['imgfmt', 0, 0, `${id}|fliph=1;w=100`], []);
    m.tableOp(['imgfmt', 0, 1, `${id}|crop=5,5,5,5`], []);
    m.tableOp(['imgfmt', 0, 1, `${id}|reset=1;gray=1`], []);
    m.splitPara(0, 0);
  }, [['splitp', 0, 0, '0'], ['imgfmt', 3, 0, 'fliph=0;crop=1,2,3,4;w=100'], ['imgfmt', 3, 1, 'reset=1;gray=1']]],
  ['typing, splitting, joining and deleting everywhere', (m) => {
    m.insertAt(6, 3, ' và 😀 ');
    m.splitPara(0, 6);
    m.joinParas(3);
    m.deleteAt(1, 0, 3);
    m.splitPara(6, 1);
    m.insertAt(2, 0, 'mới ');
  }, null],
];

describe('engineSeq', () => {
  for (const [name, editFn, want] of CASES) {
    test(name, () => {
      const lists = [];
      for (const kind of Object.keys(MODELS)) {
        const m = seeded(11, kind);
        editFn(m);
        const ops = engineSeq(m, BASE);
        if (want) assert.deepEqual(ops, want, kind);
        assert.deepEqual(applyEngineOps(BASE, ops), m.snapshot(), kind);
        lists.push(ops);
      }
      assert.deepEqual(lists[1], lists[0]);
      assert.deepEqual(engineTexts(lists[0]), applyEngineOps(BASE, lists[0]));
    });
  }

  test('is a function of the state: equal states give equal lists and keys, another state another key', () => {
    const a = seeded(1);
    const b = seeded(2);
    for (const m of [a, b]) {
      m.insertAt(0, 0, 'x');
      m.formatRange(0, 0, 1, { underline: true });
    }
    assert.equal(opsKey(engineSeq(a, BASE)), opsKey(engineSeq(b, BASE)));
    b.insertAt(0, 0, 'y');
    assert.notEqual(opsKey(engineSeq(a, BASE)), opsKey(engineSeq(b, BASE)));
    assert.deepEqual(engineSeq(null, BASE), []);
    assert.equal(opsToTsv(engineSeq(seeded(), BASE)), '');
  });
});

// Edits made one after another, the list derived after each with what the derivations before it
// kept: [name, steps]. Each must give what a derivation from nothing gives.
const STEPS = [
  ['letters typed one by one, then the paragraph typed back to its base text', [
    (m) => m.insertAt(2, 2, 'x'), (m) => m.insertAt(2, 3, 'y'), (m) => m.deleteAt(2, 2, 2), (m) => m.insertAt(2, 0, 'z')]],
  ['a second paragraph typed in, then one of the two undone', [
    (m) => m.insertAt(0, 0, 'a'), (m) => m.insertAt(3, 4, 'b'), (m) => m.deleteAt(0, 0, 1), (m) => m.insertAt(3, 5, 'c')]],
  ['a paragraph typed into the text of another one, and out again', [
    (m) => m.setParaText(2, 'năm'), (m) => m.setParaText(4, 'ba'), (m) => m.setParaText(2, 'ba'), (m) => m.insertAt(4, 0, 'x')]],
  ['Enter, letters after it, then the paragraphs joined again', [
    (m) => m.splitPara(1, 4), (m) => m.insertAt(2, 0, 'q'), (m) => m.insertAt(2, 1, 'r'), (m) => m.deleteAt(2, 0, 2),
    (m) => m.joinParas(1), (m) => m.insertAt(1, 0, 's')]],
  ['a selection across paragraphs deleted, then typed over', [
    (m) => m.insertAt(1, 0, 'a'), (m) => m.deleteAcross(1, 2, 3, 1), (m) => m.insertAt(1, 2, 'b')]],
  ['several paragraphs pasted in the middle of one', [
    (m) => m.insertAt(3, 2, 'một'), (m) => m.splitPara(3, 5), (m) => m.insertAt(4, 0, 'hai'), (m) => m.splitPara(4, 3),
    (m) => m.insertAt(5, 0, 'ba')]],
  ['letters undone and redone', [
    (m) => m.insertAt(0, 0, 'u'), (m) => m.undoClear(), (m) => m.insertAt(1, 0, 'v'), (m) => m.undo(), (m) => m.redo(),
    (m) => m.undo()]],
  ['a table row inserted between letters, and a bold word', [
    (m) => m.insertAt(0, 0, 'k'), (m) => m.tableOp(['insrow', 0, 1, '7:2'], [[7, 2, 0]]), (m) => m.insertAt(7, 0, 'ô'),
    (m) => m.insertAt(7, 1, 'ơ'), (m) => m.formatRange(0, 0, 3, { bold: true }), (m) => m.insertAt(0, 1, 'l')]],
];

describe('engineSeq with what earlier derivations kept', () => {
  for (const [name, steps] of STEPS) {
    test(name, () => {
      for (const kind of Object.keys(MODELS)) {
        const m = seeded(11, kind);
        const memo = {};
        assert.deepEqual(engineSeq(m, BASE, memo), [], kind);
        steps.forEach((step, k) => {
          step(m);
          const ops = engineSeq(m, BASE, memo);
          assert.deepEqual(ops, engineSeq(m, BASE), `${kind}, step ${k}`);
          assert.deepEqual(applyEngineOps(BASE, ops), m.snapshot(), `${kind}, step ${k}`);
        });
      }
    });
  }

  // A session of typing on a document that already has formatting, notes and comments: every
  // kind of edit the page makes, a peer's edits among them, each derivation checked against one
  // from nothing, its line form against the line form of a copy (nothing kept), and the engine
  // model's kept texts against its own reading of every paragraph.
  const cmtd = (text, done = false) => JSON.stringify({ author: 'An', initials: 'A', date: '2026-12-14T20:00:00Z', text, done });
  const SESSION = [
    ['bold, a note and a comment on three paragraphs', (m) => {
      m.formatRange(0, 0, 5, { bold: true });
      m.formatRange(1, 2, 3, { note: 1, noted: 'chú thích' });
      m.formatRange(3, 1, 2, { cmt: '7', cmtd: cmtd('một') });
      m.formatRange(4, 0, 3, { align: 'center', pp_before: 120 });
    }],
    ['a letter before the bold word', (m) => m.insertAt(0, 0, 'a')],
    ['a letter inside the bold word (it takes the bold)', (m) => m.insertAt(0, 3, 'b')],
    ['a letter after the comment, in the same paragraph', (m) => m.insertAt(3, 4, 'c')],
    ['a letter inside the comment', (m) => m.insertAt(3, 2, 'đ')],
    ['the comment answered', (m) => m.formatRange(3, 1, 3, { cmtd: cmtd('hai', true) })],
    ['a second comment, before the first in the document', (m) => m.formatRange(1, 0, 1, { cmt: '8', cmtd: cmtd('ba') })],
    ['the first comment removed', (m) => m.formatRange(3, 0, 6, { cmt: null, cmtd: null })],
    ['Enter in the middle of the bold word', (m) => m.splitPara(0, 3)],
    ['letters in the new paragraph', (m) => { m.insertAt(1, 0, 'x'); m.insertAt(1, 1, 'y'); }],
    ['Enter at the end of the last paragraph, and a letter there', (m) => { m.splitPara(6, 2); m.insertAt(7, 0, 'z'); }],
    ['Backspace at the start of a paragraph joins it to the one before', (m) => m.joinParas(0)],
    ['Backspace at the start of the last paragraph', (m) => m.joinParas(6)],
    ['the paragraph with the note emptied, then typed in', (m) => { m.clearPara(1); m.insertAt(1, 0, 'mới'); }],
    ['a letter in an empty paragraph', (m) => { m.setParaText(2, ''); m.insertAt(2, 0, 'q'); }],
    ['italic over a letter', (m) => m.formatRange(2, 0, 1, { italic: true })],
    ['undo, redo and undo again', (m) => { m.undo(); m.redo(); m.undo(); }],
    ['a peer types into paragraph 4 and splits paragraph 3', (m, peer) => { peer.insertAt(4, 1, 'P'); peer.splitPara(3, 1); }],
    ['a letter after the peer\'s edits', (m) => m.insertAt(4, 0, 'r')],
    ['a selection across paragraphs deleted', (m) => m.deleteAcross(0, 2, 2, 1)],
    ['a table row inserted, and a letter in its cell', (m) => { m.tableOp(['insrow', 0, 1, '5:2'], [[5, 2, 0]]); m.insertAt(5, 0, 'ô'); }],
    ['a peer bolds the cell\'s letter', (m, peer) => peer.formatRange(5, 0, 1, { bold: true })],
    ['letters typed in two paragraphs one after the other', (m) => { m.insertAt(0, 0, 's'); m.insertAt(3, 0, 't'); m.insertAt(0, 1, 'u'); }],
    ['a picture of paragraph 2 formatted twice', (m) => {
      const id = m.nodeIdAt(2);
      m.tableOp(['imgfmt', 0, 0, `${id}|fliph=1;w=100`], []);
      m.tableOp(['imgfmt', 0, 0, `${id}|crop=1,2,3,4`], []);
    }],
    ['a letter, then Enter before the picture\'s paragraph (its formats follow it)', (m) => { m.insertAt(2, 0, 'v'); m.splitPara(0, 1); }],
    ['a letter in the picture\'s paragraph, then Backspace joins the paragraph before', (m) => { m.insertAt(3, 0, 'h'); m.joinParas(0); }],
    ['a letter after the join', (m) => m.insertAt(2, 1, 'k')],
  ];

  test('a typing session on a formatted document: each list as derived from nothing', () => {
    for (const kind of Object.keys(MODELS)) {
      const x = kind === 'engine' ? new WebAssembly.Instance(loadModule(), {}).exports : null;
      const m = x ? createWasmDoc(x, 11) : MODELS.yjs(11);
      const peer = MODELS[kind](12);
      m.seed(BASE);
      peer.seed(BASE);
      // Each window's edits reach the other, as the room's channel carries them.
      m.onLocalUpdate((u) => peer.applyRemote(u));
      peer.onLocalUpdate((u) => m.applyRemote(u));
      const memo = {};
      const met = new Set();
      engineSeq(m, BASE, memo);
      for (const [name, step] of SESSION) {
        step(m, peer);
        const at = `${kind}, after ${name}`;
        if (x) {
          x.model_snapshot();
          const n = x.model_out_len() >>> 0;
          const whole = JSON.parse(new TextDecoder().decode(new Uint8Array(x.memory.buffer, x.model_out_ptr() >>> 0, n)));
          assert.deepEqual(m.snapshot(), whole, at);
        }
        assert.deepEqual(peer.snapshot(), m.snapshot(), at);
        const ops = engineSeq(m, BASE, memo);
        for (const op of ops) met.add(op[0]);
        assert.deepEqual(ops, engineSeq(m, BASE), at);
        assert.equal(opsToTsv(ops), opsToTsv(structuredClone(ops)), at);
        assert.deepEqual(applyEngineOps(BASE, ops), m.snapshot(), at);
      }
      // The session met every kind of op it set out to (else it would prove less than it says).
      for (const k of ['fmt', 'notedef', 'cmtdef', 'cmtdone', 'jc', 'pp', 'insrow', 'imgfmt', 'splitp', 'joinp', 'ins', 'del']) {
        assert.ok(met.has(k), `${kind}: no ${k}`);
      }
    }
  });

  // [name, texts drawn, one in how many steps adds or removes a paragraph (0: never), whether
  // the call is told the paragraph that changed (as the model tells it)]
  for (const [name, words, structural, told] of [
    // Texts drawn from a few, so changed paragraphs often equal others (the anchors' hard case).
    ['into texts found elsewhere too', ['a', 'b', 'c', 'dd', 'a', ''], 10, false],
    // Texts mostly new to the list, so that many paragraphs differ in place at once.
    ['mostly into new texts, the changed one told', ['x', 'yy', 'b', 'zzz', 'w', 'vv', 'u', 'g'], 0, true],
  ]) test(`a paragraph list changed one paragraph at a time, ${name}, diffs as from nothing`, () => {
    let seed = 7;
    const rand = (n) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const prev = ['a', 'b', 'c', 'dd', 'e', 'f', 'b', 'g'];
    let next = prev.slice();
    const memo = {};
    for (let k = 0; k < 400; k++) {
      next = next.slice();
      let changed = null;
      if (structural && rand(structural) === 0 && next.length > 1) next.splice(rand(next.length), 1);
      else if (structural && rand(structural) === 0) next.splice(rand(next.length + 1), 0, words[rand(words.length)]);
      else {
        const p = rand(next.length);
        next[p] = rand(3) === 0 ? prev[rand(prev.length)] : words[rand(words.length)];
        if (told) changed = [p];
      }
      assert.deepEqual(diffParasSince(prev, next, memo, changed), diffParas(prev, next), `step ${k}: ${JSON.stringify(next)}`);
    }
  });
});

/**
 * Which paragraph of `prev` each paragraph after `ops` comes from, as the engine keeps
 * paragraph properties: a split paragraph's second half is a copy of it, a join keeps the first.
 */
function origins(prev, ops) {
  const from = prev.map((_, i) => i);
  for (const [kind, p] of ops) {
    if (kind === 'splitp') from.splice(p + 1, 0, from[p]);
    if (kind === 'joinp') from.splice(p + 1, 1);
  }
  return from;
}

describe('diffParas', () => {
  test('an empty base (a document with no paragraphs) gives no ops instead of failing', () => {
    assert.deepEqual(diffParas([], ['a', 'b']), []);
    const m = createDoc({ clientId: 3 });
    m.seed([]);
    assert.deepEqual(engineSeq(m, []), []);
  });

  test('every paragraph removed leaves the first one, emptied', () => {
    const ops = diffParas(['ab', 'c', 'd'], []);
    assert.deepEqual(applyEngineOps(['ab', 'c', 'd'], ops), ['']);
  });

  test('paragraphs keep their own properties when others are added, removed, split or joined', () => {
    // [base, texts now, the base paragraph each one's properties come from]
    const H = 'Chương một';
    const table = [
      [[H, 'Thân 1', 'Thân 2'], ['Chương', ' một', 'Thân 1', 'Thân 2', ''], [0, 0, 1, 2, 2]],
      [[H, 'Thân 1', 'Thân 2'], ['', H, 'Thân 1', 'Thân 2'], [0, 0, 1, 2]],
      [['a', H, 'b', 'c'], ['a', 'b', H, 'c'], [0, 2, 2, 3]], // moved text is typed anew
      [[H, 'x', 'y', 'Thân 2'], [H, 'xy', 'Thân 2'], [0, 1, 3]],
      // A join keeps the first paragraph's properties, so the first one removed passes its own on.
      [['x', H, 'y', 'Thân 2'], [H, 'Thân 2', 'mới'], [0, 3, 3]],
      [[H, '', '', 'Thân'], [H, '', '', '', 'Thân', 'z'], [0, 1, 2, 2, 3, 3]],
      [['Việt', 'Nam'], ['Vi', 'ệt', 'N', 'am'], [0, 0, 1, 1]],
      // Sorted the other way: retyped in place, not cut out around one anchor.
      [['a', 'b', 'c', 'd', 'e'], ['e', 'd', 'c', 'b', 'a'], [0, 1, 2, 3, 4]],
      [['a', 'a'], ['a'], [0]],
      [['x', 'a', 'a', 'y'], ['x', 'a', 'y'], [0, 1, 3]],
      [['p', 'q'], ['p', 'q', 'q', 'q'], [0, 1, 1, 1]],
    ];
    for (const [prev, next, from] of table) {
      const ops = diffParas(prev, next);
      assert.deepEqual(applyEngineOps(prev, ops), next, JSON.stringify(next));
      assert.deepEqual(origins(prev, ops), from, JSON.stringify(next));
    }
  });
});
