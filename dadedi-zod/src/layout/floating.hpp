// Content placed against the page rather than in the text flow: pictures whose vertical position
// is relative to the page, and the hit boxes that mark them.
#pragma once

#include <span>

#include "layout/model.hpp"

namespace dadedi_zod {

// A paragraph holding a floating picture positioned from the page top, or a table with such a
// paragraph in a cell at any depth.
bool block_has_page_v(const Block& block);

// Puts the picture marker boxes ("\u{FFFC}img:k") of a paragraph at the page y of their picture
// when it is positioned from the page top. Boxes of other blocks stay.
void fix_page_v_boxes(std::span<ClusterBox> boxes, const Block& block);

}  // namespace dadedi_zod
