// Tracked changes: the model handle wrapped so that, while tracking is on, typing is marked as
// inserted and deleting marks text deleted (the user's own insertions really go); the revisions
// listed from the runs, accepted or rejected one at a time, at the caret or all at once; the
// "Các thay đổi" pane and the options. A revision is a run carrying `rev` (see ops/rev.js).
import { revMark, parseRev, barFree } from '../ops/rev.js';
import { byteToChar, charToByte } from './pos.js';
import { pageStorage, readAuthor, writeAuthor } from '../model/storage.js';
import { sidePane, paneButton, paneWatcher } from './sidepane.js';
import { isoNow } from './dates.js';

/** The name revisions and comments carry when the user has given none. */
export const DEFAULT_AUTHOR = 'Người dùng';

export const JOIN_REFUSED = 'Đang theo dõi thay đổi — không gộp đoạn (sẽ mất dấu đoạn không được ghi nhận)';

/** The user's name for revisions and comments. */
export const currentAuthor = (store = pageStorage()) => readAuthor(store) || DEFAULT_AUTHOR;

const runText = (run) => (typeof run.insert === 'string' ? run.insert : '');

/** The runs of paragraph p as [start, end, attributes] in UTF-16 units. */
function runsOf(model, p) {
  const out = [];
  let at = 0;
  for (const run of model.deltas(p) ?? []) {
    const n = runText(run).length;
    if (n > 0) out.push([at, at + n, run.attributes || {}]);
    at += n;
  }
  return out;
}

const paraLength = (model, p) => (model.deltas(p) ?? []).reduce((n, run) => n + runText(run).length, 0);

/**
 * The model handle with tracking: `o.on()` says whether tracking is on, `o.author()` and `o.now()`
 * give the mark's fields, `o.refuse(message)` tells the user a change was refused. The handle's
 * own operations stay reachable as `untracked`.
 */
export function instrumentTracking(model, o) {
  const w = Object.create(model);
  // The mark of new tracked text: that of the user's own revision of this kind touching it, so
  // that a word typed across a second stays one revision; else a fresh one.
  const mark = (kind, p, from, to) => {
    const me = barFree(o.author()); // as the marks write it
    for (const [s, e, a] of runsOf(model, p)) {
      const touches = (s < from && from <= e) || (s <= to && to < e);
      const r = touches && parseRev(a.rev);
      if (r && r.kind === kind && r.author === me) return { rev: a.rev };
    }
    return { rev: revMark(kind, me, o.now()) };
  };

  // Marks [from, to) of paragraph p deleted, from the last run back: the user's own insertions
  // go for good, text already marked deleted stays as it is.
  function trackDelete(p, from, to) {
    const me = barFree(o.author()); // as the marks write it
    const runs = runsOf(model, p).filter(([s, e]) => e > from && s < to).reverse();
    for (const [s, e, a] of runs) {
      const i = Math.max(s, from);
      const n = Math.min(e, to) - i;
      const r = parseRev(a.rev);
      if (r && r.kind === 'i' && r.author === me) model.deleteAt(p, i, n);
      else if (!r || r.kind !== 'd') model.formatRange(p, i, n, mark('d', p, i, i + n));
    }
  }

  Object.assign(w, {
    untracked: model,
    insertAt(p, ch, text) {
      const s = String(text ?? '');
      const at = Math.max(0, Math.min(Math.trunc(Number(ch) || 0), paraLength(model, p)));
      model.insertAt(p, ch, s);
      if (!s) return;
      if (o.on()) model.formatRange(p, at, s.length, mark('i', p, at, at + s.length));
      else if (runsOf(model, p).some(([a, e, at2]) => a < at + s.length && e > at && at2.rev)) {
        // Typed next to a tracked run, the text takes its mark along: untracked text has none.
        model.formatRange(p, at, s.length, { rev: null });
      }
    },
    deleteAt(p, ch, count) {
      if (!o.on()) return model.deleteAt(p, ch, count);
      const from = Math.max(0, Math.trunc(Number(ch) || 0));
      return trackDelete(p, from, from + Math.max(0, Math.trunc(Number(count) || 0)));
    },
    replaceText(p, start, count, text) {
      if (!o.on()) return model.replaceText(p, start, count, text);
      const len = paraLength(model, p);
      const from = Math.max(0, Math.min(Math.trunc(Number(start) || 0), len));
      const to = Math.min(len, from + Math.max(0, Math.trunc(Number(count) || 0)));
      const s = String(text ?? '');
      // The new text goes after the old range, which keeps its place while marked deleted.
      const before = paraLength(model, p);
      trackDelete(p, from, to);
      const gone = before - paraLength(model, p);
      if (s) w.insertAt(p, Math.min(to - gone, paraLength(model, p)), s);
    },
    setParaText(p, text) {
      if (!o.on()) return model.setParaText(p, text);
      return w.replaceText(p, 0, paraLength(model, p), text);
    },
    clearPara(p) {
      if (!o.on()) return model.clearPara(p);
      return trackDelete(p, 0, paraLength(model, p));
    },
    deleteAcross(p1, ch1, p2, ch2) {
      if (!o.on()) return model.deleteAcross(p1, ch1, p2, ch2);
      let [pa, ca, pb, cb] = [p1, ch1, p2, ch2].map((v) => Math.max(0, Math.trunc(Number(v) || 0)));
      if (pb < pa || (pb === pa && cb < ca)) [pa, ca, pb, cb] = [pb, cb, pa, ca];
      // Paragraph by paragraph from the last: the paragraphs stay apart.
      for (let p = pb; p >= pa; p--) {
        const len = paraLength(model, p);
        trackDelete(p, p === pa ? ca : 0, p === pb ? Math.min(cb, len) : len);
      }
    },
    joinParas(p) {
      if (!o.on()) return model.joinParas(p);
      o.refuse(JOIN_REFUSED);
    },
  });
  return w;
}

/**
 * The revisions of the model in document order: { p, s, n, kind, author, date, text, rev } with
 * s and n in UTF-16 units; neighbouring runs with one mark are one revision. Inserted text that
 * was then deleted (`revi` beside a deletion) counts in its insertion too, which is then marked
 * `under` and comes before the deletion.
 */
export function listRevisions(model, count = model.snapshot().length) {
  const out = [];
  for (let p = 0; p < count; p++) {
    let at = 0;
    const open = new Map(); // mark → the revision that ends where the next run starts
    for (const run of model.deltas(p) ?? []) {
      const t = runText(run);
      const a = run.attributes || {};
      const marks = [];
      if (t && parseRev(a.rev)?.kind === 'd' && parseRev(a.revi)?.kind === 'i') marks.push([a.revi, true]);
      if (t && parseRev(a.rev)) marks.push([a.rev, false]);
      for (const [rev, under] of marks) {
        const last = open.get(rev);
        if (last && last.s + last.n === at) {
          last.n += t.length;
          last.text += t;
          if (under) last.under = true;
        } else {
          const r = parseRev(rev);
          const made = { p, s: at, n: t.length, kind: r.kind, author: r.author, date: r.date, text: t, rev };
          if (under) made.under = true;
          open.set(rev, made);
          out.push(made);
        }
      }
      at += t.length;
    }
  }
  return out;
}

/**
 * Accepts or rejects one revision with the untracked operations: the text goes when a deletion is
 * accepted or an insertion rejected; otherwise the mark goes and the text stays. Rejecting the
 * deletion of inserted text leaves the insertion. Only the text that still carries the revision
 * is touched (accepting all removes a deletion before the insertion under it is reached).
 */
export function resolveRevision(model, r, accept) {
  const raw = model.untracked || model;
  const holds = (a) => a.rev === r.rev || (r.under && a.revi === r.rev);
  const pieces = runsOf(model, r.p).filter(([s, e, a]) => s < r.s + r.n && e > r.s && holds(a))
    .map(([s, e, a]) => [Math.max(s, r.s), Math.min(e, r.s + r.n), a]);
  if ((r.kind === 'd') === !!accept) {
    // Touching pieces go in one deletion, the last first so that the earlier stay in place.
    const spans = [];
    for (const [s, e] of pieces) {
      const last = spans[spans.length - 1];
      if (last && last[1] === s) last[1] = e;
      else spans.push([s, e]);
    }
    for (const [s, e] of spans.reverse()) raw.deleteAt(r.p, s, e - s);
    return;
  }
  for (const [s, e, a] of pieces) {
    if (a.rev !== r.rev) raw.formatRange(r.p, s, e - s, { revi: null });
    else if (r.kind === 'd' && parseRev(a.revi)?.kind === 'i') raw.formatRange(r.p, s, e - s, { rev: a.revi, revi: null });
    else raw.formatRange(r.p, s, e - s, { rev: null });
  }
}

/** Accepts or rejects every revision, from the last to the first; the count. */
export function resolveAll(model, accept) {
  const list = listRevisions(model);
  for (let i = list.length - 1; i >= 0; i--) resolveRevision(model, list[i], accept);
  return list.length;
}

/** The revision holding the position (p, c in UTF-16 units), its ends included; -1 when none. */
export function revisionAt(list, p, c) {
  return list.findIndex((r) => r.p === p && c >= r.s && c <= r.s + r.n);
}

/**
 * The revision to step to from a position: the first starting after it (dir 1) or the last
 * starting before it (dir −1), wrapping round; -1 without revisions.
 */
export function stepRevision(list, p, c, dir) {
  if (!list.length) return -1;
  const after = (r) => r.p > p || (r.p === p && r.s > c);
  const before = (r) => r.p < p || (r.p === p && r.s < c);
  if (dir > 0) {
    const i = list.findIndex(after);
    return i < 0 ? 0 : i;
  }
  for (let i = list.length - 1; i >= 0; i--) if (before(list[i])) return i;
  return list.length - 1;
}

/** The review commands' state: the tracking switch, the pane. */
export class Review {
  constructor(ed) {
    this.ed = ed;
    this.tracking = false;
    this.pane = null;
  }

  get model() {
    return this.ed.editing.model;
  }

  /** Wraps a new model handle for tracking (once, when the model is made). */
  instrument(model) {
    if (!model || model.untracked) return model;
    return instrumentTracking(model, {
      on: () => this.tracking,
      author: () => currentAuthor(),
      now: () => isoNow(),
      refuse: (m) => this.ed.toast(m, 'err'),
    });
  }

  /** The caret, or the start of the selection, as (p, c in UTF-16 units). */
  position(start = false) {
    const v = this.ed.view;
    const r = v.selRange();
    const at = start && r ? r.a : v.caret;
    if (!at) return null;
    const t = v.texts()[at.p] ?? '';
    return { p: at.p, c: byteToChar(t, at.ch) };
  }

  setTracking(on) {
    if (!on && this.ed.protect && this.ed.protect.mode === 'trackedChanges') {
      this.ed.toast('Tài liệu bị hạn chế: mọi thay đổi phải được theo dõi', 'err');
      return;
    }
    this.tracking = !!on;
    document.body.classList.toggle('tracking', this.tracking);
    this.ed.toast(this.tracking ? 'Theo dõi thay đổi: BẬT' : 'Theo dõi thay đổi: tắt');
  }

  /** Selects a revision's text. */
  select(r) {
    const v = this.ed.view;
    const t = v.texts()[r.p] ?? '';
    v.placeCaret({ p: r.p, ch: charToByte(t, r.s) }, { p: r.p, ch: charToByte(t, r.s + r.n) });
  }

  step(dir) {
    const m = this.model;
    if (!m) return;
    const list = listRevisions(m);
    const at = this.position(true) ?? { p: 0, c: -1 };
    const i = stepRevision(list, at.p, at.c, dir);
    if (i < 0) {
      this.ed.toast('Không có thay đổi nào');
      return;
    }
    this.select(list[i]);
  }

  /** Whether a restriction of the document forbids accepting and rejecting (saying so). */
  restricted() {
    const p = this.ed.protect;
    return !!(p && p.mode) && p.refuse();
  }

  /** Accepts or rejects the revision at the caret; elsewhere goes to the next one. */
  atCaret(accept) {
    const m = this.model;
    if (!m || this.restricted()) return;
    const list = listRevisions(m);
    const at = this.position();
    const i = at ? revisionAt(list, at.p, at.c) : -1;
    if (i < 0) {
      this.step(1);
      return;
    }
    resolveRevision(m, list[i], accept);
    this.changed();
  }

  all(accept) {
    const m = this.model;
    if (!m || this.restricted()) return;
    const n = resolveAll(m, accept);
    if (!n) {
      this.ed.toast('Không có thay đổi nào');
      return;
    }
    this.ed.toast(`${accept ? 'Đã chấp nhận' : 'Đã từ chối'} ${n} thay đổi`, 'ok');
    this.changed();
  }

  changed() {
    this.ed.afterCommand();
    this.refresh();
  }

  async options() {
    const values = await this.ed.formDialog('Tùy chọn theo dõi thay đổi', [
      { type: 'text', key: 'author', label: 'Tên người dùng', value: readAuthor(pageStorage()) },
      { type: 'check', key: 'on', label: 'Theo dõi thay đổi', value: this.tracking },
    ], { ok: 'Lưu' });
    if (!values) return;
    if (String(values.author ?? '').trim()) writeAuthor(pageStorage(), values.author);
    if (!!values.on !== this.tracking) this.setTracking(!!values.on);
  }

  togglePane() {
    if (this.pane) {
      this.pane.remove();
      this.pane = null;
      return;
    }
    this.pane = sidePane('revpane', 'Các thay đổi', () => { this.pane = null; });
    this.refresh();
  }

  /** Draws the pane again from the revisions of the model. */
  refresh() {
    if (!this.pane) return;
    const m = this.model;
    const list = m ? listRevisions(m) : [];
    const body = this.pane.body;
    body.replaceChildren();
    if (!list.length) {
      body.append(Object.assign(document.createElement('p'), { textContent: 'Không có thay đổi được theo dõi.' }));
      return;
    }
    for (const r of list) {
      const card = document.createElement('div');
      card.className = `revcard rev-${r.kind}`;
      const head = Object.assign(document.createElement('div'), { className: 'revhead',
        textContent: `${r.author} · ${r.kind === 'i' ? 'Chèn' : 'Xoá'}` });
      const text = Object.assign(document.createElement('div'), { className: 'revtext', textContent: r.text });
      text.addEventListener('click', () => this.select(r));
      const act = (accept) => () => {
        if (this.restricted()) return;
        const now = listRevisions(this.model);
        const same = now.find((x) => x.p === r.p && x.s === r.s && x.rev === r.rev && !x.under === !r.under);
        if (same) resolveRevision(this.model, same, accept);
        this.changed();
      };
      card.append(head, text, paneButton('Chấp nhận', act(true)), paneButton('Từ chối', act(false)));
      body.append(card);
    }
  }
}

/** The review commands by id. */
export function reviewCommands(ed) {
  const rv = ed.review || (ed.review = new Review(ed));
  ed.wrapModel = (m) => rv.instrument(m);
  ed.changeWatchers?.add(paneWatcher(() => rv.refresh()));
  const has = () => !!rv.model;
  const cmd = (run) => ({ run, enabled: has });
  return {
    'review.trackChanges': { run: () => rv.setTracking(!rv.tracking), enabled: has, checked: () => rv.tracking },
    'review.trackingOptions': cmd(() => rv.options()),
    'review.changes': { run: () => rv.togglePane(), enabled: has, checked: () => !!rv.pane },
    'review.accept': cmd(() => rv.atCaret(true)),
    'review.reject': cmd(() => rv.atCaret(false)),
    'review.acceptAll': cmd(() => rv.all(true)),
    'review.rejectAll': cmd(() => rv.all(false)),
    'review.nextChange': cmd(() => rv.step(1)),
    'review.previousChange': cmd(() => rv.step(-1)),
    ...markupCommands(ed),
  };
}

/**
 * The markup display: the page always shows every mark, so only "all markup" (or no choice) is
 * taken; the other views stay greyed as not supported rather than pretend to switch.
 */
export function markupCommands(ed) {
  const all = (p) => p?.value === undefined || p?.value === null || p?.value === 'all';
  const markup = {
    run: (ctx, p) => { if (all(p)) ed.toast('Đang hiện mọi đánh dấu (All Markup)', 'info'); },
    accepts: all,
  };
  return { 'review.markup': markup, 'review.showMarkup': markup };
}
