// Speaker notes per slide and the editor's shape list of one slide's blocks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "layout/model.hpp"

namespace dadedi_zod::pptx {

std::vector<std::string> extract_notes(std::span<const std::uint8_t> bytes);
std::vector<std::string> slide_shapes_json(const std::vector<Block>& blocks);

}  // namespace dadedi_zod::pptx
