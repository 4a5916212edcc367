// "/render" of a DOCX to its page-1 PNG, and "/page/N" of a later page, through the application's
// router in a warm process. The document is ZAZA_BENCH_DOCX, or twenty pages of text built on
// python3-docx's default package.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "docx/package.hpp"
#include "httpd/router.hpp"

namespace h = zaza_vezuzo::httpd;

namespace {

// A file that cannot be opened gives an empty vector, with no error raised.
std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> twenty_pages() {
  const auto base = read_file("/usr/lib/python3/dist-packages/docx/templates/default.docx");
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
  for (int page = 1; page <= 20; ++page) {
    for (int p = 0; p < 12; ++p) {
      xml += "<w:p><w:r><w:t>Trang " + std::to_string(page) + ", đoạn " + std::to_string(p + 1) +
             ": văn bản tiếng Việt có dấu để đo thời gian dàn trang và vẽ trang đầu tiên.</w:t></w:r></w:p>";
    }
    // The break sits in a paragraph of its own after pages 1 to 19. Page 20 gets none, so that no
    // blank page follows the text.
    if (page < 20) xml += R"(<w:p><w:r><w:br w:type="page"/></w:r></w:p>)";
  }
  xml += R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440"/></w:sectPr></w:body></w:document>)";
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> parts{{"word/document.xml", {xml.begin(), xml.end()}}};
  // Only word/document.xml is replaced; the other entries come from the default package. A failure
  // gives an empty vector.
  auto out = dadedi_zod::docx::replace_zip_entries(base, parts);
  return out ? std::move(*out) : std::vector<std::uint8_t>{};
}

// The environment variable is read once, on the first call, and the finished body is kept for the
// whole process.
const std::string& upload_body() {
  static const std::string body = [] {
    const char* path = std::getenv("ZAZA_BENCH_DOCX");
    const auto file = path ? read_file(path) : twenty_pages();
    // The boundary B written here and in the closing "--B--" must match the "boundary=B" in the
    // content type that render() sends.
    std::string b = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bench.docx\"\r\n\r\n";
    b.append(file.begin(), file.end());
    return b + "\r\n--B--\r\n";
  }();
  return body;
}

h::Resp render(zaza_vezuzo::Session& session) {
  const std::string& b = upload_body();
  // The request only points at the upload's bytes, which stay valid because upload_body() keeps
  // them in a static string.
  return h::handle({"POST", "/render", "", "multipart/form-data; boundary=B",
                    {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}},
                   session);
}

void BM_RenderToFirstPage(benchmark::State& state) {
  for (auto _ : state) {
    // A new session each round, so nothing kept from the previous render can shorten this one.
    zaza_vezuzo::Session session;
    h::Resp r = render(session);
    if (r.status != 200) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(r.body.data());
  }
}
BENCHMARK(BM_RenderToFirstPage)->Unit(benchmark::kMillisecond);

void BM_LaterPage(benchmark::State& state) {
  zaza_vezuzo::Session session;
  // An error set before the loop keeps the loop from running at all, so no page is asked of a
  // session that failed to open its document.
  if (render(session).status != 200) state.SkipWithError("render failed");
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto s = session.lock();
      // Empties every page's stored PNG so that the next request cannot be answered with the one
      // from the round before. This happens with the clock stopped, and the inner block lets go of
      // the session's lock before the request is sent.
      s->page_png.assign(s->page_count, std::nullopt);
    }
    state.ResumeTiming();
    h::Resp r = h::handle({"GET", "/page/10", "", "", {}}, session);
    if (r.status != 200) state.SkipWithError("page failed");
  }
}
BENCHMARK(BM_LaterPage)->Unit(benchmark::kMillisecond);

}  // namespace
