// What the page keeps outside the document: the fingerprint against an independent FNV-1a, local
// drafts (version, fingerprint, a full store making room), versions per document with a restore
// that ends whatever the model refuses, recent files, relative times, the desktop draft titles
// and file names, renaming, the stored settings and their limits, and the watcher's paths.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { describe, test } from 'node:test';

import { docFingerprint } from '../../dadedi-zod/web/src/model/session.js';
import { createDoc } from '../../dadedi-zod/web/src/model/doc.js';
import { bytesToBase64 } from '../../dadedi-zod/web/src/model/b64.js';
import {
  draftKey, draftRecord, storeDraft, applyDraft, desktopDraftTitle, draftFileName, renamedName, extOf, baseOf,
} from '../../dadedi-zod/web/src/model/drafts.js';
import { listVersions, saveVersion, versionTexts, rewriteTexts, VERSIONS_MAX } from '../../dadedi-zod/web/src/model/versions.js';
import { readRecent, pushRecent, relTime } from '../../dadedi-zod/web/src/model/recent.js';
import {
  KEYS, readAuthor, writeAuthor, readSpellIgnore, addSpellIgnore, readQuickParts, pushQuickPart, readRailCollapsed,
  writeRailCollapsed, readRibbonHidden, writeRibbonHidden, sourcesKey, newSourceId, readKeyBindings, writeKeyBindings,
  fontsGranted, noteFontsGranted,
} from '../../dadedi-zod/web/src/model/storage.js';
import { cutCodePoints, wellFormed } from '../../dadedi-zod/web/src/ops/utf8.js';
import { shimmedUrl } from '../../dadedi-zod/web/src/shell/fetchshim.js';
import { isSessionEdit, requestPath } from '../../dadedi-zod/web/src/shell/drafts.js';

/** A local storage that refuses a write once keys and values together pass `quota` UTF-16 units. */
class QuotaStorage {
  constructor(quota = Infinity) {
    this.quota = quota;
    this.map = new Map();
  }
  get length() { return this.map.size; }
  key(i) { return [...this.map.keys()][i] ?? null; }
  getItem(k) { return this.map.has(k) ? this.map.get(k) : null; }
  removeItem(k) { this.map.delete(k); }
  setItem(k, v) {
    let used = 0;
    for (const [key, val] of this.map) if (key !== k) used += key.length + val.length;
    if (used + k.length + String(v).length > this.quota) throw new Error('QuotaExceededError');
    this.map.set(k, String(v));
  }
}

const BASE = ['Báo cáo', 'Đoạn hai 😀'];

function model(clientId = 7) {
  const m = createDoc({ clientId });
  m.seed(BASE);
  return m;
}

describe('the document fingerprint', () => {
  test('is FNV-1a 64 over UTF-16 units of name, NUL and the base texts joined by LF', () => {
    const py = `
import sys, json
name, base = json.loads(sys.stdin.read())
text = name + "\\0" + "\\n".join(base)
data = text.encode("utf-16-le")
h = 0xcbf29ce484222325
for i in range(0, len(data), 2):
    h ^= data[i] | (data[i + 1] << 8)
    h = (h * 0x100000001b3) % (1 << 64)
print(format(h, "016x"))
`;
    const cases = [['a.docx', []], ['Tài liệu mới.docx', ['']], ['báo cáo😀.docx', BASE], ['', ['x', 'y\tz']]];
    for (const [name, base] of cases) {
      const r = spawnSync('/usr/bin/python3', ['-c', py], { input: JSON.stringify([name, base]), encoding: 'utf8' });
      assert.equal(r.status, 0, r.stderr);
      assert.equal(docFingerprint(name, base), r.stdout.trim(), name);
    }
  });
});

describe('local drafts', () => {
  const fp = docFingerprint('a.docx', BASE);
  const key = draftKey('default', fp);

  test('a draft comes back only to its own document, in its own format version', () => {
    const store = new QuotaStorage();
    const m = model();
    m.insertAt(0, 7, ' tháng 5');
    m.formatRange(0, 0, 3, { bold: true });
    const record = draftRecord(m, fp, 1234);
    assert.deepEqual(Object.keys(record), ['t', 'ver', 'base', 'u']);
    assert.equal(key, `zaza-draft-default-${fp}`);

    const cases = [
      ['its own', record, true],
      ['format version 2', { ...record, ver: 2 }, false],
      ['another base', { ...record, base: docFingerprint('b.docx', BASE) }, false],
      ['no base member', { t: 1, ver: 3, u: record.u }, true],
      ['broken update', { ...record, u: bytesToBase64(new Uint8Array([1, 2, 3])) }, false],
      ['not JSON', '{"ver":3,', false],
    ];
    for (const [what, stored, applies] of cases) {
      store.setItem(key, typeof stored === 'string' ? stored : JSON.stringify(stored));
      const fresh = model(9);
      const got = applyDraft(store, key, fresh, fp);
      assert.equal(!!got, applies, what);
      if (applies) {
        assert.deepEqual(fresh.snapshot(), m.snapshot(), what);
        assert.equal(fresh.deltas(0)[0].attributes.bold, true, what);
      } else {
        assert.deepEqual(fresh.snapshot(), BASE, what);
        assert.equal(store.getItem(key), null, `${what}: removed`);
      }
    }
    assert.equal(applyDraft(store, key, model(), fp), null, 'nothing stored');
  });

  test('a full store gives up the oldest drafts of other documents, or nothing at all', () => {
    const rec = (t, size) => JSON.stringify({ t, ver: 3, base: 'x', u: 'A'.repeat(size) });
    const fill = (quota) => {
      const s = new QuotaStorage(quota);
      s.setItem(`${KEYS.draftPrefix}default-old`, rec(100, 400));
      s.setItem(`${KEYS.draftPrefix}r2-older`, rec(50, 400));
      s.setItem(`${KEYS.draftPrefix}default-new`, rec(300, 400));
      s.setItem('zaza-recent', '[]');
      return s;
    };
    const big = { t: 999, ver: 3, base: fp, u: 'B'.repeat(700) };
    // Room for two of the old drafts beside the new one: only the oldest goes.
    let s = fill(1900);
    let r = storeDraft(s, key, big);
    assert.deepEqual(r, { ok: true, evicted: [`${KEYS.draftPrefix}r2-older`] });
    assert.equal(JSON.parse(s.getItem(key)).t, 999);
    assert.notEqual(s.getItem(`${KEYS.draftPrefix}default-old`), null);
    assert.equal(s.getItem('zaza-recent'), '[]');
    // No room even without them: every draft stays, the new one is not stored.
    s = fill(1500);
    const before = [...s.map];
    r = storeDraft(s, key, { ...big, u: 'B'.repeat(2000) });
    assert.deepEqual(r, { ok: false, evicted: [] });
    assert.deepEqual([...s.map].sort(), before.sort());
    // A store that refuses everything.
    assert.deepEqual(storeDraft(null, key, big), { ok: false, evicted: [] });
  });
});

describe('versions', () => {
  test('are listed per document, 20 per room, newest first', () => {
    const store = new QuotaStorage();
    const a = docFingerprint('a.docx', BASE);
    const b = docFingerprint('b.docx', ['khác']);
    const m = model();
    assert.equal(saveVersion(store, 'default', b, model(), 'của b', 1), true);
    for (let i = 0; i < VERSIONS_MAX; i++) saveVersion(store, 'default', a, m, i === 0 ? '  ' : `v${i}`, 10 + i);
    const list = listVersions(store, 'default', a);
    assert.equal(list.length, VERSIONS_MAX);
    assert.equal(list[0].name, `v${VERSIONS_MAX - 1}`);
    assert.match(list[VERSIONS_MAX - 1].name, /^Phiên bản /);
    assert.deepEqual(listVersions(store, 'default', b), [], 'the 21st pushed out the oldest, of the other document');
    assert.deepEqual(listVersions(store, 'other-room', a), []);
    assert.equal(saveVersion(new QuotaStorage(10), 'default', a, m, 'x'), false);
  });

  test('restoring rewrites the texts as one undoable step, and ends when the model refuses edits', () => {
    const saved = model();
    saved.insertAt(0, 7, ' quý 1');
    saved.splitPara(1, 4);
    saved.insertAt(2, 0, 'mới ');
    const record = { name: 'v', ts: 1, u: bytesToBase64(saved.stateUpdate()) };
    const target = versionTexts(BASE, record);
    assert.deepEqual(target, ['Báo cáo quý 1', 'Đoạn', 'mới  hai 😀']);

    const cases = [
      ['more paragraphs now', (m) => { m.splitPara(0, 3); m.splitPara(0, 1); }],
      ['fewer paragraphs now', (m) => m.joinParas(0)],
      ['same count, other texts', (m) => m.setParaText(1, 'xyz')],
    ];
    for (const [what, change] of cases) {
      let t = 1000;
      const m = createDoc({ clientId: 11, now: () => t });
      m.seed(BASE);
      change(m);
      const before = m.snapshot();
      t = 20000;
      assert.equal(rewriteTexts(m, target), true, what);
      assert.deepEqual(m.snapshot(), target, what);
      m.undo();
      assert.deepEqual(m.snapshot(), before, `${what}: one undo`);
    }

    // Joins and splits refused (as tracked changes or a restriction would): the loops stop.
    const m = model();
    m.splitPara(0, 2);
    m.splitPara(0, 1);
    const stubborn = Object.assign(Object.create(m), { joinParas() {}, splitPara() {} });
    assert.equal(rewriteTexts(stubborn, target), false);
    assert.equal(rewriteTexts(stubborn, ['a', 'b', 'c', 'd', 'e', 'f']), false);
  });
});

describe('recent files and relative times', () => {
  test('a file opened again moves to the front; eight are kept', () => {
    const store = new QuotaStorage();
    for (let i = 0; i < 10; i++) pushRecent(store, `f${i}.docx`, 'docx', i);
    pushRecent(store, 'f5.docx', 'docx', 99);
    pushRecent(store, 'f9.docx', 'xlsx', 100);
    const list = readRecent(store);
    assert.equal(list.length, 8);
    assert.deepEqual(list.slice(0, 3).map((r) => [r.name, r.fmt, r.ts]), [['f9.docx', 'xlsx', 100], ['f5.docx', 'docx', 99], ['f9.docx', 'docx', 9]]);
    assert.equal(list.filter((r) => r.name === 'f5.docx').length, 1);
    store.setItem('zaza-recent', '{"not":"a list"}');
    assert.deepEqual(readRecent(store), []);
  });

  test('relative times in whole units', () => {
    const now = 10_000_000_000;
    const table = [[now + 5000, 'vừa xong'], [now, 'vừa xong'], [now - 59_999, 'vừa xong'], [now - 60_000, '1 phút trước'],
      [now - 3_599_999, '59 phút trước'], [now - 3_600_000, '1 giờ trước'], [now - 86_399_999, '23 giờ trước'],
      [now - 86_400_000, '1 ngày trước'], [now - 9 * 86_400_000, '9 ngày trước']];
    for (const [ts, want] of table) assert.equal(relTime(ts, now), want, String(now - ts));
  });
});

describe('names', () => {
  test('desktop draft titles, snippets and file names', () => {
    assert.deepEqual(desktopDraftTitle(['  ', 'a/b:c', 'hai'], 'x.docx'), { title: 'a b c', snippet: 'a/b:c · hai' });
    assert.deepEqual(desktopDraftTitle([], 'Báo cáo.docx'), { title: 'Báo cáo', snippet: 'Báo cáo' });
    assert.equal(desktopDraftTitle(['a\tb\u0001c  "d"|e'], '').title, 'a b c d e');
    assert.equal(desktopDraftTitle(['1', '2', '3', '4', '5', '6', '7'], '').snippet, '1 · 2 · 3 · 4 · 5 · 6');
    // The cut keeps an emoji at its end whole, and a request can carry it.
    const long = `${'x'.repeat(79)}😀tail`;
    const { title, snippet } = desktopDraftTitle([long], '');
    assert.equal(title, `${'x'.repeat(79)}😀`);
    assert.equal(snippet, long);
    assert.equal(desktopDraftTitle([`${'y'.repeat(139)}😀z`], '').snippet, `${'y'.repeat(139)}😀`);
    assert.doesNotThrow(() => encodeURIComponent(title));
    assert.equal(draftFileName('a/b:c', 'docx'), 'abc.docx');
    assert.equal(draftFileName('/:*', 'xlsx'), 'ban-nhap.xlsx');
    assert.equal(draftFileName('😀'.repeat(100), 'pptx'), `${'😀'.repeat(80)}.pptx`);
  });

  test('renaming keeps the extension; empty or unchanged names change nothing', () => {
    const table = [
      ['Báo cáo mới', 'bc.docx', 'Báo cáo mới.docx'],
      ['  a/b:c  ', 'x.DOCX', 'abc.docx'],
      ['bc', 'bc.docx', null],
      ['  ', 'bc.docx', null],
      ['/', 'bc.docx', null],
      ['x', 'noext', 'x.docx'],
      ['😀'.repeat(130), 'a.xlsx', `${'😀'.repeat(120)}.xlsx`],
    ];
    for (const [typed, old, want] of table) assert.equal(renamedName(typed, old), want, typed);
    assert.deepEqual(['a.b.PPTX', 'a.', 'a', '.docx'].map(extOf), ['pptx', 'docx', 'docx', 'docx']);
    assert.deepEqual(['a.b.docx', 'a', '.x'].map(baseOf), ['a.b', 'a', '.x']);
  });

  test('cuts by code points; the desktop shim never throws on half an emoji', () => {
    assert.equal(cutCodePoints('ab😀c', 3), 'ab😀');
    assert.equal(cutCodePoints('ab😀c', 2), 'ab');
    assert.equal(cutCodePoints('ab', 5), 'ab');
    const half = '😀'.slice(0, 1);
    assert.equal(wellFormed(`a${half}b${'😀'.slice(1)}😀`), 'a\ufffdb\ufffd😀');
    const url = shimmedUrl('/autosave', { method: 'POST', body: JSON.stringify({ title: `x${half}`, ops: [[`${half}`]] }) });
    assert.equal(url, `/autosave?title=x%EF%BF%BD&ops=${encodeURIComponent(JSON.stringify([[half]]))}`);
  });
});

describe('stored settings', () => {
  test('keep their limits and defaults', () => {
    const s = new QuotaStorage();
    assert.equal(readAuthor(s), '');
    writeAuthor(s, `  ${'Â'.repeat(90)}  `);
    assert.equal(readAuthor(s), 'Â'.repeat(80));
    for (let i = 0; i < 2005; i++) addSpellIgnore(s, `w${i}`);
    addSpellIgnore(s, 'w2');
    addSpellIgnore(s, 'w10');
    const ignored = readSpellIgnore(s);
    assert.equal(ignored.length, 2000);
    assert.deepEqual([ignored[0], ignored.at(-2), ignored.at(-1)], ['w6', 'w2', 'w10']);
    for (let i = 0; i < 55; i++) pushQuickPart(s, `k${i}`, [`dòng ${i}`]);
    assert.equal(readQuickParts(s).length, 50);
    assert.deepEqual(readQuickParts(s)[0], ['k5', ['dòng 5']]);
    // A block saved again under its name stands twice, as the menu lists every one saved.
    pushQuickPart(s, 'k54', ['lại']);
    assert.deepEqual(readQuickParts(s).slice(-2), [['k54', ['dòng 54']], ['k54', ['lại']]]);
    s.setItem(KEYS.quickParts, JSON.stringify([['ok', ['x']], ['bad', 'x'], [1, []], 'x']));
    assert.deepEqual(readQuickParts(s), [['ok', ['x']]]);
    assert.deepEqual([readRailCollapsed(s, 'docx'), readRailCollapsed(s, 'pptx'), readRailCollapsed(s, 'ppt')], [false, true, true]);
    writeRailCollapsed(s, 'docx', true);
    writeRailCollapsed(s, 'pptx', false);
    assert.deepEqual([s.getItem('zaza.rail.docx'), readRailCollapsed(s, 'docx'), readRailCollapsed(s, 'pptx')], ['1', true, false]);
    writeRibbonHidden(s, ['Home', 'Draw', 'Mailings']);
    assert.deepEqual(readRibbonHidden(s), ['Draw', 'Mailings']);
    assert.equal(sourcesKey(''), 'zaza-sources:doc');
    assert.equal(sourcesKey('Luận văn.docx'), 'zaza-sources:Luận văn.docx');
    assert.equal(newSourceId(36 ** 3), 'S1000');
    s.setItem(KEYS.spellIgnore, 'not json');
    assert.deepEqual(readSpellIgnore(s), []);
    // Key bindings: only an object of bindings reads back; a list, null or broken text is none.
    writeKeyBindings(s, { 'ctrl+alt+b': 'format.highlight' });
    assert.equal(s.getItem('zaza-user-keys'), '{"ctrl+alt+b":"format.highlight"}');
    assert.deepEqual(readKeyBindings(s), { 'ctrl+alt+b': 'format.highlight' });
    for (const bad of ['[1]', 'null', '{', '"x"']) {
      s.setItem(KEYS.userKeys, bad);
      assert.deepEqual(readKeyBindings(s), {}, bad);
    }
    assert.equal(fontsGranted(s), false);
    assert.equal(noteFontsGranted(s), true);
    assert.deepEqual([fontsGranted(s), s.getItem('zaza-fonts-granted')], [true, '1']);
    // A full store refuses the write and says so.
    assert.equal(writeKeyBindings(new QuotaStorage(10), { 'ctrl+alt+b': 'format.highlight' }), false);
  });
});

describe('the session-edit watcher', () => {
  test('matches the sheet and slide edits by path only', () => {
    const post = { method: 'POST' };
    const table = [
      ['/setcell', post, true], ['/setcell?sheet=1', post, true], ['/xlsx-setcells', post, true], ['/xlsx-setfmt?x=1', post, true],
      ['/pptx-undo', post, true], ['app://localhost/pptx-slideop?a=1', post, true], ['http://127.0.0.1:9/settext', post, true],
      ['/setcell', { method: 'GET' }, false], ['/setcell', undefined, false], ['/setcells', post, false], ['/xlsx-setfmtx', post, false],
      ['/edit', post, false], ['/x/setcell', post, false],
    ];
    for (const [url, init, want] of table) assert.equal(isSessionEdit(url, init), want, `${init?.method} ${url}`);
    assert.equal(requestPath('app://localhost/a/b?c'), '/a/b');
    assert.equal(requestPath('/a?b?c'), '/a');
  });
});
