// The command palette: a search field over the command rows a user can run now, filtered as they
// type (accents optional: "thay" finds "Tìm & thay thế…"); Up and Down choose, Enter runs,
// Escape or a press outside the box closes.
import { palFilter, scLabel } from './cmdlist.js';

/**
 * @param {object} surface `cmdEnabled`, `runCmd` (cmdlist.js `commandSurface`)
 * @param {() => void} [beforeOpen] closes what must not stay open under the palette (the menus)
 * @returns {{ openPalette, closePalette, isOpen }}
 */
export function installPalette(surface, beforeOpen = () => {}) {
  let scrim = null;
  let before = null;

  function closePalette() {
    if (!scrim) return;
    scrim.remove();
    scrim = null;
    if (before && before.isConnected && before.focus) before.focus();
    before = null;
  }

  function openPalette() {
    if (scrim) return;
    beforeOpen();
    before = document.activeElement;
    scrim = document.createElement('div');
    scrim.className = 'palScrim';
    const box = document.createElement('div');
    box.className = 'palBox';
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-modal', 'true');
    box.setAttribute('aria-label', 'Bảng lệnh');
    const input = document.createElement('input');
    input.className = 'palInput';
    input.type = 'text';
    input.placeholder = 'Nhập tên lệnh…';
    input.setAttribute('aria-label', 'tìm lệnh');
    input.setAttribute('autocomplete', 'off');
    input.spellcheck = false;
    const list = document.createElement('div');
    list.className = 'palList';
    list.id = 'palList';
    list.setAttribute('role', 'listbox');
    list.setAttribute('aria-label', 'danh sách lệnh');
    input.setAttribute('aria-controls', 'palList');
    box.append(input, list);
    scrim.append(box);
    document.body.append(scrim);

    let rows = [];
    let sel = 0;

    function run(i) {
      const c = rows[i];
      if (!c) return;
      closePalette();
      surface.runCmd(c.id);
    }

    function mark() {
      [...list.children].forEach((el, i) => {
        if (!el.classList.contains('pal-item')) return;
        const on = i === sel;
        el.classList.toggle('sel', on);
        el.setAttribute('aria-selected', String(on));
        if (on) {
          input.setAttribute('aria-activedescendant', el.id);
          if (el.scrollIntoView) el.scrollIntoView({ block: 'nearest' });
        }
      });
    }

    function draw() {
      rows = palFilter(input.value, surface.cmdEnabled);
      sel = 0;
      list.replaceChildren();
      input.removeAttribute('aria-activedescendant');
      if (!rows.length) {
        const empty = document.createElement('div');
        empty.className = 'pal-empty';
        empty.textContent = 'không có lệnh phù hợp';
        list.append(empty);
        return;
      }
      rows.forEach((c, i) => {
        const el = document.createElement('div');
        el.className = 'pal-item';
        el.id = `pal-${i}`;
        el.setAttribute('role', 'option');
        el.dataset.cmd = c.id;
        const label = document.createElement('span');
        label.className = 'pal-label';
        label.textContent = c.label;
        const group = document.createElement('span');
        group.className = 'pal-group';
        group.textContent = c.group;
        el.append(label, group);
        const keys = scLabel(c.sc);
        if (keys) {
          const sc = document.createElement('span');
          sc.className = 'pal-sc';
          sc.textContent = keys;
          el.append(sc);
        }
        el.addEventListener('mousemove', () => { if (sel !== i) { sel = i; mark(); } });
        el.addEventListener('mousedown', (e) => {
          e.preventDefault();
          run(i);
        });
        list.append(el);
      });
      mark();
    }

    input.addEventListener('input', draw);
    input.addEventListener('keydown', (e) => {
      if (e.isComposing) return;
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        sel = Math.max(0, Math.min(rows.length - 1, sel + (e.key === 'ArrowDown' ? 1 : -1)));
        mark();
      } else if (e.key === 'Enter') {
        e.preventDefault();
        run(sel);
      } else if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        closePalette();
      }
      // The page's own keys (the editor's, the ribbon's) stay out of the field.
      if (!(e.ctrlKey || e.metaKey) || (e.key !== 'k' && e.key !== 'K')) e.stopPropagation();
    });
    scrim.addEventListener('mousedown', (e) => { if (e.target === scrim) closePalette(); });
    draw();
    input.focus();
  }

  return { openPalette, closePalette, get isOpen() { return !!scrim; } };
}
