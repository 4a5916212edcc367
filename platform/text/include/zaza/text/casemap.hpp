// Full Unicode case mapping of UTF-8 text in the root locale (ß → SS, ǆ → Ǆ), for caps runs and
// the spreadsheet's UPPER/LOWER/PROPER.
#pragma once

#include <string>
#include <string_view>

namespace zaza::text {

// The mapped text; the text unchanged when ICU cannot map it (malformed or too long).
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

}  // namespace zaza::text
