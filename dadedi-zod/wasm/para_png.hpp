// Paragraphs through the real layout engine: font bytes registered with the engine's fonts,
// sample paragraphs of styled runs laid out on a page and rasterised to PNG by the engine's own
// output functions. The same source is built into engine.wasm and into the native
// tools/wasm-parity, so the two builds can be compared byte for byte.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "zaza/base/result.hpp"

namespace zaza::wasm {

// Registers a TrueType/OpenType file or collection with the layout engine's fonts (a file
// already registered is not added again); gives the number of registered font files.
zaza::base::Result<std::uint64_t> register_font(std::span<const std::uint8_t> font);

// Lays out two sample paragraphs — Vietnamese text in runs that are plain, bold, italic,
// underlined and coloured; a line with a tab to a right-aligned stop with a dot leader — in `family`
// (which a registered font must provide), on a page `width_px` wide at 300 px per inch with
// 60 px margins; the page is as tall as the laid-out text plus the margins. Gives the PNG.
zaza::base::Result<std::vector<std::uint8_t>> para_png(std::string_view family, std::uint32_t width_px);

}  // namespace zaza::wasm
