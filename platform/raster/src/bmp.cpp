// A BMP (device-independent bitmap) reader of our own: small enough that a library is not worth
// it, and every field is checked against the data it points into.
#include <algorithm>
#include <bit>
#include <cstring>

#include "internal.hpp"
#include "zaza/base/le.hpp"

namespace zaza::raster::detail {

namespace {

// Turns a BMP file held in memory into an RGBA picture. The header is read and validated first
// into a description of size, depth, compression, channel masks and offsets, which the later steps
// trust without checking again. The colour table is then expanded into ready RGBA entries, and one
// of two decoders fills a zeroed raster: one for fixed-length rows, one for the run-length stream.
// The first step that fails ends the decoding with its error text.
enum Compression : std::uint32_t {
  BI_RGB = 0,
  BI_RLE8 = 1,
  BI_RLE4 = 2,
  BI_BITFIELDS = 3,
  BI_ALPHABITFIELDS = 6
};

using base::le16;
using base::le32;

// One channel of a bit-field pixel, scaled to 0..255.
struct Field {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;

  // The lowest set bit gives the shift, and the mask moved down by it is the channel's largest
  // value: 0x03E0 gives shift 5 and max 31. An empty mask leaves all three at 0.
  explicit Field(std::uint32_t m) : mask(m) {
    if (m) {
      shift = std::countr_zero(m);
      max = m >> shift;
    }
  }
  std::uint8_t get(std::uint32_t px, std::uint8_t absent) const {
    // Without this return an empty mask would divide by its max of 0 below.
    if (!mask) return absent;
    const std::uint64_t v = (px & mask) >> shift;
    // Adding half of max rounds to the nearest value: 16 of 31 gives (4080 + 15) / 31 = 132. A
    // mask may span all 32 bits, so the product needs 64.
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

// The layout that read_header fills in. A zero mask means that the channel is absent, and offsets
// count from the start of the file.
struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool top_down = false;
  std::uint32_t bpp = 0;
  std::uint32_t compression = BI_RGB;
  std::uint32_t colours_used = 0;
  std::uint32_t masks[4] = {};  // red, green, blue, alpha
  bool has_alpha_mask = false;
  std::size_t palette_at = 0;
  std::size_t palette_entry = 4;
  std::size_t pixels_at = 0;
};

Result<Header> read_header(std::span<const std::uint8_t> d) {
  if (d.size() < 18 || d[0] != 'B' || d[1] != 'M') return base::err("bmp: not a bmp file");
  Header hd;
  hd.pixels_at = le32(d, 10);
  const std::uint32_t size = le32(d, 14);
  std::int64_t w = 0, h = 0;
  if (size == 12) {  // OS/2 1.x core header
    if (d.size() < 26) return base::err("bmp: truncated header");
    w = le16(d, 18);
    h = le16(d, 20);
    hd.bpp = le16(d, 24);
    hd.palette_entry = 3;
  } else if (size >= 40) {
    if (d.size() < 54) return base::err("bmp: truncated header");
    // Both sizes are signed here, unlike in the 12-byte header: a negative height marks rows
    // stored top to bottom. The 64-bit copy lets even the lowest 32-bit value be negated.
    w = static_cast<std::int32_t>(le32(d, 18));
    h = static_cast<std::int32_t>(le32(d, 22));
    hd.bpp = le16(d, 28);
    hd.compression = le32(d, 30);
    hd.colours_used = le32(d, 46);
    if (hd.compression == BI_BITFIELDS || hd.compression == BI_ALPHABITFIELDS) {
      // The masks follow the first 40 bytes of the header: inside the larger headers, or right
      // after a 40-byte one.
      const int count = size == 40 ? (hd.compression == BI_ALPHABITFIELDS ? 4 : 3) : (size >= 56 ? 4 : 3);
      if (d.size() < 54 + 4 * static_cast<std::size_t>(count)) return base::err("bmp: truncated header");
      for (int i = 0; i < count; ++i) hd.masks[i] = le32(d, 54 + 4 * static_cast<std::size_t>(i));
      hd.has_alpha_mask = count == 4 && hd.masks[3] != 0;
    }
  } else {
    return base::errf("bmp: unsupported header size {}", size);
  }
  // The colour table follows the header. Masks placed after a 40-byte header start at this same
  // offset, but they come only with 16 or 32 bits, where no table is read.
  hd.palette_at = 14 + std::size_t{size};
  if (h < 0) {
    hd.top_down = true;
    h = -h;
  }
  if (w <= 0 || h <= 0) return base::err("bmp: empty image");
  if (!within_image_caps(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h))) {
    return too_large("bmp", static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
  }
  hd.width = static_cast<std::uint32_t>(w);
  hd.height = static_cast<std::uint32_t>(h);

  // The later code relies on these pairs: the palette shift needs a small depth, and decode_rows
  // takes whatever is neither palette nor 24-bit for 16 or 32.
  const bool ok = [&] {
    switch (hd.compression) {
      case BI_RGB:
        return hd.bpp == 1 || hd.bpp == 4 || hd.bpp == 8 || hd.bpp == 16 || hd.bpp == 24 || hd.bpp == 32;
      case BI_RLE8: return hd.bpp == 8;
      case BI_RLE4: return hd.bpp == 4;
      case BI_BITFIELDS:
      case BI_ALPHABITFIELDS: return hd.bpp == 16 || hd.bpp == 32;
      default: return false;
    }
  }();
  if (!ok) return base::errf("bmp: unsupported encoding ({} bits, compression {})", hd.bpp, hd.compression);
  if (hd.compression == BI_RGB && hd.bpp == 16) {
    hd.masks[0] = 0x7C00, hd.masks[1] = 0x03E0, hd.masks[2] = 0x001F;
  } else if (hd.compression == BI_RGB && hd.bpp == 32) {
    hd.masks[0] = 0xFF0000, hd.masks[1] = 0xFF00, hd.masks[2] = 0xFF;  // the fourth byte is padding
  }
  if (hd.pixels_at >= d.size()) return base::err("bmp: pixel data offset past the end");
  return hd;
}

// The table has 256 entries whatever the depth, so an index taken from the pixels cannot reach
// past it.
Result<std::vector<std::uint8_t>> read_palette(std::span<const std::uint8_t> d, const Header& hd) {
  std::vector<std::uint8_t> pal(256 * 4, 0);  // missing entries are black
  for (std::size_t i = 3; i < pal.size(); i += 4) pal[i] = 255;
  if (hd.bpp > 8) return pal;
  std::size_t n = std::size_t{1} << hd.bpp;
  // A count of 0 or one above the depth's limit means a full table. At 4 bits, a count of 10 reads
  // 10 entries and leaves the other 6 opaque black.
  if (hd.colours_used != 0 && hd.colours_used < n) n = hd.colours_used;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = hd.palette_at + i * hd.palette_entry;
    if (at + 3 > d.size()) return base::err("bmp: truncated colour table");
    pal[i * 4 + 0] = d[at + 2];
    pal[i * 4 + 1] = d[at + 1];
    pal[i * 4 + 2] = d[at + 0];
  }
  return pal;
}

// Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, so (120 + 31) / 32 * 4
// = 16 bytes.
std::uint64_t row_stride(const Header& hd) {
  return (std::uint64_t{hd.width} * hd.bpp + 31) / 32 * 4;
}

// The row pointers are used without bounds checks, so decode_bmp must first have made sure that
// every row lies inside the data.
base::Status decode_rows(std::span<const std::uint8_t> d, const Header& hd,
                         const std::vector<std::uint8_t>& pal, Image& img) {
  const std::uint64_t stride = row_stride(hd);
  const Field r(hd.masks[0]), g(hd.masks[1]), b(hd.masks[2]), a(hd.masks[3]);
  bool any_alpha = false;
  for (std::uint32_t row = 0; row < hd.height; ++row) {
    const std::uint8_t* s = d.data() + hd.pixels_at + row * stride;
    // Bottom-up files store the last row first: with 3 rows, stored row 0 goes to y = 2.
    const std::uint32_t y = hd.top_down ? row : hd.height - 1 - row;
    std::uint8_t* o = img.rgba.data() + static_cast<std::size_t>(y) * hd.width * 4;
    for (std::uint32_t x = 0; x < hd.width; ++x, o += 4) {
      if (hd.bpp <= 8) {
        const std::uint32_t bit = x * hd.bpp;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8 and takes
        // byte 1 shifted by 4, while x = 3 takes the same byte shifted by 0.
        const std::uint32_t idx = (s[bit / 8] >> (8 - hd.bpp - bit % 8)) & ((1u << hd.bpp) - 1);
        std::memcpy(o, &pal[idx * 4], 4);
      } else if (hd.bpp == 24) {
        const std::uint8_t* p = s + x * 3;
        o[0] = p[2], o[1] = p[1], o[2] = p[0], o[3] = 255;
      } else {
        const std::uint32_t px = hd.bpp == 16 ? le16(d, static_cast<std::size_t>(s - d.data()) + x * 2)
                                              : le32(d, static_cast<std::size_t>(s - d.data()) + x * 4);
        o[0] = r.get(px, 0), o[1] = g.get(px, 0), o[2] = b.get(px, 0), o[3] = a.get(px, 255);
        any_alpha = any_alpha || o[3] != 0;
      }
    }
  }
  // Many writers declare an alpha mask and leave it all zero: such a picture is meant opaque.
  if (hd.has_alpha_mask && !any_alpha) {
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
  }
  return {};
}

// RLE8 and RLE4: runs and literal groups, with end-of-line, end-of-bitmap and delta escapes.
// Pixels the stream never reaches stay transparent.
base::Status decode_rle(std::span<const std::uint8_t> d, const Header& hd,
                        const std::vector<std::uint8_t>& pal, Image& img) {
  const bool rle4 = hd.compression == BI_RLE4;
  std::uint64_t x = 0, row = 0;
  // The position advances even when the pixel falls outside, so a run that is too long is cut at
  // the right edge instead of wrapping into the next row.
  auto put = [&](std::uint32_t idx) {
    if (x < hd.width && row < hd.height) {
      const std::uint64_t y = hd.top_down ? row : hd.height - 1 - row;
      std::memcpy(img.rgba.data() + (y * hd.width + x) * 4, &pal[(idx & 0xFF) * 4], 4);
    }
    ++x;
  };
  std::size_t pos = hd.pixels_at;
  // Reaching the full height ends the picture too, so the end-of-bitmap escape may be missing
  // after the last end-of-line.
  while (row < hd.height) {
    if (pos + 2 > d.size()) return base::err("bmp: truncated pixel data");
    const std::uint32_t count = d[pos], value = d[pos + 1];
    pos += 2;
    if (count > 0) {
      // In RLE4 a run alternates the two halves of its value byte, high half first: count 3 with
      // 0x12 gives 1, 2, 1.
      for (std::uint32_t i = 0; i < count; ++i) put(rle4 ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
    } else if (value == 0) {
      x = 0;
      ++row;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (pos + 2 > d.size()) return base::err("bmp: truncated pixel data");
      // A delta moves right and onward in stored row order from the current position, without
      // returning to the row's start.
      x += d[pos];
      row += d[pos + 1];
      pos += 2;
    } else {
      const std::size_t bytes = rle4 ? (value + 1) / 2 : value;
      if (pos + bytes > d.size()) return base::err("bmp: truncated pixel data");
      for (std::uint32_t i = 0; i < value; ++i) {
        put(rle4 ? (i % 2 == 0 ? d[pos + i / 2] >> 4 : d[pos + i / 2] & 15) : d[pos + i]);
      }
      // Five RLE4 pixels take 3 bytes and one of padding. Leaving the padding out would put every
      // later pair out of step.
      pos += bytes + (bytes & 1);  // literal groups are padded to 16 bits
    }
  }
  return {};
}

}  // namespace

Result<Image> decode_bmp(std::span<const std::uint8_t> bytes) {
  Result<Header> hd = read_header(bytes);
  if (!hd) return hd.take_error();
  Result<std::vector<std::uint8_t>> pal = read_palette(bytes, *hd);
  if (!pal) return pal.take_error();
  const bool rle = hd->compression == BI_RLE8 || hd->compression == BI_RLE4;
  // Checked before allocating, so a few bytes cannot claim hundreds of megabytes.
  if (!rle && hd->pixels_at + row_stride(*hd) * hd->height > bytes.size()) {
    return base::err("bmp: truncated pixel data");
  }
  // The zero fill matters for run-length files, where skipped pixels keep it as full transparency.
  Image img{hd->width, hd->height,
            std::vector<std::uint8_t>(static_cast<std::size_t>(hd->width) * hd->height * 4, 0)};
  base::Status st = rle ? decode_rle(bytes, *hd, *pal, img) : decode_rows(bytes, *hd, *pal, img);
  if (!st) return st.take_error();
  return img;
}

}  // namespace zaza::raster::detail
