// Unsaved work kept outside the open document, wired to every change: the local draft of the
// model (localdraft.js), the desktop draft store (desktopsave.js, listed on the welcome page by
// draftlist.js) and the online document store's autosave (onlinesave.js). Also the save chip,
// and the watcher of the sheet and slide edits, which change the native session directly and so
// reach the autosaves only through their requests.
import { pageStorage } from '../model/storage.js';
import { $ } from './dom.js';
import { localDraft } from './localdraft.js';
import { onlineAutosave } from './onlinesave.js';
import { desktopAutosave } from './desktopsave.js';
import { draftList } from './draftlist.js';

const DRAFT_MS = 800;

/** The requests of the sheet and slide editors that change the native session. */
export const SESSION_EDIT = /^\/(setcell|settext|xlsx-(setcells|setfmt|merge|rowcol|sheetop|customfn|cellfmt)|pptx-(setfmt|addtext|shapexfrm|instable|inspic|slideop|undo|redo))(\b|$)/;

/** The path of a request address: an absolute address's own, else the text before "?". */
export function requestPath(url) {
  const u = String(url);
  if (/^[a-z][a-z0-9+.-]*:/i.test(u)) {
    try {
      return new URL(u).pathname;
    } catch {
      return u;
    }
  }
  const q = u.indexOf('?');
  return q < 0 ? u : u.slice(0, q);
}

/** Whether a request changes the native session of a sheet or a deck. */
export function isSessionEdit(input, init) {
  const method = String((init && init.method) || (input && typeof input === 'object' && input.method) || 'GET').toUpperCase();
  if (method !== 'POST') return false;
  const url = typeof input === 'string' || input instanceof URL ? String(input) : input && input.url;
  return typeof url === 'string' && SESSION_EDIT.test(requestPath(url));
}

/** Wraps the window's fetch so that session edits start both autosaves; requests go out unchanged. */
export function watchSessionEdits(win, onEdit) {
  const inner = win.fetch;
  win.fetch = function fetch(input, init) {
    try {
      if (isSessionEdit(input, init)) onEdit();
    } catch {
      // Watching never stands in the request's way.
    }
    return inner.call(this, input, init);
  };
}

/**
 * Adds the draft and autosave members to the app (`saveDraft`, `saveDraftNow`, `restoreDraft`,
 * `autosaveHook`, `clearDraft`, `draftKey`, `scheduleFileAutosave`, `fileAutosave`,
 * `scheduleDesktopAutosave`, `desktopAutosave`, `ensureDraftId`, `renderDrafts`, `openDraft`,
 * `deleteDraft`, `setSaveChip`, `toggleAutosave`, `recover`).
 */
export function installDrafts(app) {
  // The drafts' state: the page's store and, per kind of draft, its timer and what is under way.
  const dr = {
    store: pageStorage(),
    local: { timer: null, fullTold: false },
    file: { timer: null, busy: false },
    desktop: { timer: null, write: null }, // write: the desktop autosave on its way
  };

  // Bumped by every change of the chip: a "saving" held for after a letter's frame is not shown
  // once the chip has moved on (a save done, a file opened).
  let chipSeq = 0;
  function setSaveChip(state, label) {
    chipSeq++;
    const chip = $('saveChip');
    // Every letter says "saving": only a change is written (a write of the same still costs the
    // page a style and layout pass in the frame that shows the letter).
    for (const k of ['saving', 'dirty', 'saved']) if (k !== state && chip.classList.contains(k)) chip.classList.remove(k);
    if (state && !chip.classList.contains(state)) chip.classList.add(state);
    const fallback = { saving: 'Đang lưu…', dirty: 'Chưa lưu', saved: 'Đã lưu' }[state] || '';
    const text = label ?? fallback;
    if (chip.textContent !== text) chip.textContent = text;
  }

  const local = localDraft(app, dr, setSaveChip);
  const online = onlineAutosave(app, dr, setSaveChip);
  const list = draftList(app);
  const desktop = desktopAutosave(app, dr, { flushDraft: local.flushDraft, renderDrafts: list.renderDrafts });

  function autosaveHook(model) {
    model.onChange((texts, origin) => {
      if (origin === 'restore') return;
      // The chip's new word moves the title bar: the frame that shows a typed letter would
      // repaint the bar with it, so it waits until the letter is on screen.
      const seq = chipSeq;
      const say = () => { if (seq === chipSeq) setSaveChip('saving', 'Đang lưu…'); };
      if (app.editor && app.editor.later) app.editor.later('saveChip', say);
      else say();
      clearTimeout(dr.local.timer);
      dr.local.timer = setTimeout(local.saveDraft, DRAFT_MS);
      online.scheduleFileAutosave();
      desktop.scheduleDesktopAutosave();
    });
  }

  watchSessionEdits(window, () => {
    online.scheduleFileAutosave();
    desktop.scheduleDesktopAutosave();
  });

  const { currentKey, ...localMembers } = local;
  Object.assign(app, { ...localMembers, draftKey: currentKey, autosaveHook, setSaveChip, ...online, ...desktop, ...list });
}
