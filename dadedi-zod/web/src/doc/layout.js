// Page layout, header and footer, watermark and theme commands: each turns its parameters into one
// structural change of the package (a section spec, a header/footer spec, a watermark text or a
// theme id) that the native side bakes into the document. The readers are pure, so node tests
// them; a parameter outside a command's vocabulary is refused, and the ribbon shows the control
// as not supported instead of doing something else.
import { cutCodePoints } from '../ops/utf8.js';
import { hexColor } from './format.js';

// Margins in twips: top, bottom, left, right.
export const MARGINS = {
  normal: [1440, 1440, 1440, 1440], narrow: [720, 720, 720, 720], moderate: [1440, 1440, 1080, 1080],
  wide: [1440, 1440, 2880, 2880], nd30: [1134, 1134, 1701, 850], vezuzo2003: [1440, 1440, 1800, 1800],
};
// Paper sizes in twips, portrait: width, height.
export const PAPER = { A4: [11906, 16838], A5: [8391, 11906], A3: [16838, 23811], Letter: [12240, 15840], Legal: [12240, 20160] };

// The Vietnamese watermarks of the English presets.
const WATERMARKS = { DRAFT: 'BẢN NHÁP', CONFIDENTIAL: 'MẬT', 'DO NOT COPY': 'KHÔNG SAO CHÉP', SAMPLE: 'MẪU', ASAP: 'HỎA TỐC', URGENT: 'KHẨN' };
const WATERMARK_CHOICES = ['BẢN NHÁP', 'MẪU', 'MẬT', 'KHẨN', 'KHÔNG SAO CHÉP'];

export const THEMES = [['vezuzo', 'Vezuzo'], ['vezuzo2007', 'Vezuzo 2007'], ['hanhchinh', 'Hành chính (Times New Roman)'],
  ['xanhlam', 'Xanh lam'], ['xanhla', 'Xanh lục'], ['docam', 'Đỏ cam']];

const LINE_NUMBERS = {
  none: ['lnnum=0', 'Đã tắt số dòng'],
  continuous: ['lnnum=1;lnrestart=continuous', 'Đã bật số dòng'],
  restartPage: ['lnnum=1', 'Đã bật số dòng'],
  restartSection: ['lnnum=1;lnrestart=newSection', 'Đã bật số dòng'],
};

const isText = (v) => typeof v === 'string';
const given = (v) => v !== undefined && v !== null && !(isText(v) && v.startsWith('{'));
/** Twips of a length in centimetres. */
export const twipsOfCm = (cm) => Math.round((cm / 2.54) * 1440);

/** The watermark text of a preset or typed text, trimmed and cut to 60 characters ('' = none). */
export function watermarkText(text) {
  if (!isText(text)) return '';
  const t = text.trim();
  return cutCodePoints(WATERMARKS[t] || t, 60);
}

/** The theme id a name picks (an id, or a label, compared lower-case without white space), or ''. */
export function themeId(name) {
  if (!isText(name)) return '';
  const norm = (s) => s.toLowerCase().replace(/\s+/g, '');
  const n = norm(name);
  const hit = THEMES.find(([id, label]) => id === n || norm(label) === n);
  return hit ? hit[0] : '';
}

/** The section spec of the line-numbering dialog's answer. */
export function lineNumberSpec(by, restart, distanceCm) {
  let s = `lnnum=${Math.max(1, Math.round(Number(by) || 1))};lnrestart=${restart}`;
  if (Number(distanceCm) > 0) s += `;lndist=${twipsOfCm(Number(distanceCm))}`;
  return s;
}

/** A page colour as six upper-case hexadecimal digits ("#" stripped), or '' when it is none. */
const pageColorHex = (v) => (isText(v) && hexColor(v)) || '';

/**
 * The change a command's parameters ask for: { change, label } for the native side, 'dialog'
 * when the command asks the user first, or null when the parameters are outside its vocabulary.
 * `page` is the page's size ({ w, h }) when known; `info` what the native side says of the open
 * document (`pgborder`, `evenodd`), for the commands that switch a page setting on or off.
 */
export function layoutChange(id, params = {}, page = null, info = null) {
  const p = params && typeof params === 'object' ? params : {};
  switch (id) {
    case 'design.pageColor': {
      if (!Object.hasOwn(p, 'color') || (isText(p.color) && p.color.startsWith('{'))) return 'dialog';
      // A text that names no colour would be written into the package as it stands: refused.
      const hex = pageColorHex(p.color);
      if (hex) return { change: { sect: `bg=${hex}` }, label: 'Đã đặt màu trang' };
      if (isText(p.color) && p.color.trim()) return null;
      return { change: { sect: 'bg=none' }, label: 'Đã bỏ màu trang' };
    }
    case 'design.pageBorders':
      return info && info.pgborder
        ? { change: { sect: 'pgborder=none' }, label: 'Đã bỏ viền trang' }
        : { change: { sect: 'pgborder=box' }, label: 'Đã thêm viền trang' };
    case 'layout.differentOddEven':
      return info && info.evenodd
        ? { change: { evenodd: 'off' }, label: 'Đã tắt trang chẵn/lẻ khác nhau' }
        : { change: { evenodd: 'on' }, label: 'Đã bật trang chẵn/lẻ khác nhau — sửa đầu/chân trang để chọn trang chẵn' };
    case 'layout.margins': {
      const m = MARGINS[p.preset];
      if (!m) return null;
      return { change: { sect: `top=${m[0]};bottom=${m[1]};left=${m[2]};right=${m[3]}` }, label: 'Đã đổi lề trang' };
    }
    case 'layout.orientation':
      if (p.value !== 'portrait' && p.value !== 'landscape') return null;
      return { change: { sect: `orient=${p.value}` }, label: p.value === 'portrait' ? 'Trang dọc' : 'Trang ngang' };
    case 'layout.size': {
      if (!Object.prototype.hasOwnProperty.call(PAPER, p.name)) return null;
      const [w, h] = PAPER[p.name];
      // A landscape page stays landscape on the new paper.
      const wide = page && page.w > page.h;
      return { change: { sect: wide ? `w=${h};h=${w}` : `w=${w};h=${h}` }, label: `Khổ giấy ${p.name}` };
    }
    case 'layout.columns': {
      const n = Number(p.count);
      if (!Number.isInteger(n) || n < 1 || n > 3) return null;
      return { change: { sect: `cols=${n}` }, label: `${n} cột` };
    }
    case 'layout.lineNumbers': {
      if (!given(p.value)) return 'dialog';
      const row = LINE_NUMBERS[p.value];
      return row ? { change: { sect: row[0] }, label: row[1] } : null;
    }
    case 'design.watermark': {
      if (p.remove) return { change: { watermark: '' }, label: 'Đã bỏ hình mờ' };
      if (!given(p.text)) return 'dialog';
      const text = watermarkText(p.text);
      return text ? { change: { watermark: text }, label: `Đã thêm hình mờ “${text}”` } : null;
    }
    case 'insert.pageNumber': {
      if (p.position !== 'top' && p.position !== 'bottom') return null;
      if (p.nd30) return { change: { hf: 'header:pagenum-nd30' }, label: 'Đã đánh số trang theo NĐ 30 (từ trang 2)' };
      const align = ['left', 'center', 'right'].includes(p.align) ? p.align : given(p.align) ? null : 'center';
      if (!align) return null;
      const mode = p.format === 'x of y' ? 'pagenum-of' : 'pagenum';
      return { change: { hf: `${p.position === 'top' ? 'header' : 'footer'}:${mode}:${align}` }, label: 'Đã chèn số trang' };
    }
    case 'insert.header':
    case 'insert.footer':
      // The blank presets ask for the text: one part, or left | centre | right.
      if (p.preset === 'blank' || p.preset === 'blankThree') {
        return { edit: id === 'insert.header' ? 'header' : 'footer', three: p.preset === 'blankThree' };
      }
      if (p.preset !== 'pageNumber') return null;
      return { change: { hf: `${id === 'insert.header' ? 'header' : 'footer'}:pagenum:center` }, label: 'Đã chèn số trang' };
    case 'insert.removeHeader':
      return { change: { hf: 'header:remove' }, label: 'Đã xoá đầu trang' };
    case 'insert.removeFooter':
      return { change: { hf: 'footer:remove' }, label: 'Đã xoá chân trang' };
    case 'layout.differentFirstPage':
      return info && info.titlepg
        ? { change: { sect: 'titlepg=0' }, label: 'Bỏ trang đầu khác' }
        : { change: { sect: 'titlepg=1' }, label: 'Trang đầu khác' };
    case 'layout.verticalAlign':
      return VALIGNS.includes(p.value) ? verticalAlignChange(p.value) : 'dialog';
    case 'layout.pageNumberFormat':
    case 'hf.position':
    case 'references.noteOptions':
      return 'dialog';
    case 'design.theme':
    case 'design.themeColors': {
      if (!given(p.name)) return 'dialog';
      const t = themeId(p.name);
      if (!t) return 'dialog';
      return id === 'design.theme'
        ? { change: { theme: t }, label: 'Đã đổi chủ đề' }
        : { change: { theme: `${t}:colors` }, label: 'Đã đổi bảng màu chủ đề' };
    }
    default:
      return null;
  }
}

const VALIGNS = ['top', 'center', 'bottom', 'both'];
const verticalAlignChange = (v) => ({ change: { sect: `valign=${v}` }, label: 'Đã căn chữ theo chiều dọc trang' });

const PAGE_NUMBER_KINDS = ['decimal', 'lowerRoman', 'upperRoman', 'lowerLetter', 'upperLetter'];
const NOTE_KINDS = [...PAGE_NUMBER_KINDS, 'chicago'];
const NOTE_LABELS = { decimal: '1, 2, 3', lowerRoman: 'i, ii, iii', upperRoman: 'I, II, III', lowerLetter: 'a, b, c',
  upperLetter: 'A, B, C', chicago: '*, †, ‡, §' };
// A number of a dialog's answer held to its field's range (the low end when it is no number).
const within = (v, lo, hi) => {
  const n = Number(v);
  return Number.isFinite(n) ? Math.min(hi, Math.max(lo, n)) : lo;
};
const oneOf = (v, list, fallback) => (list.includes(v) ? v : fallback);

/** The section spec of the page-number format dialog's answer. */
export function pageNumberSpec(kind, start) {
  return `pnfmt=${oneOf(kind, PAGE_NUMBER_KINDS, 'decimal')};pnstart=${Math.max(0, Math.round(within(start, 0, 9999)))}`;
}

/** The section spec of the note options dialog's answer. */
export function noteOptionsSpec(footnotes, start, endnotes) {
  return `fnfmt=${oneOf(footnotes, NOTE_KINDS, 'decimal')};fnstart=${Math.max(1, Math.round(within(start, 1, 999)))}`
    + `;enfmt=${oneOf(endnotes, NOTE_KINDS, 'lowerRoman')}`;
}

/** The section spec of the header and footer distances in centimetres. */
export function hfPositionSpec(headerCm, footerCm) {
  return `header=${twipsOfCm(within(headerCm, 0, 10))};footer=${twipsOfCm(within(footerCm, 0, 10))}`;
}

// The dialogs of the commands that ask first: title, fields, and the change of the answer.
const DIALOGS = {
  'layout.verticalAlign': {
    title: 'Căn dọc trang',
    fields: [{ key: 'value', type: 'select', label: 'Căn', value: 'center',
      options: [['top', 'Trên'], ['center', 'Giữa'], ['bottom', 'Dưới'], ['both', 'Đều hai đầu']] }],
    answer: (v) => (VALIGNS.includes(v.value) ? verticalAlignChange(v.value) : null),
  },
  'layout.pageNumberFormat': {
    title: 'Định dạng số trang',
    fields: [
      { key: 'kind', type: 'select', label: 'Kiểu số', value: 'decimal',
        options: PAGE_NUMBER_KINDS.map((k) => [k, `${NOTE_LABELS[k]}, …`]) },
      { key: 'start', type: 'number', label: 'Bắt đầu từ (0 = nối tiếp)', value: 0, min: 0, max: 9999, step: 1 },
    ],
    answer: (v) => ({ change: { sect: pageNumberSpec(v.kind, v.start) }, label: 'Đã định dạng số trang' }),
  },
  'hf.position': {
    title: 'Vị trí đầu trang / chân trang',
    fields: [
      { key: 'header', type: 'number', label: 'Đầu trang cách mép trên', value: 1.27, min: 0, max: 10, step: 0.01, unit: 'cm' },
      { key: 'footer', type: 'number', label: 'Chân trang cách mép dưới', value: 1.27, min: 0, max: 10, step: 0.01, unit: 'cm' },
    ],
    answer: (v) => ({ change: { sect: hfPositionSpec(v.header, v.footer) }, label: 'Đã đặt vị trí đầu/chân trang' }),
  },
  'references.noteOptions': {
    title: 'Chú thích',
    fields: [
      { key: 'fn', type: 'select', label: 'Chú thích cuối trang', value: 'decimal', options: NOTE_KINDS.map((k) => [k, NOTE_LABELS[k]]) },
      { key: 'start', type: 'number', label: 'Bắt đầu từ', value: 1, min: 1, max: 999, step: 1 },
      { key: 'en', type: 'select', label: 'Chú thích cuối văn bản', value: 'lowerRoman',
        options: ['lowerRoman', 'decimal', 'upperRoman', 'lowerLetter', 'upperLetter', 'chicago'].map((k) => [k, NOTE_LABELS[k]]) },
    ],
    answer: (v) => ({ change: { sect: noteOptionsSpec(v.fn, v.start, v.en) }, label: 'Đã đổi định dạng chú thích' }),
  },
  'layout.lineNumbers': {
    title: 'Số dòng',
    fields: [
      { key: 'by', type: 'number', label: 'Đánh số mỗi', value: 1, min: 1, max: 100, step: 1, unit: 'dòng' },
      { key: 'restart', type: 'select', label: 'Bắt đầu lại', value: 'newPage',
        options: [['newPage', 'Mỗi trang'], ['newSection', 'Mỗi phần'], ['continuous', 'Liên tục']] },
      { key: 'dist', type: 'number', label: 'Cách chữ (0 = tự động)', value: 0, min: 0, max: 5, step: 0.05, unit: 'cm' },
    ],
    answer: (v) => ({ change: { sect: lineNumberSpec(v.by, v.restart, v.dist) }, label: 'Đã bật số dòng' }),
  },
  'design.watermark': {
    title: 'Hình mờ',
    fields: [
      { key: 'preset', type: 'select', label: 'Mẫu', value: 'BẢN NHÁP',
        options: [...WATERMARK_CHOICES.map((w) => [w, w]), ['', '(chữ tự nhập)']] },
      { key: 'text', type: 'text', label: 'Chữ tự nhập', value: '' },
    ],
    answer: (v) => {
      const text = watermarkText(String(v.text || '').trim() || String(v.preset || ''));
      return text ? { change: { watermark: text }, label: `Đã thêm hình mờ “${text}”` } : null;
    },
  },
  'design.pageColor': {
    title: 'Màu trang',
    fields: [
      { key: 'color', type: 'color', label: 'Màu nền trang', value: '#FFFFFF' },
      { key: 'none', type: 'check', label: 'Không màu (giấy trắng)', value: false },
    ],
    answer: (v) => {
      const hex = v.none ? '' : pageColorHex(v.color);
      return { change: { sect: `bg=${hex || 'none'}` }, label: 'Đã cập nhật màu trang' };
    },
  },
  'design.theme': {
    title: 'Chủ đề',
    fields: [{ key: 'name', type: 'select', label: 'Chủ đề', value: 'vezuzo', options: THEMES }],
    answer: (v) => layoutChange('design.theme', { name: v.name }),
  },
  'design.themeColors': {
    title: 'Màu chủ đề',
    fields: [{ key: 'name', type: 'select', label: 'Bảng màu', value: 'vezuzo', options: THEMES }],
    answer: (v) => layoutChange('design.themeColors', { name: v.name }),
  },
};

// The switches whose state the native side reports of the open document, by the member it uses.
const SWITCHES = { 'design.pageBorders': 'pgborder', 'layout.differentOddEven': 'evenodd', 'layout.differentFirstPage': 'titlepg' };

/** The commands by id; `ed` gives bake, pageSize, docInfo and formDialog. */
export function layoutCommands(ed) {
  const hasModel = (ctx) => !!ctx.model;
  const page = () => (ed.pageSize ? ed.pageSize() : null);
  const info = () => (ed.docInfo ? ed.docInfo() : null);
  // What a switch reads: the native side's report, and the layout's first page (whether it differs).
  const state = (id) => (id === 'layout.differentFirstPage' ? page() : info());
  const apply = (c) => {
    if (c && c.edit) return ed.pageSetup ? ed.pageSetup.editHf(c.edit, c.three) : false;
    return c && c !== 'dialog' && ed.bake ? ed.bake(c.change, c.label) : false;
  };
  // A paper size keeps the page's orientation: it waits for the layout to tell it. A switch waits
  // for the document's state, so that it never turns on what is on already.
  const enabled = (id) => {
    if (id === 'layout.size') return (ctx) => hasModel(ctx) && !!page();
    if (SWITCHES[id]) return (ctx) => hasModel(ctx) && !!state(id);
    return hasModel;
  };
  const entry = (id) => ({
    enabled: enabled(id),
    ...(SWITCHES[id] ? { checked: () => !!(state(id) && state(id)[SWITCHES[id]]) } : {}),
    accepts: (params) => layoutChange(id, params, page()) !== null,
    run: async (ctx, params) => {
      const c = layoutChange(id, params, page(), state(id));
      if (c !== 'dialog') return apply(c);
      const d = DIALOGS[id];
      if (!d || !ed.formDialog) return false;
      const v = await ed.formDialog(d.title, d.fields, { ok: 'Áp dụng' });
      return v ? apply(d.answer(v)) : false;
    },
  });
  const ids = ['layout.margins', 'layout.orientation', 'layout.size', 'layout.columns', 'layout.lineNumbers',
    'design.watermark', 'insert.pageNumber', 'insert.header', 'insert.footer', 'insert.removeHeader',
    'insert.removeFooter', 'design.theme', 'design.themeColors', 'design.pageColor', 'design.pageBorders',
    'layout.differentOddEven', 'layout.differentFirstPage', 'layout.verticalAlign', 'layout.pageNumberFormat', 'hf.position',
    'references.noteOptions'];
  return Object.fromEntries(ids.map((id) => [id, entry(id)]));
}
