// This window's part in the document's room: the provider to the other windows, presence and
// the peers heard from lately, the app messages between windows, the charts synced over the
// provider, and the idle channel that hears of documents opened elsewhere while there is no model.
import { connectBroadcast, roomChannel } from './broadcast.js';
import { wireChartSync } from './chartsync.js';

/** Presence older than this no longer counts a peer. */
export const PEER_TTL_MS = 15000;

const noop = () => {};

/** The room of the session `s` (its part `s.room`, the document in `s.doc`). */
export function sessionRoom(s) {
  const { e, room, doc } = s;

  // A typed letter asks for presence twice (its change and its caret's move): it is sent once, at
  // the end of the task, with the caret as it is then.
  let presenceDue = false;
  function sendPresence() {
    if (!room.provider || !doc.model || presenceDue) return;
    presenceDue = true;
    queueMicrotask(() => {
      presenceDue = false;
      if (!room.provider || !doc.model) return;
      const caret = e.getCaret() ?? null;
      const anchor = caret ? doc.model.anchor(caret.p, caret.ch) : null;
      room.provider.send({ type: 'presence', peer: e.peer, caret, anchor, color: e.peerColor });
    });
  }

  function onPresence(m) {
    if (!m.peer || m.peer === e.peer) return;
    let caret = m.anchor && doc.model ? doc.model.resolveAnchor(m.anchor) : null;
    if (!caret && m.caret && Number.isInteger(m.caret.p) && Number.isInteger(m.caret.ch)) caret = { p: m.caret.p, ch: m.caret.ch };
    if (caret) room.peers.set(String(m.peer), { caret, color: String(m.color ?? ''), t: e.now() });
    else room.peers.delete(String(m.peer));
    room.charts?.onPresence();
    updatePeers();
  }

  /** Peers heard from lately, this window first. */
  function livePeers() {
    const since = e.now() - PEER_TTL_MS;
    return [...room.peers].filter(([, v]) => v.t >= since).map(([id, v]) => ({ id, color: v.color, caret: v.caret, t: v.t }));
  }

  function updatePeers() {
    e.onPeers([{ id: e.peer, color: e.peerColor, self: true }, ...livePeers()]);
  }

  function onAppMessage(m) {
    if (room.charts?.onMessage(m)) return;
    if (m.type === 'presence') onPresence(m);
    else if (m.type === 'render' && !doc.model) e.onJoin();
  }

  /** While there is no model the window still hears of documents opened in other windows. */
  function listenIdle() {
    if (room.idle || room.provider || e.mode !== 'bc' || typeof e.BroadcastChannel !== 'function') return;
    room.idle = new e.BroadcastChannel(roomChannel(e.room));
    room.idle.onmessage = (ev) => {
      if (ev.data?.type === 'render' && !doc.model) e.onJoin();
    };
  }
  function stopIdle() {
    if (!room.idle) return;
    room.idle.onmessage = null;
    room.idle.close();
    room.idle = null;
  }

  /** Connects the model `m` to the room (broadcast mode only) and wires its charts. */
  function join(m) {
    if (e.mode === 'bc' && typeof e.BroadcastChannel === 'function') {
      stopIdle();
      // A peer's change of formatting alone is no change of the texts, which is all the engine
      // module's model reports: every update from a peer is drawn and synced.
      room.provider = connectBroadcast(m, e.room, {
        BroadcastChannel: e.BroadcastChannel,
        onRemote: () => {
          e.scheduleRender();
          s.sync.scheduleSync();
        },
      });
      room.provider.onMessage(onAppMessage);
    }
    room.charts = wireChartSync(m, room.provider, { setTimeout: e.setTimeout, clearTimeout: e.clearTimeout });
    if (e.chartLayer && typeof m.chartsObserve === 'function') {
      room.offCharts = m.chartsObserve(() => e.chartLayer.draw());
      e.chartLayer.draw();
    }
  }

  /** Leaves the room: charts, provider and peers go. */
  function leave() {
    room.charts?.destroy();
    room.charts = null;
    room.offCharts();
    room.offCharts = noop;
    room.provider?.destroy();
    room.provider = null;
    room.peers.clear();
  }

  return { sendPresence, livePeers, updatePeers, listenIdle, stopIdle, join, leave };
}
