// The table structure editor: new tables (an empty grid, a preset, or tab-separated paragraphs
// turned into rows) and, on an existing table of word/document.xml, sorting rows, a table style,
// deleting, turning it into paragraphs, and the merges and splits of docxtable_cells.cpp. Tables
// are addressed by their index among all w:tbl elements, rows and cells by position.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "docx/package.hpp"

namespace dadedi_zod::docxtable {

using docx::ByteView;
using docx::Bytes;
using docx::Span;
using zaza::base::Result;

struct TableSpec {
  std::string op;
  std::uint64_t ti = 0;    // table index
  std::uint64_t para = 0;  // insert, quick: the paragraph before the table; fromtext: one end
  std::uint32_t rows = 0, cols = 0;
  std::uint64_t row = 0, col = 0;  // a row index; a cell index (sort: the key column)
  std::uint64_t r1 = 0, c1 = 0;    // fromtext: the other end; merge: the opposite corner
  bool desc = false, header = false;
  std::string kind;  // quick: preset name; style: table style id

  // The record as an object or an array of at most twelve values in the order above.
  static Result<TableSpec> read(const nlohmann::json& value);
};

// The only entry: the package with the requested table change, or an error text.
Result<Bytes> table_struct_docx(ByteView package, std::string_view spec_text);

// Cell and text functions the operations share.
// The visible text of w:t elements, with &amp; &lt; &gt; decoded.
std::string plain_text(std::string_view xml);
// True for a paragraph without visible text, picture or object.
bool is_empty_para(std::string_view p);
std::vector<std::string> cell_paras(std::string_view tc);
// The cell with its w:tcPr and the given paragraphs ("<w:p/>" when none); nothing else kept.
std::string with_paras(std::string_view tc, const std::vector<std::string>& paras);
std::uint64_t grid_span(std::string_view tc);
// The cell with its w:tcPr child `name` set to `xml` (removed when empty).
std::string set_tcpr(std::string_view tc, std::string_view name, std::string_view xml);
// The w:tr children of a table's content, the w:tc children of a row's content.
std::vector<Span> rows_of(std::string_view content);
std::vector<Span> cells_of(std::string_view row_content);
// The text of `span` in `s`.
inline std::string_view slice(std::string_view s, Span span) { return s.substr(span.start, span.end - span.start); }
// The children of w:tbl, in schema order.
inline constexpr std::string_view kTblOrder[] = {"tblPr", "tblGrid", "tr"};
// The width of a cell from its w:tcW: `require_dxa` refuses widths of another w:type.
std::optional<std::int64_t> cell_width(std::string_view tc, bool require_dxa);

// A parsed w:tbl element: start tag, content, end tag and the rows of the content.
struct TableParts {
  std::string start, content, end;
  std::vector<Span> rows;
};

// The merges and splits; each gives the text that replaces the whole w:tbl element.
Result<std::string> split_table(const TableParts& t, const TableSpec& s);
Result<std::string> merge_cells(const TableParts& t, const TableSpec& s);
Result<std::string> unmerge_cell(const TableParts& t, const TableSpec& s);
Result<std::string> split_cell_col(const TableParts& t, const TableSpec& s);
Result<std::string> split_cell_row(const TableParts& t, const TableSpec& s);

}  // namespace dadedi_zod::docxtable
