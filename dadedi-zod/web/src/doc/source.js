// Input sources of the editor. The page canvases cannot take text, so typed text arrives through
// an element that always holds the text just before the caret: input methods (the Vietnamese
// ones rewrite letters already typed) then see real text to change. A source reports text
// changes (old, new), key-downs outside compositions, and composition start, update and end.

/** Whether the platform has the EditContext interface. */
export function editContextSupported(g = globalThis) {
  return typeof g.EditContext === 'function';
}

/** The hidden text input (id "ime"): the default source. */
export class HiddenInputSource {
  constructor(el, handlers) {
    this.kind = 'hidden';
    this.el = el;
    this.h = handlers;
    this.ctx = el.value;
    this.base = '';
    this.composing = false;
    this.listeners = [
      ['compositionstart', () => {
        this.base = this.el.value;
        this.composing = true;
        this.h.onCompose(true, '');
      }],
      ['compositionupdate', (e) => this.h.onCompose(true, e.data ?? '')],
      ['compositionend', () => {
        this.composing = false;
        this.h.onCompose(false, '');
        const v = this.el.value;
        this.ctx = v;
        this.h.onText(this.base, v);
      }],
      ['input', (e) => {
        if (this.composing || e.isComposing) return;
        const v = this.el.value;
        if (v === this.ctx) return;
        const old = this.ctx;
        this.ctx = v;
        this.h.onText(old, v);
      }],
      ['keydown', (e) => {
        // 229: a key the input method is processing.
        if (this.composing || e.isComposing || e.keyCode === 229) return;
        this.h.onKey(e);
      }],
      // The window's Edit menu undoes through the focused element: the document's undo instead
      // of the input's own.
      ['beforeinput', (e) => {
        if (e.inputType !== 'historyUndo' && e.inputType !== 'historyRedo') return;
        e.preventDefault();
        if (this.h.onHistory) this.h.onHistory(e.inputType === 'historyUndo');
      }],
    ];
    for (const [type, fn] of this.listeners) el.addEventListener(type, fn);
  }

  /** The text before the caret, and the selection inside it (UTF-16 units). */
  setContext(text, start, end) {
    // Written only when it differs: each write makes the web view lay out and repaint the input.
    if (this.el.value !== text) this.el.value = text;
    this.ctx = text;
    try {
      if (this.el.selectionStart !== start || this.el.selectionEnd !== end) this.el.setSelectionRange(start, end);
    } catch {
      // An input that is not in the document cannot take a selection.
    }
  }

  /** Moves the element to the caret (viewport pixels). */
  place({ left, top, height }) {
    this.el.style.left = `${Math.round(left)}px`;
    this.el.style.top = `${Math.round(top)}px`;
    if (height) this.el.style.height = `${Math.max(16, Math.round(height))}px`;
  }

  focus() {
    if (this.el.ownerDocument.activeElement !== this.el) this.el.focus({ preventScroll: true });
  }

  detach() {
    for (const [type, fn] of this.listeners) this.el.removeEventListener(type, fn);
    this.listeners = [];
  }
}

/** The platform's EditContext on a host element (asked for by the `editctx` address parameter). */
export class EditContextSource {
  constructor(host, handlers, Ctor = globalThis.EditContext) {
    this.kind = 'editcontext';
    this.host = host;
    this.h = handlers;
    this.text = '';
    this.composing = false;
    if (!host.hasAttribute('tabindex')) host.tabIndex = 0;
    this.ec = new Ctor();
    host.editContext = this.ec;
    this.ecListeners = [
      ['textupdate', (e) => {
        const old = this.text;
        const start = Number.isInteger(e.updateRangeStart) ? e.updateRangeStart : 0;
        const end = Number.isInteger(e.updateRangeEnd) ? e.updateRangeEnd : old.length;
        this.text = old.slice(0, start) + (e.text ?? '') + old.slice(end);
        this.h.onText(old, this.text);
      }],
      ['compositionstart', () => {
        this.composing = true;
        this.h.onCompose(true, '');
      }],
      ['compositionend', () => {
        this.composing = false;
        this.h.onCompose(false, '');
      }],
    ];
    for (const [type, fn] of this.ecListeners) this.ec.addEventListener(type, fn);
    this.onKeyDown = (e) => {
      if (this.composing || e.isComposing || e.keyCode === 229) return;
      this.h.onKey(e);
    };
    host.addEventListener('keydown', this.onKeyDown, true);
  }

  setContext(text, start, end) {
    this.ec.updateText(0, this.ec.text.length, text);
    this.ec.updateSelection(start, end);
    this.text = text;
  }

  place({ left, top, height }) {
    const R = globalThis.DOMRect;
    const rect = new R(left, top, 1, height || 16);
    this.ec.updateControlBounds(rect);
    this.ec.updateSelectionBounds(rect);
    this.ec.updateCharacterBounds(Math.max(0, this.ec.selectionStart - 1), [rect]);
  }

  focus() {
    if (this.host.ownerDocument.activeElement !== this.host) this.host.focus({ preventScroll: true });
  }

  detach() {
    for (const [type, fn] of this.ecListeners) this.ec.removeEventListener(type, fn);
    this.host.removeEventListener('keydown', this.onKeyDown, true);
    this.host.editContext = null;
  }
}

/**
 * The editor's input source: an EditContext on `host` when `preferEditContext` is set and the
 * platform has one (or a factory is given), else the hidden input (`hidden`, or a new input
 * with id "ime").
 * @param {HTMLElement} host
 * @param {{onText: Function, onKey: Function, onCompose: Function}} handlers
 * @param {{preferEditContext?: boolean, EditContext?: Function, hidden?: HTMLInputElement}} [options]
 */
export function createInputSource(host, handlers, options = {}) {
  if (options.preferEditContext && (options.EditContext || editContextSupported())) {
    return new EditContextSource(host, handlers, options.EditContext || globalThis.EditContext);
  }
  let el = options.hidden;
  if (!el) {
    el = host.ownerDocument.createElement('input');
    el.id = 'ime';
    el.type = 'text';
    el.autocomplete = 'off';
    el.spellcheck = false;
    el.setAttribute('autocapitalize', 'off');
    el.setAttribute('aria-label', 'Nhập văn bản');
    host.ownerDocument.body.append(el);
  }
  return new HiddenInputSource(el, handlers);
}
