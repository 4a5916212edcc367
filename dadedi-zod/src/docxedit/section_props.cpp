// Section properties; see section_props.hpp. The section is edited as text in a fixed order of
// steps, each seeing the result of the ones before, so the children keep their schema order.
#include "docxedit/section_props.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "docxedit/partedit.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"

namespace dadedi_zod::docx {
namespace {

using I64 = std::int64_t;

// Successors of each child by the schema order of w:sectPr.
constexpr std::string_view kFootnotePrNext[] = {"endnotePr", "type", "pgSz", "pgMar"};
// This list and the one for w:footnotePr can stop at the page size and margins, because
// edit_section has always written those two before it places the note properties.
constexpr std::string_view kEndnotePrNext[] = {"type", "pgSz", "pgMar"};
// pgMar is left out because the size and the margins are both removed and then written back
// together as one piece in front of these names.
constexpr std::string_view kPgSzNext[] = {"paperSrc", "pgBorders", "lnNumType", "pgNumType", "cols", "formProt", "vAlign", "noEndnote",
                                          "titlePg", "textDirection", "bidi", "rtlGutter", "docGrid", "printerSettings", "sectPrChange"};
// This list and those below it end with sectPrChange, so a child is placed before the tracked
// earlier state even when the section has none of the other names.
constexpr std::string_view kLnNumTypeNext[] = {"pgNumType", "cols", "formProt", "vAlign", "noEndnote", "titlePg", "textDirection", "bidi",
                                               "rtlGutter", "docGrid", "printerSettings", "sectPrChange"};
constexpr std::string_view kPgNumTypeNext[] = {"cols", "formProt", "vAlign", "noEndnote", "titlePg", "textDirection", "bidi", "rtlGutter",
                                               "docGrid", "printerSettings", "sectPrChange"};
constexpr std::string_view kColsNext[] = {"formProt", "vAlign", "noEndnote", "titlePg", "textDirection", "bidi", "rtlGutter", "docGrid",
                                          "printerSettings", "sectPrChange"};
constexpr std::string_view kVAlignNext[] = {"noEndnote", "titlePg", "textDirection", "bidi", "rtlGutter", "docGrid", "printerSettings",
                                            "sectPrChange"};

// The largest length an attribute of the section can hold (a signed 32-bit twips value): a
// larger one is not a length this section can be given, and counts as not parsed.
constexpr I64 kMaxTwips = 2147483647;

// Splits "key=value;key=value" text once and answers lookups by key. The items are views into that
// text, so it must outlive the object.
class Spec {
 public:
  explicit Spec(std::string_view text) {
    std::size_t pos = 0;
    // The bound is inclusive so that an empty text or one ending in ';' yields a last empty item,
    // which is dropped for having no '='.
    while (pos <= text.size()) {
      const std::size_t semi = text.find(';', pos);
      const std::string_view item = text.substr(pos, semi == npos ? npos : semi - pos);
      // Only the first '=' splits, so "a=b=c" gives key a the value "b=c". Spaces around key and
      // value do not count.
      if (const std::size_t eq = item.find('='); eq != npos) {
        items_.emplace_back(zaza::base::utf8::trim_space(item.substr(0, eq)), zaza::base::utf8::trim_space(item.substr(eq + 1)));
      }
      if (semi == npos) break;
      pos = semi + 1;
    }
  }
  bool has(std::string_view key) const { return get(key).has_value(); }
  // The value of the key's first item.
  std::optional<std::string_view> get(std::string_view key) const {
    for (const auto& [k, v] : items_) {
      if (k == key) return v;
    }
    return std::nullopt;
  }
  std::optional<I64> num(std::string_view key) const {
    auto v = get(key);
    if (!v) return std::nullopt;
    auto n = zaza::base::parse_i64(*v);
    // A value outside the range is treated like an absent one, so callers fall back to the
    // section's current value or skip the step.
    if (!n || *n > kMaxTwips || *n < -kMaxTwips) return std::nullopt;
    return n;
  }
  // A length that the schema keeps non-negative: a negative value counts as not parsed, so the
  // written section stays valid.
  std::optional<I64> length(std::string_view key) const {
    auto n = num(key);
    if (n && *n < 0) return std::nullopt;
    return n;
  }

 private:
  std::vector<std::pair<std::string_view, std::string_view>> items_;
};

bool one_of(std::string_view v, std::initializer_list<std::string_view> list) {
  for (std::string_view s : list) {
    if (v == s) return true;
  }
  return false;
}

// An optional '+' then digits; larger values than fit are kept as the largest.
std::optional<std::uint64_t> unsigned_count(std::string_view v) {
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    // Once n passes 100,000,000,000 further digits are still checked but no longer added, so n
    // stays at or below 1,000,000,000,009 and cannot overflow. The caller caps the count at 100
    // anyway.
    n = n > 100'000'000'000ull ? n : n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// All current values are read first, since the elements holding them are removed before being
// rebuilt. `sect` must be in the form with an end tag, because children are placed before it when
// no successor is found.
void edit_section(std::string& sect, const Spec& spec) {
  // Current values; spec keys replace them.
  I64 w = read_attr_num(sect, "w:pgSz", "w:w").value_or(12240);
  I64 h = read_attr_num(sect, "w:pgSz", "w:h").value_or(15840);
  I64 top = read_attr_num(sect, "w:pgMar", "w:top").value_or(1440);
  I64 right = read_attr_num(sect, "w:pgMar", "w:right").value_or(1440);
  I64 bottom = read_attr_num(sect, "w:pgMar", "w:bottom").value_or(1440);
  I64 left = read_attr_num(sect, "w:pgMar", "w:left").value_or(1440);
  I64 header = read_attr_num(sect, "w:pgMar", "w:header").value_or(720);
  I64 footer = read_attr_num(sect, "w:pgMar", "w:footer").value_or(720);
  // No spec key sets the gutter; it is read only so that the rebuilt w:pgMar keeps it.
  const I64 gutter = read_attr_num(sect, "w:pgMar", "w:gutter").value_or(0);
  // Left without a default here, so that a column key whose value does not parse can still fall
  // back to the section's own count before falling back to 1.
  std::optional<I64> cols = read_attr_num(sect, "w:cols", "w:num");
  I64 colspace = read_attr_num(sect, "w:cols", "w:space").value_or(720);
  w = spec.length("w").value_or(w);
  h = spec.length("h").value_or(h);
  // Top and bottom accept negative values, while the other lengths refuse them: "top=-720" is
  // applied, but "left=-720" leaves the current left margin.
  top = spec.num("top").value_or(top);
  right = spec.length("right").value_or(right);
  bottom = spec.num("bottom").value_or(bottom);
  left = spec.length("left").value_or(left);
  header = spec.length("header").value_or(header);
  footer = spec.length("footer").value_or(footer);
  if (auto c = spec.num("cols")) cols = c;
  colspace = spec.length("colspace").value_or(colspace);

  if (auto o = spec.get("orient")) {
    // Runs after the w and h keys, so it turns the final size. With 12240 by 15840, landscape
    // swaps to 15840 by 12240, and a page already lying that way is left alone.
    if ((*o == "portrait" && h < w) || (*o == "landscape" && w < h)) std::swap(w, h);
  }

  remove_element(sect, "w:pgSz");
  remove_element(sect, "w:pgMar");
  // The old columns go now, but the new ones are written in the last step. They stay untouched
  // when the spec has no column key.
  if (spec.has("cols")) remove_element(sect, "w:cols");
  // The steps before the insertion touch only children listed in kPgSzNext, which lie at or after
  // this offset, so it still marks the right place when the page size and margins go in.
  const std::size_t size_at = insertion_point(sect, kPgSzNext);

  if (auto t = spec.get("titlepg")) {
    // Values other than "0" and "1" leave the first-page setting as it was.
    if (*t == "0") {
      remove_element(sect, "w:titlePg");
    } else if (*t == "1") {
      set_title_page(sect);
    }
  }

  std::string border;
  if (auto b = spec.get("pgborder")) {
    remove_element(sect, "w:pgBorders");
    // Every value but "none" gives the same single-line frame on all four sides. Without the key
    // an existing border is kept.
    if (*b != "none") {
      border = "<w:pgBorders w:offsetFrom=\"page\">";
      for (std::string_view side : {"top", "left", "bottom", "right"}) {
        border += fmt::format("<w:{} w:val=\"single\" w:sz=\"6\" w:space=\"24\" w:color=\"auto\"/>", side);
      }
      border += "</w:pgBorders>";
    }
  }

  // Both elements are written even for an empty spec, so a section without them gets the defaults.
  // The orientation follows from the numbers: it is written only when the width is greater, so a
  // square page has none.
  std::string page = fmt::format("<w:pgSz w:w=\"{}\" w:h=\"{}\"{}/>", w, h, w > h ? " w:orient=\"landscape\"" : "");
  page += fmt::format("<w:pgMar w:top=\"{}\" w:right=\"{}\" w:bottom=\"{}\" w:left=\"{}\" w:header=\"{}\" w:footer=\"{}\" w:gutter=\"{}\"/>",
                      top, right, bottom, left, header, footer, gutter);
  page += border;
  sect.insert(std::min(size_at, sect.size()), page);

  // Either key replaces the whole element, and only accepted values are written back.
  // "pnfmt=lowerRoman;pnstart=3" writes both attributes, while "pnfmt=decimal" alone writes none,
  // so the element disappears and default numbering applies.
  if (spec.has("pnfmt") || spec.has("pnstart")) {
    remove_element(sect, "w:pgNumType");
    std::string attrs;
    if (auto f = spec.get("pnfmt"); f && one_of(*f, {"lowerLetter", "upperLetter", "lowerRoman", "upperRoman"})) {
      attrs += fmt::format(" w:fmt=\"{}\"", *f);
    }
    if (auto s = spec.num("pnstart"); s && *s > 0) attrs += fmt::format(" w:start=\"{}\"", *s);
    if (!attrs.empty()) insert_before_successors(sect, kPgNumTypeNext, "<w:pgNumType" + attrs + "/>");
  }

  struct NotePr {
    std::string_view prefix, element;
    std::span<const std::string_view> next;
  };
  // Footnotes go first and list endnotePr among their successors, so they land before existing
  // endnote properties; new endnote properties then go between them and the page size.
  for (const NotePr& n : {NotePr{"fn", "w:footnotePr", kFootnotePrNext}, NotePr{"en", "w:endnotePr", kEndnotePrNext}}) {
    std::string inner;
    const std::string prefix(n.prefix);
    if (auto f = spec.get(prefix + "fmt");
        f && one_of(*f, {"decimal", "chicago", "lowerRoman", "upperRoman", "lowerLetter", "upperLetter"})) {
      inner += fmt::format("<w:numFmt w:val=\"{}\"/>", *f);
    }
    if (auto s = spec.num(prefix + "start"); s && *s > 0) inner += fmt::format("<w:numStart w:val=\"{}\"/>", *s);
    // Unlike with page numbers, a spec without an accepted value leaves the existing note
    // properties in place. An accepted one replaces the whole element, including children not
    // written here.
    if (inner.empty()) continue;
    remove_element(sect, n.element);
    insert_before_successors(sect, n.next, fmt::format("<{0}>{1}</{0}>", n.element, inner));
  }

  if (auto ln = spec.get("lnnum")) {
    // "lnnum=0" removes line numbering, "lnnum=5" numbers every fifth line and "lnnum=500" is
    // written as 100. Text that is no count changes nothing.
    if (auto count = unsigned_count(*ln)) {
      remove_element(sect, "w:lnNumType");
      if (*count > 0) {
        std::string attrs = fmt::format(" w:countBy=\"{}\"", std::min<std::uint64_t>(*count, 100));
        if (auto r = spec.get("lnrestart"); r && one_of(*r, {"newSection", "continuous"})) attrs += fmt::format(" w:restart=\"{}\"", *r);
        if (auto d = spec.num("lndist"); d && *d > 0) attrs += fmt::format(" w:distance=\"{}\"", *d);
        insert_before_successors(sect, kLnNumTypeNext, "<w:lnNumType" + attrs + "/>");
      }
    }
  }

  if (auto v = spec.get("valign"); v && one_of(*v, {"top", "center", "bottom", "both"})) {
    remove_element(sect, "w:vAlign");
    // Top is the default alignment, so removing the element is enough to select it.
    if (*v != "top") insert_before_successors(sect, kVAlignNext, fmt::format("<w:vAlign w:val=\"{}\"/>", *v));
  }

  if (spec.has("cols")) {
    // The count is held between 1 and 12: 20 becomes 12 and 0 becomes 1. The spacing is written
    // only here, so a colspace key has no effect without a cols key.
    const I64 count = zaza::base::clamp_lo_hi<I64>(cols.value_or(1), 1, 12);
    insert_before_successors(sect, kColsNext, fmt::format("<w:cols w:num=\"{}\" w:space=\"{}\"/>", count, colspace));
  }
}

}  // namespace

// Cuts the closing section out of the document, edits it on its own and puts it back between the
// unchanged text before and after it.
std::string set_section_xml(std::string_view doc, std::string_view spec_text) {
  const Spec spec(spec_text);
  std::size_t body_end = doc.rfind("</w:body>");
  if (body_end == npos) body_end = doc.size();
  std::string sect;
  // With no section to replace, both ends stay at the body's end tag, so the new section is
  // inserted there as the last child of the body.
  std::size_t from = body_end, to = body_end;
  if (auto s = body_section(doc)) {
    from = s->start;
    to = s->end;
    sect = std::string(doc.substr(s->start, s->end - s->start));
    // The two characters "/>" and any white space before them are dropped and a separate end tag
    // is added, which keeps the attributes and gives the children a place to go.
    if (s->self_closing) {
      std::string_view head = std::string_view(sect).substr(0, sect.size() - 2);
      while (!head.empty() && (head.back() == ' ' || head.back() == '\t' || head.back() == '\r' || head.back() == '\n')) head.remove_suffix(1);
      sect = std::string(head) + "></w:sectPr>";
    }
  } else {
    sect = "<w:sectPr></w:sectPr>";
  }
  edit_section(sect, spec);
  std::string out;
  out.reserve(doc.size() + sect.size());
  out.append(doc.substr(0, from));
  out.append(sect);
  out.append(doc.substr(to));
  return out;
}

Result<Bytes> set_section_docx(ByteView package, std::string_view spec) {
  auto doc = read_part(package, "word/document.xml", "no document.xml");
  if (!doc) return doc.take_error();
  std::string xml = set_section_xml(*doc, spec);

  // The page colour: the first "bg=" item decides; a value that is no colour only removes it.
  std::optional<std::string_view> bg;
  std::size_t pos = 0;
  // The colour is looked for here and not in edit_section because it belongs to the document,
  // outside the section. The item must start with "bg=" exactly, without a space before '='.
  while (pos <= spec.size() && !bg) {
    const std::size_t semi = spec.find(';', pos);
    const std::string_view item = zaza::base::utf8::trim_space(spec.substr(pos, semi == npos ? npos : semi - pos));
    if (item.starts_with("bg=")) bg = item;
    if (semi == npos) break;
    pos = semi + 1;
  }
  if (bg) {
    if (const std::size_t at = find_start_tag(xml, "w:background"); at != npos) {
      const std::size_t gt = xml.find('>', at);
      std::size_t end = gt == npos ? xml.size() : gt + 1;
      if (gt != npos && xml[gt - 1] != '/') {
        // 15 is the length of the end tag, so content inside the old background goes with it.
        if (const std::size_t c = xml.find("</w:background>", gt); c != npos) end = c + 15;
      }
      xml.erase(at, end - at);
    }
    // The length 9 is "bg=" plus six hex digits: "bg=00ff7f" gives 00FF7F, while a three-digit
    // colour is not accepted.
    if (bg->size() == 9 && zaza::base::parse_hex(bg->substr(3))) {
      const std::string colour = zaza::base::ascii_upper(bg->substr(3));
      // The body is searched for only after the old element is erased, since that shifts the
      // offsets. The background must stand before w:body in the document element.
      if (const std::size_t body = find_start_tag(xml, "w:body"); body != npos) {
        xml.insert(body, "<w:background w:color=\"" + colour + "\"/>");
      }
    }
  }
  const std::vector<std::pair<std::string, Bytes>> parts{{"word/document.xml", Bytes(xml.begin(), xml.end())}};
  return replace_zip_entries(package, parts);
}

}  // namespace dadedi_zod::docx
