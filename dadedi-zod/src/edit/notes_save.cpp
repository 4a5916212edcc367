// Notes, comments and list definitions of a save; see notes_save.hpp.
#include "edit/notes_save.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "docx/comments.hpp"
#include "docx/numbering.hpp"
#include "docx/para.hpp"
#include "docx/wml_names.hpp"
#include "edit/ops.hpp"
#include "edit/serialize.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/base/ascii.hpp"

namespace dadedi_zod::docx {
namespace {

namespace utf8 = zaza::base::utf8;

// Writes the notes and comments of a save into the package's XML parts by editing their text, and
// renders list definitions. The edits gather in a PartEdits, which lays changed parts over the
// package, so a later step reads what an earlier one wrote; the package is rebuilt once, in
// write_parts, after the steps have succeeded. A part that is created also needs a content type
// and a relationship, which add_override and add_rel supply when absent. Comments live in two
// parts tied together by paragraph ids, so the comment text and its done flag have to change
// together.
void replace_first(std::string& s, std::string_view what, std::string_view with) {
  if (std::size_t at = s.find(what); at != std::string::npos) s.replace(at, what.size(), with);
}

// The value of attribute `name` in a start tag as written with double quotes.
std::optional<std::string_view> attr_of(std::string_view head, std::string_view name) {
  // The leading space keeps a name from matching the tail of a longer attribute name. The quote
  // character is part of the key as well, so an attribute in single quotes is reported as absent.
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = head.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t from = at + key.size();
  const std::size_t q = head.find('"', from);
  if (q == std::string_view::npos) return std::nullopt;
  return head.substr(from, q - from);
}

// The elements named `tag` (with '<', e.g. "<w:comment") in a part, in order: where each starts
// and its start tag, up to (not including) its '>'.
template <typename F>
void each_element(std::string_view part, std::string_view tag, F&& f) {
  // The callback gets offsets and a view into the part, so it must not change the text during the
  // walk; callers that cut or insert note the positions first. Returning false ends the walk.
  for (std::size_t at = part.find(tag); at != std::string_view::npos; at = part.find(tag, at + 1)) {
    const std::size_t after = at + tag.size();
    // The character after the name must end it; otherwise the tag for a comment would also match a
    // comment range mark, and the one for a paragraph would match paragraph properties.
    if (after >= part.size() || (part[after] != ' ' && part[after] != '>' && part[after] != '/')) continue;
    const std::size_t gt = part.find('>', at);
    if (gt == std::string_view::npos) return;
    if (!f(at, part.substr(at, gt - at))) return;
  }
}

std::optional<std::int64_t> id_in(std::string_view head) {
  const auto v = attr_of(head, "w:id");
  return v ? zaza::base::parse_i64(*v) : std::nullopt;
}

// The w:id values of the elements named `tag` already in a part.
std::set<std::int64_t> existing_ids(std::string_view part, std::string_view tag) {
  std::set<std::int64_t> out;
  each_element(part, tag, [&](std::size_t, std::string_view head) {
    if (auto v = id_in(head)) out.insert(*v);
    return true;
  });
  return out;
}

// The whole element (start, end) of the first element named `tag` whose attribute `name` is
// `value`; `close` is its end tag.
std::optional<std::pair<std::size_t, std::size_t>> element_where(std::string_view part, std::string_view tag,
                                                                 std::string_view close, std::string_view name,
                                                                 std::string_view value) {
  std::optional<std::pair<std::size_t, std::size_t>> found;
  each_element(part, tag, [&](std::size_t at, std::string_view head) {
    // An element without the attribute does not equal any value, so the walk goes on. The first
    // match ends it, even if its end tag is missing, and then nothing is returned.
    if (attr_of(head, name) != value) return true;
    const std::size_t gt = at + head.size();
    // The head stops before its '>', so a trailing slash means a self-closed element, which ends
    // right there.
    if (head.ends_with('/')) {
      found.emplace(at, gt + 1);
    } else if (const std::size_t end = part.find(close, gt); end != std::string_view::npos) {
      found.emplace(at, end + close.size());
    }
    return false;
  });
  return found;
}

std::optional<std::pair<std::size_t, std::size_t>> comment_element(std::string_view part, std::int64_t file_id) {
  return element_where(part, "<w:comment", "</w:comment>", "w:id", std::to_string(file_id));
}

std::optional<std::pair<std::size_t, std::size_t>> extended_entry(std::string_view ext, std::string_view para) {
  return element_where(ext, "<w15:commentEx", "</w15:commentEx>", "w15:paraId", para);
}

// The start tag (start, end past its '>') of the last paragraph of a comment element.
std::optional<std::pair<std::size_t, std::size_t>> last_para_tag(std::string_view elem) {
  std::optional<std::pair<std::size_t, std::size_t>> last;
  each_element(elem, "<w:p", [&](std::size_t at, std::string_view head) {
    // Offsets count from the start of the element, not of the part, and the + 1 takes in the '>'.
    // Each paragraph overwrites the one before, which leaves the last.
    last.emplace(at, at + head.size() + 1);
    return true;
  });
  return last;
}

// The mapping is fixed, so the id computed for the comment and the one computed for its extended
// entry agree without being stored. The top hex digit is 1, so the value is never zero: comment 5
// gives 10000005.
std::string para_id(std::uint32_t id) { return fmt::format("{:08X}", 0x10000000u | (id & 0x0FFFFFFFu)); }

// What differs between footnotes and endnotes, so that one function writes both. The part name
// must start with "word/", because the relationship target is cut from it by dropping five
// characters.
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
    // Endnotes carry negative ids in the editor and positive ones in their part: -3 becomes 3. The
    // value is widened before the sign changes, since the smallest 32-bit number has no positive
    // 32-bit counterpart.
    const std::int64_t id = d->id < 0 ? -static_cast<std::int64_t>(d->id) : d->id;
    if (have.count(id)) continue;
    notes += fmt::format(
        "<{0} w:id=\"{1}\"><w:p><w:r><w:rPr><w:rStyle w:val=\"{2}\"/><w:vertAlign w:val=\"superscript\"/></w:rPr><w:{3}/></w:r>"
        "<w:r><w:t xml:space=\"preserve\"> {4}</w:t></w:r></w:p></{0}>",
        k.element, id, k.style, k.mark, xml_text(d->text, false));
  }
  // If every note was already in the part, nothing is created or touched.
  if (notes.empty()) return {};
  // A part that can be extended keeps its content; its content type and relationship are not
  // looked at here.
  if (part && part->find(close) != std::string::npos) {
    part->insert(part->find(close), notes);
    parts.put(k.part, std::move(*part));
    return {};
  }
  std::string fresh = std::string(wml::kXmlDecl) + fmt::format("<{} xmlns:w=\"{}\">", k.root, wml::kNsMain);
  // The separators take ids -1 and 0, and add_notes passes on no note with id 0, so real notes
  // cannot collide with them.
  fresh += fmt::format(
      "<{0} w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></{0}>"
      "<{0} w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/></w:r></w:p></{0}>",
      k.element);
  fresh += notes + close;
  // The content type comes before the part is stored, so a package without a type list fails
  // before the new part is added.
  if (auto st = add_override(parts, "/" + std::string(k.part), k.content_type, true); !st) return st;
  parts.put(k.part, std::move(fresh));
  add_rel(parts, "relationships/" + std::string(k.rel_kind) + "\"", 960, k.rel_type, k.part.substr(5));
  return {};
}

}  // namespace

std::optional<std::string> PartEdits::get(std::string_view name) const {
  // Changed text wins over the package, which lets several edits of one part build on each other.
  // The caller gets a copy and must put it back for a change to count.
  for (const auto& [n, text] : changed_) {
    if (n == name) return text;
  }
  return zip_entry(package_, name);
}

void PartEdits::put(std::string_view name, std::string text) {
  // One entry per name is kept; a second one would leave get returning the older text and
  // write_parts listing the part twice.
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
  // The empty list is written with a separate end tag because add_rel inserts in front of that
  // tag.
  return std::string(wml::kXmlDecl) + "<Relationships xmlns=\"" + std::string(wml::kNsPackageRels) + "\"></Relationships>";
}

std::uint32_t free_rel_number(std::string_view rels, std::uint32_t from) {
  // The closing quote in the search keeps rId95 from matching rId950. With rId950 and rId951
  // taken, a search from 950 gives 952.
  std::uint32_t n = from;
  while (rels.find(fmt::format("Id=\"rId{}\"", n)) != std::string_view::npos) ++n;
  return n;
}

void add_rel(PartEdits& parts, std::string_view marker, std::uint32_t from, std::string_view type, std::string_view target) {
  std::string rels = document_rels(parts);
  // The marker should end with the quote that closes the type, as the callers here pass it;
  // without it, the comments marker would also match the extended comments relationship and no
  // link would be added.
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
  // A part name that is already mentioned keeps its entry, whatever type that entry gives.
  if (ct->find(part) != std::string::npos) return {};
  replace_first(*ct, "</Types>", fmt::format("<Override PartName=\"{}\" ContentType=\"{}\"/></Types>", part, type));
  parts.put("[Content_Types].xml", std::move(*ct));
  return {};
}

std::optional<CommentDef> CommentDef::parse(std::string_view payload) {
  std::string_view f[5];
  for (int i = 0; i < 5; ++i) {
    // Only the first four bars split, so the text may hold bars itself: "7|A|B||x|y" gives id 7,
    // an empty date and the text "x|y". A payload that ends early leaves the remaining fields
    // empty.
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
  // The range is checked before the cast, so a larger number is refused instead of being cut down
  // to some other comment's id.
  if (!id || *id == 0 || *id > 0xFFFFFFFFull) return std::nullopt;
  CommentDef d;
  d.id = static_cast<std::uint32_t>(*id);
  d.author = std::string(utf8::first_chars(f[1], 120));
  d.initials = std::string(utf8::first_chars(f[2], 12));
  // Only letters, digits, '-' and ':' get through, up to 30 of them. add_comments relies on this,
  // since it writes the date into an attribute without escaping.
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
  // The sign is kept because it later decides between footnote and endnote. Zero is accepted here,
  // but add_notes skips it.
  if (!id || *id < INT32_MIN || *id > INT32_MAX) return std::nullopt;
  return NoteDef{static_cast<std::int32_t>(*id), std::string(utf8::first_chars(payload.substr(bar + 1), 20000))};
}

namespace {

// The paragraphs of a comment text, one per line; the last one carries `last_para` as its
// paragraph id when that is given.
std::string comment_paras(std::string_view text, std::string_view last_para) {
  std::string xml;
  // The loop writes a paragraph before it tests for the end, so an empty text still gives one
  // paragraph. "a", a line break and "b" give two, and only the one with "b" carries the id.
  while (true) {
    const std::size_t lf = text.find('\n');
    const bool last = lf == std::string_view::npos;
    xml += fmt::format("<w:p{}><w:r><w:t xml:space=\"preserve\">{}</w:t></w:r></w:p>",
                       last && !last_para.empty() ? " w14:paraId=\"" + std::string(last_para) + "\"" : std::string(),
                       xml_text(text.substr(0, lf), false));
    if (last) break;
    text.remove_prefix(lf + 1);
  }
  return xml;
}

// A comment of the part given again by the editor (answered, resolved or reopened), changed in
// place. Its start tag stays as written; its paragraphs too, formatting included, while the
// editor's text still begins with the text it was shown (`shown`, answers folded in): an answer
// adds paragraphs after them, and the paragraph id moves to the new last paragraph, because that
// id is what the extended part and the comment's own answers link to. Any other text replaces
// the paragraphs. Gives the paragraph id whose done flag the extended part must hold, if any.
std::optional<std::string> update_comment(std::string& part, std::pair<std::size_t, std::size_t> span, const CommentDef& d,
                                          const std::string* shown, bool& w14_used) {
  std::string elem = part.substr(span.first, span.second - span.first);
  const std::size_t head_end = elem.find('>') + 1;
  const bool self_closed = elem[head_end - 2] == '/';
  std::optional<std::pair<std::size_t, std::size_t>> last;
  if (!self_closed) last = last_para_tag(elem);
  std::optional<std::string> para;
  if (last) {
    if (auto v = attr_of(std::string_view(elem).substr(last->first, last->second - last->first), "w14:paraId")) para = std::string(*v);
  }
  // An id found in the file is kept because other entries may link to it; a new one is derived
  // from the file's comment id.
  const std::string id = para.value_or(para_id(static_cast<std::uint32_t>(file_comment_id(static_cast<std::int32_t>(d.id)))));
  // A comment that is neither done nor already has a paragraph id needs no entry in the extended
  // part, so it gets no id and the function returns nothing.
  const bool linked = d.done || para.has_value();
  if (shown && last && d.text == *shown) {
    // The text is unchanged, so at most the id is missing. The + 4 steps over the tag name, which
    // puts the attribute first in the paragraph's start tag.
    if (!para && d.done) {
      elem.insert(last->first + 4, " w14:paraId=\"" + id + "\"");
      w14_used = true;
    }
  } else if (shown && last && d.text.size() > shown->size() && d.text.starts_with(*shown + "\n")) {
    // The id must leave the old last paragraph before the new one takes it, or two paragraphs
    // would share it. The erase shifts the text, so the insertion point is searched for
    // afterwards.
    if (para) {
      const std::string attr = " w14:paraId=\"" + *para + "\"";
      const std::size_t at = elem.find(attr, last->first);
      if (at != std::string::npos && at < last->second) elem.erase(at, attr.size());
    }
    elem.insert(elem.rfind("</w:comment>"), comment_paras(std::string_view(d.text).substr(shown->size() + 1), linked ? id : ""));
    w14_used = w14_used || linked;
  } else {
    std::string head = elem.substr(0, head_end);
    // A self-closed comment has no room for paragraphs, so its start tag is reopened by swapping
    // the last two characters for a plain end.
    if (self_closed) head = head.substr(0, head.size() - 2) + ">";
    elem = head + comment_paras(d.text, linked ? id : "") + "</w:comment>";
    w14_used = w14_used || linked;
  }
  // Any span found earlier behind this comment is out of date from here on, because the length may
  // have changed.
  part.replace(span.first, span.second - span.first, elem);
  if (!linked) return std::nullopt;
  return id;
}

void set_done(std::string& ext, std::pair<std::size_t, std::size_t> entry, bool done) {
  const std::string_view head = std::string_view(ext).substr(entry.first, entry.second - entry.first);
  // The caller passes the start tag only, so attributes of later entries cannot match. The 11 is
  // the length of the searched text and the 14 below that of the tag name with its bracket. An
  // entry without the attribute already counts as not done, so clearing it needs no edit.
  const std::size_t at = head.find(" w15:done=\"");
  if (at != std::string_view::npos) {
    const std::size_t from = entry.first + at + 11;
    const std::size_t q = ext.find('"', from);
    if (q != std::string::npos) ext.replace(from, q - from, done ? "1" : "0");
  } else if (done) {
    ext.insert(entry.first + 14, " w15:done=\"1\"");
  }
}

}  // namespace

zaza::base::Status add_comments(PartEdits& parts, const std::vector<CommentDef>& defs_in) {
  std::optional<std::string> part = parts.get("word/comments.xml");
  const std::set<std::int64_t> have = part ? existing_ids(*part, "<w:comment") : std::set<std::int64_t>{};
  // One definition per id (the last one given). An id the part holds already is the editor's
  // new state of that comment.
  std::vector<CommentDef> defs;
  for (const CommentDef& d : defs_in) {
    auto it = std::find_if(defs.begin(), defs.end(), [&](const CommentDef& x) { return x.id == d.id; });
    if (it != defs.end()) *it = d;
    else defs.push_back(d);
  }
  if (defs.empty()) return {};
  auto in_part = [&](const CommentDef& d) {
    // The range test guards the cast: an id above 0x7FFFFFFF would turn negative. Such an id
    // counts as a new comment.
    return d.id <= 0x7FFFFFFFu && have.count(file_comment_id(static_cast<std::int32_t>(d.id))) != 0;
  };
  // Paragraph ids and the done flag the extended part must give them.
  std::vector<std::pair<std::string, bool>> flags;
  bool w14 = false;
  if (std::any_of(defs.begin(), defs.end(), in_part)) {
    // The package is parsed for the shown texts only when an existing comment is given again. They
    // come from the package as opened, not from pending edits.
    const std::vector<CommentInfo> read = read_comments(parts.package());
    const std::map<std::int32_t, std::string> shown = folded_comment_texts(read);
    for (const CommentDef& d : defs) {
      if (!in_part(d)) continue;
      // The span is looked up afresh for each comment because the update before it may have moved
      // the text.
      const auto span = comment_element(*part, file_comment_id(static_cast<std::int32_t>(d.id)));
      if (!span) continue;
      const auto it = shown.find(static_cast<std::int32_t>(d.id));
      if (auto para = update_comment(*part, *span, d, it == shown.end() ? nullptr : &it->second, w14)) {
        flags.emplace_back(std::move(*para), d.done);
      }
    }
  }
  std::string xml;
  for (const CommentDef& d : defs) {
    if (in_part(d)) continue;
    xml += fmt::format("<w:comment w:id=\"{}\" w:author=\"{}\" w:initials=\"{}\"{}>", d.id, xml_text(d.author, true),
                       xml_text(d.initials, true), d.date.empty() ? std::string() : " w:date=\"" + d.date + "\"");
    // Only a done comment needs a paragraph id, as only then does an extended entry refer to it.
    // Both uses call para_id with the same number, so they match.
    xml += comment_paras(d.text, d.done ? para_id(d.id) : "");
    xml += "</w:comment>";
    if (d.done) {
      flags.emplace_back(para_id(d.id), true);
      w14 = true;
    }
  }
  const std::string w14_decl = "xmlns:w14=\"" + std::string(wml::kNsW14) + "\"";
  if (part && part->find("</w:comments>") != std::string::npos) {
    part->insert(part->find("</w:comments>"), xml);
    // The prefix must be declared on the root once a w14 attribute has been written, or the part
    // is not well-formed for a namespace-aware reader. An existing declaration is kept.
    if (w14 && part->find("xmlns:w14=") == std::string::npos) replace_first(*part, "<w:comments ", "<w:comments " + w14_decl + " ");
  } else {
    part = std::string(wml::kXmlDecl) + "<w:comments xmlns:w=\"" + std::string(wml::kNsMain) + "\"" +
           (w14 ? " " + w14_decl : std::string()) + ">" + xml + "</w:comments>";
  }
  // A failure here leaves the new comment text out of the edits, since the part is stored just
  // after it.
  if (auto st = add_override(parts, "/word/comments.xml", wml::kCtComments, true); !st) return st;
  parts.put("word/comments.xml", std::move(*part));
  add_rel(parts, "relationships/comments\"", 950, wml::kRelComments, "comments.xml");

  // The done flags: an entry the extended part has for the paragraph id is updated, never
  // repeated; a done comment without one gets one.
  std::optional<std::string> ext = parts.get("word/commentsExtended.xml");
  const bool ext_closed = ext && ext->find("</w15:commentsEx>") != std::string::npos;
  bool ext_changed = false;
  std::string add;
  for (const auto& [para, done] : flags) {
    // An existing entry is set either way, so reopening clears its flag. Without an entry only a
    // done comment adds one: 10000005 with true is appended, 10000006 with false needs nothing.
    if (ext_closed) {
      if (const auto entry = extended_entry(*ext, para)) {
        set_done(*ext, {entry->first, ext->find('>', entry->first)}, done);
        ext_changed = true;
        continue;
      }
    }
    if (done) add += "<w15:commentEx w15:paraId=\"" + para + "\" w15:done=\"1\"/>";
  }
  if (add.empty() && !ext_changed) return {};
  if (ext_closed) {
    ext->insert(ext->find("</w15:commentsEx>"), add);
  } else {
    ext = std::string(wml::kXmlDecl) + "<w15:commentsEx xmlns:w15=\"" + std::string(wml::kNsW15) + "\">" + add + "</w15:commentsEx>";
  }
  parts.put("word/commentsExtended.xml", std::move(*ext));
  add_rel(parts, "relationships/commentsExtended\"", 960, wml::kRelCommentsExtended, "commentsExtended.xml");
  // The type list is optional in this call because the required one above has already failed if it
  // was missing.
  return add_override(parts, "/word/commentsExtended.xml", wml::kCtCommentsExtended, false);
}

std::set<std::int64_t> comment_anchor_ids(std::string_view document_xml) {
  std::set<std::int64_t> out;
  // An id counts as anchored if any one of the three marks carries it; the set merges repeats.
  for (std::string_view tag : {"<w:commentRangeStart", "<w:commentRangeEnd", "<w:commentReference"}) {
    out.merge(existing_ids(document_xml, tag));
  }
  return out;
}

void strip_comment_anchors(std::string& document_xml, const std::set<std::int64_t>& file_ids) {
  if (file_ids.empty()) return;
  for (std::string_view tag : {"<w:commentRangeStart", "<w:commentRangeEnd", "<w:commentReference"}) {
    std::vector<std::pair<std::size_t, std::size_t>> cut;
    each_element(document_xml, tag, [&](std::size_t at, std::string_view head) {
      const auto id = id_in(head);
      // Only self-closed marks are cut. Removing just the start tag of one with a separate end tag
      // would leave that end tag without a partner.
      if (id && file_ids.count(*id) && head.ends_with('/')) cut.emplace_back(at, head.size() + 1);
      return true;
    });
    // Cutting from the back keeps the earlier offsets valid: with marks at 10 and 50, removing the
    // one at 50 first does not move the one at 10.
    for (auto it = cut.rbegin(); it != cut.rend(); ++it) document_xml.erase(it->first, it->second);
  }
}

void remove_comments(PartEdits& parts, const std::set<std::int64_t>& file_ids) {
  std::optional<std::string> part = parts.get("word/comments.xml");
  if (!part || file_ids.empty()) return;
  std::vector<std::string> paras;
  bool changed = false;
  for (std::int64_t id : file_ids) {
    // The search starts over after each erase because the offsets have shifted, and it repeats so
    // that every element with this id goes. Each round removes one, so the loop ends.
    while (const auto span = comment_element(*part, id)) {
      const std::string_view elem = std::string_view(*part).substr(span->first, span->second - span->first);
      if (const auto last = last_para_tag(elem)) {
        // The paragraph id is copied out before the erase, since the element is a view into the
        // text about to change. It is the only link to the extended entry.
        if (auto v = attr_of(elem.substr(last->first, last->second - last->first), "w14:paraId")) paras.emplace_back(*v);
      }
      part->erase(span->first, span->second - span->first);
      changed = true;
    }
  }
  if (!changed) return;
  parts.put("word/comments.xml", std::move(*part));
  std::optional<std::string> ext = parts.get("word/commentsExtended.xml");
  // Without paragraph ids no extended entry can be matched, so that part stays untouched.
  if (!ext || paras.empty()) return;
  bool ext_changed = false;
  for (const std::string& para : paras) {
    while (const auto entry = extended_entry(*ext, para)) {
      ext->erase(entry->first, entry->second - entry->first);
      ext_changed = true;
    }
  }
  if (ext_changed) parts.put("word/commentsExtended.xml", std::move(*ext));
}

zaza::base::Status add_notes(PartEdits& parts, const std::vector<NoteDef>& defs) {
  std::vector<const NoteDef*> foot, end;
  for (const NoteDef& d : defs) {
    // Positive ids are footnotes and negative ones endnotes; zero falls into neither list and is
    // ignored. The pointers refer to the caller's vector, which must stay unchanged during the
    // call.
    if (d.id > 0) foot.push_back(&d);
    else if (d.id < 0) end.push_back(&d);
  }
  if (!foot.empty()) {
    if (auto st = add_note_kind(parts, kFootnotes, foot); !st) return st;
  }
  if (!end.empty()) {
    // If this fails, the footnotes are already in the edits; add_notes_docx then discards them all
    // with its local PartEdits.
    if (auto st = add_note_kind(parts, kEndnotes, end); !st) return st;
  }
  return {};
}

namespace {
Result<Bytes> write_parts(const PartEdits& parts) {
  std::vector<std::pair<std::string, ByteView>> list;
  for (const auto& [name, text] : parts.changed()) {
    // The list holds views of the edited texts, not copies, so the edits must outlive the call
    // that builds the package.
    list.emplace_back(name, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  return replace_zip_parts(parts.package(), list);
}
}  // namespace

Result<Bytes> add_comments_docx(ByteView package, const std::vector<CommentDef>& defs) {
  PartEdits parts(package);
  // On an error the function returns before write_parts, so no half-edited package is produced.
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
  // An id with no synthetic levels gives an empty string, which callers can append without a test.
  if (!levels) return {};
  const std::string id = xml_text(list_id, true);
  std::string out = "<w:abstractNum w:abstractNumId=\"" + id + "\">";
  for (std::size_t i = 0; i < levels->size(); ++i) {
    // Each level is indented 720 twips more than the one above, so level 0 starts at 720 and level
    // 2 at 2160. The Symbol font is named only for a level with this one bullet character; the
    // others get no run properties.
    const SyntheticLevel& l = (*levels)[i];
    out += fmt::format(
        "<w:lvl w:ilvl=\"{}\"><w:start w:val=\"{}\"/><w:numFmt w:val=\"{}\"/><w:lvlText w:val=\"{}\"/><w:lvlJc w:val=\"left\"/>"
        "<w:pPr><w:ind w:left=\"{}\" w:hanging=\"360\"/></w:pPr>{}</w:lvl>",
        i, l.start, xml_text(l.num_fmt, true), xml_text(l.lvl_text, true), 720 * (i + 1),
        l.bullet && *l.bullet == "\xE2\x80\xA2" ? "<w:rPr><w:rFonts w:ascii=\"Symbol\" w:hAnsi=\"Symbol\" w:hint=\"default\"/></w:rPr>"
                                                  : "");
  }
  // The abstract definition and the list that uses it share one id, so each synthetic list has a
  // definition of its own.
  out += "</w:abstractNum><w:num w:numId=\"" + id + "\"><w:abstractNumId w:val=\"" + id + "\"/></w:num>";
  return out;
}

}  // namespace dadedi_zod::docx
