// Hostile input for the sheet edits: damaged styles and sheet parts under every spec, formulas
// that cannot be read or that ask for the whole grid, and long random edit sequences on real
// workbooks whose written packages must read back.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "../../platform/workbook/pack.hpp"
#include "sheet_edit/sheet_edit.hpp"
#include "zaza/xml/reader.hpp"
#include "zaza/zip/zip.hpp"

namespace wb = zaza::workbook;
namespace se = dadedi_zod::sheet_edit;

namespace {

// Reads the file in binary mode so no byte is translated. A file that cannot be opened gives an
// empty vector, so the failure shows in the caller's checks and not here.
std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(ZAZA_FIXTURES) + "/workbook/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Pulls tokens until next() returns false, which happens both at the end of the text and at a
// fault; only error(), asked after the loop, tells the two apart.
bool parses(std::string_view text) {
  zaza::xml::Reader r(text);
  while (r.next()) {
  }
  return !r.error();
}

// Every XML part of a package parses to its end.
void well_formed(const std::vector<std::uint8_t>& pkg, const std::string& what) {
  // The ASSERTs here leave this helper, not the test that called it, so a caller carries on after
  // a failure. The label goes into each message to tell which input was in use.
  auto a = zaza::zip::Archive::open(pkg);
  ASSERT_TRUE(a) << what;
  for (const auto& e : a->entries()) {
    if (!e.name.ends_with(".xml") && !e.name.ends_with(".rels")) continue;
    auto b = a->read(e);
    ASSERT_TRUE(b) << what << " " << e.name;
    // The reader works on a view of the bytes held by b, so b has to stay alive until the loop and
    // the error check below are done.
    zaza::xml::Reader r(std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
    while (r.next()) {
    }
    EXPECT_FALSE(r.error()) << what << " " << e.name << ": " << r.error()->text();
  }
}

}  // namespace

TEST(SheetEditHostile, DamagedPartsUnderEverySpec) {
  // Style parts that are damaged in different ways: a count that is no number, counts of zero, a
  // cell format naming font 99 where one font exists, and a part cut off inside a tag after
  // claiming four billion formats.
  const std::string styles[] = {
      "",
      "<cellXfs count=\"x\"><xf/></cellXfs>",
      "<fonts/><fills/><borders/><cellXfs count=\"0\"/>",
      "<numFmts><numFmt numFmtId=\"164\" formatCode=\"0\"/></numFmts><fonts count=\"1\"><font/></fonts><fills count=\"0\"></fills>"
      "<borders count=\"0\"></borders><cellXfs count=\"1\"><xf fontId=\"99\"></xf></cellXfs>",
      "<fonts count=\"1\"><font><b val=\"1\"/><color rgb=\"FF000000\"/></font></fonts><cellXfs count=\"4000000000\"><xf",
  };
  // Besides the plain empty sheet these hold a style index too large for 32 bits, a mergeCells
  // element that never closes, a row whose number is "x", and a merge count of "q".
  const std::string sheets[] = {
      "<sheetData/>",
      "<sheetData><row r=\"1\"><c r=\"A1\" s=\"999999999999\"/></row></sheetData><mergeCells>",
      "<sheetData><row r=\"1\"/><row r=\"x\"><c r=\"B1\" s=\"1\"></sheetData>",
      "<sheetData><row r=\"2\" spans=\"1:3\"/></sheetData><mergeCells count=\"q\"/>",
  };
  // Specs are key:value fields split by bars. Some values carry quotes, angle brackets and
  // ampersands that would break the XML if written unescaped; the last is nothing but 3000
  // separators.
  const std::string specs[] = {"bold:1|italic:1|underline:1|strike:1|color:#C00000", "fill:##zz|color:\"/>",
                               "numfmt:\"&<>|numfmt:currency", "border:all|align:center|valign:top|wrap:1",
                               "border:none|numfmt:general", "", "|||", std::string(3000, '|')};
  // The exact texts save_xlsx_fmt may fail with. A message that is reworded or added there must be
  // changed here too, except for the two kinds matched by prefix below, which go on to name a
  // place.
  const std::set<std::string> errors = {"cannot resolve sheet path", "sheet xml missing", "styles.xml missing",
                                        "bad mergeCells", "no </sheetData> anchor"};
  for (const std::string& st : styles) {
    for (const std::string& sh : sheets) {
      // Built once for each pair of styles and sheet and reused for the eight specs, since the
      // edits return a new package: 5 × 4 × 8 = 160 saves in all.
      auto pkg = pack::build({{sh}, st, ""});
      for (const std::string& spec : specs) {
        // Column comes first, then row: A1, C2 and XFD1048576, the last cell of the grid. The same
        // spec goes to the three, so one save has to create rows and cells as well as restyle one.
        const se::FmtCell cells[] = {{1, 1, spec}, {3, 2, spec}, {16384, 1048576, spec}};
        auto out = se::save_xlsx_fmt(pkg, 0, cells);
        // Either outcome passes: a package that reads back, or one of the known errors. What fails
        // the test is a package that cannot be opened or an unexpected message.
        if (out) {
          auto book = wb::Workbook::read(*out);
          EXPECT_TRUE(book) << st << " | " << sh << " | " << spec;
        } else {
          const std::string e = out.error();
          EXPECT_TRUE(errors.count(e) || e.starts_with("styles surgery failed at ") || e.starts_with("cannot style cell ")) << e;
        }
      }
      // A well-formed sheet part stays so, whatever the range text holds.
      auto merged = se::add_merge_xml(pkg, 0, "A1:B2\"/><x");
      // The quote in the range text would end the attribute and open a new tag if it were not
      // escaped. The result is checked only when its inputs parsed to begin with; the style text
      // is wrapped in one root because it holds several elements side by side. A refused merge
      // passes too.
      if (merged && parses(sh) && (st.empty() || parses("<s>" + st + "</s>"))) well_formed(*merged, "merge " + sh);
    }
  }
}

TEST(SheetEditHostile, FormulasThatCannotBeReadOrAskForEverything) {
  // A1 nests 20,000 parentheses to try the parser's depth. B1 and XFD1048576 name the whole grid,
  // 16,384 × 1,048,576 or about 17 billion cells, and both lie inside the range they read.
  auto pkg = pack::build({{"<sheetData><row r=\"1\"><c r=\"A1\"><f>" + std::string(20000, '(') + "1</f><v>3</v></c>"
                           "<c r=\"B1\"><f>SUM(A1:XFD1048576)+COUNT(A:A)</f></c><c r=\"C1\"><f>S1!A1:B2</f></c></row>"
                           "<row r=\"1048576\"><c r=\"XFD1048576\"><f>INDEX(A1:XFD1048576,1,1)</f></c></row></sheetData>"}, "", ""});
  auto book = wb::Workbook::read(pkg);
  ASSERT_TRUE(book);
  ASSERT_TRUE(book->load_sheet(0));
  se::recalc_book(*book, 0);
  const wb::Sheet& sh = book->sheet(0);
  // The formula in A1 cannot be read, so recalculation must leave the value 3 stored with it.
  EXPECT_EQ(book->plain(sh, sh.cell(1, 1)->value), "3");
  auto out = book->write();
  ASSERT_TRUE(out);
  well_formed(*out, "formulas");
}

TEST(SheetEditHostile, RandomEditSequencesReadBack) {
  // A fixed seed and plain remainders give the same sequence on every run and library. The
  // generator is shared by the four files, so one more draw anywhere changes the edits that
  // follow, in later files too.
  std::mt19937 rng(20261212);
  // Chosen for their edges: 1e308 fits a double and 1e309 does not, =A1+B2 and =B1+A1 can close
  // circles, 32767 is the longest text a cell may hold in Excel, and \x01\x02 are characters XML
  // 1.0 does not allow.
  const std::vector<std::string> inputs = {"1", "-0", "1e308", "1e309", "00123", "=A1+B2", "=B1+A1", "=1/0", "=SUM(A1:C9)",
                                           "=S9!A1", "='Data'!A1", "=NOPE(1)", "=(((", "'x", "TRUE", "#REF!", "15/01/2024",
                                           "12%", "a\"b<c>&d", std::string(32767, 'x'), "\x01\x02", "=ROW()", ""};
  const std::vector<std::string> specs = {"bold:1", "fill:#FFE699|border:all", "numfmt:0.00%", "align:right|wrap:1", "color:bad"};
  for (const char* name : {"formats.xlsx", "lo.xlsx", "gnumeric.xlsx", "styles.xlsx"}) {
    auto bytes = fixture(name);
    auto book = wb::Workbook::read(bytes);
    ASSERT_TRUE(book) << name;
    for (std::size_t i = 0; i < book->sheet_count(); ++i) ASSERT_TRUE(book->load_sheet(i));
    for (int step = 0; step < 150; ++step) {
      const std::size_t s = rng() % book->sheet_count();
      wb::Sheet& sh = book->sheet_mut(s);
      // A window of 6 × 12 cells is small enough that inputs, styles, merges and moves keep
      // landing on one another.
      const std::uint32_t col = 1 + rng() % 6, row = 1 + rng() % 12;
      // Two of the six draws type an input, so about a third of the steps change a value and
      // recalculate.
      switch (rng() % 6) {
        case 0:
        case 1:
          se::set_cell_input(*book, sh, sh.cell_mut(col, row), inputs[rng() % inputs.size()]);
          se::recalc_book(*book, s);
          break;
        case 2: se::apply_cell_spec(*book, sh.cell_mut(col, row), specs[rng() % specs.size()]); break;
        // Two columns by three rows, so column 2 and row 3 give B3:C5. The result is dropped
        // because a merge may be refused, for instance over an earlier one.
        case 3: (void)book->add_merge(s, se::a1_ref(col, row) + ":" + se::a1_ref(col + 1, row + 2)); break;
        case 4: {
          const bool rows = rng() % 2, insert = rng() % 2;
          // One time in three the count is four billion, which fits 32 bits but lies far past the
          // grid; otherwise it is 1 to 3. The move must report success for both.
          const std::uint32_t count = rng() % 3 == 0 ? 4'000'000'000u : 1 + rng() % 3;
          ASSERT_TRUE(book->move_cells(book->sheet_name(s), rows, rows ? row : col, count, insert));
          break;
        }
        // The step number keeps the names apart. New sheets join the draw of s in later steps, and
        // their names hold a space and a letter outside ASCII.
        default: (void)book->add_sheet("Thêm " + std::to_string(step)); break;
      }
    }
    auto out = book->write();
    ASSERT_TRUE(out) << name << ": " << out.error();
    well_formed(*out, name);
    auto again = wb::Workbook::read(*out);
    ASSERT_TRUE(again) << name;
    ASSERT_EQ(again->sheet_count(), book->sheet_count());
    for (std::size_t i = 0; i < again->sheet_count(); ++i) {
      ASSERT_TRUE(again->load_sheet(i)) << name << " sheet " << i;
      // Compares the number of cells, not their contents, so a cell lost or invented on the way
      // through the file is caught but a changed value is not.
      EXPECT_EQ(again->sheet(i).cells.size(), book->sheet(i).cells.size()) << name << " sheet " << i;
      EXPECT_EQ(again->sheet(i).merges, book->sheet(i).merges) << name << " sheet " << i;
    }
  }
}

// Recalculation as a workbook opens stays bounded whatever the formulas: a deep chain listed
// against its order is computed exactly, a long circle stops at the pass bound, and work past a
// bound (evaluations, cell reads) stops with the cells it did not reach counted, never hangs.
TEST(SheetEditHostile, RecalculationOnOpeningIsBounded) {
  // Each A cell adds 1 to the one below it. For n = 3 without a ring, A3 is 0+1, A2 is 2 and A1 is
  // 3; with a ring A3 reads A1. The stored zeros show up if nothing is recalculated.
  auto chain = [](int n, bool ring) {
    std::string data = "<sheetData>";
    for (int r = 1; r <= n; ++r) {
      const std::string next = r < n ? "A" + std::to_string(r + 1) : ring ? "A1" : "0";
      data += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><f>" + next + "+1</f><v>0</v></c></row>";
    }
    return data + "</sheetData>";
  };
  // Uses EXPECT because a lambda that returns a value cannot contain ASSERT. The report is copied
  // into the pair, as calc ends with this call.
  auto open = [](const std::string& sheet, const se::CalcLimits& limits) {
    auto book = wb::Workbook::read(pack::build({{sheet}, "", ""}, "<calcPr fullCalcOnLoad=\"1\"/>"));
    EXPECT_TRUE(book);
    EXPECT_TRUE(book->load_sheet(0));
    se::OpenCalc calc(limits);
    calc.settle(*book, 0);
    EXPECT_TRUE(calc.report(0));
    return std::pair{std::move(*book), calc.report(0) ? *calc.report(0) : se::CalcReport{}};
  };
  {
    // 100,000 formulas, each reading the next: at most two evaluations a formula.
    se::CalcLimits limits;
    limits.max_evals = 200'000;
    auto [book, r] = open(chain(100'000, false), limits);
    EXPECT_EQ(r.computed, 100'000u);
    EXPECT_EQ(r.unreached, 0u);
    EXPECT_EQ(book.plain(book.sheet(0), book.sheet(0).cell(1, 1)->value), "100000");
  }
  {
    // The same chain closed into a circle: passes stop at the evaluation bound, said so.
    auto [book, r] = open(chain(100'000, true), {});
    // Going round the circle never gives a stable value, so settled stays false, yet unreached is
    // 0 because every formula was evaluated at least once.
    EXPECT_EQ(r.circular, 100'000u);
    EXPECT_FALSE(r.settled);
    EXPECT_EQ(r.unreached, 0u);
  }
  {
    // A formula in every cell of a 200 × 100 range, past a bound of 10,000 evaluations.
    std::string data = "<sheetData>";
    for (int r = 1; r <= 200; ++r) {
      data += "<row r=\"" + std::to_string(r) + "\">";
      for (std::uint32_t c = 1; c <= 100; ++c) data += "<c r=\"" + wb::col_letters(c) + std::to_string(r) + "\"><f>ROW()*COLUMN()</f><v>0</v></c>";
      data += "</row>";
    }
    se::CalcLimits limits;
    limits.max_evals = 10'000;
    auto [book, r] = open(data + "</sheetData>", limits);
    // The 20,000 formulas do not read one another, so one evaluation finishes each and the bound
    // splits them exactly: 10,000 computed and 10,000 left.
    EXPECT_EQ(r.computed, 10'000u);
    EXPECT_EQ(r.unreached, 10'000u);
  }
  {
    // Formulas that each read a million cells: the bound of reads stops them.
    std::string data = "<sheetData><row r=\"1\">";
    // Columns 2 to 500 make 499 formulas of 1,048,576 reads each. Four take 4,194,304 reads and a
    // fifth would pass the 5,000,000 allowed, hence more than 490 unreached.
    for (std::uint32_t c = 2; c <= 500; ++c) data += "<c r=\"" + wb::col_letters(c) + "1\"><f>SUM($A$1:$A$1048576)+1</f><v>0</v></c>";
    data += "</row><row r=\"1048576\"><c r=\"A1048576\"><v>1</v></c></row></sheetData>";
    se::CalcLimits limits;
    limits.max_reads = 5'000'000;
    auto [book, r] = open(data, limits);
    EXPECT_GT(r.unreached, 490u);
    EXPECT_EQ(r.computed + r.unreached, 499u);
    // B1 is among the few computed: the one value in the column, 1 in the last row, plus 1.
    EXPECT_EQ(book.plain(book.sheet(0), book.sheet(0).cell(2, 1)->value), "2");
  }
}
