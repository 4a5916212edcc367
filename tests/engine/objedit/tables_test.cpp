// The table structure editor: new tables (quick presets, text to table), sorting, styles,
// deletion and text, and the merges and splits of cells, each on a small document.
#include <gtest/gtest.h>

#include <algorithm>

#include "docxedit/docxtable.hpp"
#include "objedit_util.hpp"

namespace objedit_tables_test {

using namespace objedit_test;
namespace dt = dadedi_zod::docxtable;
using Rows = std::vector<std::string>;

namespace {

Bytes doc_of(const std::string& body) { return save_test::docx_with_body(body); }
std::string doc_xml(const Bytes& p) { return save_test::part(p, "word/document.xml"); }

// EXPECT, not ASSERT, since a function that returns a value can't use the latter. After a failure
// an empty package comes back, so later checks fail too instead of reading a result that isn't
// there.
Bytes run(const Bytes& pkg, const std::string& spec) {
  auto r = dt::table_struct_docx(pkg, spec);
  EXPECT_TRUE(r.ok()) << spec << ": " << r.error();
  return r ? *r : Bytes{};
}

std::string error_of(const Bytes& pkg, const std::string& spec) {
  auto r = dt::table_struct_docx(pkg, spec);
  // A spec that works unexpectedly gives a text that no wanted error equals, so the comparison in
  // the caller fails readably.
  return r ? std::string("(no error)") : r.error();
}

// Rows of a table whose cells hold one text each, 2000 twips wide.
std::string grid_table(const std::vector<std::vector<std::string>>& texts, int cols) {
  Rows rows;
  for (const auto& r : texts) {
    std::string row;
    for (const std::string& t : r) row += cell(t);
    rows.push_back(row);
  }
  // cols stands apart from the rows, so a row may hold fewer cells than the grid has columns,
  // which the cases on missing cells need.
  return table(rows, cols);
}

const std::string kPara = "<w:p><w:r><w:t>trước</w:t></w:r></w:p>";

}  // namespace

TEST(TableStructure, SplitAndMerge) {
  const Bytes three = doc_of(kPara + grid_table({{"a", "b"}, {"c", "d"}, {"e", "f"}}, 2));
  const Bytes split = run(three, R"({"op":"split","row":1})");
  EXPECT_EQ(describe(split, 0), (Rows{"a@2000 | b@2000"}));
  EXPECT_EQ(describe(split, 1), (Rows{"c@2000 | d@2000", "e@2000 | f@2000"}));
  EXPECT_EQ(grid_of(split, 1), "2000,2000");
  // Word runs two tables together when nothing stands between them, so an empty paragraph must
  // part them. The second table repeats the table properties of the first.
  EXPECT_NE(doc_xml(split).find("</w:tbl><w:p/><w:tbl><w:tblPr><w:tblStyle w:val=\"Plain\"/>"), std::string::npos);

  struct Case {
    std::string what, table, spec;
    // One string for each row. As the cases read: " | " parts cells, "/" parts the paragraphs of a
    // cell, "^2" is a span of two columns, "+" starts a vertical merge, a lone "|" continues one,
    // and "@" stands before the width.
    Rows want;
  };
  // With no text in it, this paragraph would be lost if a merge dropped everything that has none.
  // Its cell is written without a width, so the merged cell expects 2000 and not 4000.
  const std::string pic_para = "<w:p><w:r><w:drawing/></w:r></w:p>";
  // The rectangle may be given from either end: row 1, col 1 with r1 0, c1 0 covers the upper left
  // 2 × 2 cells. Widths in twips add up, 2000 + 3000 = 5000, while a pct width can't be added and
  // leaves 2000. Going down, the content gathers in the top cell, and the cells below stay in
  // their rows as empty continuations with their own widths.
  const std::vector<Case> cases = {
      {"across one row, widths added", table({cell("a") + cell("b", 3000) + cell("c")}, 3), R"({"op":"merge","c1":1})",
       {"a/b^2@5000 | c@2000"}},
      {"a width of another type keeps the first cell's",
       table({cell("a") + cell("b", 0, "<w:tcW w:w=\"50\" w:type=\"pct\"/>")}, 2), R"({"op":"merge","col":1})", {"a/b^2@2000"}},
      {"down one column", grid_table({{"a", "b"}, {"c", "d"}, {"e", "f"}}, 2), R"({"op":"merge","r1":2})",
       {"a/c/e+@2000 | b@2000", "|@2000 | d@2000", "|@2000 | f@2000"}},
      {"a rectangle keeps every paragraph in reading order", grid_table({{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}}, 3),
       R"({"op":"merge","row":1,"col":1,"r1":0,"c1":0})", {"a/b/d/e^2+@4000 | c@2000", "^2|@4000 | f@2000", "g@2000 | h@2000 | i@2000"}},
      {"empty cells give one empty paragraph", table({cell("") + cell("//")}, 2), R"({"op":"merge","c1":1})", {"^2@4000"}},
      {"a paragraph with only a picture is kept", table({cell("") + "<w:tc>" + pic_para + "</w:tc>"}, 2), R"({"op":"merge","c1":1})",
       {"^2@2000"}},
      {"cells missing in a row leave it alone", table({cell("a") + cell("b"), cell("c")}, 2), R"({"op":"merge","r1":1,"c1":1})",
       {"a/b/c^2+@4000", "|@2000"}},
      // The top row has no cell at the left edge: the content goes to the first row that has one.
      {"a top row without the cell keeps the content below", table({cell("x"), cell("a") + cell("b"), cell("c") + cell("d")}, 2),
       R"({"op":"merge","col":1,"r1":2,"c1":1})", {"x@2000", "a@2000 | b/d+@2000", "c@2000 | |@2000"}},
  };
  for (const Case& c : cases) {
    const Bytes out = run(doc_of(c.table), c.spec);
    EXPECT_EQ(describe(out), c.want) << c.what;
  }
  // Both corners the same cell: nothing changes.
  EXPECT_EQ(doc_xml(run(three, R"({"op":"merge","row":1,"col":1,"r1":1,"c1":1})")), doc_xml(three));
  // The empty cells keep one paragraph each, and the picture stays in the merged cell.
  EXPECT_NE(doc_xml(run(doc_of(table({cell("") + "<w:tc>" + pic_para + "</w:tc>"}, 2)), R"({"op":"merge","c1":1})")).find(pic_para + "</w:tc>"),
            std::string::npos);
}

TEST(TableStructure, UnmergeAndSplitCells) {
  struct Case {
    std::string what, table, spec;
    Rows want;
    std::string grid;
  };
  // Unmerge shares out the width, 3000 / 3 = 1000, and leaves the grid. Splitcol on a one-column
  // cell has to add a grid column, so c in the row below grows to a span of 2 to stay aligned;
  // over four columns an edge already lies in the middle, and the grid stays. Splitrow adds a row:
  // b gets a cell of its own below it, while a and c become vertical merges over both rows.
  const std::vector<Case> cases = {
      {"unmerge a span of three", table({cell("x", 3000, "<w:gridSpan w:val=\"3\"/>")}, 3), R"({"op":"unmerge"})",
       {"x@1000 | @1000 | @1000"}, "2000,2000,2000"},
      {"unmerge a cell without a span", grid_table({{"a", "b"}}, 2), R"({"op":"unmerge","col":1})", {"a@2000 | b@2000"}, "2000,2000"},
      {"split a one-column cell: a new grid column", grid_table({{"a", "b"}, {"c", "d"}}, 2), R"({"op":"splitcol"})",
       {"a@1000 | @1000 | b@2000", "c^2@2000 | d@2000"}, "1000,1000,2000"},
      {"split a cell of four columns: two of two", table({cell("x", 8000, "<w:gridSpan w:val=\"4\"/>"), cell("a") + cell("b") + cell("c") + cell("d")}, 4),
       R"({"op":"splitcol"})", {"x^2@4000 | ^2@4000", "a@2000 | b@2000 | c@2000 | d@2000"}, "2000,2000,2000,2000"},
      {"split a cell in the middle of a row into two rows", grid_table({{"a", "b", "c"}}, 3), R"({"op":"splitrow","col":1})",
       {"a+@2000 | b@2000 | c+@2000", "|@2000 | @2000 | |@2000"}, "2000,2000,2000"},
  };
  for (const Case& c : cases) {
    const Bytes out = run(doc_of(c.table), c.spec);
    EXPECT_EQ(describe(out), c.want) << c.what;
    EXPECT_EQ(grid_of(out), c.grid) << c.what;
  }
  // A width that does not read stays as it was in every new cell.
  const Bytes odd = run(doc_of(table({cell("x", 0, "<w:tcW w:w=\"abc\" w:type=\"dxa\"/><w:gridSpan w:val=\"3\"/>")}, 3)), R"({"op":"unmerge"})");
  EXPECT_EQ(count(doc_xml(odd), "w:w=\"abc\""), 3u);
  // A span far beyond any grid is not written out cell by cell.
  const Bytes huge = run(doc_of(table({cell("x", 3000, "<w:gridSpan w:val=\"4000000000\"/>")}, 3)), R"({"op":"unmerge"})");
  EXPECT_EQ(count(doc_xml(huge), "<w:tc>"), 1000u);

  const Bytes two = doc_of(grid_table({{"a", "b"}, {"c"}}, 2));
  struct Bad {
    std::string spec, error;
  };
  // Split needs rows on both sides, so row 0, which is also the value when left out, and row 2,
  // the row count, are both refused. For a column the row's own cells decide, not the grid: row 1
  // holds only c, so its col 1 is out of range.
  for (const Bad& b : std::vector<Bad>{
           {R"({"op":"split"})", "split row must be inside the table"},
           {R"({"op":"split","row":2})", "split row must be inside the table"},
           {R"({"op":"merge","r1":2})", "merge rows out of range"},
           {R"({"op":"unmerge","row":2})", "row out of range"},
           {R"({"op":"splitcol","row":1,"col":1})", "cell out of range"},
           {R"({"op":"splitrow","row":7})", "row out of range"},
           {R"({"op":"splitrow","col":2})", "cell out of range"},
       }) {
    EXPECT_EQ(error_of(two, b.spec), b.error) << b.spec;
  }
}

TEST(TableStructure, NewTables) {
  // Two tabs lie inside the first run and c starts a new run, so the text has to be cut within a
  // run as well as between runs.
  const std::string tabbed =
      "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>a</w:t><w:tab/><w:t>b</w:t><w:tab/></w:r>"
      "<w:r><w:t>c</w:t></w:r></w:p>";
  const Bytes pkg = doc_of(kPara + tabbed + "<w:p><w:r><w:t>x</w:t></w:r></w:p>");
  // Ends given either way round; the paragraph properties go into every cell of their row.
  const Bytes t = run(pkg, R"({"op":"fromtext","para":2,"r1":1})");
  // The longest row sets three columns and the other is filled up with empty cells. The remainder
  // of the width is dropped: 9026 / 3 = 3008.
  EXPECT_EQ(describe(t), (Rows{"a@3008 | b@3008 | c@3008", "x@3008 | @3008 | @3008"}));
  EXPECT_EQ(count(doc_xml(t), "<w:jc w:val=\"center\"/>"), 3u);
  // The piece of the run behind the tab needs its own copy of the run properties, or b would lose
  // its bold.
  EXPECT_NE(doc_xml(t).find("<w:r><w:rPr><w:b/></w:rPr><w:t>b</w:t></w:r>"), std::string::npos);
  EXPECT_NE(doc_xml(t).find("</w:tbl><w:p/></w:body>"), std::string::npos);
  EXPECT_EQ(describe(run(pkg, R"({"op":"fromtext","para":2,"r1":2})")), (Rows{"x@9026"}));
  EXPECT_EQ(describe(run(pkg, R"({"op":"fromtext","para":0})")), (Rows{"trước@9026"}));

  // Quick tables: the preset's header row is bold and repeated; unknown names give two columns.
  const Bytes budget = run(pkg, R"({"op":"quick","para":0,"kind":"budget","ti":9})");
  EXPECT_EQ(describe(budget),
            (Rows{"STT@1805 | Nội dung@1805 | Số lượng@1805 | Đơn giá@1805 | Thành tiền@1805", "1@1805 | @1805 | @1805 | @1805 | @1805",
                  "2@1805 | @1805 | @1805 | @1805 | @1805", "@1805 | Tổng cộng@1805 | @1805 | @1805 | @1805"}));
  EXPECT_EQ(count(doc_xml(budget), "<w:tblHeader/>"), 1u);
  // Five header cells, plus the bold run of the tabbed paragraph, which the new table leaves in
  // place.
  EXPECT_EQ(count(doc_xml(budget), "<w:b/>"), 5u + 1u);
  EXPECT_EQ(describe(run(pkg, R"({"op":"quick","kind":"Budget"})")), (Rows{"Mục@4513 | Nội dung@4513", "@4513 | @4513", "@4513 | @4513"}));
  // A table put after the last paragraph of a cell gets a paragraph behind it.
  const Bytes in_cell = run(doc_of(grid_table({{"a"}}, 1)), R"({"op":"quick","kind":"staff"})");
  EXPECT_NE(doc_xml(in_cell).find("</w:tbl><w:p/></w:tc>"), std::string::npos);

  for (const auto& [spec, error] : std::vector<std::pair<std::string, std::string>>{
           {R"({"op":"quick","para":3})", "paragraph index out of range"},
           {R"({"op":"fromtext","para":0,"r1":3})", "paragraph index out of range"},
       }) {
    EXPECT_EQ(error_of(pkg, spec), error);
  }
  // Paragraphs 0 and 2 are plain and 1 is in the cell. The first range has plain ends but runs
  // across the table; the second goes from 1 back to 0 and has one end inside it.
  const Bytes with_table = doc_of(kPara + grid_table({{"a"}}, 1) + kPara);
  EXPECT_EQ(error_of(with_table, R"({"op":"fromtext","r1":2})"), "convert text to table: select plain paragraphs outside a table");
  EXPECT_EQ(error_of(with_table, R"({"op":"fromtext","para":1})"), "convert text to table: select plain paragraphs outside a table");
  // An empty grid goes through the document-level insertion.
  EXPECT_EQ(describe(run(pkg, R"(["insert",5,0,1,2])")).size(), 1u);
}

TEST(TableStructure, SortIsOneTotalOrder) {
  auto sorted = [](const std::vector<std::string>& keys, const std::string& extra) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& k : keys) rows.push_back({"r", k});
    rows.push_back({"short"});  // no cell at the key column: an empty key
    // extra goes in just before the closing brace, so it has to bring its own leading comma.
    const Bytes out = run(doc_of(grid_table(rows, 2)), R"({"op":"sort","col":1)" + extra + "}");
    std::vector<std::string> got;
    // Keeps the text behind the first " | ", which is the key cell. The short row has no bar and
    // is kept whole, hence short@2000 in the wanted lists.
    for (const std::string& line : describe(out)) got.push_back(line.substr(line.find('|') == std::string::npos ? 0 : line.find('|') + 2));
    return got;
  };
  auto key = [](const std::string& k) { return k + "@2000"; };
  // Numbers by value (commas are decimal points, points group thousands) before text.
  EXPECT_EQ(sorted({"10", "abc", "9", "1,5", "1.000", "-2"}, ""),
            (Rows{key("-2"), key("1,5"), key("9"), key("10"), key("1.000"), "short@2000", key("abc")}));
  // Descending turns the whole order round, so text comes before numbers and the empty key lies
  // between abc and 10.
  EXPECT_EQ(sorted({"10", "abc", "9"}, R"(,"desc":true)"), (Rows{key("abc"), "short@2000", key("10"), key("9")}));
  // Keys the pairwise rules would order in a circle (10 < 1a as text, 1a < 9 as text, 9 < 10 as
  // numbers) sort the same from every starting order.
  std::vector<std::string> keys = {"10", "1a", "9", "nan"};
  // next_permutation ends at the last arrangement in sorted order, so the loop must start from the
  // first one to see all 24.
  std::sort(keys.begin(), keys.end());
  do {
    // nan is wanted behind the numbers but before the empty key, so it ranks with the numbers and
    // not as text. It needs a fixed place there, because a floating-point NaN compares as neither
    // less nor greater.
    EXPECT_EQ(sorted(keys, ""), (Rows{key("9"), key("10"), key("nan"), "short@2000", key("1a")}));
  } while (std::next_permutation(keys.begin(), keys.end()));
  // Equal keys keep their order; a header row stays first.
  const Bytes head = doc_of(grid_table({{"Tên"}, {"x"}, {"b"}, {"X"}, {"a"}}, 1));
  EXPECT_EQ(describe(run(head, R"({"op":"sort","header":true})")), (Rows{"Tên@2000", "a@2000", "b@2000", "x@2000", "X@2000"}));
  const Bytes one = doc_of(grid_table({{"z"}}, 1));
  EXPECT_EQ(doc_xml(run(one, R"({"op":"sort","header":true})")), doc_xml(one));
}

TEST(TableStructure, StyleDeleteAndText) {
  const Bytes pkg = doc_of(kPara +
                           table({"<w:tc><w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr><w:r><w:t>a</w:t></w:r></w:p><w:p><w:r><w:t>a2</w:t></w:r></w:p></w:tc>" +
                                  cell("b")},
                                 2) +
                           kPara);
  // Blanks and punctuation such as "!" are dropped from the name to form the id, and the new style
  // replaces the old one instead of standing beside it.
  const std::string styled = doc_xml(run(pkg, R"({"op":"style","kind":"My Style!"})"));
  EXPECT_NE(styled.find("<w:tblPr><w:tblStyle w:val=\"MyStyle\"/></w:tblPr>"), std::string::npos) << styled;
  // Letters outside ASCII are kept, as are "_" and "-". The raw string needs the delimiter j
  // because the spec itself contains )" and would end a plain one early.
  EXPECT_NE(doc_xml(run(pkg, R"j({"op":"style","kind":"Bảng_1-a (mới)"})j")).find("<w:tblStyle w:val=\"Bảng_1-amới\"/>"), std::string::npos);
  EXPECT_NE(doc_xml(run(doc_of("<w:tbl><w:tr>" + cell("a") + "</w:tr></w:tbl>"), R"({"op":"style","kind":"G"})"))
                .find("<w:tbl><w:tblPr><w:tblStyle w:val=\"G\"/></w:tblPr><w:tr>"),
            std::string::npos);
  EXPECT_EQ(error_of(pkg, R"({"op":"style","kind":"!!!"})"), "style id missing");

  EXPECT_EQ(doc_xml(run(pkg, R"({"op":"delete"})")), doc_xml(doc_of(kPara + "<w:p/>" + kPara)));
  // The row becomes one paragraph with the properties of its first: a tab between cells, a space
  // between the paragraphs of a cell. The space needs xml:space, or it would be dropped as blank
  // text.
  EXPECT_EQ(doc_xml(run(pkg, R"({"op":"totext"})")),
            doc_xml(doc_of(kPara +
                           "<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr><w:r><w:t>a</w:t></w:r><w:r><w:t xml:space=\"preserve\"> </w:t></w:r>"
                           "<w:r><w:t>a2</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t>b</w:t></w:r></w:p>" +
                           kPara)));
}

TEST(TableStructure, SpecAndDispatchErrors) {
  const Bytes pkg = doc_of(kPara + grid_table({{"a"}}, 1));
  struct Case {
    std::string spec, error;
  };
  // The first five specs fail while being read. rows ends at 32 bits, so 4294967296 is one too
  // many, while col goes up to 64 bits; an array is read by position and may be shorter than 12
  // values but not longer. The table is looked up before the op, so frob with a bad index reports
  // the index. The largest 64-bit index reads well and must then fail the range check without
  // wrapping round.
  for (const Case& c : std::vector<Case>{
           {R"({"ti":0})", "bad table spec: missing field `op`"},
           {R"({"op":"sort","col":-1})", "bad table spec: invalid value for `col`: expected an integer from 0 to 18446744073709551615"},
           {R"({"op":"insert","rows":4294967296})", "bad table spec: invalid value for `rows`: expected an integer from 0 to 4294967295"},
           {R"({"op":"sort","desc":"yes"})", "bad table spec: invalid type: string, expected a boolean for `desc`"},
           {R"(["a",0,0,0,0,0,0,0,0,false,false,"",1])", "bad table spec: invalid length 13, expected struct TableSpec with at most 12 elements"},
           {R"({"op":"frob"})", "unknown table op frob"},
           {R"({"op":"frob","ti":1})", "table index out of range"},
           {R"({"op":"delete","ti":18446744073709551615})", "table index out of range"},
       }) {
    EXPECT_EQ(error_of(pkg, c.spec), c.error) << c.spec;
  }
  EXPECT_EQ(describe(run(pkg, R"({"op":"unmerge","whatever":[1,2]})")), (Rows{"a@2000"}));
  EXPECT_EQ(error_of(save_test::make_package({{"x", "y"}}), R"({"op":"delete"})"), "no document.xml");
  EXPECT_EQ(error_of(save_test::make_package({{"x", "y"}}), R"({"op":"insert"})"), "no document.xml");
}

TEST(TableStructure, CellHelpers) {
  // w:tab and w:tbl begin with the same letters as w:t and must not be taken for text, and a w:t
  // closed in its own tag adds nothing.
  EXPECT_EQ(dt::plain_text("<w:r><w:t>a &amp;lt; b</w:t><w:tab/><w:t xml:space=\"preserve\"> &gt;</w:t><w:t/><w:tbl/></w:r>"), "a < b >");
  EXPECT_TRUE(dt::is_empty_para("<w:p><w:r><w:t> </w:t></w:r></w:p>"));
  EXPECT_FALSE(dt::is_empty_para("<w:p><w:r><w:pict/></w:r></w:p>"));
  // A span that doesn't read counts as 1, like a cell without one; a leading plus sign still
  // reads.
  EXPECT_EQ(dt::grid_span("<w:tc><w:tcPr><w:gridSpan w:val=\"x\"/></w:tcPr></w:tc>"), 1u);
  EXPECT_EQ(dt::grid_span("<w:tc><w:tcPr><w:gridSpan w:val=\"+2\"/></w:tcPr></w:tc>"), 2u);
  EXPECT_EQ(dt::set_tcpr("<w:tc><w:p/></w:tc>", "vMerge", "<w:vMerge/>"), "<w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p/></w:tc>");
  // The old content goes, nested table included, and the cell properties stay. An empty list still
  // gives one paragraph, because a cell must have one.
  EXPECT_EQ(dt::with_paras("<w:tc><w:tcPr><w:shd/></w:tcPr><w:p/><w:tbl/><w:p/></w:tc>", {}), "<w:tc><w:tcPr><w:shd/></w:tcPr><w:p/></w:tc>");
}

}  // namespace objedit_tables_test
