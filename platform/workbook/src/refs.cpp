// Cell references and the moving of shared formulas.
#include <cctype>

#include "zaza/base/num.hpp"
#include "zaza/workbook/workbook.hpp"
#include "write_util.hpp"

#include "zaza/base/ascii.hpp"

namespace zaza::workbook {
namespace {

// Bytes of 0x80 and above count as name characters, so the pieces of a non-ASCII UTF-8 letter keep
// a name whole instead of ending it.
bool is_name_char(char c) { return zaza::base::is_ascii_alpha(c) || zaza::base::is_ascii_digit(c) || c == '_' || c == '.' || static_cast<unsigned char>(c) >= 0x80; }

// Reads column letters as base 26 with digits 1 to 26, in either case: "AB" gives 1 * 26 + 2 = 28.
// The result 0 means the column lies beyond kMaxCols, and both callers test for it. Input must be
// ASCII letters only.
std::uint32_t letters_value(std::string_view s) {
  std::uint64_t v = 0;
  for (char c : s) {
    v = v * 26 + static_cast<std::uint64_t>((c | 0x20) - 'a' + 1);
    if (v > kMaxCols) return 0;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

// Accepts only a plain reference that fills the whole text, without "$" or sheet name. The pair
// holds column first, then row, both counted from 1.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_cell_ref(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && zaza::base::is_ascii_alpha(text[i])) ++i;
  if (i == 0 || i > 3 || i == text.size()) return std::nullopt;
  for (std::size_t j = i; j < text.size(); ++j) if (!zaza::base::is_ascii_digit(text[j])) return std::nullopt;
  const std::uint32_t col = letters_value(text.substr(0, i));
  auto row = base::parse_u64(text.substr(i), false);
  if (col == 0 || !row || *row == 0 || *row > kMaxRows) return std::nullopt;
  return std::pair{col, static_cast<std::uint32_t>(*row)};
}

// Inverse of letters_value. There is no zero digit, hence the decrement before each division: 28
// becomes 27, giving 'B' and leaving 1, which becomes 0 and gives 'A', so "AB". Column 0 yields an
// empty string.
std::string col_letters(std::uint32_t col) {
  std::string s;
  while (col > 0) {
    --col;
    s.insert(s.begin(), static_cast<char>('A' + col % 26));
    col /= 26;
  }
  return s;
}

// Copies the formula in one pass, rewriting only the references. Each end of a range such as A1:B2
// is shifted on its own, since ":" is copied like any other character.
std::string shift_formula(std::string_view f, std::int64_t drow, std::int64_t dcol) {
  std::string out;
  out.reserve(f.size() + 8);
  std::size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    if (c == '"') {
      // A text literal, "" inside it standing for one quote.
      const std::size_t end = wr::literal_end(f, i);
      out.append(f.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '\'') {
      // A quoted sheet name.
      std::size_t j = f.find('\'', i + 1);
      while (j != std::string_view::npos && j + 1 < f.size() && f[j + 1] == '\'') j = f.find('\'', j + 2);
      // With no closing quote, the rest of the formula is copied unchanged.
      if (j == std::string_view::npos) j = f.size() - 1;
      out.append(f.substr(i, j + 1 - i));
      i = j + 1;
      continue;
    }
    // Keeps the E5 in the number 1E5 from being taken for a cell.
    const bool boundary = i == 0 || !is_name_char(f[i - 1]);
    if (boundary && (c == '$' || zaza::base::is_ascii_alpha(c))) {
      // [$]letters[$]digits, not followed by a name character or "(".
      std::size_t j = i;
      const bool col_abs = f[j] == '$';
      if (col_abs) ++j;
      const std::size_t ls = j;
      while (j < f.size() && zaza::base::is_ascii_alpha(f[j])) ++j;
      const std::size_t le = j;
      const bool row_abs = j < f.size() && f[j] == '$';
      if (row_abs) ++j;
      const std::size_t ds = j;
      while (j < f.size() && zaza::base::is_ascii_digit(f[j])) ++j;
      const std::size_t de = j;
      // The following character decides: LOG10( is a function and Q1! a sheet name, so neither
      // moves.
      const bool ref_shape = le > ls && le - ls <= 3 && de > ds &&
                             (j >= f.size() || (!is_name_char(f[j]) && f[j] != '(' && f[j] != '!'));
      if (ref_shape) {
        std::int64_t col = letters_value(f.substr(ls, le - ls));
        auto row = base::parse_u64(f.substr(ds, de - ds), false);
        if (col > 0 && row) {
          std::int64_t r = static_cast<std::int64_t>(*row);
          // A "$" pins its own part only: $A1 moved by 2 rows and 3 columns becomes $A3.
          if (!col_abs) col += dcol;
          if (!row_abs) r += drow;
          // A1 moved up one row would land on row 0, so the whole reference, "$" signs included,
          // turns into #REF!.
          if (col < 1 || col > kMaxCols || r < 1 || r > kMaxRows) {
            out += "#REF!";
          } else {
            if (col_abs) out += '$';
            // Letters come out in upper case, even when the shift is zero.
            out += col_letters(static_cast<std::uint32_t>(col));
            if (row_abs) out += '$';
            out += std::to_string(r);
          }
          i = j;
          continue;
        }
      }
      // Not a reference: copy the name whole so its tail is not read as one.
      std::size_t k = i + (c == '$' ? 1 : 0);
      while (k < f.size() && (is_name_char(f[k]) || f[k] == '$')) ++k;
      out.append(f.substr(i, std::max(k, i + 1) - i));
      i = std::max(k, i + 1);
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace zaza::workbook
