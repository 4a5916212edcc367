// Reusable text blocks, the content of another file typed into the document, the word count, the
// navigation and outline panes, saving as a template, and the window commands of a shell that has
// one window. The counts and choices are pure, so node tests them.
import { byteToChar } from './pos.js';
import { pageStorage, readQuickParts, pushQuickPart } from '../model/storage.js';
import { sidePane, paneButton } from './sidepane.js';
import { STYLE_PRESETS } from './styles.js';
import { pickFile } from './pictures.js';
import { parseCsv, tableLines } from './mailmerge.js';

/** The built-in text blocks: [name, lines]. */
export const QUICK_PARTS = [
  ['Quốc hiệu – Tiêu ngữ', ['CỘNG HÒA XÃ HỘI CHỦ NGHĨA VIỆT NAM', 'Độc lập - Tự do - Hạnh phúc']],
  ['Địa danh, ngày tháng', ['……, ngày … tháng … năm 20…']],
  ['Nơi nhận', ['Nơi nhận:', '- Như trên;', '- Lưu: VT, ….']],
  ['Chữ ký', ['QUYỀN HẠN, CHỨC VỤ CỦA NGƯỜI KÝ', '(Chữ ký, dấu)', '', '', 'Họ và tên']],
];
/** Lines typed from one file at most. */
export const FILE_LINES_MAX = 5000;
/** Bytes of a text file read at most. */
export const FILE_BYTES_MAX = 8 * 1024 * 1024;

/** The counts of the word count dialog. */
export function wordCount(texts, pages) {
  const all = texts.join('\n');
  const words = (all.match(/[\p{L}\p{N}\p{M}]+(?:['’-][\p{L}\p{N}\p{M}]+)*/gu) || []).length;
  const chars = [...texts.join('')];
  return {
    pages: Math.max(1, pages || 0), words,
    noSpaces: chars.filter((c) => !/\s/u.test(c)).length, withSpaces: chars.length,
    paras: texts.filter((t) => t.trim()).length,
  };
}

/**
 * The heading level a step in the outline gives: body text counts as 4; promoting stops at 1,
 * demoting past 3 gives body text (0).
 */
export function outlineStep(level, dir) {
  const from = level >= 1 && level <= 3 ? level : 4;
  const to = Math.max(1, from + dir);
  return to > 3 ? 0 : to;
}

/** Lines of a text file: byte-order mark removed, split at line breaks. */
export function textLines(text) {
  let s = String(text ?? '');
  if (s.charCodeAt(0) === 0xfeff) s = s.slice(1);
  return s.split(/\r\n|\r|\n/);
}

/** The file name of a template of a document. */
export function templateName(docName) {
  const base = String(docName || '').replace(/\.(docx|dotx)$/i, '');
  return `${base || 'mau'}.dotx`;
}

/** The work of these commands on the editor. */
export class DocTools {
  constructor(ed) {
    this.ed = ed;
    this.nav = null;
    this.outline = null;
  }

  get m() {
    return this.ed.fmt.model;
  }

  get v() {
    return this.ed.view;
  }

  heads() {
    const h = this.v.meta && Array.isArray(this.v.meta.heads) ? this.v.meta.heads : [];
    return h.filter((x) => Array.isArray(x)).slice().sort((a, b) => a[0] - b[0]);
  }

  /** Types lines at the caret, Enter between them. */
  insertLines(lines) {
    const x = this.ed.editing;
    lines.forEach((line, i) => {
      if (i > 0) x.enterKey();
      if (line) x.typeText(line);
    });
  }

  async quickPartsMenu() {
    const ed = this.ed;
    if (!this.m || !this.v.caret) return;
    const saved = readQuickParts(pageStorage());
    const all = [...QUICK_PARTS, ...saved];
    const v = await ed.formDialog('Khối dựng sẵn', [
      { key: 'b', type: 'select', label: 'Khối', value: '0',
        options: [...all.map(([name], i) => [String(i), name]), ['save', 'Lưu vùng chọn thành khối dựng sẵn…']] },
    ], { ok: 'Chèn' });
    if (!v) return;
    if (v.b === 'save') {
      await this.saveQuickPart();
      return;
    }
    const block = all[Number(v.b)];
    if (block) this.insertLines(block[1]);
  }

  selectedText() {
    const r = this.v.selRange ? this.v.selRange() : null;
    if (!r) return '';
    const texts = this.v.texts();
    const out = [];
    for (let p = r.a.p; p <= r.b.p; p++) {
      const t = texts[p] ?? '';
      out.push(t.slice(p === r.a.p ? byteToChar(t, r.a.ch) : 0, p === r.b.p ? byteToChar(t, r.b.ch) : t.length));
    }
    return out.join('\n');
  }

  async saveQuickPart() {
    const ed = this.ed;
    const text = this.selectedText();
    if (!text.trim()) {
      ed.toast('Bôi đen nội dung cần lưu', 'err');
      return;
    }
    const name = await ed.ask('Lưu khối dựng sẵn', '', { placeholder: 'Tên khối' }, 'Lưu');
    if (name === null || !String(name).trim()) return;
    if (pushQuickPart(pageStorage(), String(name).trim(), text.split('\n'))) {
      ed.toast('Đã lưu khối dựng sẵn', 'ok');
    } else {
      ed.toast('Không lưu được khối dựng sẵn trên máy này', 'err');
    }
  }

  /** Asks for a file and types its content at the caret. */
  insertTextFromFile(accept = '.docx,.txt,.md') {
    if (!this.m) return;
    if (!this.v.caret) {
      this.ed.toast('Đặt con trỏ vào chỗ cần chèn', 'err');
      return;
    }
    pickFile(accept, (file) => this.insertFileContent(file));
  }

  async insertFileContent(file) {
    const ed = this.ed;
    const name = String(file.name || '');
    const ext = (/\.([^.]+)$/.exec(name) || [])[1]?.toLowerCase() || '';
    if (['png', 'jpg', 'jpeg', 'gif'].includes(ext)) {
      await ed.pictures.insertBuf(new Uint8Array(await file.arrayBuffer()));
      return;
    }
    if (ext === 'xlsx' || ext === 'csv') {
      await this.insertSheetFile(file, name, ext);
      return;
    }
    let lines;
    if (ext === 'docx') {
      try {
        const r = await fetch('/docx-text', { method: 'POST', body: await file.arrayBuffer() });
        const got = r.ok ? await r.json() : null;
        if (!Array.isArray(got)) throw new Error('unreadable');
        lines = got.map((t) => String(t ?? ''));
      } catch {
        ed.toast('Không đọc được tài liệu', 'err');
        return;
      }
    } else {
      if (file.size > FILE_BYTES_MAX) {
        ed.toast(`Tệp quá lớn để chèn (tối đa ${FILE_BYTES_MAX / 1024 / 1024} MB): ${name}`, 'err');
        return;
      }
      lines = textLines(await file.text());
    }
    const cut = lines.length > FILE_LINES_MAX;
    lines = lines.slice(0, FILE_LINES_MAX);
    this.insertLines(lines);
    ed.toast(`Đã chèn ${lines.length} đoạn từ ${name}${cut ? ` (bỏ phần sau ${FILE_LINES_MAX} đoạn)` : ''}`, cut ? 'err' : 'ok');
  }

  /** A workbook's first sheet or a CSV file as a table at the caret: the header and up to 1000 rows. */
  async insertSheetFile(file, name, ext) {
    const ed = this.ed;
    if (file.size > FILE_BYTES_MAX) {
      ed.toast(`Tệp quá lớn để chèn (tối đa ${FILE_BYTES_MAX / 1024 / 1024} MB): ${name}`, 'err');
      return false;
    }
    let text;
    try {
      if (ext === 'xlsx') {
        const r = await fetch('/xlsx-to-csv', { method: 'POST', body: await file.arrayBuffer() });
        if (!r.ok) throw new Error('unreadable');
        text = await r.text();
      } else {
        text = await file.text();
      }
    } catch {
      ed.toast('Không đọc được bảng tính', 'err');
      return false;
    }
    const list = parseCsv(text);
    if (!list.columns.length) {
      ed.toast('Bảng tính trống', 'err');
      return false;
    }
    const lines = tableLines(list);
    if (!this.v.caret) return false;
    if (this.v.texts()[this.v.caret.p]) ed.editing.enterKey();
    const first = this.v.caret.p;
    this.insertLines(lines);
    return ed.bake({ table: JSON.stringify({ op: 'fromtext', para: first, r1: first + lines.length - 1 }) }, `Đã chèn bảng từ ${name}`);
  }

  wordCountDialog() {
    const c = wordCount(this.v.texts(), this.v.pages ? this.v.pages.length : 1);
    return this.ed.formDialog('Đếm từ', [
      { type: 'info', label: 'Số trang', value: c.pages },
      { type: 'info', label: 'Số từ', value: c.words },
      { type: 'info', label: 'Ký tự (không tính khoảng trắng)', value: c.noSpaces },
      { type: 'info', label: 'Ký tự (có khoảng trắng)', value: c.withSpaces },
      { type: 'info', label: 'Đoạn văn', value: c.paras },
    ], { ok: 'Đóng' });
  }

  // ---- panes

  toggleNavPane() {
    if (this.nav) {
      this.nav.remove();
      this.nav = null;
      return;
    }
    this.nav = sidePane('navpane', 'Điều hướng', () => { this.nav = null; });
    this.renderNavPane();
  }

  renderNavPane() {
    if (!this.nav) return;
    const body = this.nav.body;
    body.replaceChildren();
    const texts = this.v.texts();
    const heads = this.heads();
    if (!heads.length) {
      const p = document.createElement('p');
      p.textContent = 'Chưa có đầu mục. Dùng kiểu Đầu mục 1–3 để tạo dàn ý.';
      body.append(p);
      return;
    }
    for (const [p, level] of heads) {
      const t = [...String(texts[p] ?? '').trim()].slice(0, 80).join('') || '(trống)';
      const b = paneButton(t, () => this.v.placeCaret({ p, ch: 0 }));
      b.className = 'navhead';
      b.style.paddingLeft = `${8 + (Math.max(1, level) - 1) * 14}px`;
      body.append(b);
    }
  }

  toggleOutlinePane() {
    if (this.outline) {
      this.outline.remove();
      this.outline = null;
      return;
    }
    this.outline = sidePane('outlinepane', 'Dàn ý', () => { this.outline = null; });
    this.renderOutlinePane();
  }

  renderOutlinePane() {
    if (!this.outline) return;
    const body = this.outline.body;
    body.replaceChildren();
    const texts = this.v.texts();
    const levels = new Map(this.heads());
    texts.forEach((text, p) => {
      const level = levels.get(p) || 0;
      if (!level && !text.trim()) return;
      const row = document.createElement('div');
      row.className = 'outlinerow';
      row.style.paddingLeft = `${level ? (level - 1) * 14 : 44}px`;
      const label = document.createElement('span');
      label.textContent = [...text.trim()].slice(0, 70).join('') || '(trống)';
      row.append(paneButton('◀', () => this.stepLevel(p, level, -1), 'Nâng cấp'),
        paneButton('▶', () => this.stepLevel(p, level, 1), 'Hạ cấp'), label);
      body.append(row);
    });
  }

  stepLevel(p, level, dir) {
    if (!this.m || !this.v.texts()[p]) return;
    const to = outlineStep(level, dir);
    if (to === (level >= 1 && level <= 3 ? level : 0)) return;
    const s = STYLE_PRESETS[to ? `h${to}` : 'normal'];
    this.ed.fmt.paraAttr0(p, { sz: s.pt * 2, bold: s.bold, color: s.color, pstyle: s.id });
    this.ed.afterCommand();
    setTimeout(() => this.renderOutlinePane(), 600);
  }

  /** The panes follow each layout. */
  afterLayout() {
    this.renderNavPane();
  }

  // ---- files and windows

  async saveAsTemplate() {
    const ed = this.ed;
    if (!this.m) return;
    ed.status('đang lưu mẫu');
    try {
      const r = await fetch('/save', { method: 'POST', headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ ops: ed.engineSeq(), template: true }) });
      if (!r.ok) throw new Error(String(r.status));
      ed.download(new Uint8Array(await r.arrayBuffer()), templateName(ed.docName()));
      ed.status('đã lưu mẫu .dotx');
    } catch {
      ed.status('lỗi lưu mẫu');
      ed.toast('Không lưu được mẫu', 'err');
    }
  }
}

/** The commands by id. */
export function docToolCommands(ed) {
  const hasModel = (ctx) => !!ctx.model;
  const T = () => ed.tools || (ed.tools = new DocTools(ed));
  const cmd = (run) => ({ run, enabled: hasModel });
  return {
    'insert.quickParts': cmd(() => T().quickPartsMenu()),
    'insert.saveQuickPart': cmd(() => T().saveQuickPart()),
    'insert.textFromFile': cmd(() => T().insertTextFromFile()),
    'insert.object': cmd(() => T().insertTextFromFile('.docx,.txt,.md,.xlsx,.csv,.png,.jpg,.jpeg,.gif')),
    'review.wordCount': cmd(() => T().wordCountDialog()),
    'view.navigationPane': { run: () => T().toggleNavPane(), checked: () => !!(ed.tools && ed.tools.nav) },
    'view.outline': { run: () => T().toggleOutlinePane(), enabled: hasModel, checked: () => !!(ed.tools && ed.tools.outline) },
    'file.saveTemplate': cmd(() => T().saveAsTemplate()),
  };
}
