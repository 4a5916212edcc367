// Fonts of the engine module: no face is compiled in, the caller brings every file (the font
// pack, then device fonts).
#include <new>
#include <span>
#include <vector>

#include "buffers.hpp"
#include "exports.hpp"
#include "layout/fonts.hpp"
#include "zaza/text/opentype.hpp"

namespace {

namespace dz = dadedi_zod;
using zaza::wasm::InBuf;

InBuf FONT_IN;
std::uint64_t FONT_COUNT = 0;

constexpr std::uint64_t kMaxFont = 1ull << 30;  // HarfBuzz blobs are 32-bit; real fonts are far smaller

bool usable_font(std::span<const std::uint8_t> font) {
  if (font.empty() || font.size() > kMaxFont) return false;
  const std::uint32_t faces = zaza::text::ot::face_count(font);
  for (std::uint32_t i = 0; i < faces; ++i) {
    if (zaza::text::ot::face_info(font, i)) return true;
  }
  return false;
}

}  // namespace

std::uint8_t* font_in_reserve(std::uint32_t len) { return FONT_IN.reserve(len); }

std::uint32_t font_commit(std::uint32_t len) {
  std::span<const std::uint8_t> font;
  if (!FONT_IN.take(len, font) || !usable_font(font)) return 0;
  try {
    // A file already registered is not added again; the count stays.
    const std::uint64_t n = dz::register_device_font(std::vector<std::uint8_t>(font.begin(), font.end()));
    if (n > 0) FONT_COUNT = n;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  FONT_IN.reserve(0);
  return zaza::wasm::len32(FONT_COUNT);
}
