// Pages laid out once and kept compact: painted from the outline cache they are the pixels of the
// full drawing, page for page, on real documents (LibreOffice's own packages with tables, text
// boxes, columns, footnotes and fields; pandoc's long report; a split paragraph and vertical
// alignment built here); a kept page holds a small part of the outline segments; pages painted
// ahead come back the same and stay bounded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../docx/docx_fixtures.hpp"
#include "doc_fixture.hpp"
#include "docx/body.hpp"
#include "docx/loader.hpp"
#include "layout/glyph_cache.hpp"
#include "layout/page_keep.hpp"
#include "output/page_set.hpp"
#include "output/pages.hpp"
#include "zaza/raster/codec.hpp"

using namespace doc_fixture;

namespace {

// Every page of the set decoded from its PNG equals the full drawing painted directly.
void expect_same_pages(const DocParts& parts, const PageGeom& geom, const std::string& what) {
  auto full = render_doc_pages(parts, geom);
  ASSERT_TRUE(full) << what << ": " << full.error();
  auto set = PageSet::lay_out(parts, geom, nullptr);
  ASSERT_TRUE(set) << what << ": " << set.error();
  ASSERT_EQ((*set)->page_count(), full->size()) << what;
  for (std::uint64_t k = 0; k < full->size(); ++k) {
    auto png = (*set)->take_png(k);
    ASSERT_TRUE(png) << what << " page " << k;
    auto img = zaza::raster::decode(*png);
    ASSERT_TRUE(img) << what << " page " << k;
    EXPECT_EQ(img->rgba, (*full)[k].pixels) << what << " page " << k;
  }
}

std::uint64_t seg_count(const Pages& pages) {
  std::uint64_t n = 0;
  for (const auto& page : pages) {
    for (const Fill& f : page) n += f.segs.size();
  }
  return n;
}

Doc split_and_table() {
  Doc doc;
  std::string words;
  for (int k = 0; k < 120; ++k) words += "chữ Việt có dấu " + std::to_string(k) + " ";
  doc.body.push_back(text_para(words, 40));  // broken across pages
  Table t;
  t.col_widths = {400, 400};
  for (int r = 0; r < 12; ++r) {
    std::vector<Cell> row;
    for (int c = 0; c < 2; ++c) {
      Cell cell;
      cell.blocks.push_back(text_para("Ô " + std::to_string(r) + "." + std::to_string(c), 40));
      row.push_back(std::move(cell));
    }
    t.rows.push_back(std::move(row));
  }
  doc.body.push_back(std::move(t));
  doc.header = {text_para("Đầu trang \x01", 30)};
  doc.footer = {text_para("Trang \x01/\x02", 30)};
  return doc;
}

}  // namespace

TEST(PageSet, CompactPagesPaintTheFullDrawing) {
  for (const char* name : {"lo_page_and_section_breaks.docx", "lo_business_letter_template.docx", "lo_agenda_template.docx"}) {
    const auto bytes = docx_test::read_file(std::string(ZAZA_FIXTURES) + "/docx/" + name);
    ASSERT_TRUE(bytes) << name;
    docx::LoadedDoc doc = docx::load_doc(*bytes, docx::kModeBody);
    expect_same_pages(docx::doc_parts(doc), doc.geom, name);
  }
  std::string report;
  for (int c = 1; c <= 4; ++c) {
    report += "# Chương " + std::to_string(c) + "\n\n";
    for (int p = 0; p < 6; ++p) report += "Đoạn văn **đậm** và *nghiêng* của chương, đủ dài để xuống dòng nhiều lần trong trang. \n\n";
    report += "- mục một\n- mục hai\n\n| A | B |\n|---|---|\n| 1 | 2 |\n\n";
  }
  const docx_test::Bytes pandoc = docx_test::pandoc_docx(report, "page_set_report");
  ASSERT_FALSE(pandoc.empty()) << "pandoc is needed";
  docx::LoadedDoc doc = docx::load_doc(pandoc, docx::kModeBody);
  expect_same_pages(docx::doc_parts(doc), doc.geom, "pandoc report");

  const Doc built = split_and_table();
  PageGeom g = small_page();
  expect_same_pages(built.parts(), g, "split paragraph and table");
  g.valign = 1;  // pages moved after they were finished
  expect_same_pages(built.parts(), g, "centred pages");
}

TEST(PageSet, KeptPagesLeaveTheirOutlinesToTheCache) {
  const Doc built = split_and_table();
  const PageGeom g = small_page();
  const Pages full = render_doc_pages_geom(built.parts(), g, nullptr);
  Pages compact;
  {
    const CompactPagesScope scope;
    compact = render_doc_pages_geom(built.parts(), g, nullptr);
  }
  ASSERT_EQ(compact.size(), full.size());
  ASSERT_GT(full.size(), 1u);
  // Text pages keep a small part of their segments; each fill draws back to the full one.
  EXPECT_LT(seg_count(compact) * 5, seg_count(full));
  for (std::size_t k = 0; k < full.size(); ++k) {
    ASSERT_EQ(compact[k].size(), full[k].size()) << k;
    for (std::size_t i = 0; i < full[k].size(); ++i) {
      Fill f = compact[k][i];
      expand_fill(f);
      EXPECT_EQ(f.segs.size(), full[k][i].segs.size()) << k << "/" << i;
      EXPECT_FALSE(f.lazy);
    }
  }
  // A fill moved after it was made compact is drawn back first, then moved.
  std::vector<Fill> moved = compact[0];
  std::vector<Fill> want = full[0];
  shift_fills(moved, 12.5f);
  shift_fills(want, 12.5f);
  auto a = rasterize(moved, 1000, 1000), b = rasterize(want, 1000, 1000);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
}

TEST(PageSet, PagesPaintedAheadAreTheSameAndBounded) {
  const Doc built = split_and_table();
  const PageGeom g = small_page();
  auto set = PageSet::lay_out(built.parts(), g, nullptr);
  ASSERT_TRUE(set);
  const std::uint64_t n = (*set)->page_count();
  std::vector<std::vector<std::uint8_t>> direct;
  for (std::uint64_t k = 0; k < n; ++k) direct.push_back(*(*set)->take_png(k));
  (*set)->paint_ahead(0, 1000);
  EXPECT_LE((*set)->pending(), PageSet::kKeptAhead);
  (*set)->settle();
  for (std::uint64_t k = 0; k < n; ++k) EXPECT_EQ(*(*set)->take_png(k), direct[k]) << k;
  EXPECT_EQ((*set)->pending(), 0u);
  EXPECT_FALSE((*set)->take_png(n));
  // Cancelled: nothing more is kept.
  (*set)->cancel();
  (*set)->paint_ahead(0, n);
  (*set)->settle();
  EXPECT_EQ((*set)->pending(), 0u);
}
