// Graphic frames of a slide: charts and diagrams (drawn by slide_charts), the placeholder of an
// embedded object, and tables with their grid, merges, borders, cell fills and table styles.
#pragma once

#include <string_view>
#include <vector>

#include "layout/model.hpp"
#include "pptx/deck_ctx.hpp"

namespace dadedi_zod::pptx {

void graphic_frame_blocks(std::string_view xml, const DeckCtx& ctx, const MediaMap& media, std::vector<Block>& out,
                          Placement at);

// A chart part drawn into the box; nothing when the Id is unknown or the chart has no plot area.
void chart_frame_blocks(std::string_view rel_id, float x, float y, float w, float h, const DeckCtx& ctx,
                        std::vector<Block>& out);
// A diagram's stored drawing walked as a shape tree at (x, y) with the frame's scale.
void diagram_frame_blocks(std::string_view rel_id, float x, float y, float sx, float sy, const DeckCtx& ctx,
                          std::vector<Block>& out);

}  // namespace dadedi_zod::pptx
