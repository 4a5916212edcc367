/*
 * Builds in-memory documents that share no state with each other, and samples() returns them as
 * named models in a fixed order. A paragraph is put together in a ParaBuilder, turned into a block
 * and appended to the body, so the order of the push_back calls is the order of reading. Text,
 * runs and inline objects are kept in step by the builder alone. Notes, headers, footers and text
 * boxes are first stored with add_part, and the handle it returns is then placed in the reference,
 * section or shape that uses them. Pictures, list numbers, comments and revisions are likewise
 * tied to the text by key or index, so both ends must be changed together.
 */
#include "samples.hpp"

#include <memory>

#include "zaza/raster/codec.hpp"

namespace docx_samples {

using namespace vuzudizuv_doc;

// Appends the text and one run that covers exactly those bytes, so the run lengths add up to the
// size of the paragraph text. Lengths are UTF-8 bytes, not characters: "Lê" gives a run of 3.
// Empty text adds no run, which keeps zero-length runs out.
ParaBuilder& ParaBuilder::text(std::string_view t, const CharProps& props) {
  if (t.empty()) return *this;
  p_.text += t;
  p_.runs.push_back(Run{props, t.size()});
  return *this;
}

// Objects carry no offset of their own; the first anchor in the text belongs to the first entry of
// objects, the second to the second, and so on. Pushing the object and its anchor in one call
// keeps that pairing. The anchor goes through text(), so it gets a run with the given properties
// too.
ParaBuilder& ParaBuilder::obj(InlineObject o, const CharProps& props) {
  p_.objects.push_back(std::move(o));
  return text(kObjectAnchor, props);
}

ParaBuilder& ParaBuilder::style(std::string id) {
  p_.props.style = std::move(id);
  return *this;
}

// With an empty style the style property is left as the paragraph has it by default. Empty text
// still yields a block, a paragraph without runs.
BlockRef text_para(std::string_view text, std::string style) {
  ParaBuilder b;
  b.text(text);
  if (!style.empty()) b.style(std::move(style));
  return b.block();
}

namespace {

// False flags and an absent colour leave the CharProps defaults alone instead of writing an
// explicit "off" value.
CharProps look(bool bold, bool italic, std::optional<Rgb> colour = std::nullopt, std::optional<float> size = std::nullopt) {
  CharProps c;
  if (bold) c.bold = true;
  if (italic) c.italic = true;
  if (colour) c.color = Color{colour};
  c.size = size;
  return c;
}

// Puts one paragraph in the cell even when the text is empty, as the lower half of a vertical
// merge needs. A span of 0 is used for a cell that takes a single grid column; v_merge is 1 where
// a merge starts and 2 where it continues.
Cell cell(std::string_view text, std::uint32_t span = 0, std::uint8_t v_merge = 0, std::optional<Rgb> shading = {}) {
  Cell c;
  c.blocks.push_back(text_para(text));
  c.props.grid_span = span;
  c.props.v_merge = v_merge;
  c.props.shading = shading;
  return c;
}

// The block is shared and const, so a table must be complete before it is wrapped here.
BlockRef table_block(Table t) { return std::make_shared<const Block>(std::move(t)); }

// The inside borders are set as well as the four outer ones, so lines are drawn between the cells
// and not just around the table.
Borders all_borders() {
  Border b;
  b.style = BorderStyle::Single;
  b.width = 0.5f;
  Borders bs;
  bs.top = bs.left = bs.bottom = bs.right = bs.inside_h = bs.inside_v = b;
  return bs;
}

// Vietnamese text with run formatting, a hyperlink, a bookmark and document properties.
Sample text_sample() {
  Document d;
  // Drops whatever body a default Document starts with, so the heading below is the first block.
  d.body.clear();
  d.body.push_back(text_para("Báo cáo tổng kết năm 2026", "Heading1"));
  ParaBuilder p;
  p.text("Đây là văn bản tiếng Việt có ")
      .text("chữ đậm", look(true, false))
      .text(", ")
      .text("chữ nghiêng", look(false, true))
      .text(" và ")
      .text("chữ màu đỏ cỡ 16", look(false, false, Rgb{0xC0, 0x00, 0x00}, 16.0f))
      .text(".");
  // The builder has setters for text, objects and style only; other paragraph properties are set
  // through para(), and before block() is called, because the block is made from the paragraph as
  // it stands then.
  p.para().props.justification = Justification::Both;
  p.para().props.spacing_after = 6;
  d.body.push_back(p.block());
  CharProps link;
  // The link is a property of the run, so it covers just the text that is added with these
  // properties.
  link.hyperlink = "https://example.org/bao-cao";
  link.style = "Hyperlink";
  ParaBuilder q;
  // The start and end of the bookmark are two separate anchored objects, matched by the same name;
  // what lies between them is the marked range.
  q.obj(BookmarkStart{"muc_lien_ket"}).text("Xem thêm tại ").text("trang báo cáo", link).obj(BookmarkEnd{"muc_lien_ket"});
  d.body.push_back(q.block());
  ParaBuilder r;
  CharProps under;
  under.underline = Underline::Double;
  CharProps strike;
  strike.strike = true;
  // The tab and the line feed stay inside the paragraph text: one moves to the tab stop set below,
  // the other breaks the line without starting a new paragraph.
  r.text("Gạch chân kép", under).text("\t").text("chữ gạch ngang", strike).text("\nDòng mới trong cùng đoạn.");
  r.para().props.tabs = std::vector<TabStop>{TabStop{216, TabKind::Left, TabLeader::None}};
  d.body.push_back(r.block());
  ParaBuilder c;
  c.text("Đoạn căn giữa: Cộng hòa xã hội chủ nghĩa Việt Nam.");
  c.para().props.justification = Justification::Center;
  d.body.push_back(c.block());
  d.core.title = "Báo cáo tổng kết";
  d.core.creator = "Nguyễn Văn An";
  d.core.subject = "Mẫu văn bản";
  // Fixed times, not the clock, keep the model the same on each run.
  d.core.created = "2026-01-02T03:04:05Z";
  d.core.modified = "2026-01-02T03:04:05Z";
  d.core.revision = 3;
  // A custom property holds its value as text beside the name of its type, so the boolean below is
  // the string "true".
  d.custom.push_back(CustomProp{"Phòng ban", "lpwstr", "Kế hoạch"});
  d.custom.push_back(CustomProp{"Đã duyệt", "bool", "true"});
  // The explicit move matters: a local named inside a braced initialiser is otherwise copied.
  return {"van-ban", std::move(d)};
}

// A table with merged cells across and down, shading, and a nested table.
Sample table_sample() {
  Document d;
  d.body.clear();
  d.body.push_back(text_para("Bảng số liệu", "Heading1"));
  Table t;
  // Four columns; 120 + 120 + 120 + 108 gives the table width of 468 set below.
  t.grid = {120, 120, 120, 108};
  t.props.borders = all_borders();
  t.props.width = 468;
  Row head;
  head.props.tbl_header = true;
  // Three cells fill the four columns: 2 + 1 + 1. The cells of each row have to add up to the grid
  // in this way.
  head.cells = {cell("Họ và tên", 2, 0, Rgb{0xD9, 0xE2, 0xF3}), cell("Tuổi", 0, 0, Rgb{0xD9, 0xE2, 0xF3}),
                cell("Ghi chú", 0, 0, Rgb{0xD9, 0xE2, 0xF3})};
  t.rows.push_back(head);
  Row r1;
  r1.cells = {cell("Trần"), cell("Bình"), cell("34"), cell("Gộp dọc", 0, 1)};
  t.rows.push_back(r1);
  Row r2;
  // The last cell continues the merge begun in the row above. It has to stay in the same grid
  // column, the fourth, to join it.
  r2.cells = {cell("Lê"), cell("Cúc"), cell("29"), cell("", 0, 2)};
  t.rows.push_back(r2);
  Row r3;
  Table inner;
  inner.grid = {60, 60};
  inner.props.borders = all_borders();
  Row ir;
  ir.cells = {cell("Trong 1"), cell("Trong 2")};
  inner.rows.push_back(ir);
  Cell nested;
  // A cell holds blocks just as the body does, so a table can be nested as a block. The inner grid
  // of 60 + 60 fits in the two spanned columns, 240 wide.
  nested.blocks = {text_para("Bảng lồng:"), table_block(inner)};
  nested.props.grid_span = 2;
  r3.cells = {nested, cell("Tổng"), cell("63")};
  t.rows.push_back(r3);
  d.body.push_back(table_block(std::move(t)));
  d.body.push_back(text_para("Sau bảng."));
  return {"bang", std::move(d)};
}

// A numbered list of two levels and a bulleted list.
Sample list_sample() {
  Document d;
  d.body.clear();
  AbstractNum numbered;
  numbered.id = 0;
  Level l0;
  l0.text = "%1.";
  Level l1;
  // %1 stands for the number of the upper level and %2 for that of this one. Counted in decimal
  // from one, the four numbered items below read 1., 1.1., 1.2. and 2.
  l1.text = "%1.%2.";
  l1.indent = 72;
  l1.num_fmt = NumFmt::Decimal;
  numbered.levels = {{0, l0}, {1, l1}};
  AbstractNum bullets;
  bullets.id = 1;
  Level b0;
  b0.text = "•";
  b0.num_fmt = NumFmt::Bullet;
  bullets.levels = {{0, b0}};
  d.numbering.abstracts = {numbered, bullets};
  // Paragraphs do not name an abstract list but a num: num 1 uses abstract 0 and num 2 uses
  // abstract 1. The items below pass 1 or 2.
  d.numbering.nums = {Num{{}, {}, 0, 1}, Num{{}, {}, 1, 2}};
  d.body.push_back(text_para("Danh sách công việc", "Heading1"));
  // Appends straight to the body through the captured reference, so the calls must come after the
  // heading and in list order.
  auto item = [&](std::string_view text, std::uint32_t num, std::uint8_t level) {
    ParaBuilder b;
    b.text(text).style("ListParagraph");
    b.para().props.num_pr = NumPr{num, level};
    d.body.push_back(b.block());
  };
  item("Chuẩn bị tài liệu", 1, 0);
  item("Đọc bản thảo", 1, 1);
  item("Sửa lỗi chính tả", 1, 1);
  item("Gửi phê duyệt", 1, 0);
  item("Gạch đầu dòng một", 2, 0);
  item("Gạch đầu dòng hai", 2, 0);
  return {"danh-sach", std::move(d)};
}

// Three sections: portrait, landscape, then two columns; distinct first-page and even-page
// headers, and footers with a page number field.
Sample section_sample() {
  Document d;
  d.body.clear();
  // Even pages get their own header only while this setting is on; without it the default header
  // is used on them.
  d.settings.even_and_odd_headers = true;
  auto story = [&](PartKind kind, std::string_view text, bool page_field = false) {
    ParaBuilder b;
    b.text(text);
    // The "1" is the stored result of the PAGE field, shown until the field is calculated again.
    if (page_field) b.obj(FieldWithResult{"PAGE", "1", false});
    b.style(kind == PartKind::Header ? "Header" : "Footer");
    return d.add_part(kind, {b.block()});
  };
  const auto h_default = story(PartKind::Header, "Đầu trang lẻ");
  const auto h_first = story(PartKind::Header, "Đầu trang đầu tiên");
  const auto h_even = story(PartKind::Header, "Đầu trang chẵn");
  const auto f_default = story(PartKind::Footer, "Trang ", true);
  SectionProps first;
  // The slots are default, first page and even page, in that order. The footers fill the default
  // slot alone.
  first.headers = {h_default, h_first, h_even};
  first.footers = {f_default, std::nullopt, std::nullopt};
  first.title_pg = true;
  // A4 in points, upright.
  first.page_width = 595.3f;
  first.page_height = 841.9f;
  for (int i = 1; i <= 3; ++i) d.body.push_back(text_para("Phần một, đoạn " + std::to_string(i) + ": khổ A4 đứng."));
  ParaBuilder end1;
  end1.text("Hết phần một.");
  // The properties of a section sit on its last paragraph and apply to all blocks since the
  // previous section end.
  end1.para().section = first;
  d.body.push_back(end1.block());
  // Copying keeps the header and footer handles, so the sections share the same stored parts. The
  // first-page header is still referenced but turned off with title_pg.
  SectionProps second = first;
  second.title_pg = false;
  second.landscape = true;
  // Landscape needs the swapped sizes as well as the flag.
  second.page_width = 841.9f;
  second.page_height = 595.3f;
  d.body.push_back(text_para("Phần hai: khổ A4 nằm ngang."));
  ParaBuilder end2;
  end2.text("Hết phần hai.");
  end2.para().section = second;
  d.body.push_back(end2.block());
  // Copied from the first section, not the second, which brings back the upright page.
  SectionProps third = first;
  third.title_pg = false;
  third.cols_num = 2;
  third.cols_space = 18;
  third.cols_sep = true;
  third.section_type = 0;
  for (int i = 1; i <= 12; ++i)
    d.body.push_back(text_para("Phần ba, hai cột, đoạn " + std::to_string(i) + ": nội dung chảy từ cột trái sang cột phải."));
  // The last section has no closing paragraph of its own; its properties belong to the document.
  d.section = third;
  return {"muc", std::move(d)};
}

// Footnotes, an endnote, comments with a reply, tracked changes and a table of contents.
Sample notes_sample() {
  Document d;
  d.body.clear();
  // Tracked changes refer to these entries by position, so reordering them would assign the
  // changes to another revision.
  d.revisions = {Revision{"Phạm Thị Dung", "2026-03-04T05:06:00Z", 0}, Revision{"", "", 1}};
  d.settings.track_revisions = true;
  ParaBuilder toc;
  toc.obj(FieldWithResult{"TOC \\o \"1-3\" \\h", "", false});
  d.body.push_back(toc.block());
  d.body.push_back(text_para("Chương một\t1", "TOC1"));
  d.body.push_back(text_para("Mục một\t1", "TOC2"));
  d.body.push_back(text_para("Chương một", "Heading1"));

  // The note bodies are stored first because each NoteRef below needs the handle that add_part
  // returns.
  const auto fn1 = d.add_part(PartKind::Footnote, {text_para("Chú thích thứ nhất.", "FootnoteText")});
  const auto fn2 = d.add_part(PartKind::Footnote, {text_para("Chú thích thứ hai.", "FootnoteText")});
  const auto en1 = d.add_part(PartKind::Endnote, {text_para("Ghi chú cuối văn bản.", "EndnoteText")});
  ParaBuilder p;
  // The last flag of NoteRef tells an endnote from a footnote; the second reference carries its
  // own mark, "*".
  p.text("Câu có chú thích").obj(NoteRef{"", fn1, false}).text(", chú thích có dấu riêng").obj(NoteRef{"*", fn2, false});
  p.text(" và ghi chú cuối").obj(NoteRef{"", en1, true}).text(".");
  d.body.push_back(p.block());

  const auto c1 = d.add_part(PartKind::Footnote, {text_para("Cần kiểm tra lại số liệu.")});
  const auto c2 = d.add_part(PartKind::Footnote, {text_para("Đã kiểm tra.")});
  d.comments[1] = Comment{"Hoàng Văn Em", "HVE", "2026-03-04T05:06:00Z", std::nullopt, c1, false};
  // The 1 before the handle names the parent comment, which makes this one a reply to it.
  d.comments[2] = Comment{"Phạm Thị Dung", "PTD", "", 1, c2, true};
  ParaBuilder q;
  // The ids are the keys of d.comments. Both ranges cover the same words, and the reply closes
  // before its parent so that they nest.
  q.text("Doanh thu ").obj(CommentStart{1}).obj(CommentStart{2}).text("tăng mười phần trăm").obj(CommentEnd{2}).obj(CommentEnd{1}).text(".");
  d.body.push_back(q.block());

  CharProps ins;
  ins.ins = 0;
  CharProps del;
  del.del = 0;
  CharProps changed;
  changed.bold = true;
  // Holds the properties from before the change and the index of its revision: the run is bold now
  // and was plain before.
  changed.change = PropChange<CharProps>{CharProps{}, 1};
  ParaBuilder r;
  // Deleted text stays in the paragraph like other text; its run alone marks it as deleted.
  r.text("Văn bản có ").text("chữ thêm vào", ins).text(" và ").text("chữ bị xóa", del).text(", ").text("chữ đổi định dạng", changed).text(".");
  d.body.push_back(r.block());
  d.body.push_back(text_para("Kết thúc."));
  return {"chu-thich", std::move(d)};
}

// A solid-colour PNG of w x h pixels.
Bytes solid_png(std::uint32_t w, std::uint32_t h, Rgb c) {
  std::vector<std::uint8_t> px;
  px.reserve(std::size_t{w} * h * 4);
  // Four bytes per pixel with full alpha; 40 x 20 pixels make 3200 bytes.
  for (std::uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), {c.r, c.g, c.b, 0xFF});
  auto png = zaza::raster::encode_png(px, w, h, zaza::raster::Alpha::Straight);
  // If encoding fails, the result is an empty byte vector, not a null pointer.
  return std::make_shared<const std::vector<std::uint8_t>>(png ? std::move(*png) : std::vector<std::uint8_t>{});
}

// Keeps only the media key, not the bytes, so several pictures can use one entry of d.media, as
// "logo" does below. The key must match the entry exactly, case included.
Picture picture(std::string key, float w, float h, std::string descr) {
  Picture p;
  p.media = std::move(key);
  p.descr = std::move(descr);
  p.width = w;
  p.height = h;
  return p;
}

// The line width is set even when there is no line colour; callers that need another width
// overwrite it afterwards.
Shape shape(std::uint8_t kind, float w, float h, std::optional<Rgb> fill, std::optional<Rgb> line) {
  Shape s;
  s.kind = kind;
  s.width = w;
  s.height = h;
  s.fill = fill;
  s.line = line;
  s.line_width = 1.5f;
  return s;
}

// Pictures in line and floating (media keys that need filtering and differ only in case, one
// picture never used), shapes with effects, an ink stroke, a group and a text box.
Sample drawing_sample() {
  Document d;
  d.body.clear();
  d.media["My Photo (1).PNG"] = solid_png(40, 20, {0xD0, 0x20, 0x20});
  d.media["myphoto1.png"] = solid_png(20, 20, {0x20, 0x40, 0xD0});
  d.media["logo"] = solid_png(16, 16, {0x20, 0xA0, 0x40});
  d.media["unused.png"] = solid_png(8, 8, {0, 0, 0});

  ParaBuilder a;
  a.text("Ảnh trong dòng ").obj(picture("My Photo (1).PNG", 80, 40, "Ảnh đỏ")).text(" và ảnh xanh ")
      .obj(picture("myphoto1.png", 40, 40, "Ảnh xanh")).text(".");
  d.body.push_back(a.block());

  Picture floating = picture("logo", 60, 60, "Biểu trưng");
  floating.float_.wrap = 1;
  floating.float_.h_align = 5;
  floating.float_.h_offset = 300;
  floating.float_.v_align = 5;
  floating.float_.v_offset = 10;
  floating.float_.h_relative_from = 1;
  floating.float_.v_relative_from = 3;
  floating.float_.dist_lr = 9;
  ParaBuilder b;
  b.obj(floating).text("Ảnh nổi bên phải, chữ chạy quanh ảnh. Đoạn văn này đủ dài để thấy chữ bao quanh ảnh nổi.");
  d.body.push_back(b.block());

  Shape rect = shape(0, 120, 60, Rgb{0xF0, 0xC0, 0x40}, Rgb{0x80, 0x40, 0x00});
  rect.effects.shadow = Shadow{40, 4, 6, 45, {0x40, 0x40, 0x40}, false};
  Shape oval = shape(2, 80, 50, Rgb{0x40, 0x90, 0xE0}, std::nullopt);
  oval.effects.glow = Glow{6, 40, {0xFF, 0xD0, 0x00}};
  oval.float_.rotation = 30;
  Shape star = shape(7, 50, 50, Rgb{0xE0, 0x30, 0x60}, Rgb{0, 0, 0});
  star.effects.soft_edge = SoftEdge{2};
  auto ink = std::make_shared<Freeform>();
  ink->tool = InkTool::Highlighter;
  ink->opacity = 0.5f;
  // The points span 0 to 80 across and 5 to 30 down, within the 80 x 40 box of the stroke shape.
  ink->paths.push_back(FreeformPath{{{0, 20}, {20, 5}, {40, 30}, {60, 10}, {80, 25}}, false});
  Shape stroke = shape(10, 80, 40, std::nullopt, Rgb{0xFF, 0xE0, 0x00});
  stroke.geometry = ink;
  stroke.line_width = 6;
  ParaBuilder c;
  c.text("Hình: ").obj(rect).text(" ").obj(oval).text(" ").obj(star).text(" nét bút ").obj(stroke).text(".");
  d.body.push_back(c.block());

  Group g;
  g.width = 160;
  g.height = 60;
  // The child space has the same size as the group, so positions and sizes of the children apply
  // unscaled. The last child ends at 120 + 40 = 160, right at the edge.
  g.child_width = 160;
  g.child_height = 60;
  g.children.push_back(GroupChild{shape(4, 60, 60, Rgb{0x90, 0x50, 0xC0}, Rgb{0x30, 0x10, 0x50}), 0, 0});
  g.children.push_back(GroupChild{picture("logo", 40, 40, ""), 70, 10});
  g.children.push_back(GroupChild{shape(6, 40, 30, Rgb{0x30, 0xB0, 0x90}, std::nullopt), 120, 15});
  ParaBuilder e;
  e.text("Nhóm: ").obj(g).text(".");
  d.body.push_back(e.block());

  Shape box = shape(9, 200, 50, Rgb{0xFF, 0xFF, 0xF0}, Rgb{0x40, 0x40, 0x40});
  // The handle must be set before obj(box), which takes its own copy of the shape.
  box.text_box = d.add_part(PartKind::TextBox, {text_para("Chữ trong hộp văn bản")});
  ParaBuilder f;
  f.text("Hộp: ").obj(box).text(" hết.");
  d.body.push_back(f.block());
  return {"hinh-ve", std::move(d)};
}

}  // namespace

// The unnamed namespace is closed around this function because the header declares it for other
// files. The list is built on the first call and lives until the program ends, so the returned
// reference stays valid.
const std::vector<std::string>& equation_texts() {
  static const std::vector<std::string> texts = {
      "a/b", "x_i^2", "∑_(i=1)^n▒i", "√(x+1)", "sin x", "|x|", "■(a&b@c&d)", "(a+b)/c", "e^(i π)", "lim_(n→∞) a_n",
      "∛x", "█(x=1@y=2)", "E=mc^2#"};
  return texts;
}

namespace {

Bytes text_bytes(std::string_view s) { return std::make_shared<const std::vector<std::uint8_t>>(s.begin(), s.end()); }

// Two frames of one carried chart part: each gets its own copy.
Sample chart_sample() {
  Document d;
  d.body.clear();
  // Stored under its path in the package. The chart carries its values, 3 and 5, as cached cells
  // in the XML itself.
  d.raw_parts["word/charts/chart1.xml"] = text_bytes(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><c:chart>"
      "<c:autoTitleDeleted val=\"1\"/><c:plotArea><c:layout/><c:barChart><c:barDir val=\"col\"/>"
      "<c:grouping val=\"clustered\"/><c:varyColors val=\"0\"/><c:ser><c:idx val=\"0\"/><c:order val=\"0\"/>"
      "<c:tx><c:strRef><c:f>Sheet1!$B$1</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>Doanh thu</c:v></c:pt>"
      "</c:strCache></c:strRef></c:tx><c:cat><c:strRef><c:f>Sheet1!$A$2:$A$3</c:f><c:strCache><c:ptCount val=\"2\"/>"
      "<c:pt idx=\"0\"><c:v>Quý một</c:v></c:pt><c:pt idx=\"1\"><c:v>Quý hai</c:v></c:pt></c:strCache></c:strRef></c:cat>"
      "<c:val><c:numRef><c:f>Sheet1!$B$2:$B$3</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"2\"/>"
      "<c:pt idx=\"0\"><c:v>3</c:v></c:pt><c:pt idx=\"1\"><c:v>5</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>"
      "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart><c:catAx><c:axId val=\"1\"/><c:scaling>"
      "<c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/><c:axPos val=\"b\"/><c:crossAx val=\"2\"/>"
      "</c:catAx><c:valAx><c:axId val=\"2\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
      "<c:axPos val=\"l\"/><c:crossAx val=\"1\"/></c:valAx></c:plotArea><c:plotVisOnly val=\"1\"/></c:chart>"
      "</c:chartSpace>");
  // One line of tab-separated fields gives the path and content type of the carried part. The path
  // must equal the raw_parts key above.
  d.raw_parts[std::string(kEmbeddedPartsKey)] =
      text_bytes("P\tword/charts/chart1.xml\tapplication/vnd.openxmlformats-officedocument.drawingml.chart+xml\n");
  auto bundle = std::make_shared<EmbeddedBundle>();
  bundle->xml =
      "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
      "<c:chart r:id=\"rIdChart\"/></a:graphicData></a:graphic>";
  // The id has to match r:id in the XML above, and the target has to match the stored path;
  // together they lead from the frame to the chart.
  bundle->parts.push_back(
      Rel{"rIdChart", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart", "word/charts/chart1.xml", false});
  auto graphic = std::make_shared<Graphic>();
  graphic->embedded = bundle;
  GraphicFrame frame;
  frame.graphic = graphic;
  frame.width = 240;
  frame.height = 150;
  frame.descr = "Biểu đồ doanh thu";
  for (const char* caption : {"Biểu đồ thứ nhất:", "Biểu đồ thứ hai:"}) {
    ParaBuilder p;
    // Each paragraph gets a copy of the frame, but both copies point to the same graphic and
    // bundle.
    p.text(caption).obj(frame);
    d.body.push_back(p.block());
  }
  return {"bieu-do", std::move(d)};
}

// Equations written from their linear text, in line and as paragraphs of their own.
Sample equation_sample() {
  Document d;
  d.body.clear();
  const auto& texts = equation_texts();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Even indexes go in line with words around them, odd ones stand alone: "a/b" is in line,
    // "x_i^2" is a paragraph of its own. Adding a text in the middle flips the form of those after
    // it.
    const bool display = i % 2 == 1;
    ParaBuilder p;
    if (!display) p.text("Công thức ");
    p.obj(Equation{texts[i], {}, display});
    if (!display) p.text(" trong dòng.");
    d.body.push_back(p.block());
  }
  return {"cong-thuc", std::move(d)};
}

}  // namespace

// Builds every model anew on each call, so a caller may change or move what it gets.
std::vector<Sample> samples() {
  std::vector<Sample> out;
  out.push_back(text_sample());
  out.push_back(table_sample());
  out.push_back(list_sample());
  out.push_back(section_sample());
  out.push_back(notes_sample());
  out.push_back(drawing_sample());
  out.push_back(equation_sample());
  out.push_back(chart_sample());
  return out;
}

}  // namespace docx_samples
