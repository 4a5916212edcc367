// The few formatting commands the editor's keys, context menu and floating bar call: run
// attributes on the selection (or the pending format at the caret), toggles, clearing, paragraph
// alignment and list levels. Attributes live on the model's characters; a paragraph attribute
// is written on every character of the paragraph, so empty paragraphs are skipped.
import { byteToChar } from './pos.js';

/** Character ranges of the selection per paragraph: [p, start, end] in UTF-16 units. */
export function selectionRanges(view) {
  const r = view.selRange();
  if (!r) return [];
  const texts = view.texts();
  const out = [];
  for (let p = r.a.p; p <= r.b.p; p++) {
    const t = texts[p] ?? '';
    const s = p === r.a.p ? byteToChar(t, r.a.ch) : 0;
    const e = p === r.b.p ? byteToChar(t, r.b.ch) : t.length;
    if (e > s) out.push([p, s, e]);
  }
  return out;
}

/** The attributes of the run holding a character offset (the earlier run at a boundary). */
export function runAttrsAt(model, p, c) {
  let at = 0;
  for (const run of model.deltas(p) || []) {
    at += String(run.insert ?? '').length;
    if (at >= c) return run.attributes || {};
  }
  return {};
}

export class Formatting {
  constructor(editor) {
    this.ed = editor;
    // The colour of a highlight command given none.
    this.lastHighlight = 'yellow';
  }

  get model() {
    return this.ed.editing.model;
  }

  /** Attributes onto the multi-range selection, the selection, or the pending format. */
  applyRunAttr(attrs) {
    const v = this.ed.view;
    const x = this.ed.editing;
    const m = this.model;
    if (!m || !v.caret) return;
    if (v.similarSel && v.similarSel.length) {
      for (const [p, s, e] of v.similarSel) m.formatRange(p, s, e - s, attrs);
      v.similarSel = null;
    } else {
      const ranges = selectionRanges(v);
      if (!ranges.length) {
        if (x.pendingFmtPara !== v.caret.p) x.pendingFmt = null;
        x.pendingFmt = { ...(x.pendingFmt || {}), ...attrs };
        x.pendingFmtPara = v.caret.p;
        return;
      }
      for (const [p, s, e] of ranges) m.formatRange(p, s, e - s, attrs);
    }
    this.ed.afterCommand();
  }

  /** Flips a character toggle from its value at the selection start (or in the pending format). */
  toggleFmt(key) {
    const v = this.ed.view;
    const x = this.ed.editing;
    const m = this.model;
    if (!m || !v.caret) return;
    let first = v.similarSel && v.similarSel.length ? v.similarSel[0] : selectionRanges(v)[0];
    if (!first) {
      const cur = x.pendingFmtPara === v.caret.p && x.pendingFmt ? !!x.pendingFmt[key] : this.caretAttr(key);
      this.applyRunAttr({ [key]: !cur });
      this.ed.toast(!cur ? 'định dạng: bật' : 'định dạng: tắt');
      return;
    }
    const [p, s] = first;
    const on = !!runAttrsAt(m, p, s + 1)[key];
    this.applyRunAttr({ [key]: !on });
  }

  caretAttr(key) {
    const v = this.ed.view;
    const t = v.texts()[v.caret.p] ?? '';
    return !!runAttrsAt(this.model, v.caret.p, byteToChar(t, v.caret.ch))[key];
  }

  clearFmt() {
    this.applyRunAttr({ bold: false, italic: false, underline: false, strike: false, hl: 'none' });
  }

  /** A paragraph attribute on the selected paragraphs, or the caret's; empty ones are skipped. */
  paraAttr(key, value) {
    const v = this.ed.view;
    const m = this.model;
    if (!m || !v.caret) return;
    const r = v.selRange();
    const from = r ? r.a.p : v.caret.p;
    const to = r ? r.b.p : v.caret.p;
    const texts = v.texts();
    for (let p = from; p <= to; p++) {
      const n = (texts[p] ?? '').length;
      if (n > 0) m.formatRange(p, 0, n, { [key]: value });
    }
    this.ed.afterCommand();
  }

  setAlign(value) {
    this.paraAttr('align', value);
  }

  /** One level deeper (1) or shallower (−1) for a list paragraph; false for any other. */
  changeListLevel(p, dir) {
    const x = this.ed.editing;
    const list = x.listOf(p);
    if (!list) return false;
    const level = Math.max(0, Math.min(8, (list.level || 0) + dir));
    const n = (this.ed.view.texts()[p] ?? '').length;
    if (n > 0) this.model.formatRange(p, 0, n, { pnum: `set:${list.id ?? '8001'}:${level}` });
    this.ed.armRenumber();
    this.ed.afterCommand();
    return true;
  }
}

// Highlight colour names a highlight command takes.
const HIGHLIGHTS = new Set(['yellow', 'green', 'cyan', 'magenta', 'blue', 'red', 'darkBlue', 'darkCyan', 'darkGreen',
  'darkMagenta', 'darkRed', 'darkYellow', 'darkGray', 'lightGray', 'black']);

/**
 * The format commands of the document editor by id (the ribbon's ids and the command list's ids of
 * the same action share one entry): character toggles, clearing, highlight and paragraph alignment.
 * They need the document's model.
 */
export function formatCommands(ed) {
  const hasModel = (ctx) => !!ctx.model;
  const toggle = (key) => ({ run: () => ed.fmt.toggleFmt(key), enabled: hasModel });
  // No checked state yet: the model holds only the alignments set by edits, not the file's own.
  const align = (value) => ({ run: () => ed.fmt.setAlign(value), enabled: hasModel });
  const highlight = (hl) => ({ run: () => ed.fmt.applyRunAttr({ hl }), enabled: hasModel });
  const bold = toggle('bold');
  const italic = toggle('italic');
  const underline = toggle('underline');
  const strike = toggle('strike');
  const clear = { run: () => ed.fmt.clearFmt(), enabled: hasModel };
  const left = align('left');
  const center = align('center');
  const right = align('right');
  const justify = align('both');
  return {
    'format.bold': bold,
    'format.italic': italic,
    'format.underline': underline,
    'format.strikethrough': strike,
    'format.clear': clear,
    // A colour name, "none" to remove; without one (or a placeholder) the last colour picked.
    'format.highlight': {
      run: (ctx, params) => {
        const c = params.color;
        if (c === 'none' || c === null) ed.fmt.applyRunAttr({ hl: 'none' });
        else if (typeof c === 'string' && HIGHLIGHTS.has(c)) ed.fmt.applyRunAttr({ hl: c });
        else ed.fmt.applyRunAttr({ hl: ed.fmt.lastHighlight });
      },
      enabled: hasModel,
    },
    'para.alignLeft': left,
    'para.alignCenter': center,
    'para.alignRight': right,
    'para.justify': justify,
    'fmt.bold': bold,
    'fmt.italic': italic,
    'fmt.underline': underline,
    'fmt.strike': strike,
    'fmt.clear': clear,
    'fmt.highlight': highlight('yellow'),
    'fmt.highlight.clear': highlight('none'),
    'fmt.alignleft': left,
    'fmt.aligncenter': center,
    'fmt.alignright': right,
    'fmt.alignjustify': justify,
  };
}
