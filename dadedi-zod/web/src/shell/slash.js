// The "/" menu of the document editor: typing "/" at a paragraph start or after a space offers
// headings, lists, links and the like; the letters typed after it narrow the list. Running a row
// first removes the "/…" typed. Escape dismisses it until that "/" goes away.
import { slashMatch, slashFilter } from './cmdlist.js';
import { byteToChar, charToByte } from '../ops/utf8.js';

/**
 * @param {object} ed the document editor (view, editing)
 * @param {object} surface `cmdEnabled`, `runCmd`
 * @param {() => boolean} active whether the document editor is the one shown (never in a sheet)
 * @returns {{ updateSlashMenu, slashKey, closeSlash, isOpen }}
 */
export function installSlashMenu(ed, surface, active) {
  let pop = null;
  let rows = [];
  let sel = 0;
  let token = null; // { p, start, query }: the trigger the menu stands for
  let dismissed = null; // { p, start, query }

  function closeSlash() {
    if (pop) pop.remove();
    pop = null;
    rows = [];
  }

  // The trigger before the caret: paragraph, the "/"'s string offset and the letters after it.
  function trigger() {
    const v = ed.view;
    if (!active() || !v.caret || v.sel || v.cellSel || ed.editing.composing) return null;
    const t = v.texts()[v.caret.p] ?? '';
    const m = slashMatch(t.slice(0, byteToChar(t, v.caret.ch)));
    return m ? { p: v.caret.p, start: m.start, query: m.query } : null;
  }

  const same = (a, b) => !!a && !!b && a.p === b.p && a.start === b.start && a.query === b.query;

  function draw() {
    pop.replaceChildren();
    rows.forEach((c, i) => {
      const row = document.createElement('div');
      row.className = `menu-item${i === sel ? ' sel' : ''}`;
      row.setAttribute('role', 'option');
      row.setAttribute('aria-selected', String(i === sel));
      row.dataset.cmd = c.id;
      const label = document.createElement('span');
      label.className = 'mlabel';
      label.textContent = c.label;
      row.append(label);
      row.addEventListener('mousedown', (e) => {
        e.preventDefault();
        sel = i;
        runSelected();
      });
      pop.append(row);
    });
  }

  function updateSlashMenu() {
    const t = trigger();
    if (!t) {
      dismissed = null;
      closeSlash();
      return;
    }
    if (same(t, dismissed)) {
      closeSlash();
      return;
    }
    const list = slashFilter(t.query, surface.cmdEnabled);
    if (!list.length) {
      closeSlash();
      return;
    }
    const opening = !pop;
    token = t;
    rows = list;
    sel = opening ? 0 : Math.min(sel, rows.length - 1);
    if (opening) {
      pop = document.createElement('div');
      pop.className = 'ctx-pop slash-pop';
      pop.id = 'slashPop';
      pop.setAttribute('role', 'listbox');
      pop.setAttribute('aria-label', 'Lệnh nhanh');
      document.body.append(pop);
    }
    draw();
    const v = ed.view;
    const r = v.caretRect();
    if (r) {
      const c = v.pageRectToClient(r.pg, r.x, r.y, 0, r.h);
      pop.style.left = `${Math.round(c.left)}px`;
      pop.style.top = `${Math.round(c.top + c.height + 4)}px`;
    }
  }

  function runSelected() {
    const c = rows[sel];
    const t = token;
    closeSlash();
    if (!c || !t) return;
    const v = ed.view;
    const text = v.texts()[t.p] ?? '';
    const end = byteToChar(text, v.caret ? v.caret.ch : 0);
    const m = ed.editing.model;
    if (m && end > t.start) m.deleteAt(t.p, t.start, end - t.start);
    ed.editing.finishEdit({ p: t.p, ch: charToByte(v.texts()[t.p] ?? '', t.start) });
    v.repaintAll();
    dismissed = null;
    surface.runCmd(c.id);
  }

  /** The editor's keys go here first; true when the menu took the key. */
  function slashKey(e) {
    if (!pop) return false;
    // A key that ends an input method's composition is the composition's, not the menu's.
    if (e.isComposing || e.keyCode === 229 || ed.editing.composing) return false;
    switch (e.key) {
      case 'ArrowDown':
      case 'ArrowUp':
        sel = Math.max(0, Math.min(rows.length - 1, sel + (e.key === 'ArrowDown' ? 1 : -1)));
        draw();
        return true;
      case 'Enter':
      case 'Tab':
        if (e.shiftKey || e.ctrlKey || e.metaKey || e.altKey) return false;
        runSelected();
        return true;
      case 'Escape':
        dismissed = token;
        closeSlash();
        return true;
      default:
        return false;
    }
  }

  return { updateSlashMenu, slashKey, closeSlash, get isOpen() { return !!pop; } };
}
