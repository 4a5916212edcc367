// Package rewrite and slide XML helpers of the presentation editor; see pptx_edit.hpp and
// edit_frame.hpp.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "pptx_edit/edit_frame.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/xml/escape.hpp"

namespace dadedi_zod::pptx_edit {

namespace zip = zaza::zip;
using namespace detail;

namespace detail {

// Entries are matched by exact name, and a match in either list removes every entry of that name,
// so a part in `add` replaces the old one or is simply new. Replaced parts move to the end of the
// package. Names within `add` must differ, as each is written without a check against the others.
Result<Bytes> rebuild(const zip::Archive& pkg, const std::vector<std::string>& drop, const std::vector<NewPart>& add) {
  auto named = [&](const std::string& name) {
    return std::find(drop.begin(), drop.end(), name) != drop.end() ||
           std::any_of(add.begin(), add.end(), [&](const NewPart& p) { return p.name == name; });
  };
  zip::Writer w;
  for (const zip::Entry& e : pkg.entries()) {
    if (named(e.name)) continue;
    // Copies the entry's data as it is stored, with no unpacking, so untouched parts keep their
    // exact bytes.
    if (auto st = w.copy_raw(pkg, e); !st) return st.take_error();
  }
  for (const NewPart& p : add) {
    // The default time keeps the output the same for the same input, whenever it is made.
    if (auto st = w.add(p.name, p.content, p.stored ? zip::Method::Stored : zip::Method::Deflated, zip::DosTime{});
        !st) {
      return st.take_error();
    }
  }
  return w.finish();
}

Result<SlideList> read_slide_list(std::string_view pres) {
  constexpr auto npos = std::string_view::npos;
  SlideList list;
  list.start = pres.find("<p:sldIdLst");
  if (list.start == npos) return zaza::base::err("no sldIdLst");
  const std::size_t close = pres.find("</p:sldIdLst>", list.start);
  const std::size_t gt = pres.find('>', list.start);
  // The opening tag must end before the list closes; otherwise the offsets below would not enclose
  // the content.
  if (close == npos || gt == npos || gt > close) return zaza::base::err("bad sldIdLst");
  list.open_tag = std::string(pres.substr(list.start, gt + 1 - list.start));
  list.inner_start = gt + 1;
  list.inner_end = close;
  // 13 is the length of "</p:sldIdLst>", so `end` lies just past the list and start..end can be
  // replaced as a whole.
  list.end = close + 13;
  const std::string_view inner = pres.substr(list.inner_start, list.inner_end - list.inner_start);
  std::size_t pos = 0;
  while (true) {
    // An element span, so a p:sldId that holds an extension list stays whole.
    auto sp = pptx::el_span(inner, "p:sldId", pos);
    if (!sp) {
      // No further span but a remaining opening tag means a broken entry. Stopping quietly there
      // would shorten the list, and an edit that writes it back would lose slides.
      if (inner.find("<p:sldId", pos) != npos) return zaza::base::err("bad sldId");
      break;
    }
    list.items.emplace_back(sp->whole(inner));
    pos = sp->end;
  }
  return list;
}

// Returns the error itself, or nothing when `n` is good. Zero is refused too, which lets callers
// index with n − 1.
std::optional<Error> check_index(std::uint64_t n, std::size_t count) {
  if (n >= 1 && n <= count) return std::nullopt;
  return zaza::base::errf(ErrorKind::not_found, "slide index {} out of range 1..={}", n, count);
}

// The list entry holds only a relationship id; the part name comes from the presentation's
// relationships. Slide order is therefore the order of the list, not the numbers in the part
// names.
Result<std::string> slide_path_of(const zip::Archive& pkg, std::string_view sld_id) {
  auto rid = pptx::attr(pptx::head_of(sld_id), "r:id");
  if (!rid) return zaza::base::err("sldId has no r:id");
  auto rels = pptx::zip_text(pkg, kPresentationRels);
  if (!rels) return zaza::base::err("no presentation rels");
  // Resolved as the deck reader resolves it, so an edit reaches the slide the user sees.
  const pptx::RelMap map = pptx::rels_in(*rels, kPresentation);
  auto it = map.find(std::string(*rid));
  if (it == map.end()) return zaza::base::err("cannot resolve slide target");
  return it->second;
}

// Goes from position to path through slide_part, then loads the text. The path is returned as
// well, since the edit must write the slide back under the same name.
Result<SlideXml> read_slide(const zip::Archive& pkg, std::uint64_t slide) {
  auto path = slide_part(pkg, slide);
  if (!path) return path.take_error();
  auto xml = pptx::zip_text(pkg, *path);
  if (!xml) return zaza::base::err("no " + *path);
  return SlideXml{std::move(*path), std::move(*xml)};
}

// Meant for text between tags; quotes are not among the characters escaped, so it does not suit
// attribute values.
std::string xml_text(std::string_view text) { return zaza::xml::escaped(text, false); }

std::vector<Child> children(std::string_view content) {
  constexpr auto npos = std::string_view::npos;
  std::vector<Child> out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t lt = content.find('<', pos);
    // A closing tag here belongs to an enclosing element, so the content ends.
    if (lt == npos || lt + 1 >= content.size() || content[lt + 1] == '/') break;
    // Comments and processing instructions are stepped over whole, so tags written inside a
    // comment are not taken for children.
    if (content[lt + 1] == '!' || content[lt + 1] == '?') {
      const std::string_view stop = content[lt + 1] == '!' ? "-->" : "?>";
      const std::size_t e = content.find(stop, lt + 2);
      if (e == npos) break;
      pos = e + stop.size();
      continue;
    }
    std::size_t name_end = lt + 1;
    while (name_end < content.size() && !zaza::base::is_ascii_space(content[name_end]) && content[name_end] != '/' &&
           content[name_end] != '>') {
      ++name_end;
    }
    const std::string_view name = content.substr(lt + 1, name_end - lt - 1);
    // el_span searches forward, so a span that starts later than `lt` is another element of the
    // same name and the one here did not close. Moving to the span's end keeps nested elements out
    // of the list.
    auto sp = pptx::el_span(content, name, lt);
    if (name.empty() || !sp || sp->start != lt) break;
    out.push_back({name, sp->start, sp->end});
    pos = sp->end;
  }
  return out;
}

// A missing attribute gives an empty view, not an error, so callers test for it. The views point
// into `rels`, which must outlive the entries.
std::vector<RelEntry> relationships(std::string_view rels) {
  std::vector<RelEntry> out;
  std::size_t from = 0;
  while (auto sp = pptx::el_span(rels, "Relationship", from)) {
    from = sp->end;
    const std::string_view head = pptx::head_of(sp->whole(rels));
    out.push_back({sp->start, sp->end, pptx::attr(head, "Id").value_or(""), pptx::attr(head, "Type").value_or(""),
                   pptx::attr(head, "Target").value_or("")});
  }
  return out;
}

// Collects the used numbers first and then counts up. With rId3, rId1000 and rId1001 in the text
// and `from` 1000, the set holds 1000 and 1001 and the result is 1002.
std::uint64_t first_free_number(std::string_view text, std::string_view prefix, std::uint64_t from) {
  std::set<std::uint64_t> used;
  for (std::size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
    std::size_t e = at + prefix.size();
    std::uint64_t n = 0;
    // Nineteen digits always fit in 64 bits. A longer number stops on a digit instead of the quote
    // and is not counted below.
    while (e < text.size() && zaza::base::is_ascii_digit(text[e]) && e - at - prefix.size() < 19) {
      n = n * 10 + static_cast<std::uint64_t>(text[e] - '0');
      ++e;
    }
    // Needs at least one digit and the closing quote right after, so an id like rId1000x does not
    // block 1000.
    if (e > at + prefix.size() && e < text.size() && text[e] == '"' && n >= from) used.insert(n);
  }
  while (used.count(from)) ++from;
  return from;
}

std::optional<std::string> open_rels(std::string rels) {
  if (rels.find("</Relationships>") != std::string::npos) return rels;
  auto sp = pptx::el_span(rels, "Relationships", 0);
  // A self-closing element has no content, so its content starts where the element ends.
  if (!sp || sp->content_start != sp->end) return std::nullopt;
  // Searching back from the final '>' finds the tag's own slash, not one inside a namespace
  // address. `<Relationships a="b"/>` becomes `<Relationships a="b"></Relationships>`.
  const std::size_t slash = rels.rfind('/', sp->end - 1);
  rels.replace(slash, sp->end - slash, "></Relationships>");
  return rels;
}

}  // namespace detail

Result<Bytes> repack_one(ByteView package, std::string_view name, std::string_view content) {
  auto pkg = zip::Archive::open(package);
  if (!pkg) return pkg.take_error();
  return rebuild(*pkg, {}, {NewPart{std::string(name), std::string(content)}});
}

// The first entry with this id and a non-empty target wins. The target is copied out, so the
// result does not depend on `rels`.
std::optional<std::string> rel_target(std::string_view rels, std::string_view id) {
  for (const RelEntry& r : relationships(rels)) {
    if (r.id == id && !r.target.empty()) return std::string(r.target);
  }
  return std::nullopt;
}

Result<std::string> slide_part(const zip::Archive& pkg, std::uint64_t n) {
  auto pres = pptx::zip_text(pkg, kPresentation);
  if (!pres) return zaza::base::err("no presentation.xml");
  auto list = read_slide_list(*pres);
  if (!list) return list.take_error();
  if (auto bad = check_index(n, list->items.size())) return std::move(*bad);
  // check_index has ruled out 0 and anything past the end, so n − 1 is a valid index.
  return slide_path_of(pkg, list->items[n - 1]);
}

// Counts the shapes that text_shape_spans lists, from 0, unlike slides, which count from 1. The
// span is only valid for this exact text; any edit before it shifts the offsets.
std::optional<pptx::ByteRange> nth_text_sp(std::string_view xml, std::uint64_t n) {
  const std::vector<pptx::ByteRange> spans = pptx::text_shape_spans(xml);
  if (n >= spans.size()) return std::nullopt;
  return spans[n];
}

// Scans plain text for `id="`, so it also meets r:id and similar attributes; values that are not
// numbers are skipped. Counting more than shape ids can only raise the result. Ids 2, 7 and "rId9"
// give 8; a slide with no numeric id gives 2.
std::optional<std::uint32_t> next_shape_id(std::string_view xml) {
  std::uint32_t max = 1;
  std::size_t pos = 0;
  while (true) {
    const std::size_t at = xml.find("id=\"", pos);
    if (at == std::string_view::npos) break;
    const std::size_t b = at + 4;
    // An unclosed value runs to the end of the text, which also ends the scan.
    const std::size_t e = std::min(xml.find('"', b), xml.size());
    std::string_view v = xml.substr(b, e - b);
    pos = e;
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    // The largest 32-bit id has ten digits, so longer values cannot be valid ids, and the sum
    // below stays well inside 64 bits.
    if (v.empty() || v.size() > 10 || !std::all_of(v.begin(), v.end(), zaza::base::is_ascii_digit)) continue;
    std::uint64_t n = 0;
    for (char c : v) n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n <= 0xFFFFFFFFull && n > max) max = static_cast<std::uint32_t>(n);
  }
  // A slide that already holds the largest id has no "next" one: wrapping to 0 would collide.
  if (max == 0xFFFFFFFFu) return std::nullopt;
  return max + 1;
}

std::string clear_all_text(std::string_view xml) {
  constexpr auto npos = std::string_view::npos;
  std::string out;
  out.reserve(xml.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = xml.find("<a:t>", pos);
    if (open == npos) break;
    const std::size_t close = xml.find("</a:t>", open + 5);
    if (close == npos) break;
    // Copies up to and including the opening tag, then resumes at the closing tag, so only the
    // text between is lost: `<a:t>Hi</a:t>` becomes `<a:t></a:t>`.
    out.append(xml.substr(pos, open + 5 - pos));
    pos = close;
  }
  // The rest follows unchanged, including a last a:t that never closes.
  out.append(xml.substr(pos));
  return out;
}

}  // namespace dadedi_zod::pptx_edit
