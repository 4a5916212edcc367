// Table layout: fixed and content-following column widths (with the repair of a stored grid),
// placement, cell margins, row heights, vertical alignment and merges, exact rows that clip,
// turned and rotated cell content, shading, data bars, icons, borders, traces and nesting.
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "table_fixture.hpp"

using namespace dadedi_zod;
using namespace para_fixture;
using namespace table_fixture;

namespace {

Table grid_table(std::vector<float> cols, std::vector<std::vector<Cell>> rows) {
  Table t;
  t.col_widths = std::move(cols);
  t.rows = std::move(rows);
  return t;
}

// The minimum width of a cell's content as the autofit measures it: laid out at width 1.
float need_of(const Cell& c) {
  auto f = fonts();
  LayoutContext ctx;
  std::vector<Fill> fills;
  render_blocks(f, ctx, c.blocks, fills, nullptr, 0, 0, 1, kBig);
  float right = 0;
  for (const Fill& fl : fills) {
    for (const Seg& s : fl.segs) {
      const int n = s.kind <= 1 ? 1 : s.kind == 2 ? 2 : s.kind == 3 ? 3 : 0;
      if (n) right = std::max(right, s.pts[2 * (n - 1)]);
    }
    if (fl.image) right = std::max(right, fl.box_x + fl.box_w);
  }
  return right;
}

// A cell holding one inline picture `w` wide.
Cell picture_cell(float w) {
  Para p = para("");
  ParaImg img;
  img.pixels = {0, 0, 0, 255};
  img.px_w = img.px_h = 1;
  img.w = w;
  img.h = 40;
  p.images.push_back(img);
  return cell({p});
}

Extent all_extent(const std::vector<Fill>& fills) {
  Extent e;
  for (const Fill& f : fills) {
    for (const Seg& s : f.segs) {
      const int n = s.kind <= 1 ? 1 : s.kind == 2 ? 2 : s.kind == 3 ? 3 : 0;
      for (int k = 0; k < n; ++k) {
        e.x0 = std::min(e.x0, s.pts[2 * k]);
        e.x1 = std::max(e.x1, s.pts[2 * k]);
        e.y0 = std::min(e.y0, s.pts[2 * k + 1]);
        e.y1 = std::max(e.y1, s.pts[2 * k + 1]);
      }
    }
  }
  return e;
}

// Tops of the sub-paths (runs ending with a close) of every fill.
std::vector<float> subpath_tops(const std::vector<Fill>& fills) {
  std::vector<float> out;
  for (const Fill& f : fills) {
    float top = kBig;
    for (const Seg& s : f.segs) {
      const int n = s.kind <= 1 ? 1 : s.kind == 2 ? 2 : s.kind == 3 ? 3 : 0;
      for (int k = 0; k < n; ++k) top = std::min(top, s.pts[2 * k + 1]);
      if (s.kind == 4) {
        out.push_back(top);
        top = kBig;
      }
    }
    if (top < kBig) out.push_back(top);
  }
  return out;
}

}  // namespace

TEST(TableCols, FixedGrid) {
  struct Case {
    const char* name;
    std::vector<float> grid;
    std::vector<float> want;
  };
  const std::vector<Case> cases = {
      {"1.3 times too wide: scaled to fill exactly", {650, 650}, {500, 500}},
      {"1.2 times too wide: kept, the table overflows", {600, 600}, {600, 600}},
      {"narrower: kept", {100, 300}, {100, 300}},
      {"a grid summing to nothing is kept", {0, 0}, {0, 0}},
      {"a negative grid is kept", {-2000, 500}, {-2000, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fixed_grid_cols({}, c.grid, 1000), c.want);
  }
  // Without a grid, the row with the most cells shares the width.
  std::vector<std::vector<Cell>> rows = {{Cell{}}, {Cell{}, Cell{}, Cell{}, Cell{}}};
  EXPECT_EQ(fixed_grid_cols(rows, {}, 1000), (std::vector<float>{250, 250, 250, 250}));
  EXPECT_EQ(fixed_grid_cols({}, {}, 1000), (std::vector<float>{1000}));
}

TEST(TableCols, AutofitFollowsContent) {
  Table t;
  t.cell_margin_h = 10;
  // Laid out at width 1 every cluster is a line of its own: the need is the widest one.
  Cell wide = text_cell("Wi"), thin = text_cell("i");
  t.rows = {{wide, thin}};
  const float mw = need_of(wide) + 20, mt = need_of(thin) + 20;
  EXPECT_NEAR(mw - 20, need_of(text_cell("W")), 1e-3);
  ASSERT_GT(mw, 1.5f * mt);
  // No grid: the minimum widths scaled to fill the width.
  auto cols = autofit_table_cols(t, 1000);
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_NEAR(cols[0], 1000 * mw / (mw + mt), 1e-2);
  EXPECT_NEAR(cols[1], 1000 * mt / (mw + mt), 1e-2);
  // A grid of another size is not used either; a longer grid adds empty columns.
  t.col_widths = {100};
  cols = autofit_table_cols(t, 1000);
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_NEAR(cols[0], 1000 * mw / (mw + mt), 1e-2);
  t.col_widths = {0.2f, 0.2f, 0.2f};
  cols = autofit_table_cols(t, 1000);
  ASSERT_EQ(cols.size(), 3u);
  EXPECT_NEAR(cols[0] + cols[1], 1000, 1e-2);
  EXPECT_FLOAT_EQ(cols[2], 0);
  // A grid summing to at most 1 is not a grid.
  t.col_widths = {0.5f, 0.5f};
  EXPECT_NEAR(autofit_table_cols(t, 1000)[0], 1000 * mw / (mw + mt), 1e-2);
  // A matching grid where every column holds its content is kept as stored.
  t.col_widths = {mw + 100, mt + 300};
  EXPECT_EQ(autofit_table_cols(t, 1000), t.col_widths);

  // A cell spanning two columns that needs more than both minimums widens them equally.
  Table s;
  Cell span = picture_cell(700);
  span.span = 2;
  s.rows = {{span}, {thin, thin}};
  cols = autofit_table_cols(s, 1000);
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_NEAR(cols[0], 500, 1e-2);
  EXPECT_NEAR(cols[1], 500, 1e-2);
  // An empty table is one column with nothing to measure.
  EXPECT_EQ(autofit_table_cols(Table{}, 700), (std::vector<float>{0}));
}

TEST(TableCols, AutofitRepairsANarrowColumn) {
  Table t;
  // A picture is never broken: its width is the column's minimum.
  Cell a = text_cell("a"), w = picture_cell(300), b = text_cell("bb");
  t.rows = {{a, w, b}};
  t.col_widths = {600, 100, 600};
  const std::vector<float> m = {need_of(a), need_of(w), need_of(b)};
  EXPECT_FLOAT_EQ(m[1], 300);
  const float deficit = m[1] - 100;
  const float slack = (600 - m[0]) + (600 - m[2]);
  const float give = std::min(deficit, slack);
  const std::vector<float> want = {600 - give * (600 - m[0]) / slack, m[1], 600 - give * (600 - m[2]) / slack};

  std::vector<float> cols;
  std::string err;
  {
    Env dbg("DBG_TBL", "");
    testing::internal::CaptureStderr();
    cols = autofit_table_cols(t, 1000);
    err = testing::internal::GetCapturedStderr();
  }
  ASSERT_EQ(cols.size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(cols[k], want[k], 1e-2) << k;
  // The table keeps its width: the narrow column took its need from the others' slack.
  EXPECT_NEAR(cols[0] + cols[1] + cols[2], 1300, 1e-2);
  auto ints = [](const std::vector<float>& v) {
    std::vector<int> out;
    for (float x : v) out.push_back(static_cast<int>(x));
    return out;
  };
  EXPECT_EQ(err.substr(err.find("autofit-repair")), fmt::format("autofit-repair avail=1000 stored=[600, 100, 600] min={} => {} (deficit={} slack={})\n",
                             ints(m), ints(cols), deficit, slack));

  // Without slack the narrow column is raised and the table grows.
  t.col_widths = {m[0], 100, m[2]};
  const auto grown = autofit_table_cols(t, 1000);
  EXPECT_NEAR(grown[1], m[1], 1e-2);
  EXPECT_NEAR(grown[0], m[0], 1e-2);
}

TEST(TableFlow, PlacementByAlignAndIndent) {
  struct Case {
    const char* name;
    std::uint8_t align;
    float indent;
    std::vector<float> grid;
    float x0;
  };
  const std::vector<Case> cases = {
      {"left at the indent", 0, 30, {200, 300}, 130},
      {"negative indent", 0, -20, {200, 300}, 80},
      {"centred", 1, 30, {200, 300}, 100 + 250},
      {"right", 2, 30, {200, 300}, 100 + 500},
      {"right (end)", 5, 30, {200, 300}, 100 + 500},
      {"right but wider than the column sits at x", 2, 30, {600, 600}, 100},
      {"centred but wider sits at x", 1, 30, {600, 600}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table t = grid_table(c.grid, {{text_cell("a"), text_cell("b"), text_cell("beyond the grid")}});
    t.align = c.align;
    t.indent = c.indent;
    Flowed r = flow({t}, 100, 40, 1000);
    auto cells = cell_boxes(r.hits);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_FLOAT_EQ(cells[0].x, c.x0);
    EXPECT_FLOAT_EQ(cells[0].w, c.grid[0]);
    EXPECT_FLOAT_EQ(cells[1].x, c.x0 + c.grid[0]);
    EXPECT_FLOAT_EQ(cells[1].w, c.grid[1]);
    // A cell past the last column has no width and sits at the table's right edge.
    EXPECT_FLOAT_EQ(cells[2].x, c.x0 + c.grid[0] + c.grid[1]);
    EXPECT_FLOAT_EQ(cells[2].w, 0);
    EXPECT_FLOAT_EQ(cells[0].y, 40);
  }
  // A spanning cell covers its columns.
  Cell span = text_cell("x");
  span.span = 2;
  Table t = grid_table({100, 200, 300}, {{span, text_cell("y")}});
  auto cells = cell_boxes(flow({t}).hits);
  EXPECT_FLOAT_EQ(cells[0].w, 300);
  EXPECT_FLOAT_EQ(cells[1].x, 300);
  EXPECT_FLOAT_EQ(cells[1].w, 300);
}

TEST(TableFlow, CellMarginsAndContentOrigin) {
  struct Case {
    const char* name;
    const char* celloff;
    bool table_borders;
    std::optional<float> own_top_border;
    std::optional<float> own_h, own_top;
    float x, y;
  };
  // Table defaults: 12 px left and right, 7 px on top; border width 4.
  const std::vector<Case> cases = {
      {"table margins, half the table border", nullptr, true, {}, {}, {}, 12, 2 + 7},
      {"own margins", nullptr, true, {}, 30, 0, 30, 2},
      {"own top border", nullptr, true, 10, {}, {}, 12, 5 + 7},
      {"no borders", nullptr, false, {}, {}, {}, 12, 7},
      {"ZAZA_CELLOFF=1", "1", true, {}, {}, {}, 12, 4 + 7},
      {"unparsable ZAZA_CELLOFF", "x", true, {}, {}, {}, 12, 2 + 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Env off("ZAZA_CELLOFF", c.celloff);
    Cell cl = text_cell("Ô");
    if (c.own_top_border) cl.border_top = BorderLine{{0, 0, 0}, *c.own_top_border};
    cl.margin_h = c.own_h;
    cl.margin_top = c.own_top;
    Table t = grid_table({400}, {{cl}});
    t.cell_margin_h = 12;
    t.cell_margin_top = 7;
    t.has_borders = c.table_borders;
    t.border_width = 4;
    Flowed r = flow({t}, 100, 50);
    auto marks = para_marks(r.hits);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_FLOAT_EQ(marks[0].x, 100 + c.x);
    EXPECT_FLOAT_EQ(marks[0].y, 50 + c.y);
  }
}

TEST(TableFlow, RowHeights) {
  Para tall = para("Cao");
  tall.space_after = 9;  // the pending space after counts in the cell's content
  const float ch = content_height({tall}, 400 - 20);
  struct Case {
    const char* name;
    bool exact, borders;
    float spec;
    std::optional<float> bottom_border;
    std::uint8_t vmerge;
    float want;
  };
  const std::vector<Case> cases = {
      {"content and margins", false, false, 0, {}, 0, 5 + ch + 6},
      {"a stored height is a minimum", false, false, 400, {}, 0, 400},
      {"half the table border is added", false, true, 0, {}, 0, 5 + ch + 6 + 0.5f * 4},
      {"the widest cell border counts", false, true, 0, 10.0f, 0, 5 + ch + 6 + 0.5f * 10},
      {"exact rows take the stored height", true, true, 60, 10.0f, 0, 60},
      {"exact rows without a height follow the content", true, false, 0, {}, 0, 5 + ch + 6},
      {"a merged cell does not count", false, false, 0, {}, 1, 16},
      {"nor does a continuation", false, false, 0, {}, 2, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cell cl = cell({tall});
    cl.border_bottom = c.bottom_border ? Border{BorderLine{{0, 0, 0}, *c.bottom_border}} : Border{};
    cl.vmerge = c.vmerge;
    Table t = grid_table({400}, {{cl}});
    t.exact_rows = c.exact;
    t.has_borders = c.borders;
    t.border_width = 4;
    t.cell_margin_h = 10;
    t.cell_margin_top = 5;
    t.cell_margin_bottom = 6;
    if (c.spec > 0) t.row_heights = {c.spec};
    Flowed r = flow({t});
    auto cells = cell_boxes(r.hits);
    const float h = c.vmerge == 2 ? r.result.first - (c.borders ? 4.0f : 0.0f) : cells.at(0).h;
    EXPECT_NEAR(h, c.want, 1e-3);
    // The table adds its border width below the last row.
    EXPECT_NEAR(r.result.first, c.want + (c.borders ? 4 : 0), 1e-3);
    EXPECT_FLOAT_EQ(r.result.second, 0);
  }
  // An empty table row is 16 high; ZAZA_TBLBOT scales the allowance below the table.
  Table t = grid_table({400}, {{Cell{}}});
  t.has_borders = true;
  t.border_width = 4;
  EXPECT_NEAR(flow({t}).result.first, 16 + 0.5f * 4 + 4, 1e-3);
  Env bot("ZAZA_TBLBOT", "2.5");
  EXPECT_NEAR(flow({t}).result.first, 16 + 0.5f * 4 + 10, 1e-3);
  // A table without rows adds the allowance only.
  Table none;
  none.has_borders = true;
  none.border_width = 4;
  EXPECT_NEAR(flow({none}).result.first, 10, 1e-3);
}

TEST(TableFlow, SpaceAroundTables) {
  Para a = para("Trên");
  a.space_after = 40;
  Para b = para("Dưới");
  b.space_before = 15;
  Table t = grid_table({400}, {{text_cell("ô")}});
  const float ha = content_height({para("Trên")}, 2000);
  Flowed r = flow({a, t, b});
  auto cells = cell_boxes(r.hits);
  // The table starts right at the paragraph's end; the paragraph after it only has its own
  // space before.
  EXPECT_NEAR(cells[0].y, ha, 1e-3);
  auto marks = para_marks(r.hits);
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_NEAR(marks[2].y, ha + cells[0].h + 15, 1e-3);
  {
    Env keep("ZAZA_TBL_AFTER", "keep");
    EXPECT_NEAR(cell_boxes(flow({a, t, b}).hits)[0].y, ha + 40, 1e-3);
  }
  Env other("ZAZA_TBL_AFTER", "keep ");
  EXPECT_NEAR(cell_boxes(flow({a, t, b}).hits)[0].y, ha, 1e-3);
}

TEST(TableFlow, VerticalAlignment) {
  const float h = content_height({para("x")}, 380);
  struct Case {
    std::uint8_t valign;
    float shift;
  };
  const float free = 300 - 10 - 10 - h;
  for (const Case& c : std::vector<Case>{{0, 0}, {1, free / 2}, {2, free}, {7, 0}}) {
    SCOPED_TRACE(int(c.valign));
    Cell cl = text_cell("x");
    cl.valign = c.valign;
    Table t = grid_table({400}, {{cl}});
    t.row_heights = {300};
    t.cell_margin_top = t.cell_margin_bottom = 10;
    Flowed r = flow({t}, 0, 100);
    t.rows[0][0].valign = 0;
    // The marker and the cluster boxes move with the content.
    ASSERT_GE(r.hits.boxes.size(), 2u);
    EXPECT_NEAR(r.hits.boxes[0].y, 110 + c.shift, 1e-3);
    const Flowed top = flow({t}, 0, 100);
    EXPECT_EQ(r.hits.boxes[1].text, "x");
    EXPECT_NEAR(r.hits.boxes[1].y, top.hits.boxes[1].y + c.shift, 1e-3);
    Extent e = glyph_extent(r.fills);
    EXPECT_GT(e.y0, 110 + c.shift);
    EXPECT_LT(e.y1, 110 + c.shift + h);
  }
}

// A cell merged over three rows with bottom alignment ends at the bottom of the three rows.
TEST(TableFlow, MergedCellAlignsOverItsRows) {
  const float h = content_height({para("Gộp")}, 400);
  for (std::uint8_t valign : {1, 2}) {
    SCOPED_TRACE(int(valign));
    Cell start = text_cell("Gộp");
    start.vmerge = 1;
    start.valign = valign;
    Cell cont = text_cell("");
    cont.vmerge = 2;
    Table t = grid_table({400, 400}, {{start, text_cell("b")}, {cont, text_cell("c")}, {cont, text_cell("d")}});
    t.row_heights = {100, 100, 100};
    Flowed r = flow({t}, 0, 20);
    auto marks = para_marks(r.hits);
    ASSERT_EQ(marks.size(), 6u);
    const float free = 300 - h;
    EXPECT_NEAR(marks[0].y, 20 + (valign == 2 ? free : free / 2), 1e-3);
    // Continuations make no cell box of their own.
    auto cells = cell_boxes(r.hits);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_NEAR(cells[0].h, 100, 1e-3);
  }
  // When the merge ends early (a plain cell below), the content stays in its own row.
  Cell start = text_cell("Gộp");
  start.vmerge = 1;
  start.valign = 2;
  Table t = grid_table({400, 400}, {{start, text_cell("b")}, {text_cell("c"), text_cell("d")}});
  t.row_heights = {100, 100};
  EXPECT_NEAR(para_marks(flow({t}).hits)[0].y, 100 - h, 1e-3);
}

// In a table of exact rows, a row of 60 drops what starts below it when the content is more
// than 1.4 times as high; content up to that is kept whole.
TEST(TableFlow, ExactRowClipsTallContent) {
  auto run_case = [](float size, int lines, bool exact) {
    std::vector<Block> blocks;
    for (int i = 0; i < lines; ++i) blocks.push_back(para(fmt::format("Dòng{}", i), size));
    Table t = grid_table({1500}, {{cell(blocks)}});
    t.exact_rows = exact;
    t.row_heights = {60};
    return flow({t}, 0, 0);
  };
  const float tall = content_height({para("Dòng0", 40), para("Dòng1", 40), para("Dòng2", 40)}, 1500);
  ASSERT_GT(tall, 1.4f * 60);
  Flowed free = run_case(40, 3, false);
  Flowed clip = run_case(40, 3, true);
  EXPECT_FLOAT_EQ(clip.result.first, 60);
  EXPECT_FLOAT_EQ(cell_boxes(clip.hits)[0].h, 60);
  const auto all = subpath_tops(free.fills), kept = subpath_tops(clip.fills);
  std::size_t above = 0;
  for (float t : all) above += t < 60;
  EXPECT_EQ(kept.size(), above);
  EXPECT_LT(kept.size(), all.size());
  for (float t : kept) EXPECT_LT(t, 60);
  // What crosses the row's bottom is kept; a clipped fill loses its glyph records, which would
  // point at segments that are gone.
  EXPECT_GT(all_extent(clip.fills).y1, 60);
  std::size_t cleared = 0;
  for (const Fill& f : clip.fills) {
    cleared += f.glyphs.empty();
    for (const GlyphMeta& g : f.glyphs) EXPECT_LE(g.seg_end, f.segs.size());
  }
  EXPECT_GE(cleared, 1u);

  const float near = content_height({para("Dòng0", 34), para("Dòng1", 34)}, 1500);
  ASSERT_GT(near, 60);
  ASSERT_LE(near, 1.4f * 60);
  Flowed whole = run_case(34, 2, true);
  EXPECT_EQ(subpath_tops(whole.fills).size(), subpath_tops(run_case(34, 2, false).fills).size());
  EXPECT_GT(all_extent(whole.fills).y1, 60);
}

TEST(TableFlow, TurnedText) {
  const std::string text = "Một hai ba bốn năm sáu bảy tám chín mười";
  // One line at any width: its ink length.
  auto f = fonts();
  LayoutContext ctx;
  std::vector<Fill> line;
  render_blocks(f, ctx, std::vector<Block>{para(text)}, line, nullptr, 0, 0, 20000, kBig);
  const float length = all_extent(line).x1;
  ASSERT_GT(length, 600);

  for (std::int8_t dir : {1, -1}) {
    SCOPED_TRACE(int(dir));
    Cell cl = text_cell(text);
    cl.text_dir = dir;
    Table t = grid_table({300}, {{cl}});
    t.cell_margin_top = t.cell_margin_bottom = 10;
    // No stored height: the text is laid out on one line and the row is as high as it is long.
    Flowed r = flow({t}, 100, 0);
    const float rh = cell_boxes(r.hits)[0].h;
    EXPECT_NEAR(rh, 10 + length + 10, 1);
    Extent e = glyph_extent(r.fills);
    EXPECT_NEAR(e.h(), all_extent(line).w(), 1);
    EXPECT_LT(e.w(), 100);
    EXPECT_NEAR((e.x0 + e.x1) / 2, 100 + 150, 30);
    EXPECT_NEAR((e.y0 + e.y1) / 2, rh / 2, 5);
    // Clockwise turning puts the start of the text at the top; the other way at the bottom.
    const Fill* g = nullptr;
    for (const Fill& fl : r.fills) {
      if (!fl.glyphs.empty()) g = &fl;
    }
    ASSERT_NE(g, nullptr);
    const float first_y = g->segs[g->glyphs.front().seg_start].pts[1];
    if (dir == 1) EXPECT_LT(first_y, rh / 2);
    else EXPECT_GT(first_y, rh / 2);

    // A stored height of 300 with margins of 10 lays the text out 280 wide: it wraps.
    t.row_heights = {300};
    Flowed w = flow({t}, 100, 0);
    EXPECT_FLOAT_EQ(cell_boxes(w.hits)[0].h, 300);
    EXPECT_LE(glyph_extent(w.fills).h(), 280);
    EXPECT_GT(glyph_extent(w.fills).w(), 100);
  }
}

TEST(TableFlow, CellRotation) {
  Cell cl = text_cell("Xoayxoay");
  Table t = grid_table({800}, {{cl}});
  t.row_heights = {400};
  const Extent flat = glyph_extent(flow({t}).fills);
  ASSERT_GT(flat.w(), 2 * flat.h());
  t.rows[0][0].rotation = 0.2f;
  const Extent small = glyph_extent(flow({t}).fills);
  EXPECT_FLOAT_EQ(small.x0, flat.x0);
  EXPECT_FLOAT_EQ(small.y1, flat.y1);
  t.rows[0][0].rotation = 90;
  const Extent turned = glyph_extent(flow({t}).fills);
  EXPECT_NEAR(turned.w(), flat.h(), 1);
  EXPECT_NEAR(turned.h(), flat.w(), 1);
}

TEST(TableFlow, ShadingDataBarsAndIcons) {
  Cell cl = text_cell("5");
  cl.shading = Rgb{200, 0, 0};
  cl.data_bar = std::pair<float, Rgb>{0.5f, {0, 0, 255}};
  cl.icon = std::pair<std::uint8_t, Rgb>{1, {0, 255, 0}};
  Table t = grid_table({400}, {{cl}});
  t.row_heights = {100};
  Flowed r = flow({para("Trên"), t}, 10, 0);
  const float top = cell_boxes(r.hits)[0].y;
  // The paragraph above comes first; the cell's under-content fills precede its text.
  ASSERT_GE(r.fills.size(), 5u);
  EXPECT_FALSE(r.fills[0].glyphs.empty());
  EXPECT_EQ(r.fills[1].color, (Rgba{200, 0, 0, 255}));
  EXPECT_EQ(rect_of(r.fills[1]), (std::array<float, 4>{10, top, 400, 100}));
  EXPECT_FALSE(r.fills[1].is_rule);
  EXPECT_EQ(r.fills[2].color, (Rgba{0, 0, 255, 255}));
  auto bar = rect_of(r.fills[2]);
  EXPECT_FLOAT_EQ(bar[0], 11.5f);
  EXPECT_NEAR(bar[1], top + 1.5f, 1e-3);
  EXPECT_FLOAT_EQ(bar[2], 0.5f * 397);
  EXPECT_NEAR(bar[3], 97, 1e-3);
  EXPECT_EQ(r.fills[3].color, (Rgba{0, 255, 0, 255}));
  EXPECT_FALSE(r.fills[4].glyphs.empty());

  // Icons: a = min(clamp(v - 4, 4, 40.625), width - 4), left at x + 3, centred vertically.
  const float a = 40.625f, l = 13, tp = top + (100 - a) / 2;
  struct IconCase {
    std::uint8_t kind;
    std::vector<std::pair<float, float>> pts;
  };
  const std::vector<IconCase> icons = {
      {1, {{l + a / 2, tp}, {l + a, tp + a}, {l, tp + a}}},
      {2, {{l, tp}, {l + a, tp}, {l + a / 2, tp + a}}},
      {3, {{l, tp + 0.35f * a}, {l + a, tp + 0.35f * a}, {l + a, tp + 0.65f * a}, {l, tp + 0.65f * a}}},
  };
  for (const IconCase& ic : icons) {
    SCOPED_TRACE(int(ic.kind));
    t.rows[0][0].icon->first = ic.kind;
    Flowed ri = flow({para("Trên"), t}, 10, 0);
    const Fill& f = ri.fills[3];
    ASSERT_EQ(f.segs.size(), ic.pts.size() + 1);
    for (std::size_t k = 0; k < ic.pts.size(); ++k) {
      EXPECT_NEAR(f.segs[k].pts[0], ic.pts[k].first, 1e-3);
      EXPECT_NEAR(f.segs[k].pts[1], ic.pts[k].second, 1e-3);
    }
    EXPECT_EQ(f.segs.back().kind, 4u);
  }
  t.rows[0][0].icon->first = 9;  // any other kind: a sixteen-sided circle
  const Fill circle = flow({t}, 10, 0).fills[2];
  ASSERT_EQ(circle.segs.size(), 17u);
  EXPECT_NEAR(circle.segs[0].pts[0], l + a, 1e-3);
  EXPECT_NEAR(circle.segs[4].pts[1], tp - top + a, 1e-3);  // a quarter round: straight down

  // The bar fraction is clamped; a bar of half a pixel or less is not drawn.
  struct BarCase {
    float frac;
    std::size_t under;
  };
  t.rows[0][0].icon.reset();
  t.rows[0][0].shading.reset();
  for (const BarCase& b : std::vector<BarCase>{{1.7f, 1}, {-1, 0}, {0.001f, 0}, {std::nanf(""), 0}}) {
    t.rows[0][0].data_bar->first = b.frac;
    Flowed rb = flow({t}, 10, 0);
    const bool drawn = rb.fills[0].color == Rgba{0, 0, 255, 255};
    EXPECT_EQ(drawn, b.under == 1) << b.frac;
    if (drawn) {
      EXPECT_FLOAT_EQ(rect_of(rb.fills[0])[2], 397);
    }
  }
  // Shading follows the visible part of a row cut by the limit.
  cl.data_bar.reset();
  cl.icon.reset();
  t = grid_table({400}, {{cl}});
  t.row_heights = {100};
  Flowed cut = flow({t}, 0, 0, 1000, 30);
  EXPECT_FLOAT_EQ(rect_of(cut.fills[0])[3], 30);
}

TEST(TableFlow, DefaultGridBorders) {
  Table t = grid_table({100, 200}, {{text_cell("a"), text_cell("b")}, {text_cell("c"), text_cell("d")}});
  t.has_borders = true;
  t.border_width = 4;
  Flowed r = flow({t}, 10, 0);
  auto cells = cell_boxes(r.hits);
  ASSERT_EQ(cells.size(), 4u);
  std::vector<const Fill*> rules;
  for (const Fill& f : r.fills) {
    if (f.is_rule) rules.push_back(&f);
  }
  ASSERT_EQ(rules.size(), 2u);  // one fill per row
  using R = std::array<float, 4>;
  auto rects = [](const Fill& f) {
    std::vector<R> out;
    for (std::size_t i = 0; i + 4 < f.segs.size() + 1; i += 5) out.push_back(rect_of(f, i));
    return out;
  };
  const float t0 = cells[0].y, h0 = cells[0].h, t1 = cells[2].y, h1 = cells[2].h;
  EXPECT_EQ(rules[0]->color, (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(rects(*rules[0]), (std::vector<R>{{10, t0, 100, 1}, {110, t0, 200, 1}, {10, t0, 1, h0},
                                              {110, t0, 1, h0}, {310, t0, 1, h0}}));
  // The last row also closes the table at its bottom.
  EXPECT_EQ(rects(*rules[1]), (std::vector<R>{{10, t1, 100, 1}, {110, t1, 200, 1}, {10, t1 + h1, 300, 1},
                                              {10, t1, 1, h1}, {110, t1, 1, h1}, {310, t1, 1, h1}}));
  // Borders come after the content.
  EXPECT_EQ(&r.fills.back(), rules[1]);
  // Without borders nothing is drawn.
  t.has_borders = false;
  for (const Fill& f : flow({t}).fills) EXPECT_FALSE(f.is_rule);
}

TEST(TableFlow, CellBordersAndDiagonals) {
  using R = std::array<float, 4>;
  Cell own = text_cell("a");
  own.border_top = BorderLine{{255, 0, 0}, 6};
  own.border_bottom = BorderLine{{0, 255, 0}, 6};
  own.border_left = BorderLine{{0, 0, 255}, 4};
  own.border_right = BorderLine{{9, 9, 9}, 4};
  Cell plain = text_cell("b");
  Table t = grid_table({100, 200}, {{own, plain}});
  t.row_heights = {80};
  t.has_borders = true;
  t.border_width = 2;
  auto find = [](const Flowed& r, Rgba c) {
    for (const Fill& f : r.fills) {
      if (f.color == c) return rect_of(f);
    }
    return R{-1, -1, -1, -1};
  };
  for (const char* bb : {(const char*)nullptr, "inside"}) {
    SCOPED_TRACE(bb ? bb : "centred");
    Env e("BB", bb);
    Flowed r = flow({t}, 10, 20);
    const float h = cell_boxes(r.hits)[0].h, bottom = 20 + h;
    EXPECT_EQ(find(r, {255, 0, 0, 255}), (R{10, 20, 100, 6}));
    const R b = find(r, {0, 255, 0, 255});
    EXPECT_FLOAT_EQ(b[1], bb ? bottom - 6 : bottom - 3);
    EXPECT_FLOAT_EQ(b[3], 6);
    EXPECT_EQ(find(r, {0, 0, 255, 255}), (R{10, 20, 4, h}));
    EXPECT_EQ(find(r, {9, 9, 9, 255}), (R{106, 20, 4, h}));
    // The neighbour without borders of its own gets the table's thin lines.
    const Fill* black = nullptr;
    for (const Fill& f : r.fills) {
      if (f.color == Rgba{0, 0, 0, 255} && f.is_rule) black = &f;
    }
    ASSERT_NE(black, nullptr);
    ASSERT_EQ(black->segs.size(), 20u);
    EXPECT_EQ(rect_of(*black, 0), (R{110, 20, 200, 1}));
    EXPECT_EQ(rect_of(*black, 5), (R{110, bottom, 200, 1}));
    EXPECT_EQ(rect_of(*black, 15), (R{310, 20, 1, h}));
  }
  // A continuation draws no top line.
  t.rows[0][0].vmerge = 2;
  Flowed r = flow({t}, 10, 20);
  EXPECT_EQ(find(r, {255, 0, 0, 255}), (R{-1, -1, -1, -1}));

  // Diagonals: bands at least 0.75 thick along the cell's diagonals.
  Cell d = text_cell("");
  d.diag_down = BorderLine{{1, 2, 3}, 0.5f};
  d.diag_up = BorderLine{{4, 5, 6}, 8};
  Table dt = grid_table({300}, {{d}});
  dt.row_heights = {400};
  Flowed dr = flow({dt}, 0, 0);
  const float len = 500;
  for (const Fill& f : dr.fills) {
    if (f.color == Rgba{1, 2, 3, 255}) {
      const float hx = 0.375f * -400 / len, hy = 0.375f * 300 / len;
      ASSERT_EQ(f.segs.size(), 5u);
      EXPECT_NEAR(f.segs[0].pts[0], hx, 1e-3);
      EXPECT_NEAR(f.segs[0].pts[1], hy, 1e-3);
      EXPECT_NEAR(f.segs[1].pts[0], 300 + hx, 1e-3);
      EXPECT_NEAR(f.segs[1].pts[1], 400 + hy, 1e-3);
      EXPECT_NEAR(f.segs[2].pts[0], 300 - hx, 1e-3);
      EXPECT_NEAR(f.segs[3].pts[1], -hy, 1e-3);
      EXPECT_FALSE(f.is_rule);
    }
    if (f.color == Rgba{4, 5, 6, 255}) {
      const float hx = 4 * 400 / len, hy = 4 * 300 / len;
      EXPECT_NEAR(f.segs[0].pts[0], hx, 1e-3);
      EXPECT_NEAR(f.segs[0].pts[1], 400 + hy, 1e-3);
      EXPECT_NEAR(f.segs[1].pts[0], 300 + hx, 1e-3);
      EXPECT_NEAR(f.segs[1].pts[1], hy, 1e-3);
    }
  }
}

TEST(TableFlow, Traces) {
  Para p = para("Ô");
  p.space_after = 12;
  Table t = grid_table({200, 300}, {{cell({p}), Cell{}}});
  t.row_heights = {120};
  t.has_borders = true;
  t.border_width = 2;
  const float used = content_height({para("Ô")}, 200 - 0);
  {
    Env dbg("DBG_TBL", "");
    testing::internal::CaptureStderr();
    flow({t}, 0, 0, 1000);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("tbl cols=2 rows=1 sum=500 width=1000\n    para \"Ô\" ", 0), 0u) << err;
    EXPECT_NE(err.find(fmt::format("  cell blocks=1 ch={:.1f} trailing=12.0\n", used)), std::string::npos) << err;
    EXPECT_NE(err.find("  cell blocks=0 ch=0.0 trailing=0.0\n"), std::string::npos) << err;
  }
  Env row("DBG_ROW", "");
  testing::internal::CaptureStderr();
  flow({t});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ROW h=121.0 cells=2 borders=true bw=2.0 fixed=false\n");
  t.row_heights = {130};
  testing::internal::CaptureStderr();
  flow({t});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(TableFlow, NestedTablesAndHitBoxes) {
  Table inner = grid_table({150, 150}, {{text_cell("a"), text_cell("b")}});
  inner.has_borders = true;
  inner.border_width = 2;
  Table outer = grid_table({500, 300}, {{cell({para("Ngoài"), inner}), text_cell("c")}});
  outer.has_borders = true;
  outer.border_width = 2;
  outer.cell_margin_h = 10;
  Flowed r = flow({outer, para("Sau")}, 50, 0);
  // Paragraphs are numbered depth first; the cell box carries the number of its first paragraph.
  auto marks = para_marks(r.hits);
  ASSERT_EQ(marks.size(), 5u);
  for (std::uint64_t k = 0; k < 5; ++k) EXPECT_EQ(marks[k].para, k);
  auto cells = cell_boxes(r.hits);
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0].para, 1u);  // inner "a"
  EXPECT_EQ(cells[1].para, 2u);  // inner "b"
  EXPECT_EQ(cells[2].para, 0u);  // outer first cell
  EXPECT_EQ(cells[3].para, 3u);
  // The inner table sits inside the outer cell, below its paragraph, at the cell's margin.
  EXPECT_FLOAT_EQ(cells[0].x, 50 + 10);
  EXPECT_GT(cells[0].y, marks[0].y);
  EXPECT_LE(cells[0].y + cells[0].h, cells[2].y + cells[2].h);
  // The outer row holds the paragraph and the inner table; the paragraph after follows it.
  EXPECT_GT(cells[2].h, cells[0].h + content_height({para("Ngoài")}, 480));
  EXPECT_NEAR(marks[4].y, r.result.first - content_height({para("Sau")}, 2000), 1e-3);
  EXPECT_NEAR(marks[4].y, cells[2].h + 2, 1e-3);
}

TEST(TableFlow, RowsBelowTheLimitAreNotLaidOut) {
  Table t = grid_table({300}, {{text_cell("1")}, {text_cell("2")}, {text_cell("3")}});
  t.row_heights = {100, 100, 100};
  Flowed r = flow({t}, 0, 0, 1000, 150);
  EXPECT_EQ(cell_boxes(r.hits).size(), 2u);
  EXPECT_FLOAT_EQ(r.result.first, 200);
  EXPECT_EQ(para_marks(r.hits).size(), 2u);
}

TEST(TableFlow, RowsOneAtATime) {
  // Rows laid out at chosen tops, as page splitting does.
  Table t = grid_table({300, 300}, {{text_cell("1"), text_cell("2")}, {text_cell("3"), text_cell("4")}});
  t.has_borders = true;
  t.border_width = 2;
  auto f = fonts();
  LayoutContext ctx;
  std::vector<Fill> fills;
  HitCollector hits;
  TableLayout tl(f, ctx, t, fills, &hits, 100, 1000, kBig);
  EXPECT_EQ(tl.cols(), (std::vector<float>{300, 300}));
  EXPECT_FLOAT_EQ(tl.left(), 100);
  const float h0 = tl.layout_row(0, 0);
  const float h1 = tl.layout_row(1, 5000);
  EXPECT_FLOAT_EQ(tl.layout_row(7, 0), 0);
  tl.finish();
  EXPECT_GT(h0, 16);
  EXPECT_FLOAT_EQ(h0, h1);
  auto cells = cell_boxes(hits);
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_FLOAT_EQ(cells[2].y, 5000);
  EXPECT_TRUE(fills.back().is_rule);
}
