// Preset shape outlines, the preset-name mapping and the point transforms of laid-out fills.
#include "layout/shapes.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace dadedi_zod {

namespace {

// Handle length of a cubic quarter circle of radius 1.
constexpr float kKappa = 0.5522848f;
// Degrees to radians as a float product.
constexpr float kRadPerDeg = 0.017453292f;

// The kind numbers must agree with seg_points, which tells the transforms below how many of the
// three points to change. Unused coordinates stay zero.
Seg move(float x, float y) { return Seg{0, {x, y, 0, 0, 0, 0}}; }
Seg line(float x, float y) { return Seg{1, {x, y, 0, 0, 0, 0}}; }
// Two handles, then the end point; the curve starts where the segment before it ended.
Seg cubic(float x1, float y1, float x2, float y2, float x, float y) { return Seg{3, {x1, y1, x2, y2, x, y}}; }
Seg close() { return Seg{4, {}}; }

// The first point becomes a move and the others lines; close() draws the last side, so the first
// point is not repeated.
std::vector<Seg> polygon(std::initializer_list<std::pair<float, float>> pts) {
  std::vector<Seg> out;
  out.reserve(pts.size() + 1);
  bool first = true;
  for (const auto& [x, y] : pts) {
    out.push_back(first ? move(x, y) : line(x, y));
    first = false;
  }
  out.push_back(close());
  return out;
}

std::vector<Seg> round_rect(float x, float y, float w, float h) {
  // The radius follows the shorter side, which keeps the corners from meeting: a 120 by 60 box
  // gets about 10, with handles of about 5.5.
  const float r = 0.1667f * std::min(w, h);
  const float k = kKappa * r;
  return {move(x + r, y),
          line(x + w - r, y),
          cubic(x + w - r + k, y, x + w, y + r - k, x + w, y + r),
          line(x + w, y + h - r),
          cubic(x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h),
          line(x + r, y + h),
          cubic(x + r - k, y + h, x, y + h - r + k, x, y + h - r),
          line(x, y + r),
          cubic(x, y + r - k, x + r - k, y, x + r, y),
          close()};
}

std::vector<Seg> ellipse(float x, float y, float w, float h) {
  const float cx = x + w / 2, cy = y + h / 2, a = w / 2, b = h / 2;
  // Each axis has its own handle length, so an uneven box gives an ellipse: 100 by 50 has ka about
  // 27.6 and kb about 13.8. The four curves run from the rightmost point through bottom, left and
  // top.
  const float ka = kKappa * a, kb = kKappa * b;
  return {move(cx + a, cy),
          cubic(cx + a, cy + kb, cx + ka, cy + b, cx, cy + b),
          cubic(cx - ka, cy + b, cx - a, cy + kb, cx - a, cy),
          cubic(cx - a, cy - kb, cx - ka, cy - b, cx, cy - b),
          cubic(cx + ka, cy - b, cx + a, cy - kb, cx + a, cy),
          close()};
}

std::vector<Seg> star5(float x, float y, float w, float h) {
  const float cx = x + w / 2, cy = y + h / 2;
  std::vector<Seg> out;
  out.reserve(11);
  for (int k = 0; k < 10; ++k) {
    // y grows downwards, so the angle runs clockwise from the top point.
    const float a = (-90.0f + 36.0f * static_cast<float>(k)) * kRadPerDeg;
    // Even k are the tips and odd k the notches between them. In a 100 by 100 box at the origin, k
    // = 1 is at -54 degrees with rx 19.1, which gives about (61.2, 34.5). The tips lie on the
    // ellipse inside the box, so the lowest ones reach only about y = 90.5.
    const float rx = (k % 2 == 0 ? 1.0f : 0.382f) * (w / 2);
    const float ry = (k % 2 == 0 ? 1.0f : 0.382f) * (h / 2);
    const float px = cx + rx * std::cos(a), py = cy + ry * std::sin(a);
    out.push_back(k == 0 ? move(px, py) : line(px, py));
  }
  out.push_back(close());
  return out;
}

}  // namespace

std::vector<Seg> shape_path(std::uint8_t shape, float x, float y, float w, float h) {
  switch (shape) {
    case kShapeRoundRect: return round_rect(x, y, w, h);
    case kShapeEllipse: return ellipse(x, y, w, h);
    case kShapeTriangle: return polygon({{x + w / 2, y}, {x + w, y + h}, {x, y + h}});
    // The shaft takes the middle half of the height and the head starts at 65% of the width: in a
    // 200 by 80 box the shaft spans y 20 to 60, the head begins at x 130 and the tip is (200, 40).
    case kShapeRightArrow:
      return polygon({{x, y + h / 4},
                      {x + 0.65f * w, y + h / 4},
                      {x + 0.65f * w, y},
                      {x + w, y + h / 2},
                      {x + 0.65f * w, y + h},
                      {x + 0.65f * w, y + 0.75f * h},
                      {x, y + 0.75f * h}});
    // The one open outline: it runs from the top left corner to the bottom right without a close,
    // so it encloses no area.
    case kShapeLine: return {move(x, y), line(x + w, y + h)};
    case kShapeDiamond: return polygon({{x + w / 2, y}, {x + w, y + h / 2}, {x + w / 2, y + h}, {x, y + h / 2}});
    case kShapeStar: return star5(x, y, w, h);
    default: return polygon({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
  }
}

std::uint8_t shape_geom_code(std::string_view preset) {
  if (preset == "roundRect") return kShapeRoundRect;
  if (preset == "ellipse") return kShapeEllipse;
  if (preset == "triangle") return kShapeTriangle;
  if (preset == "rightArrow") return kShapeRightArrow;
  if (preset == "line" || preset == "straightConnector1") return kShapeLine;
  if (preset == "diamond") return kShapeDiamond;
  if (preset == "star5") return kShapeStar;
  // An unknown name and a plain rectangle give the same code, so a caller cannot tell them apart.
  return kShapeRect;
}

void rotate_fills_about(std::vector<Fill>& fills, float cx, float cy, float degrees) {
  const float rad = degrees * kRadPerDeg;
  const float c = std::cos(rad), s = std::sin(rad);
  for (Fill& f : fills) {
    for (Seg& seg : f.segs) {
      for (int k = 0; k < seg_points(seg.kind); ++k) {
        // Both offsets are read before either coordinate is written, since each result needs both
        // old values. At 90 degrees about (0, 0), the point (10, 0) goes to (0, 10), which is
        // downwards on the page.
        const float px = seg.pts[2 * k] - cx, py = seg.pts[2 * k + 1] - cy;
        seg.pts[2 * k] = cx + c * px - s * py;
        seg.pts[2 * k + 1] = cy + s * px + c * py;
      }
    }
  }
}

void move_fills(std::vector<Fill>& fills, std::size_t begin, std::size_t end, float dx, float dy) {
  // An end past the last fill is cut back, and a begin at or beyond it moves nothing.
  end = std::min(end, fills.size());
  for (std::size_t i = begin; i < end; ++i) {
    Fill& f = fills[i];
    for (Seg& seg : f.segs) {
      for (int k = 0; k < seg_points(seg.kind); ++k) {
        seg.pts[2 * k] += dx;
        seg.pts[2 * k + 1] += dy;
      }
    }
    // A picture's place is kept in box_x and box_y, apart from the segments, so it has to be moved
    // separately.
    if (f.image) {
      f.box_x += dx;
      f.box_y += dy;
    }
  }
}

}  // namespace dadedi_zod
