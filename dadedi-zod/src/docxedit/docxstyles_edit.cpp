// The style editor and the style list; see docxstyles_edit.hpp.
#include "docxedit/docxstyles_edit.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "docxedit/docxstyles.hpp"
#include "docxedit/docxtblfmt.hpp"
#include "docxedit/edit_request.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::docxstyles {
namespace {

// Edits the style list of a document package by text surgery on word/styles.xml. A request is
// parsed into StyleSpec records, each is applied in turn to a working copy, and the package is
// written once after all have succeeded. For each spec, apply_style_xml finds the style by its
// normalized id, takes it apart into start tag and body, swaps single children of the body and
// splices the result back by byte offset. A delete also cleans up word/document.xml, which is
// loaded on the first delete and then shared by later ones. Listing is separate and read-only, but
// uses the same scanning helpers.
constexpr std::size_t npos = std::string_view::npos;
// Specs of one style set applied; the rest are ignored.
constexpr std::size_t kMaxSetSpecs = 40;
// Counts the characters kept, not those read. Two ids that agree in their first 40 letters and
// digits therefore name the same style.
constexpr std::size_t kMaxIdChars = 40;

using docxtblfmt::attr;
using edit_request::Need;

// The style list of a styles part: the text between the root's start tag and its last end tag.
struct ListRange {
  // Byte offsets into the whole styles text, `to` exclusive. Offsets that children() gives for the
  // list count from `from`, so a caller that edits the whole text has to add it back.
  std::size_t from = 0, to = 0;
};
// `need_close` decides what happens to a list without a usable end tag. The editor passes true and
// then finds no style; the readers pass false and take everything up to the end of the text.
std::optional<ListRange> list_range(std::string_view styles, bool need_close) {
  const std::size_t root = styles.find("<w:styles");
  if (root == npos) return std::nullopt;
  const std::size_t gt = styles.find('>', root);
  if (gt == npos) return std::nullopt;
  std::size_t close = styles.rfind("</w:styles>");
  // An end tag at or before the end of the root's start tag cannot close it, so it counts as
  // missing.
  if (close == npos || close <= gt) {
    if (need_close) return std::nullopt;
    close = styles.size();
  }
  return ListRange{gt + 1, close};
}

std::string_view start_tag_of(std::string_view element) {
  const std::size_t gt = element.find('>');
  return element.substr(0, gt == npos ? element.size() : gt + 1);
}

// Looking at the last two characters is not enough: a style that is cut short right after an empty
// child also ends in a slash and a bracket. The first closing bracket must be the element's last
// as well.
bool self_closing(std::string_view element) {
  const std::size_t gt = element.find('>');
  return element.size() >= 2 && element.ends_with("/>") && (gt == npos || gt >= element.size() - 2);
}

// The w:val of the first direct child named `name`, when that child exists.
std::optional<std::string> child_val(std::string_view content, std::string_view name) {
  // A child without w:val gives the empty text, not nullopt. list_styles_json relies on the
  // difference: a bare w:b means bold, a missing one means nothing was said.
  for (const Child& c : children(content)) {
    if (c.name == name) return attr(content.substr(c.start, c.end - c.start), "w:val").value_or("");
  }
  return std::nullopt;
}

// The view points into `content` and is good only until that text is edited. set_ppr copies the
// attribute values out of it before set_child rewrites the same string.
std::optional<std::string_view> first_child(std::string_view content, std::string_view name) {
  for (const Child& c : children(content)) {
    if (c.name == name) return content.substr(c.start, c.end - c.start);
  }
  return std::nullopt;
}

// A style's parent, as the styles text says, for every style with an id.
std::map<std::string, std::string, std::less<>> parents(std::string_view styles) {
  std::map<std::string, std::string, std::less<>> out;
  const auto range = list_range(styles, false);
  if (!range) return out;
  const std::string_view list = styles.substr(range->from, range->to - range->from);
  for (const Child& c : children(list)) {
    if (c.name != "style") continue;
    const std::string_view el = list.substr(c.start, c.end - c.start);
    auto id = attr(start_tag_of(el), "w:styleId");
    if (!id || self_closing(el)) continue;
    const std::size_t gt = el.find('>');
    std::size_t end = el.rfind("</w:style>");
    if (end == npos || end < gt + 1) end = el.size();
    // When an id occurs twice, emplace keeps the first entry. A style without basedOn gets no
    // entry, which is how closes_loop recognises the top of a chain.
    if (auto based = child_val(el.substr(gt + 1, end - gt - 1), "basedOn")) out.emplace(std::move(*id), std::move(*based));
  }
  return out;
}

// True when making `parent` the parent of `id` closes a loop: the chain of parents from `parent`
// comes back to `id`. A loop further up that does not pass `id` ends the walk.
bool closes_loop(std::string_view styles, std::string_view id, std::string_view parent) {
  // Example: with A based on B and B based on C, asking for A as the parent of C walks A, B, C and
  // returns true. The map still holds the old parent of `id`, which does no harm because the walk
  // stops on reaching `id`.
  const auto map = parents(styles);
  std::set<std::string, std::less<>> seen;
  std::string cur(parent);
  while (seen.insert(cur).second) {
    if (cur == id) return true;
    const auto it = map.find(cur);
    if (it == map.end()) return false;
    cur = it->second;
  }
  return false;
}

// Other characters are dropped, not refused, so "#1a2b3c" gives "1A2B3C". The caller has to check
// the length.
std::string hex_digits(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (zaza::base::hex_digit(c) >= 0) out.push_back(zaza::base::ascii_upper(c));
  }
  return out;
}

void set_ppr(std::string& ppr, const StyleSpec& s) {
  if (s.before || s.after || s.line) {
    const auto old = first_child(ppr, "spacing");
    auto existing = [&](std::string_view name) { return old ? attr(*old, name) : std::nullopt; };
    std::optional<std::string> before = s.before ? std::optional(std::to_string(std::max(*s.before, 0))) : existing("w:before");
    std::optional<std::string> after = s.after ? std::optional(std::to_string(std::max(*s.after, 0))) : existing("w:after");
    std::optional<std::string> line, rule;
    if (s.line) {
      line = std::to_string(std::max(*s.line, 1));
      // Under this rule w:line counts 240ths of a line, so 360 is one and a half lines. A former
      // "exact" rule must not survive, as it would read the same number as twips.
      rule = "auto";
    } else {
      // An old line value is kept together with its own rule, because the number has no fixed unit
      // without it.
      line = existing("w:line");
      rule = existing("w:lineRule");
    }
    std::string el = "<w:spacing";
    for (const auto& [name, value] : {std::pair{"before", &before}, {"after", &after}, {"line", &line}, {"lineRule", &rule}}) {
      if (*value) el += fmt::format(" w:{}=\"{}\"", name, **value);
    }
    el += "/>";
    set_child(ppr, "spacing", el, P_PR_ORDER);
  }
  // The element is built from the spec alone. Zero or missing values add no attribute, and when
  // none is left the empty text takes w:ind out.
  if (s.ind || s.first) {
    std::string attrs;
    if (s.ind && *s.ind > 0) attrs += fmt::format(" w:left=\"{}\"", *s.ind);
    if (s.first && *s.first > 0) attrs += fmt::format(" w:firstLine=\"{}\"", *s.first);
    // A negative first line is a hanging indent: -360 becomes w:hanging 360. The value is widened
    // first because the lowest 32-bit integer has no positive counterpart to negate into.
    if (s.first && *s.first < 0) attrs += fmt::format(" w:hanging=\"{}\"", -static_cast<std::int64_t>(*s.first));
    set_child(ppr, "ind", attrs.empty() ? std::string() : "<w:ind" + attrs + "/>", P_PR_ORDER);
  }
  if (s.jc) {
    // "justify" is accepted as another word for the format's "both". An unknown word, or an empty
    // one, becomes "left" and is not an error.
    const std::string_view v = *s.jc == "both" || *s.jc == "justify" ? "both"
                               : *s.jc == "right"                   ? "right"
                               : *s.jc == "center"                  ? "center"
                                                                    : "left";
    set_child(ppr, "jc", fmt::format("<w:jc w:val=\"{}\"/>", v), P_PR_ORDER);
  }
}

void set_rpr(std::string& rpr, const StyleSpec& s) {
  if (s.font) {
    const std::string f = docx::xml_escape_attr(zaza::base::ascii_trim(*s.font));
    // The name is escaped because it is free text inside an attribute. A blank name gives the
    // empty text, which removes w:rFonts and lets the font be inherited again.
    set_child(rpr, "rFonts", f.empty() ? std::string() : fmt::format("<w:rFonts w:ascii=\"{0}\" w:hAnsi=\"{0}\" w:cs=\"{0}\"/>", f),
              R_PR_ORDER);
  }
  // False is written out as 0 instead of removing the element, since a style without w:b would
  // still take bold from its parent. The same holds for italic and underline below.
  if (s.b) set_child(rpr, "b", *s.b ? "<w:b/>" : "<w:b w:val=\"0\"/>", R_PR_ORDER);
  if (s.i) set_child(rpr, "i", *s.i ? "<w:i/>" : "<w:i w:val=\"0\"/>", R_PR_ORDER);
  if (s.color) {
    const std::string hex = hex_digits(*s.color);
    // Anything that does not leave exactly six hex digits removes the colour: "#FFF" leaves three
    // and "auto" leaves one.
    set_child(rpr, "color", hex.size() == 6 ? fmt::format("<w:color w:val=\"{}\"/>", hex) : std::string(), R_PR_ORDER);
  }
  if (s.sz) {
    // The range is 1 to 1638 points in half-points, so a request for 0 is written as 2. w:szCs
    // gets the same size so that complex scripts do not keep the old one.
    const std::uint32_t n = zaza::base::clamp_lo_hi<std::uint32_t>(*s.sz, 2, 3276);
    set_child(rpr, "sz", fmt::format("<w:sz w:val=\"{}\"/>", n), R_PR_ORDER);
    set_child(rpr, "szCs", fmt::format("<w:szCs w:val=\"{}\"/>", n), R_PR_ORDER);
  }
  if (s.u) set_child(rpr, "u", *s.u ? "<w:u w:val=\"single\"/>" : "<w:u w:val=\"none\"/>", R_PR_ORDER);
}

// The content of the body's child `name` edited by `edit`, put back (or removed when it ends
// empty) only when the edit changed it.
template <class F>
void edit_container(std::string& body, std::string_view name, F edit) {
  std::string content = child_body(body, name);
  const std::string before = content;
  edit(content);
  if (content == before) return;
  const std::string xml = content.empty() ? std::string() : fmt::format("<w:{0}>{1}</w:{0}>", name, content);
  set_child(body, name, xml, STYLE_ORDER);
}

// The working copies that all specs of a request share: each spec sees what the earlier ones left
// behind. A `document` that is still empty at the end means no spec was a delete, and that part is
// then left out of the rewrite.
struct Doc {
  std::string styles;
  std::optional<std::string> document;  // read on the first delete
};

Result<void> apply_one(ByteView package, Doc& doc, const StyleSpec& spec) {
  auto styles = apply_style_xml(doc.styles, spec);
  if (!styles) return styles.take_error();
  doc.styles = std::move(*styles);
  if (spec.op != "delete") return {};
  if (!doc.document) {
    doc.document = docx::zip_entry(package, "word/document.xml");
    if (!doc.document) return zaza::base::err("no document.xml");
  }
  const std::string id = normalize_style_id(spec.id);
  std::string& d = *doc.document;
  // References are matched as literal text. Paragraphs and runs simply lose theirs and fall back
  // to the default style, while tables are pointed at TableGrid. This runs even when the styles
  // part had no such style.
  d = replace_all(d, fmt::format("<w:pStyle w:val=\"{}\"/>", id), "");
  d = replace_all(d, fmt::format("<w:rStyle w:val=\"{}\"/>", id), "");
  d = replace_all(d, fmt::format("<w:tblStyle w:val=\"{}\"/>", id), "<w:tblStyle w:val=\"TableGrid\"/>");
  return {};
}

Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

// "Heading 1" becomes "Heading1". Since just ASCII letters and digits remain, the result goes into
// XML attributes without escaping. Text with none of them gives an empty id, which callers must
// handle: it is an error for `id` and removes the element for `based` and `next`.
std::string normalize_style_id(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (out.size() == kMaxIdChars) break;
    if (zaza::base::is_ascii_alnum(c)) out.push_back(c);
  }
  return out;
}

Result<StyleSpec> StyleSpec::read(const nlohmann::json& value) {
  // The names stand in the member order of StyleSpec, because the array form of a request goes by
  // position.
  edit_request::Record r(value, "struct StyleSpec",
                      {"op", "id", "name", "type", "based", "next", "font", "sz", "b", "i", "u", "color", "jc", "before", "after",
                       "line", "ind", "first", "bsz"});
  // The bounds handed to the reader are those of the 32-bit members that the values are cast to.
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
  constexpr std::uint64_t uhi = std::numeric_limits<std::uint32_t>::max();
  StyleSpec s;
  s.op = r.text("op", Need::defaulted).value_or("");
  s.id = r.text("id", Need::required).value_or("");
  s.name = r.text("name", Need::optional);
  s.type = r.text("type", Need::optional);
  s.based = r.text("based", Need::optional);
  s.next = r.text("next", Need::optional);
  s.font = r.text("font", Need::optional);
  if (auto v = r.uint("sz", Need::optional, uhi)) s.sz = static_cast<std::uint32_t>(*v);
  s.b = r.boolean("b", Need::optional);
  s.i = r.boolean("i", Need::optional);
  s.u = r.boolean("u", Need::optional);
  s.color = r.text("color", Need::optional);
  s.jc = r.text("jc", Need::optional);
  for (auto [name, field] : {std::pair{"before", &s.before}, {"after", &s.after}, {"line", &s.line}, {"ind", &s.ind}, {"first", &s.first}}) {
    if (auto v = r.sint(name, Need::optional, lo, hi)) *field = static_cast<std::int32_t>(*v);
  }
  if (auto v = r.uint("bsz", Need::optional, uhi)) s.bsz = static_cast<std::uint32_t>(*v);
  // Faults are looked at once, after the last field, so the fallback values given above do not
  // reach the caller when a field was bad.
  if (r.error()) return *r.error();
  return s;
}

Result<std::string> apply_style_xml(std::string_view styles, const StyleSpec& spec) {
  const std::string id = normalize_style_id(spec.id);
  if (id.empty()) return zaza::base::err("style id required");

  // The existing style, by its span in the styles text.
  std::optional<std::pair<std::size_t, std::size_t>> found;
  if (const auto range = list_range(styles, true)) {
    const std::string_view list = styles.substr(range->from, range->to - range->from);
    // The closing quote is part of the key, so "Heading1" does not match "Heading10". The search
    // stays within the start tag to keep attributes of inner elements from matching.
    const std::string key = "w:styleId=\"" + id + "\"";
    for (const Child& c : children(list)) {
      if (c.name == "style" && start_tag_of(list.substr(c.start, c.end - c.start)).find(key) != npos) {
        // Child offsets are relative to the list. With the list starting at 200, a child at 50 to
        // 90 is stored as 250 to 290.
        found = {range->from + c.start, range->from + c.end};
        break;
      }
    }
  }
  std::string out(styles);
  // Deleting a style that does not exist is not an error; the text comes back unchanged.
  if (spec.op == "delete") {
    if (found) out.erase(found->first, found->second - found->first);
    return out;
  }

  // This matters for a new style. An existing one keeps the type in its own start tag, whatever
  // the spec says.
  const std::string type = spec.type == "character" || spec.type == "table" ? *spec.type : "paragraph";
  std::string start, body;
  std::string_view el;  // the existing style as it was
  std::size_t at = 0, len = 0;
  if (found) {
    // The view is into the argument and not into `out`, so it can still be searched for the type
    // further down.
    el = std::string_view(styles).substr(found->first, found->second - found->first);
    start = std::string(start_tag_of(el));
    // A style written as one empty element opens here, so that its new content has a start tag.
    if (start.ends_with("/>")) start.replace(start.size() - 2, 2, ">");
    // A style written as one empty element has no end tag. `end` then falls on the element's end,
    // which is also the end of its start tag, and the body comes out empty.
    std::size_t end = el.rfind("</w:style>");
    if (end == npos || end < start_tag_of(el).size()) end = el.size();
    body = std::string(el.substr(start_tag_of(el).size(), end - start_tag_of(el).size()));
    at = found->first;
    len = found->second - found->first;
  } else {
    const std::size_t close = styles.rfind("</w:styles>");
    if (close == npos) return zaza::base::err("no </w:styles>");
    start = fmt::format("<w:style w:type=\"{}\" w:customStyle=\"1\" w:styleId=\"{}\">", type, id);
    at = close;
  }

  // A blank name changes nothing. The id serves as the name just when the style is new and the
  // spec has no name field at all.
  if (spec.name && !zaza::base::ascii_trim(*spec.name).empty()) {
    set_child(body, "name", fmt::format("<w:name w:val=\"{}\"/>", docx::xml_escape_attr(*spec.name)), STYLE_ORDER);
  } else if (!spec.name && !found) {
    set_child(body, "name", fmt::format("<w:name w:val=\"{}\"/>", id), STYLE_ORDER);
  }
  if (spec.based) {
    const std::string based = normalize_style_id(*spec.based);
    // A parent whose own chain leads back here would make the style its own ancestor.
    const bool loop = based.empty() || based == id || closes_loop(styles, id, based);
    // An empty parent, the style itself and a longer loop all lead here to the removal of basedOn,
    // so a request that would close a loop still succeeds with its other fields.
    set_child(body, "basedOn", loop ? std::string() : fmt::format("<w:basedOn w:val=\"{}\"/>", based), STYLE_ORDER);
  }
  if (spec.next) {
    const std::string next = normalize_style_id(*spec.next);
    set_child(body, "next", next.empty() ? std::string() : fmt::format("<w:next w:val=\"{}\"/>", next), STYLE_ORDER);
  }
  // qFormat offers the style in the quick style gallery. It is added on creation and not on a
  // change, so a user's choice to take a style out of the gallery stays.
  if (!found && type != "table") set_child(body, "qFormat", "<w:qFormat/>", STYLE_ORDER);
  // Zero writes "nil" for each side, which states that there is no border instead of leaving it to
  // the parent. Other widths are capped at 96 eighths, or 12 points, so 200 is written as 96.
  if (spec.bsz) {
    std::string sides;
    for (std::string_view side : TBL_BORDERS_ORDER) {
      sides += *spec.bsz == 0 ? fmt::format("<w:{} w:val=\"nil\"/>", side)
                              : fmt::format("<w:{} w:val=\"single\" w:sz=\"{}\" w:space=\"0\" w:color=\"auto\"/>", side,
                                            std::min<std::uint32_t>(*spec.bsz, 96));
    }
    // The old table properties are read first and just the borders in them replaced, so the
    // remaining ones survive the rebuild of w:tblPr.
    std::string tblpr = child_body(body, "tblPr");
    set_child(tblpr, "tblBorders", "<w:tblBorders>" + sides + "</w:tblBorders>", TBL_PR_ORDER);
    set_child(body, "tblPr", "<w:tblPr>" + tblpr + "</w:tblPr>", STYLE_ORDER);
  }
  // An existing style is judged by its own text, not by the requested type. Character styles are
  // kept out because they cannot hold paragraph properties.
  const bool paragraph_props =
      found ? el.find("w:type=\"paragraph\"") != npos || el.find("w:type=\"table\"") != npos : type != "character";
  if (paragraph_props) edit_container(body, "pPr", [&](std::string& ppr) { set_ppr(ppr, spec); });
  edit_container(body, "rPr", [&](std::string& rpr) { set_rpr(rpr, spec); });

  // `out` is still an exact copy of `styles` here, so offsets found in the one fit the other. For
  // a new style `len` is 0, which makes this an insertion in front of the root's end tag.
  out.replace(at, len, start + body + "</w:style>");
  return out;
}

Result<Bytes> apply_style_docx(ByteView package, std::string_view spec_text) {
  const std::string_view head = zaza::base::ascii_trim(spec_text);
  std::vector<StyleSpec> specs;
  auto value = edit_request::parse(spec_text);
  // A leading bracket means a set, so a single spec in array form has to be wrapped in an outer
  // array.
  if (head.starts_with('[')) {
    if (!value) return zaza::base::err("bad style set: " + value.error());
    // Each element is one spec (an object, or the array form of one).
    for (std::size_t k = 0; k < value->size() && k < kMaxSetSpecs; ++k) {
      // All specs are read before the first is applied. Elements past the limit are not read at
      // all, so a fault in them goes unreported.
      auto spec = StyleSpec::read((*value)[k]);
      if (!spec) return zaza::base::err("bad style spec: " + spec.error());
      specs.push_back(std::move(*spec));
    }
  } else {
    if (!value) return zaza::base::err("bad style spec: " + value.error());
    auto spec = StyleSpec::read(*value);
    if (!spec) return zaza::base::err("bad style spec: " + spec.error());
    specs.push_back(std::move(*spec));
  }
  // Reached with an empty set. The package is copied back as it is, whether or not it has a styles
  // part.
  if (specs.empty()) return Bytes(package.begin(), package.end());

  auto styles = docx::zip_entry(package, "word/styles.xml");
  if (!styles) return zaza::base::err("no styles.xml");
  Doc doc{std::move(*styles), std::nullopt};
  for (const StyleSpec& s : specs) {
    // Leaving here drops the working copies before anything is written, which is what makes a set
    // all or none.
    if (auto st = apply_one(package, doc, s); !st) return st.take_error();
  }
  std::vector<std::pair<std::string, Bytes>> parts{{"word/styles.xml", to_bytes(doc.styles)}};
  if (doc.document) parts.emplace_back("word/document.xml", to_bytes(*doc.document));
  return docx::replace_zip_entries(package, parts);
}

std::string list_styles_json(ByteView package) {
  nlohmann::json out = nlohmann::json::array();
  const auto styles = docx::zip_entry(package, "word/styles.xml");
  if (!styles) return "[]";
  const auto range = list_range(*styles, false);
  if (!range) return "[]";
  const std::string_view list = std::string_view(*styles).substr(range->from, range->to - range->from);
  // A missing or unreadable number gives nullopt, so its key is left out of the JSON and is not
  // reported as 0.
  auto i64 = [](const std::optional<std::string>& v) { return v ? zaza::base::parse_i64(*v) : std::nullopt; };
  for (const Child& c : children(list)) {
    if (c.name != "style") continue;
    const std::string_view el = list.substr(c.start, c.end - c.start);
    const std::string_view start = start_tag_of(el);
    const auto type = attr(start, "w:type");
    // Numbering styles and styles without a type are left out.
    if (!type || (*type != "paragraph" && *type != "character" && *type != "table")) continue;
    if (self_closing(el)) continue;
    const std::size_t gt = el.find('>');
    std::size_t end = el.rfind("</w:style>");
    if (end == npos || end < gt + 1) end = el.size();
    const std::string_view body = el.substr(gt + 1, end - gt - 1);
    const std::string ppr = child_body(body, "pPr"), rpr = child_body(body, "rPr");

    nlohmann::json s = nlohmann::json::object();
    s["id"] = attr(start, "w:styleId").value_or("");
    s["type"] = *type;
    s["custom"] = start.find("w:customStyle=\"1\"") != npos;
    s["name"] = child_val(body, "name").value_or("");
    if (auto v = child_val(body, "basedOn")) s["based"] = *v;
    if (const auto spacing = first_child(ppr, "spacing")) {
      for (const char* name : {"after", "before", "line"}) {
        if (auto n = i64(attr(*spacing, fmt::format("w:{}", name)))) s[name] = *n;
      }
    }
    if (auto v = child_val(ppr, "jc")) s["jc"] = *v;
    for (const char* name : {"b", "i"}) {
      // A bare element yields the empty text and reads as true. With no element the key is absent,
      // so a reader can tell "not said" from "off".
      if (auto v = child_val(rpr, name)) s[name] = !(*v == "false" || *v == "0");
    }
    if (auto v = child_val(rpr, "color")) s["color"] = *v;
    if (const auto fonts = first_child(rpr, "rFonts")) {
      if (auto v = attr(*fonts, "w:ascii")) s["font"] = *v;
    }
    if (auto v = child_val(rpr, "sz")) {
      if (auto n = zaza::base::parse_u64(*v); n && *n <= std::numeric_limits<std::uint32_t>::max()) s["sz"] = *n;
    }
    out.push_back(std::move(s));
  }
  // Text from the package may hold broken UTF-8, on which dump would throw by default. The replace
  // handler substitutes the bad bytes instead.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace dadedi_zod::docxstyles
