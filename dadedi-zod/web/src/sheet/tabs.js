// The grid's sheets: the tabs under the grid, switching to a sheet and adding one, the size line
// and the notice of what the grid does not show.
import { getJson, postJson } from './requests.js';
import { $, button } from '../shell/dom.js';

/** The sheets of the grid `g`. */
export function gridTabs(g) {
  const { vs, app } = g;

  function tab(text, title, cls, onClick) {
    const b = button(text, null, onClick);
    b.className = cls;
    b.title = title;
    return b;
  }

  // The element of `id` under the grid, made there when it is not yet.
  function underGrid(id, cls, role) {
    let el = $(id);
    if (!el) {
      el = document.createElement('div');
      el.id = id;
      el.className = cls;
      el.setAttribute('role', role);
      g.view().after(el);
    }
    return el;
  }

  function renderSheetTabs() {
    const bar = underGrid('sheetTabs', 'sheettabs', 'tablist');
    bar.replaceChildren();
    if (!vs.names || !vs.names.length) return;
    vs.names.forEach((name, i) => {
      const shown = name || `Sheet${i + 1}`;
      const b = tab(shown, shown, `sheettab${i === vs.active ? ' active' : ''}`, () => switchSheet(i));
      b.setAttribute('role', 'tab');
      b.setAttribute('aria-selected', String(i === vs.active));
      bar.append(b);
    });
    const add = tab('+', 'Thêm trang tính', 'sheettab add', () => addSheet());
    add.setAttribute('aria-label', 'Thêm trang tính');
    bar.append(add);
  }

  function sizeLine() {
    const m = $('mPages');
    if (m && vs.extent) m.textContent = `${vs.extent.maxRow}×${vs.extent.maxCol} ô`;
  }

  async function switchSheet(i) {
    if (i === vs.active && vs.extent) return true;
    g.status('đang mở trang tính', false);
    let j;
    try { j = await getJson('/xlsx-sheet', { sheet: i }); } catch { j = null; }
    if (!j || !j.ok || !j.extent) {
      if (j) g.fail('lỗi: ', j, 'lỗi mở trang tính');
      else g.status('lỗi mở trang tính', true);
      return false;
    }
    g.showSheet(j.extent, j.v, true);
    showNotice(j.notice);
    sizeLine();
    const name = vs.names[vs.active];
    g.status(`đã mở — ${name || 'trang tính'}`);
    return true;
  }

  async function addSheet() {
    g.status('đang thêm trang tính', false);
    let j;
    try { j = await postJson('/xlsx-sheetop', { op: 'add' }); } catch { g.status('lỗi thêm trang tính', true); return; }
    if (j && j.ok && j.extent && typeof j.index === 'number') {
      vs.changedSinceOpen = true;
      g.showSheet(j.extent, j.v, true);
      showNotice('');
      sizeLine();
      app.toast('Đã thêm trang tính', 'ok');
      g.status('đã thêm trang tính');
    } else g.status(j && j.error ? `lỗi: ${j.error}` : 'không thêm được trang tính', true);
  }

  // What the grid does not show of the sheet, said under it (outside the scrolled grid, so the
  // headers stay over their cells).
  function showNotice(text) {
    if (!text) {
      const n = $('sheetNotice');
      if (n) n.remove();
      return;
    }
    underGrid('sheetNotice', 'loadnotice sheetnotice', 'alert').textContent = text;
  }

  return { renderSheetTabs, switchSheet, addSheet, showNotice };
}
