// Input the document editor takes from the page: text and keys from the input source (held
// while the opened document's model is on its way) and the page's own events.
import { $ } from '../shell/dom.js';
import { handleEditorKey, keyString, readUserKeys } from './keys.js';
import { installCtxClosers, placeMinibar, closeCtx } from './menus.js';
import { editorTakesKey, keyRecord } from './early.js';
import { KEYS } from '../model/storage.js';
import { undoRedo } from './editoractions.js';

/** Typing before the opened document's model is there waits for it (see early.js). */
function holding(er) {
  const { o, view, early } = er;
  return early.waiting && !o.getModel() && view.pages.length > 0;
}

/** What the input source hands the editor: text, keys, composition and history. */
export function sourceHandlers(er) {
  const { ed, editing, early } = er;
  return {
    onText: (a, b) => {
      if (holding(er)) {
        early.take({ text: [a, b], composed: editing.composing || editing.composeCommitted });
        editing.composeCommitted = false;
        tellWaiting(er);
        return;
      }
      editing.onText(a, b);
    },
    onKey: (e) => {
      if (holding(er) && !editing.composing && editorTakesKey(e)) {
        early.take({ key: keyRecord(e) });
        e.preventDefault();
        tellWaiting(er);
        return;
      }
      // The "/" menu, while open, takes its keys before the editor.
      if (ed.slash && ed.slash.slashKey(e)) e.preventDefault();
      else if (handleEditorKey(ed, e)) e.preventDefault();
    },
    onCompose: (flag, text) => editing.onCompose(flag, text),
    onHistory: (undo) => undoRedo(er, undo),
  };
}

/** Tells once that what is typed waits for the editor. */
function tellWaiting(er) {
  const { o } = er;
  if (er.waiting.told) return;
  er.waiting.told = true;
  if (o.status) o.status('đang chuẩn bị trình soạn thảo — chữ vừa gõ sẽ hiện ngay khi xong');
}

// Keys that waited for a document now replaced by another cannot be applied: the user is told.
function tellStale(er, count) {
  const { o } = er;
  if (count) o.toast(`Không thêm được ${count} phím đã gõ: một tài liệu khác đã được mở trước khi tài liệu kia sẵn sàng`, 'err', 8000);
}

/** A document's model is on its way: typing waits for it. Keys still waiting for another are told. */
export function awaitModel(er) {
  const { early } = er;
  er.waiting.told = false;
  tellStale(er, early.hold().length);
}

/** No model is coming (a document shown without one): nothing waits any longer. */
export function forgetEarly(er) {
  const { early } = er;
  er.waiting.told = false;
  tellStale(er, early.release().length);
}

/** The model is there: what was typed meanwhile is applied in order. */
export function modelReady(er) {
  const { o, ed, view, editing, early } = er;
  const items = early.release();
  er.waiting.told = false;
  if (!items.length) return;
  let lost = 0;
  for (const item of items) {
    if (item.key) {
      handleEditorKey(ed, item.key);
    } else if (editing.ready()) {
      editing.applyImeDiff(item.text[0], item.text[1], item.composed);
    } else {
      lost++;
    }
  }
  editing.refillIme();
  view.repaintAll();
  if (lost) {
    o.toast(`Không thêm được ${lost} lần gõ vào tài liệu (chưa có vị trí con trỏ hoặc tài liệu không cho sửa) — hãy bấm vào trang rồi gõ lại`, 'err', 8000);
  }
}

/** Page events: clipboard, pointer state for the floating bar, user key bindings, Escape. */
export function installEditorEvents(er) {
  const { o, ed, view } = er;
  installCtxClosers();
  document.addEventListener('copy', (e) => ed.clip.onCopy(e));
  document.addEventListener('cut', (e) => ed.clip.onCut(e));
  document.addEventListener('paste', (e) => ed.clip.onPaste(e));
  document.addEventListener('mousedown', () => { er.pointer.down = true; placeMinibar($('minibar'), ed, true); }, true);
  document.addEventListener('mouseup', () => {
    er.pointer.down = false;
    // The format painter gives its format to the selection the mouse just made.
    if (ed.fmt.painting) setTimeout(() => ed.fmt.applyPaintTo(), 0);
    setTimeout(() => placeMinibar($('minibar'), ed, false), 0);
  }, true);
  o.host.addEventListener('scroll', () => placeMinibar($('minibar'), ed, er.pointer.down), { passive: true });
  // The user's key bindings run their commands through the table, before the editor's own keys.
  // Another window's change comes as a storage event.
  window.addEventListener('storage', (e) => {
    if (e.key === KEYS.userKeys || e.key === null) er.keys.user = readUserKeys();
  });
  document.addEventListener('keydown', (e) => {
    if (e.repeat || !ed.hasDocument()) return;
    const k = keyString(e);
    const command = Object.hasOwn(er.keys.user, k) ? er.keys.user[k] : null;
    if (command && ed.runBound(command)) {
      e.preventDefault();
      e.stopPropagation();
    }
  }, true);
  // Escape leaves reading modes; it also closes menus.
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    closeCtx();
    if (view.viewMode === 'wc-read' || view.viewMode === 'wc-focus' || view.viewMode === 'wc-immersive') view.setViewMode('');
  });
}
