// The presentation scanner, package access and colour resolution, as tables of cases.
#include <gtest/gtest.h>

#include "deck_pack.hpp"
#include "pptx/scan.hpp"
#include "pptx/theme.hpp"

namespace {

using namespace dadedi_zod::pptx;
using dadedi_zod::Rgb;
using dadedi_zod::Rgba;

// Pins down the text-level helpers that the deck reader is built on, first the scanner and package
// access, then themes and colours. The scanner works on raw XML text and returns spans or views
// into it, so the cases fix exact offsets and what counts as a match. The colour tests parse a
// theme, join it with a colour map in a ColorCtx and resolve XML snippets through both. Malformed
// input is expected to give an empty result, a fixed default or the unchanged text, depending on
// the helper.
TEST(PptxScan, ElementSpans) {
  const std::string tree = "<p:spTree><p:sp><a:t>x</a:t></p:sp></p:spTree>";
  auto sp = el_span(tree, "p:sp", 0);
  ASSERT_TRUE(sp);
  EXPECT_EQ(sp->start, 10u);
  EXPECT_EQ(sp->content(tree), "<a:t>x</a:t>");

  const std::string nested = "<a:p><a:p/><a:p>in</a:p>tail</a:p>";
  sp = el_span(nested, "a:p", 0);
  ASSERT_TRUE(sp);
  EXPECT_EQ(sp->end, nested.size());

  EXPECT_EQ(el("<a:x/><b/>", "a:x"), std::optional<std::string_view>(""));
  EXPECT_FALSE(el_span("<a:x>never closed", "a:x", 0));
  EXPECT_EQ(el_head("<a:off x=\"1\"/>", "a:off"), std::optional<std::string_view>("<a:off x=\"1\"/"));
  EXPECT_EQ(attr("<a:blip r:id=\"rId1\" id=\"7\"", "id"), std::optional<std::string_view>("rId1"));
  EXPECT_FALSE(attr("<a x='1'", "x"));
}

TEST(PptxScan, DeepNestingStaysLinear) {
  // 20,000 nested groups: every search is remembered until the scan passes it.
  std::string xml;
  for (int i = 0; i < 20000; ++i) xml += "<p:grpSp>";
  for (int i = 0; i < 20000; ++i) xml += "</p:grpSp>";
  // The outermost group closes with the very last end tag, so its span must be the whole text.
  auto sp = el_span(xml, "p:grpSp", 0);
  ASSERT_TRUE(sp);
  EXPECT_EQ(sp->end, xml.size());
}

TEST(PptxScan, Unescape) {
  // Decoding is a single pass: the ampersand made from the first entity is not read again.
  // References that name no valid character, such as a surrogate, zero or a number out of range,
  // stay as written.
  const std::pair<std::string, std::string> cases[] = {
      {"&amp;amp;", "&amp;"}, {"&#x41;&#66;", "AB"}, {"a & b;", "a & b;"}, {"&#xD800;", "&#xD800;"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"}, {"&bogus;", "&bogus;"}, {"&#99999999999;", "&#99999999999;"},
      {"&#0;", "&#0;"}, {"plain", "plain"}};
  for (const auto& [in, want] : cases) EXPECT_EQ(unescape(in), want) << in;
}

TEST(PptxScan, RelationshipsAndNumbers) {
  deck_pack::Deck d;
  // Targets are resolved against the folder of the slide, ppt/slides, while a leading slash starts
  // at the package root.
  d.parts["ppt/slides/_rels/slide3.xml.rels"] =
      deck_pack::rels({{"a", "../media/image1.png"}, {"b", "/ppt/media/image2.png"}, {"c", "slide4.xml"},
                       {"d", "../../../x.xml"}});
  auto bytes = deck_pack::zip(d.parts);
  auto pkg = Package::open(bytes);
  ASSERT_TRUE(pkg);
  const RelMap m = rels_of(*pkg, "ppt/slides/slide3.xml");
  EXPECT_EQ(m.at("a"), "ppt/media/image1.png");
  EXPECT_EQ(m.at("b"), "ppt/media/image2.png");
  EXPECT_EQ(m.at("c"), "ppt/slides/slide4.xml");
  // Three steps up from a folder two levels deep go past the root; the result keeps a leading
  // slash and so differs in form from the other names.
  EXPECT_EQ(m.at("d"), "/x.xml");
  EXPECT_TRUE(rels_of(*pkg, "ppt/none.xml").empty());

  EXPECT_EQ(slide_num("ppt/slides/slide12.xml"), 12u);
  // The largest 32-bit value is the answer both for a name without a number and for a number that
  // does not fit.
  EXPECT_EQ(slide_num("ppt/slides/slideA.xml"), 4294967295u);
  EXPECT_EQ(slide_num("ppt/slides/slide99999999999.xml"), 4294967295u);

  std::string out;
  // A newline follows the text of each run, and an a:t tag with an attribute is not matched.
  extract_a_t("<a:r><a:t>Hello </a:t></a:r><a:r><a:t>world</a:t></a:r><a:t x=\"1\">no</a:t>", out);
  EXPECT_EQ(out, "Hello \nworld\n");

  EXPECT_EQ(hex_rgb("ff8000"), (Rgb{255, 128, 0}));
  // Digits after the sixth are ignored, while fewer than six are refused.
  EXPECT_EQ(hex_rgb("FF8000AA"), (Rgb{255, 128, 0}));
  EXPECT_FALSE(hex_rgb("ff80"));
  EXPECT_FALSE(hex_rgb("gg8000"));
}

TEST(PptxColour, Modifiers) {
  const Theme theme = parse_theme(deck_pack::theme());
  const ClrMap map = {{"tx1", "dk1"}, {"bg1", "lt1"}};
  const ClrMap empty;
  const ColorCtx ctx{&theme, &map};
  struct Case {
    std::string xml;
    std::optional<Rgba> want;
  };
  // Values are in thousandths of a percent and results are rounded: half of white is 127.5, giving
  // 128. A tint of 40 percent on black gives 255 times 0.6, or 153. With tint and shade together
  // the shade leaves black as it is and the tint then gives 153; the written order would have
  // halved that.
  const Case cases[] = {
      {"<a:schemeClr val=\"accent1\"><a:lumMod val=\"75000\"/></a:schemeClr>", Rgba{47, 85, 151, 255}},
      {"<a:schemeClr val=\"accent1\"><a:lumMod val=\"60000\"/><a:lumOff val=\"40000\"/></a:schemeClr>",
       Rgba{143, 170, 220, 255}},
      {"<a:srgbClr val=\"FFFFFF\"><a:lumMod val=\"50000\"/></a:srgbClr>", Rgba{128, 128, 128, 255}},
      {"<a:srgbClr val=\"000000\"><a:lumOff val=\"10000\"/></a:srgbClr>", Rgba{26, 26, 26, 255}},
      {"<a:srgbClr val=\"000000\"><a:tint val=\"40000\"/></a:srgbClr>", Rgba{153, 153, 153, 255}},
      {"<a:srgbClr val=\"C86432\"><a:shade val=\"50000\"/></a:srgbClr>", Rgba{100, 50, 25, 255}},
      // Tint written first is still applied after the shade.
      {"<a:srgbClr val=\"000000\"><a:tint val=\"40000\"/><a:shade val=\"50000\"/></a:srgbClr>",
       Rgba{153, 153, 153, 255}},
      {"<a:srgbClr val=\"000000\"><a:alpha val=\"50000\"/></a:srgbClr>", Rgba{0, 0, 0, 128}},
      {"<a:schemeClr val=\"tx1\"/>", Rgba{0, 0, 0, 255}},
      {"<a:schemeClr val=\"phClr\"/>", Rgba{127, 127, 127, 255}},
      {"<a:sysClr val=\"windowText\"/>", Rgba{0, 0, 0, 255}},
      {"<a:prstClr val=\"green\"/>", Rgba{0, 128, 0, 255}},
      {"<a:prstClr val=\"orange\"/>", Rgba{0, 0, 0, 255}},
      {"<a:schemeClr val=\"accent2\"/><a:srgbClr val=\"FF0000\"/>", Rgba{0xED, 0x7D, 0x31, 255}},
      {"<a:srgbClr val=\"zz\"/>", std::nullopt},
      {"<a:schemeClr/>", std::nullopt},
      {"no colour here", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ctx.resolve(c.xml), c.want) << c.xml;
  EXPECT_EQ(ctx.resolve("<a:schemeClr val=\"phClr\"/>", Rgb{1, 2, 3}), (Rgba{1, 2, 3, 255}));
  // Under an empty map, tx1 is looked up as it is and the theme has no such name.
  const Theme with_tx1 = [] {
    Theme t;
    t.colors["dk1"] = {9, 9, 9};
    return t;
  }();
  // The map turns tx1 into dk1, which this theme has; without the mapping the lookup falls back to
  // black.
  EXPECT_EQ((ColorCtx{&with_tx1, &map}.scheme("tx1")), (Rgb{9, 9, 9}));
  EXPECT_EQ((ColorCtx{&with_tx1, &empty}.scheme("tx1")), (Rgb{0, 0, 0}));
}

TEST(PptxColour, Themes) {
  const Theme t = parse_theme(
      "<a:clrScheme><a:dk2><a:srgbClr val=\"nothex\"/></a:dk2><a:lt2><a:srgbClr val=\"nothex\"/></a:lt2>"
      "</a:clrScheme><a:majorFont><a:ea typeface=\"X\"/></a:majorFont><a:minorFont><a:latin typeface=\"\"/></a:minorFont>");
  // An entry with an unreadable value still gets a colour, black for dk2 and white for lt2, but a
  // name absent from the scheme gets no entry.
  EXPECT_EQ(t.colors.at("dk2"), (Rgb{0, 0, 0}));
  EXPECT_EQ(t.colors.at("lt2"), (Rgb{255, 255, 255}));
  EXPECT_FALSE(t.colors.count("accent1"));
  // Calibri stands in because majorFont has no latin element; its ea typeface is not used instead.
  EXPECT_EQ(t.major, "Calibri");
  EXPECT_EQ(t.minor, "");
  const Theme none = parse_theme("");
  EXPECT_TRUE(none.colors.empty());
  EXPECT_EQ(none.minor, "Calibri");
}

}  // namespace
