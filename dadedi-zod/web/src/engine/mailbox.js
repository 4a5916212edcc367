// A shared-memory copy of the two replies of a render (the "rendered" reply and the band of the
// page it named), written by the worker as it posts them, so the page can take them in inside the
// animation frame that follows a key: Chromium holds the page's other tasks, the posted replies
// among them, until it has drawn that frame. The posted messages stay the whole protocol; this is
// only an early read of them. Only where SharedArrayBuffer can be shared (a cross-origin isolated
// page).
//
// Layout: a header of 32-bit words, the raster key's text, then the meta's UTF-8 bytes and after
// them the band's RGBA rows. The worker makes the sequence word odd while it writes and even when
// done (with Atomics.store); the page reads the sequence before and after copying and keeps the
// copy only when it is even and unchanged. One more word names the render whose replies are still
// on their way (asked for, started, or laid out with its band being painted), so the page knows
// when a short wait in the frame will bring them. The page names a render when it asks for it;
// the worker clears only the render it names itself, so an older render's replies never hide a
// newer one that is on its way.

/** Size of the mailbox the page starts with, in bytes. */
export const MAILBOX_BYTES = 4 << 20;
/** The largest mailbox the page grows to; replies larger than it are only posted. */
export const MAILBOX_MAX_BYTES = 64 << 20;

const SEQ = 0;
const R_ID = 1; // render id of the "rendered" reply held (0: none)
const R_N = 2;
const R_LAYOUT_MS = 3;
const R_META_LEN = 4;
const B_ID = 5; // layout id of the band held (0: none)
const B_I = 6;
const B_W = 7;
const B_H = 8;
const B_Y = 9; // -1: a whole raster, not rows
const B_RASTER_MS = 10;
const B_LEN = 11;
const B_KEY_LEN = 12;
const NEED = 13; // bytes the last reply that did not fit needed
const F64_AT = 56; // byte offset of the float64 `startedAt` of the "rendered" reply (NaN: none)
const COMING = 16; // id of the render whose replies are still to be written (0: none)
const B_MORE = 17; // 1: the band's other rows follow as a message of their own
const KEY_AT = 72;
const KEY_MAX = 16;
const DATA_AT = 88;

const align8 = (n) => (n + 7) & ~7;

// The header's words, one view per mailbox: the page asks them over and over while it waits.
const headers = new WeakMap();
function header(sab) {
  let h = headers.get(sab);
  if (!h) headers.set(sab, (h = new Int32Array(sab, 0, DATA_AT / 4)));
  return h;
}

// Bytes of the mailbox copied into memory of the page's own, into `into` when it is large enough.
// A band's copy goes into memory written before: in Chromium a new buffer of a few hundred KB
// costs about 1 ms of page faults at its first writes (the copy itself, about 0.01 ms).
function copyOut(sab, at, len, into = null) {
  const out = into && into.byteLength >= len ? into.subarray(0, len) : new Uint8Array(len);
  out.set(new Uint8Array(sab, at, len));
  return out;
}

// The buffer each mailbox's band is read into by `readMailbox(sab, {reuse: true})`.
const bandBuffers = new WeakMap();
function bandBuffer(sab, len) {
  let b = bandBuffers.get(sab);
  if (!b || b.byteLength < len) bandBuffers.set(sab, (b = new Uint8Array(len)));
  return b;
}

/** A new mailbox of `bytes` bytes (at least the header). */
export function createMailbox(bytes = MAILBOX_BYTES) {
  return new SharedArrayBuffer(Math.max(DATA_AT, align8(bytes)));
}

/** The size of the next mailbox when a reply needed `need` bytes, or 0 when none should be made. */
export function grownSize(current, need) {
  if (!(need > current) || need > MAILBOX_MAX_BYTES) return 0;
  return Math.min(MAILBOX_MAX_BYTES, align8(Math.max(current * 2, Math.ceil(need * 1.5))));
}

// One writer (the worker): the sequence is even between writes.
function begin(sab) {
  const h = header(sab);
  Atomics.add(h, SEQ, 1);
  return h;
}

function end(h) {
  Atomics.add(h, SEQ, 1);
}

/**
 * Page side: render `id` was just asked for. A frame that comes before the worker picks it up
 * (its thread busy, or not yet run) waits for its replies too.
 */
export function markComing(sab, id) {
  Atomics.store(header(sab), COMING, id | 0);
}

/** Worker side: render `id` has started; its replies will be written. A later one named stays. */
export function writeStarted(sab, id) {
  const h = header(sab);
  for (;;) {
    const named = Atomics.load(h, COMING);
    if (named >= (id | 0) || Atomics.compareExchange(h, COMING, named, id | 0) === named) return;
  }
}

/** Worker side: nothing more of render `id` will be written (failed, or overtaken). */
export function writeNothingMore(sab, id) {
  Atomics.compareExchange(header(sab), COMING, id | 0, 0);
}

/**
 * Worker side: the "rendered" reply of render `r.id`, replacing whatever the mailbox held (the
 * band of an earlier render goes with it). A meta that does not fit leaves the mailbox empty and
 * notes the size it needed. With `r.bandComing` the band of the page it named is to follow.
 * @param {SharedArrayBuffer} sab
 * @param {{id: number, n: number, meta: string, layoutMs: number, startedAt?: number, bandComing?: boolean}} r
 */
export function writeRendered(sab, r) {
  const h = begin(sab);
  let written = false;
  try {
    h[R_ID] = 0;
    h[B_ID] = 0;
    const meta = String(r.meta ?? '');
    // Every UTF-16 unit takes one to three bytes of UTF-8; encodeInto does not take shared views.
    const bytes = meta.length <= sab.byteLength - DATA_AT ? new TextEncoder().encode(meta) : null;
    if (!bytes || DATA_AT + bytes.length > sab.byteLength) {
      h[NEED] = DATA_AT + (bytes ? bytes.length : meta.length * 3);
      return false;
    }
    new Uint8Array(sab, DATA_AT, bytes.length).set(bytes);
    h[R_N] = r.n | 0;
    h[R_LAYOUT_MS] = r.layoutMs | 0;
    h[R_META_LEN] = bytes.length;
    new Float64Array(sab, F64_AT, 1)[0] = typeof r.startedAt === 'number' ? r.startedAt : NaN;
    h[R_ID] = r.id | 0;
    written = true;
    return true;
  } finally {
    // A band follows only a reply the page can read.
    if (!(written && r.bandComing)) Atomics.compareExchange(h, COMING, r.id | 0, 0);
    end(h);
  }
}

/**
 * Worker side: the band painted right after the layout of render `b.id`, held beside that
 * render's "rendered" reply; skipped (size noted) when it does not fit or the reply is not there.
 * @param {SharedArrayBuffer} sab
 * @param {{id: number, i: number, w: number, h: number, rgba: Uint8Array, y?: number, key?: string, rasterMs: number, more?: boolean}} b
 */
export function writeBand(sab, b) {
  const h = begin(sab);
  try {
    h[B_ID] = 0;
    if (h[R_ID] !== b.id) return false;
    const at = align8(DATA_AT + h[R_META_LEN]);
    const len = b.rgba.byteLength;
    if (at + len > sab.byteLength) {
      h[NEED] = at + len;
      return false;
    }
    new Uint8Array(sab, at, len).set(b.rgba);
    const key = typeof b.key === 'string' && b.key.length <= KEY_MAX ? b.key : '';
    const keyBytes = new Uint8Array(sab, KEY_AT, KEY_MAX);
    for (let k = 0; k < key.length; k++) keyBytes[k] = key.charCodeAt(k) & 0x7f;
    h[B_KEY_LEN] = key.length;
    h[B_I] = b.i | 0;
    h[B_W] = b.w | 0;
    h[B_H] = b.h | 0;
    h[B_Y] = Number.isInteger(b.y) ? b.y : -1;
    h[B_RASTER_MS] = b.rasterMs | 0;
    h[B_LEN] = len;
    h[B_MORE] = b.more ? 1 : 0;
    h[B_ID] = b.id | 0;
    return true;
  } finally {
    Atomics.compareExchange(h, COMING, b.id | 0, 0);
    end(h);
  }
}

/**
 * Page side: what the mailbox holds of render `id` now, without copying anything out: its
 * "rendered" reply, its band, and whether more of it is still to be written. While the worker
 * writes, everything is still to come.
 * @param {SharedArrayBuffer} sab
 * @param {number} id
 * @returns {{rendered: boolean, band: boolean, coming: boolean}}
 */
export function mailboxHolds(sab, id) {
  const h = header(sab);
  const seq = Atomics.load(h, SEQ);
  const rendered = Atomics.load(h, R_ID) === id;
  const band = rendered && Atomics.load(h, B_ID) === id;
  const coming = Atomics.load(h, COMING) === id;
  if (seq & 1 || Atomics.load(h, SEQ) !== seq) return { rendered: false, band: false, coming: true };
  return { rendered, band, coming };
}

/**
 * Page side: copies out what the mailbox holds, as the replies the worker posts, or null while
 * the worker is writing (or wrote meanwhile). The copies are in memory of the page's own
 * (TextDecoder does not take shared views). Without `meta`, the "rendered" reply comes without
 * its meta (for a page that took it in already and wants the band). With `reuse`, the band's
 * bytes are read into a buffer kept for this mailbox: they stay only until its next such read, so
 * the caller must be done with them before (as a band put straight into a canvas is).
 * @param {SharedArrayBuffer} sab
 * @param {{meta?: boolean, reuse?: boolean}} [what]
 * @returns {{rendered: object|null, page: object|null, need: number}|null}
 */
export function readMailbox(sab, { meta = true, reuse = false } = {}) {
  const h = header(sab);
  const seq = Atomics.load(h, SEQ);
  if (seq & 1) return null;
  const rid = Atomics.load(h, R_ID);
  const need = Atomics.load(h, NEED);
  let rendered = null;
  let page = null;
  if (rid > 0) {
    const metaLen = Atomics.load(h, R_META_LEN);
    if (DATA_AT + metaLen > sab.byteLength) return null;
    const bytes = meta ? copyOut(sab, DATA_AT, metaLen) : null;
    const startedAt = new Float64Array(sab, F64_AT, 1)[0];
    rendered = { type: 'rendered', id: rid, n: Atomics.load(h, R_N), layoutMs: Atomics.load(h, R_LAYOUT_MS), bytes, ...(Number.isNaN(startedAt) ? {} : { startedAt }) };
    const bid = Atomics.load(h, B_ID);
    if (bid === rid) {
      const at = align8(DATA_AT + metaLen);
      const len = Atomics.load(h, B_LEN);
      if (at + len > sab.byteLength) return null;
      const rgba = copyOut(sab, at, len, reuse ? bandBuffer(sab, len) : null);
      const keyLen = Math.min(KEY_MAX, Atomics.load(h, B_KEY_LEN));
      const key = String.fromCharCode(...new Uint8Array(sab, KEY_AT, keyLen));
      const y = Atomics.load(h, B_Y);
      const more = Atomics.load(h, B_MORE) === 1;
      page = { type: 'page', first: true, id: bid, i: Atomics.load(h, B_I), w: Atomics.load(h, B_W), h: Atomics.load(h, B_H), rgba, ...(y >= 0 ? { y } : {}), ...(key ? { key } : {}), ...(more ? { more } : {}), rasterMs: Atomics.load(h, B_RASTER_MS) };
    }
  }
  if (Atomics.load(h, SEQ) !== seq) return null;
  if (rendered) {
    if (meta) rendered.meta = new TextDecoder().decode(rendered.bytes);
    delete rendered.bytes;
  }
  return { rendered, page, need };
}
