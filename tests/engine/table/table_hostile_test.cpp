// Tables as hostile files make them: spans past the grid, enormous and zero spans, merges
// without a start, numbers that are not numbers, and nesting without end. None may crash or
// allocate without bound; spans are clamped to the grid.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "layout/limits.hpp"
#include "layout/textbox.hpp"
#include "table_fixture.hpp"

using namespace dadedi_zod;
using namespace para_fixture;
using namespace table_fixture;

namespace {

constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

Cell spanning(std::string text, std::uint64_t span) {
  Cell c = text_cell(std::move(text));
  c.span = span;
  return c;
}

}  // namespace

TEST(TableHostile, SpansAreClampedToTheGrid) {
  struct Case {
    const char* name;
    std::uint64_t span;
    float first_w;
  };
  // Grid 100, 200, 300 at x 0; the first cell's span, then a plain cell after it.
  const std::vector<Case> cases = {
      {"zero span is one column", 0, 100},
      {"one", 1, 100},
      {"past the grid covers what exists", 7, 600},
      {"enormous", kHuge, 600},
      {"enormous minus one", kHuge - 1, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool autofit : {false, true}) {
      Table t;
      t.col_widths = {100, 200, 300};
      t.rows = {{spanning("a", c.span), spanning("b", kHuge), text_cell("c")}, {text_cell("d")}};
      t.autofit = autofit;
      if (autofit) {
        // The grid opened by spans alone is capped.
        const auto cols = autofit_table_cols(t, 1000);
        EXPECT_GE(cols.size(), 3u);
        EXPECT_LE(cols.size(), 4096u);
        for (float w : cols) EXPECT_TRUE(std::isfinite(w));
        continue;
      }
      Flowed r = flow({t}, 0, 0, 1000);
      auto cells = cell_boxes(r.hits);
      ASSERT_EQ(cells.size(), 4u);
      EXPECT_FLOAT_EQ(cells[0].w, c.first_w);
      // Cells after an enormous span sit at the right edge with no width.
      EXPECT_FLOAT_EQ(cells[2].x, 600);
      EXPECT_FLOAT_EQ(cells[2].w, 0);
      EXPECT_GT(cells[3].y, cells[0].y);
    }
  }
}

TEST(TableHostile, MergesWithoutAStart) {
  Cell cont = text_cell("mồ côi");
  cont.vmerge = 2;
  cont.valign = 2;
  Cell start = text_cell("bắt đầu");
  start.vmerge = 1;
  start.valign = 2;
  Cell odd = text_cell("lạ");
  odd.vmerge = 200;
  odd.valign = 200;
  Table t;
  t.col_widths = {300, 300};
  t.has_borders = true;
  t.border_width = 2;
  // A continuation in the first row, a start in the last, and a continuation whose column moved.
  t.rows = {{cont, start}, {text_cell("x"), odd}, {start, cont}, {spanning("y", 2), cont}, {start}};
  t.row_heights = {kNan, -50, kInf};
  Flowed r = flow({t}, 0, 0, 1000);
  EXPECT_FALSE(std::isnan(r.result.first));
  // Continuations make no cell box, started or not; the endless third row pushes the rest past
  // the limit.
  EXPECT_EQ(cell_boxes(r.hits).size(), 4u);
  // Only the rows laid out before the limit take part in the merge realignment.
  Flowed cut = flow({t}, 0, 0, 1000, 100);
  EXPECT_GE(cell_boxes(cut.hits).size(), 1u);
  // The same under exact rows, where merges also decide the clipping.
  t.exact_rows = true;
  t.row_heights = {60, 0, 60, 60};
  r = flow({t}, 0, 0, 1000);
  EXPECT_EQ(cell_boxes(r.hits).size(), 6u);
}

TEST(TableHostile, NumbersThatAreNotNumbers) {
  Env dbg("DBG_TBL", "");
  Env row("DBG_ROW", "");
  testing::internal::CaptureStderr();
  for (float bad : {kNan, kInf, -kInf, -1e30f, 1e30f}) {
    SCOPED_TRACE(bad);
    Cell c = text_cell("ô");
    c.margin_h = bad;
    c.margin_top = bad;
    c.rotation = bad;
    c.data_bar = std::pair<float, Rgb>{bad, {1, 1, 1}};
    c.icon = std::pair<std::uint8_t, Rgb>{0, {2, 2, 2}};
    c.border_bottom = BorderLine{{0, 0, 0}, bad};
    c.diag_down = BorderLine{{0, 0, 0}, bad};
    c.text_dir = 1;
    Cell d = text_cell("x");
    d.valign = 1;
    for (bool autofit : {false, true}) {
      Table t;
      t.col_widths = {bad, 100, bad};
      t.row_heights = {bad};
      t.border_width = bad;
      t.indent = bad;
      t.cell_margin_h = bad;
      t.has_borders = true;
      t.autofit = autofit;
      t.rows = {{c, d, Cell{}}};
      Flowed r = flow({t}, 0, 0, 1000);
      EXPECT_EQ(cell_boxes(r.hits).size(), 3u);
    }
  }
  testing::internal::GetCapturedStderr();
}

TEST(TableHostile, NestingWithoutEnd) {
  // Tables in tables in tables, each following its content: every level measures its cells once
  // more, so the depth that is laid out is bounded.
  Block inner = para("đáy");
  for (int level = 0; level < 300; ++level) {
    Table t;
    t.autofit = true;
    t.has_borders = true;
    t.border_width = 1;
    Cell c;
    c.blocks.push_back(para("tầng"));
    c.blocks.push_back(std::move(inner));
    t.rows.push_back({});
    t.rows[0].push_back(std::move(c));
    t.rows[0].push_back(text_cell("bên"));
    inner = Block{std::move(t)};
  }
  const std::uint64_t before = dadedi_zod::limits::paragraph_layouts();
  Flowed r = flow({inner}, 0, 0, 2000);
  const std::uint64_t layouts = dadedi_zod::limits::paragraph_layouts() - before;
  // About a thousand; measuring every level again for each level above it would take some 45,000,
  // and measuring twice per level at every depth, 2^300.
  EXPECT_LT(layouts, 100000u);
  EXPECT_GT(r.result.first, 16);
  EXPECT_LT(cell_boxes(r.hits).size(), 100u);
}

TEST(TableHostile, TextBoxNestingWithoutEnd) {
  // Text boxes nested in text boxes, each shrinking its content to fit.
  Block box = para("trong");
  for (int level = 0; level < 300; ++level) {
    TextBox tb;
    tb.w = 400;
    tb.h = 50;
    tb.autofit = true;
    tb.blocks.resize(2);
    tb.blocks[0] = para("hộp");
    tb.blocks[1] = std::move(box);
    box = Block{std::move(tb)};
  }
  EXPECT_FALSE(flow({box}).fills.empty());
}
