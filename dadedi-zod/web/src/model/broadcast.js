// The sync provider between windows of the same origin: a broadcast channel per room carrying
// CRDT updates ({bin}), requests for the full state ({type: "hello"}) and app messages (any other
// object with a type: presence, render, chart updates).

/** The channel name of a room. */
export const roomChannel = (room) => `zaza-doc-${room}`;

const toBytes = (b) => (b instanceof Uint8Array ? b : new Uint8Array(b));

/**
 * Connects a model to the other windows of `room`. Local updates go out as they happen; a
 * received update is applied as remote; a "hello" is answered with the full state. On connecting
 * the window says hello and, when it has paragraphs, sends its full state.
 * @param {object} model the model handle
 * @param {string} room
 * @param {{BroadcastChannel?: typeof BroadcastChannel, onRemote?: () => void}} [o] `onRemote`
 *   runs after every update applied from another window
 * @returns {{send: (msg: object) => void, onMessage: (cb: (msg: object) => void) => () => void, destroy: () => void}}
 */
export function connectBroadcast(model, room, { BroadcastChannel: BC = globalThis.BroadcastChannel, onRemote } = {}) {
  const ch = new BC(roomChannel(room));
  const appCbs = new Set();
  let open = true;
  // Messages go out at the end of the task that made them, in the order made: a typed letter's
  // update then leaves after the letter's render was asked of the worker, not before it (posting
  // to the channel cost the window a millisecond or two of the key's task).
  const queue = [];
  const flush = () => {
    const out = queue.splice(0);
    if (open) for (const msg of out) ch.postMessage(msg);
  };
  const post = (msg) => {
    if (!open) return;
    if (queue.push(msg) === 1) queueMicrotask(flush);
  };
  const offLocal = model.onLocalUpdate((u) => post({ bin: u }));
  ch.onmessage = (ev) => {
    const m = ev.data;
    if (!m || typeof m !== 'object') return;
    if (m.bin !== undefined) {
      model.applyRemote(toBytes(m.bin));
      onRemote?.();
    } else if (m.type === 'hello') {
      post({ bin: model.stateUpdate() });
    } else if (typeof m.type === 'string') {
      for (const cb of [...appCbs]) cb(m);
    }
  };
  post({ type: 'hello' });
  if (model.snapshot().length > 0) post({ bin: model.stateUpdate() });
  return {
    send: post,
    onMessage(cb) {
      appCbs.add(cb);
      return () => appCbs.delete(cb);
    },
    destroy() {
      if (!open) return;
      flush();
      open = false;
      offLocal();
      appCbs.clear();
      ch.onmessage = null;
      ch.close();
    },
  };
}
