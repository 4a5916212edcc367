// The function library's date and time functions over the 1900 date system, whose fictitious
// 1900-02-29 (serial 60) is kept so that serials match the workbooks that carry them.
#include <algorithm>
#include <cmath>
#include <limits>

#include "calc/calc_fns.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::calc {

namespace {

// Whole-number arguments may be anywhere in the 64-bit range; the calendar arithmetic is done
// in 128 bits so that it cannot overflow.
__extension__ using i128 = __int128;

// Above this magnitude a serial is no longer a whole day exactly, and the day walks of
// NETWORKDAYS and WORKDAY would be meaningless.
constexpr double kMaxExactDay = 9007199254740992.0;  // 2^53

bool leap(i128 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::int64_t month_len(std::int64_t y, std::int64_t m) {
  switch (m) {
    case 2: return leap(y) ? 29 : 28;
    case 4: case 6: case 9: case 11: return 30;
    default: return 31;
  }
}

double i128_to_double(i128 v) { return static_cast<double>(v); }

std::int64_t sat64(i128 v) {
  if (v > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (v < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// Days since 0000-03-01 of the proleptic Gregorian calendar to a date.
Ymd civil(i128 z) {
  i128 era = (z >= 0 ? z : z - 146096) / 146097;
  i128 doe = z - era * 146097;
  i128 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  i128 y = yoe + era * 400;
  i128 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  i128 mp = (5 * doy + 2) / 153;
  i128 d = doy - (153 * mp + 2) / 5 + 1;
  i128 m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) y += 1;
  return {sat64(y), static_cast<std::int64_t>(m), static_cast<std::int64_t>(d)};
}

// Weekday of a whole serial: 0 Sunday … 6 Saturday (serial 1 is a Sunday).
int weekday_of(double d) {
  double w = std::fmod(d - 1, 7.0);
  if (w < 0) w += 7;
  return static_cast<int>(w);
}

bool weekend(double d) {
  int w = weekday_of(d);
  return w == 0 || w == 6;
}

// The holidays of NETWORKDAYS and WORKDAY, rounded down, sorted, without repeats.
Result<std::vector<double>> holidays(std::span<const Expr> args, std::size_t i, const Resolver& r) {
  if (i >= args.size()) return std::vector<double>{};
  auto h = range_nums(args[i], r);
  if (!h) return h;
  for (double& x : *h) x = std::floor(x);
  std::erase_if(*h, [](double x) { return std::isnan(x); });
  std::sort(h->begin(), h->end());
  h->erase(std::unique(h->begin(), h->end()), h->end());
  return h;
}

// Working days (Monday to Friday) in [a, b], a <= b, both whole.
double weekdays_between(double a, double b) {
  double total = b - a + 1;
  double weeks = std::floor(total / 7);
  double n = weeks * 5;
  for (double d = a + weeks * 7; d <= b; d += 1) n += weekend(d) ? 0 : 1;
  return n;
}

// The day k working days after (k > 0) or before (k < 0) the day d, not counting d, holidays
// ignored: whole weeks at once, then the rest.
double step_workdays(double d, double k) {
  if (k == 0) return d;
  bool fwd = k > 0;
  double n = std::fabs(k);
  // From a weekend day, moving forward counts as from the Friday before, backward as from the
  // Monday after.
  int w = weekday_of(d);
  if (fwd) d -= w == 6 ? 1 : (w == 0 ? 2 : 0);
  else d += w == 6 ? 2 : (w == 0 ? 1 : 0);
  int mon = (weekday_of(d) + 6) % 7;  // Monday 0 … Friday 4
  double q = std::floor(n / 5), rem = n - q * 5;
  if (fwd) {
    d += 7 * q;
    d += (mon + rem > 4) ? rem + 2 : rem;
  } else {
    d -= 7 * q;
    d -= (mon - rem < 0) ? rem + 2 : rem;
  }
  return d;
}

}  // namespace

// ---- the 1900 date system ----

double excel_serial(std::int64_t y, std::int64_t m, std::int64_t d) {
  i128 yy = m < 3 ? i128{y} - 1 : i128{y};
  i128 era = (yy >= 0 ? yy : yy - 399) / 400;
  i128 yoe = yy - 400 * era;
  i128 md = ((m < 3 ? 1836 : 0) + 153 * i128{m} - 457) / 5;
  int c = 0;
  if (y > 1900) c = 1;
  else if (y == 1900) c = (m > 3 || (m == 3 && d > 0)) ? 1 : 0;
  i128 serial = 365 * yoe + yoe / 4 - yoe / 100 + 146097 * era + md + d - 693901 + c;
  return i128_to_double(serial);
}

Ymd serial_to_ymd(double serial) {
  i128 n = zaza::base::to_int_sat<std::int64_t>(serial);
  if (n == 60) return {1900, 2, 29};
  return civil(n >= 61 ? n + 693899 : n + 693900);
}

// ---- date and time functions ----

Value fn_date(std::string_view, std::span<const Expr> args, const Resolver& r) {
  std::int64_t v[3];
  for (std::size_t i = 0; i < 3; ++i) {
    auto x = arg_num(args, i, r);
    if (!x) return error_of(x);
    v[i] = whole(*x);
  }
  // Years below 1000 are read as years after 1900 (99 is 1999), as common spreadsheets do.
  if (v[0] >= 0 && v[0] < 1000) v[0] += 1900;
  // Months outside 1..12 move whole years first (month 25 is January two years on, month 0 the
  // December before), so the serial formula only ever sees a month of the year.
  std::int64_t m0 = zaza::base::clamp_lo_hi<std::int64_t>(v[1], -1'000'000'000'000, 1'000'000'000'000) - 1;
  v[0] = zaza::base::clamp_lo_hi<std::int64_t>(v[0], -1'000'000'000'000, 1'000'000'000'000);
  std::int64_t years = m0 >= 0 ? m0 / 12 : -((-m0 + 11) / 12);
  v[0] += years;
  v[1] = m0 - years * 12 + 1;
  return Value::num(excel_serial(v[0], v[1], v[2]));
}

Value fn_time(std::string_view, std::span<const Expr> args, const Resolver& r) {
  i128 v[3];
  for (std::size_t i = 0; i < 3; ++i) {
    auto x = arg_num(args, i, r);
    if (!x) return error_of(x);
    v[i] = whole(*x);
  }
  i128 s = (3600 * v[0] + 60 * v[1] + v[2]) % 86400;
  if (s < 0) s += 86400;
  return Value::num(i128_to_double(s) / 86400);
}

Value fn_ymd(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  auto x = arg_num(args, 0, r);
  if (!x) return error_of(x);
  if (*x < 0) return fail(kErrNum);
  Ymd d = serial_to_ymd(*x);
  double v = name == "YEAR" ? static_cast<double>(d.y) : name == "MONTH" ? static_cast<double>(d.m)
                                                                        : static_cast<double>(d.d);
  return Value::num(v);
}

Value fn_hms(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  auto x = arg_num(args, 0, r);
  if (!x) return error_of(x);
  double f = *x - std::floor(*x);
  std::int64_t s = zaza::base::round_to_int<std::int64_t>(f * 86400) % 86400;
  if (s < 0) s += 86400;
  std::int64_t v = name == "HOUR" ? s / 3600 : name == "MINUTE" ? (s / 60) % 60 : s % 60;
  return Value::num(static_cast<double>(v));
}

Value fn_weekday(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto x = arg_num(args, 0, r);
  if (!x) return error_of(x);
  if (!std::isfinite(*x)) return fail(kErrNum);
  std::int64_t type = 1;
  if (args.size() >= 2) {
    if (auto t = eval_expr(args[1], r).as_num()) type = whole(*t);
  }
  int w = weekday_of(std::floor(*x));  // 0 Sunday
  if (type == 2) return Value::num(w == 0 ? 7 : w);
  if (type == 3) return Value::num(w == 0 ? 6 : w - 1);
  return Value::num(w + 1);
}

Value fn_edate(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  auto start = arg_num(args, 0, r);
  if (!start) return error_of(start);
  if (*start < 0) return fail(kErrNum);
  auto months = arg_num(args, 1, r);
  if (!months) return error_of(months);
  Ymd d = serial_to_ymd(*start);
  i128 t = i128{d.m} - 1 + whole(*months);
  i128 q = t / 12, rem = t % 12;
  if (rem < 0) rem += 12, q -= 1;
  std::int64_t y = sat64(d.y + q), m = static_cast<std::int64_t>(rem) + 1;
  std::int64_t len = month_len(y, m);
  std::int64_t day = name == "EOMONTH" ? len : std::min(d.d, len);
  return numv(excel_serial(y, m, day));
}

Value fn_datedif(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto s = arg_num(args, 0, r);
  if (!s) return error_of(s);
  auto e = arg_num(args, 1, r);
  if (!e) return error_of(e);
  auto u = arg_text(args, 2, r);
  if (!u) return error_of(u);
  std::string unit = ascii_upper(*u);
  if (*e < *s) return fail(kErrNum);
  Ymd a = serial_to_ymd(*s), b = serial_to_ymd(*e);
  auto before = [](std::int64_t m2, std::int64_t d2, std::int64_t m1, std::int64_t d1) {
    return m2 < m1 || (m2 == m1 && d2 < d1);
  };
  double v;
  if (unit == "Y") {
    v = static_cast<double>(b.y - a.y) - (before(b.m, b.d, a.m, a.d) ? 1 : 0);
  } else if (unit == "M") {
    v = 12 * static_cast<double>(b.y - a.y) + static_cast<double>(b.m - a.m) - (b.d < a.d ? 1 : 0);
  } else if (unit == "D") {
    v = std::floor(*e) - std::floor(*s);
  } else if (unit == "MD") {
    std::int64_t diff = b.d - a.d;
    if (diff < 0) diff += month_len(b.y, b.m == 1 ? 12 : b.m - 1);
    v = static_cast<double>(diff);
  } else if (unit == "YM") {
    std::int64_t m = (b.m - a.m - (b.d < a.d ? 1 : 0)) % 12;
    v = static_cast<double>(m < 0 ? m + 12 : m);
  } else if (unit == "YD") {
    // Days from the last anniversary of the start on or before the end.
    std::int64_t y = before(b.m, b.d, a.m, a.d) ? b.y - 1 : b.y;
    v = std::floor(*e) - excel_serial(y, a.m, a.d);
  } else {
    return fail(kErrNum);
  }
  return Value::num(v);
}

Value fn_days360(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto s = arg_num(args, 0, r);
  if (!s) return error_of(s);
  auto e = arg_num(args, 1, r);
  if (!e) return error_of(e);
  Ymd a = serial_to_ymd(*s), b = serial_to_ymd(*e);
  if (a.d == 31) {
    a.d = 30;
    if (b.d == 31) b.d = 30;
  } else if (a.d == 30 && b.d == 31) {
    b.d = 30;
  }
  return Value::num(360 * static_cast<double>(b.y - a.y) + 30 * static_cast<double>(b.m - a.m) +
                    static_cast<double>(b.d - a.d));
}

// Counted by whole weeks rather than day by day, so any span answers at once.
Value fn_networkdays(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto s = arg_num(args, 0, r);
  if (!s) return error_of(s);
  auto e = arg_num(args, 1, r);
  if (!e) return error_of(e);
  auto hol = holidays(args, 2, r);
  if (!hol) return error_of(hol);
  double a = std::floor(*s), b = std::floor(*e);
  if (!(std::fabs(a) <= kMaxExactDay && std::fabs(b) <= kMaxExactDay)) return fail(kErrNum);
  double lo = std::min(a, b), hi = std::max(a, b);
  double n = weekdays_between(lo, hi);
  for (double h : *hol)
    if (h >= lo && h <= hi && !weekend(h)) n -= 1;
  return Value::num(a > b ? -n : n);
}

// Whole weeks at once; each holiday passed on the way pushes the end one more working day.
// TODAY and NOW read the resolver's clock; without one they are functions this engine lacks.
Value fn_now(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  if (!args.empty()) return fail(kErrValue);
  auto t = r.now();
  if (!t) return fail(kErrName);
  return Value::num(name == "TODAY" ? std::floor(*t) : *t);
}

Value fn_workday(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto s = arg_num(args, 0, r);
  if (!s) return error_of(s);
  auto k = arg_num(args, 1, r);
  if (!k) return error_of(k);
  auto hol = holidays(args, 2, r);
  if (!hol) return error_of(hol);
  double d = std::floor(*s), n = std::trunc(*k);
  if (!(std::fabs(d) <= kMaxExactDay && std::fabs(n) <= kMaxExactDay)) return fail(kErrNum);
  if (n == 0) return Value::num(d);
  bool fwd = n > 0;
  std::erase_if(*hol, [](double h) { return weekend(h); });
  double from = d, to = step_workdays(d, n);
  for (;;) {
    if (!(std::fabs(to) <= kMaxExactDay)) return fail(kErrNum);
    double lo = fwd ? from : to, hi = fwd ? to : from;  // holidays in (from, to] going forward
    auto first = fwd ? std::upper_bound(hol->begin(), hol->end(), lo)
                     : std::lower_bound(hol->begin(), hol->end(), lo);
    auto last = fwd ? std::upper_bound(hol->begin(), hol->end(), hi)
                    : std::lower_bound(hol->begin(), hol->end(), hi);
    auto passed = static_cast<double>(last - first);
    if (passed == 0) break;
    from = to;
    to = step_workdays(to, fwd ? passed : -passed);
  }
  return Value::num(to);
}

}  // namespace dadedi_zod::calc
