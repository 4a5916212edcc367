// The chart painter and the small drawing services beside it: a chart model drawn into a box as
// layout blocks (filled paths and one-line label boxes), value label texts, trendline fits,
// rectangle and ellipse paths, and sparklines for the sheet renderer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chart/chartml.hpp"
#include "layout/labelbox.hpp"
#include "layout/model.hpp"

namespace dadedi_zod::chart {

using chartml::ChartSeries;
using chartml::ChartSpec;
using chartml::ChartTrendline;

// The chart drawn into the box (x, y, w, h) in px, in painting order. Never fails: a chart that
// cannot be drawn gives only its background and title.
std::vector<Block> render(const ChartSpec& spec, float x, float y, float w, float h);

// The text of an axis or data label: the value-axis number format (first section only), or a
// plain integer / two decimals, or a percentage in fraction mode.
std::string value_text(const ChartSpec& spec, bool fraction, double value);
// Least-squares line over the first min(|xs|, |ys|) pairs: (intercept, slope).
std::pair<double, double> linreg(const std::vector<double>& xs, const std::vector<double>& ys);
// The points of a trendline over one value per category (x counted from 0); empty when the
// trendline cannot be drawn.
std::vector<std::pair<double, double>> trend_points(const ChartTrendline& trend, const std::vector<double>& ys);

std::vector<PathSeg> rect_path(float x, float y, float w, float h);
std::vector<PathSeg> ellipse_path(float x, float y, float w, float h);

// One sparkline of a sheet as the sheet renderer prepares it: one value per cell of the data
// range (absent for an empty cell) and the axis range it decided.
struct SheetSpark {
  std::vector<std::optional<double>> values;
  double min = 0, max = 0;
};
struct SparkStyle {
  Rgba color{};
  float weight = 0;
  std::uint8_t kind = 0;  // 0 line, 1 column, other win/loss
  std::optional<Rgba> negative, markers, first, last, high, low;
  std::optional<Rgba> axis;
  bool rtl = false;
};
std::vector<Block> render_sparkline(const SheetSpark& spark, const SparkStyle& style, float x, float y, float w,
                                    float h);

// A closed quadrilateral around the segment p0-p1, r px to each side.
std::vector<PathSeg> thick_segment(float x0, float y0, float x1, float y1, float r);

}  // namespace dadedi_zod::chart
