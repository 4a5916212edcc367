// Pictures in the document: inserting one from a file (its bytes must be a PNG, JPEG or GIF
// picture, whatever its name says), selecting one with a click (outline and eight handles),
// resizing it by its bottom-right corner, its formats (size, crop, alternative text, border,
// wrapping, position) recorded as picture ops on the model, media changes baked by the native
// side, the pane of the pictures of the document and stepping from one to the next.
// A picture is known by its paragraph's node id and its index in that paragraph, so a selection
// survives edits above it.
import { bytesToBase64 } from '../model/b64.js';
import { pxToEmu, cmToPx, pxToCm } from './geometry.js';
import { icons, iconSvgText } from '../ribbon/icons.js';

/** The widest a picture is inserted, in CSS pixels. */
export const MAX_INSERT_W = 440;
/** The size given to a picture the page cannot decode. */
export const FALLBACK_SIZE = Object.freeze({ w: 240, h: 180 });
/** How near the bottom-right corner a press starts a resize, in page pixels. */
export const CORNER_GRAB = 24;
/** The narrowest a resize makes a picture, in page pixels. */
export const MIN_W = 24;

export const NEED_PICTURE = 'Chọn một hình ảnh trước (bấm vào hình)';
export const NOT_A_PICTURE = 'Tệp này không phải ảnh PNG, JPEG hay GIF — không chèn được';
const NO_PICTURES = 'Tài liệu chưa có hình ảnh.';

/**
 * The kind of picture the bytes hold, from their signature: "png", "jpeg" or "gif"; null for
 * anything else (a BMP, a WebP, a text). The name of the file is not asked.
 */
export function sniffImage(bytes) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes ?? []);
  const starts = (sig) => b.length >= sig.length && sig.every((v, i) => b[i] === v);
  if (starts([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) return 'png';
  if (starts([0xff, 0xd8, 0xff])) return 'jpeg';
  if (starts([0x47, 0x49, 0x46, 0x38]) && (b[4] === 0x37 || b[4] === 0x39) && b[5] === 0x61) return 'gif';
  return null;
}

/** The display size of a decoded picture: at most 440 CSS pixels wide, the aspect kept. */
export function insertSize(w, h) {
  if (!(w > 0) || !(h > 0)) return { ...FALLBACK_SIZE };
  if (w <= MAX_INSERT_W) return { w: Math.round(w), h: Math.round(h) };
  return { w: MAX_INSERT_W, h: Math.max(1, Math.round((h * MAX_INSERT_W) / w)) };
}

/**
 * The alternative text as a value of a picture format string: "%" first (so that the escapes that
 * follow are not escaped again), then ";" and "=", which separate its items; "|" ends the string,
 * so it becomes a space.
 */
export function escapeAlt(text) {
  return String(text ?? '').replace(/%/g, '%25').replace(/;/g, '%3B').replace(/=/g, '%3D').replace(/\|/g, ' ');
}

/** The alternative text of a spec value, read back as the engine reads it. */
export function unescapeAlt(value) {
  return String(value ?? '').replace(/%3B/g, ';').replace(/%3D/g, '=').replace(/%25/g, '%');
}

/** The crop spec from percentages per side (left, top, right, bottom), or null when all are 0. */
export function cropSpec(l, t, r, b) {
  const tenths = [l, t, r, b].map((v) => Math.round(Math.min(45, Math.max(0, Number(v) || 0)) * 10));
  return tenths.every((v) => v === 0) ? null : `crop=${tenths.join(',')}`;
}

/** The border spec: the colour in upper-case hex and the width in EMU (points × 12700). */
export function borderSpec(color, pt) {
  const hex = String(color ?? '').replace(/^#/, '').toUpperCase();
  const width = Math.min(12, Math.max(0.25, Number(pt) || 1));
  return `bdr=${/^[0-9A-F]{6}$/.test(hex) ? hex : '000000'},${Math.round(width * 12700)}`;
}

/** The size spec of a picture of w × h page pixels. */
export const sizeSpec = (w, h) => `w=${pxToEmu(w)};h=${pxToEmu(h)}`;

/**
 * Where a picture goes when aligned to the page's margins, in page pixels (never negative):
 * horizontally "left", "center" or "right", vertically "top", "middle" or "bottom"; "keep" (or
 * anything else) leaves that axis where the picture is.
 * @param {{w: number, h: number, ml: number, mt: number, mr: number, mb: number}} page
 * @param {{x: number, y: number, w: number, h: number}} pic
 */
export function alignedPos(page, pic, h, v) {
  let x = pic.x;
  let y = pic.y;
  const textW = page.w - page.ml - page.mr;
  const textH = page.h - page.mt - page.mb;
  if (h === 'left') x = page.ml;
  else if (h === 'center') x = page.ml + (textW - pic.w) / 2;
  else if (h === 'right') x = page.w - page.mr - pic.w;
  if (v === 'top') y = page.mt;
  else if (v === 'middle') y = page.mt + (textH - pic.h) / 2;
  else if (v === 'bottom') y = page.h - page.mb - pic.h;
  return { x: Math.max(0, x), y: Math.max(0, y) };
}

/** The position spec of a point of the page in page pixels. */
export const posSpec = ({ x, y }) => `posx=${Math.max(0, pxToEmu(x))};posy=${Math.max(0, pxToEmu(y))}`;

/** The nine positions on the page: label, horizontal and vertical alignment. */
export const POSITIONS = [
  ['tl', 'Trên trái', 'left', 'top'], ['tc', 'Trên giữa', 'center', 'top'], ['tr', 'Trên phải', 'right', 'top'],
  ['ml', 'Giữa trái', 'left', 'middle'], ['mc', 'Chính giữa trang', 'center', 'middle'], ['mr', 'Giữa phải', 'right', 'middle'],
  ['bl', 'Dưới trái', 'left', 'bottom'], ['bc', 'Dưới giữa', 'center', 'bottom'], ['br', 'Dưới phải', 'right', 'bottom'],
];

export const WRAPS = [
  ['inline', 'Cùng dòng với chữ'], ['square', 'Hình vuông'], ['tight', 'Sát hình'], ['topbottom', 'Trên và dưới'],
  ['behind', 'Sau chữ'], ['front', 'Trước chữ'],
];
const WRAP_SET = new Set(WRAPS.map(([k]) => k));

/**
 * The id of a video on the video site from its watch or short-link address (at least 6 letters,
 * digits, "_" or "-"), or null.
 */
export function videoId(url) {
  const m = /^https?:\/\/(?:www\.|m\.)?(?:youtube\.com\/watch\?(?:[^#]*&)?v=|youtu\.be\/)([A-Za-z0-9_-]{6,})/.exec(String(url ?? ''));
  return m ? m[1] : null;
}

/** The poster drawn for a video without a picture of its own: 560 × 315, a play button, the address. */
export function drawPoster(g, url) {
  g.fillStyle = '#1f1f1f';
  g.fillRect(0, 0, 560, 315);
  g.fillStyle = '#c00000';
  g.beginPath();
  g.roundRect(230, 122, 100, 70, 14);
  g.fill();
  g.fillStyle = '#fff';
  g.beginPath();
  g.moveTo(268, 138);
  g.lineTo(268, 176);
  g.lineTo(300, 157);
  g.closePath();
  g.fill();
  g.fillStyle = '#ddd';
  g.font = '16px sans-serif';
  g.textAlign = 'center';
  g.fillText(String(url).slice(0, 60), 280, 260);
}

/** The pictures of a layout in page and vertical order (then left to right). */
export function picturesInOrder(boxes) {
  return [...boxes].sort((a, b) => a.pg - b.pg || a.y - b.y || a.x - b.x);
}

/** The eight handles of a box: corners and middles of the sides, as centre points. */
export function handlePoints(b) {
  const xs = [b.x, b.x + b.w / 2, b.x + b.w];
  const ys = [b.y, b.y + b.h / 2, b.y + b.h];
  const out = [];
  for (const y of ys) for (const x of xs) if (!(x === xs[1] && y === ys[1])) out.push({ x, y });
  return out;
}

const OUTLINE = 'rgba(43,87,154,0.95)';
const HANDLE = 18;

/** The selection of a picture: a 3 px outline, eight white square handles; a resize's ghost. */
export function paintPictureSelection(g, box, ghost) {
  g.save();
  g.lineWidth = 3;
  g.strokeStyle = OUTLINE;
  g.strokeRect(box.x, box.y, box.w, box.h);
  for (const p of handlePoints(box)) {
    g.fillStyle = '#fff';
    g.fillRect(p.x - HANDLE / 2, p.y - HANDLE / 2, HANDLE, HANDLE);
    g.lineWidth = 2;
    g.strokeRect(p.x - HANDLE / 2, p.y - HANDLE / 2, HANDLE, HANDLE);
  }
  if (ghost) {
    g.setLineDash([10, 6]);
    g.lineWidth = 2;
    g.strokeRect(box.x, box.y, ghost.w, ghost.h);
  }
  g.restore();
}

/** The pictures of the editor. */
export class Pictures {
  constructor(ed) {
    this.ed = ed;
    this.sel = null; // { id, k }
    this.ghost = null;
    this.pane = null;
    // The colour a border-width command draws with, as the border dialog last set it.
    this.borderColor = '000000';
    this.paint = (g, pg) => {
      const b = this.box();
      if (b && b.pg === pg) paintPictureSelection(g, b, this.ghost);
    };
    ed.view.mouseHandlers.push((e, pg, pt) => this.onMouseDown(e, pg, pt));
  }

  get model() {
    return this.ed.editing.model;
  }

  /** The box of the selected picture in the current layout, or null. */
  box() {
    const m = this.model;
    if (!this.sel || !m) return null;
    const p = m.indexOfId(this.sel.id);
    if (p < 0) return null;
    return this.ed.view.geom.imgBoxes.find((b) => b.p === p && b.k === this.sel.k) || null;
  }

  /** Selects the picture of a box (null clears the selection). */
  select(box) {
    const v = this.ed.view;
    const m = this.model;
    const aids = (v.o.viewAids ||= []);
    const at = aids.indexOf(this.paint);
    if (at >= 0) aids.splice(at, 1);
    this.ghost = null;
    this.sel = box && m ? { id: m.nodeIdAt(box.p), k: box.k } : null;
    if (this.sel) {
      aids.push(this.paint);
      v.placeCaret({ p: box.p, ch: box.ch });
    }
    if (this.pane) this.renderPane();
    v.repaintAll();
  }

  onMouseDown(e, pg, pt) {
    const v = this.ed.view;
    const sel = this.box();
    if (sel && sel.pg === pg && Math.abs(pt.x - (sel.x + sel.w)) <= CORNER_GRAB && Math.abs(pt.y - (sel.y + sel.h)) <= CORNER_GRAB) {
      e.preventDefault();
      this.resize(e, pg, sel);
      return true;
    }
    const hit = v.geom.imgBoxes.find((b) => b.pg === pg && pt.x >= b.x && pt.x <= b.x + b.w && pt.y >= b.y && pt.y <= b.y + b.h);
    if (hit) {
      e.preventDefault();
      this.select(hit);
      return true;
    }
    if (this.sel) this.select(null);
    return false;
  }

  /** Drags the corner: the width follows the pointer, the height keeps the aspect ratio. */
  resize(e, pg, box) {
    const v = this.ed.view;
    const canvas = v.pages[pg].canvas;
    const sizeAt = (ev) => {
      const pt = v.pointOn(canvas, ev);
      const w = Math.max(MIN_W, pt.x - box.x);
      return { w, h: Math.max(1, (w * box.h) / Math.max(1, box.w)) };
    };
    this.ghost = { w: box.w, h: box.h };
    const move = (ev) => {
      this.ghost = sizeAt(ev);
      v.repaintAll();
    };
    const up = (ev) => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      const size = sizeAt(ev);
      this.ghost = null;
      if (Math.round(size.w) !== Math.round(box.w)) this.format(sizeSpec(size.w, size.h));
      v.repaintAll();
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  }

  /** Records a format of the selected picture; false (with the toast) when none is selected. */
  format(spec, label) {
    const m = this.model;
    if (!this.box() || !m) {
      this.ed.toast(NEED_PICTURE, 'err');
      return false;
    }
    if (!spec) return true;
    m.tableOp(['imgfmt', 0, this.sel.k, `${this.sel.id}|${spec}`], []);
    if (label) this.ed.toast(label, 'ok');
    this.ed.afterCommand();
    return true;
  }

  /** Asks for a picture file and inserts it at the caret. */
  chooseFile() {
    if (!this.ed.view.caret) {
      this.ed.toast('Đặt con trỏ vào đoạn cần chèn ảnh', 'err');
      return;
    }
    pickFile('image/png,image/jpeg,image/gif,.png,.jpg,.jpeg,.gif', async (file) => {
      await this.insertBuf(new Uint8Array(await file.arrayBuffer()));
    });
  }

  /**
   * Inserts picture bytes at the caret through the native side: their kind from their bytes, the
   * size from decoding them, the alternative text asked for.
   * @param {Uint8Array} bytes
   * @param {object} [o] { alt: a given text (no question), video, label, fail, size: {w, h} }
   */
  async insertBuf(bytes, o = {}) {
    const v = this.ed.view;
    if (!v.caret) {
      this.ed.toast('Đặt con trỏ vào đoạn cần chèn ảnh', 'err');
      return false;
    }
    const kind = sniffImage(bytes);
    if (!kind) {
      this.ed.toast(NOT_A_PICTURE, 'err');
      return false;
    }
    const size = o.size || await decodedSize(bytes, kind);
    let alt = o.alt;
    if (alt === undefined) {
      alt = await this.ed.ask('Văn bản thay thế cho ảnh',
        'Mô tả ngắn gọn nội dung ảnh (giúp người dùng trình đọc màn hình). Để trống nếu ảnh chỉ để trang trí.',
        { value: '' }, 'Chèn');
      if (alt === null) return false;
    }
    const body = { para: v.caret.p, wpx: size.w, hpx: size.h, ext: kind, data: bytesToBase64(bytes), alt: String(alt).trim() };
    if (o.video) body.video = o.video;
    return this.ed.insertImage(body, o.label || 'Đã chèn ảnh', o.fail || 'Không chèn được ảnh');
  }

  // Dialogs of the picture formats.

  needBox() {
    const b = this.box();
    if (!b) this.ed.toast(NEED_PICTURE, 'err');
    return b;
  }

  async sizeDialog() {
    const b = this.needBox();
    if (!b) return;
    const fields = [
      { type: 'number', key: 'w', label: 'Chiều rộng', unit: 'cm', value: pxToCm(b.w), min: 0.1, max: 60, step: 0.01 },
      { type: 'number', key: 'h', label: 'Chiều cao', unit: 'cm', value: pxToCm(b.h), min: 0.1, max: 60, step: 0.01 },
      { type: 'check', key: 'lock', label: 'Khoá tỉ lệ', value: true },
    ];
    const r = await this.ed.formDialog('Kích thước hình', fields, { ok: 'Áp dụng' });
    if (!r) return;
    const size = lockedSize(b, r, this.ed.changed(fields, r));
    if (!size) {
      this.ed.toast('Kích thước phải từ 0,1 đến 60 cm', 'err');
      return;
    }
    this.format(sizeSpec(size.w, size.h), 'Đã đổi kích thước hình');
  }

  async cropDialog() {
    if (!this.needBox()) return;
    const side = (key, label) => ({ type: 'number', key, label, unit: '%', value: 0, min: 0, max: 45, step: 1 });
    const r = await this.ed.formDialog('Cắt hình',
      [side('l', 'Trái'), side('t', 'Trên'), side('r', 'Phải'), side('b', 'Dưới')], { ok: 'Cắt' });
    if (!r) return;
    const spec = cropSpec(r.l, r.t, r.r, r.b);
    if (spec) this.format(spec, 'Đã cắt hình');
  }

  async altDialog() {
    if (!this.needBox()) return;
    const alt = await this.ed.ask('Văn bản thay thế cho ảnh',
      'Mô tả ngắn gọn nội dung ảnh (giúp người dùng trình đọc màn hình). Để trống nếu ảnh chỉ để trang trí.', { value: '' }, 'Lưu');
    if (alt === null) return;
    this.format(`alt=${escapeAlt(alt.trim())}`, 'Đã lưu văn bản thay thế');
  }

  async borderDialog() {
    if (!this.needBox()) return;
    const r = await this.ed.formDialog('Màu viền hình', [
      { type: 'color', key: 'color', label: 'Màu', value: `#${this.borderColor}` },
      { type: 'number', key: 'pt', label: 'Độ dày', unit: 'pt', value: 1, min: 0.25, max: 12, step: 0.25 },
    ], { ok: 'Áp dụng' });
    if (!r) return;
    this.borderColor = String(r.color).replace(/^#/, '').toUpperCase();
    this.format(borderSpec(r.color, r.pt), 'Đã đổi viền hình');
  }

  async wrap(mode) {
    if (!this.needBox()) return;
    let m = mode;
    if (!WRAP_SET.has(m)) {
      const r = await this.ed.formDialog('Ngắt dòng quanh hình',
        [{ type: 'select', key: 'mode', label: 'Kiểu', value: 'square', options: WRAPS }], { ok: 'Áp dụng' });
      if (!r) return;
      m = r.mode;
    }
    if (WRAP_SET.has(m)) this.format(`wrap=${m}`, 'Đã đổi cách ngắt dòng');
  }

  /** The page geometry of the document, or null (with a toast) when it could not be read. */
  pageGeom() {
    const page = this.ed.docInfo()?.page;
    if (page && page.w > 0 && page.h > 0) return page;
    this.ed.toast('Chưa đọc được khổ giấy và lề của tài liệu', 'err');
    return null;
  }

  async positionDialog() {
    const b = this.needBox();
    if (!b) return;
    const page = this.pageGeom();
    if (!page) return;
    const r = await this.ed.formDialog('Vị trí hình trên trang',
      [{ type: 'select', key: 'at', label: 'Vị trí', value: 'tr', options: POSITIONS.map(([k, label]) => [k, label]) }], { ok: 'Áp dụng' });
    if (!r) return;
    const [, , h, v] = POSITIONS.find(([k]) => k === r.at) || POSITIONS[2];
    this.format(`wrap=square;${posSpec(alignedPos(page, b, h, v))}`, 'Đã đặt vị trí hình');
  }

  async alignDialog() {
    const b = this.needBox();
    if (!b) return;
    const page = this.pageGeom();
    if (!page) return;
    const r = await this.ed.formDialog('Căn hình theo lề', [
      { type: 'select', key: 'h', label: 'Ngang', value: 'center',
        options: [['keep', 'Giữ nguyên'], ['left', 'Trái'], ['center', 'Giữa'], ['right', 'Phải']] },
      { type: 'select', key: 'v', label: 'Dọc', value: 'keep',
        options: [['keep', 'Giữ nguyên'], ['top', 'Trên'], ['middle', 'Giữa'], ['bottom', 'Dưới']] },
    ], { ok: 'Căn' });
    if (!r || (r.h === 'keep' && r.v === 'keep')) return;
    this.format(`wrap=square;${posSpec(alignedPos(page, b, r.h, r.v))}`, 'Đã căn hình theo lề');
  }

  /** A media change of the selected picture, baked by the native side. */
  async media(op, extra = {}, label = 'Đã cập nhật ảnh', picdata) {
    const b = this.needBox();
    if (!b) return false;
    const change = { picmedia: JSON.stringify({ para: b.p, k: b.k, op, ...extra }) };
    if (picdata) change.picdata = picdata;
    return this.ed.bake(change, label);
  }

  /** Replaces the selected picture from a file, its size and position kept. */
  change() {
    if (!this.needBox()) return;
    pickFile('image/png,image/jpeg,image/gif,image/bmp,.png,.jpg,.jpeg,.gif,.bmp', async (file) => {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const bmp = bytes[0] === 0x42 && bytes[1] === 0x4d;
      if (!sniffImage(bytes) && !bmp) {
        this.ed.toast('Tệp này không phải ảnh PNG, JPEG, GIF hay BMP — không thay được', 'err');
        return;
      }
      await this.media('change', {}, 'Đã thay ảnh — giữ nguyên kích thước và vị trí', bytesToBase64(bytes));
    });
  }

  async compress(ppi) {
    if (!this.needBox()) return;
    let value = Number(ppi);
    if (!(value > 0)) {
      const r = await this.ed.formDialog('Nén ảnh', [{ type: 'select', key: 'ppi', label: 'Độ phân giải', value: '150',
        options: [['220', 'In ấn (220 ppi)'], ['150', 'Web (150 ppi)'], ['96', 'Email (96 ppi)']] }], { ok: 'Nén' });
      if (!r) return;
      value = Number(r.ppi);
    }
    await this.media('compress', { ppi: value }, 'Đã nén ảnh');
  }

  async effect(name) {
    if (!this.needBox()) return;
    let e = name;
    if (!['blur', 'pencil', 'mosaic'].includes(e)) {
      const r = await this.ed.formDialog('Hiệu ứng nghệ thuật', [{ type: 'select', key: 'e', label: 'Hiệu ứng', value: 'pencil',
        options: [['pencil', 'Phác thảo bút chì'], ['blur', 'Làm mờ'], ['mosaic', 'Khảm (mosaic)']] }], { ok: 'Áp dụng' });
      if (!r) return;
      e = r.e;
    }
    await this.media(e, {}, 'Đã áp dụng hiệu ứng nghệ thuật');
  }

  // Pictures from elsewhere: the web (through the native side), a drawn video poster, an icon, the screen.

  /** Fetches a picture through the native side: { bytes, type } or { error }. */
  async fetchImage(url) {
    try {
      const r = await fetch('/fetch-image', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ url }) });
      if (!r.ok) return { error: (await r.json().catch(() => ({}))).error || `HTTP ${r.status}` };
      return { bytes: new Uint8Array(await r.arrayBuffer()), type: r.headers.get('content-type') || '' };
    } catch (e) {
      return { error: String(e?.message || e) };
    }
  }

  async onlinePicture() {
    if (!this.ed.view.caret) {
      this.ed.toast('Đặt con trỏ vào đoạn cần chèn ảnh', 'err');
      return;
    }
    const url = await this.ed.ask('Ảnh trực tuyến', 'Địa chỉ https:// của ảnh (PNG, JPEG, GIF).', { value: '', placeholder: 'https://…' }, 'Tải về');
    if (url === null || !url.trim()) return;
    const got = await this.fetchImage(url.trim());
    if (got.error) {
      this.ed.toast(`Không tải được ảnh: ${got.error}`, 'err');
      return;
    }
    await this.insertBuf(got.bytes);
  }

  async onlineVideo() {
    if (!this.ed.view.caret) {
      this.ed.toast('Đặt con trỏ vào đoạn cần chèn ảnh', 'err');
      return;
    }
    const answer = await this.ed.ask('Video trực tuyến', 'Địa chỉ trang video (YouTube hoặc liên kết https://).', { value: '', placeholder: 'https://…' }, 'Chèn');
    if (answer === null) return;
    const url = answer.trim();
    if (!/^https?:\/\//i.test(url)) {
      this.ed.toast('Cần địa chỉ http(s)://', 'err');
      return;
    }
    const id = videoId(url);
    let bytes = null;
    if (id) {
      const got = await this.fetchImage(`https://img.youtube.com/vi/${id}/hqdefault.jpg`);
      if (got.bytes && sniffImage(got.bytes)) bytes = got.bytes;
    }
    if (!bytes) {
      const c = document.createElement('canvas');
      c.width = 560;
      c.height = 315;
      drawPoster(c.getContext('2d'), url);
      bytes = await canvasPng(c);
    }
    await this.insertBuf(bytes, { alt: url, video: url, size: { w: 448, h: 252 },
      label: 'Đã chèn video — Word phát được video; ở đây hiện ảnh bìa', fail: 'Không chèn được video' });
  }

  async iconDialog() {
    if (!this.ed.view.caret) {
      this.ed.toast('Đặt con trỏ vào đoạn cần chèn ảnh', 'err');
      return;
    }
    const names = [...icons].sort();
    const r = await this.ed.formDialog('Biểu tượng', [
      { type: 'select', key: 'name', label: 'Biểu tượng', value: 'check', options: names.map((n) => [n, n]) },
      { type: 'color', key: 'color', label: 'Màu', value: '#1F3864' },
    ], { ok: 'Chèn' });
    if (!r) return;
    const svg = iconSvgText(r.name, 192, r.color);
    if (!svg) return;
    const img = new Image();
    img.src = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml' }));
    try {
      await img.decode();
      const c = document.createElement('canvas');
      c.width = 192;
      c.height = 192;
      c.getContext('2d').drawImage(img, 0, 0, 192, 192);
      await this.insertBuf(await canvasPng(c), { alt: `Biểu tượng ${r.name}`, size: { w: 48, h: 48 }, label: 'Đã chèn biểu tượng' });
    } finally {
      URL.revokeObjectURL(img.src);
    }
  }

  async screenshot() {
    if (!this.ed.view.caret) {
      this.ed.toast('Đặt con trỏ vào đoạn cần chèn ảnh', 'err');
      return;
    }
    const media = globalThis.navigator?.mediaDevices;
    if (!media || typeof media.getDisplayMedia !== 'function') {
      this.ed.toast('Trình duyệt không cho chụp màn hình', 'err');
      return;
    }
    let stream = null;
    let bytes = null;
    try {
      stream = await media.getDisplayMedia({ video: true });
      const video = document.createElement('video');
      video.muted = true;
      video.srcObject = stream;
      await video.play();
      await new Promise((resolve) => setTimeout(resolve, 250));
      const scale = Math.min(1, 600 / Math.max(1, video.videoWidth));
      const c = document.createElement('canvas');
      c.width = Math.max(1, Math.round(video.videoWidth * scale));
      c.height = Math.max(1, Math.round(video.videoHeight * scale));
      c.getContext('2d').drawImage(video, 0, 0, c.width, c.height);
      bytes = await canvasPng(c);
    } catch {
      bytes = null;
    } finally {
      if (stream) for (const t of stream.getTracks()) t.stop();
    }
    if (!bytes) {
      this.ed.toast('Đã huỷ chụp màn hình', 'err');
      return;
    }
    await this.insertBuf(bytes, { alt: 'Ảnh chụp màn hình', label: 'Đã chèn ảnh chụp màn hình' });
  }

  /** The pictures of the layout in order. */
  ordered() {
    return picturesInOrder(this.ed.view.geom.imgBoxes);
  }

  /** Selects the next picture after the selected one (the first when none is), and shows it. */
  selectNext() {
    const list = this.ordered();
    if (!list.length) {
      this.ed.toast('Tài liệu chưa có hình ảnh / đối tượng', 'err');
      return;
    }
    const cur = this.box();
    const at = cur ? list.findIndex((b) => b.p === cur.p && b.k === cur.k) : -1;
    this.show(list[(at + 1) % list.length]);
  }

  show(box) {
    this.select(box);
    this.ed.view.revealCaret();
  }

  /** The selection pane ("Đối tượng trên trang"): one row a picture, a click selects it. */
  togglePane() {
    if (this.pane) {
      this.pane.remove();
      this.pane = null;
      return;
    }
    this.pane = document.createElement('aside');
    this.pane.className = 'clippane picpane';
    this.pane.setAttribute('aria-label', 'Đối tượng trên trang');
    document.body.append(this.pane);
    this.renderPane();
  }

  renderPane() {
    const pane = this.pane;
    const h = document.createElement('h3');
    h.textContent = 'Đối tượng trên trang';
    const close = document.createElement('button');
    close.type = 'button';
    close.textContent = 'Đóng';
    close.addEventListener('click', () => this.togglePane());
    pane.replaceChildren(h, close);
    const list = this.ordered();
    if (!list.length) {
      const p = document.createElement('p');
      p.textContent = NO_PICTURES;
      pane.append(p);
      return;
    }
    const cur = this.box();
    // A text given since the document was built is in the op list; the layout has the others
    // ([paragraph, text] per picture, in paragraph order).
    const alts = (this.ed.view.meta && this.ed.view.meta.imgalts) || [];
    const ops = this.ed.engineSeq().filter((o) => o[0] === 'imgfmt');
    list.forEach((b, i) => {
      const row = document.createElement('div');
      row.className = 'clipitem';
      row.setAttribute('role', 'button');
      const given = /(?:^|;)alt=([^;]*)/.exec(ops.find((o) => o[1] === b.p && o[2] === b.k)?.[3] ?? '');
      const alt = given ? unescapeAlt(given[1]) : alts.filter(([p]) => p === b.p)[b.k]?.[1] ?? '';
      row.textContent = `Hình ${i + 1} — trang ${b.pg + 1}${alt ? ` ${alt}` : ''}`;
      if (cur && cur.p === b.p && cur.k === b.k) row.setAttribute('aria-current', 'true');
      row.addEventListener('mousedown', (e) => e.preventDefault());
      row.addEventListener('click', () => this.show(b));
      pane.append(row);
    });
  }
}

/** The size of a picture from the size dialog's answer: the other side follows a changed one while locked. */
export function lockedSize(box, r, changed) {
  let w = Number(r.w);
  let h = Number(r.h);
  if (!(w >= 0.1 && w <= 60 && h >= 0.1 && h <= 60)) return null;
  w = cmToPx(w);
  h = cmToPx(h);
  if (r.lock && box.w > 0 && box.h > 0) {
    if (changed.has('w') && !changed.has('h')) h = (w * box.h) / box.w;
    else if (changed.has('h') && !changed.has('w')) w = (h * box.w) / box.h;
  }
  return { w, h };
}

/** The decoded size of picture bytes, scaled to the widest inserted; 240 × 180 when it cannot be decoded. */
async function decodedSize(bytes, kind) {
  try {
    const bitmap = await createImageBitmap(new Blob([bytes], { type: `image/${kind}` }));
    const size = insertSize(bitmap.width, bitmap.height);
    bitmap.close();
    return size;
  } catch {
    return { ...FALLBACK_SIZE };
  }
}

/** A canvas as PNG bytes. */
async function canvasPng(c) {
  const blob = await new Promise((resolve) => c.toBlob(resolve, 'image/png'));
  return new Uint8Array(await blob.arrayBuffer());
}

/** Opens the file chooser for one file of the given kinds. */
export function pickFile(accept, then) {
  const input = document.createElement('input');
  input.type = 'file';
  input.accept = accept;
  input.style.display = 'none';
  input.addEventListener('change', () => {
    const file = input.files && input.files[0];
    input.remove();
    if (file) then(file);
  });
  document.body.append(input);
  input.click();
}

const FLIPS = { flipHorizontal: 'fliph=1', flipVertical: 'flipv=1' };

/**
 * The picture format a colour, correction, transparency or rotation command's parameters ask for,
 * 'dialog' when the command asks first, or null for parameters outside its vocabulary.
 */
export function pictureSpec(id, params = {}) {
  const p = params && typeof params === 'object' ? params : {};
  switch (id) {
    case 'picture.transparency': {
      const n = Number(p.percent);
      return `transp=${Number.isFinite(n) ? Math.round(n) : 0}`;
    }
    case 'picture.corrections': {
      if (p.sharpen !== undefined) return null;
      const n = (v) => (Number.isFinite(Number(v)) && v !== null ? Math.round(Number(v)) : 0);
      return `bright=${n(p.brightness)};contrast=${n(p.contrast)}`;
    }
    case 'picture.color':
      if (p.mode === 'grayscale' || (p.mode === 'saturation' && p.saturation === 0)) return 'gray=1';
      if (p.mode === 'saturation' && p.saturation === 100) return 'gray=0';
      if (p.mode === 'washout') return 'bright=70;contrast=-70';
      return null;
    case 'arrange.rotate':
    case 'arrange.rotation':
      if (p.direction === undefined || p.direction === null || (typeof p.direction === 'string' && p.direction.startsWith('{'))) return 'dialog';
      return Object.hasOwn(FLIPS, p.direction) ? FLIPS[p.direction] : null;
    default:
      return null;
  }
}

const ROTATE_CHOICES = [['fliph', 'Lật ngang'], ['flipv', 'Lật dọc'], ['both', 'Xoay 180°']];
const ROTATE_SPECS = { fliph: 'fliph=1', flipv: 'flipv=1', both: 'fliph=1;flipv=1' };

/** The picture commands by id. */
export function pictureCommands(ed) {
  const pics = ed.pictures;
  const hasModel = (ctx) => !!ctx.model;
  const on = (run) => ({ run, enabled: hasModel });
  const fmt = (spec) => on(() => pics.format(spec));
  return {
    'insert.picture': on(() => pics.chooseFile()),
    'insert.onlinePicture': on(() => pics.onlinePicture()),
    'insert.video': on(() => pics.onlineVideo()),
    'insert.icon': on(() => pics.iconDialog()),
    'insert.screenshot': on(() => pics.screenshot()),
    'picture.size': on(() => pics.sizeDialog()),
    'picture.crop': on(() => pics.cropDialog()),
    'picture.altText': on(() => pics.altDialog()),
    'picture.border': on((ctx, params = {}) => {
      const px = Number(params.width);
      if (px > 0) pics.format(`bdr=${pics.borderColor},${Math.round(px * 0.75 * 12700)}`);
      else pics.borderDialog();
    }),
    'picture.style': {
      run: (ctx, params = {}) => pics.format(params.style === 'thickFrame' ? 'bdr=000000,76200' : 'bdr=000000,19050'),
      enabled: hasModel,
      accepts: (params) => params.style === 'simpleFrame' || params.style === 'thickFrame',
    },
    'picture.reset': fmt('reset=1'),
    'picture.change': on(() => pics.change()),
    'picture.compress': on((ctx, params = {}) => pics.compress(params.ppi)),
    'picture.removeBackground': on(() => pics.media('removebg', {}, 'Đã xoá nền ảnh')),
    'picture.effects': on((ctx, params = {}) => pics.effect(params.value ?? params.effect)),
    'arrange.wrap': on((ctx, params = {}) => pics.wrap(params.mode)),
    'arrange.position': on(() => pics.positionDialog()),
    'arrange.align': on(() => pics.alignDialog()),
    'arrange.selectionPane': { run: () => pics.togglePane(), enabled: hasModel, checked: () => !!pics.pane },
    'select.objects': on(() => pics.selectNext()),
    ...Object.fromEntries(['picture.transparency', 'picture.corrections', 'picture.color', 'arrange.rotate', 'arrange.rotation'].map((id) => [id, {
      enabled: hasModel,
      accepts: (params) => pictureSpec(id, params) !== null,
      run: async (ctx, params = {}) => {
        const spec = pictureSpec(id, params);
        if (spec === null) return false;
        if (spec !== 'dialog') return pics.format(spec);
        if (!pics.format('')) return false;
        const v = await ed.formDialog('Xoay / lật hình', [
          { type: 'select', key: 'op', label: 'Thao tác', value: 'fliph', options: ROTATE_CHOICES },
        ], { ok: 'Áp dụng' });
        return v && Object.hasOwn(ROTATE_SPECS, v.op) ? pics.format(ROTATE_SPECS[v.op]) : false;
      },
    }])),
  };
}
