// The pages a pagination keeps; see page_keep.hpp.
#include "layout/page_keep.hpp"

#include <algorithm>
#include <iterator>

namespace dadedi_zod {

namespace {
// Per-thread state that the scopes below set and restore, and the queries read. Null keeps every
// page; an empty span keeps none.
thread_local const std::span<const std::uint64_t>* KEPT = nullptr;
thread_local bool COMPACT = false;
}  // namespace

bool page_kept(std::uint64_t index) { return !KEPT || std::binary_search(KEPT->begin(), KEPT->end(), index); }

bool any_page_kept(std::uint64_t first, std::uint64_t last) {
  if (!KEPT) return true;
  const auto it = std::lower_bound(KEPT->begin(), KEPT->end(), first);
  return it != KEPT->end() && *it <= last;
}

bool pages_limited() { return KEPT != nullptr; }

// With {2, 7} kept, [3, 9] gives 7, while [3, 6] steps back to 2, below `first`, so nothing.
std::optional<std::uint64_t> last_kept_page(std::uint64_t first, std::uint64_t last) {
  if (last < first) return std::nullopt;
  if (!KEPT) return last;
  const auto it = std::upper_bound(KEPT->begin(), KEPT->end(), last);
  if (it == KEPT->begin() || *std::prev(it) < first) return std::nullopt;
  return *std::prev(it);
}

// The span doesn't own the page numbers: the caller's array must stay alive and sorted until the
// scope ends.
KeepPagesScope::KeepPagesScope(std::span<const std::uint64_t> pages) : previous_(KEPT), pages_(pages) { KEPT = &pages_; }
KeepPagesScope::~KeepPagesScope() { KEPT = previous_; }

bool pages_compacted() { return COMPACT; }

CompactPagesScope::CompactPagesScope() : previous_(COMPACT) { COMPACT = true; }
// Restores rather than clears, so an inner scope's end leaves an outer one in force.
CompactPagesScope::~CompactPagesScope() { COMPACT = previous_; }

}  // namespace dadedi_zod
