// The editor's keys: movement, deletion, Enter and Tab, formatting shortcuts, undo and redo,
// extend mode (F8), and the user's own key bindings. Characters are not handled here: they come
// through the input source.

const NAV = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown']);

/** "Mod" is Cmd or Ctrl. */
export const isMod = (e) => !!(e.metaKey || e.ctrlKey);

/** A key binding as stored: lower case, no white space, the first "cmd" and "meta" made "ctrl". */
export function normalizeKeys(text) {
  return String(text || '').toLowerCase().replace(/\s+/g, '').replace('cmd', 'ctrl').replace('meta', 'ctrl');
}

/** The key string of an event: "ctrl", "alt", "shift" (those present) and the key, joined by "+". */
export function keyString(e) {
  const parts = [];
  if (isMod(e)) parts.push('ctrl');
  if (e.altKey) parts.push('alt');
  if (e.shiftKey) parts.push('shift');
  parts.push(String(e.key || '').toLowerCase());
  return parts.join('+');
}

/** Reads the user's key bindings (`zaza-user-keys`); {} when absent or unreadable. */
export function readUserKeys() {
  try {
    const v = JSON.parse(localStorage.getItem('zaza-user-keys') || '{}');
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

/**
 * Binds `keys` to a command: earlier bindings of that command go; empty keys only remove.
 * @returns {object} the new bindings
 */
export function bindKeys(bindings, keys, command) {
  const out = {};
  for (const [k, c] of Object.entries(bindings)) if (c !== command) out[k] = c;
  const k = normalizeKeys(keys);
  if (k) out[k] = command;
  return out;
}

/**
 * The editor's key-down handler. `ed` is the editor (view, editing and command hooks).
 * @returns {boolean} whether the key was handled (its default is then prevented)
 */
export function handleEditorKey(ed, e) {
  const v = ed.view;
  const x = ed.editing;
  if (x.composing || !ed.hasDocument()) return false;
  let shift = e.shiftKey;
  if (v.extendMode) {
    if (e.key === 'Escape') {
      v.leaveExtendMode(true);
      return true;
    }
    if (NAV.has(e.key)) shift = true;
    else if (e.key !== 'F8' && e.key !== 'Shift') v.leaveExtendMode(false);
  }
  const mod = isMod(e);
  const key = e.key;
  const lower = typeof key === 'string' && key.length === 1 ? key.toLowerCase() : key;
  switch (key) {
    case 'Enter':
      if (shift) x.typeText('\n');
      else x.enterKey();
      return true;
    case 'Backspace':
      if (mod || e.altKey) x.deleteWord(-1);
      else x.backspace();
      return true;
    case 'Delete':
      if (mod || e.altKey) x.deleteWord(1);
      else x.forwardDelete();
      return true;
    case 'PageUp':
    case 'PageDown':
      v.pageMove(key === 'PageDown' ? 1 : -1, shift);
      return true;
    case 'ArrowLeft':
    case 'ArrowRight': {
      const dir = key === 'ArrowRight' ? 1 : -1;
      if (e.altKey || mod) v.moveWord(dir, shift);
      else v.moveH(dir, shift);
      return true;
    }
    case 'ArrowUp':
    case 'ArrowDown': {
      const dir = key === 'ArrowDown' ? 1 : -1;
      if (mod) v.moveParagraph(dir, shift);
      else v.moveV(dir, shift);
      return true;
    }
    case 'Home':
    case 'End':
      if (mod) v.moveDocEdge(key === 'End', shift);
      else v.moveLineEdge(key === 'End', shift);
      return true;
    case 'Tab':
      ed.tabKey(shift);
      return true;
    case 'F8':
      if (!mod && !e.altKey && !shift) {
        v.extendSelection();
        return true;
      }
      return false;
    default:
      break;
  }
  if (!mod) return false;
  if (e.altKey) return false;
  if (shift) {
    switch (lower) {
      case 'x': ed.cmd('toggleFmt', 'strike'); return true;
      case 'l': ed.cmd('setAlign', 'left'); return true;
      case 'e': ed.cmd('setAlign', 'center'); return true;
      case 'r': ed.cmd('setAlign', 'right'); return true;
      case 'j': ed.cmd('setAlign', 'both'); return true;
      case 'z': ed.redo(); return true;
      default: return false;
    }
  }
  switch (lower) {
    case 'f': ed.cmd('openFind'); return true;
    case 'b': ed.cmd('toggleFmt', 'bold'); return true;
    case 'i': ed.cmd('toggleFmt', 'italic'); return true;
    case 'u': ed.cmd('toggleFmt', 'underline'); return true;
    case '\\': ed.cmd('clearFmt'); return true;
    case 'a': v.selectAll(); return true;
    case 'z': ed.undo(); return true;
    default: return false;
  }
}

/**
 * Keys of the whole page (after the editor's own handler, which marks what it took). `page`
 * holds the actions: openFile, save, zoom100, preview, shortcuts, findOpen, repeat, insertLink,
 * palette, and the states hasDoc, isSheet, isPresentation.
 * @returns {boolean} whether the key was handled
 */
export function handlePageKey(ed, e, page) {
  if (e.defaultPrevented) return false;
  const mod = isMod(e);
  const key = typeof e.key === 'string' && e.key.length === 1 ? e.key.toLowerCase() : e.key;
  const typing = foreignTyping(e.target);
  if (mod && !e.altKey) {
    if (page.isPresentation && (key === 'z' || key === 'y' || (key === 'p' && e.shiftKey))) return false;
    switch (key) {
      case 'o': page.openFile(); return true;
      case 's': if (page.hasDoc) page.save(); return page.hasDoc;
      case '0': page.zoom100(); return true;
      case 'f':
      case 'h': page.findOpen(); return true;
      case 'k':
        if (page.hasDoc && !page.isSheet && ed.view.selRange() && page.insertLink) page.insertLink();
        else if (page.palette) page.palette();
        return true;
      case 'p': if (!e.shiftKey && page.hasFile) page.preview(); return !e.shiftKey && page.hasFile;
      case '/': page.shortcuts(); return true;
      default: return false;
    }
  }
  if (e.key === '?' && !mod && !typing) {
    page.shortcuts();
    return true;
  }
  if (e.key === 'F8' && !mod && !e.altKey && !e.shiftKey && page.hasDoc && !page.isSheet) {
    ed.view.extendSelection();
    return true;
  }
  if (e.key === 'F4' && !mod && page.hasDoc && page.repeat) {
    page.repeat();
    return true;
  }
  return false;
}

/** Whether the key goes to a text field (the editor's own input counts too). */
function foreignTyping(t) {
  if (!t) return false;
  const tag = String(t.tagName || '').toUpperCase();
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || !!t.isContentEditable;
}
