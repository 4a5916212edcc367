// Pictures of documents as RGBA pixels: the raster formats through the platform codecs, the
// largest bitmap a Windows metafile (EMF or WMF) carries, and failing that the simple vector
// records of the metafile drawn on a canvas; a fixed placeholder for what cannot be shown.
// Pure: bytes in, pixels out, no state, no error reports.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "layout/limits.hpp"
#include "zaza/raster/image.hpp"

namespace dadedi_zod::docx {

using Picture = zaza::raster::Image;

// Largest picture a document may hold decoded: 40 million pixels (160 MB as RGBA). A file that
// declares more is not decoded at all (the reader shows the placeholder instead).
inline constexpr std::uint64_t kMaxPicturePixels = limits::kMaxPicturePixels;

std::optional<Picture> decode_image(std::span<const std::uint8_t> bytes);

// The same, reduced (never enlarged) to what a display size in px at 300 per inch can show:
// pictures only ever drawn smaller keep no pixels nobody sees. Non-positive sizes: as decoded.
std::optional<Picture> decode_for_display(std::span<const std::uint8_t> bytes, float disp_w, float disp_h);

// The 64 × 64 grey tile with a border and a cross.
Picture placeholder_image();

// The parts of decode_image, for tests: the largest bitmap of an EMF or WMF as BMP file bytes,
// and the metafile records drawn.
std::optional<std::vector<std::uint8_t>> emf_bitmap(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> wmf_bitmap(std::span<const std::uint8_t> bytes);
std::optional<Picture> draw_emf(std::span<const std::uint8_t> bytes);
std::optional<Picture> draw_wmf(std::span<const std::uint8_t> bytes);

}  // namespace dadedi_zod::docx
