// Rectangle, ellipse and thick-segment paths, and sparklines drawn into a cell box.
#include <algorithm>
#include <cmath>

#include "chart/chart.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::chart {
namespace {

PathSeg seg(std::uint32_t kind, float x, float y) { return PathSeg{kind, {x, y, 0, 0, 0, 0}}; }
PathSeg cubic(float x1, float y1, float x2, float y2, float x, float y) { return PathSeg{2, {x1, y1, x2, y2, x, y}}; }

}  // namespace

std::vector<PathSeg> rect_path(float x, float y, float w, float h) {
  return {seg(0, x, y), seg(1, x + w, y), seg(1, x + w, y + h), seg(1, x, y + h), PathSeg{3, {}}};
}

std::vector<PathSeg> ellipse_path(float x, float y, float w, float h) {
  constexpr float k = 0.5522848f;
  const float rx = w / 2, ry = h / 2, cx = x + rx, cy = y + ry;
  return {seg(0, cx + rx, cy),
          cubic(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry),
          cubic(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy),
          cubic(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry),
          cubic(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy),
          PathSeg{3, {}}};
}

std::vector<PathSeg> thick_segment(float x0, float y0, float x1, float y1, float r) {
  const float dx = x1 - x0, dy = y1 - y0;
  const float len = std::max(std::sqrt(dx * dx + dy * dy), 0.0001f);
  const float nx = r * -dy / len, ny = r * dx / len;
  return {seg(0, x0 + nx, y0 + ny), seg(1, x1 + nx, y1 + ny), seg(1, x1 - nx, y1 - ny), seg(1, x0 - nx, y0 - ny),
          PathSeg{3, {}}};
}

std::vector<Block> render_sparkline(const SheetSpark& spark, const SparkStyle& style, float x, float y, float w,
                                    float h) {
  std::vector<Block> out;
  if (!(h >= 3) || !(w >= 3) || spark.values.empty()) return out;
  const std::size_t n = spark.values.size();
  const float px = zaza::base::clamp_lo_hi(w * 0.06f, 1.0f, 6.0f);
  const float py = zaza::base::clamp_lo_hi(h * 0.14f, 1.0f, 8.0f);
  const float left = x + px, top = y + py;
  const float iw = std::max(w - 2 * px, 1.0f), ih = std::max(h - 2 * py, 1.0f);
  const float bottom = top + ih;
  double lo, hi;
  if (spark.max > spark.min) {
    lo = spark.min;
    hi = spark.max;
  } else {
    lo = spark.min - 1;
    hi = spark.min + 1;
  }
  const auto Y = [&](double v) {
    return zaza::base::clamp_lo_hi(bottom - ih * static_cast<float>((v - lo) / (hi - lo)), top, bottom);
  };
  const auto X = [&](std::size_t i) {
    float t = n == 1 ? 0.5f : float(i) / float(n - 1);
    if (style.rtl) t = 1 - t;
    return left + iw * t;
  };
  const auto rect = [&](float rx, float ry, float rw, float rh, Rgba c) { out.push_back(Block(Path{rect_path(rx, ry, rw, rh), c})); };

  if (style.axis && lo < 0 && 0 < hi) rect(left, Y(0) - 0.5f, iw, 1, *style.axis);

  double largest = -INFINITY, smallest = INFINITY;
  for (const auto& v : spark.values) {
    if (!v) continue;
    largest = std::max(largest, *v);
    smallest = std::min(smallest, *v);
  }
  // The first option that applies colours a point; columns fall back to the series colour.
  const auto point_colour = [&](std::size_t i, double v, bool with_markers) -> std::optional<Rgba> {
    if (i == 0 && style.first) return style.first;
    if (i == n - 1 && style.last) return style.last;
    if (v == largest && style.high) return style.high;
    if (v == smallest && style.low) return style.low;
    if (v < 0 && style.negative) return style.negative;
    if (with_markers) return style.markers;
    return style.color;
  };

  if (style.kind == 0) {
    // In boxes too small for the limits the lower bound wins: the line stays visible.
    const float hw = std::max(std::min(style.weight * 0.5f, ih * 0.25f), 0.6f);
    for (std::size_t i = 1; i < n; ++i) {
      if (!spark.values[i] || !spark.values[i - 1]) continue;
      out.push_back(Block(Path{thick_segment(X(i - 1), Y(*spark.values[i - 1]), X(i), Y(*spark.values[i]), hw), style.color}));
    }
    const float r = std::max(std::min(hw * 2.2f, iw / float(n) * 0.5f), 1.5f);
    for (std::size_t i = 0; i < n; ++i) {
      if (!spark.values[i]) continue;
      if (auto c = point_colour(i, *spark.values[i], true)) {
        out.push_back(Block(Path{ellipse_path(X(i) - r, Y(*spark.values[i]) - r, 2 * r, 2 * r), *c}));
      }
    }
  } else if (style.kind == 1) {
    const float base = lo < 0 && 0 < hi ? Y(0) : bottom;
    const float bw = std::max(iw / float(n) * 0.72f, 1.0f);
    for (std::size_t i = 0; i < n; ++i) {
      if (!spark.values[i]) continue;
      const float yy = Y(*spark.values[i]);
      rect(X(i) - bw / 2, std::min(yy, base), bw, std::max(std::fabs(base - yy), 1.0f),
           *point_colour(i, *spark.values[i], false));
    }
  } else {
    const float middle = top + ih * 0.5f, bh = ih * 0.42f;
    const float bw = std::max(iw / float(n) * 0.72f, 1.0f);
    for (std::size_t i = 0; i < n; ++i) {
      if (!spark.values[i] || *spark.values[i] == 0) continue;
      const double v = *spark.values[i];
      rect(X(i) - bw / 2, v > 0 ? middle - bh : middle, bw, bh, v < 0 && style.negative ? *style.negative : style.color);
    }
  }
  return out;
}

}  // namespace dadedi_zod::chart
