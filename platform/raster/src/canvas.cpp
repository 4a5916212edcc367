// The canvas over a cairo ARGB32 image surface. Nothing invalid ever reaches cairo: a cairo
// context that meets an error ignores every later call, so bad paths and pictures are skipped
// here, and a context found in an error state is replaced before the next drawing.
#include "zaza/raster/canvas.hpp"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "internal.hpp"
#include "zaza/raster/codec.hpp"

namespace zaza::raster {

namespace {

using detail::resource;
using CairoSurface = resource<cairo_surface_t, cairo_surface_destroy>;
using Cairo = resource<cairo_t, cairo_destroy>;
using CairoPattern = resource<cairo_pattern_t, cairo_pattern_destroy>;

// Largest picture side handed to cairo: its surfaces stop at 32767, and pixman's 16.16
// fixed-point sampling already fails on pictures a little narrower than that.
constexpr std::uint32_t kMaxSourceSide = 30000;
// A picture shrunk by more than this is reduced first: the rasteriser's 16.16 fixed-point
// sampling steps cannot hold larger factors.
constexpr double kMaxImageShrink = 8192.0;

double held(double v) {
  return std::clamp(v, -double{kMaxCoord}, double{kMaxCoord});
}

// Puts the path into cairo. False when it has no drawable segment or a non-finite coordinate.
bool build_path(cairo_t* cr, const Path& path) {
  bool drawable = false;
  for (const Path::Seg& s : path.segs()) {
    int used = 0;
    switch (s.op) {
      case Path::Op::Move: used = 1; break;
      case Path::Op::Line:
        used = 1;
        drawable = true;
        break;
      case Path::Op::Quad:
        used = 2;
        drawable = true;
        break;
      case Path::Op::Cubic:
        used = 3;
        drawable = true;
        break;
      case Path::Op::Close: used = 0; break;
    }
    const float xy[6] = {s.x1, s.y1, s.x2, s.y2, s.x3, s.y3};
    for (int i = 0; i < used * 2; ++i) {
      if (!std::isfinite(xy[i])) return false;
    }
  }
  if (!drawable) return false;

  cairo_new_path(cr);
  double cx = 0, cy = 0;  // current point
  double sx = 0, sy = 0;  // start of the current subpath
  bool open = false;      // cairo has a current point
  auto ensure_open = [&] {
    if (!open) {
      cairo_move_to(cr, cx, cy);
      sx = cx;
      sy = cy;
      open = true;
    }
  };
  for (const Path::Seg& s : path.segs()) {
    switch (s.op) {
      case Path::Op::Move:
        cx = sx = held(s.x1);
        cy = sy = held(s.y1);
        cairo_move_to(cr, cx, cy);
        open = true;
        break;
      case Path::Op::Line:
        ensure_open();
        cx = held(s.x1);
        cy = held(s.y1);
        cairo_line_to(cr, cx, cy);
        break;
      case Path::Op::Quad: {
        ensure_open();
        const double qx = held(s.x1), qy = held(s.y1), ex = held(s.x2), ey = held(s.y2);
        // The quadratic raised to a cubic: both control points two thirds of the way to q.
        cairo_curve_to(cr, cx + 2.0 / 3.0 * (qx - cx), cy + 2.0 / 3.0 * (qy - cy), ex + 2.0 / 3.0 * (qx - ex),
                       ey + 2.0 / 3.0 * (qy - ey), ex, ey);
        cx = ex;
        cy = ey;
        break;
      }
      case Path::Op::Cubic:
        ensure_open();
        cairo_curve_to(cr, held(s.x1), held(s.y1), held(s.x2), held(s.y2), held(s.x3), held(s.y3));
        cx = held(s.x3);
        cy = held(s.y3);
        break;
      case Path::Op::Close:
        if (open) {
          cairo_close_path(cr);
          cx = sx;
          cy = sy;
          open = false;
        }
        break;
    }
  }
  return true;
}

void set_color(cairo_t* cr, Rgba c) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

// Packs premultiplied RGBA into a new cairo surface (ARGB32 words in native byte order).
// Colour values above alpha are not premultiplied values; they are held to alpha.
CairoSurface image_surface(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h) {
  CairoSurface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h)));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(s.get());
  unsigned char* data = cairo_image_surface_get_data(s.get());
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(s.get()));
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* src = rgba.data() + static_cast<std::size_t>(y) * w * 4;
    unsigned char* dst = data + y * stride;
    for (std::uint32_t x = 0; x < w; ++x, src += 4) {
      const std::uint32_t a = src[3];
      const std::uint32_t px = a << 24 | std::min<std::uint32_t>(src[0], a) << 16 |
                               std::min<std::uint32_t>(src[1], a) << 8 | std::min<std::uint32_t>(src[2], a);
      std::memcpy(dst + static_cast<std::size_t>(x) * 4, &px, 4);
    }
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

}  // namespace

struct Canvas::Impl {
  CairoSurface surface;
  // The first `rows` rows of `surface` as a surface of their own, while drawing is limited to
  // them (set_rows); null when drawing reaches every row.
  CairoSurface view;
  Cairo cr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rows = 0;   // the rows drawing reaches, from the first
  std::uint32_t dirty = 0;  // rows from the first that may have been drawn on since the last clear
  std::uint32_t top = 0;    // the picture row shown in the first row (set_top)

  cairo_surface_t* target() const { return view ? view.get() : surface.get(); }
  // The pixels, with any drawing still held by cairo written out.
  unsigned char* pixels() const {
    if (view) cairo_surface_flush(view.get());
    cairo_surface_flush(surface.get());
    return cairo_image_surface_get_data(surface.get());
  }
  std::size_t stride() const { return static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get())); }
  // A context in an error state would ignore everything from then on: start a new one.
  cairo_t* context() {
    if (!cr || cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) cr.reset(cairo_create(target()));
    return cr.get();
  }
  // The context to draw with: the rows it reaches are no longer blank.
  cairo_t* drawing() {
    dirty = std::max(dirty, rows);
    return context();
  }
};

Canvas::Canvas(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;
Canvas::~Canvas() = default;

Result<Canvas> Canvas::create(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return base::errf("canvas: empty size {} x {}", width, height);
  if (width > kMaxCanvasSide || height > kMaxCanvasSide ||
      static_cast<std::uint64_t>(width) * height > kMaxCanvasPixels) {
    return base::errf("canvas: size {} x {} over the limit", width, height);
  }
  auto impl = std::make_unique<Impl>();
  impl->surface.reset(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
  if (cairo_surface_status(impl->surface.get()) != CAIRO_STATUS_SUCCESS) {
    return base::errf("canvas: cannot allocate {} x {} pixels", width, height);
  }
  impl->width = width;
  impl->height = height;
  impl->rows = height;
  cairo_t* cr = impl->context();
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return base::err("canvas: cannot paint");
  return Canvas(std::move(impl));
}

std::uint32_t Canvas::width() const {
  return impl_->width;
}
std::uint32_t Canvas::height() const {
  return impl_->height;
}

bool Canvas::fill_path(const Path& path, Rgba color, FillRule rule) {
  cairo_t* cr = impl_->drawing();
  if (!build_path(cr, path)) {
    cairo_new_path(cr);
    return false;
  }
  set_color(cr, color);
  cairo_set_fill_rule(cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
  return true;
}

bool Canvas::stroke_path(const Path& path, Rgba color, const StrokeStyle& style) {
  if (!std::isfinite(style.width) || style.width <= 0) return false;
  cairo_t* cr = impl_->drawing();
  if (!build_path(cr, path)) {
    cairo_new_path(cr);
    return false;
  }
  set_color(cr, color);
  cairo_set_line_width(cr, std::min<double>(style.width, kMaxCoord));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, style.join == LineJoin::Miter ? CAIRO_LINE_JOIN_MITER : CAIRO_LINE_JOIN_ROUND);
  cairo_set_miter_limit(cr, 4.0);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_stroke(cr);
  return true;
}

bool Canvas::draw_image(const ImageView& image, float x, float y, float w, float h) {
  const std::uint64_t iw = image.width, ih = image.height;
  if (iw == 0 || ih == 0 || image.rgba.size() != iw * ih * 4) return false;
  for (float v : {x, y, w, h}) {
    if (!std::isfinite(v) || std::abs(v) > kMaxCoord) return false;
  }
  if (w == 0 || h == 0) return false;

  // Reduce first what cairo cannot take as it is: sides over its limit, or a shrink so strong
  // that sampling steps overflow.
  std::span<const std::uint8_t> px = image.rgba;
  std::vector<std::uint8_t> reduced;
  auto fit = [](std::uint64_t n, double box) {
    std::uint64_t m = n;
    if (static_cast<double>(n) / std::abs(box) > kMaxImageShrink) {
      m = static_cast<std::uint64_t>(std::ceil(std::abs(box)));
    }
    return std::clamp<std::uint64_t>(m, 1, kMaxSourceSide);
  };
  const std::uint64_t nw = fit(iw, w), nh = fit(ih, h);
  if (nw != iw || nh != ih) {
    try {
      reduced =
          detail::resize_premultiplied(px, static_cast<std::uint32_t>(iw), static_cast<std::uint32_t>(ih),
                                       static_cast<std::uint32_t>(nw), static_cast<std::uint32_t>(nh));
    } catch (const std::bad_alloc&) {
      return false;
    }
    px = reduced;
  }
  CairoSurface surface = image_surface(px, static_cast<std::uint32_t>(nw), static_cast<std::uint32_t>(nh));
  if (!surface) return false;
  CairoPattern pattern(cairo_pattern_create_for_surface(surface.get()));
  cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
  // Pattern space from user space: move the box's corner to the origin, then scale the box onto
  // the picture's pixels.
  cairo_matrix_t m;
  cairo_matrix_init_scale(&m, static_cast<double>(nw) / w, static_cast<double>(nh) / h);
  cairo_matrix_translate(&m, -static_cast<double>(x), -static_cast<double>(y));
  cairo_pattern_set_matrix(pattern.get(), &m);

  cairo_t* cr = impl_->drawing();
  cairo_new_path(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_set_source(cr, pattern.get());
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);  // let go of the picture
  return true;
}

std::vector<std::uint8_t> Canvas::rgba() const {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(impl_->width) * impl_->height * 4);
  rgba_rows(0, impl_->height, out);
  return out;
}

bool Canvas::rgba_rows(std::uint32_t first, std::uint32_t count, std::span<std::uint8_t> out) const {
  const std::size_t row_bytes = static_cast<std::size_t>(impl_->width) * 4;
  if (first > impl_->height || count > impl_->height - first || out.size() != row_bytes * count) return false;
  const unsigned char* data = impl_->pixels();
  const std::size_t stride = impl_->stride();
  for (std::uint32_t y = 0; y < count; ++y) {
    const unsigned char* row = data + (static_cast<std::size_t>(first) + y) * stride;
    std::uint8_t* o = out.data() + y * row_bytes;
    std::uint32_t alpha = 0xFF000000;  // the alpha bits every pixel of the row has
    if constexpr (std::endian::native == std::endian::little) {
      // A native ARGB word is B, G, R, A in memory; RGBA bytes read as a word are A, B, G, R:
      // red and blue trade places, green and alpha stay.
      for (std::uint32_t x = 0; x < impl_->width; ++x) {
        std::uint32_t px;
        std::memcpy(&px, row + static_cast<std::size_t>(x) * 4, 4);
        alpha &= px;
        px = (px & 0xFF00FF00u) | (px >> 16 & 0xFFu) | (px & 0xFFu) << 16;
        std::memcpy(o + static_cast<std::size_t>(x) * 4, &px, 4);
      }
    } else {
      for (std::uint32_t x = 0; x < impl_->width; ++x) {
        std::uint32_t px;
        std::memcpy(&px, row + static_cast<std::size_t>(x) * 4, 4);
        alpha &= px;
        std::uint8_t* p = o + static_cast<std::size_t>(x) * 4;
        p[0] = static_cast<std::uint8_t>(px >> 16);
        p[1] = static_cast<std::uint8_t>(px >> 8);
        p[2] = static_cast<std::uint8_t>(px);
        p[3] = static_cast<std::uint8_t>(px >> 24);
      }
    }
    // The canvas starts opaque and every drawing is source-over, so this is only a guard in case
    // that ever stops holding.
    if (alpha != 0xFF000000) demultiply(std::span<std::uint8_t>(o, row_bytes));
  }
  return true;
}

Result<std::vector<std::uint8_t>> Canvas::png() const {
  const unsigned char* data = impl_->pixels();
  const std::size_t stride = impl_->stride();
  if (auto r = detail::encode_opaque_png(data, stride, impl_->width, impl_->height)) return std::move(*r);
  return encode_page_png(rgba(), impl_->width, impl_->height);
}

Result<std::vector<std::uint8_t>> Canvas::take_png() {
  unsigned char* data = impl_->pixels();
  const std::size_t stride = impl_->stride();
  auto r = detail::encode_opaque_png_in_place(data, stride, impl_->width, impl_->height);
  // Unless the encoder declined (pixels not opaque, left as they were), they are spent.
  if (r) impl_->dirty = impl_->height;
  Result<std::vector<std::uint8_t>> png = r ? std::move(*r) : this->png();
  clear();
  return png;
}

void Canvas::set_top(std::uint32_t top) {
  if (top == impl_->top) return;
  impl_->top = top;
  cairo_surface_set_device_offset(impl_->target(), 0, -static_cast<double>(top));
  impl_->cr.reset();  // a context keeps the offset it was made with
}

bool Canvas::set_rows(std::uint32_t rows) {
  if (rows == 0 || rows > impl_->height) return false;
  if (rows == impl_->rows) return true;
  CairoSurface view;
  if (rows < impl_->height) {
    view.reset(cairo_image_surface_create_for_data(impl_->pixels(), CAIRO_FORMAT_ARGB32,
                                                   static_cast<int>(impl_->width), static_cast<int>(rows),
                                                   static_cast<int>(impl_->stride())));
    if (cairo_surface_status(view.get()) != CAIRO_STATUS_SUCCESS) return false;
  } else if (impl_->view) {
    cairo_surface_flush(impl_->view.get());
  }
  impl_->cr.reset();
  impl_->view = std::move(view);
  impl_->rows = rows;
  cairo_surface_set_device_offset(impl_->target(), 0, -static_cast<double>(impl_->top));
  return true;
}

void Canvas::clear() {
  set_top(0);
  set_rows(impl_->height);
  if (impl_->dirty == 0) return;
  unsigned char* data = impl_->pixels();
  const std::size_t stride = impl_->stride();
  // Opaque white is 0xFFFFFFFF in every ARGB32 word.
  std::memset(data, 0xFF, stride * impl_->dirty);
  cairo_surface_mark_dirty(impl_->surface.get());
  impl_->cr.reset();
  impl_->dirty = 0;
}

Result<bool> PagePngWriter::add(const Canvas& band, std::uint32_t rows) {
  if (rows > band.impl_->height) return base::err("png: more rows than the band has");
  const unsigned char* data = band.impl_->pixels();
  const std::size_t stride = band.impl_->stride();
  return detail::add_page_rows(*state_, data, stride, band.impl_->width, rows);
}

}  // namespace zaza::raster
