// Notes, comments and list definitions that a save adds to a package: the footnote, endnote,
// comment and extended-comment parts with their relationships and content types, and the
// numbering definitions of the synthetic list ids the editor puts on paragraphs.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "docx/package.hpp"

namespace dadedi_zod::docx {

struct CommentDef {
  std::uint32_t id = 0;
  std::string author, initials, date, text;
  bool done = false;
  // ID|AUTHOR|INITIALS|DATE|TEXT; nothing for an id that is not an unsigned 32-bit number above 0.
  static std::optional<CommentDef> parse(std::string_view payload);
};

struct NoteDef {
  std::int32_t id = 0;  // positive footnote, negative endnote
  std::string text;
  // ID|TEXT; nothing without "|" or for an id that is not a signed 32-bit number.
  static std::optional<NoteDef> parse(std::string_view payload);
};

// The parts one save changes, read from the package on first use and kept in the order of their
// first change, so that the package is written once at the end.
class PartEdits {
 public:
  explicit PartEdits(ByteView package) : package_(package) {}
  std::optional<std::string> get(std::string_view name) const;
  void put(std::string_view name, std::string text);
  const std::vector<std::pair<std::string, std::string>>& changed() const { return changed_; }
  ByteView package() const { return package_; }

 private:
  ByteView package_;
  std::vector<std::pair<std::string, std::string>> changed_;
};

// The relationships part of the main document, or the empty one when it is missing.
std::string document_rels(const PartEdits& parts);
// `Id="rId{n}"` is free in the text for the first n counted up from `from`.
std::uint32_t free_rel_number(std::string_view rels, std::uint32_t from);
// A relationship of the main document, numbered from `from`, unless the relationships hold
// `marker` already.
void add_rel(PartEdits& parts, std::string_view marker, std::uint32_t from, std::string_view type, std::string_view target);
// The content-type override of a part, unless the content types name it already; a package
// without content types is an error only when `required`.
zaza::base::Status add_override(PartEdits& parts, std::string_view part, std::string_view type, bool required);

// New comments are added to the comments part; a comment the part holds already is changed in
// place (answers, done flag), the others keep their XML byte for byte.
zaza::base::Status add_comments(PartEdits& parts, const std::vector<CommentDef>& defs);
// The comment ids that the anchors (range starts and ends, references) of a document part name.
std::set<std::int64_t> comment_anchor_ids(std::string_view document_xml);
// Removes the anchors of these comment ids from a document part.
void strip_comment_anchors(std::string& document_xml, const std::set<std::int64_t>& file_ids);
// Removes the definitions of these comment ids and their entries in the extended part.
void remove_comments(PartEdits& parts, const std::set<std::int64_t>& file_ids);
zaza::base::Status add_notes(PartEdits& parts, const std::vector<NoteDef>& defs);
// The same on whole packages.
Result<Bytes> add_comments_docx(ByteView package, const std::vector<CommentDef>& defs);
Result<Bytes> add_notes_docx(ByteView package, const std::vector<NoteDef>& defs);
// The w:abstractNum and w:num elements of a synthetic list id; empty for any other id.
std::string synthetic_num_xml(std::string_view list_id);

}  // namespace dadedi_zod::docx
