// What the function library shares inside the formula engine: text helpers, the argument
// readers, the range readers, criteria, position matching, the array functions and QUERY.
// Every fallible helper returns a Result whose error text is the error literal.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calc/calc.hpp"

namespace dadedi_zod::calc {

// ---- text and numbers ----

// Trims Unicode White_Space at both ends.
std::string_view trim_ws(std::string_view s);
// Splits at runs of Unicode White_Space, dropping empty pieces.
std::vector<std::string_view> split_ws(std::string_view s);
std::string ascii_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
bool all_ascii_letters(std::string_view s);  // false for the empty text
// Column letters to a zero-based position (A = 0), saturating instead of wrapping.
std::uint32_t letters_to_col(std::string_view letters);
// The decimal number grammar of formulas: sign, digits, point, exponent, inf/infinity/nan.
std::optional<double> read_number(std::string_view s);

// ---- the sheet and range sizes ----

inline constexpr std::uint32_t SHEET_COLS = 16384;
inline constexpr std::uint32_t SHEET_ROWS = 1048576;
// Above this many cells a range is cut to the resolver's used extent; if it is still larger
// it is refused with "#REF!" rather than materialised (a whole sheet is 17 billion cells).
inline constexpr std::uint64_t MAX_RANGE_CELLS = std::uint64_t{1} << 21;

// A normalised rectangle, inclusive; `cols` or `rows` may be 0 (nothing to read).
struct Rect {
  std::uint32_t c0 = 0, r0 = 0;
  std::uint32_t cols = 0, rows = 0;
  std::uint64_t cells() const { return std::uint64_t{cols} * rows; }
};
Result<Rect> range_rect(const Corners& c, const Resolver& r);

using Grid = std::vector<Value::Row>;

std::optional<Corners> as_range(const Expr& e, const Resolver& r);
// Not range-like, or too large: "#REF!".
Result<Grid> range_grid(const Expr& e, const Resolver& r);
Result<std::vector<Value>> range_vals(const Expr& e, const Resolver& r);
Result<std::vector<double>> range_nums(const Expr& e, const Resolver& r);
Result<std::vector<double>> nums(std::span<const Expr> args, const Resolver& r);
Result<std::vector<Value>> flatten(std::span<const Expr> args, const Resolver& r);
Value numv(double x);

// ---- argument readers of the function library: a missing argument is "#VALUE!" ----

Value arg_value(std::span<const Expr> args, std::size_t i, const Resolver& r);
Result<double> arg_num(std::span<const Expr> args, std::size_t i, const Resolver& r);
Result<bool> arg_bool(std::span<const Expr> args, std::size_t i, const Resolver& r);
Result<std::string> arg_text(std::span<const Expr> args, std::size_t i, const Resolver& r);

// ---- helpers of the library ----

Value bin_num(std::string_view name, std::span<const Expr> args, const Resolver& r);
Value sumx(std::string_view name, std::span<const Expr> args, const Resolver& r);
bool crit_match(const Value& v, const Value& criterion);
Value sumif(std::span<const Expr> args, const Resolver& r);
Value countif(std::span<const Expr> args, const Resolver& r);
Value match_in(const Value& needle, std::span<const Value> list, std::int32_t match_type);

struct LookupEntry {
  std::uint32_t index = 0;
  Value value;
};
std::optional<std::uint32_t> lookup_key(const Value& key, std::span<const LookupEntry> entries,
                                        bool approximate);

Value eval_filter(std::span<const Expr> args, const Resolver& r);
Value eval_unique(std::span<const Expr> args, const Resolver& r);
Value eval_sort(std::span<const Expr> args, const Resolver& r);

// ---- QUERY ----

Value eval_query(std::span<const Expr> args, const Resolver& r);
std::optional<std::string> extract_clause(std::string_view lower, std::string_view query,
                                          std::string_view word);
bool eval_gviz_where(std::span<const Value> row, std::string_view cond);
std::optional<std::size_t> find_logical_op(std::string_view text, std::string_view word);

}  // namespace dadedi_zod::calc
