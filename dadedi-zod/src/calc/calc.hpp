// The formula engine: values, tokens, the parser, the evaluator and the cell-address readers.
// `eval` turns one formula text into one `Value` through a `Resolver`; nothing is kept between
// calls except the thread-local current cell `HERE`, which only callers set.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zaza/base/result.hpp"

namespace dadedi_zod::calc {

using zaza::base::Result;

// (column, row), both zero-based.
using Pos = std::pair<std::uint32_t, std::uint32_t>;
// Two corners in the order written.
using Corners = std::pair<Pos, Pos>;

// A formula value. Errors are carried by their literal ("#VALUE!") alone.
class Value {
 public:
  enum class Kind : std::uint8_t { Num, Text, Bool, Error, Empty, Array };
  using Row = std::vector<Value>;
  using Rows = std::vector<Row>;

  Value() : v_(std::in_place_index<4>) {}
  static Value num(double x) { return Value(std::in_place_index<0>, x); }
  static Value text(std::string s) { return Value(std::in_place_index<1>, std::move(s)); }
  static Value boolean(bool b) { return Value(std::in_place_index<2>, b); }
  static Value error(std::string literal) { return Value(std::in_place_index<3>, Err{std::move(literal)}); }
  static Value empty() { return Value(); }
  static Value array(Rows rows) { return Value(std::in_place_index<5>, std::move(rows)); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_num() const { return kind() == Kind::Num; }
  bool is_text() const { return kind() == Kind::Text; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_error() const { return kind() == Kind::Error; }
  bool is_empty() const { return kind() == Kind::Empty; }
  bool is_array() const { return kind() == Kind::Array; }

  // Payload accessors; each must only be called on its own kind.
  double number() const { return std::get<0>(v_); }
  const std::string& str() const { return std::get<1>(v_); }
  bool truth() const { return std::get<2>(v_); }
  const std::string& error_text() const { return std::get<3>(v_).lit; }
  const Rows& rows() const { return std::get<5>(v_); }
  Rows& rows() { return std::get<5>(v_); }

  // The value that stands for this one where a single value is needed: an array gives its
  // first value of its first row (an empty value when it has none), anything else itself.
  const Value& scalar() const;

  // Conversions; a failure carries the error literal as its text.
  Result<double> as_num() const;
  Result<bool> as_bool() const;
  Result<std::string> as_text() const;
  // The text a cell shows for this value.
  std::string display() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  struct Err {
    std::string lit;
  };
  template <std::size_t I, class... A>
  explicit Value(std::in_place_index_t<I> i, A&&... a) : v_(i, std::forward<A>(a)...) {}

  std::variant<double, std::string, bool, Err, std::monostate, Rows> v_;
};

// An error value from a failed conversion or helper.
template <class T>
Value error_of(const Result<T>& r) {
  return Value::error(r.error());
}

struct Tok {
  enum class Kind : std::uint8_t { Num, Str, Ident, Op, LParen, RParen, Comma, Colon, End, Err };
  Kind kind = Kind::End;
  double num = 0;
  std::string text;  // Str: the unquoted text; Ident: as typed; Op: the operator; Err: the literal
};

// Text to tokens; a failure is the error literal ("#VALUE!", "#NUM!" or "#NAME?").
Result<std::vector<Tok>> tokenize(std::string_view text);

struct Expr {
  enum class Kind : std::uint8_t { Num, Str, Bool, Ref, Range, Name, Unary, Percent, Binary, Call, Err };
  Kind kind = Kind::Num;
  double num = 0;           // Num
  bool truth = false;       // Bool
  std::string text;         // Str literal, Name as typed, operator, upper-case Call name, Err literal,
                            // the sheet of a Ref or Range ("" for the formula's own)
  Pos a{};                  // Ref cell, Range first corner
  Pos b{};                  // Range second corner
  std::vector<Expr> args;   // operands (Unary/Percent 1, Binary 2) or call arguments
  std::uint32_t depth = 1;  // height of this subtree, bounded so evaluation cannot exhaust the stack
};

class Parser {
 public:
  explicit Parser(std::vector<Tok> toks) : toks_(std::move(toks)) {}
  // A copy of the next token; past the end an End token. Always advances.
  Tok next();
  const Tok& peek() const;
  bool at_end() const { return pos_ >= toks_.size(); }
  Result<Expr> parse_expr(int min_prec);
  Result<Expr> parse_unary();
  Result<Expr> parse_atom();

 private:
  std::vector<Tok> toks_;
  std::size_t pos_ = 0;
  std::uint32_t nesting_ = 0;
};

// The engine's view of the sheet: cells, defined names and user-defined functions.
class Resolver {
 public:
  virtual ~Resolver() = default;
  // Any coordinates may be asked; cells the resolver does not have are Value::Empty.
  virtual Value cell(std::uint32_t col, std::uint32_t row) const = 0;
  // The corners of a defined name, asked with the name as typed.
  virtual std::optional<Corners> name(std::string_view name) const;
  // A user-defined function's value; the name arrives in ASCII upper case.
  virtual std::optional<Value> custom_fn(std::string_view name, std::span<const Value> args) const;
  // The used extent as (column count, row count): every cell at or beyond it is empty. Lets the
  // range readers cut very large ranges down to what holds data. None: unknown.
  virtual std::optional<Pos> extent() const;
  // Where the cells of another sheet, named in a reference ("Data!B2"), are found: the column
  // offset at which this resolver answers them. None: the sheet is unknown (#NAME?).
  virtual std::optional<std::uint32_t> sheet_base(std::string_view sheet) const;
  // The current date and time as a serial day number with its fraction, for TODAY and NOW. None:
  // there is no clock here, and those functions are unknown (#NAME?).
  virtual std::optional<double> now() const;
  // A number drawn uniformly from [0, 1), for RAND. None: RAND is unknown (#NAME?).
  virtual std::optional<double> random() const;
};

// The cell whose formula is being evaluated; callers set and clear it around `eval`.
inline thread_local std::optional<Pos> HERE;
// While a file's array formula is computed for one cell of its range: that cell's (column, row)
// offset from the formula's own cell. A range operand then gives its value at the same offset
// (a one-row or one-column range the same all along), or #N/A past its end, instead of the cell
// in line with HERE. Callers set and clear it around `eval`.
inline thread_local std::optional<Pos> ARRAY_AT;

Value eval(std::string_view formula, const Resolver& r);
// Turns the sheet names of references into the resolver's column offsets (#NAME? when unknown).
void place_sheets(Expr& e, const Resolver& r);
Value eval_expr(const Expr& e, const Resolver& r);
// The function library: every call of a formula, name upper-cased, arguments unevaluated.
Value eval_call(std::string_view name, std::span<const Expr> args, const Resolver& r);

std::string fmt_num(double x);
// A comparison operator applied to two values: Value::Bool, or "#VALUE!".
Value cmp(std::string_view op, const Value& a, const Value& b);
// The total order of sorting (SORT, QUERY's order by).
std::weak_ordering cmp_val(const Value& a, const Value& b);

std::optional<Pos> parse_ref(std::string_view ident);
std::optional<Pos> parse_a1(std::string_view text);
std::optional<Corners> parse_addr(std::string_view text);

// ---- helpers of the text, date and number-format functions ----

struct Ymd {
  std::int64_t y = 0, m = 0, d = 0;
};
// The 1900 date system: 1 is 1900-01-01 and 60 the fictitious 1900-02-29. Not validated: day 0
// is the last day of the month before, month 13 is January of the next year.
double excel_serial(std::int64_t y, std::int64_t m, std::int64_t d);
Ymd serial_to_ymd(double serial);
// LEFT (from_right false) and RIGHT.
Value text_slice(std::span<const Expr> args, const Resolver& r, bool from_right);
// The number part of a TEXT format: decimals, grouping and percent; everything else ignored.
// Fails with "#VALUE!" when the format asks for more decimals than can be written.
Result<std::string> text_number_format(double x, std::string_view format);
// Zero-based column index to letters: 0 is A, 25 Z, 26 AA.
std::string col_letters(std::uint64_t col);

// ---- formulas in the tables of a text document ----

using TextGrid = std::vector<std::vector<std::string>>;

// A resolver over a table's cell texts: blank cells are empty, numbers are numbers, the rest
// is trimmed text. Names and user-defined functions are unknown.
class GridResolver : public Resolver {
 public:
  explicit GridResolver(const TextGrid& grid) : grid_(grid) {}
  Value cell(std::uint32_t col, std::uint32_t row) const override;
  std::optional<Pos> extent() const override;

 private:
  const TextGrid& grid_;
};

// Evaluates a formula typed into the cell (row, col) of a table, with ABOVE, BELOW, LEFT and
// RIGHT standing for the cells in that direction; the result's display text.
std::string eval_table_formula(std::string_view formula, const TextGrid& grid, std::uint32_t row,
                               std::uint32_t col);

}  // namespace dadedi_zod::calc
