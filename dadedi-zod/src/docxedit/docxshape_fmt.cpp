// The shape format editor; see docxshape.hpp. Every search stays inside the one drawing
// (wp:anchor or wp:inline) that holds the shape's wp:docPr, so that a shape whose drawing lacks
// an element never borrows it from the next drawing of the document.
#include <algorithm>
#include <limits>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "docx/ooxml.hpp"
#include "docx/wml_names.hpp"
#include "docxedit/docxshape.hpp"
#include "docxedit/partedit.hpp"
#include "edit/notes_save.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"

namespace dadedi_zod::docxshape {
namespace {

// Applies one op string to one shape and returns the package with word/document.xml replaced, plus
// the relationships part when a link was added. The ops are split into pairs, the shape's wps:wsp
// is copied out of its drawing, and fill, outline, shadow and body attributes are edited in that
// copy before it is written back. Stacking order and hyperlink come after that, because they live
// outside wps:wsp, on the anchor tag and in wp:docPr. Both look their positions up again, since
// the write-back shifts offsets in the document. An error returns before a package is built.
constexpr std::size_t kMaxLinkHex = 4000;
constexpr std::uint32_t kFirstLinkRel = 3000;
// A whole a:effectLst element, so set_shadow can append it as it stands. In DrawingML units the
// offset of 38100 is 3 points (12700 per point) and the direction of 2700000 is 45 degrees (60000
// per degree).
constexpr std::string_view kShadow =
    "<a:effectLst><a:outerShdw blurRad=\"50800\" dist=\"38100\" dir=\"2700000\" algn=\"tl\" rotWithShape=\"0\">"
    "<a:prstClr val=\"black\"><a:alpha val=\"40000\"/></a:prstClr></a:outerShdw></a:effectLst>";
constexpr std::string_view kNoLine = "<a:ln><a:noFill/></a:ln>";

// The first value of each key; pieces without '=' are passed over.
std::map<std::string_view, std::string_view> op_pairs(std::string_view ops) {
  // Keys and values are views into the op string, which must outlive the map. For
  // "fill=FF0000;line=none;fill=00FF00" the fill stays FF0000, because emplace does not overwrite.
  // The split is at the first '=', so a value may itself hold one.
  std::map<std::string_view, std::string_view> out;
  while (true) {
    const std::size_t semi = ops.find(';');
    const std::string_view piece = ops.substr(0, semi);
    if (const std::size_t eq = piece.find('='); eq != npos) out.emplace(piece.substr(0, eq), piece.substr(eq + 1));
    if (semi == npos) return out;
    ops.remove_prefix(semi + 1);
  }
}

// No hex check happens here, and callers deal with the word "none" before they ask for a colour.
std::string_view colour_value(std::string_view v) {
  while (v.starts_with('#')) v.remove_prefix(1);
  return v;
}

std::string solid(std::string_view colour) {
  // The colour comes straight from the op string, so it is escaped before it goes between the
  // quotes.
  return fmt::format("<a:solidFill><a:srgbClr val=\"{}\"/></a:solidFill>", docx::xml_escape_attr(colour));
}

// The drawing that holds the shape: its wp:docPr, and the wp:anchor or wp:inline around it.
struct Drawing {
  // These offsets hold only until the document text changes; after an edit the shape must be
  // located again.
  std::size_t docpr = 0;
  std::size_t start = 0, end = 0;  // the drawing element; end == 0 when the docPr stands in none
  bool anchored = false;
};
Result<Drawing> locate(std::string_view doc, std::uint32_t n) {
  Drawing d;
  // The closing quote in the search text keeps id 1 from matching id 12.
  d.docpr = doc.find(fmt::format("<wp:docPr id=\"{}\"", n));
  if (d.docpr == npos) return zaza::base::err("shape not found");
  // The nearest drawing start before the docPr; it holds the docPr when it ends after it.
  const std::string_view head = doc.substr(0, d.docpr);
  std::size_t best = npos;
  bool anchored = false;
  for (const auto& [qname, anchor] : {std::pair{std::string_view("wp:anchor"), true}, {std::string_view("wp:inline"), false}}) {
    // Walks backwards over text matches until find_start_tag confirms one as a real start tag of
    // this name. The test for at == 0 keeps at - 1 from wrapping round.
    for (std::size_t at = head.rfind("<" + std::string(qname)); at != npos; at = at ? head.rfind("<" + std::string(qname), at - 1) : npos) {
      if (docx::find_start_tag(doc, qname, at) != at) continue;
      if (best == npos || at > best) best = at, anchored = anchor;
      break;
    }
  }
  if (best != npos) {
    const std::size_t end = docx::element_end(doc, best, anchored ? "wp:anchor" : "wp:inline");
    // A candidate that closes before the docPr is an earlier drawing, not the holder. In that case
    // end stays 0 and the call still succeeds, so callers have to test end or anchored themselves.
    if (end > d.docpr) d.start = best, d.end = end, d.anchored = anchored;
  }
  return d;
}

// A start-tag attribute set: replaced when the tag has it (a space, the name, '=' and a quote),
// else appended at the tag's end.
void set_tag_attr(std::string& tag, std::string_view name, std::string_view value) {
  // The space in front and the quote behind bound the name, so "anchor" does not match anchorCtr.
  // The value goes in unescaped: callers pass numbers or words already checked against a fixed
  // list.
  const std::string key = " " + std::string(name) + "=\"";
  if (const std::size_t at = tag.find(key); at != npos) {
    const std::size_t from = at + key.size();
    const std::size_t q = tag.find('"', from);
    tag.replace(from, (q == npos ? tag.size() : q) - from, value);
  } else {
    // The new attribute lands after the last character, so a tag that may end in '/' must have the
    // slash taken off first, as set_outline does.
    tag += fmt::format(" {}=\"{}\"", name, value);
  }
}

std::optional<std::uint32_t> u32(std::string_view s) {
  const auto v = zaza::base::parse_u64(s);
  // A number above 4294967295 counts as absent instead of being cut down to 32 bits.
  if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

void set_fill(std::string& props, std::string_view value) {
  // The old fill stands before the outline; it may be written with an end tag or self-closing.
  const std::size_t region = std::min(props.find("<a:ln"), props.size());
  for (std::string_view name : {"a:solidFill", "a:noFill", "a:gradFill", "a:pattFill", "a:blipFill"}) {
    const std::size_t at = docx::find_start_tag(props, name);
    if (at >= region) continue;
    props.erase(at, docx::element_end(props, at, name) - at);
    break;
  }
  const std::string fill = value == "none" ? std::string("<a:noFill/>") : solid(colour_value(value));
  // Searched again because the erase may have moved the outline. The schema wants fill, outline,
  // effects in that order, hence before a:ln, else before a:effectLst, else at the end.
  std::size_t at = props.find("<a:ln");
  if (at == npos) at = props.find("<a:effectLst");
  props.insert(std::min(at, props.size()), fill);
}

void set_outline(std::string& props, std::optional<std::string_view> line, std::optional<std::string_view> lw) {
  // The range from..to covers the old outline, or is empty at the place where a new one belongs,
  // so the one replace at the end serves both cases.
  std::size_t from = props.find("<a:ln"), to;
  if (from == npos) {
    from = to = std::min(props.find("<a:effectLst"), props.size());
  } else {
    const std::size_t gt = props.find('>', from);
    if (gt == npos) to = props.size();
    else if (props[gt - 1] == '/') to = gt + 1;
    else if (const std::size_t close = props.find("</a:ln>", gt); close != npos) to = close + 7;
    else to = gt + 1;
  }
  const std::string old = props.substr(from, to - from);
  // Widths are in EMU, where 12700 is one point. The old outline's w overrides this default and a
  // readable lw overrides both, so lw=25400 gives 2 points.
  std::uint64_t width = 12700;
  if (!old.empty()) {
    if (const auto w = docx::attr_in_tag(old, 0, "w")) width = zaza::base::parse_u64(*w, false).value_or(12700);
  }
  if (lw) width = zaza::base::parse_u64(*lw, false).value_or(width);
  std::string fresh;
  if (line && *line == "none") {
    fresh = kNoLine;
  } else if (line) {
    fresh = fmt::format("<a:ln w=\"{}\">{}</a:ln>", width, solid(colour_value(*line)));
  } else if (const std::size_t val = old.find("val=\""); val != npos) {
    // With only lw given, the old colour is kept. Six hex digits are rebuilt as an RGB line; a
    // scheme name such as accent1 is cut to "accent", fails on 'n' and takes the other branch.
    const std::string_view colour = std::string_view(old).substr(val + 5, 6);
    if (colour.size() == 6 && std::all_of(colour.begin(), colour.end(), [](char c) { return zaza::base::hex_digit(c) >= 0; })) {
      fresh = fmt::format("<a:ln w=\"{}\">{}</a:ln>", width, solid(colour));
    } else {
      // A scheme or preset colour stays; only the width changes.
      const std::size_t gt = old.find('>');
      std::string tag = old.substr(0, gt);
      const bool empty = tag.ends_with('/');
      // The slash comes off so that w is added inside the tag, and goes back on afterwards.
      if (empty) tag.pop_back();
      set_tag_attr(tag, "w", std::to_string(width));
      fresh = tag + (empty ? "/" : "") + old.substr(gt);
    }
  } else {
    // Only lw was given and the old outline names no colour to draw with, so the explicit no-line
    // form is written.
    fresh = kNoLine;
  }
  props.replace(from, to - from, fresh);
}

void set_shadow(std::string& props, std::string_view value) {
  // The old effect list goes for "on" as well as "off", so switching the shadow on twice leaves
  // one list. Without an end tag everything up to the end of the properties is removed.
  if (const std::size_t at = props.find("<a:effectLst"); at != npos) {
    if (std::string_view(props).substr(at).starts_with("<a:effectLst/>")) {
      props.erase(at, 14);
    } else {
      const std::size_t close = props.find("</a:effectLst>", at);
      props.erase(at, close == npos ? npos : close + 14 - at);
    }
  }
  if (value == "on") props += kShadow;
}

// The wp:bodyPr start tag of the shape (without its '>'), edited by `edit`.
template <class F>
void edit_body_tag(std::string& shape, F edit) {
  const std::size_t at = shape.find("<wps:bodyPr");
  if (at == npos) return;
  const std::size_t gt = shape.find('>', at);
  if (gt == npos) return;
  // The copy lacks the '>' but keeps the '/' of a self-closing tag, so an edit that appends must
  // put its text before that slash.
  std::string tag = shape.substr(at, gt - at);
  edit(tag);
  shape.replace(at, gt - at, tag);
}

zaza::base::Status set_z(std::string& doc, std::uint32_t n, std::string_view value) {
  auto d = locate(doc, n);
  if (!d) return d.take_error();
  if (!d->anchored) return zaza::base::err("an inline shape has no z-order");
  const std::size_t gt = doc.find('>', d->start);
  if (gt == npos) return zaza::base::err("bad anchor");
  std::string tag = doc.substr(d->start, gt - d->start);
  // These two words change only behindDoc, the side of the text the shape is on; the other values
  // change only relativeHeight, its rank among the anchored drawings.
  if (value == "behind" || value == "infront") {
    set_tag_attr(tag, "behindDoc", value == "behind" ? "1" : "0");
  } else {
    const std::uint32_t own = u32(docx::attr_in_tag(tag, 0, "relativeHeight").value_or("")).value_or(0);
    std::vector<std::uint32_t> others;
    for (std::size_t at = doc.find("<wp:anchor "); at != npos; at = doc.find("<wp:anchor ", at + 1)) {
      // The shape's own anchor is left out, so the comparisons below are with the other drawings
      // alone.
      if (at == d->start) continue;
      if (const auto v = docx::attr_in_tag(doc, at, "relativeHeight")) {
        if (const auto h = u32(*v)) others.push_back(*h);
      }
    }
    constexpr std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
    std::optional<std::uint32_t> next;
    if (!others.empty() && value == "front") {
      const std::uint32_t m = *std::max_element(others.begin(), others.end());
      // With others at 5 and 9, a shape at 3 moves to 10, while one at 20 is already on top and
      // stays. At the 32-bit maximum the value stays put instead of wrapping to 0.
      next = std::max(own, m == top ? top : m + 1);
    } else if (!others.empty() && value == "back") {
      const std::uint32_t m = *std::min_element(others.begin(), others.end());
      next = std::min(own, m == 0 ? 0 : m - 1);
    } else if (value == "forward") {
      std::optional<std::uint32_t> m;
      for (std::uint32_t v : others) {
        // Finds the nearest neighbour at or above the shape and goes one past it: with others at 5
        // and 9, a shape at 6 becomes 10. An equal height counts, so a tie at 5 is resolved to 6.
        // With no such neighbour nothing changes.
        if (v >= own && (!m || v < *m)) m = v;
      }
      if (m) next = *m == top ? top : *m + 1;
    } else if (value == "backward") {
      std::optional<std::uint32_t> m;
      for (std::uint32_t v : others) {
        // The mirror of forward: with others at 5 and 9, a shape at 8 goes below the 5 and becomes
        // 4.
        if (v <= own && (!m || v > *m)) m = v;
      }
      if (m) next = *m == 0 ? 0 : *m - 1;
    }
    if (next) set_tag_attr(tag, "relativeHeight", std::to_string(*next));
  }
  doc.replace(d->start, gt - d->start, tag);
  return {};
}

zaza::base::Status set_link(std::string& doc, std::optional<std::string>& rels, ByteView package, std::uint32_t n, std::string_view value) {
  std::optional<std::string> address;
  if (value != "none") {
    // The address travels as hex digits because a plain ';' in it would end the op.
    address = hex_str(value);
    const bool ok = address && address->size() > 6 && docx::xml_text_ok(*address) &&
                    (address->starts_with("http://") || address->starts_with("https://") || address->starts_with("mailto:"));
    if (!ok) return zaza::base::err("link must be an http(s) or mailto address");
  }
  const std::size_t at = doc.find(fmt::format("<wp:docPr id=\"{}\"", n));
  if (at == npos) return zaza::base::err("shape not found");
  const std::size_t gt = doc.find('>', at);
  if (gt == npos) return zaza::base::err("bad docPr");
  // For a self-closing docPr the content range stays empty, and the code below treats both forms
  // alike.
  std::size_t end, content_from = gt + 1, content_to = gt + 1;
  if (doc[gt - 1] == '/') {
    end = gt + 1;
  } else {
    const std::size_t close = doc.find("</wp:docPr>", gt);
    if (close == npos) return zaza::base::err("bad docPr");
    content_to = close;
    end = close + 11;
  }
  std::string tag = doc.substr(at, gt - at);
  while (tag.ends_with('/')) tag.pop_back();
  std::string content = doc.substr(content_from, content_to - content_from);
  if (const std::size_t h = content.find("<a:hlinkClick"); h != npos) {
    const std::size_t hgt = content.find('>', h);
    std::size_t hend = content.size();
    // The self-closing form is tested first, so that an end tag further on is not taken for this
    // element's own.
    if (hgt != npos && content[hgt - 1] == '/') hend = hgt + 1;
    else if (const std::size_t close = content.find("</a:hlinkClick>", h); close != npos) hend = close + 15;
    else if (hgt != npos) hend = hgt + 1;
    content.erase(h, hend - h);
  }
  if (address) {
    // The edited relationships go back through rels and must be saved together with the document,
    // or the r:id would point at nothing. For "none" rels stays unset and that part is left alone.
    rels = docx::zip_entry(package, "word/_rels/document.xml.rels");
    if (!rels) return zaza::base::err("no document relationships");
    const std::uint32_t id = docx::free_rel_number(*rels, kFirstLinkRel);
    const std::size_t close = rels->find("</Relationships>");
    if (close == npos) return zaza::base::err("bad rels");
    rels->insert(close, fmt::format("<Relationship Id=\"rId{}\" Type=\"{}\" Target=\"{}\" TargetMode=\"External\"/>", id,
                                    docx::wml::kRelHyperlink, docx::xml_escape_attr(*address)));
    // The link goes first because the schema puts it ahead of docPr's other children. It declares
    // both namespaces itself and so does not depend on the prefixes of the document root.
    content.insert(0, fmt::format("<a:hlinkClick xmlns:a=\"{}\" xmlns:r=\"{}\" r:id=\"rId{}\"/>", ooxml::kDrawingMainNs, docx::wml::kNsR, id));
  }
  doc.replace(at, end - at, content.empty() ? tag + "/>" : tag + ">" + content + "</wp:docPr>");
  return {};
}

}  // namespace

std::optional<std::string> hex_str(std::string_view hex) {
  if (hex.size() > kMaxLinkHex || hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = zaza::base::hex_digit(hex[i]), lo = zaza::base::hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit is the high half: "6D" gives 6 * 16 + 13 = 109, the letter m.
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  if (!zaza::base::utf8::valid(out)) return std::nullopt;
  return out;
}

Result<Bytes> set_shape_fmt_docx(ByteView package, std::uint32_t n, std::string_view ops) {
  // Unknown keys, and values outside the lists for shadow, vert, valign and z, are passed over
  // silently. A bad link, or a z on an inline shape, fails the whole call.
  const auto pairs = op_pairs(ops);
  auto get = [&](std::string_view key) -> std::optional<std::string_view> {
    const auto it = pairs.find(key);
    return it == pairs.end() ? std::nullopt : std::optional(it->second);
  };
  auto read = docx::zip_entry(package, "word/document.xml");
  if (!read) return zaza::base::err("no document.xml");
  std::string doc = std::move(*read);

  auto d = locate(doc, n);
  if (!d) return d.take_error();
  const std::size_t wsp = doc.find("<wps:wsp", d->docpr);
  // The wps:wsp must start inside the drawing that holds the docPr; otherwise the search has run
  // on into a later shape.
  if (d->end == 0 || wsp == npos || wsp >= d->end) return zaza::base::err("not a DrawingML shape");
  const std::size_t wsp_close = doc.find("</wps:wsp>", wsp);
  if (wsp_close == npos || wsp_close + 10 > d->end) return zaza::base::err("bad shape");
  std::string shape = doc.substr(wsp, wsp_close + 10 - wsp);

  const std::size_t sp_open = shape.find("<wps:spPr");
  const std::size_t sp_gt = sp_open == npos ? npos : shape.find('>', sp_open);
  const std::size_t sp_close = sp_gt == npos ? npos : shape.find("</wps:spPr>", sp_gt);
  // Without an end tag for wps:spPr there is no content to edit, and fill, line and shadow are
  // skipped without an error.
  if (sp_close != npos) {
    std::string props = shape.substr(sp_gt + 1, sp_close - sp_gt - 1);
    if (auto fill = get("fill")) set_fill(props, *fill);
    if (get("line") || get("lw")) set_outline(props, get("line"), get("lw"));
    if (auto shadow = get("shadow"); shadow && (*shadow == "on" || *shadow == "off")) set_shadow(props, *shadow);
    shape.replace(sp_gt + 1, sp_close - sp_gt - 1, props);
  }
  if (auto vert = get("vert"); vert && (*vert == "horz" || *vert == "vert" || *vert == "vert270")) {
    edit_body_tag(shape, [&](std::string& tag) {
      if (tag.find(" vert=\"") != npos) set_tag_attr(tag, "vert", *vert);
      else if (*vert != "horz") tag.insert(11, fmt::format(" vert=\"{}\"", *vert));
    });
  }
  if (auto valign = get("valign"); valign && (*valign == "t" || *valign == "ctr" || *valign == "b")) {
    edit_body_tag(shape, [&](std::string& tag) {
      if (tag.find(" anchor=\"") != npos) return set_tag_attr(tag, "anchor", *valign);
      bool empty = false;
      while (tag.ends_with('/')) tag.pop_back(), empty = true;
      tag += fmt::format(" anchor=\"{}\"{}", *valign, empty ? "/" : "");
    });
  }
  // From here on the offsets in d and wsp may be stale, which is why set_z and set_link take the
  // whole document and search again.
  doc.replace(wsp, wsp_close + 10 - wsp, shape);

  static constexpr std::string_view kZ[] = {"front", "back", "forward", "backward", "infront", "behind"};
  if (auto z = get("z"); z && std::find(std::begin(kZ), std::end(kZ), *z) != std::end(kZ)) {
    if (auto st = set_z(doc, n, *z); !st) return st.take_error();
  }
  std::optional<std::string> rels;
  if (auto link = get("link")) {
    if (auto st = set_link(doc, rels, package, n, *link); !st) return st.take_error();
  }
  std::vector<std::pair<std::string, Bytes>> parts;
  if (rels) parts.emplace_back("word/_rels/document.xml.rels", Bytes(rels->begin(), rels->end()));
  parts.emplace_back("word/document.xml", Bytes(doc.begin(), doc.end()));
  return docx::replace_zip_entries(package, parts);
}

}  // namespace dadedi_zod::docxshape
