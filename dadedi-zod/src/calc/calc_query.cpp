// QUERY: a small query language over a range. Clauses are found by plain substring search and
// the where clause is split at " and " / " or " outside quotes; this is not an SQL parser on
// purpose, since the answers of the substring rules (a literal holding a clause word cuts its
// clause, "or" binds tighter than "and") are part of what the function returns.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>

#include "calc/calc_fns.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::calc {

namespace {

// A clause runs from its own word to the nearest of these words after it. "label", "pivot" and
// "format" are never evaluated by eval_query; they are listed so that the clause before them stops
// there.
constexpr std::array<std::string_view, 9> kClauseWords = {
    "select", "where", "order by", "group by", "limit", "offset", "label", "pivot", "format"};

// Returns at least one piece: an empty string gives one empty piece and "A,,B" gives three. Pieces
// are untrimmed views into s, so callers trim them and must keep s alive.
std::vector<std::string_view> split_commas(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = s.find(',', start);
    out.push_back(s.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                  : comma - start));
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

// A column past the end of the row reads as a default Value instead of going out of bounds, so
// column letters in a query need no range check. The fallback is static because a reference to it
// is returned.
const Value& at(std::span<const Value> row, std::size_t col) {
  static const Value none;
  return col < row.size() ? row[col] : none;
}

Value::Row pick(std::span<const Value> row, const std::vector<std::uint32_t>& cols) {
  Value::Row out;
  out.reserve(cols.size());
  for (std::uint32_t c : cols) out.push_back(at(row, c));
  return out;
}

// A limit or offset: an unsigned decimal integer, one leading "+" allowed.
std::optional<std::uint64_t> paging_number(const std::optional<std::string>& clause) {
  // A missing clause and one that does not parse end up alike for the caller, whose value_or then
  // supplies the default.
  if (!clause) return std::nullopt;
  return zaza::base::parse_u64(trim_ws(*clause), true);
}

Value where_literal(std::string_view t) {
  // The length check keeps a lone quote character from counting as both its opening and its
  // closing quote. Quoted text returns before the number reading, so '5' stays a text while a bare
  // 5 becomes a number.
  if (t.size() >= 2 && (t.front() == '\'' || t.front() == '"') && t.back() == t.front())
    return Value::text(std::string(t.substr(1, t.size() - 2)));
  std::string low = ascii_lower(t);
  if (low == "true") return Value::boolean(true);
  if (low == "false") return Value::boolean(false);
  if (low == "null") return Value::empty();
  if (auto n = read_number(t)) return Value::num(*n);
  return Value::text(std::string(t));
}

bool comparison(std::span<const Value> row, std::string_view text) {
  // Operators are tried in this order, so the two-character ones must come before the single
  // characters they contain. With ">" first, "B>=3" would be cut into "B" and "=3".
  static constexpr std::array<std::string_view, 7> kOps = {"!=", ">=", "<=", "<>", ">", "<", "="};
  for (std::string_view op : kOps) {
    std::size_t at_op = text.find(op);
    if (at_op == std::string_view::npos) continue;
    std::string_view id = trim_ws(text.substr(0, at_op));
    if (!all_ascii_letters(id)) return false;
    Value lit = where_literal(trim_ws(text.substr(at_op + op.size())));
    Value res = cmp(op == "!=" ? "<>" : op, at(row, letters_to_col(id)), lit);
    // cmp can return something other than a boolean; that counts as not met, so the row fails this
    // comparison.
    return res.is_bool() && res.truth();
  }
  return true;  // no operator: forms such as "is null" or "contains" let every row pass
}

// An or-chain of comparisons (a part between two " and ").
bool or_chain(std::span<const Value> row, std::string_view text) {
  for (;;) {
    text = trim_ws(text);
    // Each round tests the part before the next " or " and moves on only when it fails. The last
    // part, with no " or " left, decides the result.
    auto p = find_logical_op(text, " or ");
    if (!p) return comparison(row, text);
    if (comparison(row, trim_ws(text.substr(0, *p)))) return true;
    text = text.substr(*p + 4);
  }
}

}  // namespace

// Matching runs on a lowercased copy, so word must be given in lower case, while the returned
// index is used on the original text. For "A=1 AND B=2" and " and " the result is 3.
std::optional<std::size_t> find_logical_op(std::string_view text, std::string_view word) {
  std::string low = ascii_lower(text);
  std::string_view s = low;
  char quote = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      if (c == '\'' || c == '"') quote = 0;  // either quote character closes
      continue;
    }
    if (s.substr(i).starts_with(word)) return i;
    if (c == '\'' || c == '"') quote = c;
  }
  return std::nullopt;
}

// Splits at each " and " first and hands the parts to or_chain, which is what makes "or" bind
// tighter. "A=1 or B=2 and C=3" is cut at index 10, giving (A=1 or B=2), then goes on at index 15
// with C=3.
bool eval_gviz_where(std::span<const Value> row, std::string_view cond) {
  std::string_view text = trim_ws(cond);
  for (;;) {
    auto p = find_logical_op(text, " and ");
    if (!p) return or_chain(row, text);
    if (!or_chain(row, text.substr(0, *p))) return false;
    text = trim_ws(text.substr(*p + 5));
  }
}

// lower must be the lowercased form of query, since positions found in one cut the other; this
// keeps the case of literals. In "select A where B>2" the select clause starts at 6, "where" is
// found 3 further on, and characters 6 to 8 trim to "A".
std::optional<std::string> extract_clause(std::string_view lower, std::string_view query,
                                          std::string_view word) {
  std::size_t at_word = lower.find(word);
  if (at_word == std::string_view::npos) return std::nullopt;
  std::size_t start = at_word + word.size();
  std::size_t end = lower.size();
  std::string_view rest = lower.substr(start);
  for (std::string_view other : kClauseWords) {
    if (other == word) continue;
    // The nearest following word wins, whatever the order of the list. Starting at 1 means a
    // clause word glued directly onto this one does not end it.
    std::size_t p = rest.find(other, 1);
    if (p != std::string_view::npos) end = std::min(end, start + p);
  }
  return std::string(trim_ws(query.substr(start, end - start)));
}

Value eval_query(std::span<const Expr> args, const Resolver& r) {
  if (args.empty()) return Value::error("#VALUE!");
  auto grid_r = range_grid(args[0], r);
  if (!grid_r) return error_of(grid_r);
  Grid& grid = *grid_r;

  std::string query_text;
  if (args.size() >= 2) {
    auto t = eval_expr(args[1], r).as_text();
    if (!t) return error_of(t);
    query_text = std::move(*t);
  }
  bool headers = true;
  if (args.size() >= 3) {
    auto n = eval_expr(args[2], r).as_num();
    // A header argument that cannot be read as a number counts as "has headers", the same as a
    // missing one. The value is truncated first, so 0.9 means no headers.
    headers = !n || zaza::base::to_int_sat<std::int32_t>(std::trunc(*n)) > 0;
  }

  std::string_view query = trim_ws(query_text);
  if (query.empty()) return Value::array(std::move(grid));
  std::size_t ncols = grid.empty() ? 0 : grid[0].size();
  std::string lower = ascii_lower(query);
  auto clause = [&](std::string_view w) { return extract_clause(lower, query, w); };

  std::vector<std::uint32_t> cols;
  auto sel = clause("select");
  if (sel && trim_ws(*sel) != "*") {
    for (std::string_view piece : split_commas(*sel)) {
      piece = trim_ws(piece);
      // Pieces that are not plain column letters, and columns beyond the grid, are dropped without
      // an error. If nothing usable is left, the fallback below selects every column.
      if (!all_ascii_letters(piece)) continue;
      std::uint32_t c = letters_to_col(piece);
      if (c < ncols) cols.push_back(c);
    }
  }
  if (cols.empty())
    for (std::size_t c = 0; c < ncols; ++c) cols.push_back(static_cast<std::uint32_t>(c));

  // A grid of a single row is treated as data even when headers are on.
  bool has_header = headers && grid.size() > 1;
  std::vector<std::size_t> rows;  // indexes of data rows, in order
  for (std::size_t i = has_header ? 1 : 0; i < grid.size(); ++i) rows.push_back(i);

  if (auto where = clause("where")) {
    std::erase_if(rows, [&](std::size_t i) { return !eval_gviz_where(grid[i], *where); });
  }

  if (auto order = clause("order by")) {
    std::vector<std::pair<std::uint32_t, bool>> keys;
    for (std::string_view item : split_commas(*order)) {
      item = trim_ws(item);
      std::string low = ascii_lower(item);
      // The leading space is part of the test, so an item that is just "desc" is read as a column
      // name and not as a direction.
      bool desc = low.size() >= 5 && std::string_view(low).ends_with(" desc");
      auto words = split_ws(item);
      if (words.empty() || !all_ascii_letters(words[0])) continue;
      keys.emplace_back(letters_to_col(words[0]), desc);
    }
    if (!keys.empty()) {
      // Sorts the row indexes left by the where clause. Being stable, it keeps rows that tie on
      // every key in sheet order; each key applies its own direction.
      std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
        for (auto [col, desc] : keys) {
          auto o = cmp_val(at(grid[a], col), at(grid[b], col));
          if (o != 0) return desc ? o > 0 : o < 0;
        }
        return false;
      });
    }
  }

  if (auto group = clause("group by")) {
    std::vector<std::uint32_t> gcols;
    for (std::string_view piece : split_commas(*group)) {
      piece = trim_ws(piece);
      if (all_ascii_letters(piece)) gcols.push_back(letters_to_col(piece));
    }
    if (!gcols.empty()) {
      Value::Rows out;
      std::set<std::vector<std::string>> seen;
      // Keeps the first row of each distinct key. Rows are already sorted here, so the order by
      // clause decides which row stands for its group.
      for (std::size_t i : rows) {
        std::vector<std::string> key;
        key.reserve(gcols.size());
        // Keys are built from displayed text, so values that display alike fall into one group.
        for (std::uint32_t c : gcols) key.push_back(at(grid[i], c).display());
        if (!seen.insert(std::move(key)).second) continue;
        out.push_back(pick(grid[i], cols));
      }
      return Value::array(std::move(out));
    }
  }

  std::uint64_t limit = paging_number(clause("limit")).value_or(std::numeric_limits<std::uint64_t>::max());
  std::uint64_t offset = paging_number(clause("offset")).value_or(0);
  Value::Rows out;
  if (has_header) out.push_back(pick(grid[0], cols));
  // The offset test also keeps the unsigned subtraction below from wrapping. With 10 rows, limit 5
  // and offset 8, n is min(5, 2) = 2; with limit 0 only the header row remains.
  if (limit > 0 && offset <= rows.size()) {
    std::uint64_t n = std::min<std::uint64_t>(limit, rows.size() - offset);
    for (std::uint64_t k = 0; k < n; ++k) out.push_back(pick(grid[rows[offset + k]], cols));
  }
  return Value::array(std::move(out));
}

}  // namespace dadedi_zod::calc
