// The element toolkit, the table-format and the picture-format op strings: parsing, the preview
// on the block model and the XML they write.
#include <gtest/gtest.h>

#include "docxedit/docximg.hpp"
#include "docxedit/docxstyles.hpp"
#include "docxedit/docxtblfmt.hpp"
#include "edit/replay.hpp"

using namespace dadedi_zod;
namespace ds = dadedi_zod::docxstyles;
namespace tf = dadedi_zod::docxtblfmt;
namespace im = dadedi_zod::docximg;

TEST(Toolkit, ChildrenAndBodies) {
  // Flattens the listed child names into one comma-ended string, so a single comparison checks
  // count, order and the stripped namespace prefix together.
  auto names = [](std::string_view f) {
    std::string out;
    for (const ds::Child& c : ds::children(f)) out += c.name + ",";
    return out;
  };
  EXPECT_EQ(names("<w:b/> text <w:i w:val=\"1\"/>"), "b,i,");
  // The inner w:p has the same name as its parent, so end tags must be matched by depth. Stopping
  // at the first close tag would list a bogus extra child.
  EXPECT_EQ(names("<w:p><w:pPr/><w:p>x</w:p></w:p><w:p/>"), "p,p,");
  EXPECT_EQ(names("<!-- <w:x/> --><w:y/>"), "x,y,");  // only the comment's own '<' is skipped
  // An element whose end tag is missing is still listed and takes the rest of the text, so the w:b
  // inside it does not show up as a sibling.
  EXPECT_EQ(names("<w:a><w:b>unterminated"), "a,");
  EXPECT_EQ(names("<w:a"), "");  // a start tag cut short lists nothing
  EXPECT_EQ(names("<a:shadow/>"), "shadow,");
  const std::vector<ds::Child> outer = ds::children("<w:p><w:p>x</w:p></w:p>tail");
  ASSERT_EQ(outer.size(), 1u);
  // end is the offset just past the matching close tag, so the trailing "tail" stays outside the
  // child.
  EXPECT_EQ(outer[0].end, std::string_view("<w:p><w:p>x</w:p></w:p>").size());
  EXPECT_EQ(ds::child_body("<w:a/><w:b></w:b><w:c>x</w:c>", "a"), "");
  EXPECT_EQ(ds::child_body("<w:a/><w:b></w:b><w:c>x</w:c>", "b"), "");
  EXPECT_EQ(ds::child_body("<w:a/><w:b></w:b><w:c>x</w:c>", "c"), "x");
  EXPECT_EQ(ds::child_body("<w:a/>", "zz"), "");
  // Splitting a self-closing tag yields an open and close pair that content can be put between.
  // The attribute on the original tag is not carried over.
  const ds::Split s = ds::split_element("<w:rPr w:x=\"1\"/>");
  EXPECT_EQ(s.start + "|" + s.content + "|" + s.end, "<w:rPr>||</w:rPr>");
}

TEST(Toolkit, SetChildByOrder) {
  struct Case {
    std::string container, name, xml, want;
  };
  // Each row inserts, replaces or removes one child by the run-property order. A name missing from
  // the order goes last, and b lands ahead of the unlisted zz. Empty xml removes the first match
  // and leaves the second b. Replacing also moves: the b found after sz ends up before it.
  const std::vector<Case> cases = {
      {"", "b", "<w:b/>", "<w:b/>"},
      {"<w:rFonts/><w:sz/>", "b", "<w:b/>", "<w:rFonts/><w:b/><w:sz/>"},
      {"<w:rFonts/><w:sz/>", "rStyle", "<w:rStyle/>", "<w:rStyle/><w:rFonts/><w:sz/>"},
      {"<w:rFonts/><w:sz/>", "lang", "<w:lang/>", "<w:rFonts/><w:sz/><w:lang/>"},
      {"<w:rFonts/><w:sz/>", "unknown", "<w:unknown/>", "<w:rFonts/><w:sz/><w:unknown/>"},
      {"<w:zz/><w:sz/>", "b", "<w:b/>", "<w:b/><w:zz/><w:sz/>"},
      {"<w:b/><w:i/><w:b/>", "b", "", "<w:i/><w:b/>"},
      {"<w:sz/><w:b/>", "b", "<w:b w:val=\"0\"/>", "<w:b w:val=\"0\"/><w:sz/>"},
  };
  for (const Case& c : cases) {
    std::string s = c.container;
    ds::set_child(s, c.name, c.xml, ds::R_PR_ORDER);
    EXPECT_EQ(s, c.want) << c.container << " + " << c.name;
  }
  std::string t = "<w:tblPr><w:tblW/></w:tblPr><w:tr/>";
  const std::string before = t;
  const std::string_view order[] = {"tblPr", "tblGrid", "tr"};
  // An edit that changes nothing must give back the same bytes, so untouched tables are not
  // rewritten.
  ds::with_child(t, "tblPr", order, [](std::string&) {});
  EXPECT_EQ(t, before);
  // The absent tblGrid is created around what the callback writes and placed between tblPr and tr,
  // as the order array demands.
  ds::with_child(t, "tblGrid", order, [](std::string& g) { g = "<w:gridCol/>"; });
  EXPECT_EQ(t, "<w:tblPr><w:tblW/></w:tblPr><w:tblGrid><w:gridCol/></w:tblGrid><w:tr/>");
  // Emptying the content drops the whole element instead of leaving an empty tblPr pair behind.
  ds::with_child(t, "tblPr", order, [](std::string& g) { g.clear(); });
  EXPECT_EQ(t, "<w:tblGrid><w:gridCol/></w:tblGrid><w:tr/>");
}

TEST(TableFormat, Parse) {
  // Widths are clamped to 144..31680 twips, which is 0.1 to 22 inches, so 100 rises to 144 and
  // 40000 falls to 31680.
  EXPECT_EQ(tf::parse("w=100").w, 144u);
  EXPECT_EQ(tf::parse("w=40000").w, 31680u);
  // A later bad value clears the earlier good one for the same key: 500 does not survive the -5.
  EXPECT_FALSE(tf::parse("w=500;w=-5").w);
  EXPECT_FALSE(tf::parse("w=").w);
  // Zero is a real height here, distinct from the unset optional.
  EXPECT_EQ(tf::parse("h=0").h, 0u);
  // An unknown, empty or wrongly capitalised alignment falls back to Left rather than staying
  // unset.
  for (const char* s : {"jc=left", "jc=both", "jc=", "jc=Center"}) EXPECT_EQ(tf::parse(s).jc, tf::Jc::Left) << s;
  EXPECT_EQ(tf::parse("mar=100,0,0").mar, (std::array<std::uint32_t, 3>{100, 0, 0}));
  EXPECT_FALSE(tf::parse("mar=100,0").mar);
  EXPECT_FALSE(tf::parse("mar=1,2,3,4").mar);
  // The non-numeric item is skipped before the count is checked, so three numbers remain and the
  // value is accepted.
  EXPECT_EQ(tf::parse("mar=1,x,2,3").mar, (std::array<std::uint32_t, 3>{1, 2, 3}));
  EXPECT_EQ(tf::parse("ind=-500").ind, -500);
  EXPECT_EQ(tf::parse("ind=40000").ind, 31680);
  const tf::TblFmt f = tf::parse("w=2000;foo=1;;=3");
  EXPECT_EQ(f.w, 2000u);
  EXPECT_FALSE(f.h || f.jc || f.hdr || f.fit || f.mar || f.ind || f.dist);
}

TEST(TableFormat, PreviewAndXml) {
  Table t;
  t.rows.resize(3, std::vector<Cell>(2));
  t.col_widths = {100, 200};
  t.autofit = true;
  // The index counts rows for hdr and h but columns for w. Marking row 2 makes rows 0 to 2
  // headers, hence 3; clearing it keeps the two rows above, hence 2.
  tf::apply(t, 2, tf::parse("hdr=1"));
  EXPECT_EQ(t.header_rows, 3u);
  tf::apply(t, 2, tf::parse("hdr=0"));
  EXPECT_EQ(t.header_rows, 2u);
  tf::apply(t, 5, tf::parse("w=2000"));
  EXPECT_EQ(t.col_widths, (std::vector<float>{100, 200}));
  // An explicit fit=auto in the same op keeps autofit on although a column width is set too.
  tf::apply(t, 1, tf::parse("w=2000;fit=auto"));
  EXPECT_TRUE(t.autofit);
  EXPECT_FLOAT_EQ(t.col_widths[1], 2000 * kPxPerTwip);
  // row_heights starts empty and must grow to one entry per row before row 1 can be written.
  tf::apply(t, 1, tf::parse("h=720"));
  ASSERT_EQ(t.row_heights.size(), 3u);
  EXPECT_FLOAT_EQ(t.row_heights[1], 720 * kPxPerTwip);

  const std::string tbl =
      "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"1000\"/><w:gridCol w:w=\"2000\"/>"
      "<w:gridCol w:w=\"3001\"/></w:tblGrid><w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr><w:p/></w:tc><w:tc><w:p/></w:tc></w:tr>"
      "<w:tr><w:tc><w:p/></w:tc><w:tc><w:p/></w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl>";
  // The grid sums to 6001 twips, and integer division by 3 gives 2000 per column. The cell
  // spanning two columns therefore gets 4000, and the layout becomes fixed so the widths hold.
  const std::string d = tf::apply_xml(tbl, 0, tf::parse("dist=cols"));
  EXPECT_NE(d.find("<w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid>"), std::string::npos);
  EXPECT_NE(d.find("<w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/><w:gridSpan w:val=\"2\"/></w:tcPr>"), std::string::npos) << d;
  EXPECT_NE(d.find("<w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblLayout w:type=\"fixed\"/></w:tblPr>"), std::string::npos);
  const std::string past = tf::apply_xml(tbl, 7, tf::parse("w=2000"));
  EXPECT_EQ(past, tbl);
  // hdr=0 on row 1 leaves row 0 as the header, so tblHeader is written there, while row 1 gets
  // just the height.
  const std::string h = tf::apply_xml(tbl, 1, tf::parse("h=0;hdr=0"));
  EXPECT_NE(h.find("<w:tr><w:trPr><w:tblHeader/></w:trPr>"), std::string::npos);
  EXPECT_NE(h.find("<w:trPr><w:trHeight w:val=\"0\" w:hRule=\"atLeast\"/></w:trPr>"), std::string::npos);
  // The three margins are sides, top and bottom: 100 is used for both left and right, 20 for top
  // and 30 for bottom.
  const std::string fit = tf::apply_xml(tbl, 0, tf::parse("w=2000;fit=auto;mar=100,20,30;jc=right;ind=-50"));
  EXPECT_EQ(fit.find("tblLayout"), std::string::npos);
  EXPECT_NE(fit.find("<w:jc w:val=\"right\"/><w:tblInd w:w=\"-50\" w:type=\"dxa\"/><w:tblCellMar><w:top w:w=\"20\" w:type=\"dxa\"/>"
                     "<w:left w:w=\"100\" w:type=\"dxa\"/><w:bottom w:w=\"30\" w:type=\"dxa\"/><w:right w:w=\"100\" w:type=\"dxa\"/></w:tblCellMar>"),
            std::string::npos)
      << fit;
}

TEST(PictureFormat, Parse) {
  // A lone width is copied to the height. In the next case both are given, and the height of 2 is
  // raised to the 9525 minimum.
  EXPECT_EQ(im::parse("w=914400").size, (std::pair<std::uint32_t, std::uint32_t>{914400, 914400}));
  EXPECT_EQ(im::parse("h=2;w=100000").size, (std::pair<std::uint32_t, std::uint32_t>{100000, 9525}));
  // Percent escapes let a value hold the semicolon separator. They are decoded once, so %253D
  // becomes %3D and not an equals sign.
  EXPECT_EQ(im::parse("alt=a%3Bb%253D").alt, "a;b%3D");
  const auto red = im::parse("bdr=#ff0000").border;
  ASSERT_TRUE(red && !red->remove);
  EXPECT_EQ(red->color, (Rgb{255, 0, 0}));
  EXPECT_EQ(red->width, 12700u);
  // A colour without a width gets 12700, a width below 3175 is raised to it, and an unreadable
  // colour means the border is removed.
  EXPECT_EQ(im::parse("bdr=ff0000,99").border->width, 3175u);
  EXPECT_TRUE(im::parse("bdr=red").border->remove);
  // Crop values are thousandths in left, top, right, bottom order. Opposite sides adding up to 950
  // are refused, while 949 passes.
  EXPECT_FALSE(im::parse("crop=100,0,850,0").crop);
  EXPECT_TRUE(im::parse("crop=100,0,849,0").crop);
  EXPECT_FALSE(im::parse("crop=100,0,900").crop);
  EXPECT_EQ(im::parse("crop=100,0,x,849,0").crop, (std::array<std::uint32_t, 4>{100, 0, 849, 0}));
  EXPECT_EQ(im::parse("posx=-5").pos->first, 0);
  EXPECT_EQ(im::parse("posy=99999999").pos->second, 40000000);
  // An unknown wrap mode stays unset, unlike table alignment, which has a fallback.
  EXPECT_FALSE(im::parse("wrap=diagonal").wrap);
  EXPECT_EQ(im::parse("bright=400").bright, 100);
  EXPECT_FALSE(im::parse("transp=x").transp);
}

namespace {
// The sample already has 10% cropped from the left and right, so its 1000000 extent shows 80% of
// the source width.
const std::string kInline =
    "<w:r><w:drawing><wp:inline distT=\"0\"><wp:extent cx=\"1000000\" cy=\"500000\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>"
    "<wp:docPr id=\"1\" name=\"P\"/><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"rId5\"/>"
    "<a:srcRect l=\"10000\" r=\"10000\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
    "<a:ext cx=\"1000000\" cy=\"500000\"/></a:xfrm><a:prstGeom prst=\"rect\"/></pic:spPr></pic:pic></a:graphicData></a:graphic>"
    "</wp:inline></w:drawing></w:r>";
}

TEST(PictureFormat, DrawingXml) {
  // A new crop is relative to the visible part and adds to the old one: 10000 + 10% of 80000 =
  // 18000 per side. The width shrinks to 80% of 1000000, and both extents must agree on 800000.
  const std::string crop = im::apply_xml(kInline, im::parse("crop=100,0,100,0"));
  EXPECT_NE(crop.find("<a:srcRect l=\"18000\" t=\"0\" r=\"18000\" b=\"0\"/><a:stretch>"), std::string::npos) << crop;
  EXPECT_NE(crop.find("<wp:extent cx=\"800000\" cy=\"500000\"/>"), std::string::npos);
  EXPECT_NE(crop.find("<a:ext cx=\"800000\" cy=\"500000\"/>"), std::string::npos);

  const std::string sq = im::apply_xml(kInline, im::parse("wrap=square;alt=\"x\"&y"));
  EXPECT_NE(sq.find("<wp:anchor "), std::string::npos);
  EXPECT_NE(sq.find("<wp:wrapSquare wrapText=\"bothSides\"/>"), std::string::npos);
  // First and last match coincide, so exactly one wrap element was written.
  EXPECT_EQ(sq.find("<wp:wrapSquare"), sq.rfind("<wp:wrapSquare"));
  EXPECT_NE(sq.find("descr=\"&quot;x&quot;&amp;y\""), std::string::npos) << sq;
  const std::string back = im::apply_xml(sq, im::parse("wrap=inline"));
  EXPECT_NE(back.find("<wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent"), std::string::npos) << back;
  EXPECT_EQ(back.find("wrapSquare"), std::string::npos);
  // Asking for the layout it already has must leave the drawing byte for byte the same.
  EXPECT_EQ(im::apply_xml(kInline, im::parse("wrap=inline")), kInline);

  // Transparency is stored inverted as alpha, so 100 becomes amt 0, and the percentages are scaled
  // by 1000.
  const std::string fx = im::apply_xml(kInline, im::parse("bright=40;contrast=-20;transp=100;gray=1"));
  EXPECT_NE(fx.find("<a:blip r:embed=\"rId5\"><a:alphaModFix amt=\"0\"/><a:grayscl/><a:lum bright=\"40000\" contrast=\"-20000\"/></a:blip>"),
            std::string::npos)
      << fx;
  // An op naming one effect replaces the whole set: gray=0 also drops the alpha and brightness
  // written before.
  const std::string none = im::apply_xml(fx, im::parse("gray=0"));
  EXPECT_NE(none.find("<a:blip r:embed=\"rId5\"></a:blip>"), std::string::npos) << none;
  const std::string reset = im::apply_xml(crop, im::parse("reset=1"));
  EXPECT_EQ(reset.find("srcRect"), std::string::npos);
  const std::string bdr = im::apply_xml(kInline, im::parse("bdr=00ff00,25400;fliph=1"));
  EXPECT_NE(bdr.find("<a:prstGeom prst=\"rect\"/><a:ln w=\"25400\"><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></a:ln></pic:spPr>"),
            std::string::npos)
      << bdr;
  EXPECT_NE(bdr.find("<a:xfrm flipH=\"1\">"), std::string::npos);
  const std::string pos = im::apply_xml(kInline, im::parse("posx=914400;posy=-3"));
  EXPECT_NE(pos.find("<wp:positionH relativeFrom=\"page\"><wp:posOffset>914400</wp:posOffset></wp:positionH>"), std::string::npos);
  EXPECT_NE(pos.find("<wp:positionV relativeFrom=\"page\"><wp:posOffset>0</wp:posOffset></wp:positionV>"), std::string::npos);
}

TEST(PictureFormat, ParagraphPictures) {
  Para p;
  // All three objects share offset 3, and the first holds no drawing, so picture lookup has to
  // skip it when counting.
  p.objects = {{3, "<w:r>no picture</w:r>"}, {3, kInline}, {3, kInline}};
  ParaImg img;
  img.anchor = 3;
  img.px_w = 4;
  img.px_h = 2;
  img.w = 40;
  img.h = 20;
  img.pixels.assign(4 * 2 * 4, 200);
  p.images = {img, img};
  // The second picture at the offset edits the second drawing there.
  im::apply(p, 1, im::parse("crop=500,0,0,0;transp=100"));
  EXPECT_EQ(p.objects[1].second, kInline);
  EXPECT_NE(p.objects[2].second, kInline);
  // Cropping half from the left cuts 4 pixel columns to 2 and the shown width from 40 to 20. Full
  // transparency zeroes the alpha byte, which is every fourth one.
  EXPECT_EQ(p.images[1].px_w, 2u);
  EXPECT_FLOAT_EQ(p.images[1].w, 20);
  EXPECT_EQ(p.images[1].pixels[3], 0);
  EXPECT_EQ(p.images[0].px_w, 4u);
  im::apply(p, 9, im::parse("w=1"));  // past the pictures: nothing
  im::apply(p, 0, im::parse("fliph=1;bdr=000000;posx=914400"));
  // The border is painted opaque into the preview pixels, lifting the corner's alpha from 200 to
  // 255.
  EXPECT_EQ(p.images[0].pixels[3], 255);
  ASSERT_TRUE(p.images[0].pos);
  // 914400 EMU is one inch, which the preview model holds as 300 units. Setting a position also
  // makes the picture page-relative with text flowing around it.
  EXPECT_FLOAT_EQ(p.images[0].pos->first, 300);
  EXPECT_TRUE(p.images[0].x_page && p.images[0].wrap_around);
}
