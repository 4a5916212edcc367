// Shapes in the body of a DOCX package: a floating preset shape, text box, WordArt title or
// drawing canvas inserted into a paragraph from a JSON request, and the format of an existing
// shape (fill, outline, shadow, text direction and anchoring, stacking order, hyperlink) changed
// by a shape-format op string. Shapes are found by the id of their wp:docPr.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "docx/package.hpp"

namespace dadedi_zod::docxshape {

using docx::ByteView;
using docx::Bytes;
using zaza::base::Result;

inline constexpr std::size_t npos = std::string_view::npos;

struct ShapeSpec {
  std::string kind;  // "rect", "ellipse", "line", "textbox", "wordart", "canvas", ...
  std::string text;  // lines separated by LF
  std::uint32_t w = 0, h = 0;  // CSS pixels; 0: the kind's default
  std::optional<std::string> fill, line, color;
  std::optional<float> size;  // points
  bool bold = false;

  // The record as an object or an array of the nine members in the order above.
  static Result<ShapeSpec> read(const nlohmann::json& value);
};

// The router's entry: the paragraph index from the request's "para" (0 when it is no
// non-negative integer), then insert_shape_docx.
Result<Bytes> insert_shape_from_json(ByteView package, std::string_view request);
// The shape of the request added as a run at the end of paragraph `para`.
Result<Bytes> insert_shape_docx(ByteView package, std::uint64_t para, std::string_view request);
// The w:r element of a shape (every kind but "canvas") with drawing id `id`.
std::string shape_run_xml(const ShapeSpec& spec, std::uint64_t id);
// Six upper-case hex digits: leading '#' removed, other characters that are no hex digit
// dropped; nothing unless exactly six remain.
std::optional<std::string> hex6(std::string_view colour);

// The shape with drawing id `n` formatted by the op string (fill, line, lw, shadow, vert,
// valign, z, link).
Result<Bytes> set_shape_fmt_docx(ByteView package, std::uint32_t n, std::string_view ops);
// The UTF-8 text spelled by pairs of hex digits; nothing for more than 4000 digits, an odd
// count, a pair that is no hex number or bytes that are not UTF-8.
std::optional<std::string> hex_str(std::string_view hex);

}  // namespace dadedi_zod::docxshape
