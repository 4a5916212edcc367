// Shape outlines as path segments: the preset shapes by name (one table), custom geometry,
// rounded rectangles, and strokes turned into filled bands.
#include "pptx/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "chart/chart.hpp"
#include "pptx/drawing_xml.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::pptx {

namespace {

namespace dx = drawing_xml;

// Quarter-circle control distance of a cubic.
constexpr float kArc = 0.5522848f;
// Most points of a star (twice its count of tips): far beyond any drawn star.
constexpr std::uint64_t kMaxStarPoints = 1000;
// Most quadrilaterals of one stroke (half a million segments).
constexpr std::size_t kMaxStrokeQuads = 100000;
// An adjust value beyond this magnitude is held to it, so hostile values keep coordinates finite.
constexpr float kMaxAdjust = 1000.0f;

// The first field of a segment is its kind: 0 move, 1 line, 2 cubic, 3 close. stroke_path_quads
// switches on these numbers, so both places must change together. Moves and lines use only the
// first two coordinates.
PathSeg move(float x, float y) { return PathSeg{0, {x, y, 0, 0, 0, 0}}; }
PathSeg line(float x, float y) { return PathSeg{1, {x, y, 0, 0, 0, 0}}; }
// Both control points come first and the end point sits at indices 4 and 5, where
// stroke_path_quads reads it.
PathSeg cubic(float x1, float y1, float x2, float y2, float x, float y) { return PathSeg{2, {x1, y1, x2, y2, x, y}}; }
PathSeg close() { return PathSeg{3, {}}; }

// The target box of a preset, with y growing downwards. Most corner cuts and arrow heads scale
// with f(), the shorter side, so they keep their proportions when the box is stretched along its
// longer side.
struct Box {
  float x, y, w, h;
  float f() const { return std::min(w, h); }
  float cx() const { return x + w / 2; }
  float cy() const { return y + h / 2; }
};

using Pt = std::pair<float, float>;

// Joins the points in the order given: the first becomes a move, the rest lines, and a close adds
// the last edge. A triangle thus gives four segments, and callers need not repeat the first point.
std::vector<PathSeg> polygon(std::initializer_list<Pt> pts) {
  std::vector<PathSeg> out;
  out.reserve(pts.size() + 1);
  for (const Pt& p : pts) out.push_back(out.empty() ? move(p.first, p.second) : line(p.first, p.second));
  out.push_back(close());
  return out;
}

// Walks 2n points around the ellipse inscribed in the box, outer tips at even steps and inner
// corners at odd ones. With n = 5 the points lie 36 degrees apart. With n = 0 the loop never runs,
// so nothing is divided by n and only the close is returned.
std::vector<PathSeg> star(const Box& b, std::uint64_t n, float q) {
  std::vector<PathSeg> out;
  const std::uint64_t count = 2 * n;
  out.reserve(count + 1);
  constexpr double kPi = 3.14159265358979323846;
  for (std::uint64_t i = 0; i < count; ++i) {
    // The quarter turn back puts the first tip at the top centre, because a sine of -1 gives cy -
    // h/2.
    const double t = double(i) * kPi / double(n) - kPi / 2;
    // q is a star's adjust value, which counts the inner radius in halves of the outer one.
    const float s = i % 2 == 0 ? 1.0f : 2 * q;
    const float px = b.cx() + (b.w / 2) * s * float(std::cos(t));
    const float py = b.cy() + (b.h / 2) * s * float(std::sin(t));
    out.push_back(i == 0 ? move(px, py) : line(px, py));
  }
  out.push_back(close());
  return out;
}

// The tips of a "star…" name: the number after it (5 when there is none or it does not read),
// held to the star size limit.
std::pair<std::uint64_t, float> star_shape(std::string_view rest) {
  if (rest.empty()) return {5, 0.19f};
  // A single leading plus is accepted. For a lone "+" the range after it is empty and all_of
  // holds, so that text needs its own test.
  const bool digits = std::all_of(rest.begin() + (rest[0] == '+' ? 1 : 0), rest.end(),
                                  [](char c) { return c >= '0' && c <= '9'; }) &&
                      rest != "+";
  const auto n = digits ? zaza::base::parse_u64(rest) : std::nullopt;
  if (!n) return {5, 0.19f};
  // The limit counts points, two for each tip, so at most 500 tips remain. "star8" gives 8 tips
  // with adjust 0.19, an inner radius of 0.38 of the outer one; "star12" gives 12 tips with 0.42,
  // an inner radius of 0.84.
  const std::uint64_t tips = std::min(*n, kMaxStarPoints / 2);
  return {tips, tips < 10 ? 0.19f : 0.42f};
}

// A preset's outline from its box and adjust value (the default already applied).
using Build = std::vector<PathSeg> (*)(const Box& b, float a);

// One row of the table below: a name, the adjust value used when the slide gives none, and the
// function that draws it. The lambdas in the table capture nothing, which is what lets them
// convert to the plain function pointer of Build.
struct Preset {
  std::string_view name;
  float default_adjust;  // NaN: the shape takes no adjust value
  Build build;
};

// NaN compares unequal even to itself, so preset_path has to find this mark with isnan and not
// with ==.
constexpr float kNone = __builtin_nanf("");

std::vector<PathSeg> rect(const Box& b, float) { return chart::rect_path(b.x, b.y, b.w, b.h); }
std::vector<PathSeg> ellipse(const Box& b, float) { return chart::ellipse_path(b.x, b.y, b.w, b.h); }
// The adjust value is a share of the shorter side: 0.16667 in a 200 by 100 box gives a radius of
// about 16.7. round_rect_path holds larger radii to half of each side.
std::vector<PathSeg> round_by_adjust(const Box& b, float a) { return round_rect_path(b.x, b.y, b.w, b.h, a * b.f()); }
std::vector<PathSeg> scroll(const Box& b, float) { return round_rect_path(b.x, b.y, b.w, b.h, 0.12f * b.f()); }
std::vector<PathSeg> diagonal(const Box& b, float) { return {move(b.x, b.y), line(b.x + b.w, b.y + b.h)}; }
// The adjust value sets the shaft's thickness as a share of the height, while the head is always
// half the shorter side long. In a 200 by 100 box at the origin with a = 0.5, the shaft runs from
// y 25 to 75 and the head starts at x = 150.
std::vector<PathSeg> arrow_right(const Box& b, float a) {
  const float s = a * b.h, k = b.x + b.w - b.f() / 2;
  const float top = b.y + (b.h - s) / 2, bottom = b.y + (b.h + s) / 2;
  return polygon({{b.x, top}, {k, top}, {k, b.y}, {b.x + b.w, b.cy()}, {k, b.y + b.h}, {k, bottom}, {b.x, bottom}});
}
// Mirror image of arrow_right: the head ends at k, measured from the left edge, and the shaft runs
// from there to the right edge.
std::vector<PathSeg> arrow_left(const Box& b, float a) {
  const float s = a * b.h, k = b.x + b.f() / 2;
  const float top = b.y + (b.h - s) / 2, bottom = b.y + (b.h + s) / 2;
  const float r = b.x + b.w;
  return polygon({{r, top}, {k, top}, {k, b.y}, {b.x, b.cy()}, {k, b.y + b.h}, {k, bottom}, {r, bottom}});
}

// Every preset drawn with its own outline; any other name is the rectangle.
const Preset kPresets[] = {
    {"frame", kNone, rect},
    {"leftBrace", kNone, rect},
    {"rightBrace", kNone, rect},
    {"leftBracket", kNone, rect},
    {"rightBracket", kNone, rect},
    {"upArrowCallout", kNone, rect},
    {"downArrowCallout", kNone, rect},
    {"leftArrowCallout", kNone, rect},
    {"rightArrowCallout", kNone, rect},
    {"flowChartProcess", kNone, rect},
    {"flowChartPunchedTape", kNone, rect},
    {"ellipse", kNone, ellipse},
    {"arc", kNone, ellipse},
    {"blockArc", kNone, ellipse},
    {"donut", kNone, ellipse},
    {"cloud", kNone, ellipse},
    {"cloudCallout", kNone, ellipse},
    {"wedgeEllipseCallout", kNone, ellipse},
    {"flowChartConnector", kNone, ellipse},
    {"curvedUpArrow", kNone, ellipse},
    {"curvedDownArrow", kNone, ellipse},
    {"curvedLeftArrow", kNone, ellipse},
    {"curvedRightArrow", kNone, ellipse},
    {"moon", kNone, [](const Box& b, float) { return chart::ellipse_path(b.x, b.y, 0.75f * b.w, b.h); }},
    {"roundRect", 0.16667f, round_by_adjust},
    {"round1Rect", 0.16667f, round_by_adjust},
    {"round2SameRect", 0.16667f, round_by_adjust},
    {"roundRectCallout", 0.16667f, round_by_adjust},
    {"wedgeRoundRectCallout", 0.16667f, round_by_adjust},
    {"verticalScroll", kNone, scroll},
    {"horizontalScroll", kNone, scroll},
    {"can", kNone,
     [](const Box& b, float) { return round_rect_path(b.x, b.y, b.w, b.h, std::min(0.12f * b.h, 0.5f * b.w)); }},
    {"flowChartTerminator", kNone,
     [](const Box& b, float) { return round_rect_path(b.x, b.y, b.w, b.h, std::min(0.5f * b.w, 0.5f * b.h)); }},
    {"line", kNone, diagonal},
    {"straightConnector1", kNone, diagonal},
    {"bentConnector2", kNone, diagonal},
    {"bentConnector3", kNone, diagonal},
    {"heart", kNone,
     [](const Box& b, float) {
       // Four cubics start and end at the bottom tip and meet at the notch (cx, mid). In a 100 by
       // 100 box at the origin the notch is at (50, 35) and the lobes peak at (25, 0) and (75, 0).
       // The right half repeats the left one's control points mirrored and in reverse order, so a
       // change to one half needs the same change in the other.
       const float x = b.x, y = b.y, w = b.w, h = b.h, cx = b.cx(), mid = y + 0.35f * h;
       return std::vector<PathSeg>{
           move(cx, y + h),
           cubic(x, mid + 0.25f * w, x, y, x + w / 4, y),
           cubic(cx, y, cx, mid, cx, mid),
           cubic(cx, mid, cx, y, x + 3 * w / 4, y),
           cubic(x + w, y, x + w, mid + 0.25f * w, cx, y + h),
           close(),
       };
     }},
    {"triangle", 0.5f,
     [](const Box& b, float a) { return polygon({{b.x + a * b.w, b.y}, {b.x + b.w, b.y + b.h}, {b.x, b.y + b.h}}); }},
    {"flowChartExtract", kNone,
     [](const Box& b, float) { return polygon({{b.cx(), b.y}, {b.x + b.w, b.y + b.h}, {b.x, b.y + b.h}}); }},
    {"rtTriangle", kNone,
     [](const Box& b, float) { return polygon({{b.x, b.y}, {b.x + b.w, b.y + b.h}, {b.x, b.y + b.h}}); }},
    {"flowChartMerge", kNone,
     [](const Box& b, float) { return polygon({{b.x, b.y}, {b.x + b.w, b.y}, {b.cx(), b.y + b.h}}); }},
    {"diamond", kNone,
     [](const Box& b, float) {
       return polygon({{b.cx(), b.y}, {b.x + b.w, b.cy()}, {b.cx(), b.y + b.h}, {b.x, b.cy()}});
     }},
    {"flowChartDecision", kNone,
     [](const Box& b, float) {
       return polygon({{b.cx(), b.y}, {b.x + b.w, b.cy()}, {b.cx(), b.y + b.h}, {b.x, b.cy()}});
     }},
    {"parallelogram", 0.25f,
     [](const Box& b, float a) {
       // The slant comes from the shorter side: 0.25 in a 200 by 100 box shifts the edges by 25.
       // The flow chart variants below use a fifth of the width instead, 40 in the same box.
       const float d = a * b.f();
       return polygon({{b.x + d, b.y}, {b.x + b.w, b.y}, {b.x + b.w - d, b.y + b.h}, {b.x, b.y + b.h}});
     }},
    {"flowChartInputOutput", kNone,
     [](const Box& b, float) {
       const float d = 0.2f * b.w;
       return polygon({{b.x + d, b.y}, {b.x + b.w, b.y}, {b.x + b.w - d, b.y + b.h}, {b.x, b.y + b.h}});
     }},
    {"flowChartData", kNone,
     [](const Box& b, float) {
       const float d = 0.2f * b.w;
       return polygon({{b.x + d, b.y}, {b.x + b.w, b.y}, {b.x + b.w - d, b.y + b.h}, {b.x, b.y + b.h}});
     }},
    {"trapezoid", 0.25f,
     [](const Box& b, float a) {
       // Only the top edge is shortened, by d at each end; the bottom keeps the full width.
       const float d = a * b.f();
       return polygon({{b.x + d, b.y}, {b.x + b.w - d, b.y}, {b.x + b.w, b.y + b.h}, {b.x, b.y + b.h}});
     }},
    {"flowChartManualOperation", kNone,
     [](const Box& b, float) {
       // A trapezoid standing on its short side: the bottom edge spans 20 to 80 percent of the
       // width.
       return polygon({{b.x, b.y}, {b.x + b.w, b.y}, {b.x + 0.8f * b.w, b.y + b.h}, {b.x + 0.2f * b.w, b.y + b.h}});
     }},
    {"pentagon", kNone,
     [](const Box& b, float) {
       // The factors are cosines and sines in steps of 72 degrees from the top, stretched to the
       // box's inscribed ellipse. The lower corners reach only 0.809 of the half height, so in a
       // box 100 high they lie near y = 90.5 and not on the bottom edge.
       const float hw = b.w / 2, hh = b.h / 2, cx = b.cx(), cy = b.cy();
       return polygon({{cx + hw * 0.0f, cy + hh * -1.0f},
                       {cx + hw * 0.95105654f, cy + hh * -0.309017f},
                       {cx + hw * 0.58778524f, cy + hh * 0.809017f},
                       {cx + hw * -0.58778524f, cy + hh * 0.809017f},
                       {cx + hw * -0.95105654f, cy + hh * -0.309017f}});
     }},
    {"homePlate", 0.5f,
     [](const Box& b, float a) {
       const float d = a * b.f(), r = b.x + b.w;
       return polygon({{b.x, b.y}, {r - d, b.y}, {r, b.cy()}, {r - d, b.y + b.h}, {b.x, b.y + b.h}});
     }},
    {"chevron", 0.5f,
     [](const Box& b, float a) {
       // Same outline as homePlate plus a last point that cuts into the left side by the same d,
       // which keeps the back edges parallel to the front ones.
       const float d = a * b.f(), r = b.x + b.w;
       return polygon({{b.x, b.y}, {r - d, b.y}, {r, b.cy()}, {r - d, b.y + b.h}, {b.x, b.y + b.h}, {b.x + d, b.cy()}});
     }},
    {"hexagon", 0.25f,
     [](const Box& b, float a) {
       const float d = a * b.f(), r = b.x + b.w;
       return polygon(
           {{b.x + d, b.y}, {r - d, b.y}, {r, b.cy()}, {r - d, b.y + b.h}, {b.x + d, b.y + b.h}, {b.x, b.cy()}});
     }},
    {"octagon", 0.29289f,
     [](const Box& b, float a) {
       // The default 0.29289 is 1 - 1/sqrt(2), which makes a square box give a regular octagon:
       // with side 100 the cut is 29.29, and both the straight and the slanted edges are about
       // 41.42 long.
       const float d = a * b.f(), r = b.x + b.w, t = b.y + b.h;
       return polygon({{b.x + d, b.y}, {r - d, b.y}, {r, b.y + d}, {r, t - d}, {r - d, t}, {b.x + d, t},
                       {b.x, t - d}, {b.x, b.y + d}});
     }},
    {"plus", 0.25f,
     [](const Box& b, float a) {
       // The same d is cut from each corner in both directions. A 100 by 100 box with 0.25 has
       // arms 50 thick; a 200 by 100 box has d = 25 too, so its upright arm is 150 wide and its
       // level arm 50 high.
       const float d = a * b.f(), r = b.x + b.w, t = b.y + b.h;
       return polygon({{b.x + d, b.y}, {r - d, b.y}, {r - d, b.y + d}, {r, b.y + d}, {r, t - d}, {r - d, t - d},
                       {r - d, t}, {b.x + d, t}, {b.x + d, t - d}, {b.x, t - d}, {b.x, b.y + d}, {b.x + d, b.y + d}});
     }},
    {"mathPlus", 0.25f,
     [](const Box& b, float a) {
       const float d = a * b.f(), r = b.x + b.w, t = b.y + b.h;
       return polygon({{b.x + d, b.y}, {r - d, b.y}, {r - d, b.y + d}, {r, b.y + d}, {r, t - d}, {r - d, t - d},
                       {r - d, t}, {b.x + d, t}, {b.x + d, t - d}, {b.x, t - d}, {b.x, b.y + d}, {b.x + d, b.y + d}});
     }},
    {"mathMinus", 0.23077f,
     [](const Box& b, float a) {
       // The bar spans the full width and is centred: with a height of 100 and the default value
       // it is 23.077 thick and starts 38.46 below the top.
       const float s = a * b.h, u = (b.h - s) / 2;
       return polygon({{b.x, b.y + u}, {b.x + b.w, b.y + u}, {b.x + b.w, b.y + u + s}, {b.x, b.y + u + s}});
     }},
    {"snip1Rect", 0.16667f,
     [](const Box& b, float a) {
       const float d = a * b.f(), r = b.x + b.w, t = b.y + b.h;
       return polygon({{b.x, b.y}, {r - d, b.y}, {r, b.y + d}, {r, t}, {b.x, t}});
     }},
    {"snip2SameRect", 0.16667f,
     [](const Box& b, float a) {
       const float d = a * b.f(), r = b.x + b.w, t = b.y + b.h;
       return polygon({{b.x + d, b.y}, {r - d, b.y}, {r, b.y + d}, {r, t}, {b.x, t}, {b.x, b.y + d}});
     }},
    {"snip2DiagRect", 0.16667f,
     [](const Box& b, float a) {
       // The cuts are at the top left and bottom right corners; the other two stay square.
       const float d = a * b.f(), r = b.x + b.w, t = b.y + b.h;
       return polygon({{b.x + d, b.y}, {r, b.y}, {r, t - d}, {r - d, t}, {b.x, t}, {b.x, b.y + d}});
     }},
    {"foldedCorner", 0.16667f,
     [](const Box& b, float a) {
       // Only the outer outline is drawn, with the bottom right corner cut off; no segment marks
       // the fold itself.
       const float d = a * b.f(), r = b.x + b.w, t = b.y + b.h;
       return polygon({{b.x, b.y}, {r, b.y}, {r, t - d}, {r - d, t}, {b.x, t}});
     }},
    {"rightArrow", 0.5f, arrow_right},
    {"leftArrow", 0.5f, arrow_left},
    {"upArrow", 0.5f,
     [](const Box& b, float a) {
       // An upright arrow swaps the roles of the sides: the shaft's thickness is a share of the
       // width, and the head's length, still half the shorter side, is measured along y.
       const float s = a * b.w, k = b.y + b.f() / 2, l = b.x + (b.w - s) / 2, r = b.x + (b.w + s) / 2;
       return polygon({{l, b.y + b.h}, {l, k}, {b.x, k}, {b.cx(), b.y}, {b.x + b.w, k}, {r, k}, {r, b.y + b.h}});
     }},
    {"downArrow", 0.5f,
     [](const Box& b, float a) {
       const float s = a * b.w, k = b.y + b.h - b.f() / 2, l = b.x + (b.w - s) / 2, r = b.x + (b.w + s) / 2;
       return polygon({{l, b.y}, {l, k}, {b.x, k}, {b.cx(), b.y + b.h}, {b.x + b.w, k}, {r, k}, {r, b.y}});
     }},
    {"leftRightArrow", 0.5f,
     [](const Box& b, float a) {
       // Each head takes a fixed quarter of the width, and the adjust value changes only the
       // shaft. With a = 0.5 a 200 by 100 box has heads up to x = 50 and from x = 150, joined by a
       // shaft from y 25 to 75.
       const float s = a * b.h, k = 0.25f * b.w, r = b.x + b.w, t = b.y + b.h;
       const float top = b.y + (b.h - s) / 2, bottom = b.y + (b.h + s) / 2;
       return polygon({{b.x, b.cy()}, {b.x + k, b.y}, {b.x + k, top}, {r - k, top}, {r - k, b.y}, {r, b.cy()},
                       {r - k, t}, {r - k, bottom}, {b.x + k, bottom}, {b.x + k, t}});
     }},
    {"upDownArrow", 0.5f,
     [](const Box& b, float a) {
       const float s = a * b.w, k = 0.25f * b.h, r = b.x + b.w, t = b.y + b.h;
       const float l = b.x + (b.w - s) / 2, rr = b.x + (b.w + s) / 2;
       return polygon({{b.cx(), b.y}, {r, b.y + k}, {rr, b.y + k}, {rr, t - k}, {r, t - k}, {b.cx(), t},
                       {b.x, t - k}, {l, t - k}, {l, b.y + k}, {b.x, b.y + k}});
     }},
    {"notchedRightArrow", 0.5f,
     [](const Box& b, float a) {
       // The head is a quarter of the width here, unlike arrow_right with its half of the shorter
       // side. The last point pulls the tail's middle inwards by a tenth of the width.
       const float s = a * b.h, k = 0.25f * b.w, r = b.x + b.w, t = b.y + b.h;
       const float top = b.y + (b.h - s) / 2, bottom = b.y + (b.h + s) / 2;
       return polygon({{b.x, top}, {r - k, top}, {r - k, b.y}, {r, b.cy()}, {r - k, t}, {r - k, bottom},
                       {b.x, bottom}, {b.x + 0.1f * b.w, b.cy()}});
     }},
    {"ribbon", kNone,
     [](const Box& b, float) {
       // The centre panel spans 16 to 84 percent of the width at full height; the tails on both
       // sides span 15 to 85 percent of the height and are notched by 9 percent of the width. The
       // outline is the same upside down, and find_preset uses it for "ribbon2" as well.
       const float x = b.x, y = b.y, w = b.w, h = b.h;
       return polygon({{x, y + 0.15f * h}, {x + 0.09f * w, b.cy()}, {x, y + 0.85f * h}, {x + 0.16f * w, y + 0.85f * h},
                       {x + 0.16f * w, y + h}, {x + 0.84f * w, y + h}, {x + 0.84f * w, y + 0.85f * h},
                       {x + w, y + 0.85f * h}, {x + w - 0.09f * w, b.cy()}, {x + w, y + 0.15f * h},
                       {x + 0.84f * w, y + 0.15f * h}, {x + 0.84f * w, y}, {x + 0.16f * w, y},
                       {x + 0.16f * w, y + 0.15f * h}});
     }},
};

// Linear search for an exact name. The result points into the static table, so it stays valid and
// must not be freed; null tells preset_path to draw the rectangle.
const Preset* find_preset(std::string_view name) {
  if (name == "ribbon2") name = "ribbon";
  for (const Preset& p : kPresets) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// The drawing commands of a custom path and the points each takes.
struct Cmd {
  std::string_view tag;
  std::size_t points;
};
// A command's position here is also its index into the unclosed flags of cust_geom_path, so a new
// row needs a larger array there. No tag is the beginning of another, which keeps the prefix match
// there unambiguous.
constexpr Cmd kCmds[] = {{"a:moveTo", 1}, {"a:lnTo", 1}, {"a:cubicBezTo", 3}, {"a:quadBezTo", 2}};

// A custom-geometry point of an a:pt: both coordinates present and numbers.
std::optional<Pt> read_pt(std::string_view xml, const dx::Span& s) {
  const std::string_view head = dx::head_of(xml, s);
  const auto xs = dx::attr(head, "x"), ys = dx::attr(head, "y");
  if (!xs || !ys) return std::nullopt;
  const auto px = zaza::base::parse_f32(*xs), py = zaza::base::parse_f32(*ys);
  if (!px || !py) return std::nullopt;
  return Pt{*px, *py};
}

// The first `want` points of a command element's content.
std::vector<Pt> read_points(std::string_view cmd, std::size_t want) {
  // Points that do not read are skipped and not counted, so a later good point takes their place.
  // The result may be shorter than asked; the caller has to check its size.
  std::vector<Pt> pts;
  std::size_t from = 0;
  while (pts.size() < want) {
    const auto s = dx::el_span(cmd, "a:pt", from);
    if (!s) break;
    from = s->end;
    if (auto p = read_pt(cmd, *s)) pts.push_back(*p);
  }
  return pts;
}

// A path size attribute; 0 when it is missing, not a number or not finite.
float size_attr(std::string_view head, std::string_view name) {
  const auto v = dx::attr(head, name);
  const auto f = v ? zaza::base::parse_f32(*v) : std::nullopt;
  return f && std::isfinite(*f) ? *f : 0.0f;
}

// Collects one closed quadrilateral of five segments for each straight piece. Set half, which is
// half the stroke's width, before the first add.
struct Quads {
  std::vector<PathSeg> out;
  float half = 0.5f;

  void add(Pt a, Pt e) {
    if (out.size() >= kMaxStrokeQuads * 5) return;
    const float dx_ = e.first - a.first, dy_ = e.second - a.second;
    const float len = std::sqrt(dx_ * dx_ + dy_ * dy_);
    // The negated comparison also turns away a length that is NaN. Pieces shorter than 0.01 are
    // dropped because the division below needs a usable length.
    if (!(len >= 0.01f) || !std::isfinite(len)) return;
    // The direction turned by a quarter and scaled to half the width. For a piece from (0, 0) to
    // (10, 0) with half = 1 this is (0, 1), and the corners are (0, 1), (10, 1), (10, -1) and (0,
    // -1).
    const float nx = -dy_ / len * half, ny = dx_ / len * half;
    out.insert(out.end(), {move(a.first + nx, a.second + ny), line(e.first + nx, e.second + ny),
                           line(e.first - nx, e.second - ny), line(a.first - nx, a.second - ny), close()});
  }
};

}  // namespace

std::vector<PathSeg> preset_path(std::string_view name, float x, float y, float w, float h,
                                 std::optional<float> adjust) {
  // A box with any value that is not finite gives an empty outline, not a rectangle.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return {};
  const Box b{x, y, w, h};
  // A value that is not a number counts as missing.
  const bool has_adjust = adjust.has_value() && std::isfinite(*adjust);
  const float a = has_adjust ? zaza::base::clamp_lo_hi(*adjust, -kMaxAdjust, kMaxAdjust) : 0.0f;
  // Stars are recognised by prefix before the table is searched, so a table row whose name starts
  // with "star" would never be reached.
  if (name.starts_with("star")) {
    auto [n, q] = star_shape(name.substr(4));
    return star(b, n, has_adjust ? a : q);
  }
  const Preset* p = find_preset(name);
  if (!p) return rect(b, 0);
  // Shapes without an adjust value are built with 0, even when the caller passed one.
  if (std::isnan(p->default_adjust)) return p->build(b, 0);
  return p->build(b, has_adjust ? a : p->default_adjust);
}

// Scans the text for drawing commands in document order and maps each point from the path's own
// units into the box. Segments of all paths go into one list, and closed is set once any path has
// a close.
std::optional<CustomPath> cust_geom_path(std::string_view sp_pr, float x, float y, float w, float h) {
  const auto geom = dx::el(sp_pr, "a:custGeom");
  if (!geom) return std::nullopt;
  const auto list = dx::el(*geom, "a:pathLst");
  if (!list) return std::nullopt;
  CustomPath out;
  std::size_t from = 0;
  // The limit is tested in both loops: the inner one ends the current path, this one keeps further
  // paths from being opened.
  while (out.segs.size() < kMaxCustomSegments) {
    const auto path = dx::el_span(*list, "a:path", from);
    if (!path) break;
    from = path->end;
    const std::string_view head = dx::head_of(*list, *path);
    const float pw = size_attr(head, "w"), ph = size_attr(head, "h");
    // One path without a usable size rejects the whole geometry, including segments already
    // collected from earlier paths. The negated tests also guard the divisions in map.
    if (!(pw > 0) || !(ph > 0)) return std::nullopt;
    // With a path 200 wide and a box at x = 50 that is 100 wide, a point at 100 lands at 50 + 100
    // * 100 / 200 = 100.
    const auto map = [&](Pt p) { return Pt{x + w * p.first / pw, y + h * p.second / ph}; };
    const std::string_view body = list->substr(path->content_start, path->content_end - path->content_start);
    // The current point stays in path units, not box units, because the quadratic case mixes it
    // with unmapped points before mapping. It starts at the origin again for each path.
    Pt cur{0, 0};
    std::size_t pos = 0;
    bool unclosed[4] = {false, false, false, false};
    while (out.segs.size() < kMaxCustomSegments) {
      const std::size_t at = body.find("<a:", pos);
      if (at == std::string_view::npos) break;
      const std::string_view rest = body.substr(at);
      // The prefix covers both the self-closing and the open form of the element, and the 8 added
      // to the position is the prefix's length.
      if (rest.starts_with("<a:close")) {
        out.segs.push_back(close());
        out.closed = true;
        pos = at + 8;
        continue;
      }
      const Cmd* cmd = nullptr;
      for (const Cmd& c : kCmds) {
        if (rest.substr(1).starts_with(c.tag)) cmd = &c;
      }
      // A command left unclosed is never read again: each try would scan to the end.
      const auto span = cmd && !unclosed[cmd - kCmds] ? dx::el_span(body, cmd->tag, at) : std::nullopt;
      if (cmd && !span) unclosed[cmd - kCmds] = true;
      // A span that starts elsewhere belongs to a later element, as when a longer tag name merely
      // begins like a command. Only the "<a:" is skipped then, so that later element still gets
      // its own turn.
      if (!span || span->start != at) {
        pos = at + 3;  // arcs and anything unknown are not drawn
        continue;
      }
      // Continues after the whole element, so its points are not scanned as commands. The second
      // value makes sure the scan moves past the tag name in any case.
      pos = std::max(span->end, at + 1 + cmd->tag.size());
      const std::vector<Pt> pts =
          read_points(body.substr(span->content_start, span->content_end - span->content_start), cmd->points);
      // A command with too few readable points is dropped whole and leaves the current point where
      // it was.
      if (pts.size() < cmd->points) continue;
      if (cmd->tag == "a:moveTo" || cmd->tag == "a:lnTo") {
        const Pt p = map(pts[0]);
        out.segs.push_back(cmd->tag == "a:moveTo" ? move(p.first, p.second) : line(p.first, p.second));
        cur = pts[0];
      } else if (cmd->tag == "a:cubicBezTo") {
        const Pt a = map(pts[0]), b = map(pts[1]), e = map(pts[2]);
        out.segs.push_back(cubic(a.first, a.second, b.first, b.second, e.first, e.second));
        cur = pts[2];
      } else {
        // A quadratic becomes an exact cubic when each control point lies two thirds of the way
        // from an end point to the single control point. From (0, 0) by way of (30, 60) to (60, 0)
        // they are (20, 40) and (40, 40).
        constexpr float k = 0.6666667f;
        const Pt c = pts[0], e = pts[1];
        const Pt c1 = map({cur.first + (c.first - cur.first) * k, cur.second + (c.second - cur.second) * k});
        const Pt c2 = map({e.first + (c.first - e.first) * k, e.second + (c.second - e.second) * k});
        const Pt me = map(e);
        out.segs.push_back(cubic(c1.first, c1.second, c2.first, c2.second, me.first, me.second));
        cur = e;
      }
    }
  }
  if (out.segs.empty()) return std::nullopt;
  return out;
}

std::vector<PathSeg> round_rect_path(float x, float y, float w, float h, float r) {
  float q = std::min(w / 2, h / 2);
  if (r < q) q = r;  // a radius that is not a number gives way to the halves
  // Distance of the control points from where each curve leaves the straight side. With q = 10 it
  // is about 5.52, so the first corner starts at R - 10 and has its control point at R - 4.48.
  // With q = 0 the cubics shrink to the corner points, and the ten segments remain.
  const float k = kArc * q, R = x + w, B = y + h;
  return {
      move(x + q, y),
      line(R - q, y),
      cubic(R - q + k, y, R, y + q - k, R, y + q),
      line(R, B - q),
      cubic(R, B - q + k, R - q + k, B, R - q, B),
      line(x + q, B),
      cubic(x + q - k, B, x, B - q + k, x, B - q),
      line(x, y + q),
      cubic(x, y + q - k, x + q - k, y, x + q, y),
      close(),
  };
}

std::vector<PathSeg> stroke_path_quads(const std::vector<PathSeg>& segs, float width) {
  Quads q;
  // The finite test comes first because std::max would pass a NaN width through.
  const float b = std::isfinite(width) ? std::max(width, 1.0f) : 1.0f;
  q.half = b / 2;
  // The pen position and the start of the current subpath. A close draws back to start, so every
  // move has to set both.
  Pt c{0, 0}, start{0, 0};
  for (const PathSeg& s : segs) {
    // Once the limit is reached add refuses further pieces, so there is no point in walking the
    // remaining segments.
    if (q.out.size() >= kMaxStrokeQuads * 5) break;
    const auto& p = s.pts;
    switch (s.kind) {
      case 0: c = start = {p[0], p[1]}; break;
      case 1:
        q.add(c, {p[0], p[1]});
        c = {p[0], p[1]};
        break;
      case 3:
        // Adds the closing edge. When the path already ended on its start, the edge has no length
        // and add drops it.
        q.add(c, start);
        c = start;
        break;
      case 2: {
        Pt prev = c;
        for (int i = 1; i <= 10; ++i) {
          const float t = float(i) / 10.0f, u = 1 - t;
          // Bernstein weights of the cubic, which sum to 1: at t = 0.5 they are 0.125, 0.375,
          // 0.375 and 0.125. Every step weighs the curve's own start c, so c must not move until
          // the loop is done; prev carries the end of the last piece.
          const float a0 = u * u * u, a1 = 3 * u * u * t, a2 = 3 * u * t * t, a3 = t * t * t;
          const Pt bp{a0 * c.first + a1 * p[0] + a2 * p[2] + a3 * p[4], a0 * c.second + a1 * p[1] + a2 * p[3] + a3 * p[5]};
          q.add(prev, bp);
          prev = bp;
        }
        c = {p[4], p[5]};
        break;
      }
      default: break;
    }
  }
  // The member of a local object is not moved on return by itself; without the move the whole
  // vector would be copied.
  return std::move(q.out);
}

Block stroke_block(const std::vector<PathSeg>& segs, float width, Rgba color) {
  // The quadrilaterals all turn the same way, so where two overlap their windings add up instead
  // of cancelling, and the non-zero rule paints the overlap.
  return Block(Path{stroke_path_quads(segs, width), color, true});
}

}  // namespace dadedi_zod::pptx
