// Text runs for the PDF text layer: the glyphs of laid-out paragraphs as positioned runs of one
// font, size and colour, with the characters each glyph stands for, and the font files they use.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "layout/fonts.hpp"
#include "layout/model.hpp"
#include "layout/paragraph.hpp"

namespace dadedi_zod {

// One run of glyphs in one font, size and colour on one page; positions in layout px, y downward.
struct TextRun {
  std::vector<std::pair<std::uint16_t, float>> glyphs;         // (glyph id, x of its origin), left to right
  std::vector<std::pair<std::uint16_t, std::string>> clusters;  // (glyph id, the characters it shows)
  std::uint64_t page = 0;
  std::uint32_t font = 0;  // index into the font list
  float size = 0;
  float y = 0;  // baseline
  Rgb color{};
  // Clusters shaped into several glyphs (a base letter with separate marks, a conjunct): the
  // glyphs [first, first + count) of `glyphs` stand together for `text`. The page marks them as
  // one piece of text, so extraction neither splits the word nor drops characters.
  struct Shaped {
    std::uint32_t first = 0, count = 0;
    std::string text;
    float end = 0;  // x where the cluster ends (the next cluster's pen)
  };
  std::vector<Shaped> shaped;
};

// One font of the list: the whole file the face was loaded from and the face index in it.
struct PdfFont {
  std::vector<std::uint8_t> data;
  std::uint32_t index = 0;
  // The bytes the layout engine held when the entry was made: runs of the same loaded file find
  // their entry without comparing the whole file again.
  const std::uint8_t* source = nullptr;
};

// Appends one run per glyph run of the laid-out paragraph that has glyphs (and a font entry for
// every face not yet listed); (x, y) is the paragraph's left edge before indents and its top.
void emit_para_runs(const ParaLayout& layout, const Para& para, std::uint64_t page, std::vector<PdfFont>& fonts,
                    std::vector<TextRun>& runs, float x, float y);

// Walks the blocks as one column (paragraphs stacked by their laid-out height, tables cell by
// cell, other blocks skipped) and gives the y below the last block.
float emit_flow_runs(const FontContext& fonts, LayoutContext& ctx, const std::vector<Block>& blocks,
                     std::uint64_t page, std::vector<PdfFont>& font_list, std::vector<TextRun>& runs, float x, float y,
                     float width);

}  // namespace dadedi_zod
