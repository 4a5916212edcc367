// Charts and diagrams inside slide graphic frames: the slide's own reading of a chart part into
// the chart model (colours and font from the slide's theme) for the chart painter, and a
// diagram's stored drawing walked as an ordinary shape tree.
#include <algorithm>
#include <cmath>

#include "chart/chart.hpp"
#include "pptx/frames.hpp"
#include "pptx/shapes.hpp"
#include "pptx/geom_glue.hpp"
#include "pptx/scan.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::pptx {
namespace {

// The result is a view into the caller's text, so it lives only as long as that text. The cast is
// needed because std::isspace is undefined for a negative char, which any non-ASCII byte can be.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Both levels of the optional from glue::fill must hold a value; if either is empty the caller
// gets nullopt and picks its own fallback.
std::optional<Rgba> fill_colour(std::string_view sp_pr, const ColorCtx& color) {
  auto said = glue::fill(sp_pr, color, std::nullopt);
  if (said && *said) return **said;
  return std::nullopt;
}

// Points of a chart series are capped: a hostile part cannot make the painter draw millions.
constexpr std::size_t kMaxPoints = 100000;

}  // namespace

// Fills one ChartSpec from the chart part, then hands it to chart::render and appends the
// resulting blocks to out. An unknown rel_id, or a part with no plot area, adds nothing.
void chart_frame_blocks(std::string_view rel_id, float x, float y, float w, float h, const DeckCtx& ctx,
                        std::vector<Block>& out) {
  auto it = ctx.charts.find(std::string(rel_id));
  if (it == ctx.charts.end()) return;
  const std::string_view xml = it->second;
  chart::ChartSpec spec;
  const ColorCtx& color = ctx.color;
  std::string_view area;
  // Only text after the closing chart tag is searched, so a c:spPr inside the chart, such as a
  // series fill, is not mistaken for the background. The 10 is the length of that tag.
  if (const std::size_t a = xml.find("</c:chart>"); a != std::string_view::npos) {
    const std::size_t from = a + 10;
    const std::size_t b = xml.find("</c:chart>", from);
    area = xml.substr(from, b == std::string_view::npos ? std::string_view::npos : b - from);
  }
  std::optional<Rgba> area_fill;
  if (auto sp = el(area, "c:spPr")) area_fill = fill_colour(*sp, color);
  spec.background = area_fill;
  // The three channels sum to at most 765, so the limit is an average of 120: a fill of 40, 50, 60
  // sums to 150 and gets light text, while 200, 200, 200 gets dark text. No fill counts as light.
  if (area_fill && (*area_fill)[0] + (*area_fill)[1] + (*area_fill)[2] < 360) {
    spec.text_color = {235, 235, 235};
    spec.dark = true;
  } else {
    spec.text_color = {40, 40, 44};
  }
  static constexpr std::string_view kAccents[] = {"accent1", "accent2", "accent3", "accent4", "accent5", "accent6"};
  for (std::size_t i = 0; i < 6; ++i) {
    const Rgb c = color.scheme(kAccents[i]);
    spec.accents[i] = {c[0], c[1], c[2], 255};
  }
  spec.font = color.theme ? color.theme->minor : "Calibri";
  spec.title_color = spec.text_color;
  if (auto title = el(xml, "c:title")) {
    std::string text;
    for (const ElSpan& t : elements(*title, "a:t")) text += unescape(t.content(*title));
    if (!trim(text).empty()) {
      spec.title = text;
      if (auto d = el_span(*title, "a:defRPr", 0)) {
        if (auto sz = attr(head_of(d->whole(*title)), "sz")) {
          // The size is in hundredths of a point and is turned into pixels at 300 per inch: 1400
          // is 14 pt, or about 58.3.
          if (auto f = zaza::base::parse_f32(*sz)) spec.title_size = *f / 100.0f * 300.0f / 72.0f;
        }
        if (auto solid = el(d->content(*title), "a:solidFill")) {
          if (auto c = color.resolve(*solid, std::nullopt)) spec.title_color = {(*c)[0], (*c)[1], (*c)[2]};
        }
      }
    }
  }
  auto plot = el(xml, "c:plotArea");
  if (!plot) return;
  std::optional<std::string_view> type_el;
  // The first type found in this order wins, so a plot with both bars and lines is read as bars
  // and the line series are not drawn.
  for (auto [name, kind] : {std::pair<std::string_view, std::uint8_t>{"c:barChart", 0},
                            {"c:lineChart", 2},
                            {"c:areaChart", 4},
                            {"c:pieChart", 3},
                            {"c:doughnutChart", 3}}) {
    if (auto t = el(*plot, name)) {
      type_el = t;
      spec.kind = kind;
      if (kind == 0) {
        if (auto bd = el_head(*t, "c:barDir"); bd && attr(*bd, "val") == "bar") spec.kind = 1;
      }
      break;
    }
  }
  // A plot of another type still paints its background when it has a fill.
  if (!type_el) {
    if (area_fill) {
      Path p;
      p.segs = chart::rect_path(x, y, w, h);
      p.color = *area_fill;
      out.push_back(std::move(p));
    }
    return;
  }
  const std::string_view te = *type_el;
  spec.data_labels = el_span(te, "c:dLbls", 0).has_value();
  spec.legend = el_span(xml, "c:legend", 0).has_value();
  std::size_t i = 0;
  std::size_t points = 0;
  for (const ElSpan& ser_sp : elements(te, "c:ser")) {
    const ElSpan* ser = &ser_sp;
    const std::string_view s = ser->content(te);
    // Categories come from the first series that yields some; later series are not asked again.
    if (spec.categories.empty()) {
      if (auto cat = el(s, "c:cat")) {
        for (const ElSpan& pt_sp : elements(*cat, "c:pt")) {
    const ElSpan* pt = &pt_sp;
          if (spec.categories.size() >= kMaxPoints) break;
          if (auto v = el(pt->content(*cat), "c:v")) spec.categories.push_back(unescape(*v));
        }
      }
    }
    if (i == 0) {
      for (const ElSpan& dpt_sp : elements(s, "c:dPt")) {
    const ElSpan* dpt = &dpt_sp;
        const std::string_view d = dpt->content(s);
        auto idx = el_head(d, "c:idx");
        if (!idx) continue;
        auto v = attr(*idx, "val");
        auto n = v ? zaza::base::parse_u64(*v, true) : std::nullopt;
        if (!n) continue;
        auto sp = el(d, "c:spPr");
        if (!sp) continue;
        if (auto c = fill_colour(*sp, color)) spec.point_colors[static_cast<std::size_t>(*n)] = *c;
      }
    }
    chart::ChartSeries series;
    if (auto val = el(s, "c:val")) {
      for (const ElSpan& pt_sp : elements(*val, "c:pt")) {
    const ElSpan* pt = &pt_sp;
        // The count runs across all series. Passing the cap ends this series, which is still
        // stored with the values read so far, and then the outer loop.
        if (++points > kMaxPoints) break;
        auto v = el(pt->content(*val), "c:v");
        if (!v) continue;
        auto d = zaza::base::parse_f64(trim(*v));
        series.values.push_back(d && std::isfinite(*d) ? *d : 0.0);
      }
    }
    std::optional<Rgba> sc;
    if (auto sp = el(s, "c:spPr")) sc = fill_colour(*sp, color);
    // Accents repeat after six: the seventh series has i = 6 and takes accent 0 again.
    series.color = sc ? *sc : spec.accents[i % 6];
    if (auto tx = el(s, "c:tx")) {
      if (auto v = el(*tx, "c:v")) series.name = unescape(*v);
    }
    spec.series.push_back(std::move(series));
    ++i;
    if (points > kMaxPoints) break;
  }
  if (auto g = el_head(te, "c:grouping"); g && spec.kind != 2 && spec.kind != 3) {
    const std::string_view v = attr(*g, "val").value_or("");
    spec.grouping = v == "stacked" ? 1 : v == "percentStacked" ? 2 : 0;
  }
  std::vector<Block> blocks = chart::render(spec, x, y, w, h);
  for (Block& b : blocks) out.push_back(std::move(b));
}

void diagram_frame_blocks(std::string_view rel_id, float x, float y, float sx, float sy, const DeckCtx& ctx,
                          std::vector<Block>& out) {
  auto it = ctx.diagrams.find(std::string(rel_id));
  if (it == ctx.diagrams.end()) return;
  std::string text = it->second;
  // The text is a copy because it is rewritten here: the p: prefix lets the shared shape walker
  // recognise the diagram's elements. Each replacement writes two characters, so p moves on by
  // two.
  for (std::size_t p = 0; (p = text.find("dsp:", p)) != std::string::npos;) text.replace(p, 4, "p:"), p += 2;
  auto tree = el(text, "p:spTree");
  if (!tree) return;
  walk_tree(*tree, ctx, ctx.slide_media, out, Placement{x, y, sx, sy});
}

}  // namespace dadedi_zod::pptx
