// Rasters at a scale; see raster_scale.hpp.
#include "raster_scale.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zaza::wasm {

std::uint32_t scaled_side(std::uint32_t side, std::uint32_t scale_milli) {
  const double v = std::round(static_cast<double>(side) * scale_milli / 1000.0);
  return static_cast<std::uint32_t>(std::max(1.0, v));
}

}  // namespace zaza::wasm
