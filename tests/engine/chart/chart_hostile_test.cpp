// Chart parts that are damaged or absurd: truncated and bit-flipped tool-written parts, deep
// nesting, a million points and ten thousand series all give a bounded drawing or none.
#include <gtest/gtest.h>

#include <random>

#include "chart/chart.hpp"
#include "chart/chartml.hpp"

using namespace dadedi_zod;

namespace {

// One small line chart that already carries extreme fields, a trendline order of 4000000000 and a
// number format with dozens of decimals, so cutting or flipping it starts from input that is hard
// to bound.
const std::string kChart =
    "<c:chartSpace><c:chart><c:title><c:tx><c:rich><a:p><a:r><a:t>T</a:t></a:r></a:p></c:rich></c:tx></c:title>"
    "<c:plotArea><c:lineChart><c:ser><c:tx><c:v>S</c:v></c:tx><c:cat><c:strCache><c:pt idx=\"0\"><c:v>a</c:v></c:pt>"
    "<c:pt idx=\"1\"><c:v>b</c:v></c:pt></c:strCache></c:cat><c:val><c:numCache><c:pt idx=\"0\"><c:v>1</c:v></c:pt>"
    "<c:pt idx=\"1\"><c:v>5</c:v></c:pt></c:numCache></c:val><c:trendline><c:trendlineType val=\"poly\"/>"
    "<c:order val=\"4000000000\"/></c:trendline></c:ser></c:lineChart><c:valAx><c:numFmt formatCode=\"0.00000000000000000000000000000000000000000000000000\"/>"
    "</c:valAx></c:plotArea><c:legend/></c:chart></c:chartSpace>";

// Draws the same text as five chart types by renaming the element. An empty type keeps the text as
// it is, and the loop ends because no replacement contains "lineChart".
void draw_all(std::string_view xml) {
  const auto theme = chartml::chart_theme("");
  for (std::string_view type : {"", "barChart", "pieChart", "scatterChart", "areaChart"}) {
    std::string x(xml);
    if (!type.empty()) {
      for (std::size_t at; (at = x.find("lineChart")) != std::string::npos;) x.replace(at, 9, type);
    }
    // No chart is an accepted outcome for damaged input; only a chart that was read must paint
    // fewer than two million blocks.
    if (auto spec = chartml::parse_chart(x, theme)) {
      auto blocks = chart::render(*spec, 0, 0, 800, 600);
      EXPECT_LT(blocks.size(), 2'000'000u);
    }
  }
}

}  // namespace

TEST(ChartHostile, TruncatedAndBitFlippedParts) {
  for (std::size_t n = 0; n < kChart.size(); n += 7) draw_all(std::string_view(kChart).substr(0, n));
  // The fixed seed gives the same 300 damaged parts on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    std::string x = kChart;
    for (int k = 0; k < 4; ++k) x[rng() % x.size()] ^= static_cast<char>(1 << (rng() % 8));
    draw_all(x);
  }
}

TEST(ChartHostile, AbsurdCountsStayBounded) {
  // A million points in one series and ten thousand series.
  std::string pts;
  // A point takes at most 11 + 2 + 13 = 26 characters, so a million of them fit without the string
  // growing.
  pts.reserve(40'000'000);
  for (int i = 0; i < 1'000'000; ++i) pts += "<c:pt><c:v>" + std::to_string(i % 97) + "</c:v></c:pt>";
  const std::string big = "<c:chartSpace><c:chart><c:plotArea><c:lineChart><c:ser><c:val>" + pts +
                          "</c:val></c:ser></c:lineChart></c:plotArea></c:chart></c:chartSpace>";
  std::string many = "<c:chartSpace><c:chart><c:plotArea><c:lineChart>";
  for (int i = 0; i < 10'000; ++i) many += "<c:ser><c:val><c:pt><c:v>1</c:v></c:pt><c:pt><c:v>2</c:v></c:pt></c:val></c:ser>";
  many += "</c:lineChart></c:plotArea><c:legend/></c:chart></c:chartSpace>";
  draw_all(big);
  draw_all(many);
  auto spec = chartml::parse_chart(many, chartml::chart_theme(""));
  EXPECT_LE(spec->series.size(), 255u);
  // Deep nesting of one element does not recurse.
  std::string deep = "<c:chartSpace><c:chart><c:plotArea><c:barChart>";
  // The elements are left open, so the depth equals the count and a reader with one stack frame
  // per level would overflow.
  for (int i = 0; i < 100'000; ++i) deep += "<c:ser>";
  draw_all(deep);
}
