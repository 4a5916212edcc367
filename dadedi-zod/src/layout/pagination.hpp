// Pagination: the flowing body of a document cut into pages, each a list of fills that starts
// with its header and footer band; with the editor's hit boxes and, for the PDF text layer, one
// placement record per placed block.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "layout/model.hpp"
#include "layout/page_trail.hpp"
#include "layout/same_blocks.hpp"
#include "layout/splitting.hpp"

namespace dadedi_zod {

// Paginates the document. When some list holds a page-count mark, a first pass counts the pages
// and a second one, with that count, makes them. `boxes`, when given, is replaced by the hit
// boxes of every page (its storage is reused, so a caller laying out again can lend the last one).
Pages render_doc_pages_geom(const DocParts& parts, const PageGeom& geom, std::vector<ClusterBox>* boxes);

// One pagination pass with `page_total` for the page-count marks; appends one record per placed
// block to `places` when given. Always gives at least one page.
Pages render_doc_pages_geom_inner(const DocParts& parts, const PageGeom& geom, std::vector<ClusterBox>* boxes,
                                  std::uint64_t page_total, std::vector<BlockPlace>* places);

// Paginates like render_doc_pages_geom, resuming the layout that `trail` describes when there is
// one and `old_body` is the body it was made from: only blocks from the page the first changed
// block can reach are laid out, up to where the flow comes back to a place of the previous layout
// with the same blocks after it. `splice` tells how the pages and boxes given fit with the previous
// ones; `trail` is replaced by the new layout's. With `old_boxes`, the previous layout's hit boxes,
// the unchanged paragraphs it lays out are placed from what the trail kept of them rather than
// laid out again, where no page they reach keeps its drawing.
Pages repaginate(const DocParts& parts, const PageGeom& geom, std::vector<ClusterBox>* boxes,
                 const std::vector<Block>* old_body, PageTrail& trail, Splice& splice,
                 const OldBoxReader* old_boxes = nullptr);
// The same with the previous body told by the edit that made `parts.body` from it: only the
// blocks the edit changed are compared and looked through.
Pages repaginate(const DocParts& parts, const PageGeom& geom, std::vector<ClusterBox>* boxes, const BodyEdit& edit,
                 PageTrail& trail, Splice& splice, const OldBoxReader* old_boxes = nullptr);

// Paginates like render_doc_pages_geom (without hit boxes), handing each page to `sink` in page
// order as soon as nothing more is drawn on it rather than keeping every page to the end, where
// the document allows (no vertical alignment, line numbers or floating text boxes, which change
// pages at the end). Gives the page count.
std::uint64_t stream_doc_pages(const DocParts& parts, const PageGeom& geom, const PageSink& sink);

}  // namespace dadedi_zod
