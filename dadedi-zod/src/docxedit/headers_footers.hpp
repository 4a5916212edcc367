// Headers and footers of a DOCX package: text or page numbers put into them, removed, their parts
// created with relationships, content types and section references, and the settings switch for
// different even and odd pages.
//
// Header/footer spec: "part:mode:alignment:text", split at the first three ':' (the text may hold
// ':'); part "header", "footer", "header-even" or "footer-even"; mode "text", "remove",
// "pagenum", "pagenum-of" or "pagenum-nd30" (a centred number and an empty first page); a TAB in
// the text starts the next column.
#pragma once

#include <string>
#include <string_view>

#include "docx/package.hpp"

namespace dadedi_zod::docx {

Result<Bytes> apply_hf_spec(ByteView package, std::string_view spec);

// Puts `para_xml` (an empty paragraph when empty) into the header or footer part of reference
// type `type` ("default", "even", "first"), making the part when there is none; `remove` drops
// the reference instead; `blank_first` also gives the first page an empty one.
Result<Bytes> set_header_footer_typ(ByteView package, std::string_view kind, std::string_view type, std::string_view para_xml,
                                    bool remove, bool blank_first);

// A paragraph with the PAGE field ("Trang PAGE / NUMPAGES" with the total).
std::string page_number_para(std::string_view align, bool with_total);
// A paragraph of the text; TABs become tab runs over a centre and a right tab stop.
std::string text_para(std::string_view text, std::string_view align);

bool even_odd_on(ByteView package);
Result<Bytes> set_even_odd_docx(ByteView package, bool on);

}  // namespace dadedi_zod::docx
