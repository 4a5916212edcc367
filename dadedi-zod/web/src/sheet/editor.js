// The spreadsheet editor of the page: the grid, its formula bar and status figures, and the range
// commands, put together; the viewer of a virtual-sheet payload.
import { createGrid } from './grid.js';
import { mountFxBar } from './fxbar.js';
import { createRange } from './range.js';
import { createWorkerTiles } from './workertiles.js';
import { showCtx } from '../doc/menus.js';
import { $ } from '../shell/dom.js';

/** Builds the editor, puts its viewer in `app.viewers.sheet` and returns it. */
export function installSheet(app) {
  const hooks = {};
  const vs = createGrid(app, hooks);
  const fx = mountFxBar(vs, app);
  const range = createRange(vs, app);
  if (app.query && app.query.get('wasmsheet') === '1' && typeof Worker !== 'undefined') {
    vs.workerTiles = createWorkerTiles({
      getBytes: async () => {
        const f = app.currentFile;
        return f && f.size > 0 ? f.arrayBuffer() : null;
      },
    });
  }
  Object.assign(hooks, {
    refreshFxBar: fx.refreshFxBar,
    updateSheetStatus: fx.updateSheetStatus,
    selChanged: range.selChanged,
    clearRange: range.vsClearRange,
    fillStart: range.vsFillStart,
    clipboard: range.installClipboard,
    contextMenu: (x, y) => showCtx(x, y, range.contextMenuItems()),
  });
  range.mountToolbar((id) => app.commands.run(id));
  $('fitHBtn').addEventListener('click', () => vs.vsFit('height'));

  app.viewers.sheet = (p) => {
    if (!p.extent) return false;
    vs.showVirtualSheet(p.extent, p.v);
    vs.showNotice(p.notice || p.loadNotice || '');
    return true;
  };
  const sheet = { vs, fx, range };
  app.sheet = sheet;
  return sheet;
}
