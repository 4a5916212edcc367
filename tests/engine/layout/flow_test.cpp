// Block flow: paragraph spacing rules, page breaks, path blocks, fallback heights, hit boxes,
// shading and borders, floating pictures with wrap, measuring, the ink test and one-page builds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "layout/flow.hpp"
#include "para_fixture.hpp"

namespace layout_flow_test {

using namespace dadedi_zod;
using namespace para_fixture;

namespace {

constexpr float kBig = std::numeric_limits<float>::max();

struct Flowed {
  std::vector<Fill> fills;
  HitCollector hits;
  std::pair<float, float> result;
};

Flowed flow(const std::vector<Block>& blocks, float x = 0, float y = 0, float width = 2000, float limit = kBig) {
  auto f = fonts();
  LayoutContext ctx;
  Flowed out;
  out.result = render_blocks(f, ctx, blocks, out.fills, &out.hits, x, y, width, limit);
  return out;
}

// Tops of the paragraphs, from their marker boxes.
std::vector<float> para_tops(const HitCollector& h) {
  std::vector<float> out;
  for (const auto& b : h.boxes) {
    if (b.text.rfind("\xEF\xBF\xBC", 0) == 0 && b.text.find("img:") == std::string::npos) out.push_back(b.y);
  }
  return out;
}

float height_of(const Para& p) { return flow({p}).result.first; }

}  // namespace

TEST(Flow, ParagraphSpacingRules) {
  struct Case {
    const char* name;
    std::uint32_t hash2;
    bool ctx1, ctx2, additive;
    float after1, before2;
    float gap;
  };
  const std::vector<Case> cases = {
      {"same style, both contextual", 7, true, true, false, 20, 30, 0},
      {"different styles take the larger", 8, true, true, false, 20, 30, 30},
      {"different styles, larger after", 8, false, false, false, 40, 30, 40},
      {"additive", 8, false, false, true, 20, 30, 50},
      {"previous contextual drops its after", 7, true, false, false, 20, 10, 10},
      {"this contextual drops its before", 7, false, true, false, 20, 30, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Para a = para("Một"), b = para("Hai");
    a.style_hash = 7;
    a.contextual = c.ctx1;
    a.space_after = c.after1;
    b.style_hash = c.hash2;
    b.contextual = c.ctx2;
    b.space_before = c.before2;
    b.space_after = 11;
    b.space_additive = c.additive;
    const float h1 = height_of(a);
    Flowed r = flow({a, b}, 0, 100);
    const auto tops = para_tops(r.hits);
    ASSERT_EQ(tops.size(), 2u);
    EXPECT_FLOAT_EQ(tops[0], 100);
    EXPECT_NEAR(tops[1] - (100 + h1), c.gap, 1e-3);
    Para bare = b;
    bare.space_before = 0;
    EXPECT_NEAR(r.result.first, h1 + c.gap + height_of(bare), 1e-3);
    EXPECT_FLOAT_EQ(r.result.second, 11);
    EXPECT_EQ(r.hits.para, 2u);
  }
}

TEST(Flow, GapReductionAndBelowLead) {
  Para a = para("x"), b = para("y");
  a.space_after = 10;
  b.space_before = 30;
  b.is_list = true;
  b.line_mult = 1.5f;
  b.style_hash = 9;
  const float h1 = height_of(a);
  {
    Env g("ZAZA_GAPRED", "12.5");
    EXPECT_NEAR(para_tops(flow({a, b}).hits)[1] - h1, 30 - 12.5f, 1e-3);
    b.space_before = 8;  // below the pending space: no reduction
    EXPECT_NEAR(para_tops(flow({a, b}).hits)[1] - h1, 10, 1e-3);
  }
  // ZAZA_BELOWLEAD trims half the extra leading of the last line.
  const float full = height_of(b);
  Env bl("ZAZA_BELOWLEAD", "");
  auto f = fonts();
  LayoutContext ctx;
  auto l = layout_para(f, ctx, b, 2000);
  const float lh = l->layout.lines.back().line_height;
  EXPECT_NEAR(height_of(b), full - lh * (1 - 1 / 1.5f) * 0.5f, 1e-3);
}

TEST(Flow, BreaksPathsAndPlaceholders) {
  Para a = para("x"), b = para("y");
  const float h = height_of(a);
  // A page break ends the call.
  Flowed r = flow({a, Block{PageBreak{}}, b});
  EXPECT_FLOAT_EQ(r.result.first, h);
  EXPECT_EQ(r.hits.para, 1u);
  // A path block is one even-odd rule fill and moves nothing.
  Path path;
  path.color = {1, 2, 3, 128};
  path.segs = {{0, {1, 2}}, {2, {3, 4, 5, 6, 7, 8}}, {3, {}}};
  r = flow({a, Block{path}, b});
  const auto tops = para_tops(r.hits);
  EXPECT_NEAR(tops[1], h, 1e-3);
  const Fill* pf = nullptr;
  for (const Fill& f : r.fills) {
    if (f.color == Rgba{1, 2, 3, 128}) pf = &f;
  }
  ASSERT_NE(pf, nullptr);
  EXPECT_TRUE(pf->even_odd);
  EXPECT_TRUE(pf->is_rule);
  ASSERT_EQ(pf->segs.size(), 3u);
  EXPECT_EQ(pf->segs[1].kind, 3u);
  EXPECT_EQ(pf->segs[1].pts[5], 8);
  EXPECT_EQ(pf->segs[2].kind, 4u);
  // Empty text boxes and column blocks take no room.
  TextBox tb;
  r = flow({a, Block{tb}, Block{Columns{}}, Block{ColumnBreak{}}, b});
  EXPECT_NEAR(para_tops(r.hits)[1], h, 1e-3);
  // A block starting below the limit is not laid out.
  r = flow({a, b}, 0, 0, 2000, h / 2);
  EXPECT_EQ(r.hits.para, 1u);
  // An empty list.
  r = flow({});
  EXPECT_EQ(r.result, (std::pair<float, float>{0, 0}));
}

TEST(Flow, FallbackHeightAndHitBoxes) {
  Para e;
  e.mark_size = 40;
  e.line_ratio = 1.2f;
  e.line_mult = 1.5f;
  Flowed r = flow({e}, 10, 20);
  EXPECT_NEAR(r.result.first, 72, 1e-3);
  ASSERT_EQ(r.hits.boxes.size(), 2u);
  EXPECT_EQ(r.hits.boxes[0].text, "\xEF\xBF\xBC" "p");
  EXPECT_EQ(r.hits.boxes[1].text, "");
  EXPECT_FLOAT_EQ(r.hits.boxes[1].x, 10);
  EXPECT_FLOAT_EQ(r.hits.boxes[1].y, 20);
  EXPECT_NEAR(r.hits.boxes[1].h, 72, 1e-3);
  e.line_height = LineHeight{100, 0};
  EXPECT_NEAR(flow({e}).result.first, 100, 1e-3);
  e.line_height = LineHeight{30, 1};
  EXPECT_NEAR(flow({e}).result.first, 30, 1e-3);

  // Cluster boxes: texts, byte offsets, x from the indents, one box per cluster.
  Para p = para("ăb c");
  p.indent_left = 50;
  p.indent_first = 25;
  r = flow({p}, 10, 0);
  ASSERT_EQ(r.hits.boxes.size(), 5u);
  const std::vector<std::pair<std::string, std::uint64_t>> expect = {{"ă", 0}, {"b", 2}, {" ", 3}, {"c", 4}};
  float pen = 10 + 50 + 25;
  for (std::size_t i = 0; i < expect.size(); ++i) {
    const ClusterBox& b = r.hits.boxes[i + 1];
    EXPECT_EQ(b.text, expect[i].first);
    EXPECT_EQ(b.ch, expect[i].second);
    EXPECT_NEAR(b.x, pen, 1e-3);
    EXPECT_GT(b.h, 0);
    pen += b.w;
  }
}

TEST(Flow, ShadingBordersAndFloatingPictures) {
  Para p = para("x");
  p.indent_left = 40;
  p.indent_right = 30;
  p.indent_first = -10;
  p.shading = Rgb{1, 1, 1};
  p.border_top = BorderLine{{2, 2, 2}, 3};
  p.border_right = BorderLine{{4, 4, 4}, 5};
  Flowed r = flow({p}, 100, 0, 1000);
  const float h = r.result.first;
  auto find = [&](Rgba c) -> const Fill* {
    for (const Fill& f : r.fills) {
      if (f.color == c) return &f;
    }
    return nullptr;
  };
  const Fill* sh = find({1, 1, 1, 255});
  ASSERT_NE(sh, nullptr);
  EXPECT_FALSE(sh->is_rule);
  EXPECT_FLOAT_EQ(sh->segs[0].pts[0], 130);           // x + left + min(first, 0)
  EXPECT_FLOAT_EQ(sh->segs[1].pts[0], 1100);          // the right indent does not narrow it
  EXPECT_NEAR(sh->segs[2].pts[1], h, 1e-3);
  const Fill* top = find({2, 2, 2, 255});
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(top->is_rule);
  EXPECT_FLOAT_EQ(top->segs[0].pts[0], 140);
  EXPECT_FLOAT_EQ(top->segs[2].pts[0], 1100);
  EXPECT_FLOAT_EQ(top->segs[2].pts[1], 3);
  const Fill* right = find({4, 4, 4, 255});
  ASSERT_NE(right, nullptr);
  EXPECT_FLOAT_EQ(right->segs[0].pts[0], 1100);

  // A floating picture with wrap narrows the next paragraph and pushes its text right.
  Para pic = para("a");
  ParaImg img;
  img.pos = std::pair{0.0f, 0.0f};
  img.w = 300;
  img.h = 400;
  img.dist_right = 20;
  img.wrap_around = true;
  img.pixels = {0, 0, 0, 255};
  img.px_w = img.px_h = 1;
  pic.images.push_back(img);
  r = flow({pic, para("b")}, 100, 0, 1000);
  const auto& boxes = r.hits.boxes;
  auto it = std::find_if(boxes.begin(), boxes.end(), [](const ClusterBox& b) { return b.text == "b"; });
  ASSERT_NE(it, boxes.end());
  EXPECT_NEAR(it->x, 100 + 320, 1e-3);
  auto img_box = std::find_if(boxes.begin(), boxes.end(), [](const ClusterBox& b) { return b.text == "\xEF\xBF\xBCimg:0"; });
  ASSERT_NE(img_box, boxes.end());
  EXPECT_FLOAT_EQ(img_box->w, 300);
  // Page-relative y subtracts the block's page origin.
  pic.images[0].y_page = true;
  pic.images[0].pos = std::pair{0.0f, 500.0f};
  BLOCK_PAGE_Y = 200;
  r = flow({pic});
  BLOCK_PAGE_Y = NAN;
  auto pf = std::find_if(r.fills.begin(), r.fills.end(), [](const Fill& f) { return f.image.has_value(); });
  ASSERT_NE(pf, r.fills.end());
  EXPECT_FLOAT_EQ(pf->box_y, 300);
  // A picture below the limit is not drawn and makes no box.
  r = flow({pic}, 0, 0, 1000, 400);
  EXPECT_TRUE(std::none_of(r.fills.begin(), r.fills.end(), [](const Fill& f) { return f.image.has_value(); }));
  EXPECT_TRUE(std::none_of(r.hits.boxes.begin(), r.hits.boxes.end(),
                           [](const ClusterBox& b) { return b.text.find("img:") != std::string::npos; }));
}

TEST(Flow, MeasureInkAndOnePage) {
  fonts();
  EXPECT_EQ(measure_blocks_height({}, 500), 0);
  const std::vector<Block> words = {para("Một hai ba bốn năm sáu bảy")};
  EXPECT_EQ(measure_blocks_height(words, 2), measure_blocks_height(words, 8));
  EXPECT_EQ(measure_blocks_height(words, NAN), measure_blocks_height(words, 8));
  EXPECT_GT(measure_blocks_height(words, 8), measure_blocks_height(words, 5000));

  Table with_text;
  with_text.rows = {{Cell{}}};
  with_text.rows[0][0].blocks = {para("z")};
  Table blank;
  blank.rows = {{Cell{}}};
  blank.rows[0][0].blocks = {para(" \t\u00A0")};
  Para pic;
  pic.images.push_back(ParaImg{});
  TextBox tb;
  tb.blocks = {para("z")};
  const std::vector<std::pair<std::vector<Block>, bool>> ink = {
      {{}, false},          {{para(" \u3000\n")}, false}, {{para("x")}, true}, {{Block{pic}}, true},
      {{Block{with_text}}, true}, {{Block{blank}}, false}, {{Block{Path{}}}, true}, {{Block{tb}}, false},
      {{Block{PageBreak{}}, Block{Columns{}}}, false}};
  for (std::size_t i = 0; i < ink.size(); ++i) EXPECT_EQ(blocks_have_ink(ink[i].first), ink[i].second) << i;

  // One page: body from the top margin; a header pushes it down by its height and space after.
  std::vector<Block> body = {para("body")};
  PageGeom g;
  g.page_w = 1000;
  g.page_h = 1000;
  g.margin_left = 100;
  g.margin_top = 50;
  g.margin_right = 100;
  g.margin_bottom = 50;
  DocParts parts;
  parts.body = &body;
  auto first_glyph_y = [](const std::vector<Fill>& fills) { return fills.back().glyphs.at(0).dy + fills.back().segs[0].pts[1]; };
  const auto plain = build_fills(parts, g);
  ASSERT_FALSE(plain.empty());
  Para hp = para("header");
  hp.space_after = 100;
  std::vector<Block> header = {hp};
  parts.header = &header;
  parts.header_dist = 20;
  const auto with_header = build_fills(parts, g);
  ASSERT_EQ(with_header.size(), 2u);
  EXPECT_NEAR(first_glyph_y(with_header) - first_glyph_y(plain), 20 + height_of(hp) + 100 - 50, 1e-3);
}

// Non-finite geometry from a damaged document lays out without hanging or crashing.
// Every coordinate a layout hands on (fills, glyph boxes, hit boxes, the used height) is finite,
// whatever NaN or infinite lengths the document carried: a NaN reaching the rasteriser or the
// JSON of the hit boxes corrupts the page.
void expect_finite(const Flowed& r, const std::string& what) {
  EXPECT_TRUE(std::isfinite(r.result.first) && std::isfinite(r.result.second)) << what;
  for (const Fill& f : r.fills) {
    for (const Seg& s : f.segs)
      for (float v : s.pts) ASSERT_TRUE(std::isfinite(v)) << what << ": fill segment";
    for (float v : {f.box_x, f.box_y, f.box_w, f.box_h, f.stroke}) ASSERT_TRUE(std::isfinite(v)) << what << ": fill box";
  }
  for (const ClusterBox& b : r.hits.boxes)
    for (float v : {b.x, b.y, b.w, b.h}) ASSERT_TRUE(std::isfinite(v)) << what << ": hit box " << b.text;
}

TEST(Flow, NonFiniteGeometry) {
  Para p = para("một hai ba bốn năm");
  p.tabs = {{NAN, 0, 1}, {INFINITY, 2, 0}};
  p.runs[0].text += "\tx\ty";
  p.indent_first = NAN;
  p.space_before = INFINITY;
  for (float w : {NAN, INFINITY, -5.0f, 0.0f}) {
    const Flowed r = flow({p, para("x")}, 0, 0, w);
    expect_finite(r, fmt::format("width {}", w));
    EXPECT_FALSE(r.fills.empty()) << "width " << w << ": the text still shows";
  }
  expect_finite(flow({p}, NAN, NAN, 1000, NAN), "NaN origin and limit");
}

TEST(Flow, ParagraphTrace) {
  Para p = para("Một \"hai\" ba bốn năm");
  p.line_mult = 1.15f;
  Env t("DBG_TBL", "");
  testing::internal::CaptureStderr();
  const float h = flow({p}).result.first;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            fmt::format("    para \"Một \\\"hai\\\" \" ph={:.1f} none=false mark=0.0 line=1.15\n", h));
}

// Text goes around a floating box line by line: the lines beside the box keep to its wider
// side, the lines above and below it take the whole width.
TEST(Flow, TextGoesAroundAZoneLineByLine) {
  std::string words;
  for (int k = 0; k < 60; ++k) words += "chữ bao quanh hộp ";
  const Para p = para(words);
  const float line_h = [&] {
    Flowed one = flow({para("a")});
    return one.result.first;
  }();
  struct Case {
    const char* name;
    WrapZone zone;
    bool on_right;
  };
  const std::vector<Case> cases = {
      {"at the right, from the top", {1200, -10, 2100, 2.5f * line_h}, true},
      {"at the left, from the top", {-50, -10, 700, 2.5f * line_h}, false},
      {"at the right, lower down", {1200, 3.5f * line_h, 2100, 6.5f * line_h}, true},
  };
  const float whole = flow({p}).result.first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<WrapZone> zones = {c.zone};
    Flowed r;
    {
      WrapScope scope(&zones);
      r = flow({p});
    }
    // Each line's extent, from its cluster boxes.
    std::map<int, std::pair<float, float>> lines;
    for (const auto& b : r.hits.boxes) {
      if (b.text.empty() || b.text.rfind("\xEF\xBF\xBC", 0) == 0) continue;
      auto [it, fresh] = lines.try_emplace(static_cast<int>(std::lround(b.y)), b.x, b.x + b.w);
      it->second.first = std::min(it->second.first, b.x);
      it->second.second = std::max(it->second.second, b.x + b.w);
    }
    ASSERT_GT(lines.size(), 8u);
    int beside = 0, clear = 0;
    const int last = lines.rbegin()->first;  // the paragraph's last line may be short anyway
    for (const auto& [y, ext] : lines) {
      if (y == last) continue;
      const bool by_zone = y < c.zone.y1 && y + line_h > c.zone.y0;
      if (by_zone) {
        ++beside;
        if (c.on_right) EXPECT_LE(ext.second, c.zone.x0 + 0.5f) << "line at " << y;
        else EXPECT_GE(ext.first, c.zone.x1 - 0.5f) << "line at " << y;
      } else {
        ++clear;
        EXPECT_LT(ext.first, 1.0f) << "line at " << y;
        EXPECT_GT(ext.second, 1700.0f) << "line at " << y;
      }
    }
    EXPECT_GE(beside, 2);
    EXPECT_GE(clear, 5);
    // Only the lines beside the box are shorter: the paragraph grows by at most a few lines.
    EXPECT_LE(r.result.first, whole + 2 * line_h);
  }
}

}  // namespace layout_flow_test
