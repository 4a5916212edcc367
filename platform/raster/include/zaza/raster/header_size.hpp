// The size a picture file declares, read from its header without decoding it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace zaza::raster {

// The pixel size (width, height) a file declares in its header, read without decoding, for PNG,
// GIF, BMP and JPEG; nothing when the header does not say it plainly (decode's own caps then
// hold). Lets a reader refuse a picture larger than it will keep before decoding it.
std::optional<std::pair<std::uint64_t, std::uint64_t>> declared_size(std::span<const std::uint8_t> bytes);

}  // namespace zaza::raster
