// Text entry against the real chain: the editing code of the page changes the yjs model handle
// at carets placed in the geometry engine.wasm lays out, the op list derived from the model is
// replayed by engine.wasm, and the replayed texts must be the model's. Covers typing through an
// input method that rewrites letters, offsets next to letters outside the BMP and decomposed
// Vietnamese, typing over selections that span paragraphs, typing aids, paragraph-start
// shortcuts, list-aware Enter and Backspace, deletion and paste.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';

import { createDoc } from '../../dadedi-zod/web/src/model/doc.js';
import { engineSeq, opsToTsv } from '../../dadedi-zod/web/src/ops/index.js';
import { DocView } from '../../dadedi-zod/web/src/doc/docview.js';
import { Geometry } from '../../dadedi-zod/web/src/doc/geometry.js';
import { utf8Len } from '../../dadedi-zod/web/src/doc/pos.js';
import { CONTEXT_CHARS, CONTEXT_HELD_CHARS, Editing } from '../../dadedi-zod/web/src/doc/editing.js';
import { HiddenInputSource } from '../../dadedi-zod/web/src/doc/source.js';
import { Clipboard } from '../../dadedi-zod/web/src/doc/clipboard.js';
import { listOfLayout } from '../../dadedi-zod/web/src/doc/editor.js';
import { renumberPlan, applyRenumber } from '../../dadedi-zod/web/src/doc/lists.js';
import { instrumentTracking } from '../../dadedi-zod/web/src/doc/review.js';
import { makeDocx, newEngine } from './engine-wasm.mjs';

// The view only needs a window and a host to listen on outside a page.
globalThis.window ??= new EventTarget();
// The paragraphs of the table every document of makeDocx ends with.
const TBL = ['ô 1', 'ô 2'];

// A text input as the hidden input source reads it.
class FakeInput extends EventTarget {
  constructor() {
    super();
    this.value = '';
    this.style = {};
    this.ownerDocument = { activeElement: null };
  }
  setSelectionRange(a, b) {
    this.sel = [a, b];
    this.selectionStart = a;
    this.selectionEnd = b;
  }
  focus() { this.ownerDocument.activeElement = this; }
}

const engine = newEngine();
const work = mkdtempSync(join(tmpdir(), 'zaza-editing-'));
after(() => rmSync(work, { recursive: true, force: true }));

function render(doc, ops) {
  engine.x.doc_set_view(0, 0);
  engine.x.doc_render(engine.put('doc_in_reserve', doc), engine.put('ops_in_reserve', new TextEncoder().encode(ops)));
  return JSON.parse(engine.text('meta_ptr', 'meta_len'));
}

/**
 * An editor over a document: the model seeded with the layout's texts, a view holding the
 * layout's boxes and meta. `relayout()` renders the model's op list and checks that the engine's
 * texts are the model's.
 */
function open(doc, { author = '' } = {}) {
  let clock = 1000;
  const raw = createDoc({ clientId: 9, now: () => clock });
  const first = render(doc, '');
  const base = first.text;
  raw.seed(base);
  // With an author, the editor works on the handle that tracks changes under that name.
  const model = author
    ? instrumentTracking(raw, { on: () => true, author: () => author, now: () => '2026-01-02T03:04:05Z', refuse() {} })
    : raw;
  const view = new DocView(new EventTarget(), { getModel: () => model, onCaret: () => ed.placeIme() });
  const ed = new Editing(view, { getModel: () => model, listOf: (p) => listOfLayout(view.meta, p) });
  const input = new FakeInput();
  ed.attach(new HiddenInputSource(input, {
    onText: (a, b) => ed.onText(a, b),
    onKey() {},
    onCompose: (f, t) => ed.onCompose(f, t),
  }));
  const clip = new Clipboard({ editing: ed, view, toast() {} });
  const take = (meta) => {
    view.meta = meta;
    view.geom = new Geometry(meta.geom.boxes);
  };
  take(first);
  return {
    model, view, ed, clip, base, input,
    tick(ms = 600) { clock += ms; },
    texts: () => model.snapshot(),
    relayout() {
      const meta = render(doc, opsToTsv(engineSeq(model, base)));
      assert.deepEqual(meta.text, model.snapshot(), 'the engine replays the model');
      take(meta);
      return meta;
    },
    caretAt(p, before) {
      view.placeCaret({ p, ch: utf8Len(model.snapshot()[p].slice(0, before)) });
    },
  };
}

// The input element changed as typing changes it: a new value, then an input event.
function imeType(d, neu) {
  const old = d.input.value;
  d.input.value = typeof neu === 'function' ? neu(old) : neu;
  d.input.dispatchEvent(new Event('input'));
}

describe('typing at the caret', () => {
  test('letters typed next to an emoji and decomposed Vietnamese land where the caret is', () => {
    const d = open(makeDocx(['a😀b Vie\u0301t', 'hai']));
    d.view.placeCaret({ p: 0, ch: 5 }); // after the emoji (1 + 4 bytes)
    assert.equal(d.input.value, 'a😀');
    imeType(d, 'a😀x');
    assert.deepEqual(d.texts()[0], 'a😀xb Vie\u0301t');
    assert.deepEqual(d.view.caret, { p: 0, ch: 6 });
    // After the decomposed é (e + U+0301): the caret bytes count both code points.
    d.caretAt(0, 'a😀xb Vie\u0301'.length);
    assert.equal(d.view.caret.ch, utf8Len('a😀xb Vie\u0301'));
    imeType(d, (old) => `${old}!`);
    assert.equal(d.texts()[0], 'a😀xb Vie\u0301!t');
    d.relayout();
    // The caret stands after the "!" in the new layout's boxes.
    const r = d.view.caretRect();
    const bang = d.view.geom.byPara.get(0).find((b) => b.t === '!');
    assert.equal(r.x, bang.x + bang.w);
  });

  test('typing far into a paragraph only lengthens the mirrored text until it is too long', () => {
    const line = 'Một câu khá dài của báo cáo, viết cho đủ dài để vượt qua ngữ cảnh. '.repeat(2);
    const d = open(makeDocx([line, 'x']));
    d.caretAt(0, 100);
    assert.equal(d.input.value, line.slice(100 - CONTEXT_CHARS, 100));
    // Each letter as the input takes it: the editor leaves the value (and its caret) alone, so
    // the page never rewrites the input while the held text is short enough.
    let typed = '';
    let rewrites = 0;
    const letters = 2 * (CONTEXT_HELD_CHARS - CONTEXT_CHARS + 1);
    for (let i = 0; i < letters; i++) {
      const letter = 'abcdefghij'[i % 10];
      const expected = d.input.value + letter;
      imeType(d, expected);
      typed += letter;
      if (d.input.value !== expected) {
        rewrites++;
        // Too long: back to the last CONTEXT_CHARS units before the caret.
        assert.equal(d.input.value, (line.slice(0, 100) + typed).slice(-CONTEXT_CHARS));
      }
      assert.deepEqual(d.input.sel, [d.input.value.length, d.input.value.length]);
    }
    assert.equal(rewrites, 2, 'rewritten once each time the held text outgrew its bound');
    assert.equal(d.texts()[0], line.slice(0, 100) + typed + line.slice(100));
    // An input method rewriting a letter far back in the held text still changes that letter.
    d.input.dispatchEvent(new Event('compositionstart'));
    d.input.value = d.input.value.slice(0, -1) + 'ế';
    d.input.dispatchEvent(new Event('compositionend'));
    assert.equal(d.texts()[0], line.slice(0, 100) + typed.slice(0, -1) + 'ế' + line.slice(100));
    // A caret moved elsewhere in the paragraph mirrors the units before it afresh.
    d.caretAt(0, 70);
    assert.equal(d.input.value, d.texts()[0].slice(70 - CONTEXT_CHARS, 70));
    d.relayout();
  });

  test('an input method rewriting the previous letter replaces exactly that letter', () => {
    const d = open(makeDocx(['Tieng Viet', 'x']));
    // Caret after "Tie": the method turns "e" into "ế" (rewrites the last letter of the context).
    d.caretAt(0, 3);
    assert.equal(d.input.value, 'Tie');
    d.input.dispatchEvent(new Event('compositionstart'));
    d.input.value = 'Tiế';
    d.input.dispatchEvent(Object.assign(new Event('compositionupdate'), { data: 'ế' }));
    assert.equal(d.view.compText, 'ế', 'the composition is drawn at the caret');
    d.input.dispatchEvent(new Event('compositionend'));
    assert.equal(d.view.compText, '');
    assert.equal(d.texts()[0], 'Tiếng Viet');
    assert.deepEqual(d.view.caret, { p: 0, ch: utf8Len('Tiế') });
    // A change that keeps letters after the rewritten one: "Viet" → "Việt" with the caret after t.
    d.caretAt(0, 'Tiếng Viet'.length);
    imeType(d, 'Tiếng Việt');
    assert.equal(d.texts()[0], 'Tiếng Việt');
    assert.deepEqual(d.view.caret, { p: 0, ch: utf8Len('Tiếng Việt') });
    // A composition's result gets no typing aids: a composed quote stays as it is.
    d.input.dispatchEvent(new Event('compositionstart'));
    d.input.value += '"';
    d.input.dispatchEvent(new Event('compositionend'));
    assert.equal(d.texts()[0], 'Tiếng Việt"');
    d.relayout();
  });

  test('typing over a selection that spans paragraphs replaces all of it', () => {
    const d = open(makeDocx(['Một hai', 'ba bốn', 'năm sáu']));
    const t = d.texts();
    // From inside paragraph 0 to inside paragraph 2, the caret at the end: the input mirrors
    // only "n" of the selection.
    const a = { p: 0, ch: utf8Len('Một ') };
    const b = { p: 2, ch: utf8Len('n') };
    d.view.placeCaret(a, b);
    assert.equal(d.input.value, 'n');
    assert.deepEqual(d.input.sel, [0, 1], 'the mirrored part is selected in the input');
    imeType(d, 'X');
    assert.deepEqual(d.texts(), ['Một Xăm sáu', ...TBL]);
    assert.deepEqual(d.view.caret, { p: 0, ch: utf8Len('Một X') });
    d.relayout();
    // The caret at the selection's start (selected backwards): nothing is mirrored, still all goes.
    d.model.setParaText(0, t[0]);
    d.model.splitPara(0, 7);
    d.view.placeCaret({ p: 0, ch: utf8Len('Một hai') }, { p: 0, ch: utf8Len('M') });
    imeType(d, (old) => `${old}y`);
    assert.equal(d.texts()[0], 'My');
    d.relayout();
  });

  test('typing over a selection while tracking: the typed text follows the text marked deleted', () => {
    const runs = (d, p) => d.model.deltas(p).map((r) => [r.insert, r.attributes?.rev?.[0] ?? '']);
    const cases = [
      // [how the text is typed, selection in paragraph 0 or across 0..1, own text typed first]
      ['input method', 'one'],
      ['typed text', 'one'],
      ['input method', 'across'],
      ['typed text', 'across'],
    ];
    for (const [how, span] of cases) {
      const d = open(makeDocx(['Một hai ba', 'bốn năm']), { author: 'An' });
      const a = { p: 0, ch: utf8Len('Một ') };
      const b = span === 'one' ? { p: 0, ch: utf8Len('Một hai') } : { p: 1, ch: utf8Len('bốn') };
      d.view.placeCaret(a, b);
      if (how === 'input method') imeType(d, (old) => `${old.slice(0, d.input.sel[0])}X`);
      else d.ed.typeText('X');
      const label = `${how}, ${span}`;
      if (span === 'one') {
        assert.deepEqual(runs(d, 0), [['Một ', ''], ['hai', 'd'], ['X', 'i'], [' ba', '']], label);
        assert.deepEqual(d.view.caret, { p: 0, ch: utf8Len('Một haiX') }, label);
      } else {
        assert.deepEqual(d.texts().slice(0, 2), ['Một hai ba', 'bốnX năm'], label);
        assert.deepEqual(runs(d, 0), [['Một ', ''], ['hai ba', 'd']], label);
        assert.deepEqual(runs(d, 1), [['bốn', 'd'], ['X', 'i'], [' năm', '']], label);
        assert.deepEqual(d.view.caret, { p: 1, ch: utf8Len('bốnX') }, label);
      }
      d.relayout();
    }
    // Over the user's own insertion the selected text really goes and the new text takes its place.
    const d = open(makeDocx(['ab']), { author: 'An' });
    d.caretAt(0, 1);
    d.ed.typeText('xyz');
    d.view.placeCaret({ p: 0, ch: 1 }, { p: 0, ch: 3 });
    d.ed.typeText('Q');
    assert.deepEqual(runs(d, 0), [['a', ''], ['Qz', 'i'], ['b', '']]);
    assert.deepEqual(d.view.caret, { p: 0, ch: 2 });
    // Half own insertion, half original text: the original half stays marked, the new text after it.
    d.view.placeCaret({ p: 0, ch: 2 }, { p: 0, ch: 4 });
    d.ed.typeText('W');
    assert.deepEqual(runs(d, 0), [['a', ''], ['Q', 'i'], ['b', 'd'], ['W', 'i']]);
    d.relayout();
  });

  test('typing aids: quotes, ellipsis, symbols, dashes and a link styled before a space', () => {
    const d = open(makeDocx(['', 'x']));
    d.caretAt(0, 0);
    for (const c of '"Xin chào" (c) a--b... xem https://zaza.vn, ') d.ed.typeText(c);
    assert.equal(d.texts()[0], '“Xin chào” © a—b… xem https://zaza.vn, ');
    const link = d.model.deltas(0).find((r) => r.insert === 'https://zaza.vn');
    assert.deepEqual(link.attributes, { color: '1155CC', underline: true });
    const ops = engineSeq(d.model, d.base);
    assert.ok(ops.some(([k, p, , v]) => k === 'fmt' && p === 0 && v === `${utf8Len('https://zaza.vn')},u,1`), JSON.stringify(ops));
    d.relayout();
  });

  test('paragraph-start shortcuts: heading formatting and a numbered list once text comes', () => {
    const d = open(makeDocx(['', '', 'x']));
    d.caretAt(0, 0);
    for (const c of '# Đề mục') d.ed.typeText(c);
    assert.equal(d.texts()[0], 'Đề mục');
    assert.deepEqual(d.model.deltas(0)[0].attributes, { sz: 32, bold: true, color: '2F5496' });
    d.caretAt(1, 0);
    for (const c of '1. ') d.ed.typeText(c);
    assert.equal(d.texts()[1], '', 'the marker goes and the space is not typed');
    d.ed.typeText('M');
    assert.equal(d.model.deltas(1)[0].attributes.pnum, 'set:8001:0');
    const meta = d.relayout();
    assert.ok(meta.numpara.some(([p, id]) => p === 1 && String(id) === '8001'), JSON.stringify(meta.numpara));
  });
});

describe('Enter, Backspace and Delete', () => {
  const listDoc = () => {
    const file = join(work, 'list.docx');
    const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, docx
d = docx.Document()
d.add_paragraph('Danh sách:')
for t in ['Một', 'Hai', 'Ba']: d.add_paragraph(t, style='List Number')
d.add_paragraph('Hết.')
d.save(sys.argv[1])
`, file], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    return readFileSync(file);
  };

  // A layout, then the labels it wants, then a layout of those.
  const settle = (d) => {
    const meta = d.relayout();
    const skip = (p) => d.ed.unlisted.has(d.model.nodeIdAt(p));
    if (applyRenumber(d.model, d.view, renumberPlan(meta, d.texts(), skip))) d.relayout();
  };

  test('Enter in a list continues it with the next label; on an empty item it ends the list', () => {
    const d = open(listDoc());
    assert.deepEqual(d.base, ['Danh sách:', '1.\tMột', '2.\tHai', '3.\tBa', 'Hết.']);
    // In the middle of "2.\tHai": the rest becomes item 3, and the old item 3 becomes 4.
    d.caretAt(2, '2.\tH'.length);
    d.ed.enterKey();
    assert.deepEqual(d.view.caret, { p: 3, ch: 0 });
    settle(d);
    assert.deepEqual(d.texts(), ['Danh sách:', '1.\tMột', '2.\tH', '3.\tai', '4.\tBa', 'Hết.']);
    assert.deepEqual(d.view.caret, { p: 3, ch: 3 }, 'the caret stays after the new label');
    // At the end of the last item: a new empty item, labelled 5.
    d.caretAt(4, '4.\tBa'.length);
    d.ed.enterKey();
    settle(d);
    assert.equal(d.texts()[5], '5.\t');
    // Enter on that empty item ends the list: no new paragraph, the label goes and stays gone.
    d.ed.enterKey();
    settle(d);
    assert.deepEqual(d.texts(), ['Danh sách:', '1.\tMột', '2.\tH', '3.\tai', '4.\tBa', '', 'Hết.']);
    assert.deepEqual(d.view.caret, { p: 5, ch: 0 });
    // Text typed there is a plain paragraph: out of the list in the document too.
    d.ed.typeText('S');
    const meta = d.relayout();
    assert.ok(!meta.numpara.some(([p]) => p === 5), JSON.stringify(meta.numpara));
  });

  test('Backspace joins at a paragraph start, does nothing at the document start, takes graphemes whole', () => {
    const d = open(makeDocx(['ab', 'Vie\u0301t 😀', 'x']));
    d.caretAt(0, 0);
    d.ed.backspace();
    assert.deepEqual(d.texts()[0], 'ab');
    d.caretAt(1, 0);
    d.ed.backspace();
    assert.deepEqual(d.texts(), ['abVie\u0301t 😀', 'x', ...TBL]);
    assert.deepEqual(d.view.caret, { p: 0, ch: 2 });
    d.view.placeCaret({ p: 0, ch: utf8Len('abVie\u0301t 😀') });
    d.ed.backspace();
    assert.equal(d.texts()[0], 'abVie\u0301t ');
    d.caretAt(0, 'abVie\u0301'.length);
    d.ed.backspace();
    assert.equal(d.texts()[0], 'abVit ', 'e and its accent go together');
    d.relayout();
  });

  test('Delete takes the laid-out cluster, joins at a paragraph end; word deletion', () => {
    const d = open(makeDocx(['e\u0301x 😀y', 'hai ba']));
    d.caretAt(0, 0);
    d.ed.forwardDelete();
    assert.equal(d.texts()[0], 'x 😀y');
    d.relayout();
    d.caretAt(0, 2);
    d.ed.forwardDelete();
    assert.equal(d.texts()[0], 'x y');
    // The layout is older than the text now: the next grapheme goes.
    d.caretAt(0, 3);
    d.ed.forwardDelete();
    assert.deepEqual(d.texts(), ['x yhai ba', ...TBL]);
    d.caretAt(0, 'x yhai ba'.length);
    d.ed.deleteWord(-1);
    assert.equal(d.texts()[0], 'x yhai ');
    d.relayout();
  });

  test('undo takes back a burst of typing and Enter as one step after a pause', () => {
    const d = open(makeDocx(['abc', 'x']));
    d.caretAt(0, 3);
    d.ed.typeText('d');
    d.ed.typeText('e');
    d.tick();
    d.ed.enterKey();
    d.model.undo();
    assert.deepEqual(d.texts(), ['abcde', 'x', ...TBL]);
    d.model.undo();
    assert.deepEqual(d.texts(), ['abc', 'x', ...TBL]);
    d.model.redo();
    assert.deepEqual(d.texts(), ['abcde', 'x', ...TBL]);
    d.relayout();
  });
});

describe('paste', () => {
  test('pasted HTML replaces the selection with its paragraphs in order, marks as attributes', () => {
    const d = open(makeDocx(['Đầu giữa cuối', 'x']));
    d.view.placeCaret({ p: 0, ch: utf8Len('Đầu ') }, { p: 0, ch: utf8Len('Đầu giữa') });
    d.clip.pasteParas([[{ text: 'một ' }, { text: 'đậm', bold: true }], [{ text: 'hai', link: true }]]);
    assert.deepEqual(d.texts(), ['Đầu một đậm', 'hai cuối', 'x', ...TBL]);
    assert.deepEqual(d.model.deltas(0).map((r) => [r.insert, r.attributes || {}]), [['Đầu một ', {}], ['đậm', { bold: true }]]);
    assert.deepEqual(d.model.deltas(1)[0], { insert: 'hai', attributes: { underline: true, color: '1155CC' } });
    assert.deepEqual(d.view.caret, { p: 1, ch: 3 });
    d.relayout();
  });

  test('plain text: one paragraph per line; Markdown signs make marks', () => {
    const d = open(makeDocx(['', 'x']));
    d.caretAt(0, 0);
    d.clip.pasteData('', 'dòng một\r\ndòng hai');
    assert.deepEqual(d.texts(), ['dòng một', 'dòng hai', 'x', ...TBL]);
    d.clip.pasteData('', ' **đậm** thường');
    assert.equal(d.texts()[1], 'dòng hai đậm thường');
    assert.ok(d.model.deltas(1).some((r) => r.insert === 'đậm' && r.attributes && r.attributes.bold));
    d.relayout();
  });
});
