// Vector PDF: a document's pages written as PDF path operators, with pictures as JPEG images.
// Text arrives as glyph outlines, so it looks as on the raster pages but cannot be selected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layout/model.hpp"
#include "output/pdf_frame.hpp"

namespace dadedi_zod {

// The content stream of one page of height page_h px and the indices of the pictures it drew;
// pictures are appended to `images` (their index is their position there).
struct PdfPageContent {
  std::string content;
  std::vector<std::uint64_t> image_indices;
};
PdfPageContent pdf_vector_page(const std::vector<Fill>& fills, float page_h, std::vector<PdfImage>& images);

// PDF 1.7 bytes of the paginated document; every input gives a file of at least one page.
std::vector<std::uint8_t> render_doc_pages_pdf(const DocParts& parts, const PageGeom& geom);

}  // namespace dadedi_zod
