// Watermark, editing restriction, personal data and template type; see watermark_protection.hpp.
#include "docxedit/watermark_protection.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "docx/wml_names.hpp"
#include "docxedit/headers_footers.hpp"
#include "docxedit/partedit.hpp"
#include "zaza/zip/zip.hpp"

namespace dadedi_zod::docx {
namespace {

// Edits a DOCX package by changing the XML of single parts as text and returning new package
// bytes; the input view itself is not written to. The watermark goes from the body section's
// header references through the document relationships to the header parts, where an old watermark
// is stripped before a new one is inserted, so a repeated call replaces it instead of stacking.
// Both sides of that agree through constants: the generator must keep writing what the stripper
// looks for. Calls that find nothing to change hand back a copy of the package bytes.
constexpr std::string_view kMarker = "PowerPlusWaterMarkObject";

// What a watermark paragraph of ours holds besides the watermark's run.
constexpr std::string_view kShellHead = "<w:p><w:pPr><w:pStyle w:val=\"Header\"/></w:pPr>";

// Removes every run that holds the watermark, in one pass over the runs, and the paragraph of
// ours that held such a run. The rest of a paragraph the watermark shared stays.
void strip_watermarks(std::string& part) {
  // A header without the marker is left byte for byte as it was. The marker is searched as a plain
  // substring, so a shape id with a number after it, such as the one watermark_para writes,
  // matches too.
  if (part.find(kMarker) == npos) return;
  std::string out;
  out.reserve(part.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t run = find_start_tag(part, "w:r", pos);
    if (run == npos) break;
    const std::size_t end = element_end(part, run, "w:r");
    out.append(part, pos, run - pos);
    pos = end;
    if (std::string_view(part).substr(run, end - run).find(kMarker) == npos) {
      out.append(part, run, end - run);
      continue;
    }
    // The shell is dropped only if the copied text ends with exactly the head watermark_para
    // writes and the paragraph closes right after the run, so a paragraph with other content
    // stays. The test looks at the output, where earlier watermark runs are already gone; a shell
    // with two such runs therefore disappears at the second one. The 6 skips the closing paragraph
    // tag.
    if (std::string_view(out).ends_with(kShellHead) && std::string_view(part).substr(end).starts_with("</w:p>")) {
      out.resize(out.size() - kShellHead.size());
      pos = end + 6;
    }
  }
  out.append(part, pos);
  part = std::move(out);
}

// Three spellings of "on" are accepted; other values, the empty one included, count as not
// enforced.
bool is_enforced(std::string_view v) { return v == "1" || v == "true" || v == "on"; }

}  // namespace

// The text must begin with kShellHead, character for character, and the shape id must contain
// kMarker. If either changes here alone, strip_watermarks no longer finds the run or leaves an
// empty paragraph behind.
std::string watermark_para(std::string_view text) {
  std::string out =
      "<w:p><w:pPr><w:pStyle w:val=\"Header\"/></w:pPr><w:r><w:rPr><w:noProof/></w:rPr>"
      "<w:pict xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\">"
      "<v:shapetype id=\"_x0000_t136\" coordsize=\"21600,21600\" o:spt=\"136\" adj=\"10800\" path=\"m@7,l@8,m@5,21600l@6,21600e\">"
      "<v:formulas>";
  // The order matters, because @n in a formula, and in the path above, means the result of the
  // formula at index n. With the adjustment 10800, @0 is 10800 + 0 - 10800 = 0, @1 is 10800 * 2 /
  // 1 = 21600 and @2 is 21600 + 0 - 21600 = 0.
  for (std::string_view eqn : {"sum #0 0 10800", "prod #0 2 1", "sum 21600 0 @1", "sum 0 0 @2", "sum 21600 0 @3", "if @0 @3 0",
                               "if @0 21600 @1", "if @0 0 @2", "if @0 @4 21600", "mid @5 @6", "mid @8 @5", "mid @7 @8", "mid @6 @7",
                               "sum @6 0 @5"}) {
    out += fmt::format("<v:f eqn=\"{}\"/>", eqn);
  }
  out +=
      "</v:formulas>"
      "<v:path textpathok=\"t\" o:connecttype=\"custom\" o:connectlocs=\"@9,0;@10,10800;@11,21600;@12,10800\" "
      "o:connectangles=\"270,180,90,0\"/>"
      "<v:textpath on=\"t\" fitshape=\"t\"/><v:handles><v:h position=\"#0,bottomRight\" xrange=\"6629,14971\"/></v:handles>"
      "<o:lock v:ext=\"edit\" text=\"t\" shapetype=\"t\"/></v:shapetype>"
      "<v:shape id=\"PowerPlusWaterMarkObject1\" o:spid=\"_x0000_s2049\" type=\"#_x0000_t136\" "
      "style=\"position:absolute;margin-left:0;margin-top:0;width:468pt;height:117pt;rotation:315;z-index:-251657216;"
      "mso-position-horizontal:center;mso-position-horizontal-relative:margin;mso-position-vertical:center;"
      "mso-position-vertical-relative:margin\" o:allowincell=\"f\" fillcolor=\"silver\" stroked=\"f\">"
      "<v:fill opacity=\".5\"/>"
      "<v:textpath style=\"font-family:&quot;Times New Roman&quot;;font-size:1pt\" string=\"";
  // The text lands inside a double-quoted attribute, so it needs attribute escaping; a raw quote
  // would end the value early.
  out += xml_escape_attr(text);
  out += "\"/></v:shape></w:pict></w:r></w:p>";
  return out;
}

Result<Bytes> set_watermark_docx(ByteView package, std::string_view text) {
  if (!xml_text_ok(text)) return zaza::base::err("watermark text holds characters XML cannot carry");
  const std::string para = text.empty() ? std::string() : watermark_para(text);
  auto doc = read_part(package, "word/document.xml", "no document.xml");
  if (!doc) return doc.take_error();
  const std::string rels = zip_entry(package, "word/_rels/document.xml.rels").value_or(std::string());

  // The header parts of every type the body section refers to, each once.
  std::vector<std::string> headers;
  // A reference is passed over when its id has no relationship, the relationship is not a header,
  // or the part name is refused. One part may serve several header types; listing it once keeps it
  // from being written twice.
  if (const auto where = body_section(*doc)) {
    const std::string_view sect = std::string_view(*doc).substr(where->start, where->end - where->start);
    for (std::size_t at = find_start_tag(sect, "w:headerReference"); at != npos && at < own_end(sect);
         at = find_start_tag(sect, "w:headerReference", at + 1)) {
      const auto id = attr_in_tag(sect, at, "r:id");
      const auto rel = id ? find_rel(rels, *id) : std::nullopt;
      if (!rel || !rel->type.ends_with("/header")) continue;
      std::string name = word_part_name(rel->target);
      if (!story_part_name_ok(name)) continue;
      if (std::find(headers.begin(), headers.end(), name) == headers.end()) headers.push_back(std::move(name));
    }
  }
  // With no usable header, removal has nothing to do, while a new watermark gets a default header
  // that holds just its paragraph.
  if (headers.empty()) {
    if (text.empty()) return Bytes(package.begin(), package.end());
    return set_header_footer_typ(package, "header", "default", para, false, false);
  }

  std::vector<std::pair<std::string, std::string>> parts;
  for (const std::string& name : headers) {
    auto part = zip_entry(package, name);
    if (!part) continue;
    // Stripping comes first in both cases: for an empty text it is the whole job, otherwise it
    // keeps a second watermark from piling up.
    strip_watermarks(*part);
    const std::size_t root = find_start_tag(*part, "w:hdr");
    const std::size_t gt = root == npos ? npos : part->find('>', root);
    if (!text.empty()) {
      // An error here drops the whole change, since the package is rebuilt only after the loop.
      if (gt == npos) return zaza::base::err("bad header part");
      part->insert(gt + 1, para);
    } else if (gt != npos && find_start_tag(*part, "w:p") == npos) {
      // A header holds at least one paragraph.
      if (const std::size_t close = part->rfind("</w:hdr>"); close != npos) part->insert(close, "<w:p/>");
    }
    parts.emplace_back(name, std::move(*part));
  }
  return replace_text_parts(package, parts);
}

std::optional<std::string> protection_mode(ByteView package) {
  auto settings = zip_entry(package, "word/settings.xml");
  if (!settings) return std::nullopt;
  const std::size_t at = settings->find("<w:documentProtection");
  // The tag must be closed before its attributes are read. An enforced element that names no edit
  // kind is reported as "readOnly".
  if (at == npos || settings->find('>', at) == npos) return std::nullopt;
  const auto enforcement = attr_in_tag(*settings, at, "w:enforcement");
  if (!enforcement || !is_enforced(*enforcement)) return std::nullopt;
  return std::string(attr_in_tag(*settings, at, "w:edit").value_or("readOnly"));
}

Result<Bytes> set_protection_docx(ByteView package, std::string_view mode) {
  if (mode != "readOnly" && mode != "comments" && mode != "forms" && mode != "trackedChanges" && mode != "none") {
    return zaza::base::err("unknown protection mode " + std::string(mode));
  }
  // The archive is opened only for its error: zip_entry gives an optional, which cannot tell a
  // broken package from one without the part.
  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return archive.take_error();
  // No hash or salt: the restriction guides editing, it is not a password.
  const std::string element = mode == "none" ? std::string() : fmt::format("<w:documentProtection w:edit=\"{}\" w:enforcement=\"1\"/>", mode);
  auto settings = zip_entry(package, "word/settings.xml");
  if (!settings) {
    // Lifting a restriction that is not there returns the package as it is, so no settings part is
    // created for it. The same holds below when the part has no such element.
    if (mode == "none") return Bytes(package.begin(), package.end());
    return set_settings_child(package, "documentProtection", element);
  }
  if (!settings_root_ok(*settings)) return zaza::base::err("bad settings.xml");
  if (mode == "none" && settings->find("<w:documentProtection") == npos) return Bytes(package.begin(), package.end());
  return set_settings_child(package, "documentProtection", element);
}

Result<Bytes> clear_personal_info(ByteView package) {
  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return archive.take_error();
  struct Props {
    std::string_view part;
    std::string_view names[2];
  };
  std::vector<std::pair<std::string, std::string>> parts;
  for (const Props& p : {Props{"docProps/core.xml", {"dc:creator", "cp:lastModifiedBy"}}, Props{"docProps/app.xml", {"Company", "Manager"}}}) {
    auto text = zip_entry(package, p.part);
    if (!text) continue;
    for (std::string_view name : p.names) {
      const std::size_t at = find_start_tag(*text, name);
      const std::size_t gt = at == npos ? npos : text->find('>', at);
      // A self-closed element is already empty and has no end tag to search for. Otherwise only
      // the content goes and both tags stay: with "Abc" in Company, the start tag ends at 8, the
      // end tag starts at 12, and 3 characters are erased from 9.
      if (gt == npos || (*text)[gt - 1] == '/') continue;
      const std::size_t close = text->find("</" + std::string(name) + ">", gt);
      if (close != npos) text->erase(gt + 1, close - gt - 1);
    }
    // A part that exists is listed even if no name was found in it, so an empty list means that
    // neither part exists.
    parts.emplace_back(std::string(p.part), std::move(*text));
  }
  if (parts.empty()) return Bytes(package.begin(), package.end());
  return replace_text_parts(package, parts);
}

Result<Bytes> set_main_content_type(ByteView package, bool template_type) {
  auto types = read_part(package, "[Content_Types].xml", "no [Content_Types].xml");
  if (!types) return types.take_error();
  const std::string_view from = template_type ? wml::kCtDocumentMain : wml::kCtTemplateMain;
  const std::string_view to = template_type ? wml::kCtTemplateMain : wml::kCtDocumentMain;
  // This also covers a package that already has the wanted type, so a repeated call changes
  // nothing.
  if (types->find(from) == npos) return Bytes(package.begin(), package.end());
  // The search goes on behind the text just written, so a replacement is not itself searched
  // again.
  for (std::size_t at = types->find(from); at != npos; at = types->find(from, at + to.size())) types->replace(at, from.size(), to);
  const std::vector<std::pair<std::string, Bytes>> parts{{"[Content_Types].xml", Bytes(types->begin(), types->end())}};
  return replace_zip_entries(package, parts);
}

}  // namespace dadedi_zod::docx
