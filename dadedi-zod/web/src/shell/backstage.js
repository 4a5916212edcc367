// The File view: a full-window page with a rail (home, new, open, information, save, print,
// export, options, about) whose tiles and actions run command rows, or, with the prefix "wc:",
// the ribbon's commands. `Backstage` draws from a host object; `fileViewHost` builds the page's.
import { NAV } from './cmdlist.js';

/** The about page's text: the product, its build, its engine and what it bundles, with licences. */
export function aboutPageText(version) {
  return [
    'zaza office — bộ ứng dụng văn phòng cho Linux, giao diện tiếng Việt.',
    `Phiên bản: ${version || 'bản dựng cục bộ'}`,
    '',
    'Engine: zaza engine (C++20) — đọc và ghi .docx, .xlsx, .pptx, đọc .doc, .xls, .ppt, .pdf; dàn trang và vẽ '
      + 'trang bằng HarfBuzz (MIT), ICU (giấy phép Unicode), cairo (LGPL 2.1 / MPL 1.1) và pixman (MIT); nén bằng zlib '
      + '(giấy phép zlib); ảnh bằng libpng, libjpeg-turbo (BSD), giflib (MIT), libtiff; JSON bằng nlohmann/json (MIT), '
      + 'định dạng chữ bằng {fmt} (MIT). Cùng một engine chạy trong trang dưới dạng WebAssembly.',
    '',
    'Phông chữ đi kèm:',
    '  Be Vietnam Pro, Baloo 2, Carlito, Liberation Serif, Liberation Sans — SIL Open Font License 1.1',
    '  Caladea — Apache License 2.0',
    '',
    'Gói npm đi kèm:',
    '  yjs — MIT (mô hình tài liệu cộng tác)',
    '  @jitl/quickjs-wasmfile (QuickJS) — MIT (chạy macro trong hộp cát)',
    '  lucide-static — ISC (biểu tượng)',
    '  @fontsource/*, @expo-google-fonts/be-vietnam-pro — các phông chữ trên, SIL OFL 1.1',
    '  esbuild — MIT (đóng gói mã trang khi dựng)',
  ].join('\n');
}

const el = (tag, cls, text) => {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
};

export class Backstage {
  /**
   * @param {object} host `newTiles`, `templates`, `recent`, `info` (functions or values),
   *   `run(id)`, `enabled(id)`, `options` (label, checked, toggle), `about`
   */
  constructor(host) {
    this.host = host;
    this.onClose = null;
    this.root = el('div', 'backstage');
    this.root.id = 'backstage';
    this.root.hidden = true;
    this.root.setAttribute('role', 'dialog');
    this.root.setAttribute('aria-label', 'Tệp');
    this.rail = el('nav', 'bs-rail');
    this.pane = el('div', 'bs-pane');
    const back = el('button', 'bs-back', '←');
    back.type = 'button';
    back.title = 'Quay lại tài liệu (Esc)';
    back.setAttribute('aria-label', 'Quay lại tài liệu (Esc)');
    back.addEventListener('click', () => this.close());
    this.rail.append(back);
    this.navs = new Map();
    for (const n of NAV) {
      if (n === '-') {
        this.rail.append(el('hr', 'bs-sep'));
        continue;
      }
      const [page, label] = n;
      const b = el('button', 'bs-nav', label);
      b.type = 'button';
      b.dataset.page = page;
      b.addEventListener('click', () => this.show(page));
      this.navs.set(page, b);
      this.rail.append(b);
    }
    this.root.append(this.rail, this.pane);
    this.root.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        this.close();
      }
    });
    document.body.append(this.root);
  }

  get isOpen() { return !this.root.hidden; }

  open(page = 'home', onClose = null) {
    this.onClose = onClose;
    this.root.hidden = false;
    document.body.classList.add('bs-open');
    this.show(page);
    const nav = this.navs.get(page);
    if (nav) nav.focus();
  }

  close() {
    if (this.root.hidden) return;
    this.root.hidden = true;
    document.body.classList.remove('bs-open');
    const cb = this.onClose;
    this.onClose = null;
    if (cb) cb();
  }

  value(key) {
    const v = this.host[key];
    return typeof v === 'function' ? v() : v;
  }

  show(page) {
    if (!this.navs.has(page)) page = 'home';
    this.page = page;
    for (const [p, b] of this.navs) b.classList.toggle('on', p === page);
    this.pane.replaceChildren();
    this.pane.dataset.page = page;
    const P = this.pane;
    const h1 = (t) => P.append(el('h1', null, t));
    const h2 = (t) => P.append(el('h2', null, t));
    const tiles = (list) => {
      const g = el('div', 'bs-tiles');
      for (const t of list) g.append(this.tile(t));
      P.append(g);
    };
    const recent = () => {
      const list = this.value('recent') || [];
      h2('Gần đây');
      if (!list.length) {
        P.append(el('p', 'bs-dim', 'Chưa có tệp nào gần đây.'));
        return;
      }
      const l = el('div', 'bs-list');
      for (const t of list) l.append(this.tile(t));
      P.append(l);
    };
    const action = (label, id, note) => P.append(this.action(label, id, note));
    switch (page) {
      case 'home': {
        h1('Chào bạn');
        tiles(this.value('newTiles') || []);
        const tpl = this.value('templates') || [];
        if (tpl.length) {
          h2('Mẫu văn bản hành chính');
          tiles(tpl.slice(0, 4));
        }
        recent();
        break;
      }
      case 'new':
        h1('Mới');
        tiles(this.value('newTiles') || []);
        h2('Mẫu văn bản hành chính (NĐ 30/2020/NĐ-CP)');
        tiles(this.value('templates') || []);
        break;
      case 'open':
        h1('Mở');
        action('Duyệt tìm tệp…', 'file.open', '.docx · .doc · .xlsx · .pptx · .pdf');
        recent();
        break;
      case 'info': {
        h1('Thông tin');
        const f = this.value('info');
        if (!f) {
          P.append(el('p', 'bs-dim', 'Chưa mở tài liệu nào.'));
          break;
        }
        const dl = el('dl', 'bs-props');
        const prop = (k, v) => dl.append(el('dt', null, k), el('dd', null, String(v)));
        prop('Tên', f.name);
        prop('Định dạng', f.format);
        prop('Số trang', f.pages);
        prop('Số từ', f.words);
        if (f.chars !== undefined && f.chars !== null) prop('Số ký tự', f.chars);
        P.append(dl);
        action('Đổi tên…', 'file.rename');
        action('Lịch sử phiên bản…', 'file.version.list', 'khôi phục bản đã lưu');
        action('Kiểm tra trợ năng', 'wc:file.accessibility', 'đầu mục, văn bản thay thế cho ảnh');
        action('Chia sẻ công khai…', 'file.share');
        break;
      }
      case 'save':
        h1('Lưu');
        action('Lưu .docx', 'file.save', 'chỉ phần đã sửa được ghi lại — phần còn lại giữ nguyên từng byte');
        action('Lưu phiên bản…', 'file.version.save', 'một mốc trong lịch sử phiên bản');
        action('Tải xuống bản gốc', 'file.download.orig');
        break;
      case 'print':
        h1('In');
        action('Xem trước và in…', 'file.print', 'đúng khổ giấy, đúng từng điểm ảnh');
        break;
      case 'export':
        h1('Xuất');
        action('PDF', 'file.pdf', 'giữ nguyên bố cục, có lớp văn bản tìm kiếm được');
        action('Word (.docx)', 'file.save');
        break;
      case 'options': {
        h1('Tùy chọn');
        for (const o of this.value('options') || []) {
          const label = el('label', 'bs-opt');
          const box = document.createElement('input');
          box.type = 'checkbox';
          box.checked = !!(typeof o.checked === 'function' ? o.checked() : o.checked);
          box.addEventListener('change', () => o.toggle(box.checked));
          label.append(box, document.createTextNode(` ${o.label}`));
          P.append(label);
        }
        break;
      }
      case 'about':
        h1('Giới thiệu');
        P.append(el('pre', 'bs-about', this.value('about') || ''));
        break;
      default:
        break;
    }
  }

  tile(t) {
    const b = el('button', 'bs-tile');
    b.type = 'button';
    if (t.id) b.dataset.id = t.id;
    if (t.badge) b.append(el('span', 'bs-badge', t.badge));
    const text = el('span', 'bs-text');
    text.append(el('b', null, t.title));
    if (t.sub) text.append(el('small', null, t.sub));
    b.append(text);
    b.addEventListener('click', () => {
      this.close();
      t.run();
    });
    return b;
  }

  action(label, id, note) {
    const b = el('button', 'bs-action');
    b.type = 'button';
    b.dataset.cmd = id;
    b.append(el('b', null, label));
    if (note) b.append(el('small', null, note));
    b.disabled = !this.host.enabled(id);
    b.addEventListener('click', () => {
      // Asked again: the document may have changed since the page was drawn.
      if (!this.host.enabled(id)) return;
      this.close();
      this.host.run(id);
    });
    return b;
  }
}
