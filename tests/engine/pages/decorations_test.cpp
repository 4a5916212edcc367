// Page decorations: vertical alignment of the body, line numbers in the margin, page
// background, watermark and page borders, in their paint order, and one golden page with all of
// them.
#include <gtest/gtest.h>

#include <set>

#include "../common/golden.hpp"
#include "doc_fixture.hpp"
#include "layout/labelbox.hpp"
#include "layout/pagination.hpp"
#include "layout/paragraph.hpp"
#include "output/pages.hpp"

namespace pages_decorations_test {

using namespace doc_fixture;

namespace {

Paged paginate(const Doc& doc, const PageGeom& g) { return paginate_with_places(doc, g); }

float first_y(const std::vector<Fill>& fills) {
  for (const Fill& f : fills) {
    if (!f.segs.empty()) return f.segs.front().pts[1];
  }
  return NAN;
}

}  // namespace

TEST(LabelBox, OneRunInAnAbsoluteBox) {
  para_fixture::fonts();
  const Block b = chart::label_box("12", "Calibri", 0x030201, true, 2, 40, 10, 20, 200, 50);
  const TextBox* tb = b.get<TextBox>();
  ASSERT_TRUE(tb);
  EXPECT_TRUE(tb->x_abs && tb->y_abs);
  EXPECT_EQ(tb->x, 10);
  EXPECT_EQ(tb->h, 50);
  EXPECT_FALSE(tb->z || tb->fill || tb->line || tb->link);
  ASSERT_EQ(tb->blocks.size(), 1u);
  const Para& p = *tb->blocks[0].get<Para>();
  EXPECT_EQ(p.align, 2);
  EXPECT_EQ(p.default_tab, 225);
  EXPECT_EQ(p.style_hash, 0u);
  EXPECT_FLOAT_EQ(p.line_ratio, 1.2207f);
  ASSERT_EQ(p.runs.size(), 1u);
  EXPECT_EQ(p.runs[0].text, "12");
  EXPECT_EQ(p.runs[0].font, "Calibri");
  EXPECT_EQ(p.runs[0].family, map_font_family("Calibri"));
  EXPECT_EQ(p.runs[0].color, (Rgb{1, 2, 3}));
  EXPECT_TRUE(p.runs[0].bold);
}

TEST(Decorations, VerticalAlignment) {
  Doc doc;
  doc.header = {text_para("Đầu trang")};
  doc.body = {text_para("Một"), PageBreak{}, text_para("Hai")};
  const float lh = height_of(text_para("Một"));
  PageGeom g = small_page();
  const Paged top = paginate(doc, g);
  for (std::uint8_t mode : {1, 2}) {
    g.valign = mode;
    const Paged r = paginate(doc, g);
    ASSERT_EQ(r.pages.size(), 2u);
    const auto pos = para_positions(r.boxes);
    const auto pos0 = para_positions(top.boxes);
    const float body_top = pos0[0].y;
    const float d = (900 - (body_top + lh)) / (mode == 1 ? 2 : 1);
    EXPECT_NEAR(pos[0].y, body_top + d, 1e-2) << int(mode);
    EXPECT_NEAR(pos[1].y, body_top + d, 1e-2) << int(mode);
    // The header stays; the body moves; placement records too.
    EXPECT_EQ(first_y(r.pages[0]), first_y(top.pages[0]));
    EXPECT_NEAR(r.places[0].y, top.places[0].y + d, 1e-2);
  }
}

TEST(Decorations, LineNumbers) {
  Doc doc;
  for (int k = 0; k < 12; ++k) doc.body.push_back(text_para("Dòng"));
  doc.body.push_back(PageBreak{});
  doc.body.push_back(text_para("Dòng"));
  PageGeom g = small_page();
  const std::size_t plain0 = paginate(doc, g).pages[0].size();
  g.ln_mode = 0;
  g.ln_count_by = 5;
  g.ln_restart = 1;
  Paged r = paginate(doc, g);
  // Lines 5 and 10 on page 0 get a number: a label box each, right-aligned before the margin.
  EXPECT_GT(r.pages[0].size(), plain0);
  float max_x = 0;
  for (std::size_t k = plain0; k < r.pages[0].size(); ++k) {
    for (const Seg& s : r.pages[0][k].segs) max_x = std::max(max_x, s.kind <= 1 ? s.pts[0] : 0.0f);
  }
  EXPECT_LE(max_x, 100 - 75 + 1);
  EXPECT_GT(max_x, 100 - 75 - 60);
  // Counting on through the document, page 1's single line is line 13: no number.
  EXPECT_EQ(r.pages[1].size(), paginate(doc, small_page()).pages[1].size());
  g.ln_count_by = 1;
  g.ln_restart = 0;
  r = paginate(doc, g);
  EXPECT_GT(r.pages[1].size(), paginate(doc, small_page()).pages[1].size());
}

TEST(Decorations, BackgroundWatermarkBorderOrder) {
  Doc doc;
  doc.header = {text_para("Đầu trang")};
  doc.body = {text_para("Một")};
  PageGeom g = small_page();
  const Paged plain = paginate(doc, g);
  g.background = Rgb{250, 240, 200};
  g.watermark = std::pair<std::string_view, Rgb>{"MẬT", Rgb{200, 200, 200}};
  g.border_from = 1;
  g.border_width = 6;
  g.border_space = 0;
  g.border_color = {0, 0, 150};
  const Paged r = paginate(doc, g);
  const auto& page = r.pages[0];
  ASSERT_GT(page.size(), plain.pages[0].size() + 5);
  EXPECT_EQ(page[0].color, (Rgba{250, 240, 200, 255}));
  EXPECT_EQ(page[0].segs[2].pts[0], 1000);
  EXPECT_EQ(page[1].color, (Rgba{200, 200, 200, 255}));
  // Borders from the text with offset 0 frame the margins exactly.
  const Fill& top = page[page.size() - 4];
  EXPECT_TRUE(top.is_rule);
  EXPECT_EQ(top.color, (Rgba{0, 0, 150, 255}));
  EXPECT_EQ(top.segs[0].pts[0], 100);
  EXPECT_EQ(top.segs[0].pts[1], 100);
  EXPECT_EQ(top.segs[1].pts[0], 900);
  const Fill& right = page.back();
  EXPECT_EQ(right.segs[0].pts[0], 894);
  // Mode 2 draws no border.
  g.border_from = 2;
  EXPECT_EQ(paginate(doc, g).pages[0].size(), page.size() - 4);
}

TEST(Decorations, GoldenPage) {
  Doc doc;
  doc.header = {text_para("Đầu trang", 30)};
  for (int k = 0; k < 6; ++k) doc.body.push_back(text_para("Dòng văn bản số " + std::to_string(k + 1), 40));
  PageGeom g = small_page();
  g.valign = 1;
  g.ln_mode = 0;
  g.background = Rgb{255, 250, 235};
  g.watermark = std::pair<std::string_view, Rgb>{"BẢN NHÁP", Rgb{220, 180, 180}};
  g.border_from = 0;
  g.border_width = 8;
  g.border_space = 40;
  g.border_color = {30, 60, 150};
  para_fixture::fonts();
  auto pages = render_doc_pages(doc.parts(), g);
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 1u);
  golden::check((*pages)[0], "page-decorations.png");
}

namespace {

// Font sizes of the glyphs of the fills from index `from` on.
std::set<float> glyph_sizes(const std::vector<Fill>& fills, std::size_t from) {
  std::set<float> out;
  for (std::size_t k = from; k < fills.size(); ++k) {
    for (const GlyphMeta& g : fills[k].glyphs) out.insert(g.size);
  }
  return out;
}

}  // namespace

// Line numbers take the family and size that set most of the body's characters; the watermark is
// sized to about 1950 px wide, at most 0.3 of the page height.
TEST(Decorations, NumberAndWatermarkSizes) {
  Doc doc;
  Para a = text_para(std::string(100, 'a'), 46);
  a.runs[0].family = intern("Carlito");
  Para b = text_para(std::string(120, 'b'), 50);
  b.runs[0].family = intern("Caladea");
  for (int k = 0; k < 10; ++k) doc.body.push_back(a);
  for (int k = 0; k < 10; ++k) doc.body.push_back(b);
  PageGeom g = small_page();
  const std::size_t plain = paginate(doc, g).pages[0].size();
  g.ln_mode = 0;
  const Paged r = paginate(doc, g);
  EXPECT_EQ(glyph_sizes(r.pages[0], plain), std::set<float>{50});

  Doc one;
  one.body = {text_para("x")};
  PageGeom letter;
  letter.watermark = std::pair<std::string_view, Rgb>{"MẬT", Rgb{200, 200, 200}};
  const Paged w = paginate(one, letter);
  const float s = *glyph_sizes(w.pages[0], 0).rbegin();  // the body text is smaller
  FontContext fonts = para_fixture::fonts();
  LayoutContext ctx;
  Para probe;
  probe.runs.push_back(para_fixture::run("MẬT", 100, "Times New Roman"));
  probe.runs[0].family = map_font_family("Times New Roman");
  const auto pl = layout_para(fonts, ctx, probe, 1000000);
  ASSERT_TRUE(pl);
  EXPECT_NEAR(s, std::min(195000 / pl->layout.width, 0.3f * 3300), 0.01);
}

}  // namespace pages_decorations_test
