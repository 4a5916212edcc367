// Key tips: the letters of a control's name, and when Alt means "show the tips". Pure, so node
// tests it.

/** The letters A to Z of a name, accents removed and upper-cased ("Đậm" → "DAM"). */
export function tipLetters(name) {
  return String(name || '').normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/[đĐ]/g, 'D')
    .toUpperCase().replace(/[^A-Z]/g, '');
}

/**
 * Whether Alt was pressed and released alone. Alt held for Alt+Tab, Alt+Shift (a keyboard layout
 * switch) or any other chord, or a mouse press meanwhile, is no request for tips.
 * `feed(type, key)` takes "keydown", "keyup" or "mousedown" and answers true on the Alt key-up
 * that should show them.
 */
export function altAloneWatcher() {
  let armed = false;
  return {
    feed(type, key) {
      if (type === 'keydown') {
        if (key === 'Alt' && !armed) { armed = true; return false; }
        if (key !== 'Alt') armed = false;
        return false;
      }
      if (type === 'keyup' && key === 'Alt') {
        const alone = armed;
        armed = false;
        return alone;
      }
      if (type === 'mousedown' || type === 'blur') armed = false;
      return false;
    },
    reset() { armed = false; },
  };
}
