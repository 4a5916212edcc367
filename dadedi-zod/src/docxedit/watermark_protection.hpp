// Four document-level changes of a DOCX package that each touch one or two parts: a text
// watermark in the page headers, the editing restriction of the settings part, personal names
// removed from the document properties, and the main part's content type switched between a
// document and a template; and the editing restriction read back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "docx/package.hpp"

namespace dadedi_zod::docx {

// The watermark paragraph for `text` (silver Times New Roman at half opacity, rotated 315
// degrees, centred on the margins, behind the text).
std::string watermark_para(std::string_view text);
// Puts the watermark into every header of the body section (a default header is made when
// there is none); an empty text removes it. Only the watermark's own run goes: the rest of the
// header paragraph it sits in stays.
Result<Bytes> set_watermark_docx(ByteView package, std::string_view text);

// The enforced restriction ("readOnly", "comments", "forms", "trackedChanges"), or nothing.
std::optional<std::string> protection_mode(ByteView package);
// Mode "readOnly", "comments", "forms", "trackedChanges", or "none" to lift the restriction.
Result<Bytes> set_protection_docx(ByteView package, std::string_view mode);

// Empties dc:creator and cp:lastModifiedBy of docProps/core.xml and Company and Manager of
// docProps/app.xml.
Result<Bytes> clear_personal_info(ByteView package);

// The main part's type made the template type (`template_type`) or the document type; a
// package whose main part has neither (macro-enabled, say) is returned as it is.
Result<Bytes> set_main_content_type(ByteView package, bool template_type);

}  // namespace dadedi_zod::docx
