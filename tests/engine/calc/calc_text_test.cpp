// Text, date and time, and financial functions, the TEXT and DOLLAR formats, ROMAN and ADDRESS,
// the bounds on work that follows an argument, and formulas in document tables.
#include <gtest/gtest.h>

#include <cmath>

#include "calc/calc_fns.hpp"
#include "sheet.hpp"

using namespace calc_test;
using dadedi_zod::calc::eval;
using dadedi_zod::calc::eval_table_formula;
using dadedi_zod::calc::excel_serial;
using dadedi_zod::calc::fmt_num;
using dadedi_zod::calc::serial_to_ymd;

TEST(CalcText, TextFunctions) {
  Sheet s;
  s.column("A1", {txt("a"), Value::empty(), txt(""), num(1.5)});
  expect_all(s, {
      {"MID(\"abc\",0,2)", "ab"}, {"MID(\"abc\",5,1)", ""}, {"MID(\"abc\",2,9)", "bc"},
      {"LEFT(\"abc\",-1)", ""}, {"RIGHT(\"abc\",5)", "abc"}, {"LEFT(\"abc\")", "a"},
      {"RIGHT(\"h\xC3\xA9llo\",4)", "\xC3\xA9llo"}, {"LEN(\"h\xC3\xA9llo\")", "5"},
      {"LEN(1/4)", "4"}, {"MID(\"abc\",1)", "#VALUE!"},
      {"FIND(\"b\",\"abc\")", "2"}, {"FIND(\"B\",\"abc\")", "#VALUE!"},
      {"SEARCH(\"B\",\"abc\")", "2"}, {"FIND(\"\",\"abc\")", "1"},
      {"SEARCH(\"\xC3\x89\",\"caf\xC3\xA9\")", "4"}, {"FIND(\"*\",\"a*b\")", "2"},
      {"SUBSTITUTE(\"aaa\",\"a\",\"b\")", "bbb"}, {"SUBSTITUTE(\"aaa\",\"a\",\"b\",2)", "aba"},
      {"SUBSTITUTE(\"aaa\",\"a\",\"b\",0)", "#VALUE!"}, {"SUBSTITUTE(\"aaa\",\"\",\"b\")", "aaa"},
      {"SUBSTITUTE(\"aaa\",\"a\",\"b\",4)", "aaa"}, {"SUBSTITUTE(\"aaaa\",\"aa\",\"b\")", "bb"},
      {"REPLACE(\"abcdef\",2,3,\"X\")", "aXef"}, {"REPLACE(\"abc\",0,1,\"X\")", "Xbc"},
      {"REPT(\"ab\",3)", "ababab"}, {"REPT(\"ab\",-1)", ""}, {"TRIM(\"  a   b  \")", "a b"},
      {"CLEAN(CHAR(7)&\"a\"&CHAR(10))", "a"},
      {"UPPER(\"stra\xC3\x9F" "e\")", "STRASSE"}, {"LOWER(\"\xC3\x89T\xC3\x89\")", "\xC3\xA9t\xC3\xA9"},
      {"UPPER(\"vi\xE1\xBB\x87t\")", "VI\xE1\xBB\x86T"},
      {"PROPER(\"hello wORLD 2nd\")", "Hello World 2Nd"},
      {"PROPER(\"\xC4\x91\xC3\xA0 n\xE1\xBA\xB5ng\")", "\xC4\x90\xC3\xA0 N\xE1\xBA\xB5ng"},
      {"EXACT(\"a\",\"A\")", "FALSE"}, {"EXACT(1,\"1\")", "TRUE"}, {"EXACT(\"a\")", "#VALUE!"},
      {"CHAR(65)", "A"}, {"CHAR(55296)", "#VALUE!"}, {"CHAR(1114112)", "#VALUE!"},
      {"CHAR(7867)", "\xE1\xBA\xBB"}, {"CODE(\"\")", "#VALUE!"}, {"CODE(\"\xE1\xBA\xBB" "a\")", "7867"},
      {"VALUE(\" 1e3 \")", "1000"}, {"VALUE(\"1,5\")", "#VALUE!"}, {"VALUE(12)", "12"},
      {"CONCATENATE(\"a\",1,TRUE)", "a1TRUE"}, {"CONCAT()", ""}, {"CONCAT(A1:A4)", "a1.5"},
      {"CONCAT(\"a\",1/0)", "#DIV/0!"},
      {"TEXTJOIN(\"-\",TRUE,A1:A4)", "a-1.5"}, {"TEXTJOIN(\"-\",FALSE,A1:A4)", "a---1.5"},
      {"TEXTJOIN(\"-\",\"x\",A1:A4)", "a-1.5"},  // an unreadable ignore_empty is TRUE
  });
}

TEST(CalcText, NumberFormats) {
  expect_all(Sheet(), {
      {"TEXT(1234.567,\"#,##0.00\")", "1,234.57"}, {"TEXT(0.256,\"0.0%\")", "25.6%"},
      {"TEXT(-0.001,\"0\")", "-0"}, {"TEXT(45292,\"dd/mm/yyyy\")", "45292"},
      {"TEXT(1234567,\"#,##0\")", "1,234,567"}, {"TEXT(-1234.5,\"$#,##0.0\")", "-1,234.5"},
      {"TEXT(2.5,\"0\")", "3"}, {"TEXT(0.5,\"#.##\")", "0.50"}, {"TEXT(1,\"0.0;(0.0)\")", "1.000"},
      {"TEXT(\"x\",\"0\")", "#VALUE!"}, {"TEXT(1)", "#VALUE!"}, {"TEXT(1e20,\"0\")", "100000000000000000000"},
      {"DOLLAR(-1234.5)", "($1,234.50)"}, {"DOLLAR(1234.5,0)", "$1,235"},
      {"DOLLAR(1250,-2)", "$1,300"}, {"DOLLAR(0.125)", "$0.13"}, {"DOLLAR(-0.001)", "$0.00"},
      {"DOLLAR(1234567.891,1)", "$1,234,567.9"},
      {"ROMAN(1999)", "MCMXCIX"}, {"ROMAN(3999)", "MMMCMXCIX"}, {"ROMAN(1.9)", "I"},
      {"ROMAN(0)", "#VALUE!"}, {"ROMAN(3999.5)", "#VALUE!"}, {"ROMAN(4000)", "#VALUE!"},
      {"ARABIC(\"mcmxcix\")", "1999"}, {"ARABIC(\"\")", "0"}, {"ARABIC(\"XIIA\")", "#VALUE!"},
      {"ARABIC(\" IIII \")", "4"}, {"ARABIC(\"IM\")", "999"},
      {"ADDRESS(1,1)", "$A$1"}, {"ADDRESS(1,27,4)", "AA1"}, {"ADDRESS(5,2,2)", "B$5"},
      {"ADDRESS(5,2,3)", "$B5"}, {"ADDRESS(1,1,\"x\")", "$A$1"}, {"ADDRESS(1,702,4)", "ZZ1"},
      {"ADDRESS(1,703,4)", "AAA1"}, {"ADDRESS(1,1,1,TRUE,\"Sheet1\")", "Sheet1!$A$1"},
      {"ADDRESS(1,1,1,TRUE,\"\")", "$A$1"}, {"ADDRESS(0,1)", "#VALUE!"},
  });
}

TEST(CalcText, DateSystem) {
  EXPECT_EQ(excel_serial(1900, 1, 1), 1);
  EXPECT_EQ(excel_serial(1900, 2, 28), 59);
  EXPECT_EQ(excel_serial(1900, 2, 29), 60);
  EXPECT_EQ(excel_serial(1899, 12, 31), 0);
  EXPECT_EQ(excel_serial(2024, 1, 1), 45292);
  for (double serial : {-800000.0, -1.0, 0.0, 1.0, 59.0, 61.0, 45292.0, 2958465.0}) {
    auto d = serial_to_ymd(serial);
    EXPECT_EQ(excel_serial(d.y, d.m, d.d), serial) << serial;
  }
  auto leap = serial_to_ymd(60);
  EXPECT_EQ(leap.y * 10000 + leap.m * 100 + leap.d, 19000229);
  auto before = serial_to_ymd(-1);
  EXPECT_EQ(before.y * 10000 + before.m * 100 + before.d, 18991230);
  // Absurd whole numbers neither overflow nor stop the evaluation.
  EXPECT_TRUE(eval("DATE(9E18,9E18,9E18)", Sheet()).is_num());
  EXPECT_TRUE(eval("YEAR(1E300)", Sheet()).is_num());
}

TEST(CalcText, DateAndTimeFunctions) {
  Sheet s;
  s.column("A1", {num(45299), num(45300)});
  expect_all(s, {
      {"DATE(1900,2,29)", "60"}, {"DATE(1900,3,1)", "61"}, {"DATE(2023,13,1)", "45292"},
      {"DATE(2024,3,0)", "45351"}, {"DATE(2024,1)", "#VALUE!"},
      {"YEAR(60)", "1900"}, {"MONTH(60)", "2"}, {"DAY(60)", "29"}, {"DAY(1)", "1"},
      {"YEAR(-1)", "#NUM!"}, {"YEAR(45292.99)", "2024"},
      {"TIME(25,0,0)*24", "1"}, {"TIME(-1,0,0)*24", "23"}, {"TIME(12,30,0)", "0.5208333333"},
      {"HOUR(0.5)", "12"}, {"HOUR(0.9999999)", "0"}, {"MINUTE(TIME(1,2,3))", "2"},
      {"SECOND(TIME(1,2,3))", "3"},
      {"WEEKDAY(1)", "1"}, {"WEEKDAY(45292)", "2"}, {"WEEKDAY(45292,2)", "1"},
      {"WEEKDAY(45292,3)", "0"}, {"WEEKDAY(45298,2)", "7"}, {"WEEKDAY(45292,\"x\")", "2"},
      {"EOMONTH(45322,1)", "45351"}, {"EDATE(45322,1)", "45351"}, {"EDATE(-1,1)", "#NUM!"},
      {"EDATE(45322,-13)", "44926"}, {"EOMONTH(45322,-1)", "45291"}, {"EDATE(1)", "#VALUE!"},
      {"DATEDIF(45306,45361,\"MD\")", "24"}, {"DATEDIF(45361,45306,\"D\")", "#NUM!"},
      {"DATEDIF(45306,45361,\"W\")", "#NUM!"}, {"DATEDIF(45306,45361,\"d\")", "55"},
      {"DATEDIF(DATE(2020,5,20),DATE(2024,5,19),\"Y\")", "3"},
      {"DATEDIF(DATE(2020,5,20),DATE(2024,5,19),\"M\")", "47"},
      {"DATEDIF(DATE(2020,5,20),DATE(2024,5,19),\"YM\")", "11"},
      {"DAYS360(45322,45382)", "60"}, {"DAYS360(DATE(2024,1,30),DATE(2024,3,31))", "60"},
      {"DAYS360(DATE(2024,1,1),DATE(2024,2,29))", "58"},
      {"NETWORKDAYS(45292,45298)", "5"}, {"NETWORKDAYS(45298,45292)", "-5"},
      {"NETWORKDAYS(45292,45305,A1:A2)", "8"}, {"NETWORKDAYS(45297,45298)", "0"},
      {"WORKDAY(45296,1)", "45299"}, {"WORKDAY(45296,-1)", "45295"}, {"WORKDAY(45297,0)", "45297"},
      {"WORKDAY(45296,1,A1:A2)", "45301"}, {"WORKDAY(45302,-2,A1:A2)", "45296"},
      {"WORKDAY(45297,1)", "45299"}, {"WORKDAY(45297,-1)", "45296"}, {"WORKDAY(45296,10)", "45310"},
  });
}

// The week arithmetic of NETWORKDAYS and WORKDAY against walking the calendar day by day.
TEST(CalcText, WorkingDaysMatchADayByDayWalk) {
  Sheet s;
  s.column("A1", {num(45299), num(45300), num(45304), num(45310), num(45322)});
  auto weekend = [](double d) {
    double w = std::fmod(d - 1, 7.0);
    if (w < 0) w += 7;
    return w == 0 || w == 6;
  };
  auto holiday = [](double d) {
    for (double h : {45299.0, 45300.0, 45304.0, 45310.0, 45322.0})
      if (d == h) return true;
    return false;
  };
  for (double start = 45290; start < 45300; ++start) {
    for (int n = -25; n <= 25; ++n) {
      double d = start;
      int counted = 0;
      while (counted < std::abs(n)) {
        d += n > 0 ? 1 : -1;
        if (!weekend(d) && !holiday(d)) ++counted;
      }
      std::string f = "WORKDAY(" + fmt_num(start) + "," + std::to_string(n) + ",A1:A5)";
      EXPECT_EQ(show(f, s), fmt_num(d)) << f;
      double lo = std::min(start, start + n), hi = std::max(start, start + n), k = 0;
      for (double x = lo; x <= hi; ++x) k += (!weekend(x) && !holiday(x)) ? 1 : 0;
      if (n < 0) k = -k;
      std::string g = "NETWORKDAYS(" + fmt_num(start) + "," + fmt_num(start + n) + ",A1:A5)";
      EXPECT_EQ(show(g, s), fmt_num(k)) << g;
    }
  }
}

TEST(CalcText, Finance) {
  Sheet s;
  s.column("A1", {num(-100), num(110)});
  s.column("B1", {num(-1000), num(300), num(400), num(500)});
  s.column("C1", {num(100), num(200)});
  expect_all(s, {
      {"PMT(0,0,100)", "#DIV/0!"}, {"PMT(0,10,100)", "-10"}, {"PV(0,10,-10)", "100"},
      {"NPER(0,0,100)", "#NUM!"}, {"NPV(0.1,110)", "100"}, {"NPV(0.1)", "0"},
      {"IRR(A1:A2)", "0.1"}, {"IRR(C1:C2)", "#NUM!"}, {"IRR(A1)", "#NUM!"},
      {"IRR(A1:A2,\"x\")", "0.1"},  // an unreadable guess is 0.1
      {"IRR(B1:B4)", "0.0889633947"}, {"MIRR(C1:C2,0.1,0.1)", "#DIV/0!"},
      {"MIRR(B1:B4,0.1,0.12)", "0.0981566924"}, {"MIRR(A1:A3,0.1)", "#VALUE!"},
      {"PMT(0.05/12,360,200000)", "-1073.6432460243"},
      {"FV(0.05/12,120,-100)", "15528.2279445667"}, {"PV(0.05/12,120,-100)", "9428.1350328235"},
      {"NPER(0.01,-100,1000)", "10.5886444594"}, {"RATE(10,-100,800)", "0.042774978"},
      {"RATE(10,-100,800,0,0,\"x\")", "#VALUE!"}, {"PV(\"x\")", "#VALUE!"}, {"PV()", "0"},
  });
}

// Work that follows an argument is bounded: a count that would take hours or exhaust memory is
// refused with an error instead of attempted (the suite would hang or die otherwise).
TEST(CalcText, BoundedWork) {
  Sheet s;
  expect_all(s, {
      {"REPT(\"x\",1E12)", "#VALUE!"}, {"REPT(\"\",1E12)", ""}, {"LEN(REPT(\"ab\",1000))", "2000"},
      {"TEXT(1,\"0.\"&REPT(\"0\",70000))", "#VALUE!"},
      {"LEN(TEXT(1,\"0.\"&REPT(\"0\",400)))", "402"},
      {"DOLLAR(1,70000)", "#VALUE!"}, {"DOLLAR(1,-400)", "$0"},
      {"NETWORKDAYS(1,1E9)", "714285715"}, {"NETWORKDAYS(1,1E300)", "#NUM!"},
      {"WORKDAY(1,1E9)", "1399999999"}, {"WORKDAY(1,1E300)", "#NUM!"},
      {"FACT(1E300)", "inf"}, {"FACT(170)>1E306", "TRUE"},
  });
}

TEST(CalcText, MissingArgumentsGiveErrors) {
  for (const char* f :
       {"LEN()", "MID(\"x\",1)", "REPLACE(\"x\",1,1)", "DATE(2024,1)", "EDATE(1)", "DATEDIF(1,2)",
        "MIRR(A1:A3,0.1)", "TEXT(1)", "EXACT(\"x\")", "ABS()", "IF(TRUE)", "SUMIFS(A1:A3)",
        "VLOOKUP(1,A1:B3)", "T()", "N()", "INDEX()", "XLOOKUP(1,A1)", "LOOKUP(1)", "HOUR()",
        "TIME(1,2)", "RANK(1)", "LARGE()", "PERCENTILE()", "SWITCH()", "CHOOSE()", "ROMAN()",
        "ADDRESS(1)", "FIND(\"a\")", "SUBSTITUTE(\"a\",\"b\")", "REPT(\"a\")", "CHAR()",
        "NPV()", "IRR()", "DAYS360(1)", "NETWORKDAYS(1)", "WORKDAY(1)", "WEEKDAY()",
        "TEXTJOIN(\",\")", "ISNUMBER()", "ERROR.TYPE()", "SUBTOTAL()", "AVERAGEIF()"}) {
    Value v = eval(f, Sheet());
    EXPECT_TRUE(v.is_error()) << f << " gave " << v.display();
  }
}

TEST(CalcTable, PositionalWordsBecomeRanges) {
  using G = dadedi_zod::calc::TextGrid;
  EXPECT_EQ(eval_table_formula("=SUM(ABOVE)", G{{"1"}, {"2"}, {"=SUM(ABOVE)"}}, 2, 0), "3");
  G row{{"10", "20", ""}};
  EXPECT_EQ(eval_table_formula("=SUM(LEFT)", row, 0, 2), "30");
  EXPECT_EQ(eval_table_formula("=SUM(LEFT)", row, 0, 0), "#NAME?");
  G col{{""}, {"2"}, {"4"}};
  EXPECT_EQ(eval_table_formula("=AVERAGE(BELOW)", col, 0, 0), "3");
  EXPECT_EQ(eval_table_formula("=AVERAGE(BELOW)", col, 2, 0), "#NAME?");
  G wide{{"", " 5 ", "x", "1,5", "7"}};
  EXPECT_EQ(eval_table_formula("  = sum(right) ", wide, 0, 0), "12");  // texts are skipped
  EXPECT_EQ(eval_table_formula("=COUNTA(RIGHT)", wide, 0, 0), "4");
  // Ragged rows: the column count is the longest row's.
  G ragged{{"1"}, {"2", "3", "4"}};
  EXPECT_EQ(eval_table_formula("SUM(RIGHT)", ragged, 0, 0), "0");
  // Literals keep the word and its case; other words are upper-cased.
  EXPECT_EQ(eval_table_formula("=\"above\"&LEN(\"Left\")", G{{"1"}, {""}}, 1, 0), "above4");
  EXPECT_EQ(eval_table_formula("=a1+B1", G{{"1", "2"}, {""}}, 1, 0), "3");
  EXPECT_EQ(eval_table_formula("=\"abc", G{{""}}, 0, 0), "#VALUE!");
  EXPECT_EQ(eval_table_formula("=SORT(ABOVE)", G{{"3"}, {"1"}, {""}}, 2, 0), "1");
  EXPECT_EQ(eval_table_formula("", G{{""}}, 0, 0), "");
}

// LEFT and RIGHT are also text functions; a call is never rewritten into a range.
TEST(CalcTable, TextFunctionsNamedLikePositions) {
  using G = dadedi_zod::calc::TextGrid;
  G grid{{"1", "2", "x"}};
  EXPECT_EQ(eval_table_formula("=LEFT(\"abc\",1)", grid, 0, 2), "a");
  EXPECT_EQ(eval_table_formula("=RIGHT (\"abc\",2)", grid, 0, 0), "bc");
  EXPECT_EQ(eval_table_formula("=LEFT(\"abc\",SUM(LEFT))", grid, 0, 2), "abc");
  EXPECT_EQ(eval_table_formula("=right(\"abc\")&SUM(LEFT)", grid, 0, 2), "c3");
}
