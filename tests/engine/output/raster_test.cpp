// Page rasterising: white pages, fill order and blending, images, skipped paths, border-band
// snapping and de-duplication, PNG encoding, and whole pages set in code compared with goldens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "layout/flow.hpp"
#include "../common/golden.hpp"
#include "output/raster.hpp"
#include "zaza/raster/codec.hpp"

using namespace dadedi_zod;

namespace {

struct Env {
  Env(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~Env() { unsetenv(name_); }
  const char* name_;
};

struct Page {
  std::vector<std::uint8_t> px;
  std::uint32_t w;
  std::uint8_t r(int x, int y) const { return px[(static_cast<std::size_t>(y) * w + x) * 4]; }
  std::uint8_t a(int x, int y) const { return px[(static_cast<std::size_t>(y) * w + x) * 4 + 3]; }
};

Page paint(const std::vector<Fill>& fills, std::uint32_t w = 500, std::uint32_t h = 60) {
  auto px = rasterize(fills, w, h);
  EXPECT_TRUE(px) << px.error();
  return Page{px ? *px : std::vector<std::uint8_t>(std::size_t{w} * h * 4), w};
}

Fill rule(float x, float y, float w, float h, Rgba c = {0, 0, 0, 255}) { return rect_fill(x, y, w, h, c, true); }

// A fill of the given outline, stroked when `stroke` is positive.
Fill path(std::vector<Seg> segs, Rgba c, float stroke = 0) {
  Fill f;
  f.segs = std::move(segs);
  f.color = c;
  f.stroke = stroke;
  return f;
}

}  // namespace

TEST(Rasterize, WhitePagesBlendingImagesAndBadPaths) {
  auto empty = rasterize({}, 7, 3);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, std::vector<std::uint8_t>(7 * 3 * 4, 255));

  // Later fills paint over earlier ones; half-transparent colour blends and stays opaque.
  std::vector<Fill> fills = {rect_fill(0, 0, 10, 10, {255, 0, 0, 255}, false),
                             rect_fill(0, 0, 10, 10, {0, 0, 255, 128}, false)};
  Page p = paint(fills, 20, 20);
  EXPECT_NEAR(p.r(5, 5), 127, 2);
  EXPECT_EQ(p.a(5, 5), 255);
  EXPECT_EQ(p.r(15, 15), 255);

  // An image is drawn into its box; one with a wrong byte count is skipped but its path still
  // paints; a path with a non-finite point is skipped and the rest of the page is painted.
  Fill img;
  img.image = std::vector<std::uint8_t>{0, 255, 0, 255};
  img.img_w = img.img_h = 1;
  img.box_x = 0;
  img.box_y = 0;
  img.box_w = 10;
  img.box_h = 10;
  Fill bad = img;
  bad.image->pop_back();
  bad.box_x = 10;
  bad.segs = rect_fill(10, 10, 10, 10, {0, 0, 0, 255}, false).segs;
  bad.color = {0, 0, 0, 255};
  Fill nan = rect_fill(0, 10, 10, 10, {0, 0, 0, 255}, false);
  nan.segs[1].pts[0] = NAN;
  p = paint({img, bad, nan}, 20, 20);
  EXPECT_EQ(p.px[(5 * 20 + 5) * 4 + 1], 255);
  EXPECT_EQ(p.r(5, 5), 0);
  EXPECT_EQ(p.r(15, 5), 255);   // the broken image drew nothing
  EXPECT_EQ(p.r(15, 15), 0);    // but its path did
  EXPECT_EQ(p.r(5, 15), 255);   // the NaN path was skipped

  // Even-odd leaves the inner square of two nested ones empty; non-zero fills it.
  Fill ring;
  append_rect(ring.segs, 0, 0, 20, 20);
  append_rect(ring.segs, 5, 5, 10, 10);
  ring.color = {0, 0, 0, 255};
  ring.even_odd = true;
  EXPECT_EQ(paint({ring}, 20, 20).r(10, 10), 255);
  ring.even_odd = false;
  EXPECT_EQ(paint({ring}, 20, 20).r(10, 10), 0);

  // Strokes: width 4 around a square paints its edge, not its inside.
  Fill stroke = rect_fill(5, 5, 30, 30, {0, 0, 0, 255}, false);
  stroke.stroke = 4;
  p = paint({stroke}, 40, 40);
  EXPECT_EQ(p.r(5, 20), 0);
  EXPECT_EQ(p.r(20, 20), 255);

  // Sizes the canvas cannot take fail instead of allocating.
  EXPECT_FALSE(rasterize({}, 0, 10));
  EXPECT_FALSE(rasterize({}, 20001, 10));
  EXPECT_FALSE(rasterize({}, 20000, 20000));
}

TEST(Rasterize, BorderSnapping) {
  struct Case {
    const char* name;
    Fill fill;
    std::vector<std::pair<int, int>> black, white;  // pixels expected fully black / white
    std::pair<int, int> partial;                    // a pixel expected grey (-1: none)
  };
  Fill vertical_first;
  vertical_first.is_rule = true;
  vertical_first.color = {0, 0, 0, 255};
  vertical_first.segs = {{0, {100, 10.3f}}, {1, {100, 10.7f}}, {1, {400, 10.7f}}, {1, {400, 10.3f}}, {4, {}}};
  const std::vector<Case> cases = {
      {"thin horizontal band to rows 10-11", rule(100, 10.3f, 300, 0.4f), {{200, 10}, {100, 10}, {399, 10}},
       {{200, 9}, {200, 11}, {99, 10}, {400, 10}}, {-1, -1}},
      {"vertical band 5.5-7.5 to columns 6-8", rule(5.5f, 20, 2, 30), {{6, 30}, {7, 30}}, {{5, 30}, {8, 30}}, {-1, -1}},
      {"4.4 thick stays", rule(100, 10.3f, 300, 4.4f), {{200, 12}}, {}, {200, 10}},
      {"square stays", rule(100.5f, 10.5f, 3, 3), {}, {}, {100, 10}},
      {"vertical edge first stays", vertical_first, {}, {}, {200, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page p = paint({c.fill});
    for (auto [x, y] : c.black) EXPECT_EQ(p.r(x, y), 0) << x << "," << y;
    for (auto [x, y] : c.white) EXPECT_EQ(p.r(x, y), 255) << x << "," << y;
    if (c.partial.first >= 0) {
      EXPECT_GT(p.r(c.partial.first, c.partial.second), 0);
      EXPECT_LT(p.r(c.partial.first, c.partial.second), 255);
    }
  }
  // Switched off, the thin band is painted where it lies: one grey row.
  Env off("ZAZA_BSNAP_OFF", "");
  Page p = paint({rule(100, 10.3f, 300, 0.4f)});
  EXPECT_GT(p.r(200, 10), 0);
  EXPECT_LT(p.r(200, 10), 255);
}

TEST(Rasterize, BorderDeduplication) {
  const Rgba half{0, 0, 0, 128};
  // Two bands on one row; the second starts `start` px along and reaches x = 500.
  auto second_painted = [&](float start) {
    Page p = paint({rule(100, 10, 200, 1, half), rule(start, 10, 500 - start, 1, half)});
    return p.r(450, 10) != 255;
  };
  EXPECT_FALSE(second_painted(299));    // overlap 1 px: dropped
  EXPECT_TRUE(second_painted(299.5f));  // overlap exactly 0.5: both painted
  EXPECT_TRUE(second_painted(300));
  // A repeated band is painted once, so a shared edge is not darker.
  Page twice = paint({rule(100, 10, 200, 1, half), rule(100, 10.2f, 200, 1, half)});
  Page once = paint({rule(100, 10, 200, 1, half)});
  EXPECT_EQ(twice.r(200, 10), once.r(200, 10));
  // Vertical bands too.
  Page v = paint({rule(50, 0, 1, 40, half), rule(50.3f, 20, 1, 40, half)});
  EXPECT_EQ(v.r(50, 50), 255);
  {
    Env off("ZAZA_BDEDUP_OFF", "");
    EXPECT_TRUE(second_painted(299));
  }
  {
    Env off("ZAZA_BSNAP_OFF", "");
    EXPECT_TRUE(second_painted(299));
  }
  Env dbg("DBG_DEDUP", "");
  testing::internal::CaptureStderr();
  paint({rule(100, 10, 200, 1, half), rule(150, 10, 200, 1, half)});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\tDEDUP h (10.0-11.0 x 150..350) vs prior (10.0, 11.0, 100.0, 300.0)\n");
}

// Pages taller than a band are painted band by band for their PNG: decoded, they are the page
// painted whole, where a fill or a stroke reaches past the band its points lie in, where rules
// are snapped and de-duplicated across a band edge, where a path starts without a move (at the
// origin), and in either colour type; a page with a picture is painted whole.
TEST(RasterizePng, PagesPaintedInBandsAreThePagesPaintedWhole) {
  const Rgba ink{30, 30, 30, 255}, blue{20, 60, 220, 255};
  Fill picture = rect_fill(40, 230, 50, 60, ink, false);
  picture.image = std::vector<std::uint8_t>{0, 255, 0, 255, 255, 0, 0, 255};
  picture.img_w = 2;
  picture.img_h = 1;
  picture.box_x = 40.3f;
  picture.box_y = 230.6f;
  picture.box_w = 50;
  picture.box_h = 60;
  struct Case {
    const char* name;
    std::vector<Fill> fills;
    int colour_type;
  };
  const std::vector<Case> cases = {
      {"rules across a band edge",
       {rule(20, 255.6f, 300, 1.2f), rule(40, 255.8f, 300, 1), rule(100, 200, 1.3f, 150), rule(20, 511.5f, 200, 0.6f)},
       0},
      {"a stroke reaching the next band by its width",
       {path({{0, {50, 250}}, {1, {300, 251}}, {1, {320, 180}}}, ink, 18)},
       0},
      {"a path that starts at the origin, without a move",
       {path({{1, {300, 600}}, {3, {200, 690, 120, 640, 100, 650}}, {4, {}}}, blue)},
       2},
      {"a curve across a band edge, beside a colour hidden by its alpha",
       {path({{0, {60, 240}}, {3, {90, 300, 140, 200, 170, 275}}, {1, {60, 270}}, {4, {}}}, ink),
        rect_fill(0, 0, 400, 700, {255, 0, 0, 0}, false)},
       0},
      {"a page with a picture", {picture, rule(20, 255.6f, 300, 1.2f, blue)}, 2},
  };
  constexpr std::uint32_t kW = 400, kH = 700;
  for (const Case& c : cases) {
    auto whole = rasterize(c.fills, kW, kH);
    auto png = rasterize_png(c.fills, kW, kH);
    ASSERT_TRUE(whole && png) << c.name;
    EXPECT_EQ((*png)[25], c.colour_type) << c.name;
    auto back = zaza::raster::decode(*png);
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(back->rgba, *whole) << c.name;
    EXPECT_NE(*whole, std::vector<std::uint8_t>(std::size_t{kW} * kH * 4, 255)) << c.name << ": nothing drawn";
  }
}

TEST(RasterizeRows, BandsOfAnyHeightAreThoseRowsOfThePagePaintedWhole) {
  constexpr std::uint32_t kW = 300, kH = 700;
  std::vector<Fill> fills = {
      path({{0, {60, 240}}, {3, {90, 300, 140, 200, 170, 275}}, {1, {60, 270}}, {4, {}}}, {30, 30, 30, 255}),
      path({{0, {20, 30}}, {1, {280, 660}}, {1, {250, 690}}, {4, {}}}, {20, 60, 220, 200}),
      path({{0, {10, 400}}, {1, {290, 401}}, {1, {200, 330}}}, {90, 90, 90, 255}, 7),
      rule(20, 255.6f, 260, 1.2f),
      rule(100, 100, 1.3f, 450),
  };
  auto whole = rasterize(fills, kW, kH);
  ASSERT_TRUE(whole);
  const std::size_t row = std::size_t{kW} * 4;
  // Heights that differ from band to band and from the canvases kept from the ones before,
  // taller and shorter, up to the whole page.
  const std::pair<std::uint32_t, std::uint32_t> bands[] = {{250, 40}, {0, kH}, {3, 1}, {240, 300}, {699, 1}, {100, 599}};
  for (const auto& [top, rows] : bands) {
    std::vector<std::uint8_t> got(rows * row, 7);
    ASSERT_TRUE(rasterize_rows(fills, kW, top, rows, got)) << top << " + " << rows;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole->begin() + static_cast<std::ptrdiff_t>(top * row)))
        << "rows " << top << " + " << rows;
  }
  std::vector<std::uint8_t> out(40 * row, 7);
  EXPECT_FALSE(rasterize_rows(fills, kW, 250, 41, out)) << "a buffer of another size";
  Fill picture = rect_fill(40, 230, 50, 60, {30, 30, 30, 255}, false);
  picture.image = std::vector<std::uint8_t>{0, 255, 0, 255};
  picture.img_w = picture.img_h = 1;
  picture.box_x = 40;
  picture.box_y = 260;
  picture.box_w = picture.box_h = 10;
  fills.push_back(picture);
  EXPECT_FALSE(rasterize_rows(fills, kW, 250, 40, out)) << "a picture in the band";
  EXPECT_EQ(out, std::vector<std::uint8_t>(40 * row, 7)) << "nothing written";
  ASSERT_TRUE(rasterize_rows(fills, kW, 400, 40, out)) << "a band the picture does not reach";
}

TEST(Png, RefusesBadSizesAndRoundTrips) {
  EXPECT_FALSE(rgba_to_png(std::vector<std::uint8_t>(399), 10, 10));
  EXPECT_FALSE(rgba_to_png({}, 0, 10));
  EXPECT_FALSE(rgba_to_png({}, 10, 0));
  std::vector<std::uint8_t> px(10 * 10 * 4, 255);
  px[0] = 10;
  auto png = rgba_to_png(px, 10, 10);
  ASSERT_TRUE(png);
  auto back = zaza::raster::decode(*png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 10u);
  EXPECT_EQ(back->height, 10u);
  EXPECT_EQ(back->rgba, px);
}

namespace {

StyledRun text_run(std::string text, float size, std::string font = "Liberation Serif") {
  StyledRun r;
  r.text = std::move(text);
  r.family = intern(font);
  r.font = std::move(font);
  r.size = size;
  return r;
}

Result<Render> render_body(const std::vector<Block>& body, std::uint32_t w, std::uint32_t h) {
  setenv("ZAZA_NO_SYSTEM_FONTS", "1", 1);
  setenv("ZAZA_FONTS_DIR", "/nonexistent-zaza-fonts", 1);
  PageGeom g;
  g.page_w = w;
  g.page_h = h;
  g.margin_left = g.margin_right = g.margin_top = g.margin_bottom = 20;
  DocParts parts;
  parts.body = &body;
  return render_doc_parts(parts, g);
}

}  // namespace

TEST(RenderDocParts, SizesAndRefusals) {
  DocParts parts;
  PageGeom g;
  g.page_w = 0;
  g.page_h = 0;
  auto r = render_doc_parts(parts, g);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->width, 1u);
  EXPECT_EQ(r->height, 1u);
  EXPECT_EQ(r->pixels, std::vector<std::uint8_t>(4, 255));
  EXPECT_EQ(r->json, "[]");
  g.page_w = 30000;
  g.page_h = 100;
  EXPECT_FALSE(render_doc_parts(parts, g));
}

// Vietnamese with stacked diacritics in regular, bold, italic and underlined runs.
TEST(RenderDocParts, VietnameseStylesGolden) {
  Para p;
  p.runs = {text_run("Tiếng Việt: ", 56), text_run("đậm ", 56), text_run("nghiêng ", 56), text_run("gạch chân", 56)};
  p.runs[1].bold = true;
  p.runs[2].italic = true;
  p.runs[3].underline = true;
  p.runs[3].color = {0, 60, 160};
  auto r = render_body({p}, 900, 110);
  ASSERT_TRUE(r) << r.error();
  auto png = rgba_to_png(r->pixels, r->width, r->height);
  ASSERT_TRUE(png);
  auto back = zaza::raster::decode(*png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 900u);
  EXPECT_EQ(back->height, 110u);
  golden::check(*r, "para-vietnamese-styles.png");
}

// A right tab stop with a dot leader: "Mục lục ....... 12".
TEST(RenderDocParts, TabLeaderGolden) {
  Para p;
  p.runs = {text_run("Mục lục\t12", 50, "Liberation Sans")};
  p.tabs = {{560, 2, 1}};
  auto r = render_body({p}, 620, 90);
  ASSERT_TRUE(r) << r.error();
  golden::check(*r, "para-tab-leader.png");
}
