// Other windows on the same document: a new window at the page's own address (on the desktop one
// that joins the open session, whose document the windows share over their broadcast channel),
// the list of the open windows with the one chosen brought to the front, and two windows side by
// side. The windows find each other over the broadcast channel `zaza-windows`; on the desktop the
// native shell raises and places them.
import { formDialog } from './formdialog.js';

const CHANNEL = 'zaza-windows';
// How long the open windows have to answer a roll call.
const ROLL_CALL_MS = 250;

/** The address of a new window: the page's own; on the desktop it joins the open session. */
export function newWindowAddress(href, desktop) {
  const u = new URL(href);
  if (desktop) u.searchParams.set('join', '1');
  return u.href;
}

/** The switch-windows dialog's choices: [id, label] per window, in the order they opened. */
export function windowChoices(list) {
  return [...list].sort((a, b) => a.opened - b.opened)
    .map((w, i) => [w.id, `${i + 1}. ${w.title || 'zaza office'}${w.self ? ' (cửa sổ này)' : ''}`]);
}

/** Adds `listWindows`, `openNewWindow`, `switchWindows` and `sideBySide` to the app. */
export function installWindows(app, win = window) {
  const me = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
  const opened = Date.now();
  const ch = typeof win.BroadcastChannel === 'function' ? new win.BroadcastChannel(CHANNEL) : null;
  const shell = () => win.webkit && win.webkit.messageHandlers && win.webkit.messageHandlers.zazaWindow;
  // The desktop shell's message for this window: what to do and the window's id.
  const ask = (what) => shell().postMessage(`${what}:${win.__zazaWindowId ?? ''}`);
  const waiting = new Map(); // roll call → answers

  const self = () => ({ id: me, title: win.document.title, opened, self: true });

  function raiseSelf() {
    win.focus();
    if (shell()) ask('raise');
  }

  if (ch) {
    ch.onmessage = (e) => {
      const m = e.data || {};
      if (m.ask) ch.postMessage({ answer: m.ask, id: me, title: win.document.title, opened });
      else if (m.answer && waiting.has(m.answer)) waiting.get(m.answer).push({ id: m.id, title: m.title, opened: m.opened, self: false });
      else if (m.raise === me) raiseSelf();
    };
  }

  /** Every open window of the document, this one included. */
  async function listWindows(wait = ROLL_CALL_MS) {
    if (!ch) return [self()];
    const ask = `${me}:${Math.random().toString(36).slice(2)}`;
    const answers = [];
    waiting.set(ask, answers);
    ch.postMessage({ ask });
    await new Promise((r) => setTimeout(r, wait));
    waiting.delete(ask);
    return [self(), ...answers];
  }

  function openNewWindow(features) {
    win.open(newWindowAddress(win.location.href, !!app.IS_DESKTOP), '_blank', features ? `noopener,${features}` : 'noopener');
  }

  async function switchWindows() {
    const list = await listWindows();
    if (list.length < 2) {
      app.toast('Chỉ có cửa sổ này đang mở — dùng “Cửa sổ mới” để mở thêm', 'info');
      return;
    }
    const options = windowChoices(list);
    const pick = await formDialog('Chuyển cửa sổ', [{ type: 'select', key: 'id', label: 'Cửa sổ', value: options[0][0], options }],
      { ok: 'Chuyển' });
    if (!pick) return;
    if (pick.id === me) raiseSelf();
    else if (ch) ch.postMessage({ raise: pick.id });
  }

  // Two windows side by side: a second one is opened when this is the only one; on the desktop
  // the shell places this window on the left half and the other on the right.
  async function sideBySide() {
    let list = await listWindows();
    if (!shell()) {
      const s = win.screen || {};
      const w = Math.floor((s.availWidth || 1280) / 2);
      if (list.length < 2) openNewWindow(`left=${w},top=0,width=${w},height=${s.availHeight || 800}`);
    } else {
      if (list.length < 2) {
        openNewWindow();
        for (let i = 0; i < 40 && list.length < 2; i++) list = await listWindows();
      }
      ask('side');
    }
    app.toast('Đã mở bên phải — bật Cuộn đồng bộ để cuộn cùng lúc', 'info');
  }

  Object.assign(app, { listWindows, openNewWindow, switchWindows, sideBySide });
}
