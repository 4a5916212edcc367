// Results that workbooks from other spreadsheets carry in their cached values: where common
// spreadsheets agree, the engine gives the same result.
#include <gtest/gtest.h>

#include "sheet.hpp"

using namespace calc_test;

namespace {

// A: numbers, texts (one looks like a number), blanks and truth values; B: paired data with
// holes; C: cash flows with a text and a blank; D: a row of letters.
Sheet mixed() {
  Sheet s;
  s.column("A1", {num(0), Value::empty(), num(7), txt("9"), num(10), txt("abc"), txt("b")});
  s.column("B1", {num(1), txt("x"), num(3), num(5), num(6), num(9)});  // B7 blank
  s.column("C1", {num(2), num(4), num(7), Value::empty(), num(11), num(14), num(16)});
  s.column("E1", {num(-1000), txt("t"), Value::empty(), num(400), num(500)});
  s.row("D10", {txt("a"), txt("b"), txt("c"), txt("d")});
  s.column("F1", {num(10), txt("9"), boolean(true), num(5)});
  s.column("G1", {num(1), num(2), num(3), num(4)});
  return s;
}

}  // namespace

TEST(CalcCommon, FindAndSearchStartPosition) {
  const Case cases[] = {
      {"FIND(\"a\",\"banana\",3)", "4"}, {"SEARCH(\"A\",\"banana\",3)", "4"},
      {"SEARCH(\"n\",\"banana\",4.9)", "5"}, {"FIND(\"c\",\"abc\",3)", "3"},
      {"FIND(\"a\",\"banana\",0)", "#VALUE!"}, {"FIND(\"a\",\"banana\",7)", "#VALUE!"},
      {"FIND(\"c\",\"abc\",4)", "#VALUE!"}, {"FIND(\"a\",\"abc\",-1)", "#VALUE!"},
      {"FIND(\"\",\"abc\",2)", "2"}, {"FIND(\"\",\"abc\",4)", "#VALUE!"},
      {"FIND(\"a\",\"banana\",\"x\")", "#VALUE!"}, {"FIND(\"\",\"\")", "1"},
      {"FIND(\"\xC3\xA9\",\"\xC3\xA9t\xC3\xA9\",2)", "3"},  // positions count characters
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.formula), c.shown) << c.formula;
}

TEST(CalcCommon, ErrorTestsAndDates) {
  const Case cases[] = {
      {"ISERR(NA())", "FALSE"}, {"ISERR(1/0)", "TRUE"}, {"ISERR(1)", "FALSE"},
      {"ISERROR(NA())", "TRUE"},
      // small years are years after 1900
      {"DATE(99,1,1)", "36161"}, {"DATE(0,1,1)", "1"}, {"DATE(5,1,1)", "1828"},
      {"DATE(30,1,1)", "10959"}, {"DATE(108,1,1)", "39448"}, {"DATE(999,1,1)", "364880"},
      {"YEAR(DATE(99,12,31))", "1999"}, {"DATE(1899,12,31)", "0"}, {"DATE(1000,1,1)", "-328717"},
      // days since the last anniversary of the start
      {"DATEDIF(DATE(2020,5,20),DATE(2024,5,19),\"yd\")", "365"},
      {"DATEDIF(DATE(2020,2,29),DATE(2021,2,28),\"yd\")", "365"},
      {"DATEDIF(DATE(2019,3,1),DATE(2020,2,29),\"yd\")", "365"},
      {"DATEDIF(DATE(2023,12,25),DATE(2024,1,5),\"yd\")", "11"},
      {"DATEDIF(DATE(2024,1,5),DATE(2024,12,25),\"yd\")", "355"},
      {"DATEDIF(DATE(2020,3,1),DATE(2021,2,28),\"yd\")", "364"},
      {"DATEDIF(DATE(2020,1,31),DATE(2020,1,31),\"yd\")", "0"},
      // months beyond the year move whole years first
      {"DATE(2023,25,1)", "45658"}, {"DATE(2022,25,1)", "45292"}, {"DATE(2024,0,1)", "45261"},
      {"DATE(2024,-13,1)", "44866"}, {"DATE(2024,12,1)", "45627"}, {"DATE(2024,13,1)", "45658"},
      {"DATE(1900,14,1)", "398"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.formula), c.shown) << c.formula;
}

TEST(CalcCommon, CriteriaMatchCellsOfTheirKind) {
  Sheet s = mixed();
  const Case cases[] = {
      {"COUNTIF(A1:A8,0)", "1"},        // blanks are not 0
      {"COUNTIF(A1:A8,\"=0\")", "1"},
      {"COUNTIF(A1:A8,\">5\")", "2"},   // texts are not greater than 5, "9" included
      {"COUNTIF(A1:A8,\"<=7\")", "2"},
      {"COUNTIF(A1:A8,\"<>0\")", "7"},  // every cell that is not the number 0
      {"COUNTIF(A1:A8,\"<b\")", "2"},   // an ordering on text sees texts only
      {"COUNTIF(A1:A8,\">a\")", "2"},
      {"COUNTIF(A1:A8,9)", "0"},
      {"SUMIF(A1:A8,\">5\")", "17"},
      {"SUMIF(A1:A8,0,C1:C8)", "2"},
      {"SUMIF(A1:A8,\"<>0\",C1:C7)", "52"},
      {"AVERAGEIF(A1:A8,\">5\")", "8.5"},
      {"COUNTIFS(A1:A8,0)", "1"},
      {"SUMIFS(C1:C8,A1:A8,\">5\")", "18"},
      {"AVERAGEIFS(C1:C8,A1:A8,\">5\")", "9"},
      {"MAXIFS(C1:C8,A1:A8,\"<b\")", "14"},
      // what the engine keeps: a blank is not equal to the empty text
      {"COUNTIF(A1:A8,\"\")", "0"}, {"COUNTIF(A1:A8,\"<>\")", "8"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.formula, s), c.shown) << c.formula;
}

TEST(CalcCommon, IndexWithAColumnArgument) {
  Sheet s = mixed();
  const Case cases[] = {
      {"INDEX(D10:G10,1,2)", "b"}, {"INDEX(D10:G10,1,4)", "d"}, {"INDEX(D10:G10,1,5)", "#REF!"},
      {"INDEX(D10:G10,2,1)", "#REF!"}, {"INDEX(D10:G10,0,3)", "c"},
      {"INDEX(D10:G10,3)", "c"},  // without a column the one number picks along the row
      {"INDEX(B1:B6,3,1)", "3"}, {"INDEX(B1:B6,3,2)", "#REF!"}, {"INDEX(B1:B6,3,0)", "3"},
      {"INDEX(B1:B6,4)", "5"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.formula, s), c.shown) << c.formula;
}

TEST(CalcCommon, TextInReferencesIsNotANumber) {
  Sheet s = mixed();
  const Case cases[] = {
      {"MINA(A1:A8)", "0"}, {"MAXA(A6:A7)", "0"}, {"MINA(B1:B6)", "0"}, {"MAXA(-1,\"x\")", "0"},
      {"MINA(\"x\",5)", "0"}, {"MAXA(F1:F4)", "10"}, {"MINA(C1:C7)", "2"}, {"MINA()", "0"},
      // paired statistics leave out the pairs with a blank or a text
      {"SLOPE(B1:B7,C1:C7)", "0.6604938272"}, {"INTERCEPT(B1:B7,C1:C7)", "-0.8641975309"},
      {"CORREL(B1:B7,C1:C7)", "0.9805790286"}, {"PEARSON(C1:C7,B1:B7)", "0.9805790286"},
      {"SLOPE(C1:C7,B1:B7)", "1.4557823129"}, {"SLOPE(B3:B6,C3:C6)", "0.8513513514"},
      {"SUMX2PY2(G1:G4,F1:F4)", "152"}, {"SUMX2MY2(G1:G4,F1:F4)", "-100"},
      // cash flows: blanks and texts are not periods
      {"NPV(0.1,E1:E5)", "-202.8549962434"}, {"NPV(0.1,E1:E5,100)", "-134.5536507069"},
      {"IRR(E1:E5)", "-0.0651530772"}, {"MIRR(E1:E5,0.1,0.12)", "-0.0263470844"},
      // a text that looks like a number adds nothing in a reference
      {"SUMPRODUCT(G1:G4,F1:F4)", "33"}, {"SUMIF(G1:G4,\">0\",F1:F4)", "16"},
      {"AVERAGEIF(G1:G4,\">0\",F1:F4)", "5.3333333333"}, {"SUMIF(F1:F4,\"9\")", "0"},
      {"MINIFS(F1:F4,G1:G4,\"<3\")", "10"}, {"MAXIFS(F1:F4,G1:G4,\">1\")", "5"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.formula, s), c.shown) << c.formula;
}

// Where common spreadsheets disagree with each other the engine keeps its own rule: truth values
// in references count as 1 and 0, TRIM folds every run of white space, an unknown criterion type
// is compared as a value.
TEST(CalcCommon, WhereSpreadsheetsDisagreeTheEngineKeepsItsRule) {
  Sheet s = mixed();
  s.column("H1", {num(1), boolean(true), txt("abc"), num(3), boolean(false)});
  const Case cases[] = {
      {"SUM(H1:H5)", "5"}, {"SUM(TRUE,1)", "2"}, {"AVERAGE(H1:H5)", "1.25"}, {"COUNT(H1:H5)", "2"},
      {"TRIM(\" a \tb \")", "a b"}, {"SUMPRODUCT(G1:G4,A1:A4)", "21"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.formula, s), c.shown) << c.formula;
}

TEST(CalcCommon, ErrorLiteralsAreErrorValues) {
  const Case cases[] = {
      {"#N/A", "#N/A"}, {"#ref!", "#REF!"}, {"#DIV/0!", "#DIV/0!"}, {"#VALUE!", "#VALUE!"},
      {"#NUM!", "#NUM!"}, {"#NAME?", "#NAME?"}, {"#NULL!", "#NULL!"},
      {"IF(ISNA(NA()),#N/A,1)", "#N/A"}, {"ISNA(#N/A)", "TRUE"}, {"IFERROR(#REF!+1,7)", "7"},
      {"#REF!+1", "#REF!"}, {"ERROR.TYPE(#DIV/0!)", "2"},
      {"#BOGUS", "#NAME?"}, {"#", "#NAME?"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.formula), c.shown) << c.formula;
}
