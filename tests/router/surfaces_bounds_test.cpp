// Bounded work on documents and macro projects, through the router in-process: the crafted files
// of hostile_packages.hpp are refused with a message or answered within their budget, every part
// a save writes passes a strict XML reader (xmllint), and the work is bounded by counting
// allocations, memory held at once and the engine's own work counters, never by a clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "alloc_count.hpp"
#include "hostile_docs.hpp"
#include "hostile_packages.hpp"
#include "httpd/router.hpp"
#include "layout/limits.hpp"
#include "offcrypto/vba.hpp"
#include "router_app.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/zip/zip.hpp"

namespace {

namespace h = zaza_vezuzo::httpd;
namespace limits = dadedi_zod::limits;
namespace hp = hostile_packages;
namespace hd = hostile_docs;
namespace fs = std::filesystem;
using alloc_count::Cost;
using h::Bytes;
using nlohmann::json;

constexpr std::uint64_t kMiB = 1ull << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// Under the sanitizers the crafted files keep their shape at sizes that still pass the cap each
// case checks; the native suite builds them at the size of the reproducer.
constexpr std::size_t sized(std::size_t full, std::size_t sanitized) { return kSanitized ? sanitized : full; }

struct App : router_app::App {
  Cost cost;
  h::Resp measured(std::string_view method, std::string_view path, std::string_view query = "", std::string_view body = "",
                   std::string_view content_type = "") {
    const alloc_count::Meter meter;
    h::Resp r = call(method, path, query, body, content_type);
    cost = meter.stop();
    return r;
  }
  h::Resp open(const std::string& name, const Bytes& file) {
    return measured("POST", "/render", "", router_app::multipart(name, file), "multipart/form-data; boundary=XyZ");
  }
  h::Resp post(std::string_view path, const json& body) { return measured("POST", path, "", body.dump()); }
};

json parse(const h::Resp& r) { return json::parse(r.body_text(), nullptr, false); }

// The parts of a package that a strict XML reader refuses, by name.
std::vector<std::string> broken_parts(const Bytes& package) {
  std::vector<std::string> broken;
  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return {"(not a package)"};
  const fs::path file = fs::temp_directory_path() / ("zaza-surfaces-" + std::to_string(::getpid()) + ".xml");
  for (const auto& e : archive->entries()) {
    if (!e.name.ends_with(".xml") && !e.name.ends_with(".rels")) continue;
    auto bytes = archive->read(e);
    if (!bytes) {
      broken.push_back(e.name);
      continue;
    }
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    if (std::system(("xmllint --noout '" + file.string() + "' 2>/dev/null").c_str()) != 0) broken.push_back(e.name);
  }
  fs::remove(file);
  return broken;
}

std::string part_text(const Bytes& package, const std::string& name) {
  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return {};
  auto bytes = archive->read(name);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// ---- documents --------------------------------------------------------------------------------

// A document whose body holds no paragraph: what is typed into it is shown and saved.
TEST(EmptyDocument, TypedTextIsShownAndSaved) {
  hd::Parts parts;
  parts.raw_document = hd::document_xml("");
  App app;
  const h::Resp opened = app.open("rong.docx", hd::package(parts));
  ASSERT_EQ(opened.status, 200) << opened.body_text().substr(0, 300);
  EXPECT_EQ(parse(opened)["baseText"], json::parse(R"([""])"));
  const json ops = json::parse(R"([["ins",0,0,"Xin chào"]])");
  const h::Resp edited = app.post("/edit", {{"ops", ops}});
  ASSERT_EQ(edited.status, 200);
  EXPECT_EQ(parse(edited)["curText"], json::parse(R"(["Xin chào"])"));
  const h::Resp saved = app.post("/save", {{"ops", ops}});
  ASSERT_EQ(saved.status, 200) << saved.body_text().substr(0, 300);
  EXPECT_NE(part_text(saved.body, "word/document.xml").find("Xin chào"), std::string::npos);
  EXPECT_EQ(broken_parts(saved.body), std::vector<std::string>{});
}

// A mail merge certain to pass the 64 MB of a document part is refused before any copy is built:
// the work is that of reading the template once, whatever the number of records.
TEST(MergeBounds, CertainOverflowIsRefusedBeforeAnyCopyIsBuilt) {
  App app;
  ASSERT_EQ(app.open("thu.docx", hd::body_package(hd::repeat(hd::para(hd::prose(50)), 700))).status, 200);
  json records = json::array();
  for (int i = 0; i < 2000; ++i) records.push_back(json::parse(R"([["ins",0,0,"Kính gửi "]])"));
  const h::Resp r = app.post("/docx-merge", {{"records", records}});
  EXPECT_EQ(r.status, 413) << r.body_text();
  EXPECT_NE(parse(r).value("error", "").find("64 MB"), std::string::npos) << r.body_text();
  EXPECT_LE(app.cost.peak, 64 * kMiB) << app.cost.peak / kMiB;
  // A merge that fits is built.
  records.erase(records.begin() + 3, records.end());
  const h::Resp fits = app.post("/docx-merge", {{"records", records}});
  EXPECT_EQ(fits.status, 200) << fits.body_text().substr(0, 200);
}

// ---- macro projects ---------------------------------------------------------------------------

// Every byte that looks like the start of a container once cost a decompression to the end of
// the stream: ten times the false starts is now about ten times the work.
TEST(MacroBounds, FalseStartsCostLinearWork) {
  auto work_for = [](std::size_t false_starts) {
    App app;
    EXPECT_EQ(app.open("macro.docm", hp::macro_document(false_starts)).status, 200);
    const std::uint64_t before = dadedi_zod::vba::decompress_work();
    const h::Resp r = app.call("GET", "/vba");
    const json p = parse(r);
    EXPECT_EQ(p["modules"].size(), 1u) << r.body_text().substr(0, 300);
    return dadedi_zod::vba::decompress_work() - before;
  };
  const std::uint64_t small = work_for(sized(10'000, 1'000)), large = work_for(sized(100'000, 10'000));
  EXPECT_LE(large, 11 * small) << small << " then " << large;
}

}  // namespace
