// Preset shapes, custom geometry, rounded rectangles and stroke bands of the presentation
// reader: exact segments for the shapes that have a rule worth pinning, and a golden table of
// every preset drawn at one size.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/golden.hpp"
#include "chart/chart.hpp"
#include "output/pages.hpp"
#include "output/raster.hpp"
#include "pptx/geometry.hpp"

namespace {

using dadedi_zod::Block;
using dadedi_zod::PathSeg;
using namespace dadedi_zod::pptx;

// The vertices of a polygon (move and line points), in order.
std::vector<std::pair<float, float>> points(const std::vector<PathSeg>& segs) {
  std::vector<std::pair<float, float>> pts;
  for (const PathSeg& s : segs) {
    if (s.kind == 0 || s.kind == 1) pts.emplace_back(s.pts[0], s.pts[1]);
  }
  return pts;
}

bool same_segs(const std::vector<PathSeg>& a, const std::vector<PathSeg>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].pts != b[i].pts) return false;
  }
  return true;
}

const std::vector<std::string> kNamed = {
    "rect", "frame", "leftBrace", "flowChartProcess", "ellipse", "arc", "donut", "cloud", "flowChartConnector",
    "curvedUpArrow", "moon", "roundRect", "round1Rect", "round2SameRect", "wedgeRoundRectCallout", "verticalScroll",
    "horizontalScroll", "can", "flowChartTerminator", "line", "straightConnector1", "bentConnector2",
    "bentConnector3", "star", "star4", "star12", "star24", "heart", "triangle", "flowChartExtract", "rtTriangle",
    "flowChartMerge", "diamond", "flowChartDecision", "parallelogram", "flowChartInputOutput", "trapezoid",
    "flowChartManualOperation", "pentagon", "homePlate", "chevron", "hexagon", "octagon", "plus", "mathPlus",
    "mathMinus", "snip1Rect", "snip2SameRect", "snip2DiagRect", "foldedCorner", "rightArrow", "leftArrow", "upArrow",
    "downArrow", "leftRightArrow", "upDownArrow", "notchedRightArrow", "ribbon", "ribbon2", "noSuchShape"};

TEST(PresetGeometry, UnknownNamesAreTheRectangle) {
  const auto rect = dadedi_zod::chart::rect_path(10, 20, 300, 120);
  for (std::string_view name : {"rect", "", "roundRectangle", "Ellipse", "frame", "rightBracket", "flowChartPunchedTape"}) {
    EXPECT_TRUE(same_segs(preset_path(name, 10, 20, 300, 120, std::nullopt), rect)) << name;
  }
  EXPECT_TRUE(same_segs(preset_path("ellipse", 10, 20, 300, 120, 0.3f),
                        dadedi_zod::chart::ellipse_path(10, 20, 300, 120)));
}

TEST(PresetGeometry, AdjustValuesAndDefaults) {
  // roundRect without adjust: radius 0.16667 × 120 = 20 (first segment starts at x + r).
  auto rr = preset_path("roundRect", 0, 0, 300, 120, std::nullopt);
  ASSERT_EQ(rr.size(), 10u);
  EXPECT_NEAR(rr[0].pts[0], 20.0f, 0.01f);
  // A radius larger than the halves gives a stadium.
  EXPECT_NEAR(preset_path("roundRect", 0, 0, 300, 120, 0.9f)[0].pts[0], 60.0f, 1e-4f);

  // chevron 0.25 on 200 × 100: notch depth a·f = 25.
  const auto chev = points(preset_path("chevron", 0, 0, 200, 100, 0.25f));
  ASSERT_EQ(chev.size(), 6u);
  EXPECT_FLOAT_EQ(chev[1].first, 175.0f);
  EXPECT_FLOAT_EQ(chev[5].first, 25.0f);
  EXPECT_FLOAT_EQ(chev[5].second, 50.0f);

  struct Case {
    std::string name;
    std::optional<float> adjust;
    std::vector<std::pair<float, float>> pts;
  };
  const std::vector<Case> cases = {
      {"triangle", std::nullopt, {{50, 0}, {100, 80}, {0, 80}}},
      {"triangle", 0.0f, {{0, 0}, {100, 80}, {0, 80}}},
      {"flowChartExtract", 0.0f, {{50, 0}, {100, 80}, {0, 80}}},
      {"diamond", std::nullopt, {{50, 0}, {100, 40}, {50, 80}, {0, 40}}},
      {"parallelogram", std::nullopt, {{20, 0}, {100, 0}, {80, 80}, {0, 80}}},
      {"flowChartInputOutput", 0.5f, {{20, 0}, {100, 0}, {80, 80}, {0, 80}}},
      {"trapezoid", 0.5f, {{40, 0}, {60, 0}, {100, 80}, {0, 80}}},
      {"mathMinus", std::nullopt, {{0, 30.769201f}, {100, 30.769201f}, {100, 49.230797f}, {0, 49.230797f}}},
      {"rightArrow", std::nullopt, {{0, 20}, {60, 20}, {60, 0}, {100, 40}, {60, 80}, {60, 60}, {0, 60}}},
      {"upArrow", 0.2f, {{40, 80}, {40, 40}, {0, 40}, {50, 0}, {100, 40}, {60, 40}, {60, 80}}},
      {"snip1Rect", 0.25f, {{0, 0}, {80, 0}, {100, 20}, {100, 80}, {0, 80}}},
  };
  for (const Case& c : cases) {
    const auto got = points(preset_path(c.name, 0, 0, 100, 80, c.adjust));
    ASSERT_EQ(got.size(), c.pts.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first, c.pts[i].first, 1e-3f) << c.name << " point " << i;
      EXPECT_NEAR(got[i].second, c.pts[i].second, 1e-3f) << c.name << " point " << i;
    }
  }
}

TEST(PresetGeometry, Stars) {
  const auto star5 = preset_path("star5", 0, 0, 200, 100, std::nullopt);
  EXPECT_TRUE(same_segs(star5, preset_path("star", 0, 0, 200, 100, std::nullopt)));
  EXPECT_TRUE(same_segs(star5, preset_path("starX", 0, 0, 200, 100, std::nullopt)));
  EXPECT_TRUE(same_segs(star5, preset_path("star+", 0, 0, 200, 100, std::nullopt)));
  EXPECT_TRUE(same_segs(star5, preset_path("star99999999999999999999999", 0, 0, 200, 100, std::nullopt)));
  EXPECT_EQ(star5.size(), 11u);
  // First point top centre; inner points at 2q of the half sizes (q = 0.19 is the adjust value
  // of a five-point star, whose inner radius is 0.38 of the outer one).
  EXPECT_FLOAT_EQ(star5[0].pts[0], 100.0f);
  EXPECT_FLOAT_EQ(star5[0].pts[1], 0.0f);
  auto inner = [](const std::vector<PathSeg>& s) {
    return std::hypot((s[1].pts[0] - 100) / 100, (s[1].pts[1] - 50) / 50);
  };
  EXPECT_NEAR(inner(star5), 0.38f, 1e-5f);
  EXPECT_NEAR(inner(preset_path("star4", 0, 0, 200, 100, std::nullopt)), 0.38f, 1e-5f);
  EXPECT_NEAR(inner(preset_path("star12", 0, 0, 200, 100, std::nullopt)), 0.84f, 1e-5f);
  EXPECT_NEAR(inner(preset_path("star5", 0, 0, 200, 100, 0.25f)), 0.5f, 1e-5f);
  EXPECT_EQ(preset_path("star+12", 0, 0, 200, 100, std::nullopt).size(), 25u);
  // Zero points: only a close.
  const auto none = preset_path("star0", 0, 0, 200, 100, std::nullopt);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].kind, 3u);
}

TEST(PresetGeometry, LinesAreOpenAndEveryOtherShapeCloses) {
  for (const std::string& name : kNamed) {
    const auto segs = preset_path(name, 5, 5, 100, 60, std::nullopt);
    ASSERT_FALSE(segs.empty()) << name;
    const bool line = name == "line" || name == "straightConnector1" || name.starts_with("bentConnector");
    if (line) {
      ASSERT_EQ(segs.size(), 2u) << name;
      EXPECT_EQ(segs[1].pts[0], 105.0f);
      EXPECT_EQ(segs[1].pts[1], 65.0f);
    } else {
      EXPECT_EQ(segs.back().kind, 3u) << name;
    }
  }
  // moon keeps to the left three quarters.
  float right = 0;
  for (const PathSeg& s : preset_path("moon", 0, 0, 100, 60, std::nullopt)) {
    for (int i = 0; i < 6; i += 2) right = std::max(right, s.pts[i]);
  }
  EXPECT_FLOAT_EQ(right, 75.0f);
}

TEST(CustomGeometry, PathsCommandsAndRefusals) {
  const std::string quad =
      "<a:custGeom><a:pathLst><a:path w=\"100\" h=\"100\"><a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo>"
      "<a:quadBezTo><a:pt x=\"50\" y=\"0\"/><a:pt x=\"100\" y=\"100\"/></a:quadBezTo></a:path></a:pathLst></a:custGeom>";
  auto q = cust_geom_path(quad, 0, 0, 100, 100);
  ASSERT_TRUE(q);
  ASSERT_EQ(q->segs.size(), 2u);
  EXPECT_FALSE(q->closed);
  EXPECT_NEAR(q->segs[1].pts[0], 33.33f, 0.01f);
  EXPECT_NEAR(q->segs[1].pts[1], 0.0f, 0.01f);
  EXPECT_NEAR(q->segs[1].pts[2], 66.67f, 0.01f);
  EXPECT_NEAR(q->segs[1].pts[3], 33.33f, 0.01f);
  EXPECT_EQ(q->segs[1].pts[4], 100.0f);

  // Mapped into the box, closed, guide names skipped, arcs not drawn, two paths joined.
  const std::string two =
      "<p:spPr><a:custGeom><a:avLst/><a:pathLst>"
      "<a:path w=\"10\" h=\"20\"><a:moveTo><a:pt x=\"g1\" y=\"0\"/><a:pt x=\"10\" y=\"0\"/></a:moveTo>"
      "<a:arcTo wR=\"5\" hR=\"5\" stAng=\"0\" swAng=\"90\"/><a:lnTo><a:pt x=\"10\" y=\"20\"/></a:lnTo><a:close/></a:path>"
      "<a:path w=\"1\" h=\"1\"><a:cubicBezTo><a:pt x=\"0\" y=\"0\"/><a:pt x=\"1\" y=\"0\"/><a:pt x=\"1\" y=\"1\"/>"
      "</a:cubicBezTo></a:path></a:pathLst></a:custGeom></p:spPr>";
  auto t = cust_geom_path(two, 100, 200, 50, 40);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->closed);
  ASSERT_EQ(t->segs.size(), 4u);
  EXPECT_EQ(t->segs[0].kind, 0u);
  EXPECT_EQ(t->segs[0].pts[0], 150.0f);
  EXPECT_EQ(t->segs[1].pts[1], 240.0f);
  EXPECT_EQ(t->segs[2].kind, 3u);
  EXPECT_EQ(t->segs[3].kind, 2u);
  EXPECT_EQ(t->segs[3].pts[4], 150.0f);

  for (std::string bad : {
           std::string("<a:custGeom><a:pathLst><a:path w=\"0\" h=\"10\"><a:lnTo><a:pt x=\"1\" y=\"1\"/></a:lnTo></a:path></a:pathLst></a:custGeom>"),
           std::string("<a:custGeom><a:pathLst><a:path h=\"10\"><a:lnTo><a:pt x=\"1\" y=\"1\"/></a:lnTo></a:path></a:pathLst></a:custGeom>"),
           std::string("<a:custGeom><a:pathLst><a:path w=\"10\" h=\"10\"><a:arcTo wR=\"1\" hR=\"1\" stAng=\"0\" swAng=\"1\"/></a:path></a:pathLst></a:custGeom>"),
           std::string("<a:custGeom><a:avLst/></a:custGeom>"),
           std::string("<a:prstGeom prst=\"rect\"/>"),
       }) {
    EXPECT_FALSE(cust_geom_path(bad, 0, 0, 10, 10)) << bad;
  }
  // A bad size on a later path drops the earlier path's segments too.
  EXPECT_FALSE(cust_geom_path("<a:custGeom><a:pathLst><a:path w=\"1\" h=\"1\"><a:lnTo><a:pt x=\"1\" y=\"1\"/></a:lnTo>"
                              "</a:path><a:path w=\"-1\" h=\"1\"/></a:pathLst></a:custGeom>",
                              0, 0, 10, 10));
}

TEST(StrokeQuads, BandsAroundEachPiece) {
  using dadedi_zod::chart::rect_path;
  // A closed triangle: three quads, the close adding the third side.
  const std::vector<PathSeg> tri = {{0, {0, 0}}, {1, {100, 0}}, {1, {0, 100}}, {3, {}}};
  EXPECT_EQ(stroke_path_quads(tri, 4).size(), 15u);
  // Width 0.3 draws 1 px wide: a horizontal piece spans y ∓ 0.5.
  const auto thin = stroke_path_quads({{0, {0, 10}}, {1, {50, 10}}}, 0.3f);
  ASSERT_EQ(thin.size(), 5u);
  EXPECT_FLOAT_EQ(thin[0].pts[1], 10.5f);
  EXPECT_FLOAT_EQ(thin[2].pts[1], 9.5f);
  EXPECT_EQ(stroke_path_quads({{0, {0, 10}}, {1, {50, 10}}}, NAN)[0].pts[1], 10.5f);
  // A degenerate line emits nothing; a cubic at most ten quads.
  EXPECT_TRUE(stroke_path_quads({{0, {5, 5}}, {1, {5, 5}}}, 3).empty());
  EXPECT_EQ(stroke_path_quads({{0, {0, 0}}, {2, {0, 50, 50, 50, 50, 0}}}, 3).size(), 50u);
  EXPECT_EQ(stroke_path_quads(round_rect_path(0, 0, 100, 60, 10), 2).size(), (4 + 40) * 5u);
  const Block b = stroke_block(rect_path(0, 0, 10, 10), 2, {1, 2, 3, 255});
  ASSERT_TRUE(b.get<dadedi_zod::Path>());
  EXPECT_TRUE(b.get<dadedi_zod::Path>()->nonzero);
  EXPECT_EQ(b.get<dadedi_zod::Path>()->segs.size(), 20u);
}

dadedi_zod::Render render(const std::vector<Block>& body, std::uint32_t w, std::uint32_t h) {
  dadedi_zod::PageGeom geom;
  geom.page_w = w;
  geom.page_h = h;
  dadedi_zod::DocParts parts;
  parts.body = &body;
  auto r = dadedi_zod::render_doc_parts(parts, geom);
  EXPECT_TRUE(r);
  return r ? std::move(*r) : dadedi_zod::Render{};
}

const std::uint8_t* px(const dadedi_zod::Render& r, int x, int y) { return &r.pixels[(std::size_t(y) * r.width + x) * 4]; }

TEST(StrokeQuads, OverlappingJointsStayPainted) {
  // A thick polyline folding back on itself: its pieces overlap at the joint. With the non-zero
  // rule the overlap is painted; even-odd would leave a hole there.
  const std::vector<PathSeg> fold = {{0, {20, 50}}, {1, {80, 50}}, {1, {40, 56}}};
  std::vector<Block> body = {stroke_block(fold, 20, {0, 0, 0, 255})};
  const auto r = render(body, 100, 100);
  ASSERT_EQ(r.width, 100u);
  EXPECT_LT(px(r, 70, 50)[0], 40);
  // The same through pagination, which places path blocks on its own.
  dadedi_zod::PageGeom geom;
  geom.page_w = geom.page_h = 100;
  dadedi_zod::DocParts parts;
  parts.body = &body;
  auto pages = dadedi_zod::render_doc_pages(parts, geom);
  ASSERT_TRUE(pages);
  ASSERT_FALSE(pages->empty());
  EXPECT_LT(px((*pages)[0], 70, 50)[0], 40);
  std::vector<Block> even = {Block(dadedi_zod::Path{stroke_path_quads(fold, 20), {0, 0, 0, 255}})};
  EXPECT_GT(render(even, 100, 100).pixels[(50 * 100 + 70) * 4], 200) << "the even-odd rule no longer leaves the hole";
}

// Every preset drawn at one size in a grid, filled light and outlined with a stroke band, so a
// change to any shape shows in the golden image.
TEST(PresetGeometry, GoldenTable) {
  constexpr int kCols = 10, kCell = 120, kW = 100, kH = 70;
  std::vector<Block> body;
  for (std::size_t i = 0; i < kNamed.size(); ++i) {
    const float x = float(i % kCols) * kCell + 10, y = float(i / kCols) * kCell + 25;
    auto segs = preset_path(kNamed[i], x, y, kW, kH, std::nullopt);
    body.push_back(Block(dadedi_zod::Path{segs, {120, 170, 230, 255}}));
    body.push_back(stroke_block(segs, 3, {20, 40, 90, 255}));
  }
  const int rows = int((kNamed.size() + kCols - 1) / kCols);
  const auto r = render(body, kCols * kCell, rows * kCell);
  if (const char* dir = std::getenv("ZAZA_BUILD_DIR")) {
    // A contact sheet to look at by eye.
    auto png = dadedi_zod::rgba_to_png(r.pixels, r.width, r.height);
    if (png) std::ofstream(std::string(dir) + "/pptx-presets.png", std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
  }
  golden::check(r, "pptx-presets.png");
}

}  // namespace
