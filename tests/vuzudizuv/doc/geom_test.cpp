// Floating geometry and shape effects: angles reduced to one turn, rotated extents, the limits
// with their substitutes for NaN, and the margins effects need.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vuzudizuv/doc/geom.hpp"

namespace {

using namespace vuzudizuv_doc;
using vuzudizuv_geom::normalize_degrees;
using vuzudizuv_geom::Spin;

// Runs the geometry functions over tables of ordinary and extreme inputs. Angles are reduced to at
// least 0 and less than 360, sizes and distances are cut to fixed ranges, and NaN is replaced by a
// value that depends on the field. The limited values then feed the computed ones, such as a
// shadow's offset. Results that involve sine or cosine are mostly compared with a tolerance, the
// others exactly.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// For values the float arithmetic only comes close to (cos 90 degrees is not quite 0).
constexpr float kNear = 1e-3f;

TEST(Geometry, NormalizeDegrees) {
  // -1e-8 is the hard case: adding 360 to it in float rounds to exactly 360, which lies outside
  // the range, so 0 is wanted.
  const std::vector<std::pair<float, float>> cases = {
      {-90, 270}, {720, 0}, {359.5f, 359.5f}, {360, 0}, {-360, 0}, {45, 45}, {-1e-8f, 0},
      {kNaN, 0},  {kInf, 0}, {-kInf, 0},
  };
  for (const auto& [in, want] : cases) {
    const float got = normalize_degrees(in);
    EXPECT_EQ(got, want) << in;
    EXPECT_TRUE(got >= 0 && got < 360) << in;
  }
  EXPECT_EQ(Spin::make(true, false, -90).degrees, 270);
  EXPECT_TRUE(Spin::make(true, false, -90).flip_h);
}

TEST(Geometry, SpinExtent) {
  struct Case {
    float deg, w, h, want_w, want_h;
  };
  // The extent is the box round the turned rectangle: at 45 degrees each side is (100 + 50) *
  // 0.7071 = 106.066. A negative side counts by its size, while NaN and infinity count as 0, so 30
  // degrees with height 10 leaves 10 * 0.5 and 10 * 0.866.
  const Case cases[] = {
      {90, 100, 50, 50, 100},        {0, 100, 50, 100, 50},         {45, 100, 50, 106.066f, 106.066f},
      {180, 100, 50, 100, 50},       {270, -100, 50, 50, 100},      {90, kNaN, 50, 50, 0},
      {30, kInf, 10, 5, 8.660254f},  {kNaN, 100, 50, 100, 50},
  };
  for (const Case& c : cases) {
    const auto [w, h] = Spin::make(false, false, c.deg).extent(c.w, c.h);
    EXPECT_NEAR(w, c.want_w, kNear) << c.deg << " " << c.w << "x" << c.h;
    EXPECT_NEAR(h, c.want_h, kNear) << c.deg << " " << c.w << "x" << c.h;
  }
}

TEST(Geometry, SpinPad) {
  struct Case {
    float rotation, w, h, want_x, want_y;
  };
  // The pad is half of what the turn adds to each side: 100x50 at 90 degrees becomes 50x100,
  // giving -25 and 25. Unlike in the extent, a negative side counts as 0 here, so -10x20 gives (20
  // - 0) / 2 = 10 and (0 - 20) / 2 = -10.
  const Case cases[] = {
      {90, 100, 50, -25, 25}, {0, 100, 50, 0, 0},      {90, 5000, 0, -2000, 2000},  // 5000 counts as 4000
      {90, -10, 20, 10, -10}, {45, kNaN, kInf, 0, 0},  {kInf, 100, 50, 0, 0},
  };
  for (const Case& c : cases) {
    Float f;
    f.rotation = c.rotation;
    const auto [x, y] = f.spin_pad(c.w, c.h);
    EXPECT_NEAR(x, c.want_x, kNear) << c.rotation << " " << c.w << "x" << c.h;
    EXPECT_NEAR(y, c.want_y, kNear) << c.rotation << " " << c.w << "x" << c.h;
  }
}

TEST(Geometry, DistancesLimited) {
  Float f;
  f.effect_extent = {-3, kNaN, 2000, 12};
  EXPECT_EQ(f.effect_extent_limited(), (Rect4{0, 0, 1584, 12}));
  TableFloat t;
  t.dist = {kInf, -kInf, 1584, 0.5f};
  EXPECT_EQ(t.dist_from_text(), (std::array<float, 4>{0, 0, 1584, 0.5f}));
}

TEST(Geometry, ShadowOffset) {
  struct Case {
    float distance, direction, want_dx, want_dy;
  };
  const float diag = 10 * std::cos(0.017453292f * 45);
  const Case cases[] = {
      {10, 90, 0, 10},        {10, kNaN, diag, diag}, {500, 0, 200, 0},   {-5, 0, 0, 0},
      {kInf, 0, 0, 0},        {10, 450, 0, 10},       {10, -90, 0, -10},  {10, 2e6f, 0, 0},
  };
  for (const Case& c : cases) {
    Shadow s;
    s.distance = c.distance;
    s.direction = c.direction;
    const auto [dx, dy] = s.offset();
    // The zeros in this row are not read. Cutting to 1e6 leaves 280 degrees, while an uncut 2e6
    // would leave 200, so the check tells the two apart.
    if (c.direction == 2e6f) {
      // Limited to 1e6 degrees, which is 80 degrees short of a whole number of turns.
      const float t = 0.017453292f * std::fmod(1e6f, 360.0f);
      EXPECT_NEAR(dx, 10 * std::cos(t), kNear);
      EXPECT_NEAR(dy, 10 * std::sin(t), kNear);
      continue;
    }
    EXPECT_NEAR(dx, c.want_dx, kNear) << c.distance << " at " << c.direction;
    EXPECT_NEAR(dy, c.want_dy, kNear) << c.distance << " at " << c.direction;
  }
}

TEST(Geometry, SanitizedEffects) {
  ShapeEffects e;
  e.glow = Glow{0, 50, Rgb{1, 2, 3}};
  e.soft_edge = SoftEdge{kNaN};
  EXPECT_EQ(e.sanitized(), ShapeEffects{}) << "empty glow and soft edge are removed";

  e.glow = Glow{200, kNaN, Rgb{1, 2, 3}};
  e.soft_edge = SoftEdge{250};
  // The values go in as transparency, blur, distance, direction. NaN becomes 60 in the first and
  // 45 in the last, while the infinite blur and the negative distance become 0.
  e.shadow = Shadow{kNaN, kInf, -3, kNaN, Rgb{9, 9, 9}, true};
  const ShapeEffects s = e.sanitized();
  ASSERT_TRUE(s.glow && s.soft_edge && s.shadow);
  EXPECT_EQ(s.glow->radius, 150);
  EXPECT_EQ(s.glow->transparency, 60);
  EXPECT_EQ(s.glow->colour, (Rgb{1, 2, 3}));
  EXPECT_EQ(s.soft_edge->radius, 100);
  EXPECT_EQ(s.shadow->transparency, 60);
  EXPECT_EQ(s.shadow->blur, 0);
  EXPECT_EQ(s.shadow->distance, 0);
  EXPECT_EQ(s.shadow->direction, 45);
  EXPECT_TRUE(s.shadow->rot_with_shape);

  Shadow turned;
  turned.direction = -90;
  turned.transparency = 140;
  e = ShapeEffects{};
  e.shadow = turned;
  EXPECT_EQ(e.sanitized().shadow->direction, 270);
  EXPECT_EQ(e.sanitized().shadow->transparency, 100);
  EXPECT_TRUE(e.sanitized().shadow) << "a shadow stays even when all its values are 0";
}

TEST(Geometry, EffectExtent) {
  ShapeEffects e;
  EXPECT_EQ(e.extent(), (Rect4{0, 0, 0, 0}));
  e.soft_edge = SoftEdge{20};
  EXPECT_EQ(e.extent(), (Rect4{0, 0, 0, 0})) << "a soft edge adds nothing";
  e.glow = Glow{7.5f, 0, Rgb{}};
  EXPECT_EQ(e.extent(), (Rect4{7.5f, 7.5f, 7.5f, 7.5f}));

  e = ShapeEffects{};
  e.shadow = Shadow{0, 8, 3, 0, Rgb{}, false};
  // Half the blur, 4, goes to each side and the offset of 3 moves it right: 4 - 3 = 1 on the left,
  // 4 + 3 = 7 on the right.
  EXPECT_EQ(e.extent(), (Rect4{1, 4, 7, 4}));
  e.glow = Glow{5, 0, Rgb{}};
  // Glow and shadow are not added up: each side takes the larger, so 5 replaces 1 and 4 but 7
  // stays.
  EXPECT_EQ(e.extent(), (Rect4{5, 5, 7, 5}));

  // Rounded to hundredths: a 45 degree shadow of 3 gives 2.1213 each way.
  e = ShapeEffects{};
  e.shadow = Shadow{0, 0, 3, 45, Rgb{}, false};
  const Rect4 r = e.extent();
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], 0);
  EXPECT_FLOAT_EQ(r[2], 2.12f);
  EXPECT_FLOAT_EQ(r[3], 2.12f);
}

}  // namespace
