// The glyph outline cache shared by every page and thread, and compact pages: a laid-out page
// that is kept for painting later leaves out of its fills the glyph outlines that the cache draws
// again bit for bit, so it holds a few dozen bytes a glyph instead of its outline segments.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "layout/model.hpp"
#include "zaza/text/fonts.hpp"

namespace dadedi_zod {

// The outline of `glyph` of `face` at `size` px with its origin at (0, 0); made once per
// (font file, face, glyph, size) for the process. Empty segments for a glyph without outline.
// The reference holds until the next call on the same thread.
const std::shared_ptr<const GlyphOutline>& cached_outline(const zaza::text::Face& face, std::uint64_t font_key,
                                                          std::uint32_t glyph, float size);

// Leaves out of each fill the glyph outlines that expand_fill draws again exactly (checked point
// by point); any other outline stays as it is. A fill made compact drops its glyph records.
void compact_fills(std::vector<Fill>& fills);

// Puts a fill's left-out outlines back into its segments (not its glyph records).
void expand_fill(Fill& f);

// The segments of `f` with its left-out outlines drawn: `f.segs` itself when there are none,
// else `scratch` filled with them.
const std::vector<Seg>& full_segs(const Fill& f, std::vector<Seg>& scratch);

// Outlines held by the cache, for tests and benchmarks.
std::uint64_t cached_outline_count();

}  // namespace dadedi_zod
