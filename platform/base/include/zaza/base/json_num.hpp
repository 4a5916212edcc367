// JSON numbers: every number a JSON text of the program holds is written here, so that none is
// ever "inf" or "nan", which no JSON reader accepts.
#pragma once

#include <string>

namespace zaza::base {

// A number in fixed notation with `decimals` digits after the point (as fmt_fixed), or the
// shortest text that reads back (as fmt_shortest) when `decimals` is negative. NaN and the
// infinities are written as 0: a value a file pushed past the range of its type is garbage, and
// one such value must not make the whole text unreadable.
void append_json_num(std::string& out, double v, int decimals = -1);
void append_json_num(std::string& out, float v, int decimals = -1);
std::string json_num(double v, int decimals = -1);
std::string json_num(float v, int decimals = -1);

}  // namespace zaza::base
