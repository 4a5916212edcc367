// Rasters at a scale; see raster_scale.hpp.
#include "raster_scale.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zaza::wasm {

std::vector<dadedi_zod::Fill> scaled(const std::vector<dadedi_zod::Fill>& fills, float s) {
  std::vector<dadedi_zod::Fill> out;
  out.reserve(fills.size());
  for (const dadedi_zod::Fill& f : fills) {
    dadedi_zod::Fill g;
    g.segs = f.segs;
    for (dadedi_zod::Seg& seg : g.segs) {
      for (float& v : seg.pts) v *= s;
    }
    g.image = f.image;
    g.img_w = f.img_w;
    g.img_h = f.img_h;
    g.box_x = f.box_x * s;
    g.box_y = f.box_y * s;
    g.box_w = f.box_w * s;
    g.box_h = f.box_h * s;
    g.color = f.color;
    g.stroke = f.stroke > 0 ? f.stroke * s : f.stroke;
    g.even_odd = f.even_odd;
    g.is_rule = f.is_rule;
    out.push_back(std::move(g));
  }
  return out;
}

std::uint32_t scaled_side(std::uint32_t side, std::uint32_t scale_milli) {
  const double v = std::round(static_cast<double>(side) * scale_milli / 1000.0);
  return static_cast<std::uint32_t>(std::max(1.0, v));
}

}  // namespace zaza::wasm
