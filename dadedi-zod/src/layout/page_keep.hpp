// Which pages' drawing a pagination keeps. Laying out a document needs every page in turn, but
// a caller that paints only a few of them (page 1 of "/render", one page of "/page/N") does not
// need the glyph outlines of the others, which cost megabytes a page: each page not wanted gives
// its fills back as soon as the next page starts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace dadedi_zod {

// True unless a KeepPagesScope on this thread names other pages.
bool page_kept(std::uint64_t index);
// True when some page in [first, last] is kept.
bool any_page_kept(std::uint64_t first, std::uint64_t last);
// True while a KeepPagesScope is alive on this thread.
bool pages_limited();
// The last kept page in [first, last]; nothing when none is.
std::optional<std::uint64_t> last_kept_page(std::uint64_t first, std::uint64_t last);

// For its lifetime, only the pages named (ascending) keep their fills on this thread.
class KeepPagesScope {
 public:
  explicit KeepPagesScope(std::span<const std::uint64_t> pages);
  ~KeepPagesScope();
  KeepPagesScope(const KeepPagesScope&) = delete;
  KeepPagesScope& operator=(const KeepPagesScope&) = delete;

 private:
  const std::span<const std::uint64_t>* previous_;
  std::span<const std::uint64_t> pages_;
};

// True while a CompactPagesScope is alive on this thread.
bool pages_compacted();

// For its lifetime, the pages a pagination keeps on this thread are compact: their glyph
// outlines are left to the outline cache (layout/glyph_cache.hpp) as each page is finished, so a
// whole laid-out document can be kept for painting later.
class CompactPagesScope {
 public:
  CompactPagesScope();
  ~CompactPagesScope();
  CompactPagesScope(const CompactPagesScope&) = delete;
  CompactPagesScope& operator=(const CompactPagesScope&) = delete;

 private:
  bool previous_;
};

// While one is alive, the paragraphs laid out on this thread draw no glyph whose baseline lies
// below `y` (in the coordinates of the render_blocks call): the lines of a long paragraph that
// land on pages whose drawing is not kept are laid out, not drawn.
class GlyphLimitScope {
 public:
  explicit GlyphLimitScope(float y);
  ~GlyphLimitScope();
  GlyphLimitScope(const GlyphLimitScope&) = delete;
  GlyphLimitScope& operator=(const GlyphLimitScope&) = delete;

 private:
  float previous_;
};

}  // namespace dadedi_zod
