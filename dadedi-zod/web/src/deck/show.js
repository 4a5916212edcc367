// The slide show: one overlay over the whole window, made at the first show and hidden between
// shows; keys and clicks move through the slides, full screen when the browser grants it.
import { progressPct } from './geometry.js';

const body = document.body;

// Keys of the show and their step (0 the first slide, Infinity the last).
const STEP = new Map([
  ['ArrowRight', 1], ['ArrowDown', 1], [' ', 1], ['PageDown', 1],
  ['ArrowLeft', -1], ['ArrowUp', -1], ['PageUp', -1],
]);

/** Adds `presentStart`, `presentShow`, `presentGo` and `presentEnd` to `app.deck`. */
export function installShow(app) {
  const d = app.deck;
  let overlay = null;
  let img = null;
  let shownSrc = null;
  let ticket = 0;

  const count = () => (d.state && d.state.slideIsDeck ? d.state.imgs.length : 0);

  function build() {
    overlay = document.createElement('div');
    overlay.id = 'present';
    overlay.hidden = true;
    img = document.createElement('img');
    img.id = 'presentImg';
    img.alt = '';
    const progress = document.createElement('div');
    progress.id = 'presentProgress';
    const bar = document.createElement('div');
    bar.id = 'presentBar';
    const num = document.createElement('span');
    num.id = 'presentNum';
    bar.append(num);
    const hint = document.createElement('div');
    hint.id = 'presentHint';
    hint.textContent = '← → chuyển trang · Esc thoát';
    overlay.append(img, progress, bar, hint);
    overlay.addEventListener('click', (e) => presentGo(e.clientX < window.innerWidth / 4 ? -1 : 1));
    document.body.append(overlay);
    document.addEventListener('fullscreenchange', () => {
      if (!document.fullscreenElement && !overlay.hidden) presentEnd();
    });
  }

  function presentStart(first = 0) {
    const n = count();
    if (!n) {
      app.toast('Chỉ trình chiếu cho .pptx/.ppt', 'info');
      return;
    }
    if (!overlay) build();
    d.state.presentIdx = Math.min(n - 1, Math.max(0, Math.trunc(Number(first) || 0)));
    shownSrc = null;
    overlay.hidden = false;
    body.classList.add('presenting');
    presentShow();
    if (overlay.requestFullscreen && !document.fullscreenElement) {
      try {
        const r = overlay.requestFullscreen();
        if (r && r.catch) r.catch(() => {});
      } catch (e) { /* a refused full screen leaves the show in the window */ }
    }
  }

  async function presentShow() {
    const s = d.state;
    const n = count();
    if (!overlay || !n) return;
    const k = s.presentIdx + 1;
    document.getElementById('presentNum').textContent = `${k} / ${n}`;
    document.getElementById('presentProgress').style.width = `${progressPct(k, n)}%`;
    const my = ++ticket;
    // A slide the worker has not drawn yet is asked for now.
    const src = await d.ensureSlide(s.presentIdx);
    if (my !== ticket || overlay.hidden) return;
    const morph = s.slideTransitions[s.presentIdx] === 'morph' && shownSrc;
    if (morph) {
      const old = img.cloneNode();
      old.removeAttribute('id');
      old.className = 'presentOld';
      overlay.insertBefore(old, img);
      old.animate([{ opacity: 1, transform: 'scale(1)' }, { opacity: 0, transform: 'scale(0.98)' }], { duration: 600, easing: 'ease', fill: 'forwards' });
      img.src = src;
      img.animate([{ opacity: 0, transform: 'scale(1.02)' }, { opacity: 1, transform: 'scale(1)' }], { duration: 600, easing: 'ease' });
      setTimeout(() => old.remove(), 650);
    } else {
      const swap = () => {
        if (my !== ticket) return;
        img.src = src;
        img.style.opacity = '1';
      };
      img.style.opacity = '0';
      if (shownSrc) setTimeout(swap, 90);
      else swap();
    }
    shownSrc = src;
  }

  function presentGo(step) {
    const n = count();
    if (!overlay || overlay.hidden || !n) return;
    const s = d.state;
    const to = step === 0 ? 0 : step === Infinity ? n - 1 : s.presentIdx + step;
    if (to < 0 || to >= n || to === s.presentIdx) return;
    s.presentIdx = to;
    presentShow();
  }

  function presentEnd() {
    if (!overlay || overlay.hidden) return;
    ++ticket;
    overlay.hidden = true;
    body.classList.remove('presenting');
    if (document.fullscreenElement && document.exitFullscreen) document.exitFullscreen().catch(() => {});
  }

  // Keys while presenting come here before any other handler.
  window.addEventListener('keydown', (e) => {
    if (!overlay || overlay.hidden) return;
    let step;
    if (e.key === 'Escape') presentEnd();
    else if (e.key === 'Home') step = 0;
    else if (e.key === 'End') step = Infinity;
    else step = STEP.get(e.key);
    if (e.key !== 'Escape' && step === undefined) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    if (step !== undefined) presentGo(step);
  }, true);

  Object.assign(d, { presentStart, presentShow, presentGo, presentEnd, presenting: () => !!overlay && !overlay.hidden });
}
