// Page rendering entry points: all pages on the pool match the serial rasteriser byte for byte,
// chosen pages come back ascending without duplicates with the hit boxes of every page, and
// degenerate or oversized page setups.
#include <gtest/gtest.h>

#include <set>

#include "doc_fixture.hpp"
#include "output/pages.hpp"

namespace pages_render_pages_test {

using namespace doc_fixture;

namespace {

// Breaks go between the paragraphs and not after the last, which keeps the count at three. The
// number in each text makes the pages differ.
Doc three_pages() {
  Doc doc;
  for (int k = 0; k < 3; ++k) {
    if (k) doc.body.push_back(PageBreak{});
    Para p = text_para("Trang số " + std::to_string(k + 1) + " có chữ và một khung viền");
    p.border_bottom = BorderLine{{0, 0, 200}, 4};
    doc.body.push_back(p);
  }
  doc.footer = {text_para("Trang \x01/\x02")};
  return doc;
}

std::set<std::uint64_t> box_pages(const std::vector<ClusterBox>& boxes) {
  std::set<std::uint64_t> out;
  for (const auto& b : boxes) out.insert(b.page);
  return out;
}

}  // namespace

TEST(RenderPages, ParallelMatchesSerial) {
  const Doc doc = three_pages();
  const PageGeom g = small_page();
  para_fixture::fonts();
  auto all = render_doc_pages(doc.parts(), g);
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 3u);
  // The same parts are laid out again and rasterised one by one, as the reference for the pool's
  // result.
  const Pages pages = render_doc_pages_geom(doc.parts(), g, nullptr);
  for (std::size_t k = 0; k < pages.size(); ++k) {
    auto serial = rasterize(pages[k], 1000, 1000);
    ASSERT_TRUE(serial);
    EXPECT_EQ((*all)[k].pixels, *serial) << k;
    EXPECT_EQ((*all)[k].width, 1000u);
    EXPECT_EQ((*all)[k].json, "[]");
  }
  // If the pages looked alike, the comparison above could not notice two of them swapped.
  EXPECT_NE((*all)[0].pixels, (*all)[1].pixels);

  // Many small pages on the pool come back in page order.
  Pages many;
  // Page k is 64 by 1 pixels with a single black pixel at x = k, so its position tells which page
  // it is.
  for (int k = 0; k < 64; ++k) many.push_back({rect_fill(static_cast<float>(k), 0, 1, 1, {0, 0, 0, 255}, false)});
  auto r = rasterize_pages(many, 64, 1);
  ASSERT_TRUE(r);
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ((*r)[k].pixels[k * 4], 0) << k;
    // The neighbouring pixel must still be white; for k = 63 the index wraps round to pixel 0.
    EXPECT_EQ((*r)[k].pixels[((k + 1) % 64) * 4], 255) << k;
  }
}

TEST(RenderPages, WantedPagesWithAllHitBoxes) {
  const Doc doc = three_pages();
  para_fixture::fonts();
  // Out of order, with a duplicate and an index past the end: of three pages, only 0 and 2 come
  // back.
  const std::vector<std::uint64_t> wanted = {2, 0, 0, 99};
  auto meta = render_doc_pages_meta(doc.parts(), small_page(), wanted);
  ASSERT_TRUE(meta) << meta.error();
  EXPECT_EQ(meta->page_count, 3u);
  ASSERT_EQ(meta->pages.size(), 2u);
  EXPECT_EQ(meta->pages[0].first, 0u);
  EXPECT_EQ(meta->pages[1].first, 2u);
  // Page 1 was not asked for, yet its boxes are there.
  EXPECT_EQ(box_pages(meta->boxes), (std::set<std::uint64_t>{0, 1, 2}));
  auto all = render_doc_pages(doc.parts(), small_page());
  ASSERT_TRUE(all);
  EXPECT_EQ(meta->pages[0].second.pixels, (*all)[0].pixels);
  EXPECT_EQ(meta->pages[1].second.pixels, (*all)[2].pixels);

  // With nothing wanted, no page is returned, but the layout still runs and gives the count.
  auto none = render_doc_pages_meta(doc.parts(), small_page(), {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->pages.empty());
  EXPECT_EQ(none->page_count, 3u);
}

TEST(RenderPages, DegenerateAndOversizedPages) {
  Doc doc;
  PageGeom zero;
  // A zero size is raised to one pixel each way, so the empty document still gives one page: a
  // single white pixel of four bytes.
  zero.page_w = zero.page_h = 0;
  auto r = render_doc_pages(doc.parts(), zero);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].width, 1u);
  EXPECT_EQ((*r)[0].pixels, std::vector<std::uint8_t>(4, 255));

  PageGeom huge;
  // Too wide to rasterise: both entry points return an error instead of pages.
  huge.page_w = 100000;
  EXPECT_FALSE(render_doc_pages(doc.parts(), huge));
  const std::vector<std::uint64_t> first = {0};
  EXPECT_FALSE(render_doc_pages_meta(doc.parts(), huge, first));
}

}  // namespace pages_render_pages_test
