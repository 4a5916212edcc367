// The ribbon's English vocabulary in Vietnamese: one tab-separated table (context, English,
// Vietnamese; "\n" written as backslash-n marks a line break in big-button labels), read once
// into a map. Texts without a row are shown as they are.

export const vi_default = `# context\tEnglish\tVietnamese (\\n = line break)
tab\tHome\tTrang đầu
tab\tInsert\tChèn
tab\tDraw\tVẽ
tab\tDesign\tThiết kế
tab\tLayout\tBố trí
tab\tReferences\tTham chiếu
tab\tMailings\tGửi thư
tab\tReview\tXem lại
tab\tView\tXem
tab\tHelp\tTrợ giúp
tab\tTable Design\tThiết kế bảng
tab\tTable Layout\tBố trí bảng
tab\tPicture Format\tĐịnh dạng ảnh
tab\tShape Format\tĐịnh dạng hình
group\tAccessibility\tTrợ năng
group\tAdjust\tĐiều chỉnh
group\tAgents\tTác tử
group\tAlignment\tCăn chỉnh
group\tArrange\tSắp xếp
group\tCaptions\tChú thích
group\tCell Size\tKích thước ô
group\tChanges\tThay đổi
group\tCitations & Bibliography\tTrích dẫn & Thư mục
group\tClipboard\tBảng tạm
group\tComments\tNhận xét
group\tCompare\tSo sánh
group\tConvert\tChuyển đổi
group\tCreate\tTạo
group\tDark Mode\tChế độ tối
group\tData\tDữ liệu
group\tDocument Formatting\tĐịnh dạng tài liệu
group\tDrawing Tools\tCông cụ vẽ
group\tEditing\tChỉnh sửa
group\tEditor\tTrình soạn thảo
group\tFinish\tHoàn tất
group\tFont\tPhông chữ
group\tFootnotes\tChú thích cuối trang
group\tHeader & Footer\tĐầu trang & Chân trang
group\tIllustrations\tMinh họa
group\tImmersive\tChế độ đắm chìm
group\tIndex\tChỉ mục
group\tInk\tMực
group\tLanguage\tNgôn ngữ
group\tLinks\tLiên kết
group\tMacros\tMacro
group\tMerge\tHợp nhất
group\tPage Background\tNền trang
group\tPage Movement\tDi chuyển trang
group\tPage Setup\tThiết lập trang
group\tPages\tTrang
group\tParagraph\tĐoạn văn
group\tPicture Styles\tKiểu ảnh
group\tPreview Results\tXem trước kết quả
group\tProofing\tKiểm lỗi
group\tProtect\tBảo vệ
group\tReplay\tPhát lại
group\tResearch\tNghiên cứu
group\tRows & Columns\tHàng & Cột
group\tShape Styles\tKiểu hình
group\tShow\tHiển thị
group\tSpeech\tGiọng nói
group\tStart Mail Merge\tBắt đầu trộn thư
group\tStyles\tKiểu
group\tSymbols\tKý hiệu
group\tTable of Authorities\tBảng trích dẫn
group\tTable of Contents\tMục lục
group\tTable Style Options\tTùy chọn kiểu bảng
group\tTable Styles\tKiểu bảng
group\tTables\tBảng
group\tText\tVăn bản
group\tThemes\tChủ đề
group\tTracking\tTheo dõi
group\tViews\tDạng xem
group\tVoice\tGiọng nói
group\tWindow\tCửa sổ
group\tWrite & Insert Fields\tViết & Chèn trường
group\tZoom\tThu phóng
control\tPaste\tDán
control\tCut\tCắt
control\tCopy\tSao chép
control\tBold\tĐậm
control\tItalic\tNghiêng
control\tUnderline\tGạch chân
control\tStrikethrough\tGạch ngang
control\tFind\tTìm
control\tReplace\tThay thế
control\tPage\\nNumber\tSố\\ntrang
control\tZoom In\tPhóng to
control\tZoom Out\tThu nhỏ
control\tInterface Theme\tGiao diện
control\tInterface\\nTheme\tGiao\\ndiện
menu\tInsert Table…\tChèn bảng…
catalog\tFile\tTệp
catalog\tNormal\tBình thường
catalog\tHeading 1\tĐầu mục 1
catalog\tHeading 2\tĐầu mục 2
catalog\tHeading 3\tĐầu mục 3
catalog\tEquation\tPhương trình
catalog\tSave\tLưu
catalog\tPrint\tIn
catalog\tUndo\tHoàn tác
catalog\tRedo\tLàm lại
chrome\tCollapse the Ribbon\tThu gọn dải băng
chrome\tCustomize Quick Access Toolbar\tTùy chỉnh thanh công cụ truy nhập nhanh
chrome\tExpand the Ribbon\tMở rộng dải băng
chrome\tMore\tXem thêm
chrome\tNot supported yet\tChưa hỗ trợ
chrome\tPage {n} of {total}\tTrang {n}/{total}
chrome\tQuick Access Toolbar\tThanh công cụ truy nhập nhanh
chrome\tReviewing\tXem lại
chrome\tScroll ribbon left\tCuộn dải băng sang trái
chrome\tScroll ribbon right\tCuộn dải băng sang phải
chrome\tSearch commands and help\tTìm lệnh và trợ giúp
chrome\tViewing\tChỉ xem
chrome\tZotero\tZotero
chrome\t{group} settings\tCài đặt {group}
chrome\t{n} words\t{n} từ
chrome\t{sel} of {n} words\t{sel}/{n} từ
chrome\tTitle\tTiêu đề
chrome\tRibbon\tDải lệnh
`;

const unescapeBreaks = (s) => s.split('\\n').join('\n');

export function buildMap(table) {
  const map = new Map();
  for (const line of table.split('\n')) {
    if (!line || line.startsWith('#')) continue;
    const cols = line.split('\t');
    const en = cols[1], vi = cols[2];
    if (en && vi) map.set(unescapeBreaks(en), unescapeBreaks(vi));
  }
  return map;
}

export const WC_VI = buildMap(vi_default);

export function wcT(text) {
  if (WC_VI.has(text)) return WC_VI.get(text);
  const t = unescapeBreaks(String(text));
  return WC_VI.has(t) ? WC_VI.get(t) : text;
}
