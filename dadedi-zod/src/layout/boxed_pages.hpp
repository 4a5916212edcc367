// Pagination that hands the editor's hit boxes over as it goes instead of keeping them to the end:
// a long document's boxes (millions, 80 bytes each and their text) are then never all held at once.
#pragma once

#include <functional>
#include <span>

#include "layout/model.hpp"
#include "layout/page_trail.hpp"
#include "layout/same_blocks.hpp"

namespace dadedi_zod {

// Paginates like render_doc_pages_geom, handing the hit boxes to `sink` in the order its `boxes`
// would hold them: those of the pages the pass has left as it leaves them, where the document
// allows (no vertical alignment, line numbers, floating text boxes or column sections, which move
// boxes of earlier pages), the rest at the end.
Pages render_doc_pages_boxed(const DocParts& parts, const PageGeom& geom, const BoxSink& sink);

// repaginate (pagination.hpp) handing the hit boxes the pass makes to `sink` in the same way, also
// while it keeps its trail or takes up the previous layout; the splice counts them as repaginate's
// `boxes` would hold them. `old_boxes` as repaginate takes it. `storage`, when given, lends the
// pass's list of boxes not yet handed on its storage, and gets it back empty.
Pages repaginate_boxed(const DocParts& parts, const PageGeom& geom, const BoxSink& sink,
                       const std::vector<Block>* old_body, PageTrail& trail, Splice& splice,
                       const OldBoxReader* old_boxes = nullptr, std::vector<ClusterBox>* storage = nullptr);
// The same with the previous body told by the edit that made `parts.body` from it.
Pages repaginate_boxed(const DocParts& parts, const PageGeom& geom, const BoxSink& sink, const BodyEdit& edit,
                       PageTrail& trail, Splice& splice, const OldBoxReader* old_boxes = nullptr,
                       std::vector<ClusterBox>* storage = nullptr);

}  // namespace dadedi_zod
