// Rasterising pages: fills painted in order on the platform canvas, with thin border rectangles
// snapped to whole pixels and repeated borders (shared cell edges) painted once.
#include "output/raster.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>

#include "layout/flow.hpp"
#include "layout/glyph_cache.hpp"
#include "layout/shapes.hpp"
#include "output/scaled_fills.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/trace.hpp"
#include "zaza/raster/canvas.hpp"
#include "zaza/raster/codec.hpp"

namespace dadedi_zod {

namespace raster = zaza::raster;

namespace {

using Band = RuleBand;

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

raster::Path to_path(const std::vector<Seg>& segs) {
  raster::Path p;
  for (const Seg& s : segs) {
    const auto& q = s.pts;
    switch (s.kind) {
      case 0: p.move_to(q[0], q[1]); break;
      case 1: p.line_to(q[0], q[1]); break;
      case 2: p.quad_to(q[0], q[1], q[2], q[3]); break;
      case 3: p.cubic_to(q[0], q[1], q[2], q[3], q[4], q[5]); break;
      case 4: p.close(); break;
      default: break;  // unknown kinds draw nothing
    }
  }
  return p;
}

// Pages are painted in bands of this many rows on a canvas of a band's height, each band encoded
// before the next is painted: a painter holds 2.6 MB for a Letter page at 300 per inch instead of
// 34 MB, and the band stays in the processor's caches while it is filled and encoded.
constexpr std::uint32_t kBandRows = 256;

// Canvases given back after a page, for the next page of the same size: clearing one costs a
// memset, while a new one is allocated and touched page by page. A few are kept, one for each
// page painted at once, within a budget of bytes.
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
  // A canvas that draws on its first `rows` rows only: the shortest kept one of the width at
  // least that tall (band heights differ from edit to edit), else a new one with room to spare.
  Result<raster::Canvas> take_band(std::uint32_t width, std::uint32_t rows) {
    std::optional<raster::Canvas> c;
    {
      std::lock_guard lock(mutex_);
      auto best = free_.end();
      for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->width() != width || it->height() < rows) continue;
        if (best == free_.end() || it->height() < best->height()) best = it;
      }
      if (best != free_.end()) {
        c.emplace(std::move(*best));
        free_.erase(best);
      }
    }
    if (c) {
      c->clear();
    } else {
      const std::uint32_t room = (rows + kBandRows - 1) / kBandRows * kBandRows;
      auto made = raster::Canvas::create(width, room);
      if (!made) made = raster::Canvas::create(width, rows);
      if (!made) return made.take_error();
      c.emplace(std::move(*made));
    }
    if (!c->set_rows(rows)) return zaza::base::err("canvas: cannot limit the rows drawn on");
    return std::move(*c);
  }
  void give(raster::Canvas c) {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(c));
    // The oldest go first while the kept pixels pass the budget.
    auto bytes = [](const raster::Canvas& k) { return std::uint64_t{k.width()} * k.height() * 4; };
    std::uint64_t kept = 0;
    for (const raster::Canvas& k : free_) kept += bytes(k);
    while (free_.size() > 1 && kept > kKeptBytes) {
      kept -= bytes(free_.front());
      free_.erase(free_.begin());
    }
  }
  void release() {
    std::vector<raster::Canvas> gone;
    std::lock_guard lock(mutex_);
    gone.swap(free_);
  }

 private:
  // Pixels kept for reuse: a band canvas for each painter (2.6 MB for a Letter page), or a page
  // canvas for each page with pictures painted at once (34 MB each, WholePages).
  static constexpr std::uint64_t kKeptBytes = 144ull << 20;
  std::mutex mutex_;
  std::vector<raster::Canvas> free_;
};

// Never destroyed: pages painted ahead may still be finishing while the process exits.
CanvasPool& CANVASES() {
  static CanvasPool* pool = new CanvasPool;
  return *pool;
}

// Pages painted whole into PNG at once (pages with pictures): each holds a page canvas (34 MB
// for Letter at 300 per inch), so a painter beyond these waits for one to finish instead of
// taking another.
class WholePages {
 public:
  static constexpr int kAtOnce = 4;
  void enter() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return busy_ < kAtOnce; });
    ++busy_;
  }
  void leave() {
    {
      std::lock_guard lock(mutex_);
      --busy_;
    }
    freed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  int busy_ = 0;
};

// Never destroyed, as CANVASES().
WholePages& WHOLE_PAGES() {
  static WholePages* pages = new WholePages;
  return *pages;
}

bool has_picture(const Fill& f) {
  return f.image && f.img_w && f.img_h && f.image->size() == static_cast<std::uint64_t>(f.img_w) * f.img_h * 4;
}

// Fills or strokes one fill's outline.
void draw_outline(raster::Canvas& canvas, const Fill& f, const std::vector<Seg>& segs) {
  const raster::Path path = to_path(segs);
  const raster::Rgba c{f.color[0], f.color[1], f.color[2], f.color[3]};
  if (f.stroke <= 0) {
    canvas.fill_path(path, c, f.even_odd ? raster::FillRule::EvenOdd : raster::FillRule::NonZero);
  } else {
    canvas.stroke_path(path, c, raster::StrokeStyle{f.stroke, raster::LineJoin::Round});
  }
}

void paint_fills(raster::Canvas& canvas, const std::vector<Fill>& fills, PaintSwitches switches) {
  const bool snap = switches.snap;
  const bool dedup = switches.dedup;
  std::vector<Band> hbands, vbands;
  std::vector<Seg> scratch;
  for (const Fill& f : fills) {
    if (has_picture(f)) {
      canvas.draw_image(raster::ImageView{*f.image, f.img_w, f.img_h}, f.box_x, f.box_y, f.box_w, f.box_h);
    }
    const std::vector<Seg>& segs = full_segs(f, scratch);
    if (segs.empty()) continue;
    draw_outline(canvas, f, f.is_rule && snap ? snap_rule(segs, hbands, vbands, dedup) : segs);
  }
}

// The rows an outline may touch: its points (and the origin, where a segment comes before any
// move), widened by a row for anti-aliasing and by a stroke's width. Empty (y0 > y1) when no
// point is finite.
struct RowSpan {
  float y0 = 1, y1 = 0;
};
RowSpan row_span(const std::vector<Seg>& segs, float stroke) {
  float lo = std::numeric_limits<float>::infinity(), hi = -lo;
  auto take = [&](float y) {
    if (!std::isfinite(y)) return;
    lo = std::min(lo, y);
    hi = std::max(hi, y);
  };
  if (!segs.empty() && segs.front().kind != 0) take(0);
  for (const Seg& s : segs) {
    for (int i = 0; i < seg_points(s.kind); ++i) take(s.pts[static_cast<std::size_t>(2 * i + 1)]);
  }
  if (lo > hi) return {};
  const float pad = 1 + std::max(stroke, 0.0f);
  return {lo - pad, hi + pad};
}

// What painting a page in bands needs of its fills once: the rules snapped and de-duplicated in
// page order (the outlines of the other fills are made again for each band they reach), the
// rows each fill may touch, and whether the page has any colour.
struct BandPlan {
  std::vector<std::vector<Seg>> rules;
  std::vector<std::ptrdiff_t> rule_of;
  std::vector<RowSpan> spans;
  bool grey = true;
};

BandPlan plan_bands(const std::vector<Fill>& fills, PaintSwitches switches) {
  BandPlan plan;
  plan.rule_of.assign(fills.size(), -1);
  plan.spans.resize(fills.size());
  std::vector<Band> hbands, vbands;
  std::vector<Seg> scratch;
  for (std::size_t i = 0; i < fills.size(); ++i) {
    const Fill& f = fills[i];
    const std::vector<Seg>& segs = full_segs(f, scratch);
    if (segs.empty()) continue;
    if (f.is_rule && switches.snap) {
      plan.rule_of[i] = static_cast<std::ptrdiff_t>(plan.rules.size());
      plan.rules.push_back(snap_rule(segs, hbands, vbands, switches.dedup));
    }
    plan.spans[i] = row_span(plan.rule_of[i] >= 0 ? plan.rules.back() : segs, f.stroke);
    if (f.color[3] != 0 && (f.color[0] != f.color[1] || f.color[1] != f.color[2])) plan.grey = false;
  }
  return plan;
}

// Paints rows [top, top + rows) of the page on `canvas`, which shows them from its first row.
void paint_band(raster::Canvas& canvas, const std::vector<Fill>& fills, const BandPlan& plan, std::uint32_t top,
                std::uint32_t rows, std::vector<Seg>& scratch) {
  canvas.set_top(top);
  for (std::size_t i = 0; i < fills.size(); ++i) {
    if (plan.spans[i].y1 < static_cast<float>(top) || plan.spans[i].y0 > static_cast<float>(top + rows)) continue;
    const std::ptrdiff_t rule = plan.rule_of[i];
    draw_outline(canvas, fills[i], rule >= 0 ? plan.rules[static_cast<std::size_t>(rule)] : full_segs(fills[i], scratch));
  }
}

// The page as rasterize_png paints it, painted band by band: the same pixels (fills and strokes
// are rasterised row by row alike on a band), only the PNG's compression differs. Nothing when
// the page must be painted whole: it has pictures (scaled pictures sample a little differently
// on a band), or its pixels are not what the file was started for.
std::optional<Result<std::vector<std::uint8_t>>> rasterize_png_in_bands(const std::vector<Fill>& fills,
                                                                        std::uint32_t width, std::uint32_t height,
                                                                        PaintSwitches switches) {
  if (std::any_of(fills.begin(), fills.end(), has_picture)) return std::nullopt;
  const BandPlan plan = plan_bands(fills, switches);
  auto writer = raster::PagePngWriter::start(width, height, plan.grey);
  if (!writer) return Result<std::vector<std::uint8_t>>(writer.take_error());
  auto canvas = CANVASES().take(width, kBandRows);
  if (!canvas) return Result<std::vector<std::uint8_t>>(canvas.take_error());
  std::vector<Seg> scratch;
  for (std::uint32_t top = 0; top < height; top += kBandRows) {
    const std::uint32_t rows = std::min(kBandRows, height - top);
    paint_band(*canvas, fills, plan, top, rows, scratch);
    auto added = writer->add(*canvas, rows);
    canvas->clear();
    if (!added || !*added) {
      CANVASES().give(std::move(*canvas));
      if (!added) return Result<std::vector<std::uint8_t>>(added.take_error());
      return std::nullopt;
    }
  }
  CANVASES().give(std::move(*canvas));
  return writer->finish();
}

}  // namespace

std::vector<Seg> snap_rule(const std::vector<Seg>& segs, RuleBands& bands, bool dedup) {
  return snap_rule(segs, bands.h, bands.v, dedup);
}

void scale_fill(Fill& f, float s) {
  for (Seg& seg : f.segs) {
    for (float& v : seg.pts) v *= s;
  }
  f.box_x *= s;
  f.box_y *= s;
  f.box_w *= s;
  f.box_h *= s;
  if (f.stroke > 0) f.stroke *= s;
  f.lazy.reset();
}

std::vector<Fill> scaled_fills(const std::vector<Fill>& fills, float s) {
  std::vector<Fill> out;
  out.reserve(fills.size());
  for (const Fill& f : fills) {
    Fill g;
    g.segs = f.segs;
    for (Seg& seg : g.segs) {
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

Result<std::vector<std::uint8_t>> rasterize(const std::vector<Fill>& fills, std::uint32_t width,
                                            std::uint32_t height) {
  auto canvas = CANVASES().take(width, height);
  if (!canvas) return canvas.take_error();
  paint_fills(*canvas, fills, PaintSwitches::from_env());
  auto px = canvas->rgba();
  CANVASES().give(std::move(*canvas));
  return px;
}

bool rasterize_rows(const std::vector<Fill>& fills, std::uint32_t width, std::uint32_t row0, std::uint32_t rows,
                    std::span<std::uint8_t> out) {
  if (out.size() != std::uint64_t{width} * rows * 4) return false;
  // A scaled picture samples a little differently on a canvas of its own rows.
  for (const Fill& f : fills) {
    if (!has_picture(f)) continue;
    const float y0 = std::min(f.box_y, f.box_y + f.box_h), y1 = std::max(f.box_y, f.box_y + f.box_h);
    if (!(y1 + 2 < static_cast<float>(row0) || y0 - 2 > static_cast<float>(row0 + rows))) return false;
  }
  const BandPlan plan = plan_bands(fills, PaintSwitches::from_env());
  auto canvas = CANVASES().take_band(width, rows);
  if (!canvas) return false;
  std::vector<Seg> scratch;
  paint_band(*canvas, fills, plan, row0, rows, scratch);
  const bool read = canvas->rgba_rows(0, rows, out);
  CANVASES().give(std::move(*canvas));
  return read;
}

PaintSwitches PaintSwitches::from_env() {
  return PaintSwitches{!zaza::base::env_set("ZAZA_BSNAP_OFF"), !zaza::base::env_set("ZAZA_BDEDUP_OFF")};
}

Result<std::vector<std::uint8_t>> rasterize_png(const std::vector<Fill>& fills, std::uint32_t width,
                                                std::uint32_t height, PaintSwitches switches) {
  if (height > kBandRows) {
    if (auto png = rasterize_png_in_bands(fills, width, height, switches)) return std::move(*png);
  }
  WHOLE_PAGES().enter();
  struct Leave {
    ~Leave() { WHOLE_PAGES().leave(); }
  } leave;
  auto canvas = CANVASES().take(width, height);
  if (!canvas) return canvas.take_error();
  paint_fills(*canvas, fills, switches);
  auto png = canvas->take_png();
  CANVASES().give(std::move(*canvas));
  return png;
}

void release_canvases() { CANVASES().release(); }

Result<std::vector<std::uint8_t>> rgba_to_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                              std::uint32_t height) {
  return raster::encode_page_png(rgba, width, height);
}

Result<Render> render_doc_parts(const DocParts& parts, const PageGeom& geom) { return render_doc_parts(parts, geom, 1.0f); }

namespace {

// The page laid out at its size, its fills placed at `scale` of it, and the raster's sides.
struct ScaledPage {
  std::vector<Fill> fills;
  std::uint32_t width = 0, height = 0;
};

Result<ScaledPage> scaled_page(const DocParts& parts, const PageGeom& geom, float scale) {
  if (!(scale > 0.0f) || scale > 16.0f) return zaza::base::errf("scale {} is out of range", scale);
  auto side = [&](std::uint32_t v) {
    return static_cast<std::uint64_t>(std::max(1.0, std::round(static_cast<double>(std::max<std::uint32_t>(v, 1)) * scale)));
  };
  const std::uint64_t w = side(geom.page_w), h = side(geom.page_h);
  // Refuse an oversized page before laying anything out.
  if (w > raster::kMaxCanvasSide || h > raster::kMaxCanvasSide || w * h > raster::kMaxCanvasPixels) {
    return zaza::base::errf("page {}x{} px is too large to render", w, h);
  }
  ScaledPage page;
  page.fills = build_fills(parts, geom);
  if (scale != 1.0f) {
    // Scaled where they stand: a copy of every fill would double the memory the page takes.
    for (Fill& f : page.fills) scale_fill(f, scale);
  }
  page.width = static_cast<std::uint32_t>(w);
  page.height = static_cast<std::uint32_t>(h);
  return page;
}

}  // namespace

Result<Render> render_doc_parts(const DocParts& parts, const PageGeom& geom, float scale) {
  auto page = scaled_page(parts, geom, scale);
  if (!page) return page.take_error();
  auto px = rasterize(page->fills, page->width, page->height);
  if (!px) return px.take_error();
  Render r;
  r.pixels = std::move(*px);
  r.width = page->width;
  r.height = page->height;
  return r;
}

Result<PagePng> render_doc_parts_png(const DocParts& parts, const PageGeom& geom, float scale, std::uint32_t rows) {
  auto page = scaled_page(parts, geom, scale);
  if (!page) return page.take_error();
  PagePng out;
  out.width = page->width;
  out.height = std::clamp<std::uint32_t>(rows, 1, page->height);
  auto png = rasterize_png(page->fills, out.width, out.height);
  if (!png) return png.take_error();
  out.png = std::move(*png);
  return out;
}

}  // namespace dadedi_zod
