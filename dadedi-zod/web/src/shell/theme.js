// Light and dark themes: the root's `data-theme` picks the palette of the style sheet.
import { pageStorage, writeText, KEYS } from '../model/storage.js';

export const currentTheme = () => document.documentElement.getAttribute('data-theme') || 'dark';

const MOON = '☾', SUN = '☀';

export function applyTheme(t) {
  document.documentElement.setAttribute('data-theme', t);
  const b = document.getElementById('themeBtn');
  if (!b) return;
  const light = t === 'light';
  b.textContent = light ? MOON : SUN;
  const tip = light ? 'Chuyển sang giao diện tối' : 'Chuyển sang giao diện sáng';
  b.setAttribute('data-tip', tip);
  b.setAttribute('aria-label', tip);
}

export function setTheme(t) {
  applyTheme(t);
  writeText(pageStorage(), KEYS.theme, t);
}
