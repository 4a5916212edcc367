// Recalculation as a workbook opens, and the order of dependencies: what triggers it, what
// formulas read (names, other sheets, booleans, errors, texts), volatile functions, circles, the
// bounds, and chains longer than any number of passes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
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

// No user-defined functions while a test runs (another test of this thread may have added one:
// with them an edit recomputes every formula).
struct NoCustomFns {
  dadedi_zod::customfn::CustomFnRegistry saved = std::exchange(se::CUSTOM_FNS(), {});
  ~NoCustomFns() { se::CUSTOM_FNS() = std::move(saved); }
};

// Every stored value of both workbooks, cell by cell, compared.
void expect_same_values(const wb::Workbook& kept, const wb::Workbook& whole, const std::string& after) {
  for (std::size_t k = 0; k < whole.sheet_count(); ++k) {
    const wb::Sheet& a = kept.sheet(k);
    const wb::Sheet& b = whole.sheet(k);
    ASSERT_EQ(a.cells.size(), b.cells.size()) << after;
    for (std::size_t i = 0; i < b.cells.size(); ++i) {
      EXPECT_EQ(kept.plain(a, a.cells[i].value), whole.plain(b, b.cells[i].value))
          << "after " << after << ": sheet " << k << " col " << b.cells[i].col << " row " << b.cells[i].row;
    }
  }
}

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

// After an edit only what reads the changed cells is computed: a stale stored value elsewhere
// stays (nothing else ran), everything downstream follows (through cells, ranges, names, other
// sheets and other formulas), the clock is read again, and the report counts the work.
TEST(Recalc, AfterAnEditOnlyWhatReadsTheChange) {
  const NoCustomFns none;
  const std::string names = "<definedNames><definedName name=\"First\">S1!$A$1</definedName></definedNames>";
  wb::Workbook b = read({rows({v("A1", "1"), f("B1", "A1*2", "2"), f("C1", "B1+1", "3"), f("D1", "SUM(A1:A5)", "1"),
                               f("E1", "1+1", "99"), f("F1", "First*10", "10"), f("G1", "Z9+1", "50"), f("K1", "NOW()>0", "0")}),
                         rows({f("A1", "S1!C1*100", "300"), f("B1", "3+4", "70")})},
                        names);
  ASSERT_TRUE(b.load_sheet(0));
  ASSERT_TRUE(b.load_sheet(1));
  auto type = [&](const char* ref, const char* input) {
    auto p = wb::parse_cell_ref(ref);
    wb::Sheet& sh = b.sheet_mut(0);
    se::set_cell_input(b, sh, sh.cell_mut(p->first, p->second), input);
    const se::CellAt changed[] = {{0, p->first, p->second}};
    return se::recalc_changed(b, 0, changed);
  };
  struct Want {
    std::size_t sheet;
    const char* ref;
    const char* plain;
  };
  auto check = [&](const char* step, std::initializer_list<Want> want) {
    for (const Want& w : want) EXPECT_EQ(at(b, w.sheet, w.ref).plain, w.plain) << step << " " << w.ref;
  };

  se::CalcReport r = type("A1", "5");
  check("A1", {{0, "B1", "10"}, {0, "C1", "11"}, {0, "D1", "5"}, {0, "F1", "50"}, {1, "A1", "1100"}, {0, "K1", "TRUE"},
               {0, "E1", "99"}, {0, "G1", "50"}, {1, "B1", "70"}});
  EXPECT_EQ(r.computed, 5u);  // B1, C1, D1, F1 and the clock's K1
  // A cell only one formula reads.
  r = type("Z9", "1");
  check("Z9", {{0, "G1", "2"}, {0, "E1", "99"}, {1, "B1", "70"}});
  EXPECT_EQ(r.computed, 2u);
  // A cell given a formula is computed itself.
  r = type("H1", "=A1+1");
  check("H1", {{0, "H1", "6"}, {0, "E1", "99"}});
  EXPECT_EQ(r.computed, 2u);
  // Nobody reads the cell: only the clock.
  r = type("Q5", "7");
  EXPECT_EQ(r.computed, 1u);
  // A formula that may spill an array over other cells: then every formula is computed.
  r = type("I1", "=SORT(A1:A2)");
  check("I1", {{0, "E1", "2"}, {1, "B1", "7"}});
}

// A long chain: an edit at its far end computes the chain, one beside it computes nothing; a
// bound met on the way leaves the rest as stored and says how many.
TEST(Recalc, AnEditBesideAChainComputesNothing) {
  const NoCustomFns none;
  const int n = 20000;
  std::string data = "<sheetData>";
  for (int r = 1; r <= n; ++r) {
    const std::string next = r == n ? "B1" : "A" + std::to_string(r + 1) + "+1";
    data += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><f>" + next + "</f><v>0</v></c></row>";
  }
  wb::Workbook book = read({data + "</sheetData>"});
  ASSERT_TRUE(book.load_sheet(0));
  wb::Sheet& sh = book.sheet_mut(0);
  se::set_cell_input(book, sh, sh.cell_mut(3, 1), "5");
  const se::CellAt beside[] = {{0, 3, 1}};
  EXPECT_EQ(se::recalc_changed(book, 0, beside).computed, 0u);
  se::set_cell_input(book, book.sheet_mut(0), book.sheet_mut(0).cell_mut(2, 1), "5");
  const se::CellAt end[] = {{0, 2, 1}};
  se::CalcReport all = se::recalc_changed(book, 0, end);
  EXPECT_EQ(all.computed, static_cast<std::uint64_t>(n));
  EXPECT_EQ(at(book, 0, "A1").plain, std::to_string(n + 4));
  se::CalcLimits tight;
  tight.max_evals = 1000;
  se::set_cell_input(book, book.sheet_mut(0), book.sheet_mut(0).cell_mut(2, 1), "6");
  se::CalcReport cut = se::recalc_changed(book, 0, end, tight);
  EXPECT_GT(cut.unreached, 0u);
  EXPECT_EQ(cut.computed + cut.unreached, static_cast<std::uint64_t>(n));
}

// A sequence of edits recalculated with the cache kept from one edit to the next gives, after
// every edit, the values a recalculation of the whole workbook gives: on a chain of running totals
// summed by key on another sheet, and on one long running total. The edits change numbers, give
// cells new formulas, type over formulas, add cells (which moves the cells after them) and change
// what a SUMIF reads. The cache starts empty at the first edit, or holds the formulas the
// recalculation on opening parsed (as a session opens a workbook that asks for it).
TEST(Recalc, KeptCacheGivesTheWholeBooksValues) {
  const NoCustomFns none;
  auto chain = [] {
    std::string data = "<sheetData>", sums = "<sheetData>";
    const int n = 60;
    for (int r = 1; r <= n; ++r) {
      const std::string R = std::to_string(r), P = std::to_string(r - 1);
      data += "<row r=\"" + R + "\">" + v(("A" + R).c_str(), ("k" + std::to_string(r % 4)).c_str(), "inlineStr") +
              v(("B" + R).c_str(), std::to_string(r * 7 % 11).c_str()) +
              f(("C" + R).c_str(), (r == 1 ? std::string("B1") : "C" + P + "+B" + R).c_str(), "0") +
              f(("D" + R).c_str(), ("C" + R + "*2").c_str(), "0") + "</row>";
    }
    for (int k = 0; k < 4; ++k) {
      const std::string R = std::to_string(k + 1);
      sums += "<row r=\"" + R + "\">" + v(("A" + R).c_str(), ("k" + std::to_string(k)).c_str(), "inlineStr") +
              f(("B" + R).c_str(), ("SUMIF(S1!$A$1:$A$60,A" + R + ",S1!$D$1:$D$60)").c_str(), "0") + "</row>";
    }
    return std::vector<std::string>{data + "</sheetData>", sums + "</sheetData>"};
  };
  auto total = [] {
    std::string data = "<sheetData>";
    for (int r = 1; r <= 300; ++r) {
      const std::string R = std::to_string(r);
      data += "<row r=\"" + R + "\">" + v(("A" + R).c_str(), std::to_string(r % 13).c_str()) +
              f(("B" + R).c_str(), (r == 1 ? std::string("A1") : "B" + std::to_string(r - 1) + "+A" + R).c_str(), "0") + "</row>";
    }
    return std::vector<std::string>{data + "</sheetData>"};
  };
  struct Edit {
    std::size_t sheet;
    const char* ref;
    const char* input;
  };
  const std::vector<Edit> chain_edits = {
      {0, "B1", "100"}, {0, "B30", "-5"},         {1, "A2", "k3"},          {0, "A7", "k2"},
      {0, "D10", "=C10*3"}, {0, "C20", "7"},      {0, "E5", "=SUM(D1:D60)"}, {0, "C20", "=C19+B20"},
      {1, "C1", "=B1+B2"}, {0, "B2", "1.5"},      {0, "A70", "k1"},          {0, "B60", "9"},
      {1, "B3", "=SUMIF(S1!$A$1:$A$70,\"k1\",S1!$B$1:$B$70)"},        {0, "B65", "4"}, {0, "D10", ""},
      // A row inserted above the named cell: the name moves, the formula naming it keeps its text.
      {1, "C4", "=Rate*2"},  {0, "B5", "11"},  {0, "A3", "#insert"},   {0, "B6", "12"},  {0, "B5", "13"},
  };
  const std::vector<Edit> total_edits = {{0, "A1", "50"}, {0, "A150", "-3"}, {0, "B100", "1"},
                                         {0, "B100", "=B99+A100"}, {0, "C1", "=B300/2"}, {0, "A300", "2"}};
  const std::string rate = "<definedNames><definedName name=\"Rate\">S1!$B$5</definedName></definedNames>";
  for (const auto& [sheets, edits] : {std::pair{chain(), chain_edits}, std::pair{total(), total_edits}}) {
    for (const bool at_open : {false, true}) {
      auto bytes = pack::build({sheets, "", ""}, rate + kFull);
      auto kept = wb::Workbook::read(bytes), whole = wb::Workbook::read(bytes);
      ASSERT_TRUE(kept && whole);
      auto cache = se::new_recalc_cache();
      se::OpenCalc open;
      for (std::size_t k = 0; k < kept->sheet_count(); ++k) {
        ASSERT_TRUE(kept->load_sheet(k));
        ASSERT_TRUE(whole->load_sheet(k));
        if (at_open) open.settle(*kept, k, cache.get());
      }
      if (at_open) ASSERT_TRUE(open.report(0) && open.report(0)->computed > 0);
      else se::recalc_book(*kept, 0);
      se::recalc_book(*whole, 0);
      expect_same_values(*kept, *whole, at_open ? "opened" : "recalculated");
      for (const Edit& e : edits) {
        auto p = wb::parse_cell_ref(e.ref);
        if (std::string_view(e.input) == "#insert") {
          // As the route of row moves does: every formula of the book computed again.
          for (wb::Workbook* b : {&*kept, &*whole}) {
            ASSERT_TRUE(b->move_cells(b->sheet_name(e.sheet), true, p->second, 1, true));
            se::recalc_book(*b, e.sheet);
          }
          continue;
        }
        for (wb::Workbook* b : {&*kept, &*whole}) {
          wb::Sheet& sh = b->sheet_mut(e.sheet);
          se::set_cell_input(*b, sh, sh.cell_mut(p->first, p->second), e.input);
        }
        const se::CellAt at[] = {{static_cast<std::uint32_t>(e.sheet), p->first, p->second}};
        se::recalc_changed(*kept, e.sheet, at, {}, cache.get());
        se::recalc_book(*whole, e.sheet);
        expect_same_values(*kept, *whole, std::string(e.ref) + "=" + e.input);
      }
    }
  }
}

// The shapes of dependency an edit meets, each edited in turn with the cache kept, against a
// recalculation of the whole workbook after every edit: a diamond (two paths to one cell), a fan
// from one absolute cell, a range summed on another sheet, OFFSET whose window an edit moves (the
// cells it reads change with its arguments), the clock, a defined name, and a circle that an
// edit closes and opens again (reported as circular while it stands).
TEST(Recalc, EveryDependencyShapeGivesTheWholeBooksValues) {
  const NoCustomFns none;
  setenv("ZAZA_TODAY", "2024-01-15", 1);
  struct Edit {
    std::size_t sheet;
    const char* ref;
    const char* input;
    int circular;  // -1: not checked; else whether the edit's report counts circular cells
  };
  struct Shape {
    const char* name;
    std::vector<std::string> sheets;
    std::vector<Edit> edits;
  };
  const std::vector<Shape> shapes = {
      {"diamond", {rows({v("A1", "1"), f("B1", "A1*2", "0"), f("C1", "A1+1", "0"), f("D1", "B1+C1", "0"), f("E1", "D1*D1", "0")})},
       {{0, "A1", "5", 0}, {0, "C1", "=A1-1", 0}, {0, "A1", "-2", 0}, {0, "B1", "7", 0}}},
      {"fan",
       {"<sheetData><row r=\"1\">" + v("A1", "2") + "</row>" + [] {
          std::string out;
          for (int r = 2; r <= 40; ++r) {
            const std::string R = std::to_string(r);
            out += "<row r=\"" + R + "\">" + f(("A" + R).c_str(), ("$A$1*" + R).c_str(), "0") +
                   f(("B" + R).c_str(), ("A" + R + "+B" + std::to_string(r - 1)).c_str(), "0") + "</row>";
          }
          return out;
        }() + "</sheetData>"},
       {{0, "A1", "3", 0}, {0, "B1", "100", 0}, {0, "A20", "0", 0}, {0, "A1", "=B1/4", 0}}},
      {"range on another sheet",
       {rows({v("A1", "1"), v("B1", "2"), v("C1", "3"), f("D1", "A1*10", "0")}),
        rows({f("A1", "SUM(S1!A1:D1)", "0"), f("B1", "COUNTIF(S1!A1:Z1,\">2\")", "0"), f("C1", "A1+B1", "0")})},
       {{0, "B1", "20", 0}, {0, "E1", "9", 0}, {0, "A1", "=C1", 0}, {1, "A1", "=SUM(S1!A1:C1)", 0}, {0, "D1", "", 0}}},
      {"OFFSET moved by an edit",
       {rows({v("A1", "10"), v("B1", "20"), v("C1", "30"), v("D1", "40"), v("E1", "0"), f("F1", "OFFSET(A1,0,E1)+OFFSET(A1,0,E1+1)", "0"),
              f("G1", "F1*2", "0")})},
       {{0, "E1", "2", 0}, {0, "C1", "300", 0}, {0, "A1", "1", 0}, {0, "E1", "1", 0}, {0, "B1", "=D1+1", 0}}},
      {"clock and name",
       {rows({v("A1", "45000"), f("B1", "TODAY()-A1", "0"), f("C1", "Base*2", "0"), v("D1", "7"), f("E1", "B1+C1", "0")})},
       {{0, "A1", "45300", 0}, {0, "D1", "8", 0}, {0, "Q9", "1", 0}}},
      {"circle closed and opened",
       {rows({v("A1", "0"), f("B1", "IF(A1>0,C1+1,0)", "0"), f("C1", "B1+1", "0"), f("D1", "C1*0+5", "0")})},
       {{0, "A1", "1", 1}, {0, "A1", "0", 0}, {0, "C1", "=B1+2", -1}}},
  };
  const std::string names = "<definedNames><definedName name=\"Base\">S1!$D$1</definedName></definedNames>";
  for (const Shape& shape : shapes) {
    auto bytes = pack::build({shape.sheets, "", ""}, names);
    auto kept = wb::Workbook::read(bytes), whole = wb::Workbook::read(bytes);
    ASSERT_TRUE(kept && whole) << shape.name;
    for (std::size_t k = 0; k < kept->sheet_count(); ++k) {
      ASSERT_TRUE(kept->load_sheet(k));
      ASSERT_TRUE(whole->load_sheet(k));
    }
    se::recalc_book(*kept, 0);
    se::recalc_book(*whole, 0);
    expect_same_values(*kept, *whole, std::string(shape.name) + " opened");
    auto cache = se::new_recalc_cache();
    for (const Edit& e : shape.edits) {
      auto p = wb::parse_cell_ref(e.ref);
      for (wb::Workbook* b : {&*kept, &*whole}) {
        wb::Sheet& sh = b->sheet_mut(e.sheet);
        se::set_cell_input(*b, sh, sh.cell_mut(p->first, p->second), e.input);
      }
      const se::CellAt changed[] = {{static_cast<std::uint32_t>(e.sheet), p->first, p->second}};
      const se::CalcReport r = se::recalc_changed(*kept, e.sheet, changed, {}, cache.get());
      se::recalc_book(*whole, e.sheet);
      const std::string after = std::string(shape.name) + ": " + e.ref + "=" + e.input;
      if (e.circular >= 0) EXPECT_EQ(r.circular > 0, e.circular == 1) << after;
      expect_same_values(*kept, *whole, after);
    }
  }
  unsetenv("ZAZA_TODAY");
}
