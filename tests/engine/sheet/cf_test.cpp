// Conditional formats: the prepared rule lists, their thresholds and colours, formula rules moved
// to each cell, and their effect on a painted tile (colours sampled from the raster).
#include <gtest/gtest.h>

#include <cstdlib>

#include "books.hpp"
#include "fixture.hpp"
#include "sheet/cf.hpp"

using namespace dadedi_zod::sheet;
using namespace sheet_fixture;
using dadedi_zod::Rgb;

namespace {

using Px = std::array<int, 3>;

Px cf_pixel(const dadedi_zod::Render& r, double x, double y) {
  const std::size_t i = (static_cast<std::size_t>(y) * r.width + static_cast<std::size_t>(x)) * 4;
  return {r.pixels[i], r.pixels[i + 1], r.pixels[i + 2]};
}

constexpr float kW = 209.375f, kH = 58.333332f;  // default column and row at scale 3.125

// A sheet with numbers 1..n down column A and the given conditional formats and dxfs.
wb::Workbook numbers(int n, const std::string& cf, const std::string& dxfs, const std::string& extra_cells = "") {
  std::string rows = "<sheetData>";
  for (int r = 1; r <= n; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) + "</v></c>";
    if (r == 1) rows += extra_cells;
    rows += "</row>";
  }
  rows += "</sheetData>" + cf;
  return crafted(rows, dxfs.empty() ? "" : "<dxfs count=\"9\">" + dxfs + "</dxfs>");
}

CfRules prepared(const wb::Workbook& book, std::span<const IconRule> icons = {}) {
  const wb::Sheet& sh = book.sheet(0);
  return prepare_cf(book, sh, icons, sh.max_col, sh.max_row);
}

}  // namespace

TEST(Cf, CellRulesTakeNumbersAndIgnoreReferences) {
  const std::string dxf = "<dxf><fill><patternFill><bgColor rgb=\"FFFF0000\"/></patternFill></fill></dxf>";
  auto book = numbers(5,
                      "<conditionalFormatting sqref=\"A1:A3 A5\"><cfRule type=\"cellIs\" dxfId=\"0\" operator=\"greaterThan\"><formula>100</formula></cfRule>"
                      "<cfRule type=\"cellIs\" dxfId=\"0\" operator=\"greaterThan\"><formula>$B$1</formula></cfRule>"
                      "<cfRule type=\"cellIs\" dxfId=\"0\" operator=\"between\"><formula>1</formula><formula>2</formula></cfRule>"
                      "<cfRule type=\"cellIs\" dxfId=\"7\" operator=\"lessThan\"><formula>1</formula></cfRule></conditionalFormatting>",
                      dxf);
  CfRules r = prepared(book);
  ASSERT_EQ(r.cell.size(), 2u);  // one per range; the reference, "between" and the missing dxf add nothing
  EXPECT_EQ(r.cell[0].value, 100);
  EXPECT_EQ(r.cell[0].op, 0);
  EXPECT_EQ(r.cell[0].range, (CfRange{1, 1, 1, 3}));
  EXPECT_EQ(r.cell[1].range, (CfRange{1, 5, 1, 5}));
  // The solid fill written in bgColor only (as xlsxwriter and Excel write it) is the rule's fill.
  EXPECT_EQ(r.cell[0].fmt.fill, (Rgb{255, 0, 0}));
}

TEST(Cf, DifferentialFormatColours) {
  struct Case {
    std::string dxf;
    std::optional<Rgb> fill, font;
    std::optional<bool> bold;
  };
  const std::vector<Case> cases = {
      {"<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF00FF00\"/><bgColor rgb=\"FFFF0000\"/></patternFill></fill>", Rgb{0, 255, 0}, {}, {}},
      {"<fill><patternFill><bgColor indexed=\"10\"/></patternFill></fill>", Rgb{255, 0, 0}, {}, {}},
      {"<font><color indexed=\"10\"/></font>", {}, Rgb{255, 0, 0}, {}},
      {"<font><color rgb=\"FF00FF00\"/></font>", {}, Rgb{0, 255, 0}, {}},
      {"<font><b/><color rgb=\"0000FF\"/></font>", {}, Rgb{0, 0, 255}, true},  // six characters read as RRGGBB
      {"<font><color theme=\"1\"/></font>", {}, Rgb{0, 0, 0}, {}},  // a theme colour goes through the theme
      {"<font><b val=\"0\"/></font>", {}, {}, {}},
  };
  for (const Case& c : cases) {
    auto book = numbers(3, "<conditionalFormatting sqref=\"A1:A3\"><cfRule type=\"cellIs\" dxfId=\"0\" operator=\"equal\"><formula>2</formula></cfRule></conditionalFormatting>",
                        "<dxf>" + c.dxf + "</dxf>");
    CfRules r = prepared(book);
    if (!c.fill && !c.font && !c.bold) {
      EXPECT_TRUE(r.cell.empty()) << c.dxf;
      continue;
    }
    ASSERT_EQ(r.cell.size(), 1u) << c.dxf;
    EXPECT_EQ(r.cell[0].fmt.fill, c.fill) << c.dxf;
    EXPECT_EQ(r.cell[0].fmt.font, c.font) << c.dxf;
    EXPECT_EQ(r.cell[0].fmt.bold, c.bold) << c.dxf;
  }
}

TEST(Cf, TextTopAndDuplicateLists) {
  const std::string dxf = "<dxf><font><b/></font></dxf>";
  auto book = crafted(
      "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c><c r=\"C1\" t=\"inlineStr\"><is><t>a</t></is></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>A</t></is></c><c r=\"C2\" t=\"inlineStr\"><is><t>b</t></is></c></row>"
      "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>a</t></is></c></row>"
      "<row r=\"5\"><c r=\"E5\"><v>5</v></c><c r=\"F5\"><v>9</v></c><c r=\"G5\"><v>1</v></c><c r=\"H5\"><v>7</v></c><c r=\"I5\" t=\"inlineStr\"><is><t>99</t></is></c></row></sheetData>"
      "<conditionalFormatting sqref=\"A1:A3 C1:C3\"><cfRule type=\"duplicateValues\" dxfId=\"0\"/></conditionalFormatting>"
      "<conditionalFormatting sqref=\"A1:A3\"><cfRule type=\"containsText\" dxfId=\"0\" operator=\"containsText\"/></conditionalFormatting>"
      "<conditionalFormatting sqref=\"E5:I5\"><cfRule type=\"top10\" dxfId=\"0\" rank=\"3\"/><cfRule type=\"top10\" dxfId=\"0\" rank=\"3\" bottom=\"1\"/></conditionalFormatting>"
      "<conditionalFormatting sqref=\"I5\"><cfRule type=\"top10\" dxfId=\"0\" rank=\"3\"/></conditionalFormatting>",
      "<dxfs count=\"1\">" + dxf + "</dxfs>");
  CfRules r = prepared(book);
  // Two duplicate records, each with its own counts: "a" in A1 and C1 is not a duplicate across
  // ranges; a and A are different texts. The contains rule without text adds nothing.
  ASSERT_EQ(r.text.size(), 2u);
  EXPECT_EQ(r.text[0].counts->at("a"), 2u);
  EXPECT_EQ(r.text[0].counts->at("A"), 1u);
  EXPECT_EQ(r.text[1].counts->at("a"), 1u);
  // Top and bottom three over 5, 9, 1, 7 (the text 99 does not count); a range of texts adds none.
  ASSERT_EQ(r.top.size(), 2u);
  EXPECT_EQ(r.top[0].threshold, 5);
  EXPECT_EQ(r.top[1].threshold, 7);
  EXPECT_TRUE(r.top[1].bottom);
}

TEST(Cf, ScalesBarsAndIconsResolveTheirThresholds) {
  auto book = numbers(4,
                      "<conditionalFormatting sqref=\"A1:A4\"><cfRule type=\"colorScale\"><colorScale>"
                      "<cfvo type=\"min\"/><cfvo type=\"percentile\" val=\"50\"/><cfvo type=\"max\"/>"
                      "<color rgb=\"FFFF0000\"/><color indexed=\"5\"/><color theme=\"4\"/></colorScale></cfRule>"
                      "<cfRule type=\"colorScale\"><colorScale><cfvo type=\"min\"/><cfvo type=\"num\" val=\"\"/><cfvo type=\"max\"/>"
                      "<color rgb=\"FF000000\"/><color rgb=\"FF111111\"/><color rgb=\"FFFFFFFF\"/></colorScale></cfRule>"
                      "<cfRule type=\"colorScale\"><colorScale><cfvo type=\"min\"/><cfvo type=\"max\"/><cfvo type=\"max\"/>"
                      "<color rgb=\"FF000000\"/><color rgb=\"FFFFFFFF\"/></colorScale></cfRule>"
                      "<cfRule type=\"dataBar\"><dataBar><cfvo type=\"min\"/><cfvo type=\"percent\" val=\"120\"/></dataBar></cfRule>"
                      "</conditionalFormatting>",
                      "", "");
  // The values are 1, 2, 3, 4: percentile 50 is sorted[round(1.5)] = 3.
  CfRules r = prepared(book);
  ASSERT_EQ(r.scale.size(), 2u);
  ASSERT_EQ(r.scale[0].stops.size(), 3u);
  EXPECT_EQ(r.scale[0].stops[1], (std::pair<double, Rgb>{3, Rgb{255, 255, 0}}));
  EXPECT_EQ(r.scale[0].stops[2], (std::pair<double, Rgb>{4, Rgb{0x44, 0x72, 0xC4}}));  // accent 1 of the default theme
  ASSERT_EQ(r.scale[1].stops.size(), 2u);  // the "num" stop without a value is dropped
  ASSERT_EQ(r.bar.size(), 1u);
  EXPECT_EQ(r.bar[0].lo, 1);
  EXPECT_DOUBLE_EQ(r.bar[0].hi, 1 + 3 * 1.2);
  EXPECT_EQ(r.bar[0].color, (Rgb{99, 142, 198}));

  // Icon sets: thresholds over 0..100 and the icons of each set.
  std::string rows = "<sheetData>";
  for (int v = 0; v <= 100; ++v) rows += "<row r=\"" + std::to_string(v + 1) + "\"><c r=\"A" + std::to_string(v + 1) + "\"><v>" + std::to_string(v) + "</v></c></row>";
  auto hundred = crafted(rows + "</sheetData>");
  auto rule = [](std::string name, int k, bool reverse) {
    IconRule ir;
    ir.icon_set = std::move(name);
    for (int i = 0; i < k; ++i) ir.thresholds.emplace_back("percent", std::to_string(i * 100 / k));
    if (k == 3) ir.thresholds = {{"percent", "0"}, {"percent", "33"}, {"percent", "67"}};
    ir.range = {1, 1, 1, 101};
    ir.reverse = reverse;
    return ir;
  };
  using Icon = std::array<std::uint8_t, 4>;
  struct Case {
    IconRule rule;
    std::vector<Icon> icons;
  };
  const std::vector<Case> cases = {
      {rule("3TrafficLights1", 3, false), {Icon{0, 211, 71, 59}, Icon{0, 247, 191, 50}, Icon{0, 84, 175, 89}}},
      {rule("3TrafficLights1", 3, true), {Icon{0, 84, 175, 89}, Icon{0, 247, 191, 50}, Icon{0, 211, 71, 59}}},
      {rule("3Arrows", 3, false), {Icon{2, 211, 71, 59}, Icon{3, 247, 191, 50}, Icon{1, 84, 175, 89}}},
      {rule("3ArrowsGray", 3, false), {Icon{2, 90, 90, 90}, Icon{3, 150, 150, 150}, Icon{1, 210, 210, 210}}},
      {rule("5Quarters", 5, false),
       {Icon{0, 211, 71, 59}, Icon{0, 229, 131, 54}, Icon{0, 247, 191, 50}, Icon{0, 165, 183, 69}, Icon{0, 84, 175, 89}}},
  };
  for (const Case& c : cases) {
    CfRules ir = prepared(hundred, std::span<const IconRule>(&c.rule, 1));
    ASSERT_EQ(ir.icon.size(), 1u) << c.rule.icon_set;
    EXPECT_EQ(ir.icon[0].icons, c.icons) << c.rule.icon_set;
    if (c.icons.size() == 3) {
      EXPECT_EQ(ir.icon[0].thresholds, (std::vector<double>{0, 33, 67}));
    }
  }
  // The icon picked per value: thresholds 0, 33, 67.
  CfRules tl = prepared(hundred, std::span<const IconRule>(&cases[0].rule, 1));
  WsRes res(hundred, hundred.sheet(0));
  const std::vector<std::pair<int, int>> picks = {{0, 0}, {32, 0}, {33, 1}, {50, 1}, {66, 1}, {67, 2}, {100, 2}};
  for (const auto& [v, want] : picks) {
    CfState st;
    CfBudget budget;
    apply_cf(tl, res, *hundred.sheet(0).cell(1, static_cast<std::uint32_t>(v) + 1), std::to_string(v), st, budget);
    ASSERT_TRUE(st.icon) << v;
    EXPECT_EQ(st.icon->second, (Rgb{cases[0].icons[want][1], cases[0].icons[want][2], cases[0].icons[want][3]})) << v;
  }
}

TEST(Cf, ScaleBarAndOrderOfKindsOnACell) {
  CfRules rules;
  rules.scale.push_back({{{0, Rgb{255, 0, 0}}, {100, Rgb{0, 255, 0}}}, CfRange{1, 1, 1, 10}});
  rules.bar.push_back({10, 10, CfRange{1, 1, 1, 10}, Rgb{1, 2, 3}});
  rules.bar.push_back({0, 50, CfRange{1, 1, 1, 10}, Rgb{4, 5, 6}});  // never reached: the first holding rule wins
  rules.cell.push_back({0, CfFormat{Rgb{9, 9, 9}, Rgb{7, 7, 7}, true}, CfRange{1, 1, 1, 10}, 0});
  auto book = numbers(1, "", "");
  WsRes res(book, book.sheet(0));
  struct Case {
    double v;
    Rgb fill;
  };
  for (const Case& c : {Case{25, {191, 64, 0}}, Case{-5, {255, 0, 0}}, Case{150, {0, 255, 0}}}) {
    wb::Cell cell;
    cell.col = 1;
    cell.row = 1;
    cell.value.kind = wb::ValueKind::Number;
    cell.value.number = c.v;
    CfState st;
    CfBudget budget;
    apply_cf(rules, res, cell, "x", st, budget);
    EXPECT_EQ(st.fill, c.fill) << c.v;  // the scale overwrites the cell rule's fill
    if (c.v > 0) {
      EXPECT_EQ(st.font, (Rgb{7, 7, 7})) << c.v;  // the cell rule's font colour stays
      EXPECT_TRUE(st.bold);
    }
    ASSERT_TRUE(st.data_bar);
    EXPECT_EQ(st.data_bar->first, 0.0f);  // lo = hi
  }
  // A text cell showing 42 takes none of the numeric kinds.
  wb::Cell text;
  text.col = 1;
  text.row = 1;
  text.value.kind = wb::ValueKind::Text;
  CfState st;
  CfBudget budget;
  apply_cf(rules, res, text, "42", st, budget);
  EXPECT_FALSE(st.fill);
  EXPECT_FALSE(st.data_bar);
}

TEST(Cf, FormulasMoveToEachCell) {
  struct Case {
    std::string formula;
    std::uint32_t c0, r0, c, r;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"A1>5", 2, 2, 3, 3, "B2>5"},
      {"$A1>5", 2, 2, 3, 3, "A2>5"},
      {"A$1>5", 2, 2, 3, 3, "B1>5"},
      {"Sheet1!A1>5", 1, 1, 3, 3, "Sheet1!A1>5"},
      {"LOG10(A1)>1", 1, 1, 1, 3, "LOG10(A3)>1"},
      {"A1>5", 3, 3, 1, 1, "A1>5"},  // left of column A and above row 1 stop there
      {"MOD(ROW(),2)=0", 1, 1, 5, 5, "MOD(ROW(),2)=0"},
      {"AND($A1>5,\"B1\"=\"x\")", 1, 1, 1, 2, "AND(A2>5,\"B2\"=\"x\")"},
      {"ABCD1+XFD1", 1, 1, 2, 1, "ABCD1+XFE1"},
  };
  for (const Case& c : cases) EXPECT_EQ(shift_rule_formula(c.formula, c.c0, c.r0, c.c, c.r), c.want) << c.formula;
}

TEST(Cf, DatePeriods) {
  EXPECT_EQ(today_serial("2024-01-15"), 45306);
  EXPECT_EQ(today_serial("45306"), 45306);
  EXPECT_EQ(today_serial("1900-01-01"), 1);
  EXPECT_EQ(today_serial("1900-02-28"), 59);
  EXPECT_EQ(today_serial("1900-03-01"), 61);
  EXPECT_EQ(today_serial("1970-01-01"), 25569);
  EXPECT_FALSE(today_serial("soon"));
  using D = std::pair<std::int64_t, std::int64_t>;
  const std::vector<std::pair<const char*, D>> cases = {
      {"today", {45306, 45306}},     {"yesterday", {45305, 45305}}, {"tomorrow", {45307, 45307}},
      {"last7Days", {45300, 45306}}, {"thisWeek", {45305, 45311}},  {"lastWeek", {45298, 45304}},
      {"nextWeek", {45312, 45318}},  {"thisMonth", {45292, 45322}}, {"lastMonth", {45261, 45291}},
      {"nextMonth", {45323, 45351}},  // February 2024 has 29 days
  };
  for (const auto& [p, want] : cases) EXPECT_EQ(period_days(p, 45306), want) << p;
  EXPECT_FALSE(period_days("someday", 45306));

  const std::string cf = "<conditionalFormatting sqref=\"A1:A3\"><cfRule type=\"timePeriod\" dxfId=\"0\" timePeriod=\"today\"/></conditionalFormatting>";
  const std::string dxf = "<dxf><font><b/></font></dxf>";
  unsetenv("ZAZA_TODAY");
  EXPECT_TRUE(prepared(numbers(3, cf, dxf)).date.empty());
  setenv("ZAZA_TODAY", "1900-01-02", 1);
  CfRules r = prepared(numbers(3, cf, dxf));
  unsetenv("ZAZA_TODAY");
  ASSERT_EQ(r.date.size(), 1u);
  EXPECT_EQ(r.date[0].lo, 2);
}

// Whole columns and rows, and ranges far beyond the data, are cut to the used range.
TEST(Cf, WholeColumnsAndRowsRunOverTheUsedRange) {
  const std::string dxf = "<dxf><fill><patternFill><bgColor rgb=\"FF0000FF\"/></patternFill></fill></dxf>";
  auto book = numbers(6,
                      "<conditionalFormatting sqref=\"A:A\"><cfRule type=\"cellIs\" dxfId=\"0\" operator=\"greaterThan\"><formula>3</formula></cfRule></conditionalFormatting>"
                      "<conditionalFormatting sqref=\"$2:$3\"><cfRule type=\"duplicateValues\" dxfId=\"0\"/></conditionalFormatting>"
                      "<conditionalFormatting sqref=\"C1:C1048576\"><cfRule type=\"top10\" dxfId=\"0\"/></conditionalFormatting>"
                      "<conditionalFormatting sqref=\"A1:XFD1048576\"><cfRule type=\"dataBar\"><dataBar><cfvo type=\"min\"/><cfvo type=\"max\"/></dataBar></cfRule></conditionalFormatting>",
                      dxf);
  CfRules r = prepared(book);
  ASSERT_EQ(r.cell.size(), 1u);
  EXPECT_EQ(r.cell[0].range, (CfRange{1, 1, 1, 6}));
  ASSERT_EQ(r.text.size(), 1u);
  EXPECT_EQ(r.text[0].range, (CfRange{1, 2, 1, 3}));
  EXPECT_TRUE(r.top.empty());  // column C holds no number
  ASSERT_EQ(r.bar.size(), 1u);
  EXPECT_EQ(r.bar[0].range, (CfRange{1, 1, 1, 6}));
  EXPECT_EQ(r.bar[0].hi, 6);
}

// The workbook of every rule kind written by xlsxwriter, painted: fills sampled per cell.
TEST(Cf, XlsxwriterRulesPaintTheRightCells) {
  fonts();
  auto bytes = books::file("cf.xlsx");
  ASSERT_FALSE(bytes.empty());
  auto book = load(bytes);
  const wb::Sheet& sh = book.sheet(0);
  CfRules rules = prepare_cf(book, sh, {}, sh.max_col, sh.max_row);
  EXPECT_EQ(rules.cell.size(), 2u);
  EXPECT_EQ(rules.expr.size(), 2u);
  auto icons = books::icons(bytes, 0);
  ASSERT_EQ(icons.size(), 1u);
  auto out = render_sheet(book, 0, SheetMode::tile(1, 1, 10, 10), {}, {}, icons, {});
  ASSERT_TRUE(out.tile);
  const dadedi_zod::Render& t = *out.tile;
  auto at = [&](int col, int row, float fx = 0.5f) { return cf_pixel(t, kW * (col - 1 + fx), kH * (row - 0.5)); };
  const Px white{255, 255, 255}, red{255, 0, 0}, blue{0, 0, 255}, yellow{255, 255, 0}, green{0, 255, 0}, grey{128, 128, 128};
  for (int r = 1; r <= 10; ++r) {
    // A: cell rule > 5 red. E: =$A1>5 blue. F: =MOD(ROW(),2)=0 yellow. H: top three red.
    // I: >= 9 over a whole column, blue.
    EXPECT_EQ(at(1, r, 0.1f), r > 5 ? red : white) << "A" << r;
    EXPECT_EQ(at(5, r, 0.1f), r > 5 ? blue : white) << "E" << r;
    EXPECT_EQ(at(6, r, 0.1f), r % 2 == 0 ? yellow : white) << "F" << r;
    EXPECT_EQ(at(8, r, 0.1f), r >= 8 ? red : white) << "H" << r;
    EXPECT_EQ(at(9, r, 0.1f), r >= 9 ? blue : white) << "I" << r;
  }
  // B: two-colour scale from red at 1 to green at 10.
  EXPECT_EQ(at(2, 1, 0.1f), red);
  EXPECT_EQ(at(2, 10, 0.1f), green);
  const Px mid = at(2, 5, 0.1f);  // t = 4/9
  EXPECT_NEAR(mid[0], 142, 1);
  EXPECT_NEAR(mid[1], 113, 1);
  // G: contains "ab" (green, bold white text) before duplicates (grey).
  EXPECT_EQ(at(7, 1, 0.9f), green);
  EXPECT_EQ(at(7, 2, 0.9f), green);
  EXPECT_EQ(at(7, 3, 0.9f), grey);
  EXPECT_EQ(at(7, 4, 0.9f), grey);
  EXPECT_EQ(at(7, 5, 0.9f), white);
  // C: data bar lengths: (v − 1) / 9 of the cell width less 3 px, from 1.5 px.
  const Px bar{0x63, 0x8E, 0xC6};
  for (int r : {2, 5, 10}) {
    const float len = (r - 1) / 9.0f * (kW - 3);
    EXPECT_EQ(cf_pixel(t, 2 * kW + 1.5f + len - 3, kH * (r - 1) + 6), bar) << "C" << r;
    EXPECT_NE(cf_pixel(t, 2 * kW + 1.5f + len + 3, kH * (r - 1) + 6), bar) << "C" << r;
  }
  // D: 3 arrows over 1..10 (thresholds 1, 3.97, 7.03): down red, level amber, up green. The icon
  // sits 3 px from the cell's left edge and is centred in the row.
  const float s = std::min(kH - 4, 40.625f);
  auto icon_px = [&](int row, float fy) { return cf_pixel(t, 3 * kW + 3 + s / 2, kH * (row - 1) + (kH - s) / 2 + s * fy); };
  EXPECT_EQ(icon_px(1, 0.2f), (Px{211, 71, 59}));
  EXPECT_EQ(icon_px(5, 0.5f), (Px{247, 191, 50}));
  EXPECT_EQ(icon_px(10, 0.8f), (Px{84, 175, 89}));
}

// A number stored with left alignment is drawn at the left of its cell, like its neighbour of
// general alignment is drawn at the right.
TEST(Cf, LeftAlignedNumbersStayLeft) {
  fonts();
  auto book = load(books::file("cf.xlsx"));
  auto out = render_sheet(book, 0, SheetMode::tile(1, 10, 2, 10), {}, {}, {}, {});
  ASSERT_TRUE(out.tile);
  auto ink = [&](int row, float x0, float x1) {
    int n = 0;
    for (float x = x0; x < x1; x += 1) {
      for (float y = kH * (row - 1) + 4; y < kH * row - 4; y += 1) {
        if (cf_pixel(*out.tile, x, y)[0] < 128) ++n;
      }
    }
    return n;
  };
  EXPECT_GT(ink(1, 0, kW / 3), 0);
  EXPECT_EQ(ink(1, kW * 2 / 3, kW - 2), 0);
  EXPECT_EQ(ink(2, 2, kW / 3), 0);
  EXPECT_GT(ink(2, kW * 2 / 3, kW - 2), 0);
}
