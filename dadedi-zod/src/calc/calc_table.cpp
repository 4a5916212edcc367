// Formulas typed into the tables of a text document: the positional words ABOVE, BELOW, LEFT
// and RIGHT become ranges around the formula's cell, evaluated over the table's cell texts.
#include <algorithm>

#include <fmt/format.h>

#include "zaza/base/ascii.hpp"
#include "calc/calc_fns.hpp"

namespace dadedi_zod::calc {

namespace {

bool is_word_char(char c) { return zaza::base::is_ascii_alpha(c) || (c >= '0' && c <= '9') || c == '_'; }

std::string cell_name(std::uint64_t col, std::uint64_t row0) {
  return fmt::format("{}{}", col_letters(col), row0 + 1);
}

// The range a positional word stands for, or empty when there are no cells that way.
std::string positional_range(std::string_view word, const TextGrid& grid, std::uint64_t row,
                             std::uint64_t col) {
  std::uint64_t n = grid.size(), m = 0;
  for (const auto& cells : grid) m = std::max<std::uint64_t>(m, cells.size());
  if (word == "ABOVE")
    return row == 0 ? "" : cell_name(col, 0) + ":" + cell_name(col, row - 1);
  if (word == "BELOW")
    return row + 1 >= n ? "" : cell_name(col, row + 1) + ":" + cell_name(col, n - 1);
  if (word == "LEFT")
    return col == 0 ? "" : cell_name(0, row) + ":" + cell_name(col - 1, row);
  if (word == "RIGHT")
    return col + 1 >= m ? "" : cell_name(col + 1, row) + ":" + cell_name(m - 1, row);
  return "";
}

// True when the next character after `i`, past blanks, opens a call.
bool call_follows(std::string_view s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i < s.size() && s[i] == '(';
}

}  // namespace

Value GridResolver::cell(std::uint32_t col, std::uint32_t row) const {
  if (row >= grid_.size() || col >= grid_[row].size()) return Value::empty();
  std::string_view t = trim_ws(grid_[row][col]);
  if (t.empty()) return Value::empty();
  if (auto n = read_number(t)) return Value::num(*n);
  return Value::text(std::string(t));
}

std::optional<Pos> GridResolver::extent() const {
  std::size_t m = 0;
  for (const auto& cells : grid_) m = std::max(m, cells.size());
  auto clamp32 = [](std::size_t v) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(v, 0xFFFFFFFFu));
  };
  return Pos{clamp32(m), clamp32(grid_.size())};
}

std::string eval_table_formula(std::string_view formula, const TextGrid& grid, std::uint32_t row,
                               std::uint32_t col) {
  std::string_view f = trim_ws(formula);
  if (!f.empty() && f[0] == '=') f.remove_prefix(1);
  std::string out;
  out.reserve(f.size());
  for (std::size_t i = 0; i < f.size();) {
    char c = f[i];
    if (c == '"') {
      std::size_t close = f.find('"', i + 1);
      std::size_t end = close == std::string_view::npos ? f.size() : close + 1;
      out.append(f.substr(i, end - i));
      i = end;
      continue;
    }
    if (!zaza::base::is_ascii_alpha(c)) {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < f.size() && is_word_char(f[j])) ++j;
    std::string word = ascii_upper(f.substr(i, j - i));
    // LEFT and RIGHT are also text functions: a word that is called stays a name.
    std::string range = call_follows(f, j) ? "" : positional_range(word, grid, row, col);
    out += range.empty() ? word : range;
    i = j;
  }
  GridResolver resolver(grid);
  return eval(out, resolver).display();
}

}  // namespace dadedi_zod::calc
