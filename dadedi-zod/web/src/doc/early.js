// Typing while an opened document already shows its pages but its model is still being made (the
// first one compiles the engine module, which can take seconds): the text changes and editing
// keys wait here in the order they came and are applied once the model is there. Nothing typed
// in that window is dropped; what cannot be applied is told.
import { NAV_KEYS, MOD_KEYS, SHIFT_MOD_KEYS, isMod } from './keys.js';

// Keys the editor acts on besides the navigation keys (letters arrive as text changes).
const EDIT_KEYS = new Set(['Enter', 'Backspace', 'Delete', 'Tab', 'F8']);

/** Whether the editor's key handler would act on this key-down (so it must wait with the text). */
export function editorTakesKey(e) {
  if (EDIT_KEYS.has(e.key) || NAV_KEYS.has(e.key)) return true;
  if (!isMod(e) || e.altKey) return false;
  const lower = typeof e.key === 'string' && e.key.length === 1 ? e.key.toLowerCase() : e.key;
  return (e.shiftKey ? SHIFT_MOD_KEYS : MOD_KEYS).has(lower);
}

/** The members of a key-down the editor reads, kept after the event is gone. */
export function keyRecord(e) {
  return { key: e.key, shiftKey: !!e.shiftKey, ctrlKey: !!e.ctrlKey, metaKey: !!e.metaKey, altKey: !!e.altKey,
    repeat: !!e.repeat, preventDefault() {} };
}

/**
 * The queue of early input. `hold()` when a document's model is on its way (it gives back what
 * was still waiting for an earlier one), `take(item)` while holding, `release()` once the model
 * is there (the items to apply, in order).
 */
export function createEarlyInput() {
  let waiting = false;
  let queue = [];
  return {
    get waiting() { return waiting; },
    get size() { return queue.length; },
    hold() {
      const stale = queue;
      waiting = true;
      queue = [];
      return stale;
    },
    take(item) {
      if (!waiting) return false;
      queue.push(item);
      return true;
    },
    release() {
      const items = queue;
      waiting = false;
      queue = [];
      return items;
    },
  };
}
