// Named versions of the open document: saving one, the list "Lịch sử phiên bản" and restoring a
// version's texts as undoable edits of the model.
import { listVersions, saveVersion, versionTexts, rewriteTexts } from '../model/versions.js';
import { pageStorage } from '../model/storage.js';

/** Adds `saveVersion`, `promptSaveVersion`, `openVersions`, `restoreVersion` and `listVersions` to the app. */
export function installVersions(app) {
  const store = pageStorage();
  const list = () => listVersions(store, app.address.ROOM, app.session.docFp);

  function save(name) {
    const model = app.session.model;
    if (!model) return false;
    const ok = saveVersion(store, app.address.ROOM, app.session.docFp, model, name);
    if (ok) app.toast('Đã lưu phiên bản', 'ok');
    else app.toast('Không lưu được phiên bản', 'err');
    return ok;
  }

  async function promptSaveVersion() {
    if (!app.session.model) return;
    const name = await app.openDialog('Lưu phiên bản', null, { placeholder: 'Tên phiên bản (tuỳ chọn)' }, 'Lưu');
    if (name === null) return;
    save(name);
  }

  function restoreVersion(record) {
    const model = app.session.model;
    if (!model) return false;
    // Under a restriction the edits would be refused one by one: nothing changes instead.
    if (app.editor.editing.refused()) {
      app.toast('Tài liệu đang bị hạn chế chỉnh sửa — không khôi phục được phiên bản', 'err');
      return false;
    }
    let target;
    try {
      target = versionTexts(app.session.base, record, app.session.baseMarks);
    } catch {
      app.toast('Phiên bản này bị hỏng — không khôi phục được', 'err');
      return false;
    }
    const whole = rewriteTexts(model, target);
    app.session.scheduleSync();
    app.editor.view.repaintAll();
    if (whole) app.toast(`Đã khôi phục “${record.name}”`, 'ok');
    else app.toast(`Chỉ khôi phục được một phần của “${record.name}”`, 'err');
    return whole;
  }

  function openVersions() {
    const scrim = document.createElement('div');
    scrim.className = 'fd-scrim';
    const box = document.createElement('div');
    box.className = 'fd versions';
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-modal', 'true');
    const h = document.createElement('h2');
    h.className = 'fd-title';
    h.id = 'versionsTitle';
    h.textContent = 'Lịch sử phiên bản';
    box.setAttribute('aria-labelledby', h.id);
    box.append(h);
    const close = () => {
      document.removeEventListener('keydown', onKey, true);
      scrim.remove();
    };
    const onKey = (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        close();
      }
    };
    const records = list();
    if (!records.length) {
      const p = document.createElement('p');
      p.textContent = 'Chưa có phiên bản nào. Dùng “Lưu phiên bản…”.';
      box.append(p);
    }
    const ul = document.createElement('ul');
    ul.className = 'ver-list';
    for (const r of records) {
      const li = document.createElement('li');
      const name = document.createElement('b');
      name.textContent = r.name;
      const when = document.createElement('span');
      when.className = 'ver-when';
      when.textContent = new Date(r.ts).toLocaleString('vi-VN');
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = 'Khôi phục';
      b.addEventListener('click', () => {
        close();
        restoreVersion(r);
      });
      li.append(name, when, b);
      ul.append(li);
    }
    if (records.length) box.append(ul);
    scrim.append(box);
    scrim.addEventListener('mousedown', (e) => { if (e.target === scrim) close(); });
    document.addEventListener('keydown', onKey, true);
    document.body.append(scrim);
    const first = box.querySelector('button');
    if (first) first.focus();
  }

  Object.assign(app, { saveVersion: save, promptSaveVersion, openVersions, restoreVersion, listVersions: list });
}
