// Edits through the "/setcell" route on a sheet of 10,000 formulas, and recalculation of a change
// with 10,000 dependents. Prints edits per second and the recalculation times.
//   edit_bench [EDITS]   (10000 by default)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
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
