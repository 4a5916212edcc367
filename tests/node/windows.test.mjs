// The page's windows on one document: the new window's address, the roll call over the broadcast
// channel that lists them, raising the one chosen, and side by side through the desktop shell.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newWindowAddress, windowChoices, installWindows } from '../../dadedi-zod/web/src/shell/windows.js';

// Broadcast channels of one origin: a message reaches every other channel of the same name.
function channels() {
  const all = new Set();
  return class {
    constructor(name) { this.name = name; this.onmessage = null; all.add(this); }
    postMessage(data) {
      for (const c of all) if (c !== this && c.name === this.name) queueMicrotask(() => c.onmessage && c.onmessage({ data }));
    }
    close() { all.delete(this); }
  };
}

// A page's window with what installWindows reads, and the messages its desktop shell got.
function fakeWindow(BroadcastChannel, title, desktop) {
  const shellGot = [];
  const opened = [];
  const win = {
    BroadcastChannel, document: { title }, location: { href: 'app://localhost/?room=a' },
    screen: { availWidth: 1400, availHeight: 900 }, focused: 0,
    focus() { this.focused++; },
    open: (...a) => opened.push(a),
  };
  if (desktop) {
    win.webkit = { messageHandlers: { zazaWindow: { postMessage: (m) => shellGot.push(m) } } };
    win.__zazaWindowId = title.length;
  }
  const toasts = [];
  const app = { IS_DESKTOP: desktop, toast: (m, k) => toasts.push([m, k]) };
  installWindows(app, win);
  return { win, app, shellGot, opened, toasts };
}

test('the new window joins the open session on the desktop and keeps the address elsewhere', () => {
  assert.equal(newWindowAddress('app://localhost/', true), 'app://localhost/?join=1');
  assert.equal(newWindowAddress('app://localhost/?join=1&room=r', true), 'app://localhost/?join=1&room=r');
  assert.equal(newWindowAddress('http://127.0.0.1:8/d/abc?room=x', false), 'http://127.0.0.1:8/d/abc?room=x');
  assert.deepEqual(windowChoices([{ id: 'b', title: 'Hai — zaza office', opened: 2, self: true }, { id: 'a', title: '', opened: 1 }]),
    [['a', '1. zaza office'], ['b', '2. Hai — zaza office (cửa sổ này)']]);
});

test('windows list each other, a raised window asks its own shell, side by side opens and places', async () => {
  const BC = channels();
  const one = fakeWindow(BC, 'Một — zaza office', true);
  const two = fakeWindow(BC, 'Hai — zaza office', true);
  const list = await one.app.listWindows(20);
  assert.deepEqual(list.map((w) => [w.title, w.self]), [['Một — zaza office', true], ['Hai — zaza office', false]]);
  // A raise addressed to the second window reaches only its shell.
  const other = list.find((w) => !w.self);
  new BC('zaza-windows').postMessage({ raise: other.id });
  await new Promise((r) => setTimeout(r, 5));
  assert.deepEqual([one.shellGot, two.shellGot, two.win.focused], [[], [`raise:${two.win.__zazaWindowId}`], 1]);
  // Side by side with two windows open: the shell places them, no third window opens.
  await one.app.sideBySide();
  assert.deepEqual([one.shellGot, one.opened.length], [[`side:${one.win.__zazaWindowId}`], 0]);
  assert.deepEqual(one.toasts, [['Đã mở bên phải — bật Cuộn đồng bộ để cuộn cùng lúc', 'info']]);
  // A new window: the page's address that joins the session, with no way back to this one.
  one.app.openNewWindow();
  assert.deepEqual(one.opened, [['app://localhost/?room=a&join=1', '_blank', 'noopener']]);
});

test('alone: switching says so; side by side in a browser opens a window on the right half', async () => {
  const BC = channels();
  const solo = fakeWindow(BC, 'Một', false);
  await solo.app.switchWindows();
  assert.deepEqual(solo.toasts, [['Chỉ có cửa sổ này đang mở — dùng “Cửa sổ mới” để mở thêm', 'info']]);
  await solo.app.sideBySide();
  assert.deepEqual(solo.opened, [['app://localhost/?room=a', '_blank', 'noopener,left=700,top=0,width=700,height=900']]);
});
