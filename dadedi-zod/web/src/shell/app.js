// The one app object of the page: the address and switches read at start, the open document's
// state, and the parts the shell builds (editor, model session, engine worker, command table).
// Every mutable thing the page keeps lives here, so a part reaches another through `app` and no
// module holds state of its own. The open document's state shared between parts changes through
// the few functions at the end, so a reader finds here who changes it; each part is set once, by
// the module that builds it.
import { parseAddress, syncMode } from './address.js';

/**
 * @param {Window} win the page's window (its location and desktop flag are read once)
 */
export function createApp(win) {
  const A = parseAddress(win.location.pathname, win.location.search);
  const query = new URLSearchParams(win.location.search);
  const IS_DESKTOP = win.__zazaDesktop !== undefined;
  const MODE = syncMode({ isDesktop: IS_DESKTOP, queryMode: query.get('mode') });
  const app = {
    address: A,
    query,
    DEBUG: A.DEBUG,
    IS_DESKTOP,
    MODE,
    PEER: A.peer || Math.random().toString(36).slice(2, 6).padEnd(4, '0'),
    PEER_COLOR: MODE === 'bc' ? '#12a15e' : '#c157e0',

    // The open document.
    docId: A.docId,
    docName: '',
    currentFile: null,
    // The password the open document was opened with: saving keeps the file protected.
    docPassword: '',
    // The entry of the desktop draft store the open document's autosaves go to.
    desktopDraftId: '',
    // The last session payload applied.
    lastMan: null,
    // What saving warns about (pictures, charts, notes seen in the opening payload's geometry).
    geomNotes: [],
    // Changes of the open document's model, counted so that a save knows whether it holds them all.
    edits: 0,
    // Whether the open document has edits made here that no save holds.
    dirty: false,
    // Bumped by every open: an open that finds it changed gives way to the later one.
    loadTicket: 0,
    // Set when a document is opened or joined: its first payload builds the pages afresh, later
    // ones (the native session's answers to the edits) keep the caret and the pictures shown.
    freshPages: false,
    // The view's zoom, 1 for 100%, whichever editor shows the document.
    zoom: 1,
    // How long the engine took to lay the open document out last, in ms (null before the first).
    lastLayoutMs: null,

    // Feedback.
    errorLog: [],
    firstError: true,
    stickyUntil: 0,
    // The find bar's matches and the current one.
    find: { matches: [], at: -1 },
    // Device font faces sent to the engine already, by full name.
    sentFaces: new Set(),

    // Parts, built at start-up.
    editor: null,
    session: null,
    chartLayer: null,
    docWorker: null,
    commands: null,
    // The editors of documents the document editor does not show, by the kind `showViewer`
    // picks ("sheet", "deck", "pdf"): each a function of the session payload.
    viewers: {},
  };
  return Object.assign(app, {
    /** A change of the model: counted; one made on this page (not a peer's) leaves it unsaved. */
    noteEdit(local = true) {
      app.edits++;
      if (local) app.dirty = true;
    },
    /** Nothing unsaved: the document was just opened, or saved with every edit. */
    markClean() {
      app.dirty = false;
    },
    /** A new open begins: the ticket that tells whether a later one took over meanwhile. */
    newLoadTicket() {
      return ++app.loadTicket;
    },
    /** A file was opened: its payload, the file and the password it was opened with. */
    openedFile(file, p, password) {
      app.currentFile = file;
      app.lastMan = p;
      app.docPassword = password || '';
    },
    /** The latest payload of the open document's session. */
    setManifest(p) {
      app.lastMan = p;
    },
    /** No document is shown: its payload and file are forgotten. */
    forgetFile() {
      app.lastMan = null;
      app.currentFile = null;
    },
    /** The open document's file name, as its title shows it. */
    setDocName(name) {
      app.docName = name;
    },
    /** What saving the open document warns about, from its opening payload. */
    setGeomNotes(notes) {
      app.geomNotes = notes;
    },
    /** The zoom the view shows now (the caller has clamped it and redraws). */
    noteZoom(z) {
      app.zoom = z;
    },
    /** The engine's latest layout time of the open document. */
    noteLayoutTime(ms) {
      app.lastLayoutMs = ms;
    },
    /** The desktop draft-store entry the open document's autosaves go to. */
    setDraftId(id) {
      app.desktopDraftId = id;
    },
    /** The next native payload builds the pages afresh. */
    wantFreshPages() {
      app.freshPages = true;
    },
    /** Whether this native payload builds the pages afresh; later ones keep what is shown. */
    takeFreshPages() {
      const fresh = app.freshPages;
      app.freshPages = false;
      return fresh;
    },
  });
}
