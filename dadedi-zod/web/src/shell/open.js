// Every road of opening a document: a picked, dropped or handed-over file (`load`) and joining the
// session another window holds, here; new blank documents, administrative templates and an online
// document id in `newdocs.js`; the welcome page and the way back to it in `welcome.js`.
import { openedStatus } from './modes.js';
import { geomNotesOf } from './geomnotes.js';
import { $ } from './dom.js';
import { docFingerprint } from '../model/session.js';
import { readPayload } from '../model/payload.js';
import { extOf } from '../model/drafts.js';
import { pageStorage } from '../model/storage.js';
import { pushRecent } from '../model/recent.js';
import { newDocs } from './newdocs.js';
import { welcomePage } from './welcome.js';

const body = document.body;
const fileName = (file) => (file && file.name) || '';

/** A document opened to be looked at only: its viewer, its badge, no saving; false when no viewer shows it. */
function showViewOnly(app, p, fmt) {
  app.session.dropModel();
  app.editor.forgetEarly();
  app.stopWorker();
  app.setVezuzoMode(fmt);
  // A document shown in part or read-only is never saved over its file.
  $('saveBtn').disabled = true;
  $('viewBadge').hidden = false;
  if (!app.showViewer(p)) return false;
  if (p.virtual && p.extent) $('mPages').textContent = `${p.extent.maxRow}×${p.extent.maxCol} ô`;
  if (p.legacyNote) {
    // A formatted conversion keeps the look; only the text-only one says it shows just content.
    $('viewBadge').textContent = p.legacyFormatted ? 'chỉ xem' : 'chỉ nội dung';
    $('viewBadge').title = p.legacyNote;
    app.toast(p.legacyNote, 'info', 6000);
  }
  app.status(openedStatus(p));
  return true;
}

/** Adds `load`, `join`, `newBlank`, `newTemplate`, `openById`, `renderWelcome`, `renderRecent` and `goHome`. */
export function installOpening(app) {
  async function load(file, password, payload) {
    // Edits of the last moments are still waiting for their draft: keep them before this goes.
    if (app.flushDraft) app.flushDraft();
    const ticket = app.newLoadTicket();
    $('err').textContent = '';
    body.classList.remove('loaderror');
    app.status('đang render', false, true);
    let p = payload;
    if (!p) {
      const fd = new FormData();
      fd.append('file', file);
      if (password) fd.append('password', password);
      if (app.docId) fd.append('docId', app.docId);
      // A deck's slide worker and engine start while its pages are made.
      if (app.deck && app.deck.prepareSlides) app.deck.prepareSlides(fileName(file));
      let r;
      try {
        // The desktop window answers compressed when asked (see readPayload); a server ignores it.
        r = await fetch('/render', { method: 'POST', body: fd, headers: { 'x-zaza-accept': 'gzip' } });
      } catch (e) {
        if (ticket === app.loadTicket) app.fail('không gửi được tệp tới ứng dụng để mở', fileName(file));
        return false;
      }
      try { p = await readPayload(r); } catch (e) { p = {}; }
      if (ticket !== app.loadTicket) return false;  // a later open took over
      if (p.needPassword) {
        const pw = await app.askPassword(!!p.wrong, fileName(file));
        if (ticket !== app.loadTicket) return false;
        if (pw) return load(file, pw);
        app.fail('cần mật khẩu để mở tệp', fileName(file));
        return false;
      }
      if (!r.ok) {
        app.fail(p.error || 'không dựng được trang của tài liệu', fileName(file));
        return false;
      }
    }
    if (!p.pageCount && !p.virtual && !p.viewOnly) {
      app.editor.view.clear();
      const n = document.createElement('div');
      n.className = 'note';
      n.textContent = p.note || 'chưa hiển thị được trang của loại tài liệu này';
      $('view').append(n);
      app.status('đã đọc (định dạng chưa render trang)');
      return false;
    }
    app.openedFile(file, p, password);
    // The file's own name: the one the server read from the upload may be escaped on the way.
    const name = (file && file.name) || p.name || '';
    if (app.IS_DESKTOP) {
      const fp = docFingerprint(name, Array.isArray(p.baseText) ? p.baseText : []);
      // Every new document has the same name and text: each keeps a desktop draft of its own, so
      // that one never written to a file does not overwrite another's.
      app.setDraftId(payload ? `${fp}-${Date.now().toString(36)}${Math.random().toString(36).slice(2, 6)}` : fp);
    }
    // New documents made here are no file the picker could find again.
    if (!payload) pushRecent(pageStorage(), name, p.format || extOf(name));
    app.meta(Object.assign({}, p, { name }), name);
    body.classList.add('hasdoc');
    app.showTitle(name);
    app.setSaveChip(null, 'Đã mở');
    app.markClean();
    setTimeout(() => {
      const a = document.activeElement;
      if (!a || !a.matches('input, textarea, select, [contenteditable]')) $('a11yMirror').focus();
    }, 100);
    app.announce('Đã mở tài liệu');
    const fmt = p.format || 'docx';
    $('view').classList.remove('viewonly');
    if (p.viewOnly) return showViewOnly(app, p, fmt);
    app.setVezuzoMode(fmt);
    app.setZoom(app.zoom);
    if (fmt === 'docx') {
      app.wantFreshPages();
      if (!(await app.session.bootModel(p, name, { pageFirst: true })) || ticket !== app.loadTicket) return false;
      app.session.send({ type: 'render', v: p.v });
    } else {
      app.session.dropModel();
      app.editor.forgetEarly();
      app.stopWorker();
      app.showPages(p);
    }
    app.setGeomNotes(geomNotesOf(p.geom));
    app.status(`đã render — ${p.pageCount} trang`);
    $('pdfBtn').disabled = fmt !== 'docx';
    $('saveBtn').disabled = fmt !== 'docx';
    return true;
  }

  /** Attaches to the open session; false while nothing is open there, or once `ticket` (a load's) is stale. */
  async function join(ticket) {
    let r;
    try { r = await fetch('/state'); } catch (e) { return false; }
    if (!r.ok) return false;
    let p;
    try { p = await r.json(); } catch (e) { return false; }
    // A process that has opened nothing answers with an empty session.
    if (!p || !p.format || (!p.pageCount && !p.virtual)) return false;
    if (ticket !== undefined && ticket !== app.loadTicket) return false;
    app.setManifest(p);
    app.meta(p);
    body.classList.add('hasdoc');
    app.showTitle(p.name || '');
    app.setSaveChip(null, 'Đã mở');
    app.setVezuzoMode(p.format);
    if (p.viewOnly || (p.format && p.format !== 'docx')) {
      app.session.dropModel();
      app.editor.forgetEarly();
      app.stopWorker();
      app.showViewer(p);
      app.status(openedStatus(p));
    } else {
      app.newLoadTicket();
      app.wantFreshPages();
      if (!(await app.session.bootModel(p, p.name || ''))) return true;
      app.status(`đã vào phòng — ${p.pageCount} trang`);
      $('pdfBtn').disabled = false;
      $('saveBtn').disabled = false;
    }
    return true;
  }

  const made = newDocs(app, load);
  const welcome = welcomePage(app, made);
  Object.assign(app, { load, join, ...made, ...welcome });
}
