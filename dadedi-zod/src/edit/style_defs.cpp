// Built-in style definitions for saving; see style_defs.hpp.
#include "edit/style_defs.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "docx/ooxml.hpp"
#include "docx/wml_names.hpp"

namespace dadedi_zod::docx {
namespace {

// The digit n of an id "{prefix}n" with n from 1 to 9, or 0.
int level_in(std::string_view id, std::string_view prefix) {
  if (id.size() != prefix.size() + 1 || !id.starts_with(prefix)) return 0;
  const char c = id.back();
  return c >= '1' && c <= '9' ? c - '0' : 0;
}

// A paragraph style based on Normal and followed by it. The definitions carry no formatting: the
// editor writes what a style looks like as direct formatting, so a reader shows what was shown.
std::string para_style(std::string_view id, std::string_view name, std::string_view extra, std::string_view ppr = {}) {
  return fmt::format(
      "<w:style w:type=\"paragraph\" w:styleId=\"{}\"><w:name w:val=\"{}\"/><w:basedOn w:val=\"Normal\"/>"
      "<w:next w:val=\"Normal\"/>{}{}</w:style>",
      id, name, extra, ppr.empty() ? std::string() : "<w:pPr>" + std::string(ppr) + "</w:pPr>");
}

std::string char_style(std::string_view id, std::string_view name, std::string_view rpr = {}) {
  return fmt::format(
      "<w:style w:type=\"character\" w:styleId=\"{}\"><w:name w:val=\"{}\"/><w:uiPriority w:val=\"99\"/>"
      "<w:unhideWhenUsed/>{}</w:style>",
      id, name, rpr.empty() ? std::string() : "<w:rPr>" + std::string(rpr) + "</w:rPr>");
}

// Whether the styles text defines the id.
bool defines(std::string_view styles, std::string_view id) {
  return styles.find(fmt::format("w:styleId=\"{}\"", id)) != std::string_view::npos;
}

}  // namespace

void collect_style_ids(std::string_view xml, std::vector<std::string>& ids) {
  for (std::string_view tag : {"<w:pStyle w:val=\"", "<w:rStyle w:val=\""}) {
    for (std::size_t at = xml.find(tag); at != std::string_view::npos; at = xml.find(tag, at + 1)) {
      const std::size_t from = at + tag.size();
      const std::size_t q = xml.find('"', from);
      if (q == std::string_view::npos) break;
      const std::string id(xml.substr(from, q - from));
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  }
}

std::string builtin_style_xml(std::string_view id) {
  if (id == "Normal") {
    return "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/></w:style>";
  }
  if (const int n = level_in(id, "Heading")) {
    return para_style(id, fmt::format("heading {}", n), "<w:uiPriority w:val=\"9\"/><w:qFormat/>",
                      fmt::format("<w:outlineLvl w:val=\"{}\"/>", n - 1));
  }
  if (id == "Title") return para_style(id, "Title", "<w:uiPriority w:val=\"10\"/><w:qFormat/>");
  if (id == "Subtitle") return para_style(id, "Subtitle", "<w:uiPriority w:val=\"11\"/><w:qFormat/>");
  // The table of contents: its own styles, so that its lines never count as headings.
  if (const int n = level_in(id, "TOC")) {
    return para_style(id, fmt::format("toc {}", n), "<w:uiPriority w:val=\"39\"/><w:unhideWhenUsed/>");
  }
  if (id == "TOCHeading") return para_style(id, "TOC Heading", "<w:uiPriority w:val=\"39\"/><w:unhideWhenUsed/><w:qFormat/>");
  if (id == "FootnoteText") return para_style(id, "footnote text", "<w:uiPriority w:val=\"99\"/><w:unhideWhenUsed/>");
  if (id == "EndnoteText") return para_style(id, "endnote text", "<w:uiPriority w:val=\"99\"/><w:unhideWhenUsed/>");
  if (id == "CommentText") return para_style(id, "annotation text", "<w:uiPriority w:val=\"99\"/><w:unhideWhenUsed/>");
  if (id == "ListParagraph") return para_style(id, "List Paragraph", "<w:uiPriority w:val=\"34\"/><w:qFormat/>");
  if (id == "Caption") return para_style(id, "caption", "<w:uiPriority w:val=\"35\"/><w:unhideWhenUsed/><w:qFormat/>");
  if (id == "FootnoteReference") return char_style(id, "footnote reference", "<w:vertAlign w:val=\"superscript\"/>");
  if (id == "EndnoteReference") return char_style(id, "endnote reference", "<w:vertAlign w:val=\"superscript\"/>");
  if (id == "CommentReference") return char_style(id, "annotation reference");
  if (id == "Hyperlink") return char_style(id, "Hyperlink");
  return {};
}

void add_builtin_styles(PartEdits& parts, const std::vector<std::string>& ids) {
  const std::optional<std::string> had = parts.get("word/styles.xml");
  std::string styles = had.value_or(std::string());
  std::string defs;
  bool paragraph = false;
  for (const std::string& id : ids) {
    if (defines(styles, id) || defines(defs, id)) continue;
    const std::string el = builtin_style_xml(id);
    if (el.empty()) continue;
    paragraph = paragraph || el.starts_with("<w:style w:type=\"paragraph\"");
    defs += el;
  }
  if (defs.empty()) return;
  // The paragraph styles are based on Normal: it is there too.
  if (paragraph && !defines(styles, "Normal") && !defines(defs, "Normal")) {
    std::string normal = builtin_style_xml("Normal");
    // A part whose default paragraph style has another id keeps it the only default.
    if (styles.find("w:default=\"1\"") != std::string::npos) normal.erase(normal.find(" w:default=\"1\""), 14);
    defs.insert(0, normal);
  }
  if (had) {
    const std::size_t close = styles.rfind("</w:styles>");
    if (close == std::string::npos) return;  // a part we cannot extend safely stays as it is
    styles.insert(close, defs);
    parts.put("word/styles.xml", std::move(styles));
    return;
  }
  parts.put("word/styles.xml", std::string(wml::kXmlDecl) + "<w:styles xmlns:w=\"" + std::string(wml::kNsMain) + "\">" + defs +
                                   "</w:styles>");
  add_rel(parts, "relationships/styles\"", 900, ooxml::kRelStyles, "styles.xml");
  (void)add_override(parts, "/word/styles.xml", wml::kCtStyles, false);
}

}  // namespace dadedi_zod::docx
