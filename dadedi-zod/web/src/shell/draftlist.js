// The desktop's drafts on the welcome page: listed newest first, opened (later autosaves then
// write the same entry) or deleted; the desktop's first document; and "file.recover".
import { draftFileName } from '../model/drafts.js';
import { relTime } from '../model/recent.js';
import { $, welcomeRow } from './dom.js';

/** The welcome page's list of the desktop store's drafts. */
export function draftList(app) {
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

  return { desktopStart, renderDrafts, openDraft, deleteDraft, recover };
}
