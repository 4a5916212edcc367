// Shapes, text boxes and word art: inserted at the caret's paragraph through the native side, a
// shape selected by a click inside its box (a dashed outline), its format changed through the
// native side, and a shape's link opened with Ctrl (or ⌘) and a click: web and mail addresses
// only, handed to the desktop (the window never leaves the application) or to a new tab.
/** Whether a shape's link may be opened: http:, https: or mailto: with something after it. */
export function openableLink(link) {
  const s = String(link ?? '').trim();
  return /^(https?:\/\/[^\s]+|mailto:[^\s]+)$/i.test(s) ? s : null;
}

/** Opens a link outside the page: through the desktop shell, else in a new tab of the browser. */
export function openExternal(url, w = globalThis) {
  const bridge = w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.zazaOpenLink;
  if (bridge) bridge.postMessage(url);
  else w.open(url, '_blank', 'noopener');
}

/**
 * The text box and word art spec of the dialog's answer: lines split at ";", size in points,
 * the width (240 for a text box; for word art from the text's length) and the height from the
 * lines, in pixels.
 */
export function textShapeSpec(kind, text, size, color) {
  const lines = String(text ?? '').split(';');
  const body = lines.join('\n');
  const w = kind === 'wordart' ? Math.min(620, Math.max(120, Math.round(body.length * size * 0.75))) : 240;
  const h = Math.round(lines.length * size * 1.35 * 96 / 72 + 16);
  return { kind, text: body, size, color, w, h };
}

/** The shape box under a point of page pg, or null. */
export function shapeAt(boxes, pg, x, y) {
  for (let i = boxes.length - 1; i >= 0; i--) {
    const b = boxes[i];
    if (b.pg === pg && x >= b.x && x <= b.x + b.w && y >= b.y && y <= b.y + b.h) return b;
  }
  return null;
}

export class Shapes {
  constructor(ed) {
    this.ed = ed;
    const v = ed.view;
    v.shapeSel = null;
    if (Array.isArray(v.mouseHandlers)) v.mouseHandlers.push((e, pg, pt) => this.onMouse(e, pg, pt));
  }

  onMouse(e, pg, pt) {
    const v = this.ed.view;
    const box = v.geom ? shapeAt(v.geom.shapeBoxes, pg, pt.x, pt.y) : null;
    if (!box) {
      if (v.shapeSel) {
        v.shapeSel = null;
        v.repaintAll();
      }
      return false;
    }
    e.preventDefault();
    const link = openableLink(box.link);
    if ((e.ctrlKey || e.metaKey) && link) {
      openExternal(link);
      return true;
    }
    v.shapeSel = { pg: box.pg, id: box.id, x: box.x, y: box.y, w: box.w, h: box.h };
    v.repaintAll();
    return true;
  }

  /** The caret's paragraph, or null after telling the user. */
  caretPara() {
    const v = this.ed.view;
    if (!this.ed.editing.model || !v.caret) {
      this.ed.toast('Đặt con trỏ vào đoạn cần chèn', 'err');
      return null;
    }
    return v.caret.p;
  }

  insertShape(spec, label) {
    const para = this.caretPara();
    if (para === null) return Promise.resolve(false);
    // The native side reads the member as a JSON text.
    return this.ed.bake({ shape: JSON.stringify({ para, ...spec }) }, label);
  }

  async textDialog(kind) {
    if (this.caretPara() === null) return;
    const art = kind === 'wordart';
    const values = await this.ed.formDialog(art ? 'Chữ nghệ thuật' : 'Hộp văn bản', [
      { type: 'text', key: 'text', label: 'Nội dung (xuống dòng bằng ;)', value: art ? 'Tiêu đề' : '' },
      { type: 'number', key: 'size', label: 'Cỡ chữ', value: art ? 36 : 12, min: 6, max: 120, unit: 'pt' },
      { type: 'color', key: 'color', label: 'Màu chữ', value: art ? '#2F5496' : '#000000' },
    ], { ok: 'Chèn' });
    if (!values) return;
    const size = Math.min(120, Math.max(6, Number.isFinite(values.size) ? values.size : art ? 36 : 12));
    const color = String(values.color || '').replace('#', '').toUpperCase();
    await this.insertShape(textShapeSpec(kind, values.text, size, color), art ? 'Đã chèn chữ nghệ thuật' : 'Đã chèn hộp văn bản');
  }

  /** A format of the selected shape ("fill=…", "line=…;lw=…", …) through the native side. */
  shapeFmt(spec, label = 'Đã định dạng hình') {
    const sel = this.selected();
    if (!sel) return Promise.resolve(false);
    return this.ed.bake({ shapefmt: `${sel.id}|${spec}` }, label);
  }

  /** The selected shape, or null after telling the user. */
  selected() {
    const sel = this.ed.view.shapeSel;
    if (!sel) this.ed.toast('Chọn một hình / hộp văn bản trước (bấm vào nó)', 'err');
    return sel || null;
  }
}

const SHAPE_NAMES = { rectangle: 'hình chữ nhật', roundedRectangle: 'hình chữ nhật bo góc', ellipse: 'hình bầu dục',
  triangle: 'tam giác', diamond: 'hình thoi', arrow: 'mũi tên', star: 'ngôi sao', line: 'đường thẳng' };
// The shape dialog's choices.
const SHAPE_CHOICES = [['rectangle', 'Hình chữ nhật'], ['roundedRectangle', 'Chữ nhật bo góc'], ['ellipse', 'Hình bầu dục'],
  ['triangle', 'Tam giác'], ['diamond', 'Hình thoi'], ['arrow', 'Mũi tên'], ['star', 'Ngôi sao'], ['line', 'Đường thẳng']];

const given = (v) => v !== undefined && v !== null && !(typeof v === 'string' && v.startsWith('{'));

/**
 * A fill or outline colour parameter: six upper-case hexadecimal digits, 'none' for an empty or
 * non-text colour, 'dialog' when none is given (absent, or a placeholder), null for a text that
 * names no colour (it would be written into the package as it stands).
 */
export function shapeColor(params) {
  if (!params || !Object.hasOwn(params, 'color') || (typeof params.color === 'string' && params.color.startsWith('{'))) return 'dialog';
  const c = params.color;
  if (typeof c !== 'string' || !c.trim()) return 'none';
  const h = c.trim().replace(/^#/, '').toUpperCase();
  return /^[0-9A-F]{6}$/.test(h) ? h : null;
}

/** The format spec of the fill or outline dialog's answer. */
export function shapeColorAnswer(kind, v) {
  const h = String(v.color || '').replace(/^#/, '').toUpperCase();
  const colour = /^[0-9A-F]{6}$/.test(h) ? h : 'none';
  if (kind === 'fill') return `fill=${v.none ? 'none' : colour}`;
  if (v.none || colour === 'none') return 'line=none';
  const width = Math.min(12, Math.max(0.25, Number(v.width) || 1));
  return `line=${colour};lw=${Math.round(width * 12700)}`;
}

const COLOR_DIALOGS = {
  fill: { title: 'Màu tô hình', label: 'Đã đổi màu tô', fields: [
    { type: 'color', key: 'color', label: 'Màu', value: '#DAE3F3' },
    { type: 'check', key: 'none', label: 'Không tô', value: false }] },
  line: { title: 'Đường viền hình', label: 'Đã đổi đường viền', fields: [
    { type: 'color', key: 'color', label: 'Màu', value: '#2F5496' },
    { type: 'check', key: 'none', label: 'Không viền', value: false },
    { type: 'number', key: 'width', label: 'Độ dày', value: 1, min: 0.25, max: 12, step: 0.25, unit: 'pt' }] },
};

/** The shape commands by id. */
export function shapeCommands(ed) {
  const sh = ed.shapes || (ed.shapes = new Shapes(ed));
  const has = () => !!ed.editing.model;
  // A colour given goes to the selected shape; without one the dialog asks for it first.
  const colorCmd = (kind) => ({
    accepts: (params) => shapeColor(params) !== null,
    run: async (ctx, params) => {
      const c = shapeColor(params);
      const d = COLOR_DIALOGS[kind];
      if (c === null) return false;
      if (c !== 'dialog') return sh.shapeFmt(`${kind}=${c}`, d.label);
      if (!sh.selected()) return false;
      const v = await ed.formDialog(d.title, d.fields, { ok: 'Áp dụng' });
      return v ? sh.shapeFmt(shapeColorAnswer(kind, v), d.label) : false;
    },
    enabled: has,
  });
  return {
    'insert.shape': {
      accepts: (params) => !given(params.kind) || Object.hasOwn(SHAPE_NAMES, params.kind),
      run: async (ctx, params) => {
        if (given(params.kind)) {
          if (!Object.hasOwn(SHAPE_NAMES, params.kind)) return false;
          return sh.insertShape({ kind: params.kind }, `Đã chèn ${SHAPE_NAMES[params.kind]}`);
        }
        if (sh.caretPara() === null) return false;
        const v = await ed.formDialog('Chèn hình', [
          { type: 'select', key: 'kind', label: 'Hình', value: 'rectangle', options: SHAPE_CHOICES },
          { type: 'text', key: 'text', label: 'Chữ trong hình (tuỳ chọn)', value: '' },
        ], { ok: 'Chèn' });
        if (!v || !Object.hasOwn(SHAPE_NAMES, v.kind)) return false;
        const text = String(v.text || '').trim();
        return sh.insertShape(text ? { kind: v.kind, text } : { kind: v.kind }, 'Đã chèn hình');
      },
      enabled: has,
    },
    'insert.textBox': { run: () => sh.textDialog('textbox'), enabled: has },
    'insert.wordArt': { run: () => sh.textDialog('wordart'), enabled: has },
    'shape.fill': colorCmd('fill'),
    'shape.outline': colorCmd('line'),
    'insert.canvas': {
      run: () => sh.insertShape({ kind: 'canvas' }, 'Đã chèn khung vẽ'),
      enabled: has,
    },
    'shape.link': {
      run: async () => {
        const sel = sh.selected();
        if (!sel) return false;
        const box = ed.view.geom?.shapeBoxes?.find((b) => b.id === sel.id);
        const answer = await ed.ask('Liên kết cho hình', 'Ctrl/⌘ + bấm vào hình để mở liên kết. Để trống = bỏ liên kết.',
          { placeholder: 'https://…', value: box && typeof box.link === 'string' ? box.link : '' }, 'Áp dụng');
        if (answer === null || answer === undefined) return false;
        const a = shapeLinkAnswer(answer);
        if (a.error) {
          ed.toast(a.error, 'err');
          return false;
        }
        return sh.shapeFmt(a.spec, a.label);
      },
      enabled: has,
    },
    ...Object.fromEntries(Object.entries(SHAPE_CHOICE_FORMATS).map(([id, f]) => [id, {
      run: async (ctx, params) => {
        const spec = shapeChoiceSpec(id, params);
        if (spec !== 'dialog') return sh.shapeFmt(spec, f.toast);
        if (!sh.selected()) return false;
        const v = await ed.formDialog(f.title, [{ type: 'select', key: 'code', label: f.label, value: f.value, options: f.options }],
          { ok: 'Áp dụng' });
        if (!v || !f.options.some(([k]) => k === v.code)) return false;
        return sh.shapeFmt(`${f.key}=${v.code}`, f.toast);
      },
      enabled: has,
    }])),
    'arrange.bringForward': {
      run: (ctx, params) => sh.shapeFmt(`z=${zOrder(params, 'forward')}`, 'Đã đưa hình lên trên'),
      enabled: has,
    },
    'arrange.sendBackward': {
      run: (ctx, params) => sh.shapeFmt(`z=${zOrder(params, 'backward')}`, 'Đã đưa hình xuống dưới'),
      enabled: has,
    },
  };
}

/** The text of a link as lower-case hexadecimal digits of its UTF-8 bytes. */
export function hexOfText(text) {
  return [...new TextEncoder().encode(text)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

/**
 * The answer of the shape link dialog as { spec, label } or { error }: a web or mail address is
 * linked (written as hexadecimal, so no character of it reaches the format string), an empty
 * answer removes the link, anything else is refused.
 */
export function shapeLinkAnswer(answer) {
  const s = String(answer ?? '').trim();
  if (!s) return { spec: 'link=none', label: 'Đã bỏ liên kết' };
  if (!/^(https?:\/\/|mailto:)/i.test(s)) return { error: 'Chỉ nhận địa chỉ http(s):// hoặc mailto:' };
  return { spec: `link=${hexOfText(s)}`, label: 'Đã gắn liên kết cho hình' };
}

// The shape formats that take a value from their control or their dialog: the value's code, the
// dialog (title, the select's label, its choices and default) and the toast.
const SHAPE_CHOICE_FORMATS = {
  'shape.effects': {
    codes: { shadow: 'on', none: 'off' }, key: 'shadow', title: 'Hiệu ứng hình', label: 'Bóng đổ', value: 'on',
    options: [['on', 'Bóng đổ dưới phải'], ['off', 'Không']], toast: 'Đã đổi hiệu ứng hình',
  },
  'shape.textDirection': {
    codes: { horz: 'horz', vert: 'vert', vert270: 'vert270' }, key: 'vert', title: 'Hướng chữ', label: 'Hướng',
    value: 'vert270', options: [['horz', 'Ngang'], ['vert', 'Xoay 90°'], ['vert270', 'Xoay 270°']], toast: 'Đã đổi hướng chữ',
  },
  'shape.alignText': {
    codes: { top: 't', middle: 'ctr', center: 'ctr', bottom: 'b' }, key: 'valign', title: 'Căn chữ trong hình',
    label: 'Căn', value: 'ctr', options: [['t', 'Trên'], ['ctr', 'Giữa'], ['b', 'Dưới']], toast: 'Đã căn chữ trong hình',
  },
};

/** The shape format a choice command's parameters give ("shadow=on", …), or 'dialog'. */
export function shapeChoiceSpec(id, params = {}) {
  const f = SHAPE_CHOICE_FORMATS[id];
  const p = params && typeof params === 'object' ? params : {};
  const raw = id === 'shape.alignText' ? (p.value ?? p.align) : p.value;
  return typeof raw === 'string' && Object.hasOwn(f.codes, raw) ? `${f.key}=${f.codes[raw]}` : 'dialog';
}

const Z_VALUES = { front: 'front', back: 'back', inFront: 'infront', behind: 'behind' };

/** The stacking a bring-forward or send-backward command asks for: its value's, else one step. */
export function zOrder(params, step) {
  const v = params && params.value;
  return typeof v === 'string' && Object.hasOwn(Z_VALUES, v) ? Z_VALUES[v] : step;
}
