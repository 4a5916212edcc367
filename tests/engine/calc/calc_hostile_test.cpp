// Hostile formulas: huge ranges, deep nesting, missing arguments and byte soup must give error
// values (or right answers) without exhausting memory or the stack.
#include <gtest/gtest.h>

#include <random>

#include "sheet.hpp"

using namespace calc_test;
using dadedi_zod::calc::eval;

namespace {

// A resolver that cannot say how much of the sheet it uses.
class Unbounded : public dadedi_zod::calc::Resolver {
 public:
  // Counts calls of cell(), which is const, hence mutable. A count of 0 after an evaluation shows
  // that the range was refused before a single cell was read.
  mutable long reads = 0;
  Value cell(std::uint32_t c, std::uint32_t r) const override {
    ++reads;
    // Columns and rows count from 0, so A1:A3 hold 1, 2, 3 and the rest is blank. Over the whole
    // of column A, "<>1" therefore matches 1048576 - 1 = 1048575 cells, blanks included.
    return (c == 0 && r < 3) ? Value::num(r + 1) : Value::empty();
  }
};

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

TEST(CalcHostile, HugeRangesAreCutToTheUsedCellsOrRefused) {
  Sheet s;
  // With x in B2 the used cells span only A1:B3, six cells. Reading that box even twice stays far
  // below the limit of 100 reads, while walking a written range would pass it at once.
  s.column("A1", {num(1), num(2), num(3)});
  s.set("B2", txt("x"));
  struct Case {
    const char* formula;
    const char* shown;
  };
  const Case cases[] = {
      {"SUM(A1:ZZZZZZ1048576)", "6"},
      {"SUM(A1:MWLQKWW4294967295)", "6"},
      {"SUM(XFD1048576:A1)", "6"},
      {"COUNTIF(A1:XFD1048576, \">1\")", "2"},  // 2 and 3; the text x is not a number
      {"SUMIF(A1:XFD1048576, \">1\", A1:XFD1048576)", "5"},
      {"SUMX2PY2(A1:XFD1048576, A1:XFD1048576)", "28"},
      {"SORT(A1:XFD1048576, 1, -1)", "3"},
      {"QUERY(A1:XFD1048576, \"select A where A > 1\", 0)", "2"},
      {"SUM(C5:XFD1048576)", "0"},  // wholly outside the used cells
  };
  for (const Case& c : cases) {
    // The counter runs on across evaluations, so each formula starts from zero.
    s.reads = 0;
    EXPECT_EQ(show(c.formula, s), c.shown) << c.formula;
    EXPECT_LT(s.reads, 100) << c.formula;
  }

  Unbounded u;
  for (const char* f : {"SUM(A1:XFD1048576)", "COUNTIF(A1:ZZZZZZ1048576, 1)", "SORT(A1:C1048576)",
                        "FILTER(A1:XFD1048576, A1:A9)", "SUMX2PY2(A1:Z1048576, 1)"}) {
    u.reads = 0;
    EXPECT_EQ(eval(f, u).display(), "#REF!") << f;
    EXPECT_EQ(u.reads, 0) << f;
  }
  // Corners from a defined name may lie anywhere in 32 bits.
  struct Whole : Sheet {
    // Any name at all gives the full 32-bit square. A width taken as last - first + 1 in 32 bits
    // would wrap to 0 here, so the cut to the used cells must not depend on it.
    std::optional<Corners> name(std::string_view) const override {
      return Corners{{0, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    }
  } whole;
  whole.set("A1", num(4));
  EXPECT_EQ(show("SUM(Anything)", whole), "4");
  // A whole column is still read as written.
  EXPECT_EQ(eval("COUNTIF(A1:A1048576, \"<>1\")", u).display(), "1048575");
}

TEST(CalcHostile, DeepFormulasFailCleanly) {
  Sheet s;
  // The first six build depth in different ways: brackets, prefix signs, a flat chain of +,
  // postfix %, nested calls and powers. The last four must still work: 1 plus 499 ones is 500, and
  // 300 minus signs cancel out to 1.
  const std::pair<std::string, std::string> cases[] = {
      {repeat("(", 20000) + "1" + repeat(")", 20000), "#VALUE!"},
      {repeat("-", 20000) + "1", "#VALUE!"},
      {"1" + repeat("+1", 20000), "#VALUE!"},
      {"1" + repeat("%", 20000), "#VALUE!"},
      {repeat("SUM(", 10000) + "1" + repeat(")", 10000), "#VALUE!"},
      {repeat("2^", 20000) + "1", "#VALUE!"},
      {"1" + repeat("+1", 499), "500"},
      {repeat("(", 200) + "1" + repeat(")", 200), "1"},
      {repeat("-", 300) + "1", "1"},
      {repeat("SUM(", 100) + "1" + repeat(")", 100), "1"},
  };
  // The longest formula has 50001 characters, so a failure message shows just the first 40.
  for (const auto& [f, shown] : cases) EXPECT_EQ(show(f, s), shown) << f.substr(0, 40);
}

TEST(CalcHostile, MissingArgumentsGiveErrors) {
  Sheet s;
  for (const char* f :
       {"ABS()", "MATCH()", "MATCH(1)", "COUNTIF()", "COUNTIF(A1)", "SUMIF(A1)", "FILTER()",
        "FILTER(A1)", "UNIQUE()", "SORT()", "QUERY()", "MOD(1)", "POWER()", "COMBIN(1)",
        "SUMXMY2(A1)", "ATAN2()", "SUMX2PY2()"}) {
    Value v = eval(f, s);
    EXPECT_TRUE(v.is_error()) << f << " gave " << v.display();
  }
  EXPECT_EQ(show("ABS()"), "#VALUE!");
  EXPECT_EQ(show("ABS(-2)"), "2");
  EXPECT_EQ(show("ABS(\"x\")"), "#VALUE!");
}

TEST(CalcHostile, ByteSoupNeverCrashes) {
  Sheet s;
  // One value of each kind, NaN and an error among them, so that random ranges mix them in one
  // call.
  s.column("A1", {num(std::nan("")), num(1), txt("b"), error("#N/A"), boolean(true)});
  s.define("Big", "A1:XFD1048576");
  const std::vector<std::string> pieces = {
      "1",     "0",     ".5",   "1e308", "\"x\"", "\"",     "A1",    "A1:A5",  "Big",   "$B$",
      "(",     ")",     ",",    ":",     "+",     "-",      "*",     "/",      "^",     "%",
      "&",     "=",     "<",    ">",     "<>",    "<=",     " ",     "SUM(",   "SORT(", "QUERY(",
      "FILTER(", "UNIQUE(", "COUNTIF(", "SUMIF(", "MATCH(", "COMBIN(", "ROW(", "MOD(",
      "\"select A where A > 0 order by A desc limit 2\"", "\xFF", "\xE2\x80", "TRUE", "x.y",
      "REPT(", "TEXT(", "DOLLAR(", "WORKDAY(", "NETWORKDAYS(", "DATE(", "EDATE(", "INDEX(",
      "OFFSET(", "VLOOKUP(", "MODE(", "IRR(", "RATE(", "SUBSTITUTE(", "UPPER(", "PROPER(",
      "SUBTOTAL(", "1e300", "-1e300", "9e18", "\"0.0%\""};
  // A fixed seed with plain rng() % n gives the same formulas on every run and standard library,
  // so a crash can be repeated.
  std::mt19937 rng(12345);
  for (int n = 0; n < 4000; ++n) {
    std::string f;
    int len = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < len; ++i) f += pieces[rng() % pieces.size()];
    // The result is not compared with anything. display() is called as well so that formatting
    // meets the odd values too.
    Value v = eval(f, s);
    (void)v.display();
  }
  for (int n = 0; n < 2000; ++n) {
    // Raw bytes, 1 to 24 of them, may include zeros, so the formula's length has to come from the
    // string and not from a terminator.
    std::string f(1 + rng() % 24, '\0');
    for (char& c : f) c = static_cast<char>(rng() % 256);
    (void)eval(f, s).display();
  }
  // NaN keys make no strict order; sorting must still finish.
  EXPECT_TRUE(eval("SORT(A1:A5)", s).is_array());
  EXPECT_TRUE(eval("QUERY(A1:A5, \"order by A desc\", 0)", s).is_array());
}
