// Number parsing and printing with std::from_chars / std::to_chars, which ignore the locale.
#include "zaza/base/num.hpp"

#include <array>
#include <charconv>
#include <cstdlib>

namespace zaza::base {
namespace {

bool ieq(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the decimal grammar of the whole text (after the sign).
bool decimal_shape(std::string_view s) {
  std::size_t i = 0, digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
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
    if (ieq(s, "inf") || ieq(s, "infinity")) {
      F inf = std::numeric_limits<F>::infinity();
      return negative ? -inf : inf;
    }
    if (ieq(s, "nan")) return std::numeric_limits<F>::quiet_NaN();
  }
  if (!decimal_shape(s)) return std::nullopt;
  F value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Too large overflows to infinity; too small underflows to zero. Tell them apart by the
    // exponent's sign after normalising: a cheap way is to look at the magnitude of the text.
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
    value = magnitude > 0 ? std::numeric_limits<F>::infinity() : F(0);
  } else if (ec != std::errc() || end != s.data() + s.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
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

template <class F>
std::string shortest(F v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::array<char, 64> buf;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  if (ec != std::errc()) return "nan";
  return std::string(buf.data(), end);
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
std::string fmt_shortest(float v) { return shortest(v); }

std::string fmt_fixed(double v, int decimals) {
  if (!std::isfinite(v)) return shortest(v);
  if (decimals < 0) decimals = 0;
  if (decimals > 30) decimals = 30;
  // Round on the shortest decimal text, not on the binary value, so 2.675 -> "2.68" as a person
  // (and a spreadsheet) expects. Work on the digits of the scientific form.
  std::array<char, 64> buf;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
  if (ec != std::errc()) return "nan";
  std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
  bool negative = false;
  if (!sci.empty() && sci[0] == '-') negative = true, sci.remove_prefix(1);
  std::size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits.push_back(c);
  }
  int exp = std::atoi(std::string(sci.substr(epos + 1)).c_str());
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
