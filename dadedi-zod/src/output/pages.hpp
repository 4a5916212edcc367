// Document pages to pixels: every page rasterised in parallel on the process-wide work-stealing
// pool, or only the wanted pages with the hit boxes of all of them, on the calling thread.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "layout/model.hpp"
#include "layout/pagination.hpp"
#include "output/raster.hpp"

namespace dadedi_zod {

// Rasterises each page at width × height (each raised to at least 1), one unit of work per page
// on the shared pool (serial where there is no pool); results in page order. Each page's fills
// are freed as soon as it is painted.
Result<std::vector<Render>> rasterize_pages(Pages pages, std::uint32_t width, std::uint32_t height);

// Paginates on the calling thread and rasterises every page in parallel.
Result<std::vector<Render>> render_doc_pages(const DocParts& parts, const PageGeom& geom);

struct PagesMeta {
  std::vector<ClusterBox> boxes;  // of every page
  std::uint64_t page_count = 0;
  std::vector<std::pair<std::uint64_t, Render>> pages;  // ascending page index
};

// Paginates with hit boxes and rasterises only the wanted pages, on the calling thread. Repeated
// indices give one page; indices at or past the page count give none.
Result<PagesMeta> render_doc_pages_meta(const DocParts& parts, const PageGeom& geom,
                                        std::span<const std::uint64_t> wanted);

}  // namespace dadedi_zod
