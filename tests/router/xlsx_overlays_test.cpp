// The tile, extent and PDF routes with the overlays of the package: conditional formats and
// icon sets, charts and sparklines of workbooks written by xlsxwriter, through the router.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include <fmt/format.h>

#include "../engine/sheet/books.hpp"
#include "../engine/sheet/extent_rows.hpp"
#include "httpd/xlsx_session.hpp"
#include "router_app.hpp"
#include "zaza/raster/codec.hpp"

namespace router_xlsx_overlays_test {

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

  // openpyxl writes its drawing and chart parts unprefixed: the chart is drawn with the cells'
  // values (it caches none) and the picture is announced.
  h::Resp op = app.upload("openpyxl.xlsx", books::file("openpyxl.xlsx"));
  ASSERT_EQ(op.status, 200);
  EXPECT_EQ(json::parse(op.body_text())["extent"]["maxCol"], 12);
  h::Resp t4 = app.call("GET", "/xlsx-tile", "sheet=0&r0=1&c0=1&r1=16&c1=12");
  ASSERT_EQ(t4.status, 200);
  auto img4 = zaza::raster::decode(t4.body);
  ASSERT_TRUE(img4);
  EXPECT_GT(count(*img4, 3 * kW, kH, 12 * kW, 16 * kH, 0x4F, 0x81, 0xBD), 500);
  ASSERT_EQ(app.call("GET", "/xlsx-sheet", "sheet=1").status, 200);
  EXPECT_EQ(json::parse(app.call("GET", "/state").body_text())["notice"],
            "Trang tính này có hình ảnh — bản này chưa hiển thị được.");
  // A chart sheet opened first: its values come from the data sheet, not visited yet.
  ASSERT_EQ(app.upload("cross_sheet.xlsx", books::file("cross_sheet.xlsx")).status, 200);
  h::Resp t5 = app.call("GET", "/xlsx-tile", "sheet=1&r0=1&c0=1&r1=16&c1=12");
  ASSERT_EQ(t5.status, 200);
  auto img5 = zaza::raster::decode(t5.body);
  ASSERT_TRUE(img5);
  EXPECT_GT(count(*img5, kW, kH, 12 * kW, 16 * kH, 0x4F, 0x81, 0xBD), 500);

  // The PDF of a sheet with charts: produced, and without the charts' drawing.
  h::Resp pdf = zaza_vezuzo::httpd::xlsx::pdf(ov);
  EXPECT_EQ(pdf.status, 200);
  EXPECT_EQ(pdf.content_type, "application/pdf");
}

namespace {

// The workbooks of tests/router/extent_books.py (openpyxl), written into a folder of this process.
std::string extent_books() {
  static const std::string d = [] {
    const char* build = std::getenv("ZAZA_BUILD_DIR");
    std::string path = std::string(build ? build : "/tmp") + "/test-books/extent-" + std::to_string(getpid());
    const std::string cmd = "mkdir -p '" + path + "' && /usr/bin/python3 '" + ZAZA_SOURCE_DIR +
                            "/tests/router/extent_books.py' '" + path + "'";
    return std::system(cmd.c_str()) == 0 ? path : std::string();
  }();
  return d;
}

using extent_rows::row_box;

// The size of the tile the route paints over a range.
std::pair<std::uint32_t, std::uint32_t> tile_size(App& app, std::uint32_t r0, std::uint32_t c0, std::uint32_t r1,
                                                  std::uint32_t c1) {
  h::Resp t = app.call("GET", "/xlsx-tile", fmt::format("r0={}&c0={}&r1={}&c1={}", r0, c0, r1, c1));
  if (t.status != 200) return {0, 0};
  auto img = zaza::raster::decode(t.body);
  return img ? std::pair{img->width, img->height} : std::pair<std::uint32_t, std::uint32_t>{0, 0};
}

// What the painter makes of a length: a raster at least one pixel wide.
std::uint32_t px(double v) { return static_cast<std::uint32_t>(std::llround(std::max(v, 1.0))); }

}  // namespace

// The extent a workbook opens with is taken from its records, not from painting it; it must
// still be what painting gives: the used range as one tile is "w" by "h", every row and column
// painted alone is as tall or as wide as the extent places it, and what openpyxl reads of the
// file (heights in points, hidden rows and columns, custom widths) shows in it.
TEST(XlsxOverlays, ExtentEqualsThePaintedGrid) {
  const std::string dir = extent_books();
  ASSERT_FALSE(dir.empty());
  struct Case {
    std::string file;
    std::uint32_t max_col, max_row;  // 0: only more than the cells
  };
  const Case cases[] = {
      {dir + "/sizes.xlsx", 6, 150},
      // A merge from the last stored cell reaches past it; the cells it covers hold nothing.
      {dir + "/edge_merge.xlsx", 4, 40},
      // A picture on a sheet holding cells is not drawn (the sheet's notice says so), so not counted.
      {dir + "/picture_past.xlsx", 3, 10},
      // openpyxl's one-cell anchors give the size in EMU: the chart at F20 ends in N34, the
      // 40 × 30 px picture at C4 in D5.
      {dir + "/chart_past.xlsx", 14, 34},
      {dir + "/picture_only.xlsx", 4, 5},
      // xlsxwriter's charts below the cells (a two-cell anchor each).
      {books::dir() + "/overlays.xlsx", 8, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    App app;
    std::ifstream in(k.file, std::ios::binary);
    const h::Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(bytes.empty());
    h::Resp opened = app.upload("book.xlsx", bytes);
    ASSERT_EQ(opened.status, 200) << opened.body_text();
    const json e = json::parse(opened.body_text())["extent"];
    const std::uint32_t cols = e["maxCol"], rows = e["maxRow"];
    EXPECT_EQ(cols, k.max_col);
    if (k.max_row) EXPECT_EQ(rows, k.max_row);
    else EXPECT_GT(rows, 20u);
    ASSERT_EQ(e["cols"].size(), cols);

    // The whole used range painted at once, and a request past it clamped to it.
    EXPECT_EQ(tile_size(app, 1, 1, rows, cols), std::pair(px(e["w"]), px(e["h"])));
    EXPECT_EQ(tile_size(app, 1, 1, rows + 50, cols + 5), std::pair(px(e["w"]), px(e["h"])));
    // Each column and each row alone; their edges follow one another to the totals.
    double x = 0;
    for (std::uint32_t c = 1; c <= cols; ++c) {
      const json& col = e["cols"][c - 1];
      EXPECT_EQ(col["c"], c);
      EXPECT_NEAR(col["x"].get<double>(), x, 0.1 * c) << c;
      EXPECT_EQ(tile_size(app, 1, c, 1, c).first, px(col["w"])) << c;
      x += col["w"].get<double>();
    }
    EXPECT_NEAR(x, e["w"].get<double>(), 0.1 * cols);
    // Rows painted alone: those the extent lists, the rows next to them, and every tenth.
    std::set<std::uint32_t> painted{1, rows};
    for (const json& row : e["rows"]) {
      const std::uint32_t r = row["r"];
      painted.insert({r - 1, r, r + 1});
    }
    double y = 0;
    for (std::uint32_t r = 1; r <= rows; ++r) {
      const auto [top, height] = row_box(e, r);
      EXPECT_NEAR(top, y, 0.1) << r;
      if (painted.contains(r) || r % 10 == 0) EXPECT_EQ(tile_size(app, r, 1, r, 1).second, px(height)) << r;
      y = top + height;
    }
    EXPECT_NEAR(y, e["h"].get<double>(), 0.1);
    if (k.file.ends_with("sizes.xlsx")) EXPECT_GT(row_box(e, 120).second, 1.5 * e["rowH"].get<double>());  // wrapped

    // What openpyxl reads of the same file.
    std::ifstream facts_in(k.file.substr(0, k.file.size() - 5) + ".json");
    if (!facts_in) continue;  // xlsxwriter's book: no facts written beside it
    const json facts = json::parse(facts_in);
    for (const auto& [row, points] : facts["heights"].items()) {
      EXPECT_NEAR(row_box(e, std::stoul(row)).second, points.get<double>() * 300 / 72, 0.1) << row;
    }
    for (const json& row : facts["hidden_rows"]) EXPECT_EQ(row_box(e, row.get<std::uint32_t>()).second, 0.0);
    for (const json& col : facts["hidden_cols"]) EXPECT_EQ(e["cols"][col.get<std::uint32_t>() - 1]["w"], 0.0);
    const double normal = e["cols"][0]["w"];
    for (const auto& [col, chars] : facts["widths"].items()) {
      // Widths go with the characters the file gives, against column A's default 8.43.
      EXPECT_NEAR(e["cols"][std::stoul(col) - 1]["w"].get<double>() / normal, chars.get<double>() / 8.43, 0.15) << col;
    }
  }
}

}  // namespace router_xlsx_overlays_test
