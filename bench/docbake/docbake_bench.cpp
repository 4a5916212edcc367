// Document-level changes at their limits: a mail merge of the full 2,000 records of a one-page
// letter that carries a 1 MB picture (every record is a full save), and section, header, watermark
// and table changes on a document of about 100 pages.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "docxedit/headers_footers.hpp"
#include "docxedit/insertions.hpp"
#include "docxedit/mail_merge.hpp"
#include "docxedit/section_props.hpp"
#include "docxedit/watermark_protection.hpp"
#include "edit/ops.hpp"
#include "zaza/zip/zip.hpp"

using namespace dadedi_zod::docx;

namespace {

// Builds the input package in memory, before the timed loops of both benchmarks. The paragraph
// count sets how much XML an edit has to work through, and media_bytes sets how much unrelated
// data each save has to carry along.
std::vector<std::uint8_t> package(int paragraphs, std::size_t media_bytes) {
  std::string body;
  for (int i = 0; i < paragraphs; ++i) {
    body += "<w:p><w:r><w:t xml:space=\"preserve\">Đoạn " + std::to_string(i) +
            " của lá thư, một câu văn tiếng Việt đủ dài để xuống dòng khi dàn trang.</w:t></w:r></w:p>";
  }
  const std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
                          "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
                          body + "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:body></w:document>";
  zaza::zip::Writer w;
  (void)w.add("[Content_Types].xml",
              std::string_view("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"></Types>"),
              zaza::zip::Method::Deflated);
  (void)w.add("word/document.xml", std::string_view(doc), zaza::zip::Method::Deflated);
  std::string media(media_bytes, '\0');
  // The multiplication scatters the index so that the part is not one repeated byte; the cast
  // keeps the low eight bits after the shift, so byte 1 is 187. The content is no real PNG, and it
  // is stored without compression.
  for (std::size_t i = 0; i < media.size(); ++i) media[i] = static_cast<char>((i * 2654435761u) >> 13);
  (void)w.add("word/media/image1.png", std::string_view(media), zaza::zip::Method::Stored);
  return w.finish().value();
}

void BM_MailMerge2000(benchmark::State& state) {
  // Twelve paragraphs and a picture part of 1,048,576 bytes, so the picture makes up nearly all of
  // what is carried through the merge.
  const auto pkg = package(12, 1u << 20);
  std::vector<std::string> records;
  // Each record is a single insert at paragraph 0, offset 0, turned into the tab-separated form
  // here so that the conversion stays out of the measured time. Record 5 puts "Người nhận 5: "
  // before the letter's first words.
  for (int i = 0; i < 2000; ++i) records.push_back(ops_json_text_to_tsv("[[\"ins\",0,0,\"Người nhận " + std::to_string(i) + ": \"]]"));
  for (auto _ : state) {
    auto out = mail_merge_docx(pkg, records);
    if (!out) state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out);
  }
}
// Fixed at one iteration because a single merge already covers 2,000 records; the reported time is
// therefore one sample, not an average.
BENCHMARK(BM_MailMerge2000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Each edit takes the package returned by the one before, so the time is the sum of four edits and
// the order matters: the table goes into a document that already has the new section settings,
// footer and watermark.
void BM_LargeDocument(benchmark::State& state) {
  const auto pkg = package(2000, 4u << 20);
  for (auto _ : state) {
    auto a = set_section_docx(pkg, "orient=landscape;cols=2;pnstart=3");
    auto b = apply_hf_spec(*a, "footer:pagenum-of:center");
    auto c = set_watermark_docx(*b, "BẢN NHÁP");
    auto d = insert_table_docx(*c, 1000, 100, 26);
    if (!d) state.SkipWithError(d.error().c_str());
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_LargeDocument)->Unit(benchmark::kMillisecond);

}  // namespace
