// The function library's argument and range readers, the two-argument numeric family, the
// sum-of-squares family, criteria (SUMIF, COUNTIF), position matching, FILTER, UNIQUE and SORT.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "calc/calc_fns.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::calc {

using zaza::base::err;
using zaza::base::to_int_sat;

namespace {


// Calls f with every cell of the rectangle, row by row from the top, left to right.
template <class F>
void each_cell(const Rect& rc, const Resolver& r, F&& f) {
  for (std::uint32_t y = 0; y < rc.rows; ++y)
    for (std::uint32_t x = 0; x < rc.cols; ++x) f(r.cell(rc.c0 + x, rc.r0 + y));
}

// An expression that is not a range is refused here with kErrRef. Functions reading through
// range_grid therefore need a real range, while range_vals and range_nums also take a single
// value.
Result<Rect> rect_of(const Expr& e, const Resolver& r) {
  auto c = as_range(e, r);
  if (!c) return err(kErrRef);
  return range_rect(*c, r);
}

// Hands the corners back along with the answer so that callers do not resolve the expression a
// second time, which for OFFSET would mean evaluating its arguments again.
bool is_range_like(const Expr& e, const Resolver& r, std::optional<Corners>& out) {
  out = as_range(e, r);
  return out.has_value();
}

}  // namespace

// ---- ranges ----

Result<Rect> range_rect(const Corners& c, const Resolver& r) {
  // The two corners may be given in any order: B5:A1 yields the same rectangle as A1:B5. The
  // 64-bit type leaves room for the + 1 in the size computation.
  std::uint64_t c0 = std::min(c.first.first, c.second.first);
  std::uint64_t c1 = std::max(c.first.first, c.second.first);
  std::uint64_t r0 = std::min(c.first.second, c.second.second);
  std::uint64_t r1 = std::max(c.first.second, c.second.second);
  // Captures the bounds by reference, so each call below counts what is left after the latest cut.
  // A cut can move an end before its start, which counts as no cells.
  auto cells = [&] {
    if (c1 < c0 || r1 < r0) return std::uint64_t{0};
    std::uint64_t w = c1 - c0 + 1, h = r1 - r0 + 1;  // each at most 2^32
    // Saturates instead of wrapping: 2^32 columns times 2^32 rows would wrap to 0 and slip under
    // the size limit.
    return w > std::numeric_limits<std::uint64_t>::max() / h ? std::numeric_limits<std::uint64_t>::max()
                                                             : w * h;
  };
  // Ranges of ordinary size are read exactly as written. Only a range too large to hold is cut:
  // first to the sheet, then to the part that holds data; what is still too large is refused.
  if (cells() > kMaxRangeCells) {
    c1 = std::min<std::uint64_t>(c1, kSheetCols - 1);
    r1 = std::min<std::uint64_t>(r1, kSheetRows - 1);
  }
  if (cells() > kMaxRangeCells) {
    // The extent is a count of columns and rows, hence the - 1 for the last index. Zero is handled
    // first because 0 - 1 would not give a usable bound; a sheet without data then reads as an
    // empty range, not as an error.
    auto ext = r.extent();
    if (!ext) return err(kErrRef);
    if (ext->first == 0 || ext->second == 0) return Rect{};
    c1 = std::min<std::uint64_t>(c1, ext->first - 1);
    r1 = std::min<std::uint64_t>(r1, ext->second - 1);
    if (cells() > kMaxRangeCells) return err(kErrRef);
  }
  Rect out;
  out.c0 = static_cast<std::uint32_t>(c0);
  out.r0 = static_cast<std::uint32_t>(r0);
  // When a cut has put the end before the start, the range lies wholly outside the sheet or its
  // data, and the size must be set to 0 instead of subtracting.
  out.cols = c1 < c0 ? 0 : static_cast<std::uint32_t>(c1 - c0 + 1);
  out.rows = r1 < r0 ? 0 : static_cast<std::uint32_t>(r1 - r0 + 1);
  // Zeroes both sides together. With 0 columns and 5 rows, range_grid would otherwise return five
  // rows without cells.
  if (out.cols == 0 || out.rows == 0) out.cols = out.rows = 0;
  return out;
}

// Decides what counts as a range for all readers below. A single reference is a range of one cell,
// a name is looked up through the resolver, and OFFSET is the one call that can yield an area;
// everything else gives nullopt and is left to the caller to evaluate or refuse.
std::optional<Corners> as_range(const Expr& e, const Resolver& r) {
  switch (e.kind) {
    case Expr::Kind::Ref: return Corners{e.a, e.a};
    case Expr::Kind::Range: return Corners{e.a, e.b};
    case Expr::Kind::Name: return r.name(e.text);
    case Expr::Kind::Call: {
      if (e.text != "OFFSET") return std::nullopt;
      auto area = offset_area(e.args, r, true);
      if (!area) return std::nullopt;
      return area->corners;
    }
    default: return std::nullopt;
  }
}

// Every row gets exactly rc->cols cells, so callers may take the width of the grid from its first
// row.
Result<Grid> range_grid(const Expr& e, const Resolver& r) {
  auto rc = rect_of(e, r);
  if (!rc) return rc.take_error();
  Grid g(rc->rows);
  for (std::uint32_t y = 0; y < rc->rows; ++y) {
    g[y].reserve(rc->cols);
    for (std::uint32_t x = 0; x < rc->cols; ++x) g[y].push_back(r.cell(rc->c0 + x, rc->r0 + y));
  }
  return g;
}

// An expression that is not a range becomes a list of one value. Error values, from a cell or from
// that expression, are kept as elements; the call itself fails only when the rectangle cannot be
// formed.
Result<std::vector<Value>> range_vals(const Expr& e, const Resolver& r) {
  std::optional<Corners> c;
  if (!is_range_like(e, r, c)) return std::vector<Value>{eval_expr(e, r)};
  auto rc = range_rect(*c, r);
  if (!rc) return rc.take_error();
  std::vector<Value> out;
  out.reserve(rc->cells());
  each_cell(*rc, r, [&](Value v) { out.push_back(std::move(v)); });
  return out;
}

// Yields one number for each cell, with 0 for those that hold none, so the result lines up by
// index with range_vals over a range of the same shape. sumif depends on this.
Result<std::vector<double>> range_nums(const Expr& e, const Resolver& r) {
  std::optional<Corners> c;
  if (!is_range_like(e, r, c)) return std::vector<double>{eval_expr(e, r).as_num().value_or(0.0)};
  auto rc = range_rect(*c, r);
  if (!rc) return rc.take_error();
  std::vector<double> out;
  out.reserve(rc->cells());
  each_cell(*rc, r, [&](const Value& v) { out.push_back(cell_num(v)); });
  return out;
}

// Texts, blanks and errors in cells all count as 0; a text is not parsed, even if it looks like a
// number.
double cell_num(const Value& v) {
  if (v.is_num()) return v.number();
  if (v.is_bool()) return v.truth() ? 1.0 : 0.0;
  return 0;
}

// Like range_nums, but a cell without a number or boolean becomes NaN, so callers can tell it from
// a real 0 while positions stay aligned. A single expression that is not a range still falls back
// to 0.
Result<std::vector<double>> range_nums_or_nan(const Expr& e, const Resolver& r) {
  std::optional<Corners> c;
  if (!is_range_like(e, r, c)) return std::vector<double>{eval_expr(e, r).as_num().value_or(0.0)};
  auto rc = range_rect(*c, r);
  if (!rc) return rc.take_error();
  std::vector<double> out;
  out.reserve(rc->cells());
  each_cell(*rc, r, [&](const Value& v) {
    out.push_back(v.is_num() || v.is_bool() ? cell_num(v) : std::numeric_limits<double>::quiet_NaN());
  });
  return out;
}

// Dropping the NaN markers loses the positions, so this result must not be paired by index with
// another range.
Result<std::vector<double>> range_num_cells(const Expr& e, const Resolver& r) {
  auto v = range_nums_or_nan(e, r);
  if (v) std::erase_if(*v, [](double x) { return std::isnan(x); });
  return v;
}

// Cells and direct arguments follow different rules: a text or blank cell is skipped, while a
// direct argument that cannot be read as a number ends the call with its error.
Result<std::vector<double>> nums(std::span<const Expr> args, const Resolver& r) {
  std::vector<double> out;
  // An error found in a cell is held back until all arguments are read. A failing direct argument
  // or range returns from inside the loop and so takes precedence, even when it comes later.
  std::optional<std::string> pending;
  for (const Expr& e : args) {
    std::optional<Corners> c;
    if (is_range_like(e, r, c)) {
      auto rc = range_rect(*c, r);
      if (!rc) return rc.take_error();
      each_cell(*rc, r, [&](const Value& v) {
        if (v.is_num()) out.push_back(v.number());
        else if (v.is_bool()) out.push_back(v.truth() ? 1.0 : 0.0);
        else if (v.is_error()) pending = v.error_text();  // the last error cell wins
      });
      continue;
    }
    auto n = eval_expr(e, r).as_num();
    if (!n) return n.take_error();
    out.push_back(*n);
  }
  if (pending) return err(*pending);
  return out;
}

// Collects values of every type in argument order, ranges row by row, with errors kept as
// elements. A single reference is not in the range test below and goes through eval_expr as one
// value.
Result<std::vector<Value>> flatten(std::span<const Expr> args, const Resolver& r) {
  std::vector<Value> out;
  for (const Expr& e : args) {
    if (e.kind == Expr::Kind::Range || e.kind == Expr::Kind::Name ||
        (e.kind == Expr::Kind::Call && e.text == "OFFSET")) {
      auto c = as_range(e, r);
      // An unknown name becomes a #NAME? element, and an OFFSET that yields no area is evaluated
      // so that its resulting value takes the place; neither ends the call.
      if (!c) {
        out.push_back(e.kind == Expr::Kind::Name ? Value::error("#NAME?") : eval_expr(e, r));
        continue;
      }
      auto rc = range_rect(*c, r);
      if (!rc) return rc.take_error();
      each_cell(*rc, r, [&](Value v) { out.push_back(std::move(v)); });
      continue;
    }
    out.push_back(eval_expr(e, r));
  }
  return out;
}

// The common exit for computed numbers: infinity and NaN become #NUM!. Helpers such as combin rely
// on it and signal failure simply by returning one of them.
Value numv(double x) { return std::isfinite(x) ? Value::num(x) : Value::error("#NUM!"); }

// ---- argument readers ----

Value arg_value(std::span<const Expr> args, std::size_t i, const Resolver& r) {
  // The typed readers below build on this one, so a missing argument reaches their conversion as
  // an error value and needs no check of its own.
  if (i >= args.size()) return Value::error(kErrValue);
  return eval_expr(args[i], r);
}

Result<double> arg_num(std::span<const Expr> args, std::size_t i, const Resolver& r) {
  return arg_value(args, i, r).as_num();
}

Result<bool> arg_bool(std::span<const Expr> args, std::size_t i, const Resolver& r) {
  return arg_value(args, i, r).as_bool();
}

Result<std::string> arg_text(std::span<const Expr> args, std::size_t i, const Resolver& r) {
  return arg_value(args, i, r).as_text();
}

// ---- two-argument numeric family ----

namespace {

double combin(double a, double b) {
  std::uint64_t n = to_int_sat<std::uint64_t>(a);
  std::uint64_t k = to_int_sat<std::uint64_t>(b);
  if (k > n) return std::numeric_limits<double>::quiet_NaN();
  // The product walks k factors. When k is huge the mirror C(n, n-k) is walked instead; when
  // both k and n-k are huge the value is far beyond the double range.
  constexpr std::uint64_t kMaxFactors = 10'000'000;
  if (k > kMaxFactors) {
    if (n - k > kMaxFactors) return std::numeric_limits<double>::infinity();
    // Uses C(n, k) = C(n, n-k): for n = 30,000,000 and k = 29,999,998 only 2 factors are walked.
    k = n - k;
  }
  double p = 1;
  for (std::uint64_t j = 0; j < k; ++j) {
    // Pairs the largest remaining numerator with the largest remaining denominator. For C(5, 2)
    // the factors are 5/2 and 4/1, so p goes 2.5, then 10.
    p *= static_cast<double>(n - j) / static_cast<double>(k - j);
    if (std::isinf(p)) break;  // every factor is at least 1: it stays infinite
  }
  return p;
}

}  // namespace

// Both arguments are read before the name is looked at, and the first one's error wins. ATAN2
// takes x before y, the reverse of std::atan2, so its arguments are swapped in the call, and the
// origin gives 0.
Value bin_num(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  if (args.size() < 2) return Value::error(kErrValue);
  auto ra = eval_expr(args[0], r).as_num();
  if (!ra) return error_of(ra);
  auto rb = eval_expr(args[1], r).as_num();
  if (!rb) return error_of(rb);
  double a = *ra, b = *rb, v = 0;
  // A step of 0 gives 0 for FLOOR, CEILING and MROUND instead of dividing by it. Rounding acts on
  // the quotient: FLOOR(-7, 2) is 2 * floor(-3.5) = -8.
  if (name == "FLOOR") v = b == 0 ? 0 : b * std::floor(a / b);
  else if (name == "CEILING") v = b == 0 ? 0 : b * std::ceil(a / b);
  else if (name == "MROUND") v = b == 0 ? 0 : b * zaza::base::round_half_away(a / b);
  else if (name == "MOD") {
    if (b == 0) return Value::error("#NUM!");
    // With floor the result takes the sign of the divisor: MOD(-7, 3) is -7 - 3 * (-3) = 2.
    // QUOTIENT truncates instead, so QUOTIENT(-7, 3) is -2.
    v = a - b * std::floor(a / b);
  } else if (name == "QUOTIENT") {
    if (b == 0) return Value::error("#NUM!");
    v = std::trunc(a / b);
  } else if (name == "POWER") v = std::pow(a, b);
  else if (name == "ATAN2") v = (a == 0 && b == 0) ? 0 : std::atan2(b, a);
  else if (name == "COMBIN") v = combin(a, b);
  else return Value::error(kErrValue);
  // Catches results outside the finite doubles, such as POWER(-1, 0.5), which std::pow returns as
  // NaN.
  return numv(v);
}

Value sumx(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  if (args.size() < 2) return Value::error(kErrValue);
  auto xs = range_nums_or_nan(args[0], r);
  if (!xs) return error_of(xs);
  auto ys = range_nums_or_nan(args[1], r);
  if (!ys) return error_of(ys);
  // Only the cell counts must agree, not the shapes: a row of four cells pairs with a column of
  // four in reading order.
  if (xs->size() != ys->size()) return Value::error("#N/A");
  double s = 0;
  for (std::size_t i = 0; i < xs->size(); ++i) {
    double x = (*xs)[i], y = (*ys)[i];
    if (std::isnan(x) || std::isnan(y)) continue;  // a pair with a blank or a text is left out
    // Any name other than the two tested gives the difference of squares. The pair x = 3, y = 2
    // adds 13 for SUMX2PY2, 1 for SUMXMY2 and 5 otherwise.
    if (name == "SUMX2PY2") s += x * x + y * y;
    else if (name == "SUMXMY2") s += (x - y) * (x - y);
    else s += x * x - y * y;
  }
  return Value::num(s);
}

// ---- criteria ----

namespace {

// A number criterion is met only by number cells, an ordering on text only by text cells, as
// in every common spreadsheet; "<>" with a number is met by every cell that is not a number.
// Equality with a text keeps the rule of comparisons, so a blank never equals "".
bool crit_holds(std::string_view op, const Value& v, const Value& operand) {
  if (operand.is_num() && !v.is_num()) return op == "<>";
  if (operand.is_text() && op != "=" && op != "<>" && !v.is_text()) return false;
  Value res = cmp(op, v, operand);
  return res.is_bool() && res.truth();
}

}  // namespace

bool crit_match(const Value& v, const Value& criterion) {
  if (criterion.is_text()) {
    std::string_view t = criterion.str();
    std::string_view op;
    // Two-character operators are tested first, or ">=5" would be read as ">" with the operand
    // "=5".
    if (t.starts_with("<>") || t.starts_with(">=") || t.starts_with("<=")) op = t.substr(0, 2);
    else if (t.starts_with("<") || t.starts_with("=") || t.starts_with(">")) op = t.substr(0, 1);
    if (!op.empty()) {
      std::string_view rest = t.substr(op.size());
      auto n = read_number(trim_ws(rest));
      // Spaces are trimmed only for the number reading. A text operand keeps them, so "= a"
      // compares with " a".
      Value operand = n ? Value::num(*n) : Value::text(std::string(rest));
      return crit_holds(op, v, operand);
    }
  }
  // Goes through crit_holds so that only number cells can match; a blank cell does not meet the
  // criterion 0. Booleans and texts without an operator use plain cmp below.
  if (criterion.is_num()) return crit_holds("=", v, criterion);
  Value res = cmp("=", v, criterion);
  return res.is_bool() && res.truth();
}

Value countif(std::span<const Expr> args, const Resolver& r) {
  if (args.size() < 2) return Value::error(kErrValue);
  Value crit = eval_expr(args[1], r);
  auto vals = range_vals(args[0], r);
  if (!vals) return error_of(vals);
  double n = 0;
  // Error cells do not end the count; they are tested by crit_match like any other cell.
  for (const Value& v : *vals)
    if (crit_match(v, crit)) n += 1;
  return Value::num(n);
}

Value sumif(std::span<const Expr> args, const Resolver& r) {
  if (args.size() < 2) return Value::error(kErrValue);
  Value crit = eval_expr(args[1], r);
  auto vals = range_vals(args[0], r);
  if (!vals) return error_of(vals);
  std::vector<double> add;
  if (args.size() == 2) {
    add.reserve(vals->size());
    // Without a third argument the tested values are also the summands. Range cells follow the
    // cell rule, where a text adds 0, while a single computed value is converted with as_num.
    bool cells = as_range(args[0], r).has_value();
    for (const Value& v : *vals) add.push_back(cells ? cell_num(v) : v.as_num().value_or(0.0));
  } else {
    auto ns = range_nums(args[2], r);
    if (!ns) return error_of(ns);
    add = std::move(*ns);
  }
  double s = 0;
  // Test and summand are paired by reading order. When the sum range is shorter, matches beyond
  // its end add nothing.
  for (std::size_t i = 0; i < vals->size(); ++i)
    if (crit_match((*vals)[i], crit) && i < add.size()) s += add[i];
  return Value::num(s);
}

// ---- position matching ----

Value match_in(const Value& needle, std::span<const Value> list, std::int32_t match_type) {
  auto holds = [](const Value& res) { return res.is_bool() && res.truth(); };
  // The exact search returns the first match, counted from 1, and needs no ordering of the list.
  if (match_type == 0) {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (holds(cmp("=", list[i], needle))) return Value::num(static_cast<double>(i + 1));
    return Value::error("#N/A");
  }
  const char* op = match_type < 0 ? ">=" : "<=";
  // Walks the whole list and keeps the last position that holds, which is the nearest value only
  // if the list is sorted: ascending for "<=", descending for ">=". For 10, 20, 30 and needle 25
  // the last hit is index 1, so the result is 2.
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (holds(cmp(op, list[i], needle))) last = i;
  if (!last) return Value::error("#N/A");
  return Value::num(static_cast<double>(*last + 1));
}

// Searches like match_in, but returns the index stored in the entry, not its place in the list.
// The approximate form keeps the last entry not above the key and so expects ascending entries;
// nullopt means no match.
std::optional<std::uint32_t> lookup_key(const Value& key, std::span<const LookupEntry> entries,
                                        bool approximate) {
  auto holds = [](const Value& res) { return res.is_bool() && res.truth(); };
  if (!approximate) {
    for (const LookupEntry& e : entries)
      if (holds(cmp("=", e.value, key))) return e.index;
    return std::nullopt;
  }
  std::optional<std::uint32_t> last;
  for (const LookupEntry& e : entries)
    if (holds(cmp("<=", e.value, key))) last = e.index;
  return last;
}

// ---- array functions ----

Value eval_filter(std::span<const Expr> args, const Resolver& r) {
  if (args.size() < 2) return Value::error(kErrValue);
  auto grid = range_grid(args[0], r);
  if (!grid) return error_of(grid);
  // Conditions are read as a flat list, row by row, and the i-th one decides about the i-th grid
  // row, so a single row or a single column of conditions works alike.
  auto cond = range_vals(args[1], r);
  if (!cond) return error_of(cond);
  Value::Rows kept;
  // Stops at the shorter of the two, so rows without a condition are left out.
  for (std::size_t i = 0; i < grid->size() && i < cond->size(); ++i) {
    const Value& c = (*cond)[i];
    bool keep = (c.is_bool() && c.truth()) || (c.is_num() && c.number() != 0);  // NaN keeps
    if (keep) kept.push_back(std::move((*grid)[i]));
  }
  if (!kept.empty()) return Value::array(std::move(kept));
  // The third argument replaces an empty result and is evaluated only in that case.
  if (args.size() == 2) return Value::error("#CALC!");
  return Value::array({{eval_expr(args[2], r)}});
}

namespace {

std::string row_key(const Value::Row& row) {
  std::string key;
  for (std::size_t i = 0; i < row.size(); ++i) {
    // The separator keeps cell borders apart: without it the rows "ab", "c" and "a", "bc" would
    // share one key.
    if (i) key.push_back('\0');
    key += row[i].display();
  }
  return key;
}

}  // namespace

Value eval_unique(std::span<const Expr> args, const Resolver& r) {
  if (args.empty()) return Value::error(kErrValue);
  auto grid = range_grid(args[0], r);
  if (!grid) return error_of(grid);
  bool once = false;
  if (args.size() >= 3) {
    Value v = eval_expr(args[2], r);
    // A blank or failing flag counts as false instead of ending the call.
    if (!v.is_error() && !v.is_empty()) once = v.as_bool().value_or(false);
  }
  // The containers below hold views into these strings, so keys must stay unchanged until the
  // function ends. Moving rows out of the grid does not touch them.
  std::vector<std::string> keys;
  keys.reserve(grid->size());
  for (const auto& row : *grid) keys.push_back(row_key(row));
  Value::Rows out;
  // For rows a, b, a this branch keeps only b, the row that occurs exactly once; the other branch
  // keeps the first of each, a and b. Both keep sheet order.
  if (once) {
    std::unordered_map<std::string_view, std::size_t> count;
    for (const auto& k : keys) ++count[k];
    for (std::size_t i = 0; i < grid->size(); ++i)
      if (count[keys[i]] == 1) out.push_back(std::move((*grid)[i]));
  } else {
    std::unordered_set<std::string_view> seen;
    for (std::size_t i = 0; i < grid->size(); ++i)
      if (seen.insert(keys[i]).second) out.push_back(std::move((*grid)[i]));
  }
  return Value::array(std::move(out));
}

Value eval_sort(std::span<const Expr> args, const Resolver& r) {
  if (args.empty()) return Value::error(kErrValue);
  auto grid = range_grid(args[0], r);
  if (!grid) return error_of(grid);
  if (grid->empty()) return Value::array({});
  std::uint64_t col = 0;
  if (args.size() >= 2) {
    auto n = eval_expr(args[1], r).as_num();
    if (!n) return error_of(n);
    col = to_int_sat<std::uint64_t>(*n);
    // Turns the 1-based column into an index; 0 is left alone and so also means the first column.
    if (col > 0) --col;
  }
  bool desc = false;
  if (args.size() >= 3) {
    auto n = eval_expr(args[2], r).as_num();
    if (!n) return error_of(n);
    // Only -1 sorts descending; any other number sorts ascending.
    desc = to_int_sat<std::int32_t>(*n) == -1;
  }
  static const Value none;
  // A column past the end of the row gives every row the same key, and the stable sort then leaves
  // the order as it was.
  auto key = [&](const Value::Row& row) -> const Value& { return col < row.size() ? row[col] : none; };
  std::stable_sort(grid->begin(), grid->end(), [&](const Value::Row& a, const Value::Row& b) {
    auto o = cmp_val(key(a), key(b));
    return desc ? o > 0 : o < 0;
  });
  return Value::array(std::move(*grid));
}

}  // namespace dadedi_zod::calc
