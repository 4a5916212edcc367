// Rasters at a scale in thousandths of the 300-dpi size, shared by the page and slide exports.
#pragma once

#include <cstdint>
#include <vector>

#include "layout/model.hpp"

namespace zaza::wasm {

// Scales a raster may take, in thousandths of the 300-dpi size.
constexpr std::uint32_t kMinScale = 10, kMaxScale = 4000;

// A side of `side` 300-dpi pixels at the scale, rounded, at least 1.
std::uint32_t scaled_side(std::uint32_t side, std::uint32_t scale_milli);

}  // namespace zaza::wasm
