// The header's actions on the open document: save (the op list replayed into a new DOCX), PDF
// export, print preview, and the download of the file as opened.
import { savedName, pdfName } from './address.js';
import { $, button } from './dom.js';

const body = document.body;

/** Hands bytes to the browser (the desktop's web view asks where to save them). */
export function download(bytes, name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(bytes instanceof Blob ? bytes : new Blob([bytes]));
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}

/**
 * Adds `save`, `buildPdf`, `exportPdf`, `previewPrint` and `downloadOriginal` to the app. A save
 * says "Đã lưu tệp" on the header's chip only when it holds every change made.
 */
export function installActions(app) {
  // The edits as the native side replays them: derived from the model, whole.
  const currentOps = () => (app.session.model ? app.session.engineSeq() : (app.lastMan && app.lastMan.ops) || []);

  async function save() {
    if (!app.lastMan) return;
    if (app.geomNotes.length) app.toast(`Lưu ý: tài liệu có ${app.geomNotes.join(', ')} — nội dung này được giữ nguyên khi lưu.`, 'info', 5000);
    app.status('đang lưu', false, true);
    // A file opened with a password is saved with it: never handed out unprotected.
    const body = { ops: currentOps() };
    if (app.docPassword) body.password = app.docPassword;
    const edits = app.edits;
    try {
      const r = await fetch('/save', { method: 'POST', headers: { 'content-type': 'application/json' },
        body: JSON.stringify(body) });
      if (!r.ok) {
        app.status('lỗi lưu tệp');
        if (app.docPassword) app.toast('Không lưu được tệp có mật khẩu — tệp chưa được lưu', 'err');
        return;
      }
      download(await r.blob(), savedName(app.docName));
      app.status(app.docPassword ? 'đã lưu .docx (giữ mật khẩu của tệp gốc)' : 'đã lưu .docx');
      // Changes made while the file was being made are not in it, nor may their draft go.
      if (app.edits === edits) {
        app.setSaveChip('saved', 'Đã lưu tệp');
        app.clearDraft();
      } else {
        app.setSaveChip('dirty', 'Chưa lưu');
      }
    } catch (e) {
      app.status('lỗi lưu tệp');
    }
  }

  async function buildPdf() {
    let r;
    if (app.lastMan && body.dataset.fmt === 'docx' && !app.lastMan.viewOnly) {
      r = await fetch('/pdf', { method: 'POST', headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ ops: currentOps() }) });
    } else if (app.currentFile) {
      const fd = new FormData();
      fd.append('file', app.currentFile);
      r = await fetch('/pdf', { method: 'POST', body: fd });
    } else {
      app.status('chưa có tài liệu');
      return null;
    }
    if (!r.ok) { app.status('lỗi xuất PDF'); return null; }
    return r.blob();
  }

  async function exportPdf() {
    try {
      const pdf = await buildPdf();
      if (!pdf) return;
      download(pdf, pdfName(app.docName));
      app.toast('Đã xuất PDF', 'ok');
    } catch (e) {
      app.status('lỗi xuất PDF');
    }
  }

  // Print preview needs the online service's PDF pages; the desktop answers no such route.
  async function previewPrint() {
    try {
      const pdf = body.dataset.fmt === 'pdf' && app.currentFile ? app.currentFile : await buildPdf();
      if (!pdf) return;
      const r = await fetch('/pdf-preview', { method: 'POST', headers: { 'content-type': 'application/pdf' }, body: pdf });
      const info = r.ok ? await r.json() : null;
      if (!info || !info.pageCount) throw new Error('no preview');
      const box = $('printPrev');
      box.replaceChildren();
      const bar = document.createElement('div');
      bar.className = 'pp-bar';
      const close = () => { box.hidden = true; box.replaceChildren(); $('a11yMirror').focus(); };
      const dl = button('Tải PDF', null, () => download(pdf, pdfName(app.docName)));
      const print = button('In', null, () => {
        const url = URL.createObjectURL(pdf);
        const w = window.open(url);
        if (!w) app.toast('Trình duyệt chặn cửa sổ in — hãy cho phép pop-up', 'err');
        else w.addEventListener('load', () => w.print());
        setTimeout(() => URL.revokeObjectURL(url), 60000);
      });
      const x = button('Đóng ✕', null, close);
      bar.append(dl, print, x);
      box.append(bar);
      for (let i = 0; i < info.pageCount; i++) {
        const img = document.createElement('img');
        img.loading = 'lazy';
        img.alt = `Trang ${i + 1}`;
        img.src = `/pdf-preview/page?page=${i}`;
        box.append(img);
      }
      box.onkeydown = (e) => { if (e.key === 'Escape') close(); };
      box.hidden = false;
      x.focus();
    } catch (e) {
      app.toast('Không tạo được bản xem trước', 'err');
    }
  }

  async function downloadOriginal() {
    const fmt = body.dataset.fmt;
    let blob = null, name = app.docName || (app.currentFile && app.currentFile.name) || 'tai-lieu';
    if (['xlsx', 'pptx', 'pdf'].includes(fmt)) {
      try {
        const r = await fetch(`/download?d=${encodeURIComponent(app.docId || 's')}&r=${Date.now()}`);
        if (r.ok) blob = await r.blob();
      } catch (e) { /* fall back to the file as opened */ }
    }
    if (!blob && app.currentFile) blob = app.currentFile;
    if (!blob) return;
    download(blob, name);
    app.toast(`Đã tải xuống ${name}`, 'ok');
  }

  Object.assign(app, { save, buildPdf, exportPdf, previewPrint, downloadOriginal });
}
