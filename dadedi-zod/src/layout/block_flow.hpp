// The block flow's entry points that what it lays out calls back into: table cells and text
// boxes lay their own content out through them, so they sit below the flow, the tables and the
// text boxes alike.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "layout/fonts.hpp"
#include "layout/model.hpp"
#include "layout/para_layout.hpp"

namespace dadedi_zod {

// Hit boxes of one page or measuring pass.
struct HitCollector {
  std::vector<ClusterBox> boxes;
  std::uint64_t page = 0;
  std::uint64_t para = 0;  // index of the next paragraph laid out
};

// Lays the blocks out from (x, y) in a column `width` wide; no block starts below `limit`.
// Gives (used height, pending space after of the last paragraph).
std::pair<float, float> render_blocks(const FontContext& fonts, LayoutContext& ctx, std::span<const Block> blocks,
                                      std::vector<Fill>& fills, HitCollector* hits, float x, float y, float width,
                                      float limit);

// One page of header, body and footer, without pagination.
std::vector<Fill> build_fills(const DocParts& parts, const PageGeom& geom);

}  // namespace dadedi_zod
