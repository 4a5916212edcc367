// fuzz_routes [SCENARIOS] [SEED]: a bounded fuzz run of the routes that open and edit
// presentations, workbooks, documents, macro projects and templates, through the application's
// router in-process (nothing leaves the process). Each scenario takes a real file of
// tests/fixtures or a crafted one of hostile_packages.hpp, mutates it (numbers pushed past their
// range, characters XML cannot hold put into text, elements repeated, parts cut short), opens it
// and drives the routes of its kind with arguments of the same sort. Every answer is checked:
// a JSON answer must parse; a package answered by "/download" or "/save" must hold only XML a
// strict reader accepts, made of characters XML can hold. Printed at the end: scenarios, requests,
// and the four counts that must be zero: hangs (a request over 10 s), over-memory (a request whose
// resident peak passed 1 GiB), wrong successes (a 200 whose JSON or XML is broken) and crashes
// (the run does not reach its end: run it under the sanitizers' build too).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hostile_docs.hpp"
#include "hostile_packages.hpp"
#include "peak.hpp"
#include "router_app.hpp"
#include "zaza/xml/escape.hpp"
#include "zaza/xml/reader.hpp"
#include "zaza/zip/zip.hpp"

namespace {

namespace h = zaza_vezuzo::httpd;
namespace hp = hostile_packages;
namespace hd = hostile_docs;
namespace fs = std::filesystem;
using nlohmann::json;
using router_app::App;
using router_app::Bytes;

constexpr double kHangSeconds = 10;
constexpr long kMaxPeakMiB = 1024;

struct Counts {
  std::uint64_t scenarios = 0, requests = 0, hangs = 0, over_memory = 0, wrong = 0;
};

// Texts a user or a file might send: controls, noncharacters, long runs, markup.
const std::vector<std::string> kNastyTexts = {
    "\x01\x02\x1b", "a\xEF\xBF\xBE" "b", "\xEF\xBF\xBF", "<w:p>&amp;</x>", "\"'&<>", std::string(40, 'x'),
    "Tiếng Việt", "tab\there", "\r\n\r\n", "]]>", std::string(1, '\0'), "\xED\xA0\x80", "\xC3", "",
};

const std::vector<std::string> kNastyNumbers = {"1e308", "-1e308", "4294967295", "-1", "0", "NaN", "99999999999",
                                                "-2147483648", "1e-400", "0x10", "+inf"};

class Fuzz {
 public:
  explicit Fuzz(std::uint32_t seed) : rng_(seed) {}

  std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  template <class T>
  const T& one(const std::vector<T>& v) {
    return v[pick(v.size())];
  }
  std::string text() {
    std::string t = one(kNastyTexts);
    if (pick(4) == 0) t += one(kNastyTexts);
    return t;
  }

  // Every number attribute value of a part may be replaced by one past its range; some text gets
  // characters XML cannot hold (as raw bytes of a mutated file); an element may be repeated; the
  // part may be cut short.
  std::string mutate_xml(std::string xml) {
    const int how = static_cast<int>(pick(4));
    if (how == 0) {
      for (std::size_t at = xml.find("=\""); at != std::string::npos; at = xml.find("=\"", at + 2)) {
        const std::size_t end = xml.find('"', at + 2);
        if (end == std::string::npos) break;
        const std::string_view v = std::string_view(xml).substr(at + 2, end - at - 2);
        const bool number = !v.empty() && v.size() < 20 && v.find_first_not_of("-0123456789.") == std::string::npos;
        if (number && pick(3) == 0) xml.replace(at + 2, v.size(), one(kNastyNumbers));
      }
    } else if (how == 1) {
      for (std::size_t at = xml.find("<a:t>"); at != std::string::npos; at = xml.find("<a:t>", at + 5)) {
        if (pick(2) == 0) xml.insert(at + 5, one(kNastyTexts));
      }
    } else if (how == 2) {
      const std::size_t lt = xml.find('<', pick(xml.size()));
      const std::size_t gt = lt == std::string::npos ? lt : xml.find("/>", lt);
      if (gt != std::string::npos && gt - lt < 400) {
        const std::string el = xml.substr(lt, gt + 2 - lt);
        std::string many;
        for (int k = 0; k < 2000; ++k) many += el;
        xml.insert(gt + 2, many);
      }
    } else if (!xml.empty()) {
      xml.resize(pick(xml.size()));
    }
    return xml;
  }

  Bytes mutate_package(const Bytes& package) {
    auto archive = zaza::zip::Archive::open(package);
    if (!archive) return package;
    zaza::zip::Writer w;
    const std::size_t target = pick(archive->entries().size());
    for (std::size_t i = 0; i < archive->entries().size(); ++i) {
      const auto& e = archive->entries()[i];
      auto bytes = archive->read(e);
      if (!bytes) continue;
      std::string text(bytes->begin(), bytes->end());
      if ((i == target || pick(6) == 0) && (e.name.ends_with(".xml") || e.name.ends_with(".rels"))) text = mutate_xml(text);
      (void)w.add(e.name, text, zaza::zip::Method::Deflated);
    }
    auto out = w.finish();
    return out ? std::move(*out) : package;
  }

 private:
  std::mt19937 rng_;
};

bool strict_xml(std::string_view text) {
  if (!zaza::xml::is_xml_safe(text)) return false;
  zaza::xml::Reader r(text, zaza::xml::Mode::Strict);
  while (r.next()) {
  }
  return !r.error();
}

// The parts of a package that are not strict XML made of characters XML holds.
std::vector<std::string> broken_parts(const Bytes& package) {
  std::vector<std::string> broken;
  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return {"(not a package)"};
  for (const auto& e : archive->entries()) {
    if (!e.name.ends_with(".xml") && !e.name.ends_with(".rels")) continue;
    auto bytes = archive->read(e);
    if (!bytes || !strict_xml(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
      broken.push_back(e.name);
    }
  }
  return broken;
}

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Runner {
  App app;
  Counts& counts;
  // The parts of the opened file that were already broken (a mutation cut them short): a save
  // that carries such a part over unchanged is not a broken write of ours.
  std::vector<std::string> input_broken;

  h::Resp call(const std::string& method, const std::string& path, const std::string& query = "", const std::string& body = "",
               const std::string& content_type = "") {
    peak_mib_and_reset();
    const auto t0 = std::chrono::steady_clock::now();
    h::Resp r = app.call(method, path, query, body, content_type);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long peak = peak_mib_and_reset();
    ++counts.requests;
    if (secs > kHangSeconds) {
      ++counts.hangs;
      std::printf("HANG %s %s %.1f s\n", method.c_str(), path.c_str(), secs);
    }
    if (peak > kMaxPeakMiB) {
      ++counts.over_memory;
      std::printf("MEMORY %s %s %ld MiB\n", method.c_str(), path.c_str(), peak);
    }
    if (r.status == 200 && r.content_type.find("json") != std::string::npos &&
        json::parse(r.body_text(), nullptr, false).is_discarded()) {
      ++counts.wrong;
      std::printf("WRONG %s %s: answer is not JSON: %s\n", method.c_str(), path.c_str(), std::string(r.body_text().substr(0, 200)).c_str());
    }
    return r;
  }
  h::Resp post(const std::string& path, const json& body) { return call("POST", path, "", body.dump(-1, ' ', false, json::error_handler_t::replace)); }
  void check_package(const std::string& what, const h::Resp& r) {
    if (r.status != 200) return;
    for (const std::string& part : broken_parts(r.body)) {
      if (std::find(input_broken.begin(), input_broken.end(), part) != input_broken.end()) continue;
      ++counts.wrong;
      std::printf("WRONG %s: %s is not well-formed XML\n", what.c_str(), part.c_str());
    }
  }
  h::Resp open(const std::string& name, const Bytes& file) {
    input_broken = broken_parts(file);
    return call("POST", "/render", "", router_app::multipart(name, file), "multipart/form-data; boundary=XyZ");
  }
};

void deck_scenario(Fuzz& fz, Runner& run, const Bytes& seed) {
  const Bytes file = fz.mutate_package(seed);
  if (run.open("f.pptx", file).status != 200) return;
  run.call("GET", "/state");
  run.call("GET", "/pptx-page", "slide=1");
  run.call("GET", "/pptx-notes");
  for (int k = 0; k < 3; ++k) {
    run.post("/settext", {{"slide", 1 + fz.pick(2)}, {"shape", fz.pick(3)}, {"text", fz.text()}});
    run.post("/pptx-setfmt", {{"slide", 1}, {"shape", fz.pick(3)}, {"prop", fz.one(std::vector<std::string>{"b", "i", "u", "c:FF0000", fz.text()})}});
  }
  run.post("/pptx-addtext", {{"slide", 1}});
  run.post("/pptx-slideop", {{"op", "dup"}, {"i", 1}});
  run.check_package("pptx download", run.call("GET", "/download"));
}

void sheet_scenario(Fuzz& fz, Runner& run, const Bytes& seed) {
  const Bytes file = fz.mutate_package(seed);
  if (run.open("f.xlsx", file).status != 200) return;
  run.call("GET", "/state");
  run.call("GET", "/xlsx-tile", "r0=1&c0=1&r1=30&c1=8");
  for (int k = 0; k < 3; ++k) {
    run.post("/setcell", {{"c", 1 + fz.pick(5)}, {"r", 1 + fz.pick(5)}, {"value", fz.pick(2) ? fz.text() : "=A1+" + fz.one(kNastyNumbers)}});
    run.post("/xlsx-setfmt", {{"c", 1 + fz.pick(5)}, {"r", 1 + fz.pick(5)}, {"fmt", "numfmt:" + fz.text()}});
    run.post("/xlsx-sheetop", {{"op", "add"}, {"name", fz.text()}});
  }
  run.post("/xlsx-rowcol", {{"op", "insrow"}, {"i", 1 + fz.pick(3)}});
  run.check_package("xlsx download", run.call("GET", "/download"));
}

void doc_scenario(Fuzz& fz, Runner& run, const Bytes& seed) {
  const Bytes file = fz.mutate_package(seed);
  if (run.open("f.docx", file).status != 200) return;
  json ops = json::array();
  for (int k = 0; k < 4; ++k) ops.push_back(json::array({"ins", fz.pick(3), fz.pick(4), fz.text()}));
  if (fz.pick(2)) ops.push_back(json::array({"splitp", 0, 1, ""}));
  run.post("/edit", {{"ops", ops}});
  run.check_package("docx save", run.post("/save", {{"ops", ops}}));
}

void template_scenario(Fuzz& fz, Runner& run) {
  std::string kind = fz.pick(2) ? "envelope|" + fz.text() + "|" + fz.text()
                                : "labels|" + fz.text() + "\\n" + fz.text() + "|" + fz.one(kNastyNumbers) + "|" + fz.one(kNastyNumbers);
  std::string query = "kind=";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : kind) {
    query += '%';
    query += kHex[c >> 4];
    query += kHex[c & 15];
  }
  if (run.call("GET", "/new-template", query).status != 200) return;
  run.check_package("template", run.call("GET", "/download"));
}

void macro_scenario(Fuzz& fz, Runner& run) {
  if (run.open("m.docm", hp::macro_document(fz.pick(20'000))).status != 200) return;
  run.call("GET", "/vba");
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t scenarios = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1500;
  const std::uint32_t seed = argc > 2 ? static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 1;
  const fs::path fixtures = fs::path(ZAZA_SOURCE_DIR) / "tests" / "fixtures";
  std::vector<Bytes> decks, books, docs;
  for (const char* f : {"lo-wide.pptx", "lo-four-three.pptx"}) decks.push_back(read_file(fixtures / "pptx" / f));
  decks.push_back(hp::overflowing_numbers());
  decks.push_back(hp::many_shapes(300));
  decks.push_back(hp::slide_listed(50));
  for (const char* f : {"formats.xlsx", "lo.xlsx", "gnumeric.xlsx", "styles.xlsx"}) books.push_back(read_file(fixtures / "workbook" / f));
  books.push_back(hp::long_cell_text(100'000));
  books.push_back(hp::many_rows(500));
  for (const char* f : {"lo_agenda_template.docx", "lo_business_letter_template.docx", "lo_page_and_section_breaks.docx"}) {
    docs.push_back(read_file(fixtures / "docx" / f));
  }
  docs.push_back(hd::body_package(hd::para("Xin chào") + hd::para("thế giới")));
  hd::Parts empty;
  empty.raw_document = hd::document_xml("");
  docs.push_back(hd::package(empty));

  Counts counts;
  Fuzz fz(seed);
  for (std::uint64_t i = 0; i < scenarios; ++i) {
    Runner run{App{}, counts};
    ++counts.scenarios;
    switch (i % 5) {
      case 0: deck_scenario(fz, run, fz.one(decks)); break;
      case 1: sheet_scenario(fz, run, fz.one(books)); break;
      case 2: doc_scenario(fz, run, fz.one(docs)); break;
      case 3: template_scenario(fz, run); break;
      default: macro_scenario(fz, run); break;
    }
    if ((i + 1) % 100 == 0) {
      std::printf("... %llu scenarios, %llu requests\n", static_cast<unsigned long long>(i + 1),
                  static_cast<unsigned long long>(counts.requests));
      std::fflush(stdout);
    }
  }
  std::printf("scenarios %llu, requests %llu, crashes 0, hangs %llu, over-memory %llu, wrong successes %llu\n",
              static_cast<unsigned long long>(counts.scenarios), static_cast<unsigned long long>(counts.requests),
              static_cast<unsigned long long>(counts.hangs), static_cast<unsigned long long>(counts.over_memory),
              static_cast<unsigned long long>(counts.wrong));
  return counts.hangs + counts.over_memory + counts.wrong == 0 ? 0 : 1;
}
