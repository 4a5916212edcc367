// Number-format display; see numfmt.hpp.
#include "zaza/workbook/numfmt.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "zaza/base/num.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/utf8.hpp"

namespace zaza::workbook {
namespace {

using zaza::base::ascii_iequals;
using zaza::base::ascii_lower;

// One piece of a section.
struct Tok {
  enum Kind : std::uint8_t {
    Lit,      // text shown as it is
    Digit,    // 0 # ?
    Point,    // the decimal point
    Comma,    // a thousands separator or a scaling comma
    Percent,
    Exp,      // E+ E- (text holds "+" or "-")
    Slash,    // fraction bar
    At,       // the text placeholder
    General,
    Date,     // y m d h s AM/PM A/P, elapsed [h] [m] [s], fractional seconds (text: the token)
  };
  Kind kind = Lit;
  std::string text;
};

struct Section {
  std::vector<Tok> toks;
  std::optional<std::string> color;
  std::optional<std::pair<std::string, double>> cond;  // operator, value
  bool date = false;
  bool ampm = false;
  bool has_at = false;
  bool general = false;
};

// Splits a code at ";" outside quotes, brackets and escapes.
std::vector<std::string_view> split_sections(std::string_view code) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  bool quote = false;
  int bracket = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (quote) {
      if (c == '"') quote = false;
      continue;
    }
    if (c == '"') quote = true;
    else if (c == '\\' || c == '_' || c == '*') ++i;
    else if (c == '[') ++bracket;
    else if (c == ']') bracket = std::max(0, bracket - 1);
    else if (c == ';' && bracket == 0) {
      out.push_back(code.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(code.substr(start));
  return out;
}

// Bytes of the UTF-8 character at i (0 at the end).
std::size_t char_len(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  return base::utf8::next_boundary(s, i + 1) - i;
}

bool is_color_name(std::string_view s) {
  static constexpr std::array<std::string_view, 8> kNames = {"black", "blue", "cyan", "green",
                                                              "magenta", "red", "white", "yellow"};
  for (auto n : kNames) if (ascii_iequals(s, n)) return true;
  return zaza::base::ascii_istarts_with(s, "color");
}

Section parse_section(std::string_view s) {
  Section sec;
  auto lit = [&](std::string text) {
    if (!sec.toks.empty() && sec.toks.back().kind == Tok::Lit) sec.toks.back().text += text;
    else sec.toks.push_back({Tok::Lit, std::move(text)});
  };
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    char lc = ascii_lower(c);
    if (c == '"') {
      std::size_t q = s.find('"', i + 1);
      if (q == std::string_view::npos) q = s.size();
      lit(std::string(s.substr(i + 1, q - i - 1)));
      i = q + 1;
    } else if (c == '\\') {
      const std::size_t n = char_len(s, i + 1);
      lit(std::string(s.substr(std::min(i + 1, s.size()), n)));
      i += 1 + n;
    } else if (c == '_') {
      // The width of the next character as a space.
      if (i + 1 < s.size()) lit(" ");
      i += 1 + char_len(s, i + 1);
    } else if (c == '*') {
      i += 1 + char_len(s, i + 1);  // a fill character repeats to the cell's width: nothing in a text
    } else if (c == '[') {
      std::size_t q = s.find(']', i);
      if (q == std::string_view::npos) q = s.size();
      std::string_view in = s.substr(i + 1, q - i - 1);
      i = q + 1;
      if (in.empty()) continue;
      if (in[0] == '$') {
        // [$€-409]: a currency text before the locale code.
        std::size_t dash = in.find('-');
        lit(std::string(in.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1)));
      } else if (in[0] == '<' || in[0] == '>' || in[0] == '=') {
        std::size_t n = 1;
        if (in.size() > 1 && (in[1] == '=' || in[1] == '>')) n = 2;
        if (auto v = base::parse_f64(in.substr(n))) sec.cond = {std::string(in.substr(0, n)), *v};
      } else if (is_color_name(in)) {
        sec.color = std::string(in);
      } else if (ascii_lower(in[0]) == 'h' || ascii_lower(in[0]) == 'm' || ascii_lower(in[0]) == 's') {
        char k = ascii_lower(in[0]);
        if (std::all_of(in.begin(), in.end(), [k](char x) { return ascii_lower(x) == k; })) {
          sec.toks.push_back({Tok::Date, "[" + std::string(1, k) + "]"});
          sec.date = true;
        }
      }
    } else if (zaza::base::ascii_istarts_with(s.substr(i), "general")) {
      sec.toks.push_back({Tok::General, {}});
      sec.general = true;
      i += 7;
    } else if (zaza::base::ascii_istarts_with(s.substr(i), "am/pm")) {
      sec.toks.push_back({Tok::Date, std::string(s.substr(i, 5))});
      sec.ampm = sec.date = true;
      i += 5;
    } else if (zaza::base::ascii_istarts_with(s.substr(i), "a/p")) {
      sec.toks.push_back({Tok::Date, std::string(s.substr(i, 3))});
      sec.ampm = sec.date = true;
      i += 3;
    } else if (lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 's' || lc == 'e') {
      std::size_t j = i;
      while (j < s.size() && ascii_lower(s[j]) == lc) ++j;
      std::string t(j - i, lc == 'e' ? 'y' : lc);
      if (lc == 'e' && j == i + 1 && j < s.size() && (s[j] == '+' || s[j] == '-')) {
        sec.toks.push_back({Tok::Exp, std::string(1, s[j])});
        i = j + 1;
        continue;
      }
      sec.toks.push_back({Tok::Date, t});
      sec.date = true;
      i = j;
    } else if (c == '0' || c == '#' || c == '?') {
      sec.toks.push_back({Tok::Digit, std::string(1, c)});
      ++i;
    } else if (c == '.') {
      sec.toks.push_back({Tok::Point, "."});
      ++i;
    } else if (c == ',') {
      sec.toks.push_back({Tok::Comma, ","});
      ++i;
    } else if (c == '%') {
      sec.toks.push_back({Tok::Percent, "%"});
      ++i;
    } else if (c == 'E' && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
      sec.toks.push_back({Tok::Exp, std::string(1, s[i + 1])});
      i += 2;
    } else if (c == '/') {
      sec.toks.push_back({Tok::Slash, "/"});
      ++i;
    } else if (c == '@') {
      sec.toks.push_back({Tok::At, "@"});
      sec.has_at = true;
      ++i;
    } else {
      // One UTF-8 character shown as it is.
      const std::size_t j = i + char_len(s, i);
      lit(std::string(s.substr(i, j - i)));
      i = j;
    }
  }
  if (sec.date) {
    // Fractional seconds: a point followed by zeros right after seconds.
    for (std::size_t k = 0; k + 1 < sec.toks.size(); ++k) {
      if (sec.toks[k].kind == Tok::Point && sec.toks[k + 1].kind == Tok::Digit) {
        std::string frac = ".";
        std::size_t j = k + 1;
        while (j < sec.toks.size() && sec.toks[j].kind == Tok::Digit) frac += '0', ++j;
        sec.toks.erase(sec.toks.begin() + k + 1, sec.toks.begin() + j);
        sec.toks[k] = {Tok::Date, frac};
      } else if (sec.toks[k].kind != Tok::Date && sec.toks[k].kind != Tok::Lit && sec.toks[k].kind != Tok::Point) {
        sec.toks[k].kind = Tok::Lit;
      }
    }
    for (auto& t : sec.toks) if (t.kind == Tok::Point || t.kind == Tok::Comma || t.kind == Tok::Slash) t.kind = Tok::Lit;
  }
  return sec;
}

bool cond_holds(const std::pair<std::string, double>& c, double v) {
  const std::string& op = c.first;
  if (op == "<") return v < c.second;
  if (op == "<=") return v <= c.second;
  if (op == ">") return v > c.second;
  if (op == ">=") return v >= c.second;
  if (op == "<>") return v != c.second;
  return v == c.second;
}

// The section for a number, and whether the minus sign is left to the section's own text.
struct Pick {
  const Section* sec = nullptr;
  bool sign_shown = false;  // the section stands for negatives itself: no '-' is prefixed
};

Pick pick_section(const std::vector<Section>& secs, double v) {
  std::size_t n = secs.size();
  // The text section does not count for numbers.
  if (n == 4 || (n > 1 && secs[n - 1].has_at && !secs[n - 1].date)) --n;
  if (n == 0) return {};
  bool any_cond = secs[0].cond || (n > 1 && secs[1].cond);
  if (any_cond) {
    if (secs[0].cond && cond_holds(*secs[0].cond, v)) return {&secs[0], secs[0].cond->second >= 0 || v >= 0};
    if (n > 1 && (!secs[1].cond || cond_holds(*secs[1].cond, v))) {
      bool neg_default = !secs[1].cond;
      return {&secs[1], neg_default ? v >= 0 && !secs[0].cond : true};
    }
    if (n > 2) return {&secs[2], false};
    // No section applies: the first without its condition, as spreadsheets fall back.
    return {&secs[n > 1 ? 1 : 0], true};
  }
  if (n == 1) return {&secs[0], false};
  if (v > 0 || (v == 0 && n == 2)) return {&secs[0], true};
  if (v < 0) return {&secs[1], true};
  return {&secs[n > 2 ? 2 : 0], true};
}

// Digits of a non-negative value rounded to `decimals` places: (integer digits without leading
// zeros, "" for zero; exactly `decimals` fraction digits).
std::pair<std::string, std::string> fixed_digits(double x, int decimals) {
  std::string s = base::fmt_fixed(x, decimals);
  if (!s.empty() && s[0] == '-') s.erase(0, 1);
  std::size_t p = s.find('.');
  std::string ip = p == std::string::npos ? s : s.substr(0, p);
  std::string fp = p == std::string::npos ? std::string() : s.substr(p + 1);
  std::size_t nz = ip.find_first_not_of('0');
  ip = nz == std::string::npos ? std::string() : ip.substr(nz);
  return {ip, fp};
}

// Writes the integer placeholders of `part` (digits and literals between them) for the integer
// digits `digits` ("" for zero): right to left, one digit per placeholder, the leftmost taking
// every digit left over; missing digits are "0" under 0, a space under ?, nothing under #.
void emit_int(const std::vector<Tok>& part, const std::string& digits, bool grouping, std::string& out) {
  std::vector<std::size_t> ph;  // token indexes of the placeholders, left to right
  for (std::size_t k = 0; k < part.size(); ++k) if (part[k].kind == Tok::Digit) ph.push_back(k);
  std::vector<std::string> unit(part.size());
  std::size_t produced = 0;  // digit characters so far, from the right (for grouping)
  auto add_digit = [&](std::string& u, char d) {
    if (grouping && produced > 0 && produced % 3 == 0) u.insert(u.begin(), ',');
    u.insert(u.begin(), d);
    ++produced;
  };
  for (std::size_t i = 0; i < ph.size(); ++i) {
    const std::size_t k = ph[ph.size() - 1 - i];
    const char kind = part[k].text[0];
    std::string& u = unit[k];
    if (i < digits.size()) add_digit(u, digits[digits.size() - 1 - i]);
    else if (kind == '0') add_digit(u, '0');
    else if (kind == '?') u.insert(u.begin(), ' ');
    if (i + 1 == ph.size()) {
      for (std::size_t j = ph.size(); j < digits.size(); ++j) add_digit(u, digits[digits.size() - 1 - j]);
    }
  }
  if (ph.empty() && !digits.empty()) out += digits;
  for (std::size_t k = 0; k < part.size(); ++k) {
    if (part[k].kind == Tok::Digit) out += unit[k];
    else if (part[k].kind == Tok::Lit) out += part[k].text;
  }
}

std::string fmt_exp(int e, int digits, const std::string& sign_mode) {
  std::string s = std::to_string(e < 0 ? -e : e);
  while (static_cast<int>(s.size()) < digits) s.insert(s.begin(), '0');
  std::string sign = e < 0 ? "-" : (sign_mode == "+" ? "+" : "");
  return sign + s;
}

// Best fraction num/den of x (0 <= x < 1) with den ≤ max_den.
std::pair<std::int64_t, std::int64_t> best_fraction(double x, std::int64_t max_den) {
  std::int64_t bn = 0, bd = 1;
  double best = x;
  for (std::int64_t d = 1; d <= max_den; ++d) {
    std::int64_t n = static_cast<std::int64_t>(std::llround(x * static_cast<double>(d)));
    double err = std::fabs(x - static_cast<double>(n) / static_cast<double>(d));
    if (err < best - 1e-12) {
      best = err;
      bn = n;
      bd = d;
    }
  }
  return {bn, bd};
}

std::string format_fraction(const Section& sec, double x) {
  const auto& t = sec.toks;
  std::size_t slash = 0;
  while (slash < t.size() && t[slash].kind != Tok::Slash) ++slash;
  // Numerator placeholders: the digit run right before the slash (through literals? no).
  std::size_t num_begin = slash;
  while (num_begin > 0 && t[num_begin - 1].kind == Tok::Digit) --num_begin;
  // An integer part exists when digit placeholders come before the numerator's run.
  std::size_t int_end = num_begin;
  bool has_int = false, int_zero = false;
  for (std::size_t k = 0; k < num_begin; ++k) {
    if (t[k].kind != Tok::Digit) continue;
    has_int = true;
    int_zero = int_zero || t[k].text == "0";
  }
  // Denominator: placeholders or a fixed number.
  std::string den_ph, den_fixed;
  std::size_t k = slash + 1;
  for (; k < t.size(); ++k) {
    if (t[k].kind == Tok::Digit && t[k].text != "0") den_ph += t[k].text;
    else if (t[k].kind == Tok::Digit) den_fixed += '0', den_ph += '0';
    else if (t[k].kind == Tok::Lit && !t[k].text.empty() && t[k].text[0] >= '1' && t[k].text[0] <= '9') {
      std::size_t j = 0;
      while (j < t[k].text.size() && t[k].text[j] >= '0' && t[k].text[j] <= '9') ++j;
      den_fixed = t[k].text.substr(0, j);
      den_ph.clear();
      ++k;
      break;
    } else break;
  }
  double ip = has_int ? std::floor(x) : 0;
  double fr = x - ip;
  std::int64_t num = 0, den = 1;
  if (!den_fixed.empty() && den_ph.empty()) {
    den = base::parse_i64(den_fixed).value_or(1);
    if (den <= 0) den = 1;
    num = static_cast<std::int64_t>(std::llround(fr * static_cast<double>(den)));
  } else {
    int digits = std::max<int>(1, std::min<int>(static_cast<int>(den_ph.size()), 4));
    std::int64_t max_den = 1;
    for (int i = 0; i < digits; ++i) max_den *= 10;
    auto [n, d] = best_fraction(fr, max_den - 1);
    num = n;
    den = d;
  }
  if (num == den && has_int) {
    ip += 1;
    num = 0;
  }
  // Literals before the first placeholder lead; the separator after the integer part is the
  // single space written below.
  std::string out;
  for (std::size_t j = 0; j < int_end && t[j].kind != Tok::Digit; ++j) {
    if (t[j].kind == Tok::Lit) out += t[j].text;
  }
  std::string int_text;
  if (has_int) {
    if (ip != 0 || num == 0 || int_zero) int_text = base::fmt_fixed(ip, 0);
  }
  // Literals before the int part were written; now the int digits, then a separator literal.
  std::string frac;
  if (num != 0 || !has_int) {
    // "?" placeholders hold their place with a space, so fractions line up in a column:
    // "# ??/??" writes 2.3125 as "2  5/16".
    std::string n = std::to_string(num), d = std::to_string(den);
    std::size_t num_q = 0, den_q = 0;
    for (std::size_t j = num_begin; j < slash; ++j) num_q += t[j].text == "?";
    for (char c : den_ph) den_q += c == '?';
    if (n.size() < num_q) n.insert(0, num_q - n.size(), ' ');
    if (d.size() < den_q) d.append(den_q - d.size(), ' ');
    frac = n + "/" + d;
  }
  std::string res = out + int_text;
  // A zero integer part under # shows nothing but keeps its separator (" 3/4").
  if (has_int && !frac.empty()) res += ' ';
  res += frac;
  for (; k < t.size(); ++k) if (t[k].kind == Tok::Lit) res += t[k].text;
  return res;
}

std::string format_numeric(const Section& sec, double x) {
  // x >= 0 here; the caller writes the sign.
  const auto& t = sec.toks;
  for (const Tok& tok : t) {
    if (tok.kind == Tok::Slash) return format_fraction(sec, x);
  }
  int percent = 0;
  for (const Tok& tok : t) if (tok.kind == Tok::Percent) ++percent;
  for (int i = 0; i < percent; ++i) x *= 100;
  // Split into integer part, fraction part, exponent part.
  std::size_t point = t.size(), exp = t.size();
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (t[k].kind == Tok::Point && point == t.size() && exp == t.size()) point = k;
    if (t[k].kind == Tok::Exp && exp == t.size()) exp = k;
  }
  const std::size_t int_end = std::min(point, exp);
  // Commas right after the last digit placeholder (in the integer or the fraction part) divide
  // by 1000 each; a comma between integer placeholders groups thousands.
  std::size_t last_digit = t.size();
  for (std::size_t k = 0; k < exp; ++k) if (t[k].kind == Tok::Digit) last_digit = k;
  int scale = 0;
  std::vector<bool> scaling(t.size(), false);
  if (last_digit != t.size()) {
    for (std::size_t k = last_digit + 1; k < exp && t[k].kind == Tok::Comma; ++k) {
      scaling[k] = true;
      ++scale;
    }
  }
  bool grouping = false;
  std::vector<Tok> int_part;
  bool digit_seen = false;
  for (std::size_t k = 0; k < int_end; ++k) {
    if (t[k].kind == Tok::Comma) {
      if (scaling[k]) continue;
      if (digit_seen) grouping = true;
      else int_part.push_back({Tok::Lit, ","});
      continue;
    }
    if (t[k].kind == Tok::Digit) digit_seen = true;
    if (t[k].kind == Tok::Percent) {
      int_part.push_back({Tok::Lit, "%"});
      continue;
    }
    if (t[k].kind == Tok::At || t[k].kind == Tok::General) continue;
    int_part.push_back(t[k]);
  }
  for (int i = 0; i < scale; ++i) x /= 1000;
  std::vector<Tok> frac_part;
  if (point < exp) {
    for (std::size_t k = point + 1; k < exp; ++k) {
      if (t[k].kind == Tok::Percent) frac_part.push_back({Tok::Lit, "%"});
      else if (t[k].kind == Tok::Comma) continue;
      else frac_part.push_back(t[k]);
    }
  }
  int decimals = 0;
  for (const Tok& tok : frac_part) if (tok.kind == Tok::Digit) ++decimals;
  int exp_value = 0;
  int exp_digits = 0;
  std::string exp_sign;
  std::vector<Tok> exp_tail;
  if (exp < t.size()) {
    exp_sign = t[exp].text;
    for (std::size_t k = exp + 1; k < t.size(); ++k) {
      if (t[k].kind == Tok::Digit) ++exp_digits;
      else if (t[k].kind == Tok::Lit || t[k].kind == Tok::Percent) exp_tail.push_back(t[k].kind == Tok::Percent ? Tok{Tok::Lit, "%"} : t[k]);
    }
    int int_ph = 0;
    bool hash = false;
    for (const Tok& tok : int_part) if (tok.kind == Tok::Digit) ++int_ph, hash = hash || tok.text == "#";
    if (x != 0 && std::isfinite(x)) {
      int e = static_cast<int>(std::floor(std::log10(x)));
      if (hash && int_ph > 1) {
        // Engineering forms (##0.0E+0): exponents in steps of the integer width.
        e = static_cast<int>(std::floor(static_cast<double>(e) / int_ph)) * int_ph;
      } else {
        e -= std::max(int_ph, 1) - 1;
      }
      double m = x / std::pow(10.0, e);
      // Rounding can carry into another digit (9.99 → 10.0).
      auto [ip, fp] = fixed_digits(m, decimals);
      if (static_cast<int>(ip.size()) > std::max(int_ph, 1) && !(hash && int_ph > 1)) {
        e += 1;
        m = x / std::pow(10.0, e);
      }
      exp_value = e;
      x = m;
    }
  }
  auto [ip, fp] = fixed_digits(x, decimals);
  std::string out;
  emit_int(int_part, ip, grouping, out);
  if (point < t.size() && point < exp) {
    // Trailing zeros under "#" vanish, under "?" become spaces.
    std::string digits = fp;
    std::vector<char> ph;
    for (const Tok& tok : frac_part) if (tok.kind == Tok::Digit) ph.push_back(tok.text[0]);
    for (std::size_t k = digits.size(); k-- > 0;) {
      if (digits[k] != '0' || ph[k] == '0') break;
      digits[k] = ph[k] == '?' ? ' ' : '\0';
    }
    out += '.';
    std::size_t di = 0;
    for (const Tok& tok : frac_part) {
      if (tok.kind == Tok::Digit) {
        if (di < digits.size() && digits[di] != '\0') out += digits[di];
        ++di;
      } else if (tok.kind == Tok::Lit) {
        out += tok.text;
      }
    }
  }
  if (exp < t.size()) {
    out += 'E';
    out += fmt_exp(exp_value, exp_digits, exp_sign);
    for (const Tok& tok : exp_tail) out += tok.text;
  }
  return out;
}

const char* const kMonths[] = {"January", "February", "March", "April", "May", "June", "July",
                               "August", "September", "October", "November", "December"};
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                             "Saturday"};

std::string pad2(std::int64_t v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

std::optional<std::string> format_date(const Section& sec, double v, bool date1904) {
  if (date1904) v += 1462;
  if (v < 0 || v >= 2958466) return std::nullopt;
  int frac_digits = 0;
  for (const Tok& tok : sec.toks) {
    if (tok.kind == Tok::Date && tok.text[0] == '.') frac_digits = std::max<int>(frac_digits, static_cast<int>(tok.text.size()) - 1);
  }
  double unit = 86400.0;
  for (int i = 0; i < frac_digits; ++i) unit *= 10;
  const double total_units = std::round(v * unit);
  const double per_sec = unit / 86400.0;
  const std::int64_t total_secs = static_cast<std::int64_t>(std::floor(total_units / per_sec));
  const std::int64_t sub = static_cast<std::int64_t>(total_units - static_cast<double>(total_secs) * per_sec);
  const std::int64_t days = total_secs / 86400;
  const std::int64_t secs = total_secs % 86400;
  const Ymd ymd = serial_date(days);
  const std::int64_t hour = secs / 3600, minute = secs / 60 % 60, second = secs % 60;
  const int weekday = static_cast<int>((days + 6) % 7);  // serial 1 is a Sunday
  std::string out;
  const auto& t = sec.toks;
  for (std::size_t k = 0; k < t.size(); ++k) {
    const Tok& tok = t[k];
    if (tok.kind != Tok::Date) {
      if (tok.kind == Tok::Lit) out += tok.text;
      continue;
    }
    const std::string& s = tok.text;
    const char c = s[0];
    if (s == "[h]") out += std::to_string(total_secs / 3600);
    else if (s == "[m]") out += std::to_string(total_secs / 60);
    else if (s == "[s]") out += std::to_string(total_secs);
    else if (c == '.') {
      std::string f = std::to_string(sub);
      while (static_cast<int>(f.size()) < frac_digits) f.insert(f.begin(), '0');
      out += '.' + f.substr(0, s.size() - 1);
    } else if (c == 'y') {
      if (s.size() <= 2) out += pad2(ymd.y % 100);
      else out += std::to_string(ymd.y);
    } else if (c == 'd') {
      if (s.size() == 1) out += std::to_string(ymd.d);
      else if (s.size() == 2) out += pad2(ymd.d);
      else if (s.size() == 3) out += std::string(kDays[weekday]).substr(0, 3);
      else out += kDays[weekday];
    } else if (c == 'h') {
      std::int64_t h = hour;
      if (sec.ampm) {
        h %= 12;
        if (h == 0) h = 12;
      }
      out += s.size() == 1 ? std::to_string(h) : pad2(h);
    } else if (c == 's') {
      out += s.size() == 1 ? std::to_string(second) : pad2(second);
    } else if (c == 'm') {
      // Minutes right after hours or right before seconds; a month otherwise.
      bool minutes = false;
      if (s.size() <= 2) {
        for (std::size_t j = k; j-- > 0;) {
          if (t[j].kind != Tok::Date) continue;
          minutes = t[j].text[0] == 'h' || t[j].text == "[h]";
          break;
        }
        for (std::size_t j = k + 1; j < t.size() && !minutes; ++j) {
          if (t[j].kind != Tok::Date) continue;
          minutes = t[j].text[0] == 's' || t[j].text == "[s]";
          break;
        }
      }
      if (minutes) out += s.size() == 1 ? std::to_string(minute) : pad2(minute);
      else if (s.size() == 1) out += std::to_string(ymd.m);
      else if (s.size() == 2) out += pad2(ymd.m);
      else if (s.size() == 3) out += std::string(kMonths[ymd.m - 1]).substr(0, 3);
      else if (s.size() == 5) out += std::string(kMonths[ymd.m - 1]).substr(0, 1);
      else out += kMonths[ymd.m - 1];
    } else if (zaza::base::ascii_istarts_with(s, "am/pm")) {
      bool pm = hour >= 12;
      std::string a = pm ? "PM" : "AM";
      out += a;
    } else if (zaza::base::ascii_istarts_with(s, "a/p")) {
      bool pm = hour >= 12;
      char ch = pm ? s[2] : s[0];
      out += ch;
    }
  }
  return out;
}

std::vector<Section> parse_code(std::string_view code) {
  std::vector<Section> secs;
  for (std::string_view s : split_sections(code)) {
    secs.push_back(parse_section(s));
    if (secs.size() == 4) break;
  }
  return secs;
}

std::string strip_zeros(std::string s) {
  std::size_t p = s.find('.');
  if (p == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

std::string_view builtin_format(std::uint32_t id) {
  switch (id) {
    case 0: return "General";
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 5: return "\"$\"#,##0_);(\"$\"#,##0)";
    case 6: return "\"$\"#,##0_);[Red](\"$\"#,##0)";
    case 7: return "\"$\"#,##0.00_);(\"$\"#,##0.00)";
    case 8: return "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13: return "# ?\?/??";
    case 14: return "m/d/yyyy";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "m/d/yyyy h:mm";
    case 37: return "#,##0_);(#,##0)";
    case 38: return "#,##0_);[Red](#,##0)";
    case 39: return "#,##0.00_);(#,##0.00)";
    case 40: return "#,##0.00_);[Red](#,##0.00)";
    case 41: return "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)";
    case 42: return "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)";
    case 43: return "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)";
    case 44: return "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mmss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: return "";
  }
}

Ymd serial_date(std::int64_t serial) {
  if (serial <= 0) return {1900, 1, 0};
  if (serial == 60) return {1900, 2, 29};
  // Days since 1970-01-01; serials after the phantom 1900-02-29 are one day ahead.
  const std::int64_t z0 = serial - (serial > 60 ? 25569 : 25568);
  const std::int64_t z = z0 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  if (m <= 2) ++y;
  return {y, m, d};
}

std::string general_number(double v) {
  if (std::isnan(v)) return "#NUM!";
  if (std::isinf(v)) return "#NUM!";
  if (v == 0) return "0";
  const bool neg = v < 0;
  const double a = std::fabs(v);
  const int width = neg ? 10 : 11;
  if (a >= 1e11 || a < 1e-9) {
    // d.dddddE+xx within the width.
    int e = static_cast<int>(std::floor(std::log10(a)));
    std::string es = e < 0 ? "-" : "+";
    std::string ed = std::to_string(std::abs(e));
    if (ed.size() < 2) ed.insert(ed.begin(), '0');
    int room = width - 2 - static_cast<int>(es.size() + ed.size()) - 1;  // "d." and "E"
    room = std::max(room, 0);
    double m = a / std::pow(10.0, e);
    std::string ms = base::fmt_fixed(m, room);
    if (ms.rfind("10", 0) == 0) {
      ++e;
      m = a / std::pow(10.0, e);
      ms = base::fmt_fixed(m, room);
      es = e < 0 ? "-" : "+";
      ed = std::to_string(std::abs(e));
      if (ed.size() < 2) ed.insert(ed.begin(), '0');
    }
    return (neg ? "-" : "") + strip_zeros(ms) + "E" + es + ed;
  }
  const int int_digits = a < 1 ? 1 : static_cast<int>(std::floor(std::log10(a))) + 1;
  int decimals = std::max(width - int_digits - 1, 0);
  std::string s = base::fmt_fixed(a, decimals);
  s = strip_zeros(s);
  return (neg ? "-" : "") + s;
}

bool is_date_format(std::string_view code) {
  auto secs = parse_code(code);
  return !secs.empty() && secs[0].date;
}

Shown format_number(std::string_view code, double value, bool date1904) {
  if (code.empty() || ascii_iequals(code, "general")) return {general_number(value), std::nullopt};
  if (!std::isfinite(value)) return {"#NUM!", std::nullopt};
  const auto secs = parse_code(code);
  Pick pick = pick_section(secs, value);
  if (!pick.sec) return {general_number(value), std::nullopt};
  const Section& sec = *pick.sec;
  Shown shown;
  shown.color = sec.color;
  if (sec.date) {
    if (auto d = format_date(sec, value, date1904)) {
      shown.text = *d;
      return shown;
    }
    shown.text = general_number(value);
    return shown;
  }
  // A section of literals only shows them (and the number where "General" stands).
  bool has_digits = false;
  for (const Tok& t : sec.toks) if (t.kind == Tok::Digit) has_digits = true;
  const double a = std::fabs(value);
  std::string body;
  if (!has_digits) {
    for (const Tok& t : sec.toks) {
      if (t.kind == Tok::General) body += general_number(pick.sign_shown ? a : value);
      else if (t.kind == Tok::Lit || t.kind == Tok::Percent || t.kind == Tok::Comma || t.kind == Tok::Point) body += t.text;
      else if (t.kind == Tok::At) body += general_number(a);
    }
    shown.text = body;
    return shown;
  }
  body = format_numeric(sec, a);
  // A negative number in a section that writes no sign of its own gets '-', unless it rounds
  // to nothing shown but zeros.
  bool negative = value < 0 && !pick.sign_shown;
  if (negative) {
    bool nonzero = body.find_first_of("123456789") != std::string::npos;
    if (nonzero) body.insert(0, "-");
  }
  shown.text = body;
  return shown;
}

std::string format_text(std::string_view code, std::string_view text) {
  if (code.empty()) return std::string(text);
  const auto secs = parse_code(code);
  const Section* sec = nullptr;
  if (secs.size() == 4) sec = &secs[3];
  else if (secs.size() >= 1 && secs.back().has_at && !secs.back().date) sec = &secs.back();
  if (!sec) return std::string(text);
  std::string out;
  for (const Tok& t : sec->toks) {
    if (t.kind == Tok::At) out += text;
    else if (t.kind == Tok::Lit) out += t.text;
  }
  return out;
}

}  // namespace zaza::workbook
