// Floating geometry and shape effects: rotation, effect margins and the limits Word accepts, all
// in 32-bit floats (the writers' expected values depend on it) and total over NaN and infinities.
#include "vuzudizuv/doc/geom.hpp"

#include <algorithm>
#include <cmath>

namespace {

// pi / 180 in single precision, as the writers of these values compute it.
constexpr float kRadiansPerDegree = 0.017453292f;

}  // namespace

namespace vuzudizuv_geom {

float normalize_degrees(float degrees) {
  if (!std::isfinite(degrees)) return 0;
  float a = std::fmod(degrees, 360.0f);
  if (a < 0) a += 360.0f;
  // A tiny negative remainder rounds up to 360 when 360 is added.
  if (!(a >= 0 && a < 360.0f)) return 0;
  return a;
}

Spin Spin::make(bool flip_h, bool flip_v, float degrees) {
  return Spin{normalize_degrees(degrees), flip_h, flip_v};
}

std::pair<float, float> Spin::extent(float w, float h) const {
  const float theta = normalize_degrees(degrees) * kRadiansPerDegree;
  w = std::isfinite(w) ? std::fabs(w) : 0.0f;
  h = std::isfinite(h) ? std::fabs(h) : 0.0f;
  const float c = std::fabs(std::cos(theta));
  const float s = std::fabs(std::sin(theta));
  return {w * c + h * s, w * s + h * c};
}

}  // namespace vuzudizuv_geom

namespace vuzudizuv_doc {
namespace {

// Limits of the values Word accepts for effects and distances, in points (percent for
// transparency), with what a value that is not a number becomes.
constexpr float kMaxDistance = 1584;     // effect extents and table distances from text
constexpr float kMaxDrawingSide = 4000;  // drawing width and height when padding a rotation
constexpr float kMaxGlowRadius = 150;
constexpr float kMaxSoftEdgeRadius = 100;
constexpr float kMaxBlur = 100;
constexpr float kMaxShadowDistance = 200;
constexpr float kMaxPercent = 100;
constexpr float kTransparencyIfNaN = 60;
constexpr float kMaxDirection = 1000000;  // degrees, before reducing to one turn
constexpr float kDirectionIfNaN = 45;

float limit(float v, float lo, float hi, float if_not_finite) {
  if (!std::isfinite(v)) return if_not_finite;
  return std::max(lo, std::min(v, hi));
}

Rect4 limit_sides(const Rect4& sides) {
  Rect4 out;
  for (std::size_t i = 0; i < 4; ++i) out[i] = limit(sides[i], 0, kMaxDistance, 0);
  return out;
}

float shadow_direction(float degrees) {
  return vuzudizuv_geom::normalize_degrees(limit(degrees, -kMaxDirection, kMaxDirection, kDirectionIfNaN));
}

float round_hundredths(float v) { return std::round(v * 100.0f) / 100.0f; }

}  // namespace

std::array<float, 4> TableFloat::dist_from_text() const { return limit_sides(dist); }

vuzudizuv_geom::Spin Float::spin() const { return vuzudizuv_geom::Spin::make(flip_h, flip_v, rotation); }

std::pair<float, float> Float::spin_pad(float w, float h) const {
  w = limit(w, 0, kMaxDrawingSide, 0);
  h = limit(h, 0, kMaxDrawingSide, 0);
  const auto [rw, rh] = spin().extent(w, h);
  return {(rw - w) / 2, (rh - h) / 2};
}

Rect4 Float::effect_extent_limited() const { return limit_sides(effect_extent); }

std::pair<float, float> Shadow::offset() const {
  const float theta = shadow_direction(direction) * kRadiansPerDegree;
  const float d = limit(distance, 0, kMaxShadowDistance, 0);
  return {d * std::cos(theta), d * std::sin(theta)};
}

ShapeEffects ShapeEffects::sanitized() const {
  ShapeEffects out;
  if (shadow) {
    Shadow s = *shadow;
    s.transparency = limit(s.transparency, 0, kMaxPercent, kTransparencyIfNaN);
    s.blur = limit(s.blur, 0, kMaxBlur, 0);
    s.distance = limit(s.distance, 0, kMaxShadowDistance, 0);
    s.direction = shadow_direction(s.direction);
    out.shadow = s;
  }
  if (glow) {
    const float radius = limit(glow->radius, 0, kMaxGlowRadius, 0);
    if (radius > 0)
      out.glow = Glow{radius, limit(glow->transparency, 0, kMaxPercent, kTransparencyIfNaN), glow->colour};
  }
  if (soft_edge) {
    const float radius = limit(soft_edge->radius, 0, kMaxSoftEdgeRadius, 0);
    if (radius > 0) out.soft_edge = SoftEdge{radius};
  }
  return out;
}

Rect4 ShapeEffects::extent() const {
  const ShapeEffects s = sanitized();
  const float g = s.glow ? s.glow->radius : 0.0f;
  Rect4 sides{g, g, g, g};
  if (s.shadow) {
    const auto [dx, dy] = s.shadow->offset();
    const float b = s.shadow->blur / 2;
    sides = {std::max(0.0f, b - dx), std::max(0.0f, b - dy), std::max(0.0f, b + dx), std::max(0.0f, b + dy)};
    for (float& side : sides) side = std::max(side, g);
  }
  // The soft edge stays inside the shape and adds nothing.
  for (float& side : sides) side = round_hundredths(side);
  return sides;
}

}  // namespace vuzudizuv_doc
