// Fills, geometry and picture effects as the slide readers call them; see geom_glue.hpp.
#include "pptx/geom_glue.hpp"

#include <cmath>

#include "chart/chart.hpp"

namespace dadedi_zod::pptx::glue {
namespace {

// The properties text without the elements whose fills are not the shape's own.
std::string without_sub_fills(std::string_view props) {
  std::string text(props);
  for (std::string_view name : {"a:ln", "p:txBody", "a:prstGeom", "a:custGeom"}) {
    while (auto sp = el_span(text, name, 0)) text.erase(sp->start, sp->end - sp->start);
  }
  return text;
}

}  // namespace

FillSaid fill(std::string_view props, const ColorCtx& color, std::optional<Rgb> ph) {
  const std::string text = without_sub_fills(props);
  if (el_span(text, "a:noFill", 0)) return FillSaid(std::in_place, std::nullopt);
  if (auto solid = el(text, "a:solidFill")) return color.resolve(*solid, ph);
  if (auto grad = el(text, "a:gradFill")) {
    std::uint32_t sum[4] = {0, 0, 0, 0}, n = 0;
    std::size_t from = 0;
    while (auto gs = el_span(*grad, "a:gs", from)) {
      from = gs->end;
      if (auto c = color.resolve(gs->content(*grad), ph)) {
        for (int i = 0; i < 4; ++i) sum[i] += (*c)[i];
        ++n;
      }
    }
    if (n) {
      return std::optional<Rgba>(Rgba{static_cast<std::uint8_t>(sum[0] / n), static_cast<std::uint8_t>(sum[1] / n),
                                      static_cast<std::uint8_t>(sum[2] / n), static_cast<std::uint8_t>(sum[3] / n)});
    }
  }
  return std::nullopt;
}

bool gradient(std::string_view, float, float, float, float, const ColorCtx&, std::optional<Rgb>,
              std::vector<Block>&) {
  return false;
}

std::vector<PathSeg> preset(std::optional<float>, std::string_view prst, float x, float y, float w, float h) {
  if (prst == "ellipse" || prst == "flowChartConnector") return chart::ellipse_path(x, y, w, h);
  return chart::rect_path(x, y, w, h);
}

CustomPath custom(std::string_view, float, float, float, float) { return {}; }

std::vector<PathSeg> stroke_quads(float width, const std::vector<PathSeg>& segs) {
  std::vector<PathSeg> out;
  float px = 0, py = 0, sx = 0, sy = 0;
  for (const PathSeg& s : segs) {
    if (s.kind == 0) {
      px = sx = s.pts[0];
      py = sy = s.pts[1];
      continue;
    }
    float nx = px, ny = py;
    if (s.kind == 1) nx = s.pts[0], ny = s.pts[1];
    else if (s.kind == 2) nx = s.pts[4], ny = s.pts[5];
    else nx = sx, ny = sy;
    auto q = chart::thick_segment(px, py, nx, ny, width / 2);
    out.insert(out.end(), q.begin(), q.end());
    px = nx, py = ny;
  }
  return out;
}

void adjust_picture(Picture&, std::string_view, const ColorCtx&) {}

bool tiles(const Picture&, std::string_view, std::vector<Block>&, float, float, float, float) { return false; }

MediaMap bullet_media(const Package&, std::string_view, const RelMap&) { return {}; }

}  // namespace dadedi_zod::pptx::glue
