// The document editor as the page holds it: the view (pages, caret, selection), text entry
// through the input source, the keys, formatting toggles, clipboard, context menu and floating
// bar, wired to the page's events. The page supplies the model and the engine worker.
//
// The editor is one record, `er`, that its modules share: the page's options, the editor object
// it returns, its view, editing, input source and early input, and its state in named parts.
// Its concerns are modules of their own: input (editorinput.js), layouts taken in
// (editorlayout.js), editing actions (editoractions.js) and what it asks of the page
// (editorhost.js).
import { DocView } from './docview.js';
import { Editing, readFlag } from './editing.js';
import { createInputSource } from './source.js';
import { readUserKeys } from './keys.js';
import { Formatting } from './format.js';
import { Clipboard } from './clipboard.js';
import { showCtx, docMenuItems, placeMinibar } from './menus.js';
import { listOfLayout, Lists } from './lists.js';
import { Paragraphs } from './paragraph.js';
import { Styles } from './styles.js';
import { Pictures } from './pictures.js';
import { MailMerge } from './mailmerge.js';
import { Ink } from './ink.js';
import { Notes } from './notes.js';
import { Protection } from './protect.js';
import { PageSetup } from './pagesetup.js';
import { createLater } from './later.js';
import { createEarlyInput } from './early.js';
import { $ } from '../shell/dom.js';
import { armRenumber, captureAnchors, countWords, layoutIntake } from './editorlayout.js';
import { changedPos, editorActions, settingActions } from './editoractions.js';
import { awaitModel, forgetEarly, installEditorEvents, modelReady, sourceHandlers } from './editorinput.js';
import { hostServices } from './editorhost.js';

export { listOfLayout, countWords, changedPos };

/**
 * @param {object} o
 * @param {HTMLElement} o.host the view element
 * @param {() => object|null} o.getModel
 * @param {() => string[]} o.fallbackTexts texts of the last session payload
 * @param {object} o.worker { ready(), requestPage(i), clearQueue(), rendering(), flushRender() }
 * @param {Function} o.toast (message, kind, ms)
 * @param {Function} [o.toastWithAction] (message, label, action)
 * @param {Function} [o.announce]
 * @param {Function} [o.status] (text, sticky)
 * @param {Function} [o.onPage] (i, n)
 * @param {Function} [o.onLayoutTime] (ms)
 * @param {object} o.commands the command table (the editor's keys, menus and bar run commands by id)
 * @param {Function} [o.scheduleSync]
 * @param {Function} [o.sendPresence]
 * @param {Function} [o.remoteCarets]
 * @param {boolean} [o.preferEditContext]
 * @param {Function} [o.relayout] lays the document out again (view changed)
 * @param {Function} [o.formDialog]
 * @param {Function} [o.bakeDoc] (change, label) → whether the structural change was made
 * @param {Function} [o.pageSize] → the first page's { w, h }, or null
 * @param {Function} [o.insertImage] (body, label, refused) → whether the picture was inserted
 * @param {Function} [o.docInfo] → the document's restriction and page geometry, or null
 * @param {Function} [o.docName] → the open document's file name
 * @param {Function} [o.engineSeq] → the op list of the model now
 * @param {Function} [o.beforeSave] → whether saving may go on (what the file cannot keep is told first)
 * @param {Function} [o.download] (bytes, name) hands a file to the user
 */
export function createEditor(o) {
  const er = {
    o,
    // The editor object the page and the commands hold.
    ed: {},
    view: null,
    editing: null,
    source: null,
    // Typing before the opened document's model is there waits for it (see early.js).
    early: createEarlyInput(),
    // Counters and control states wait until the screen shows the edit (see later.js).
    later: null,
    // Whether a mouse button is down (the floating bar waits for it).
    pointer: { down: false },
    // List renumbering armed by an edit, and the last render asked for then.
    renumber: { armed: false, after: 0 },
    // Anchors of the caret and selection ends, so a remote change can put them back.
    anchors: null,
    // The user's key bindings, read once and kept.
    keys: { user: readUserKeys() },
    // Whether the user was told that typing waits for the editor.
    waiting: { told: false },
  };
  const { ed } = er;
  er.later = createLater({ busy: () => !!(o.worker.rendering && o.worker.rendering()) || !!er.view.geometryWaits });
  const view = new DocView(o.host, {
    onPage: o.onPage,
    getModel: o.getModel,
    fallbackTexts: o.fallbackTexts,
    requestWorkerPage: (i) => o.worker.requestPage(i),
    clearWorkerQueue: () => o.worker.clearQueue(),
    workerReady: () => o.worker.ready(),
    onCaret: (soon) => {
      er.editing.placeIme(soon);
      captureAnchors(er);
      if (o.sendPresence) o.sendPresence();
    },
    afterRepaint: () => {
      placeMinibar($('minibar'), ed, er.pointer.down);
      if (ed.slash) ed.slash.updateSlashMenu();
    },
    remoteCarets: o.remoteCarets || (() => []),
    onLayoutTime: o.onLayoutTime,
    onShown: () => er.later.poke(),
    later: (key, fn) => er.later.later(key, fn),
    toast: o.toast,
    mirror: $('a11yMirror'),
    ruler: $('ruler'),
    onContextMenu: (x, y) => showCtx(x, y, docMenuItems(ed)),
  });
  er.view = view;
  const editing = new Editing(view, {
    getModel: o.getModel,
    scheduleSync: () => o.scheduleSync && o.scheduleSync(),
    armRenumber: () => armRenumber(er),
    listOf: (p) => listOfLayout(view.meta, p),
    // The document's restriction refuses typing (and says so).
    refused: () => (ed.protect ? ed.protect.textRefused() : false),
    toast: o.toast,
    editDone: () => { if (o.worker.flushRender) o.worker.flushRender(); },
  });
  er.editing = editing;
  const source = createInputSource(o.host, sourceHandlers(er), { preferEditContext: !!o.preferEditContext });
  er.source = source;
  editing.attach(source);

  Object.assign(ed, editorBase(er), hostServices(er), editorActions(er), settingActions(er), layoutIntake(er));
  ed.fmt = new Formatting(ed);
  ed.para = new Paragraphs(ed);
  ed.lists = new Lists(ed);
  ed.styles = new Styles(ed);
  ed.clip = new Clipboard(ed);
  ed.pictures = new Pictures(ed);
  ed.notes = new Notes(ed);
  ed.mailmerge = new MailMerge(ed);
  ed.ink = new Ink(ed);
  ed.protect = new Protection(ed);
  ed.pageSetup = new PageSetup(ed);

  installEditorEvents(er);
  if (source.kind === 'editcontext' && o.status) o.status('✓ EditContext IME hoạt động (thử nghiệm)', true);
  editing.autoTypo = readFlag('zaza.autoTypo');
  return ed;
}

/** The editor's parts and its own queries. */
function editorBase(er) {
  const { o, view, editing, source, early } = er;
  return {
    view,
    editing,
    source,
    awaitModel: () => awaitModel(er),
    modelReady: () => modelReady(er),
    forgetEarly: () => forgetEarly(er),
    /** How many text changes and keys wait for the model. */
    earlyKeys: () => early.size,
    fmt: null,
    clip: null,
    commands: o.commands,
    /** Called after every change of the model (the review panes follow the document). */
    changeWatchers: new Set(),
    hasDocument: () => view.pages.length > 0,
    /**
     * Runs `fn` once the screen shows the latest edit, in idle time (the last job of a key wins):
     * for what may follow a typed letter by a moment, such as the ribbon's states.
     */
    later: (key, fn) => er.later.later(key, fn),
    imeElement: () => (source.kind === 'hidden' ? source.el : null),
  };
}
