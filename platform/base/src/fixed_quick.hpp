// The quick way of the fixed-notation writers, shared by the number and JSON number writers:
// most values round the same from their binary value as from their shortest decimal text.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace zaza::base {

inline constexpr int kFixedQuickDecimals = 9;
// A sign, thirteen digits below 2^40, the point and nine decimals, with room to spare.
inline constexpr std::size_t kFixedQuickRoom = 32;

// A value whose scaled magnitude stays below 2^40 and does not sit near a rounding tie rounds
// the same from its binary value as from its shortest text (both lie within a few units in the
// last place of each other, 2^-12 at most there). Sets `q` to |v| × 10^decimals rounded and
// returns true; false when the exact path must decide (and for a value not finite). Inline so
// that a constant `decimals` makes its multiplication one by a constant.
inline bool fixed_quick_scaled(double v, int decimals, std::uint64_t& q) {
  static constexpr double kScale[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  const double r = std::fabs(v) * kScale[decimals];
  if (!(r < 0x1p40)) return false;
  // Truncation is the floor here (r is not negative), without a call for it.
  const auto whole = static_cast<std::uint64_t>(r);
  const double frac = r - static_cast<double>(whole);
  if (std::fabs(frac - 0.5) < 1e-3) return false;
  q = whole + (frac > 0.5 ? 1 : 0);
  return true;
}

// Writes the text of fixed_quick_scaled's value at `p` (kFixedQuickRoom bytes of room) and
// returns its end; nullptr, with nothing written, when the exact path must decide.
inline char* put_fixed_quick(char* p, double v, int decimals) {
  static constexpr std::uint64_t kUnit[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                            1000000000};
  std::uint64_t q = 0;
  if (!fixed_quick_scaled(v, decimals, q)) return nullptr;
  const std::uint64_t unit = kUnit[decimals];
  if (std::signbit(v) && q != 0) *p++ = '-';
  p = std::to_chars(p, p + 20, q / unit).ptr;
  if (decimals > 0) {
    *p++ = '.';
    std::uint64_t rest = q % unit;
    for (int i = decimals; i > 0; --i) {
      p[i - 1] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    }
    p += decimals;
  }
  return p;
}

}  // namespace zaza::base
