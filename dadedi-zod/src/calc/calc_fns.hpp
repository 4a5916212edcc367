// What the function library shares inside the formula engine: the argument readers, the range
// readers, criteria, position matching, the array functions and QUERY (its text helpers and
// error literals are calc_lex.hpp's).
// Every fallible helper returns a Result whose error text is the error literal.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calc/calc.hpp"
#include "calc/calc_lex.hpp"

namespace dadedi_zod::calc {

// ---- the sheet and range sizes ----

inline constexpr std::uint32_t kSheetCols = 16384;
inline constexpr std::uint32_t kSheetRows = 1048576;
// Above this many cells a range is cut to the resolver's used extent; if it is still larger
// it is refused with "#REF!" rather than materialised (a whole sheet is 17 billion cells).
inline constexpr std::uint64_t kMaxRangeCells = std::uint64_t{1} << 21;

// A normalised rectangle, inclusive; `cols` or `rows` may be 0 (nothing to read).
struct Rect {
  std::uint32_t c0 = 0, r0 = 0;
  std::uint32_t cols = 0, rows = 0;
  std::uint64_t cells() const { return std::uint64_t{cols} * rows; }
};
Result<Rect> range_rect(const Corners& c, const Resolver& r);

using Grid = std::vector<Value::Row>;

// An error value of one of the error literals ("#VALUE!", "#NUM!", …).
inline Value fail(const char* lit) { return Value::error(lit); }

// The area an OFFSET call names: its corners, and whether a height or width above one was
// written. `named_base` lets the base be any range-like argument (a defined name, another OFFSET).
struct OffsetArea {
  Corners corners;
  bool sized = false;
};
Result<OffsetArea> offset_area(std::span<const Expr> args, const Resolver& r, bool named_base);

// A reference, a range, a defined name or an OFFSET call, as corners; none for anything else and
// for an OFFSET that fails (its value is then its error).
std::optional<Corners> as_range(const Expr& e, const Resolver& r);
// Not range-like, or too large: "#REF!".
Result<Grid> range_grid(const Expr& e, const Resolver& r);
Result<std::vector<Value>> range_vals(const Expr& e, const Resolver& r);
// The number a cell of a reference adds to a sum: its number, 1 or 0 for a truth value, and 0
// for anything else, a text that looks like a number included (as common spreadsheets read it).
double cell_num(const Value& v);
Result<std::vector<double>> range_nums(const Expr& e, const Resolver& r);
// As range_nums, but a cell of a reference that holds neither a number nor a truth value (a
// blank, a text, an error) gives NaN, so that callers can leave it out as common spreadsheets do:
// pairs of paired data, values to average, cash-flow periods.
Result<std::vector<double>> range_nums_or_nan(const Expr& e, const Resolver& r);
// range_nums_or_nan without the NaN entries.
Result<std::vector<double>> range_num_cells(const Expr& e, const Resolver& r);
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

// ---- the bodies of the built-in functions ----

// Every built-in takes the name it was called by (shared bodies tell themselves apart by it),
// its argument expressions unevaluated, and the resolver.
using BuiltinBody = Value(std::string_view name, std::span<const Expr> args, const Resolver& r);

// Whole number (truncated, NaN 0, saturating) and count (negatives 0) readings of a number.
std::int64_t whole(double x);
std::uint64_t count_of(double x);

// mathematics, statistics, logic, lookup and information
BuiltinBody fn_math1, fn_pi, fn_fact, fn_even_odd, fn_round, fn_gcd, fn_lcm, fn_bin_num, fn_sumx;
BuiltinBody fn_sum, fn_product, fn_sumsq, fn_sumproduct, fn_count, fn_counta, fn_average;
BuiltinBody fn_minmax, fn_median, fn_mode, fn_large_small, fn_percentile, fn_rank, fn_var;
BuiltinBody fn_avedev, fn_devsq, fn_geomean, fn_harmean, fn_paired, fn_subtotal;
BuiltinBody fn_sumif, fn_countif, fn_averageif, fn_ifs_family, fn_maxminifs;
BuiltinBody fn_if, fn_ifs, fn_iferror, fn_switch, fn_choose, fn_and_or, fn_not, fn_true_false;
BuiltinBody fn_vhlookup, fn_lookup, fn_xlookup, fn_match, fn_index, fn_offset, fn_row_column;
BuiltinBody fn_is, fn_isref, fn_iseven_odd, fn_error_type, fn_na, fn_n, fn_t, fn_rand;
BuiltinBody fn_filter, fn_unique, fn_sort, fn_query;
// text
BuiltinBody fn_concat, fn_textjoin, fn_len, fn_left_right, fn_mid, fn_find, fn_substitute;
BuiltinBody fn_replace, fn_rept, fn_trim, fn_clean, fn_case, fn_proper, fn_exact, fn_char;
BuiltinBody fn_code, fn_value, fn_text, fn_dollar, fn_roman, fn_arabic, fn_address;
// dates and times
BuiltinBody fn_date, fn_time, fn_ymd, fn_hms, fn_weekday, fn_edate, fn_datedif, fn_days360;
BuiltinBody fn_networkdays, fn_workday, fn_now;
// finance
BuiltinBody fn_pv, fn_fv, fn_pmt, fn_nper, fn_rate, fn_npv, fn_irr, fn_mirr;

// ---- QUERY ----

Value eval_query(std::span<const Expr> args, const Resolver& r);
std::optional<std::string> extract_clause(std::string_view lower, std::string_view query,
                                          std::string_view word);
bool eval_gviz_where(std::span<const Value> row, std::string_view cond);
std::optional<std::size_t> find_logical_op(std::string_view text, std::string_view word);

}  // namespace dadedi_zod::calc
