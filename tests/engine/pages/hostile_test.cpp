// Hostile input to pagination and page output: page numbers from a page start near the top of
// the range, page setups that are not numbers or leave no body, and non-finite coordinates in
// the PDF. Every case must end, place every block and write no broken number.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "layout/limits.hpp"
#include "doc_fixture.hpp"
#include "layout/pagemarks.hpp"
#include "layout/pagination.hpp"
#include "output/pdf_vector.hpp"

namespace pages_hostile_test {

using namespace doc_fixture;

namespace {

const std::string kLong =
    "Người Việt Nam có truyền thống hiếu học, và những bài học đầu tiên được viết bằng chữ quốc ngữ "
    "trong các trường làng của mọi miền đất nước, từ đồng bằng đến miền núi xa xôi.";

Paged paginate(const Doc& doc, const PageGeom& g) {
  para_fixture::fonts();
  Paged out;
  out.pages = render_doc_pages_geom(doc.parts(), g, &out.boxes);
  return out;
}

std::string first_text(const std::vector<Block>& blocks) { return blocks.at(0).get<Para>()->runs.at(0).text; }

}  // namespace

// A page start near the top of the range read from a file must not make a page number of
// megabytes; the repetition stops at a sane length.
TEST(Hostile, HugeNumbersStayBounded) {
  for (std::uint8_t code : {1, 2, 3, 4, 5}) EXPECT_LE(format_number(UINT32_MAX, code).size(), 3100u) << int(code);
  PageGeom g;
  g.page_start = INT32_MAX;
  g.num_format = 4;
  const auto out = subst_page_marks({text_para("\x01")}, 1000, 1, g);
  EXPECT_LE(first_text(out).size(), 1000u);
}

// A damaged page setup (margins and distances that are not numbers, a header taller than the
// page) still ends with every block placed and at least one page.
TEST(Hostile, PageSetupsThatLeaveNoBody) {
  Doc doc;
  for (int k = 0; k < 6; ++k) {
    doc.body.push_back(text_para(kLong));
    if (k % 2) doc.body.push_back(PageBreak{});
  }
  Doc tall_header = doc;
  tall_header.header.assign(40, text_para("Đầu trang"));
  struct Case {
    const char* name;
    const Doc* doc;
    PageGeom geom;
  };
  std::vector<Case> cases;
  PageGeom g = small_page();
  g.margin_left = NAN;
  g.margin_top = INFINITY;
  cases.push_back({"non-finite margins", &doc, g});
  g = small_page();
  g.margin_bottom = 2000;  // the body bottom lies above the body top
  cases.push_back({"margins wider than the page", &doc, g});
  cases.push_back({"header taller than the page", &tall_header, small_page()});
  g = small_page();
  g.page_w = g.page_h = 0;
  cases.push_back({"empty page", &doc, g});
  for (const auto& c : cases) {
    Doc d = *c.doc;
    d.header_dist = NAN;
    d.footer_dist = -INFINITY;
    d.footer = {text_para("\x01")};
    const Paged r = paginate(d, c.geom);
    EXPECT_GE(r.pages.size(), 3u) << c.name;  // the page breaks still cut pages
    EXPECT_LE(r.pages.size(), 12u) << c.name;
    EXPECT_EQ(para_positions(r.boxes).size(), 6u) << c.name;
  }
}

// Coordinates that are not numbers never reach the file: such paths and pictures are left out.
TEST(Hostile, NonFiniteGeometryWritesNoBrokenNumbers) {
  Doc doc;
  doc.body = {text_para("Một hai ba"), PageBreak{}, text_para("Bốn")};
  PageGeom g = small_page();
  g.margin_left = NAN;
  g.margin_top = INFINITY;
  const auto bytes = render_doc_pages_pdf(doc.parts(), g);
  const std::string pdf(bytes.begin(), bytes.end());
  EXPECT_EQ(pdf.find("nan"), std::string::npos);
  EXPECT_EQ(pdf.find("inf"), std::string::npos);
  EXPECT_NE(pdf.find("/Count 2"), std::string::npos);
  Fill pic;
  pic.image = std::vector<std::uint8_t>{0, 0, 0, 255};
  pic.img_w = pic.img_h = 1;
  pic.box_x = NAN;
  pic.box_w = pic.box_h = 1;
  std::vector<PdfImage> images;
  EXPECT_EQ(pdf_vector_page({pic}, 100, images).content, "");
  EXPECT_TRUE(images.empty());
}

// Every paragraph kept with the next one: each starts a chain that runs to the end of the body.
// Each block must be measured once, not once per chain.
TEST(Hostile, KeepWithNextEverywhere) {
  Doc doc;
  Para empty = text_para("");
  empty.keep_next = true;
  Para word = text_para("x");
  word.keep_next = true;
  for (int k = 0; k < 3000; ++k) doc.body.push_back(k % 2 ? empty : word);
  const std::uint64_t before = dadedi_zod::limits::paragraph_layouts();
  const Paged r = paginate(doc, small_page());
  const std::uint64_t layouts = dadedi_zod::limits::paragraph_layouts() - before;
  EXPECT_EQ(para_positions(r.boxes).size(), 3000u);
  // About two layouts a paragraph (measured, then placed); once per chain would be millions.
  EXPECT_LT(layouts, 30000u);
}

namespace {

Table grid(int rows, int cols, const std::string& text) {
  Table t;
  t.has_borders = true;
  t.header_rows = 1;
  for (int r = 0; r < rows; ++r) {
    std::vector<Cell> row(cols);
    for (Cell& c : row) c.blocks = {text_para(text)};
    t.rows.push_back(std::move(row));
  }
  return t;
}

std::uint64_t rows_placed(const std::vector<BlockPlace>& places, std::uint64_t block) {
  std::uint64_t next = 0;
  for (const auto& p : places) {
    if (p.block != block || !p.rows) continue;
    EXPECT_EQ(p.rows->first, next);
    next = p.rows->second;
  }
  return next;
}

}  // namespace

// Tables and paragraphs that break across pages end on every page setup: very long tables, rows
// taller than the page, many columns, pages without a body. Every row is placed exactly once.
TEST(Hostile, BreakingAlwaysEnds) {
  std::string tall_text;
  for (int k = 0; k < 80; ++k) tall_text += "Dòng " + std::to_string(k) + "\n";
  Table tall = grid(3, 2, "x");
  tall.rows[1][0].blocks = {text_para(tall_text)};
  Table fixed_tall = tall;
  fixed_tall.exact_rows = true;
  Table tagged_tall = tall;
  tagged_tall.tag = {1, 1, 1};
  PageGeom zero = small_page();
  zero.page_h = 0;
  PageGeom flat = small_page();
  flat.margin_top = 500;
  flat.margin_bottom = 500;
  struct Case {
    const char* name;
    std::vector<Block> body;
    PageGeom geom;
    std::uint64_t rows;
    std::size_t max_pages;
  };
  const std::vector<Case> cases = {
      {"10,000 rows", {grid(10000, 2, "ô")}, small_page(), 10000, 1000},
      {"row taller than the page", {tall}, small_page(), 3, 10},
      {"exact row taller than the page", {fixed_tall}, small_page(), 3, 10},
      {"unbreakable row below a header", {tagged_tall}, small_page(), 3, 10},
      {"255 columns", {grid(40, 255, "ô")}, small_page(), 40, 100},
      {"zero-height page", {grid(30, 3, "ô"), text_para(tall_text)}, zero, 30, 400},
      {"no body", {tall, text_para(tall_text)}, flat, 3, 400},
  };
  for (const auto& c : cases) {
    Doc doc;
    doc.body = c.body;
    para_fixture::fonts();
    std::vector<ClusterBox> boxes;
    std::vector<BlockPlace> places;
    const auto pages = render_doc_pages_geom_inner(doc.parts(), c.geom, &boxes, 1, &places);
    EXPECT_EQ(rows_placed(places, 0), c.rows) << c.name;
    EXPECT_GE(pages.size(), 1u) << c.name;
    EXPECT_LE(pages.size(), c.max_pages) << c.name;
    for (const auto& b : boxes) ASSERT_LT(b.page, pages.size()) << c.name;
  }
}

// A column section on pages without a body, and columns wider than the page.
TEST(Hostile, ColumnSectionsEnd) {
  Columns many;
  many.count = 255;
  many.gap = 1e30f;
  Columns narrow;
  narrow.count = 3;
  narrow.gap = -1e6f;
  PageGeom zero = small_page();
  zero.page_h = 0;
  for (const Columns& marker : {many, narrow}) {
    for (const PageGeom& g : {small_page(), zero}) {
      Doc doc;
      for (int k = 0; k < 50; ++k) doc.body.push_back(text_para(kLong));
      doc.body.push_back(marker);
      const Paged r = paginate(doc, g);
      EXPECT_EQ(para_positions(r.boxes).size(), 50u);
      EXPECT_LE(r.pages.size(), 60u);
    }
  }
}

}  // namespace pages_hostile_test
