// Paragraph and run construction: the run cascade (colours, caps, fonts, saved formatting), line
// rules, tab merging, derived values, heading levels, block filing, highlights and w:lang.
#include <gtest/gtest.h>

#include "docx/para.hpp"
#include "docx_fixtures.hpp"
#include "layout/fonts.hpp"
#include "zaza/base/hash.hpp"

namespace docx_para_test {

using namespace dadedi_zod;
using namespace dadedi_zod::docx;
using docx_test::Bytes;

namespace {

// Wraps style fragments in the w:styles root that declares the w: prefix, so a test can pass bare
// w:style elements and still hand parse_styles a complete, namespaced document.
std::string sheet(const std::string& styles) {
  return "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" + styles + "</w:styles>";
}

// The id doubles as the style's display name, and basedOn is written only when a base is given.
// The body follows both, so it may hold pPr, rPr or nothing at all.
std::string style(const std::string& type, const std::string& id, const std::string& body, const std::string& based = "") {
  return "<w:style w:type=\"" + type + "\" w:styleId=\"" + id + "\"><w:name w:val=\"" + id + "\"/>" +
         (based.empty() ? "" : "<w:basedOn w:val=\"" + based + "\"/>") + body + "</w:style>";
}

// Sets the text and nothing else. Each unset property must therefore be supplied by the cascade,
// which lets a test see which layer a value came from.
RawRun run(std::string text) {
  RawRun r;
  r.text = std::move(text);
  return r;
}

// Takes the runs and direct properties by value and moves them on, so callers hand over a
// DirectPara they no longer need. With the default DocDefaults only the styles and direct values
// can shape the result.
Para build(const Styles& s, std::vector<RawRun> runs, DirectPara d, const DocDefaults& defaults = DocDefaults{}) {
  return build_para(std::move(runs), s, defaults, std::move(d));
}

// One sheet, parsed on first use and shared by nearly all the tests below. Changing a style here
// shifts expected values in several of them: Tabbed alone feeds the tab, line rule and derived
// value tests.
const Styles& test_styles() {
  // Lengths come out at 300 px per inch, so the tab stops at 720 and 1440 twips become 150 and 300
  // px, and w:sz 30 (15 pt) becomes 62.5 px. MyHead names Heading3 before that style is defined,
  // so base styles must resolve regardless of their order in the sheet.
  static const Styles s = parse_styles(
      sheet("<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>" +
            style("paragraph", "Tabbed", "<w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/><w:tab w:val=\"right\" w:pos=\"1440\"/></w:tabs>"
                                         "<w:spacing w:line=\"360\" w:lineRule=\"auto\"/><w:ind w:firstLine=\"360\"/>"
                                         "<w:pBdr><w:top w:val=\"single\" w:sz=\"8\"/></w:pBdr><w:shd w:fill=\"EEEEEE\"/></w:pPr>") +
            style("paragraph", "Exact", "<w:pPr><w:spacing w:line=\"240\" w:lineRule=\"exact\"/></w:pPr>") +
            style("paragraph", "Red", "<w:rPr><w:color w:val=\"C00000\"/><w:caps/><w:rFonts w:ascii=\"Georgia\"/></w:rPr>") +
            style("character", "Blue", "<w:rPr><w:color w:val=\"0000FF\"/><w:caps/><w:b/><w:sz w:val=\"30\"/></w:rPr>") +
            style("paragraph", "MyHead", "", "Heading3") + style("paragraph", "Heading3", "") +
            style("paragraph", "Deep", "", "MyHead")),
      Theme{});
  return s;
}

}  // namespace

TEST(TabStops, StyleStopsMergeWithDirectOnes) {
  const Styles& s = test_styles();
  DirectPara d;
  d.style_id = "Tabbed";
  // Against the style's stops at 150 and 300 px, 151 lies within 1 px of 150 and replaces it, the
  // clear at 300.5 removes 300, and 50 is new. The result is 50 and 151, sorted by position
  // although 50 was given last.
  d.tabs = {TabStop{151.0f, 1, 0}, TabStop{300.5f, kTabClear, 0}, TabStop{50.0f, 0, 1}};
  Para p = build(s, {}, std::move(d));
  ASSERT_EQ(p.tabs.size(), 2u);
  EXPECT_FLOAT_EQ(p.tabs[0].pos, 50.0f);
  EXPECT_EQ(p.tabs[0].leader, 1);
  EXPECT_FLOAT_EQ(p.tabs[1].pos, 151.0f);
  EXPECT_EQ(p.tabs[1].align, 1);

  // No style id and no stops in the default style, so there is nothing to merge with and the
  // direct list is not sorted.
  DirectPara plain;
  plain.tabs = {TabStop{300.0f, 0, 0}, TabStop{100.0f, 2, 0}, TabStop{100.0f, 2, 0}, TabStop{200.0f, kTabClear, 0}};
  Para q = build(s, {}, std::move(plain));
  ASSERT_EQ(q.tabs.size(), 3u);  // document order and duplicates kept, clears dropped
  EXPECT_FLOAT_EQ(q.tabs[0].pos, 300.0f);
  EXPECT_FLOAT_EQ(q.tabs[1].pos, 100.0f);
  EXPECT_FLOAT_EQ(q.tabs[2].pos, 100.0f);

  std::vector<TabStop> tabs = {{10, 0, 0}, {20, 0, 0}, {21, 1, 0}};
  // 20.5 is half a pixel from both 20 and 21, so one added stop removes two. Adding 5 then puts it
  // in front, leaving 5, 10 and 20.5.
  const TabStop add[] = {{20.5f, 2, 0}, {5, 0, 0}};
  merge_tabs(tabs, add);
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_FLOAT_EQ(tabs[0].pos, 5);
  EXPECT_FLOAT_EQ(tabs[2].pos, 20.5f);  // replaced both stops within 1 px
}

TEST(LineRule, DirectValuesOverTheStyle) {
  const Styles& s = test_styles();
  // line and fixed are the paragraph's direct multiple and direct height; the want fields are what
  // must remain after the style has been consulted.
  struct Case {
    const char* style;
    std::optional<float> line;
    std::optional<LineHeight> fixed;
    float want_line;
    std::optional<LineHeight> want_fixed;
  };
  // A direct value of either kind displaces the style's line rule as a whole. Tabbed's multiple of
  // 360/240 = 1.5 falls back to 1.0 under a direct height, and Exact's height of 240 twips (50 px)
  // disappears under a direct 1.15. The style counts only when both direct values are unset, and
  // when both are set both are kept.
  const std::vector<Case> cases = {
      {"Tabbed", std::nullopt, LineHeight{50.0f, 1}, 1.0f, LineHeight{50.0f, 1}},
      {"Exact", 1.15f, std::nullopt, 1.15f, std::nullopt},
      {"Exact", std::nullopt, std::nullopt, 1.0f, LineHeight{50.0f, 1}},
      {"Tabbed", std::nullopt, std::nullopt, 1.5f, std::nullopt},
      {"Tabbed", 2.0f, LineHeight{40.0f, 0}, 2.0f, LineHeight{40.0f, 0}},
  };
  for (const Case& c : cases) {
    DirectPara d;
    d.style_id = c.style;
    d.line = c.line;
    d.fixed_line = c.fixed;
    Para p = build(s, {}, std::move(d));
    EXPECT_FLOAT_EQ(p.line_mult, c.want_line) << c.style;
    ASSERT_EQ(p.line_height.has_value(), c.want_fixed.has_value()) << c.style;
    if (c.want_fixed) {
      EXPECT_FLOAT_EQ(p.line_height->value, c.want_fixed->value);
      EXPECT_EQ(p.line_height->rule, c.want_fixed->rule);
    }
  }
}

TEST(RunCascade, ColoursFollowOwnThenCharacterThenParagraphStyle) {
  const Styles& s = test_styles();
  RawRun own = run("own");
  own.colour = Rgb{1, 2, 3};
  RawRun chr = run("char");
  chr.style_id = "Blue";
  RawRun none = run("none");
  DirectPara red;
  red.style_id = "Red";
  std::vector<RawRun> runs;
  runs.push_back(own);
  runs.push_back(chr);
  runs.push_back(none);
  Para p = build(s, runs, std::move(red));
  ASSERT_EQ(p.runs.size(), 3u);
  EXPECT_EQ(p.runs[0].color, (Rgb{1, 2, 3}));
  EXPECT_EQ(p.runs[1].color, (Rgb{0, 0, 255}));
  EXPECT_EQ(p.runs[2].color, (Rgb{0xC0, 0, 0}));  // the paragraph style's colour shows
  EXPECT_FALSE(p.runs[2].fmt.color.has_value());  // and is not written back as direct

  // With no colour on the run, in a character style or in the Normal style, the built-in
  // near-black text colour is used.
  Para plain = build(s, {run("x")}, DirectPara{});
  EXPECT_EQ(plain.runs[0].color, (Rgb{20, 22, 28}));
}

TEST(RunCascade, HeadingColourOfARealStyleSheet) {
  const Bytes& ref = docx_test::pandoc_reference();
  REQUIRE_PACKAGE(ref);
  const Theme theme = parse_theme(ref);
  const std::string xml = zip_entry(ref, "word/styles.xml").value_or("");
  const Styles s = parse_styles(xml, theme);
  // The defaults are read from the same XML and theme as the styles, so fonts and sizes the
  // heading does not set itself resolve against the same package.
  const DocDefaults dd = doc_defaults(xml, theme);
  DirectPara d;
  d.style_id = "Heading2";
  Para p = build_para({run("Chapter")}, s, dd, std::move(d));
  ASSERT_EQ(p.runs.size(), 1u);
  EXPECT_EQ(p.runs[0].color, (Rgb{0x4F, 0x81, 0xBD}));
  EXPECT_TRUE(p.runs[0].bold);
  // 14 pt at 300 px per inch: 14 * 300 / 72 = 58.33 px.
  EXPECT_FLOAT_EQ(p.runs[0].size, 58.333332f);
  EXPECT_EQ(p.runs[0].font, "Calibri");
  EXPECT_EQ(p.heading_level, 2);
  // The hash is taken from the style id the paragraph carries.
  EXPECT_EQ(p.style_hash, zaza::base::fnv1a32("Heading2"));
  EXPECT_TRUE(p.keep_next);
  EXPECT_FLOAT_EQ(p.space_after, 0.0f);
}

TEST(RunCascade, CapsFontsSizesAndSavedFormatting) {
  const Styles& s = test_styles();
  RawRun small = run("tiếng việt straße");
  small.small_caps = true;
  RawRun caps_off = run("keep Case");
  caps_off.style_id = "Blue";
  // An explicit false differs from unset: it must beat the caps of the character style Blue and
  // also those of the paragraph style Red.
  caps_off.caps = false;
  RawRun char_caps = run("abc");
  char_caps.style_id = "Blue";
  RawRun para_caps = run("para");
  RawRun fmt = run("f");
  fmt.size_px = 12.5f;
  fmt.char_spacing_px = 2.0833333f;
  // Far out of range on purpose, to separate the value used for layout from the one that is saved.
  fmt.position_px = -99999.0f;
  fmt.bold = false;
  fmt.vert_align = -1;
  fmt.math_continuation = true;
  fmt.family = map_font_family("Arial");
  fmt.orig_family = "Arial";
  fmt.highlight_name = "yellow";
  fmt.highlight = highlight_rgb("yellow");
  fmt.shading = Rgb{9, 9, 9};
  fmt.effects_on = kFxShadow;
  fmt.effects_off = kFxHidden;

  DirectPara d;
  d.style_id = "Red";
  Para p = build(s, {small, caps_off, char_caps, para_caps, fmt}, std::move(d));
  ASSERT_EQ(p.runs.size(), 5u);
  // Uppercasing has to be Unicode-aware: the Vietnamese letters keep their marks, and ß becomes
  // SS, so the text grows by one letter.
  EXPECT_EQ(p.runs[0].text, "TIẾNG VIỆT STRASSE");
  EXPECT_TRUE(p.runs[0].small_caps);
  EXPECT_EQ(p.runs[1].text, "keep Case");
  EXPECT_EQ(p.runs[2].text, "ABC");
  EXPECT_EQ(p.runs[3].text, "PARA");  // caps of the paragraph style
  EXPECT_FLOAT_EQ(p.runs[2].size, 62.5f);
  EXPECT_TRUE(p.runs[2].bold);
  EXPECT_EQ(p.runs[3].font, "Georgia");
  EXPECT_EQ(p.runs[3].family, map_font_family("Georgia"));

  const StyledRun& f = p.runs[4];
  EXPECT_EQ(f.font, "Arial");
  EXPECT_EQ(f.family, map_font_family("Arial"));
  EXPECT_EQ(f.background, (Rgb{255, 255, 0}));  // highlight over shading
  EXPECT_FLOAT_EQ(f.spacing, 2.0833333f);
  // Layout keeps the raw shift; the limit applies only to the saved position_hp below.
  EXPECT_FLOAT_EQ(f.baseline_shift, -99999.0f);
  EXPECT_FALSE(f.bold);
  EXPECT_EQ(f.vert, -1);
  // Saved units are converted back from pixels: 12.5 px is 3 pt or 6 half-points, and 2.0833333 px
  // is 10 twips. The position would be about -48000 half-points and is held at -3168.
  EXPECT_EQ(f.fmt.size_hp, std::optional<std::uint32_t>(6));
  EXPECT_EQ(f.fmt.spacing_tw, std::optional<std::int32_t>(10));
  EXPECT_EQ(f.fmt.position_hp, std::optional<std::int32_t>(-3168));
  EXPECT_EQ(f.fmt.font, std::optional<std::string>("Arial"));
  EXPECT_EQ(f.fmt.highlight, std::optional<std::string>("yellow"));
  EXPECT_EQ(f.fmt.shading, (Rgb{9, 9, 9}));
  EXPECT_TRUE(f.fmt.has_vert);
  EXPECT_EQ(f.fmt.vert, -1);
  EXPECT_TRUE(f.fmt.no_save);
  // The saved toggles have three states: 0 is explicitly off, as bold was set to false, and 2
  // means the run says nothing, as for italic here.
  EXPECT_EQ(f.fmt.b, 0);
  EXPECT_EQ(f.fmt.i, 2);
  EXPECT_EQ(f.fmt.effects, kFxShadow);
  EXPECT_EQ(f.fmt.effects_off, kFxHidden);
  // This run has no size of its own, so the resolved size must not appear as direct formatting.
  EXPECT_FALSE(p.runs[0].fmt.size_hp.has_value());
  EXPECT_EQ(p.runs[1].fmt.caps, 0);
  EXPECT_EQ(p.runs[1].fmt.rstyle, std::optional<std::string>("Blue"));
}

TEST(BuildPara, DerivedValuesAndDirectOverStyle) {
  const Styles& s = test_styles();
  DocDefaults dd;
  dd.tab_interval_px = 200.0f;
  dd.modern_compat = true;
  dd.family = map_font_family("Calibri");
  dd.orig_family = "Calibri";

  DirectPara d;
  d.style_id = "Tabbed";
  d.first_line = 30.0f;
  d.numbered = true;
  // Overrides the direct first_line of 30 px set above as well as the style's own first-line
  // indent.
  d.zero_first_line = true;
  // 280 twips, or 14 pt. No other input here concerns the space before, so this value is what
  // turns autospace_before on; the second paragraph leaves it unset and gets false.
  d.before_px = 58.333332f;
  d.mark_size = 80.0f;
  d.mark_font = "Courier New";
  d.kept_markup = {"<w:bookmarkStart w:id=\"0\" w:name=\"a\"/>"};
  d.list_membership = NumRef{"3", 1};
  d.label_len = 3;
  d.images.push_back(ParaImg{});
  d.widow_control = false;
  Para p = build(s, {}, std::move(d), dd);
  EXPECT_FLOAT_EQ(p.indent_first, 0.0f);  // own numbering without a label
  EXPECT_TRUE(p.autospace_before);
  EXPECT_FLOAT_EQ(p.mark_size, 80.0f);
  // There are no runs, so the paragraph mark's font decides the line ratio, ahead of the Calibri
  // default. The second paragraph has no mark font and falls back to that default.
  EXPECT_FLOAT_EQ(p.line_ratio, substituted_line_ratio("Courier New", map_font_family("Courier New")));
  EXPECT_FLOAT_EQ(p.default_tab, 200.0f);
  EXPECT_TRUE(p.compat15);
  EXPECT_TRUE(p.has_direct_numbering);
  EXPECT_EQ(p.lead_xml.size(), 1u);
  EXPECT_EQ(p.images.size(), 1u);
  ASSERT_TRUE(p.num.has_value());
  EXPECT_EQ(p.num->id, "3");
  EXPECT_EQ(p.label_len, 3u);
  EXPECT_FALSE(p.widow_control);
  EXPECT_EQ(p.shading, (Rgb{0xEE, 0xEE, 0xEE}));
  ASSERT_TRUE(p.border_top.has_value());  // the style's sides
  // Neither the style nor the paragraph sets an alignment, so 4 is the value that stands for
  // unset.
  EXPECT_EQ(p.align, 4);

  DirectPara e;
  e.style_id = "Tabbed";
  // Index 2 is the bottom side.
  e.borders[2] = BorderLine{{1, 1, 1}, 2.0f};
  e.align = 3;
  e.shading = Rgb{1, 2, 3};
  Para q = build(s, {}, std::move(e), dd);
  EXPECT_FALSE(q.border_top.has_value());  // any direct side replaces all four
  ASSERT_TRUE(q.border_bottom.has_value());
  // The style's firstLine of 360 twips is 75 px, and it applies here because nothing direct
  // replaces it.
  EXPECT_FLOAT_EQ(q.indent_first, 75.0f);
  EXPECT_EQ(q.align, 3);
  EXPECT_EQ(q.shading, (Rgb{1, 2, 3}));
  EXPECT_FALSE(q.autospace_before);
  EXPECT_EQ(q.family, dd.family);
  EXPECT_FLOAT_EQ(q.line_ratio, substituted_line_ratio("Calibri", dd.family));
}

TEST(BuildPara, StyleHash) {
  const Styles& s = test_styles();
  // A paragraph without a style id takes the id of the sheet's default paragraph style.
  EXPECT_EQ(build(s, {}, DirectPara{}).style_hash, zaza::base::fnv1a32("Normal"));
  DirectPara d;
  d.style_id = "Red";
  EXPECT_EQ(build(s, {}, std::move(d)).style_hash, zaza::base::fnv1a32("Red"));
  // With no styles there is no default id to hash, and the result is the starting value of 32-bit
  // FNV-1a.
  EXPECT_EQ(build(Styles{}, {}, DirectPara{}).style_hash, 0x811C9DC5u);
}

TEST(HeadingLevel, NamesAndBasedOnChains) {
  const Styles& s = test_styles();
  struct Case {
    std::optional<std::string> id;
    std::uint8_t want;
  };
  // Ids are matched without regard to case or whitespace, and need not exist in the sheet. Numbers
  // are clamped to 1..6, so 10 gives 6 and 0 gives 1, but 256 does not fit eight bits and counts
  // as no number. Deep reaches level 3 through two basedOn steps, by way of MyHead to Heading3.
  const std::vector<Case> cases = {
      {"Heading 2", 2}, {"heading2", 2}, {"HEADING2", 2}, {" Heading\t2 ", 2}, {"Heading10", 6},
      {"Heading0", 1},  {"Heading+4", 4}, {"Heading256", 0}, {"Headingx", 0},   {"Heading", 0},
      {"Title", 1},     {"MyHead", 3},   {"Deep", 3},      {"Normal", 0},     {std::nullopt, 0},
      {"Unknown", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(heading_level(c.id, s), c.want) << c.id.value_or("<none>");

  // A basedOn cycle ends after sixteen steps.
  Styles loop = parse_styles(sheet(style("paragraph", "A", "", "B") + style("paragraph", "B", "", "A")), Theme{});
  // Neither A nor B is a heading name, so the walk must give up with level 0 instead of circling
  // forever.
  EXPECT_EQ(heading_level(std::string("A"), loop), 0);
}

TEST(PushBlock, FilesIntoTheOpenCellOrDrops) {
  std::vector<Block> out;
  std::vector<TableCtx> tables;
  push_block(tables, out, Block(Para{}));
  EXPECT_EQ(out.size(), 1u);

  tables.emplace_back();
  push_block(tables, out, Block(Para{}));  // a row may be open, but no cell is: dropped
  EXPECT_EQ(out.size(), 1u);
  tables.back().open_cell = Cell{};
  // With cells open in both tables, the block must go to the innermost one, the last in the
  // vector.
  tables.emplace_back();
  tables.back().open_cell = Cell{};
  push_block(tables, out, Block(PageBreak{}));
  EXPECT_EQ(tables.back().open_cell->blocks.size(), 1u);
  EXPECT_TRUE(tables.front().open_cell->blocks.empty());
  EXPECT_EQ(out.size(), 1u);
}

TEST(Highlight, Names) {
  struct Case {
    const char* name;
    std::optional<Rgb> want;
  };
  // Names are case-sensitive, so DarkGray finds nothing. The dark and light shades have the values
  // of the CSS colours of the same names.
  const std::vector<Case> cases = {
      {"darkGray", Rgb{169, 169, 169}}, {"DarkGray", std::nullopt}, {"yellow", Rgb{255, 255, 0}},
      {"darkGreen", Rgb{0, 100, 0}},    {"lightGray", Rgb{211, 211, 211}}, {"none", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(highlight_rgb(c.name), c.want) << c.name;
}

TEST(LangAttrs, ReserialisedWithAttributeEscaping) {
  struct Case {
    std::string tag;
    std::string want;
  };
  // Values are decoded on reading and escaped again on writing. A quote that was legal inside
  // single quotes becomes &quot; because the output uses double quotes, and &#x3C; comes back as
  // &lt;. An unknown entity leaves an empty value but keeps the attribute. Each attribute carries
  // its own leading space, so no attributes gives an empty string.
  const std::vector<Case> cases = {
      {"<w:lang w:val=\"vi-VN\" w:eastAsia=\"zh-CN\"/>", " w:val=\"vi-VN\" w:eastAsia=\"zh-CN\""},
      {"<w:lang w:val='a\"b' w:bidi=\"x&amp;y&#x3C;\"/>", " w:val=\"a&quot;b\" w:bidi=\"x&amp;y&lt;\""},
      {"<w:lang w:val=\"&bogus;\"/>", " w:val=\"\""},
      {"<w:lang/>", ""},
  };
  for (const Case& c : cases) {
    // Lenient mode lets the tag with the undefined entity through, so its result can be compared
    // as well.
    zaza::xml::Reader r(c.tag, zaza::xml::Mode::Lenient);
    auto ev = r.next();
    ASSERT_TRUE(ev.has_value()) << c.tag;
    EXPECT_EQ(lang_attrs_text(ev->attrs()), c.want) << c.tag;
  }
}

}  // namespace docx_para_test
