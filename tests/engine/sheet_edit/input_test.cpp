// Typed input and recalculation on crafted workbooks: the input forms, chains in any order,
// ranges, other sheets, the current cell, errors, formulas the engine cannot read, circular
// references, spilling, and the cell format spec applied to the model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../platform/workbook/pack.hpp"
#include "sheet_edit/sheet_edit.hpp"

namespace wb = zaza::workbook;
namespace se = dadedi_zod::sheet_edit;

namespace {

wb::Workbook book_of(std::vector<std::string> sheets, std::string styles = "") {
  auto bytes = pack::build({std::move(sheets), std::move(styles), ""});
  auto book = wb::Workbook::read(bytes);
  EXPECT_TRUE(book) << (book ? "" : book.error());
  for (std::size_t i = 0; i < book->sheet_count(); ++i) EXPECT_TRUE(book->load_sheet(i));
  return std::move(*book);
}

// The plain text of a cell's value, "" when missing.
std::string text(const wb::Workbook& b, std::size_t sheet, const char* ref) {
  auto p = wb::parse_cell_ref(ref);
  const wb::Sheet& sh = b.sheet(sheet);
  const wb::Cell* c = sh.cell(p->first, p->second);
  return c ? b.plain(sh, c->value) : std::string();
}
wb::ValueKind kind(const wb::Workbook& b, std::size_t sheet, const char* ref) {
  auto p = wb::parse_cell_ref(ref);
  const wb::Cell* c = b.sheet(sheet).cell(p->first, p->second);
  return c ? c->value.kind : wb::ValueKind::Empty;
}

void type(wb::Workbook& b, std::size_t sheet, const char* ref, std::string_view input) {
  auto p = wb::parse_cell_ref(ref);
  wb::Sheet& sh = b.sheet_mut(sheet);
  se::set_cell_input(b, sh, sh.cell_mut(p->first, p->second), input);
}

const std::string kStyles =
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyAlignment=\"1\"><alignment horizontal=\"center\"/></xf></cellXfs>";

}  // namespace

TEST(CellInput, FormsAndTypedGuess) {
  struct Row {
    const char* input;
    wb::ValueKind kind;
    const char* plain;
    bool formula;
  };
  const Row rows[] = {
      {"12", wb::ValueKind::Number, "12", false},
      {"-3.5e2", wb::ValueKind::Number, "-350", false},
      {"true", wb::ValueKind::Bool, "TRUE", false},
      {"#N/A", wb::ValueKind::Error, "#N/A", false},
      {"abc", wb::ValueKind::Text, "abc", false},
      {"", wb::ValueKind::Empty, "", false},
      {"'=1+1", wb::ValueKind::Text, "=1+1", false},
      {"'", wb::ValueKind::Text, "", false},
      // Texts a number would change stay text.
      {"00123", wb::ValueKind::Text, "00123", false},
      {"0912345678", wb::ValueKind::Text, "0912345678", false},
      {"1234567890123456", wb::ValueKind::Text, "1234567890123456", false},
      {"123456789012345", wb::ValueKind::Number, "123456789012345", false},
      {"0.5", wb::ValueKind::Number, "0.5", false},
      {"0", wb::ValueKind::Number, "0", false},
      // Percentages and dates as spreadsheets read them.
      {"12%", wb::ValueKind::Number, "0.12", false},
      {"15/01/2024", wb::ValueKind::Number, "45306", false},
      {"2024-01-15", wb::ValueKind::Number, "45306", false},
      {"31/02/2024", wb::ValueKind::Text, "31/02/2024", false},
  };
  for (const Row& r : rows) {
    wb::Workbook b = book_of({"<sheetData><row r=\"1\"><c r=\"A1\"><f>1+1</f><v>2</v></c></row></sheetData>"});
    type(b, 0, "A1", r.input);
    EXPECT_EQ(kind(b, 0, "A1"), r.kind) << r.input;
    EXPECT_EQ(text(b, 0, "A1"), r.plain) << r.input;
    const wb::Sheet& sh = b.sheet(0);
    EXPECT_EQ(sh.formula_of(*sh.cell(1, 1)).has_value(), r.formula) << r.input;
  }
  // A date and a percentage get the format that shows them.
  wb::Workbook b = book_of({"<sheetData/>"}, kStyles);
  type(b, 0, "A1", "15/01/2024");
  type(b, 0, "A2", "12.5%");
  EXPECT_EQ(b.formatted(b.sheet(0), *b.sheet(0).cell(1, 1)), "15/01/2024");
  EXPECT_EQ(b.formatted(b.sheet(0), *b.sheet(0).cell(1, 2)), "12.50%");
  // "=" alone is a formula with empty text, whose value becomes empty.
  type(b, 0, "B1", "=");
  se::recalc_sheet(b, 0);
  EXPECT_EQ(b.sheet(0).formula_of(*b.sheet(0).cell(2, 1)), "");
  EXPECT_EQ(kind(b, 0, "B1"), wb::ValueKind::Empty);
}

TEST(Recalc, ChainsRangesSheetsAndTheCurrentCell) {
  // A1 depends on B1 which depends on C1, written in the reverse of evaluation order.
  wb::Workbook b = book_of({"<sheetData><row r=\"1\"><c r=\"A1\"><f>B1+1</f><v>0</v></c><c r=\"B1\"><f>C1*2</f><v>0</v></c>"
                            "<c r=\"C1\"><v>5</v></c></row>"
                            "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\"><v>2</v></c><c r=\"C2\" t=\"inlineStr\"><is><t> 42 </t></is></c>"
                            "<c r=\"D2\"><f>SUM(A2:C2)</f></c><c r=\"E2\"><f>ROW()*100+COLUMN()</f></c></row>"
                            "<row r=\"3\"><c r=\"A3\"><f>S2!A1*10</f></c><c r=\"B3\"><f>SUM('S2'!A1:A3)</f></c></row></sheetData>",
                            "<sheetData><row r=\"1\"><c r=\"A1\"><v>7</v></c></row><row r=\"2\"><c r=\"A2\"><f>S1!C1+1</f></c></row></sheetData>"});
  se::recalc_book(b, 0);
  EXPECT_EQ(text(b, 0, "A1"), "11");
  EXPECT_EQ(text(b, 0, "B1"), "10");
  EXPECT_EQ(text(b, 0, "D2"), "45");  // the text " 42 " reads as a number
  EXPECT_EQ(text(b, 0, "E2"), "205");
  EXPECT_EQ(text(b, 0, "A3"), "70");
  EXPECT_EQ(text(b, 1, "A2"), "6");
  EXPECT_EQ(text(b, 0, "B3"), "13");
  // A change of a precedent reaches every dependent, through ranges and across sheets.
  type(b, 0, "C1", "50");
  type(b, 1, "A1", "1");
  se::recalc_book(b, 0);
  EXPECT_EQ(text(b, 0, "A1"), "101");
  EXPECT_EQ(text(b, 1, "A2"), "51");
  EXPECT_EQ(text(b, 0, "A3"), "10");
  EXPECT_EQ(text(b, 0, "B3"), "52");
}

TEST(Recalc, ErrorsUnreadableFormulasCyclesAndSpills) {
  wb::Workbook b = book_of({"<sheetData><row r=\"1\"><c r=\"A1\"><f>B1+1</f><v>0</v></c><c r=\"B1\"><f>A1+1</f><v>0</v></c>"
                            "<c r=\"C1\"><f>1/D1</f><v>4</v></c><c r=\"D1\"><v>0</v></c></row>"
                            "<row r=\"2\"><c r=\"A2\"><f>MYFN(1)</f><v>7</v></c><c r=\"B2\"><f>1+(</f><v>8</v></c>"
                            "<c r=\"C2\" t=\"str\"><f>UNKNOWNNAME</f><v>00123</v></c></row>"
                            "<row r=\"3\"><c r=\"C3\"><f>SORT(A6:B7)</f></c></row>"
                            "<row r=\"4\"><c r=\"D4\"><v>9</v></c></row>"
                            "<row r=\"6\"><c r=\"A6\"><v>3</v></c><c r=\"B6\"><v>4</v></c></row>"
                            "<row r=\"7\"><c r=\"A7\"><v>1</v></c><c r=\"B7\"><v>2</v></c></row></sheetData>"});
  EXPECT_TRUE(se::recalc_sheet(b, 0));
  // Mutual references stop after the pass bound (two formulas: four passes), without an error.
  EXPECT_EQ(kind(b, 0, "A1"), wb::ValueKind::Number);
  EXPECT_GT(std::stod(text(b, 0, "A1")), 4);
  // A real error is the cell's value, as in other spreadsheets.
  EXPECT_EQ(text(b, 0, "C1"), "#DIV/0!");
  EXPECT_EQ(kind(b, 0, "C1"), wb::ValueKind::Error);
  // What the engine cannot evaluate keeps its stored value, type and all.
  EXPECT_EQ(text(b, 0, "A2"), "7");
  EXPECT_EQ(text(b, 0, "B2"), "8");
  EXPECT_EQ(text(b, 0, "C2"), "00123");
  EXPECT_EQ(kind(b, 0, "C2"), wb::ValueKind::Text);
  // The array spills into free cells; a filled one keeps its value.
  EXPECT_EQ(text(b, 0, "C3"), "1");
  EXPECT_EQ(text(b, 0, "D3"), "2");
  EXPECT_EQ(text(b, 0, "C4"), "3");
  EXPECT_EQ(text(b, 0, "D4"), "9");
  // A sheet without formulas is left alone.
  wb::Workbook plain = book_of({"<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"});
  EXPECT_FALSE(se::recalc_sheet(plain, 0));
  EXPECT_FALSE(plain.sheet(0).edited);
  // Nor is one whose cached values are already right: it need not be rewritten.
  wb::Workbook settled = book_of({"<sheetData><row r=\"1\"><c r=\"A1\"><v>2</v></c><c r=\"B1\"><f>A1*2</f><v>4</v></c></row></sheetData>"});
  EXPECT_FALSE(se::recalc_sheet(settled, 0));
  EXPECT_FALSE(settled.sheet(0).edited);
  // A user-defined function registered on this thread is called.
  se::CUSTOM_FNS().add("MYFN", {dadedi_zod::customfn::Fn_::Native{[](std::span<const se::Value> a) {
                          return se::Value::num(a[0].number() * 3);
                        }}});
  se::recalc_sheet(b, 0);
  EXPECT_EQ(text(b, 0, "A2"), "3");
}

// Text functions see a cell's text as it is stored and shown, white space inside and around it
// included, whether the text came from the file or was typed; a text that typing would take as a
// number still counts as that number.
TEST(Recalc, TextFunctionsSeeTheStoredText) {
  const std::string name = "  Nguy\xE1\xBB\x85n   V\xC4\x83n  An  ";  // 20 characters
  wb::Workbook b = book_of({"<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + name +
                            "</t></is></c></row><row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">   "
                            "</t></is></c></row><row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> 42 "
                            "</t></is></c></row></sheetData>"});
  type(b, 0, "A4", name);
  const char* rows[][2] = {
      {"LEN(A1)", "20"},
      {"LEN(CLEAN(A1&CHAR(7)))", "20"},
      {"LEN(A4)", "20"},
      {"LEFT(A1,3)", "  N"},
      {"MID(A1,11,5)", " V\xC4\x83n "},
      {"TRIM(A1)", "Nguy\xE1\xBB\x85n V\xC4\x83n An"},
      {"EXACT(A1,A4)", "TRUE"},
      {"LEN(A2)", "3"},
      {"A3+1", "43"},
  };
  std::uint32_t row = 1;
  for (const auto& [formula, want] : rows) {
    wb::Sheet& sh = b.sheet_mut(0);
    sh.set_formula(sh.cell_mut(2, row++), formula);
  }
  se::recalc_sheet(b, 0);
  row = 1;
  for (const auto& [formula, want] : rows) {
    const std::string ref = "B" + std::to_string(row++);
    EXPECT_EQ(text(b, 0, ref.c_str()), want) << formula;
  }
  EXPECT_EQ(text(b, 0, "A4"), name);
}

// The first spill creates cells ahead of the second formula; the second must still spill from
// its own cell, not from whichever cell took its place in the sheet's list.
TEST(Recalc, TwoArraysSpillFromTheirOwnCells) {
  wb::Workbook b = book_of({"<sheetData><row r=\"1\"><c r=\"A1\"><f>SORT(E1:E3)</f></c>"
                            "<c r=\"E1\"><v>30</v></c><c r=\"F1\"><v>8</v></c></row>"
                            "<row r=\"2\"><c r=\"E2\"><v>10</v></c><c r=\"F2\"><v>7</v></c></row>"
                            "<row r=\"3\"><c r=\"E3\"><v>20</v></c></row>"
                            "<row r=\"5\"><c r=\"B5\"><f>SORT(F1:F2)</f></c></row></sheetData>"});
  EXPECT_TRUE(se::recalc_sheet(b, 0));
  const char* cells[][2] = {{"A1", "10"}, {"A2", "20"}, {"A3", "30"}, {"A4", ""}, {"B5", "7"}, {"B6", "8"}, {"E3", "20"}};
  for (const auto& [ref, want] : cells) EXPECT_EQ(text(b, 0, ref), want) << ref;
}

// Two spills over the same cells: the formula first in the sheet keeps them at every
// recalculation, the other spills around them, and neither clears what the other holds; once the
// first goes, the second takes its cells.
TEST(Recalc, OverlappingSpillsKeepTheirCells) {
  auto str = [](const char* ref, const char* t) {
    return std::string("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
  };
  wb::Workbook b = book_of({"<sheetData><row r=\"1\"><c r=\"B1\"><f>SORT(F1:F3)</f></c><c r=\"D1\"><v>3</v></c>" +
                            str("E1", "c") + "<c r=\"F1\"><v>30</v></c></row>"
                            "<row r=\"2\"><c r=\"A2\"><f>SORT(D1:E3)</f></c><c r=\"D2\"><v>1</v></c>" +
                            str("E2", "a") + "<c r=\"F2\"><v>10</v></c></row>"
                            "<row r=\"3\"><c r=\"D3\"><v>2</v></c>" +
                            str("E3", "b") + "<c r=\"F3\"><v>20</v></c></row></sheetData>"});
  auto edit = [&](const char* ref, std::string_view input) {
    type(b, 0, ref, input);
    auto p = wb::parse_cell_ref(ref);
    const se::CellAt at[] = {{0, p->first, p->second}};
    se::recalc_changed(b, 0, at);
  };
  auto area = [&] {
    std::string out;
    for (int r = 1; r <= 4; ++r) {
      for (char c : {'A', 'B'}) out += text(b, 0, (std::string(1, c) + std::to_string(r)).c_str()) + (c == 'A' ? "," : ";");
    }
    return out;
  };
  se::recalc_sheet(b, 0);
  EXPECT_EQ(area(), ",10;1,20;2,30;3,c;");
  se::recalc_sheet(b, 0);
  EXPECT_EQ(area(), ",10;1,20;2,30;3,c;");
  edit("F1", "5");
  EXPECT_EQ(area(), ",5;1,10;2,20;3,c;");
  edit("D2", "4");
  EXPECT_EQ(area(), ",5;2,10;3,20;4,a;");
  edit("B1", "");
  EXPECT_EQ(area(), ",;2,b;3,c;4,a;");
}

// An array result that changes, shrinks or goes away leaves none of its old values behind, a
// formula that reads a spilled cell sees the new value, and a value the user typed in the way is
// kept. The same holds for an array formula as a file stores it, over its range.
TEST(Recalc, SpillsFollowTheirResults) {
  wb::Workbook b = book_of({"<sheetData><row r=\"1\"><c r=\"E1\"><f>C4*10</f></c>"
                            "<c r=\"G1\"><f t=\"array\" ref=\"G1:G3\">SORT(A6:A8)</f><v>1</v></c></row>"
                            "<row r=\"2\"><c r=\"G2\"><v>2</v></c></row>"
                            "<row r=\"3\"><c r=\"C3\"><f>SORT(A6:A8)</f></c><c r=\"G3\"><v>3</v></c></row>"
                            "<row r=\"6\"><c r=\"A6\"><v>3</v></c></row><row r=\"7\"><c r=\"A7\"><v>1</v></c></row>"
                            "<row r=\"8\"><c r=\"A8\"><v>2</v></c></row></sheetData>"});
  auto edit = [&](const char* ref, std::string_view input) {
    type(b, 0, ref, input);
    auto p = wb::parse_cell_ref(ref);
    const se::CellAt at[] = {{0, p->first, p->second}};
    se::recalc_changed(b, 0, at);
  };
  auto column = [&](char col) {
    std::string out;
    for (int r = 3; r <= 5; ++r) out += text(b, 0, (std::string(1, col) + std::to_string(col == 'G' ? r - 2 : r)).c_str()) + ";";
    return out;
  };
  se::recalc_sheet(b, 0);
  EXPECT_EQ(column('C'), "1;2;3;");
  EXPECT_EQ(text(b, 0, "E1"), "20");
  edit("A6", "0");
  EXPECT_EQ(column('C'), "0;1;2;");
  EXPECT_EQ(column('G'), "0;1;2;");
  EXPECT_EQ(text(b, 0, "E1"), "10");
  edit("C3", "=UNIQUE(A6:A8)");
  EXPECT_EQ(column('C'), "0;1;2;");
  edit("A6", "1");
  EXPECT_EQ(column('C'), "1;2;;");
  EXPECT_EQ(text(b, 0, "E1"), "20");
  edit("C4", "mine");
  edit("A6", "5");
  EXPECT_EQ(column('C'), "5;mine;2;");
  edit("C3", "z");
  EXPECT_EQ(column('C'), "z;mine;;");
  EXPECT_EQ(text(b, 0, "E1"), "#VALUE!");
}

// A file's array formula fills its range as an array, whatever its shape: each cell reads the
// ranges at its own offset, a single row or column of the result repeats across the range, cells
// past the result get #N/A, and a result larger than the range is cut to it.
TEST(Recalc, ArrayFormulasFillTheirRange) {
  wb::Workbook b = book_of({"<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c>"
                            "<c r=\"D1\"><f t=\"array\" ref=\"D1:E3\">A1:B2*10</f></c>"
                            "<c r=\"G1\"><f t=\"array\" ref=\"G1:H2\">A1:A2</f></c></row>"
                            "<row r=\"2\"><c r=\"A2\"><v>3</v></c><c r=\"B2\"><v>4</v></c></row>"
                            "<row r=\"5\"><c r=\"D5\"><f t=\"array\" ref=\"D5:F5\">A1:B1+A2</f></c>"
                            "<c r=\"H5\"><f t=\"array\" ref=\"H5:H6\">SORT(A1:B2)</f></c></row></sheetData>"});
  se::recalc_sheet(b, 0);
  const std::pair<const char*, const char*> want[] = {
      {"D1", "10"}, {"E1", "20"},   {"D2", "30"},   {"E2", "40"}, {"D3", "#N/A"}, {"E3", "#N/A"},
      {"G1", "1"},  {"H1", "1"},    {"G2", "3"},    {"H2", "3"},  {"D5", "4"},    {"E5", "5"},
      {"F5", "#N/A"}, {"H5", "1"},  {"H6", "3"},    {"I5", ""},   {"H7", ""},
  };
  for (auto [ref, value] : want) EXPECT_EQ(text(b, 0, ref), value) << ref;
  type(b, 0, "A1", "7");
  const se::CellAt at[] = {{0, 1, 1}};
  se::recalc_changed(b, 0, at);
  EXPECT_EQ(text(b, 0, "D1"), "70");
  EXPECT_EQ(text(b, 0, "H1"), "7");
  EXPECT_EQ(text(b, 0, "H2"), "3");
  EXPECT_EQ(text(b, 0, "D5"), "10");
}

TEST(CellSpec, ParseAndApply) {
  auto f = se::CellFmt::parse("bold:1|bold:0|italic:true|wrap:1||align:centre|fill:##00ff00|numfmt:currency|zz:1");
  EXPECT_EQ(f.bold, false);
  EXPECT_EQ(f.italic, false);
  EXPECT_EQ(f.wrap, true);
  EXPECT_EQ(f.align, "centre");
  EXPECT_EQ(se::argb_of(*f.fill), "FF00FF00");
  EXPECT_EQ(se::numfmt_code(*f.numfmt), "#,##0\"\xE2\x82\xAB\"");
  EXPECT_EQ(se::argb_of("red"), std::nullopt);
  EXPECT_EQ(se::argb_of("\"/><x"), std::nullopt);

  wb::Workbook b = book_of({"<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c></row></sheetData>"}, kStyles);
  wb::Cell& c = b.sheet_mut(0).cell_mut(1, 1);
  se::apply_cell_spec(b, c, "bold:1");
  // Bold keeps the centring of the cell's format.
  wb::Style st = b.style(c.style);
  ASSERT_TRUE(st.font && st.alignment);
  EXPECT_TRUE(st.font->bold);
  EXPECT_EQ(st.alignment->horizontal, "center");
  se::apply_cell_spec(b, c, "align:centre|valign:middle|fill:1F4E79|numfmt:0.000|border:dashed|underline:1");
  st = b.style(c.style);
  EXPECT_EQ(st.alignment->horizontal, "left");
  EXPECT_EQ(st.alignment->vertical, "bottom");
  EXPECT_EQ(st.fill->pattern->fg->rgb, "FF1F4E79");
  EXPECT_EQ(st.numfmt_code, "0.000");
  EXPECT_EQ(st.border->left->style, "thin");
  EXPECT_EQ(st.font->underline, "single");
  EXPECT_TRUE(st.font->bold);
  const std::uint32_t before = c.style;
  se::apply_cell_spec(b, c, "nothing:1||");
  EXPECT_EQ(c.style, before);
}
