// A whole table drawn to pixels: a header row with shading, a cell merged over two rows, a
// nested table with borders of its own, a cell spanning two columns and coloured borders,
// compared with a golden PNG (rewritten when ZAZA_UPDATE_GOLDEN is set).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "../layout/para_fixture.hpp"
#include "../common/golden.hpp"
#include "output/raster.hpp"
#include "zaza/raster/codec.hpp"

using namespace dadedi_zod;
using namespace para_fixture;

namespace {

Cell text_cell(std::vector<Para> paras) {
  Cell c;
  for (Para& p : paras) c.blocks.push_back(std::move(p));
  return c;
}

Para bold(std::string text) {
  Para p = para(std::move(text), 42);
  p.runs[0].bold = true;
  p.align = 1;
  return p;
}

Table nested_table() {
  Table t;
  t.col_widths = {220, 220};
  t.cell_margin_h = 8;
  t.cell_margin_top = 4;
  t.cell_margin_bottom = 4;
  const BorderLine green{{0, 128, 0}, 4};
  Cell a = text_cell({para("Một", 38)}), b = text_cell({para("Hai", 38)});
  Cell c = text_cell({para("Ba", 38)}), d = text_cell({para("Bốn", 38)});
  for (Cell* x : {&a, &b, &c, &d}) x->border_top = x->border_bottom = x->border_left = x->border_right = green;
  d.shading = Rgb{255, 230, 200};
  t.rows = {{a, b}, {c, d}};
  return t;
}

Table golden_table() {
  Table t;
  t.col_widths = {260, 520, 300};
  t.has_borders = true;
  t.border_width = 3;
  t.cell_margin_h = 12;
  t.cell_margin_top = 8;
  t.cell_margin_bottom = 8;
  std::vector<Cell> head = {text_cell({bold("Mã")}), text_cell({bold("Nội dung")}), text_cell({bold("Ghi chú")})};
  for (Cell& c : head) c.shading = Rgb{200, 220, 255};

  Cell merged = text_cell({para("A1")});
  merged.vmerge = 1;
  merged.valign = 1;
  merged.shading = Rgb{255, 250, 205};
  Cell nested;
  nested.blocks = {para("Bảng lồng:", 42), nested_table()};
  Cell note = text_cell({para("Hai dòng", 42), para("chữ", 42)});
  note.valign = 2;

  Cell cont = text_cell({para("")});
  cont.vmerge = 2;
  cont.shading = merged.shading;  // as a document repeats it on every row of the merge
  Cell wide = text_cell({para("Ô gộp hai cột", 42)});
  wide.span = 2;
  wide.border_top = BorderLine{{200, 0, 0}, 6};
  wide.border_bottom = BorderLine{{200, 0, 0}, 6};
  wide.border_left = BorderLine{{0, 0, 0}, 3};
  wide.border_right = BorderLine{{0, 0, 0}, 3};
  wide.diag_down = BorderLine{{160, 160, 160}, 2};
  t.rows = {head, {merged, nested, note}, {cont, wide}};
  return t;
}

}  // namespace

TEST(TableGolden, NestedMergedBordersAndShading) {
  fonts();
  const std::vector<Block> body = {para("Bảng:", 46), golden_table()};
  PageGeom g;
  g.page_w = 1140;
  g.page_h = 560;
  g.margin_left = g.margin_right = g.margin_top = g.margin_bottom = 30;
  DocParts parts;
  parts.body = &body;
  auto r = render_doc_parts(parts, g);
  ASSERT_TRUE(r) << r.error();
  golden::check(*r, "table-nested-merged.png");
}
