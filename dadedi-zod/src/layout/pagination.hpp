// Pagination: the flowing body of a document cut into pages, each a list of fills that starts
// with its header and footer band; with the editor's hit boxes and, for the PDF text layer, one
// placement record per placed block.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "layout/model.hpp"

namespace dadedi_zod {

// Where one body block was placed.
struct BlockPlace {
  // Tables: the rows [from, to) this record places.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> rows;
  // A block broken across pages: per continuation page, (cut, shift): what lies below `cut` (in
  // first-page coordinates) is drawn moved down by `shift` on the next page.
  std::vector<std::pair<float, float>> windows;
  std::vector<float> col_widths;  // tables: the column widths used
  std::uint64_t block = 0;        // index in the body
  std::uint64_t page = 0;         // page of the block (or of its first part)
  float x = 0;
  float width = 0;
  float y = 0;  // top of the block's layout box on its first page
};

using Pages = std::vector<std::vector<Fill>>;

// Paginates the document. When some list holds a page-count mark, a first pass counts the pages
// and a second one, with that count, makes them. `boxes`, when given, is replaced by the hit
// boxes of every page (its storage is reused, so a caller laying out again can lend the last one).
Pages render_doc_pages_geom(const DocParts& parts, const PageGeom& geom, std::vector<ClusterBox>* boxes);

// One pagination pass with `page_total` for the page-count marks; appends one record per placed
// block to `places` when given. Always gives at least one page.
Pages render_doc_pages_geom_inner(const DocParts& parts, const PageGeom& geom, std::vector<ClusterBox>* boxes,
                                  std::uint64_t page_total, std::vector<BlockPlace>* places);

// Cuts away what starts below `y` (2 px of slack): subpaths whose move point lies lower and
// images whose box starts lower; fills left empty are removed.
void clip_fills_bottom(std::vector<Fill>& fills, float y);

// Moves fills down by dy: every point of every segment and every image box.
void shift_fills(std::vector<Fill>& fills, float dy);

}  // namespace dadedi_zod
