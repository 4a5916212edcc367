// Theme presets: one of six built-in document themes (colours and Latin fonts), or only its
// colours, written into word/theme/theme1.xml (a new part when there is none), with the
// theme-coloured run colours of the document, style, header, footer and note parts brought in
// line with the new scheme.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "docx/package.hpp"

namespace dadedi_zod::docxtheme {

using docx::ByteView;
using docx::Bytes;
using zaza::base::Result;

// The package with the preset `id` applied ("unknown theme " + id for any other id).
Result<Bytes> set_theme_docx(ByteView package, std::string_view id, bool colours_only);
// A six-digit colour made darker by a shade and then lighter by a tint (0..255 each), as a theme
// colour reference asks: six upper-case hex digits.
std::string theme_shade(std::string_view rgb, std::optional<std::uint8_t> shade, std::optional<std::uint8_t> tint);

}  // namespace dadedi_zod::docxtheme
