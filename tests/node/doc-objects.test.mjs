// Pictures, notes and the editing restriction without a page: the picture kind from its bytes,
// the inserted size, the picture specs (alternative text escaped so the engine reads it back,
// crop, border, positions against the margins), note numbers drawn again while in use, and what each restriction lets through a real model handle.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  sniffImage, insertSize, escapeAlt, cropSpec, borderSpec, alignedPos, posSpec, lockedSize, handlePoints, picturesInOrder,
  videoId, drawPoster, unescapeAlt,
} from '../../dadedi-zod/web/src/doc/pictures.js';
import { drawNoteId, notesInUse, NOTE_CHAR, notesOfLayout, stepNote } from '../../dadedi-zod/web/src/doc/notes.js';
import { callAllowed, changeAllowed, Protection, encryptedName } from '../../dadedi-zod/web/src/doc/protect.js';
import { createDoc } from '../../dadedi-zod/web/src/model/doc.js';
import { engineSeq, opsToTsv } from '../../dadedi-zod/web/src/ops/index.js';
import { newEngine } from './engine-wasm.mjs';
import { makeZip } from './zip-builder.mjs';

const bytes = (...b) => new Uint8Array(b);

describe('pictures', () => {
  test('the kind comes from the bytes, never from the name', () => {
    const cases = [
      ['png', bytes(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0)],
      ['jpeg', bytes(0xff, 0xd8, 0xff, 0xe0, 0, 0x10)],
      ['gif', new TextEncoder().encode('GIF89a....')],
      ['gif', new TextEncoder().encode('GIF87a....')],
      [null, new TextEncoder().encode('BM6\u0000\u0000')], // BMP
      [null, new TextEncoder().encode('RIFF\u0000\u0000\u0000\u0000WEBPVP8 ')],
      [null, new TextEncoder().encode('<svg xmlns="http://www.w3.org/2000/svg"/>')],
      [null, bytes(0x89, 0x50, 0x4e)], // a PNG cut short
      [null, new TextEncoder().encode('GIF90a')],
      [null, bytes()],
    ];
    for (const [kind, b] of cases) assert.equal(sniffImage(b), kind, String(b.slice(0, 6)));
  });

  test('inserted at most 440 px wide with the aspect kept; undecodable ones 240 × 180', () => {
    assert.deepEqual(insertSize(300, 200), { w: 300, h: 200 });
    assert.deepEqual(insertSize(880, 331), { w: 440, h: 166 });
    assert.deepEqual(insertSize(4000, 1), { w: 440, h: 1 });
    assert.deepEqual(insertSize(0, 10), { w: 240, h: 180 });
    assert.deepEqual(insertSize(NaN, NaN), { w: 240, h: 180 });
  });

  test('the alternative text is escaped so that the picture format keeps its items and reads back whole', () => {
    assert.equal(escapeAlt('50%; a=b | c'), '50%25%3B a%3Db   c');
    // "%3B" typed by the user stays "%3B" after the engine undoes the escapes (% goes first).
    assert.equal(escapeAlt('%3B'), '%253B');
    // Read back in the engine's order: %3B, %3D, then %25.
    for (const alt of ['Bản đồ; tỉ lệ=1:100', '100% %3D', 'a=b;c=d']) assert.equal(unescapeAlt(escapeAlt(alt)), alt);
    // A whole spec: one item per key.
    const spec = `alt=${escapeAlt('x;w=1')};w=9525`;
    assert.deepEqual(spec.split(';').map((i) => i.split('=')[0]), ['alt', 'w']);
  });

  test('specs: crop in tenths of a percent (none at all zero), border in EMU, sizes in EMU', () => {
    assert.equal(cropSpec(0, 0, 0, 0), null);
    assert.equal(cropSpec(10, 0, 2.5, 45), 'crop=100,0,25,450');
    assert.equal(cropSpec(80, -3, 'x', 0), 'crop=450,0,0,0');
    assert.equal(borderSpec('#1f3864', 1), 'bdr=1F3864,12700');
    assert.equal(borderSpec('#000000', 0.25), 'bdr=000000,3175');
    assert.equal(borderSpec('red', 40), 'bdr=000000,152400');
    // 300 page pixels are an inch: 914400 EMU.
    assert.equal(posSpec({ x: 300, y: -20 }), 'posx=914400;posy=0');
  });

  test('positions against the margins, never off the page', () => {
    const page = { w: 2480, h: 3508, ml: 300, mt: 200, mr: 180, mb: 400 };
    const pic = { x: 700, y: 900, w: 1000, h: 500 };
    const cases = [
      ['left', 'keep', { x: 300, y: 900 }],
      ['center', 'keep', { x: 300 + (2480 - 300 - 180 - 1000) / 2, y: 900 }],
      ['right', 'bottom', { x: 2480 - 180 - 1000, y: 3508 - 400 - 500 }],
      ['keep', 'top', { x: 700, y: 200 }],
      ['keep', 'middle', { x: 700, y: 200 + (3508 - 200 - 400 - 500) / 2 }],
    ];
    for (const [h, v, want] of cases) assert.deepEqual(alignedPos(page, pic, h, v), want, `${h}/${v}`);
    assert.deepEqual(alignedPos(page, { x: 0, y: 0, w: 3000, h: 4000 }, 'right', 'bottom'), { x: 0, y: 0 });
  });

  test('the size dialog: a changed side drives the other while locked', () => {
    const box = { w: 600, h: 300 };
    const px = (cm) => (cm / 2.54) * 300;
    assert.deepEqual(lockedSize(box, { w: 2.54, h: 1, lock: true }, new Set(['w'])), { w: 300, h: 150 });
    assert.deepEqual(lockedSize(box, { w: 9, h: 2.54, lock: true }, new Set(['h'])), { w: 600, h: 300 });
    assert.deepEqual(lockedSize(box, { w: 2.54, h: 5, lock: false }, new Set(['w'])), { w: 300, h: px(5) });
    assert.equal(lockedSize(box, { w: 0, h: 5, lock: true }, new Set(['w'])), null);
    assert.equal(lockedSize(box, { w: 61, h: 5, lock: true }, new Set(['w'])), null);
  });

  test('eight handles; pictures in page, then vertical order', () => {
    const pts = handlePoints({ x: 10, y: 20, w: 100, h: 50 });
    assert.equal(pts.length, 8);
    assert.ok(!pts.some((p) => p.x === 60 && p.y === 45));
    const boxes = [{ pg: 1, y: 5, x: 0 }, { pg: 0, y: 900, x: 0 }, { pg: 0, y: 100, x: 50 }, { pg: 0, y: 100, x: 10 }];
    assert.deepEqual(picturesInOrder(boxes).map((b) => `${b.pg}/${b.y}/${b.x}`), ['0/100/10', '0/100/50', '0/900/0', '1/5/0']);
  });

  test('video addresses: the id of the watch and short-link forms only', () => {
    const rows = [
      ['https://www.youtube.com/watch?v=dQw4w9WgXcQ', 'dQw4w9WgXcQ'],
      ['https://youtube.com/watch?feature=share&v=abc_DEF-12#t=3', 'abc_DEF-12'],
      ['http://youtu.be/Xy12_z?t=4', 'Xy12_z'],
      ['https://youtu.be/short', null],
      ['https://vimeo.com/123456789', null],
      ['https://example.com/watch?v=dQw4w9WgXcQ', null],
    ];
    for (const [url, id] of rows) assert.equal(videoId(url), id, url);
  });

  test('the drawn poster: its geometry as the document shows it', () => {
    const calls = [];
    const g = new Proxy({}, {
      get: (t, k) => (k in t ? t[k] : (...a) => calls.push([k, ...a])),
      set: (t, k, v) => { calls.push([`${String(k)}=`, v]); t[k] = v; return true; },
    });
    drawPoster(g, `https://example.com/${'x'.repeat(80)}`);
    const text = calls.find((c) => c[0] === 'fillText');
    assert.deepEqual(calls.slice(0, 4), [['fillStyle=', '#1f1f1f'], ['fillRect', 0, 0, 560, 315], ['fillStyle=', '#c00000'], ['beginPath']]);
    assert.deepEqual(calls.find((c) => c[0] === 'roundRect'), ['roundRect', 230, 122, 100, 70, 14]);
    assert.deepEqual(calls.filter((c) => c[0] === 'moveTo' || c[0] === 'lineTo').map((c) => c.slice(1)), [[268, 138], [268, 176], [300, 157]]);
    assert.equal(text[1].length, 60);
    assert.deepEqual(text.slice(2), [280, 260]);
    assert.ok(calls.some((c) => c[0] === 'font=' && c[1] === '16px sans-serif'));
  });
});

describe('notes', () => {
  test('a number in use is drawn again', () => {
    const draws = [0.5, 0.5, 0.5, 0.25];
    const random = () => draws.shift();
    const used = new Set([54000]);
    assert.equal(drawNoteId(1, used, random), 9000 + 22500);
    assert.equal(drawNoteId(-1, new Set(), () => 0), -9000);
    // A generator that keeps giving a used number still ends with a free one.
    assert.equal(drawNoteId(1, new Set([9000, 9001]), () => 0), 9002);
  });

  test('the layout reports note references read from the file and made by an edit; stepping wraps', () => {
    // Paragraph 0 holds footnote 9500 after "Một", paragraph 1 endnote 9500 at its start.
    const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
    const R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
    const run = (t) => `<w:r><w:t xml:space="preserve">${t}</w:t></w:r>`;
    const ref = (kind, id) => `<w:r><w:rPr><w:vertAlign w:val="superscript"/></w:rPr><w:${kind}Reference w:id="${id}"/></w:r>`;
    const note = (kind, id, t) => `<w:${kind} w:id="${id}"><w:p>${run(t)}</w:p></w:${kind}>`;
    const docx = makeZip([
      { name: '[Content_Types].xml', data: '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/footnotes.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"/><Override PartName="/word/endnotes.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.endnotes+xml"/></Types>' },
      { name: '_rels/.rels', data: `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="${R}/officeDocument" Target="word/document.xml"/></Relationships>` },
      { name: 'word/_rels/document.xml.rels', data: `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="${R}/footnotes" Target="footnotes.xml"/><Relationship Id="rId2" Type="${R}/endnotes" Target="endnotes.xml"/></Relationships>` },
      { name: 'word/document.xml', data: `<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="${W}"><w:body><w:p>${run('Một')}${ref('footnote', 9500)}${run(' hai')}</w:p><w:p>${ref('endnote', 9500)}${run('Ba')}</w:p><w:p>${run('Bốn')}</w:p></w:body></w:document>` },
      { name: 'word/footnotes.xml', data: `<?xml version="1.0" encoding="UTF-8"?><w:footnotes xmlns:w="${W}">${note('footnote', 9500, 'Chú thích A')}</w:footnotes>` },
      { name: 'word/endnotes.xml', data: `<?xml version="1.0" encoding="UTF-8"?><w:endnotes xmlns:w="${W}">${note('endnote', 9500, 'Chú thích B')}</w:endnotes>` },
    ]);
    const engine = newEngine({ fonts: false });
    const render = (ops) => {
      engine.x.doc_set_view(0, 0);
      engine.x.doc_render(engine.put('doc_in_reserve', docx), engine.put('ops_in_reserve', new TextEncoder().encode(ops)));
      return JSON.parse(engine.text('meta_ptr', 'meta_len'));
    };
    const first = render('');
    // The reference stands right after "Một" (5 bytes in UTF-8).
    const fileNotes = [{ p: 0, ch: 5, key: 9500 }, { p: 1, ch: 0, key: -9500 }];
    assert.deepEqual(notesOfLayout(first), fileNotes);
    // A note made in the page: its number comes back from the layout beside the file's.
    const m = createDoc({ clientId: 3 });
    m.seed(first.text);
    m.insertAt(2, 1, NOTE_CHAR);
    m.formatRange(2, 1, 1, { note: 12345, noted: 'C' });
    const list = notesOfLayout(render(opsToTsv(engineSeq(m, first.text))));
    assert.deepEqual(list, [...fileNotes, { p: 2, ch: 1, key: 12345 }]);
    // The file's numbers are in use for a new note: a draw that meets one is drawn again.
    const used = new Set(list.map((n) => n.key));
    const draws = [(9500 - 9000) / 90000, 0];
    assert.equal(drawNoteId(1, used, () => draws.shift()), 9000);
    // Next after the caret, wrapping; previous before it, wrapping; none in an empty list.
    for (const [p, ch, dir, want] of [
      [0, 0, 1, 0], [0, 5, 1, 1], [1, 0, 1, 2], [2, 1, 1, 0], [-1, -1, 1, 0],
      [0, 5, -1, 2], [1, 0, -1, 0], [2, 5, -1, 2], [-1, -1, -1, 2],
    ]) assert.equal(stepNote(list, p, ch, dir), want, `${p}:${ch} ${dir}`);
    assert.equal(stepNote([], 0, 0, 1), -1);
  });

  test('numbers in use are read from the runs of the model', () => {
    const m = createDoc({ clientId: 3 });
    m.seed(['Một', 'Hai']);
    m.insertAt(0, 3, NOTE_CHAR);
    m.formatRange(0, 3, 1, { note: 12345, noted: 'A' });
    m.insertAt(1, 0, NOTE_CHAR);
    m.formatRange(1, 0, 1, { note: -23456, noted: 'B' });
    assert.deepEqual([...notesInUse(m)].sort(), [-23456, 12345]);
    // Both definitions reach the op list.
    const defs = engineSeq(m, ['Một', 'Hai']).filter((op) => op[0] === 'notedef').map((op) => op[3]);
    assert.deepEqual(defs.sort(), ['-23456|B', '12345|A']);
  });
});

describe('editing restriction', () => {
  test('calls allowed per mode', () => {
    const rows = [
      // mode, call, args, allowed
      ['', 'insertAt', [0, 0, 'x'], true],
      ['readOnly', 'insertAt', [0, 0, 'x'], false],
      ['forms', 'joinParas', [0], false],
      ['comments', 'tableOp', [['insrow'], []], false],
      ['comments', 'renumberEdit', [0, 1, 'x'], false],
      ['trackedChanges', 'insertAt', [0, 0, 'x'], true],
      ['comments', 'formatRange', [0, 0, 1, { cmt: '900001', cmtd: '{}' }], true],
      ['comments', 'formatRange', [0, 0, 1, { cmt: '900001', b: true }], false],
      ['trackedChanges', 'formatRange', [0, 0, 1, { rev: 'i|A|2026-01-01T00:00:00' }], true],
      ['trackedChanges', 'formatRange', [0, 0, 1, { b: true }], false],
      ['readOnly', 'formatRange', [0, 0, 1, { cmt: '1' }], false],
      ['readOnly', 'snapshot', [], true],
    ];
    for (const [mode, call, args, want] of rows) assert.equal(callAllowed(mode, call, args), want, `${mode} ${call}`);
  });

  test('changes that replace the document: only the restriction itself passes a frozen mode', () => {
    for (const mode of ['readOnly', 'comments', 'forms']) {
      assert.equal(changeAllowed(mode, { table: '{}' }), false, mode);
      assert.equal(changeAllowed(mode, { para: 0, data: 'x' }), false, mode);
      assert.equal(changeAllowed(mode, { protect: 'none' }), true, mode);
    }
    assert.equal(changeAllowed('trackedChanges', { table: '{}' }), true);
    assert.equal(changeAllowed('', { edits: true }), true);
  });

  test('the wrapped model refuses, and says so at most once every 2.5 s', () => {
    const toasts = [];
    const ed = { toast: (m) => toasts.push(m), commands: { has: () => false } };
    const p = new Protection(ed);
    let t = 0;
    p.now = () => t;
    const m = p.wrap(createDoc({ clientId: 4 }));
    m.seed(['abc']);
    p.mode = 'comments';
    m.insertAt(0, 0, 'x');
    t = 1000;
    m.deleteAt(0, 0, 1);
    m.formatRange(0, 0, 1, { b: true });
    m.formatRange(0, 0, 2, { cmt: '900001', cmtd: '{"text":"ok"}' });
    assert.deepEqual(m.snapshot(), ['abc']);
    assert.equal(m.deltas(0)[0].attributes.cmt, '900001');
    assert.equal(toasts.length, 1);
    assert.match(toasts[0], /^Tài liệu bị hạn chế chỉnh sửa \(chỉ thêm nhận xét\) — Xem lại › Hạn chế chỉnh sửa để thay đổi$/);
    t = 3600;
    m.splitPara(0, 1);
    assert.equal(toasts.length, 2);
    assert.equal(p.refusesChange('/docx-insert-image', { para: 0 }), true);
    p.mode = '';
    m.insertAt(0, 0, 'x');
    assert.deepEqual(m.snapshot(), ['xabc']);
  });

  test('the encrypted copy is named after the document', () => {
    assert.equal(encryptedName('Báo cáo.docx'), 'Báo cáo-ma-hoa.docx');
    assert.equal(encryptedName('a.DOCX'), 'a-ma-hoa.docx');
    assert.equal(encryptedName(''), 'tai-lieu-ma-hoa.docx');
  });
});
