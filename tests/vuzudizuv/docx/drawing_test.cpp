// Drawings and carried binaries: lengths in EMU, transforms, freeform geometry and effects as
// exact XML; anchors, pictures, shapes, ink and groups in paragraphs; media file names; the media
// files and the VBA project in whole packages.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <regex>

#include "util.hpp"

namespace vuzudizuv_docx_drawing_test {

namespace {

using namespace docx_test;
using vuzudizuv_docx::xml::W;
namespace story = wr::story;

// Not-a-number and infinity stand for broken input lengths and angles. The tests expect finite XML
// values from them: NaN turns into 0, and an infinity is cut to the nearest limit.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The search resumes one character after each hit, so overlapping matches would count too. The
// count comes back as text, which is why the expectations compare it with strings such as "256".
std::string count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return std::to_string(n);
}

// The first element of that name with its attributes, as written.
std::string tag(const std::string& text, const std::string& name) {
  // The word boundary after the name keeps a short name from matching a longer one: "a:path" skips
  // "<a:pathLst>" and finds "<a:path w=...>". The name goes into the pattern unescaped, and the
  // match stops at the first ">". Without a match the result is empty.
  std::smatch m;
  if (std::regex_search(text, m, std::regex("<" + name + "\\b[^>]*>"))) return m[0];
  return {};
}

// The body XML of a document whose paragraphs hold the objects, written by one writer with the
// document's media file names.
std::string objects_xml(Document& doc, std::vector<InlineObject> objects) {
  // All objects go into one paragraph, which replaces the document's body, so a test can call this
  // again with the same document. Each call makes a fresh writer, so drawing ids start at 1 again,
  // while objects of one call share a running count. The media names are set before the blocks are
  // written, as pictures are looked up in them.
  ParaBuilder b;
  for (auto& o : objects) b.obj(std::move(o));
  doc.body = {b.block()};
  wr::Writer w(doc);
  w.media = wr::media_file_names(doc);
  wr::PartRels rels;
  W out;
  w.blocks(out, doc.body, rels, true, 0);
  return out.out;
}

// The default size of 100 x 50 pt is the 1270000 x 635000 EMU seen in the expected XML. The key
// need not exist in the document; tests pass an unknown one on purpose.
Picture pict(std::string key, float w = 100, float h = 50) {
  Picture p;
  p.media = std::move(key);
  p.width = w;
  p.height = h;
  return p;
}

// The kind is a plain number that selects the preset geometry; 6, for instance, comes out as
// rightArrow. The size is the same as that of the test pictures.
Shape shp(std::uint8_t kind = 0) {
  Shape s;
  s.kind = kind;
  s.width = 100;
  s.height = 50;
  return s;
}

TEST(DocxGeometry, UnitsAndRotation) {
  // One point is 12700 EMU. Lengths are held within 14400 pt either way, so -20000 gives -14400 *
  // 12700 = -182880000, and so does negative infinity.
  EXPECT_EQ(story::emu(1), 12700);
  EXPECT_EQ(story::emu(-20000), -14400LL * 12700);
  EXPECT_EQ(story::emu(kNaN), 0);
  EXPECT_EQ(story::emu(-kInf), -14400LL * 12700);
  EXPECT_EQ(story::emu(0.5f / 12700), 1);  // half away from zero
  // A length used as an extent can't be negative: -5 becomes 0, while the upper limit and the NaN
  // rule are the same as for emu.
  EXPECT_EQ(story::emu_len(-5), 0);
  EXPECT_EQ(story::emu_len(kInf), 14400LL * 12700);
  EXPECT_EQ(story::emu_len(kNaN), 0);

  // Angles are written in 60000ths of a degree within one turn: 90 gives 5400000, 45.5 gives
  // 2730000, and -90 becomes 270 and gives 16200000. Whole turns and NaN come to zero, and then
  // the rot attribute is left out; a flip set beside a NaN angle still stays.
  const struct {
    float degrees;
    bool h, v;
    std::string out;
  } spins[] = {
      {0, false, false, "<a:xfrm>"},
      {360, false, false, "<a:xfrm>"},
      {-360, false, false, "<a:xfrm>"},
      {90, false, false, "<a:xfrm rot=\"5400000\">"},
      {-90, false, false, "<a:xfrm rot=\"16200000\">"},
      {kNaN, true, false, "<a:xfrm flipH=\"1\">"},
      {45.5f, true, true, "<a:xfrm rot=\"2730000\" flipH=\"1\" flipV=\"1\">"},
  };
  for (const auto& c : spins) {
    W w;
    // The offset may be negative but the extent may not: -1 and 2 pt give -12700 and 25400, while
    // 3 and -4 pt give 38100 and 0. This tail is the same for every spin, so the table holds just
    // the opening tag.
    story::xfrm(w, vuzudizuv_geom::Spin::make(c.h, c.v, c.degrees), -1, 2, 3, -4);
    EXPECT_EQ(w.out, c.out + "<a:off x=\"-12700\" y=\"25400\"/><a:ext cx=\"38100\" cy=\"0\"/></a:xfrm>") << c.degrees;
  }
}

TEST(DocxGeometry, FreeformPaths) {
  // The shape size of 10 x 20 pt is a fallback. A freeform without a size of its own takes it as
  // its path space, 127000 x 254000, while one with a size uses that instead.
  auto geom = [](const Freeform& f, float w = 10, float h = 20) {
    W out;
    story::cust_geom(out, f, w, h);
    return out.out;
  };
  // A path of one point is written as a move and a line to the same point, so that it still has a
  // segment to stroke and shows as a dot.
  Freeform dot;
  dot.paths.push_back(FreeformPath{{{1, 2}}, true});
  EXPECT_EQ(geom(dot),
            "<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l=\"0\" t=\"0\" r=\"r\" b=\"b\"/><a:pathLst>"
            "<a:path w=\"127000\" h=\"254000\"><a:moveTo><a:pt x=\"12700\" y=\"25400\"/></a:moveTo>"
            "<a:lnTo><a:pt x=\"12700\" y=\"25400\"/></a:lnTo><a:close/></a:path></a:pathLst></a:custGeom>");

  // This freeform goes over two limits at once: 300 paths are cut to 256, and the 6000 points of
  // the first path to 5000, which is one moveTo plus 4999 lnTo. Just the first path has points,
  // hence the single moveTo; the others are written without any.
  Freeform many;
  many.width = 5;
  many.height = 6;
  many.paths.resize(300);
  many.paths[0].points.assign(6000, {1, 1});
  many.paths[1].closed = true;
  const std::string m = geom(many);
  EXPECT_EQ(count_of(m, "<a:path "), "256");
  EXPECT_EQ(count_of(m, "<a:moveTo>"), "1");
  EXPECT_EQ(count_of(m, "<a:lnTo>"), "4999");
  // The first path is the open one with the points. Its space comes from the freeform's own 5 x 6
  // pt, 63500 x 76200 EMU, and not from the 10 x 20 passed in.
  EXPECT_EQ(tag(m, "a:path"), "<a:path w=\"63500\" h=\"76200\" fill=\"none\">");  // open
  EXPECT_EQ(count_of(m, "fill=\"none\""), "255");  // the closed one is filled
  // The second path has no points, yet it is closed and so still writes its close element.
  EXPECT_EQ(count_of(m, "<a:close/>"), "1");

  // Setting a tool turns the same geometry into ink, so the closed path loses its fill as well and
  // the count goes from 255 to 256.
  many.tool = InkTool::Pen;
  EXPECT_EQ(count_of(geom(many), "fill=\"none\""), "256");  // ink is never filled
}

TEST(DocxGeometry, EffectList) {
  auto effects = [](const ShapeEffects& e) {
    W w;
    story::effect_list(w, e);
    return w.out;
  };
  // A glow of radius 0 and a soft edge of negative radius have nothing to draw. When no effect is
  // left, the effectLst wrapper is dropped too, and the result is an empty string instead of an
  // empty element.
  ShapeEffects none;
  none.glow = Glow{0, 0, {}};
  none.soft_edge = SoftEdge{-3};
  EXPECT_EQ(effects(none), "");

  // Transparency is given in percent and written as its opposite, alpha in 1000ths of a percent:
  // 25 gives 75000 and 40 gives 60000. Radii and distances are points, so blur 4 is 50800 and
  // distance 3 is 38100; direction 45 is 45 * 60000 = 2700000. Glow, outer shadow and soft edge
  // must stand in this order, which the DrawingML schema fixes.
  ShapeEffects all;
  all.glow = Glow{5, 25, {0xFF, 0x80, 0}};
  all.shadow = Shadow{40, 4, 3, 45, {0x10, 0x20, 0x30}, true};
  all.soft_edge = SoftEdge{2};
  EXPECT_EQ(effects(all),
            "<a:effectLst><a:glow rad=\"63500\"><a:srgbClr val=\"FF8000\"><a:alpha val=\"75000\"/></a:srgbClr></a:glow>"
            "<a:outerShdw blurRad=\"50800\" dist=\"38100\" dir=\"2700000\" algn=\"tl\" rotWithShape=\"1\">"
            "<a:srgbClr val=\"102030\"><a:alpha val=\"60000\"/></a:srgbClr></a:outerShdw><a:softEdge rad=\"25400\"/>"
            "</a:effectLst>");

  // The alignment names the side or corner of the shape opposite to where the shadow falls. Angles
  // run clockwise from the right, so 90 points down and gives "t", and 135 points down and left
  // and gives "tr". At distance 0 the direction means nothing and the shadow is centred.
  const struct {
    float distance, direction;
    std::string algn;
  } aligns[] = {{0, 0, "ctr"}, {4, 90, "t"}, {4, 180, "r"}, {4, 0, "l"}, {4, 270, "b"}, {4, 135, "tr"}, {4, 225, "br"},
                {4, 315, "bl"}};
  for (const auto& c : aligns) {
    ShapeEffects e;
    e.shadow = Shadow{0, 0, c.distance, c.direction, {}, false};
    EXPECT_NE(effects(e).find("algn=\"" + c.algn + "\""), std::string::npos) << c.direction << ": " << effects(e);
  }
}

TEST(DocxDrawing, AnchorsInLineAndFloating) {
  Document doc;
  doc.media["a.png"] = bytes("\x89PNG....");
  // Makes a picture whose float settings are changed by the given function. A picture with
  // untouched settings is written in line, so the wrap value set by each caller is what makes it
  // an anchor.
  auto anchored = [](auto set) {
    Picture p = pict("a.png");
    set(p.float_);
    return InlineObject(p);
  };
  const std::string inline_xml = objects_xml(doc, {pict("a.png")});
  EXPECT_NE(inline_xml.find("<wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"1270000\" "
                            "cy=\"635000\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:docPr id=\"1\" "
                            "name=\"Picture 1\" descr=\"\"/><wp:cNvGraphicFramePr/>"),
            std::string::npos)
      << inline_xml;
  // Position and stacking height belong to anchors; an inline drawing must have neither.
  EXPECT_EQ(inline_xml.find("simplePos"), std::string::npos);
  EXPECT_EQ(inline_xml.find("relativeHeight"), std::string::npos);

  const std::string x = objects_xml(
      doc, {anchored([](Float& f) {
              // Wrap distances have a lower limit than other lengths: 2000 pt is cut to 1584 pt,
              // 20116800 EMU. NaN gives 0, and the one value for left and right is written to both
              // sides. With no alignment set, this float falls back to left of the column and top
              // of the paragraph.
              f.wrap = 1;
              f.dist_t = 2000;
              f.dist_b = kNaN;
              f.dist_lr = 1;
            }),
            anchored([](Float& f) {
              // An h_align of 5 makes the offset count instead of a named alignment, so -10 pt is
              // written as posOffset -127000. The vertical side still uses its alignment, where 2
              // is bottom. The relative-from codes 10 and 11 come out as character and line.
              f.wrap = 5;
              f.h_align = 5;
              f.h_offset = -10;
              f.v_align = 2;
              f.h_relative_from = 10;
              f.v_relative_from = 11;
            }),
            anchored([](Float& f) {
              // The turned box stays centred on the upright one, so half the difference of the
              // sides moves: (100 - 50) / 2 = 25 pt, or 317500 EMU. Left and right shrink by it,
              // hence the minus, and top and bottom grow by it.
              f.wrap = 6;
              f.rotation = 90;
            }),
            anchored([](Float& f) { f.wrap = 2; })});
  EXPECT_EQ(tag(x, "wp:anchor"),
            "<wp:anchor distT=\"20116800\" distB=\"0\" distL=\"12700\" distR=\"12700\" simplePos=\"0\" "
            "relativeHeight=\"251658241\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\">");
  EXPECT_NE(x.find("<wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"column\"><wp:align>left</wp:align>"
                   "</wp:positionH><wp:positionV relativeFrom=\"paragraph\"><wp:align>top</wp:align></wp:positionV>"),
            std::string::npos);
  // The stacking height goes up by one with each anchor, from 251658241 to 251658243 for the first
  // three, so later objects lie above earlier ones. Wrap 5 puts the picture behind the text and
  // wrap 6 does not, which shows in behindDoc alone.
  EXPECT_NE(x.find("relativeHeight=\"251658242\" behindDoc=\"1\""), std::string::npos);
  EXPECT_NE(x.find("<wp:positionH relativeFrom=\"character\"><wp:posOffset>-127000</wp:posOffset></wp:positionH>"
                   "<wp:positionV relativeFrom=\"line\"><wp:align>bottom</wp:align></wp:positionV>"),
            std::string::npos);
  EXPECT_NE(x.find("relativeHeight=\"251658243\" behindDoc=\"0\""), std::string::npos);
  // 100 x 50 pt turned by 90 degrees stands 50 wide and 100 high.
  EXPECT_NE(x.find("<wp:effectExtent l=\"-317500\" t=\"317500\" r=\"-317500\" b=\"317500\"/><wp:wrapNone/>"),
            std::string::npos);
  EXPECT_NE(x.find("<a:xfrm rot=\"5400000\">"), std::string::npos);
  EXPECT_EQ(count_of(x, "<wp:wrapNone/>"), "2");
  // The tight outline is just the full rectangle, closed by returning to 0,0. A side of the
  // picture is 21600 units long here, whatever its real size.
  EXPECT_NE(x.find("<wp:wrapTight wrapText=\"bothSides\"><wp:wrapPolygon edited=\"0\"><wp:start x=\"0\" y=\"0\"/>"
                   "<wp:lineTo x=\"0\" y=\"21600\"/><wp:lineTo x=\"21600\" y=\"21600\"/><wp:lineTo x=\"21600\" y=\"0\"/>"
                   "<wp:lineTo x=\"0\" y=\"0\"/></wp:wrapPolygon></wp:wrapTight>"),
            std::string::npos);
  EXPECT_EQ(count_of(x, "</wp:anchor>"), "4");
}

TEST(DocxDrawing, PicturesAndCrops) {
  Document doc;
  doc.media["a.png"] = bytes("\x89PNG....");
  Picture cropped = pict("a.png");
  // Crops are fractions of the picture in the order left, top, right, bottom, held between 0 and 1
  // and written in 1000ths of a percent: 0.1 gives 10000, 2 is cut to 100000, NaN and -1 give 0.
  cropped.crop = {0.1f, kNaN, 2, -1};
  Picture uncropped = pict("a.png");
  // The one value that is not zero is negative and becomes 0, so nothing is cropped and srcRect is
  // left out. That is why just one srcRect is counted below.
  uncropped.crop = {0, -0.5f, 0, 0};
  uncropped.descr = "mô tả";
  const std::string x = objects_xml(doc, {cropped, uncropped, pict("missing"), InlineObject(GraphicFrame{})});
  EXPECT_NE(x.find("<a:blip r:embed=\"rId1\"/><a:srcRect l=\"10000\" t=\"0\" r=\"100000\" b=\"0\"/><a:stretch>"),
            std::string::npos);
  EXPECT_EQ(count_of(x, "a:srcRect"), "1");
  EXPECT_NE(x.find("<pic:cNvPr id=\"0\" name=\"a.png\" descr=\"mô tả\"/>"), std::string::npos);
  // An unknown media key and a frame without markup leave no run at all.
  EXPECT_EQ(count_of(x, "<w:r>"), "2");
  // The dropped objects must not leave drawing properties behind either.
  EXPECT_EQ(count_of(x, "<wp:docPr "), "2");
}

TEST(DocxDrawing, ShapesInkGroupsAndTextBoxes) {
  Document doc;
  doc.media["a.png"] = bytes("\x89PNG....");
  // A line width of 200 pt is cut to 100 pt, 1270000 EMU.
  Shape shadowed = shp(6);
  shadowed.fill = Rgb{1, 2, 3};
  shadowed.line = Rgb{4, 5, 6};
  shadowed.line_width = 200;
  // A blur of 10 reaches 5 pt past each side, and the shadow lies 4 pt lower: left and right 5,
  // top 5 - 4 = 1, bottom 5 + 4 = 9 pt. The float's own extent is not added; the larger value wins
  // on each side, so its 1 pt is lost in these and its NaN counts as nothing.
  shadowed.effects.shadow = Shadow{0, 10, 4, 90, {}, false};
  shadowed.float_.effect_extent = {1, kNaN, 0, 0};

  auto ink = std::make_shared<Freeform>();
  ink->tool = InkTool::Highlighter;
  ink->opacity = 0.5f;
  ink->paths.push_back(FreeformPath{{{0, 0}, {5, 5}}, false});
  // The fill set here must not show in the XML, because the geometry is ink. The line width of 4
  // pt gives 50800 and the opacity of 0.5 gives alpha 50000. The same stroke is used again inside
  // the group, with one shared geometry.
  Shape stroke = shp(10);
  stroke.geometry = ink;
  stroke.fill = Rgb{9, 9, 9};
  stroke.line = Rgb{0xFF, 0xFF, 0};
  stroke.line_width = 4;

  Shape box = shp(9);
  box.text_box = doc.add_part(PartKind::TextBox, {text_para("trong hộp")});
  // The part number is valid but names a header, not a text box. The shape must then be written
  // without a text box, and the header's text must not show up in the body.
  Shape not_a_box = shp(9);
  not_a_box.text_box = doc.add_part(PartKind::Header, {text_para("đầu trang")});

  // The group is 200 x 100 pt on the page but its members are placed in a space of 400 x 200, so
  // they appear at half size. Offsets are still written in that inner space: 10, 20 becomes
  // 127000, 254000.
  Group g;
  g.width = 200;
  g.height = 100;
  g.child_width = 400;
  g.child_height = 200;
  g.float_.flip_h = true;
  g.children.push_back(GroupChild{shp(2), 10, 20});
  g.children.push_back(GroupChild{pict("a.png"), 30, 40});
  // A picture with an unknown key and a group without members write nothing and take no id. The
  // picture with a known key takes none either, as its pic:cNvPr has id 0; so the numbers in the
  // group run 5 for itself, 6 for the first shape and 7 for the ink.
  g.children.push_back(GroupChild{pict("missing"), 0, 0});
  g.children.push_back(GroupChild{Group{}, 0, 0});
  g.children.push_back(GroupChild{stroke, 50, 60});

  const std::string x = objects_xml(doc, {shadowed, stroke, box, not_a_box, g, shp(1)});
  // Names and ids: a group takes its own id first, then one per shape member.
  const std::vector<std::string> want = {"id=\"1\" name=\"Shape 1\"",          "id=\"2\" name=\"Ink Highlighter 2\"",
                                         "id=\"3\" name=\"Shape 3\"",          "id=\"4\" name=\"Shape 4\"",
                                         "id=\"5\" name=\"Group 5\"",          "id=\"6\" name=\"Shape 6\"",
                                         "id=\"7\" name=\"Ink Highlighter 7\"", "id=\"8\" name=\"Shape 8\""};
  std::vector<std::string> got;
  // Top-level drawings carry their id in wp:docPr and shapes inside a group in wps:cNvPr. Reading
  // both in document order shows that they share one count without gaps or repeats.
  const std::regex id_re("<(?:wp:docPr|wps:cNvPr) (id=\"\\d+\" name=\"[^\"]*\")");
  for (auto it = std::sregex_iterator(x.begin(), x.end(), id_re); it != std::sregex_iterator(); ++it) got.push_back((*it)[1]);
  EXPECT_EQ(got, want);

  // The shadow (blur 10, 4 pt straight down) widens the float's own effect extent side by side.
  EXPECT_NE(x.find("<wp:effectExtent l=\"63500\" t=\"12700\" r=\"63500\" b=\"114300\"/>"), std::string::npos) << x;
  EXPECT_NE(x.find("<a:prstGeom prst=\"rightArrow\"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val=\"010203\"/>"
                   "</a:solidFill><a:ln w=\"1270000\"><a:solidFill><a:srgbClr val=\"040506\"/></a:solidFill></a:ln>"),
            std::string::npos);
  // Ink: never filled, round caps and joins, the stroke's opacity.
  EXPECT_NE(x.find("</a:custGeom><a:noFill/><a:ln w=\"50800\" cap=\"rnd\"><a:solidFill><a:srgbClr val=\"FFFF00\">"
                   "<a:alpha val=\"50000\"/></a:srgbClr></a:solidFill><a:round/></a:ln>"),
            std::string::npos);
  // A top-level shape has no wps:cNvPr; the text box holds its part's paragraphs.
  EXPECT_NE(x.find("<wps:wsp><wps:cNvSpPr txBox=\"1\"/><wps:spPr>"), std::string::npos);
  EXPECT_NE(x.find("<wps:txbx><w:txbxContent><w:p><w:r><w:t xml:space=\"preserve\">trong hộp</w:t></w:r></w:p>"
                   "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp>"),
            std::string::npos);
  EXPECT_EQ(x.find("đầu trang"), std::string::npos);
  EXPECT_EQ(count_of(x, "<wps:txbx>"), "1");
  // The group: its transform, child space, the picture and shape members at their offsets.
  EXPECT_NE(x.find("<wpg:wgp><wpg:cNvGrpSpPr/><wpg:grpSpPr><a:xfrm flipH=\"1\"><a:off x=\"0\" y=\"0\"/>"
                   "<a:ext cx=\"2540000\" cy=\"1270000\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"5080000\" cy=\"2540000\"/>"
                   "</a:xfrm></wpg:grpSpPr><wps:wsp><wps:cNvPr id=\"6\" name=\"Shape 6\"/><wps:cNvSpPr/><wps:spPr>"
                   "<a:xfrm><a:off x=\"127000\" y=\"254000\"/>"),
            std::string::npos);
  EXPECT_NE(x.find("<pic:cNvPr id=\"0\" name=\"a.png\" descr=\"\"/>"), std::string::npos);
  // The picture member's offset is 30 and 40 pt in the child space.
  EXPECT_NE(x.find("<a:off x=\"381000\" y=\"508000\"/>"), std::string::npos);
  EXPECT_EQ(count_of(x, "<pic:pic>"), "1");
  EXPECT_NE(x.find("<a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\">"),
            std::string::npos);
  EXPECT_NE(x.find("<a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">"),
            std::string::npos);
}

TEST(DocxDrawing, GroupsVisitAtMostAThousandMembers) {
  Document doc;
  Group g;
  // The first 999 members are pictures without media, which write nothing but still count as
  // visited. The second resize adds four shapes, and of these just the first, member 1000, is
  // inside the limit.
  g.children.resize(999, GroupChild{Picture{}, 0, 0});
  g.children.resize(1003, GroupChild{shp(), 0, 0});
  const std::string x = objects_xml(doc, {g, shp()});
  EXPECT_EQ(count_of(x, "<wps:wsp>"), "2");  // members 1000 and the shape after the group
  // The group took id 1 and its one written member id 2, so the members past the limit used up no
  // ids and the next shape is number 3.
  EXPECT_NE(x.find("<wp:docPr id=\"3\" name=\"Shape 3\""), std::string::npos);
}

// A name keeps just the plain characters of its key, so "My Photo (1).JPG" becomes "MyPhoto1.JPG".
// Names that are equal without regard to case get _2, _3 and so on before the extension. A key
// without a known picture extension gets one from its first bytes, an empty stem becomes "image",
// and a stem is cut to 80 characters.
TEST(DocxMedia, FileNames) {
  const std::string png = "\x89PNG\r\n", jpeg = "\xFF\xD8\xFF", gif = "GIF89a";
  const struct {
    std::vector<std::pair<std::string, std::string>> keys;  // key, bytes
    std::vector<std::string> names;                          // in key order
  } cases[] = {
      {{{"My Photo (1).JPG", jpeg}, {"myphoto1.jpg", jpeg}}, {"MyPhoto1.JPG", "myphoto1_2.jpg"}},
      {{{"picture", png}}, {"picture.png"}},
      {{{"...", jpeg}}, {"image.jpeg"}},
      {{{"x.dat", "??"}}, {"x.dat.bin"}},
      {{{".png", gif}}, {"png.gif"}},
      {{{"ảnh/bìa?.png", png}}, {"nhba.png"}},
      {{{"a", png}, {"a.png", png}, {"A.PNG", png}}, {"A.PNG", "a_2.png", "a_3.png"}},  // keys in order: A.PNG, a, a.png
      {{{std::string(200, 'k') + ".png", png}}, {std::string(80, 'k') + ".png"}},
  };
  for (const auto& c : cases) {
    Document doc;
    for (const auto& [k, b] : c.keys) doc.media[k] = bytes(b);
    std::vector<std::string> got;
    for (const auto& [k, n] : wr::media_file_names(doc)) got.push_back(n);
    EXPECT_EQ(got, c.names) << c.keys[0].first;
  }

  // Each row is a very short head of a file, and a row cut one byte too early, such as "\x89PN" or
  // "<?xm", must fall back to bin. The TIFF heads are built with an explicit length because they
  // contain a zero byte that would end a C string. The EMF mark counts only at byte 40.
  const struct {
    std::string head;
    std::string ext;
  } sniffs[] = {
      {"\x89PNG", "png"},     {"\x89PN", "bin"},     {"\xFF\xD8", "jpeg"},           {"GIF8", "gif"},
      {"BM", "bmp"},          {"RIFF....WEBP", "webp"}, {std::string("II*\0", 4), "tiff"}, {std::string("MM\0*", 4), "tiff"},
      {"\xD7\xCD\xC6\x9A", "wmf"}, {std::string(40, '\0') + " EMF", "emf"}, {"<svg", "svg"}, {"<?xml", "svg"},
      {"<?xm", "bin"},        {"B", "bin"},          {"", "bin"},
  };
  for (const auto& c : sniffs) {
    const std::vector<std::uint8_t> b(c.head.begin(), c.head.end());
    EXPECT_EQ(wr::sniff_extension(b), c.ext) << c.head;
  }
}

TEST(DocxMedia, OnlyUsedPicturesAreWrittenUnderTheirFileNames) {
  Document doc;
  doc.media["My Photo (1).JPG"] = bytes("\xFF\xD8 one");
  doc.media["myphoto1.jpg"] = bytes("\xFF\xD8 two");
  doc.media["never.gif"] = bytes("GIF89a");
  doc.media["pic"] = bytes("\x89PNG");
  ParaBuilder b;
  // The second picture is used twice but must get one file and one relationship. The media
  // "never.gif" is used nowhere, so neither its file nor a gif content type may appear.
  b.obj(pict("My Photo (1).JPG")).obj(pict("myphoto1.jpg")).obj(pict("myphoto1.jpg"));
  doc.body = {b.block()};
  const std::string header_pic_doc = "";
  // The picture is used in the header alone, so its relationship belongs in the header's own rels
  // file; Word resolves an id in the rels of the part that uses it.
  const auto hdr = doc.add_part(PartKind::Header, {ParaBuilder().obj(pict("pic")).block()});
  doc.section.headers[0] = hdr;
  const Pkg pkg = write_ok(doc);
  for (const auto& problem : package_problems(pkg)) ADD_FAILURE() << problem;
  const auto p = parts(pkg);
  EXPECT_EQ(p.at("word/media/MyPhoto1.JPG"), "\xFF\xD8 one");
  EXPECT_EQ(p.at("word/media/myphoto1_2.jpg"), "\xFF\xD8 two");
  EXPECT_EQ(p.at("word/media/pic.png"), "\x89PNG");
  EXPECT_FALSE(p.count("word/media/never.gif"));
  // One relationship per file and part; a header's picture is related from the header.
  const std::string& rels = p.at("word/_rels/document.xml.rels");
  EXPECT_EQ(count_of(rels, "Target=\"media/"), "2");
  EXPECT_NE(p.at("word/_rels/header1.xml.rels").find("Target=\"media/pic.png\""), std::string::npos);
  const std::string& ct = p.at("[Content_Types].xml");
  // The type is declared once per extension in lower case, which also covers the file that ends in
  // JPG.
  EXPECT_NE(ct.find("<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>"), std::string::npos);
  EXPECT_NE(ct.find("<Default Extension=\"png\" ContentType=\"image/png\"/>"), std::string::npos);
  EXPECT_EQ(ct.find("gif"), std::string::npos);
  EXPECT_EQ(ct.find("/word/media/"), std::string::npos);  // no overrides for media
}

TEST(DocxVba, MacroFlavoursCarryTheProjectAndItsRelatedParts) {
  Document doc;
  // These parts are a mix: the project, two good related parts, and names that must not be carried
  // because they climb out of the folder, hold a backslash or an empty segment, or clash with
  // parts the writer makes, even in another case like DOCUMENT.xml.
  doc.raw_parts["word/vbaProject.bin"] = bytes("VBA");
  doc.raw_parts["word/vbaData.xml"] = bytes("<data/>");
  doc.raw_parts["word/a:b.xml"] = bytes("<colon/>");
  doc.raw_parts["word/_rels/vbaProject.bin.rels"] = bytes("x");
  doc.raw_parts["word/DOCUMENT.xml"] = bytes("x");
  doc.raw_parts["word/../../evil.xml"] = bytes("x");
  doc.raw_parts["word/a\\b.xml"] = bytes("x");
  doc.raw_parts["word//c.xml"] = bytes("x");
  doc.raw_parts["word/styles.xml"] = bytes("x");
  // Each line has exactly three fields split by tabs: relationship type, part name and content
  // type; a carriage return at the end is dropped. Lines with two or four fields and lines naming
  // a refused or unknown part are skipped, which leaves three relationships to two parts.
  doc.raw_parts[std::string(kVbaProjectRelatedKey)] = bytes(
      "t1\tword/vbaData.xml\tct1\r\n"
      "t1\tword/vbaData.xml\tct1\n"            // the same again: nothing new
      "t2\tword/VBADATA.xml\tct2\n"            // the part is not in the raw parts
      "t2\tword/vbaData.xml\tct2\n"            // a second type: a second relationship, one part
      "t3\tword/a:b.xml\tct3\n"
      "t\tword/_rels/vbaProject.bin.rels\tct\n"
      "t\tword/DOCUMENT.xml\tct\n"
      "t\tword/styles.xml\tct\n"               // the writer's own part
      "t\tword/../../evil.xml\tct\n"
      "t\tword/a\\b.xml\tct\n"
      "t\tword//c.xml\tct\n"
      "t\tWORD/vbaData.xml\tct\n"
      "t\tword/vbaData.xml\n"
      "t\tword/vbaData.xml\tct\textra\n");
  for (const auto flavor : {wr::Flavor::MacroDocument, wr::Flavor::MacroTemplate}) {
    const Pkg pkg = write_ok(doc, flavor);
    for (const auto& problem : package_problems(pkg)) ADD_FAILURE() << problem;
    std::vector<std::string> names;
    for (const auto& [n, t] : entries(pkg)) names.push_back(n);
    // The carried parts follow one another in a fixed order: related parts as first listed, then
    // the project's rels, then the project itself.
    const auto at = std::find(names.begin(), names.end(), "word/vbaData.xml");
    ASSERT_NE(at, names.end());
    EXPECT_EQ(*(at + 1), "word/a:b.xml");
    EXPECT_EQ(*(at + 2), "word/_rels/vbaProject.bin.rels");
    EXPECT_EQ(*(at + 3), "word/vbaProject.bin");
    for (const auto& n : names) {
      EXPECT_EQ(n.find(".."), std::string::npos) << n;
      EXPECT_EQ(n.find('\\'), std::string::npos) << n;
      EXPECT_EQ(n.find("//"), std::string::npos) << n;
    }
    const auto p = parts(pkg);
    // The writer's own styles part must win over the carried one, which holds just "x".
    EXPECT_EQ(p.at("word/styles.xml").substr(0, 5), "<?xml");
    // The rels are built from the accepted lines and not copied from the raw part. The target
    // "./a:b.xml" needs its "./", since "a:" at the start of a relative address would be read as a
    // scheme.
    EXPECT_EQ(p.at("word/_rels/vbaProject.bin.rels"),
              std::string(wr::kXmlDecl) +
                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                  "<Relationship Id=\"rId1\" Type=\"t1\" Target=\"vbaData.xml\"/>"
                  "<Relationship Id=\"rId2\" Type=\"t2\" Target=\"vbaData.xml\"/>"
                  "<Relationship Id=\"rId3\" Type=\"t3\" Target=\"./a:b.xml\"/></Relationships>");
    const std::string& ct = p.at("[Content_Types].xml");
    // When a part is listed with two content types, the first one, ct1, stays.
    EXPECT_NE(ct.find("<Override PartName=\"/word/vbaData.xml\" ContentType=\"ct1\"/>"), std::string::npos);
    EXPECT_NE(ct.find("<Override PartName=\"/word/vbaProject.bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>"),
              std::string::npos);
    const std::string& rels = p.at("word/_rels/document.xml.rels");
    // The project's relationship comes last in the document's rels.
    EXPECT_TRUE(rels.ends_with("Type=\"http://schemas.microsoft.com/office/2006/relationships/vbaProject\" "
                               "Target=\"vbaProject.bin\"/></Relationships>"))
        << rels;
  }
}

TEST(DocxVba, OtherFlavoursLeaveTheProjectOutWithAWarning) {
  Document doc;
  doc.raw_parts["word/vbaProject.bin"] = bytes("VBA");
  for (const auto& [flavor, name] : {std::pair{wr::Flavor::Document, "Document"}, std::pair{wr::Flavor::Template, "Template"}}) {
    // The collector has to exist before the write it watches, and a new one for each flavour keeps
    // the warnings of the two writes apart.
    Warnings w;
    const auto p = parts(write_ok(doc, flavor));
    EXPECT_EQ(w.seen, (std::vector<std::string>{std::string("vuzudizuv_docx::write: docx: ") + name +
                                                " can't hold macros; the VBA project is left out"}));
    EXPECT_FALSE(p.count("word/vbaProject.bin"));
    EXPECT_EQ(p.at("word/_rels/document.xml.rels").find("vbaProject"), std::string::npos);
  }
  // An empty project is no project: no part and no warning in any flavour.
  doc.raw_parts["word/vbaProject.bin"] = bytes("");
  // A macro flavour is used here, where a project with content would be written, so the empty
  // bytes alone are what keep the part out.
  Warnings w;
  EXPECT_FALSE(parts(write_ok(doc, wr::Flavor::MacroDocument)).count("word/vbaProject.bin"));
  EXPECT_TRUE(w.seen.empty());
}

}  // namespace

}  // namespace vuzudizuv_docx_drawing_test
