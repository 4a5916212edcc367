// Page-number marks and number formats: the mark tests, the per-page substitution and the
// formatter of page numbers and note labels.
#include "layout/pagemarks.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

namespace dadedi_zod {

namespace {

// Letters, symbols and thousands in Roman numerals repeat with the size of the number. A page
// start read from a file can be near 2^31, which would make a page number of tens of megabytes;
// no real document numbers that far, so the repetition stops here.
constexpr std::uint32_t kMaxRepeat = 1000;

// The cap holds for each call, not for the whole result, and a larger count is cut short without
// any signal to the caller.
void repeat(std::string& out, std::string_view piece, std::uint32_t times) {
  for (std::uint32_t k = 0; k < std::min(times, kMaxRepeat); ++k) out += piece;
}

// Works greedily from the largest value down, with the subtractive pairs as entries of their own,
// so the table must stay in descending order. For 1994 it takes m, then cm (94 left), xc (4 left)
// and iv, giving "mcmxciv". Zero gives an empty string.
std::string roman_lower(std::uint32_t n) {
  static constexpr std::array<std::pair<std::uint32_t, std::string_view>, 13> kPairs = {{
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"}, {10, "x"}, {9, "ix"}, {5, "v"}, {4, "iv"}, {1, "i"},
  }};
  std::string out;
  for (const auto& [value, letters] : kPairs) {
    // Only the thousands can reach the cap: after the first entry n is below 1000, and no later
    // letter repeats more than three times.
    repeat(out, letters, n / value);
    n %= value;
  }
  return out;
}

std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Past z the letter is repeated rather than carried as in base 26: 26 is "z", 27 is "aa", 28 is
// "bb". For 28, m is 27, so the letter is 27 % 26 = 1 and the count 27 / 26 + 1 = 2. Zero gives
// "a", like 1.
std::string letters_lower(std::uint32_t n) {
  const std::uint32_t m = n == 0 ? 0 : n - 1;
  std::string out;
  const char letter = static_cast<char>('a' + m % 26);
  repeat(out, std::string_view(&letter, 1), m / 26 + 1);
  return out;
}

// Cycles through the four symbols and adds one repetition per full round: 6 gives m = 5, so the
// second symbol twice. Zero counts as 1. The symbols are strings because some take several bytes
// in UTF-8.
std::string chicago(std::uint32_t n) {
  static constexpr std::array<std::string_view, 4> kSymbols = {"*", "\xE2\x80\xA0", "\xE2\x80\xA1", "\xC2\xA7"};
  const std::uint32_t m = n == 0 ? 0 : n - 1;
  std::string out;
  repeat(out, kSymbols[m % 4], m / 4 + 1);
  return out;
}

bool text_has(const std::string& text, bool count_only) {
  return text.find('\x02') != std::string::npos || (!count_only && text.find('\x01') != std::string::npos);
}

// Recurses into table cells and stops at the first hit; blocks other than paragraphs and tables
// count as having no mark.
bool blocks_have(std::span<const Block> blocks, bool count_only) {
  for (const Block& b : blocks) {
    if (const Para* p = b.get<Para>()) {
      for (const StyledRun& r : p->runs) {
        if (text_has(r.text, count_only)) return true;
      }
    } else if (const Table* t = b.get<Table>()) {
      for (const auto& row : t->rows) {
        for (const Cell& cell : row) {
          if (blocks_have(cell.blocks, count_only)) return true;
        }
      }
    }
  }
  return false;
}

// Builds the result in one pass, so inserted text is not searched again.
void replace_all(std::string& s, char mark, const std::string& with) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == mark) out += with;
    else out += c;
  }
  s = std::move(out);
}

// Edits the runs in place and must reach the same blocks as blocks_have. The find tests spare runs
// without marks a rebuild.
void subst_into(std::vector<Block>& blocks, const std::string& page_text, const std::string& total_text) {
  for (Block& b : blocks) {
    if (Para* p = b.get<Para>()) {
      for (StyledRun& r : p->runs) {
        if (r.text.find('\x01') != std::string::npos) replace_all(r.text, '\x01', page_text);
        if (r.text.find('\x02') != std::string::npos) replace_all(r.text, '\x02', total_text);
      }
    } else if (Table* t = b.get<Table>()) {
      for (auto& row : t->rows) {
        for (Cell& cell : row) subst_into(cell.blocks, page_text, total_text);
      }
    }
  }
}

}  // namespace

std::uint8_t num_fmt_code(std::string_view name) {
  if (name == "lowerRoman") return 1;
  if (name == "upperRoman") return 2;
  if (name == "lowerLetter") return 3;
  if (name == "upperLetter") return 4;
  if (name == "chicago") return 5;
  return 0;
}

std::string format_number(std::uint32_t n, std::uint8_t code) {
  switch (code) {
    case 1: return roman_lower(n);
    case 2: return upper_ascii(roman_lower(n));
    case 3: return letters_lower(n);
    case 4: return upper_ascii(letters_lower(n));
    case 5: return chicago(n);
    default: return fmt::format("{}", n);
  }
}

bool blocks_have_page_mark(std::span<const Block> blocks) { return blocks_have(blocks, false); }

bool blocks_have_numpages(std::span<const Block> blocks) { return blocks_have(blocks, true); }

std::vector<Block> subst_page_marks(const std::vector<Block>& blocks, std::uint64_t page, std::uint64_t total,
                                    const PageGeom& geom) {
  // Keeping start at 1 or more means start - 1 cannot wrap for page 0. With a start of 5, page 3
  // is numbered 7.
  const std::uint64_t start = geom.page_start >= 2 ? static_cast<std::uint64_t>(geom.page_start) : 1;
  // The page number saturates rather than wrapping when the start is near the top of the range.
  const std::uint64_t number = page == 0 ? start - 1 : start + (page - 1);
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(number, UINT32_MAX));
  const std::string page_text = format_number(n, geom.num_format);
  const std::string total_text = fmt::format("{}", total);
  // Substitution happens on a copy, so the caller's blocks keep their marks and can be filled
  // again for another page.
  std::vector<Block> out = blocks;
  subst_into(out, page_text, total_text);
  return out;
}

}  // namespace dadedi_zod
