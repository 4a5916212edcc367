// A deck shown again after an edit: one slide's image and shapes at the session's new version, or
// the whole deck (view, mode and strip) after a change of its slides.
import { nativeSlideSrc } from './geometry.js';

/** The refreshes of `app.deck`. */
export function deckRefresh(app) {
  const d = app.deck;

  async function getState() {
    const r = await fetch('/state');
    if (!r.ok) throw new Error(`state ${r.status}`);
    return r.json();
  }

  /** Slide `page` shows the session's slide again: its native image at the new version. */
  async function refreshSlideShapes(page, v) {
    const s = d.state;
    d.deckChanged = true;
    let p = null;
    try {
      p = await getState();
    } catch (e) {
      p = null;
    }
    if (d.state !== s) return;
    if (p && Array.isArray(p.shapes)) s.sheetShapes = p.shapes;
    const version = v ?? (p && p.v) ?? 0;
    if (p) s.payload = Object.assign({}, s.payload, { v: version, shapes: p.shapes });
    d.bumpVersions(version);
    const i = page - 1;
    if (s.imgs[i]) {
      const src = nativeSlideSrc(page, version);
      s.imgs[i].dataset.serverSrc = src;
      d.setSlideSrc(i, src);
    }
    if (s.selShape && s.selShape.page === page) d.drawShapeSel();
  }

  /** The deck again from the session: a new view, mode and strip. */
  async function reloadDeck() {
    let p;
    try {
      p = await getState();
    } catch (e) {
      return;
    }
    const top = document.getElementById('view').scrollTop;
    d.deckChanged = true;
    d.reloading = true;
    app.setManifest(p);
    try {
      app.showViewer(p);
      app.setVezuzoMode(p.format);
    } finally {
      d.reloading = false;
    }
    document.getElementById('view').scrollTop = top;
  }

  return { refreshSlideShapes, reloadDeck };
}
