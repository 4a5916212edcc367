// Column sections: equal and explicit widths, column breaks, overflow into the next column and
// page, the text after a section below its longest column, a section that starts mid-page, the
// spacing of paragraphs inside columns, balanced columns before a continuous section and rules
// between columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "doc_fixture.hpp"
#include "layout/pagination.hpp"

namespace pages_columns_test {

using namespace doc_fixture;

namespace {

struct Placed {
  std::uint64_t page;
  float x, y;
};

// Marker boxes of the paragraphs: page, x and y.
std::vector<Placed> placed(const Doc& doc, const PageGeom& g = small_page()) {
  para_fixture::fonts();
  std::vector<ClusterBox> boxes;
  (void)render_doc_pages_geom(doc.parts(), g, &boxes);
  std::vector<Placed> out;
  for (const auto& b : boxes) {
    if (is_marker(b)) out.push_back({b.page, b.x, b.y});
  }
  return out;
}

// The glyphs drawn on all pages, and the lowest point of any outline.
struct Ink {
  std::size_t glyphs = 0;
  float lowest = 0;
};
Ink ink(const Pages& pages) {
  Ink out;
  for (const auto& page : pages) {
    for (const Fill& f : page) {
      for (const GlyphMeta& g : f.glyphs) out.glyphs += g.text_len > 0;
      for (const Seg& s : f.segs) {
        if (s.kind == 0 || s.kind == 1) out.lowest = std::max(out.lowest, s.pts[1]);
      }
    }
  }
  return out;
}

Columns cols(std::uint8_t n, float gap, std::vector<float> widths = {}) {
  Columns c;
  c.count = n;
  c.gap = gap;
  c.widths = std::move(widths);
  return c;
}

}  // namespace

TEST(Columns, Geometry) {
  const Block p = text_para("Một");
  struct Case {
    const char* name;
    Columns marker;
    std::vector<Block> blocks;
    std::vector<float> xs;
  };
  const std::vector<Case> cases = {
      {"two equal", cols(2, 50), {p, ColumnBreak{}, p}, {100, 525}},
      {"three equal", cols(3, 25), {p, ColumnBreak{}, p, ColumnBreak{}, p}, {100, 375, 650}},
      {"explicit widths", cols(2, 50, {300, 450}), {p, ColumnBreak{}, p}, {100, 450}},
      {"one width is ignored", cols(2, 50, {300}), {p, ColumnBreak{}, p}, {100, 525}},
      {"narrow columns stay 40 wide", cols(3, 500), {p, ColumnBreak{}, p, ColumnBreak{}, p}, {100, 640, 1180}},
      {"break in the last column", cols(2, 50), {p, ColumnBreak{}, p, ColumnBreak{}, p}, {100, 525, 525}},
  };
  const float lh = height_of(text_para("Một"));
  for (const auto& c : cases) {
    Doc doc;
    doc.body = c.blocks;
    doc.body.push_back(c.marker);
    const auto pos = placed(doc);
    ASSERT_EQ(pos.size(), c.xs.size()) << c.name;
    for (std::size_t k = 0; k < pos.size(); ++k) {
      EXPECT_NEAR(pos[k].x, c.xs[k], 1e-3) << c.name << k;
      EXPECT_EQ(pos[k].page, 0u) << c.name;
      // After a break a column starts at the section top; a break in the last column does nothing.
      const bool below = k > 0 && c.xs[k] == c.xs[k - 1];
      EXPECT_NEAR(pos[k].y, below ? 100 + lh : 100, 1e-3) << c.name << k;
    }
  }
}

TEST(Columns, FlowOverColumnsAndPages) {
  const float lh = height_of(text_para("Một"));
  const int per_column = static_cast<int>(800 / lh);
  Doc doc;
  // A one-column section, then a continuous two-column one.
  doc.body.push_back(text_para("Trên"));
  doc.body.push_back(Columns{});
  const int n = 2 * per_column + 3;
  for (int k = 0; k < n; ++k) doc.body.push_back(text_para("Một"));
  doc.body.push_back(cols(2, 50));
  doc.body.push_back(text_para("Dưới"));
  const auto pos = placed(doc);
  ASSERT_EQ(pos.size(), static_cast<std::size_t>(n + 2));
  // The section starts below the paragraph before it.
  EXPECT_NEAR(pos[1].y, 100 + lh, 1e-3);
  int left0 = 0, right0 = 0, page1 = 0;
  for (int k = 1; k <= n; ++k) {
    if (pos[k].page == 0) (pos[k].x < 200 ? left0 : right0) += 1;
    else page1 += 1;
    EXPECT_LE(pos[k].y + lh, 900 + 1e-3);
  }
  EXPECT_EQ(left0, per_column - 1);
  EXPECT_EQ(right0, per_column - 1);
  EXPECT_EQ(page1, n - 2 * (per_column - 1));
  // On the next page the columns start at the body top and, since more text follows on that
  // page, share the section's last paragraphs out evenly; the text after the section starts below
  // the longer (left) column.
  const int left1 = page1 - page1 / 2;
  int left_count = 0;
  for (int k = 1; k <= n; ++k) left_count += pos[k].page == 1 && pos[k].x < 200;
  EXPECT_EQ(left_count, left1);
  EXPECT_EQ(pos[n + 1].page, 1u);
  EXPECT_NEAR(pos[n + 1].y, 100 + left1 * lh, 1e-3);
  EXPECT_NEAR(pos[n + 1].x, 100, 1e-3);
}

TEST(Columns, PageNumberOfTheBlocksPage) {
  const float lh = height_of(text_para("Một"));
  const int per_column = static_cast<int>(800 / lh);
  Doc doc;
  for (int k = 0; k < 2 * per_column; ++k) doc.body.push_back(text_para("Một"));
  doc.body.push_back(text_para("Trang \x01"));
  doc.body.push_back(cols(2, 50));
  para_fixture::fonts();
  const auto pages = render_doc_pages_geom(doc.parts(), small_page(), nullptr);
  ASSERT_EQ(pages.size(), 2u);
  Doc literal = doc;
  literal.body[2 * per_column] = text_para("Trang 2");
  EXPECT_TRUE(same_fills(pages[1], render_doc_pages_geom(literal.parts(), small_page(), nullptr)[1]));
}

// Inside columns a paragraph keeps the space after the one above it. The last page of a section
// that more text follows is balanced: its columns end as high as whole paragraphs allow; the last
// section of a document and one followed by a page break fill their columns from the left. Rules
// stand between the columns, from the section top to its lowest column, when the section asks.
TEST(Columns, SpacingBalanceAndRules) {
  Para spaced = text_para("Một");
  spaced.space_after = 20;
  const float lh = height_of(text_para("Một"));
  Columns ruled = cols(3, 50);
  ruled.separator = true;
  struct Case {
    const char* name;
    std::vector<Block> tail;  // after the section's marker
    bool balanced;
  };
  const std::vector<Case> cases = {
      {"text follows", {text_para("Dưới")}, true},
      {"last section", {}, false},
      {"a page break follows", {PageBreak{}, text_para("Dưới")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc;
    doc.body.assign(7, spaced);
    doc.body.push_back(ruled);
    doc.body.insert(doc.body.end(), c.tail.begin(), c.tail.end());
    para_fixture::fonts();
    std::vector<ClusterBox> boxes;
    const Pages pages = render_doc_pages_geom(doc.parts(), small_page(), &boxes);
    std::vector<Placed> pos;
    for (const auto& b : boxes) {
      if (is_marker(b)) pos.push_back({b.page, b.x, b.y});
    }
    ASSERT_GE(pos.size(), 7u);
    float bottom = 0;
    for (std::size_t k = 0; k < 7; ++k) {
      EXPECT_EQ(pos[k].page, 0u);
      if (k > 0 && pos[k].x == pos[k - 1].x) EXPECT_NEAR(pos[k].y, pos[k - 1].y + lh + 20, 1e-3) << k;
      bottom = std::max(bottom, pos[k].y + lh);
    }
    if (c.balanced) {
      // Three, three and one: no lower height holds the seven paragraphs.
      EXPECT_NEAR(pos[6].x, 100 + 2 * (700.0f / 3 + 50), 1e-3);
      EXPECT_NEAR(bottom, 100 + 3 * lh + 40, 1e-3);
      EXPECT_NEAR(pos[7].y, bottom, 1e-3);  // the text after it, below the lowest column
    } else {
      EXPECT_NEAR(pos[6].x, 100, 1e-3);
      EXPECT_NEAR(bottom, 100 + 7 * lh + 6 * 20, 1e-3);
    }
    // Two rules, each in the middle of a gap, from the section top to its lowest column.
    std::vector<float> rules;
    for (const Fill& f : pages[0]) {
      if (!f.is_rule || f.segs.size() != 5) continue;
      const float x0 = f.segs[0].pts[0], x1 = f.segs[1].pts[0], y0 = f.segs[0].pts[1], y1 = f.segs[2].pts[1];
      if (x1 - x0 > 3) continue;
      rules.push_back((x0 + x1) / 2);
      EXPECT_NEAR(y0, 100, 1e-3);
      EXPECT_NEAR(y1, bottom, 1e-3);
    }
    ASSERT_EQ(rules.size(), 2u);
    // Columns 700 / 3 wide with gaps of 50.
    EXPECT_NEAR(rules[0], 100 + 700.0f / 3 + 25, 0.01);
    EXPECT_NEAR(rules[1], 100 + 2 * (700.0f / 3) + 50 + 25, 0.01);
  }
}

// A paragraph taller than an empty column is broken between columns and pages at its lines,
// never cut at the body bottom: every character has its hit box and its glyph on some page, in
// column order, none below the body; a letter in a later column is hit and drawn in that column.
// Other blocks keep moving whole (the table stays in one column).
TEST(Columns, ParagraphTallerThanAColumnBreaksBetweenColumns) {
  const float gap = 50, colw = (800 - 2 * gap) / 3;
  const float xs[3] = {100, 100 + colw + gap, 100 + 2 * (colw + gap)};
  const auto column_of = [&](float x) { return x < xs[1] - gap / 2 ? 0 : x < xs[2] - gap / 2 ? 1 : 2; };
  // About two and a half columns of text.
  std::string text;
  for (int k = 0; height_of(text_para(text, 20), colw) < 2.5f * 800;) {
    for (int end = k + 20; k < end; ++k) text += (k ? " k" : "k") + std::to_string(k);
  }
  Para tall = text_para(text, 20);
  tall.widow_control = true;
  Table table;
  table.rows.resize(1);
  table.rows[0].resize(1);
  table.rows[0][0].blocks = {text_para("Cell", 20)};
  table.col_widths = {colw};

  struct Case {
    const char* name;
    int lines_above;              // one-column paragraphs before the section
    std::vector<Block> section;   // before the tall paragraph
    std::vector<Block> tail;      // after the section's marker
    bool balanced;
  };
  const std::vector<Case> cases = {
      {"the last section", 0, {}, {}, false},
      {"at a page end", 12, {text_para("Top", 20)}, {}, false},
      {"a balanced section end", 1, {}, {text_para("After", 20)}, true},
      {"balanced after a page end", 12, {text_para("Top", 20)}, {text_para("After", 20)}, true},
      {"after a table", 0, {table}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc;
    for (int k = 0; k < c.lines_above; ++k) doc.body.push_back(text_para("Above", 50));
    if (c.lines_above) doc.body.push_back(Columns{});
    doc.body.insert(doc.body.end(), c.section.begin(), c.section.end());
    doc.body.push_back(tall);
    doc.body.push_back(cols(3, gap));
    doc.body.insert(doc.body.end(), c.tail.begin(), c.tail.end());
    const Paged r = paginate_with_places(doc);

    // Every character of the paragraph once, in order, inside the body, in column order.
    std::vector<const ClusterBox*> mine;
    std::optional<std::uint64_t> id;
    for (const auto& b : r.boxes) {
      if (!id && b.text == "k") id = b.para;
      if (id && b.para == *id && !is_marker(b)) mine.push_back(&b);
    }
    std::sort(mine.begin(), mine.end(), [](auto* a, auto* b) { return a->ch < b->ch; });
    std::string seen;
    for (const ClusterBox* b : mine) seen += b->text;
    EXPECT_EQ(seen.substr(0, text.size()), text);
    std::uint64_t last_page = 0;
    std::size_t outside = 0, disorder = 0;
    const auto at = [&](const ClusterBox& q) { return std::tuple(q.page, column_of(q.x), q.y); };
    for (std::size_t k = 0; k < mine.size(); ++k) {
      const ClusterBox& b = *mine[k];
      outside += b.y < 100 - 0.5f || b.y + b.h > 900 + 0.5f || b.x + b.w > xs[column_of(b.x)] + colw + 0.5f;
      disorder += k > 0 && at(*mine[k - 1]) > at(b);
      last_page = b.page;
    }
    EXPECT_EQ(outside, 0u);
    EXPECT_EQ(disorder, 0u);
    // What is drawn: one glyph per non-space character of the document, none below the body.
    std::size_t expected = 0;
    for (const Block& b : doc.body) {
      const Para* p = b.get<Para>();
      const std::string& t = p ? p->runs[0].text : std::string("Cell");
      if (p || b.get<Table>()) expected += t.size() - std::count(t.begin(), t.end(), ' ');
    }
    const Ink drawn_ink = ink(r.pages);
    EXPECT_EQ(drawn_ink.glyphs, expected);
    EXPECT_LE(drawn_ink.lowest, 900 + 2);

    // A letter in the second column: its box lies there, and a glyph is drawn inside the box.
    const ClusterBox* second = nullptr;
    for (const ClusterBox* b : mine) {
      if (b->page == mine.front()->page && column_of(b->x) == 1 && b->text != " ") second = second ? second : b;
    }
    ASSERT_NE(second, nullptr);
    EXPECT_GE(second->x, xs[1] - 0.5f);
    bool drawn = false;
    for (const Fill& f : r.pages[second->page]) {
      for (const Seg& s : f.segs) {
        drawn |= s.kind == 0 && s.pts[0] >= second->x - 1 && s.pts[0] <= second->x + second->w + 1 &&
                 s.pts[1] >= second->y - 1 && s.pts[1] <= second->y + second->h + 1;
      }
    }
    EXPECT_TRUE(drawn);
    // Its placement record says where each later part went: page and the move to its column.
    const BlockPlace* rec = nullptr;
    for (const auto& p : r.places) rec = !p.windows.empty() ? &p : rec;
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(rec->window_places.size(), rec->windows.size());
    EXPECT_GE(rec->windows.size(), 2u);
    bool moved_right = false;
    for (const auto& [page, dx] : rec->window_places) moved_right |= std::abs(dx - (xs[1] - rec->x)) < 1e-3f;
    EXPECT_TRUE(moved_right);

    if (c.lines_above > 1) {
      EXPECT_GE(last_page, 1u);  // it goes on on the next page
    }
    if (c.name == std::string("after a table")) {
      for (const auto& b : r.boxes) {
        if (b.text == "C") {
          EXPECT_EQ(column_of(b.x), 0);
          EXPECT_NEAR(b.y, 100, 5);
        }
      }
    }
    if (c.balanced) {
      // On the last page the columns end within about two lines of each other, and the text after
      // starts below them.
      float lo = 1e9f, hi = 0;
      for (int col = 0; col < 3; ++col) {
        float bottom = 0;
        for (const ClusterBox* b : mine) {
          if (b->page == last_page && column_of(b->x) == col) bottom = std::max(bottom, b->y + b->h);
        }
        lo = std::min(lo, bottom), hi = std::max(hi, bottom);
      }
      const float line = mine.front()->h;
      EXPECT_LE(hi - lo, 2.5f * line);
      const auto after = para_positions(r.boxes).back();
      EXPECT_EQ(after.page, last_page);
      EXPECT_GE(after.y, hi - 1);
      EXPECT_LE(after.y, hi + line);
    }
  }
}

// A table that does not fit in what is left of its column goes on by rows in the next columns and
// on the next page, as it goes on across pages: every cell once, in row order, each row whole in
// one column, inside the body and its column; nothing is cut at the body bottom. Header rows
// stand again at the top of each column the table goes on in; a balanced section end shares the
// rows out evenly.
TEST(Columns, TableTallerThanAColumnFlowsByRows) {
  const float gap = 50, colw = (800 - 2 * gap) / 3;
  const float xs[3] = {100, 100 + colw + gap, 100 + 2 * (colw + gap)};
  const auto column_of = [&](float x) { return x < xs[1] - gap / 2 ? 0 : x < xs[2] - gap / 2 ? 1 : 2; };
  const auto row = [](std::string a, std::string b) {
    std::vector<Cell> cells(2);
    cells[0].blocks = {text_para(std::move(a), 20)};
    cells[1].blocks = {text_para(std::move(b), 20)};
    return cells;
  };
  Table one;
  one.rows = {row("a0", "b0")};
  one.col_widths = {colw / 2, colw / 2};
  one.has_borders = true;
  one.border_width = 2;
  para_fixture::fonts();
  const float row_h = measure_blocks_height({Block(one)}, colw);
  // About two and a half columns of rows.
  const int nrows = static_cast<int>(2.5f * 800 / row_h);

  struct Case {
    const char* name;
    int lines_above;             // one-column paragraphs before the section
    std::vector<Block> section;  // before the table
    std::vector<Block> tail;     // after the section's marker
    bool header;
    bool balanced;
  };
  const std::vector<Case> cases = {
      {"the last section", 0, {}, {}, false, false},
      {"at a page end", 12, {}, {}, false, false},
      {"a balanced section end", 1, {}, {text_para("After", 20)}, false, true},
      {"after a paragraph", 0, {text_para("Top", 20)}, {}, false, false},
      {"a header row repeated", 12, {}, {text_para("After", 20)}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table table = one;
    table.rows.clear();
    if (c.header) table.rows.push_back(row("Head", "Col"));
    table.header_rows = c.header ? 1 : 0;
    std::vector<std::string> cells;
    for (int k = 0; k < nrows; ++k) {
      table.rows.push_back(row("a" + std::to_string(k), "b" + std::to_string(k)));
      cells.push_back("a" + std::to_string(k));
      cells.push_back("b" + std::to_string(k));
    }
    Doc doc;
    for (int k = 0; k < c.lines_above; ++k) doc.body.push_back(text_para("Above", 50));
    if (c.lines_above) doc.body.push_back(Columns{});
    doc.body.insert(doc.body.end(), c.section.begin(), c.section.end());
    const std::size_t table_at = doc.body.size();
    doc.body.push_back(table);
    doc.body.push_back(cols(3, gap));
    doc.body.insert(doc.body.end(), c.tail.begin(), c.tail.end());
    const Paged r = paginate_with_places(doc);

    // Each cell paragraph: its text and where its first box stands.
    struct Seen {
      std::string text;
      std::uint64_t page = 0;
      int col = 0;
      float x = 0, y = 0;
    };
    std::map<std::uint64_t, Seen> by_para;
    std::size_t outside = 0;
    for (const auto& b : r.boxes) {
      if (is_marker(b)) continue;
      Seen& s = by_para[b.para];
      if (s.text.empty()) s = {"", b.page, column_of(b.x), b.x, b.y};
      s.text += b.text;
      outside += b.y < 100 - 0.5f || b.y + b.h > 900 + 0.5f;
    }
    std::vector<Seen> found;
    for (const auto& [p, s] : by_para) {
      if (s.text.size() > 1 && (s.text[0] == 'a' || s.text[0] == 'b') && std::isdigit(static_cast<unsigned char>(s.text[1]))) found.push_back(s);
    }
    ASSERT_FALSE(found.empty());
    std::stable_sort(found.begin(), found.end(), [](const Seen& a, const Seen& b) {
      return std::tuple(a.page, a.col, a.y, a.x) < std::tuple(b.page, b.col, b.y, b.x);
    });
    std::vector<std::string> order;
    std::set<std::tuple<std::uint64_t, int>> parts;
    for (std::size_t k = 0; k < found.size(); ++k) {
      order.push_back(found[k].text);
      parts.emplace(found[k].page, found[k].col);
      const float left = xs[found[k].col];
      outside += found[k].x < left - 0.5f || found[k].x > left + colw;
      // The two cells of a row side by side.
      if (k % 2 == 1) {
        EXPECT_EQ(found[k].page, found[k - 1].page) << found[k].text;
        EXPECT_EQ(found[k].col, found[k - 1].col) << found[k].text;
        EXPECT_NEAR(found[k].y, found[k - 1].y, 0.5f) << found[k].text;
      }
    }
    EXPECT_EQ(order, cells);
    EXPECT_EQ(outside, 0u);
    EXPECT_GE(parts.size(), 3u);

    // What is drawn: one glyph per character of the document, the header row once more in every
    // column the table goes on in; nothing below the body.
    std::size_t expected = 0;
    for (const Block& b : doc.body) {
      if (const Para* p = b.get<Para>()) expected += p->runs[0].text.size();
    }
    for (const std::string& t : cells) expected += t.size();
    if (c.header) expected += std::string("HeadCol").size() * parts.size();
    const Ink drawn = ink(r.pages);
    EXPECT_EQ(drawn.glyphs, expected);
    EXPECT_LE(drawn.lowest, 900 + 2);

    // The placement records give the rows once, in order, each chunk at its column's x.
    std::uint64_t next_row = 0;
    for (const BlockPlace& p : r.places) {
      if (p.block != table_at || !p.rows) continue;
      EXPECT_EQ(p.rows->first, next_row);
      next_row = p.rows->second;
      EXPECT_NEAR(p.x, xs[column_of(p.x)], 1e-3);
    }
    EXPECT_EQ(next_row, table.rows.size());

    const std::uint64_t last_page = found.back().page;
    if (c.lines_above > 1) EXPECT_GE(last_page, 1u);  // it goes on on the next page
    if (c.balanced) {
      // On the last page the columns end within two rows of each other (whole rows fill each
      // column but the last), and the text after starts below them.
      float lo = 1e9f, hi = 0;
      for (int col = 0; col < 3; ++col) {
        float bottom = 0;
        for (const Seen& s : found) {
          if (s.page == last_page && s.col == col) bottom = std::max(bottom, s.y);
        }
        lo = std::min(lo, bottom), hi = std::max(hi, bottom);
      }
      EXPECT_LE(hi - lo, 2 * row_h + 0.5f);
      const auto after = para_positions(r.boxes).back();
      EXPECT_EQ(after.page, last_page);
      EXPECT_GE(after.y, hi);
      EXPECT_LE(after.y, hi + 2 * row_h);
    }
  }
}

}  // namespace pages_columns_test
