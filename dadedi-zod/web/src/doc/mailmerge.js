// Mail merge: a recipient list read from CSV, tab-separated text or a spreadsheet, merge fields
// written in the text as «name», skip rules, a preview of one record through "/pdf" and the merged
// document from "/docx-merge". A record is the document's paragraph texts with every field
// replaced by the record's value, sent as ops on top of the document.
import { utf8Len } from '../ops/utf8.js';
import { pickFile } from './pictures.js';
import { button as plainButton } from '../shell/dom.js';

const button = (text, run) => plainButton(text, null, run);

/** The field that numbers the merged records. */
export const MERGEREC = 'MERGEREC';
/** The most records one merge sends (the native side refuses more). */
export const MAX_RECORDS = 2000;
/** The most rows the recipient dialog lists. */
const DIALOG_ROWS = 2000;
/** Recipient files larger than this are refused instead of read (a list is text of a few MB). */
export const MAX_LIST_BYTES = 8 * 1024 * 1024;

/** A merge field: guillemets around 1 to 60 characters without guillemets or line feeds. */
export const FIELD_RE = /«([^«»\n]{1,60})»/gu;

/** A column name as fields use it: NFC, trimmed, white space made "_", no guillemets, ≤ 60 characters. */
export function fieldName(s) {
  const t = String(s ?? '').normalize('NFC').trim().replace(/\s+/gu, '_').replace(/[«»]/g, '');
  return Array.from(t).slice(0, 60).join('');
}

// The first line's delimiter: the one of comma, semicolon and tab that splits it most (the earlier on a tie).
function delimiterOf(text) {
  const end = text.search(/[\r\n]/);
  const line = end < 0 ? text : text.slice(0, end);
  let best = ',';
  let most = 0;
  for (const d of [',', ';', '\t']) {
    const n = line.split(d).length;
    if (n > most) {
      best = d;
      most = n;
    }
  }
  return best;
}

/**
 * Reads a recipient list: { columns, rows }. The header names are made field names (an empty one
 * "Cột_<position>", a repeated one "_2", "_3", …); every row has the header's length, trimmed.
 * Malformed quoting never fails: it is read as text.
 */
export function parseCsv(text) {
  let s = String(text ?? '');
  if (s.charCodeAt(0) === 0xfeff) s = s.slice(1);
  const delim = delimiterOf(s);
  const rows = [];
  let row = [];
  let cell = '';
  let quoted = false;
  let atStart = true;
  const endCell = () => {
    row.push(cell);
    cell = '';
    atStart = true;
  };
  const endRow = () => {
    endCell();
    rows.push(row);
    row = [];
  };
  for (let i = 0; i < s.length; i++) {
    const c = s[i];
    if (quoted) {
      if (c === '"') {
        if (s[i + 1] === '"') {
          cell += '"';
          i++;
        } else quoted = false;
      } else cell += c;
      continue;
    }
    if (c === '"' && atStart) {
      quoted = true;
      atStart = false;
    } else if (c === delim) endCell();
    else if (c === '\n') endRow();
    else if (c === '\r') {
      if (s[i + 1] === '\n') i++;
      endRow();
    } else {
      cell += c;
      atStart = false;
    }
  }
  if (cell !== '' || row.length) endRow();
  const kept = rows.filter((r) => r.some((x) => x.trim() !== ''));
  if (!kept.length) return { columns: [], rows: [] };
  const seen = new Map();
  const columns = kept[0].map((raw, i) => {
    const base = fieldName(raw) || `Cột_${i + 1}`;
    const n = (seen.get(base) || 0) + 1;
    seen.set(base, n);
    return n > 1 ? `${base}_${n}` : base;
  });
  const body = kept.slice(1).map((r) => columns.map((_, i) => (r[i] ?? '').trim()));
  return { columns, rows: body };
}

/**
 * A list as the tab-separated lines of a table: the header and at most `maxRows` rows. A tab or a
 * line break inside a cell would split the cell, so it becomes a space.
 */
export function tableLines(list, maxRows = 1000) {
  const clean = (v) => String(v ?? '').replace(/[\t\r\n]+/g, ' ');
  return [list.columns, ...list.rows.slice(0, maxRows)].map((r) => r.map(clean).join('\t'));
}

export const placeholder = (name) => `«${name}»`;

/** The distinct field names of the paragraph texts, in order of first appearance. */
export function fieldsIn(texts) {
  const out = [];
  for (const t of texts) for (const m of String(t ?? '').matchAll(FIELD_RE)) if (!out.includes(m[1])) out.push(m[1]);
  return out;
}

/** The fields that name no column (the record number is always there). */
export const missingFields = (fields, columns) => fields.filter((f) => f !== MERGEREC && !columns.includes(f));

/** A record's values by field name; `n` is its 1-based position among the merged records. */
export function recordMap(columns, row, n) {
  const rec = Object.create(null);
  columns.forEach((c, i) => { rec[c] = row[i] ?? ''; });
  rec[MERGEREC] = String(n);
  return rec;
}

/**
 * The ops that put a record's values in place of its fields. Within a paragraph the fields are
 * replaced from the last to the first, so the byte offsets of the earlier ones stay valid.
 */
export function recordOps(texts, rec) {
  const ops = [];
  texts.forEach((t, p) => {
    const text = String(t ?? '');
    const hits = [...text.matchAll(FIELD_RE)].filter((m) => Object.prototype.hasOwnProperty.call(rec, m[1]));
    for (const m of hits.reverse()) {
      const at = utf8Len(text.slice(0, m.index));
      ops.push(['del', p, at, String(utf8Len(m[0]))]);
      const value = String(rec[m[1]] ?? '').replace(/[\r\n\t]+/g, ' ');
      if (value !== '') ops.push(['ins', p, at, value]);
    }
  });
  return ops;
}

/** A text as rules compare it: no accents, đ as d, lower case, trimmed. */
export const fold = (s) => String(s ?? '').normalize('NFD').replace(/\p{M}/gu, '').replace(/[đĐ]/g, 'd').toLowerCase().trim();

/** Whether a record (values by field) is skipped by any of the rules. */
export function skipped(rec, rules) {
  return rules.some((r) => {
    const v = fold(rec[r.field]);
    const w = fold(r.value);
    if (r.op === '=') return v === w;
    if (r.op === '<>') return v !== w;
    if (r.op === 'contains') return v.includes(w);
    if (r.op === 'empty') return v === '';
    return false;
  });
}

const RULE_WORDS = { chứa: 'contains', contains: 'contains', trống: 'empty', empty: 'empty' };

/** A rule typed as "Trường = giá trị" ("<>", "chứa", "trống" too), or null when it names no column. */
export function parseRule(line, columns) {
  const s = String(line ?? '').normalize('NFC').trim();
  let m = /^(.+?)\s*(<>|=)\s*(.*)$/u.exec(s);
  let op;
  if (m) op = m[2];
  else {
    m = /^(.+?)\s+(chứa|contains|trống|empty)(?:\s+(.*))?$/iu.exec(s);
    if (!m) return null;
    op = RULE_WORDS[m[2].toLowerCase()];
  }
  const field = m[1].trim().replace(/\s+/g, '_');
  if (!columns.includes(field)) return null;
  return { field, op, value: op === 'empty' ? '' : (m[3] ?? '').trim() };
}

const firstColumn = (columns, keys) => columns.find((c) => keys.some((k) => c.toLowerCase().includes(k)));

/** The placeholders of the name, organisation and address columns, one a line. */
export function addressBlock(columns) {
  const name = firstColumn(columns, ['họ_tên', 'ho_ten', 'tên', 'ten', 'name']) ?? columns[0];
  const org = firstColumn(columns, ['đơn_vị', 'don_vi', 'công_ty', 'cong_ty', 'cơ_quan', 'co_quan', 'company']);
  const addr = firstColumn(columns, ['địa_chỉ', 'dia_chi', 'address']);
  return [name, org, addr].filter((c) => c !== undefined).map(placeholder).join('\n');
}

/** "Kính gửi «Danh_xưng» «Họ_tên»," from the columns that hold them. */
export function greetingLine(columns) {
  const title = firstColumn(columns, ['danh_xưng', 'danh_xung', 'xưng_hô', 'xung_ho', 'title']);
  const name = columns.find((c) => {
    const l = c.toLowerCase();
    return l.includes('họ_tên') || l.includes('ho_ten') || l === 'tên' || l === 'ten' || l.includes('name');
  }) ?? columns[0] ?? 'Họ_tên';
  return `Kính gửi ${title !== undefined ? `${placeholder(title)} ` : ''}${placeholder(name)},`;
}

/** The file name a merge downloads under. */
export function mergedName(docName) {
  const base = String(docName ?? '').replace(/\.[^./\\]*$/, '').trim();
  return `${base || 'tai-lieu'}-tron-thu.docx`;
}

const NEED_LIST = 'Chưa có danh sách người nhận — Gửi thư › Chọn người nhận';

/** The merge state of the page and the editor operations over it. */
export class MailMerge {
  constructor(ed) {
    this.ed = ed;
    this.mm = { on: false, columns: [], rows: [], include: [], index: 0, preview: false, rules: [], source: '' };
    this.previewUrl = null;
  }

  get loaded() {
    return this.mm.on && this.mm.rows.length > 0;
  }

  texts() {
    const m = this.ed.editing.model;
    return m ? m.snapshot() : [];
  }

  needList() {
    if (this.loaded) return true;
    this.ed.toast(NEED_LIST, 'err');
    return false;
  }

  /**
   * Merge mode on (letters) or off (a plain document). Off, the list stays loaded but the record
   * commands rest and the preview closes, until merge mode is on again.
   */
  setMergeMode(on) {
    if (!on && this.mm.preview) this.closePreview();
    this.mm.on = on;
    this.ed.toast(on ? 'Trộn thư: chọn danh sách người nhận (Gửi thư › Chọn người nhận)' : 'Đã chuyển về văn bản thường', 'info');
  }

  /** Chooses the recipient file. */
  pickRecipients() {
    pickFile('.csv,.tsv,.txt,.xlsx,text/csv,text/tab-separated-values,text/plain', (file) => this.readFile(file));
  }

  async readFile(file) {
    const ed = this.ed;
    if (file.size > MAX_LIST_BYTES) {
      ed.toast(`Tệp danh sách lớn quá ${MAX_LIST_BYTES >> 20} MB`, 'err');
      return false;
    }
    let text;
    if (/\.xlsx$/i.test(file.name)) {
      try {
        const r = await fetch('/xlsx-to-csv', { method: 'POST', body: await file.arrayBuffer() });
        if (!r.ok) throw new Error(String(r.status));
        text = await r.text();
      } catch {
        ed.toast('Không đọc được bảng tính', 'err');
        return false;
      }
    } else text = await file.text();
    return this.load(text, file.name);
  }

  /** Takes a list's text as the recipients; every row is included and merging is on. */
  load(text, source) {
    const list = parseCsv(text);
    if (!list.columns.length || !list.rows.length) {
      this.ed.toast('Danh sách trống — dòng đầu phải là tên cột', 'err');
      return false;
    }
    this.closePreview();
    Object.assign(this.mm, { on: true, columns: list.columns, rows: list.rows, include: list.rows.map(() => true),
      index: 0, preview: false, rules: [], source: String(source ?? '') });
    const names = list.columns.slice(0, 4).join(', ') + (list.columns.length > 4 ? ', …' : '');
    this.ed.toast(`Đã nạp ${list.rows.length} người nhận, ${list.columns.length} trường: ${names}`, 'ok', 5000);
    return true;
  }

  /** Row indices that are merged: included and skipped by no rule. */
  activeRecords() {
    const { columns, rows, include, rules } = this.mm;
    const out = [];
    rows.forEach((row, i) => {
      if (include[i] && !skipped(recordMap(columns, row, 0), rules)) out.push(i);
    });
    return out;
  }

  /** The op list of the k-th active record (0-based): the document's edits, then its field values. */
  opsForRecord(row, k) {
    const rec = recordMap(this.mm.columns, this.mm.rows[row], k + 1);
    return [...this.ed.engineSeq(), ...recordOps(this.texts(), rec)];
  }

  /** The recipient dialog: a check box per row, "Chọn tất cả", "Bỏ chọn", "Xong". */
  editRecipients() {
    if (!this.needList()) return;
    const mm = this.mm;
    const scrim = document.createElement('div');
    scrim.className = 'fd-scrim';
    const box = document.createElement('div');
    box.className = 'fd mm-list';
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-modal', 'true');
    const title = document.createElement('h2');
    title.className = 'fd-title';
    title.textContent = 'Danh sách người nhận';
    const info = document.createElement('div');
    const count = () => {
      info.textContent = `${mm.source} · ${mm.include.filter(Boolean).length}/${mm.rows.length} được trộn`;
    };
    const table = document.createElement('table');
    const head = table.insertRow();
    head.append(document.createElement('th'), ...mm.columns.map((c) => Object.assign(document.createElement('th'), { textContent: c })));
    const checks = [];
    mm.rows.slice(0, DIALOG_ROWS).forEach((row, i) => {
      const tr = table.insertRow();
      const cb = document.createElement('input');
      cb.type = 'checkbox';
      cb.checked = !!mm.include[i];
      cb.addEventListener('change', () => { mm.include[i] = cb.checked; count(); });
      checks.push(cb);
      tr.insertCell().append(cb);
      for (const v of row) tr.insertCell().textContent = v;
    });
    const wrap = document.createElement('div');
    wrap.className = 'mm-rows';
    wrap.append(table);
    const all = (on) => {
      mm.include = mm.include.map(() => on);
      for (const cb of checks) cb.checked = on;
      count();
    };
    const close = () => {
      scrim.remove();
      this.ed.afterCommand();
    };
    const foot = document.createElement('div');
    foot.className = 'fd-foot';
    const done = button('Xong', close);
    foot.append(button('Chọn tất cả', () => all(true)), button('Bỏ chọn', () => all(false)), done);
    box.append(title, info, wrap, foot);
    box.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        close();
      }
    });
    count();
    scrim.append(box);
    document.body.append(scrim);
    done.focus();
  }

  /** Types a field at the caret; without a name, asks which (the columns and the record number). */
  async insertField(name) {
    if (!this.needList()) return;
    let field = name;
    if (!field) {
      const choices = [...this.mm.columns, MERGEREC];
      const v = await this.ed.formDialog('Chèn trường trộn', [
        { key: 'field', label: 'Trường', type: 'select', value: choices[0], options: choices.map((c) => [c, c]) },
      ], { ok: 'Chèn' });
      if (!v) return;
      field = v.field;
    }
    this.typeAtCaret(placeholder(field));
  }

  typeAtCaret(text) {
    const ed = this.ed;
    if (!ed.view.caret) {
      ed.toast('Đặt con trỏ vào chỗ cần chèn', 'err');
      return;
    }
    ed.editing.typeText(text);
    ed.afterCommand();
  }

  insertAddressBlock() {
    if (this.needList()) this.typeAtCaret(addressBlock(this.mm.columns));
  }

  insertGreeting() {
    if (this.needList()) this.typeAtCaret(greetingLine(this.mm.columns));
  }

  /** "Bỏ qua bản ghi nếu…": one line "Trường = giá trị". */
  async addSkipRule() {
    if (!this.needList()) return;
    const line = await this.ed.ask('Bỏ qua bản ghi nếu…', 'Trường = giá trị', { value: '' }, 'Thêm');
    if (line === null || line.trim() === '') return;
    const rule = parseRule(line, this.mm.columns);
    if (!rule) {
      this.ed.toast('Không hiểu điều kiện — dùng dạng: Trường = giá trị', 'err');
      return;
    }
    this.mm.rules.push(rule);
    this.mm.index = 0;
    this.ed.toast(`Đã thêm quy tắc — còn ${this.activeRecords().length}/${this.mm.rows.length} người nhận`, 'ok');
  }

  /** Shows the k-th active record as the PDF the native side makes of it. */
  async previewRecord(k) {
    const ed = this.ed;
    if (!this.needList()) return false;
    const active = this.activeRecords();
    if (!active.length) {
      ed.toast('Không có người nhận nào được chọn', 'err');
      return false;
    }
    const i = ((k % active.length) + active.length) % active.length;
    this.mm.index = i;
    let pdf;
    try {
      const r = await fetch('/pdf', { method: 'POST', headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ ops: this.opsForRecord(active[i], i) }) });
      if (!r.ok) throw new Error(String(r.status));
      pdf = await r.blob();
    } catch {
      ed.toast('Không tạo được bản xem trước', 'err');
      return false;
    }
    this.mm.preview = true;
    this.showPdf(pdf, `Trộn thư · bản ${i + 1}/${active.length}`);
    return true;
  }

  showPdf(pdf, title) {
    const box = document.getElementById('printPrev');
    if (!box) return;
    if (this.previewUrl) URL.revokeObjectURL(this.previewUrl);
    this.previewUrl = URL.createObjectURL(new Blob([pdf], { type: 'application/pdf' }));
    const bar = document.createElement('div');
    bar.className = 'pp-bar';
    const name = document.createElement('b');
    name.className = 'mm-title';
    name.textContent = title;
    const close = button('Đóng ✕', () => this.closePreview());
    // Where the view cannot show a PDF in the page, the record's PDF can still be opened as a file.
    const save = button('Tải PDF', () => this.ed.download(pdf, `${mergedName(this.ed.docName()).replace(/\.docx$/, '')}-${this.mm.index + 1}.pdf`));
    bar.append(button('◀', () => this.stepRecord(-1)), name, button('▶', () => this.stepRecord(1)), save, close);
    const frame = document.createElement('iframe');
    frame.className = 'mm-pdf';
    frame.title = title;
    frame.src = this.previewUrl;
    box.replaceChildren(bar, frame);
    box.dataset.merge = '1';
    box.onkeydown = (e) => { if (e.key === 'Escape') this.closePreview(); };
    box.hidden = false;
    close.focus();
  }

  closePreview() {
    this.mm.preview = false;
    const box = document.getElementById('printPrev');
    if (box && box.dataset.merge) {
      box.hidden = true;
      box.replaceChildren();
      delete box.dataset.merge;
    }
    if (this.previewUrl) URL.revokeObjectURL(this.previewUrl);
    this.previewUrl = null;
  }

  togglePreview() {
    if (this.mm.preview) this.closePreview();
    else this.previewRecord(this.mm.index);
  }

  stepRecord(d) {
    return this.previewRecord(this.mm.index + d);
  }

  async findRecipient() {
    if (!this.needList()) return;
    const q = await this.ed.ask('Tìm người nhận', '', { value: '', placeholder: 'Tên, đơn vị, số điện thoại…' }, 'Tìm');
    if (q === null || q.trim() === '') return;
    const needle = q.trim().toLocaleLowerCase('vi');
    const k = this.activeRecords().findIndex((row) => this.mm.rows[row].some((v) => v.toLocaleLowerCase('vi').includes(needle)));
    if (k < 0) this.ed.toast('Không tìm thấy người nhận', 'err');
    else this.previewRecord(k);
  }

  checkMergeErrors() {
    const ed = this.ed;
    if (!this.needList()) return;
    const fields = fieldsIn(this.texts());
    if (!fields.length) {
      ed.toast('Tài liệu chưa có trường trộn nào — Gửi thư › Chèn trường trộn', 'err', 6000);
      return;
    }
    const missing = missingFields(fields, this.mm.columns);
    if (missing.length) ed.toast(`Thiếu cột cho trường: ${missing.join(', ')} — sẽ để nguyên khi trộn`, 'err', 8000);
    else ed.toast(`Không có lỗi: ${fields.length} trường khớp danh sách, ${this.activeRecords().length} người nhận`, 'ok');
  }

  /**
   * The merged document. The document's edits are baked into it first, so each record carries
   * only its field values (and edits the merge could not replay per record, such as new notes or
   * comments, are already part of the document).
   */
  async finishMerge() {
    const ed = this.ed;
    if (!this.needList()) return false;
    const active = this.activeRecords();
    if (!active.length) {
      ed.toast('Không có người nhận nào được chọn', 'err');
      return false;
    }
    if (active.length > MAX_RECORDS) {
      ed.toast(`Mỗi lần trộn tối đa ${MAX_RECORDS} bản — đang chọn ${active.length}: hãy bỏ chọn bớt người nhận`, 'err', 8000);
      return false;
    }
    if (ed.engineSeq().length && !(await ed.bake({ edits: true }, 'Đã cập nhật tài liệu để trộn'))) return false;
    const records = active.map((row, k) => this.opsForRecord(row, k));
    ed.status('đang trộn thư', true);
    let r;
    try {
      r = await fetch('/docx-merge', { method: 'POST', headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ records }) });
    } catch (e) {
      ed.toast(`Trộn thư thất bại: ${e.message}`, 'err');
      ed.status('');
      return false;
    }
    if (!r.ok) {
      const reply = await r.json().catch(() => ({}));
      ed.toast(`Trộn thư thất bại: ${reply?.error ?? r.status}`, 'err');
      ed.status('');
      return false;
    }
    const name = mergedName(ed.docName());
    ed.download(await r.blob(), name);
    ed.status(`đã trộn ${records.length} bản`);
    ed.toast(`Đã trộn ${records.length} bản → ${name}`, 'ok');
    return true;
  }
}

/** The mail merge commands by id. */
export function mailmergeCommands(ed) {
  // Read at each call: the merge state belongs to the editor, which may be built after its table.
  const mm = () => ed.mailmerge;
  const hasModel = (ctx) => !!ctx.model;
  const loaded = () => !!mm()?.loaded;
  const listed = (ctx) => !!ctx.model && loaded();
  const pick = { run: () => mm().pickRecipients(), enabled: hasModel };
  const field = { run: (ctx, p = {}) => mm().insertField(typeof p.field === 'string' ? p.field : ''), enabled: hasModel };
  return {
    'ui.openRecipientList': pick,
    'mailings.recipients': pick,
    'mailings.editRecipients': { run: () => mm().editRecipients(), enabled: listed },
    'mailings.highlightFields': {
      run: () => {
        ed.view.flags.mergeFields = !ed.view.flags.mergeFields;
        ed.view.repaintAll();
      },
      checked: () => !!ed.view.flags?.mergeFields,
    },
    'mailings.addressBlock': { run: () => mm().insertAddressBlock(), enabled: hasModel },
    'mailings.greetingLine': { run: () => mm().insertGreeting(), enabled: hasModel },
    'mailings.insertField': field,
    'mailings.insertFieldName': field,
    'mailings.rules': {
      run: async (ctx, p = {}) => {
        let rule = p.rule;
        // Without a rule the user picks one first.
        if (rule === undefined) {
          const v = await ed.formDialog('Quy tắc trộn thư', [{ key: 'rule', type: 'select', label: 'Quy tắc', value: 'SKIPIF',
            options: [['SKIPIF', 'Bỏ qua bản ghi nếu…'], [MERGEREC, 'Số thứ tự bản ghi («MERGEREC»)']] }], { ok: 'Tiếp' });
          if (!v) return false;
          rule = v.rule;
        }
        if (rule === MERGEREC) return mm().insertField(MERGEREC);
        return rule === 'SKIPIF' ? mm().addSkipRule() : false;
      },
      enabled: hasModel,
      accepts: (p) => p.rule === undefined || p.rule === 'SKIPIF' || p.rule === MERGEREC,
    },
    'mailings.start': {
      run: (ctx, p = {}) => {
        if (p.kind !== 'letters' && p.kind !== 'normal') return false;
        mm().setMergeMode(p.kind === 'letters');
        return true;
      },
      enabled: hasModel,
      accepts: (p) => p.kind === 'letters' || p.kind === 'normal',
    },
    'mailings.preview': { run: () => mm().togglePreview(), enabled: loaded, checked: () => !!mm()?.mm.preview },
    'mailings.previous': { run: () => mm().stepRecord(-1), enabled: listed },
    'mailings.next': { run: () => mm().stepRecord(1), enabled: listed },
    'mailings.findRecipient': { run: () => mm().findRecipient(), enabled: listed },
    'mailings.checkErrors': { run: () => mm().checkMergeErrors(), enabled: hasModel },
    // Matching fields is checked the same way: every field of the document against the list's columns.
    'mailings.matchFields': { run: () => mm().checkMergeErrors(), enabled: hasModel },
    'mailings.finish': { run: () => mm().finishMerge(), enabled: listed },
  };
}
