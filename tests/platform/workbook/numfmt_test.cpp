// Number-format display: codes applied to numbers and texts as a spreadsheet shows them.
#include <gtest/gtest.h>

#include "zaza/workbook/numfmt.hpp"

using zaza::workbook::format_number;
using zaza::workbook::format_text;
using zaza::workbook::general_number;
using zaza::workbook::serial_date;

namespace {
// Checks the number-format functions directly, without a workbook: each takes a code, value or
// serial and its result is compared with a literal. format_number picks a section of the code and
// returns the text together with an optional colour, while format_text handles string cells.
// general_number covers the display used when no format is given, and serial_date the day count
// behind the date codes.
struct Case {
  const char* code;
  double value;
  const char* shown;
};
}  // namespace

TEST(NumFmt, NumbersAsShown) {
  const Case cases[] = {
      {"", 1234.5, "1234.5"},
      {"General", -0.5, "-0.5"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0", -0.2, "0"},
      {"0.00", 1.005, "1.01"},
      {"#,##0", 1234567, "1,234,567"},
      {"#,##0.00", -1234.5, "-1,234.50"},
      {"#,##0", 0, "0"},
      {"#,###", 0, ""},
      {"0%", 0.256, "26%"},
      {"0.00%", 0.25678, "25.68%"},
      {"0.00E+00", 1234567.891, "1.23E+06"},
      {"0.00E+00", 0.000123, "1.23E-04"},
      {"0.0E+0", 12.5, "1.3E+1"},
      {"##0.0E+0", 1500, "1.5E+3"},
      {"##0.0E+0", 15000, "15.0E+3"},
      {"\"$\"#,##0.00", 1234.5, "$1,234.50"},
      {"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)", -1234.5, "($1,234.50)"},
      {"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)", 1234.5, "$1,234.50 "},
      {"[$€-407]#,##0.00", 1234.5, "€1,234.50"},
      {"#,##0;-#,##0;\"zero\"", 0, "zero"},
      {"0;[Blue]-0", -5, "-5"},
      {"#,##0,", 12345678, "12,346"},
      {"#,##0.0,,\"M\"", 12345678, "12.3M"},
      {"(###) ###-####", 5551234567, "(555) 123-4567"},
      {"00000", 42, "00042"},
      {"0.0#", 3.5, "3.5"},
      {"0.0#", 3, "3.0"},
      {"0.##", 3, "3."},
      {"0.00;(0.00)", -7.25, "(7.25)"},
      {"[>=100][Green]0;[Red]0", 150, "150"},
      {"[>=100][Green]0;[Red]0", 50, "50"},
      {"# ?/?", 1.75, "1 3/4"},
      {"# ?/?", 0.75, " 3/4"},
      {"0 ?/?", 0.75, "0 3/4"},
      {"# ?\?/??", 3.14159, "3 14/99"},
      {"# ?\?/??", 2.3125, "2  5/16"},  // "?" holds its place with a space
      {"?/4", 2.5, "10/4"},
      {"# ?/?", 2, "2"},
      {"yyyy-mm-dd", 45292, "2024-01-01"},
      {"d/m/yyyy h:mm", 45292.75, "1/1/2024 18:00"},
      {"h:mm AM/PM", 45292.5, "12:00 PM"},
      {"h:mm AM/PM", 0.25, "6:00 AM"},
      {"[h]:mm:ss", 1.5, "36:00:00"},
      {"dddd, mmmm d, yyyy", 45306, "Monday, January 15, 2024"},
      {"ddd d mmm yy", 45306, "Mon 15 Jan 24"},
      {"mmmmm", 45306, "J"},
      {"yyyy-mm-dd", 59, "1900-02-28"},
      {"yyyy-mm-dd", 60, "1900-02-29"},  // the 1900 leap-year bug, kept
      {"yyyy-mm-dd", 61, "1900-03-01"},
      {"yyyy-mm-dd", 1, "1900-01-01"},
      {"m/d/yyyy", 0, "1/0/1900"},
      {"yyyy-mm-dd hh:mm:ss", 45292.999999, "2024-01-02 00:00:00"},
      {"mm:ss.0", 0.5 / 86400 + 1.0 / 1440, "01:00.5"},
      {"m/d/yyyy h:mm", 45292.3, "1/1/2024 7:12"},
      {"h:mm", 0.3, "7:12"},
      {"0.00", 1e15, "1000000000000000.00"},
      // Vietnamese currency forms as Excel writes them
      {"#,##0 [$\u20ab-42A]", 1234, "1,234 \u20ab"},
      {"_-* #,##0\\ _\u20ab_-;\\-* #,##0\\ _\u20ab_-;_-* \"-\"\\ _\u20ab_-;_-@\\ _-", -1234, "-1,234   "},
      {"_-* #,##0\\ _\u20ab_-;\\-* #,##0\\ _\u20ab_-;_-* \"-\"\\ _\u20ab_-;_-@\\ _-", 0, " -   "},
      {"#,##0\\ \\\u20ab", 5, "5 \u20ab"},
      {"[$-42A]dd/mm/yyyy", 45292, "01/01/2024"},
  };
  for (const Case& c : cases) {
    // A failure prints the code and value, and the loop goes on to the remaining rows.
    EXPECT_EQ(format_number(c.code, c.value).text, c.shown) << c.code << " " << c.value;
  }
}

TEST(NumFmt, SectionColours) {
  EXPECT_EQ(format_number("[Red]0;[Blue]0", 3).color, "Red");
  // Of two sections the second takes negative numbers, so -3 gets its colour.
  EXPECT_EQ(format_number("[Red]0;[Blue]0", -3).color, "Blue");
  EXPECT_EQ(format_number("0", 3).color, std::nullopt);
  // The bracketed name comes back as written, without being resolved to an actual colour.
  EXPECT_EQ(format_number("[Color 10]0", 3).color, "Color 10");
}

TEST(NumFmt, GeneralFitsElevenCharacters) {
  // The sign and the decimal point count towards the eleven: 1/3 keeps nine decimals, -1/3 only
  // eight. 12345678901 just fits, while one more digit switches to an exponent with the mantissa
  // cut to 1.23457.
  const std::pair<double, const char*> cases[] = {
      {0, "0"},           {1.0 / 3, "0.333333333"}, {-1.0 / 3, "-0.33333333"},
      {123456789012, "1.23457E+11"}, {12345678901, "12345678901"}, {1.23456789, "1.23456789"},
      {1e20, "1E+20"},    {1e-10, "1E-10"},          {0.1 + 0.2, "0.3"},
      {-1234.5, "-1234.5"},
  };
  for (auto [v, s] : cases) EXPECT_EQ(general_number(v), s) << v;
}

TEST(NumFmt, TextSections) {
  // The fourth section applies to text, and "@" is where the text goes.
  EXPECT_EQ(format_text("0;0;0;\"<\"@\">\"", "x"), "<x>");
  EXPECT_EQ(format_text("@", "x"), "x");
  EXPECT_EQ(format_text("\"pre \"@", "x"), "pre x");
  // A code with no text section or "@" leaves the text unchanged.
  EXPECT_EQ(format_text("0.00", "x"), "x");
  EXPECT_EQ(format_text("", "x"), "x");
}

TEST(NumFmt, SerialDates) {
  struct D {
    std::int64_t serial, y;
    int m, d;
  };
  // Serial 60 is a February 29 that 1900 never had, so later serials run one ahead of the true day
  // count. The rows at 59, 60 and 61 pin both sides of that step, and 2958465 is the last day of
  // year 9999.
  const D cases[] = {{1, 1900, 1, 1}, {59, 1900, 2, 28}, {60, 1900, 2, 29}, {61, 1900, 3, 1},
                     {45292, 2024, 1, 1}, {2958465, 9999, 12, 31}, {36526, 2000, 1, 1}};
  for (const D& c : cases) {
    auto r = serial_date(c.serial);
    EXPECT_EQ(r.y, c.y) << c.serial;
    EXPECT_EQ(r.m, c.m) << c.serial;
    EXPECT_EQ(r.d, c.d) << c.serial;
  }
}
