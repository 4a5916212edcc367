// The technical information dialog of the help menu: the engine, the last layout made in the page,
// the sync mode, the replay check and the errors logged; it offers to switch the debug view on.
import { askChoice } from './dialog.js';
import { $ } from './dom.js';

/**
 * The dialog's message. `f` has `engine` (text or ''), `layoutMs` (number or null), `mode` ("ws",
 * "bc"), `desktop`, `room`, `peer`, `verify` (text or ''), `errors` (messages, oldest first).
 */
export function aboutText(f) {
  const sync = f.mode === 'ws' ? 'máy chủ' : f.desktop ? 'ngoại tuyến' : 'ngang hàng';
  const errs = f.errors || [];
  const last = errs.length ? ` (mới nhất: ${String(errs[errs.length - 1]).slice(0, 80)})` : '';
  return [
    `Engine: ${f.engine || 'zaza engine — dàn trang và vẽ trang bằng HarfBuzz, ICU và cairo (WebAssembly trong trang, bản gốc trong ứng dụng)'}`,
    `Dàn trang tại chỗ: ${f.layoutMs === null || f.layoutMs === undefined ? '—' : Math.round(f.layoutMs)}ms (WebAssembly)`,
    `Đồng bộ: ${sync} · phòng ${f.room} · peer ${f.peer}`,
    `Kiểm chứng replay: ${f.verify || '—'}`,
    `Lỗi đã ghi nhận: ${errs.length}${last}`,
    '',
    'Bật bảng điều khiển kỹ thuật để hiện các chỉ số này trong giao diện? (?debug=1)',
  ].join('\n');
}

/** Opens the dialog; "Bật chế độ debug" switches the debug view on. */
export async function openAbout(app) {
  const text = aboutText({
    engine: (app.lastMan && app.lastMan.tool) || '',
    layoutMs: app.lastLayoutMs ?? null,
    mode: app.MODE,
    desktop: app.IS_DESKTOP,
    room: app.address.ROOM,
    peer: app.PEER,
    verify: $('verifyBadge') ? $('verifyBadge').textContent : '',
    errors: app.errorLog.map((e) => e.message),
  });
  if (app.DEBUG) {
    await askChoice('Thông tin kỹ thuật', text, [['close', 'Đóng']]);
    return;
  }
  const pick = await askChoice('Thông tin kỹ thuật', text, [['close', 'Đóng'], ['debug', 'Bật chế độ debug']]);
  if (pick === 'debug') enableDebug(app);
}

/**
 * Switches the debug view on. The web page reloads with `debug=1`; the desktop window switches in
 * place, since a reload there opens a new blank document over the open one and its edits.
 */
export function enableDebug(app, loc = location) {
  if (!app.IS_DESKTOP) {
    const q = new URLSearchParams(loc.search);
    q.set('debug', '1');
    loc.search = q.toString();
    return;
  }
  app.DEBUG = true;
  document.body.classList.add('debug');
  app.toast('Đã bật chế độ debug', 'ok');
}
