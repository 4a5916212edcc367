// The status bar's zoom controls and the view's page actions: zoom by slider, steps, presets, fit
// and dialog; go to a page; a page as PNG.
import { clampZoom, fitWidthZoom, stepZoom } from './zoom.js';
import { showCtx } from '../doc/menus.js';
import { download } from './actions.js';
import { $ } from './dom.js';

const body = document.body;

/** Adds `setZoom`, `fitWidth`, `zoomToPage`, `zoomDialog`, `goToPagePrompt` and `exportPagePng`; wires the controls. */
export function installViewControls(app) {
  const view = app.editor.view;

  function setZoom(z) {
    app.noteZoom(clampZoom(z));
    $('zoomRange').value = String(Math.round(app.zoom * 100));
    $('zoomPct').textContent = `${Math.round(app.zoom * 100)}%`;
    if (body.classList.contains('sheetmode') && app.sheet) app.sheet.vs.vsSetZoom(app.zoom);
    else view.applyZoom(app.zoom);
    app.announce(`Thu phóng ${Math.round(app.zoom * 100)}%`);
  }

  function fitWidth() {
    if (body.classList.contains('sheetmode') && app.sheet) return app.sheet.vs.vsFit('width');
    if (body.classList.contains('viewmode')) return setZoom(1);
    const d = app.lastMan && app.lastMan.dims && app.lastMan.dims[0];
    if (d) setZoom(fitWidthZoom($('view').clientWidth, d.w));
  }

  // One page's height (1) or two pages side by side (2) in the view.
  function zoomToPage(n) {
    const d = (app.lastMan && app.lastMan.dims && app.lastMan.dims[0]) || view.pageDim;
    const w = d.w / (300 / 96);
    const h = d.h / (300 / 96);
    const v = $('view');
    const z = n === 2 ? (v.clientWidth - 80) / (2 * w) : (v.clientHeight - 40) / h;
    setZoom(Math.min(2, Math.max(0.25, z)));
  }

  async function zoomDialog() {
    const a = await app.openDialog('Thu phóng', null, { type: 'number', placeholder: '10–500 %', value: String(Math.round(app.zoom * 100)) }, 'OK', 'Huỷ');
    const pct = Number(a);
    if (a !== null && a !== '' && Number.isFinite(pct)) setZoom(Math.min(2, Math.max(0.25, Math.min(500, Math.max(10, pct)) / 100)));
  }

  async function goToPagePrompt() {
    const n = view.pageCount;
    if (!n) return;
    const a = await app.openDialog('Đi tới trang', null, { type: 'number', placeholder: `1–${n}` }, 'Đi', 'Huỷ');
    const k = Number(a);
    if (a !== null && a !== '' && Number.isFinite(k)) view.goToPage(Math.round(k) - 1);
  }

  async function exportPagePng() {
    const r = await view.exportPagePng(app.docName);
    if (r && r.blob) download(r.blob, r.name);
  }

  $('zoomRange').addEventListener('input', () => setZoom(Number($('zoomRange').value) / 100));
  $('zoomIn').addEventListener('click', () => setZoom(stepZoom(app.zoom, 1)));
  $('zoomOut').addEventListener('click', () => setZoom(stepZoom(app.zoom, -1)));
  $('fitBtn').addEventListener('click', fitWidth);
  // The percentage label offers the presets.
  $('zoomPct').addEventListener('click', (e) => {
    const items = [50, 75, 100, 125, 150, 200].map((p) => ({ label: `${p}%`, run: () => setZoom(p / 100) }));
    showCtx(e.clientX, e.clientY, [...items, '-', { label: 'Vừa rộng', run: fitWidth }]);
  });

  Object.assign(app, { setZoom, fitWidth, zoomToPage, zoomDialog, goToPagePrompt, exportPagePng });
}
