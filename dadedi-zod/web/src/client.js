// The page shell of the web client: start-up, the desktop bridge, every road of opening a
// document, the header actions, find, zoom, themes, feedback and the failure card. Texts from
// documents and from the native side are always set as text, never as markup.
import { parseAddress, syncMode, docKind, FILE_ACCEPT, BLANK_NAME, savedName, pdfName } from './shell/address.js';
import { findAll } from './shell/find.js';
import { friendlyFail } from './shell/friendly.js';
import { installFetchShim } from './shell/fetchshim.js';
import { clampZoom, fitWidthZoom, stepZoom } from './shell/zoom.js';
import { createEditor } from './input/editor.js';
import { handlePageKey } from './input/keys.js';
import { showShortcutSheet } from './input/panes.js';
import { showCtx } from './input/menus.js';
import { currentTheme, applyTheme, setTheme } from './theme.js';
import { formDialog, changed } from './formdialog.js';
import { wcT } from './ribbon/strings.js';
import { createDocWorker, engineErrorText, fontsDoneText, layoutTimeText } from './engine/docworker.js';
import { createModelSession } from './model/session.js';
import { makeModel, MODEL_PARAM, MODEL_SCRIPT } from './model/make.js';
import { createWasmDoc } from './model/wasmdoc.js';
import { createChartLayer } from './model/chartlayer.js';
import { byteToChar, opsToTsv } from './ops/index.js';
import { setText } from './view/docview.js';

const $ = (id) => document.getElementById(id);
const body = document.body;
const A = parseAddress(location.pathname, location.search);
const DEBUG = A.DEBUG;
const IS_DESKTOP = window.__zazaDesktop !== undefined;
const MODE = syncMode({ isDesktop: IS_DESKTOP, queryMode: new URLSearchParams(location.search).get('mode') });
const PEER = A.peer || Math.random().toString(36).slice(2, 6).padEnd(4, '0');
const PEER_COLOR = MODE === 'bc' ? '#12a15e' : '#c157e0';
let docId = A.docId;
let docName = '';
let currentFile = null;
let lastMan = null;
let zoom = 1;
let loadTicket = 0;
let geomNotes = [];
if (DEBUG) body.classList.add('debug');

// ---- feedback ---------------------------------------------------------------------------------
const errorLog = [];
let firstError = true;
function report(message, stack) {
  errorLog.push({ time: Date.now(), message: String(message), stack: stack ? String(stack) : '' });
  if (errorLog.length > 50) errorLog.shift();
  if (DEBUG) console.error('[zaza-office]', message);
  if (firstError) {
    firstError = false;
    toast('Đã xảy ra lỗi — bản nháp của bạn vẫn được lưu an toàn', 'err', 5000);
  }
}
window.addEventListener('error', (e) => report(e.message, e.error && e.error.stack));
window.addEventListener('unhandledrejection', (e) => report(`unhandled promise: ${e.reason && e.reason.message || e.reason}`,
  e.reason && e.reason.stack));

let stickyUntil = 0;
function status(text, sticky = false, spinning = false) {
  const now = Date.now();
  if (!sticky && now < stickyUntil) return;
  if (sticky) stickyUntil = now + 5000;
  const el = $('sbStatus');
  el.replaceChildren();
  if (spinning) {
    const s = document.createElement('span');
    s.className = 'spin';
    el.append(s);
  }
  el.append(document.createTextNode(text || ''));
}

function toast(message, kind = 'info', ms = 2600) {
  const t = document.createElement('div');
  t.className = `toast ${kind}`;
  t.setAttribute('role', kind === 'err' ? 'alert' : 'status');
  t.textContent = `${kind === 'ok' ? '✓ ' : kind === 'err' ? '⚠ ' : 'ℹ '}${message}`;
  $('toasts').append(t);
  setTimeout(() => {
    t.classList.add('fade');
    setTimeout(() => t.remove(), 220);
  }, ms);
  return t;
}

// An ok toast with a button that runs an action (undo offers redo and back); it stays 500 ms longer.
function toastWithAction(message, label, action, ms = 3200) {
  const t = toast(message, 'ok', ms + 500);
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'toast-action';
  b.textContent = label;
  b.addEventListener('mousedown', (e) => e.preventDefault());
  b.addEventListener('click', () => { t.remove(); action(); });
  t.append(' ', b);
  return t;
}

function announce(message) {
  const live = $('a11yAnnounce');
  live.textContent = '';
  requestAnimationFrame(() => { live.textContent = message; });
}

// ---- the one modal dialog ---------------------------------------------------------------------
function openDialog(title, message, input, okLabel = 'OK', cancelLabel = 'Huỷ') {
  return new Promise((resolve) => {
    const scrim = $('dlgScrim');
    const form = $('dlg');
    const before = document.activeElement;
    form.replaceChildren();
    const h = document.createElement('h2');
    h.id = 'dlgTitle';
    h.textContent = title;
    form.setAttribute('aria-labelledby', 'dlgTitle');
    form.append(h);
    if (message) {
      const p = document.createElement('p');
      p.textContent = message;
      form.append(p);
    }
    let field = null;
    if (input) {
      field = document.createElement('input');
      field.type = input.type || 'text';
      if (input.placeholder) field.placeholder = input.placeholder;
      field.value = input.value || '';
      field.id = 'dlgInput';
      form.append(field);
    }
    const foot = document.createElement('div');
    foot.className = 'dlg-foot';
    const cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.textContent = cancelLabel;
    const ok = document.createElement('button');
    ok.type = 'submit';
    ok.className = 'dlg-ok';
    ok.textContent = okLabel;
    foot.append(cancel, ok);
    form.append(foot);
    const order = [field, cancel, ok].filter(Boolean);
    const onKey = (e) => {
      if (e.key === 'Escape') { e.preventDefault(); done(null); }
      if (e.key === 'Tab') {
        e.preventDefault();
        const at = order.indexOf(document.activeElement);
        order[(at + (e.shiftKey ? order.length - 1 : 1)) % order.length].focus();
      }
    };
    const done = (v) => {
      scrim.hidden = true;
      form.onsubmit = null;
      scrim.onmousedown = null;
      document.removeEventListener('keydown', onKey, true);
      if (before && before.focus) before.focus();
      resolve(v);
    };
    form.onsubmit = (e) => { e.preventDefault(); done(field ? field.value : ''); };
    cancel.onclick = () => done(null);
    scrim.onmousedown = (e) => { if (e.target === scrim) done(null); };
    // On the document, so the keys work before the dialog has taken the focus.
    document.addEventListener('keydown', onKey, true);
    scrim.hidden = false;
    setTimeout(() => { if (field) { field.focus(); field.select(); } else ok.focus(); }, 30);
  });
}

const askPassword = (wrong) => openDialog('Tệp được bảo vệ',
  wrong ? 'Sai mật khẩu. Vui lòng nhập lại.' : 'Nhập mật khẩu để mở tài liệu này.',
  { type: 'password', placeholder: 'Mật khẩu' }, 'Mở', 'Huỷ');

// ---- the document area ------------------------------------------------------------------------
// The editor over the open DOCX's collaborative model (none for other documents).
const editor = createEditor({
  host: $('view'),
  getModel: () => session.model,
  fallbackTexts: () => (lastMan && (lastMan.curText || lastMan.baseText)) || [],
  // The worker draws pages once it has laid the document out; until then the native images.
  worker: {
    ready: () => workerDraws(),
    requestPage: (i) => { if (docWorker) docWorker.requestPage(i); },
    clearQueue: () => { if (docWorker) docWorker.clearPageQueue(); },
  },
  toast,
  toastWithAction,
  announce,
  status,
  onPage: (i, n) => { setText($('sbPage'), n ? `${i + 1} / ${n}` : '–'); },
  onLayoutTime: (ms) => { if (DEBUG) $('sbEngine').textContent = layoutTimeText(Math.round(ms || 0)); },
  openFind: () => findOpen(),
  formDialog,
  relayout: () => { if (docWorker) docWorker.scheduleLocalRender(); },
  sendPresence: () => session.sendPresence(),
  remoteCarets: () => session.remoteCarets().map((p) => ({ caret: p.caret, name: p.id, color: p.color, t: p.t })),
  preferEditContext: new URLSearchParams(location.search).has('editctx'),
});
// In web layout the lines follow the view's width.
window.addEventListener('resize', () => { if (view.layoutView === 1 && docWorker) docWorker.scheduleLocalRender(); });
const view = editor.view;

function showTitle(name) {
  docName = name;
  $('docTitle').textContent = name;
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

function fail(message) {
  const msg = String(message || '');
  $('err').textContent = DEBUG ? msg : '';
  const { title, hint } = friendlyFail(msg);
  // The card replaces the document: its worker must not draw the old pages over it.
  view.clear();
  stopWorker();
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
  announce(title);
  toast(title, 'err');
  status('lỗi');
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
}

function setZoom(z) {
  zoom = clampZoom(z);
  $('zoomRange').value = String(Math.round(zoom * 100));
  $('zoomPct').textContent = `${Math.round(zoom * 100)}%`;
  view.applyZoom(zoom);
  announce(`Thu phóng ${Math.round(zoom * 100)}%`);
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
  if (fresh) editor.reset();
  editor.applyManifest(p, fresh);
  loadNotice(p);
}

function showViewer(p) {
  $('view').classList.add('viewonly');
  $('viewBadge').textContent = p.virtual || p.cells ? 'sửa ô' : p.shapes ? 'sửa chữ' : 'chỉ xem';
  setZoom(1);
  if (p.virtual || p.lazySlides || p.lazyPdf) {
    // The grid and slide views are not part of this page yet: say so instead of a blank page.
    view.clear();
    fail('bản này chưa có chế độ xem cho loại tài liệu này (unsupported view)');
    return false;
  }
  view.showImages(p.pageCount || 0, p.dims || [], (i) => `/page/${i + 1}?v=${encodeURIComponent(p.v ?? 0)}`);
  loadNotice(p);
  return true;
}

// ---- the engine worker ------------------------------------------------------------------------
// Pages of an editable document are drawn by the engine worker from the document's bytes once it
// is ready; until then (or when it cannot start) they are the native page images.
let docWorker = null;
// Whether the engine worker draws the pages: it is ready and has laid the document out.
const workerDraws = () => !!(docWorker && docWorker.ready && docWorker.layoutVersion > 0);

function stopWorker() {
  if (docWorker) docWorker.terminate();
  docWorker = null;
}

function startWorker() {
  stopWorker();
  const dw = createDocWorker({
    getOps: () => opsToTsv(session.engineSeq()),
    hasModel: () => !!session.model,
    onReady: () => { if (docWorker === dw) chartLayer.draw(); },
    getView: () => ({ zoom, mode: view.layoutView, widthCss: $('view').clientWidth || 900 }),
    currentPage: () => view.current,
    firstPage: () => view.firstPage(),
    isNearView: (i) => view.near.has(i),
    canvasWidth: (i) => view.deviceWidth(i),
    pictureBase: (i, scaleMilli) => view.pictureBase(i, scaleMilli),
    onStaleRendered: (r) => { if (docWorker === dw) view.applyStaleRender(r); },
    onRendered: (r) => {
      if (docWorker !== dw) return;
      editor.applyRender(r);
      if (fontsGranted() && !sentFaces.size) loadDeviceFonts();
    },
    onPage: (pic) => { if (docWorker === dw) view.putPicture(pic.i, pic.w, pic.h, pic.rgba, pic); },
    onFontsDone: (count) => { if (docWorker === dw) status(fontsDoneText(count), true); },
    onError: (message) => {
      if (docWorker !== dw) return;
      if (!dw.ready) {
        // No engine in this page: the native page images stay.
        if (DEBUG) report(`engine worker: ${message}`);
        return;
      }
      status(engineErrorText(message), true);
    },
  });
  docWorker = dw;
  dw.initWasm(docId);
}

// ---- the collaborative model ------------------------------------------------------------------
// An editable DOCX has a model; its op list drives the worker's renders and the native session.
const chartLayer = createChartLayer({
  host: $('view'),
  getModel: () => session.model,
  render: (spec, w, h) => (docWorker && docWorker.ready ? docWorker.chart(spec, w, h) : Promise.resolve(null)),
});

function drawPeers(list) {
  const row = $('peersRow');
  row.replaceChildren(...list.map((p) => {
    const dot = document.createElement('span');
    dot.className = 'peer';
    dot.style.background = p.color;
    dot.textContent = (p.id || '?').charAt(0).toUpperCase();
    dot.title = p.self ? 'bạn' : p.id;
    return dot;
  }));
  $('peersCount').textContent = String(list.length);
}

// Set when a document is opened or joined: its first payload builds the pages afresh, later ones
// (the native session's answers to the edits) keep the caret and the pictures shown.
let freshPages = false;
const session = createModelSession({
  room: A.ROOM,
  peer: PEER,
  peerColor: PEER_COLOR,
  mode: MODE,
  fetch: (...a) => fetch(...a),
  makeModel: () => makeModel({ script: new URLSearchParams(location.search).get(MODEL_PARAM) === MODEL_SCRIPT,
    createWasmDoc, fetch: (u) => fetch(u), status: (t, sticky) => status(t, sticky) }),
  status,
  toast,
  // Until the worker has laid the document out, the native answers keep the pages current.
  engineReady: () => workerDraws(),
  scheduleRender: () => { if (docWorker) docWorker.scheduleLocalRender(); },
  stopEngine: stopWorker,
  startEngine: () => {
    const ticket = loadTicket;
    view.firstPageShown().then(() => { if (ticket === loadTicket && session.model) startWorker(); });
  },
  onManifest: (p) => { lastMan = p; },
  showNative: (p) => {
    const fresh = freshPages;
    freshPages = false;
    const top = $('view').scrollTop;
    showPages(p, fresh);
    $('view').scrollTop = top;
    chartLayer.draw();
  },
  onModelChange: (texts, origin) => editor.onModelChange(texts, origin),
  getCaret: () => view.caret,
  onVerify: (match) => {
    const b = $('verifyBadge');
    b.hidden = match === undefined;
    b.textContent = match ? 'khớp' : match === false ? 'lệch' : '';
  },
  onPeers: (list) => {
    drawPeers(list);
    view.repaintAll();
  },
  onJoin: () => { join(); },
  onBaked: () => setVezuzoMode('docx'),
  chartLayer,
});

// ---- opening ----------------------------------------------------------------------------------
async function load(file, password, payload) {
  const ticket = ++loadTicket;
  $('err').textContent = '';
  body.classList.remove('loaderror');
  status('đang render', false, true);
  let p = payload;
  if (!p) {
    const fd = new FormData();
    fd.append('file', file);
    if (password) fd.append('password', password);
    if (docId) fd.append('docId', docId);
    let r;
    try {
      r = await fetch('/render', { method: 'POST', body: fd });
    } catch (e) {
      if (ticket === loadTicket) fail('server unreachable');
      return false;
    }
    try { p = await r.json(); } catch (e) { p = {}; }
    if (ticket !== loadTicket) return false;  // a later open took over
    if (p.needPassword) {
      const pw = await askPassword(!!p.wrong);
      if (ticket !== loadTicket) return false;
      if (pw) return load(file, pw);
      fail('cần mật khẩu để mở tệp');
      return false;
    }
    if (!r.ok) {
      fail(p.error || 'render failed');
      return false;
    }
  }
  if (!p.pageCount && !p.virtual && !p.viewOnly) {
    view.clear();
    const n = document.createElement('div');
    n.className = 'note';
    n.textContent = p.note || 'no page render for this format';
    $('view').append(n);
    status('đã đọc (định dạng chưa render trang)');
    return false;
  }
  currentFile = file;
  lastMan = p;
  // The file's own name: the one the server read from the upload may be escaped on the way.
  const name = (file && file.name) || p.name || '';
  meta(Object.assign({}, p, { name }), name);
  body.classList.add('hasdoc');
  showTitle(name);
  $('saveChip').textContent = 'Đã mở';
  setTimeout(() => {
    const a = document.activeElement;
    if (!a || !a.matches('input, textarea, select, [contenteditable]')) $('a11yMirror').focus();
  }, 100);
  announce('Đã mở tài liệu');
  const fmt = p.format || 'docx';
  $('view').classList.remove('viewonly');
  if (p.viewOnly) {
    session.dropModel();
    stopWorker();
    setVezuzoMode(fmt);
    // A document shown in part or read-only is never saved over its file.
    $('saveBtn').disabled = true;
    $('viewBadge').hidden = false;
    if (!showViewer(p)) return false;
    if (p.virtual && p.extent) $('mPages').textContent = `${p.extent.maxRow}×${p.extent.maxCol} ô`;
    if (p.legacyNote) {
      $('viewBadge').textContent = 'chỉ nội dung';
      $('viewBadge').title = p.legacyNote;
      toast(p.legacyNote, 'info', 6000);
    }
    status(p.virtual ? 'đã mở — trang tính (cuộn để tải)' : `đã mở — ${p.pageCount} trang (chỉ xem)`);
    return true;
  }
  setVezuzoMode(fmt);
  setZoom(zoom);
  if (fmt === 'docx') {
    freshPages = true;
    if (!(await session.bootModel(p, name)) || ticket !== loadTicket) return false;
    session.send({ type: 'render', v: p.v });
  } else {
    session.dropModel();
    stopWorker();
    showPages(p);
  }
  const g = JSON.stringify(p.geom || '');
  geomNotes = [];
  if (/"(img|ParaImg)"/.test(g)) geomNotes.push('hình ảnh (chỉ xem, không chỉnh sửa)');
  if (/"(chart|Chart)"/.test(g)) geomNotes.push('biểu đồ (chỉ xem)');
  if (/"(footnote|Footnote)"/.test(g)) geomNotes.push('chú thích cuối trang');
  status(`đã render — ${p.pageCount} trang`);
  $('pdfBtn').disabled = fmt !== 'docx';
  $('saveBtn').disabled = fmt !== 'docx';
  return true;
}

async function join() {
  let r;
  try { r = await fetch('/state'); } catch (e) { return false; }
  if (!r.ok) return false;
  const p = await r.json();
  lastMan = p;
  meta(p);
  body.classList.add('hasdoc');
  showTitle(p.name || '');
  $('saveChip').textContent = 'Đã mở';
  setVezuzoMode(p.format);
  if (p.viewOnly || (p.format && p.format !== 'docx')) {
    session.dropModel();
    stopWorker();
    showViewer(p);
    status(`đã mở — ${p.pageCount} trang (chỉ xem)`);
  } else {
    ++loadTicket;
    freshPages = true;
    if (!(await session.bootModel(p, p.name || ''))) return true;
    status(`đã vào phòng — ${p.pageCount} trang`);
    $('pdfBtn').disabled = false;
    $('saveBtn').disabled = false;
  }
  return true;
}

// Opens that start with a request of their own give way to any open started meanwhile (a file
// handed over by the desktop while the start-up blank document is still on its way).
const superseded = (ticket) => ticket !== loadTicket;

async function newBlank(fmt) {
  const name = BLANK_NAME[fmt] || BLANK_NAME.docx;
  const ticket = ++loadTicket;
  try {
    if (IS_DESKTOP) {
      const r = await fetch(`/new-blank?fmt=${encodeURIComponent(fmt)}`);
      const p = r.ok ? await r.json() : null;
      if (superseded(ticket)) return;
      if (p && !p.error) return load(new File([], name), undefined, p);
    }
    const r = await fetch(`/public/blank.${fmt}`);
    if (!r.ok) throw new Error(`blank ${fmt}: ${r.status}`);
    const bytes = await r.arrayBuffer();
    if (superseded(ticket)) return;
    if (await load(new File([bytes], name))) toast(`Đã tạo ${name}`, 'ok');
  } catch (e) {
    report(e.message, e.stack);
    toast('Không tạo được tài liệu mới', 'err');
  }
}

const VN_TEMPLATES = [
  ['congvan', 'Công văn', 'Mẫu 1.1 · số/ký hiệu, V/v, Kính gửi'],
  ['quyetdinh', 'Quyết định', 'Căn cứ… · Điều 1–3'],
  ['totrinh', 'Tờ trình', 'tên loại + trích yếu'],
  ['baocao', 'Báo cáo', 'tên loại + trích yếu'],
  ['thongbao', 'Thông báo', 'tên loại + trích yếu'],
  ['giaymoi', 'Giấy mời', 'tên loại + trích yếu'],
];

async function newTemplate(kind, label) {
  const ticket = ++loadTicket;
  try {
    const r = await fetch(`/new-template?kind=${encodeURIComponent(kind)}`);
    const p = r.ok ? await r.json() : null;
    if (!p || p.error) throw new Error(p && p.error || `template ${r.status}`);
    if (superseded(ticket)) return;
    if (!(await load(new File([], `${label}.docx`), undefined, p))) return;
    toast(kind.includes('|') ? `Đã tạo ${label}` : `Đã tạo ${label} theo NĐ 30/2020 — điền vào các chỗ “…”`, 'ok', 5000);
  } catch (e) {
    toast('Không tạo được văn bản mẫu', 'err');
  }
}

async function openById(id) {
  const ticket = ++loadTicket;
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
    toast('Không mở được tài liệu', 'err');
  }
}

function button(text, small, onClick) {
  const b = document.createElement('button');
  b.type = 'button';
  b.append(document.createTextNode(text));
  if (small) {
    const s = document.createElement('small');
    s.textContent = small;
    b.append(s);
  }
  b.addEventListener('click', onClick);
  return b;
}

function renderWelcome() {
  const wl = $('wlNew');
  wl.replaceChildren(
    button('Tài liệu trống', '.docx', () => newBlank('docx')),
    button('Bảng tính trống', '.xlsx', () => newBlank('xlsx')),
    button('Bài trình chiếu trống', '.pptx', () => newBlank('pptx')),
    ...VN_TEMPLATES.map(([kind, label, desc]) => button(label, desc, () => newTemplate(kind, label))),
  );
  if (window.__ZAZA_VERSION) $('wlVer').textContent = String(window.__ZAZA_VERSION);
  // The status and privacy pages belong to the online service; on the desktop they would leave
  // the editor and lose unsaved work.
  const links = $('wlLinks');
  links.replaceChildren();
  if (!IS_DESKTOP) {
    const a = document.createElement('a');
    a.href = '/privacy';
    a.textContent = 'Chinh sach bao mat';
    const b = document.createElement('a');
    b.href = '/healthz';
    b.target = '_blank';
    b.rel = 'noopener';
    b.textContent = 'Tinh trang he thong';
    links.append(a, b);
  }
}

function goHome() {
  body.classList.remove('hasdoc', 'viewmode', 'sheetmode', 'loaderror');
  body.dataset.fmt = 'docx';
  $('docTitleWrap').hidden = true;
  $('presentBtn').hidden = true;
  $('dlBtn').hidden = true;
  $('viewBadge').hidden = true;
  $('saveBtn').disabled = true;
  $('pdfBtn').disabled = true;
  $('docKind').textContent = 'soạn thảo';
  document.title = 'zaza office — soạn thảo';
  history.pushState(null, '', A.APP_BASE || '/');
  renderWelcome();
  status('');
}

// ---- header actions ---------------------------------------------------------------------------
// The edits as the native side replays them: derived from the model, whole.
const currentOps = () => (session.model ? session.engineSeq() : (lastMan && lastMan.ops) || []);

function download(bytes, name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(bytes instanceof Blob ? bytes : new Blob([bytes]));
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}

async function save() {
  if (!lastMan) return;
  if (geomNotes.length) toast(`Lưu ý: tài liệu có ${geomNotes.join(', ')} — nội dung này được giữ nguyên khi lưu.`, 'info', 5000);
  status('đang lưu', false, true);
  try {
    const r = await fetch('/save', { method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ ops: currentOps() }) });
    if (!r.ok) { status('lỗi lưu tệp'); return; }
    download(await r.blob(), savedName(docName));
    status('đã lưu .docx');
    $('saveChip').textContent = 'Đã lưu tệp';
  } catch (e) {
    status('lỗi lưu tệp');
  }
}

async function buildPdf() {
  let r;
  if (lastMan && body.dataset.fmt === 'docx' && !lastMan.viewOnly) {
    r = await fetch('/pdf', { method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ ops: currentOps() }) });
  } else if (currentFile) {
    const fd = new FormData();
    fd.append('file', currentFile);
    r = await fetch('/pdf', { method: 'POST', body: fd });
  } else {
    status('chưa có tài liệu');
    return null;
  }
  if (!r.ok) { status('lỗi xuất PDF'); return null; }
  return r.blob();
}

async function exportPdf() {
  try {
    const pdf = await buildPdf();
    if (!pdf) return;
    download(pdf, pdfName(docName));
    toast('Đã xuất PDF', 'ok');
  } catch (e) {
    status('lỗi xuất PDF');
  }
}

// Print preview needs the online service's PDF pages; the desktop answers no such route.
async function previewPrint() {
  try {
    const pdf = body.dataset.fmt === 'pdf' && currentFile ? currentFile : await buildPdf();
    if (!pdf) return;
    const r = await fetch('/pdf-preview', { method: 'POST', headers: { 'content-type': 'application/pdf' }, body: pdf });
    const info = r.ok ? await r.json() : null;
    if (!info || !info.pageCount) throw new Error('no preview');
    const box = $('printPrev');
    box.replaceChildren();
    const bar = document.createElement('div');
    bar.className = 'pp-bar';
    const close = () => { box.hidden = true; box.replaceChildren(); $('a11yMirror').focus(); };
    const dl = button('Tải PDF', null, () => download(pdf, pdfName(docName)));
    const print = button('In', null, () => {
      const url = URL.createObjectURL(pdf);
      const w = window.open(url);
      if (!w) toast('Trình duyệt chặn cửa sổ in — hãy cho phép pop-up', 'err');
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
    toast('Không tạo được bản xem trước', 'err');
  }
}

async function downloadOriginal() {
  const fmt = body.dataset.fmt;
  let blob = null, name = docName || (currentFile && currentFile.name) || 'tai-lieu';
  if (['xlsx', 'pptx', 'pdf'].includes(fmt)) {
    try {
      const r = await fetch(`/download?d=${encodeURIComponent(docId || 's')}&r=${Date.now()}`);
      if (r.ok) blob = await r.blob();
    } catch (e) { /* fall back to the file as opened */ }
  }
  if (!blob && currentFile) blob = currentFile;
  if (!blob) return;
  download(blob, name);
  toast(`Đã tải xuống ${name}`, 'ok');
}

// ---- find -------------------------------------------------------------------------------------
let matches = [];
let matchAt = -1;
const paraTexts = () => (session.model ? session.model.snapshot() : (lastMan && (lastMan.curText || lastMan.baseText)) || []);
// The boxes of a match in the layout on screen (the engine worker's once it draws the pages), the
// one the matches' texts were laid out in.
function matchRects(m) {
  const boxes = view.geom.byPara.get(m.para) || [];
  return boxes.filter((b) => b.ch < m.end && b.ch + b.len > m.start);
}
function findShow() {
  if (!matches.length) {
    $('findCount').textContent = '0 kết quả';
    view.mark([]);
    return;
  }
  $('findCount').textContent = `${matchAt + 1}/${matches.length}`;
  const rects = [];
  matches.forEach((m, i) => {
    for (const b of matchRects(m)) rects.push({ pg: b.pg, x: b.x, y: b.y, w: b.w, h: b.h, cur: i === matchAt });
  });
  view.mark(rects, rects.find((r) => r.cur));
}
function findRun(keep = false) {
  matches = findAll(paraTexts(), $('findInput').value);
  matchAt = matches.length ? (keep ? Math.min(Math.max(matchAt, 0), matches.length - 1) : 0) : -1;
  findShow();
}
function findStep(d) {
  if (!matches.length) return;
  matchAt = (matchAt + d + matches.length) % matches.length;
  findShow();
}
function findOpen() {
  $('findbar').hidden = false;
  $('findInput').focus();
  $('findInput').select();
}
function findClose() {
  $('findbar').hidden = true;
  matches = [];
  matchAt = -1;
  view.mark([]);
  $('a11yMirror').focus();
}
// Replaces one match (byte range of a paragraph) in the model.
function replaceMatch(m, text) {
  const t = session.model.snapshot()[m.para] || '';
  const a = byteToChar(t, m.start);
  session.model.replaceText(m.para, a, byteToChar(t, m.end) - a, text);
}
function findReplaceCurrent() {
  if (!session.model || matchAt < 0 || !matches.length) return;
  replaceMatch(matches[matchAt], $('replaceInput').value);
  findRun(true);
}
function findReplaceAll() {
  if (!session.model) return;
  const all = findAll(paraTexts(), $('findInput').value);
  const text = $('replaceInput').value;
  for (let i = all.length - 1; i >= 0; i--) replaceMatch(all[i], text);
  findRun();
  status(`đã thay ${all.length} chỗ`);
}

// ---- device fonts -----------------------------------------------------------------------------
// Faces installed on the machine, where the browser lets the page read them, go to the engine
// worker (and to the native side for its own renders); each face is sent once.
const sentFaces = new Set();

function toBase64(buffer) {
  const u8 = new Uint8Array(buffer);
  let bin = '';
  for (let i = 0; i < u8.length; i += 0x8000) bin += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
  return btoa(bin);
}

async function uploadFontsToServer(buffers) {
  try {
    await fetch('/upload-fonts', { method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify(buffers.map(toBase64)) });
  } catch (e) { /* the page's own renders have the faces already */ }
}

async function loadDeviceFonts() {
  if (typeof window.queryLocalFonts !== 'function' || !docWorker || !docWorker.ready) return;
  try { localStorage.setItem('zaza-fonts-granted', '1'); } catch (e) { /* ignored */ }
  status('đang quét phông trên máy', true);
  let faces;
  try { faces = await window.queryLocalFonts(); } catch (e) { return; }
  const fresh = faces.filter((f) => !sentFaces.has(f.fullName));
  if (!fresh.length) {
    status(`phông máy đã nạp đủ (${sentFaces.size} phông trong engine)`, true);
    return;
  }
  status(`đang nạp ${fresh.length} phông máy`, true);
  const buffers = [];
  for (const f of fresh) {
    sentFaces.add(f.fullName);
    try { buffers.push(await (await f.blob()).arrayBuffer()); } catch (e) { /* unreadable face */ }
  }
  await uploadFontsToServer(buffers);
  if (docWorker) docWorker.sendFonts(buffers);
}

const fontsGranted = () => {
  try { return localStorage.getItem('zaza-fonts-granted') === '1'; } catch (e) { return false; }
};

// ---- tooltips ---------------------------------------------------------------------------------
// Titles of the chrome become tooltips of our own: shown after 420 ms under (or above) the
// element, a trailing "(keys)" part as a key chip.
function initTooltips() {
  const tip = $('tooltip');
  let timer = 0;
  const hide = () => { clearTimeout(timer); tip.hidden = true; };
  const scope = '#header [title], #menubar [title], #toolbar [title], #xtoolbar [title], #statusbar [title], #minibar [title], #fxbar [title], #findbar [title]';
  for (const el of document.querySelectorAll(scope)) {
    const text = el.getAttribute('title');
    el.removeAttribute('title');
    el.dataset.tip = text;
    if (!el.hasAttribute('aria-label')) el.setAttribute('aria-label', text.replace(/\s*\([^)]*\)\s*$/, ''));
  }
  document.addEventListener('mouseover', (e) => {
    const el = e.target.closest && e.target.closest('[data-tip]');
    if (!el) return;
    clearTimeout(timer);
    timer = setTimeout(() => {
      const text = el.dataset.tip;
      const m = /^(.*?)\s*\(([^)]*)\)$/.exec(text);
      tip.replaceChildren(document.createTextNode(m && m[2].length <= 14 ? m[1] : text));
      if (m && m[2].length <= 14) {
        const k = document.createElement('kbd');
        k.textContent = m[2];
        tip.append(' ', k);
      }
      tip.hidden = false;
      const r = el.getBoundingClientRect();
      const t = tip.getBoundingClientRect();
      const upper = r.top + r.height / 2 < innerHeight / 2;
      const x = Math.min(innerWidth - t.width - 6, Math.max(6, r.left + r.width / 2 - t.width / 2));
      const y = upper ? r.bottom + 7 : r.top - t.height - 7;
      tip.style.left = `${x}px`;
      tip.style.top = `${Math.min(innerHeight - t.height - 6, Math.max(6, y))}px`;
    }, 420);
  });
  document.addEventListener('mouseout', (e) => { if (e.target.closest && e.target.closest('[data-tip]')) hide(); });
  document.addEventListener('mousedown', hide, true);
  document.addEventListener('scroll', hide, true);
}

// ---- start-up ---------------------------------------------------------------------------------
if (IS_DESKTOP) installFetchShim(window);

const fileInput = $('file');
fileInput.accept = FILE_ACCEPT;
fileInput.addEventListener('change', () => {
  const f = fileInput.files && fileInput.files[0];
  if (f) load(f);
  fileInput.value = '';
});

let dragDepth = 0;
const hasFiles = (e) => e.dataTransfer && Array.from(e.dataTransfer.types || []).includes('Files');
window.addEventListener('dragenter', (e) => {
  if (!hasFiles(e)) return;
  e.preventDefault();
  dragDepth++;
  $('dropOverlay').classList.add('active');
});
window.addEventListener('dragover', (e) => { if (hasFiles(e)) e.preventDefault(); });
window.addEventListener('dragleave', () => {
  dragDepth = Math.max(0, dragDepth - 1);
  if (!dragDepth) $('dropOverlay').classList.remove('active');
});
window.addEventListener('drop', (e) => {
  e.preventDefault();
  dragDepth = 0;
  $('dropOverlay').classList.remove('active');
  const f = e.dataTransfer && e.dataTransfer.files && e.dataTransfer.files[0];
  if (f) load(f);
});

window.__zazaOpenLocalFile = (name, base64) => {
  let bytes;
  try {
    const bin = atob(base64);
    bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  } catch (e) {
    toast('Không mở được tệp', 'err');
    return;
  }
  load(new File([bytes], String(name)));
};
// A message of the native side for the user (a path on the command line that could not be opened).
window.__zazaNotice = (text) => toast(String(text), 'err', 8000);

$('wlOpen').addEventListener('click', () => fileInput.click());
renderWelcome();
if (!A.join) {
  if (docId) openById(docId);
  else if (A.PATH_FMT) {
    fileInput.accept = `.${A.PATH_FMT}`;
    newBlank(A.PATH_FMT);
  } else if (IS_DESKTOP) newBlank('docx');
}

$('seal').addEventListener('click', () => { if (body.classList.contains('hasdoc')) goHome(); });
$('seal').title = 'Về màn hình chính';
$('railBtn').addEventListener('click', () => body.classList.toggle('railcollapsed'));
$('saveBtn').addEventListener('click', save);
$('pdfBtn').addEventListener('click', exportPdf);
$('dlBtn').addEventListener('click', downloadOriginal);
$('themeBtn').addEventListener('click', () => setTheme(currentTheme() === 'light' ? 'dark' : 'light'));
applyTheme(currentTheme());

const sync = $('modeChip');
$('modeLabel').textContent = MODE === 'ws' ? 'máy chủ' : IS_DESKTOP ? 'ngoại tuyến' : 'ngang hàng';
sync.classList.add(`mode-${MODE}`);
$('roomLabel').textContent = A.ROOM;
$('peersIcon').style.color = PEER_COLOR;
$('peersCount').textContent = '1';
// Outside the desktop the chip switches between the two modes; the desktop stays on "bc" (a
// local socket would hand the document to whatever listens on the machine).
if (!IS_DESKTOP) {
  sync.title = 'Bật/tắt đồng bộ thời gian thực';
  sync.addEventListener('click', () => {
    const q = new URLSearchParams(location.search);
    q.set('mode', MODE === 'ws' ? 'bc' : 'ws');
    location.search = q.toString();
  });
}
initTooltips();

$('findInput').addEventListener('input', () => findRun());
$('findInput').addEventListener('keydown', (e) => {
  if (e.key === 'Enter') { e.preventDefault(); findStep(e.shiftKey ? -1 : 1); }
  if (e.key === 'Escape') { e.preventDefault(); findClose(); }
});
$('findNext').addEventListener('click', () => findStep(1));
$('findPrev').addEventListener('click', () => findStep(-1));
$('findClose').addEventListener('click', findClose);
$('replaceOne').addEventListener('click', findReplaceCurrent);
$('replaceAll').addEventListener('click', findReplaceAll);
window.addEventListener('keydown', (e) => {
  const hasDoc = body.classList.contains('hasdoc');
  const taken = handlePageKey(editor, e, {
    hasDoc,
    hasFile: hasDoc,
    isSheet: body.classList.contains('sheetmode'),
    isPresentation: body.dataset.fmt === 'pptx' || body.dataset.fmt === 'ppt',
    openFile: () => fileInput.click(),
    save: () => { if (!$('saveBtn').disabled) save(); },
    zoom100: () => setZoom(1),
    findOpen,
    preview: previewPrint,
    shortcuts: () => showShortcutSheet($('scrim')),
  });
  if (taken) e.preventDefault();
});

$('zoomRange').addEventListener('input', () => setZoom(Number($('zoomRange').value) / 100));
$('zoomIn').addEventListener('click', () => setZoom(stepZoom(zoom, 1)));
$('zoomOut').addEventListener('click', () => setZoom(stepZoom(zoom, -1)));
function fitWidth() {
  if (body.classList.contains('viewmode')) return setZoom(1);
  const d = lastMan && lastMan.dims && lastMan.dims[0];
  if (d) setZoom(fitWidthZoom($('view').clientWidth, d.w));
}
$('fitBtn').addEventListener('click', fitWidth);
// The percentage label offers the presets.
$('zoomPct').addEventListener('click', (e) => {
  const items = [50, 75, 100, 125, 150, 200].map((p) => ({ label: `${p}%`, run: () => setZoom(p / 100) }));
  showCtx(e.clientX, e.clientY, [...items, '-', { label: 'Vừa rộng', run: fitWidth }]);
});

// One page's height (1) or two pages side by side (2) in the view.
function zoomToPage(n) {
  const d = (lastMan && lastMan.dims && lastMan.dims[0]) || view.pageDim;
  const w = d.w / (300 / 96);
  const h = d.h / (300 / 96);
  const v = $('view');
  const z = n === 2 ? (v.clientWidth - 80) / (2 * w) : (v.clientHeight - 40) / h;
  setZoom(Math.min(2, Math.max(0.25, z)));
}

async function zoomDialog() {
  const a = await openDialog('Thu phóng', null, { type: 'number', placeholder: '10–500 %', value: String(Math.round(zoom * 100)) }, 'OK', 'Huỷ');
  const pct = Number(a);
  if (a !== null && a !== '' && Number.isFinite(pct)) setZoom(Math.min(2, Math.max(0.25, Math.min(500, Math.max(10, pct)) / 100)));
}

async function goToPagePrompt() {
  const n = view.pageCount;
  if (!n) return;
  const a = await openDialog('Đi tới trang', null, { type: 'number', placeholder: `1–${n}` }, 'Đi', 'Huỷ');
  const k = Number(a);
  if (a !== null && a !== '' && Number.isFinite(k)) view.goToPage(Math.round(k) - 1);
}

async function exportPagePng() {
  const r = await view.exportPagePng(docName);
  if (r && r.blob) download(r.blob, r.name);
}

if (window.top === window) {
  body.classList.add('booting');
  setTimeout(() => body.classList.remove('booting'), 1400);
}
if (A.join) {
  (async () => {
    for (let i = 0; i < 50; i++) {
      if (await join()) return;
      await new Promise((r) => setTimeout(r, 300));
    }
  })();
}

// For the browser tests and the other modules of the page.
window.__zazaShell = { load, fail, toast, status, setZoom, formDialog, changed, wcT, openDialog, goHome, session, editor,
  zoomToPage, zoomDialog, goToPagePrompt, exportPagePng,
  bakeDoc: (change, label) => session.bakeDoc(change, label),
  insertChartDefault: () => session.insertChartDefault($('view').clientWidth, $('view').scrollTop),
  get zoom() { return zoom; },
  get engineReady() { return workerDraws(); },
  get layoutText() { return docWorker && docWorker.meta ? docWorker.meta.text : null; } };
