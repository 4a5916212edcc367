// JSON string literals: quote, backslash, LF, CR and TAB escaped by their short forms, other
// controls as \u00XX (lower-case hex), everything else (including '/' and non-ASCII) copied.
#pragma once

#include <string>
#include <string_view>

namespace zaza::base {

std::string json_str(std::string_view text);
void append_json_str(std::string& out, std::string_view text);

}  // namespace zaza::base
