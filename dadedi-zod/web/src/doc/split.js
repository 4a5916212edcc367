// The document view's second pane (split view), its synchronous scrolling between windows, and
// the ruler over the pages.
import { NEAR_MARGIN } from './pages.js';
import { drawRuler } from './ruler.js';
import { paintCaret } from './paint.js';

/** The split view, scrolling and ruler methods of DocView. */
export class SplitMethods {
  /** A second pane after the view whose canvases copy the main ones after every repaint. */
  toggleSplit() {
    if (this.split) {
      this.split.observer.disconnect();
      this.split.pane.remove();
      this.split = null;
      document.body.classList.remove('split-view');
      return;
    }
    const pane = document.createElement('div');
    pane.id = 'splitPane';
    pane.className = 'view split-pane';
    this.host.after(pane);
    document.body.classList.add('split-view');
    const observer = new IntersectionObserver((entries) => {
      for (const en of entries) if (en.isIntersecting) this.loadNear(Number(en.target.dataset.page));
    }, { root: pane, rootMargin: NEAR_MARGIN });
    this.split = { pane, observer, canvases: [] };
    this.syncSplit();
  }

  syncSplit() {
    if (!this.split) return;
    const { pane, observer, canvases } = this.split;
    while (canvases.length > this.pages.length) canvases.pop().remove();
    for (let i = canvases.length; i < this.pages.length; i++) {
      const c = document.createElement('canvas');
      c.className = 'page';
      c.dataset.page = String(i);
      c.addEventListener('mousedown', (e) => this.onMouseDown(e, i, canvases));
      pane.append(c);
      canvases.push(c);
      observer.observe(c);
    }
    for (let i = 0; i < canvases.length; i++) this.copyToSplit(i);
  }

  copyToSplit(i) {
    if (!this.split) return;
    if (this.split.canvases.length !== this.pages.length) {
      this.syncSplit();
      return;
    }
    const src = this.pages[i] && this.pages[i].canvas;
    const dst = this.split.canvases[i];
    if (!src || !dst) return;
    if (dst.width !== src.width || dst.height !== src.height) {
      dst.width = src.width;
      dst.height = src.height;
      dst.style.width = src.style.width;
      dst.style.height = src.style.height;
    }
    const g = dst.getContext('2d');
    g.drawImage(src, 0, 0);
    // The main pane's caret is an element over its canvas: the copy gets it painted in.
    const rect = this.caret && !this.cellSel && !this.compText ? this.caretRect() : null;
    if (rect && rect.pg === i) {
      g.setTransform(dst.width / this.pageDim.w, 0, 0, dst.height / this.pageDim.h, 0, 0);
      paintCaret(g, rect, true, '');
      g.setTransform(1, 0, 0, 1, 0, 0);
    }
  }

  /**
   * Synchronous scrolling between windows: the view's scroll fraction goes out on the channel
   * `zaza-sync-scroll`, a received one scrolls this view (own scroll events are ignored for 50 ms
   * after it).
   */
  toggleSyncScroll() {
    if (this.syncScroll) {
      this.syncScroll.close();
      this.host.removeEventListener('scroll', this.onSyncScroll);
      this.syncScroll = null;
      return false;
    }
    const ch = new BroadcastChannel('zaza-sync-scroll');
    let quietUntil = 0;
    this.onSyncScroll = () => {
      if (Date.now() < quietUntil) return;
      ch.postMessage(this.host.scrollTop / Math.max(1, this.host.scrollHeight - this.host.clientHeight));
    };
    ch.onmessage = (e) => {
      const f = Number(e.data);
      if (!Number.isFinite(f)) return;
      quietUntil = Date.now() + 50;
      this.host.scrollTop = f * Math.max(1, this.host.scrollHeight - this.host.clientHeight);
    };
    this.host.addEventListener('scroll', this.onSyncScroll, { passive: true });
    this.syncScroll = ch;
    return true;
  }

  drawRuler() {
    const page = this.meta && this.meta.page;
    if (!this.o.ruler || !page) return;
    document.body.classList.add('hasruler');
    // Drawn again only when what it shows changed: every layout brings the same page metrics.
    const key = JSON.stringify([page, this.zoom, globalThis.devicePixelRatio || 1, document.documentElement.getAttribute('data-theme')]);
    if (key === this.rulerKey && this.o.ruler.width > 0) return;
    this.rulerKey = key;
    drawRuler(this.o.ruler, page, this.zoom);
  }
}
