// The chart painter: backgrounds, gridlines, bars, lines, areas, slices, markers, trendlines and
// legends as filled paths, every text as a one-line label box.
#include "chart/chart.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"

namespace dadedi_zod::chart {
namespace {

using chartml::kArea;
using chartml::kBar;
using chartml::kColumn;
using chartml::kLine;
using chartml::kPie;
using chartml::kScatter;

// Draws made of more parts than this many per pixel of the plot are thinned: the extra ones
// could not be seen and would only cost time.
constexpr float kPerPixel = 4.0f;

// The plot of an axis chart: its rectangle, the value axis's top M in K steps, and the width
// of one category's slot along it.
struct AxisPlot {
  // Pixels, with y growing downward. A value v stands ph * v / M above `bottom`, or pw * v / M
  // right of `left` for bars. The top edge is not kept here: it is Painter::top, and ph is bottom
  // - top.
  float left = 0, pw = 0, bottom = 0, ph = 0;
  float M = 0;
  std::uint32_t K = 1;
  // Taken from the width for each kind of chart; bars stack their categories along the height, so
  // categories() works out their slot itself.
  float slot = 0;
  bool dense = false;  // more categories than kPerPixel a pixel of the plot's width
};

// Holds the state of one drawing. run() must go first, since it sets S, T, G and `top`, which the
// painting methods read; value_range() then sets `fraction` before an axis value is written as
// text. Blocks collect in `out` in painting order. `spec` is a reference and must outlive the
// painter.
struct Painter {
  const ChartSpec& spec;
  float x, y, w, h;
  // The base text size, from which line widths, markers and swatches are also scaled.
  float S = 0;
  Rgb T{};
  Rgba G{};
  // Where the plot begins; the title pushes it down.
  float top = 0;
  bool fraction = false;
  std::vector<Block> out;

  Painter(const ChartSpec& s, float x_, float y_, float w_, float h_) : spec(s), x(x_), y(y_), w(w_), h(h_) {}

  // The first component goes into the lowest byte: {1, 2, 3} packs to 0x030201.
  std::uint32_t packed(Rgb c) const { return std::uint32_t(c[0]) | std::uint32_t(c[1]) << 8 | std::uint32_t(c[2]) << 16; }

  void label(std::string_view text, Rgb colour, bool bold, std::uint8_t align, float size, float bx, float by, float bw,
             float bh) {
    out.push_back(label_box(text, spec.font, packed(colour), bold, align, size, bx, by, bw, bh));
  }
  void rect(float rx, float ry, float rw, float rh, Rgba c) { out.push_back(Block(Path{rect_path(rx, ry, rw, rh), c})); }
  void segment(float x0, float y0, float x1, float y1, float r, Rgba c) {
    out.push_back(Block(Path{thick_segment(x0, y0, x1, y1, r), c}));
  }
  void marker(float cx, float cy, float r, Rgba c) {
    out.push_back(Block(Path{ellipse_path(cx - r, cy - r, 2 * r, 2 * r), c}));
  }
  // A series may be shorter than the category list; its missing values count as 0.
  double value(const ChartSeries& s, std::size_t k) const { return k < s.values.size() ? s.values[k] : 0.0; }
  // Stacked values of category k are multiplied by this: 1, or for percent stacking the
  // reciprocal of the category's positive total.
  double stack_scale(std::size_t k) const {
    // Negative values count as nothing, as in the stacked painters. With 30 and 10 the scale is
    // 1/40 and the parts are 0.75 and 0.25; a category without positive values gets 1 to avoid
    // dividing by zero.
    if (spec.grouping != 2) return 1.0;
    double total = 0;
    for (const ChartSeries& s : spec.series) total += std::max(value(s, k), 0.0);
    return total > 0 ? 1.0 / total : 1.0;
  }

  void run();
  void axis_chart();
  std::optional<float> value_range();
  std::optional<AxisPlot> plot_area(float V) const;
  void gridlines(const AxisPlot& p);
  void categories(const AxisPlot& p);
  void stacked_column(const AxisPlot& p, std::size_t i, float sl);
  void clustered_column(const AxisPlot& p, std::size_t i, float sl);
  void stacked_bar(const AxisPlot& p, std::size_t i, float st, float slot);
  void clustered_bar(const AxisPlot& p, std::size_t i, float st, float slot);
  std::pair<float, float> line_point(const AxisPlot& p, const ChartSeries& s, std::size_t j) const;
  void lines(const AxisPlot& p);
  void areas(const AxisPlot& p);
  void trendlines(const AxisPlot& p);
  void legend();
  void pie();
  void scatter();
};

// Nice step of 10^k × (1/5, 1/2, 1, 2) for which v / step ≤ 9.
float nice_step(float v) {
  // `v` must be positive for the logarithm. For 37 the magnitude is 10: a step of 2 would need
  // 18.5 steps, 5 needs 7.4 and is taken.
  const float mag = std::pow(10.0f, std::floor(std::log10(v)));
  for (float step : {mag / 5.0f, mag / 2.0f, mag, 2.0f * mag}) {
    if (v / step <= 9.0f) return step;
  }
  return 2.0f * mag;
}

// Counts characters, not bytes, for the width estimate in legend().
std::size_t chars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += zaza::base::utf8::decode(s, i).len) ++n;
  return n;
}

std::string grid_text(double v) {
  // Whole numbers lose their decimals; the bound of 1e12 keeps huge ones from being written out
  // digit by digit.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e12) return zaza::base::fmt_fixed(v, 0);
  return zaza::base::fmt_shortest(v);
}

void Painter::run() {
  // 3.2% of the height within 18 to 60: a height of 1000 gives 32, one of 400 would give 12.8 and
  // gets 18.
  S = zaza::base::clamp_lo_hi(h * 0.032f, 18.0f, 60.0f);
  T = spec.text_color;
  G = spec.dark ? Rgba{110, 110, 110, 255} : Rgba{200, 200, 200, 255};
  top = y + h * 0.04f;
  if (spec.background) rect(x, y, w, h, *spec.background);
  if (spec.title) {
    std::string_view t = *spec.title;
    // A title of nothing but white space is not drawn and takes no room.
    if (t.find_first_not_of(" \t\r\n\f\v") != std::string_view::npos) {
      const float size = spec.title_size ? *spec.title_size : h * 0.07f;
      label(t, spec.title_color, true, 1, size, x, top, w, size * 1.6f);
      // The title's box is 1.6 sizes high; the other 0.3 is the gap below it.
      top += size * 1.9f;
    }
  }
  // The order of these exits matters. A chart without data keeps its background and title, pie()
  // may rely on a first series, and scatter charts leave before the category test because they
  // draw from points, not categories.
  if (spec.series.empty()) return;
  if (spec.kind == kScatter) return scatter();
  if (spec.categories.empty()) return;
  if (spec.kind == kPie) return pie();
  axis_chart();
}

// The value range of an axis chart: the largest value (or stacked total) it must show; nothing
// when there is none to show. Sets whether values read as fractions.
std::optional<float> Painter::value_range() {
  // Percent stacking scales the category totals to 1, so the axis top is known without looking at
  // the values.
  if (spec.grouping == 2) {
    fraction = true;
    return 1.0f;
  }
  double v = 0;
  bool all_fraction = true;
  // Side by side, the tallest single value sets the range; the stacked case below needs the
  // largest category total. Both start from 0, so a chart with no positive value yields nothing.
  if (spec.grouping == 0) {
    for (const ChartSeries& s : spec.series) {
      for (double d : s.values) v = std::max(v, d);
    }
  } else {
    for (std::size_t k = 0; k < spec.categories.size(); ++k) {
      double sum = 0;
      // Leaves negatives out because the stacked painters draw them with no length.
      for (const ChartSeries& s : spec.series) sum += std::max(value(s, k), 0.0);
      v = std::max(v, sum);
    }
  }
  for (const ChartSeries& s : spec.series) {
    for (double d : s.values) all_fraction = all_fraction && d >= 0 && d <= 1.5;
  }
  const float V = static_cast<float>(v);
  // Tested after narrowing, since a double too large for a float no longer fits the axis; the
  // negated comparison also catches NaN.
  if (!(V > 0) || !std::isfinite(V)) return std::nullopt;
  // Both tests are needed: stacked values of 0.9 and 0.8 pass one by one, but their total of 1.7
  // does not.
  fraction = V <= 1.5f && all_fraction;
  return V;
}

// The plot rectangle and the value axis in nice steps up to `V`; nothing when the plot is too
// small to draw.
std::optional<AxisPlot> Painter::plot_area(float V) const {
  AxisPlot p;
  const float step = nice_step(V);
  // Raises the top to a whole number of steps: 37 with step 5 gives 40 and K = 8. K is rounded
  // because the float quotient may fall just beside the whole number.
  p.M = std::ceil(V / step) * step;
  p.K = std::max<std::uint32_t>(zaza::base::round_to_int<std::uint32_t>(p.M / step), 1);
  // Bars need a wider left margin, where their category names stand. Their plot ends higher when a
  // legend follows; the other kinds keep the same bottom either way, with category labels below
  // it.
  if (spec.kind == kBar) {
    p.left = x + w * 0.14f;
    p.pw = w * 0.8f;
    p.bottom = spec.legend ? y + h * 0.84f : y + h * 0.9f;
  } else {
    p.left = x + w * 0.07f;
    p.pw = w * 0.88f;
    p.bottom = y + h * 0.82f;
  }
  p.ph = p.bottom - top;
  // The negated form also turns away NaN sizes. The height can get small when a large title has
  // moved `top` down.
  if (!(p.pw >= 16) || !(p.ph >= 16)) return std::nullopt;
  const std::size_t n = spec.categories.size();
  // run() has already returned for an empty category list, so n is not 0.
  p.slot = p.pw / float(n);
  p.dense = float(n) > kPerPixel * std::max(std::trunc(p.pw), 1.0f);
  return p;
}

// Gridlines and value labels (a few hundred at most: K is at most 45).
void Painter::gridlines(const AxisPlot& p) {
  // Runs through K inclusive, drawing K + 1 lines so that both zero and the top value get one.
  for (std::uint32_t t = 0; t <= p.K; ++t) {
    const float f = float(t) / float(p.K);
    const std::string text = value_text(spec, fraction, double(f * p.M));
    // Bars grow to the right, so their gridlines are vertical with the labels below; for the other
    // kinds they are horizontal with the labels at the left.
    if (spec.kind == kBar) {
      const float xt = p.left + f * p.pw;
      rect(xt, top, 2, p.ph, G);
      label(text, T, false, 1, S, xt - w * 0.05f, top + p.ph + S * 0.3f, w * 0.1f, S * 1.4f);
    } else {
      const float yt = top + p.ph - f * p.ph;
      rect(p.left, yt, p.pw, 2, G);
      label(text, T, false, 2, S, x, yt - S * 0.7f, p.left - x - 8, S * 1.4f);
    }
  }
}

// Category labels, and the bars or columns of the categories drawn.
void Painter::categories(const AxisPlot& p) {
  const std::size_t n = spec.categories.size();
  const std::uint8_t kind = spec.kind;
  // The pixels available along the category axis: the height for bars, the width otherwise.
  const float cols = float(std::max(std::trunc(kind == kBar ? p.ph : p.pw), 1.0f));
  // With 4000 categories in a dense plot, every 100th gets a label.
  const std::size_t label_every = p.dense ? std::max<std::size_t>(n / 40, 1) : 1;
  // Bars and columns beyond four per pixel are drawn for every m-th category only.
  const std::size_t draw_every =
      float(n) > kPerPixel * cols ? static_cast<std::size_t>(std::ceil(float(n) / (kPerPixel * cols))) : 1;
  for (std::size_t i = 0; i < n; ++i) {
    const bool labelled = i % label_every == 0;
    const bool drawn = i % draw_every == 0;
    // Labels and shapes are thinned by separate strides, so a category may get one without the
    // other. With 4500 columns over 500 pixels, 4500 / 2000 = 2.25 is rounded up and every third
    // is drawn.
    if (!labelled && !drawn) continue;
    if (kind == kColumn || kind == kLine || kind == kArea) {
      const float sl = p.left + p.slot * float(i);
      if (labelled) label(spec.categories[i], T, false, 1, S, sl, p.bottom + S * 0.3f, p.slot, S * 2.8f);
      // Lines and areas get just their labels here; axis_chart() draws their shapes afterwards.
      if (kind != kColumn || !drawn) continue;
      if (spec.grouping != 0) stacked_column(p, i, sl);
      else clustered_column(p, i, sl);
    } else if (kind == kBar) {
      const float slot = p.ph / float(n);
      // Counts slots up from the bottom edge, so the first category is the lowest.
      const float st = top + p.ph - slot * float(i + 1);
      if (labelled) label(spec.categories[i], T, false, 2, S, x, st + slot / 2 - S * 0.7f, p.left - x - 12, S * 1.4f);
      if (!drawn) continue;
      if (spec.grouping != 0) stacked_bar(p, i, st, slot);
      else clustered_bar(p, i, st, slot);
    }
  }
}

// The series of category i as one column of parts, each on the one before; `sl` is the slot's left.
void Painter::stacked_column(const AxisPlot& p, std::size_t i, float sl) {
  // The column takes 72% of the slot and is centred: a slot of 100 leaves 14 on either side.
  const float bw = p.slot * 0.72f;
  const float bl = sl + (p.slot - bw) / 2;
  const double scale = stack_scale(i);
  float cum = 0;
  for (const ChartSeries& s : spec.series) {
    const float v = static_cast<float>(std::max(value(s, i), 0.0) * scale);
    // Skips empty parts, which would otherwise show as a line one pixel high.
    if (!(v > 0)) continue;
    const float bh = p.ph * v / p.M;
    // The top comes from the true running total, while the drawn height is at least one pixel.
    // Widening a thin part thus does not shift the parts above it.
    const float bar_top = top + p.ph - p.ph * (cum + v) / p.M;
    rect(bl, bar_top, bw, std::max(bh, 1.0f), s.color);
    // Labels go only on parts tall enough to hold the text. In percent stacking `v` is already
    // scaled, so the label shows the share, not the original number.
    if (spec.data_labels && bh > S * 1.2f) {
      label(value_text(spec, fraction, v), T, false, 1, S * 0.9f, bl - p.slot * 0.14f, bar_top + bh / 2 - S * 0.55f,
            bw + p.slot * 0.28f, S * 1.2f);
    }
    cum += v;
  }
}

// The series of category i as columns side by side.
void Painter::clustered_column(const AxisPlot& p, std::size_t i, float sl) {
  const std::size_t ns = spec.series.size();
  // A slot of 100 with three series gives 24 per column, starting 14, 38 and 62 from the slot's
  // left; drawing 92% of that leaves a thin gap between neighbours.
  const float bt = p.slot * 0.72f / float(ns);
  for (std::size_t j = 0; j < ns; ++j) {
    const ChartSeries& s = spec.series[j];
    const double value_j = value(s, i);
    const float bl = sl + p.slot * 0.14f + bt * float(j);
    const float hh = static_cast<float>(value_j) * p.ph / p.M;
    // Keeps a column of height zero visible as a one-pixel line on the axis.
    const float hd = std::max(hh, 1.0f);
    rect(bl, top + p.ph - hd, bt * 0.92f, hd, s.color);
    if (spec.data_labels) {
      label(value_text(spec, fraction, value_j), T, false, 1, S * 0.95f, bl - p.slot * 0.2f, top + p.ph - hh - S * 1.5f,
            bt + p.slot * 0.4f, S * 1.4f);
    }
  }
}

// The series of category i as one bar of parts; `st` is the slot's top, `slot` its height.
void Painter::stacked_bar(const AxisPlot& p, std::size_t i, float st, float slot) {
  // The same scheme as stacked_column turned on its side: the running total moves right from
  // p.left, and a part needs enough width, not height, to carry its label.
  const float b = slot * 0.72f;
  const float bt0 = st + (slot - b) / 2;
  const double scale = stack_scale(i);
  float cum = 0;
  for (const ChartSeries& s : spec.series) {
    const float v = static_cast<float>(std::max(value(s, i), 0.0) * scale);
    if (!(v > 0)) continue;
    const float x0 = p.left + p.pw * cum / p.M;
    const float lv = p.pw * v / p.M;
    rect(x0, bt0, std::max(lv, 1.0f), b, s.color);
    if (spec.data_labels && lv > S * 1.6f) {
      label(value_text(spec, fraction, v), T, false, 1, S * 0.9f, x0, bt0 + b / 2 - S * 0.55f, lv, S * 1.2f);
    }
    cum += v;
  }
}

// The series of category i as bars one above the other.
void Painter::clustered_bar(const AxisPlot& p, std::size_t i, float st, float slot) {
  const std::size_t ns = spec.series.size();
  const float tb = slot * 0.72f / float(ns);
  // The lower edge of the group. The first series sits there and later ones go up, in the same
  // direction as the categories: with a slot of 100 and two series, they start 50 and 14 below the
  // slot's top.
  const float gb = st + slot - slot * 0.14f;
  for (std::size_t j = 0; j < ns; ++j) {
    const ChartSeries& s = spec.series[j];
    const double value_j = value(s, i);
    const float by = gb - tb * float(j + 1);
    const float lv = static_cast<float>(value_j) * p.pw / p.M;
    rect(p.left, by, std::max(lv, 1.0f), tb * 0.92f, s.color);
    if (spec.data_labels) {
      label(value_text(spec, fraction, value_j), T, false, 0, S * 0.95f, p.left + lv + 10, by + tb * 0.46f - S * 0.7f,
            w * 0.12f, S * 1.4f);
    }
  }
}

// The point lies at the centre of its slot, hence the half. Larger values give a smaller y, and a
// missing value lands on the axis through value().
std::pair<float, float> Painter::line_point(const AxisPlot& p, const ChartSeries& s, std::size_t j) const {
  return {p.left + p.slot * (float(j) + 0.5f), top + p.ph - static_cast<float>(value(s, j)) * p.ph / p.M};
}

// Each series as a line through its points, with markers and data labels; a dense plot keeps
// only the first, lowest, highest and last point of each pixel column.
void Painter::lines(const AxisPlot& p) {
  const std::size_t n = spec.categories.size();
  const float lw = std::max(S * 0.1f, 2.0f);
  if (!p.dense) {
    for (const ChartSeries& s : spec.series) {
      for (std::size_t j = 0; j < n; ++j) {
        const auto [px, py] = line_point(p, s, j);
        if (j > 0) {
          const auto [qx, qy] = line_point(p, s, j - 1);
          segment(qx, qy, px, py, lw, s.color);
        }
        marker(px, py, lw * 1.4f, s.color);
        if (spec.data_labels) {
          label(value_text(spec, fraction, value(s, j)), T, false, 1, S * 0.9f, px - p.slot * 0.3f, py - S * 1.6f,
                p.slot * 0.6f, S * 1.4f);
        }
      }
    }
    return;
  }
  // One bucket per whole pixel of the plot's width.
  const std::size_t B = static_cast<std::size_t>(std::max(std::trunc(p.pw), 1.0f));
  for (const ChartSeries& s : spec.series) {
    const auto point = [&](std::size_t j) { return line_point(p, s, j); };
    const float x0 = point(0).first, x1 = point(n - 1).first;
    const float span = std::max(x1 - x0, 1.1920929e-7f);
    std::vector<std::size_t> kept;
    std::size_t run_start = 0;
    const auto bucket = [&](std::size_t j) {
      // The last point falls exactly on B, one past the final bucket, and the clamp brings it back
      // in. Since x grows with j, the points of a bucket are consecutive, which lets the loop
      // below cut the series into runs.
      const float b = std::floor(float(B) * (point(j).first - x0) / span);
      return static_cast<std::size_t>(zaza::base::clamp_lo_hi(b, 0.0f, float(B - 1)));
    };
    const auto flush = [&](std::size_t from, std::size_t to) {  // [from, to)
      // y grows downward, so `lo` ends up at the highest value and `hi` at the lowest.
      std::size_t lo = from, hi = from;
      for (std::size_t j = from; j < to; ++j) {
        if (point(j).second < point(lo).second) lo = j;
        if (point(j).second > point(hi).second) hi = j;
      }
      std::size_t pick[4] = {from, lo, hi, to - 1};
      // Sorting restores the order along the line, and the test against the neighbour drops
      // repeats: picks of 5, 9, 5 and 12 keep 5, 9 and 12.
      std::sort(pick, pick + 4);
      for (std::size_t k = 0; k < 4; ++k) {
        if (k == 0 || pick[k] != pick[k - 1]) kept.push_back(pick[k]);
      }
    };
    // Goes one past the last point so that the final run is flushed too; j == n is tested first,
    // so no bucket is asked for a point that does not exist.
    for (std::size_t j = 1; j <= n; ++j) {
      if (j == n || bucket(j) != bucket(run_start)) {
        flush(run_start, j);
        run_start = j;
      }
    }
    // The thinned line gets neither markers nor data labels.
    for (std::size_t k = 1; k < kept.size(); ++k) {
      const auto [ax, ay] = point(kept[k - 1]);
      const auto [bx, by] = point(kept[k]);
      segment(ax, ay, bx, by, lw, s.color);
    }
  }
}

// Each series as a filled area down to the one below it (stacked) or to the axis.
void Painter::areas(const AxisPlot& p) {
  const std::size_t n = spec.categories.size();
  const std::uint8_t grouping = spec.grouping;
  // The height already stacked at each category. It stays 0 for unstacked areas, which therefore
  // close along the axis.
  std::vector<float> base(n, 0.0f);
  std::vector<double> totals(n, 0.0);
  if (grouping == 2) {
    for (std::size_t k = 0; k < n; ++k) {
      for (const ChartSeries& s : spec.series) totals[k] += std::max(value(s, k), 0.0);
    }
  }
  for (const ChartSeries& s : spec.series) {
    Path path;
    // Unstacked areas overlap, so they are made partly transparent to let the ones behind show
    // through.
    path.color = grouping == 0 ? Rgba{s.color[0], s.color[1], s.color[2], 200} : s.color;
    std::vector<float> scaled(n);
    for (std::size_t k = 0; k < n; ++k) {
      const double v = std::max(value(s, k), 0.0);
      const double scale = grouping == 2 ? (totals[k] > 0 ? 1.0 / totals[k] : 0.0) : 1.0;
      scaled[k] = static_cast<float>(scale * v);
      const float xk = p.left + p.slot * (float(k) + 0.5f);
      const float yk =
          grouping != 0 ? top + p.ph - (base[k] + scaled[k]) * p.ph / p.M : top + p.ph - scaled[k] * p.ph / p.M;
      // The upper edge from left to right: the first point starts the outline and the others are
      // joined to it.
      path.segs.push_back(PathSeg{k == 0 ? 0u : 1u, {xk, yk, 0, 0, 0, 0}});
    }
    // The way back, right to left along the top of the area below. The test decrements afterwards,
    // so the unsigned k takes the values n - 1 down to 0.
    for (std::size_t k = n; k-- > 0;) {
      const float xk = p.left + p.slot * (float(k) + 0.5f);
      path.segs.push_back(PathSeg{1, {xk, top + p.ph - base[k] * p.ph / p.M, 0, 0, 0, 0}});
    }
    path.segs.push_back(PathSeg{3, {}});
    out.push_back(Block(std::move(path)));
    if (grouping != 0) {
      // Must follow the outline, whose lower edge still needs the old base.
      for (std::size_t k = 0; k < n; ++k) base[k] += scaled[k];
    }
  }
}

void Painter::trendlines(const AxisPlot& p) {
  const std::size_t n = spec.categories.size();
  for (const ChartTrendline& t : spec.trendlines) {
    // A trendline naming a series that does not exist is left out.
    if (t.series >= spec.series.size()) continue;
    std::vector<double> ys(n);
    // One value per category: short series are filled up with zeros and extra values are ignored.
    for (std::size_t k = 0; k < n; ++k) ys[k] = value(spec.series[t.series], k);
    const auto pts = trend_points(t, ys);
    if (pts.size() < 2) continue;
    const float r = std::max(S * 0.09f, 2.0f);
    // Sampled fits of long series carry several points per pixel: keep about four.
    const std::size_t stride = std::max<std::size_t>(
        1, static_cast<std::size_t>(float(pts.size()) / (kPerPixel * std::max(std::trunc(p.pw), 1.0f))));
    const auto map = [&](const std::pair<double, double>& pt) {
      // A fit that leaves the value range is drawn flat along the plot's top or bottom edge
      // instead of running out of it.
      const float fy = zaza::base::clamp_lo_hi(static_cast<float>(pt.second) / p.M, 0.0f, 1.0f);
      return std::pair<float, float>{p.left + p.slot * (static_cast<float>(pt.first) + 0.5f), top + p.ph - fy * p.ph};
    };
    std::size_t prev = 0;
    // The bound lets k overshoot once so that the last point is reached: ten points with stride 4
    // give 4, 8 and then 12, cut to 9. With nine points the cut gives 8 again, and the loop ends
    // without an empty segment.
    for (std::size_t k = stride; k < pts.size() + stride; k += stride) {
      const std::size_t cur = std::min(k, pts.size() - 1);
      if (cur == prev) break;
      const auto [ax, ay] = map(pts[prev]);
      const auto [bx, by] = map(pts[cur]);
      segment(ax, ay, bx, by, r, t.color);
      prev = cur;
    }
  }
}

// The order is fixed by data and by painting: value_range() sets `fraction` for the labels,
// plot_area() needs its result, and the gridlines are pushed before the shapes that cover them. If
// either yields nothing, no axis or legend is drawn.
void Painter::axis_chart() {
  const std::optional<float> V = value_range();
  if (!V) return;
  const std::optional<AxisPlot> p = plot_area(*V);
  if (!p) return;
  gridlines(*p);
  categories(*p);
  if (spec.kind == kLine) lines(*p);
  if (spec.kind == kArea) areas(*p);
  // Trendlines are placed by horizontal slots, which bar charts do not have, and a single category
  // gives no line.
  if (spec.kind != kBar && spec.categories.size() != 1) trendlines(*p);
  if (spec.legend) legend();
}

void Painter::legend() {
  const float ly = y + h * 0.92f, q = S * 0.8f;
  float px = x + w * 0.12f;
  for (const ChartSeries& s : spec.series) {
    // An unnamed series takes no room in the row.
    if (s.name.empty()) continue;
    // Entries are not wrapped: those past the right edge could not be seen.
    if (!(px < x + w)) break;
    rect(px, ly, q, q, s.color);
    label(s.name, T, false, 0, S * 0.9f, px + q + 8, ly - S * 0.2f, w * 0.25f, S * 1.4f);
    // The text width is estimated at 0.55 of the text size per character: for S = 20, "Sales"
    // takes 55 on top of the swatch and gaps.
    px += (q + 16) + w * 0.015f + 0.55f * S * float(chars(s.name));
  }
}

// Draws the first series alone. Slices are matched to categories by index, both for their colours
// and for the names at the right.
void Painter::pie() {
  const ChartSeries& s = spec.series[0];
  double total = 0;
  // Zero and negative values get no slice and must not count in the total either, or the slices
  // would not fill the circle.
  for (double v : s.values) {
    if (v > 0) total += v;
  }
  if (!(total > 0) || !std::isfinite(total)) return;
  const float half = (y + h * 0.92f - top) / 2;
  // The radius is bounded by the width, which leaves room for the names at the right, and by half
  // the free height, less 5% as a margin.
  const float r = std::min(w * 0.34f, half) * 0.95f;
  if (!(r >= 8)) return;
  const float cx = x + w * 0.4f, cy = top + half;
  const auto colour = [&](std::size_t i) {
    // A colour set for this index wins; otherwise the six accents repeat. The slices and the
    // swatches both use this, so a skipped value does not shift the colours after it.
    auto it = spec.point_colors.find(i);
    return it != spec.point_colors.end() ? it->second : spec.accents[i % 6];
  };
  constexpr double kPi = std::numbers::pi;
  // Starts at twelve o'clock; with y growing downward, increasing angles run clockwise.
  double a = -kPi / 2;
  for (std::size_t i = 0; i < s.values.size(); ++i) {
    const double v = s.values[i];
    if (!(v > 0)) continue;
    const double sweep = 2 * kPi * v / total;
    // Approximates the arc by chords of at most 0.1 radian: a quarter circle of about 1.571 takes
    // 16. Small slices get at least two.
    const std::size_t m = std::max<std::size_t>(static_cast<std::size_t>(std::ceil(std::fabs(sweep) / 0.1)), 2);
    Path p;
    p.color = colour(i);
    p.segs.push_back(PathSeg{0, {cx, cy, 0, 0, 0, 0}});
    // Includes both ends of the arc, so a slice begins on the angle where the one before it ended.
    for (std::size_t k = 0; k <= m; ++k) {
      const double ang = a + sweep * double(k) / double(m);
      p.segs.push_back(PathSeg{1, {cx + r * float(std::cos(ang)), cy + r * float(std::sin(ang)), 0, 0, 0, 0}});
    }
    p.segs.push_back(PathSeg{3, {}});
    out.push_back(Block(std::move(p)));
    a += sweep;
  }
  const float sx = x + w * 0.72f, q = S * 0.8f;
  for (std::size_t j = 0; j < spec.categories.size(); ++j) {
    const float ry = top + S + S * 1.5f * float(j);
    // Rows below the chart's box could not be seen.
    if (ry > y + h) break;
    rect(sx, ry, q, q, colour(j));
    label(spec.categories[j], T, false, 0, S * 0.9f, sx + q + 8, ry - S * 0.2f, w * 0.24f, S * 1.4f);
  }
}

struct AxisRange {
  double lo, hi, step;
};

// Aims at about six steps of 1, 2, 5 or 10 times a power of ten and widens both ends to multiples
// of the step. For 3 to 40 the raw step is about 6.17, so 5 is used and the axis runs from 0 to
// 40.
AxisRange scatter_range(double low, double high) {
  // Equal ends would give a step of 0 and a logarithm of 0, so 5 to 5 becomes 4 to 6. Infinite
  // ends stay infinite here and are turned away by scatter().
  if (!(low != high) || !std::isfinite(low) || !std::isfinite(high)) {
    low -= 1;
    high += 1;
  }
  const double raw = (high - low) / 6;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double r = raw / mag;
  const double step = mag * (r < 1.5 ? 1 : r < 3 ? 2 : r < 7 ? 5 : 10);
  const double lo = step * std::floor(low / step);
  // At least one step of length, because the callers divide by hi - lo.
  const double hi = std::max(step * std::ceil(high / step), lo + step);
  return {lo, hi, step};
}

void Painter::scatter() {
  // Starts from reversed infinities so that the first point sets both ends; `any` tells whether
  // there was one.
  double x_lo = INFINITY, x_hi = -INFINITY, y_lo = INFINITY, y_hi = -INFINITY;
  bool any = false;
  for (const ChartSeries& s : spec.series) {
    for (const auto& [px, py] : s.points) {
      any = true;
      x_lo = std::min(x_lo, px);
      x_hi = std::max(x_hi, px);
      y_lo = std::min(y_lo, py);
      y_hi = std::max(y_hi, py);
    }
  }
  if (!any) return;
  const AxisRange xr = scatter_range(x_lo, x_hi), yr = scatter_range(y_lo, y_hi);
  // A range that is still not finite (values of ±inf or NaN) cannot be drawn.
  for (const AxisRange& r : {xr, yr}) {
    if (!std::isfinite(r.lo) || !std::isfinite(r.hi) || !(r.step > 0)) return;
  }
  // Scatter charts have number labels on both axes, so they use margins of their own instead of
  // plot_area().
  const float left = x + w * 0.1f, pw = w * 0.86f, ph = y + h * 0.86f - top;
  if (!(pw >= 16) || !(ph >= 16)) return;
  const float bottom = top + ph;
  const auto count = [](const AxisRange& r) {
    // Rounds because the quotient may lie just beside a whole number, and caps the steps at 12 so
    // that the number of lines stays bounded.
    return zaza::base::clamp_lo_hi<std::int64_t>(zaza::base::round_to_int<std::int64_t>((r.hi - r.lo) / r.step), 1, 12);
  };
  for (std::int64_t t = 0, c = count(yr); t <= c; ++t) {
    const double v = yr.lo + yr.step * double(t);
    const float yt = bottom - ph * static_cast<float>((v - yr.lo) / (yr.hi - yr.lo));
    rect(left, yt, pw, 2, G);
    label(grid_text(v), T, false, 2, S, x, yt - S * 0.7f, left - x - 8, S * 1.4f);
  }
  for (std::int64_t t = 0, c = count(xr); t <= c; ++t) {
    const double v = xr.lo + xr.step * double(t);
    const float xt = left + pw * static_cast<float>((v - xr.lo) / (xr.hi - xr.lo));
    rect(xt, top, 2, ph, G);
    label(grid_text(v), T, false, 1, S, xt - w * 0.06f, bottom + S * 0.3f, w * 0.12f, S * 1.4f);
  }
  const float lw = std::max(S * 0.09f, 2.0f), mr = lw * 1.6f;
  for (const ChartSeries& s : spec.series) {
    // The previous point in pixels. Points are joined in the order given, not sorted by x, so a
    // line may turn back on itself.
    float qx = 0, qy = 0;
    for (std::size_t k = 0; k < s.points.size(); ++k) {
      const float px = left + pw * static_cast<float>((s.points[k].first - xr.lo) / (xr.hi - xr.lo));
      const float py = bottom - ph * static_cast<float>((s.points[k].second - yr.lo) / (yr.hi - yr.lo));
      if (k > 0) segment(qx, qy, px, py, lw, s.color);
      marker(px, py, mr, s.color);
      qx = px;
      qy = py;
    }
  }
  if (spec.legend) legend();
}

}  // namespace

// Coordinates are the chart's box with y growing downward. The result may hold little more than
// the background and title when there is nothing to plot.
std::vector<Block> render(const ChartSpec& spec, float x, float y, float w, float h) {
  Painter p(spec, x, y, w, h);
  p.run();
  // `out` is a member, so a plain return would copy the blocks; the painter is not used again
  // after this.
  return std::move(p.out);
}

}  // namespace dadedi_zod::chart
