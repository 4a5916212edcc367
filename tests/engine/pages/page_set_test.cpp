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

namespace pages_page_set_test {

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

// Styled text in every way that changes where and how a glyph is drawn: the compact form of each
// page draws back every segment of the full one, point for point, with its glyphs in shared runs.
TEST(PageSet, CompactFillsDrawBackEverySegment) {
  using para_fixture::run;
  const auto styled = [](std::vector<StyledRun> runs, std::uint8_t align = 0) {
    Para p;
    for (int k = 0; k < 6; ++k) {  // a few lines, some pages
      for (const StyledRun& r : runs) p.runs.push_back(r);
    }
    p.align = align;
    return p;
  };
  const auto with = [](StyledRun r, auto change) {
    change(r);
    return r;
  };
  const struct {
    const char* what;
    Para para;
  } cases[] = {
      {"fonts", styled({run("Sans chữ Việt ", 40), run("Serif có dấu ", 40, "Liberation Serif"),
                        run("Carlito ", 40, "Carlito")})},
      {"sizes on one line", styled({run("nhỏ ", 14), run("vừa ", 40), run("lớn ", 90)})},
      {"colours and weights", styled({with(run("đỏ đậm ", 40), [](StyledRun& r) { r.color = {200, 0, 0}, r.bold = true; }),
                                      with(run("xanh nghiêng ", 40), [](StyledRun& r) { r.color = {0, 0, 200}, r.italic = true; }),
                                      run("đen ", 40)})},
      {"raised, lowered, shifted", styled({run("H", 40), with(run("2", 40), [](StyledRun& r) { r.vert = -1; }), run("O x", 40),
                                           with(run("n", 40), [](StyledRun& r) { r.vert = 1; }),
                                           with(run(" dời ", 40), [](StyledRun& r) { r.baseline_shift = 7.5f; }), run(" tiếp ", 40)})},
      {"spaced, underlined, struck, justified",
       styled({with(run("giãn cách ", 40), [](StyledRun& r) { r.spacing = 3.25f; }),
               with(run("gạch dưới ", 40), [](StyledRun& r) { r.underline = true; }),
               with(run("gạch ngang ", 40), [](StyledRun& r) { r.strike = true; }), run("đều hai bên trong dòng ", 40)},
              3)},
  };
  for (const auto& c : cases) {
    Doc doc;
    doc.body.push_back(c.para);
    doc.body.push_back(c.para);
    const PageGeom g = small_page();
    const Pages full = render_doc_pages_geom(doc.parts(), g, nullptr);
    Pages compact;
    {
      const CompactPagesScope scope;
      compact = render_doc_pages_geom(doc.parts(), g, nullptr);
    }
    ASSERT_EQ(compact.size(), full.size()) << c.what;
    std::uint64_t drawn = 0, left_out = 0, runs = 0;
    for (std::size_t k = 0; k < full.size(); ++k) {
      ASSERT_EQ(compact[k].size(), full[k].size()) << c.what << " page " << k;
      for (std::size_t i = 0; i < full[k].size(); ++i) {
        for (const GlyphMeta& m : full[k][i].glyphs) drawn += m.seg_start < m.seg_end;
        Fill f = compact[k][i];
        if (f.lazy) {
          left_out += f.lazy->ox.size();
          runs += f.lazy->runs.size();
          EXPECT_EQ(f.lazy->outline_of.size(), f.lazy->ox.size()) << c.what;
        }
        expand_fill(f);
        const std::vector<Seg>& want = full[k][i].segs;
        ASSERT_EQ(f.segs.size(), want.size()) << c.what << " page " << k << " fill " << i;
        for (std::size_t s = 0; s < want.size(); ++s) {
          ASSERT_TRUE(f.segs[s].kind == want[s].kind && f.segs[s].pts == want[s].pts)
              << c.what << " page " << k << " fill " << i << " segment " << s;
        }
      }
    }
    // Every glyph with an outline is left out, and runs are shared.
    EXPECT_GT(drawn, 100u) << c.what;
    EXPECT_EQ(left_out, drawn) << c.what;
    EXPECT_LT(runs * 2, left_out) << c.what;
  }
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
  // Asked for at once, last first: a page still queued is painted by the request itself, so
  // whichever of the two paints it, the image is the same and nothing is left behind.
  (*set)->paint_ahead(0, n);
  for (std::uint64_t k = n; k-- > 0;) EXPECT_EQ(*(*set)->take_png(k), direct[k]) << k;
  (*set)->settle();
  EXPECT_EQ((*set)->pending(), 0u);
  // Cancelled: nothing more is kept.
  (*set)->cancel();
  (*set)->paint_ahead(0, n);
  (*set)->settle();
  EXPECT_EQ((*set)->pending(), 0u);
}

}  // namespace pages_page_set_test
