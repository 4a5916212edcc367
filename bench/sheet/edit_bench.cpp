// Edits through the "/setcell" route on a sheet of 10,000 formulas, and recalculation of a change
// with 10,000 dependents. Prints edits per second and the recalculation times.
//   edit_bench [EDITS]   (10000 by default)
// A cell edit to its recalculated value on a given workbook, in this process, as one JSON line:
//   edit_bench --book FILE EDITS SHEET:COL:ROW SHEET:COL:ROW
// edits the first cell (sheet index from 0, column and row from 1) EDITS times with 1000, 1001, …
// and reads the second back each time: through the engine (typed input and the recalculation of
// what depends on it), and through the router as the window calls it ("/setcell", then
// "/xlsx-snapshot" of the dependent cell). The first edit of each is the first after opening.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../../tests/platform/workbook/pack.hpp"
#include "../../tests/router/router_app.hpp"
#include "sheet_edit/sheet_edit.hpp"

namespace wb = zaza::workbook;
namespace se = dadedi_zod::sheet_edit;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// A1 holds a number; B1..B10000 a chain (B1 = A1+1, Bn = B(n-1)+1) or a fan (Bn = $A$1*n).
std::vector<std::uint8_t> workbook(bool chain) {
  std::string data = "<sheetData>";
  for (int r = 1; r <= 10000; ++r) {
    data += "<row r=\"" + std::to_string(r) + "\">";
    if (r == 1) data += "<c r=\"A1\"><v>1</v></c>";
    std::string f = chain ? (r == 1 ? "A1+1" : "B" + std::to_string(r - 1) + "+1") : "$A$1*" + std::to_string(r);
    data += "<c r=\"B" + std::to_string(r) + "\"><f>" + f + "</f><v>0</v></c></row>";
  }
  data += "</sheetData>";
  return pack::build({{data}, "", ""});
}

struct At {
  std::uint32_t sheet = 0, col = 0, row = 0;
};

std::optional<At> at_of(const char* text) {
  At a;
  if (std::sscanf(text, "%u:%u:%u", &a.sheet, &a.col, &a.row) != 3 || a.col == 0 || a.row == 0) return std::nullopt;
  return a;
}

std::string list(const std::vector<double>& xs) {
  std::string out = "[";
  for (double x : xs) out += (out.size() > 1 ? "," : "") + std::to_string(x);
  return out + "]";
}

int book_edits(const char* file, int edits, At edit, At read) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<double> engine, route;
  double open_ms = 0, engine_value = 0, route_value = 0;
  {
    // The engine: the workbook read and recalculated as the session opens it, every sheet loaded.
    auto t = Clock::now();
    auto book = wb::Workbook::read(bytes);
    if (!book) return 1;
    se::OpenCalc open;
    auto cache = se::new_recalc_cache();
    for (std::size_t k = 0; k < book->sheet_count(); ++k) {
      if (!book->load_sheet(k)) return 1;
      open.settle(*book, k, cache.get());
    }
    open_ms = ms_since(t);
    for (int i = 0; i < edits; ++i) {
      t = Clock::now();
      wb::Sheet& sh = book->sheet_mut(edit.sheet);
      se::set_cell_input(*book, sh, sh.cell_mut(edit.col, edit.row), std::to_string(1000 + i));
      const se::CellAt changed[] = {{edit.sheet, edit.col, edit.row}};
      se::recalc_changed(*book, edit.sheet, changed, {}, cache.get());
      const wb::Cell* c = book->sheet(read.sheet).cell(read.col, read.row);
      engine_value = c ? c->value.number : 0;
      engine.push_back(ms_since(t));
    }
  }
  // The router in this process, from the upload on.
  router_app::App app;
  auto t = Clock::now();
  if (app.upload(file, router_app::Bytes(bytes.begin(), bytes.end())).status != 200) return 1;
  const double upload_ms = ms_since(t);
  const std::string snap = fmt::format("sheet={}&r0={}&c0={}&r1={}&c1={}", read.sheet, read.row, read.col, read.row, read.col);
  for (int i = 0; i < edits; ++i) {
    t = Clock::now();
    const std::string body =
        fmt::format("{{\"sheet\":{},\"c\":{},\"r\":{},\"value\":\"{}\"}}", edit.sheet, edit.col, edit.row, 1000 + i);
    if (app.call("POST", "/setcell", "", body).status != 200) return 1;
    auto r = app.call("GET", "/xlsx-snapshot", snap);
    if (r.status != 200) return 1;
    route.push_back(ms_since(t));
    const std::string text(r.body.begin(), r.body.end());
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.contains("numbers") || j["numbers"].empty()) return 1;
    route_value = j["numbers"][0][2].get<double>();
  }
  std::printf("{\"open_ms\":%.3f,\"upload_ms\":%.3f,\"engine_ms\":%s,\"route_ms\":%s,\"engine_value\":%.17g,\"route_value\":%.17g}\n",
              open_ms, upload_ms, list(engine).c_str(), list(route).c_str(), engine_value, route_value);
  return engine_value == route_value ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--book") {
    auto edit = at_of(argv[4]), read = at_of(argv[5]);
    if (!edit || !read || std::atoi(argv[3]) < 1) return 2;
    return book_edits(argv[2], std::atoi(argv[3]), *edit, *read);
  }
  const int edits = argc > 1 ? std::atoi(argv[1]) : 10000;
  for (bool chain : {true, false}) {
    auto book = wb::Workbook::read(workbook(chain));
    (void)book->load_sheet(0);
    se::recalc_sheet(*book, 0);
    wb::Sheet& sh = book->sheet_mut(0);
    se::set_cell_input(*book, sh, sh.cell_mut(1, 1), "2");
    auto t = Clock::now();
    se::recalc_sheet(*book, 0);
    std::printf("recalc, 10,000 dependents (%s): %.1f ms; B10000 = %s\n", chain ? "chain" : "fan", ms_since(t),
                book->plain(sh, sh.cell(2, 10000)->value).c_str());
  }
  router_app::App app;
  auto bytes = workbook(false);
  if (app.upload("bench.xlsx", router_app::Bytes(bytes.begin(), bytes.end())).status != 200) return 1;
  auto t = Clock::now();
  for (int i = 0; i < edits; ++i) {
    const std::string body = "{\"c\":3,\"r\":" + std::to_string(i % 500 + 1) + ",\"value\":\"" + std::to_string(i) + "\"}";
    if (app.call("POST", "/setcell", "", body).status != 200) return 1;
  }
  const double ms = ms_since(t);
  std::printf("/setcell on a sheet of 10,000 formulas: %d edits in %.1f s, %.1f edits/s\n", edits, ms / 1000, edits * 1000.0 / ms);
  return 0;
}
