// The Word 97-2003 reader above its structures: the sprm rules, style names, the text walk's
// characters and fields, table assembly, pictures in the Data stream, and the whole reader on
// documents built in memory. LibreOffice-written files go through it in
// tests/engine/doc/doc_formatted_test.cpp.
#include <gtest/gtest.h>

#include "doc_files.hpp"
#include "vuzudizuv/docbin/format.hpp"
#include "vuzudizuv/docbin/read.hpp"
#include "vuzudizuv/docbin/side.hpp"
#include "vuzudizuv/docbin/walk.hpp"

namespace {

using namespace doc_files;
namespace db = vuzudizuv_docbin;
namespace m = vuzudizuv_doc;
using Span = std::span<const std::uint8_t>;

const std::string kAnchor(m::kObjectAnchor);

TEST(DocbinFormat, StyleNames) {
  struct Case {
    std::string name, id;
    int level;
  };
  const std::vector<Case> cases = {
      {"heading 3", "Heading 3", 3},      {" Normal ", "Normal", 0},
      {"Heading 10", "Heading 10", 10},   {"heading 256", "Heading 256", 0},
      {"heading 0001", "Heading 0001", 1}, {"heading +", "Heading +", 0},
      {"Body Text Indent 2", "Body text indent 2", 0}, {"TOC 1", "TOC 1", 0},
      {"đề mục riêng", "Đề Mục Riêng", 0}, {"default paragraph font", "Default Paragraph Font", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(db::fmt::style_id(c.name), c.id) << c.name;
    EXPECT_EQ(db::fmt::heading_level(c.name), c.level) << c.name;
  }
}

TEST(DocbinFormat, StepsEverySprmByItsLength) {
  // sprmTDefTable's length is its own u16; sprmPChgTabs with the size byte 255 holds two lists;
  // the bold after each is still read.
  const Bytes def_table = {0x08, 0xD6, 0x06, 0x00, 0x01, 0x00, 0x00, 0x40, 0x06, 0x35, 0x08, 0x01};
  const Bytes chg_tabs = {0x15, 0xC6, 0xFF, 0x01, 0x10, 0x00, 0x20, 0x00, 0x01, 0x30, 0x00, 0x00, 0x35, 0x08, 0x01};
  for (const Bytes& g : {def_table, chg_tabs}) {
    std::vector<std::uint16_t> ops;
    db::each_sprm(g, [&](const db::Sprm& s) { ops.push_back(s.op); });
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops.back(), 0x0835);
    EXPECT_EQ(db::char_props(g, {}, {}).bold, true);
  }
  // An operand cut short ends the walk.
  EXPECT_EQ(db::char_props(Bytes{0x43, 0x4A, 0x18}, {}, {}).size, std::nullopt);
}

TEST(DocbinFormat, CharacterSprms) {
  m::CharProps bold_base;
  bold_base.bold = true;
  struct Case {
    Bytes g;
    m::CharProps base;
    std::function<bool(const m::CharProps&)> check;
    const char* what;
  };
  const std::vector<Case> cases = {
      {{0x35, 0x08, 0x81}, {}, [](auto& p) { return p.bold == true; }, "0x81 over an unset base"},
      {{0x35, 0x08, 0x81}, bold_base, [](auto& p) { return p.bold == false; }, "0x81 over bold"},
      {{0x35, 0x08, 0x80}, bold_base, [](auto& p) { return p.bold == true; }, "0x80 keeps"},
      {{0x43, 0x4A, 0x01, 0x00}, {}, [](auto& p) { return p.size == 1.0f; }, "size 1 half-point"},
      {{0x43, 0x4A, 0xA0, 0x0F}, {}, [](auto& p) { return p.size == 1638.0f; }, "size 4000 half-points"},
      {{0x0C, 0x2A, 7}, {}, [](auto& p) { return p.highlight == m::Highlight::Yellow; }, "highlight 7"},
      {{0x0C, 0x2A, 15}, {}, [](auto& p) { return p.highlight == m::Highlight::DarkGray; }, "highlight 15"},
      {{0x0C, 0x2A, 17}, {}, [](auto& p) { return !p.highlight; }, "highlight 17"},
      {{0x42, 0x2A, 0}, {}, [](auto& p) { return p.color && p.color->is_auto(); }, "Ico 0"},
      {{0x42, 0x2A, 6}, {}, [](auto& p) { return p.color && p.color->rgb == m::Rgb{0xFF, 0, 0}; }, "Ico 6"},
      {{0x70, 0x68, 1, 2, 3, 0}, {}, [](auto& p) { return p.color && p.color->rgb == m::Rgb{1, 2, 3}; }, "COLORREF"},
      {{0x3E, 0x2A, 27}, {}, [](auto& p) { return p.underline == m::Underline::WavyDouble; }, "kul 27"},
      {{0x3E, 0x2A, 5}, {}, [](auto& p) { return p.underline == m::Underline::Single; }, "kul 5"},
      {{0x45, 0x48, 0x00, 0x80}, {}, [](auto& p) { return p.vert_align == m::VertAlign::Subscript; }, "lowered"},
      {{0x4F, 0x4A, 1, 0}, {}, [](auto& p) { return p.font == ".VnTime"; }, "font 1"},
      {{0x4F, 0x4A, 9, 0}, {}, [](auto& p) { return !p.font; }, "font past the table"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.check(db::char_props(c.g, {"Arial", ".VnTime"}, c.base))) << c.what;
  }
}

// A document of 8-bit text only: no styles, no formatting tables.
db::ReadDoc read_text(std::string_view text) {
  auto r = db::read(doc({.pieces = {bytes8(text)}}));
  EXPECT_TRUE(r.ok());
  return r.ok() ? std::move(*r) : db::ReadDoc{};
}

std::vector<const m::Paragraph*> paragraphs(const m::Document& d) {
  std::vector<const m::Paragraph*> out;
  for (const auto& b : d.body) {
    if (const auto* p = std::get_if<m::Paragraph>(b.get())) out.push_back(p);
  }
  return out;
}

TEST(DocbinWalk, Characters) {
  const auto r = read_text("a\x0b" "b\x1e" "c\x1f" "d\x05\x08" "e\tf\x0cg\r");
  const auto ps = paragraphs(r.doc);
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0]->text, "a\nb\u2011c\u00ADde\tf\x0Cg");
  EXPECT_EQ(r.left_out.pictures, 1u) << "the drawn object";
  // No final mark: the last paragraph still comes out.
  EXPECT_EQ(paragraphs(read_text("one\rtwo").doc).back()->text, "two");
}

TEST(DocbinWalk, Fields) {
  struct Case {
    std::string text;
    std::vector<std::string> paras;  // texts, anchors as U+FFFC
    std::function<void(const std::vector<const m::Paragraph*>&)> check;
  };
  const std::vector<Case> cases = {
      {"Page \x13 PAGE \x14" "3\x15\r", {"Page " + kAnchor},
       [](auto& ps) {
         const auto& f = std::get<m::FieldWithResult>(ps[0]->objects.at(0));
         EXPECT_EQ(f.instr, "PAGE");
         EXPECT_EQ(f.result, "3");
       }},
      {"\x13 HYPERLINK \\l \"top\" \x14Go\x15\r", {"Go"},
       [](auto& ps) { EXPECT_EQ(ps[0]->runs.at(0).props.hyperlink, "#top"); }},
      {"\x13 HYPERLINK \"http://a.vn/\" \\o \"tip\" \x14Go\x15\r", {"Go"},
       [](auto& ps) { EXPECT_EQ(ps[0]->runs.at(0).props.hyperlink, "http://a.vn/"); }},
      {"\x13 Hyperlink \"http://a.vn/\" \x14Go\x15\r", {kAnchor},
       [](auto& ps) { EXPECT_EQ(std::get<m::FieldWithResult>(ps[0]->objects.at(0)).result, "Go"); }},
      // A nested field inside a link's result: its instruction never shows, its result does.
      {"\x13 HYPERLINK \\l \"_Toc1\" \x14Go \x13 PAGEREF _Toc1 \\h \x14" "5\x15\x15\r", {"Go 5"},
       [](auto& ps) { EXPECT_EQ(ps[0]->runs.at(0).props.hyperlink, "#_Toc1"); }},
      // A result over two paragraphs stays in them, the field open from the first to the second.
      {"\x13 TOC \\o \x14One\rTwo\x15\rAfter\r", {kAnchor + "One", "Two" + kAnchor, "After"},
       [](auto& ps) {
         EXPECT_EQ(std::get<m::FieldBegin>(ps[0]->objects.at(0)).instr, "TOC \\o");
         EXPECT_TRUE(std::holds_alternative<m::FieldEnd>(ps[1]->objects.at(0)));
       }},
      // A field left open at the end of the story is dropped.
      {"Text\x13 PAGE \x14" "7", {"Text"}, [](auto&) {}},
  };
  for (const Case& c : cases) {
    const auto r = read_text(c.text);
    const auto ps = paragraphs(r.doc);
    std::vector<std::string> texts;
    for (const auto* p : ps) texts.push_back(p->text);
    EXPECT_EQ(texts, c.paras) << c.text;
    if (texts == c.paras) c.check(ps);
  }
}

// A row of cells as the walk gives them: cell paragraphs and a row-end mark with its sprms.
db::ParaOut cell(std::string text, bool row_end = false, db::RowInfo row = {}) {
  db::ParaOut o;
  o.para.text = std::move(text);
  if (!o.para.text.empty()) o.para.runs.push_back(m::Run{{}, o.para.text.size()});
  row.in_table = true;
  row.ttp = row_end;
  row.cell_mark = true;
  o.row = std::move(row);
  o.cell_mark = true;
  return o;
}

db::RowInfo def_table(std::vector<std::int16_t> centers) {
  Bytes g = {0x08, 0xD6};
  const auto cb = static_cast<std::uint16_t>(2 + 2 * centers.size());
  put16(g, cb);
  g.push_back(static_cast<std::uint8_t>(centers.size() - 1));
  for (auto c : centers) put16(g, static_cast<std::uint16_t>(c));
  return db::table::decode(g);
}

TEST(DocbinTable, Rows) {
  db::ParaOuts paras;
  paras.push_back(cell("A"));
  paras.push_back(cell(""));
  paras.push_back(cell("", true, def_table({0, 2000, 4000})));
  // A second row with its own boundaries: the grid has every row's lines.
  paras.push_back(cell("C"));
  paras.push_back(cell("", true, def_table({0, 4000})));
  auto blocks = db::table::assemble(std::move(paras));
  ASSERT_EQ(blocks.size(), 1u);
  const auto& t = std::get<m::Table>(*blocks[0]);
  ASSERT_EQ(t.rows.size(), 2u);
  ASSERT_EQ(t.rows[0].cells.size(), 2u);
  EXPECT_EQ(std::get<m::Paragraph>(*t.rows[0].cells[1].blocks.at(0)).text, "") << "an empty cell keeps a paragraph";
  EXPECT_EQ(t.grid, (std::vector<float>{100, 100}));
  ASSERT_EQ(t.rows[1].cells.size(), 1u);
  EXPECT_EQ(t.rows[1].cells[0].props.grid_span, 2u);
  EXPECT_EQ(t.rows[1].cells[0].props.width, 200.0f);

  // A merge over four cells leaves two, the first spanning three with their text.
  db::ParaOuts merged;
  for (const char* s : {"", "b", "c"}) merged.push_back(cell(s));
  merged.push_back(cell("d"));
  db::RowInfo info;
  info.merges.emplace_back(0, 3);
  merged.push_back(cell("", true, info));
  auto mb = db::table::assemble(std::move(merged));
  const auto& mt = std::get<m::Table>(*mb.at(0));
  ASSERT_EQ(mt.rows.at(0).cells.size(), 2u);
  EXPECT_EQ(mt.rows[0].cells[0].props.grid_span, 3u);
  EXPECT_EQ(mt.rows[0].cells[0].blocks.size(), 2u) << "the leading empty paragraph goes";

  // A nested table (depth 2) comes out as its paragraphs.
  db::ParaOuts nested;
  db::RowInfo deep;
  deep.itap = 2;
  nested.push_back(cell("x", false, deep));
  nested.push_back(cell("", true, deep));
  auto nb = db::table::assemble(std::move(nested));
  ASSERT_EQ(nb.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<m::Paragraph>(*nb[0]));
}

// A PICF of 68 bytes with a size, then the image where writers put it.
Bytes picf(const Bytes& after, std::uint16_t mm = 0x64) {
  Bytes b(68, 0);
  set32(b, 0, static_cast<std::uint32_t>(68 + after.size()));
  b[4] = 68;
  b[6] = static_cast<std::uint8_t>(mm);
  b[28] = 0x40;  // dxaGoal 1600 twips: 80 pt
  b[29] = 0x06;
  b[30] = 0x20;  // dyaGoal 800: 40 pt
  b[31] = 0x03;
  b.insert(b.end(), after.begin(), after.end());
  return b;
}

Bytes record(std::uint16_t ver_inst, std::uint16_t type, const Bytes& body) {
  Bytes b;
  put16(b, ver_inst);
  put16(b, type);
  put32(b, static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

TEST(DocbinMedia, PicturesOfTheDataStream) {
  const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};
  // The drawing records newer writers put after the header: a shape container, a blip store
  // entry, and in it a PNG blip (one id and a tag byte before the image).
  Bytes blip_body(17, 0);
  blip_body.insert(blip_body.end(), png.begin(), png.end());
  Bytes fbse(36, 0);
  const Bytes blip = record(0x6E00, 0xF01E, blip_body);
  fbse.insert(fbse.end(), blip.begin(), blip.end());
  const Bytes shape = record(0x000F, 0xF004, record(0x0002, 0xF007, fbse));
  Bytes data = picf(shape);
  const auto second = static_cast<std::uint32_t>(data.size());
  Bytes at25(25, 0);
  at25.insert(at25.end(), png.begin(), png.end());
  const Bytes late = picf(at25, 0);
  data.insert(data.end(), late.begin(), late.end());

  db::Pictures pics;
  auto a = pics.get(data, 0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->media, "image1.png");
  EXPECT_EQ(a->width, 80.0f);
  EXPECT_EQ(a->height, 40.0f);
  EXPECT_EQ(*pics.media.at("image1.png"), png);
  EXPECT_EQ(pics.get(data, 0)->media, "image1.png") << "the same offset, the same part";
  EXPECT_EQ(pics.used, png.size());
  const auto late_pic = pics.get(data, second);
  EXPECT_FALSE(late_pic) << "25 bytes in is no place an image starts: " << late_pic->media;
  db::Pictures small;
  small.budget = png.size() - 1;
  EXPECT_FALSE(small.get(picf(png, 0), 0)) << "over the budget";
}

TEST(DocbinRead, Errors) {
  EXPECT_EQ(db::read(raw("not a compound file")).error().kind, db::ReadError::Kind::Container);
  EXPECT_EQ(db::read(doc({.pieces = {bytes8("x")}, .encrypted = true})).error().kind, db::ReadError::Kind::Encrypted);
  // The piece table of a lone boundary: no text, one empty paragraph.
  Bytes plc{0x02};
  put32(plc, 4);
  put32(plc, 0);
  auto empty = db::read(doc({.pieces = {bytes8("x")}, .clx = plc}));
  ASSERT_TRUE(empty.ok());
  ASSERT_EQ(paragraphs(empty->doc).size(), 1u);
  EXPECT_EQ(paragraphs(empty->doc)[0]->text, "");
}

}  // namespace
