// Office Math as linear text: the constructs, script positions, grouping, references and depth.
#include <gtest/gtest.h>

#include "docx/omml.hpp"

namespace docx_omml_test {

using namespace dadedi_zod::omml;

namespace {

// The text is inserted as raw XML, so a case may pass entities but must not pass a bare less-than
// sign.
std::string r(const std::string& t) { return "<m:r><m:t>" + t + "</m:t></m:r>"; }
std::string e(const std::string& inner) { return "<m:e>" + inner + "</m:e>"; }

}  // namespace

TEST(Omml, LinearForms) {
  struct Case {
    std::string xml;
    // Each expected segment pairs text with a position: 0 is the baseline, 1 is raised and -1 is
    // lowered.
    Segs want;
  };
  // A group gets parentheses only when it is longer than a single item: a+b over c becomes
  // (a+b)/c, while 1 over 2 stays 1/2. Degrees 3 and 4 have root signs of their own; another
  // degree is raised in front of the square root. Without properties the n-ary sign is an
  // integral, the accent a circumflex and the delimiters round brackets. Unknown entities and
  // surrogate references such as D800 are dropped.
  const std::vector<Case> cases = {
      {"<m:f><m:num>" + r("a+b") + "</m:num><m:den>" + r("c") + "</m:den></m:f>", {{"(a+b)/c", 0}}},
      {"<m:f><m:fPr><m:type m:val=\"lin\"/></m:fPr><m:num>" + r("1") + "</m:num><m:den>" + r("2") + "</m:den></m:f>",
       {{"1/2", 0}}},
      {"<m:sSup>" + e(r("x")) + "<m:sup>" + r("2") + "</m:sup></m:sSup>", {{"x", 0}, {"2", 1}}},
      {"<m:sSubSup>" + e(r("x")) + "<m:sub>" + r("i") + "</m:sub><m:sup>" + r("2") + "</m:sup></m:sSubSup>",
       {{"x", 0}, {"i", -1}, {"2", 1}}},
      {"<m:sPre><m:sub>" + r("k") + "</m:sub><m:sup>" + r("n") + "</m:sup>" + e(r("C")) + "</m:sPre>",
       {{"k", -1}, {"n", 1}, {"C", 0}}},
      {"<m:rad><m:deg>" + r("3") + "</m:deg>" + e(r("x")) + "</m:rad>", {{"\u221Bx", 0}}},
      {"<m:rad><m:deg>" + r("4") + "</m:deg>" + e(r("y")) + "</m:rad>", {{"\u221Cy", 0}}},
      {"<m:rad><m:deg>" + r("n") + "</m:deg>" + e(r("x+1")) + "</m:rad>", {{"n", 1}, {"\u221A(x+1)", 0}}},
      {"<m:rad><m:radPr><m:degHide m:val=\"1\"/></m:radPr><m:deg/>" + e(r("2")) + "</m:rad>", {{"\u221A2", 0}}},
      {"<m:d>" + e(r("x")) + "</m:d>", {{"(x)", 0}}},
      {"<m:d>" + e(r("a")) + e(r("b")) + "</m:d>", {{"(a\u2502b)", 0}}},
      {"<m:d><m:dPr><m:begChr m:val=\"[\"/><m:sepChr m:val=\";\"/><m:endChr m:val=\"}\"/></m:dPr>" + e(r("a")) +
           e(r("b")) + "</m:d>",
       {{"[a;b}", 0}}},
      {"<m:m><m:mr>" + e(r("a")) + e(r("b")) + "</m:mr><m:mr>" + e(r("c")) + e(r("d")) + "</m:mr></m:m>",
       {{"[a, b; c, d]", 0}}},
      {"<m:nary><m:naryPr><m:chr m:val=\"\u2211\"/></m:naryPr><m:sub>" + r("i=1") + "</m:sub><m:sup>" + r("n") +
           "</m:sup>" + e(r("i")) + "</m:nary>",
       {{"\u2211", 0}, {"i=1", -1}, {"n", 1}, {" i", 0}}},
      {"<m:nary><m:sub/><m:sup/>" + e(r("f")) + "</m:nary>", {{"\u222B f", 0}}},
      {"<m:func><m:fName>" + r("sin") + "</m:fName>" + e(r("x")) + "</m:func>", {{"sin\u2061 x", 0}}},
      {"<m:acc>" + e(r("a")) + "</m:acc>", {{"a\u0302", 0}}},
      {"<m:acc><m:accPr><m:chr m:val=\"\u0303\"/></m:accPr>" + e(r("a")) + "</m:acc>", {{"a\u0303", 0}}},
      {"<m:bar>" + e(r("z")) + "</m:bar>", {{"z\u0305", 0}}},
      {"<m:eqArr>" + e(r("a=1")) + e(r("b=2")) + "</m:eqArr>", {{"a=1 ; b=2", 0}}},
      {"<m:limLow>" + e(r("lim")) + "<m:lim>" + r("n\u2192\u221E") + "</m:lim></m:limLow>",
       {{"lim", 0}, {"n\u2192\u221E", -1}}},
      {"<m:limUpp>" + e(r("x")) + "<m:lim>" + r("k") + "</m:lim></m:limUpp>", {{"x", 0}, {"k", 1}}},
      {"<m:groupChr>" + e(r("abc")) + "</m:groupChr>", {{"abc\u23DF", 0}}},
      {"<m:r><m:rPr><m:sty m:val=\"p\"/></m:rPr><w:rPr><w:b/></w:rPr><m:t>a &lt; b</m:t></m:r>", {{"a < b", 0}}},
      {"<m:r><m:t>&#x1D465;&#65;&foo;&#xD800;</m:t></m:r>", {{"\U0001D465A", 0}}},
      {"<m:r><m:rPr><m:t>hidden</m:t></m:rPr></m:r>", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(linearize("<m:oMath>" + c.xml + "</m:oMath>"), c.want) << c.xml;
  }
}

TEST(Omml, ScriptsInsideGroupsTakeTheEnclosingPosition) {
  // A fraction in a superscript: everything inside is raised, parentheses included.
  const std::string f = "<m:f><m:num><m:sSub>" + e(r("a")) + "<m:sub>" + r("1") + "</m:sub></m:sSub></m:num><m:den>" +
                        r("2") + "</m:den></m:f>";
  // The 1 was a subscript inside the fraction, but under the superscript it takes position 1 like
  // its neighbours, so the whole fraction joins into one segment.
  EXPECT_EQ(linearize("<m:sSup>" + e(r("e")) + "<m:sup>" + f + "</m:sup></m:sSup>"), (Segs{{"e", 0}, {"(a1)/2", 1}}));
  // At the baseline the numerator's own positions stay.
  EXPECT_EQ(linearize(f), (Segs{{"(a", 0}, {"1", -1}, {")/2", 0}}));
  // A script inside a script takes the inner position; neighbours of one position join.
  EXPECT_EQ(linearize("<m:sSup>" + e(r("x")) + "<m:sup><m:sSub>" + e(r("y")) + "<m:sub>" + r("z") +
                      "</m:sub></m:sSub></m:sup></m:sSup>"),
            (Segs{{"x", 0}, {"y", 1}, {"z", -1}}));
}

TEST(Omml, MalformedAndDeepInput) {
  // What was read before the fault is kept.
  EXPECT_EQ(linearize("<m:oMath>" + r("ab") + "<m:r><m:t>c</m:x>" + r("d")), (Segs{{"abc", 0}}));
  // Here the input simply ends inside the text. The unfinished run is kept and joins the earlier
  // one.
  EXPECT_EQ(linearize("<m:oMath>" + r("ab") + "<m:r><m:t>cd"), (Segs{{"abcd", 0}}));

  // 70 nested elements go past the depth limit, so the x at the bottom is dropped while the parser
  // still has to find its way out through the 70 end tags.
  std::string deep;
  for (int i = 0; i < 70; ++i) deep += "<m:e>";
  deep += r("x");
  for (int i = 0; i < 70; ++i) deep += "</m:e>";
  EXPECT_NO_FATAL_FAILURE((void)linearize("<m:oMath>" + deep + "</m:oMath>"));
  // Text beside the too-deep part is still read, in order.
  EXPECT_EQ(linearize("<m:oMath>" + r("a") + deep + r("b") + "</m:oMath>"), (Segs{{"ab", 0}}));

  // None of the 100000 elements is closed. Recursing once for each could exhaust the stack, so
  // this checks that depth is capped; at most one segment may come back.
  std::string very_deep;
  for (int i = 0; i < 100000; ++i) very_deep += "<m:d>";
  EXPECT_LT(linearize(very_deep).size(), 2u);
}

TEST(Omml, Helpers) {
  Segs s;
  push(s, "a", 0);
  // Empty text must add nothing. A segment at position 1 here would stand between a and b and keep
  // them from joining.
  push(s, "", 1);
  push(s, "b", 0);
  push(s, "c", 1);
  EXPECT_EQ(s, (Segs{{"ab", 0}, {"c", 1}}));
  Segs g;
  grouped(g, Segs{{"x", 0}}, 0);
  EXPECT_EQ(g, (Segs{{"x", 0}}));
  // Two characters need parentheses where the single x did not. The result is appended to g and
  // joins the x, since both lie at position 0.
  grouped(g, Segs{{"\u03B1\u03B2", 0}}, 0);
  EXPECT_EQ(g, (Segs{{"x(\u03B1\u03B2)", 0}}));
  // The value comes back undecoded, and the w:val beside it is not mistaken for m:val.
  EXPECT_EQ(mval(" m:val=\"&amp;\" w:val=\"x\""), "&amp;");
  EXPECT_EQ(mval(" w:val=\"x\""), std::nullopt);
  // A delimiter whose begChr element exists but has no m:val. The two checks below show that this
  // and a missing element give the same empty result.
  const Node n{"m:d", "", {Node{"m:dPr", "", {Node{"m:begChr", "", {}, std::nullopt}}, std::nullopt}}, std::nullopt};
  EXPECT_EQ(prop_val(n.children, "m:dPr", "m:begChr"), std::nullopt);
  EXPECT_EQ(prop_val(n.children, "m:dPr", "m:endChr"), std::nullopt);
}

}  // namespace docx_omml_test
