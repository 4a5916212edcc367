// The published identifiers a WordprocessingML package is made of: namespace URIs, relationship
// types and content types, in one place so they are checked once against real packages.
#pragma once

#include <string_view>

namespace vuzudizuv_docx::consts {

// Namespaces.
inline constexpr std::string_view kNsW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// For attributes such as r:id inside a part. Not to be mixed up with kNsRel, the namespace of the
// elements in a .rels file: a lookup with the wrong one finds nothing.
inline constexpr std::string_view kNsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kNsWp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr std::string_view kNsA = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view kNsC = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline constexpr std::string_view kNsPic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
// Holds mc:Ignorable and mc:AlternateContent, which let a reader skip markup it does not know.
inline constexpr std::string_view kNsMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
// The extension namespaces from here on are newer than the base format. A prefix listed in
// mc:Ignorable must also be declared on the element or around it, otherwise Word rejects the part
// as damaged.
inline constexpr std::string_view kNsW14 = "http://schemas.microsoft.com/office/word/2010/wordml";
inline constexpr std::string_view kNsW15 = "http://schemas.microsoft.com/office/word/2012/wordml";
inline constexpr std::string_view kNsWp14 = "http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing";
inline constexpr std::string_view kNsWps = "http://schemas.microsoft.com/office/word/2010/wordprocessingShape";
inline constexpr std::string_view kNsWpg = "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup";
inline constexpr std::string_view kNsDgm = "http://schemas.openxmlformats.org/drawingml/2006/diagram";
inline constexpr std::string_view kNsDsp = "http://schemas.microsoft.com/office/drawing/2008/diagram";
inline constexpr std::string_view kNsM = "http://schemas.openxmlformats.org/officeDocument/2006/math";
// The legacy VML names are URNs, not web addresses, so code that expects each namespace to begin
// with "http" would miss them.
inline constexpr std::string_view kNsV = "urn:schemas-microsoft-com:vml";
inline constexpr std::string_view kNsO = "urn:schemas-microsoft-com:office:office";
inline constexpr std::string_view kNsW10 = "urn:schemas-microsoft-com:office:word";
inline constexpr std::string_view kNsRel = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kNsCt = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view kNsCp = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
// The final slash belongs to the name. Namespaces are compared character by character, so
// "elements/1.1" without it would be a different one; the three Dublin Core names end in a slash,
// while the others here do not.
inline constexpr std::string_view kNsDc = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kNsDcterms = "http://purl.org/dc/terms/";
inline constexpr std::string_view kNsDcmitype = "http://purl.org/dc/dcmitype/";
inline constexpr std::string_view kNsXsi = "http://www.w3.org/2001/XMLSchema-instance";
// XML itself binds the prefix xml to this name, so attributes such as xml:space need no
// declaration.
inline constexpr std::string_view kNsXml = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kNsEp = "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
inline constexpr std::string_view kNsOp = "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties";
inline constexpr std::string_view kNsVt = "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
// ISO/IEC 29500 Strict names of six story namespaces.
inline constexpr std::string_view kNsStrictW = "http://purl.oclc.org/ooxml/wordprocessingml/main";
// Stands in for kNsR in a Strict package. The names share no common stem with the transitional
// ones, so a reader that accepts both kinds has to compare with both constants.
inline constexpr std::string_view kNsStrictR = "http://purl.oclc.org/ooxml/officeDocument/relationships";
inline constexpr std::string_view kNsStrictWp = "http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing";
inline constexpr std::string_view kNsStrictA = "http://purl.oclc.org/ooxml/drawingml/main";
inline constexpr std::string_view kNsStrictPic = "http://purl.oclc.org/ooxml/drawingml/picture";
inline constexpr std::string_view kNsStrictM = "http://purl.oclc.org/ooxml/officeDocument/math";
// The compatibility-setting URI of w:compatSetting.
inline constexpr std::string_view kCompatUri = "http://schemas.microsoft.com/office/word";

// Relationship types.
#define VZ_DOCREL "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
// The compiler joins the adjacent literals, so this is the macro's text, which ends in a slash,
// followed by "officeDocument". The macro is undefined after the list to keep it out of the files
// that include this header.
inline constexpr std::string_view kRelOfficeDocument = VZ_DOCREL "officeDocument";
// Written out because it lies under package/2006 and not under the officeDocument stem; built with
// VZ_DOCREL it would name a type that readers do not look for.
inline constexpr std::string_view kRelCoreProps =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr std::string_view kRelExtendedProps = VZ_DOCREL "extended-properties";
inline constexpr std::string_view kRelCustomProps = VZ_DOCREL "custom-properties";
inline constexpr std::string_view kRelStyles = VZ_DOCREL "styles";
inline constexpr std::string_view kRelNumbering = VZ_DOCREL "numbering";
inline constexpr std::string_view kRelSettings = VZ_DOCREL "settings";
inline constexpr std::string_view kRelTheme = VZ_DOCREL "theme";
inline constexpr std::string_view kRelHeader = VZ_DOCREL "header";
inline constexpr std::string_view kRelFooter = VZ_DOCREL "footer";
inline constexpr std::string_view kRelFootnotes = VZ_DOCREL "footnotes";
inline constexpr std::string_view kRelEndnotes = VZ_DOCREL "endnotes";
inline constexpr std::string_view kRelComments = VZ_DOCREL "comments";
// The target is usually an address outside the package, and such a relationship must be marked
// external or the address is taken for a part name.
inline constexpr std::string_view kRelHyperlink = VZ_DOCREL "hyperlink";
inline constexpr std::string_view kRelImage = VZ_DOCREL "image";
// This type and the next come from later vendor additions with stems of their own, so they are
// spelled in full too.
inline constexpr std::string_view kRelVbaProject = "http://schemas.microsoft.com/office/2006/relationships/vbaProject";
inline constexpr std::string_view kRelCommentsExtended =
    "http://schemas.microsoft.com/office/2011/relationships/commentsExtended";
#undef VZ_DOCREL

// Content types.
#define VZ_WML "application/vnd.openxmlformats-officedocument.wordprocessingml."
// The bare stem, ending in a dot: with "styles+xml" added it is the content type of the styles
// part.
inline constexpr std::string_view kCtPrefix = VZ_WML;
inline constexpr std::string_view kCtDocumentMain = VZ_WML "document.main+xml";
inline constexpr std::string_view kCtTemplateMain = VZ_WML "template.main+xml";
// The macro-enabled main types do not begin with kCtPrefix, so a prefix test alone does not
// recognise them.
inline constexpr std::string_view kCtMacroDocumentMain = "application/vnd.ms-word.document.macroEnabled.main+xml";
inline constexpr std::string_view kCtMacroTemplateMain = "application/vnd.ms-word.template.macroEnabledTemplate.main+xml";
#undef VZ_WML
inline constexpr std::string_view kCtVbaProject = "application/vnd.ms-office.vbaProject";
// Usually declared once as the default for the extension "rels" instead of for each part.
inline constexpr std::string_view kCtRelationships = "application/vnd.openxmlformats-package.relationships+xml";
// The general type says nothing about a part's role, so a part that needs a specific type must
// have an override.
inline constexpr std::string_view kCtXml = "application/xml";
inline constexpr std::string_view kCtTheme = "application/vnd.openxmlformats-officedocument.theme+xml";
inline constexpr std::string_view kCtCoreProps = "application/vnd.openxmlformats-package.core-properties+xml";
inline constexpr std::string_view kCtExtendedProps = "application/vnd.openxmlformats-officedocument.extended-properties+xml";
inline constexpr std::string_view kCtCustomProps = "application/vnd.openxmlformats-officedocument.custom-properties+xml";

// The format identifier of user-defined custom properties.
inline constexpr std::string_view kCustomFmtid = "{D5CDD505-2E9C-101B-9397-08002B2CF9AE}";

}  // namespace vuzudizuv_docx::consts
