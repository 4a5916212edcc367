// Notes, comments and list definitions of a save; see notes_save.hpp.
#include "edit/notes_save.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "docx/numbering.hpp"
#include "docx/wml_names.hpp"
#include "edit/ops.hpp"
#include "edit/serialize.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/base/ascii.hpp"

namespace dadedi_zod::docx {
namespace {

namespace utf8 = zaza::base::utf8;

void replace_first(std::string& s, std::string_view what, std::string_view with) {
  if (std::size_t at = s.find(what); at != std::string::npos) s.replace(at, what.size(), with);
}

// The w:id values of the elements named `tag` (with '<', e.g. "<w:comment") already in a part.
std::set<std::int64_t> existing_ids(std::string_view part, std::string_view tag) {
  std::set<std::int64_t> out;
  for (std::size_t at = part.find(tag); at != std::string_view::npos; at = part.find(tag, at + 1)) {
    const std::size_t after = at + tag.size();
    if (after >= part.size() || (part[after] != ' ' && part[after] != '>' && part[after] != '/')) continue;
    const std::size_t gt = part.find('>', at);
    const std::string_view head = part.substr(at, gt == std::string_view::npos ? std::string_view::npos : gt - at);
    const std::size_t id = head.find(" w:id=\"");
    if (id == std::string_view::npos) continue;
    const std::size_t from = id + 7;
    const std::size_t q = head.find('"', from);
    if (auto v = zaza::base::parse_i64(head.substr(from, q == std::string_view::npos ? std::string_view::npos : q - from))) {
      out.insert(*v);
    }
  }
  return out;
}

void add_rel(PartEdits& parts, std::string_view marker, std::uint32_t from, std::string_view type, std::string_view target) {
  std::string rels = document_rels(parts);
  if (rels.find(marker) != std::string::npos) return;
  const std::uint32_t n = free_rel_number(rels, from);
  replace_first(rels, "</Relationships>",
                fmt::format("<Relationship Id=\"rId{}\" Type=\"{}\" Target=\"{}\"/></Relationships>", n, type, target));
  parts.put("word/_rels/document.xml.rels", std::move(rels));
}

zaza::base::Status add_override(PartEdits& parts, std::string_view part, std::string_view type, bool required) {
  auto ct = parts.get("[Content_Types].xml");
  if (!ct) {
    if (required) return zaza::base::err("no [Content_Types].xml");
    return {};
  }
  if (ct->find(part) != std::string::npos) return {};
  replace_first(*ct, "</Types>", fmt::format("<Override PartName=\"{}\" ContentType=\"{}\"/></Types>", part, type));
  parts.put("[Content_Types].xml", std::move(*ct));
  return {};
}

std::string para_id(std::uint32_t id) { return fmt::format("{:08X}", 0x10000000u | (id & 0x0FFFFFFFu)); }

struct NoteKind {
  std::string_view part, root, element, rel_kind, rel_type, content_type, style, mark;
};
constexpr NoteKind kFootnotes{"word/footnotes.xml", "w:footnotes", "w:footnote", "footnotes", wml::kRelFootnotes,
                              wml::kCtFootnotes, "FootnoteReference", "footnoteRef"};
constexpr NoteKind kEndnotes{"word/endnotes.xml", "w:endnotes", "w:endnote", "endnotes", wml::kRelEndnotes,
                             wml::kCtEndnotes, "EndnoteReference", "endnoteRef"};

zaza::base::Status add_note_kind(PartEdits& parts, const NoteKind& k, const std::vector<const NoteDef*>& defs) {
  std::optional<std::string> part = parts.get(k.part);
  const std::string close = "</" + std::string(k.root) + ">";
  const std::set<std::int64_t> have = part ? existing_ids(*part, "<" + std::string(k.element)) : std::set<std::int64_t>{};
  // One note per id, with the last text given for it; an id the part holds already keeps its
  // note: two notes with one id are never written.
  std::vector<const NoteDef*> last;
  for (const NoteDef* d : defs) {
    auto it = std::find_if(last.begin(), last.end(), [&](const NoteDef* x) { return x->id == d->id; });
    if (it != last.end()) *it = d;
    else last.push_back(d);
  }
  std::string notes;
  for (const NoteDef* d : last) {
    const std::int64_t id = d->id < 0 ? -static_cast<std::int64_t>(d->id) : d->id;
    if (have.count(id)) continue;
    notes += fmt::format(
        "<{0} w:id=\"{1}\"><w:p><w:r><w:rPr><w:rStyle w:val=\"{2}\"/><w:vertAlign w:val=\"superscript\"/></w:rPr><w:{3}/></w:r>"
        "<w:r><w:t xml:space=\"preserve\"> {4}</w:t></w:r></w:p></{0}>",
        k.element, id, k.style, k.mark, xml_text(d->text, false));
  }
  if (notes.empty()) return {};
  if (part && part->find(close) != std::string::npos) {
    part->insert(part->find(close), notes);
    parts.put(k.part, std::move(*part));
    return {};
  }
  std::string fresh = std::string(wml::kXmlDecl) + fmt::format("<{} xmlns:w=\"{}\">", k.root, wml::kNsMain);
  fresh += fmt::format(
      "<{0} w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></{0}>"
      "<{0} w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/></w:r></w:p></{0}>",
      k.element);
  fresh += notes + close;
  if (auto st = add_override(parts, "/" + std::string(k.part), k.content_type, true); !st) return st;
  parts.put(k.part, std::move(fresh));
  add_rel(parts, "relationships/" + std::string(k.rel_kind) + "\"", 960, k.rel_type, k.part.substr(5));
  return {};
}

}  // namespace

std::optional<std::string> PartEdits::get(std::string_view name) const {
  for (const auto& [n, text] : changed_) {
    if (n == name) return text;
  }
  return zip_entry(package_, name);
}

void PartEdits::put(std::string_view name, std::string text) {
  for (auto& [n, t] : changed_) {
    if (n == name) {
      t = std::move(text);
      return;
    }
  }
  changed_.emplace_back(std::string(name), std::move(text));
}

std::string document_rels(const PartEdits& parts) {
  if (auto r = parts.get("word/_rels/document.xml.rels")) return *r;
  return std::string(wml::kXmlDecl) + "<Relationships xmlns=\"" + std::string(wml::kNsPackageRels) + "\"></Relationships>";
}

std::uint32_t free_rel_number(std::string_view rels, std::uint32_t from) {
  std::uint32_t n = from;
  while (rels.find(fmt::format("Id=\"rId{}\"", n)) != std::string_view::npos) ++n;
  return n;
}

std::optional<CommentDef> CommentDef::parse(std::string_view payload) {
  std::string_view f[5];
  for (int i = 0; i < 5; ++i) {
    const std::size_t bar = i < 4 ? payload.find('|') : std::string_view::npos;
    f[i] = payload.substr(0, bar);
    if (bar == std::string_view::npos) {
      payload = {};
      for (int j = i + 1; j < 5; ++j) f[j] = {};
      break;
    }
    payload.remove_prefix(bar + 1);
  }
  const auto id = zaza::base::parse_u64(f[0]);
  if (!id || *id == 0 || *id > 0xFFFFFFFFull) return std::nullopt;
  CommentDef d;
  d.id = static_cast<std::uint32_t>(*id);
  d.author = std::string(utf8::first_chars(f[1], 120));
  d.initials = std::string(utf8::first_chars(f[2], 12));
  for (char c : f[3]) {
    if (d.date.size() >= 30) break;
    if (zaza::base::is_ascii_alnum(c) || c == '-' || c == ':') d.date.push_back(c);
  }
  d.text = std::string(utf8::first_chars(f[4], 20000));
  return d;
}

std::optional<NoteDef> NoteDef::parse(std::string_view payload) {
  const std::size_t bar = payload.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  const auto id = zaza::base::parse_i64(payload.substr(0, bar));
  if (!id || *id < INT32_MIN || *id > INT32_MAX) return std::nullopt;
  return NoteDef{static_cast<std::int32_t>(*id), std::string(utf8::first_chars(payload.substr(bar + 1), 20000))};
}

zaza::base::Status add_comments(PartEdits& parts, const std::vector<CommentDef>& defs_in) {
  std::optional<std::string> part = parts.get("word/comments.xml");
  const std::set<std::int64_t> have = part ? existing_ids(*part, "<w:comment") : std::set<std::int64_t>{};
  // One definition per id (the last one given), and none for an id the part holds already.
  std::vector<CommentDef> defs;
  for (const CommentDef& d : defs_in) {
    if (have.count(d.id)) continue;
    auto it = std::find_if(defs.begin(), defs.end(), [&](const CommentDef& x) { return x.id == d.id; });
    if (it != defs.end()) *it = d;
    else defs.push_back(d);
  }
  if (defs.empty()) return {};
  const bool any_done = std::any_of(defs.begin(), defs.end(), [](const CommentDef& d) { return d.done; });
  std::string xml;
  for (const CommentDef& d : defs) {
    xml += fmt::format("<w:comment w:id=\"{}\" w:author=\"{}\" w:initials=\"{}\"{}>", d.id, xml_text(d.author, true),
                       xml_text(d.initials, true), d.date.empty() ? std::string() : " w:date=\"" + d.date + "\"");
    std::vector<std::string_view> lines;
    std::string_view rest = d.text;
    while (true) {
      const std::size_t lf = rest.find('\n');
      lines.push_back(rest.substr(0, lf));
      if (lf == std::string_view::npos) break;
      rest.remove_prefix(lf + 1);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const bool last = i + 1 == lines.size();
      xml += fmt::format("<w:p{}><w:r><w:t xml:space=\"preserve\">{}</w:t></w:r></w:p>",
                         d.done && last ? " w14:paraId=\"" + para_id(d.id) + "\"" : std::string(), xml_text(lines[i], false));
    }
    xml += "</w:comment>";
  }
  const std::string w14 = "xmlns:w14=\"" + std::string(wml::kNsW14) + "\"";
  if (part && part->find("</w:comments>") != std::string::npos) {
    part->insert(part->find("</w:comments>"), xml);
    if (any_done && part->find("xmlns:w14=") == std::string::npos) replace_first(*part, "<w:comments ", "<w:comments " + w14 + " ");
  } else {
    part = std::string(wml::kXmlDecl) + "<w:comments xmlns:w=\"" + std::string(wml::kNsMain) + "\"" +
           (any_done ? " " + w14 : std::string()) + ">" + xml + "</w:comments>";
  }
  if (auto st = add_override(parts, "/word/comments.xml", wml::kCtComments, true); !st) return st;
  parts.put("word/comments.xml", std::move(*part));
  add_rel(parts, "relationships/comments\"", 950, wml::kRelComments, "comments.xml");

  if (!any_done) return {};
  std::string ex;
  for (const CommentDef& d : defs) {
    if (d.done) ex += "<w15:commentEx w15:paraId=\"" + para_id(d.id) + "\" w15:done=\"1\"/>";
  }
  std::optional<std::string> ext = parts.get("word/commentsExtended.xml");
  if (ext && ext->find("</w15:commentsEx>") != std::string::npos) {
    ext->insert(ext->find("</w15:commentsEx>"), ex);
  } else {
    ext = std::string(wml::kXmlDecl) + "<w15:commentsEx xmlns:w15=\"" + std::string(wml::kNsW15) + "\">" + ex + "</w15:commentsEx>";
  }
  parts.put("word/commentsExtended.xml", std::move(*ext));
  add_rel(parts, "relationships/commentsExtended\"", 960, wml::kRelCommentsExtended, "commentsExtended.xml");
  return add_override(parts, "/word/commentsExtended.xml", wml::kCtCommentsExtended, false);
}

zaza::base::Status add_notes(PartEdits& parts, const std::vector<NoteDef>& defs) {
  std::vector<const NoteDef*> foot, end;
  for (const NoteDef& d : defs) {
    if (d.id > 0) foot.push_back(&d);
    else if (d.id < 0) end.push_back(&d);
  }
  if (!foot.empty()) {
    if (auto st = add_note_kind(parts, kFootnotes, foot); !st) return st;
  }
  if (!end.empty()) {
    if (auto st = add_note_kind(parts, kEndnotes, end); !st) return st;
  }
  return {};
}

namespace {
Result<Bytes> write_parts(const PartEdits& parts) {
  std::vector<std::pair<std::string, ByteView>> list;
  for (const auto& [name, text] : parts.changed()) {
    list.emplace_back(name, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  return replace_zip_parts(parts.package(), list);
}
}  // namespace

Result<Bytes> add_comments_docx(ByteView package, const std::vector<CommentDef>& defs) {
  PartEdits parts(package);
  if (auto st = add_comments(parts, defs); !st) return st.take_error();
  return write_parts(parts);
}

Result<Bytes> add_notes_docx(ByteView package, const std::vector<NoteDef>& defs) {
  PartEdits parts(package);
  if (auto st = add_notes(parts, defs); !st) return st.take_error();
  return write_parts(parts);
}

std::string synthetic_num_xml(std::string_view list_id) {
  const auto levels = synthetic_levels(list_id);
  if (!levels) return {};
  const std::string id = xml_text(list_id, true);
  std::string out = "<w:abstractNum w:abstractNumId=\"" + id + "\">";
  for (std::size_t i = 0; i < levels->size(); ++i) {
    const SyntheticLevel& l = (*levels)[i];
    out += fmt::format(
        "<w:lvl w:ilvl=\"{}\"><w:start w:val=\"{}\"/><w:numFmt w:val=\"{}\"/><w:lvlText w:val=\"{}\"/><w:lvlJc w:val=\"left\"/>"
        "<w:pPr><w:ind w:left=\"{}\" w:hanging=\"360\"/></w:pPr>{}</w:lvl>",
        i, l.start, xml_text(l.num_fmt, true), xml_text(l.lvl_text, true), 720 * (i + 1),
        l.bullet && *l.bullet == "\xE2\x80\xA2" ? "<w:rPr><w:rFonts w:ascii=\"Symbol\" w:hAnsi=\"Symbol\" w:hint=\"default\"/></w:rPr>"
                                                  : "");
  }
  out += "</w:abstractNum><w:num w:numId=\"" + id + "\"><w:abstractNumId w:val=\"" + id + "\"/></w:num>";
  return out;
}

}  // namespace dadedi_zod::docx
