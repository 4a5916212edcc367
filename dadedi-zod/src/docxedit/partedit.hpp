// What the document-level editors of a DOCX package share: reading a part with the package
// reader's own message, the section that closes the body and the rules for placing and removing
// its children, the settings part and its child order, and the published names these editors
// write. Plain text scanning over part XML, like the rest of the package editors.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "docx/package.hpp"
#include "edit/notes_save.hpp"

namespace dadedi_zod::docx {

inline constexpr std::size_t npos = std::string_view::npos;

namespace wml {
inline constexpr std::string_view kRelHeader = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header";
inline constexpr std::string_view kRelFooter = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer";
inline constexpr std::string_view kRelSettings = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings";
inline constexpr std::string_view kRelImage = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
inline constexpr std::string_view kCtHeader = "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml";
inline constexpr std::string_view kCtFooter = "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml";
inline constexpr std::string_view kCtSettings = "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml";
inline constexpr std::string_view kNsWp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr std::string_view kNsPic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
inline constexpr std::string_view kNsWp15 = "http://schemas.microsoft.com/office/word/2012/wordprocessingDrawing";
}  // namespace wml

// The part as text; a package that is no readable archive gives the reader's message, a missing
// part (or one that is not UTF-8) `missing`.
Result<std::string> read_part(ByteView package, std::string_view name, std::string_view missing);
// Parts given as text written into the package, in order (untouched entries copied raw).
using TextParts = std::vector<std::pair<std::string, std::string>>;
Result<Bytes> replace_text_parts(ByteView package, const TextParts& parts);
// The changed parts of `parts` written into the package.
Result<Bytes> write_parts(const PartEdits& parts);

// True when the text is UTF-8 that XML 1.0 can carry: no C0 controls but TAB, LF and CR, no
// U+FFFE or U+FFFF.
bool xml_text_ok(std::string_view text);

// Just past the end of the element whose '<' is at `start` (qualified name `qname`), counting
// nested elements of the same name; the text's end when it never closes.
std::size_t element_end(std::string_view text, std::size_t start, std::string_view qname);
// The first "<" + qname at or after `from` followed by the end of the name; npos when none.
std::size_t find_start_tag(std::string_view text, std::string_view qname, std::size_t from = 0);

// The section properties that close the body: the last w:sectPr before the last "</w:body>"
// (or the text's end), not counting the earlier state kept inside a w:sectPrChange.
struct BodySection {
  std::size_t start = 0;  // its '<'
  std::size_t end = 0;    // just past its end tag (or its "/>")
  bool self_closing = false;
};
std::optional<BodySection> body_section(std::string_view doc_xml);
// The section's own children end where a w:sectPrChange (the tracked earlier state) begins.
std::size_t own_end(std::string_view sect);

// Where a child goes by the insertion rule: before the earliest start tag of any name in
// `successors` (names without prefix, matched as "<w:" + name), else before "</w:sectPr>", else
// at the end.
std::size_t insertion_point(std::string_view sect, std::span<const std::string_view> successors);
void insert_before_successors(std::string& sect, std::span<const std::string_view> successors, std::string_view xml);
// Removes the first element `qname` of the section's own children; false when there is none.
bool remove_element(std::string& sect, std::string_view qname);
// Attribute `attr` (with prefix) of the first `qname` among the section's own children, as a
// decimal number truncated toward zero; nothing when the element, attribute or number is missing.
std::optional<std::int64_t> read_attr_num(std::string_view sect, std::string_view qname, std::string_view attr);
// The attribute's text in the start tag that begins at `tag` (up to its '>'); nothing when absent.
std::optional<std::string_view> attr_in_tag(std::string_view text, std::size_t tag, std::string_view attr);

// The successors of w:titlePg in a section.
extern const std::string_view kTitlePgSuccessors[6];
// Makes the section's first page different: an existing w:titlePg that switches it off is
// replaced; nothing changes when one that switches it on is there.
void set_title_page(std::string& sect);

// The children of w:settings in their schema order (local names).
extern const std::string_view kSettingsOrder[48];
// The settings part with child `name` set to `xml` (removed when `xml` is empty), placed by
// kSettingsOrder. A package without settings gets a new settings part holding `xml`, with its
// content-type override and its relationship (unchanged when `xml` is empty).
Result<Bytes> set_settings_child(ByteView package, std::string_view name, std::string_view xml);
// True when the settings text has its w:settings start tag and end tag.
bool settings_root_ok(std::string_view settings);

// The relationship whose Id is `id` in a relationships part: its Target and Type attributes.
struct RelInfo {
  std::string target, type;
};
std::optional<RelInfo> find_rel(std::string_view rels, std::string_view id);
// A relationship target inside word/: leading '/' and "word/" dropped, "word/" put in front.
std::string word_part_name(std::string_view target);
// True for a part a header or footer may be written to: an .xml part below word/ that is not the
// main document and not a relationships part, named without "..".
bool story_part_name_ok(std::string_view name);

}  // namespace dadedi_zod::docx
