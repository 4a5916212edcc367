// The style sheet: based-on chains, paragraph style layers with tab merging, the run cascade with
// its defaults and clamps, and the built-in sheet of a new document.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "vuzudizuv/doc/resolve.hpp"
#include "vuzudizuv/doc/styles.hpp"

namespace {

using namespace vuzudizuv_doc;
using resolve::resolve_char;
using resolve::resolve_char_in;
using resolve::ResolvedChar;

// The tests build small style sheets by hand, or take the built-in one, and check the way from a
// style id to final properties. A based-on chain is listed root first, so that styles nearer the
// requested one are laid over their ancestors. On top of the sheet's defaults come an optional
// outer layer, the paragraph style, the character style and the run's direct formatting;
// ResolvedChar::from then fills the gaps and clamps the numbers. The last tests hold the built-in
// sheet against tables of expected values, where order matters.
Style style(std::string id, std::optional<std::string> based_on, StyleKind kind = StyleKind::Paragraph) {
  Style s;
  s.id = std::move(id);
  s.name = s.id;
  s.based_on = std::move(based_on);
  s.kind = kind;
  return s;
}

// Copies the ids out, so chains compare by content and the result does not depend on the sheet
// staying alive.
std::vector<std::string> ids(const std::vector<const Style*>& chain) {
  std::vector<std::string> out;
  for (const Style* s : chain) out.push_back(s->id);
  return out;
}

TEST(StyleChain, Cases) {
  StyleSheet sheet;
  // A and B form a loop, E is its own parent and C names a parent that does not exist. These are
  // the ways a walk up the chain can go wrong.
  sheet.styles = {style("A", "B"), style("B", "A"), style("C", "Missing"), style("D", std::nullopt),
                  style("E", "E"), style("A", std::nullopt)};  // a second "A" is never found
  using V = std::vector<std::string>;
  // From A the walk goes to B, whose parent A has been seen already, so it stops. Listed root
  // first, that gives B, A.
  EXPECT_EQ(ids(sheet.chain("A")), (V{"B", "A"})) << "a loop stops at the first repeated id";
  EXPECT_EQ(ids(sheet.chain("B")), (V{"A", "B"}));
  // A missing parent ends the walk but keeps the styles found so far.
  EXPECT_EQ(ids(sheet.chain("C")), (V{"C"}));
  EXPECT_EQ(ids(sheet.chain("D")), (V{"D"}));
  EXPECT_EQ(ids(sheet.chain("E")), (V{"E"}));
  EXPECT_TRUE(sheet.chain("Nope").empty());
  EXPECT_TRUE(sheet.chain("a").empty()) << "ids are case-sensitive";

  // 40 styles in a line: the 32 nearest to the requested one are kept, the root side is lost.
  StyleSheet line;
  // S0 gets no parent and every later style is based on the one before it, so S39 has 39
  // ancestors.
  for (int i = 0; i < 40; ++i) line.styles.push_back(style("S" + std::to_string(i), i ? std::optional("S" + std::to_string(i - 1)) : std::nullopt));
  const auto chain = ids(line.chain("S39"));
  ASSERT_EQ(chain.size(), 32u);
  // With 32 styles kept and S39 the last, the first is 39 - 31 = 8.
  EXPECT_EQ(chain.front(), "S8");
  EXPECT_EQ(chain.back(), "S39");

  EXPECT_EQ(ids(StyleSheet::builtin().chain("TOCHeading")), (V{"Normal", "Heading1", "TOCHeading"}));
  ASSERT_NE(sheet.get_mut("A"), nullptr);
  // get_mut gives a pointer to the element inside the sheet, so a change made through it alters
  // the sheet. Of the two styles called A it finds the first.
  EXPECT_EQ(sheet.get_mut("A"), &sheet.styles[0]);
}

TEST(StyleLayers, TabsMergeWithoutSorting) {
  auto tabs = [](std::vector<float> positions, TabKind kind = TabKind::Left) {
    std::vector<TabStop> out;
    for (float p : positions) out.push_back(TabStop{p, kind, TabLeader::None});
    return out;
  };
  StyleSheet sheet;
  Style base = style("Base", std::nullopt);
  // 72.3 lies close to the child's 72 without being equal, to show that stops count as the same
  // position within a small tolerance.
  base.ppr.tabs = tabs({72.3f, 200});
  base.ppr.keep_next = true;
  base.rpr.bold = true;
  Style child = style("Child", "Base");
  child.ppr.tabs = tabs({72, 144});
  // Set on purpose, so the check that the merged result carries no style id has something to
  // catch.
  child.ppr.style = "Child";
  Style plain = style("Plain", "Base");
  plain.ppr.spacing_after = 3;
  // It has a tab of its own at 1 but is a character style. Asked for by id, it must add nothing
  // while its paragraph parent Base still counts.
  Style character = style("Char", "Base", StyleKind::Character);
  character.ppr.tabs = tabs({1});
  Style clears = style("Clears", "Base");
  clears.ppr.tabs = tabs({200}, TabKind::Clear);
  sheet.styles = {base, child, plain, character, clears};

  // Starts from empty properties, so the tabs come from the chain alone. It dereferences tabs, so
  // use it only for ids whose chain sets some.
  auto positions = [&](std::string_view id) {
    std::vector<float> out;
    const auto [ppr, rpr] = styles::para_style_props_over(sheet, id, ParaProps{}, CharProps{});
    EXPECT_FALSE(ppr.style) << id;
    for (const TabStop& t : *ppr.tabs) out.push_back(t.pos);
    return out;
  };
  // The inherited list is {72.3, 200}. The child's 72 removes 72.3, 200 stays where it is, and 72
  // and 144 are appended, giving {200, 72, 144}. Code that needs stops in ascending order has to
  // sort them itself.
  EXPECT_EQ(positions("Child"), (std::vector<float>{200, 72, 144})) << "72.3 gives way to 72, 200 survives first";
  EXPECT_EQ(positions("Plain"), (std::vector<float>{72.3f, 200})) << "a style without tabs keeps the inherited list";
  EXPECT_EQ(positions("Char"), (std::vector<float>{72.3f, 200})) << "character styles are skipped";
  // The clear stop takes the place of the inherited 200 and stays in the list. Only positions are
  // compared here, so the list looks the same as Base's.
  EXPECT_EQ(positions("Clears"), (std::vector<float>{72.3f, 200})) << "a clear stop replaces the inherited one like any other";

  // Fields other than tabs are layered one by one: keep_next comes down from Base, spacing_after
  // from Plain itself, and the run properties of the chain are returned beside them.
  const auto [ppr, rpr] = styles::para_style_props_over(sheet, "Plain", ParaProps{}, CharProps{});
  EXPECT_EQ(ppr.keep_next, true);
  EXPECT_EQ(ppr.spacing_after, 3);
  EXPECT_EQ(rpr.bold, true);
}

TEST(Resolve, EmptySheetDefaults) {
  // No layer sets anything here, so these values are the resolver's own fallbacks. The size of 11
  // differs from the built-in sheet's default of 12, which tells the two sources apart.
  const ResolvedChar r = resolve_char(StyleSheet::empty(), std::nullopt, CharProps{});
  EXPECT_EQ(r.font, "Aptos");
  EXPECT_EQ(r.font_cs, "Aptos");
  EXPECT_EQ(r.size, 11);
  EXPECT_EQ(r.size_cs, 11);
  EXPECT_EQ(r.scale, 100);
  EXPECT_EQ(r.spacing, 0);
  EXPECT_EQ(r.position, 0);
  EXPECT_TRUE(r.color.is_auto());
  EXPECT_FALSE(r.highlight || r.border || r.shading || r.hyperlink || r.lang || r.change);
  EXPECT_FALSE(r.bold || r.italic || r.bold_cs || r.italic_cs || r.caps || r.vanish || r.rtl || r.cs);
  EXPECT_EQ(r.underline, Underline::None);
  EXPECT_EQ(r.vert_align, VertAlign::Baseline);
}

TEST(Resolve, FromClampsAndMaps) {
  struct Case {
    const char* name;
    CharProps in;
    // Each case looks at different fields of the result, so it brings its own check instead of a
    // full expected value.
    std::function<void(const ResolvedChar&)> check;
  };
  auto with = [](auto&& set) {
    CharProps c;
    set(c);
    return c;
  };
  // These cases call from directly, without a sheet. Numbers are pulled to the nearest limit: size
  // 2000 becomes 1638, scale 0 becomes 1, spacing -500 becomes -100 and position 1e9 becomes 800.
  // NaN has no nearest limit and takes the default 11. Values that mean nothing to draw, such as
  // Highlight::None or a border without width, end up unset, so users of the result only need to
  // test for presence.
  const std::vector<Case> cases = {
      {"size above the range", with([](CharProps& c) { c.size = 2000; }),
       [](const ResolvedChar& r) { EXPECT_EQ(r.size, 1638); EXPECT_EQ(r.size_cs, 1638); }},
      {"size NaN takes the default", with([](CharProps& c) { c.size = std::nanf(""); }),
       [](const ResolvedChar& r) { EXPECT_EQ(r.size, 11); }},
      {"scale 0", with([](CharProps& c) { c.scale = 0; }), [](const ResolvedChar& r) { EXPECT_EQ(r.scale, 1); }},
      {"spacing and position", with([](CharProps& c) { c.spacing = -500; c.position = 1e9f; }),
       [](const ResolvedChar& r) { EXPECT_EQ(r.spacing, -100); EXPECT_EQ(r.position, 800); }},
      {"highlight none", with([](CharProps& c) { c.highlight = Highlight::None; }),
       [](const ResolvedChar& r) { EXPECT_FALSE(r.highlight); }},
      {"highlight dark cyan", with([](CharProps& c) { c.highlight = Highlight::DarkCyan; }),
       [](const ResolvedChar& r) { EXPECT_EQ(r.highlight->hex(), "008080"); }},
      {"highlight light gray", with([](CharProps& c) { c.highlight = Highlight::LightGray; }),
       [](const ResolvedChar& r) { EXPECT_EQ(r.highlight->hex(), "C0C0C0"); }},
      {"highlight white", with([](CharProps& c) { c.highlight = Highlight::White; }),
       [](const ResolvedChar& r) { EXPECT_EQ(r.highlight->hex(), "FFFFFF"); }},
      {"a nil border is none", with([](CharProps& c) { c.border = Border{Rgb{}, 1, 0, BorderStyle::Nil}; }),
       [](const ResolvedChar& r) { EXPECT_FALSE(r.border); }},
      {"a border without width is none", with([](CharProps& c) { c.border = Border{Rgb{}, 0, 0, BorderStyle::Single}; }),
       [](const ResolvedChar& r) { EXPECT_FALSE(r.border); }},
      {"a real border", with([](CharProps& c) { c.border = Border{Rgb{}, 0.5f, 0, BorderStyle::Single}; }),
       [](const ResolvedChar& r) { EXPECT_TRUE(r.border); }},
      {"twins follow their Latin values", with([](CharProps& c) { c.size = 14; c.bold = true; c.italic = true; c.font = "Arial"; }),
       [](const ResolvedChar& r) {
         // The input sets no twin at all, so each one is filled from its plain counterpart.
         EXPECT_EQ(r.size_cs, 14);
         EXPECT_TRUE(r.bold_cs && r.italic_cs);
         EXPECT_EQ(r.font_cs, "Arial");
       }},
      {"change gives its revision", with([](CharProps& c) { c.change.emplace(PropChange<CharProps>{CharProps{}, 5}); }),
       [](const ResolvedChar& r) { EXPECT_EQ(r.change, 5u); }},
  };
  for (const Case& c : cases) {
    // The checks run inside lambdas that do not know the case, so the trace puts its name into any
    // failure message.
    SCOPED_TRACE(c.name);
    c.check(ResolvedChar::from(c.in));
  }
}

TEST(Resolve, Cascade) {
  const StyleSheet builtin = StyleSheet::builtin();
  ResolvedChar r = resolve_char(builtin, std::nullopt, CharProps{});
  // The 12 comes from the sheet's run defaults, which lie above the fallback of 11.
  EXPECT_EQ(r.size, 12);
  EXPECT_EQ(r.font, "Aptos");
  EXPECT_EQ(r.lang, "en-US");

  r = resolve_char(builtin, "Heading1", CharProps{});
  EXPECT_EQ(r.font, "Aptos Display");
  EXPECT_EQ(r.size, 20);
  EXPECT_EQ(r.color.rgb->hex(), "0F4761");
  EXPECT_FALSE(r.bold);
  EXPECT_TRUE(resolve_char(builtin, "Heading4", CharProps{}).italic);
  EXPECT_FALSE(resolve_char(builtin, "Heading5", CharProps{}).italic);
  EXPECT_EQ(resolve_char(builtin, "NoSuchStyle", CharProps{}).size, 12) << "an unknown style adds no layer";

  // No built-in style sets size_cs, so it resolves to the size everywhere.
  for (const Style& s : builtin.styles) {
    // Character and table styles are passed as paragraph styles here too. The equality must hold
    // whether or not such a style contributes a layer.
    const ResolvedChar x = resolve_char(builtin, s.id, CharProps{});
    EXPECT_EQ(x.size_cs, x.size) << s.id;
  }

  // Character style bold, direct formatting not bold.
  CharProps run;
  run.style = "Strong";
  // Direct formatting lies above the character style, so false here beats the bold from Strong.
  // With no twin set in any layer, bold_cs follows to false.
  run.bold = false;
  r = resolve_char(builtin, std::nullopt, run);
  EXPECT_FALSE(r.bold);
  EXPECT_FALSE(r.bold_cs);
  // A twin set directly stands by itself: bold_cs becomes true while bold stays false.
  run.bold_cs = true;
  EXPECT_TRUE(resolve_char(builtin, std::nullopt, run).bold_cs);
  run = CharProps{};
  run.style = "Strong";
  // Confirms that Strong does set bold. Otherwise the false results above would also pass if the
  // style were never applied.
  EXPECT_TRUE(resolve_char(builtin, std::nullopt, run).bold);

  // A character style that names a paragraph style contributes its run properties; a table style
  // in the chain does not.
  StyleSheet sheet = StyleSheet::empty();
  Style para_root = style("ParaRoot", std::nullopt);
  para_root.rpr.font = "Cambria";
  // Its size of 30 must not reach the run, yet its parent must. Skipping a table style leaves out
  // its own layer without cutting the chain: the font still arrives from ParaRoot, and the size
  // falls back to 11.
  Style table_mid = style("TableMid", "ParaRoot", StyleKind::Table);
  table_mid.rpr.size = 30;
  Style character = style("Char", "TableMid", StyleKind::Character);
  character.rpr.italic = true;
  sheet.styles = {para_root, table_mid, character};
  run = CharProps{};
  run.style = "Char";
  r = resolve_char(sheet, std::nullopt, run);
  EXPECT_EQ(r.font, "Cambria");
  EXPECT_EQ(r.size, 11);
  EXPECT_TRUE(r.italic);
}

TEST(Resolve, LaterLatinValueWithdrawsOlderTwin) {
  StyleSheet sheet = StyleSheet::empty();
  sheet.run_defaults.size = 10;
  sheet.run_defaults.size_cs = 14;
  sheet.run_defaults.bold_cs = true;
  Style big = style("Big", std::nullopt);
  // Sets the size without a twin, so laying this style over the defaults withdraws their size_cs
  // of 14. The gap is then filled from the new size, 12. In the same way bold=false removes the
  // default bold_cs=true.
  big.rpr.size = 12;
  big.rpr.bold = false;
  sheet.styles = {big};
  ResolvedChar r = resolve_char(sheet, "Big", CharProps{});
  EXPECT_EQ(r.size_cs, 12);
  EXPECT_FALSE(r.bold_cs);
  // An unknown style adds no layer, so nothing withdraws the twins and the defaults' 14 and true
  // survive.
  r = resolve_char(sheet, "Other", CharProps{});
  EXPECT_EQ(r.size_cs, 14);
  EXPECT_TRUE(r.bold_cs);
}

TEST(Resolve, OuterLayerSitsAboveTheDefaults) {
  const StyleSheet builtin = StyleSheet::builtin();
  CharProps outer;
  outer.font = "Times New Roman";
  outer.style = "Strong";  // ignored
  outer.size = 9;
  // The outer size 9 beats the sheet default of 12. Strong is not applied, as the bold check below
  // shows, because only the outer layer's formatting counts and not the style it names.
  ResolvedChar r = resolve_char_in(builtin, std::nullopt, &outer, CharProps{});
  EXPECT_EQ(r.font, "Times New Roman");
  EXPECT_EQ(r.size, 9);
  EXPECT_FALSE(r.bold);
  r = resolve_char_in(builtin, "Heading1", &outer, CharProps{});
  EXPECT_EQ(r.font, "Aptos Display") << "the paragraph style lies above the outer layer";
  // Heading1 sets both font and size, so neither outer value shows through: 20 wins over 9.
  EXPECT_EQ(r.size, 20);
}

// One expected style in plain types; the comparing loop turns the markers for none into empty
// optionals and compares q with q_format.
struct StyleRow {
  const char* id;
  const char* name;
  StyleKind kind;
  const char* parent;  // nullptr: none
  int priority;        // -1: none
  bool q;
};

TEST(BuiltinStyles, TheFiftyFourInOrder) {
  using K = StyleKind;
  const char* dpf = "DefaultParagraphFont";
  // Row i is compared with style i, so a style added to the built-in sheet needs its row at the
  // same place here, and both counts below must change. The order does not follow priority: Title
  // with 10 comes after Heading9 with 18. Names are not always derived from ids either:
  // TableNormal is called "Normal Table", and the accent tables have an en dash in their names.
  std::vector<StyleRow> want = {
      {"Normal", "Normal", K::Paragraph, nullptr, 0, true},
      {"DefaultParagraphFont", "Default Paragraph Font", K::Character, nullptr, 1, false},
      {"NoSpacing", "No Spacing", K::Paragraph, "Normal", 1, true},
      {"Heading1", "Heading 1", K::Paragraph, "Normal", 10, true},
      {"Heading2", "Heading 2", K::Paragraph, "Normal", 11, true},
      {"Heading3", "Heading 3", K::Paragraph, "Normal", 12, true},
      {"Heading4", "Heading 4", K::Paragraph, "Normal", 13, false},
      {"Heading5", "Heading 5", K::Paragraph, "Normal", 14, false},
      {"Heading6", "Heading 6", K::Paragraph, "Normal", 15, false},
      {"Heading7", "Heading 7", K::Paragraph, "Normal", 16, false},
      {"Heading8", "Heading 8", K::Paragraph, "Normal", 17, false},
      {"Heading9", "Heading 9", K::Paragraph, "Normal", 18, false},
      {"Title", "Title", K::Paragraph, "Normal", 10, true},
      {"Subtitle", "Subtitle", K::Paragraph, "Normal", 11, true},
      {"SubtleEmphasis", "Subtle Emphasis", K::Character, dpf, 19, true},
      {"Emphasis", "Emphasis", K::Character, dpf, 20, true},
      {"IntenseEmphasis", "Intense Emphasis", K::Character, dpf, 21, true},
      {"Strong", "Strong", K::Character, dpf, 22, true},
      {"Quote", "Quote", K::Paragraph, "Normal", 29, true},
      {"IntenseQuote", "Intense Quote", K::Paragraph, "Normal", 30, true},
      {"SubtleReference", "Subtle Reference", K::Character, dpf, 31, true},
      {"IntenseReference", "Intense Reference", K::Character, dpf, 32, true},
      {"BookTitle", "Book Title", K::Character, dpf, 33, true},
      {"ListParagraph", "List Paragraph", K::Paragraph, "Normal", 34, true},
      {"Hyperlink", "Hyperlink", K::Character, dpf, 99, false},
      {"Caption", "Caption", K::Paragraph, "Normal", 35, false},
      {"Header", "Header", K::Paragraph, "Normal", 99, false},
      {"Footer", "Footer", K::Paragraph, "Normal", 99, false},
      {"FootnoteText", "Footnote Text", K::Paragraph, "Normal", 99, false},
      {"FootnoteReference", "Footnote Reference", K::Character, dpf, 99, false},
      {"EndnoteText", "Endnote Text", K::Paragraph, "Normal", 99, false},
      {"EndnoteReference", "Endnote Reference", K::Character, dpf, 99, false},
      {"TOCHeading", "TOC Heading", K::Paragraph, "Heading1", 39, false},
      {"TOC1", "TOC 1", K::Paragraph, "Normal", 39, false},
      {"TOC2", "TOC 2", K::Paragraph, "Normal", 39, false},
      {"TOC3", "TOC 3", K::Paragraph, "Normal", 39, false},
      {"TOC4", "TOC 4", K::Paragraph, "Normal", 39, false},
      {"TOC5", "TOC 5", K::Paragraph, "Normal", 39, false},
      {"TOC6", "TOC 6", K::Paragraph, "Normal", 39, false},
      {"TOC7", "TOC 7", K::Paragraph, "Normal", 39, false},
      {"TOC8", "TOC 8", K::Paragraph, "Normal", 39, false},
      {"TOC9", "TOC 9", K::Paragraph, "Normal", 39, false},
      {"TableGrid", "Table Grid", K::Table, nullptr, 59, false},
      {"TableNormal", "Normal Table", K::Table, nullptr, -1, false},
      {"PlainTable1", "Plain Table 1", K::Table, "TableNormal", 60, false},
      {"GridTable1Light", "Grid Table 1 Light", K::Table, "TableNormal", 60, false},
      {"GridTable4AccentBlue", "Grid Table 4 \u2013 Blue", K::Table, "TableNormal", 60, false},
      {"ListTable3AccentBlue", "List Table 3 \u2013 Blue", K::Table, "TableNormal", 60, false},
      {"GridTable4AccentOrange", "Grid Table 4 \u2013 Orange", K::Table, "TableNormal", 60, false},
      {"ListTable3AccentOrange", "List Table 3 \u2013 Orange", K::Table, "TableNormal", 60, false},
      {"GridTable4AccentGreen", "Grid Table 4 \u2013 Green", K::Table, "TableNormal", 60, false},
      {"ListTable3AccentGreen", "List Table 3 \u2013 Green", K::Table, "TableNormal", 60, false},
      {"GridTable4AccentPurple", "Grid Table 4 \u2013 Purple", K::Table, "TableNormal", 60, false},
      {"ListTable3AccentPurple", "List Table 3 \u2013 Purple", K::Table, "TableNormal", 60, false},
  };
  const StyleSheet sheet = StyleSheet::builtin();
  // Both counts are fatal checks because the loop indexes the two lists together and would run
  // past the shorter one.
  ASSERT_EQ(sheet.styles.size(), 54u);
  ASSERT_EQ(want.size(), 54u);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Style& s = sheet.styles[i];
    const StyleRow& w = want[i];
    SCOPED_TRACE(w.id);
    // Lookup by id finds the first match only, so a second style with the same id could never be
    // reached.
    EXPECT_TRUE(seen.insert(s.id).second) << "duplicate id";
    EXPECT_EQ(s.id, w.id);
    EXPECT_EQ(s.name, w.name);
    EXPECT_EQ(s.kind, w.kind);
    // The null test has to come first, since a std::string must not be built from a null pointer.
    EXPECT_EQ(s.based_on, w.parent ? std::optional<std::string>(w.parent) : std::nullopt);
    // Priority 0, as Normal has, is a real value and differs from none, so only negative numbers
    // become nullopt.
    EXPECT_EQ(s.ui_priority, w.priority < 0 ? std::nullopt : std::optional<std::uint32_t>(w.priority));
    EXPECT_EQ(s.q_format, w.q);
    EXPECT_TRUE(s.builtin);
    EXPECT_EQ(s.semi_hidden, s.id == "DefaultParagraphFont" || s.id == "TableNormal");
    // TableGrid has parts although it has no parent; TableNormal is the only table style without
    // them.
    const bool has_parts = s.kind == K::Table && s.id != "TableNormal";
    EXPECT_EQ(s.table_parts.has_value(), has_parts);
  }
}

TEST(BuiltinStyles, Properties) {
  const StyleSheet sheet = StyleSheet::builtin();
  EXPECT_EQ(sheet.run_defaults.font, "Aptos");
  EXPECT_EQ(sheet.run_defaults.lang, "en-US");
  EXPECT_EQ(sheet.run_defaults.size, 12);
  // An unset optional never equals a value, so this demands that kern is present and 0.
  EXPECT_EQ(sheet.run_defaults.kern, 0);
  EXPECT_EQ(sheet.para_defaults.spacing_before, 0);
  EXPECT_EQ(sheet.para_defaults.spacing_after, 8);
  EXPECT_EQ(sheet.para_defaults.line, (LineSpacing{LineRule::Auto, 1.15f}));
  EXPECT_EQ(sheet.para_defaults.widow_control, true);

  struct Heading {
    const char* font;
    float size;
    const char* colour;
    bool italic;
    float before, after;
  };
  // Ordered by heading level, so level n is at index n - 1.
  const Heading headings[9] = {
      {"Aptos Display", 20, "0F4761", false, 18, 4}, {"Aptos Display", 16, "0F4761", false, 8, 4},
      {"Aptos", 14, "0F4761", false, 8, 4},          {"Aptos", 12, "0F4761", true, 4, 2},
      {"Aptos", 12, "0F4761", false, 4, 2},          {"Aptos", 12, "595959", true, 2, 0},
      {"Aptos", 12, "595959", false, 2, 0},          {"Aptos", 12, "272727", true, 0, 0},
      {"Aptos", 12, "272727", false, 0, 0},
  };
  for (int n = 1; n <= 9; ++n) {
    const Style& s = *sheet.get("Heading" + std::to_string(n));
    const Heading& h = headings[n - 1];
    SCOPED_TRACE(s.id);
    EXPECT_EQ(s.next, "Normal");
    // The linked ids, such as Heading1Char, are not among the 54 built-in styles, so code that
    // follows a link must cope with finding nothing.
    EXPECT_EQ(s.link, "Heading" + std::to_string(n) + "Char");
    // Outline levels count from 0: Heading1 has 0 and Heading9 has 8.
    EXPECT_EQ(s.ppr.outline_lvl, n - 1);
    EXPECT_EQ(s.ppr.keep_next, true);
    EXPECT_EQ(s.ppr.keep_lines, true);
    EXPECT_EQ(s.ppr.spacing_before, h.before);
    EXPECT_EQ(s.ppr.spacing_after, h.after);
    EXPECT_EQ(s.rpr.font, h.font);
    EXPECT_EQ(s.rpr.size, h.size);
    EXPECT_EQ(s.rpr.color->rgb->hex(), h.colour);
    // Upright headings may leave italic unset or set it to false; both pass.
    EXPECT_EQ(s.rpr.italic.value_or(false), h.italic);
    // This tests presence, so even an explicit bold=false would fail.
    EXPECT_FALSE(s.rpr.bold);
  }
  EXPECT_EQ(sheet.get("TOC1")->ppr.ind_left, 0);
  EXPECT_EQ(sheet.get("TOC9")->ppr.ind_left, 96);
  EXPECT_EQ(sheet.get("TOC5")->ppr.spacing_after, 5);
  // TOCHeading is based on Heading1 and would inherit level 0. Its own 9 lies beyond the heading
  // levels 0 to 8.
  EXPECT_EQ(sheet.get("TOCHeading")->ppr.outline_lvl, 9);

  const Style& quote = *sheet.get("IntenseQuote");
  // Fatal, because the lines below reach through the optional.
  ASSERT_TRUE(quote.ppr.borders);
  EXPECT_EQ(quote.ppr.borders->top, (Border{Rgb{0x0F, 0x47, 0x61}, 0.5f, 10, BorderStyle::Single}));
  EXPECT_EQ(quote.ppr.borders->bottom, quote.ppr.borders->top);
  EXPECT_FALSE(quote.ppr.borders->left || quote.ppr.borders->inside_h);
  EXPECT_EQ(quote.ppr.ind_left, 43.2f);
  EXPECT_EQ(quote.ppr.justification, Justification::Center);

  for (const char* band : {"Header", "Footer"}) {
    const auto& tabs = *sheet.get(band)->ppr.tabs;
    ASSERT_EQ(tabs.size(), 2u) << band;
    // The centre stop lies at half the position of the right one: 468 / 2 = 234.
    EXPECT_EQ(tabs[0], (TabStop{234, TabKind::Center, TabLeader::None}));
    EXPECT_EQ(tabs[1], (TabStop{468, TabKind::Right, TabLeader::None}));
  }
  EXPECT_EQ(sheet.get("Title")->rpr.kern, 14);
  EXPECT_EQ(sheet.get("Title")->rpr.spacing, -0.5f);
  EXPECT_EQ(sheet.get("Hyperlink")->rpr.underline, Underline::Single);
  EXPECT_EQ(sheet.get("Hyperlink")->rpr.color->rgb->hex(), "467886");
  EXPECT_EQ(sheet.get("FootnoteReference")->rpr.vert_align, VertAlign::Superscript);

  const TableStyleParts& grid = *sheet.get("TableGrid")->table_parts;
  ASSERT_TRUE(grid.table_borders && grid.table_borders->inside_v);
  // The border itself exists; a missing colour means automatic, not that there is no line.
  EXPECT_FALSE(grid.table_borders->inside_v->colour) << "automatic colour";
  EXPECT_TRUE(grid.first_row_rpr.is_empty());
  EXPECT_EQ(sheet.get("TableGrid")->ppr.spacing_after, 0);

  const TableStyleParts& plain = *sheet.get("PlainTable1")->table_parts;
  EXPECT_EQ(plain.table_borders->top->colour->hex(), "BFBFBF");
  EXPECT_EQ(plain.band1_horz_shading->hex(), "F2F2F2");
  EXPECT_EQ(plain.first_col_rpr.bold, true);

  const TableStyleParts& purple = *sheet.get("GridTable4AccentPurple")->table_parts;
  EXPECT_EQ(purple.first_row_shading->hex(), "712E8D") << "not the theme's accent4";
  EXPECT_EQ(purple.first_row_rpr.color->rgb->hex(), "FFFFFF");
  EXPECT_EQ(purple.first_row_rpr.bold, true);
  EXPECT_EQ(purple.band1_horz_shading->hex(), "E5D2EE");
  // The inner horizontal lines share the light colour of the banded rows, not the dark one of the
  // header row.
  EXPECT_EQ(purple.table_borders->inside_h->colour->hex(), "E5D2EE");
  EXPECT_FALSE(purple.last_row_top);

  const TableStyleParts& list = *sheet.get("ListTable3AccentOrange")->table_parts;
  EXPECT_EQ(list.table_borders->left->colour->hex(), "E97132");
  // The list tables differ from the grid tables here: they have an outer frame in the accent
  // colour and a line above the last row, but no inner lines and no banding.
  EXPECT_FALSE(list.table_borders->inside_h || list.table_borders->inside_v);
  EXPECT_EQ(*list.last_row_top, (Border{Rgb{0xE9, 0x71, 0x32}, 0.5f, 0, BorderStyle::Single}));
  EXPECT_TRUE(list.first_col_rpr.is_empty());
  EXPECT_FALSE(list.band1_horz_shading);
}

}  // namespace
