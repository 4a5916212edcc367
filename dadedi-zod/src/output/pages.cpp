// Document pages to pixels. The pool is oneTBB's, in an arena made on first use and kept for the
// life of the process; the WebAssembly build (and a build without oneTBB) paints pages in order
// on the calling thread instead.
#include "output/pages.hpp"

#include <algorithm>
#include <exception>
#include <optional>

#include "layout/page_keep.hpp"
#include "zaza/raster/canvas.hpp"

#if defined(ZAZA_HAVE_TBB) && !defined(__EMSCRIPTEN__)
#define ZAZA_PAGES_POOL 1
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#endif

namespace dadedi_zod {

namespace {

struct Size {
  std::uint32_t w, h;
};

// The raster size of a page: at least 1 px a side; an oversized page is refused before any
// layout or painting.
Result<Size> page_size(const PageGeom& geom) {
  const std::uint32_t w = std::max<std::uint32_t>(geom.page_w, 1), h = std::max<std::uint32_t>(geom.page_h, 1);
  namespace raster = zaza::raster;
  if (w > raster::kMaxCanvasSide || h > raster::kMaxCanvasSide ||
      static_cast<std::uint64_t>(w) * h > raster::kMaxCanvasPixels) {
    return zaza::base::errf("page {}x{} px is too large to render", w, h);
  }
  return Size{w, h};
}

Result<Render> paint(std::vector<Fill> fills, Size size) {
  auto px = rasterize(fills, size.w, size.h);
  if (!px) return px.take_error();
  Render r;
  r.pixels = std::move(*px);
  r.width = size.w;
  r.height = size.h;
  return r;
}

#ifdef ZAZA_PAGES_POOL
// Started on first use with one worker per logical processor; lives until the process ends.
tbb::task_arena& pool() {
  static tbb::task_arena arena;
  return arena;
}
#endif

}  // namespace

Result<std::vector<Render>> rasterize_pages(Pages pages, std::uint32_t width, std::uint32_t height) {
  const Size size{std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1)};
  std::vector<std::optional<Result<Render>>> done(pages.size());
  auto one = [&](std::size_t k) {
    std::vector<Fill> fills = std::move(pages[k]);
    done[k].emplace(paint(std::move(fills), size));
  };
#ifdef ZAZA_PAGES_POOL
  try {
    pool().execute([&] {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pages.size(), 1), [&](const auto& range) {
        for (std::size_t k = range.begin(); k != range.end(); ++k) one(k);
      });
    });
  } catch (const std::exception& e) {
    return zaza::base::errf("page rasterising failed: {}", e.what());
  }
#else
  for (std::size_t k = 0; k < pages.size(); ++k) one(k);
#endif
  std::vector<Render> out;
  out.reserve(done.size());
  for (auto& r : done) {
    if (!r || !*r) return r ? r->take_error() : zaza::base::err("page rasterising failed");
    out.push_back(std::move(**r));
  }
  return out;
}

Result<std::vector<Render>> render_doc_pages(const DocParts& parts, const PageGeom& geom) {
  const auto size = page_size(geom);
  if (!size) return zaza::base::err(size.error());
  return rasterize_pages(render_doc_pages_geom(parts, geom, nullptr), size->w, size->h);
}

Result<PagesMeta> render_doc_pages_meta(const DocParts& parts, const PageGeom& geom,
                                        std::span<const std::uint64_t> wanted) {
  const auto size = page_size(geom);
  if (!size) return zaza::base::err(size.error());
  PagesMeta meta;
  std::vector<std::uint64_t> picked(wanted.begin(), wanted.end());
  std::sort(picked.begin(), picked.end());
  picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
  // Only the pages painted here keep their glyph outlines while the rest are laid out.
  Pages pages;
  {
    const KeepPagesScope keep(picked);
    pages = render_doc_pages_geom(parts, geom, &meta.boxes);
  }
  meta.page_count = pages.size();
  for (const std::uint64_t k : picked) {
    if (k >= pages.size()) break;
    auto r = paint(std::move(pages[k]), *size);
    if (!r) return r.take_error();
    meta.pages.emplace_back(k, std::move(*r));
  }
  return meta;
}

}  // namespace dadedi_zod
