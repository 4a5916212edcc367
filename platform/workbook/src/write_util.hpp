// Text helpers shared by the model's edits and its writer: XML escaping, start-tag attributes,
// and the reference movers of row and column insertions and deletions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zaza/workbook/workbook.hpp"

namespace zaza::workbook::wr {

// The folder of a package part, with its closing "/" (empty at the root), and the path of the
// part's relationships. The reader uses them too.
inline std::string dir_of(std::string_view part) {
  std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}
inline std::string rels_path(std::string_view part) {
  std::size_t slash = part.rfind('/');
  std::string dir = slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
  std::string file(slash == std::string_view::npos ? part : part.substr(slash + 1));
  return dir + "_rels/" + file + ".rels";
}

// Escapes & < > " for text and attribute values; characters XML 1.0 cannot carry (controls other
// than tab, line feed and carriage return) are written in the package's _xHHHH_ form.
void append_escaped(std::string& out, std::string_view text);
std::string escaped(std::string_view text);

// The value of NAME="..." inside one start tag, or none.
std::optional<std::string> tag_value(std::string_view tag, std::string_view name);
// The start tag with NAME set to the (already escaped) value: replaced when present, else added
// before the closing ">" or "/>".
std::string tag_set(std::string_view tag, std::string_view name, std::string_view value);
// The start tag without the attribute NAME.
std::string tag_drop(std::string_view tag, std::string_view name);

// Where an element NAME starts at or after `from`: "<NAME" followed by a blank, "/" or ">".
std::size_t find_tag(std::string_view text, std::string_view name, std::size_t from = 0);
// The end of the element starting at `at` (past its "/>" or its "</NAME>"); npos when unclosed.
std::size_t element_end(std::string_view text, std::size_t at, std::string_view name);

// The end of a formula's text literal that opens at `quote` (past its closing quote, "" inside
// standing for one quote); the formula's end when it is not closed.
std::size_t literal_end(std::string_view formula, std::size_t quote);

// One row or column move: `delta` > 0 inserts that many from `at`, < 0 removes -delta from `at`.
using Move = Sheet::Move;
// A row or column number after the move; none when it was removed.
std::optional<std::uint32_t> move_index(const Move& m, std::uint32_t index);
// A range (first and last, inclusive) after the move; none when all of it was removed.
std::optional<std::pair<std::uint32_t, std::uint32_t>> move_span(const Move& m, std::uint32_t first, std::uint32_t last);
// "B2" or "A1:C3" after the move; none when removed.
std::optional<std::string> move_range(const Move& m, std::string_view range);
// A space-separated range list after the move, ranges that vanish left out.
std::string move_sqref(const Move& m, std::string_view sqref);
// The references of a formula written on sheet `own` after a move on sheet `target`: references
// without a sheet name belong to `own`; absolute parts move too; a reference whose cells were all
// removed becomes #REF!.
std::string move_formula(std::string_view formula, std::string_view own, std::string_view target, const Move& m);
// The sheet part's XML outside <sheetData> with its references moved: column records, merged
// ranges, conditional formats, validations, hyperlinks, the auto filter, selections and panes.
std::string move_part_xml(std::string_view xml, std::string_view sheet_name, const Move& m);

}  // namespace zaza::workbook::wr
