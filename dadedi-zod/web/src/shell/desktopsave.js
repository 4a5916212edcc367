// The desktop draft store on the native side: the document written 500 ms after the last change
// under its draft id, every pending draft flushed when the window closes, and Ctrl+Q taken by the
// page so that the keys typed before it reach the drafts before the process ends.
import { desktopDraftTitle } from '../model/drafts.js';

// The desktop store must hold the last edit within a second of it: the window can be closed, or
// the process end, at any moment, and there is no save prompt.
const DESKTOP_AUTOSAVE_MS = 500;
const QUIT_FLUSH_MS = 1000;
const STORAGE_COMMIT_MS = 600;

/**
 * The desktop autosave of the app's document (drafts state `dr.desktop`); `flushDraft` stores the
 * pending local draft, `renderDrafts` lists the store again.
 */
export function desktopAutosave(app, dr, { flushDraft, renderDrafts }) {
  const { desktop } = dr;

  function ensureDraftId() {
    if (!app.desktopDraftId) app.setDraftId(app.session.docFp || Math.random().toString(36).slice(2, 10).padEnd(8, '0'));
    return app.desktopDraftId;
  }

  function scheduleDesktopAutosave() {
    if (!app.IS_DESKTOP || !app.docName) return;
    clearTimeout(desktop.timer);
    desktop.timer = setTimeout(writeDraft, DESKTOP_AUTOSAVE_MS);
  }

  function writeDraft() {
    clearTimeout(desktop.timer);
    desktop.timer = null;
    const model = app.session.model;
    const { title, snippet } = desktopDraftTitle(model ? model.snapshot() : [], app.docName);
    if (!title) return Promise.resolve();
    const body = { id: ensureDraftId(), title, snippet };
    if (model) body.ops = app.session.engineSeq();
    const write = (async () => {
      try {
        await fetch('/autosave', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
      } catch {
        // The next change tries again.
      }
      if (desktop.write === write) desktop.write = null;
      renderDrafts();
    })();
    desktop.write = write;
    return write;
  }

  /**
   * Every pending draft written now: the window is closing (the native side waits for this, a
   * second at most). Resolves once the desktop store has answered.
   */
  async function flushAll() {
    const local = dr.local.timer !== null;
    flushDraft();
    const waiting = [];
    if (desktop.timer !== null) waiting.push(writeDraft());
    else if (desktop.write) waiting.push(desktop.write);
    // The web view writes local storage to disk a moment after the page does (within half a
    // second); the process must not end before.
    if (local) waiting.push(new Promise((r) => setTimeout(r, STORAGE_COMMIT_MS)));
    await Promise.all(waiting);
    return true;
  }
  if (app.IS_DESKTOP) {
    window.__zazaFlushDrafts = flushAll;
    const tellShell = (name) => {
      try {
        window.webkit.messageHandlers[name].postMessage('');
      } catch {
        // Not in the desktop window: nobody to tell.
      }
    };
    // The window passes Ctrl+Q on to the page, after every key typed before it: the drafts take
    // those keys' edits, then the shell is asked to end the process. Until Ctrl+Q arrives, each
    // key taken tells the shell that the page is still at work.
    let quitting = false;
    window.__zazaQuitting = () => { quitting = true; };
    window.addEventListener('keydown', (e) => {
      if (quitting) tellShell('zazaAlive');
      if (!e.ctrlKey || e.altKey || e.shiftKey || e.metaKey || String(e.key).toLowerCase() !== 'q') return;
      e.preventDefault();
      e.stopPropagation();
      const quit = () => tellShell('zazaQuit');
      // A second at most: a draft that cannot be written by then is not waited for.
      Promise.race([flushAll(), new Promise((r) => setTimeout(r, QUIT_FLUSH_MS))]).then(quit, quit);
    }, true);
  }

  return { ensureDraftId, scheduleDesktopAutosave, desktopAutosave: writeDraft, flushAll };
}
