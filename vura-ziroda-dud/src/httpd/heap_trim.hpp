// Giving memory back after a heavy request. Reading, laying out and painting free their blocks,
// layouts and fills as many small allocations; without a trim the freed memory stays with the
// process after the answer, and the next document starts from the peak of the last.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zaza_vezuzo::httpd {

// Gives the freed memory of every thread's heap back to the system now.
inline void trim_heap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// Bytes the heap holds free (of the main arena and the others), as far as the C library tells.
inline std::size_t free_heap_bytes() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
  return mallinfo2().fordblks;
#else
  return SIZE_MAX;
#endif
}

// A workbook's open, its tiles and its edits, and a document's edits, give memory back only past
// this much free: the next requests would take a smaller amount again at once, and the page
// faults of that made the first tile after an open slower than the tile itself, and every edit
// slower.
inline constexpr std::size_t kTrimFreeBytes = 64u << 20;

// Declared first in a function, it trims after everything the function held is gone.
struct TrimOnExit {
  TrimOnExit() = default;
  // Trims only when at least `min_free` bytes are free then: giving back a little and taking it
  // again at the next request (a page fault a page) costs more than the memory is worth.
  explicit TrimOnExit(std::size_t min_free) : min_free(min_free) {}
  TrimOnExit(const TrimOnExit&) = delete;
  TrimOnExit& operator=(const TrimOnExit&) = delete;
  ~TrimOnExit() {
    if (min_free == 0) {
      trim_heap();
      trim_base().store(free_heap_bytes(), std::memory_order_relaxed);
      return;
    }
    // The free bytes of a fragmented heap stay counted after a trim has given their pages back:
    // what counts is how much was freed since, from the least free seen since the trim (memory
    // taken again and freed again is held again). Counting all of it, every request trimmed once
    // a large workbook had closed, and every tile took its pages back one page fault at a time.
    const std::size_t now_free = free_heap_bytes();
    std::size_t base = trim_base().load(std::memory_order_relaxed);
    if (now_free < base) trim_base().store(base = now_free, std::memory_order_relaxed);
    if (now_free - base < min_free) return;
    trim_heap();
    trim_base().store(free_heap_bytes(), std::memory_order_relaxed);
  }
  std::size_t min_free = 0;

 private:
  // The heap's free bytes just after the last trim, lowered to the least seen since.
  static std::atomic<std::size_t>& trim_base() {
    static std::atomic<std::size_t> base{0};
    return base;
  }
};

}  // namespace zaza_vezuzo::httpd
