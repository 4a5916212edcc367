// Overlays of a rendered tile or first page: charts, sparklines, pictures, drawing boxes, note
// markers, drop-down buttons and the frozen-pane lines, as blocks painted over the cell table.
#pragma once

#include <span>
#include <vector>

#include "sheet/grid.hpp"

namespace dadedi_zod::sheet {

struct Overlays {
  std::span<const Anchor> drawings;  // the boxes left after the charts and pictures took theirs
  std::span<const SheetChart> charts;
  std::span<const SheetSpark> sparks;
  std::span<const SheetPicture> pictures;
};

// The overlays of a tile over columns c0..c1 and rows r0..r1, in their painting order.
std::vector<Block> tile_overlays(const Grid& g, std::uint32_t c0, std::uint32_t c1, std::uint32_t r0,
                                 std::uint32_t r1, const Overlays& o);
// The overlays of a paginated render's first page, placed from column A and row 1 inside the
// page margins.
std::vector<Block> page_overlays(const Grid& g, float margin_left, float margin_top, const Overlays& o);

}  // namespace dadedi_zod::sheet
