// Page geometry and header/footer references read from section properties by text search.
#include <gtest/gtest.h>

#include "docx/geometry.hpp"

namespace docx_geometry_test {

using namespace dadedi_zod;
using namespace dadedi_zod::docx;

namespace {

// Puts the given child elements, unescaped, into a body-level sectPr that follows one empty
// paragraph, the place where WordprocessingML keeps the properties of the final section.
std::string sect(const std::string& inner) { return "<w:body><w:p/><w:sectPr>" + inner + "</w:sectPr></w:body>"; }

}  // namespace

TEST(PageGeometry, SizeMarginsAndDistances) {
  struct Case {
    std::string xml;
    std::uint32_t w, h;
    float left, top, header, footer;
  };
  // Input is in twips, 1440 to the inch, and the expected values are pixels at 300 to the inch, so
  // each number is divided by 4.8: 11906 gives 2480.4, kept as 2480, and 1134 gives 236.25. Page
  // sizes are whole pixels while margins keep their fraction. A missing or unparsable value falls
  // back to its default (2550 by 3300, margins 300, distances 150), but -5 is a valid number and
  // ends at 0 in the unsigned width.
  const std::vector<Case> cases = {
      {"", 2550, 3300, 300, 300, 150, 150},
      {sect("<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"), 2480, 3508, 300, 300, 150, 150},
      {sect("<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1134\" w:left=\"1134\" w:bottom=\"0\" w:right=\"0\"/>"),
       2550, 3300, 236.25f, 236.25f, 150, 150},
      {sect("<w:pgMar w:top=\"1440\" w:left=\"720\" w:header=\"708\" w:footer=\"x\"/>"), 2550, 3300, 150, 300, 147.5f, 150},
      {sect("<w:pgSz w:w=\"-5\" w:h=\"abc\"/>"), 0, 3300, 300, 300, 150, 150},
  };
  for (const Case& c : cases) {
    const PageGeometry g = page_geometry(c.xml);
    EXPECT_EQ(g.geom.page_w, c.w) << c.xml;
    EXPECT_EQ(g.geom.page_h, c.h) << c.xml;
    EXPECT_FLOAT_EQ(g.geom.margin_left, c.left) << c.xml;
    EXPECT_FLOAT_EQ(g.geom.margin_top, c.top) << c.xml;
    EXPECT_FLOAT_EQ(g.header_dist, c.header) << c.xml;
    EXPECT_FLOAT_EQ(g.footer_dist, c.footer) << c.xml;
    // The header distance is held both in the result and in its nested geom, and the two must
    // agree.
    EXPECT_FLOAT_EQ(g.geom.header_dist, c.header) << c.xml;
  }
  const PageGeometry empty = page_geometry("");
  // The value 2 stands for no page borders, and in ln_mode below for no line numbering, so zero
  // stays free for a real setting.
  EXPECT_EQ(empty.geom.border_from, 2);
  EXPECT_EQ(empty.geom.ln_mode, 2u);
  EXPECT_FALSE(empty.geom.background.has_value());
  EXPECT_FALSE(empty.geom.watermark.has_value());
}

TEST(PageGeometry, TheWindowReachesBackToAnEarlierSection) {
  const std::string first = "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"16838\" w:h=\"11906\"/><w:pgMar w:left=\"720\"/></w:sectPr></w:pPr></w:p>";
  const std::string last = "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:left=\"1440\"/></w:sectPr>";
  // The earlier section lies within the 600 bytes searched before the last one, and the first
  // match in that window wins: 16838 / 4.8 gives 3508, not the last section's 2480.
  const PageGeometry near = page_geometry(first + "<w:p><w:r><w:t>x</w:t></w:r></w:p>" + last);
  EXPECT_EQ(near.geom.page_w, 3508u);
  EXPECT_FLOAT_EQ(near.geom.margin_left, 150.0f);
  // The 700 filler bytes push the earlier section out of the window, so the last section's own
  // size and margin are read.
  const PageGeometry far = page_geometry(first + "<w:p><w:r><w:t>" + std::string(700, 'x') + "</w:t></w:r></w:p>" + last);
  EXPECT_EQ(far.geom.page_w, 2480u);
  EXPECT_FLOAT_EQ(far.geom.margin_left, 300.0f);
  // The window starts on a character boundary even when 600 bytes back is inside one.
  std::string viet;
  for (int i = 0; i < 300; ++i) viet += "\u1EC7";
  const PageGeometry utf = page_geometry(viet + last);
  EXPECT_EQ(utf.geom.page_w, 2480u);
}

TEST(PageGeometry, PageNumbersAlignmentBackgroundAndLineNumbers) {
  struct Fmt {
    std::string attrs;
    std::uint8_t fmt;
    std::int32_t start;
  };
  // A start that is missing, zero or negative gives 0, and a fractional one is cut to its whole
  // part, 2.9 to 2. Without w:fmt the format is 0, the same as decimal.
  for (const Fmt& f : std::vector<Fmt>{{"w:fmt=\"upperRoman\"", 2, 0},
                                       {"w:fmt=\"chicago\" w:start=\"5\"", 4, 5},
                                       {"w:fmt=\"decimal\" w:start=\"0\"", 0, 0},
                                       {"w:fmt=\"lowerLetter\" w:start=\"-3\"", 3, 0},
                                       {"w:start=\"2.9\"", 0, 2}}) {
    const PageGeometry g = page_geometry(sect("<w:pgSz w:w=\"12240\"/><w:pgNumType " + f.attrs + "/>"));
    EXPECT_EQ(g.geom.num_format, f.fmt) << f.attrs;
    EXPECT_EQ(g.geom.page_start, f.start) << f.attrs;
  }
  EXPECT_EQ(page_geometry(sect("<w:vAlign w:val=\"center\"/>")).geom.valign, 1);
  EXPECT_EQ(page_geometry(sect("<w:vAlign w:val=\"bottom\"/>")).geom.valign, 2);
  // Justified alignment is reported as 0, not as a value of its own.
  EXPECT_EQ(page_geometry(sect("<w:vAlign w:val=\"both\"/>")).geom.valign, 0);

  // The background element stands before the body, outside the section properties. The colour
  // "auto" counts as no background.
  EXPECT_FALSE(page_geometry("<w:background w:color=\"auto\"/>" + sect("")).geom.background.has_value());
  EXPECT_EQ(page_geometry("<w:background w:color=\"FFFF00\"/>" + sect("")).geom.background, (Rgb{255, 255, 0}));

  // The bare element is enough to turn numbering on: the mode leaves 2 and the step defaults to 1.
  const PageGeom bare = page_geometry(sect("<w:lnNumType/>")).geom;
  EXPECT_EQ(bare.ln_mode, 0u);
  EXPECT_EQ(bare.ln_count_by, 1u);
  EXPECT_EQ(bare.ln_restart, 0u);
  // With a distance given, the mode is 1 and the 360 twips become 75 pixels.
  const PageGeom full = page_geometry(sect("<w:lnNumType w:countBy=\"5\" w:restart=\"continuous\" w:distance=\"360\"/>")).geom;
  EXPECT_EQ(full.ln_mode, 1u);
  EXPECT_EQ(full.ln_count_by, 5u);
  EXPECT_EQ(full.ln_restart, 2u);
  EXPECT_FLOAT_EQ(full.ln_distance, 75.0f);
  // A step of 0 is raised to 1, so the count interval is never zero here.
  EXPECT_EQ(page_geometry(sect("<w:lnNumType w:countBy=\"0\" w:restart=\"newSection\" w:distance=\"0\"/>")).geom.ln_count_by, 1u);
}

TEST(PageGeometry, PageBorders) {
  struct Case {
    std::string borders;
    std::uint8_t from;
    float width, space;
    Rgb color;
  };
  // Widths are in eighths of a point and spaces in points, at 300 / 72 pixels per point: size 4 is
  // half a point, or 2.083 pixels, and size 1 would be 0.52 but is raised to 1. Without w:space
  // the gap is 4 points from text (16.67) or 24 points from the page edge (100). A top side set to
  // none settles the result even when a left side is drawn, and a side without w:val draws
  // nothing.
  const std::vector<Case> cases = {
      {"<w:pgBorders><w:top w:val=\"none\"/><w:left w:val=\"single\" w:sz=\"4\"/></w:pgBorders>", 2, 0, 0, {0, 0, 0}},
      {"<w:pgBorders><w:left w:val=\"single\" w:sz=\"4\" w:color=\"FF0000\"/></w:pgBorders>", 1, 2.0833333f, 16.666666f, {255, 0, 0}},
      {"<w:pgBorders w:offsetFrom=\"page\"><w:top w:val=\"double\" w:sz=\"2\" w:color=\"auto\"/></w:pgBorders>", 0, 1.0416666f, 100.0f, {0, 0, 0}},
      {"<w:pgBorders><w:bottom w:val=\"single\" w:sz=\"1\" w:space=\"24\"/></w:pgBorders>", 1, 1.0f, 100.0f, {0, 0, 0}},
      {"<w:pgBorders><w:bottom w:sz=\"8\"/></w:pgBorders>", 2, 0, 0, {0, 0, 0}},
      {"<w:pgBorders/>", 2, 0, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const PageGeom g = page_geometry(sect("<w:pgSz w:w=\"12240\"/>" + c.borders)).geom;
    EXPECT_EQ(g.border_from, c.from) << c.borders;
    // With no border, the width, space and colour carry no meaning and are not compared.
    if (c.from == 2) continue;
    EXPECT_FLOAT_EQ(g.border_width, c.width) << c.borders;
    EXPECT_FLOAT_EQ(g.border_space, c.space) << c.borders;
    EXPECT_EQ(g.border_color, c.color) << c.borders;
  }
}

TEST(SectionReferences, DefaultAndTypedReferences) {
  const std::string first_then_default =
      "<w:headerReference w:type=\"first\" r:id=\"rId1\"/><w:headerReference w:type=\"default\" r:id=\"rId2\"/>";
  EXPECT_EQ(sect_ref(first_then_default, "headerReference"), "rId2");
  // With no default reference, the first one of another type is used.
  EXPECT_EQ(sect_ref("<w:headerReference w:type=\"even\" r:id=\"rId3\"/><w:headerReference w:type=\"first\" r:id=\"rId4\"/>",
                     "headerReference"),
            "rId3");
  // A default without an id is passed over and the search goes on.
  EXPECT_EQ(sect_ref("<w:headerReference w:type=\"default\"/><w:headerReference r:id=\"rId5\"/>", "headerReference"), "rId5");
  EXPECT_EQ(sect_ref(first_then_default, "footerReference"), std::nullopt);
  // The first default in document order wins, not the last section's.
  EXPECT_EQ(sect_ref("<w:footerReference w:type=\"default\" r:id=\"a\"/><w:footerReference w:type=\"default\" r:id=\"b\"/>",
                     "footerReference"),
            "a");

  EXPECT_EQ(sect_ref_typed(first_then_default, "headerReference", "first"), "rId1");
  // The typed lookup stops at the first element of that type: its missing id gives no value,
  // although rId9 follows.
  EXPECT_EQ(sect_ref_typed("<w:headerReference w:type=\"first\"/><w:headerReference w:type=\"first\" r:id=\"rId9\"/>",
                           "headerReference", "first"),
            std::nullopt);
  EXPECT_EQ(sect_ref_typed(first_then_default, "headerReference", "even"), std::nullopt);
  // An empty id is still a value, distinct from an absent one, so callers must test for both.
  EXPECT_EQ(sect_ref_typed("<w:headerReference w:type=\"even\" r:id=\"\"/>", "headerReference", "even"), "");
}

}  // namespace docx_geometry_test
