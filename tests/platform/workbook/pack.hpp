// A minimal workbook package written in code, for tests that need a crafted sheet: one or more
// sheet parts with optional styles and shared strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zaza/zip/zip.hpp"

namespace pack {

struct Book {
  std::vector<std::string> sheets;  // the XML inside <worksheet> of each sheet
  std::string styles;               // the XML inside <styleSheet>, or none
  std::string shared;               // the XML inside <sst>, or none
};

// `workbook_extra` goes into the workbook part before its sheet list.
inline std::vector<std::uint8_t> build(const Book& b, const std::string& workbook_extra = "") {
  const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  std::string wbx = "<workbook " + ns + ">" + workbook_extra + "<sheets>";
  std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  zaza::zip::Writer w;
  for (std::size_t i = 0; i < b.sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    wbx += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
  }
  wbx += "</sheets></workbook>";
  if (!b.styles.empty()) rels += "<Relationship Id=\"rSt\" Type=\"" + rel + "styles\" Target=\"styles.xml\"/>";
  if (!b.shared.empty()) rels += "<Relationship Id=\"rSs\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
  rels += "</Relationships>";
  auto add = [&](const std::string& name, const std::string& text) {
    (void)w.add(name, std::string_view(text), zaza::zip::Method::Deflated);
  };
  add("[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
  add("_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"" + rel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  add("xl/workbook.xml", wbx);
  add("xl/_rels/workbook.xml.rels", rels);
  for (std::size_t i = 0; i < b.sheets.size(); ++i) {
    add("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", "<worksheet " + ns + ">" + b.sheets[i] + "</worksheet>");
  }
  if (!b.styles.empty()) add("xl/styles.xml", "<styleSheet " + ns + ">" + b.styles + "</styleSheet>");
  if (!b.shared.empty()) add("xl/sharedStrings.xml", "<sst " + ns + ">" + b.shared + "</sst>");
  auto out = w.finish();
  return out ? std::move(*out) : std::vector<std::uint8_t>{};
}

}  // namespace pack
