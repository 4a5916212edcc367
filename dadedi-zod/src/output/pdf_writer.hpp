// The PDF writer: pages of fills written as the rasteriser paints them — paths with their fill
// rules, strokes and alpha, pictures (JPEG, or deflated with a soft mask where they have
// transparency or sharp edges), and glyphs as text in embedded subset fonts with ToUnicode maps,
// placed where the fills place them, so the PDF page looks like the PNG page and its text can be
// searched and copied. Pages go out one by one into a sink; each picture is stored once however
// many pages show it, and the fonts, the page tree and the cross-reference table follow the last
// page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "layout/model.hpp"
#include "layout/pagination.hpp"

namespace dadedi_zod {

// Receives the file's bytes in order.
using PdfSink = std::function<void(std::string_view)>;

class PdfWriter {
 public:
  explicit PdfWriter(PdfSink sink);
  ~PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  // Writes one page of width × height layout px (each raised to at least 1) with the pictures it
  // shows first.
  void add_page(const std::vector<Fill>& fills, std::uint32_t width, std::uint32_t height);

  // Writes the fonts, the page tree, the catalog, the cross-reference table and the trailer; a
  // writer that was given no page writes one blank page of width × height first. Once only.
  void finish(std::uint32_t width, std::uint32_t height);

  std::uint64_t page_count() const;

  struct State;

 private:
  std::unique_ptr<State> s_;
};

// The file of the pages, each freed once written; no pages give one blank page.
std::vector<std::uint8_t> pdf_of_pages(Pages pages, std::uint32_t width, std::uint32_t height);

// The paginated document as a PDF file; every input gives a file of at least one page.
std::vector<std::uint8_t> render_doc_pdf(const DocParts& parts, const PageGeom& geom);

}  // namespace dadedi_zod
