// The context a command runs in: which editor shows the open document and what it holds. Built
// afresh for every call from the page's state, so no surface keeps a stale copy.

// The editor of each format.
const EDITOR_OF = { docx: 'doc', doc: 'doc', xlsx: 'sheet', xls: 'sheet', pptx: 'deck', ppt: 'deck', pdf: 'pdf' };

/** The editor kind of a document format ("doc", "sheet", "deck", "pdf"), or null. */
export const editorOf = (fmt) => EDITOR_OF[fmt] || null;

/**
 * { app, hasFile, format, editor, model, doc, selection }: `editor` is null while no document is
 * open; `model` is the open DOCX's model handle (none for other documents); `doc` is the document
 * editor; `selection` its ordered non-empty selection, or null.
 */
export function pageContext(app) {
  const body = document.body;
  const hasFile = body.classList.contains('hasdoc');
  const format = hasFile ? body.dataset.fmt || 'docx' : null;
  const doc = app.editor;
  return {
    app,
    hasFile,
    format,
    editor: hasFile ? editorOf(format) : null,
    model: (app.session && app.session.model) || null,
    doc,
    get selection() { return doc ? doc.view.selRange() : null; },
  };
}
