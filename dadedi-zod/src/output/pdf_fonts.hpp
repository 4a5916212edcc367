// Font programs for the PDF text layer: one face of a font file (also of a collection) as a
// standalone OpenType file to embed, cut down to the glyphs a document shows (TrueType outlines
// and CID-keyed CFF, the large CJK faces); and the face's advance widths and character map for
// the width array and the ToUnicode map.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace dadedi_zod {

struct FontProgram {
  std::vector<std::uint8_t> bytes;
  bool cff = false;     // CFF outlines: embedded as an OpenType font program (FontFile3)
  bool subset = false;  // only the shown glyphs (and their components) keep outlines
};

// Face `index` of the file as a standalone font. TrueType outlines keep only the glyphs in
// `used` (ascending), glyph 0 and the components of composite glyphs, at their glyph ids;
// CID-keyed CFF keeps the charstrings of those glyphs and gets CID = glyph id. Name-keyed CFF
// (whose accented glyphs may borrow others through seac) is kept whole. Nothing when the face's
// tables cannot be read.
std::optional<FontProgram> pdf_font_program(std::span<const std::uint8_t> data, std::uint32_t index,
                                            std::span<const std::uint16_t> used);

struct FaceMetrics {
  float units_per_em = 1000;
  std::vector<float> advances;                              // unscaled, by glyph id (maxp count)
  std::vector<std::pair<char32_t, std::uint16_t>> cmap;  // ascending code point
};

// Nothing when the bytes hold no such face.
std::optional<FaceMetrics> pdf_face_metrics(std::span<const std::uint8_t> data, std::uint32_t index);

}  // namespace dadedi_zod
