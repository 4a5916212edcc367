// The XML pull reader against libxml2's xmlTextReader over one large generated document.xml: both
// visit every node and every attribute's name and value. BM_Ratio reports libxml2's time divided
// by ours ("ratio"; the aim is at least 3).
#include <chrono>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>

#include "zaza/xml/reader.hpp"

namespace {

// About 16 MB of WordprocessingML: paragraphs with properties and several runs, references in
// text and attributes, Vietnamese text, and a table every 50 paragraphs.
const std::string& document() {
  // Built on the first call and kept for the life of the process. Each benchmark calls this before
  // its timing loop, so generation is never part of a measured time.
  static const std::string doc = [] {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"><w:body>";
    // The size is tested only between paragraphs, so the text ends slightly past 16 MiB: by at
    // most one pass of this body plus the closing tags.
    for (int i = 0; s.size() < (16u << 20); ++i) {
      // The first table lands before paragraph 49, the next before 99, and so on.
      if (i % 50 == 49) {
        s += "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>"
             "<w:tblGrid><w:gridCol w:w=\"4675\"/><w:gridCol w:w=\"4675\"/></w:tblGrid><w:tr>";
        for (int c = 0; c < 2; ++c)
          s += "<w:tc><w:tcPr><w:tcW w:w=\"4675\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>Ô "
               + std::to_string(c) + "</w:t></w:r></w:p></w:tc>";
        s += "</w:tr></w:tbl>";
      }
      s += "<w:p w14:paraId=\"" + std::to_string(10000000 + i) +
           "\" w:rsidR=\"00AB12CD\" w:rsidRDefault=\"00AB12CD\"><w:pPr><w:pStyle w:val=\"Normal\"/>"
           "<w:spacing w:before=\"120\" w:after=\"240\" w:line=\"276\" w:lineRule=\"auto\"/>"
           "<w:jc w:val=\"both\"/></w:pPr>";
      for (int r = 0; r < 3; ++r) {
        // i * 3 + r numbers the runs consecutively across paragraphs: paragraph 2, run 1 gets 7.
        s += "<w:r w:rsidRPr=\"00FF00AA\"><w:rPr><w:rFonts w:ascii=\"Times New Roman\" "
             "w:hAnsi=\"Times New Roman\"/><w:b/><w:sz w:val=\"26\"/><w:lang w:val=\"vi-VN\"/></w:rPr>"
             "<w:t xml:space=\"preserve\">Cộng hòa xã hội chủ nghĩa Việt Nam &amp; độc lập &#8211; "
             "tự do &lt;hạnh phúc&gt; " + std::to_string(i * 3 + r) + " </w:t></w:r>";
      }
      s += "<w:bookmarkStart w:id=\"" + std::to_string(i) + "\" w:name=\"_Toc" + std::to_string(i) +
           "\"/><w:bookmarkEnd w:id=\"" + std::to_string(i) + "\"/></w:p>";
    }
    s += "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:body></w:document>";
    return s;
  }();
  return doc;
}

// Adds up kinds and lengths so that every field is really read. A return of 0 means failure; the
// sums of the two readers are only tested for zero, never compared with each other.
std::uint64_t pull_zaza(const std::string& doc) {
  zaza::xml::Reader r(doc);
  std::uint64_t sum = 0;
  while (auto ev = r.next()) {
    sum += static_cast<std::uint64_t>(ev->kind) + ev->name.size() + ev->text.size();
    if (ev->kind == zaza::xml::Kind::Start || ev->kind == zaza::xml::Kind::Empty) {
      for (const zaza::xml::Attr& a : ev->attrs()) sum += a.name.size() + a.raw.size();
    }
  }
  // The loop ends on an empty result from next(), so error() is what separates a parse failure
  // from the normal end.
  if (r.error()) return 0;
  return sum;
}

std::uint64_t pull_libxml2(const std::string& doc) {
  xmlTextReaderPtr r = xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, 0);
  if (!r) return 0;
  std::uint64_t sum = 0;
  int ret;
  // xmlTextReaderRead gives 1 for a node, 0 at the end of the document and -1 on an error, so ret
  // is kept for the check after the loop.
  while ((ret = xmlTextReaderRead(r)) == 1) {
    const xmlChar* name = xmlTextReaderConstName(r);
    sum += static_cast<std::uint64_t>(xmlTextReaderNodeType(r)) + (name ? xmlStrlen(name) : 0);
    // Elements have no value and yield null here. The Const accessors return strings owned by the
    // reader, so nothing is freed.
    if (const xmlChar* v = xmlTextReaderConstValue(r)) sum += xmlStrlen(v);
    if (xmlTextReaderHasAttributes(r) == 1) {
      // From an element, the first call moves to its first attribute.
      while (xmlTextReaderMoveToNextAttribute(r) == 1) {
        sum += xmlStrlen(xmlTextReaderConstName(r)) + xmlStrlen(xmlTextReaderConstValue(r));
      }
      // Puts the cursor back on the owning element before the next read.
      xmlTextReaderMoveToElement(r);
    }
  }
  xmlFreeTextReader(r);
  return ret == 0 ? sum : 0;
}

void BM_ZazaPull(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) benchmark::DoNotOptimize(pull_zaza(doc));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_Libxml2TextReader(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) benchmark::DoNotOptimize(pull_libxml2(doc));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_Ratio(benchmark::State& state) {
  const std::string& doc = document();
  using clock = std::chrono::steady_clock;
  double ours = 0, theirs = 0;
  bool ok = true;
  // Both readers run in each iteration, with t1 closing one interval and opening the next, so slow
  // drift in machine speed affects both totals alike.
  for (auto _ : state) {
    auto t0 = clock::now();
    // &= does not short-circuit, so both parses still run and are timed after a failure.
    ok &= pull_zaza(doc) != 0;
    auto t1 = clock::now();
    ok &= pull_libxml2(doc) != 0;
    auto t2 = clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  if (!ok) state.SkipWithError("a reader failed on the generated document");
  // Divides total times instead of averaging per-iteration ratios: 0.1 s against 0.35 s gives 3.5.
  state.counters["ratio"] = ours > 0 ? theirs / ours : 0;
  state.counters["MB"] = static_cast<double>(doc.size()) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_ZazaPull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2TextReader)->Unit(benchmark::kMillisecond);
// The fixed count makes the ratio rest on five pairs of parses instead of a count chosen by the
// library.
BENCHMARK(BM_Ratio)->Unit(benchmark::kMillisecond)->Iterations(5);
