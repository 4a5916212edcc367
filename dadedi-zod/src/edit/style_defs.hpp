// Built-in style definitions for saving: a paragraph or run that a save writes may name a style
// (a heading, the title, a table-of-contents level, a note or comment reference) that the
// package's styles part does not define, or the package may have no styles part at all (a new
// document). Readers then take the paragraph for a plain one, so the save adds the definitions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "edit/notes_save.hpp"

namespace dadedi_zod::docx {

// The style ids named by w:pStyle and w:rStyle elements of a stretch of document XML, appended to
// `ids` without repeats.
void collect_style_ids(std::string_view xml, std::vector<std::string>& ids);

// The w:style element of a built-in style id, or the empty text for an id this writer does not know
// (a style of the document's own, which only the document can define).
std::string builtin_style_xml(std::string_view id);

// Adds to word/styles.xml the built-in definitions of those ids it does not define (creating the
// part, its relationship and its content type when the package has none); a part that defines
// them all is left as it is.
void add_builtin_styles(PartEdits& parts, const std::vector<std::string>& ids);

}  // namespace dadedi_zod::docx
