// A slide as a page: the page geometry of the deck's slide size, the drawing of one slide, and
// the shape lists of every slide. Shared by the native presentation session and engine.wasm so
// both paint a slide the same way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "layout/model.hpp"
#include "pptx/deck.hpp"

namespace dadedi_zod::pptx {

// The slide page: the slide size rounded to whole pixels, no margins, no header or footer.
PageGeom slide_geom(const SlideDeck& deck);

// The fills of slide `index` laid out on its page at the 300-dpi size; nothing for a slide that
// does not exist.
std::optional<std::vector<Fill>> slide_fills(const SlideDeck& deck, std::size_t index);

// [{"page": n, "shapes": [...]}, ...]: the shape list of every slide, one-based page numbers.
std::string shapes_json(const std::vector<std::vector<Block>>& slides);

}  // namespace dadedi_zod::pptx
