// QUERY over a small table: select, where, order by, group by, limit and offset.
#include <gtest/gtest.h>

#include "calc/calc_fns.hpp"
#include "sheet.hpp"

using namespace calc_test;
using dadedi_zod::calc::eval;
using dadedi_zod::calc::eval_gviz_where;
using dadedi_zod::calc::extract_clause;
using dadedi_zod::calc::find_logical_op;

using Rows = std::vector<std::vector<std::string>>;

namespace {

Sheet people() {
  Sheet s;
  s.row("A1", {txt("Name"), txt("Age"), txt("City")});
  s.row("A2", {txt("ann"), num(30), txt("Hue")});
  s.row("A3", {txt("Bob"), num(25), txt("Hanoi")});
  s.row("A4", {txt("cat"), num(30), txt("Hue")});
  return s;
}

Rows query(const std::string& q, const std::string& extra = "") {
  return table(eval("QUERY(A1:C4, \"" + q + "\"" + extra + ")", people()));
}

const Rows kHead = {{"Name", "Age", "City"}};
Rows head_and(std::initializer_list<std::vector<std::string>> rows) {
  Rows out = kHead;
  out.insert(out.end(), rows);
  return out;
}
const std::vector<std::string> kAnn = {"ann", "30", "Hue"}, kBob = {"Bob", "25", "Hanoi"},
                               kCat = {"cat", "30", "Hue"};

}  // namespace

TEST(CalcQuery, SelectWhereOrder) {
  struct Case {
    std::string q;
    Rows rows;
  };
  const Case cases[] = {
      {"", head_and({kAnn, kBob, kCat})},
      {"select C, A", {{"City", "Name"}, {"Hue", "ann"}, {"Hanoi", "Bob"}, {"Hue", "cat"}}},
      {"select *", head_and({kAnn, kBob, kCat})},
      {"select A, A", {{"Name", "Name"}, {"ann", "ann"}, {"Bob", "Bob"}, {"cat", "cat"}}},
      {"select sum(B)", head_and({kAnn, kBob, kCat})},
      {"select D, b", {{"Age"}, {"30"}, {"25"}, {"30"}}},
      {"SELECT a WHERE b > 26", {{"Name"}, {"ann"}, {"cat"}}},
      {"where B > 26", head_and({kAnn, kCat})},
      {"where B = 30 and C = 'hue'", head_and({kAnn, kCat})},
      {"where A = 'bob' or A = 'cat'", head_and({kBob, kCat})},
      {"where B = '30'", kHead},
      {"where A contains 'a'", head_and({kAnn, kBob, kCat})},
      {"where X1 = 5", kHead},
      {"where A != 'ann'", head_and({kBob, kCat})},
      {"where C = null", kHead},
      {"where A = 'ann' or A = 'Bob' and B = 30", head_and({kAnn})},  // (a or b) and c
      {"where B = 30 and A = 'x' or A = 'cat'", head_and({kCat})},
      {"order by B", head_and({kBob, kAnn, kCat})},
      {"order by B desc, A", head_and({kAnn, kCat, kBob})},
      {"order by A", head_and({kAnn, kBob, kCat})},
      {"order by A desc", head_and({kCat, kBob, kAnn})},
      {"order by 1, B", head_and({kBob, kAnn, kCat})},
      {"group by C", {kAnn, kBob}},
      {"group by C, B", {kAnn, kBob}},
      {"select A group by B limit 1", {{"ann"}, {"Bob"}}},  // no paging after grouping
      {"limit 1", head_and({kAnn})},
      {"limit 1 offset 1", head_and({kBob})},
      {"offset 1 limit 1", head_and({kBob})},
      {"offset 5", kHead},
      {"limit 0", kHead},
      {"limit -1", head_and({kAnn, kBob, kCat})},
      {"limit +2", head_and({kAnn, kBob})},
      {"where A = 'ann' label A 'x'", head_and({kAnn})},
      // A clause ends at the next clause word, even inside a literal: the where clause becomes
      // A = 'the, which no row meets.
      {"where A = 'the limit'", kHead},
  };
  for (const Case& c : cases) EXPECT_EQ(query(c.q), c.rows) << c.q;
}

TEST(CalcQuery, HeadersArgumentAndShapes) {
  Sheet s = people();
  // Headers 0: the header row is data, and the text Age is above any number.
  EXPECT_EQ(table(eval("QUERY(A1:C4, \"select A where B > 26\", 0)", s)),
            (Rows{{"Name"}, {"ann"}, {"cat"}}));
  EXPECT_EQ(table(eval("QUERY(A1:C4, \"select A\", 1/0)", s)).size(), 4u);  // an error is true
  EXPECT_EQ(table(eval("QUERY(A2:C2, \"select A\", 1)", s)), (Rows{{"ann"}}));  // one row is data
  EXPECT_EQ(table(eval("QUERY(A1:C4)", s)).size(), 4u);
  EXPECT_EQ(table(eval("QUERY(A1:C4, \"select C, A\")", s))[1], (std::vector<std::string>{"Hue", "ann"}));
  // Column letters name positions in the range, not sheet columns.
  EXPECT_EQ(table(eval("QUERY(B1:C4, \"select B where A < 30\")", s)), (Rows{{"City"}, {"Hanoi"}}));
  EXPECT_EQ(show("QUERY()", s), "#VALUE!");
  EXPECT_EQ(show("QUERY(5, \"select A\")", s), "#REF!");
  EXPECT_EQ(show("QUERY(A1:C4, 1/0)", s), "#DIV/0!");
  EXPECT_EQ(show("QUERY(A1:C4, \"select B\")", s), "Age");  // the first value stands for it
}

TEST(CalcQuery, ClausesAndConditions) {
  std::string q = "select A where B = 'Limit x' order by A";
  std::string low = dadedi_zod::calc::ascii_lower(q);
  EXPECT_EQ(extract_clause(low, q, "select"), "A");
  EXPECT_EQ(extract_clause(low, q, "where"), "B = '");  // cut inside the literal
  EXPECT_EQ(extract_clause(low, q, "order by"), "A");
  EXPECT_EQ(extract_clause(low, q, "group by"), std::nullopt);
  EXPECT_EQ(extract_clause("limit", "limit", "limit"), "");

  EXPECT_EQ(find_logical_op("A = 'x and y' and B = 1", " and "), 13u);
  EXPECT_EQ(find_logical_op("A = 'x\" and B = 1", " and "), 7u);  // either quote closes
  EXPECT_EQ(find_logical_op("A = 'x and B = 1", " and "), std::nullopt);
  EXPECT_EQ(find_logical_op("A = 1 AND B = 2", " and "), 5u);

  std::vector<Value> row = {txt("x"), num(5), Value()};
  EXPECT_TRUE(eval_gviz_where(row, "B = 5"));
  EXPECT_TRUE(eval_gviz_where(row, "b >= 5.0"));
  EXPECT_FALSE(eval_gviz_where(row, "B = '5'"));
  EXPECT_TRUE(eval_gviz_where(row, "A = \"X\""));
  EXPECT_TRUE(eval_gviz_where(row, "C = null"));
  EXPECT_TRUE(eval_gviz_where(row, "C = 0"));
  EXPECT_TRUE(eval_gviz_where(row, "D = null"));  // beyond the row: empty
  EXPECT_FALSE(eval_gviz_where(row, "= 5"));
  EXPECT_FALSE(eval_gviz_where(row, "B1 = 5"));
  EXPECT_TRUE(eval_gviz_where(row, "A is not null"));
  EXPECT_FALSE(eval_gviz_where(row, "A = '"));  // a lone quote is text, and must not fail
  EXPECT_TRUE(eval_gviz_where(row, "A = x"));   // a bare word is text
  EXPECT_FALSE(eval_gviz_where(row, "A = x and B = 4 or B = 6"));
  EXPECT_TRUE(eval_gviz_where(row, "A = y or B = 5 and C = null or A = z"));
}
