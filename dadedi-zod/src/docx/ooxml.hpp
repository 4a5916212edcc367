// The published names of Office Open XML packages (ECMA-376) beyond WordprocessingML (whose names
// are in wml_names.hpp): package, spreadsheet and presentation namespaces, relationship types and
// content types that the program writes.
#pragma once

#include <string_view>

#include "docx/wml_names.hpp"

namespace dadedi_zod::ooxml {

// Open Packaging Conventions.
inline constexpr std::string_view kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";
// A content type, not a namespace, in spite of standing beside one: it describes relationship
// parts and is no value for an xmlns attribute.
inline constexpr std::string_view kRelsType = "application/vnd.openxmlformats-package.relationships+xml";

// Relationships between office document parts.
inline constexpr std::string_view kRelOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
// Relationship types are identifiers compared as text, not locations to be fetched. Even a change
// of letter case makes a different type.
inline constexpr std::string_view kRelWorksheet =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
// The relationship type is shared by the office formats, whereas the content type of the target
// differs by format; for a workbook it is kSheetStylesType.
inline constexpr std::string_view kRelStyles = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr std::string_view kRelTheme = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme";
inline constexpr std::string_view kRelSlide = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
// Goes with the content type kSlideMasterType: the relationship says how a part is reached, the
// content type what it holds, and a package needs both to agree.
inline constexpr std::string_view kRelSlideMaster =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster";
inline constexpr std::string_view kRelSlideLayout =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout";
inline constexpr std::string_view kRelNotesSlide =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide";
// There is no content type constant to match this one, since that depends on the image format.
inline constexpr std::string_view kRelImage = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";


// SpreadsheetML.
inline constexpr std::string_view kSheetMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Differs from kWorksheetType by "sheet.main" in place of "worksheet"; this one is for the
// workbook part, the other for a single sheet.
inline constexpr std::string_view kWorkbookType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr std::string_view kWorksheetType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr std::string_view kSheetStylesType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";

// PresentationML and DrawingML.
inline constexpr std::string_view kPresentationMainNs = "http://schemas.openxmlformats.org/presentationml/2006/main";
// DrawingML is a vocabulary of its own, used inside slides and themes, so a slide part declares it
// beside kPresentationMainNs.
inline constexpr std::string_view kDrawingMainNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view kPresentationType =
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";
inline constexpr std::string_view kSlideType = "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";
inline constexpr std::string_view kSlideMasterType =
    "application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml";
inline constexpr std::string_view kSlideLayoutType =
    "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml";
// Names no document format, so the same value serves a theme in a workbook or a presentation.
inline constexpr std::string_view kThemeType = "application/vnd.openxmlformats-officedocument.theme+xml";
inline constexpr std::string_view kNotesSlideType =
    "application/vnd.openxmlformats-officedocument.presentationml.notesSlide+xml";
// Marks the graphic data of a slide as a table; the table elements themselves belong to
// kDrawingMainNs.
inline constexpr std::string_view kDrawingTableNs = "http://schemas.openxmlformats.org/drawingml/2006/table";

}  // namespace dadedi_zod::ooxml
