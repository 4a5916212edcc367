// The document: a new one, its parts, addressing block lists, structural repair with
// copy-on-write, table columns, object tags and revision stamps across threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <thread>

#include "make.hpp"

namespace {

using namespace doc_test;

// Checks the document model from outside: the values a fresh document starts with, the repair that
// fills empty block lists, part ids, paths into nested tables, column counts, object tags and
// paragraph stamps. Blocks are held through shared handles, so copying a Document shares its
// tables, and a call that changes one has to clone it and the tables above it first. That is why
// two tests take a copy before the change and read it again afterwards.
TEST(Document, NewIsOneEmptyParagraphWithDefaults) {
  const Document d;
  ASSERT_EQ(d.body.size(), 1u);
  const Paragraph& p = para_at(d.body, 0);
  EXPECT_TRUE(p.text.empty() && p.runs.empty() && p.objects.empty() && !p.section);
  EXPECT_TRUE(p.props.is_empty() && p.mark.is_empty());

  const SectionProps& s = d.section;
  EXPECT_EQ(s.page_width, 612);
  EXPECT_EQ(s.page_height, 792);
  EXPECT_EQ(s.margin_top, 72);
  EXPECT_EQ(s.margin_bottom, 72);
  EXPECT_EQ(s.margin_left, 72);
  EXPECT_EQ(s.margin_right, 72);
  EXPECT_EQ(s.header_distance, 36);
  EXPECT_EQ(s.footer_distance, 36);
  EXPECT_EQ(s.gutter, 0);
  EXPECT_EQ(s.cols_num, 1u);
  EXPECT_EQ(s.cols_space, 36);
  EXPECT_TRUE(s.columns.empty());
  EXPECT_EQ(s.section_type, 0);
  EXPECT_EQ(s.pg_num_fmt, NumFmt::Decimal);
  EXPECT_FALSE(s.landscape || s.title_pg || s.bidi || s.pg_num_start || s.borders || s.line_numbering || s.change);

  EXPECT_TRUE(d.parts.empty() && d.comments.empty() && d.revisions.empty() && d.sources.empty() &&
              d.custom.empty() && d.media.empty() && d.raw_parts.empty());
  EXPECT_TRUE(d.numbering.abstracts.empty() && d.numbering.nums.empty());
  // Pins the number of built-in styles, so adding or removing one means changing this count as
  // well.
  EXPECT_EQ(d.styles.styles.size(), 54u);
  EXPECT_TRUE(d.core.title.empty() && d.core.created.empty());
  EXPECT_EQ(d.core.revision, 0u);

  const Settings& st = d.settings;
  EXPECT_EQ(st.major_font, "Aptos Display");
  EXPECT_EQ(st.minor_font, "Aptos");
  const char* theme[] = {"000000", "FFFFFF", "0E2841", "E8E8E8", "156082", "E97132",
                         "196B24", "0F9ED5", "A02B93", "4EA72E", "467886", "96607D"};
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(st.theme_colors[i].hex(), theme[i]) << i;
  EXPECT_EQ(st.theme_name, "Vivuz");
  EXPECT_FALSE(st.watermark || st.protection || st.math_props || st.background);
  EXPECT_FALSE(st.track_revisions || st.even_and_odd_headers || st.mirror_margins || st.auto_hyphenation);
  EXPECT_EQ(st.footnote_num_fmt, NumFmt::Decimal);
  EXPECT_EQ(st.endnote_num_fmt, NumFmt::LowerRoman);
  EXPECT_EQ(st.default_tab_stop, 36);
  EXPECT_EQ(st.compat_mode, 15u);
  EXPECT_EQ(st.grid_h, 9);
  EXPECT_EQ(st.grid_v, 9);

  const Level level;
  EXPECT_EQ(level.text, "%1.");
  EXPECT_EQ(level.start, 1u);
  EXPECT_EQ(level.indent, 36);
  EXPECT_EQ(level.hanging, 18);
  EXPECT_TRUE(level.restart);
  EXPECT_FALSE(level.style || level.tab);
}

TEST(Document, EnsureNonemptyRepairsTopLevelOnly) {
  Document fresh;
  const BlockRef only = fresh.body[0];
  fresh.ensure_nonempty();
  EXPECT_EQ(fresh.body.size(), 1u);
  EXPECT_EQ(fresh.body[0], only) << "a sound document is left as it is";

  // Body: one table whose cells are empty, a nested table, and text; an empty part.
  Document d;
  const BlockRef nested = table_block({{{}}});  // its one cell is empty and stays so
  // One row of three cells: an empty one, one holding only a table, and one with a paragraph. The
  // first gets a paragraph, the second gets one after its table, and the third stays at one block.
  d.body = {table_block({{{}, {nested}, {text_block("x")}}})};
  d.parts[4] = Part{PartKind::Footer, {}};
  const Document before = d;  // shares the table block
  d.ensure_nonempty();

  ASSERT_EQ(d.body.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<Paragraph>(*d.body[1]));
  const Row& row = table_at(d.body, 0).rows[0];
  ASSERT_EQ(row.cells[0].blocks.size(), 1u);
  ASSERT_EQ(row.cells[1].blocks.size(), 2u);
  EXPECT_EQ(row.cells[1].blocks[0], nested);
  EXPECT_TRUE(std::holds_alternative<Paragraph>(*row.cells[1].blocks[1]));
  EXPECT_TRUE(table_at(row.cells[1].blocks, 0).rows[0].cells[0].blocks.empty()) << "nested cells are not visited";
  EXPECT_EQ(row.cells[2].blocks.size(), 1u);
  EXPECT_EQ(d.parts[4].blocks.size(), 1u);

  // The copy taken before shares nothing that was changed.
  EXPECT_EQ(before.body.size(), 1u);
  EXPECT_TRUE(table_at(before.body, 0).rows[0].cells[0].blocks.empty());
}

TEST(Document, AddPartTakesTheNextId) {
  Document d;
  // A part made with no blocks still gets one empty paragraph, and the first id is 1, not 0.
  EXPECT_EQ(d.add_part(PartKind::Header, {}), 1u);
  ASSERT_EQ(d.parts[1].blocks.size(), 1u);
  EXPECT_TRUE(para_at(d.parts[1].blocks, 0).text.empty());
  d.parts.erase(1);
  d.parts[1] = Part{};
  d.parts[2] = Part{};
  d.parts[7] = Part{};
  // The ids in use are 1, 2 and 7, so the new one is the highest plus one, 8; the gap from 3 to 6
  // is not filled.
  EXPECT_EQ(d.add_part(PartKind::Footnote, {text_block("n")}), 8u);
  EXPECT_EQ(d.parts[8].kind, PartKind::Footnote);
  EXPECT_EQ(para_at(d.parts[8].blocks, 0).text, "n");

  // At the top of the id range a free id is taken instead of wrapping onto a used one.
  const auto top = std::numeric_limits<std::uint32_t>::max();
  d.parts[top] = Part{PartKind::Header, {text_block("top")}};
  const auto id = d.add_part(PartKind::Footer, {text_block("new")});
  // With the largest id taken there is no highest plus one, so the lowest free id is used: 1, 2, 7
  // and 8 are in use, which leaves 3.
  EXPECT_EQ(id, 3u);
  EXPECT_EQ(para_at(d.parts[top].blocks, 0).text, "top");
  EXPECT_EQ(para_at(d.parts[id].blocks, 0).text, "new");
}

TEST(Document, ContainerMutAddressesBlockLists) {
  Document d;
  d.body = {table_block({{{text_block("c00")}, {text_block("c01")}}, {{text_block("c10")}}}), text_block("p")};
  d.parts[3] = Part{PartKind::Header, {text_block("h")}};

  auto body = d.container_mut(Story::body(), Path{{4}});
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(body.value(), &d.body) << "the last step is dropped";
  EXPECT_EQ(d.container_mut(Story::body(), Path{}).value(), &d.body);

  // A path to a block in a cell has four steps (block, row, cell, block), and each further table
  // adds three. The call returns the list holding the last block, so the final 2 is not checked
  // against the cell's single block.
  auto cell = d.container_mut(Story::body(), Path{{0, 0, 0, 2}});
  ASSERT_TRUE(cell.ok());
  EXPECT_EQ(para_at(*cell.value(), 0).text, "c00");
  EXPECT_EQ(para_at(*d.container_mut(Story::body(), Path{{0, 1, 0, 0}}).value(), 0).text, "c10");
  EXPECT_EQ(para_at(*d.container_mut(Story::part(3), Path{{0}}).value(), 0).text, "h");

  struct Bad {
    Story story;
    Path path;
    EditError want;
  };
  // Each error carries the whole path as given, final step included. The body has blocks 0 and 1,
  // so 5 fails; the table has rows 0 and 1, so row 2 fails; row 1 has only cell 0, so cell 1
  // fails.
  const std::vector<Bad> bad = {
      {Story::body(), Path{{1, 0, 0, 2}}, EditError::bad_path("1/0/0/2")},  // a paragraph, not a table
      {Story::body(), Path{{0, 0, 0}}, EditError::bad_path("0/0/0")},        // three steps
      {Story::body(), Path{{5, 0, 0, 0}}, EditError::bad_path("5/0/0/0")},
      {Story::body(), Path{{0, 2, 0, 0}}, EditError::bad_path("0/2/0/0")},
      {Story::body(), Path{{0, 1, 1, 0}}, EditError::bad_path("0/1/1/0")},
      {Story::body(), Path{{0, 0, 0, 0, 0, 0, 0}}, EditError::bad_path("0/0/0/0/0/0/0")},  // into a paragraph
      {Story::part(9), Path{{0}}, EditError::no_such_story(Story::part(9))},
  };
  for (const Bad& b : bad) {
    auto r = d.container_mut(b.story, b.path);
    ASSERT_FALSE(r.ok()) << b.path.text();
    EXPECT_EQ(r.error(), b.want) << b.path.text() << ": " << r.error().message();
  }
  d.body[0] = table_block({});
  d.body.insert(d.body.begin(), text_block("first"));
  // The same path reached c00 above. After the insert, block 0 is a paragraph and the table has
  // moved to 1, so a path does not stay valid across a change to the list.
  auto r = d.container_mut(Story::body(), Path{{0, 0, 0, 2}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "bad path 0/0/0/2");
}

TEST(Document, ContainerMutCopiesSharedTablesOnTheWay) {
  Document d;
  d.body = {table_block({{{table_block({{{text_block("deep")}}})}}})};
  const Document copy = d;
  // Seven steps go down through two tables, three steps for each, and the last is dropped. Both
  // tables are still shared with the copy, so both must be cloned before the list is handed out
  // for writing.
  auto r = d.container_mut(Story::body(), Path{{0, 0, 0, 0, 0, 0, 0}});
  ASSERT_TRUE(r.ok());
  r.value()->push_back(text_block("added"));
  const Table& mine = table_at(table_at(d.body, 0).rows[0].cells[0].blocks, 0);
  const Table& theirs = table_at(table_at(copy.body, 0).rows[0].cells[0].blocks, 0);
  EXPECT_EQ(mine.rows[0].cells[0].blocks.size(), 2u);
  EXPECT_EQ(theirs.rows[0].cells[0].blocks.size(), 1u) << "the copy's blocks were changed through a shared handle";
}

TEST(Table, Cols) {
  auto cells = [](std::vector<std::uint32_t> spans) {
    Row row;
    for (auto s : spans) {
      Cell c;
      c.props.grid_span = s;
      row.cells.push_back(c);
    }
    return row;
  };
  Table t;
  EXPECT_EQ(t.cols(), 0u);
  t.rows = {cells({1, 0, 2}), cells({70})};
  // A span of 70 counts as 63, and the widest row decides the result.
  EXPECT_EQ(t.cols(), 63u);
  t.rows = {cells({1, 0, 2}), cells({3, 3})};
  EXPECT_EQ(t.cols(), 6u);
  t.rows = {cells({1, 1})};
  t.grid = {10, 10, 10, 10, 10};
  EXPECT_EQ(t.cols(), 5u);
  t.rows = {cells({std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max()})};
  // Each span is cut to 63 before the sum, giving 63 + 63 = 126; adding the raw 32-bit values
  // would wrap round.
  EXPECT_EQ(t.cols(), 126u);
}

TEST(InlineObject, TagsAndText) {
  // A shape has two tags, 1 with a text box and 0 without, so the tag cannot be had from the
  // variant's index alone.
  Shape with_box;
  with_box.text_box = 4;
  const std::vector<std::pair<InlineObject, std::uint8_t>> cases = {
      {Picture{}, 2}, {GraphicFrame{}, 3}, {Shape{}, 0}, {with_box, 1}, {Group{}, 5}, {FieldWithResult{}, 6},
      {FieldBegin{}, 7}, {FieldEnd{}, 8}, {NoteRef{}, 9}, {BookmarkStart{}, 10}, {BookmarkEnd{}, 11},
      {CommentStart{}, 12}, {CommentEnd{}, 13}, {Equation{}, 14}, {Foreign{}, 15},
  };
  for (const auto& [obj, tag] : cases) EXPECT_EQ(obj.tag(), tag) << obj.index();

  Group g;
  Picture pic;
  pic.media = "image1.png";
  g.children.push_back(GroupChild{pic, 1, 2});
  const InlineObject copy = InlineObject(g);
  EXPECT_EQ(std::get<Picture>(std::get<Group>(copy).children[0].object).media, "image1.png");
}

TEST(Path, Text) {
  EXPECT_EQ((Path{{3, 0, 1, 2}}).text(), "3/0/1/2");
  EXPECT_EQ((Path{{7}}).text(), "7");
  EXPECT_EQ(Path{}.text(), "");
  EXPECT_LT((Path{{1, 0}}), (Path{{1, 0, 0}})) << "a prefix sorts first";
  EXPECT_LT((Path{{1, 9}}), (Path{{2}}));
}

TEST(Rev, StampsAreDistinctAcrossThreads) {
  constexpr int kThreads = 8, kEach = 2000;
  // The outer vector gets its full size before the threads start and each thread appends to its
  // own element, so no lock is needed and no element is moved under a running thread.
  std::vector<std::vector<std::uint64_t>> stamps(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&stamps, t] {
      for (int i = 0; i < kEach; ++i) stamps[t].push_back(Paragraph().rev);
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::uint64_t> all;
  for (const auto& s : stamps) {
    // Stamps taken by one thread do not go down; that no two are equal is shown by the set, which
    // must hold all 8 * 2000 = 16000.
    EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
    all.insert(s.begin(), s.end());
  }
  EXPECT_EQ(all.size(), std::size_t{kThreads} * kEach);
  // The set is ordered, so its first element is the smallest stamp: none of these paragraphs got
  // 0.
  EXPECT_GE(*all.begin(), 1u);
}

}  // namespace
