// Shape fills reduced to one colour and gradient stripes, sampled at known points.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pptx/fills.hpp"
#include "resolve.hpp"

namespace {

using dadedi_zod::Block;
using dadedi_zod::Rgba;
using namespace dadedi_zod::pptx;
using pptx_test::kResolve;

// Feeds small XML fragments to parse_fill and grad_stripes and compares the results with colours
// and edges worked out by hand. The string helpers write one solid fill, one gradient stop or one
// linear gradient, and the tests join them into larger markup. Fill results are compared directly,
// while gradient output goes through stripes(), which turns path blocks back into two corners and
// a colour. The tests clear the shared output list between successful gradients, so that index 0
// is the first stripe of the gradient under test.
std::string solid(std::string_view hex) { return "<a:solidFill><a:srgbClr val=\"" + std::string(hex) + "\"/></a:solidFill>"; }
std::string gs(int pos, std::string_view hex) {
  return "<a:gs pos=\"" + std::to_string(pos) + "\"><a:srgbClr val=\"" + std::string(hex) + "\"/></a:gs>";
}

TEST(ParseFill, OneColourPerKind) {
  struct Case {
    std::string xml;
    ShapeFill::Kind kind;
    Rgba color;
  };
  // Pattern rows mix foreground and background by coverage: pct20 of black on white gives 0.8 *
  // 255 = 204, and dkHorz counts as 60 percent, giving 102. An unreadable pctX falls back to 50
  // percent, and pct500 is held at 100, which leaves pure foreground.
  const std::vector<Case> cases = {
      {"<p:spPr>" + solid("336699") + "</p:spPr>", ShapeFill::Solid, {0x33, 0x66, 0x99, 255}},
      // The only fill is the outline's: nothing said.
      {"<p:spPr><a:ln w=\"9525\">" + solid("FF0000") + "</a:ln></p:spPr>", ShapeFill::Unsaid, {}},
      {"<p:spPr><a:prstGeom prst=\"rect\"><a:noFill/></a:prstGeom><a:ln><a:noFill/></a:ln></p:spPr>", ShapeFill::Unsaid, {}},
      {"<p:spPr><a:noFill/>" + solid("FF0000") + "</p:spPr>", ShapeFill::NoFill, {}},
      {"<p:spPr>" + solid("zz0000") + "</p:spPr>", ShapeFill::NoFill, {}},
      {"<p:spPr><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></p:spPr>", ShapeFill::Solid, {10, 20, 30, 255}},
      // Gradient mean, rounded down; an unresolvable stop is left out.
      {"<a:gradFill><a:gsLst>" + gs(0, "FF0000") + gs(100000, "0000FF") + gs(50000, "bad") + "</a:gsLst></a:gradFill>",
       ShapeFill::Solid, {127, 0, 127, 255}},
      // A gradient with no usable stop falls through to the pattern.
      {"<a:gradFill><a:gsLst>" + gs(0, "x") + "</a:gsLst></a:gradFill><a:pattFill prst=\"pct20\"><a:fgClr><a:srgbClr val=\"000000\"/></a:fgClr><a:bgClr><a:srgbClr val=\"FFFFFF\"/></a:bgClr></a:pattFill>",
       ShapeFill::Solid, {204, 204, 204, 255}},
      {"<a:pattFill prst=\"dkHorz\"><a:fgClr><a:srgbClr val=\"000000\"/></a:fgClr><a:bgClr><a:srgbClr val=\"FFFFFF\"/></a:bgClr></a:pattFill>",
       ShapeFill::Solid, {102, 102, 102, 255}},
      // No background colour: blended with white; default pattern pct50.
      {"<a:pattFill><a:fgClr><a:srgbClr val=\"000000\"/></a:fgClr></a:pattFill>", ShapeFill::Solid, {128, 128, 128, 255}},
      {"<a:pattFill prst=\"pctX\"/>", ShapeFill::Solid, {128, 128, 128, 255}},
      {"<a:pattFill prst=\"ltUpDiag\"/>", ShapeFill::Solid, {191, 191, 191, 255}},
      {"<a:pattFill prst=\"weave\"/>", ShapeFill::Solid, {153, 153, 153, 255}},
      {"<a:pattFill prst=\"pct500\"/>", ShapeFill::Solid, {0, 0, 0, 255}},
      {"<a:blipFill><a:blip r:embed=\"rId2\"/></a:blipFill>", ShapeFill::Unsaid, {}},
      {"<a:grpFill/>", ShapeFill::Unsaid, {}},
  };
  for (const Case& c : cases) {
    // The last argument stands in for phClr, which is why that row expects 10, 20, 30.
    const ShapeFill f = parse_fill(c.xml, kResolve, dadedi_zod::Rgb{10, 20, 30});
    EXPECT_EQ(f.kind, c.kind) << c.xml;
    // Colour has meaning only for a solid fill, so the other rows leave it empty and it is not
    // compared.
    if (c.kind == ShapeFill::Solid) EXPECT_EQ(f.color, c.color) << c.xml;
  }
}

TEST(ParseFill, CutsOutlinesTextAndGeometry) {
  const std::string xml = "<p:spPr><a:ln><a:noFill/></a:ln><p:txBody>" + solid("111111") +
                          "</p:txBody><a:custGeom>" + solid("222222") + "</a:custGeom>" + solid("333333") + "</p:spPr>";
  // Only the shape's own fill may survive: 111111 belongs to the text and 222222 to the geometry,
  // and either would be picked up first if its element stayed.
  EXPECT_EQ(without_nested_fills(xml), "<p:spPr>" + solid("333333") + "</p:spPr>");
  // a:lnRef is not a:ln.
  EXPECT_EQ(without_nested_fills("<a:lnRef idx=\"1\"/><a:ln/>"), "<a:lnRef idx=\"1\"/>");
}

struct Stripe {
  float x0, y0, x1, y1;
  Rgba c;
};

// Takes segments 0 and 2 as opposite corners, which holds only for a rectangle of five segments
// that starts at its top left corner. A block that is not a path fails the test and is skipped, so
// later indices shift down.
std::vector<Stripe> stripes(const std::vector<Block>& out) {
  std::vector<Stripe> s;
  for (const Block& b : out) {
    const auto* p = b.get<dadedi_zod::Path>();
    EXPECT_TRUE(p);
    if (!p) continue;
    EXPECT_EQ(p->segs.size(), 5u);
    s.push_back({p->segs[0].pts[0], p->segs[0].pts[1], p->segs[2].pts[0], p->segs[2].pts[1], p->color});
  }
  return s;
}

// The angle is in 60000ths of a degree, so 5400000 is 90 degrees.
std::string lin(int ang, std::string stops) {
  return "<a:gradFill><a:gsLst>" + stops + "</a:gsLst><a:lin ang=\"" + std::to_string(ang) + "\" scaled=\"0\"/></a:gradFill>";
}

TEST(GradStripes, LinearAngles) {
  const std::string stops = gs(0, "000000") + gs(100000, "FF0000");
  std::vector<Block> out;
  // A width of 320 over 32 stripes makes each step exactly 10 px, which keeps the expected edges
  // simple.
  ASSERT_TRUE(grad_stripes(lin(0, stops), 100, 50, 320, 200, kResolve, std::nullopt, out));
  auto s = stripes(out);
  ASSERT_EQ(s.size(), 32u);
  for (int k : {0, 5, 31}) {
    EXPECT_FLOAT_EQ(s[k].x0, 100 + 10.0f * k);
    // Each stripe is 0.7 px wider than its step, so neighbours overlap and no seam shows. The last
    // one ends at 420.7, just past the box edge at 420.
    EXPECT_NEAR(s[k].x1, 100 + 10.0f * k + 10.7f, 1e-3f);
    EXPECT_EQ(s[k].y0, 50);
    // Stripes take the colour at their middle: k = 0 gives 255 / 64, rounded to 4, and k = 31
    // gives 255 * 63 / 64, rounded to 251.
    EXPECT_EQ(s[k].y1, 250);
    // Colour at (2k + 1)/64.
    EXPECT_EQ(s[k].c[0], static_cast<std::uint8_t>(std::round(255.0f * (2 * k + 1) / 64)));
  }
  // 180 degrees: the same stripes from the right edge leftwards.
  out.clear();
  ASSERT_TRUE(grad_stripes(lin(10800000, stops), 100, 50, 320, 200, kResolve, std::nullopt, out));
  s = stripes(out);
  // The first stripe still carries the first stop's end of the gradient, but now starts at 100 +
  // 320 - 10 = 410.
  EXPECT_NEAR(s[0].x0, 410.0f, 1e-3f);
  EXPECT_EQ(s[0].c[0], 4);
  // 90 degrees: top to bottom.
  out.clear();
  ASSERT_TRUE(grad_stripes(lin(5400000, stops), 0, 0, 320, 320, kResolve, std::nullopt, out));
  s = stripes(out);
  EXPECT_EQ(s[1].x0, 0);
  EXPECT_FLOAT_EQ(s[1].y0, 10);
  EXPECT_EQ(s[1].x1, 320);
  // 270 degrees: bottom to top.
  out.clear();
  ASSERT_TRUE(grad_stripes(lin(16200000, stops), 0, 0, 320, 320, kResolve, std::nullopt, out));
  EXPECT_FLOAT_EQ(stripes(out)[0].y0, 310);
}

TEST(GradStripes, StopsAndPaths) {
  std::vector<Block> out;
  // Stops out of order are sorted: position 0 has the second stop's colour.
  ASSERT_TRUE(grad_stripes(lin(0, gs(100000, "0000FF") + gs(0, "FF0000")), 0, 0, 320, 10, kResolve, std::nullopt, out));
  // The first sample lies at 1/64, so red is 255 * 63 / 64 = 251 and blue is 4. Unsorted stops
  // would swap the two.
  EXPECT_EQ(stripes(out)[0].c, (Rgba{251, 0, 4, 255}));
  // Three stops: the middle one takes over half way.
  out.clear();
  ASSERT_TRUE(grad_stripes(lin(0, gs(0, "000000") + gs(50000, "FFFFFF") + gs(100000, "000000")), 0, 0, 320, 10, kResolve,
                           std::nullopt, out));
  // Stripes 15 and 16 sample 31/64 and 33/64, equally far from the white stop at one half. Both
  // are 31/32 of the way to white, and 255 * 31 / 32 rounds to 247.
  EXPECT_EQ(stripes(out)[15].c[0], 247);
  EXPECT_EQ(stripes(out)[16].c[0], 247);
  // One usable stop, no a:lin or a:path, no gradient: nothing drawn.
  out.clear();
  EXPECT_FALSE(grad_stripes(lin(0, gs(0, "FF0000") + gs(1, "bad")), 0, 0, 10, 10, kResolve, std::nullopt, out));
  EXPECT_FALSE(grad_stripes("<a:gradFill><a:gsLst>" + gs(0, "FF0000") + gs(1, "00FF00") + "</a:gsLst></a:gradFill>", 0, 0,
                            10, 10, kResolve, std::nullopt, out));
  EXPECT_FALSE(grad_stripes(solid("FF0000"), 0, 0, 10, 10, kResolve, std::nullopt, out));
  // A refused gradient must leave the list untouched, so that the caller can fall back to another
  // fill without stray stripes.
  EXPECT_TRUE(out.empty());
  // Path gradient on 12 × 12: rectangles while the sides stay above 0.5 px (k up to 22), nested.
  const std::string path = "<a:gradFill><a:gsLst>" + gs(0, "FFFFFF") + gs(100000, "000000") +
                           "</a:gsLst><a:path path=\"circle\"><a:fillToRect l=\"50000\" t=\"50000\" r=\"50000\" b=\"50000\"/></a:path></a:gradFill>";
  ASSERT_TRUE(grad_stripes(path, 0, 0, 12, 12, kResolve, std::nullopt, out));
  auto s = stripes(out);
  // Each step takes 1/24 off the side: k = 22 leaves 12 * 2 / 24 = 1 px, while k = 23 would leave
  // exactly 0.5 and is dropped.
  ASSERT_EQ(s.size(), 23u);
  EXPECT_EQ(s[0].c, (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(s[0].x1 - s[0].x0, 12);
  // Half of the lost width lies on each side, so the left edge is at 5.5 and the rectangle stays
  // centred.
  EXPECT_NEAR(s[22].x0, 12 * (22.0f / 24) / 2, 1e-4f);
  EXPECT_EQ(s[22].c[0], 234);  // position 2/24
}

}  // namespace
