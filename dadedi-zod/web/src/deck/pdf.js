// The PDF view: the pages of a `lazyPdf` payload as images, with a markup layer (highlights,
// free-hand ink, text notes) kept as fractions of the page and saved through "/pdf-annotate".
// Only an online document service sends such a payload and serves those routes.
import { $ } from '../shell/dom.js';
import { addAnnotation, clamp01, PDF_MARKUP_COLORS } from './markup.js';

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

  function draw(layer) {
    const c = layer.canvas;
    const g = c.getContext('2d');
    const W = c.width;
    const H = c.height;
    g.clearRect(0, 0, W, H);
    const rgb = (a, alpha = 1) => `rgba(${a.map((x) => Math.round(x * 255)).join(',')},${alpha})`;
    const list = m.pdfAnnots.filter((a) => a.page === layer.page);
    if (m.drag && m.drag.page === layer.page && m.drag.kind === 'highlight') list.push({ ...m.drag, preview: true });
    if (m.drag && m.drag.page === layer.page && m.drag.kind === 'ink') list.push(m.drag);
    for (const a of list) {
      if (a.kind === 'highlight') {
        g.fillStyle = rgb(a.rgb, a.preview ? 0.3 : 0.35);
        for (const [x0, y0, x1, y1] of a.rects) g.fillRect(x0 * W, y0 * H, (x1 - x0) * W, (y1 - y0) * H);
      } else if (a.kind === 'ink') {
        g.strokeStyle = rgb(a.rgb);
        g.lineWidth = (a.width * H) / 800;
        g.lineJoin = 'round';
        g.lineCap = 'round';
        for (const s of a.strokes) {
          g.beginPath();
          s.forEach(([x, y], k) => (k ? g.lineTo(x * W, y * H) : g.moveTo(x * W, y * H)));
          g.stroke();
        }
      } else if (a.kind === 'text') {
        g.fillStyle = rgb(a.rgb);
        g.font = `${((a.size * H) / 800) * 1.5}px sans-serif`;
        g.textBaseline = 'top';
        g.fillText(a.text, a.rect[0] * W, a.rect[1] * H);
      }
    }
  }

  function sizeLayer(layer) {
    const r = layer.img.getBoundingClientRect();
    const dpr = Math.min(2, window.devicePixelRatio || 1);
    layer.canvas.width = Math.max(1, Math.round(r.width * dpr));
    layer.canvas.height = Math.max(1, Math.round(r.height * dpr));
    draw(layer);
  }

  const redraw = (page) => { for (const l of m.layers) if (l.page === page) draw(l); };

  function attach(img, page) {
    const canvas = document.createElement('canvas');
    canvas.className = 'pdfmarkup';
    img.parentNode.append(canvas);
    const layer = { canvas, img, page };
    const at = (e) => {
      const r = canvas.getBoundingClientRect();
      return [clamp01((e.clientX - r.left) / (r.width || 1)), clamp01((e.clientY - r.top) / (r.height || 1))];
    };
    canvas.addEventListener('pointerdown', async (e) => {
      const tool = m.pdfMarkupTool;
      if (tool === 'none') return;
      e.preventDefault();
      const p = at(e);
      if (tool === 'text') {
        const t = await app.openDialog('Chèn chữ', null, { placeholder: 'Nội dung…' }, 'Chèn', 'Huỷ');
        if (t && addAnnotation(m.pdfAnnots, { kind: 'text', page, at: p, text: t })) redraw(page);
        return;
      }
      canvas.setPointerCapture(e.pointerId);
      m.drag = tool === 'highlight'
        ? { kind: 'highlight', page, from: p, rects: [[p[0], p[1], p[0], p[1]]], rgb: PDF_MARKUP_COLORS.highlight }
        : { kind: 'ink', page, strokes: [[p]], rgb: PDF_MARKUP_COLORS.pen, width: 2 };
    });
    canvas.addEventListener('pointermove', (e) => {
      if (!m.drag || m.drag.page !== page) return;
      const p = at(e);
      if (m.drag.kind === 'highlight') {
        const [fx, fy] = m.drag.from;
        m.drag.rects = [[Math.min(fx, p[0]), Math.min(fy, p[1]), Math.max(fx, p[0]), Math.max(fy, p[1])]];
      } else m.drag.strokes[0].push(p);
      draw(layer);
    });
    const end = () => {
      const dr = m.drag;
      if (!dr || dr.page !== page) return;
      m.drag = null;
      if (dr.kind === 'highlight') addAnnotation(m.pdfAnnots, { kind: 'highlight', page, rect: dr.rects[0] });
      else addAnnotation(m.pdfAnnots, { kind: 'ink', page, points: dr.strokes[0] });
      draw(layer);
    };
    canvas.addEventListener('pointerup', end);
    canvas.addEventListener('pointercancel', end);
    m.layers.push(layer);
    if (img.complete) sizeLayer(layer);
    img.addEventListener('load', () => sizeLayer(layer));
    m.resize.observe(img);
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

  async function savePdfMarkup() {
    if (!m.pdfAnnots.length) {
      app.toast('Chưa có chú thích nào', 'info');
      return;
    }
    app.status('đang lưu chú thích');
    let j;
    try {
      const r = await fetch('/pdf-annotate', { method: 'POST', headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ annots: m.pdfAnnots }) });
      j = await r.json();
    } catch (e) {
      app.status('lỗi lưu chú thích');
      app.toast('Không lưu được chú thích', 'err');
      return;
    }
    if (j && j.ok) {
      app.toast(`Đã lưu ${j.applied} chú thích`, 'ok');
      app.status('đã lưu chú thích — dùng “Tải xuống” để lấy PDF có chú thích', true);
    } else {
      const msg = (j && j.error) || 'Không lưu được chú thích';
      app.status(msg);
      app.toast(msg, 'err');
    }
  }

  return { showPdf, setupPdfMarkup, teardownPdfMarkup, setMarkupTool, savePdfMarkup };
}
