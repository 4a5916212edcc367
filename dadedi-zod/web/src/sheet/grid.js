// The spreadsheet grid: the open workbook of the native session shown as tile images of 40 rows by
// 30 columns, with headers, selection, the in-cell editor, sheet tabs, zoom and the undo history.
// The workbook lives natively: every read is a request, every change a request that answers with
// the new version and geometry, after which the shown tiles are re-addressed. Workbook texts go
// into the page as text only. This file holds the grid's state and puts its parts together:
// tiles.js, headers.js and selection.js draw; keys.js and celledit.js take input; requests.js
// reads and writes; history.js undoes; tabs.js switches sheets.
import { VS_SCALE } from './logic.js';
import { gridRequests, getJson, postJson } from './requests.js';
import { gridTiles } from './tiles.js';
import { gridHeaders } from './headers.js';
import { gridSelection } from './selection.js';
import { gridKeys } from './keys.js';
import { gridCellEditor } from './celledit.js';
import { gridHistory } from './history.js';
import { gridTabs } from './tabs.js';
import { $ } from '../shell/dom.js';

/**
 * The state of one grid, by part. Other modules (formula bar, range commands, scripts) and the
 * browser tests read these fields on the grid's object, so they stay at its top level.
 */
function gridState() {
  return {
    // The workbook shown: the active sheet's extent (geometry and used range), the workbook's
    // version, the active sheet's index and every sheet's name.
    extent: null, version: 0, active: 0, names: [],
    // What is known of the cells: display texts by "r,c" (`vals`), input texts by "sheet:r,c"
    // (`fxCache`), the selection's read for the status figures and copy (`selData`), the count of
    // changes (a read begun before one is stale) and whether anything changed since opening.
    vals: new Map(), fxCache: new Map(), selData: null, changes: 0, changedSinceOpen: false,
    // The view: zoom, tile images by key, the sheet element with its selection box, fill handle
    // and key sink, the pending scroll frame, and the worker that can paint tiles.
    zoom: 1, tiles: new Map(), sheetEl: null, selBox: null, fillEl: null, sink: null, frame: 0, workerTiles: null,
    // The selection ({ a: anchor, f: focus }) and the open in-cell editor.
    sel: null, editor: null,
    // Undo history; `applying` while an entry is undone or redone (its writes record nothing).
    undoStack: [], redoStack: [], applying: false,
    // The change queue: the last change's promise and how many are made and not finished.
    queue: { tail: Promise.resolve(), pending: 0 },
  };
}

/**
 * The grid of one page. `app` gives status, toast, toastWithAction, announce, the command table
 * and the zoom controls; `hooks` get the formula bar and status figures (`refreshFxBar`,
 * `updateSheetStatus`), the toolbar toggles' reset (`selChanged`), clearing, the fill handle,
 * the clipboard events and the context menu.
 */
export function createGrid(app, hooks = {}) {
  const vs = gridState();
  // The grid's parts call each other through `g`, which every part's functions join.
  const g = {
    vs, app, hooks,
    view: () => $('view'),
    scale: () => VS_SCALE * vs.zoom,
    status: (t, sticky) => app.status(t, !!sticky),
    fail: (prefix, j, fallback) => g.status(j && j.error ? `${prefix}${j.error}` : fallback, true),
  };
  Object.assign(g, gridRequests(g), gridTiles(g), gridHeaders(g), gridSelection(g), gridKeys(g),
    gridCellEditor(g), gridHistory(g), gridTabs(g));

  function showSheet(extent, v, keepHistory) {
    g.closeEditor();
    vs.extent = extent;
    vs.version = v ?? 0;
    vs.active = extent.sheet || 0;
    vs.names = extent.sheets || [];
    vs.vals.clear();
    vs.selData = null;
    vs.tiles.clear();
    vs.sel = null;
    vs.selBox = null;
    vs.fillEl = null;
    vs.sink = null;
    if (!keepHistory) {
      vs.undoStack.length = 0;
      vs.redoStack.length = 0;
      vs.fxCache.clear();
      vs.zoom = 1;
    }
    g.updateUndoButtons();
    const el = document.createElement('div');
    el.className = 'vsheet';
    el.tabIndex = 0;
    el.setAttribute('role', 'grid');
    el.setAttribute('aria-label', 'trang tính');
    g.wireSheet(el);
    vs.sheetEl = el;
    const host = g.view();
    host.replaceChildren(el);
    g.vsSizeSheet();
    host.scrollTop = 0;
    host.scrollLeft = 0;
    g.installHeaderEvents();
    g.renderSheetTabs();
    g.vsRenderVisible();
    if (hooks.refreshFxBar) hooks.refreshFxBar();
    if (hooks.updateSheetStatus) hooks.updateSheetStatus();
    // The keys go to the grid again (undo right after a row operation, say).
    g.focusGrid();
  }
  g.showSheet = showSheet;

  /** Opens a workbook's payload: its active sheet's extent at version v. */
  function showVirtualSheet(extent, v) {
    vs.fxCache.clear();
    vs.changedSinceOpen = false;
    showSheet(extent, v, false);
    if (vs.workerTiles) vs.workerTiles.opened(vs, () => { g.dropTiles(); g.vsRenderVisible(); });
  }

  g.view().addEventListener('scroll', () => {
    if (!vs.sheetEl || !document.body.classList.contains('sheetmode') || vs.frame) return;
    vs.frame = requestAnimationFrame(() => {
      vs.frame = 0;
      g.vsRenderVisible();
    });
  }, { passive: true });
  window.addEventListener('resize', () => {
    if (!vs.sheetEl || !document.body.classList.contains('sheetmode')) return;
    g.vsSizeSheet();
    g.vsRenderVisible();
  });

  Object.assign(vs, {
    showVirtualSheet, vsSetZoom: g.vsSetZoom, vsFit: g.vsFit, vsSizeSheet: g.vsSizeSheet, vsDrawHeaders: g.vsDrawHeaders,
    vsUndo: g.vsUndo, vsRedo: g.vsRedo, tracked: g.tracked, afterChanges: g.afterChanges, writeCellsNow: g.writeCells,
    changesPending: g.changesPending, vsCanUndo: g.vsCanUndo, vsCanRedo: g.vsCanRedo, vsPushHistory: g.vsPushHistory,
    vsEditCell: g.vsEditCell, vsCellAtPoint: g.vsCellAtPoint, vsSetSel: g.vsSetSel, vsSelBounds: g.selBounds,
    vsScrollIntoView: g.vsScrollIntoView, vsRefreshTiles: g.vsRefreshTiles, vsEnsureVals: g.vsEnsureVals,
    vsWriteCells: g.vsWriteCells, vsRowColOp: g.vsRowColOp, vsSelectAll: g.vsSelectAll, showNotice: g.showNotice,
    focusGrid: g.focusGrid, switchSheet: g.switchSheet, addSheet: g.addSheet, readRange: g.readRange,
    readInput: g.readInput, setCell: g.setCell, cellRect: g.cellRect, rangeRect: g.rangeRect, drawSel: g.drawSel,
    renderSheetTabs: g.renderSheetTabs, getJson, postJson, closeEditor: g.closeEditor,
  });
  return vs;
}
