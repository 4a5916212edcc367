// The document view's caret and selection: hit testing, caret rectangles, the moves between
// positions, selecting by unit, by drag (table cells included) and by block, extend mode (F8),
// keeping the caret in view, and the mouse on the page canvases.
import { cmpPos, utf8Len, byteToChar } from './pos.js';
import * as mv from './movement.js';
import { nearestTo } from './pages.js';
import { CARET_INK } from './paint.js';

const CARET_MARGIN = 40;
const REVEAL_TOP = 120;

/** The caret and selection methods of DocView. */
export class CaretMethods {
  caretRectFor(pos) {
    return this.geom.caretRectFor(pos);
  }

  caretRect() {
    return this.caretRectFor(this.caret);
  }

  hit(pg, x, y) {
    return this.geom.hit(pg, x, y);
  }

  /** The selection ordered (a ≤ b), or null; an empty one counts as none. */
  selRange() {
    const r = mv.ordered(this.sel);
    return r && cmpPos(r.a, r.b) < 0 ? r : null;
  }

  /** The selected text: cells as rows of tab-separated cells, else the laid-out clusters. */
  selectedText() {
    if (this.cellSel) {
      const texts = this.texts();
      const { t, r0, r1, c0, c1 } = this.cellSel;
      const rows = [];
      for (let r = r0; r <= r1; r++) {
        const cells = [];
        for (let c = c0; c <= c1; c++) {
          const paras = [];
          for (const [p, cell] of this.tblMap) if (cell.t === t && cell.r === r && cell.c === c) paras.push(texts[p] ?? '');
          cells.push(paras.join(' '));
        }
        rows.push(cells.join('\t'));
      }
      return rows.join('\n');
    }
    const r = this.selRange();
    return r ? this.geom.textIn(r.a, r.b) : '';
  }

  /** Paragraphs of the cell selection, in order. */
  cellSelParas() {
    if (!this.cellSel) return [];
    const { t, r0, r1, c0, c1 } = this.cellSel;
    const out = [];
    for (const [p, cell] of this.tblMap) {
      if (cell.t === t && cell.r >= r0 && cell.r <= r1 && cell.c >= c0 && cell.c <= c1) out.push(p);
    }
    return out.sort((a, b) => a - b);
  }

  /**
   * Puts the caret at a position (with `end`, the selection runs from `at` to `end` and the caret
   * stands at `end`), clears the cell selection and tells the others.
   */
  placeCaret(at, end) {
    const texts = this.texts();
    const a = this.clampPos(at, texts);
    const b = end ? this.clampPos(end, texts) : null;
    this.caret = b || a;
    this.sel = b ? { a, b } : null;
    this.cellSel = null;
    this.stickyX = null;
    this.moved();
  }

  /** Moves the caret; with `extend` the selection grows from where it was. */
  moveCaret(next, extend, keepSticky = false) {
    if (!next || !this.caret) return;
    if (!keepSticky) this.stickyX = null;
    const shift = extend || this.extendMode > 0;
    if (shift) this.sel = { a: this.sel ? this.sel.a : this.caret, b: next };
    else this.sel = null;
    this.cellSel = null;
    this.caret = next;
    this.moved();
  }

  /**
   * After the caret moved. With `soon` (a typed edit) what reads the page's place on screen waits
   * for the next frame: read in the key's task it laid the page out there, and again for the frame.
   */
  moved(soon = false) {
    this.blinkOn = true;
    this.markMirror();
    this.o.onCaret(soon);
    if (soon) this.beforeFrame('intoView', () => this.caretIntoView());
    else this.caretIntoView();
    this.repaintAll();
  }

  /** Runs `fn` once before the next frame is drawn; a later call with the same key replaces it. */
  beforeFrame(key, fn) {
    const jobs = (this.frameJobs ??= new Map());
    const first = jobs.size === 0;
    jobs.set(key, fn);
    if (!first) return;
    const raf = globalThis.requestAnimationFrame ?? ((f) => setTimeout(f, 0));
    raf(() => {
      const run = [...jobs.values()];
      jobs.clear();
      for (const f of run) f();
    });
  }

  /**
   * The caret is an element of its own over its page's canvas: moving it or blinking it paints no
   * page again (a whole page's picture drawn for a 3 px bar held a typed letter's layout back by a
   * frame). While a composition runs the canvas draws the caret beside the composition text.
   */
  placeCaretMark() {
    const rect = this.caret && !this.cellSel && !this.compText ? this.caretRect() : null;
    const page = rect ? this.pages[rect.pg] : null;
    let el = this.caretMark;
    if (!page) {
      if (el) el.style.display = 'none';
      this.caretMarkAt = null;
      return;
    }
    if (!el) {
      el = document.createElement('div');
      el.className = 'caretmark';
      el.setAttribute('aria-hidden', 'true');
      // A layer of its own, moved and blinked by the compositor: no page is painted again for it.
      Object.assign(el.style, { position: 'absolute', left: '0px', top: '0px', pointerEvents: 'none', background: CARET_INK,
        willChange: 'transform, opacity' });
      this.caretMark = el;
    }
    if (el.parentNode !== page.box) page.box.append(el);
    // CSS pixels per page pixel, as the canvas is laid out.
    const dpr = globalThis.devicePixelRatio || 1;
    const s = page.canvas.width / dpr / this.pageDim.w;
    setStyle(el, 'transform', `translate(${(rect.x - 1.5) * s}px, ${rect.y * s}px)`);
    setStyle(el, 'width', `${Math.max(1, 3 * s)}px`);
    setStyle(el, 'height', `${rect.h * s}px`);
    setStyle(el, 'display', '');
    setStyle(el, 'opacity', this.blinkOn ? '1' : '0');
    const at = `${rect.pg} ${rect.x} ${rect.y} ${rect.h}`;
    if (this.split && this.caretMarkAt !== at) {
      // The split pane's copies carry the caret painted in: the pages it left and entered.
      const was = this.caretMarkAt ? Number(this.caretMarkAt.split(' ')[0]) : -1;
      if (was >= 0 && was !== rect.pg) this.copyToSplit(was);
      this.copyToSplit(rect.pg);
    }
    this.caretMarkAt = at;
  }

  moveH(dir, extend) {
    if (!this.caret) return;
    const next = mv.stepGrapheme(this.doc(), this.clampPos(this.caret), dir);
    if (next) this.moveCaret(next, extend);
  }

  moveWord(dir, extend) {
    if (!this.caret) return;
    const next = mv.stepWord(this.doc(), this.clampPos(this.caret), dir);
    if (next) this.moveCaret(next, extend);
  }

  moveV(dir, extend) {
    if (!this.caret) return;
    const rect = this.caretRect();
    if (!rect) return;
    if (this.stickyX === null) this.stickyX = rect.x;
    const next = mv.stepLine(this.geom, rect, this.stickyX, dir);
    if (next) this.moveCaret(next, extend, true);
  }

  moveLineEdge(end, extend) {
    if (!this.caret) return;
    // A table row is one visual line across its cells: in a cell the edge is the cell's own.
    const only = this.tblMap.has(this.caret.p) ? this.caret.p : null;
    const next = mv.lineEdge(this.geom, this.caretRect(), end, only);
    if (next) this.moveCaret(next, extend);
  }

  moveDocEdge(end, extend) {
    if (!this.caret) return;
    this.moveCaret(mv.docEdge(this.doc(), end), extend);
  }

  moveParagraph(dir, extend) {
    if (!this.caret) return;
    this.moveCaret(mv.paraStep(this.doc(), this.clampPos(this.caret), dir), extend);
  }

  pageMove(dir, extend) {
    if (!this.caret) return;
    const first = this.geom.text[0];
    const n = mv.pageLines(this.host.clientHeight, this.zoom, first ? first.h : 0);
    const rect = this.caretRect();
    if (!rect) return;
    if (this.stickyX === null) this.stickyX = rect.x;
    let pos = this.caret;
    let r = rect;
    for (let k = 0; k < n; k++) {
      const next = mv.stepLine(this.geom, r, this.stickyX, dir);
      if (!next) break;
      pos = next;
      r = this.caretRectFor(pos);
      if (!r) break;
    }
    this.moveCaret(pos, extend, true);
    this.revealCaret();
  }

  selectWordAt(pos) {
    const t = this.texts()[pos.p] ?? '';
    const [a, b] = mv.wordAt(t, pos.ch);
    this.placeCaret({ p: pos.p, ch: a }, { p: pos.p, ch: b });
  }

  selectParaAt(pos) {
    const t = this.texts()[pos.p] ?? '';
    this.placeCaret({ p: pos.p, ch: 0 }, { p: pos.p, ch: utf8Len(t) });
  }

  selectAll() {
    const texts = this.texts();
    if (!texts.length) return;
    this.placeCaret({ p: 0, ch: 0 }, mv.docEdge(this.doc(texts), true));
  }

  /** Selects the word, sentence or paragraph around the caret. */
  selectUnit(unit) {
    if (!this.caret) return;
    const c = this.clampPos(this.caret);
    const t = this.texts()[c.p] ?? '';
    const [a, b] = mv.unitAt(t, c.ch, unit);
    this.placeCaret({ p: c.p, ch: a }, { p: c.p, ch: b });
  }

  /** Dragging to a position: a text selection, or a cell rectangle when tables are involved. */
  extendSelectionTo(target) {
    const anchor = this.sel ? this.sel.a : this.caret;
    if (!anchor) return;
    const r = mv.dragSelection(anchor, target, (p) => this.tblMap.get(p), (t) => this.tableRange(t));
    if (r.keep) return;
    if (r.cellSel) {
      this.cellSel = r.cellSel;
      this.sel = { a: anchor, b: anchor };
    } else {
      this.cellSel = null;
      this.sel = r.sel;
    }
    this.caret = target;
    this.stickyX = null;
    this.moved();
  }

  tableRange(t) {
    let first = Infinity;
    let last = -Infinity;
    for (const [p, cell] of this.tblMap) {
      if (cell.t !== t) continue;
      first = Math.min(first, p);
      last = Math.max(last, p);
    }
    if (first === Infinity) return null;
    const info = this.tblInfo.get(t) || { rows: 1, cols: 1 };
    return { first, last, rows: info.rows, cols: info.cols };
  }

  /**
   * F8: the first press turns extend mode on; each further one selects the word, the sentence,
   * the paragraph and the whole document.
   */
  extendSelection() {
    if (!this.caret) return;
    this.extendMode = Math.min(5, this.extendMode + 1);
    if (this.extendMode === 1) {
      this.o.toast('Mở rộng vùng chọn (F8): dùng phím mũi tên — F8 lần nữa để chọn từ, câu, đoạn, cả tài liệu; Esc để thoát', 'info', 5000);
      return;
    }
    const unit = ['word', 'sentence', 'para'][this.extendMode - 2];
    if (unit) this.selectUnit(unit);
    else this.selectAll();
  }

  leaveExtendMode(tell) {
    if (!this.extendMode) return;
    this.extendMode = 0;
    if (tell) this.o.toast('Đã thoát chế độ mở rộng vùng chọn');
  }

  /** A page-pixel rectangle of page pg in viewport coordinates; null when its canvas is not laid out. */
  pageRectToClient(pg, x, y, w = 0, h = 0, canvases = null) {
    const c = canvases ? canvases[pg] : this.pages[pg] && this.pages[pg].canvas;
    if (!c) return null;
    const r = c.getBoundingClientRect();
    if (!r.width) return null;
    const s = r.width / this.pageDim.w;
    return { left: r.left + x * s, top: r.top + y * s, width: w * s, height: h * s };
  }

  /** Keeps the caret 40 CSS px inside the view. */
  caretIntoView() {
    const rect = this.caretRect();
    if (!rect) return;
    const c = this.pageRectToClient(rect.pg, rect.x, rect.y, 0, rect.h);
    if (!c) return;
    const v = this.host.getBoundingClientRect();
    if (c.top < v.top + CARET_MARGIN) this.host.scrollTop -= v.top + CARET_MARGIN - c.top;
    else if (c.top + c.height > v.bottom - CARET_MARGIN) this.host.scrollTop += c.top + c.height - (v.bottom - CARET_MARGIN);
  }

  /** Scrolls so that the caret stands 120 CSS px below the view's top. */
  revealCaret() {
    const rect = this.caretRect();
    if (!rect) return;
    const c = this.pageRectToClient(rect.pg, rect.x, rect.y, 0, rect.h);
    if (!c) {
      const box = this.pages[rect.pg] && this.pages[rect.pg].box;
      if (box) box.scrollIntoView({ block: 'start' });
      return;
    }
    const v = this.host.getBoundingClientRect();
    this.host.scrollTop += c.top - (v.top + REVEAL_TOP);
  }

  /** Scrolls to the caret after the next layout (its rectangle may not exist before). */
  revealAfterLayout() {
    this.pendingReveal = true;
  }

  /** Page pixels of a mouse event over a canvas. */
  pointOn(c, e) {
    const r = c.getBoundingClientRect();
    return { x: ((e.clientX - r.left) * this.pageDim.w) / Math.max(1, r.width), y: ((e.clientY - r.top) * this.pageDim.h) / Math.max(1, r.height) };
  }

  /** Of a pane's canvases, the one nearest a viewport y. */
  nearestCanvas(canvases, clientY) {
    return nearestTo(canvases, clientY);
  }

  onMouseDown(e, pg, canvases) {
    if (e.button !== 0) return;
    const pt = this.pointOn(canvases[pg], e);
    this.similarSel = null;
    this.leaveExtendMode(false);
    for (const h of this.mouseHandlers) if (h(e, pg, pt)) return;
    if (e.altKey || this.blockArmed) {
      e.preventDefault();
      this.blockSelect(e, pg, pt, canvases);
      return;
    }
    for (const h of this.objectMouseHandlers) if (h(e, pg, pt)) return;
    const pos = this.hit(pg, pt.x, pt.y);
    if (!pos) return;
    e.preventDefault();
    if (e.detail >= 3) {
      this.selectParaAt(pos);
      return;
    }
    if (e.detail === 2) {
      this.selectWordAt(pos);
      return;
    }
    this.placeCaret(pos, pos);
    const move = (ev) => {
      const i = this.nearestCanvas(canvases, ev.clientY);
      const p = this.pointOn(canvases[i], ev);
      const to = this.hit(i, p.x, p.y);
      if (to) this.extendSelectionTo(to);
    };
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      if (this.sel && cmpPos(this.sel.a, this.sel.b) === 0 && !this.cellSel) this.sel = null;
      if (this.o.onMouseUp) this.o.onMouseUp();
      this.moved();
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  }

  onContextMenu(e, pg) {
    if (!this.o.onContextMenu) return;
    e.preventDefault();
    const pt = this.pointOn(this.pages[pg].canvas, e);
    if (!this.selRange() && !this.cellSel) {
      const pos = this.hit(pg, pt.x, pt.y);
      if (pos) this.placeCaret(pos);
    }
    this.o.onContextMenu(e.clientX, e.clientY);
  }

  /**
   * Block (column) selection: the boxes of the starting page whose horizontal middle lies in the
   * dragged x range and that meet the y range, merged per paragraph and line into ranges.
   */
  blockSelect(e, pg, start, canvases) {
    this.blockArmed = false;
    const finish = (ev) => {
      window.removeEventListener('mouseup', finish);
      const end = this.pointOn(canvases[pg], ev);
      const ranges = blockRanges(this.geom.byPage.get(pg) || [], start, end, this.texts());
      this.similarSel = ranges;
      this.repaintAll();
      this.o.toast(`Đã chọn khối ${ranges.length} dòng — định dạng tiếp theo áp cho cả khối`);
    };
    window.addEventListener('mouseup', finish);
  }
}

/** Writes a style property only when it changes (a write of the same value still costs a style pass). */
function setStyle(el, k, v) {
  if (el.style[k] !== v) el.style[k] = v;
}

/** The ranges (paragraph, start, end in UTF-16 units) a block drag selects on one page. */
export function blockRanges(boxes, start, end, texts) {
  const x0 = Math.min(start.x, end.x);
  const x1 = Math.max(start.x, end.x);
  const y0 = Math.min(start.y, end.y);
  const y1 = Math.max(start.y, end.y);
  const groups = new Map();
  for (const b of boxes) {
    if (b.len === 0) continue;
    const mid = b.x + b.w / 2;
    if (mid < x0 || mid > x1 || b.y + b.h < y0 || b.y > y1) continue;
    const k = `${b.p}/${Math.round(b.y / 4)}`;
    const g = groups.get(k);
    if (g) {
      g.a = Math.min(g.a, b.ch);
      g.b = Math.max(g.b, b.ch + b.len);
    } else {
      groups.set(k, { p: b.p, a: b.ch, b: b.ch + b.len });
    }
  }
  return [...groups.values()]
    .sort((m, n) => m.p - n.p || m.a - n.a)
    .map((g) => {
      const t = texts[g.p] ?? '';
      return [g.p, byteToChar(t, g.a), byteToChar(t, g.b)];
    });
}
