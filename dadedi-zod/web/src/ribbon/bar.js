// The controls around the ribbon's tabs: the search box that finds commands through the palette,
// the quick access toolbar's undo and redo before the document's title, and the refresh of the
// controls' states once a frame, after the screen shows what a key did.
import { wcIcon } from './icons.js';
import { $ } from '../shell/dom.js';

/** The search box of the ribbon in `rb`. */
export function addSearchBox(rb) {
  const { app, ribbon } = rb;
  // The search box beside the tabs: it finds commands through the palette.
  const search = document.createElement('button');
  search.type = 'button';
  search.className = 'rb-search';
  search.textContent = 'Tìm lệnh…';
  search.title = `Bảng lệnh (${rb.apple ? '⌘K' : 'Ctrl+K'})`;
  search.setAttribute('aria-label', 'Tìm lệnh');
  search.addEventListener('click', () => app.commands.run('help.palette'));
  ribbon.root.append(search);
}

/** The quick access toolbar; it becomes `rb.qat`. */
export function addQuickAccess(rb) {
  const { app, t } = rb;
  // Quick access: undo and redo before the document's title.
  const qat = document.createElement('div');
  qat.id = 'qat';
  qat.setAttribute('role', 'toolbar');
  qat.setAttribute('aria-label', t('Quick Access Toolbar'));
  for (const [id, icon, tip] of [['edit.undo', 'undo', 'Undo'], ['edit.redo', 'redo', 'Redo']]) {
    const b = document.createElement('button');
    b.type = 'button';
    b.dataset.cmd = id;
    b.title = t(tip);
    b.setAttribute('aria-label', t(tip));
    const ic = wcIcon(icon, 16);
    if (ic) b.append(ic);
    b.addEventListener('click', () => { app.commands.run(id); rb.refresh(); });
    qat.append(b);
  }
  const title = $('docTitleWrap');
  title.parentNode.insertBefore(qat, title);
  rb.qat = qat;
}

/** `refresh` (once a frame) and `refreshNow` of the ribbon in `rb` and its quick access toolbar. */
export function ribbonRefresh(rb) {
  const { app } = rb;
  let queued = false;
  function refreshNow() {
    rb.ribbon.refresh();
    for (const b of rb.qat.querySelectorAll('button')) b.disabled = !app.commands.enabled(b.dataset.cmd);
  }
  function refresh() {
    if (queued) return;
    queued = true;
    requestAnimationFrame(() => {
      queued = false;
      refreshNow();
    });
  }
  return { refresh, refreshNow };
}

/** Refreshes the states after keys, clicks and selection changes. */
export function refreshOnInput(rb) {
  const { app, refresh, refreshNow } = rb;
  // After a key the states wait for the screen to show what the key did: a typed letter's frame
  // and its layout come first. The editor's input element changes its selection with every
  // letter (it holds the text before the caret): that waits too.
  const afterKey = () => {
    if (app.editor && app.editor.later) app.editor.later('ribbon', refreshNow);
    else refresh();
  };
  document.addEventListener('selectionchange', (e) => {
    if (app.editor && e.target && e.target === app.editor.imeElement()) afterKey();
    else refresh();
  });
  document.addEventListener('keyup', afterKey, true);
  document.addEventListener('mouseup', refresh, true);
}
