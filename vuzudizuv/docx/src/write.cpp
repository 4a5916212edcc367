// Package assembly: field repair on a copy, the stories, the notes and comments, the
// document-level parts, the document properties, content types and the archive, in a fixed
// order so the same model always gives the same bytes.
#include <fmt/format.h>

#include "carried.hpp"
#include "vuzudizuv/docx/consts.hpp"
#include "vuzudizuv/docx/write.hpp"

namespace vuzudizuv_docx::write {

using namespace vuzudizuv_doc;

namespace {

const Blocks& part_blocks(const Document& doc, std::uint32_t id) {
  static const Blocks none;
  const auto it = doc.parts.find(id);
  return it == doc.parts.end() ? none : it->second.blocks;
}

void open_story(xml::W& w, std::string_view name) {
  w.raw(kXmlDecl);
  w.open(name, xml::body_ns());
}

// One note of a notes part, as its w:footnote or w:endnote element.
std::string note_xml(Writer& wr, bool endnote, std::size_t n, std::uint32_t id, PartRels& rels) {
  xml::W w;
  const std::string_view el = endnote ? "w:endnote" : "w:footnote";
  w.open(el, {{"w:id", props::num(static_cast<std::int64_t>(n))}});
  wr.note_story = endnote ? 0 : 1;
  wr.note_id = id;
  wr.own_mark = endnote ? "w:endnoteRef" : "w:footnoteRef";
  wr.blocks(w, part_blocks(wr.doc, id), rels, false, 0);
  wr.note_story = 2;
  wr.note_id = 0;
  wr.own_mark.reset();
  w.close(el);
  return std::move(w.out);
}

std::string notes_part(bool endnote, const std::vector<std::string>& notes) {
  const std::string_view root = endnote ? "w:endnotes" : "w:footnotes";
  const std::string_view el = endnote ? "w:endnote" : "w:footnote";
  xml::W w;
  open_story(w, root);
  const std::string para = "<w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:r>";
  w.open(el, {{"w:type", "separator"}, {"w:id", "-1"}});
  w.raw(para);
  w.raw("<w:separator/></w:r></w:p>");
  w.close(el);
  w.open(el, {{"w:type", "continuationSeparator"}, {"w:id", "0"}});
  w.raw(para);
  w.raw("<w:continuationSeparator/></w:r></w:p>");
  w.close(el);
  for (const std::string& n : notes) w.raw(n);
  w.close(root);
  return std::move(w.out);
}

DocxResult<std::vector<std::uint8_t>> write_doc(const Document& doc, Flavor flavor) {
  Writer wr(doc);
  PartRels doc_rels;
  Entries entries;
  Overrides overrides;
  std::map<std::string, std::string> defaults;
  wr.media = media_file_names(doc);
  wr.embed.reserve_media(wr.media);

  // Comment paragraph ids: the last paragraph of each comment's part, by the comment's position.
  std::vector<std::pair<std::uint32_t, std::string>> comment_para_ids;
  {
    std::uint32_t i = 0;
    for (const auto& [cid, c] : doc.comments) {
      const auto part = doc.parts.find(c.part);
      if (part != doc.parts.end()) {
        const Blocks& bl = part->second.blocks;
        for (auto it = bl.rbegin(); it != bl.rend(); ++it)
          if (*it)
            if (const auto* p = std::get_if<Paragraph>(it->get())) {
              std::string id = fmt::format("{:08X}", 0x10000001u + i);
              wr.para_ids[p] = id;
              comment_para_ids.emplace_back(cid, std::move(id));
              break;
            }
      }
      ++i;
    }
  }

  // The body.
  xml::W body;
  open_story(body, "w:document");
  if (doc.settings.background) body.empty("w:background", {{"w:color", doc.settings.background->hex()}});
  body.open("w:body");
  wr.blocks(body, doc.body, doc_rels, true, 0);
  wr.sectpr(body, doc.section, doc_rels);
  body.close("w:body");
  body.close("w:document");

  // Headers and footers, in the order the sections named them.
  struct Story {
    std::string name;
    std::string xml;
    std::string type;
    PartRels rels;
  };
  std::vector<Story> hdr_ftr;
  for (std::size_t i = 0; i < wr.hdr_ftr_parts.size(); ++i) {
    const HdrFtrPart e = wr.hdr_ftr_parts[i];
    Story s{"word/" + e.file, {}, std::string(consts::kCtPrefix) + (e.footer ? "footer+xml" : "header+xml"), {}};
    xml::W w;
    open_story(w, e.footer ? "w:ftr" : "w:hdr");
    wr.blocks(w, part_blocks(doc, e.part), s.rels, false, 0);
    w.close(e.footer ? "w:ftr" : "w:hdr");
    s.xml = std::move(w.out);
    hdr_ftr.push_back(std::move(s));
  }

  // Comments come before the notes so that note references inside them are numbered and their
  // notes written; the archive keeps the notes first.
  PartRels comment_rels;
  std::string comments;
  if (!doc.comments.empty()) {
    xml::W w;
    open_story(w, "w:comments");
    for (const auto& [cid, c] : doc.comments) {
      xml::AttrList a{{"w:id", props::num(cid)}, {"w:author", c.author.empty() ? "Unknown" : c.author}};
      if (!c.date.empty()) a.emplace_back("w:date", c.date);
      if (!c.initials.empty()) a.emplace_back("w:initials", c.initials);
      w.open("w:comment", a);
      wr.blocks(w, part_blocks(doc, c.part), comment_rels, false, 0);
      w.close("w:comment");
    }
    w.close("w:comments");
    comments = std::move(w.out);
  }

  // Notes: a note may refer to further notes of either kind, so both lists are followed until
  // neither grows.
  PartRels foot_rels, end_rels;
  std::vector<std::string> foot_notes, end_notes;
  while (foot_notes.size() < wr.footnote_refs.size() || end_notes.size() < wr.endnote_refs.size()) {
    if (foot_notes.size() < wr.footnote_refs.size()) {
      const std::size_t n = foot_notes.size();
      foot_notes.push_back(note_xml(wr, false, n + 1, wr.footnote_refs[n], foot_rels));
    } else {
      const std::size_t n = end_notes.size();
      end_notes.push_back(note_xml(wr, true, n + 1, wr.endnote_refs[n], end_rels));
    }
  }

  for (Story& s : hdr_ftr) push_part(entries, overrides, std::move(s.name), std::move(s.xml), s.type, s.rels);
  if (!foot_notes.empty()) {
    doc_rels.add(consts::kRelFootnotes, "footnotes.xml", false);
    push_part(entries, overrides, "word/footnotes.xml", notes_part(false, foot_notes),
              std::string(consts::kCtPrefix) + "footnotes+xml", foot_rels);
  }
  if (!end_notes.empty()) {
    doc_rels.add(consts::kRelEndnotes, "endnotes.xml", false);
    push_part(entries, overrides, "word/endnotes.xml", notes_part(true, end_notes),
              std::string(consts::kCtPrefix) + "endnotes+xml", end_rels);
  }
  if (!doc.comments.empty()) {
    doc_rels.add(consts::kRelComments, "comments.xml", false);
    push_part(entries, overrides, "word/comments.xml", std::move(comments), std::string(consts::kCtPrefix) + "comments+xml",
              comment_rels);
    xml::W w;
    w.raw(kXmlDecl);
    w.open("w15:commentsEx", {{"xmlns:w15", consts::kNsW15}, {"xmlns:mc", consts::kNsMc}});
    auto para_id_of = [&](std::uint32_t id) -> const std::string* {
      for (const auto& e : comment_para_ids)
        if (e.first == id) return &e.second;
      return nullptr;
    };
    for (const auto& entry : doc.comments) {
      const Comment& c = entry.second;
      const std::string* mine = para_id_of(entry.first);
      if (!mine) continue;
      xml::AttrList a{{"w15:paraId", *mine}};
      if (c.parent)
        if (const std::string* parent = para_id_of(*c.parent)) a.emplace_back("w15:paraIdParent", *parent);
      a.emplace_back("w15:done", c.done ? "1" : "0");
      w.empty("w15:commentEx", a);
    }
    w.close("w15:commentsEx");
    doc_rels.add(consts::kRelCommentsExtended, "commentsExtended.xml", false);
    push_part(entries, overrides, "word/commentsExtended.xml", std::move(w.out),
              std::string(consts::kCtPrefix) + "commentsExtended+xml", PartRels{});
  }

  doc_rels.add(consts::kRelStyles, "styles.xml", false);
  push_part(entries, overrides, "word/styles.xml", styles_xml(doc.styles), std::string(consts::kCtPrefix) + "styles+xml",
            PartRels{});
  if (!doc.numbering.abstracts.empty() || !doc.numbering.nums.empty()) {
    doc_rels.add(consts::kRelNumbering, "numbering.xml", false);
    push_part(entries, overrides, "word/numbering.xml", numbering_xml(doc.numbering),
              std::string(consts::kCtPrefix) + "numbering+xml", PartRels{});
  }
  doc_rels.add(consts::kRelSettings, "settings.xml", false);
  push_part(entries, overrides, "word/settings.xml",
            settings_xml(doc.settings, !wr.footnote_refs.empty(), !wr.endnote_refs.empty()),
            std::string(consts::kCtPrefix) + "settings+xml", PartRels{});
  doc_rels.add(consts::kRelTheme, "theme/theme1.xml", false);
  push_part(entries, overrides, "word/theme/theme1.xml", theme_xml(doc.settings), consts::kCtTheme, PartRels{});

  write_media(wr, entries, defaults);
  for (CopiedPart& c : wr.embed.copied)
    push_part(entries, overrides, std::move(c.name), std::move(c.bytes), c.content_type, c.rels);
  write_vba(doc, flavor, entries, overrides, doc_rels);

  entries.insert(entries.begin(), {"word/document.xml", std::move(body.out)});
  entries.insert(entries.begin() + 1, {"word/_rels/document.xml.rels", doc_rels.xml()});
  overrides.insert(overrides.begin(), {"/word/document.xml", std::string(main_content_type(flavor))});

  PartRels pkg;
  pkg.add(consts::kRelOfficeDocument, "word/document.xml", false);
  pkg.add(consts::kRelCoreProps, "docProps/core.xml", false);
  pkg.add(consts::kRelExtendedProps, "docProps/app.xml", false);
  if (!doc.custom.empty()) pkg.add(consts::kRelCustomProps, "docProps/custom.xml", false);

  entries.emplace_back("docProps/core.xml", core_xml(doc.core));
  overrides.emplace_back("/docProps/core.xml", std::string(consts::kCtCoreProps));
  entries.emplace_back("docProps/app.xml", app_xml(doc));
  overrides.emplace_back("/docProps/app.xml", std::string(consts::kCtExtendedProps));
  if (!doc.custom.empty()) {
    entries.emplace_back("docProps/custom.xml", custom_xml(doc.custom));
    overrides.emplace_back("/docProps/custom.xml", std::string(consts::kCtCustomProps));
  }
  entries.insert(entries.begin(), {"_rels/.rels", pkg.xml()});
  entries.insert(entries.begin(), {"[Content_Types].xml", content_types_xml(defaults, overrides)});
  return package::zip_entries(entries);
}

}  // namespace

DocxResult<std::vector<std::uint8_t>> write_as(const Document& doc, Flavor flavor) {
  // Unmatched field marks would leave fields open across the package; they are repaired on a
  // copy, the caller's document is never changed.
  if (doc.has_unbalanced_field_ranges()) {
    Document copy = doc;
    copy.balance_field_ranges();
    return write_doc(copy, flavor);
  }
  return write_doc(doc, flavor);
}

DocxResult<std::vector<std::uint8_t>> write(const Document& doc) { return write_as(doc, Flavor::Document); }

}  // namespace vuzudizuv_docx::write
