// The one-pass readers of the DOCX import on a large generated main document and style sheet:
// paragraph and table span scans, the style sheet, numbering with the synthetic lists, and
// paragraph construction through the cascades.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "docx/numbering.hpp"
#include "docx/para.hpp"
#include "docx/styles.hpp"

using namespace dadedi_zod::docx;

namespace {

// About 2 MB: paragraphs with runs and a table every 50 paragraphs.
const std::string& big_document() {
  // Built by the lambda on the first call and kept for the life of the process, so the returned
  // reference stays valid and later calls cost nothing.
  static const std::string doc = [] {
    std::string d = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    for (int i = 0; i < 8000; ++i) {
      d += "<w:p><w:pPr><w:pStyle w:val=\"BodyText\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">"
           "Đoạn văn số " + std::to_string(i) + " &amp; một ít chữ nữa để dòng dài hơn.</w:t></w:r></w:p>";
      // Paragraphs 0, 50, 100 and so on are followed by a table, 160 in all. Each table has four
      // rows of two cells, one with a run and one with a self-closing w:p, so a scan meets both
      // forms; with the body's 8,000 that makes 9,280 paragraphs.
      if (i % 50 == 0) {
        d += "<w:tbl><w:tblGrid><w:gridCol w:w=\"4000\"/><w:gridCol w:w=\"4000\"/></w:tblGrid>";
        for (int r = 0; r < 4; ++r) d += "<w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc><w:tc><w:p/></w:tc></w:tr>";
        d += "</w:tbl>";
      }
    }
    return d + "<w:sectPr/></w:body></w:document>";
  }();
  return doc;
}

const std::string& big_styles() {
  static const std::string xml = [] {
    std::string s = "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:docDefaults>"
                    "<w:rPrDefault><w:rPr><w:rFonts w:asciiTheme=\"minorHAnsi\"/><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault>"
                    "<w:pPrDefault><w:pPr><w:spacing w:after=\"160\" w:line=\"259\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
                    "</w:docDefaults>";
    // The styles form one chain: S0 has no base and each later style is based on the one before
    // it, so S399 inherits through 399 ancestors. This is the deep case for resolving inheritance.
    for (int i = 0; i < 400; ++i) {
      s += "<w:style w:type=\"paragraph\" w:styleId=\"S" + std::to_string(i) + "\"><w:name w:val=\"s " + std::to_string(i) +
           "\"/>" + (i ? "<w:basedOn w:val=\"S" + std::to_string(i - 1) + "\"/>" : "") +
           "<w:pPr><w:keepNext/><w:spacing w:before=\"240\" w:after=\"60\"/><w:ind w:left=\"360\" w:hanging=\"360\"/>"
           "<w:tabs><w:tab w:val=\"left\" w:pos=\"" + std::to_string(720 + i) + "\"/></w:tabs></w:pPr>"
           "<w:rPr><w:rFonts w:ascii=\"Arial\"/><w:b/><w:color w:val=\"2F5496\"/><w:sz w:val=\"28\"/></w:rPr></w:style>";
    }
    return s + "</w:styles>";
  }();
  return xml;
}

void BM_ScanParaSpans(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(scan_para_spans(big_document()));
  // Iterations times document size lets the library report bytes per second, which stays
  // comparable if the generated document changes length.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big_document().size()));
}
BENCHMARK(BM_ScanParaSpans);

void BM_ScanTableSpans(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(scan_table_spans(big_document()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big_document().size()));
}
BENCHMARK(BM_ScanTableSpans);

// Measures the two style readers as a pair, the defaults and then the styles. The bytes are
// counted once per iteration although the sheet is handed to both calls, so the throughput is that
// of the pair.
void BM_ParseStyles(benchmark::State& state) {
  const Theme theme{"Calibri Light", "Calibri"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(doc_defaults(big_styles(), theme));
    benchmark::DoNotOptimize(parse_styles(big_styles(), theme));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big_styles().size()));
}
BENCHMARK(BM_ParseStyles);

// What every load pays for the synthetic lists alone.
void BM_SyntheticNumbering(benchmark::State& state) {
  const std::vector<std::uint8_t> none;
  for (auto _ : state) benchmark::DoNotOptimize(parse_numbering(none));
}
BENCHMARK(BM_SyntheticNumbering);

// The style sheet is parsed once, ahead of the loop, so the time is for building paragraphs alone.
void BM_BuildPara(benchmark::State& state) {
  const Theme theme{"Calibri Light", "Calibri"};
  const Styles styles = parse_styles(big_styles(), theme);
  const DocDefaults defaults = doc_defaults(big_styles(), theme);
  for (auto _ : state) {
    // The runs and direct properties are moved into build_para, so they have to be made anew in
    // each iteration and their construction is part of the time.
    std::vector<RawRun> runs(4);
    for (RawRun& r : runs) r.text = "Một đoạn văn bản có dấu tiếng Việt.";
    runs[1].bold = true;
    DirectPara d;
    // The last style of the chain in big_styles; its number must stay one below the count of
    // styles generated there.
    d.style_id = "S399";
    benchmark::DoNotOptimize(build_para(std::move(runs), styles, defaults, std::move(d)));
  }
}
BENCHMARK(BM_BuildPara);

}  // namespace
