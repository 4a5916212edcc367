// The chart model and the reader of DrawingML chart parts (the XML text of a c:chartSpace), with
// the two theme facts charts need: the colour scheme and the minor Latin typeface. The reader
// works on the text with four small literal scanners instead of a tree: names are matched as
// written, prefixes included.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "layout/model.hpp"

namespace dadedi_zod::chartml {

enum ChartKind : std::uint8_t { kColumn = 0, kBar = 1, kLine = 2, kPie = 3, kArea = 4, kScatter = 5 };
enum TrendKind : std::uint8_t { kLinear = 0, kMovingAvg = 1, kPoly = 2, kExp = 3, kLog = 4, kPower = 5 };

using Accents = std::array<Rgba, 6>;
using SchemeMap = std::unordered_map<std::string, Rgba>;

// What a caller hands to parse_chart: built from the package's theme part.
struct ChartTheme {
  std::string minor_font;
  std::function<std::optional<Rgba>(std::string_view)> fill;
  Accents accents{};
};

struct ChartSeries {
  std::string name;
  std::vector<double> values;
  std::vector<std::pair<double, double>> points;  // scatter only
  Rgba color{};
};

struct ChartTrendline {
  std::size_t series = 0;
  std::uint32_t order = 2;  // polynomial order or moving-average period, at least 2
  Rgba color{};
  std::uint8_t kind = kLinear;
};

struct ChartSpec {
  std::uint8_t kind = kColumn;
  std::uint8_t grouping = 0;  // 0 clustered/standard, 1 stacked, 2 percentStacked
  std::vector<std::string> categories;
  std::vector<ChartSeries> series;
  std::vector<ChartTrendline> trendlines;
  std::optional<std::string> title;
  std::optional<float> title_size;
  Rgb title_color{};
  std::optional<std::string> num_fmt;
  bool legend = false;
  bool data_labels = false;
  std::map<std::size_t, Rgba> point_colors;
  std::optional<Rgba> background;
  bool dark = false;
  Rgb text_color{40, 40, 44};
  std::string font;
  Accents accents{};
};

// Byte offsets of one element: the '<' of its start tag, just past the start tag's '>', the '<'
// of its end tag and just past the end tag. An empty-element tag has the last three equal.
struct ElSpan {
  std::size_t start = 0;
  std::size_t inner_start = 0;
  std::size_t inner_end = 0;
  std::size_t end = 0;
  std::string_view inner(std::string_view text) const { return text.substr(inner_start, inner_end - inner_start); }
};

// Nothing when the text has no c:plotArea or it holds none of the six supported chart types.
std::optional<ChartSpec> parse_chart(std::string_view xml, const ChartTheme& theme);

std::string theme_minor_font(std::string_view theme_xml);
SchemeMap theme_scheme_map(std::string_view theme_xml);
Accents theme_accents(const SchemeMap& map);
std::optional<Rgba> resolve_theme_fill(std::string_view text, const SchemeMap& map, const Accents& accents);
// A ChartTheme over a theme part's text (empty text: the defaults).
ChartTheme chart_theme(std::string_view theme_xml);

std::optional<Rgba> clr_in(std::string_view text);
std::optional<ElSpan> el_span(std::string_view text, std::string_view tag, std::size_t from);
std::optional<std::string_view> attr_of(std::string_view text, std::string_view tag, std::string_view name);
std::string unescape(std::string_view text);

}  // namespace dadedi_zod::chartml
