// Style sheet: theme fonts, document defaults (with and without the Normal-style fallback), the
// styles of pandoc's reference document, and the cascades over chains, tables and borders.
#include <gtest/gtest.h>

#include <cstdlib>

#include "docx/para.hpp"
#include "docx/styles.hpp"
#include "docx_fixtures.hpp"
#include "layout/fonts.hpp"

namespace docx_styles_test {

using namespace dadedi_zod;
using namespace dadedi_zod::docx;
using docx_test::Bytes;

namespace {

// Sets or clears ZAZA_NORMAL_DEFAULTS for one scope.
class NormalDefaultsEnv {
 public:
  // A null value unsets the variable, while "" sets it to an empty string; the code under test
  // meets these as separate cases. The environment belongs to the whole process, so a guard
  // affects every reader until its scope ends, and nested guards must end in reverse order.
  explicit NormalDefaultsEnv(const char* value) {
    // The old value is copied into a string before the change, because the pointer from getenv may
    // no longer hold it after setenv or unsetenv.
    if (const char* old = std::getenv(kName)) old_ = old;
    if (value) setenv(kName, value, 1);
    else unsetenv(kName);
  }
  ~NormalDefaultsEnv() {
    // An empty old_ means the variable was unset before, so it is removed again and not left
    // behind as an empty value.
    if (old_) setenv(kName, old_->c_str(), 1);
    else unsetenv(kName);
  }

 private:
  static constexpr const char* kName = "ZAZA_NORMAL_DEFAULTS";
  std::optional<std::string> old_;
};

// The root declares the w prefix. The styles are pasted in as they are, so the caller must pass
// balanced XML unless a parse fault is wanted.
std::string sheet(const std::string& styles) {
  return "<?xml version=\"1.0\"?><w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" +
         styles + "</w:styles>";
}

// The id doubles as w:name, and body goes in unescaped after the parent link. An empty based_on
// leaves w:basedOn out, so the style starts its own chain.
std::string para_style(const std::string& id, const std::string& body, const std::string& based_on = "") {
  std::string s = "<w:style w:type=\"paragraph\" w:styleId=\"" + id + "\"><w:name w:val=\"" + id + "\"/>";
  if (!based_on.empty()) s += "<w:basedOn w:val=\"" + based_on + "\"/>";
  return s + body + "</w:style>";
}

struct Pandoc {
  Theme theme;
  DocDefaults defaults;
  Styles styles;
};

// Parses the package on the first call and keeps the result in a static, so the tests share one
// copy and the pointer stays valid while they run. Null means the package was empty; callers must
// check for it before use.
const Pandoc* pandoc() {
  static const std::optional<Pandoc> p = []() -> std::optional<Pandoc> {
    const Bytes& pkg = docx_test::pandoc_reference();
    if (pkg.empty()) return std::nullopt;
    Pandoc out;
    // The theme comes first because both parsers below take it as input.
    out.theme = parse_theme(pkg);
    // A missing entry becomes empty text, which both parsers accept: the defaults then come from
    // the fallback and the style table stays empty.
    const std::string xml = zip_entry(pkg, "word/styles.xml").value_or("");
    out.defaults = doc_defaults(xml, out.theme);
    out.styles = parse_styles(xml, out.theme);
    return out;
  }();
  return p ? &*p : nullptr;
}

}  // namespace

TEST(Theme, ReadsMajorAndMinorLatinFonts) {
  const Bytes& ref = docx_test::pandoc_reference();
  REQUIRE_PACKAGE(ref);
  Theme t = parse_theme(ref);
  EXPECT_EQ(t.major, "Calibri");
  EXPECT_EQ(t.minor, "Cambria");
  const Bytes& tmpl = docx_test::python_docx_template();
  REQUIRE_PACKAGE(tmpl);
  Theme w = parse_theme(tmpl);
  EXPECT_FALSE(w.major.empty());
  EXPECT_FALSE(w.minor.empty());
  const Bytes not_zip(10, 'x');
  // Bytes that are no ZIP archive must give empty font names, not an error.
  EXPECT_EQ(parse_theme(not_zip).major, "");
}

TEST(DocDefaults, PandocReference) {
  const Pandoc* p = pandoc();
  if (!p) GTEST_FAIL() << "pandoc not installed";
  const DocDefaults& d = p->defaults;
  EXPECT_EQ(d.orig_family, "Cambria");  // minorHAnsi of the theme
  // orig_family keeps the document's font name and family the mapped one. Asking map_font_family
  // for the expected value keeps the test independent of which substitute it picks.
  EXPECT_EQ(d.family, map_font_family("Cambria"));
  // Lengths are pixels at 300 per inch: 24 half-points are 12 pt, and 12 * 300 / 72 = 50. Twips
  // are 1440 to the inch, so 200 * 300 / 1440 = 41.67.
  EXPECT_FLOAT_EQ(d.size_px, 50.0f);       // 24 half-points
  EXPECT_FLOAT_EQ(d.after_px, 41.666666f);  // 200 twips
  EXPECT_FLOAT_EQ(d.line, 1.0f);            // a pPrDefault without w:line: no Normal fallback
  EXPECT_FLOAT_EQ(d.before_px, 0.0f);
  EXPECT_TRUE(d.after_explicit);
  // The explicit flags tell a value written in the file from a default: the spacing after was
  // written, the line height of 1.0 was not.
  EXPECT_FALSE(d.line_explicit);
  EXPECT_TRUE(d.widow_control);
  EXPECT_FALSE(d.kern);
  EXPECT_FLOAT_EQ(d.tab_interval_px, 150.0f);
}

// The fallback applies when w:pPrDefault is missing, and only the exact value "0" switches it off.
// It gives a line height of 1.158 and 8 pt after (8 * 300 / 72 = 33.33). The size does not follow
// the switch: 11 pt (45.83 px) without any defaults, 10 pt (41.67 px) once w:rPrDefault is there
// without a size.
TEST(DocDefaults, NormalFallbackAndItsSwitch) {
  const Theme theme{"Calibri Light", "Calibri"};
  struct Case {
    const char* env;
    std::string xml;
    float line, after, size;
  };
  // These fragments have no w:styles root and no namespace declaration, so doc_defaults has to
  // accept a bare w:docDefaults element.
  const std::string rpr_only = "<w:docDefaults><w:rPrDefault><w:rPr/></w:rPrDefault></w:docDefaults>";
  const std::string ppr_no_spacing =
      "<w:docDefaults><w:rPrDefault/><w:pPrDefault><w:pPr/></w:pPrDefault></w:docDefaults>";
  const std::vector<Case> cases = {
      {nullptr, "", 1.1583333f, 33.333332f, 45.833332f},  // no styles part at all
      {"0", "", 1.0f, 0.0f, 45.833332f},
      {"00", "", 1.1583333f, 33.333332f, 45.833332f},
      {"1", "", 1.1583333f, 33.333332f, 45.833332f},
      {"", "", 1.1583333f, 33.333332f, 45.833332f},  // set but empty is not "0"
      {nullptr, rpr_only, 1.1583333f, 33.333332f, 41.666668f},  // rPrDefault without w:sz: 10 pt
      {nullptr, ppr_no_spacing, 1.0f, 0.0f, 41.666668f},
  };
  for (const Case& c : cases) {
    // The guard lives for one pass of the loop, so each case starts from the original environment.
    NormalDefaultsEnv env(c.env);
    DocDefaults d = doc_defaults(c.xml, theme);
    EXPECT_FLOAT_EQ(d.line, c.line) << c.xml << " env=" << (c.env ? c.env : "unset");
    EXPECT_FLOAT_EQ(d.after_px, c.after) << c.xml;
    EXPECT_FLOAT_EQ(d.size_px, c.size) << c.xml;
  }
  // The loop's guards have ended by now, so the variable is cleared once more to keep the caller's
  // shell from influencing the checks below.
  NormalDefaultsEnv env(nullptr);
  DocDefaults none = doc_defaults("", theme);
  EXPECT_EQ(none.orig_family, "Calibri");
  EXPECT_EQ(none.family, map_font_family("Calibri"));
  // The 8 pt from the fallback does not count as explicit, although after_px is not zero.
  EXPECT_FALSE(none.after_explicit);
}

TEST(DocDefaults, ExplicitValuesRulesAndBounds) {
  const Theme theme{"Major", "Minor"};
  // Both default elements are always written, so the Normal fallback stays out and a missing line
  // height shows up as 1.0.
  auto dd = [&](const std::string& rpr, const std::string& ppr) {
    return doc_defaults("<w:docDefaults><w:rPrDefault><w:rPr>" + rpr + "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>" +
                            ppr + "</w:pPr></w:pPrDefault></w:docDefaults>",
                        theme);
  };
  DocDefaults a = dd("<w:rFonts w:ascii=\"Arial\"/><w:sz w:val=\"2\"/><w:kern w:val=\"28\"/>",
                     "<w:spacing w:before=\"120\" w:after=\"0\" w:line=\"360\" w:lineRule=\"auto\"/>"
                     "<w:widowControl w:val=\"0\"/>");
  EXPECT_EQ(a.orig_family, "Arial");
  EXPECT_FLOAT_EQ(a.size_px, 12.5f);  // held to 1 pt
  EXPECT_TRUE(a.kern);
  EXPECT_FLOAT_EQ(a.before_px, 25.0f);
  EXPECT_FLOAT_EQ(a.after_px, 0.0f);
  // An auto line height counts in 240ths of a line: 360 / 240 = 1.5.
  EXPECT_FLOAT_EQ(a.line, 1.5f);
  EXPECT_TRUE(a.line_explicit && a.after_explicit);
  EXPECT_FALSE(a.widow_control);

  DocDefaults b = dd("<w:sz w:val=\"9999\"/>", "<w:spacing w:line=\"300\" w:lineRule=\"exact\"/>");
  // 9999 half-points would be about 20831 px; the upper bound is 625 px, which is 150 pt.
  EXPECT_FLOAT_EQ(b.size_px, 625.0f);
  EXPECT_FLOAT_EQ(b.line, 1.0f);  // an exact default height is not carried
  // The flag follows whether w:line could be read, not whether its value was used. The unreadable
  // "x" in the next case leaves it false.
  EXPECT_TRUE(b.line_explicit);

  DocDefaults c = dd("<w:rFonts w:asciiTheme=\"majorHAnsi\"/><w:sz w:val=\"nan\"/>", "<w:spacing w:line=\"x\"/>");
  EXPECT_EQ(c.orig_family, "Major");
  EXPECT_FLOAT_EQ(c.size_px, 41.666668f);  // unparsable size: 10 pt with an rPrDefault
  EXPECT_FLOAT_EQ(c.line, 1.0f);
  EXPECT_FALSE(c.line_explicit);
}

// Each row is the end result of document defaults, parent styles and the style's own properties,
// in pixels: Title's 75 is 18 pt and its 100 is 480 twips. An unknown id must give the same values
// as Normal, as the last row shows.
TEST(Styles, PandocReferenceCascade) {
  const Pandoc* p = pandoc();
  if (!p) GTEST_FAIL() << "pandoc not installed";
  EXPECT_EQ(p->styles.default_para_style, std::optional<std::string>("Normal"));
  struct Case {
    const char* id;
    float size, before, after;
    std::uint8_t align;
    bool bold, italic, keep_next;
    std::uint8_t heading;
    std::optional<Rgb> colour;
    const char* orig_family;
  };
  const Rgb accent{0x4F, 0x81, 0xBD};
  const std::vector<Case> cases = {
      {"Normal", 50.0f, 0.0f, 41.666666f, 4, false, false, false, 0, std::nullopt, "Cambria"},
      {"BodyText", 50.0f, 37.5f, 37.5f, 4, false, false, false, 0, std::nullopt, "Cambria"},
      {"FirstParagraph", 50.0f, 37.5f, 37.5f, 4, false, false, false, 0, std::nullopt, "Cambria"},
      {"Compact", 50.0f, 7.5f, 7.5f, 4, false, false, false, 0, std::nullopt, "Cambria"},
      {"Title", 75.0f, 100.0f, 50.0f, 1, true, false, true, 1, Rgb{0x34, 0x5A, 0x8A}, "Calibri"},
      {"Subtitle", 62.5f, 50.0f, 50.0f, 1, true, false, true, 1, Rgb{0x34, 0x5A, 0x8A}, "Calibri"},
      {"Heading1", 66.666664f, 100.0f, 0.0f, 4, true, false, true, 1, accent, "Calibri"},
      {"Heading2", 58.333332f, 41.666666f, 0.0f, 4, true, false, true, 2, accent, "Calibri"},
      {"Heading3", 50.0f, 41.666666f, 0.0f, 4, true, false, true, 3, accent, "Calibri"},
      {"Heading4", 50.0f, 41.666666f, 0.0f, 4, false, true, true, 4, accent, "Calibri"},
      // Its own spacing, bold off and colour over Heading 1's.
      {"TOCHeading", 66.666664f, 50.0f, 0.0f, 4, false, false, true, 1, Rgb{0x36, 0x5F, 0x91}, "Calibri"},
      {"NoSuchStyle", 50.0f, 0.0f, 41.666666f, 4, false, false, false, 0, std::nullopt, "Cambria"},
  };
  for (const Case& c : cases) {
    ParaProps pp = p->styles.resolve(std::string(c.id), p->defaults);
    EXPECT_FLOAT_EQ(pp.size_px, c.size) << c.id;
    EXPECT_FLOAT_EQ(pp.before_px, c.before) << c.id;
    EXPECT_FLOAT_EQ(pp.after_px, c.after) << c.id;
    EXPECT_EQ(pp.align, c.align) << c.id;
    EXPECT_EQ(pp.bold, c.bold) << c.id;
    EXPECT_EQ(pp.italic, c.italic) << c.id;
    EXPECT_EQ(pp.keep_next, c.keep_next) << c.id;
    EXPECT_EQ(pp.colour, c.colour) << c.id;
    EXPECT_EQ(pp.orig_family, c.orig_family) << c.id;
    EXPECT_EQ(pp.family, map_font_family(c.orig_family)) << c.id;
    // Title and Subtitle count as level 1 like Heading 1, and 0 means the style is no heading.
    EXPECT_EQ(heading_level(std::string(c.id), p->styles), c.heading) << c.id;
  }

  // resolve_char takes no document defaults and returns optional fields, so a property that no
  // style sets stays empty and can be told from one that is set.
  StyleDef verb = p->styles.resolve_char("VerbatimChar");
  EXPECT_EQ(verb.orig_family, std::optional<std::string>("Consolas"));
  EXPECT_FLOAT_EQ(verb.size_px.value_or(0), 45.833332f);
  EXPECT_FALSE(verb.colour.has_value());
  EXPECT_EQ(p->styles.resolve_char("Hyperlink").colour, accent);
  EXPECT_FALSE(p->styles.resolve_char("Missing").size_px.has_value());

  EXPECT_FALSE(p->styles.table_style_defaults("Table", p->defaults).has_value());
  // NotSet means the style says nothing about borders. NoSide, tested further down, means it names
  // borders but switches them off.
  EXPECT_EQ(p->styles.resolve_table_borders("Table").state, TableBorder::NotSet);
}

TEST(Styles, ChainsAreCappedAndCyclesEnd) {
  std::string xml;
  // S0 ← S1 ← … ← S9: each sets its own index as left indent; S0..S1 also set a size.
  for (int i = 0; i < 10; ++i) {
    std::string body = "<w:pPr><w:ind w:left=\"" + std::to_string(i * 144) + "\"/></w:pPr>";
    // Only the two styles beyond the cap set a size. 40 half-points are 83.33 px, so a chain that
    // reached them would show in the resolved size.
    if (i < 2) body += "<w:rPr><w:sz w:val=\"40\"/></w:rPr>";
    xml += para_style("S" + std::to_string(i), body, i ? "S" + std::to_string(i - 1) : "");
  }
  // A style based on itself. The walk ends at the cap, so the same style fills all eight places,
  // and applying it repeatedly changes nothing.
  xml += para_style("Loop", "<w:pPr><w:jc w:val=\"right\"/></w:pPr>", "Loop");
  Styles s = parse_styles(sheet(xml), Theme{});
  std::vector<const StyleDef*> chain;
  s.push_chain(std::string("S9"), chain);
  ASSERT_EQ(chain.size(), 8u);
  // The chain holds pointers into s.table, so it is valid only while s lives and its entries stay
  // in place.
  EXPECT_EQ(chain.front(), &s.table.at("S2"));  // the eight nearest, most basic first
  EXPECT_EQ(chain.back(), &s.table.at("S9"));

  DocDefaults d;
  d.size_px = 45.833332f;
  ParaProps p = s.resolve(std::string("S9"), d);
  EXPECT_FLOAT_EQ(p.left_px, 9 * 144 * kPxPerTwip);
  EXPECT_FLOAT_EQ(p.size_px, 45.833332f);  // S0 and S1 fell off the chain

  chain.clear();
  s.push_chain(std::string("Loop"), chain);
  EXPECT_EQ(chain.size(), 8u);
  EXPECT_EQ(s.resolve(std::string("Loop"), d).align, 2);
}

TEST(Styles, LineRulesBordersAndRepeatedIds) {
  const std::string xml = sheet(
      para_style("Base", "<w:pPr><w:spacing w:line=\"360\" w:lineRule=\"auto\"/>"
                         "<w:pBdr><w:top w:val=\"single\" w:sz=\"1\" w:color=\"auto\"/>"
                         "<w:bottom w:val=\"single\" w:sz=\"24\" w:color=\"FF0000\"/><w:left w:val=\"nil\"/></w:pBdr>"
                         "<w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/><w:tab w:val=\"right\" w:pos=\"x\"/></w:tabs>"
                         "</w:pPr>") +
      para_style("Exact", "<w:pPr><w:spacing w:line=\"240\" w:lineRule=\"exact\"/>"
                          "<w:tabs><w:tab w:val=\"center\" w:pos=\"1440\" w:leader=\"dot\"/></w:tabs></w:pPr>",
                 "Base") +
      para_style("Back", "<w:pPr><w:spacing w:line=\"276\" w:lineRule=\"auto\"/></w:pPr>", "Exact") +
      para_style("Dup", "<w:rPr><w:sz w:val=\"40\"/><w:b w:val=\"0\"/></w:rPr>") +
      para_style("Dup", "<w:rPr><w:b/><w:caps w:val=\"false\"/></w:rPr>") +
      para_style("Jc", "<w:pPr><w:jc w:val=\"start\"/></w:pPr>") +
      para_style("JcEnd", "<w:pPr><w:jc w:val=\"end\"/></w:pPr>") +
      para_style("JcOdd", "<w:pPr><w:jc w:val=\"highKashida\"/></w:pPr>") +
      para_style("Spc", "<w:pPr><w:spacing w:beforeAutospacing=\"1\" w:after=\"100\" w:afterAutospacing=\"true\"/></w:pPr>"
                        "<w:rPr><w:spacing w:val=\"40\"/></w:rPr>"));
  Styles s = parse_styles(xml, Theme{});
  DocDefaults d;
  ParaProps base = s.resolve(std::string("Base"), d);
  EXPECT_FLOAT_EQ(base.line, 1.5f);
  // Rule 2 goes with a proportional line, where line is the factor; rule 1 is an exact height,
  // held in fixed_line.value.
  EXPECT_EQ(base.fixed_line.rule, 2);
  // Borders are indexed top, left, bottom. The assertion has to stop the test here because the
  // lines below dereference both entries.
  ASSERT_TRUE(base.borders[0] && base.borders[2]);
  // Border sizes are eighths of a point, so sz 1 is 300 / 576 = 0.52 px before the minimum
  // applies.
  EXPECT_FLOAT_EQ(base.borders[0]->width, 1.0f);  // one eighth is less than the 1 px minimum
  EXPECT_EQ(base.borders[0]->color, (Rgb{0, 0, 0}));
  EXPECT_FLOAT_EQ(base.borders[2]->width, 24 * 300.0f / 576.0f);
  EXPECT_EQ(base.borders[2]->color, (Rgb{255, 0, 0}));
  // A nil side leaves its entry empty.
  EXPECT_FALSE(base.borders[1]);
  // The tab whose position is not a number is dropped; the one at 720 stays.
  ASSERT_EQ(base.tabs.size(), 1u);

  ParaProps exact = s.resolve(std::string("Exact"), d);
  // The exact height resets the factor to 1.0, so the 1.5 inherited from Base does not multiply
  // it. 240 twips are 50 px.
  EXPECT_FLOAT_EQ(exact.line, 1.0f);
  EXPECT_EQ(exact.fixed_line.rule, 1);
  EXPECT_FLOAT_EQ(exact.fixed_line.value, 50.0f);
  // A child's tabs are added to the inherited ones: Base's left tab first, then the centred one
  // with dots.
  ASSERT_EQ(exact.tabs.size(), 2u);
  EXPECT_EQ(exact.tabs[1].align, 1);
  EXPECT_EQ(exact.tabs[1].leader, 1);

  ParaProps back = s.resolve(std::string("Back"), d);
  EXPECT_FLOAT_EQ(back.line, 1.15f);
  EXPECT_EQ(back.fixed_line.rule, 2);  // a later auto line clears the exact height

  ParaProps dup = s.resolve(std::string("Dup"), d);
  EXPECT_TRUE(dup.bold);                      // the second definition wins
  // Repeated ids merge property by property: bold comes from the second definition, while the size
  // it leaves out stays at 20 pt.
  EXPECT_FLOAT_EQ(dup.size_px, 83.333336f);  // the first's size survives

  // Code 4 stands for start and also for values that are not recognised; end has its own code, 5.
  EXPECT_EQ(s.resolve(std::string("Jc"), d).align, 4);
  EXPECT_EQ(s.resolve(std::string("JcEnd"), d).align, 5);
  EXPECT_EQ(s.resolve(std::string("JcOdd"), d).align, 4);

  ParaProps spc = s.resolve(std::string("Spc"), d);
  // Automatic spacing is 14 pt, 14 * 300 / 72 = 58.33 px, and it overrides the written w:after of
  // 100 twips.
  EXPECT_FLOAT_EQ(spc.before_px, 58.333332f);
  EXPECT_FLOAT_EQ(spc.after_px, 58.333332f);  // run character spacing did not reset it
  EXPECT_TRUE(spc.after_explicit);
}

TEST(Styles, DefaultParagraphStyleAppliesEverywhere) {
  const std::string xml = sheet(
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
      "<w:pPr><w:spacing w:after=\"160\" w:line=\"259\" w:lineRule=\"auto\"/></w:pPr><w:rPr><w:i/></w:rPr></w:style>" +
      para_style("Quote", "<w:pPr><w:ind w:left=\"720\"/></w:pPr>", "Normal") +
      para_style("Free", "<w:pPr><w:ind w:left=\"360\"/></w:pPr>") +
      "<w:style w:type=\"paragraph\"><w:name w:val=\"Nameless\"/><w:rPr><w:b/></w:rPr></w:style>");
  Styles s = parse_styles(xml, Theme{});
  DocDefaults d;
  // Quote reaches Normal through w:basedOn. Free names no parent and must still get the default
  // style's properties beneath its own.
  for (const char* id : {"Quote", "Free", "Normal"}) {
    ParaProps p = s.resolve(std::string(id), d);
    EXPECT_TRUE(p.italic) << id;
    EXPECT_FLOAT_EQ(p.after_px, 160 * kPxPerTwip) << id;
    EXPECT_FLOAT_EQ(p.line, 259.0f / 240.0f) << id;
  }
  // A paragraph without a style id also takes the default style.
  EXPECT_TRUE(s.resolve(std::nullopt, d).italic);
  EXPECT_TRUE(s.resolve(std::string("Nameless"), d).bold);  // filed under its name
}

TEST(Styles, TableStyleSpacingAndBorders) {
  const std::string xml = sheet(
      "<w:style w:type=\"table\" w:styleId=\"Grid\"><w:name w:val=\"Grid\"/><w:tblPr><w:tblBorders>"
      "<w:top w:val=\"single\" w:sz=\"4\"/><w:insideH w:val=\"single\" w:sz=\"12\"/><w:left w:val=\"nil\"/>"
      "</w:tblBorders></w:tblPr><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr></w:style>"
      "<w:style w:type=\"table\" w:styleId=\"Plain\"><w:name w:val=\"Plain\"/><w:basedOn w:val=\"Grid\"/><w:tblPr><w:tblBorders>"
      "<w:top w:val=\"nil\"/><w:bottom w:val=\"none\"/></w:tblBorders></w:tblPr></w:style>"
      "<w:style w:type=\"table\" w:styleId=\"Thin\"><w:name w:val=\"Thin\"/><w:tblPr><w:tblBorders>"
      "<w:top w:val=\"single\"/></w:tblBorders></w:tblPr>"
      "<w:tblStylePr w:type=\"firstRow\"><w:rPr><w:b/></w:rPr></w:tblStylePr></w:style>");
  Styles s = parse_styles(xml, Theme{});
  // The width is that of insideH: 12 eighths are 12 * 300 / 576 = 6.25 px, against 2.08 px for the
  // top side.
  EXPECT_EQ(s.resolve_table_borders("Grid"), (TableBorder{TableBorder::Drawn, 6.25f}));
  // Plain's own border list replaces the one from Grid as a whole; otherwise Grid's insideH would
  // still be drawn.
  EXPECT_EQ(s.resolve_table_borders("Plain").state, TableBorder::NoSide);
  // A drawn side without w:sz gets the minimum of 1 px.
  EXPECT_EQ(s.resolve_table_borders("Thin"), (TableBorder{TableBorder::Drawn, 1.0f}));
  EXPECT_EQ(s.resolve_table_borders("None").state, TableBorder::NotSet);
  EXPECT_TRUE(s.table.at("Thin").bold.value_or(false));  // conditional formatting counts for the style

  DocDefaults d;
  d.after_px = 33.0f;
  d.line = 1.2f;
  // Plain has no spacing of its own, so these values must come from Grid through w:basedOn and win
  // over the 33 and 1.2 in d.
  auto grid = s.table_style_defaults("Plain", d);
  ASSERT_TRUE(grid.has_value());
  EXPECT_FLOAT_EQ(grid->after_px, 0.0f);
  EXPECT_FLOAT_EQ(grid->line, 1.0f);
  EXPECT_TRUE(grid->after_explicit && grid->line_explicit);
  // Thin sets no paragraph spacing, so there is nothing to replace the document defaults with.
  EXPECT_FALSE(s.table_style_defaults("Thin", d).has_value());
}

TEST(Styles, MalformedXmlKeepsTheStylesCompletedBeforeTheFault) {
  const std::string xml = sheet(para_style("Good", "<w:rPr><w:b/></w:rPr>")) ;
  // The closing root tag is cut off so that a second style can follow. Its stray end tag comes
  // before the style's own end tag, so the fault strikes while Lost is still open and it is never
  // filed.
  std::string broken = xml.substr(0, xml.size() - std::string("</w:styles>").size()) +
                       para_style("Lost", "<w:rPr><w:i/></w:rPr></w:bad>");
  Styles s = parse_styles(broken, Theme{});
  EXPECT_EQ(s.table.count("Good"), 1u);
  EXPECT_EQ(s.table.count("Lost"), 0u);
  EXPECT_TRUE(parse_styles("", Theme{}).table.empty());
  EXPECT_TRUE(parse_styles("<<<", Theme{}).table.empty());
}

}  // namespace docx_styles_test
