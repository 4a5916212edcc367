// List labels are text at the start of list paragraphs: after a layout that follows Enter,
// Backspace at a paragraph start or a list change, the labels the layout's numbering wants are
// written into the paragraphs whose text the layout saw (no edit under way there).
import { computeLabels } from '../ops/lists.js';
import { utf8Len } from '../ops/utf8.js';
import { listLabel } from './editing.js';

/**
 * The label rewrites a layout asks for: { p, old, label } per numbered paragraph whose current
 * label (text through a tab within the first 32 characters) differs from the wanted one.
 * @param {object} meta the render meta (numpara, numdefs, text)
 * @param {string[]} texts the model's paragraph texts
 * @param {(p: number) => boolean} [skip] paragraphs to leave alone
 */
export function renumberPlan(meta, texts, skip = () => false) {
  if (!meta || !Array.isArray(meta.numpara)) return [];
  const labels = computeLabels(meta.numpara, meta.numdefs || {});
  const out = [];
  for (const [p, numId, level] of meta.numpara) {
    const t = texts[p];
    if (t === undefined || !Array.isArray(meta.text) || meta.text[p] !== t || skip(p)) continue;
    const old = listLabel(t, 32);
    let label = labels.get(p);
    if (!label) {
      const def = (meta.numdefs || {})[`${numId}/${level}`];
      if (!(def && def.fmt === 'bullet' && def.text && !old)) continue;
      label = `${def.text}\t`;
    }
    if (label !== old) out.push({ p, old, label });
  }
  return out;
}

/**
 * Writes the wanted labels through the model's renumber edit (not an undo step of the user); a
 * caret in a relabelled paragraph keeps its place after the label. Returns whether any changed.
 */
export function applyRenumber(model, view, plan) {
  for (const { p, old, label } of plan) {
    model.renumberEdit(p, old.length, label);
    if (view.caret && view.caret.p === p) {
      view.caret = { p, ch: Math.max(0, view.caret.ch + utf8Len(label) - utf8Len(old)) };
    }
    if (view.sel) {
      const move = (e) => (e.p === p ? { p, ch: Math.max(0, e.ch + utf8Len(label) - utf8Len(old)) } : e);
      view.sel = { a: move(view.sel.a), b: move(view.sel.b) };
    }
  }
  return plan.length > 0;
}
