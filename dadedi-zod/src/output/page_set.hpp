// A document laid out once and kept for painting: its pages in compact form (glyph outlines left
// to the outline cache), painted to PNG on request or ahead of time on the shared pool, with the
// images painted ahead kept in a small store. The document session keeps one per stored
// document, so every page of it costs one painting and no layout.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "layout/boxed_pages.hpp"
#include "layout/model.hpp"
#include "layout/pagination.hpp"
#include "output/raster.hpp"

namespace dadedi_zod {

class PageSet : public std::enable_shared_from_this<PageSet> {
 public:
  // Painted ahead and not yet taken: at most this many images are kept.
  static constexpr std::size_t kKeptAhead = 16;

  // Lays the document out on the calling thread (with the hit boxes of every page when `boxes`
  // is given). Fails on a page too large to paint.
  static Result<std::shared_ptr<PageSet>> lay_out(const DocParts& parts, const PageGeom& geom,
                                                  std::vector<ClusterBox>* boxes);
  // The same, handing the hit boxes to `boxes` as they are made (render_doc_pages_boxed), so the
  // caller need not hold them all.
  static Result<std::shared_ptr<PageSet>> lay_out(const DocParts& parts, const PageGeom& geom, const BoxSink& boxes);

  std::uint64_t page_count() const { return pages_.size(); }
  // False once a font was registered after the layout: the pages may take other fonts now.
  bool current() const;
  std::uint32_t width() const { return width_; }
  // The fonts whose glyphs the pages draw (glyph_font_key of each), each once, in page order.
  std::vector<std::uint64_t> font_keys() const;
  std::uint32_t height() const { return height_; }

  // The PNG of page `index`: taken out of the store when it was painted ahead, waited for while it
  // is being painted, else painted on the calling thread (also when it is only queued, so a
  // request never depends on the pool getting to it). Fails past the last page.
  Result<std::vector<std::uint8_t>> take_png(std::uint64_t index);

  // Page `index` painted `width` pixels wide (the height in proportion, at least one pixel), as a
  // view showing it smaller than the page needs: cheaper to paint, send and decode than the
  // whole page scaled down afterwards. Kept nowhere. Fails past the last page or on a width of 0
  // or not below the page's.
  Result<PagePng> paint_scaled(std::uint64_t index, std::uint32_t width) const;

  // Starts painting the pages [from, to) that are neither kept nor being painted, on the shared
  // pool, so they are ready when asked for. Does nothing in a build without the pool.
  void paint_ahead(std::uint64_t from, std::uint64_t to);

  // Stops painting ahead: work not started is dropped. Called when the document is let go.
  void cancel();

  // While held (holds nest), no page is started ahead: work not started is dropped and those
  // pages are painted when asked for. For work that wants the processors, such as an export.
  void hold();
  void release();

  // Images kept or being painted, for tests.
  std::size_t pending() const;
  // Waits until nothing is being painted ahead, for tests and benchmarks.
  void settle() const;

  PageSet(Pages pages, std::uint32_t width, std::uint32_t height);

 private:
  Result<std::vector<std::uint8_t>> paint(std::uint64_t index) const;
  void painted(std::uint64_t index, Result<std::vector<std::uint8_t>> png);

  const Pages pages_;
  const std::uint32_t width_, height_;
  const bool snap_, dedup_;  // the switches of the rasteriser, read once on the caller's thread
  const std::uint64_t fonts_version_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::uint64_t, std::vector<std::uint8_t>> kept_;
  std::set<std::uint64_t> queued_;    // handed to the pool, not started
  std::set<std::uint64_t> painting_;  // being painted by the pool
  std::atomic<bool> cancelled_{false};
  std::atomic<int> held_{0};
};

}  // namespace dadedi_zod
