// Blocks broken across pages: row cuts and window clipping, paragraphs broken between lines with
// widow and orphan control and keep-lines, tables in row chunks with repeated header rows, rows
// broken between their text lines, and the placement records of broken blocks.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <fmt/format.h>

#include "doc_fixture.hpp"
#include "layout/pagination.hpp"
#include "layout/paragraph.hpp"
#include "layout/splitting.hpp"

namespace pages_splitting_test {

using namespace doc_fixture;

namespace {

Paged paginate(const Doc& doc) { return paginate_with_places(doc); }

Para spacer(float h) {
  Para p = text_para("Đệm");
  p.line_height = LineHeight{h, 1};
  return p;
}

// A paragraph of n lines "Dòng 1" … "Dòng n" (hard line breaks).
Para lines_para(int n) {
  std::string text;
  for (int k = 1; k <= n; ++k) text += fmt::format("{}Dòng {}", k > 1 ? "\n" : "", k);
  return text_para(text);
}

// Line spans of a paragraph laid out at the body width.
std::vector<std::pair<float, float>> spans_of(const Para& p) {
  FontContext fonts = para_fixture::fonts();
  LayoutContext ctx;
  const auto pl = layout_para(fonts, ctx, p, 800);
  std::vector<std::pair<float, float>> out;
  for (const auto& l : pl->layout.lines) out.emplace_back(l.baseline - l.ascent, l.baseline + l.descent);
  return out;
}

// The text of each laid-out line (clusters joined by page and y), in page order.
struct LineAt {
  std::uint64_t page;
  float y;
  std::string text;
};
std::vector<LineAt> lines_of(const std::vector<ClusterBox>& boxes) {
  std::map<std::pair<std::uint64_t, long>, std::string> by;
  for (const auto& b : boxes) {
    if (b.text.empty() || b.text.rfind("\xEF\xBF\xBC", 0) == 0) continue;
    if (b.text == "\n") continue;
    by[{b.page, std::lround(b.y * 10)}] += b.text;
  }
  std::vector<LineAt> out;
  for (const auto& [k, t] : by) out.push_back({k.first, k.second / 10.0f, t});
  return out;
}

// Lines of "Dòng k" per page.
std::vector<int> lines_per_page(const Paged& r) {
  std::vector<int> out(r.pages.size(), 0);
  for (const auto& l : lines_of(r.boxes)) {
    if (l.text.find("Dòng") != std::string::npos) ++out[l.page];
  }
  return out;
}

}  // namespace

TEST(Splitting, FindRowCut) {
  const std::vector<std::pair<float, float>> spans = {{10, 50}, {60, 100}};
  EXPECT_EQ(find_row_cut(spans, 80), 50.5f);
  EXPECT_FALSE(find_row_cut(spans, 40));
  EXPECT_FALSE(find_row_cut({}, 80));
  // A span crossing every candidate leaves no cut; a lower bound past the first span too.
  EXPECT_FALSE(find_row_cut({{0, 100}, {20, 30}}, 80));
  EXPECT_EQ(find_row_cut({{10, 50}, {60, 100}, {110, 150}}, 130, 50.5f), 100.5f);
  EXPECT_FALSE(find_row_cut(spans, 200, 50.5f));
  // Refinement moves the cut down towards the next line by less than a third of its height.
  EXPECT_FLOAT_EQ(refine_row_cut(spans, 30), 60 - 0.3f * 40);
  EXPECT_FLOAT_EQ(refine_row_cut(spans, 50.5f), 50.5f);
  EXPECT_FLOAT_EQ(refine_row_cut(spans, 101), 101);
}

TEST(Splitting, ClipFillsWindow) {
  const std::vector<Seg> rect = {{0, {0, 0}}, {1, {10, 0}}, {1, {10, 100}}, {1, {0, 100}}, {4, {}}};
  const std::vector<Seg> glyph = {{0, {0, 40}}, {3, {0, 30, 5, 70, 9, 60}}, {4, {}}};
  struct Case {
    const char* name;
    std::vector<Seg> sub;
    float top, bottom;
    bool changed;
    std::vector<float> ys;  // y of each move and line point of the result
  };
  const std::vector<Case> cases = {
      {"rectangle clamped", rect, 20, 50, true, {20, 20, 50, 50}},
      {"rectangle inside", rect, -5, 200, false, {0, 0, 100, 100}},
      {"rectangle outside", rect, 100, 200, true, {}},
      {"glyph with its start", glyph, 35, 50, true, {40}},
      {"glyph without its start", glyph, 45, 90, true, {}},
      {"glyph from below", glyph, 0, 35, true, {}},
  };
  for (const auto& c : cases) {
    std::vector<Seg> out;
    bool changed = false;
    clip_fills_window(c.sub, out, changed, c.top, c.bottom);
    EXPECT_EQ(changed, c.changed) << c.name;
    std::vector<float> ys;
    for (const Seg& s : out) {
      if (s.kind <= 1) ys.push_back(s.pts[1]);
    }
    EXPECT_EQ(ys, c.ys) << c.name;
  }
}

// A 10-line paragraph where k lines fit in what is left of the page.
TEST(Splitting, WidowAndOrphanControl) {
  const Para ten = lines_para(10);
  const auto s = spans_of(ten);
  ASSERT_EQ(s.size(), 10u);
  struct Case {
    int fit;
    bool widow, keep;
    std::vector<int> per_page;
  };
  const std::vector<Case> cases = {
      {1, true, false, {0, 10}},   // one line would be an orphan: moves whole
      {8, true, false, {8, 2}},    // two lines move on
      {9, true, false, {0, 10}},   // one line would be a widow: moves whole
      {9, false, false, {9, 1}},   // without control: breaks after 9
      {8, true, true, {0, 10}},    // keep-lines: moves whole
  };
  for (const auto& c : cases) {
    Para p = ten;
    p.widow_control = c.widow;
    p.keep_lines = c.keep;
    // Room down to just below the bottom of line `fit`.
    const float room = (s[c.fit - 1].second + s[c.fit].second) / 2;
    Doc doc;
    doc.body = {spacer(800 - room), p};
    const Paged r = paginate(doc);
    EXPECT_EQ(lines_per_page(r), c.per_page) << c.fit << c.widow << c.keep;
    // Each line once, in order.
    std::vector<std::string> texts;
    for (const auto& l : lines_of(r.boxes)) texts.push_back(l.text);
    ASSERT_EQ(texts.size(), 11u);
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(texts[k], fmt::format("Dòng {}", k));
  }
}

// A 60-line paragraph over several pages: every line once, inside the body, with at least two
// lines on each side of every break; the placement record gives one window per continuation page.
TEST(Splitting, LongParagraphAcrossPages) {
  Para p = lines_para(60);
  p.widow_control = true;
  p.space_after = 30;
  Doc doc;
  doc.body = {spacer(500), p, text_para("Sau")};
  const Paged r = paginate(doc);
  const auto lines = lines_of(r.boxes);
  std::vector<int> per_page(r.pages.size(), 0);
  std::set<std::string> seen;
  for (const auto& l : lines) {
    if (l.text.find("Dòng") == std::string::npos) continue;
    EXPECT_TRUE(seen.insert(l.text).second) << l.text;
    EXPECT_GE(l.y, 100 - 1e-3);
    EXPECT_LE(l.y, 900);
    ++per_page[l.page];
  }
  EXPECT_EQ(seen.size(), 60u);
  ASSERT_GE(r.pages.size(), 5u);
  for (std::size_t k = 0; k + 1 < per_page.size(); ++k) {
    if (per_page[k]) {
      EXPECT_GE(per_page[k], 2) << k;
    }
  }
  const BlockPlace* rec = nullptr;
  for (const auto& pl : r.places) {
    if (pl.block == 1) rec = &pl;
  }
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->page, 0u);
  EXPECT_NEAR(rec->y, 600, 1e-3);
  ASSERT_GE(rec->windows.size(), 4u);
  for (std::size_t j = 0; j < rec->windows.size(); ++j) {
    EXPECT_NEAR(rec->windows[j].first + rec->windows[j].second, 100, 1e-3) << j;
    if (j) EXPECT_GT(rec->windows[j].first, rec->windows[j - 1].first);
  }
  // The paragraph after it follows the last line, after the space after.
  const auto pos = para_positions(r.boxes);
  ASSERT_EQ(pos.size(), 3u);
  EXPECT_EQ(pos[2].page, pos[1].page + rec->windows.size());
}

namespace {

Table text_table(int rows, std::uint64_t header_rows, int cols = 2) {
  Table t;
  t.has_borders = true;
  t.header_rows = header_rows;
  t.col_widths.assign(cols, 800.0f / cols);
  for (int r = 0; r < rows; ++r) {
    std::vector<Cell> row;
    for (int c = 0; c < cols; ++c) {
      Cell cell;
      cell.blocks.push_back(text_para(r < static_cast<int>(header_rows) ? fmt::format("Tiêu đề {}", c)
                                                                          : fmt::format("Hàng {} ô {}", r, c)));
      row.push_back(std::move(cell));
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

// Lines whose text starts with `prefix`, counted.
std::map<std::string, int> count_lines(const Paged& r, const std::string& prefix) {
  std::map<std::string, int> out;
  for (const auto& l : lines_of(r.boxes)) {
    if (l.text.rfind(prefix, 0) == 0) ++out[l.text];
  }
  return out;
}

// The glyph fills of a page that lie in [y0, y1).
std::size_t glyph_fills_between(const std::vector<Fill>& page, float y0, float y1) {
  std::size_t n = 0;
  for (const Fill& f : page) {
    if (f.glyphs.empty() || f.segs.empty()) continue;
    const float y = f.segs.front().pts[1];
    n += y >= y0 && y < y1;
  }
  return n;
}

}  // namespace

// 150 rows with one header row: every row exactly once, the header repeated at the top of every
// continuation page, each chunk recorded with its rows.
TEST(Splitting, LongTableRepeatsItsHeader) {
  Doc doc;
  doc.body = {text_para("Trước"), text_table(151, 1), text_para("Sau")};
  const Paged r = paginate(doc);
  ASSERT_GT(r.pages.size(), 5u);
  const auto rows = count_lines(r, "Hàng ");
  EXPECT_EQ(rows.size(), 150u);  // the cells of a row share its line
  for (const auto& [text, n] : rows) EXPECT_EQ(n, 1) << text;

  std::uint64_t next_row = 0;
  std::set<std::uint64_t> pages;
  for (const auto& pl : r.places) {
    if (pl.block != 1) continue;
    ASSERT_TRUE(pl.rows);
    EXPECT_EQ(pl.rows->first, next_row);
    next_row = pl.rows->second;
    pages.insert(pl.page);
    EXPECT_EQ(pl.col_widths, (std::vector<float>{400, 400}));
  }
  EXPECT_EQ(next_row, 151u);
  EXPECT_EQ(pages.size(), r.pages.size());
  // Continuation pages start with the header, drawn without hit boxes.
  const float row_h = height_of(text_para("Hàng"), 400);
  for (std::size_t n = 1; n < r.pages.size(); ++n) {
    EXPECT_GE(glyph_fills_between(r.pages[n], 100, 100 + row_h), 1u) << n;
    for (const auto& l : lines_of(r.boxes)) {
      if (l.page == n) EXPECT_GT(l.y, 100 + row_h - 1) << n;
    }
  }
  // A header taller than half a page body is not repeated.
  Table tall = text_table(60, 1);
  tall.rows[0][0].blocks.assign(9, text_para("Tiêu đề"));
  Doc d2;
  d2.body = {tall};
  const Paged r2 = paginate(d2);
  ASSERT_GT(r2.pages.size(), 1u);
  for (const auto& l : lines_of(r2.boxes)) {
    if (l.page == 1) {
      EXPECT_NEAR(l.y, 100, 20);
      break;
    }
  }
}

// A row taller than a page breaks between its text lines: each line once, on three pages.
TEST(Splitting, RowTallerThanAPageBreaksBetweenLines) {
  Table t = text_table(2, 0);
  t.rows[1][0].blocks = {lines_para(40)};
  Doc doc;
  doc.body = {spacer(300), t};
  const Paged r = paginate(doc);
  ASSERT_GE(r.pages.size(), 3u);
  const auto lines = count_lines(r, "Dòng ");
  EXPECT_EQ(lines.size(), 40u);
  for (const auto& [text, n] : lines) EXPECT_EQ(n, 1) << text;
  for (const auto& l : lines_of(r.boxes)) EXPECT_LE(l.y, 900) << l.text;
  // The row's record carries its windows.
  bool windows = false;
  for (const auto& pl : r.places) windows |= pl.rows && pl.rows->first == 1 && pl.windows.size() >= 2;
  EXPECT_TRUE(windows);

  // A row that may not break moves to the next page whole.
  Table fixed = text_table(2, 0);
  fixed.rows[1][0].blocks = {lines_para(6)};
  fixed.tag = {0, 1};
  Doc d2;
  d2.body = {spacer(650), fixed};
  const Paged r2 = paginate(d2);
  ASSERT_EQ(r2.pages.size(), 2u);
  std::set<std::uint64_t> row_pages;
  for (const auto& l : lines_of(r2.boxes)) {
    if (l.text.rfind("Dòng", 0) == 0) row_pages.insert(l.page);
  }
  EXPECT_EQ(row_pages, std::set<std::uint64_t>{1});
}

// A repeated header with a row that may not break and is taller than the rest of a page: every
// row is still placed once and pagination ends.
TEST(Splitting, ForcedProgressBelowARepeatedHeader) {
  Table t = text_table(6, 1);
  t.tag.assign(6, 1);
  for (int r = 1; r < 6; ++r) t.rows[r][0].blocks = {lines_para(15)};
  Doc doc;
  doc.body = {t};
  const Paged r = paginate(doc);
  EXPECT_LE(r.pages.size(), 12u);
  std::uint64_t next_row = 0;
  for (const auto& pl : r.places) {
    ASSERT_TRUE(pl.rows);
    EXPECT_EQ(pl.rows->first, next_row);
    next_row = pl.rows->second;
  }
  EXPECT_EQ(next_row, 6u);
}

}  // namespace pages_splitting_test
