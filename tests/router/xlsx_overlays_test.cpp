// The tile, extent and PDF routes with the overlays of the package: conditional formats and
// icon sets, charts and sparklines of workbooks written by xlsxwriter, through the router.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../engine/sheet/books.hpp"
#include "httpd/xlsx_session.hpp"
#include "router_app.hpp"
#include "zaza/raster/codec.hpp"

namespace h = zaza_vezuzo::httpd;
using nlohmann::json;
using router_app::App;

namespace {

// Pixels of a decoded tile within 6 of a colour, over a box in pixels.
int count(const zaza::raster::Image& img, float x0, float y0, float x1, float y1, int r0, int g0, int b0) {
  int n = 0;
  for (std::uint32_t y = static_cast<std::uint32_t>(y0); y < std::min<float>(y1, img.height); ++y) {
    for (std::uint32_t x = static_cast<std::uint32_t>(x0); x < std::min<float>(x1, img.width); ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * img.width + x) * 4;
      if (std::abs(img.rgba[i] - r0) < 6 && std::abs(img.rgba[i + 1] - g0) < 6 && std::abs(img.rgba[i + 2] - b0) < 6) ++n;
    }
  }
  return n;
}

constexpr float kW = 209.375f, kH = 58.333332f;

}  // namespace

TEST(XlsxOverlays, TilesCarryRulesChartsAndSparklines) {
  App app;
  auto cf = books::file("cf.xlsx");
  h::Resp opened = app.upload("cf.xlsx", cf);
  ASSERT_EQ(opened.status, 200);
  // Every rule of it is drawn: nothing to tell the user.
  EXPECT_FALSE(json::parse(opened.body_text()).contains("notice")) << opened.body_text();
  h::Resp t = app.call("GET", "/xlsx-tile", "sheet=0&r0=1&c0=1&r1=10&c1=10");
  ASSERT_EQ(t.status, 200) << t.body_text();
  auto img = zaza::raster::decode(t.body);
  ASSERT_TRUE(img);
  // A6..A10 red from the cell rule; the up arrows of D8..D10 from the icon set read by the route.
  EXPECT_GT(count(*img, 0, 5 * kH, kW * 0.2f, 10 * kH, 255, 0, 0), 1000);
  EXPECT_EQ(count(*img, 0, 0, kW * 0.2f, 5 * kH, 255, 0, 0), 0);
  EXPECT_GT(count(*img, 3 * kW, 7 * kH, 3 * kW + 50, 10 * kH, 84, 175, 89), 200);

  auto ov = books::file("overlays.xlsx");
  h::Resp r = app.upload("overlays.xlsx", ov);
  ASSERT_EQ(r.status, 200);
  // The charts reach rows below the cells: the extent counts them.
  json p = json::parse(r.body_text());
  EXPECT_GT(p["extent"]["maxRow"].get<int>(), 20);
  EXPECT_EQ(p["extent"]["maxCol"], 8);
  h::Resp t2 = app.call("GET", "/xlsx-tile", "sheet=0&r0=1&c0=1&r1=30&c1=8");
  ASSERT_EQ(t2.status, 200);
  auto img2 = zaza::raster::decode(t2.body);
  ASSERT_TRUE(img2);
  EXPECT_GT(count(*img2, 4 * kW, kH, 7 * kW, 9 * kH, 0x4F, 0x81, 0xBD), 500);
  EXPECT_GT(count(*img2, 6 * kW, 7 * kH, 6 * kW + 500, 7 * kH + 125, 0x37, 0x60, 0x92), 100);
  // The picture sheet: a drawing box where the picture sits.
  ASSERT_EQ(app.call("GET", "/xlsx-sheet", "sheet=1").status, 200);
  h::Resp t3 = app.call("GET", "/xlsx-tile", "sheet=1&r0=1&c0=1&r1=6&c1=5");
  ASSERT_EQ(t3.status, 200);
  auto img3 = zaza::raster::decode(t3.body);
  ASSERT_TRUE(img3);
  EXPECT_GT(count(*img3, kW, kH, 3 * kW, 3 * kH, 150, 150, 150), 1000);
  // ... and the user is told that the picture itself is not shown.
  EXPECT_EQ(json::parse(app.call("GET", "/state").body_text())["notice"],
            "Trang tính này có hình ảnh — bản này chưa hiển thị được.");

  // The PDF of a sheet with charts: produced, and without the charts' drawing.
  h::Resp pdf = zaza_vezuzo::httpd::xlsx::pdf(ov);
  EXPECT_EQ(pdf.status, 200);
  EXPECT_EQ(pdf.content_type, "application/pdf");
}
