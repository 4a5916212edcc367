// Text input's pure parts: typographic substitutions and link spans, the change an input source
// reports (read against the caret), what pasted HTML and Markdown become, key strings, and the
// hidden-input and EditContext sources driven by the events a Vietnamese input method sends.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { typographySub, urlSpan } from '../../dadedi-zod/web/src/doc/typography.js';
import { diffContext, listLabel } from '../../dadedi-zod/web/src/doc/editing.js';
import { mdToParas, walkHtml } from '../../dadedi-zod/web/src/doc/paste.js';
import { normalizeKeys, keyString, bindKeys } from '../../dadedi-zod/web/src/doc/keys.js';
import { HiddenInputSource, EditContextSource, createInputSource } from '../../dadedi-zod/web/src/doc/source.js';
import { clipRemember } from '../../dadedi-zod/web/src/doc/clipboard.js';
import { countWords, changedPos } from '../../dadedi-zod/web/src/doc/editor.js';

describe('typing aids', () => {
  test('substitutions for the typed character after the text before the caret', () => {
    const cases = [
      ['(', '"', { back: 0, ins: '“' }],
      ['', '"', { back: 0, ins: '“' }],
      ['Việt', '"', { back: 0, ins: '”' }],
      ['Việt', "'", { back: 0, ins: '’' }],
      ['9', "'", { back: 0, ins: '’' }],
      ['nói ', "'", { back: 0, ins: '‘' }],
      ['!', "'", { back: 0, ins: '’' }],
      ['..', '.', { back: 2, ins: '…' }],
      ['.', '.', null],
      ['(C', ')', { back: 2, ins: '©' }],
      ['(r', ')', { back: 2, ins: '®' }],
      ['(TM', ')', { back: 3, ins: '™' }],
      ['(x', ')', null],
      ['a--', 'b', { back: 2, ins: '—b' }],
      ['a--', ' ', { back: 2, ins: '— ' }],
      ['a---', 'b', null],
      ['a--', '-', null],
      ['a--', ')', null],
      ['abc', 'x', null],
    ];
    for (const [pre, typed, want] of cases) assert.deepEqual(typographySub(pre, typed), want, `${pre} + ${typed}`);
  });

  test('a web address before a typed space, without trailing punctuation', () => {
    const cases = [
      ['xem https://zaza.vn/a,', { start: 4, url: 'https://zaza.vn/a' }],
      ['WWW.Báo.vn.', { start: 0, url: 'WWW.Báo.vn' }],
      ['trang www.a-b.com', { start: 6, url: 'www.a-b.com' }],
      ['http://a', null], // no dot and two letters
      ['www.a.b', null], // one letter after the dot
      ['www.vn', null], // shorter than seven
      ['https://x.y z', null], // white space ends the run
      ['không có', null],
    ];
    for (const [pre, want] of cases) assert.deepEqual(urlSpan(pre), want, pre);
  });
});

describe('input changes', () => {
  test('the reported change: prefix, suffix, inserted text, units deleted before the caret', () => {
    const cases = [
      // Plain typing, a Vietnamese input method rewriting the last letter, a deletion.
      ['Vie', 'Viê', { p: 2, s: 0, ins: 'ê', del: 1, keep: 0 }],
      ['Tieng', 'Tiếng', { p: 2, s: 2, ins: 'ế', del: 3, keep: 2 }],
      ['abc', 'abcd', { p: 3, s: 0, ins: 'd', del: 0, keep: 0 }],
      ['abc', 'ab', { p: 2, s: 0, ins: '', del: 1, keep: 0 }],
      ['aa', 'aaa', { p: 2, s: 0, ins: 'a', del: 0, keep: 0 }],
      // An emoji replaced by another sharing its high surrogate: the pair is never split.
      ['x😀', 'x😁', { p: 1, s: 0, ins: '😁', del: 2, keep: 0 }],
    ];
    for (const [old, neu, want] of cases) assert.deepEqual(diffContext(old, neu), want, `${old} → ${neu}`);
  });

  test('list labels are the text through a tab near the start', () => {
    assert.equal(listLabel('1.\tMục'), '1.\t');
    assert.equal(listLabel('Mục\tkhông'), 'Mục\t');
    assert.equal(listLabel('Một đoạn rất dài không có nhãn\tx'), '');
    assert.equal(listLabel('', 16), '');
  });
});

describe('paste', () => {
  // A tiny element tree of the shape the walker reads (nodeType, nodeName, childNodes, style).
  const el = (name, style, ...kids) => ({ nodeType: 1, nodeName: name, style: style || {}, childNodes: kids });
  const tx = (s) => ({ nodeType: 3, nodeValue: s });

  test('HTML becomes paragraphs of marked runs; scripts, styles and markup never pass', () => {
    const body = el('BODY', null,
      el('STYLE', null, tx('p { color: red }')),
      el('P', null, tx('Một  '), el('B', null, tx('đậm')), tx(' và '), el('A', null, tx('liên kết'))),
      el('B', { fontWeight: 'normal' },
        el('SPAN', { fontWeight: '700' }, tx('đậm thật')),
        el('SPAN', { fontWeight: '400' }, tx(' thường'))),
      el('BR'),
      el('DIV', null, el('I', null, tx('nghiêng')), el('SPAN', { textDecoration: 'underline' }, tx('gạch'))),
      el('SCRIPT', null, tx('alert(1)')),
      el('P', null, tx('   ')),
      el('UL', null, el('LI', null, tx('<img src=x onerror=alert(1)>'))));
    assert.deepEqual(walkHtml(body), [
      [{ text: 'Một ' }, { text: 'đậm', bold: true }, { text: ' và ' }, { text: 'liên kết', link: true }],
      [{ text: 'đậm thật', bold: true }, { text: ' thường', bold: false }],
      [{ text: 'nghiêng', italic: true }, { text: 'gạch', underline: true }],
      [{ text: '<img src=x onerror=alert(1)>' }],
    ]);
  });

  test('plain text counts as Markdown only with its signs', () => {
    assert.equal(mdToParas('hai dòng\nkhông dấu hiệu'), null);
    assert.deepEqual(mdToParas('**Đậm** thường\r\n\r\n- mục *nghiêng*\n## Đề `mã` [trang](https://x.vn)'), [
      [{ text: 'Đậm', bold: true }, { text: ' thường' }],
      [{ text: 'mục ' }, { text: 'nghiêng', italic: true }],
      [{ text: 'Đề ' }, { text: 'mã' }, { text: ' ' }, { text: 'trang', underline: true, link: true }],
    ]);
    assert.deepEqual(mdToParas('1. ***cả hai*** __đậm__ _nghiêng_'), [
      [{ text: 'cả hai', bold: true, italic: true }, { text: ' ' }, { text: 'đậm', bold: true }, { text: ' ' }, { text: 'nghiêng', italic: true }],
    ]);
  });

  test('the clipboard history keeps 24 distinct texts, newest first', () => {
    let h = [];
    for (let i = 0; i < 30; i++) h = clipRemember(h, `t${i}`);
    assert.equal(h.length, 24);
    assert.equal(h[0], 't29');
    h = clipRemember(h, 't20');
    assert.deepEqual(h.slice(0, 2), ['t20', 't29']);
    assert.equal(h.filter((t) => t === 't20').length, 1);
  });
});

describe('keys and counters', () => {
  test('key strings and stored bindings', () => {
    assert.equal(normalizeKeys('Cmd+Shift+H'), 'ctrl+shift+h');
    assert.equal(normalizeKeys('Meta + Cmd+K'), 'ctrl+ctrl+k');
    assert.equal(keyString({ metaKey: true, shiftKey: true, key: 'H' }), 'ctrl+shift+h');
    assert.equal(keyString({ ctrlKey: true, altKey: true, key: 'F4' }), 'ctrl+alt+f4');
    assert.deepEqual(bindKeys({ 'ctrl+h': 'a', 'ctrl+j': 'b' }, 'Ctrl+K', 'a'), { 'ctrl+j': 'b', 'ctrl+k': 'a' });
    assert.deepEqual(bindKeys({ 'ctrl+h': 'a' }, '', 'a'), {});
  });

  test('words of all paragraphs; where an undo changed the texts', () => {
    assert.equal(countWords(['Tiếng Việt  có', '', 'dấu\tnhé']), 5);
    assert.equal(countWords(['', ' ']), 0);
    // Counted again after an edit of one paragraph, and with a paragraph twice.
    assert.equal(countWords(['Tiếng Việt  có', '', 'dấu\tnhé', 'dấu\tnhé ']), 7);
    assert.equal(countWords(['Tiếng Việt  có', '\u00a0x\u2003y', 'dấu\tnhé']), 7);
    assert.deepEqual(changedPos(['ab', 'cd'], ['ab', 'cXd']), { p: 1, ch: 2 });
    assert.deepEqual(changedPos(['ab', 'cd'], ['abcd']), { p: 0, ch: 2 });
    assert.deepEqual(changedPos(['Việt nam'], ['Việt']), { p: 0, ch: 6 });
    assert.equal(changedPos(['a'], ['a']), null);
  });
});

// A text input as the hidden source reads it: value, selection, events.
class FakeInput extends EventTarget {
  constructor() {
    super();
    this.value = '';
    this.style = {};
    this.sel = [0, 0];
    this.ownerDocument = { activeElement: null };
  }
  setSelectionRange(a, b) { this.sel = [a, b]; }
  focus() { this.ownerDocument.activeElement = this; }
}
const ev = (type, props = {}) => Object.assign(new Event(type), props);

describe('input sources', () => {
  const recorder = () => {
    const log = [];
    return { log, handlers: {
      onText: (a, b) => log.push(['text', a, b]),
      onKey: (e) => log.push(['key', e.key]),
      onCompose: (f, t) => log.push(['compose', f, t]),
    } };
  };

  test('the hidden input: plain typing, a composition that rewrites the previous letter, keys', () => {
    const el = new FakeInput();
    const { log, handlers } = recorder();
    const src = new HiddenInputSource(el, handlers);
    src.setContext('Tie', 3, 3);
    assert.deepEqual(el.sel, [3, 3]);
    // A letter typed directly.
    el.value = 'Tien';
    el.dispatchEvent(ev('input'));
    // The input method takes "n" back and composes "ến" over "en": input events during the
    // composition are not reported, only its result against the text before it.
    el.dispatchEvent(ev('compositionstart'));
    el.value = 'Tiên';
    el.dispatchEvent(ev('compositionupdate', { data: 'ên' }));
    el.dispatchEvent(ev('input', { isComposing: true }));
    el.dispatchEvent(ev('keydown', { key: 'Process', keyCode: 229 }));
    el.value = 'Tiến';
    el.dispatchEvent(ev('compositionend'));
    el.dispatchEvent(ev('input'));
    el.dispatchEvent(ev('keydown', { key: 'Enter', keyCode: 13 }));
    assert.deepEqual(log, [
      ['text', 'Tie', 'Tien'],
      ['compose', true, ''],
      ['compose', true, 'ên'],
      ['compose', false, ''],
      ['text', 'Tien', 'Tiến'],
      ['key', 'Enter'],
    ]);
    // The Edit menu's undo reaches the document, not the input's own history.
    const undo = Object.assign(new Event('beforeinput', { cancelable: true }), { inputType: 'historyUndo' });
    const history = [];
    handlers.onHistory = (u) => history.push(u);
    el.dispatchEvent(undo);
    assert.deepEqual(history, [true]);
    assert.equal(undo.defaultPrevented, true);
    src.place({ left: 10.4, top: 20.6, height: 30 });
    assert.deepEqual([el.style.left, el.style.top, el.style.height], ['10px', '21px', '30px']);
    src.detach();
    el.value = 'x';
    el.dispatchEvent(ev('input'));
    assert.equal(log.length, 6);
  });

  test('EditContext: text updates replace their range; keys during a composition are not reported', () => {
    class FakeEC extends EventTarget {
      constructor() {
        super();
        this.text = '';
        this.selectionStart = 0;
        this.bounds = [];
      }
      updateText(a, b, t) { this.text = this.text.slice(0, a) + t + this.text.slice(b); }
      updateSelection(a) { this.selectionStart = a; }
      updateControlBounds(r) { this.bounds.push(['control', r]); }
      updateSelectionBounds(r) { this.bounds.push(['selection', r]); }
      updateCharacterBounds(at, rs) { this.bounds.push(['chars', at, rs.length]); }
    }
    globalThis.DOMRect ??= class { constructor(x, y, w, h) { Object.assign(this, { x, y, width: w, height: h }); } };
    const host = new FakeInput();
    host.hasAttribute = () => false;
    const { log, handlers } = recorder();
    const src = createInputSource(host, handlers, { preferEditContext: true, EditContext: FakeEC });
    assert.ok(src instanceof EditContextSource);
    assert.equal(host.tabIndex, 0);
    src.setContext('Vie', 3, 3);
    host.editContext.dispatchEvent(ev('textupdate', { updateRangeStart: 3, updateRangeEnd: 3, text: 't' }));
    host.editContext.dispatchEvent(ev('compositionstart'));
    host.dispatchEvent(ev('keydown', { key: 'e' }));
    host.editContext.dispatchEvent(ev('textupdate', { updateRangeStart: 2, updateRangeEnd: 3, text: 'ệ' }));
    host.editContext.dispatchEvent(ev('compositionend'));
    host.dispatchEvent(ev('keydown', { key: 'ArrowLeft' }));
    assert.deepEqual(log, [
      ['text', 'Vie', 'Viet'],
      ['compose', true, ''],
      ['text', 'Viet', 'Việt'],
      ['compose', false, ''],
      ['key', 'ArrowLeft'],
    ]);
    src.place({ left: 5, top: 6, height: 20 });
    assert.deepEqual(host.editContext.bounds.map((b) => b[0]), ['control', 'selection', 'chars']);
  });
});
