// Locale-independent number parsing and printing, rounding half away from zero, and the small
// float helpers the layout code needs. Never uses strtod/printf/streams, whose results depend on
// the process locale.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace zaza::base {

struct NumSyntax {
  bool allow_plus = true;      // a single leading '+'
  bool allow_special = false;  // inf, infinity, nan (any case, after the sign)
};

// Decimal numbers: [+|-] digits [. digits] [(e|E) [+|-] digits], at least one digit in the
// mantissa. No blanks anywhere, no hex, no thousands separators. Out-of-range values give
// infinity for doubles (like the usual spreadsheets and JSON readers) and nullopt for integers.
std::optional<double> parse_f64(std::string_view s, NumSyntax syntax = {});
std::optional<float> parse_f32(std::string_view s, NumSyntax syntax = {});
// Integers: [+|-] digits (a '+' only when allowed); nullopt when out of range.
std::optional<std::int64_t> parse_i64(std::string_view s, bool allow_plus = true);
std::optional<std::uint64_t> parse_u64(std::string_view s, bool allow_plus = true);

// Shortest text that reads back to the same value ("0.1", "1e+21", "-0", "inf", "nan").
std::string fmt_shortest(double v);
std::string fmt_shortest(float v);
// Number.prototype.toString of a script: the shortest digits that read back, in fixed notation
// from 1e-7 up to 1e21 ("100000000000000000000", "0.000001") and with an exponent outside
// ("1e+21", "1.5e-7"); "NaN", "Infinity", "-Infinity"; -0 gives "0".
std::string fmt_js(double v);
// Fixed notation with exactly `decimals` digits after the point, rounding half away from zero
// on the decimal value as printed shortest (so 2.675 with 2 decimals gives "2.68").
std::string fmt_fixed(double v, int decimals);
// The same text appended to `out`, without allocating (for writers of many numbers).
void append_fixed(std::string& out, double v, int decimals);

// Rounds halves away from zero (std::round does, but say it where the rule matters).
inline double round_half_away(double v) { return std::round(v); }
inline float round_half_away(float v) { return std::round(v); }

// Float to integer without undefined behaviour: NaN gives `nan_value`, values beyond the range
// of T saturate.
template <class T>
T to_int_sat(double v, T nan_value = 0) {
  static_assert(std::is_integral_v<T>);
  if (std::isnan(v)) return nan_value;
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  if (v <= lo) return std::numeric_limits<T>::min();
  if (v >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// Rounds half away from zero, then converts as to_int_sat.
template <class T>
T round_to_int(double v, T nan_value = 0) {
  return to_int_sat<T>(round_half_away(v), nan_value);
}

// Clamp that never misbehaves when the bounds come reversed from a file: the upper bound is
// applied first, then the lower one, so with lo > hi the result is lo.
template <class T>
T clamp_lo_hi(T v, T lo, T hi) {
  if (hi < v) v = hi;
  if (v < lo) v = lo;
  return v;
}

// 32-bit float arithmetic spelled out: layout values are computed in float and the expected
// results depend on rounding at each step.
inline float f32(double v) { return static_cast<float>(v); }
inline float mul_f32(float a, float b) { return a * b; }
inline float div_f32(float a, float b) { return a / b; }

// True when v is a finite number.
inline bool finite(double v) { return std::isfinite(v); }

}  // namespace zaza::base
