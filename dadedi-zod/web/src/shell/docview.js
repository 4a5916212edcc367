// The document view: one box per page, sized from the page's 300-dpi dimensions and the zoom,
// whose picture is drawn only when the box comes near the visible area. Where a page's picture
// comes from is one function (`drawPage`), so the source can change without touching the view.

const CSS_PER_PX300 = 96 / 300;

// The page picture of page `i` (0-based) at version `v`: the native page image for now.
export function drawPage(i, v) {
  const img = document.createElement('img');
  img.className = 'page';
  img.alt = `Trang ${i + 1}`;
  img.decoding = 'async';
  img.draggable = false;
  img.src = `/page/${i + 1}?v=${encodeURIComponent(v)}`;
  return img;
}

export class DocView {
  constructor(host, { onPage } = {}) {
    this.host = host;
    this.onPage = onPage || (() => {});
    this.boxes = [];
    this.dims = [];
    this.zoom = 1;
    this.v = 0;
    this.observer = null;
    this.current = 0;
    host.addEventListener('scroll', () => this.trackPage(), { passive: true });
  }

  clear() {
    if (this.observer) this.observer.disconnect();
    this.observer = null;
    this.boxes = [];
    this.host.replaceChildren();
  }

  // Shows `count` pages of the given dimensions (w, h in 300-dpi pixels) at version `v`.
  show(count, dims, v) {
    this.clear();
    this.v = v;
    this.dims = [];
    const fallback = dims && dims[0] ? dims[0] : { w: 2550, h: 3300 };
    this.observer = new IntersectionObserver((entries) => {
      for (const e of entries) if (e.isIntersecting) this.fill(Number(e.target.dataset.page));
    }, { root: this.host, rootMargin: '600px 0px' });
    for (let i = 0; i < count; i++) {
      const d = (dims && dims[i]) || fallback;
      this.dims.push({ w: d.w, h: d.h });
      const box = document.createElement('div');
      box.className = 'pagebox';
      box.dataset.page = String(i);
      this.host.append(box);
      this.boxes.push(box);
      this.observer.observe(box);
    }
    this.layout();
    this.current = 0;
    this.onPage(0, count);
  }

  fill(i) {
    const box = this.boxes[i];
    if (!box || box.querySelector('.page')) return;
    box.prepend(drawPage(i, this.v));
  }

  layout() {
    this.boxes.forEach((box, i) => {
      const d = this.dims[i];
      box.style.width = `${d.w * CSS_PER_PX300 * this.zoom}px`;
      box.style.height = `${d.h * CSS_PER_PX300 * this.zoom}px`;
    });
  }

  setZoom(z) {
    const top = this.host.scrollTop / Math.max(1, this.host.scrollHeight);
    this.zoom = z;
    this.layout();
    this.host.scrollTop = top * this.host.scrollHeight;
    this.layoutMarks();
  }

  trackPage() {
    const mid = this.host.scrollTop + this.host.clientHeight / 3;
    let i = 0;
    while (i + 1 < this.boxes.length && this.boxes[i + 1].offsetTop <= mid) i++;
    if (i !== this.current) {
      this.current = i;
      this.onPage(i, this.boxes.length);
    }
  }

  // Marks boxes (in 300-dpi page pixels) on their pages; `cur` marks the one to bring into view.
  mark(rects, cur) {
    for (const old of this.host.querySelectorAll('.hl')) old.remove();
    this.marks = rects;
    this.layoutMarks();
    if (cur) {
      const box = this.boxes[cur.pg];
      if (box) {
        this.fill(cur.pg);
        const y = box.offsetTop + cur.y * CSS_PER_PX300 * this.zoom - this.host.clientHeight / 3;
        this.host.scrollTo({ top: Math.max(0, y) });
      }
    }
  }

  layoutMarks() {
    for (const old of this.host.querySelectorAll('.hl')) old.remove();
    const s = CSS_PER_PX300 * this.zoom;
    for (const r of this.marks || []) {
      const box = this.boxes[r.pg];
      if (!box) continue;
      const m = document.createElement('div');
      m.className = r.cur ? 'hl cur' : 'hl';
      m.style.left = `${r.x * s}px`;
      m.style.top = `${r.y * s}px`;
      m.style.width = `${r.w * s}px`;
      m.style.height = `${r.h * s}px`;
      box.append(m);
    }
  }
}
