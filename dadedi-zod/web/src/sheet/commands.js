// The spreadsheet editor's commands in the command table, under the ids the menus, palette and
// ribbon use; each entry carries the editor kind "sheet", so that an id the document editor also
// has (undo, copy, find) runs the sheet's while a workbook is shown.
import { forEditor } from '../commands.js';

/** The sheet's commands by id. */
export function sheetCommands(sheet) {
  const { vs, range } = sheet;
  const shown = () => !!vs.extent;
  const hasSel = () => !!vs.extent && !!vs.sel;
  const onSel = (run) => ({ run, enabled: hasSel });
  const paste = onSel(() => range.vsPaste());
  // An undo or redo made while a change is still being written waits for it, so it has that
  // change's entry to take back.
  const pending = () => vs.changesPending() > 0;
  return {
    'edit.undo': { run: () => vs.vsUndo(), enabled: () => vs.vsCanUndo() || pending() },
    'edit.redo': { run: () => vs.vsRedo(), enabled: () => vs.vsCanRedo() || pending() },
    'edit.copy': onSel(() => range.vsCopy()),
    'edit.cut': onSel(() => range.vsCut()),
    'edit.paste': paste,
    'edit.pasteText': paste,
    'edit.pasteSpecial': paste,
    'edit.selectall': { run: () => vs.vsSelectAll(), enabled: shown },
    'select.all': { run: () => vs.vsSelectAll(), enabled: shown },
    'edit.find': { run: () => range.vsFindOpen(), enabled: shown },
    'edit.replace': { run: () => range.vsReplaceOpen(), enabled: shown },
    'data.replace': { run: () => range.vsReplaceOpen(), enabled: shown },
    'data.dedupe': onSel(() => range.vsRemoveDuplicatesConfirm()),
    'data.sortasc': onSel(() => range.vsSortRange(false)),
    'data.sortdesc': onSel(() => range.vsSortRange(true)),
    'format.clear': onSel(() => range.vsClearRange()),
    'format.bold': onSel(() => range.toggle('xBold', 'bold', 'đã in đậm', 'đã bỏ đậm')),
    'format.italic': onSel(() => range.toggle('xItalic', 'italic', 'đã in nghiêng', 'đã bỏ nghiêng')),
    'format.underline': onSel(() => range.toggle('xUnderline', 'underline', 'đã gạch chân', 'đã gạch chân')),
    'para.alignLeft': onSel(() => range.vsSetAlign('left')),
    'para.alignCenter': onSel(() => range.vsSetAlign('center')),
    'para.alignRight': onSel(() => range.vsSetAlign('right')),
    'view.fit': { run: () => vs.vsFit('width'), enabled: shown },
  };
}

/**
 * The grid's keys that run a command: Mod+A selects all, Mod+Z undoes, Mod+Shift+Z and Mod+Y
 * redo, Mod+F finds. Returns the command id a key runs, or null.
 */
export function sheetKeyCommand(e) {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return null;
  const key = typeof e.key === 'string' ? e.key.toLowerCase() : '';
  if (key === 'a') return 'edit.selectall';
  if (key === 'z') return e.shiftKey ? 'edit.redo' : 'edit.undo';
  if (key === 'y') return 'edit.redo';
  if (key === 'f') return 'edit.find';
  return null;
}

/** Registers every command of the spreadsheet editor into the table. */
export function registerSheetCommands(table, sheet) {
  table.registerAll(forEditor('sheet', sheetCommands(sheet)));
}
