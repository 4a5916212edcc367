// Equations as math markup: exact XML of runs and structures, display paragraphs, stored
// fragments (copied only when they are one whole m:oMath), equation numbers across a package, the
// depth cut, and the math settings.
#include <gtest/gtest.h>

#include <limits>

#include "util.hpp"

namespace vuzudizuv_docx_math_test {

namespace {

using namespace docx_test;
using vuzudizuv_docx::xml::W;
using namespace vuzudizuv_doc::math;
namespace wm = wr::math;

// Compares the equation writer's output with exact XML. Small helpers make both sides: r and nodes
// build the model, eq writes a whole equation into a fresh W, and r_xml and with_ctrl spell out
// the expected markup, where $C stands for this control-properties block. Most checks call the wm
// functions directly, without a package. Equation numbers depend on what comes earlier in the
// document, so that test writes a full package and looks into its parts.
constexpr std::string_view kCtrl =
    "<m:ctrlPr><w:rPr><w:rFonts w:ascii=\"Cambria Math\" w:hAnsi=\"Cambria Math\"/><w:i/></w:rPr></m:ctrlPr>";

std::string with_ctrl(std::string_view text) {
  std::string out(text);
  // Each search starts again from the front, which ends only because the replacement text contains
  // no $C itself.
  for (auto pos = out.find("$C"); pos != std::string::npos; pos = out.find("$C")) out.replace(pos, 2, kCtrl);
  return out;
}

MNode r(std::string text) {
  MRun run;
  run.text = std::move(text);
  return RunNode{std::move(run)};
}

// The text goes in without escaping, so callers may pass only characters that need none in XML.
// There is no m:rPr because a run with default settings writes none.
std::string r_xml(std::string_view text) {
  return "<m:r><w:rPr><w:rFonts w:ascii=\"Cambria Math\" w:hAnsi=\"Cambria Math\"/></w:rPr><m:t xml:space=\"preserve\">" +
         std::string(text) + "</m:t></m:r>";
}

// An equation has three possible sources, and the tests below show their order: a stored fragment
// if it passes the check, otherwise the nodes, and the linear text when the Math is empty.
std::string eq(const Math& m, bool display, std::string_view text = "") {
  W w;
  wm::write_equation(w, text, display, m);
  return w.out;
}

Math nodes(MList list) {
  Math m;
  m.nodes = std::move(list);
  return m;
}

TEST(DocxMath, RunsAndStructures) {
  EXPECT_EQ(eq(nodes({r("x")}), false), "<m:oMath>" + r_xml("x") + "</m:oMath>");

  MRun styled;
  styled.text = "Ab";
  styled.font = "Arial";
  styled.normal_text = true;
  styled.literal = true;
  styled.scr = MathScript::DoubleStruck;
  styled.sty = MathStyle::BoldItalic;
  styled.line_break = 3;
  styled.color = vuzudizuv_doc::Rgb{0xAA, 0, 0x11};
  // Sizes are given in points and written in half-points, so 11 becomes 22.
  styled.size = 11;
  MRun sized = styled;
  // Zero is still a break: m:brk is written, only without alnAt. A run with no break, such as big,
  // leaves line_break unset.
  sized.line_break = 0;
  // Clearing this also changes the font in the output: the run still says Arial, but Cambria Math
  // is written, as only normal text keeps its own font.
  sized.normal_text = false;
  // Half a point would be 1 half-point; the writer raises it to its minimum of 2.
  sized.size = 0.5f;
  MRun big;
  big.text = "z";
  // 5000 points would be 10,000 half-points; the writer cuts it to 3276.
  big.size = 5000;
  EXPECT_EQ(eq(nodes({RunNode{styled}, RunNode{sized}, RunNode{big}}), false),
            "<m:oMath><m:r><m:rPr><m:lit/><m:nor/><m:scr m:val=\"double-struck\"/><m:sty m:val=\"bi\"/><m:brk m:alnAt=\"3\"/>"
            "</m:rPr><w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\"/><w:color w:val=\"AA0011\"/><w:sz w:val=\"22\"/>"
            "<w:szCs w:val=\"22\"/></w:rPr><m:t xml:space=\"preserve\">Ab</m:t></m:r>"
            "<m:r><m:rPr><m:lit/><m:scr m:val=\"double-struck\"/><m:sty m:val=\"bi\"/><m:brk/></m:rPr><w:rPr><w:rFonts "
            "w:ascii=\"Cambria Math\" w:hAnsi=\"Cambria Math\"/><w:color w:val=\"AA0011\"/><w:sz w:val=\"2\"/><w:szCs w:val=\"2\"/>"
            "</w:rPr><m:t xml:space=\"preserve\">Ab</m:t></m:r>"
            "<m:r><w:rPr><w:rFonts w:ascii=\"Cambria Math\" w:hAnsi=\"Cambria Math\"/><w:sz w:val=\"3276\"/>"
            "<w:szCs w:val=\"3276\"/></w:rPr><m:t xml:space=\"preserve\">z</m:t></m:r></m:oMath>");

  // These characters and grow are the format's defaults, so the expected m:dPr holds nothing but
  // the control properties. The empty second argument still gets its own m:e.
  Delimiter parens;
  parens.beg_chr = U'(';
  parens.end_chr = U')';
  parens.sep_chr = U'|';
  parens.grow = true;
  parens.args = {{r("a")}, {}};
  Delimiter bare = parens;
  // Having no separator differs from having the default one: it must be written as an empty
  // m:sepChr, or the default bar would apply. The closing bracket copied from parens is a default
  // and stays out.
  bare.sep_chr.reset();
  bare.beg_chr = U'[';
  bare.grow = false;
  bare.shape_match = true;
  bare.args = {{r("a")}};
  // The sum sign has to be written because it isn't the default operator, while the integral below
  // is and gets no m:chr. Hiding the lower limit adds a flag, but the empty m:sub element stays.
  Nary sum;
  sum.chr = U'∑';
  sum.sub_hide = true;
  sum.base = {r("i")};
  Nary integral;
  integral.chr = U'∫';
  integral.lim_loc = LimitLocation::SubSup;
  integral.grow = true;
  // The second row is one cell short and only one of two columns has an alignment. The writer pads
  // the row with an empty cell and centres the second column.
  Matrix m;
  m.rows = {{{r("a")}, {r("b")}}, {{r("c")}}};
  m.col_jc = {ColumnJc::Left};
  BorderBox box;
  box.hide_bot = true;
  box.strike_tlbr = true;
  Phantom ph;
  ph.zero_asc = true;

  const struct {
    MNode node;
    std::string out;
  } cases[] = {
      {Fraction{FractionKind::Skewed, {r("a")}, {r("b")}},
       "<m:f><m:fPr><m:type m:val=\"skw\"/>$C</m:fPr><m:num>" + r_xml("a") + "</m:num><m:den>" + r_xml("b") + "</m:den></m:f>"},
      {Fraction{FractionKind::Stacked, {}, {}}, "<m:f><m:fPr>$C</m:fPr><m:num/><m:den/></m:f>"},
      {Scripts{ScriptKind::Pre, {r("x")}, {r("1")}, {r("2")}},
       "<m:sPre><m:sPrePr>$C</m:sPrePr><m:sub>" + r_xml("1") + "</m:sub><m:sup>" + r_xml("2") + "</m:sup><m:e>" + r_xml("x") +
           "</m:e></m:sPre>"},
      {Scripts{ScriptKind::SubSup, {r("x")}, {r("i")}, {r("2")}},
       "<m:sSubSup><m:sSubSupPr>$C</m:sSubSupPr><m:e>" + r_xml("x") + "</m:e><m:sub>" + r_xml("i") + "</m:sub><m:sup>" +
           r_xml("2") + "</m:sup></m:sSubSup>"},
      {Radical{true, {}, {r("x")}}, "<m:rad><m:radPr><m:degHide m:val=\"1\"/>$C</m:radPr><m:deg/><m:e>" + r_xml("x") + "</m:e></m:rad>"},
      {sum, "<m:nary><m:naryPr><m:chr m:val=\"∑\"/><m:subHide m:val=\"1\"/>$C</m:naryPr><m:sub/><m:sup/><m:e>" + r_xml("i") +
                "</m:e></m:nary>"},
      {integral, "<m:nary><m:naryPr><m:limLoc m:val=\"subSup\"/><m:grow m:val=\"1\"/>$C</m:naryPr><m:sub/><m:sup/><m:e/></m:nary>"},
      {parens, "<m:d><m:dPr>$C</m:dPr><m:e>" + r_xml("a") + "</m:e><m:e/></m:d>"},
      {bare, "<m:d><m:dPr><m:begChr m:val=\"[\"/><m:sepChr m:val=\"\"/><m:grow m:val=\"0\"/><m:shp m:val=\"match\"/>$C</m:dPr><m:e>" +
                 r_xml("a") + "</m:e></m:d>"},
      {Function{{r("sin")}, {r("x")}},
       "<m:func><m:funcPr>$C</m:funcPr><m:fName>" + r_xml("sin") + "</m:fName><m:e>" + r_xml("x") + "</m:e></m:func>"},
      {Limit{true, {r("x")}, {r("n")}},
       "<m:limUpp><m:limUppPr>$C</m:limUppPr><m:e>" + r_xml("x") + "</m:e><m:lim>" + r_xml("n") + "</m:lim></m:limUpp>"},
      {Accent{U'\u0302', {}}, "<m:acc><m:accPr><m:chr m:val=\"\u0302\"/>$C</m:accPr><m:e/></m:acc>"},
      {Bar{false, {}}, "<m:bar><m:barPr><m:pos m:val=\"bot\"/>$C</m:barPr><m:e/></m:bar>"},
      {box, "<m:borderBox><m:borderBoxPr><m:hideBot m:val=\"1\"/><m:strikeTLBR m:val=\"1\"/>$C</m:borderBoxPr><m:e/></m:borderBox>"},
      {Box{}, "<m:box><m:boxPr>$C</m:boxPr><m:e/></m:box>"},
      {GroupChar{U'⏞', true, {}},
       "<m:groupChr><m:groupChrPr><m:chr m:val=\"⏞\"/><m:pos m:val=\"top\"/><m:vertJc m:val=\"bot\"/>$C</m:groupChrPr><m:e/>"
       "</m:groupChr>"},
      {EqArray{{{r("a#")}, {}}}, "<m:eqArr><m:eqArrPr><m:maxDist m:val=\"1\"/>$C</m:eqArrPr><m:e>" + r_xml("a#") + "</m:e><m:e/></m:eqArr>"},
      {m, "<m:m><m:mPr><m:mcs><m:mc><m:mcPr><m:count m:val=\"1\"/><m:mcJc m:val=\"left\"/></m:mcPr></m:mc><m:mc><m:mcPr>"
          "<m:count m:val=\"1\"/><m:mcJc m:val=\"center\"/></m:mcPr></m:mc></m:mcs>$C</m:mPr><m:mr><m:e>" + r_xml("a") +
              "</m:e><m:e>" + r_xml("b") + "</m:e></m:mr><m:mr><m:e>" + r_xml("c") + "</m:e><m:e/></m:mr></m:m>"},
      {Matrix{}, "<m:m><m:mPr><m:mcs><m:mc><m:mcPr><m:count m:val=\"1\"/><m:mcJc m:val=\"center\"/></m:mcPr></m:mc></m:mcs>$C"
                 "</m:mPr></m:m>"},
      {ph, "<m:phant><m:phantPr><m:show m:val=\"0\"/><m:zeroAsc m:val=\"1\"/>$C</m:phantPr><m:e/></m:phant>"},
  };
  for (const auto& c : cases) {
    W w;
    // This writes the node list without an m:oMath around it, so the expected strings begin at the
    // node's own element. The fresh W keeps one case's output out of the next.
    wm::arg_inner(w, {c.node}, 0);
    EXPECT_EQ(w.out, with_ctrl(c.out));
  }
}

TEST(DocxMath, WideMatricesArePaddedOnlyWithinBounds) {
  // Builds a matrix with one wide row over one-cell rows and returns how many empty cells the
  // writer added.
  auto written = [](std::size_t first_row, std::size_t rows) {
    Matrix m;
    m.rows.emplace_back(first_row, MList{r("x")});
    for (std::size_t i = 1; i < rows; ++i) m.rows.push_back({MList{r("y")}});
    W w;
    wm::arg_inner(w, {MNode(std::move(m))}, 0);
    std::size_t empty = 0;
    // The model's own cells all hold a run, so they never match this pattern and each hit is
    // padding.
    for (auto pos = w.out.find("<m:e/>"); pos != std::string::npos; pos = w.out.find("<m:e/>", pos + 1)) ++empty;
    return empty;
  };
  // The 299 short rows lack 299 cells each, which gives 89,401 added cells.
  EXPECT_EQ(written(300, 300), 299u * 299);  // 90,000 cells in all: every row is padded
  // Together the two cases bracket the bound without fixing its exact value: padding still happens
  // at 90,000 cells for 599 given ones and has stopped here.
  EXPECT_EQ(written(400, 301), 0u);          // 120,400 for 700 cells: rows keep their own cells
}

TEST(DocxMath, DisplayFragmentsAndLinearText) {
  Math left = nodes({r("x")});
  left.justification = MathJc::Left;
  EXPECT_EQ(eq(left, true), "<m:oMathPara><m:oMathParaPr><m:jc m:val=\"left\"/></m:oMathParaPr><m:oMath>" + r_xml("x") +
                                "</m:oMath></m:oMathPara>");
  // With no justification set, the whole m:oMathParaPr is left out, not written empty.
  EXPECT_EQ(eq(nodes({r("x")}), true), "<m:oMathPara><m:oMath>" + r_xml("x") + "</m:oMath></m:oMathPara>");

  // A stored fragment is copied only when it is one whole m:oMath element.
  const std::string good = "<m:oMath><m:r><m:t>y</m:t></m:r></m:oMath>";
  // None of these fragments declares a namespace, yet the m prefix passes and x does not, so the
  // check has to know the prefixes that are bound where the fragment will land.
  const struct {
    std::string omml;
    bool copied;
  } fragments[] = {
      {good, true},
      {"<m:oMath/>", true},
      {"<m:oMath><m:r><m:t>y</m:t></m:r>", false},                   // not closed
      {good + "<w:p/>", false},                                        // something after it
      {good + good, false},                                            // two equations
      {"<m:oMathPara><m:oMath/></m:oMathPara>", false},                // a paragraph, not an equation
      {"<m:oMath><x:y/></m:oMath>", false},                           // an undeclared prefix
      {"<m:r><m:t>y</m:t></m:r>", false},                              // not an equation
  };
  for (const auto& f : fragments) {
    // The fallback node says "n" and the fragments say "y" or nothing, so the output shows which
    // source was used.
    Math m = nodes({r("n")});
    m.omml = f.omml;
    const std::string out = eq(m, true);
    if (f.copied) EXPECT_EQ(out, "<m:oMathPara>" + f.omml + "</m:oMathPara>") << f.omml;
    else EXPECT_EQ(out, "<m:oMathPara><m:oMath>" + r_xml("n") + "</m:oMath></m:oMathPara>") << f.omml;
  }

  // With no nodes and no fragment, the linear text is parsed, and the slash becomes a fraction
  // with the default stacked type.
  EXPECT_EQ(eq(Math{}, false, "a/b"),
            with_ctrl("<m:oMath><m:f><m:fPr>$C</m:fPr><m:num>" + r_xml("a") + "</m:num><m:den>" + r_xml("b") +
                      "</m:den></m:f></m:oMath>"));
  // An equation with no content at all still gives an m:oMath element.
  EXPECT_EQ(eq(Math{}, false, ""), "<m:oMath></m:oMath>");

  // Deeper than 64 levels: the wrappers at the cut are written empty.
  MList deep{r("x")};
  // Each pass wraps the list so far in one more box, which leaves the run under 70 levels, beyond
  // the cut at 64.
  for (int i = 0; i < 70; ++i) deep = MList{MNode(Box{std::move(deep)})};
  const std::string d = eq(nodes(deep), false);
  // The open and close pair is the mark of the cut: an argument that is empty in the model is
  // written as a self-closed m:e, as in the cases above.
  EXPECT_NE(d.find("<m:e></m:e>"), std::string::npos);
  // The run lies below the cut, so its text must be gone.
  EXPECT_EQ(d.find("<m:t"), std::string::npos);
  // The equation uses the m and w prefixes without declaring them, so a wrapper has to bind them
  // before it can be parsed alone. The namespace names themselves don't matter here.
  EXPECT_EQ(wellformed("<r xmlns:m=\"m\" xmlns:w=\"w\">" + d + "</r>"), "");
}

TEST(DocxMath, NumbersRunOverThePackage) {
  // Makes a one-row equation array whose last run starts with "#", the mark after which the
  // equation number stands.
  auto numbered = [](std::string last) { return nodes({MNode(EqArray{{{r("a="), r(std::move(last))}}})}); };
  Document doc;
  ParaBuilder b;
  // The counter gives 1 to the first equation, skips the inline one, moves to 2 at the one with
  // its own (7), and so gives 3 to the fourth.
  b.obj(Equation{"", numbered("#"), true})
      .obj(Equation{"", numbered("#"), false})   // inline: not numbered
      .obj(Equation{"", numbered("#(7)"), true})  // carries its own number, still counts
      .obj(Equation{"", numbered("#"), true})
      .obj(Equation{"E=mc^2#", Math{}, true});  // parsed after numbering: keeps its bare "#"
  doc.body = {b.block()};
  // The indent is in points and written in twentieths, so 1 becomes the 20 expected in the
  // settings part below.
  doc.settings.math_props = MathPr{1, BrkBin::Repeat, BrkBinSub::PlusMinus, false};
  const Pkg pkg = write_ok(doc);
  for (const auto& problem : package_problems(pkg)) ADD_FAILURE() << problem;
  const auto p = parts(pkg);
  const std::string& body = p.at("word/document.xml");
  // Returns the markup of the array at zero-based index n. The pattern ends in a bracket so that
  // it doesn't match m:eqArrPr. It needs at least n + 1 arrays in the body and none nested, as the
  // slice ends at the first closing tag.
  auto number_at = [&](std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i <= n; ++i) pos = body.find("<m:eqArr>", pos + 1);
    const std::size_t end = body.find("</m:eqArr>", pos);
    return body.substr(pos, end - pos);
  };
  // The number replaces the "#" as a delimiter around "1". Its brackets are the default
  // parentheses, so only the empty separator has to be written.
  EXPECT_NE(number_at(0).find("<m:d><m:dPr><m:sepChr m:val=\"\"/>" + std::string(kCtrl) + "</m:dPr><m:e>" + r_xml("1") + "</m:e></m:d>"),
            std::string::npos)
      << number_at(0);
  EXPECT_EQ(number_at(1).find("<m:d>"), std::string::npos);
  EXPECT_EQ(number_at(2).find("<m:d>"), std::string::npos);
  // Getting 3 and not 2 shows that the equation with its own number used up a place in the count.
  EXPECT_NE(number_at(3).find(r_xml("3")), std::string::npos) << number_at(3);
  EXPECT_NE(number_at(4).find("<m:maxDist m:val=\"1\"/>"), std::string::npos);
  EXPECT_NE(number_at(4).find(r_xml("#")), std::string::npos);
  // The pattern runs from the end of w:compat to the end of the settings, which also fixes where
  // m:mathPr stands: straight after w:compat and last.
  EXPECT_NE(p.at("word/settings.xml").find("</w:compat><m:mathPr><m:brkBin m:val=\"repeat\"/><m:brkBinSub m:val=\"+-\"/>"
                                           "<m:wrapIndent m:val=\"20\"/></m:mathPr></w:settings>"),
            std::string::npos);

  // The indent is limited and optional. 2000 points would be 40,000 twentieths and is cut to
  // 31,680, a NaN falls back to 1440, and with wrapRight set no indent is written, so the 5 in the
  // last case never appears.
  const struct {
    MathPr pr;
    std::string out;
  } settings[] = {
      {MathPr{2000, BrkBin::Before, BrkBinSub::MinusMinus, false}, "<m:brkBin m:val=\"before\"/><m:brkBinSub m:val=\"--\"/><m:wrapIndent m:val=\"31680\"/>"},
      {MathPr{std::numeric_limits<float>::quiet_NaN(), BrkBin::After, BrkBinSub::MinusPlus, false},
       "<m:brkBin m:val=\"after\"/><m:brkBinSub m:val=\"-+\"/><m:wrapIndent m:val=\"1440\"/>"},
      {MathPr{5, BrkBin::After, BrkBinSub::MinusPlus, true}, "<m:brkBin m:val=\"after\"/><m:brkBinSub m:val=\"-+\"/><m:wrapRight/>"},
  };
  for (const auto& c : settings) {
    W w;
    wm::math_pr(w, c.pr);
    EXPECT_EQ(w.out, "<m:mathPr>" + c.out + "</m:mathPr>");
  }
}

}  // namespace

}  // namespace vuzudizuv_docx_math_test
