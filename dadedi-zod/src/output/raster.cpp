// Rasterising pages: fills painted in order on the platform canvas, with thin border rectangles
// snapped to whole pixels and repeated borders (shared cell edges) painted once.
#include "output/raster.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "layout/flow.hpp"
#include "layout/glyph_cache.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/trace.hpp"
#include "zaza/raster/canvas.hpp"
#include "zaza/raster/codec.hpp"

namespace dadedi_zod {

namespace raster = zaza::raster;

namespace {

struct Band {
  float a0, a1;  // snapped rows (horizontal) or columns (vertical)
  float b0, b1;  // extent along the band
};

// A float as a debug literal: shortest form, always with a decimal point.
std::string debug_float(float v) {
  std::string s = zaza::base::fmt_shortest(v);
  if (s.find_first_of(".eEnN") == std::string::npos) s += ".0";
  return s;
}

bool near(float a, float b) { return std::fabs(a - b) <= 0.01f; }

Seg move(float x, float y) { return Seg{0, {x, y, 0, 0, 0, 0}}; }
Seg line(float x, float y) { return Seg{1, {x, y, 0, 0, 0, 0}}; }

// Appends one group of a rule fill, snapped or dropped as its shape asks.
void snap_group(std::span<const Seg> g, std::vector<Seg>& out, std::vector<Band>& hbands, std::vector<Band>& vbands,
                bool dedup) {
  auto keep = [&] { out.insert(out.end(), g.begin(), g.end()); };
  if (g.size() != 5 || g[0].kind != 0 || g[1].kind != 1 || g[2].kind != 1 || g[3].kind != 1 || g[4].kind != 4) {
    return keep();
  }
  const float x0 = g[0].pts[0], y0 = g[0].pts[1], x1 = g[1].pts[0], y1 = g[1].pts[1];
  const float x2 = g[2].pts[0], y2 = g[2].pts[1], x3 = g[3].pts[0], y3 = g[3].pts[1];
  if (!(near(y0, y1) && near(x1, x2) && near(y2, y3) && near(x3, x0))) return keep();
  const float w = std::fabs(x2 - x0), h = std::fabs(y2 - y0);

  if (y2 != y0 && h <= 4 && w > h) {
    const float ya = zaza::base::round_half_away(y0);
    const float t = std::max(zaza::base::round_half_away(h), 1.0f);
    const float s = std::copysign(1.0f, y2 - ya);
    const float yb = ya + s * t;
    const Band band{std::min(ya, yb), std::max(ya, yb), std::min(x0, x2), std::max(x0, x2)};
    if (dedup) {
      for (const Band& r : hbands) {
        if (band.a0 < r.a1 && band.a1 > r.a0 && std::min(band.b1, r.b1) - std::max(band.b0, r.b0) > 0.5f) {
          zaza::base::trace("DBG_DEDUP", "\tDEDUP h ({:.1f}-{:.1f} x {:.0f}..{:.0f}) vs prior ({}, {}, {}, {})", band.a0,
                            band.a1, band.b0, band.b1, debug_float(r.a0), debug_float(r.a1), debug_float(r.b0),
                            debug_float(r.b1));
          return;
        }
      }
    }
    hbands.push_back(band);
    out.insert(out.end(), {move(x0, ya), line(x2, ya), line(x2, yb), line(x0, yb), Seg{4, {}}});
    return;
  }
  if (h > w && x2 != x0 && w <= 4) {
    const float xa = zaza::base::round_half_away(x0);
    const float t = std::max(zaza::base::round_half_away(w), 1.0f);
    const float s = std::copysign(1.0f, x2 - xa);
    const float xb = xa + s * t;
    const Band band{std::min(xa, xb), std::max(xa, xb), std::min(y0, y2), std::max(y0, y2)};
    if (dedup) {
      for (const Band& r : vbands) {
        if (band.a0 < r.a1 && band.a1 > r.a0 && std::min(band.b1, r.b1) - std::max(band.b0, r.b0) > 0.5f) return;
      }
    }
    vbands.push_back(band);
    out.insert(out.end(), {move(xa, y0), line(xb, y0), line(xb, y2), line(xa, y2), Seg{4, {}}});
    return;
  }
  keep();
}

std::vector<Seg> snap_rule(const std::vector<Seg>& segs, std::vector<Band>& hbands, std::vector<Band>& vbands,
                           bool dedup) {
  std::vector<Seg> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    if (segs[i].kind == 4) {
      snap_group(std::span(segs).subspan(start, i + 1 - start), out, hbands, vbands, dedup);
      start = i + 1;
    }
  }
  if (start < segs.size()) snap_group(std::span(segs).subspan(start), out, hbands, vbands, dedup);
  return out;
}

// `dy` moves the path up by whole pixels (a band of rows painted on its own canvas).
raster::Path to_path(const std::vector<Seg>& segs, float dy = 0) {
  raster::Path p;
  for (const Seg& s : segs) {
    const auto& q = s.pts;
    switch (s.kind) {
      case 0: p.move_to(q[0], q[1] - dy); break;
      case 1: p.line_to(q[0], q[1] - dy); break;
      case 2: p.quad_to(q[0], q[1] - dy, q[2], q[3] - dy); break;
      case 3: p.cubic_to(q[0], q[1] - dy, q[2], q[3] - dy, q[4], q[5] - dy); break;
      case 4: p.close(); break;
      default: break;  // unknown kinds draw nothing
    }
  }
  return p;
}

// The number of points a segment kind uses.
int seg_points(std::uint32_t kind) { return kind == 0 || kind == 1 ? 1 : kind == 2 ? 2 : kind == 3 ? 3 : 0; }

// Canvases given back after a page, for the next page of the same size: clearing one costs a
// memset, while a new one is allocated and touched page by page. A few are kept, one for each
// page painted at once.
class CanvasPool {
 public:
  Result<raster::Canvas> take(std::uint32_t width, std::uint32_t height) {
    {
      std::lock_guard lock(mutex_);
      for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->width() != width || it->height() != height) continue;
        raster::Canvas c = std::move(*it);
        free_.erase(it);
        c.clear();
        return c;
      }
    }
    return raster::Canvas::create(width, height);
  }
  void give(raster::Canvas c) {
    std::lock_guard lock(mutex_);
    if (free_.size() >= kKept) free_.erase(free_.begin());
    free_.push_back(std::move(c));
  }
  void release() {
    std::vector<raster::Canvas> gone;
    std::lock_guard lock(mutex_);
    gone.swap(free_);
  }

 private:
  static constexpr std::size_t kKept = 4;
  std::mutex mutex_;
  std::vector<raster::Canvas> free_;
};

// Never destroyed: pages painted ahead may still be finishing while the process exits.
CanvasPool& CANVASES() {
  static CanvasPool* pool = new CanvasPool;
  return *pool;
}

// Rows [top, bottom) of the page painted on a canvas of their own; the whole page by default.
struct RowWindow {
  float top = 0;
  float bottom = 0;
  bool whole = true;
};

// Whether the vertical extent [y0, y1] of a fill reaches the window, with room for smoothing.
bool reaches(const RowWindow& w, float y0, float y1) { return y1 + 2 >= w.top && y0 - 2 <= w.bottom; }

// Moving every point up by `dy` lands exactly where the whole page has it, a whole number of
// rows higher; a point far above the window may lose bits in the subtraction.
bool moves_exactly(const std::vector<Seg>& segs, float dy) {
  for (const Seg& s : segs) {
    for (int k = 0; k < seg_points(s.kind); ++k) {
      const float y = s.pts[static_cast<std::size_t>(2 * k + 1)];
      if (static_cast<double>(y - dy) != static_cast<double>(y) - static_cast<double>(dy)) return false;
    }
  }
  return true;
}

// Paints the fills; false when a window was asked for that cannot be painted to the same pixels
// as the whole page (a picture reaches it, or a point would not move exactly).
bool paint_fills(raster::Canvas& canvas, const std::vector<Fill>& fills, PaintSwitches switches,
                 const RowWindow& window = {}) {
  const bool snap = switches.snap;
  const bool dedup = switches.dedup;
  const float dy = window.whole ? 0 : window.top;
  std::vector<Band> hbands, vbands;
  std::vector<Seg> scratch;
  for (const Fill& f : fills) {
    const bool has_image =
        f.image && f.img_w && f.img_h && f.image->size() == static_cast<std::uint64_t>(f.img_w) * f.img_h * 4;
    const std::vector<Seg>& full = full_segs(f, scratch);
    if (!window.whole) {
      float y0 = has_image ? std::min(f.box_y, f.box_y + f.box_h) : INFINITY;
      float y1 = has_image ? std::max(f.box_y, f.box_y + f.box_h) : -INFINITY;
      if (has_image && reaches(window, y0, y1)) return false;
      for (const Seg& s : full) {
        for (int k = 0; k < seg_points(s.kind); ++k) {
          const float y = s.pts[static_cast<std::size_t>(2 * k + 1)];
          y0 = std::min(y0, y);
          y1 = std::max(y1, y);
        }
      }
      const float pad = f.stroke > 0 ? f.stroke : 0;
      // Rules are always painted: de-duplication reads the rules painted before.
      if (!f.is_rule && !reaches(window, y0 - pad, y1 + pad)) continue;
    }
    if (has_image) {
      canvas.draw_image(raster::ImageView{*f.image, f.img_w, f.img_h}, f.box_x, f.box_y - dy, f.box_w, f.box_h);
    }
    if (full.empty()) continue;
    const std::vector<Seg> snapped = f.is_rule && snap ? snap_rule(full, hbands, vbands, dedup) : std::vector<Seg>{};
    const std::vector<Seg>& segs = f.is_rule && snap ? snapped : full;
    if (!window.whole && !moves_exactly(segs, dy)) return false;
    const raster::Path path = to_path(segs, dy);
    const raster::Rgba c{f.color[0], f.color[1], f.color[2], f.color[3]};
    if (f.stroke <= 0) {
      canvas.fill_path(path, c, f.even_odd ? raster::FillRule::EvenOdd : raster::FillRule::NonZero);
    } else {
      canvas.stroke_path(path, c, raster::StrokeStyle{f.stroke, raster::LineJoin::Round});
    }
  }
  return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> rasterize(const std::vector<Fill>& fills, std::uint32_t width,
                                            std::uint32_t height) {
  auto canvas = CANVASES().take(width, height);
  if (!canvas) return canvas.take_error();
  paint_fills(*canvas, fills, PaintSwitches::from_env());
  auto px = canvas->rgba();
  CANVASES().give(std::move(*canvas));
  return px;
}

PaintSwitches PaintSwitches::from_env() {
  return PaintSwitches{!zaza::base::env_set("ZAZA_BSNAP_OFF"), !zaza::base::env_set("ZAZA_BDEDUP_OFF")};
}

Result<std::vector<std::uint8_t>> rasterize_png(const std::vector<Fill>& fills, std::uint32_t width,
                                                std::uint32_t height, PaintSwitches switches) {
  auto canvas = CANVASES().take(width, height);
  if (!canvas) return canvas.take_error();
  paint_fills(*canvas, fills, switches);
  auto png = canvas->png();
  CANVASES().give(std::move(*canvas));
  return png;
}

std::optional<std::vector<std::uint8_t>> rasterize_rows(const std::vector<Fill>& fills, std::uint32_t width,
                                                        std::uint32_t row0, std::uint32_t rows) {
  auto canvas = CANVASES().take(width, rows);
  if (!canvas) return std::nullopt;
  const RowWindow window{static_cast<float>(row0), static_cast<float>(row0 + rows), false};
  const bool painted = paint_fills(*canvas, fills, PaintSwitches::from_env(), window);
  std::optional<std::vector<std::uint8_t>> px;
  if (painted) px = canvas->rgba();
  CANVASES().give(std::move(*canvas));
  return px;
}

void release_canvases() { CANVASES().release(); }

Result<std::vector<std::uint8_t>> rgba_to_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                              std::uint32_t height) {
  return raster::encode_page_png(rgba, width, height);
}

Result<Render> render_doc_parts(const DocParts& parts, const PageGeom& geom) {
  const std::uint32_t w = std::max<std::uint32_t>(geom.page_w, 1), h = std::max<std::uint32_t>(geom.page_h, 1);
  // Refuse an oversized page before laying anything out.
  if (w > raster::kMaxCanvasSide || h > raster::kMaxCanvasSide ||
      static_cast<std::uint64_t>(w) * h > raster::kMaxCanvasPixels) {
    return zaza::base::errf("page {}x{} px is too large to render", w, h);
  }
  const std::vector<Fill> fills = build_fills(parts, geom);
  auto px = rasterize(fills, w, h);
  if (!px) return px.take_error();
  Render r;
  r.pixels = std::move(*px);
  r.width = w;
  r.height = h;
  return r;
}

}  // namespace dadedi_zod
