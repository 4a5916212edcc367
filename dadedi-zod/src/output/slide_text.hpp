// Plain-text slide pages: a text set in the embedded Be Vietnam Pro face inside the page margins,
// drawn as glyph outlines and rasterised, with the outline segments as compact path JSON.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "layout/model.hpp"
#include "output/raster.hpp"

namespace dadedi_zod {

// The text laid out at `size` px (line height 1.15 × size, left aligned) between the margins of
// `geom`; runs whose baseline falls below the bottom margin are left out. The Render's JSON is
// paths_json of the glyph outlines. A page that cannot be rasterised gives a Render without pixels.
Render render_page(std::string_view text, const PageGeom& geom, float size);

// The page's one fill: the glyph outlines of the text as render_page draws them, with the glyph
// records and characters that let output which keeps text write them as text.
Fill text_page_fill(std::string_view text, const PageGeom& geom, float size);

// [["M",x,y],["L",x,y],["Q",x1,y1,x,y],["C",x1,y1,x2,y2,x,y],["Z"]], numbers in their shortest
// exact float form without exponent.
std::string paths_json(const std::vector<Seg>& segs);

}  // namespace dadedi_zod
