// Text written into XML: the one escaper every writer of part XML goes through, so that no edit
// can put a character into a part that XML 1.0 cannot hold (controls other than tab, line feed
// and carriage return, U+FFFE, U+FFFF) and make the whole part unreadable. Such characters are
// dropped; bytes that are not UTF-8 become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace zaza::xml {

// True for a character XML 1.0 can hold.
constexpr bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The text with & < > escaped (and " when `attribute`), characters XML cannot hold dropped.
void append_escaped(std::string& out, std::string_view text, bool attribute);
std::string escaped(std::string_view text, bool attribute);

// The text without the characters XML cannot hold, nothing else changed (for text that its
// writer escapes in a way of its own).
std::string xml_safe(std::string_view text);
// True when the text is UTF-8 made only of characters XML can hold.
bool is_xml_safe(std::string_view text);

}  // namespace zaza::xml
