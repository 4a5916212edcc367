// The commands on the selected range of the grid, put together: formats (formats.js), the toolbar
// (toolbar.js), the clipboard (clipboard.js), the fill handle (fill.js), sorting, duplicates, find
// and replace (data.js), and the grid's context menu. Cell contents are written through the
// grid's `vsWriteCells` or inside one of its changes, so each command is one undo entry.
import { rangeFormats } from './formats.js';
import { rangeClipboard } from './clipboard.js';
import { rangeFill } from './fill.js';
import { rangeData } from './data.js';
import { mountToolbar } from './toolbar.js';

export { parseHtmlTable } from './clipboard.js';

/** The range commands over the grid `vs`. */
export function createRange(vs, app) {
  const st = {
    clip: null, // { tsv, sheet, rect, inputs }
    findQuery: '', findMatches: [], findIdx: -1,
    freeze: null,
    toggles: { xBold: false, xItalic: false, xUnderline: false, xStrike: false, xWrap: false },
  };
  const x = { vs, app, st };
  Object.assign(x, rangeFormats(x), rangeClipboard(x), rangeFill(x), rangeData(x));

  // The grid's context menu.
  function contextMenuItems() {
    const has = () => !!vs.sel;
    return [
      { label: 'Hoàn tác', enabled: () => vs.vsCanUndo(), run: () => vs.vsUndo() },
      { label: 'Làm lại', enabled: () => vs.vsCanRedo(), run: () => vs.vsRedo() },
      '-',
      { label: 'Sao chép', enabled: has, run: () => x.vsCopy() },
      { label: 'Xoá nội dung', hint: 'Delete', enabled: has, run: () => x.vsClearRange() },
      '-',
      { label: 'Đậm', enabled: has, run: () => x.vsSetBold(true) },
      { label: 'Bỏ đậm', enabled: has, run: () => x.vsSetBold(false) },
      { label: 'Căn trái', enabled: has, run: () => x.vsSetAlign('left') },
      { label: 'Căn giữa', enabled: has, run: () => x.vsSetAlign('center') },
      { label: 'Căn phải', enabled: has, run: () => x.vsSetAlign('right') },
      '-',
      { label: 'Sắp xếp tăng dần', enabled: has, run: () => x.vsSortRange(false) },
      { label: 'Sắp xếp giảm dần', enabled: has, run: () => x.vsSortRange(true) },
      '-',
      { label: 'Sửa ô', hint: 'Enter', enabled: has, run: () => vs.vsEditCell(vs.active, vs.sel.f.c, vs.sel.f.r) },
    ];
  }

  return {
    st, vsApplyFmt: x.vsApplyFmt, vsSetBold: x.vsSetBold, vsSetAlign: x.vsSetAlign, vsDecAdjust: x.vsDecAdjust,
    vsInsertSum: x.vsInsertSum, vsMergeSel: x.vsMergeSel, vsToggleFreeze: x.vsToggleFreeze, vsClearRange: x.vsClearRange,
    vsCut: x.vsCut, vsCopy: x.vsCopy, vsPaste: x.vsPaste, vsPasteTsv: x.vsPasteTsv, vsPasteGrid: x.vsPasteGrid,
    pasteData: x.pasteData, vsFillStart: x.vsFillStart, vsApplyFill: x.vsApplyFill, vsSortRange: x.vsSortRange,
    vsFind: x.vsFind, vsFindOpen: x.vsFindOpen, vsReplaceOpen: x.vsReplaceOpen, vsReplaceAll: x.vsReplaceAll,
    vsRemoveDuplicatesConfirm: x.vsRemoveDuplicatesConfirm, installClipboard: x.installClipboard,
    mountToolbar: (run) => mountToolbar(x, run), selChanged: x.selChanged, contextMenuItems, toggle: x.toggle,
  };
}
