// The JSON writers' forms for a record put together in a buffer and appended at once, where
// millions of small records make every append count. They write the texts of append_json_str and
// append_json_num.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zaza::base {

// The most bytes the literal of a text of `n` bytes takes: the quotes and six bytes a control.
constexpr std::size_t json_str_room(std::size_t n) { return 6 * n + 2; }
// append_json_str's literal written at `p`, which has json_str_room(text.size()) bytes of room;
// returns its end.
char* put_json_str(char* p, std::string_view text);

// append_json_num(out, v, 1), the form of coordinates, written at `p`, which has kJsonNum1Room
// bytes of room, when the binary value decides its rounding (most values): returns the end.
// nullptr, with nothing written, for a value near a rounding tie, too large or not finite, which
// append_json_num decides.
inline constexpr std::size_t kJsonNum1Room = 32;
char* put_json_num1(char* p, double v);
// What append_json_num(out, v, 1) writes, as a count of tenths (its text without the point);
// nothing for a value not finite or too large for the count. A reader holding such a value moves
// it by tenths and gets, to the bit, the number it would read from the text of the moved value.
std::optional<std::int64_t> json_num1_tenths(double v);

}  // namespace zaza::base
