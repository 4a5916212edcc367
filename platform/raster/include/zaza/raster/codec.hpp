// Image codecs from memory: PNG, JPEG, GIF, BMP and TIFF decoding to RGBA, PNG and JPEG encoding.
// Hostile input is expected: every declared size is checked against the caps of image.hpp before
// allocating, and damaged data gives an error text (short, lower case, shown to the user as is).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zaza/base/result.hpp"
#include "zaza/raster/image.hpp"

namespace zaza::raster {

enum class Format : std::uint8_t { Png, Jpeg, Gif, Bmp, Tiff };

// The format named by the leading bytes: 89 "PNG" (4 bytes), FF D8 (2), "GIF8" (4), "BM" (2),
// "II" 2A 00 or "MM" 00 2A (4). Nothing for anything else.
std::optional<Format> detect_format(std::span<const std::uint8_t> bytes);
// "png", "jpeg", "gif", "bmp", "tiff".
std::string_view format_name(Format format);

// Decodes the first image of the file to straight RGBA (see image.hpp):
// - PNG: every colour type and depth, tRNS and interlacing; 16-bit samples keep their high byte;
//   gamma and colour-profile chunks are not applied.
// - JPEG: grey, YCbCr, RGB, CMYK and YCCK (Adobe-inverted CMYK recognised); the EXIF orientation
//   is not applied. A file whose image data ends early fails.
// - GIF: the first frame on its logical screen (transparent elsewhere), with its transparent
//   colour; interlaced rows put back in order.
// - BMP: 1, 4, 8, 16, 24 and 32 bits per pixel, BI_RGB, BI_BITFIELDS (alpha mask honoured),
//   RLE8 and RLE4, bottom-up and top-down; 32-bit BI_RGB is opaque.
// - TIFF: the first directory through libtiff's RGBA reader (any layout libtiff can read).
// The format comes from the content, or is given; a given format that the content contradicts
// is decoded as given and fails there.
Result<Image> decode(std::span<const std::uint8_t> bytes);
Result<Image> decode(std::span<const std::uint8_t> bytes, Format format);

// PNG of width × height RGBA pixels: colour type RGBA, 8 bits, no interlace, no ancillary
// chunks, libpng's default filtering and compression, so equal pixels give equal bytes.
// Premultiplied input is demultiplied first. Fails on a zero size or a byte count other than
// width × height × 4.
Result<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height, Alpha alpha);

// PNG of a page or tile for display, written fast: an opaque image as 8-bit RGB, or greyscale
// when no pixel has colour, with the SUB filter on every row, deflated with libdeflate (zlib at
// level 1 in the WebAssembly build, whose bytes differ); an image with transparency as
// encode_png writes it. Equal pixels give equal bytes in a build. Fails as encode_png.
Result<std::vector<std::uint8_t>> encode_page_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                  std::uint32_t height);

// Baseline JFIF of width × height RGB pixels (3 bytes a pixel, see drop_alpha and on_white) at
// the given quality, held between 1 and 100; libjpeg's default tables and 4:2:0 chroma
// subsampling. Fails on a zero size, a byte count other than width × height × 3, or a size over
// JPEG's 65,500 pixels a side.
Result<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                              std::uint32_t height, int quality);

}  // namespace zaza::raster
