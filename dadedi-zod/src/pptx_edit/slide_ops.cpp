// Slide operations: new, duplicated, deleted and moved slides in the slide list of
// ppt/presentation.xml, with the parts a new slide needs and the parts a deleted one leaves
// behind; see pptx_edit.hpp.
#include <algorithm>
#include <deque>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "docx/ooxml.hpp"
#include "docx/wml_names.hpp"
#include "pptx_edit/edit_frame.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/xml/escape.hpp"
#include "zaza/xml/reader.hpp"

namespace dadedi_zod::pptx_edit {
namespace {

namespace zip = zaza::zip;
namespace ox = dadedi_zod::ooxml;
using namespace detail;

// Parts a deleted slide reaches that are looked at for removal; a larger web of parts is left in
// place (the slide only leaves the list), which keeps the clean-up bounded.
constexpr std::size_t kMaxReach = 4096;

struct Change {
  std::vector<std::string> items;  // the new slide list
  std::optional<std::string> types, prels;
  std::vector<std::string> drop;
  std::vector<NewPart> add;
};

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string_view file_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == npos ? path : path.substr(slash + 1);
}

// A relationship target of the part at `from` as a package path, its fragment dropped.
std::string resolve(std::string_view from, std::string_view target) {
  return zip::resolve_target(from, target.substr(0, target.find('#')));
}

// Relationships text with the Target of the relationships that `pick` chooses replaced by `target`.
template <class Pick>
std::string with_target(std::string_view rels, Pick&& pick, std::string_view target) {
  std::string out;
  std::size_t last = 0;
  for (const RelEntry& r : relationships(rels)) {
    if (!pick(r)) continue;
    const std::size_t at = static_cast<std::size_t>(r.target.data() - rels.data());
    out.append(rels.substr(last, at - last));
    out += target;
    last = at + r.target.size();
  }
  out.append(rels.substr(last));
  return out;
}

Result<std::string> with_override(std::optional<std::string> types, std::string_view part, std::string_view type) {
  if (!types || types->find("</Types>") == npos) return zaza::base::err("no content types");
  types->insert(types->find("</Types>"), fmt::format("<Override PartName=\"/{}\" ContentType=\"{}\"/>", part, type));
  return std::move(*types);
}

std::string first_free(const zip::Archive& pkg, std::string_view prefix) {
  for (std::uint64_t k = 1;; ++k) {
    std::string name = fmt::format("{}{}.xml", prefix, k);
    if (!pkg.find(name)) return name;
  }
}

// Whether a part read leniently is XML a strict reader takes. A damaged slide is shown as far as
// it reads, but copied as it stands it would put a second broken part into the package.
bool well_formed(std::string_view xml) {
  if (!zaza::xml::is_xml_safe(xml)) return false;
  zaza::xml::Reader r(xml, zaza::xml::Mode::Strict);
  while (r.next()) {
  }
  return !r.error();
}

// "new" and "dup": a copy of slide i placed after it. The copy gets its own notes slide, so
// notes typed on one slide do not appear on the other.
zaza::base::Status copy_slide(const zip::Archive& pkg, std::string_view pres, std::uint64_t i, bool blank,
                              Change& ch) {
  auto src = slide_path_of(pkg, ch.items[i - 1]);
  if (!src) return src.take_error();
  auto xml = pptx::zip_text(pkg, *src);
  if (!xml) return zaza::base::err("source slide missing");
  auto src_rels = pptx::zip_text(pkg, pptx::rels_path_of(*src));
  if (!well_formed(*xml) || (src_rels && !well_formed(*src_rels))) {
    return zaza::base::err("trang chiếu bị hỏng, không sao chép được");
  }

  const std::string part = first_free(pkg, "ppt/slides/slide");
  const std::string file(file_of(part));
  ch.add.push_back({part, blank ? clear_all_text(*xml) : std::move(*xml)});
  auto types = with_override(pptx::zip_text(pkg, kContentTypes), part, ox::kSlideType);

  if (src_rels) {
    std::string rels = *src_rels;
    std::vector<NewPart> notes_parts;
    for (const RelEntry& r : relationships(*src_rels)) {
      if (!ends_with(r.type, "/notesSlide")) continue;
      const std::string notes_src = resolve(*src, r.target);
      auto notes = pptx::zip_text(pkg, notes_src);
      if (!notes) break;
      auto notes_rels = pptx::zip_text(pkg, pptx::rels_path_of(notes_src));
      if (!well_formed(*notes) || (notes_rels && !well_formed(*notes_rels))) {
        return zaza::base::err("ghi chú của trang chiếu bị hỏng, không sao chép được");
      }
      const std::string notes_part = first_free(pkg, "ppt/notesSlides/notesSlide");
      notes_parts.push_back({notes_part, blank ? clear_all_text(*notes) : std::move(*notes)});
      if (notes_rels) {
        auto to_slide = [](const RelEntry& back) { return ends_with(back.type, "/slide"); };
        notes_parts.push_back({pptx::rels_path_of(notes_part), with_target(*notes_rels, to_slide, "../slides/" + file)});
      }
      const std::string_view id = r.id;
      rels = with_target(*src_rels, [&](const RelEntry& e) { return e.id == id; },
                         fmt::format("../notesSlides/{}", file_of(notes_part)));
      if (types) types = with_override(std::move(*types), notes_part, ox::kNotesSlideType);
      break;
    }
    ch.add.push_back({pptx::rels_path_of(part), std::move(rels)});
    for (NewPart& p : notes_parts) ch.add.push_back(std::move(p));
  }
  if (!types) return types.take_error();
  ch.types = std::move(*types);

  auto opened = open_rels(pptx::zip_text(pkg, kPresentationRels).value_or(""));
  if (!opened) return zaza::base::err("no presentation rels");
  const std::string new_rid = fmt::format("rId{}", first_free_number(*opened, "Id=\"rId", 1));
  opened->insert(opened->find("</Relationships>"),
                 fmt::format("<Relationship Id=\"{}\" Type=\"{}\" Target=\"slides/{}\"/>", new_rid, ox::kRelSlide, file));
  ch.prels = std::move(*opened);

  ch.items.insert(ch.items.begin() + static_cast<std::ptrdiff_t>(i),
                  fmt::format("<p:sldId id=\"{}\" r:id=\"{}\"/>", first_free_number(pres, "id=\"", 256), new_rid));
  return {};
}

// The owner of a relationships part: "a/_rels/b.xml.rels" belongs to "a/b.xml", "_rels/.rels"
// to the package ("").
std::string owner_of(std::string_view rels_name) {
  const std::size_t at = rels_name.rfind("_rels/");
  if (at == npos || rels_name.size() < at + 11) return std::string(rels_name);
  return std::string(rels_name.substr(0, at)) + std::string(rels_name.substr(at + 6, rels_name.size() - at - 11));
}

// "del": besides leaving the list, the slide's part goes, with every part that only it reached
// (its notes slide, pictures, charts). A part that anything left in the package still names by
// file name stays, and so does the slide itself when another part links to it: then it only
// leaves the list, and nothing else changes.
void remove_slide(const zip::Archive& pkg, std::string_view new_pres, std::string_view sld_id, Change& ch) {
  auto rid = pptx::attr(pptx::head_of(sld_id), "r:id");
  auto prels = pptx::zip_text(pkg, kPresentationRels);
  if (!rid || !prels) return;
  // A custom show still lists the slide by its relationship.
  if (new_pres.find(fmt::format("\"{}\"", *rid)) != npos) return;
  std::optional<RelEntry> link;
  for (const RelEntry& r : relationships(*prels)) {
    if (r.id == *rid) link = r;
  }
  if (!link) return;
  std::string new_prels = *prels;
  new_prels.erase(link->start, link->end - link->start);
  const std::string slide = resolve(kPresentation, link->target);
  if (!pkg.find(slide)) return;

  // Everything the slide reaches through relationships.
  std::vector<std::string> reach = {slide};
  std::set<std::string> seen = {slide};
  for (std::size_t q = 0; q < reach.size() && reach.size() < kMaxReach; ++q) {
    const std::string from = reach[q];
    auto rels = pptx::zip_text(pkg, pptx::rels_path_of(from));
    if (!rels) continue;
    for (const RelEntry& r : relationships(*rels)) {
      const std::string_view head = pptx::head_of(std::string_view(*rels).substr(r.start, r.end - r.start));
      if (pptx::attr(head, "TargetMode").value_or("") == "External") continue;
      std::string to = resolve(from, r.target);
      if (pkg.find(to) && seen.insert(to).second) reach.push_back(std::move(to));
    }
  }
  if (reach.size() >= kMaxReach) return;

  // Mark what stays: every part outside the reach, and any reached part that the relationships
  // of a staying part name; repeated until nothing more is marked.
  std::set<std::string> gone(reach.begin(), reach.end());
  std::deque<std::string> texts;
  for (const zip::Entry& e : pkg.entries()) {
    if (!ends_with(e.name, ".rels") || gone.count(owner_of(e.name))) continue;
    if (e.name == kPresentationRels) texts.push_back(new_prels);
    else if (auto t = pptx::zip_text(pkg, e.name)) texts.push_back(std::move(*t));
  }
  while (!texts.empty()) {
    const std::string text = std::move(texts.front());
    texts.pop_front();
    for (auto it = gone.begin(); it != gone.end();) {
      if (text.find(file_of(*it)) == npos) {
        ++it;
        continue;
      }
      if (auto t = pptx::zip_text(pkg, pptx::rels_path_of(*it))) texts.push_back(std::move(*t));
      it = gone.erase(it);
    }
  }
  if (!gone.count(slide)) return;

  for (const std::string& p : gone) {
    ch.drop.push_back(p);
    ch.drop.push_back(pptx::rels_path_of(p));
  }
  ch.prels = std::move(new_prels);
  if (auto types = pptx::zip_text(pkg, kContentTypes)) {
    std::string out;
    std::size_t last = 0, from = 0;
    while (auto sp = pptx::el_span(*types, "Override", from)) {
      from = sp->end;
      std::string_view name = pptx::attr(pptx::head_of(sp->whole(*types)), "PartName").value_or("");
      if (!name.empty() && name[0] == '/') name.remove_prefix(1);
      if (!gone.count(std::string(name))) continue;
      out.append(*types, last, sp->start - last);
      last = sp->end;
    }
    out.append(*types, last);
    ch.types = std::move(out);
  }
}

// The number of a part named prefix + number + ".xml", or 0.
std::uint64_t part_number(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() + 4 || name.substr(0, prefix.size()) != prefix || !ends_with(name, ".xml")) return 0;
  std::uint64_t n = 0;
  for (char c : name.substr(prefix.size(), name.size() - prefix.size() - 4)) {
    if (c < '0' || c > '9' || n > 1'000'000'000) return 0;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// "new" in a deck without slides (a template, whose presentation may have no slide list at all):
// an empty slide on the lowest-numbered layout becomes the first one.
Result<Bytes> first_slide(const zip::Archive& pkg, std::string_view pres, const SlideList* list) {
  constexpr std::string_view kLayouts = "ppt/slideLayouts/slideLayout";
  std::string layout;
  std::uint64_t lowest = 0;
  for (const zip::Entry& e : pkg.entries()) {
    const std::uint64_t n = part_number(e.name, kLayouts);
    if (n && (!lowest || n < lowest)) {
      lowest = n;
      layout = e.name;
    }
  }
  if (layout.empty()) return zaza::base::err("no slide layout");
  const std::string part = first_free(pkg, "ppt/slides/slide");
  auto types = with_override(pptx::zip_text(pkg, kContentTypes), part, ox::kSlideType);
  if (!types) return types.take_error();
  auto prels = open_rels(pptx::zip_text(pkg, kPresentationRels).value_or(""));
  if (!prels) return zaza::base::err("no presentation rels");
  const std::string rid = fmt::format("rId{}", first_free_number(*prels, "Id=\"rId", 1));
  prels->insert(prels->find("</Relationships>"), fmt::format("<Relationship Id=\"{}\" Type=\"{}\" Target=\"slides/{}\"/>",
                                                             rid, ox::kRelSlide, file_of(part)));
  const std::string item = fmt::format("<p:sldId id=\"{}\" r:id=\"{}\"/>", first_free_number(pres, "id=\"", 256), rid);
  std::string new_pres;
  if (list) {
    new_pres = std::string(pres.substr(0, list->inner_start)) + item + std::string(pres.substr(list->inner_end));
  } else {
    // The list goes before the slide size, where the schema has it.
    std::size_t at = pres.find("<p:sldSz");
    if (at == npos) at = pres.rfind("</p:presentation>");
    if (at == npos) return zaza::base::err("no presentation element");
    new_pres = std::string(pres.substr(0, at)) + "<p:sldIdLst>" + item + "</p:sldIdLst>" + std::string(pres.substr(at));
  }
  std::string slide = fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<p:sld xmlns:a=\"{}\" xmlns:r=\"{}\" "
      "xmlns:p=\"{}\"><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
      "</p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>",
      ox::kDrawingMainNs, docx::wml::kNsR, ox::kPresentationMainNs);
  std::string rels = fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"{}\"><Relationship "
      "Id=\"rId1\" Type=\"{}\" Target=\"../slideLayouts/{}\"/></Relationships>",
      docx::wml::kNsPackageRels, ox::kRelSlideLayout, file_of(layout));
  return rebuild(pkg, {},
                 {{std::string(kPresentation), std::move(new_pres)},
                  {std::string(kContentTypes), std::move(*types)},
                  {std::string(kPresentationRels), std::move(*prels)},
                  {part, std::move(slide)},
                  {pptx::rels_path_of(part), std::move(rels)}});
}

}  // namespace

Result<Bytes> slide_op(ByteView package, std::string_view op, std::uint64_t i, std::uint64_t j) {
  auto pkg = zip::Archive::open(package);
  if (!pkg) return pkg.take_error();
  auto pres = pptx::zip_text(*pkg, kPresentation);
  if (!pres) return zaza::base::err("no presentation.xml");
  auto list = read_slide_list(*pres);
  if (op == "new" && i == 0 && (!list || list->items.empty())) return first_slide(*pkg, *pres, list ? &*list : nullptr);
  if (!list) return list.take_error();
  const std::size_t n = list->items.size();
  if (auto bad = check_index(i, n)) return std::move(*bad);
  Change ch;
  ch.items = list->items;
  std::string removed;
  if (op == "move") {
    if (j == 0 || j > n) return zaza::base::err(zaza::base::ErrorKind::not_found, "move target out of range");
    std::string item = std::move(ch.items[i - 1]);
    ch.items.erase(ch.items.begin() + static_cast<std::ptrdiff_t>(i - 1));
    ch.items.insert(ch.items.begin() + static_cast<std::ptrdiff_t>(j - 1), std::move(item));
  } else if (op == "del") {
    if (n == 1) return zaza::base::err("cannot delete the last slide");
    removed = std::move(ch.items[i - 1]);
    ch.items.erase(ch.items.begin() + static_cast<std::ptrdiff_t>(i - 1));
  } else if (op == "new" || op == "dup") {
    if (auto st = copy_slide(*pkg, *pres, i, op == "new", ch); !st) return st.take_error();
  } else {
    return zaza::base::errf(zaza::base::ErrorKind::unsupported, "unknown slide op {}",
                            zaza::base::utf8::first_chars(op, 32));
  }
  std::string new_pres = pres->substr(0, list->start) + list->open_tag;
  for (const std::string& item : ch.items) new_pres += item;
  new_pres += "</p:sldIdLst>";
  new_pres += std::string_view(*pres).substr(list->end);
  if (!removed.empty()) remove_slide(*pkg, new_pres, removed, ch);

  std::vector<NewPart> parts = {{std::string(kPresentation), std::move(new_pres)}};
  if (ch.types) parts.push_back({std::string(kContentTypes), std::move(*ch.types)});
  if (ch.prels) parts.push_back({std::string(kPresentationRels), std::move(*ch.prels)});
  for (NewPart& p : ch.add) parts.push_back(std::move(p));
  return rebuild(*pkg, ch.drop, parts);
}

}  // namespace dadedi_zod::pptx_edit
