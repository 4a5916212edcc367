// The document editor's editing actions run by its commands and keys: undo and redo, the Tab
// key in tables and lists, layout views, special characters, key bindings and reading aids.
import { $ } from '../shell/dom.js';
import { utf8Len, charToByte } from './pos.js';
import { WEB_DRAFT_NEEDS_ENGINE } from '../engine/docworker.js';
import { listLabel, writeFlag } from './editing.js';
import { canonicalKeys, bindKeys } from './keys.js';
import { pageStorage, writeKeyBindings } from '../model/storage.js';
import { placeMinibar } from './menus.js';
import { toggleClipPane, readAloud, dictate } from './panes.js';
import { computeCellFormula } from './tables.js';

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

/** The editing actions of the commands and keys: after a command, undo and redo, Tab, selections. */
export function editorActions(er) {
  const { ed, view, editing } = er;
  return {
    afterCommand() {
      editing.refillIme();
      view.repaintAll();
    },

    undo() { undoRedo(er, true); },
    redo() { undoRedo(er, false); },

    tabKey(shift) {
      const v = view;
      if (!v.caret) return;
      const caret = v.clampPos(v.caret);
      if (v.tblMap.has(caret.p)) {
        computeCellFormula(ed);
        hopCell(er, shift ? -1 : 1);
        return;
      }
      const t = v.texts()[caret.p] ?? '';
      if (editing.listOf(caret.p) && caret.ch <= utf8Len(listLabel(t))) {
        ed.fmt.changeListLevel(caret.p, shift ? -1 : 1);
        return;
      }
      if (!shift) editing.typeText('\t');
    },

    /** Selects every run of the document formatted like the run at the caret. */
    selectSimilar() { ed.fmt.formatSimilar(); },

    /** Block (column) selection for the next drag. */
    armBlockSelection() { view.blockArmed = true; },
  };
}

/** The view, typing and key settings, and the reading aids. */
export function settingActions(er) {
  const { o, ed, view, editing } = er;
  return {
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
      er.keys.user = bindKeys(er.keys.user, keys, v.cmd);
      // Unstored bindings last for this page only.
      writeKeyBindings(pageStorage(), er.keys.user);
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
      placeMinibar($('minibar'), ed, er.pointer.down);
    },
  };
}

export function undoRedo(er, undo) {
  const { o, ed, view, editing } = er;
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
  if (o.toastWithAction) o.toastWithAction(label, undo ? 'Làm lại' : 'Hoàn tác', () => undoRedo(er, !undo));
  else o.toast(label, 'ok');
}

function hopCell(er, dir) {
  const { ed, view } = er;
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

/** Commands a user may bind keys to, with their labels. */
export const BINDABLE = [
  ['format.highlight', 'Tô sáng'], ['insert.pageBreak', 'Ngắt trang'], ['insert.table', 'Chèn bảng'],
  ['review.trackChanges', 'Theo dõi thay đổi'], ['review.newComment', 'Nhận xét mới'],
  ['references.footnote', 'Chú thích cuối trang'], ['view.navigationPane', 'Ngăn dẫn hướng'],
  ['review.spelling', 'Kiểm tra chính tả'], ['format.superscript', 'Chỉ số trên'], ['format.subscript', 'Chỉ số dưới'],
];
