// List labels are text at the start of list paragraphs: after a layout that follows Enter,
// Backspace at a paragraph start or a list change, the labels the layout's numbering wants are
// written into the paragraphs whose text the layout saw (no edit under way there). Also the list
// commands: bullets and numbering on and off, kinds, levels, restarts and start values. List ids
// are the engine's own definitions: 8001… numbered and bulleted kinds, 8201–8299 decimal lists
// starting at 1–99, 9000–9599 restarted lists.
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

/** The list of a numbered paragraph in the last layout: { id, level }, or null. */
export function listOfLayout(meta, p) {
  if (!meta || !Array.isArray(meta.numpara)) return null;
  for (const [q, numId, level] of meta.numpara) if (q === p) return { id: String(numId), level: Number(level) || 0 };
  return null;
}

// ---- list commands -----------------------------------------------------------------------------

/** The numbered kinds in the order restarted lists number them (9000 + 100 × position + n). */
export const NUMBER_KINDS = ['8001', '8003', '8004', '8005', '8006', '8007'];

/** Bullet glyphs and their list ids. */
export const BULLET_KINDS = { '•': '8002', '○': '8011', '▪': '8012', '◆': '8013', '➢': '8014', '✓': '8015', '–': '8016' };

/** Numbering kinds named by the ribbon and their list ids. */
export const NUMBERING_KINDS = { numbered: '8001', numberedParen: '8003', outline: '8004', upperLetter: '8005', lowerLetter: '8006', lowerRoman: '8007' };

/**
 * The list id a restart gives a list: the first free one of its kind's hundred (9000 + 100 × kind
 * + n, n < 100) that no paragraph of the layout uses; null when the hundred is used up.
 * @param {string|number} base the list id of the paragraph where numbering restarts
 * @param {Iterable<string|number>} used the list ids the layout has
 */
export function restartId(base, used) {
  const b = Number(base);
  const kind = b >= 9000 && b <= 9599 ? Math.floor((b - 9000) / 100) : Math.max(0, NUMBER_KINDS.indexOf(String(base)));
  const taken = new Set(Array.from(used, (u) => Number(u)));
  for (let n = 0; n < 100; n++) {
    const id = 9000 + 100 * kind + n;
    if (!taken.has(id)) return String(id);
  }
  return null;
}

/** The list commands' work on the editor. */
export class Lists {
  constructor(editor) {
    this.ed = editor;
  }

  get f() {
    return this.ed.fmt;
  }

  /** Whether a paragraph is in a list: the layout numbers it, or it carries a list of its own. */
  paraNumbered(p) {
    const pnum = this.f.paraValue('pnum', p);
    if (pnum === 'unset') return false;
    return !!listOfLayout(this.ed.view.meta, p) || (typeof pnum === 'string' && pnum.startsWith('set:'));
  }

  /**
   * A bulleted or numbered list on the affected paragraphs, or, when the first of them is in a
   * list already, every list paragraph among them leaves it (losing its label). A paragraph that
   * is in no list keeps its text: "Họ tên:\tAn" is no label.
   */
  toggleList(kind) {
    const paras = this.f.affectedParas();
    if (!paras.length) return;
    const m = this.f.model;
    if (this.paraNumbered(paras[0])) {
      for (const p of paras) {
        if (!this.paraNumbered(p)) continue;
        const label = listLabel(this.ed.view.texts()[p] ?? '', 12);
        if (label) m.deleteAt(p, 0, label.length);
        const caret = this.ed.view.caret;
        if (label && caret && caret.p === p) this.ed.view.caret = { p, ch: Math.max(0, caret.ch - utf8Len(label)) };
        this.f.paraAttr0(p, { pnum: 'unset', pind: 0 });
      }
    } else {
      const pnum = `set:${kind === 'bullet' ? '8002' : '8001'}:0`;
      for (const p of paras) this.f.paraAttr0(p, { pnum });
      this.pendingOnEmpty(pnum);
    }
    this.ed.armRenumber();
    this.ed.afterCommand();
  }

  // An empty caret paragraph cannot carry the list yet: the first typed letter gives it.
  pendingOnEmpty(pnum) {
    const v = this.ed.view;
    const x = this.ed.editing;
    if (v.caret && !v.selRange() && !(v.texts()[v.caret.p] ?? '')) {
      x.pendingList = pnum;
      x.pendingFmtPara = v.caret.p;
    }
  }

  /** The affected paragraphs at a level of the caret paragraph's list (8001 without one). */
  setListLevel(level) {
    const l = Math.max(0, Math.min(8, Math.trunc(Number(level)) || 0));
    const own = this.ed.editing.listOf(this.ed.view.caret?.p ?? 0);
    const id = own ? own.id : '8001';
    for (const p of this.f.affectedParas()) this.f.paraAttr0(p, { pnum: `set:${id}:${l}` });
    this.ed.armRenumber();
    this.ed.afterCommand();
  }

  /** Each affected paragraph in the list of that id, at its own level (0 when it had none). */
  setListKind(id) {
    for (const p of this.f.affectedParas()) {
      const own = this.ed.editing.listOf(p);
      this.f.paraAttr0(p, { pnum: `set:${id}:${own ? own.level : 0}` });
    }
    this.pendingOnEmpty(`set:${id}:0`);
    this.ed.armRenumber();
    this.ed.afterCommand();
  }

  /** Numbering starts again at 1 from the caret paragraph to the end of its list. */
  restartNumbering() {
    const v = this.ed.view;
    const meta = v.meta;
    const own = v.caret ? listOfLayout(meta, v.caret.p) : null;
    if (!own) {
      this.ed.toast('Đặt con trỏ vào một mục danh sách đánh số', 'info');
      return;
    }
    const numpara = meta.numpara;
    const id = restartId(own.id, numpara.map((e) => e[1]));
    if (!id) {
      this.ed.toast('Đã hết số danh sách khởi động lại', 'err');
      return;
    }
    for (const [p, numId] of numpara) {
      if (p >= v.caret.p && String(numId) === own.id) this.f.paraAttr0(p, { pnum: `set:${id}:0` });
    }
    this.ed.armRenumber();
    this.ed.afterCommand();
    this.ed.toast('Đã đánh số lại từ 1', 'ok');
  }

  /** "Đặt giá trị đánh số": a decimal list starting at the value (8200 + value). */
  async setNumberingValue() {
    if (!this.f.model || !this.ed.view.caret) return;
    const fields = [{ type: 'number', key: 'start', label: 'Bắt đầu từ', value: 1, min: 1, max: 99 }];
    const values = await this.ed.formDialog('Đặt giá trị đánh số', fields, { ok: 'Áp dụng' });
    const n = values ? Math.trunc(values.start) : NaN;
    if (n >= 1 && n <= 99) this.setListKind(String(8200 + n));
  }

  /** "Định dạng đánh số": one of the numbered kinds or bullets. */
  async defineList(bullets = false) {
    if (!this.f.model || !this.ed.view.caret) return;
    const numbered = [['8001', '1. 2. 3.'], ['8003', '1) 2) 3)'], ['8004', 'I. II. III.'], ['8005', 'A. B. C.'],
      ['8006', 'a) b) c)'], ['8007', 'i. ii. iii.']];
    const bullet = Object.entries(BULLET_KINDS).map(([glyph, id]) => [id, glyph]);
    const fields = [{ type: 'select', key: 'kind', label: bullets ? 'Dấu đầu dòng' : 'Kiểu số', value: bullets ? '8002' : '8001',
      options: bullets ? bullet : numbered }];
    const values = await this.ed.formDialog('Định dạng đánh số', fields, { ok: 'Áp dụng' });
    if (values && fields[0].options.some(([id]) => id === values.kind)) this.setListKind(values.kind);
  }

  /** "Cấp danh sách". */
  async listLevelDialog() {
    if (!this.f.model || !this.ed.view.caret) return;
    const options = Array.from({ length: 9 }, (_, i) => [String(i), `Cấp ${i + 1}`]);
    const values = await this.ed.formDialog('Cấp danh sách', [{ type: 'select', key: 'level', label: 'Cấp', value: '0', options }], { ok: 'Áp dụng' });
    if (values) this.setListLevel(Number(values.level));
  }
}

const isPlaceholder = (v) => typeof v === 'string' && v.startsWith('{');

/** The list commands by id. */
export function listCommands(ed) {
  const L = () => ed.lists;
  const hasModel = (ctx) => !!ctx.model;
  const cmd = (run, checked) => ({ run, enabled: hasModel, ...(checked ? { checked: (ctx) => !!ctx.model && checked() } : {}) });
  const caretList = () => (ed.view.caret ? ed.editing.listOf(ed.view.caret.p) : null);
  const isBullet = (l) => !!l && Object.values(BULLET_KINDS).includes(String(l.id));
  const offOrToggle = (kind, byKind, params) => {
    if (params.off) {
      if (caretList()) L().toggleList(kind);
      return;
    }
    const k = params.kind;
    if (k === undefined || k === null || isPlaceholder(k) || k === '•' || k === 'numbered') L().toggleList(kind);
    else if (byKind[k]) L().setListKind(byKind[k]);
  };
  return {
    'para.bullets': cmd((ctx, params) => offOrToggle('bullet', BULLET_KINDS, params), () => isBullet(caretList())),
    'para.numbering': cmd((ctx, params) => offOrToggle('number', NUMBERING_KINDS, params), () => !!caretList() && !isBullet(caretList())),
    'para.multilevel': cmd((ctx, params) => {
      const k = params.kind;
      if (k === undefined || k === null || isPlaceholder(k) || k === 'legal') L().toggleList('number');
    }),
    'para.listLevel': cmd((ctx, params) => {
      const l = Number(params.level);
      if (Number.isInteger(l) && l >= 0 && l <= 8) L().setListLevel(l);
      else L().listLevelDialog();
    }),
    'para.restartNumbering': cmd(() => L().restartNumbering()),
    'para.setNumberingValue': cmd(() => L().setNumberingValue()),
    'para.defineNumber': cmd(() => L().defineList(false)),
    'para.defineBullet': cmd(() => L().defineList(true)),
    'list.define': cmd(() => L().defineList(false)),
  };
}
