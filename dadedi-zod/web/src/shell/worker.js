// The engine worker of the open document: pages of an editable document are drawn by it from the
// document's bytes once it is ready; until then (or when it cannot start) they are the native
// page images.
import { FRAME_WAIT_MS, WINDOW_FRAME_WAIT_MS, createDocWorker, engineErrorText, fontsDoneText } from '../engine/docworker.js';
import { opsToTsv } from '../ops/index.js';
import { $ } from './dom.js';

/** Adds `startWorker`, `stopWorker` and `workerDraws` to the app. */
export function installWorker(app) {
  // Whether the engine worker draws the pages: it is ready and has laid the document out.
  const workerDraws = () => !!(app.docWorker && app.docWorker.ready && app.docWorker.layoutVersion > 0);

  function stopWorker() {
    if (app.docWorker) app.docWorker.terminate();
    app.docWorker = null;
  }

  // The view's width, kept from its resizes: reading it for a render right after a key made the
  // page lay itself out before the render could leave.
  let viewWidth = 0;
  if (typeof ResizeObserver === 'function' && $('view')) {
    new ResizeObserver(() => { viewWidth = $('view').clientWidth; }).observe($('view'));
  }

  function startWorker() {
    stopWorker();
    const view = app.editor.view;
    const mine = () => app.docWorker === dw;
    const dw = createDocWorker({
      getOps: () => opsToTsv(app.session.engineSeq()),
      // The window's web view hands worker messages over late: its frames wait longer for the mailbox.
      frameWaitMs: app.IS_DESKTOP ? WINDOW_FRAME_WAIT_MS : FRAME_WAIT_MS,
      hasModel: () => !!app.session.model,
      onReady: () => { if (mine()) app.chartLayer.draw(); },
      getView: () => ({ zoom: app.zoom, mode: view.layoutView, inkHidden: !!view.inkHidden, widthCss: viewWidth || $('view').clientWidth || 900 }),
      currentPage: () => view.current,
      firstPage: () => view.firstPage(),
      isNearView: (i) => view.isNear(i),
      canvasWidth: (i) => view.deviceWidth(i),
      pictureBase: (i, scaleMilli) => view.pictureBase(i, scaleMilli),
      seenRows: (i) => view.seenRasterRows(i),
      onStaleRendered: (r) => { if (mine()) view.applyStaleRender(r); },
      onRendered: (r) => {
        if (!mine()) return;
        app.editor.applyRender(r);
        // The font readout reads the laid-out fonts: a style change shows once its layout is here
        // (and its picture: the readout waits for the page).
        if (app.toolbar) app.editor.later('toolbar', () => app.toolbar.refresh());
        if (app.fontsGranted() && !app.sentFaces.size) app.loadDeviceFonts();
      },
      onPage: (pic) => { if (mine()) view.putPicture(pic.i, pic.w, pic.h, pic.rgba, pic); },
      onFontsDone: (count) => { if (mine()) app.status(fontsDoneText(count), true); },
      onError: (message) => {
        if (!mine()) return;
        if (!dw.ready) {
          // No engine in this page: the native page images stay.
          if (app.DEBUG) app.report(`engine worker: ${message}`);
          return;
        }
        app.status(engineErrorText(message), true);
      },
    });
    app.docWorker = dw;
    dw.initWasm(app.docId);
  }

  Object.assign(app, { startWorker, stopWorker, workerDraws });
}
