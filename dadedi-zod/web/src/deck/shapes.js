// Direct editing of a slide's shapes: the editor's state, wired to the selection and its drags
// (shapesel.js) and the text editor with its format bar (shapetext.js), and the view's mouse and
// keys that reach them.
import { shapeSelection } from './shapesel.js';
import { shapeText } from './shapetext.js';

/** Adds the shape editor's functions to `app.deck` and listens to the view's mouse. */
export function installShapes(app) {
  const d = app.deck;
  const view = document.getElementById('view');
  // The shape editor's state: the open text editor ({ ta, page, shape, done }) and the format bar.
  const ss = { d, view, editor: null, fmtBar: null };
  const sel = shapeSelection(app, ss, (page, i) => text.openShapeTextarea(page, i));
  const text = shapeText(app, ss, sel);
  const { selectShapeAt, clearShapeSel } = sel;
  const { openShapeTextarea } = text;

  // A press on a slide image of an editable deck selects the shape under it.
  view.addEventListener('mousedown', (e) => {
    const s = d.state;
    if (!s || !s.sheetEditable || e.button !== 0) return;
    const img = e.target.closest && e.target.closest('img.vpage');
    if (!img || img.dataset.slide === undefined) return;
    const page = Number(img.dataset.slide) + 1;
    if (ss.editor && ss.editor.page === page) return;
    e.preventDefault();
    selectShapeAt(page, e.clientX, e.clientY);
  });

  // The slide's menu is the ss.editor's own (the strip's, for that slide); a slide that cannot be
  // edited gets none, never the browser's menu of an image.
  view.addEventListener('contextmenu', (e) => {
    const s = d.state;
    const wrap = s && e.target.closest && e.target.closest('.vpagewrap');
    if (!wrap || e.defaultPrevented) return;
    e.preventDefault();
    if (s.sheetEditable && !ss.editor) d.slideMenu(e.clientX, e.clientY, Number(wrap.dataset.slide) + 1);
  });

  // A double-click edits the text under it.
  view.addEventListener('dblclick', (e) => {
    const s = d.state;
    if (!s || !s.sheetEditable || ss.editor) return;
    const wrap = e.target.closest && e.target.closest('.vpagewrap');
    if (!wrap) return;
    const page = Number(wrap.dataset.slide) + 1;
    const hit = selectShapeAt(page, e.clientX, e.clientY);
    if (hit) openShapeTextarea(page, hit.i);
  });

  // Delete and Escape act on the selection when no text field has the keys.
  window.addEventListener('keydown', (e) => {
    const s = d.state;
    if (!s || !s.selShape || ss.editor) return;
    const t = e.target;
    if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.isContentEditable)) return;
    if (e.key === 'Delete' || e.key === 'Backspace') {
      e.preventDefault();
      d.pptxDeleteShape();
    } else if (e.key === 'Escape') {
      clearShapeSel();
    }
  });

  Object.assign(d, {
    selectShapeAt, drawShapeSel: sel.drawShapeSel, clearShapeSel, openShapeTextarea, showShapeFmtBar: text.showShapeFmtBar,
    editingText: () => !!ss.editor, closeShapeEditor: text.closeEditor,
  });
}
