// ZIP read of every entry against `unzip -p` on the same archive, and a package rebuild.
// The counter "x_unzip" is unzip's time per archive divided by ours (above 1: we are faster);
// both sides read the archive file (from the page cache) and inflate every entry, and unzip's
// time includes starting its process, which matters only for the small archive.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "zaza/zip/zip.hpp"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

const char* const kDocxTemplate = "/usr/lib/python3/dist-packages/docx/templates/default.docx";

Bytes read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// A package-like archive of ~30 MB of XML-ish text and a few incompressible "pictures", made by
// the zip tool on first use and kept in the temporary folder (about 3 MB).
const fs::path& corpus() {
  static const fs::path path = [] {
    fs::path dir = fs::temp_directory_path() / "zaza-zip-bench";
    fs::path zip = dir / "corpus.zip";
    if (fs::exists(zip)) return zip;
    fs::create_directories(dir / "src/word/media");
    std::uint32_t x = 12345;
    for (int f = 0; f < 40; ++f) {
      std::ofstream out(dir / "src/word" / ("part" + std::to_string(f) + ".xml"));
      for (int i = 0; i < 12000; ++i) {
        x = x * 1103515245 + 12345;
        out << "<w:p w:rsidR=\"" << (x >> 8) % 100000 << "\"><w:r><w:t>dòng " << i
            << " văn bản</w:t></w:r></w:p>\n";
      }
    }
    for (int f = 0; f < 4; ++f) {
      std::ofstream out(dir / "src/word/media" / ("image" + std::to_string(f) + ".png"),
                        std::ios::binary);
      for (int i = 0; i < 300000; ++i) {
        x = x * 1103515245 + 12345;
        out.put(char(x >> 16));
      }
    }
    std::string cmd = "cd '" + (dir / "src").string() + "' && zip -q -r ../corpus.zip .";
    int rc = std::system(cmd.c_str());
    fs::remove_all(dir / "src");
    return rc == 0 ? zip : fs::path();
  }();
  return path;
}

double unzip_seconds(const fs::path& zip) {
  std::string cmd = "unzip -p '" + zip.string() + "' > /dev/null";
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) return 0;
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void read_all(benchmark::State& state, const fs::path& zip) {
  if (zip.empty() || !fs::exists(zip)) {
    state.SkipWithError("archive missing");
    return;
  }
  const double peer = unzip_seconds(zip);
  std::uint64_t bytes = 0;
  double best = 1e9;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    Bytes file = read_file(zip);
    auto a = zaza::zip::Archive::open(file);
    if (!a.ok()) {
      state.SkipWithError(a.error().c_str());
      return;
    }
    for (const auto& e : a->entries()) {
      auto r = a->read(e);
      benchmark::DoNotOptimize(r);
      if (r.ok()) bytes += r->size();
    }
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.SetBytesProcessed(std::int64_t(bytes));
  state.counters["unzip_ms"] = peer * 1e3;
  state.counters["x_unzip"] = peer > 0 ? peer / best : 0;
}

void BM_ReadAllDocxTemplate(benchmark::State& state) { read_all(state, kDocxTemplate); }
void BM_ReadAllCorpus(benchmark::State& state) { read_all(state, corpus()); }

// The rebuild behind every package edit: all parts copied raw, one replaced part deflated.
void BM_RebuildDocxTemplate(benchmark::State& state) {
  Bytes file = read_file(kDocxTemplate);
  auto a = zaza::zip::Archive::open(file);
  if (!a.ok()) {
    state.SkipWithError("python3-docx template missing");
    return;
  }
  auto doc = *a->read("word/document.xml");
  for (auto _ : state) {
    zaza::zip::Writer w;
    for (const auto& e : a->entries())
      if (e.name != "word/document.xml") (void)w.copy_raw(*a, e);
    (void)w.add("word/document.xml", doc, zaza::zip::Method::Deflated);
    auto out = w.finish();
    benchmark::DoNotOptimize(out);
  }
}

}  // namespace

BENCHMARK(BM_ReadAllDocxTemplate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAllCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildDocxTemplate)->Unit(benchmark::kMicrosecond);
