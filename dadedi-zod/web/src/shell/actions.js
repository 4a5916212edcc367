// The header's actions on the open document: save (the op list replayed into a new DOCX), PDF
// export, print preview, and the download of the file as opened.
import { savedName, pdfName, savedAsName } from './address.js';
import { $, button } from './dom.js';
import { askChoice } from './dialog.js';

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

  /**
   * Whether saving may go on. Charts drawn over the pages live in the page's model only: the
   * saved file does not hold them, which the user is told and asked about first.
   */
  async function confirmSave() {
    const m = app.session.model;
    const n = m && typeof m.chartsList === 'function' ? m.chartsList().length : 0;
    if (!n) return true;
    const pick = await askChoice('Biểu đồ không được lưu vào tệp',
      `Tài liệu có ${n} biểu đồ vẽ trên trang. Tệp .docx lưu ra sẽ không có ${n > 1 ? 'các biểu đồ này' : 'biểu đồ này'} — chúng chỉ còn trong bản nháp trên máy này.`,
      [['save', 'Vẫn lưu'], ['cancel', 'Huỷ']]);
    return pick === 'save';
  }

  let pendingSave = null;

  /** The desktop saved a download under `name` (chosen in its dialog); a save takes that name. */
  function savedAs(suggested, name) {
    const next = savedAsName(pendingSave, suggested, name);
    if (!next) return;
    pendingSave = null;
    app.adoptName(next);
  }

  async function save() {
    if (!app.lastMan) return;
    if (!(await confirmSave())) return;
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
      // The desktop may save it under another name: `savedAs` hears which.
      pendingSave = savedName(app.docName);
      download(await r.blob(), pendingSave);
      app.status(app.docPassword ? 'đã lưu .docx (giữ mật khẩu của tệp gốc)' : 'đã lưu .docx');
      // Changes made while the file was being made are not in it, nor may their draft go.
      if (app.edits === edits) {
        app.setSaveChip('saved', 'Đã lưu tệp');
        app.markClean();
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

  // Print preview: the document's pages as the engine draws them for the native side ("/page/<n>",
  // 300 pixels per inch, current once the edits are synced), one picture per sheet of paper at the
  // page's own size. "In" hands them to the web view's printing (on the desktop GTK's print
  // dialog, which can also print to a file); "Tải PDF" saves the document's PDF.
  async function previewPrint() {
    try {
      if (app.session.model) await app.session.requestSync();
      const p = app.lastMan;
      const n = (p && p.pageCount) || 0;
      if (!n) {
        app.toast('Tài liệu này không có trang để in', 'err');
        return;
      }
      const box = $('printPrev');
      box.replaceChildren();
      const bar = document.createElement('div');
      bar.className = 'pp-bar';
      const style = document.createElement('style');
      const close = () => {
        box.hidden = true;
        box.replaceChildren();
        body.classList.remove('printing');
        $('a11yMirror').focus();
      };
      const pages = [];
      const dl = button('Tải PDF', null, async () => {
        const pdf = await buildPdf();
        if (pdf) download(pdf, pdfName(app.docName));
      });
      const print = button('In', null, async () => {
        // Every page loaded before the print dialog takes its picture of the page.
        for (const img of pages) img.loading = 'eager';
        await Promise.all(pages.map((img) => img.decode().catch(() => {})));
        window.print();
      });
      const x = button('Đóng ✕', null, close);
      bar.append(dl, print, x);
      box.append(style, bar);
      const sizes = new Map();
      const rules = [];
      for (let i = 0; i < n; i++) {
        // Page pixels are 300 per inch; a page without its size is a Letter page.
        const d = (Array.isArray(p.dims) && p.dims[i]) || (Array.isArray(p.dims) && p.dims[0]) || { w: 2550, h: 3300 };
        const w = `${(Number(d.w) / 300).toFixed(3)}in`;
        const h = `${(Number(d.h) / 300).toFixed(3)}in`;
        const key = `${w} ${h}`;
        if (!sizes.has(key)) {
          sizes.set(key, `pp${sizes.size}`);
          rules.push(`@page ${sizes.get(key)} { size: ${key}; margin: 0; }`);
        }
        const img = document.createElement('img');
        img.className = 'pp-page';
        img.loading = 'lazy';
        img.alt = `Trang ${i + 1}`;
        img.style.setProperty('--pp-w', w);
        img.style.setProperty('--pp-h', h);
        img.style.setProperty('page', sizes.get(key));
        img.src = `/page/${i + 1}?v=${encodeURIComponent(String(p.v ?? 0))}`;
        pages.push(img);
        box.append(img);
      }
      style.textContent = rules.join('\n');
      box.onkeydown = (e) => { if (e.key === 'Escape') close(); };
      box.hidden = false;
      body.classList.add('printing');
      x.focus();
    } catch (e) {
      app.report(e.message, e.stack);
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

  Object.assign(app, { save, savedAs, confirmSave, buildPdf, exportPdf, previewPrint, downloadOriginal });
}
