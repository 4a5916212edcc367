// A document laid out once and painted page by page; see page_set.hpp. Pages painted ahead run on
// an arena of the oneTBB pool with a worker for each processor but one; the WebAssembly build and
// a build without oneTBB paint only on request.
#include "output/page_set.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>

#include "layout/fonts.hpp"
#include "layout/glyph_cache.hpp"
#include "layout/page_keep.hpp"
#include "output/scaled_fills.hpp"
#include "zaza/raster/canvas.hpp"

#if defined(ZAZA_HAVE_TBB) && !defined(__EMSCRIPTEN__)
#define ZAZA_PAGES_AHEAD 1
#include <oneapi/tbb/task_arena.h>

#include <deque>
#include <functional>
#include <mutex>
#endif

namespace dadedi_zod {

namespace {

#ifdef ZAZA_PAGES_AHEAD
// Pages painted at once ahead of requests: one on each processor but the one a request paints
// on, and no more than the session asks ahead. A page of text holds a band canvas (2.6 MB for
// Letter at 300 per inch); a page with pictures a whole page canvas (34 MB), of which the
// rasteriser lets four be painted at once.
constexpr int kMaxPainters = 8;

// Never destroyed: work may still be finishing while the process exits.
tbb::task_arena& painters() {
  static tbb::task_arena* arena = [] {
    const int cpus = static_cast<int>(std::thread::hardware_concurrency());
    const int n = std::clamp(cpus - 1, 1, kMaxPainters);
    return new tbb::task_arena(n, 0);
  }();
  return *arena;
}

// The pool's pending work. Each task of the arena runs the oldest job here rather than carrying
// its own: a job holds a weak reference to its set, whose memory stays until the job has run,
// and work still queued when the process exits must stay where a leak checker looks for it.
std::mutex jobs_mutex;
std::deque<std::function<void()>>& jobs() {
  static auto* queue = new std::deque<std::function<void()>>;
  return *queue;
}

void run_next_job() {
  std::function<void()> job;
  {
    std::lock_guard lock(jobs_mutex);
    if (jobs().empty()) return;
    job = std::move(jobs().front());
    jobs().pop_front();
  }
  job();
}
#endif

}  // namespace

PageSet::PageSet(Pages pages, std::uint32_t width, std::uint32_t height)
    : pages_(std::move(pages)),
      width_(width),
      height_(height),
      snap_(PaintSwitches::from_env().snap),
      dedup_(PaintSwitches::from_env().dedup),
      fonts_version_(fonts_version()) {}

bool PageSet::current() const { return fonts_version_ == fonts_version(); }

std::vector<std::uint64_t> PageSet::font_keys() const {
  std::vector<std::uint64_t> keys;
  const auto add = [&](std::uint64_t key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  };
  for (const auto& page : pages_) {
    for (const Fill& f : page) {
      for (const GlyphMeta& g : f.glyphs) add(g.font_key);
      // A compacted fill keeps only the fonts of the records it gave up.
      if (f.lazy) {
        for (std::uint64_t key : f.lazy->fonts) add(key);
      }
    }
  }
  return keys;
}

namespace {

// Lays the pages out with `paginate` once the page size is known to be paintable.
template <class Paginate>
Result<std::shared_ptr<PageSet>> lay_out_with(const PageGeom& geom, Paginate paginate) {
  const std::uint32_t w = std::max<std::uint32_t>(geom.page_w, 1), h = std::max<std::uint32_t>(geom.page_h, 1);
  namespace raster = zaza::raster;
  if (w > raster::kMaxCanvasSide || h > raster::kMaxCanvasSide ||
      static_cast<std::uint64_t>(w) * h > raster::kMaxCanvasPixels) {
    return zaza::base::errf("page {}x{} px is too large to render", w, h);
  }
  Pages pages;
  {
    const CompactPagesScope compact;
    pages = paginate();
  }
  return std::make_shared<PageSet>(std::move(pages), w, h);
}

}  // namespace

Result<std::shared_ptr<PageSet>> PageSet::lay_out(const DocParts& parts, const PageGeom& geom,
                                                  std::vector<ClusterBox>* boxes) {
  return lay_out_with(geom, [&] { return render_doc_pages_geom(parts, geom, boxes); });
}

Result<std::shared_ptr<PageSet>> PageSet::lay_out(const DocParts& parts, const PageGeom& geom, const BoxSink& boxes) {
  return lay_out_with(geom, [&] { return render_doc_pages_boxed(parts, geom, boxes); });
}

Result<std::vector<std::uint8_t>> PageSet::paint(std::uint64_t index) const {
  if (index >= pages_.size()) return zaza::base::errf("no page {}", index + 1);
  return rasterize_png(pages_[index], width_, height_, PaintSwitches{snap_, dedup_});
}

Result<PagePng> PageSet::paint_scaled(std::uint64_t index, std::uint32_t width) const {
  if (index >= pages_.size()) return zaza::base::errf("no page {}", index + 1);
  if (width == 0 || width >= width_) return zaza::base::errf("width {} is not below the page's {}", width, width_);
  const float s = static_cast<float>(width) / static_cast<float>(width_);
  PagePng out;
  out.width = width;
  out.height = static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(height_) * width / width_)));
  // The kept pages leave glyph outlines out of their fills: put back before they are scaled.
  std::vector<Fill> fills = pages_[index];
  for (Fill& f : fills) expand_fill(f);
  auto png = rasterize_png(scaled_fills(fills, s), out.width, out.height, PaintSwitches{snap_, dedup_});
  if (!png) return png.take_error();
  out.png = std::move(*png);
  return out;
}

Result<std::vector<std::uint8_t>> PageSet::take_png(std::uint64_t index) {
  if (index >= pages_.size()) return zaza::base::errf("no page {}", index + 1);
  {
    std::unique_lock lock(mutex_);
    // A queued page is claimed here and painted below; the pool's work for it then does nothing.
    if (queued_.erase(index) != 0) changed_.notify_all();
    else changed_.wait(lock, [&] { return !painting_.contains(index); });
    if (auto it = kept_.find(index); it != kept_.end()) {
      std::vector<std::uint8_t> png = std::move(it->second);
      kept_.erase(it);
      return png;
    }
  }
  return paint(index);
}

void PageSet::painted(std::uint64_t index, Result<std::vector<std::uint8_t>> png) {
  {
    std::lock_guard lock(mutex_);
    painting_.erase(index);
    // A failed page is painted again on request, where its failure is answered.
    if (png && !cancelled_) kept_.insert_or_assign(index, std::move(*png));
  }
  changed_.notify_all();
}

void PageSet::paint_ahead(std::uint64_t from, std::uint64_t to) {
#ifdef ZAZA_PAGES_AHEAD
  to = std::min<std::uint64_t>(to, pages_.size());
  for (std::uint64_t k = from; k < to; ++k) {
    {
      std::lock_guard lock(mutex_);
      if (cancelled_ || held_ > 0) return;
      if (kept_.contains(k) || queued_.contains(k) || painting_.contains(k)) continue;
      if (kept_.size() + queued_.size() + painting_.size() >= kKeptAhead) return;
      queued_.insert(k);
    }
    // The work holds the set only while it paints: a set its owner let go is not painted for.
    std::weak_ptr<PageSet> weak = weak_from_this();
    try {
      {
        std::lock_guard jobs_lock(jobs_mutex);
        jobs().emplace_back([weak, k] {
          const std::shared_ptr<PageSet> self = weak.lock();
          if (!self) return;
          {
            std::lock_guard lock(self->mutex_);
            if (self->queued_.erase(k) == 0) return;  // taken by a request meanwhile
            self->painting_.insert(k);
          }
          if (self->cancelled_ || self->held_ > 0) return self->painted(k, zaza::base::err("cancelled"));
          try {
            self->painted(k, self->paint(k));
          } catch (const std::exception& e) {
            self->painted(k, zaza::base::errf("page painting failed: {}", e.what()));
          }
        });
      }
      painters().enqueue(run_next_job);
    } catch (const std::exception&) {
      {
        std::lock_guard lock(mutex_);
        queued_.erase(k);
      }
      changed_.notify_all();
      return;
    }
  }
#else
  (void)from;
  (void)to;
#endif
}

void PageSet::cancel() { cancelled_ = true; }

void PageSet::hold() { ++held_; }
void PageSet::release() { --held_; }

std::size_t PageSet::pending() const {
  std::lock_guard lock(mutex_);
  return kept_.size() + queued_.size() + painting_.size();
}

void PageSet::settle() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queued_.empty() && painting_.empty(); });
}

}  // namespace dadedi_zod
