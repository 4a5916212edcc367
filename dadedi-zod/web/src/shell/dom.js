// Small DOM helpers of the shell's modules.

/** The page element of an id. */
export const $ = (id) => document.getElementById(id);

/** A button with a text, an optional smaller note under it and a click action. */
export function button(text, small, onClick) {
  const b = document.createElement('button');
  b.type = 'button';
  b.append(document.createTextNode(text));
  if (small) {
    const s = document.createElement('small');
    s.textContent = small;
    b.append(s);
  }
  b.addEventListener('click', onClick);
  return b;
}

/**
 * A row of the welcome page's lists: a format badge, a bold name and a relative time, opened by a
 * click, Enter or Space on the row itself; `extra` elements go between the name and the time.
 */
export function welcomeRow(fmt, name, when, onOpen, extra = []) {
  const li = document.createElement('li');
  li.className = 'wl-row';
  li.tabIndex = 0;
  li.setAttribute('role', 'button');
  const badge = document.createElement('span');
  badge.className = 'wl-badge';
  badge.textContent = String(fmt || '');
  const b = document.createElement('b');
  b.textContent = name;
  const time = document.createElement('span');
  time.className = 'wl-when';
  time.textContent = when;
  li.append(badge, b, ...extra, time);
  li.addEventListener('click', onOpen);
  li.addEventListener('keydown', (e) => {
    if (e.target === li && (e.key === 'Enter' || e.key === ' ')) {
      e.preventDefault();
      onOpen();
    }
  });
  return li;
}
