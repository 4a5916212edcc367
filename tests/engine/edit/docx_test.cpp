// Replay on real DOCX packages (made with python3-docx): the loaded body changes as the ops say,
// and the laid-out first page changes with it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "docx/loader.hpp"
#include "edit/ops.hpp"
#include "edit/replay.hpp"
#include "edit/texts.hpp"
#include "layout/pagination.hpp"
#include "output/raster.hpp"

namespace edit_docx_test {

using namespace dadedi_zod;
using namespace dadedi_zod::docx;
using Texts = std::vector<std::string>;

namespace {

std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(ZAZA_FIXTURES) + "/edit/" + name, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

LoadedDoc load(const std::string& name, const std::string& ops_json) {
  const auto bytes = fixture(name);
  EXPECT_FALSE(bytes.empty()) << name;
  LoadedDoc doc = load_doc(bytes, 1);
  apply_ops_tsv(doc.body, ops_json_text_to_tsv(ops_json));
  return doc;
}

struct Page {
  std::vector<std::uint8_t> rgba;
  std::vector<ClusterBox> boxes;
};

Page first_page(const LoadedDoc& doc) {
  // The embedded faces only, so the result does not depend on the machine's fonts.
  setenv("ZAZA_NO_SYSTEM_FONTS", "1", 1);
  setenv("ZAZA_FONTS_DIR", "/nonexistent-zaza-fonts", 1);
  DocParts parts;
  parts.body = &doc.body;
  parts.header = &doc.header;
  parts.footer = &doc.footer;
  parts.header_dist = doc.header_dist;
  parts.footer_dist = doc.footer_dist;
  Page page;
  const Pages pages = render_doc_pages_geom(parts, doc.geom, &page.boxes);
  EXPECT_FALSE(pages.empty());
  if (pages.empty()) return page;
  auto rgba = rasterize(pages[0], doc.geom.page_w, doc.geom.page_h);
  EXPECT_TRUE(rgba.ok()) << rgba.error();
  if (rgba.ok()) page.rgba = std::move(rgba).value();
  return page;
}

float top_of(const std::vector<ClusterBox>& boxes, std::uint64_t para) {
  for (const ClusterBox& b : boxes) {
    if (b.para == para && b.len > 0) return b.y;
  }
  return -1;
}

}  // namespace

TEST(ReplayDocx, InsertFormatSplit) {
  const LoadedDoc base = load("para_and_table.docx", "[]");
  ASSERT_EQ(para_texts(base.body), (Texts{"Chào bạn", "a", "b", "c", "d", "Cuối"}));

  const char* ops = R"([["ins",0,0,"Xin "],["fmt",0,0,"3,b,1"],["splitp",0,2,"0"]])";
  const LoadedDoc edited = load("para_and_table.docx", ops);
  ASSERT_EQ(para_texts(edited.body), (Texts{"Xi", "n Chào bạn", "a", "b", "c", "d", "Cuối"}));
  const Para& p0 = *edited.body[0].get<Para>();
  const Para& p1 = *edited.body[1].get<Para>();
  ASSERT_EQ(p0.runs.size(), 1u);
  EXPECT_TRUE(p0.runs[0].bold);
  EXPECT_EQ(p0.runs[0].fmt.b, 1);
  EXPECT_TRUE(p0.runs[0].fmt.direct);
  ASSERT_EQ(p1.runs.size(), 2u);
  EXPECT_EQ(p1.runs[0].text, "n");
  EXPECT_TRUE(p1.runs[0].bold);
  EXPECT_EQ(p1.runs[1].text, " Chào bạn");
  EXPECT_FALSE(p1.runs[1].bold);
  EXPECT_FALSE(p1.runs[1].fmt.direct);

  // The first page: the split puts paragraph 1 on a line of its own, and bold changes the glyphs.
  const Page before = first_page(base);
  const Page after = first_page(edited);
  const Page plain = first_page(load("para_and_table.docx", R"([["ins",0,0,"Xin "],["splitp",0,2,"0"]])"));
  ASSERT_FALSE(after.rgba.empty());
  EXPECT_NE(before.rgba, after.rgba);
  EXPECT_NE(plain.rgba, after.rgba);
  EXPECT_GT(top_of(after.boxes, 1), top_of(after.boxes, 0));
  EXPECT_GT(top_of(after.boxes, 2), top_of(after.boxes, 1));
  EXPECT_EQ(top_of(before.boxes, 6), -1.0f);  // six paragraphs before the split
  EXPECT_GT(top_of(after.boxes, 6), 0.0f);

  // The geometry JSON of the page is readable and carries the boxes with their paragraph.
  const auto g = nlohmann::json::parse(geom_json(after.boxes, {Typo{1, 0, 1}}));
  EXPECT_EQ(g["boxes"].size(), after.boxes.size());
  EXPECT_EQ(g["typos"][0]["p"], 1);
}

TEST(ReplayDocx, RowAndColumnOps) {
  const LoadedDoc rows = load("para_and_table.docx", R"([["insrow",0,1,"3:2"]])");
  EXPECT_EQ(para_texts(rows.body), (Texts{"Chào bạn", "a", "b", "", "", "c", "d", "Cuối"}));
  const LoadedDoc typed = load("para_and_table.docx", R"([["insrow",0,1,"3:2"],["ins",4,0,"mới"]])");
  EXPECT_EQ(para_texts(typed.body), (Texts{"Chào bạn", "a", "b", "", "mới", "c", "d", "Cuối"}));

  const LoadedDoc merged = load("merged_cell.docx", "[]");
  const LoadedDoc tried = load("merged_cell.docx", R"([["inscol",0,1,"2,4"],["delcol",0,0,"1:1"]])");
  const Table* t0 = merged.body[0].get<Table>();
  const Table* t1 = tried.body[0].get<Table>();
  ASSERT_TRUE(t0 && t1);
  EXPECT_EQ(t0->rows[0].size(), 1u);
  EXPECT_EQ(t0->rows[0][0].columns(), 2u);
  EXPECT_EQ(para_texts(tried.body), para_texts(merged.body));
  EXPECT_EQ(t1->col_widths, t0->col_widths);
  // The merged cell keeps both paragraphs of the cells it was made of.
  EXPECT_EQ(texts_json(para_texts(merged.body)), R"(["a","b","c","d","sau"])");
}

}  // namespace edit_docx_test
