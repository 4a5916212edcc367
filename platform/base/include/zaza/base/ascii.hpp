// ASCII letter case for names that formats define as ASCII-insensitive (sheet names, error codes,
// TRUE and FALSE); other bytes, UTF-8 included, compare as they are.
#pragma once

#include <string_view>

namespace zaza::base {

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool ascii_ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

}  // namespace zaza::base
