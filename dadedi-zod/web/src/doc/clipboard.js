// Copy, cut and paste in the document editor, and the clipboard history. Copies carry plain text
// only; pasted HTML and Markdown become text and run attributes through the model, never markup.
import { htmlToParas, mdToParas } from './paste.js';
import { byteToChar, charToByte } from './pos.js';

/** Texts kept in the history, newest first. */
export const CLIP_MAX = 24;

/** Moves a text to the front of the history (an equal older entry goes), keeping 24. */
export function clipRemember(hist, text) {
  if (!text) return hist;
  const out = [text, ...hist.filter((t) => t !== text)];
  return out.slice(0, CLIP_MAX);
}

/** Whether an event belongs to another text field of the page (left to its own handling). */
export function foreignField(target, ime) {
  if (!target || target === ime) return false;
  const tag = String(target.tagName || '').toUpperCase();
  return tag === 'INPUT' || tag === 'TEXTAREA' || !!target.isContentEditable;
}

export class Clipboard {
  constructor(editor) {
    this.ed = editor;
    this.hist = [];
  }

  remember(text) {
    this.hist = clipRemember(this.hist, text);
  }

  /** Puts the selected text on a copy or cut event's clipboard as plain text; false when none. */
  take(e) {
    if (foreignField(e.target, this.ed.imeElement()) || !this.ed.hasDocument()) return false;
    const text = this.ed.view.selectedText();
    if (!text) return false;
    this.remember(text);
    e.clipboardData.setData('text/plain', text);
    e.preventDefault();
    return true;
  }

  /** The page's copy event. */
  onCopy(e) {
    if (this.take(e)) this.ed.toast('Đã sao chép');
  }

  /** The page's cut event: a copy, then the selection goes. */
  onCut(e) {
    if (this.take(e)) this.cutSelection();
  }

  cutSelection() {
    const x = this.ed.editing;
    if (!x.ready()) return;
    if (x.deleteSelection()) x.finishEdit(this.ed.view.caret);
    this.ed.toast('Đã cắt');
  }

  /** The page's paste event: HTML first, then the plain text as Markdown or as it is. */
  onPaste(e) {
    if (foreignField(e.target, this.ed.imeElement()) || !this.ed.hasDocument()) return;
    e.preventDefault();
    const data = e.clipboardData;
    this.pasteData(data.getData('text/html'), data.getData('text/plain'));
  }

  pasteData(html, plain) {
    const paras = html ? htmlToParas(html) : [];
    if (paras.length) return this.pasteParas(paras);
    const md = mdToParas(plain);
    if (md && md.length) return this.pasteParas(md);
    return this.pasteText(plain);
  }

  /** The selected text onto the asynchronous clipboard (failures ignored); false when none. */
  async write() {
    const text = this.ed.view.selectedText();
    if (!text) return false;
    this.remember(text);
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      // The platform may refuse; the history still has the text.
    }
    return true;
  }

  /** Copy from the menu. */
  async doCopy() {
    if (await this.write()) this.ed.toast('Đã sao chép');
  }

  /** Cut from the menu. */
  async doCut() {
    if (await this.write()) this.cutSelection();
  }

  /** Paste from the menu: HTML of the first item that has it, then plain text. */
  async pasteFromClipboard() {
    let html = '';
    let plain = '';
    try {
      if (navigator.clipboard.read) {
        for (const item of await navigator.clipboard.read()) {
          if (!html && item.types.includes('text/html')) html = await (await item.getType('text/html')).text();
          if (!plain && item.types.includes('text/plain')) plain = await (await item.getType('text/plain')).text();
        }
      } else {
        plain = await navigator.clipboard.readText();
      }
    } catch {
      const mac = /Mac|iPhone|iPad/.test(navigator.platform || '');
      this.ed.toast(`Nhấn ${mac ? '⌘' : 'Ctrl'}+V để dán`);
      return;
    }
    this.pasteData(html, plain);
  }

  /** Paragraphs of runs at the caret: Enter between them (lists continue), each run with its marks. */
  pasteParas(paras) {
    const x = this.ed.editing;
    const v = this.ed.view;
    if (!x.ready() || !paras.length) return;
    x.deleteSelection();
    const m = x.model;
    paras.forEach((runs, k) => {
      if (k > 0) x.enterKey();
      for (const run of runs) {
        if (!run.text) continue;
        const caret = v.clampPos(v.caret);
        const t = x.text(caret.p);
        const at = byteToChar(t, caret.ch);
        m.insertAt(caret.p, at, run.text);
        const attrs = { bold: run.bold ? true : null, italic: run.italic ? true : null, underline: run.underline || run.link ? true : null };
        if (run.link) attrs.color = '1155CC';
        m.formatRange(caret.p, at, run.text.length, attrs);
        v.caret = { p: caret.p, ch: charToByte(x.text(caret.p), at + run.text.length) };
      }
    });
    x.finishEdit(v.caret);
    this.ed.toast('Đã dán');
  }

  /** Plain text at the caret: Enter between lines, each non-empty line typed. */
  pasteText(text) {
    const x = this.ed.editing;
    if (!x.ready() || !text) return;
    const lines = String(text).replace(/\r\n?/g, '\n').split('\n');
    x.deleteSelection();
    lines.forEach((line, k) => {
      if (k > 0) x.enterKey();
      if (line) x.typeText(line);
    });
    this.ed.toast('Đã dán');
  }
}
