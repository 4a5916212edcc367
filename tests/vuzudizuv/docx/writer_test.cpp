// The property, section, story and document-level part writers, compared as exact XML where the
// format fixes the text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "util.hpp"

namespace vuzudizuv_docx_writer_test {

namespace {

using namespace docx_test;
using vuzudizuv_docx::xml::W;
namespace props = wr::props;

// The non-finite constants feed the numeric limits. The expected texts show a NaN coming out as 0
// in most places but as the lowest size for a font size, and an infinity stopping at the bound on
// its side.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Runs f on a fresh buffer and returns what it wrote, so that a case compares exactly one writer
// call and nothing carries over from an earlier one.
template <class F>
std::string xml_of(F&& f) {
  W w;
  f(w);
  return w.out;
}

// props::rpr writes the w:rPr element itself, whereas props::ppr_inner below writes only the
// children, so paragraph expectations start at the first property and have no w:pPr around them.
std::string rpr_of(const CharProps& c) { return xml_of([&](W& w) { props::rpr(w, c); }); }
std::string ppr_of(const ParaProps& p, bool frame = false) { return xml_of([&](W& w) { props::ppr_inner(w, p, frame, nullptr); }); }

TEST(DocxProps, RunProperties) {
  // Sizes are written in half-points, rounded and kept between 2 and 3276: 10.25 gives 20.5 and so
  // 21, 0.2 gives 0.4 and so 2. Spacing is written in twentieths of a point and stops at 31680
  // either way: 2000 would be 40000. Scale stays between 1 and 600. A hyperlink or an insertion
  // index is no run formatting, so the first case writes no w:rPr at all.
  const struct {
    std::function<void(CharProps&)> set;
    std::string out;
  } cases[] = {
      {[](CharProps& c) { c.hyperlink = "#x"; c.ins = 0; }, ""},
      {[](CharProps& c) { c.bold = true; }, "<w:rPr><w:b/><w:bCs/></w:rPr>"},
      {[](CharProps& c) { c.bold_cs = false; }, "<w:rPr><w:bCs w:val=\"0\"/></w:rPr>"},
      {[](CharProps& c) { c.size = 10.25f; }, "<w:rPr><w:sz w:val=\"21\"/><w:szCs w:val=\"21\"/></w:rPr>"},
      {[](CharProps& c) { c.size = 0.2f; c.size_cs = 5000; }, "<w:rPr><w:sz w:val=\"2\"/><w:szCs w:val=\"3276\"/></w:rPr>"},
      {[](CharProps& c) { c.size = kNaN; }, "<w:rPr><w:sz w:val=\"2\"/><w:szCs w:val=\"2\"/></w:rPr>"},
      {[](CharProps& c) { c.scale = 0; }, "<w:rPr><w:w w:val=\"1\"/></w:rPr>"},
      {[](CharProps& c) { c.scale = 700; c.spacing = 2000; }, "<w:rPr><w:spacing w:val=\"31680\"/><w:w w:val=\"600\"/></w:rPr>"},
      {[](CharProps& c) { c.spacing = -kInf; c.position = kNaN; }, "<w:rPr><w:spacing w:val=\"-31680\"/><w:position w:val=\"0\"/></w:rPr>"},
      {[](CharProps& c) { c.underline_color = Rgb{1, 2, 3}; }, "<w:rPr></w:rPr>"},  // a colour alone names no underline
      {[](CharProps& c) { c.underline = Underline::Double; c.underline_color = Rgb{0xAB, 0, 0x0C}; },
       "<w:rPr><w:u w:val=\"double\" w:color=\"AB000C\"/></w:rPr>"},
      {[](CharProps& c) {
         c.style = "Strong";
         c.font = "Times New Roman";
         c.font_cs = "Arial";
         // A flag set to false is written as w:val="0", because it has to switch off what a style
         // turns on, while a flag left unset, such as bold here, writes nothing.
         c.italic = false;
         // A default Color is written as "auto", which is not the same as leaving the colour
         // unset, since that writes no element.
         c.color = Color{};
         c.highlight = Highlight::DarkYellow;
         c.vert_align = VertAlign::Subscript;
         c.lang = "vi-VN";
       },
       "<w:rPr><w:rStyle w:val=\"Strong\"/><w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\" w:cs=\"Arial\"/>"
       "<w:i w:val=\"0\"/><w:iCs w:val=\"0\"/><w:color w:val=\"auto\"/><w:highlight w:val=\"darkYellow\"/>"
       "<w:vertAlign w:val=\"subscript\"/><w:lang w:val=\"vi-VN\"/></w:rPr>"},
  };
  for (const auto& c : cases) {
    // Each case starts from default properties, so its expected text shows only the fields its own
    // setter touched.
    CharProps p;
    c.set(p);
    EXPECT_EQ(rpr_of(p), c.out);
  }
}

TEST(DocxProps, ParagraphProperties) {
  // Lengths are written in twentieths of a point: a first line of -18 becomes a hanging indent of
  // 360, and a left indent of 20000 stops at 288000. Automatic line spacing counts in 240ths of a
  // line, so 1.15 gives 276 and 200 stops at 31680. An exact height loses its sign, -14 giving
  // 280. List level 12 is held to 8, outline level 12 to 9, and a drop cap of 12 lines to 10.
  const struct {
    std::function<void(ParaProps&)> set;
    // Passed on as the frame argument. The drop cap reaches w:framePr only when it is true; with
    // false the same property writes nothing.
    bool frame;
    std::string out;
  } cases[] = {
      {[](ParaProps& p) { p.ind_first_line = -18; }, false, "<w:ind w:hanging=\"360\"/>"},
      {[](ParaProps& p) { p.ind_first_line = 18; p.ind_left = 20000; }, false, "<w:ind w:left=\"288000\" w:firstLine=\"360\"/>"},
      {[](ParaProps& p) { p.line = LineSpacing{LineRule::Auto, 1.15f}; }, false, "<w:spacing w:line=\"276\" w:lineRule=\"auto\"/>"},
      {[](ParaProps& p) { p.line = LineSpacing{LineRule::Auto, 200}; }, false, "<w:spacing w:line=\"31680\" w:lineRule=\"auto\"/>"},
      {[](ParaProps& p) { p.line = LineSpacing{LineRule::Exact, -14}; p.spacing_before = kNaN; }, false,
       "<w:spacing w:before=\"0\" w:line=\"280\" w:lineRule=\"exact\"/>"},
      {[](ParaProps& p) { p.tabs = std::vector<TabStop>{}; }, false, ""},
      {[](ParaProps& p) { p.num_pr = NumPr{4, 12}; p.outline_lvl = 12; }, false,
       "<w:numPr><w:ilvl w:val=\"8\"/><w:numId w:val=\"4\"/></w:numPr><w:outlineLvl w:val=\"9\"/>"},
      {[](ParaProps& p) { p.drop_cap = 12; }, true,
       "<w:framePr w:dropCap=\"drop\" w:lines=\"10\" w:wrap=\"around\" w:vAnchor=\"text\" w:hAnchor=\"text\"/>"},
      {[](ParaProps& p) { p.drop_cap = 3; }, false, ""},
      {[](ParaProps& p) {
         Border b;
         b.style = BorderStyle::Single;
         // Border widths are written in eighths of a point, so 0.5 becomes w:sz="4".
         b.width = 0.5f;
         Borders bs;
         bs.bottom = b;
         // Between paragraphs the inner horizontal border is written as w:between. The inner
         // vertical one set next has no counterpart in a paragraph and must leave no trace in the
         // output.
         bs.inside_h = b;
         bs.inside_v = b;
         p.borders = bs;
         p.style = "Quote";
         p.keep_next = false;
         p.justification = Justification::Distribute;
       },
       false,
       "<w:pStyle w:val=\"Quote\"/><w:keepNext w:val=\"0\"/><w:pBdr><w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" "
       "w:color=\"auto\"/><w:between w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/></w:pBdr><w:jc w:val=\"distribute\"/>"},
  };
  for (const auto& c : cases) {
    ParaProps p;
    c.set(p);
    EXPECT_EQ(ppr_of(p, c.frame), c.out);
  }
  ParaProps many;
  // A paragraph keeps at most 64 tab stops, so six of these 70 are dropped. A position of 36
  // points is written as 720.
  many.tabs = std::vector<TabStop>(70, TabStop{36, TabKind::Right, TabLeader::Dot});
  const std::string tabs = ppr_of(many);
  std::size_t n = 0;
  // The space after the element name keeps the search from also counting the enclosing w:tabs
  // element.
  for (auto p = tabs.find("<w:tab "); p != std::string::npos; p = tabs.find("<w:tab ", p + 1)) ++n;
  EXPECT_EQ(n, 64u);
  EXPECT_NE(tabs.find("<w:tab w:val=\"right\" w:leader=\"dot\" w:pos=\"720\"/>"), std::string::npos);
}

TEST(DocxProps, TableRowAndCellProperties) {
  // With nothing set, the width is still written as automatic and the look still spells out its
  // flags. The two "no band" bits, 0x0200 and 0x0400, add up to 0600.
  TableProps off;
  EXPECT_EQ(xml_of([&](W& w) { props::tblpr_inner(w, off); }),
            "<w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblLook w:val=\"0600\" w:firstRow=\"0\" w:lastRow=\"0\" w:firstColumn=\"0\" "
            "w:lastColumn=\"0\" w:noHBand=\"1\" w:noVBand=\"1\"/>");
  TableProps t;
  // The look value is the sum of the flags beside it: first row 0x0020, first column 0x0080 and no
  // vertical bands 0x0400 give 04A0.
  t.first_row = t.first_column = t.h_band = true;
  t.width = 100;
  // Percentages are written in fiftieths, so a table percent is held to 1000 and 1000 times 50
  // gives 50000.
  t.width_pct = 5000;  // the percent wins, clamped before it is multiplied
  // A table cannot be justified on both sides as text can, so this value falls back to left
  // alignment.
  t.justification = Justification::Both;
  t.ind = kNaN;
  EXPECT_EQ(xml_of([&](W& w) { props::tblpr_inner(w, t); }),
            "<w:tblW w:w=\"50000\" w:type=\"pct\"/><w:jc w:val=\"left\"/><w:tblInd w:w=\"0\" w:type=\"dxa\"/>"
            "<w:tblLook w:val=\"04A0\" w:firstRow=\"1\" w:lastRow=\"0\" w:firstColumn=\"1\" w:lastColumn=\"0\" w:noHBand=\"0\" "
            "w:noVBand=\"1\"/>");
  CellProps c;
  // In a cell the fixed width wins over the percent, the reverse of the table above: 100 points
  // give 2000 and the 50 percent is ignored. The span of 100 is held to 63 columns, and a v_merge
  // of 2 is written as a bare w:vMerge, which continues the cell above.
  c.width = 100;
  c.width_pct = 50;
  c.grid_span = 100;
  c.v_merge = 2;
  c.v_align = VAlign::Bottom;
  EXPECT_EQ(xml_of([&](W& w) { props::tcpr_inner(w, c); }),
            "<w:tcW w:w=\"2000\" w:type=\"dxa\"/><w:gridSpan w:val=\"63\"/><w:vMerge/><w:vAlign w:val=\"bottom\"/>");
  CellProps pct;
  // A cell percent is held to 100, so 250 gives 100 times 50, or 5000; the table limit is ten
  // times higher. A span of one column is the default and is left out, and a v_merge of 1 starts a
  // merged block.
  pct.width_pct = 250;
  pct.grid_span = 1;
  pct.v_merge = 1;
  EXPECT_EQ(xml_of([&](W& w) { props::tcpr_inner(w, pct); }),
            "<w:tcW w:w=\"5000\" w:type=\"pct\"/><w:vMerge w:val=\"restart\"/>");
  RowProps r;
  // The sign of a row height is dropped, as with exact line spacing, so -20 points give 400.
  r.height = -20;
  r.height_rule = LineRule::Exact;
  r.cant_split = true;
  EXPECT_EQ(xml_of([&](W& w) { props::trpr_inner(w, r); }), "<w:cantSplit/><w:trHeight w:val=\"400\" w:hRule=\"exact\"/>");
  Border thick;
  // 20 points would be 160 eighths, so the width stops at 96; the infinite space stops at 31.
  thick.width = 20;
  thick.space = kInf;
  thick.colour = Rgb{0x12, 0x34, 0x56};
  thick.style = BorderStyle::Double;
  EXPECT_EQ(xml_of([&](W& w) { props::border_el(w, "w:top", thick); }),
            "<w:top w:val=\"double\" w:sz=\"96\" w:space=\"31\" w:color=\"123456\"/>");
}

TEST(DocxSection, PageAndColumnLayout) {
  Document doc;
  // sectpr_body writes the children of w:sectPr without the header and footer references. Those
  // need a writer and its relationships, so they are checked through Writer::sectpr further down.
  auto body = [&](const SectionProps& s) { return xml_of([&](W& w) { wr::sectpr_body(w, s); }); };
  EXPECT_EQ(body(SectionProps{}),
            "<w:type w:val=\"nextPage\"/><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
            "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/><w:cols w:space=\"720\" "
            "w:num=\"1\"/>");
  SectionProps s;
  // Ten points would be 200 and are raised to the smallest page width, 720. The NaN height becomes
  // 0.
  s.page_width = 10;
  s.page_height = kNaN;
  s.landscape = true;
  // A negative top margin is kept as -400, since in this format it lets the body overlap the
  // header, while the same value on the left is raised to 0.
  s.margin_top = -20;
  s.margin_left = -20;
  s.line_numbering = LineNumbering{0, 1, 0, 1};
  s.pg_num_start = 5;
  s.cols_num = 2;
  // The column list is used because it has as many pairs as cols_num. Each pair is width and
  // following space, so {200, 20} gives 4000 and 400, and w:equalWidth="0" makes the widths count.
  s.columns = {{200, 20}, {200, 30}};
  s.v_align = VAlign::Center;
  s.title_pg = true;
  EXPECT_EQ(body(s),
            "<w:type w:val=\"nextPage\"/><w:pgSz w:w=\"720\" w:h=\"0\" w:orient=\"landscape\"/><w:pgMar w:top=\"-400\" "
            "w:right=\"1440\" w:bottom=\"1440\" w:left=\"0\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>"
            "<w:lnNumType w:countBy=\"1\" w:start=\"0\" w:restart=\"newSection\"/><w:pgNumType w:fmt=\"decimal\" w:start=\"5\"/>"
            "<w:cols w:space=\"720\" w:num=\"2\" w:equalWidth=\"0\"><w:col w:w=\"4000\" w:space=\"400\"/><w:col w:w=\"4000\" "
            "w:space=\"600\"/></w:cols><w:vAlign w:val=\"center\"/><w:titlePg/>");
  // Once the number of pairs differs from cols_num the list is ignored as a whole, and the section
  // falls back to two equal columns with the common spacing.
  s.columns.push_back({1, 1});
  EXPECT_NE(body(s).find("<w:cols w:space=\"720\" w:num=\"2\"/>"), std::string::npos) << "three pairs for two columns";

  // Header and footer parts are named once, in naming order per kind; other part kinds are skipped.
  const auto h = doc.add_part(PartKind::Header, {});
  const auto f = doc.add_part(PartKind::Footer, {});
  const auto note = doc.add_part(PartKind::Footnote, {});
  SectionProps a;
  a.headers = {h, note, std::nullopt};
  a.footers = {f, std::nullopt, std::nullopt};
  // Index 7 lies outside the empty revision list, so the change is still written, with the author
  // "Unknown" and no date.
  a.change = PropChange<SectionProps>{SectionProps{}, 7};
  wr::Writer writer(doc);
  wr::PartRels rels;
  W w;
  // Writing the same section twice with one writer and one relationship list shows what is shared
  // and what is not: the part names and relationship ids are reused, while the change ids move on
  // from 1 to 2.
  writer.sectpr(w, a, rels);
  writer.sectpr(w, a, rels);
  ASSERT_EQ(writer.hdr_ftr_parts.size(), 2u);
  EXPECT_EQ(writer.hdr_ftr_parts[0].file, "header1.xml");
  EXPECT_EQ(writer.hdr_ftr_parts[1].file, "footer1.xml");
  EXPECT_EQ(rels.rels.size(), 2u);
  EXPECT_TRUE(w.out.starts_with("<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId1\"/><w:footerReference "
                                "w:type=\"default\" r:id=\"rId2\"/><w:type"))
      << w.out;
  // The old properties carry no references; each change takes its own id.
  EXPECT_NE(w.out.find("<w:sectPrChange w:id=\"1\" w:author=\"Unknown\"><w:sectPr><w:type"), std::string::npos);
  EXPECT_NE(w.out.find("<w:sectPrChange w:id=\"2\" w:author=\"Unknown\"><w:sectPr><w:type"), std::string::npos);
  // A third relationship would mean either that the second call did not reuse the first two or
  // that the footnote part was taken for a header.
  EXPECT_EQ(w.out.find("rId3"), std::string::npos);
}

TEST(DocxStory, RunsTextAndSpecialCharacters) {
  Document doc;
  const struct {
    BlockRef block;
    std::string out;
  } cases[] = {
      // Two runs of equal look make one w:r with one w:t each.
      {ParaBuilder().text("ab").text("cd").block(),
       "<w:p><w:r><w:t xml:space=\"preserve\">ab</w:t><w:t xml:space=\"preserve\">cd</w:t></w:r></w:p>"},
      {ParaBuilder().text("a\tb\nc\fd\x0e" "e\r\xC2\xAD\xE2\x80\x91").block(),
       "<w:p><w:r><w:t xml:space=\"preserve\">a</w:t><w:tab/><w:t xml:space=\"preserve\">b</w:t><w:br/><w:t "
       "xml:space=\"preserve\">c</w:t><w:br w:type=\"page\"/><w:t xml:space=\"preserve\">d</w:t><w:br w:type=\"column\"/>"
       "<w:t xml:space=\"preserve\">e&#13;</w:t><w:softHyphen/><w:noBreakHyphen/></w:r></w:p>"},
      // A U+FFFC without an object is dropped; text beyond the runs is not written.
      {[] {
         ParaBuilder b;
         b.text("x\xEF\xBF\xBCy");
         // Appending to the paragraph text directly adds no run to cover it, unlike the builder's
         // text(), and only text that a run covers is written.
         b.para().text += "beyond";
         return b.block();
       }(),
       "<w:p><w:r><w:t xml:space=\"preserve\">x</w:t><w:t xml:space=\"preserve\">y</w:t></w:r></w:p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(para_xml(doc, c.block), c.out);

  // Runs that start or end inside a character are skipped; the runs after them keep their place.
  ParaBuilder bad;
  // The first character takes three bytes and "b" is the fourth. Run lengths count bytes, so the
  // boundaries set below can fall inside a character.
  bad.text("\xE1\xBA\xA1" "b");
  CharProps bold;
  bold.bold = true;
  // The runs cover bytes 0 to 1, 1 to 3 and 3 to 4. The first ends inside the three-byte character
  // and the second starts inside it, so both are skipped. Their lengths still count, which is why
  // the bold run lands exactly on "b".
  bad.para().runs = {vuzudizuv_doc::Run{CharProps{}, 1}, vuzudizuv_doc::Run{CharProps{}, 2}, vuzudizuv_doc::Run{bold, 1}};
  EXPECT_EQ(para_xml(doc, bad.block()), "<w:p><w:r><w:rPr><w:b/><w:bCs/></w:rPr><w:t xml:space=\"preserve\">b</w:t></w:r></w:p>");
}

TEST(DocxStory, StoriesTablesAndDepth) {
  Document doc;
  // A body without blocks still gets one empty paragraph, and a body that ends in a table gets one
  // after it, as the expected text below shows.
  EXPECT_EQ(story_xml(doc, {}), "<w:p/>");
  Table t;
  // The widths come out as 0 for the NaN, 288000 for the capped 20000 and 200 for 10.
  t.grid = {kNaN, 20000, 10};
  Row r;
  Cell c;
  // The span of 4 reaches past the three grid columns, so the writer adds a fourth w:gridCol of
  // 1440; the grid must cover the widest row.
  c.props.grid_span = 4;
  r.cells.push_back(c);
  t.rows = {Row{}, r};  // the row without cells is dropped
  const auto table = std::make_shared<const Block>(t);
  EXPECT_EQ(story_xml(doc, {table}),
            "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblLook w:val=\"0600\" w:firstRow=\"0\" w:lastRow=\"0\" "
            "w:firstColumn=\"0\" w:lastColumn=\"0\" w:noHBand=\"1\" w:noVBand=\"1\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"0\"/>"
            "<w:gridCol w:w=\"288000\"/><w:gridCol w:w=\"200\"/><w:gridCol w:w=\"1440\"/></w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW "
            "w:w=\"0\" w:type=\"auto\"/><w:gridSpan w:val=\"4\"/></w:tcPr><w:p/></w:tc></w:tr></w:tbl><w:p/>");
  Table empty;
  empty.rows = {Row{}};
  // A table left without a single usable row is dropped entirely, because a w:tbl needs rows. The
  // body then holds only its empty paragraph.
  EXPECT_EQ(story_xml(doc, {std::make_shared<const Block>(empty)}), "<w:p/>");

  // Tables nested 30 deep stop at depth 25 with an empty paragraph.
  BlockRef inner = text_para("deep");
  // Each turn wraps the block so far in a one-cell table, so the text ends up inside 30 tables,
  // below the level where writing stops. It must therefore be absent from the output.
  for (int i = 0; i < 30; ++i) {
    Table n;
    Row row;
    Cell cell;
    cell.blocks = {inner};
    row.cells = {cell};
    n.rows = {row};
    inner = std::make_shared<const Block>(n);
  }
  const std::string deep = story_xml(doc, {inner});
  std::size_t tables = 0;
  for (auto p = deep.find("<w:tbl>"); p != std::string::npos; p = deep.find("<w:tbl>", p + 1)) ++tables;
  EXPECT_EQ(tables, 25u);
  EXPECT_EQ(deep.find("deep"), std::string::npos);
  // The story is a table followed by a paragraph, and XML allows a single root, hence the wrapping
  // element. The check shows that stopping early still closes each open table.
  EXPECT_TRUE(wellformed("<x>" + deep + "</x>").empty());
}

TEST(DocxStory, HyperlinksShareRelationships) {
  Document doc;
  CharProps top, ext;
  // A leading "#" marks a place in the same document: it is written as w:anchor without the sign
  // and takes no relationship, so the external link after it gets rId1.
  top.hyperlink = "#top";
  ext.hyperlink = "https://example.org/a?b=1&c=2";
  wr::Writer w(doc);
  wr::PartRels rels;
  W out;
  // Both paragraphs go through the same PartRels, which is what lets "c" reuse the rId1 made for
  // "b".
  w.blocks(out, {ParaBuilder().text("a", top).text("b", ext).block(), ParaBuilder().text("c", ext).block()}, rels, false, 0);
  EXPECT_EQ(out.out,
            "<w:p><w:hyperlink w:anchor=\"top\" w:history=\"1\"><w:r><w:t xml:space=\"preserve\">a</w:t></w:r></w:hyperlink>"
            "<w:hyperlink r:id=\"rId1\" w:history=\"1\"><w:r><w:t xml:space=\"preserve\">b</w:t></w:r></w:hyperlink></w:p>"
            "<w:p><w:hyperlink r:id=\"rId1\" w:history=\"1\"><w:r><w:t xml:space=\"preserve\">c</w:t></w:r></w:hyperlink></w:p>");
  ASSERT_EQ(rels.rels.size(), 1u);
  EXPECT_TRUE(rels.rels[0].external);
  // The relationship keeps the address exactly as given, with its plain ampersand; the stored
  // target is not XML text.
  EXPECT_EQ(rels.rels[0].target, ext.hyperlink);
}

TEST(DocxStory, TrackedChanges) {
  Document doc;
  // Runs refer to this list by index. The entry of kind 2 produces no w:del, so "y" is written as
  // ordinary text and uses up no change id.
  doc.revisions = {Revision{"An", "2026-01-01T00:00:00Z", 0}, Revision{"", "", 2}};
  CharProps both, kind2, outside;
  // A run both inserted and deleted is nested, w:ins outside w:del, and each wrapper takes its own
  // id, 1 and 2 here.
  both.ins = 0;
  both.del = 0;
  kind2.del = 1;
  // An index past the end still marks the run as deleted, by "Unknown". Dropping the mark would
  // bring deleted text back as live text.
  outside.del = 9;
  EXPECT_EQ(para_xml(doc, ParaBuilder().text("x", both).text("y", kind2).text("z", outside).block()),
            "<w:p><w:ins w:id=\"1\" w:author=\"An\" w:date=\"2026-01-01T00:00:00Z\"><w:del w:id=\"2\" w:author=\"An\" "
            "w:date=\"2026-01-01T00:00:00Z\"><w:r><w:delText xml:space=\"preserve\">x</w:delText></w:r></w:del></w:ins>"
            "<w:r><w:t xml:space=\"preserve\">y</w:t></w:r><w:del w:id=\"3\" w:author=\"Unknown\"><w:r><w:delText "
            "xml:space=\"preserve\">z</w:delText></w:r></w:del></w:p>");
  // An inserted paragraph mark with a property change: ids in writing order.
  ParaBuilder mark;
  mark.text("m");
  // The index 5 is out of range and yields "Unknown". The insertion is written before the property
  // change whatever order the fields are set in, so it takes id 1 and the change id 2. Ids start
  // again at 1 because para_xml makes a new writer.
  mark.para().mark.change = PropChange<CharProps>{CharProps{}, 5};
  mark.para().mark.ins = 0;
  EXPECT_EQ(para_xml(doc, mark.block()),
            "<w:p><w:pPr><w:rPr><w:ins w:id=\"1\" w:author=\"An\" w:date=\"2026-01-01T00:00:00Z\"/><w:rPrChange w:id=\"2\" "
            "w:author=\"Unknown\"><w:rPr></w:rPr></w:rPrChange></w:rPr></w:pPr><w:r><w:t xml:space=\"preserve\">m</w:t></w:r></w:p>");
  // A mark revision outside the list writes nothing.
  ParaBuilder lost;
  lost.text("n");
  // This differs from a run, where an index out of range still writes the deletion: here even the
  // empty w:pPr is left out.
  lost.para().mark.del = 42;
  EXPECT_EQ(para_xml(doc, lost.block()), "<w:p><w:r><w:t xml:space=\"preserve\">n</w:t></w:r></w:p>");
}

TEST(DocxStory, DropCapSplitsTheFirstLetter) {
  Document doc;
  ParaBuilder p;
  p.text("Hello");
  p.para().props.drop_cap = 3;
  // The paragraph is written as two, and a section ends with the paragraph that carries its
  // w:sectPr. The properties must therefore go to the second half, or the section would end after
  // the first letter.
  p.para().section = SectionProps{};
  const std::string out = story_xml(doc, {p.block(), text_para("end")});
  // The first closing tag separates the framed letter from the rest, so the checks below can tell
  // which half received what.
  const auto first_p = out.find("</w:p>");
  const std::string head = out.substr(0, first_p);
  EXPECT_NE(head.find("w:framePr"), std::string::npos);
  EXPECT_NE(head.find(">H<"), std::string::npos);
  EXPECT_EQ(head.find("w:sectPr"), std::string::npos);
  const std::string tail = out.substr(first_p);
  EXPECT_NE(tail.find(">ello<"), std::string::npos);
  EXPECT_EQ(tail.find("w:framePr"), std::string::npos);
  EXPECT_NE(tail.find("w:sectPr"), std::string::npos);
  // No split is made when nothing would remain after the letter, as with "H", or when the text
  // begins with a tab, which is no letter to enlarge.
  for (const char* text : {"H", "\tab"}) {
    ParaBuilder q;
    q.text(text);
    q.para().props.drop_cap = 3;
    EXPECT_EQ(para_xml(doc, q.block()).find("framePr"), std::string::npos) << text;
  }
}

TEST(DocxStory, TableOfContentsContentControl) {
  Document doc;
  auto field = [](std::string instr) { return ParaBuilder().obj(FieldWithResult{std::move(instr), "", false}).block(); };
  // The field paragraph is followed by entries styled TOC1 and TOC2, and these form the span;
  // "Normal" ends it. The field is spread over the entries: its begin, instruction and separator
  // open the first one, its end closes the last one, and the field's own paragraph stays empty.
  // All of it sits in one content control.
  const Blocks blocks = {text_para("a"), text_para("b"), field(" TOC \\o"), text_para("One", "TOC1"), text_para("Two", "TOC2"),
                         text_para("Body", "Normal")};
  EXPECT_EQ(story_xml(doc, blocks),
            "<w:p><w:r><w:t xml:space=\"preserve\">a</w:t></w:r></w:p><w:p><w:r><w:t xml:space=\"preserve\">b</w:t></w:r></w:p>"
            "<w:sdt><w:sdtPr><w:docPartObj><w:docPartGallery w:val=\"Table of Contents\"/><w:docPartUnique/></w:docPartObj>"
            "</w:sdtPr><w:sdtContent><w:p></w:p><w:p><w:pPr><w:pStyle w:val=\"TOC1\"/></w:pPr><w:r><w:fldChar "
            "w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> TOC \\o </w:instrText></w:r><w:r>"
            "<w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t xml:space=\"preserve\">One</w:t></w:r></w:p><w:p><w:pPr>"
            "<w:pStyle w:val=\"TOC2\"/></w:pPr><w:r><w:t xml:space=\"preserve\">Two</w:t></w:r><w:r><w:fldChar "
            "w:fldCharType=\"end\"/></w:r></w:p></w:sdtContent></w:sdt><w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r>"
            "<w:t xml:space=\"preserve\">Body</w:t></w:r></w:p>");
  // No span: a "TOCHeading" right after the field, or the field last; the field is written as it is.
  for (const Blocks& none : {Blocks{field("TOC"), text_para("x", "TOCHeading")}, Blocks{text_para("x"), field("toc")}}) {
    const std::string out = story_xml(doc, none);
    EXPECT_EQ(out.find("w:sdt"), std::string::npos);
    EXPECT_NE(out.find("w:fldCharType=\"end\""), std::string::npos);
  }
}

TEST(DocxStory, FieldsNotesBookmarksCommentsAndForeignMarkup) {
  Document doc;
  // Only comment 3 exists, so the end of comment 4 below writes nothing. The end of comment 3 also
  // writes the reference run that ties the range to its comment.
  doc.comments[3] = Comment{};
  doc.revisions = {Revision{"An", "", 0}};
  // A deleted field uses w:delInstrText and w:delText instead of the normal elements, and one
  // w:del encloses the whole field from begin to end.
  CharProps deleted;
  deleted.del = 0;
  // A run that brings its own style keeps it; the note references without one are given
  // superscript.
  CharProps styled;
  styled.style = "FootnoteReference";
  ParaBuilder p;
  // In a field result a tab becomes w:tab, carriage return and line feed become one break each,
  // and the control character is dropped. The third field value sets w:fldLock. Foreign markup is
  // copied only if its format is exactly "docx" and the fragment is well-formed by itself;
  // otherwise the fallback text is written. The last fragment would balance inside the paragraph
  // but not alone, so it is refused.
  p.obj(FieldWithResult{"PAGE", "a\tb\r\nc\x01", true})
      .obj(FieldWithResult{"DATE", "x", false}, deleted)
      .obj(NoteRef{"", 7, false})
      .obj(NoteRef{"", 3, false})
      .obj(NoteRef{"", 7, false})
      .obj(NoteRef{"*", 5, false}, styled)
      .obj(BookmarkStart{"a"})
      .obj(BookmarkStart{"b"})
      .obj(BookmarkEnd{"a"})
      .obj(CommentStart{3})
      .obj(CommentEnd{3})
      .obj(CommentEnd{4})
      .obj(Foreign{"docx", "<w:r><w:t>ok</w:t></w:r>", "no"})
      .obj(Foreign{"docx", "<w:r><w:t>x", "fallback"})
      .obj(Foreign{"DOCX", "<w:r/>", "upper"})
      .obj(Foreign{"docx", "<w:r/></w:p><w:p>", ""});
  wr::Writer w(doc);
  wr::PartRels rels;
  W out;
  w.blocks(out, {p.block()}, rels, false, 0);
  EXPECT_EQ(out.out,
            "<w:p>"
            "<w:r><w:fldChar w:fldCharType=\"begin\" w:fldLock=\"1\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> PAGE "
            "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t xml:space=\"preserve\">a</w:t>"
            "<w:tab/><w:t xml:space=\"preserve\">b</w:t><w:br/><w:br/><w:t xml:space=\"preserve\">c</w:t></w:r><w:r><w:fldChar "
            "w:fldCharType=\"end\"/></w:r>"
            "<w:del w:id=\"1\" w:author=\"An\"><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:delInstrText "
            "xml:space=\"preserve\"> DATE </w:delInstrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r>"
            "<w:delText xml:space=\"preserve\">x</w:delText></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:del>"
            "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:footnoteReference w:id=\"1\"/></w:r>"
            "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:footnoteReference w:id=\"2\"/></w:r>"
            "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:footnoteReference w:id=\"1\"/></w:r>"
            "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteReference w:customMarkFollows=\"1\" "
            "w:id=\"3\"/><w:t xml:space=\"preserve\">*</w:t></w:r>"
            "<w:bookmarkStart w:id=\"0\" w:name=\"a\"/><w:bookmarkStart w:id=\"1\" w:name=\"b\"/><w:bookmarkEnd w:id=\"0\"/>"
            "<w:commentRangeStart w:id=\"3\"/><w:commentRangeEnd w:id=\"3\"/><w:r><w:rPr><w:rStyle "
            "w:val=\"CommentReference\"/></w:rPr><w:commentReference w:id=\"3\"/></w:r>"
            "<w:r><w:t>ok</w:t></w:r>"
            "<w:r><w:t xml:space=\"preserve\">fallback</w:t></w:r>"
            "<w:r><w:t xml:space=\"preserve\">upper</w:t></w:r>"
            "</w:p>");
  // The list holds the document's note ids in order of first use, and the written id is the
  // position plus one: 7 becomes 1, 3 becomes 2 and 5 becomes 3. The repeated 7 reuses its number.
  EXPECT_EQ(w.footnote_refs, (std::vector<std::uint32_t>{7, 3, 5}));
}

TEST(DocxStory, NoteCarriesItsOwnMarkOnce) {
  Document doc;
  wr::Writer w(doc);
  wr::PartRels rels;
  // Both stories below share one writer, so the note state is set again before each; the second
  // must not depend on what the first left behind.
  auto in_note = [&](const Blocks& blocks) {
    W out;
    w.note_story = 1;
    w.note_id = 3;
    w.own_mark = "w:footnoteRef";
    w.blocks(out, blocks, rels, false, 0);
    return out.out;
  };
  // A note that holds no reference to itself gets its mark at the start of the first paragraph,
  // and the second paragraph gets none.
  EXPECT_EQ(in_note({text_para("a"), text_para("b")}),
            "<w:p><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:footnoteRef/></w:r><w:r><w:t "
            "xml:space=\"preserve\">a</w:t></w:r></w:p><w:p><w:r><w:t xml:space=\"preserve\">b</w:t></w:r></w:p>");
  // A reference to the note's own id marks where the mark belongs: the first becomes w:footnoteRef
  // in that place, the second is dropped, and none is added in front.
  EXPECT_EQ(in_note({ParaBuilder().text("a").obj(NoteRef{"", 3, false}).obj(NoteRef{"", 3, false}).block()}),
            "<w:p><w:r><w:t xml:space=\"preserve\">a</w:t></w:r><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>"
            "<w:footnoteRef/></w:r></w:p>");
  // References from a note to itself must not be collected, since each collected id stands for a
  // footnote to number.
  EXPECT_TRUE(w.footnote_refs.empty());
}

TEST(DocxParts, StyleNamesAndElements) {
  const struct {
    std::string name, id, out;
  } names[] = {{"Heading 1", "", "heading 1"}, {"heading 1", "", "heading 1"}, {"HEADING 1", "", "HEADING 1"},
               {"Heading 10", "", "Heading 10"}, {"CAPTION", "", "caption"}, {"TOC 3", "", "toc 3"},
               {"Index 2", "", "index 2"}, {"", "Footnote Text", "footnote text"}, {"Quote", "", "Quote"}};
  for (const auto& n : names) {
    Style s;
    s.name = n.name;
    s.id = n.id;
    EXPECT_EQ(wr::style_written_name(s), n.out) << n.name;
  }
  StyleSheet sheet = StyleSheet::empty();
  Style dpf;
  // The two ids "DefaultParagraphFont" and "NoList" come out with w:default="1" although neither
  // style here is marked as a default.
  dpf.id = "DefaultParagraphFont";
  dpf.kind = StyleKind::Character;
  // A style writes only the properties its kind allows. Paragraph properties in a character style
  // are left out, and so is the bold set on the numbering style below.
  dpf.ppr.keep_next = true;
  dpf.builtin = false;
  Style list;
  list.id = "NoList";
  list.kind = StyleKind::Numbering;
  list.rpr.bold = true;
  // A semi-hidden style is also written with w:unhideWhenUsed, so it appears once it is in use.
  list.semi_hidden = true;
  Style table;
  table.id = "Grid";
  table.kind = StyleKind::Table;
  TableStyleParts tp;
  tp.whole_table_shading = Rgb{0xEE, 0xEE, 0xEE};
  // A band needs at least one row, so 0 is raised to 1.
  tp.row_band_size = 0;
  // A default border is written as "nil" rather than left out, so that it can remove a line set by
  // another part of the style.
  tp.last_row_top = Border{};
  table.table_parts = tp;
  sheet.styles = {dpf, list, table};
  const std::string xml = wr::styles_xml(sheet);
  EXPECT_TRUE(wellformed(xml).empty());
  EXPECT_NE(xml.find("<w:docDefaults><w:rPrDefault><w:rPr></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr></w:pPr></w:pPrDefault>"
                     "</w:docDefaults>"),
            std::string::npos);
  EXPECT_NE(xml.find("<w:style w:type=\"character\" w:styleId=\"DefaultParagraphFont\" w:default=\"1\" w:customStyle=\"1\">"
                     "<w:name w:val=\"DefaultParagraphFont\"/></w:style>"),
            std::string::npos);
  EXPECT_NE(xml.find("<w:style w:type=\"numbering\" w:styleId=\"NoList\" w:default=\"1\"><w:name w:val=\"NoList\"/>"
                     "<w:semiHidden/><w:unhideWhenUsed/></w:style>"),
            std::string::npos);
  EXPECT_NE(xml.find("<w:tblPr><w:tblStyleRowBandSize w:val=\"1\"/></w:tblPr><w:tblStylePr w:type=\"wholeTable\"><w:tcPr>"
                     "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"EEEEEE\"/></w:tcPr></w:tblStylePr><w:tblStylePr "
                     "w:type=\"lastRow\"><w:tcPr><w:tcBorders><w:top w:val=\"nil\" w:sz=\"0\" w:space=\"0\" w:color=\"auto\"/>"
                     "</w:tcBorders></w:tcPr></w:tblStylePr></w:style>"),
            std::string::npos)
      << xml;
}

TEST(DocxParts, NumberingLevels) {
  Numbering n;
  AbstractNum many;
  many.id = 4;
  // Levels run from 0 to 8, so the last three of these twelve are dropped. With the single level
  // of the next list that makes the ten counted below.
  for (std::uint8_t i = 0; i < 12; ++i) many.levels.push_back({i, Level{}});
  AbstractNum one;
  one.id = 5;
  Level l;
  // Here the sign works the other way round from a paragraph's first line: a negative hanging
  // indent becomes w:firstLine="360".
  l.hanging = -18;
  l.indent = 20000;
  // Switching restart off wins over the restart level set next and is written as w:lvlRestart="0".
  l.restart = false;
  l.restart_level = 2;
  // A value outside the known suffixes is written as "nothing". The NaN tab below writes no tab
  // stop.
  l.suff = 5;
  l.tab = kNaN;
  one.levels = {{0, l}};
  n.abstracts = {many, one, AbstractNum{}};
  Num num;
  num.id = 1;
  num.abstract_id = 4;
  // An override for level 12 is moved to level 8, unlike a level definition beyond 8, which is
  // dropped.
  num.start_overrides = {{12, 3}};
  n.nums = {num};
  const std::string xml = wr::numbering_xml(n);
  EXPECT_TRUE(wellformed(xml).empty());
  std::size_t levels = 0;
  // The trailing space keeps w:lvlText, w:lvlRestart and w:lvlOverride out of the count.
  for (auto p = xml.find("<w:lvl "); p != std::string::npos; p = xml.find("<w:lvl ", p + 1)) ++levels;
  EXPECT_EQ(levels, 10u);
  EXPECT_NE(xml.find("<w:lvl w:ilvl=\"8\">"), std::string::npos);
  EXPECT_EQ(xml.find("<w:lvl w:ilvl=\"9\">"), std::string::npos);
  EXPECT_NE(xml.find("<w:abstractNum w:abstractNumId=\"5\"><w:multiLevelType w:val=\"singleLevel\"/><w:lvl w:ilvl=\"0\">"
                     "<w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlRestart w:val=\"0\"/><w:suff w:val=\"nothing\"/>"
                     "<w:lvlText w:val=\"%1.\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"288000\" w:firstLine=\"360\"/>"
                     "</w:pPr></w:lvl></w:abstractNum><w:abstractNum w:abstractNumId=\"0\"><w:multiLevelType "
                     "w:val=\"singleLevel\"/></w:abstractNum>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<w:num w:numId=\"1\"><w:abstractNumId w:val=\"4\"/><w:lvlOverride w:ilvl=\"8\"><w:startOverride "
                     "w:val=\"3\"/></w:lvlOverride></w:num>"),
            std::string::npos);
}

TEST(DocxParts, SettingsAndTheme) {
  Settings s;
  // 0.2 points would be 4, so the tab stop is raised to the minimum of 20.
  s.default_tab_stop = 0.2f;
  // This gives 180.1, which rounds to 180, and the expected text holds no horizontal spacing for
  // it, while the vertical 18 points are written as 360.
  s.grid_h = 9.005f;
  s.grid_v = 18;
  // The compatibility mode is kept between 11 and 15, so 0 is written as 11 and the 16 set later
  // as 15.
  s.compat_mode = 0;
  // The two flags stand for footnotes and endnotes. Only the endnotes are on, so only w:endnotePr
  // lists its separator notes, -1 and 0.
  const std::string xml = wr::settings_xml(s, false, true);
  EXPECT_NE(xml.find("<w:zoom w:percent=\"100\"/><w:defaultTabStop w:val=\"20\"/><w:drawingGridVerticalSpacing w:val=\"360\"/>"
                     "<w:characterSpacingControl w:val=\"doNotCompress\"/><w:footnotePr><w:numFmt w:val=\"decimal\"/>"
                     "</w:footnotePr><w:endnotePr><w:numFmt w:val=\"lowerRoman\"/><w:endnote w:id=\"-1\"/><w:endnote w:id=\"0\"/>"
                     "</w:endnotePr><w:compat><w:compatSetting w:name=\"compatibilityMode\" "
                     "w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"11\"/></w:compat></w:settings>"),
            std::string::npos)
      << xml;
  s.compat_mode = 16;
  // A NaN tab stop becomes 0 and is not raised to the minimum that applied to 0.2 above.
  s.default_tab_stop = kNaN;
  s.background = Rgb{};
  s.protection = "readOnly";
  const std::string more = wr::settings_xml(s, false, false);
  EXPECT_NE(more.find("w:val=\"15\""), std::string::npos);
  EXPECT_NE(more.find("<w:displayBackgroundShape/><w:documentProtection w:edit=\"readOnly\" w:enforcement=\"1\"/>"
                      "<w:defaultTabStop w:val=\"0\"/>"),
            std::string::npos);

  Settings t;
  t.theme_name = "";
  // No colours or fonts are set, so the values looked for below are the writer's defaults.
  const std::string theme = wr::theme_xml(t);
  EXPECT_TRUE(wellformed(theme).empty());
  std::size_t vivuz = 0;
  for (auto p = theme.find("name=\"Vivuz\""); p != std::string::npos; p = theme.find("name=\"Vivuz\"", p + 1)) ++vivuz;
  EXPECT_EQ(vivuz, 4u);
  EXPECT_NE(theme.find("<a:dk2><a:srgbClr val=\"0E2841\"/></a:dk2>"), std::string::npos);
  EXPECT_NE(theme.find("<a:majorFont><a:latin typeface=\"Aptos Display\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>"),
            std::string::npos);
}

TEST(DocxParts, DocumentProperties) {
  CoreProps c;
  c.title = "T & t";
  // Only the properties that are set appear in the result, so the exact comparison also proves
  // that unset ones leave no empty elements.
  c.revision = 3;
  EXPECT_EQ(wr::core_xml(c),
            std::string(wr::kXmlDecl) +
                "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
                "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                "<dc:title>T &amp; t</dc:title><cp:revision>3</cp:revision></cp:coreProperties>");
  // Ids start at 2 with "a" and run on to 7 for "f"; "d" and "e" are left out but keep 5 and 6.
  // Type names are matched with their case, so "BOOL" is written as a plain string. A raw value
  // must be exactly one element, which is why the two in "e" are refused.
  const std::vector<CustomProp> custom = {
      {"", "lpwstr", "skipped"},
      {"a", "bool", "true"},
      {"b", "BOOL", "x"},
      {"c", "raw", "<vt:lpwstr>x</vt:lpwstr>"},
      {"d", "raw", "<vt:lpwstr>x"},       // unclosed: left out, its id stays used
      {"e", "raw", "<vt:i4>1</vt:i4><vt:i4>2</vt:i4>"},
      {"f", "i4", "7"},
  };
  const std::string xml = wr::custom_xml(custom);
  EXPECT_TRUE(wellformed(xml).empty()) << xml;
  const std::string f = "fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" ";
  EXPECT_NE(xml.find("<property " + f + "pid=\"2\" name=\"a\"><vt:bool>true</vt:bool></property><property " + f +
                     "pid=\"3\" name=\"b\"><vt:lpwstr>x</vt:lpwstr></property><property " + f +
                     "pid=\"4\" name=\"c\"><vt:lpwstr>x</vt:lpwstr></property><property " + f +
                     "pid=\"7\" name=\"f\"><vt:i4>7</vt:i4></property></Properties>"),
            std::string::npos)
      << xml;
}

TEST(DocxPackageFrame, RelationshipsAndContentTypes) {
  wr::PartRels r;
  EXPECT_EQ(r.add("t", "x", true), "rId1");
  // The same type, target and mode return the id already given; a different mode makes a new
  // relationship, as the next line shows.
  EXPECT_EQ(r.add("t", "x", true), "rId1");
  EXPECT_EQ(r.add("t", "x", false), "rId2");
  wr::PartRels q;
  q.add_with_id("rId1", "t", "a", false);
  // A fixed id that is already taken is ignored and the first entry stays, since ids must be
  // unique within one part.
  q.add_with_id("rId1", "t", "b", false);
  q.add_with_id("rId7", "t", "c", false);
  EXPECT_EQ(q.rels.size(), 2u);
  // The new id is one more than the two relationships held, not one more than the highest number,
  // 7. The entry under rId1 has the same target but is not reused, as it was added with a fixed
  // id.
  EXPECT_EQ(q.add("t", "a", false), "rId3");

  wr::Entries entries;
  wr::Overrides overrides;
  // A part with relationships gets its .rels entry just before it; the second part has none and
  // adds a single entry. That makes three entries, and the overrides name the parts with a leading
  // slash.
  wr::push_part(entries, overrides, "word/header1.xml", "<h/>", "ct", r);
  wr::push_part(entries, overrides, "word/footer1.xml", "<f/>", "ct", wr::PartRels{});
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].first, "word/_rels/header1.xml.rels");
  EXPECT_EQ(entries[1].first, "word/header1.xml");
  EXPECT_EQ(entries[2].first, "word/footer1.xml");
  EXPECT_EQ(overrides[0].first, "/word/header1.xml");

  // The extension is compared without regard to case, and a name without a dot is itself tried as
  // the extension: "png" is found, "noext" falls back to the general binary type.
  for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{{"a.JPG", "image/jpeg"},
                                                                                    {"b.tiff", "image/tiff"},
                                                                                    {"noext", "application/octet-stream"},
                                                                                    {"png", "image/png"},
                                                                                    {"x.emf", "image/x-emf"}})
    EXPECT_EQ(wr::content_type_for(name), type) << name;
  EXPECT_EQ(wr::content_types_xml({}, {}),
            std::string(wr::kXmlDecl) +
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
                "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
                "ContentType=\"application/xml\"/></Types>");

  Document doc;
  wr::Writer w(doc);
  // The ids are strings, so the sum joins them: "a" gives 0, "b" gives 1, and a name seen before
  // gives its first id again. This is how a bookmark's end finds the id of its start.
  EXPECT_EQ(w.bookmark_id("a") + w.bookmark_id("b") + w.bookmark_id("a"), "010");
}

}  // namespace

}  // namespace vuzudizuv_docx_writer_test
