// The ribbon's keys: key tips on F10 or Alt alone, F4 to repeat the last command, and the keys the
// user bound, which run as the ribbon's controls do.
import { altAloneWatcher } from './keytips.js';

/** Wires the keys of the ribbon in `rb` (its `toolbar`, `ribbon`, `dispatcher`, `action`, `refresh`). */
export function ribbonKeys(rb) {
  const { app, toolbar, ribbon, dispatcher, action, refresh } = rb;
  // Key tips and repeat. The ribbon is visible only in the document editor's own modes.
  const shown = () => toolbar.getClientRects().length > 0;
  const alt = altAloneWatcher();
  window.addEventListener('keydown', (e) => {
    if (ribbon.tipKey(e)) return;
    alt.feed('keydown', e.key);
    if (e.key === 'F10' && !e.ctrlKey && !e.altKey && !e.metaKey && shown()) {
      e.preventDefault();
      e.stopPropagation();
      ribbon.showTabTips();
    } else if (e.key === 'F4' && !e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey) {
      const run = dispatcher.wcAction('edit.repeat', {});
      if (run) { e.preventDefault(); run(); refresh(); }
    }
  }, true);
  window.addEventListener('keyup', (e) => {
    if (alt.feed('keyup', e.key) && !rb.apple && shown() && ribbon.tips === 'off') {
      e.preventDefault();
      ribbon.showTabTips();
    }
  }, true);
  window.addEventListener('mousedown', () => alt.feed('mousedown'), true);
  window.addEventListener('blur', () => alt.feed('blur'));

  // Keys the user bound run as the ribbon's controls do (and can be repeated).
  if (app.editor) {
    app.editor.runBound = (id) => {
      const run = action(id, {});
      if (!run) return false;
      run();
      refresh();
      return true;
    };
  }
}
