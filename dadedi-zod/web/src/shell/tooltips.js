// Titles of the chrome become tooltips of our own: shown after 420 ms under (or above) the
// element, a trailing "(keys)" part as a key chip.
import { $ } from './dom.js';

export function initTooltips() {
  const tip = $('tooltip');
  let timer = 0;
  const hide = () => { clearTimeout(timer); tip.hidden = true; };
  const scope = '#header [title], #menubar [title], #toolbar [title], #xtoolbar [title], #statusbar [title], #minibar [title], #fxbar [title], #findbar [title]';
  for (const el of document.querySelectorAll(scope)) {
    const text = el.getAttribute('title');
    el.removeAttribute('title');
    el.dataset.tip = text;
    if (!el.hasAttribute('aria-label')) el.setAttribute('aria-label', text.replace(/\s*\([^)]*\)\s*$/, ''));
  }
  document.addEventListener('mouseover', (e) => {
    const el = e.target.closest && e.target.closest('[data-tip]');
    if (!el) return;
    clearTimeout(timer);
    timer = setTimeout(() => {
      const text = el.dataset.tip;
      const m = /^(.*?)\s*\(([^)]*)\)$/.exec(text);
      tip.replaceChildren(document.createTextNode(m && m[2].length <= 14 ? m[1] : text));
      if (m && m[2].length <= 14) {
        const k = document.createElement('kbd');
        k.textContent = m[2];
        tip.append(' ', k);
      }
      tip.hidden = false;
      const r = el.getBoundingClientRect();
      const t = tip.getBoundingClientRect();
      const upper = r.top + r.height / 2 < innerHeight / 2;
      const x = Math.min(innerWidth - t.width - 6, Math.max(6, r.left + r.width / 2 - t.width / 2));
      const y = upper ? r.bottom + 7 : r.top - t.height - 7;
      tip.style.left = `${x}px`;
      tip.style.top = `${Math.min(innerHeight - t.height - 6, Math.max(6, y))}px`;
    }, 420);
  });
  document.addEventListener('mouseout', (e) => { if (e.target.closest && e.target.closest('[data-tip]')) hide(); });
  document.addEventListener('mousedown', hide, true);
  document.addEventListener('scroll', hide, true);
}

