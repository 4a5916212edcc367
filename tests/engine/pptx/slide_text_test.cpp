// Plain-text slide pages: the path JSON form, blank lines, and text cut at the bottom margin.
#include <gtest/gtest.h>

#include <string>

#include "output/slide_text.hpp"

namespace {

namespace dz = dadedi_zod;

// Checks the plain-text slide renderer through its two outputs, the path JSON and the pixels.
// legacy_page() fixes the page size and margins; inked_rows() and bands() reduce the picture to
// runs of dark rows, so that lines of text can be counted and measured without comparing images.
dz::PageGeom legacy_page() {
  dz::PageGeom g;
  g.page_w = 1280;
  g.page_h = 960;
  g.margin_left = 72;
  g.margin_top = 64;
  g.margin_right = 72;
  g.margin_bottom = 64;
  return g;
}

// Rows (y) that hold a dark pixel.
std::vector<bool> inked_rows(const dz::Render& r) {
  std::vector<bool> rows(r.height, false);
  for (std::uint32_t y = 0; y < r.height; ++y) {
    for (std::uint32_t x = 0; x < r.width; ++x) {
      // Four bytes make a pixel and only the first is tested. The cast widens the product before
      // it becomes an index.
      if (r.pixels[(static_cast<std::size_t>(y) * r.width + x) * 4] < 128) {
        rows[y] = true;
        break;
      }
    }
  }
  return rows;
}

// Bands of consecutive inked rows.
std::vector<std::pair<int, int>> bands(const std::vector<bool>& rows) {
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
    if (!rows[y]) continue;
    if (!out.empty() && out.back().second == y - 1) out.back().second = y;
    else out.push_back({y, y});
  }
  return out;
}

TEST(SlideText, PathJson) {
  std::vector<dz::Seg> segs = {{0, {1, 2}}, {1, {3.5f, 4}}, {4, {}}};
  EXPECT_EQ(dz::paths_json(segs), "[[\"M\",1,2],[\"L\",3.5,4],[\"Z\"]]");
  // The value 1e21 is there because ordinary float printing would use an exponent; the JSON must
  // spell it out in digits.
  segs = {{2, {0.1f, -2, 1e21f, 5}}, {3, {1, 2, 3, 4, 5, 6}}};
  const std::string json = dz::paths_json(segs);
  EXPECT_EQ(json.find('e'), std::string::npos) << json;
  EXPECT_EQ(json.substr(0, 14), "[[\"Q\",0.1,-2,1");
  EXPECT_EQ(dz::paths_json({}), "[]");
}

TEST(SlideText, PagesOfText) {
  const dz::Render empty = dz::render_page("", legacy_page(), 26);
  EXPECT_EQ(empty.json, "[]");
  ASSERT_EQ(empty.pixels.size(), 1280u * 960u * 4u);
  EXPECT_TRUE(bands(inked_rows(empty)).empty());

  // Two line feeds leave one empty line between the paragraphs.
  const dz::Render two = dz::render_page("Xin chào\n\nTiếp theo", legacy_page(), 26);
  EXPECT_NE(two.json, "[]");
  const auto b = bands(inked_rows(two));
  ASSERT_EQ(b.size(), 2u);
  // One line is 29.9 pixels, so the two starts should lie about 59.8 apart; the bounds are 44.85
  // and 74.75.
  const float line = 26 * 1.15f;
  EXPECT_GT(b[1].first - b[0].first, 1.5f * line);
  EXPECT_LT(b[1].first - b[0].first, 2.5f * line);

  // Forty lines: nothing below the bottom margin.
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "Dòng " + std::to_string(i + 1) + "\n";
  const dz::Render cut = dz::render_page(forty, legacy_page(), 26);
  const auto rows = inked_rows(cut);
  // The margin starts at row 896, and ten rows of slack are allowed below it.
  for (std::size_t y = 960 - 64 + 10; y < rows.size(); ++y) EXPECT_FALSE(rows[y]) << y;
  // Between the margins 832 rows are free, room for about 27 lines of 29.9, so some of the forty
  // must be missing.
  EXPECT_GT(bands(rows).size(), 20u);
  EXPECT_LT(bands(rows).size(), 40u);
}

}  // namespace
