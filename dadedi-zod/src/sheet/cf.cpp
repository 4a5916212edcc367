// Conditional formats: the rule lists prepared once per render (differential-format rules,
// colour scales, data bars, icon sets) and their application to one painted cell.
#include "sheet/cf.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "calc/calc_fns.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/text/casemap.hpp"

namespace dadedi_zod::sheet {

namespace wb = zaza::workbook;

namespace {

// Fill of a data bar when the rule names no colour, or when its colour does not resolve to RGB.
constexpr Rgb kBarDefault{99, 142, 198};
// Cells visited while preparing (range values, count maps) over one render; a sheet with very
// many rules over large ranges stops preparing further records there.
constexpr std::uint64_t kPrepareBudget = 20'000'000;


// Six hexadecimal digits RRGGBB.
std::optional<Rgb> hex_rgb(std::string_view s) {
  if (s.size() != 6) return std::nullopt;
  Rgb out{};
  for (int i = 0; i < 3; ++i) {
    // hex_digit gives a negative value for a character that is no hex digit, and one such digit
    // rejects the whole text. "FF8000" gives 15·16+15 = 255, then 128, then 0.
    const int hi = zaza::base::hex_digit(s[2 * i]), lo = zaza::base::hex_digit(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return out;
}

// The colour's own ARGB text: the default palette for indexed colours below 64, else the rgb
// attribute as written; nothing for theme and automatic colours.
std::optional<std::string> own_argb(const wb::Color& c) {
  // An indexed colour below 64 takes the default palette here, without asking the workbook. Higher
  // indexes fall through to nothing, so callers go on to their book-aware lookup.
  if (c.kind == wb::Color::Kind::Indexed && c.index < 64) return wb::default_indexed_argb(c.index);
  if (c.kind == wb::Color::Kind::Rgb) return c.rgb;
  return std::nullopt;
}

// Differential-format font colour: the colour's own ARGB text when it has eight characters,
// else the theme-aware lookup (a theme colour in a rule's font is common in real files).
std::optional<Rgb> font_rgb(const wb::Workbook& book, const std::optional<wb::Color>& c) {
  if (!c) return std::nullopt;
  // The first two characters are alpha and are cut off. Eight characters that are not valid hex
  // give no colour at all; the theme-aware lookup below is reached only when the own text is
  // missing or has another length.
  if (auto t = own_argb(*c); t && t->size() == 8) return hex_rgb(std::string_view(*t).substr(2));
  return resolve_rgb(book, c);
}

// Turns a rule's differential format into the fill, font colour and bold that cells can receive. A
// missing id or an unknown format leaves the result empty, and the rule builders drop a rule whose
// format is empty.
CfFormat format_of(const wb::Workbook& book, const wb::CfRule& rule) {
  CfFormat f;
  if (!rule.dxf_id) return f;
  auto dxf = wb::dxf_of(book, *rule.dxf_id);
  if (!dxf) return f;
  if (dxf->fill) {
    // A solid differential fill usually carries its colour in bgColor; fgColor wins when given.
    f.fill = resolve_rgb(book, dxf->fill->fg);
    if (!f.fill) f.fill = resolve_rgb(book, dxf->fill->bg);
  }
  if (dxf->font) {
    f.font = font_rgb(book, dxf->font->color);
    if (dxf->font->bold) f.bold = true;
  }
  return f;
}

// Blank text and text that does not parse both give nothing, so callers can tell a missing number
// from zero.
std::optional<double> parse_num(std::string_view s) {
  s = calc::trim_ws(s);
  if (s.empty()) return std::nullopt;
  return zaza::base::parse_f64(s);
}


// Reads column letters as a base-26 number with digits 1 to 26, in either case: "AB" is 1·26 + 2 =
// 28. The limit of three letters also keeps the sum far from overflow.
std::optional<std::uint32_t> col_of_letters(std::string_view s) {
  if (s.empty() || s.size() > 3) return std::nullopt;
  std::uint32_t col = 0;
  for (char ch : s) {
    if (!zaza::base::is_ascii_alpha(ch)) return std::nullopt;
    col = col * 26 + static_cast<std::uint32_t>((ch | 0x20) - 'a' + 1);
  }
  return col;
}

// One piece of a range list: A1 ranges, and whole columns ("B:D") or rows ("3:5") that run to
// the used range.
std::optional<CfRange> range_piece(std::string_view piece, std::uint32_t max_col, std::uint32_t max_row) {
  CfRange out;
  // Corners may be written in any order, so each axis is sorted: "C5:A2" becomes columns 1 to 3
  // and rows 2 to 5. Later loops rely on c0 <= c1 and r0 <= r1.
  if (auto r = parse_a1_range(piece)) {
    out = {std::min(r->first.first, r->second.first), std::min(r->first.second, r->second.second),
           std::max(r->first.first, r->second.first), std::max(r->first.second, r->second.second)};
  } else {
    std::string s;
    // Dollar signs carry no meaning in a range list, so "$B:$D" is read like "B:D".
    for (char ch : piece) if (ch != '$') s += ch;
    const std::size_t colon = s.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string_view a = std::string_view(s).substr(0, colon), b = std::string_view(s).substr(colon + 1);
    if (auto ca = col_of_letters(a), cb = col_of_letters(b); ca && cb) {
      out = {std::min(*ca, *cb), 1, std::max(*ca, *cb), wb::kMaxRows};
    } else {
      auto ra = zaza::base::parse_u64(a, false), rb = zaza::base::parse_u64(b, false);
      // Rows count from 1, so zero is refused along with numbers past the sheet limit. The limit
      // check also makes the narrowing to 32 bits below lossless.
      if (!ra || !rb || *ra == 0 || *rb == 0 || *ra > wb::kMaxRows || *rb > wb::kMaxRows) return std::nullopt;
      out = {1, static_cast<std::uint32_t>(std::min(*ra, *rb)), wb::kMaxCols, static_cast<std::uint32_t>(std::max(*ra, *rb))};
    }
  }
  // Only stored cells take rules, and none lies beyond the used range: the end is cut there.
  // The first cell stays, since expression rules are written relative to it.
  if (out.c0 > max_col || out.r0 > max_row) return std::nullopt;
  out.c1 = std::min(out.c1, max_col);
  out.r1 = std::min(out.r1, max_row);
  return out;
}

// Splits the list at white space. A piece that cannot be read or lies wholly outside the used
// range is skipped, and the other pieces still count.
std::vector<CfRange> ranges_of(std::string_view sqref, std::uint32_t max_col, std::uint32_t max_row) {
  std::vector<CfRange> out;
  for (std::string_view piece : calc::split_ws(sqref)) {
    if (auto r = range_piece(piece, max_col, max_row)) out.push_back(*r);
  }
  return out;
}

// The numbers of a range (stored numbers only), sorted ascending.
struct RangeNums {
  std::vector<double> sorted;
};

// Reads range contents for the rule builders and keeps the results by range corners, so several
// rules over one range scan it once and pay for it once. Both kinds of scan draw on the same
// budget, and a null result tells the builder to leave that range out.
class Prep {
 public:
  Prep(const wb::Workbook& book, const wb::Sheet& sh) : book_(book), sh_(sh) {}

  // Nothing when the preparation budget is spent.
  const RangeNums* nums(const CfRange& r) {
    auto key = std::make_tuple(r.c0, r.r0, r.c1, r.r1);
    // The lookup comes before the budget check, so a range that was already read is still served
    // after the budget has run out.
    if (auto it = nums_.find(key); it != nums_.end()) return &it->second;
    if (!spend(r)) return nullptr;
    RangeNums n;
    // The test for row 0 ends the loop if r1 is the largest 32-bit value: the increment would wrap
    // to 0, and the upper bound alone would never stop it.
    for (std::uint32_t row = r.r0; row <= r.r1 && row != 0; ++row) {
      for (const wb::Cell& c : sh_.row_cells(row)) {
        if (c.col < r.c0 || c.col > r.c1) continue;
        if (c.value.kind == wb::ValueKind::Number) n.sorted.push_back(c.value.number);
      }
    }
    std::stable_sort(n.sorted.begin(), n.sorted.end(), [](double a, double b) { return a < b; });
    // Entries of a std::map do not move when others are added, so the returned pointer stays valid
    // while this object lives.
    return &nums_.emplace(key, std::move(n)).first->second;
  }

  // Counts how often each displayed text occurs in a range, for the duplicate and unique rules.
  // The map is shared because the prepared rules keep using it after this object is gone.
  std::shared_ptr<const std::unordered_map<std::string, std::uint32_t>> counts(const CfRange& r) {
    auto key = std::make_tuple(r.c0, r.r0, r.c1, r.r1);
    if (auto it = counts_.find(key); it != counts_.end()) return it->second;
    if (!spend(r)) return nullptr;
    auto m = std::make_shared<std::unordered_map<std::string, std::uint32_t>>();
    for (std::uint32_t row = r.r0; row <= r.r1 && row != 0; ++row) {
      for (const wb::Cell& c : sh_.row_cells(row)) {
        if (c.col < r.c0 || c.col > r.c1) continue;
        // The key is the formatted text, not the stored value: 1.001 and 1.002 both shown as
        // "1.00" count as one text occurring twice. apply_cf must look up the same displayed form.
        std::string text = book_.formatted(sh_, c);
        // Blank texts are not counted; apply_cf likewise skips text rules for a blank display.
        if (calc::trim_ws(text).empty()) continue;
        ++(*m)[std::move(text)];
      }
    }
    counts_.emplace(key, m);
    return m;
  }

 private:
  const wb::Workbook& book_;
  const wb::Sheet& sh_;
  std::uint64_t budget_ = kPrepareBudget;
  bool reported_ = false;
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>, RangeNums> nums_;
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>,
           std::shared_ptr<const std::unordered_map<std::string, std::uint32_t>>>
      counts_;

  // The work of one range is the stored cells of its rows (bounded by its area).
  bool spend(const CfRange& r) {
    // The cost is summed before any cell is read, and the loop ends as soon as it passes the
    // remaining budget, so refusing a huge range is itself cheap.
    std::uint64_t cost = 0;
    for (std::uint32_t row = r.r0; row <= r.r1 && row != 0 && cost <= budget_; ++row) {
      // Each row costs one even when empty, plus its stored cells up to the width of the range.
      // For A1:C1000 with ten cells stored in every row that is 1000 · (1 + 3) = 4000.
      cost += 1 + std::min<std::uint64_t>(sh_.row_cells(row).size(), static_cast<std::uint64_t>(r.c1) - r.c0 + 1);
    }
    if (cost > budget_) {
      // Emptying the budget refuses each further unread range, even a small one, so preparation
      // really stops here. The flag keeps the message to one line per render.
      budget_ = 0;
      if (!reported_) {
        std::fprintf(stderr, "sheet: conditional formats over too many cells — the rest are not applied\n");
        reported_ = true;
      }
      return false;
    }
    budget_ -= cost;
    return true;
  }
};

// sorted[min(round((n − 1) × p), n − 1)], a negative product giving index 0.
double percentile(const std::vector<double>& sorted, double p) {
  // With five numbers, p = 0.5 gives index 2, the middle one, and p = 0.9 gives 3.6, rounded to 4,
  // the last one. The list must not be empty, since size − 1 is used as an index.
  const double idx = zaza::base::round_half_away((static_cast<double>(sorted.size()) - 1) * p);
  const std::size_t i = idx > 0 ? zaza::base::to_int_sat<std::size_t>(idx) : 0;
  return sorted[std::min(i, sorted.size() - 1)];
}

// A colour-scale or data-bar threshold; `percent_default` is p when a percent value does not parse.
std::optional<double> scaled_value(const wb::CfThreshold& t, const std::vector<double>& sorted, double percent_default) {
  // Callers check that the list has numbers before coming here; front and back need at least one.
  const double lo = sorted.front(), hi = sorted.back();
  const auto v = parse_num(t.val);
  if (t.type == "min") return lo;
  if (t.type == "max") return hi;
  // A "num" threshold without a readable number gives nothing, so a colour scale loses that stop
  // and a data bar is not made.
  if (t.type == "num") return v;
  // A percent runs between the smallest and largest value, not over the count of values: from 10
  // to 50, 25 percent is 10 + 40 · 0.25 = 20.
  if (t.type == "percent") return lo + (hi - lo) * (v ? *v / 100 : percent_default);
  if (t.type == "percentile") return percentile(sorted, v ? *v / 100 : 0.5);
  return std::nullopt;
}

// A colour with its own eight-character text is used directly; others go through the workbook
// lookup, where six- and eight-character results are both accepted.
std::optional<Rgb> scale_color(const wb::Workbook& book, const wb::Color& c) {
  if (auto t = own_argb(c); t && t->size() == 8) return hex_rgb(std::string_view(*t).substr(2));
  auto t = book.argb(c);
  if (!t) return std::nullopt;
  if (t->size() == 8) return hex_rgb(std::string_view(*t).substr(2));
  return hex_rgb(*t);
}

Rgb bar_color(const wb::Workbook& book, const std::optional<wb::Color>& c) {
  if (!c) return kBarDefault;
  if (auto t = own_argb(*c); t && t->size() == 8) return hex_rgb(std::string_view(*t).substr(2)).value_or(kBarDefault);
  return resolve_rgb(book, c).value_or(kBarDefault);
}

// Day number of the 1900 date system for a calendar date.
std::int64_t day_number(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Days from the civil epoch (proleptic Gregorian).
  auto civil = [](std::int64_t yy, std::int64_t mm, std::int64_t dd) {
    // January and February are counted with the year before, so the year starts in March and the
    // leap day falls at its end, where it does not shift the other months.
    yy -= mm <= 2;
    const std::int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
    const std::int64_t yoe = yy - era * 400;
    // The days before each month, counted from March, come from a linear formula: April is month 1
    // and gives (153 + 2) / 5 = 31, May is month 2 and gives 308 / 5 = 61.
    const std::int64_t doy = (153 * (mm + (mm > 2 ? -3 : 9)) + 2) / 5 + dd - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A cycle of 400 years has 146097 days. The starting point of this count does not matter, as
    // only differences between two results are used.
    return era * 146097 + doe;
  };
  const std::int64_t n = civil(y, m, d) - civil(1899, 12, 31);
  // The date system has a 29 February 1900 that never existed, so dates from 1 March 1900 on are
  // one higher: 28 February is 59 and 1 March is 61.
  return n + (civil(y, m, d) >= civil(1900, 3, 1) ? 1 : 0);
}

// The calendar year and month of a day number (the fictitious 1900-02-29 counts as February).
std::pair<std::int64_t, std::int64_t> year_month(std::int64_t t) {
  if (t == 60) return {1900, 2};
  const std::int64_t z0 = t - (t > 60 ? 1 : 0);  // days after 1899-12-31
  // Civil from days (days since 1970-01-01 = z0 − 25568 + ...): shift to the civil epoch.
  std::int64_t z = z0 - 25568 + 719468;
  // Undoes the count above in 400-year cycles with years from March. For day 45292, z is 739191,
  // era 5, doe 8706, yoe 23 and doy 306, so mp is 10, which is January, and the year becomes 2024.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t m = mp + (mp < 10 ? 3 : -9);
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return {y, m};
}

std::int64_t month_len(std::int64_t y, std::int64_t m) {
  static constexpr int kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (m == 2) return leap ? 29 : 28;
  return kLen[(m - 1) % 12];
}

// The codes are those that cell_rule assigns to the operator names, so both places must change
// together.
bool test_cell(const CfCellRule& rule, double v) {
  switch (rule.op) {
    case 0: return v > rule.value;
    case 1: return v < rule.value;
    case 2: return v >= rule.value;
    case 3: return v <= rule.value;
    // Equality allows an absolute difference below 1e-9, so 0.1 + 0.2 equals 0.3. The unequal case
    // uses the same limit.
    case 4: return std::fabs(v - rule.value) < 1e-9;
    default: return std::fabs(v - rule.value) >= 1e-9;
  }
}

// Only the parts that a format sets are written. A cell can thus keep the fill from one rule list
// and take the font from a later one.
void apply(const CfFormat& f, CfState& s) {
  if (f.fill) s.fill = f.fill;
  if (f.font) s.font = *f.font;
  if (f.bold) s.bold = *f.bold;
}

std::string letters_of(std::uint32_t col) { return wb::col_letters(col); }

}  // namespace

// Drops the alpha pair from eight-character text and takes six characters as they are; hex_rgb
// refuses other lengths.
std::optional<Rgb> resolve_rgb(const wb::Workbook& book, const std::optional<wb::Color>& c) {
  if (!c) return std::nullopt;
  auto text = book.argb(*c);
  if (!text) return std::nullopt;
  std::string_view s = *text;
  if (s.size() == 8) s.remove_prefix(2);
  return hex_rgb(s);
}

// Accepts a date such as "2024-05-01", which gives 45413, or that day number written directly.
// Anything else gives nothing.
std::optional<std::int64_t> today_serial(std::string_view text) {
  std::vector<std::int64_t> nums;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t dash = text.find('-', start);
    if (dash == std::string_view::npos) dash = text.size();
    // Pieces that are not numbers are left out, so "-5" yields one number here and is then read as
    // a whole below.
    if (auto v = zaza::base::parse_i64(calc::trim_ws(text.substr(start, dash - start)))) nums.push_back(*v);
    start = dash + 1;
  }
  if (nums.size() == 3) {
    // Bounded so the arithmetic cannot overflow; such dates are no real calendar anyway.
    if (std::llabs(nums[0]) > 1'000'000 || std::llabs(nums[1]) > 1'000'000 || std::llabs(nums[2]) > 1'000'000'000) {
      return std::nullopt;
    }
    return day_number(nums[0], nums[1], nums[2]);
  }
  auto v = zaza::base::parse_i64(calc::trim_ws(text));
  if (v && std::llabs(*v) > 1'000'000'000) return std::nullopt;
  return v;
}

std::optional<std::pair<std::int64_t, std::int64_t>> period_days(std::string_view period, std::int64_t t) {
  // w is the number of days since the week began, and weeks begin on days 1, 8, 15 and so on,
  // which are Sundays from March 1900. Day 45292, a Monday, gives w = 1 and s = 45291. The second
  // modulo keeps w within 0 to 6 for days before 1.
  const std::int64_t w = ((t - 1) % 7 + 7) % 7, s = t - w;
  if (period == "today") return std::pair{t, t};
  if (period == "yesterday") return std::pair{t - 1, t - 1};
  if (period == "tomorrow") return std::pair{t + 1, t + 1};
  if (period == "last7Days") return std::pair{t - 6, t};
  if (period == "thisWeek") return std::pair{s, s + 6};
  if (period == "lastWeek") return std::pair{s - 7, s - 1};
  if (period == "nextWeek") return std::pair{s + 7, s + 13};
  auto [y, m] = year_month(t);
  if (period == "lastMonth") {
    // Stepping out of the year changes the year too: from any day in January 2024, "lastMonth" is
    // December 2023, days 45261 to 45291.
    if (--m == 0) m = 12, --y;
  } else if (period == "nextMonth") {
    if (++m == 13) m = 1, ++y;
  } else if (period != "thisMonth") {
    return std::nullopt;
  }
  return std::pair{day_number(y, m, 1), day_number(y, m, month_len(y, m))};
}

namespace {

// A formatting's ranges (cut to the used range) and its rules.
struct ParsedCf {
  std::vector<CfRange> ranges;
  std::vector<wb::CfRule> rules;
};

// The rules of a sheet sorted into their lists, one list after another, each over formattings,
// rules and ranges in document order.
class CfSorter {
 public:
  CfSorter(const wb::Workbook& book, const wb::Sheet& sh, std::uint32_t max_col, std::uint32_t max_row)
      : book_(book), prep_(book, sh) {
    for (const wb::CondFormat& cf : sh.cond_formats) {
      ParsedCf p{ranges_of(cf.sqref, max_col, max_row), {}};
      // A formatting wholly outside the used range is dropped before its rules are parsed, as no
      // stored cell could take them.
      if (p.ranges.empty()) continue;
      p.rules = wb::cond_rules(cf);
      if (!p.rules.empty()) fmts_.push_back(std::move(p));
    }
  }

  // Fills the lists one pass after another. The order within a list matters, because apply_cf
  // stops at the first match in most of them, so document order decides which rule wins. The
  // result is moved out, so a sorter can run only once.
  CfRules run(std::span<const IconRule> icons, std::uint32_t max_col, std::uint32_t max_row) {
    std::optional<std::int64_t> today;
    // The current day comes from the environment and not from the clock. If it is unset or
    // unreadable, no date rules are prepared.
    if (auto t = zaza::base::env_text("ZAZA_TODAY")) today = today_serial(*t);
    for_rules(&CfSorter::cell_rule);
    for_rules(&CfSorter::text_rule);
    for_rules(&CfSorter::top_rule);
    for_rules(&CfSorter::expr_rule);
    if (today) {
      for (const ParsedCf& p : fmts_) {
        for (const wb::CfRule& rule : p.rules) date_rule(p, rule, *today);
      }
    }
    for_rules(&CfSorter::scale_rule);
    for_rules(&CfSorter::bar_rule);
    for (const IconRule& rule : icons) icon_rule(rule, max_col, max_row);
    return std::move(out_);
  }

 private:
  void for_rules(void (CfSorter::*step)(const ParsedCf&, const wb::CfRule&)) {
    for (const ParsedCf& p : fmts_) {
      for (const wb::CfRule& rule : p.rules) (this->*step)(p, rule);
    }
  }

  void cell_rule(const ParsedCf& p, const wb::CfRule& rule) {
    if (rule.type != "cellIs") return;
    static constexpr std::pair<std::string_view, std::uint8_t> kOps[] = {
        {"greaterThan", 0}, {"lessThan", 1}, {"greaterThanOrEqual", 2}, {"lessThanOrEqual", 3}, {"equal", 4}, {"notEqual", 5}};
    std::optional<std::uint8_t> op;
    for (const auto& [name, code] : kOps) if (rule.op == name) op = code;
    // The comparison value must be a plain number; a formula that does not parse as one makes no
    // rule.
    if (!op || !rule.formula) return;
    auto v = parse_num(*rule.formula);
    const CfFormat f = format_of(book_, rule);
    if (!v || f.empty()) return;
    for (const CfRange& r : p.ranges) out_.cell.push_back({*v, f, r, *op});
  }

  void text_rule(const ParsedCf& p, const wb::CfRule& rule) {
    static constexpr std::pair<std::string_view, std::uint8_t> kTypes[] = {
        {"containsText", 0}, {"notContainsText", 1}, {"beginsWith", 2}, {"endsWith", 3}, {"duplicateValues", 4}, {"uniqueValues", 5}};
    std::optional<std::uint8_t> op;
    for (const auto& [name, code] : kTypes) if (rule.type == name) op = code;
    if (!op) return;
    if (*op <= 3 && !rule.text) return;
    const CfFormat f = format_of(book_, rule);
    if (f.empty()) return;
    for (const CfRange& r : p.ranges) {
      CfTextRule t{rule.text.value_or(""), {}, f, r, *op};
      if (*op >= 4) {
        // Repeats are counted inside each range by itself, so the same text in two ranges of one
        // formatting is not a duplicate. A range the budget refuses gets no rule.
        t.counts = prep_.counts(r);
        if (!t.counts) continue;
      } else {
        // The search text is lowered once here, and apply_cf lowers the cell text, so matching
        // ignores case.
        t.text = zaza::text::to_lower(t.text);
      }
      out_.text.push_back(std::move(t));
    }
  }

  void top_rule(const ParsedCf& p, const wb::CfRule& rule) {
    if (rule.type != "top10") return;
    const CfFormat f = format_of(book_, rule);
    if (f.empty()) return;
    // A missing rank, 0 and 1 all mean one item; k − 1 and n − k below stay inside the list
    // because k is at least 1 and at most n.
    const std::uint64_t rank = rule.rank.value_or(1) <= 1 ? 1 : *rule.rank;
    for (const CfRange& r : p.ranges) {
      const RangeNums* nums = prep_.nums(r);
      if (!nums || nums->sorted.empty()) continue;
      const std::uint64_t n = nums->sorted.size();
      std::uint64_t k = std::min(rank, n);
      if (rule.percent) {
        // A percentage of the count is rounded up: 10 percent of 25 numbers is 2.5, so k is 3.
        const double kk = std::ceil(static_cast<double>(rank) * static_cast<double>(n) / 100.0);
        k = std::max<std::uint64_t>(1, std::min<std::uint64_t>(zaza::base::to_int_sat<std::uint64_t>(kk), n));
      }
      // Descending for the top, ascending for the bottom: the k-th of that order.
      const double threshold = rule.bottom ? nums->sorted[k - 1] : nums->sorted[n - k];
      out_.top.push_back({threshold, r, f, rule.bottom});
    }
  }

  void expr_rule(const ParsedCf& p, const wb::CfRule& rule) {
    if (rule.type != "expression" || !rule.formula || calc::trim_ws(*rule.formula).empty()) return;
    const CfFormat f = format_of(book_, rule);
    if (f.empty()) return;
    for (const CfRange& r : p.ranges) out_.expr.push_back({*rule.formula, f, r});
  }

  void date_rule(const ParsedCf& p, const wb::CfRule& rule, std::int64_t today) {
    if (rule.type != "timePeriod") return;
    auto days = period_days(rule.time_period, today);
    const CfFormat f = format_of(book_, rule);
    if (!days || f.empty()) return;
    for (const CfRange& r : p.ranges) out_.date.push_back({days->first, days->second, r, f});
  }

  void scale_rule(const ParsedCf& p, const wb::CfRule& rule) {
    if (!rule.color_scale) return;
    const wb::CfColorScale& cs = *rule.color_scale;
    // Every threshold needs a colour at the same position; surplus colours are ignored.
    if (cs.thresholds.size() < 2 || cs.colors.size() < cs.thresholds.size()) return;
    for (const CfRange& r : p.ranges) {
      const RangeNums* nums = prep_.nums(r);
      if (!nums || nums->sorted.empty()) continue;
      CfScaleRule s{{}, r};
      for (std::size_t i = 0; i < cs.thresholds.size(); ++i) {
        auto v = scaled_value(cs.thresholds[i], nums->sorted, 0.5);
        auto c = scale_color(book_, cs.colors[i]);
        // A stop whose value or colour cannot be resolved is left out, and the scale still works
        // if two stops remain.
        if (v && c) s.stops.emplace_back(*v, *c);
      }
      if (s.stops.size() < 2) continue;
      // apply_cf walks neighbouring stops and needs them ascending, while thresholds of mixed
      // kinds may resolve in another order. Stops of equal value keep their written order.
      std::stable_sort(s.stops.begin(), s.stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      out_.scale.push_back(std::move(s));
    }
  }

  void bar_rule(const ParsedCf& p, const wb::CfRule& rule) {
    if (!rule.data_bar || rule.data_bar->thresholds.size() < 2) return;
    const Rgb color = bar_color(book_, rule.data_bar->color);
    for (const CfRange& r : p.ranges) {
      const RangeNums* nums = prep_.nums(r);
      if (!nums || nums->sorted.empty()) continue;
      auto lo = scaled_value(rule.data_bar->thresholds[0], nums->sorted, 0);
      auto hi = scaled_value(rule.data_bar->thresholds[1], nums->sorted, 0);
      if (lo && hi) out_.bar.push_back({*lo, *hi, r, color});
    }
  }

  void icon_rule(const IconRule& rule, std::uint32_t max_col, std::uint32_t max_row) {
    // With at least three thresholds, icon_looks can divide by their count less one.
    if (rule.thresholds.size() < 3) return;
    const CfRange r{rule.range[0], rule.range[1], rule.range[2], rule.range[3]};
    // The range as the reader gave it, cut to the used range like the others.
    if (r.c0 == 0 || r.r0 == 0 || r.c0 > max_col || r.r0 > max_row || r.c1 < r.c0 || r.r1 < r.r0) return;
    const CfRange cut{r.c0, r.r0, std::min(r.c1, max_col), std::min(r.r1, max_row)};
    const RangeNums* nums = prep_.nums(cut);
    if (!nums || nums->sorted.empty()) return;
    const std::vector<double>& sorted = nums->sorted;
    const double lo = sorted.front(), hi = sorted.back();
    IconResolved res{{}, {}, cut};
    // Each threshold adds exactly one value, with a fallback when its number does not parse, so
    // positions stay in step with the icons. Dropping one, as colour scales do, would shift the
    // icons after it.
    for (const auto& [type, val] : rule.thresholds) {
      const auto v = parse_num(val);
      if (type == "min") res.thresholds.push_back(lo);
      else if (type == "max") res.thresholds.push_back(hi);
      else if (type == "num" || type == "number") res.thresholds.push_back(v.value_or(lo));
      else if (type == "percentile") res.thresholds.push_back(percentile(sorted, v ? *v / 100 : 0.5));
      else res.thresholds.push_back(lo + (hi - lo) * (v ? *v / 100 : 0));
    }
    res.icons = icon_looks(rule);
    out_.icon.push_back(std::move(res));
  }

  // The shape and colour of each icon of a set: arrows or dots, grey or red to green.
  static std::vector<std::array<std::uint8_t, 4>> icon_looks(const IconRule& rule) {
    std::vector<std::array<std::uint8_t, 4>> icons;
    const std::size_t k = rule.thresholds.size();
    const bool arrows = rule.icon_set.find("Arrows") != std::string::npos;
    const bool grey = rule.icon_set.find("Gray") != std::string::npos || rule.icon_set.find("Black") != std::string::npos;
    static constexpr float kStops[3][3] = {{211, 71, 59}, {247, 191, 50}, {84, 175, 89}};
    for (std::size_t i = 0; i < k; ++i) {
      const float t = std::min(static_cast<float>(i) / static_cast<float>(k - 1), 1.0f);
      std::uint8_t shape = 0;
      // Shape 0 is for sets without arrows. Among arrows the first icon gets 2, the last 1 and
      // those between 3.
      if (arrows) shape = i == 0 ? 2 : i == k - 1 ? 1 : 3;
      std::array<std::uint8_t, 4> icon{shape, 0, 0, 0};
      if (grey) {
        // Grey rises with the position: three icons get 90, 150 and 210.
        const auto g = static_cast<std::uint8_t>(std::min(std::trunc(t * 120 + 90), 255.0f));
        icon[1] = icon[2] = icon[3] = g;
      } else {
        // s picks the lower of two neighbouring colour stops and u the way towards the next. It is
        // held at 1 so that the last icon, with t = 1, gets u = 1 and the third stop, not a read
        // past the table.
        const int s = std::min(static_cast<int>(std::floor(2 * t)), 1);
        const float u = 2 * t - static_cast<float>(s);
        for (int ch = 0; ch < 3; ++ch) {
          icon[1 + ch] = static_cast<std::uint8_t>(std::min(std::trunc((1 - u) * kStops[s][ch] + u * kStops[s + 1][ch]), 255.0f));
        }
      }
      icons.push_back(icon);
    }
    // Only the looks are turned round; the thresholds stay ascending, so the highest values now
    // get what was the first icon.
    if (rule.reverse) std::reverse(icons.begin(), icons.end());
    return icons;
  }

  const wb::Workbook& book_;
  Prep prep_;
  std::vector<ParsedCf> fmts_;
  CfRules out_;
};

}  // namespace

CfRules prepare_cf(const wb::Workbook& book, const wb::Sheet& sh, std::span<const IconRule> icons,
                   std::uint32_t max_col, std::uint32_t max_row) {
  return CfSorter(book, sh, max_col, max_row).run(icons, max_col, max_row);
}

// Moves the relative references of a formula written for cell (c0, r0) to cell (c, r). For a range
// starting at A2, "$A2>5" becomes "A4>5" at C4. The dollar signs are not written back, because the
// result is evaluated for that one cell and never shifted again.
std::string shift_rule_formula(std::string_view f, std::uint32_t c0, std::uint32_t r0, std::uint32_t c,
                               std::uint32_t r) {
  const std::int64_t dc = static_cast<std::int64_t>(c) - c0, dr = static_cast<std::int64_t>(r) - r0;
  std::string out;
  out.reserve(f.size());
  std::size_t i = 0;
  while (i < f.size()) {
    // A reference may start only where no name or number is already running. The character after
    // "!" does not count as a start, so the first cell after a sheet name is copied unchanged.
    const bool boundary = i == 0 || !(zaza::base::is_ascii_alpha(f[i - 1]) || zaza::base::is_ascii_digit(f[i - 1]) || f[i - 1] == '!' ||
                                      f[i - 1] == '$' || f[i - 1] == '.' || f[i - 1] == '_');
    if (boundary) {
      std::size_t k = i;
      const bool col_abs = k < f.size() && f[k] == '$';
      if (col_abs) ++k;
      const std::size_t ls = k;
      while (k < f.size() && zaza::base::is_ascii_alpha(f[k]) && k - ls < 4) ++k;
      const std::size_t nl = k - ls;
      // The scan above takes up to four letters so that a longer word is seen as too long here,
      // not cut to three and mistaken for a column.
      bool ok = nl >= 1 && nl <= 3 && k < f.size();
      bool row_abs = false;
      std::size_t ds = k;
      if (ok) {
        row_abs = f[k] == '$';
        if (row_abs) ++k;
        ds = k;
        while (k < f.size() && zaza::base::is_ascii_digit(f[k])) ++k;
        // Digits must follow, and an opening bracket after them means a function, so LOG10( is
        // left alone.
        ok = k > ds && (k == f.size() || f[k] != '(');
      }
      if (ok) {
        std::int64_t col = *col_of_letters(f.substr(ls, nl));
        auto row_read = zaza::base::parse_u64(f.substr(ds, k - ds), false);
        std::int64_t row = row_read && *row_read <= UINT32_MAX ? static_cast<std::int64_t>(*row_read) : 1;
        if (!col_abs) col += dc;
        if (!row_abs) row += dr;
        // A reference pushed off the top or left edge is held at the first column or row.
        col = std::max<std::int64_t>(col, 1);
        row = std::max<std::int64_t>(row, 1);
        out += letters_of(static_cast<std::uint32_t>(std::min<std::int64_t>(col, UINT32_MAX)));
        out += std::to_string(row);
        i = k;
        continue;
      }
    }
    out += f[i++];
  }
  return out;
}

WsRes::WsRes(const wb::Workbook& book, const wb::Sheet& sheet) : book_(book), sheet_(sheet) {
  for (const wb::DefinedName& dn : book.defined_names()) {
    auto range = calc::parse_addr(dn.ref);
    if (!range) continue;
    // Names are stored in upper case and looked up the same way, so case does not matter. Names
    // whose text is not an address are passed over, and a repeated name keeps its last range.
    names_[calc::ascii_upper(dn.name)] = *range;
  }
}

calc::Value WsRes::cell(std::uint32_t col, std::uint32_t row) const {
  // The evaluator counts columns and rows from 0 and the sheet from 1; this check keeps the added
  // 1 from wrapping to 0.
  if (col >= UINT32_MAX || row >= UINT32_MAX) return calc::Value::empty();
  const wb::Cell* c = sheet_.cell(col + 1, row + 1);
  if (!c) return calc::Value::empty();
  if (c->value.kind == wb::ValueKind::Number) return calc::Value::num(c->value.number);
  std::string text;
  // Truth values reach formulas as the texts TRUE and FALSE, and errors as their plain text. Text
  // that is blank counts as an empty cell.
  if (c->value.kind == wb::ValueKind::Bool) text = c->value.number != 0 ? "TRUE" : "FALSE";
  else if (c->value.kind == wb::ValueKind::Text || c->value.kind == wb::ValueKind::Error) text = book_.plain(sheet_, c->value);
  if (calc::trim_ws(text).empty()) return calc::Value::empty();
  return calc::Value::text(std::move(text));
}

std::optional<calc::Corners> WsRes::name(std::string_view name) const {
  auto it = names_.find(calc::ascii_upper(name));
  if (it == names_.end()) return std::nullopt;
  return it->second;
}

std::optional<calc::Pos> WsRes::extent() const { return calc::Pos{sheet_.max_col, sheet_.max_row}; }

// Runs the lists in a fixed order over one cell, with at most one rule applied from each. As a
// later list overwrites what an earlier one set, a colour scale replaces the fill of any rule
// before it.
void apply_cf(const CfRules& rules, const calc::Resolver& res, const wb::Cell& cell, std::string_view display,
              CfState& state, CfBudget& budget) {
  const std::uint32_t c = cell.col, r = cell.row;
  const bool is_num = cell.value.kind == wb::ValueKind::Number;
  const double v = cell.value.number;
  if (is_num) {
    for (const CfCellRule& rule : rules.cell) {
      if (rule.range.holds(c, r) && test_cell(rule, v)) {
        apply(rule.fmt, state);
        break;
      }
    }
  }
  if (!calc::trim_ws(display).empty() && !rules.text.empty()) {
    // The display text is lowered at most once, and not at all if no text rule covers the cell.
    std::optional<std::string> lower;
    for (const CfTextRule& rule : rules.text) {
      if (!rule.range.holds(c, r)) continue;
      bool hit = false;
      if (rule.op <= 3) {
        if (!lower) lower = zaza::text::to_lower(display);
        const std::string_view t = *lower;
        switch (rule.op) {
          case 0: hit = t.find(rule.text) != std::string_view::npos; break;
          case 1: hit = t.find(rule.text) == std::string_view::npos; break;
          case 2: hit = t.starts_with(rule.text); break;
          default: hit = t.ends_with(rule.text); break;
        }
      } else {
        if (!rule.counts) continue;
        auto it = rule.counts->find(std::string(display));
        // The counts include this cell itself, so a duplicate needs at least 2 and a unique text
        // exactly 1.
        hit = it != rule.counts->end() && (rule.op == 4 ? it->second >= 2 : it->second == 1);
      }
      if (hit) {
        apply(rule.fmt, state);
        break;
      }
    }
  }
  for (const CfExprRule& rule : rules.expr) {
    if (!rule.range.holds(c, r)) continue;
    // Formula evaluations are limited through a budget the caller holds. When it is used up only
    // this list ends; the lists below still apply.
    if (budget.evals_left == 0) {
      if (!budget.reported) {
        std::fprintf(stderr, "sheet: too many formula rule evaluations — the rest are not applied\n");
        budget.reported = true;
      }
      break;
    }
    --budget.evals_left;
    const std::string f = shift_rule_formula(rule.formula, rule.range.c0, rule.range.r0, c, r);
    // The position is zero-based, like the cells the resolver is asked for. It is shared state, so
    // it must be set before the evaluation and cleared right after it.
    calc::HERE = calc::Pos{c - 1, r - 1};
    const calc::Value val = calc::eval(f, res);
    calc::HERE.reset();
    // A true value or a number other than zero is a match; text and empty results are not.
    if ((val.is_bool() && val.truth()) || (val.is_num() && val.number() != 0)) {
      apply(rule.fmt, state);
      break;
    }
  }
  // The remaining lists compare numbers, so other cells end here.
  if (!is_num) return;
  if (std::isfinite(v)) {
    // The time of day is the fraction of a date value, so 45413.75 belongs to day 45413. The
    // bounds below keep the conversion to a 64-bit integer defined.
    const double fl = std::floor(v);
    if (fl >= -9.2e18 && fl <= 9.2e18) {
      const auto day = static_cast<std::int64_t>(fl);
      for (const CfDateRule& rule : rules.date) {
        if (rule.range.holds(c, r) && rule.lo <= day && day <= rule.hi) {
          apply(rule.fmt, state);
          break;
        }
      }
    }
  }
  for (const CfTopRule& rule : rules.top) {
    if (rule.range.holds(c, r) && (rule.bottom ? v <= rule.threshold : v >= rule.threshold)) {
      apply(rule.fmt, state);
      break;
    }
  }
  for (const CfScaleRule& rule : rules.scale) {
    if (!rule.range.holds(c, r)) continue;
    const auto& s = rule.stops;
    const std::size_t n = s.size();
    // The last colour is the starting choice and stands for values at or above the last stop.
    Rgb col = s.back().second;
    if (v <= s.front().first) {
      col = s.front().second;
    } else if (n > 1 && v < s.back().first) {
      for (std::size_t i = 0; i + 1 < n; ++i) {
        if (!(s[i].first <= v && v <= s[i + 1].first)) continue;
        const double span = s[i + 1].first - s[i].first;
        // Stops closer than 1e-12 would divide by almost nothing, so the lower colour is used.
        // With stops at 0 and 50, the value 20 gives t = 0.4, which is 60 percent of the first
        // colour and 40 percent of the second.
        const float t = std::fabs(span) < 1e-12 ? 0.0f : static_cast<float>((v - s[i].first) / span);
        for (int ch = 0; ch < 3; ++ch) {
          const float m = static_cast<float>(s[i].second[ch]) * (1 - t) + static_cast<float>(s[i + 1].second[ch]) * t;
          col[ch] = static_cast<std::uint8_t>(zaza::base::clamp_lo_hi(zaza::base::round_half_away(m), 0.0f, 255.0f));
        }
        break;
      }
    }
    state.fill = col;
    break;
  }
  for (const CfBarRule& rule : rules.bar) {
    if (!rule.range.holds(c, r)) continue;
    const double span = rule.hi - rule.lo;
    // The bar length is the cell's share of the way from lo to hi, held within 0 to 1: with 10 and
    // 50, the value 20 gives 0.25. Equal ends give an empty bar.
    double t = std::fabs(span) < 1e-12 ? 0 : (v - rule.lo) / span;
    if (!(t >= 0)) t = 0;  // NaN too
    t = std::min(t, 1.0);
    state.data_bar = std::pair{static_cast<float>(t), rule.color};
    break;
  }
  for (const IconResolved& rule : rules.icon) {
    if (!rule.range.holds(c, r)) continue;
    std::size_t k = 0;
    for (std::size_t i = 0; i < rule.thresholds.size(); ++i) {
      // The last threshold reached decides the icon. A value below all of them keeps k = 0 and
      // gets the first icon.
      if (v >= rule.thresholds[i]) k = i;
    }
    if (k < rule.icons.size()) {
      const auto& ic = rule.icons[k];
      state.icon = std::pair{ic[0], Rgb{ic[1], ic[2], ic[3]}};
    }
    break;
  }
}

}  // namespace dadedi_zod::sheet
