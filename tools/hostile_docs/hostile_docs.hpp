// Crafted and merely large DOCX packages, written part by part at run time: the documents that
// once froze or exhausted the process (a paragraph of stacked combining marks, a million tabs,
// hostile list levels, a leader tab at an absurd position, a million runs or paragraphs, a part
// that inflates to tens of millions of empty paragraphs) and large real-looking documents (a long
// text, a long table, many footnotes). Shared by the hostile test suite and the bench tool, so
// both use the same files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zaza/base/utf8.hpp"
#include "zaza/zip/zip.hpp"

namespace hostile_docs {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

struct Parts {
  std::string document_body;  // the content of w:body, without the final w:sectPr
  std::string numbering;      // the content of w:numbering; empty: no numbering part
  std::string footnotes;      // the w:footnote elements; empty: no footnotes part
  std::string styles;         // the w:style elements; empty: no styles part
  std::string raw_document;   // used instead of the built document part when not empty
  std::vector<std::pair<std::string, std::string>> extra;  // more entries, written as given
};

// A plain letter-size section: 8.5 x 11 inches, one-inch margins.
inline constexpr std::string_view kSect =
    R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" )"
    R"(w:left="1440" w:header="720" w:footer="720" w:gutter="0"/></w:sectPr>)";

inline std::string document_xml(std::string_view body) {
  std::string out = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w=")";
  out += kW;
  out += R"("><w:body>)";
  out += body;
  out += kSect;
  out += "</w:body></w:document>";
  return out;
}

inline Bytes package(const Parts& p) {
  zaza::zip::Writer w;
  using zaza::zip::Method;
  std::string types =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)";
  if (!p.numbering.empty())
    types += R"(<Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/>)";
  if (!p.footnotes.empty())
    types += R"(<Override PartName="/word/footnotes.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"/>)";
  if (!p.styles.empty())
    types += R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)";
  types += "</Types>";
  (void)w.add("[Content_Types].xml", types, Method::Deflated);
  (void)w.add("_rels/.rels",
              R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
              R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)",
              Method::Deflated);
  std::string rels =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  if (!p.numbering.empty())
    rels += R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/>)";
  if (!p.footnotes.empty())
    rels += R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes" Target="footnotes.xml"/>)";
  if (!p.styles.empty())
    rels += R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
  rels += "</Relationships>";
  (void)w.add("word/_rels/document.xml.rels", rels, Method::Deflated);
  const std::string doc = p.raw_document.empty() ? document_xml(p.document_body) : p.raw_document;
  (void)w.add("word/document.xml", doc, Method::Deflated);
  auto part = [&](const char* name, const char* root, const std::string& content) {
    if (content.empty()) return;
    std::string x = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><)";
    x += root;
    x += R"( xmlns:w=")";
    x += kW;
    x += R"(">)";
    x += content;
    x += "</";
    x += root;
    x += ">";
    (void)w.add(name, x, Method::Deflated);
  };
  part("word/numbering.xml", "w:numbering", p.numbering);
  part("word/footnotes.xml", "w:footnotes", p.footnotes);
  part("word/styles.xml", "w:styles", p.styles);
  for (const auto& [name, content] : p.extra) (void)w.add(name, content, Method::Deflated);
  auto out = w.finish();
  return out ? std::move(*out) : Bytes{};
}

// A package of the body, with numbering, footnotes and styles when given.
inline Bytes body_package(std::string body, std::string numbering = {}, std::string footnotes = {}, std::string styles = {}) {
  Parts p;
  p.document_body = std::move(body);
  p.numbering = std::move(numbering);
  p.footnotes = std::move(footnotes);
  p.styles = std::move(styles);
  return package(p);
}

inline std::string para(std::string_view text, std::string_view ppr = {}) {
  std::string out = "<w:p>";
  if (!ppr.empty()) {
    out += "<w:pPr>";
    out += ppr;
    out += "</w:pPr>";
  }
  out += R"(<w:r><w:t xml:space="preserve">)";
  out += text;
  out += "</w:t></w:r></w:p>";
  return out;
}

inline std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Ordinary prose: `words` words of a few Vietnamese and English syllables.
inline std::string prose(std::size_t words, std::size_t seed = 0) {
  static constexpr std::string_view kWords[] = {"Xin",  "chào", "thế",  "giới", "văn",   "bản", "office",
                                                "page", "the",  "quick", "brown", "trang", "mới", "layout"};
  std::string out;
  for (std::size_t i = 0; i < words; ++i) {
    if (i) out += ' ';
    out += kWords[(i * 7 + seed * 3) % std::size(kWords)];
  }
  return out;
}

// ---- the crafted documents ---------------------------------------------------------------

// One paragraph of `letters` letters, each carrying `marks` combining marks.
inline Bytes stacked_marks(std::size_t letters = 5000, std::size_t marks = 30) {
  std::string text;
  for (std::size_t i = 0; i < letters; ++i) {
    text += static_cast<char>('a' + i % 26);
    for (std::size_t m = 0; m < marks; ++m) zaza::base::utf8::append(text, U'\u0300' + static_cast<char32_t>((i + m) % 0x70));
  }
  return body_package(para(text));
}

// One paragraph of `tabs` tab characters between two words.
inline Bytes many_tabs(std::size_t tabs = 1'000'000) {
  return body_package("<w:p><w:r><w:t>a</w:t>" + repeat("<w:tab/>", tabs) + "<w:t>b</w:t></w:r></w:p>");
}

// `paras` numbered paragraphs whose level text is "%1" repeated `repeats` times.
inline Bytes hostile_numbering(std::string_view fmt = "decimal", std::string_view start = "2147483647",
                               std::size_t paras = 20'000, std::size_t repeats = 10'000) {
  std::string numbering = R"(<w:abstractNum w:abstractNumId="0">)";
  for (std::string_view ilvl : {"0", "999"}) {
    numbering += R"(<w:lvl w:ilvl=")" + std::string(ilvl) + R"("><w:start w:val=")" + std::string(start) +
                 R"("/><w:numFmt w:val=")" + std::string(fmt) + R"("/><w:lvlText w:val=")" + repeat("%1", repeats) +
                 R"("/></w:lvl>)";
  }
  numbering += R"(</w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)";
  std::string body;
  for (std::size_t i = 0; i < paras; ++i) {
    body += para("item", i % 2 ? R"(<w:numPr><w:ilvl w:val="999"/><w:numId w:val="1"/></w:numPr>)"
                               : R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)");
  }
  return body_package(body, numbering);
}

// One paragraph broken into lines by `breaks` line breaks.
inline Bytes many_line_breaks(std::size_t breaks = 50'000) {
  return body_package("<w:p><w:r>" + repeat("<w:t>line</w:t><w:br/>", breaks) + "</w:r></w:p>");
}

// One word of `bytes` letters without a space.
inline Bytes long_word(std::size_t bytes = 10'000'000) {
  std::string word(bytes, 'x');
  for (std::size_t i = 0; i < bytes; i += 7) word[i] = static_cast<char>('a' + i % 26);
  return body_package(para(word));
}

// A document part of `paras` empty paragraphs.
inline Bytes empty_paragraphs(std::size_t paras) {
  return body_package(repeat("<w:p/>", paras));
}

// A tab stop with a dot leader at an absurd position.
inline Bytes far_leader(std::string_view pos = "99999999999") {
  const std::string ppr = R"(<w:tabs><w:tab w:val="left" w:leader="dot" w:pos=")" + std::string(pos) + R"("/></w:tabs>)";
  return body_package("<w:p><w:pPr>" + ppr + "</w:pPr><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r></w:p>");
}

// One paragraph of `runs` runs, every other one bold.
inline Bytes many_runs(std::size_t runs = 1'000'000) {
  std::string body = "<w:p>";
  for (std::size_t i = 0; i < runs; ++i) body += i % 2 ? "<w:r><w:rPr><w:b/></w:rPr><w:t>ab </w:t></w:r>" : "<w:r><w:t>cd </w:t></w:r>";
  body += "</w:p>";
  return body_package(body);
}

// `paras` short paragraphs.
inline Bytes many_paragraphs(std::size_t paras = 1'000'000) {
  std::string body;
  for (std::size_t i = 0; i < paras; ++i) body += para(i % 3 ? "ab" : "Xin chào");
  return body_package(body);
}

// `paras` headings that refer to a style, every tenth one numbered.
inline Bytes styled_headings(std::size_t paras = 100'000) {
  const std::string styles =
      R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:pPr><w:numPr><w:numId w:val="1"/></w:numPr>)"
      R"(<w:spacing w:before="240" w:after="60"/></w:pPr><w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style>)";
  const std::string numbering =
      R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>)"
      R"(<w:lvlText w:val="%1."/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)";
  std::string body;
  for (std::size_t i = 0; i < paras; ++i) body += para("Heading", R"(<w:pStyle w:val="Heading1"/>)");
  return body_package(body, numbering, {}, styles);
}

// One footnote of `paras` paragraphs, referred to from the body.
inline Bytes long_footnote(std::size_t paras = 5'000) {
  std::string note = R"(<w:footnote w:id="1">)";
  for (std::size_t i = 0; i < paras; ++i) note += para(prose(8, i));
  note += "</w:footnote>";
  return body_package(R"(<w:p><w:r><w:t>Text</w:t></w:r><w:r><w:footnoteReference w:id="1"/></w:r></w:p>)", {}, note);
}

// ---- large real-looking documents -----------------------------------------------------------

// About `pages` pages of prose: ten paragraphs of sixty words a page, a heading every ten pages.
inline Bytes long_text(std::size_t pages = 2'000) {
  std::string body;
  for (std::size_t i = 0; i < pages * 10; ++i) {
    if (i % 100 == 0) body += para("Chương " + std::to_string(i / 100 + 1), R"(<w:spacing w:before="240"/><w:jc w:val="center"/>)");
    body += para(prose(60, i), i % 2 ? R"(<w:jc w:val="both"/>)" : "");
  }
  return body_package(body);
}

// A table of `rows` rows of four cells.
inline Bytes long_table(std::size_t rows = 20'000) {
  std::string body = R"(<w:tbl><w:tblPr><w:tblW w:w="9360" w:type="dxa"/></w:tblPr><w:tblGrid>)"
                     R"(<w:gridCol w:w="1200"/><w:gridCol w:w="3600"/><w:gridCol w:w="2280"/><w:gridCol w:w="2280"/></w:tblGrid>)";
  for (std::size_t r = 0; r < rows; ++r) {
    body += "<w:tr>";
    const std::string cells[] = {std::to_string(r + 1), prose(5, r), "12.345", "Hà Nội"};
    for (const std::string& c : cells) body += R"(<w:tc><w:tcPr><w:tcW w:w="2280" w:type="dxa"/></w:tcPr>)" + para(c) + "</w:tc>";
    body += "</w:tr>";
  }
  body += "</w:tbl>" + para("end");
  return body_package(body);
}

// `notes` footnotes, one referred to from each of `notes` paragraphs.
inline Bytes many_footnotes(std::size_t notes = 1'000) {
  std::string body, foot;
  for (std::size_t i = 1; i <= notes; ++i) {
    const std::string id = std::to_string(i);
    body += "<w:p><w:r><w:t xml:space=\"preserve\">" + prose(40, i) + "</w:t></w:r><w:r><w:footnoteReference w:id=\"" + id +
            "\"/></w:r></w:p>";
    foot += "<w:footnote w:id=\"" + id + "\">" + para(prose(12, i)) + "</w:footnote>";
  }
  return body_package(body, {}, foot);
}

// Every document above at its full size, by name (the bench's list).
inline std::vector<std::pair<std::string, std::function<Bytes()>>> all() {
  return {
      {"stacked_marks", [] { return stacked_marks(); }},
      {"many_tabs", [] { return many_tabs(); }},
      {"numbering_decimal", [] { return hostile_numbering("decimal", "2147483647"); }},
      {"numbering_letter", [] { return hostile_numbering("upperLetter", "-2147483648"); }},
      {"line_breaks", [] { return many_line_breaks(); }},
      {"long_word", [] { return long_word(); }},
      {"empty_64m", [] { return empty_paragraphs(64'000'000); }},
      {"far_leader", [] { return far_leader(); }},
      {"many_runs", [] { return many_runs(); }},
      {"many_paragraphs", [] { return many_paragraphs(); }},
      {"styled_headings", [] { return styled_headings(); }},
      {"long_footnote", [] { return long_footnote(); }},
      {"text_1001_pages", [] { return long_text(1'001); }},
      {"normal_50k_paragraphs", [] { return many_paragraphs(50'000); }},
      {"text_2000_pages", [] { return long_text(2'000); }},
      {"table_20000_rows", [] { return long_table(20'000); }},
      {"footnotes_1000", [] { return many_footnotes(1'000); }},
  };
}

}  // namespace hostile_docs
