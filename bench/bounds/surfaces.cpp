// bounds_surfaces [NAME...]: the reproducers of presentations, workbooks, macro projects and edits
// (tests/router/hostile_packages.hpp, tools/hostile_docs) at the size they were found at, each
// driven through the application's router in-process, one request after another: the seconds and
// the peak resident memory of every request (the peak is reset before each), the status and the
// answer's size. Not a test: figures depend on the machine and its load; the hostile suite
// (tests/router/surfaces_bounds_test.cpp) bounds the same work by counting.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hostile_docs.hpp"
#include "hostile_packages.hpp"
#include "peak.hpp"
#include "router_app.hpp"

namespace {

namespace hp = hostile_packages;
namespace hd = hostile_docs;
using nlohmann::json;
using router_app::App;
using router_app::Bytes;

// One request held as data, its fields in the order App::call takes them. Bodies are complete
// before the clock starts, so crafting and encoding a file stay out of the timed span.
struct Step {
  std::string method, path, query, body, content_type;
};

// The boundary named in the content type must be the one router_app::multipart writes between its
// parts, or the upload cannot be split.
Step open_step(const std::string& name, const Bytes& file) {
  return {"POST", "/render", "", router_app::multipart(name, file), "multipart/form-data; boundary=XyZ"};
}
// dump() with its default settings throws on invalid UTF-8, so the texts passed here must be
// valid.
Step post(const std::string& path, const json& body) { return {"POST", path, "", body.dump(), ""}; }
Step get(const std::string& path, const std::string& query = "") { return {"GET", path, query, "", ""}; }

struct Case {
  std::string name;
  // A function rather than a ready list, so that a case's large files are built only once main has
  // selected it.
  std::function<std::vector<Step>()> steps;
};

// Takes a size in bytes and asks for a sixth as many units of prose, rounded down: 300 gives 50.
std::string words(std::size_t bytes) { return hd::prose(bytes / 6); }

// The outer array is the list of operations and the inner one a single operation, so callers can
// use the result as a whole "ops" value or as one merge record.
json ins(const std::string& text) { return json::array({json::array({"ins", 0, 0, text})}); }

std::vector<Case> cases() {
  std::vector<Case> out;
  // The inner lambda copies name and make because it runs after this function has returned.
  auto deck = [&](std::string name, std::function<Bytes()> make) {
    out.push_back({name, [name, make] {
                     return std::vector<Step>{open_step(name + ".pptx", make()), get("/pptx-page", "slide=1"),
                                              post("/settext", {{"slide", 1}, {"shape", 0}, {"text", "đổi"}})};
                   }});
  };
  deck("deck_overflowing_numbers", [] { return hp::overflowing_numbers(); });
  deck("deck_56_inch_slide", [] { return hp::slide_of_inches(56, 56); });
  deck("deck_100000_shapes", [] { return hp::many_shapes(100'000); });
  deck("deck_16MB_shape_text", [] { return hp::long_shape_text(16'000'000); });
  deck("deck_slide_listed_20000", [] { return hp::slide_listed(20'000); });
  deck("deck_part_inflating_1GiB", [] { return hp::inflated_slide(std::size_t{1} << 30); });
  out.push_back({"sheet_20MB_cell", [] {
                   return std::vector<Step>{open_step("cell.xlsx", hp::long_cell_text(20'000'000)),
                                            get("/xlsx-tile", "r0=1&c0=1&r1=40&c1=10")};
                 }});
  // Column 5, row 3 is E3, so the second edit's formula reads the cell the first has just written;
  // swapping them would change what is recalculated.
  for (std::size_t rows : {10'000u, 1'000'000u}) {
    out.push_back({"sheet_setcell_" + std::to_string(rows) + "_rows", [rows] {
                     return std::vector<Step>{open_step("rows.xlsx", hp::many_rows(rows)),
                                              post("/setcell", {{"c", 5}, {"r", 3}, {"value", "42"}}),
                                              post("/setcell", {{"c", 5}, {"r", 4}, {"value", "=E3*2"}})};
                   }});
  }
  out.push_back({"sheet_setcell_chain_300000", [] {
                   return std::vector<Step>{open_step("chain.xlsx", hp::formula_chain(300'000)),
                                            post("/setcell", {{"c", 3}, {"r", 3}, {"value", "42"}}),
                                            post("/setcell", {{"c", 1}, {"r", 1}, {"value", "2"}})};
                 }});
  // The size is turned into a count at three bytes each: 30 gives 10,240.
  for (std::size_t kb : {30u, 150u, 300u}) {
    out.push_back({"vba_" + std::to_string(kb) + "kB_false_starts", [kb] {
                     return std::vector<Step>{open_step("m.docm", hp::macro_document(kb * 1024 / 3)), get("/vba")};
                   }});
  }
  // Both requests carry the same operations, so the figures for editing and saving compare the
  // same insertion.
  for (std::size_t kb : {100u, 1000u, 5000u}) {
    out.push_back({"edit_insert_" + std::to_string(kb) + "kB", [kb] {
                     const json ops = ins(words(kb * 1000));
                     return std::vector<Step>{open_step("e.docx", hd::body_package(hd::para("đầu"))),
                                              post("/edit", {{"ops", ops}}), post("/save", {{"ops", ops}})};
                   }});
  }
  // 120 paragraphs of a nominal 300 bytes, merged with 2,000 records, come to about 72,000,000
  // bytes of text, which is what takes the result past 64 MB.
  out.push_back({"merge_over_64MB", [] {
                   json records = json::array();
                   for (int i = 0; i < 2000; ++i) records.push_back(ins("Người nhận " + std::to_string(i)));
                   return std::vector<Step>{open_step("m.docx", hd::body_package(hd::repeat(hd::para(words(300)), 120))),
                                            post("/docx-merge", {{"records", records}})};
                 }});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("%-30s %-14s %8s %9s %7s %12s\n", "case", "request", "seconds", "peak_MiB", "status", "answer_bytes");
  for (const Case& c : cases()) {
    // Without arguments every case runs; otherwise a name must match exactly, and one that matches
    // nothing is passed over silently.
    bool wanted = argc == 1;
    for (int i = 1; i < argc; ++i) wanted = wanted || c.name == argv[i];
    if (!wanted) continue;
    // A fresh App for each case: its steps share the file opened by the first, and no opened file
    // carries over to the next case.
    App app;
    // All the bodies stay in memory until the case ends, so they count in the peak of each of its
    // requests.
    std::vector<Step> steps = c.steps();
    for (const Step& s : steps) {
      peak_mib_and_reset();
      const auto t0 = std::chrono::steady_clock::now();
      const auto r = app.call(s.method, s.path, s.query, s.body, s.content_type);
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      // The peak is read while the answer is still held, so it includes the answer's body.
      std::printf("%-30s %-14s %8.2f %9ld %7d %12zu\n", c.name.c_str(), s.path.c_str(), secs, peak_mib_and_reset(),
                  r.status, r.body.size());
      // Flushed row by row, so finished figures remain if a later request kills the process.
      std::fflush(stdout);
    }
  }
  // Statuses are only printed; a refused request does not change the exit code.
  return 0;
}
