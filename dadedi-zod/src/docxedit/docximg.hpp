// Picture layout and effects: the picture-format op string (size, crop, wrap, position, flips,
// colour effects, border, alternative text), applied to a picture of a paragraph both in the
// drawing XML kept for saving and in the decoded pixels shown by the preview.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "layout/model.hpp"

namespace dadedi_zod::docximg {

struct ImgBorder {
  bool remove = false;
  Rgb color{};
  std::uint32_t width = 12700;  // EMU
};

struct ImgFmt {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;  // EMU
  std::optional<std::string> alt;
  std::optional<ImgBorder> border;
  std::optional<std::array<std::uint32_t, 4>> crop;  // l, t, r, b in thousandths of the visible side
  std::optional<bool> gray;
  std::optional<std::string> wrap;  // inline, square, tight, topbottom, behind, front
  std::optional<std::pair<std::int64_t, std::int64_t>> pos;  // EMU from the page
  std::optional<bool> fliph, flipv;
  bool reset = false;
  std::optional<std::int32_t> bright, contrast, transp;
};

// Never fails: unknown keys and malformed values are passed over.
ImgFmt parse(std::string_view text);
// Picture k of the paragraph: its drawing XML among the paragraph's objects, then its pixels.
// An index beyond the pictures changes nothing.
void apply(Para& para, std::uint64_t k, const ImgFmt& fmt);
std::string apply_xml(std::string_view xml, const ImgFmt& fmt);
void apply_pixels(ParaImg& img, const ImgFmt& fmt);
// An inline drawing turned into an anchored one (unchanged without "<wp:inline").
std::string to_anchor(std::string_view xml);

// Text helpers; a tag matches only where its name is followed by a space, '/' or '>'.
struct Range {
  std::size_t start = 0, end = 0;
};
std::optional<Range> body_range(std::string& s, std::string_view tag);
std::size_t drop_el(std::string& s, std::string_view name, std::size_t start, std::size_t end);
void set_attr(std::string& s, std::string_view tag, std::string_view name, std::string_view value);
std::optional<std::string> attr(std::string_view start_tag, std::string_view name);

}  // namespace dadedi_zod::docximg
