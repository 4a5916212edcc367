// The host a macro sees inside the script worker: a copy of the document's paragraph texts that
// the macro reads and changes synchronously, and an outbox of what the page must do, in order (the
// edits, toasts and fetch requests). Everything the macro asks of the host is counted against the
// run's caps; the first refusal ends the run with its message, even when the script catches it.
import { utf8Len } from '../ops/utf8.js';

/** What one macro run may ask of the page. */
export const HOST_CAPS = Object.freeze({
  // Letters of one paragraph a macro writes: the layout cuts a paragraph past 256 KB of UTF-8 and
  // a real paragraph holds a few thousand letters.
  paraChars: 100_000,
  // Letters one run writes into the document (set, insert, the replacements of replaceAll): the
  // page applies and keeps all of it; a long book is about this much.
  writtenChars: 2_000_000,
  // Edits of the document in one run, counted as the page's work (`editCost`): every one is a
  // change of the collaborative model that the page makes, draws and keeps in its history.
  edits: 10_000,
  // Toasts of one run: the page stacks them, and more than a screenful is noise.
  toasts: 20,
  // A toast is a message, not a document: its text past this many letters is cut.
  toastChars: 1_000,
  // Requests through the fetch route in one run, and the bytes they send and receive together.
  fetches: 20,
  fetchBytes: 4 * 1024 * 1024,
});

// What the macro asked is posted to the page once this many things or letters wait, or this long
// after the last post (the page does them while the run goes on).
const FLUSH_ITEMS = 256;
const FLUSH_CHARS = 1_000_000;
const FLUSH_MS = 25;

const grouped = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, '.');

/** The refusals, one per cap. */
export function capMessages(caps = HOST_CAPS) {
  return {
    paraChars: `đoạn văn không được dài quá ${grouped(caps.paraChars)} ký tự`,
    writtenChars: `macro không được ghi quá ${grouped(caps.writtenChars)} ký tự vào tài liệu trong một lần chạy`,
    edits: `macro không được sửa tài liệu quá ${grouped(caps.edits)} lượt trong một lần chạy `
      + `(mỗi ${grouped(COST_CHARS)} ký tự của đoạn được sửa tính thêm một lượt)`,
    toasts: `macro không được hiện quá ${grouped(caps.toasts)} thông báo trong một lần chạy`,
    fetches: `macro không được gọi zaza.net.fetch quá ${grouped(caps.fetches)} lần trong một lần chạy`,
    fetchBytes: `dữ liệu gửi và nhận qua zaza.net.fetch không được quá ${grouped(Math.round(caps.fetchBytes / 1048576))} MB trong một lần chạy`,
  };
}

const isHigh = (c) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c) => c >= 0xdc00 && c <= 0xdfff;

/** An insertion index as the model takes it: within the text, never between a surrogate pair. */
function insertIndex(t, ch) {
  const k = Math.max(0, Math.min(Math.trunc(Number(ch) || 0), t.length));
  return k > 0 && k < t.length && isHigh(t.charCodeAt(k - 1)) && isLow(t.charCodeAt(k)) ? k - 1 : k;
}

// A change of the model reads and writes the paragraph it changes: on the page an edit of a long
// paragraph costs as many as one more edit for every this many letters of it.
const COST_CHARS = 500;
/** The page's work for one edit of a paragraph of `len` letters, in edits. */
export const editCost = (len) => 1 + Math.floor(len / COST_CHARS);

/**
 * The non-overlapping occurrences of `a` in `t`, left to right, as runs of occurrences that follow
 * one another: [start, occurrences]. Replacing a run is one edit of the model.
 */
export function occurrenceRuns(t, a) {
  const runs = [];
  for (let i = t.indexOf(a); i >= 0; i = t.indexOf(a, i + a.length)) {
    const last = runs[runs.length - 1];
    if (last && last[0] + last[1] * a.length === i) last[1]++;
    else runs.push([i, 1]);
  }
  return runs;
}

/**
 * The macro's host over a copy of the paragraphs (null: no document, reads are empty and writes do
 * nothing).
 * @param {string[]|null} paras
 * @param {object} io
 * @param {(items: Array) => void} io.post hands the outbox to the page: ['set', p, text],
 *   ['insert', p, ch, text], ['replaceAll', find, repl], ['toast', text], ['fetch', req, url, optsJson]
 * @param {(req: number) => Promise<string>} io.answer the page's answer to fetch request `req`
 * @param {() => number} [io.now]
 * @param {object} [io.caps]
 */
export function hostOverCopy(paras, { post, answer, now = () => Date.now(), caps = HOST_CAPS }) {
  const texts = Array.isArray(paras) ? paras.map((t) => String(t ?? '')) : null;
  const say = capMessages(caps);
  const used = { written: 0, edits: 0, toasts: 0, fetches: 0, fetchBytes: 0 };
  let refusal = null;
  let outbox = [];
  let outChars = 0;
  let lastFlush = now();
  let req = 0;

  function refuse(which) {
    refusal ??= say[which];
    throw new Error(say[which]);
  }
  function flush() {
    lastFlush = now();
    if (!outbox.length) return;
    const items = outbox;
    outbox = [];
    outChars = 0;
    post(items);
  }
  function put(item, chars = 0) {
    outbox.push(item);
    outChars += chars;
    if (outbox.length >= FLUSH_ITEMS || outChars >= FLUSH_CHARS) flush();
  }
  function tick() {
    if (outbox.length && now() - lastFlush >= FLUSH_MS) flush();
  }
  // Edits of a paragraph from `old` to `next`: `n` of them, writing `chars` letters.
  function charge(old, next, n, chars) {
    if (next.length > caps.paraChars && next.length > old.length) refuse('paraChars');
    const cost = n * editCost(Math.max(old.length, next.length));
    if (used.edits + cost > caps.edits) refuse('edits');
    if (used.written + chars > caps.writtenChars) refuse('writtenChars');
    used.edits += cost;
    used.written += chars;
  }
  const idx = (i) => Math.trunc(Number(i));
  const has = (p) => texts !== null && p >= 0 && p < texts.length;
  // Every host call is a moment to hand the page what is waiting; a refused run asks nothing more.
  const call = (fn) => (...a) => {
    if (refusal) throw new Error(refusal);
    tick();
    return fn(...a);
  };

  return {
    get: call((i) => (has(idx(i)) ? texts[idx(i)] : '')),
    set: call((i, text) => {
      const p = idx(i);
      const s = String(text);
      if (!has(p) || texts[p] === s) return;
      charge(texts[p], s, 1, s.length);
      texts[p] = s;
      put(['set', p, s], s.length);
    }),
    insert: call((p, ch, text) => {
      const k = idx(p);
      const s = String(text);
      if (!has(k) || s === '') return;
      const t = texts[k];
      const at = insertIndex(t, Math.max(0, idx(ch) || 0));
      const next = t.slice(0, at) + s + t.slice(at);
      charge(t, next, 1, s.length);
      texts[k] = next;
      put(['insert', k, at, s], s.length);
    }),
    replaceAll: call((find, repl) => {
      const a = String(find ?? '');
      if (texts === null || a === '') return 0;
      const b = String(repl ?? '');
      const runs = texts.map((t) => occurrenceRuns(t, a));
      const counts = runs.map((r) => r.reduce((x, [, k]) => x + k, 0));
      const n = counts.reduce((x, y) => x + y, 0);
      if (n === 0) return 0;
      // Checked whole before anything changes: a refused call changes nothing.
      const next = texts.map((t, p) => (counts[p] ? t.split(a).join(b) : t));
      for (let p = 0; p < texts.length; p++) if (counts[p]) charge(texts[p], next[p], runs[p].length, counts[p] * b.length);
      for (let p = 0; p < texts.length; p++) texts[p] = next[p];
      put(['replaceAll', a, b], a.length + b.length);
      return n;
    }),
    count: call(() => (texts ? texts.length : 0)),
    paragraphsJson: call(() => JSON.stringify(texts ?? [])),
    toast: call((msg) => {
      if (used.toasts + 1 > caps.toasts) refuse('toasts');
      used.toasts++;
      const s = String(msg);
      const text = s.length > caps.toastChars ? `${s.slice(0, insertIndex(s, caps.toastChars))}…` : s;
      put(['toast', text], text.length);
    }),
    // Refused at once (the script's call throws); the answer comes as a promise.
    fetch: call((url, optsJson) => {
      const u = String(url);
      const o = String(optsJson ?? '');
      if (used.fetches + 1 > caps.fetches) refuse('fetches');
      const sent = utf8Len(u) + utf8Len(o);
      if (used.fetchBytes + sent > caps.fetchBytes) refuse('fetchBytes');
      used.fetches++;
      used.fetchBytes += sent;
      const r = ++req;
      put(['fetch', r, u, o], u.length + o.length);
      // The macro waits for the answer: the page gets the request at once.
      flush();
      return answer(r).then((t) => {
        const text = String(t);
        if (refusal) throw new Error(refusal);
        const got = utf8Len(text);
        if (used.fetchBytes + got > caps.fetchBytes) refuse('fetchBytes');
        used.fetchBytes += got;
        return text;
      });
    }),
    /** Posts what waits when it has waited long enough (the interpreter calls this as it runs). */
    tick,
    flush,
    /** The refusal that ended the run, or null. */
    refusal: () => refusal,
    /** The paragraphs as the macro left them (null without a document). */
    texts: () => (texts ? texts.slice() : null),
  };
}
