// Picture sizes shared by the files of the raster library: the caps every decoder and resize
// checks, and the resize step the canvas runs on its premultiplied pixels. Kept below
// internal.hpp, which includes it, so the image module depends on nothing of the decoders.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "zaza/base/result.hpp"

namespace zaza::raster::detail {

// True when a picture of w × h pixels may be allocated (see kMaxImageSide, kMaxImagePixels).
bool within_image_caps(std::uint64_t w, std::uint64_t h);
// "<format>: image too large (W x H pixels)".
base::Error too_large(std::string_view format, std::uint64_t w, std::uint64_t h);

// Resizes premultiplied RGBA with the triangle filter of resize(); sizes already checked.
std::vector<std::uint8_t> resize_premultiplied(std::span<const std::uint8_t> rgba, std::uint32_t w,
                                               std::uint32_t h, std::uint32_t new_w, std::uint32_t new_h);

}  // namespace zaza::raster::detail
