// The editor's keys: movement, deletion, Enter and Tab, formatting shortcuts, undo and redo,
// extend mode (F8), and the user's own key bindings. Characters are not handled here: they come
// through the input source.
import { pageStorage, readKeyBindings } from '../model/storage.js';

export const NAV_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown']);

/** "Mod" is Cmd or Ctrl. */
export const isMod = (e) => !!(e.metaKey || e.ctrlKey);

/** A key binding as typed, cleaned: lower case, no white space, the first "cmd" and "meta" made "ctrl". */
export function normalizeKeys(text) {
  return String(text || '').toLowerCase().replace(/\s+/g, '').replace('cmd', 'ctrl').replace('meta', 'ctrl');
}

// Modifier names a user may type, as key strings name them.
const MODIFIER = { ctrl: 'ctrl', control: 'ctrl', cmd: 'ctrl', meta: 'ctrl', command: 'ctrl', alt: 'alt', option: 'alt', shift: 'shift' };
const MODIFIER_ORDER = ['ctrl', 'alt', 'shift'];

/**
 * A key binding in the form key strings take (`keyString`), so that it matches whatever order it
 * was typed in: "ctrl", "alt", "shift" (those named) and the key, joined by "+". "" for an empty
 * text; null when the text names no key besides modifiers, or more than one.
 */
export function canonicalKeys(text) {
  let rest = normalizeKeys(text);
  if (!rest) return '';
  let key = null;
  // "+" itself as the key ("ctrl++").
  if (rest === '+' || rest.endsWith('++')) {
    key = '+';
    rest = rest.slice(0, -1);
  }
  const mods = new Set();
  for (const part of rest.split('+')) {
    if (!part) continue;
    if (MODIFIER[part]) mods.add(MODIFIER[part]);
    else if (key === null) key = part;
    else return null;
  }
  if (key === null) return null;
  return [...MODIFIER_ORDER.filter((m) => mods.has(m)), key].join('+');
}

/**
 * The key string of an event: "ctrl", "alt", "shift" (those present) and the key, joined by "+".
 * A digit key counts as its digit whatever character Shift (or the layout) makes of it, so that
 * "Ctrl+Shift+1" fires.
 */
export function keyString(e) {
  const parts = [];
  if (isMod(e)) parts.push('ctrl');
  if (e.altKey) parts.push('alt');
  if (e.shiftKey) parts.push('shift');
  const digit = /^Digit([0-9])$/.exec(e.code || '');
  const key = digit ? digit[1] : String(e.key || '').toLowerCase();
  parts.push(key === ' ' ? 'space' : key);
  return parts.join('+');
}

/**
 * Reads the user's key bindings (`zaza-user-keys`), each in canonical form (bindings stored in the
 * order they were typed in still match); {} when absent or unreadable.
 */
export function readUserKeys() {
  const v = readKeyBindings(pageStorage());
  const out = {};
  for (const [k, c] of Object.entries(v)) {
    const key = canonicalKeys(k);
    if (key && typeof c === 'string') out[key] = c;
  }
  return out;
}

/**
 * Binds `keys` to a command: earlier bindings of that command go; empty (or unreadable) keys only
 * remove.
 * @returns {object} the new bindings
 */
export function bindKeys(bindings, keys, command) {
  const out = {};
  for (const [k, c] of Object.entries(bindings)) if (c !== command) out[k] = c;
  const k = canonicalKeys(keys);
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
  // While drawing, Escape commits the ink and Delete removes the lasso's strokes.
  if (ed.ink && ed.ink.key(e)) return true;
  let shift = e.shiftKey;
  if (v.extendMode) {
    if (e.key === 'Escape') {
      v.leaveExtendMode(true);
      return true;
    }
    if (NAV_KEYS.has(e.key)) shift = true;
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
  const command = (shift ? SHIFT_MOD_KEYS : MOD_KEYS).get(lower);
  if (!command) return false;
  ed.run(command);
  return true;
}

// The editor's Mod shortcuts, as command ids.
export const MOD_KEYS = new Map([
  ['f', 'edit.find'], ['b', 'format.bold'], ['i', 'format.italic'], ['u', 'format.underline'], ['\\', 'format.clear'],
  ['a', 'select.all'], ['z', 'edit.undo'],
]);
export const SHIFT_MOD_KEYS = new Map([
  ['x', 'format.strikethrough'], ['l', 'para.alignLeft'], ['e', 'para.alignCenter'], ['r', 'para.alignRight'],
  ['j', 'para.justify'], ['z', 'edit.redo'],
]);

/**
 * Keys of the whole page (after the editor's own handler, which marks what it took). `page` has
 * `run(id)`, which runs a command of the table, and the states hasDoc, hasFile, isSheet,
 * isPresentation.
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
      case 'o': page.run('file.open'); return true;
      case 's': if (page.hasDoc) page.run('file.save'); return page.hasDoc;
      case '0': page.run('view.zoom100'); return true;
      // "=" is the plus key without Shift.
      case '=':
      case '+': page.run('view.zoomin'); return true;
      case '-': page.run('view.zoomout'); return true;
      case 'f':
      case 'h': page.run('edit.find'); return true;
      case 'k':
        if (!(page.hasDoc && !page.isSheet && ed.view.selRange() && page.run('insert.link'))) page.run('help.palette');
        return true;
      case 'p': if (!e.shiftKey && page.hasFile) page.run('file.print'); return !e.shiftKey && page.hasFile;
      case '/': page.run('help.shortcuts'); return true;
      default: return false;
    }
  }
  if (e.key === '?' && !mod && !typing) {
    page.run('help.shortcuts');
    return true;
  }
  if (e.key === 'F8' && !mod && !e.altKey && !e.shiftKey && page.hasDoc && !page.isSheet) {
    page.run('select.extend');
    return true;
  }
  if (e.key === 'F4' && !mod && page.hasDoc && page.run('edit.repeat')) return true;
  return false;
}

/** Whether the key goes to a text field (the editor's own input counts too). */
function foreignTyping(t) {
  if (!t) return false;
  const tag = String(t.tagName || '').toUpperCase();
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || !!t.isContentEditable;
}
