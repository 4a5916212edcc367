// Feedback of the page: the status line, toasts (one with an action button), announcements for
// screen readers, and the log of uncaught errors whose first one tells the user their draft is
// safe. Messages are set as text.
import { $ } from './dom.js';

/** Adds `report`, `status`, `toast`, `toastWithAction` and `announce` to the app. */
export function installFeedback(app) {
  function report(message, stack) {
    app.errorLog.push({ time: Date.now(), message: String(message), stack: stack ? String(stack) : '' });
    if (app.errorLog.length > 50) app.errorLog.shift();
    if (app.DEBUG) console.error('[zaza-office]', message);
    if (app.firstError) {
      app.firstError = false;
      // The toast claims a safe draft only when one was just saved.
      const saved = app.saveDraftNow ? app.saveDraftNow() : null;
      if (saved === true) toast('Đã xảy ra lỗi — bản nháp của bạn vẫn được lưu an toàn', 'err', 5000);
      else if (saved === false) toast('Đã xảy ra lỗi — chưa lưu được bản nháp, hãy lưu tệp ngay', 'err', 8000);
      else toast('Đã xảy ra lỗi', 'err', 5000);
    }
  }

  function status(text, sticky = false, spinning = false) {
    const now = Date.now();
    if (!sticky && now < app.stickyUntil) return;
    if (sticky) app.stickyUntil = now + 5000;
    const el = $('sbStatus');
    el.replaceChildren();
    if (spinning) {
      const s = document.createElement('span');
      s.className = 'spin';
      el.append(s);
    }
    el.append(document.createTextNode(text || ''));
  }

  function toast(message, kind = 'info', ms = 2600) {
    const t = document.createElement('div');
    t.className = `toast ${kind}`;
    t.setAttribute('role', kind === 'err' ? 'alert' : 'status');
    t.textContent = `${kind === 'ok' ? '✓ ' : kind === 'err' ? '⚠ ' : 'ℹ '}${message}`;
    $('toasts').append(t);
    setTimeout(() => {
      t.classList.add('fade');
      setTimeout(() => t.remove(), 220);
    }, ms);
    return t;
  }

  // An ok toast with a button that runs an action (undo offers redo and back); it stays 500 ms longer.
  function toastWithAction(message, label, action, ms = 3200) {
    const t = toast(message, 'ok', ms + 500);
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'toast-action';
    b.textContent = label;
    b.addEventListener('mousedown', (e) => e.preventDefault());
    b.addEventListener('click', () => { t.remove(); action(); });
    t.append(' ', b);
    return t;
  }

  function announce(message) {
    const live = $('a11yAnnounce');
    live.textContent = '';
    requestAnimationFrame(() => { live.textContent = message; });
  }

  Object.assign(app, { report, status, toast, toastWithAction, announce });
  window.addEventListener('error', (e) => report(e.message, e.error && e.error.stack));
  window.addEventListener('unhandledrejection', (e) => report(`unhandled promise: ${e.reason && e.reason.message || e.reason}`,
    e.reason && e.reason.stack));
}
