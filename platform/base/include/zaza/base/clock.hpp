// The wall clock and a random seed, for the few results that depend on them (a spreadsheet's
// TODAY, NOW and RAND). The WebAssembly build has neither: both read as absent there, so the
// engine module stays free of imports and its results reproducible.
#pragma once

#include <cstdint>
#include <optional>

namespace zaza::base {

struct LocalTime {
  std::int32_t year = 0, month = 0, day = 0;  // month and day counted from 1
  std::int32_t hour = 0, minute = 0, second = 0;
};

// The current local date and time.
std::optional<LocalTime> local_now();
// A seed from the system's random source.
std::optional<std::uint64_t> random_seed();

}  // namespace zaza::base
