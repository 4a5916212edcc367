// Hand-drawn ink on the pages: strokes kept in the page until they are committed, shapes
// recognised from them, erasing and lasso selection; committing draws each page's strokes into a
// PNG placed in the document as a picture whose description marks it as ink (the engine leaves
// such pictures out when ink is hidden).
// A stroke is { page, color, width, opacity, points: [{ x, y }] } in page pixels (300 per inch).

/** The description committed ink pictures carry. */
export const INK_ALT = 'Nét vẽ tay';

/** The tools with a fixed pen; the pen tool uses the current pen. */
export const TOOLS = {
  pencil: { color: '#555555', width: 3, opacity: 0.85 },
  highlighter: { color: '#FFE000', width: 30, opacity: 0.4 },
};
export const DEFAULT_PEN = { color: '#1F3864', width: 6, opacity: 1 };
const OTHER_PEN = { color: '#000000', width: 6, opacity: 1 };
const ERASE_RADIUS = 18;
const LASSO_SHARE = 0.6;
const COMMIT_PAD = 8;
// Page pixels (300 per inch) to the CSS pixels (96 per inch) the picture route takes.
const toCss = (v) => Math.round((v * 96) / 300);

/**
 * The box around every point, extended by half its stroke's width and grown by `pad`; null
 * without points.
 */
export function bounds(strokes, pad = 0) {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const s of strokes) {
    const h = (s.width || 0) / 2;
    for (const p of s.points) {
      x0 = Math.min(x0, p.x - h);
      y0 = Math.min(y0, p.y - h);
      x1 = Math.max(x1, p.x + h);
      y1 = Math.max(y1, p.y + h);
    }
  }
  if (x0 === Infinity) return null;
  return { x: x0 - pad, y: y0 - pad, w: x1 - x0 + 2 * pad, h: y1 - y0 + 2 * pad };
}

const dist = (a, b) => Math.hypot(a.x - b.x, a.y - b.y);

/** The length of the path through the points. */
export function pathLen(points) {
  let n = 0;
  for (let i = 1; i < points.length; i++) n += dist(points[i - 1], points[i]);
  return n;
}

/** Distance from p to the segment ab. */
export function segDist(p, a, b) {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len2 = dx * dx + dy * dy;
  if (len2 === 0) return dist(p, a);
  const t = Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

/** The box of the points themselves (stroke width ignored). */
function pointBox(points) {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x0 = Math.min(...xs);
  const y0 = Math.min(...ys);
  return { x0, y0, x1: Math.max(...xs), y1: Math.max(...ys) };
}

/**
 * A stroke made a straight line, a rectangle or an ellipse when it is drawn close enough to one;
 * otherwise the stroke as drawn.
 */
export function recognize(stroke) {
  const pts = stroke.points;
  if (pts.length < 3) return stroke;
  const L = pathLen(pts);
  const a = pts[0];
  const b = pts[pts.length - 1];
  const chord = dist(a, b);
  if (chord > 0.9 * L && pts.every((p) => segDist(p, a, b) <= Math.max(6, 0.04 * L))) {
    return { ...stroke, points: [{ ...a }, { ...b }] };
  }
  if (!(chord < 0.2 * L)) return stroke;
  const { x0, y0, x1, y1 } = pointBox(pts);
  const w = x1 - x0;
  const h = y1 - y0;
  if (!(w > 20 && h > 20)) return stroke;
  const tol = 0.08 * Math.min(w, h);
  const nearSide = pts.filter((p) => Math.min(p.x - x0, x1 - p.x, p.y - y0, y1 - p.y) <= tol).length;
  if (nearSide >= 0.85 * pts.length) {
    return { ...stroke, points: [{ x: x0, y: y0 }, { x: x1, y: y0 }, { x: x1, y: y1 }, { x: x0, y: y1 }, { x: x0, y: y0 }] };
  }
  const cx = (x0 + x1) / 2;
  const cy = (y0 + y1) / 2;
  const rx = w / 2;
  const ry = h / 2;
  if (pts.every((p) => {
    const r = Math.hypot((p.x - cx) / rx, (p.y - cy) / ry);
    return r > 0.8 && r < 1.2;
  })) {
    const ring = [];
    for (let i = 0; i <= 48; i++) {
      const t = (2 * Math.PI * i) / 48;
      ring.push({ x: cx + rx * Math.cos(t), y: cy + ry * Math.sin(t) });
    }
    return { ...stroke, points: ring };
  }
  return stroke;
}

/** The strokes left after erasing at (x, y) of a page with radius r. */
export function erase(strokes, page, x, y, r) {
  const at = { x, y };
  return strokes.filter((s) => {
    if (s.page !== page || !s.points.length) return true;
    const reach = r + (s.width || 0) / 2;
    if (dist(s.points[0], at) <= reach) return false;
    for (let i = 1; i < s.points.length; i++) if (segDist(at, s.points[i - 1], s.points[i]) <= reach) return false;
    return true;
  });
}

/** Whether a point lies inside a loop (even-odd rule). */
export function inside(p, loop) {
  let odd = false;
  for (let i = 0, j = loop.length - 1; i < loop.length; j = i++) {
    const a = loop[i];
    const b = loop[j];
    if ((a.y > p.y) !== (b.y > p.y) && p.x < ((b.x - a.x) * (p.y - a.y)) / (b.y - a.y) + a.x) odd = !odd;
  }
  return odd;
}

/** The strokes of a page with at least 60 % of their points inside the loop. */
export function lassoPick(strokes, page, loop) {
  if (loop.length < 3) return [];
  return strokes.filter((s) => s.page === page && s.points.length
    && s.points.filter((p) => inside(p, loop)).length >= LASSO_SHARE * s.points.length);
}

/** Draws strokes on a 2D context, shifted by (−ox, −oy) and scaled by k. */
export function draw(g, strokes, ox = 0, oy = 0, k = 1) {
  for (const s of strokes) {
    if (!s.points.length) continue;
    g.save();
    g.globalAlpha = s.opacity ?? 1;
    g.strokeStyle = s.color;
    g.lineWidth = s.width * k;
    g.lineCap = 'round';
    g.lineJoin = 'round';
    g.beginPath();
    const [first, ...rest] = s.points;
    g.moveTo((first.x - ox) * k, (first.y - oy) * k);
    // A single point shows as a dot.
    if (!rest.length) g.lineTo((first.x + 0.01 - ox) * k, (first.y - oy) * k);
    for (const p of rest) g.lineTo((p.x - ox) * k, (p.y - oy) * k);
    g.stroke();
    g.restore();
  }
}

/** The first `n` points of the strokes, in stroke order (what a replay shows so far). */
export function firstPoints(strokes, n) {
  const out = [];
  let left = n;
  for (const s of strokes) {
    if (left <= 0) break;
    out.push({ ...s, points: s.points.slice(0, left) });
    left -= s.points.length;
  }
  return out;
}

/** Thickness in points (0.5 to 12, halves) to a stroke width in page pixels. */
export const penWidth = (pt) => Math.round(Math.min(12, Math.max(0.5, Math.round(Number(pt) * 2) / 2 || 0.5)) * 3);

/** The picture request of a page's committed ink, in the CSS pixels the route takes. */
export function inkPlacement(box, paraTops) {
  const tops = [...paraTops].sort((a, b) => a.y - b.y);
  const above = tops.filter((m) => m.y <= box.y);
  const at = above.length ? above[above.length - 1] : tops[0];
  return {
    para: at ? at.p : 0,
    wpx: toCss(box.w),
    hpx: toCss(box.h),
    x: toCss(box.x),
    y: toCss(box.y - (at ? at.y : 0)),
  };
}

export class Ink {
  constructor(ed) {
    this.ed = ed;
    this.tool = null;
    this.pen = { ...DEFAULT_PEN };
    this.strokes = [];
    this.sel = [];
    this.loop = null;
    this.shapes = false;
    this.hidden = false;
    this.replayShown = null;
    this.aid = (g, pg) => this.paintInk(g, pg);
    const v = ed.view;
    if (v.mouseHandlers) v.mouseHandlers.unshift((e, pg, pt) => this.inkDown(e, pg, pt));
  }

  get view() {
    return this.ed.view;
  }

  /** Painting over the pages is registered only while there is ink or a tool. */
  syncAid() {
    const v = this.view;
    if (!v.o) return;
    const aids = (v.o.viewAids ||= []);
    const want = !!(this.tool || this.strokes.length);
    const at = aids.indexOf(this.aid);
    if (want && at < 0) aids.push(this.aid);
    if (!want && at >= 0) aids.splice(at, 1);
  }

  repaint() {
    this.syncAid();
    this.view.repaintAll();
  }

  /** Chooses a tool ("pen", "pencil", "highlighter", "eraser", "lasso"); null ends drawing. */
  setDrawTool(kind) {
    const ed = this.ed;
    if (kind && !ed.editing.model) {
      ed.toast('Cần mở tài liệu trước', 'err');
      return;
    }
    this.tool = kind || null;
    document.body.classList.toggle('drawing', !!this.tool);
    if (kind !== 'lasso') this.sel = [];
    if (kind === 'eraser') ed.toast('Tẩy: kéo qua nét vẽ', 'info');
    else if (kind === 'lasso') ed.toast('Khoanh vùng nét vẽ, rồi Delete để xoá', 'info');
    else if (kind) ed.toast('Vẽ trên trang — Vẽ › Chọn (hoặc Esc) để hoàn tất', 'info');
    this.repaint();
  }

  /** The pen a drawing tool draws with. */
  penOf(kind) {
    if (kind === 'pen') return this.pen;
    return TOOLS[kind] || OTHER_PEN;
  }

  /** First of the mouse-down handlers: while a tool is on, the press draws, erases or lassoes. */
  inkDown(e, pg, pt) {
    const v = this.view;
    if (!this.tool || !v.pages[pg] || this.hidden) return false;
    e.preventDefault();
    const canvas = v.pages[pg].canvas;
    const kind = this.tool;
    let stroke = null;
    if (kind === 'eraser') this.eraseAt(pg, pt);
    else if (kind === 'lasso') this.loop = { page: pg, points: [pt] };
    else {
      const pen = this.penOf(kind);
      stroke = { page: pg, color: pen.color, width: pen.width, opacity: pen.opacity ?? 1, points: [{ x: pt.x, y: pt.y }] };
      this.strokes.push(stroke);
    }
    this.repaint();
    const move = (ev) => {
      const p = v.pointOn(canvas, ev);
      if (kind === 'eraser') this.eraseAt(pg, p);
      else if (kind === 'lasso') this.loop.points.push(p);
      else stroke.points.push({ x: p.x, y: p.y });
      v.repaintAll();
    };
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      if (kind === 'lasso') {
        this.sel = lassoPick(this.strokes, pg, this.loop.points);
        this.loop = null;
      } else if (stroke && this.shapes) {
        const i = this.strokes.indexOf(stroke);
        if (i >= 0) this.strokes[i] = recognize(stroke);
      }
      this.repaint();
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    return true;
  }

  eraseAt(pg, p) {
    const left = erase(this.strokes, pg, p.x, p.y, ERASE_RADIUS);
    if (left.length !== this.strokes.length) {
      this.strokes = left;
      this.sel = this.sel.filter((s) => left.includes(s));
    }
  }

  paintInk(g, pg) {
    if (this.hidden) return;
    const all = this.replayShown === null ? this.strokes : firstPoints(this.strokes, this.replayShown);
    draw(g, all.filter((s) => s.page === pg));
    const chosen = this.sel.filter((s) => s.page === pg);
    const box = chosen.length ? bounds(chosen, 10) : null;
    if (box) {
      g.save();
      g.setLineDash([12, 8]);
      g.strokeStyle = 'rgba(43,87,154,0.9)';
      g.lineWidth = 3;
      g.strokeRect(box.x, box.y, box.w, box.h);
      g.restore();
    }
    if (this.loop && this.loop.page === pg && this.loop.points.length > 1) {
      g.save();
      g.setLineDash([10, 8]);
      g.strokeStyle = 'rgba(43,87,154,0.9)';
      g.lineWidth = 3;
      g.beginPath();
      this.loop.points.forEach((p, i) => (i ? g.lineTo(p.x, p.y) : g.moveTo(p.x, p.y)));
      g.stroke();
      g.restore();
    }
  }

  /** Escape commits; Delete or Backspace removes the lasso's strokes. */
  key(e) {
    if (!this.tool && !this.sel.length) return false;
    if (e.key === 'Escape' && this.tool) {
      this.commitInk();
      return true;
    }
    if ((e.key === 'Delete' || e.key === 'Backspace') && this.sel.length) {
      const gone = new Set(this.sel);
      this.strokes = this.strokes.filter((s) => !gone.has(s));
      this.sel = [];
      this.repaint();
      return true;
    }
    return false;
  }

  toggleShapes() {
    this.shapes = !this.shapes;
    if (this.shapes) {
      this.strokes = this.strokes.map(recognize);
      this.sel = [];
    }
    this.ed.toast(this.shapes ? 'Chuyển nét vẽ thành hình: BẬT' : 'Chuyển nét vẽ thành hình: tắt', 'info');
    this.repaint();
  }

  replayInk() {
    const total = this.strokes.reduce((n, s) => n + s.points.length, 0);
    if (!total) {
      this.ed.toast('Chưa có nét vẽ để phát lại', 'info');
      return;
    }
    if (this.replayTimer) clearInterval(this.replayTimer);
    const step = Math.max(2, Math.round(total / 60));
    this.replayShown = 0;
    this.repaint();
    this.replayTimer = setInterval(() => {
      this.replayShown += step;
      if (this.replayShown >= total) {
        clearInterval(this.replayTimer);
        this.replayTimer = null;
        this.replayShown = null;
      }
      this.view.repaintAll();
    }, 30);
  }

  /** "Thêm bút": a colour and a thickness in points, then the pen. */
  async addPenDialog() {
    const v = await this.ed.formDialog('Thêm bút', [
      { key: 'color', label: 'Màu', type: 'color', value: this.pen.color },
      { key: 'pt', label: 'Độ dày (pt)', type: 'number', value: this.pen.width / 3, min: 0.5, max: 12, step: 0.5 },
    ], { ok: 'Thêm' });
    if (!v) return;
    this.pen = { color: v.color || this.pen.color, width: penWidth(v.pt), opacity: 1 };
    this.setDrawTool('pen');
  }

  /** The pen tool, with the colour or width a ribbon control gives. */
  usePen(params = {}) {
    if (typeof params.color === 'string' && /^#?[0-9a-f]{6}$/i.test(params.color)) {
      this.pen = { ...this.pen, color: params.color.startsWith('#') ? params.color : `#${params.color}` };
    }
    const w = Number(params.width);
    if (Number.isFinite(w) && w > 0) this.pen = { ...this.pen, width: Math.min(36, w * 3) };
    this.setDrawTool('pen');
  }

  /** Each page's strokes become a picture in the document, page by page. */
  async commitInk() {
    const ed = this.ed;
    const v = this.view;
    this.tool = null;
    this.sel = [];
    this.loop = null;
    document.body.classList.remove('drawing');
    const pages = [...new Set(this.strokes.map((s) => s.page))].sort((a, b) => a - b);
    let done = 0;
    for (const pg of pages) {
      const mine = this.strokes.filter((s) => s.page === pg);
      const box = bounds(mine, COMMIT_PAD);
      if (!box) continue;
      const c = document.createElement('canvas');
      c.width = Math.ceil(box.w / 2);
      c.height = Math.ceil(box.h / 2);
      draw(c.getContext('2d'), mine, box.x, box.y, 0.5);
      const data = c.toDataURL('image/png').split(',')[1];
      const place = inkPlacement(box, (v.geom?.paraTops ?? []).filter((m) => m.pg === pg));
      const ok = await ed.insertImage({ ...place, ext: 'png', data, alt: INK_ALT }, 'Đã chèn nét vẽ vào tài liệu', 'Không lưu được nét vẽ');
      if (!ok) {
        this.repaint();
        return false;
      }
      this.strokes = this.strokes.filter((s) => s.page !== pg);
      done++;
    }
    this.repaint();
    // Each picture's insert has said "Đã chèn nét vẽ vào tài liệu".
    if (done) ed.status('đã lưu nét vẽ');
    return true;
  }

  /** Hides or shows committed and uncommitted ink; the engine lays the pages out without it. */
  toggleHidden() {
    const ed = this.ed;
    if (!ed.inBrowserLayout()) {
      ed.toast('Ẩn nét vẽ cần chế độ dựng trang trong trình duyệt', 'err');
      return;
    }
    this.hidden = !this.hidden;
    this.view.inkHidden = this.hidden;
    ed.toast(this.hidden ? 'Đã ẩn nét vẽ tay (tài liệu vẫn giữ)' : 'Đã hiện nét vẽ tay', 'info');
    ed.relayout();
    this.repaint();
  }
}

/** The ink commands by id. */
export function inkCommands(ed) {
  const ink = () => ed.ink;
  const hasModel = (ctx) => !!ctx.model;
  const tool = (kind) => ({
    run: () => ink().setDrawTool(ink().tool === kind ? null : kind),
    enabled: hasModel,
    checked: () => ink()?.tool === kind,
  });
  return {
    'draw.select': { run: () => ink().commitInk(), enabled: hasModel },
    'draw.pen': {
      run: (ctx, p = {}) => {
        if (p.color === undefined && p.width === undefined && ink().tool === 'pen') ink().setDrawTool(null);
        else ink().usePen(p);
      },
      enabled: hasModel,
      checked: () => ink()?.tool === 'pen',
    },
    'draw.pencil': tool('pencil'),
    'draw.highlighter': tool('highlighter'),
    'draw.eraser': tool('eraser'),
    'draw.lasso': tool('lasso'),
    'draw.addPen': { run: () => ink().addPenDialog(), enabled: hasModel },
    'draw.inkToShape': { run: () => ink().toggleShapes(), enabled: hasModel, checked: () => !!ink()?.shapes },
    'draw.replay': { run: () => ink().replayInk(), enabled: hasModel },
    'review.hideInk': { run: () => ink().toggleHidden(), enabled: hasModel, checked: () => !!ink()?.hidden },
  };
}
