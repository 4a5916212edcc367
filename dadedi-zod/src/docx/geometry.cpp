// Page geometry and section references by plain text search.
#include "docx/geometry.hpp"

#include <algorithm>

#include "layout/pagemarks.hpp"
#include "docx/package.hpp"
#include "docx/read_util.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"

namespace dadedi_zod::docx {
namespace {

using util::element_at;
using util::num_f32;
using util::value_in;

// The window of the governing section starts this far before its last w:pgSz, so that a page
// size written just before it (by an earlier section) is the one found first.
constexpr std::size_t kWindowBack = 600;

// At 300 pixels to the inch the default margin is one inch, the header and footer distance half an
// inch, and the border width half a point.
constexpr float kMarginPx = 300.0f;
constexpr float kBandDistPx = 150.0f;
constexpr float kPageBorderWidthPx = 2.0833333f;

// Nothing when the element or attribute is missing or unreadable, so the caller's default applies;
// 1440 twips give 300 px.
std::optional<float> twips_attr(std::string_view text, std::string_view tag, std::string_view attr) {
  auto v = num_f32(attr_after(text, tag, attr));
  if (!v) return std::nullopt;
  return util::twips_px(*v);
}

// The fallback is for a missing or unreadable size; a size of zero or less becomes 0. For example
// 12240 twips give 2550 px.
std::uint32_t page_px(std::string_view window, std::string_view attr, std::uint32_t fallback) {
  auto px = twips_attr(window, "<w:pgSz", attr);
  if (!px) return fallback;
  return *px <= 0 ? 0 : zaza::base::round_to_int<std::uint32_t>(*px);
}

// Reads one side and uses it for the whole page border. On an early return border_from keeps the 2
// that page_geometry set, meaning no border.
void read_border(std::string_view window, PageGeom& g) {
  std::size_t at = window.find("<w:pgBorders");
  if (at == std::string_view::npos) return;
  std::string_view borders = window.substr(at);
  // The text is cut at the end tag, or the search for a side could find the borders of some later
  // element.
  if (std::size_t end = borders.find("</w:pgBorders>"); end != std::string_view::npos) borders = borders.substr(0, end);
  const bool from_page = element_at(borders, 0).find("offsetFrom=\"page\"") != std::string_view::npos;
  std::size_t side = std::string_view::npos;
  // The first side present, in this order, is the one that is read.
  for (std::string_view tag : {"<w:top", "<w:left", "<w:bottom", "<w:right"}) {
    side = borders.find(tag);
    if (side != std::string_view::npos) break;
  }
  if (side == std::string_view::npos) return;
  const std::string_view el = element_at(borders, side);
  auto val = value_in(el, "w:val=\"");
  if (!val || *val == "nil" || *val == "none") return;
  auto num = [&](std::string_view a) -> std::optional<float> {
    auto v = value_in(el, a);
    return v ? num_f32(std::string(*v)) : std::nullopt;
  };
  auto sz = num("w:sz=\"");
  // w:sz counts eighths of a point: 4 gives 4 * 0.125 = 0.5 pt. A very thin line is raised to one
  // pixel.
  g.border_width = sz ? std::max(*sz * 0.125f * kPxPerPt, 1.0f) : kPageBorderWidthPx;
  auto space = num("w:space=\"");
  // Without w:space the distance is 24 pt (100 px) from the page edge, or 4 pt (16.67 px) from the
  // text.
  g.border_space = space ? *space * kPxPerPt : from_page ? 100.0f : 16.666666f;
  auto color = value_in(el, "w:color=\"");
  g.border_color = (color ? hex_rgb(*color) : std::nullopt).value_or(Rgb{0, 0, 0});
  g.border_from = from_page ? 0 : 1;
}

// The r:id of one reference element: nothing when it has none.
std::optional<std::string> rel_id(std::string_view element) {
  auto v = value_in(element, "r:id=\"");
  if (!v) return std::nullopt;
  return std::string(*v);
}

}  // namespace

// Sets the defaults first, then narrows the text to the window around the last page size and reads
// the setup from there.
PageGeometry page_geometry(std::string_view text) {
  PageGeometry out;
  PageGeom& g = out.geom;
  g.page_w = kDefaultPageW;
  g.page_h = kDefaultPageH;
  // 2 means "none" for both fields until a border or line numbering is found.
  g.border_from = 2;
  g.ln_mode = 2;

  // Searched in the whole text, because the background stands before the body and usually far
  // outside the window.
  if (std::size_t at = text.find("<w:background"); at != std::string_view::npos) {
    if (auto c = value_in(element_at(text, at), "w:color=\"")) g.background = hex_rgb(*c);
  }

  std::string_view window = text;
  if (std::size_t p = text.rfind("<w:pgSz"); p != std::string_view::npos) {
    // With the last w:pgSz at 5000 the window starts at 4400, moved back to a character boundary
    // if needed. The comparison keeps the unsigned subtraction from wrapping near the start of the
    // text.
    std::size_t from = zaza::base::utf8::prev_boundary(text, p > kWindowBack ? p - kWindowBack : 0);
    window = text.substr(from);
  }
  std::string_view section;
  // Stays empty when the window holds no w:sectPr; the searches for vertical alignment and line
  // numbering then find nothing.
  if (std::size_t s = window.rfind("<w:sectPr"); s != std::string_view::npos) section = window.substr(s);

  g.page_w = page_px(window, "w:w=\"", kDefaultPageW);
  g.page_h = page_px(window, "w:h=\"", kDefaultPageH);
  g.margin_left = twips_attr(window, "<w:pgMar", "w:left=\"").value_or(kMarginPx);
  g.margin_top = twips_attr(window, "<w:pgMar", "w:top=\"").value_or(kMarginPx);
  g.margin_right = twips_attr(window, "<w:pgMar", "w:right=\"").value_or(kMarginPx);
  g.margin_bottom = twips_attr(window, "<w:pgMar", "w:bottom=\"").value_or(kMarginPx);
  out.header_dist = twips_attr(window, "<w:pgMar", "w:header=\"").value_or(kBandDistPx);
  out.footer_dist = twips_attr(window, "<w:pgMar", "w:footer=\"").value_or(kBandDistPx);
  g.header_dist = out.header_dist;
  g.footer_dist = out.footer_dist;

  read_border(window, g);

  if (auto f = attr_after(window, "<w:pgNumType", "w:fmt=\"")) {
    g.num_format = std::min<std::uint8_t>(num_fmt_code(*f), 4);
  }
  if (auto s = num_f32(attr_after(window, "<w:pgNumType", "w:start=\""))) {
    // A negative start becomes 0, and one too large for the field is held at its limit.
    g.page_start = *s <= 0 ? 0 : zaza::base::to_int_sat<std::int32_t>(*s);
  }

  if (auto v = attr_after(section, "<w:vAlign", "w:val=\"")) g.valign = *v == "center" ? 1 : *v == "bottom" ? 2 : 0;

  if (section.find("<w:lnNumType") != std::string_view::npos) {
    auto by = num_f32(attr_after(section, "<w:lnNumType", "w:countBy=\""));
    // Counting by less than 1 is raised to 1, which is also the value when w:countBy is missing.
    g.ln_count_by = by ? zaza::base::to_int_sat<std::uint32_t>(std::max(*by, 1.0f)) : 1;
    auto restart = attr_after(section, "<w:lnNumType", "w:restart=\"");
    // 1 restarts at a new section, 2 runs on, and 0 covers both a missing value and any other one.
    g.ln_restart = !restart ? 0 : *restart == "newSection" ? 1 : *restart == "continuous" ? 2 : 0;
    auto dist = num_f32(attr_after(section, "<w:lnNumType", "w:distance=\""));
    if (dist && *dist > 0) {
      // Mode 1 uses the distance given; mode 0 marks numbering without a usable distance.
      g.ln_mode = 1;
      g.ln_distance = util::twips_px(*dist);
    } else {
      g.ln_mode = 0;
    }
  }
  return out;
}

std::optional<std::string> sect_ref(std::string_view text, std::string_view kind) {
  const std::string pattern = "<w:" + std::string(kind);
  std::optional<std::string> fallback;
  for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + 1)) {
    const std::string_view el = element_at(text, at);
    auto id = rel_id(el);
    const bool typed = el.find("w:type=\"even\"") != std::string_view::npos ||
                       el.find("w:type=\"first\"") != std::string_view::npos;
    // A reference marked "default" is not typed here, so it returns at once like an unmarked one.
    // References without an r:id are passed over.
    if (typed) {
      if (id && !fallback) fallback = std::move(id);
    } else if (id) {
      return id;
    }
  }
  return fallback;
}

std::optional<std::string> sect_ref_typed(std::string_view text, std::string_view kind, std::string_view type) {
  const std::string pattern = "<w:" + std::string(kind);
  const std::string typed = "w:type=\"" + std::string(type) + "\"";
  for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + 1)) {
    const std::string_view el = element_at(text, at);
    if (el.find(typed) == std::string_view::npos) continue;
    // The first reference of the type decides, even when it has no r:id and the result is nothing.
    return rel_id(el);
  }
  return std::nullopt;
}

}  // namespace dadedi_zod::docx
