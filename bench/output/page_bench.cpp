// One page of 40 justified Vietnamese paragraphs: layout (paragraphs, glyph emission, flow) and
// rasterising its fills, measured separately.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "layout/flow.hpp"
#include "output/raster.hpp"
#include "zaza/raster/canvas.hpp"
#include "zaza/raster/codec.hpp"

using namespace dadedi_zod;

namespace {

// Times the stages of producing one page separately, all on the same generated paragraphs. Layout
// turns the blocks into fills, the rasteriser turns the fills into pixels, and the encoders turn
// the pixels into PNG. Each benchmark that measures a later stage runs the earlier ones once
// before its timed loop, so their cost stays out of the figure. Both layout paths set the font
// environment before they ask for the font context.
std::vector<Block> page_blocks() {
  static const char* kWords[] = {"Việt", "Nam",  "người", "được", "những",  "trong", "nước", "thành",
                                 "phố",  "hội",  "nghị",  "của",  "và",     "các",   "đã",   "có",
                                 "không", "một", "năm",   "với",  "tiếng",  "nói",   "chữ",  "viết",
                                 "học",  "sinh", "trường", "lớp", "quốc",   "gia",   "kinh", "tế"};
  std::vector<Block> out;
  std::uint32_t seed = 12345;
  for (int p = 0; p < 40; ++p) {
    std::string text;
    for (int w = 0; w < 28; ++w) {
      // Unsigned arithmetic wraps at 32 bits, which gives the same word sequence on every run. The
      // index comes from the upper bits because the low bits of such a generator repeat after
      // short cycles. The first step turns 12345 into 3554416254; shifted by 16 that is 54236, and
      // modulo the 32 words it is 28, "quốc".
      seed = seed * 1103515245u + 12345u;
      if (w) text += " ";
      text += kWords[(seed >> 16) % (sizeof kWords / sizeof kWords[0])];
    }
    text += ".";
    Para para;
    StyledRun r;
    r.text = std::move(text);
    r.font = "Times New Roman";
    r.family = intern("Liberation Serif");
    // Sizes are in pixels at 300 per inch: 8 / 72 * 300 is 33.33.
    r.size = 33.333332f;  // 8 pt
    // Paragraphs 0, 7, 14, 21, 28 and 35 are bold, so the page needs two weights of the font.
    r.bold = p % 7 == 0;
    para.runs.push_back(std::move(r));
    para.align = 3;
    para.space_after = 8;
    out.push_back(std::move(para));
  }
  return out;
}

// A letter page of 8.5 by 11 inches at 300 per inch. With the margins taken off, the text is 2550
// - 2 * 200 = 2150 wide and ends at 3300 - 200 = 3100.
constexpr float kPageW = 2550, kPageH = 3300, kMargin = 200;

void set_env() {
  // The last argument overwrites a value that is already set, so the caller's shell cannot change
  // which fonts a run uses.
  setenv("ZAZA_NO_SYSTEM_FONTS", "1", 1);
  setenv("ZAZA_FONTS_DIR", "/nonexistent-zaza-fonts", 1);
}

void BM_PageLayout(benchmark::State& state) {
  set_env();
  const auto blocks = page_blocks();
  const FontContext fonts = font_context();
  for (auto _ : state) {
    // The layout context and the fills start empty in each pass, so no pass reuses what an earlier
    // one put there. The font context is shared by all passes.
    LayoutContext ctx;
    std::vector<Fill> fills;
    auto r = render_blocks(fonts, ctx, blocks, fills, nullptr, kMargin, kMargin, kPageW - 2 * kMargin, kPageH - kMargin);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(fills.data());
  }
}
BENCHMARK(BM_PageLayout)->Unit(benchmark::kMillisecond);

// The page's fills, laid out once.
std::vector<Fill> page_fills() {
  set_env();
  const auto blocks = page_blocks();
  const FontContext fonts = font_context();
  LayoutContext ctx;
  std::vector<Fill> fills;
  render_blocks(fonts, ctx, blocks, fills, nullptr, kMargin, kMargin, kPageW - 2 * kMargin, kPageH - kMargin);
  return fills;
}

void BM_PageRaster(benchmark::State& state) {
  const std::vector<Fill> fills = page_fills();
  for (auto _ : state) {
    auto px = rasterize(fills, static_cast<std::uint32_t>(kPageW), static_cast<std::uint32_t>(kPageH));
    benchmark::DoNotOptimize(px);
  }
}
BENCHMARK(BM_PageRaster)->Unit(benchmark::kMillisecond);

// The parts of painting a page as the session does: a reused canvas cleared, the fills painted,
// the PNG written; and the encoders alone on the page's pixels.
void BM_PageClear(benchmark::State& state) {
  auto canvas = zaza::raster::Canvas::create(static_cast<std::uint32_t>(kPageW), static_cast<std::uint32_t>(kPageH));
  // A triangle half a pixel in area: enough to mark the canvas as painted, while adding little to
  // the time of the clear that is being measured.
  zaza::raster::Path dot;
  dot.move_to(0, 0);
  dot.line_to(1, 0);
  dot.line_to(1, 1);
  dot.close();
  for (auto _ : state) {
    canvas->fill_path(dot, {0, 0, 0, 255}, zaza::raster::FillRule::NonZero);  // a blank canvas is not cleared again
    canvas->clear();
  }
}
BENCHMARK(BM_PageClear)->Unit(benchmark::kMillisecond);

void BM_PagePaintPng(benchmark::State& state) {
  const std::vector<Fill> fills = page_fills();
  // Keeps the size from the last pass for the counter; each pass encodes the same fills.
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = rasterize_png(fills, static_cast<std::uint32_t>(kPageW), static_cast<std::uint32_t>(kPageH));
    bytes = png->size();
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PagePaintPng)->Unit(benchmark::kMillisecond);

// Runs layout and rasterising once, so that both encoder benchmarks start from the same pixels and
// their times can be compared directly.
std::vector<std::uint8_t> page_pixels() {
  return *rasterize(page_fills(), static_cast<std::uint32_t>(kPageW), static_cast<std::uint32_t>(kPageH));
}

void BM_PagePngFast(benchmark::State& state) {
  const auto px = page_pixels();
  for (auto _ : state) {
    auto png = zaza::raster::encode_page_png(px, static_cast<std::uint32_t>(kPageW), static_cast<std::uint32_t>(kPageH));
    benchmark::DoNotOptimize(png);
  }
}
BENCHMARK(BM_PagePngFast)->Unit(benchmark::kMillisecond);

// The encoder pages used before: libpng's adaptive filters at zlib's default level, RGBA.
void BM_PagePngLibpng(benchmark::State& state) {
  const auto px = page_pixels();
  for (auto _ : state) {
    auto png = zaza::raster::encode_png(px, static_cast<std::uint32_t>(kPageW), static_cast<std::uint32_t>(kPageH),
                                        zaza::raster::Alpha::Premultiplied);
    benchmark::DoNotOptimize(png);
  }
}
BENCHMARK(BM_PagePngLibpng)->Unit(benchmark::kMillisecond);

}  // namespace
