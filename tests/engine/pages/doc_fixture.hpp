// Shared set-up of the pagination, page-output and PDF tests: a small document owning its block
// lists, a page setup, and helpers to find paragraphs on pages through their hit boxes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../layout/para_fixture.hpp"
#include "layout/flow.hpp"
#include "layout/model.hpp"
#include "layout/pagination.hpp"

namespace doc_fixture {

using namespace dadedi_zod;
using para_fixture::Env;
using para_fixture::para;

// A document: the parts borrow these lists. Empty header, footer and variant lists count as
// absent.
struct Doc {
  std::vector<Block> body, header, footer, first_header, first_footer, even_header, even_footer;
  float header_dist = 20, footer_dist = 20;

  DocParts parts() const {
    DocParts p;
    p.body = &body;
    p.header = header.empty() ? nullptr : &header;
    p.footer = footer.empty() ? nullptr : &footer;
    p.first_header = first_header.empty() ? nullptr : &first_header;
    p.first_footer = first_footer.empty() ? nullptr : &first_footer;
    p.even_header = even_header.empty() ? nullptr : &even_header;
    p.even_footer = even_footer.empty() ? nullptr : &even_footer;
    p.header_dist = header_dist;
    p.footer_dist = footer_dist;
    return p;
  }
};

// A 1000 × 1000 px page with 100 px margins: an 800 × 800 body.
inline PageGeom small_page() {
  PageGeom g;
  g.page_w = 1000;
  g.page_h = 1000;
  g.margin_left = g.margin_top = g.margin_right = g.margin_bottom = 100;
  return g;
}

// A paragraph of the embedded fonts (set up first).
inline Para text_para(std::string text, float size = 50) {
  para_fixture::fonts();
  return para(std::move(text), size);
}

// Height of one paragraph laid out alone at the given width.
inline float height_of(const Para& p, float width = 800) {
  para_fixture::fonts();
  return measure_blocks_height({Block(p)}, width);
}

inline bool is_marker(const ClusterBox& b) {
  return b.text.rfind("\xEF\xBF\xBC", 0) == 0 && b.text.find(':') == std::string::npos;
}

// (page, top) of each paragraph, from its marker box, in paragraph order.
struct ParaPos {
  std::uint64_t page;
  float y;
};
inline std::vector<ParaPos> para_positions(const std::vector<ClusterBox>& boxes) {
  std::vector<ParaPos> out;
  for (const auto& b : boxes) {
    if (is_marker(b)) out.push_back({b.page, b.y});
  }
  return out;
}

inline std::vector<std::uint64_t> para_pages(const std::vector<ClusterBox>& boxes) {
  std::vector<std::uint64_t> out;
  for (const auto& p : para_positions(boxes)) out.push_back(p.page);
  return out;
}

// One pagination pass with its hit boxes and placement records.
struct Paged {
  Pages pages;
  std::vector<ClusterBox> boxes;
  std::vector<BlockPlace> places;
};
inline Paged paginate_with_places(const Doc& doc, const PageGeom& g = small_page()) {
  para_fixture::fonts();
  Paged out;
  out.pages = render_doc_pages_geom_inner(doc.parts(), g, &out.boxes, 1, &out.places);
  return out;
}

// Equal paths and colours, fill by fill.
inline bool same_fills(const std::vector<Fill>& a, const std::vector<Fill>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].color != b[i].color || a[i].segs.size() != b[i].segs.size() || a[i].image != b[i].image) return false;
    for (std::size_t k = 0; k < a[i].segs.size(); ++k) {
      if (a[i].segs[k].kind != b[i].segs[k].kind || a[i].segs[k].pts != b[i].segs[k].pts) return false;
    }
  }
  return true;
}

}  // namespace doc_fixture
