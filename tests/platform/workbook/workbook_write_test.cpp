// The write side of the workbook model: row and column moves with every kind of reference, new
// sheets and styles, and the writer (untouched parts raw, cells and rows in order, merges at their
// place in the sheet, no calculation chain), each written package read back by the model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack.hpp"
#include "zaza/workbook/workbook.hpp"
#include "zaza/zip/zip.hpp"

namespace wb = zaza::workbook;

namespace {

// Loads every sheet, since sheets load on demand and the tests read and rewrite formulas on more
// than one of them.
wb::Workbook load(const std::vector<std::uint8_t>& bytes) {
  auto book = wb::Workbook::read(bytes);
  EXPECT_TRUE(book) << (book ? "" : book.error());
  for (std::size_t i = 0; i < book->sheet_count(); ++i) EXPECT_TRUE(book->load_sheet(i));
  return std::move(*book);
}

std::string formula(const wb::Workbook& b, std::size_t sheet, std::uint32_t col, std::uint32_t row) {
  const wb::Cell* c = b.sheet(sheet).cell(col, row);
  if (!c) return "<none>";
  auto f = b.sheet(sheet).formula_of(*c);
  return f ? std::string(*f) : "<value>";
}

// The content is copied into a string because the archive lives no longer than this call. A
// missing part gives "<missing>", so a search for expected markup fails and doesn't stop the test
// program.
std::string part(const std::vector<std::uint8_t>& pkg, const std::string& name) {
  auto a = zaza::zip::Archive::open(pkg);
  auto b = a->read(name);
  return b ? std::string(b->begin(), b->end()) : std::string("<missing>");
}

// A package from pack::build with extra entries, and a calculation chain.
std::vector<std::uint8_t> with_extras(const std::vector<std::uint8_t>& base) {
  auto a = zaza::zip::Archive::open(base);
  zaza::zip::Writer w;
  // Two entries are rebuilt so that the chain is properly attached: the workbook's relationships
  // gain a link to it, and the content types are replaced by a list that holds its override alone.
  // The other entries are copied still compressed.
  for (const auto& e : a->entries()) {
    if (e.name == "xl/_rels/workbook.xml.rels") {
      std::string rels = part(base, e.name);
      // rfind() finds the closing tag, so the new relationship lands inside the root element,
      // after the existing ones.
      rels.insert(rels.rfind("</Relationships>"),
                  "<Relationship Id=\"rCc\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain\" Target=\"calcChain.xml\"/>");
      (void)w.add(e.name, std::string_view(rels), zaza::zip::Method::Deflated);
    } else if (e.name == "[Content_Types].xml") {
      (void)w.add(e.name, std::string_view("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                           "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/></Types>"),
                  zaza::zip::Method::Deflated);
    } else {
      (void)w.copy_raw(*a, e);
    }
  }
  (void)w.add("xl/calcChain.xml", std::string_view("<calcChain><c r=\"B1\" i=\"1\"/></calcChain>"), zaza::zip::Method::Deflated);
  (void)w.add("xl/media/image1.png", std::string_view("\x89PNG not really"), zaza::zip::Method::Stored);
  (void)w.add("xl/vbaProject.bin", std::string_view("VBA bytes"), zaza::zip::Method::Deflated);
  return *w.finish();
}

// One font and one cell format, both at index 0, so the first ones added get index 1. The tests
// rely on those numbers. The two fills are the ones the format reserves at the start of the list.
const std::string kStyles =
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>";

}  // namespace

TEST(WorkbookMove, ReferencesOfEveryKind) {
  // One move: rows or columns, the first one affected (from 1), how many, and whether they are
  // inserted or removed. The last field is the formula expected afterwards.
  struct Row {
    const char* formula;
    bool rows;
    std::uint32_t at, count;
    bool insert;
    const char* moved;
  };
  // Inserting one row at 3 turns A1:A5 into A1:A6, as only the end lies at or past 3. Removing
  // rows 2 and 3 turns A5 into A3, and a single reference into the gap becomes #REF!. A range that
  // loses one end shrinks: with B and C gone, B1:D1 is B1:B1. A range wholly inside the gap
  // becomes one #REF!. References to S2 stay, and those naming S1, quoted or not, move.
  const Row rows[] = {
      {"A1+B3", true, 2, 2, true, "A1+B5"},
      {"$B$3*2", true, 2, 2, true, "$B$5*2"},
      {"SUM(A1:A5)", true, 3, 1, true, "SUM(A1:A6)"},
      {"SUM(A1:A5)", true, 2, 2, false, "SUM(A1:A3)"},
      {"A2+A5", true, 2, 2, false, "#REF!+A3"},
      {"SUM(A2:A3)", true, 2, 2, false, "SUM(#REF!)"},
      {"C1+AA1", false, 2, 1, true, "D1+AB1"},
      {"SUM(B1:D1)", false, 2, 2, false, "SUM(B1:B1)"},
      {"\"A3\"&LOG10(A3)&S2!A3", true, 1, 1, true, "\"A3\"&LOG10(A4)&S2!A3"},
      {"S1!A3+'S1'!B3", true, 1, 1, true, "S1!A4+'S1'!B4"},
  };
  for (const Row& r : rows) {
    // Each case gets a new package because the move changes the book. The second sheet makes S2 a
    // real name for the formulas that use it.
    auto bytes = pack::build({{"<sheetData><row r=\"1\"><c r=\"Z1\"><f>" + std::string(r.formula) + "</f></c></row></sheetData>",
                               "<sheetData><row r=\"1\"><c r=\"A1\"><f>S1!B3</f></c></row></sheetData>"}, "", ""});
    wb::Workbook b = load(bytes);
    // The cell holding the formula is on row 1, column 26: before or after the move as given.
    ASSERT_TRUE(b.move_cells("S1", r.rows, r.at, r.count, r.insert));
    const wb::Sheet& sh = b.sheet(0);
    // The formula's own cell may move too: a row inserted at 1 takes Z1 to Z2, and a column
    // inserted at 2 takes it to AA1. It is therefore read as the one cell left, not by address.
    ASSERT_EQ(sh.cells.size(), 1u) << r.formula;
    EXPECT_EQ(sh.formula_of(sh.cells[0]), r.moved) << r.formula;
  }
  // Another sheet's reference, defined names, merges, validations, conditional formats, links.
  auto bytes = pack::build({{"<cols><col min=\"1\" max=\"1\" width=\"20\" customWidth=\"1\"/><col min=\"3\" max=\"4\" width=\"9\"/></cols>"
                             "<sheetData><row r=\"3\" ht=\"30\" customHeight=\"1\"><c r=\"B3\"><v>1</v></c></row>"
                             "<row r=\"5\"><c r=\"C5\"><v>2</v></c></row></sheetData>"
                             "<mergeCells count=\"2\"><mergeCell ref=\"B3:C4\"/><mergeCell ref=\"A2:A2\"/></mergeCells>"
                             "<conditionalFormatting sqref=\"B3:B9 A2\"><cfRule type=\"expression\" priority=\"1\"><formula>B3&gt;1</formula></cfRule></conditionalFormatting>"
                             "<dataValidations count=\"1\"><dataValidation type=\"list\" sqref=\"C5\"><formula1>$B$3:$B$4</formula1></dataValidation></dataValidations>"
                             "<hyperlinks><hyperlink ref=\"C5\" location=\"S1!A1\"/></hyperlinks>",
                             "<sheetData><row r=\"1\"><c r=\"A1\"><f>S1!B3</f></c></row></sheetData>"},
                            kStyles, ""},
                           "<definedNames><definedName name=\"Vung\">S1!$B$3:$C$5</definedName>"
                           "<definedName name=\"Khac\">S2!$A$1</definedName></definedNames>");
  // Kept without the chain and extras, for the oversized insertion at the end of this test.
  const auto b0 = bytes;
  wb::Workbook b = load(with_extras(bytes));
  // The two moves add up, and the expected values below depend on both. B3 goes up to B2 when row
  // 2 is removed, then right to C2 when a column is inserted at B.
  ASSERT_TRUE(b.move_cells("S1", true, 2, 1, false));  // removes row 2
  ASSERT_TRUE(b.move_cells("S1", false, 2, 1, true));  // inserts column B
  EXPECT_EQ(formula(b, 1, 1, 1), "S1!C2");
  // B3:C4 becomes C2:D3. The merge A2:A2 lay wholly in the removed row, so it disappears.
  EXPECT_EQ(b.sheet(0).merges, (std::vector<std::string>{"C2:D3"}));
  // A list of areas is handled area by area: B3:B9 ends as C2:C8 and A2 drops out with its row.
  EXPECT_EQ(b.sheet(0).cond_formats[0].sqref, "C2:C8");
  EXPECT_EQ(b.sheet(0).validations[0].sqref, "D4");
  EXPECT_EQ(b.sheet(0).validations[0].formula1, "$C$2:$C$3");
  EXPECT_EQ(b.sheet(0).hyperlinks[0].ref, "D4");
  EXPECT_EQ(b.defined_names()[0].ref, "S1!$C$2:$D$4");
  // This name points to S2, so moves on S1 must not touch it.
  EXPECT_EQ(b.defined_names()[1].ref, "S2!$A$1");
  auto out = b.write();
  ASSERT_TRUE(out) << out.error();
  const std::string xml = part(*out, "xl/worksheets/sheet1.xml");
  // Column A lies before the insertion and keeps its record, while columns 3 to 4 become 4 to 5.
  // The inserted column gets no record of its own.
  EXPECT_NE(xml.find("<col min=\"1\" max=\"1\" width=\"20\" customWidth=\"1\"/><col min=\"4\" max=\"5\" width=\"9\"/>"), std::string::npos) << xml;
  // Row 3 takes its height along to row 2. Row numbers and cell references must agree in the
  // output.
  EXPECT_NE(xml.find("<row r=\"2\" ht=\"30\" customHeight=\"1\"><c r=\"C2\"><v>1</v></c></row><row r=\"4\"><c r=\"D4\"><v>2</v></c></row>"), std::string::npos) << xml;
  // The schema fixes the order of a sheet's elements, with merges before conditional formats. The
  // count must follow the merge that was dropped.
  EXPECT_NE(xml.find("<mergeCells count=\"1\"><mergeCell ref=\"C2:D3\"/></mergeCells><conditionalFormatting sqref=\"C2:C8\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<formula>C2&gt;1</formula>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<dataValidation type=\"list\" sqref=\"D4\"><formula1>$C$2:$C$3</formula1>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<hyperlink ref=\"D4\""), std::string::npos) << xml;
  EXPECT_NE(part(*out, "xl/workbook.xml").find("<definedName name=\"Vung\">S1!$C$2:$D$4</definedName>"), std::string::npos);
  wb::Workbook again = load(*out);
  // Column 3, row 2 is C2, where the value 1 from B3 ended up.
  EXPECT_EQ(again.sheet(0).cell(3, 2)->value.number, 1);
  EXPECT_EQ(formula(again, 1, 1, 1), "S1!C2");
  // A count beyond the grid is limited: cells pushed off it go, nothing wraps around.
  wb::Workbook big = load(b0);
  // Row 3 lies before the insertion and stays. Row 5 would land far past the last row, 1048576, so
  // its cell is dropped and one cell remains.
  ASSERT_TRUE(big.move_cells("S1", true, 4, 1'000'000'000, true));
  EXPECT_EQ(big.sheet(0).cells.size(), 1u);
  // Positions count from 1, so 0 is refused, as is a sheet name that the book doesn't have.
  EXPECT_FALSE(big.move_cells("S1", true, 0, 1, true));
  EXPECT_FALSE(big.move_cells("nope", true, 1, 1, true));
}

TEST(WorkbookWrite, KeepsUnknownPartsAndDropsTheChain) {
  auto src = with_extras(pack::build({{"<sheetData><row r=\"2\"><c r=\"B2\"><f>1+1</f><v>2</v></c></row></sheetData>"}, kStyles, ""}));
  wb::Workbook b = load(src);
  wb::Sheet& sh = b.sheet_mut(0);
  // Row 1 isn't in the source, so this call creates C1 there, and A1 is added after it. The writer
  // must still put row 1 before row 2 and A1 before C1.
  wb::Cell& c = sh.cell_mut(3, 1);
  b.set_typed(sh, c, "a<b & \"c\"\x01");
  // Only the kind is set, so the number keeps its initial 0 and is written as <v>0</v>.
  sh.cell_mut(1, 1).value.kind = wb::ValueKind::Number;
  wb::StyleChange bold;
  bold.bold = true;
  bold.horizontal = "center";
  // Style 0 is the base and stays unchanged. The derived format is added as index 1, which B2 then
  // carries as s="1".
  sh.cell_mut(2, 2).style = b.derive_style(0, bold);
  ASSERT_TRUE(b.add_merge(0, "A5:B6"));
  ASSERT_TRUE(b.add_sheet("Mới"));
  EXPECT_FALSE(b.add_sheet("mới"));  // names differ only in letter case (ASCII here: equal bytes)
  // A name already in use is refused, and so is one with a colon, which sheet names can't contain.
  EXPECT_FALSE(b.add_sheet("S1"));
  EXPECT_FALSE(b.add_sheet("a:b"));
  auto out = b.write();
  ASSERT_TRUE(out) << out.error();
  auto in = zaza::zip::Archive::open(src);
  auto a = zaza::zip::Archive::open(*out);
  // Untouched parts keep their bytes and compression; the chain, its relationship and its type go.
  for (const char* name : {"xl/media/image1.png", "xl/vbaProject.bin", "_rels/.rels"}) {
    // Equal checksums show the same content. Equal method and compressed size also show that the
    // data wasn't packed again, for a stored entry as well as a deflated one.
    const zaza::zip::Entry* x = in->find(name);
    const zaza::zip::Entry* y = a->find(name);
    ASSERT_TRUE(x && y) << name;
    EXPECT_EQ(x->crc32, y->crc32);
    EXPECT_EQ(x->method, y->method);
    EXPECT_EQ(x->compressed_size, y->compressed_size);
  }
  EXPECT_EQ(a->find("xl/calcChain.xml"), nullptr);
  // The chain must go from all three places, since a relationship or type entry left behind would
  // point to a part that no longer exists.
  EXPECT_EQ(part(*out, "xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);
  EXPECT_EQ(part(*out, "[Content_Types].xml").find("calcChain"), std::string::npos);
  const std::string xml = part(*out, "xl/worksheets/sheet1.xml");
  // Typed text is written inside its cell as an inline string, with markup characters escaped and
  // blanks preserved. B2 keeps its formula and cached value and gains only the style.
  EXPECT_NE(xml.find("<sheetData><row r=\"1\"><c r=\"A1\"><v>0</v></c><c r=\"C1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                     "a&lt;b &amp; &quot;c&quot;_x0001_</t></is></c></row><row r=\"2\"><c r=\"B2\" s=\"1\"><f>1+1</f><v>2</v></c></row></sheetData>"
                     "<mergeCells count=\"1\"><mergeCell ref=\"A5:B6\"/></mergeCells>"),
            std::string::npos) << xml;
  // The original format stays first, so cells that use index 0 look as before. The new one points
  // to the added font 1 and sets the apply flags for what changed, font and alignment.
  EXPECT_NE(part(*out, "xl/styles.xml").find("<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
                                             "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" applyAlignment=\"1\">"
                                             "<alignment horizontal=\"center\"/></xf></cellXfs>"),
            std::string::npos);
  // The new sheet has to be declared under its own part name, or readers of the package wouldn't
  // know its type.
  EXPECT_NE(part(*out, "[Content_Types].xml").find("<Override PartName=\"/xl/worksheets/sheet2.xml\""), std::string::npos);
  wb::Workbook again = load(*out);
  ASSERT_EQ(again.sheet_count(), 2u);
  EXPECT_EQ(again.sheet_name(1), "Mới");
  EXPECT_TRUE(again.style(again.sheet(0).cell(2, 2)->style).font->bold);
  // A control character travels in the package's _xHHHH_ form (which this reader shows as written).
  EXPECT_EQ(again.plain(again.sheet(0), again.sheet(0).cell(3, 1)->value), "a<b & \"c\"_x0001_");
  EXPECT_EQ(again.sheet(0).merges, (std::vector<std::string>{"A5:B6"}));
  // Written again, the same package comes out: nothing depends on time or order of calls.
  EXPECT_EQ(*b.write(), *out);
}
