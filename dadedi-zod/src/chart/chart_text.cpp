// Value label texts and trendline fits.
#include <algorithm>
#include <cmath>

#include "chart/chart.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/ascii.hpp"

namespace dadedi_zod::chart {
namespace {

// Polynomial fits above this degree are not offered by chart tools and would only make the
// normal equations ill-conditioned and large.
constexpr std::size_t kMaxPolyDegree = 6;
// More decimals than any number format can usefully ask for.
constexpr std::size_t kMaxDecimals = 30;


// Whole values below 1e12 in size print without decimals and all others with two, so 3 gives "3"
// and 2.5 gives "2.50". NaN and infinity fail the first test and take the two-decimal path.
std::string plain(double x) {
  if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 1e12) return zaza::base::fmt_fixed(x, 0);
  return zaza::base::fmt_fixed(x, 2);
}

}  // namespace

// The fraction flag counts only when the chart has no number format: 0.25 then gives "25.00%".
// Once a format is set, even General, a percentage comes only from a % in its pattern.
std::string value_text(const ChartSpec& spec, bool fraction, double x) {
  if (!spec.num_fmt) return fraction ? zaza::base::fmt_fixed(x * 100.0, 2) + "%" : plain(x);
  const std::string_view code_all = zaza::base::ascii_trim(*spec.num_fmt);
  if (code_all.empty() || zaza::base::ascii_iequals(code_all, "General")) return plain(x);
  const std::string_view code = code_all.substr(0, code_all.find(';'));

  bool vietnamese = false, quoted = false, seen_digit = false;
  std::string currency, prefix, suffix, pattern;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    // A bracket part is consumed whole, so its characters never reach the pattern or the literals.
    // In "[$€-407]" the text between $ and the first hyphen becomes the currency. An unclosed
    // bracket swallows the rest of the section.
    if (!quoted && c == '[') {
      std::size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) close = code.size();
      const std::string_view content = code.substr(i + 1, close - i - 1);
      const std::string lower = zaza::base::ascii_lower(content);
      if (lower.find("vi") != std::string::npos || lower.find("vn") != std::string::npos) vietnamese = true;
      if (content.starts_with("$")) {
        const std::string_view sym = content.substr(1);
        currency += sym.substr(0, sym.find('-'));
      }
      i = close;
      continue;
    }
    // Quotes are dropped but switch the state, so a 0 or # inside them is literal text and not a
    // digit place.
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && (c == '0' || c == '#' || c == ',' || c == '.' || c == '%')) {
      pattern.push_back(c);
      if (c == '0' || c == '#') seen_digit = true;
      continue;
    }
    (seen_digit ? suffix : prefix).push_back(c);
  }
  if (pattern.find_first_of("0#") == std::string::npos) return plain(x);

  const bool percent = pattern.find('%') != std::string::npos;
  double v = percent ? x * 100.0 : x;
  std::string pat = pattern;
  while (!pat.empty() && pat.back() == '%') pat.pop_back();
  // Each comma left at the end of the pattern divides the value by 1000: with "#,##0,," 5000000
  // prints as "5". The percent signs must be gone first, or they would hide these commas.
  while (!pat.empty() && pat.back() == ',') {
    v /= 1000.0;
    pat.pop_back();
  }
  std::size_t decimals = 0;
  if (const std::size_t dot = pat.find('.'); dot != std::string::npos) {
    for (std::size_t i = dot + 1; i < pat.size(); ++i) decimals += pat[i] == '0' || pat[i] == '#';
  }
  decimals = std::min(decimals, kMaxDecimals);
  const std::size_t last_digit = pat.find_last_of("0#");
  const std::size_t first_comma = pat.find(',');
  // Only a comma with a digit place after it asks for thousands separators; the trailing scaling
  // commas are already removed here.
  const bool grouping = first_comma != std::string::npos && first_comma < last_digit;

  const double scale = std::pow(10.0, double(decimals));
  // Rounding works on the absolute value because the sign is added separately below. With pattern
  // "0", both 2.5 and -2.5 round to 3 before the minus is put back.
  const double rounded = zaza::base::round_half_away(std::fabs(v) * scale) / scale;
  const std::string digits = zaza::base::fmt_fixed(rounded, int(decimals));
  const std::size_t point = digits.find('.');
  std::string int_part = digits.substr(0, point);
  const std::string frac = point == std::string::npos ? std::string() : digits.substr(point + 1);

  std::string out = currency + prefix;
  if (v < 0) out += "-";
  if (grouping) {
    const char sep = vietnamese ? '.' : ',';
    std::string grouped;
    const std::size_t n = int_part.size();
    for (std::size_t i = 0; i < n; ++i) {
      // A separator goes in wherever the digits still to come are a multiple of three: for 1234567
      // that is before the 2 and the 5, giving 1,234,567.
      if (i > 0 && (n - i) % 3 == 0) grouped.push_back(sep);
      grouped.push_back(int_part[i]);
    }
    int_part = std::move(grouped);
  }
  out += int_part;
  if (decimals > 0) {
    out.push_back(vietnamese ? ',' : '.');
    out += frac;
  }
  if (percent) out += "%";
  out += suffix;
  return out;
}

// Solves the closed-form normal equations from four running sums. Points (1,2), (2,4), (3,6) give
// den 3*14 - 6*6 = 6, slope (3*28 - 6*12) / 6 = 2 and intercept 0.
std::pair<double, double> linreg(const std::vector<double>& xs, const std::vector<double>& ys) {
  const std::size_t n = std::min(xs.size(), ys.size());
  if (n == 0) return {0.0, 0.0};
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sx += xs[i];
    sy += ys[i];
    sxx += xs[i] * xs[i];
    sxy += xs[i] * ys[i];
  }
  const double count = double(n);
  const double den = count * sxx - sx * sx;
  // The denominator vanishes when all x are equal, as with a single point; the result is then a
  // flat line through the mean of y.
  if (std::fabs(den) < 1e-12) return {sy / count, 0.0};
  const double slope = (count * sxy - sx * sy) / den;
  return {(sy - sx * slope) / count, slope};
}

std::vector<std::pair<double, double>> trend_points(const ChartTrendline& trend, const std::vector<double>& ys) {
  const std::size_t n = ys.size();
  std::vector<std::pair<double, double>> out;
  if (n < 2) return out;
  std::vector<double> xs(n);
  // Fits count x from 1, so the logarithms below never see 0. The returned points count from 0,
  // which is why the sampling at the end evaluates f(u + 1).
  for (std::size_t i = 0; i < n; ++i) xs[i] = double(i + 1);

  if (trend.kind == chartml::kMovingAvg) {
    const std::size_t p = std::min<std::size_t>(std::max<std::size_t>(trend.order, 2), n);
    double sum = 0;
    for (std::size_t k = 0; k < n; ++k) {
      sum += ys[k];
      if (k >= p) sum -= ys[k - p];
      // The first mean appears once a full window is available and sits at the window's last
      // category: five values with a window of 3 give points at x = 2, 3 and 4.
      if (k + 1 >= p) {
        // Short windows are summed afresh (exact); long ones use the running sum, so the cost
        // stays linear in the number of values.
        double mean;
        if (p <= 64) {
          double s = 0;
          for (std::size_t j = k + 1 - p; j <= k; ++j) s += ys[j];
          mean = s / double(p);
        } else {
          mean = sum / double(p);
        }
        out.emplace_back(double(k), mean);
      }
    }
    return out;
  }

  enum class Model { Linear, Exp, Power, Log, Poly } model = Model::Linear;
  double a = 0, b = 0;
  std::vector<double> coef;
  switch (trend.kind) {
    case chartml::kExp:
    case chartml::kPower: {
      std::vector<double> lx, ly;
      for (std::size_t i = 0; i < n; ++i) {
        // Both models are fitted as straight lines through ln y, so values of zero or less are
        // left out. The intercept a stays in log form until f applies exp to it.
        if (ys[i] > 0) {
          lx.push_back(trend.kind == chartml::kExp ? xs[i] : std::log(xs[i]));
          ly.push_back(std::log(ys[i]));
        }
      }
      if (lx.size() < 2) return out;
      std::tie(a, b) = linreg(lx, ly);
      model = trend.kind == chartml::kExp ? Model::Exp : Model::Power;
      break;
    }
    case chartml::kLog: {
      std::vector<double> lx(n);
      for (std::size_t i = 0; i < n; ++i) lx[i] = std::log(xs[i]);
      std::tie(a, b) = linreg(lx, ys);
      model = Model::Log;
      break;
    }
    case chartml::kPoly: {
      // n points determine at most n coefficients, so a degree above n - 1 would leave the system
      // without a unique solution.
      const std::size_t d = std::min<std::size_t>({trend.order, std::max<std::size_t>(n - 1, 1), kMaxPolyDegree});
      std::vector<double> px(2 * d + 1, 0.0), pxy(d + 1, 0.0);
      for (std::size_t i = 0; i < n; ++i) {
        double xp = 1;
        for (std::size_t p = 0; p <= 2 * d; ++p) {
          px[p] += xp;
          if (p <= d) pxy[p] += ys[i] * xp;
          xp *= xs[i];
        }
      }
      const std::size_t rows = d + 1, cols = d + 2;
      std::vector<double> m(rows * cols);
      for (std::size_t r = 0; r < rows; ++r) {
        // The normal equations need only sums of powers of x: the cell at row r and column c is
        // the sum of x^(r+c), hence the 2d + 1 entries in px. The extra last column holds the
        // right-hand side.
        for (std::size_t c = 0; c < rows; ++c) m[r * cols + c] = px[r + c];
        m[r * cols + d + 1] = pxy[r];
      }
      bool singular = false;
      for (std::size_t j = 0; j < rows && !singular; ++j) {
        std::size_t best = j;
        for (std::size_t r = j + 1; r < rows; ++r) {
          if (std::fabs(m[r * cols + j]) > std::fabs(m[best * cols + j])) best = r;
        }
        // Written as a negated comparison so that a NaN pivot also counts as singular.
        if (!(std::fabs(m[best * cols + j]) >= 1e-12)) {
          singular = true;
          break;
        }
        if (best != j) {
          for (std::size_t c = 0; c < cols; ++c) std::swap(m[best * cols + c], m[j * cols + c]);
        }
        // Clearing the column above the pivot as well as below leaves a diagonal matrix, so each
        // coefficient is later one division, with no back substitution.
        for (std::size_t r = 0; r < rows; ++r) {
          if (r == j) continue;
          const double f = m[r * cols + j] / m[j * cols + j];
          if (f == 0) continue;
          for (std::size_t c = 0; c < cols; ++c) m[r * cols + c] -= f * m[j * cols + c];
        }
      }
      if (singular) {
        std::tie(a, b) = linreg(xs, ys);
        model = Model::Poly;  // sampled like the other fits
        // Intercept and slope serve as the coefficients of a degree 1 polynomial, lowest power
        // first, as f expects.
        coef = {a, b};
      } else {
        coef.resize(rows);
        for (std::size_t k = 0; k < rows; ++k) coef[k] = m[k * cols + d + 1] / m[k * cols + k];
        model = Model::Poly;
      }
      break;
    }
    default:
      std::tie(a, b) = linreg(xs, ys);
      model = Model::Linear;
      break;
  }

  const auto f = [&](double x) -> double {
    switch (model) {
      case Model::Exp: return std::exp(a) * std::exp(b * x);
      case Model::Power: return std::exp(a) * std::pow(x, b);
      case Model::Log: return a + b * std::log(x);
      case Model::Poly: {
        double y = 0, xp = 1;
        for (double c : coef) {
          y += c * xp;
          xp *= x;
        }
        return y;
      }
      default: return a + b * x;
    }
  };
  // Two end points are enough for a straight line. Curves get six steps per gap between
  // categories, so five values give 24 steps and 25 points.
  const std::size_t steps = model == Model::Linear ? 1 : 6 * (n - 1);
  out.reserve(steps + 1);
  for (std::size_t s = 0; s <= steps; ++s) {
    const double u = double(s) * double(n - 1) / double(steps);
    out.emplace_back(u, f(u + 1));
  }
  return out;
}

}  // namespace dadedi_zod::chart
