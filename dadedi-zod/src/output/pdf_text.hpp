// PDF with a text layer: every glyph is shown with a text operator in an embedded font, so
// readers can select, search and copy the text; pictures and solid rectangles (shading, cell
// shading and borders) are drawn under it, nothing else.
#pragma once

#include <cstdint>
#include <vector>

#include "layout/model.hpp"
#include "layout/pagination.hpp"
#include "output/text_runs.hpp"

namespace dadedi_zod {

// One solid rectangle: (x, y) its top left corner in layout px, y downward.
struct PdfRect {
  float x = 0, y = 0, w = 0, h = 0;
  Rgb color{};
  std::uint64_t page = 0;
};

// PDF 1.7 bytes of the paginated document; every input gives a file of at least one page.
std::vector<std::uint8_t> render_doc_parts_pdf_text(const DocParts& parts, const PageGeom& geom);

// Moves the runs from `first_run` and the rectangles from `first_rect` of a block broken across
// pages: what lies below the cut of a window goes to the page after it, moved by its shift.
void pdf_place_in_windows(const BlockPlace& place, std::vector<TextRun>& runs, std::size_t first_run,
                          std::vector<PdfRect>& rects, std::size_t first_rect);

// The ToUnicode map text of a font: every glyph of the face's character map and every shown
// glyph, in ascending glyph id, with the characters the runs of font `font` show it for.
std::string pdf_to_unicode(const std::vector<std::pair<char32_t, std::uint16_t>>& cmap,
                           const std::vector<TextRun>& runs, std::uint32_t font);

// The content stream of page `page`: its pictures' operators (given), its rectangles, then its
// runs as text, each glyph placed by its own text matrix; page_h in px. `widths` holds each
// font's glyph widths (1/1000 em) where known: a cluster shaped into several glyphs gets the
// character spacing that makes its text end where the cluster ends.
std::string pdf_text_page(const std::vector<PdfRect>& rects, const std::vector<TextRun>& runs, std::uint64_t page,
                          float page_h, const std::string& pictures,
                          const std::vector<std::vector<float>>& widths = {});

}  // namespace dadedi_zod
