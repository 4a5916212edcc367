// JSON string literal writer shared by every JSON text the program builds.
#include "zaza/base/json_str.hpp"
#include "zaza/base/json_put.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace zaza::base {
namespace {

// The byte masks below find the first byte of a word in memory order by its lowest bits.
static_assert(std::endian::native == std::endian::little);

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// The high bit of each byte of `w` below 0x20, equal to '"' or equal to '\\'. A byte's borrow
// can mark bytes after it, never one before it, so the lowest mark is always a true one.
std::uint64_t escape_marks(std::uint64_t w) {
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t slash = w ^ (kOnes * '\\');
  const std::uint64_t low = (w - kOnes * 0x20) & ~w;
  const std::uint64_t eq = ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash);
  return (low | eq) & kHighs;
}

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The index of the first byte of `text` from `from` on that needs an escape, or its size.
// Texts are mostly long runs without one: eight bytes are looked at a time.
std::size_t next_escape(std::string_view text, std::size_t from) {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t i = from;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s + i, 8);
    if (const std::uint64_t m = escape_marks(w)) return i + static_cast<std::size_t>(std::countr_zero(m) / 8);
  }
  while (i < n && !needs_escape(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// The escape of a byte that needs one, at most six bytes, written at `p`; returns its end.
char* put_escape(char* p, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  *p++ = '\\';
  switch (c) {
    case '"': *p++ = '"'; break;
    case '\\': *p++ = '\\'; break;
    case '\n': *p++ = 'n'; break;
    case '\r': *p++ = 'r'; break;
    case '\t': *p++ = 't'; break;
    default:
      std::memcpy(p, "u00", 3);
      p[3] = kHex[c >> 4];
      p[4] = kHex[c & 15];
      p += 5;
  }
  return p;
}

}  // namespace

void append_json_str(std::string& out, std::string_view text) {
  out.push_back('"');
  // Runs of characters that need no escape go in at once: most text is one such run.
  std::size_t from = 0;
  for (;;) {
    const std::size_t i = next_escape(text, from);
    out.append(text.data() + from, i - from);
    if (i == text.size()) break;
    char esc[6];
    out.append(esc, put_escape(esc, static_cast<unsigned char>(text[i])));
    from = i + 1;
  }
  out.push_back('"');
}

char* put_json_str(char* p, std::string_view text) {
  *p++ = '"';
  std::size_t from = 0;
  for (;;) {
    const std::size_t i = next_escape(text, from);
    if (i > from) std::memcpy(p, text.data() + from, i - from);  // an empty view may have no data
    p += i - from;
    if (i == text.size()) break;
    p = put_escape(p, static_cast<unsigned char>(text[i]));
    from = i + 1;
  }
  *p++ = '"';
  return p;
}

std::string json_str(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_str(out, text);
  return out;
}

}  // namespace zaza::base
