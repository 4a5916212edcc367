// The block model: deep copies, tab-stop merging, style hashes, interning and small helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "layout/model.hpp"

namespace layout_model_test {

using namespace dadedi_zod;

TEST(Model, CopiesAreIndependent) {
  Para p;
  p.runs.push_back(StyledRun{});
  p.runs[0].text = "Xin chào";
  p.images.push_back(ParaImg{});
  p.images[0].pixels = {1, 2, 3, 4};
  Cell cell;
  cell.blocks.push_back(Block(p));
  Table t;
  t.rows = {{cell}};
  TextBox box;
  box.blocks.push_back(Block(t));
  Block src(box);

  Block copy = src;
  auto& inner_table = *copy.get<TextBox>()->blocks[0].get<Table>();
  auto& inner_para = *inner_table.rows[0][0].blocks[0].get<Para>();
  inner_para.runs[0].text = "changed";
  inner_para.images[0].pixels[0] = 9;
  inner_table.rows[0].push_back(Cell{});

  const auto& orig_table = *src.get<TextBox>()->blocks[0].get<Table>();
  const auto& orig_para = *orig_table.rows[0][0].blocks[0].get<Para>();
  EXPECT_EQ(orig_para.runs[0].text, "Xin chào");
  EXPECT_EQ(orig_para.images[0].pixels[0], 1);
  EXPECT_EQ(orig_table.rows[0].size(), 1u);
}

TEST(Model, MergesTabStops) {
  struct Case {
    std::vector<TabStop> style;
    TabStop direct;
    std::vector<float> positions;
    std::vector<std::uint8_t> aligns;
  };
  const std::vector<Case> cases = {
      // A direct stop within 1 px replaces the style stop.
      {{{100, 0, 0}, {300, 0, 0}}, {300.8f, 2, 1}, {100, 300.8f}, {0, 2}},
      // "clear" removes and adds nothing.
      {{{100, 0, 0}, {300, 0, 0}}, {299.5f, kTabClear, 0}, {100}, {0}},
      // A new stop is sorted in.
      {{{100, 0, 0}, {300, 0, 0}}, {200, 1, 0}, {100, 200, 300}, {0, 1, 0}},
      // 1.5 px away keeps both.
      {{{100, 0, 0}}, {101.5f, 0, 0}, {100, 101.5f}, {0, 0}},
  };
  for (const Case& c : cases) {
    auto stops = c.style;
    merge_tab_stop(stops, c.direct);
    ASSERT_EQ(stops.size(), c.positions.size());
    for (std::size_t i = 0; i < stops.size(); ++i) {
      EXPECT_FLOAT_EQ(stops[i].pos, c.positions[i]);
      EXPECT_EQ(stops[i].align, c.aligns[i]);
    }
  }
  EXPECT_EQ(tab_align_code("decimal"), 2);
  EXPECT_EQ(tab_align_code("end"), 2);
  EXPECT_EQ(tab_align_code("center"), 1);
  EXPECT_EQ(tab_align_code("bar"), 0);
}

TEST(Model, StyleHashInternAndHelpers) {
  EXPECT_EQ(style_hash(""), 0x811C9DC5u);
  EXPECT_EQ(Para{}.style_hash, 0x811C9DC5u);
  EXPECT_EQ(style_hash("Heading1"), style_hash(std::string("Heading") + "1"));
  EXPECT_NE(style_hash("Heading1"), style_hash("Heading2"));
  EXPECT_EQ(style_hash("a"), 0xE40C292Cu);  // FNV-1a 32 of "a"

  std::string a = "BẢN NHÁP", b = "BẢN NHÁP";
  std::string_view ia = intern(a), ib = intern(b);
  EXPECT_EQ(ia.data(), ib.data());
  EXPECT_EQ(ia, "BẢN NHÁP");
  a[0] = 'X';  // the pooled copy does not follow its source
  EXPECT_EQ(ia, "BẢN NHÁP");
  EXPECT_TRUE(intern("").empty());
  // Two threads interning the same new text get the same copy.
  std::string_view t1, t2;
  std::thread x([&] { t1 = intern("shared watermark"); });
  std::thread y([&] { t2 = intern("shared watermark"); });
  x.join();
  y.join();
  EXPECT_EQ(t1.data(), t2.data());

  Cell c;
  for (std::uint64_t s : {0u, 1u}) {
    c.span = s;
    EXPECT_EQ(c.columns(), 1u);
  }
  c.span = 3;
  EXPECT_EQ(c.columns(), 3u);

  Table t;
  t.rows.resize(4);
  t.row_heights = {10};
  set_row_height(t, 2, 50);
  EXPECT_EQ(t.row_heights, (std::vector<float>{10, 0, 50, 0}));

  auto segs = path_to_segs({{0, {1, 2}}, {1, {3, 4}}, {2, {1, 2, 3, 4, 5, 6}}, {3, {}}});
  std::vector<std::uint32_t> kinds;
  for (const Seg& s : segs) kinds.push_back(s.kind);
  EXPECT_EQ(kinds, (std::vector<std::uint32_t>{0, 1, 3, 4}));
  EXPECT_FLOAT_EQ(segs[2].pts[5], 6);

  Fill f = rect_fill(1, 2, 3, 4, Rgba{1, 2, 3, 255}, true);
  ASSERT_EQ(f.segs.size(), 5u);
  EXPECT_FLOAT_EQ(f.segs[2].pts[0], 4);
  EXPECT_FLOAT_EQ(f.segs[2].pts[1], 6);
  EXPECT_TRUE(f.is_rule);
  EXPECT_EQ(f.stroke, 0);
}

// A box's text is the same text whatever its length: held in the box up to 31 bytes, interned
// past it, with NULs and bytes past the end of a short text left out of the comparison. Boxes
// are copied as plain memory (the page lists are moved so), and equal long texts made apart are
// equal as boxes.
TEST(Model, ClusterTextsKeepEveryLength) {
  const std::string link = "\xEF\xBF\xBCtb:7|https://example.org/" + std::string(300, 'q');
  const std::vector<std::string> texts = {"", "a", std::string("a\0b", 3), "Ể", std::string(30, 'x'),
                                          std::string(31, 'x'), std::string(32, 'x'), std::string(33, 'x'),
                                          link, std::string(100000, 'z')};
  for (const std::string& t : texts) {
    SCOPED_TRACE(t.size());
    ClusterBox box{t, 3, 4, 5, 6, 1, 2, 3, 4};
    EXPECT_EQ(std::string_view(box.text), t);
    EXPECT_EQ(box.text.size(), t.size());
    EXPECT_EQ(box.text.empty(), t.empty());
    ClusterBox copy;
    std::memcpy(static_cast<void*>(&copy), &box, sizeof box);
    EXPECT_EQ(std::string_view(copy.text), t);
    EXPECT_TRUE(copy.text == ClusterText(std::string(t)));  // made apart from a fresh string
    for (const std::string& other : texts) {
      if (other != t) {
        EXPECT_FALSE(box.text == ClusterText(other)) << other.size();
      }
    }
  }
  // Long texts that differ only in their last byte, or only in their length, stay apart.
  const ClusterText a(std::string(40, 'k') + "1"), b(std::string(40, 'k') + "2"), c(std::string(40, 'k'));
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a == c);
  EXPECT_TRUE(a == std::string_view(std::string(40, 'k') + "1"));
}

}  // namespace layout_model_test
