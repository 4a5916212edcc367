// Picture media operations: the bytes of one embedded picture of a paragraph replaced by a new
// picture, recompressed to a target resolution, freed of a plain background, or blurred, drawn as
// a pencil sketch or pixelated. The drawing then points to a new media part through a new
// relationship; its size, position and format stay as they were.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "docx/package.hpp"
#include "zaza/raster/codec.hpp"

namespace dadedi_zod::docxmedia {

using docx::ByteView;
using docx::Bytes;
using zaza::base::Result;

struct MediaSpec {
  std::uint64_t para = 0;  // paragraph index
  std::uint64_t k = 0;     // picture (a:blip) of the paragraph, from 0
  std::string op;          // change, compress, removebg, blur, pencil, mosaic
  std::uint32_t ppi = 0;   // compress: pixels per inch; 0 means 150

  static Result<MediaSpec> read(const nlohmann::json& value);
};

// The package with the picture operation applied; `picture` holds the new picture of "change".
Result<Bytes> media_op_docx(ByteView package, std::string_view spec_text, std::optional<std::span<const std::uint8_t>> picture);

// The extension ("png", "gif", "jpeg", "bmp") and format of picture bytes, by their first bytes.
std::optional<std::pair<std::string_view, zaza::raster::Format>> sniff(std::span<const std::uint8_t> bytes);
// PNG bytes of the raster, or JPEG at quality 85 of its colour channels (alpha dropped).
Result<Bytes> encode(const zaza::raster::Image& image, bool jpeg);
// The background colour (the most frequent border colour) made transparent where it reaches the
// border.
void remove_background(zaza::raster::Image& image);
// "blur", "pencil" or "mosaic" applied in place; any other name changes nothing.
void artistic(zaza::raster::Image& image, std::string_view name);

}  // namespace dadedi_zod::docxmedia
