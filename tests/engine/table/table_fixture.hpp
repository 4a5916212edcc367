// Shared set-up of the table tests: building cells and tables, running the flow, and reading the
// cell boxes, paragraph tops and ink extents back from its output.
#pragma once

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "../layout/para_fixture.hpp"
#include "layout/flow.hpp"
#include "layout/table.hpp"

namespace table_fixture {

using namespace dadedi_zod;

inline constexpr float kBig = std::numeric_limits<float>::max();
inline const std::string kObj = "\xEF\xBF\xBC";

inline Cell cell(std::vector<Block> blocks) {
  Cell c;
  c.blocks = std::move(blocks);
  return c;
}
inline Cell text_cell(std::string text, float size = 50) { return cell({para_fixture::para(std::move(text), size)}); }

struct Flowed {
  std::vector<Fill> fills;
  HitCollector hits;
  std::pair<float, float> result;
};

inline Flowed flow(const std::vector<Block>& blocks, float x = 0, float y = 0, float width = 2000,
                   float limit = kBig) {
  auto f = para_fixture::fonts();
  LayoutContext ctx;
  Flowed out;
  out.result = render_blocks(f, ctx, blocks, out.fills, &out.hits, x, y, width, limit);
  return out;
}

// The cell boxes ("tc" markers) in the order they were made.
inline std::vector<ClusterBox> cell_boxes(const HitCollector& h) {
  std::vector<ClusterBox> out;
  for (const auto& b : h.boxes) {
    if (b.text == kObj + "tc") out.push_back(b);
  }
  return out;
}

// Paragraph marker boxes (U+FFFC and "p"; the box carries the paragraph index).
inline std::vector<ClusterBox> para_marks(const HitCollector& h) {
  std::vector<ClusterBox> out;
  for (const auto& b : h.boxes) {
    if (b.text == kObj + "p") out.push_back(b);
  }
  return out;
}

struct Extent {
  float x0 = std::numeric_limits<float>::infinity(), y0 = x0;
  float x1 = -std::numeric_limits<float>::infinity(), y1 = x1;
  bool empty() const { return x0 > x1; }
  float w() const { return x1 - x0; }
  float h() const { return y1 - y0; }
};

// Every point of every glyph fill.
inline Extent glyph_extent(const std::vector<Fill>& fills) {
  Extent e;
  for (const Fill& f : fills) {
    if (f.glyphs.empty()) continue;
    for (const Seg& s : f.segs) {
      const int n = s.kind <= 1 ? 1 : s.kind == 2 ? 2 : s.kind == 3 ? 3 : 0;
      for (int k = 0; k < n; ++k) {
        e.x0 = std::min(e.x0, s.pts[2 * k]);
        e.x1 = std::max(e.x1, s.pts[2 * k]);
        e.y0 = std::min(e.y0, s.pts[2 * k + 1]);
        e.y1 = std::max(e.y1, s.pts[2 * k + 1]);
      }
    }
  }
  return e;
}

// Height of blocks laid out alone in a column of the given width (used + pending).
inline float content_height(const std::vector<Block>& blocks, float width) {
  auto f = para_fixture::fonts();
  LayoutContext ctx;
  std::vector<Fill> fills;
  auto r = render_blocks(f, ctx, blocks, fills, nullptr, 0, 0, width, kBig);
  return r.first + r.second;
}

// The rectangle of a fill made of one rect path (move and three lines): x, y, w, h.
inline std::array<float, 4> rect_of(const Fill& f, std::size_t first = 0) {
  const auto& s = f.segs;
  const float x = s[first].pts[0], y = s[first].pts[1];
  return {x, y, s[first + 1].pts[0] - x, s[first + 2].pts[1] - y};
}

}  // namespace table_fixture
