// Text boxes and shapes: preset outlines and names, rotation and scaling, and the fills of a box
// (degenerate boxes, paint order, outlines, anchoring, shrink to fit, rotation) in and out of
// the block flow.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "../layout/para_fixture.hpp"
#include "layout/flow.hpp"
#include "layout/textbox.hpp"

using namespace dadedi_zod;
using namespace para_fixture;

namespace {

using Pt = std::pair<float, float>;

constexpr float kBig = std::numeric_limits<float>::max();

int npts(std::uint32_t kind) { return seg_points(kind); }

struct Extent {
  float x0 = kBig, y0 = kBig, x1 = -kBig, y1 = -kBig;
  float w() const { return x1 - x0; }
  float h() const { return y1 - y0; }
};

Extent extent(const std::vector<Fill>& fills, bool glyphs_only = true) {
  Extent e;
  for (const Fill& f : fills) {
    if (glyphs_only && f.glyphs.empty()) continue;
    for (const Seg& s : f.segs) {
      for (int k = 0; k < npts(s.kind); ++k) {
        e.x0 = std::min(e.x0, s.pts[2 * k]);
        e.x1 = std::max(e.x1, s.pts[2 * k]);
        e.y0 = std::min(e.y0, s.pts[2 * k + 1]);
        e.y1 = std::max(e.y1, s.pts[2 * k + 1]);
      }
    }
  }
  return e;
}

// The move and line points of a polygon path, and whether it is closed.
std::vector<Pt> points(const std::vector<Seg>& segs) {
  std::vector<Pt> out;
  for (const Seg& s : segs) {
    if (s.kind <= 1) out.push_back({s.pts[0], s.pts[1]});
  }
  return out;
}

TextBox box_of(std::vector<Block> blocks, float x, float y, float w, float h) {
  TextBox b;
  b.blocks = std::move(blocks);
  b.x = x;
  b.y = y;
  b.w = w;
  b.h = h;
  return b;
}

// A path block reaching down to y (it is not scaled, so it pins the content's bottom).
Block bar_to(float y) {
  Path p;
  p.color = {0, 0, 0, 255};
  p.segs = {{0, {0, 0}}, {1, {10, 0}}, {1, {10, y}}, {1, {0, y}}, {3, {}}};
  return Block{p};
}

std::vector<Fill> glyph_fills(const std::vector<Fill>& fills) {
  std::vector<Fill> out;
  for (const Fill& f : fills) {
    if (!f.glyphs.empty()) out.push_back(f);
  }
  return out;
}

}  // namespace

TEST(Shapes, PolygonPresets) {
  const float x = 10, y = 20, w = 100, h = 40;
  struct Case {
    std::uint8_t code;
    std::vector<Pt> pts;
    bool closed;
  };
  const std::vector<Pt> rect = {{10, 20}, {110, 20}, {110, 60}, {10, 60}};
  const std::vector<Case> cases = {
      {0, rect, true},
      {3, {{60, 20}, {110, 60}, {10, 60}}, true},
      {4, {{10, 30}, {75, 30}, {75, 20}, {110, 40}, {75, 60}, {75, 50}, {10, 50}}, true},
      {5, {{10, 20}, {110, 60}}, false},
      {6, {{60, 20}, {110, 40}, {60, 60}, {10, 40}}, true},
      {8, rect, true},
      {255, rect, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    const auto segs = shape_path(c.code, x, y, w, h);
    const auto pts = points(segs);
    ASSERT_EQ(pts.size(), c.pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
      EXPECT_NEAR(pts[i].first, c.pts[i].first, 1e-4);
      EXPECT_NEAR(pts[i].second, c.pts[i].second, 1e-4);
    }
    EXPECT_EQ(segs.front().kind, 0u);
    EXPECT_EQ(segs.back().kind == 4, c.closed);
  }
}

TEST(Shapes, CurvesAndStar) {
  // Ellipse: four cubic quarters from the right-hand point, clockwise on the page.
  const float k = 0.5522848f;
  const auto e = shape_path(2, 0, 0, 200, 100);
  ASSERT_EQ(e.size(), 6u);
  EXPECT_EQ(e[0].kind, 0u);
  EXPECT_EQ(e[0].pts[0], 200);
  EXPECT_EQ(e[0].pts[1], 50);
  const std::array<float, 6> q1 = {200, 50 + k * 50, 100 + k * 100, 100, 100, 100};
  EXPECT_EQ(e[1].kind, 3u);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(e[1].pts[i], q1[i], 1e-4) << i;
  EXPECT_NEAR(e[2].pts[4], 0, 1e-4);
  EXPECT_NEAR(e[3].pts[5], 0, 1e-4);
  EXPECT_NEAR(e[4].pts[4], 200, 1e-4);
  EXPECT_EQ(e[5].kind, 4u);

  // Five-pointed star: ten points from the top, clockwise, inner radius 0.382.
  const auto s = shape_path(7, 0, 0, 200, 100);
  ASSERT_EQ(s.size(), 11u);
  EXPECT_EQ(s[10].kind, 4u);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const double a = (-90.0 + 36.0 * i) * M_PI / 180;
    const double r = i % 2 == 0 ? 1.0 : 0.382;
    EXPECT_EQ(s[i].kind, i == 0 ? 0u : 1u);
    EXPECT_NEAR(s[i].pts[0], 100 + r * 100 * std::cos(a), 1e-3);
    EXPECT_NEAR(s[i].pts[1], 50 + r * 50 * std::sin(a), 1e-3);
  }
  EXPECT_NEAR(s[0].pts[1], 0, 1e-4);  // the top point
  EXPECT_GT(s[2].pts[0], 100);        // the next tip lies to the right

  // Rounded rectangle: corner radius 0.1667 of the shorter side.
  const auto r = shape_path(1, 0, 0, 300, 60);
  ASSERT_EQ(r.size(), 10u);
  EXPECT_NEAR(r[0].pts[0], 0.1667f * 60, 1e-4);
  EXPECT_NEAR(r[1].pts[0], 300 - 0.1667f * 60, 1e-4);
  EXPECT_NEAR(r[2].pts[4], 300, 1e-4);
  EXPECT_NEAR(r[2].pts[5], 0.1667f * 60, 1e-4);
}

TEST(Shapes, PresetNames) {
  const std::vector<std::pair<const char*, std::uint8_t>> cases = {
      {"roundRect", 1}, {"ellipse", 2}, {"triangle", 3}, {"rightArrow", 4},    {"line", 5},
      {"straightConnector1", 5}, {"diamond", 6}, {"star5", 7}, {"roundrect", 0}, {"Ellipse", 0},
      {"rect", 0}, {"", 0}, {"star5 ", 0},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(shape_geom_code(name), code) << name;
}

TEST(Shapes, RotateFillsAbout) {
  Fill f;
  f.segs = {{0, {110, 50}}, {1, {100, 40}}, {2, {110, 50, 120, 50}}, {3, {110, 50, 100, 60, 90, 50}}, {4, {7, 7}}};
  f.image = std::vector<std::uint8_t>{0, 0, 0, 0};
  f.box_x = 5;
  f.box_y = 6;
  std::vector<Fill> fills = {f};
  rotate_fills_about(fills, 100, 50, 90);
  const auto& s = fills[0].segs;
  // Clockwise on a y-down page: right of the centre goes below it, above goes to the right.
  EXPECT_NEAR(s[0].pts[0], 100, 1e-4);
  EXPECT_NEAR(s[0].pts[1], 60, 1e-4);
  EXPECT_NEAR(s[1].pts[0], 110, 1e-4);
  EXPECT_NEAR(s[1].pts[1], 50, 1e-4);
  EXPECT_NEAR(s[2].pts[3], 70, 1e-4);  // both quadratic points turn
  EXPECT_NEAR(s[3].pts[4], 100, 1e-4);  // all three cubic points turn
  EXPECT_NEAR(s[3].pts[5], 40, 1e-4);
  EXPECT_EQ(s[4].pts[0], 7);  // a close has no points
  EXPECT_EQ(fills[0].box_x, 5);  // pictures are not rotated
  EXPECT_EQ(fills[0].box_y, 6);
}

TEST(TextBoxes, ScaleBlocks) {
  Para p = para("x", 40);
  p.runs[0].spacing = 2;
  p.runs[0].baseline_shift = 6;
  p.space_before = 10;
  p.space_after = 12;
  p.indent_left = 20;
  p.indent_right = 22;
  p.indent_first = -8;
  p.mark_size = 40;
  p.default_tab = 100;
  p.line_height = LineHeight{50, 1};
  p.tabs = {{300, 0, 0}};
  ParaImg img;
  img.w = 80;
  img.h = 60;
  img.pos = std::pair<float, float>{30, 40};
  p.images = {img};
  Table t;
  t.col_widths = {100, 200};
  t.row_heights = {50};
  t.cell_margin_h = 10;
  t.cell_margin_top = 4;
  t.cell_margin_bottom = 6;
  t.indent = 15;
  t.border_width = 3;
  Cell c;
  c.margin_h = 9;
  c.blocks = {p};
  t.rows = {{c}};
  TextBox inner;
  inner.w = 100;
  inner.blocks = {p};
  std::vector<Block> blocks = {p, t, inner};
  scale_blocks_px(blocks, 0.5f);

  for (const Para* q : {blocks[0].get<Para>(), blocks[1].get<Table>()->rows[0][0].blocks[0].get<Para>()}) {
    EXPECT_EQ(q->runs[0].size, 20);
    EXPECT_EQ(q->runs[0].spacing, 1);
    EXPECT_EQ(q->runs[0].baseline_shift, 6);
    EXPECT_EQ(q->space_before, 5);
    EXPECT_EQ(q->space_after, 6);
    EXPECT_EQ(q->indent_left, 10);
    EXPECT_EQ(q->indent_right, 11);
    EXPECT_EQ(q->indent_first, -4);
    EXPECT_EQ(q->mark_size, 20);
    EXPECT_EQ(q->default_tab, 50);
    EXPECT_EQ(q->line_height->value, 25);
    EXPECT_EQ(q->tabs[0].pos, 300);
    EXPECT_EQ(q->images[0].w, 40);
    EXPECT_EQ(q->images[0].h, 30);
    EXPECT_EQ(q->images[0].pos->first, 30);
  }
  const Table& st = *blocks[1].get<Table>();
  EXPECT_EQ(st.col_widths, (std::vector<float>{50, 100}));
  EXPECT_EQ(st.row_heights, (std::vector<float>{25}));
  EXPECT_EQ(st.cell_margin_h, 5);
  EXPECT_EQ(st.cell_margin_top, 2);
  EXPECT_EQ(st.cell_margin_bottom, 3);
  EXPECT_EQ(st.indent, 15);
  EXPECT_EQ(st.border_width, 3);
  EXPECT_EQ(*st.rows[0][0].margin_h, 9);
  const TextBox& sb = *blocks[2].get<TextBox>();
  EXPECT_EQ(sb.w, 100);
  EXPECT_EQ(sb.blocks[0].get<Para>()->runs[0].size, 40);
}

TEST(TextBoxes, DrawNothingWhenDegenerate) {
  fonts();
  TextBox b = box_of({para("x")}, 0, 0, 3, 100);
  b.fill = Rgb{1, 2, 3};
  b.line = TextBox::Line{{0, 0, 0}, 2};
  EXPECT_TRUE(textbox_fills(b, 0, 0).empty());
  b.w = 100;
  b.h = 3.9f;
  EXPECT_TRUE(textbox_fills(b, 0, 0).empty());
  b.h = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(textbox_fills(b, 0, 0).empty());
  b.h = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(textbox_fills(b, 0, 0).empty());
  // A shape with a fill and an outline but no content draws nothing either.
  b.h = 100;
  b.blocks.clear();
  EXPECT_TRUE(textbox_fills(b, 0, 0).empty());
}

TEST(TextBoxes, PaintOrderAndOutlines) {
  fonts();
  TextBox b = box_of({para("Hộp")}, 10, 20, 400, 200);
  b.shadow = TextBox::Shadow{{0, 0, 0, 102}, 8, 6};
  b.fill = Rgb{250, 240, 200};
  b.line = TextBox::Line{{200, 0, 0}, 4};
  auto f = textbox_fills(b, 100, 50);
  // Shadow, fill, content, four edge strips.
  ASSERT_GE(f.size(), 7u);
  EXPECT_EQ(f[0].color, (Rgba{0, 0, 0, 102}));
  EXPECT_EQ(points(f[0].segs)[0], (Pt{118, 76}));
  EXPECT_EQ(f[1].color, (Rgba{250, 240, 200, 255}));
  EXPECT_EQ(points(f[1].segs)[0], (Pt{110, 70}));
  EXPECT_FALSE(f[2].glyphs.empty());
  const std::vector<std::vector<Pt>> strips = {
      {{110, 68}, {510, 68}, {510, 72}, {110, 72}},      // top: 2 outside to 2 inside
      {{508, 70}, {512, 70}, {512, 270}, {508, 270}},    // right
      {{110, 268}, {510, 268}, {510, 272}, {110, 272}},  // bottom
      {{108, 70}, {112, 70}, {112, 270}, {108, 270}},    // left
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const Fill& s = f[f.size() - 4 + i];
    EXPECT_EQ(points(s.segs), strips[i]) << i;
    EXPECT_TRUE(s.is_rule);
    EXPECT_EQ(s.color, (Rgba{200, 0, 0, 255}));
  }
  // No shadow without a fill.
  b.fill.reset();
  f = textbox_fills(b, 100, 50);
  EXPECT_FALSE(f[0].glyphs.empty());

  // Preset shapes are stroked at least 1 px wide (1 when the width is not a number).
  struct Stroke {
    float width, want;
  };
  b.shape = 2;
  b.fill = Rgb{1, 1, 1};
  for (const Stroke& s : std::vector<Stroke>{{0.5f, 1}, {6, 6}, {std::nanf(""), 1}}) {
    b.line->width = s.width;
    f = textbox_fills(b, 0, 0);
    EXPECT_FLOAT_EQ(f.back().stroke, s.want);
    EXPECT_EQ(f.back().segs.size(), 6u);
    EXPECT_FALSE(f.back().is_rule);
  }
  // A line shape takes no fill, but is stroked.
  b.shape = 5;
  b.shadow.reset();
  f = textbox_fills(b, 0, 0);
  EXPECT_FALSE(f.front().glyphs.empty());
  EXPECT_EQ(f.back().segs.size(), 2u);
}

TEST(TextBoxes, PositionAndAnchor) {
  fonts();
  TextBox b = box_of({bar_to(100)}, 30, 40, 300, 400);
  struct Case {
    const char* name;
    bool x_abs, y_abs, clip;
    std::uint8_t anchor;
    float h;
    float left, top;
  };
  // Content 100 high; origin (1000, 2000).
  const std::vector<Case> cases = {
      {"relative, top", false, false, false, 0, 400, 1030, 2040},
      {"absolute x", true, false, false, 0, 400, 30, 2040},
      {"absolute y", false, true, false, 0, 400, 1030, 40},
      {"middle", false, false, false, 1, 400, 1030, 2040 + 150},
      {"bottom", false, false, false, 2, 400, 1030, 2040 + 300},
      {"any other anchor is bottom", false, false, false, 9, 400, 1030, 2040 + 300},
      {"overflowing middle moves up", false, false, false, 1, 60, 1030, 2040 - 20},
      {"clipped overflow starts at the top", false, false, true, 1, 60, 1030, 2040},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    b.x_abs = c.x_abs;
    b.y_abs = c.y_abs;
    b.clip_to_box = c.clip;
    b.anchor = c.anchor;
    b.h = c.h;
    auto f = textbox_fills(b, 1000, 2000);
    ASSERT_EQ(f.size(), 1u);
    Extent e = extent(f, false);
    EXPECT_FLOAT_EQ(e.x0, c.left);
    EXPECT_FLOAT_EQ(e.y0, c.top);
  }
}

TEST(TextBoxes, ShrinkToFit) {
  fonts();
  // The text at the top; a bar pins the content's bottom where the test wants it.
  auto shrunk_size = [](float bottom, float h, std::string* trace) {
    TextBox b = box_of({para("Chữ", 50), bar_to(bottom)}, 0, 0, 600, h);
    b.autofit = true;
    Env dbg("ZAZA_PPTX_DBG", trace ? "" : nullptr);
    if (trace) testing::internal::CaptureStderr();
    auto f = textbox_fills(b, 0, 0);
    if (trace) *trace = testing::internal::GetCapturedStderr();
    auto g = glyph_fills(f);
    return g.empty() ? 0.0f : g[0].glyphs[0].size;
  };
  std::string trace;
  // 1.5 times the box: laid out again at 0.98 / 1.5 of its size.
  EXPECT_NEAR(shrunk_size(300, 200, &trace), 50 * 0.98f / 1.5f, 1e-3);
  EXPECT_EQ(trace, "autofit box h=200 content max_y=300 -> SHRINK\n");
  // 1.01 times fits.
  EXPECT_FLOAT_EQ(shrunk_size(202, 200, &trace), 50);
  EXPECT_EQ(trace, "autofit box h=200 content max_y=202 -> fits\n");
  // The factor is at least a quarter.
  EXPECT_FLOAT_EQ(shrunk_size(2000, 100, nullptr), 12.5f);
  // Without autofit nothing shrinks.
  TextBox b = box_of({para("Chữ", 50), bar_to(300)}, 0, 0, 600, 200);
  EXPECT_FLOAT_EQ(glyph_fills(textbox_fills(b, 0, 0))[0].glyphs[0].size, 50);

  // Real text that overflows shrinks until it is about the box's height.
  std::vector<Block> lines;
  for (int i = 0; i < 8; ++i) lines.push_back(para(fmt::format("Dòng chữ thứ {}", i + 1), 50));
  TextBox tall = box_of(lines, 0, 0, 800, 240);
  const float before = extent(textbox_fills(tall, 0, 0)).y1;
  ASSERT_GT(before, 1.5f * 240);
  tall.autofit = true;
  const Extent after = extent(textbox_fills(tall, 0, 0));
  EXPECT_LT(after.y1, 1.05f * 240);
  EXPECT_GT(after.y1, 0.8f * 240);
}

TEST(TextBoxes, Rotation) {
  fonts();
  TextBox b = box_of({para("Xoayxoayxoay")}, 0, 0, 800, 200);
  b.fill = Rgb{9, 9, 9};
  const auto flat = textbox_fills(b, 0, 0);
  b.rotation = 0.2f;
  const auto almost = textbox_fills(b, 0, 0);
  ASSERT_EQ(almost.size(), flat.size());
  for (std::size_t i = 0; i < flat.size(); ++i) {
    for (std::size_t k = 0; k < flat[i].segs.size(); ++k) EXPECT_EQ(almost[i].segs[k].pts, flat[i].segs[k].pts);
  }
  b.rotation = 90;
  const auto turned = textbox_fills(b, 0, 0);
  // The fill's top right corner (right of the centre and above) turns to the bottom right.
  const auto corners = points(turned[0].segs);
  EXPECT_NEAR(corners[1].first, 400 + 100, 1e-3);
  EXPECT_NEAR(corners[1].second, 100 + 400, 1e-3);
  const Extent t = extent(turned), f = extent(flat);
  EXPECT_NEAR(t.w(), f.h(), 1e-2);
  EXPECT_NEAR(t.h(), f.w(), 1e-2);
}

TEST(TextBoxes, InTheFlow) {
  auto fc = fonts();
  TextBox b = box_of({para("Hộp")}, 30, 40, 300, 100);
  b.fill = Rgb{1, 2, 3};
  Para after = para("Sau");
  LayoutContext ctx;
  std::vector<Fill> with, without;
  HitCollector h1, h2;
  const auto r1 = render_blocks(fc, ctx, std::vector<Block>{para("Trước"), b, after}, with, &h1, 100, 200, 1000, kBig);
  const auto r2 = render_blocks(fc, ctx, std::vector<Block>{para("Trước"), after}, without, &h2, 100, 200, 1000, kBig);
  // The box takes no room and is placed from the call's origin, not below the paragraph.
  EXPECT_EQ(r1, r2);
  const Fill* fill = nullptr;
  for (const Fill& f : with) {
    if (f.color == Rgba{1, 2, 3, 255}) fill = &f;
  }
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(points(fill->segs)[0], (Pt{130, 240}));
  EXPECT_EQ(with.size(), without.size() + 2);
}
