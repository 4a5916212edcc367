// Field marks matched and repaired per block list, plain text, word and paragraph counts, and the
// text-box nesting guard.
#include <gtest/gtest.h>

#include "make.hpp"
#include "vuzudizuv/doc/fields.hpp"
#include "vuzudizuv/doc/text.hpp"

namespace {

using namespace doc_test;
using vuzudizuv_doc::fields::scan_story;

// A paragraph of the given pieces: plain text as it is, "{" a field begin, "}" a field end.
BlockRef field_para(const std::string& pieces) {
  Paragraph p;
  for (char c : pieces) {
    if (c == '{' || c == '}') {
      p.text += kAnchor;
      if (c == '{') p.objects.push_back(FieldBegin{"PAGE", false});
      else p.objects.push_back(FieldEnd{});
    } else {
      p.text += c;
    }
  }
  p.runs = {Run{CharProps{}, p.text.size()}};
  return para_block(std::move(p));
}

std::vector<std::pair<std::string, std::size_t>> unmatched_of(const Blocks& blocks) {
  std::vector<std::pair<std::string, std::size_t>> out;
  for (const auto& [path, offset] : scan_story(Story::body(), blocks).unmatched) out.emplace_back(path.text(), offset);
  return out;
}

TEST(FieldScan, MatchesWithinOneBlockList) {
  Blocks body = {field_para("a{b"), field_para("x"), field_para("c}d{e}")};
  const auto scan = scan_story(Story::body(), body);
  EXPECT_TRUE(scan.unmatched.empty());
  ASSERT_EQ(scan.ranges.size(), 2u);
  EXPECT_EQ(scan.ranges[0].start.path.text(), "0");
  EXPECT_EQ(scan.ranges[0].start.offset, 1u);
  EXPECT_EQ(scan.ranges[0].end_path.text(), "2");
  EXPECT_EQ(scan.ranges[0].end_offset, 1u);
  EXPECT_EQ(scan.ranges[0].instr, "PAGE");
  EXPECT_EQ(scan.ranges[1].start.path.text(), "2");
  EXPECT_EQ(scan.ranges[1].start.offset, 5u);

  // Nested: the inner range closes first but the list is sorted by start; depth counts the
  // fields still open around it.
  const auto nested = scan_story(Story::body(), {field_para("{{}}")});
  ASSERT_EQ(nested.ranges.size(), 2u);
  EXPECT_EQ(nested.ranges[0].start.offset, 0u);
  EXPECT_EQ(nested.ranges[0].depth, 0u);
  EXPECT_EQ(nested.ranges[1].start.offset, 3u);
  EXPECT_EQ(nested.ranges[1].depth, 1u);

  struct Case {
    const char* name;
    Blocks blocks;
    std::vector<std::pair<std::string, std::size_t>> unmatched;
  };
  const std::vector<Case> cases = {
      {"an end with no begin before it", {field_para("a}"), field_para("{")}, {{"0", 1}, {"1", 0}}},
      {"begin in a cell, end after the table", {table_block({{{field_para("x{")}}}), field_para("}")},
       {{"0/0/0/0", 1}, {"1", 0}}},
      {"begin before the table, end in a cell", {field_para("{"), table_block({{{field_para("p")}, {field_para("}")}}})},
       {{"1/0/1/0", 0}, {"0", 0}}},
      {"matched inside a cell", {table_block({{{field_para("{"), field_para("}")}}})}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(unmatched_of(c.blocks), c.unmatched) << c.name;

  // An anchor beyond the last object is plain text, even when an object of that kind exists.
  Paragraph extra;
  extra.text = kAnchor + kAnchor;
  extra.objects = {FieldBegin{}};
  EXPECT_EQ(unmatched_of({para_block(extra)}), (std::vector<std::pair<std::string, std::size_t>>{{"0", 0}}));
}

TEST(FieldBalance, RemovesUnmatchedMarksOnly) {
  Document d;
  // The begin of paragraph 2 pairs with the end of paragraph 4 across the table; the begin in the
  // cell cannot leave its cell.
  d.body = {field_para("a{b"), field_para("c}"), field_para("}x{"), table_block({{{field_para("cell{")}}}),
            field_para("}end")};
  d.add_part(PartKind::Header, {field_para("h}"), field_para("{ok}")});
  ASSERT_TRUE(d.has_unbalanced_field_ranges());
  const Document before = d;

  EXPECT_EQ(d.balance_field_ranges(), 3u);
  EXPECT_FALSE(d.has_unbalanced_field_ranges());
  EXPECT_EQ(para_at(d.body, 0).text, "a" + kAnchor + "b");
  EXPECT_EQ(para_at(d.body, 1).text, "c" + kAnchor);
  const Paragraph& p2 = para_at(d.body, 2);
  EXPECT_EQ(p2.text, "x" + kAnchor);
  ASSERT_EQ(p2.objects.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<FieldBegin>(p2.objects[0])) << "the end's object went with its anchor";
  ASSERT_EQ(p2.runs.size(), 1u);
  EXPECT_EQ(p2.runs[0].len, p2.text.size());
  EXPECT_EQ(para_at(table_at(d.body, 3).rows[0].cells[0].blocks, 0).text, "cell");
  EXPECT_EQ(para_at(d.body, 4).text, kAnchor + "end");
  EXPECT_EQ(para_at(d.parts[1].blocks, 0).text, "h");
  EXPECT_EQ(para_at(d.parts[1].blocks, 1).objects.size(), 2u);

  // Blocks shared with the copy taken before were copied, not changed.
  EXPECT_EQ(para_at(before.body, 2).text, kAnchor + "x" + kAnchor);
  EXPECT_TRUE(before.has_unbalanced_field_ranges());
  EXPECT_EQ(d.balance_field_ranges(), 0u);
}

TEST(FieldBalance, OnlyEndMarkRemoved) {
  Document d;
  d.body = {field_para("a}")};
  EXPECT_EQ(d.balance_field_ranges(), 1u);
  EXPECT_FALSE(d.has_unbalanced_field_ranges());
  EXPECT_EQ(para_at(d.body, 0).text, "a");
}

TEST(Text, TextOfTablesAndCounts) {
  Document d;
  d.body = {text_block("Xin chào"),
            table_block({{{text_block("x")}, {text_block("y z"), text_block("w")}}, {{}, {text_block("q")}}})};
  std::string text;
  text_of(d.body, text, 0);
  EXPECT_EQ(text, "Xin chào\nx\ty z w\n\tq\n");
  EXPECT_EQ(d.paragraph_count(), 5u);

  Document words;
  words.body = {table_block({{{text_block("x")}, {text_block("y z")}}})};
  EXPECT_EQ(words.word_count(), 3u);
  EXPECT_EQ(Document().word_count(), 0u);
  EXPECT_EQ(Document().paragraph_count(), 1u);
}

TEST(Text, CountWords) {
  const std::string A = kAnchor;
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"two  words", 2},
      {"\u2013 .", 0},                    // en dash, space, full stop: punctuation only
      {"a" + A + "b", 2},                 // the anchor separates
      {"Tiếng Việt có dấu", 4},          // precomposed tone marks
      {"Tie\u0302\u0301ng Vie\u0323\u0302t", 2},  // combining tone marks stay inside the word
      {"Hà Nội \u2014 năm 2024", 4},     // an em dash alone is no word; a number is
      {"đường—phố", 1},                   // a dash without spaces joins
      {"x\u00A0y\u3000z\u2028w", 4},      // no-break, ideographic and line separator spaces
      {"\t\n  ", 0},
      {"", 0},
      {"(1)", 1},
      {"½ ⅷ", 2},                         // numbers that are not digits
      {"\xFF\xFE", 0},                     // malformed bytes are neither letters nor digits
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(count_words(text), want) << text;
}

TEST(BoxBudget, Limits) {
  BoxBudget b;
  for (std::uint32_t key : {1u, 2u, 3u, 4u}) EXPECT_TRUE(b.enter(key)) << key;
  EXPECT_FALSE(b.enter(5)) << "a fifth level";
  b.leave();
  EXPECT_FALSE(b.enter(2)) << "a box inside itself";
  EXPECT_EQ(b.open.size(), 3u);
  while (!b.open.empty()) b.leave();

  // One outermost box admits 64 boxes inside it, one at a time.
  ASSERT_TRUE(b.enter(100));
  for (std::uint32_t k = 0; k < 64; ++k) {
    ASSERT_TRUE(b.enter(k)) << k;
    b.leave();
  }
  EXPECT_FALSE(b.enter(64)) << "the 65th box inside one outermost box";
  b.leave();
  EXPECT_TRUE(b.enter(100)) << "a new outermost box starts afresh";
  EXPECT_TRUE(b.enter(1));
  EXPECT_EQ(b.total, 71u);
}

}  // namespace
