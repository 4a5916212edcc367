// The function library's mathematics, aggregates and statistics, conditional aggregates, logic,
// lookup and reference, and information functions. Dispatch is in calc_dispatch.cpp.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>

#include "calc/calc_fns.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::calc {

using zaza::base::to_int_sat;

namespace {

double sum_of(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s;
}

// An empty list would give 0 / 0, so callers check for one before they ask for a mean.
double mean_of(const std::vector<double>& v) { return sum_of(v) / static_cast<double>(v.size()); }

// Ascending, NaN last: a strict weak order even when the list holds NaN.
void sort_nums(std::vector<double>& v) {
  // NaN compares false with everything, which breaks the ordering `std::sort` relies on. Moving
  // NaN behind `nan_at` keeps it out of the sorted part.
  auto nan_at = std::stable_partition(v.begin(), v.end(), [](double x) { return !std::isnan(x); });
  std::sort(v.begin(), nan_at);
}

// A comparison that yields an error or another non-boolean counts as no match.
bool holds(const Value& res) { return res.is_bool() && res.truth(); }

// Ordered corners of a range-like argument, or none.
struct Box {
  // Zero-based columns and rows, both ends inclusive, so a single cell has equal low and high
  // corners.
  std::uint32_t c_lo, r_lo, c_hi, r_hi;
};
// A range may be written from any corner, so B5:A1 has to give the same box as A1:B5. In each
// corner `first` is the column and `second` the row. The box is not cut to the used extent;
// callers that scan it go through `range_rect`.
std::optional<Box> box_of(const Expr& e, const Resolver& r) {
  auto c = as_range(e, r);
  if (!c) return std::nullopt;
  return Box{std::min(c->first.first, c->second.first), std::min(c->first.second, c->second.second),
             std::max(c->first.first, c->second.first), std::max(c->first.second, c->second.second)};
}

}  // namespace

std::int64_t whole(double x) { return to_int_sat<std::int64_t>(x); }
std::uint64_t count_of(double x) { return to_int_sat<std::uint64_t>(x); }

// ---- mathematics and trigonometry ----

// The functions of one number that are one expression of it.
struct Math1 {
  // One table row: the upper-case function name and a lambda without captures, which converts to a
  // plain function pointer.
  std::string_view name;
  double (*of)(double);
};
// Adding a function of one number here makes its body available to `fn_math1`. SIGN and LOG are
// missing because that function answers them before it searches the table.
constexpr Math1 kMath1[] = {
    {"ABS", [](double x) { return std::fabs(x); }},
    {"INT", [](double x) { return std::floor(x); }},
    {"SQRT", [](double x) { return std::sqrt(x); }},
    {"SQRTPI", [](double x) { return std::sqrt(x * std::numbers::pi); }},
    {"EXP", [](double x) { return std::exp(x); }},
    {"LN", [](double x) { return std::log(x); }},
    {"LOG10", [](double x) { return std::log10(x); }},
    {"SIN", [](double x) { return std::sin(x); }},
    {"COS", [](double x) { return std::cos(x); }},
    {"TAN", [](double x) { return std::tan(x); }},
    {"ASIN", [](double x) { return std::asin(x); }},
    {"ACOS", [](double x) { return std::acos(x); }},
    {"ATAN", [](double x) { return std::atan(x); }},
    {"COT", [](double x) { return 1 / std::tan(x); }},
    {"SINH", [](double x) { return std::sinh(x); }},
    {"COSH", [](double x) { return std::cosh(x); }},
    {"TANH", [](double x) { return std::tanh(x); }},
    {"ASINH", [](double x) { return std::asinh(x); }},
    {"ACOSH", [](double x) { return std::acosh(x); }},
    {"ATANH", [](double x) { return 0.5 * std::log1p(2 * x / (1 - x)); }},
    {"DEGREES", [](double x) { return x * 57.29577951308232; }},
    {"RADIANS", [](double x) { return x * 0.017453292519943295; }},
};

Value fn_math1(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  auto rx = arg_num(args, 0, r);
  if (!rx) return error_of(rx);
  double x = *rx;
  // The last branch returns x itself, so zero stays zero and NaN stays NaN.
  if (name == "SIGN") return Value::num(x < 0 ? -1.0 : (x > 0 ? 1.0 : x));
  if (name == "LOG") {
    // Change of base, with 10 as the default: LOG(8, 2) is ln 8 / ln 2 = 3.
    double base = std::log(10.0);
    if (args.size() >= 2) {
      auto b = arg_num(args, 1, r);
      if (!b) return error_of(b);
      base = std::log(*b);
    }
    return numv(std::log(x) / base);
  }
  const auto* fn = std::find_if(std::begin(kMath1), std::end(kMath1), [&](const Math1& f) { return f.name == name; });
  // A name that is neither special-cased above nor in the table gives "#VALUE!".
  if (fn == std::end(kMath1)) return fail(kErrValue);
  return numv(fn->of(x));
}

Value fn_pi(std::string_view, std::span<const Expr>, const Resolver&) {
  return Value::num(std::numbers::pi);
}

Value fn_fact(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto x = arg_num(args, 0, r);
  if (!x) return error_of(x);
  if (*x < 0) return fail(kErrNum);
  // A fraction is dropped before multiplying: 5.9 becomes 5 and gives 120.
  std::uint64_t n = count_of(std::floor(*x));
  // 171! is beyond the double range: stop there rather than walk every factor of a huge n.
  if (n >= 171) return Value::num(std::numeric_limits<double>::infinity());
  // Starting from 1 and multiplying from 2 upward makes both 0! and 1! equal 1.
  double p = 1;
  for (std::uint64_t k = 2; k <= n; ++k) p *= static_cast<double>(k);
  return Value::num(p);
}

Value fn_even_odd(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  auto x = arg_num(args, 0, r);
  if (!x) return error_of(x);
  // Works on the magnitude and restores the sign at the end, so both functions round away from
  // zero: EVEN(-1.5) goes 1.5, 2, then -2.
  double m = std::ceil(std::fabs(*x));
  bool odd = std::fmod(m, 2.0) == 1.0;
  // EVEN steps past an odd magnitude and ODD past an even one. ODD(-2) becomes -3, and ODD(0)
  // becomes 1.
  if (name == "EVEN" ? odd : !odd) m += 1;
  return Value::num(*x < 0 ? -m : m);
}

Value fn_round(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  auto x = arg_num(args, 0, r);
  if (!x) return error_of(x);
  // Without a digits argument the factor stays 1 and the rounding is to whole numbers.
  double f = 1;
  if (args.size() >= 2) {
    auto d = arg_num(args, 1, r);
    if (!d) return error_of(d);
    // Negative digits give a factor below 1 and round left of the point: 1234 with -2 digits is
    // scaled to 12.34, rounded to 12 and returned as 1200.
    f = std::pow(10.0, static_cast<double>(to_int_sat<std::int32_t>(*d)));
  }
  double v = *x * f;
  // ROUND sends halves away from zero and ROUNDUP sends any fraction away from zero, so -1.21 to
  // one digit goes -12.1, -13, -1.3. Other names fall through to cutting toward zero.
  if (name == "ROUND") v = zaza::base::round_half_away(v);
  else if (name == "ROUNDUP") v = v >= 0 ? std::ceil(v) : std::floor(v);
  else v = std::trunc(v);
  return Value::num(v / f);
}

Value fn_gcd(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto list = nums(args, r);
  if (!list) return error_of(list);
  // Zero is the neutral start, since the greatest common divisor of 0 and n is n.
  std::uint64_t acc = 0;
  for (double x : *list) {
    // Fractions and signs are dropped first. The loop below is Euclid's: 12 and 18 pass through
    // (18, 12), (12, 6) and (6, 0), leaving 6 in `acc`.
    std::uint64_t n = count_of(std::fabs(std::trunc(x)));
    while (n != 0) acc = std::exchange(n, acc % n);
  }
  return Value::num(static_cast<double>(acc));
}

Value fn_lcm(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto list = nums(args, r);
  if (!list) return error_of(list);
  std::uint64_t acc = 1;
  for (double x : *list) {
    std::uint64_t n = count_of(std::fabs(std::trunc(x)));
    // One zero makes the whole result 0. The test on `acc` keeps it there and keeps zeros out of
    // the division below.
    if (n == 0 || acc == 0) {
      acc = 0;
      continue;
    }
    // After the loop `a` holds the greatest common divisor of `acc` and n. The work is done on
    // copies because both values are still needed.
    std::uint64_t a = acc, b = n;
    while (b != 0) a = std::exchange(b, a % b);
    // Dividing before multiplying keeps the intermediate small: for 4 and 6 this is 4 / 2 * 6 =
    // 12.
    acc = acc / a * n;  // wraps like unsigned arithmetic does
  }
  return Value::num(static_cast<double>(acc));
}

Value fn_bin_num(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  return bin_num(name, args, r);
}

Value fn_sumx(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  return sumx(name, args, r);
}

// ---- aggregates and statistics ----

Value fn_sum(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto list = nums(args, r);
  if (!list) return error_of(list);
  return Value::num(sum_of(*list));
}

Value fn_product(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto list = nums(args, r);
  if (!list) return error_of(list);
  // An empty list therefore gives 1.
  double p = 1;
  for (double x : *list) p *= x;
  return Value::num(p);
}

Value fn_sumsq(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto list = nums(args, r);
  if (!list) return error_of(list);
  double s = 0;
  for (double x : *list) s += x * x;
  return Value::num(s);
}

Value fn_sumproduct(std::string_view, std::span<const Expr> args, const Resolver& r) {
  if (args.empty()) return fail(kErrValue);
  std::vector<std::vector<double>> lists;
  for (const Expr& e : args) {
    auto l = range_nums(e, r);
    if (!l) return error_of(l);
    // The lists are multiplied cell by cell at the same index, so a different length is refused
    // before the loop below can read past the end of a shorter one.
    if (!lists.empty() && l->size() != lists[0].size()) return fail(kErrValue);
    lists.push_back(std::move(*l));
  }
  double s = 0;
  // `lists[0]` exists because a call without arguments was answered at the top.
  for (std::size_t i = 0; i < lists[0].size(); ++i) {
    double p = 1;
    for (const auto& l : lists) p *= l[i];
    s += p;
  }
  return Value::num(s);
}

Value fn_count(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto vals = flatten(args, r);
  if (!vals) return error_of(vals);
  double n = 0;
  // Truth values and texts are not counted, unlike in COUNTA, where whatever is not empty counts.
  for (const Value& v : *vals) n += v.is_num() ? 1 : 0;
  return Value::num(n);
}

Value fn_counta(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto vals = flatten(args, r);
  if (!vals) return error_of(vals);
  double n = 0;
  for (const Value& v : *vals) n += v.is_empty() ? 0 : 1;
  return Value::num(n);
}

Value fn_average(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto list = nums(args, r);
  if (!list) return error_of(list);
  // Checked here because `mean_of` would divide by zero.
  if (list->empty()) return fail(kErrDiv0);
  return Value::num(mean_of(*list));
}

namespace {

// The values of MINA and MAXA: as `nums`, but a text counts as 0, in a reference or typed.
Result<std::vector<double>> nums_a(std::span<const Expr> args, const Resolver& r) {
  std::vector<double> out;
  // An error found in a referenced cell is held back until all arguments are read, and a later one
  // replaces it. An error in a typed argument returns at once, so it wins over a pending one.
  std::optional<std::string> pending;
  for (const Expr& e : args) {
    if (auto c = as_range(e, r)) {
      // `range_rect` limits what is scanned and can refuse the area, so the loops use its
      // rectangle and not the corners as written.
      auto rc = range_rect(*c, r);
      if (!rc) return rc.take_error();
      for (std::uint32_t y = 0; y < rc->rows; ++y) {
        for (std::uint32_t x = 0; x < rc->cols; ++x) {
          Value v = r.cell(rc->c0 + x, rc->r0 + y);
          // A blank cell matches none of these branches and adds nothing, which keeps it from
          // pulling a minimum down to 0.
          if (v.is_num()) out.push_back(v.number());
          else if (v.is_bool()) out.push_back(v.truth() ? 1.0 : 0.0);
          else if (v.is_text()) out.push_back(0);
          else if (v.is_error()) pending = v.error_text();
        }
      }
      continue;
    }
    Value v = eval_expr(e, r);
    if (v.scalar().is_error()) return zaza::base::err(v.scalar().error_text());
    // A typed value that does not read as a number counts as 0.
    out.push_back(v.as_num().value_or(0.0));
  }
  if (pending) return zaza::base::err(*pending);
  return out;
}

}  // namespace

Value fn_minmax(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  bool text_as_zero = name == "MINA" || name == "MAXA";
  auto list = text_as_zero ? nums_a(args, r) : nums(args, r);
  if (!list) return error_of(list);
  bool is_max = name == "MAX" || name == "MAXA";
  // Starts without a value instead of 0, so a list of only negative numbers still gets its true
  // maximum.
  std::optional<double> best;
  for (double x : *list) {
    // No number compares greater or less than NaN, so a leading NaN would otherwise remain the
    // best to the end.
    if (std::isnan(x)) continue;
    if (!best || (is_max ? x > *best : x < *best)) best = x;
  }
  // With no numbers at all the answer is 0, not an error.
  return Value::num(best.value_or(0.0));
}

Value fn_median(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto list = nums(args, r);
  if (!list) return error_of(list);
  if (list->empty()) return fail(kErrNum);
  sort_nums(*list);
  std::size_t n = list->size();
  if (n % 2 == 1) return Value::num((*list)[n / 2]);
  // With an even count the two middle values are averaged: 1, 3, 5, 10 gives (3 + 5) / 2 = 4.
  return Value::num(((*list)[n / 2 - 1] + (*list)[n / 2]) / 2);
}

Value fn_mode(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto list = nums(args, r);
  if (!list) return error_of(list);
  // Counting by exact equality through a hash map gives the same answer as comparing every
  // value with the whole list, without the quadratic cost on large ranges.
  std::unordered_map<double, std::size_t> count;
  for (double x : *list)
    if (!std::isnan(x)) ++count[x];
  // Starting at 1 means a value has to occur at least twice to become the mode; if none does, the
  // result is "#N/A".
  std::size_t best = 1;
  std::optional<double> mode;
  // Walks the list and not the map, whose order is unspecified. With the strict comparison below,
  // the first value in list order wins a tie: 3, 5, 5, 3 gives 3.
  for (double x : *list) {
    if (std::isnan(x)) continue;
    std::size_t c = count[x];
    if (c > best) best = c, mode = x;
  }
  if (!mode) return fail(kErrNa);
  return Value::num(*mode);
}

Value fn_large_small(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  if (args.empty()) return fail(kErrValue);
  auto list = nums(args.first(1), r);
  if (!list) return error_of(list);
  auto k = arg_num(args, 1, r);
  if (!k) return error_of(k);
  // Fractions of k are cut and negatives become 0, which the next test refuses together with a k
  // beyond the list.
  std::uint64_t n = list->size(), kk = count_of(*k);
  if (kk == 0 || kk > n) return fail(kErrNum);
  sort_nums(*list);
  // k counts from 1. In 10, 20, 30, 40 a k of 2 reads index 4 - 2 for LARGE, giving 30, and index
  // 1 for SMALL, giving 20.
  return Value::num(name == "LARGE" ? (*list)[n - kk] : (*list)[kk - 1]);
}

Value fn_percentile(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  if (args.empty()) return fail(kErrValue);
  auto list = nums(args.first(1), r);
  if (!list) return error_of(list);
  auto a = arg_num(args, 1, r);
  if (!a) return error_of(a);
  double k = *a;
  // Quartiles are turned into fractions, 0 to 4 becoming 0 to 1, and then share the percentile
  // path.
  if (name.starts_with("QUARTILE")) {
    if (!(k >= 0 && k <= 4)) return fail(kErrNum);
    k *= 0.25;
  }
  // The negated range test refuses a NaN k as well. The empty check has to precede `size() - 1`
  // below, which would wrap for an empty list.
  if (list->empty() || !(k >= 0 && k <= 1)) return fail(kErrNum);
  sort_nums(*list);
  const auto& v = *list;
  // The rank is a fractional index, and the result is interpolated between its two neighbours. For
  // 1, 2, 3, 4 at k = 0.25 the rank is 0.75, so the answer is 1 + 0.75 * (2 - 1) = 1.75.
  double rank = static_cast<double>(v.size() - 1) * k;
  auto lo = static_cast<std::size_t>(std::floor(rank));
  // At k = 1 `lo` is already the last index, so the upper neighbour is held there.
  std::size_t hi = std::min(lo + 1, v.size() - 1);
  return Value::num(v[lo] + (rank - static_cast<double>(lo)) * (v[hi] - v[lo]));
}

Value fn_rank(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto x = arg_num(args, 0, r);
  if (!x) return error_of(x);
  if (args.size() < 2) return fail(kErrValue);
  auto list = nums(args.subspan(1, 1), r);
  if (!list) return error_of(list);
  bool ascending = false;
  if (args.size() >= 3) {
    auto o = eval_expr(args[2], r).as_num();
    // Descending is the default, and it also applies when the order argument does not read as a
    // number.
    ascending = o && *o != 0;
  }
  // The value has to occur in the list by exact equality; without this test an absent one would
  // still be given a rank.
  if (std::find(list->begin(), list->end(), *x) == list->end()) return fail(kErrNa);
  double rank = 1;
  // Counts the values that come strictly before x, so equal values share a rank: in 9, 7, 7, 5
  // both sevens rank 2 and the five ranks 4.
  for (double v : *list) rank += (ascending ? v < *x : v > *x) ? 1 : 0;
  return Value::num(rank);
}

Value fn_var(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  auto list = nums(args, r);
  if (!list) return error_of(list);
  // The last letter of the name picks the divisor, n for a population or n - 1 for a sample, and
  // the STDEV prefix below adds the square root.
  bool population = name.ends_with("P");
  std::size_t n = list->size();
  // A sample of fewer than two values has no variance (n - 1 would be 0 or negative).
  if (population ? n == 0 : n < 2) return fail(kErrDiv0);
  // The mean comes first and the squared deviations in a second pass. 1, 2, 3, 4 has mean 2.5 and
  // a sum of squares of 5, giving 5 / 3 for a sample and 1.25 for a population.
  double m = mean_of(*list), ss = 0;
  for (double x : *list) ss += (x - m) * (x - m);
  double var = ss / static_cast<double>(population ? n : n - 1);
  return Value::num(name.starts_with("STDEV") ? std::sqrt(var) : var);
}

Value fn_avedev(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto list = nums(args, r);
  if (!list) return error_of(list);
  if (list->empty()) return fail(kErrNum);
  // The average distance from the mean: 1, 2, 6 has mean 3 and distances 2, 1, 3, giving 2.
  double m = mean_of(*list), s = 0;
  for (double x : *list) s += std::fabs(x - m);
  return Value::num(s / static_cast<double>(list->size()));
}

Value fn_devsq(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto list = nums(args, r);
  if (!list) return error_of(list);
  // No values means no deviation, so the answer is 0, where AVEDEV gives "#NUM!".
  if (list->empty()) return Value::num(0);
  double m = mean_of(*list), s = 0;
  for (double x : *list) s += (x - m) * (x - m);
  return Value::num(s);
}

Value fn_geomean(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto list = nums(args, r);
  if (!list) return error_of(list);
  if (list->empty()) return fail(kErrNum);
  double s = 0;
  for (double x : *list) {
    // One zero, negative or NaN value refuses the whole list, since its logarithm would spoil the
    // sum.
    if (!(x > 0)) return fail(kErrNum);
    s += std::log(x);
  }
  // Averaging logarithms avoids a product that could leave the double range: for 2 and 8 this is
  // exp((ln 2 + ln 8) / 2) = 4.
  return numv(std::exp(s / static_cast<double>(list->size())));
}

Value fn_harmean(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto list = nums(args, r);
  if (!list) return error_of(list);
  if (list->empty()) return fail(kErrNum);
  double s = 0;
  for (double x : *list) {
    // Zero would divide by zero in the reciprocal below, and negatives are refused with it.
    if (!(x > 0)) return fail(kErrNum);
    s += 1 / x;
  }
  // The count over the sum of reciprocals: 2 and 6 give 2 / (1/2 + 1/6) = 3.
  return numv(static_cast<double>(list->size()) / s);
}


// The first argument holds the y values and the second the x values. SLOPE and INTERCEPT share the
// sums collected here; any other name gets the correlation coefficient.
Value fn_paired(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  if (args.size() < 2) return fail(kErrValue);
  auto ya = range_nums_or_nan(args[0], r);
  if (!ya) return error_of(ya);
  auto xa = range_nums_or_nan(args[1], r);
  if (!xa) return error_of(xa);
  // Only the pairs in which both cells hold numbers count, as in every common spreadsheet.
  std::vector<double> xs, ys;
  // Cells are paired by position, and the surplus of the longer range is ignored.
  for (std::size_t i = 0; i < std::min(xa->size(), ya->size()); ++i) {
    if (std::isnan((*xa)[i]) || std::isnan((*ya)[i])) continue;
    xs.push_back((*xa)[i]);
    ys.push_back((*ya)[i]);
  }
  std::size_t n = xs.size();
  // Has to precede the means, which would divide by zero. It covers ranges in which no position
  // holds two numbers.
  if (n == 0) return fail(kErrDiv0);
  double mx = mean_of(xs), my = mean_of(ys);
  double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double dx = xs[i] - mx, dy = ys[i] - my;
    sxy += dx * dy, sxx += dx * dx, syy += dy * dy;
  }
  if (name == "SLOPE" || name == "INTERCEPT") {
    // If all x are equal the fitted line is vertical and has no slope.
    if (sxx == 0) return fail(kErrDiv0);
    double slope = sxy / sxx;
    // The fitted line passes through the two means. For x 1, 2, 3 and y 3, 5, 7 the sums are sxy =
    // 4 and sxx = 2, so the slope is 2 and the intercept 5 - 2 * 2 = 1.
    return numv(name == "SLOPE" ? slope : my - mx * slope);
  }
  // Correlation also needs y to vary, because `syy` is part of the divisor.
  if (sxx == 0 || syy == 0) return fail(kErrDiv0);
  return numv(sxy / std::sqrt(sxx * syy));
}

Value fn_subtotal(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto f = arg_num(args, 0, r);
  if (!f) return error_of(f);
  std::int32_t k = to_int_sat<std::int32_t>(*f);
  // Drops the hundreds, so 109 selects the same function as 9, which is SUM. A negative code stays
  // at 0 or below and is refused below.
  k -= 100 * (k / 100);
  // The position in this list is the function code minus 1, so the order must not change.
  static constexpr std::string_view kNames[] = {"AVERAGE", "COUNT", "COUNTA", "MAX",
                                               "MIN",     "PRODUCT", "STDEV", "STDEVP",
                                               "SUM",     "VAR",   "VARP"};
  if (k < 1 || k > 11) return fail(kErrValue);
  // The remaining arguments go on unevaluated to the named function, which applies its own rules
  // for blanks, texts and errors.
  return eval_call(kNames[k - 1], args.subspan(1), r);
}

// ---- conditional aggregates ----

Value fn_sumif(std::string_view, std::span<const Expr> args, const Resolver& r) {
  return sumif(args, r);
}

Value fn_countif(std::string_view, std::span<const Expr> args, const Resolver& r) {
  return countif(args, r);
}

Value fn_averageif(std::string_view, std::span<const Expr> args, const Resolver& r) {
  if (args.size() < 2) return fail(kErrValue);
  auto vals = range_vals(args[0], r);
  if (!vals) return error_of(vals);
  // Evaluated once, before the loop, and then compared with every cell of the first range.
  Value crit = eval_expr(args[1], r);
  // Blanks and texts of the averaged cells are neither added nor counted.
  auto add = range_nums_or_nan(args.size() >= 3 ? args[2] : args[0], r);
  if (!add) return error_of(add);
  double s = 0, n = 0;
  for (std::size_t i = 0; i < vals->size(); ++i) {
    if (!crit_match((*vals)[i], crit)) continue;
    double x = i < add->size() ? (*add)[i] : 0;
    if (std::isnan(x)) continue;
    s += x;
    n += 1;
  }
  // Reached when nothing matched and also when the matching cells held no numbers.
  if (n == 0) return fail(kErrDiv0);
  return Value::num(s / n);
}

namespace {

// Narrows `mask` by the (range, criterion) pairs from args[first] on; a trailing range without
// its criterion is ignored.
Result<bool> narrow(std::vector<bool>& mask, std::span<const Expr> args, std::size_t first,
                    const Resolver& r) {
  // The mask only ever goes from true to false, so the criteria combine as a logical and, and
  // their order does not alter the result.
  for (std::size_t i = first; i + 1 < args.size(); i += 2) {
    auto vals = range_vals(args[i], r);
    if (!vals) return vals.take_error();
    Value crit = eval_expr(args[i + 1], r);
    // Positions past the shorter of mask and range are left as they were.
    std::size_t n = std::min(mask.size(), vals->size());
    for (std::size_t j = 0; j < n; ++j)
      if (mask[j] && !crit_match((*vals)[j], crit)) mask[j] = false;
  }
  // The value carries no meaning; callers look only at whether there is an error.
  return true;
}

}  // namespace

Value fn_ifs_family(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  bool counting = name == "COUNTIFS";
  // COUNTIFS starts with its first criteria pair. The others have the range to be summed or
  // averaged in front, so their pairs start at 1.
  std::size_t first = counting ? 0 : 1;
  if (args.size() <= first) return fail(kErrValue);
  std::vector<double> sums;
  if (!counting) {
    auto s = range_nums_or_nan(args[0], r);
    if (!s) return error_of(s);
    sums = std::move(*s);
  }
  // The first criteria range sets the length of the mask. `narrow` starts at the same index, so
  // this range is tested there too.
  auto head = range_vals(args[first], r);
  if (!head) return error_of(head);
  std::vector<bool> mask(head->size(), true);
  auto ok = narrow(mask, args, first, r);
  if (!ok) return error_of(ok);
  double n = 0, s = 0;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (!mask[i]) continue;
    // For COUNTIFS `sums` is empty, so x is 0 and only n matters.
    double x = i < sums.size() ? sums[i] : 0;
    if (!counting && std::isnan(x)) continue;  // blanks and texts are neither summed nor averaged
    n += 1;
    s += x;
  }
  if (counting) return Value::num(n);
  // SUMIFS answers 0 when nothing matched, whereas an average without values is a division by
  // zero.
  if (name == "SUMIFS") return Value::num(s);
  if (n == 0) return fail(kErrDiv0);
  return Value::num(s / n);
}

Value fn_maxminifs(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  if (args.empty()) return fail(kErrValue);
  auto vals = range_nums_or_nan(args[0], r);  // blanks and texts are not candidates
  if (!vals) return error_of(vals);
  // The mask is as long as the range of values, so the loop below can index both with the same i.
  std::vector<bool> mask(vals->size(), true);
  auto ok = narrow(mask, args, 1, r);
  if (!ok) return error_of(ok);
  bool is_max = name == "MAXIFS";
  // No value yet, so that the first candidate is taken whatever its sign.
  std::optional<double> best;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    double x = (*vals)[i];
    if (!mask[i] || std::isnan(x)) continue;
    if (!best || (is_max ? x > *best : x < *best)) best = x;
  }
  return Value::num(best.value_or(0.0));
}

// ---- logic ----

Value fn_if(std::string_view, std::span<const Expr> args, const Resolver& r) {
  // The arguments arrive unevaluated and only the chosen branch is evaluated, so an error in the
  // other branch does not surface.
  auto c = arg_bool(args, 0, r);
  if (!c) return error_of(c);
  // A missing second argument gives "#VALUE!" through `arg_value`, while a missing third one below
  // gives FALSE.
  if (*c) return arg_value(args, 1, r);
  if (args.size() >= 3) return eval_expr(args[2], r);
  return Value::boolean(false);
}

Value fn_ifs(std::string_view, std::span<const Expr> args, const Resolver& r) {
  if (args.size() < 2) return fail(kErrNa);
  // Conditions are evaluated in order up to the first true one, and an error in a condition ends
  // the search. A last condition without a value is ignored.
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    auto c = eval_expr(args[i], r).as_bool();
    if (!c) return error_of(c);
    if (*c) return eval_expr(args[i + 1], r);
  }
  return fail(kErrNa);
}

Value fn_iferror(std::string_view, std::span<const Expr> args, const Resolver& r) {
  Value v = arg_value(args, 0, r);
  // Without arguments `v` is already the missing-argument error and is returned as it is. The
  // fallback is evaluated only when the first value is an error.
  if (args.empty() || !v.is_error()) return v;
  return arg_value(args, 1, r);
}

Value fn_switch(std::string_view, std::span<const Expr> args, const Resolver& r) {
  if (args.empty()) return fail(kErrValue);
  Value x = eval_expr(args[0], r);
  // Declared outside the loop because its final position tells whether an unpaired last argument,
  // the default, remains. With four arguments the loop stops at i = 3, and `args[3]` is the
  // default.
  std::size_t i = 1;
  for (; i + 1 < args.size(); i += 2)
    if (holds(cmp("=", eval_expr(args[i], r), x))) return eval_expr(args[i + 1], r);
  if (i < args.size()) return eval_expr(args[i], r);
  return fail(kErrNa);
}

Value fn_choose(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto n = arg_num(args, 0, r);
  if (!n) return error_of(n);
  std::uint64_t k = count_of(*n);
  // `args[0]` is the index itself, so choice k sits at `args[k]` and the largest valid k is the
  // argument count minus 1. An index of 1.9 is cut to 1.
  if (k == 0 || k >= args.size()) return fail(kErrValue);
  return eval_expr(args[k], r);
}

Value fn_and_or(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  auto vals = flatten(args, r);  // every argument, before any is looked at
  if (!vals) return error_of(vals);
  bool is_and = name == "AND", seen = false;
  // Texts and blanks are skipped. The first deciding value, false for AND or true for OR, ends the
  // walk, so an error in the list is returned only if it comes before that value.
  for (const Value& v : *vals) {
    bool t;
    if (v.is_num()) t = v.number() != 0;
    else if (v.is_bool()) t = v.truth();
    else if (v.is_error()) return v;
    else continue;
    if (is_and && !t) return Value::boolean(false);
    if (!is_and && t) return Value::boolean(true);
    seen = true;
  }
  // Arguments that hold neither a number nor a truth value leave nothing to judge.
  if (!seen) return fail(kErrValue);
  return Value::boolean(is_and);
}

Value fn_not(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto b = arg_bool(args, 0, r);
  if (!b) return error_of(b);
  return Value::boolean(!*b);
}

Value fn_true_false(std::string_view name, std::span<const Expr>, const Resolver&) {
  return Value::boolean(name == "TRUE");
}

// ---- lookup and reference ----

Value fn_vhlookup(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  Value key = arg_value(args, 0, r);
  if (args.size() < 3) return fail(kErrValue);
  auto box = box_of(args[1], r);
  // The table has to be range-like, because the result is read by its position on the sheet.
  if (!box) return fail(kErrRef);
  auto idx = arg_num(args, 2, r);
  if (!idx) return error_of(idx);
  bool approximate = true;
  // Omitted or unreadable as a truth value, the fourth argument means an approximate match.
  if (args.size() >= 4) approximate = eval_expr(args[3], r).as_bool().value_or(true);
  bool vertical = name == "VLOOKUP";
  // The scan reads only what the range caps allow; the bounds of the table stay as written.
  Corners line = vertical ? Corners{{box->c_lo, box->r_lo}, {box->c_lo, box->r_hi}}
                          : Corners{{box->c_lo, box->r_lo}, {box->c_hi, box->r_lo}};
  auto rc = range_rect(line, r);
  if (!rc) return error_of(rc);
  std::vector<LookupEntry> entries;
  // The key line is the first column of the table for VLOOKUP and its first row otherwise.
  std::uint32_t len = vertical ? rc->rows : rc->cols;
  entries.reserve(len);
  for (std::uint32_t i = 0; i < len; ++i) {
    std::uint32_t c = vertical ? rc->c0 : rc->c0 + i, row = vertical ? rc->r0 + i : rc->r0;
    // The index stored is the absolute sheet row or column, not an offset in the table, so a hit
    // can go straight to `r.cell` at the end.
    entries.push_back({vertical ? row : c, r.cell(c, row)});
  }
  auto hit = lookup_key(key, entries, approximate);
  if (!hit) return fail(kErrNa);
  std::uint64_t k = count_of(*idx);
  if (k < 1) return fail(kErrRef);
  // The result index counts from 1 at the table's first column or row. In B1:D9 an index of 3
  // gives 1 + 3 - 1 = 3, column D; an index of 4 lies past `c_hi` and gives "#REF!".
  std::uint64_t target = (vertical ? box->c_lo : box->r_lo) + k - 1;
  if (target > (vertical ? box->c_hi : box->r_hi)) return fail(kErrRef);
  auto t = static_cast<std::uint32_t>(target);
  return vertical ? r.cell(t, *hit) : r.cell(*hit, t);
}

namespace {

// LOOKUP's vector: the row of a one-row range, else the first column.
Result<std::vector<Value>> lookup_vector(const Box& b, const Resolver& r) {
  // A wider block is searched in its first column only; a single cell counts as a one-row range.
  Corners line = b.r_lo == b.r_hi ? Corners{{b.c_lo, b.r_lo}, {b.c_hi, b.r_lo}}
                                  : Corners{{b.c_lo, b.r_lo}, {b.c_lo, b.r_hi}};
  auto rc = range_rect(line, r);
  if (!rc) return rc.take_error();
  std::vector<Value> out;
  for (std::uint32_t y = 0; y < rc->rows; ++y)
    for (std::uint32_t x = 0; x < rc->cols; ++x) out.push_back(r.cell(rc->c0 + x, rc->r0 + y));
  return out;
}

}  // namespace

Value fn_lookup(std::string_view, std::span<const Expr> args, const Resolver& r) {
  Value key = arg_value(args, 0, r);
  if (args.size() < 2) return fail(kErrValue);
  auto box = box_of(args[1], r);
  if (!box) return fail(kErrNa);
  auto vec = lookup_vector(*box, r);
  if (!vec) return error_of(vec);
  std::vector<LookupEntry> entries;
  entries.reserve(vec->size());
  for (std::size_t i = 0; i < vec->size(); ++i)
    entries.push_back({static_cast<std::uint32_t>(i), (*vec)[i]});
  // LOOKUP has no argument for an exact match, so the search is always the approximate one.
  auto hit = lookup_key(key, entries, true);
  if (!hit) return fail(kErrNa);
  if (args.size() >= 3) {
    // A third argument that is not range-like is ignored, and the answer then comes from the
    // searched vector.
    if (auto rb = box_of(args[2], r)) {
      auto res = lookup_vector(*rb, r);
      if (!res) return error_of(res);
      // The result vector may be shorter than the searched one, so the position is checked before
      // it is used.
      if (*hit >= res->size()) return fail(kErrNa);
      return (*res)[*hit];
    }
  }
  return (*vec)[*hit];
}

Value fn_xlookup(std::string_view, std::span<const Expr> args, const Resolver& r) {
  Value key = arg_value(args, 0, r);
  if (args.size() < 3) return fail(kErrValue);
  auto look = range_vals(args[1], r);
  if (!look) return error_of(look);
  auto ret = range_vals(args[2], r);
  if (!ret) return error_of(ret);
  for (std::size_t i = 0; i < look->size(); ++i) {
    // Only equality is tested, cell by cell, and the first match wins. A comparison that yields an
    // error is passed over.
    if (!holds(cmp("=", (*look)[i], key))) continue;
    if (i >= ret->size()) return fail(kErrRef);
    return (*ret)[i];
  }
  // The replacement for a missing key is evaluated only once the search has failed.
  if (args.size() >= 4) return eval_expr(args[3], r);
  return fail(kErrNa);
}

Value fn_match(std::string_view, std::span<const Expr> args, const Resolver& r) {
  if (args.size() < 2) return fail(kErrValue);
  Value key = eval_expr(args[0], r);
  auto list = range_vals(args[1], r);
  if (!list) return error_of(list);
  // The match type stays 1 when the argument is omitted or does not read as a number.
  std::int32_t type = 1;
  if (args.size() >= 3) {
    if (auto n = eval_expr(args[2], r).as_num()) type = to_int_sat<std::int32_t>(*n);
  }
  return match_in(key, *list, type);
}

Value fn_index(std::string_view, std::span<const Expr> args, const Resolver& r) {
  if (args.empty()) return fail(kErrValue);
  auto box = box_of(args[0], r);
  if (!box) return fail(kErrRef);
  auto rn = arg_num(args, 1, r);
  if (!rn) return error_of(rn);
  std::uint64_t row = count_of(*rn), col = 1;
  if (args.size() >= 3) {
    auto cn = arg_num(args, 2, r);
    if (!cn) return error_of(cn);
    col = count_of(*cn);
  }
  // Computed in 64 bits, so that adding 1 to the widest possible span cannot wrap to 0.
  std::uint64_t width = std::uint64_t{box->c_hi} - box->c_lo + 1;
  std::uint64_t height = std::uint64_t{box->r_hi} - box->r_lo + 1;
  std::uint64_t c = 0, y = 0;  // offsets in the reference
  // With a column argument the reference is a grid even when it is one row or one column:
  // INDEX(A1:E1, 1, 3) is C1 and INDEX(A1:A5, 2, 9) leaves the reference.
  if (args.size() >= 3 || (height != 1 && width != 1)) {
    // A row or column of 0 is read as the first one, the same as 1.
    y = row == 0 ? 0 : row - 1;
    c = col == 0 ? 0 : col - 1;
  } else if (height == 1) {
    // In a one-row range a lone number counts columns: INDEX(A1:E1, 3) is C1.
    c = row == 0 ? 0 : row - 1;
  } else {
    y = row == 0 ? 0 : row - 1;
  }
  // Checked on the 64-bit offsets, before they are added to the corner and narrowed for the cell
  // read.
  if (c >= width || y >= height) return fail(kErrRef);
  return r.cell(static_cast<std::uint32_t>(box->c_lo + c), static_cast<std::uint32_t>(box->r_lo + y));
}

Result<OffsetArea> offset_area(std::span<const Expr> args, const Resolver& r, bool named_base) {
  if (args.empty()) return zaza::base::err(kErrValue);
  const Expr& base = args[0];
  // With `named_base` false the base has to be written as a reference or a range; with it true,
  // anything `box_of` can resolve will do.
  if (!named_base && base.kind != Expr::Kind::Ref && base.kind != Expr::Kind::Range)
    return zaza::base::err(kErrValue);
  auto box = box_of(base, r);
  if (!box) return zaza::base::err(kErrValue);
  // Rows first, then columns, as in the argument order. Both moves are required, since `arg_num`
  // answers a missing argument with "#VALUE!".
  std::int64_t moves[2] = {0, 0};
  for (std::size_t i = 1; i <= 2; ++i) {
    auto n = arg_num(args, i, r);
    if (!n) return n.take_error();
    moves[i - 1] = whole(*n);
  }
  // Without a size the area is as large as the base.
  std::int64_t size[2] = {std::int64_t{box->r_hi} - box->r_lo + 1, std::int64_t{box->c_hi} - box->c_lo + 1};
  OffsetArea out;
  // The optional height is argument 3 and the width argument 4, stored in the same
  // rows-then-columns order as the moves.
  for (std::size_t i = 3; i <= 4 && i < args.size(); ++i) {
    auto n = arg_num(args, i, r);
    if (!n) return n.take_error();
    size[i - 3] = whole(*n);
    if (size[i - 3] < 1) return zaza::base::err(kErrValue);
    // A written size of 1 by 1 does not count as sized, so `fn_offset` still accepts it.
    out.sized |= size[i - 3] > 1;
  }
  // In 128 bits: a saturated move must not wrap round onto a real cell.
  __extension__ using i128 = __int128;
  i128 c = static_cast<i128>(box->c_lo) + moves[1];
  i128 row = static_cast<i128>(box->r_lo) + moves[0];
  // The ends are inclusive, hence the minus 1. OFFSET(B2, 1, 2, 3, 1) starts at column 3 and row
  // 2, counted from 0, and ends at row 4, which is D3:D5.
  i128 c_end = c + size[1] - 1, row_end = row + size[0] - 1;
  if (c < 0 || row < 0) return zaza::base::err(kErrRef);
  // This bounds the corners to what 32 bits can hold, so the casts below lose nothing; it is not
  // the sheet's own limit.
  if (c_end > std::numeric_limits<std::uint32_t>::max() || row_end > std::numeric_limits<std::uint32_t>::max())
    return zaza::base::err(kErrRef);
  out.corners = {{static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(row)},
                 {static_cast<std::uint32_t>(c_end), static_cast<std::uint32_t>(row_end)}};
  return out;
}

// Where one value is asked for, an area of more than one cell is refused when its size was
// written; a base range's own size gives its first cell.
Value fn_offset(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto area = offset_area(args, r, false);
  if (!area) return error_of(area);
  // Only one value can be returned here, so a written height or width above one is refused.
  if (area->sized) return fail(kErrValue);
  return r.cell(area->corners.first.first, area->corners.first.second);
}

Value fn_row_column(std::string_view name, std::span<const Expr> args, const Resolver&) {
  bool row = name == "ROW";
  if (args.empty()) {
    // Without an argument the answer is the position of the cell in `HERE`, and there is none to
    // give when it is unset.
    if (!HERE) return fail(kErrValue);
    return Value::num(static_cast<double>(row ? HERE->second : HERE->first) + 1);
  }
  const Expr& e = args[0];
  if (e.kind != Expr::Kind::Ref && e.kind != Expr::Kind::Range) return fail(kErrValue);
  // The argument is not evaluated: its own corner `a` is read, zero-based, and 1 is added for the
  // number shown in a sheet.
  return Value::num(static_cast<double>(row ? e.a.second : e.a.first) + 1);
}

// ---- information ----

Value fn_is(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  if (args.empty()) return fail(kErrValue);
  Value x = eval_expr(args[0], r);
  // Kept as a reference next to the named value `x`, which stays alive for all the tests below. An
  // error is something to test here and is not passed on.
  const Value& v = x.scalar();
  // A name that none of the tests below knows gives FALSE.
  bool b = false;
  if (name == "ISNUMBER") b = v.is_num();
  else if (name == "ISTEXT") b = v.is_text();
  else if (name == "ISNONTEXT") b = !v.is_text();
  else if (name == "ISLOGICAL") b = v.is_bool();
  else if (name == "ISBLANK") b = v.is_empty();
  else if (name == "ISERROR") b = v.is_error();
  else if (name == "ISERR") b = v.is_error() && v.error_text() != kErrNa;
  else if (name == "ISNA") b = v.is_error() && v.error_text() == kErrNa;
  return Value::boolean(b);
}

Value fn_isref(std::string_view, std::span<const Expr> args, const Resolver&) {
  if (args.empty()) return fail(kErrValue);
  // Judges how the argument is written and does not evaluate it, so a defined name or an OFFSET
  // call gives FALSE.
  return Value::boolean(args[0].kind == Expr::Kind::Ref || args[0].kind == Expr::Kind::Range);
}

Value fn_iseven_odd(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  auto x = arg_num(args, 0, r);
  if (!x) return error_of(x);
  // The fraction is cut first, so 3.9 is tested as 3. Comparing with 0 also suits negative odd
  // numbers, whose remainder is -1.
  bool even = whole(*x) % 2 == 0;
  return Value::boolean(name == "ISEVEN" ? even : !even);
}

Value fn_error_type(std::string_view, std::span<const Expr> args, const Resolver& r) {
  if (args.empty()) return fail(kErrValue);
  const Value x = eval_expr(args[0], r);
  const Value& v = x.scalar();
  // A value that is not an error has no error number, so the answer is itself an error.
  if (!v.is_error()) return fail(kErrNa);
  // The position plus 1 is the number returned, so the order matters: "#DIV/0!" gives 2 and "#N/A"
  // gives 7. Error texts outside this list give 8.
  static constexpr std::string_view kCodes[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                               "#NAME?", "#NUM!",   "#N/A"};
  for (std::size_t i = 0; i < std::size(kCodes); ++i)
    if (v.error_text() == kCodes[i]) return Value::num(static_cast<double>(i + 1));
  return Value::num(8);
}

Value fn_na(std::string_view, std::span<const Expr>, const Resolver&) { return fail(kErrNa); }

Value fn_rand(std::string_view, std::span<const Expr> args, const Resolver& r) {
  if (!args.empty()) return fail(kErrValue);
  auto x = r.random();
  // The random number comes from the resolver; when it supplies none, the function answers as if
  // its name were unknown.
  if (!x) return fail(kErrName);
  return Value::num(*x);
}

Value fn_n(std::string_view, std::span<const Expr> args, const Resolver& r) {
  if (args.empty()) return fail(kErrValue);
  Value v = eval_expr(args[0], r);
  // Numbers and errors pass through and truth values become 1 or 0. A text gives 0 even if it
  // looks like a number.
  switch (v.kind()) {
    case Value::Kind::Num: return v;
    case Value::Kind::Bool: return Value::num(v.truth() ? 1 : 0);
    case Value::Kind::Error: return v;
    default: return Value::num(0);
  }
}

Value fn_t(std::string_view, std::span<const Expr> args, const Resolver& r) {
  if (args.empty()) return fail(kErrValue);
  Value v = eval_expr(args[0], r);
  // Errors pass through like texts; numbers, truth values and blanks become the empty text.
  if (v.is_text() || v.is_error()) return v;
  return Value::text("");
}

// ---- array functions and QUERY ----

Value fn_filter(std::string_view, std::span<const Expr> args, const Resolver& r) { return eval_filter(args, r); }
Value fn_unique(std::string_view, std::span<const Expr> args, const Resolver& r) { return eval_unique(args, r); }
Value fn_sort(std::string_view, std::span<const Expr> args, const Resolver& r) { return eval_sort(args, r); }
Value fn_query(std::string_view, std::span<const Expr> args, const Resolver& r) { return eval_query(args, r); }

}  // namespace dadedi_zod::calc
