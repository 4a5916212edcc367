// Picture decoding and metafile rendering. Every size, count and offset read from a metafile is
// checked in 64-bit arithmetic against its record before use; a record that does not fit ends
// the drawing with what was drawn so far.
#include "docx/picture.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "zaza/raster/canvas.hpp"
#include "zaza/raster/codec.hpp"
#include "zaza/raster/header_size.hpp"

namespace dadedi_zod::docx {
namespace {

namespace raster = zaza::raster;
using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

// Little-endian read that gives 0 when the four bytes do not all lie inside the view. Callers for
// whom 0 would be a valid answer must check the length first. The 64-bit offset keeps sums of
// 32-bit file fields from wrapping.
std::uint32_t u32(View b, std::uint64_t at) {
  if (at + 4 > b.size()) return 0;
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}
std::int32_t i32(View b, std::uint64_t at) { return static_cast<std::int32_t>(u32(b, at)); }
std::uint16_t u16(View b, std::uint64_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
// Reinterprets the same bits as signed, so 0xFFFF becomes -1; metafile coordinates may be
// negative.
std::int16_t i16(View b, std::uint64_t at) { return static_cast<std::int16_t>(u16(b, at)); }

void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::optional<Picture> decode_raster(View bytes) {
  // The size in the header is compared first, so an oversized picture is refused before it is
  // decoded. The check after decoding covers data whose size could not be told in advance.
  if (auto size = raster::declared_size(bytes); size && size->first * size->second > kMaxPicturePixels) return std::nullopt;
  auto img = raster::decode(bytes);
  if (!img) return std::nullopt;
  if (std::uint64_t(img->width) * img->height > kMaxPicturePixels) return std::nullopt;
  return std::move(img).value();
}

// ---- bitmaps inside metafiles ----

// A bitmap of `header_len` + `bits_len` bytes wrapped as a BMP file.
Bytes bmp_file(View header, View bits, std::uint32_t pixel_offset) {
  // The file header takes 14 bytes: two letters, the total size, a zero field and the offset of
  // the pixels, at four bytes each. The bitmap's own header and its bits follow unchanged.
  Bytes out{'B', 'M'};
  put32(out, static_cast<std::uint32_t>(14 + header.size() + bits.size()));
  put32(out, 0);
  put32(out, pixel_offset);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), bits.begin(), bits.end());
  return out;
}

// ---- drawing ----

constexpr float kK = 0.5522848f;

// Four cubic curves, one per quarter, starting at the top centre; kK places the control points so
// that each curve comes close to a true arc. The corners may come in either order because the
// radii are absolute.
raster::Path ellipse(float x0, float y0, float x1, float y1) {
  const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const float rx = std::fabs(x1 - x0) / 2, ry = std::fabs(y1 - y0) / 2;
  raster::Path p;
  p.move_to(cx, cy - ry);
  p.cubic_to(cx + kK * rx, cy - ry, cx + rx, cy - kK * ry, cx + rx, cy);
  p.cubic_to(cx + rx, cy + kK * ry, cx + kK * rx, cy + ry, cx, cy + ry);
  p.cubic_to(cx - kK * rx, cy + ry, cx - rx, cy + kK * ry, cx - rx, cy);
  p.cubic_to(cx - rx, cy - kK * ry, cx - kK * rx, cy - ry, cx, cy - ry);
  p.close();
  return p;
}

// Tested before a shape is painted or counted as drawn; an empty path fails as well.
bool finite_path(const raster::Path& p) {
  for (const auto& s : p.segs()) {
    for (float v : {s.x1, s.y1, s.x2, s.y2, s.x3, s.y3}) {
      if (!std::isfinite(v)) return false;
    }
  }
  return !p.empty();
}

// The defaults, a black pen one unit wide and a white brush, apply until a record selects
// something else. A null pen or brush paints nothing.
struct Pen {
  raster::Rgba color{0, 0, 0, 255};
  float width = 1;
  bool null = false;
};
struct Brush {
  raster::Rgba color{255, 255, 255, 255};
  bool null = false;
};

// Unlike u32 and u16 this does not check its range: the caller must already know that three bytes
// are there.
raster::Rgba rgb_at(View b, std::uint64_t at) { return raster::Rgba{b[at], b[at + 1], b[at + 2], 255}; }

void fill_rect(raster::Canvas& canvas, float x0, float y0, float x1, float y1, const Brush& brush) {
  if (brush.null) return;
  raster::Path p;
  // Sorting the corners lets a rectangle be given from any of them.
  const float l = std::min(x0, x1), r = std::max(x0, x1), t = std::min(y0, y1), b = std::max(y0, y1);
  p.move_to(l, t);
  p.line_to(r, t);
  p.line_to(r, b);
  p.line_to(l, b);
  p.close();
  canvas.fill_path(p, brush.color, raster::FillRule::NonZero);
}

Picture to_picture(const raster::Canvas& canvas) {
  return Picture{canvas.width(), canvas.height(), canvas.rgba()};
}

}  // namespace

// Walks the records and returns the bitmap with the most pixel bytes as a BMP file; of two equal
// ones the first stays.
std::optional<Bytes> emf_bitmap(View b) {
  std::optional<Bytes> best;
  std::uint64_t best_len = 0;
  for (std::uint64_t at = 0; at + 8 <= b.size();) {
    const std::uint32_t type = u32(b, at), size = u32(b, at + 4);
    // A record shorter than its own type and size fields would stop the walk from advancing, and
    // one that runs past the end cannot be read. Both end the search with the best bitmap so far.
    if (size < 8 || at + size > b.size()) break;
    std::uint64_t desc = 0, need = 0;
    // In these records four 32-bit fields at desc give the offset and length of the bitmap header,
    // then of its pixel bits, with offsets counted from the start of the record. That is 16 bytes,
    // hence 84 + 16 = 100 and 48 + 16 = 64.
    if (type == 76 || type == 77 || type == 114) desc = 84, need = 100;
    else if (type == 80 || type == 81) desc = 48, need = 64;
    if (desc != 0 && size >= need) {
      const std::uint64_t ho = u32(b, at + desc), hl = u32(b, at + desc + 4);
      const std::uint64_t bo = u32(b, at + desc + 8), bl = u32(b, at + desc + 12);
      // Both ranges must lie inside this record, not just inside the file. The sums are 64-bit, so
      // large fields cannot wrap and slip through.
      if (hl >= 40 && ho + hl <= size && bo + bl <= size && bl != 0 && bl > best_len) {
        // The bits are placed right behind the header, whose length includes any colour table: a
        // header of 1064 bytes puts the pixels at 1078.
        best = bmp_file(b.subspan(at + ho, hl), b.subspan(at + bo, bl), static_cast<std::uint32_t>(14 + hl));
        best_len = bl;
      }
    }
    at += size;
    if (type == 14) break;
  }
  return best;
}

std::optional<Bytes> wmf_bitmap(View b) {
  // The placeable header of 22 bytes is optional; when its signature is there, all later offsets
  // move by its length.
  const std::uint64_t h = b.size() >= 23 && u32(b, 0) == 0x9AC6CDD7u ? 22 : 0;
  if (b.size() < h + 18) return std::nullopt;
  if (const std::uint16_t t = u16(b, h); t != 1 && t != 2) return std::nullopt;
  std::optional<Bytes> best;
  std::uint64_t best_len = 0;
  for (std::uint64_t at = h + 18; at + 6 <= b.size();) {
    // Sizes are counted in 16-bit words and doubled in 64 bits so that they cannot wrap. The
    // smallest record is 3 words: four bytes of size and two of function number.
    const std::uint64_t size = std::uint64_t(u32(b, at)) * 2;
    const std::uint16_t fn = u16(b, at + 4);
    if (size < 6 || at + size > b.size()) break;
    std::uint64_t off = 0;
    // Where the bitmap starts within the record depends on the function; other functions leave off
    // at 0 and are passed over.
    if (fn == 0x0F43) off = 28;
    else if (fn == 0x0B41) off = 26;
    else if (fn == 0x0940) off = 22;
    // The 40 bytes cover the header fields read below, at offsets 14, 16 and 32.
    if (off != 0 && size >= off + 40) {
      const View dib = b.subspan(at + off, size - off);
      const std::uint16_t bpp = u16(dib, 14);
      std::uint64_t table = 0;
      // Up to 8 bits per pixel a colour table of 4-byte entries precedes the pixels, and a count
      // of 0 means the full table. At 8 bits that is 256 entries or 1024 bytes, so with a 40-byte
      // header the pixels start at 14 + 40 + 1024 = 1078.
      if (bpp < 9) {
        const std::uint32_t used = u32(dib, 32);
        table = 4 * (used != 0 ? std::uint64_t(used) : (std::uint64_t(1) << bpp));
      } else if (u32(dib, 16) == 3) {
        // Three colour masks of four bytes each stand between the header and the pixels.
        table = 12;
      }
      const std::uint64_t pixel_offset = 14 + std::uint64_t(u32(dib, 0)) + table;
      // An offset past the file would make the BMP reader look outside it: not a usable bitmap.
      if (dib.size() > best_len && pixel_offset <= 14 + dib.size()) {
        Bytes out{'B', 'M'};
        put32(out, static_cast<std::uint32_t>(14 + dib.size()));
        put32(out, 0);
        put32(out, static_cast<std::uint32_t>(pixel_offset));
        out.insert(out.end(), dib.begin(), dib.end());
        best = std::move(out);
        best_len = dib.size();
      }
    }
    at += size;
    if (fn == 0) break;
  }
  return best;
}

std::optional<Picture> draw_emf(View b) {
  // The 88 bytes cover the last header field read below, at offset 84.
  if (b.size() < 88 || u32(b, 40) != 0x464D4520u) return std::nullopt;
  const std::int64_t left = i32(b, 24), top = i32(b, 28), right = i32(b, 32), bottom = i32(b, 36);
  const std::int64_t fw = right - left, fh = bottom - top;
  const double dev_px_w = u32(b, 72), dev_px_h = u32(b, 76), dev_mm_w = u32(b, 80), dev_mm_h = u32(b, 84);
  // A frame without extent or a device of no millimetres has no size to draw at.
  if (fw <= 0 || fh <= 0 || dev_mm_w <= 0 || dev_mm_h <= 0) return std::nullopt;
  // The frame is in hundredths of a millimetre and the device gives its size in pixels and
  // millimetres. A frame 21000 wide is 210 mm; on a device of 1920 pixels over 480 mm that makes
  // 840 pixels.
  const double wd = std::max(double(fw) / 100.0 * dev_px_w / dev_mm_w, 1.0);
  const double hd = std::max(double(fh) / 100.0 * dev_px_h / dev_mm_h, 1.0);
  // Checked before the cast, since converting a double that does not fit the integer is undefined.
  // Values just under 4097 are cut down to 4096.
  if (!(wd < 4097) || !(hd < 4097)) return std::nullopt;
  const std::uint32_t W = static_cast<std::uint32_t>(wd), H = static_cast<std::uint32_t>(hd);
  if (W > 4096 || H > 4096) return std::nullopt;
  auto canvas_r = raster::Canvas::create(W, H);
  if (!canvas_r) return std::nullopt;
  raster::Canvas canvas = std::move(canvas_r).value();
  // Stretches the frame over the whole canvas: left maps to 0 and right to W. With a frame from
  // 100 to 1100 on 500 pixels, 600 maps to 250.
  const double sx = double(W) / double(fw), sy = double(H) / double(fh);
  const auto X = [&](std::int64_t v) { return static_cast<float>(sx * double(v - left)); };
  const auto Y = [&](std::int64_t v) { return static_cast<float>(sy * double(v - top)); };

  Pen pen;
  Brush brush;
  struct Obj {
    bool is_pen = false;
    raster::Rgba color{};
    float width = 1;
    bool null = false;
  };
  // Keyed by the handle in the file, so creating an object under a handle already in use replaces
  // the old one.
  std::map<std::uint32_t, Obj> objects;
  bool drawn = false;
  const raster::StrokeStyle base{1.0f, raster::LineJoin::Miter};

  for (std::uint64_t at = 0; at + 8 <= b.size();) {
    const std::uint32_t type = u32(b, at), size = u32(b, at + 4);
    if (size < 8 || at + size > b.size()) break;
    const View r = b.subspan(at, size);
    // Advanced before the record is handled, so a break inside the switch only skips that record
    // and the loop goes on with the next.
    at += size;
    if (type == 14) break;
    switch (type) {
      case 3:
      case 4: {
        if (size < 28) break;
        const std::uint64_t count = u32(r, 24);
        // Points start at 28 and take 8 bytes each, so three points need a record of 52 bytes. The
        // product is 64-bit and cannot wrap for a 32-bit count.
        if (count < 2 || 28 + 8 * count > size) break;
        raster::Path p;
        for (std::uint64_t k = 0; k < count; ++k) {
          const float px = X(i32(r, 28 + 8 * k)), py = Y(i32(r, 32 + 8 * k));
          if (k == 0) p.move_to(px, py);
          else p.line_to(px, py);
        }
        // Type 3 is a closed polygon and may be filled; type 4 stays an open line and is only
        // stroked.
        if (type == 3) p.close();
        if (!finite_path(p)) break;
        drawn = true;
        // The width scales with the drawing but not below half a pixel, so thin lines do not
        // vanish when the picture is drawn small.
        const float width = std::max(pen.width * float(sx), 0.5f);
        if (type == 3 && !brush.null) canvas.fill_path(p, brush.color, raster::FillRule::NonZero);
        if (!pen.null) canvas.stroke_path(p, pen.color, {width, base.join});
        break;
      }
      case 37: {
        if (size < 12) break;
        const std::uint32_t handle = u32(r, 8);
        // The top bit marks a stock object, which no record creates. Number 0 gives a white brush,
        // 5 switches filling off and 7 restores the default pen; the others leave pen and brush as
        // they are.
        if (handle & 0x80000000u) {
          const std::uint32_t stock = handle & 0x7FFFFFFFu;
          if (stock == 0) brush = Brush{{255, 255, 255, 255}, false};
          else if (stock == 5) brush.null = true;
          else if (stock == 7) pen = Pen{};
        } else if (auto it = objects.find(handle); it != objects.end()) {
          // The object is copied into the pen or brush, so replacing the entry later does not
          // change what is selected now.
          if (it->second.is_pen) pen = Pen{it->second.color, it->second.width, it->second.null};
          else brush = Brush{it->second.color, it->second.null};
        }
        break;
      }
      case 38: {
        if (size < 24) break;
        Obj o;
        o.is_pen = true;
        o.null = u32(r, 12) == 5;
        // A width of 0 is raised to 1 unit before it is scaled.
        o.width = std::max(float(u32(r, 16)), 1.0f);
        // The colour lies behind the 24 bytes checked above, so a shorter record gets a black pen
        // instead of a read past its end.
        o.color = size >= 28 ? rgb_at(r, 24) : raster::Rgba{0, 0, 0, 255};
        objects[u32(r, 8)] = o;
        break;
      }
      case 39: {
        if (size < 20) break;
        Obj o;
        o.null = u32(r, 12) == 1;
        o.color = rgb_at(r, 16);
        objects[u32(r, 8)] = o;
        break;
      }
      case 42:
      case 43: {
        if (size < 24) break;
        const float x0 = X(i32(r, 8)), y0 = Y(i32(r, 12)), x1 = X(i32(r, 16)), y1 = Y(i32(r, 20));
        if (type == 43) {
          if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) break;
          drawn = true;
          fill_rect(canvas, x0, y0, x1, y1, brush);
          break;
        }
        const raster::Path p = ellipse(x0, y0, x1, y1);
        if (!finite_path(p)) break;
        drawn = true;
        if (!brush.null) canvas.fill_path(p, brush.color, raster::FillRule::NonZero);
        if (!pen.null) canvas.stroke_path(p, pen.color, {pen.width * float(sx), base.join});
        break;
      }
      default:
        break;
    }
  }
  // A file whose records painted nothing counts as a failure, so that decode_image can go on to
  // its next attempt.
  if (!drawn) return std::nullopt;
  return to_picture(canvas);
}

std::optional<Picture> draw_wmf(View b) {
  if (b.size() < 18) return std::nullopt;
  std::int64_t left = 0, top = 0, right = 1000, bottom = 1000;
  std::uint64_t h = 0;
  // A file that starts directly with the type field has no bounds of its own and keeps the 1000 by
  // 1000 area set above; a placeable header supplies real ones.
  if (const std::uint16_t first = u16(b, 0); first == 1 || first == 2) {
    if (u16(b, 2) != 9) return std::nullopt;
  } else {
    if (b.size() < 44 || u32(b, 0) != 0x9AC6CDD7u) return std::nullopt;
    left = i16(b, 6);
    top = i16(b, 8);
    right = i16(b, 10);
    bottom = i16(b, 12);
    h = 22;
  }
  std::int64_t w = right - left, hh = bottom - top;
  // Reversed or empty bounds become an extent of 1, which keeps the scale below from dividing by
  // zero.
  if (w < 2) w = 1;
  if (hh < 2) hh = 1;
  // Each side is limited by itself and the scale makes up for it: a width of 4000 gives 2048
  // pixels and a factor of 0.512.
  const std::uint32_t W = static_cast<std::uint32_t>(std::clamp<std::int64_t>(w, 1, 2048));
  const std::uint32_t H = static_cast<std::uint32_t>(std::clamp<std::int64_t>(hh, 1, 2048));
  if (b.size() < h + 18 + 6) return std::nullopt;
  auto canvas_r = raster::Canvas::create(W, H);
  if (!canvas_r) return std::nullopt;
  raster::Canvas canvas = std::move(canvas_r).value();
  const double sx = double(W) / double(w), sy = double(H) / double(hh);
  const auto X = [&](std::int64_t v) { return static_cast<float>(sx * double(v - left)); };
  const auto Y = [&](std::int64_t v) { return static_cast<float>(sy * double(v - top)); };

  struct Obj {
    bool is_pen = false;
    raster::Rgba color{};
    std::uint8_t state = 0;  // 0 usable, 1 null style, 2 deleted
  };
  // Each creating record appends one entry: bounded by the number of records in the file.
  std::vector<Obj> objects;
  Pen pen;
  Brush brush;
  bool drawn = false;

  for (std::uint64_t at = h + 18; at + 6 <= b.size();) {
    const std::uint64_t size = std::uint64_t(u32(b, at)) * 2;
    const std::uint16_t fn = u16(b, at + 4);
    if (size < 6 || at + size > b.size()) break;
    const View r = b.subspan(at, size);
    at += size;
    if (fn == 0) break;
    switch (fn) {
      case 0x012D: {
        if (size < 8) break;
        const std::uint16_t i = u16(r, 6);
        // Objects are addressed by their position in the list; an unknown or deleted one leaves
        // the current selection as it was.
        if (i >= objects.size() || objects[i].state == 2) break;
        const Obj& o = objects[i];
        if (o.is_pen) pen = Pen{o.color, 1, o.state == 1};
        else brush = Brush{o.color, o.state == 1};
        break;
      }
      case 0x01F0: {
        if (size < 8) break;
        // The entry is only marked, because erasing it would shift the index of each object behind
        // it. A pen or brush already selected is a copy and stays in use.
        if (const std::uint16_t i = u16(r, 6); i < objects.size()) objects[i].state = 2;
        break;
      }
      case 0x02FA:
        if (size < 16) break;
        objects.push_back(Obj{true, rgb_at(r, 12), static_cast<std::uint8_t>(u16(r, 6) == 5 ? 1 : 0)});
        break;
      case 0x02FC:
        if (size < 14) break;
        objects.push_back(Obj{false, rgb_at(r, 8), static_cast<std::uint8_t>(u16(r, 6) == 1 ? 1 : 0)});
        break;
      case 0x0324: {
        if (size < 8) break;
        const std::int16_t count = i16(r, 6);
        // The count is signed: testing for less than 2 first keeps a negative one from turning
        // into a huge unsigned number in the size check.
        if (count < 2 || 8 + 4 * std::uint64_t(count) > size) break;
        raster::Path p;
        for (std::int64_t k = 0; k < count; ++k) {
          const float px = X(i16(r, 8 + 4 * k)), py = Y(i16(r, 10 + 4 * k));
          if (k == 0) p.move_to(px, py);
          else p.line_to(px, py);
        }
        p.close();
        if (!finite_path(p)) break;
        drawn = true;
        if (!brush.null) canvas.fill_path(p, brush.color, raster::FillRule::NonZero);
        if (!pen.null) canvas.stroke_path(p, pen.color, {1.0f, raster::LineJoin::Miter});
        break;
      }
      case 0x0418:
      case 0x041B:
      case 0x061C: {
        // This function has two more 16-bit values in front of the box, so its coordinates start 4
        // bytes later.
        const std::uint64_t o = fn == 0x061C ? 10 : 6;
        if (size < o + 8) break;
        // The box is stored backwards, with y before x: bottom, right, top, left.
        const float y1 = Y(i16(r, o)), x1 = X(i16(r, o + 2)), y0 = Y(i16(r, o + 4)), x0 = X(i16(r, o + 6));
        if (fn == 0x0418) {
          const raster::Path p = ellipse(x0, y0, x1, y1);
          if (!finite_path(p)) break;
          drawn = true;
          if (!brush.null) canvas.fill_path(p, brush.color, raster::FillRule::NonZero);
        } else {
          drawn = true;
          fill_rect(canvas, x0, y0, x1, y1, brush);
        }
        break;
      }
      default:
        break;
    }
  }
  if (!drawn) return std::nullopt;
  return to_picture(canvas);
}

// Tries the cheapest and most faithful source first: a plain raster image, then a bitmap embedded
// in a metafile, and only then drawing the records.
std::optional<Picture> decode_image(View bytes) {
  if (auto img = decode_raster(bytes)) return img;
  const bool emf = bytes.size() >= 44 && u32(bytes, 40) == 0x464D4520u;
  bool skip_wmf_search = false;
  if (emf) {
    if (auto bmp = emf_bitmap(bytes)) {
      if (auto img = decode_raster(*bmp)) return img;
      // A bitmap was found but could not be decoded, so the data is known to be EMF and the WMF
      // search is left out; drawing the records is still tried.
      skip_wmf_search = true;
    }
  }
  if (!skip_wmf_search) {
    if (auto bmp = wmf_bitmap(bytes)) {
      if (auto img = decode_raster(*bmp)) return img;
    }
  }
  if (bytes.size() >= 88 && emf) {
    if (auto img = draw_emf(bytes)) return img;
  }
  return draw_wmf(bytes);
}

std::optional<Picture> decode_for_display(View bytes, float disp_w, float disp_h) {
  auto img = decode_image(bytes);
  // The comparisons are negated so that NaN fails them too. Without a usable display size the
  // picture is returned at full size.
  if (!img || !(disp_w > 0) || !(disp_h > 0) || !std::isfinite(disp_w) || !std::isfinite(disp_h)) return img;
  const double need_w = std::ceil(disp_w), need_h = std::ceil(disp_h);
  // Reduced only when both sides exceed the display size, keeping the aspect of the pixels.
  const double scale = std::max(need_w / img->width, need_h / img->height);
  // Taking the larger ratio keeps both sides at or above the display size. A picture of 2000 by
  // 1000 shown at 500 by 400 has ratios 0.25 and 0.4 and becomes 800 by 400.
  if (scale >= 1.0) return img;
  const auto nw = static_cast<std::uint32_t>(std::max(1.0, std::round(img->width * scale)));
  const auto nh = static_cast<std::uint32_t>(std::max(1.0, std::round(img->height * scale)));
  auto small = zaza::raster::resize(*img, nw, nh);
  // A failed reduction is no reason to lose the picture, so the full-size one is returned.
  if (!small) return img;
  return std::move(small).value();
}

// Draws a light grey square of 64 by 64 opaque pixels with a darker frame two pixels wide and both
// diagonals crossed through it. It needs no input and cannot fail to decode.
Picture placeholder_image() {
  Picture p{64, 64, std::vector<std::uint8_t>(64 * 64 * 4)};
  for (std::uint32_t row = 0; row < 64; ++row) {
    for (std::uint32_t col = 0; col < 64; ++col) {
      std::uint8_t v = 235;
      if (row < 2 || row > 61 || col < 2 || col > 61) v = 150;
      else if (col == row || col == 63 - row) v = 205;
      std::uint8_t* px = &p.rgba[(row * 64 + col) * 4];
      px[0] = px[1] = px[2] = v;
      px[3] = 255;
    }
  }
  return p;
}

}  // namespace dadedi_zod::docx
