// Shape outlines of a slide as path segments: preset shapes by name, custom geometry, rounded
// rectangles, and strokes turned into filled bands (the layout engine fills, it does not stroke).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "layout/model.hpp"

namespace dadedi_zod::pptx {

// The outline of the preset shape `name` inside the box (x, y, w, h) in px. `adjust` is the
// shape's first adjust value / 100000, for the shapes that take one. Unknown names give the
// rectangle; never fails.
std::vector<PathSeg> preset_path(std::string_view name, float x, float y, float w, float h,
                                 std::optional<float> adjust);

// The a:custGeom of a shape-properties text mapped into the box, with whether any a:close was
// met. None when there is no a:pathLst, a path size is missing or not positive, or nothing is
// drawn. At most kMaxCustomSegments segments are kept over all paths.
struct CustomPath {
  std::vector<PathSeg> segs;
  bool closed = false;
};
inline constexpr std::size_t kMaxCustomSegments = 50000;
std::optional<CustomPath> cust_geom_path(std::string_view sp_pr, float x, float y, float w, float h);

// A rectangle with quarter-circle corners of radius min(r, w/2, h/2): ten segments.
std::vector<PathSeg> round_rect_path(float x, float y, float w, float h, float r);

// The outline of `segs` as closed quadrilaterals of the given width (at least 1 px), one per
// straight piece, curves flattened in ten steps. The pieces overlap at the joints: fill them
// with the non-zero rule (stroke_block does).
std::vector<PathSeg> stroke_path_quads(const std::vector<PathSeg>& segs, float width);

// stroke_path_quads as a path block in the colour, filled with the non-zero rule so the joints
// where pieces overlap stay painted.
Block stroke_block(const std::vector<PathSeg>& segs, float width, Rgba color);

}  // namespace dadedi_zod::pptx
