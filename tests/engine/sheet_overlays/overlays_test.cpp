// Overlay sources of a sheet: part paths and relationship scanners, drawing anchors, icon-set
// rules, charts with their series refreshed from the cells, sparklines, and their blocks on a tile.
#include <gtest/gtest.h>

#include "../sheet/books.hpp"
#include "../sheet/fixture.hpp"
#include "sheet_overlays/sheet_overlays.hpp"
#include "docx/package.hpp"
#include "zaza/zip/zip.hpp"

using namespace dadedi_zod::sheet_overlays;
using namespace sheet_fixture;
namespace sh = dadedi_zod::sheet;

namespace {

// A package of named parts, as written.
std::vector<std::uint8_t> parts(const std::vector<std::pair<std::string, std::string>>& entries) {
  // Adds no content types or root relationships, unlike a full package, so a test lists just the
  // parts its reader looks up. An archive that cannot be finished comes back empty.
  zaza::zip::Writer w;
  for (const auto& [name, text] : entries) (void)w.add(name, std::string_view(text), zaza::zip::Method::Deflated);
  auto out = w.finish();
  return out ? std::move(*out) : std::vector<std::uint8_t>{};
}

// Three sheets whose relationships below lead to the same part, sheet2.xml, by an absolute target,
// a relative one and one starting with "./". A test can therefore use index 0 and supply
// sheet2.xml and its relationships.
const std::string kWorkbook =
    "<workbook><sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"B\" sheetId=\"2\" r:id=\"rId2\"/>"
    "<sheet name=\"C\" sheetId=\"3\" r:id=\"rId3\"/></sheets></workbook>";
const std::string kWorkbookRels =
    "<Relationships><Relationship Id=\"rId1\" Target=\"/xl/worksheets/sheet2.xml\"/>"
    "<Relationship Id=\"rId2\" Target=\"worksheets/sheet2.xml\"/><Relationship Id=\"rId3\" Target=\"./worksheets/sheet2.xml\"/>"
    "</Relationships>";
// The target is relative to the folder of the sheet part, so from xl/worksheets it resolves to
// xl/drawings/drawing1.xml.
const std::string kDrawingRel =
    "<Relationships><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing\" "
    "Target=\"../drawings/drawing1.xml\"/></Relationships>";

// Writes a from or to marker with columns and rows counted from 0, so (2, 5) is cell C6. The
// 64-bit parameters let a test write numbers too big for a signed int.
std::string marker(const char* name, std::uint64_t col, std::uint64_t row) {
  return std::string("<xdr:") + name + "><xdr:col>" + std::to_string(col) + "</xdr:col><xdr:row>" + std::to_string(row) +
         "</xdr:row></xdr:" + name + ">";
}

}  // namespace

TEST(Overlays, PathsAndScanners) {
  auto pkg = parts({{"xl/workbook.xml", kWorkbook}, {"xl/_rels/workbook.xml.rels", kWorkbookRels}});
  // The three spellings of the target must come out as one part name without a leading slash or
  // dot, since that is how the parts are named in the archive.
  for (std::uint64_t i : {0, 1, 2}) EXPECT_EQ(sheet_path_for_idx(pkg, i), "xl/worksheets/sheet2.xml") << i;
  // An index past the last sheet and bytes that are not a zip archive give no path instead of an
  // error.
  EXPECT_FALSE(sheet_path_for_idx(pkg, 3));
  EXPECT_FALSE(sheet_path_for_idx(std::vector<std::uint8_t>{1, 2, 3}, 0));
  EXPECT_EQ(rels_of("xl/worksheets/sheet1.xml"), "xl/worksheets/_rels/sheet1.xml.rels");
  EXPECT_EQ(resolve_rel("xl/drawings", "../charts/chart1.xml"), "xl/charts/chart1.xml");
  EXPECT_EQ(resolve_rel("xl/drawings", "/xl/media/a.png"), "xl/media/a.png");
  // rId10 stands first on purpose: the key ends with the closing quote, so looking for rId1 must
  // not stop at rId10.
  const std::string rels = "<Relationships><Relationship Id=\"rId10\" Target=\"ten\"/><Relationship Id=\"rId1\" Target=\"one\"/></Relationships>";
  EXPECT_EQ(rel_target(rels, "Id=\"rId1\""), "one");
  EXPECT_FALSE(rel_target(rels, "Id=\"rId2\""));
  // Spaces around the number and a plus sign are accepted. A minus sign or a value above 32 bits
  // gives nothing, and is not cut down to some other column.
  EXPECT_EQ(int_in("<a><xdr:col> +7 </xdr:col>", "xdr:col"), 7u);
  EXPECT_FALSE(int_in("<xdr:col>-1</xdr:col>", "xdr:col"));
  EXPECT_FALSE(int_in("<xdr:col>99999999999</xdr:col>", "xdr:col"));
  using Split = std::pair<std::optional<std::string>, std::string>;
  // A quoted sheet name loses its outer quotes and a doubled quote inside becomes one. A reference
  // without a sheet gives an empty optional, which callers can tell from a named sheet.
  EXPECT_EQ(split_sheet_ref("'Q1 ''24'!A2:A9"), Split("Q1 '24", "A2:A9"));
  EXPECT_EQ(split_sheet_ref("Sheet1!A1"), Split("Sheet1", "A1"));
  EXPECT_EQ(split_sheet_ref("A1:B2"), Split(std::nullopt, "A1:B2"));
}

TEST(Overlays, DrawingAnchorsBecomeCellRectangles) {
  // Covers the three anchor kinds with parts missing. The marker with column "x" and the absolute
  // anchor without a size yield no rectangle, so eight anchors become six.
  const std::string drawing =
      "<xdr:wsDr><xdr:oneCellAnchor>" + marker("from", 1, 1) + "</xdr:oneCellAnchor>"
      "<xdr:twoCellAnchor>" + marker("from", 2, 5) + marker("to", 2, 5) + "</xdr:twoCellAnchor>"
      "<xdr:twoCellAnchor>" + marker("from", 2, 5) + "</xdr:twoCellAnchor>"
      "<xdr:twoCellAnchor><xdr:from><xdr:col>x</xdr:col></xdr:from></xdr:twoCellAnchor>"
      "<xdr:absoluteAnchor><xdr:pos x=\"1219200\" y=\"381000\"/><xdr:ext cx=\"0\"/></xdr:absoluteAnchor>"
      "<xdr:absoluteAnchor><xdr:pos x=\"0\" y=\"0\"/></xdr:absoluteAnchor>"
      // Absurd offsets and markers are clamped to the grid of the format.
      "<xdr:absoluteAnchor><xdr:pos x=\"99999999999999999\" y=\"99999999999999999\"/><xdr:ext cx=\"99999999999999999\" cy=\"1\"/></xdr:absoluteAnchor>"
      "<xdr:twoCellAnchor>" + marker("from", 4000000000, 4000000000) + marker("to", 4294967295, 7) + "</xdr:twoCellAnchor>"
      "</xdr:wsDr>";
  auto pkg = parts({{"xl/workbook.xml", kWorkbook}, {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                    {"xl/worksheets/_rels/sheet2.xml.rels", kDrawingRel}, {"xl/drawings/drawing1.xml", drawing}});
  // Results are grouped by kind: two-cell, one-cell, absolute. An end equal to its start is pushed
  // out by one cell, (2, 5) to (3, 6); a missing end means 6 columns and 12 rows, (2, 5) to (8,
  // 17). The absolute offset 1219200 / 609600 is column 2 and 381000 / 190500 is row 2; zero width
  // still covers one column, and a missing height gives ten rows.
  const std::vector<Anchor> want = {{2, 5, 3, 6},          {2, 5, 8, 17},          {16383, 1048575, 16384, 1048576},
                                    {1, 1, 7, 13},         {2, 2, 3, 12},          {16383, 1048575, 16384, 1048576}};
  EXPECT_EQ(drawings_for(pkg, 0), want);
  // A drawing relationship whose part is missing gives nothing.
  auto missing = parts({{"xl/workbook.xml", kWorkbook}, {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                        {"xl/worksheets/_rels/sheet2.xml.rels", kDrawingRel}});
  EXPECT_TRUE(drawings_for(missing, 0).empty());
}

TEST(Overlays, IconSetRules) {
  // Mixes rules that count with ones that do not: an icon set with two thresholds, a colour scale,
  // and an icon set in the x14 extension must not show up in the result.
  const std::string sheet =
      "<worksheet><conditionalFormatting sqref=\"A1:A10 C1:C10\"><cfRule type=\"iconSet\"><iconSet iconSet=\"5Arrows\" reverse=\"1\">"
      "<cfvo type=\"percent\" val=\"0\"/><cfvo type=\"num\" val=\"2\"/><cfvo val=\"40\"/><cfvo type=\"percentile\"/><cfvo type=\"max\" val=\"\"/>"
      "</iconSet></cfRule></conditionalFormatting>"
      "<conditionalFormatting sqref=\"B5:A1 zz\"><cfRule type=\"iconSet\"><iconSet reverse=\"true\"><cfvo type=\"min\"/><cfvo/><cfvo/></iconSet></cfRule>"
      "<cfRule type=\"iconSet\"><iconSet><cfvo/><cfvo/></iconSet></cfRule></conditionalFormatting>"
      "<conditionalFormatting sqref=\"D1\"><cfRule type=\"colorScale\"><colorScale><cfvo type=\"min\"/><cfvo type=\"max\"/></colorScale></cfRule></conditionalFormatting>"
      "<extLst><x14:conditionalFormatting><x14:cfRule><x14:iconSet><x14:cfvo/></x14:iconSet></x14:cfRule></x14:conditionalFormatting></extLst>"
      "</worksheet>";
  auto pkg = parts({{"xl/workbook.xml", kWorkbook}, {"xl/_rels/workbook.xml.rels", kWorkbookRels}, {"xl/worksheets/sheet2.xml", sheet}});
  auto rules = iconsets_for(pkg, 0);
  // The first block gives two records, one for each of its ranges; the second gives one, as "zz"
  // is no range and its two-threshold rule is dropped.
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].icon_set, "5Arrows");
  EXPECT_TRUE(rules[0].reverse);
  // Ranges are first column, first row, last column, last row, counted from 1 with the ends
  // included, unlike drawing anchors, which count from 0 and exclude the end.
  EXPECT_EQ(rules[0].range, (std::array<std::uint32_t, 4>{1, 1, 1, 10}));
  EXPECT_EQ(rules[1].range, (std::array<std::uint32_t, 4>{3, 1, 3, 10}));
  using T = std::vector<std::pair<std::string, std::string>>;
  // A threshold without a type counts as percent, and one without a value keeps an empty string,
  // so the list stays as long as the icon set expects.
  EXPECT_EQ(rules[0].thresholds, (T{{"percent", "0"}, {"num", "2"}, {"percent", "40"}, {"percentile", ""}, {"max", ""}}));
  // The default set when the iconSet attribute is absent.
  EXPECT_EQ(rules[2].icon_set, "3TrafficLights1");
  // The file says reverse="true" here; only "1" turns the icons round.
  EXPECT_FALSE(rules[2].reverse);
  // B5:A1 is put in order, giving columns 1 to 2 and rows 1 to 5.
  EXPECT_EQ(rules[2].range, (std::array<std::uint32_t, 4>{1, 1, 2, 5}));
  EXPECT_TRUE(iconsets_for(pkg, 7).empty());
}

TEST(Overlays, SparklineSettingsAndCells) {
  using C = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  EXPECT_EQ(range_cells("A1:E1"), (C{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
  // A sparkline follows a single line of cells. A range in one row is read across, while A1:B3,
  // with three rows, gives just its first column.
  EXPECT_EQ(range_cells("A1:B3"), (C{{1, 1}, {1, 2}, {1, 3}}));
  // References with dollar signs are not read as a range; the caller then has no cells to draw.
  EXPECT_TRUE(range_cells("$A$1:$B$3").empty());
  // The file puts alpha first, FF112233, while Rgba puts it last. A theme colour is not resolved
  // here and gives nothing, which leaves the fallback to the caller.
  EXPECT_EQ(spark_color("<x14:colorHigh rgb=\"FF112233\"/>", "colorHigh"), (dadedi_zod::Rgba{0x11, 0x22, 0x33, 0xFF}));
  EXPECT_FALSE(spark_color("<x14:colorHigh theme=\"4\"/>", "colorHigh"));

  // Values: row 1 holds 1..5, row 2 holds 10, (gap), 20.
  auto bytes = pack::build({{"<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c><c r=\"C1\"><v>3</v></c>"
                             "<c r=\"D1\"><v>4</v></c><c r=\"E1\"><v>5</v></c></row><row r=\"2\"><c r=\"A2\"><v>10</v></c>"
                             "<c r=\"C2\"><v>20</v></c></row></sheetData><extLst><ext><x14:sparklineGroups>"
                             "<x14:sparklineGroup type=\"column\" markers=\"1\" high=\"1\" lineWeight=\"1.5\" minAxisType=\"group\" displayEmptyCellsAs=\"gap\">"
                             "<x14:colorSeries rgb=\"FF010203\"/><x14:colorHigh theme=\"4\"/><x14:sparklines>"
                             "<x14:sparkline><xm:f>S1!A1:E1</xm:f><xm:sqref>F1</xm:sqref></x14:sparkline>"
                             "<x14:sparkline><xm:f>Nowhere!A2:C2</xm:f><xm:sqref>F2</xm:sqref></x14:sparkline>"
                             "<x14:sparkline><xm:f>A3:C3</xm:f><xm:sqref>F3</xm:sqref></x14:sparkline>"
                             "<x14:sparkline><xm:f>A1:E1</xm:f><xm:sqref>$F$4</xm:sqref></x14:sparkline>"
                             "</x14:sparklines></x14:sparklineGroup>"
                             "<x14:sparklineGroup minAxisType=\"custom\" manualMin=\"-5\"><x14:sparklines>"
                             "<x14:sparkline><xm:f>A2:C2</xm:f><xm:sqref>G2</xm:sqref></x14:sparkline></x14:sparklines></x14:sparklineGroup>"
                             "</x14:sparklineGroups></ext></extLst>"},
                            "", ""});
  auto book = load(bytes);
  auto sparks = sheet_sparklines(bytes, 0, book);
  // Five sparklines are written, but the one placed at $F$4 is dropped because its cell has dollar
  // signs. Index 3 is therefore the sparkline in G2, from the second group.
  ASSERT_EQ(sparks.size(), 4u);
  const sh::SheetSpark& a = sparks[0];
  EXPECT_EQ(a.kind, 1);
  // Line weights are points turned into pixels at 300 to the inch: 1.5 × 300 / 72 = 6.25.
  EXPECT_FLOAT_EQ(a.weight, 6.25f);
  EXPECT_EQ(a.color_series, (dadedi_zod::Rgba{1, 2, 3, 0xFF}));
  // Markers are switched on without a colour of their own, so they take the colour of the series.
  EXPECT_EQ(a.color_markers, a.color_series);
  EXPECT_EQ(a.color_high, (dadedi_zod::Rgba{0, 0xB0, 0x50, 0xFF}));  // a theme colour falls back
  // The group neither turns on the low point nor gives it a colour, so there is none.
  EXPECT_FALSE(a.color_low);
  EXPECT_EQ(a.cell, (std::pair<std::uint32_t, std::uint32_t>{6, 1}));
  // An unknown sheet name reads the sheet being rendered; the gap stays a gap.
  EXPECT_EQ(sparks[1].values, (std::vector<std::optional<double>>{10, std::nullopt, 20}));
  // All-empty cells: the group minimum, and 1 for a maximum of nothing.
  EXPECT_EQ(sparks[2].axis_min, 1);
  EXPECT_EQ(sparks[2].axis_max, 1);
  EXPECT_EQ(a.axis_min, 1);
  // Its own values start at 10, so a 1 here proves that the minimum is taken over the group.
  EXPECT_EQ(sparks[1].axis_min, 1);
  // The maximum is not grouped: this sparkline keeps its own 5 although a neighbour reaches 20.
  EXPECT_EQ(a.axis_max, 5);
  // Without displayEmptyCellsAs the gap is 0; a custom minimum is taken as written.
  EXPECT_EQ(sparks[3].values, (std::vector<std::optional<double>>{10, 0, 20}));
  EXPECT_EQ(sparks[3].axis_min, -5);
  // Without lineWeight the default is 0.75 points, and 0.75 × 300 = 225 over 72 is 3.125 pixels.
  EXPECT_EQ(sparks[3].weight, 225.0f / 72.0f);
}

TEST(Overlays, ChartsFromXlsxwriterWithLiveValues) {
  auto bytes = books::file("overlays.xlsx");
  ASSERT_FALSE(bytes.empty());
  auto book = load(bytes);
  auto charts = sheet_charts(bytes, 0, book);
  ASSERT_EQ(charts.size(), 2u);
  // Anchors count from 0, so column 4 and row 1 put the chart's corner at E2.
  EXPECT_EQ(charts[0].anchor[0], 4u);
  EXPECT_EQ(charts[0].anchor[1], 1u);
  ASSERT_EQ(charts[0].spec.series.size(), 2u);
  EXPECT_EQ(charts[0].spec.series[0].values, (std::vector<double>{10, 40, 30, 20}));
  // The references come back as the chart part writes them, dollar signs included, one entry for
  // each series and empty where a series has none.
  EXPECT_EQ(chart_series_val_refs(*dadedi_zod::docx::zip_entry(bytes, "xl/charts/chart1.xml")),
            (std::vector<std::optional<std::string>>{"Data!$B$2:$B$5", "Data!$C$2:$C$5"}));
  auto range = resolve_chart_range(book, "Data!$A$2:$C$3");
  ASSERT_TRUE(range);
  // The second column here, 10 and 40, matches the first two values of the first series above, as
  // both read B2 and B3.
  EXPECT_EQ(*range, (std::vector<double>{0, 10, 4, 0, 40, 8}));  // texts read as 0, row by row
  // Three refusals: a sheet that does not exist, a reference naming no sheet, and 100,001 cells,
  // one more than 100,000. Sparklines differ on the first two, where they fall back to the sheet
  // being rendered.
  EXPECT_FALSE(resolve_chart_range(book, "Nowhere!A1:A2"));
  EXPECT_FALSE(resolve_chart_range(book, "A1:A2"));
  EXPECT_FALSE(resolve_chart_range(book, "Data!A1:A100001"));
  EXPECT_TRUE(sheet_charts(bytes, 1, book).empty());  // the picture sheet has no chart
  EXPECT_EQ(drawings_for(bytes, 1).size(), 1u);
  EXPECT_EQ(sheet_sparklines(bytes, 0, book).size(), 3u);
}

// Drawing parts written in the default namespace or under another prefix read as the usual ones.
TEST(Overlays, DrawingPrefixesOtherThanTheUsualOne) {
  // The namespace decides which elements are renamed, not the prefix the file happens to use.
  const std::string ns = "\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\"";
  // Pairs of input and expected text. A default declaration becomes xmlns:xdr and its elements
  // gain the prefix, while a:blip, from another namespace, is left alone. With the prefix d the
  // elements are renamed but the declaration stays, so the result suits scanners that search for
  // xdr: names, not a parser that checks namespaces.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<wsDr xmlns=" + ns + "><oneCellAnchor><from><col>3</col></from><a:blip r:embed=\"x\"/></oneCellAnchor></wsDr>",
       "<xdr:wsDr xmlns=" + ns + "><xdr:oneCellAnchor><xdr:from><xdr:col>3</xdr:col></xdr:from><a:blip r:embed=\"x\"/>"
       "</xdr:oneCellAnchor></xdr:wsDr>"},
      {"<?xml version=\"1.0\"?><d:wsDr xmlns:d=" + ns + "><d:pic/><!-- c --></d:wsDr>",
       "<?xml version=\"1.0\"?><xdr:wsDr xmlns:d=" + ns + "><xdr:pic/><!-- c --></xdr:wsDr>"},
      {"<xdr:wsDr xmlns:xdr=" + ns + "><xdr:pic/></xdr:wsDr>", "<xdr:wsDr xmlns:xdr=" + ns + "><xdr:pic/></xdr:wsDr>"},
      {"<wsDr><pic/></wsDr>", "<wsDr><pic/></wsDr>"},  // no drawing namespace: left as it is
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(with_prefix(in, "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing", "xdr"), want) << in;
  }

  // The same thing from end to end, on a file whose charts and pictures would not be found if the
  // scanners relied on the prefix as written.
  auto bytes = books::file("openpyxl.xlsx");
  ASSERT_FALSE(bytes.empty());
  auto book = load(bytes);
  auto charts = sheet_charts(bytes, 0, book);
  ASSERT_EQ(charts.size(), 1u);
  EXPECT_EQ(charts[0].anchor[0], 3u);
  EXPECT_EQ(charts[0].anchor[1], 1u);
  ASSERT_EQ(charts[0].spec.series.size(), 1u);
  // No values or categories are cached in the file: both come from the cells.
  EXPECT_EQ(charts[0].spec.series[0].values, (std::vector<double>{10, 40, 30}));
  EXPECT_EQ(charts[0].spec.categories, (std::vector<std::string>{"Q1", "Q2", "Q3"}));
  // Sizes are counted in whole default cells of 64 × 20 pixels. 200 / 64 is 3.125, so the end
  // column is 1 + 3 = 4, and 80 / 20 gives the end row 2 + 4 = 6. The chart's 15 cm are about 8.9
  // columns, cut to 8, which ends it at 3 + 8 = 11.
  auto pictures = drawings_for(bytes, 1);
  // B3, 200 × 80 px given in EMU: its far corner in the fourth default column and row from it.
  EXPECT_EQ(pictures, (std::vector<Anchor>{{1, 2, 4, 6}}));
  // The chart at D2, 15 × 7.5 cm.
  EXPECT_EQ(charts[0].anchor, (Anchor{3, 1, 11, 15}));
}

// The overlays on a tile: the chart's box and each sparkline's cell carry ink of their colours.
TEST(Overlays, ChartsAndSparklinesAreDrawnOnTheTile) {
  fonts();
  auto bytes = books::file("overlays.xlsx");
  auto book = load(bytes);
  auto charts = sheet_charts(bytes, 0, book);
  auto sparks = sheet_sparklines(bytes, 0, book);
  // The tile spans A1:L30, enough for the chart from E2 and the sparklines in column G. No icon
  // rules are passed.
  auto out = sh::render_sheet(book, 0, sh::SheetMode::tile(1, 1, 30, 12), drawings_for(bytes, 0), charts, {}, sparks);
  ASSERT_TRUE(out.tile);
  const dadedi_zod::Render& t = *out.tile;
  // Counts the pixels of a rectangle whose colour satisfies pred. The rectangle is first clipped
  // to the tile, as the index below is not checked and would otherwise read past the pixels.
  auto count = [&](float x0, float y0, float x1, float y1, auto&& pred) {
    int n = 0;
    for (float y = std::max(y0, 0.0f); y < std::min(y1, float(t.height)); y += 1) {
      for (float x = std::max(x0, 0.0f); x < std::min(x1, float(t.width)); x += 1) {
        // Pixels are stored row by row with four bytes each. The coordinates are cut to whole
        // numbers before the multiplication; doing it on the float product would land on a wrong
        // pixel.
        const std::size_t i = (static_cast<std::size_t>(y) * t.width + static_cast<std::size_t>(x)) * 4;
        if (pred(t.pixels[i], t.pixels[i + 1], t.pixels[i + 2])) ++n;
      }
    }
    return n;
  };
  // Accepts a difference of up to 5 in each channel, so solid ink counts and strongly blended
  // edges do not. The parameters are int so that the subtraction can go below zero.
  auto near = [](int r0, int g0, int b0) {
    return [=](int r, int g, int b) { return std::abs(r - r0) < 6 && std::abs(g - g0) < 6 && std::abs(b - b0) < 6; };
  };
  // The column chart from E2: bars in the first accent of the theme xlsxwriter writes.
  const float w = 209.375f, h = 58.333332f;
  EXPECT_GT(count(4 * w, h, 7 * w, 9 * h, near(0x4F, 0x81, 0xBD)), 500);
  // Sparklines in G8..G10 (rows of 30 points): the line in the series colour, the columns with
  // their negative points in red.
  const float rh = 30 * 300.0f / 72, g0 = 6 * w, g1 = g0 + 500, y8 = 7 * h;
  EXPECT_GT(count(g0, y8, g1, y8 + rh, near(0x37, 0x60, 0x92)), 100);
  EXPECT_GT(count(g0, y8 + rh, g1, y8 + 2 * rh, near(0xD0, 0, 0)), 20);
  EXPECT_GT(count(g0, y8 + 2 * rh, g1, y8 + 3 * rh, near(0x37, 0x60, 0x92)), 100);
  // Nothing of them outside their boxes: column A is only text.
  EXPECT_EQ(count(0, 0, w, 20 * h, near(0x4F, 0x81, 0xBD)), 0);
}

// Note markers, drop-down buttons and frozen-pane lines on tiles; the overlays of a first page.
TEST(Overlays, MarkersButtonsPanesAndPages) {
  fonts();
  // The split keeps two columns and one row in place, so the lines belong after column B and after
  // row 1.
  std::string rows = "<sheetViews><sheetView><pane xSplit=\"2\" ySplit=\"1\" state=\"frozen\"/></sheetView></sheetViews><sheetData>";
  for (int r = 1; r <= 6; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\">";
    // Values go only into A and E. Columns B to D stay blank, so the probes there see plain white
    // unless a marker, button or line is drawn.
    for (const char* c : {"A", "E"}) rows += std::string("<c r=\"") + c + std::to_string(r) + "\"><v>1</v></c>";
    rows += "</row>";
  }
  rows += "</sheetData><dataValidations><dataValidation type=\"list\" sqref=\"C3\"><formula1>\"a,b\"</formula1></dataValidation></dataValidations>";
  auto book = crafted(rows);
  // Added straight to the loaded sheet, because the crafted package has no comments part. Column 3
  // and row 4 make it C4.
  book.sheet_mut(0).comments.push_back({3, 4, "me", "note"});
  const float w = 209.375f, h = 58.333332f;
  // Reads one pixel after cutting the position to whole numbers. There is no bounds check, so a
  // probe must lie inside the tile, here about 5w by 6h.
  auto px = [](const dadedi_zod::Render& t, float x, float y) {
    const std::size_t i = (static_cast<std::size_t>(y) * t.width + static_cast<std::size_t>(x)) * 4;
    return std::array<int, 3>{t.pixels[i], t.pixels[i + 1], t.pixels[i + 2]};
  };
  using Px = std::array<int, 3>;
  auto t = sh::render_sheet(book, 0, sh::SheetMode::tile(1, 1, 6, 5), {}, {}, {}, {});
  ASSERT_TRUE(t.tile);
  EXPECT_EQ(px(*t.tile, 3 * w - 1, 3 * h + 1), (Px{200, 40, 40}));    // the note's corner of C4
  EXPECT_EQ(px(*t.tile, 3 * w - 14, 3 * h + 11), (Px{255, 255, 255}));  // outside its triangle
  // The button ends at the right edge of C, 3w = 628. At 45 pixels in, the probe hits it; the next
  // one, at 55, is past its left side and finds white.
  EXPECT_EQ(px(*t.tile, 3 * w - 45, 2 * h + 5), (Px{225, 227, 230}));  // C3's button, 50 px wide
  EXPECT_EQ(px(*t.tile, 3 * w - 55, 2 * h + 5), (Px{255, 255, 255}));
  EXPECT_EQ(px(*t.tile, 3 * w - 25, 2.5f * h), (Px{90, 95, 100}));  // its arrow
  // The line is painted just to the right of the boundary at 2w = 418.75, so the probe is moved 2
  // pixels in to hit it.
  EXPECT_EQ(px(*t.tile, 2 * w + 2, 5 * h), (Px{120, 120, 130}));    // the pane after column B
  EXPECT_EQ(px(*t.tile, 4 * w, h + 2), (Px{120, 120, 130}));        // and after row 1
  // From column C the column line is at the tile's left edge; from column D there is none.
  auto c3 = sh::render_sheet(book, 0, sh::SheetMode::tile(2, 3, 6, 5), {}, {}, {}, {});
  EXPECT_EQ(px(*c3.tile, 2, 3 * h), (Px{120, 120, 130}));
  // The boundary now lies one column outside the tile, and the line must not be pulled to the
  // edge.
  auto d4 = sh::render_sheet(book, 0, sh::SheetMode::tile(2, 4, 6, 5), {}, {}, {}, {});
  EXPECT_EQ(px(*d4.tile, 2, 3 * h), (Px{255, 255, 255}));

  // A chart over B2:D5 (anchor 1, 1 to 4, 5): on the first page inside the margins, once.
  sh::SheetChart chart;
  chart.spec.kind = dadedi_zod::chartml::kColumn;
  chart.spec.categories = {"a", "b", "c"};
  // The solid colour 200, 30, 30 occurs nowhere else on the page, which lets the counts below
  // stand for the bars alone.
  chart.spec.series.push_back({"s", {3, 5, 4}, {}, {200, 30, 30, 255}});
  chart.anchor = {1, 1, 4, 5};
  // 120 rows are too many for one page, and a second page is needed to show that the chart is not
  // repeated there.
  std::string many = "<sheetData>";
  for (int r = 1; r <= 120; ++r) many += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>1</v></c></row>";
  auto tall = crafted(many + "</sheetData><pageMargins left=\"1\" right=\"1\" top=\"1\" bottom=\"1\"/>");
  sh::SheetMode pages;
  pages.tag = sh::SheetMode::Pages;
  // The span refers to the local chart without copying it, so chart has to live until the call
  // returns.
  auto out = sh::render_sheet(tall, 0, pages, {}, std::span<const sh::SheetChart>(&chart, 1), {}, {});
  ASSERT_GE(out.pages.size(), 2u);
  // Counts exact matches only, so blended edge pixels are left out and the threshold speaks of
  // solid bar area.
  auto red = [&](const dadedi_zod::Render& p) {
    int n = 0;
    for (std::size_t i = 0; i + 3 < p.pixels.size(); i += 4) n += p.pixels[i] == 200 && p.pixels[i + 1] == 30 && p.pixels[i + 2] == 30;
    return n;
  };
  EXPECT_GT(red(out.pages[0]), 1000);
  EXPECT_EQ(red(out.pages[1]), 0);
  // The bars lie right of the margin plus column A and below the margin plus row 1.
  bool left_of_box = false;
  for (std::uint32_t y = 0; y < out.pages[0].height; ++y) {
    // The left margin is one inch, 300 pixels, and column A adds 209.375, so the box starts near
    // 509. The scan stops one pixel short of that to leave room for a fraction at the edge.
    for (std::uint32_t x = 0; x < 300 + w - 1; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * out.pages[0].width + x) * 4;
      left_of_box |= out.pages[0].pixels[i] == 200 && out.pages[0].pixels[i + 1] == 30;
    }
  }
  EXPECT_FALSE(left_of_box);
}
