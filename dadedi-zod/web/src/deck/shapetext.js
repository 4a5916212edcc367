// Editing a shape's text in place: a text field over the shape with its text's look, Enter saving
// and Escape dropping the change, and the format bar (bold, italic, underline, colour) above it.
import { place, shapeReads } from './shapesel.js';

/** The text editor of the shape editor `ss` (`ss.editor`, `ss.fmtBar`); `sel` redraws the selection. */
export function shapeText(app, ss, sel) {
  const { d } = ss;
  const { shapeOf, scaleOf } = shapeReads(d);

  function closeEditor(save) {
    const ed = ss.editor;
    if (!ed || ed.done) return null;
    ed.done = true;
    ss.editor = null;
    const text = ed.ta.value;
    ed.ta.remove();
    // The shape stays selected.
    sel.drawShapeSel();
    const sh = shapeOf(ed.page, ed.shape);
    if (save && sh && text !== sh.t) return d.pptxSetText(ed.page, ed.shape, text);
    return null;
  }

  function hideFmtBar() {
    if (ss.fmtBar) ss.fmtBar.hidden = true;
  }

  /** The text editor over shape `i` of slide `page`, with the shape's text selected. */
  function openShapeTextarea(page, i) {
    const sh = shapeOf(page, i);
    const wrap = d.state.wraps[page - 1];
    if (!sh || !wrap) return;
    closeEditor(true);
    const k = scaleOf(page);
    const ta = document.createElement('textarea');
    ta.className = 'celledit shapeedit';
    place(ta, sh, k);
    ta.value = sh.t || '';
    if (sh.sz > 0) ta.style.fontSize = `${(sh.sz / k).toFixed(2)}px`;
    ta.style.fontFamily = `${sh.f ? `"${sh.f}", ` : ''}"Be Vietnam Pro", system-ui, sans-serif`;
    if (sh.b) ta.style.fontWeight = '700';
    if (sh.it) ta.style.fontStyle = 'italic';
    if (sh.c) ta.style.color = `#${sh.c}`;
    ta.style.textAlign = { c: 'center', r: 'right', j: 'justify' }[sh.al] || 'left';
    for (const el of wrap.querySelectorAll('.shapesel')) el.remove();
    wrap.append(ta);
    const ed = { ta, page, shape: i, done: false };
    ss.editor = ed;
    ta.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && !e.shiftKey) {
        e.preventDefault();
        closeEditor(true);
        hideFmtBar();
      } else if (e.key === 'Escape') {
        e.preventDefault();
        closeEditor(false);
        hideFmtBar();
      }
      e.stopPropagation();
    });
    ta.addEventListener('blur', () => {
      // The editor that was closed by a key has committed already.
      closeEditor(true);
      setTimeout(hideFmtBar, 200);
    });
    ta.focus();
    ta.select();
    showShapeFmtBar(ta, page, i);
    app.status(`sửa chữ (khối ${i}) — Enter lưu · Shift+Enter xuống dòng · Esc huỷ`, true);
  }

  function showShapeFmtBar(ta, page, i) {
    if (!ss.fmtBar) {
      ss.fmtBar = document.createElement('div');
      ss.fmtBar.id = 'shapefmtbar';
      ss.fmtBar.className = 'shapefmtbar';
      const btn = (label, prop, css) => {
        const b = document.createElement('button');
        b.type = 'button';
        b.textContent = label;
        b.title = label;
        b.style.cssText = css;
        b.dataset.prop = prop;
        b.addEventListener('mousedown', (e) => {
          e.preventDefault();
          if (ss.fmtBar.target) d.pptxSetFmt(ss.fmtBar.target.page, ss.fmtBar.target.i, prop);
        });
        return b;
      };
      const lab = document.createElement('label');
      lab.className = 'shapefmt-color';
      lab.title = 'màu chữ';
      lab.textContent = 'A';
      const color = document.createElement('input');
      color.type = 'color';
      color.value = '#c0392b';
      color.setAttribute('aria-label', 'màu chữ');
      color.addEventListener('mousedown', (e) => e.stopPropagation());
      color.addEventListener('change', () => {
        if (ss.fmtBar.target) d.pptxSetFmt(ss.fmtBar.target.page, ss.fmtBar.target.i, `color:${color.value.slice(1).toUpperCase()}`);
      });
      lab.append(color);
      ss.fmtBar.append(btn('đậm', 'bold:1', 'font-weight:700'), btn('nghiêng', 'italic:1', 'font-style:italic'),
        btn('gạch chân', 'underline:1', 'text-decoration:underline'), lab);
      document.body.append(ss.fmtBar);
    }
    ss.fmtBar.target = { page, i };
    ss.fmtBar.hidden = false;
    const r = ta.getBoundingClientRect();
    ss.fmtBar.style.left = `${Math.max(8, r.left)}px`;
    ss.fmtBar.style.top = `${Math.max(8, r.top - 42)}px`;
  }

  return { closeEditor, openShapeTextarea, showShapeFmtBar };
}
