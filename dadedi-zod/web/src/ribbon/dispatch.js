// The ribbon's dispatcher: what a control's command id and parameters do, read from the one command
// table (commands.js). A control acts only when the table holds a command that does what the
// control asks; otherwise `wcAction` answers null and the ribbon greys the control as not built
// yet. No stub stands in for a missing command.

/** Ribbon ids that no command will answer: always shown as not supported. */
export const NO_ENTRY = new Set(['insert.smartArt', 'insert.dropCap', 'draw.inkToMath', 'design.effects',
  'layout.hyphenation', 'arrange.group', 'arrange.ungroup', 'references.researcher', 'review.thesaurus',
  'review.translate', 'review.blockAuthors', 'view.arrangeAll', 'ui.changePicture']);

// `ui.dialog` by its name → the command that opens it. A name without a row has no action.
const DIALOGS = {
  find: 'edit.find', replace: 'edit.replace', link: 'insert.link', insertTable: 'insert.table',
  about: 'help.about', commands: 'help.palette', zoom: 'view.zoom', wordCount: 'review.wordCount',
  goto: 'edit.goto', pageSetup: 'layout.pageSetup', columns: 'layout.columnsDialog', symbol: 'insert.symbol',
  newTableStyle: 'table.newStyle', bookmark: 'insert.bookmark', quickParts: 'insert.quickParts', pageColor: 'design.pageColor',
};

// The command table under the ribbon's "file." ids.
const FILE_IDS = {
  'file.save': 'file.save', 'file.saveAs': 'file.save', 'file.exportPdf': 'file.pdf', 'file.close': 'file.home',
  'file.versions': 'file.version.list',
};

// Ids that open the File view, on the page that does what they ask.
export const FILE_VIEW_IDS = {
  'file.new': 'new', 'file.newFromTemplate': 'new', 'tools.templates': 'new', 'file.info': 'info',
  'file.properties': 'info', 'file.options': 'options', 'tools.autocorrect': 'options',
};

// Highlight colours a highlight command takes by name.
export const HIGHLIGHT_NAMES = ['yellow', 'green', 'cyan', 'magenta', 'blue', 'red', 'darkBlue', 'darkCyan',
  'darkGreen', 'darkMagenta', 'darkRed', 'darkYellow', 'darkGray', 'lightGray', 'black'];

/** A member of the parameters, or undefined when they are not an object. */
export function pv(params, key) {
  return params && typeof params === 'object' ? params[key] : undefined;
}

/** Whether a parameter value is a placeholder for the last-used or default value. */
export const isPlaceholder = (v) => typeof v === 'string' && v.startsWith('{');

// Per id, whether the command of the table does what these parameters ask; an id without a row
// takes any parameters (it reads none). A control asking for more than its command does shows as
// not supported instead of doing something else.
const TAKES = {
  'format.underline': (p) => ['single', 'double', 'thick', undefined].includes(pv(p, 'style')),
  'format.highlight': (p) => {
    const c = pv(p, 'color');
    return c === undefined || c === null || c === 'none' || isPlaceholder(c) || HIGHLIGHT_NAMES.includes(c);
  },
};

/**
 * The dispatcher over a command table for the document editor.
 * `table` is the page's command table; `host` may give `symbolGrid(anchor)` and `fileView(page)`.
 */
export function createDispatcher(table, host = {}) {
  let last = null; // { id, params }: the last command run from the ribbon, for repeating

  // The command-table id a ribbon id runs, or null.
  function target(id, params) {
    if (typeof id !== 'string' || !id || NO_ENTRY.has(id)) return null;
    if (id.startsWith('zaza:')) return id.slice(5) || null;
    if (id === 'ui.dialog') {
      const name = pv(params, 'name');
      if (name === undefined || name === null) return DIALOGS.pageSetup;
      return typeof name === 'string' && Object.prototype.hasOwnProperty.call(DIALOGS, name) ? DIALOGS[name] : null;
    }
    if (FILE_IDS[id]) return FILE_IDS[id];
    return id;
  }

  function wcAction(id, params = {}) {
    if (id === 'edit.repeat') return last ? () => { const a = wcAction(last.id, last.params); if (a) a(); } : null;
    // The symbol grid, from its dialog name or a symbol command without a character.
    const grid = (id === 'ui.dialog' && pv(params, 'name') === 'symbol') || (id === 'insert.symbol' && !pv(params, 'char'));
    if (grid && host.symbolGrid && table.has('insert.symbol', 'doc')) {
      return () => host.symbolGrid();
    }
    if (Object.hasOwn(FILE_VIEW_IDS, id) && host.fileView) return () => host.fileView(FILE_VIEW_IDS[id]);
    const to = target(id, params);
    if (!to || !table.has(to, 'doc')) return null;
    const takes = TAKES[id];
    if (takes && !takes(params)) return null;
    const forward = id === 'ui.dialog' ? {} : params;
    if (!table.accepts(to, forward, { editor: 'doc' })) return null;
    return () => table.run(to, forward);
  }

  function wcState(id, params = {}) {
    if (Object.hasOwn(FILE_VIEW_IDS, id) && host.fileView) return { enabled: true };
    const to = target(id, params);
    if (!to || !table.has(to, 'doc')) return {};
    const out = { enabled: table.enabled(to) };
    const checked = table.checked(to);
    if (checked !== undefined) out.checked = checked;
    return out;
  }

  return {
    wcAction,
    wcState,
    /** Remembers a command run from the ribbon, for "edit.repeat" and F4. */
    remember(id, params) { if (id !== 'edit.repeat') last = { id, params: params || {} }; },
    get wcLast() { return last; },
  };
}

/** Key names of Apple keyboards in a text, written as the keys read off Apple platforms. */
export function platformKeys(text, apple = false) {
  if (apple || typeof text !== 'string') return text;
  return text.replace(/⌘/g, 'Ctrl+').replace(/⌥/g, 'Alt+').replace(/⇧/g, 'Shift+');
}
