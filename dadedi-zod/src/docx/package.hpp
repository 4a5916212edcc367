// Package helpers shared by everything that reads or rewrites a WordprocessingML package: one part
// as text or bytes, package rebuilds, paragraph and table spans of a main document, a plain-text
// attribute reader, escaping for XML and JSON, and two tiny decoders.
// None of them keeps state; none fails by exception. Text positions are UTF-8 byte offsets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "layout/model.hpp"
#include "zaza/base/json_str.hpp"
#include "zaza/base/result.hpp"
#include "zaza/xml/reader.hpp"

namespace dadedi_zod::docx {

using zaza::base::Result;
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Every reader of part XML in this module reads through this one definition, so that "reading
// stops at the first parse error" means the same thing everywhere: the pull reader's strict mode,
// whose first error ends the event stream for good.
inline zaza::xml::Reader part_reader(std::string_view xml) {
  return zaza::xml::Reader(xml, zaza::xml::Mode::Strict);
}

// The content of one entry, looked up by its exact name. `zip_entry` also requires valid UTF-8.
// Nothing for bytes that are not an archive, a missing entry, a read error or (text) bad UTF-8.
std::optional<std::string> zip_entry(ByteView package, std::string_view name);
std::optional<Bytes> zip_entry_bytes(ByteView package, std::string_view name);

// A new package: the untouched entries copied raw in their old order, then the given entries in
// the given order ("word/media/..." stored, everything else deflated; 1980-01-01 00:00:00).
// Failure gives the archive reader's or writer's error text.
Result<Bytes> replace_zip_parts(ByteView package,
                                std::span<const std::pair<std::string, ByteView>> parts);
Result<Bytes> replace_zip_entries(ByteView package, std::span<const std::pair<std::string, Bytes>> parts);

// A byte span of scanned XML: start inclusive, end exclusive.
struct Span {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const Span&) const = default;
};

struct RowXml {
  std::vector<Span> cells;  // each w:tc from its '<' to just past "</w:tc>"
  std::uint64_t start = 0;  // the '<' of "<w:tr"
  std::uint64_t end = 0;    // just past "</w:tr>"
};

struct TblXml {
  std::vector<Span> grid;  // the table's own w:gridCol elements (not those of w:tblGridChange)
  std::vector<RowXml> rows;
  std::uint64_t start = 0;  // the '<' of "<w:tbl"
  std::uint64_t end = 0;    // just past "</w:tbl>"; 0 when the end tag never came
};

// Body paragraphs of a main document (also those in table cells; not those in text boxes).
std::vector<Span> scan_para_spans(std::string_view xml);
// Every table of the text in the order of its start tag (an outer table before its nested ones).
std::vector<TblXml> scan_table_spans(std::string_view xml);

// The value of the first element starting with `tag`: the text after `attr` (a pattern ending in
// the opening double quote) up to the next '"' (or the '>'), Unicode white space trimmed. Only the
// first occurrence of the tag is looked at.
std::optional<std::string> attr_after(std::string_view text, std::string_view tag, std::string_view attr);

// Escapes for element content: & < > only (quotes pass).
std::string xml_escape(std::string_view text);
// Escapes for a value written between double quotes: & < > and ".
std::string xml_escape_attr(std::string_view text);
// A JSON string literal: the program's one writer of them.
using zaza::base::json_str;

// Exactly six hexadecimal digits (a single leading '+' accepted) as red, green, blue.
std::optional<Rgb> hex_rgb(std::string_view text);

// Relationship Id → Target of one relationships part.
using RelMap = std::unordered_map<std::string, std::string>;
RelMap parse_rels_part(ByteView package, std::string_view part_name);

}  // namespace dadedi_zod::docx
