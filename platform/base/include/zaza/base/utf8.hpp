// UTF-8 helpers: validation, character boundaries, decoding, and UTF-16 offsets (the web client
// counts text positions in UTF-16 code units, the engine in UTF-8 bytes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zaza::base::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// True when s is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool valid(std::string_view s);

// True when byte offset i starts a character (or is the end). Offsets past the end are false.
bool is_boundary(std::string_view s, std::size_t i);
// The first boundary at or after i (s.size() when i is past the end).
std::size_t next_boundary(std::string_view s, std::size_t i);
// The last boundary at or before i (clamped to s.size()).
std::size_t prev_boundary(std::string_view s, std::size_t i);

struct Decoded {
  char32_t cp;      // kReplacement for a malformed sequence
  std::size_t len;  // bytes consumed, at least 1 before the end
};
// Decodes the character at byte i; a malformed sequence yields U+FFFD and consumes one byte.
Decoded decode(std::string_view s, std::size_t i);

void append(std::string& out, char32_t cp);
std::string encode(char32_t cp);

// UTF-16 code units of the text (malformed bytes count as one unit each, like U+FFFD).
std::size_t utf16_length(std::string_view s);
// UTF-16 units before byte offset i (i is first moved back to a boundary).
std::size_t utf16_offset(std::string_view s, std::size_t i);
// Byte offset of UTF-16 unit offset u (clamped to the end; a unit inside a surrogate pair maps to
// the start of its character).
std::size_t byte_offset(std::string_view s, std::size_t u);

// The characters with the Unicode White_Space property (tab to carriage return, space, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_space(char32_t cp);
// The text without the white space (is_space) at both ends.
std::string_view trim_space(std::string_view s);

// The first n characters of a text (all of it when shorter), cut at a character boundary: for
// excerpts in traces and messages, and for the length caps of stored texts.
std::string_view first_chars(std::string_view s, std::size_t n);

std::u16string to_utf16(std::string_view s);
std::string from_utf16(std::u16string_view s);  // lone surrogates become U+FFFD

}  // namespace zaza::base::utf8
