// Format detection, the decode and encode entry points, and the C++ side of the libpng and
// libjpeg codecs (callbacks that never throw into C).
#include "zaza/raster/codec.hpp"
#include "zaza/raster/header_size.hpp"

#include <algorithm>
#include <new>

#include "codec_c.h"
#include "internal.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/ascii.hpp"

namespace zaza::raster {

namespace {

// Recognises image data by its leading bytes, decodes it to an Image, and encodes PNG and JPEG. A
// decode goes from detect_format to either a detail decoder or decode_c, which lends the C
// decoders the image's pixel vector through alloc_pixels. Encoding checks the buffer length
// against the size first, then collects the file bytes through append_bytes. declared_size stands
// apart: it reads dimensions from the header without decoding pixels.
constexpr zr_limits kLimits{kMaxImageSide, kMaxImagePixels};
// JPEG's frame header has 16-bit sizes and libjpeg refuses more than this.
constexpr std::uint32_t kJpegMaxSide = 65500;

// Header fields read within the bytes; 0 past the end.
std::uint32_t le32_at(std::span<const std::uint8_t> b, std::uint64_t at) {
  // Fewer than four bytes left reads as 0, so a caller that must tell a missing field from a real
  // 0 checks the length itself, as declared_size does.
  if (at + 4 > b.size()) return 0;
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t le16_at(std::span<const std::uint8_t> b, std::uint64_t at) {
  if (at + 2 > b.size()) return 0;
  // The low byte comes first: bytes 2C 01 give 300.
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t be32_at(std::span<const std::uint8_t> b, std::uint64_t at) {
  if (at + 4 > b.size()) return 0;
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
std::uint16_t be16_at(std::span<const std::uint8_t> b, std::uint64_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// ctx is the vector that receives the pixels. The returned pointer holds only until that vector is
// next resized, and a failed allocation becomes null because an exception must not cross C frames.
unsigned char* alloc_pixels(void* ctx, std::size_t size) noexcept {
  auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
  try {
    v->resize(size);
    return v->data();
  } catch (...) {
    return nullptr;
  }
}

int append_bytes(void* ctx, const unsigned char* data, std::size_t size) noexcept {
  auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
  try {
    v->insert(v->end(), data, data + size);
    return 1;
  } catch (...) {
    return 0;
  }
}

using CDecoder = int (*)(const unsigned char*, std::size_t, zr_limits, zr_alloc_fn, void*, std::uint32_t*,
                         std::uint32_t*, char*, std::size_t);

// Shared by both C decoders: 1 means success, 2 means the size is over kLimits, and anything else
// is a failure described in err.
Result<Image> decode_c(std::span<const std::uint8_t> bytes, CDecoder fn, std::string_view name) {
  Image img;
  // Zeroed so that a decoder which fails without writing a message leaves empty text, reported
  // below as corrupt data.
  char err[200] = {};
  const int rc = fn(bytes.data(), bytes.size(), kLimits, alloc_pixels, &img.rgba, &img.width, &img.height, err,
                    sizeof err);
  if (rc == 2) return detail::too_large(name, img.width, img.height);
  if (rc != 1) {
    const std::string_view text(err);
    // libjpeg's messages carry their own "jpeg: " prefix.
    if (text.starts_with(fmt::format("{}: ", name))) return base::err(std::string(text));
    return base::errf("{}: {}", name, text.empty() ? "corrupt data" : text);
  }
  return img;
}

Result<Image> decode_png(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return base::err("png: empty data");
  return decode_c(bytes, zr_png_decode, "png");
}

Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return base::err("jpeg: empty data");
  return decode_c(bytes, zr_jpeg_decode, "jpeg");
}

}  // namespace

namespace detail {

// Looks at the second letter to spot acronyms: "Invalid" becomes "invalid", while "TIFF" stays.
std::string lower_first(std::string text) {
  if (!text.empty() && zaza::base::is_ascii_upper(text[0]) &&
      !(text.size() > 1 && zaza::base::is_ascii_upper(text[1]))) {
    text[0] = zaza::base::ascii_lower(text[0]);
  }
  return text;
}

// The sides are tested before the product, so by the time w * h is evaluated both factors are
// small enough not to overflow 64 bits.
bool within_image_caps(std::uint64_t w, std::uint64_t h) {
  return w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

base::Error too_large(std::string_view format, std::uint64_t w, std::uint64_t h) {
  return base::errf("{}: image too large ({} x {} pixels)", format, w, h);
}

}  // namespace detail

// Compares at most four bytes, so a match says nothing about the rest of the data. Input shorter
// than a signature simply fails to match it, and empty input gives nullopt.
std::optional<Format> detect_format(std::span<const std::uint8_t> b) {
  auto starts = [&](std::initializer_list<std::uint8_t> sig) {
    return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin());
  };
  if (starts({0x89, 'P', 'N', 'G'})) return Format::Png;
  if (starts({0xFF, 0xD8})) return Format::Jpeg;
  if (starts({'G', 'I', 'F', '8'})) return Format::Gif;
  if (starts({'B', 'M'})) return Format::Bmp;
  if (starts({'I', 'I', 0x2A, 0x00}) || starts({'M', 'M', 0x00, 0x2A})) return Format::Tiff;
  return std::nullopt;
}

std::string_view format_name(Format format) {
  switch (format) {
    case Format::Png: return "png";
    case Format::Jpeg: return "jpeg";
    case Format::Gif: return "gif";
    case Format::Bmp: return "bmp";
    case Format::Tiff: return "tiff";
  }
  return "image";
}

// Returns what the header claims, with no check against the image caps and possibly with zero
// sides. TIFF, unknown formats and headers cut short give nullopt.
std::optional<std::pair<std::uint64_t, std::uint64_t>> declared_size(std::span<const std::uint8_t> b) {
  using Size = std::pair<std::uint64_t, std::uint64_t>;
  const auto fmt = detect_format(b);
  if (!fmt) return std::nullopt;
  switch (*fmt) {
    case Format::Png:
      // The 8-byte signature and the first chunk's length and type take 16 bytes; IHDR then starts
      // with width and height.
      if (b.size() >= 24) return Size{be32_at(b, 16), be32_at(b, 20)};
      return std::nullopt;
    case Format::Gif:
      if (b.size() >= 10) return Size{le16_at(b, 6), le16_at(b, 8)};
      return std::nullopt;
    case Format::Bmp:
      // The info header follows the 14-byte file header and begins with its own size. From 40
      // bytes up, width and height are 32-bit fields at 18 and 22.
      if (b.size() >= 26 && le32_at(b, 14) >= 40) {
        // A negative height marks rows stored top-down. Widening to 64 bits before negating lets
        // even -2147483648 turn positive without overflow.
        const std::int64_t h = static_cast<std::int32_t>(le32_at(b, 22));
        return Size{le32_at(b, 18) & 0x7FFFFFFFu, std::uint64_t(h < 0 ? -h : h)};
      }
      return std::nullopt;
    case Format::Jpeg: {
      // Walk the markers to the first start-of-frame.
      std::uint64_t at = 2;
      // Nine bytes reach through the width of a frame header: marker 2, length 2, precision 1,
      // height 2, width 2.
      while (at + 9 <= b.size()) {
        if (b[at] != 0xFF) return std::nullopt;
        const std::uint8_t m = b[at + 1];
        // Extra FF bytes may pad the space before a marker, so move one byte and look again.
        if (m == 0xFF) {
          ++at;
          continue;
        }
        // C4, C8 and CC fall inside the range but do not start a frame.
        const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        // JPEG stores height before width, hence the swapped offsets.
        if (sof) return Size{be16_at(b, at + 7), be16_at(b, at + 5)};
        // These markers stand alone, with no length field to skip by.
        if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
          at += 2;
          continue;
        }
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // leads to 20. Even a length of 0 advances by 2, so the walk ends.
        at += 2 + std::uint64_t(be16_at(b, at + 2));
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

Result<Image> decode(std::span<const std::uint8_t> bytes) {
  const std::optional<Format> format = detect_format(bytes);
  if (!format) return base::err(bytes.empty() ? "empty image data" : "unknown image format");
  return decode(bytes, *format);
}

// Trusts the caller's format and does not look at the signature. The catch covers allocations made
// in the C++ decoders, such as decode_gif's pixel buffer.
Result<Image> decode(std::span<const std::uint8_t> bytes, Format format) {
  try {
    switch (format) {
      case Format::Png: return decode_png(bytes);
      case Format::Jpeg: return decode_jpeg(bytes);
      case Format::Gif: return detail::decode_gif(bytes);
      case Format::Bmp: return detail::decode_bmp(bytes);
      case Format::Tiff: return detail::decode_tiff(bytes);
    }
  } catch (const std::bad_alloc&) {
    return base::errf("{}: out of memory", format_name(format));
  }
  return base::err("unknown image format");
}

Result<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height, Alpha alpha) {
  if (width == 0 || height == 0) return base::errf("png: empty size {} x {}", width, height);
  // Widened before multiplying: in 32 bits, 65536 x 65536 would wrap to 0 and match an empty
  // buffer.
  const std::uint64_t want = static_cast<std::uint64_t>(width) * height * 4;
  if (rgba.size() != want) {
    return base::errf("png: {} bytes for {} x {} pixels (need {})", rgba.size(), width, height, want);
  }
  try {
    std::vector<std::uint8_t> straight;
    std::span<const std::uint8_t> rows = rgba;
    if (alpha == Alpha::Premultiplied) {
      bool opaque = true;
      // Starts at the first alpha byte and stops at the first one below 255. Opaque pixels are the
      // same in both alpha forms, so a fully opaque picture needs no copy.
      for (std::size_t i = 3; i < rgba.size() && opaque; i += 4) opaque = rgba[i] == 255;
      if (!opaque) {
        // demultiply works in place and the input is read-only, so it gets a copy. rows then
        // points into straight, which must stay alive until the encoder returns.
        straight.assign(rgba.begin(), rgba.end());
        demultiply(straight);
        rows = straight;
      }
    }
    std::vector<std::uint8_t> out;
    char err[200] = {};
    if (!zr_png_encode(rows.data(), width, height, append_bytes, &out, err, sizeof err)) {
      return base::errf("png: {}", err);
    }
    return out;
  } catch (const std::bad_alloc&) {
    return base::err("png: out of memory");
  }
}

Result<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                              std::uint32_t height, int quality) {
  if (width == 0 || height == 0) return base::errf("jpeg: empty size {} x {}", width, height);
  const std::uint64_t want = static_cast<std::uint64_t>(width) * height * 3;
  if (rgb.size() != want) {
    return base::errf("jpeg: {} bytes for {} x {} pixels (need {})", rgb.size(), width, height, want);
  }
  if (width > kJpegMaxSide || height > kJpegMaxSide) {
    return base::errf("jpeg: {} x {} pixels is over the format's limit", width, height);
  }
  try {
    std::vector<std::uint8_t> out;
    char err[200] = {};
    // Out-of-range quality is clamped, not refused: 0 becomes 1 and 150 becomes 100.
    if (!zr_jpeg_encode(rgb.data(), width, height, base::clamp_lo_hi(quality, 1, 100), append_bytes, &out,
                        err, sizeof err)) {
      // The message is passed on without adding a prefix, since libjpeg's text already has one.
      return base::err(err[0] ? std::string(err) : std::string("jpeg: encoding failed"));
    }
    return out;
  } catch (const std::bad_alloc&) {
    return base::err("jpeg: out of memory");
  }
}

}  // namespace zaza::raster
