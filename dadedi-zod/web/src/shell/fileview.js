// The page's File view: its host (new-document tiles, the administrative templates, recent
// files, the open document's facts, the options and the about text) over the command rows and
// the ribbon's dispatcher.
import { Backstage, aboutPageText } from './backstage.js';
import { VN_TEMPLATES } from './welcome.js';
import { currentTheme, setTheme } from './theme.js';
import { readRecent, relTime } from '../model/recent.js';
import { pageStorage } from '../model/storage.js';
import { minibarEnabled } from '../doc/menus.js';
import { askedReplace } from './replace.js';
import { $ } from './dom.js';

const body = document.body;
const hasDoc = () => body.classList.contains('hasdoc');

/** The open document's facts, or null: name, format, pages, words and (with a model) characters. */
function docInfo(app) {
  const model = app.session && app.session.model;
  if (!hasDoc() || (!model && !app.currentFile)) return null;
  const words = parseInt(($('sbWords') && $('sbWords').textContent) || '', 10);
  const info = {
    name: app.docName || (app.currentFile && app.currentFile.name) || '',
    format: body.dataset.fmt || 'docx',
    pages: $('view').querySelectorAll('canvas.page').length,
    words: Number.isFinite(words) ? words : 0,
  };
  if (model) info.chars = model.snapshot().join('').length;
  return info;
}

/**
 * Builds the File view; `dispatcher()` gives the ribbon's dispatcher once it is mounted.
 * @returns {Backstage}
 */
export function installFileView(app, dispatcher) {
  const wc = (id) => {
    const d = dispatcher();
    return d ? d.wcAction(id.slice(3), {}) : null;
  };
  const ed = app.editor;
  // Tiles that replace the open document ask first when it has unsaved edits.
  const asked = (run) => askedReplace(app, run);
  return new Backstage({
    newTiles: [
      { id: 'new.docx', title: 'Văn bản trống', sub: '.docx', badge: 'W', run: asked(() => app.newBlank('docx')) },
      { id: 'new.xlsx', title: 'Bảng tính trống', sub: '.xlsx', badge: 'X', run: asked(() => app.newBlank('xlsx')) },
      { id: 'new.pptx', title: 'Trình chiếu trống', sub: '.pptx', badge: 'P', run: asked(() => app.newBlank('pptx')) },
    ],
    templates: VN_TEMPLATES.map(([kind, label, desc]) => ({
      id: `tpl.${kind}`, title: label, sub: desc, badge: 'NĐ30', run: asked(() => app.newTemplate(kind, label)),
    })),
    // The bytes of a recent file are not kept: a click asks for the file again.
    recent: () => readRecent(pageStorage()).map((r) => ({
      id: `recent.${r.name}`, title: r.name, sub: `${r.fmt} · ${relTime(r.ts)}`,
      run: () => {
        app.toast(`Chọn lại tệp “${r.name}” để mở`);
        app.cmd.runCmd('file.open');
      },
    })),
    info: () => docInfo(app),
    run: (id) => {
      if (id.startsWith('wc:')) {
        const run = wc(id);
        if (run) run();
      } else {
        app.cmd.runCmd(id);
      }
    },
    enabled: (id) => (id.startsWith('wc:') ? !!wc(id) && hasDoc() : app.cmd.cmdEnabled(id)),
    options: [
      { label: 'Giao diện tối', checked: () => currentTheme() === 'dark', toggle: (on) => setTheme(on ? 'dark' : 'light') },
      { label: 'Thanh công cụ nổi khi bôi đen', checked: () => minibarEnabled(), toggle: (on) => ed.setMinibarEnabled(on) },
      {
        label: 'Tự động chỉnh kiểu chữ (ngoặc kép cong, gạch ngang)',
        checked: () => !!ed.editing.autoTypo,
        toggle: (on) => {
          ed.setAutoTypo(on);
          app.toast(on ? 'Tự động chỉnh kiểu chữ: bật' : 'Tự động chỉnh kiểu chữ: tắt');
        },
      },
      { label: 'Hiện thước', checked: () => !body.classList.contains('wc-noruler'), toggle: (on) => body.classList.toggle('wc-noruler', !on) },
    ],
    about: () => aboutPageText(window.__ZAZA_VERSION),
  });
}
