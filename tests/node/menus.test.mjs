// The command rows every surface reads (menu bar, palette, "/" menu, shortcut sheet, File view):
// the table of rows, the menus, the "/" rows and the File view's rail; key labels on Linux and on
// Apple platforms; the palette's and the "/" menu's filters; the rows not built yet (PENDING)
// against the page's command table; running a row through the table; the technical information.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  COMMANDS, CMD, MENU_LAYOUT, SLASH_IDS, NAV, PENDING, scLabel, isApplePlatform, palFilter, slashMatch, slashFilter,
  shortcutGroups, commandSurface,
} from '../../dadedi-zod/web/src/shell/cmdlist.js';
import { registerScriptCommands } from '../../dadedi-zod/web/src/scripts/commands.js';
import { aboutText, enableDebug } from '../../dadedi-zod/web/src/shell/about.js';
import { createCommandTable } from '../../dadedi-zod/web/src/commands.js';
import { registerDocCommands } from '../../dadedi-zod/web/src/doc/commands.js';
import { shellCommands } from '../../dadedi-zod/web/src/shell/commands.js';
import { registerSheetCommands } from '../../dadedi-zod/web/src/sheet/commands.js';
import { registerDeckCommands } from '../../dadedi-zod/web/src/deck/commands.js';
import { handlePageKey } from '../../dadedi-zod/web/src/doc/keys.js';

// id|group|label|keys as written for any platform ("Mod" is Ctrl or ⌘)|keywords
const TABLE = String.raw`
file.home|Tệp|Trang chủ||home welcome trang chu man hinh chinh back
file.new.docx|Tệp|Tạo mới: Văn bản||new blank docx tao moi van ban
file.new.xlsx|Tệp|Tạo mới: Trang tính||new blank xlsx tao moi trang tinh spreadsheet
file.new.pptx|Tệp|Tạo mới: Trình chiếu||new blank pptx tao moi trinh chieu slide
file.open|Tệp|Mở tài liệu…|Mod O|open mo file
file.rename|Tệp|Đổi tên…||rename doi ten filename
file.save|Tệp|Lưu .docx|Mod S|save luu download tai xuong
file.download.orig|Tệp|Tải xuống bản gốc||download original tai xuong ban goc
file.version.save|Tệp|Lưu phiên bản…||save version snapshot luu phien ban lich su
file.version.list|Tệp|Lịch sử phiên bản…||version history restore lich su phien ban khoi phuc
file.share|Tệp|Chia sẻ công khai…||share public link chia se cong khai lien ket
file.pdf|Tệp|Tải xuống PDF||export pdf xuat tai xuong
file.print|Tệp|In…|Mod P|print in an xem truoc
edit.undo|Chỉnh sửa|Hoàn tác|Mod Z|undo hoan tac
edit.redo|Chỉnh sửa|Làm lại|⇧Mod Z|redo lam lai
edit.cut|Chỉnh sửa|Cắt|Mod X|cut cat
edit.copy|Chỉnh sửa|Sao chép|Mod C|copy sao chep
edit.paste|Chỉnh sửa|Dán|Mod V|paste dan
edit.find|Chỉnh sửa|Tìm & thay thế…|Mod F|find replace tim thay the tim kiem
edit.selectall|Chỉnh sửa|Chọn tất cả|Mod A|select all chon tat ca
tools.macro.run|Công cụ|Chạy macro…||macro script run chay lenh zaza javascript
tools.macro.record|Công cụ|Ghi / dừng ghi macro||record macro ghi thu lai lenh
tools.macro.replay|Công cụ|Chạy lại macro đã ghi||replay macro chay lai da ghi
tools.customfn.define|Công cụ|Định nghĩa hàm tùy chỉnh…||custom function define ham tuy chinh javascript formula udf
tools.customfn.run|Công cụ|Tính lại hàm tùy chỉnh||run custom function tinh lai ham tuy chinh recalc udf
tools.vba.view|Công cụ|Xem macro VBA…||vba macro xem view source ma nguon legacy
data.replace|Dữ liệu|Thay thế…||replace thay the tim kiem
data.dedupe|Dữ liệu|Loại bỏ hàng trùng…||remove duplicates loai trung du lieu unique
data.sortasc|Dữ liệu|Sắp xếp tăng dần||sort asc sap xep tang dan data du lieu
data.sortdesc|Dữ liệu|Sắp xếp giảm dần||sort desc sap xep giam dan data du lieu
view.zoomin|Xem|Phóng to|Mod +|zoom in phong to
view.zoomout|Xem|Thu nhỏ|Mod −|zoom out thu nho
view.zoom100|Xem|100%|Mod 0|zoom reset
view.fit|Xem|Vừa khổ giấy||fit vua kho giay
view.minibar|Xem|Thanh công cụ nổi||floating toolbar bubble bar mini thanh cong cu noi chon
view.present|Xem|Trình chiếu|Mod ⇧ P|present slideshow trinh chieu
fmt.bold|Định dạng|Đậm|Mod B|bold dam
fmt.italic|Định dạng|Nghiêng|Mod I|italic nghieng
fmt.underline|Định dạng|Gạch chân|Mod U|underline gach chan
fmt.strike|Định dạng|Gạch ngang|⇧Mod X|strike strikethrough gach ngang
fmt.highlight|Định dạng|Tô nền (vàng)||highlight to nen mau nen marker
fmt.highlight.clear|Định dạng|Xoá nền chữ||clear highlight xoa nen
fmt.clear|Định dạng|Xoá định dạng|Mod \|clear formatting xoa dinh dang
fmt.painter|Định dạng|Sao chép định dạng||format painter copy formatting sao chep dinh dang
fmt.autotypo|Định dạng|Tự động chỉnh kiểu chữ||smart quotes typography curly em dash ellipsis tu dong kieu chu dau ngoac
style.title|Kiểu|Tiêu đề||title tieu de style kieu
style.h1|Kiểu|Đầu mục 1||heading 1 dau muc h1 style
style.h2|Kiểu|Đầu mục 2||heading 2 dau muc h2 style
style.h3|Kiểu|Đầu mục 3||heading 3 dau muc h3 style
style.normal|Kiểu|Văn bản thường||normal body van ban thuong style
fmt.alignleft|Định dạng|Căn trái|⇧Mod L|align left can trai
fmt.aligncenter|Định dạng|Căn giữa|⇧Mod E|align center can giua
fmt.alignright|Định dạng|Căn phải|⇧Mod R|align right can phai
fmt.alignjustify|Định dạng|Căn đều|⇧Mod J|align justify can deu
fmt.bullets|Định dạng|Danh sách dấu đầu dòng||bullet list dau dau dong danh sach
fmt.numbers|Định dạng|Danh sách đánh số||numbered list danh sach danh so
fmt.indent.dec|Định dạng|Giảm thụt lề||outdent decrease indent giam thut le
fmt.indent.inc|Định dạng|Tăng thụt lề||indent increase tang thut le
fmt.linespacing|Định dạng|Giãn dòng…||line spacing gian dong
ins.link|Chèn|Liên kết…||insert link hyperlink lien ket
ins.image|Chèn|Hình ảnh…||insert image picture hinh anh chen anh
ins.chart|Chèn|Biểu đồ||insert chart bieu do graph column line pie
ins.leadertab|Chèn|Tab dấu chấm (biểu mẫu)||tab leader dot form field dau cham bieu mau
ins.table|Chèn|Bảng…||insert table bang chen bang
ins.textbox|Chèn|Hộp văn bản||insert text box hop van ban chen hop
tbl.insert|Bảng|Chèn bảng mới…||insert new table chen bang moi
tbl.rowins|Bảng|Chèn hàng bên dưới||insert row chen hang
tbl.rowdel|Bảng|Xoá hàng||delete row xoa hang
tbl.colins|Bảng|Chèn cột bên phải||insert column chen cot
tbl.coldel|Bảng|Xoá cột||delete column xoa cot
review.spelling|Xem lại|Kiểm tra chính tả||spelling spell check chinh ta tu dien
review.newComment|Xem lại|Nhận xét mới||new comment nhan xet moi ghi chu
review.replyComment|Xem lại|Trả lời nhận xét||reply comment tra loi nhan xet
review.resolveComment|Xem lại|Giải quyết nhận xét||resolve comment giai quyet nhan xet
review.deleteComment|Xem lại|Xoá nhận xét||delete comment xoa nhan xet
review.previousComment|Xem lại|Nhận xét trước||previous comment nhan xet truoc
review.nextComment|Xem lại|Nhận xét sau||next comment nhan xet sau tiep
view.commentsPane|Xem lại|Ngăn nhận xét||comments pane ngan nhan xet
review.trackChanges|Xem lại|Theo dõi thay đổi||track changes theo doi thay doi revision
review.trackingOptions|Xem lại|Tùy chọn theo dõi thay đổi…||tracking options tuy chon theo doi ten nguoi dung author
review.changes|Xem lại|Ngăn các thay đổi||reviewing pane changes ngan cac thay doi
review.accept|Xem lại|Chấp nhận thay đổi||accept change chap nhan thay doi
review.reject|Xem lại|Từ chối thay đổi||reject change tu choi thay doi
review.acceptAll|Xem lại|Chấp nhận mọi thay đổi||accept all changes chap nhan moi thay doi
review.rejectAll|Xem lại|Từ chối mọi thay đổi||reject all changes tu choi moi thay doi
review.previousChange|Xem lại|Thay đổi trước||previous change thay doi truoc
review.nextChange|Xem lại|Thay đổi sau||next change thay doi sau tiep
file.inspect|Xem lại|Kiểm tra tài liệu…||inspect document kiem tra tai lieu thong tin ca nhan personal hidden
file.compatibility|Xem lại|Kiểm tra tương thích…||compatibility check kiem tra tuong thich word libreoffice
file.accessibility|Xem lại|Kiểm tra trợ năng||accessibility check kiem tra tro nang heading alt
draw.addPen|Vẽ|Thêm bút…||add pen ink draw them but ve mau do day
insert.field|Chèn|Chèn trường…||field date time page author filename chen truong ngay gio so trang tac gia ten tep
insert.textFromFile|Chèn|Chèn nội dung từ tệp…||insert file text docx txt md chen noi dung tu tep
references.updateFields|Chèn|Cập nhật trường||update fields table of contents cap nhat truong muc luc
file.saveTemplate|Tệp|Lưu thành mẫu .dotx||save template dotx luu thanh mau
view.switchWindows|Xem|Chuyển cửa sổ||switch windows chuyen cua so
view.sideBySide|Xem|Xem song song||side by side xem song song cua so
insert.equation|Chèn|Phương trình…||equation math formula latex phuong trinh cong thuc toan
equation.convert|Chèn|Chuyển vùng chọn thành phương trình||equation convert latex chuyen thanh phuong trinh cong thuc
equation.inputFormat|Chèn|Đổi kiểu nhập phương trình (LaTeX / tuyến tính)||equation input format latex unicodemath linear kieu nhap phuong trinh
equation.insertStructure|Chèn|Cấu trúc phương trình…||equation structure fraction radical integral cau truc phan so tich phan
equation.insertSymbol|Chèn|Ký hiệu toán học…||equation math symbol greek ky hieu toan hoc
equation.normalText|Chèn|Phương trình: chữ đứng / nghiêng||equation normal text italic upright chu dung nghieng phuong trinh
equation.display|Chèn|Phương trình: hiển thị giữa dòng||equation display center hien thi giua dong phuong trinh
equation.number|Chèn|Đánh số phương trình||equation number danh so phuong trinh
review.compare|Xem lại|So sánh với tài liệu khác…||compare documents so sanh tai lieu khac ban
review.combine|Xem lại|Kết hợp với tài liệu khác…||combine documents ket hop tai lieu khac
help.palette|Trợ giúp|Bảng lệnh…|Mod K|command palette bang lenh
help.shortcuts|Trợ giúp|Phím tắt…|Mod /|shortcuts phim tat keyboard
help.about|Trợ giúp|Thông tin kỹ thuật…||about engine thong tin ky thuat debug
`.trim().split('\n').map((l) => l.split('|'));

// The keys of a row the way the table writes them, for Linux and for Apple platforms.
function expectedKeys(sc, apple) {
  if (!sc) return '';
  const shift = sc.includes('⇧');
  const key = sc.replace('⇧', '').replace('Mod', '').trim();
  if (apple) return `${shift ? '⇧' : ''}⌘${key}`;
  return `Ctrl+${shift ? 'Shift+' : ''}${key === '−' ? '-' : key}`;
}

// Every editor's commands, as the page registers them; `ctx` is the context of each call.
function pageTable(ctx) {
  const table = createCommandTable(() => ctx);
  const ed = { view: { selRange: () => null, cellSel: null, caret: null, tblMap: new Map() }, editing: {}, commands: table };
  table.registerAll(shellCommands({}));
  registerDocCommands(table, ed);
  registerSheetCommands(table, { vs: { extent: null, sel: null }, range: {} });
  registerDeckCommands(table, {});
  registerScriptCommands(table, {});
  return table;
}

describe('the command rows', () => {
  test('ids, order, groups, labels, keywords and key labels on both kinds of platform', () => {
    assert.equal(COMMANDS.length, 110);
    assert.deepEqual(COMMANDS.map((c) => [c.id, c.group, c.label, c.keywords]), TABLE.map(([id, g, l, , kw]) => [id, g, l, kw]));
    for (const [id, , , sc] of TABLE) {
      assert.equal(scLabel(CMD.get(id).sc, false), expectedKeys(sc, false), id);
      assert.equal(scLabel(CMD.get(id).sc, true), expectedKeys(sc, true), id);
    }
    assert.equal(scLabel(CMD.get('file.open').sc, false), 'Ctrl+O');
    assert.equal(scLabel(CMD.get('edit.redo').sc, false), 'Ctrl+Shift+Z');
    assert.equal(scLabel(CMD.get('view.present').sc, false), 'Ctrl+Shift+P');
    assert.equal(scLabel(CMD.get('fmt.clear').sc, false), 'Ctrl+\\');
    assert.equal(scLabel(CMD.get('edit.redo').sc, true), '⇧⌘Z');
  });

  test('Apple key signs only where the platform is Apple\'s (the Linux web view\'s user agent names a Mac)', () => {
    for (const [platform, apple] of [['Linux x86_64', false], ['Win32', false], ['', false], ['MacIntel', true], ['iPhone', true], ['iPad', true]]) {
      assert.equal(isApplePlatform(platform), apple, platform);
    }
    const linux = new Map(shortcutGroups(false));
    assert.deepEqual([...linux.keys()], ['Tệp', 'Chỉnh sửa', 'Xem', 'Định dạng', 'Trợ giúp', 'Di chuyển']);
    assert.deepEqual(linux.get('Di chuyển').map(([, k]) => k), ['Home · End', 'Ctrl+Home · End', 'Ctrl+Shift+←/→']);
    assert.deepEqual(linux.get('Xem').map(([, k]) => k), ['Ctrl++', 'Ctrl+-', 'Ctrl+0', 'Ctrl+Shift+P']);
    const apple = new Map(shortcutGroups(true));
    assert.equal(apple.get('Tệp')[0][1], '⌘O');
    // Every row with keys is in the sheet, once.
    const listed = [...linux.values()].flat().length - 3;
    assert.equal(listed, COMMANDS.filter((c) => c.sc).length);
  });

  test('menus, "/" rows and the File view\'s rail', () => {
    assert.deepEqual(MENU_LAYOUT.map((m) => m.title), ['Tệp', 'Chỉnh sửa', 'Xem', 'Chèn', 'Định dạng', 'Bảng', 'Xem lại', 'Trợ giúp']);
    assert.deepEqual(MENU_LAYOUT[1].ids, ['edit.undo', 'edit.redo', 'div', 'edit.cut', 'edit.copy', 'edit.paste', 'div', 'edit.find', 'edit.selectall']);
    assert.deepEqual(MENU_LAYOUT[3].ids.slice(0, 4), ['ins.link', 'ins.image', 'ins.leadertab', 'ins.table']);
    assert.equal(MENU_LAYOUT[0].ids.length, 17);
    assert.equal(MENU_LAYOUT[4].ids.length, 28);
    // Every id a menu names is a row; the tools, data rows and the chart are reached otherwise.
    const inMenus = new Set(MENU_LAYOUT.flatMap((m) => m.ids).filter((id) => id !== 'div'));
    for (const id of inMenus) assert.ok(CMD.has(id), id);
    assert.deepEqual(COMMANDS.filter((c) => !inMenus.has(c.id)).map((c) => c.id),
      ['tools.macro.run', 'tools.macro.record', 'tools.macro.replay', 'tools.customfn.define', 'tools.customfn.run',
        'tools.vba.view', 'data.replace', 'data.dedupe', 'data.sortasc', 'data.sortdesc', 'ins.chart', 'draw.addPen',
        'insert.field', 'insert.textFromFile', 'references.updateFields', 'file.saveTemplate', 'view.switchWindows', 'view.sideBySide']);
    assert.deepEqual(SLASH_IDS, ['style.h1', 'style.h2', 'style.h3', 'style.normal', 'fmt.bullets', 'fmt.numbers', 'ins.link',
      'ins.image', 'ins.chart', 'ins.leadertab']);
    assert.deepEqual(NAV.map((n) => (n === '-' ? '-' : n.join(':'))), ['home:Trang chủ', 'new:Mới', 'open:Mở', '-', 'info:Thông tin',
      'save:Lưu', 'print:In', 'export:Xuất', '-', 'options:Tùy chọn', 'about:Giới thiệu']);
  });
});

describe('rows against the page\'s command table', () => {
  test('every row runs an entry of the table, except the ones not built yet (PENDING), which have none', () => {
    const table = pageTable({ editor: 'doc', model: {} });
    const missing = COMMANDS.filter((c) => !table.has(c.to)).map((c) => c.id);
    assert.deepEqual(missing.sort(), [...PENDING].sort(),
      'a row in PENDING whose command now exists should leave the list; a row without a command should join it');
    const surface = commandSurface(table);
    for (const id of PENDING) {
      assert.equal(surface.cmdEnabled(id), false, id);
      assert.equal(surface.runCmd(id), false, id);
    }
  });

  test('a row runs its table entry with its parameters, and only while the entry applies', () => {
    const ctx = { editor: 'doc', model: null };
    const ran = [];
    const table = createCommandTable(() => ctx);
    table.register('styles.apply', { run: (c, p) => ran.push(['styles.apply', p]), enabled: (c) => !!c.model });
    table.register('view.minibar', { run: () => ran.push(['minibar']), checked: () => true });
    const s = commandSurface(table);
    assert.equal(s.cmdEnabled('style.title'), false);
    assert.equal(s.runCmd('style.title'), false);
    ctx.model = {};
    assert.equal(s.runCmd('style.title'), true);
    assert.deepEqual(ran, [['styles.apply', { name: 'Title' }]]);
    assert.equal(s.cmdChecked('view.minibar'), true);
    assert.equal(s.cmdChecked('style.title'), undefined);
    assert.equal(s.runCmd('no.such.row'), false);
  });
});

describe('the palette\'s filter', () => {
  const titles = (rows) => rows.map((c) => c.label);

  test('accent-blind over label, keywords and group; only what the page can run', () => {
    const all = () => true;
    assert.deepEqual(titles(palFilter('zaza', all)), ['Chạy macro…']);
    assert.equal(palFilter('', all).length, 110);
    assert.equal(palFilter('  ', all).length, 110);
    assert.deepEqual(titles(palFilter('  ĐẦU MỤC 2 ', all)), ['Đầu mục 2']);
    assert.deepEqual(titles(palFilter('chỉnh sửa', all)).slice(0, 2), ['Hoàn tác', 'Làm lại']);
    assert.deepEqual(palFilter('qqqq', all), []);

    // A document: the sheet's replace is not there; a sheet with a selection: it and the data rows are.
    const doc = commandSurface(pageTable({ editor: 'doc', model: {}, hasFile: true }));
    assert.deepEqual(titles(palFilter('thay', doc.cmdEnabled)), ['Tìm & thay thế…']);
    const sel = { editor: 'sheet', model: null, hasFile: true };
    const sheetTable = createCommandTable(() => sel);
    sheetTable.registerAll(shellCommands({}));
    registerSheetCommands(sheetTable, { vs: { extent: {}, sel: {}, vsCanUndo: () => false, vsCanRedo: () => false, changesPending: () => 0 }, range: {} });
    const sheet = commandSurface(sheetTable);
    assert.deepEqual(titles(palFilter('thay', sheet.cmdEnabled)), ['Tìm & thay thế…', 'Thay thế…']);
    assert.deepEqual(titles(palFilter('sap xep', sheet.cmdEnabled)), ['Sắp xếp tăng dần', 'Sắp xếp giảm dần']);
    // Rows not built yet never show, whatever the query.
    assert.deepEqual(palFilter('chia se', doc.cmdEnabled), []);
    // Macros and the VBA view in a document; custom functions only over a sheet.
    assert.deepEqual(titles(palFilter('macro', doc.cmdEnabled)), ['Chạy macro…', 'Ghi / dừng ghi macro', 'Chạy lại macro đã ghi', 'Xem macro VBA…']);
    assert.deepEqual(palFilter('tuy chinh', doc.cmdEnabled), []);
    registerScriptCommands(sheetTable, {});
    assert.deepEqual(titles(palFilter('ham tuy chinh', sheet.cmdEnabled)), ['Định nghĩa hàm tùy chỉnh…', 'Tính lại hàm tùy chỉnh']);
  });
});

describe('the "/" menu', () => {
  test('the trigger: a "/" at the paragraph start or after white space, then letters or digits', () => {
    const cases = [
      ['/', { start: 0, query: '' }],
      ['/h', { start: 0, query: 'h' }],
      ['Xin chào /tiêu', { start: 9, query: 'tiêu' }],
      ['/đầu', { start: 0, query: 'đầu' }],
      ['a\t/h2', { start: 2, query: 'h2' }],
      ['a/b', null],
      ['/h ', null],
      ['/h-1', null],
      ['http://x', null],
      ['', null],
    ];
    for (const [text, want] of cases) assert.deepEqual(slashMatch(text), want, text);
  });

  test('rows for a query, Vietnamese letters included', () => {
    const all = () => true;
    assert.deepEqual(slashFilter('', all).map((c) => c.id), SLASH_IDS);
    assert.deepEqual(slashFilter('h', all).map((c) => c.id).slice(0, 3), ['style.h1', 'style.h2', 'style.h3']);
    assert.deepEqual(slashFilter('đầu', all).map((c) => c.id), ['style.h1', 'style.h2', 'style.h3', 'fmt.bullets', 'ins.leadertab']);
    assert.deepEqual(slashFilter('h', (id) => id !== 'style.h2').map((c) => c.id).includes('style.h2'), false);
    assert.deepEqual(slashFilter('zzz', all), []);
  });
});

describe('keys and the technical information', () => {
  test('Ctrl with =, + and - zoom; Ctrl+0 resets', () => {
    const cases = [['=', false, 'view.zoomin'], ['+', true, 'view.zoomin'], ['-', false, 'view.zoomout'], ['0', false, 'view.zoom100']];
    for (const [key, shiftKey, id] of cases) {
      const ran = [];
      const e = { key, ctrlKey: true, shiftKey, altKey: false, metaKey: false, defaultPrevented: false, target: null };
      assert.equal(handlePageKey({ view: {} }, e, { hasDoc: true, hasFile: true, run: (x) => ran.push(x) }), true, key);
      assert.deepEqual(ran, [id], key);
    }
  });

  test('the sync line says what the header chip says; the last error is cut to 80 characters', () => {
    const base = { engine: '', layoutMs: 12.4, room: 'r1', peer: 'ab12', verify: '', errors: [] };
    const line = (f, start) => aboutText(f).split('\n').find((l) => l.startsWith(start));
    assert.equal(line({ ...base, mode: 'bc', desktop: true }, 'Đồng bộ'), 'Đồng bộ: ngoại tuyến · phòng r1 · peer ab12');
    assert.equal(line({ ...base, mode: 'bc', desktop: false }, 'Đồng bộ'), 'Đồng bộ: ngang hàng · phòng r1 · peer ab12');
    assert.equal(line({ ...base, mode: 'ws', desktop: false }, 'Đồng bộ'), 'Đồng bộ: máy chủ · phòng r1 · peer ab12');
    assert.equal(line({ ...base, mode: 'bc' }, 'Dàn trang'), 'Dàn trang tại chỗ: 12ms (WebAssembly)');
    assert.equal(line({ ...base, mode: 'bc' }, 'Kiểm chứng'), 'Kiểm chứng replay: —');
    assert.equal(line({ ...base, mode: 'bc' }, 'Lỗi'), 'Lỗi đã ghi nhận: 0');
    const long = 'x'.repeat(100);
    assert.equal(line({ ...base, mode: 'bc', errors: ['old', long] }, 'Lỗi'), `Lỗi đã ghi nhận: 2 (mới nhất: ${'x'.repeat(80)})`);
    const lines = aboutText({ ...base, mode: 'bc' }).split('\n');
    assert.equal(lines.length, 7);
    assert.equal(lines[5], '');
    assert.equal(lines[6], 'Bật bảng điều khiển kỹ thuật để hiện các chỉ số này trong giao diện? (?debug=1)');
  });

  test('debug on: the web page reloads with debug=1; the desktop switches in place, keeping the open document', () => {
    const classes = new Set();
    globalThis.document = { body: { classList: { add: (c) => classes.add(c) } } };
    try {
      const loc = { search: '?room=r1' };
      const web = { IS_DESKTOP: false, DEBUG: false, toast() {} };
      enableDebug(web, loc);
      assert.equal(loc.search, 'room=r1&debug=1');
      assert.equal(classes.size, 0);

      const told = [];
      const desk = { IS_DESKTOP: true, DEBUG: false, toast: (m) => told.push(m) };
      const still = { search: '' };
      enableDebug(desk, still);
      assert.equal(still.search, '', 'no reload: it would open a new blank document over the open one');
      assert.equal(desk.DEBUG, true);
      assert.ok(classes.has('debug'));
      assert.deepEqual(told, ['Đã bật chế độ debug']);
    } finally {
      delete globalThis.document;
    }
  });
});
