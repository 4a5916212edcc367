// Floating text boxes and page-relative pictures: boxes drawn at once or stacked behind the text
// or in front of it by z, their hit boxes (also turned a quarter), and pictures positioned from
// the page top that land at their page y wherever their paragraph falls.
#include <gtest/gtest.h>

#include "doc_fixture.hpp"
#include "layout/floating.hpp"
#include "layout/pagination.hpp"

namespace pages_floating_test {

using namespace doc_fixture;

namespace {

TextBox box_with(Rgb fill, std::optional<TextBox::Z> z, float x = 200, float y = 200) {
  TextBox b;
  b.blocks = {text_para("Hộp")};
  b.fill = fill;
  b.x = x;
  b.y = y;
  b.w = 300;
  b.h = 100;
  b.z = z;
  return b;
}

// Index in the page's fills of the first fill of the given colour.
std::ptrdiff_t index_of(const std::vector<Fill>& page, Rgb c) {
  for (std::size_t k = 0; k < page.size(); ++k) {
    if (page[k].color == Rgba{c[0], c[1], c[2], 255}) return static_cast<std::ptrdiff_t>(k);
  }
  return -1;
}

}  // namespace

TEST(Floating, StackingOrder) {
  const Rgb red{200, 0, 0}, green{0, 200, 0}, blue{0, 0, 200}, grey{90, 90, 90};
  Doc doc;
  doc.header = {text_para("Đầu trang")};
  doc.body = {box_with(red, TextBox::Z{5, true}), text_para("Thân"), box_with(green, TextBox::Z{2, true}),
              box_with(blue, TextBox::Z{1, false}), box_with(grey, std::nullopt)};
  para_fixture::fonts();
  const auto pages = render_doc_pages_geom(doc.parts(), small_page(), nullptr);
  ASSERT_EQ(pages.size(), 1u);
  const auto& page = pages[0];
  Doc header_only;
  header_only.header = doc.header;
  const std::size_t band = render_doc_pages_geom(header_only.parts(), small_page(), nullptr)[0].size();
  // Behind the text, lowest z first, right after the band; in front after everything; a box
  // without z where it was met (after the body paragraph).
  EXPECT_EQ(index_of(page, green), static_cast<std::ptrdiff_t>(band));
  EXPECT_GT(index_of(page, red), index_of(page, green));
  EXPECT_GT(index_of(page, grey), index_of(page, red));
  EXPECT_GT(index_of(page, blue), index_of(page, grey));
  EXPECT_EQ(page[index_of(page, green)].segs[0].pts[1], 300);  // below the default body top + y
}

TEST(Floating, TextBoxHitBoxes) {
  TextBox turned = box_with({1, 1, 1}, std::nullopt, 100, 100);
  turned.id = 7;
  turned.w = 400;
  turned.rotation = 90;
  turned.link = "https://example.org";
  TextBox absolute = box_with({1, 1, 1}, std::nullopt, 30, 40);
  absolute.id = 8;
  absolute.x_abs = absolute.y_abs = true;
  Doc doc;
  doc.body = {text_para("Một"), turned, absolute};
  para_fixture::fonts();
  std::vector<ClusterBox> boxes;
  (void)render_doc_pages_geom(doc.parts(), small_page(), &boxes);
  std::vector<ClusterBox> tb;
  for (const auto& b : boxes) {
    if (b.text.rfind("\xEF\xBF\xBCtb:", 0) == 0) tb.push_back(b);
  }
  ASSERT_EQ(tb.size(), 2u);
  EXPECT_EQ(tb[0].text, "\xEF\xBF\xBCtb:7|https://example.org");
  EXPECT_EQ(tb[0].para, 0u);
  EXPECT_FLOAT_EQ(tb[0].x, 100 + 100 + 150);
  EXPECT_FLOAT_EQ(tb[0].y, 100 + 100 - 150);
  EXPECT_FLOAT_EQ(tb[0].w, 100);
  EXPECT_FLOAT_EQ(tb[0].h, 400);
  EXPECT_FLOAT_EQ(tb[1].x, 30);
  EXPECT_FLOAT_EQ(tb[1].y, 40);
}

TEST(Floating, PageRelativePictureKeepsItsPageY) {
  ParaImg img;
  img.pixels.assign(4 * 4, 255);
  img.px_w = img.px_h = 2;
  img.w = img.h = 50;
  img.pos = std::pair<float, float>{60, 500};
  img.y_page = true;
  Para with_pic = text_para("Ảnh");
  with_pic.images.push_back(img);
  const float lh = height_of(text_para("Một"));
  for (int before : {0, 2, 14}) {
    Doc doc;
    doc.body.assign(before, text_para("Một"));
    doc.body.push_back(with_pic);
    para_fixture::fonts();
    std::vector<ClusterBox> boxes;
    const auto pages = render_doc_pages_geom(doc.parts(), small_page(), &boxes);
    const std::uint64_t page = (before * lh + lh > 800) ? 1 : 0;
    ASSERT_GT(pages.size(), page);
    const Fill* pic = nullptr;
    for (const Fill& f : pages[page]) {
      if (f.image) pic = &f;
    }
    ASSERT_TRUE(pic) << before;
    EXPECT_FLOAT_EQ(pic->box_y, 500) << before;
    EXPECT_FLOAT_EQ(pic->box_x, 160) << before;
    bool marker = false;
    for (const auto& b : boxes) {
      if (b.text == "\xEF\xBF\xBCimg:0") {
        EXPECT_FLOAT_EQ(b.y, 500);
        marker = true;
      }
    }
    EXPECT_TRUE(marker);
  }
}

TEST(Floating, PictureMarkerBoxes) {
  ParaImg img;
  img.pos = std::pair<float, float>{0, 700};
  img.y_page = true;
  Para p;
  p.images = {ParaImg{}, img, ParaImg{}};
  std::vector<ClusterBox> boxes = {{"\xEF\xBF\xBCimg:1", 0, 0, 0, 0, 0, 5}, {"\xEF\xBF\xBCimg:+1", 0, 0, 0, 0, 0, 5},
                                   {"\xEF\xBF\xBCimg:12", 0, 0, 0, 0, 0, 5}, {"\xEF\xBF\xBCimg:0", 0, 0, 0, 0, 0, 5},
                                   {"\xEF\xBF\xBCimg:", 0, 0, 0, 0, 0, 5},   {"\xEF\xBF\xBCimg:x", 0, 0, 0, 0, 0, 5}};
  fix_page_v_boxes(boxes, Block(p));
  std::vector<float> ys;
  for (const auto& b : boxes) ys.push_back(b.y);
  EXPECT_EQ(ys, (std::vector<float>{700, 700, 5, 5, 5, 5}));
  EXPECT_TRUE(block_has_page_v(Block(p)));
  Table t;
  t.rows = {{Cell{}}};
  t.rows[0][0].blocks = {Block(p)};
  EXPECT_TRUE(block_has_page_v(Block(t)));
  EXPECT_FALSE(block_has_page_v(Block(text_para("x"))));
}

}  // namespace pages_floating_test
