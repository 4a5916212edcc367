// TIFF decoding from memory through libtiff's RGBA reader, with per-file error handlers (nothing
// is printed) and a cap on libtiff's own allocations.
#include <tiffio.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "internal.hpp"

namespace zaza::raster::detail {

namespace {

using Tiff = resource<TIFF, TIFFClose>;
using TiffOptions = resource<TIFFOpenOptions, TIFFOpenOptionsFree>;

// libtiff's largest single buffer (a strip or tile of compressed or decoded data).
constexpr tmsize_t kMaxTiffAlloc = 512 << 20;

constexpr const char* kSourceName = "memory";

struct Source {
  std::span<const std::uint8_t> data;
  std::uint64_t pos = 0;
};

tsize_t read_proc(thandle_t h, tdata_t buf, tsize_t n) {
  auto* s = static_cast<Source*>(h);
  if (n <= 0 || s->pos >= s->data.size()) return 0;
  const std::uint64_t k = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), s->data.size() - s->pos);
  std::memcpy(buf, s->data.data() + s->pos, k);
  s->pos += k;
  return static_cast<tsize_t>(k);
}

tsize_t write_proc(thandle_t, tdata_t, tsize_t) {
  return -1;
}

toff_t seek_proc(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<Source*>(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR)
    base = s->pos;
  else if (whence == SEEK_END)
    base = s->data.size();
  else if (whence != SEEK_SET)
    return static_cast<toff_t>(-1);
  // Offsets are unsigned; a wrap-around sum is a seek before the start.
  const std::uint64_t to = base + off;
  if (to < base && whence != SEEK_SET) return static_cast<toff_t>(-1);
  s->pos = to;
  return to;
}

int close_proc(thandle_t) {
  return 0;
}
toff_t size_proc(thandle_t h) {
  return static_cast<Source*>(h)->data.size();
}
int map_proc(thandle_t, tdata_t*, toff_t*) {
  return 0;
}
void unmap_proc(thandle_t, tdata_t, toff_t) {}

// Keeps libtiff's first error message; warnings are dropped.
int on_error(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* text = static_cast<std::string*>(user);
  if (text->empty()) {
    char buf[256];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    // Some messages start with the name the file was opened under.
    std::string_view msg = buf;
    if (msg.starts_with(kSourceName) && msg.substr(std::strlen(kSourceName)).starts_with(": ")) {
      msg.remove_prefix(std::strlen(kSourceName) + 2);
    }
    *text = msg;
  }
  return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

base::Error tiff_error(const std::string& text, const char* fallback) {
  return base::errf("tiff: {}", text.empty() ? std::string(fallback) : lower_first(text));
}

}  // namespace

Result<Image> decode_tiff(std::span<const std::uint8_t> bytes) {
  Source src{bytes};
  std::string error;
  TiffOptions options(TIFFOpenOptionsAlloc());
  if (!options) return base::err("tiff: out of memory");
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxTiffAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &error);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, nullptr);
  // "m": never map the file (the bytes are already in memory and read-only).
  Tiff tif(TIFFClientOpenExt(kSourceName, "rm", &src, read_proc, write_proc, seek_proc, close_proc, size_proc,
                             map_proc, unmap_proc, options.get()));
  if (!tif) return tiff_error(error, "not a readable tiff file");

  std::uint32_t w = 0, h = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h)) {
    return tiff_error(error, "no image size");
  }
  if (w == 0 || h == 0) return base::err("tiff: empty image");
  if (!within_image_caps(w, h)) return too_large("tiff", w, h);
  char why[1024] = {};
  if (!TIFFRGBAImageOK(tif.get(), why)) {
    return tiff_error(why, "unsupported image layout");
  }
  // libtiff writes 32-bit words (A B G R from the high byte down) into the picture's own bytes,
  // which are then turned into R G B A in place: no second buffer of the picture's size.
  Image img{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  static_assert(alignof(std::max_align_t) >= alignof(std::uint32_t));
  if (!TIFFReadRGBAImageOriented(tif.get(), w, h, reinterpret_cast<std::uint32_t*>(img.rgba.data()),
                                 ORIENTATION_TOPLEFT, 1)) {
    return tiff_error(error, "corrupt data");
  }
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    std::uint32_t v;
    std::memcpy(&v, img.rgba.data() + i, 4);
    img.rgba[i] = static_cast<std::uint8_t>(TIFFGetR(v));
    img.rgba[i + 1] = static_cast<std::uint8_t>(TIFFGetG(v));
    img.rgba[i + 2] = static_cast<std::uint8_t>(TIFFGetB(v));
    img.rgba[i + 3] = static_cast<std::uint8_t>(TIFFGetA(v));
  }
  // libtiff hands back associated (premultiplied) alpha.
  demultiply(img.rgba);
  return img;
}

}  // namespace zaza::raster::detail
