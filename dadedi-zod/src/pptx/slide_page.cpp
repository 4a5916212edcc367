// A slide as a page; see slide_page.hpp.
#include "pptx/slide_page.hpp"

#include "layout/pagination.hpp"
#include "pptx/notes.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::pptx {

// Treats a slide as a one-page document: the deck's slide size becomes the page geometry, and the
// general document paginator turns the slide's blocks into fills. The shape lists take a separate
// path and are joined into JSON without any layout.
PageGeom slide_geom(const SlideDeck& deck) {
  PageGeom g;
  g.page_w = zaza::base::round_to_int<std::uint32_t>(deck.width);
  g.page_h = zaza::base::round_to_int<std::uint32_t>(deck.height);
  g.ln_mode = 2;
  g.border_from = 2;
  return g;
}

std::optional<std::vector<Fill>> slide_fills(const SlideDeck& deck, std::size_t index) {
  // The index counts from zero here, while shapes_json numbers its pages from one, so slide 0 is
  // page 1 there.
  if (index >= deck.slides.size()) return std::nullopt;
  const std::vector<Block>& body = deck.slides[index];
  DocParts parts;
  parts.body = &body;
  Pages pages = render_doc_pages_geom(parts, slide_geom(deck), nullptr);
  if (pages.empty()) return std::nullopt;
  // A slide is one page: what would overflow it is not shown.
  return std::move(pages.front());
}

std::string shapes_json(const std::vector<std::vector<Block>>& slides) {
  std::string out = "[";
  for (std::size_t i = 0; i < slides.size(); ++i) {
    if (i) out += ',';
    out += "{\"page\":" + std::to_string(i + 1) + ",\"shapes\":[";
    const auto shapes = slide_shapes_json(slides[i]);
    for (std::size_t k = 0; k < shapes.size(); ++k) {
      if (k) out += ',';
      out += shapes[k];
    }
    out += "]}";
  }
  return out + "]";
}

}  // namespace dadedi_zod::pptx
