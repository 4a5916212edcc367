// Font programs for the PDF text layer: one face of a font file (also of a collection) as a
// standalone OpenType file to embed, cut down to the glyphs a document shows (TrueType outlines
// and CID-keyed CFF, the large CJK faces); and the face's advance widths and character map for
// the width array and the ToUnicode map.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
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
  // In font units: the head table's box (x min, y min, x max, y max) and hhea's ascender and
  // descender (negative below the baseline); zeros where the tables are missing.
  std::array<float, 4> bbox{};
  float ascent = 0, descent = 0;
  std::string postscript_name;  // name id 6, empty when absent
};

// Nothing when the bytes hold no such face.
std::optional<FaceMetrics> pdf_face_metrics(std::span<const std::uint8_t> data, std::uint32_t index);

// The composed (NFC) form: readers take a combining mark after its letter as a character of its
// own and break the word after it, so text goes into the file composed wherever it can be.
std::string pdf_composed(std::string_view text);

// The UTF-16 code units of the text as upper-case hexadecimal, four digits a unit.
std::string pdf_hex_utf16(std::string_view text);

// A six-letter subset tag, the same for the same font number and glyph set.
std::string pdf_subset_tag(std::uint32_t font, std::span<const std::uint16_t> used);

// The ToUnicode CMap text of glyph id → text entries (empty texts are left out), in sections of
// at most 100 bfchar lines.
std::string pdf_cmap_text(const std::map<std::uint16_t, std::string>& texts);

}  // namespace dadedi_zod
