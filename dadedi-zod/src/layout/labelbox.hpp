// The label box: a text box holding one line of text in one font, size and colour, placed
// absolutely. Chart titles, axis labels, data labels and legend entries use it, and pagination
// draws watermark text and line numbers with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "layout/model.hpp"

namespace dadedi_zod::chart {

// A text box at (x, y), w × h px, with one paragraph holding one run of `text`: requested family
// `font` (laid out in the family it maps to), `size` px, colour packed as R + G·256 + B·65536.
// `align` is a paragraph alignment code (0 left, 1 centre, 2 right). Never fails.
Block label_box(std::string_view text, std::string font, std::uint32_t color, bool bold, std::uint8_t align,
                float size, float x, float y, float w, float h);

}  // namespace dadedi_zod::chart
