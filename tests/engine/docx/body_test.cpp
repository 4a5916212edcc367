// The body reader on small stories: section ends, alternate content, list labels and same-list
// spacing, hard breaks in both modes, runs (text, fields, references, deletions, kept objects,
// equations), tables (grid, rows, cells, borders, nesting) and paragraph sources.
#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

#include "docx/body.hpp"
#include "docx/notes.hpp"
#include "docx/para.hpp"
#include "docx_fixtures.hpp"
#include "layout/fonts.hpp"
#include "layout/limits.hpp"
#include "zaza/raster/codec.hpp"

namespace docx_body_test {

using namespace dadedi_zod;
using namespace dadedi_zod::docx;

namespace {

// Wraps body XML in a minimal document root that binds only the w, mc and m prefixes. Fixtures
// further down also use wp, a, r, v and ve, so they depend on the reader going by the prefix as
// written, not on a bound namespace.
std::string doc(const std::string& body) {
  return "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
         "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
         "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"><w:body>" +
         body + "</w:body></w:document>";
}

// The inner XML must begin with w:pPr when the paragraph has properties. An empty argument gives
// an opening and a closing tag, a different spelling from the self-closed paragraph that some
// tests write out by hand.
std::string p(const std::string& inner) { return "<w:p>" + inner + "</w:p>"; }
// The text goes in unescaped, so a caller must not pass a bare ampersand or angle bracket. The
// space attribute keeps outer blanks, as in " of ", and BodySources searches for this exact tag
// spelling.
std::string t(const std::string& text) { return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>"; }

// The static object is parsed once and lives until the program ends, which lets read() take it as
// a default reference argument.
const Styles& no_styles() {
  static const Styles s = parse_styles("", Theme{});
  return s;
}

// Mode 1 reads a main story with section ends and page breaks, mode 2 leaves out the page break
// between sections, and mode 0 reads headers and text boxes. Without a context no list labels are
// made. The XML is a temporary that is gone on return, so the blocks must not point into it.
std::vector<Block> read(const std::string& body, std::uint32_t mode = 1, std::optional<PartCtx> ctx = std::nullopt,
                        const Styles& styles = no_styles()) {
  static const DocDefaults defaults = doc_defaults("", Theme{});
  return parse_blocks_mode(doc(body), defaults, styles, Theme{}, mode, ctx);
}

// Joins the run texts with nothing between them, so run boundaries do not show here. Tests that
// care about the split check runs.size() as well. Line breaks, tabs, labels and page-number marks
// are part of the text.
std::string text_of(const Para& para) {
  std::string s;
  for (const StyledRun& r : para.runs) s += r.text;
  return s;
}

// "P:text", "T", "B" (page break), "K" (column break), "C<n>" (columns) per block.
std::vector<std::string> kinds(const std::vector<Block>& blocks) {
  // An unknown block becomes "?" instead of being skipped, so an unexpected kind makes the
  // comparison fail and the positions of the others stay right.
  std::vector<std::string> out;
  for (const Block& b : blocks) {
    if (const Para* q = b.get<Para>()) out.push_back("P:" + text_of(*q));
    else if (b.get<Table>()) out.push_back("T");
    else if (b.get<PageBreak>()) out.push_back("B");
    else if (b.get<ColumnBreak>()) out.push_back("K");
    else if (const Columns* c = b.get<Columns>()) out.push_back("C" + std::to_string(c->count));
    else out.push_back("?");
  }
  return out;
}

using Kinds = std::vector<std::string>;

// ASSERT macros cannot be used in a function that returns a value, so a wrong index or kind is
// reported with EXPECT and a static empty paragraph is returned. The reference stays valid and the
// test goes on with default values.
const Para& para_at(const std::vector<Block>& blocks, std::size_t i) {
  static const Para none;
  const Para* q = i < blocks.size() ? blocks[i].get<Para>() : nullptr;
  EXPECT_NE(q, nullptr) << "block " << i << " is not a paragraph";
  return q ? *q : none;
}

// One list: numId 1, decimal "%1." at 720 twips with a 360 hanging indent; level 1 "%1.%2.".
Numbering one_list() {
  Numbering n;
  // All levels exist, though only the first two are filled in; the others keep the defaults of
  // NumLvl.
  std::vector<NumLvl> lv(kListLevels);
  // Indents are pixels at 300 to the inch: 720 twips * 300 / 1440 = 150, and 360 twips give 75.
  lv[0] = NumLvl{"decimal", "%1.", "", std::nullopt, 150.0f, 75.0f, std::nullopt, 1};
  lv[1] = NumLvl{"decimal", "%1.%2.", "", std::nullopt, 300.0f, 75.0f, std::nullopt, 1};
  n.defs["1"] = lv;
  return n;
}

// Contexts hold a pointer to this map, so it sits at namespace scope and outlives every one of
// them.
const RelMap kNoRels;

// The pixels expected for one side with "auto" spacing: 14 points * 300 / 72 = 58.33.
float util_auto() { return 58.333332f; }

}  // namespace

// Section properties stand at the end of the section they describe, so the Columns block follows
// the content it belongs to. Whether a page break comes after it depends on the type of the next
// section, which the reader meets only later.
TEST(BodySections, ColumnsAndPageBreaksAtSectionEnds) {
  // Two columns are asked for but three widths are given. The surplus one makes the list disagree
  // with w:num.
  const std::string cols2 =
      "<w:sectPr><w:cols w:num=\"2\" w:space=\"360\"><w:col w:w=\"1440\"/><w:col w:w=\"1440\"/><w:col w:w=\"9\"/>"
      "</w:cols></w:sectPr>";
  // A paragraph with section properties and no text. It leaves its Columns block behind but no
  // paragraph of its own.
  const std::string sect_only = p("<w:pPr>" + cols2 + "</w:pPr>");
  struct Case {
    std::string body;
    std::uint32_t mode;
    Kinds want;
  };
  // Traced for the first case: "a" is read, the empty section paragraph gives C2, and the closing
  // w:sectPr has no type, which counts as a new page, so B goes in before "b". Mode 2 leaves that
  // B out, and mode 0 leaves out C2 as well.
  const std::vector<Case> cases = {
      // The next section starts a new page unless it is continuous.
      {p(t("a")) + sect_only + p(t("b")) + "<w:sectPr/>", 1, {"P:a", "C2", "B", "P:b"}},
      {p(t("a")) + sect_only + p(t("b")) + "<w:sectPr><w:type w:val=\"continuous\"/></w:sectPr>", 1, {"P:a", "C2", "P:b"}},
      {p(t("a")) + sect_only + p(t("b")) + "<w:sectPr/>", 2, {"P:a", "C2", "P:b"}},
      // With text the section paragraph stays.
      {p("<w:pPr><w:sectPr/></w:pPr>" + t("x")) + "<w:sectPr/>", 1, {"P:x", "C1", "B"}},
      // Headers and text boxes make no blocks of section ends and drop the empty paragraph.
      {p(t("a")) + sect_only + p(t("b")), 0, {"P:a", "P:b"}},
      // An old section (tracked change) is no section: the next one's type still decides.
      {p("<w:pPr><w:sectPr><w:type w:val=\"nextPage\"/><w:sectPrChange w:id=\"1\"><w:sectPr><w:type "
         "w:val=\"nextPage\"/></w:sectPr></w:sectPrChange></w:sectPr></w:pPr>") +
           p(t("b")) + "<w:sectPr><w:type w:val=\"continuous\"/></w:sectPr>",
       1,
       {"C1", "P:b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(kinds(read(c.body, c.mode)), c.want) << c.body;

  auto blocks = read(sect_only + "<w:sectPr/>");
  ASSERT_FALSE(blocks.empty());
  const Columns* c = blocks[0].get<Columns>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->count, 2);
  EXPECT_TRUE(c->widths.empty());  // three widths for two columns: equal columns
  // 360 twips * 300 / 1440 = 75 pixels.
  EXPECT_FLOAT_EQ(c->gap, 75.0f);

  // Here the number of widths matches w:num, so they are kept: 1440 and 2880 twips become 300 and
  // 600 pixels. No w:space is written, and the gap falls back to 150 pixels, which is 720 twips.
  blocks = read(p("<w:pPr><w:sectPr><w:cols w:num=\"2\"><w:col w:w=\"1440\"/><w:col w:w=\"2880\"/></w:cols></w:sectPr></w:pPr>"));
  ASSERT_FALSE(blocks.empty());
  c = blocks[0].get<Columns>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->widths, (std::vector<float>{300.0f, 600.0f}));
  EXPECT_FLOAT_EQ(c->gap, 150.0f);
}

TEST(BodyWalk, AlternateContentChoices) {
  // Builds one paragraph with a single choice and a fallback. The attributes are pasted in as they
  // stand, and the prefix can be changed to try other spellings of the same elements.
  auto ac = [](const std::string& choice_attrs, const std::string& prefix = "mc") {
    return p("<" + prefix + ":AlternateContent><" + prefix + ":Choice " + choice_attrs + ">" + t("choice") + "</" +
             prefix + ":Choice><" + prefix + ":Fallback>" + t("fallback") + "</" + prefix + ":Fallback></" + prefix +
             ":AlternateContent>");
  };
  EXPECT_EQ(kinds(read(ac("Requires=\"wps\""))), Kinds{"P:choice"});
  // Requires is a list separated by blanks. Two blanks in a row must not produce an empty name,
  // which would count as unknown and send the reader to the fallback.
  EXPECT_EQ(kinds(read(ac("Requires=\"wps  w14\""))), Kinds{"P:choice"});
  EXPECT_EQ(kinds(read(ac("Requires=\"foo\""))), Kinds{"P:fallback"});
  // One unknown name is enough to reject the choice, even next to a known one.
  EXPECT_EQ(kinds(read(ac("Requires=\"wps foo\""))), Kinds{"P:fallback"});
  // The prefix "ve" is accepted for alternate content just like "mc".
  EXPECT_EQ(kinds(read(ac("Requires=\"wps\"", "ve"))), Kinds{"P:choice"});
  EXPECT_EQ(kinds(read(ac("Requires=\"foo\"", "ve"))), Kinds{"P:fallback"});
  // Another prefix is not alternate content: both branches are walked through.
  EXPECT_EQ(kinds(read(ac("Requires=\"foo\"", "xy"))), Kinds{"P:choicefallback"});
  // Nested alternate content inside a skipped choice does not disturb the outer one.
  EXPECT_EQ(kinds(read(p("<mc:AlternateContent><mc:Choice Requires=\"foo\"><mc:AlternateContent><mc:Choice Requires=\"w\">" +
                         t("x") + "</mc:Choice><mc:Fallback>" + t("y") +
                         "</mc:Fallback></mc:AlternateContent></mc:Choice><mc:Fallback>" + t("z") +
                         "</mc:Fallback></mc:AlternateContent>") +
                       p(t("after")))),
            (Kinds{"P:z", "P:after"}));
}

TEST(BodyWalk, UnrecognisedElementsAreWalkedThroughAndOldPropertiesIgnored) {
  // The old properties come after the current ones on purpose: if w:pPrChange were read, "right"
  // would overwrite "center", and the old w:b with value 0 would switch the bold off again.
  auto blocks = read("<w:sdt><w:sdtPr/><w:sdtContent>" +
                     p("<w:pPr><w:jc w:val=\"center\"/><w:pPrChange w:id=\"1\"><w:pPr><w:jc w:val=\"right\"/></w:pPr>"
                       "</w:pPrChange></w:pPr><w:ins w:id=\"2\">" +
                       t("in") + "</w:ins><w:fldSimple w:instr=\"DATE\">" + t("s") + "</w:fldSimple>" +
                       "<w:r><w:rPr><w:b/><w:rPrChange w:id=\"3\"><w:rPr><w:b w:val=\"0\"/></w:rPr></w:rPrChange></w:rPr>"
                       "<w:t>B</w:t></w:r>") +
                     "</w:sdtContent></w:sdt>");
  // The content control, the insertion and the simple field are only wrappers, so their text joins
  // the one paragraph in document order.
  ASSERT_EQ(kinds(blocks), Kinds{"P:insB"});
  const Para& q = para_at(blocks, 0);
  EXPECT_EQ(q.align, 1);
  // The runs are "in", "s" and "B". Index 2 is therefore the run whose old properties say not
  // bold.
  ASSERT_EQ(q.runs.size(), 3u);
  EXPECT_TRUE(q.runs[2].bold);
}

TEST(BodyParagraphs, PropertiesReachTheParagraph) {
  // The first paragraph covers many properties at once. The second has a line rule that excludes
  // the first one's: a line spacing is either a multiple or a fixed height.
  auto blocks = read(p("<w:pPr><w:jc w:val=\"distribute\"/><w:spacing w:before=\"240\" w:after=\"120\" w:line=\"360\" "
                       "w:lineRule=\"auto\"/><w:ind w:start=\"720\" w:end=\"360\" w:hanging=\"240\"/><w:shd w:fill=\"FFFF00\"/>"
                       "<w:pBdr><w:top w:val=\"single\" w:sz=\"8\" w:color=\"FF0000\"/><w:bottom w:val=\"nil\"/></w:pBdr>"
                       "<w:tabs><w:tab w:val=\"right\" w:pos=\"2880\" w:leader=\"dot\"/><w:tab w:val=\"left\"/></w:tabs>"
                       "<w:keepNext/><w:keepLines w:val=\"0\"/><w:widowControl w:val=\"false\"/><w:bidi/><w:pageBreakBefore/>"
                       "<w:rPr><w:sz w:val=\"40\"/><w:b/></w:rPr></w:pPr>" +
                       t("x")) +
                     p("<w:pPr><w:spacing w:line=\"300\" w:lineRule=\"exact\" w:beforeAutospacing=\"1\"/></w:pPr>" + t("y")));
  // w:pageBreakBefore sets a flag on the paragraph and makes no separate page-break block, so
  // there are only two blocks.
  ASSERT_EQ(kinds(blocks), (Kinds{"P:x", "P:y"}));
  const Para& a = para_at(blocks, 0);
  // "distribute" is stored as alignment 3 together with a flag of its own, so both have to be
  // checked.
  EXPECT_EQ(a.align, 3);
  EXPECT_TRUE(a.distribute);
  // Twips to pixels is * 300 / 1440: 240 gives 50 and 120 gives 25.
  EXPECT_FLOAT_EQ(a.space_before, 50.0f);
  EXPECT_FLOAT_EQ(a.space_after, 25.0f);
  // With the "auto" rule w:line counts in 240ths of a line: 360 / 240 = 1.5.
  EXPECT_FLOAT_EQ(a.line_mult, 1.5f);
  // w:start and w:end are read as left and right: 720 twips give 150 pixels, 360 give 75.
  EXPECT_FLOAT_EQ(a.indent_left, 150.0f);
  EXPECT_FLOAT_EQ(a.indent_right, 75.0f);
  // A hanging indent is stored as a negative first-line indent: 240 twips become -50 pixels.
  EXPECT_FLOAT_EQ(a.indent_first, -50.0f);
  EXPECT_EQ(a.shading, (Rgb{255, 255, 0}));
  ASSERT_TRUE(a.border_top.has_value());
  EXPECT_EQ(a.border_top->color, (Rgb{255, 0, 0}));
  // Border sizes are in eighths of a point: size 8 is one point, and 8 * 300 / 576 is about 4.17
  // pixels.
  EXPECT_FLOAT_EQ(a.border_top->width, 8 * 300.0f / 576.0f);
  EXPECT_FALSE(a.border_bottom.has_value());
  // The second tab has no w:pos and so no place to stand; it is dropped.
  ASSERT_EQ(a.tabs.size(), 1u);
  EXPECT_FLOAT_EQ(a.tabs[0].pos, 600.0f);
  EXPECT_EQ(a.tabs[0].align, 2);
  EXPECT_EQ(a.tabs[0].leader, 1);
  EXPECT_TRUE(a.keep_next);
  // "0" here and "false" on the next switch both mean off.
  EXPECT_FALSE(a.keep_lines);
  EXPECT_FALSE(a.widow_control);
  EXPECT_TRUE(a.rtl);
  EXPECT_TRUE(a.page_break_before);
  // Font sizes are in half points: 40 is 20 points, which is 40 * 300 / 144 = 83.33 pixels. The
  // size belongs to the paragraph mark, not to the run "x".
  EXPECT_FLOAT_EQ(a.mark_size, 40 * 300.0f / 144.0f);
  // The paragraph mark's font gives the line-height ratio.
  docx_test::embedded_fonts_only();
  auto carlito = read(p("<w:pPr><w:rPr><w:rFonts w:ascii=\"Carlito\"/></w:rPr></w:pPr>" + t("s")) + p(t("plain")));
  // The expected value is computed by the same font functions, so the test does not depend on a
  // fixed number for the substitute font.
  EXPECT_FLOAT_EQ(para_at(carlito, 0).line_ratio, substituted_line_ratio("Carlito", map_font_family("Carlito")));
  // Guards the check above, which would mean little if each paragraph had the same ratio whatever
  // its mark's font.
  EXPECT_NE(para_at(carlito, 0).line_ratio, para_at(carlito, 1).line_ratio);
  const Para& b = para_at(blocks, 1);
  ASSERT_TRUE(b.line_height.has_value());
  // 300 twips * 300 / 1440 = 62.5 pixels. The rule "exact" is stored as 1.
  EXPECT_FLOAT_EQ(b.line_height->value, 62.5f);
  EXPECT_EQ(b.line_height->rule, 1);
  EXPECT_TRUE(b.autospace_before);
}

TEST(BodyParagraphs, EmptyParagraphTakesTheDefaultStyle) {
  // The paragraph read below names no style. The values can reach it only through w:default="1" on
  // this one.
  const Styles styles = parse_styles(
      "<w:styles><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:pPr><w:spacing w:before=\"120\" "
      "w:after=\"200\"/><w:jc w:val=\"right\"/></w:pPr></w:style></w:styles>",
      Theme{});
  auto blocks = read("<w:p/>", 1, std::nullopt, styles);
  // A self-closed paragraph still makes a block, an empty line on the page.
  ASSERT_EQ(kinds(blocks), Kinds{"P:"});
  const Para& q = para_at(blocks, 0);
  EXPECT_FLOAT_EQ(q.space_before, 25.0f);
  // 200 twips are about 41.67 pixels.
  EXPECT_FLOAT_EQ(q.space_after, 200 * kPxPerTwip);
  EXPECT_EQ(q.align, 2);
  EXPECT_TRUE(q.runs.empty());
}

TEST(BodyLists, LabelsIndentsAndSameListSpacing) {
  // The numbering is handed over by pointer and its counters move on as labels are made, so each
  // read below gets a fresh one. A shared one would go on counting from the read before.
  Numbering n = one_list();
  // The last member is true for headers and footers; for the body it is false.
  const PartCtx ctx{&kNoRels, {}, &n, false};
  // Both sides of each item ask for "auto" spacing, which makes it visible where the reader takes
  // it away between neighbours.
  const std::string auto_sp = "<w:spacing w:beforeAutospacing=\"1\" w:afterAutospacing=\"1\"/>";
  const std::string item = p("<w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>" + auto_sp + "</w:pPr>" + t("a"));
  const std::string sub = p("<w:pPr><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"1\"/></w:numPr>" + auto_sp + "</w:pPr>" + t("b"));
  auto blocks = read(item + sub + item, 1, ctx);
  // The label and a tab are put in front of the text. The second item counts on level 1 under the
  // current number of level 0, giving "1.1.", and the third goes back to level 0 with "2.".
  ASSERT_EQ(kinds(blocks), (Kinds{"P:1.\ta", "P:1.1.\tb", "P:2.\ta"}));
  const Para& first = para_at(blocks, 0);
  // "1." and the tab after it are three bytes. Code that wants the typed text only has to skip
  // that many.
  EXPECT_EQ(first.label_len, 3u);
  ASSERT_TRUE(first.num.has_value());
  EXPECT_EQ(first.num->id, "1");
  EXPECT_EQ(para_at(blocks, 1).num->level, 1);  // w:ilvl before w:numId keeps its level
  EXPECT_FLOAT_EQ(first.indent_left, 150.0f);
  EXPECT_FLOAT_EQ(first.indent_first, -75.0f);
  ASSERT_FALSE(first.tabs.empty());
  // The label starts 75 pixels left of the indent, and this tab stop at 150 brings the text after
  // it back to the left indent.
  EXPECT_FLOAT_EQ(first.tabs[0].pos, 150.0f);
  EXPECT_TRUE(first.has_direct_numbering);
  // A level whose hanging indent equals its left indent keeps both; one without indents keeps
  // its label and text at the margin.
  for (auto [left, hanging, want_left, want_first] : {std::tuple{100.0f, 100.0f, 100.0f, -100.0f},
                                                     std::tuple{0.0f, 0.0f, 0.0f, 0.0f}}) {
    Numbering same;
    std::vector<NumLvl> lv(kListLevels);
    lv[0] = NumLvl{"decimal", "%1.", "", std::nullopt, left, hanging, std::nullopt, 1};
    same.defs["1"] = lv;
    auto one = read(item, 1, PartCtx{&kNoRels, {}, &same, false});
    EXPECT_FLOAT_EQ(para_at(one, 0).indent_left, want_left) << left;
    EXPECT_FLOAT_EQ(para_at(one, 0).indent_first, want_first) << left;
  }
  // "Auto" spacing is not put between items of one list.
  EXPECT_FLOAT_EQ(first.space_before, util_auto());
  // Traced: the first item keeps 58.33 above, since nothing of the list comes before it, and loses
  // the space below. The middle item has a different level but the same list, so it counts as a
  // neighbour. The last keeps only the space below.
  EXPECT_FLOAT_EQ(first.space_after, 0.0f);
  EXPECT_FLOAT_EQ(para_at(blocks, 1).space_before, 0.0f);
  EXPECT_FLOAT_EQ(para_at(blocks, 2).space_before, 0.0f);
  EXPECT_FLOAT_EQ(para_at(blocks, 2).space_after, util_auto());

  // Inside a table nothing changes.
  Numbering n2 = one_list();
  auto in_table = read("<w:tbl><w:tr><w:tc>" + item + item + "</w:tc></w:tr></w:tbl>", 1, PartCtx{&kNoRels, {}, &n2, false});
  ASSERT_EQ(in_table.size(), 1u);
  // The cell is reached through at(), so a missing row or cell throws and fails the test instead
  // of reading past the end.
  const Cell& cell = in_table[0].get<Table>()->rows.at(0).at(0);
  ASSERT_EQ(cell.blocks.size(), 2u);
  // The same two items outside a table would have 0 on these facing sides.
  EXPECT_FLOAT_EQ(cell.blocks[0].get<Para>()->space_after, util_auto());
  EXPECT_FLOAT_EQ(cell.blocks[1].get<Para>()->space_before, util_auto());

  // Headers, footers and readers without a context make no labels; a numbered paragraph
  // without a label has no first-line indent.
  Numbering n3 = one_list();
  // The first line asks for 720 twips, or 150 pixels, so the 0 expected below shows that the
  // indent was really dropped and not merely absent.
  const std::string indented = p("<w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr><w:ind w:firstLine=\"720\"/></w:pPr>" + t("h"));
  // The first context has a numbering but is marked as a header; the second is no context at all.
  // Both must give the same result.
  for (auto c : {std::optional<PartCtx>(PartCtx{&kNoRels, {}, &n3, true}), std::optional<PartCtx>()}) {
    auto hb = read(indented, 0, c);
    ASSERT_EQ(kinds(hb), Kinds{"P:h"});
    EXPECT_FLOAT_EQ(para_at(hb, 0).indent_first, 0.0f);
    EXPECT_FALSE(para_at(hb, 0).num.has_value());
  }
  // Reading a header must not use up numbers: the counters stay untouched, so the body's list
  // would still start at 1.
  EXPECT_TRUE(n3.counters.empty());
}

TEST(BodyBreaks, PageBreakInsideAParagraph) {
  Numbering n = one_list();
  const PartCtx ctx{&kNoRels, {}, &n, false};
  // In pixels: 50 after, 300 on the left and 75 on the first line. Each value is distinct, so a
  // mix-up between the halves of the split paragraph shows.
  const std::string ppr = "<w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr><w:spacing w:after=\"240\"/>"
                          "<w:ind w:left=\"1440\" w:firstLine=\"360\"/><w:pageBreakBefore/></w:pPr>";
  auto blocks = read(p(ppr + "<w:r><w:t>a</w:t><w:br w:type=\"page\"/><w:t>b</w:t></w:r>"), 1, ctx);
  // The label goes to the half after the break. The half before it is plain text with no number,
  // or the item would be counted and shown twice.
  ASSERT_EQ(kinds(blocks), (Kinds{"P:a", "B", "P:1.\tb"}));
  const Para& before = para_at(blocks, 0);
  // Space after belongs to the end of a paragraph, so only the last half keeps it. The first-line
  // indent, the number and the page break before are taken from the first half too.
  EXPECT_FLOAT_EQ(before.space_after, 0.0f);
  EXPECT_FLOAT_EQ(before.indent_first, 0.0f);
  EXPECT_FALSE(before.page_break_before);
  EXPECT_FALSE(before.num.has_value());
  EXPECT_EQ(before.label_len, 0u);
  const Para& after = para_at(blocks, 2);
  EXPECT_FLOAT_EQ(after.space_after, 50.0f);
  // The flag moves to the second half along with the number.
  EXPECT_TRUE(after.page_break_before);
  EXPECT_TRUE(after.num.has_value());
  EXPECT_FLOAT_EQ(after.indent_left, 300.0f);

  // A break before any text leaves no empty paragraph in front of it.
  EXPECT_EQ(kinds(read(p("<w:r><w:br w:type=\"page\"/><w:t>x</w:t></w:r>"))), (Kinds{"B", "P:x"}));
  // The column break splits the paragraph in the same way, here at the end of one run with the
  // text going on in the next.
  EXPECT_EQ(kinds(read(p("<w:r><w:t>x</w:t><w:br w:type=\"column\"/></w:r><w:r><w:t>y</w:t></w:r>"))),
            (Kinds{"P:x", "K", "P:y"}));
  // w:br without a type and w:cr are line breaks inside the paragraph, one newline each, and do
  // not split it.
  EXPECT_EQ(kinds(read(p("<w:r><w:t>x</w:t><w:br/><w:cr/><w:t>y</w:t></w:r>"))), (Kinds{"P:x\n\ny"}));
  // A break inside deleted text was deleted with it (the deleted text is read, marked).
  EXPECT_EQ(kinds(read(p(t("x") + "<w:del><w:r><w:br w:type=\"page\"/><w:delText>gone</w:delText></w:r></w:del>" + t("y")))),
            (Kinds{"P:xgoney"}));
}

TEST(BodyBreaks, HeaderPageBreakStopsTextUntilAnEmptyParagraph) {
  // Traced in mode 0: "a" is kept, then the page break starts the skipping, which swallows "b",
  // "c" and the column-break paragraph. The first empty paragraph ends the skipping and makes no
  // block itself. "d" is read as usual, and so is the last empty paragraph, since nothing is being
  // skipped by then.
  const std::string body = p("<w:r><w:t>a</w:t><w:br w:type=\"page\"/><w:t>b</w:t></w:r>") + p(t("c")) +
                           p("<w:r><w:br w:type=\"column\"/></w:r>") + "<w:p/>" + p(t("d")) + "<w:p/>";
  EXPECT_EQ(kinds(read(body, 0)), (Kinds{"P:a", "P:d", "P:"}));
}

// Input that breaks off keeps what was read before the break: the paragraph and the table it
// broke off in as far as they go.
TEST(BodyBreaks, UnterminatedInputKeepsWhatWasRead) {
  const std::string full = doc(p(t("a")) + "<w:tbl><w:tr><w:tc>" + p(t("in")) + "</w:tc></w:tr></w:tbl>" + p(t("b")));
  const DocDefaults d = doc_defaults("", Theme{});
  // Cuts at every byte, so also inside tag names, attributes and text. The whole input makes three
  // blocks, and a shortened one must never make more.
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    auto blocks = parse_blocks_mode(std::string_view(full).substr(0, cut), d, no_styles(), Theme{}, 1, std::nullopt);
    EXPECT_LE(blocks.size(), 3u);
  }
  // The cut falls right after the text "in", with its run, paragraph, cell, row and table all
  // still open. Each of them has to be closed by the reader for the table to appear.
  const auto in_table = parse_blocks_mode(full.substr(0, full.find(">in<") + 3), d, no_styles(), Theme{}, 1, std::nullopt);
  ASSERT_EQ(kinds(in_table), (Kinds{"P:a", "T"}));
  EXPECT_EQ(kinds(in_table[1].get<Table>()->rows.at(0).at(0).blocks), Kinds{"P:in"});
  // Cut right after "b": the paragraph has no end tag but keeps its text.
  EXPECT_EQ(kinds(parse_blocks_mode(full.substr(0, full.find(">b<") + 2), d, no_styles(), Theme{}, 1, std::nullopt)),
            (Kinds{"P:a", "T", "P:b"}));
}

// A page field is replaced by the mark \x01 and a page count by \x02, and their stored results "7"
// and "9" are thrown away. Other fields such as DATE keep the stored result, and no field shows
// its instruction.
TEST(BodyRuns, TextTabsFieldsAndReferences) {
  struct Case {
    std::string inner;
    std::string want;
  };
  // In the second case the carriage return, the line feed and the written-out character 10 each
  // become one space, so three spaces stand between "a" and "b". Unknown entities, a lone
  // surrogate and a number beyond the Unicode range give no text at all. Note references with id 0
  // or an id that is no number leave no mark.
  const std::vector<Case> cases = {
      {"<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r>", "a\tb"},
      // A line feed or carriage return inside the text element is a space; w:br is the break.
      {"<w:r><w:t xml:space=\"preserve\">\na\r\n&#10;b</w:t><w:br/><w:t>c</w:t></w:r>", " a   b\nc"},
      {"<w:r><w:rPr><w:b/></w:rPr></w:r>" + t("x"), "x"},
      {"<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> PAGE \\* MERGEFORMAT "
       "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
           t("7") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" + t(" of ") +
           "<w:r><w:fldChar w:fldCharType=\"begin\"/><w:instrText>NUMPAGES</w:instrText><w:fldChar "
           "w:fldCharType=\"separate\"/><w:t>9</w:t><w:fldChar w:fldCharType=\"end\"/></w:r>",
       "\x01 of \x02"},
      {"<w:r><w:fldChar w:fldCharType=\"begin\"/><w:instrText>DATE \\@ \"d/M\"</w:instrText><w:fldChar "
       "w:fldCharType=\"separate\"/><w:t>12/12</w:t><w:fldChar w:fldCharType=\"end\"/></w:r>",
       "12/12"},
      {"<w:r><w:t>&#x1F600;&#xD800;&foo;&amp;&lt;&#65;</w:t></w:r>", "\U0001F600&<A"},
      {t("x") + "<w:del w:id=\"1\"><w:r><w:delText>gone</w:delText></w:r><w:r><w:t>also</w:t><w:tab/></w:r></w:del>" +
           "<w:ins w:id=\"2\">" + t("new") + "</w:ins><w:moveFrom w:id=\"3\">" + t("moved") + "</w:moveFrom>",
       "xgonealso\tnew"},
      {"<w:r><w:t>a</w:t><w:footnoteReference w:id=\"3\"/><w:t>b</w:t></w:r><w:r><w:footnoteReference w:id=\"0\"/>"
       "<w:endnoteReference w:id=\"x\"/></w:r>",
       "a3b"},
      {"<w:r><w:t>bad&#xFFFFFF;</w:t></w:r>", "bad"},
      // Simple fields: PAGE and NUMPAGES give their marks, other fields keep their stored result.
      {t("Trang ") + "<w:fldSimple w:instr=\" PAGE  \\* MERGEFORMAT \"><w:r><w:rPr><w:b/></w:rPr><w:t>1</w:t></w:r>"
           "</w:fldSimple>" + t(" / ") + "<w:fldSimple w:instr=\"NUMPAGES\"><w:r><w:t>1</w:t></w:r></w:fldSimple>",
       "Trang \x01 / \x02"},
      {"<w:fldSimple w:instr=\"PAGE\"/>" + t("x"), "\x01x"},
      {"<w:fldSimple w:instr=\"DATE\"><w:r><w:t>12/12</w:t></w:r></w:fldSimple>", "12/12"},
  };
  for (const Case& c : cases) {
    auto blocks = read(p(c.inner));
    // Every case is inline content, so none may split the paragraph or drop it.
    ASSERT_EQ(blocks.size(), 1u) << c.inner;
    EXPECT_EQ(text_of(para_at(blocks, 0)), c.want) << c.inner;
  }

  // The reference becomes a run of its own, raised (vert 1), and takes over the italic of the run
  // it was written in. Without installed labels its text is the id.
  auto refs = read(p("<w:r><w:rPr><w:i/></w:rPr><w:t>a</w:t><w:footnoteReference w:id=\"3\"/></w:r>"));
  const Para& q = para_at(refs, 0);
  ASSERT_EQ(q.runs.size(), 2u);
  EXPECT_EQ(q.runs[1].text, "3");
  EXPECT_EQ(q.runs[1].vert, 1);
  EXPECT_TRUE(q.runs[1].italic);

  // Footnotes and endnotes can share an id, so endnotes are looked up under the negative one:
  // footnote 3 is "ii" and endnote 3 is "*".
  install_note_labels({{3, "ii"}, {-3, "*"}});
  auto labelled = read(p("<w:r><w:footnoteReference w:id=\"3\"/><w:endnoteReference w:id=\"3\"/></w:r>"));
  EXPECT_EQ(text_of(para_at(labelled, 0)), "ii*");
  // The labels stay installed after a read. Clearing them keeps later tests, which expect the
  // plain id, from seeing "ii".
  install_note_labels({});
}

// Tracked insertions and deletions are read into the runs' revision marks, deleted text into the
// paragraph text; comment ranges into the runs' comment (a file's id 0 as kCommentIdZero), their
// anchors then left to the save, except for a comment over no text. Moves are not read as
// revisions: counted and announced. Revision marks on properties are no changes of text.
TEST(BodyRuns, TrackedChangesAndCommentRanges) {
  // Hides the outer t(): this one writes no space attribute.
  auto t = [](const std::string& x) { return "<w:r><w:t>" + x + "</w:t></w:r>"; };
  limits::ReadBudget budget;
  std::vector<Block> blocks;
  {
    // The reader counts left-out content in the budget of the current scope, so the read has to
    // happen inside these braces. The blocks are declared outside and outlive the scope.
    const limits::BudgetScope scope(budget);
    blocks = read(p(t("x") + "<w:del w:id=\"1\" w:author=\"Lan\" w:date=\"2024-05-01T10:00:00Z\"><w:r><w:delText>gone</w:delText></w:r>"
                    "<w:r><w:br w:type=\"page\"/></w:r></w:del><w:ins w:id=\"2\" w:author=\"Minh\">" + t("new") +
                    "</w:ins><w:moveFrom w:id=\"3\">" + t("a") + "</w:moveFrom><w:moveTo w:id=\"4\">" + t("b") +
                    "</w:moveTo><w:r><w:rPr><w:ins w:id=\"5\"/><w:del w:id=\"6\"/></w:rPr><w:t>c</w:t></w:r>") +
                  p("<w:commentRangeStart w:id=\"0\"/>" + t("k") + "<w:commentRangeStart w:id=\"8\"/><w:commentRangeEnd w:id=\"8\"/>"
                    "<w:r><w:commentReference w:id=\"8\"/></w:r>") +
                  p(t("l") + "<w:commentRangeEnd w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/></w:r>" + t("m")));
  }
  // The deleted page break makes no B, the deleted text stays, and the moved text appears only at
  // its new place: "b" is there, "a" is not.
  ASSERT_EQ(kinds(blocks), (std::vector<std::string>{"P:xgonenewbc", "P:k", "P:lm"}));
  struct Want {
    std::string text;
    char kind;  // 0: no revision
    std::string author, date;
  };
  // The last two entries have no revision: "b" was moved in, and the marks around "c" sit in its
  // run properties.
  const std::vector<Want> want = {{"x", 0, "", ""}, {"gone", 'd', "Lan", "2024-05-01T10:00:00Z"}, {"new", 'i', "Minh", ""},
                                  {"b", 0, "", ""}, {"c", 0, "", ""}};
  const Para& first = para_at(blocks, 0);
  ASSERT_EQ(first.runs.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].text);
    const auto& rev = first.runs[i].fmt.revision;
    EXPECT_EQ(first.runs[i].text, want[i].text);
    // ASSERT, because the lines after it read through the optional. A wrong state here must end
    // the test first.
    ASSERT_EQ(rev.has_value(), want[i].kind != 0);
    if (!rev) continue;
    EXPECT_EQ(rev->kind, want[i].kind);
    EXPECT_EQ(rev->author, want[i].author);
    EXPECT_EQ(rev->date, want[i].date);
  }
  // The comment over "k" … "l" marks both paragraphs' runs before its end; its anchors are the
  // save's. Comment 8 holds no text: its anchors stay as read.
  EXPECT_EQ(para_at(blocks, 1).runs[0].fmt.comment, kCommentIdZero);
  EXPECT_EQ(para_at(blocks, 2).runs[0].fmt.comment, kCommentIdZero);
  // "m" comes after the end of the range and must not be marked, although it stands in the same
  // paragraph as "l".
  EXPECT_FALSE(para_at(blocks, 2).runs[1].fmt.comment.has_value());
  // All three anchors of the empty comment are kept, in document order and exactly as written.
  EXPECT_EQ(para_at(blocks, 1).lead_xml, (std::vector<std::string>{"<w:commentRangeStart w:id=\"8\"/>",
                                                                    "<w:commentRangeEnd w:id=\"8\"/>",
                                                                    "<w:commentReference w:id=\"8\"/>"}));
  EXPECT_TRUE(para_at(blocks, 2).lead_xml.empty());

  // The two sides of the move, w:moveFrom and w:moveTo, add up to one count.
  EXPECT_EQ(budget.omitted[static_cast<std::size_t>(limits::Omitted::TrackedChange)], 1u);
  // With moves as the only entry the text is just this sentence, without the general opening about
  // content that is not shown.
  EXPECT_EQ(limits::omitted_text(budget.omitted),
            "Tài liệu có 1 lần di chuyển chữ được theo dõi từ trước: trang chỉ hiển thị chữ ở chỗ mới, và đoạn văn "
            "nào được sửa sẽ được lưu với việc di chuyển đó đã chấp nhận.");
  // With other left-out content, both sentences.
  limits::OmittedCounts both{};
  both[static_cast<std::size_t>(limits::Omitted::Diagram)] = 1;
  both[static_cast<std::size_t>(limits::Omitted::TrackedChange)] = 1;
  const std::string text = limits::omitted_text(both);
  // Position 0 means that the general sentence comes first; the one about moves follows it.
  EXPECT_EQ(text.find("Một số nội dung của tài liệu chưa hiển thị được trên trang: 1 sơ đồ SmartArt. "), 0u) << text;
  EXPECT_NE(text.find("Tài liệu có 1 lần di chuyển chữ"), std::string::npos) << text;
}

// Text in several comment ranges carries all of them, the first opened as its comment; inserted
// text inside another author's deletion carries both changes.
TEST(BodyRuns, OverlappingCommentsAndDeletedInsertion) {
  auto t = [](const std::string& x) { return "<w:r><w:t>" + x + "</w:t></w:r>"; };
  auto s = [](int id) { return "<w:commentRangeStart w:id=\"" + std::to_string(id) + "\"/>"; };
  auto e = [](int id) { return "<w:commentRangeEnd w:id=\"" + std::to_string(id) + "\"/>"; };
  // The ranges cover each way of overlapping: 2 lies inside 1, 4 starts inside 3 and outlasts it,
  // 5 and 6 start at the same place, and 7 is opened twice but closed once.
  const auto blocks = read(p(s(1) + t("a") + s(2) + t("b") + e(2) + t("c") + e(1) + s(3) + t("d") + s(4) + t("e") + e(3) +
                             t("f") + e(4) + s(5) + s(6) + t("g") + e(5) + e(6) + s(7) + s(7) + t("h") + e(7)) +
                           p("<w:ins w:id=\"8\" w:author=\"An\"><w:r><w:t>i</w:t></w:r><w:del w:id=\"9\" w:author=\"Bình\" "
                             "w:date=\"2024-03-01T00:00:00Z\"><w:r><w:delText>j</w:delText></w:r></w:del></w:ins>"
                             "<w:del w:id=\"10\" w:author=\"Chi\"><w:r><w:delText>k</w:delText></w:r></w:del>"));
  struct Want {
    std::string text;
    std::optional<std::int32_t> comment;
    std::vector<std::int32_t> more;
  };
  // Traced for 3 and 4: "d" is in 3 only. "e" is in both, with 3 as the comment because it opened
  // first and 4 among the others. After 3 ends, 4 moves up and is the comment of "f". The repeated
  // start of 7 is not listed a second time.
  const std::vector<Want> want = {{"a", 1, {}}, {"b", 1, {2}}, {"c", 1, {}},    {"d", 3, {}},
                                  {"e", 3, {4}}, {"f", 4, {}},  {"g", 5, {6}}, {"h", 7, {}}};
  const Para& first = para_at(blocks, 0);
  ASSERT_EQ(first.runs.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].text);
    EXPECT_EQ(first.runs[i].text, want[i].text);
    EXPECT_EQ(first.runs[i].fmt.comment, want[i].comment);
    EXPECT_EQ(first.runs[i].fmt.more_comments, want[i].more);
  }
  // Every range holds text: the save writes all the anchors around the runs.
  EXPECT_TRUE(first.lead_xml.empty());

  const Para& second = para_at(blocks, 1);
  // One run each for the inserted "i", the "j" that was inserted and then deleted, and the deleted
  // "k".
  ASSERT_EQ(second.runs.size(), 3u);
  EXPECT_EQ(second.runs[0].fmt.revision->kind, 'i');
  // A plain insertion is held in revision. The insertion field is used only when a deletion lies
  // on top.
  EXPECT_FALSE(second.runs[0].fmt.insertion.has_value());
  const DirectFmt& j = second.runs[1].fmt;
  // The inner change, the deletion, takes the revision field, and the insertion around it goes to
  // the second field, so neither author is lost.
  ASSERT_TRUE(j.revision && j.insertion);
  EXPECT_EQ(j.revision->kind, 'd');
  EXPECT_EQ(j.revision->author, "Bình");
  EXPECT_EQ(j.revision->date, "2024-03-01T00:00:00Z");
  EXPECT_EQ(j.insertion->kind, 'i');
  EXPECT_EQ(j.insertion->author, "An");
  // A deletion outside any insertion is only a deletion.
  EXPECT_FALSE(second.runs[2].fmt.insertion.has_value());
}

TEST(BodyRuns, DirectRunProperties) {
  // The first run lies in a hyperlink and has extreme or unusual values, the second has plain
  // ones, and the third uses "none" and "auto".
  auto blocks = read(p(
      "<w:hyperlink r:id=\"rId9\" w:history=\"1\"><w:r><w:rPr><w:rStyle w:val=\"Link\"/><w:u w:val=\"double\"/>"
      "<w:sz w:val=\"2\"/><w:color w:val=\"FF0000\"/><w:highlight w:val=\"yellow\"/><w:lang w:val=\"vi-VN\"/>"
      "<w:vertAlign w:val=\"subscript\"/><w:vanish/><w:shadow w:val=\"0\"/></w:rPr><w:t>a</w:t></w:r></w:hyperlink>"
      "<w:r><w:rPr><w:u w:val=\"single\"/><w:sz w:val=\"400\"/><w:spacing w:val=\"20\"/><w:position w:val=\"6\"/></w:rPr>"
      "<w:t>b</w:t></w:r><w:r><w:rPr><w:u w:val=\"none\"/><w:bdr w:val=\"single\" w:color=\"auto\"/><w:shd w:fill=\"auto\"/>"
      "</w:rPr><w:t>c</w:t></w:r>"));
  const Para& q = para_at(blocks, 0);
  ASSERT_EQ(q.runs.size(), 3u);
  const StyledRun& a = q.runs[0];
  EXPECT_TRUE(a.underline);
  // The style name is kept only for underlines other than the single one; run b below has the flag
  // but no name.
  EXPECT_EQ(a.fmt.underline_style, "double");
  // Size 2 is one point, about 4.17 pixels, but the result is 12.5: very small sizes are raised to
  // three points.
  EXPECT_FLOAT_EQ(a.size, 12.5f);
  EXPECT_EQ(a.color, (Rgb{255, 0, 0}));
  EXPECT_EQ(a.background, (Rgb{255, 255, 0}));
  EXPECT_EQ(a.vert, -1);
  EXPECT_EQ(a.fmt.rstyle, "Link");
  EXPECT_EQ(a.fmt.highlight, "yellow");
  // The language is kept as the raw attribute text, including the blank in front. The hyperlink's
  // attributes are kept raw as well, but without that blank.
  EXPECT_EQ(a.fmt.lang, " w:val=\"vi-VN\"");
  EXPECT_EQ(a.fmt.href, "r:id=\"rId9\" w:history=\"1\"");
  // vanish is written without a value and so is on. shadow is written with 0 and is recorded in
  // effects_off, which keeps "switched off" apart from "not written".
  EXPECT_EQ(a.fmt.effects, kFxHidden);
  EXPECT_EQ(a.fmt.effects_off, kFxShadow);
  const StyledRun& b = q.runs[1];
  EXPECT_TRUE(b.underline);
  EXPECT_FALSE(b.fmt.underline_style.has_value());
  EXPECT_FALSE(b.fmt.href.has_value());  // the hyperlink ended
  // Size 400 is 200 points, about 833 pixels, but the result is 625: large sizes are held at 150
  // points.
  EXPECT_FLOAT_EQ(b.size, 625.0f);
  EXPECT_FLOAT_EQ(b.spacing, 20 * kPxPerTwip);
  // The position is in half points: 6 is three points, or 12.5 pixels upwards.
  EXPECT_FLOAT_EQ(b.baseline_shift, 6 * 300.0f / 144.0f);
  const StyledRun& c = q.runs[2];
  EXPECT_FALSE(c.underline);
  // The colour "auto" means black for a border, but for shading it means no background.
  EXPECT_EQ(c.fmt.char_border, (Rgb{0, 0, 0}));
  EXPECT_FALSE(c.background.has_value());
}

// Each on/off element of w:rPr sets its own switch: on when written without a value, off with
// "0", and the others stay "not written" (2) or without the effect bit.
TEST(BodyRuns, EachRunSwitchSetsItsOwnField) {
  struct Case {
    const char* element;
    // A pointer to the member the element should set, so one loop can check each switch against
    // all the fields.
    std::uint8_t DirectFmt::*tri;  // or nullptr for an effect
    std::uint8_t effect;
  };
  const Case cases[] = {
      {"b", &DirectFmt::b, 0},           {"i", &DirectFmt::i, 0},
      {"caps", &DirectFmt::caps, 0},     {"smallCaps", &DirectFmt::small_caps, 0},
      {"strike", &DirectFmt::strike, 0}, {"dstrike", &DirectFmt::dstrike, 0},
      {"outline", nullptr, kFxOutline},  {"shadow", nullptr, kFxShadow},
      {"emboss", nullptr, kFxEmboss},    {"imprint", nullptr, kFxImprint},
      {"vanish", nullptr, kFxHidden},
  };
  // The full list is needed to show that a switch leaves the other five fields alone.
  std::uint8_t DirectFmt::*const all[] = {&DirectFmt::b, &DirectFmt::i, &DirectFmt::caps, &DirectFmt::small_caps,
                                          &DirectFmt::strike, &DirectFmt::dstrike};
  for (const Case& c : cases) {
    const std::string e = c.element;
    auto blocks = read(p("<w:r><w:rPr><w:" + e + "/></w:rPr><w:t>on</w:t></w:r><w:r><w:rPr><w:" + e +
                         " w:val=\"0\"/></w:rPr><w:t>off</w:t></w:r>"));
    const Para& q = para_at(blocks, 0);
    ASSERT_EQ(q.runs.size(), 2u) << e;
    const DirectFmt& on = q.runs[0].fmt;
    const DirectFmt& off = q.runs[1].fmt;
    for (auto field : all) {
      // The named field must be 1 in the first run and 0 in the second, and the others 2 in both.
      // For an effect the pointer is null and matches no field, so all six are expected to be 2.
      EXPECT_EQ(on.*field, field == c.tri ? 1 : 2) << e;
      EXPECT_EQ(off.*field, field == c.tri ? 0 : 2) << e;
    }
    // The switches with a field of their own have effect 0 in the table, so these lines also check
    // that they set no effect bit.
    EXPECT_EQ(on.effects, c.effect) << e;
    EXPECT_EQ(on.effects_off, 0) << e;
    EXPECT_EQ(off.effects, 0) << e;
    EXPECT_EQ(off.effects_off, c.effect) << e;
  }
}

TEST(BodyRuns, ObjectRunsAndMarksAreKeptAsXml) {
  // The text box has a paragraph of its own. Its text "inside" must neither run into the outer
  // paragraph nor make another block.
  const std::string drawing = "<w:r><w:drawing><wp:inline><w:txbxContent>" + p(t("inside")) + "</w:txbxContent></wp:inline></w:drawing></w:r>";
  const std::string body = p("<w:bookmarkStart w:id=\"0\" w:name=\"_Toc1\"/>" + t("ab") + drawing + t("c") +
                             "<w:r><w:pict><v:shape/></w:pict><w:t>d</w:t></w:r><w:bookmarkEnd w:id=\"0\"/>");
  auto blocks = read(body);
  ASSERT_EQ(kinds(blocks), Kinds{"P:abcd"});
  const Para& q = para_at(blocks, 0);
  // Only the drawing run is kept as an object. The run with w:pict also holds text, and its "d" is
  // read as normal text.
  ASSERT_EQ(q.objects.size(), 1u);
  EXPECT_EQ(q.objects[0].first, 2u);  // the bytes of the run texts before it
  // The whole run is kept byte for byte, with its w:r tags and the text box in it.
  EXPECT_EQ(q.objects[0].second, drawing);
  // Bookmark marks are collected in document order, even the end mark, which stands after all the
  // text.
  EXPECT_EQ(q.lead_xml, (std::vector<std::string>{"<w:bookmarkStart w:id=\"0\" w:name=\"_Toc1\"/>", "<w:bookmarkEnd w:id=\"0\"/>"}));
}

TEST(BodyRuns, EquationsBecomeItalicMathRuns) {
  const std::string math = "<m:oMath><m:sSup><m:e><m:r><m:t>x</m:t></m:r></m:e><m:sup><m:r><m:t>2</m:t></m:r></m:sup>"
                           "</m:sSup></m:oMath>";
  // The size of the paragraph mark is the only one given, and the equation takes it: 32 half
  // points are 16 points, about 66.67 pixels.
  auto blocks = read(p("<w:pPr><w:rPr><w:sz w:val=\"32\"/></w:rPr></w:pPr>" + t("y=") + math));
  const Para& q = para_at(blocks, 0);
  // The runs are "y=", the base "x" and the raised "2".
  ASSERT_EQ(q.runs.size(), 3u);
  EXPECT_EQ(q.runs[1].text, "x");
  EXPECT_EQ(q.runs[2].text, "2");
  EXPECT_EQ(q.runs[2].vert, 1);
  EXPECT_TRUE(q.runs[1].italic);
  EXPECT_EQ(q.runs[1].font, "Cambria Math");
  EXPECT_FLOAT_EQ(q.runs[1].size, 32 * 300.0f / 144.0f);
  // The first run of the equation carries its entire XML. The runs after it are marked no_save, or
  // the equation would be written more than once.
  EXPECT_EQ(q.runs[1].fmt.raw_xml, math);
  EXPECT_FALSE(q.runs[1].fmt.no_save);
  EXPECT_FALSE(q.runs[2].fmt.raw_xml.has_value());
  EXPECT_TRUE(q.runs[2].fmt.no_save);
}

TEST(BodyTables, GridRowsCellsAndProperties) {
  // One table holds the odd cases: an old grid in w:tblGridChange, a margin that is no number, a
  // span of 0, a paragraph directly in a row, and a last row without cells.
  const std::string tbl =
      "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:jc w:val=\"center\"/><w:tblInd w:w=\"144\"/>"
      "<w:tblBorders><w:top w:val=\"single\" w:sz=\"16\"/><w:insideV w:val=\"nil\"/></w:tblBorders>"
      "<w:tblCellMar><w:top w:w=\"72\"/><w:left w:w=\"144\"/><w:bottom w:w=\"x\"/></w:tblCellMar></w:tblPr>"
      "<w:tblGrid><w:gridCol w:w=\"1440\"/><w:gridCol w:w=\"1440\"/><w:gridCol w:w=\"1440\"/>"
      "<w:tblGridChange w:id=\"1\"><w:tblGrid><w:gridCol w:w=\"99\"/></w:tblGrid></w:tblGridChange></w:tblGrid>"
      "<w:tr><w:trPr><w:tblHeader/><w:cantSplit/><w:trHeight w:val=\"720\"/></w:trPr>"
      "<w:tc><w:tcPr><w:gridSpan w:val=\"0\"/><w:vMerge w:val=\"restart\"/><w:shd w:fill=\"00FF00\"/><w:vAlign w:val=\"center\"/>"
      "<w:textDirection w:val=\"btLr\"/><w:tcBorders><w:start w:val=\"single\" w:sz=\"4\" w:color=\"0000FF\"/>"
      "<w:tl2br w:val=\"single\"/><w:insideH w:val=\"single\" w:sz=\"1\"/><w:bottom w:val=\"none\"/></w:tcBorders>"
      "<w:tcMar><w:top w:w=\"144\"/><w:end w:w=\"288\"/></w:tcMar></w:tcPr>" +
      p(t("a")) + "</w:tc><w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr>" + p(t("b")) + "</w:tc></w:tr>" +
      "<w:tr><w:trPr><w:tblHeader/></w:trPr><w:tc><w:tcPr><w:vMerge/></w:tcPr>" + p("") + "</w:tc>" + p(t("lost")) +
      "</w:tr><w:tr><w:tc>" + p(t("c")) + "</w:tc></w:tr><w:tr><w:trPr><w:tblHeader w:val=\"1\"/></w:trPr><w:tc>" +
      p(t("d")) + "</w:tc></w:tr><w:tr/></w:tbl>";
  auto blocks = read(tbl + p(t("after")));
  ASSERT_EQ(kinds(blocks), (Kinds{"T", "P:after"}));
  const Table& tb = *blocks[0].get<Table>();
  // Three columns of 1440 twips, 300 pixels each. The old grid's width of 99 adds no fourth one.
  EXPECT_EQ(tb.col_widths, (std::vector<float>{300.0f, 300.0f, 300.0f}));
  // Five rows are written; the last has no cells and is dropped.
  ASSERT_EQ(tb.rows.size(), 4u);
  // Only header rows from the top without a gap count. Rows 0 and 1 are marked, row 2 is not, so
  // the mark on row 3 has no effect.
  EXPECT_EQ(tb.header_rows, 2u);
  // 720 twips give 150 pixels; 0 stands for a row without a written height.
  EXPECT_EQ(tb.row_heights, (std::vector<float>{150.0f, 0.0f, 0.0f, 0.0f}));
  // The 1 marks the row that has w:cantSplit.
  EXPECT_EQ(tb.tag, (std::vector<std::uint8_t>{1, 0, 0, 0}));
  EXPECT_TRUE(tb.autofit);
  EXPECT_EQ(tb.align, 1);
  // 144 twips * 300 / 1440 = 30 pixels.
  EXPECT_FLOAT_EQ(tb.indent, 30.0f);
  EXPECT_TRUE(tb.has_borders);
  // 16 eighths of a point are two points, about 8.33 pixels. The inner line set to "nil" does not
  // take away the table's borders.
  EXPECT_FLOAT_EQ(tb.border_width, 16 * 300.0f / 576.0f);
  EXPECT_FLOAT_EQ(tb.cell_margin_top, 15.0f);
  EXPECT_FLOAT_EQ(tb.cell_margin_h, 30.0f);
  // "x" is no number and is read as 0, not as a default margin.
  EXPECT_FLOAT_EQ(tb.cell_margin_bottom, 0.0f);

  const Cell& a = tb.rows[0][0];
  // A span of 0 counts as one column; a cell always takes up at least one.
  EXPECT_EQ(a.columns(), 1u);
  // 1 starts a vertical merge. The cell below it, with a bare w:vMerge, has 2 and continues it.
  EXPECT_EQ(a.vmerge, 1);
  EXPECT_EQ(a.shading, (Rgb{0, 255, 0}));
  EXPECT_EQ(a.valign, 1);
  EXPECT_EQ(a.text_dir, -1);
  ASSERT_TRUE(a.border_left.has_value());
  EXPECT_EQ(a.border_left->color, (Rgb{0, 0, 255}));
  EXPECT_FLOAT_EQ(a.border_left->width, 4 * 300.0f / 576.0f);
  EXPECT_TRUE(a.diag_down.has_value());
  ASSERT_TRUE(a.border_right.has_value());  // other side names land on the right
  // Size 1 would be about 0.52 pixels; the width is raised to one pixel.
  EXPECT_FLOAT_EQ(a.border_right->width, 1.0f);
  EXPECT_FALSE(a.border_bottom.has_value());
  EXPECT_EQ(a.margin_top, 30.0f);
  // Only w:end is given, 288 twips, and it sets the horizontal margin: 60 pixels. The cell's own
  // margins replace the table's 15 and 30.
  EXPECT_EQ(a.margin_h, 60.0f);
  EXPECT_EQ(tb.rows[0][1].columns(), 2u);
  EXPECT_EQ(tb.rows[1][0].vmerge, 2);
  // The paragraph written directly in the row is lost.
  ASSERT_EQ(tb.rows[1].size(), 1u);
  EXPECT_EQ(kinds(tb.rows[1][0].blocks), Kinds{"P:"});
  EXPECT_EQ(tb.rows[0][0].blocks.size(), 1u);
}

TEST(BodyTables, BordersAutofitAndNesting) {
  // The style brings a border for the table and a paragraph setting for the text in its cells. The
  // two reach the result by different ways.
  const Styles styles = parse_styles(
      "<w:styles><w:style w:type=\"table\" w:styleId=\"Grid\"><w:pPr><w:spacing w:after=\"0\"/></w:pPr><w:tblPr><w:tblBorders>"
      "<w:top w:val=\"single\" w:sz=\"8\"/></w:tblBorders></w:tblPr></w:style></w:styles>",
      Theme{});
  // Reads a table with one cell and returns a copy, because the blocks are gone when the lambda
  // ends. If there is no table, the failure is reported and an empty one comes back.
  auto table_of = [&](const std::string& tbl_pr, const std::string& cell = p(t("x"))) {
    auto b = read("<w:tbl><w:tblPr>" + tbl_pr + "</w:tblPr><w:tr><w:tc>" + cell + "</w:tc></w:tr></w:tbl>", 1, std::nullopt, styles);
    EXPECT_EQ(b.size(), 1u);
    return b.empty() || !b[0].get<Table>() ? Table{} : *b[0].get<Table>();
  };
  Table styled = table_of("<w:tblStyle w:val=\"Grid\"/>");
  EXPECT_TRUE(styled.has_borders);
  EXPECT_FLOAT_EQ(styled.border_width, 8 * 300.0f / 576.0f);
  // The spacing comes from the table style's w:pPr: the paragraph in the cell names no style and
  // no spacing.
  EXPECT_FLOAT_EQ(styled.rows.at(0).at(0).blocks.at(0).get<Para>()->space_after, 0.0f);
  // Setting the four outer sides to "nil" on the table overrules the border from its style.
  EXPECT_FALSE(table_of("<w:tblStyle w:val=\"Grid\"/><w:tblBorders><w:top w:val=\"nil\"/><w:left w:val=\"nil\"/>"
                        "<w:bottom w:val=\"nil\"/><w:right w:val=\"nil\"/></w:tblBorders>")
                   .has_borders);
  // The order of the elements decides: a fixed layout after an automatic width switches autofit
  // off, and in the next line the automatic width comes last and switches it on again.
  EXPECT_FALSE(table_of("<w:tblW w:type=\"auto\"/><w:tblLayout w:type=\"fixed\"/>").autofit);
  EXPECT_TRUE(table_of("<w:tblLayout w:type=\"fixed\"/><w:tblW w:type=\"auto\"/>").autofit);
  Table plain = table_of("");
  EXPECT_FALSE(plain.has_borders);
  // Half a point, the same as border size 4: 4 * 300 / 576 = 2.0833 pixels.
  EXPECT_FLOAT_EQ(plain.border_width, 2.0833333f);
  // 108 twips * 300 / 1440 = 22.5 pixels when no cell margins are written.
  EXPECT_FLOAT_EQ(plain.cell_margin_h, 22.5f);
  // Without w:jc the alignment has a value of its own, 4, apart from the 1 for centred.
  EXPECT_EQ(plain.align, 4);

  Table outer = table_of("", p(t("one")) + p(t("two")) + "<w:tbl><w:tr><w:tc>" + p(t("inner")) + "</w:tc></w:tr></w:tbl>" + p(""));
  const auto& blocks = outer.rows.at(0).at(0).blocks;
  // The inner table must not replace what the outer cell already holds, and reading has to go on
  // in the outer cell once the inner table ends.
  ASSERT_EQ(kinds(blocks), (Kinds{"P:one", "P:two", "T", "P:"}));
  EXPECT_EQ(kinds(blocks[2].get<Table>()->rows.at(0).at(0).blocks), Kinds{"P:inner"});
}

TEST(BodySources, EveryParagraphKnowsItsTag) {
  // Covers a paragraph at the top level, in a cell, in a nested cell, one that is split in two by
  // a break, and one that only ends a section.
  const std::string body = p(t("a")) + "<w:tbl><w:tr><w:tc>" + p(t("b")) + "<w:tbl><w:tr><w:tc>" + p(t("c")) +
                           "</w:tc></w:tr></w:tbl></w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl>" +
                           p("<w:r><w:t>d</w:t><w:br w:type=\"page\"/><w:t>e</w:t></w:r>") +
                           p("<w:pPr><w:sectPr/></w:pPr>") + p(t("f"));
  // The XML is kept in a variable because the sources are byte positions in this very string.
  const std::string xml = doc(body);
  std::vector<std::uint64_t> sources;
  auto blocks = parse_blocks_with_sources(xml, doc_defaults("", Theme{}), no_styles(), Theme{}, 1, std::nullopt, sources);
  // Sources are listed in document order, with paragraphs in cells among the others. The section
  // paragraph makes no block and must add no source, or every later entry would be off by one.
  ASSERT_EQ(sources.size(), 7u);  // a, b, c, empty cell, d, e, f
  // find() gives the first match, so each needle holds the paragraph tag up to its own letter. The
  // tag by itself would always find the first paragraph.
  auto at = [&](const std::string& needle) { return static_cast<std::uint64_t>(xml.find(needle)); };
  EXPECT_EQ(sources[0], at("<w:p><w:r><w:t xml:space=\"preserve\">a"));
  EXPECT_EQ(sources[1], at("<w:p><w:r><w:t xml:space=\"preserve\">b"));
  EXPECT_EQ(sources[2], at("<w:p><w:r><w:t xml:space=\"preserve\">c"));
  EXPECT_EQ(sources[3], at("<w:p/>"));
  EXPECT_EQ(sources[4], at("<w:p><w:r><w:t>d"));
  // Both halves of the split paragraph point to the same tag, since the file has only one
  // paragraph there.
  EXPECT_EQ(sources[5], sources[4]);
  EXPECT_EQ(sources[6], at("<w:p><w:r><w:t xml:space=\"preserve\">f"));
}

TEST(BodyTraces, ParagraphTraceOnStandardError) {
  ::setenv("DBG_PARA", "", 1);
  ::setenv("DBG_TABS", "1", 1);
  // The trace is written during the read, so the capture has to start before it.
  testing::internal::CaptureStderr();
  (void)read(p("<w:pPr><w:pStyle w:val=\"Quote\"/><w:jc w:val=\"center\"/><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/>"
               "</w:tabs></w:pPr>" + t("hello\tworld, a long text")));
  const std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("DBG_PARA");
  ::unsetenv("DBG_TABS");
  EXPECT_NE(err.find("para style=\"Quote\""), std::string::npos) << err;
  // The text is cut after twelve characters, counting the tab as one: "hello", the tab and
  // "world,". The tab is printed as a backslash and a t, which keeps the trace on one line.
  EXPECT_NE(err.find("align=C runs=1 txt=\"hello\\tworld,\""), std::string::npos) << err;
  EXPECT_NE(err.find("has_tab_char=true"), std::string::npos) << err;
}

// A paragraph that ends a section and holds only a picture is kept with its picture (without
// text it used to be dropped, picture and all); a section asks for rules between its columns.
TEST(BodySections, PictureEndingASectionAndColumnRules) {
  auto pkg = docx_test::python_docx_template();
  REQUIRE_PACKAGE(pkg);
  // Two by two pixels with four bytes each, 16 bytes in all, make a real PNG.
  auto png = zaza::raster::encode_png(std::vector<std::uint8_t>(2 * 2 * 4, 200), 2, 2, zaza::raster::Alpha::Straight);
  ASSERT_TRUE(png);
  auto with_pic = docx_test::with_parts(pkg, {{"word/media/p.png", std::string(png->begin(), png->end())}});
  // The target is relative to the word folder, so it leads to the part word/media/p.png added
  // above.
  RelMap rels{{"rP", "media/p.png"}};
  const PartCtx ctx{&rels, with_pic, nullptr, false};
  // 914400 units are one inch, so the picture has a size that is not zero.
  const std::string pic =
      "<w:r><w:drawing><wp:inline><wp:extent cx=\"914400\" cy=\"914400\"/><wp:docPr id=\"1\" name=\"p\"/>"
      "<a:blip r:embed=\"rP\"/></wp:inline></w:drawing></w:r>";
  const std::string sect = "<w:pPr><w:sectPr><w:cols w:num=\"2\" w:sep=\"1\"/></w:sectPr></w:pPr>";
  const auto blocks = read(p(sect + pic) + p(t("b")) + "<w:sectPr><w:type w:val=\"continuous\"/></w:sectPr>", 1, ctx);
  // The section paragraph has no text but stays because of its picture, and it comes before the
  // Columns block of the section it closes.
  ASSERT_EQ(kinds(blocks), (Kinds{"P:", "C2", "P:b"}));
  EXPECT_EQ(blocks[0].get<Para>()->images.size(), 1u);
  EXPECT_TRUE(blocks[1].get<Columns>()->separator);
  // Without the picture the empty section paragraph still goes; w:sep="0" draws no rules.
  const auto plain = read(p("<w:pPr><w:sectPr><w:cols w:num=\"2\" w:sep=\"0\"/></w:sectPr></w:pPr>") + p(t("b")));
  // This body has no closing w:sectPr, and the section after the break counts as a new page, hence
  // the B.
  ASSERT_EQ(kinds(plain), (Kinds{"C2", "B", "P:b"}));
  EXPECT_FALSE(plain[0].get<Columns>()->separator);
}

// A style's page break before reaches its paragraphs, an empty one too, unless the paragraph
// switches it off.
TEST(BodyParagraphs, PageBreakBeforeFromTheStyle) {
  // Chapter says nothing about page breaks itself. The switch has to come through w:basedOn from
  // Base.
  const Styles styles = parse_styles(
      "<w:styles><w:style w:type=\"paragraph\" w:styleId=\"Base\"><w:pPr><w:pageBreakBefore/></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Chapter\"><w:basedOn w:val=\"Base\"/></w:style></w:styles>",
      Theme{});
  struct Case {
    std::string xml;
    bool breaks;
  };
  // The second case has no run at all, and the third has a direct 0 that must win over the
  // inherited switch.
  const std::vector<Case> cases = {
      {p("<w:pPr><w:pStyle w:val=\"Chapter\"/></w:pPr>" + t("x")), true},
      {p("<w:pPr><w:pStyle w:val=\"Chapter\"/></w:pPr>"), true},
      {p("<w:pPr><w:pStyle w:val=\"Chapter\"/><w:pageBreakBefore w:val=\"0\"/></w:pPr>" + t("x")), false},
      {p("<w:pPr><w:pageBreakBefore/></w:pPr>" + t("x")), true},
      {p(t("x")), false},
  };
  for (const Case& c : cases) {
    const auto blocks = read(c.xml, 1, std::nullopt, styles);
    ASSERT_EQ(blocks.size(), 1u) << c.xml;
    EXPECT_EQ(blocks[0].get<Para>()->page_break_before, c.breaks) << c.xml;
  }
}

// A table style's header-row cell borders reach the cells of the first row when the table's
// look asks for the header row, where a cell sets no border of its own on that side.
TEST(BodyTables, HeaderRowBordersFromTheTableStyle) {
  // The last row's top border is there as a trap: it would show up if the reader mixed up the row
  // types or ignored the table's look.
  const Styles styles = parse_styles(
      "<w:styles><w:style w:type=\"table\" w:styleId=\"Ruled\"><w:tblStylePr w:type=\"firstRow\"><w:tcPr><w:tcBorders>"
      "<w:bottom w:val=\"single\" w:sz=\"12\" w:color=\"FF0000\"/></w:tcBorders></w:tcPr></w:tblStylePr>"
      "<w:tblStylePr w:type=\"lastRow\"><w:tcPr><w:tcBorders><w:top w:val=\"single\" w:sz=\"4\"/></w:tcBorders></w:tcPr>"
      "</w:tblStylePr></w:style></w:styles>",
      Theme{});
  // Builds a table of two rows and two cells and returns copies of its rows. Only the first cell
  // can be given properties, so its neighbour shows what the style alone does.
  auto rows = [&](const std::string& look, const std::string& first_cell_pr = "") {
    auto b = read("<w:tbl><w:tblPr><w:tblStyle w:val=\"Ruled\"/>" + look + "</w:tblPr><w:tr><w:tc>" + first_cell_pr +
                      p(t("h")) + "</w:tc><w:tc>" + p(t("h")) + "</w:tc></w:tr><w:tr><w:tc>" + p(t("r")) +
                      "</w:tc><w:tc>" + p(t("r")) + "</w:tc></w:tr></w:tbl>",
                  1, std::nullopt, styles);
    EXPECT_EQ(b.size(), 1u);
    return b.empty() || !b[0].get<Table>() ? std::vector<std::vector<Cell>>{} : b[0].get<Table>()->rows;
  };
  // 12 eighths of a point are 1.5 points, or 6.25 pixels.
  const BorderLine red{{255, 0, 0}, 12 * 300.0f / 576.0f};
  // The look can be written as a hexadecimal mask or as single attributes. 04A0 contains the
  // first-row bit 0020 but not the last-row bit 0040, so both spellings ask for the same.
  for (const std::string look : {"<w:tblLook w:val=\"04A0\"/>", "<w:tblLook w:firstRow=\"1\" w:lastRow=\"0\"/>"}) {
    const auto r = rows(look);
    ASSERT_EQ(r.size(), 2u) << look;
    for (const Cell& c : r[0]) {
      ASSERT_TRUE(c.border_bottom) << look;
      EXPECT_EQ(c.border_bottom->color, red.color);
      EXPECT_FLOAT_EQ(c.border_bottom->width, red.width);
      EXPECT_FALSE(c.border_top);  // the last row's formatting is not the header's
    }
    // The second row is also the last one, but neither look asks for last-row formatting, so it
    // gets no border at all.
    for (const Cell& c : r[1]) EXPECT_FALSE(c.border_bottom || c.border_top);
  }
  // 0400 lacks the first-row bit, the second form switches it off, and a table without any look
  // gets no header formatting either.
  for (const std::string look : {"<w:tblLook w:val=\"0400\"/>", "<w:tblLook w:firstRow=\"0\"/>", ""}) {
    const auto r = rows(look);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_FALSE(r[0][0].border_bottom) << look;
  }
  // A cell's own bottom border stays.
  const auto own = rows("<w:tblLook w:val=\"04A0\"/>",
                        "<w:tcPr><w:tcBorders><w:bottom w:val=\"double\" w:sz=\"24\"/></w:tcBorders></w:tcPr>");
  ASSERT_EQ(own.size(), 2u);
  // 24 eighths of a point are 12.5 pixels, against 6.25 from the style. The choice is made cell by
  // cell, so the neighbour still takes the red line.
  EXPECT_FLOAT_EQ(own[0][0].border_bottom->width, 24 * 300.0f / 576.0f);
  EXPECT_EQ(own[0][1].border_bottom->color, red.color);
}

}  // namespace docx_body_test
