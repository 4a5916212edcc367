// What the object editor suites share: small packages built in memory, the tables of a document
// described cell by cell, and results unwrapped with their error shown.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "docx/package.hpp"
#include "docxedit/docxstyles.hpp"
#include "docxedit/docxtable.hpp"
#include "save_util.hpp"

namespace objedit_test {

using save_test::Bytes;

inline Bytes ok(const zaza::base::Result<Bytes>& r) {
  EXPECT_TRUE(r.ok()) << r.error();
  return r ? *r : Bytes{};
}

inline std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

inline const std::string kRelsHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";

// A cell of one paragraph per text ('/' separates paragraphs; empty: one empty paragraph), with a
// dxa width and further w:tcPr children.
inline std::string cell(std::string_view texts, int width = 2000, std::string_view more_pr = "") {
  std::string out = "<w:tc><w:tcPr>";
  if (width > 0) out += "<w:tcW w:w=\"" + std::to_string(width) + "\" w:type=\"dxa\"/>";
  out += std::string(more_pr) + "</w:tcPr>";
  std::string_view rest = texts;
  do {
    const std::size_t slash = rest.find('/');
    const std::string_view t = rest.substr(0, slash);
    out += t.empty() ? "<w:p/>" : "<w:p><w:r><w:t>" + std::string(t) + "</w:t></w:r></w:p>";
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  } while (!rest.empty());
  return out + "</w:tc>";
}

// A table of the given rows of cells with a grid of `cols` columns of 2000 twips.
inline std::string table(const std::vector<std::string>& rows, int cols) {
  std::string out = "<w:tbl><w:tblPr><w:tblStyle w:val=\"Plain\"/><w:tblBorders><w:top w:val=\"single\"/></w:tblBorders></w:tblPr><w:tblGrid>";
  for (int c = 0; c < cols; ++c) out += "<w:gridCol w:w=\"2000\"/>";
  out += "</w:tblGrid>";
  for (const std::string& r : rows) out += "<w:tr>" + r + "</w:tr>";
  return out + "</w:tbl>";
}

// Every row of table `ti` as one text: its cells separated by " | ", each its paragraph texts
// joined by '/', then "^n" for a span of n columns, "+" for a vertical merge's first cell and "|"
// for a cell that continues one, and "@w" for its dxa width.
inline std::vector<std::string> describe(const Bytes& package, std::size_t ti = 0) {
  namespace dt = dadedi_zod::docxtable;
  const std::string doc = save_test::part(package, "word/document.xml");
  const auto tables = dadedi_zod::docx::scan_table_spans(doc);
  std::vector<std::string> out;
  if (ti >= tables.size()) return out;
  const std::string_view tbl = std::string_view(doc).substr(tables[ti].start, tables[ti].end - tables[ti].start);
  const auto parts = dadedi_zod::docxstyles::split_element(tbl);
  for (const auto& r : dt::rows_of(parts.content)) {
    const auto row = dadedi_zod::docxstyles::split_element(std::string_view(parts.content).substr(r.start, r.end - r.start));
    std::string line;
    for (const auto& c : dt::cells_of(row.content)) {
      const std::string_view tc = std::string_view(row.content).substr(c.start, c.end - c.start);
      if (!line.empty()) line += " | ";
      bool first = true;
      for (const std::string& p : dt::cell_paras(tc)) {
        if (!first) line += "/";
        line += dt::plain_text(p);
        first = false;
      }
      if (dt::grid_span(tc) != 1) line += "^" + std::to_string(dt::grid_span(tc));
      if (tc.find("<w:vMerge w:val=\"restart\"/>") != std::string_view::npos) line += "+";
      else if (tc.find("<w:vMerge/>") != std::string_view::npos) line += "|";
      if (auto w = dt::cell_width(tc, true)) line += "@" + std::to_string(*w);
    }
    out.push_back(line);
  }
  return out;
}

// The w:gridCol widths of table `ti`, joined by ','.
inline std::string grid_of(const Bytes& package, std::size_t ti = 0) {
  const std::string doc = save_test::part(package, "word/document.xml");
  const auto tables = dadedi_zod::docx::scan_table_spans(doc);
  std::string out;
  if (ti >= tables.size()) return out;
  for (const auto& g : tables[ti].grid) {
    const std::string_view el = std::string_view(doc).substr(g.start, g.end - g.start);
    const std::size_t at = el.find("w:w=\"");
    if (!out.empty()) out += ",";
    out += std::string(el.substr(at + 5, el.find('"', at + 5) - at - 5));
  }
  return out;
}

}  // namespace objedit_test
