// Glyph emission: colour groups and their order, effect copies, strokes, decoration bars, run
// backgrounds, tab leaders, pictures, the bottom limit and distributed last lines.
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "layout/glyphs.hpp"
#include "para_fixture.hpp"

namespace layout_glyphs_test {

using namespace dadedi_zod;
using namespace para_fixture;

namespace {

struct Rect {
  float x, y, w, h;
};

// The closed rectangles (move, 3 lines, close) at the end of a segment list, in order.
std::vector<Rect> tail_rects(const std::vector<Seg>& segs, std::size_t n) {
  std::vector<Rect> out;
  if (segs.size() < 5 * n) return out;
  for (std::size_t i = segs.size() - 5 * n; i < segs.size(); i += 5) {
    const auto& a = segs[i].pts;
    const auto& c = segs[i + 2].pts;
    out.push_back({a[0], a[1], c[0] - a[0], c[1] - a[1]});
  }
  return out;
}

ParaLayout lay(const Para& p, float width = 2000) {
  auto f = fonts();
  LayoutContext ctx;
  auto l = layout_para(f, ctx, p, width);
  EXPECT_TRUE(l);
  return l ? std::move(*l) : ParaLayout{};
}

// Sets the brush of every run style.
void set_deco(ParaLayout& l, std::uint32_t deco) {
  for (std::size_t i = 1; i < l.brushes.size(); ++i) l.brushes[i].deco = deco;
}

}  // namespace

TEST(GlyphEmission, DecorationBarsAndThickness) {
  for (auto [size, t] : {std::pair{10.0f, 1.0f}, std::pair{50.0f, 3.0f}}) {
    ParaLayout l = lay(para("Việt", size));
    set_deco(l, 0x1F);
    std::vector<Fill> fills;
    emit_layout(l, fills, {}, 100, 200, 1e9f, 0, 1, 0);
    ASSERT_EQ(fills.size(), 1u);
    const Fill& f = fills[0];
    EXPECT_EQ(f.color, (Rgba{0, 0, 0, 255}));
    EXPECT_FALSE(f.is_rule);
    EXPECT_FALSE(f.even_odd);
    const float by = 200 + l.layout.lines[0].baseline;
    const float w = l.layout.lines[0].advance;
    const auto r = tail_rects(f.segs, 7);
    ASSERT_EQ(r.size(), 7u);
    const std::vector<std::pair<float, float>> expect = {
        {by + 0.12f * size, t},          {by - 0.26f * size, t},
        {by - 0.26f * size - 1.2f * t, t}, {by - 0.26f * size + 1.2f * t, t},
        {by + 0.1f * size, t},           {by + 0.1f * size + 2.2f * t, t},
        {by + 0.11f * size, 2 * t}};
    for (std::size_t i = 0; i < 7; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(r[i].x, 100, 1e-3);
      EXPECT_NEAR(r[i].w, w, 1e-3);
      EXPECT_NEAR(r[i].y, expect[i].first, 1e-3);
      EXPECT_NEAR(r[i].h, expect[i].second, 1e-3);
    }
    // One record per drawn glyph, each pointing at its own outline, and the font registered.
    ASSERT_EQ(f.glyphs.size(), 4u);
    for (const GlyphMeta& g : f.glyphs) {
      EXPECT_LT(g.seg_start, g.seg_end);
      EXPECT_EQ(f.segs[g.seg_start].kind, 0u);
      EXPECT_EQ(g.size, size);
    }
    bool known = false;
    for (const GlyphFont& gf : glyph_fonts()) known = known || gf.key == f.glyphs[0].font_key;
    EXPECT_TRUE(known);
  }
}

TEST(GlyphEmission, EffectsStrokesAndBackground) {
  struct Case {
    std::uint32_t deco;
    Rgba effect;
    float offset;
  };
  for (const Case& c : {Case{0x20, {150, 150, 150, 255}, 6}, Case{0x80, {96, 96, 96, 255}, -6},
                        Case{0x40, {96, 96, 96, 255}, 6}}) {
    ParaLayout l = lay(para("o", 100));
    set_deco(l, c.deco);
    std::vector<Fill> fills;
    emit_layout(l, fills, {}, 0, 0, 1e9f, 0, 1, 0);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].color, c.effect);  // the copy paints first
    ASSERT_EQ(fills[0].segs.size(), fills[1].segs.size());
    EXPECT_NEAR(fills[0].segs[0].pts[0] - fills[1].segs[0].pts[0], c.offset, 1e-3);
    EXPECT_NEAR(fills[0].segs[0].pts[1] - fills[1].segs[0].pts[1], c.offset, 1e-3);
    EXPECT_TRUE(fills[0].glyphs.empty());
  }
  for (auto [size, w] : {std::pair{5.0f, 0.75f}, std::pair{50.0f, 2.5f}, std::pair{200.0f, 4.5f}}) {
    Para p = para("o", size);
    p.runs[0].color = {9, 8, 7};
    p.runs[0].fmt.effects = kFxOutline;
    p.runs[0].background = Rgb{250, 250, 0};
    ParaLayout l = lay(p);
    std::vector<Fill> fills;
    emit_layout(l, fills, {}, 0, 0, 1e9f, 0, 1, 0);
    ASSERT_EQ(fills.size(), 3u);
    // Background at once, then the stroke group, then the (white) glyph fill.
    EXPECT_EQ(fills[0].color, (Rgba{250, 250, 0, 255}));
    EXPECT_EQ(fills[1].color, (Rgba{9, 8, 7, 255}));
    EXPECT_FLOAT_EQ(fills[1].stroke, w);
    EXPECT_EQ(fills[2].color, (Rgba{255, 255, 255, 255}));
    const auto& line = l.layout.lines[0];
    const auto bg = tail_rects(fills[0].segs, 1);
    EXPECT_NEAR(bg[0].y, line.baseline - line.ascent, 1e-3);
    EXPECT_NEAR(bg[0].h, line.ascent + line.descent, 1e-3);
  }
}

TEST(GlyphEmission, TabLeaderDotsAndPictures) {
  ParaLayout l;
  l.brushes.push_back(Brush{{20, 22, 28, 255}});
  auto& L = l.layout;
  L.boxes = {{1000001, 0, 30, 0.1f}, {1000002, 0, 30, 0.1f}, {0, 0, 20, 10}, {1, 0, 20, 10}};
  zaza::text::Line line;
  line.baseline = 40;
  line.line_height = 50;
  for (std::uint32_t i = 0; i < 4; ++i) line.items.push_back({zaza::text::ItemKind::Box, i, 0, 0, 0, 40.0f * i});
  L.lines.push_back(line);
  ParaImg img;
  img.pixels = {200, 100, 50, 128};
  img.px_w = img.px_h = 1;
  std::vector<Fill> fills;
  emit_layout(l, fills, {img}, 100, 0, 1e9f, 0, 1, 0);
  ASSERT_EQ(fills.size(), 2u);  // even tab boxes and boxes without a picture draw nothing
  EXPECT_EQ(fills[0].color, (Rgba{20, 22, 28, 255}));
  const auto dots = tail_rects(fills[0].segs, 3);
  ASSERT_EQ(fills[0].segs.size(), 15u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(dots[i].x, 104 + 8.0f * i, 1e-4);
    EXPECT_NEAR(dots[i].y, 40 - 0.1f + 10, 1e-4);
    EXPECT_EQ(dots[i].w, 2);
    EXPECT_EQ(dots[i].h, 2);
  }
  ASSERT_TRUE(fills[1].image);
  EXPECT_EQ(*fills[1].image, (std::vector<std::uint8_t>{100, 50, 25, 128}));
  EXPECT_FLOAT_EQ(fills[1].box_x, 180);
  EXPECT_FLOAT_EQ(fills[1].box_y, 30);
  // A picture whose top lies below the limit is not drawn.
  fills.clear();
  emit_layout(l, fills, {img}, 100, 0, 29, 0, 1, 0);
  EXPECT_EQ(fills.size(), 1u);
}

TEST(GlyphEmission, LimitLeadAndColourGroups) {
  Para p;
  p.runs = {run("ab ", 50), run("cd ", 50), run("ef", 50)};
  p.runs[1].color = {200, 0, 0};
  ParaLayout l = lay(p);
  std::vector<Fill> fills;
  emit_layout(l, fills, {}, 0, 0, 1e9f, 0, 1, 0);
  // Two colours, in order of first appearance; the black group holds both black runs.
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0].color, (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(fills[1].color, (Rgba{200, 0, 0, 255}));
  EXPECT_EQ(fills[0].glyphs.size(), 4u);
  // A baseline below the limit draws nothing.
  fills.clear();
  emit_layout(l, fills, {}, 0, 0, l.layout.lines[0].baseline - 1, 0, 1, 0);
  EXPECT_TRUE(fills.empty());
  // With a line spacing multiple the glyphs move up by half the extra leading.
  std::vector<Fill> a, b;
  emit_layout(l, a, {}, 0, 0, 1e9f, 0, 1, 0);
  emit_layout(l, b, {}, 0, 0, 1e9f, 0, 2, 0);
  const float lead = 0.5f * l.layout.lines[0].line_height * 0.5f;
  EXPECT_NEAR(a[0].segs[0].pts[1] - b[0].segs[0].pts[1], lead, 1e-3);
}

TEST(GlyphEmission, DistributedLastLine) {
  // Underline width shows the run's extent, extras included.
  auto underline_w = [](const char* text, float dist) {
    ParaLayout l = lay(para(text));
    set_deco(l, 0x1);
    std::vector<Fill> fills;
    emit_layout(l, fills, {}, 0, 0, 1e9f, 0, 1, dist);
    return tail_rects(fills.at(0).segs, 1).at(0).w;
  };
  const float natural = underline_w("a b c", 0);
  EXPECT_NEAR(underline_w("a b c", 1000), 1000, 0.01);
  EXPECT_NEAR(underline_w("abc", 1000), underline_w("abc", 0), 1e-4);  // no spaces: not stretched
  // A trailing space gets nothing: only the inner space takes the free width.
  const float with_trailing = underline_w("a b ", 0);
  ParaLayout l = lay(para("a b "));
  const auto& line = l.layout.lines[0];
  const float free = 1000 - (line.advance - line.trailing);
  EXPECT_NEAR(underline_w("a b ", 1000), with_trailing + free, 0.01);
  EXPECT_GT(natural, 0);
}

TEST(GlyphEmission, LinesTrace) {
  ParaLayout l = lay(para("x", 50));
  Env t("DBG_LINES", "");
  std::vector<Fill> fills;
  testing::internal::CaptureStderr();
  emit_layout(l, fills, {}, 0, 100, 1e9f, 0, 1, 0);
  const auto& ln = l.layout.lines[0];
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            fmt::format("line 0: baseline={:.3f} (abs {:.3f}) ascent={:.3f} descent={:.3f} lh={:.3f} min={:.3f} "
                        "max={:.3f}\n",
                        ln.baseline, 100 + ln.baseline, ln.ascent, ln.descent, ln.line_height, ln.top, ln.bottom));
}

}  // namespace layout_glyphs_test
