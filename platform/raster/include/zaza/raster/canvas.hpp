// The 2D rasteriser adapter: an opaque white pixel canvas on which paths are filled and stroked
// and pictures are drawn, anti-aliased and source-over, over cairo image surfaces. Pure bytes in,
// bytes out: no threads, files or environment, so it builds unchanged for WebAssembly.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "zaza/base/result.hpp"

namespace zaza::raster {

using base::Result;

// Colour as straight (not premultiplied) RGBA bytes; alpha 255 is opaque.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

enum class FillRule : std::uint8_t { NonZero, EvenOdd };

// Strokes always have butt caps, no dashes and a miter limit of 4; only the join varies (pages
// join with round corners, metafile pictures with miters).
enum class LineJoin : std::uint8_t { Round, Miter };

struct StrokeStyle {
  float width = 1.0f;  // pixels; 0, negative or non-finite draws nothing
  LineJoin join = LineJoin::Round;
};

// A path in canvas pixels (x to the right, y down). A segment that comes before any move starts
// at (0, 0); after a close, the next segment starts at the start of the closed subpath.
class Path {
 public:
  enum class Op : std::uint8_t { Move, Line, Quad, Cubic, Close };
  struct Seg {
    Op op;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;  // end point is the last pair used
  };

  void move_to(float x, float y) { segs_.push_back({Op::Move, x, y}); }
  void line_to(float x, float y) { segs_.push_back({Op::Line, x, y}); }
  void quad_to(float cx, float cy, float x, float y) { segs_.push_back({Op::Quad, cx, cy, x, y}); }
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    segs_.push_back({Op::Cubic, c1x, c1y, c2x, c2y, x, y});
  }
  void close() { segs_.push_back({Op::Close}); }

  const std::vector<Seg>& segs() const { return segs_; }
  bool empty() const { return segs_.empty(); }

 private:
  std::vector<Seg> segs_;
};

// A picture to draw: premultiplied RGBA bytes, rows top to bottom, width × height × 4 bytes.
struct ImageView {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Largest canvas: 20,000 pixels a side and 300,000,000 pixels in all (1.2 GB of pixels), which
// covers the largest page or slide at 300 per inch while refusing sizes that would only exhaust
// memory.
inline constexpr std::uint32_t kMaxCanvasSide = 20000;
inline constexpr std::uint64_t kMaxCanvasPixels = 300'000'000;

// Coordinates beyond this many pixels from the origin are held there: the rasteriser works in
// 24.8 fixed point and would wrap larger values around.
inline constexpr float kMaxCoord = 4'000'000.0f;

class PagePngWriter;
namespace detail {
struct PageWriterState;
}

class Canvas {
 public:
  // A width × height canvas of opaque white. Fails on a zero size, a size over the caps above,
  // or when the pixels cannot be allocated.
  static Result<Canvas> create(std::uint32_t width, std::uint32_t height);

  Canvas(Canvas&&) noexcept;
  Canvas& operator=(Canvas&&) noexcept;
  ~Canvas();

  std::uint32_t width() const;
  std::uint32_t height() const;

  // Fills the path with a straight RGBA colour. Returns false when the path was skipped: no
  // drawable outline (no segments, only moves and closes) or a non-finite coordinate.
  bool fill_path(const Path& path, Rgba color, FillRule rule);
  // Strokes the path; skipped (false) as for fill_path, and also for a width that is not a
  // positive finite number.
  bool stroke_path(const Path& path, Rgba color, const StrokeStyle& style);
  // Draws a premultiplied picture scaled into the box (x, y, w, h) with bilinear filtering and
  // source-over blending; edge pixels are extended to the box's border, nothing is drawn outside
  // it. Skipped (false) when a pixel size is zero, the byte count is not width × height × 4, the
  // box is empty or not finite, or a box value lies beyond kMaxCoord. A negative box width or
  // height mirrors the picture. Pictures too large for the rasteriser (over 30,000 pixels a side,
  // or shrunk more than 8192-fold) are first reduced with the filter of resize().
  bool draw_image(const ImageView& image, float x, float y, float w, float h);

  // The pixels as straight RGBA bytes, rows top to bottom, width × height × 4 bytes. Every pixel
  // is opaque, so these equal the premultiplied values.
  std::vector<std::uint8_t> rgba() const;
  // Rows [first, first + count) as rgba() gives them, written into `out` (count × width × 4
  // bytes). False, with nothing written, when the rows or the size of `out` do not fit.
  bool rgba_rows(std::uint32_t first, std::uint32_t count, std::span<std::uint8_t> out) const;
  // The pixels as a page PNG (encode_page_png), read straight from the canvas.
  Result<std::vector<std::uint8_t>> png() const;
  // The same PNG, written in the canvas's own memory (no second page-sized buffer is taken); the
  // canvas is opaque white afterwards, as after clear().
  Result<std::vector<std::uint8_t>> take_png();
  // Opaque white again, as created (its first row row 0 again, every row drawn on): a canvas is
  // reused page after page instead of allocating (and first touching) a new one each time. Costs
  // only the rows drawing reached since the last clear.
  void clear();

  // Makes row `top` of a taller picture the canvas's first row: drawing coordinates stay those of
  // the picture. A page is painted band by band on a canvas of a band's height this way; fills
  // and strokes come out as on a canvas of the whole page (pictures drawn scaled may differ by a
  // sampling step).
  void set_top(std::uint32_t top);
  // Drawing reaches only the first `rows` rows from now on, as on a canvas that many rows tall
  // (the same pixels there; the rows below keep theirs): a band shorter than the canvas costs
  // its own rows to paint and to clear. clear() lets drawing reach every row again. False, with
  // nothing changed, for 0 or more rows than the canvas has.
  bool set_rows(std::uint32_t rows);

 private:
  friend class PagePngWriter;
  struct Impl;
  explicit Canvas(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A page PNG written band by band (as encode_page_png writes an opaque page, with zlib at level
// 1): rows are filtered and deflated as they are added, so a page painted in bands is never held
// whole.
class PagePngWriter {
 public:
  // Starts a width × height page; greyscale when `grey` (the caller knows no pixel will have
  // colour). Fails on a size outside the canvas caps or without memory.
  static Result<PagePngWriter> start(std::uint32_t width, std::uint32_t height, bool grey);

  PagePngWriter(PagePngWriter&&) noexcept;
  PagePngWriter& operator=(PagePngWriter&&) noexcept;
  ~PagePngWriter();

  // Appends the first `rows` rows of `band` (as wide as the page) below those added before.
  // False when they could not be written as started: a pixel is not opaque, or has colour in a
  // greyscale page. The file is of no use then; the caller encodes the page otherwise.
  Result<bool> add(const Canvas& band, std::uint32_t rows);
  // The file, once every row was added.
  Result<std::vector<std::uint8_t>> finish();

 private:
  explicit PagePngWriter(std::unique_ptr<detail::PageWriterState> state);
  std::unique_ptr<detail::PageWriterState> state_;
};

}  // namespace zaza::raster
