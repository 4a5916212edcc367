// Page setup of a DOCX package from one section spec: page size and orientation, margins,
// header and footer distances, columns, different first page, page border, page, footnote,
// endnote and line numbering, vertical alignment, and the page background colour. Only the
// section properties that close the body are edited.
//
// Section spec: "key=value" items separated by ';' (keys w, h, orient, top, right, bottom, left,
// header, footer, cols, colspace, titlepg, pgborder, pnfmt, pnstart, fnfmt, enfmt, fnstart,
// enstart, lnnum, lnrestart, lndist, valign, bg); lengths in twips. Values that do not parse
// leave their property as it is.
#pragma once

#include <string>
#include <string_view>

#include "docx/package.hpp"

namespace dadedi_zod::docx {

// The edited text of word/document.xml; a body without section properties gets a default
// section. Never fails; ignores "bg".
std::string set_section_xml(std::string_view doc_xml, std::string_view spec);
// The same on a package, "bg" included; "no document.xml" or the package reader's message.
Result<Bytes> set_section_docx(ByteView package, std::string_view spec);

}  // namespace dadedi_zod::docx
