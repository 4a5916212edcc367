// Comparing the document with another DOCX: paragraphs matched by a longest common subsequence,
// runs of changes paired into modified paragraphs by word overlap, each pair compared word by word;
// the result is written into the model as tracked changes by one author, so it shows in the
// "Các thay đổi" pane and travels like any other edit. The diffs are pure and tested in node.
import { revMark } from '../ops/rev.js';
import { isoNow } from './dates.js';
import { pickFile } from './pictures.js';

/** Paragraphs of each side that take part, counted from the first one that differs. */
export const COMPARE_LIMIT = 3000;
/** Above this many table cells a paragraph pair is not compared word by word but replaced whole. */
export const WORD_CELLS_LIMIT = 4_000_000;
/** The similarity from which a deleted and an inserted paragraph count as one modified paragraph. */
export const SIMILAR_MIN = 0.3;

/** The text split into alternating runs of white space and of other characters. */
export const tokens = (text) => String(text ?? '').match(/\s+|\S+/g) ?? [];

/**
 * The longest-common-subsequence table of a and b, filled from the end: entry (i, j) is the length
 * of the longest common subsequence of a[i..] and b[j..]. Flat, row-major, `cols` = |b| + 1;
 * `at(i, j)` reads an entry. Items are equal when `eq` says so (strictly equal without one).
 */
export function lcsTable(a, b, eq) {
  const n = a.length;
  const m = b.length;
  const cols = m + 1;
  const Cells = Math.min(n, m) < 0xffff ? Uint16Array : Uint32Array;
  const t = new Cells((n + 1) * cols);
  for (let i = n - 1; i >= 0; i--) {
    const row = i * cols;
    const below = row + cols;
    const x = a[i];
    for (let j = m - 1; j >= 0; j--) {
      const same = eq ? eq(x, b[j]) : x === b[j];
      if (same) t[row + j] = t[below + j + 1] + 1;
      else {
        const down = t[below + j];
        const right = t[row + j + 1];
        t[row + j] = down > right ? down : right;
      }
    }
  }
  return { t, cols, at: (i, j) => t[i * cols + j] };
}

const nonBlank = (text) => tokens(text).filter((s) => s.trim());

/** How much of y's words x has: |tokens of y found in x| / max(|distinct words of x|, |words of y|). */
export function similar(x, y) {
  const A = new Set(nonBlank(x));
  const B = nonBlank(y);
  if (!A.size || !B.length) return 0;
  let found = 0;
  for (const w of B) if (A.has(w)) found++;
  return found / Math.max(A.size, B.length);
}

/** The LCS walk: equal items pair up, deletions win ties. Calls out(kind, i, j) in order. */
function walk(a, b, table, out) {
  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) {
    if (a[i] === b[j]) out('eq', i++, j++);
    else if (table.at(i + 1, j) >= table.at(i, j + 1)) out('del', i++, j);
    else out('ins', i, j++);
  }
  while (i < a.length) out('del', i++, j);
  while (j < b.length) out('ins', i, j++);
}

/**
 * The paragraph edits that turn ours into theirs, in document order: { kind: "eq", a, b },
 * { kind: "del", a }, { kind: "ins", b, after } (their paragraph b goes after our paragraph
 * `after`, −1 for the start), { kind: "mod", a, b }. Paragraphs both sides open with are equal
 * and skipped; of the rest, at most `limit` paragraphs of each side take part (`cut` on the
 * result says whether some were left out, and `upTo` how far each side was compared).
 */
export function diffParagraphs(ours, theirs, limit = COMPARE_LIMIT) {
  let k = 0;
  while (k < ours.length && k < theirs.length && ours[k] === theirs[k]) k++;
  // Paragraphs as numbers, one per distinct text: the table compares numbers, not strings.
  const ids = new Map();
  const idsOf = (texts) => Int32Array.from(texts.slice(k, k + limit), (t) => {
    let id = ids.get(t);
    if (id === undefined) ids.set(t, (id = ids.size));
    return id;
  });
  const a = idsOf(ours);
  const b = idsOf(theirs);
  const n = k + a.length;
  const raw = [];
  walk(a, b, lcsTable(a, b), (kind, i, j) => {
    if (kind === 'eq') raw.push({ kind, a: k + i, b: k + j });
    else if (kind === 'del') raw.push({ kind, a: k + i });
    else raw.push({ kind, b: k + j, after: i < a.length ? k + i - 1 : n - 1 });
  });
  const edits = [];
  for (let i = 0; i < raw.length;) {
    if (raw[i].kind === 'eq') {
      edits.push(raw[i++]);
      continue;
    }
    let e = i;
    while (e < raw.length && raw[e].kind !== 'eq') e++;
    pairRun(raw.slice(i, e), ours, theirs, edits);
    i = e;
  }
  const out = [];
  for (let i = 0; i < k; i++) out.push({ kind: 'eq', a: i, b: i });
  out.push(...edits);
  out.cut = ours.length > n || theirs.length > k + b.length;
  out.upTo = { ours: n, theirs: k + b.length };
  return out;
}

// A run of deletions and insertions rewritten: each deleted paragraph takes the most similar
// inserted one still ahead (the later on equal scores) as its modified form.
function pairRun(run, ours, theirs, out) {
  const dels = run.filter((e) => e.kind === 'del');
  const ins = run.filter((e) => e.kind === 'ins');
  let start = 0;
  for (const d of dels) {
    let best = -1;
    let bestScore = SIMILAR_MIN;
    for (let j = start; j < ins.length; j++) {
      const s = similar(ours[d.a], theirs[ins[j].b]);
      if (s >= bestScore) {
        best = j;
        bestScore = s;
      }
    }
    if (best < 0) {
      out.push({ kind: 'del', a: d.a });
      continue;
    }
    for (let j = start; j < best; j++) out.push({ kind: 'ins', b: ins[j].b, after: d.a - 1 });
    out.push({ kind: 'mod', a: d.a, b: ins[best].b });
    start = best + 1;
  }
  if (start < ins.length) {
    const after = dels.length ? dels[dels.length - 1].a : ins[0].after;
    for (let j = start; j < ins.length; j++) out.push({ kind: 'ins', b: ins[j].b, after });
  }
}

/**
 * The word-level difference of two paragraph texts: segments { kind: "eq" | "del" | "ins", text },
 * neighbours of one kind merged. A pair too large to compare word by word is one deletion and one
 * insertion.
 */
export function diffWords(a, b, cellsLimit = WORD_CELLS_LIMIT) {
  const x = tokens(a);
  const y = tokens(b);
  const out = [];
  const push = (kind, text) => {
    if (!text) return;
    const last = out[out.length - 1];
    if (last && last.kind === kind) last.text += text;
    else out.push({ kind, text });
  };
  if ((x.length + 1) * (y.length + 1) > cellsLimit) {
    push('del', String(a ?? ''));
    push('ins', String(b ?? ''));
    return out;
  }
  walk(x, y, lcsTable(x, y), (kind, i, j) => push(kind, kind === 'ins' ? y[j] : x[i]));
  return out;
}

/**
 * Writes the edits of ours → theirs into the model as tracked changes by `author`, from the last
 * edit to the first so that paragraph numbers stay valid. The model's untracked operations are
 * used: the marks say who changed what. Returns { changed, inserted, deleted, cut, upTo }.
 */
export function applyComparison(model, ours, theirs, author, now = isoNow()) {
  const raw = model.untracked || model;
  const edits = diffParagraphs(ours, theirs);
  const ins = { rev: revMark('i', author, now) };
  const del = { rev: revMark('d', author, now) };
  const counts = { changed: 0, inserted: 0, deleted: 0, cut: edits.cut, upTo: edits.upTo };
  for (let i = edits.length - 1; i >= 0; i--) {
    const e = edits[i];
    if (e.kind === 'del') {
      counts.deleted++;
      const n = (ours[e.a] ?? '').length;
      if (n) raw.formatRange(e.a, 0, n, del);
    } else if (e.kind === 'ins') {
      counts.inserted++;
      const text = theirs[e.b] ?? '';
      let p = 0;
      if (e.after >= 0) {
        raw.splitPara(e.after, (ours[e.after] ?? '').length);
        p = e.after + 1;
      } else raw.splitPara(0, 0);
      if (text) {
        raw.insertAt(p, 0, text);
        raw.formatRange(p, 0, text.length, ins);
      }
    } else if (e.kind === 'mod') {
      counts.changed++;
      let at = 0;
      for (const s of diffWords(ours[e.a] ?? '', theirs[e.b] ?? '')) {
        if (s.kind === 'del') raw.formatRange(e.a, at, s.text.length, del);
        else if (s.kind === 'ins') {
          raw.insertAt(e.a, at, s.text);
          raw.formatRange(e.a, at, s.text.length, ins);
        }
        at += s.text.length;
      }
    }
  }
  return counts;
}

/** The toast after a comparison (or combination) with the file `name`. */
export function comparisonMessage(counts, name, combine, total = {}) {
  const { changed, inserted, deleted, cut, upTo } = counts;
  const part = cut
    ? ` (chỉ so sánh đến đoạn ${upTo.ours} của tài liệu này${total.ours ? `/${total.ours}` : ''} và đoạn ${upTo.theirs} của bản kia${total.theirs ? `/${total.theirs}` : ''})`
    : '';
  if (!changed && !inserted && !deleted) {
    return cut ? `Không thấy khác biệt trong phần đã so sánh${part} — phần sau chưa được so sánh` : 'Hai tài liệu giống nhau';
  }
  return `${combine ? 'Đã kết hợp' : 'Đã so sánh'} với ${name}: ${changed} đoạn sửa, ${inserted} đoạn thêm, `
    + `${deleted} đoạn xoá — xem trong ngăn Thay đổi${part}`;
}

/** The comparison of the open document with a chosen file. */
export class Compare {
  constructor(ed) {
    this.ed = ed;
  }

  /** Compares with their paragraph texts; the counts. */
  compareWithFile(theirs, author, name, combine) {
    const ed = this.ed;
    const m = ed.editing.model;
    if (!m) return null;
    const ours = ed.view.texts().slice();
    const counts = applyComparison(m, ours, theirs, author);
    const text = comparisonMessage(counts, name, combine, { ours: ours.length, theirs: theirs.length });
    if (!counts.changed && !counts.inserted && !counts.deleted) {
      ed.toast(text, counts.cut ? 'info' : 'ok');
      return counts;
    }
    ed.afterCommand();
    ed.toast(text, 'ok', 6000);
    const rv = ed.review;
    if (rv) {
      if (!rv.pane) rv.togglePane();
      else rv.refresh();
    }
    return counts;
  }

  /** Picks a .docx and compares (or combines) the document with it. */
  pickCompare(combine) {
    pickFile('.docx,application/vnd.openxmlformats-officedocument.wordprocessingml.document', async (file) => {
      let theirs = null;
      try {
        const r = await fetch('/docx-text', { method: 'POST', body: file });
        const j = r.ok ? await r.json() : null;
        if (Array.isArray(j)) theirs = j.map((t) => String(t ?? ''));
      } catch {
        theirs = null;
      }
      if (!theirs) {
        this.ed.toast('Không đọc được tài liệu để so sánh', 'err');
        return;
      }
      const base = file.name.replace(/\.docx$/i, '');
      this.compareWithFile(theirs, combine ? base : 'Bản so sánh', file.name, combine);
    });
  }
}

/** The compare commands by id. */
export function compareCommands(ed) {
  const c = ed.compare || (ed.compare = new Compare(ed));
  const enabled = (ctx) => !!ctx.model;
  return {
    'review.compare': { run: () => c.pickCompare(false), enabled },
    'review.combine': { run: () => c.pickCompare(true), enabled },
  };
}
