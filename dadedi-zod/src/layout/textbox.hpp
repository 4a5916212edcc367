// Text boxes and shapes: a positioned box's content laid out as a one-page document, shrunk to
// fit when asked, anchored, placed, with its shadow, fill, outline and rotation.
#pragma once

#include <vector>

#include "layout/model.hpp"
#include "layout/shapes.hpp"

namespace dadedi_zod {

// The fills of one text box: shadow, fill, content, outline. Positions that are not absolute
// are taken from (origin_x, origin_y).
std::vector<Fill> textbox_fills(const TextBox& box, float origin_x, float origin_y);

// Scales the lengths of the blocks (through table cells) by `factor`: run sizes and spacing,
// paragraph spacing, indents, mark size, default tab, line height, picture sizes, and the column
// widths, row heights and default cell margins of tables.
void scale_blocks_px(std::vector<Block>& blocks, float factor);

}  // namespace dadedi_zod
