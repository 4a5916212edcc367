// The local draft of the open document's model in the page's storage (800 ms after the last
// change): stored, restored into a new model of the same document, flushed before the page goes,
// cleared; a full store gives up other documents' drafts first and says so.
import { draftKey, draftRecord, storeDraft, applyDraft } from '../model/drafts.js';
import { removeKey } from '../model/storage.js';
import { modHint } from '../doc/menus.js';
import { $ } from './dom.js';

/** The local draft of the app's document (drafts state `dr.local`); `setSaveChip` shows the outcome. */
export function localDraft(app, dr, setSaveChip) {
  const { store, local } = dr;
  const currentKey = () => draftKey(app.address.ROOM, app.session.docFp);

  /** Stores the local draft; false when the store would not take it (the chip then says so). */
  function saveDraft() {
    const model = app.session.model;
    if (!model) return false;
    clearTimeout(local.timer);
    local.timer = null;
    const { ok, evicted } = storeDraft(store, currentKey(), draftRecord(model, app.session.docFp));
    if (evicted.length) {
      app.toast(`Bộ nhớ trình duyệt đã đầy: đã xoá ${evicted.length} bản nháp cũ của tài liệu khác để lưu bản nháp này`, 'info', 6000);
    }
    if (!ok) {
      setSaveChip('dirty', 'Chưa lưu');
      if (!local.fullTold) {
        local.fullTold = true;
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
    local.fullTold = false;
    const applied = applyDraft(store, draftKey(app.address.ROOM, fp), model, fp);
    if (!applied) return false;
    app.toast(`Đã khôi phục bản nháp (${new Date(applied.t).toLocaleString('vi-VN')})`, 'ok');
    return true;
  }

  /** The pending draft stored at once: another document or a reload is about to replace this one. */
  function flushDraft() {
    if (local.timer === null) return;
    try {
      saveDraft();
    } catch {
      // the save chip keeps saying the edits are not saved
    }
  }
  window.addEventListener('pagehide', flushDraft);

  function clearDraft() {
    clearTimeout(local.timer);
    local.timer = null;
    removeKey(store, currentKey());
  }

  return { currentKey, saveDraft, saveDraftNow, restoreDraft, flushDraft, clearDraft };
}
