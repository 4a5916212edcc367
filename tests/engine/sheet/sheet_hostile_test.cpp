// Hostile sheets through the renderer: a huge dimension with one far cell, a merge over the
// whole grid, reversed merges, merges past the end, and a formula nested 10,000 deep. Each
// gives bounded work and a result, never a crash.
#include <gtest/gtest.h>

#include "calc/calc.hpp"
#include "fixture.hpp"
#include "nlohmann/json.hpp"

using namespace dadedi_zod::sheet;
using namespace sheet_fixture;

TEST(SheetHostile, WholeGridMergeAndFarCell) {
  fonts();
  auto book = crafted("<dimension ref=\"A1:XFD1048576\"/><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                      "<row r=\"300\"><c r=\"Z300\"><v>2</v></c></row></sheetData>"
                      "<mergeCells><mergeCell ref=\"A1:XFD1048576\"/><mergeCell ref=\"C5:A2\"/>"
                      "<mergeCell ref=\"ZZZ1:A1\"/><mergeCell ref=\"XFD1048576:XFD1048576\"/></mergeCells>");
  SheetOutput e = render_sheet(book, 0, SheetMode{}, {}, {}, {}, {});
  ASSERT_TRUE(e.layout_json);
  auto x = nlohmann::json::parse(*e.layout_json);
  EXPECT_EQ(x["maxCol"], 26);
  EXPECT_EQ(x["maxRow"], 300);
  for (auto [r0, c0] : {std::pair{1u, 1u}, std::pair{250u, 20u}}) {
    SheetOutput t = render_sheet(book, 0, SheetMode::tile(r0, c0, r0 + 39, c0 + 11), {}, {}, {}, {});
    EXPECT_TRUE(t.tile);
    EXPECT_TRUE(t.tile_vals);
  }
}

TEST(SheetHostile, OneCellAtTheEndOfTheGrid) {
  fonts();
  auto book = crafted("<dimension ref=\"A1:XFD1048576\"/><sheetData><row r=\"1048576\"><c r=\"XFD1048576\"><v>9</v></c></row></sheetData>");
  SheetOutput t = render_sheet(book, 0, SheetMode::tile(1048570, 16380, 1048576, 16384), {}, {}, {}, {});
  ASSERT_TRUE(t.tile_vals);
  EXPECT_NE(t.tile_vals->find("\"t\":\"9\""), std::string::npos);
  SheetOutput e = render_sheet(book, 0, SheetMode{}, {}, {}, {}, {});
  ASSERT_TRUE(e.layout_json);  // every row and column of the used range, a few tens of megabytes
  EXPECT_EQ(e.layout_json->find("\"maxRow\":1048576,\"maxCol\":16384"), e.layout_json->find("\"maxRow\""));
}

TEST(SheetHostile, DeepFormulaAndLongText) {
  fonts();
  std::string deep(10000, '(');
  deep += "1";
  deep += std::string(10000, ')');
  struct NoCells : dadedi_zod::calc::Resolver {
    dadedi_zod::calc::Value cell(std::uint32_t, std::uint32_t) const override { return {}; }
  } none;
  EXPECT_TRUE(dadedi_zod::calc::eval(deep, none).is_error());
  std::string text(40000, 'x');
  auto book = crafted("<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + text +
                      "</t></is></c><c r=\"XFD1\"><v>1</v></c></row></sheetData>");
  SheetOutput t = render_sheet(book, 0, SheetMode::tile(1, 1, 1, 3), {}, {}, {}, {});
  EXPECT_TRUE(t.tile);
}
