// Number parsing and printing with std::from_chars / std::to_chars, which ignore the locale.
#include "zaza/base/num.hpp"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include <fmt/format.h>

#include "fixed_quick.hpp"
#include "zaza/base/ascii.hpp"

namespace zaza::base {
namespace {

// Checks the decimal grammar of the whole text (after the sign).
bool decimal_shape(std::string_view s) {
  std::size_t i = 0, digits = 0;
  while (i < s.size() && is_ascii_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

#ifdef __EMSCRIPTEN__
// The exactly representable powers of ten of each type (up to 10^22 for double, 10^10 for float).
template <class F>
constexpr F power_of_ten(int e) {
  F p = 1;
  for (int i = 0; i < e; ++i) p *= 10;
  return p;
}

// Text of few digits converted with one correctly rounded multiplication or division, when the
// digits and the power of ten are both exact in F (Clinger's fast path): the result is the one
// strtod gives. WebAssembly's strtod works in software 128-bit floating point, dozens of times
// slower, and documents hold thousands of such numbers. Nothing when the text needs strtod.
template <class F>
std::optional<F> fast_decimal(std::string_view s) {
  constexpr int kMaxDigits = std::is_same_v<F, float> ? 7 : 15;
  constexpr int kMaxPower = std::is_same_v<F, float> ? 10 : 22;
  std::uint64_t mant = 0;
  int digits = 0, exp10 = 0;
  bool point = false;
  std::size_t i = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '.') {
      point = true;
      continue;
    }
    if (c == 'e' || c == 'E') break;
    const int d = c - '0';
    if (point) --exp10;
    if (mant == 0 && d == 0) continue;  // leading zeros carry no digit
    if (digits >= 19) return std::nullopt;
    mant = mant * 10 + static_cast<std::uint64_t>(d);
    ++digits;
  }
  if (i < s.size()) {
    std::string_view e = s.substr(i + 1);
    const bool neg = !e.empty() && e[0] == '-';
    if (!e.empty() && (e[0] == '-' || e[0] == '+')) e.remove_prefix(1);
    int v = 0;
    for (char c : e) {
      v = v * 10 + (c - '0');
      if (v > 1000) return std::nullopt;
    }
    exp10 += neg ? -v : v;
  }
  while (mant != 0 && mant % 10 == 0) {
    mant /= 10;
    --digits;
    ++exp10;
  }
  if (mant == 0) return F(0);
  if (digits > kMaxDigits || exp10 > kMaxPower || exp10 < -kMaxPower) return std::nullopt;
  const F m = static_cast<F>(mant);
  return exp10 >= 0 ? m * power_of_ten<F>(exp10) : m / power_of_ten<F>(-exp10);
}
#endif

// Converts text already checked by decimal_shape. Natively from_chars (locale-independent); the
// WebAssembly libc++ has no floating-point from_chars, but its libc never leaves the "C" locale,
// so strtod is safe there for what the fast path leaves.
template <class F>
std::optional<F> convert_decimal(std::string_view s) {
#ifdef __EMSCRIPTEN__
  if (auto fast = fast_decimal<F>(s)) return fast;
  std::string text(s);
  if constexpr (std::is_same_v<F, float>) {
    return std::strtof(text.c_str(), nullptr);
  } else {
    return std::strtod(text.c_str(), nullptr);
  }
#else
  F value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Too large overflows to infinity, too small underflows to zero: tell them apart by the
    // decimal magnitude of the text.
    std::size_t epos = s.find_first_of("eE");
    long exp = 0;
    if (epos != std::string_view::npos) {
      std::string_view e = s.substr(epos + 1);
      bool eneg = !e.empty() && e[0] == '-';
      if (!e.empty() && (e[0] == '-' || e[0] == '+')) e.remove_prefix(1);
      for (char c : e) {
        exp = exp * 10 + (c - '0');
        if (exp > 100000) break;
      }
      if (eneg) exp = -exp;
    }
    std::string_view mant = s.substr(0, epos);
    std::size_t point = mant.find('.');
    std::size_t int_digits = point == std::string_view::npos ? mant.size() : point;
    std::size_t lead = 0;
    while (lead < int_digits && mant[lead] == '0') ++lead;
    long magnitude = static_cast<long>(int_digits - lead) + exp;
    return magnitude > 0 ? std::numeric_limits<F>::infinity() : F(0);
  }
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
#endif
}

template <class F>
std::optional<F> parse_float(std::string_view s, NumSyntax syntax) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    if (s[0] == '+' && !syntax.allow_plus) return std::nullopt;
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  if (syntax.allow_special) {
    if (ascii_iequals(s, "inf") || ascii_iequals(s, "infinity")) {
      F inf = std::numeric_limits<F>::infinity();
      return negative ? -inf : inf;
    }
    if (ascii_iequals(s, "nan")) return std::numeric_limits<F>::quiet_NaN();
  }
  if (!decimal_shape(s)) return std::nullopt;
  std::optional<F> value = convert_decimal<F>(s);
  if (!value) return std::nullopt;
  return negative ? -*value : *value;
}

template <class I>
std::optional<I> parse_int(std::string_view s, bool allow_plus) {
  if (!s.empty() && s[0] == '+') {
    if (!allow_plus) return std::nullopt;
    s.remove_prefix(1);
    if (!s.empty() && s[0] == '-') return std::nullopt;
  }
  if (s.empty() || s[0] == '+') return std::nullopt;
  I value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// The shortest decimal digits that read back to v (finite, not negative): "d.ddd" and a power of
// ten. Natively to_chars; in WebAssembly (no floating-point to_chars) {fmt}'s shortest form.
// Both give the shortest digits that read back, the closest to v among them.
struct SciDigits {
  std::string digits;  // no point, at least one digit
  int exp = 0;         // value = d.ddd × 10^exp
};

template <class F>
SciDigits shortest_digits(F v) {
  std::array<char, 64> buf;
  std::string_view sci;
#ifdef __EMSCRIPTEN__
  // {fmt}'s shortest form (Dragonbox, integer arithmetic only) has the same digits as to_chars;
  // the libc's printf and strtod would work in software 128-bit floating point.
  const auto r = fmt::format_to_n(buf.data(), buf.size(), "{}", v);
  const std::string_view text(buf.data(), r.size);
  const std::size_t e_at = text.find('e');
  const std::string_view mant = text.substr(0, e_at);
  int exp = 0;
  if (e_at != std::string_view::npos) {
    std::string_view e = text.substr(e_at + 1);
    const bool neg = !e.empty() && e[0] == '-';
    if (!e.empty() && (e[0] == '-' || e[0] == '+')) e.remove_prefix(1);
    for (char c : e) exp = exp * 10 + (c - '0');
    if (neg) exp = -exp;
  }
  const std::size_t dot = mant.find('.');
  const std::string_view int_part = mant.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? std::string_view() : mant.substr(dot + 1);
  SciDigits fast;
  std::string all = std::string(int_part) + std::string(frac);
  const std::size_t lead = std::min(all.find_first_not_of('0'), all.size() - 1);
  // The first significant digit sits int_part.size() - 1 - lead places from the units.
  fast.exp = exp + static_cast<int>(int_part.size()) - 1 - static_cast<int>(lead);
  fast.digits = all.substr(lead);
  while (fast.digits.size() > 1 && fast.digits.back() == '0') fast.digits.pop_back();
  return fast;
#else
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
  (void)ec;  // 64 bytes always hold a scientific float
  sci = std::string_view(buf.data(), static_cast<std::size_t>(end - buf.data()));
#endif
  SciDigits out;
  std::size_t epos = sci.find('e');
  for (char c : sci.substr(0, epos)) {
    if (c != '.') out.digits.push_back(c);
  }
  std::string_view e = sci.substr(epos + 1);
  bool eneg = !e.empty() && e[0] == '-';
  if (!e.empty() && (e[0] == '-' || e[0] == '+')) e.remove_prefix(1);
  for (char c : e) out.exp = out.exp * 10 + (c - '0');
  if (eneg) out.exp = -out.exp;
  return out;
}

// Shortest round-trip text in the style of std::to_chars: fixed or scientific, whichever is
// shorter, fixed on a tie; scientific exponents have a sign and at least two digits.
template <class F>
std::string shortest(F v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string sign = std::signbit(v) ? "-" : "";
  if (v == 0) return sign + "0";
  SciDigits d = shortest_digits(std::fabs(v));
  const int n = static_cast<int>(d.digits.size());
  std::string sci = sign + d.digits.substr(0, 1);
  if (n > 1) sci += "." + d.digits.substr(1);
  sci += d.exp < 0 ? "e-" : "e+";
  int ae = d.exp < 0 ? -d.exp : d.exp;
  if (ae < 10) sci += "0";
  sci += std::to_string(ae);
  std::string fixed = sign;
  if (d.exp >= n - 1) {
    // An integer: of the equally short texts that read back, the exact value (as to_chars).
    fixed += fmt::format("{:.0f}", static_cast<double>(std::fabs(v)));
  } else if (d.exp >= 0) {
    fixed += d.digits.substr(0, static_cast<std::size_t>(d.exp + 1)) + "." +
             d.digits.substr(static_cast<std::size_t>(d.exp + 1));
  } else {
    fixed += "0." + std::string(static_cast<std::size_t>(-d.exp - 1), '0') + d.digits;
  }
  return fixed.size() <= sci.size() ? fixed : sci;
}

}  // namespace

std::optional<double> parse_f64(std::string_view s, NumSyntax syntax) {
  return parse_float<double>(s, syntax);
}
std::optional<float> parse_f32(std::string_view s, NumSyntax syntax) {
  return parse_float<float>(s, syntax);
}
std::optional<std::int64_t> parse_i64(std::string_view s, bool allow_plus) {
  return parse_int<std::int64_t>(s, allow_plus);
}
std::optional<std::uint64_t> parse_u64(std::string_view s, bool allow_plus) {
  if (!s.empty() && s[0] == '-') return std::nullopt;
  return parse_int<std::uint64_t>(s, allow_plus);
}

std::string fmt_shortest(double v) { return shortest(v); }

std::string fmt_js(double v) {
  if (std::isnan(v)) return "NaN";
  if (v == 0) return "0";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  std::string out = v < 0 ? "-" : "";
  SciDigits d = shortest_digits(std::fabs(v));
  const int k = static_cast<int>(d.digits.size());
  const int n = d.exp + 1;  // value = 0.digits × 10^n
  if (k <= n && n <= 21) {
    out += d.digits + std::string(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += d.digits.substr(0, static_cast<std::size_t>(n)) + "." + d.digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-n), '0') + d.digits;
  } else {
    out += d.digits.substr(0, 1);
    if (k > 1) out += "." + d.digits.substr(1);
    out += n - 1 < 0 ? "e-" : "e+";
    out += std::to_string(n - 1 < 0 ? 1 - n : n - 1);
  }
  return out;
}
std::string fmt_shortest(float v) { return shortest(v); }

std::string fmt_fixed(double v, int decimals) {
  std::string out;
  append_fixed(out, v, decimals);
  return out;
}

void append_fixed(std::string& out, double v, int decimals) {
  if (!std::isfinite(v)) {
    out += shortest(v);
    return;
  }
  if (decimals < 0) decimals = 0;
  if (decimals > 30) decimals = 30;
  // Coordinates, the bulk of what is written, have one decimal.
  char quick[kFixedQuickRoom];
  char* end = nullptr;
  if (decimals == 1) end = put_fixed_quick(quick, v, 1);
  else if (decimals <= kFixedQuickDecimals) end = put_fixed_quick(quick, v, decimals);
  if (end) {
    out.append(quick, end);
    return;
  }
  // Round on the shortest decimal text, not on the binary value, so 2.675 -> "2.68" as a person
  // (and a spreadsheet) expects.
  const bool negative = std::signbit(v);
  SciDigits sd = shortest_digits(std::fabs(v));
  // digits d0 d1 d2 ... represent d0.d1d2... × 10^exp; the integer part has exp+1 digits. Laid
  // out in a buffer with room for leading zeros, the widest integer part (309 digits) and the
  // decimals; `lead` zeros come first when the point sits before the first digit.
  std::array<char, 400> buf;
  int point = sd.exp + 1;  // position of the decimal point within the digits
  int lead = 0;
  if (point < 0) {
    lead = -point;
    point = 0;
  }
  const int ndig = static_cast<int>(sd.digits.size());
  const int keep = point + decimals;
  // The digit at position i of the padded text, '0' past its end.
  auto digit = [&](int i) -> char {
    if (i < lead) return '0';
    return i - lead < ndig ? sd.digits[static_cast<std::size_t>(i - lead)] : '0';
  };
  const bool round_up = lead + ndig > keep && digit(keep) >= '5';
  // buf[1 .. keep] holds the kept digits; buf[0] is room for a carry out of the first one.
  char* d = buf.data() + 1;
  for (int i = 0; i < keep; ++i) d[i] = digit(i);
  int len = keep;
  if (round_up) {
    int i = keep;
    while (i > 0 && d[i - 1] == '9') d[--i] = '0';
    if (i > 0) {
      ++d[i - 1];
    } else {
      // Every kept digit was 9 (or none was kept): a new leading 1.
      --d;
      d[0] = '1';
      ++len;
      ++point;
    }
  }
  // Integer part without its leading zeros ("0" when none is left), then the decimals.
  int from = 0;
  while (from < point - 1 && d[from] == '0') ++from;
  bool all_zero = true;
  for (int i = from; i < len && all_zero; ++i) all_zero = d[i] == '0';
  if (negative && !all_zero) out.push_back('-');
  if (point > 0) {
    out.append(d + from, static_cast<std::size_t>(point - from));
  } else {
    out.push_back('0');
  }
  if (decimals > 0) {
    out.push_back('.');
    out.append(d + point, static_cast<std::size_t>(len - point));
  }
}

}  // namespace zaza::base
