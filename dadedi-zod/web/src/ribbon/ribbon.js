// The ribbon: tabs of groups of controls drawn from a layout table (layout.js). It knows nothing of
// the editor: the host gives translations, icons, each command's action and state, widgets,
// toolbar buttons to adopt, the contextual and hidden tabs, and the File button's action. A
// control whose command has no action is drawn greyed, titled as not supported yet.
import { tipLetters } from './keytips.js';

// Key tips of the tabs; other tabs take the first letter of their text.
export const TAB_KEYS = {
  File: 'F', Home: 'H', Insert: 'N', Draw: 'D', Design: 'G', Layout: 'P', References: 'S', Mailings: 'M',
  Review: 'R', View: 'W', Help: 'Y', 'Table Design': 'JT', 'Table Layout': 'JL', 'Picture Format': 'JP',
  'Shape Format': 'JD',
};

const isText = (v) => typeof v === 'string';
const el = (tag, cls, attrs) => {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  return e;
};
// Big labels break at line feeds (or a written backslash-n); small ones read them as spaces.
const lines = (s) => String(s).split(/\n|\\n/);

export class Ribbon {
  constructor(host, table) {
    this.host = host;
    this.tabs = (table && Array.isArray(table.tabs) ? table.tabs : []);
    this.current = 'Home';
    this.panels = new Map();
    this.pop = null;
    this.popAnchor = null;
    this.collapsed = false;
    this.tips = 'off';
    this.typed = '';
    this.live = [];
    this.tabKey = null;
    this.root = el('div', 'rb', { role: 'toolbar', 'aria-label': this.t('Ribbon') });
    this.strip = el('div', 'rb-tabs', { role: 'tablist' });
    this.body = el('div', 'rb-body');
    this.scrollLeft = el('button', 'rb-scroll rb-scroll-l', { type: 'button', title: this.t('Scroll ribbon left'), 'aria-label': this.t('Scroll ribbon left') });
    this.scrollRight = el('button', 'rb-scroll rb-scroll-r', { type: 'button', title: this.t('Scroll ribbon right'), 'aria-label': this.t('Scroll ribbon right') });
    this.scrollLeft.textContent = '‹';
    this.scrollRight.textContent = '›';
    this.scrollLeft.addEventListener('click', () => this.scrollBy(-1));
    this.scrollRight.addEventListener('click', () => this.scrollBy(1));
    this.panelBox = el('div', 'rb-panels');
    this.panelBox.addEventListener('scroll', () => this.updateScrollers(), { passive: true });
    this.body.append(this.scrollLeft, this.panelBox, this.scrollRight);
    this.root.append(this.strip, this.body);
    // A press on a control keeps the focus (and the input method) in the document.
    this.root.addEventListener('mousedown', (e) => { if (e.target.closest('button')) e.preventDefault(); });
    this.renderTabs();
    this.show('Home');
    document.addEventListener('mousedown', (e) => {
      if (this.pop && !this.pop.contains(e.target) && !(this.popAnchor && this.popAnchor.contains(e.target))) this.closePop();
      if (this.tips !== 'off') this.hideTips();
    }, true);
    window.addEventListener('blur', () => { if (this.tips !== 'off') this.hideTips(); });
    window.addEventListener('resize', () => this.updateScrollers());
  }

  t(s) { return this.host.t ? this.host.t(s) : s; }

  // ---- tabs ----

  shownTabs() {
    const ctx = new Set(this.host.contextual ? this.host.contextual() : []);
    const hidden = new Set(this.host.hidden ? this.host.hidden() : []);
    return this.tabs.filter((tb) => (tb.contextual ? ctx.has(tb.name) : tb.name === 'Home' || !hidden.has(tb.name)));
  }

  tabSetKey() {
    const ctx = this.host.contextual ? this.host.contextual() : [];
    const hidden = this.host.hidden ? this.host.hidden() : [];
    return `${ctx.join('|')}/${hidden.join('|')}`;
  }

  renderTabs() {
    this.tabKey = this.tabSetKey();
    this.strip.replaceChildren();
    const file = el('button', 'rb-tab rb-file', { type: 'button', 'data-tab': 'File' });
    file.textContent = this.t('File');
    if (this.host.file) file.addEventListener('click', () => this.host.file());
    else {
      file.classList.add('rb-unsup');
      file.setAttribute('aria-disabled', 'true');
      file.title = `${this.t('File')} — ${this.t('Not supported yet')}`;
    }
    this.strip.append(file);
    for (const tb of this.shownTabs()) {
      const b = el('button', `rb-tab${tb.contextual ? ' rb-ctx' : ''}`, { type: 'button', role: 'tab', 'data-tab': tb.name, 'aria-selected': 'false' });
      b.textContent = this.t(tb.name);
      b.addEventListener('click', () => { this.setCollapsed(false); this.show(tb.name); });
      b.addEventListener('dblclick', () => this.setCollapsed(!this.collapsed));
      this.strip.append(b);
    }
    if (!this.shownTabs().some((tb) => tb.name === this.current)) this.show('Home');
    else this.markTab();
  }

  markTab() {
    for (const b of this.strip.querySelectorAll('.rb-tab[role="tab"]')) {
      const on = b.dataset.tab === this.current;
      b.classList.toggle('on', on);
      b.setAttribute('aria-selected', on ? 'true' : 'false');
    }
  }

  show(name) {
    const tb = this.tabs.find((x) => x.name === name) || this.tabs.find((x) => x.name === 'Home');
    if (!tb) return;
    this.closePop();
    this.current = tb.name;
    for (const [n, p] of this.panels) p.hidden = n !== tb.name;
    if (!this.panels.has(tb.name)) this.panels.set(tb.name, this.buildPanel(tb));
    this.panels.get(tb.name).hidden = false;
    this.markTab();
    this.refresh();
    this.panelBox.scrollLeft = 0;
    this.updateScrollers();
  }

  buildAll() {
    for (const tb of this.tabs) if (!this.panels.has(tb.name)) {
      const p = this.buildPanel(tb);
      p.hidden = true;
      this.panels.set(tb.name, p);
    }
    this.show(this.current);
  }

  setCollapsed(c) {
    this.collapsed = !!c;
    this.root.classList.toggle('rb-collapsed', this.collapsed);
    if (this.collapsed) this.closePop();
  }

  scrollBy(dir) {
    this.panelBox.scrollBy({ left: dir * Math.max(120, this.panelBox.clientWidth * 0.6), behavior: 'instant' });
    this.updateScrollers();
  }

  updateScrollers() {
    const b = this.panelBox;
    const over = b.scrollWidth > b.clientWidth + 1;
    this.scrollLeft.hidden = !over || b.scrollLeft <= 0;
    this.scrollRight.hidden = !over || b.scrollLeft + b.clientWidth >= b.scrollWidth - 1;
  }

  // ---- panels, groups, controls ----

  buildPanel(tb) {
    const p = el('div', 'rb-panel', { role: 'tabpanel', 'data-tab': tb.name, 'aria-label': this.t(tb.name) });
    for (const g of tb.groups || []) p.append(this.buildGroup(g));
    this.panelBox.append(p);
    return p;
  }

  buildGroup(g) {
    const title = isText(g.title) ? this.t(g.title) : '';
    const box = el('div', 'rb-group', { role: 'group', 'aria-label': title });
    const content = el('div', 'rb-content');
    for (const n of g.items || []) {
      const c = this.control(n);
      if (c) content.append(c);
    }
    const label = el('div', 'rb-glabel');
    label.textContent = title;
    if (isText(g.launcher)) {
      const tip = this.t('{group} settings').replace('{group}', title);
      const b = el('button', 'rb-launch', { type: 'button', 'aria-label': tip });
      const ic = this.icon('launcher', 10);
      if (ic) b.append(ic);
      this.bind(b, g.launcher, {}, tip);
      label.append(b);
    }
    box.append(content, label);
    return box;
  }

  icon(name, px) {
    return isText(name) && this.host.icon ? this.host.icon(name, px) : null;
  }

  tipOf(n) {
    if (isText(n.tip)) return this.t(n.tip);
    if (isText(n.label) && n.label) return lines(this.t(n.label)).join(' ');
    return isText(n.cmd) ? n.cmd : '';
  }

  control(n) {
    switch (n.kind) {
      case 'stack':
      case 'row': {
        const box = el('div', n.kind === 'stack' ? 'rb-stack' : 'rb-row');
        for (const c of n.items || []) {
          const x = this.control(c);
          if (x) box.append(x);
        }
        return box.childElementCount ? box : null;
      }
      case 'big':
      case 'bigToggle':
        return n.menu || (n.items && !isText(n.cmd)) ? this.menuButton(n, true) : this.button(n, true);
      case 'small':
        return isText(n.cmd) ? this.button(n, false) : null;
      case 'split':
        return this.split(n);
      case 'menu':
        return this.menuButton(n, !!n.big);
      case 'checkbox':
        return this.checkbox(n);
      case 'item':
        return null;
      case 'equationInsert':
        return this.button({ ...n, kind: 'big', icon: 'equation', label: 'Equation', cmd: 'insert.equation', params: {} }, true);
      default: {
        const w = this.host.custom ? this.host.custom(n.kind, n) : null;
        if (w) return w;
        if (n.kind === 'colorGrid' || n.kind === 'ext') return null;
        const ph = el('div', 'rb-unsup-widget');
        ph.textContent = this.t(n.kind === 'styleGallery' ? 'Styles' : isText(n.label) ? n.label : n.kind);
        ph.title = `${ph.textContent} — ${this.t('Not supported yet')}`;
        return ph;
      }
    }
  }

  button(n, big) {
    const tip = this.tipOf(n);
    const params = n.params || {};
    const adopted = this.host.adopt ? this.host.adopt(n.cmd, params, n.kind) : null;
    let b;
    if (adopted) {
      b = adopted;
      b.classList.add(big ? 'rb-big' : 'rb-small', 'rb-adopted');
      const ic = this.icon(n.icon, big ? 32 : 17);
      if (ic) b.replaceChildren(ic);
      if (!b.textContent.trim() && isText(n.label) && n.label) b.append(this.labelEl(n.label, big));
    } else {
      b = el('button', big ? 'rb-big' : 'rb-small', { type: 'button' });
      const ic = this.icon(n.icon, big ? 32 : 17);
      if (ic) b.append(ic);
      else if (isText(n.icon)) b.append(el('span', 'rb-noicon'));
      if (isText(n.label) && n.label) b.append(this.labelEl(n.label, big));
    }
    b.setAttribute('aria-label', tip);
    this.bind(b, n.cmd, params, tip, !!adopted);
    return b;
  }

  labelEl(label, big) {
    const s = el('span', 'rb-label');
    const parts = lines(this.t(label));
    if (big) parts.forEach((line, i) => { if (i) s.append(el('br')); s.append(line); });
    else s.textContent = parts.join(' ');
    return s;
  }

  // Binds a control to its command: clicking runs the host's action unless the state says it is
  // off; without an action the control is marked as not supported yet.
  bind(b, cmd, params, tip, adopted = false) {
    const action = isText(cmd) && this.host.action ? this.host.action(cmd, params) : null;
    if (isText(cmd)) b.dataset.cmd = cmd;
    b.title = tip;
    if (!action) {
      b.classList.add('rb-unsup');
      b.setAttribute('aria-disabled', 'true');
      b.title = `${tip} — ${this.t('Not supported yet')}`;
      return false;
    }
    this.live.push({ el: b, cmd, params, supported: true });
    // An adopted toolbar button runs its command already.
    if (adopted) return true;
    b.addEventListener('click', (e) => {
      e.preventDefault();
      const st = this.host.state ? this.host.state(cmd, params) : {};
      if (st && st.enabled === false) return;
      this.closePop();
      action();
      this.refresh();
    });
    return true;
  }

  split(n) {
    const box = el('div', 'rb-split');
    const main = this.button({ ...n, kind: 'small', label: '' }, false);
    const tip = isText(n.tip) ? this.t(n.tip) : this.t('More');
    const arrow = el('button', 'rb-arrow', { type: 'button', title: tip, 'aria-label': tip, 'aria-haspopup': 'menu' });
    const ic = this.icon('dropdown', 9);
    if (ic) arrow.append(ic); else arrow.textContent = '▾';
    arrow.addEventListener('click', (e) => { e.preventDefault(); this.openMenu(arrow, n.items || []); });
    box.append(main, arrow);
    return box;
  }

  // Whether any row below a node, at any depth, has a command with an action.
  anyAction(items) {
    for (const c of items || []) {
      if (isText(c.cmd) && this.host.action && this.host.action(c.cmd, c.params || {})) return true;
      if (c.items && this.anyAction(c.items)) return true;
      if ((c.kind === 'colorGrid' || c.kind === 'ext') && this.host.custom && this.host.custom(c.kind, c, items)) return true;
    }
    return false;
  }

  menuButton(n, big) {
    const tip = this.tipOf(n);
    const b = el('button', `rb-menubtn ${big ? 'rb-big' : 'rb-small'}`, { type: 'button', 'aria-haspopup': 'menu', 'aria-label': tip });
    const ic = this.icon(n.icon, big ? 32 : 17);
    if (ic) b.append(ic); else if (isText(n.icon)) b.append(el('span', 'rb-noicon'));
    if (isText(n.label) && n.label) b.append(this.labelEl(n.label, big));
    b.append(el('span', 'rb-caret'));
    b.lastChild.textContent = '▾';
    b.title = tip;
    if (!this.anyAction(n.items)) {
      b.classList.add('rb-unsup');
      b.setAttribute('aria-disabled', 'true');
      b.title = `${tip} — ${this.t('Not supported yet')}`;
    }
    b.addEventListener('click', (e) => { e.preventDefault(); this.openMenu(b, n.items || []); });
    return b;
  }

  checkbox(n) {
    const label = el('label', 'rb-check');
    const box = el('input', '', { type: 'checkbox' });
    const text = isText(n.label) ? this.t(n.label) : '';
    label.append(box, document.createTextNode(text));
    const params = n.params || {};
    const action = isText(n.cmd) && this.host.action ? this.host.action(n.cmd, params) : null;
    if (isText(n.cmd)) label.dataset.cmd = n.cmd;
    if (!action) {
      box.disabled = true;
      label.classList.add('rb-unsup');
      label.setAttribute('aria-disabled', 'true');
      label.title = `${text} — ${this.t('Not supported yet')}`;
      return label;
    }
    label.title = text;
    this.live.push({ el: label, box, cmd: n.cmd, params, supported: true });
    box.addEventListener('change', () => { action(); this.refresh(); });
    return label;
  }

  // ---- pop-up menus ----

  closePop() {
    // The focus goes back where it was before the menu took it (the document's input).
    if (this.pop && this.pop.contains(document.activeElement) && this.popReturn && this.popReturn.isConnected) {
      this.popReturn.focus({ preventScroll: true });
    }
    this.popReturn = null;
    if (this.pop) this.pop.remove();
    if (this.popAnchor) this.popAnchor.classList.remove('open');
    this.pop = null;
    this.popAnchor = null;
  }

  openMenu(anchor, items) {
    if (this.popAnchor === anchor) { this.closePop(); return; }
    this.closePop();
    const pop = el('div', 'rb-pop', { role: 'menu' });
    pop.addEventListener('mousedown', (e) => e.preventDefault());
    for (const n of items) {
      if (n.kind === 'colorGrid' || n.kind === 'styleGallery' || n.kind === 'ext') {
        // The rows beside a grid name the command its colours go to.
        const w = this.host.custom ? this.host.custom(n.kind, n, items) : null;
        if (w) pop.append(w);
        continue;
      }
      if ((n.kind !== 'item' && n.kind !== 'small') || !isText(n.cmd)) continue;
      const text = isText(n.label) && n.label ? lines(this.t(n.label)).join(' ') : this.tipOf(n);
      const row = el('div', 'rb-mi', { role: 'menuitem', tabindex: '-1', 'data-cmd': n.cmd });
      const mark = el('span', 'rb-mark');
      const params = n.params || {};
      const action = this.host.action ? this.host.action(n.cmd, params) : null;
      const st = action && this.host.state ? this.host.state(n.cmd, params) || {} : {};
      if (n.check && st.checked) mark.textContent = '✓';
      row.append(mark, document.createTextNode(text));
      if (!action || st.enabled === false) {
        row.classList.add('rb-unsup');
        row.setAttribute('aria-disabled', 'true');
        if (!action) row.title = `${text} — ${this.t('Not supported yet')}`;
      } else {
        const run = () => { this.closePop(); action(); this.refresh(); };
        row.addEventListener('click', run);
        row.addEventListener('keydown', (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); run(); } });
      }
      pop.append(row);
    }
    pop.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') { e.preventDefault(); this.closePop(); anchor.focus(); return; }
      if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
      e.preventDefault();
      const rows = [...pop.querySelectorAll('.rb-mi:not(.rb-unsup)')];
      const i = rows.indexOf(document.activeElement);
      const next = rows[(i + (e.key === 'ArrowDown' ? 1 : rows.length - 1)) % rows.length];
      if (next) next.focus();
    });
    document.body.append(pop);
    const r = anchor.getBoundingClientRect();
    pop.style.top = `${Math.round(r.bottom + 2)}px`;
    pop.style.left = `${Math.max(0, Math.min(r.left, window.innerWidth - pop.offsetWidth - 8))}px`;
    anchor.classList.add('open');
    this.pop = pop;
    this.popAnchor = anchor;
    this.popReturn = document.activeElement;
    const first = pop.querySelector('.rb-mi:not(.rb-unsup)');
    if (first) first.focus({ preventScroll: true });
  }

  // ---- state ----

  refresh() {
    if (this.tabSetKey() !== this.tabKey) this.renderTabs();
    this.live = this.live.filter((x) => x.el.isConnected);
    for (const x of this.live) {
      const st = (this.host.state && this.host.state(x.cmd, x.params)) || {};
      if (x.box) {
        x.box.checked = !!st.checked;
        continue;
      }
      if (st.checked !== undefined) {
        x.el.classList.toggle('on', !!st.checked);
        x.el.setAttribute('aria-pressed', st.checked ? 'true' : 'false');
      }
      x.el.classList.toggle('rb-off', st.enabled === false);
    }
  }

  // ---- key tips ----

  /** Handles a key while tips are shown or to show them; true when the key was the ribbon's. */
  tipKey(e) {
    if (this.tips === 'off') return false;
    e.preventDefault();
    e.stopPropagation();
    if (e.key === 'Escape' || e.key === 'F10' || e.key === 'Alt') { this.hideTips(); return true; }
    if (!/^[a-z0-9]$/i.test(e.key)) return true;
    this.typed += e.key.toUpperCase();
    const badges = [...this.root.querySelectorAll('.rb-keytip')];
    const hit = badges.find((x) => x.textContent === this.typed);
    if (hit) {
      const target = hit.parentElement;
      if (this.tips === 'tabs') {
        if (target.dataset.tab === 'File') {
          this.hideTips();
          if (this.host.file) this.host.file();
          return true;
        }
        this.setCollapsed(false);
        this.show(target.dataset.tab);
        this.showControlTips();
      } else {
        this.hideTips();
        target.click();
      }
      return true;
    }
    if (!badges.some((x) => x.textContent.startsWith(this.typed))) this.typed = '';
    return true;
  }

  clearBadges() {
    for (const b of this.root.querySelectorAll('.rb-keytip')) b.remove();
  }

  showTabTips() {
    this.clearBadges();
    this.tips = 'tabs';
    this.typed = '';
    for (const b of this.strip.querySelectorAll('.rb-tab')) {
      const name = b.dataset.tab;
      const key = TAB_KEYS[name] || tipLetters(b.textContent).slice(0, 1);
      if (key) b.append(badge(key));
    }
    this.root.classList.add('rb-tips');
    this.prevFocus = document.activeElement;
    // Off the editor's input, so an input method does not take the letters typed next.
    this.root.tabIndex = -1;
    this.root.focus({ preventScroll: true });
    if (this.host.onTips) this.host.onTips(true);
  }

  showControlTips() {
    this.clearBadges();
    this.tips = 'controls';
    this.typed = '';
    const panel = this.panels.get(this.current);
    const controls = panel ? [...panel.querySelectorAll('button, .rb-check')].filter((b) =>
      !b.classList.contains('rb-unsup') && !b.classList.contains('rb-launch') && b.getClientRects().length) : [];
    const keys = keyFor(controls.map((b) => b.getAttribute('aria-label') || b.title || b.textContent));
    controls.forEach((b, i) => { if (keys[i]) b.append(badge(keys[i])); });
  }

  hideTips() {
    this.clearBadges();
    this.tips = 'off';
    this.typed = '';
    this.root.classList.remove('rb-tips');
    if (document.activeElement === this.root && this.prevFocus && this.prevFocus.isConnected) this.prevFocus.focus({ preventScroll: true });
    this.prevFocus = null;
    if (this.host.onTips) this.host.onTips(false);
  }
}

function badge(text) {
  const b = el('span', 'rb-keytip', { 'aria-hidden': 'true' });
  b.textContent = text;
  return b;
}

/**
 * Key tips of a panel's controls from their names: the first letter of each name (accents
 * removed) not yet taken, else the first free number from 11 to 99 without a 0, else none.
 */
export function keyFor(names) {
  const used = new Set();
  return names.map((name) => {
    for (const ch of tipLetters(name)) {
      if (!used.has(ch)) { used.add(ch); return ch; }
    }
    for (let n = 11; n <= 99; n++) {
      const s = String(n);
      if (!s.includes('0') && !used.has(s)) { used.add(s); return s; }
    }
    return '';
  });
}
