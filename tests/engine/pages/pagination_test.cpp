// Pagination: page and section breaks, overflow and the space before at a page top, keep-with-
// next chains, contextual spacing, blocks taller than a page, path blocks, placement records,
// page-number marks in footers and body with the two-pass count, first-page headers, traces.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "doc_fixture.hpp"
#include "layout/pagination.hpp"
#include "layout/paragraph.hpp"

namespace pages_pagination_test {

using namespace doc_fixture;

namespace {

Paged paginate(const Doc& doc, const PageGeom& g = small_page()) {
  para_fixture::fonts();
  Paged out;
  out.pages = render_doc_pages_geom(doc.parts(), g, &out.boxes);
  return out;
}


const std::string kLong =
    "Người Việt Nam có truyền thống hiếu học, và những bài học đầu tiên được viết bằng chữ quốc ngữ "
    "trong các trường làng của mọi miền đất nước, từ đồng bằng đến miền núi xa xôi.";

float line_h() { return height_of(text_para("Một")); }

// The greatest move-point y of the page's fills.
float lowest_start(const std::vector<Fill>& fills) {
  float y = -1e30f;
  for (const Fill& f : fills) {
    for (const Seg& s : f.segs) {
      if (s.kind == 0) y = std::max(y, s.pts[1]);
    }
  }
  return y;
}

}  // namespace

TEST(Pagination, BreaksStartPages) {
  const Block p = text_para("Một");
  Para before = text_para("Hai");
  before.page_break_before = true;
  struct Case {
    const char* name;
    std::vector<Block> body;
    std::vector<std::uint64_t> para_pages;
    std::size_t pages;
  };
  const std::vector<Case> cases = {
      {"empty body", {}, {}, 1},
      {"page break", {p, PageBreak{}, p}, {0, 1}, 2},
      {"page break last", {p, PageBreak{}}, {0}, 2},
      {"page breaks on empty pages", {PageBreak{}, PageBreak{}}, {}, 3},
      {"section break", {p, Columns{}, PageBreak{}, p}, {0, 1}, 2},
      {"continuous section", {p, Columns{}, p}, {0, 0}, 1},
      {"column break in one column", {p, ColumnBreak{}, p}, {0, 1}, 2},
      {"break before, mid-page", {p, before}, {0, 1}, 2},
      {"break before, at the top", {before, p}, {0, 0}, 1},
  };
  for (const auto& c : cases) {
    Doc doc;
    doc.body = c.body;
    const Paged r = paginate(doc);
    EXPECT_EQ(r.pages.size(), c.pages) << c.name;
    EXPECT_EQ(para_pages(r.boxes), c.para_pages) << c.name;
  }
  // Without header or footer, a page made by a final break holds nothing.
  Doc doc;
  doc.body = {p, PageBreak{}};
  EXPECT_TRUE(paginate(doc).pages.back().empty());
}

TEST(Pagination, OverflowDropsSpaceBeforeAtTheTop) {
  Para p = text_para("Đoạn văn");
  p.space_before = 20;
  const float lh = line_h();
  Doc doc;
  doc.body.assign(30, p);
  const Paged r = paginate(doc);
  const auto pos = para_positions(r.boxes);
  ASSERT_EQ(pos.size(), 30u);
  ASSERT_GT(r.pages.size(), 1u);
  EXPECT_NEAR(pos[0].y, 120, 1e-3);  // the first paragraph of the document keeps its space before
  for (std::size_t k = 1; k < pos.size(); ++k) {
    EXPECT_LE(pos[k].y + lh, 900 + 1e-3) << k;
    if (pos[k].page != pos[k - 1].page) {
      EXPECT_EQ(pos[k].page, pos[k - 1].page + 1);
      EXPECT_NEAR(pos[k].y, 100, 1e-3) << k;  // moved: no space before at the top of the page
      EXPECT_GT(pos[k - 1].y + lh + 20 + lh, 900) << "moved although it fitted";
    } else {
      EXPECT_NEAR(pos[k].y, pos[k - 1].y + lh + 20, 1e-3);
    }
  }
}

TEST(Pagination, KeepWithNext) {
  const float lh = line_h();
  const int room = static_cast<int>(800 / lh);
  Para heading = text_para("Chương 1");
  heading.keep_next = true;
  const Para body = text_para(kLong);
  ASSERT_GT(height_of(body), 3 * lh);
  auto doc_with = [&](int fillers, std::vector<Block> tail) {
    Doc d;
    d.body.assign(fillers, text_para("Đệm"));
    d.body.insert(d.body.end(), tail.begin(), tail.end());
    return d;
  };
  // One line of room left: the heading alone fits, with two lines of its paragraph it does not.
  {
    const Paged r = paginate(doc_with(room - 1, {heading, body}));
    const auto pages = para_pages(r.boxes);
    EXPECT_EQ(pages[room - 1], 1u);
    EXPECT_EQ(pages[room], 1u);
    EXPECT_NEAR(para_positions(r.boxes)[room - 1].y, 100, 1e-3);
  }
  // A heading moved on by its chain stands at the top of the new page: its space before falls
  // away there.
  {
    Para spaced = heading;
    spaced.space_before = 40;
    const Paged r = paginate(doc_with(room - 1, {spaced, body}));
    EXPECT_EQ(para_pages(r.boxes)[room - 1], 1u);
    EXPECT_NEAR(para_positions(r.boxes)[room - 1].y, 100, 1e-3);
  }
  // Without keep-with-next the heading stays behind.
  {
    Para loose = heading;
    loose.keep_next = false;
    const auto pages = para_pages(paginate(doc_with(room - 1, {loose, body})).boxes);
    EXPECT_EQ(pages[room - 1], 0u);
    EXPECT_EQ(pages[room], 1u);
  }
  // A chain taller than a page body never moves.
  {
    std::vector<Block> chain(room + 2, heading);
    chain.push_back(body);
    const auto pages = para_pages(paginate(doc_with(room - 1, chain)).boxes);
    EXPECT_EQ(pages[room - 1], 0u);
  }
  // The move is traced.
  {
    Env t("DBG_SPLIT", "");
    testing::internal::CaptureStderr();
    (void)paginate(doc_with(room - 1, {heading, body}));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("keep-unit MOVES at \"Chương 1\" unit_h=", 0), 0u) << err;
    EXPECT_NE(err.find(fmt::format(" y={:.0f}\n", 100 + (room - 1) * lh)), std::string::npos) << err;
  }
}

TEST(Pagination, ContextualSpacing) {
  const float lh = line_h();
  struct Case {
    bool same_style, first_ctx, second_ctx;
    float gap;
  };
  const std::vector<Case> cases = {
      {false, true, true, 40}, {true, true, true, 0},    {true, true, false, 40},
      {true, false, true, 30}, {true, false, false, 40},
  };
  for (const auto& c : cases) {
    Para a = text_para("Một");
    a.space_after = 30;
    a.contextual = c.first_ctx;
    Para b = text_para("Hai");
    b.space_before = 40;
    b.contextual = c.second_ctx;
    if (!c.same_style) b.style_hash = style_hash("Heading1");
    Doc doc;
    doc.body = {a, b};
    const auto pos = para_positions(paginate(doc).boxes);
    ASSERT_EQ(pos.size(), 2u);
    EXPECT_NEAR(pos[1].y - (pos[0].y + lh), c.gap, 1e-3) << c.same_style << c.first_ctx << c.second_ctx;
  }
}

// A paragraph taller than a page is broken across pages: every line lands inside some page's
// body, and the document ends with every block placed.
TEST(Pagination, BlocksTallerThanAPage) {
  std::string text;
  for (int k = 0; k < 6; ++k) text += kLong + " ";
  const Para tall = text_para(text);
  // Between two and three page bodies tall.
  ASSERT_GT(height_of(tall), 1600);
  ASSERT_LT(height_of(tall), 2400);
  Para kept = tall;
  kept.keep_lines = true;
  const Block p = text_para("Sau");
  struct Case {
    std::vector<Block> body;
    std::vector<std::uint64_t> starts;  // page of each paragraph's first line
    std::size_t pages;
  };
  const std::vector<Case> cases = {
      {{tall, p}, {0, 2}, 3},
      {{p, tall, p}, {0, 0, 2}, 3},
      {{tall, tall, tall}, {0, 2, 4}, 8},
      // Moved to a fresh page first; a keep-lines paragraph taller than a page still breaks.
      {{p, kept, p}, {0, 1, 3}, 4},
  };
  for (const auto& c : cases) {
    Doc doc;
    doc.body = c.body;
    const Paged r = paginate(doc);
    EXPECT_EQ(para_pages(r.boxes), c.starts);
    EXPECT_EQ(r.pages.size(), c.pages);
    for (const auto& page : r.pages) {
      EXPECT_LE(lowest_start(page), 902);
      for (const Fill& f : page) {
        for (const GlyphMeta& g : f.glyphs) EXPECT_LE(g.seg_end, f.segs.size());
      }
    }
    std::size_t clusters = 0;
    for (const auto& b : r.boxes) {
      if (b.text.empty() || is_marker(b)) continue;
      ++clusters;
      EXPECT_GE(b.y, 100 - 1e-3);
      EXPECT_LE(b.y + b.h, 900 + 1e-3);
    }
    EXPECT_GT(clusters, 0u);
  }
}

TEST(Pagination, ClipKeepsGlyphRecordsInStep) {
  Fill f;
  f.segs = {{0, {0, 10}}, {1, {5, 10}}, {4, {}}, {0, {0, 50}}, {1, {5, 50}}, {4, {}}, {0, {0, 20}}, {4, {}}};
  f.glyphs = {{1, 0, 10, 0, 0, 0, 3, 7}, {1, 0, 10, 0, 0, 3, 6, 8}, {1, 0, 10, 0, 0, 6, 8, 9}};
  Fill below;
  below.segs = {{0, {0, 40}}, {1, {1, 40}}};
  Fill image;
  image.image = std::vector<std::uint8_t>(4, 255);
  image.img_w = image.img_h = 1;
  image.box_y = 33;
  std::vector<Fill> fills = {f, below, image};
  clip_fills_bottom(fills, 30);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].segs.size(), 5u);
  ASSERT_EQ(fills[0].glyphs.size(), 2u);
  EXPECT_EQ(fills[0].glyphs[0].glyph, 7);
  EXPECT_EQ(fills[0].glyphs[1].glyph, 9);
  EXPECT_EQ(fills[0].glyphs[1].seg_start, 3u);
  EXPECT_EQ(fills[0].glyphs[1].seg_end, 5u);
}

TEST(Pagination, PathBlocksStayWhereTheyAre) {
  Path path;
  path.segs = {{0, {10, 20}}, {1, {30, 20}}, {1, {30, 40}}, {3, {}}};
  path.color = {1, 2, 3, 255};
  Doc doc;
  doc.body = {text_para("Một"), PageBreak{}, path};
  const Paged r = paginate(doc);
  ASSERT_EQ(r.pages.size(), 2u);
  ASSERT_EQ(r.pages[1].size(), 1u);
  const Fill& f = r.pages[1][0];
  EXPECT_TRUE(f.is_rule && f.even_odd);
  EXPECT_EQ(f.stroke, 0);
  EXPECT_EQ(f.color, path.color);
  ASSERT_EQ(f.segs.size(), 4u);
  EXPECT_EQ(f.segs[0].pts[1], 20);
  EXPECT_EQ(f.segs[3].kind, 4u);
}

TEST(Pagination, PlacementRecordsAndHitBoxes) {
  Para first = text_para("Một");
  first.space_before = 20;
  Doc doc;
  doc.body = {first, text_para("Hai"), PageBreak{}, Path{}, text_para(kLong)};
  const Paged r = paginate_with_places(doc);
  const float lh = line_h();
  ASSERT_EQ(r.places.size(), 3u);
  const std::vector<std::tuple<std::uint64_t, std::uint64_t, float>> want = {
      {0, 0, 100}, {1, 0, 120 + lh}, {4, 1, 100}};
  for (std::size_t k = 0; k < want.size(); ++k) {
    const auto& [block, page, y] = want[k];
    EXPECT_EQ(r.places[k].block, block);
    EXPECT_EQ(r.places[k].page, page);
    EXPECT_NEAR(r.places[k].y, y, 1e-3);
    EXPECT_EQ(r.places[k].x, 100);
    EXPECT_EQ(r.places[k].width, 800);
    EXPECT_FALSE(r.places[k].rows);
    EXPECT_TRUE(r.places[k].windows.empty());
  }
  // Every box carries its page and lies on it.
  bool second_page = false;
  for (const auto& b : r.boxes) {
    ASSERT_LT(b.page, r.pages.size());
    EXPECT_GE(b.y, 100 - 1e-3);
    EXPECT_LE(b.y + b.h, 900);
    second_page |= b.page == 1 && !b.text.empty() && !is_marker(b);
  }
  EXPECT_TRUE(second_page);
}

TEST(Pagination, PageNumbersInFooterAndBody) {
  Doc doc;
  for (int k = 0; k < 7; ++k) {
    if (k) doc.body.push_back(PageBreak{});
    doc.body.push_back(text_para(k == 2 ? "Trang \x01 thân" : "Nội dung"));
  }
  doc.footer = {text_para("Trang \x01/\x02")};
  const Paged r = paginate(doc);
  ASSERT_EQ(r.pages.size(), 7u);

  // Each page equals the same document with the numbers written out.
  for (std::size_t page : {0, 1, 2, 6}) {
    Doc literal = doc;
    literal.footer = {text_para(fmt::format("Trang {}/7", page + 1))};
    literal.body[4] = text_para("Trang 3 thân");
    const Paged l = paginate(literal);
    EXPECT_TRUE(same_fills(r.pages[page], l.pages[page])) << page;
  }
  // Without a page-count mark there is one pass: the count stays 1 in the only pass.
  Doc no_count = doc;
  no_count.footer = {text_para("Trang \x01")};
  Doc literal = no_count;
  literal.footer = {text_para("Trang 2")};
  EXPECT_TRUE(same_fills(paginate(no_count).pages[1], paginate(literal).pages[1]));
  // The inner pass alone uses the total it is given.
  para_fixture::fonts();
  const auto inner = render_doc_pages_geom_inner(doc.parts(), small_page(), nullptr, 1, nullptr);
  Doc one = doc;
  one.footer = {text_para("Trang 2/1")};
  one.body[4] = text_para("Trang 3 thân");
  EXPECT_TRUE(same_fills(inner[1], paginate(one).pages[1]));
}

TEST(Pagination, FirstPageHeaderOnlyWhenAsked) {
  Doc doc;
  doc.body = {text_para("Một"), PageBreak{}, text_para("Một")};
  doc.header = {text_para("Đầu trang")};
  const Paged plain = paginate(doc);
  ASSERT_EQ(plain.pages.size(), 2u);
  EXPECT_TRUE(same_fills(plain.pages[0], plain.pages[1]));

  Doc first = doc;
  first.first_header = {text_para("Trang bìa")};
  const Paged f = paginate(first);
  EXPECT_FALSE(same_fills(f.pages[0], f.pages[1]));
  EXPECT_TRUE(same_fills(f.pages[1], plain.pages[1]));
}

TEST(Pagination, PlacementTrace) {
  Doc doc;
  doc.body = {text_para("Một \"hai\" ba bốn năm sáu")};
  Env t("DBG_Y", "");
  testing::internal::CaptureStderr();
  (void)paginate(doc);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            fmt::format("place \"Một \\\"hai\\\" ba b\" y=100.0 h={:.1f} extra=0.0\n",
                        height_of(text_para("Một \"hai\" ba bốn năm sáu"))));
}

// A spacer paragraph exactly `h` px tall.
static Para spacer(float h) {
  Para p = text_para("Đệm");
  p.line_height = LineHeight{h, 1};
  return p;
}

// The page-number mark shows the page a paragraph is drawn on, also when pagination moves it
// there (it does not fit, a break before it, a keep-with-next chain).
TEST(PaginationFaults, PageMarkOfAMovedParagraph) {
  Para breaks = text_para("Trang \x01");
  breaks.page_break_before = true;
  Para kept = text_para("Trang \x01");
  kept.keep_next = true;
  struct Case {
    const char* name;
    std::vector<Block> body;
  };
  const std::vector<Case> cases = {
      {"does not fit", {spacer(780), text_para("Trang \x01")}},
      {"break before", {text_para("Một"), breaks}},
      {"keep chain", {spacer(700), kept, text_para(kLong)}},
  };
  for (const auto& c : cases) {
    Doc doc;
    doc.body = c.body;
    const Paged r = paginate(doc);
    ASSERT_EQ(r.pages.size(), 2u) << c.name;
    Doc literal = doc;
    for (Block& b : literal.body) {
      Para* p = b.get<Para>();
      if (p && p->runs[0].text == "Trang \x01") p->runs[0].text = "Trang 2";
    }
    EXPECT_TRUE(same_fills(r.pages[1], paginate(literal).pages[1])) << c.name;
  }
}

// A paragraph with a break before it and contextual spacing after one of its own style starts
// at the body top, not above it in the header.
TEST(PaginationFaults, BodyTopIsAFloor) {
  Para a = text_para("Một");
  a.contextual = true;
  Para b = text_para("Hai");
  b.space_before = 40;
  b.contextual = true;
  b.page_break_before = true;
  Doc doc;
  doc.body = {a, b};
  const auto pos = para_positions(paginate(doc).boxes);
  ASSERT_EQ(pos.size(), 2u);
  EXPECT_EQ(pos[1].page, 1u);
  EXPECT_NEAR(pos[1].y, 100, 1e-3);
}

// With 1.5 line spacing, the keep-with-next test takes the second line's full height: a heading
// whose paragraph (kept whole) moves must move with it.
TEST(PaginationFaults, KeepWithNextCountsTheWholeLine) {
  para_fixture::fonts();
  Para heading = text_para("Chương");
  heading.keep_next = true;
  Para body = text_para("Một hai ba bốn năm sáu bảy tám chín mười mười một mười hai mười ba mười bốn "
                        "mười lăm mười sáu mười bảy");
  body.line_mult = 1.5f;
  body.keep_lines = true;
  FontContext fonts = font_context();
  LayoutContext ctx;
  const auto pl = layout_para(fonts, ctx, body, 800);
  ASSERT_TRUE(pl);
  ASSERT_GE(pl->layout.lines.size(), 3u);
  const auto& second = pl->layout.lines[1];
  const float hh = height_of(heading);
  // Room for the heading and the second line's ink, but not for its whole line.
  const float room = hh + (second.baseline + second.descent + second.bottom) / 2;
  Doc doc;
  doc.body = {spacer(800 - room), heading, body};
  const auto pages = para_pages(paginate(doc).boxes);
  EXPECT_EQ(pages, (std::vector<std::uint64_t>{0, 1, 1}));
}

// A keep-with-next heading goes with its paragraph when the paragraph would move whole (its cut
// would leave too few lines on the next page, or it may not be broken), though its first two
// lines fit below the heading; it stays when the paragraph is broken there.
TEST(PaginationFaults, KeepWithNextFollowsAParagraphThatMovesWhole) {
  para_fixture::fonts();
  Para heading = text_para("Chương");
  heading.keep_next = true;
  const float hh = height_of(heading);
  FontContext fonts = font_context();
  LayoutContext ctx;
  const auto pl = layout_para(fonts, ctx, text_para(kLong), 800);
  ASSERT_TRUE(pl);
  const std::size_t n = pl->layout.lines.size();
  ASSERT_GE(n, 4u);
  const auto ink_bottom = [&](std::size_t j) {
    const auto& line = pl->layout.lines[j];
    return line.baseline + line.descent;
  };
  struct Case {
    const char* name;
    std::size_t fitting;  // lines of the paragraph with room below the heading
    bool widow_control, keep_lines;
    std::uint64_t heading_page, body_page;
  };
  const std::vector<Case> cases = {
      {"one line would go on alone", n - 1, true, false, 1, 1},
      {"broken two and more", 2, true, false, 0, 0},
      {"no widow control, broken", n - 1, false, false, 0, 0},
      {"keep lines", n - 1, false, true, 1, 1},
  };
  for (const Case& c : cases) {
    Para body = text_para(kLong);
    body.widow_control = c.widow_control;
    body.keep_lines = c.keep_lines;
    const float room = hh + (ink_bottom(c.fitting - 1) + ink_bottom(c.fitting)) / 2;
    Doc doc;
    doc.body = {spacer(800 - room), heading, body};
    const auto pages = para_pages(paginate(doc).boxes);
    EXPECT_EQ(pages, (std::vector<std::uint64_t>{0, c.heading_page, c.body_page})) << c.name;
  }
}

}  // namespace pages_pagination_test
