// The header: the seal (home while a document is open), the document actions' buttons, the
// theme's first look, and the sync and peers chips (the title, rail and theme switch: title.js).
import { currentTheme, applyTheme } from './theme.js';
import { $ } from './dom.js';

const body = document.body;

/** Wires the header's controls. */
export function installHeader(app) {
  $('seal').addEventListener('click', () => { if (body.classList.contains('hasdoc')) app.goHome(); });
  $('seal').title = 'Về màn hình chính';
  $('saveBtn').addEventListener('click', () => app.save());
  $('pdfBtn').addEventListener('click', () => app.exportPdf());
  $('dlBtn').addEventListener('click', () => app.downloadOriginal());
  applyTheme(currentTheme());

  const sync = $('modeChip');
  $('modeLabel').textContent = app.MODE === 'ws' ? 'máy chủ' : app.IS_DESKTOP ? 'ngoại tuyến' : 'ngang hàng';
  sync.classList.add(`mode-${app.MODE}`);
  $('roomLabel').textContent = app.address.ROOM;
  $('peersIcon').style.color = app.PEER_COLOR;
  $('peersCount').textContent = '1';
  // Outside the desktop the chip switches between the two modes; the desktop stays on "bc" (a
  // local socket would hand the document to whatever listens on the machine).
  if (!app.IS_DESKTOP) {
    sync.title = 'Bật/tắt đồng bộ thời gian thực';
    sync.addEventListener('click', () => {
      const q = new URLSearchParams(location.search);
      q.set('mode', app.MODE === 'ws' ? 'bc' : 'ws');
      location.search = q.toString();
    });
  }
}
