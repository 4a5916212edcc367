// Shapes one line of text with a caller-given font and rasterises it to PNG: HarfBuzz shaping,
// glyph outlines filled with cairo, libpng encoding. The same source is built into engine.wasm
// and into the native tools/wasm-parity, so the two outputs can be compared byte for byte.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "zaza/base/result.hpp"

namespace zaza::wasm {

// The font is TrueType/OpenType bytes; size_px is the em size in pixels (1–1000). The picture
// is black text on white with a wavy underline, its size fitted to the shaped line.
zaza::base::Result<std::vector<std::uint8_t>> text_png(std::span<const std::uint8_t> font,
                                                       std::string_view text,
                                                       std::uint32_t size_px);

}  // namespace zaza::wasm
