// The commands the menu bar, the command palette, the "/" menu, the shortcut sheet and the File
// view offer: one list in a fixed order, each with its Vietnamese label and group, the keys shown
// beside it and the words the palette finds it by. What a row does is the page's command table's
// business (commands.js): a row names the table's id it runs, and is enabled while that entry is.
// Rows whose command is not built yet are listed in PENDING: drawn disabled in the menus, left out
// of the palette. Pure data and logic; the DOM lives in menus.js, palette.js and slash.js.
import { foldVi } from './find.js';

// id, group, label, keys (after Ctrl or ⌘), keywords.
const ROWS = [
  ['file.home', 'Tệp', 'Trang chủ', '', 'home welcome trang chu man hinh chinh back'],
  ['file.new.docx', 'Tệp', 'Tạo mới: Văn bản', '', 'new blank docx tao moi van ban'],
  ['file.new.xlsx', 'Tệp', 'Tạo mới: Trang tính', '', 'new blank xlsx tao moi trang tinh spreadsheet'],
  ['file.new.pptx', 'Tệp', 'Tạo mới: Trình chiếu', '', 'new blank pptx tao moi trinh chieu slide'],
  ['file.open', 'Tệp', 'Mở tài liệu…', 'O', 'open mo file'],
  ['file.rename', 'Tệp', 'Đổi tên…', '', 'rename doi ten filename'],
  ['file.save', 'Tệp', 'Lưu .docx', 'S', 'save luu download tai xuong'],
  ['file.download.orig', 'Tệp', 'Tải xuống bản gốc', '', 'download original tai xuong ban goc'],
  ['file.version.save', 'Tệp', 'Lưu phiên bản…', '', 'save version snapshot luu phien ban lich su'],
  ['file.version.list', 'Tệp', 'Lịch sử phiên bản…', '', 'version history restore lich su phien ban khoi phuc'],
  ['file.share', 'Tệp', 'Chia sẻ công khai…', '', 'share public link chia se cong khai lien ket'],
  ['file.pdf', 'Tệp', 'Tải xuống PDF', '', 'export pdf xuat tai xuong'],
  ['file.print', 'Tệp', 'In…', 'P', 'print in an xem truoc'],
  ['edit.undo', 'Chỉnh sửa', 'Hoàn tác', 'Z', 'undo hoan tac'],
  ['edit.redo', 'Chỉnh sửa', 'Làm lại', 'Shift+Z', 'redo lam lai'],
  ['edit.cut', 'Chỉnh sửa', 'Cắt', 'X', 'cut cat'],
  ['edit.copy', 'Chỉnh sửa', 'Sao chép', 'C', 'copy sao chep'],
  ['edit.paste', 'Chỉnh sửa', 'Dán', 'V', 'paste dan'],
  ['edit.find', 'Chỉnh sửa', 'Tìm & thay thế…', 'F', 'find replace tim thay the tim kiem'],
  ['edit.selectall', 'Chỉnh sửa', 'Chọn tất cả', 'A', 'select all chon tat ca'],
  ['tools.macro.run', 'Công cụ', 'Chạy macro…', '', 'macro script run chay lenh zaza javascript'],
  ['tools.macro.record', 'Công cụ', 'Ghi / dừng ghi macro', '', 'record macro ghi thu lai lenh'],
  ['tools.macro.replay', 'Công cụ', 'Chạy lại macro đã ghi', '', 'replay macro chay lai da ghi'],
  ['tools.customfn.define', 'Công cụ', 'Định nghĩa hàm tùy chỉnh…', '', 'custom function define ham tuy chinh javascript formula udf'],
  ['tools.customfn.run', 'Công cụ', 'Tính lại hàm tùy chỉnh', '', 'run custom function tinh lai ham tuy chinh recalc udf'],
  ['tools.vba.view', 'Công cụ', 'Xem macro VBA…', '', 'vba macro xem view source ma nguon legacy'],
  ['data.replace', 'Dữ liệu', 'Thay thế…', '', 'replace thay the tim kiem'],
  ['data.dedupe', 'Dữ liệu', 'Loại bỏ hàng trùng…', '', 'remove duplicates loai trung du lieu unique'],
  ['data.sortasc', 'Dữ liệu', 'Sắp xếp tăng dần', '', 'sort asc sap xep tang dan data du lieu'],
  ['data.sortdesc', 'Dữ liệu', 'Sắp xếp giảm dần', '', 'sort desc sap xep giam dan data du lieu'],
  ['view.zoomin', 'Xem', 'Phóng to', '+', 'zoom in phong to'],
  ['view.zoomout', 'Xem', 'Thu nhỏ', '-', 'zoom out thu nho'],
  ['view.zoom100', 'Xem', '100%', '0', 'zoom reset'],
  ['view.fit', 'Xem', 'Vừa khổ giấy', '', 'fit vua kho giay'],
  ['view.minibar', 'Xem', 'Thanh công cụ nổi', '', 'floating toolbar bubble bar mini thanh cong cu noi chon'],
  ['view.present', 'Xem', 'Trình chiếu', 'Shift+P', 'present slideshow trinh chieu'],
  ['fmt.bold', 'Định dạng', 'Đậm', 'B', 'bold dam'],
  ['fmt.italic', 'Định dạng', 'Nghiêng', 'I', 'italic nghieng'],
  ['fmt.underline', 'Định dạng', 'Gạch chân', 'U', 'underline gach chan'],
  ['fmt.strike', 'Định dạng', 'Gạch ngang', 'Shift+X', 'strike strikethrough gach ngang'],
  ['fmt.highlight', 'Định dạng', 'Tô nền (vàng)', '', 'highlight to nen mau nen marker'],
  ['fmt.highlight.clear', 'Định dạng', 'Xoá nền chữ', '', 'clear highlight xoa nen'],
  ['fmt.clear', 'Định dạng', 'Xoá định dạng', '\\', 'clear formatting xoa dinh dang'],
  ['fmt.painter', 'Định dạng', 'Sao chép định dạng', '', 'format painter copy formatting sao chep dinh dang'],
  ['fmt.autotypo', 'Định dạng', 'Tự động chỉnh kiểu chữ', '', 'smart quotes typography curly em dash ellipsis tu dong kieu chu dau ngoac'],
  ['style.title', 'Kiểu', 'Tiêu đề', '', 'title tieu de style kieu'],
  ['style.h1', 'Kiểu', 'Đầu mục 1', '', 'heading 1 dau muc h1 style'],
  ['style.h2', 'Kiểu', 'Đầu mục 2', '', 'heading 2 dau muc h2 style'],
  ['style.h3', 'Kiểu', 'Đầu mục 3', '', 'heading 3 dau muc h3 style'],
  ['style.normal', 'Kiểu', 'Văn bản thường', '', 'normal body van ban thuong style'],
  ['fmt.alignleft', 'Định dạng', 'Căn trái', 'Shift+L', 'align left can trai'],
  ['fmt.aligncenter', 'Định dạng', 'Căn giữa', 'Shift+E', 'align center can giua'],
  ['fmt.alignright', 'Định dạng', 'Căn phải', 'Shift+R', 'align right can phai'],
  ['fmt.alignjustify', 'Định dạng', 'Căn đều', 'Shift+J', 'align justify can deu'],
  ['fmt.bullets', 'Định dạng', 'Danh sách dấu đầu dòng', '', 'bullet list dau dau dong danh sach'],
  ['fmt.numbers', 'Định dạng', 'Danh sách đánh số', '', 'numbered list danh sach danh so'],
  ['fmt.indent.dec', 'Định dạng', 'Giảm thụt lề', '', 'outdent decrease indent giam thut le'],
  ['fmt.indent.inc', 'Định dạng', 'Tăng thụt lề', '', 'indent increase tang thut le'],
  ['fmt.linespacing', 'Định dạng', 'Giãn dòng…', '', 'line spacing gian dong'],
  ['ins.link', 'Chèn', 'Liên kết…', '', 'insert link hyperlink lien ket'],
  ['ins.image', 'Chèn', 'Hình ảnh…', '', 'insert image picture hinh anh chen anh'],
  ['ins.chart', 'Chèn', 'Biểu đồ', '', 'insert chart bieu do graph column line pie'],
  ['ins.leadertab', 'Chèn', 'Tab dấu chấm (biểu mẫu)', '', 'tab leader dot form field dau cham bieu mau'],
  ['ins.table', 'Chèn', 'Bảng…', '', 'insert table bang chen bang'],
  ['ins.textbox', 'Chèn', 'Hộp văn bản', '', 'insert text box hop van ban chen hop'],
  ['tbl.insert', 'Bảng', 'Chèn bảng mới…', '', 'insert new table chen bang moi'],
  ['tbl.rowins', 'Bảng', 'Chèn hàng bên dưới', '', 'insert row chen hang'],
  ['tbl.rowdel', 'Bảng', 'Xoá hàng', '', 'delete row xoa hang'],
  ['tbl.colins', 'Bảng', 'Chèn cột bên phải', '', 'insert column chen cot'],
  ['tbl.coldel', 'Bảng', 'Xoá cột', '', 'delete column xoa cot'],
  // Review: spelling, comments and tracked changes of the document editor.
  ['review.spelling', 'Xem lại', 'Kiểm tra chính tả', '', 'spelling spell check chinh ta tu dien'],
  ['review.newComment', 'Xem lại', 'Nhận xét mới', '', 'new comment nhan xet moi ghi chu'],
  ['review.replyComment', 'Xem lại', 'Trả lời nhận xét', '', 'reply comment tra loi nhan xet'],
  ['review.resolveComment', 'Xem lại', 'Giải quyết nhận xét', '', 'resolve comment giai quyet nhan xet'],
  ['review.deleteComment', 'Xem lại', 'Xoá nhận xét', '', 'delete comment xoa nhan xet'],
  ['review.previousComment', 'Xem lại', 'Nhận xét trước', '', 'previous comment nhan xet truoc'],
  ['review.nextComment', 'Xem lại', 'Nhận xét sau', '', 'next comment nhan xet sau tiep'],
  ['view.commentsPane', 'Xem lại', 'Ngăn nhận xét', '', 'comments pane ngan nhan xet'],
  ['review.trackChanges', 'Xem lại', 'Theo dõi thay đổi', '', 'track changes theo doi thay doi revision'],
  ['review.trackingOptions', 'Xem lại', 'Tùy chọn theo dõi thay đổi…', '', 'tracking options tuy chon theo doi ten nguoi dung author'],
  ['review.changes', 'Xem lại', 'Ngăn các thay đổi', '', 'reviewing pane changes ngan cac thay doi'],
  ['review.accept', 'Xem lại', 'Chấp nhận thay đổi', '', 'accept change chap nhan thay doi'],
  ['review.reject', 'Xem lại', 'Từ chối thay đổi', '', 'reject change tu choi thay doi'],
  ['review.acceptAll', 'Xem lại', 'Chấp nhận mọi thay đổi', '', 'accept all changes chap nhan moi thay doi'],
  ['review.rejectAll', 'Xem lại', 'Từ chối mọi thay đổi', '', 'reject all changes tu choi moi thay doi'],
  ['review.previousChange', 'Xem lại', 'Thay đổi trước', '', 'previous change thay doi truoc'],
  ['review.nextChange', 'Xem lại', 'Thay đổi sau', '', 'next change thay doi sau tiep'],
  ['file.inspect', 'Xem lại', 'Kiểm tra tài liệu…', '', 'inspect document kiem tra tai lieu thong tin ca nhan personal hidden'],
  ['file.compatibility', 'Xem lại', 'Kiểm tra tương thích…', '', 'compatibility check kiem tra tuong thich word libreoffice'],
  ['file.accessibility', 'Xem lại', 'Kiểm tra trợ năng', '', 'accessibility check kiem tra tro nang heading alt'],
  ['draw.addPen', 'Vẽ', 'Thêm bút…', '', 'add pen ink draw them but ve mau do day'],
  // Fields, file content, templates and the window commands (reached from the palette).
  ['insert.field', 'Chèn', 'Chèn trường…', '', 'field date time page author filename chen truong ngay gio so trang tac gia ten tep'],
  ['insert.textFromFile', 'Chèn', 'Chèn nội dung từ tệp…', '', 'insert file text docx txt md chen noi dung tu tep'],
  ['references.updateFields', 'Chèn', 'Cập nhật trường', '', 'update fields table of contents cap nhat truong muc luc'],
  ['file.saveTemplate', 'Tệp', 'Lưu thành mẫu .dotx', '', 'save template dotx luu thanh mau'],
  ['view.switchWindows', 'Xem', 'Chuyển cửa sổ', '', 'switch windows chuyen cua so'],
  ['view.sideBySide', 'Xem', 'Xem song song', '', 'side by side xem song song cua so'],
  // Equations and document compare.
  ['insert.equation', 'Chèn', 'Phương trình…', '', 'equation math formula latex phuong trinh cong thuc toan'],
  ['equation.convert', 'Chèn', 'Chuyển vùng chọn thành phương trình', '', 'equation convert latex chuyen thanh phuong trinh cong thuc'],
  ['equation.inputFormat', 'Chèn', 'Đổi kiểu nhập phương trình (LaTeX / tuyến tính)', '', 'equation input format latex unicodemath linear kieu nhap phuong trinh'],
  ['equation.insertStructure', 'Chèn', 'Cấu trúc phương trình…', '', 'equation structure fraction radical integral cau truc phan so tich phan'],
  ['equation.insertSymbol', 'Chèn', 'Ký hiệu toán học…', '', 'equation math symbol greek ky hieu toan hoc'],
  ['equation.normalText', 'Chèn', 'Phương trình: chữ đứng / nghiêng', '', 'equation normal text italic upright chu dung nghieng phuong trinh'],
  ['equation.display', 'Chèn', 'Phương trình: hiển thị giữa dòng', '', 'equation display center hien thi giua dong phuong trinh'],
  ['equation.number', 'Chèn', 'Đánh số phương trình', '', 'equation number danh so phuong trinh'],
  ['review.compare', 'Xem lại', 'So sánh với tài liệu khác…', '', 'compare documents so sanh tai lieu khac ban'],
  ['review.combine', 'Xem lại', 'Kết hợp với tài liệu khác…', '', 'combine documents ket hop tai lieu khac'],
  ['help.palette', 'Trợ giúp', 'Bảng lệnh…', 'K', 'command palette bang lenh'],
  ['help.shortcuts', 'Trợ giúp', 'Phím tắt…', '/', 'shortcuts phim tat keyboard'],
  ['help.about', 'Trợ giúp', 'Thông tin kỹ thuật…', '', 'about engine thong tin ky thuat debug'],
];

// Rows that run a table entry of another id (the ribbon's), with parameters.
const TARGETS = {
  'fmt.painter': ['edit.formatPainter'],
  'style.title': ['styles.apply', { name: 'Title' }],
  'style.h1': ['para.heading1'],
  'style.h2': ['para.heading2'],
  'style.h3': ['para.heading3'],
  'style.normal': ['para.normal'],
  'fmt.bullets': ['para.bullets'],
  'fmt.numbers': ['para.numbering'],
  'fmt.indent.dec': ['para.outdent'],
  'fmt.indent.inc': ['para.indent'],
  'fmt.linespacing': ['para.spacing'],
  'ins.link': ['insert.link'],
  'ins.leadertab': ['para.leaderTab'],
  'ins.image': ['insert.picture'],
  'ins.table': ['insert.table'],
  'ins.textbox': ['insert.textBox'],
  'tbl.insert': ['insert.table'],
  'tbl.rowins': ['table.insertRowBelow'],
  'tbl.rowdel': ['table.deleteRow'],
  'tbl.colins': ['table.insertColumnRight'],
  'tbl.coldel': ['table.deleteColumn'],
};

/** Rows whose action is not built yet: disabled, and absent from the palette. */
export const PENDING = Object.freeze([
  'file.share',
]);
const PENDING_SET = new Set(PENDING);

/** The rows in order: { id, group, label, sc, keywords, to, params, pending }. */
export const COMMANDS = Object.freeze(ROWS.map(([id, group, label, sc, keywords]) => {
  const [to, params] = TARGETS[id] || [id];
  return Object.freeze({ id, group, label, sc, keywords, to, params: params || {}, pending: PENDING_SET.has(id) });
}));

/** The rows by id. */
export const CMD = new Map(COMMANDS.map((c) => [c.id, c]));

/** The menu bar: seven menus of row ids; "div" is a separator. */
export const MENU_LAYOUT = Object.freeze([
  ['Tệp', ['file.home', 'div', 'file.new.docx', 'file.new.xlsx', 'file.new.pptx', 'div', 'file.open', 'file.rename', 'div',
    'file.save', 'file.download.orig', 'file.pdf', 'file.print', 'div', 'file.share', 'file.version.save', 'file.version.list']],
  ['Chỉnh sửa', ['edit.undo', 'edit.redo', 'div', 'edit.cut', 'edit.copy', 'edit.paste', 'div', 'edit.find', 'edit.selectall']],
  ['Xem', ['view.zoomin', 'view.zoomout', 'view.zoom100', 'view.fit', 'div', 'view.minibar', 'div', 'view.present']],
  ['Chèn', ['ins.link', 'ins.image', 'ins.leadertab', 'ins.table', 'ins.textbox', 'div', 'insert.equation', 'equation.convert',
    'equation.inputFormat', 'equation.insertStructure', 'equation.insertSymbol', 'equation.normalText', 'equation.display',
    'equation.number']],
  ['Định dạng', ['fmt.bold', 'fmt.italic', 'fmt.underline', 'fmt.strike', 'div', 'fmt.highlight', 'fmt.highlight.clear',
    'fmt.clear', 'div', 'style.title', 'style.h1', 'style.h2', 'style.h3', 'style.normal', 'div', 'fmt.alignleft',
    'fmt.aligncenter', 'fmt.alignright', 'fmt.alignjustify', 'div', 'fmt.bullets', 'fmt.numbers', 'fmt.indent.dec',
    'fmt.indent.inc', 'fmt.linespacing', 'div', 'fmt.painter', 'fmt.autotypo']],
  ['Bảng', ['tbl.insert', 'div', 'tbl.rowins', 'tbl.rowdel', 'tbl.colins', 'tbl.coldel']],
  ['Xem lại', ['review.spelling', 'div', 'review.newComment', 'review.replyComment', 'review.resolveComment',
    'review.deleteComment', 'review.previousComment', 'review.nextComment', 'view.commentsPane', 'div', 'review.trackChanges',
    'review.trackingOptions', 'review.changes', 'review.accept', 'review.reject', 'review.acceptAll', 'review.rejectAll',
    'review.previousChange', 'review.nextChange', 'div', 'review.compare', 'review.combine', 'div', 'file.inspect', 'file.compatibility', 'file.accessibility']],
  ['Trợ giúp', ['help.palette', 'help.shortcuts', 'div', 'help.about']],
].map(([title, ids]) => Object.freeze({ title, ids: Object.freeze(ids) })));

/** The "/" menu's rows, in order. */
export const SLASH_IDS = Object.freeze(['style.h1', 'style.h2', 'style.h3', 'style.normal', 'fmt.bullets', 'fmt.numbers',
  'ins.link', 'ins.image', 'ins.chart', 'ins.leadertab']);

/** The File view's rail: page and label; "-" is a rule. */
export const NAV = Object.freeze([
  ['home', 'Trang chủ'], ['new', 'Mới'], ['open', 'Mở'], '-', ['info', 'Thông tin'], ['save', 'Lưu'], ['print', 'In'],
  ['export', 'Xuất'], '-', ['options', 'Tùy chọn'], ['about', 'Giới thiệu'],
]);

/**
 * Whether key labels are written the Apple way (⌘, ⇧). Only the platform decides: the web view of
 * Linux desktops names a Mac in its user agent.
 */
export function isApplePlatform(platform = globalThis.navigator ? globalThis.navigator.platform : '') {
  return /mac|iphone|ipad/i.test(String(platform || ''));
}

/** The label of a row's keys: "Ctrl+Shift+Z" on Linux, "⇧⌘Z" on Apple platforms; '' for none. */
export function scLabel(sc, apple = isApplePlatform()) {
  if (!sc) return '';
  const shift = sc.startsWith('Shift+') && sc.length > 6;
  const key = shift ? sc.slice(6) : sc;
  if (apple) return `${shift ? '⇧' : ''}⌘${key === '-' ? '−' : key}`;
  return `Ctrl+${shift ? 'Shift+' : ''}${key}`;
}

/**
 * The rows a user can reach now, as the palette lists them for a query: enabled ones in table
 * order; a query that folds to nothing keeps them all; otherwise the folded label, keywords and
 * group must contain the folded, trimmed query ("thay" finds "Tìm & thay thế…").
 * @param {string} query
 * @param {(id: string) => boolean} enabled
 */
export function palFilter(query, enabled, rows = COMMANDS) {
  const q = foldVi(String(query || '').trim()).text;
  return rows.filter((c) => enabled(c.id)
    && (!q || `${foldVi(c.label).text} ${c.keywords} ${foldVi(c.group).text}`.includes(q)));
}

/**
 * The "/" trigger in the text of the caret's paragraph before the caret: a "/" at the start or
 * after white space, then only letters or digits (Vietnamese ones too) up to the caret.
 * @returns {{ start: number, query: string } | null} the "/"'s offset and the letters after it
 */
export function slashMatch(before) {
  const m = /(^|\s)\/([\p{L}\p{M}\p{N}]*)$/u.exec(String(before || ''));
  if (!m) return null;
  return { start: m.index + m[1].length, query: m[2] };
}

/** The "/" menu's rows for a query: the enabled ones whose folded label and keywords hold it. */
export function slashFilter(query, enabled) {
  const q = foldVi(String(query || '')).text;
  return SLASH_IDS.map((id) => CMD.get(id)).filter((c) => c && enabled(c.id)
    && (!q || `${foldVi(c.label).text} ${c.keywords}`.includes(q)));
}

/**
 * The shortcut sheet: every row with keys, grouped by the rows' groups in table order, then the
 * moves of the caret. Each group is [title, [[label, keys], …]].
 */
export function shortcutGroups(apple = isApplePlatform()) {
  const groups = new Map();
  for (const c of COMMANDS) {
    if (!c.sc) continue;
    if (!groups.has(c.group)) groups.set(c.group, []);
    groups.get(c.group).push([c.label, scLabel(c.sc, apple)]);
  }
  const mod = apple ? '⌘' : 'Ctrl+';
  const moves = [['Đầu / cuối dòng', 'Home · End'], ['Đầu / cuối tài liệu', `${mod}Home · End`],
    ['Chọn theo từ', apple ? '⌥⇧←/→' : 'Ctrl+Shift+←/→']];
  return [...groups, ['Di chuyển', moves]];
}

/**
 * Whether a row can run now and running it, over the page's command table: a pending row never
 * runs; another runs its table entry when that applies.
 */
export function commandSurface(table) {
  const row = (id) => {
    const c = CMD.get(id);
    return c && !c.pending ? c : null;
  };
  const cmdEnabled = (id) => {
    const c = row(id);
    return !!c && table.enabled(c.to);
  };
  return {
    cmdEnabled,
    /** Runs an enabled row; true when it ran. */
    runCmd(id) {
      const c = row(id);
      return !!c && table.run(c.to, c.params);
    },
    /** A toggle's state, or undefined when the row is no toggle now. */
    cmdChecked(id) {
      const c = row(id);
      return c ? table.checked(c.to) : undefined;
    },
  };
}
