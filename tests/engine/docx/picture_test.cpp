// Picture decoding: the raster formats, bitmaps inside EMF and WMF, metafile vector records drawn
// and compared with the shapes they describe, the placeholder, the size cap and reduction to the
// display size, and damaged pictures and metafiles (truncated, bit-flipped, absurd counts).
#include <gtest/gtest.h>

#include <random>

#include "docx/picture.hpp"
#include "zaza/raster/codec.hpp"

namespace docx_picture_test {

using namespace dadedi_zod::docx;
using Bytes = std::vector<std::uint8_t>;

namespace {

void le32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void le16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void rec(Bytes& out, std::uint32_t type, const Bytes& body) {
  le32(out, type);
  le32(out, static_cast<std::uint32_t>(8 + body.size()));
  out.insert(out.end(), body.begin(), body.end());
}
Bytes words(std::initializer_list<std::uint32_t> vs) {
  Bytes b;
  for (auto v : vs) le32(b, v);
  return b;
}

// An EMF header whose frame is 0..w_hmm × 0..h_hmm hundredths of a millimetre on a device of 100
// pixels per 10 mm, so one pixel is 10 frame units.
Bytes emf_header(std::int32_t w_units, std::int32_t h_units) {
  Bytes b;
  le32(b, 1);
  le32(b, 88);
  for (int i = 0; i < 4; ++i) le32(b, 0);  // bounds
  le32(b, 0);
  le32(b, 0);
  le32(b, static_cast<std::uint32_t>(w_units));
  le32(b, static_cast<std::uint32_t>(h_units));
  le32(b, 0x464D4520);  // " EMF"
  while (b.size() < 72) le32(b, 0);
  le32(b, 100);
  le32(b, 100);
  le32(b, 10);
  le32(b, 10);
  return b;
}

// A 24-bit bitmap info header and bits of w × h in one colour (bottom-up rows padded to 4).
std::pair<Bytes, Bytes> dib(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t bl) {
  Bytes head;
  le32(head, 40);
  le32(head, w);
  le32(head, h);
  le16(head, 1);
  le16(head, 24);
  for (int i = 0; i < 6; ++i) le32(head, 0);
  Bytes bits;
  const std::uint32_t stride = (w * 3 + 3) / 4 * 4;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) bits.insert(bits.end(), {bl, g, r});
    bits.resize(bits.size() + (stride - w * 3), 0);
  }
  return {head, bits};
}

// EMR_STRETCHDIBITS with the descriptor at 48: header at 80, bits after it.
Bytes stretchdibits(const Bytes& head, const Bytes& bits) {
  Bytes body;
  while (body.size() < 40) le32(body, 0);  // bytes 8..47 of the record
  le32(body, 80);
  le32(body, static_cast<std::uint32_t>(head.size()));
  le32(body, static_cast<std::uint32_t>(80 + head.size()));
  le32(body, static_cast<std::uint32_t>(bits.size()));
  while (body.size() < 72) le32(body, 0);
  body.insert(body.end(), head.begin(), head.end());
  body.insert(body.end(), bits.begin(), bits.end());
  Bytes out;
  rec(out, 81, body);
  return out;
}

Bytes eof() {
  Bytes b;
  rec(b, 14, words({0, 0, 0}));
  return b;
}

std::array<std::uint8_t, 4> px(const Picture& p, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* q = &p.rgba[(y * p.width + x) * 4];
  return {q[0], q[1], q[2], q[3]};
}
constexpr std::array<std::uint8_t, 4> kWhite{255, 255, 255, 255}, kRed{255, 0, 0, 255}, kBlack{0, 0, 0, 255},
    kGreen{0, 255, 0, 255};

}  // namespace

TEST(Picture, Placeholder) {
  const Picture p = placeholder_image();
  ASSERT_EQ(p.width, 64u);
  EXPECT_EQ(px(p, 2, 2), (std::array<std::uint8_t, 4>{205, 205, 205, 255}));
  EXPECT_EQ(px(p, 2, 3), (std::array<std::uint8_t, 4>{235, 235, 235, 255}));
  EXPECT_EQ(px(p, 0, 31), (std::array<std::uint8_t, 4>{150, 150, 150, 255}));
}

TEST(Picture, EmfBitmapsLargestFirstOnTies) {
  auto [h1, b1] = dib(4, 4, 255, 0, 0);
  auto [h2, b2] = dib(8, 8, 0, 255, 0);
  Bytes emf = emf_header(1000, 1000);
  const Bytes small = stretchdibits(h1, b1), large = stretchdibits(h2, b2);
  emf.insert(emf.end(), small.begin(), small.end());
  emf.insert(emf.end(), large.begin(), large.end());
  Bytes tail = eof();
  emf.insert(emf.end(), tail.begin(), tail.end());
  auto pic = decode_image(emf);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->width, 8u);
  EXPECT_EQ(px(*pic, 3, 3), kGreen);
  // Equal sizes: the first one.
  Bytes tie = emf_header(1000, 1000);
  auto [h3, b3] = dib(4, 4, 0, 255, 0);
  const Bytes first = stretchdibits(h1, b1), second = stretchdibits(h3, b3);
  tie.insert(tie.end(), first.begin(), first.end());
  tie.insert(tie.end(), second.begin(), second.end());
  EXPECT_EQ(px(*decode_image(tie), 1, 1), kRed);
  // A 39-byte header is not a bitmap.
  Bytes h39 = h1;
  h39.resize(39);
  h39[0] = 39;
  Bytes bad = emf_header(1000, 1000);
  const Bytes r39 = stretchdibits(h39, b1);
  bad.insert(bad.end(), r39.begin(), r39.end());
  EXPECT_FALSE(emf_bitmap(bad));
}

TEST(Picture, EmfVectorRecordsDrawTheirShapes) {
  // 200 × 100 px canvas (frame 2000 × 1000 units, 10 units a pixel).
  Bytes emf = emf_header(2000, 1000);
  rec(emf, 39, words({1, 0, 0x000000FF}));        // red brush
  rec(emf, 38, words({2, 5, 1, 0, 0}));           // null pen
  rec(emf, 37, words({1}));
  rec(emf, 37, words({2}));
  rec(emf, 42, words({0, 0, 1000, 1000}));       // ellipse in the left half
  rec(emf, 39, words({3, 0, 0x0000FF00}));        // green brush
  rec(emf, 37, words({3}));
  rec(emf, 43, words({1200, 200, 1800, 800}));   // rectangle on the right
  Bytes poly = words({0, 0, 0, 0, 3});            // bounds and count 3: a black-outlined triangle
  for (std::uint32_t v : {1000u, 100u, 1150u, 100u, 1075u, 250u}) le32(poly, v);
  rec(emf, 37, words({0x80000005}));              // null brush
  rec(emf, 37, words({0x80000007}));              // black pen, restored after the null pen
  rec(emf, 38, words({4, 0, 30, 0, 0}));          // and a black pen 3 px wide
  rec(emf, 37, words({4}));
  rec(emf, 3, poly);
  Bytes count1 = words({0, 0, 0, 0, 1, 5, 5});
  rec(emf, 3, count1);  // a count of 1 draws nothing
  Bytes tail = eof();
  emf.insert(emf.end(), tail.begin(), tail.end());
  auto pic = draw_emf(emf);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->width, 200u);
  EXPECT_EQ(pic->height, 100u);
  EXPECT_EQ(px(*pic, 50, 50), kRed);       // ellipse centre
  EXPECT_EQ(px(*pic, 3, 3), kWhite);       // outside the ellipse's corner
  EXPECT_EQ(px(*pic, 50, 1), kRed);        // no outline at the top edge
  EXPECT_EQ(px(*pic, 150, 50), kGreen);    // rectangle
  EXPECT_EQ(px(*pic, 110, 50), kWhite);
  EXPECT_GT(px(*pic, 107, 16)[1], 250);    // inside the triangle: not filled
  auto edge = px(*pic, 107, 10);           // on its top edge: stroked black
  EXPECT_LT(edge[0], 128);

  // The frame gives 4097 px: no drawing. A zero frame or zero millimetres: no drawing.
  EXPECT_FALSE(draw_emf(emf_header(40970, 100)));
  EXPECT_FALSE(draw_emf(emf_header(0, 100)));
  Bytes no_mm = emf_header(100, 100);
  no_mm[80] = no_mm[84] = 0;
  rec(no_mm, 43, words({0, 0, 50, 50}));
  EXPECT_FALSE(draw_emf(no_mm));
}

TEST(Picture, WmfRecordsAndBitmaps) {
  // Placeable header, bounds 0,0,5000,3000: a 2048 × 2048 canvas.
  Bytes w;
  le32(w, 0x9AC6CDD7);
  le16(w, 0);
  for (std::int16_t v : {0, 0, 5000, 3000}) le16(w, static_cast<std::uint16_t>(v));
  while (w.size() < 22) w.push_back(0);
  le16(w, 1);
  le16(w, 9);
  while (w.size() < 40) w.push_back(0);
  const auto record = [&w](std::uint16_t fn, std::initializer_list<std::uint16_t> params) {
    le32(w, static_cast<std::uint32_t>(3 + params.size()));
    le16(w, fn);
    for (auto p : params) le16(w, p);
  };
  record(0x02FC, {0, 0x00FF, 0, 0});          // red brush (index 0)
  record(0x02FC, {0, 0xFF00, 0, 0});          // green brush (index 1)
  record(0x012D, {0});
  record(0x041B, {1500, 2500, 0, 0});         // rectangle: bottom, right, top, left
  record(0x012D, {1});
  record(0x01F0, {1});                        // delete green: selecting it again keeps red? it stays green
  record(0x012D, {0});
  record(0x012D, {1});                        // deleted: the red brush stays
  record(0x061C, {10, 10, 3000, 5000, 1500, 2500});  // round rect drawn as a plain rectangle
  record(0, {});
  auto pic = draw_wmf(w);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->width, 2048u);
  EXPECT_EQ(pic->height, 2048u);
  EXPECT_EQ(px(*pic, 500, 500), kRed);        // (1250, 750) units
  EXPECT_EQ(px(*pic, 1500, 1500), kRed);      // (3660, 2197) units: the round rect, red brush kept
  EXPECT_EQ(px(*pic, 1500, 300), kWhite);

  // Without a placeable header the header size must be 9 words.
  Bytes plain{1, 0, 8, 0};
  plain.resize(40, 0);
  EXPECT_FALSE(draw_wmf(plain));

  // META_STRETCHDIB carrying a bitmap.
  auto [head, bits] = dib(5, 3, 0, 0, 255);
  Bytes wb;
  le16(wb, 1);
  le16(wb, 9);
  wb.resize(18, 0);
  Bytes dibb = head;
  dibb.insert(dibb.end(), bits.begin(), bits.end());
  le32(wb, static_cast<std::uint32_t>((28 + dibb.size()) / 2));
  le16(wb, 0x0F43);
  wb.resize(wb.size() + 22, 0);
  wb.insert(wb.end(), dibb.begin(), dibb.end());
  le32(wb, 3);
  le16(wb, 0);
  auto bm = decode_image(wb);
  ASSERT_TRUE(bm);
  EXPECT_EQ(bm->width, 5u);
  EXPECT_EQ(px(*bm, 2, 1), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

TEST(Picture, RasterCapAndReductionToDisplaySize) {
  // A PNG that declares 30,000 × 30,000 is refused before decoding.
  auto small = zaza::raster::encode_png(Bytes(4 * 4 * 4, 200), 4, 4, zaza::raster::Alpha::Straight);
  ASSERT_TRUE(small);
  Bytes huge = *small;
  for (int i = 0; i < 2; ++i) {
    huge[16 + 4 * i] = 0;
    huge[17 + 4 * i] = 0;
    huge[18 + 4 * i] = 0x75;
    huge[19 + 4 * i] = 0x30;
  }
  EXPECT_FALSE(decode_image(huge));
  // A 400 × 200 picture shown at 100 × 50 px keeps 100 × 50 pixels; shown larger it is unchanged.
  auto big = zaza::raster::encode_png(Bytes(400 * 200 * 4, 128), 400, 200, zaza::raster::Alpha::Straight);
  auto reduced = decode_for_display(*big, 100, 50);
  ASSERT_TRUE(reduced);
  EXPECT_EQ(reduced->width, 100u);
  EXPECT_EQ(reduced->height, 50u);
  EXPECT_EQ(decode_for_display(*big, 1000, 500)->width, 400u);
}

TEST(PictureHostile, TruncatedAndBitFlippedPicturesAndMetafiles) {
  auto png = zaza::raster::encode_png(Bytes(16 * 16 * 4, 90), 16, 16, zaza::raster::Alpha::Straight);
  auto jpg = zaza::raster::encode_jpeg(Bytes(16 * 16 * 3, 90), 16, 16, 80);
  Bytes emf = emf_header(2000, 1000);
  rec(emf, 39, words({1, 0, 0x000000FF}));
  rec(emf, 37, words({1}));
  Bytes poly = words({0, 0, 0, 0, 3, 0, 0, 500, 0, 500, 500});
  rec(emf, 3, poly);
  auto [head, bits] = dib(4, 4, 1, 2, 3);
  const Bytes sd = stretchdibits(head, bits);
  emf.insert(emf.end(), sd.begin(), sd.end());
  Bytes wmf;
  le32(wmf, 0x9AC6CDD7);
  le16(wmf, 0);
  for (std::int16_t v : {0, 0, 300, 300}) le16(wmf, static_cast<std::uint16_t>(v));
  while (wmf.size() < 22) wmf.push_back(0);
  le16(wmf, 1);
  le16(wmf, 9);
  while (wmf.size() < 40) wmf.push_back(0);
  for (std::uint16_t v : {7, 0, 0x0324, 2, 0, 0, 200, 200}) le16(wmf, v);
  for (const Bytes& good : {*png, *jpg, emf, wmf}) {
    for (std::size_t n = 0; n < good.size(); n += std::max<std::size_t>(good.size() / 97, 1)) {
      (void)decode_image(std::span(good).first(n));
    }
    std::mt19937 rng(11);
    for (int i = 0; i < 300; ++i) {
      Bytes b = good;
      for (int k = 0; k < 3; ++k) b[rng() % b.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      if (auto pic = decode_image(b)) {
        EXPECT_EQ(pic->rgba.size(), std::size_t(pic->width) * pic->height * 4);
        EXPECT_LE(std::uint64_t(pic->width) * pic->height, kMaxPicturePixels);
      }
    }
  }
  // Counts that run past their record, sizes that overflow 32 bits, negative frames.
  Bytes over = emf_header(2000, 1000);
  rec(over, 3, words({0, 0, 0, 0, 0x20000000, 1, 1}));
  rec(over, 81, words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFF0, 0xFFFFFFF0, 0xFFFFFFF0, 0xFFFFFFF0}));
  EXPECT_FALSE(draw_emf(over));
  EXPECT_FALSE(emf_bitmap(over));
  EXPECT_FALSE(draw_emf(emf_header(-5, -5)));
}

}  // namespace docx_picture_test
