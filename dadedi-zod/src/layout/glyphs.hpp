// Glyph emission: a laid-out paragraph becomes fills at a page position — glyph outlines grouped
// by colour, outline strokes, effect copies, decoration bars, run backgrounds and borders, inline
// pictures and tab leaders.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "layout/model.hpp"
#include "layout/paragraph.hpp"
#include "zaza/text/fonts.hpp"

namespace dadedi_zod {

void emit_layout(const ParaLayout& para, std::vector<Fill>& fills, const std::vector<ParaImg>& images, float x,
                 float y, float limit, float first_indent, float line_mult, float distribute_width);

// The identity of a font file met by glyph emission: length, face and a hash of its first 1 KB.
std::uint64_t glyph_font_key(std::span<const std::uint8_t> bytes, std::uint32_t face);

struct GlyphFont {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::uint64_t key = 0;
  std::uint32_t face = 0;
};
// The font files glyph emission has met, in order of first use (a snapshot).
std::vector<GlyphFont> glyph_fonts();

// The key of a face's font file for glyph records, registered among the files met, so that
// output which writes glyphs as text finds the file by the key.
std::uint64_t register_glyph_font(const zaza::text::Face& face);

// Straight RGBA to premultiplied (each colour channel × alpha ÷ 255, rounded down).
std::vector<std::uint8_t> premultiply(const std::vector<std::uint8_t>& rgba);

}  // namespace dadedi_zod
