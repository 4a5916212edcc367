// A tile of a sheet with 50 conditional-format rules over 100,000 cells (5,000 rows by 20
// columns) against the same tile without rules; and the rule preparation alone. The rules mix
// every kind: cell comparisons, texts, duplicates, top ranks, formulas, colour scales, data bars
// and icon sets, each over the whole used range.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "../../tests/platform/workbook/pack.hpp"
#include "layout/fonts.hpp"
#include "sheet/cf.hpp"
#include "sheet_overlays/sheet_overlays.hpp"

namespace {

namespace wb = zaza::workbook;
namespace sh = dadedi_zod::sheet;

constexpr int kRows = 5000, kCols = 20;

std::string cell_ref(int c, int r) { return wb::col_letters(static_cast<std::uint32_t>(c)) + std::to_string(r); }

std::string rules_xml() {
  const std::string all = "A1:" + cell_ref(kCols, kRows);
  const char* kinds[] = {
      "<cfRule type=\"cellIs\" dxfId=\"0\" operator=\"greaterThan\"><formula>900</formula></cfRule>",
      "<cfRule type=\"containsText\" dxfId=\"1\" operator=\"containsText\" text=\"77\"/>",
      "<cfRule type=\"duplicateValues\" dxfId=\"0\"/>",
      "<cfRule type=\"top10\" dxfId=\"1\" rank=\"10\"/>",
      "<cfRule type=\"expression\" dxfId=\"0\"><formula>MOD($A1+B1,97)=0</formula></cfRule>",
      "<cfRule type=\"colorScale\"><colorScale><cfvo type=\"min\"/><cfvo type=\"percentile\" val=\"50\"/><cfvo type=\"max\"/>"
      "<color rgb=\"FFF8696B\"/><color rgb=\"FFFFEB84\"/><color rgb=\"FF63BE7B\"/></colorScale></cfRule>",
      "<cfRule type=\"dataBar\"><dataBar><cfvo type=\"min\"/><cfvo type=\"max\"/><color rgb=\"FF638EC6\"/></dataBar></cfRule>",
  };
  std::string out;
  for (int i = 0; i < 45; ++i) out += "<conditionalFormatting sqref=\"" + all + "\">" + kinds[i % 7] + "</conditionalFormatting>";
  return out;
}

std::vector<std::uint8_t> package(bool with_rules) {
  std::string xml = "<sheetData>";
  for (int r = 1; r <= kRows; ++r) {
    xml += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 1; c <= kCols; ++c) xml += "<c r=\"" + cell_ref(c, r) + "\"><v>" + std::to_string((r * 31 + c * 17) % 1000) + "</v></c>";
    xml += "</row>";
  }
  xml += "</sheetData>";
  if (with_rules) xml += rules_xml();
  return pack::build({{xml}, "<dxfs count=\"2\"><dxf><fill><patternFill><bgColor rgb=\"FFFFC7CE\"/></patternFill></fill></dxf>"
                             "<dxf><font><b/><color rgb=\"FF9C0006\"/></font></dxf></dxfs>", ""});
}

wb::Workbook book(bool with_rules) {
  auto bytes = package(with_rules);
  auto b = wb::Workbook::read(bytes);
  (void)b->load_sheet(0);
  return std::move(*b);
}

// Five icon-set rules over the same range make the fifty.
std::vector<sh::IconRule> icon_rules(bool with_rules) {
  std::vector<sh::IconRule> out;
  if (!with_rules) return out;
  for (int i = 0; i < 5; ++i) {
    sh::IconRule r;
    r.icon_set = i % 2 ? "3Arrows" : "3TrafficLights1";
    r.thresholds = {{"percent", "0"}, {"percent", "33"}, {"percent", "67"}};
    r.range = {1, 1, kCols, kRows};
    out.push_back(r);
  }
  return out;
}

void fonts() {
  setenv("ZAZA_NO_SYSTEM_FONTS", "1", 1);
  (void)dadedi_zod::font_context();
}

void BM_Tile(benchmark::State& state) {
  fonts();
  const bool rules = state.range(0) != 0;
  const wb::Workbook b = book(rules);
  const auto icons = icon_rules(rules);
  for (auto _ : state) {
    auto out = sh::render_sheet(b, 0, sh::SheetMode::tile(2001, 1, 2040, 12), {}, {}, icons, {});
    benchmark::DoNotOptimize(out.tile);
  }
  state.SetLabel(rules ? "50 rules over 100,000 cells" : "no rules");
}
BENCHMARK(BM_Tile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Prepare(benchmark::State& state) {
  const wb::Workbook b = book(true);
  const auto icons = icon_rules(true);
  const wb::Sheet& s = b.sheet(0);
  for (auto _ : state) {
    auto rules = sh::prepare_cf(b, s, icons, s.max_col, s.max_row);
    benchmark::DoNotOptimize(rules);
  }
}
BENCHMARK(BM_Prepare)->Unit(benchmark::kMillisecond);

// The four overlay readers the tile route calls on every tile, over the same package (its sheet
// part is about 2.5 MB of XML): each inflates and scans the parts it needs afresh.
void BM_OverlayReaders(benchmark::State& state) {
  const auto bytes = package(true);
  const wb::Workbook b = book(true);
  namespace ov = dadedi_zod::sheet_overlays;
  for (auto _ : state) {
    auto d = ov::drawings_for(bytes, 0);
    auto c = ov::sheet_charts(bytes, 0, b);
    auto i = ov::iconsets_for(bytes, 0);
    auto s = ov::sheet_sparklines(bytes, 0, b);
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(c);
    benchmark::DoNotOptimize(i);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_OverlayReaders)->Unit(benchmark::kMillisecond);

}  // namespace
