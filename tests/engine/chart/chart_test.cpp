// The chart reader on hand-written and tool-written chart parts, the painter's geometry and
// labels, value label texts, trendline fits against numpy, sparklines, and golden images of a
// column, a line and a pie chart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "../common/golden.hpp"
#include "chart/chart.hpp"
#include "chart/chartml.hpp"
#include "docx/drawing.hpp"
#include "output/raster.hpp"
#include "../docx/docx_fixtures.hpp"
#include "zaza/base/num.hpp"

using namespace dadedi_zod;
using namespace dadedi_zod::chart;
using chartml::ChartTheme;
using chartml::parse_chart;

namespace {

// The theme of an empty part, which means the built-in defaults. It is built on first use and
// shared by the tests that do not bring a theme of their own.
const ChartTheme& theme() {
  static const ChartTheme t = chartml::chart_theme("");
  return t;
}

// Writes cached points with idx running from 0. Values go in as raw XML text, so a test can pass
// text that is not a number, or must escape it itself.
std::string pts(const std::vector<std::string>& vs) {
  std::string s;
  for (std::size_t i = 0; i < vs.size(); ++i) s += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + vs[i] + "</c:v></c:pt>";
  return s;
}

// `extra` lands after the name and before c:val, where a series has its categories, fill and
// trendline. The series idx is 0 whatever its place, so it cannot tell two series apart.
std::string ser(const std::vector<std::string>& vals, const std::string& extra = "", const std::string& name = "") {
  std::string s = "<c:ser><c:idx val=\"0\"/>";
  if (!name.empty()) s += "<c:tx><c:strRef><c:strCache><c:pt idx=\"0\"><c:v>" + name + "</c:v></c:pt></c:strCache></c:strRef></c:tx>";
  return s + extra + "<c:val><c:numRef><c:numCache>" + pts(vals) + "</c:numCache></c:numRef></c:val></c:ser>";
}

// `inner` is pasted unchecked between the type element's tags, which lets a test close that
// element and open it again. `extra` goes before the plot area, the place of the title.
std::string chart_xml(const std::string& type_el, const std::string& inner, const std::string& extra = "") {
  return "<c:chartSpace><c:chart>" + extra + "<c:plotArea><c:layout/><c:" + type_el + ">" + inner + "</c:" + type_el +
         "><c:valAx><c:axId val=\"1\"/></c:valAx></c:plotArea></c:chart></c:chartSpace>";
}

std::optional<chartml::ChartSpec> parse(const std::string& xml) { return parse_chart(xml, theme()); }

// Every label text of a block list, in order.
std::vector<std::string> labels(const std::vector<Block>& blocks) {
  std::vector<std::string> out;
  for (const Block& b : blocks) {
    // Takes for granted that a text box begins with a paragraph holding at least one run, and
    // reads only that run. Other blocks are skipped.
    if (const TextBox* t = b.get<TextBox>()) out.push_back(t->blocks[0].get<Para>()->runs[0].text);
  }
  return out;
}

std::size_t paths(const std::vector<Block>& blocks) {
  std::size_t n = 0;
  for (const Block& b : blocks) n += b.get<Path>() != nullptr;
  return n;
}

using docx_test::run;

}  // namespace

TEST(ChartReader, ChartTypesGroupingAndSeries) {
  // An empty kind means that the reader must give no chart at all; the grouping is then not looked
  // at.
  struct Case {
    std::string xml;
    std::optional<std::uint8_t> kind;
    std::uint8_t grouping;
  };
  const std::string s1 = ser({"1", "2"});
  // Bars without a direction are columns. Stacked grouping gives 1 and percent stacked 2, but a
  // line chart drops its grouping to 0 where an area chart keeps it. A 3-D bar chart and a chart
  // without a plot area are not read.
  const Case cases[] = {
      {chart_xml("bar3DChart", s1), std::nullopt, 0},
      {chart_xml("barChart", "<c:barDir val=\"bar\"/><c:grouping val=\"stacked\"/>" + s1), chartml::kBar, 1},
      {chart_xml("barChart", "<c:barDir val=\"col\"/><c:grouping val=\"percentStacked\"/>" + s1), chartml::kColumn, 2},
      {chart_xml("barChart", s1), chartml::kColumn, 0},
      {chart_xml("lineChart", "<c:grouping val=\"stacked\"/>" + s1), chartml::kLine, 0},
      {chart_xml("areaChart", "<c:grouping val=\"stacked\"/>" + s1), chartml::kArea, 1},
      {chart_xml("doughnutChart", s1), chartml::kPie, 0},
      {"<c:chartSpace><c:chart/></c:chartSpace>", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    auto spec = parse(c.xml);
    // Must stop the test on a mismatch, because the lines below dereference the expected kind once
    // a chart was read.
    ASSERT_EQ(spec.has_value(), c.kind.has_value()) << c.xml;
    if (!spec) continue;
    EXPECT_EQ(spec->kind, *c.kind) << c.xml;
    EXPECT_EQ(spec->grouping, c.grouping) << c.xml;
  }
  // A doughnut reads like the same pie.
  auto pie = parse(chart_xml("pieChart", s1)), ring = parse(chart_xml("doughnutChart", s1));
  EXPECT_EQ(pie->series[0].values, ring->series[0].values);
}

TEST(ChartReader, ValuesCategoriesColoursAndTitles) {
  // Document order wins over idx; unreadable numbers read 0; points without c:v are skipped.
  auto spec = parse(chart_xml(
      "lineChart",
      ser({"1,5", "-", "7"}, "<c:cat><c:strRef><c:strCache><c:pt idx=\"0\"><c:v>&amp;lt;</c:v></c:pt><c:pt idx=\"1\"/>"
                             "<c:pt idx=\"2\"><c:v>B</c:v></c:pt></c:strCache></c:strRef></c:cat>",
          "Alpha") +
          ser({"1", "2", "3", "4", "5"}),
      "<c:title><c:tx><c:rich><a:p><a:pPr><a:defRPr sz=\"1400\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>"
      "</a:defRPr></a:pPr><a:r><a:t>Two </a:t></a:r><a:r><a:t>runs</a:t></a:r></a:p></c:rich></c:tx></c:title>"));
  ASSERT_TRUE(spec);
  // "1,5" with its decimal comma and "-" both become 0 but keep their places, so 7 stays the third
  // value.
  EXPECT_EQ(spec->series[0].values, (std::vector<double>{0, 0, 7}));
  // Entities are decoded once: &amp;lt; becomes the text &lt; and not a bare <. The point without
  // text leaves no gap, so B is the second category although its idx is 2.
  EXPECT_EQ(spec->categories, (std::vector<std::string>{"&lt;", "B"}));
  EXPECT_EQ(spec->series[0].name, "Alpha");
  EXPECT_EQ(spec->title, "Two runs");
  // Font sizes are stored in hundredths of a point: 1400 is 14 pt, and 14 * 300 / 72 = 58.33
  // pixels at 300 dpi.
  EXPECT_NEAR(*spec->title_size, 58.33f, 0.01f);
  EXPECT_EQ(spec->title_color, (Rgb{255, 0, 0}));
  // Accents by index, the seventh again the first.
  std::string seven;
  // There are six accents, so the series at index 6 wraps round to accent 0.
  for (int i = 0; i < 7; ++i) seven += ser({"1"});
  auto many = parse(chart_xml("barChart", seven));
  EXPECT_EQ(many->series[6].color, many->series[0].color);
  EXPECT_EQ(many->series[0].color, (Rgba{0x44, 0x72, 0xC4, 255}));
  // Series without categories: 1..most values.
  auto plain = parse(chart_xml("barChart", ser({"1", "2", "3"}) + ser({"1", "2", "3", "4", "5"})));
  // The longest series sets the count: five values against three give the labels 1 to 5.
  EXPECT_EQ(plain->categories, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  // A blank title is absent; a titled axis gives the chart its title.
  EXPECT_FALSE(parse(chart_xml("barChart", seven, "<c:title><a:t>  </a:t></c:title>"))->title);
}

TEST(ChartReader, ThemeFillsTrendlinesAndNumberFormats) {
  // The scheme leaves out accent 2 on purpose, to show what a gap does to the accents around it.
  const std::string theme_xml =
      "<a:theme><a:themeElements><a:clrScheme name=\"x\"><a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
      "<a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1><a:accent1><a:srgbClr val=\"112233\"/></a:accent1>"
      "<a:accent3><a:srgbClr val=\"445566\"/></a:accent3></a:clrScheme><a:fontScheme><a:minorFont>"
      "<a:latin typeface=\"Arial\"/></a:minorFont></a:fontScheme></a:themeElements></a:theme>";
  const ChartTheme t = chartml::chart_theme(theme_xml);
  EXPECT_EQ(t.minor_font, "Arial");
  EXPECT_EQ(t.accents[0], (Rgba{0x11, 0x22, 0x33, 255}));
  // The missing accent is filled with the default blue; accent 3 does not move up into its place.
  EXPECT_EQ(t.accents[1], (Rgba{0x44, 0x72, 0xC4, 255}));
  // bg1 is an alias that has no entry of its own in the scheme; it resolves to the lt1 colour.
  EXPECT_EQ(t.fill("<a:solidFill><a:schemeClr val=\"bg1\"/></a:solidFill>"), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(t.fill("<a:solidFill><a:schemeClr val=\"accent3\"/></a:solidFill>"), (Rgba{0x44, 0x55, 0x66, 255}));
  // A gradient is reduced to one flat colour. For black and white that is (0 + 255) / 2, rounded
  // down to 127.
  EXPECT_EQ(t.fill("<a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"000000\"/></a:gs><a:gs pos=\"1\">"
                   "<a:srgbClr val=\"FFFFFF\"/></a:gs></a:gsLst></a:gradFill>"),
            (Rgba{127, 127, 127, 255}));
  EXPECT_EQ(chartml::theme_minor_font("<a:theme/>"), "Calibri");

  // C86432 is 200, 100, 50, which makes the derived colours below easy to check.
  const std::string sp = "<c:spPr><a:solidFill><a:srgbClr val=\"C86432\"/></a:solidFill></c:spPr>";
  auto spec = parse_chart(
      chart_xml("lineChart", ser({"1", "2"}, sp + "<c:trendline><c:trendlineType val=\"movingAvg\"/><c:period val=\"1\"/>"
                                              "</c:trendline>") +
                                 ser({"1"}, "<c:dPt><c:idx val=\"0\"/>" + sp + "</c:dPt>")),
      t);
  ASSERT_EQ(spec->trendlines.size(), 1u);
  EXPECT_EQ(spec->trendlines[0].kind, chartml::kMovingAvg);
  // The part asks for a period of 1, which would only repeat the values; the reader raises it to
  // 2.
  EXPECT_EQ(spec->trendlines[0].order, 2u);
  // A trendline without a colour of its own takes the series colour at 60%: 200, 100, 50 becomes
  // 120, 60, 30.
  EXPECT_EQ(spec->trendlines[0].color, (Rgba{120, 60, 30, 255}));
  EXPECT_TRUE(spec->point_colors.empty());                         // only the first series' points count
  EXPECT_EQ(spec->series[1].color, (Rgba{200, 100, 50, 255}));     // the point's fill is the first c:spPr

  // The text closes the bar chart, adds a value axis with the format and opens a second bar chart
  // for the closing tag that chart_xml writes. This puts the axis inside the plot area and ahead
  // of the one chart_xml adds.
  auto fmt = [](const std::string& code) {
    return parse(chart_xml("barChart", ser({"1"}) + "</c:barChart><c:valAx><c:numFmt formatCode=\"" + code +
                                           "\"/></c:valAx><c:barChart>"))->num_fmt;
  };
  // General, in whatever case, counts as no format, so labels fall back to the default texts.
  EXPECT_FALSE(fmt("GENERAL"));
  EXPECT_EQ(fmt("0%"), "0%");
  // A dark chart space.
  auto dark = parse("<c:chartSpace><c:chart><c:plotArea><c:barChart>" + ser({"1"}) +
                    "</c:barChart></c:plotArea></c:chart><c:spPr><a:solidFill><a:srgbClr val=\"282828\"/></a:solidFill>"
                    "</c:spPr></c:chartSpace>");
  // The fill 282828 is 40 in each channel, dark enough to switch the text to the light 235 grey.
  EXPECT_TRUE(dark->dark);
  EXPECT_EQ(dark->text_color, (Rgb{235, 235, 235}));
}

TEST(ChartReader, ScatterPointsAndToolWrittenParts) {
  auto sc = parse(chart_xml("scatterChart", "<c:ser><c:xVal><c:numLit>" + pts({"1", "2", "3", "4"}) +
                                                "</c:numLit></c:xVal><c:yVal><c:numLit>" + pts({"5", "6", "7", "8", "9", "10"}) +
                                                "</c:numLit></c:yVal></c:ser>"));
  // Four x values meet six y values: pairs are made by position up to the shorter list, and the y
  // values 9 and 10 are dropped.
  ASSERT_EQ(sc->series[0].points.size(), 4u);
  EXPECT_EQ(sc->series[0].points[3], (std::pair<double, double>{4, 8}));

  // Parts written by spreadsheet tools: xlsxwriter (prefixed) and openpyxl (default namespace).
  const std::string dir = "/tmp/zaza-chart-test-" + std::to_string(::getpid());
  // The script writes the chart parts into a directory named after the process id, which keeps
  // test runs going on side by side apart.
  if (!run("/usr/bin/python3 " ZAZA_SOURCE_DIR "/tests/engine/docx/make_drawing_fixtures.py " + dir + " 2>&1")) {
    GTEST_FAIL() << "python3 with PIL, python-docx, openpyxl and xlsxwriter is needed (scripts/setup installs them)";
  }
  // A file that cannot be opened gives an empty string here, not an error.
  auto read = [&](const std::string& name) {
    std::ifstream in(dir + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  auto column = parse(read("chart-column.xml"));
  ASSERT_TRUE(column);
  EXPECT_EQ(column->kind, chartml::kColumn);
  EXPECT_EQ(column->categories, (std::vector<std::string>{"North", "South", "East", "West"}));
  EXPECT_EQ(column->series[0].name, "Sales");
  EXPECT_EQ(column->series[1].values, (std::vector<double>{20, 30, 15, 35}));
  EXPECT_EQ(column->title, "Column chart");
  auto pie = parse(read("chart-pie.xml"));
  ASSERT_TRUE(pie);
  EXPECT_EQ(pie->kind, chartml::kPie);
  auto op = parse(read("chart-openpyxl.xml"));
  ASSERT_TRUE(op);
  EXPECT_EQ(op->kind, chartml::kColumn);
  EXPECT_EQ(op->title, "Trend");
  ASSERT_EQ(op->trendlines.size(), 1u);
  run("rm -rf " + dir);
}

TEST(ChartPainter, AxisStepsFractionLabelsAndStops) {
  // In these charts the value axis labels come first in the block list, from the bottom up, so an
  // index into the result is a number of axis steps.
  auto labels_of = [](const std::vector<std::string>& vals) {
    auto spec = parse(chart_xml("barChart", ser(vals)));
    return labels(render(*spec, 0, 0, 1200, 900));
  };
  auto fr = labels_of({"0.2", "0.5", "1.0"});
  // The values lie between 0 and 1, so they are shown as percentages. The step is 0.2, and 0 to
  // 1.0 takes six labels.
  EXPECT_EQ(std::vector<std::string>(fr.begin(), fr.begin() + 6),
            (std::vector<std::string>{"0.00%", "20.00%", "40.00%", "60.00%", "80.00%", "100.00%"}));
  auto whole = labels_of({"2", "5", "10"});
  EXPECT_EQ(std::vector<std::string>(whole.begin(), whole.begin() + 6), (std::vector<std::string>{"0", "2", "4", "6", "8", "10"}));
  auto seven = labels_of({"7"});
  // A step of 1 puts 7 at index 7.
  EXPECT_EQ(seven[7], "7");
  auto big = labels_of({"1234"});
  // The step is 200, and the axis runs on to the first multiple that covers the data: 7 * 200 =
  // 1400 for 1234.
  EXPECT_EQ(big[7], "1400");
  // The step is 20, so the fifth step, 100, is the first to cover 95.
  EXPECT_EQ(labels_of({"95"})[5], "100");
  // All values ≤ 0: background and title only.
  auto neg = parse(chart_xml("barChart", ser({"-1", "0"}), "<c:title><a:t>T</a:t></c:title>"));
  auto blocks = render(*neg, 0, 0, 1200, 900);
  EXPECT_EQ(labels(blocks), (std::vector<std::string>{"T"}));
  EXPECT_EQ(paths(blocks), 0u);
}

TEST(ChartPainter, PieSlicesStartAtTheTopAndGoClockwise) {
  // The negative value gets no slice but keeps its place in the numbering, so the third value is
  // still drawn in the third accent.
  auto spec = parse(chart_xml("pieChart", ser({"1", "-2", "3"})));
  auto blocks = render(*spec, 0, 0, 1000, 800);
  std::vector<const Path*> slices;
  for (const Block& b : blocks) {
    // Slices are told from the other paths by their number of segments; simpler shapes have five
    // or fewer.
    if (const Path* p = b.get<Path>(); p && p->segs.size() > 5) slices.push_back(p);
  }
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_EQ(slices[0]->color, spec->accents[0]);
  EXPECT_EQ(slices[1]->color, spec->accents[2]);
  // The first rim point is straight above the centre; a quarter turn later, straight right.
  const auto& c = slices[0]->segs[0].pts;
  // Segment 0 holds the centre and segment 1 the first rim point. The drawn values total 1 + 3 =
  // 4, so this slice spans a quarter of the circle. y grows downwards, so above means a smaller y.
  const auto& first = slices[0]->segs[1].pts;
  // The last segment closes the path, so the final rim point is in the one before it.
  const auto& last = slices[0]->segs[slices[0]->segs.size() - 2].pts;
  EXPECT_NEAR(first[0], c[0], 0.01);
  EXPECT_LT(first[1], c[1]);
  EXPECT_GT(last[0], c[0]);
  EXPECT_NEAR(last[1], c[1], 0.01);
  // The legend lists all three categories.
  EXPECT_EQ(labels(blocks), (std::vector<std::string>{"1", "2", "3"}));
}

TEST(ChartPainter, LongLinesAreThinnedAndLabelsSpaced) {
  std::vector<std::string> vals;
  for (int i = 0; i < 2000; ++i) vals.push_back(std::to_string(i % 37));
  auto spec = parse(chart_xml("lineChart", ser(vals)));
  auto blocks = render(*spec, 0, 0, 341, 600);  // plot 300 px wide
  std::size_t cats = 0;
  // Exactly three matches also shows that none of these labels is drawn twice and that no value
  // axis label equals one of them.
  for (const auto& l : labels(blocks)) cats += l == "1" || l == "51" || l == "101";
  EXPECT_EQ(cats, 3u);  // every 50th category: 1, 51, 101, ...
  // At most four kept points per pixel column, no markers.
  EXPECT_LE(paths(blocks), 4u * 300u + 50u);
  // The upper bound is 4 * 300 + 50 = 1250 for 2000 points. The lower bound of about one path per
  // pixel column keeps the thinning from flattening the line.
  EXPECT_GE(paths(blocks), 300u);
}

TEST(ChartText, ValueTextFormats) {
  chartml::ChartSpec spec;
  // `fraction` says that the chart's values are shown as percentages, which matters when there is
  // no format at all.
  struct Case {
    std::optional<std::string> fmt;
    bool fraction;
    double v;
    std::string want;
  };
  // Without a format whole numbers have no decimals, yet 1e12 gets two. In a format, each trailing
  // comma divides by 1000, so 2500000 becomes 2.5; a vi-VN tag groups with dots; the section for
  // negatives is not used; colour names are dropped. A format without a digit place falls back to
  // the plain number, and "general" shows 0.5 as 0.50 even for fractions.
  const Case cases[] = {
      {std::nullopt, false, 12, "12"},
      {std::nullopt, false, 12.5, "12.50"},
      {std::nullopt, false, 1e12, "1000000000000.00"},
      {std::nullopt, true, 0.256, "25.60%"},
      {"#,##0.0", false, 1234567.891, "1,234,567.9"},
      {"0%", false, 0.256, "26%"},
      {"[$-vi-VN]#,##0", false, 1234, "1.234"},
      {"0.0,,", false, 2500000, "2.5"},
      {"0.00;(0.00)", false, -3, "-3.00"},
      {"[$€-x]0.00", false, 5, "€5.00"},
      {"0 \"kg\"", false, 5, "5 kg"},
      {"[Red]0", false, 5, "5"},
      {"\"abc\"", false, 5, "5"},
      {"general", true, 0.5, "0.50"},
  };
  for (const Case& c : cases) {
    spec.num_fmt = c.fmt;
    EXPECT_EQ(value_text(spec, c.fraction, c.v), c.want) << c.fmt.value_or("(none)") << " " << c.v;
  }
}

TEST(ChartText, TrendlinesMatchNumpy) {
  // Must stay equal to `y` in the Python text below, since both sides fit the same seven points at
  // x = 1 to 7.
  const std::vector<double> ys = {2.1, 3.9, 6.2, 8.1, 9.7, 12.5, 13.9};
  // Prints one line per fit, in the order in which the cases below read them. `u` holds 37
  // positions from 1 to 7, six to each gap between values. The straight line needs only its two
  // ends, and a moving average over 3 of 7 values gives 5. repr keeps the full precision of the
  // numbers.
  auto r = run("/usr/bin/python3 -c \""
               "import numpy as np\n"
               "y=np.array([2.1,3.9,6.2,8.1,9.7,12.5,13.9]); x=np.arange(1,8,dtype=float)\n"
               "u=np.array([s*6/36 for s in range(37)])+1\n"
               "def out(v): print(' '.join(repr(float(t)) for t in v))\n"
               "b,a=np.polyfit(x,y,1); out([a+b*1, a+b*7])\n"
               "b,a=np.polyfit(x,np.log(y),1); out(np.exp(a)*np.exp(b*u))\n"
               "b,a=np.polyfit(np.log(x),y,1); out(a+b*np.log(u))\n"
               "b,a=np.polyfit(np.log(x),np.log(y),1); out(np.exp(a)*u**b)\n"
               "out(np.polyval(np.polyfit(x,y,2),u))\n"
               "out(np.polyval(np.polyfit(x,y,3),u))\n"
               "out(np.convolve(y,np.ones(3)/3,'valid'))\n\"");
  if (!r) GTEST_FAIL() << "python3-numpy is needed (scripts/setup installs it)";
  std::istringstream in(*r);
  // Each call consumes the next line of output, so a case must call it exactly once.
  auto line = [&] {
    std::string l;
    std::getline(in, l);
    std::vector<double> v;
    std::istringstream ls(l);
    for (std::string t; ls >> t;) v.push_back(*zaza::base::parse_f64(t));
    return v;
  };
  struct Case {
    std::uint8_t kind;
    std::uint32_t order;
  };
  // The order is tied to the script's output: adding or moving a case here needs the same change
  // there.
  for (Case c : {Case{chartml::kLinear, 2}, {chartml::kExp, 2}, {chartml::kLog, 2}, {chartml::kPower, 2}, {chartml::kPoly, 2},
                 {chartml::kPoly, 3}, {chartml::kMovingAvg, 3}}) {
    const std::vector<double> want = line();
    ChartTrendline t;
    t.kind = c.kind;
    t.order = c.order;
    const auto got = trend_points(t, ys);
    ASSERT_EQ(got.size(), want.size()) << int(c.kind);
    for (std::size_t i = 0; i < got.size(); ++i) {
      // The tolerance is relative for values above 1 and absolute below, so a result near zero
      // does not demand impossible precision. Only y is compared; the x positions are not.
      EXPECT_NEAR(got[i].second, want[i], 1e-9 * std::max(1.0, std::fabs(want[i]))) << int(c.kind) << " at " << i;
    }
  }
}

TEST(ChartText, TrendlineEdgeCases) {
  ChartTrendline t;
  // The result is intercept first, then slope: 2, 4, 6 over 1, 2, 3 is 0 + 2x.
  EXPECT_EQ(linreg({1, 2, 3}, {2, 4, 6}), (std::pair<double, double>{0, 2}));
  // A single point has no slope to find, so the line is flat through its value.
  EXPECT_EQ(linreg({1}, {5}), (std::pair<double, double>{5, 0}));
  EXPECT_EQ(trend_points(t, {1, 2, 3, 4, 5}).size(), 2u);
  t.kind = chartml::kExp;
  // Curves are sampled six times per gap, both ends included: (5 - 1) * 6 + 1 = 25 points.
  EXPECT_EQ(trend_points(t, {1, 2, 3, 4, 5}).size(), 25u);
  // The exponential fit takes logarithms of the values, so a zero or negative value gives no line
  // at all.
  EXPECT_TRUE(trend_points(t, {0, -1, 5}).empty());
  t.kind = chartml::kPoly;
  t.order = 6;
  auto poly = trend_points(t, {3, 1, 4});
  // Three points cannot determine a polynomial of order 6, yet the curve must still pass through
  // them. It has (3 - 1) * 6 + 1 = 13 samples, and 0, 6 and 12 fall on the original points.
  for (std::size_t k : {0u, 6u, 12u}) EXPECT_NEAR(poly[k].second, (std::vector<double>{3, 1, 4})[k / 6], 1e-9);
  t.kind = chartml::kMovingAvg;
  t.order = 3;
  auto ma = trend_points(t, {1, 2, 3, 4, 5});
  // Each average sits at the middle of its window: the mean of 1, 2, 3 is 2, at x = 2.
  EXPECT_EQ(ma, (std::vector<std::pair<double, double>>{{2, 2}, {3, 3}, {4, 4}}));
  t.order = 9;
  // A period longer than the data still leaves one point, as a window over all five values would.
  EXPECT_EQ(trend_points(t, {1, 2, 3, 4, 5}).size(), 1u);
}

TEST(Sparkline, LinesColumnsAndWinLoss) {
  SparkStyle st;
  st.color = {0, 0, 255, 255};
  st.weight = 3;
  // The values are followed by their range, 3 to 4; the empty middle value is a gap.
  SheetSpark sp{{3.0, std::nullopt, 4.0}, 3, 4};
  // A cell only 2 high is too small to draw in.
  EXPECT_TRUE(render_sparkline(sp, st, 0, 0, 100, 2).empty());
  EXPECT_TRUE(render_sparkline(SheetSpark{}, st, 0, 0, 100, 20).empty());
  st.markers = Rgba{1, 1, 1, 255};
  EXPECT_EQ(render_sparkline(sp, st, 0, 0, 100, 20).size(), 2u);  // no segment, two markers
  // Equal range 5: drawn on the middle line; a single value in the centre with the last colour.
  st.markers.reset();
  st.last = Rgba{9, 9, 9, 255};
  auto one = render_sparkline(SheetSpark{{5.0}, 5, 5}, st, 0, 0, 100, 50);
  ASSERT_EQ(one.size(), 1u);
  const Path* m = one[0].get<Path>();
  EXPECT_EQ(m->color, *st.last);
  // The marker's outline starts at its right end and its second curve ends at the left end, so the
  // mean of the two x values is the centre, 100 / 2 = 50.
  EXPECT_NEAR((m->segs[0].pts[0] + m->segs[2].pts[4]) / 2, 50.0f, 0.01f);
  EXPECT_NEAR(m->segs[0].pts[1], 25.0f, 0.01f);
  // Column with axis: the axis first, the negative column grows down from it.
  SparkStyle col;
  col.kind = 1;
  col.axis = Rgba{5, 5, 5, 255};
  auto cols = render_sparkline(SheetSpark{{-2.0, 3.0}, -2, 3}, col, 0, 0, 100, 50);
  ASSERT_EQ(cols.size(), 3u);
  // The axis is a thin bar whose top edge lies half a pixel above the value line; adding 0.5 gives
  // the line itself.
  const float axis_y = cols[0].get<Path>()->segs[0].pts[1] + 0.5f;
  EXPECT_NEAR(cols[1].get<Path>()->segs[0].pts[1], axis_y, 0.01f);
  // Win/loss: nothing for 0; rtl puts the first value on the right.
  SparkStyle wl;
  wl.kind = 2;
  wl.rtl = true;
  auto w = render_sparkline(SheetSpark{{1.0, 0.0, -1.0}, -1, 1}, wl, 0, 0, 100, 50);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_GT(w[0].get<Path>()->segs[0].pts[0], w[1].get<Path>()->segs[0].pts[0]);
  // High wins over low, first over high.
  SparkStyle hi;
  hi.kind = 1;
  hi.high = Rgba{1, 0, 0, 255};
  hi.first = Rgba{2, 0, 0, 255};
  // Both nines are the highest value, and the one in front is the first value too, so the two end
  // columns show which colour wins.
  auto h = render_sparkline(SheetSpark{{9.0, 1.0, 9.0}, 1, 9}, hi, 0, 0, 100, 50);
  EXPECT_EQ(h[0].get<Path>()->color, *hi.first);
  EXPECT_EQ(h[2].get<Path>()->color, *hi.high);
  // The outline of a 20 by 10 box starts at the middle of the right side, (20, 5), and its first
  // curve ends at the bottom, (10, 10). The marker check above depends on this order.
  auto e = ellipse_path(0, 0, 20, 10);
  EXPECT_EQ(e[0].pts[0], 20.0f);
  EXPECT_EQ(e[0].pts[1], 5.0f);
  EXPECT_EQ(e[1].pts[4], 10.0f);
  EXPECT_EQ(e[1].pts[5], 10.0f);
}

TEST(ChartPainter, GoldenColumnLineAndPie) {
  // The embedded faces only, so the images do not depend on the machine's fonts.
  setenv("ZAZA_NO_SYSTEM_FONTS", "1", 1);
  setenv("ZAZA_FONTS_DIR", "/nonexistent-zaza-fonts", 1);
  const std::string cats = "<c:cat><c:strRef><c:strCache>" + pts({"North", "South", "East", "West"}) + "</c:strCache></c:strRef></c:cat>";
  const std::string t = "<c:title><c:tx><c:rich><a:p><a:r><a:t>Sales</a:t></a:r></a:p></c:rich></c:tx></c:title>";
  const std::string legend = "<c:legend/>";
  struct Case {
    std::string type, name;
  };
  for (const Case& c : {Case{"barChart", "chart-column.png"}, {"lineChart", "chart-line.png"}, {"pieChart", "chart-pie.png"}}) {
    // The colour scheme is read without the theme elements that normally enclose it. The accents
    // are given here so that the golden images do not hang on the defaults.
    const ChartTheme office = chartml::chart_theme(
        "<a:clrScheme><a:accent1><a:srgbClr val=\"4472C4\"/></a:accent1><a:accent2><a:srgbClr val=\"ED7D31\"/>"
        "</a:accent2><a:accent3><a:srgbClr val=\"A5A5A5\"/></a:accent3><a:accent4><a:srgbClr val=\"FFC000\"/>"
        "</a:accent4></a:clrScheme>");
    // Written out by hand because the legend has to follow the plot area, a place chart_xml has no
    // argument for.
    auto spec = parse_chart("<c:chartSpace><c:chart>" + t + "<c:plotArea><c:" + c.type + ">" +
                      ser({"10", "40", "25", "5"}, cats, "2025") + ser({"20", "30", "15", "35"}, cats, "2026") + "</c:" +
                      c.type + "></c:plotArea>" + legend + "</c:chart></c:chartSpace>", office);
    ASSERT_TRUE(spec);
    // The raster has the same 900 by 600 size as the area the chart is painted into, so nothing is
    // scaled.
    auto r = docx::render_blocks_at(render(*spec, 0, 0, 900, 600), 900, 600);
    ASSERT_TRUE(r);
    // A fatal check inside this helper returns from the helper only, so the remaining chart types
    // are still compared.
    golden::check(*r, c.name);
  }
}
