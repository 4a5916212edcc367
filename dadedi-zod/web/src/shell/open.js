// Every road of opening a document: a picked, dropped or handed-over file (`load`), joining the
// session another window holds, new blank documents and administrative templates, an online
// document id; and the welcome page and the way back to it.
import { BLANK_NAME } from './address.js';
import { openedStatus } from './modes.js';
import { geomNotesOf } from './geomnotes.js';
import { $, button, welcomeRow } from './dom.js';
import { docFingerprint } from '../model/session.js';
import { extOf } from '../model/drafts.js';
import { pageStorage } from '../model/storage.js';
import { readRecent, pushRecent, relTime } from '../model/recent.js';

const body = document.body;
const fileName = (file) => (file && file.name) || '';

// The welcome page's new-document tiles: format, title, note, icon letter.
const NEW_TILES = [
  ['docx', 'Văn bản', 'Trang trắng · .docx', 'W'],
  ['xlsx', 'Trang tính', 'Bảng trống · .xlsx', 'X'],
  ['pptx', 'Trình chiếu', 'Slide trắng · .pptx', 'P'],
];

export const VN_TEMPLATES = [
  ['congvan', 'Công văn', 'Mẫu 1.1 · số/ký hiệu, V/v, Kính gửi'],
  ['quyetdinh', 'Quyết định', 'Căn cứ… · Điều 1–3'],
  ['totrinh', 'Tờ trình', 'tên loại + trích yếu'],
  ['baocao', 'Báo cáo', 'tên loại + trích yếu'],
  ['thongbao', 'Thông báo', 'tên loại + trích yếu'],
  ['giaymoi', 'Giấy mời', 'tên loại + trích yếu'],
];

/** Adds `load`, `join`, `newBlank`, `newTemplate`, `openById`, `renderWelcome` and `goHome`. */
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
      let r;
      try {
        r = await fetch('/render', { method: 'POST', body: fd });
      } catch (e) {
        if (ticket === app.loadTicket) app.fail('không gửi được tệp tới ứng dụng để mở', fileName(file));
        return false;
      }
      try { p = await r.json(); } catch (e) { p = {}; }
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
    if (p.viewOnly) {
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
    app.setVezuzoMode(fmt);
    app.setZoom(app.zoom);
    if (fmt === 'docx') {
      app.wantFreshPages();
      if (!(await app.session.bootModel(p, name)) || ticket !== app.loadTicket) return false;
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

  // Opens that start with a request of their own give way to any open started meanwhile (a file
  // handed over by the desktop while the start-up blank document is still on its way).
  const superseded = (ticket) => ticket !== app.loadTicket;

  async function newBlank(fmt) {
    const name = BLANK_NAME[fmt] || BLANK_NAME.docx;
    const ticket = app.newLoadTicket();
    try {
      if (app.IS_DESKTOP) {
        const r = await fetch(`/new-blank?fmt=${encodeURIComponent(fmt)}`);
        const p = r.ok ? await r.json() : null;
        if (superseded(ticket)) return;
        if (p && !p.error) return load(new File([], name), undefined, p);
      }
      const r = await fetch(`/public/blank.${fmt}`);
      if (!r.ok) throw new Error(`blank ${fmt}: ${r.status}`);
      const bytes = await r.arrayBuffer();
      if (superseded(ticket)) return;
      if (await load(new File([bytes], name))) app.toast(`Đã tạo ${name}`, 'ok');
    } catch (e) {
      app.report(e.message, e.stack);
      app.toast('Không tạo được tài liệu mới', 'err');
    }
  }

  async function newTemplate(kind, label) {
    const ticket = app.newLoadTicket();
    try {
      const r = await fetch(`/new-template?kind=${encodeURIComponent(kind)}`);
      const p = r.ok ? await r.json() : null;
      if (!p || p.error) throw new Error(p && p.error || `template ${r.status}`);
      if (superseded(ticket)) return;
      if (!(await load(new File([], `${label}.docx`), undefined, p))) return;
      app.toast(kind.includes('|') ? `Đã tạo ${label}` : `Đã tạo ${label} theo NĐ 30/2020 — điền vào các chỗ “…”`, 'ok', 5000);
    } catch (e) {
      app.toast('Không tạo được văn bản mẫu', 'err');
    }
  }

  async function openById(id) {
    const ticket = app.newLoadTicket();
    try {
      const m = await fetch(`/api/docs/${encodeURIComponent(id)}`);
      if (!m.ok) throw new Error('no doc');
      const info = await m.json();
      const b = await fetch(`/api/docs/${encodeURIComponent(id)}/blob`);
      if (!b.ok) throw new Error('no blob');
      const bytes = await b.arrayBuffer();
      if (superseded(ticket)) return;
      await load(new File([bytes], info.name || 'tai-lieu'));
    } catch (e) {
      app.toast('Không mở được tài liệu', 'err');
    }
  }

  function renderWelcome() {
    const wl = $('wlNew');
    wl.replaceChildren(
      ...NEW_TILES.map(([fmt, title, note, letter]) => {
        const b = button(title, note, () => newBlank(fmt));
        const icon = document.createElement('span');
        icon.className = `wl-icon wl-${fmt}`;
        icon.textContent = letter;
        icon.setAttribute('aria-hidden', 'true');
        b.prepend(icon);
        b.classList.add('wl-tile');
        return b;
      }),
      ...VN_TEMPLATES.map(([kind, label, desc]) => button(label, desc, () => newTemplate(kind, label))),
    );
    renderRecent();
    app.renderDrafts();
    if (window.__ZAZA_VERSION) $('wlVer').textContent = String(window.__ZAZA_VERSION);
    // The status and privacy pages belong to the online service; on the desktop they would leave
    // the editor and lose unsaved work.
    const links = $('wlLinks');
    links.replaceChildren();
    if (!app.IS_DESKTOP) {
      const a = document.createElement('a');
      a.href = '/privacy';
      a.textContent = 'Chính sách bảo mật';
      const b = document.createElement('a');
      b.href = '/healthz';
      b.target = '_blank';
      b.rel = 'noopener';
      b.textContent = 'Tình trạng hệ thống';
      links.append(a, b);
    }
  }

  // The bytes of a recent file are not kept: a click asks for the file again.
  function renderRecent() {
    const list = readRecent(pageStorage());
    $('wlRecentH').hidden = list.length === 0;
    $('wlRecent').replaceChildren(...list.map((r) => welcomeRow(r.fmt, r.name, relTime(r.ts), () => {
      app.toast(`Chọn lại tệp “${r.name}” để mở`);
      $('file').click();
    })));
  }

  function goHome() {
    body.classList.remove('hasdoc', 'viewmode', 'sheetmode', 'loaderror');
    body.dataset.fmt = 'docx';
    $('docTitleWrap').hidden = true;
    app.applyRailDefault('docx');
    $('presentBtn').hidden = true;
    $('dlBtn').hidden = true;
    $('viewBadge').hidden = true;
    $('saveBtn').disabled = true;
    $('pdfBtn').disabled = true;
    $('docKind').textContent = 'soạn thảo';
    document.title = 'zaza office — soạn thảo';
    history.pushState(null, '', app.address.APP_BASE || '/');
    renderWelcome();
    app.status('');
  }

  Object.assign(app, { load, join, newBlank, newTemplate, openById, renderWelcome, renderRecent, goHome });
}
