// One page with ten charts (columns, lines, pies, areas and scatters of 12 categories and three
// series) painted and rasterised at 300 px per inch; reported per chart.
#include <benchmark/benchmark.h>

#include <string>

#include "chart/chart.hpp"
#include "chart/chartml.hpp"
#include "docx/drawing.hpp"

using namespace dadedi_zod;

namespace {

// Writes a minimal chart part by hand: three series over twelve shared category names. The type is
// pasted in as the element name around the series, so it must be a chart element such as barChart,
// and each of the five types gets the same data.
std::string chart_xml(const std::string& type) {
  std::string ser;
  for (int s = 0; s < 3; ++s) {
    ser += "<c:ser><c:tx><c:v>Series " + std::to_string(s) + "</c:v></c:tx><c:cat>";
    for (int k = 0; k < 12; ++k) ser += "<c:pt><c:v>Month " + std::to_string(k + 1) + "</c:v></c:pt>";
    ser += "</c:cat><c:val>";
    // The formula keeps values within 5 to 94 and gives the same ones on each run: point 3 of
    // series 1 is (111 + 11) % 90 + 5 = 37.
    for (int k = 0; k < 12; ++k) ser += "<c:pt><c:v>" + std::to_string((k * 37 + s * 11) % 90 + 5) + "</c:v></c:pt>";
    ser += "</c:val></c:ser>";
  }
  return "<c:chartSpace><c:chart><c:title><a:t>Chart</a:t></c:title><c:plotArea><c:" + type + ">" + ser + "</c:" + type +
         "></c:plotArea><c:legend/></c:chart></c:chartSpace>";
}

void BM_PageOfTenCharts(benchmark::State& state) {
  const auto theme = chartml::chart_theme("");
  const char* types[] = {"barChart", "lineChart", "pieChart", "areaChart", "scatterChart"};
  for (auto _ : state) {
    std::vector<Block> blocks;
    for (int i = 0; i < 10; ++i) {
      auto spec = chartml::parse_chart(chart_xml(types[i % 5]), theme);
      // Two columns and five rows: chart 3 lands at x = 1275, y = 715. The steps of 1200 and 640
      // leave gaps of 50 and 40 between the 1150 x 600 boxes.
      auto b = chart::render(*spec, 75.0f + float(i % 2) * 1200.0f, 75.0f + float(i / 2) * 640.0f, 1150, 600);
      std::move(b.begin(), b.end(), std::back_inserter(blocks));
    }
    auto r = docx::render_blocks_at(blocks, kDefaultPageW, kDefaultPageH);
    benchmark::DoNotOptimize(r);
  }
  // The inverted rate turns iterations x 10 / time into time per chart, so 10.0 must follow the
  // inner loop's count. Building and parsing the XML are part of that time.
  state.counters["per_chart"] =
      benchmark::Counter(10.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PageOfTenCharts)->Unit(benchmark::kMillisecond);

}  // namespace
