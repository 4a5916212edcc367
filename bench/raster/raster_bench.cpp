// Costs that a page render pays: filling many small outlines on an A4 canvas at 300 per inch,
// encoding the page as PNG, and the picture paths (JPEG encode and decode, resize).
#include <benchmark/benchmark.h>

#include "zaza/raster/canvas.hpp"
#include "zaza/raster/codec.hpp"
#include "zaza/raster/image.hpp"

using namespace zaza::raster;

namespace {

// Times drawing and picture operations on synthetic input that needs no files. One helper fills a
// page with small curved outlines, which serves both as the fill benchmark itself and as input for
// the PNG encoder. Another computes a patterned picture for the JPEG, resize and scaled drawing
// benchmarks, each of which prepares it before its loop.
constexpr std::uint32_t kPageW = 2480, kPageH = 3508;  // A4 at 300 per inch

// A glyph-sized closed outline with curves, at (x, y).
Path glyph(float x, float y) {
  // The shape is 22 wide and 30 high and starts on its bottom edge. The second quadratic curve
  // runs back from x + 16 to x + 6 with its control point near the top, which cuts an arch out of
  // the shape; closing adds the last bottom edge.
  Path p;
  p.move_to(x, y + 30);
  p.quad_to(x + 2, y, x + 12, y);
  p.cubic_to(x + 20, y, x + 22, y + 10, x + 22, y + 30);
  p.line_to(x + 16, y + 30);
  p.quad_to(x + 12, y + 8, x + 6, y + 30);
  p.close();
  return p;
}

std::vector<std::uint8_t> page_pixels() {
  Canvas c = std::move(Canvas::create(kPageW, kPageH)).value();
  // 52 rows (y from 200 to 3260) of 80 outlines (x from 200 to 2254) make 4160 fills. A step of 26
  // leaves a gap of 4 between neighbours.
  for (float y = 200; y < 3300; y += 60) {
    for (float x = 200; x < 2280; x += 26) c.fill_path(glyph(x, y), {20, 20, 20, 255}, FillRule::NonZero);
  }
  return c.rgba();
}

Image photo(std::uint32_t w, std::uint32_t h) {
  // Widening before the multiplication keeps the byte count from wrapping at 32 bits for large
  // sizes.
  Image img{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      // The cast keeps the low 8 bits: x = 40 and y = 10 give 290, stored as 34.
      p[0] = static_cast<std::uint8_t>(x * 7 + y);
      p[1] = static_cast<std::uint8_t>(y * 3);
      p[2] = static_cast<std::uint8_t>((x ^ y) * 5);
      p[3] = 255;
    }
  }
  return img;
}

void BM_FillGlyphPage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(page_pixels());
}
BENCHMARK(BM_FillGlyphPage)->Unit(benchmark::kMillisecond);

void BM_EncodePagePng(benchmark::State& state) {
  const std::vector<std::uint8_t> px = page_pixels();
  for (auto _ : state) benchmark::DoNotOptimize(encode_png(px, kPageW, kPageH, Alpha::Premultiplied));
}
BENCHMARK(BM_EncodePagePng)->Unit(benchmark::kMillisecond);

void BM_JpegEncodeDecode(benchmark::State& state) {
  const Image img = photo(1600, 1200);
  // JPEG has no alpha channel, so the picture is flattened to RGB first, outside the timed loop.
  const std::vector<std::uint8_t> rgb = on_white(img.rgba, Alpha::Straight);
  for (auto _ : state) {
    auto jpg = encode_jpeg(rgb, img.width, img.height, 88);
    benchmark::DoNotOptimize(decode(*jpg));
  }
}
BENCHMARK(BM_JpegEncodeDecode)->Unit(benchmark::kMillisecond);

void BM_ResizeToTenth(benchmark::State& state) {
  const Image img = photo(3000, 2000);
  for (auto _ : state) benchmark::DoNotOptimize(resize(img, 300, 225));
}
BENCHMARK(BM_ResizeToTenth)->Unit(benchmark::kMillisecond);

void BM_DrawScaledImage(benchmark::State& state) {
  const Image img = photo(1600, 1200);
  // The canvas is given premultiplied pixels, so a copy is converted. With alpha at 255
  // throughout, the colours keep their values.
  std::vector<std::uint8_t> pre = img.rgba;
  premultiply(pre);
  Canvas c = std::move(Canvas::create(kPageW, kPageH)).value();
  // Each pass draws over the same canvas, enlarging 1600 by 1200 to 1800 by 1350, a factor of
  // 1.125 both ways.
  for (auto _ : state)
    benchmark::DoNotOptimize(c.draw_image({pre, img.width, img.height}, 300, 300, 1800, 1350));
}
BENCHMARK(BM_DrawScaledImage)->Unit(benchmark::kMillisecond);

}  // namespace
