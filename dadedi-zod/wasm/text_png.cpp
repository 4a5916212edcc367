// Text shaping and rasterising to PNG (see text_png.hpp).
#include "text_png.hpp"

#include <cairo.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "png_encode.h"
#include "zaza/base/utf8.hpp"

namespace zaza::wasm {
namespace {

using base::err;
using base::errf;

// Turns a C release function into a unique_ptr deleter, so each early return in text_png frees
// whatever was created up to then. The function is a template argument, so the deleter holds no
// state.
template <auto Fn>
struct Deleter {
  template <class T>
  void operator()(T* p) const {
    Fn(p);
  }
};
template <class T, auto Fn>
using Owned = std::unique_ptr<T, Deleter<Fn>>;
using HbBlob = Owned<hb_blob_t, hb_blob_destroy>;
using HbFace = Owned<hb_face_t, hb_face_destroy>;
using HbFont = Owned<hb_font_t, hb_font_destroy>;
using HbBuffer = Owned<hb_buffer_t, hb_buffer_destroy>;
using HbDraw = Owned<hb_draw_funcs_t, hb_draw_funcs_destroy>;
using CairoSurface = Owned<cairo_surface_t, cairo_surface_destroy>;
using Cairo = Owned<cairo_t, cairo_destroy>;

// Checked before shaping, which also keeps the later casts of the text length to int in range.
constexpr std::size_t kMaxText = 4096;    // bytes of one line
constexpr std::uint32_t kMaxSize = 1000;  // pixels per em
constexpr int kMaxSide = 8192;            // pixels of the picture
constexpr int kMargin = 4;                // pixels around the ink

// HarfBuzz outlines (26.6 fixed point, y up) placed at a pen position in picture pixels (y down).
struct Pen {
  // Borrowed from text_png, which builds a new Pen for each glyph.
  cairo_t* cr;
  double x;
  double y;
  double px(float v) const { return x + v / 64.0; }
  // The minus sign flips the axis: with y = 30, an outline point at v = 640 lies 10 px higher, at
  // 20.
  double py(float v) const { return y - v / 64.0; }
};

// HarfBuzz passes the Pen given to hb_font_get_glyph_shape as the second argument, here and in the
// other outline callbacks.
void move_to(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
  auto* p = static_cast<Pen*>(d);
  cairo_move_to(p->cr, p->px(x), p->py(y));
}

void line_to(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
  auto* p = static_cast<Pen*>(d);
  cairo_line_to(p->cr, p->px(x), p->py(y));
}

// TrueType quadratics become the equivalent cubic (control points at 2/3 towards the control).
void quadratic_to(hb_draw_funcs_t*, void* d, hb_draw_state_t* st, float cx, float cy, float x,
                  float y, void*) {
  auto* p = static_cast<Pen*>(d);
  const double x0 = p->px(st->current_x), y0 = p->py(st->current_y);
  const double qx = p->px(cx), qy = p->py(cy), x1 = p->px(x), y1 = p->py(y);
  // On one axis, a start of 0, control of 3 and end of 6 give cubic controls at 2 and 4.
  cairo_curve_to(p->cr, x0 + 2.0 / 3.0 * (qx - x0), y0 + 2.0 / 3.0 * (qy - y0),
                 x1 + 2.0 / 3.0 * (qx - x1), y1 + 2.0 / 3.0 * (qy - y1), x1, y1);
}

void cubic_to(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float c1x, float c1y, float c2x,
              float c2y, float x, float y, void*) {
  auto* p = static_cast<Pen*>(d);
  cairo_curve_to(p->cr, p->px(c1x), p->py(c1y), p->px(c2x), p->py(c2y), p->px(x), p->py(y));
}

void close_path(hb_draw_funcs_t*, void* d, hb_draw_state_t*, void*) {
  cairo_close_path(static_cast<Pen*>(d)->cr);
}

// One table serves all glyphs, since the position varies only in the Pen passed with each call.
HbDraw make_draw_funcs() {
  HbDraw f(hb_draw_funcs_create());
  hb_draw_funcs_set_move_to_func(f.get(), move_to, nullptr, nullptr);
  hb_draw_funcs_set_line_to_func(f.get(), line_to, nullptr, nullptr);
  hb_draw_funcs_set_quadratic_to_func(f.get(), quadratic_to, nullptr, nullptr);
  hb_draw_funcs_set_cubic_to_func(f.get(), cubic_to, nullptr, nullptr);
  hb_draw_funcs_set_close_path_func(f.get(), close_path, nullptr, nullptr);
  hb_draw_funcs_make_immutable(f.get());
  return f;
}

// The sink for zz_png_encode_rgba: ctx is the output vector, and the constant 1 tells the encoder
// to go on.
int append_bytes(void* ctx, const std::uint8_t* data, std::size_t len) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(ctx);
  out->insert(out->end(), data, data + len);
  return 1;
}

}  // namespace

base::Result<std::vector<std::uint8_t>> text_png(std::span<const std::uint8_t> font,
                                                 std::string_view text, std::uint32_t size_px) {
  if (size_px < 1 || size_px > kMaxSize) return errf("font size {} px is out of range", size_px);
  if (text.empty()) return err("text is empty");
  if (text.size() > kMaxText) return errf("text of {} bytes is too long", text.size());
  if (!base::utf8::valid(text)) return err("text is not valid utf-8");
  if (font.empty() || font.size() > 0x7fffffff) return err("font is empty or too large");

  // Read-only mode without a destroy callback makes the blob borrow the caller's bytes, so the
  // font span must stay valid until the function returns.
  HbBlob blob(hb_blob_create(reinterpret_cast<const char*>(font.data()),
                             static_cast<unsigned>(font.size()), HB_MEMORY_MODE_READONLY, nullptr,
                             nullptr));
  // Index 0 picks the first face when the bytes are a collection.
  HbFace face(hb_face_create(blob.get(), 0));
  // hb_face_create gives an empty face rather than null for data it cannot parse, so the glyph
  // count is what reveals an unusable font.
  if (hb_face_get_glyph_count(face.get()) == 0) return err("font has no glyphs");
  HbFont hbfont(hb_font_create(face.get()));
  // Sets 64 units to the pixel, the unit Pen divides by: a size of 20 px gives a scale of 1280 per
  // em.
  const int scale = static_cast<int>(size_px) * 64;
  hb_font_set_scale(hbfont.get(), scale, scale);

  HbBuffer buf(hb_buffer_create());
  hb_buffer_add_utf8(buf.get(), text.data(), static_cast<int>(text.size()), 0,
                     static_cast<int>(text.size()));
  // Direction, script and language are fixed rather than guessed from the text, so they stay the
  // same for every input; the language lets the font apply its Vietnamese forms.
  hb_buffer_set_direction(buf.get(), HB_DIRECTION_LTR);
  hb_buffer_set_script(buf.get(), HB_SCRIPT_LATIN);
  hb_buffer_set_language(buf.get(), hb_language_from_string("vi", -1));
  hb_shape(hbfont.get(), buf.get(), nullptr, 0);
  unsigned count = 0;
  // Both arrays belong to buf, so the buffer must stay alive and unchanged until the glyphs are
  // drawn.
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf.get(), &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf.get(), &count);

  std::int64_t advance = 0;
  for (unsigned i = 0; i < count; ++i) advance += pos[i].x_advance;
  hb_font_extents_t ext{};
  hb_font_get_h_extents(hbfont.get(), &ext);
  // Rounds up to whole pixels: an advance of 641 units gives 704 / 64 = 11 px.
  const std::int64_t ink_w = (advance + 63) / 64;
  // The descender is normally negative, so subtracting it adds the depth below the baseline: 1280
  // and -320 give 1600 units, or 25 px.
  const std::int64_t ink_h = (static_cast<std::int64_t>(ext.ascender) - ext.descender + 63) / 64;
  // Checked in 64 bits before the narrowing to int below. With two margins of 4 px, the line
  // itself may take up to 8184 px each way; a line with no advance is refused too.
  if (ink_w <= 0 || ink_h <= 0 || ink_w > kMaxSide - 2 * kMargin ||
      ink_h > kMaxSide - 2 * kMargin) {
    return errf("shaped line of {}x{} px does not fit a picture", ink_w, ink_h);
  }
  const int width = static_cast<int>(ink_w) + 2 * kMargin;
  const int height = static_cast<int>(ink_h) + 2 * kMargin;

  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return err("cannot make the picture surface");
  }
  Cairo cr(cairo_create(surface.get()));
  // A new surface is transparent, so white is painted first to give the picture an opaque
  // background.
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());

  // All glyphs as one path, filled non-zero: stacked Vietnamese marks overlap their base.
  const HbDraw funcs = make_draw_funcs();
  // The ascender's distance below the top margin, so the tallest regular glyphs start at the
  // margin.
  const double baseline = kMargin + ext.ascender / 64.0;
  std::int64_t pen_x = 0, pen_y = 0;
  cairo_new_path(cr.get());
  for (unsigned i = 0; i < count; ++i) {
    // Offsets shift only this glyph, while advances move the pen for the ones after it. Vertical
    // values are subtracted because HarfBuzz counts y upwards.
    Pen pen{cr.get(), kMargin + (pen_x + pos[i].x_offset) / 64.0,
            baseline - (pen_y + pos[i].y_offset) / 64.0};
    // After shaping, codepoint holds a glyph index of this font, not a Unicode character. The call
    // only adds to the current path; nothing is painted until the fill below.
    hb_font_get_glyph_shape(hbfont.get(), info[i].codepoint, funcs.get(), &pen);
    pen_x += pos[i].x_advance;
    pen_y += pos[i].y_advance;
  }
  cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
  cairo_set_source_rgb(cr.get(), 0, 0, 0);
  cairo_fill(cr.get());

  // A wavy underline stroked with round joins and caps: curves through the stroker.
  const double uy = baseline + size_px * 0.12, amp = size_px * 0.04, step = size_px * 0.25;
  // cairo_fill has cleared the glyph path, so the stroke covers the wave alone.
  cairo_move_to(cr.get(), kMargin, uy);
  // Only whole waves are drawn. At 40 px the step is 10, so a picture 108 px wide gets ten waves,
  // from x = 4 to x = 104.
  for (double x = kMargin; x + step <= width - kMargin; x += step) {
    cairo_curve_to(cr.get(), x + step / 3, uy - amp, x + 2 * step / 3, uy + amp, x + step, uy);
  }
  cairo_set_line_width(cr.get(), std::max(1.0, size_px / 24.0));
  cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr.get(), CAIRO_LINE_CAP_ROUND);
  cairo_set_source_rgba(cr.get(), 0.8, 0.1, 0.1, 0.75);
  cairo_stroke(cr.get());
  // Pending drawing must reach the image memory before the pixels are read directly.
  cairo_surface_flush(surface.get());
  // A cairo context keeps its first error and ignores later drawing, so this one check covers all
  // the calls above.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return err("drawing the text failed");

  // cairo keeps premultiplied native-endian ARGB words; PNG wants straight RGBA bytes.
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    // Rows are found by cairo's stride, which may include padding; the output rows are packed at
    // width * 4 bytes, as the encoder expects.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    std::uint8_t* o = rgba.data() + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, o += 4) {
      const std::uint32_t px = row[x];
      const unsigned a = px >> 24;
      const unsigned c[3] = {(px >> 16) & 0xff, (px >> 8) & 0xff, px & 0xff};
      // Undoes the premultiplication, rounding to nearest: c = 64 at a = 128 gives (16320 + 64) /
      // 128 = 128. At a = 255 the value is unchanged, and a = 0 is handled apart to avoid dividing
      // by zero.
      for (int k = 0; k < 3; ++k) o[k] = a == 0 ? 0 : static_cast<std::uint8_t>((c[k] * 255 + a / 2) / a);
      o[3] = static_cast<std::uint8_t>(a);
    }
  }
  std::vector<std::uint8_t> png;
  if (zz_png_encode_rgba(rgba.data(), static_cast<std::uint32_t>(width),
                         static_cast<std::uint32_t>(height), append_bytes, &png) != 0) {
    return err("png encoding failed");
  }
  return png;
}

}  // namespace zaza::wasm
