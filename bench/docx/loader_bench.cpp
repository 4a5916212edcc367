// The document loader on a generated package of about 100 pages: headings, numbered lists,
// paragraphs with runs, footnotes, a table every few pages, a PAGE field in the footer and a
// watermark in the header. Reports the time per load and the process's peak resident memory.
#include <sys/resource.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "docx/loader.hpp"
#include "zaza/zip/zip.hpp"

using namespace dadedi_zod::docx;

namespace {

// The prefixes used by the generated parts, pasted into each root element. It is a plain char
// pointer, so a concatenation has to begin with a std::string, as the callers do.
constexpr const char* kNs =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"";

// A page here is a unit of content, not a forced break: one heading, twelve body paragraphs, three
// list items and, on some pages, a table. For 100 pages that gives 1,600 paragraphs outside the
// tables.
std::string document_xml(int pages) {
  std::string d = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document ") + kNs + "><w:body>";
  // Note ids start at 1 and go up by one per page, since only paragraph 3 of a page takes one.
  // They have to match the ids that footnotes_xml writes.
  int note = 1;
  for (int page = 0; page < pages; ++page) {
    d += "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Chương " + std::to_string(page + 1) + "</w:t></w:r></w:p>";
    for (int i = 0; i < 12; ++i) {
      // Three runs with different properties (plain, bold with a colour, italic), so that the text
      // cannot be treated as one piece.
      d += "<w:p><w:pPr><w:jc w:val=\"both\"/></w:pPr><w:r><w:t xml:space=\"preserve\">Đây là đoạn văn số " + std::to_string(i) +
           " của trang, đủ dài để xuống dòng vài lần khi dàn trang: </w:t></w:r><w:r><w:rPr><w:b/><w:color w:val=\"2F5496\"/>"
           "</w:rPr><w:t xml:space=\"preserve\">chữ đậm có màu, </w:t></w:r><w:r><w:rPr><w:i/></w:rPr><w:t>chữ nghiêng "
           "và một ít nữa để câu văn dài thêm.</w:t></w:r>";
      if (i == 3) d += "<w:r><w:footnoteReference w:id=\"" + std::to_string(note++) + "\"/></w:r>";
      // An equation for x squared, placed directly in the paragraph beside the runs rather than
      // inside one.
      if (i == 5) d += "<m:oMath><m:sSup><m:e><m:r><m:t>x</m:t></m:r></m:e><m:sup><m:r><m:t>2</m:t></m:r></m:sup></m:sSup></m:oMath>";
      d += "</w:p>";
    }
    for (int i = 0; i < 3; ++i) {
      // The package has no word/numbering.xml, so nothing in it defines list id 8001.
      d += "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"8001\"/></w:numPr></w:pPr><w:r><w:t>Mục danh sách " +
           std::to_string(i) + "</w:t></w:r></w:p>";
    }
    // Pages 0, 4, 8 up to 96 get a table, 25 in all, each with six rows of three cells.
    if (page % 4 == 0) {
      d += "<w:tbl><w:tblPr><w:tblBorders><w:top w:val=\"single\" w:sz=\"4\"/></w:tblBorders></w:tblPr><w:tblGrid>"
           "<w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid>";
      for (int r = 0; r < 6; ++r) {
        d += "<w:tr>";
        for (int c = 0; c < 3; ++c) d += "<w:tc><w:p><w:r><w:t>ô " + std::to_string(r) + "," + std::to_string(c) + "</w:t></w:r></w:p></w:tc>";
        d += "</w:tr>";
      }
      d += "</w:tbl>";
    }
  }
  // The ids rIdH and rIdF must match the relationships written in package(). Page measures are in
  // twentieths of a point: 11906 x 16838 is A4, and 1440 is a margin of one inch. The section
  // properties come last in the body.
  d += "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/><w:footerReference w:type=\"default\" r:id=\"rIdF\"/>"
       "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\"/></w:sectPr>";
  return d + "</w:body></w:document>";
}

// Writes notes 1 to count. The count must equal the number of pages given to document_xml, which
// refers to one note per page, or some references would have no note.
std::string footnotes_xml(int count) {
  std::string f = std::string("<w:footnotes ") + kNs + ">";
  for (int i = 1; i <= count; ++i) {
    f += "<w:footnote w:id=\"" + std::to_string(i) + "\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t xml:space=\"preserve\"> "
         "Chú thích số " + std::to_string(i) + ".</w:t></w:r></w:p></w:footnote>";
  }
  return f + "</w:footnotes>";
}

// Generated once and returned by reference, so the benchmark can hold on to it and time loading
// alone.
const std::vector<std::uint8_t>& package() {
  static const std::vector<std::uint8_t> bytes = [] {
    constexpr int kPages = 100;
    zaza::zip::Writer w;
    // Each part is deflated, so a load has to inflate it as well as parse it.
    const auto add = [&](const char* name, const std::string& text) {
      (void)w.add(name, std::string_view(text), zaza::zip::Method::Deflated);
    };
    add("word/document.xml", document_xml(kPages));
    add("word/footnotes.xml", footnotes_xml(kPages));
    // Sizes are in half-points: 24 is 12 pt for the default text and 32 is 16 pt for headings.
    // Heading1 is based on Normal, so it takes its spacing after from there and adds its own
    // spacing before.
    add("word/styles.xml", std::string("<w:styles ") + kNs +
                               "><w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault></w:docDefaults>"
                               "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:pPr><w:spacing w:after=\"120\"/>"
                               "</w:pPr></w:style><w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:basedOn w:val=\"Normal\"/>"
                               "<w:pPr><w:keepNext/><w:spacing w:before=\"240\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"32\"/></w:rPr>"
                               "</w:style></w:styles>");
    // Targets are relative to the word folder, so header1.xml means word/header1.xml; the names
    // must match the parts added below.
    add("word/_rels/document.xml.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rIdH\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/header\" Target=\"header1.xml\"/>"
        "<Relationship Id=\"rIdF\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer\" Target=\"footer1.xml\"/>"
        "</Relationships>");
    // The watermark is a VML shape whose words sit in the textpath attribute, not in a text run.
    add("word/header1.xml", std::string("<w:hdr ") + kNs +
                                "><w:p><w:r><w:pict><v:shape id=\"PowerPlusWaterMarkObject1\" fillcolor=\"silver\"><v:textpath "
                                "string=\"BẢN NHÁP\"/></v:shape></w:pict></w:r></w:p></w:hdr>");
    // A complex field in its required order: begin, instruction, separate, the last shown result,
    // end. The "1" is that stored result, and the instruction PAGE says what the number should be.
    add("word/footer1.xml", std::string("<w:ftr ") + kNs +
                                "><w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>PAGE</w:instrText></w:r>"
                                "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r><w:r><w:fldChar "
                                "w:fldCharType=\"end\"/></w:r></w:p></w:ftr>");
    auto out = w.finish();
    // A failed finish yields an empty vector, which then stays for the whole process because the
    // static is not built again.
    return out.ok() ? std::move(out).value() : std::vector<std::uint8_t>{};
  }();
  return bytes;
}

void BM_LoadDoc100Pages(benchmark::State& state) {
  const auto& pkg = package();
  std::uint64_t paragraphs = 0;
  for (auto _ : state) {
    LoadedDoc d = load_doc(pkg, 1);
    // Counted inside the timed loop, so this walk is part of the load time; the figure of the last
    // iteration is the one reported.
    paragraphs = body_paragraphs(d.body).size();
    benchmark::DoNotOptimize(d);
  }
  rusage ru{};
  // The peak covers the whole process up to now, including the building of the package and
  // benchmarks that ran earlier, so run this one alone to compare figures. Linux gives ru_maxrss
  // in kilobytes, hence the division by 1024.
  getrusage(RUSAGE_SELF, &ru);
  state.counters["paragraphs"] = static_cast<double>(paragraphs);
  state.counters["package_kb"] = static_cast<double>(pkg.size()) / 1024.0;
  state.counters["peak_rss_mb"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_LoadDoc100Pages)->Unit(benchmark::kMillisecond);

}  // namespace
