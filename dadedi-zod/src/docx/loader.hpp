// The document loader: a DOCX package's bytes become one loaded document for layout (body with
// the notes appended, header and footer variants, page geometry with the watermark, numbering,
// counts). It never fails: what is missing or unreadable takes its default.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "docx/numbering.hpp"
#include "docx/package.hpp"
#include "docx/styles.hpp"
#include "layout/limits.hpp"
#include "layout/model.hpp"

namespace dadedi_zod::docx {

// A body paragraph that no paragraph span of the document stands for.
inline constexpr std::uint32_t kNoSpan = std::numeric_limits<std::uint32_t>::max();

struct LoadedDoc {
  std::string doc_xml;  // "word/document.xml" as read; empty when missing
  Numbering numbering;
  // The body, then (when there are notes) the separator and the note paragraphs, then (mode
  // bit 0) the last section's columns.
  std::vector<Block> body;
  std::vector<Block> header, footer;
  std::optional<std::vector<Block>> first_header, first_footer;
  std::optional<std::vector<Block>> even_header, even_footer;
  DocDefaults defaults;
  PageGeom geom;  // with the watermark
  float header_dist = 150.0f;
  float footer_dist = 150.0f;
  std::uint64_t chars = 0;   // characters of the body with its notes
  std::uint64_t tables = 0;  // tables directly in the body with its notes

  // How the body paragraphs stand to the paragraph spans of doc_xml (scan_para_spans), which
  // is what a save edits. Entry i belongs to the i-th paragraph of the body, counting Para blocks
  // depth-first through table cells (not text boxes) and leaving out the notes (in_notes); it is
  // the index of the span that paragraph was read from, or kNoSpan. The two lists differ where
  // a w:p was split at a hard page or column break (several paragraphs share one span) and where
  // a span gave no paragraph (an empty section-end paragraph, a paragraph outside any cell).
  std::vector<std::uint32_t> para_spans;
  std::uint64_t span_count = 0;  // scan_para_spans(doc_xml).size()

  // What reading left out: a set of limits::Cut (a cap reached, a damaged or unreadable part).
  std::uint32_t cuts = 0;
  bool main_damaged = false;  // the main document part itself is not well formed
  // What the reader leaves out of the pages by design, by kind (limits::Omitted).
  limits::OmittedCounts omitted{};
};

LoadedDoc load_doc(ByteView package, std::uint32_t mode);

// The document parts of a loaded document, for pagination and page output; they borrow its lists.
DocParts doc_parts(const LoadedDoc& doc);

// Unicode scalar values of the run texts of every paragraph, also in table cells.
std::uint64_t count_chars(const std::vector<Block>& blocks);

// The body paragraphs in the order para_spans counts them: depth-first through table cells.
std::vector<const Para*> body_paragraphs(const std::vector<Block>& body);

}  // namespace dadedi_zod::docx
