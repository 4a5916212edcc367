// The function library's dispatch: a name-sorted table of built-in functions, and the path of
// every other name to the resolver's user-defined functions.
#include <algorithm>
#include <cmath>

#include "calc/calc_fns.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::calc {

namespace {

// A built-in function: its name (as called, so shared bodies tell themselves apart), the
// argument expressions unevaluated, and the resolver.
using BuiltinFn = Value (*)(std::string_view name, std::span<const Expr> args, const Resolver& r);

struct Builtin {
  std::string_view name;
  BuiltinFn fn;
};

// ---- bodies ----

Value fn_sum(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto list = nums(args, r);
  if (!list) return error_of(list);
  double s = 0;
  for (double x : *list) s += x;
  return Value::num(s);
}

Value fn_abs(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto x = arg_num(args, 0, r);
  if (!x) return error_of(x);
  return numv(std::fabs(*x));
}

// ROW and COLUMN: the current cell without an argument, else the first corner as written.
Value fn_row_column(std::string_view name, std::span<const Expr> args, const Resolver&) {
  bool row = name == "ROW";
  if (args.empty()) {
    if (!HERE) return Value::error("#VALUE!");
    return Value::num(static_cast<double>(row ? HERE->second : HERE->first) + 1);
  }
  const Expr& e = args[0];
  if (e.kind != Expr::Kind::Ref && e.kind != Expr::Kind::Range) return Value::error("#VALUE!");
  return Value::num(static_cast<double>(row ? e.a.second : e.a.first) + 1);
}

Value fn_match(std::string_view, std::span<const Expr> args, const Resolver& r) {
  if (args.size() < 2) return Value::error("#VALUE!");
  Value key = eval_expr(args[0], r);
  auto list = range_vals(args[1], r);
  if (!list) return error_of(list);
  std::int32_t type = 1;
  if (args.size() >= 3) {
    if (auto n = eval_expr(args[2], r).as_num()) type = zaza::base::to_int_sat<std::int32_t>(*n);
  }
  return match_in(key, *list, type);
}

Value fn_sumif(std::string_view, std::span<const Expr> args, const Resolver& r) { return sumif(args, r); }
Value fn_countif(std::string_view, std::span<const Expr> args, const Resolver& r) { return countif(args, r); }
Value fn_filter(std::string_view, std::span<const Expr> args, const Resolver& r) { return eval_filter(args, r); }
Value fn_unique(std::string_view, std::span<const Expr> args, const Resolver& r) { return eval_unique(args, r); }
Value fn_sort(std::string_view, std::span<const Expr> args, const Resolver& r) { return eval_sort(args, r); }
Value fn_query(std::string_view, std::span<const Expr> args, const Resolver& r) { return eval_query(args, r); }

// ---- the table ----

constexpr bool name_less(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Sorted by name length, then bytes. The rest of the library adds its rows here.
constexpr Builtin BUILTINS[] = {
    {"ABS", fn_abs},
    {"MOD", bin_num},
    {"ROW", fn_row_column},
    {"SUM", fn_sum},
    {"SORT", fn_sort},
    {"ATAN2", bin_num},
    {"FLOOR", bin_num},
    {"MATCH", fn_match},
    {"POWER", bin_num},
    {"QUERY", fn_query},
    {"SUMIF", fn_sumif},
    {"COLUMN", fn_row_column},
    {"COMBIN", bin_num},
    {"FILTER", fn_filter},
    {"MROUND", bin_num},
    {"UNIQUE", fn_unique},
    {"CEILING", bin_num},
    {"COUNTIF", fn_countif},
    {"SUMXMY2", sumx},
    {"QUOTIENT", bin_num},
    {"SUMX2MY2", sumx},
    {"SUMX2PY2", sumx},
};

constexpr bool table_sorted() {
  for (std::size_t i = 1; i < std::size(BUILTINS); ++i)
    if (!name_less(BUILTINS[i - 1].name, BUILTINS[i].name)) return false;
  return true;
}
static_assert(table_sorted(), "BUILTINS must be sorted by length, then name, without repeats");

// The longest built-in name; anything longer is a user-defined function without a search.
constexpr std::size_t MAX_BUILTIN_NAME = 14;

const Builtin* find_builtin(std::string_view name) {
  if (name.empty() || name.size() > MAX_BUILTIN_NAME) return nullptr;
  auto it = std::lower_bound(std::begin(BUILTINS), std::end(BUILTINS), name,
                             [](const Builtin& b, std::string_view n) { return name_less(b.name, n); });
  if (it == std::end(BUILTINS) || it->name != name) return nullptr;
  return it;
}

}  // namespace

Value eval_call(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  if (const Builtin* b = find_builtin(name)) return b->fn(name, args, r);
  // A user-defined function sees each argument as one value: a range goes through implicit
  // intersection, errors travel as values.
  std::vector<Value> vals;
  vals.reserve(args.size());
  for (const Expr& e : args) vals.push_back(eval_expr(e, r));
  if (auto v = r.custom_fn(name, vals)) return std::move(*v);
  return Value::error("#NAME?");
}

}  // namespace dadedi_zod::calc
