// What the document area shows: the open document's title, facts and mode, its pages (the
// document editor's canvases, or the viewer of its kind through the one `showViewer` switch), and
// the failure card that replaces them. Texts from documents are set as text.
import { docKind } from './address.js';
import { friendlyFail } from './friendly.js';
import { baseOf } from '../model/drafts.js';
import { $ } from './dom.js';
import { viewerKind, viewBadgeText } from './modes.js';

export { viewerKind };

const body = document.body;

/** Adds `showTitle`, `meta`, `fail`, `setVezuzoMode`, `loadNotice`, `showPages` and `showViewer`. */
export function installViewer(app) {
  function showTitle(name) {
    app.setDocName(name);
    if (document.activeElement !== $('docTitle')) $('docTitle').textContent = baseOf(name);
    $('docTitleWrap').hidden = false;
    $('sbName').textContent = name;
    document.title = `${name} — zaza office`;
  }

  function meta(p, fileName) {
    $('mName').textContent = p.name || fileName || '';
    $('mFmt').textContent = `.${p.format || 'docx'}`;
    $('mTool').textContent = p.tool || '';
    $('mPages').textContent = p.pageCount ? `${p.pageCount} trang` : '';
  }

  // The card replaces the document: nothing of it stays behind the card, and no open still on its
  // way (the start-up blank document, a model being made) may draw over it. The title names the
  // file that failed (none when the name is not known).
  function fail(message, name) {
    const msg = String(message || '');
    $('err').textContent = app.DEBUG ? msg : '';
    const { title, hint } = friendlyFail(msg);
    app.newLoadTicket();
    app.session.dropModel();
    app.stopWorker();
    app.editor.view.clear();
    app.forgetFile();
    body.classList.remove('hasdoc', 'viewmode', 'sheetmode');
    body.dataset.fmt = 'docx';
    $('docKind').textContent = docKind('');
    for (const id of ['presentBtn', 'dlBtn', 'viewBadge']) $(id).hidden = true;
    $('saveBtn').disabled = true;
    $('pdfBtn').disabled = true;
    if (name) showTitle(name);
    else {
      $('docTitleWrap').hidden = true;
      document.title = 'zaza office — soạn thảo';
    }
    $('mName').textContent = name || '';
    for (const id of ['mFmt', 'mTool', 'mPages']) $(id).textContent = '';
    const card = document.createElement('div');
    card.className = 'failcard';
    card.setAttribute('role', 'alert');
    const glyph = document.createElement('div');
    glyph.className = 'glyph';
    glyph.textContent = '⚠';
    const h = document.createElement('h2');
    h.textContent = title;
    const p = document.createElement('p');
    p.textContent = hint;
    const again = document.createElement('button');
    again.type = 'button';
    again.textContent = 'Chọn tệp khác';
    again.addEventListener('click', () => { body.classList.remove('loaderror'); $('wlOpen').click(); });
    card.append(glyph, h, p, again);
    if (msg && msg !== title) {
      const d = document.createElement('details');
      const s = document.createElement('summary');
      s.textContent = 'Chi tiết kỹ thuật';
      const pre = document.createElement('pre');
      pre.textContent = msg;
      d.append(s, pre);
      card.append(d);
    }
    $('view').append(card);
    body.classList.add('loaderror');
    setTimeout(() => again.focus(), 50);
    app.announce(title);
    app.toast(title, 'err');
    app.status('lỗi');
  }

  function setVezuzoMode(fmt) {
    const f = fmt || 'docx';
    body.dataset.fmt = f;
    const viewMode = f !== 'docx';
    body.classList.toggle('viewmode', viewMode);
    body.classList.toggle('sheetmode', f === 'xlsx');
    $('fitHBtn').hidden = f !== 'xlsx';
    $('docKind').textContent = docKind(f);
    $('viewBadge').hidden = !viewMode;
    $('dlBtn').hidden = !viewMode;
    $('pdfBtn').disabled = false;
    $('presentBtn').hidden = !(f === 'pptx' || f === 'ppt');
    app.applyRailDefault(f);
  }

  function loadNotice(p) {
    if (!p.loadNotice) return;
    const n = document.createElement('div');
    n.className = 'loadnotice';
    n.setAttribute('role', 'alert');
    n.textContent = p.loadNotice;
    $('view').prepend(n);
  }

  // The pages of an editable document: canvases with the payload's geometry (`fresh` for a newly
  // opened document; a later payload of the same one keeps the caret and the pictures shown).
  function showPages(p, fresh = true) {
    if (fresh) app.editor.reset();
    app.editor.applyManifest(p, fresh);
    loadNotice(p);
  }

  // The one switch of the documents the document editor does not edit: the spreadsheet and
  // presentation editors (and the PDF view) plug in by kind through `app.viewers`. Returns
  // whether the document is shown.
  function showViewer(p) {
    $('view').classList.add('viewonly');
    $('viewBadge').textContent = viewBadgeText(p);
    app.setZoom(1);
    const kind = viewerKind(p);
    if (kind !== 'images') {
      const open = app.viewers[kind];
      app.editor.view.clear();
      if (open) return open(p) !== false;
      // Not part of this page yet: say so instead of a blank page.
      fail('bản này không hỗ trợ xem loại tài liệu này', app.docName);
      return false;
    }
    app.editor.view.showImages(p.pageCount || 0, p.dims || [], (i) => `/page/${i + 1}?v=${encodeURIComponent(p.v ?? 0)}`);
    loadNotice(p);
    return true;
  }

  Object.assign(app, { showTitle, meta, fail, setVezuzoMode, loadNotice, showPages, showViewer });
}
