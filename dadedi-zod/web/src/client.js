// Start-up of the page: read the address into the one app object, build the shell's parts and the
// editors, register their commands into the one table, wire the page, and open the first
// document. What each part does lives in its module (shell/, doc/, model/, engine/).
import { createApp } from './shell/app.js';
import { installFeedback } from './shell/feedback.js';
import { openDialog, askPassword } from './shell/dialog.js';
import { installViewer } from './shell/viewer.js';
import { installWorker } from './shell/worker.js';
import { installSession } from './shell/session.js';
import { installOpening } from './shell/open.js';
import { installActions, download } from './shell/actions.js';
import { installFindBar } from './shell/findbar.js';
import { installDeviceFonts } from './shell/fonts.js';
import { installViewControls } from './shell/viewcontrols.js';
import { installBridge } from './shell/bridge.js';
import { installHeader } from './shell/header.js';
import { installPageKeys } from './shell/pagekeys.js';
import { installDrafts } from './shell/drafts.js';
import { installVersions } from './shell/versions.js';
import { installTitle } from './shell/title.js';
import { installWindows } from './shell/windows.js';
import { initTooltips } from './shell/tooltips.js';
import { installFetchShim } from './shell/fetchshim.js';
import { pageContext } from './shell/context.js';
import { shellCommands } from './shell/commands.js';
import { formDialog, changed } from './shell/formdialog.js';
import { $ } from './shell/dom.js';
import { createCommandTable } from './commands.js';
import { createEditor } from './doc/editor.js';
import { registerDocCommands } from './doc/commands.js';
import { installDeck } from './deck/editor.js';
import { installToolbar } from './doc/toolbar.js';
import { setText, LAYOUT_WEB } from './doc/docview.js';
import { layoutTimeText } from './engine/docworker.js';
import { wcT } from './ribbon/strings.js';
import { mountRibbon } from './ribbon/mount.js';
import { installSheet } from './sheet/editor.js';
import { registerSheetCommands } from './sheet/commands.js';
import { commandSurface } from './shell/cmdlist.js';
import { installMenuBar } from './shell/menubar.js';
import { installPalette } from './shell/palette.js';
import { installSlashMenu } from './shell/slash.js';
import { installFileView } from './shell/fileview.js';
import { installReplaceGuard } from './shell/replace.js';
import { installScripts } from './scripts/page.js';
import { registerScriptCommands } from './scripts/commands.js';

const app = createApp(window);
if (app.DEBUG) document.body.classList.add('debug');
installFeedback(app);
Object.assign(app, { openDialog, askPassword });
app.commands = createCommandTable(() => pageContext(app));

// The document editor over the open DOCX's collaborative model (none for other documents).
app.editor = createEditor({
  host: $('view'),
  commands: app.commands,
  getModel: () => app.session.model,
  fallbackTexts: () => (app.lastMan && (app.lastMan.curText || app.lastMan.baseText)) || [],
  // The worker draws pages once it has laid the document out; until then the native images.
  worker: {
    ready: () => app.workerDraws(),
    requestPage: (i) => { if (app.docWorker) app.docWorker.requestPage(i); },
    clearQueue: () => { if (app.docWorker) app.docWorker.clearPageQueue(); },
    calc: (...a) => (app.docWorker ? app.docWorker.calc(...a) : Promise.resolve(null)),
    rendering: () => !!(app.docWorker && app.docWorker.rendering),
    renderSeq: () => (app.docWorker ? app.docWorker.renderSeq : 0),
    flushRender: () => { if (app.docWorker) app.docWorker.flushRender(); },
  },
  toast: (...a) => app.toast(...a),
  toastWithAction: (...a) => app.toastWithAction(...a),
  announce: (m) => app.announce(m),
  status: (...a) => app.status(...a),
  onPage: (i, n) => { setText($('sbPage'), n ? `${i + 1} / ${n}` : '–'); },
  onLayoutTime: (ms) => {
    app.noteLayoutTime(ms);
    if (app.DEBUG) $('sbEngine').textContent = layoutTimeText(Math.round(ms || 0));
  },
  formDialog,
  changed,
  openDialog,
  bakeDoc: (change, label) => app.session.bakeDoc(change, label),
  insertImage: (body, label, refused) => app.session.insertImage(body, label, refused),
  docInfo: () => app.session.docInfo,
  docName: () => app.docName,
  engineSeq: () => app.session.engineSeq(),
  beforeSave: () => app.confirmSave(),
  download,
  pageSize: () => (app.docWorker && app.docWorker.meta && app.docWorker.meta.page) || null,
  relayout: () => { if (app.docWorker) app.docWorker.scheduleLocalRender(); },
  sendPresence: () => app.session.sendPresence(),
  remoteCarets: () => app.session.remoteCarets().map((p) => ({ caret: p.caret, name: p.id, color: p.color, t: p.t })),
  preferEditContext: app.query.has('editctx'),
});
// In web layout the lines follow the view's width.
window.addEventListener('resize', () => { if (app.editor.view.layoutView === LAYOUT_WEB && app.docWorker) app.docWorker.scheduleLocalRender(); });

installViewer(app);
installWorker(app);
installSession(app);
installOpening(app);
installActions(app);
installFindBar(app);
installDeviceFonts(app);
installViewControls(app);
installDrafts(app);
installVersions(app);
installTitle(app);
installWindows(app);
installReplaceGuard(app);

app.commands.registerAll(shellCommands(app));
registerDocCommands(app.commands, app.editor);
// The spreadsheet editor: the viewer of workbooks and its commands.
registerSheetCommands(app.commands, installSheet(app));
installDeck(app);
// Custom sheet functions, macros and the VBA view.
app.scripts = installScripts(app);
registerScriptCommands(app.commands, app.scripts);
// The menu bar and the palette over the command rows of every surface.
app.cmd = commandSurface(app.commands);
app.menus = installMenuBar(app.cmd);
app.palette = installPalette(app.cmd, () => app.menus.closeMenu());
app.menus.mountMenus();
app.editor.slash = installSlashMenu(app.editor, app.cmd,
  () => document.body.classList.contains('hasdoc') && !document.body.classList.contains('viewmode'));
app.fileView = installFileView(app, () => app.dispatcher);
// The editor's toolbar, hidden until a document is open.
app.toolbar = installToolbar($('toolbar'), app.editor, {
  run: (id, params) => app.commands.run(id, params),
  checked: (id) => app.commands.checked(id),
  scanFonts: typeof window.queryLocalFonts === 'function' ? async () => {
    await app.loadDeviceFonts();
    return app.sentFaces.size;
  } : null,
  toast: (...a) => app.toast(...a),
});

if (app.IS_DESKTOP) installFetchShim(window);
installBridge(app);
app.renderWelcome();
if (!app.address.join) {
  if (app.docId) app.openById(app.docId);
  else if (app.address.PATH_FMT) {
    $('file').accept = `.${app.address.PATH_FMT}`;
    app.newBlank(app.address.PATH_FMT);
  } else if (app.IS_DESKTOP) app.desktopStart();
}
installHeader(app);
initTooltips();
const ribbon = mountRibbon(app);
app.dispatcher = ribbon.dispatcher;
installPageKeys(app);

if (window.top === window) {
  document.body.classList.add('booting');
  setTimeout(() => document.body.classList.remove('booting'), 1400);
}
if (app.address.join) {
  // The desktop starts this way with a file of its command line, which it hands over as the
  // page has loaded: once that open has begun, there is nothing left to join.
  const ticket = app.loadTicket;
  (async () => {
    for (let i = 0; i < 50 && ticket === app.loadTicket; i++) {
      if (await app.join(ticket)) return;
      await new Promise((r) => setTimeout(r, 300));
    }
  })();
}

// For the browser tests and the other modules of the page.
window.__zazaShell = {
  load: app.load, fail: app.fail, toast: app.toast, status: app.status, setZoom: app.setZoom, formDialog, changed, wcT,
  openDialog, goHome: app.goHome, session: app.session, editor: app.editor, commands: app.commands, sheet: app.sheet,
  zoomToPage: app.zoomToPage, zoomDialog: app.zoomDialog, goToPagePrompt: app.goToPagePrompt, exportPagePng: app.exportPagePng,
  ribbon: ribbon.ribbon, dispatcher: ribbon.dispatcher, deck: app.deck, cmd: app.cmd, menus: app.menus, palette: app.palette,
  fileView: app.fileView, scripts: app.scripts,
  get dirty() { return app.dirty; },
  bakeDoc: (change, label) => app.session.bakeDoc(change, label),
  insertChartDefault: () => app.session.insertChartDefault($('view').clientWidth, $('view').scrollTop),
  get zoom() { return app.zoom; },
  get engineReady() { return app.workerDraws(); },
  get layoutText() { return app.docWorker && app.docWorker.meta ? app.docWorker.meta.text : null; },
  get docWorker() { return app.docWorker; },
};
