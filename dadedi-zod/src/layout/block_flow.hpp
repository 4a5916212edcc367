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

// While one is alive, the paragraphs of the block lists laid out on this thread draw nothing: no
// glyphs, no pictures (shading and borders stay, they cost nothing). For layouts whose drawing is
// thrown away. Paragraphs inside tables and text boxes still draw, since those measure their
// content's drawing (tables unless told below). A scope made with `on` set lifts an outer one for
// its lifetime.
class DrawingScope {
 public:
  explicit DrawingScope(bool on);
  ~DrawingScope();
  DrawingScope(const DrawingScope&) = delete;
  DrawingScope& operator=(const DrawingScope&) = delete;

 private:
  bool previous_;
};

// While one made with `on` unset is alive, the tables of the block lists laid out on this thread
// draw nothing either, text boxes in them aside: for rows whose drawing is thrown away (measured,
// or placed on a page whose drawing is not kept). What a table measures of its content's drawing
// (a turned cell's extent, the widths of a table fitted to its content) is still drawn for it.
class TableDrawingScope {
 public:
  explicit TableDrawingScope(bool on);
  ~TableDrawingScope();
  TableDrawingScope(const TableDrawingScope&) = delete;
  TableDrawingScope& operator=(const TableDrawingScope&) = delete;

 private:
  bool previous_;
};

// One page of header, body and footer, without pagination.
std::vector<Fill> build_fills(const DocParts& parts, const PageGeom& geom);

}  // namespace dadedi_zod
