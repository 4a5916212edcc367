// fuzz_doc [SCENARIOS] [SEED] [SEEDS_DIR] [OUT_DIR]: a bounded fuzz run of the legacy .doc import
// through the application's router in-process (nothing leaves the process). Each scenario takes a
// document of tools/doc_files (the samples, and the crafted and large ones at moderate sizes), or
// a .doc of SEEDS_DIR (LibreOffice's, say), mutates it (bytes of its streams changed, FIB counts
// and table places pushed past their range, pieces repeated or stretched, streams cut short),
// opens it with "/render" and reads the converted package back with "/doc-bytes". Every answer is
// checked: JSON that parses as valid UTF-8, a converted package whose parts a strict XML reader
// accepts. With OUT_DIR every converted package is also written there, for python3-docx and
// xmllint (bench/bounds/check_docx.py). Printed at the end: scenarios, requests, and the counts
// that must be zero: over 10 s of CPU (the process's, painters ahead included), over 1 GiB of
// resident peak, invalid answers, and crashes (the run does not reach its end: run it under the
// sanitizers' build too).
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "doc_files.hpp"
#include "peak.hpp"
#include "router_app.hpp"
#include "zaza/cfb/cfb.hpp"
#include "zaza/xml/escape.hpp"
#include "zaza/xml/reader.hpp"
#include "zaza/zip/zip.hpp"

namespace {

namespace h = zaza_vezuzo::httpd;
namespace df = doc_files;
namespace fs = std::filesystem;
using nlohmann::json;
using router_app::Bytes;

constexpr double kMaxCpuSeconds = 10;
constexpr long kMaxPeakMiB = 1024;

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool strict_xml(std::string_view text) {
  if (!zaza::xml::is_xml_safe(text)) return false;
  zaza::xml::Reader r(text, zaza::xml::Mode::Strict);
  while (r.next()) {
  }
  return !r.error();
}

struct Counts {
  std::uint64_t scenarios = 0, requests = 0, opened = 0, refused = 0, cut = 0, over_cpu = 0, over_memory = 0, invalid = 0;
  double most_cpu = 0;
  long most_peak = 0;
};

class Fuzz {
 public:
  explicit Fuzz(std::uint32_t seed) : rng_(seed) {}
  std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  std::uint32_t any32() {
    static constexpr std::uint32_t kEdges[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x40000000, 512, 100'000'000};
    return pick(2) ? kEdges[pick(std::size(kEdges))] : static_cast<std::uint32_t>(rng_());
  }

  // One of the ways a .doc goes wrong, applied to its two streams.
  void mutate(df::Streams& s) {
    const std::size_t how = pick(7);
    if (how == 0 && !s.word.empty()) {
      // Bytes of the text and the formatting pages.
      for (std::size_t k = 0, n = 1 + pick(64); k < n; ++k) s.word[pick(s.word.size())] = static_cast<std::uint8_t>(rng_());
    } else if (how == 1 && !s.table.empty()) {
      for (std::size_t k = 0, n = 1 + pick(64); k < n; ++k) s.table[pick(s.table.size())] = static_cast<std::uint8_t>(rng_());
    } else if (how == 2 && s.word.size() >= 154 + 8 * 94) {
      // A story count or the place of a table pushed past its range.
      if (pick(2)) {
        df::set32(s.word, 76 + 4 * pick(8), any32());
      } else {
        df::set32(s.word, 154 + 4 * pick(2 * 94), any32());
      }
    } else if (how == 3) {
      // A piece table that repeats, stretches or reorders the pieces.
      std::vector<std::uint32_t> cps{0}, fcs;
      const std::size_t n = 1 + pick(40);
      const auto text = static_cast<std::uint32_t>(s.word.size() > df::kTextAt ? s.word.size() - df::kTextAt : 1);
      for (std::size_t k = 0; k < n; ++k) {
        cps.push_back(cps.back() + (pick(4) ? 1 + static_cast<std::uint32_t>(pick(text)) : any32() % 0x1000000));
        fcs.push_back(pick(2) ? df::fc8(df::kTextAt + static_cast<std::uint32_t>(pick(text))) : any32());
      }
      const Bytes clx = df::pcdt(cps, fcs);
      const auto at = static_cast<std::uint32_t>(s.table.size());
      s.table.insert(s.table.end(), clx.begin(), clx.end());
      if (s.word.size() >= 154 + 8 * 34) df::set_pair(s.word, 33, at, static_cast<std::uint32_t>(clx.size()));
      if (s.word.size() >= 80) df::set32(s.word, 76, cps.back());
    } else if (how == 4) {
      s.word.resize(pick(s.word.size() + 1));
    } else if (how == 5) {
      s.table.resize(pick(s.table.size() + 1));
    } else if (s.word.size() > df::kTextAt) {
      // Control characters of every meaning in the text: fields, cells, pictures, notes.
      static constexpr std::uint8_t kMarks[] = {0x01, 0x02, 0x07, 0x08, 0x0B, 0x0C, 0x0D, 0x13, 0x14, 0x15, 0x1E, 0x1F};
      for (std::size_t k = 0, n = 1 + pick(200); k < n; ++k) {
        s.word[df::kTextAt + pick(s.word.size() - df::kTextAt)] = kMarks[pick(std::size(kMarks))];
      }
    }
  }

 private:
  std::mt19937 rng_;
};

// The streams of a .doc, read back from its compound file.
std::optional<df::Streams> streams_of(const Bytes& file) {
  auto c = zaza::cfb::File::open(file);
  if (!c) return std::nullopt;
  auto word = c->read("WordDocument");
  if (!word) return std::nullopt;
  auto table = c->read("1Table");
  if (!table) table = c->read("0Table");
  return df::Streams{std::move(*word), table ? std::move(*table) : Bytes{}};
}

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t scenarios = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 500;
  const std::uint32_t seed = argc > 2 ? static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 1;
  const std::string seeds_dir = argc > 3 ? argv[3] : "";
  const std::string out_dir = argc > 4 ? argv[4] : "";

  std::vector<Bytes> seeds;
  for (const auto& [name, make] : df::samples()) {
    if (name != "long-tcvn3") seeds.push_back(make());
  }
  seeds.push_back(df::table_rows(60, 3));
  seeds.push_back(df::cells_in_one_row(500));
  seeds.push_back(df::many_notes(40));
  seeds.push_back(df::deep_table(3, 20));
  seeds.push_back(df::reread_block(4'000, 6));
  seeds.push_back(df::long_text(30'000));
  if (!seeds_dir.empty()) {
    for (const auto& e : fs::directory_iterator(seeds_dir)) {
      if (e.path().extension() == ".doc") seeds.push_back(read_file(e.path()));
    }
  }

  Counts counts;
  Fuzz fz(seed);
  for (std::uint64_t i = 0; i < scenarios; ++i) {
    ++counts.scenarios;
    const Bytes& base = seeds[fz.pick(seeds.size())];
    Bytes file = base;
    if (auto s = streams_of(base); s && i % 8 != 0) {
      for (std::size_t k = 0, n = 1 + fz.pick(3); k < n; ++k) fz.mutate(*s);
      file = df::compound(*s);
    } else if (i % 16 == 8) {
      file.resize(fz.pick(file.size() + 1));
    }
    router_app::App app;
    peak_mib_and_reset();
    const double cpu0 = cpu_seconds();
    const h::Resp r = app.upload("f" + std::to_string(i) + ".doc", file);
    const h::Resp docx = app.call("GET", "/doc-bytes");
    const double cpu = cpu_seconds() - cpu0;
    const long peak = peak_mib_and_reset();
    counts.requests += 2;
    counts.most_cpu = std::max(counts.most_cpu, cpu);
    counts.most_peak = std::max(counts.most_peak, peak);
    if (cpu > kMaxCpuSeconds) {
      ++counts.over_cpu;
      std::printf("CPU scenario %llu: %.1f s\n", static_cast<unsigned long long>(i), cpu);
    }
    if (peak > kMaxPeakMiB) {
      ++counts.over_memory;
      std::printf("MEMORY scenario %llu: %ld MiB\n", static_cast<unsigned long long>(i), peak);
    }
    if (!json::accept(r.body_text())) {
      ++counts.invalid;
      std::printf("INVALID scenario %llu: status %d, answer not JSON: %s\n", static_cast<unsigned long long>(i), r.status,
                  std::string(r.body_text().substr(0, 200)).c_str());
    }
    if (r.status != 200) {
      ++counts.refused;
      continue;
    }
    ++counts.opened;
    if (r.body_text().find("\"loadNotice\":\"Tài liệu .doc chỉ được hiển thị một phần") != std::string_view::npos) ++counts.cut;
    auto archive = zaza::zip::Archive::open(docx.body);
    bool broken = docx.status != 200 || !archive;
    for (std::size_t k = 0; archive && k < archive->entries().size(); ++k) {
      const auto& e = archive->entries()[k];
      if (!e.name.ends_with(".xml") && !e.name.ends_with(".rels")) continue;
      auto bytes = archive->read(e);
      if (!bytes || !strict_xml(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
        std::printf("INVALID scenario %llu: %s of the converted package\n", static_cast<unsigned long long>(i), e.name.c_str());
        broken = true;
      }
    }
    if (broken) ++counts.invalid;
    if (!out_dir.empty()) {
      std::ofstream(out_dir + "/f" + std::to_string(i) + ".docx", std::ios::binary)
          .write(reinterpret_cast<const char*>(docx.body.data()), static_cast<std::streamsize>(docx.body.size()));
    }
    if ((i + 1) % 100 == 0) {
      std::printf("... %llu scenarios\n", static_cast<unsigned long long>(i + 1));
      std::fflush(stdout);
    }
  }
  std::printf(
      "scenarios %llu, requests %llu, opened %llu (cut short %llu), refused %llu; crashes 0, over 10 s of CPU %llu, "
      "over 1 GiB %llu, invalid answers %llu; most CPU %.2f s, highest peak %ld MiB\n",
      static_cast<unsigned long long>(counts.scenarios), static_cast<unsigned long long>(counts.requests),
      static_cast<unsigned long long>(counts.opened), static_cast<unsigned long long>(counts.cut),
      static_cast<unsigned long long>(counts.refused), static_cast<unsigned long long>(counts.over_cpu),
      static_cast<unsigned long long>(counts.over_memory), static_cast<unsigned long long>(counts.invalid), counts.most_cpu,
      counts.most_peak);
  return counts.over_cpu + counts.over_memory + counts.invalid == 0 ? 0 : 1;
}
