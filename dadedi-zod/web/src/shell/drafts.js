// Unsaved work kept outside the open document: the local draft of the model (800 ms after the
// last change), the desktop draft store (500 ms, on the native side, listed on the welcome page)
// and the online document store's autosave (inert on the desktop: no document id there). Also the
// save and draft chips, and the watcher of the sheet and slide edits, which change the native
// session directly and so reach the autosaves only through their requests.
import { draftKey, draftRecord, storeDraft, applyDraft, desktopDraftTitle, draftFileName } from '../model/drafts.js';
import { pageStorage, removeKey, autosaveOff, writeFlag, KEYS } from '../model/storage.js';
import { relTime } from '../model/recent.js';
import { modHint } from '../doc/menus.js';
import { $, welcomeRow } from './dom.js';

export const DRAFT_MS = 800;
export const AUTOSAVE_MS = 2500;
// The desktop store must hold the last edit within a second of it: the window can be closed, or
// the process end, at any moment, and there is no save prompt.
export const DESKTOP_AUTOSAVE_MS = 500;
const QUIT_FLUSH_MS = 1000;
const STORAGE_COMMIT_MS = 600;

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
  const store = pageStorage();
  let draftTimer = null;
  let fileTimer = null;
  let desktopTimer = null;
  let fileBusy = false;
  let fullTold = false;

  function setSaveChip(state, label) {
    const chip = $('saveChip');
    // Every letter says "saving": only a change is written (a write of the same still costs the
    // page a style and layout pass in the frame that shows the letter).
    for (const k of ['saving', 'dirty', 'saved']) if (k !== state && chip.classList.contains(k)) chip.classList.remove(k);
    if (state && !chip.classList.contains(state)) chip.classList.add(state);
    const fallback = { saving: 'Đang lưu…', dirty: 'Chưa lưu', saved: 'Đã lưu' }[state] || '';
    const text = label ?? fallback;
    if (chip.textContent !== text) chip.textContent = text;
  }

  const currentKey = () => draftKey(app.address.ROOM, app.session.docFp);

  /** Stores the local draft; false when the store would not take it (the chip then says so). */
  function saveDraft() {
    const model = app.session.model;
    if (!model) return false;
    clearTimeout(draftTimer);
    draftTimer = null;
    const { ok, evicted } = storeDraft(store, currentKey(), draftRecord(model, app.session.docFp));
    if (evicted.length) {
      app.toast(`Bộ nhớ trình duyệt đã đầy: đã xoá ${evicted.length} bản nháp cũ của tài liệu khác để lưu bản nháp này`, 'info', 6000);
    }
    if (!ok) {
      setSaveChip('dirty', 'Chưa lưu');
      if (!fullTold) {
        fullTold = true;
        app.toast(`Không lưu được bản nháp: bộ nhớ trình duyệt đã đầy — hãy lưu tệp (${modHint('S')})`, 'err', 8000);
      }
      return false;
    }
    const time = new Date().toLocaleTimeString('vi-VN');
    $('draftChip').textContent = `Đã lưu nháp ${time}`;
    setSaveChip('saved', 'Đã lưu nháp');
    return true;
  }

  /** The draft saved at once (the first uncaught error): null without a document model. */
  function saveDraftNow() {
    if (!app.session || !app.session.model) return null;
    try {
      return saveDraft();
    } catch {
      return false;
    }
  }

  function restoreDraft(model, fp) {
    fullTold = false;
    const applied = applyDraft(store, draftKey(app.address.ROOM, fp), model, fp);
    if (!applied) return false;
    app.toast(`Đã khôi phục bản nháp (${new Date(applied.t).toLocaleString('vi-VN')})`, 'ok');
    return true;
  }

  /** The pending draft stored at once: another document or a reload is about to replace this one. */
  function flushDraft() {
    if (draftTimer === null) return;
    try {
      saveDraft();
    } catch {
      // the save chip keeps saying the edits are not saved
    }
  }
  window.addEventListener('pagehide', flushDraft);

  function clearDraft() {
    clearTimeout(draftTimer);
    draftTimer = null;
    removeKey(store, currentKey());
  }

  function autosaveHook(model) {
    model.onChange((texts, origin) => {
      if (origin === 'restore') return;
      setSaveChip('saving', 'Đang lưu…');
      clearTimeout(draftTimer);
      draftTimer = setTimeout(saveDraft, DRAFT_MS);
      scheduleFileAutosave();
      scheduleDesktopAutosave();
    });
  }

  // ---- the online document store -------------------------------------------------------------

  function scheduleFileAutosave() {
    if (!app.docId || app.address.SHARE_VIEW || autosaveOff(store)) return;
    clearTimeout(fileTimer);
    fileTimer = setTimeout(fileAutosave, AUTOSAVE_MS);
  }

  async function fileAutosave() {
    if (fileBusy || !app.docId) return;
    fileBusy = true;
    try {
      let bytes = null;
      const ext = /\.([A-Za-z0-9]+)$/.exec(app.docName || '')?.[1]?.toLowerCase();
      if (app.session.model) {
        const body = { ops: app.session.engineSeq() };
        if (app.docPassword) body.password = app.docPassword;
        const r = await fetch('/save', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
        if (r.ok) bytes = await r.arrayBuffer();
      } else if (ext === 'xlsx' || ext === 'pptx') {
        const r = await fetch(`/download?d=${encodeURIComponent(app.docId)}&r=${Date.now()}`);
        if (r.ok) bytes = await r.arrayBuffer();
      }
      if (bytes) {
        const put = await fetch(`/api/docs/${encodeURIComponent(app.docId)}/blob`, { method: 'PUT', body: bytes });
        if (put.ok) setSaveChip('saved', 'Đã lưu tệp');
      }
    } catch {
      // The next change tries again.
    } finally {
      fileBusy = false;
    }
  }

  function toggleAutosave() {
    const off = !autosaveOff(store);
    writeFlag(store, KEYS.autosaveOff, off);
    if (off) {
      app.toast(`Đã tắt Tự động lưu — dùng ${modHint('S')} để lưu`);
    } else {
      app.toast('Đã bật Tự động lưu');
      fileAutosave();
    }
  }

  // ---- the desktop draft store ---------------------------------------------------------------

  function ensureDraftId() {
    if (!app.desktopDraftId) app.setDraftId(app.session.docFp || Math.random().toString(36).slice(2, 10).padEnd(8, '0'));
    return app.desktopDraftId;
  }

  function scheduleDesktopAutosave() {
    if (!app.IS_DESKTOP || !app.docName) return;
    clearTimeout(desktopTimer);
    desktopTimer = setTimeout(desktopAutosave, DESKTOP_AUTOSAVE_MS);
  }

  // The desktop autosave on its way, so that closing the window waits for it.
  let desktopWrite = null;

  function desktopAutosave() {
    clearTimeout(desktopTimer);
    desktopTimer = null;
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
      if (desktopWrite === write) desktopWrite = null;
      renderDrafts();
    })();
    desktopWrite = write;
    return write;
  }

  /**
   * Every pending draft written now: the window is closing (the native side waits for this, a
   * second at most). Resolves once the desktop store has answered.
   */
  async function flushAll() {
    const local = draftTimer !== null;
    flushDraft();
    const waiting = [];
    if (desktopTimer !== null) waiting.push(desktopAutosave());
    else if (desktopWrite) waiting.push(desktopWrite);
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

  /** The drafts of the desktop store, newest first; null when they cannot be read. */
  async function listDesktopDrafts() {
    try {
      const r = await fetch('/autosave/list');
      if (!r.ok) return null;
      const entries = await r.json();
      return Array.isArray(entries) ? entries : null;
    } catch {
      return null;
    }
  }

  /**
   * The desktop's first document: with drafts kept from an earlier run (a crash, a closed window)
   * the welcome page lists them and stays; otherwise a new blank document.
   */
  async function desktopStart() {
    const ticket = app.loadTicket;
    const entries = await listDesktopDrafts();
    if (ticket !== app.loadTicket) return;  // a file opened meanwhile
    if (entries && entries.length) {
      app.toast('Có bản nháp chưa lưu từ lần trước — bấm vào bản nháp trong “Bản nháp tự động” để mở lại', 'info', 8000);
      return;
    }
    app.newBlank('docx');
  }

  async function renderDrafts() {
    const list = $('wlDrafts');
    const heading = $('wlDraftsH');
    if (!app.IS_DESKTOP) {
      list.replaceChildren();
      heading.hidden = true;
      return;
    }
    const entries = await listDesktopDrafts();
    if (!entries) {
      heading.hidden = true;
      return;
    }
    heading.hidden = entries.length === 0;
    list.replaceChildren(...entries.map(draftRow));
  }

  function draftRow(entry) {
    const snippet = document.createElement('span');
    snippet.className = 'wl-snippet';
    snippet.textContent = String(entry.snippet || '');
    const del = document.createElement('button');
    del.type = 'button';
    del.className = 'wl-del';
    del.textContent = '✕';
    del.title = 'Xoá bản nháp';
    del.setAttribute('aria-label', 'Xoá bản nháp');
    del.addEventListener('click', (e) => {
      e.stopPropagation();
      deleteDraft(entry);
    });
    const li = welcomeRow(entry.fmt, String(entry.title || '') || '(không tên)', relTime(entry.ts), () => openDraft(entry), [snippet]);
    li.append(del);
    return li;
  }

  async function openDraft(entry) {
    let bytes;
    try {
      const r = await fetch(`/autosave/open?id=${encodeURIComponent(String(entry.id))}`);
      if (!r.ok) throw new Error(String(r.status));
      bytes = await r.arrayBuffer();
    } catch {
      app.toast('Không mở được bản nháp', 'err');
      return false;
    }
    if (!(await app.load(new File([bytes], draftFileName(entry.title, entry.fmt))))) return false;
    // Later autosaves overwrite this entry instead of starting another.
    app.setDraftId(String(entry.id));
    app.toast('Đã mở bản nháp', 'ok');
    return true;
  }

  async function deleteDraft(entry) {
    try {
      const r = await fetch('/autosave/delete', { method: 'POST', headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ id: String(entry.id) }) });
      if (!r.ok) throw new Error(String(r.status));
      app.toast('Đã xoá bản nháp', 'ok');
      renderDrafts();
    } catch {
      app.toast('Không xoá được bản nháp', 'err');
    }
  }

  /** "file.recover": the desktop's drafts on the welcome page; elsewhere the version list. */
  function recover() {
    if (app.IS_DESKTOP) {
      app.goHome();
      renderDrafts();
    } else {
      app.openVersions();
    }
  }

  watchSessionEdits(window, () => {
    scheduleFileAutosave();
    scheduleDesktopAutosave();
  });

  Object.assign(app, {
    saveDraft, saveDraftNow, flushDraft, restoreDraft, clearDraft, autosaveHook, draftKey: currentKey,
    scheduleFileAutosave, fileAutosave, toggleAutosave, scheduleDesktopAutosave, desktopAutosave, ensureDraftId,
    renderDrafts, openDraft, deleteDraft, setSaveChip, recover, flushAll, desktopStart,
  });
}
