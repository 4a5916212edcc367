// UTF-8 decoding and offset conversions.
#include "zaza/base/utf8.hpp"

namespace zaza::base::utf8 {
namespace {

bool cont(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Malformed input yields U+FFFD with length 1, so a loop adding len resumes at the next byte;
// length 0 comes back only at or past the end.
Decoded decode(std::string_view s, std::size_t i) {
  if (i >= s.size()) return {kReplacement, 0};
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len;
  char32_t cp;
  char32_t min;
  // C0 and C1 could only begin overlong forms and F5 upwards would exceed U+10FFFF, so none of
  // them is accepted as a lead byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) len = 2, cp = b0 & 0x1F, min = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3, cp = b0 & 0x0F, min = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4, cp = b0 & 0x07, min = 0x10000;
  else return {kReplacement, 1};
  // Must precede the loop, which reads up to s[i + len - 1]; a sequence cut off by the end counts
  // as malformed.
  if (i + len > s.size()) return {kReplacement, 1};
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if (!cont(b)) return {kReplacement, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  // The lead byte alone cannot rule these out: E0 80 80 passes the checks above but gives 0, below
  // the three-byte minimum 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kReplacement, 1};
  return {cp, len};
}

bool valid(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    Decoded d = decode(s, i);
    // A U+FFFD really present in the text has length 3, while a decoding error has length 1, so
    // only the latter makes the text invalid.
    if (d.cp == kReplacement && !(d.len == 3 && s.substr(i, 3) == "\xEF\xBF\xBD")) return false;
    i += d.len;
  }
  return true;
}

bool is_boundary(std::string_view s, std::size_t i) {
  if (i == s.size()) return true;
  if (i > s.size()) return false;
  return !cont(static_cast<unsigned char>(s[i]));
}

// An offset already on a boundary is returned unchanged, so this does not step to the following
// character.
std::size_t next_boundary(std::string_view s, std::size_t i) {
  if (i >= s.size()) return s.size();
  while (i < s.size() && cont(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

std::size_t prev_boundary(std::string_view s, std::size_t i) {
  if (i >= s.size()) return s.size();
  while (i > 0 && cont(static_cast<unsigned char>(s[i]))) --i;
  return i;
}

void append(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode(char32_t cp) {
  std::string out;
  append(out, cp);
  return out;
}

std::size_t utf16_length(std::string_view s) { return utf16_offset(s, s.size()); }

std::size_t utf16_offset(std::string_view s, std::size_t i) {
  // An offset inside a character counts only what comes before it: in a lone two-byte character,
  // offset 1 gives 0 units.
  i = prev_boundary(s, i);
  std::size_t units = 0, p = 0;
  while (p < i) {
    Decoded d = decode(s, p);
    units += d.cp >= 0x10000 ? 2 : 1;
    p += d.len;
  }
  return units;
}

std::size_t byte_offset(std::string_view s, std::size_t u) {
  std::size_t units = 0, p = 0;
  while (p < s.size()) {
    Decoded d = decode(s, p);
    std::size_t w = d.cp >= 0x10000 ? 2 : 1;
    // When u falls between the two units of a surrogate pair, the result is the start of that
    // character; a u beyond the text gives s.size().
    if (units + w > u) return p;
    units += w;
    p += d.len;
  }
  return s.size();
}

std::u16string to_utf16(std::string_view s) {
  std::u16string out;
  // Enough for any input, since no decoded step yields more units than the bytes it consumes (four
  // bytes give two units).
  out.reserve(s.size());
  std::size_t p = 0;
  while (p < s.size()) {
    Decoded d = decode(s, p);
    if (d.cp >= 0x10000) {
      // For U+1F600, v is 0xF600: its top ten bits 0x3D give D83D and its low ten bits 0x200 give
      // DE00.
      char32_t v = d.cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(d.cp));
    }
    p += d.len;
  }
  return out;
}

std::string from_utf16(std::u16string_view s) {
  std::string out;
  // Only a starting size: a single unit from U+0800 up takes three bytes, so the string may still
  // grow.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      append(out, 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else {
      append(out, u);  // a lone surrogate becomes U+FFFD in append
    }
  }
  return out;
}

// Zero-width characters such as U+200B and U+FEFF are not matched, so trim_space stops at them.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_space(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    Decoded d = decode(s, b);
    if (!is_space(d.cp)) break;
    b += d.len;
  }
  std::size_t e = s.size();
  while (e > b) {
    // Characters can only be decoded forwards, so step back from the last byte to its lead byte
    // first.
    std::size_t p = prev_boundary(s, e - 1);
    if (!is_space(decode(s, p).cp)) break;
    e = p;
  }
  return s.substr(b, e - b);
}

// Counts code points, not bytes or visible characters; a malformed byte counts as one. The result
// is a view into s, and is all of s when it holds fewer than n.
std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) i += decode(s, i).len;
  return s.substr(0, i);
}

}  // namespace zaza::base::utf8
