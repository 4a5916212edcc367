// The counting allocation functions; see alloc_count.hpp.
#include "alloc_count.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> ALLOCS{0};
std::atomic<std::uint64_t> LIVE{0};
std::atomic<std::uint64_t> PEAK{0};

// Each block carries its size in front, so that the live total can be kept.
constexpr std::size_t kHead = alignof(std::max_align_t);

void* counted_new(std::size_t n) {
  auto* p = static_cast<unsigned char*>(std::malloc(n + kHead));
  if (!p) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(p) = n;
  ALLOCS.fetch_add(1, std::memory_order_relaxed);
  const std::uint64_t live = LIVE.fetch_add(n, std::memory_order_relaxed) + n;
  std::uint64_t peak = PEAK.load(std::memory_order_relaxed);
  while (live > peak && !PEAK.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return p + kHead;
}

void counted_delete(void* q) noexcept {
  if (!q) return;
  auto* p = static_cast<unsigned char*>(q) - kHead;
  LIVE.fetch_sub(*reinterpret_cast<std::size_t*>(p), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted_new(n); }
void* operator new[](std::size_t n) { return counted_new(n); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_delete(p); }
// The non-throwing forms too (temporary buffers of stable_sort use them): the sanitizers replace
// every form they are not given, and a block must be freed by the form that made it.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_new(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_delete(p); }

namespace alloc_count {

Meter::Meter() : base_(LIVE.load()), allocs_(ALLOCS.load()) { PEAK.store(base_); }

Cost Meter::stop() const { return Cost{ALLOCS.load() - allocs_, PEAK.load() - base_}; }

}  // namespace alloc_count
