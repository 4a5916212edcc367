// The PDF view's markup layers: one canvas over each page image drawing the marks of that page
// (highlights, ink, text) at the canvas's size, and the pointer input that adds marks with the
// chosen tool.
import { addAnnotation, clamp01, PDF_MARKUP_COLORS } from './markup.js';

/** `sizeLayer`, `redraw` and `attach` (a page image gets its layer) over the markup state `m`. */
export function pdfLayers(app, m) {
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

  return { sizeLayer, redraw, attach };
}
