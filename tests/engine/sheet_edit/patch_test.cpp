// The style and merge patches on crafted packages: the text helpers as tables, whole formats
// copied, cells and rows inserted in order, values checked and escaped, merges at their place.
#include <gtest/gtest.h>

#include <string>

#include "../../platform/workbook/pack.hpp"
#include "sheet_edit/sheet_edit.hpp"
#include "zaza/zip/zip.hpp"

namespace se = dadedi_zod::sheet_edit;

namespace {

const std::string kPatchStyles =
    "<fonts count=\"1\"><font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyAlignment=\"1\"><alignment horizontal=\"center\" vertical=\"top\"/><protection locked=\"0\"/></xf></cellXfs>";

std::string part(const std::vector<std::uint8_t>& pkg, const std::string& name) {
  auto a = zaza::zip::Archive::open(pkg);
  auto b = a->read(name);
  return b ? std::string(b->begin(), b->end()) : std::string();
}

}  // namespace

TEST(StylePatch, TextHelpers) {
  EXPECT_EQ(se::a1_ref(28, 5), "AB5");
  EXPECT_EQ(se::a1_ref(16384, 1), "XFD1");
  EXPECT_EQ(se::a1_ref(0, 3), "3");
  EXPECT_EQ(se::tag_attr("<c r=\"B2\" s=\"4\">", "s"), "4");
  EXPECT_EQ(se::tag_attr("<c r=\"B2\" ss=\"4\">", "s"), std::nullopt);
  EXPECT_EQ(se::xml_escape_attr("a&\"<>"), "a&amp;&quot;&lt;&gt;");
  EXPECT_EQ(se::nth_element("<xf a=\"1\"/><xfx/><xf b=\"2\">", "xf", 1), "<xf b=\"2\">");
  EXPECT_EQ(se::nth_font("<font><b/></font><font/>", 1), "<font/>");
  EXPECT_EQ(se::strip_spans("<row r=\"2\" spans=\"1:3\" ht=\"20\""), "<row r=\"2\" ht=\"20\"");
  // s moves to the end; other attributes keep their order.
  EXPECT_EQ(se::set_cell_style("<row r=\"2\"><c r=\"B2\" s=\"4\" t=\"s\"><v>0</v></c></row>", 2, 2, 9),
            "<row r=\"2\"><c r=\"B2\" t=\"s\" s=\"9\"><v>0</v></c></row>");
  // A new cell goes in column order; a self-closing row opens without its spans.
  EXPECT_EQ(se::set_cell_styled_empty("<sheetData><row r=\"1\"><c r=\"A1\"/><c r=\"C1\"/></row></sheetData>", 2, 1, 3),
            "<sheetData><row r=\"1\"><c r=\"A1\"/><c r=\"B1\" s=\"3\"/><c r=\"C1\"/></row></sheetData>");
  EXPECT_EQ(se::set_cell_styled_empty("<sheetData><row r=\"2\" spans=\"1:3\"/></sheetData>", 2, 2, 3),
            "<sheetData><row r=\"2\"><c r=\"B2\" s=\"3\"/></row></sheetData>");
  // A missing row is created among the others, in row order.
  EXPECT_EQ(se::set_cell_styled_empty("<sheetData><row r=\"1\"/><row r=\"5\"/></sheetData>", 1, 3, 2),
            "<sheetData><row r=\"1\"/><row r=\"3\"><c r=\"A3\" s=\"2\"/></row><row r=\"5\"/></sheetData>");
  EXPECT_EQ(se::set_cell_styled_empty("<sheetData/>", 1, 1, 2), "<sheetData><row r=\"1\"><c r=\"A1\" s=\"2\"/></row></sheetData>");
  EXPECT_EQ(se::cell_style_idx("<c r=\"A10\" s=\"5\"/><c r=\"A1\" s=\"x\"/>", 1, 1), 0u);
  EXPECT_EQ(se::cell_style_idx("<c r=\"A10\" s=\"5\"/>", 1, 10), 5u);
}

TEST(StylePatch, FormatsAndNumberFormats) {
  se::CellFmt italic = se::CellFmt::parse("italic:1");
  // A clamped base, copied whole: alignment and protection survive, one attribute changes.
  auto r = se::ensure_cell_xf_f("<styleSheet>" + kPatchStyles + "</styleSheet>", 3, italic);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->second, 2u);
  EXPECT_NE(r->first.find("<cellXfs count=\"3\">"), std::string::npos);
  EXPECT_NE(r->first.find("<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyAlignment=\"1\" applyFont=\"1\">"
                          "<alignment horizontal=\"center\" vertical=\"top\"/><protection locked=\"0\"/></xf></cellXfs>"),
            std::string::npos) << r->first;
  // The new font is bold (kept) and italic.
  EXPECT_NE(r->first.find("<font><i/><b/><sz val=\"11\"/>"), std::string::npos);
  EXPECT_EQ(se::rebuild_font("<font><b/><sz val=\"11\"/></font>", se::CellFmt::parse("bold:0")), "<font><sz val=\"11\"/></font>");
  EXPECT_EQ(se::rebuild_font("<font/>", se::CellFmt::parse("bold:1")), "<font><b/></font>");
  // Alignment values are the known ones; an unknown colour changes nothing.
  auto al = se::ensure_cell_xf_f("<styleSheet>" + kPatchStyles + "</styleSheet>", 1, se::CellFmt::parse("align:\"/><evil|color:zz\""));
  ASSERT_TRUE(al);
  EXPECT_EQ(al->first.find("evil"), std::string::npos);
  EXPECT_NE(al->first.find("<alignment horizontal=\"left\" vertical=\"top\"/>"), std::string::npos);
  // Number formats: words, reuse of escaped codes, first free id, a container created before fonts.
  const std::string with = "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"0.0\"/><numFmt numFmtId=\"165\" formatCode=\"0.00\"/></numFmts><fonts count=\"0\"></fonts>";
  EXPECT_EQ(se::resolve_numfmt(with, "percent")->second, 9u);
  auto cur = se::resolve_numfmt(with, "currency");
  ASSERT_TRUE(cur);
  EXPECT_EQ(cur->second, 166u);
  EXPECT_NE(cur->first.find("<numFmts count=\"3\"><numFmt numFmtId=\"166\" formatCode=\"#,##0&quot;\xE2\x82\xAB&quot;\"/>"), std::string::npos);
  EXPECT_EQ(se::resolve_numfmt(cur->first, "currency")->second, 166u);
  auto fresh = se::ensure_custom_numfmt("<fonts count=\"0\"></fonts>", "0.000");
  EXPECT_EQ(fresh->first, "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/></numFmts><fonts count=\"0\"></fonts>");
  EXPECT_FALSE(se::append_counted("<fonts><font/></fonts>", "fonts", "<font/>"));
}

TEST(StylePatch, PackageRoundTripAndErrors) {
  auto pkg = pack::build({{"<sheetData><row r=\"2\" spans=\"1:3\"/></sheetData>"}, kPatchStyles, ""});
  const se::FmtCell cells[] = {{2, 2, "bold:1|fill:#1F4E79"}, {2, 2, "bold:1|fill:#1F4E79"}};
  auto out = se::save_xlsx_fmt(pkg, 0, cells);
  ASSERT_TRUE(out) << out.error();
  const std::string styles = part(*out, "xl/styles.xml"), sheet = part(*out, "xl/worksheets/sheet1.xml");
  // The same spec twice appends twice.
  EXPECT_NE(styles.find("<fonts count=\"3\">"), std::string::npos);
  EXPECT_NE(styles.find("<fills count=\"4\">"), std::string::npos);
  EXPECT_NE(styles.find("<cellXfs count=\"4\">"), std::string::npos);
  EXPECT_NE(sheet.find("<row r=\"2\"><c r=\"B2\" s=\"3\"/></row>"), std::string::npos) << sheet;
  // Unchanged entries first, the two parts last.
  auto a = zaza::zip::Archive::open(*out);
  EXPECT_EQ(a->entries()[a->entries().size() - 1].name, "xl/styles.xml");
  EXPECT_EQ(a->entries()[a->entries().size() - 2].name, "xl/worksheets/sheet1.xml");

  EXPECT_EQ(se::save_xlsx_fmt(pkg, 5, cells).error(), "cannot resolve sheet path");
  auto no_styles = pack::build({{"<sheetData/>"}, "", ""});
  EXPECT_EQ(se::save_xlsx_fmt(no_styles, 0, cells).error(), "styles.xml missing");
  auto bad = pack::build({{"<sheetData/>"}, "<cellXfs><xf/></cellXfs>", ""});
  EXPECT_EQ(se::save_xlsx_fmt(bad, 0, cells).error(), "styles surgery failed at 2,2");
  // A sheet part cut short inside its cells is an error, with cells to style or none (no cell to
  // name then: it read outside the list).
  auto cut = pack::build({{"<sheetData><row r=\"1\"><c r=\"A1\"/>"}, kPatchStyles, ""});
  EXPECT_EQ(se::save_xlsx_fmt(cut, 0, cells).error(), "cannot style cell 2,2");
  EXPECT_EQ(se::save_xlsx_fmt(cut, 0, {}).error(), "cannot style cells: the sheet data is cut short");
}

// A range formatted at once: each cell keeps what it held, missing cells and rows are added in
// their order (rows and cells that leave out their reference included), and the styles part gains
// one format per distinct format the range held, not one per cell.
TEST(StylePatch, RangeInOnePass) {
  const std::string data =
      "<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c><c r=\"C1\"><v>3</v></c><c r=\"E1\"><v>5</v></c></row>"
      "<row r=\"3\" spans=\"1:2\"/><row><c><v>5</v></c><c r=\"C4\" s=\"1\" t=\"s\"><v>0</v></c></row>"
      "<row r=\"9\"><c r=\"B9\"><v>9</v></c></row></sheetData><pageMargins left=\"1\"/>";
  auto pkg = pack::build({{data}, kPatchStyles, ""});
  std::vector<se::FmtCell> cells;
  for (std::uint32_t r = 1; r <= 5; ++r) {
    for (std::uint32_t c = 1; c <= 3; ++c) cells.push_back({c, r, "bold:1"});
  }
  auto out = se::save_xlsx_fmt(pkg, 0, cells);
  ASSERT_TRUE(out) << out.error();
  const std::string styles = part(*out, "xl/styles.xml"), sheet = part(*out, "xl/worksheets/sheet1.xml");
  // A1 and C4 had format 1 (now 2), the others none (now 3).
  EXPECT_NE(styles.find("<cellXfs count=\"4\">"), std::string::npos) << styles;
  EXPECT_NE(styles.find("<fonts count=\"3\">"), std::string::npos);
  const std::string want =
      "<sheetData><row r=\"1\"><c r=\"A1\" s=\"2\"><v>1</v></c><c r=\"B1\" s=\"3\"/><c r=\"C1\" s=\"3\"><v>3</v></c><c r=\"E1\"><v>5</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" s=\"3\"/><c r=\"B2\" s=\"3\"/><c r=\"C2\" s=\"3\"/></row>"
      "<row r=\"3\"><c r=\"A3\" s=\"3\"/><c r=\"B3\" s=\"3\"/><c r=\"C3\" s=\"3\"/></row>"
      "<row><c s=\"3\"><v>5</v></c><c r=\"B4\" s=\"3\"/><c r=\"C4\" t=\"s\" s=\"2\"><v>0</v></c></row>"
      "<row r=\"5\"><c r=\"A5\" s=\"3\"/><c r=\"B5\" s=\"3\"/><c r=\"C5\" s=\"3\"/></row>"
      "<row r=\"9\"><c r=\"B9\"><v>9</v></c></row></sheetData><pageMargins left=\"1\"/>";
  EXPECT_NE(sheet.find(want), std::string::npos) << sheet;
  // The same range again adds no format per cell either: two more, from formats 2 and 3.
  auto again = se::save_xlsx_fmt(*out, 0, cells);
  ASSERT_TRUE(again);
  EXPECT_NE(part(*again, "xl/styles.xml").find("<cellXfs count=\"6\">"), std::string::npos);
  // A sheet with no rows yet, and cells given out of order.
  auto empty = pack::build({{"<sheetData/>"}, kPatchStyles, ""});
  const se::FmtCell two[] = {{2, 7, "italic:1"}, {1, 2, "italic:1"}};
  auto fresh = se::save_xlsx_fmt(empty, 0, two);
  ASSERT_TRUE(fresh);
  EXPECT_NE(part(*fresh, "xl/worksheets/sheet1.xml")
                .find("<sheetData><row r=\"2\"><c r=\"A2\" s=\"2\"/></row><row r=\"7\"><c r=\"B7\" s=\"2\"/></row></sheetData>"),
            std::string::npos);
}

TEST(MergePatch, PlacesAndCounts) {
  auto pkg = pack::build({{"<sheetData><row r=\"1\"/></sheetData><autoFilter ref=\"A1:B2\"/><conditionalFormatting sqref=\"A1\"/><pageMargins left=\"1\"/>",
                           "<sheetData/>", "<sheetData></sheetData><mergeCells count=\"2\"><mergeCell ref=\"A1:B1\"/><mergeCell ref=\"C1:D1\"/></mergeCells>"},
                          "", ""});
  auto one = se::add_merge_xml(pkg, 0, "A1:B2");
  ASSERT_TRUE(one) << one.error();
  // After the auto filter, before the conditional formats: the schema's order.
  EXPECT_NE(part(*one, "xl/worksheets/sheet1.xml").find("<autoFilter ref=\"A1:B2\"/><mergeCells count=\"1\"><mergeCell ref=\"A1:B2\"/></mergeCells><conditionalFormatting"),
            std::string::npos);
  auto twice = se::add_merge_xml(*one, 0, "A1:B2");
  EXPECT_NE(part(*twice, "xl/worksheets/sheet1.xml").find("<mergeCells count=\"2\"><mergeCell ref=\"A1:B2\"/><mergeCell ref=\"A1:B2\"/>"), std::string::npos);
  auto third = se::add_merge_xml(pkg, 2, "E1:F1");
  EXPECT_NE(part(*third, "xl/worksheets/sheet3.xml").find("<mergeCells count=\"3\"><mergeCell ref=\"E1:F1\"/><mergeCell ref=\"A1:B1\"/>"), std::string::npos);
  EXPECT_EQ(se::add_merge_xml(pkg, 1, "A1:B2").error(), "no </sheetData> anchor");
  EXPECT_EQ(se::add_merge_xml(pkg, 7, "A1:B2").error(), "cannot resolve sheet path");
}
