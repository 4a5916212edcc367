// Equation trees: joining runs of equal formatting (and where that reaches), and finding the
// equation-number mark.
#include <gtest/gtest.h>

#include "vuzudizuv/doc/math.hpp"

namespace {

using namespace vuzudizuv_doc::math;
using vuzudizuv_doc::Rgb;

// Builds a default run with the text, then lets the callable change its formatting, so each case
// spells out only what differs.
MNode run_with(std::string text, auto&& set) {
  MRun r;
  r.text = std::move(text);
  set(r);
  return RunNode{std::move(r)};
}

// A run with default formatting, the neighbour against which a changed property must show up.
MNode run(std::string text) {
  return run_with(std::move(text), [](MRun&) {});
}

// Looks at the top level only. Any node that is not a run becomes "<node>", which keeps its place
// in the list visible.
std::vector<std::string> texts(const MList& nodes) {
  std::vector<std::string> out;
  for (const MNode& n : nodes) {
    if (const auto* r = std::get_if<RunNode>(&n)) out.push_back(r->run.text);
    else out.push_back("<node>");
  }
  return out;
}

// Neighbours join when their formatting is equal, except that a line break is judged by position.
// On the second run it prevents the join, even with the value 0, because set to 0 is not the same
// as unset. On the first run it does no harm and stays with the joined run.
TEST(MergeRuns, JoinsOnlyEqualFormatting) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    MList in;
    V want;
  };
  const std::vector<Case> cases = {
      {"default runs", {run("a"), run("b"), run("c")}, V{"abc"}},
      {"a line break starts a run", {run("a"), run_with("b", [](MRun& r) { r.line_break = 0; })}, V{"a", "b"}},
      {"the first run's break stays", {run_with("a", [](MRun& r) { r.line_break = 2; }), run("b")}, V{"ab"}},
      {"size set and unset", {run_with("x", [](MRun& r) { r.size = 12; }), run("y")}, V{"x", "y"}},
      {"equal sizes", {run_with("x", [](MRun& r) { r.size = 12; }), run_with("y", [](MRun& r) { r.size = 12; })}, V{"xy"}},
      {"style", {run_with("x", [](MRun& r) { r.sty = MathStyle::Plain; }), run("y")}, V{"x", "y"}},
      {"script", {run("x"), run_with("y", [](MRun& r) { r.scr = MathScript::Fraktur; })}, V{"x", "y"}},
      {"normal text", {run("x"), run_with("y", [](MRun& r) { r.normal_text = true; })}, V{"x", "y"}},
      {"literal", {run("x"), run_with("y", [](MRun& r) { r.literal = true; })}, V{"x", "y"}},
      {"colour", {run_with("x", [](MRun& r) { r.color = Rgb{1, 2, 3}; }), run_with("y", [](MRun& r) { r.color = Rgb{1, 2, 3}; })},
       V{"xy"}},
      {"font", {run_with("x", [](MRun& r) { r.font = "Cambria Math"; }), run("y")}, V{"x", "y"}},
      {"a node between", {run("a"), Box{}, run("b"), run("c")}, V{"a", "<node>", "bc"}},
      {"empty", {}, V{}},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(merge_runs(c.in)), c.want) << c.name;

  // The table compares texts alone, so the surviving break value needs this separate look at the
  // run.
  const MList joined = merge_runs({run_with("a", [](MRun& r) { r.line_break = 2; }), run("b")});
  EXPECT_EQ(std::get<RunNode>(joined[0]).run.line_break, 2);
}

TEST(MergeRuns, ReachesSixKindsOnly) {
  // The unmerged list and its merged form; putting them into every slot of a node shows which
  // slots the merge reaches.
  const MList two = {run("a"), run("b")};
  const MList one = {run("ab")};
  // Kinds whose lists are merged.
  const MList merged = merge_runs({Fraction{FractionKind::Stacked, two, two}, Scripts{ScriptKind::SubSup, two, two, two},
                                   Radical{false, two, two}, Nary{U'∑', std::nullopt, false, false, false, two, two, two},
                                   Delimiter{U'(', U')', std::nullopt, true, false, {two, two}}, Function{two, two}});
  // Whole nodes are compared, so the kind, the characters and the flags must come through the
  // merge unchanged too.
  EXPECT_EQ(merged[0], MNode(Fraction{FractionKind::Stacked, one, one}));
  EXPECT_EQ(merged[1], MNode(Scripts{ScriptKind::SubSup, one, one, one}));
  EXPECT_EQ(merged[2], MNode(Radical{false, one, one}));
  EXPECT_EQ(merged[3], MNode(Nary{U'∑', std::nullopt, false, false, false, one, one, one}));
  EXPECT_EQ(merged[4], MNode(Delimiter{U'(', U')', std::nullopt, true, false, {one, one}}));
  EXPECT_EQ(merged[5], MNode(Function{one, one}));

  // Kinds whose lists are left as they are.
  const MList kept = {Limit{false, two, two}, Accent{U'\u0302', two}, Bar{true, two}, Box{two}, GroupChar{U'⏟', false, two},
                      EqArray{{two}}, Matrix{{{two}}, {}}, Phantom{true, false, false, false, two},
                      BorderBox{false, false, false, false, false, false, false, false, two}};
  // The input equals the output, so the two inner runs are still apart: for these kinds the merge
  // does not go down into the lists.
  EXPECT_EQ(merge_runs(kept), kept);

  // Deeper: a fraction inside a delimiter inside a fraction.
  const MNode deep = Fraction{FractionKind::Linear, {Delimiter{{}, {}, {}, false, false, {{Fraction{FractionKind::Stacked, two, {}}}}}}, {}};
  // The merge has to pass through two nodes to get to the pair: numerator, delimiter argument,
  // numerator again. Only the innermost "a" and "b" change, into "ab".
  const MNode want = Fraction{FractionKind::Linear, {Delimiter{{}, {}, {}, false, false, {{Fraction{FractionKind::Stacked, one, {}}}}}}, {}};
  EXPECT_EQ(merge_runs({deep})[0], want);
}

// The mark may stand anywhere in the text of a run, and in any top-level run, not just the first.
// A literal run does not count, nor does one nested in a fraction.
TEST(NumberMark, TopLevelRunsOnly) {
  EXPECT_TRUE(has_number_mark({run("E=mc^2#")}));
  EXPECT_TRUE(has_number_mark({Box{}, run("#(1)")}));
  EXPECT_FALSE(has_number_mark({run_with("#", [](MRun& r) { r.literal = true; })}));
  EXPECT_FALSE(has_number_mark({Fraction{FractionKind::Stacked, {run("#")}, {}}}));
  EXPECT_FALSE(has_number_mark({}));
  EXPECT_FALSE(has_number_mark({run("x")}));
}

TEST(Math, DefaultsAndCopy) {
  Math m;
  EXPECT_TRUE(m.nodes.empty() && m.omml.empty() && !m.justification);
  m.nodes = {Fraction{FractionKind::Stacked, {run("1")}, {run("2")}}};
  m.extra = 7;
  Math copy = m;
  // Changes the copy in place, deep in its tree. If the nodes were shared, m would change with it
  // and the two would still compare equal.
  std::get<Fraction>(copy.nodes[0]).num[0] = run("3");
  EXPECT_NE(copy, m) << "a copy owns its tree";
  EXPECT_EQ(copy.extra, 7);
  const MRun fresh;
  EXPECT_EQ(fresh.scr, MathScript::Roman);
  // These start out unset, not zero, which the merge relies on to tell a break of 0 from no break.
  EXPECT_FALSE(fresh.sty || fresh.size || fresh.font || fresh.color || fresh.line_break);
}

}  // namespace
