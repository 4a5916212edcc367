// PNG encoding of page images, written for speed: an opaque image is written as 8-bit RGB, or as
// greyscale when no pixel has colour, and every row takes the SUB filter. A whole page goes
// through libdeflate in one piece (zlib at level 1, streamed, where libdeflate is not built, as in
// the WebAssembly engine: other bytes, the same pixels); a canvas's page is filtered in the
// canvas's own memory, so it needs no second page-sized buffer. A page painted band by band
// (PagePngWriter) streams its rows through zlib at level 1 instead. Images with transparency go
// to the general encoder.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#ifdef ZAZA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "internal.hpp"
#include "zaza/raster/canvas.hpp"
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

// Whether every pixel is opaque, and whether every pixel is grey.
struct Kind {
  bool opaque = true, grey = true;
};

// The pixels seen so far, two 0xAARRGGBB words at a time: their AND (for the alpha bytes) and
// the OR of each red against green and green against blue.
struct Scan {
  std::uint64_t alpha = ~std::uint64_t{0}, colour = 0;
  void take(std::uint64_t two) {
    alpha &= two;
    colour |= two ^ (two >> 8);
  }
  // A lone pixel, beside an opaque white one.
  void take_one(std::uint32_t v) { take(v | 0xFFFFFFFF00000000u); }
  Kind kind() const {
    return {(alpha & 0xFF000000FF000000u) == 0xFF000000FF000000u, (colour & 0x0000FFFF0000FFFFu) == 0};
  }
};

template <class Rows>
Kind kind_of(const Rows& src, std::uint32_t w, std::uint32_t h) {
  Scan scan;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t* px = src.row(y);
    std::uint32_t x = 0;
    for (; x + 2 <= w; x += 2) {
      std::uint64_t v;
      std::memcpy(&v, px + x, 8);
      scan.take(v);
    }
    if (x < w) scan.take_one(px[x]);
    if (!scan.kind().opaque) break;
  }
  return scan.kind();
}

// Bytes of one filtered row: the filter type, then a byte (grey) or three (RGB) a pixel.
std::size_t line_bytes(std::uint32_t w, bool grey) {
  return 1 + (grey ? 1 : 3) * static_cast<std::size_t>(w);
}

// Each byte of a minus the same byte of b, modulo 256, eight bytes at once.
std::uint64_t byte_difference(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  return ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh);
}

// Writes row `px` SUB-filtered to `line` (line_bytes long), and takes its pixels into `scan`
// when given. `line` may start inside the row's own words, no later than the row: every pixel is
// read before the bytes written for it, and those never reach past it.
void filter_row(const std::uint32_t* px, std::uint32_t w, bool grey, std::uint8_t* line, Scan* scan = nullptr) {
  std::uint8_t* o = line + 1;
  if (grey) {
    std::uint32_t prev = 0;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t v = px[x];
      if (scan) scan->take_one(v);
      *o++ = static_cast<std::uint8_t>(v - prev);
      prev = v;
    }
  } else {
    // Two pixels a step: both differences in one word, then their six colour bytes.
    std::uint64_t prev = 0;
    for (std::uint32_t x = 0; x < w; x += 2, o += 6) {
      std::uint64_t v = px[x];
      const bool pair = x + 1 < w;
      if (pair) v |= static_cast<std::uint64_t>(px[x + 1]) << 32;
      if (scan) scan->take(pair ? v : v | 0xFFFFFFFF00000000u);
      const std::uint64_t d = byte_difference(v, v << 32 | prev);
      prev = v >> 32;
      o[0] = static_cast<std::uint8_t>(d >> 16);
      o[1] = static_cast<std::uint8_t>(d >> 8);
      o[2] = static_cast<std::uint8_t>(d);
      if (!pair) break;
      o[3] = static_cast<std::uint8_t>(d >> 48);
      o[4] = static_cast<std::uint8_t>(d >> 40);
      o[5] = static_cast<std::uint8_t>(d >> 32);
    }
  }
  line[0] = 1;  // SUB: each byte minus the same byte of the pixel to its left
}

// The signature and IHDR, and the IDAT chunk opened; returns where IDAT starts.
std::size_t open_png(std::vector<std::uint8_t>& out, std::uint32_t w, std::uint32_t h, bool grey) {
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
  return at;
}

// Closes the IDAT chunk opened at `at` and ends the file.
Result<std::vector<std::uint8_t>> close_png(std::vector<std::uint8_t> out, std::size_t at) {
  if (out.size() - at - 8 > 0x7FFFFFFFu) return base::err("png: image data too large");
  close_chunk(out, at);
  at = out.size();
  open_chunk(out, "IEND");
  close_chunk(out, at);
  return out;
}

// Deflates all that is at zs.next_in, appending the output to `out` through `chunk`; false on a
// zlib error, or when the stream did not end at Z_FINISH.
bool pump(z_stream& zs, int flush, std::vector<std::uint8_t>& chunk, std::vector<std::uint8_t>& out) {
  int rc = Z_OK;
  do {
    zs.next_out = chunk.data();
    zs.avail_out = static_cast<uInt>(chunk.size());
    rc = deflate(&zs, flush);
    if (rc == Z_STREAM_ERROR) return false;
    out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - zs.avail_out));
  } while (zs.avail_out == 0);
  return flush != Z_FINISH || rc == Z_STREAM_END;
}

// Bytes after the compressed data: IDAT's CRC and the IEND chunk.
constexpr std::size_t kTail = 4 + 12;

#ifdef ZAZA_HAVE_LIBDEFLATE
// libdeflate's level 2: on text pages at 300 pixels an inch it was both faster (by about a
// sixth) and smaller (by about a tenth) than zlib's level 1 and than its own levels 1 and 3–6.
constexpr int kLevel = 2;

using Compressor = detail::resource<libdeflate_compressor, libdeflate_free_compressor>;

// Appends the zlib stream of `rows` to `out`. The compressed bytes are first written to `spare`
// (memory the caller no longer needs) when they fit there, else to a buffer of their bound.
bool deflate_rows(std::span<const std::uint8_t> rows, std::span<std::uint8_t> spare, std::vector<std::uint8_t>& out) {
  const Compressor c(libdeflate_alloc_compressor(kLevel));
  if (!c) throw std::bad_alloc();
  auto append = [&](const std::uint8_t* z, std::size_t n) {
    out.reserve(out.size() + n + kTail);  // exactly: kept images hold no spare capacity
    out.insert(out.end(), z, z + n);
  };
  if (!spare.empty()) {
    if (const std::size_t n = libdeflate_zlib_compress(c.get(), rows.data(), rows.size(), spare.data(), spare.size())) {
      append(spare.data(), n);
      return true;
    }
  }
  const std::size_t bound = libdeflate_zlib_compress_bound(c.get(), rows.size());
  // Not value-initialised: only the pages written to are touched.
  const std::unique_ptr<std::uint8_t[]> z(new std::uint8_t[bound]);
  const std::size_t n = libdeflate_zlib_compress(c.get(), rows.data(), rows.size(), z.get(), bound);
  if (n == 0) return false;
  append(z.get(), n);
  return true;
}
#else
bool deflate_rows(std::span<const std::uint8_t> rows, std::span<std::uint8_t>, std::vector<std::uint8_t>& out) {
  z_stream zs{};
  if (deflateInit2(&zs, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  const detail::resource<z_stream, deflateEnd> guard(&zs);
  std::vector<std::uint8_t> chunk(256 * 1024);
  const std::uint8_t* in = rows.data();
  std::size_t left = rows.size();
  for (;;) {
    // avail_in is 32 bits: a large page goes in by pieces.
    const std::size_t piece = std::min<std::size_t>(left, std::size_t{1} << 30);
    zs.next_in = const_cast<std::uint8_t*>(in);
    zs.avail_in = static_cast<uInt>(piece);
    in += piece;
    left -= piece;
    if (!pump(zs, left == 0 ? Z_FINISH : Z_NO_FLUSH, chunk, out)) return false;
    if (left == 0) return true;
  }
}
#endif

// The PNG of filtered rows (line_bytes(w, grey) × h bytes at `rows`).
Result<std::vector<std::uint8_t>> write_filtered(std::span<const std::uint8_t> rows, std::span<std::uint8_t> spare,
                                                 std::uint32_t w, std::uint32_t h, bool grey) {
  std::vector<std::uint8_t> out;
  out.reserve(64);
  const std::size_t at = open_png(out, w, h, grey);
  if (!deflate_rows(rows, spare, out)) return base::err("png: compression failed");
  return close_png(std::move(out), at);
}

// Writes the PNG; the rows of `src` are taken as opaque, and as grey when `grey`. The filtered
// rows go to a buffer of their own.
template <class Rows>
Result<std::vector<std::uint8_t>> write_opaque(const Rows& src, std::uint32_t w, std::uint32_t h, bool grey) {
  const std::size_t line = line_bytes(w, grey);
  const std::unique_ptr<std::uint8_t[]> rows(new std::uint8_t[line * h]);
  for (std::uint32_t y = 0; y < h; ++y) filter_row(src.row(y), w, grey, rows.get() + y * line);
  return write_filtered({rows.get(), line * h}, {}, w, h, grey);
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

std::optional<Result<std::vector<std::uint8_t>>> encode_opaque_png_in_place(std::uint8_t* argb_words,
                                                                            std::size_t stride, std::uint32_t w,
                                                                            std::uint32_t h) {
  const WordRows src{argb_words, stride};
  const Kind k = kind_of(src, w, h);
  if (!k.opaque) return std::nullopt;
  // Row y is written from y × line on, which is never after where its pixels start (line is at
  // most 3w + 1 ≤ 4w ≤ stride), and filter_row reads each pixel before writing over it: the
  // filtered rows take the front of the pixels, and what follows them is free for the compressed
  // bytes.
  const std::size_t line = line_bytes(w, k.grey);
  for (std::uint32_t y = 0; y < h; ++y) filter_row(src.row(y), w, k.grey, argb_words + y * line);
  const std::size_t used = line * h;
  try {
    return write_filtered({argb_words, used}, {argb_words + used, stride * h - used}, w, h, k.grey);
  } catch (const std::bad_alloc&) {
    return Result<std::vector<std::uint8_t>>(base::err("png: out of memory"));
  }
}

struct PageWriterState {
  std::uint32_t w = 0, h = 0;
  bool grey = false;
  std::uint32_t rows_done = 0;
  std::vector<std::uint8_t> out;
  std::size_t idat_at = 0;
  // Raw deflate: the zlib header and the Adler-32 trailer are written here, the checksum taken
  // with libdeflate's where it is built (zlib's took a twentieth of a page's time).
  z_stream zs{};
  bool zs_open = false;
  std::uint32_t adler = 1;
  std::vector<std::uint8_t> line;
  std::vector<std::uint8_t> chunk;

  ~PageWriterState() {
    if (zs_open) deflateEnd(&zs);
  }
  bool pump(int flush) { return raster::pump(zs, flush, chunk, out); }
  void checksum(std::span<const std::uint8_t> bytes) {
#ifdef ZAZA_HAVE_LIBDEFLATE
    adler = libdeflate_adler32(adler, bytes.data(), bytes.size());
#else
    adler = static_cast<std::uint32_t>(adler32(adler, bytes.data(), static_cast<uInt>(bytes.size())));
#endif
  }
};

Result<bool> add_page_rows(PageWriterState& st, const std::uint8_t* argb_words, std::size_t stride, std::uint32_t w,
                           std::uint32_t rows) {
  if (w != st.w) return base::errf("png: a band {} pixels wide in a page {} wide", w, st.w);
  if (rows > st.h - st.rows_done) return base::err("png: more rows than the page has");
  const WordRows src{argb_words, stride};
  Scan scan;
  try {
    for (std::uint32_t y = 0; y < rows; ++y) {
      filter_row(src.row(y), w, st.grey, st.line.data(), &scan);
      st.checksum(st.line);
      st.zs.next_in = st.line.data();
      st.zs.avail_in = static_cast<uInt>(st.line.size());
      if (!st.pump(Z_NO_FLUSH)) return base::err("png: compression failed");
    }
  } catch (const std::bad_alloc&) {
    return base::err("png: out of memory");
  }
  st.rows_done += rows;
  const Kind k = scan.kind();
  return k.opaque && (k.grey || !st.grey);
}

}  // namespace detail

PagePngWriter::PagePngWriter(std::unique_ptr<detail::PageWriterState> state) : state_(std::move(state)) {}
PagePngWriter::PagePngWriter(PagePngWriter&&) noexcept = default;
PagePngWriter& PagePngWriter::operator=(PagePngWriter&&) noexcept = default;
PagePngWriter::~PagePngWriter() = default;

Result<PagePngWriter> PagePngWriter::start(std::uint32_t width, std::uint32_t height, bool grey) {
  if (width == 0 || height == 0 || width > kMaxCanvasSide || height > kMaxCanvasSide ||
      static_cast<std::uint64_t>(width) * height > kMaxCanvasPixels) {
    return base::errf("png: page size {} x {} out of range", width, height);
  }
  try {
    auto st = std::make_unique<detail::PageWriterState>();
    st->w = width;
    st->h = height;
    st->grey = grey;
    st->line.resize(line_bytes(width, grey));
    st->chunk.resize(256 * 1024);
    st->out.reserve(64 * 1024);
    st->idat_at = open_png(st->out, width, height, grey);
    st->out.insert(st->out.end(), {0x78, 0x01});  // deflate, 32 KB window, fastest level
    if (deflateInit2(&st->zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return base::err("png: out of memory");
    st->zs_open = true;
    return PagePngWriter(std::move(st));
  } catch (const std::bad_alloc&) {
    return base::err("png: out of memory");
  }
}

Result<std::vector<std::uint8_t>> PagePngWriter::finish() {
  detail::PageWriterState& st = *state_;
  if (st.rows_done != st.h) return base::errf("png: {} of {} rows written", st.rows_done, st.h);
  try {
    st.zs.next_in = nullptr;
    st.zs.avail_in = 0;
    if (!st.pump(Z_FINISH)) return base::err("png: compression failed");
    put32(st.out, st.adler);
    auto png = close_png(std::move(st.out), st.idat_at);
    // Kept images hold no spare capacity.
    if (png) png->shrink_to_fit();
    return png;
  } catch (const std::bad_alloc&) {
    return base::err("png: out of memory");
  }
}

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
