// Saving a generated document of about 100 pages after 1,000 ops (typing, formatting, paragraph
// properties, splits, comments): the whole save (load, replay, save), the save step alone, and
// the package rebuild with no paragraph rewritten (the share spent copying unchanged parts).
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "docx/body.hpp"
#include "docx/loader.hpp"
#include "edit/ops.hpp"
#include "edit/replay.hpp"
#include "edit/save.hpp"
#include "edit/texts.hpp"
#include "zaza/zip/zip.hpp"

using namespace dadedi_zod::docx;

namespace {

// At 16 paragraphs a page this gives 1600 / 16 = 100 pages. thousand_ops() takes its paragraph
// numbers modulo the same constant, so a change here moves both the document's length and the
// spread of the edits.
constexpr int kParagraphs = 1600;  // 16 a page

std::string body() {
  std::string b;
  for (int i = 0; i < kParagraphs; ++i) {
    // True for i = 199, 399, up to 1599, so eight tables of four rows by two columns stand in the
    // text, each just before paragraph i.
    if (i % 200 == 199) {
      b += "<w:tbl><w:tblGrid><w:gridCol w:w=\"4000\"/><w:gridCol w:w=\"4000\"/></w:tblGrid>";
      for (int r = 0; r < 4; ++r) b += "<w:tr><w:tc><w:p><w:r><w:t>ô</w:t></w:r></w:p></w:tc><w:tc><w:p/></w:tc></w:tr>";
      b += "</w:tbl>";
    }
    b += "<w:p><w:pPr><w:spacing w:after=\"120\"/><w:jc w:val=\"both\"/></w:pPr><w:r><w:rPr><w:rFonts w:ascii=\"Arial\"/></w:rPr>"
         "<w:t xml:space=\"preserve\">Đoạn " + std::to_string(i) + " có một câu văn tiếng Việt đủ dài để xuống dòng khi dàn trang, </w:t></w:r>"
         "<w:r><w:rPr><w:b/></w:rPr><w:t>và một phần in đậm.</w:t></w:r></w:p>";
  }
  return b;
}

// Built once, on the first call, and then handed out by reference, so the three benchmarks work on
// the same bytes. If the writer cannot finish, the result is an empty vector and not an error.
const std::vector<std::uint8_t>& package() {
  static const std::vector<std::uint8_t> bytes = [] {
    zaza::zip::Writer w;
    const std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
                            "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
                            body() + "<w:sectPr/></w:body></w:document>";
    (void)w.add("[Content_Types].xml",
                std::string_view("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"></Types>"),
                zaza::zip::Method::Deflated);
    (void)w.add("word/document.xml", std::string_view(doc), zaza::zip::Method::Deflated);
    // Pictures stand for the parts a save copies unchanged.
    std::string media(4u << 20, '\0');
    // Fills the 4 MiB with bytes that vary instead of one repeated value: i = 0 gives 0, and i = 1
    // gives 2654435761 >> 13 = 324027, whose low byte is 0xBB. The entry is added as Stored, so
    // its size in the package stays the full 4 MiB.
    for (std::size_t i = 0; i < media.size(); ++i) media[i] = static_cast<char>((i * 2654435761u) >> 13);
    (void)w.add("word/media/image1.png", std::string_view(media), zaza::zip::Method::Stored);
    auto out = w.finish();
    return out ? *out : std::vector<std::uint8_t>{};
  }();
  return bytes;
}

std::string thousand_ops() {
  std::string ops;
  // Writes one op as a line of four tab-separated fields: kind, paragraph, position, payload. Only
  // the payload goes through escape_payload, since it alone holds free text.
  auto line = [&](std::string_view kind, int p, int at, std::string_view payload) {
    ops += std::string(kind) + "\t" + std::to_string(p) + "\t" + std::to_string(at) + "\t" + escape_payload(payload) + "\n";
  };
  for (int i = 0; i < 1000; ++i) {
    // 37 shares no factor with 1600, so the thousand numbers are all different and scattered over
    // the document: i = 43 gives 1591, and i = 44 wraps round to 28.
    const int p = (i * 37) % kParagraphs;
    switch (i % 8) {
      case 0: line("ins", p, 0, "Thêm chữ "); break;
      case 1: line("fmt", p, 0, "5,b,1"); break;
      case 2: line("fmt", p, 3, "4,color,C00000"); break;
      case 3: line("jc", p, 0, "center"); break;
      case 4: line("pp", p, 0, "before=20;after=10"); break;
      case 5: line("del", p, 2, "3"); break;
      case 6: line("splitp", p, 8, "0"); break;
      // Each comment takes two lines tied by the id i: for i = 7, "6,cmt,7" marks the text and
      // "7|An|A||ghi chú" defines it. The 125 comments therefore bring the list to 1,125 lines.
      default: line("fmt", p, 0, "6,cmt," + std::to_string(i)); line("cmtdef", 0, 0, std::to_string(i) + "|An|A||ghi chú"); break;
    }
  }
  return ops;
}

void BM_LoadReplaySave1000Ops(benchmark::State& state) {
  const std::string ops = thousand_ops();
  for (auto _ : state) {
    LoadedDoc doc = load_doc(package(), kModeBody);
    // Counted before the replay, because the splitp ops change the number of paragraphs and
    // save_docx is given the count as loaded.
    const auto base = para_texts(doc.body).size();
    apply_ops_tsv(doc.body, ops);
    auto out = save_docx(package(), doc.doc_xml, ops, doc.body, base, &doc.para_spans);
    if (!out) state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_LoadReplaySave1000Ops)->Unit(benchmark::kMillisecond);

void BM_Save1000Ops(benchmark::State& state) {
  const std::string ops = thousand_ops();
  LoadedDoc doc = load_doc(package(), kModeBody);
  const auto base = para_texts(doc.body).size();
  apply_ops_tsv(doc.body, ops);
  // Load and replay are done once above, so each round times save_docx alone on the same edited
  // body.
  for (auto _ : state) {
    auto out = save_docx(package(), doc.doc_xml, ops, doc.body, base, &doc.para_spans);
    if (!out) state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Save1000Ops)->Unit(benchmark::kMillisecond);

// The package rebuild alone: every part copied raw and the main document written again unchanged.
void BM_CopyUnchangedParts(benchmark::State& state) {
  const std::string xml = zip_entry(package(), "word/document.xml").value_or("");
  for (auto _ : state) {
    // The copy of the XML into the part list is made inside the loop and so counts in the measured
    // time.
    const std::vector<std::pair<std::string, Bytes>> parts{{"word/document.xml", Bytes(xml.begin(), xml.end())}};
    auto out = replace_zip_entries(package(), parts);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CopyUnchangedParts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
