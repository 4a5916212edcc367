// Editing restriction: the mode the document carries (read after every model build), the model
// handle that refuses what the mode forbids, the one check every change that replaces the
// document passes (structural changes and picture inserts), the dialog that sets the mode, and the
// copy of the document encrypted with a password.

export const PROTECT_LABELS = {
  readOnly: 'chỉ đọc',
  comments: 'chỉ thêm nhận xét',
  trackedChanges: 'mọi thay đổi được theo dõi',
  forms: 'chỉ điền biểu mẫu',
};

/** The least time between two refusal toasts. */
export const REFUSAL_EVERY_MS = 2500;

/** Model calls that change text or structure. */
export const TEXT_CALLS = new Set(['insertAt', 'deleteAt', 'splitPara', 'joinParas', 'replaceText', 'deleteAcross',
  'setParaText', 'clearPara', 'tableOp', 'renumberEdit']);

/** Modes under which no text or structure may change. */
const FROZEN = new Set(['readOnly', 'comments', 'forms']);

/** Attribute keys a format call may set under each mode (with those of a file's overlapping comments and deleted insertions). */
const ALLOWED_KEYS = { comments: ['cmt', 'cmtd', 'cmtx', 'cmtxd'], trackedChanges: ['cmt', 'cmtd', 'cmtx', 'cmtxd', 'rev', 'revi'] };

/** Whether a model call passes under a mode ('' for none). */
export function callAllowed(mode, method, args) {
  if (!mode) return true;
  if (TEXT_CALLS.has(method)) return !FROZEN.has(mode);
  if (method === 'formatRange') {
    const allowed = ALLOWED_KEYS[mode] || [];
    return Object.keys(args[3] ?? {}).every((k) => allowed.includes(k));
  }
  return true;
}

/**
 * Whether a change that replaces the document passes under a mode: under a frozen mode only the
 * change of the restriction itself does.
 */
export function changeAllowed(mode, change) {
  return !FROZEN.has(mode) || (change && typeof change.protect === 'string');
}

export class Protection {
  constructor(ed) {
    this.ed = ed;
    this.mode = '';
    this.lastToast = -Infinity;
    this.now = () => Date.now();
  }

  get label() {
    return PROTECT_LABELS[this.mode] || '';
  }

  /** Says, at most once every 2.5 s, that the restriction refused an edit. */
  refuse() {
    const t = this.now();
    if (t - this.lastToast >= REFUSAL_EVERY_MS) {
      this.lastToast = t;
      this.ed.toast(`Tài liệu bị hạn chế chỉnh sửa (${this.label}) — Xem lại › Hạn chế chỉnh sửa để thay đổi`, 'err');
    }
    return true;
  }

  /** Whether typing and structure edits are refused now (saying so). */
  textRefused() {
    return FROZEN.has(this.mode) ? this.refuse() : false;
  }

  /** The model handle with the restriction's checks in front of its changing calls. */
  wrap(model) {
    const self = this;
    return new Proxy(model, {
      get(target, prop) {
        const value = Reflect.get(target, prop, target);
        if (typeof value !== 'function') return value;
        if (typeof prop === 'string' && (TEXT_CALLS.has(prop) || prop === 'formatRange')) {
          return (...args) => (callAllowed(self.mode, prop, args) ? value.apply(target, args) : (self.refuse(), undefined));
        }
        return value.bind(target);
      },
    });
  }

  /** The check of every change that replaces the document; true when it is refused. */
  refusesChange(route, change) {
    return changeAllowed(this.mode, change) ? false : this.refuse();
  }

  /** The document's information as read after a build (null: no restriction). */
  setInfo(info) {
    const mode = info && typeof info.protect === 'string' && PROTECT_LABELS[info.protect] ? info.protect : '';
    this.mode = mode;
    document.body.classList.toggle('protected', !!mode);
    if (!mode) return;
    // Under a restriction to tracked changes every change is tracked.
    const cmds = this.ed.commands;
    if (mode === 'trackedChanges' && cmds.has('review.trackChanges') && cmds.checked('review.trackChanges') === false) {
      cmds.run('review.trackChanges');
    }
    this.ed.toast(`Tài liệu được bảo vệ: ${this.label}`, 'info', 5000);
  }

  /** The dialog "Hạn chế chỉnh sửa": the chosen mode is baked into the document. */
  async dialog() {
    const ed = this.ed;
    const r = await ed.formDialog('Hạn chế chỉnh sửa', [
      { type: 'select', key: 'mode', label: 'Cho phép', value: this.mode || 'none', options: [
        ['none', 'Không hạn chế'], ['readOnly', 'Không thay đổi (chỉ đọc)'], ['comments', 'Chỉ thêm nhận xét'],
        ['trackedChanges', 'Thay đổi được theo dõi'],
      ] },
      { type: 'section', label: 'Lưu trong tệp theo chuẩn Word (w:documentProtection, không mật khẩu) — Word và zAza đều áp dụng khi mở.' },
    ], { ok: 'Áp dụng' });
    if (!r) return false;
    const next = r.mode === 'none' ? '' : r.mode;
    if (next === this.mode) return false;
    const before = this.mode;
    // Lifted here while the change is made: the change itself must pass.
    this.mode = '';
    const ok = await ed.bake({ protect: next || 'none' }, next ? `Đã hạn chế chỉnh sửa: ${PROTECT_LABELS[next]}` : 'Đã ngừng bảo vệ tài liệu');
    if (!ok) this.mode = before;
    return ok;
  }

  /** The dialog "Mã hoá bằng mật khẩu": the document saved encrypted and handed to the user. */
  async encrypt() {
    const ed = this.ed;
    const r = await ed.formDialog('Mã hoá bằng mật khẩu', [
      { type: 'section', label: 'Quên mật khẩu thì không mở lại được tệp. Hãy ghi nhớ hoặc cất ở nơi an toàn.' },
      { type: 'password', key: 'pw', label: 'Mật khẩu' },
      { type: 'password', key: 'pw2', label: 'Nhập lại mật khẩu' },
    ], { ok: 'Tải bản mã hoá' });
    if (!r) return false;
    if (!r.pw) {
      ed.toast('Chưa nhập mật khẩu', 'err');
      return false;
    }
    if (r.pw !== r.pw2) {
      ed.toast('Hai lần nhập mật khẩu không khớp', 'err');
      return false;
    }
    if (!(await ed.beforeSave())) return false;
    let bytes = null;
    let error = '';
    try {
      const res = await fetch('/save', { method: 'POST', headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ ops: ed.engineSeq(), password: r.pw }) });
      if (res.ok) bytes = await res.blob();
      else error = (await res.json().catch(() => ({}))).error || String(res.status);
    } catch (e) {
      error = String(e?.message || e);
    }
    if (!bytes) {
      ed.status(error ? `lỗi mã hoá: ${error}` : 'lỗi mã hoá');
      ed.toast(error ? `Không mã hoá được tài liệu — ${error}` : 'Không mã hoá được tài liệu', 'err');
      return false;
    }
    ed.download(bytes, encryptedName(ed.docName()));
    ed.toast('Đã tải bản mã hoá — mở bằng Word, LibreOffice hoặc zAza với mật khẩu vừa đặt', 'ok');
    return true;
  }
}

/** The name of the encrypted copy: the document's name without ".docx" (or "tai-lieu") and "-ma-hoa.docx". */
export function encryptedName(name) {
  const stem = String(name ?? '').replace(/\.docx$/i, '');
  return `${stem || 'tai-lieu'}-ma-hoa.docx`;
}

/** The restriction and encryption commands by id. */
export function protectCommands(ed) {
  const p = ed.protect;
  const on = (run) => ({ run, enabled: (ctx) => !!ctx.model });
  const encrypt = on(() => p.encrypt());
  return {
    'review.restrict': { ...on(() => p.dialog()), checked: () => !!p.mode },
    'file.protect': on(() => p.dialog()),
    'file.encrypt': encrypt,
    'tools.encrypt': encrypt,
  };
}
