// The chart part reader: literal scanners over the chart text, theme colours and the model.
#include "chart/chartml.hpp"

#include <algorithm>
#include <cmath>

#include "zaza/base/num.hpp"
#include "zaza/base/ascii.hpp"

namespace dadedi_zod::chartml {
namespace {

constexpr Rgba kDefaultAccent{0x44, 0x72, 0xC4, 255};

// Bounds on what one chart part may make the painter draw: beyond them series and values are
// dropped, so a part with absurd counts is still drawn in bounded time.
constexpr std::size_t kMaxSeries = 255;
constexpr std::size_t kMaxValues = 100'000;  // over all series together

bool delimiter(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>'; }

// Six bytes as one hexadecimal number (a leading '+' and five digits also read).
std::optional<Rgba> hex_colour(std::string_view six) {
  if (six.size() < 6) return std::nullopt;
  six = six.substr(0, 6);
  std::size_t i = 0;
  if (six[0] == '+') i = 1;
  std::uint32_t v = 0;
  for (; i < 6; ++i) {
    const char c = six[i];
    const int d = zaza::base::hex_digit(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return Rgba{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v), 255};
}

// The text from `open` to the next `close` (or the end).
std::optional<std::string_view> section(std::string_view text, std::string_view open, std::string_view close) {
  const std::size_t at = text.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t end = text.find(close, at);
  return text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

std::optional<Rgba> scheme_colour(std::string_view text, const SchemeMap& map, const Accents& accents) {
  constexpr std::string_view kPat = "schemeClr val=\"";
  const std::size_t at = text.find(kPat);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view v = text.substr(at + kPat.size());
  v = v.substr(0, v.find('"'));
  if (v.starts_with("accent")) {
    if (auto n = zaza::base::parse_u64(v.substr(6), false); n && *n >= 1 && *n <= 6) return accents[*n - 1];
  }
  auto it = map.find(std::string(v));
  if (it == map.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint64_t> unsigned_of(std::optional<std::string_view> s) {
  if (!s) return std::nullopt;
  return zaza::base::parse_u64(zaza::base::ascii_trim(*s), true);
}

// The numbers of the c:v of each c:pt of a number list, in document order (unreadable: 0).
std::vector<double> numbers(std::string_view list, std::size_t& budget) {
  std::vector<double> out;
  for (std::size_t at = 0; budget > 0;) {
    auto pt = el_span(list, "c:pt", at);
    if (!pt) break;
    at = pt->end;
    const std::string_view inner = pt->inner(list);
    if (auto v = el_span(inner, "c:v", 0)) {
      const auto x = zaza::base::parse_f64(zaza::base::ascii_trim(v->inner(inner)));
      out.push_back(x ? *x : 0.0);
      --budget;
    }
  }
  return out;
}

std::optional<std::string_view> first_inner(std::string_view text, std::string_view tag) {
  auto s = el_span(text, tag, 0);
  if (!s) return std::nullopt;
  return s->inner(text);
}

// Chart parts whose chart namespace is the default one (openpyxl writes them so) carry their
// names without the "c:" prefix the scanners look for: give every unprefixed element name that
// prefix. Other prefixes are left as they are.
std::string with_chart_prefix(std::string_view xml) {
  std::string out;
  out.reserve(xml.size() + xml.size() / 8);
  for (std::size_t i = 0; i < xml.size(); ++i) {
    out.push_back(xml[i]);
    if (xml[i] != '<') continue;
    std::size_t j = i + 1;
    if (j < xml.size() && xml[j] == '/') {
      out.push_back('/');
      ++j;
    }
    if (j >= xml.size() || !(zaza::base::is_ascii_alpha(xml[j]) || xml[j] == '_')) {
      i = j - 1;
      continue;
    }
    std::size_t k = j;
    while (k < xml.size() && !delimiter(xml[k]) && xml[k] != ':') ++k;
    if (k >= xml.size() || xml[k] != ':') out += "c:";
    i = j - 1;
  }
  return out;
}

}  // namespace

std::optional<ElSpan> el_span(std::string_view text, std::string_view tag, std::size_t from) {
  const std::string open = "<" + std::string(tag);
  const std::string close = "</" + std::string(tag) + ">";
  std::size_t at = from;
  std::size_t found = std::string_view::npos;
  while (at <= text.size()) {
    const std::size_t o = text.find(open, at);
    if (o == std::string_view::npos) return std::nullopt;
    const std::size_t after = o + open.size();
    if (after < text.size() && delimiter(text[after])) {
      found = o;
      break;
    }
    at = o + 1;
  }
  if (found == std::string_view::npos) return std::nullopt;
  const std::size_t gt = text.find('>', found);
  if (gt == std::string_view::npos) return std::nullopt;
  if (gt > 0 && text[gt - 1] == '/') return ElSpan{found, gt + 1, gt + 1, gt + 1};
  const std::size_t inner_start = gt + 1;
  std::size_t depth = 1, cursor = inner_start;
  for (;;) {
    const std::size_t o = text.find(open, cursor);
    const std::size_t c = text.find(close, cursor);
    if (c == std::string_view::npos) return std::nullopt;
    if (o != std::string_view::npos && o < c) {
      const std::size_t after = o + open.size();
      if (after < text.size() && delimiter(text[after])) {
        const std::size_t g = text.find('>', o);
        if (g == std::string_view::npos) return std::nullopt;
        if (text[g - 1] != '/') ++depth;
      }
      cursor = after;
    } else {
      --depth;
      cursor = c + close.size();
      if (depth == 0) return ElSpan{found, inner_start, c, cursor};
    }
  }
}

std::optional<std::string_view> attr_of(std::string_view text, std::string_view tag, std::string_view name) {
  auto s = el_span(text, tag, 0);
  if (!s) return std::nullopt;
  std::string_view start_tag = text.substr(s->start);
  start_tag = start_tag.substr(0, start_tag.find('>'));
  const std::string pat = std::string(name) + "=\"";
  const std::size_t at = start_tag.find(pat);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = start_tag.substr(at + pat.size());
  const std::size_t q = rest.find('"');
  if (q == std::string_view::npos) return std::nullopt;
  return rest.substr(0, q);
}

std::string unescape(std::string_view text) {
  std::string s(text);
  const auto replace_all = [&s](std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0;;) {
      const std::size_t at = s.find(from, i);
      if (at == std::string::npos) {
        out.append(s, i, std::string::npos);
        break;
      }
      out.append(s, i, at - i);
      out += to;
      i = at + from.size();
    }
    s = std::move(out);
  };
  replace_all("&lt;", "<");
  replace_all("&gt;", ">");
  replace_all("&quot;", "\"");
  replace_all("&apos;", "'");
  replace_all("&#10;", "\n");
  replace_all("&amp;", "&");
  return s;
}

std::optional<Rgba> clr_in(std::string_view text) {
  constexpr std::string_view kSrgb = "srgbClr val=\"";
  if (const std::size_t at = text.find(kSrgb); at != std::string_view::npos) {
    return hex_colour(text.substr(at + kSrgb.size()));
  }
  if (const std::size_t sys = text.find("sysClr "); sys != std::string_view::npos) {
    constexpr std::string_view kLast = "lastClr=\"";
    if (const std::size_t at = text.find(kLast, sys); at != std::string_view::npos) {
      return hex_colour(text.substr(at + kLast.size()));
    }
  }
  return std::nullopt;
}

std::optional<Rgba> resolve_theme_fill(std::string_view text, const SchemeMap& map, const Accents& accents) {
  if (auto solid = section(text, "<a:solidFill", "</a:solidFill>")) {
    if (auto c = clr_in(*solid)) return c;
    if (auto c = scheme_colour(*solid, map, accents)) return c;
  }
  auto grad = section(text, "<a:gradFill", "</a:gradFill>");
  if (!grad) return std::nullopt;
  std::uint32_t r = 0, g = 0, b = 0, n = 0;
  for (std::size_t at = grad->find("<a:gs"); at != std::string_view::npos; at = grad->find("<a:gs", at + 5)) {
    // "<a:gsLst" is the list, not a stop.
    if (at + 5 >= grad->size() || !delimiter((*grad)[at + 5])) continue;
    std::string_view stop = grad->substr(at);
    stop = stop.substr(0, stop.find("</a:gs>"));
    auto c = clr_in(stop);
    if (!c) c = scheme_colour(stop, map, accents);
    if (!c) continue;
    r += (*c)[0];
    g += (*c)[1];
    b += (*c)[2];
    ++n;
  }
  if (n == 0) return std::nullopt;
  return Rgba{static_cast<std::uint8_t>(r / n), static_cast<std::uint8_t>(g / n), static_cast<std::uint8_t>(b / n), 255};
}

SchemeMap theme_scheme_map(std::string_view theme_xml) {
  SchemeMap map;
  const std::size_t a = theme_xml.find("<a:clrScheme");
  const std::size_t b = theme_xml.find("</a:clrScheme>");
  if (a == std::string_view::npos || b == std::string_view::npos || b < a) return map;
  const std::string_view scheme = theme_xml.substr(a, b - a);
  for (std::string_view name : {"dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4", "accent5",
                                "accent6", "hlink", "folHlink"}) {
    auto el = section(scheme, "<a:" + std::string(name) + ">", "</a:" + std::string(name) + ">");
    if (!el) continue;
    if (auto c = clr_in(*el)) map[std::string(name)] = *c;
  }
  for (auto [alias, source] : {std::pair{"bg1", "lt1"}, {"tx1", "dk1"}, {"bg2", "lt2"}, {"tx2", "dk2"}, {"phClr", "accent1"}}) {
    auto it = map.find(source);
    if (it != map.end() && !map.contains(alias)) map[alias] = it->second;
  }
  return map;
}

Accents theme_accents(const SchemeMap& map) {
  Accents out;
  for (std::size_t i = 0; i < 6; ++i) {
    auto it = map.find("accent" + std::to_string(i + 1));
    out[i] = it != map.end() ? it->second : kDefaultAccent;
  }
  return out;
}

std::string theme_minor_font(std::string_view theme_xml) {
  const std::size_t minor = theme_xml.find("<a:minorFont>");
  if (minor == std::string_view::npos) return "Calibri";
  const std::size_t latin = theme_xml.find("<a:latin", minor);
  if (latin == std::string_view::npos) return "Calibri";
  std::string_view tag = theme_xml.substr(latin);
  tag = tag.substr(0, tag.find('>'));
  constexpr std::string_view kFace = "typeface=\"";
  const std::size_t at = tag.find(kFace);
  if (at == std::string_view::npos) return "Calibri";
  std::string_view v = tag.substr(at + kFace.size());
  v = v.substr(0, v.find('"'));
  return v.empty() ? "Calibri" : std::string(v);
}

ChartTheme chart_theme(std::string_view theme_xml) {
  SchemeMap map = theme_scheme_map(theme_xml);
  ChartTheme t;
  t.accents = theme_accents(map);
  t.minor_font = theme_minor_font(theme_xml);
  t.fill = [map = std::move(map), accents = t.accents](std::string_view text) {
    return resolve_theme_fill(text, map, accents);
  };
  return t;
}

namespace {

std::optional<Rgba> theme_fill(const ChartTheme& theme, std::string_view text) {
  return theme.fill ? theme.fill(text) : std::nullopt;
}

// The chart space's own fill, and the text colour that reads on it.
void read_chart_space(ChartSpec& spec, std::string_view xml, const ChartTheme& theme) {
  if (const std::size_t end_chart = xml.find("</c:chart>"); end_chart != std::string_view::npos) {
    const std::string_view after = xml.substr(end_chart + 10);
    if (auto sp = first_inner(after, "c:spPr")) spec.background = theme_fill(theme, *sp);
  }
  spec.dark = spec.background && int((*spec.background)[0]) + (*spec.background)[1] + (*spec.background)[2] <= 359;
  spec.text_color = spec.dark ? Rgb{235, 235, 235} : Rgb{40, 40, 44};
}

void read_title(ChartSpec& spec, std::string_view xml, const ChartTheme& theme) {
  spec.title_color = spec.text_color;
  auto title = first_inner(xml, "c:title");
  if (!title) return;
  std::string text;
  for (std::size_t at = 0;;) {
    auto t = el_span(*title, "a:t", at);
    if (!t) break;
    text += unescape(t->inner(*title));
    at = t->end;
  }
  if (zaza::base::ascii_trim(text).empty()) return;
  spec.title = std::move(text);
  if (auto sz = attr_of(*title, "a:defRPr", "sz")) {
    if (auto v = zaza::base::parse_f64(*sz)) spec.title_size = static_cast<float>(*v / 100.0 * 300.0 / 72.0);
  }
  if (auto d = first_inner(*title, "a:defRPr")) {
    if (auto c = theme_fill(theme, *d)) spec.title_color = Rgb{(*c)[0], (*c)[1], (*c)[2]};
  }
}

// The plot area's first chart element of a kind drawn, with the kind and grouping it gives;
// nothing when there is none.
std::optional<std::string_view> read_chart_type(ChartSpec& spec, std::string_view plot) {
  std::optional<std::string_view> type_el;
  std::string_view type_name;
  for (std::string_view name : {"c:barChart", "c:lineChart", "c:areaChart", "c:scatterChart", "c:pieChart", "c:doughnutChart"}) {
    if (auto s = first_inner(plot, name)) {
      type_el = s;
      type_name = name;
      break;
    }
  }
  if (!type_el) return std::nullopt;
  const std::string_view ct = *type_el;
  const auto grouping = [&ct]() -> std::uint8_t {
    auto g = attr_of(ct, "c:grouping", "val");
    if (g == "stacked") return 1;
    if (g == "percentStacked") return 2;
    return 0;
  };
  if (type_name == "c:barChart") {
    spec.kind = attr_of(ct, "c:barDir", "val") == "bar" ? kBar : kColumn;
    spec.grouping = grouping();
  } else if (type_name == "c:lineChart") {
    spec.kind = kLine;
  } else if (type_name == "c:areaChart") {
    spec.kind = kArea;
    spec.grouping = grouping();
  } else if (type_name == "c:scatterChart") {
    spec.kind = kScatter;
  } else {
    spec.kind = kPie;
  }
  return ct;
}

void read_categories(ChartSpec& spec, std::string_view ser) {
  auto cat = first_inner(ser, "c:cat");
  if (!cat) return;
  for (std::size_t p = 0; spec.categories.size() < kMaxValues;) {
    auto pt = el_span(*cat, "c:pt", p);
    if (!pt) break;
    p = pt->end;
    if (auto v = first_inner(pt->inner(*cat), "c:v")) spec.categories.push_back(unescape(*v));
  }
}

// The colours of single data points (read from the first series).
void read_point_colours(ChartSpec& spec, std::string_view ser, const ChartTheme& theme) {
  for (std::size_t p = 0;;) {
    auto dpt = el_span(ser, "c:dPt", p);
    if (!dpt) break;
    p = dpt->end;
    const std::string_view d = dpt->inner(ser);
    auto idx = unsigned_of(attr_of(d, "c:idx", "val"));
    if (!idx) continue;
    auto sp = first_inner(d, "c:spPr");
    if (!sp) continue;
    if (auto c = theme_fill(theme, *sp)) spec.point_colors[static_cast<std::size_t>(*idx)] = *c;
  }
}

// A scatter series' (x, y) points; y values without x values stand at 1, 2, 3 ...
void read_scatter_points(ChartSeries& s, std::string_view ser, std::size_t& budget) {
  std::vector<double> xs;
  if (auto xv = first_inner(ser, "c:xVal")) xs = numbers(*xv, budget);
  auto yv = first_inner(ser, "c:yVal");
  if (!yv) return;
  const std::vector<double> ys = numbers(*yv, budget);
  const std::size_t n = std::min(xs.size(), ys.size());
  if (n > 0) {
    for (std::size_t k = 0; k < n; ++k) s.points.emplace_back(xs[k], ys[k]);
  } else {
    for (std::size_t k = 0; k < ys.size(); ++k) s.points.emplace_back(double(k + 1), ys[k]);
  }
}

// Series i's trendline; without a colour of its own it is the series colour darkened.
ChartTrendline read_trendline(std::string_view tl, std::size_t i, const Rgba& series_colour, const ChartTheme& theme) {
  ChartTrendline t;
  t.series = i;
  const auto type = attr_of(tl, "c:trendlineType", "val");
  t.kind = type == "exp" ? kExp : type == "log" ? kLog : type == "poly" ? kPoly : type == "power" ? kPower
           : type == "movingAvg" ? kMovingAvg : kLinear;
  auto order_attr = attr_of(tl, "c:order", "val");
  auto order = order_attr ? unsigned_of(order_attr) : unsigned_of(attr_of(tl, "c:period", "val"));
  // Orders beyond what any chart offers are held, so a fit never builds a huge matrix.
  t.order = static_cast<std::uint32_t>(std::max<std::uint64_t>(std::min<std::uint64_t>(order.value_or(2), 1u << 20), 2));
  std::optional<Rgba> tc;
  if (auto sp = first_inner(tl, "c:spPr")) tc = theme_fill(theme, *sp);
  t.color = tc ? *tc
               : Rgba{static_cast<std::uint8_t>(series_colour[0] * 0.6), static_cast<std::uint8_t>(series_colour[1] * 0.6),
                      static_cast<std::uint8_t>(series_colour[2] * 0.6), 255};
  return t;
}

// The series of chart element `ct`, up to kMaxSeries and kMaxValues values in all; the first
// series with categories gives them.
void read_series(ChartSpec& spec, std::string_view ct, const ChartTheme& theme) {
  std::size_t budget = kMaxValues;
  for (std::size_t at = 0; spec.series.size() < kMaxSeries;) {
    auto ser_span = el_span(ct, "c:ser", at);
    if (!ser_span) break;
    at = ser_span->end;
    const std::string_view ser = ser_span->inner(ct);
    const std::size_t i = spec.series.size();
    ChartSeries s;
    if (spec.categories.empty()) read_categories(spec, ser);
    if (auto val = first_inner(ser, "c:val")) s.values = numbers(*val, budget);
    if (i == 0) read_point_colours(spec, ser, theme);
    if (spec.kind == kScatter) read_scatter_points(s, ser, budget);
    std::optional<Rgba> colour;
    if (auto sp = first_inner(ser, "c:spPr")) colour = theme_fill(theme, *sp);
    s.color = colour ? *colour : theme.accents[i % 6];
    if (auto tx = first_inner(ser, "c:tx")) {
      if (auto v = first_inner(*tx, "c:v")) s.name = unescape(*v);
    }
    if (auto tl = first_inner(ser, "c:trendline")) spec.trendlines.push_back(read_trendline(*tl, i, s.color, theme));
    spec.series.push_back(std::move(s));
  }
  // Without categories the points are numbered.
  if (spec.categories.empty()) {
    std::size_t most = 0;
    for (const ChartSeries& s : spec.series) most = std::max(most, s.values.size());
    for (std::size_t k = 1; k <= most; ++k) spec.categories.push_back(std::to_string(k));
  }
}

// The value axis's number format, else the chart's first; "General" and blank leave none.
void read_value_format(ChartSpec& spec, std::string_view plot, std::string_view ct) {
  std::optional<std::string> code;
  if (auto ax = first_inner(plot, "c:valAx")) {
    if (auto f = attr_of(*ax, "c:numFmt", "formatCode")) code = unescape(*f);
  }
  if (!code) {
    if (auto f = first_inner(ct, "c:formatCode")) code = unescape(*f);
  }
  if (code && !zaza::base::ascii_trim(*code).empty()) {
    if (!zaza::base::ascii_iequals(*code, "general")) spec.num_fmt = std::move(code);
  }
}

}  // namespace

std::optional<ChartSpec> parse_chart(std::string_view xml_in, const ChartTheme& theme) {
  std::string prefixed;
  std::string_view xml = xml_in;
  if (xml.find("<c:plotArea") == std::string_view::npos && xml.find("<plotArea") != std::string_view::npos) {
    prefixed = with_chart_prefix(xml);
    xml = prefixed;
  }
  ChartSpec spec;
  read_chart_space(spec, xml, theme);
  read_title(spec, xml, theme);
  auto plot = first_inner(xml, "c:plotArea");
  if (!plot) return std::nullopt;
  const auto ct = read_chart_type(spec, *plot);
  if (!ct) return std::nullopt;
  spec.data_labels = el_span(*ct, "c:dLbls", 0).has_value();
  spec.legend = el_span(xml, "c:legend", 0).has_value();
  read_series(spec, *ct, theme);
  read_value_format(spec, *plot, *ct);
  spec.font = theme.minor_font;
  spec.accents = theme.accents;
  return spec;
}

}  // namespace dadedi_zod::chartml
