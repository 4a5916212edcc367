// Range readers, the numeric helpers, criteria, matching and the array functions.
#include <gtest/gtest.h>

#include "calc/calc_fns.hpp"
#include "sheet.hpp"

using namespace calc_test;
using dadedi_zod::calc::crit_match;
using dadedi_zod::calc::eval;
using dadedi_zod::calc::lookup_key;
using dadedi_zod::calc::LookupEntry;
using dadedi_zod::calc::match_in;

using Rows = std::vector<std::vector<std::string>>;

TEST(CalcRanges, SumGathersNumbersAndErrors) {
  Sheet s;
  s.column("A1", {num(1), txt("2"), boolean(true)});
  s.column("B1", {error("#N/A"), error("#DIV/0!")});
  s.define("Nums", "A1:A3");
  const Case cases[] = {
      {"SUM(A1:A3)", "2"},  // text cells add nothing, booleans in a range count
      {"SUM(\"2\")", "2"},  // a literal is converted
      {"SUM(A2)", "0"},     // a cell reference is a range
      {"SUM(Nums, 10)", "12"},
      {"SUM(B1:B2)", "#DIV/0!"},          // the last error cell wins
      {"SUM(B1:B2, \"x\")", "#VALUE!"},   // a scalar error returns at once
      {"SUM(\"x\", B1:B2)", "#VALUE!"},
      {"SUM(NoName)", "#NAME?"},
      {"SUM()", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.formula, s), c.shown) << c.formula;
}

TEST(CalcRanges, TwoArgumentNumericFamily) {
  const Case cases[] = {
      {"FLOOR(7, 2)", "6"},        {"CEILING(7, 2)", "8"},     {"MROUND(5, 2)", "6"},
      {"MROUND(-5, 2)", "-6"},     {"MROUND(7, 0)", "0"},      {"FLOOR(7, 0)", "0"},
      {"MOD(-1, 3)", "2"},         {"MOD(1, -3)", "-2"},       {"MOD(5, 0)", "#NUM!"},
      {"QUOTIENT(-7, 2)", "-3"},   {"QUOTIENT(1, 0)", "#NUM!"}, {"COMBIN(5, 2)", "10"},
      {"COMBIN(5, 0)", "1"},       {"COMBIN(2, 5)", "#NUM!"},  {"COMBIN(-1, 0)", "1"},
      {"COMBIN(1030, 515)", "#NUM!"},
      {"COMBIN(1e15, 1e15 - 1)", "1000000000000000"},  // walked as its mirror C(n, 1)
      {"COMBIN(1e18, 5e17)", "#NUM!"},
      {"ATAN2(1, 1)", "0.7853981634"}, {"ATAN2(1, 0)", "0"},   {"ATAN2(0, 1)", "1.5707963268"},
      {"ATAN2(-0, -0)", "0"},      {"POWER(0, -1)", "#NUM!"},  {"POWER(2, 10)", "1024"},
      {"FLOOR(7)", "#VALUE!"},     {"MOD()", "#VALUE!"},       {"MOD(\"x\", 1/0)", "#VALUE!"},
      {"MOD(1/0, \"x\")", "#DIV/0!"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.formula), c.shown) << c.formula;
}

TEST(CalcRanges, SumOfSquaresFamily) {
  Sheet s;
  s.column("A1", {num(1), num(2)}).column("B1", {num(3), num(4)}).column("C1", {txt("x"), num(2)});
  const Case cases[] = {
      {"SUMX2PY2(A1:A2, B1:B2)", "30"},
      {"SUMXMY2(A1:A2, B1:B2)", "8"},
      {"SUMX2MY2(A1:A2, B1:B2)", "-20"},
      {"SUMX2PY2(A1:A2, C1:C2)", "8"},  // the pair with a text cell is left out
      {"SUMX2PY2(A1:A2, B1:B3)", "#N/A"},
      {"SUMX2PY2(A1:A2)", "#VALUE!"},
      {"SUMX2PY2(3, 4)", "25"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.formula, s), c.shown) << c.formula;
}

TEST(CalcRanges, CountifAndSumif) {
  Sheet s;
  s.column("A1", {num(1), num(2), num(3)});  // A4 stays empty
  s.column("B1", {txt("apple"), txt("APPLE"), txt("apples"), txt("")});
  s.column("C1", {num(10), num(20)});
  s.column("D1", {txt("a*"), txt("b")});
  const Case cases[] = {
      {"COUNTIF(A1:A4, \">1\")", "2"},
      {"COUNTIF(A1:A4, 0)", "0"},  // a number criterion is met by numbers only
      {"COUNTIF(A1:A4, \"<>\")", "4"},
      {"COUNTIF(A1:A4, \"2\")", "0"},  // the text 2 is not the number 2
      {"COUNTIF(A1:A4, \"=2\")", "1"},
      {"COUNTIF(A1:A4, \">= 2 \")", "2"},
      {"COUNTIF(B1:B3, \"apple\")", "2"},
      {"COUNTIF(B1:B3, \"app*\")", "0"},  // no wildcards
      {"COUNTIF(D1:D2, \"a*\")", "1"},
      {"COUNTIF(B1:B4, \"=\")", "1"},  // only the empty text
      {"COUNTIF(B1:B4, \"\")", "1"},
      {"COUNTIF(A1:A4, \"<b\")", "0"},  // an ordering on text is met by texts only
      {"COUNTIF(A1:A4)", "#VALUE!"},
      {"COUNTIF(5, 5)", "1"},
      {"SUMIF(A1:A3, \">1\")", "5"},
      {"SUMIF(A1:A3, \">1\", C1:C2)", "20"},  // the third position adds 0
      {"SUMIF(B1:B3, \"APPLE\", A1:A3)", "3"},
      {"SUMIF(A5:A9, \">0\")", "0"},
      {"SUMIF(A1:A3)", "#VALUE!"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.formula, s), c.shown) << c.formula;

  EXPECT_TRUE(crit_match(num(3), txt("<>2")));
  EXPECT_TRUE(crit_match(txt(" x"), txt("= x")));  // a text operand keeps its spaces
  EXPECT_FALSE(crit_match(num(std::nan("")), txt(">1")));
}

TEST(CalcRanges, PositionMatching) {
  std::vector<Value> list = {num(1), num(3), num(3)};
  EXPECT_EQ(match_in(num(3), list, 0).display(), "2");
  std::vector<Value> unsorted = {num(1), num(5), num(2)};
  EXPECT_EQ(match_in(num(3), unsorted, 1).display(), "3");  // the last value not above 3
  EXPECT_EQ(match_in(num(3), unsorted, -1).display(), "2");
  EXPECT_EQ(match_in(num(0), unsorted, 1).display(), "#N/A");
  EXPECT_EQ(match_in(txt("B"), std::vector<Value>{txt("a"), txt("b")}, 0).display(), "2");

  std::vector<LookupEntry> entries = {{7, num(1)}, {8, num(2)}, {9, num(2)}};
  EXPECT_EQ(lookup_key(num(2), entries, false), 8u);
  EXPECT_EQ(lookup_key(num(2.5), entries, true), 9u);
  EXPECT_EQ(lookup_key(num(0), entries, true), std::nullopt);

  Sheet s;
  s.column("A1", {num(1), num(3), num(3)});
  EXPECT_EQ(show("MATCH(3, A1:A3, 0)", s), "2");
  EXPECT_EQ(show("MATCH(3, A1:A3)", s), "3");
  EXPECT_EQ(show("MATCH(9, A1:A3, 0)", s), "#N/A");
  EXPECT_EQ(show("MATCH(3)", s), "#VALUE!");
}

TEST(CalcRanges, Filter) {
  Sheet s;
  s.row("A1", {txt("a"), num(1)}).row("A2", {txt("b"), num(2)}).row("A3", {txt("c"), num(3)});
  s.column("C1", {boolean(true), num(0), num(5)});
  s.column("D1", {boolean(false), boolean(false), boolean(false)});
  s.row("E1", {boolean(true), txt("TRUE"), num(1)});
  EXPECT_EQ(table(eval("FILTER(A1:B3, C1:C3)", s)), (Rows{{"a", "1"}, {"c", "3"}}));
  EXPECT_EQ(table(eval("FILTER(A1:B3, E1:G1)", s)), (Rows{{"a", "1"}, {"c", "3"}}));  // by position
  EXPECT_EQ(show("FILTER(A1:B3, D1:D3)", s), "#CALC!");
  EXPECT_EQ(table(eval("FILTER(A1:B3, D1:D3, \"none\")", s)), (Rows{{"none"}}));
  EXPECT_EQ(table(eval("FILTER(A1:B3, D1:D3, 1/0)", s)), (Rows{{"#DIV/0!"}}));
  EXPECT_EQ(table(eval("FILTER(A1:B3, TRUE)", s)), (Rows{{"a", "1"}}));
  EXPECT_EQ(show("FILTER(SORT(A1:A3), C1:C3)", s), "#REF!");  // arrays are not data
  EXPECT_EQ(show("FILTER(A1:B3)", s), "#VALUE!");
}

TEST(CalcRanges, Unique) {
  Sheet s;
  s.row("A1", {txt("a"), num(1)}).row("A2", {txt("A"), num(1)}).row("A3", {txt("a"), num(1)});
  s.column("C1", {num(1), txt("1"), num(2)});
  EXPECT_EQ(table(eval("UNIQUE(A1:B3)", s)), (Rows{{"a", "1"}, {"A", "1"}}));
  EXPECT_EQ(table(eval("UNIQUE(A1:B3, FALSE, TRUE)", s)), (Rows{{"A", "1"}}));
  EXPECT_EQ(table(eval("UNIQUE(A1:B3, TRUE, \"x\")", s)), (Rows{{"a", "1"}, {"A", "1"}}));
  EXPECT_EQ(table(eval("UNIQUE(C1:C3)", s)), (Rows{{"1"}, {"2"}}));  // 1 and "1" look alike
  EXPECT_TRUE(eval("UNIQUE(A1:A3, 0, 1)", s).rows().size() == 1);
  EXPECT_TRUE(eval("UNIQUE(A1:A1, 0, 1)", s).is_array());
  EXPECT_EQ(show("UNIQUE()", s), "#VALUE!");
  EXPECT_EQ(show("UNIQUE(1)", s), "#REF!");
}

TEST(CalcRanges, SortIsStable) {
  Sheet s;
  s.column("A1", {num(3), num(1), num(2)});
  s.column("B1", {boolean(true), txt("b"), num(2), txt("A"), num(1)});
  s.row("C1", {num(2), txt("first")}).row("C2", {num(1), txt("x")}).row("C3", {num(2), txt("second")});
  EXPECT_EQ(table(eval("SORT(A1:A3)", s)), (Rows{{"1"}, {"2"}, {"3"}}));
  EXPECT_EQ(table(eval("SORT(A1:A3, 1, -1)", s)), (Rows{{"3"}, {"2"}, {"1"}}));
  EXPECT_EQ(table(eval("SORT(A1:A3, 0, -2)", s)), (Rows{{"1"}, {"2"}, {"3"}}));
  EXPECT_EQ(table(eval("SORT(B1:B5)", s)), (Rows{{"1"}, {"2"}, {"A"}, {"b"}, {"TRUE"}}));
  EXPECT_EQ(table(eval("SORT(C1:D3)", s)), (Rows{{"1", "x"}, {"2", "first"}, {"2", "second"}}));
  EXPECT_EQ(table(eval("SORT(C1:D3, 1, -1)", s)),
            (Rows{{"2", "first"}, {"2", "second"}, {"1", "x"}}));
  EXPECT_EQ(table(eval("SORT(C1:D3, 2)", s)),
            (Rows{{"2", "first"}, {"2", "second"}, {"1", "x"}}));
  EXPECT_EQ(table(eval("SORT(C1:D3, 9)", s)),  // beyond the rows: every key empty
            (Rows{{"2", "first"}, {"1", "x"}, {"2", "second"}}));
  EXPECT_EQ(show("SORT(A1:A3, \"x\")", s), "#VALUE!");
  EXPECT_EQ(show("SORT(A1:A3, 1, 1/0)", s), "#DIV/0!");
  EXPECT_EQ(show("SORT()", s), "#VALUE!");
  EXPECT_EQ(show("SORT(\"x\")", s), "#REF!");
  EXPECT_EQ(show("SORT(A1:A3)+1", s), "2");  // an array stands for its first value
}
