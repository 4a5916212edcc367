// The grid's in-cell editor: an input over one cell, styled as the cell, filled with its input
// text (or the key that opened it), written back as one change on Enter, Tab or leaving it.
import { MAX_ROWS, MAX_COLS, a1 } from './logic.js';
import { getJson } from './requests.js';

/** The in-cell editor of the grid `g`. */
export function gridCellEditor(g) {
  const { vs, hooks } = g;

  function closeEditor() {
    const ed = vs.editor;
    if (!ed) return;
    vs.editor = null;
    ed.closed = true;
    ed.input.remove();
  }

  async function styleEditor(ed, sheet, r, c) {
    let j;
    try { j = await getJson('/xlsx-cellstyle', { sheet, r, c }); } catch { return; }
    if (ed.closed || !j || j.ok === false) return;
    const st = ed.input.style;
    const size = Number(j.size) || 11;
    const box = g.cellRect(r, c);
    st.fontSize = `${size * 96 / 72 * vs.zoom}px`;
    st.lineHeight = `${Math.max(box.h - 2, 12)}px`;
    st.fontWeight = j.bold ? '700' : '400';
    st.fontStyle = j.italic ? 'italic' : 'normal';
    st.color = j.color || '#111';
    st.background = j.fill || '#fff';
    if (j.halign === 'center' || j.halign === 'right') st.textAlign = j.halign;
    else st.textAlign = 'left';
  }

  // The editor's input over cell (r, c): a new one, or the key sink an input method composes in.
  function editorInput(r, c, adopt) {
    const input = adopt || document.createElement('input');
    if (adopt) g.releaseSink(adopt);
    input.className = 'celledit';
    input.type = 'text';
    input.spellcheck = false;
    input.setAttribute('aria-label', `ô ${a1(r, c)}`);
    const box = g.cellRect(r, c);
    Object.assign(input.style, {
      left: `${box.x}px`, top: `${box.y}px`, width: `${Math.max(40, box.w)}px`, height: `${box.h}px`,
      fontSize: `${11 * 96 / 72 * vs.zoom}px`, lineHeight: `${Math.max(box.h - 2, 12)}px`,
    });
    return input;
  }

  function vsEditCell(sheet, c, r, seed, adopt = null) {
    closeEditor();
    if (!vs.sheetEl) return;
    vs.sel = { a: { r, c }, f: { r, c } };
    g.vsScrollIntoView({ r, c });
    // A composing input method keeps its input: the sink becomes the editor.
    const input = editorInput(r, c, adopt);
    const ed = { input, sheet, r, c, start: '', typed: false, closed: false, known: false };
    vs.editor = ed;
    g.drawSel();
    if (!input.isConnected) vs.sheetEl.append(input);
    if (document.activeElement !== input) input.focus({ preventScroll: true });
    g.vsDrawHeaders();
    if (hooks.refreshFxBar) hooks.refreshFxBar();
    if (hooks.updateSheetStatus) hooks.updateSheetStatus();
    g.status(`ô R${r}C${c} — Enter lưu · Esc huỷ`);
    styleEditor(ed, sheet, r, c);
    if (adopt) {
      ed.typed = true;
    } else if (seed) {
      // The typed key replaces the cell's text; what it held is read when the edit is written,
      // so that undo gives it back.
      input.value = seed;
      ed.typed = true;
    } else {
      // The text to edit is the cell's input text, so that what is written back is the same cell;
      // read once the changes before it are written, so that it is the text the cell will hold.
      g.afterChanges(() => g.readInput(sheet, r, c)).then((t) => {
        ed.start = t;
        ed.known = true;
        if (ed.closed || ed.typed) return;
        input.value = t;
        input.select();
      });
    }
    input.addEventListener('input', () => { ed.typed = true; });
    input.addEventListener('keydown', (e) => onEditorKey(ed, e));
    input.addEventListener('blur', () => { if (!ed.closed) commitEditor(ed, 0, 0, true); });
  }

  // The editor's keys stay in it: the grid's and the page's do not see them.
  function onEditorKey(ed, e) {
    e.stopPropagation();
    if (e.isComposing) return;
    if (e.key === 'Enter') { e.preventDefault(); commitEditor(ed, 1, 0); }
    else if (e.key === 'Tab') { e.preventDefault(); commitEditor(ed, 0, e.shiftKey ? -1 : 1); }
    else if (e.key === 'Escape') {
      e.preventDefault();
      closeEditor();
      g.vsSetSel({ r: ed.r, c: ed.c });
      g.status('');
    }
  }

  async function commitEditor(ed, dr, dc, fromBlur = false) {
    if (ed.closed) return;
    const text = ed.input.value;
    const { sheet, r, c } = ed;
    const changed = ed.typed && (!ed.known || text !== ed.start);
    closeEditor();
    const nr = r + dr, nc = c + dc;
    const next = (dr || dc) && nr >= 1 && nc >= 1 && nr <= MAX_ROWS && nc <= MAX_COLS ? { r: nr, c: nc } : null;
    if (!fromBlur) {
      g.vsSetSel(next || { r, c });
      if (next) g.vsScrollIntoView(next);
    } else g.drawSel();
    if (!changed) {
      g.status('');
      if (hooks.refreshFxBar) hooks.refreshFxBar();
      return;
    }
    await g.tracked(() => writeEdit(sheet, r, c, text));
    if (hooks.refreshFxBar) hooks.refreshFxBar(true);
  }

  // An edit's write, inside its change.
  async function writeEdit(sheet, r, c, text) {
    // What the cell holds once the changes before this one are written: the editor's start
    // text may have been read before one of them wrote this cell.
    const before = await g.readInput(sheet, r, c);
    g.status('đang lưu ô');
    const j = await g.setCell(sheet, r, c, text);
    if (j && j.ok && j.extent) {
      vs.fxCache.set(`${sheet}:${r},${c}`, text);
      if (sheet === vs.active) g.vsRefreshTiles(j.extent, j.v, { r0: r, c0: c, r1: r, c1: c }, true);
      if (j.notice && sheet === vs.active) g.showNotice(j.notice);
      g.vsPushHistory([{ r, c, before, after: text }], sheet);
      g.status(`đã lưu ô R${r}C${c}`);
      if (hooks.updateSheetStatus) hooks.updateSheetStatus();
    } else if (j) g.fail('lỗi lưu ô: ', j, 'lỗi lưu ô');
    else g.status('lỗi lưu ô', true);
  }

  return { closeEditor, vsEditCell };
}
