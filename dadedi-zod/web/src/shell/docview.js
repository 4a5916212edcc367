// The document view: one box per page, sized from the page's 300-dpi dimensions and the zoom,
// whose picture is drawn only when the box comes near the visible area. Where a page's picture
// comes from is one function (`drawPage`), so the source can change without touching the view.

const CSS_PER_PX300 = 96 / 300;

// The native page image of page `i` (0-based) at version `v`: what the view shows until the
// engine worker draws pages.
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
    this.near = new Set();  // pages in or near the visible area
    this.source = null;     // the engine worker's page requests, once it draws pages
    host.addEventListener('scroll', () => this.trackPage(), { passive: true });
  }

  clear() {
    if (this.observer) this.observer.disconnect();
    this.observer = null;
    this.boxes = [];
    this.near.clear();
    this.host.replaceChildren();
  }

  // Shows `count` pages of the given dimensions (w, h in 300-dpi pixels) at version `v`.
  show(count, dims, v) {
    this.clear();
    this.v = v;
    this.dims = [];
    const fallback = dims && dims[0] ? dims[0] : { w: 2550, h: 3300 };
    this.near.clear();
    this.observer = new IntersectionObserver((entries) => {
      for (const e of entries) {
        const i = Number(e.target.dataset.page);
        if (e.isIntersecting) {
          this.near.add(i);
          this.fill(i);
        } else {
          this.near.delete(i);
        }
      }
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
    if (!box) return;
    if (this.source) {
      if (!box.querySelector('canvas.page')) this.source.request(i);
      return;
    }
    if (!box.querySelector('.page')) {
      const img = drawPage(i, this.v);
      if (i === 0) {
        const done = () => { if (this.firstShown) this.firstShown(); };
        img.addEventListener('load', done, { once: true });
        img.addEventListener('error', done, { once: true });
      }
      box.prepend(img);
    }
  }

  // Resolves once page 1's native image has arrived (or failed), so work that competes with it
  // (starting the engine worker) waits for the first page the user sees.
  firstPageShown() {
    return new Promise((resolve) => {
      if (!this.boxes.length) return resolve();
      const img = this.boxes[0].querySelector('img.page');
      if (img && img.complete) return resolve();
      this.firstShown = () => { this.firstShown = null; resolve(); };
      setTimeout(resolve, 3000);  // a page never drawn (a hidden view) does not hold the worker back
    });
  }

  // From now on pages are drawn by `source.request(i)`, answered through `putPicture`; pictures
  // already shown stay until their new ones arrive.
  useSource(source) {
    this.source = source;
    for (const i of this.near) source.request(i);
  }

  // Drops the worker: pages not drawn yet come from the native images again.
  dropSource() {
    this.source = null;
    for (const i of this.near) this.fill(i);
  }

  // Device-pixel width a page's picture should have at the current zoom.
  deviceWidth(i) {
    const d = this.dims[i] || this.dims[0];
    return d ? Math.round(d.w * CSS_PER_PX300 * this.zoom * (globalThis.devicePixelRatio || 1)) : 0;
  }

  // A page picture of the engine worker (RGBA bytes) replaces whatever the page showed.
  putPicture(i, w, h, rgba) {
    const box = this.boxes[i];
    if (!box || !w || !h) return;
    const canvas = document.createElement('canvas');
    canvas.className = 'page';
    canvas.width = w;
    canvas.height = h;
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', `Trang ${i + 1}`);
    const bytes = rgba instanceof Uint8ClampedArray ? rgba : new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.byteLength);
    canvas.getContext('2d').putImageData(new ImageData(bytes, w, h), 0, 0);
    const old = box.querySelector('.page');
    if (old) old.replaceWith(canvas);
    else box.prepend(canvas);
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
    // Worker pictures are drawn for one size: the visible ones are drawn again for the new one.
    if (this.source) for (const i of this.near) this.source.request(i);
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
