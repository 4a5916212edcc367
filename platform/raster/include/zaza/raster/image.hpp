// Decoded pictures as RGBA rasters and the pixel conversions between the forms that the codecs,
// the canvas and the PDF writers take: alpha (straight or premultiplied), RGB, and resizing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zaza/base/result.hpp"

namespace zaza::raster {

using base::Result;

// Whether colour channels are multiplied by alpha.
enum class Alpha : std::uint8_t { Straight, Premultiplied };

// An RGBA raster with straight alpha, 8 bits a channel, rows top to bottom without gaps:
// rgba.size() == width × height × 4.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Largest decoded or resized picture: 65,535 pixels a side (the limit of JPEG and GIF) and
// 150,000,000 pixels in all (600 MB as RGBA). A file that declares more is refused before any
// pixel memory is allocated.
inline constexpr std::uint32_t kMaxImageSide = 65535;
inline constexpr std::uint64_t kMaxImagePixels = 150'000'000;

// In place over whole pixels (trailing bytes of a partial pixel are left alone).
// premultiply: c = round(c × a / 255). demultiply: c = min(255, round(c × 255 / a)); a = 0 gives
// all four channels 0.
void premultiply(std::span<std::uint8_t> rgba);
void demultiply(std::span<std::uint8_t> rgba);

// RGB bytes (3 a pixel) from RGBA (whole pixels only).
// drop_alpha: the colour channels as they are.
std::vector<std::uint8_t> drop_alpha(std::span<const std::uint8_t> rgba);
// on_white: each pixel composited over opaque white. For premultiplied input that is
// min(255, c + 255 − a); for straight input round(c × a / 255) + 255 − a.
std::vector<std::uint8_t> on_white(std::span<const std::uint8_t> rgba, Alpha alpha);

// Resizes to exactly width × height with a separable linear (triangle) filter whose support
// widens with the reduction, so shrinking averages every source pixel it covers instead of
// skipping some. Colours are weighted by alpha, so transparent pixels leave no dark fringe.
// Fails on an empty or malformed source or a target size of zero or over the caps.
Result<Image> resize(const Image& src, std::uint32_t width, std::uint32_t height);

}  // namespace zaza::raster
