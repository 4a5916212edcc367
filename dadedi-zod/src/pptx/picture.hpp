// Pictures of a slide after decoding: source-rectangle crop, one recolouring effect, tiled fills,
// the stretched picture box, and the media maps of bullet pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "layout/model.hpp"
#include "pptx/fills.hpp"

namespace dadedi_zod::pptx {

// Straight RGBA, 4 bytes a pixel, rows top to bottom without padding.
struct RgbaPicture {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
};

// Crops by the a:srcRect of the blip-fill text; a crop that would leave nothing, or a buffer
// whose size does not match width × height × 4, comes back unchanged.
RgbaPicture crop_srcrect(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                         std::string_view blip_fill);

// Applies the first of a:biLevel, a:duotone, a:grayscl found in the blip-fill text, in place.
// Alpha is never changed.
void recolor_blip(std::vector<std::uint8_t>& pixels, std::string_view blip_fill, const ResolveColor& resolve);

// For a blip fill with a:tile: appends the tiled picture over the box and returns true. False
// when the picture is not tiled, or would need more than 400 tiles (the caller stretches it).
// The tiles are composed into one picture clipped to the box, so the pixels are held once
// however many tiles there are.
bool emit_tiled_blip(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t height,
                     std::string_view blip_fill, std::vector<Block>& out, float x, float y, float w, float h);

// The stretched picture: a text box at (x, y) of size (w + 2, h + 2) holding one picture shown
// at w × h.
Block picture_block(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, float x, float y,
                    float w, float h);

// Decodes a picture of the deck being read, counted against limits::kMaxDeckPicturePixels (the
// pictures are kept decoded while the deck is shown); none for a picture that cannot be decoded,
// is larger than limits::kMaxPicturePixels or no longer fits the deck's budget (the cut noted).
std::optional<RgbaPicture> decode_picture(std::span<const std::uint8_t> bytes);

// Relationship id → bytes of a media part.
using MediaMap = std::unordered_map<std::string, std::vector<std::uint8_t>>;
// Reads a part of the package by its path; none when it is missing or unreadable.
using ReadPart = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view path)>;

// The pictures of the a:buBlip bullets of a part: each r:embed looked up in the part's
// relationships (id → part path) and read; ids that lead nowhere are skipped.
MediaMap bublip_media(const ReadPart& read, std::string_view xml,
                      const std::unordered_map<std::string, std::string>& rels);

}  // namespace dadedi_zod::pptx
