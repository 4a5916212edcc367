// Values, tokens, the parser and the evaluator: formulas against their display texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "sheet.hpp"

using namespace calc_test;
using dadedi_zod::calc::cmp;
using dadedi_zod::calc::cmp_val;
using dadedi_zod::calc::eval;
using dadedi_zod::calc::fmt_num;
using dadedi_zod::calc::parse_a1;
using dadedi_zod::calc::parse_addr;
using dadedi_zod::calc::parse_ref;

// Each formula is evaluated without a sheet of its own and compared by display text, so a numeric
// result is checked only as far as it is shown: 1/3 passes on ten decimals. Errors are compared by
// their code, and the code tells which stage gave up: a malformed number such as 1.2.3 is #NUM!, a
// broken expression such as 1+ is #VALUE!, and an unknown name is #NAME?.
TEST(CalcEval, FormulasShowTheirValues) {
  const Case cases[] = {
      {"1+2*3", "7"},
      {"(1+2)*3", "9"},
      {"2^3^2", "64"},  // ^ is left-associative
      {"-2^2", "4"},    // the prefix sign binds tighter than ^
      {"--3", "3"},
      {"1-2-3", "-4"},
      {"10%", "0.1"},
      {"50%%", "0.005"},
      {"-5%", "-0.05"},
      {"2^50%", "1.4142135624"},
      {"(1+2)%", "0.03"},
      {"1/3", "0.3333333333"},
      {"=1+1", "2"},
      {"1e3", "1000"},
      {".5", "0.5"},
      {"5.", "5"},
      {"true", "TRUE"},
      {"1=1=TRUE", "TRUE"},
      {"1&2", "12"},
      {"1/3&\"\"", "0.3333333333"},
      {"TRUE&\"\"", "TRUE"},
      {"\"a\"\"b\"", "a\"b"},
      {"\" 2 \"+1", "3"},
      {"TRUE+1", "2"},
      {"A9+1", "1"},  // an empty cell is 0
      {"0.1+0.2", "0.3"},
      {"2.50", "2.5"},
      {"-0", "0"},
      {"10^20", "100000000000000000000"},
      {"10^15", "1000000000000000"},
      {"10^-12", "0"},
      {"-10^-12", "0"},     // (-10)^-12
      {"0-10^-12", "-0"},   // a tiny negative keeps its sign in fixed notation
      {"(-10)^-12*-1", "-0"},
      {"(-8)^(1/3)", "NaN"},
      {"10^400", "inf"},
      {"-(10^400)", "-inf"},
      {"\"abc\"=\"ABC\"", "TRUE"},
      {"\"a\"<\"B\"", "TRUE"},
      {"\"5\"=5", "FALSE"},
      {"1<\"\"", "TRUE"},
      {"\"zzz\"<TRUE", "TRUE"},
      {"A9=\"\"", "FALSE"},
      {"A9=0", "TRUE"},
      {"A9=FALSE", "FALSE"},
      {"\"[\"<\"a\"", "FALSE"},  // folded to upper case, "[" comes after the letters
      {"1=2<>TRUE", "TRUE"},
      {"sum(1,2)", "3"},
      // errors
      {"1/0", "#DIV/0!"},
      {"1/-0", "#DIV/0!"},
      {"\"abc\"+1", "#VALUE!"},
      {"\"\"+1", "#VALUE!"},
      {"-\"x\"", "#VALUE!"},
      {"\"x\"%", "#VALUE!"},
      {"\"abc", "#VALUE!"},
      {"1.2.3", "#NUM!"},
      {"1e", "#NUM!"},
      {"1e+", "#NUM!"},
      {"1e5.5", "#VALUE!"},
      {"1 2", "#VALUE!"},
      {"Sheet1!A1", "#NAME?"},
      {"{1}", "#NAME?"},
      {"'a'", "#NAME?"},
      {"\xC3\xA9", "#NAME?"},
      {"A1:B", "#REF!"},
      {"A1:2", "#REF!"},
      {"A:A", "#VALUE!"},
      {"1:1", "#VALUE!"},
      {"SUM(1,)", "#VALUE!"},
      {"SUM(,1)", "#VALUE!"},
      {"SUM(1", "#VALUE!"},
      {"(1", "#VALUE!"},
      {"1+", "#VALUE!"},
      {"*1", "#VALUE!"},
      {" =1", "#VALUE!"},
      {"MyName", "#NAME?"},
      {"NOSUCHFN(1)", "#NAME?"},
      {"(1/0)+\"x\"", "#DIV/0!"},
      // empty formulas
      {"", ""},
      {"=", ""},
      {"   ", ""},
      {"=\xE3\x80\x80", ""},  // ideographic space is white space
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.formula), c.shown) << c.formula;
}

// When both operands are errors the left one is the result, so swapping A1 and B1 changes the
// code. A1=A1 gives #N/A although cmp calls two errors equal, so an operator must pass errors on
// before it compares. Block spans two columns and two rows and yields #VALUE!, not the #N/A held
// in its first cell.
TEST(CalcEval, CellsNamesAndErrorOrder) {
  Sheet s;
  s.set("A1", error("#N/A")).set("B1", error("#DIV/0!")).set("C3", num(7)).set("D1", txt("x"));
  s.define("Seven", "C3").define("Block", "A1:B2");
  const Case cases[] = {
      {"A1+B1", "#N/A"},
      {"B1+A1", "#DIV/0!"},
      {"$c$3", "7"},
      {"Seven*2", "14"},
      {"seven", "#NAME?"},  // names are passed as typed
      {"Block", "#VALUE!"},
      {"D1&C3", "x7"},
      {"A1=A1", "#N/A"},
      {"LOG10", ""},  // letters then digits: a cell, never a name
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.formula, s), c.shown) << c.formula;
}

// A range used where one value is needed shrinks to the cell it shares with the current cell's
// column, if it is a single row, or with its row, if it is a single column. A block in both
// directions has no such cell and gives #VALUE!.
TEST(CalcEval, RangesIntersectWithTheCurrentCell) {
  Sheet s;
  s.row("A1", {num(1), num(2), num(3), num(4), num(5)});
  // B1 is written a second time with the same 2, so the row above still reads 1 to 5.
  s.column("B1", {num(2), num(20), num(200), num(2000), num(20000), num(200000)});
  {
    // Positions are zero-based column, then row, so this is C6. The setting lasts for the
    // enclosing block; the checks after both blocks rely on it being gone.
    Here here(Pos{2, 5});
    EXPECT_EQ(show("A1:E1", s), "3");        // the cell (2,0)
    EXPECT_EQ(show("B1:B10", s), "200000");  // the cell (1,5)
    EXPECT_EQ(show("E1:A1", s), "3");        // corners in either order
    EXPECT_EQ(show("A1:B2", s), "#VALUE!");
    EXPECT_EQ(show("C1:C1", s), "3");  // one cell sharing the column
    // ROW and COLUMN count from 1, so the zero-based row 5 shows as 6.
    EXPECT_EQ(show("ROW()", s), "6");
    EXPECT_EQ(show("COLUMN()", s), "3");
  }
  {
    Here here(Pos{2, 5});
    std::string other;
    // The join has to come before the check, since the thread writes to a local captured by
    // reference.
    std::thread([&] { other = show("ROW()", s); }).join();
    EXPECT_EQ(other, "#VALUE!");  // the current cell belongs to its thread
  }
  EXPECT_EQ(show("A1:A3", s), "#VALUE!");  // no current cell
  EXPECT_EQ(show("ROW()", s), "#VALUE!");
  // With a reference as argument no current cell is needed; a range answers with its first row.
  EXPECT_EQ(show("ROW(B5:C9)", s), "5");
  EXPECT_EQ(show("COLUMN(C2)", s), "3");
}

// Text converts to a number only if the whole of it, apart from outer blanks, is one: separators,
// currency signs and hexadecimal are refused, while the words for infinity and NaN are accepted.
TEST(CalcEval, Conversions) {
  EXPECT_EQ(txt(" 2 ").as_num().value(), 2);
  EXPECT_EQ(txt("1,5").as_num().error(), "#VALUE!");
  EXPECT_EQ(txt("$5").as_num().error(), "#VALUE!");
  EXPECT_EQ(txt("0x10").as_num().error(), "#VALUE!");
  EXPECT_TRUE(std::isinf(txt("-Infinity").as_num().value()));
  EXPECT_TRUE(std::isnan(txt("nan").as_num().value()));
  EXPECT_EQ(txt("true").as_bool().value(), true);
  EXPECT_EQ(txt(" TRUE").as_bool().error(), "#VALUE!");  // no trimming
  // NaN is not zero, so it counts as true.
  EXPECT_EQ(num(std::nan("")).as_bool().value(), true);
  EXPECT_EQ(Value().as_text().value(), "");
  EXPECT_EQ(error("#N/A").as_text().error(), "#N/A");
  // An array converts through its first element, here 4, and rows may differ in length. An empty
  // array behaves like an empty value, and an error in first place comes through as that error.
  Value arr = Value::array({{num(4), txt("x")}, {num(5)}});
  EXPECT_EQ(arr.as_num().value(), 4);
  EXPECT_EQ(arr.display(), "4");
  EXPECT_EQ(Value::array({}).display(), "");
  EXPECT_EQ(Value::array({}).as_num().value(), 0);
  EXPECT_EQ(Value::array({{error("#N/A")}}).as_text().error(), "#N/A");
}

// Numbers are shown in fixed notation with at most ten decimals and without trailing zeros, so
// 1e-10 is the smallest power of ten that leaves a digit. A true negative zero loses its sign,
// while -1e-12 is rounded to zero and keeps it.
TEST(CalcEval, NumberText) {
  const std::pair<double, const char*> cases[] = {
      {3, "3"},
      {-3, "-3"},
      {2.5, "2.5"},
      {-0.0, "0"},
      {1.0 / 3, "0.3333333333"},
      {2.0 / 3, "0.6666666667"},
      {1e15, "1000000000000000"},
      {999999999999999, "999999999999999"},
      {-1e-12, "-0"},
      {1e-10, "0.0000000001"},
      {123456.789, "123456.789"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (auto [x, shown] : cases) EXPECT_EQ(fmt_num(x), shown) << x;
}

// cmp, behind the formula operators, ranks numbers before texts, texts before truth values and
// those before errors. cmp_val is a separate ordering with its own rules for empty values, NaN and
// letter case, so the two can't be swapped for each other.
TEST(CalcEval, Comparisons) {
  // Checking the type first keeps an error result from passing as FALSE.
  auto is = [](const Value& v, bool b) { return v.is_bool() && v.truth() == b; };
  EXPECT_TRUE(is(cmp("<", num(1), txt("")), true));
  EXPECT_TRUE(is(cmp("<", txt("zzz"), boolean(false)), true));
  EXPECT_TRUE(is(cmp("<", boolean(true), error("#N/A")), true));
  EXPECT_TRUE(is(cmp("=", error("#N/A"), error("#DIV/0!")), true));  // two errors are equal
  EXPECT_TRUE(is(cmp("=", Value(), num(0)), true));
  EXPECT_TRUE(is(cmp("<", txt("ab"), txt("abc")), true));
  // NaN has no order, so the comparison is an error here, whereas cmp_val treats it as a tie.
  EXPECT_EQ(cmp("=", num(std::nan("")), num(1)).display(), "#VALUE!");
  EXPECT_EQ(cmp("==", num(1), num(1)).display(), "#VALUE!");

  // The sort order: numbers, then texts (folded to lower case), then everything else.
  EXPECT_TRUE(cmp_val(num(5), txt("1")) < 0);
  EXPECT_TRUE(cmp_val(txt("b"), Value()) < 0);  // empty after texts, unlike cmp
  EXPECT_TRUE(cmp_val(num(std::nan("")), num(1)) == 0);
  // The underscore lies between the upper-case and lower-case letters in ASCII, so the direction
  // of folding decides this result.
  EXPECT_TRUE(cmp_val(txt("_"), txt("a")) < 0);  // "_" before letters, unlike cmp
  EXPECT_TRUE(cmp_val(boolean(false), boolean(true)) < 0);
  EXPECT_TRUE(cmp_val(boolean(true), error("#N/A")) == 0);
  EXPECT_TRUE(cmp_val(Value(), error("#N/A")) == 0);
}

// parse_addr drops a sheet prefix and returns two corners, the same one twice for a single cell.
// Positions are zero-based, column first, so B9 is {1, 8}.
TEST(CalcEval, Addresses) {
  EXPECT_EQ(parse_addr("Sheet1!$A$1:$B$9"), (Corners{{0, 0}, {1, 8}}));
  EXPECT_EQ(parse_addr("'My sheet'!C3"), (Corners{{2, 2}, {2, 2}}));
  EXPECT_EQ(parse_addr("  B2  "), (Corners{{1, 1}, {1, 1}}));
  EXPECT_EQ(parse_addr("B9:A1"), (Corners{{1, 8}, {0, 0}}));  // order as written
  EXPECT_EQ(parse_addr("A0"), std::nullopt);
  EXPECT_EQ(parse_addr("1A"), std::nullopt);
  EXPECT_EQ(parse_addr("A1:"), std::nullopt);

  EXPECT_EQ(parse_ref("$a$1"), (Pos{0, 0}));
  EXPECT_EQ(parse_ref("AA10"), (Pos{26, 9}));
  // XFD is 24*676 + 6*26 + 4 = 16384, index 16383.
  EXPECT_EQ(parse_ref("XFD1048576"), (Pos{16383, 1048575}));
  // The row number 2^32 - 1 is the largest accepted; one more is refused, unlike a column, which
  // saturates.
  EXPECT_EQ(parse_ref("A4294967295"), (Pos{0, 4294967294u}));
  EXPECT_EQ(parse_ref("A4294967296"), std::nullopt);
  EXPECT_EQ(parse_ref("A1.5"), std::nullopt);
  EXPECT_EQ(parse_a1("$A1"), std::nullopt);  // "$" only counts in references
  // A plus sign before the row digits is accepted, so this reads as A1.
  EXPECT_EQ(parse_a1("A+1"), (Pos{0, 0}));
  // Long letter runs saturate instead of wrapping round onto a real column.
  EXPECT_EQ(parse_ref("ZZZZZZZZZZZZ1")->first, 4294967294u);
  EXPECT_EQ(parse_ref("MWLQKWW1")->first, 4294967294u);  // 2^32 + 1 would wrap to column A
}
