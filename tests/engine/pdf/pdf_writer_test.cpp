// The PDF writer on pages of every kind of fill, read back by real readers: paths with both fill
// rules, a stroke, translucent bands, pictures with and without transparency (one of them shown
// on three pages), straight and turned text. The file must pass qpdf, draw as our raster draws
// the same fills, give the page's text to pdftotext, embed its fonts with ToUnicode maps and
// store each picture once.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../pages/doc_fixture.hpp"
#include "output/pdf_writer.hpp"
#include "output/raster.hpp"
#include "output/slide_text.hpp"
#include "pdf_checks.hpp"

using namespace doc_fixture;
using namespace pdf_readers;

namespace {

constexpr std::uint32_t kSide = 1200;

Seg mv(float x, float y) { return Seg{0, {x, y}}; }
Seg ln(float x, float y) { return Seg{1, {x, y}}; }
Seg close_seg() { return Seg{4, {}}; }

// Two squares one inside the other, traced the same way round: a ring with even-odd, a filled
// square with non-zero.
Fill squares(float x, float y, bool even_odd, Rgba c) {
  Fill f;
  for (const float inset : {0.0f, 40.0f}) {
    const float a = x + inset, b = y + inset, s = 200 - 2 * inset;
    for (const Seg& seg : {mv(a, b), ln(a + s, b), ln(a + s, b + s), ln(a, b + s), close_seg()}) f.segs.push_back(seg);
  }
  f.even_odd = even_odd;
  f.color = c;
  return f;
}

// Premultiplied pixels: `sharp` a flat four-colour pattern, else a noisy photograph-like one;
// with `alpha` the right half fades out.
Fill picture(float x, float y, bool sharp, bool alpha) {
  Fill f;
  f.img_w = 160;
  f.img_h = 120;
  std::vector<std::uint8_t> px(std::size_t{f.img_w} * f.img_h * 4);
  std::uint32_t seed = 7;
  for (std::uint32_t r = 0; r < f.img_h; ++r) {
    for (std::uint32_t c = 0; c < f.img_w; ++c) {
      std::uint8_t* p = px.data() + (std::size_t{r} * f.img_w + c) * 4;
      seed = seed * 1103515245u + 12345u;
      if (sharp) {
        const bool a = (r / 30 + c / 40) % 2 != 0;
        p[0] = a ? 200 : 20, p[1] = a ? 40 : 160, p[2] = c < 80 ? 60 : 220;
      } else {
        p[0] = static_cast<std::uint8_t>(c + (seed >> 28));
        p[1] = static_cast<std::uint8_t>(r * 2 + (seed >> 27 & 15));
        p[2] = static_cast<std::uint8_t>(128 + (seed >> 26 & 31));
      }
      p[3] = 255;
      if (alpha && c >= 80) {
        const unsigned a = 255 - (c - 80) * 3;
        p[3] = static_cast<std::uint8_t>(a);
        for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(p[k] * a / 255);
      }
    }
  }
  f.image = std::move(px);
  f.box_x = x;
  f.box_y = y;
  f.box_w = 320;
  f.box_h = 240;
  return f;
}

Pages every_kind() {
  Doc doc;
  doc.body.push_back(text_para("Chữ thẳng hàng trên trang", 48));
  TextBox box;
  box.x = 650;
  box.y = 150;
  box.w = 450;
  box.h = 150;
  box.x_abs = box.y_abs = true;
  box.rotation = 30;
  box.blocks = {Block(text_para("Chữ xoay nghiêng", 48))};
  doc.body.push_back(box);
  doc.body.push_back(PageBreak{});
  doc.body.push_back(text_para("Trang hai", 48));
  doc.body.push_back(PageBreak{});
  doc.body.push_back(text_para("Trang ba", 48));
  PageGeom g;
  g.page_w = g.page_h = kSide;
  g.margin_left = g.margin_right = g.margin_top = g.margin_bottom = 100;
  Pages pages = render_doc_pages_geom(doc.parts(), g, nullptr);

  std::vector<Fill>& first = pages.at(0);
  first.push_back(squares(100, 400, true, {30, 90, 200, 255}));
  first.push_back(squares(350, 400, false, {30, 90, 200, 255}));
  Fill stroke;
  stroke.segs = {mv(620, 420), ln(760, 600), ln(900, 420), ln(1040, 600)};
  stroke.stroke = 12;
  stroke.color = {200, 30, 30, 255};
  first.push_back(stroke);
  // A gradient as bands, and a translucent band over it.
  for (int k = 0; k < 16; ++k) {
    first.push_back(rect_fill(100 + 60.0f * k, 680, 60, 80, {static_cast<std::uint8_t>(k * 16), 120, 200, 255}, false));
  }
  first.push_back(rect_fill(100, 700, 960, 40, {255, 255, 0, 128}, false));
  first.push_back(picture(100, 820, false, false));
  first.push_back(picture(460, 820, false, true));
  for (std::vector<Fill>& p : pages) p.push_back(picture(820, 820, true, false));
  return pages;
}

std::size_t count(const std::vector<std::uint8_t>& bytes, std::string_view what) {
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t n = 0;
  for (auto at = all.find(what); at != std::string_view::npos; at = all.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(PdfWriter, EveryKindOfFill) {
  para_fixture::fonts();
  const Pages pages = every_kind();
  ASSERT_EQ(pages.size(), 3u);
  const std::vector<std::uint8_t> bytes = pdf_of_pages(pages, kSide, kSide);
  const Dir dir;
  const fs::path pdf = dir.write("kinds.pdf", bytes);
  expect_valid(pdf);
  EXPECT_FALSE(font_rows(pdf).empty());

  // One picture object each: the photograph (JPEG), the translucent one and its mask, and the
  // flat one that every page shows.
  EXPECT_EQ(count(bytes, "/Subtype /Image"), 4u);
  EXPECT_EQ(count(bytes, "/DCTDecode"), 1u);
  EXPECT_EQ(count(bytes, "/SMask"), 1u);

  expect_in_order(pdftotext(pdf, 1), {"Chữ thẳng hàng trên trang"});
  // Turned text, in the order the page writes it (poppler's reading order cuts diagonal lines).
  const Cmd raw = run("pdftotext -raw -enc UTF-8 -f 1 -l 1 " + pdf.string() + " -");
  expect_in_order(raw.out, {"Chữ thẳng hàng trên trang", "Chữ xoay nghiêng"});
  expect_in_order(pdftotext(pdf, 2), {"Trang hai"});
  expect_in_order(pdftotext(pdf, 3), {"Trang ba"});

  for (std::uint64_t p = 0; p < pages.size(); ++p) {
    const auto ours = rasterize(pages[p], kSide, kSide);
    ASSERT_TRUE(ours);
    const auto [mean, far] = compare_page(dir, pdf, p, *ours, kSide, kSide);
    EXPECT_LT(mean, 1.0) << "mean channel difference, page " << p;
    EXPECT_LT(far, 0.003) << "share of channels off by more than half, page " << p;
  }
}

TEST(PdfWriter, BlankAndLegacyTextPages) {
  // No page at all still gives a valid file of one blank page.
  const Dir dir;
  const fs::path blank = dir.write("blank.pdf", pdf_of_pages({}, 850, 1100));
  expect_valid(blank);
  const Cmd info = run("pdfinfo " + blank.string());
  EXPECT_NE(words(info.out).find("Pages: 1 "), std::string::npos) << info.out;
  EXPECT_NE(words(info.out).find("204 x 264 pts"), std::string::npos) << info.out;

  // A legacy slide's text page: drawn in its one face, and searchable.
  PageGeom g;
  g.page_w = 1280;
  g.page_h = 960;
  g.margin_left = g.margin_right = 72;
  g.margin_top = g.margin_bottom = 64;
  const std::string text = "Bài giảng môn Toán\nChương một: tập hợp và ánh xạ";
  const fs::path pdf = dir.write("legacy.pdf", pdf_of_pages({{text_page_fill(text, g, 26)}}, g.page_w, g.page_h));
  expect_valid(pdf);
  EXPECT_EQ(font_rows(pdf).size(), 1u);
  expect_in_order(pdftotext(pdf), {"Bài giảng môn Toán", "Chương một: tập hợp và ánh xạ"});
  const Render page = render_page(text, g, 26);
  const auto [mean, far] = compare_page(dir, pdf, 0, page.pixels, page.width, page.height);
  EXPECT_LT(mean, 1.0);
  EXPECT_LT(far, 0.003);
}
