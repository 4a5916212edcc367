// Giving memory back after a heavy request. Reading, laying out and painting free their blocks,
// layouts and fills as many small allocations; without a trim the freed memory stays with the
// process after the answer, and the next document starts from the peak of the last.
#pragma once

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

// Declared first in a function, it trims after everything the function held is gone.
struct TrimOnExit {
  TrimOnExit() = default;
  TrimOnExit(const TrimOnExit&) = delete;
  TrimOnExit& operator=(const TrimOnExit&) = delete;
  ~TrimOnExit() { trim_heap(); }
};

}  // namespace zaza_vezuzo::httpd
