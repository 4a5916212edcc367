// Puts the ribbon into the page: the host the ribbon asks (translations, icons, the dispatcher over
// the command table, contextual and hidden tabs), with its widgets (widgets.js), the search box,
// quick access toolbar and state refresh (bar.js), its keys (keys.js) and "customize the ribbon".
import { Ribbon } from './ribbon.js';
import { docx_ribbon_default } from './layout.js';
import { wcIcon, installIconSprite } from './icons.js';
import { wcT } from './strings.js';
import { createDispatcher, platformKeys } from './dispatch.js';
import { ribbonWidgets } from './widgets.js';
import { addSearchBox, addQuickAccess, ribbonRefresh, refreshOnInput } from './bar.js';
import { ribbonKeys } from './keys.js';
import { $ } from '../shell/dom.js';
import { formDialog } from '../shell/formdialog.js';
import { pageStorage, readRibbonHidden, writeRibbonHidden } from '../model/storage.js';

const APPLE = /Mac|iPhone|iPad/.test(globalThis.navigator ? navigator.platform || navigator.userAgent : '');

/** Builds the ribbon into the editor toolbar; returns { ribbon, refresh, dispatcher }. */
export function mountRibbon(app) {
  const toolbar = $('toolbar');
  const legacy = document.createElement('div');
  legacy.className = 'rb-legacy';
  legacy.hidden = true;
  legacy.append(...toolbar.childNodes);
  toolbar.append(legacy);
  installIconSprite();

  const t = (s) => platformKeys(wcT(s), APPLE);
  // The ribbon's parts, one record: the pieces in the other files read them when they act.
  const rb = { app, toolbar, legacy, t, apple: APPLE, ribbon: null, dispatcher: null, action: null, refresh: null, refreshNow: null, qat: null };
  // The File view on one of its pages, and back to where the focus was.
  const fileView = (page) => {
    if (!app.fileView) return;
    const before = document.activeElement;
    app.fileView.open(page, () => { if (before && before.isConnected && before.focus) before.focus(); });
  };
  const dispatcher = rb.dispatcher = createDispatcher(app.commands, {
    symbolGrid: () => widgets.openSymbolGrid(),
    fileView,
  });
  const action = rb.action = (id, params) => {
    const run = dispatcher.wcAction(id, params);
    if (!run) return null;
    return () => {
      dispatcher.remember(id, params);
      run();
    };
  };
  Object.assign(rb, ribbonRefresh(rb));
  const { refresh } = rb;
  const widgets = ribbonWidgets(rb);

  const inTable = () => {
    const v = app.editor && app.editor.view;
    return !!(document.body.classList.contains('hasdoc') && v && v.caret && v.tblMap && v.tblMap.has(v.caret.p));
  };

  const ribbon = rb.ribbon = new Ribbon({
    t,
    icon: wcIcon,
    action,
    state: (id, params) => dispatcher.wcState(id, params),
    adopt: widgets.adopt,
    custom: widgets.custom,
    contextual: () => {
      const ed = app.editor;
      if (!ed || !document.body.classList.contains('hasdoc')) return [];
      return [...(inTable() ? ['Table Design', 'Table Layout'] : []),
        ...(ed.pictures && ed.pictures.box() ? ['Picture Format'] : []),
        ...(ed.view && ed.view.shapeSel ? ['Shape Format'] : [])];
    },
    hidden: () => readRibbonHidden(pageStorage()),
    // The File view, and back to where the focus was.
    file: () => fileView('home'),
    onTips: (on) => { document.body.dataset.keytips = on ? 'on' : 'off'; },
  }, docx_ribbon_default);

  toolbar.prepend(ribbon.root);
  addSearchBox(rb);
  // The other tabs' panels are built when the page is idle, so opening a document does not wait.
  (globalThis.requestIdleCallback || ((f) => setTimeout(f, 200)))(() => ribbon.buildAll());
  toolbar.classList.add('ribbon');
  document.body.classList.add('has-ribbon');

  addQuickAccess(rb);
  refreshOnInput(rb);
  ribbonKeys(rb);

  // "Tuỳ chỉnh ruy-băng": which main tabs show; the unchecked ones are stored by their English names.
  app.commands.register('tools.customizeRibbon', {
    run: async () => {
      const tabs = docx_ribbon_default.tabs.filter((tb) => !tb.contextual && tb.name !== 'Home');
      const hidden = new Set(readRibbonHidden(pageStorage()));
      const fields = tabs.map((tb) => ({ type: 'check', key: tb.name, label: `Hiện thẻ “${t(tb.name)}”`, value: !hidden.has(tb.name) }));
      const v = await formDialog('Tuỳ chỉnh ruy-băng', fields, { ok: 'Lưu' });
      if (!v) return;
      if (!writeRibbonHidden(pageStorage(), tabs.filter((tb) => !v[tb.name]).map((tb) => tb.name))) {
        app.toast('Không lưu được cài đặt ruy-băng', 'err');
        return;
      }
      ribbon.refresh();
      app.toast('Đã lưu ruy-băng', 'ok');
    },
  });

  app.ribbonRefresh = refresh;
  return { ribbon, refresh, dispatcher };
}
