// Charts of the engine module's model live in a small document of their own, outside the
// model's updates; windows exchange its full state by app messages: after a local chart change
// (at once, and again after 400 and 1500 ms, for windows that were still starting), in answer to
// a "chart-hello", and when a window shows up (its presence). A new window asks with hellos.
import { base64ToBytes, bytesToBase64 } from './b64.js';

export const CHART_RESEND_MS = [400, 1500];
export const CHART_HELLO_FIRST_MS = 150;
export const CHART_HELLO_EVERY_MS = 1500;
export const CHART_HELLO_COUNT = 12;
export const CHART_PRESENCE_MS = 200;

const NONE = { onMessage: () => false, onPresence() {}, destroy() {} };

/**
 * Wires a model's charts to the other windows through a provider.
 * @param {object} model the model handle (`chartState`, `onChartUpdate`, `applyChartRemote`,
 *   `chartsList`; a model whose charts travel with its own updates needs no wiring)
 * @param {{send: (msg: object) => void}} provider
 * @returns {{onMessage: (msg: object) => boolean, onPresence: () => void, destroy: () => void}}
 */
export function wireChartSync(model, provider, { setTimeout: setT = globalThis.setTimeout, clearTimeout: clearT = globalThis.clearTimeout } = {}) {
  if (typeof model?.chartState !== 'function' || !provider) return NONE;
  const timers = new Set();
  const later = (ms, fn) => {
    const t = setT(() => {
      timers.delete(t);
      fn();
    }, ms);
    timers.add(t);
    return t;
  };
  const sendState = () => provider.send({ type: 'chart-update', u: bytesToBase64(model.chartState()) });
  const hello = () => provider.send({ type: 'chart-hello' });

  const off = model.onChartUpdate(() => {
    sendState();
    for (const ms of CHART_RESEND_MS) later(ms, sendState);
  });
  let hellos = 0;
  const nextHello = (ms) => later(ms, () => {
    hello();
    if (++hellos < CHART_HELLO_COUNT) nextHello(CHART_HELLO_EVERY_MS);
  });
  nextHello(CHART_HELLO_FIRST_MS);
  sendState();

  let presencePending = false;
  return {
    /** Handles a chart message; false for any other message. */
    onMessage(m) {
      if (m?.type === 'chart-update') {
        model.applyChartRemote(base64ToBytes(m.u));
        return true;
      }
      if (m?.type === 'chart-hello') {
        sendState();
        return true;
      }
      return false;
    },
    onPresence() {
      if (model.chartsList().length === 0) {
        hello();
      } else if (!presencePending) {
        presencePending = true;
        later(CHART_PRESENCE_MS, () => {
          presencePending = false;
          sendState();
        });
      }
    },
    destroy() {
      off?.();
      for (const t of timers) clearT(t);
      timers.clear();
    },
  };
}
