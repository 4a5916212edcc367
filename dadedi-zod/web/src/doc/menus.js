// Pop-up menus of the editor (the page canvas's context menu) and the floating format bar over
// a selection; both run commands of the table. Labels are set as text.
import { pageStorage, readFlag, KEYS } from '../model/storage.js';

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

/**
 * The items of the context menu of a page canvas: commands of the table by id, each enabled while
 * its command applies (cut and copy also need a selection). The table rows appear once the table
 * commands exist.
 */
export function docMenuItems(ed) {
  const v = ed.view;
  const table = ed.commands;
  const hasSel = () => !!v.selRange() || !!v.cellSel;
  const item = (id, label, icon, hint, needs) => ({
    label, icon, hint,
    enabled: () => table.enabled(id) && (!needs || needs()),
    run: () => table.run(id),
  });
  const items = [
    item('edit.cut', 'Cắt', '✂', modHint('X'), hasSel),
    item('edit.copy', 'Sao chép', '⧉', modHint('C'), hasSel),
    item('edit.paste', 'Dán', '📋', modHint('V')),
    '-',
    item('format.bold', 'Đậm', 'B', modHint('B')),
    item('format.italic', 'Nghiêng', 'I', modHint('I')),
    item('format.underline', 'Gạch chân', 'U', modHint('U')),
    item('format.strikethrough', 'Gạch ngang', 'S'),
    item('fmt.highlight', 'Tô nền vàng', '▮'),
    item('format.clear', 'Xoá định dạng', '⌫', modHint('\\')),
  ];
  if (v.caret && v.tblMap.has(v.caret.p)) {
    const rows = [
      ['table.insertRowBelow', 'Chèn hàng bên dưới'], ['table.deleteRow', 'Xoá hàng'],
      ['table.insertColumnRight', 'Chèn cột bên phải'], ['table.deleteColumn', 'Xoá cột'],
    ].filter(([id]) => table.has(id));
    if (rows.length) items.push('-', ...rows.map(([id, label]) => item(id, label)));
  }
  if (ed.pictures && ed.pictures.box()) {
    const rows = [
      ['picture.size', 'Kích thước hình…'], ['picture.crop', 'Cắt hình…'], ['picture.altText', 'Văn bản thay thế…'],
      ['arrange.wrap', 'Ngắt dòng quanh hình…'], ['arrange.position', 'Vị trí hình…'], ['arrange.align', 'Căn hình theo lề…'],
      ['picture.border', 'Viền hình…'], ['picture.change', 'Thay ảnh…'],
    ].filter(([id]) => table.has(id));
    if (rows.length) items.push('-', ...rows.map(([id, label]) => item(id, label)));
  }
  items.push('-', item('select.all', 'Chọn tất cả', undefined, modHint('A')));
  return items;
}

/** Whether the floating format bar is on (`zaza-minibar`, on unless "0"). */
export const minibarEnabled = () => readFlag(pageStorage(), KEYS.minibar);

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
    ['B', 'Đậm', 'format.bold'],
    ['I', 'Nghiêng', 'format.italic'],
    ['U', 'Gạch chân', 'format.underline'],
    ['S', 'Gạch ngang', 'format.strikethrough'],
    ['H', 'Tô nền vàng', 'fmt.highlight'],
    ['Trái', 'Căn trái', 'para.alignLeft'],
    ['Giữa', 'Căn giữa', 'para.alignCenter'],
    ['Phải', 'Căn phải', 'para.alignRight'],
    ['Chép', 'Sao chép', 'edit.copy'],
  ];
  for (const [glyph, tip, id] of buttons) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = glyph;
    b.setAttribute('aria-label', tip);
    b.dataset.tip = tip;
    // Acting on mouse-down keeps the focus (and the selection) in the editor.
    b.addEventListener('mousedown', (e) => {
      e.preventDefault();
      ed.run(id);
    });
    bar.append(b);
  }
}
