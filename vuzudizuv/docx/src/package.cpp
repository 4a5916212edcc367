// The package frame: relationships, content types, the archive.
#include <fmt/format.h>

#include "vuzudizuv/docx/consts.hpp"
#include "vuzudizuv/docx/write.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/zip/zip.hpp"

namespace vuzudizuv_docx::write {

// Turns finished part bytes into the pieces of an Open Packaging archive. PartRels collects the
// links of one part and hands out their ids; push_part then writes those links out beside the part
// and records its content type, so links added after that call do not reach the archive.
// content_types_xml renders the recorded overrides, and zip_entries compresses the entry list in
// the order in which it was filled.
std::string_view main_content_type(Flavor f) {
  switch (f) {
    case Flavor::MacroDocument: return consts::kCtMacroDocumentMain;
    case Flavor::Template: return consts::kCtTemplateMain;
    case Flavor::MacroTemplate: return consts::kCtMacroTemplateMain;
    default: return consts::kCtDocumentMain;
  }
}

std::string_view flavor_name(Flavor f) {
  switch (f) {
    case Flavor::MacroDocument: return "MacroDocument";
    case Flavor::Template: return "Template";
    case Flavor::MacroTemplate: return "MacroTemplate";
    default: return "Document";
  }
}

// Adding the same type, target and mode again returns the id given the first time, so callers can
// ask freely without creating duplicates. A new link is numbered from the current count: with two
// links held, the next one becomes rId3.
std::string PartRels::add(std::string_view type, std::string_view target, bool external) {
  auto key = std::make_tuple(std::string(type), std::string(target), external);
  if (auto it = lookup.find(key); it != lookup.end()) return it->second;
  std::string id = fmt::format("rId{}", rels.size() + 1);
  rels.push_back(Relationship{id, std::string(type), std::string(target), external});
  lookup.emplace(std::move(key), id);
  return id;
}

// The first holder of an id wins. A later call with the same id is dropped, even when its type or
// target differs.
void PartRels::add_with_id(std::string_view id, std::string_view type, std::string_view target, bool external) {
  for (const Relationship& r : rels)
    if (r.id == id) return;
  rels.push_back(Relationship{std::string(id), std::string(type), std::string(target), external});
}

std::string PartRels::xml() const {
  xml::W w;
  w.raw(kXmlDecl);
  w.open("Relationships", {{"xmlns", consts::kNsRel}});
  for (const Relationship& r : rels) {
    // TargetMode is written for external links only, because a relationship without it is read as
    // internal to the package.
    if (r.external)
      w.empty("Relationship", {{"Id", r.id}, {"Type", r.type}, {"Target", r.target}, {"TargetMode", "External"}});
    else
      w.empty("Relationship", {{"Id", r.id}, {"Type", r.type}, {"Target", r.target}});
  }
  w.close("Relationships");
  return std::move(w.out);
}

void push_part(Entries& entries, Overrides& overrides, std::string name, std::string bytes, std::string_view content_type,
               const PartRels& rels) {
  // A part without links gets no relationships part. For "word/document.xml" the split gives
  // "word" and "document.xml", hence the entry "word/_rels/document.xml.rels".
  if (!rels.empty()) {
    const auto slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash);
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    entries.emplace_back(folder + "/_rels/" + file + ".rels", rels.xml());
  }
  // Part names in the content-type list start with a slash, while archive entry names do not. This
  // line must stay above the next one, which moves name away.
  overrides.emplace_back("/" + name, std::string(content_type));
  entries.emplace_back(std::move(name), std::move(bytes));
}

std::string content_type_for(std::string_view name) {
  const auto dot = name.rfind('.');
  // A name without a dot is taken as the extension itself, so both "a.PNG" and "png" give
  // image/png.
  const std::string ext = zaza::base::ascii_lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
  static const std::pair<std::string_view, std::string_view> table[] = {
      {"png", "image/png"},   {"jpg", "image/jpeg"},    {"jpe", "image/jpeg"},     {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},   {"bmp", "image/bmp"},     {"tif", "image/tiff"},     {"tiff", "image/tiff"},
      {"svg", "image/svg+xml"}, {"emf", "image/x-emf"}, {"wmf", "image/x-wmf"},    {"ico", "image/x-icon"},
      {"webp", "image/webp"},
  };
  for (const auto& [e, t] : table)
    if (e == ext) return std::string(t);
  return "application/octet-stream";
}

std::string content_types_xml(const std::map<std::string, std::string>& defaults, const Overrides& overrides) {
  xml::W w;
  w.raw(kXmlDecl);
  w.open("Types", {{"xmlns", consts::kNsCt}});
  w.empty("Default", {{"Extension", "rels"}, {"ContentType", consts::kCtRelationships}});
  w.empty("Default", {{"Extension", "xml"}, {"ContentType", consts::kCtXml}});
  // The two extensions written above are skipped here, since an extension may have only one
  // Default.
  for (const auto& [ext, type] : defaults)
    if (ext != "xml" && ext != "rels") w.empty("Default", {{"Extension", ext}, {"ContentType", type}});
  for (const auto& [name, type] : overrides) w.empty("Override", {{"PartName", name}, {"ContentType", type}});
  w.close("Types");
  return std::move(w.out);
}

namespace package {

DocxResult<std::vector<std::uint8_t>> zip_entries(const Entries& entries) {
  zaza::zip::Writer zw;
  for (const auto& [name, bytes] : entries) {
    const std::string lower = zaza::base::ascii_lower(name);
    // These formats are already compressed, so deflating them again would cost time for little
    // gain. The lowercase copy serves only this test; the entry keeps its name as given.
    const bool picture = lower.ends_with(".png") || lower.ends_with(".jpg") || lower.ends_with(".jpeg") ||
                         lower.ends_with(".gif") || lower.ends_with(".webp");
    auto st = zw.add(name, std::string_view(bytes), picture ? zaza::zip::Method::Stored : zaza::zip::Method::Deflated,
                     zaza::zip::DosTime{});
    // The first entry that fails ends the whole archive, and its error is passed on as an Archive
    // error.
    if (!st) return DocxError{DocxError::Kind::Archive, st.error()};
  }
  auto out = zw.finish();
  if (!out) return DocxError{DocxError::Kind::Archive, out.error()};
  return std::move(*out);
}

}  // namespace package

Writer::Writer(const Document& d) : doc(d), embed(d) {}

std::string Writer::bookmark_id(std::string_view name) {
  auto it = bookmarks.find(name);
  if (it == bookmarks.end()) {
    // The size is read before the insertion, so the first name gets 0 and the next new one 1. A
    // repeated name gets its earlier number back, which lets the start and end of a bookmark
    // agree.
    const auto n = static_cast<std::uint32_t>(bookmarks.size());
    it = bookmarks.emplace(std::string(name), n).first;
  }
  return fmt::format("{}", it->second);
}

}  // namespace vuzudizuv_docx::write
