// Speaker notes per slide and the editor's shape list of one slide's blocks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "layout/model.hpp"

namespace dadedi_zod::pptx {

std::vector<std::string> extract_notes(std::span<const std::uint8_t> bytes);
// One JSON object per text box of the slide's own text shapes that shows text; its "i" is the
// shape's position among the slide part's text shapes (TextBox::shape_index), the number the
// shape edits address it by.
std::vector<std::string> slide_shapes_json(const std::vector<Block>& blocks);

}  // namespace dadedi_zod::pptx
