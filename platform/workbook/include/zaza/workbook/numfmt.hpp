// Number-format display: a SpreadsheetML number-format code applied to a number or a text, as a
// spreadsheet shows it (sections, conditions, colours, digits, grouping, percent, scientific,
// fractions, dates and times in the 1900 or 1904 system, text sections).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zaza::workbook {

// The built-in code of a format id 0..49 (en-US forms); "" for ids without one.
std::string_view builtin_format(std::uint32_t id);

struct Shown {
  std::string text;
  std::optional<std::string> color;  // the section's colour name as written ("Red", "Color 10")
};

// A number written with the code ("" or "General" is the General form).
Shown format_number(std::string_view code, double value, bool date1904 = false);
// A text written with the code's text section (the fourth, or a lone section holding "@");
// the text itself when the code has none.
std::string format_text(std::string_view code, std::string_view text);
// The General form: at most 11 characters, switching to scientific notation for large and
// tiny magnitudes.
std::string general_number(double value);
// True when the code's first section shows a date or a time.
bool is_date_format(std::string_view code);

// Serial day number to (year, month, day) in the 1900 system, keeping its leap-year bug
// (serial 60 is 1900-02-29, serial 0 is 1900-01-00).
struct Ymd {
  std::int64_t y = 1900;
  int m = 1, d = 0;
};
Ymd serial_date(std::int64_t serial);

}  // namespace zaza::workbook
