// The keys of the whole page (open, save, zoom, find, print preview, shortcuts, F8, F4): each runs
// a command of the table. The editor's own keys come first and mark what they took.
import { handlePageKey } from '../doc/keys.js';

const body = document.body;

/** Listens to the page's key-downs. */
export function installPageKeys(app) {
  window.addEventListener('keydown', (e) => {
    const hasDoc = body.classList.contains('hasdoc');
    const taken = handlePageKey(app.editor, e, {
      hasDoc,
      hasFile: hasDoc,
      isSheet: body.classList.contains('sheetmode'),
      isPresentation: body.dataset.fmt === 'pptx' || body.dataset.fmt === 'ppt',
      run: (id) => app.commands.run(id),
    });
    if (taken) e.preventDefault();
  });
}
