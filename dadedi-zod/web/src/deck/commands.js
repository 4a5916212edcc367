// The presentation editor's entries in the command table (editor kind "deck") and its keys: the
// slide show from the current slide, the deck's own undo and redo, and the insertions into the
// current slide (text box, table, picture).
import { forEditor } from '../commands.js';

const hasSlides = (d) => !!(d.state && d.state.slideIsDeck && d.state.imgs.length);
const editable = (d) => !!(d.state && d.state.sheetEditable);
const canInsert = (d) => editable(d) && hasSlides(d);
// Insertions go to the current slide (one-based), as the strip's menu does for its slide.
const current = (d) => d.currentSlideIndex() + 1;

/** Registers the deck's commands. */
export function registerDeckCommands(table, d) {
  table.registerAll(forEditor('deck', {
    'view.present': { run: () => d.presentStart(d.currentSlideIndex()), enabled: () => hasSlides(d) },
    'edit.undo': { run: () => d.pptxUndo(), enabled: () => editable(d) },
    'edit.redo': { run: () => d.pptxRedo(), enabled: () => editable(d) },
    'insert.textBox': { run: () => d.pptxAddText(current(d)), enabled: () => canInsert(d) },
    'insert.table': { run: () => d.pptxInsertTable(current(d)), enabled: () => canInsert(d) },
    'insert.picture': { run: () => d.pptxInsertPicture(current(d)), enabled: () => canInsert(d) },
  }));
}

const typing = (t) => !!t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.tagName === 'SELECT' || t.isContentEditable);

/**
 * The deck's keys of the page: Mod+Shift+P starts the show; Mod+Z, Mod+Shift+Z and Mod+Y outside
 * text fields undo and redo. Returns the command id a key runs, or null.
 */
export function deckKeyCommand(e) {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return null;
  const key = typeof e.key === 'string' ? e.key.toLowerCase() : '';
  if (key === 'p' && e.shiftKey) return 'view.present';
  if (typing(e.target)) return null;
  if (key === 'z') return e.shiftKey ? 'edit.redo' : 'edit.undo';
  if (key === 'y' && !e.shiftKey) return 'edit.redo';
  return null;
}
