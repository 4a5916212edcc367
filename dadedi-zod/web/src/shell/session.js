// The open DOCX's collaborative model as the page holds it: the model session (its op list drives
// the worker's renders and the native session), the chart layer over the pages, and the peers
// chip of the other windows.
import { createModelSession } from '../model/session.js';
import { makeModel, MODEL_PARAM, MODEL_SCRIPT } from '../model/make.js';
import { createWasmDoc } from '../model/wasmdoc.js';
import { createChartLayer } from '../model/chartlayer.js';
import { $ } from './dom.js';

function drawPeers(list) {
  const row = $('peersRow');
  row.replaceChildren(...list.map((p) => {
    const dot = document.createElement('span');
    dot.className = 'peer';
    dot.style.background = p.color;
    dot.textContent = (p.id || '?').charAt(0).toUpperCase();
    dot.title = p.self ? 'bạn' : p.id;
    return dot;
  }));
  $('peersCount').textContent = String(list.length);
}

/** Sets `app.chartLayer` and `app.session`. */
export function installSession(app) {
  const view = app.editor.view;
  app.chartLayer = createChartLayer({
    host: $('view'),
    getModel: () => app.session.model,
    render: (spec, w, h) => (app.docWorker && app.docWorker.ready ? app.docWorker.chart(spec, w, h) : Promise.resolve(null)),
  });

  app.session = createModelSession({
    room: app.address.ROOM,
    peer: app.PEER,
    peerColor: app.PEER_COLOR,
    mode: app.MODE,
    fetch: (...a) => fetch(...a),
    makeModel: () => makeModel({ script: app.query.get(MODEL_PARAM) === MODEL_SCRIPT,
      createWasmDoc, fetch: (u) => fetch(u), status: (t, sticky) => app.status(t, sticky) }),
    status: (...a) => app.status(...a),
    toast: (...a) => app.toast(...a),
    // Until the worker has laid the document out, the native answers keep the pages current.
    engineReady: () => app.workerDraws(),
    scheduleRender: () => { if (app.docWorker) app.docWorker.scheduleLocalRender(); },
    stopEngine: () => app.stopWorker(),
    firstPageShown: () => view.firstPageShown(),
    startEngine: () => {
      const ticket = app.loadTicket;
      view.firstPageShown().then(() => { if (ticket === app.loadTicket && app.session.model) app.startWorker(); });
    },
    onManifest: (p) => { app.setManifest(p); },
    showNative: (p) => {
      const fresh = app.takeFreshPages();
      const top = $('view').scrollTop;
      app.showPages(p, fresh);
      $('view').scrollTop = top;
      app.chartLayer.draw();
    },
    onModelChange: (texts, origin) => {
      app.editor.onModelChange(texts, origin);
      app.noteEdit(origin !== 'remote');
    },
    getCaret: () => view.caret,
    onVerify: (match) => {
      const b = $('verifyBadge');
      b.hidden = match === undefined;
      b.textContent = match ? 'khớp' : match === false ? 'lệch' : '';
    },
    onPeers: (list) => {
      drawPeers(list);
      view.repaintAll();
    },
    onJoin: () => { app.join(); },
    onBaked: () => {
      app.setVezuzoMode('docx');
      app.noteEdit();
    },
    awaitModel: () => app.editor.awaitModel(),
    modelReady: () => app.editor.modelReady(),
    restoreDraft: (model, fp) => app.restoreDraft(model, fp),
    autosaveHook: (model) => app.autosaveHook(model),
    clearDraft: () => app.clearDraft(),
    chartLayer: app.chartLayer,
    // The document's editing restriction: the model refuses what it forbids, and every change
    // that replaces the document is checked. It stands in front of tracked changes, which mark
    // what it lets through.
    wrapModel: (m) => app.editor.protect.wrap(app.editor.wrapModel ? app.editor.wrapModel(m) : m),
    refuseChange: (route, change) => app.editor.protect.refusesChange(route, change),
    onDocInfo: (info) => {
      app.editor.protect.setInfo(info);
      // The ribbon's page switches (border, odd and even pages) read this.
      if (app.ribbonRefresh) app.ribbonRefresh();
    },
  });
}
