// The sheet renderer: references, grid metrics, the extent, cell maps, tiles with their texts,
// merges that cross a tile's edge, and a golden tile.
#include <gtest/gtest.h>

#include "../common/golden.hpp"
#include "extent_rows.hpp"
#include "fixture.hpp"
#include "nlohmann/json.hpp"
#include "zaza/raster/codec.hpp"

using namespace dadedi_zod::sheet;
using namespace sheet_fixture;
using nlohmann::json;

namespace {

SheetOutput extent(const wb::Workbook& book, std::size_t sheet = 0) {
  return render_sheet(book, sheet, SheetMode{}, {}, {}, {}, {});
}

SheetOutput tile(const wb::Workbook& book, std::uint32_t r0, std::uint32_t c0, std::uint32_t r1, std::uint32_t c1,
                 std::size_t sheet = 0) {
  return render_sheet(book, sheet, SheetMode::tile(r0, c0, r1, c1), {}, {}, {}, {});
}

using extent_rows::row_box;

// The RGB of a tile pixel.
std::array<int, 3> pixel(const dadedi_zod::Render& r, double x, double y) {
  const std::size_t i = (static_cast<std::size_t>(y) * r.width + static_cast<std::size_t>(x)) * 4;
  return {r.pixels[i], r.pixels[i + 1], r.pixels[i + 2]};
}

}  // namespace

TEST(Sheet, A1References) {
  using P = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(parse_a1(" b12 "), P(2, 12));
  EXPECT_EQ(parse_a1("AA1"), P(27, 1));
  EXPECT_EQ(parse_a1("A+5"), P(1, 5));
  for (const char* bad : {"A0", "12", "A", "A1B", "$A$1", "A+", "A-1", ""}) EXPECT_FALSE(parse_a1(bad)) << bad;
  EXPECT_EQ(parse_a1_range("$B$2:$D$4"), A1Range(P(2, 2), P(4, 4)));
  EXPECT_EQ(parse_a1_range("C3"), A1Range(P(3, 3), P(3, 3)));
  EXPECT_EQ(parse_a1_range("D4:B2"), A1Range(P(4, 4), P(2, 2)));
  EXPECT_EQ(json_str("a\"b\\c\nd\x01\xC3\xA9"), "\"a\\\"b\\\\c\\nd\\u0001\xC3\xA9\"");
  EXPECT_EQ(named_color_rgb("GREEN"), dadedi_zod::Rgb({0, 128, 0}));
  EXPECT_FALSE(named_color_rgb("orange"));
  EXPECT_FALSE(named_color_rgb(""));
}

TEST(Sheet, ExtentOfAnEmptySheetAndOfColumnsAndRows) {
  fonts();
  auto empty = crafted("<sheetData/>");
  json e = json::parse(*extent(empty).layout_json);
  EXPECT_EQ(e["maxCol"], 26);
  EXPECT_EQ(e["maxRow"], 100);
  EXPECT_EQ(e["cols"][0]["w"], 209.4);  // 8.43 characters: trunc(67.94) × 3.125
  EXPECT_NEAR(row_box(e, 1).second, 58.33, 0.01);  // 14 points
  EXPECT_TRUE(e["rows"].empty());
  EXPECT_EQ(e["sheets"], json::array({"S1"}));

  auto book = crafted("<sheetFormatPr defaultColWidth=\"9\"/><cols><col min=\"2\" max=\"2\" hidden=\"1\"/>"
                      "<col min=\"3\" max=\"3\" width=\"20\" customWidth=\"1\"/></cols>"
                      "<sheetData><row r=\"1\" ht=\"20\" customHeight=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                      "<row r=\"2\" hidden=\"1\"/><row r=\"3\"><c r=\"D3\"><v>2</v></c></row></sheetData>");
  json x = json::parse(*extent(book).layout_json);
  EXPECT_EQ(x["maxCol"], 4);
  EXPECT_EQ(x["maxRow"], 3);
  EXPECT_EQ(x["cols"][0]["w"], 271.9);  // 10.83 characters: the sheet default raised
  EXPECT_EQ(x["cols"][1]["w"], 0.0);
  EXPECT_EQ(x["cols"][2]["w"], 500.0);  // trunc(160.5) × 3.125
  EXPECT_EQ(row_box(x, 1).second, 83.3);
  EXPECT_EQ(row_box(x, 2), std::pair(83.3, 0.0));
  EXPECT_NEAR(row_box(x, 3).first, 83.3, 0.01);
  EXPECT_EQ(x["rows"].size(), 2u);
  setenv("ZAZA_SHEET_DEFCOL", "5", 1);
  json d = json::parse(*extent(book).layout_json);
  unsetenv("ZAZA_SHEET_DEFCOL");
  EXPECT_EQ(d["cols"][0]["w"], 125.0);  // trunc(40.5) × 3.125
}

// A long sheet lists only the rows that are not of the default height (a record, a hidden row, a
// wrapped text); every other row follows from them, and the sum is the sheet's height.
TEST(Sheet, ExtentListsOnlyRowsOffTheDefault) {
  fonts();
  const std::string styles =
      "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
      "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills><borders count=\"1\"><border/></borders>"
      "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"0\" applyAlignment=\"1\"><alignment wrapText=\"1\"/></xf></cellXfs>";
  std::string data = "<sheetData>";
  for (int r = 1; r <= 20000; ++r) {
    data += "<row r=\"" + std::to_string(r) + "\"";
    if (r == 5) data += " ht=\"30\" customHeight=\"1\"";
    if (r == 7) data += " hidden=\"1\"";
    data += ">";
    if (r == 12000) data += "<c r=\"A12000\" s=\"1\" t=\"inlineStr\"><is><t>một hai ba bốn năm sáu bảy tám chín mười</t></is></c>";
    else if (r == 13000) data += "<c r=\"A13000\" s=\"1\"><v>1</v></c>";  // wrapped, but one line
    else data += "<c r=\"B" + std::to_string(r) + "\"><v>" + std::to_string(r) + "</v></c>";
    data += "</row>";
  }
  auto book = crafted(data + "</sheetData>", styles);
  const std::string text = *extent(book).layout_json;
  EXPECT_LT(text.size(), 2000u);
  json e = json::parse(text);
  std::vector<std::uint32_t> listed;
  for (const json& r : e["rows"]) listed.push_back(r["r"].get<std::uint32_t>());
  EXPECT_EQ(listed, (std::vector<std::uint32_t>{5, 7, 12000}));
  const double def = e["rowH"].get<double>();
  EXPECT_NEAR(def, 58.33, 0.01);
  EXPECT_EQ(row_box(e, 5).second, 125.0);  // 30 points
  EXPECT_EQ(row_box(e, 7).second, 0.0);
  const double wrapped = row_box(e, 12000).second;
  EXPECT_GT(wrapped, def * 1.5);
  // Every row starts where the one above ends, and the last one ends at the sheet's height.
  for (std::uint32_t r : {2u, 6u, 8u, 9u, 11999u, 12001u, 13000u, 20000u}) {
    const auto above = row_box(e, r - 1), here = row_box(e, r);
    EXPECT_NEAR(here.first, above.first + above.second, 0.1) << r;
  }
  EXPECT_NEAR(row_box(e, 20000).first + def, e["h"].get<double>(), 0.1);
  EXPECT_NEAR(e["h"].get<double>(), 19997 * def + 125.0 + wrapped, 0.2);
  // Tiles are drawn with the same heights.
  SheetOutput t = tile(book, 11999, 1, 12001, 2);
  ASSERT_TRUE(t.tile);
  EXPECT_NEAR(t.tile->height, 2 * def + wrapped, 1.0);
}

// General alignment follows the value's kind whatever its format shows: numbers (a currency, a
// date, scientific, a fraction) to the right, texts (even "0%" and "000123") to the left,
// booleans and errors centred; "fill" is general too.
TEST(Sheet, GeneralAlignmentByTheValue) {
  fonts();
  const std::string styles =
      "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"#,##0 &quot;\xE2\x82\xAB&quot;\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"dd/mm/yyyy\"/></numFmts>"
      "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
      "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills><borders count=\"1\"><border/></borders>"
      "<cellXfs count=\"6\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"11\"/>"
      "<xf numFmtId=\"12\"/><xf numFmtId=\"0\" applyAlignment=\"1\"><alignment horizontal=\"fill\"/></xf></cellXfs>";
  struct Row {
    std::string cell;
    char side;  // L, C or R
  };
  const Row rows[] = {
      {"<c r=\"A1\" s=\"1\"><v>1234</v></c>", 'R'},
      {"<c r=\"A2\" s=\"2\"><v>45306</v></c>", 'R'},
      {"<c r=\"A3\" s=\"3\"><v>12345</v></c>", 'R'},
      {"<c r=\"A4\" s=\"4\"><v>0.5</v></c>", 'R'},
      {"<c r=\"A5\" t=\"inlineStr\"><is><t>0%</t></is></c>", 'L'},
      {"<c r=\"A6\" t=\"inlineStr\"><is><t>000123</t></is></c>", 'L'},
      {"<c r=\"A7\" t=\"b\"><v>1</v></c>", 'C'},
      {"<c r=\"A8\" t=\"e\"><v>#N/A</v></c>", 'C'},
      {"<c r=\"A9\" t=\"inlineStr\"><is><t>abc</t></is></c>", 'L'},
      {"<c r=\"A10\" s=\"5\"><v>42</v></c>", 'R'},
  };
  std::string data = "<cols><col min=\"1\" max=\"1\" width=\"40\" customWidth=\"1\"/></cols><sheetData>";
  for (std::size_t i = 0; i < std::size(rows); ++i) data += "<row r=\"" + std::to_string(i + 1) + "\">" + rows[i].cell + "</row>";
  auto book = crafted(data + "</sheetData>", styles);
  json e = json::parse(*extent(book).layout_json);
  SheetOutput t = tile(book, 1, 1, 10, 1);
  ASSERT_TRUE(t.tile);
  const double w = e["cols"][0]["w"].get<double>();
  auto ink = [&](std::size_t row, double x0, double x1) {
    const auto [y0, h] = row_box(e, static_cast<std::uint32_t>(row + 1));
    int n = 0;
    for (double x = x0; x < x1; x += 1) {
      for (double y = y0 + 4; y < y0 + h - 4; y += 1) n += pixel(*t.tile, x, y)[0] < 128;
    }
    return n;
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const int left = ink(i, 4, w / 3), middle = ink(i, w / 3, 2 * w / 3), right = ink(i, 2 * w / 3, w - 4);
    const char side = left && !middle && !right ? 'L' : !left && middle && !right ? 'C' : !left && !middle && right ? 'R' : '?';
    EXPECT_EQ(side, rows[i].side) << rows[i].cell << " ink " << left << "/" << middle << "/" << right;
  }
}

TEST(Sheet, TileValuesAreTheDisplayTexts) {
  fonts();
  auto book = load(file("formats.xlsx"));
  SheetOutput t = tile(book, 1, 1, 3, 2);
  ASSERT_TRUE(t.tile);
  ASSERT_TRUE(t.tile_vals);
  json v = json::parse(*t.tile_vals);
  EXPECT_EQ(v["r0"], 1);
  EXPECT_EQ(v["c1"], 2);
  ASSERT_EQ(v["vals"].size(), 6u);
  EXPECT_EQ(v["vals"][0], json({{"c", 1}, {"r", 1}, {"t", "1,234.50"}}));
  EXPECT_EQ(v["vals"][1]["t"], "#,##0.00");
  // The request is clamped to the used range, never reordered.
  SheetOutput big = tile(book, 60, 1, 5000, 9);
  json bv = json::parse(*big.tile_vals);
  EXPECT_EQ(bv["r1"], book.sheet(0).max_row);
  EXPECT_EQ(bv["c1"], book.sheet(0).max_col);
  // A tile whose raster would be larger than the bound is refused before painting.
  auto wide = crafted("<cols><col min=\"1\" max=\"2000\" width=\"255\"/></cols><sheetData><row r=\"1\"><c r=\"BXX1\"><v>1</v></c></row></sheetData>");
  SheetOutput refused = tile(wide, 1, 1, 1, 2000);
  EXPECT_FALSE(refused.tile);
  EXPECT_FALSE(refused.tile_vals);
}

// B2:D3 is merged (yellow) and E2 is red. A tile starting at column C shows the merge's visible
// part in C..D and E2 in its own column: nothing moves left.
TEST(Sheet, MergeCrossingTheTileEdgeKeepsColumns) {
  fonts();
  const std::string styles =
      "<fills count=\"4\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
      "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFF00\"/></patternFill></fill>"
      "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFF0000\"/></patternFill></fill></fills>"
      "<cellXfs count=\"3\"><xf/><xf fillId=\"2\"/><xf fillId=\"3\"/></cellXfs>";
  for (const char* merge : {"B2:D3", "D3:B2"}) {  // a reversed range denotes the same cells
    auto book = crafted(std::string("<sheetData><row r=\"2\"><c r=\"B2\" s=\"1\" t=\"inlineStr\"><is><t>m</t></is></c>"
                                    "<c r=\"E2\" s=\"2\"><v>5</v></c></row><row r=\"4\"><c r=\"F4\"><v>1</v></c></row></sheetData>"
                                    "<mergeCells><mergeCell ref=\"") + merge + "\"/></mergeCells>",
                        styles);
    SheetOutput t = tile(book, 1, 3, 4, 5);
    ASSERT_TRUE(t.tile) << merge;
    const float w = 209.375f, h = 58.333332f;
    EXPECT_EQ(pixel(*t.tile, w * 1.5, h * 1.5), (std::array<int, 3>{255, 255, 0})) << merge << " D2";
    EXPECT_EQ(pixel(*t.tile, w * 0.5, h * 2.5), (std::array<int, 3>{255, 255, 0})) << merge << " C3";
    EXPECT_EQ(pixel(*t.tile, w * 2.5, h * 1.5), (std::array<int, 3>{255, 0, 0})) << merge << " E2";
    EXPECT_EQ(pixel(*t.tile, w * 2.5, h * 2.5), (std::array<int, 3>{255, 255, 255})) << merge << " E3";
    // Starting below the merge's first row too.
    SheetOutput lower = tile(book, 3, 3, 4, 5);
    ASSERT_TRUE(lower.tile);
    EXPECT_EQ(pixel(*lower.tile, w * 0.5, h * 0.5), (std::array<int, 3>{255, 255, 0})) << merge << " C3 below";
    EXPECT_EQ(pixel(*lower.tile, w * 2.5, h * 0.5), (std::array<int, 3>{255, 255, 255})) << merge << " E3 below";
  }
}

TEST(Sheet, GoldenTileOfStyledCells) {
  fonts();
  auto book = load(file("formats.xlsx"));
  SheetOutput t = tile(book, 1, 1, 9, 5, 1);
  ASSERT_TRUE(t.tile);
  golden::check(*t.tile, "sheet-styles-tile.png");
}

// A tile asked for as a PNG (painted on a raster of its own rows, band by band, and encoded
// there) holds the very pixels of the tile asked for as RGBA: at full size over several bands,
// at the grid's size, and cut off below a partly shown last row.
TEST(Sheet, TileAsPngIsTheSamePixels) {
  fonts();
  auto book = load(file("formats.xlsx"));
  struct Case {
    std::size_t sheet;
    std::uint32_t r0, c0, r1, c1, scale;
  };
  for (const Case& c : {Case{1, 1, 1, 9, 5, 1000}, Case{0, 1, 1, 40, 12, 320}, Case{0, 2, 2, 7, 3, 1000},
                        Case{1, 1, 1, 9, 5, 1333}}) {
    SheetMode mode = SheetMode::tile(c.r0, c.c0, c.r1, c.c1, c.scale);
    SheetOutput rgba = render_sheet(book, c.sheet, mode, {}, {}, {}, {});
    mode.png = true;
    SheetOutput png = render_sheet(book, c.sheet, mode, {}, {}, {}, {});
    ASSERT_TRUE(rgba.tile) << c.scale;
    ASSERT_TRUE(png.tile_png) << c.scale;
    EXPECT_FALSE(png.tile);
    EXPECT_EQ(png.tile_vals, rgba.tile_vals);
    auto back = zaza::raster::decode(png.tile_png->png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, rgba.tile->width);
    EXPECT_EQ(back->height, rgba.tile->height);
    EXPECT_EQ(png.tile_png->width, rgba.tile->width);
    EXPECT_EQ(png.tile_png->height, rgba.tile->height);
    EXPECT_TRUE(back->rgba == rgba.tile->pixels) << "sheet " << c.sheet << " rows " << c.r0 << "-" << c.r1 << " scale " << c.scale;
  }
}

// Pages: the print area's first area cut at the used range, down then across, and the page cap.
TEST(Sheet, PagesFollowThePrintAreaAndTheCap) {
  fonts();
  std::string rows;
  for (int r = 1; r <= 60; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\">";
    for (const char* c : {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"}) {
      rows += std::string("<c r=\"") + c + std::to_string(r) + "\"><v>" + std::to_string(r) + "</v></c>";
    }
    rows += "</row>";
  }
  auto bytes = pack::build({{"<sheetData>" + rows + "</sheetData><pageMargins left=\"0.5\" right=\"0.5\" top=\"0.5\" bottom=\"0.5\"/>"
                             "<pageSetup paperSize=\"9\"/>"}, "", ""},
                           "");
  auto book = load(bytes);
  SheetMode mode;
  mode.tag = SheetMode::PagesJson;
  SheetOutput out = render_sheet(book, 0, mode, {}, {}, {}, {});
  ASSERT_TRUE(out.pages_json);
  json pages = json::parse(*out.pages_json);
  // A4 less 1-inch margins: 2181 × 3208 px; 12 columns of 209.375 px need two column pages
  // (10 + 2), 60 rows of 58.33 px two row pages (54 + 6).
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(out.pages.size(), 4u);
  EXPECT_EQ(pages[0]["cols"].size(), 10u);
  EXPECT_EQ(pages[0]["rows"].size(), 54u);
  EXPECT_EQ(pages[1]["rows"][0]["r"], 55);   // down first
  EXPECT_EQ(pages[2]["cols"][0]["c"], 11);   // then across
  EXPECT_EQ(pages[0]["cols"][0]["x"], 150.0);
  EXPECT_EQ(out.pages[0].width, 2481u);

  auto with_area = pack::build({{"<sheetData>" + rows + "</sheetData>"}, "", ""},
                               "<definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">S1!$B$2:$D$10,S1!$F$1:$G$5</definedName></definedNames>");
  auto area_book = load(with_area);
  json area = json::parse(*render_sheet(area_book, 0, mode, {}, {}, {}, {}).pages_json);
  ASSERT_EQ(area.size(), 1u);
  EXPECT_EQ(area[0]["cols"].size(), 3u);
  EXPECT_EQ(area[0]["rows"].size(), 9u);
  EXPECT_EQ(area[0]["vals"][0], json({{"c", 2}, {"r", 2}, {"t", "2"}}));

  setenv("ZAZA_MAX_PAGES", "3", 1);
  SheetOutput capped = render_sheet(book, 0, mode, {}, {}, {}, {});
  unsetenv("ZAZA_MAX_PAGES");
  EXPECT_EQ(capped.pages.size(), 3u);
  EXPECT_EQ(json::parse(*capped.pages_json)[2]["cols"][0]["c"], 11);
}

// A font that gives no size still draws its text (at 11 points), and a number-format colour
// paints the text of its section.
TEST(Sheet, SizelessFontAndSectionColour) {
  fonts();
  auto book = crafted("<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>MMMM</t></is></c>"
                      "<c r=\"B1\" s=\"1\"><v>-8</v></c></row></sheetData>",
                      "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0;[Blue]0\"/></numFmts>"
                      "<fonts count=\"1\"><font/></fonts><cellXfs count=\"2\"><xf fontId=\"0\"/><xf numFmtId=\"164\" fontId=\"0\"/></cellXfs>");
  SheetOutput t = tile(book, 1, 1, 1, 2);
  ASSERT_TRUE(t.tile);
  std::size_t ink = 0, blue = 0;
  for (std::uint32_t y = 0; y < t.tile->height; ++y) {
    for (std::uint32_t x = 0; x < t.tile->width; ++x) {
      auto p = pixel(*t.tile, x, y);
      if (x < 209 && p[0] < 100) ++ink;
      if (x >= 210 && p[2] > 200 && p[0] < 60 && p[1] < 60) ++blue;
    }
  }
  EXPECT_GT(ink, 200u);
  EXPECT_GT(blue, 50u);
}
