// Asking before a new or opened document takes the place of one with unsaved edits: the page holds
// one document, and its drafts are not kept everywhere yet, so replacing it silently loses work.
import { askChoice } from './dialog.js';

/** An action that replaces the open document, run once the user agrees (`confirmReplace`). */
export const askedReplace = (app, run) => async () => {
  if (await app.confirmReplace()) run();
};

/** Adds `confirmReplace` to the app. */
export function installReplaceGuard(app) {
  /**
   * Whether the open document may be replaced: at once when it has no unsaved edits; otherwise
   * the user chooses "Lưu" (saved first), "Không lưu" or "Huỷ".
   * @returns {Promise<boolean>}
   */
  app.confirmReplace = async () => {
    if (!app.dirty || !app.session || !app.session.model) return true;
    const name = app.docName || 'Tài liệu';
    const pick = await askChoice('Tài liệu chưa lưu', `“${name}” có thay đổi chưa lưu. Lưu trước khi đóng?`,
      [['cancel', 'Huỷ'], ['discard', 'Không lưu'], ['save', 'Lưu']]);
    if (pick === 'save') {
      await app.save();
      return !app.dirty;
    }
    return pick === 'discard';
  };
}
