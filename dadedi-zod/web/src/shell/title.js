// The header's document title (shown without its extension, renamed in place), the information
// rail with its state kept per format, and the theme switch.
import { baseOf, renamedName } from '../model/drafts.js';
import { pageStorage, readRailCollapsed, writeRailCollapsed, moveSources } from '../model/storage.js';
import { currentTheme, setTheme as storeTheme } from './theme.js';
import { $ } from './dom.js';

const body = document.body;

/** Adds `renderDocTitle`, `adoptName`, `commitRename`, `renameDoc`, `setRail`, `applyRailDefault` and `setTheme`; wires them. */
export function installTitle(app) {
  const store = pageStorage();
  const title = $('docTitle');

  function renderDocTitle() {
    $('docTitleWrap').hidden = !app.docName;
    if (document.activeElement !== title) title.textContent = baseOf(app.docName);
  }

  // The document takes another name; its citation sources live under its name and move with it.
  function adoptName(next) {
    moveSources(store, app.docName, next);
    app.showTitle(next);
  }

  function commitRename() {
    const next = renamedName(title.textContent, app.docName);
    if (next) {
      adoptName(next);
      app.toast(`Đã đổi tên → ${next}`, 'ok');
    }
    title.textContent = baseOf(app.docName);
  }

  function renameDoc() {
    if (!app.docName || !body.classList.contains('hasdoc')) {
      app.toast('Chưa có tài liệu để đổi tên', 'err');
      return;
    }
    title.focus();
    const range = document.createRange();
    range.selectNodeContents(title);
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
  }

  // Enter commits, Escape restores the name; leaving the field commits.
  let cancelled = false;
  title.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      title.blur();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      cancelled = true;
      title.textContent = baseOf(app.docName);
      title.blur();
    }
  });
  title.addEventListener('blur', () => {
    if (!cancelled) commitRename();
    cancelled = false;
  });

  function setRail(collapsed, persist) {
    body.classList.toggle('railcollapsed', !!collapsed);
    const b = $('railBtn');
    b.setAttribute('aria-pressed', String(!collapsed));
    const tip = collapsed ? 'hiện thanh thông tin' : 'ẩn thanh thông tin';
    b.title = tip;
    b.setAttribute('aria-label', tip);
    if (persist) writeRailCollapsed(store, body.dataset.fmt || 'docx', !!collapsed);
    requestAnimationFrame(() => window.dispatchEvent(new Event('resize')));
  }

  const applyRailDefault = (fmt) => setRail(readRailCollapsed(store, fmt || 'docx'), false);

  function setTheme(t) {
    storeTheme(t);
    app.editor.view.drawRuler();
  }

  $('railBtn').addEventListener('click', () => setRail(!body.classList.contains('railcollapsed'), true));
  $('themeBtn').addEventListener('click', () => setTheme(currentTheme() === 'light' ? 'dark' : 'light'));
  applyRailDefault(body.dataset.fmt);

  Object.assign(app, { renderDocTitle, adoptName, commitRename, renameDoc, setRail, applyRailDefault, setTheme });
}
