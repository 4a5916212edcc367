// Vector PDF: the exact file of an empty document, page content operators (colour state,
// quadratic curves, strokes, pictures, skipped items), picture numbering across pages, and a
// three-page document read back by qpdf, pdfinfo and pdftoppm and compared with our raster.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "../pages/doc_fixture.hpp"
#include "readers.hpp"
#include "output/pages.hpp"
#include "output/pdf_frame.hpp"
#include "output/pdf_vector.hpp"
#include "zaza/raster/codec.hpp"

using namespace doc_fixture;
using pdf_readers::Cmd;
using pdf_readers::run;

namespace {

// Copies by iterator range, so zero bytes inside JPEG streams survive and the searches below reach
// text that comes after them.
std::string as_text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Fields not set here keep their Fill defaults; a case that needs a stroke width or the even-odd
// rule sets it on the result.
Fill path_fill(std::vector<Seg> segs, Rgba color = {0, 0, 0, 255}) {
  Fill f;
  f.segs = std::move(segs);
  f.color = color;
  return f;
}

// The buffer length is not checked against w × h × 4, which lets a test pass in a buffer that is
// too short.
Fill picture(std::vector<std::uint8_t> px, std::uint32_t w, std::uint32_t h, float x, float y, float bw, float bh) {
  Fill f;
  f.image = std::move(px);
  f.img_w = w;
  f.img_h = h;
  f.box_x = x;
  f.box_y = y;
  f.box_w = bw;
  f.box_h = bh;
  return f;
}

// n counts pixels, not bytes: solid(4, ...) gives the 16 bytes of a 2 × 2 RGBA picture.
std::vector<std::uint8_t> solid(std::uint32_t n, std::array<std::uint8_t, 4> px) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t k = 0; k < n; ++k) out.insert(out.end(), px.begin(), px.end());
  return out;
}

// Renders on a page 1000 px high. At 300 px to the inch a pixel is 0.24 pt, and y is flipped, so
// (100, 100) comes out as 24.000 216.000, from 100 × 0.24 and (1000 - 100) × 0.24. Each call
// starts with an empty picture list, so its numbering begins at /Im0.
std::string page(const std::vector<Fill>& fills, std::vector<PdfImage>* images_out = nullptr) {
  std::vector<PdfImage> images;
  auto r = pdf_vector_page(fills, 1000, images);
  if (images_out) *images_out = std::move(images);
  return r.content;
}

// The value of one "Name:   value" line of pdfinfo.
std::string info_field(const std::string& info, const std::string& name) {
  // The leading newline ties the name to the start of a line, so a label is not found inside
  // another one. A field on the very first line would not match.
  const auto at = info.find("\n" + name + ":");
  if (at == std::string::npos) return {};
  // The match covers the newline, the name and the colon, hence the 2; the padding spaces after
  // them are skipped.
  const auto start = info.find_first_not_of(' ', at + name.size() + 2);
  return info.substr(start, info.find('\n', start) - start);
}

// The process id keeps test processes running at the same time out of each other's files.
std::filesystem::path temp_dir() {
  auto d = std::filesystem::temp_directory_path() / fmt::format("zaza-pdf-test-{}", getpid());
  std::filesystem::create_directories(d);
  return d;
}

}  // namespace

TEST(PdfVector, EmptyDocumentIsExact) {
  Doc doc;
  PageGeom g;  // 2550 × 3300 px
  const std::string pdf = as_text(render_doc_pages_pdf(doc.parts(), g));
  // The cross-reference offsets are byte positions, so any change in the text before an object
  // moves them: the header is 9 bytes, object 1 is 49, and object 2 therefore starts at 58. The
  // stream's length of 1 is its single newline.
  const std::string want =
      "%PDF-1.7\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612.00 792.00] /Contents 4 0 R /Resources <<  >> >>\nendobj\n"
      "4 0 obj\n<< /Length 1 >>\nstream\n\nendstream\nendobj\n"
      "xref\n0 5\n0000000000 65535 f \n"
      "0000000009 00000 n \n0000000058 00000 n \n0000000115 00000 n \n0000000226 00000 n \n"
      "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n275\n%%EOF\n";
  EXPECT_EQ(pdf, want);
}

TEST(PdfVector, NumbersAreFixedAndRoundedFromTheFloat) {
  // The decimals come from the exact binary value. 0.0625 is a true tie and goes to the even
  // digit, 0.062, while 2.675f is stored slightly below 2.675 and gives 2.67. A small negative
  // value keeps its sign as -0.000.
  const std::vector<std::tuple<float, int, std::string>> cases = {
      {612.0f, 2, "612.00"}, {0.0625f, 3, "0.062"},  {0.0675f, 3, "0.068"}, {-1.5f, 3, "-1.500"},
      {2.675f, 2, "2.67"},   {128 / 255.0f, 4, "0.5020"}, {1e7f, 3, "10000000.000"}, {-0.0001f, 3, "-0.000"},
  };
  for (const auto& [v, d, text] : cases) EXPECT_EQ(pdf_real(v, d), text) << v;
}

TEST(PdfVector, PageContent) {
  // Segment kinds are 0 move, 1 line, 2 quadratic, 3 cubic and 4 close.
  const std::vector<Seg> tri = {{0, {0, 0}}, {1, {100, 0}}, {1, {100, 100}}, {4, {}}};
  const std::string tri_ops = "0.000 240.000 m\n24.000 240.000 l\n24.000 216.000 l\nh\n";
  Fill stroked = path_fill({{0, {0, 0}}, {1, {100, 0}}}, {0, 0, 255, 255});
  // 12.5 px × 0.24 gives the 3.000 w expected below.
  stroked.stroke = 12.5f;
  Fill eo = path_fill(tri);
  eo.even_odd = true;
  // The cm matrix places a picture by its lower left corner, so y is (1000 - 200 - 25) × 0.24 =
  // 186, and the size is 12 by 6 pt.
  Fill both = picture(solid(1, {0, 0, 0, 255}), 1, 1, 100, 200, 50, 25);
  both.segs = tri;
  struct Case {
    const char* name;
    std::vector<Fill> fills;
    std::string content;
  };
  // PDF has no quadratic operator, so each is raised to a cubic whose control points lie two
  // thirds of the way from the ends to the quadratic's control. From (0, 0) through (300, 300) to
  // (600, 0) they are (200, 200) and (400, 200), written as 48 192 and 96 192. After a close the
  // curve starts from the last point, x = 200, giving 64.000; starting from the subpath's first
  // point would give 56.000. In the overflow case both points are finite but 6e38 apart, beyond
  // the range of a float.
  const std::vector<Case> cases = {
      {"one colour set once", {path_fill(tri), path_fill(tri)},
       "0.0000 0.0000 0.0000 rg\n" + tri_ops + "f\n" + tri_ops + "f\n"},
      {"colour change and even-odd", {path_fill(tri, {255, 0, 0, 128}), eo},
       "1.0000 0.0000 0.0000 rg\n" + tri_ops + "f\n0.0000 0.0000 0.0000 rg\n" + tri_ops + "f*\n"},
      {"stroke writes rg and RG", {stroked},
       "0.0000 0.0000 1.0000 rg\n0.000 240.000 m\n24.000 240.000 l\n0.0000 0.0000 1.0000 RG 3.000 w S\n"},
      {"picture clears the colour", {path_fill(tri), picture(solid(1, {0, 0, 0, 255}), 1, 1, 100, 200, 50, 25), path_fill(tri)},
       "0.0000 0.0000 0.0000 rg\n" + tri_ops + "f\nq 12.000 0 0 6.000 24.000 186.000 cm /Im0 Do Q\n"
       "0.0000 0.0000 0.0000 rg\n" + tri_ops + "f\n"},
      {"image and path: only the picture", {both}, "q 12.000 0 0 6.000 24.000 186.000 cm /Im0 Do Q\n"},
      {"quadratic from the origin", {path_fill({{2, {300, 300, 600, 0}}})},
       "0.0000 0.0000 0.0000 rg\n48.000 192.000 96.000 192.000 144.000 240.000 c\nf\n"},
      {"close keeps the point", {path_fill({{0, {100, 100}}, {1, {200, 100}}, {4, {}}, {2, {300, 100, 400, 100}}})},
       "0.0000 0.0000 0.0000 rg\n24.000 216.000 m\n48.000 216.000 l\nh\n64.000 216.000 80.000 216.000 96.000 216.000 c\nf\n"},
      {"cubic", {path_fill({{3, {0, 0, 100, 100, 200, 0}}})},
       "0.0000 0.0000 0.0000 rg\n0.000 240.000 24.000 216.000 48.000 240.000 c\nf\n"},
      {"non-finite path left out", {path_fill({{0, {NAN, 0}}, {1, {1, 1}}})}, ""},
      {"overflowing control point left out", {path_fill({{0, {-3e38f, 0}}, {2, {3e38f, 0, 0, 0}}})}, ""},
      {"unused coordinates are not read", {path_fill({{0, {1, 2, NAN, NAN, NAN, NAN}}, {4, {NAN}}})},
       "0.0000 0.0000 0.0000 rg\n0.240 239.520 m\nh\nf\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(page(c.fills), c.content) << c.name;
}

TEST(PdfVector, Pictures) {
  // Premultiplied half-transparent red becomes (255, 127, 127); transparent becomes white.
  std::vector<std::uint8_t> px = solid(64, {128, 0, 0, 128});
  const auto transparent = solid(64, {0, 0, 0, 0});
  // At width 8, 64 pixels of each kind make rows 0 to 7 red and rows 8 to 15 transparent.
  px.insert(px.end(), transparent.begin(), transparent.end());
  auto pic = pdf_picture(picture(px, 8, 16, 0, 0, 8, 16));
  ASSERT_TRUE(pic);
  auto back = zaza::raster::decode(pic->jpeg);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->width, 8u);
  const auto& rgba = back->rgba;
  // JPEG is lossy, so the colours are compared with a tolerance.
  EXPECT_NEAR(rgba[0], 255, 3);
  EXPECT_NEAR(rgba[1], 127, 4);
  EXPECT_NEAR(rgba[2], 127, 4);
  // Byte offset of the first pixel in the last row, as far from the red half as the picture
  // allows.
  const std::size_t low = (15 * 8) * 4;
  EXPECT_GE(rgba[low], 252);
  EXPECT_GE(rgba[low + 1], 252);

  // A short buffer is left out; the next picture still takes index 0.
  std::vector<PdfImage> images;
  // Three pixels are 12 bytes, but 2 × 2 needs 16.
  const std::string c = page({picture(solid(3, {0, 0, 0, 255}), 2, 2, 0, 0, 2, 2),
                              picture(solid(4, {0, 0, 0, 255}), 2, 2, 0, 0, 2, 2)},
                             &images);
  EXPECT_EQ(images.size(), 1u);
  EXPECT_EQ(c.find("/Im1"), std::string::npos);
  EXPECT_NE(c.find("/Im0 Do"), std::string::npos);
  EXPECT_FALSE(pdf_picture(picture({}, 0, 0, 0, 0, 1, 1)));
  EXPECT_EQ(pdf_image_resources(std::vector<std::uint64_t>{}, 7), "");
  // The second argument is the object number of picture 0, so picture 2 is object 7 + 2 = 9.
  EXPECT_EQ(pdf_image_resources(std::vector<std::uint64_t>{2, 3}, 7), "/XObject << /Im2 9 0 R /Im3 10 0 R >>");
}

namespace {

// Three letter pages of text with a coloured border, a footer with page numbers and a picture
// on the second page.
Doc three_page_doc() {
  Doc doc;
  const std::string text =
      "Người Việt Nam có truyền thống hiếu học, và những bài học đầu tiên được viết bằng chữ quốc ngữ "
      "trong các trường làng của mọi miền đất nước.";
  for (int k = 0; k < 3; ++k) {
    // Breaks go between chapters only; one before the first would add a fourth page.
    if (k) doc.body.push_back(PageBreak{});
    Para head = text_para("Chương " + std::to_string(k + 1), 80);
    head.border_bottom = BorderLine{{200, 30, 30}, 6};
    doc.body.push_back(head);
    for (int j = 0; j < 4; ++j) doc.body.push_back(text_para(text, 46));
    if (k == 1) {
      Para pic = text_para("Hình: ");
      ParaImg img;
      img.px_w = img.px_h = 16;
      for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
          // Squares of 4 × 4 pixels alternate between 20 and 230, giving strong edges that show a
          // shifted or flipped picture.
          const std::uint8_t v = static_cast<std::uint8_t>((x / 4 + y / 4) % 2 ? 230 : 20);
          img.pixels.insert(img.pixels.end(), {v, 90, static_cast<std::uint8_t>(255 - v), 255});
        }
      }
      img.w = img.h = 400;
      img.anchor = pic.runs[0].text.size();
      pic.images.push_back(img);
      doc.body.push_back(pic);
    }
  }
  doc.footer = {text_para("Trang \x01/\x02", 40)};
  doc.footer_dist = 150;
  return doc;
}

PageGeom letter() {
  PageGeom g;
  // 300 px is a one-inch margin; the page size stays at the default 2550 × 3300.
  g.margin_left = g.margin_right = g.margin_top = g.margin_bottom = 300;
  return g;
}

}  // namespace

TEST(PdfVector, PicturesAreNumberedAcrossPages) {
  Doc doc;
  for (int k = 0; k < 2; ++k) {
    if (k) doc.body.push_back(PageBreak{});
    Para p = text_para("x");
    ParaImg img;
    img.px_w = img.px_h = 2;
    img.pixels = solid(4, {10, 20, 30, 255});
    img.w = img.h = 50;
    img.anchor = 1;
    // The same picture twice on each of two pages still makes four objects, as this writer does
    // not merge equal pictures.
    p.images = {img, img};
    doc.body.push_back(p);
  }
  const std::string pdf = as_text(render_doc_pages_pdf(doc.parts(), small_page()));
  // Objects 1 and 2 are the catalogue and page tree, 3 to 6 the two pages with their contents, so
  // pictures start at 7.
  EXPECT_NE(pdf.find("/Resources << /XObject << /Im0 7 0 R /Im1 8 0 R >> >>"), std::string::npos);
  EXPECT_NE(pdf.find("/Resources << /XObject << /Im2 9 0 R /Im3 10 0 R >> >>"), std::string::npos);
  // The length is left open because it depends on the JPEG encoder.
  EXPECT_NE(pdf.find("10 0 obj\n<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                     "/BitsPerComponent 8 /Filter /DCTDecode /Length "),
            std::string::npos);
  // Size is the highest object number plus one.
  EXPECT_NE(pdf.find("trailer\n<< /Size 11 /Root 1 0 R >>"), std::string::npos);
}

TEST(PdfVector, ReadersAcceptItAndItLooksLikeTheRaster) {
  // A missing tool fails the test instead of skipping it.
  if (run("command -v qpdf && command -v pdfinfo && command -v pdftoppm").status != 0) GTEST_FAIL() << "poppler/qpdf";
  const Doc doc = three_page_doc();
  const PageGeom g = letter();
  para_fixture::fonts();
  const auto pdf = render_doc_pages_pdf(doc.parts(), g);
  const auto dir = temp_dir();
  const auto file = dir / "three.pdf";
  // The temporary stream closes at the end of this statement, so the whole file is on disk before
  // qpdf opens it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(pdf.data()), pdf.size());

  const Cmd check = run("qpdf --check " + file.string());
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("No syntax or stream encoding errors found"), std::string::npos) << check.out;
  const Cmd info = run("pdfinfo " + file.string());
  EXPECT_EQ(info_field(info.out, "Pages"), "3") << info.out;
  EXPECT_EQ(info_field(info.out, "Page size"), "612 x 792 pts (letter)") << info.out;
  EXPECT_EQ(info_field(info.out, "PDF version"), "1.7") << info.out;

  // Page 2 (with the picture) at 300 dpi against our own raster of it.
  const Cmd ppm = run(fmt::format("pdftoppm -r 300 -f 2 -l 2 -png {} {}", file.string(), (dir / "p").string()));
  ASSERT_EQ(ppm.status, 0) << ppm.out;
  std::filesystem::path png;
  // pdftoppm pads the page number in its file name according to the page count, so the one PNG is
  // found by its extension.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".png") png = e.path();
  }
  ASSERT_FALSE(png.empty());
  std::ifstream in(png, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto theirs = zaza::raster::decode(bytes);
  ASSERT_TRUE(theirs) << theirs.error();
  auto ours = render_doc_pages(doc.parts(), g);
  ASSERT_TRUE(ours);
  // Index 1 is page 2, the page asked of pdftoppm.
  const Render& mine = (*ours)[1];
  // Equal sizes must be settled first, since the loop uses one index for both buffers.
  ASSERT_EQ(theirs->width, mine.width);
  ASSERT_EQ(theirs->height, mine.height);
  std::uint64_t sum = 0, far = 0, inked = 0;
  for (std::size_t i = 0; i < mine.pixels.size(); i += 4) {
    // Only red, green and blue are compared; alpha is skipped.
    for (int c = 0; c < 3; ++c) {
      const int d = std::abs(int(mine.pixels[i + c]) - int(theirs->rgba[i + c]));
      sum += d;
      far += d > 128;
    }
    inked += mine.pixels[i] < 128;
  }
  const double px = mine.pixels.size() / 4.0;
  const double mean = sum / (px * 3);
  EXPECT_GT(inked, 10000u);  // the page really holds text and the picture
  // Edge anti-aliasing and JPEG loss differ between the two rasterisers, nothing more.
  EXPECT_LT(mean, 1.0) << "mean channel difference";
  // The mean alone is a weak test on a mostly white page: with 25,245,000 channels, about 99,000
  // could be off by 255 before it reached 1.0. This limit allows about 12,600 channels off by more
  // than 128.
  EXPECT_LT(far / (px * 3), 0.0005) << "share of channels off by more than half";
  // A failed ASSERT returns earlier and leaves the PDF and PNG on disk.
  std::filesystem::remove_all(dir);
}
