// Headers, footers and even/odd pages; see headers_footers.hpp.
#include "docxedit/headers_footers.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "docx/wml_names.hpp"
#include "docxedit/partedit.hpp"
#include "docxedit/section_props.hpp"
#include "zaza/zip/zip.hpp"

namespace dadedi_zod::docx {
namespace {

// Sets or removes a header or footer reference in the document's body section and writes the part
// behind it. apply_hf_spec turns a colon-separated request into paragraph XML for
// set_header_footer_typ, which loads the document, relationships and content types as strings and
// lets an HfEdit change them through references. HfEdit::place handles one page type per call and
// runs a second time when a blank first page is wanted. Nothing is written until these calls
// succeed; then the strings and the new parts go out together. Even pages also need a
// document-wide setting, which set_even_odd_docx switches in a further pass.
struct Kind {
  std::string_view word, root, reference, rel_type, content_type;
};
// `word` is used in three ways: as the stem of new file names, in the reference element's name,
// and as the last segment expected of a relationship type.
constexpr Kind kHeader{"header", "w:hdr", "w:headerReference", wml::kRelHeader, wml::kCtHeader};
constexpr Kind kFooter{"footer", "w:ftr", "w:footerReference", wml::kRelFooter, wml::kCtFooter};

using PartList = std::vector<std::pair<std::string, std::string>>;

// Keeps one entry per name: a second text for the same part replaces the first.
void put(PartList& list, std::string name, std::string text) {
  for (auto& [n, t] : list) {
    if (n == name) {
      t = std::move(text);
      return;
    }
  }
  list.emplace_back(std::move(name), std::move(text));
}

// Gives a complex field: begin, code, separate, result, end. The 1 is only the stored result,
// shown until a program computes the field. The code is inserted unescaped.
std::string field_runs(std::string_view code) {
  return fmt::format(
      "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> {} </w:instrText></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>",
      code);
}

// One call of set_header_footer_typ: the texts it edits and the parts it writes.
struct HfEdit {
  const Kind& kind;
  ByteView package;
  const zaza::zip::Archive& archive;
  // sect, rels and types are the caller's strings, changed in place, so they must outlive this
  // object.
  std::string& sect;
  std::size_t ref_pos;  // just past the section's start tag
  std::string& rels;
  std::string& types;
  std::string ns;  // namespace declarations of a new part
  PartList parts;  // created or overwritten
  // Tells the caller that an r:id was written and the root needs the r prefix.
  bool new_reference = false;

  // An empty paragraph text becomes one empty paragraph, which is how the blank first page gets
  // its content. ns brings its own leading space.
  std::string part_text(std::string_view para) const {
    return fmt::format("{}<{}{}>{}</{}>", wml::kXmlDecl, kind.root, ns, para.empty() ? std::string_view("<w:p/>") : para, kind.root);
  }

  // Covers parts made by an earlier place call, which the archive does not hold because it was
  // opened on the package as given.
  bool created(std::string_view name) const {
    return std::any_of(parts.begin(), parts.end(), [&](const auto& p) { return p.first == name; });
  }

  // With `remove` it drops the reference for the page type, if there is one. Otherwise it
  // overwrites the part behind a usable reference, or creates a part, its relationship, its
  // content type and a new reference.
  zaza::base::Status place(std::string_view type, std::string_view para, bool remove) {
    std::size_t found = npos, found_end = npos;
    for (std::size_t at = find_start_tag(sect, kind.reference); at != npos && at < own_end(sect);
         at = find_start_tag(sect, kind.reference, at + 1)) {
      if (attr_in_tag(sect, at, "w:type") == type) {
        found = at;
        found_end = element_end(sect, at, kind.reference);
        break;
      }
    }
    if (remove) {
      // Only the reference goes; the part, its relationship and its content type stay in the
      // package. Removing a reference that does not exist succeeds.
      if (found != npos) sect.erase(found, found_end - found);
      return {};
    }
    if (found != npos) {
      const auto id = attr_in_tag(sect, found, "r:id");
      const auto rel = id ? find_rel(rels, *id) : std::nullopt;
      // Only a relationship of this kind to a part a header may be is followed: anything else
      // would have the header written over a part of another kind, the document itself say.
      if (rel && rel->type.ends_with("/" + std::string(kind.word)) && story_part_name_ok(word_part_name(rel->target))) {
        // The part keeps its name and its reference, so any other section that refers to it shows
        // the new content as well.
        put(parts, word_part_name(rel->target), part_text(para));
        return {};
      }
      // A reference that leads nowhere gives way to the new one instead of standing beside it.
      sect.erase(found, found_end - found);
    }
    std::uint32_t n = 1;
    while (true) {
      const std::string file = fmt::format("{}{}.xml", kind.word, n);
      // The number must be free in three places. If header1.xml is in the archive and header2.xml
      // is only a relationship target, the new part is header3.xml.
      if (rels.find("Target=\"" + file + "\"") == npos && !created("word/" + file) && !archive.find("word/" + file)) break;
      ++n;
    }
    const std::uint32_t rid = free_rel_number(rels, 900);
    const std::size_t rels_close = rels.find("</Relationships>");
    if (rels_close == npos) return zaza::base::err("bad rels");
    const std::string file = fmt::format("{}{}.xml", kind.word, n);
    rels.insert(rels_close, fmt::format("<Relationship Id=\"rId{}\" Type=\"{}\" Target=\"{}\"/>", rid, kind.rel_type, file));
    if (types.find(fmt::format("PartName=\"/word/{}\"", file)) == npos) {
      const std::size_t types_close = types.find("</Types>");
      // At this point rels already holds the new relationship. That has no effect on the package,
      // because the caller returns the error without writing.
      if (types_close == npos) return zaza::base::err("bad [Content_Types].xml");
      types.insert(types_close, fmt::format("<Override PartName=\"/word/{}\" ContentType=\"{}\"/>", file, kind.content_type));
    }
    put(parts, "word/" + file, part_text(para));
    // References must come before the section's other children, so they go in right after the
    // start tag. ref_pos stays valid between calls, since place changes sect only at or after it.
    sect.insert(ref_pos, fmt::format("<w:{}Reference w:type=\"{}\" r:id=\"rId{}\"/>", kind.word, type, rid));
    new_reference = true;
    return {};
  }
};

// The namespace declarations of the document's root start tag, with their leading space.
std::string root_namespaces(std::string_view doc) {
  const std::size_t at = find_start_tag(doc, "w:document");
  const std::size_t gt = at == npos ? npos : doc.find('>', at);
  if (gt == npos) return fmt::format(" xmlns:w=\"{}\" xmlns:r=\"{}\"", wml::kNsMain, wml::kNsR);
  // 11 is the length of "<w:document". Everything after it is carried over, so markup in the new
  // part may use any prefix the document declares.
  std::string_view decl = doc.substr(at + 11, gt - at - 11);
  if (decl.ends_with('/')) decl.remove_suffix(1);
  return std::string(decl);
}

// A reference's r:id needs the relationships prefix declared on the root.
void declare_r(std::string& doc) {
  const std::size_t at = find_start_tag(doc, "w:document");
  const std::size_t gt = at == npos ? npos : doc.find('>', at);
  if (gt == npos || std::string_view(doc).substr(at, gt - at).find("xmlns:r=") != npos) return;
  // On a self-closing root the declaration goes before the slash, not between it and '>'.
  const std::size_t put_at = doc[gt - 1] == '/' ? gt - 1 : gt;
  doc.insert(put_at, fmt::format(" xmlns:r=\"{}\"", wml::kNsR));
}

}  // namespace

// With the total the line reads like "Trang 1 / 5". xml:space keeps the blanks around the fields,
// which would otherwise be dropped. align goes into the attribute as given.
std::string page_number_para(std::string_view align, bool with_total) {
  std::string out = fmt::format("<w:p><w:pPr><w:jc w:val=\"{}\"/></w:pPr>", align);
  if (with_total) {
    out += "<w:r><w:t xml:space=\"preserve\">Trang </w:t></w:r>";
    out += field_runs("PAGE");
    out += "<w:r><w:t xml:space=\"preserve\"> / </w:t></w:r>";
    out += field_runs("NUMPAGES");
  } else {
    out += field_runs("PAGE");
  }
  out += "</w:p>";
  return out;
}

// Splits the text at tabs, because a tab is an element of its own in a run. "A" and "B" with a tab
// between them give three runs: A, the tab, B. Empty text still gives one empty run.
std::string text_para(std::string_view text, std::string_view align) {
  std::string runs;
  std::size_t pos = 0;
  bool first = true;
  while (true) {
    const std::size_t tab = text.find('\t', pos);
    if (!first) runs += "<w:r><w:tab/></w:r>";
    first = false;
    runs += "<w:r><w:t xml:space=\"preserve\">" + xml_escape(text.substr(pos, tab == npos ? npos : tab - pos)) + "</w:t></w:r>";
    if (tab == npos) break;
    pos = tab + 1;
  }
  // Positions are in twentieths of a point: 4680 is 3.25 inches and 9360 is 6.5 inches, the middle
  // and right edge of a text area 6.5 inches wide.
  const std::string_view tabs =
      text.find('\t') != npos ? "<w:tabs><w:tab w:val=\"center\" w:pos=\"4680\"/><w:tab w:val=\"right\" w:pos=\"9360\"/></w:tabs>" : "";
  return fmt::format("<w:p><w:pPr>{}<w:jc w:val=\"{}\"/></w:pPr>{}</w:p>", tabs, align, runs);
}

Result<Bytes> set_header_footer_typ(ByteView package, std::string_view kind_word, std::string_view type, std::string_view para_xml,
                                    bool remove, bool blank_first) {
  const Kind* kind = kind_word == "header" ? &kHeader : kind_word == "footer" ? &kFooter : nullptr;
  if (!kind) return zaza::base::err("which must be header|footer");
  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return archive.take_error();
  auto doc_r = read_part(package, "word/document.xml", "no document.xml");
  if (!doc_r) return doc_r.take_error();
  std::string doc = std::move(*doc_r);
  const PartEdits reader(package);
  std::string rels = document_rels(reader);
  auto types_r = zip_entry(package, "[Content_Types].xml");
  if (!types_r) return zaza::base::err("no [Content_Types].xml");
  std::string types = std::move(*types_r);
  const std::string ns = root_namespaces(doc);

  // A document without a body section gets an empty one first. The position is looked up again
  // afterwards because doc has changed.
  if (!body_section(doc)) doc = set_section_xml(doc, "");
  if (doc.rfind("</w:body>") == npos) return zaza::base::err("no </w:body>");
  const auto where = body_section(doc);
  if (!where) return zaza::base::err("no sectPr");
  std::string sect = doc.substr(where->start, where->end - where->start);
  // A reference needs an open section; a removal from a self-closing one has nothing to do.
  if (where->self_closing && !remove) {
    // Takes off "/>" and any blanks before it, then writes a separate end tag, so that a reference
    // has a place to stand inside.
    std::string_view head = std::string_view(sect).substr(0, sect.size() - 2);
    while (!head.empty() && (head.back() == ' ' || head.back() == '\t' || head.back() == '\r' || head.back() == '\n')) head.remove_suffix(1);
    sect = std::string(head) + "></w:sectPr>";
  }
  const std::size_t gt = sect.find('>');
  if (gt == npos) return zaza::base::err("bad sectPr");

  HfEdit edit{*kind, package, *archive, sect, gt + 1, rels, types, ns, {}, false};
  if (auto st = edit.place(type, para_xml, remove); !st) return st.take_error();
  if (blank_first && !remove) {
    // The first-page reference takes effect only if the section has a title page, so the two are
    // set together.
    if (auto st = edit.place("first", "", false); !st) return st.take_error();
    set_title_page(sect);
  }
  // The offsets in `where` were measured on this doc, so nothing may change it in between.
  // declare_r inserts near the start and would shift them, which is why it runs afterwards.
  doc.replace(where->start, where->end - where->start, sect);
  if (edit.new_reference) declare_r(doc);

  PartList out;
  out.emplace_back("word/document.xml", std::move(doc));
  out.emplace_back("word/_rels/document.xml.rels", std::move(rels));
  out.emplace_back("[Content_Types].xml", std::move(types));
  for (auto& p : edit.parts) put(out, std::move(p.first), std::move(p.second));
  return replace_text_parts(package, out);
}

// The form is part:mode:align:text, split at the first three colons only, so the text may hold
// colons: "footer:text:left:a:b" carries "a:b". Missing fields take defaults, and "footer" alone
// means a centred page number.
Result<Bytes> apply_hf_spec(ByteView package, std::string_view spec) {
  std::string_view f[4];
  std::size_t count = 0;
  std::string_view rest = spec;
  while (count < 3) {
    const std::size_t colon = rest.find(':');
    if (colon == npos) break;
    f[count++] = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
  }
  f[count++] = rest;
  const std::string_view part = f[0];
  // Defaults apply to fields that are absent, not to empty ones: "footer::left" has an empty mode
  // and ends in the unknown mode error.
  const std::string_view mode = count > 1 ? f[1] : "pagenum";
  const std::string_view align = count > 2 ? f[2] : "center";
  const std::string_view text = count > 3 ? f[3] : "";

  // "header-even" gives the kind "header" and the type "even". Any other word is passed on as it
  // is and refused by set_header_footer_typ.
  const bool even = part.size() >= 5 && part.ends_with("-even");
  const std::string_view kind = even ? part.substr(0, part.size() - 5) : part;
  const std::string_view type = even ? "even" : "default";
  // An unknown alignment is not an error: text falls back to left and page numbers to center.
  // Justified "both" is taken for text only.
  const std::string_view text_align = align == "left" || align == "center" || align == "right" || align == "both" ? align : "left";
  const std::string_view num_align = align == "left" || align == "center" || align == "right" ? align : "center";

  std::string para;
  bool remove = false, blank_first = false;
  if (mode == "remove") {
    remove = true;
  } else if (mode == "text") {
    // Characters XML cannot hold would make the part unreadable for every program.
    if (!xml_text_ok(text)) return zaza::base::err("header/footer text holds characters XML cannot carry");
    para = text_para(text, text_align);
  } else if (mode == "pagenum") {
    para = page_number_para(num_align, false);
  } else if (mode == "pagenum-of") {
    para = page_number_para(num_align, true);
  } else if (mode == "pagenum-nd30" && !even) {
    // This mode ignores the alignment field and leaves the first page blank. Its condition
    // excludes even pages, so "-even" with it is reported as an unknown mode.
    para = page_number_para("center", false);
    blank_first = true;
  } else {
    return zaza::base::err("unknown header/footer mode " + std::string(mode));
  }
  auto out = set_header_footer_typ(package, kind, type, para, remove, blank_first);
  // Even-page references are ignored until the document setting is on, so it is switched on after
  // the part is written. A removal leaves the setting as it was.
  if (!out || !even || remove) return out;
  return set_even_odd_docx(*out, true);
}

bool even_odd_on(ByteView package) {
  auto settings = zip_entry(package, "word/settings.xml");
  if (!settings || settings->find("<w:evenAndOddHeaders") == npos) return false;
  // The element without a value means on, so its mere presence counts unless the value says
  // otherwise.
  return settings->find("<w:evenAndOddHeaders w:val=\"0\"") == npos && settings->find("<w:evenAndOddHeaders w:val=\"false\"") == npos;
}

Result<Bytes> set_even_odd_docx(ByteView package, bool on) {
  // Opened only for its error: an unreadable package is reported here, and the settings are not
  // read through this archive.
  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return archive.take_error();
  auto settings = zip_entry(package, "word/settings.xml");
  if (!settings) {
    // Without a settings part the feature is already off, so a plain copy is enough.
    if (!on) return Bytes(package.begin(), package.end());
    return set_settings_child(package, "evenAndOddHeaders", "<w:evenAndOddHeaders/>");
  }
  if (!settings_root_ok(*settings)) return zaza::base::err("bad settings.xml");
  // When the setting already has the wanted state, the package is returned as it came, without
  // rewriting settings.xml.
  if (even_odd_on(package) == on) return Bytes(package.begin(), package.end());
  return set_settings_child(package, "evenAndOddHeaders", on ? "<w:evenAndOddHeaders/>" : "");
}

}  // namespace dadedi_zod::docx
