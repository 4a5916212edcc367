// Character and paragraph properties: layering with the complex-script twins, emptiness, the
// look-only copy, equality over change chains, and colour hex.
#include <gtest/gtest.h>

#include "vuzudizuv/doc/props.hpp"

namespace {

using namespace vuzudizuv_doc;

// The tests build small CharProps and ParaProps values, run one operation on them and compare the
// result with a hand-written one. In the overlay tests a layer is written over a base: fields the
// layer sets win, unset ones leave the base alone, and a plain value also drops the base's older
// complex-script twin unless the layer brings its own. The remaining tests cover the copy made by
// formatting(), the emptiness check, equality through nested change records and hex output.
TEST(CharPropsOverlay, ComplexScriptTwins) {
  struct Case {
    const char* name;
    CharProps base;
    CharProps layer;
    CharProps want;
  };
  // Fields the setter does not touch stay unset. A wanted value can therefore say that a twin is
  // gone, which is not the same as a twin set to false.
  auto cp = [](auto&& set) {
    CharProps c;
    set(c);
    return c;
  };
  const std::vector<Case> cases = {
      {"bold withdraws an older bold_cs", cp([](CharProps& c) { c.bold = false; c.bold_cs = true; }),
       cp([](CharProps& c) { c.bold = true; }), cp([](CharProps& c) { c.bold = true; })},
      {"bold with its own twin keeps it", cp([](CharProps& c) { c.bold = false; c.bold_cs = true; }),
       cp([](CharProps& c) { c.bold = true; c.bold_cs = false; }),
       cp([](CharProps& c) { c.bold = true; c.bold_cs = false; })},
      {"size withdraws size_cs", cp([](CharProps& c) { c.size = 10; c.size_cs = 14; }),
       cp([](CharProps& c) { c.size = 12; }), cp([](CharProps& c) { c.size = 12; })},
      {"italic withdraws italic_cs", cp([](CharProps& c) { c.italic_cs = true; }),
       cp([](CharProps& c) { c.italic = false; }), cp([](CharProps& c) { c.italic = false; })},
      {"an unrelated field leaves the twins", cp([](CharProps& c) { c.bold = true; c.bold_cs = false; c.size_cs = 9; }),
       cp([](CharProps& c) { c.font = "Arial"; }),
       cp([](CharProps& c) { c.bold = true; c.bold_cs = false; c.size_cs = 9; c.font = "Arial"; })},
      {"an empty layer changes nothing",
       cp([](CharProps& c) { c.bold = true; c.color = Color{Rgb{1, 2, 3}}; c.hyperlink = "#x"; c.ins = 2; }),
       CharProps{}, cp([](CharProps& c) { c.bold = true; c.color = Color{Rgb{1, 2, 3}}; c.hyperlink = "#x"; c.ins = 2; })},
      {"set false replaces true, content state layers too",
       cp([](CharProps& c) { c.vanish = true; c.del = 1; }), cp([](CharProps& c) { c.vanish = false; c.del = 4; }),
       cp([](CharProps& c) { c.vanish = false; c.del = 4; })},
  };
  for (const Case& c : cases) {
    CharProps got = c.base;
    got.overlay(c.layer);
    // Equality covers the whole object, so a leftover twin fails the case. In the first row,
    // bold=true over {bold=false, bold_cs=true} must leave bold_cs unset, not true.
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(CharPropsOverlay, ChangeIsCopiedDeep) {
  CharProps layer;
  layer.change.emplace(PropChange<CharProps>{CharProps{}, 3});
  layer.change->props.bold = true;
  CharProps base;
  // For character properties the change record travels with the layer, unlike in ParaProps, where
  // overlay leaves it out.
  base.overlay(layer);
  ASSERT_TRUE(base.change);
  layer.change->props.bold = false;  // the copy must not follow the original
  EXPECT_EQ(base.change->props.bold, true);
  EXPECT_EQ(base.change->revision, 3u);
}

TEST(ParaPropsOverlay, CompositesReplacedWhole) {
  ParaProps base;
  // tabs is optional, so an unset list and an empty list mean different things; the two layers
  // below try one each.
  base.tabs = std::vector<TabStop>{{72, TabKind::Left, TabLeader::None}};
  base.line = LineSpacing{LineRule::Exact, 14};
  base.num_change.emplace(NumChange{"1.", 0});

  ParaProps keep;  // tabs unset: kept
  ParaProps got = base;
  got.overlay(keep);
  EXPECT_EQ(got.tabs->size(), 1u);

  ParaProps clear;
  // A set but empty list replaces the single stop at 72, which is how a layer removes inherited
  // tabs.
  clear.tabs = std::vector<TabStop>{};
  clear.line = LineSpacing{LineRule::Auto, 1.15f};
  clear.change.emplace(PropChange<ParaProps>{});
  got = base;
  got.overlay(clear);
  EXPECT_TRUE(got.tabs && got.tabs->empty());
  EXPECT_EQ(got.line->rule, LineRule::Auto);
  EXPECT_FALSE(got.change) << "change records are not layered";
  // The base got its num_change before the overlay and must still have it, since the layer sets
  // none.
  EXPECT_TRUE(got.num_change);
}

TEST(CharProps, FormattingAndEmptiness) {
  CharProps run;
  run.style = "Strong";
  run.font = "Aptos";
  run.color = Color{Rgb{0xFF, 0, 0}};
  run.hyperlink = "https://example.invalid/";
  run.ins = 1;
  run.del = 2;
  run.change.emplace(PropChange<CharProps>{CharProps{}, 0});
  const CharProps look = run.formatting();
  EXPECT_EQ(look.style, "Strong");
  EXPECT_EQ(look.font, "Aptos");
  EXPECT_EQ(look.color, run.color);
  // These are optionals, so the test is for presence: a leftover ins holding 0 would fail too.
  EXPECT_FALSE(look.hyperlink || look.ins || look.del || look.change);

  CharProps state_only;
  state_only.hyperlink = "#a";
  // Index 0 is a real value and counts as set.
  state_only.ins = 0;
  EXPECT_FALSE(state_only.is_empty());
  EXPECT_TRUE(state_only.formatting().is_empty());

  CharProps change_only;
  change_only.change.emplace(PropChange<CharProps>{CharProps{}, 0});
  EXPECT_FALSE(change_only.is_empty()) << "a change record alone is not empty";
  EXPECT_TRUE(CharProps{}.is_empty());

  ParaProps para_change;
  para_change.change.emplace(PropChange<ParaProps>{});
  EXPECT_FALSE(para_change.is_empty());
  EXPECT_TRUE(ParaProps{}.is_empty());
}

TEST(CharProps, EqualityFollowsChangeChains) {
  // Nests two records, revision 1 and inside it revision 2, and puts the only difference in the
  // innermost props. A comparison that stopped at the outer record would call both variants equal.
  auto chained = [](bool deepest_bold) {
    CharProps c;
    c.change.emplace(PropChange<CharProps>{CharProps{}, 1});
    c.change->props.change.emplace(PropChange<CharProps>{CharProps{}, 2});
    c.change->props.change->props.bold = deepest_bold;
    return c;
  };
  EXPECT_EQ(chained(true), chained(true));
  EXPECT_NE(chained(true), chained(false));
  const CharProps copy = chained(true);
  CharProps other = copy;
  // Only the second-level revision changes, from 2 to 7. If the copy shared its chain, both
  // objects would change and still compare equal.
  other.change->props.change->revision = 7;
  EXPECT_NE(copy, other) << "a copy's chain is its own";
}

TEST(Rgb, Hex) {
  EXPECT_EQ((Rgb{255, 0, 0}).hex(), "FF0000");
  // 14 becomes 0E: each channel takes two digits, padded with a zero.
  EXPECT_EQ((Rgb{14, 40, 65}).hex(), "0E2841");
  EXPECT_EQ((Rgb{0xAB, 0xCD, 0xEF}).hex(), "ABCDEF");
}

}  // namespace
