// JSON number writer shared by every JSON text the program builds.
#include "zaza/base/json_num.hpp"

#include <cmath>

#include "fixed_quick.hpp"
#include "zaza/base/json_put.hpp"
#include "zaza/base/num.hpp"

namespace zaza::base {

void append_json_num(std::string& out, double v, int decimals) {
  if (!std::isfinite(v)) v = 0;
  if (decimals >= 0) append_fixed(out, v, decimals);
  else out += fmt_shortest(v);
}

void append_json_num(std::string& out, float v, int decimals) {
  if (!std::isfinite(v)) v = 0;
  if (decimals >= 0) append_fixed(out, v, decimals);
  else out += fmt_shortest(v);
}

char* put_json_num1(char* p, double v) {
  static_assert(kJsonNum1Room >= kFixedQuickRoom);
  return put_fixed_quick(p, v, 1);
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
