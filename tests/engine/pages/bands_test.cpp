// Header and footer bands: the body area they leave (header distance and space after, the
// footer probe and its switch), the page variants, marks laid out per page, and the trace.
#include <gtest/gtest.h>

#include "doc_fixture.hpp"
#include "layout/bands.hpp"
#include "layout/pagemarks.hpp"

namespace pages_bands_test {

using namespace doc_fixture;

namespace {

// Bands of a pass over the document, with the thread's embedded-font context.
struct Bands {
  Bands(const Doc& doc, const PageGeom& g, std::uint64_t total = 1)
      : parts(doc.parts()), geom(g), fonts(para_fixture::fonts()), bands(fonts, ctx, parts, geom, total) {}
  DocParts parts;
  PageGeom geom;
  FontContext fonts;
  LayoutContext ctx;
  PageBands bands;
};

PageGeom letter() {
  PageGeom g;  // 2550 × 3300
  g.margin_left = g.margin_right = 250;
  g.margin_top = g.margin_bottom = 300;
  return g;
}

}  // namespace

TEST(Bands, NoHeaderNoFooter) {
  Doc doc;
  Bands b(doc, letter());
  for (std::uint64_t n : {0, 1, 2}) {
    EXPECT_EQ(b.bands.stored(n).body_top, 300);
    EXPECT_EQ(b.bands.stored(n).body_bottom, 3000);
    EXPECT_TRUE(b.bands.stored(n).fills.empty());
  }
  EXPECT_EQ(b.bands.fill_counts(3), (std::vector<std::size_t>{0, 0, 0}));
}

TEST(Bands, HeaderPushesTheBodyDown) {
  Para tall = text_para("Tiêu đề");
  tall.space_after = 40;
  const float h = height_of(tall, 2050);
  Para blank = text_para(" ");
  blank.space_after = 40;
  Path trailing;
  trailing.segs = {{0, {0, 0}}, {1, {10, 0}}, {1, {10, 10}}, {3, {}}};
  struct Case {
    float dist;
    std::vector<Block> header;
    float top;
  };
  const std::vector<Case> cases = {
      {280, {tall}, 280 + h + 40},
      {-50, {tall}, 300},           // a negative distance counts as 0, the margin wins
      {280, {tall, trailing}, 280 + h + 40},  // a trailing path does not change the paragraph taken
      {280, {blank}, std::max(300.0f, 280 + height_of(blank, 2050))},  // nothing drawn: no space after
  };
  for (const auto& c : cases) {
    Doc doc;
    doc.header = c.header;
    doc.header_dist = c.dist;
    Bands b(doc, letter());
    EXPECT_NEAR(b.bands.stored(0).body_top, c.top, 1e-3) << c.dist;
    EXPECT_EQ(b.bands.stored(0).body_bottom, 3000);
  }
}

TEST(Bands, FooterProbe) {
  const Para line = text_para("Chân trang");
  const float fh = height_of(line, 2050);
  Doc doc;
  doc.footer_dist = 100;
  doc.footer = {line};
  // Measured: a footer taller than the bottom margin raises the body bottom.
  Doc tall = doc;
  tall.footer = {line, line, line, line, line};
  Bands t(tall, letter());
  EXPECT_NEAR(t.bands.stored(0).body_bottom, 3200 - 5 * fh, 1e-2);

  // Empty paragraphs around the content are drawn but do not count in the height.
  Doc padded = tall;
  padded.footer = {text_para(""), line, line, line, line, line, text_para(" ")};
  Bands p(padded, letter());
  EXPECT_NEAR(p.bands.stored(0).body_bottom, t.bands.stored(0).body_bottom, 1e-3);

  // The switch assumes 125 px: the footer top is 3075 and the margin keeps the body at 3000.
  {
    Env off("FOOTPROBE_OFF", "");
    Bands b(tall, letter());
    EXPECT_EQ(b.bands.stored(0).body_bottom, 3000);
  }
  // A footer taller than the page still starts at the body top.
  Doc huge = doc;
  huge.footer.assign(80, line);
  Bands h(huge, letter());
  EXPECT_EQ(h.bands.stored(0).body_bottom, 300);
}

TEST(Bands, VariantsByPageIndex) {
  Doc doc;
  doc.header = {text_para("Mặc định")};
  doc.footer = {text_para("Chân")};
  Bands plain(doc, letter());
  EXPECT_TRUE(same_fills(plain.bands.stored(0).fills, plain.bands.stored(1).fills));

  // A first-page header alone keeps the default footer on the first page.
  Doc first = doc;
  first.first_header = {text_para("Trang đầu")};
  Bands f(first, letter());
  EXPECT_FALSE(same_fills(f.bands.stored(0).fills, f.bands.stored(1).fills));
  EXPECT_TRUE(same_fills(f.bands.stored(0).fills, f.bands.layout(&first.first_header, &doc.footer, 1).fills));
  EXPECT_EQ(f.bands.lists(0).second, f.parts.footer);

  // Even pages are the odd indices.
  Doc even = doc;
  even.even_header = {text_para("Chẵn")};
  Bands e(even, letter());
  const auto& def = e.bands.stored(2);
  for (std::uint64_t n : {1, 3, 5}) EXPECT_NE(&e.bands.stored(n), &def) << n;
  EXPECT_EQ(&e.bands.stored(4), &def);
  EXPECT_EQ(e.bands.lists(3).first, e.parts.even_header);
  EXPECT_EQ(e.bands.lists(3).second, e.parts.footer);
}

TEST(Bands, MarksAreLaidOutPerPage) {
  Doc doc;
  doc.footer = {text_para("Trang \x01/\x02")};
  Bands b(doc, letter(), 7);
  EXPECT_TRUE(b.bands.has_marks());
  Doc literal;
  literal.footer = {text_para("Trang 3/7")};
  Bands l(literal, letter());
  EXPECT_TRUE(same_fills(b.bands.fills_for_page(2), l.bands.stored(2).fills));
  EXPECT_FALSE(same_fills(b.bands.fills_for_page(1), l.bands.stored(1).fills));
  // Stored bands use page 1 (page 2 for the even band).
  Doc one;
  one.footer = {text_para("Trang 1/7")};
  Bands o(one, letter());
  EXPECT_TRUE(same_fills(b.bands.stored(2).fills, o.bands.stored(2).fills));
  EXPECT_EQ(b.bands.fill_counts(3).size(), 3u);
}

TEST(Bands, Trace) {
  Doc doc;
  Env t("DBG_BAND", "");
  testing::internal::CaptureStderr();
  Bands b(doc, letter());
  // Default and first-page bands (the first is a copy, laid out once).
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "BAND top=300.0 bottom=3000.0 page_bottom=3000.0\n");
}

}  // namespace pages_bands_test
