// Steps of the package assembly that carry binary content of the model into the package: the
// media files, the VBA project with its related parts, and the check every carried part name
// passes before it becomes an archive name.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vuzudizuv/doc/model.hpp"
#include "vuzudizuv/docx/package_frame.hpp"

namespace vuzudizuv_docx::write {

using vuzudizuv_doc::Document;
class Writer;  // write.hpp

// Whether a name can be a part of the package: relative, "/"-separated segments that are not
// empty, not "." or "..", do not end in ".", and hold no backslash, control or reserved character.
bool valid_part_name(std::string_view name);

// Lines of a carried manifest: split at line feeds, a carriage return before one removed, an
// empty rest after the last line feed dropped; invalid UTF-8 replaced.
std::vector<std::string> manifest_lines(std::string_view bytes);
std::vector<std::string> split_tabs(std::string_view line);

// Appends word/media/ files of the pictures some story used, with their Default content types.
void write_media(const Writer& wr, Entries& entries, std::map<std::string, std::string>& defaults);

// The VBA project and its related parts, in the flavours that hold macros; in the others a
// warning that it was left out.
void write_vba(const Document& doc, Flavor flavor, Entries& entries, Overrides& overrides, PartRels& doc_rels);

}  // namespace vuzudizuv_docx::write
