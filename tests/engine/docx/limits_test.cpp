// The body reader's caps (layout/limits.hpp) on small stories: what is kept at each cap, which
// cut is recorded, the budget shared by the parts of one loading, and list labels cut in one
// pass; UTF-16 parts read as text.
#include <gtest/gtest.h>

#include "docx/body.hpp"
#include "docx/numbering.hpp"
#include "docx/part_text.hpp"
#include "layout/limits.hpp"
#include "zaza/base/utf8.hpp"

namespace docx_limits_test {

using namespace dadedi_zod;
using namespace dadedi_zod::docx;

namespace {

std::string doc(const std::string& body) {
  return "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + body +
         "</w:body></w:document>";
}
std::string t(const std::string& text) { return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>"; }

// The body read under a budget of its own: the blocks and the cuts recorded.
std::pair<std::vector<Block>, std::uint32_t> read(const std::string& body, limits::ReadBudget budget = {}) {
  static const DocDefaults defaults = doc_defaults("", Theme{});
  static const Styles styles = parse_styles("", Theme{});
  const limits::BudgetScope scope(budget);
  auto blocks = parse_blocks_mode(doc(body), defaults, styles, Theme{}, 1, std::nullopt);
  return {std::move(blocks), budget.cuts};
}

std::string text_of(const Block& b) {
  std::string s;
  if (const Para* p = b.get<Para>()) {
    for (const StyledRun& r : p->runs) s += r.text;
  }
  return s;
}

std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

TEST(ReadCaps, MarksOnOneLetterAreHeldToTheCap) {
  // Twenty acute accents on "a", then a plain "b" with two: only the first stack is cut.
  const std::string acute = "\xCC\x81";
  auto [blocks, cuts] = read("<w:p>" + t("a" + repeat(acute, 20)) + t(repeat(acute, 3) + "b" + repeat(acute, 2)) + "</w:p>");
  ASSERT_EQ(blocks.size(), 1u);
  // The count goes on across runs: the second run's three marks are past the cap too.
  EXPECT_EQ(text_of(blocks[0]), "a" + repeat(acute, limits::kMaxMarks) + "b" + repeat(acute, 2));
  EXPECT_EQ(cuts, limits::kCutMarks);
}

TEST(ReadCaps, ParagraphTextStopsAtTheCapOnACharacterBoundary) {
  // Three-byte characters, so the cap falls inside one.
  const std::string word = repeat("\xE1\xBA\xA1", limits::kMaxParaBytes / 3 + 10);
  auto [blocks, cuts] = read("<w:p>" + t(word) + t("tail") + "</w:p><w:p>" + t("next") + "</w:p>");
  ASSERT_EQ(blocks.size(), 2u);
  const std::string kept = text_of(blocks[0]);
  EXPECT_LE(kept.size(), limits::kMaxParaBytes);
  EXPECT_GT(kept.size(), limits::kMaxParaBytes - 3);
  EXPECT_TRUE(zaza::base::utf8::valid(kept));
  EXPECT_EQ(text_of(blocks[1]), "next");  // the next paragraph is whole
  EXPECT_EQ(cuts, limits::kCutParaText);
}

TEST(ReadCaps, RunsPastTheCapKeepTheirTextInTheLastRun) {
  std::string body = "<w:p>";
  for (std::uint64_t i = 0; i < limits::kMaxRunsPerPara + 5; ++i) body += i % 2 ? "<w:r><w:rPr><w:b/></w:rPr><w:t>b</w:t></w:r>" : t("a");
  body += "</w:p>";
  auto [blocks, cuts] = read(body);
  ASSERT_EQ(blocks.size(), 1u);
  const Para& p = *blocks[0].get<Para>();
  EXPECT_EQ(p.runs.size(), limits::kMaxRunsPerPara);
  EXPECT_EQ(text_of(blocks[0]).size(), limits::kMaxRunsPerPara + 5);
  EXPECT_EQ(cuts, limits::kCutRuns);
}

TEST(ReadCaps, ParagraphsAndTextOfTheWholeLoadingShareOneBudget) {
  // A budget nearly used up by earlier parts: one more paragraph fits, the rest is not read, and
  // an open table is closed with what it holds.
  limits::ReadBudget nearly;
  nearly.paragraphs = limits::kMaxParagraphs - 2;
  auto [blocks, cuts] = read("<w:p>" + t("one") + "</w:p><w:tbl><w:tr><w:tc><w:p>" + t("two") + "</w:p><w:p>" +
                                 t("three") + "</w:p></w:tc></w:tr></w:tbl><w:p>" + t("four") + "</w:p>",
                             nearly);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(text_of(blocks[0]), "one");
  const Table* table = blocks[1].get<Table>();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rows.size(), 1u);
  EXPECT_EQ(text_of(table->rows[0][0].blocks.at(0)), "two");
  EXPECT_EQ(table->rows[0][0].blocks.size(), 1u);
  EXPECT_EQ(cuts, limits::kCutParagraphs);

  limits::ReadBudget full_text;
  full_text.text_bytes = limits::kMaxTextBytes - 3;
  auto [texts, text_cuts] = read("<w:p>" + t("abcdef") + "</w:p><w:p>" + t("gh") + "</w:p>", full_text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(text_of(texts[0]), "abc");
  EXPECT_EQ(text_cuts, limits::kCutText);
}

TEST(ReadCaps, MalformedXmlIsRecorded) {
  // What was read before the fault stays, the paragraph in hand as far as it went.
  auto [blocks, cuts] = read("<w:p>" + t("one") + "</w:p><w:p>" + t("two") + "<w:r><w:t>three</w:x>");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(text_of(blocks[0]), "one");
  EXPECT_EQ(text_of(blocks[1]), "twothree");
  EXPECT_EQ(cuts, limits::kCutDamaged);
  // Well-formed input records nothing.
  EXPECT_EQ(read("<w:p>" + t("one") + "</w:p>").second, 0u);
}

TEST(ListLabels, OnePassAndCut) {
  Numbering n;
  std::vector<NumLvl> levels(kListLevels);
  levels[0].num_fmt = "decimal";
  levels[0].lvl_text = "%1.%2.%10%";
  levels[0].start = 7;
  levels[1].num_fmt = "upperLetter";
  levels[1].lvl_text = repeat("%1", 10'000);
  levels[1].start = 2'000'000'000;
  n.defs["5"] = levels;
  // %2 of a level never reached counts from 1; "%10" is %1 then "0"; a lone % stays.
  limits::ReadBudget budget;
  {
    const limits::BudgetScope scope(budget);
    EXPECT_EQ(n.next_label("5", 0)->text, "7.A.70%");
    EXPECT_EQ(budget.cuts, 0u);
    const std::string long_label = n.next_label("5", 1)->text;
    EXPECT_EQ(long_label, repeat("7", limits::kMaxLabelBytes));
  }
  EXPECT_EQ(budget.cuts, limits::kCutLabel);
  // A cap that falls inside a character cuts before it: the label goes into JSON answers, and
  // the first bytes of a character there make the answer invalid.
  levels[2].num_fmt = "decimal";
  levels[2].lvl_text = repeat("a", limits::kMaxLabelBytes - 2) + "\u0904%3";
  levels[3].num_fmt = "decimal";
  levels[3].lvl_text = repeat("a", limits::kMaxLabelBytes - 1) + "\u0904%4";
  n.defs["6"] = levels;
  for (std::size_t level : {2u, 3u}) {
    const limits::BudgetScope scope(budget);
    const std::string label = n.next_label("6", level)->text;
    EXPECT_TRUE(zaza::base::utf8::valid(label)) << level;
    EXPECT_EQ(label, repeat("a", limits::kMaxLabelBytes - 4 + level)) << level;
  }
  EXPECT_EQ(budget.cuts, limits::kCutLabel);
}

TEST(PartText, Utf16WithByteOrderMark) {
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>chào</a>";
  const std::u16string units = zaza::base::utf8::to_utf16(xml);
  std::string le = "\xFF\xFE", be = "\xFE\xFF";
  for (char16_t u : units) {
    le += static_cast<char>(u & 0xFF);
    le += static_cast<char>(u >> 8);
    be += static_cast<char>(u >> 8);
    be += static_cast<char>(u & 0xFF);
  }
  const std::string want = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>chào</a>";
  EXPECT_EQ(utf16_xml_to_utf8(le), want);
  EXPECT_EQ(utf16_xml_to_utf8(be), want);
  EXPECT_FALSE(utf16_xml_to_utf8(xml));           // no byte order mark
  EXPECT_FALSE(utf16_xml_to_utf8(le.substr(0, le.size() - 1)));  // half a unit
  EXPECT_FALSE(utf16_xml_to_utf8("\xFF\xFE not xml!"));            // a BOM before no markup
}

}  // namespace docx_limits_test
