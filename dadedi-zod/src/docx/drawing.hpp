// What the body reader's drawing part offers beyond the reader: VML path text as block path
// segments, and a chart part drawn to pixels.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "docx/para.hpp"
#include "layout/model.hpp"
#include "output/raster.hpp"

namespace dadedi_zod::docx {

// The numbers of a VML path command from `i`: separators skipped, each run of digits, '-' and
// '.' one number. Nothing when a run does not read as a number.
std::optional<std::vector<float>> read_nums(std::string_view path, std::size_t& i);
// "m" (one move), "l" (lines), "x" (close); spaces, commas and "e" ignored; any other command
// (curves, arcs) gives nothing, as does a path of two segments or fewer.
std::optional<std::vector<PathSeg>> parse_vml_path(std::string_view path, const std::function<float(float)>& map_x,
                                                   const std::function<float(float)>& map_y);

// Blocks drawn from the origin rasterised on a w × h px picture of their own (no margins, header,
// footer or page border), as charts become pictures.
std::optional<Render> render_blocks_at(const std::vector<Block>& blocks, std::uint32_t w, std::uint32_t h);

// The chart part of the relationship drawn at w × h px (held to 1..3000, nothing below 8).
std::optional<Render> render_docx_chart(std::string_view rel_id, const PartCtx& ctx, float w, float h);

}  // namespace dadedi_zod::docx
