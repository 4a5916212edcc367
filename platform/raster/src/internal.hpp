// Pieces shared by the files of the raster library and kept out of its public headers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sizing.hpp"
#include "zaza/raster/image.hpp"

namespace zaza::raster::detail {

// One-line owning types for C handles: resource<T, destroy>.
template <auto P>
struct FunctionWrapper {
  template <class T>
  void operator()(T* p) const {
    P(p);
  }
};
template <class T, auto P>
using resource = std::unique_ptr<T, FunctionWrapper<P>>;

// Library messages start with a capital; ours are lower case (acronyms such as "TIFF" are kept).
std::string lower_first(std::string text);

Result<Image> decode_bmp(std::span<const std::uint8_t> bytes);
Result<Image> decode_gif(std::span<const std::uint8_t> bytes);
Result<Image> decode_tiff(std::span<const std::uint8_t> bytes);

// The page PNG of 0xAARRGGBB words (rows `stride` bytes apart); nothing when some pixel is not
// opaque (the caller encodes those with encode_png).
std::optional<Result<std::vector<std::uint8_t>>> encode_opaque_png(const std::uint8_t* argb_words,
                                                                   std::size_t stride, std::uint32_t w,
                                                                   std::uint32_t h);
// The same, written through the pixels' own memory: they are overwritten (filtered rows, then
// the compressed bytes) unless nothing is returned, when they are left as they were.
std::optional<Result<std::vector<std::uint8_t>>> encode_opaque_png_in_place(std::uint8_t* argb_words,
                                                                            std::size_t stride, std::uint32_t w,
                                                                            std::uint32_t h);

// The state of a PagePngWriter (page_png.cpp) and its step over a band's rows of 0xAARRGGBB
// words (the canvas side is in canvas.cpp).
struct PageWriterState;
Result<bool> add_page_rows(PageWriterState& state, const std::uint8_t* argb_words, std::size_t stride,
                           std::uint32_t w, std::uint32_t rows);

}  // namespace zaza::raster::detail
