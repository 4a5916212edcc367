// Embedded objects: chart, diagram and workbook parts a document carries as raw bytes, copied into
// the package under fresh names with their relationships, and the object markup that refers to
// them with its ids, sizes and rotation brought up to date.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "carried.hpp"
#include "vuzudizuv/docx/write.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/log.hpp"
#include "zaza/base/utf8.hpp"

namespace vuzudizuv_docx::write {

using namespace vuzudizuv_doc;
using zaza::base::ascii_lower;

namespace {

constexpr std::string_view kEmbedTarget = "vuzudizuv_docx::write::embed";
// Bounds the parts taken from the manifest and the parts tree_cost() visits.
constexpr std::size_t kMaxParts = 4096;
constexpr std::size_t kMaxRels = 1024;
// Stops the recursive walks over markup. Elements below this depth are neither searched for ids
// nor changed.
constexpr std::size_t kMaxTreeDepth = 256;

// Null bytes give an empty view. The view points into the buffer and must not outlive it.
std::string_view as_view(const Bytes& b) {
  return b ? std::string_view(reinterpret_cast<const char*>(b->data()), b->size()) : std::string_view();
}

// Decides which attributes hold relationship ids, in the r: namespace or as VML's o:relid.
// Collecting and replacing both ask this one function, so an id that is found is also an id that
// gets rewritten.
bool rel_attr(std::string_view name) { return name.starts_with("r:") || name == "o:relid"; }

// Gathers each distinct value once, in order of first appearance, an element's own attributes
// before those of its children.
void collect_rel_values(const xml::El& el, std::size_t depth, std::vector<std::string>& out) {
  if (depth > kMaxTreeDepth) return;
  for (const auto& [n, v] : el.attrs)
    if (rel_attr(n) && std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
  for (const xml::Node& c : el.children)
    if (const auto* e = std::get_if<xml::El>(&c.v)) collect_rel_values(*e, depth + 1, out);
}

// Each attribute is looked up once, so swapped ids do not chain: with rId1 to rId2 and rId2 to
// rId1 both end up right. Values without an entry stay as they are.
void set_ids(xml::El& el, const std::map<std::string, std::string>& ids, std::size_t depth) {
  if (depth > kMaxTreeDepth) return;
  for (auto& [n, v] : el.attrs)
    if (rel_attr(n))
      if (const auto it = ids.find(v); it != ids.end()) v = it->second;
  for (xml::Node& c : el.children)
    if (auto* e = std::get_if<xml::El>(&c.v)) set_ids(*e, ids, depth + 1);
}

void remove_attrs(xml::El& el, std::initializer_list<std::string_view> names) {
  std::erase_if(el.attrs, [&](const auto& a) { return std::find(names.begin(), names.end(), a.first) != names.end(); });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && zaza::base::is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && zaza::base::is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// ---- The manifest -------------------------------------------------------------------------------

EmbeddedManifest EmbeddedManifest::parse(std::span<const std::uint8_t> bytes) {
  EmbeddedManifest m;
  for (const std::string& line :
       manifest_lines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
    // A line is either P, part name, content type, or R, part name, id, type, target, mode. Lines
    // with another letter or field count are ignored.
    const auto f = split_tabs(line);
    // Carried names become archive names: only valid part names are taken.
    if (f.size() == 3 && f[0] == "P") {
      // The first line for a name wins; repeats and parts beyond the limit are dropped.
      if (m.parts.size() < kMaxParts && valid_part_name(f[1]) && !m.parts.contains(f[1]))
        m.parts.emplace(f[1], EmbeddedPart{f[2], {}});
    } else if (f.size() == 6 && f[0] == "R") {
      const auto part = m.parts.find(f[1]);
      // A relationship counts only after the P line of its part, so the order of lines matters.
      if (part == m.parts.end() || part->second.rels.size() >= kMaxRels) continue;
      auto& rels = part->second.rels;
      // Ids are unique within a part; the first one is kept.
      if (std::any_of(rels.begin(), rels.end(), [&](const Rel& r) { return r.id == f[2]; })) continue;
      // An external target is not a part of the package, so the name check does not apply to it.
      // Any mode other than "E" is taken as internal.
      const bool external = f[5] == "E";
      if (!external && !valid_part_name(f[4])) continue;
      rels.push_back(Rel{f[2], f[3], f[4], external});
    }
  }
  return m;
}

namespace package {

// Gives the target as written in the relationships of part `from`. From word/charts/chart1.xml to
// word/embeddings/book.xlsx one folder is shared and one is left, which gives
// ../embeddings/book.xlsx.
std::string relative(std::string_view from, std::string_view to) {
  auto segments = [](std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= s.size()) {
      const std::size_t slash = s.find('/', start);
      const std::string_view seg = s.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      if (!seg.empty()) out.push_back(seg);
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    return out;
  };
  auto dir = segments(from);
  if (!dir.empty()) dir.pop_back();
  const auto target = segments(to);
  // The file name is kept out of the comparison so that it cannot be taken for a shared folder:
  // from word/a/x to word/a the result is ../a and not an empty path.
  const std::size_t target_dirs = target.empty() ? 0 : target.size() - 1;
  std::size_t common = 0;
  while (common < dir.size() && common < target_dirs && dir[common] == target[common]) ++common;
  std::string out;
  for (std::size_t i = common; i < dir.size(); ++i) out += "../";
  for (std::size_t i = common; i < target.size(); ++i) {
    out += target[i];
    if (i + 1 < target.size()) out += '/';
  }
  // A colon in the first segment would read as the end of a URI scheme, so a:b.xml is written as
  // ./a:b.xml.
  if (out.substr(0, out.find('/')).find(':') != std::string::npos) out = "./" + out;
  return out;
}

}  // namespace package

// ---- Naming and copying -------------------------------------------------------------------------

EmbedWriter::EmbedWriter(const Document& doc) : raw_parts_(doc.raw_parts) {
  if (const auto m = doc.raw_parts.find(kEmbeddedPartsKey); m != doc.raw_parts.end() && m->second)
    manifest = EmbeddedManifest::parse(*m->second);
  // Names in `taken` are lower case, because alloc() compares without regard to ASCII case. An
  // entry added here with capitals would not match anything.
  for (const char* name : {"word/document.xml", "word/styles.xml", "word/numbering.xml", "word/settings.xml",
                           "word/theme/theme1.xml", "word/footnotes.xml", "word/endnotes.xml", "word/comments.xml",
                           "word/commentsextended.xml", "[content_types].xml", "word/vbaproject.bin"})
    taken.insert(name);
  // The second field of each line is a part name that belongs to the VBA project. The names are
  // held back here without looking at whether macros will be written.
  if (const auto m = doc.raw_parts.find(kVbaProjectRelatedKey); m != doc.raw_parts.end() && m->second)
    for (const std::string& line : manifest_lines(as_view(m->second))) {
      const auto tab = line.find('\t');
      if (tab == std::string::npos) continue;
      const auto next = line.find('\t', tab + 1);
      taken.insert(ascii_lower(line.substr(tab + 1, next == std::string::npos ? std::string::npos : next - tab - 1)));
    }
}

// Has to run before the first copy_tree(): a name already given to an embedded part is not taken
// back when a media file needs it.
void EmbedWriter::reserve_media(const std::map<std::string, std::string, std::less<>>& media) {
  for (const auto& [key, file] : media) taken.insert(ascii_lower("word/media/" + file));
}

// Covers names that follow a pattern and so cannot be listed in the constructor, such as
// word/header12.xml. The argument must already be lower case.
bool EmbedWriter::reserved(std::string_view lower) {
  return lower.ends_with(".rels") || lower.starts_with("docprops/") || lower.starts_with("_rels/") ||
         ((lower.starts_with("word/header") || lower.starts_with("word/footer")) && lower.ends_with(".xml"));
}

// Claims a free part name, as near to the wanted one as possible. When word/charts/chart1.xml is
// taken, the next caller gets word/charts/chart1_2.xml.
std::optional<std::string> EmbedWriter::alloc(std::string_view wanted) {
  std::string w(wanted);
  // insert() tests and claims the name in one step, and it runs only when the name is not
  // reserved.
  if (const std::string lower = ascii_lower(w); !reserved(lower) && taken.insert(lower).second) return w;
  const auto slash = w.rfind('/');
  const std::size_t file = slash == std::string::npos ? 0 : slash + 1;
  auto dot = w.rfind('.');
  // A dot in a folder name, or one that starts the file name, does not begin an extension.
  if (dot == std::string::npos || dot <= file) dot = std::string::npos;
  std::string ext = dot == std::string::npos ? std::string() : w.substr(dot);
  std::string prefix = w.substr(0, dot);
  // A name the writer makes itself keeps its numbered variants reserved too (they share its start
  // and end): it is carried under a neutral name instead.
  if (reserved(ascii_lower(w))) {
    // An extension of .rels would make every variant reserved again, so it is dropped. Others are
    // kept: docProps/app.xml becomes word/embeddings/carried.xml, and a second request for it
    // carried_2.xml.
    if (ascii_lower(ext) == ".rels") ext.clear();
    prefix = "word/embeddings/carried";
    if (const std::string neutral = prefix + ext; taken.insert(ascii_lower(neutral)).second) return neutral;
  }
  // Remembered per wanted name, so many copies of one part do not try the low numbers again each
  // time. A new counter goes from 0 to 1 and then to 2, the first suffix used.
  std::uint32_t& n = counters[w];
  if (n == 0) n = 1;
  while (n < std::numeric_limits<std::uint32_t>::max()) {
    ++n;
    std::string candidate = fmt::format("{}_{}{}", prefix, n, ext);
    const std::string lower = ascii_lower(candidate);
    if (!reserved(lower) && taken.insert(lower).second) return candidate;
  }
  return std::nullopt;
}

// A part needs both its manifest entry, which holds type and relationships, and an entry for its
// bytes.
bool EmbedWriter::available(std::string_view name) const {
  return manifest.parts.contains(std::string(name)) && raw_parts_.find(name) != raw_parts_.end();
}

std::uint64_t EmbedWriter::tree_cost(const std::vector<std::string>& roots) const {
  // Estimates what copying the roots with all they reach would take, without copying anything. It
  // follows internal relationships as copy_tree() does and counts a part once however often it is
  // referred to.
  std::vector<std::string> stack(roots.rbegin(), roots.rend());
  std::set<std::string> visited;
  std::uint64_t total = 0;
  while (!stack.empty()) {
    const std::string name = std::move(stack.back());
    stack.pop_back();
    if (!visited.insert(name).second || visited.size() > kMaxParts) continue;
    const auto bytes = raw_parts_.find(name);
    // The flat 4096 makes small or empty parts cost something too, so a large number of them still
    // uses up the budget.
    const std::uint64_t size = (bytes != raw_parts_.end() && bytes->second ? bytes->second->size() : 0) + 4096;
    // Stops at the largest value instead of wrapping, because a wrapped, small sum would pass the
    // budget test in embedded_xml().
    total = total > std::numeric_limits<std::uint64_t>::max() - size ? std::numeric_limits<std::uint64_t>::max() : total + size;
    if (const auto part = manifest.parts.find(name); part != manifest.parts.end())
      for (const Rel& r : part->second.rels)
        if (!r.external) stack.push_back(r.target);
  }
  return total;
}

// Copies a part and everything it reaches, with `map` leading from old names to new. A root
// already in the map yields its earlier name and copies nothing. `positions` receives the indices
// of the parts this call adds.
std::optional<std::string> EmbedWriter::copy_tree(const std::string& root, std::map<std::string, std::string>& map,
                                                  std::vector<std::size_t>& positions) {
  if (const auto it = map.find(root); it != map.end()) return it->second;
  if (!available(root)) return std::nullopt;
  const auto fresh = alloc(root);
  if (!fresh) return std::nullopt;
  // Entered before the walk starts, so a part that refers back to the root finds its new name and
  // a cycle comes to an end.
  map[root] = *fresh;
  std::vector<std::string> stack{root};
  while (!stack.empty()) {
    const std::string x = std::move(stack.back());
    stack.pop_back();
    const auto part = manifest.parts.find(x);
    const auto bytes = raw_parts_.find(x);
    const auto mapped = map.find(x);
    if (part == manifest.parts.end() || bytes == raw_parts_.end() || mapped == map.end()) continue;
    const std::string y = mapped->second;
    PartRels rels;
    for (const Rel& r : part->second.rels) {
      if (r.external) {
        // Relationship ids inside a copied part stay as they were, because its bytes refer to them
        // and are copied unchanged. Only internal targets are rewritten.
        rels.add_with_id(r.id, r.type, r.target, true);
        continue;
      }
      std::string target;
      if (const auto known = map.find(r.target); known != map.end()) {
        target = known->second;
      } else if (available(r.target)) {
        const auto name = alloc(r.target);
        if (!name) continue;
        // Recorded when the target is first met, not when it is copied, so two parts that share a
        // target share one copy and it is pushed once.
        map[r.target] = *name;
        target = *name;
        stack.push_back(r.target);
      } else {
        continue;
      }
      // Computed from the new name of the part, which may lie in another folder than the old one
      // when alloc() had to use a neutral name.
      rels.add_with_id(r.id, r.type, package::relative(y, target), false);
    }
    // An index stays valid while `copied` grows, which a pointer to an element might not.
    positions.push_back(copied.size());
    // The bytes are duplicated, so patching them later leaves the document's own data alone. Null
    // bytes give an empty part, and an empty content type is replaced by the generic one.
    copied.push_back(CopiedPart{y, std::string(as_view(bytes->second)),
                                part->second.content_type.empty() ? "application/octet-stream" : part->second.content_type,
                                std::move(rels)});
  }
  return *fresh;
}

// ---- Ids and sizes in the markup ----------------------------------------------------------------

std::vector<std::string> rel_attr_values(const xml::El& el) {
  std::vector<std::string> out;
  collect_rel_values(el, 0, out);
  return out;
}

void set_rel_ids(xml::El& el, const std::map<std::string, std::string>& ids) { set_ids(el, ids, 0); }

// Replaces ids as text without parsing, so all other bytes stay exactly as they were. With rId7
// mapped to rId12, relId="rId7" becomes relId="rId12", and values without an entry are copied as
// they are.
std::string patch_rel_ids(std::string_view bytes, const std::map<std::string, std::string>& ids) {
  constexpr std::string_view kKey = "relId=\"";
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t at = bytes.find(kKey, pos);
    if (at == std::string_view::npos) break;
    const std::size_t start = at + kKey.size();
    std::size_t end = bytes.find('"', start);
    // Without a closing quote the rest of the input is the value, and the next search ends the
    // loop.
    if (end == std::string_view::npos) end = bytes.size();
    out.append(bytes.substr(pos, start - pos));
    const std::string_view value = bytes.substr(start, end - start);
    const auto it = zaza::base::utf8::valid(value) ? ids.find(std::string(value)) : ids.end();
    out.append(it != ids.end() ? std::string_view(it->second) : value);
    // Continues at the closing quote, not after it, so the quote is copied with the next piece.
    pos = end;
  }
  out.append(bytes.substr(pos));
  return out;
}

// Changes the size attributes that are present and adds none.
void set_size_attrs(xml::El& el, float width, float height) {
  for (auto& [n, v] : el.attrs) {
    if (n == "cx") v = props::num(story::emu_len(width));
    else if (n == "cy") v = props::num(story::emu_len(height));
  }
}

std::string pt(float x) {
  if (!std::isfinite(x)) x = 0;
  x = std::clamp(x, -14400.0f, 14400.0f);
  // Two decimals, then shortened: 12.50 gives 12.5 and 100.00 gives 100, where the point stops the
  // loop from eating further zeros. A value such as -0.001 shrinks to -0 and is then written as 0.
  std::string s = fmt::format("{:.2f}", x);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

// Drops the declarations it sets itself, keeps the others in order and appends new ones. With
// width 20, height 30 and zero offsets, position:absolute;width:10pt becomes
// position:absolute;margin-left:0pt;margin-top:0pt;width:20pt;height:30pt.
std::string vml_style_with(std::string_view style, const Float& f, float width, float height) {
  std::vector<std::string_view> decls;
  std::size_t start = 0;
  while (start <= style.size()) {
    const std::size_t semi = style.find(';', start);
    decls.push_back(style.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  auto name_of = [](std::string_view d) {
    const auto colon = d.find(':');
    return colon == std::string_view::npos ? std::string() : ascii_lower(trim(d.substr(0, colon)));
  };
  bool absolute = false;
  // A pass of its own, because the position may be declared after the margins whose fate depends
  // on it.
  for (const std::string_view d : decls) {
    const auto colon = d.find(':');
    if (colon != std::string_view::npos && name_of(d) == "position" && ascii_lower(trim(d.substr(colon + 1))) == "absolute")
      absolute = true;
  }
  std::vector<std::string> out;
  for (const std::string_view d : decls) {
    const std::string_view t = trim(d);
    if (t.empty()) continue;
    const std::string n = name_of(t);
    if (n == "width" || n == "height" || n == "rotation" || n == "flip") continue;
    // Only an absolutely placed shape gets its offsets from the float; any other keeps the margins
    // it had.
    if (absolute && (n == "top" || n == "left" || n == "margin-top" || n == "margin-left")) continue;
    out.emplace_back(t);
  }
  if (absolute) {
    out.push_back("margin-left:" + pt(f.h_offset) + "pt");
    out.push_back("margin-top:" + pt(f.v_offset) + "pt");
  }
  out.push_back("width:" + pt(width < 0 ? 0 : width) + "pt");
  out.push_back("height:" + pt(height < 0 ? 0 : height) + "pt");
  const auto spin = f.spin();
  if (spin.degrees != 0) out.push_back("rotation:" + pt(spin.degrees));
  if (spin.flip_h || spin.flip_v)
    out.push_back(std::string("flip:") + (spin.flip_h && spin.flip_v ? "x y" : spin.flip_h ? "x" : "y"));
  std::string joined;
  for (std::size_t i = 0; i < out.size(); ++i) joined += (i ? ";" : "") + out[i];
  return joined;
}

// Walks the whole tree and brings matching elements up to date wherever they occur, so several of
// one kind all get the same size and rotation.
void Writer::resize_object(xml::El& el, const Float& f, std::size_t depth, float width, float height) {
  if (depth > kMaxTreeDepth) return;
  auto children_named = [&](std::string_view name) {
    std::vector<xml::El*> out;
    for (xml::Node& c : el.children)
      if (auto* e = std::get_if<xml::El>(&c.v); e && e->name == name) out.push_back(e);
    return out;
  };
  if (el.name == "a:xfrm") {
    // The old attributes go first. Appending beside them would repeat a name, which XML forbids,
    // and a rotation that is now zero would otherwise remain.
    remove_attrs(el, {"rot", "flipH", "flipV"});
    for (auto& a : story::spin_attrs(f.spin())) el.attrs.push_back(std::move(a));
    // Looks only at direct children of the transform, because a:ext is also the name of the
    // entries in extension lists.
    for (xml::El* ext : children_named("a:ext")) set_size_attrs(*ext, width, height);
  } else if (el.name == "v:shape") {
    for (auto& [n, v] : el.attrs)
      if (n == "style") {
        // The views used inside point into v, but the result is built as a separate string and
        // assigned once it is complete.
        v = vml_style_with(v, f, width, height);
        break;
      }
  } else if (el.name == "wp:docPr") {
    // Takes a new number from the shared counter, so markup copied twice does not repeat a drawing
    // id.
    ++drawing_id;
    for (auto& [n, v] : el.attrs)
      if (n == "id") v = props::num(drawing_id);
  } else if (el.name == "wp:extent") {
    set_size_attrs(el, width, height);
  } else if (el.name == "wp:inline" || el.name == "wp:anchor") {
    // A turned drawing needs room for its corners. The element is inserted empty, right after
    // wp:extent as the schema asks, and the loop at the end of this call then reaches it and fills
    // in the values.
    if (children_named("wp:effectExtent").empty() && f.spin().degrees != 0) {
      const auto ext = std::find_if(el.children.begin(), el.children.end(), [](const xml::Node& c) {
        const auto* e = std::get_if<xml::El>(&c.v);
        return e && e->name == "wp:extent";
      });
      if (ext != el.children.end()) el.children.insert(ext + 1, xml::Node{xml::El{"wp:effectExtent", {}, {}}});
    }
  } else if (el.name == "wp:effectExtent") {
    remove_attrs(el, {"l", "t", "r", "b"});
    const Rect4 ee = f.effect_extent_limited();
    const auto [ph, pv] = f.spin_pad(width, height);
    el.attrs.emplace_back("l", props::num(story::emu(ee[0] + ph)));
    el.attrs.emplace_back("t", props::num(story::emu(ee[1] + pv)));
    el.attrs.emplace_back("r", props::num(story::emu(ee[2] + ph)));
    el.attrs.emplace_back("b", props::num(story::emu(ee[3] + pv)));
  }
  for (xml::Node& c : el.children)
    if (auto* e = std::get_if<xml::El>(&c.v)) resize_object(*e, f, depth + 1, width, height);
}

std::optional<std::string> Writer::embedded_xml(const EmbeddedBundle& bundle, PartRels& rels, const ObjectSize& size) {
  // Compared before subtracting, so the budget cannot run below zero. The amount stays spent even
  // if the object is refused further down, and a smaller object may still fit after a large one
  // was turned away.
  if (embed.markup_budget < bundle.xml.size()) {
    zaza::base::log_warn(kEmbedTarget, "docx: too much embedded-object markup; the rest is left out");
    return std::nullopt;
  }
  embed.markup_budget -= bundle.xml.size();
  // Read inside an element that declares the story namespaces, so that markup written for a story
  // part reads as it would there; it must be one element.
  std::string wrapped = "<w:x";
  for (const auto& [n, v] : xml::body_ns()) wrapped += " " + n + "=\"" + xml::esc(v) + "\"";
  wrapped += ">";
  wrapped += bundle.xml;
  wrapped += "</w:x>";
  auto parsed = xml::parse(wrapped);
  if (!parsed) return std::nullopt;
  xml::El* tree = nullptr;
  // Accepts exactly one element with nothing but white space around it; a second element or other
  // text refuses the object.
  for (xml::Node& c : parsed.value().children) {
    if (auto* e = std::get_if<xml::El>(&c.v)) {
      if (tree) return std::nullopt;
      tree = e;
    } else if (!trim(std::get<std::string>(c.v)).empty()) {
      return std::nullopt;
    }
  }
  if (!tree) return std::nullopt;

  const std::vector<std::string> refs = rel_attr_values(*tree);
  // Each id the markup uses must lead to an external target or an available part. Checking this
  // before the first copy keeps a refused object from leaving parts behind in the package.
  for (const std::string& id : refs) {
    const bool known = std::any_of(bundle.parts.begin(), bundle.parts.end(),
                                   [&](const Rel& r) { return r.id == id && (r.external || embed.available(r.target)); });
    if (!known) {
      zaza::base::log_warn(kEmbedTarget, "docx: an embedded object's parts are missing; it is left out");
      return std::nullopt;
    }
  }

  std::vector<std::string> roots;
  for (const Rel& r : bundle.parts)
    if (!r.external) roots.push_back(r.target);
  std::map<std::string, std::string> fresh;
  // The first object to use a part records its copy in the shared map. A later object with the
  // same root gets a private map, and so copies of its own, if the budget allows. If not, it stays
  // on the shared map, where copy_tree() returns the existing names.
  std::map<std::string, std::string>* map = &embed.names;
  if (!embed.names.empty() && std::any_of(roots.begin(), roots.end(), [&](const std::string& r) { return embed.names.contains(r); })) {
    // Parts copied for an earlier object: this one gets copies of its own while the budget lasts.
    const std::uint64_t cost = embed.tree_cost(roots);
    if (cost <= embed.copy_budget) {
      embed.copy_budget -= cost;
      map = &fresh;
    }
  }

  std::map<std::string, std::string> ids;
  std::vector<std::size_t> positions;
  if (!refs.empty() || !bundle.parts.empty()) {
    // Relationships are added for all of the bundle's parts that can be copied, including those
    // the markup does not mention by id.
    for (const Rel& r : bundle.parts) {
      if (r.external) {
        ids[r.id] = rels.add(r.type, r.target, true);
        continue;
      }
      const auto root = embed.copy_tree(r.target, *map, positions);
      if (!root) continue;
      // The target is written relative to the word/ folder, with word/document.xml standing for
      // the part that holds the run.
      ids[r.id] = rels.add(r.type, package::relative("word/document.xml", *root), false);
    }
  }
  // A second check is needed because copy_tree() can still fail for an available part when no name
  // is left for it.
  for (const std::string& id : refs)
    if (!ids.contains(id)) {
      zaza::base::log_warn(kEmbedTarget, "docx: an embedded object lost a part; it is left out");
      return std::nullopt;
    }
  // Diagram data names relationships of the story, not its own, so it needs the ids just given
  // out. Only copies made by this call are patched; when an earlier copy is shared, `positions`
  // does not list it and its ids stay as they are.
  for (const std::size_t i : positions)
    if (embed.copied[i].content_type.find("diagramData") != std::string::npos)
      embed.copied[i].bytes = patch_rel_ids(embed.copied[i].bytes, ids);

  set_rel_ids(*tree, ids);
  // Runs after the ids are set and only when the caller passed a float. Graphic frames pass none
  // and keep the sizes in their markup.
  if (size.float_) resize_object(*tree, *size.float_, 0, size.width, size.height);
  std::string out;
  tree->to_xml(out);
  return out;
}

}  // namespace vuzudizuv_docx::write
