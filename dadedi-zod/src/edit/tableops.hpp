// Table ops of an edit-op stream applied to the text of word/document.xml before any text op is
// written: rows and columns inserted and deleted, cell and table formatting. Each op finds its
// table again in the result of the op before it; nothing outside the table is touched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zaza/base/result.hpp"

namespace dadedi_zod::docx {

struct TableOp {
  std::string kind;
  std::uint64_t table = 0;
  std::uint64_t at = 0;
  std::string payload;
};

// The new document XML, or the error that stops the save.
zaza::base::Result<std::string> apply_table_ops_xml(std::string_view doc_xml, const std::vector<TableOp>& ops);
// The cell's own w:tcPr element (its first child), or the empty text.
std::string direct_tcpr(std::string_view cell_xml);
// A cell like the given one with one empty paragraph: same properties, same paragraph
// properties without list membership, no runs.
std::string empty_cell_xml(std::string_view cell_xml);

}  // namespace dadedi_zod::docx
