// The welcome page (new-document tiles, administrative templates, recent files, drafts, links)
// and the way back to it from an open document.
import { $, button, welcomeRow } from './dom.js';
import { pageStorage } from '../model/storage.js';
import { readRecent, relTime } from '../model/recent.js';

const body = document.body;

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

/** `renderWelcome`, `renderRecent` and `goHome`; the tiles start documents through `made`. */
export function welcomePage(app, { newBlank, newTemplate }) {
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

  return { renderWelcome, renderRecent, goHome };
}
