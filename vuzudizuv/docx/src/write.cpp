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

// One package being written: the stories are written first, in the order that numbers what they
// refer to (body, headers and footers, comments, then the notes they all reach), and the parts
// are then put into the archive in its own order.
class PackageWrite {
 public:
  PackageWrite(const Document& doc, Flavor flavor) : doc_(doc), flavor_(flavor), wr_(doc) {
    wr_.media = media_file_names(doc);
    wr_.embed.reserve_media(wr_.media);
  }

  DocxResult<std::vector<std::uint8_t>> run() {
    number_comment_paras();
    write_body();
    write_headers_footers();
    write_comments();
    write_notes();
    push_stories();
    push_document_parts();
    push_carried();
    return finish();
  }

 private:
  struct Story {
    std::string name;
    std::string xml;
    std::string type;
    PartRels rels;
  };

  // Comment paragraph ids: the last paragraph of each comment's part, by the comment's position.
  void number_comment_paras() {
    std::uint32_t i = 0;
    for (const auto& [cid, c] : doc_.comments) {
      const auto part = doc_.parts.find(c.part);
      if (part != doc_.parts.end()) {
        const Blocks& bl = part->second.blocks;
        for (auto it = bl.rbegin(); it != bl.rend(); ++it)
          if (*it)
            if (const auto* p = std::get_if<Paragraph>(it->get())) {
              std::string id = fmt::format("{:08X}", 0x10000001u + i);
              wr_.para_ids[p] = id;
              comment_para_ids_.emplace_back(cid, std::move(id));
              break;
            }
      }
      ++i;
    }
  }

  void write_body() {
    open_story(body_, "w:document");
    if (doc_.settings.background) body_.empty("w:background", {{"w:color", doc_.settings.background->hex()}});
    body_.open("w:body");
    wr_.blocks(body_, doc_.body, doc_rels_, true, 0);
    wr_.sectpr(body_, doc_.section, doc_rels_);
    body_.close("w:body");
    body_.close("w:document");
  }

  // Headers and footers, in the order the sections named them.
  void write_headers_footers() {
    for (std::size_t i = 0; i < wr_.hdr_ftr_parts.size(); ++i) {
      const HdrFtrPart e = wr_.hdr_ftr_parts[i];
      Story s{"word/" + e.file, {}, std::string(consts::kCtPrefix) + (e.footer ? "footer+xml" : "header+xml"), {}};
      xml::W w;
      open_story(w, e.footer ? "w:ftr" : "w:hdr");
      wr_.blocks(w, part_blocks(doc_, e.part), s.rels, false, 0);
      w.close(e.footer ? "w:ftr" : "w:hdr");
      s.xml = std::move(w.out);
      hdr_ftr_.push_back(std::move(s));
    }
  }

  // Comments come before the notes so that note references inside them are numbered and their
  // notes written; the archive keeps the notes first.
  void write_comments() {
    if (doc_.comments.empty()) return;
    xml::W w;
    open_story(w, "w:comments");
    for (const auto& [cid, c] : doc_.comments) {
      xml::AttrList a{{"w:id", props::num(cid)}, {"w:author", c.author.empty() ? "Unknown" : c.author}};
      if (!c.date.empty()) a.emplace_back("w:date", c.date);
      if (!c.initials.empty()) a.emplace_back("w:initials", c.initials);
      w.open("w:comment", a);
      wr_.blocks(w, part_blocks(doc_, c.part), comment_rels_, false, 0);
      w.close("w:comment");
    }
    w.close("w:comments");
    comments_ = std::move(w.out);
  }

  // Notes: a note may refer to further notes of either kind, so both lists are followed until
  // neither grows.
  void write_notes() {
    while (foot_notes_.size() < wr_.footnote_refs.size() || end_notes_.size() < wr_.endnote_refs.size()) {
      if (foot_notes_.size() < wr_.footnote_refs.size()) {
        const std::size_t n = foot_notes_.size();
        foot_notes_.push_back(note_xml(wr_, false, n + 1, wr_.footnote_refs[n], foot_rels_));
      } else {
        const std::size_t n = end_notes_.size();
        end_notes_.push_back(note_xml(wr_, true, n + 1, wr_.endnote_refs[n], end_rels_));
      }
    }
  }

  // The part of a document-level relationship of the main part, with the content type of its kind.
  void push_word_part(std::string_view rel, std::string_view file, std::string bytes, std::string_view kind,
                      const PartRels& rels) {
    doc_rels_.add(rel, file, false);
    push_part(entries_, overrides_, "word/" + std::string(file), std::move(bytes),
              std::string(consts::kCtPrefix) + std::string(kind), rels);
  }

  void push_stories() {
    for (Story& s : hdr_ftr_) push_part(entries_, overrides_, std::move(s.name), std::move(s.xml), s.type, s.rels);
    if (!foot_notes_.empty()) {
      push_word_part(consts::kRelFootnotes, "footnotes.xml", notes_part(false, foot_notes_), "footnotes+xml",
                     foot_rels_);
    }
    if (!end_notes_.empty()) {
      push_word_part(consts::kRelEndnotes, "endnotes.xml", notes_part(true, end_notes_), "endnotes+xml", end_rels_);
    }
    if (!doc_.comments.empty()) {
      push_word_part(consts::kRelComments, "comments.xml", std::move(comments_), "comments+xml", comment_rels_);
      push_word_part(consts::kRelCommentsExtended, "commentsExtended.xml", comments_ex_xml(),
                     "commentsExtended+xml", PartRels{});
    }
  }

  // Each comment's paragraph id, the one it answers and whether it is done.
  std::string comments_ex_xml() const {
    xml::W w;
    w.raw(kXmlDecl);
    w.open("w15:commentsEx", {{"xmlns:w15", consts::kNsW15}, {"xmlns:mc", consts::kNsMc}});
    auto para_id_of = [&](std::uint32_t id) -> const std::string* {
      for (const auto& e : comment_para_ids_)
        if (e.first == id) return &e.second;
      return nullptr;
    };
    for (const auto& entry : doc_.comments) {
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
    return std::move(w.out);
  }

  void push_document_parts() {
    push_word_part(consts::kRelStyles, "styles.xml", styles_xml(doc_.styles), "styles+xml", PartRels{});
    if (!doc_.numbering.abstracts.empty() || !doc_.numbering.nums.empty()) {
      push_word_part(consts::kRelNumbering, "numbering.xml", numbering_xml(doc_.numbering), "numbering+xml",
                     PartRels{});
    }
    push_word_part(consts::kRelSettings, "settings.xml",
                   settings_xml(doc_.settings, !wr_.footnote_refs.empty(), !wr_.endnote_refs.empty()),
                   "settings+xml", PartRels{});
    doc_rels_.add(consts::kRelTheme, "theme/theme1.xml", false);
    push_part(entries_, overrides_, "word/theme/theme1.xml", theme_xml(doc_.settings), consts::kCtTheme, PartRels{});
  }

  void push_carried() {
    write_media(wr_, entries_, defaults_);
    for (CopiedPart& c : wr_.embed.copied)
      push_part(entries_, overrides_, std::move(c.name), std::move(c.bytes), c.content_type, c.rels);
    write_vba(doc_, flavor_, entries_, overrides_, doc_rels_);
  }

  // The main part and its relationships first, the document properties last, and the package's
  // relationships and content types in front of all.
  DocxResult<std::vector<std::uint8_t>> finish() {
    entries_.insert(entries_.begin(), {"word/document.xml", std::move(body_.out)});
    entries_.insert(entries_.begin() + 1, {"word/_rels/document.xml.rels", doc_rels_.xml()});
    overrides_.insert(overrides_.begin(), {"/word/document.xml", std::string(main_content_type(flavor_))});

    PartRels pkg;
    pkg.add(consts::kRelOfficeDocument, "word/document.xml", false);
    pkg.add(consts::kRelCoreProps, "docProps/core.xml", false);
    pkg.add(consts::kRelExtendedProps, "docProps/app.xml", false);
    if (!doc_.custom.empty()) pkg.add(consts::kRelCustomProps, "docProps/custom.xml", false);

    entries_.emplace_back("docProps/core.xml", core_xml(doc_.core));
    overrides_.emplace_back("/docProps/core.xml", std::string(consts::kCtCoreProps));
    entries_.emplace_back("docProps/app.xml", app_xml(doc_));
    overrides_.emplace_back("/docProps/app.xml", std::string(consts::kCtExtendedProps));
    if (!doc_.custom.empty()) {
      entries_.emplace_back("docProps/custom.xml", custom_xml(doc_.custom));
      overrides_.emplace_back("/docProps/custom.xml", std::string(consts::kCtCustomProps));
    }
    entries_.insert(entries_.begin(), {"_rels/.rels", pkg.xml()});
    entries_.insert(entries_.begin(), {"[Content_Types].xml", content_types_xml(defaults_, overrides_)});
    return package::zip_entries(entries_);
  }

  const Document& doc_;
  Flavor flavor_;
  Writer wr_;
  PartRels doc_rels_;
  Entries entries_;
  Overrides overrides_;
  std::map<std::string, std::string> defaults_;  // content types by extension
  std::vector<std::pair<std::uint32_t, std::string>> comment_para_ids_;
  xml::W body_;
  std::vector<Story> hdr_ftr_;
  PartRels comment_rels_;
  std::string comments_;
  PartRels foot_rels_, end_rels_;
  std::vector<std::string> foot_notes_, end_notes_;
};

DocxResult<std::vector<std::uint8_t>> write_doc(const Document& doc, Flavor flavor) {
  return PackageWrite(doc, flavor).run();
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
