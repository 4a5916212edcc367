// The deck reader: a PPTX package turned into layout blocks per slide, in presentation order,
// through the slide → layout → master → theme chain (backgrounds, master and layout shapes, the
// slide's own shape tree), with each slide's transition name.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "layout/limits.hpp"
#include "layout/model.hpp"
#include "pptx/deck_ctx.hpp"
#include "zaza/zip/zip.hpp"

namespace dadedi_zod::pptx {

struct SlideDeck {
  std::vector<std::vector<Block>> slides;
  std::vector<std::string> transitions;
  float width = 3000;
  float height = 2250;
  // What the reader's limits left out (limits::Cut bits; limits::deck_notice_text says it).
  std::uint32_t cuts = 0;
};

// Nothing when the bytes are not a ZIP package or hold no readable ppt/presentation.xml.
std::optional<SlideDeck> parse_deck(std::span<const std::uint8_t> bytes);
std::vector<PhShape> collect_ph(std::string_view xml);

// The slide part paths in presentation order: the slide id list resolved through the
// presentation's relationships, else the slide parts sorted by number.
std::vector<std::string> slide_paths(const zaza::zip::Archive& pkg);

}  // namespace dadedi_zod::pptx
