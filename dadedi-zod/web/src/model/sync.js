// Sync with the native session: 120 ms after the last change the whole op list goes to "/edit",
// which replays it on the opened document and answers the refreshed session payload. Requests
// run one after another; at most one waits behind the running one, and a list the native side
// already has is not sent again.
import { opsKey } from '../ops/tsv.js';
import { readPayload } from './payload.js';

/** Quiet time after the last change before the op list is sent. */
export const SYNC_DEBOUNCE_MS = 120;

/**
 * @param {object} o
 * @param {() => Array|null} o.getOps the model's op list, null without a model
 * @param {() => Array|null} o.lastOps the `ops` of the last payload applied, null before any
 * @param {(payload: object) => void} o.applyManifest takes the reply's session payload
 * @param {() => boolean} o.engineReady whether the engine worker draws the pages
 * @param {() => number} [o.generation] changes when the model is dropped or replaced: an answer
 *   for an earlier model is not applied
 * @param {(text: string, sticky?: boolean, spinning?: boolean) => void} o.status
 * @param {(url: string, init: object) => Promise<Response>} o.fetch
 * @param {(fn: () => void, ms: number) => any} [o.setTimeout]
 * @param {(t: any) => void} [o.clearTimeout]
 */
export function createSync(o) {
  const setT = o.setTimeout ?? ((fn, ms) => globalThis.setTimeout(fn, ms));
  const clearT = o.clearTimeout ?? ((t) => globalThis.clearTimeout(t));
  let timer = null;
  let chain = Promise.resolve();
  let queued = null; // the promise of the task waiting to start
  let sent = 0;

  /** Restarts the 120 ms timer of `requestSync`. */
  function scheduleSync() {
    if (timer !== null) clearT(timer);
    timer = setT(() => {
      timer = null;
      requestSync();
    }, SYNC_DEBOUNCE_MS);
  }

  /** Queues a sync task behind the running one; a task already waiting takes this call too. */
  function requestSync() {
    if (queued) return queued;
    const p = chain.catch(() => {}).then(task);
    queued = p;
    chain = p;
    return p;
  }

  async function task() {
    queued = null;
    const ops = o.getOps();
    if (!ops) return;
    const last = o.lastOps();
    if (last && opsKey(ops) === opsKey(last)) return;
    if (!o.engineReady()) o.status('đang dàn trang', false, true);
    const gen = o.generation ? o.generation() : 0;
    let reply;
    try {
      sent++;
      const r = await o.fetch('/edit', {
        // The desktop window answers compressed when asked (see readPayload); a server ignores it.
        method: 'POST', headers: { 'content-type': 'application/json', 'x-zaza-accept': 'gzip' }, body: JSON.stringify({ ops }),
      });
      if (!r.ok) throw new Error(`/edit → ${r.status}`);
      // The boxes are parsed only if something reads them (the native pages, before the worker draws).
      reply = await readPayload(r);
      // A newer op list reached the native side before this one was replayed: its answer counts.
      if (reply && reply.superseded === true) return;
    } catch {
      // The model and the last payload stay; the next change tries again.
      if (!o.generation || o.generation() === gen) o.status('lỗi cập nhật');
      return;
    }
    // The document was closed or replaced meanwhile (a failed open shows its card now).
    if (o.generation && o.generation() !== gen) return;
    o.applyManifest(reply);
    if (!o.engineReady()) o.status('đã cập nhật');
    const now = o.getOps();
    if (now && opsKey(now) !== opsKey(reply.ops ?? [])) scheduleSync();
  }

  return {
    scheduleSync,
    requestSync,
    /** Stops the pending timer (a model replaced or dropped). */
    cancel() {
      if (timer !== null) clearT(timer);
      timer = null;
    },
    /** Requests sent to "/edit" so far. */
    get sent() {
      return sent;
    },
  };
}
