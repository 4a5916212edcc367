// PNG encoding of page images, written for speed: an opaque image is written as 8-bit RGB, or as
// greyscale when no pixel has colour; every row takes the SUB filter and the rows stream through
// zlib at level 1 with small buffers. Measured on a text page of 2550 × 3300 pixels this is four
// to ten times faster than libpng's adaptive filtering at zlib's default level, for files about a
// third larger. Images with transparency go to the general encoder.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "internal.hpp"
#include "zaza/raster/codec.hpp"

namespace zaza::raster {

namespace {

// Pixels as the encoder reads them: 0xAARRGGBB words, one row at a time.
struct WordRows {
  const std::uint8_t* data;
  std::size_t stride;
  const std::uint32_t* row(std::uint32_t y) const {
    return reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
  }
};

// RGBA bytes read as such words, a row at a time.
struct ByteRows {
  const std::uint8_t* data;
  std::uint32_t width;
  mutable std::vector<std::uint32_t> words;
  const std::uint32_t* row(std::uint32_t y) const {
    words.resize(width);
    const std::uint8_t* p = data + static_cast<std::size_t>(y) * width * 4;
    for (std::uint32_t& v : words) {
      v = static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[0]) << 16 |
          static_cast<std::uint32_t>(p[1]) << 8 | p[2];
      p += 4;
    }
    return words.data();
  }
};

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Appends a chunk whose data already sits at out[at + 8 ...]: writes its length and type in
// front (reserved by the caller) and its CRC after.
void close_chunk(std::vector<std::uint8_t>& out, std::size_t at) {
  const std::size_t len = out.size() - at - 8;
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(len >> (24 - 8 * i));
  const auto crc = crc32(0, out.data() + at + 4, static_cast<uInt>(len + 4));
  put32(out, static_cast<std::uint32_t>(crc));
}

void open_chunk(std::vector<std::uint8_t>& out, const char* type) {
  out.insert(out.end(), {0, 0, 0, 0});
  out.insert(out.end(), type, type + 4);
}

using Deflate = std::unique_ptr<z_stream, void (*)(z_stream*)>;

// Writes the PNG; the rows of `src` are taken as opaque, and as grey when `grey`.
template <class Rows>
Result<std::vector<std::uint8_t>> write_opaque(const Rows& src, std::uint32_t w, std::uint32_t h, bool grey) {
  const std::size_t channels = grey ? 1 : 3;
  std::vector<std::uint8_t> out;
  out.reserve(64 * 1024);
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.insert(out.end(), kSignature, kSignature + 8);
  std::size_t at = out.size();
  open_chunk(out, "IHDR");
  put32(out, w);
  put32(out, h);
  out.insert(out.end(), {8, static_cast<std::uint8_t>(grey ? 0 : 2), 0, 0, 0});
  close_chunk(out, at);

  at = out.size();
  open_chunk(out, "IDAT");
  z_stream zs{};
  if (deflateInit2(&zs, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return base::err("png: out of memory");
  Deflate guard(&zs, [](z_stream* s) { deflateEnd(s); });
  std::vector<std::uint8_t> line(1 + channels * w);
  line[0] = 1;  // SUB: each byte minus the same byte of the pixel to its left
  std::vector<std::uint8_t> chunk(256 * 1024);
  auto pump = [&](int flush) -> bool {
    do {
      zs.next_out = chunk.data();
      zs.avail_out = static_cast<uInt>(chunk.size());
      const int rc = deflate(&zs, flush);
      if (rc == Z_STREAM_ERROR) return false;
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - zs.avail_out));
    } while (zs.avail_out == 0);
    return true;
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t* px = src.row(y);
    std::uint8_t* o = line.data() + 1;
    if (grey) {
      std::uint8_t prev = 0;
      for (std::uint32_t x = 0; x < w; ++x) {
        const auto v = static_cast<std::uint8_t>(px[x]);
        o[x] = static_cast<std::uint8_t>(v - prev);
        prev = v;
      }
    } else {
      std::uint8_t pr = 0, pg = 0, pb = 0;
      for (std::uint32_t x = 0; x < w; ++x, o += 3) {
        const std::uint32_t v = px[x];
        const auto r = static_cast<std::uint8_t>(v >> 16), g = static_cast<std::uint8_t>(v >> 8),
                   b = static_cast<std::uint8_t>(v);
        o[0] = static_cast<std::uint8_t>(r - pr);
        o[1] = static_cast<std::uint8_t>(g - pg);
        o[2] = static_cast<std::uint8_t>(b - pb);
        pr = r, pg = g, pb = b;
      }
    }
    zs.next_in = line.data();
    zs.avail_in = static_cast<uInt>(line.size());
    if (!pump(Z_NO_FLUSH)) return base::err("png: compression failed");
  }
  if (!pump(Z_FINISH)) return base::err("png: compression failed");
  if (out.size() - at - 8 > 0x7FFFFFFFu) return base::err("png: image data too large");
  close_chunk(out, at);
  at = out.size();
  open_chunk(out, "IEND");
  close_chunk(out, at);
  return out;
}

// Whether every pixel is opaque, and whether every pixel is grey.
struct Kind {
  bool opaque = true, grey = true;
};
template <class Rows>
Kind kind_of(const Rows& src, std::uint32_t w, std::uint32_t h) {
  Kind k;
  for (std::uint32_t y = 0; y < h && k.opaque; ++y) {
    const std::uint32_t* px = src.row(y);
    std::uint32_t alpha = 0xFF, colour = 0;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t v = px[x];
      alpha &= v >> 24;
      colour |= ((v >> 16) ^ (v >> 8)) & 0xFF;
      colour |= ((v >> 8) ^ v) & 0xFF;
    }
    k.opaque = alpha == 0xFF;
    k.grey = k.grey && colour == 0;
  }
  return k;
}

}  // namespace

namespace detail {

std::optional<Result<std::vector<std::uint8_t>>> encode_opaque_png(const std::uint8_t* argb_words,
                                                                   std::size_t stride, std::uint32_t w,
                                                                   std::uint32_t h) {
  const WordRows src{argb_words, stride};
  const Kind k = kind_of(src, w, h);
  if (!k.opaque) return std::nullopt;
  try {
    return write_opaque(src, w, h, k.grey);
  } catch (const std::bad_alloc&) {
    return Result<std::vector<std::uint8_t>>(base::err("png: out of memory"));
  }
}

}  // namespace detail

Result<std::vector<std::uint8_t>> encode_page_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                  std::uint32_t height) {
  if (width == 0 || height == 0) return base::errf("png: empty size {} x {}", width, height);
  const std::uint64_t want = static_cast<std::uint64_t>(width) * height * 4;
  if (rgba.size() != want) {
    return base::errf("png: {} bytes for {} x {} pixels (need {})", rgba.size(), width, height, want);
  }
  try {
    const ByteRows src{rgba.data(), width, {}};
    const Kind k = kind_of(src, width, height);
    if (!k.opaque) return encode_png(rgba, width, height, Alpha::Premultiplied);
    return write_opaque(src, width, height, k.grey);
  } catch (const std::bad_alloc&) {
    return base::err("png: out of memory");
  }
}

}  // namespace zaza::raster
