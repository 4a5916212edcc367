// The document editor as the page holds it: the view (pages, caret, selection), text entry
// through the input source, the keys, formatting toggles, clipboard, context menu and floating
// bar, wired to the page's events. The page supplies the model and the engine worker.
import { DocView, setText } from './docview.js';
import { utf8Len, charToByte } from './pos.js';
import { WEB_DRAFT_NEEDS_ENGINE } from '../engine/docworker.js';
import { Editing, listLabel, readFlag, writeFlag } from './editing.js';
import { createInputSource } from './source.js';
import { handleEditorKey, keyString, readUserKeys, canonicalKeys, bindKeys } from './keys.js';
import { Formatting } from './format.js';
import { Clipboard } from './clipboard.js';
import { showCtx, docMenuItems, installCtxClosers, placeMinibar, closeCtx } from './menus.js';
import { toggleClipPane, readAloud, dictate } from './panes.js';
import { renumberPlan, applyRenumber, listOfLayout, Lists } from './lists.js';
import { Paragraphs } from './paragraph.js';
import { Styles } from './styles.js';
import { Pictures } from './pictures.js';
import { MailMerge } from './mailmerge.js';
import { Ink } from './ink.js';
import { Notes } from './notes.js';
import { Protection } from './protect.js';
import { PageSetup } from './pagesetup.js';
import { computeCellFormula } from './tables.js';
import { createLater } from './later.js';
import { createEarlyInput, editorTakesKey, keyRecord } from './early.js';

export { listOfLayout };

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

/**
 * Where an undo or redo changed the texts: the end of the changed part of the last changed
 * paragraph, as a position; null when nothing changed.
 */
export function changedPos(before, after) {
  let i = 0;
  while (i < before.length && i < after.length && before[i] === after[i]) i++;
  if (i === before.length && i === after.length) return null;
  let sb = before.length;
  let sa = after.length;
  while (sb > i && sa > i && before[sb - 1] === after[sa - 1]) {
    sb--;
    sa--;
  }
  if (after.length === 0) return null;
  const q = Math.min(after.length - 1, Math.max(i, sa - 1));
  const a = after[q] ?? '';
  const b = before[Math.min(Math.max(sb - 1, i), before.length - 1)] ?? '';
  let s = 0;
  while (s < a.length && s < b.length && a[a.length - 1 - s] === b[b.length - 1 - s]) s++;
  return { p: q, ch: charToByte(a, a.length - s) };
}

/**
 * @param {object} o
 * @param {HTMLElement} o.host the view element
 * @param {() => object|null} o.getModel
 * @param {() => string[]} o.fallbackTexts texts of the last session payload
 * @param {object} o.worker { ready(), requestPage(i), clearQueue(), rendering(), flushRender() }
 * @param {Function} o.toast (message, kind, ms)
 * @param {Function} [o.toastWithAction] (message, label, action)
 * @param {Function} [o.announce]
 * @param {Function} [o.status] (text, sticky)
 * @param {Function} [o.onPage] (i, n)
 * @param {Function} [o.onLayoutTime] (ms)
 * @param {object} o.commands the command table (the editor's keys, menus and bar run commands by id)
 * @param {Function} [o.scheduleSync]
 * @param {Function} [o.sendPresence]
 * @param {Function} [o.remoteCarets]
 * @param {boolean} [o.preferEditContext]
 * @param {Function} [o.relayout] lays the document out again (view changed)
 * @param {Function} [o.formDialog]
 * @param {Function} [o.bakeDoc] (change, label) → whether the structural change was made
 * @param {Function} [o.pageSize] → the first page's { w, h }, or null
 * @param {Function} [o.insertImage] (body, label, refused) → whether the picture was inserted
 * @param {Function} [o.docInfo] → the document's restriction and page geometry, or null
 * @param {Function} [o.docName] → the open document's file name
 * @param {Function} [o.engineSeq] → the op list of the model now
 * @param {Function} [o.beforeSave] → whether saving may go on (what the file cannot keep is told first)
 * @param {Function} [o.download] (bytes, name) hands a file to the user
 */
export function createEditor(o) {
  const $ = (id) => document.getElementById(id);
  let mouseDown = false;
  let renumberArmed = false;
  // The last render asked for when renumbering was armed: its reply, and any before it, laid out
  // the document as it was before the edit that armed it, so they can neither renumber nor disarm.
  let renumberAfter = 0;
  const armRenumber = () => {
    renumberArmed = true;
    renumberAfter = o.worker.renderSeq ? o.worker.renderSeq() : 0;
  };
  let anchors = null;
  // The user's key bindings, read once and kept.
  let userKeys = readUserKeys();
  const ed = {};
  // Counters and control states wait until the screen shows the edit (see later.js).
  const laterQueue = createLater({ busy: () => !!(o.worker.rendering && o.worker.rendering()) || !!view.geometryWaits });
  const countLater = () => laterQueue.later('words', () => setText($('sbWords'), `${countWords(view.texts())} từ`));
  const view = new DocView(o.host, {
    onPage: o.onPage,
    getModel: o.getModel,
    fallbackTexts: o.fallbackTexts,
    requestWorkerPage: (i) => o.worker.requestPage(i),
    clearWorkerQueue: () => o.worker.clearQueue(),
    workerReady: () => o.worker.ready(),
    onCaret: (soon) => {
      editing.placeIme(soon);
      captureAnchors();
      if (o.sendPresence) o.sendPresence();
    },
    afterRepaint: () => {
      placeMinibar($('minibar'), ed, mouseDown);
      if (ed.slash) ed.slash.updateSlashMenu();
    },
    remoteCarets: o.remoteCarets || (() => []),
    onLayoutTime: o.onLayoutTime,
    onShown: () => laterQueue.poke(),
    later: (key, fn) => laterQueue.later(key, fn),
    toast: o.toast,
    mirror: $('a11yMirror'),
    ruler: $('ruler'),
    onContextMenu: (x, y) => showCtx(x, y, docMenuItems(ed)),
  });
  const editing = new Editing(view, {
    getModel: o.getModel,
    scheduleSync: () => o.scheduleSync && o.scheduleSync(),
    armRenumber,
    listOf: (p) => listOfLayout(view.meta, p),
    // The document's restriction refuses typing (and says so).
    refused: () => (ed.protect ? ed.protect.textRefused() : false),
    toast: o.toast,
    editDone: () => { if (o.worker.flushRender) o.worker.flushRender(); },
  });
  // Typing before the opened document's model is there waits for it (see early.js).
  const early = createEarlyInput();
  const holding = () => early.waiting && !o.getModel() && view.pages.length > 0;
  const source = createInputSource(o.host, {
    onText: (a, b) => {
      if (holding()) {
        early.take({ text: [a, b], composed: editing.composing || editing.composeCommitted });
        editing.composeCommitted = false;
        tellWaiting();
        return;
      }
      editing.onText(a, b);
    },
    onKey: (e) => {
      if (holding() && !editing.composing && editorTakesKey(e)) {
        early.take({ key: keyRecord(e) });
        e.preventDefault();
        tellWaiting();
        return;
      }
      // The "/" menu, while open, takes its keys before the editor.
      if (ed.slash && ed.slash.slashKey(e)) e.preventDefault();
      else if (handleEditorKey(ed, e)) e.preventDefault();
    },
    onCompose: (flag, text) => editing.onCompose(flag, text),
    onHistory: (undo) => undoRedo(undo),
  }, { preferEditContext: !!o.preferEditContext });
  editing.attach(source);

  let waitingTold = false;
  function tellWaiting() {
    if (waitingTold) return;
    waitingTold = true;
    if (o.status) o.status('đang chuẩn bị trình soạn thảo — chữ vừa gõ sẽ hiện ngay khi xong');
  }

  // Keys that waited for a document now replaced by another cannot be applied: the user is told.
  function tellStale(count) {
    if (count) o.toast(`Không thêm được ${count} phím đã gõ: một tài liệu khác đã được mở trước khi tài liệu kia sẵn sàng`, 'err', 8000);
  }

  /** A document's model is on its way: typing waits for it. Keys still waiting for another are told. */
  function awaitModel() {
    waitingTold = false;
    tellStale(early.hold().length);
  }

  /** No model is coming (a document shown without one): nothing waits any longer. */
  function forgetEarly() {
    waitingTold = false;
    tellStale(early.release().length);
  }

  /** The model is there: what was typed meanwhile is applied in order. */
  function modelReady() {
    const items = early.release();
    waitingTold = false;
    if (!items.length) return;
    let lost = 0;
    for (const item of items) {
      if (item.key) {
        handleEditorKey(ed, item.key);
      } else if (editing.ready()) {
        editing.applyImeDiff(item.text[0], item.text[1], item.composed);
      } else {
        lost++;
      }
    }
    editing.refillIme();
    view.repaintAll();
    if (lost) {
      o.toast(`Không thêm được ${lost} lần gõ vào tài liệu (chưa có vị trí con trỏ hoặc tài liệu không cho sửa) — hãy bấm vào trang rồi gõ lại`, 'err', 8000);
    }
  }

  /** Anchors of the caret and selection ends, so a remote change can put them back. */
  function captureAnchors() {
    const m = o.getModel();
    if (!m || !view.caret || typeof m.anchor !== 'function') return;
    anchors = {
      caret: m.anchor(view.caret.p, view.caret.ch),
      a: view.sel ? m.anchor(view.sel.a.p, view.sel.a.ch) : null,
      b: view.sel ? m.anchor(view.sel.b.p, view.sel.b.ch) : null,
    };
  }

  function resolveAnchors() {
    const m = o.getModel();
    if (!m || !anchors || typeof m.resolveAnchor !== 'function') return;
    const back = (anchor, old) => (anchor && m.resolveAnchor(anchor)) || old;
    if (view.caret) view.caret = back(anchors.caret, view.caret);
    if (view.sel) view.sel = { a: back(anchors.a, view.sel.a), b: back(anchors.b, view.sel.b) };
  }

  Object.assign(ed, {
    view,
    editing,
    source,
    awaitModel,
    modelReady,
    forgetEarly,
    /** How many text changes and keys wait for the model. */
    earlyKeys: () => early.size,
    fmt: null,
    clip: null,
    commands: o.commands,
    /** Called after every change of the model (the review panes follow the document). */
    changeWatchers: new Set(),
    hasDocument: () => view.pages.length > 0,
    /**
     * Runs `fn` once the screen shows the latest edit, in idle time (the last job of a key wins):
     * for what may follow a typed letter by a moment, such as the ribbon's states.
     */
    later: (key, fn) => laterQueue.later(key, fn),
    imeElement: () => (source.kind === 'hidden' ? source.el : null),
    toast: (m, k, ms) => o.toast(m, k, ms),
    status: (text, sticky) => (o.status ? o.status(text, sticky) : undefined),
    pageSize: () => (o.pageSize ? o.pageSize() : null),
    /** A table formula evaluated by the engine worker: the result text, or null. */
    calc: (formula, grid, r, c) => (o.worker.calc ? o.worker.calc(formula, grid, r, c) : Promise.resolve(null)),
    armRenumber,
    get renumberArmed() { return renumberArmed; },
    releaseRenumber: () => { renumberArmed = false; },

    /** The form dialog; what its answer changed; the one-line prompt (null when cancelled). */
    formDialog: (title, fields, opts) => (o.formDialog ? o.formDialog(title, fields, opts) : Promise.resolve(null)),
    changed: (fields, values) => (o.changed ? o.changed(fields, values) : new Set(Object.keys(values || {}))),
    ask: (title, message, input, ok) => (o.openDialog ? o.openDialog(title, message, input, ok) : Promise.resolve(null)),
    /** A structural change of the document through the native side; resolves whether it took. */
    bake: (change, label) => (o.bakeDoc ? o.bakeDoc(change, label) : Promise.resolve(false)),
    /** A picture inserted through the native side; resolves whether it took. */
    insertImage: (body, label, refused) => (o.insertImage ? o.insertImage(body, label, refused) : Promise.resolve(false)),
    /** The document's restriction, even-page headers and page geometry (page pixels), or null. */
    docInfo: () => (o.docInfo ? o.docInfo() : null),
    docName: () => (o.docName ? o.docName() : ''),
    engineSeq: () => (o.engineSeq ? o.engineSeq() : []),
    beforeSave: () => (o.beforeSave ? o.beforeSave() : Promise.resolve(true)),
    download: (bytes, name) => { if (o.download) o.download(bytes, name); },
    /** Whether the engine in the page lays the document out (view flags need it). */
    inBrowserLayout: () => !!o.worker.ready(),
    /** Lays the document out again (a view flag changed). */
    relayout: () => { if (o.relayout) o.relayout(); },
    /** Opens the toolbar's font colour picker. */
    pickColor: () => { const c = $('colorIn'); if (c) c.click(); },
    /** Runs the command a user bound to a key; the ribbon's dispatcher takes this over. */
    runBound: (id) => o.commands.run(id),

    /** Runs a command of the table by id (the keys, menus and bar call these). */
    run: (id, params) => o.commands.run(id, params),

    afterCommand() {
      editing.refillIme();
      view.repaintAll();
    },

    undo() { undoRedo(true); },
    redo() { undoRedo(false); },

    tabKey(shift) {
      const v = view;
      if (!v.caret) return;
      const caret = v.clampPos(v.caret);
      if (v.tblMap.has(caret.p)) {
        computeCellFormula(ed);
        hopCell(shift ? -1 : 1);
        return;
      }
      const t = v.texts()[caret.p] ?? '';
      if (editing.listOf(caret.p) && caret.ch <= utf8Len(listLabel(t))) {
        ed.fmt.changeListLevel(caret.p, shift ? -1 : 1);
        return;
      }
      if (!shift) editing.typeText('\t');
    },

    /** A change of the model (any origin): caret back from anchors for remote ones, counters. */
    onModelChange(texts, origin) {
      if (origin === 'remote') {
        resolveAnchors();
        // The input method must see the text before the caret as it now is.
        editing.refillIme();
      }
      countLater();
      view.markMirror();
      view.repaintAll();
      for (const watch of ed.changeWatchers) watch();
    },

    /** A render result of the worker; list labels follow it while renumbering is armed. */
    applyRender(r) {
      view.applyRender(r);
      countLater();
      setText($('mPages'), `${r.n} trang`);
      // The count given when the document opened is the native layout's; the page's own follows.
      const st = $('sbStatus');
      if (st && /^đã render — \d+ trang$/.test(st.textContent)) setText(st, `đã render — ${r.n} trang`);
      // The navigation pane shows the headings of this layout.
      if (ed.tools) ed.tools.afterLayout();
      const m = o.getModel();
      // A worker started since (a new document's) counts its renders from 1 again.
      const due = r.id > renumberAfter || (o.worker.renderSeq ? o.worker.renderSeq() : 0) < renumberAfter;
      if (renumberArmed && m && due) {
        const skip = (p) => editing.unlisted.has(m.nodeIdAt(p));
        if (applyRenumber(m, view, renumberPlan(view.meta, view.texts(), skip))) {
          editing.refillIme();
          view.moved();
        } else {
          renumberArmed = false;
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
      renumberArmed = false;
      anchors = null;
    },

    /** Selects every run of the document formatted like the run at the caret. */
    selectSimilar() { ed.fmt.formatSimilar(); },

    /** Block (column) selection for the next drag. */
    armBlockSelection() { view.blockArmed = true; },

    /** Print layout (0), web layout (1) or draft (2); web and draft need the engine worker. */
    setLayoutView(mode) {
      if (mode !== 0 && !o.worker.ready()) {
        o.toast(WEB_DRAFT_NEEDS_ENGINE, 'err');
        return;
      }
      view.layoutView = mode;
      document.body.classList.toggle('view-web', mode === 1);
      document.body.classList.toggle('view-draft', mode === 2);
      if (o.relayout) o.relayout();
    },

    /** Special characters of the typing commands. */
    insertSpecial(kind) {
      const chars = { nbsp: '\u00a0', nbhyphen: '\u2011', shy: '\u00ad', br: '\n', tab: '\t' };
      if (chars[kind]) editing.typeText(chars[kind]);
    },

    /**
     * "Tuỳ chỉnh phím tắt": binds keys to one of the bindable commands that the page has. Keys
     * are stored in the order key strings take, whatever order they were typed in.
     */
    async customizeKeys() {
      if (!o.formDialog) return;
      const bindable = BINDABLE.filter(([id]) => o.commands.has(id));
      if (!bindable.length) {
        o.toast('Chưa có lệnh nào gán được phím tắt', 'err');
        return;
      }
      const fields = [
        { type: 'select', key: 'cmd', label: 'Lệnh', value: bindable[0][0], options: bindable },
        { type: 'text', key: 'keys', label: 'Phím tắt (VD: Ctrl+Shift+H; để trống = xoá)', value: '' },
      ];
      const v = await o.formDialog('Tuỳ chỉnh phím tắt', fields, { ok: 'Lưu' });
      if (!v) return;
      const keys = canonicalKeys(v.keys);
      if (keys === null) {
        o.toast(`Phím tắt không hợp lệ: ${String(v.keys).trim()} — cần đúng một phím ngoài Ctrl, Alt, Shift`, 'err');
        return;
      }
      userKeys = bindKeys(userKeys, keys, v.cmd);
      try {
        localStorage.setItem('zaza-user-keys', JSON.stringify(userKeys));
      } catch {
        // Unstored bindings last for this page only.
      }
      const label = (bindable.find(([id]) => id === v.cmd) || [])[1] || v.cmd;
      o.toast(keys ? `Đã gán ${keys} → ${label}` : 'Đã xoá phím tắt', 'ok');
    },

    clipPane: () => toggleClipPane(ed),
    readAloud: () => readAloud(ed),
    dictate: () => dictate(ed),

    setAutoTypo(on) {
      editing.autoTypo = !!on;
      writeFlag('zaza.autoTypo', !!on);
    },

    setMinibarEnabled(on) {
      writeFlag('zaza-minibar', !!on);
      o.toast(on ? 'Đã bật thanh công cụ nổi' : 'Đã tắt thanh công cụ nổi');
      placeMinibar($('minibar'), ed, mouseDown);
    },
  });
  ed.fmt = new Formatting(ed);
  ed.para = new Paragraphs(ed);
  ed.lists = new Lists(ed);
  ed.styles = new Styles(ed);
  ed.clip = new Clipboard(ed);
  ed.pictures = new Pictures(ed);
  ed.notes = new Notes(ed);
  ed.mailmerge = new MailMerge(ed);
  ed.ink = new Ink(ed);
  ed.protect = new Protection(ed);
  ed.pageSetup = new PageSetup(ed);

  function undoRedo(undo) {
    const m = o.getModel();
    if (!m || !ed.hasDocument()) return;
    const before = m.snapshot();
    if (undo) m.undo();
    else m.redo();
    const after = m.snapshot();
    const pos = changedPos(before, after);
    if (pos) {
      view.caret = pos;
      view.sel = null;
      view.cellSel = null;
      view.stickyX = null;
      editing.refillIme();
      view.moved();
    }
    const label = undo ? 'Đã hoàn tác' : 'Đã làm lại';
    if (o.toastWithAction) o.toastWithAction(label, undo ? 'Làm lại' : 'Hoàn tác', () => undoRedo(!undo));
    else o.toast(label, 'ok');
  }

  function hopCell(dir) {
    const v = view;
    const here = v.tblMap.get(v.caret.p);
    const cells = [...v.tblFirstPara.entries()]
      .map(([k, p]) => ({ k: k.split('/').map(Number), p }))
      .filter(({ k }) => k[0] === here.t)
      .sort((a, b) => a.k[1] - b.k[1] || a.k[2] - b.k[2]);
    const at = cells.findIndex(({ k }) => k[1] === here.r && k[2] === here.c);
    const to = at + dir;
    if (to < 0) return;
    if (to >= cells.length) {
      ed.run('table.insertRowBelow');
      return;
    }
    const p = cells[to].p;
    const n = utf8Len(v.texts()[p] ?? '');
    if (n > 0) v.placeCaret({ p, ch: 0 }, { p, ch: n });
    else v.placeCaret({ p, ch: 0 });
  }

  // Page events: clipboard, pointer state for the floating bar, user key bindings.
  installCtxClosers();
  document.addEventListener('copy', (e) => ed.clip.onCopy(e));
  document.addEventListener('cut', (e) => ed.clip.onCut(e));
  document.addEventListener('paste', (e) => ed.clip.onPaste(e));
  document.addEventListener('mousedown', () => { mouseDown = true; placeMinibar($('minibar'), ed, true); }, true);
  document.addEventListener('mouseup', () => {
    mouseDown = false;
    // The format painter gives its format to the selection the mouse just made.
    if (ed.fmt.painting) setTimeout(() => ed.fmt.applyPaintTo(), 0);
    setTimeout(() => placeMinibar($('minibar'), ed, false), 0);
  }, true);
  o.host.addEventListener('scroll', () => placeMinibar($('minibar'), ed, mouseDown), { passive: true });
  // The user's key bindings run their commands through the table, before the editor's own keys.
  // Another window's change comes as a storage event.
  window.addEventListener('storage', (e) => {
    if (e.key === 'zaza-user-keys' || e.key === null) userKeys = readUserKeys();
  });
  document.addEventListener('keydown', (e) => {
    if (e.repeat || !ed.hasDocument()) return;
    const k = keyString(e);
    const command = Object.hasOwn(userKeys, k) ? userKeys[k] : null;
    if (command && ed.runBound(command)) {
      e.preventDefault();
      e.stopPropagation();
    }
  }, true);
  // Escape leaves reading modes; it also closes menus.
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    closeCtx();
    if (view.viewMode === 'wc-read' || view.viewMode === 'wc-focus' || view.viewMode === 'wc-immersive') view.setViewMode('');
  });
  if (source.kind === 'editcontext' && o.status) o.status('✓ EditContext IME hoạt động (thử nghiệm)', true);
  editing.autoTypo = readFlag('zaza.autoTypo');
  return ed;
}

/** Commands a user may bind keys to, with their labels. */
export const BINDABLE = [
  ['format.highlight', 'Tô sáng'], ['insert.pageBreak', 'Ngắt trang'], ['insert.table', 'Chèn bảng'],
  ['review.trackChanges', 'Theo dõi thay đổi'], ['review.newComment', 'Nhận xét mới'],
  ['references.footnote', 'Chú thích cuối trang'], ['view.navigationPane', 'Ngăn dẫn hướng'],
  ['review.spelling', 'Kiểm tra chính tả'], ['format.superscript', 'Chỉ số trên'], ['format.subscript', 'Chỉ số dưới'],
];


