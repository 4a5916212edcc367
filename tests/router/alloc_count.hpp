// Every allocation of the test process counted: how the bounds suites show that a request's work
// and memory stay within a budget by counting, not by a clock. alloc_count.cpp replaces the
// global allocation functions; link it into one executable only.
#pragma once

#include <cstdint>

namespace alloc_count {

// What one stretch of work cost.
struct Cost {
  std::uint64_t allocs = 0;  // allocations made
  std::uint64_t peak = 0;    // bytes held at once above what was held when counting started
};

// Counts from its making until stop(); one at a time.
class Meter {
 public:
  Meter();
  Cost stop() const;

 private:
  std::uint64_t base_ = 0;
  std::uint64_t allocs_ = 0;
};

}  // namespace alloc_count
