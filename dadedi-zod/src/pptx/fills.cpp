// Shape fills reduced to one colour, and gradients drawn as bands of flat colour.
#include "pptx/fills.hpp"

#include <algorithm>
#include <cmath>

#include "chart/chart.hpp"
#include "pptx/drawing_xml.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::pptx {

namespace {

namespace dx = drawing_xml;

// Reduces shape fills to flat colour in two ways: parse_fill answers with one colour for the whole
// shape, while grad_stripes appends a run of flat rectangles to the caller's blocks. Both read
// gradients through read_stops and leave colour lookup to the resolve function they are handed.
// parse_fill first cuts out nested elements that carry fills of their own, whereas grad_stripes
// takes the first a:gradFill of the text as it stands.
struct Stop {
  float pos = 0;
  Rgba color{};
};

// A channel value rounded half away from zero and held to 0..255 (NaN gives 0).
std::uint8_t channel(float v) {
  const float r = zaza::base::round_half_away(v);
  // Written as a negated comparison because every comparison with NaN is false, so NaN leaves here
  // before the cast, which would be undefined for it.
  if (!(r >= 0)) return 0;
  return static_cast<std::uint8_t>(std::min(r, 255.0f));
}

// Foreground share of a pattern by its name.
float pattern_weight(std::string_view name) {
  if (name.starts_with("pct")) {
    const auto n = zaza::base::parse_f32(name.substr(3));
    // The digits after "pct" are a percentage, so "pct25" gives 0.25, and an unreadable number
    // counts as half.
    return n && std::isfinite(*n) ? *n / 100.0f : 0.5f;
  }
  struct Row {
    std::string_view names[7];
    float weight;
  };
  static constexpr Row kRows[] = {
      {{"ltHorz", "ltVert", "smGrid", "dotGrid", "ltDnDiag", "ltUpDiag"}, 0.25f},
      {{"cross", "diagCross", "solidDmnd", "openDmnd"}, 0.5f},
      {{"dkHorz", "dkVert", "lgGrid", "dkDnDiag", "dkUpDiag", "wdDnDiag", "wdUpDiag"}, 0.6f},
  };
  for (const Row& row : kRows) {
    for (std::string_view n : row.names) {
      // Shorter rows are padded with empty names, which must not match an empty pattern name.
      if (!n.empty() && n == name) return row.weight;
    }
  }
  return 0.4f;
}

// The usable stops of a gradient's content in document order.
std::vector<Stop> read_stops(std::string_view grad, const ResolveColor& resolve, std::optional<Rgb> placeholder) {
  std::vector<Stop> stops;
  std::size_t from = 0;
  while (auto s = dx::el_span(grad, "a:gs", from)) {
    // Moves on before the colour is checked, so a stop that is skipped cannot be found again
    // forever.
    from = s->end;
    const auto color = resolve(grad.substr(s->content_start, s->content_end - s->content_start), placeholder);
    if (!color) continue;
    float pos = 0;
    if (auto v = dx::attr(dx::head_of(grad, *s), "pos")) pos = zaza::base::parse_f32(*v).value_or(0.0f);
    // An infinite position (an overflowing number) would make every distance undefined.
    if (!std::isfinite(pos)) pos = std::copysign(1e30f, pos);
    // Positions come in thousandths of a percent, so 50000 becomes 0.5.
    stops.push_back({pos / 100000.0f, *color});
  }
  return stops;
}

// The colour at position p of sorted stops (at least two).
Rgba color_at(const std::vector<Stop>& stops, float p) {
  p = zaza::base::clamp_lo_hi(p, stops.front().pos, stops.back().pos);
  // Needs two stops or the subtraction wraps. The loop then picks the pair ending at the first
  // stop at or after p: with stops at 0, 0.5 and 1, p = 0.6 picks the last two and t is 0.2.
  std::size_t i = stops.size() - 2;
  for (std::size_t j = 1; j < stops.size(); ++j) {
    if (stops[j].pos >= p) {
      i = j - 1;
      break;
    }
  }
  const Stop& a = stops[i];
  const Stop& b = stops[i + 1];
  // Two stops at one position would divide by zero, so the first one's colour is used.
  float t = b.pos > a.pos ? (p - a.pos) / (b.pos - a.pos) : 0.0f;
  if (!std::isfinite(t)) t = 0;
  Rgba out{};
  for (int c = 0; c < 4; ++c) out[c] = channel(a.color[c] + (float(b.color[c]) - float(a.color[c])) * t);
  return out;
}

void push_rect(std::vector<Block>& out, float x, float y, float w, float h, Rgba color) {
  out.push_back(Block(Path{chart::rect_path(x, y, w, h), color}));
}

}  // namespace

std::string without_nested_fills(std::string_view xml) {
  std::string copy(xml);
  // One pass per name, copying what lies between the cut elements, so many elements cost one
  // scan rather than one per element.
  for (std::string_view name : {"a:ln", "p:txBody", "a:prstGeom", "a:custGeom"}) {
    std::string kept;
    std::size_t pos = 0;
    while (auto s = dx::el_span(copy, name, pos)) {
      kept.append(copy, pos, s->start - pos);
      pos = s->end;
    }
    // A found element ends past 0, so pos is still 0 only when this name does not occur and the
    // copy can stay as it is.
    if (pos == 0) continue;
    kept.append(copy, pos);
    copy = std::move(kept);
  }
  return copy;
}

ShapeFill parse_fill(std::string_view xml, const ResolveColor& resolve, std::optional<Rgb> placeholder) {
  const std::string copy = without_nested_fills(xml);
  if (dx::el_span(copy, "a:noFill")) return {ShapeFill::NoFill, {}};
  if (auto solid = dx::el(copy, "a:solidFill")) {
    if (auto c = resolve(*solid, placeholder)) return {ShapeFill::Solid, *c};
    // A solid fill whose colour cannot be resolved counts as no fill rather than Unsaid, so the
    // caller does not put the style fill in its place.
    return {ShapeFill::NoFill, {}};
  }
  if (auto grad = dx::el(copy, "a:gradFill")) {
    const std::vector<Stop> stops = read_stops(*grad, resolve, placeholder);
    // A gradient without usable stops falls through to the pattern check and may end as Unsaid.
    if (!stops.empty()) {
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (const Stop& s : stops) {
        for (int c = 0; c < 4; ++c) sum[c] += s.color[c];
      }
      Rgba mean{};
      // A plain mean, alpha included, that ignores stop positions and rounds down: 0 and 255 give
      // 127.
      for (int c = 0; c < 4; ++c) mean[c] = static_cast<std::uint8_t>(sum[c] / stops.size());
      return {ShapeFill::Solid, mean};
    }
  }
  if (auto span = dx::el_span(copy, "a:pattFill")) {
    const std::string_view patt = std::string_view(copy).substr(span->content_start, span->content_end - span->content_start);
    const std::string_view name = dx::attr(dx::head_of(copy, *span), "prst").value_or("pct50");
    Rgba fg{0, 0, 0, 255}, bg{255, 255, 255, 255};
    if (auto t = dx::el(patt, "a:fgClr")) fg = resolve(*t, placeholder).value_or(fg);
    if (auto t = dx::el(patt, "a:bgClr")) bg = resolve(*t, placeholder).value_or(bg);
    const float f = pattern_weight(name);
    Rgba out{0, 0, 0, 255};
    // With the default black on white, pct25 gives 255 · 0.75 = 191.25, stored as 191; the result
    // is opaque whatever the alpha of the two colours.
    for (int c = 0; c < 3; ++c) out[c] = channel(bg[c] * (1.0f - f) + fg[c] * f);
    return {ShapeFill::Solid, out};
  }
  return {};
}

bool grad_stripes(std::string_view xml, float x, float y, float w, float h, const ResolveColor& resolve,
                  std::optional<Rgb> placeholder, std::vector<Block>& out) {
  const auto grad = dx::el(xml, "a:gradFill");
  if (!grad) return false;
  std::vector<Stop> stops = read_stops(*grad, resolve, placeholder);
  if (stops.size() < 2) return false;
  // color_at needs ascending positions, and a stable sort keeps stops at the same position in
  // document order.
  std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) { return a.pos < b.pos; });

  if (dx::el_span(*grad, "a:path")) {
    for (int k = 0; k < 24; ++k) {
      // In double, so the innermost ring of a 12 px box comes out at exactly half a pixel.
      const double f = k / 24.0, s = 1.0 - f;
      const Rgba c = color_at(stops, float(s));
      // Rings run from the full box inwards, each centred and painted over the last, with the
      // colour of position 1 outermost. In a 12 px box the last one, 1/24 of the side, is not
      // above half a pixel and is left out.
      if (w * s > 0.5 && h * s > 0.5) {
        push_rect(out, float(x + w * f / 2), float(y + h * f / 2), float(w * s), float(h * s), c);
      }
    }
    return true;
  }
  const auto lin = dx::el_head(*grad, "a:lin");
  if (!lin) return false;
  double ang = 0;
  // The angle is in 60000ths of a degree, so 5400000 is 90 degrees, which runs the stripes from
  // top to bottom.
  if (auto v = dx::attr(*lin, "ang")) ang = zaza::base::parse_f64(*v).value_or(0.0) / 60000.0;
  if (!std::isfinite(ang)) ang = 0;
  const double rad = ang * 3.14159265358979323846 / 180.0;
  const double sn = std::sin(rad), cs = std::cos(rad);
  // Stripes follow the nearer axis only. Comparing as float evens out the tiny difference between
  // sine and cosine at 45 degrees, so diagonals run across the width.
  const bool across_width = std::fabs(float(cs)) >= std::fabs(float(sn));
  for (int k = 0; k < 32; ++k) {
    const float at = float(k) / 32.0f;
    // Each stripe takes the colour at its middle, so the first is sampled at 1/64.
    const Rgba c = color_at(stops, std::min(at + 1.0f / 64.0f, 1.0f));
    if (across_width) {
      // A negative cosine lays the stripes from the right edge: for a box 320 px wide the first
      // starts at x + 310.
      const float x0 = cs < 0 ? x + w - w * (at + 1.0f / 32.0f) : x + w * at;
      // The extra 0.7 px makes neighbouring stripes overlap, so no seam shows between them.
      push_rect(out, x0, y, w / 32.0f + 0.7f, h, c);
    } else {
      const float y0 = sn < 0 ? y + h - h * (at + 1.0f / 32.0f) : y + h * at;
      push_rect(out, x, y0, w, h / 32.0f + 0.7f, c);
    }
  }
  return true;
}

}  // namespace dadedi_zod::pptx
