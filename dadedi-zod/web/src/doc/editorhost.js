// What the document editor asks of the page: messages, dialogs, the native side, the engine
// worker, files and commands; each falls back to nothing when the page gives no way.
import { $ } from '../shell/dom.js';

/** What the editor asks of the page: messages, dialogs, the native side, the engine worker, files and commands. */
export function hostServices(er) {
  const { o } = er;
  return {
    toast: (m, k, ms) => o.toast(m, k, ms),
    status: (text, sticky) => (o.status ? o.status(text, sticky) : undefined),
    pageSize: () => (o.pageSize ? o.pageSize() : null),
    /** A table formula evaluated by the engine worker: the result text, or null. */
    calc: (formula, grid, r, c) => (o.worker.calc ? o.worker.calc(formula, grid, r, c) : Promise.resolve(null)),
    /** The form dialog; what its answer changed; the one-line prompt (null when cancelled). */
    formDialog: (title, fields, opts) => (o.formDialog ? o.formDialog(title, fields, opts) : Promise.resolve(null)),
    changed: (fields, values) => (o.changed ? o.changed(fields, values) : new Set(Object.keys(values || {}))),
    ask: (title, message, input, ok) => (o.openDialog ? o.openDialog(title, message, input, ok) : Promise.resolve(null)),
    /** A structural change of the document through the native side; resolves whether it took. */
    bake: (change, label) => (o.bakeDoc ? o.bakeDoc(change, label) : Promise.resolve(false)),
    /** A picture inserted through the native side; resolves whether it took. */
    insertImage: (body, label, refused) => (o.insertImage ? o.insertImage(body, label, refused) : Promise.resolve(false)),
    /** The document's restriction, even-page headers and page geometry (page pixels), or null. */
    docInfo: () => (o.docInfo ? o.docInfo() : null),
    docName: () => (o.docName ? o.docName() : ''),
    engineSeq: () => (o.engineSeq ? o.engineSeq() : []),
    beforeSave: () => (o.beforeSave ? o.beforeSave() : Promise.resolve(true)),
    download: (bytes, name) => { if (o.download) o.download(bytes, name); },
    /** Whether the engine in the page lays the document out (view flags need it). */
    inBrowserLayout: () => !!o.worker.ready(),
    /** Lays the document out again (a view flag changed). */
    relayout: () => { if (o.relayout) o.relayout(); },
    /** Opens the toolbar's font colour picker. */
    pickColor: () => { const c = $('colorIn'); if (c) c.click(); },
    /** Runs the command a user bound to a key; the ribbon's dispatcher takes this over. */
    runBound: (id) => o.commands.run(id),

    /** Runs a command of the table by id (the keys, menus and bar call these). */
    run: (id, params) => o.commands.run(id, params),
  };
}
