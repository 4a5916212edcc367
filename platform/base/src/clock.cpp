// The wall clock and the random seed; see clock.hpp.
#include "zaza/base/clock.hpp"

#ifndef __EMSCRIPTEN__
#include <ctime>
#include <random>
#endif

namespace zaza::base {

// Asks the system for local time and for seed bits, each call anew; the WebAssembly build answers
// nullopt to both.
std::optional<LocalTime> local_now() {
#ifdef __EMSCRIPTEN__
  return std::nullopt;
#else
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  if (t == static_cast<std::time_t>(-1) || !localtime_r(&t, &tm)) return std::nullopt;
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
#endif
}

std::optional<std::uint64_t> random_seed() {
#ifdef __EMSCRIPTEN__
  return std::nullopt;
#else
  std::random_device rd;
  // Each draw gives 32 bits; widening before the shift keeps the first draw in the upper half.
  return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
#endif
}

}  // namespace zaza::base
