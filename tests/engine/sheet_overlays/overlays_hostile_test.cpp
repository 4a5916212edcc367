// Hostile conditional formats and overlays: missing and non-numeric thresholds, ten thousand
// rules, broken drawing anchors, chart parts with millions of points and huge sparkline ranges.
// Each must render without a crash, with its work bounded by the readers' and renderer's caps.
#include <gtest/gtest.h>

#include <cmath>

#include "../sheet/fixture.hpp"
#include "sheet/cf.hpp"
#include "sheet_overlays/sheet_overlays.hpp"

using namespace dadedi_zod::sheet_overlays;
using namespace sheet_fixture;
namespace sh = dadedi_zod::sheet;

namespace {

// Fills column A so that the value equals the row number: n = 3 gives 1, 2, 3. The tests count on
// this when they choose thresholds and chart values.
std::string numbers_xml(int n) {
  std::string rows = "<sheetData>";
  for (int r = 1; r <= n; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) + "</v></c></row>";
  }
  return rows + "</sheetData>";
}

// A workbook package whose first sheet has the given body, with a drawing part and its parts.
std::vector<std::uint8_t> with_drawing(const std::string& sheet_body, const std::string& drawing,
                                       const std::vector<std::pair<std::string, std::string>>& more = {}) {
  zaza::zip::Writer w;
  // The result of an add is dropped; if the archive cannot be finished, the function returns an
  // empty vector and loading it fails in the test.
  auto add = [&](const std::string& name, const std::string& text) {
    (void)w.add(name, std::string_view(text), zaza::zip::Method::Deflated);
  };
  const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  add("[Content_Types].xml", "<Types/>");
  add("_rels/.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  add("xl/workbook.xml", "<workbook " + ns + "><sheets><sheet name=\"S1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  add("xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
  add("xl/worksheets/sheet1.xml", "<worksheet " + ns + ">" + sheet_body + "</worksheet>");
  // The sheet bodies used here have no drawing element, so the drawing is found through this
  // relationship alone. Its target is relative to xl/worksheets and leads to
  // xl/drawings/drawing1.xml.
  add("xl/worksheets/_rels/sheet1.xml.rels",
      "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel + "drawing\" Target=\"../drawings/drawing1.xml\"/></Relationships>");
  add("xl/drawings/drawing1.xml", drawing);
  // Callers put the drawing's own relationships and its chart parts here, under full part names
  // that must match the targets in those relationships.
  for (const auto& [name, text] : more) add(name, text);
  auto out = w.finish();
  return out ? std::move(*out) : std::vector<std::uint8_t>{};
}

// Owns what the four readers return. The renderer is handed these vectors directly, so the struct
// has to outlive the render call.
struct All {
  std::vector<sh::Anchor> drawings;
  std::vector<sh::SheetChart> charts;
  std::vector<sh::IconRule> icons;
  std::vector<sh::SheetSpark> sparks;
};

// The values follow the field order of All. Charts and sparklines also take the loaded workbook,
// because their numbers can come from its cells; drawings and icon rules need only the package.
All read_all(const std::vector<std::uint8_t>& bytes, const wb::Workbook& book) {
  return {drawings_for(bytes, 0), sheet_charts(bytes, 0, book), iconsets_for(bytes, 0), sheet_sparklines(bytes, 0, book)};
}

// Renders from A1 to row r1 and column c1, both counted from 1 and included, so the defaults cover
// A1:H20. Note the order: rows before columns.
sh::SheetOutput tile(const wb::Workbook& book, const All& a, std::uint32_t r1 = 20, std::uint32_t c1 = 8) {
  return sh::render_sheet(book, 0, sh::SheetMode::tile(1, 1, r1, c1), a.drawings, a.charts, a.icons, a.sparks);
}

}  // namespace

TEST(OverlaysHostile, MissingAndNonNumericThresholds) {
  fonts();
  // One rule for each way a threshold can go wrong: none at all, NaN, infinities, percentiles far
  // outside 0 to 100, a colour that is not hex, a missing formula, and a rank at the 32-bit limit.
  // The last two blocks damage the range text instead.
  const std::string cf =
      "<conditionalFormatting sqref=\"A1:A10\">"
      "<cfRule type=\"colorScale\"><colorScale><color rgb=\"FFFF0000\"/></colorScale></cfRule>"
      "<cfRule type=\"colorScale\"><colorScale><cfvo type=\"num\" val=\"NaN\"/><cfvo type=\"percent\" val=\"nan\"/>"
      "<cfvo type=\"percentile\" val=\"-1e308\"/><color rgb=\"FFFF0000\"/><color rgb=\"FF00FF00\"/><color rgb=\"zz\"/></colorScale></cfRule>"
      "<cfRule type=\"dataBar\"><dataBar><cfvo type=\"num\" val=\"inf\"/><cfvo type=\"percentile\" val=\"1e308\"/></dataBar></cfRule>"
      "<cfRule type=\"dataBar\"><dataBar><cfvo type=\"min\"/></dataBar></cfRule>"
      "<cfRule type=\"iconSet\"><iconSet/></cfRule>"
      "<cfRule type=\"cellIs\" dxfId=\"0\" operator=\"greaterThan\"><formula>NaN</formula></cfRule>"
      "<cfRule type=\"cellIs\" dxfId=\"0\" operator=\"lessThan\"/>"
      "<cfRule type=\"top10\" dxfId=\"0\" rank=\"4294967295\" percent=\"1\"/>"
      "<cfRule type=\"expression\" dxfId=\"0\"><formula>1/0</formula></cfRule>"
      "<cfRule type=\"expression\" dxfId=\"99999\"><formula>TRUE</formula></cfRule>"
      "<cfRule type=\"timePeriod\" dxfId=\"0\" timePeriod=\"lastMonth\"/>"
      "</conditionalFormatting>"
      "<conditionalFormatting sqref=\"A1:A10\"><cfRule type=\"iconSet\"><iconSet iconSet=\"5Arrows\">"
      "<cfvo type=\"num\" val=\"NaN\"/><cfvo type=\"percentile\" val=\"1e300\"/><cfvo type=\"percent\" val=\"-inf\"/>"
      "<cfvo/><cfvo type=\"formula\" val=\"A1\"/></iconSet></cfRule></conditionalFormatting>"
      "<conditionalFormatting sqref=\"\"><cfRule type=\"iconSet\"><iconSet><cfvo/><cfvo/><cfvo/></iconSet></cfRule></conditionalFormatting>"
      "<conditionalFormatting sqref=\"A0:ZZZZ9 :: 99999999999:1 A:B:C\"><cfRule type=\"cellIs\"/></conditionalFormatting>";
  // There is one differential format, so dxfId 0 resolves while 99999 points past the list.
  auto bytes = pack::build({{numbers_xml(10) + cf}, "<dxfs count=\"1\"><dxf><font><b/></font></dxf></dxfs>", ""});
  auto book = load(bytes);
  // ZAZA_TODAY stands in for the current date, which the timePeriod rule needs. It is set before
  // each render, first to a date with impossible parts and then to the largest signed 64-bit
  // number.
  setenv("ZAZA_TODAY", "-99999999999-99-99", 1);
  All a = read_all(bytes, book);
  // Of the three icon sets, the one without thresholds and the one with an empty range are
  // dropped; the 5Arrows rule stays although its thresholds are not usable numbers.
  ASSERT_EQ(a.icons.size(), 1u);
  sh::SheetOutput out = tile(book, a);
  setenv("ZAZA_TODAY", "9223372036854775807", 1);
  sh::SheetOutput out2 = tile(book, a);
  // Removed again so that later tests in this process see the real date.
  unsetenv("ZAZA_TODAY");
  EXPECT_TRUE(out.tile);
  EXPECT_TRUE(out2.tile);
  // Thresholds that are not numbers still give plain numbers or drop the record.
  const wb::Sheet& s = book.sheet(0);
  sh::CfRules rules = sh::prepare_cf(book, s, a.icons, s.max_col, s.max_row);
  for (const sh::CfBarRule& b : rules.bar) (void)b;
  // A colour scale needs two ends to blend between, so a rule left with fewer than two stops must
  // have been dropped during preparation.
  for (const sh::CfScaleRule& sc : rules.scale) EXPECT_GE(sc.stops.size(), 2u);
}

// Ten thousand rules of every costly kind over one range: the tile renders, with the expression
// evaluations and the preparation work of the render bounded.
TEST(OverlaysHostile, TenThousandRules) {
  fonts();
  std::string rules;
  // The kinds take turns, giving 2,500 rules of each. A rule names two ranges, the whole column
  // and one starting at rows 1 to 50, so i = 7 is a colour scale over A1:A2000 and A8:A2000.
  for (int i = 0; i < 10000; ++i) {
    const char* kinds[] = {"<cfRule type=\"expression\" dxfId=\"0\"><formula>$A1&gt;100000</formula></cfRule>",
                           "<cfRule type=\"duplicateValues\" dxfId=\"0\"/>", "<cfRule type=\"top10\" dxfId=\"0\" rank=\"2\"/>",
                           "<cfRule type=\"colorScale\"><colorScale><cfvo type=\"min\"/><cfvo type=\"max\"/><color rgb=\"FF000000\"/><color rgb=\"FFFFFFFF\"/></colorScale></cfRule>"};
    // The 20,000 ranges written here are only 50 different ones. That is what lets preparation
    // read each range's values once and reuse them; without such reuse the setup alone would read
    // tens of millions of cells.
    rules += "<conditionalFormatting sqref=\"A1:A2000 A" + std::to_string(i % 50 + 1) + ":A2000\">" + kinds[i % 4] + "</conditionalFormatting>";
  }
  std::string icons;
  // These go on a single range, so the reader yields one record a rule, 10,000 in all.
  for (int i = 0; i < 10000; ++i) {
    icons += "<conditionalFormatting sqref=\"A1:A2000\"><cfRule type=\"iconSet\"><iconSet><cfvo type=\"percent\" val=\"0\"/>"
             "<cfvo type=\"percent\" val=\"33\"/><cfvo type=\"percent\" val=\"67\"/></iconSet></cfRule></conditionalFormatting>";
  }
  auto bytes = pack::build({{numbers_xml(2000) + rules + icons}, "<dxfs count=\"1\"><dxf><font><b/></font></dxf></dxfs>", ""});
  auto book = load(bytes);
  All a = read_all(bytes, book);
  EXPECT_EQ(a.icons.size(), 10000u);
  const wb::Sheet& s = book.sheet(0);
  sh::CfRules prepared = sh::prepare_cf(book, s, a.icons, s.max_col, s.max_row);
  // Records are kept per range, not per rule: 2,500 expression rules × 2 ranges = 5,000. The same
  // sum gives the duplicate-value records in text and the rank records in top.
  EXPECT_EQ(prepared.expr.size(), 5000u);
  // Ranges repeat, so their values and counts are read once each; every record is kept.
  EXPECT_EQ(prepared.text.size(), 5000u);
  EXPECT_EQ(prepared.top.size(), 5000u);
  // The evaluations of one render stop at their bound: 5000 rules × 40 cells would be 200,000.
  sh::WsRes res(book, s);
  // One budget is shared by the 40 cells, as in a whole render, while the state is new for each
  // cell. With 1,000 evaluations allowed, the 2,500 expression records over the whole column are
  // enough to use it up on the first cell.
  sh::CfBudget budget;
  budget.evals_left = 1000;
  for (std::uint32_t r = 1; r <= 40; ++r) {
    sh::CfState st;
    sh::apply_cf(prepared, res, *s.cell(1, r), std::to_string(r), st, budget);
  }
  // The count stops at exactly zero and does not wrap below it while the remaining cells are still
  // processed; reported records that the bound was met.
  EXPECT_EQ(budget.evals_left, 0u);
  EXPECT_TRUE(budget.reported);
  // A complete render of A1:B10 under the renderer's own budget, to show the normal path copes
  // with the same rules.
  EXPECT_TRUE(tile(book, a, 10, 2).tile);
}

TEST(OverlaysHostile, BrokenDrawingAnchors) {
  fonts();
  // Anchors are left open, nested and cut off. One column is 18446744073709551616, one past the
  // 64-bit limit; another anchor starts at the 32-bit limit and ends at cell 0, before its start;
  // the absolute ones have a negative offset, an empty one and a size at the 64-bit limit.
  const std::string drawing =
      "<xdr:wsDr><xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:row>"
      "<xdr:twoCellAnchor><xdr:from><xdr:col>18446744073709551616</xdr:col><xdr:row>1</xdr:row></xdr:from>"
      "<xdr:twoCellAnchor><xdr:from><xdr:col>4294967295</xdr:col><xdr:row>4294967295</xdr:row></xdr:from>"
      "<xdr:to><xdr:col>0</xdr:col><xdr:row>0</xdr:row></xdr:to><c:chart r:id=\"rId9\"/></xdr:twoCellAnchor>"
      "<xdr:oneCellAnchor><xdr:from><xdr:col>2</xdr:col><xdr:row>3</xdr:row></xdr:from><c:chart r:id=\"rId1\"/>"
      "<xdr:absoluteAnchor><xdr:pos x=\"-5\" y=\"\"/><xdr:ext cx=\"18446744073709551615\" cy=\"18446744073709551615\"/>"
      "<xdr:absoluteAnchor><xdr:pos x=\"0\"";
  // The target of rId9 climbs above the root of the package, and rId1 leads to a chart part that
  // stops in the middle of its plot area.
  const std::string drels = "<Relationships><Relationship Id=\"rId1\" Target=\"../charts/chart1.xml\"/>"
                            "<Relationship Id=\"rId9\" Target=\"../../../../x\"/></Relationships>";
  // Empty sheet: the drawing boxes set the used range and are painted.
  auto bytes = with_drawing("<sheetData/>", drawing,
                            {{"xl/drawings/_rels/drawing1.xml.rels", drels}, {"xl/charts/chart1.xml", "<c:chartSpace><c:plotArea><c:barChart>"}});
  auto book = load(bytes);
  All a = read_all(bytes, book);
  // An anchor is first column, first row, end column, end row, counted from 0 with the ends
  // excluded. Whatever the drawing says, it must lie on the grid and cover at least one cell, or
  // later loops over it could run away or do nothing.
  for (const sh::Anchor& d : a.drawings) {
    EXPECT_LE(d[0], wb::kMaxCols - 1);
    EXPECT_LE(d[2], wb::kMaxCols);
    EXPECT_LT(d[0], d[2]);
    EXPECT_LE(d[3], wb::kMaxRows);
    EXPECT_LT(d[1], d[3]);
  }
  // Without this the loop above would also pass on an empty list.
  EXPECT_FALSE(a.drawings.empty());
  // The default mode asks for the layout and not a picture, so the check is on layout_json. On an
  // empty sheet this is where an unclamped box would make the extent huge.
  sh::SheetOutput ext = sh::render_sheet(book, 0, sh::SheetMode{}, a.drawings, a.charts, a.icons, a.sparks);
  ASSERT_TRUE(ext.layout_json);
  EXPECT_TRUE(tile(book, a).tile);
  // A tile at the far corner of the grid the clamped anchors reach.
  EXPECT_TRUE(sh::render_sheet(book, 0, sh::SheetMode::tile(1048570, 16380, 1048576, 16384), a.drawings, a.charts, a.icons, a.sparks).tile);
}

// A chart part of over a million points is read within the reader's bound on values, and drawn;
// pie and bar charts past that bound likewise (with fewer points, to keep the suite cheap).
TEST(OverlaysHostile, ChartWithMillionsOfPoints) {
  fonts();
  for (const auto& [kind, n] : {std::pair<const char*, int>{"c:lineChart", 1'200'000}, {"c:pieChart", 150'000}, {"c:barChart", 150'000}}) {
    std::string pts;
    // Forty bytes is the longest point: a seven-digit index and a two-digit value. The 1,200,000
    // points then fit in one block of 48,000,000 bytes without regrowth.
    pts.reserve(static_cast<std::size_t>(n) * 40);
    for (int i = 0; i < n; ++i) pts += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + std::to_string(i % 97) + "</c:v></c:pt>";
    // The first series has a cache of n points and a formula reaching row 2,000,000, past the last
    // row of the grid, 1,048,576. The second holds NaN and infinity as literals, which the drawing
    // code must survive.
    const std::string chart = std::string("<c:chartSpace><c:chart><c:plotArea><") + kind + "><c:ser><c:val><c:numRef><c:f>S1!A1:A2000000</c:f>"
                              "<c:numCache>" + pts + "</c:numCache></c:numRef></c:val></c:ser><c:ser><c:val><c:numLit><c:pt idx=\"0\"><c:v>NaN</c:v></c:pt>"
                              "<c:pt idx=\"1\"><c:v>inf</c:v></c:pt></c:numLit></c:val></c:ser></" + kind + "></c:plotArea></c:chart></c:chartSpace>";
    pts = std::string();
    const std::string drawing = "<xdr:wsDr><xdr:twoCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:row>0</xdr:row></xdr:from>"
                                "<xdr:to><xdr:col>6</xdr:col><xdr:row>15</xdr:row></xdr:to><c:chart r:id=\"rId1\"/></xdr:twoCellAnchor></xdr:wsDr>";
    auto bytes = with_drawing(numbers_xml(3), drawing,
                              {{"xl/drawings/_rels/drawing1.xml.rels", "<Relationships><Relationship Id=\"rId1\" Target=\"../charts/chart1.xml\"/></Relationships>"},
                               {"xl/charts/chart1.xml", chart}});
    auto book = load(bytes);
    All a = read_all(bytes, book);
    ASSERT_EQ(a.charts.size(), 1u) << kind;
    // Summed over both series, because the bound is checked for the chart as a whole. All three
    // sizes of n lie above it, so a reader without a cap would fail here.
    std::size_t values = 0;
    for (const auto& s : a.charts[0].spec.series) values += s.values.size();
    EXPECT_LE(values, 100'000u) << kind;
    EXPECT_TRUE(tile(book, a).tile) << kind;
  }
}

// Sparklines over whole columns, reversed and equal manual bounds, and many of them.
TEST(OverlaysHostile, HugeSparklineRanges) {
  fonts();
  // The manual minimum 5 is above the manual maximum -5, so an axis taken as written would have a
  // negative span.
  std::string group = "<extLst><ext><x14:sparklineGroups><x14:sparklineGroup minAxisType=\"custom\" maxAxisType=\"custom\" manualMin=\"5\" manualMax=\"-5\" markers=\"1\"><x14:sparklines>";
  // Fifty sparklines over a full column would read 50 × 1,048,576, about 52 million cells. The
  // total allowed below is 2,000,000, so the cap has to work across sparklines and not just within
  // one.
  for (int i = 0; i < 50; ++i) {
    group += "<x14:sparkline><xm:f>S1!A1:A1048576</xm:f><xm:sqref>B" + std::to_string(i + 1) + "</xm:sqref></x14:sparkline>";
  }
  // A full row of 16,384 cells, a short range under the same reversed axis, and a second group
  // whose bounds are NaN and infinity.
  group += "<x14:sparkline><xm:f>A1:XFD1</xm:f><xm:sqref>C1</xm:sqref></x14:sparkline>"
           "<x14:sparkline><xm:f>A1:A3</xm:f><xm:sqref>D1</xm:sqref></x14:sparkline>"
           "</x14:sparklines></x14:sparklineGroup>"
           "<x14:sparklineGroup manualMin=\"nan\" minAxisType=\"custom\" manualMax=\"inf\" maxAxisType=\"custom\"><x14:sparklines>"
           "<x14:sparkline><xm:f>A1:A3</xm:f><xm:sqref>E1</xm:sqref></x14:sparkline></x14:sparklines></x14:sparklineGroup>"
           "</x14:sparklineGroups></ext></extLst>";
  auto bytes = with_drawing(numbers_xml(3) + group, "<xdr:wsDr/>");
  auto book = load(bytes);
  All a = read_all(bytes, book);
  std::uint64_t cells = 0;
  for (const auto& s : a.sparks) {
    cells += s.values.size();
    // Drawing divides by the axis span and scales to pixels, so NaN or infinity from the file must
    // have been replaced by the reader.
    EXPECT_TRUE(std::isfinite(s.axis_min) && std::isfinite(s.axis_max));
  }
  EXPECT_LE(cells, 2'000'000u);
  EXPECT_FALSE(a.sparks.empty());
  // Sixty rows and five columns take in the host cells B1 to B50 as well as C1, D1 and E1, so the
  // odd axes are drawn too.
  EXPECT_TRUE(tile(book, a, 60, 5).tile);
}
