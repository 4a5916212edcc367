// Preset shape outlines for text boxes and drawing shapes, the DOCX preset-name mapping, and
// the point transforms (move, rotate) that tables and text boxes apply to laid-out fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "layout/model.hpp"

namespace dadedi_zod {

// Shape codes of TextBox::shape; codes above kShapeStar draw a rectangle.
enum ShapeCode : std::uint8_t {
  kShapeRect = 0,
  kShapeRoundRect = 1,
  kShapeEllipse = 2,
  kShapeTriangle = 3,
  kShapeRightArrow = 4,
  kShapeLine = 5,
  kShapeDiamond = 6,
  kShapeStar = 7,
};

// The outline of a preset shape in the box (x, y, w, h).
std::vector<Seg> shape_path(std::uint8_t shape, float x, float y, float w, float h);

// The shape code of a DOCX preset geometry name (exact, case-sensitive); 0 for any other name.
std::uint8_t shape_geom_code(std::string_view preset);

// Rotates every segment point of the fills by `degrees` (clockwise on a y-down page) about
// (cx, cy). Picture boxes stay where they are.
void rotate_fills_about(std::vector<Fill>& fills, float cx, float cy, float degrees);

// Moves every segment point and picture box of fills [begin, end) by (dx, dy).
void move_fills(std::vector<Fill>& fills, std::size_t begin, std::size_t end, float dx, float dy);
inline void move_fills(std::vector<Fill>& fills, float dx, float dy) { move_fills(fills, 0, fills.size(), dx, dy); }

// Number of points a segment kind carries: move and line 1, quadratic 2, cubic 3, close 0.
inline int seg_points(std::uint32_t kind) {
  switch (kind) {
    case 0:
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    default: return 0;
  }
}

}  // namespace dadedi_zod
