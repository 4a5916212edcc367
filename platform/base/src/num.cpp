// Number parsing and printing with std::from_chars / std::to_chars, which ignore the locale.
#include "zaza/base/num.hpp"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include <fmt/format.h>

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

// Converts text already checked by decimal_shape. Natively from_chars (locale-independent); the
// WebAssembly libc++ has no floating-point from_chars, but its libc never leaves the "C" locale,
// so strtod is safe there.
template <class F>
std::optional<F> convert_decimal(std::string_view s) {
#ifdef __EMSCRIPTEN__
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
// ten. Natively to_chars; in WebAssembly (no floating-point to_chars) the correctly rounded %e
// texts of growing precision, the first that reads back. Both give the digits closest to v.
struct SciDigits {
  std::string digits;  // no point, at least one digit
  int exp = 0;         // value = d.ddd × 10^exp
};

template <class F>
SciDigits shortest_digits(F v) {
  std::array<char, 64> buf;
  std::string_view sci;
#ifdef __EMSCRIPTEN__
  constexpr int max_precision = std::is_same_v<F, float> ? 9 : 17;
  for (int p = 0; p <= max_precision; ++p) {
    int n = std::snprintf(buf.data(), buf.size(), "%.*e", p, static_cast<double>(v));
    sci = std::string_view(buf.data(), static_cast<std::size_t>(n));
    F back;
    if constexpr (std::is_same_v<F, float>) {
      back = std::strtof(buf.data(), nullptr);
    } else {
      back = std::strtod(buf.data(), nullptr);
    }
    if (back == v) break;
  }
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
  if (!std::isfinite(v)) return shortest(v);
  if (decimals < 0) decimals = 0;
  if (decimals > 30) decimals = 30;
  // Round on the shortest decimal text, not on the binary value, so 2.675 -> "2.68" as a person
  // (and a spreadsheet) expects.
  bool negative = std::signbit(v);
  SciDigits sd = shortest_digits(std::fabs(v));
  std::string digits = std::move(sd.digits);
  int exp = sd.exp;
  // digits d0 d1 d2 ... represent d0.d1d2... × 10^exp; the integer part has exp+1 digits.
  int point = exp + 1;  // position of the decimal point within digits
  if (point < 0) {
    digits.insert(0, static_cast<std::size_t>(-point), '0');
    point = 0;
  }
  std::size_t keep = static_cast<std::size_t>(point + decimals);
  if (digits.size() < keep) digits.append(keep - digits.size(), '0');
  bool round_up = digits.size() > keep && digits[keep] >= '5';
  digits.resize(keep);
  if (round_up) {
    std::size_t i = digits.size();
    while (i > 0) {
      --i;
      if (digits[i] == '9') {
        digits[i] = '0';
      } else {
        ++digits[i];
        break;
      }
      if (i == 0) {
        digits.insert(digits.begin(), '1');
        ++point;
        break;
      }
    }
    if (digits.empty()) {
      digits.push_back('1');
      ++point;
    }
  }
  std::string int_part = point > 0 ? digits.substr(0, static_cast<std::size_t>(point)) : "";
  std::string frac_part = digits.substr(static_cast<std::size_t>(point));
  std::size_t nz = int_part.find_first_not_of('0');
  if (nz == std::string::npos) {
    int_part.assign(1, '0');
  } else {
    int_part.erase(0, nz);
  }
  std::string out;
  bool all_zero = int_part == "0" && frac_part.find_first_not_of('0') == std::string::npos;
  if (negative && !all_zero) out.push_back('-');
  out += int_part;
  if (decimals > 0) {
    out.push_back('.');
    out += frac_part;
  }
  return out;
}

}  // namespace zaza::base
