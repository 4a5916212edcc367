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

// Styles as the style sheet holds them: a base may sit in a later slot (writers put their own
// heading base after the built-in slots), and the whole chain of bases counts.
TEST(DocbinFormat, StylesInheritFromBasesInAnySlot) {
  const db::FontNames fonts = {"Times New Roman", "Liberation Sans"};
  std::vector<db::RawStyle> raw(6);
  raw[0] = {"Normal", {}, {0x4F, 0x4A, 0, 0}, 4095, 1};
  // heading 1 is based on slot 3, which is based on Normal; it turns the base's bold off with
  // the toggle 0x81.
  raw[1] = {"heading 1", {}, {0x35, 0x08, 0x81}, 3, 1};
  raw[3] = {"Heading", {0x06, 0x24, 0x01}, {0x70, 0x68, 0x36, 0x5F, 0x91, 0x00, 0x4F, 0x4A, 1, 0, 0x35, 0x08, 1}, 0, 1};
  // Two styles based on each other end their chains.
  raw[4] = {"Loop A", {}, {0x43, 0x4A, 24, 0}, 5, 1};
  raw[5] = {"Loop B", {}, {0x36, 0x08, 1}, 4, 1};
  const auto sheet = db::fmt::stylesheet(raw, fonts);
  auto find = [&](std::string_view id) -> const m::Style& {
    for (const auto& s : sheet.styles) {
      if (s.id == id) return s;
    }
    ADD_FAILURE() << id;
    return sheet.styles.front();
  };
  const m::Style& h1 = find("Heading 1");
  EXPECT_EQ(h1.based_on, "Heading");
  ASSERT_TRUE(h1.rpr.color);
  EXPECT_EQ(h1.rpr.color->rgb, (m::Rgb{0x36, 0x5F, 0x91}));
  EXPECT_EQ(h1.rpr.font, "Liberation Sans");
  EXPECT_EQ(h1.rpr.bold, false) << "0x81 flips the base's bold";
  EXPECT_EQ(h1.ppr.keep_next, true);
  EXPECT_EQ(h1.ppr.outline_lvl, 0);
  EXPECT_EQ(find("Loop A").based_on, "Loop B");
  EXPECT_EQ(find("Loop A").rpr.italic, true);
  EXPECT_EQ(find("Loop B").rpr.size, 12.0f);
}

TEST(DocbinFormat, TabStops) {
  auto tabs_of = [](const Bytes& g, m::ParaProps p = {}) {
    db::fmt::apply_chain_para(p, g);
    return p.tabs.value_or(std::vector<m::TabStop>{});
  };
  using K = m::TabKind;
  using L = m::TabLeader;
  // sprmPChgTabsPapx: a right stop with dots at 9638 twips, and two centred ones.
  const auto form = tabs_of({0x0D, 0xC6, 0x05, 0x00, 0x01, 0xA6, 0x25, 0x0A});
  ASSERT_EQ(form.size(), 1u);
  EXPECT_EQ(form[0], (m::TabStop{481.9f, K::Right, L::Dot}));
  const auto columns = tabs_of({0x0D, 0xC6, 0x08, 0x00, 0x02, 0x60, 0x09, 0x20, 0x1C, 0x01, 0x01});
  EXPECT_EQ(columns, (std::vector<m::TabStop>{{120, K::Center, L::None}, {360, K::Center, L::None}}));
  // A deletion the paragraph's own list does not hold clears the style's stop there; sprmPChgTabs
  // deletes within its tolerance.
  const auto cleared = tabs_of({0x0D, 0xC6, 0x07, 0x01, 0x90, 0x24, 0x01, 0xA0, 0x05, 0x10});
  EXPECT_EQ(cleared, (std::vector<m::TabStop>{{72, K::Left, L::Hyphen}, {468, K::Clear, L::None}}));
  m::ParaProps styled;
  styled.tabs = std::vector<m::TabStop>{{234, K::Center, L::None}, {468, K::Right, L::None}};
  const auto near = tabs_of({0x15, 0xC6, 0x06, 0x01, 0x8C, 0x24, 0x0A, 0x00, 0x00}, styled);
  EXPECT_EQ(near, (std::vector<m::TabStop>{{234, K::Center, L::None}})) << "9356 twips within 10 of 9360";
  EXPECT_EQ(tabs_of({0x0D, 0xC6, 0x05, 0x00, 0x09, 0xA6, 0x25}), std::vector<m::TabStop>{}) << "cut short";
}

// Sprms that LibreOffice writes into its styles: no space between list items of one style, the
// Title's rule under it (first as a BRC80, then again as a BRC with its own colour), letter
// spacing.
TEST(DocbinFormat, ParagraphAndLetterSprms) {
  m::ParaProps p;
  db::fmt::apply_chain_para(p, Bytes{0x6D, 0x24, 0x01, 0x26, 0x64, 0x08, 0x01, 0x09, 0x04, 0x50, 0xC6, 0x08, 0x4F, 0x81,
                                     0xBD, 0x00, 0x08, 0x01, 0x04, 0x00, 0x24, 0x64, 0, 0, 0, 0});
  EXPECT_EQ(p.contextual_spacing, true);
  ASSERT_TRUE(p.borders);
  ASSERT_TRUE(p.borders->bottom);
  EXPECT_EQ(p.borders->bottom->colour, (m::Rgb{0x4F, 0x81, 0xBD}));
  EXPECT_EQ(p.borders->bottom->width, 1.0f);
  EXPECT_EQ(p.borders->bottom->space, 4.0f);
  EXPECT_FALSE(p.borders->top) << "a border of zeros is none";
  EXPECT_EQ(db::char_props(Bytes{0x40, 0x88, 0x0A, 0x00}, {}, {}).spacing, 0.5f);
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

  // Paragraphs of depth 2 with no cell of an outer table around them come out as paragraphs.
  db::ParaOuts nested;
  db::RowInfo deep;
  deep.itap = 2;
  nested.push_back(cell("x", false, deep));
  nested.push_back(cell("", true, deep));
  auto nb = db::table::assemble(std::move(nested));
  ASSERT_EQ(nb.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<m::Paragraph>(*nb[0]));
}

// A paragraph inside a cell that does not end it.
db::ParaOut in_cell(std::string text, db::RowInfo row = {}) {
  db::ParaOut o = cell(std::move(text), false, std::move(row));
  o.row.cell_mark = o.cell_mark = false;
  return o;
}

TEST(DocbinTable, NestedTableStaysInItsCell) {
  // As LibreOffice writes it: the outer cell's paragraph, the inner cells ended by paragraph marks
  // with sprmPFInnerTableCell, the inner rows by an empty one with sprmPFInnerTtp (and the inner
  // table's own cell boundaries), then the rest of the outer cell.
  const db::RowInfo inner_cell = db::table::decode(Bytes{0x16, 0x24, 0x01, 0x49, 0x66, 0x02, 0, 0, 0, 0x4B, 0x24, 0x01});
  const Bytes inner_end_g = {0x16, 0x24, 0x01, 0x49, 0x66, 0x02, 0, 0, 0, 0x4B, 0x24, 0x01, 0x4C, 0x24, 0x01,
                       0x08, 0xD6, 0x08, 0x00, 0x02, 0x00, 0x00, 0xE8, 0x03, 0xD0, 0x07};
  const db::RowInfo inner_end = db::table::decode(inner_end_g);
  EXPECT_TRUE(inner_end.inner_ttp);
  db::ParaOuts paras;
  paras.push_back(cell("A"));
  paras.push_back(in_cell("B"));
  for (int row = 0; row < 2; ++row) {
    paras.push_back(in_cell("in " + std::to_string(row) + ".1", inner_cell));
    paras.push_back(in_cell("in " + std::to_string(row) + ".2", inner_cell));
    paras.push_back(in_cell("", inner_end));
  }
  paras.push_back(cell("after"));
  paras.push_back(cell("", true, def_table({0, 3000, 6000})));
  auto blocks = db::table::assemble(std::move(paras));
  ASSERT_EQ(blocks.size(), 1u);
  const auto& t = std::get<m::Table>(*blocks[0]);
  EXPECT_EQ(t.grid, (std::vector<float>{150, 150})) << "the inner table's boundaries are not the grid";
  ASSERT_EQ(t.rows.size(), 1u);
  ASSERT_EQ(t.rows[0].cells.size(), 2u);
  std::vector<std::string> texts;
  for (const auto& b : t.rows[0].cells[1].blocks) texts.push_back(std::get<m::Paragraph>(*b).text);
  EXPECT_EQ(texts, (std::vector<std::string>{"B", "in 0.1", "in 0.2", "in 1.1", "in 1.2", "after"}));
}

// The row-end sprms of cell shading and margins, as LibreOffice and Word write them.
TEST(DocbinTable, ShadingAndMargins) {
  auto shd = [](std::uint32_t fore, std::uint32_t back, std::uint16_t ipat) {
    Bytes b;
    put32(b, fore);
    put32(b, back);
    put16(b, ipat);
    return b;
  };
  constexpr std::uint32_t kAuto = 0xFF000000;
  // SHD80s as LibreOffice writes them beside the newer ones (automatic colours), and one for cell
  // 3 that the newer ones leave out.
  Bytes g = {0x09, 0xD6, 0x08, 0x00, 0x40, 0x00, 0x40, 0x00, 0x40, 0xE0, 0x01};
  // sprmTDefTableShd: cell 0 clear on 4472C4, cell 1 solid 00B050, cell 2 automatic.
  Bytes def = {0x12, 0xD6, 30};
  for (const Bytes& e : {shd(kAuto, 0x00C47244, 0), shd(0x0050B000, kAuto, 1), shd(kAuto, kAuto, 0)}) {
    def.insert(def.end(), e.begin(), e.end());
  }
  // sprmTSetShd over cell 2: a pattern on D9E2F3; sprmTCellPaddingDefault: top 2 pt and left
  // 6 pt; sprmTCellPadding: cell 1's right margin 1 pt.
  Bytes set = {0x2D, 0xD6, 12, 2, 3};
  const Bytes pat = shd(kAuto, 0x00F3E2D9, 5);
  set.insert(set.end(), pat.begin(), pat.end());
  const Bytes pads = {0x34, 0xD6, 6, 0, 4, 0x01, 3, 40, 0, 0x34, 0xD6, 6, 0, 4, 0x02, 3, 120, 0,
                      0x32, 0xD6, 6, 1, 2, 0x08, 3, 20, 0};
  for (const Bytes* part : std::initializer_list<const Bytes*>{&def, &set, &pads}) g.insert(g.end(), part->begin(), part->end());
  const db::RowInfo info = db::table::decode(g);
  std::vector<std::pair<std::uint8_t, m::Rgb>> expected = {
      {0, {0x44, 0x72, 0xC4}}, {1, {0x00, 0xB0, 0x50}}, {2, {0xD9, 0xE2, 0xF3}}};
  EXPECT_EQ(info.shading, expected) << "the newer SHDs win over the SHD80s";
  ASSERT_TRUE(info.cell_margins);
  EXPECT_EQ(*info.cell_margins, (std::array<float, 4>{2, 6, 0, 5.4f}));

  // SHD80 alone: the clear pattern shows its background colour.
  const db::RowInfo old = db::table::decode(Bytes{0x09, 0xD6, 0x04, 0x00, 0x00, 0xE0, 0x01});
  EXPECT_EQ(old.shading, (std::vector<std::pair<std::uint8_t, m::Rgb>>{{1, {0x80, 0x80, 0x80}}}));
  // Old writers give the side margins as half the gap between cells.
  EXPECT_EQ(db::table::decode(Bytes{0x02, 0x96, 0x48, 0x00}).cell_margins, (std::array<float, 4>{0, 3.6f, 0, 3.6f}));

  db::ParaOuts paras;
  for (const char* text : {"a", "b", "c"}) paras.push_back(cell(text));
  db::ParaOut end = cell("", true, info);
  paras.push_back(std::move(end));
  auto blocks = db::table::assemble(std::move(paras));
  const auto& t = std::get<m::Table>(*blocks.at(0));
  EXPECT_EQ(t.props.cell_margins, info.cell_margins);
  const auto& cells = t.rows.at(0).cells;
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].props.shading, (m::Rgb{0x44, 0x72, 0xC4}));
  EXPECT_EQ(cells[1].props.margins, (std::array<float, 4>{2, 6, 0, 1}));
  EXPECT_FALSE(cells[0].props.margins);
}

// A list table of one list of simple levels (LSTF and LVLs), and one LFO for it.
struct ListLevel {
  std::uint8_t nfc;
  std::vector<std::uint16_t> xst;
  std::vector<std::uint8_t> nums;  // rgbxchNums: the positions of the placeholders
};

m::Numbering numbering(const std::vector<ListLevel>& levels) {
  Bytes t;
  put16(t, 1);  // cLst
  Bytes lstf(28, 0);
  set32(lstf, 0, 77);  // lsid
  lstf[26] = levels.size() == 1 ? 1 : 0;
  t.insert(t.end(), lstf.begin(), lstf.end());
  for (std::size_t k = 0; k < (levels.size() == 1 ? 1 : 9); ++k) {
    const ListLevel l = k < levels.size() ? levels[k] : ListLevel{255, {}, {}};
    Bytes lvlf(28, 0);
    lvlf[0] = 1;  // iStartAt
    lvlf[4] = l.nfc;
    std::copy(l.nums.begin(), l.nums.end(), lvlf.begin() + 6);
    t.insert(t.end(), lvlf.begin(), lvlf.end());
    put16(t, static_cast<std::uint32_t>(l.xst.size()));
    for (auto u : l.xst) put16(t, u);
  }
  const auto lfo_at = static_cast<std::uint32_t>(t.size());
  put32(t, 1);  // lfoMac
  Bytes lfo(16, 0);
  set32(lfo, 0, 77);
  t.insert(t.end(), lfo.begin(), lfo.end());
  put32(t, 0);  // the LfoData's cp
  db::Fib fib;
  fib.rg_fc_lcb.assign(150, 0);
  fib.rg_fc_lcb[146] = 0;
  fib.rg_fc_lcb[147] = lfo_at;
  fib.rg_fc_lcb[148] = lfo_at;
  fib.rg_fc_lcb[149] = static_cast<std::uint32_t>(t.size() - lfo_at);
  return db::list::parse(t, fib, {"Times New Roman"});
}

TEST(DocbinList, LevelTexts) {
  // An outline list whose first levels are numbered and whose others carry no number: the empty
  // texts are levels without a label, not bullets.
  const auto outline = numbering({{0, {0, '.'}, {1}}, {0, {0, '.', 1, '.'}, {1, 3}}, {0, {0, '.', 1}, {1}}});
  ASSERT_EQ(outline.nums.size(), 1u);
  const auto& levels = outline.abstracts.at(outline.nums[0].abstract_id).levels;
  ASSERT_EQ(levels.size(), 9u);
  EXPECT_EQ(levels[0].second.text, "%1.");
  EXPECT_EQ(levels[1].second.text, "%1.%2.");
  EXPECT_EQ(levels[2].second.text, "%1.\x01") << "a level number at no placeholder position stays as it is";
  EXPECT_EQ(levels[3].second.text, "");
  EXPECT_EQ(levels[3].second.num_fmt, m::NumFmt::None);
  // A simple bullet list: the symbol-font bullet is drawn as U+2022.
  const auto bullets = numbering({{23, {0xF0B7}, {}}});
  EXPECT_EQ(bullets.abstracts.at(0).levels.at(0).second.text, "\u2022");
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
