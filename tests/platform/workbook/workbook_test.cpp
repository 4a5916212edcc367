// The workbook model read from real packages: xlsxwriter, openpyxl, LibreOffice and Gnumeric.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "pack.hpp"
#include "zaza/workbook/workbook.hpp"

namespace wb = zaza::workbook;

namespace {

// Reads the file in binary and unformatted, so blanks and line ends stay as they are. A file that
// can't be opened gives an empty vector here, with no error of its own.
std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(ZAZA_FIXTURES) + "/workbook/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

wb::Workbook open(const std::string& name) {
  auto bytes = fixture(name);
  auto book = wb::Workbook::read(bytes);
  // EXPECT is used because an ASSERT macro can't leave a function that returns a value. The
  // message is built on failure alone, so error() isn't called on a good result.
  EXPECT_TRUE(book) << name << ": " << book.error();
  return std::move(*book);
}

std::string shown(const wb::Workbook& book, std::size_t sheet, const char* ref) {
  auto p = wb::parse_cell_ref(ref);
  const wb::Sheet& sh = book.sheet(sheet);
  // Columns come before rows in both calls: "B12" parses to (2, 12), and cell() takes the same
  // order, counted from 1.
  const wb::Cell* c = sh.cell(p->first, p->second);
  return c ? book.formatted(sh, *c) : std::string("<none>");
}

}  // namespace

TEST(Workbook, SheetsLoadOnDemand) {
  auto book = open("formats.xlsx");
  ASSERT_EQ(book.sheet_count(), 4u);
  EXPECT_EQ(book.sheet_name(0), "Formats");
  EXPECT_EQ(book.sheet_name(3), "Data");
  // Names and the sheet count are known straight after read(), while the cells wait for
  // load_sheet(). Loading one sheet must leave the others unloaded.
  EXPECT_FALSE(book.is_loaded(1));
  ASSERT_TRUE(book.load_sheet(1));
  EXPECT_TRUE(book.is_loaded(1));
  EXPECT_FALSE(book.is_loaded(0));
  EXPECT_FALSE(book.load_sheet(9));
}

// The same cells read from the packages that four programs wrote.
TEST(Workbook, DisplayTextsAgreeAcrossWriters) {
  struct Row {
    const char* ref;
    const char* shown;
  };
  // A59 holds the formula A1*2, so 1,234.50 in A1 gives 2,469.00. A36 is a day that the Gregorian
  // calendar lacks but the 1900 date system counts. A58 is rich text, shown with its runs joined.
  const Row rows[] = {
      {"A1", "1,234.50"}, {"A2", "-1,234.50"}, {"A3", "26%"},  {"A4", "25.68%"},
      {"A5", "1.23E+06"}, {"A9", "2024-01-01"}, {"A12", "1:00:00"}, {"A13", "36:00"},
      {"A14", "Monday, January 15, 2024"}, {"A16", "$1,234.50"}, {"A19", "zero"},
      {"A21", "12,346"}, {"A22", "12.3M"}, {"A23", "(555) 123-4567"}, {"A24", "00042"},
      {"A36", "1900-02-29"}, {"A53", "TRUE"}, {"A54", "FALSE"}, {"A55", "#DIV/0!"},
      {"A56", "#N/A"}, {"A57", "plain text"}, {"A58", "rich bold end"}, {"A59", "2,469.00"},
      {"A61", "two\nlines"},
  };
  for (const char* file : {"formats.xlsx", "lo.xlsx", "gnumeric.xlsx"}) {
    auto book = open(file);
    // Without its cells, a sheet would fail on every row below, so a failed load ends the test at
    // once.
    ASSERT_TRUE(book.load_sheet(0)) << file;
    for (const Row& r : rows) EXPECT_EQ(shown(book, 0, r.ref), r.shown) << file << " " << r.ref;
  }
}

TEST(Workbook, FormulasStylesAndRecords) {
  auto book = open("formats.xlsx");
  ASSERT_TRUE(book.load_sheet(0));
  const wb::Sheet& sh = book.sheet(0);
  const wb::Cell* f = sh.cell(1, 59);
  ASSERT_TRUE(f);
  EXPECT_EQ(sh.formula_of(*f), "A1*2");
  ASSERT_TRUE(sh.pane);
  EXPECT_EQ(sh.pane->state, "frozen");
  // In a frozen pane the splits count whole columns and rows, so 1 and 1 hold column A and row 1
  // in place.
  EXPECT_EQ(sh.pane->x_split, 1);
  EXPECT_EQ(sh.pane->y_split, 1);
  ASSERT_TRUE(sh.col_record(4));
  EXPECT_TRUE(sh.col_record(4)->hidden);
  EXPECT_NEAR(sh.col_record(1)->width, 24.7109375, 0.01);
  const wb::Cell* rich = sh.cell(1, 58);
  ASSERT_TRUE(rich);
  const wb::RichText* rt = book.rich_of(sh, rich->value);
  ASSERT_TRUE(rt);
  // The count is asserted because runs[1], the middle run, is read next. Its font is optional and
  // is tested before use.
  ASSERT_EQ(rt->runs.size(), 3u);
  EXPECT_TRUE(rt->runs[1].font && rt->runs[1].font->bold);

  ASSERT_TRUE(book.load_sheet(1));
  const wb::Sheet& st = book.sheet(1);
  ASSERT_EQ(st.merges.size(), 1u);
  EXPECT_EQ(st.merges[0], "B2:D3");
  EXPECT_EQ(st.page_setup.orientation, "landscape");
  EXPECT_EQ(st.page_setup.paper_size, 9u);
  EXPECT_EQ(st.margins.left, 0.5);
  EXPECT_EQ(st.auto_filter, "A14:C16");
  ASSERT_EQ(st.validations.size(), 1u);
  EXPECT_EQ(st.validations[0].type, "list");
  ASSERT_EQ(st.comments.size(), 1u);
  EXPECT_EQ(st.comments[0].col, 4u);
  EXPECT_TRUE(st.has_link(3, 8));
  const wb::Cell* red = st.cell(1, 5);
  ASSERT_TRUE(red);
  // A style's font, fill, alignment and border may each be absent, as may the parts inside them,
  // so every level is tested before it is read.
  wb::Style s = book.style(red->style);
  ASSERT_TRUE(s.font && s.font->color);
  EXPECT_TRUE(s.font->bold);
  EXPECT_EQ(book.argb(*s.font->color), "FFC00000");
  // Cell (2, 2) is B2, the top left cell of the merge B2:D3.
  const wb::Cell* merged = st.cell(2, 2);
  ASSERT_TRUE(merged);
  wb::Style ms = book.style(merged->style);
  ASSERT_TRUE(ms.fill && ms.fill->pattern && ms.fill->pattern->fg);
  EXPECT_EQ(book.argb(*ms.fill->pattern->fg), "FFFFE699");
  ASSERT_TRUE(ms.alignment);
  EXPECT_EQ(ms.alignment->horizontal, "center");
  ASSERT_TRUE(ms.border && ms.border->top);
  EXPECT_EQ(ms.border->top->style, "medium");

  // Found by name, so the test doesn't depend on the order of the defined names.
  auto total = std::find_if(book.defined_names().begin(), book.defined_names().end(),
                            [](const wb::DefinedName& n) { return n.name == "Total"; });
  ASSERT_NE(total, book.defined_names().end());
  EXPECT_EQ(total->ref, "Data!$G$1");
}

TEST(Workbook, OpenpyxlStylesDatesAndTheme) {
  auto book = open("styles.xlsx");
  ASSERT_TRUE(book.load_sheet(0));
  const wb::Sheet& sh = book.sheet(0);
  EXPECT_EQ(shown(book, 0, "B1"), "2024-03-05 14:30:00");
  EXPECT_EQ(shown(book, 0, "C1"), "2023-12-31");
  EXPECT_EQ(shown(book, 0, "D1"), "12.5%");
  EXPECT_EQ(shown(book, 0, "E1"), "TRUE");
  EXPECT_EQ(shown(book, 0, "A2"), "1E+20");
  EXPECT_EQ(shown(book, 0, "B2"), "(0.50)");
  EXPECT_EQ(shown(book, 0, "C2"), "Tiếng Việt");
  EXPECT_EQ(sh.formula_of(*sh.cell(6, 1)), "SUM(1,2)");
  // This is B2 again, shown above as "(0.50)". The colour comes from the number format's section,
  // not from the font.
  EXPECT_EQ(book.section_color(*sh.cell(2, 2)), "Red");
  const wb::Cell* grad = sh.cell(4, 2);
  ASSERT_TRUE(grad);
  wb::Style gs = book.style(grad->style);
  ASSERT_TRUE(gs.fill && gs.fill->gradient);
  ASSERT_EQ(gs.fill->gradient->size(), 2u);
  EXPECT_EQ(book.argb((*gs.fill->gradient)[1].color), "FF0000FF");
  EXPECT_EQ(sh.row_record(2)->height, 25);
  ASSERT_TRUE(sh.pane);
  EXPECT_EQ(sh.pane->top_left, "B2");
  // Theme colours resolve through the theme part, with tints.
  wb::Color accent;
  accent.kind = wb::Color::Kind::Theme;
  accent.index = 4;
  EXPECT_EQ(book.argb(accent), "FF4F81BD");  // openpyxl writes the Office 2007 theme
  // A positive tint t raises lightness L to L*(1-t)+t. 4F81BD has L = (79+189)/510 = 0.525, which
  // becomes 0.525*0.6+0.4 = 0.715, and 95B3D7 has (149+215)/510 = 0.714 after rounding to bytes.
  accent.tint = 0.3999755851924192;
  EXPECT_EQ(book.argb(accent), "FF95B3D7");
  accent.index = 1;
  // The tint must go back to 0, or black would come out as a grey.
  accent.tint = 0;
  EXPECT_EQ(book.argb(accent), "FF000000");
}

TEST(Workbook, SharedFormulasMove) {
  // The numbers are the row shift, then the column shift. With 2 and 1, $A1 keeps its column and
  // becomes $A3, while B$1 keeps its row and becomes C$1. Text in quotes and the function name
  // LOG10 stay, and a reference pushed off the grid becomes #REF!.
  const std::tuple<const char*, int, int, const char*> cases[] = {
      {"A1*2", 1, 0, "A2*2"},
      {"SUM($A1:B$1)+Sheet2!C3", 2, 1, "SUM($A3:C$1)+Sheet2!D5"},
      {"\"A1\"&A1", 1, 1, "\"A1\"&B2"},
      {"LOG10(A1)", 1, 0, "LOG10(A2)"},
      {"A1", -1, 0, "#REF!"},
      {"'My Sheet'!A1+XFD1", 0, 1, "'My Sheet'!B1+#REF!"},
  };
  for (auto [f, dr, dc, want] : cases) EXPECT_EQ(wb::shift_formula(f, dr, dc), want) << f;
}

TEST(Workbook, CellReferences) {
  EXPECT_EQ(wb::parse_cell_ref("B12"), std::pair(2u, 12u));
  EXPECT_EQ(wb::parse_cell_ref("xfd1048576"), std::pair(16384u, 1048576u));
  // XFD, column 16384, and row 1048576 are the last ones, so XFE and 1048577 are refused. Dollar
  // signs aren't accepted, and rows start at 1.
  EXPECT_FALSE(wb::parse_cell_ref("XFE1"));
  EXPECT_FALSE(wb::parse_cell_ref("A1048577"));
  EXPECT_FALSE(wb::parse_cell_ref("$A$1"));
  EXPECT_FALSE(wb::parse_cell_ref("A0"));
  EXPECT_EQ(wb::col_letters(27), "AA");
  // Letters count in base 26 without a zero: X=24, F=6 and D=4 give 24*676 + 6*26 + 4 = 16384.
  EXPECT_EQ(wb::col_letters(16384), "XFD");
}

// The 1904 date system, with an extension element of the same local name after it (as Excel
// for Mac writes), and numbers padded with blanks.
TEST(Workbook, Date1904AndPaddedNumbers) {
  // s="1" picks the second xf, whose format 14 is a built-in date. If x14:workbookPr were taken
  // for the real workbookPr, its missing date1904 would reset the flag.
  auto bytes = pack::build({{"<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"><v>0</v></c>"
                             "<c r=\"B1\" t=\"n\"><v> 41</v></c></row></sheetData>"},
                            "<cellXfs count=\"2\"><xf/><xf numFmtId=\"14\"/></cellXfs>", ""},
                           "<workbookPr date1904=\"1\"/><extLst><ext><x14:workbookPr defaultImageDpi=\"32767\"/></ext></extLst>");
  auto book = wb::Workbook::read(bytes);
  ASSERT_TRUE(book);
  EXPECT_TRUE(book->date1904());
  ASSERT_TRUE(book->load_sheet(0));
  // Serial 0 is the first day of the 1904 system, so a lost flag would show here as another date.
  EXPECT_EQ(shown(*book, 0, "A1"), "1/1/1904");
  EXPECT_EQ(book->sheet(0).cell(2, 1)->value.kind, wb::ValueKind::Number);
  EXPECT_EQ(shown(*book, 0, "B1"), "41");
}
