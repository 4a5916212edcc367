// JSON number writer shared by every JSON text the program builds.
#include "zaza/base/json_num.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "fixed_quick.hpp"
#include "zaza/base/json_put.hpp"
#include "zaza/base/num.hpp"

namespace zaza::base {

// Writes doubles and floats as JSON number text, and computes one-decimal values as whole tenths.
// Non-finite input becomes 0 before formatting, and the sign of decimals picks fixed or shortest
// form. The one-decimal functions try the quick binary rounding first.
void append_json_num(std::string& out, double v, int decimals) {
  if (!std::isfinite(v)) v = 0;
  if (decimals >= 0) append_fixed(out, v, decimals);
  else out += fmt_shortest(v);
}

void append_json_num(std::string& out, float v, int decimals) {
  // Staying in float matters for the shortest form: 0.1f prints as "0.1", not with the digits of
  // its double value.
  if (!std::isfinite(v)) v = 0;
  if (decimals >= 0) append_fixed(out, v, decimals);
  else out += fmt_shortest(v);
}

char* put_json_num1(char* p, double v) {
  static_assert(kJsonNum1Room >= kFixedQuickRoom);
  return put_fixed_quick(p, v, 1);
}

std::optional<std::int64_t> json_num1_tenths(double v) {
  std::uint64_t q = 0;
  if (fixed_quick_scaled(v, 1, q)) {
    const auto t = static_cast<std::int64_t>(q);
    return std::signbit(v) ? -t : t;
  }
  // Tested here because the text path would turn these into 0.
  if (!std::isfinite(v)) return std::nullopt;
  // Near a rounding tie (few values) the text decides: read back without its point.
  std::string text;
  append_json_num(text, v, 1);
  // For example 0.25 scales to 2.5, a tie; its text "0.3" becomes "03", read as 3.
  std::erase(text, '.');
  std::int64_t t = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), t);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return t;
}

std::string json_num(double v, int decimals) {
  std::string out;
  append_json_num(out, v, decimals);
  return out;
}

std::string json_num(float v, int decimals) {
  std::string out;
  append_json_num(out, v, decimals);
  return out;
}

}  // namespace zaza::base
