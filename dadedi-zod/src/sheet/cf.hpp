// Conditional formats of one render: the sheet's rules prepared into flat lists whose thresholds
// are plain numbers, and the test of one painted cell against them.
#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "calc/calc.hpp"
#include "sheet/sheet.hpp"

namespace dadedi_zod::sheet {

// A rule's range: one-based, inclusive, ordered.
struct CfRange {
  std::uint32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
  bool holds(std::uint32_t c, std::uint32_t r) const { return c >= c0 && c <= c1 && r >= r0 && r <= r1; }
  bool operator==(const CfRange&) const = default;
};

struct CfFormat {
  std::optional<Rgb> fill, font;
  std::optional<bool> bold;  // true or absent
  bool empty() const { return !fill && !font && !bold; }
};

struct CfCellRule {
  double value = 0;
  CfFormat fmt;
  CfRange range;
  std::uint8_t op = 0;  // 0 >, 1 <, 2 >=, 3 <=, 4 =, 5 <>
};
struct CfTextRule {
  std::string text;
  // Duplicate and unique only; shared by the records of one range.
  std::shared_ptr<const std::unordered_map<std::string, std::uint32_t>> counts;
  CfFormat fmt;
  CfRange range;
  std::uint8_t op = 0;  // 0 contains, 1 not contains, 2 begins, 3 ends, 4 duplicate, 5 unique
};
struct CfTopRule {
  double threshold = 0;
  CfRange range;
  CfFormat fmt;
  bool bottom = false;
};
struct CfExprRule {
  std::string formula;
  CfFormat fmt;
  CfRange range;
};
struct CfDateRule {
  std::int64_t lo = 0, hi = 0;  // day numbers of the 1900 date system, inclusive
  CfRange range;
  CfFormat fmt;
};
struct CfScaleRule {
  std::vector<std::pair<double, Rgb>> stops;  // ascending by value, at least two
  CfRange range;
};
struct CfBarRule {
  double lo = 0, hi = 0;
  CfRange range;
  Rgb color{};
};
struct IconResolved {
  std::vector<double> thresholds;
  std::vector<std::array<std::uint8_t, 4>> icons;  // shape code, R, G, B
  CfRange range;
};

struct CfRules {
  std::vector<CfCellRule> cell;
  std::vector<CfTextRule> text;
  std::vector<CfTopRule> top;
  std::vector<CfExprRule> expr;
  std::vector<CfDateRule> date;
  std::vector<CfScaleRule> scale;
  std::vector<CfBarRule> bar;
  std::vector<IconResolved> icon;
  bool empty() const {
    return cell.empty() && text.empty() && top.empty() && expr.empty() && date.empty() && scale.empty() &&
           bar.empty() && icon.empty();
  }
};

// Prepares the rule lists of a sheet and the icon-set rules passed in. Ranges are cut to the used
// range (max_col × max_row), so rules over whole columns or rows cost only what holds cells.
CfRules prepare_cf(const zaza::workbook::Workbook& book, const zaza::workbook::Sheet& sheet,
                   std::span<const IconRule> icons, std::uint32_t max_col, std::uint32_t max_row);

// What the rules may change of a painted cell.
struct CfState {
  std::optional<Rgb> fill;
  Rgb font{};
  bool bold = false;
  std::optional<std::pair<float, Rgb>> data_bar;
  std::optional<std::pair<std::uint8_t, Rgb>> icon;
};

// Bounds the expression evaluations of one render; past it expression rules are not tried.
struct CfBudget {
  std::uint64_t evals_left = 200'000;
  bool reported = false;
};
// Applies the prepared rules to a stored cell with its display text; expression rules are
// evaluated through `res` with the current cell set to the cell.
void apply_cf(const CfRules& rules, const calc::Resolver& res, const zaza::workbook::Cell& cell,
              std::string_view display, CfState& state, CfBudget& budget);

// A colour of the workbook (theme, tint and palette applied) as RGB.
std::optional<Rgb> resolve_rgb(const zaza::workbook::Workbook& book, const std::optional<zaza::workbook::Color>& c);

// A rule formula moved from its range's first cell (c0, r0) to (c, r): relative references shift,
// "$" parts stay, results below column A or row 1 stop there, "$" signs are dropped.
std::string shift_rule_formula(std::string_view formula, std::uint32_t c0, std::uint32_t r0, std::uint32_t c,
                               std::uint32_t r);

// Today's day number from ZAZA_TODAY: "2024-01-15" or a day number; nothing otherwise.
std::optional<std::int64_t> today_serial(std::string_view text);
// The inclusive day range of a time period ("today", "lastMonth", ...) around day T.
std::optional<std::pair<std::int64_t, std::int64_t>> period_days(std::string_view period, std::int64_t today);

// The sheet seen by the formula engine: cells and the workbook's defined names.
class WsRes : public calc::Resolver {
 public:
  WsRes(const zaza::workbook::Workbook& book, const zaza::workbook::Sheet& sheet);
  calc::Value cell(std::uint32_t col, std::uint32_t row) const override;
  std::optional<calc::Corners> name(std::string_view name) const override;
  std::optional<calc::Pos> extent() const override;

 private:
  const zaza::workbook::Workbook& book_;
  const zaza::workbook::Sheet& sheet_;
  std::unordered_map<std::string, calc::Corners> names_;
};

}  // namespace dadedi_zod::sheet
