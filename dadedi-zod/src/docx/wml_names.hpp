// The published namespace names, relationship types and content types that the DOCX writers put
// into package parts, in one place.
#pragma once

#include <string_view>

namespace dadedi_zod::docx::wml {

// Consumers compare namespace names as exact strings, not as addresses to fetch, so one changed
// character turns every w: element into an unknown one.
inline constexpr std::string_view kNsMain = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view kNsW14 = "http://schemas.microsoft.com/office/word/2010/wordml";
inline constexpr std::string_view kNsW15 = "http://schemas.microsoft.com/office/word/2012/wordml";
// Qualifies attributes such as r:id inside a part. It is not interchangeable with kNsPackageRels,
// which qualifies the Relationship elements of the .rels parts those ids point into.
inline constexpr std::string_view kNsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kNsMath = "http://schemas.openxmlformats.org/officeDocument/2006/math";
// Word 2010 drawing extensions: shapes and drawing canvases in a w:drawing.
inline constexpr std::string_view kNsWps = "http://schemas.microsoft.com/office/word/2010/wordprocessingShape";
inline constexpr std::string_view kNsWpc = "http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas";
inline constexpr std::string_view kNsPackageRels = "http://schemas.openxmlformats.org/package/2006/relationships";

// A relationship type says what role the target plays for the source part. It goes with the
// content type of the same name below, which says what the target's bytes are; a new part needs
// both.
inline constexpr std::string_view kRelNumbering = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering";
inline constexpr std::string_view kRelComments = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";
inline constexpr std::string_view kRelCommentsExtended = "http://schemas.microsoft.com/office/2011/relationships/commentsExtended";
inline constexpr std::string_view kRelFootnotes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes";
inline constexpr std::string_view kRelEndnotes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/endnotes";
// Has no content type beside it, because a hyperlink's target is normally an external address and
// not a part of the package.
inline constexpr std::string_view kRelHyperlink = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";

inline constexpr std::string_view kCtNumbering = "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml";
inline constexpr std::string_view kCtComments = "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml";
inline constexpr std::string_view kCtCommentsExtended =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.commentsExtended+xml";
inline constexpr std::string_view kCtFootnotes = "application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml";
inline constexpr std::string_view kCtEndnotes = "application/vnd.openxmlformats-officedocument.wordprocessingml.endnotes+xml";
// The main part's content type decides whether the package counts as a document or as a template;
// kCtTemplateMain differs from it only in that one word.
inline constexpr std::string_view kCtDocumentMain = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
inline constexpr std::string_view kCtStyles = "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml";
inline constexpr std::string_view kCtTemplateMain = "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml";
// The package content type of a whole DOCX file, as a download answers it.
inline constexpr std::string_view kCtDocx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

// An XML declaration is only valid as the very first bytes of a part, so nothing, not even white
// space, may be written before it.
inline constexpr std::string_view kXmlDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

}  // namespace dadedi_zod::docx::wml
