// Decks read into blocks: slide order, backgrounds, inherited shapes, shape geometry, text bodies,
// tables, charts, notes and the shape list, over packages built in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "deck_pack.hpp"
#include "pptx/deck.hpp"
#include "pptx/frames.hpp"
#include "pptx/notes.hpp"
#include "pptx/shapes.hpp"
#include "pptx/text_body.hpp"
#include "zaza/raster/codec.hpp"

namespace {

namespace dz = dadedi_zod;
using namespace dadedi_zod::pptx;
using deck_pack::Deck;
using deck_pack::slide;
using deck_pack::text_shape;

// The pointers lead into the given blocks, so the vector must outlive the result. Only the top
// level is searched: a text box inside another block is not found.
std::vector<const dz::TextBox*> boxes(const std::vector<dz::Block>& blocks) {
  std::vector<const dz::TextBox*> out;
  for (const auto& b : blocks) {
    if (auto t = b.get<dz::TextBox>()) out.push_back(t);
  }
  return out;
}
// On a parsed slide the first path is the background, so a count of 2 in the tests below means one
// path drawn by a shape.
std::vector<const dz::Path*> paths(const std::vector<dz::Block>& blocks) {
  std::vector<const dz::Path*> out;
  for (const auto& b : blocks) {
    if (auto p = b.get<dz::Path>()) out.push_back(p);
  }
  return out;
}
// Joins the runs of all paragraphs without a separator and passes over blocks that are not
// paragraphs, such as tables and nested boxes.
std::string box_text(const dz::TextBox& t) {
  std::string s;
  for (const auto& b : t.blocks) {
    if (auto p = b.get<dz::Para>()) {
      for (const auto& r : p->runs) s += r.text;
    }
  }
  return s;
}
// An empty string can mean either no text box or one without text; tests that care count the boxes
// first.
std::string first_text(const std::vector<dz::Block>& blocks) {
  auto bs = boxes(blocks);
  return bs.empty() ? std::string() : box_text(*bs.front());
}

// A picture of 4 by 4 pixels, four bytes each, all 200. It is kept as a string because a Deck's
// parts are strings, and its width of 4 is checked again where a picture is read.
const std::string kPng = [] {
  std::vector<std::uint8_t> px(4 * 4 * 4, 200);
  auto png = zaza::raster::encode_png(px, 4, 4, zaza::raster::Alpha::Straight);
  return std::string(png->begin(), png->end());
}();

TEST(PptxDeck, SlideOrderFollowsTheIdList) {
  Deck d;
  // Slide 3 is added before slide 1, so following the file names instead of the list would swap
  // the two.
  d.add("slide3.xml", slide(text_shape("three"))).add("slide1.xml", slide(text_shape("one")));
  auto deck = parse_deck(d.bytes());
  ASSERT_TRUE(deck);
  ASSERT_EQ(deck->slides.size(), 2u);
  EXPECT_EQ(first_text(deck->slides[0]), "three");
  EXPECT_EQ(first_text(deck->slides[1]), "one");
  // The default size is 12192000 by 6858000 EMU. At 300 pixels per inch one pixel is 3048 EMU,
  // which gives 4000 by 2250; the other expected sizes in this file follow the same rule.
  EXPECT_FLOAT_EQ(deck->width, 4000);
  EXPECT_FLOAT_EQ(deck->height, 2250);

  // Without a list: by number, slide10 after slide2.
  Deck n;
  // Added as 10, 2, 1. Sorting the names as text would put slide10 before slide2, so the last
  // slide being "ten" shows that the numbers are compared.
  n.add("slide10.xml", slide(text_shape("ten"))).add("slide2.xml", slide(text_shape("two")))
      .add("slide1.xml", slide(text_shape("one")));
  deck = parse_deck(n.bytes("", false));
  ASSERT_TRUE(deck);
  ASSERT_EQ(deck->slides.size(), 3u);
  EXPECT_EQ(first_text(deck->slides[0]), "one");
  EXPECT_EQ(first_text(deck->slides[2]), "ten");
  // With no size in the presentation the deck falls back to a width of 3000, which is 10 inches.
  EXPECT_FLOAT_EQ(deck->width, 3000);

  // A listed slide whose part is missing keeps its place, empty.
  Deck m;
  m.add("slide1.xml", slide(text_shape("one"))).add("slide2.xml", slide(text_shape("two")));
  m.parts.erase("ppt/slides/slide1.xml");
  // Called for what it leaves behind: it puts the presentation part and its relationships, which
  // still name slide1, into m.parts, and the plain zip below needs both.
  auto bytes = m.bytes();
  m.parts.erase("ppt/slides/slide1.xml");
  deck = parse_deck(deck_pack::zip(m.parts));
  ASSERT_TRUE(deck);
  ASSERT_EQ(deck->slides.size(), 2u);
  EXPECT_TRUE(deck->slides[0].empty());
  EXPECT_EQ(first_text(deck->slides[1]), "two");

  // Bytes that are no package, and below a package without a presentation, both give an empty
  // result.
  EXPECT_FALSE(parse_deck(std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(parse_deck(deck_pack::zip({{"x.xml", "<x/>"}})));
}

TEST(PptxDeck, Backgrounds) {
  // Builds a one-slide deck and returns a copy of the slide's blocks, so they outlast the parsed
  // deck, which is a temporary.
  auto bg_of = [](const std::string& slide_bg, const std::string& master_bg = "") {
    Deck d;
    if (!master_bg.empty()) {
      auto& m = d.parts["ppt/slideMasters/slideMaster1.xml"];
      // Skips the 8 characters of "<p:cSld>" so that the background becomes its first child, ahead
      // of the shape tree.
      m.replace(m.find("<p:cSld>") + 8, 0, master_bg);
      d.parts["ppt/media/image1.png"] = kPng;
      // This replaces the master's relationships as a whole, so the theme has to be listed again
      // beside the picture.
      d.parts["ppt/slideMasters/_rels/slideMaster1.xml.rels"] =
          deck_pack::rels({{"rId1", "../theme/theme1.xml"}, {"rIdP", "../media/image1.png"}});
    }
    d.add("slide1.xml", slide("", slide_bg));
    return parse_deck(d.bytes())->slides[0];
  };
  // With no background anywhere the slide is still painted, in opaque white.
  auto blocks = bg_of("");
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(paths(blocks)[0]->color, (dz::Rgba{255, 255, 255, 255}));
  // The third point of the outline has the slide's full width as its x, so the background reaches
  // the right edge.
  EXPECT_EQ(paths(blocks)[0]->segs[2].pts[0], 4000);

  // Black at half opacity is mixed with white beforehand: 127.5 is cut to 127 and the path itself
  // is opaque.
  blocks = bg_of("<p:bg><p:bgPr><a:solidFill><a:srgbClr val=\"000000\"><a:alpha val=\"50000\"/></a:srgbClr>"
                 "</a:solidFill></p:bgPr></p:bg>");
  EXPECT_EQ(paths(blocks)[0]->color, (dz::Rgba{127, 127, 127, 255}));

  // The reference gives its own scheme colour, and accent2 resolves through the theme to ED7D31.
  blocks = bg_of("<p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"accent2\"/></p:bgRef></p:bg>");
  EXPECT_EQ(paths(blocks)[0]->color, (dz::Rgba{0xED, 0x7D, 0x31, 255}));

  // The slide's own background hides the master's picture.
  const std::string master_pic =
      "<p:bg><p:bgPr><a:blipFill><a:blip r:embed=\"rIdP\"/><a:stretch><a:fillRect/></a:stretch></a:blipFill>"
      "</p:bgPr></p:bg>";
  blocks = bg_of("<p:bg><p:bgPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></p:bgPr></p:bg>", master_pic);
  EXPECT_EQ(paths(blocks)[0]->color, (dz::Rgba{255, 0, 0, 255}));
  // A background picture arrives as a text box holding an image, so no boxes means that the
  // master's picture was not drawn.
  EXPECT_TRUE(boxes(blocks).empty());
  // Without one, the master's picture is drawn over the slide.
  blocks = bg_of("", master_pic);
  ASSERT_EQ(boxes(blocks).size(), 1u);
  EXPECT_EQ(boxes(blocks)[0]->w, 4000);
}

TEST(PptxDeck, MasterShapesAndTransitions) {
  Deck d;
  auto& m = d.parts["ppt/slideMasters/slideMaster1.xml"];
  const std::string master_shapes =
      text_shape("Master title", 0, 0, 914400, 914400, "", "<p:ph type=\"title\"/>") + text_shape("Logo text");
  // Steps over the 12 characters of "<p:grpSpPr/>" to put the shapes at the start of the master's
  // tree.
  m.replace(m.find("<p:grpSpPr/>") + 12, 0, master_shapes);
  // The cx of -1 leaves the slide's title without a position, so it must find one through its
  // placeholder.
  d.add("slide1.xml", slide(text_shape("Own", 0, 0, -1, 0, "", "<p:ph type=\"ctrTitle\"/>")) +
                          "<p:transition><p:fade/></p:transition><mc:AlternateContent><p14:morph/></mc:AlternateContent>");
  d.add("slide2.xml", slide("", "", " showMasterSp=\"0\""));
  auto deck = parse_deck(d.bytes());
  ASSERT_TRUE(deck);
  auto b0 = boxes(deck->slides[0]);
  // Two boxes, not three: the master's title lends its position but its own text is not drawn. The
  // logo comes first and so lies under the slide's shapes.
  ASSERT_EQ(b0.size(), 2u);
  EXPECT_EQ(box_text(*b0[0]), "Logo text");
  // The ctrTitle takes the master title's position.
  EXPECT_EQ(box_text(*b0[1]), "Own");
  // The master's title starts at 0, and the 30 pixels are the default left inset of 91440 EMU.
  EXPECT_FLOAT_EQ(b0[1]->x, 30);
  EXPECT_TRUE(boxes(deck->slides[1]).empty());
  // Slide 1 has both a fade and a morph, and the morph wins. A slide without a transition gets an
  // empty string, so the list keeps one entry per slide.
  EXPECT_EQ(deck->transitions[0], "morph");
  EXPECT_EQ(deck->transitions[1], "");
}

TEST(PptxShapes, GroupsPlaceAndTurnTheirChildren) {
  Deck d;
  const std::string child = text_shape("child", 914400, 914400, 914400, 914400);
  // The child space is 1828800 wide and the group 914400, so children shrink to half. The child at
  // 914400 lands at 457200 EMU, which is 150 pixels.
  auto group = [&](const std::string& rot) {
    return "<p:grpSp><p:nvGrpSpPr/><p:grpSpPr><a:xfrm" + rot +
           "><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"914400\"/><a:chOff x=\"0\" y=\"0\"/>"
           "<a:chExt cx=\"1828800\" cy=\"1828800\"/></a:xfrm></p:grpSpPr>" + child + "</p:grpSp>";
  };
  d.add("slide1.xml", slide(group("")));
  // Angles are counted in 60000ths of a degree, so 5400000 is a quarter turn.
  d.add("slide2.xml", slide(group(" rot=\"5400000\"")));
  auto deck = parse_deck(d.bytes());
  auto b = boxes(deck->slides[0]);
  ASSERT_EQ(b.size(), 1u);
  // Child at (150, 150) px with half its size; the text box sits inside the insets.
  EXPECT_FLOAT_EQ(b[0]->x, 150 + 30);
  EXPECT_FLOAT_EQ(b[0]->y, 150 + 15);
  // The frame is halved to 150 pixels but the insets are not: 30 pixels still go off on each side.
  EXPECT_FLOAT_EQ(b[0]->w, 150 - 60);
  auto r = boxes(deck->slides[1]);
  ASSERT_EQ(r.size(), 1u);
  // The turn is kept apart from x, y, w and h, which describe the box before turning. That is why
  // the centre is compared below and not a corner.
  EXPECT_FLOAT_EQ(r[0]->rotation, 90);
  // The centre (225, 225) turns about the group centre (150, 150) to (75, 225).
  EXPECT_NEAR(r[0]->x + r[0]->w / 2, 75, 0.01);
  EXPECT_NEAR(r[0]->y + r[0]->h / 2, 225, 0.01);
}

TEST(PptxShapes, FillsOutlinesAndArrows) {
  const std::string style_idx0 =
      "<p:style><a:lnRef idx=\"1\"><a:srgbClr val=\"00FF00\"/></a:lnRef><a:fillRef idx=\"0\"><a:srgbClr "
      "val=\"0000FF\"/></a:fillRef></p:style>";
  const std::string style_idx1 =
      "<p:style><a:lnRef idx=\"1\"><a:srgbClr val=\"00FF00\"/></a:lnRef><a:fillRef idx=\"1\"><a:srgbClr "
      "val=\"0000FF\"/></a:fillRef></p:style>";
  // Makes a square of 914400 EMU, 300 pixels, without a text body, so that all it can add to the
  // slide is paths.
  auto shape = [](const std::string& sp_pr, const std::string& style, const std::string& ph = "") {
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"s\"/><p:cNvSpPr/><p:nvPr>" + ph +
           "</p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm>" +
           sp_pr + "</p:spPr>" + style + "</p:sp>";
  };
  Deck d;
  d.add("slide1.xml", slide(shape("", style_idx0)));
  d.add("slide2.xml", slide(shape("", style_idx0, "<p:ph type=\"body\" idx=\"9\"/>")));
  d.add("slide3.xml", slide(shape("<a:ln w=\"0\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln>", "")));
  d.add("slide4.xml", slide(shape("", style_idx1)));
  d.add("slide5.xml",
        slide(shape("<a:prstGeom prst=\"straightConnector1\"><a:avLst/></a:prstGeom><a:ln w=\"38100\"><a:solidFill>"
                    "<a:srgbClr val=\"FF0000\"/></a:solidFill><a:headEnd type=\"none\"/><a:tailEnd type=\"triangle\"/></a:ln>",
                    "")));
  auto deck = parse_deck(d.bytes());
  ASSERT_TRUE(deck);
  // Not a placeholder, fillRef idx 0: filled; as a placeholder: not.
  auto p1 = paths(deck->slides[0]);
  // The background and the fill. The green line reference draws nothing here, while on slide 4,
  // which differs only in fillRef idx, it does.
  ASSERT_EQ(p1.size(), 2u);
  EXPECT_EQ(p1[1]->color, (dz::Rgba{0, 0, 255, 255}));
  EXPECT_EQ(paths(deck->slides[1]).size(), 1u);
  // w 0 gives a band at least 1 px wide: outer outline then inner outline inset by 1 px.
  auto p3 = paths(deck->slides[2]);
  ASSERT_EQ(p3.size(), 2u);
  EXPECT_EQ(p3[1]->color, (dz::Rgba{255, 0, 0, 255}));
  // Two rectangles of five segments each: 0 to 4 are the outer outline and 5 to 9 the inner one,
  // so segment 5 is where the inner one starts.
  ASSERT_EQ(p3[1]->segs.size(), 10u);
  EXPECT_FLOAT_EQ(p3[1]->segs[5].pts[0], 1);
  // Style idx 1: fill and a 3.125 px band in the line colour.
  auto p4 = paths(deck->slides[3]);
  // Background, fill and band, in drawing order, so the line lies over the fill.
  ASSERT_EQ(p4.size(), 3u);
  EXPECT_EQ(p4[2]->color, (dz::Rgba{0, 255, 0, 255}));
  // 3.125 pixels are 9525 EMU, a line width of three quarters of a point.
  EXPECT_FLOAT_EQ(p4[2]->segs[5].pts[0], 3.125f);
  // A connector: one quad along the diagonal and one arrowhead at its end.
  auto p5 = paths(deck->slides[4]);
  // Background, line and arrowhead: headEnd "none" adds no path. The arrowhead's first point is
  // its tip, at the far corner (300, 300) of the square.
  ASSERT_EQ(p5.size(), 3u);
  EXPECT_FLOAT_EQ(p5[2]->segs[0].pts[0], 300);
  EXPECT_FLOAT_EQ(p5[2]->segs[0].pts[1], 300);
}

TEST(PptxShapes, DashQuadsAndTransforms) {
  // A dashed line of width 10 over a 100 px diagonal: quads over 0–40 and 70–100.
  const std::string sp =
      "<p:cxnSp><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"304800\" cy=\"0\"/></a:xfrm>"
      "<a:prstGeom prst=\"line\"/><a:ln w=\"30480\"><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill>"
      "<a:prstDash val=\"dash\"/></a:ln></p:spPr></p:cxnSp>";
  Deck d;
  d.add("slide1.xml", slide(sp));
  auto deck = parse_deck(d.bytes());
  auto p = paths(deck->slides[0]);
  ASSERT_EQ(p.size(), 2u);
  // Five segments for each of two quads. The line is 304800 EMU or 100 pixels long and 10 wide;
  // the second dash would run from 70 to 110 and is cut at the line's end.
  ASSERT_EQ(p[1]->segs.size(), 10u);
  EXPECT_NEAR(p[1]->segs[1].pts[0], 40, 0.05);
  EXPECT_NEAR(p[1]->segs[5].pts[0], 70, 0.05);
  EXPECT_NEAR(p[1]->segs[6].pts[0], 100, 0.05);

  // The last three values are the turn in degrees, the horizontal flip and the vertical flip. The
  // flip comes before the turn, and both work about the box's centre (50, 25).
  Xfrm box{0, 0, 100, 50, 90, true, false};
  std::vector<dz::PathSeg> segs = {{0, {100, 25}}};
  xform_segs(segs, box);
  // (100, 25) mirrored to (0, 25), then turned 90° about (50, 25) to (50, -25).
  EXPECT_NEAR(segs[0].pts[0], 50, 1e-4);
  EXPECT_NEAR(segs[0].pts[1], -25, 1e-4);
  // A turn of 0.2 degrees would move the point to about 99.9997, so the exact comparison below
  // shows that so small an angle is left out altogether.
  Xfrm still{0, 0, 100, 50, 0.2f, false, false};
  segs = {{0, {100, 25}}};
  xform_segs(segs, still);
  EXPECT_EQ(segs[0].pts[0], 100);
}

TEST(PptxShapes, AlternateContentDrawsOneBranch) {
  // The reader does not take a14 as understood, so it must fall back. Drawing both branches would
  // show the shape twice.
  const std::string alt = "<mc:AlternateContent><mc:Choice Requires=\"a14\">" + text_shape("choice") +
                          "</mc:Choice><mc:Fallback>" + text_shape("fallback") + "</mc:Fallback></mc:AlternateContent>";
  // Differs from the one above only in what it requires: "p" is understood, so the choice is drawn
  // and the fallback dropped.
  const std::string ours = "<mc:AlternateContent><mc:Choice Requires=\"p\">" + text_shape("choice") +
                           "</mc:Choice><mc:Fallback>" + text_shape("fallback") + "</mc:Fallback></mc:AlternateContent>";
  Deck d;
  d.add("slide1.xml", slide(alt)).add("slide2.xml", slide(ours));
  auto deck = parse_deck(d.bytes());
  auto b0 = boxes(deck->slides[0]);
  ASSERT_EQ(b0.size(), 1u);
  EXPECT_EQ(box_text(*b0[0]), "fallback");
  auto b1 = boxes(deck->slides[1]);
  ASSERT_EQ(b1.size(), 1u);
  EXPECT_EQ(box_text(*b1[0]), "choice");
}

TEST(PptxShapes, TextBoxesAndPictures) {
  Deck d;
  // All insets are zero so that the numbers below show the turned box alone.
  const std::string vert =
      "<p:sp><p:nvSpPr/><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1828800\" cy=\"914400\"/></a:xfrm></p:spPr>"
      "<p:txBody><a:bodyPr vert=\"vert270\" lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\" anchor=\"ctr\"/>"
      "<a:p><a:r><a:t>up</a:t></a:r></a:p></p:txBody></p:sp>";
  // A paragraph without runs and no fill: this shape must leave no box, which is why two are
  // expected and not three.
  const std::string empty_text =
      "<p:sp><p:nvSpPr/><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"9\" cy=\"9\"/></a:xfrm><a:noFill/></p:spPr>"
      "<p:txBody><a:bodyPr/><a:p/></p:txBody></p:sp>";
  const std::string pic =
      "<p:pic><p:nvPicPr/><p:blipFill><a:blip r:embed=\"rIdI\"/></p:blipFill><p:spPr><a:xfrm rot=\"1800000\">"
      "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"457200\"/></a:xfrm></p:spPr></p:pic>";
  d.parts["ppt/media/image1.png"] = kPng;
  d.add("slide1.xml", slide(vert + empty_text + pic), {{"rIdI", "../media/image1.png"}});
  // Copies the blocks out of the temporary deck; the pointers collected next lead into this copy.
  auto blocks = parse_deck(d.bytes())->slides[0];
  auto b = boxes(blocks);
  ASSERT_EQ(b.size(), 2u);
  // The frame is 600 by 300 pixels with its centre at (300, 150). For vertical text the box swaps
  // its sides about that centre, so x becomes 300 - 150 = 150, and the turn brings it back over
  // the frame.
  EXPECT_FLOAT_EQ(b[0]->rotation, -90);
  EXPECT_FLOAT_EQ(b[0]->w, 300);
  EXPECT_FLOAT_EQ(b[0]->h, 600);
  EXPECT_FLOAT_EQ(b[0]->x, 150);
  EXPECT_EQ(b[0]->anchor, 1);
  // The picture is drawn unrotated, 2 px larger than its box.
  EXPECT_FLOAT_EQ(b[1]->rotation, 0);
  // One pixel more on each side of the 300 pixel frame; the image inside keeps its 300.
  EXPECT_FLOAT_EQ(b[1]->w, 302);
  const auto* para = b[1]->blocks[0].get<dz::Para>();
  ASSERT_TRUE(para);
  ASSERT_EQ(para->images.size(), 1u);
  // The picture's own pixel width, read from the PNG, apart from the width it is drawn at.
  EXPECT_EQ(para->images[0].px_w, 4u);
  EXPECT_FLOAT_EQ(para->images[0].w, 300);
}

// The context holds pointers to the theme and colours and views of the style strings and copies
// none of them, so all must outlive it. Passing a temporary style string would leave a dangling
// view.
TextCtx text_ctx(const Theme& theme, const ColorCtx& color, std::vector<std::string_view> styles = {}) {
  TextCtx t;
  t.lst_styles = std::move(styles);
  t.color = &color;
  t.theme = &theme;
  t.slide_no = 7;
  return t;
}

TEST(PptxText, RunsFieldsAndSizes) {
  const Theme theme = parse_theme(deck_pack::theme());
  const ClrMap map = {{"tx1", "dk1"}};
  const ColorCtx color{&theme, &map};
  auto ctx = text_ctx(theme, color);
  auto paras = parse_txbody(
      "<a:p><a:r><a:rPr sz=\"1800\" b=\"1\"/><a:t>Hello</a:t></a:r><a:br/><a:r><a:t>World</a:t></a:r></a:p>"
      "<a:p><a:fld type=\"slidenum\"><a:t>99</a:t></a:fld><a:fld type=\"datetime1\"><a:t>1/1/2020</a:t></a:fld></a:p>"
      "<a:p><a:endParaRPr sz=\"2400\"/></a:p>"
      "<a:p><a:pPr algn=\"dist\"><a:spcBef><a:spcPts val=\"600\"/></a:spcBef><a:spcAft><a:spcPct val=\"50000\"/></a:spcAft></a:pPr>"
      "<a:r><a:rPr lang=\"x\"><a:latin typeface=\"+mj-lt\"/><a:solidFill><a:srgbClr val=\"112233\"/></a:solidFill></a:rPr><a:t>X</a:t></a:r></a:p>",
      ctx);
  ASSERT_EQ(paras.size(), 4u);
  const auto* p0 = paras[0].get<dz::Para>();
  // The line break is no run of its own: it is appended to the run before it, so the two texts
  // give two runs.
  ASSERT_EQ(p0->runs.size(), 2u);
  EXPECT_EQ(p0->runs[0].text, "Hello\n");
  EXPECT_TRUE(p0->runs[0].bold);
  // 1800 is 18 points, and 18 / 72 × 300 makes 75 pixels. In the same way 24 points give 100 and 6
  // points 25.
  EXPECT_FLOAT_EQ(p0->runs[0].size, 75);
  // Bold belongs to the first run alone and must not leak into the next.
  EXPECT_FALSE(p0->runs[1].bold);
  // A slide number field shows the context's slide_no, 7, in place of the stored 99, while a date
  // field keeps its stored text.
  EXPECT_EQ(paras[1].get<dz::Para>()->runs[0].text, "7");
  EXPECT_EQ(paras[1].get<dz::Para>()->runs[1].text, "1/1/2020");
  const auto* p2 = paras[2].get<dz::Para>();
  // An empty paragraph has no run to carry a size, so the size of its end mark is kept in
  // mark_size.
  EXPECT_TRUE(p2->runs.empty());
  EXPECT_FLOAT_EQ(p2->mark_size, 100);
  const auto* p3 = paras[3].get<dz::Para>();
  EXPECT_FLOAT_EQ(p3->space_before, 25);
  // Half of the text size: the run names none, so the default of 75 pixels counts.
  EXPECT_FLOAT_EQ(p3->space_after, 37.5f);
  // The distributed alignment has no counterpart here and falls back to 0, left.
  EXPECT_EQ(p3->align, 0);
  EXPECT_EQ(p3->runs[0].font, "Calibri Light");
  EXPECT_EQ(p3->runs[0].color, (dz::Rgb{0x11, 0x22, 0x33}));

  ctx.font_scale = 0.9f;
  ctx.line_reduction = 0.2f;
  paras = parse_txbody("<a:p><a:pPr><a:lnSpc><a:spcPct val=\"90000\"/></a:lnSpc></a:pPr><a:r><a:t>s</a:t></a:r></a:p>", ctx);
  // 75 × 0.9. The line spacing below is reduced by subtraction and not by scaling: 0.9 - 0.2 =
  // 0.7.
  EXPECT_FLOAT_EQ(paras[0].get<dz::Para>()->runs[0].size, 67.5f);
  EXPECT_NEAR(paras[0].get<dz::Para>()->line_mult, 0.7f, 1e-6);
  // Plain spacing of 1 less 0.9 would leave 0.1 and lay the lines over each other; the result is
  // held at 0.3.
  ctx.line_reduction = 0.9f;
  paras = parse_txbody("<a:p><a:r><a:t>s</a:t></a:r></a:p>", ctx);
  EXPECT_FLOAT_EQ(paras[0].get<dz::Para>()->line_mult, 0.3f);
  EXPECT_TRUE(parse_txbody("<a:bodyPr/>", ctx).empty());
}

TEST(PptxText, BulletsAndNumbers) {
  const Theme theme = parse_theme(deck_pack::theme());
  const ClrMap map;
  const ColorCtx color{&theme, &map};
  // 342900 EMU are 112.5 pixels. The equal negative indent pulls the first line back to the edge,
  // where the bullet stands, and the tab after it leads to the text.
  const std::string style =
      "<a:lvl1pPr marL=\"342900\" indent=\"-342900\" algn=\"ctr\"><a:buFont typeface=\"Wingdings\"/><a:buChar char=\"l\"/>"
      "<a:defRPr sz=\"2000\" b=\"1\"/></a:lvl1pPr>";
  auto ctx = text_ctx(theme, color, {"", style});
  auto paras = parse_txbody(
      "<a:p><a:r><a:t>dot</a:t></a:r></a:p><a:p><a:r><a:rPr b=\"0\"/><a:t> </a:t></a:r></a:p>"
      "<a:p><a:pPr><a:buFont typeface=\"Arial\"/><a:buChar char=\"&#8211;\"/></a:pPr><a:r><a:t>dash</a:t></a:r></a:p>",
      ctx);
  ASSERT_EQ(paras.size(), 3u);
  const auto* p0 = paras[0].get<dz::Para>();
  // The label is a run of its own in front of the text. "l" in Wingdings is a filled circle and is
  // translated to the Unicode character, since the letter itself would show in any other font.
  ASSERT_EQ(p0->runs.size(), 2u);
  EXPECT_EQ(p0->runs[0].text, "\u25CF\t");
  EXPECT_TRUE(p0->runs[1].bold);
  EXPECT_FLOAT_EQ(p0->indent_left, 112.5f);
  EXPECT_FLOAT_EQ(p0->indent_first, -112.5f);
  EXPECT_FLOAT_EQ(p0->default_tab, 112.5f);
  EXPECT_EQ(p0->align, 1);
  // Only white space: no bullet, and b="0" wins over the level default.
  const auto* p1 = paras[1].get<dz::Para>();
  ASSERT_EQ(p1->runs.size(), 1u);
  EXPECT_FALSE(p1->runs[0].bold);
  // A label length of 0 tells that the paragraph's first run is text and not a bullet.
  EXPECT_EQ(p1->label_len, 0u);
  // The paragraph's own bullet replaces the one of the level style, and in Arial the character is
  // taken as it is.
  EXPECT_EQ(paras[2].get<dz::Para>()->runs[0].text, "\u2013\t");

  auto plain = text_ctx(theme, color);
  paras = parse_txbody(
      "<a:p><a:pPr><a:buAutoNum type=\"arabicPeriod\"/></a:pPr><a:r><a:t>a</a:t></a:r></a:p>"
      "<a:p><a:pPr lvl=\"1\"><a:buAutoNum type=\"alphaLcParenR\"/></a:pPr><a:r><a:t>b</a:t></a:r></a:p>"
      "<a:p><a:pPr><a:buAutoNum type=\"arabicPeriod\"/></a:pPr><a:r><a:t>c</a:t></a:r></a:p>"
      "<a:p><a:pPr><a:buAutoNum type=\"romanLcParenBoth\"/></a:pPr><a:r><a:t>d</a:t></a:r></a:p>",
      plain);
  // The top level counts 1, 2, 3 through the four paragraphs. The deeper one between them has its
  // own count and does not reset it, and a change of number type goes on counting, hence "(iii)".
  EXPECT_EQ(paras[0].get<dz::Para>()->runs[0].text, "1.\t");
  EXPECT_EQ(paras[1].get<dz::Para>()->runs[0].text, "a)\t");
  EXPECT_EQ(paras[2].get<dz::Para>()->runs[0].text, "2.\t");
  EXPECT_EQ(paras[3].get<dz::Para>()->runs[0].text, "(iii)\t");
  // There is no Roman letter above m, so 4000 repeats it four times; zero has no Roman form and
  // gives an empty label.
  EXPECT_EQ(autonum_label(4000), "mmmm");
  EXPECT_EQ(autonum_label(9), "ix");
  EXPECT_EQ(autonum_label(0), "");
}

TEST(PptxFrames, TablesWithStylesAndMerges) {
  const std::string styles =
      "<a:tblStyleLst><a:tblStyle styleId=\"{S}\"><a:wholeTbl><a:tcStyle><a:fill><a:solidFill><a:srgbClr val=\"EEEEEE\"/>"
      "</a:solidFill></a:fill></a:tcStyle></a:wholeTbl><a:band1H><a:tcStyle><a:fill><a:solidFill><a:srgbClr val=\"CCCCCC\"/>"
      "</a:solidFill></a:fill></a:tcStyle></a:band1H><a:firstRow><a:tcTxStyle b=\"on\"><a:fontRef idx=\"minor\">"
      "<a:srgbClr val=\"000000\"/></a:fontRef><a:srgbClr val=\"FFFFFF\"/></a:tcTxStyle><a:tcStyle><a:fill><a:solidFill>"
      "<a:srgbClr val=\"4472C4\"/></a:solidFill></a:fill></a:tcStyle></a:firstRow></a:tblStyle></a:tblStyleLst>";
  // The tcPr tag is left open, so pr has to finish it, either with "/>" or with attributes, ">"
  // and the closing tag.
  auto cell = [](const std::string& attrs, const std::string& pr = "") {
    return "<a:tc" + attrs + "><a:txBody><a:bodyPr/><a:p><a:r><a:t>c</a:t></a:r></a:p></a:txBody><a:tcPr" + pr + "</a:tc>";
  };
  std::string rows;
  // The second cell is the one covered by the first one's span. It must not become a cell of its
  // own.
  rows += "<a:tr h=\"304800\">" + cell(" gridSpan=\"2\"", "/>") + cell(" hMerge=\"1\"", "/>") + "</a:tr>";
  rows += "<a:tr h=\"304800\">" + cell(" rowSpan=\"2\"", " anchor=\"ctr\" marL=\"0\">"
                                       "<a:lnB w=\"1270\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:lnB></a:tcPr>") +
          cell("", "><a:solidFill><a:srgbClr val=\"00FF00\"><a:alpha val=\"0\"/></a:srgbClr></a:solidFill></a:tcPr>") +
          "</a:tr>";
  rows += "<a:tr h=\"304800\">" + cell(" vMerge=\"1\"", "/>") + cell("", "/>") + "</a:tr>";
  // Three things are odd on purpose: the frame is 15240 EMU high, the second column has no width,
  // and the style id stands between spaces that must be trimmed to find {S}.
  const std::string frame =
      "<p:graphicFrame><p:nvGraphicFramePr/><p:xfrm><a:off x=\"914400\" y=\"914400\"/><a:ext cx=\"1828800\" cy=\"15240\"/>"
      "</p:xfrm><a:graphic><a:graphicData><a:tbl><a:tblPr firstRow=\"1\" bandRow=\"1\"><a:tableStyleId> {S} </a:tableStyleId>"
      "</a:tblPr><a:tblGrid><a:gridCol w=\"914400\"/><a:gridCol/></a:tblGrid>" + rows +
      "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  Deck d;
  d.parts["ppt/tableStyles.xml"] = styles;
  d.add("slide1.xml", slide(frame));
  auto deck = parse_deck(d.bytes());
  auto b = boxes(deck->slides[0]);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_FLOAT_EQ(b[0]->w, 600);
  // 15240 EMU are 5 pixels, which are raised to 12.
  EXPECT_FLOAT_EQ(b[0]->h, 12);
  const auto* t = b[0]->blocks[0].get<dz::Table>();
  ASSERT_TRUE(t);
  ASSERT_EQ(t->rows.size(), 3u);
  // 914400 EMU give 300 pixels, and the column without a width gets 200.
  EXPECT_EQ(t->col_widths, (std::vector<float>{300, 200}));
  ASSERT_EQ(t->rows[0].size(), 1u);
  EXPECT_EQ(t->rows[0][0].span, 2u);
  // The first row's own fill wins over both the band and the whole-table fill.
  EXPECT_EQ(t->rows[0][0].shading, (dz::Rgb{0x44, 0x72, 0xC4}));
  const auto* run = &t->rows[0][0].blocks[0].get<dz::Para>()->runs[0];
  EXPECT_TRUE(run->bold);
  // The style names two colours; the one directly in tcTxStyle counts, not the black inside
  // fontRef.
  EXPECT_EQ(run->color, (dz::Rgb{255, 255, 255}));
  // 1 starts a vertical merge and 2, checked further down, continues it. Unlike a horizontally
  // covered cell, the continuing one stays in its row.
  EXPECT_EQ(t->rows[1][0].vmerge, 1);
  EXPECT_EQ(t->rows[1][0].valign, 1);
  EXPECT_EQ(*t->rows[1][0].margin_h, 0);
  // Only the left margin was given, so the top one keeps the default of 45720 EMU, 15 pixels.
  EXPECT_FLOAT_EQ(*t->rows[1][0].margin_top, 15);
  // 1270 EMU are less than half a pixel, so the width is raised to 1 to stay visible.
  EXPECT_FLOAT_EQ(t->rows[1][0].border_bottom->width, 1);
  // Under a first row, row 1 takes band 1 and row 2 band 2, which the style lacks: the whole-table fill.
  EXPECT_EQ(t->rows[1][0].shading, (dz::Rgb{0xCC, 0xCC, 0xCC}));
  // An own fill at alpha 0 is white.
  EXPECT_EQ(t->rows[1][1].shading, (dz::Rgb{255, 255, 255}));
  EXPECT_EQ(t->rows[2][0].vmerge, 2);
  EXPECT_EQ(t->rows[2][1].shading, (dz::Rgb{0xEE, 0xEE, 0xEE}));
  EXPECT_FLOAT_EQ(t->cell_margin_h, 30);
}

TEST(PptxFrames, ChartsAndOleObjects) {
  // The chart mixes in awkward data: a value that is no number, one with spaces around it, and a
  // second series without name or categories. It must still be drawn.
  const std::string chart =
      "<c:chartSpace><c:chart><c:title><c:tx><c:rich><a:p><a:r><a:t>Sales </a:t></a:r><a:r><a:t>2024</a:t></a:r></a:p>"
      "</c:rich></c:tx></c:title><c:plotArea><c:barChart><c:barDir val=\"col\"/><c:grouping val=\"percentStacked\"/>"
      "<c:ser><c:tx><c:v>A</c:v></c:tx><c:cat><c:strRef><c:strCache><c:pt idx=\"0\"><c:v>x</c:v></c:pt></c:strCache>"
      "</c:strRef></c:cat><c:val><c:numRef><c:numCache><c:pt idx=\"0\"><c:v>n/a</c:v></c:pt><c:pt idx=\"1\"><c:v> 3 </c:v>"
      "</c:pt></c:numCache></c:numRef></c:val></c:ser><c:ser><c:val><c:numRef><c:numCache><c:pt idx=\"0\"><c:v>1</c:v>"
      "</c:pt></c:numCache></c:numRef></c:val></c:ser></c:barChart></c:plotArea></c:chart>"
      "<c:spPr><a:solidFill><a:srgbClr val=\"1F1F1F\"/></a:solidFill></c:spPr></c:chartSpace>";
  const std::string frame =
      "<p:graphicFrame><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"2743200\" cy=\"1828800\"/></p:xfrm><a:graphic>"
      "<a:graphicData><c:chart r:id=\"rIdC\"/></a:graphicData></a:graphic></p:graphicFrame>";
  const std::string ole =
      "<p:graphicFrame><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"304800\" cy=\"304800\"/></p:xfrm><a:graphic>"
      "<a:graphicData><p:oleObj/></a:graphicData></a:graphic></p:graphicFrame>";
  // The same object without a height.
  const std::string no_cy =
      "<p:graphicFrame><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"304800\"/></p:xfrm><a:graphic>"
      "<a:graphicData><p:oleObj/></a:graphicData></a:graphic></p:graphicFrame>";
  Deck d;
  d.parts["ppt/charts/chart1.xml"] = chart;
  d.add("slide1.xml", slide(frame), {{"rIdC", "../charts/chart1.xml"}});
  d.add("slide2.xml", slide(ole + no_cy));
  auto deck = parse_deck(d.bytes());
  // The chart painter draws the dark area, the title, bars and labels: more than the background.
  EXPECT_GT(deck->slides[0].size(), 4u);
  auto p = paths(deck->slides[1]);
  // Background and two paths for the first object, a dark rectangle and a light one 2 pixels
  // inside it. The object without a height adds none.
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[1]->color, (dz::Rgba{150, 150, 150, 255}));
  EXPECT_EQ(p[2]->color, (dz::Rgba{235, 235, 235, 255}));
  EXPECT_FLOAT_EQ(p[2]->segs[0].pts[0], 2);
}

TEST(PptxNotes, NotesAndShapeList) {
  Deck d;
  d.parts["ppt/notesSlides/notesSlide1.xml"] =
      "<p:notes><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>First</a:t></a:r></a:p><a:p><a:r><a:t>Second</a:t>"
      "</a:r></a:p></p:txBody></p:sp><p:sp><p:txBody><a:p><a:fld type=\"slidenum\"><a:t>3</a:t></a:fld></a:p>"
      "</p:txBody></p:sp></p:spTree></p:cSld></p:notes>";
  // The layout draws a text box of its own, which no shape edit of the slide reaches.
  d.parts["ppt/slideLayouts/slideLayout1.xml"] =
      "<p:sldLayout " + deck_pack::kNs + ">" + deck_pack::sp_tree(text_shape("Layout note", 0, 4000000)) + "</p:sldLayout>";
  d.add("slide1.xml", slide(text_shape(" ") + text_shape("Hi &amp; \"you\"", 304800, 0)),
        {{"rIdN", "../notesSlides/notesSlide1.xml"}});
  d.add("slide2.xml", slide(""));
  auto bytes = d.bytes();
  // Paragraphs and shapes are joined by line feeds, and a number field gives its stored text. The
  // slide without notes keeps an empty entry, so the index stays the slide's.
  EXPECT_EQ(extract_notes(bytes), (std::vector<std::string>{"First\nSecond\n3", ""}));
  EXPECT_TRUE(extract_notes(std::vector<std::uint8_t>{0}).empty());
  auto deck = parse_deck(bytes);
  ASSERT_EQ(boxes(deck->slides[0]).size(), 3u);  // the layout's box, the blank one and "Hi"
  // Expected below: x is 304800 EMU or 100 pixels plus the inset of 30, w is 900 less 60, and h is
  // 300 less 30. The quotes in the text must come out escaped.
  auto shapes = slide_shapes_json(deck->slides[0]);
  ASSERT_EQ(shapes.size(), 1u);
  // "i" is the shape's place among the slide part's text shapes, the number the edits take: the
  // blank shape before it counts there, though it gets no object.
  EXPECT_EQ(shapes[0],
            "{\"i\":1,\"x\":130.0,\"y\":15.0,\"w\":840.0,\"h\":270.0,\"t\":\"Hi & \\\"you\\\"\",\"f\":\"Calibri\","
            "\"sz\":75.0,\"b\":false,\"it\":false,\"c\":\"000000\",\"al\":\"l\",\"va\":0}");
}

// The wide deck is 28 by 15.75 cm, and 28 / 2.54 × 300 gives the 3307.0866 pixels.
TEST(PptxDeck, LibreOfficeDecks) {
  // Decks LibreOffice wrote from a flat ODP: three slides each, 16:9 and 4:3, notes on every slide.
  for (const auto& [name, w, h] : {std::tuple<std::string, float, float>{"lo-wide.pptx", 3307.0866f, 1860.2362f},
                                   {"lo-four-three.pptx", 3000, 2250}}) {
    std::ifstream in(std::string(ZAZA_FIXTURES) + "/pptx/" + name, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto deck = parse_deck(bytes);
    ASSERT_TRUE(deck) << name;
    EXPECT_EQ(deck->slides.size(), 3u);
    EXPECT_NEAR(deck->width, w, 0.5) << name;
    EXPECT_NEAR(deck->height, h, 0.5) << name;
    auto notes = extract_notes(bytes);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_NE(notes[0].find("First notes"), std::string::npos);
    // The bar after each box keeps a search from matching across the end of one text and the start
    // of the next.
    std::string all;
    for (const auto& s : deck->slides) {
      for (auto* b : boxes(s)) all += box_text(*b) + "|";
    }
    EXPECT_NE(all.find("Blue box"), std::string::npos) << all;
    EXPECT_NE(all.find("Slide 2"), std::string::npos) << all;
  }
}

}  // namespace
