// Numbering: definitions and overrides read from real packages, label counters in reading order,
// bullet glyphs, number formats and the synthetic lists.
#include <gtest/gtest.h>

#include "docx/numbering.hpp"
#include "docx_fixtures.hpp"

namespace docx_numbering_test {

using namespace dadedi_zod;
using namespace dadedi_zod::docx;
using docx_test::Bytes;

namespace {

// The start is fixed at 1. The extra XML lands after w:lvlText, which is where the tests put
// suffixes, indents and fonts.
std::string level(int ilvl, const std::string& fmt, const std::string& text, const std::string& extra = "") {
  return "<w:lvl w:ilvl=\"" + std::to_string(ilvl) + "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"" + fmt +
         "\"/><w:lvlText w:val=\"" + text + "\"/>" + extra + "</w:lvl>";
}

std::string numbering_xml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" +
         body + "</w:numbering>";
}

// A real package (python-docx's template) carrying the given numbering part.
Numbering numbering_of(const std::string& body) {
  const Bytes& tmpl = docx_test::python_docx_template();
  // With no template there is nothing to rebuild, so the caller gets a Numbering without
  // definitions or counters.
  if (tmpl.empty()) return Numbering{};
  return parse_numbering(docx_test::with_parts(tmpl, {{"word/numbering.xml", numbering_xml(body)}}));
}

std::string label(Numbering& n, std::string_view id, std::uint32_t lvl) {
  auto l = n.next_label(id, lvl);
  return l ? l->text : "<none>";
}

// Placeholders count from 1 while levels count from 0: %1 is level 0 and %4 is level 3. Levels 0
// and 4 leave out w:suff on purpose, so that the default can be checked next to space, nothing and
// an explicit tab.
const std::string kOutline =
    "<w:abstractNum w:abstractNumId=\"0\">" + level(0, "decimal", "%1.", "<w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr>") +
    level(1, "decimal", "%1.%2.", "<w:suff w:val=\"space\"/>") + level(2, "decimal", "%1.%2.%3.", "<w:suff w:val=\"nothing\"/>") +
    level(3, "upperLetter", "%4)", "<w:suff w:val=\"tab\"/>") + level(4, "lowerRoman", "(%5)") + "</w:abstractNum>";

}  // namespace

TEST(Numbering, OutlineLabelsInReadingOrder) {
  REQUIRE_PACKAGE(docx_test::python_docx_template());
  Numbering n = numbering_of(kOutline + "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
                                        "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/></w:num>");
  std::vector<std::string> got;
  // Three paragraphs at level 0 reach 3, so the first at level 1 is 3.1. Going back to level 0
  // gives 4 and restarts the deeper level, hence 4.1 and not 4.2. The last two steps count level 2
  // under it.
  for (std::uint32_t lv : {0u, 0u, 0u, 1u, 0u, 1u, 2u, 2u}) got.push_back(label(n, "1", lv));
  EXPECT_EQ(got, (std::vector<std::string>{"1.", "2.", "3.", "3.1.", "4.", "4.1.", "4.1.1.", "4.1.2."}));

  // Two numIds on one abstract definition count independently; a fresh list entered at level 2.
  EXPECT_EQ(label(n, "2", 2), "1.1.1.");
  // List 1 stood at 4 and the label drawn from list 2 did not move it.
  EXPECT_EQ(label(n, "1", 0), "5.");

  auto l = n.next_label("1", 0);
  ASSERT_TRUE(l.has_value());
  // 720 twentieths of a point are half an inch, which is 150 px at 300 px per inch; the hanging
  // indent of 360 gives 75. A missing value reads as 0 and fails the comparison.
  EXPECT_FLOAT_EQ(l->lvl.left_px.value_or(0), 150.0f);
  EXPECT_FLOAT_EQ(l->lvl.hanging.value_or(0), 75.0f);
  // What follows each level's label: a tab unless the level asks for a space or nothing.
  std::vector<std::string> suffixes;
  // kOutline defines levels 0 to 4, so each result can be dereferenced without a check. These
  // calls advance list 1 but leave list 2 where it was.
  for (std::uint32_t lv = 0; lv < 5; ++lv) suffixes.push_back(n.next_label("1", lv)->lvl.suffix);
  EXPECT_EQ(suffixes, (std::vector<std::string>{"\t", " ", "", "\t", "\t"}));

  // Uses up A to Z at level 3 of list 2, which makes the next label the 27th, written AA.
  for (int i = 0; i < 26; ++i) n.next_label("2", 3);
  EXPECT_EQ(label(n, "2", 3), "AA)");
  EXPECT_EQ(label(n, "2", 4), "(i)");
  EXPECT_EQ(label(n, "2", 4), "(ii)");
}

TEST(Numbering, UnknownListsAndLevelsChangeNothing) {
  REQUIRE_PACKAGE(docx_test::python_docx_template());
  Numbering n = numbering_of(kOutline + "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
                                        "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"77\"/></w:num>");
  EXPECT_FALSE(n.next_label("3", 0));  // abstract definition missing: dropped
  EXPECT_FALSE(n.next_label("42", 0));
  EXPECT_FALSE(n.next_label("1", 9));
  // Refused lookups must not leave a counter behind; if one did, the valid call below could begin
  // at another number.
  EXPECT_TRUE(n.counters.empty());
  EXPECT_EQ(label(n, "1", 0), "1.");
}

TEST(Numbering, StartsAndOverrides) {
  REQUIRE_PACKAGE(docx_test::python_docx_template());
  // Three starts are set up: 0 at level 0, 3 at level 1, and 9 at level 12, which lies outside the
  // kept levels.
  const std::string abs =
      "<w:abstractNum w:abstractNumId=\"5\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"0\"/><w:numFmt w:val=\"decimal\"/>"
      "<w:lvlText w:val=\"%1.\"/></w:lvl><w:lvl w:ilvl=\"1\"><w:start w:val=\"3\"/><w:numFmt w:val=\"decimal\"/>"
      "<w:lvlText w:val=\"%1-%2\"/></w:lvl><w:lvl w:ilvl=\"12\"><w:start w:val=\"9\"/></w:lvl></w:abstractNum>";
  // List 10 takes the definition as it is. List 11 overrides level 0 with 5, names the
  // out-of-range level 12, and gives level 1 a start that is not a number.
  Numbering n = numbering_of(
      abs + "<w:num w:numId=\"10\"><w:abstractNumId w:val=\"5\"/></w:num>"
            "<w:num w:numId=\"11\"><w:abstractNumId w:val=\"5\"/><w:lvlOverride w:ilvl=\"0\">"
            "<w:startOverride w:val=\"5\"/><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"upperRoman\"/></w:lvl>"
            "</w:lvlOverride><w:lvlOverride w:ilvl=\"12\"><w:startOverride w:val=\"2\"/></w:lvlOverride>"
            "<w:lvlOverride w:ilvl=\"1\"><w:startOverride w:val=\"x\"/></w:lvlOverride></w:num>");
  EXPECT_EQ(label(n, "10", 0), "1.");  // start 0 shows as 1
  EXPECT_EQ(label(n, "10", 0), "2.");
  // Level 0 stands at 2 after two labels and level 1 begins at its own start of 3.
  EXPECT_EQ(label(n, "10", 1), "2-3");
  EXPECT_EQ(label(n, "11", 0), "5.");  // the override's start; its w:lvl changes nothing
  // The unreadable override "x" is ignored, so level 1 keeps the start of 3 from the abstract
  // definition.
  EXPECT_EQ(label(n, "11", 1), "5-3");
  // Level 12 appears in both the definition and the override, yet the list keeps its fixed number
  // of levels.
  EXPECT_EQ(n.defs.at("11").size(), kListLevels);
}

TEST(Numbering, BulletGlyphs) {
  REQUIRE_PACKAGE(docx_test::python_docx_template());
  struct Case {
    const char* text;
    const char* font;
    const char* want;
  };
  // Symbol fonts are often addressed as U+F000 plus a byte, so U+F0B7 stands for code B7. The same
  // code means different glyphs in different fonts, so the expected character depends on text and
  // font together. The SYMBOL case also shows that the font name is matched without regard to
  // letter case.
  const std::vector<Case> cases = {
      {"\xEF\x82\xB7", "Symbol", "\u2022"},          // U+F0B7 in Symbol
      {"\xE2\x9E\xA2", "Arial", "\u27A2"},           // ➢ in a text font is itself
      {"\xC2\xA7", "Wingdings", "\u25AA"},           // § is Wingdings' small square
      {"\xEF\x81\xAC", "Wingdings", "\u25CF"},       // U+F06C in Wingdings
      {"l", "SYMBOL", "\u2022"},
      {"l", "Noto Sans Symbols", ""},                // "symbol" inside a Noto name is not a symbol font
      {"o", "Courier New", "o"},
      {"\xE2\x80\x93", "", "-"},                      // en dash
      {"\xC2\xB7", "", "\u2022"},
      {"", "", "\u2022"},                              // empty text: U+2022
      {"*", "", "*"},
      {"\xEF\x83\x98", "Wingdings", "\u27A2"},       // U+F0D8: Wingdings' arrowhead
      {"\xEF\x83\xBC", "Wingdings", "\u2714"},       // U+F0FC: Wingdings' check mark
      {"\xEF\x83\xBC", "Wingdings 2", "\u2022"},     // another encoding: the round bullet
      {"\xEF\x82\xA8", "Symbol", "\u2666"},          // U+F0A8: Symbol's diamond
      {"\xE2\x9C\x94", "Segoe UI Symbol", "\u2714"}, // a Unicode symbol in a symbol font
      {"\xEF\x80\xA1", "Arial", "\u2022"},           // a private-use code without its font
      {" ", "", ""},                                   // pandoc's bullet text: no visible bullet
  };
  // One definition holds kListLevels levels, so the table is spread over two: each case becomes
  // one level, and a table longer than twice kListLevels would need a third definition.
  std::string abs = "<w:abstractNum w:abstractNumId=\"1\">";
  for (std::size_t i = 0; i < cases.size() && i < kListLevels; ++i) {
    // The w:hAnsi value "x" is a decoy; the expected glyphs follow w:ascii.
    abs += level(static_cast<int>(i), "bullet", cases[i].text,
                 std::string("<w:rPr><w:rFonts w:ascii=\"") + cases[i].font + "\" w:hAnsi=\"x\"/></w:rPr>");
  }
  abs += "</w:abstractNum><w:abstractNum w:abstractNumId=\"2\">";
  for (std::size_t i = kListLevels; i < cases.size(); ++i) {
    abs += level(static_cast<int>(i - kListLevels), "bullet", cases[i].text,
                 std::string("<w:rPr><w:rFonts w:ascii=\"") + cases[i].font + "\"/></w:rPr>");
  }
  abs += "</w:abstractNum>";
  Numbering n = numbering_of(abs + "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"1\"/></w:num>"
                                   "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"2\"/></w:num>");
  // Maps a case back to its list and level with the same split as above. Each level is asked once,
  // and as a bullet its label does not depend on counters.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const char* id = i < kListLevels ? "1" : "2";
    const auto lv = static_cast<std::uint32_t>(i < kListLevels ? i : i - kListLevels);
    EXPECT_EQ(label(n, id, lv), cases[i].want) << "case " << i << " font " << cases[i].font;
  }
}

TEST(Numbering, SyntheticLists) {
  REQUIRE_PACKAGE(docx_test::python_docx_template());
  Numbering n = numbering_of("<w:abstractNum w:abstractNumId=\"0\">" + level(0, "lowerLetter", "%1]") +
                             "</w:abstractNum><w:num w:numId=\"8001\"><w:abstractNumId w:val=\"0\"/></w:num>");
  EXPECT_EQ(label(n, "8001", 0), "a]");  // the document's own definition wins
  // The last two digits give the start: 8214 begins at 14, and 8299 further down at 99.
  EXPECT_EQ(label(n, "8214", 0), "14.");
  EXPECT_EQ(label(n, "8214", 0), "15.");
  EXPECT_EQ(label(n, "8003", 0), "1)");
  EXPECT_EQ(label(n, "9123", 0), "1)");  // like 8003, its own counters
  EXPECT_EQ(label(n, "9123", 0), "2)");
  EXPECT_EQ(label(n, "8003", 0), "2)");
  // List 9123 stands at 2 on level 0, and the skipped level 1 counts as 1. The deeper level also
  // changes form, from "2)" to a dotted outline.
  EXPECT_EQ(label(n, "9123", 2), "2.1.1.");
  EXPECT_EQ(label(n, "9400", 0), "a)");
  EXPECT_EQ(label(n, "8004", 0), "I.");
  EXPECT_EQ(label(n, "8007", 0), "i.");
  EXPECT_EQ(label(n, "8002", 0), "\u2022");
  // The editor's bullets carry no font: each is its own character.
  EXPECT_EQ(label(n, "8015", 3), "\u2713");
  EXPECT_EQ(label(n, "8012", 0), "\u25AA");
  EXPECT_EQ(label(n, "8014", 0), "\u27A2");
  // Gaps between the id ranges, ids just past their ends, and text that is no number. 8200 would
  // mean a start of 0 and does not exist.
  for (const char* none : {"8000", "8008", "8010", "8200", "8300", "9600", "abc", ""}) {
    EXPECT_FALSE(n.next_label(none, 0)) << none;
    EXPECT_FALSE(synthetic_levels(none)) << none;
  }
  // The first label is asked at level 3, so the three levels above it are filled in with 1.
  auto l = n.next_label("8150", 3);
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(l->text, "1.1.1.1.");
  EXPECT_FLOAT_EQ(l->lvl.left_px.value_or(0), 600.0f);
  EXPECT_FLOAT_EQ(l->lvl.hanging.value_or(0), 75.0f);

  // synthetic_levels gives the definitions without counting, so they can be read directly by level
  // index.
  auto syn = synthetic_levels("8013");
  ASSERT_TRUE(syn.has_value());
  EXPECT_EQ((*syn)[0].num_fmt, "bullet");
  EXPECT_EQ((*syn)[8].bullet, std::optional<std::string>("\u25C6"));
  auto dec = synthetic_levels("8299");
  ASSERT_TRUE(dec.has_value());
  EXPECT_EQ((*dec)[0].start, 99u);
  EXPECT_EQ((*dec)[2].lvl_text, "%1.%2.%3.");
  EXPECT_FALSE((*dec)[0].bullet.has_value());

  // Without a numbering part (here: without a package) only the synthetic lists exist.
  const Bytes not_zip(64, 'x');
  Numbering bare = parse_numbering(not_zip);
  EXPECT_EQ(label(bare, "8001", 0), "1.");
  // 812 lists in five groups; the 99 are ids 8201 to 8299, one for each start from 1 to 99.
  EXPECT_EQ(bare.defs.size(), 7u + 6u + 100u + 99u + 600u);
}

TEST(Numbering, MalformedPartKeepsWhatWasRead) {
  REQUIRE_PACKAGE(docx_test::python_docx_template());
  // The wrong end tag comes after list 2's w:abstractNumId was read. List 3 lies beyond the fault
  // and is never reached.
  Numbering n = numbering_of(kOutline + "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
                                        "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/></w:bad>"
                                        "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"0\"/></w:num>");
  EXPECT_EQ(label(n, "1", 0), "1.");
  EXPECT_EQ(label(n, "2", 0), "1.");  // its pair was recorded before the fault
  EXPECT_FALSE(n.next_label("3", 0));
}

TEST(Numbering, PandocListsReadFromARealDocument) {
  const Bytes& ref = docx_test::pandoc_reference();
  REQUIRE_PACKAGE(ref);
  // The package under test is made here by pandoc; the reference document above only serves as a
  // precondition.
  auto md = docx_test::run("printf '1. a\\n2. b\\n\\n- x\\n' | pandoc -f markdown -t docx -o - 2>/dev/null");
  if (!md || md->empty()) GTEST_FAIL() << "pandoc cannot write docx here";
  Numbering n = parse_numbering(Bytes(md->begin(), md->end()));
  std::vector<std::string> decimal, bullet;
  for (const auto& [id, lv] : n.defs) {
    // Synthetic ids have four digits and begin with 8 or 9. Without this filter decimal[0] could
    // be one of them and the check would say nothing about the document.
    if (id.size() == 4 && id[0] >= '8') continue;  // synthetic
    if (lv[0].num_fmt == "decimal") decimal.push_back(id);
    if (lv[0].num_fmt == "bullet") bullet.push_back(id);
  }
  // Stops the test before decimal[0] is read from an empty list.
  ASSERT_FALSE(decimal.empty());
  EXPECT_EQ(label(n, decimal[0], 0), "1.");
  EXPECT_EQ(label(n, decimal[0], 0), "2.");
  ASSERT_FALSE(bullet.empty());
  EXPECT_EQ(label(n, bullet[0], 0), "");  // pandoc's bullet text is a space in no symbol font
}

TEST(NumberFormats, RomanLettersAndDecimal) {
  struct Case {
    std::uint32_t n;
    const char* fmt;
    const char* want;
  };
  // Letters repeat rather than carry: 27 = 26 + 1 is A twice and 53 = 2 * 26 + 1 is a three times.
  // Roman numbers have no sign above M, so 4000 is four of them. Formats without a rule of their
  // own, such as ordinal, fall back to plain decimal, while none gives no text.
  const std::vector<Case> cases = {
      {1, "upperLetter", "A"},   {26, "upperLetter", "Z"},     {27, "upperLetter", "AA"},
      {53, "lowerLetter", "aaa"}, {1994, "upperRoman", "MCMXCIV"}, {4, "lowerRoman", "iv"},
      {4000, "upperRoman", "MMMM"}, {7, "none", ""},           {7, "decimalZero", "7"},
      {12, "bullet", "12"},      {12, "ordinal", "12"},         {3999, "upperRoman", "MMMCMXCIX"},
  };
  for (const Case& c : cases) EXPECT_EQ(fmt_num(c.n, c.fmt), c.want) << c.n << " " << c.fmt;
  EXPECT_EQ(roman(0), "");
  // Hostile counters stay bounded instead of producing megabytes per label.
  EXPECT_LE(fmt_num(4'000'000'000u, "upperLetter").size(), 1000u);
  // Written out in full, this number would begin with four million M signs.
  EXPECT_LE(roman(4'000'000'000u).size(), 1100u);
}

}  // namespace docx_numbering_test
