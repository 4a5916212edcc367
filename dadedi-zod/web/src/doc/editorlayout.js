// Layouts and model changes the document editor takes in: the word count, list numbers that
// follow an edit, and the caret put back after a remote change.
import { $ } from '../shell/dom.js';
import { setText } from './docview.js';
import { renumberPlan, applyRenumber } from './lists.js';

// Word counts of the paragraph texts of the last count: a keystroke changes one paragraph.
let wordsOf = new Map();

/** Number of whitespace-separated words of all paragraphs (joined by spaces). */
export function countWords(texts) {
  const next = new Map();
  let n = 0;
  for (const t of texts) {
    let k = next.get(t) ?? wordsOf.get(t);
    if (k === undefined) {
      const s = t.trim();
      k = s ? s.split(/\s+/u).length : 0;
    }
    next.set(t, k);
    n += k;
  }
  wordsOf = next;
  return n;
}

/** The word count follows the screen (see later.js). */
function countLater(er) {
  const { view } = er;
  er.later.later('words', () => setText($('sbWords'), `${countWords(view.texts())} từ`));
}

/**
 * Numbered lists are renumbered by the next layout. The last render asked for when renumbering
 * was armed: its reply, and any before it, laid out the document as it was before the edit that
 * armed it, so they can neither renumber nor disarm.
 */
export function armRenumber(er) {
  const { o } = er;
  er.renumber.armed = true;
  er.renumber.after = o.worker.renderSeq ? o.worker.renderSeq() : 0;
}

/** Anchors of the caret and selection ends, so a remote change can put them back. */
export function captureAnchors(er) {
  const { o, view } = er;
  const m = o.getModel();
  if (!m || !view.caret || typeof m.anchor !== 'function') return;
  er.anchors = {
    caret: m.anchor(view.caret.p, view.caret.ch),
    a: view.sel ? m.anchor(view.sel.a.p, view.sel.a.ch) : null,
    b: view.sel ? m.anchor(view.sel.b.p, view.sel.b.ch) : null,
  };
}

function resolveAnchors(er) {
  const { o, view } = er;
  const m = o.getModel();
  if (!m || !er.anchors || typeof m.resolveAnchor !== 'function') return;
  const back = (anchor, old) => (anchor && m.resolveAnchor(anchor)) || old;
  if (view.caret) view.caret = back(er.anchors.caret, view.caret);
  if (view.sel) view.sel = { a: back(er.anchors.a, view.sel.a), b: back(er.anchors.b, view.sel.b) };
}

/** Layouts and model changes taken in, and list renumbering armed by edits. */
export function layoutIntake(er) {
  const { o, ed, view, editing } = er;
  return {
    armRenumber: () => armRenumber(er),
    get renumberArmed() { return er.renumber.armed; },
    releaseRenumber: () => { er.renumber.armed = false; },

    /** A change of the model (any origin): caret back from anchors for remote ones, counters. */
    onModelChange(texts, origin) {
      if (origin === 'remote') {
        resolveAnchors(er);
        // The input method must see the text before the caret as it now is.
        editing.refillIme();
      }
      countLater(er);
      view.markMirror();
      view.repaintAll();
      for (const watch of ed.changeWatchers) watch();
    },

    /** A render result of the worker; list labels follow it while renumbering is armed. */
    applyRender(r) {
      view.applyRender(r);
      countLater(er);
      setText($('mPages'), `${r.n} trang`);
      // The count given when the document opened is the native layout's; the page's own follows.
      const st = $('sbStatus');
      if (st && /^đã render — \d+ trang$/.test(st.textContent)) setText(st, `đã render — ${r.n} trang`);
      // The navigation pane shows the headings of this layout.
      if (ed.tools) ed.tools.afterLayout();
      const m = o.getModel();
      // A worker started since (a new document's) counts its renders from 1 again.
      const due = r.id > er.renumber.after || (o.worker.renderSeq ? o.worker.renderSeq() : 0) < er.renumber.after;
      if (er.renumber.armed && m && due) {
        const skip = (p) => editing.unlisted.has(m.nodeIdAt(p));
        if (applyRenumber(m, view, renumberPlan(view.meta, view.texts(), skip))) {
          editing.refillIme();
          view.moved();
        } else {
          er.renumber.armed = false;
        }
      }
    },

    applyManifest(p, fresh) {
      view.applyManifest(p, fresh);
      const w = $('sbWords');
      if (w) w.textContent = `${countWords(view.texts())} từ`;
    },

    /** A new document: no caret until the user clicks, except at the start of an empty one. */
    reset() {
      editing.pendingFmt = null;
      editing.pendingList = null;
      editing.pendingFmtPara = -1;
      er.renumber.armed = false;
      er.anchors = null;
    },
  };
}
