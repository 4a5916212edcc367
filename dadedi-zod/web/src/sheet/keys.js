// The grid's input outside the in-cell editor: keys through an invisible input at the active
// cell, and the mouse (select, drag a range, double-click to edit, context menu).
import { MAX_ROWS, MAX_COLS, a1 } from './logic.js';
import { sheetKeyCommand } from './commands.js';

const ARROWS = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] };

/** The keys and mouse of the grid `g`. */
export function gridKeys(g) {
  const { vs, hooks, app } = g;

  // The grid takes keys through an invisible input at the active cell: an input method composes
  // into it, and it becomes that cell's editor when a composition starts, so no letter is lost.
  function makeSink() {
    const sink = document.createElement('input');
    sink.className = 'vsink';
    sink.type = 'text';
    sink.spellcheck = false;
    sink.autocomplete = 'off';
    sink.setAttribute('aria-label', 'ô đang chọn');
    sink.addEventListener('keydown', onKeyDown);
    sink.addEventListener('compositionstart', onCompositionStart);
    // Text that arrives without a key the grid took (a dead key, a paste of the platform's own)
    // starts editing with it.
    sink.addEventListener('input', (e) => {
      if (vs.editor || e.isComposing || !sink.value || !vs.sel) return;
      g.vsEditCell(vs.active, vs.sel.f.c, vs.sel.f.r, '', sink);
    });
    vs.sink = sink;
    return sink;
  }

  /** Stops the sink `input` taking the grid's keys: it became the editor. */
  function releaseSink(input) {
    input.removeEventListener('keydown', onKeyDown);
    input.removeEventListener('compositionstart', onCompositionStart);
    vs.sink = null;
  }

  function focusGrid() {
    if (!vs.sheetEl) return;
    const sink = vs.sink && vs.sink.isConnected ? vs.sink : makeSink();
    if (!sink.isConnected) vs.sheetEl.append(sink);
    sink.value = '';
    if (vs.sel) {
      const b = g.cellRect(vs.sel.f.r, vs.sel.f.c);
      Object.assign(sink.style, { left: `${b.x}px`, top: `${b.y}px`, height: `${b.h}px` });
    }
    sink.focus({ preventScroll: true });
  }

  function moveBy(e) {
    if (!vs.sel) { g.vsSetSel({ r: 1, c: 1 }); return; }
    const [dr, dc] = ARROWS[e.key];
    const f = { r: Math.min(MAX_ROWS, Math.max(1, vs.sel.f.r + dr)), c: Math.min(MAX_COLS, Math.max(1, vs.sel.f.c + dc)) };
    g.vsSetSel(e.shiftKey ? vs.sel.a : f, f);
    g.vsScrollIntoView(f);
    app.announce(a1(f.r, f.c));
  }

  // The in-cell editor takes its own keys (and stops them), so none of these fires while it is open.
  function onKeyDown(e) {
    if (vs.editor || e.target !== vs.sink || e.isComposing || e.key === 'Process') return;
    const mod = e.ctrlKey || e.metaKey;
    const k = e.key;
    if (ARROWS[k] && !mod && !e.altKey) {
      e.preventDefault();
      moveBy(e);
      return;
    }
    if ((k === 'Enter' || k === 'F2') && !mod && vs.sel) {
      e.preventDefault();
      g.vsEditCell(vs.active, vs.sel.f.c, vs.sel.f.r);
      return;
    }
    if ((k === 'Delete' || k === 'Backspace') && !mod && vs.sel) {
      e.preventDefault();
      if (hooks.clearRange) hooks.clearRange();
      return;
    }
    if (mod && !e.altKey) {
      // Select all, undo, redo and find run the sheet's commands of the table; copy, cut and
      // paste come as the page's clipboard events on the grid.
      const id = sheetKeyCommand(e);
      if (id) {
        e.preventDefault();
        app.commands.run(id);
      }
      return;
    }
    if (k.length === 1 && !e.altKey && vs.sel) {
      // An input method's composition starts in the editor that the next input opens.
      e.preventDefault();
      g.vsEditCell(vs.active, vs.sel.f.c, vs.sel.f.r, k);
    }
  }

  // An input method composes before any key names a character: the sink becomes the editor.
  function onCompositionStart() {
    if (vs.editor || !vs.sel || !vs.sink) return;
    g.vsEditCell(vs.active, vs.sel.f.c, vs.sel.f.r, '', vs.sink);
  }

  function onMouseDown(e) {
    if (e.button !== 0 || vs.editor || e.target.classList.contains('celledit') || e.target.classList.contains('vfill')) return;
    e.preventDefault();
    const cell = g.vsCellAtPoint(e.clientX, e.clientY);
    if (e.shiftKey && vs.sel) g.vsSetSel(vs.sel.a, cell);
    else g.vsSetSel(cell);
    const anchor = vs.sel.a;
    const move = (ev) => {
      const f = g.vsCellAtPoint(ev.clientX, ev.clientY);
      if (f.r !== vs.sel.f.r || f.c !== vs.sel.f.c) g.vsSetSel(anchor, f);
    };
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  }

  function onContextMenu(e) {
    e.preventDefault();
    const cell = g.vsCellAtPoint(e.clientX, e.clientY);
    const b = g.selBounds();
    if (!b || cell.r < b.r0 || cell.r > b.r1 || cell.c < b.c0 || cell.c > b.c1) g.vsSetSel(cell);
    if (hooks.contextMenu) hooks.contextMenu(e.clientX, e.clientY);
  }

  function onDoubleClick(e) {
    if (vs.editor) return;
    const cell = g.vsCellAtPoint(e.clientX, e.clientY);
    g.vsEditCell(vs.active, cell.c, cell.r);
  }

  /** Wires the mouse of a new sheet element (and the page's clipboard events on it). */
  function wireSheet(el) {
    el.addEventListener('mousedown', onMouseDown);
    el.addEventListener('dblclick', onDoubleClick);
    el.addEventListener('contextmenu', onContextMenu);
    if (hooks.clipboard) hooks.clipboard(el);
  }

  return { focusGrid, releaseSink, wireSheet };
}
