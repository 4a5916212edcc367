// How drawings sit in the text (Float) and the effects of shapes (glow, soft edge, shadow), with
// the derived values the DOCX writers need: margins that effects and rotation add, a rotation
// reduced to one turn, a shadow's displacement, and every value limited to what Word accepts.
// Lengths are points and angles degrees, computed in 32-bit floats. Every function is total:
// NaN and infinities give the substitutes of the limits, never a failure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "vuzudizuv/doc/props.hpp"

namespace vuzudizuv_geom {

// The angle reduced to 0 <= a < 360; NaN and infinities give 0.
float normalize_degrees(float degrees);

// A rotation with mirroring; `degrees` is always within 0 <= degrees < 360.
struct Spin {
  float degrees = 0;
  bool flip_h = false;
  bool flip_v = false;

  static Spin make(bool flip_h, bool flip_v, float degrees);
  // Width and height of the box's bounding box after the rotation; a width or height that is not
  // finite counts as 0, a negative one by its size.
  std::pair<float, float> extent(float w, float h) const;

  bool operator==(const Spin&) const = default;
};

}  // namespace vuzudizuv_geom

namespace vuzudizuv_doc {

using Rect4 = std::array<float, 4>;  // left, top, right, bottom

struct Float {
  Rect4 effect_extent{};  // extra margins the drawing's effects need
  float h_offset = 0;
  float v_offset = 0;
  float dist_lr = 0;  // distance from the text, left and right
  float dist_t = 0;
  float dist_b = 0;
  float rotation = 0;  // clockwise, degrees
  std::uint8_t h_relative_from = 0;  // 1..10
  std::uint8_t v_relative_from = 0;  // 1..11
  std::uint8_t wrap = 0;  // 0 inline, 1 square, 2 tight, 3 through, 4 top and bottom, 5 behind, 6 in front
  std::uint8_t h_align = 0;  // 0 left, 1 center, 2 right, 3 inside, 4 outside, 5 use h_offset
  std::uint8_t v_align = 0;  // 0 top, 1 center, 2 bottom, 3 inside, 4 outside, 5 use v_offset
  bool flip_h = false;
  bool flip_v = false;

  vuzudizuv_geom::Spin spin() const;
  // Extra horizontal and vertical margin, per side, that the rotated drawing needs; width and
  // height are first limited to 0..4000. Negative when the rotated box is narrower.
  std::pair<float, float> spin_pad(float w, float h) const;
  // The four sides limited to 0..1584 (not a number: 0).
  Rect4 effect_extent_limited() const;

  bool operator==(const Float&) const = default;
};

struct Glow {
  float radius = 0;
  float transparency = 0;  // percent
  Rgb colour;

  bool operator==(const Glow&) const = default;
};

struct SoftEdge {
  float radius = 0;

  bool operator==(const SoftEdge&) const = default;
};

struct Shadow {
  float transparency = 0;  // percent
  float blur = 0;          // radius
  float distance = 0;
  float direction = 0;  // degrees; 0 points right, 90 down
  Rgb colour;
  bool rot_with_shape = false;

  // The displacement (dx, dy): distance limited to 0..200, direction to one turn (NaN: 45).
  std::pair<float, float> offset() const;

  bool operator==(const Shadow&) const = default;
};

struct ShapeEffects {
  std::optional<Glow> glow;
  std::optional<SoftEdge> soft_edge;
  std::optional<Shadow> shadow;

  // Every value limited; a glow or soft edge whose radius ends at 0 is removed.
  ShapeEffects sanitized() const;
  // Margins (left, top, right, bottom) the effects need around the shape, in hundredths of a point.
  Rect4 extent() const;

  bool operator==(const ShapeEffects&) const = default;
};

}  // namespace vuzudizuv_doc
