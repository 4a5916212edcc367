// Small builders of paragraphs, tables and documents for the model's suites.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vuzudizuv/doc/model.hpp"

namespace doc_test {

using namespace vuzudizuv_doc;

inline const std::string kAnchor(kObjectAnchor);  // U+FFFC
// Inside a test body `Run` names the test's own member function.
using TextRun = vuzudizuv_doc::Run;

inline CharProps bold(bool on = true) {
  CharProps c;
  c.bold = on;
  return c;
}

// A paragraph of text whose runs have the given lengths and properties.
inline Paragraph para(std::string text, std::vector<Run> runs = {}, std::vector<InlineObject> objects = {}) {
  Paragraph p;
  p.text = std::move(text);
  if (runs.empty() && !p.text.empty()) runs.push_back(Run{CharProps{}, p.text.size()});
  p.runs = std::move(runs);
  p.objects = std::move(objects);
  return p;
}

inline InlineObject mark(const char* name) { return BookmarkStart{name}; }

// Bookmark names of the objects, for comparing object lists.
inline std::vector<std::string> names(const Paragraph& p) {
  std::vector<std::string> out;
  for (const InlineObject& o : p.objects) {
    if (const auto* b = std::get_if<BookmarkStart>(&o)) out.push_back(b->name);
    else out.push_back("?");
  }
  return out;
}

inline BlockRef table_block(std::vector<std::vector<Blocks>> rows) {
  Table t;
  for (auto& cells : rows) {
    Row row;
    for (auto& blocks : cells) row.cells.push_back(Cell{std::move(blocks), CellProps{}});
    t.rows.push_back(std::move(row));
  }
  return std::make_shared<const Block>(std::move(t));
}

inline BlockRef text_block(const std::string& text) { return para_block(para(text)); }

inline const Paragraph& para_at(const Blocks& blocks, std::size_t i) { return std::get<Paragraph>(*blocks.at(i)); }
inline const Table& table_at(const Blocks& blocks, std::size_t i) { return std::get<Table>(*blocks.at(i)); }

}  // namespace doc_test
