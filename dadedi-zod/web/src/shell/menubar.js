// The page's menu bar: seven menus over the command rows (cmdlist.js), the command surface of the
// modes without the ribbon (workbooks, presentations, PDFs, the welcome page). Enabled and checked
// states are read when a menu opens, and a row is asked again when it is clicked. F10 opens the
// first menu while the bar is shown, as menu bars on Linux desktops do.
import { CMD, MENU_LAYOUT, scLabel } from './cmdlist.js';
import { $ } from './dom.js';

/**
 * @param {object} surface `cmdEnabled`, `runCmd`, `cmdChecked` (cmdlist.js `commandSurface`)
 * @returns {{ mountMenus, showMenu, closeMenu, isOpen }}
 */
export function installMenuBar(surface) {
  const bar = $('menubar');
  const buttons = [];
  let pop = null;
  let openIndex = -1;

  function closeMenu() {
    if (pop) pop.remove();
    pop = null;
    if (openIndex >= 0 && buttons[openIndex]) buttons[openIndex].setAttribute('aria-expanded', 'false');
    openIndex = -1;
  }

  const enabledRows = () => (pop ? [...pop.querySelectorAll('.menu-item:not([aria-disabled])')] : []);

  function showMenu(i, focusFirst = false) {
    closeMenu();
    const menu = MENU_LAYOUT[i];
    const btn = buttons[i];
    if (!menu || !btn) return;
    pop = document.createElement('div');
    pop.className = 'menu-pop';
    pop.setAttribute('role', 'menu');
    pop.setAttribute('aria-labelledby', btn.id);
    for (const id of menu.ids) {
      if (id === 'div') {
        const d = document.createElement('div');
        d.className = 'menu-div';
        d.setAttribute('role', 'separator');
        pop.append(d);
        continue;
      }
      const c = CMD.get(id);
      if (!c) continue;
      const row = document.createElement('div');
      row.className = 'menu-item';
      row.setAttribute('role', 'menuitem');
      row.tabIndex = -1;
      row.dataset.cmd = id;
      if (!surface.cmdEnabled(id)) row.setAttribute('aria-disabled', 'true');
      const checked = surface.cmdChecked(id);
      if (checked !== undefined) {
        row.classList.add('checkable');
        row.classList.toggle('checked', checked);
        row.setAttribute('role', 'menuitemcheckbox');
        row.setAttribute('aria-checked', String(checked));
      }
      const label = document.createElement('span');
      label.className = 'mlabel';
      label.textContent = c.label;
      const sc = document.createElement('span');
      sc.className = 'msc';
      sc.textContent = scLabel(c.sc);
      row.append(label, sc);
      row.addEventListener('mousedown', (e) => e.preventDefault());
      row.addEventListener('click', () => {
        // The state may have changed since the menu opened (a document closed meanwhile).
        if (!surface.cmdEnabled(id)) return;
        closeMenu();
        surface.runCmd(id);
      });
      pop.append(row);
    }
    pop.addEventListener('keydown', onPopKey);
    document.body.append(pop);
    const r = btn.getBoundingClientRect();
    pop.style.left = `${Math.round(r.left)}px`;
    pop.style.top = `${Math.round(r.bottom)}px`;
    openIndex = i;
    btn.setAttribute('aria-expanded', 'true');
    if (focusFirst) {
      const first = enabledRows()[0];
      if (first) first.focus();
    }
  }

  function onPopKey(e) {
    const rows = enabledRows();
    const at = rows.indexOf(document.activeElement);
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (!rows.length) return;
      const step = e.key === 'ArrowDown' ? 1 : -1;
      rows[at < 0 ? (step > 0 ? 0 : rows.length - 1) : (at + step + rows.length) % rows.length].focus();
    } else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      if (at >= 0) rows[at].click();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      const btn = buttons[openIndex];
      closeMenu();
      if (btn) btn.focus();
    }
  }

  function mountMenus() {
    bar.setAttribute('role', 'menubar');
    bar.setAttribute('aria-label', 'Thanh trình đơn');
    MENU_LAYOUT.forEach((menu, i) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'menu-btn';
      b.id = `menu-${i}`;
      b.textContent = menu.title;
      b.setAttribute('role', 'menuitem');
      b.setAttribute('aria-haspopup', 'menu');
      b.setAttribute('aria-expanded', 'false');
      b.addEventListener('mousedown', (e) => e.preventDefault());
      b.addEventListener('click', () => {
        if (openIndex === i) closeMenu();
        else showMenu(i);
        b.focus();
      });
      b.addEventListener('mouseenter', () => { if (openIndex >= 0 && openIndex !== i) showMenu(i); });
      b.addEventListener('keydown', (e) => {
        if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
          e.preventDefault();
          const j = (i + (e.key === 'ArrowRight' ? 1 : buttons.length - 1)) % buttons.length;
          const wasOpen = openIndex >= 0;
          buttons[j].focus();
          if (wasOpen) showMenu(j);
        } else if (e.key === 'ArrowDown' || e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          showMenu(i, true);
        } else if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          closeMenu();
          b.focus();
        }
      });
      buttons.push(b);
      bar.append(b);
    });
    document.addEventListener('mousedown', (e) => {
      if (openIndex < 0) return;
      if ((pop && pop.contains(e.target)) || bar.contains(e.target)) return;
      closeMenu();
    }, true);
    window.addEventListener('keydown', (e) => {
      if (e.key === 'Escape' && openIndex >= 0 && !(pop && pop.contains(e.target)) && !bar.contains(e.target)) closeMenu();
    }, true);
    window.addEventListener('keydown', (e) => {
      if (e.key === 'F10' && !e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey && !e.defaultPrevented
        && bar.getClientRects().length > 0) {
        e.preventDefault();
        buttons[0].focus();
        showMenu(0, true);
      }
    });
    window.addEventListener('blur', closeMenu);
  }

  return { mountMenus, showMenu, closeMenu, get isOpen() { return openIndex >= 0; } };
}
