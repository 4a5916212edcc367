// Pop-up menus of the editor (the page canvas's context menu) and the floating format bar over
// a selection. Labels are set as text.

let open = null;

/** Closes the open pop-up, if any. */
export function closeCtx() {
  if (open) open.remove();
  open = null;
}

/** The shortcut hint of a key: "⌘" on Apple platforms, "Ctrl" elsewhere. */
export function modHint(key) {
  const mac = /Mac|iPhone|iPad/.test(globalThis.navigator ? navigator.platform || '' : '');
  return `${mac ? '⌘' : 'Ctrl+'}${key}`;
}

/**
 * A pop-up of items at a viewport point, kept 8 px inside the window; one at a time. An item is
 * "-" (separator) or { label, icon, hint, enabled: () => boolean, run }.
 */
export function showCtx(x, y, items) {
  closeCtx();
  const menu = document.createElement('div');
  menu.className = 'ctxmenu';
  menu.setAttribute('role', 'menu');
  for (const it of items) {
    if (it === '-') {
      const s = document.createElement('div');
      s.className = 'ctxsep';
      s.setAttribute('role', 'separator');
      menu.append(s);
      continue;
    }
    const b = document.createElement('div');
    b.className = 'ctxitem';
    b.setAttribute('role', 'menuitem');
    const enabled = !it.enabled || it.enabled();
    if (!enabled) b.setAttribute('aria-disabled', 'true');
    const icon = document.createElement('span');
    icon.className = 'ctxicon';
    icon.textContent = it.icon || '';
    const label = document.createElement('span');
    label.textContent = it.label;
    const hint = document.createElement('span');
    hint.className = 'ctxhint';
    hint.textContent = it.hint || '';
    b.append(icon, label, hint);
    b.addEventListener('mousedown', (e) => e.preventDefault());
    b.addEventListener('click', () => {
      if (!enabled) return;
      closeCtx();
      it.run();
    });
    menu.append(b);
  }
  document.body.append(menu);
  const r = menu.getBoundingClientRect();
  menu.style.left = `${Math.max(8, Math.min(x, innerWidth - r.width - 8))}px`;
  menu.style.top = `${Math.max(8, Math.min(y, innerHeight - r.height - 8))}px`;
  open = menu;
}

/** Closes pop-ups on any scroll, on a click elsewhere and when the window loses focus. */
export function installCtxClosers() {
  document.addEventListener('scroll', closeCtx, true);
  window.addEventListener('blur', closeCtx);
  document.addEventListener('mousedown', (e) => {
    if (open && !open.contains(e.target)) closeCtx();
  }, true);
}

/** The items of the context menu of a page canvas. */
export function docMenuItems(ed) {
  const v = ed.view;
  const hasSel = () => !!v.selRange() || !!v.cellSel;
  const items = [
    { label: 'Cắt', icon: '✂', hint: modHint('X'), enabled: hasSel, run: () => ed.clip.doCut() },
    { label: 'Sao chép', icon: '⧉', hint: modHint('C'), enabled: hasSel, run: () => ed.clip.doCopy() },
    { label: 'Dán', icon: '📋', hint: modHint('V'), run: () => ed.clip.pasteFromClipboard() },
    '-',
    { label: 'Đậm', icon: 'B', hint: modHint('B'), run: () => ed.cmd('toggleFmt', 'bold') },
    { label: 'Nghiêng', icon: 'I', hint: modHint('I'), run: () => ed.cmd('toggleFmt', 'italic') },
    { label: 'Gạch chân', icon: 'U', hint: modHint('U'), run: () => ed.cmd('toggleFmt', 'underline') },
    { label: 'Gạch ngang', icon: 'S', run: () => ed.cmd('toggleFmt', 'strike') },
    { label: 'Tô nền vàng', icon: '▮', run: () => ed.cmd('applyRunAttr', { hl: 'yellow' }) },
    { label: 'Xoá định dạng', icon: '⌫', hint: modHint('\\'), run: () => ed.cmd('clearFmt') },
  ];
  if (v.caret && v.tblMap.has(v.caret.p) && ed.tableCommands) {
    const t = ed.tableCommands;
    items.push('-',
      { label: 'Chèn hàng bên dưới', run: () => t.insertRowBelow() },
      { label: 'Xoá hàng', run: () => t.deleteRow() },
      { label: 'Chèn cột bên phải', run: () => t.insertColRight() },
      { label: 'Xoá cột', run: () => t.deleteCol() });
  }
  items.push('-', { label: 'Chọn tất cả', hint: modHint('A'), run: () => v.selectAll() });
  return items;
}

/** Whether the floating format bar is on (`zaza-minibar`, on unless "0"). */
export function minibarEnabled() {
  try {
    return localStorage.getItem('zaza-minibar') !== '0';
  } catch {
    return true;
  }
}

/**
 * Shows the floating format bar over a non-empty selection (no mouse button down): centred on
 * the caret rectangle of the selection start, 8 px above it, or 8 px below the line when its top
 * would be above 56 px; kept 8 px inside the window.
 */
export function placeMinibar(bar, ed, mouseDown) {
  const v = ed.view;
  const r = v.selRange();
  if (!bar || !minibarEnabled() || mouseDown || !r || !ed.hasDocument()) {
    if (bar) bar.hidden = true;
    return;
  }
  const rect = v.caretRectFor(r.a);
  const c = rect && v.pageRectToClient(rect.pg, rect.x, rect.y, 0, rect.h);
  if (!c) {
    bar.hidden = true;
    return;
  }
  if (!bar.firstChild) fillMinibar(bar, ed);
  bar.hidden = false;
  const b = bar.getBoundingClientRect();
  let top = c.top - 8 - b.height;
  if (top < 56) top = c.top + c.height + 8;
  bar.style.left = `${Math.max(8, Math.min(c.left - b.width / 2, innerWidth - b.width - 8))}px`;
  bar.style.top = `${Math.max(8, Math.min(top, innerHeight - b.height - 8))}px`;
}

function fillMinibar(bar, ed) {
  const buttons = [
    ['B', 'Đậm', () => ed.cmd('toggleFmt', 'bold')],
    ['I', 'Nghiêng', () => ed.cmd('toggleFmt', 'italic')],
    ['U', 'Gạch chân', () => ed.cmd('toggleFmt', 'underline')],
    ['S', 'Gạch ngang', () => ed.cmd('toggleFmt', 'strike')],
    ['H', 'Tô nền vàng', () => ed.cmd('applyRunAttr', { hl: 'yellow' })],
    ['Trái', 'Căn trái', () => ed.cmd('setAlign', 'left')],
    ['Giữa', 'Căn giữa', () => ed.cmd('setAlign', 'center')],
    ['Phải', 'Căn phải', () => ed.cmd('setAlign', 'right')],
    ['Chép', 'Sao chép', () => ed.clip.doCopy()],
  ];
  for (const [glyph, tip, run] of buttons) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = glyph;
    b.setAttribute('aria-label', tip);
    b.dataset.tip = tip;
    // Acting on mouse-down keeps the focus (and the selection) in the editor.
    b.addEventListener('mousedown', (e) => {
      e.preventDefault();
      run();
    });
    bar.append(b);
  }
}
