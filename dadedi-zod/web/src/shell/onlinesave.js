// The online document store's autosave, 2.5 s after the last change: the saved file put to the
// store under the document's id. Inert on the desktop, which has no document id.
import { autosaveOff, writeFlag, KEYS } from '../model/storage.js';
import { modHint } from '../doc/menus.js';

const AUTOSAVE_MS = 2500;

/** The online autosave of the app's document (drafts state `dr.file`). */
export function onlineAutosave(app, dr, setSaveChip) {
  const { store, file } = dr;

  function scheduleFileAutosave() {
    if (!app.docId || app.address.SHARE_VIEW || autosaveOff(store)) return;
    clearTimeout(file.timer);
    file.timer = setTimeout(fileAutosave, AUTOSAVE_MS);
  }

  async function fileAutosave() {
    if (file.busy || !app.docId) return;
    file.busy = true;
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
      file.busy = false;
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

  return { scheduleFileAutosave, fileAutosave, toggleAutosave };
}
