// Recalculation as a workbook opens, and the order of dependencies: what triggers it, what
// formulas read (names, other sheets, booleans, errors, texts), volatile functions, circles, the
// bounds, and chains longer than any number of passes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../../platform/workbook/pack.hpp"
#include "sheet_edit/sheet_edit.hpp"

namespace wb = zaza::workbook;
namespace se = dadedi_zod::sheet_edit;

namespace {

wb::Workbook read(std::vector<std::string> sheets, const std::string& workbook_extra = "") {
  auto book = wb::Workbook::read(pack::build({std::move(sheets), "", ""}, workbook_extra));
  EXPECT_TRUE(book) << (book ? "" : book.error());
  return std::move(*book);
}

struct Shown {
  std::string plain;
  wb::ValueKind kind;
};
Shown at(const wb::Workbook& b, std::size_t sheet, const char* ref) {
  auto p = wb::parse_cell_ref(ref);
  const wb::Sheet& sh = b.sheet(sheet);
  const wb::Cell* c = sh.cell(p->first, p->second);
  if (!c) return {"", wb::ValueKind::Empty};
  return {b.plain(sh, c->value), c->value.kind};
}

std::string f(const char* ref, const char* formula, const char* cached = nullptr) {
  std::string c = std::string("<c r=\"") + ref + "\"><f>" + formula + "</f>";
  if (cached) c += std::string("<v>") + cached + "</v>";
  return c + "</c>";
}
std::string v(const char* ref, const char* value, const char* type = nullptr) {
  std::string c = std::string("<c r=\"") + ref + "\"";
  if (type && std::string(type) == "inlineStr") return c + " t=\"inlineStr\"><is><t>" + value + "</t></is></c>";
  if (type) c += std::string(" t=\"") + type + "\"";
  return c + "><v>" + value + "</v></c>";
}
std::string rows(std::initializer_list<std::string> cells) {
  std::string out = "<sheetData><row r=\"1\">";
  for (const std::string& c : cells) out += c;
  return out + "</row></sheetData>";
}

const std::string kFull = "<calcPr fullCalcOnLoad=\"1\"/>";

}  // namespace

// What a sheet shows after opening, case by case: each workbook is settled from its first sheet.
TEST(OpenCalc, ValuesAUserExpects) {
  struct Want {
    std::size_t sheet;
    const char* ref;
    const char* plain;
    wb::ValueKind kind;
  };
  struct Case {
    const char* what;
    std::vector<std::string> sheets;
    std::string extra;
    std::vector<Want> want;
    bool recalculated;
    std::uint64_t computed, kept;
  };
  using K = wb::ValueKind;
  const std::string names =
      "<definedNames><definedName name=\"Prices\">S2!$A$1:$A$3</definedName>"
      "<definedName name=\"Rate2\">'S2'!$B$1</definedName>"
      "<definedName name=\"Here\" localSheetId=\"0\">S1!$A$1</definedName>"
      "<definedName name=\"Here\">S2!$A$1</definedName>"
      "<definedName name=\"Konst\">0.5</definedName></definedNames>";
  const Case cases[] = {
      {"the package asks: cached zeros are recomputed",
       {rows({v("A1", "2"), f("B1", "A1*3", "0"), f("C1", "B1/100", "0"), f("D1", "B1&\"x\"", "0")})}, kFull,
       {{0, "B1", "6", K::Number}, {0, "C1", "0.06", K::Number}, {0, "D1", "6x", K::Text}}, true, 3, 0},
      {"cached values are trusted when the package does not ask",
       {rows({v("A1", "2"), f("B1", "A1*3", "0")})}, "", {{0, "B1", "0", K::Number}}, false, 0, 0},
      {"formulas stored without a value (empty, or none at all)",
       {rows({v("A1", "2"), "<c r=\"B1\"><f>A1*3</f><v></v></c>", f("C1", "B1+1")})}, "",
       {{0, "B1", "6", K::Number}, {0, "C1", "7", K::Number}}, true, 2, 0},
      {"defined names: ranges of other sheets, a sheet's own name first, a name written like a cell",
       {rows({v("A1", "2"), f("B1", "SUM(Prices)", "0"), f("C1", "Rate2*10", "0"), f("D1", "Here+1", "0"),
              f("E1", "Konst*2", "9"), f("F1", "VLOOKUP(3,S2!A1:B3,2,FALSE)", "0")}),
        "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>0.1</v></c></row>"
        "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>two</t></is></c></row>"
        "<row r=\"3\"><c r=\"A3\"><v>3</v></c><c r=\"B3\" t=\"inlineStr\"><is><t>three</t></is></c></row></sheetData>"},
       names + kFull,
       // A name that gives a constant is not a range: the value stored for it stays.
       {{0, "B1", "6", K::Number}, {0, "C1", "1", K::Number}, {0, "D1", "3", K::Number}, {0, "E1", "9", K::Number},
        {0, "F1", "three", K::Text}},
       true, 4, 1},
      {"other sheets in the order of their dependencies",
       {rows({v("B1", "5"), f("A1", "S2!A1*2", "0"), f("C1", "SUM('S2'!A1:A2)", "0")}),
        "<sheetData><row r=\"1\">" + f("A1", "S1!B1+1", "0") + "</row><row r=\"2\">" + f("A2", "A1*10", "0") +
            "</row></sheetData>"},
       kFull, {{0, "A1", "12", K::Number}, {1, "A1", "6", K::Number}, {1, "A2", "60", K::Number}, {0, "C1", "66", K::Number}},
       true, 2, 0},
      {"booleans and errors reach formulas as themselves, texts a number would change stay text",
       {rows({v("A1", "1", "b"), v("A2", "#N/A", "e"), v("A3", "00123", "inlineStr"), v("A4", " 42 ", "inlineStr"),
              f("B1", "IF(A1,\"yes\",\"no\")", "0"), f("B2", "ISNA(A2)", "0"), f("B3", "IFERROR(A2,\"none\")", "0"),
              f("B4", "A1+1", "0"), f("B5", "LEN(A3)", "0"), f("B6", "A2", "0"), f("B7", "A4+1", "0"),
              f("B8", "A1=TRUE", "0"), f("B9", "\"1/2\"", "0"), f("C1", "1/0", "0")})},
       kFull,
       {{0, "B1", "yes", K::Text}, {0, "B2", "TRUE", K::Bool}, {0, "B3", "none", K::Text}, {0, "B4", "2", K::Number},
        {0, "B5", "5", K::Number}, {0, "B6", "#N/A", K::Error}, {0, "B7", "43", K::Number}, {0, "B8", "TRUE", K::Bool},
        {0, "B9", "1/2", K::Text}, {0, "C1", "#DIV/0!", K::Error}},
       true, 10, 0},
      {"functions this engine lacks and forms it cannot read keep the file's value",
       {rows({f("A1", "NOSUCHFN(1)", "7"), f("B1", "SUM(A:A)", "8"), f("C1", "A1+B1", "0"), f("D1", "_xlfn.CONCAT(\"a\",\"b\")", "0")})},
       kFull, {{0, "A1", "7", K::Number}, {0, "B1", "8", K::Number}, {0, "C1", "15", K::Number}, {0, "D1", "ab", K::Text}},
       true, 2, 2},
  };
  for (const Case& c : cases) {
    wb::Workbook book = read(c.sheets, c.extra);
    ASSERT_TRUE(book.load_sheet(0));
    se::OpenCalc calc;
    calc.settle(book, 0);
    for (const Want& w : c.want) {
      ASSERT_TRUE(book.is_loaded(w.sheet)) << c.what;
      const Shown s = at(book, w.sheet, w.ref);
      EXPECT_EQ(s.plain, w.plain) << c.what << ": " << w.ref;
      EXPECT_EQ(s.kind, w.kind) << c.what << ": " << w.ref;
    }
    const se::CalcReport* r = calc.report(0);
    ASSERT_EQ(r != nullptr, c.recalculated) << c.what;
    if (r) {
      EXPECT_EQ(r->computed, c.computed) << c.what;
      EXPECT_EQ(r->kept, c.kept) << c.what;
      EXPECT_EQ(r->unreached, 0u) << c.what;
    }
    // The sheet is marked for rewriting exactly when a value changed.
    EXPECT_EQ(book.sheet(0).edited, c.recalculated) << c.what;
  }
}

TEST(OpenCalc, VolatileFunctionsGetFreshValues) {
  setenv("ZAZA_TODAY", "2024-01-15", 1);
  wb::Workbook book = read({rows({f("A1", "RAND()", "5"), f("B1", "TODAY()", "0"), f("C1", "NOW()", "0"),
                                  f("D1", "TODAY()+1", "0"), f("E1", "RAND(1)", "0")})},
                           kFull);
  ASSERT_TRUE(book.load_sheet(0));
  se::OpenCalc calc;
  calc.settle(book, 0);
  unsetenv("ZAZA_TODAY");
  const double r = std::stod(at(book, 0, "A1").plain);
  EXPECT_GE(r, 0.0);
  EXPECT_LT(r, 1.0);
  EXPECT_EQ(at(book, 0, "B1").plain, "45306");
  EXPECT_EQ(at(book, 0, "C1").plain, "45306");
  EXPECT_EQ(at(book, 0, "D1").plain, "45307");
  EXPECT_EQ(at(book, 0, "E1").plain, "#VALUE!");
  // Without a fixed day, today is the clock's: some day after this code was written.
  wb::Workbook live = read({rows({f("A1", "TODAY()", "0")})}, kFull);
  ASSERT_TRUE(live.load_sheet(0));
  se::OpenCalc again;
  again.settle(live, 0);
  EXPECT_GT(std::stod(at(live, 0, "A1").plain), 46000);
}

// Each sheet is recalculated once, when it is first settled; sheets nothing reads stay unloaded.
TEST(OpenCalc, EachSheetOnceAndOnlyWhatIsRead) {
  wb::Workbook book = read({rows({f("A1", "S2!A1+1", "0")}), rows({f("A1", "10*2", "0")}), rows({f("A1", "3*3", "0")})}, kFull);
  ASSERT_TRUE(book.load_sheet(0));
  se::OpenCalc calc;
  calc.settle(book, 0);
  EXPECT_EQ(at(book, 0, "A1").plain, "21");
  EXPECT_TRUE(book.is_loaded(1));
  EXPECT_TRUE(calc.report(1));
  EXPECT_FALSE(book.is_loaded(2));
  // A later edit of the stored value is not undone by settling again.
  wb::Sheet& s2 = book.sheet_mut(1);
  se::set_cell_input(book, s2, s2.cell_mut(1, 1), "5");
  calc.settle(book, 0);
  calc.settle(book, 1);
  EXPECT_EQ(at(book, 1, "A1").plain, "5");
  ASSERT_TRUE(book.load_sheet(2));
  EXPECT_FALSE(calc.report(2));
  calc.settle(book, 2);
  EXPECT_EQ(at(book, 2, "A1").plain, "9");
  ASSERT_TRUE(calc.report(2));
  EXPECT_EQ(calc.report(2)->computed, 1u);
}

TEST(OpenCalc, CirclesStopAtThePassBound) {
  wb::Workbook book = read({rows({f("A1", "B1+1", "0"), f("B1", "A1+1", "0"), f("C1", "A1*0+1", "0"), f("D1", "2*2", "0")})}, kFull);
  ASSERT_TRUE(book.load_sheet(0));
  se::OpenCalc calc;
  calc.settle(book, 0);
  const se::CalcReport* r = calc.report(0);
  ASSERT_TRUE(r);
  // Four formulas: six passes at most; the pair never settles, C1 follows it, D1 is not touched.
  EXPECT_EQ(r->circular, 3u);
  EXPECT_FALSE(r->settled);
  EXPECT_EQ(r->passes, 6u);
  EXPECT_EQ(r->computed, 4u);
  EXPECT_GT(std::stod(at(book, 0, "A1").plain), 4);
  EXPECT_EQ(at(book, 0, "C1").plain, "1");
  EXPECT_EQ(at(book, 0, "D1").plain, "4");
  // A circle that settles is no failure.
  wb::Workbook calm = read({rows({f("A1", "IF(B1>0,1,1)", "0"), f("B1", "A1", "0")})}, kFull);
  ASSERT_TRUE(calm.load_sheet(0));
  se::OpenCalc c2;
  c2.settle(calm, 0);
  EXPECT_TRUE(c2.report(0)->settled);
  EXPECT_EQ(at(calm, 0, "B1").plain, "1");
}

// Formulas listed against the order of their dependencies, further than any bound of passes
// reaches: each is computed after what it reads.
TEST(Recalc, ChainsInAnyOrderAreComputedOnce) {
  const int n = 5000;
  std::string data = "<sheetData>";
  for (int r = 1; r <= n; ++r) {
    const std::string next = r == n ? "1" : "A" + std::to_string(r + 1) + "+1";
    data += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><f>" + next + "</f><v>0</v></c></row>";
  }
  data += "</sheetData>";
  wb::Workbook book = read({data});
  ASSERT_TRUE(book.load_sheet(0));
  // At most two evaluations a formula: a chain deeper than the stack allows is taken up again
  // from where it stopped, which costs the part already begun once more.
  se::CalcLimits tight;
  tight.max_evals = 2 * n;
  EXPECT_TRUE(se::recalc_sheet(book, 0, tight));
  EXPECT_EQ(at(book, 0, "A1").plain, std::to_string(n));
  EXPECT_EQ(at(book, 0, "A2500").plain, std::to_string(n - 2499));
}
