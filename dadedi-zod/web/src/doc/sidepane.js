// The side panes of the review commands (comments, tracked changes, spelling): a titled box at the
// right of the window with a close button, extra head buttons and a body the caller fills. Buttons
// keep the caret and the selection in the document.

/** A button that acts without taking the focus from the document. */
export function paneButton(text, run, label = text) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = text;
  if (label !== text) b.setAttribute('aria-label', label);
  b.addEventListener('mousedown', (e) => e.preventDefault());
  b.addEventListener('click', (e) => {
    e.stopPropagation();
    run();
  });
  return b;
}

/**
 * Opens a pane of class `cls` (replacing an open one of that class): { el, body, remove() }.
 * `onClose` runs when the user closes it; `extra` are head buttons before the close one.
 */
export function sidePane(cls, title, onClose, extra = []) {
  document.querySelector(`.sidepane.${cls}`)?.remove();
  const el = document.createElement('aside');
  el.className = `sidepane ${cls}`;
  el.setAttribute('aria-label', title);
  const head = document.createElement('div');
  head.className = 'sidehead';
  const h = document.createElement('h3');
  h.textContent = title;
  const body = document.createElement('div');
  body.className = 'sidebody';
  const pane = {
    el,
    body,
    remove() {
      el.remove();
    },
  };
  head.append(h, ...extra, paneButton('×', () => {
    pane.remove();
    onClose();
  }, 'Đóng'));
  el.append(head, body);
  document.body.append(el);
  return pane;
}

/** A refresh of an open pane, at most one per quiet moment of editing. */
export function paneWatcher(refresh, ms = 150) {
  let timer = null;
  return () => {
    if (timer) return;
    timer = setTimeout(() => {
      timer = null;
      refresh();
    }, ms);
  };
}
