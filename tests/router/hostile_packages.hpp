// Crafted presentations, workbooks and macro projects for the bounds suites and the route fuzz
// bench: each reproduces one way a file once froze the window, exhausted memory or made an
// answer unreadable (numbers that overflow, shapes, slides and texts by the hundred thousand,
// parts that inflate past a gigabyte, cells of megabytes, projects whose streams are all false
// starts). Sizes are parameters, so the suites under the sanitizers build small ones of the same
// shape.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "deck_pack.hpp"
#include "zaza/cfb/cfb.hpp"
#include "zaza/zip/zip.hpp"

namespace hostile_packages {

using Bytes = std::vector<std::uint8_t>;

inline std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// ---- presentations -----------------------------------------------------------------------------

inline Bytes one_slide(const std::string& shapes, const std::string& size = "<p:sldSz cx=\"12192000\" cy=\"6858000\"/>") {
  deck_pack::Deck d;
  d.add("slide1.xml", deck_pack::slide(shapes));
  return d.bytes(size);
}

// A run size and a shape position that overflow a float: "1e308" points, "-1e308" EMU.
inline Bytes overflowing_numbers() {
  std::string shape = deck_pack::text_shape("tràn số", 914400, 914400, 2743200, 914400);
  shape.replace(shape.find("<a:off x=\"914400\""), 17, "<a:off x=\"-1e308\"");
  shape.replace(shape.find("<a:rPr lang=\"en-US\"/>"), 21, "<a:rPr lang=\"en-US\" sz=\"1e308\"/>");
  return one_slide(shape + deck_pack::text_shape("bình thường"));
}

// A slide of `w_in` × `h_in` inches (the format allows 56 a side).
inline Bytes slide_of_inches(double w_in, double h_in) {
  const auto emu = [](double in) { return std::to_string(static_cast<std::int64_t>(in * 914400)); };
  return one_slide(deck_pack::text_shape("lớn"), "<p:sldSz cx=\"" + emu(w_in) + "\" cy=\"" + emu(h_in) + "\"/>");
}

inline Bytes many_shapes(std::size_t n) {
  std::string shapes;
  for (std::size_t i = 0; i < n; ++i) shapes += deck_pack::text_shape("s" + std::to_string(i), 9144 * (i % 900), 9144 * (i / 900 % 600));
  return one_slide(shapes);
}

inline Bytes long_shape_text(std::size_t bytes) { return one_slide(deck_pack::text_shape(repeat("chữ ", bytes / 6))); }

// One slide part named by the slide list `n` times.
inline Bytes slide_listed(std::size_t n) {
  deck_pack::Deck d;
  d.add("slide1.xml", deck_pack::slide(deck_pack::text_shape("một") + deck_pack::text_shape("hai")));
  for (std::size_t i = 1; i < n; ++i) d.order.push_back("slide1.xml");
  return d.bytes();
}

// A slide part of valid XML that inflates to `bytes` (white space after the root).
inline Bytes inflated_slide(std::size_t bytes) {
  deck_pack::Deck d;
  d.add("slide1.xml", deck_pack::slide(deck_pack::text_shape("to")));
  d.add("slide2.xml", deck_pack::slide(deck_pack::text_shape("nhỏ")));
  d.parts["ppt/slides/slide1.xml"].append(bytes, ' ');
  return d.bytes();
}

// ---- workbooks ---------------------------------------------------------------------------------

// A workbook of one sheet ("Trang1") with the given cells XML (the content of sheetData) and
// shared strings (the si elements; none when empty).
inline Bytes workbook(const std::string& sheet_data, const std::string& shared = "") {
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::map<std::string, std::string> parts;
  parts["[Content_Types].xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>" +
      std::string(shared.empty() ? "" : "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>") +
      "</Types>";
  parts["_rels/.rels"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + deck_pack::kRelNs +
                         "\"><Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  parts["xl/workbook.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rel +
                             "\"><sheets><sheet name=\"Trang1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  parts["xl/_rels/workbook.xml.rels"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + deck_pack::kRelNs + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
      "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
      (shared.empty() ? "" : "<Relationship Id=\"rId2\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>") +
      "</Relationships>";
  parts["xl/worksheets/sheet1.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + ns +
                                      "\"><sheetData>" + sheet_data + "</sheetData></worksheet>";
  if (!shared.empty()) {
    parts["xl/sharedStrings.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"" + ns + "\">" + shared + "</sst>";
  }
  return deck_pack::zip(parts);
}

// A1 holds one shared string of `bytes` bytes, B1 a short one.
inline Bytes long_cell_text(std::size_t bytes) {
  return workbook("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>",
                  "<si><t>" + repeat("chữ ", bytes / 6) + "</t></si><si><t>ngắn</t></si>");
}

// `rows` rows, each with a number in A and a text in B.
inline Bytes many_rows(std::size_t rows) {
  std::string data;
  data.reserve(rows * 80);
  for (std::size_t r = 1; r <= rows; ++r) {
    const std::string n = std::to_string(r);
    data += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\" t=\"inlineStr\"><is><t>hàng " + n +
            "</t></is></c></row>";
  }
  return workbook(data);
}

// A1 holds 1 and every row below adds one to the row above: a chain of formulas `rows` deep,
// with their results stored.
inline Bytes formula_chain(std::size_t rows) {
  std::string data;
  data.reserve(rows * 70);
  data += "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  for (std::size_t r = 2; r <= rows; ++r) {
    const std::string n = std::to_string(r), above = std::to_string(r - 1);
    data += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><f>A" + above + "+1</f><v>" + n + "</v></c></row>";
  }
  return workbook(data);
}

// ---- macro projects ----------------------------------------------------------------------------

// A compressed container holding `source` in uncompressed chunks.
inline Bytes vba_container(std::string_view source) {
  Bytes out{0x01};
  for (std::size_t at = 0; at < source.size(); at += 4096) {
    const std::string_view part = source.substr(at, 4096);
    out.push_back(0xFF);
    out.push_back(0x3F);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// A macro-enabled document whose one module stream starts with `false_starts` container starts
// that are not the module, then the module itself.
inline Bytes macro_document(std::size_t false_starts) {
  Bytes stream;
  for (std::size_t i = 0; i < false_starts; ++i) stream.insert(stream.end(), {0x01, 0xFF, 0x3F});
  stream.resize(stream.size() + 4100, 0);
  const Bytes module = vba_container("Attribute VB_Name = \"Module1\"\r\nSub Chao()\r\nEnd Sub\r\n");
  stream.insert(stream.end(), module.begin(), module.end());
  zaza::cfb::Writer project(3);
  (void)project.add_storage("VBA");
  (void)project.add_stream("VBA/Module1", stream);
  const Bytes bin = *project.finish();
  zaza::zip::Writer w;
  (void)w.add("word/document.xml",
              std::string_view("<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                               "<w:body><w:p/></w:body></w:document>"),
              zaza::zip::Method::Deflated);
  (void)w.add("word/vbaProject.bin", bin, zaza::zip::Method::Deflated);
  return *w.finish();
}

}  // namespace hostile_packages
