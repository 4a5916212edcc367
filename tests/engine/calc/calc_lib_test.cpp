// The function library: dispatch of every built-in name, and each family against the values a
// spreadsheet user expects, edge values included.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "calc/calc_fns.hpp"
#include "sheet.hpp"

using namespace calc_test;
using dadedi_zod::calc::eval;

namespace {

// A1:A5 1..5, B1:B5 2,4,6,8,10, C1:C4 texts and blanks, D1:D3 criteria data.
Sheet numbers() {
  // Built afresh on each call, so a test can add cells or names to its copy without disturbing the
  // others.
  Sheet s;
  s.column("A1", {num(1), num(2), num(3), num(4), num(5)});
  // B is twice A throughout, which gives the regression tests exact answers: slope 2, intercept 0,
  // correlation 1.
  s.column("B1", {num(2), num(4), num(6), num(8), num(10)});
  // "apple" stands in rows 1 and 4, so it selects 10 and 40 from column D: average 25, minimum 10,
  // maximum 40. The blank in C3 separates counting values from counting cells.
  s.column("C1", {txt("apple"), txt("Pear"), Value::empty(), txt("apple")});
  // One row shorter than A and B on purpose of the lookups: a match on the fifth row of A1:A5 has
  // no partner in D1:D4.
  s.column("D1", {num(10), num(20), num(30), num(40)});
  return s;
}

}  // namespace

// Every built-in, called with arguments it accepts, is found by the dispatch.
TEST(CalcLib, EveryBuiltinNameIsDispatched) {
  Sheet s = numbers();
  // Cash flows need a change of sign for a rate of return to exist; -100 followed by 110 gives 10
  // %.
  s.column("E1", {num(-100), num(110)});
  // Sorted by length of name and then by alphabet, which makes a gap or a duplicate easy to spot.
  // Keep the order when adding a call.
  const char* calls[] = {
      "N(1)", "T(\"a\")", "FV(0.1,2,-1)", "IF(1,2)", "LN(2)", "NA()", "OR(1)", "PI()",
      "PV(0.1,2,-1)", "ABS(-1)", "AND(1)", "COS(0)", "COT(1)", "DAY(1)", "EXP(1)", "GCD(4,6)",
      "IFS(1,2)", "INT(1.5)", "IRR(E1:E2)", "LCM(4,6)", "LEN(\"a\")", "LOG(8,2)", "MAX(1)",
      "MID(\"abc\",1,1)", "MIN(1)", "MOD(5,3)", "NOT(0)", "NPV(0.1,1)", "ODD(2)", "PMT(0.1,2,1)",
      "ROW(A1)", "SIN(0)", "SUM(1)", "TAN(0)", "VAR(1,2)", "ACOS(1)", "ASIN(1)", "ATAN(1)",
      "CHAR(65)", "CODE(\"A\")", "COSH(0)", "DATE(2024,1,1)", "EVEN(1)", "FACT(3)",
      "FIND(\"b\",\"abc\")", "HOUR(0.5)", "ISNA(1)", "LEFT(\"ab\")", "MAXA(1)", "MINA(1)",
      "MIRR(E1:E2,0.1,0.1)", "MODE(1,1)", "NPER(0.1,-1,5)", "RANK(1,A1:A5)", "RATE(2,-1,1.8)",
      "REPT(\"a\",2)", "SIGN(-2)", "SINH(0)", "SORT(A1:A5)", "SQRT(4)", "TANH(0)",
      "TEXT(1,\"0\")", "TIME(1,0,0)", "TRIM(\" a \")", "TRUE()", "VARP(1,2)", "YEAR(1)",
      "ACOSH(1)", "ASINH(1)", "ATAN2(1,1)", "ATANH(0.5)", "CLEAN(\"a\")", "COUNT(A1:A5)",
      "DEVSQ(1,2)", "EDATE(1,1)", "EXACT(\"a\",\"a\")", "FALSE()", "FLOOR(7,2)",
      "INDEX(A1:A5,1)", "ISERR(1)", "ISODD(1)", "ISREF(A1)", "LARGE(A1:A5,1)", "LOG10(10)",
      "LOWER(\"A\")", "MATCH(2,A1:A5,0)", "MONTH(1)", "POWER(2,3)",
      "QUERY(A1:A5,\"select A\")", "RIGHT(\"ab\")", "ROMAN(4)", "ROUND(1.5,0)",
      "SLOPE(B1:B5,A1:A5)", "SMALL(A1:A5,1)", "STDEV(1,2)", "SUMIF(A1:A5,\">1\")",
      "SUMSQ(1,2)", "TRUNC(1.5)", "UPPER(\"a\")", "VALUE(\"1\")", "ARABIC(\"IV\")",
      "AVEDEV(1,2)", "CHOOSE(1,2)", "COLUMN(B1)", "COMBIN(4,2)", "CONCAT(\"a\",\"b\")",
      "CORREL(A1:A5,B1:B5)", "COUNTA(A1:A5)", "DOLLAR(1)", "FILTER(A1:A5,A1:A5>2)",
      "ISEVEN(2)", "ISTEXT(\"a\")", "LOOKUP(2,A1:A5)", "MAXIFS(A1:A5,A1:A5,\">1\")",
      "MEDIAN(1,2)", "MINIFS(A1:A5,A1:A5,\">1\")", "MINUTE(0.5)", "MROUND(5,2)",
      "OFFSET(A1,1,0)", "PROPER(\"ab\")", "SEARCH(\"b\",\"abc\")", "SECOND(0.5)", "SQRTPI(1)",
      "STDEVP(1,2)", "SUMIFS(A1:A5,A1:A5,\">1\")", "SWITCH(1,1,2)", "UNIQUE(A1:A5)",
      "ADDRESS(1,1)", "AVERAGE(1,2)", "CEILING(7,2)", "COUNTIF(A1:A5,1)", "DATEDIF(1,40,\"D\")",
      "DAYS360(1,40)", "DEGREES(1)", "EOMONTH(1,1)", "GEOMEAN(1,2)", "HARMEAN(1,2)",
      "HLOOKUP(2,B1:B5,1)", "IFERROR(1,2)", "ISBLANK(A9)", "ISERROR(1)", "PEARSON(A1:A5,B1:B5)",
      "PRODUCT(2,3)", "RADIANS(1)", "RANK.EQ(1,A1:A5)", "REPLACE(\"abc\",1,1,\"x\")",
      "ROUNDUP(1.1,0)", "SUMXMY2(A1:A5,B1:B5)", "VLOOKUP(2,A1:B5,2)", "WEEKDAY(1)",
      "WORKDAY(1,1)", "XLOOKUP(2,A1:A5,B1:B5)", "COUNTIFS(A1:A5,\">1\")", "ISNUMBER(1)",
      "QUARTILE(A1:A5,1)", "QUOTIENT(7,2)", "SUBTOTAL(9,A1:A5)", "SUMX2MY2(A1:A5,B1:B5)",
      "SUMX2PY2(A1:A5,B1:B5)", "TEXTJOIN(\",\",1,A1:A5)", "AVERAGEIF(A1:A5,\">1\")",
      "INTERCEPT(B1:B5,A1:A5)", "ISLOGICAL(1)", "ISNONTEXT(1)", "ROUNDDOWN(1.5,0)",
      "AVERAGEIFS(A1:A5,A1:A5,\">1\")", "ERROR.TYPE(1/0)", "PERCENTILE(A1:A5,0.5)",
      "SUBSTITUTE(\"a\",\"a\",\"b\")", "SUMPRODUCT(A1:A5,B1:B5)", "CONCATENATE(\"a\",1)",
      "NETWORKDAYS(1,10)", "QUARTILE.INC(A1:A5,1)", "PERCENTILE.INC(A1:A5,0.5)",
  };
  // Catches a call lost from the list by accident. The number has to change together with the
  // list.
  EXPECT_EQ(std::size(calls), 174u);
  for (const char* f : calls) {
    Value v = eval(f, s);
    // Only #NAME? counts as a failure, because it means that the name was not found. NA() rightly
    // gives an error and still passes. The values themselves are checked by the tests below.
    EXPECT_FALSE(v.is_error() && v.error_text() == "#NAME?") << f;
  }
  // Names are exact: no prefix, no extra letters, no lower case past the parser.
  EXPECT_EQ(show("SUMM(1)"), "#NAME?");
  EXPECT_EQ(show("RANK.AVG(1,A1)"), "#NAME?");
  // The lower-case sum on the next line works, so the error here comes from the name today and not
  // from its case.
  EXPECT_EQ(show("today()"), "#NAME?");
  EXPECT_EQ(show("sum(1,2)"), "3");
}

TEST(CalcLib, MathematicsAndRounding) {
  // MOD takes the sign of the divisor: MOD(-1,3) is -1 + 3 = 2 and MOD(1,-3) is 1 - 3 = -2. ATAN2
  // takes x before y, the reverse of the C function, so ATAN2(0,1) is a quarter turn. Halves round
  // away from zero, and so do ODD and EVEN. GCD drops fractions and signs: 12, 18 and -8.5 are
  // taken as 12, 18 and 8, giving 2. 170! is the last factorial a double can hold, hence inf for
  // 171.
  expect_all(Sheet(), {
      {"MOD(-1,3)", "2"}, {"MOD(1,-3)", "-2"}, {"MOD(1,0)", "#NUM!"},
      {"ATAN2(1,0)", "0"}, {"ATAN2(0,1)", "1.5707963268"},
      {"ROUND(2.5,0)", "3"}, {"ROUND(-2.5,0)", "-3"}, {"ROUND(1234,-2)", "1200"},
      {"ROUND(1.005,2)", "1"},  // 1.005 is 1.00499… in binary
      {"ROUNDUP(-1.1,0)", "-2"}, {"ROUNDUP(1.21,1)", "1.3"}, {"TRUNC(-1.9)", "-1"},
      {"ROUNDDOWN(1.99,1)", "1.9"}, {"ROUND(2.5)", "3"},
      {"ODD(0)", "1"}, {"ODD(-2)", "-3"}, {"EVEN(-3)", "-4"}, {"EVEN(0)", "0"}, {"EVEN(2.1)", "4"},
      {"FACT(3.9)", "6"}, {"FACT(0)", "1"}, {"FACT(-1)", "#NUM!"}, {"FACT(171)", "inf"},
      {"COMBIN(4,5)", "#NUM!"}, {"COMBIN(5,0)", "1"},
      {"GCD()", "0"}, {"LCM()", "1"}, {"GCD(12,18,-8.5)", "2"}, {"LCM(4,6,0)", "0"},
      {"LCM(4,6)", "12"}, {"SQRT(-1)", "#NUM!"}, {"LN(0)", "#NUM!"}, {"LOG(100)", "2"},
      {"LOG(8,2)", "3"}, {"SIGN(-0.5)", "-1"}, {"SIGN(0)", "0"}, {"INT(-1.5)", "-2"},
      {"ATANH(0.5)", "0.5493061443"}, {"DEGREES(PI())", "180"}, {"SQRTPI(1)", "1.7724538509"},
      {"ABS(\"x\")", "#VALUE!"}, {"POWER(2,0.5)", "1.4142135624"},
  });
}

TEST(CalcLib, AggregatesAndStatistics) {
  Sheet s = numbers();
  // Both 2 and 1 occur twice. MODE must give the one met first, 2; picking the smallest would give
  // 1.
  s.column("F1", {num(2), num(1), num(1), num(2)});
  // Quantiles interpolate between sorted values: PERCENTILE(A1:A4,0.3) sits at 0.3 * 3 = 0.9 past
  // the first value, so 1.9. A SUBTOTAL code above 100 acts here like the code less 100. The eight
  // STDEV values have mean 5 and squared deviations summing to 32, so the population form is
  // sqrt(32/8) = 2 and the sample form sqrt(32/7). COUNTA(C1:C4,1/0) is 4 since three texts and
  // the error count, but the blank does not. D9:D13 is blank, which leaves SLOPE no pairs to work
  // on.
  expect_all(s, {
      {"SUM()", "0"}, {"PRODUCT()", "1"}, {"AVERAGE()", "#DIV/0!"}, {"MIN()", "0"}, {"MINA()", "0"},
      {"SUBTOTAL(109,A1:A3)", "6"}, {"SUBTOTAL(9,A1:A3)", "6"}, {"SUBTOTAL(1,A1:A5)", "3"},
      {"SUBTOTAL(12,A1)", "#VALUE!"}, {"SUBTOTAL(0,A1)", "#VALUE!"}, {"SUBTOTAL(104,B1:B5)", "10"},
      {"QUARTILE(A1:A5,1.5)", "2.5"}, {"QUARTILE(A1:A5,5)", "#NUM!"}, {"QUARTILE(A1:A5,4)", "5"},
      {"PERCENTILE(A1:A4,0.3)", "1.9"}, {"PERCENTILE(A1:A5,1.1)", "#NUM!"},
      {"PERCENTILE(C1:C4,0.5)", "#NUM!"},
      {"RANK(3,A1:A4)", "2"}, {"RANK(3,A1:A4,1)", "3"}, {"RANK(9,A1:A4)", "#N/A"},
      {"RANK(3,A1:A4,\"x\")", "2"},  // an unreadable order is descending
      {"MODE(1,2,3)", "#N/A"}, {"MODE(2,1,1,2)", "2"}, {"MODE(F1:F4)", "2"},
      {"MEDIAN(A1:A4)", "2.5"}, {"MEDIAN(5,1,3)", "3"}, {"MEDIAN()", "#NUM!"},
      {"LARGE(A1:A5,2)", "4"}, {"SMALL(A1:A5,2)", "2"}, {"LARGE(A1:A5,0)", "#NUM!"},
      {"SMALL(A1:A5,6)", "#NUM!"},
      {"VAR(A1:A5)", "2.5"}, {"VARP(A1:A5)", "2"}, {"STDEV(2,4,4,4,5,5,7,9)", "2.1380899353"},
      {"STDEVP(2,4,4,4,5,5,7,9)", "2"}, {"VAR(1)", "#DIV/0!"}, {"VARP()", "#DIV/0!"},
      {"AVEDEV(A1:A5)", "1.2"}, {"AVEDEV()", "#NUM!"}, {"DEVSQ(A1:A5)", "10"}, {"DEVSQ()", "0"},
      {"GEOMEAN(2,8)", "4"}, {"GEOMEAN(1,0)", "#NUM!"}, {"HARMEAN(1,2,4)", "1.7142857143"},
      {"SLOPE(B1:B5,A1:A5)", "2"}, {"INTERCEPT(B1:B5,A1:A5)", "0"},
      {"CORREL(A1:A5,B1:B5)", "1"}, {"PEARSON(B1:B5,A1:A5)", "1"},
      {"SLOPE(A1:A5,D9:D13)", "#DIV/0!"}, {"SLOPE(A1)", "#VALUE!"},
      {"SUMPRODUCT(A1:A3,B1:B3)", "28"}, {"SUMPRODUCT(A1:A3,B1:B2)", "#VALUE!"},
      {"SUMPRODUCT()", "#VALUE!"}, {"SUMSQ(3,4)", "25"},
      {"COUNT(A1:A5,\"x\",1)", "6"}, {"COUNTA(C1:C4,1/0)", "4"}, {"MAX(A1:A5,-1)", "5"},
  });
}

TEST(CalcLib, ConditionalAggregates) {
  Sheet s = numbers();
  // All criteria must hold on the same row: "apple" with A above 1 leaves row 4 alone, so 40. In
  // the shorter-range case row 1 fails as 2 is not above 2, row 2 adds 20 and row 3 adds 30,
  // giving 50. When nothing matches, an average is #DIV/0! but MINIFS gives 0. A range left
  // without a criterion is dropped, yet SUMIFS with no pair at all is an error.
  expect_all(s, {
      {"COUNTIF(C1:C4,\"apple\")", "2"},
      {"AVERAGEIF(A1:A5,\">2\")", "4"},
      {"AVERAGEIF(C1:C4,\"apple\",D1:D4)", "25"},
      {"AVERAGEIF(A1:A5,\">9\")", "#DIV/0!"},
      {"AVERAGEIF(A1)", "#VALUE!"},
      {"SUMIFS(D1:D4,C1:C4,\"apple\",A1:A4,\">1\")", "40"},
      {"COUNTIFS(A1:A5,\">1\",B1:B5,\"<10\")", "3"},
      {"AVERAGEIFS(D1:D4,A1:A4,\">2\")", "35"},
      {"AVERAGEIFS(D1:D4,A1:A4,\">9\")", "#DIV/0!"},
      // the second range is shorter: the third row is left to the first criterion
      {"SUMIFS(D1:D3,A1:A3,\">0\",B1:B2,\">2\")", "50"},
      {"COUNTIFS(A1:A5,\">1\",B1:B5)", "4"},  // a range without its criterion is ignored
      {"SUMIFS(D1:D4)", "#VALUE!"},
      {"MAXIFS(D1:D4,C1:C4,\"apple\")", "40"},
      {"MINIFS(D1:D4,C1:C4,\"apple\")", "10"},
      {"MINIFS(D1:D4,C1:C4,\"kiwi\")", "0"},
      {"MAXIFS(D1:D4,C1:C4)", "40"},
  });
}

TEST(CalcLib, Logic) {
  Sheet s = numbers();
  // Errors surface only from arguments that matter: IF(0,1/0,2) is 2, and AND(0,1/0) is settled by
  // the 0, while OR(0,1/0) still needs its second argument and so fails. Texts in a range are
  // passed over, but a range of nothing else leaves OR without a truth value, hence #VALUE!. An
  // unpaired last argument of SWITCH is its default. CHOOSE cuts 2.9 down to 2.
  expect_all(s, {
      {"IF(1,\"x\")", "x"}, {"IF(0,\"x\")", "FALSE"}, {"IF(\"maybe\",1,2)", "#VALUE!"},
      {"IF(\"true\",1,2)", "1"}, {"IF(0,1/0,2)", "2"}, {"IF(TRUE)", "#VALUE!"},
      {"IFS(0,1,1,2)", "2"}, {"IFS(0,1)", "#N/A"}, {"IFS(1)", "#N/A"}, {"IFS(\"x\",1)", "#VALUE!"},
      {"IFERROR(1/0,\"alt\")", "alt"}, {"IFERROR(5,1/0)", "5"},
      {"SWITCH(2,1,\"x\",2,\"y\")", "y"}, {"SWITCH(3,1,\"x\")", "#N/A"},
      {"SWITCH(3,1,\"x\",\"y\")", "y"}, {"SWITCH(\"A\",\"a\",1)", "1"},
      {"CHOOSE(0,1,2)", "#VALUE!"}, {"CHOOSE(3,1,2)", "#VALUE!"}, {"CHOOSE(2.9,1,2)", "2"},
      {"AND()", "#VALUE!"}, {"AND(\"x\")", "#VALUE!"}, {"OR(0,1/0)", "#DIV/0!"},
      {"AND(0,1/0)", "FALSE"}, {"AND(A1:A5)", "TRUE"}, {"OR(C1:C4)", "#VALUE!"},
      {"OR(0,C1:C4,1)", "TRUE"}, {"NOT(1)", "FALSE"}, {"TRUE(1/0)", "TRUE"},
  });
}

TEST(CalcLib, LookupAndReference) {
  Sheet s = numbers();
  s.define("Tbl", "A1:B5");
  {
    // Column 3 and row 6 count from 0, so the formula stands in D7. The inner block ends this
    // position before the table below, which expects ROW() to fail when no cell is set.
    Here here(Pos{3, 6});
    EXPECT_EQ(show("ROW()", s), "7");
    EXPECT_EQ(show("COLUMN()", s), "4");
  }
  // Approximate lookups take the last key not above the one sought: 3.5 finds 3 and gives 6.
  // XLOOKUP is exact unless told otherwise, so 9 is not found. A result of several cells shows its
  // top left one: OFFSET(A1:A3,2,1) is B3:B5 and shows 6, and INDEX(A1:B5,0,0) shows 1. HLOOKUP
  // searches only the first row of B1:B5, which is the single cell 2.
  expect_all(s, {
      {"VLOOKUP(3,A1:B5,2,FALSE)", "6"}, {"VLOOKUP(3.5,A1:B5,2)", "6"},
      {"VLOOKUP(3,A1:B5,0)", "#REF!"}, {"VLOOKUP(3,A1:B5,3)", "#REF!"},
      {"VLOOKUP(9.5,A1:B5,2,FALSE)", "#N/A"}, {"VLOOKUP(0,A1:B5,2)", "#N/A"},
      {"VLOOKUP(3,Tbl,2,\"x\")", "6"},  // an unreadable flag is approximate
      {"VLOOKUP(3,5,2)", "#REF!"}, {"HLOOKUP(4,B1:B5,1)", "2"},
      {"LOOKUP(3.5,A1:A5,D1:D4)", "30"}, {"LOOKUP(5,A1:A5,D1:D4)", "#N/A"},
      {"LOOKUP(4,A1:A5)", "4"}, {"LOOKUP(4,9)", "#N/A"},
      {"XLOOKUP(4,A1:A5,B1:B5)", "8"}, {"XLOOKUP(9,A1:A5,B1:B5)", "#N/A"},
      {"XLOOKUP(9,A1:A5,B1:B5,\"none\")", "none"}, {"XLOOKUP(5,A1:A5,D1:D4)", "#REF!"},
      {"MATCH(3,A1:A5)", "3"}, {"MATCH(3,A1:A5,\"x\")", "3"}, {"MATCH(7,B1:B5,0)", "#N/A"},
      {"INDEX(A1:A5,2,9)", "#REF!"}, {"INDEX(A1:B5,0,0)", "1"}, {"INDEX(A1:B5,6,1)", "#REF!"},
      {"INDEX(A1:B5,2,2)", "4"}, {"INDEX(Tbl,5,2)", "10"}, {"INDEX(5,1)", "#REF!"},
      {"OFFSET(B2,-1,-1)", "1"}, {"OFFSET(A1,-1,0)", "#REF!"}, {"OFFSET(A1,0,0,2,1)", "#VALUE!"},
      {"OFFSET(A1:A3,2,1)", "6"}, {"OFFSET(Tbl,0,0)", "#VALUE!"}, {"OFFSET()", "#VALUE!"},
      {"ROW()", "#VALUE!"}, {"ROW(B5:C9)", "5"}, {"COLUMN(C2)", "3"}, {"ROW(Tbl)", "#VALUE!"},
  });
  Sheet row;
  row.row("A1", {txt("a"), txt("b"), txt("c"), txt("d"), txt("e")});
  // With one index on a range one row high, the index counts columns; taken as a row, 3 would lie
  // outside the range.
  EXPECT_EQ(show("INDEX(A1:E1,3)", row), "c");
}

// An OFFSET of several cells is the range the enclosing function reads. The values are
// LibreOffice's for the same workbook (its invalid-argument error saved as "#VALUE!").
TEST(CalcLib, OffsetGivesItsRangeToTheFunctionAround) {
  Sheet s;
  // E1 supplies a column offset to the first formula, so the range is known only during
  // evaluation: one column right of A1 and two wide is B1:C1, 2 + 3 = 5.
  s.row("A1", {num(1), num(2), num(3), num(4), num(1)});
  s.row("A2", {num(10), num(20), num(30), num(40), num(2)});
  // Units, tens and hundreds sit in separate rows, so a sum tells which rows were read: 550 is 20
  // + 30 + 200 + 300, the block B2:C3.
  s.row("A3", {num(100), num(200), num(300), num(400), num(0)});
  s.define("Tbl", "A2:B3");
  // A size left out comes from the base range: OFFSET(A1:B2,1,1) stays two by two, and
  // OFFSET(A1,0,0,2) stays one column wide, 1 + 10 = 11. COUNTA of a move off the sheet is 1
  // because the error itself is counted as one value, where SUM passes the error on.
  expect_all(s, {
      {"SUM(OFFSET(A1,0,E1,1,2))", "5"}, {"SUM(OFFSET(A1,1,0,2,3))", "660"},
      {"SUM(OFFSET(A1:B2,1,1))", "550"}, {"SUM(OFFSET(A1:B2,0,0,1,1))", "1"},
      {"SUM(OFFSET(A1,0,0,2))", "11"}, {"SUM(OFFSET(OFFSET(A1,1,1),0,0,2,2))", "550"},
      {"SUM(OFFSET(Tbl,0,1))", "550"}, {"AVERAGE(OFFSET(A1,0,0,1,4))", "2.5"},
      {"COUNT(OFFSET(A1,0,0,3,1))", "3"}, {"COUNTA(OFFSET(A1,0,3,3,2))", "6"},
      {"MAX(OFFSET(A1,0,0,3,4))", "400"},
      {"SUMPRODUCT(OFFSET(A1,0,0,1,3),OFFSET(A2,0,0,1,3))", "140"},
      {"INDEX(OFFSET(A1,0,0,3,4),2,3)", "30"}, {"SUMIF(OFFSET(A1,0,0,1,4),\">2\")", "7"},
      {"COUNTIF(OFFSET(A1,0,0,3,4),\">=20\")", "7"}, {"MATCH(30,OFFSET(A1,1,0,1,4),0)", "3"},
      {"VLOOKUP(10,OFFSET(A1,1,0,2,4),3,0)", "30"},
      // a size below one, a move off the sheet and a failing argument stay errors inside a function
      {"SUM(OFFSET(A1,0,0,0,1))", "#VALUE!"}, {"SUM(OFFSET(A1,0,0,-1,1))", "#VALUE!"},
      {"SUM(OFFSET(A1,-1,0,2,1))", "#REF!"}, {"SUM(OFFSET(A1,0,1/0,1,2))", "#DIV/0!"},
      {"COUNTA(OFFSET(A1,-1,0,2,1))", "1"}, {"SUM(OFFSET(Nowhere,0,0,1,2))", "#VALUE!"},
      // where one value is asked for, a written size above one is still refused
      {"OFFSET(A1,0,0,1,2)", "#VALUE!"}, {"OFFSET(A1,0,0,0,1)", "#VALUE!"},
  });
}

TEST(CalcLib, Information) {
  Sheet s = numbers();
  // Gives the information functions a truth value read from a cell; N turns it into 1.
  s.set("E1", boolean(true));
  // Comparing with the count from just before the call leaves out reads made earlier. ISREF has to
  // decide from the form of its argument, without fetching the cell.
  long before = s.reads;
  EXPECT_EQ(show("ISREF(A1)", s), "TRUE");
  EXPECT_EQ(s.reads, before);  // not read
  // ISERR leaves out #N/A, which ISERROR includes. A FILTER that keeps no row has error type 8.
  // Blank and empty text differ: ISBLANK("") is FALSE, while the blank A9 counts as non-text. N
  // does not convert texts, so N("7") is 0, but both N and T pass errors through. ISEVEN drops the
  // fraction first, taking -2.5 as -2.
  expect_all(s, {
      {"ISERR(NA())", "FALSE"}, {"ISERROR(NA())", "TRUE"}, {"ISNA(NA())", "TRUE"},
      {"ISNA(1/0)", "FALSE"}, {"ERROR.TYPE(1/0)", "2"}, {"ERROR.TYPE(1)", "#N/A"},
      {"ERROR.TYPE(NA())", "7"}, {"ERROR.TYPE(FILTER(A1:A2,A1:A2>9))", "8"},
      {"ISBLANK(A9)", "TRUE"}, {"ISBLANK(\"\")", "FALSE"}, {"ISNUMBER(A1)", "TRUE"},
      {"ISTEXT(C1)", "TRUE"}, {"ISNONTEXT(A9)", "TRUE"}, {"ISLOGICAL(E1)", "TRUE"},
      {"ISREF(Tbl)", "FALSE"}, {"ISREF(1)", "FALSE"}, {"ISEVEN(-2.5)", "TRUE"},
      {"ISODD(3)", "TRUE"}, {"ISEVEN(\"x\")", "#VALUE!"},
      {"N(E1)", "1"}, {"N(\"7\")", "0"}, {"N(1/0)", "#DIV/0!"}, {"N(A1)", "1"},
      {"T(C1)", "apple"}, {"T(1)", ""}, {"T(NA())", "#N/A"}, {"NA(1)", "#N/A"},
  });
}
