// Charts over the document view: one positioned box per chart in a layer that scrolls with the
// pages, its picture drawn by the engine worker. A box is dragged to move it; a selected chart
// shows a bar to change its kind or delete it.

/** Kinds offered by a selected chart's bar. */
export const CHART_KINDS = [['bar', 'Cột'], ['line', 'Đường'], ['pie', 'Tròn'], ['area', 'Vùng'], ['barh', 'Thanh']];

/** What the worker's chart drawing takes from a chart. */
export const chartSpec = (c) => ({
  kind: c.kind, title: c.title, cats: c.cats, series: c.series, legend: c.legend, labels: c.labels, stack: c.stack,
});

/**
 * @param {object} o
 * @param {HTMLElement} o.host the scrolling view the layer lives in
 * @param {() => object|null} o.getModel
 * @param {(spec: object, w: number, h: number) => Promise<{w: number, h: number, rgba: Uint8Array}|null>} o.render
 */
export function createChartLayer({ host, getModel, render }) {
  const layer = document.createElement('div');
  layer.className = 'chart-layer';
  const boxes = new Map(); // id → { el, canvas, key }
  let selected = null;

  const select = (id) => {
    selected = id;
    for (const [bid, b] of boxes) b.el.classList.toggle('selected', bid === id);
  };
  document.addEventListener('mousedown', (e) => {
    if (selected && !(e.target instanceof Element && e.target.closest('.chart-box'))) select(null);
  }, true);

  function makeBox(id) {
    const el = document.createElement('div');
    el.className = 'chart-box';
    el.dataset.chart = id;
    el.tabIndex = 0;
    el.setAttribute('role', 'img');
    const canvas = document.createElement('canvas');
    const bar = document.createElement('div');
    bar.className = 'chart-bar';
    for (const [kind, label] of CHART_KINDS) {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      b.addEventListener('click', () => getModel()?.setChartField(id, 'kind', kind));
      bar.append(b);
    }
    const del = document.createElement('button');
    del.type = 'button';
    del.textContent = 'Xóa';
    del.addEventListener('click', () => {
      select(null);
      getModel()?.removeChart(id);
    });
    bar.append(del);
    el.append(canvas, bar);
    el.addEventListener('pointerdown', (e) => {
      if (e.target instanceof Element && e.target.closest('.chart-bar')) return;
      select(id);
      const x0 = e.clientX - el.offsetLeft;
      const y0 = e.clientY - el.offsetTop;
      el.setPointerCapture?.(e.pointerId);
      const move = (ev) => {
        el.style.left = `${ev.clientX - x0}px`;
        el.style.top = `${ev.clientY - y0}px`;
      };
      const up = () => {
        el.removeEventListener('pointermove', move);
        el.removeEventListener('pointerup', up);
        const m = getModel();
        m?.setChartField(id, 'x', Math.round(el.offsetLeft));
        m?.setChartField(id, 'y', Math.round(el.offsetTop));
      };
      el.addEventListener('pointermove', move);
      el.addEventListener('pointerup', up);
    });
    return { el, canvas, key: '' };
  }

  async function paint(box, c) {
    const dpr = Math.min(2, globalThis.devicePixelRatio || 1);
    const w = Math.max(8, Math.round(c.w * dpr));
    const h = Math.max(8, Math.round(c.h * dpr));
    const key = JSON.stringify([chartSpec(c), w, h]);
    if (box.key === key) return;
    box.key = key;
    const pic = await render(chartSpec(c), w, h);
    if (box.key !== key) return;
    if (!pic) {
      box.key = ''; // no engine yet: drawn once it is ready
      return;
    }
    box.canvas.width = pic.w;
    box.canvas.height = pic.h;
    const rgba = new Uint8ClampedArray(pic.rgba.buffer, pic.rgba.byteOffset, pic.rgba.byteLength);
    box.canvas.getContext('2d').putImageData(new ImageData(rgba, pic.w, pic.h), 0, 0);
  }

  /** Brings the boxes in line with the model's charts and draws the changed ones. */
  function draw() {
    if (!host.contains(layer)) host.append(layer);
    const charts = getModel()?.chartsList?.() ?? [];
    const seen = new Set();
    for (const c of charts) {
      seen.add(c.id);
      let box = boxes.get(c.id);
      if (!box) {
        box = makeBox(c.id);
        boxes.set(c.id, box);
        layer.append(box.el);
      }
      Object.assign(box.el.style, { left: `${c.x}px`, top: `${c.y}px`, width: `${c.w}px`, height: `${c.h}px` });
      box.el.setAttribute('aria-label', c.title || 'Biểu đồ');
      box.el.classList.toggle('selected', c.id === selected);
      paint(box, c).catch(() => {});
    }
    for (const [id, box] of boxes) {
      if (seen.has(id)) continue;
      box.el.remove();
      boxes.delete(id);
    }
  }

  return {
    draw,
    /** Removes every box (another document). */
    clear() {
      for (const box of boxes.values()) box.el.remove();
      boxes.clear();
      selected = null;
    },
  };
}
