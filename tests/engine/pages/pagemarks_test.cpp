// Page-number marks: format names, every number format, the mark tests and the substitution,
// including marks nested in tables and left alone in text boxes.
#include <gtest/gtest.h>

#include "layout/pagemarks.hpp"
#include "doc_fixture.hpp"

namespace pages_pagemarks_test {

using namespace doc_fixture;

namespace {

// The pointer from get<Para>() is used unchecked, so the first block has to be a paragraph. It
// must also hold at least one run; at() throws on an empty list.
std::string first_text(const std::vector<Block>& blocks) { return blocks.at(0).get<Para>()->runs.at(0).text; }

// The blocks go into the second cell and the first stays empty, so a search or substitution that
// stops at the first cell misses them. Tests reach the content through rows[0][1].
Block table_around(std::vector<Block> cell_blocks) {
  Table t;
  t.rows.resize(1);
  t.rows[0].resize(2);
  t.rows[0][1].blocks = std::move(cell_blocks);
  return t;
}

}  // namespace

TEST(PageMarks, FormatNames) {
  // Matching is exact and case-sensitive: "UpperRoman" and "lowerroman" miss their entries and
  // fall back to 0, the same code as "decimal".
  const std::vector<std::pair<const char*, std::uint8_t>> cases = {
      {"decimal", 0}, {"lowerRoman", 1}, {"upperRoman", 2}, {"lowerLetter", 3}, {"upperLetter", 4},
      {"chicago", 5}, {"UpperRoman", 0}, {"ordinal", 0},    {"", 0},           {"lowerroman", 0},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(num_fmt_code(name), code) << name;
}

TEST(PageMarks, EveryFormat) {
  // 27 and 28 lie just past one alphabet, where letters start to double. Code 5 cycles through
  // four signs: for 27, (27 - 1) % 4 = 2 picks ‡ and (27 - 1) / 4 + 1 = 7 is how often it is
  // repeated.
  const std::vector<std::uint32_t> ns = {1, 2, 3, 4, 27, 28};
  const std::vector<std::pair<std::uint8_t, std::vector<std::string>>> table = {
      {0, {"1", "2", "3", "4", "27", "28"}},
      {1, {"i", "ii", "iii", "iv", "xxvii", "xxviii"}},
      {2, {"I", "II", "III", "IV", "XXVII", "XXVIII"}},
      {3, {"a", "b", "c", "d", "aa", "bb"}},
      {4, {"A", "B", "C", "D", "AA", "BB"}},
      {5, {"*", "†", "‡", "§", "‡‡‡‡‡‡‡", "§§§§§§§"}},
      {9, {"1", "2", "3", "4", "27", "28"}},  // unknown codes are decimal
  };
  for (const auto& [code, texts] : table) {
    for (std::size_t k = 0; k < ns.size(); ++k) EXPECT_EQ(format_number(ns[k], code), texts[k]) << int(code);
  }
  // Letters repeat rather than count in base 26: 53 is two full alphabets plus one, hence "aaa".
  // Roman numerals have no sign above m, so 4000 is four of them. Zero gives no Roman numeral at
  // all, while letters and signs treat it like 1.
  const std::vector<std::tuple<std::uint32_t, std::uint8_t, std::string>> edges = {
      {1994, 1, "mcmxciv"}, {1994, 2, "MCMXCIV"}, {4000, 1, "mmmm"}, {28, 4, "BB"}, {26, 3, "z"},
      {52, 3, "zz"},        {53, 3, "aaa"},       {6, 5, "††"},      {5, 5, "**"}, {8, 5, "§§"},
      {0, 0, "0"},          {0, 1, ""},           {0, 3, "a"},       {0, 5, "*"},  {UINT32_MAX, 0, "4294967295"},
  };
  for (const auto& [n, code, text] : edges) EXPECT_EQ(format_number(n, code), text) << n << "/" << int(code);
}

TEST(PageMarks, Tests) {
  const Block page = text_para("Trang \x01");
  const Block count = text_para("of \x02");
  const Block plain = text_para("plain");
  TextBox box;
  box.blocks = {count};
  // Each case gives the blocks, whether there is a mark of either kind, and whether there is a
  // page-count mark. \x02 therefore sets both flags and \x01 only the first. The search goes down
  // through tables inside tables but does not enter a text box.
  const std::vector<std::tuple<std::vector<Block>, bool, bool>> cases = {
      {{}, false, false},
      {{plain}, false, false},
      {{plain, page}, true, false},
      {{count}, true, true},
      {{table_around({table_around({plain, count})})}, true, true},
      {{Block(box)}, false, false},
      {{PageBreak{}, Columns{}, Path{}}, false, false},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const auto& [blocks, any, numpages] = cases[k];
    EXPECT_EQ(blocks_have_page_mark(blocks), any) << k;
    EXPECT_EQ(blocks_have_numpages(blocks), numpages) << k;
  }
}

TEST(PageMarks, Substitution) {
  PageGeom g;
  Para footer = text_para("Trang ");
  // The marks sit in the second run, so a substitution that handled only the first would fail
  // here.
  footer.runs.push_back(para_fixture::run("\x01/\x02"));
  const std::vector<Block> in = {footer};
  const auto out = subst_page_marks(in, 2, 7, g);
  const Para* p = out.at(0).get<Para>();
  EXPECT_EQ(p->runs.at(0).text + p->runs.at(1).text, "Trang 2/7");
  EXPECT_EQ(in.at(0).get<Para>()->runs.at(1).text, "\x01/\x02");  // the input is unchanged

  // The number counts from page_start (when 2 or more) in the setup's format.
  const std::vector<std::tuple<std::int32_t, std::uint8_t, std::uint64_t, std::string>> starts = {
      {5, 1, 3, "vii"}, {0, 0, 3, "3"}, {1, 0, 3, "3"}, {-4, 0, 3, "3"}, {2, 4, 1, "B"}, {10, 0, 1, "10"},
  };
  // With start 5, page 3 shows 5 + 3 - 1 = 7, "vii". Starts of 1, 0 or below leave the page number
  // as it is.
  for (const auto& [start, format, page, text] : starts) {
    g.page_start = start;
    g.num_format = format;
    EXPECT_EQ(first_text(subst_page_marks({text_para("\x01")}, page, 1, g)), text) << start;
  }

  // Nested table cells are substituted; text boxes keep their marks.
  g = PageGeom{};
  TextBox box;
  box.blocks = {text_para("\x01")};
  // Both marks share one run two tables deep, so the replacement must recurse and handle several
  // marks in a text.
  const auto nested = subst_page_marks({table_around({table_around({text_para("p\x01 of \x02")})}), box}, 3, 9, g);
  const Table* outer = nested.at(0).get<Table>();
  const Table* inner = outer->rows[0][1].blocks.at(0).get<Table>();
  EXPECT_EQ(first_text(inner->rows[0][1].blocks), "p3 of 9");
  EXPECT_EQ(first_text(nested.at(1).get<TextBox>()->blocks), "\x01");
}

}  // namespace pages_pagemarks_test
