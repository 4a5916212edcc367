// The PDF view: the pages of a `lazyPdf` payload as images, with a markup layer (highlights,
// free-hand ink, text notes) kept as fractions of the page (pdflayer.js) and saved through
// "/pdf-annotate" (pdfsave.js). Only an online document service sends such a payload and serves
// those routes.
import { $ } from '../shell/dom.js';
import { pdfLayers } from './pdflayer.js';
import { saveMarkup } from './pdfsave.js';

const body = document.body;

const TOOLS = [
  ['none', '\u{1F590}', 'Xem (không chú thích)'],
  ['highlight', '\u{1F58A}', 'Tô sáng (kéo chọn)'],
  ['pen', '✎', 'Bút vẽ tự do'],
  ['text', 'T', 'Chèn chữ'],
];

/** The PDF view's functions (the markup state lives in `app.pdf`). */
export function installPdfView(app) {
  const m = { pdfAnnots: [], pdfMarkupTool: 'none', bar: null, layers: [], resize: null, drag: null };
  app.pdf = m;
  const { sizeLayer, redraw, attach } = pdfLayers(app, m);
  const savePdfMarkup = () => saveMarkup(app, m);

  function showPdf(p) {
    const view = app.editor.view;
    const v = encodeURIComponent(p.v ?? 0);
    view.showImages(p.pageCount || 0, p.dims || [], (i) => `/pdf-page?page=${i + 1}&v=${v}`);
    for (const img of view.vpages) {
      const wrap = document.createElement('div');
      wrap.className = 'vpagewrap';
      img.draggable = false;
      img.parentNode.insertBefore(wrap, img);
      wrap.append(img);
    }
    app.loadNotice(p);
    setupPdfMarkup();
    return true;
  }

  function setMarkupTool(tool) {
    m.pdfMarkupTool = tool;
    if (m.bar) for (const b of m.bar.querySelectorAll('.mkbtn[data-tool]')) b.classList.toggle('active', b.dataset.tool === tool);
    body.classList.toggle('pdfmarkupon', tool !== 'none');
    for (const l of m.layers) {
      l.canvas.style.pointerEvents = tool === 'none' ? 'none' : 'auto';
      l.canvas.style.cursor = tool === 'text' ? 'text' : 'crosshair';
    }
  }

  function setupPdfMarkup() {
    teardownPdfMarkup();
    m.resize = new ResizeObserver((entries) => {
      for (const e of entries) {
        const l = m.layers.find((x) => x.img === e.target);
        if (l) sizeLayer(l);
      }
    });
    app.editor.view.vpages.forEach((img, i) => attach(img, i + 1));
    const bar = document.createElement('div');
    bar.id = 'pdfMarkupBar';
    bar.className = 'pdfmarkupbar';
    const mk = (label, title, run, tool) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'mkbtn';
      b.textContent = label;
      b.title = title;
      b.setAttribute('aria-label', title);
      if (tool) b.dataset.tool = tool;
      b.addEventListener('click', run);
      return b;
    };
    for (const [tool, label, title] of TOOLS) bar.append(mk(label, title, () => setMarkupTool(tool), tool));
    bar.append(mk('↶', 'Hoàn tác nét vừa vẽ', () => {
      const a = m.pdfAnnots.pop();
      if (a) redraw(a.page);
    }));
    const save = mk('Lưu chú thích', 'Ghi chú thích vào PDF', () => savePdfMarkup());
    save.classList.add('mksave');
    bar.append(save);
    $('view').after(bar);
    m.bar = bar;
    setMarkupTool('none');
  }

  function teardownPdfMarkup() {
    if (m.resize) m.resize.disconnect();
    m.resize = null;
    for (const l of m.layers) l.canvas.remove();
    m.layers = [];
    m.pdfAnnots = [];
    m.drag = null;
    if (m.bar) m.bar.remove();
    m.bar = null;
    m.pdfMarkupTool = 'none';
    body.classList.remove('pdfmarkupon');
  }

  return { showPdf, setupPdfMarkup, teardownPdfMarkup, setMarkupTool, savePdfMarkup };
}
