// Comments: the commented characters carry `cmt` (the id) and `cmtd` (JSON: author, initials,
// date, text, done). A comment is every run with its id, in document order. New, reply, resolve,
// delete, next and previous, and the "Nhận xét" pane.
import { byteToChar, charToByte } from './pos.js';
import { wordAround } from './movement.js';
import { pageStorage, readAuthor, writeAuthor } from '../model/storage.js';
import { isoNow, vietnameseDate } from './dates.js';
import { sidePane, paneButton, paneWatcher } from './sidepane.js';
import { selectionRanges } from './format.js';

/** Ids are 900000 plus a number below this. */
const ID_SPAN = 99000;

const runText = (run) => (typeof run.insert === 'string' ? run.insert : '');

function parseCmtd(text) {
  try {
    const c = JSON.parse(text);
    return c && typeof c === 'object' ? c : {};
  } catch {
    return {};
  }
}

/**
 * The comments a run lies in: its own (`cmt`, `cmtd`) first, then the others it shares with it
 * (an opened file's overlapping ranges: ids in `cmtx`, definitions in `cmtxd`), [id, definition].
 */
function runComments(a) {
  const out = [];
  if (typeof a.cmt === 'string' && a.cmt) out.push([a.cmt, parseCmtd(a.cmtd)]);
  if (typeof a.cmtx === 'string' && a.cmtx) {
    const defs = parseCmtd(a.cmtxd);
    for (const id of a.cmtx.split(' ')) {
      const d = defs[id];
      if (id && d && typeof d === 'object' && !out.some(([x]) => x === id)) out.push([id, d]);
    }
  }
  return out;
}

/**
 * The comments of the model in document order of their first range: { id, ranges: [[p, s, e]],
 * p, s, author, initials, date, text, done, anchor } (offsets in UTF-16 units; the anchor is at
 * most 60 characters of the commented text).
 */
export function listComments(model, count = model.snapshot().length) {
  const byId = new Map();
  for (let p = 0; p < count; p++) {
    let at = 0;
    for (const run of model.deltas(p) ?? []) {
      const t = runText(run);
      for (const [id, d] of t ? runComments(run.attributes || {}) : []) {
        let c = byId.get(id);
        if (!c) {
          c = { id, ranges: [], p, s: at, author: String(d.author ?? ''), initials: String(d.initials ?? ''),
            date: String(d.date ?? ''), text: String(d.text ?? ''), done: d.done === true, anchor: '', cmtd: d };
          byId.set(id, c);
        }
        const last = c.ranges[c.ranges.length - 1];
        if (last && last[0] === p && last[2] === at) last[2] = at + t.length;
        else c.ranges.push([p, at, at + t.length]);
        if (c.anchor.length < 60) c.anchor = (c.anchor + t).slice(0, 60);
      }
      at += t.length;
    }
  }
  return [...byId.values()];
}

/**
 * Changes one comment on all its ranges, run by run: `own(attributes)` gives the attributes for a
 * run whose own comment it is, `other(ids, defs)` the new ids and definitions where it is one of
 * the run's other comments (null for none).
 */
export function editComment(model, c, own, other) {
  const edits = [];
  for (const [p, s, e] of c.ranges) {
    let at = 0;
    for (const run of model.deltas(p) ?? []) {
      const n = runText(run).length;
      const from = Math.max(at, s);
      const to = Math.min(at + n, e);
      const a = run.attributes || {};
      if (to > from) {
        if (a.cmt === c.id) edits.push([p, from, to - from, own(a)]);
        else if (typeof a.cmtx === 'string' && a.cmtx.split(' ').includes(c.id)) {
          const [ids, defs] = other(a.cmtx.split(' ').filter(Boolean), parseCmtd(a.cmtxd));
          edits.push([p, from, to - from, {
            cmtx: ids.length ? ids.join(' ') : null,
            cmtxd: Object.keys(defs).length ? JSON.stringify(defs) : null,
          }]);
        }
      }
      at += n;
    }
  }
  for (const [p, i, n, attributes] of edits) model.formatRange(p, i, n, attributes);
}

/** A fresh comment id (a decimal text) that no comment of `used` has. */
export function newCommentId(used, random = Math.random) {
  const taken = new Set(used);
  for (;;) {
    const id = String(900000 + Math.floor(random() * ID_SPAN));
    if (!taken.has(id)) return id;
  }
}

/** The first letters of the name's words, upper case, at most 4. */
export const initialsOf = (name) => String(name ?? '').trim().split(/\s+/).filter(Boolean)
  .map((w) => [...w][0].toLocaleUpperCase('vi')).slice(0, 4).join('');

/**
 * The comment to go to from (p, c): next (dir 1) is the first comment starting after the position,
 * or the first; previous (dir −1) is two places before that one (counting from the end when none
 * starts after it), so that from a comment's start it reaches the comment before. -1 when none.
 */
export function stepComment(list, p, c, dir) {
  const n = list.length;
  if (!n) return -1;
  const i = list.findIndex((x) => x.p > p || (x.p === p && x.s > c));
  if (dir > 0) return i < 0 ? 0 : i;
  return ((((i < 0 ? n : i) - 2) % n) + n) % n;
}

/** A comment date as the pane shows it. */
function shownDate(iso) {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '';
  const two = (n) => String(n).padStart(2, '0');
  return `${two(d.getHours())}:${two(d.getMinutes())}, ${vietnameseDate(d)}`;
}

export class Comments {
  constructor(ed) {
    this.ed = ed;
    this.pane = null;
  }

  get model() {
    return this.ed.editing.model;
  }

  list() {
    return this.model ? listComments(this.model) : [];
  }

  /** The user's name, asked for once and kept on this machine; null when the user cancels. */
  async author() {
    const store = pageStorage();
    const known = readAuthor(store);
    if (known) return known;
    const name = await this.ed.ask('Tên người nhận xét', 'Hiện cạnh mỗi nhận xét (lưu trên máy này).', { value: '' }, 'OK');
    if (name === null || !String(name).trim()) return null;
    writeAuthor(store, name);
    return readAuthor(store) || String(name).trim().slice(0, 80);
  }

  /** The ranges to comment: the selection per paragraph, or the word at the caret. */
  targetRanges() {
    const v = this.ed.view;
    if (v.selRange()) return selectionRanges(v);
    if (!v.caret) return [];
    const t = v.texts()[v.caret.p] ?? '';
    const w = wordAround(t, byteToChar(t, v.caret.ch));
    return w ? [[v.caret.p, w[0], w[1]]] : [];
  }

  async add() {
    const m = this.model;
    if (!m) return;
    const ranges = this.targetRanges();
    if (!ranges.length) {
      this.ed.toast('Bôi đen đoạn cần nhận xét', 'err');
      return;
    }
    const author = await this.author();
    if (author === null) return;
    const text = await this.ed.ask('Nhận xét mới', '', { placeholder: 'Nội dung nhận xét…' }, 'OK');
    if (text === null || !String(text).trim()) return;
    const id = newCommentId(this.list().map((c) => c.id));
    const cmtd = JSON.stringify({ author, initials: initialsOf(author), date: isoNow(), text: String(text) });
    for (const [p, s, e] of ranges) m.formatRange(p, s, e - s, { cmt: id, cmtd });
    this.ed.afterCommand();
    this.openPane();
    this.ed.toast('Đã thêm nhận xét', 'ok');
  }

  /** The comment holding the caret (ends included), or the first one. */
  atCaret(list = this.list()) {
    const v = this.ed.view;
    if (v.caret) {
      const t = v.texts()[v.caret.p] ?? '';
      const c = byteToChar(t, v.caret.ch);
      const hit = list.find((x) => x.ranges.some(([p, s, e]) => p === v.caret.p && c >= s && c <= e));
      if (hit) return hit;
    }
    return list[0] ?? null;
  }

  /** Writes a comment's fields on all its ranges. */
  rewrite(c, d) {
    const cmtd = JSON.stringify(d);
    editComment(this.model, c, () => ({ cmt: c.id, cmtd }), (ids, defs) => [ids, { ...defs, [c.id]: d }]);
    this.changed();
  }

  async reply(target) {
    const c = target ?? this.atCaret();
    if (!c) {
      this.ed.toast('Đặt con trỏ trong đoạn có nhận xét', 'err');
      return;
    }
    const text = await this.ed.ask('Trả lời nhận xét', `${c.author}: ${c.text}`, { value: '' }, 'OK');
    if (text === null || !String(text).trim()) return;
    const me = await this.author();
    if (me === null) return;
    const now = listComments(this.model).find((x) => x.id === c.id);
    if (!now) return;
    this.rewrite(now, { ...now.cmtd, text: `${now.text}\n↳ ${me}: ${text}` });
  }

  /** The comment as the model holds it now: a pane card's copy can predate the last change. */
  current(target) {
    const c = target ?? this.atCaret();
    return c && this.model ? listComments(this.model).find((x) => x.id === c.id) ?? null : null;
  }

  resolve(target) {
    const c = this.current(target);
    if (!c) {
      this.ed.toast('Đặt con trỏ trong đoạn có nhận xét', 'err');
      return;
    }
    const d = { ...c.cmtd };
    if (c.done) delete d.done;
    else d.done = true;
    this.rewrite(c, d);
    this.ed.toast(c.done ? 'Đã mở lại nhận xét' : 'Đã giải quyết nhận xét', 'ok');
  }

  remove(target) {
    const c = this.current(target);
    if (!c) {
      this.ed.toast('Đặt con trỏ trong đoạn có nhận xét', 'err');
      return;
    }
    editComment(this.model, c, () => ({ cmt: null, cmtd: null }), (ids, defs) => {
      const rest = { ...defs };
      delete rest[c.id];
      return [ids.filter((id) => id !== c.id), rest];
    });
    this.changed();
    this.ed.toast('Đã xoá nhận xét', 'ok');
  }

  /** Puts the caret at the start of a comment. */
  goTo(c) {
    const v = this.ed.view;
    const t = v.texts()[c.p] ?? '';
    v.placeCaret({ p: c.p, ch: charToByte(t, c.s) });
  }

  step(dir) {
    const list = this.list();
    const v = this.ed.view;
    let p = -1;
    let c = -1;
    if (v.caret) {
      p = v.caret.p;
      c = byteToChar(v.texts()[p] ?? '', v.caret.ch);
    }
    const i = stepComment(list, p, c, dir);
    this.openPane();
    if (i < 0) return;
    this.goTo(list[i]);
  }

  changed() {
    this.ed.afterCommand();
    this.refresh();
  }

  openPane() {
    if (!this.pane) {
      this.pane = sidePane('cmtpane', 'Nhận xét', () => { this.pane = null; },
        [paneButton('+', () => this.add(), 'Nhận xét mới')]);
    }
    this.refresh();
  }

  togglePane() {
    if (this.pane) {
      this.pane.remove();
      this.pane = null;
    } else this.openPane();
  }

  refresh() {
    if (!this.pane) return;
    const body = this.pane.body;
    body.replaceChildren();
    const list = this.list();
    if (!list.length) {
      body.append(Object.assign(document.createElement('p'),
        { textContent: 'Chưa có nhận xét. Bôi đen chữ rồi chọn Xem lại › Nhận xét mới.' }));
      return;
    }
    const div = (className, textContent) => Object.assign(document.createElement('div'), { className, textContent });
    for (const c of list) {
      const card = div(`cmtcard${c.done ? ' done' : ''}`, '');
      card.dataset.id = c.id;
      card.append(div('cmthead', `${c.author || 'Ẩn danh'} · ${shownDate(c.date)}`),
        div('cmtanchor', `“${c.anchor}”`), div('cmtbody', c.text),
        paneButton('Đi tới', () => this.goTo(c)),
        paneButton('Trả lời', () => this.reply(c)),
        paneButton(c.done ? 'Mở lại' : 'Giải quyết', () => this.resolve(c)),
        paneButton('Xoá', () => this.remove(c)));
      body.append(card);
    }
  }
}

/** The comment commands by id. */
export function commentCommands(ed) {
  const cm = ed.comments || (ed.comments = new Comments(ed));
  ed.changeWatchers?.add(paneWatcher(() => cm.refresh()));
  const has = () => !!cm.model;
  const cmd = (run) => ({ run, enabled: has });
  return {
    'review.newComment': cmd(() => cm.add()),
    'review.replyComment': cmd(() => cm.reply()),
    'review.resolveComment': cmd(() => cm.resolve()),
    'review.deleteComment': cmd(() => cm.remove()),
    'review.nextComment': cmd(() => cm.step(1)),
    'review.previousComment': cmd(() => cm.step(-1)),
    'view.commentsPane': { run: () => cm.togglePane(), enabled: has, checked: () => !!cm.pane },
  };
}
