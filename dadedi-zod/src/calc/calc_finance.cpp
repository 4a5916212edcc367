// The function library's financial functions: annuities (PV, FV, PMT, NPER, RATE) and cash-flow
// series (NPV, IRR, MIRR). Rates are per period; money paid out is negative.
#include <array>
#include <cmath>

#include "calc/calc_fns.hpp"

namespace dadedi_zod::calc {

namespace {

// The annuity arguments, each an optional number defaulting to 0, read in order.
template <std::size_t N>
Result<std::array<double, N>> optional_nums(std::span<const Expr> args, const Resolver& r) {
  // Starts as all zeros, so omitted trailing arguments read as 0. Arguments beyond N are not
  // evaluated.
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N && i < args.size(); ++i) {
    auto x = eval_expr(args[i], r).as_num();
    if (!x) return x.take_error();
    out[i] = *x;
  }
  return out;
}

// The cash flows of every argument from `first` on, one list; blanks and texts in references
// are not periods.
Result<std::vector<double>> flows(std::span<const Expr> args, std::size_t first, const Resolver& r) {
  std::vector<double> out;
  for (std::size_t i = first; i < args.size(); ++i) {
    auto v = range_num_cells(args[i], r);
    if (!v) return v;
    out.insert(out.end(), v->begin(), v->end());
  }
  return out;
}

// The first flow is not discounted (i = 0), while `fn_npv` discounts it by one period. The two
// differ by a factor of 1 + rate, so they share their roots. Flows -100, 110 at 0.1 give -100 +
// 110 / 1.1 = 0.
double npv_at(const std::vector<double>& v, double rate) {
  double s = 0;
  for (std::size_t i = 0; i < v.size(); ++i) s += v[i] / std::pow(1 + rate, static_cast<double>(i));
  return s;
}

// Derivative of `npv_at` with respect to the rate, used as the Newton slope in `fn_irr`. The first
// flow is constant in the rate, so the loop starts at 1.
double npv_slope(const std::vector<double>& v, double rate) {
  double s = 0;
  for (std::size_t i = 1; i < v.size(); ++i)
    s += -static_cast<double>(i) * v[i] / std::pow(1 + rate, static_cast<double>(i + 1));
  return s;
}

}  // namespace

// Solves pv * t + pmt * (1 + rate * type) * (t - 1) / rate + fv = 0 for pv, where t = (1 +
// rate)^nper. A rate of 0 needs its own branch because (t - 1) / rate would be 0 / 0. Rate 0.1, 2
// periods and pmt -100 give 210 / 1.21, about 173.55.
Value fn_pv(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto a = optional_nums<5>(args, r);
  if (!a) return error_of(a);
  auto [rate, nper, pmt, fv, type] = *a;
  if (rate == 0) return numv(-(pmt * nper + fv));
  double t = std::pow(1 + rate, nper);
  return numv(-(fv + pmt * (1 + rate * type) * (t - 1) / rate) / t);
}

// The same annuity equation as `fn_pv`, solved for fv. Rate 0.1, 2 periods and pmt -100 give t =
// 1.21 and 100 * 0.21 / 0.1 = 210.
Value fn_fv(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto a = optional_nums<5>(args, r);
  if (!a) return error_of(a);
  auto [rate, nper, pmt, pv, type] = *a;
  if (rate == 0) return numv(-(pmt * nper + pv));
  double t = std::pow(1 + rate, nper);
  return numv(-(pv * t + pmt * (1 + rate * type) * (t - 1) / rate));
}

Value fn_pmt(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto a = optional_nums<5>(args, r);
  if (!a) return error_of(a);
  auto [rate, nper, pv, fv, type] = *a;
  // Must come before the next test, which divides by nper when there is no interest.
  if (rate == 0 && nper == 0) return fail(kErrDiv0);
  // Without interest the balance is spread evenly: pv 1200 over 12 periods gives -100.
  if (rate == 0) return numv(-(pv + fv) / nper);
  double t = std::pow(1 + rate, nper);
  return numv(-(pv * t + fv) / ((1 + rate * type) * (t - 1) / rate));
}

Value fn_nper(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto a = optional_nums<5>(args, r);
  if (!a) return error_of(a);
  auto [rate, pmt, pv, fv, type] = *a;
  if (rate == 0 && pmt == 0) return fail(kErrNum);
  if (rate == 0) return numv(-(pv + fv) / pmt);
  // With k the annuity equation becomes t * (pv + k) = k - fv, so q below is t = (1 + rate)^nper
  // and the logarithms recover nper.
  double k = pmt * (1 + rate * type) / rate;
  if (pv + k == 0) return fail(kErrNum);
  double q = (k - fv) / (pv + k);
  // Written as a negation so that a NaN q is refused along with zero and negative ones, which have
  // no usable logarithm.
  if (!(q > 0)) return fail(kErrNum);
  return numv(std::log(q) / std::log(1 + rate));
}

// Newton's method on the annuity equation with a central-difference slope.
Value fn_rate(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto a = optional_nums<6>(args, r);
  if (!a) return error_of(a);
  // Plain names, not structured bindings: older clang (the WebAssembly build) cannot capture those.
  double nper = (*a)[0], pmt = (*a)[1], pv = (*a)[2], fv = (*a)[3], type = (*a)[4];
  // The array cannot tell an omitted guess from a written 0, so the argument count decides; a
  // written 0 is kept.
  double guess = args.size() < 6 ? 0.1 : (*a)[5];
  auto f = [&](double x) {
    // Near zero (t - 1) / x turns into 0 / 0, so the interest-free form of the equation stands in
    // for it.
    if (std::fabs(x) < 1e-12) return pv + pmt * nper + fv;
    double t = std::pow(1 + x, nper);
    return pv * t + pmt * (1 + x * type) * (t - 1) / x + fv;
  };
  double x = guess;
  for (int round = 0; round < 100; ++round) {
    double y = f(x);
    if (std::fabs(y) < 1e-8) return numv(x);
    double slope = (f(x + 1e-6) - f(x - 1e-6)) / 2e-6;
    // The negated comparison also catches a NaN slope; a flat slope would throw the next step far
    // away.
    if (!(std::fabs(slope) >= 1e-12)) return fail(kErrNum);
    double next = x - y / slope;
    // At a rate of -1 or below, 1 + x is no longer positive and the powers lose their meaning.
    if (!std::isfinite(next) || next <= -1) return fail(kErrNum);
    if (std::fabs(next - x) < 1e-10) return numv(next);
    x = next;
  }
  return fail(kErrNum);
}

Value fn_npv(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto rate = arg_num(args, 0, r);
  if (!rate) return error_of(rate);
  auto v = flows(args, 1, r);
  if (!v) return error_of(v);
  double s = 0;
  for (std::size_t i = 0; i < v->size(); ++i)
    s += (*v)[i] / std::pow(1 + *rate, static_cast<double>(i + 1));
  return numv(s);
}

// Newton's method from the guess; where it fails, bisection over (-0.9999, 10].
Value fn_irr(std::string_view, std::span<const Expr> args, const Resolver& r) {
  if (args.empty()) return fail("#VALUE!");
  auto v = range_num_cells(args[0], r);
  if (!v) return error_of(v);
  if (v->size() < 2) return fail(kErrNum);
  double x = 0.1;
  if (args.size() >= 2) {
    // A guess that does not read as a number is ignored and 0.1 stays.
    if (auto g = eval_expr(args[1], r).as_num()) x = *g;
  }
  for (int round = 0; round < 50; ++round) {
    double y = npv_at(*v, x);
    if (std::fabs(y) < 1e-7) return numv(x);
    double d = npv_slope(*v, x);
    // Newton's failures leave the loop instead of returning, so that the bisection below still
    // gets its turn.
    if (!(std::fabs(d) >= 1e-12)) break;
    double next = x - y / d;
    if (!std::isfinite(next) || next <= -1) break;
    if (std::fabs(next - x) < 1e-9) return numv(next);
    x = next;
  }
  // The lower end stops just short of -1, where 1 + rate would be 0 and the discounting would
  // divide by zero.
  double lo = -0.9999, hi = 10, f_lo = npv_at(*v, lo);
  // Equal signs at both ends mean no root is bracketed, so halving would have nothing to close in
  // on.
  if (f_lo * npv_at(*v, hi) > 0) return fail(kErrNum);
  for (int round = 0; round < 200; ++round) {
    double mid = (lo + hi) / 2, f_mid = npv_at(*v, mid);
    if (std::fabs(f_mid) < 1e-9) return numv(mid);
    // Keeps the sign change between lo and hi. `f_lo` has to move together with lo, or the next
    // sign test would compare against the wrong end.
    if (f_lo * f_mid < 0) hi = mid;
    else lo = mid, f_lo = f_mid;
  }
  return numv((lo + hi) / 2);
}

Value fn_mirr(std::string_view, std::span<const Expr> args, const Resolver& r) {
  if (args.empty()) return fail("#VALUE!");
  auto v = range_num_cells(args[0], r);
  if (!v) return error_of(v);
  auto fin = arg_num(args, 1, r);
  if (!fin) return error_of(fin);
  auto re = arg_num(args, 2, r);
  if (!re) return error_of(re);
  std::size_t n = v->size();
  if (n < 2) return fail(kErrDiv0);
  double present = 0, future = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double x = (*v)[i];
    // Payments are discounted to the first period at the finance rate; the other flows are
    // compounded to the last period at the reinvestment rate.
    if (x < 0) present += x / std::pow(1 + *fin, static_cast<double>(i));
    else future += x * std::pow(1 + *re, static_cast<double>(n - 1 - i));
  }
  if (present == 0 || future == 0) return fail(kErrDiv0);
  // Growth per period over n - 1 periods: flows -100, 0, 121 give (121 / 100)^(1/2) - 1 = 0.1 at
  // whatever rates.
  return numv(std::pow(future / -present, 1 / static_cast<double>(n - 1)) - 1);
}

}  // namespace dadedi_zod::calc
