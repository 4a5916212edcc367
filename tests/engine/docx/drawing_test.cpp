// Drawings in document bodies: python-docx inline pictures in five formats (body and header), a
// package with chart parts written by xlsxwriter and openpyxl, an anchored picture and an
// anchored text box; the header rules; groups, rotation, VML paths and lines; the text box laid
// out on the page; damaged drawing XML.
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>

#include "chart/chartml.hpp"
#include "docx/body.hpp"
#include "docx/drawing.hpp"
#include "docx/loader.hpp"
#include "docx/picture.hpp"
#include "docx_fixtures.hpp"
#include "layout/limits.hpp"
#include "layout/shapes.hpp"
#include "output/raster.hpp"
#include "zaza/raster/codec.hpp"

namespace docx_drawing_test {

using namespace dadedi_zod;
using namespace dadedi_zod::docx;
using docx_test::Bytes;

namespace {

// The script runs once per process, on first use, and later calls share its directory. An empty
// string means it failed. The exit handler has to be a plain function pointer and so captures
// nothing: it rebuilds the path with temp_path, which gives the same result because the process id
// is unchanged.
const std::string& fixtures() {
  static const std::string dir = [] {
    const std::string d = docx_test::temp_path("drawings");
    auto ok = docx_test::run("/usr/bin/python3 " ZAZA_SOURCE_DIR "/tests/engine/docx/make_drawing_fixtures.py " + d);
    std::atexit([] { (void)docx_test::run("rm -rf " + docx_test::temp_path("drawings") + "*"); });
    return ok ? d : std::string();
  }();
  return dir;
}
// GTEST_FAIL returns from the enclosing function, so this works only in test bodies and other
// functions that return void. Missing tools make the test fail rather than skip.
#define REQUIRE_FIXTURES()                                                                                  \
  if (fixtures().empty())                                                                                   \
  GTEST_FAIL() << "python3 with PIL, python-docx, openpyxl and xlsxwriter is needed (scripts/setup installs them)"

// Only direct children are returned: paragraphs inside a text box need a second call with that
// box's blocks. The pointers refer into the given vector, which must outlive them and stay
// unmodified.
std::vector<const Para*> paras(const std::vector<Block>& blocks) {
  std::vector<const Para*> out;
  for (const Block& b : blocks) {
    if (const Para* p = b.get<Para>()) out.push_back(p);
  }
  return out;
}
// Runs are joined with no separator, so a paragraph split by a drawing reads as continuous text.
std::string text_of(const Para& p) {
  std::string s;
  for (const StyledRun& r : p.runs) s += r.text;
  return s;
}

// The test bodies also use prefixes such as wp, a, r, wps and v without declaring them here, so
// they depend on a reader that accepts undeclared prefixes.
const char* kNs =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";

// Wraps a body fragment in a minimal document and parses it with styles and defaults built from
// empty XML, so that what comes out depends on the fragment and the context alone. Both are built
// once and shared by the calls.
std::vector<Block> read(const std::string& body, std::optional<PartCtx> ctx) {
  static const Styles styles = parse_styles("", Theme{});
  static const DocDefaults defaults = doc_defaults("", Theme{});
  return parse_blocks_mode(std::string("<w:document ") + kNs + "><w:body>" + body + "</w:body></w:document>", defaults,
                           styles, Theme{}, 1, ctx);
}

// Lengths are in EMU, 914400 to the inch, and the tests expect 300 px to the inch, so 3048 EMU
// make one pixel. The offsets here come out as x = 304800 / 3048 = 100 and y = 609600 / 3048 =
// 200, and the default extent as 300 × 300 px.
std::string anchor(const std::string& graphic, const std::string& extent = "<wp:extent cx=\"914400\" cy=\"914400\"/>") {
  return "<w:p><w:r><w:drawing><wp:anchor distT=\"0\" relativeHeight=\"3\" behindDoc=\"0\"><wp:positionH relativeFrom=\"page\">"
         "<wp:posOffset>304800</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"page\"><wp:posOffset>609600"
         "</wp:posOffset></wp:positionV>" + extent + "<wp:docPr id=\"9\" name=\"x\"/>" + graphic +
         "</wp:anchor></w:drawing></w:r></w:p>";
}

}  // namespace

TEST(Drawing, InlinePicturesInFiveFormatsBodyAndHeader) {
  REQUIRE_FIXTURES();
  auto bytes = docx_test::read_file(fixtures() + "/inline.docx");
  ASSERT_TRUE(bytes);
  const LoadedDoc doc = load_doc(*bytes, 1);
  // These pointers refer into doc, which has to stay alive for the whole test.
  std::vector<const ParaImg*> imgs;
  for (const Para* p : paras(doc.body)) {
    for (const ParaImg& i : p->images) imgs.push_back(&i);
  }
  ASSERT_EQ(imgs.size(), 6u);  // png, jpeg, progressive jpeg, gif, bmp, tiff
  for (const ParaImg* i : imgs) {
    // An empty pos is what marks a picture as inline; anchored ones carry a position.
    EXPECT_FALSE(i->pos);
    EXPECT_NEAR(i->w, 300.0f, 0.1f);   // one inch
    // 225 px at 300 px to the inch is three quarters of an inch, which keeps the 40 × 30 ratio of
    // the source pixels.
    EXPECT_NEAR(i->h, 225.0f, 0.1f);
    // The decoded size is asserted, not just expected, because the pixel indexes below are
    // computed for a width of 40.
    ASSERT_EQ(i->px_w, 40u);
    ASSERT_EQ(i->px_h, 30u);
    // Left half red, right half blue.
    EXPECT_GT(i->pixels[(10 * 40 + 5) * 4 + 0], 200);
    // Row 10, column 35 is pixel 10 * 40 + 35 = 435, so its four bytes start at 1740 with red, and
    // blue is at 1742. Loose thresholds are used because JPEG does not keep colours exactly.
    EXPECT_GT(i->pixels[(10 * 40 + 35) * 4 + 2], 200);
    EXPECT_LT(i->pixels[(10 * 40 + 35) * 4 + 0], 60);
  }
  std::size_t header_imgs = 0;
  for (const Para* p : paras(doc.header)) header_imgs += p->images.size();
  EXPECT_EQ(header_imgs, 1u);
  // The page shows the first picture's red where the layout puts it.
  auto page = render_doc_parts(doc_parts(doc), doc.geom);
  ASSERT_TRUE(page);
  std::size_t red = 0;
  // Testing green as well as red keeps white paper out of the count, since white also has a high
  // red value.
  for (std::size_t i = 0; i < page->pixels.size(); i += 4) red += page->pixels[i] > 200 && page->pixels[i + 1] < 60;
  // Each of the six pictures has a red half of 150 × 225 px, 202500 px in total. Asking for nine
  // tenths, 182250, leaves room for blended edges and JPEG noise. It is a lower bound only, so red
  // from the header picture does no harm.
  EXPECT_GT(red, 6u * 150 * 225 * 9 / 10);
}

TEST(Drawing, ChartsAnchoredPictureAndTextBox) {
  REQUIRE_FIXTURES();
  auto bytes = docx_test::read_file(fixtures() + "/drawings.docx");
  ASSERT_TRUE(bytes);
  const LoadedDoc doc = load_doc(*bytes, 1);
  const auto ps = paras(doc.body);
  // Four charts drawn to pictures at their extent (4 × 3 inches), none of them the placeholder.
  std::vector<const ParaImg*> charts;
  for (const Para* p : ps) {
    for (const ParaImg& i : p->images) {
      // The charts are inline and the package's other picture is anchored, so an empty pos is
      // enough to tell them apart.
      if (!i.pos) charts.push_back(&i);
    }
  }
  ASSERT_EQ(charts.size(), 4u);
  for (const ParaImg* c : charts) {
    // 4 inches at 300 px is 1200. The placeholder is 64 px wide, so this width also proves that a
    // chart was really drawn.
    EXPECT_EQ(c->px_w, 1200u);
    EXPECT_EQ(c->px_h, 900u);
    // The layout width equals the pixel width, so the chart is placed without scaling.
    EXPECT_NEAR(c->w, 1200.0f, 0.01f);
  }
  // The column chart carries both series colours of the package's theme (accents 1 and 2).
  const auto accents = chartml::chart_theme(zip_entry(*bytes, "word/theme/theme1.xml").value_or("")).accents;
  std::size_t blue = 0, orange = 0;
  for (std::size_t i = 0; i < charts[0]->pixels.size(); i += 4) {
    const std::uint8_t* q = &charts[0]->pixels[i];
    // The match is exact, so blended pixels at bar edges are not counted. The floor of 10000 below
    // is under one percent of the 1200 × 900 picture.
    blue += q[0] == accents[0][0] && q[1] == accents[0][1] && q[2] == accents[0][2];
    orange += q[0] == accents[1][0] && q[1] == accents[1][1] && q[2] == accents[1][2];
  }
  EXPECT_GT(blue, 10000u);
  EXPECT_GT(orange, 10000u);

  // The anchored picture: page-relative x, paragraph-relative y, distances in px, wrap square.
  const ParaImg* pic = nullptr;
  const Para* holder = nullptr;
  for (const Para* p : ps) {
    for (const ParaImg& i : p->images) {
      // Picture and paragraph are set together, so the null check on pic below covers holder as
      // well.
      if (i.pos) pic = &i, holder = p;
    }
  }
  ASSERT_TRUE(pic);
  ASSERT_TRUE(pic->pos);
  EXPECT_NEAR(pic->pos->first, 300.0f, 0.01f);
  EXPECT_NEAR(pic->pos->second, 150.0f, 0.01f);
  EXPECT_TRUE(pic->x_page);
  // With y_page false, the 150 px above are counted from the paragraph, while x is counted from
  // the page edge.
  EXPECT_FALSE(pic->y_page);
  EXPECT_TRUE(pic->wrap_around);
  EXPECT_NEAR(pic->dist_top, 30.0f, 0.01f);
  // 37.5 px is 114300 EMU, an eighth of an inch; distances keep their fraction instead of being
  // rounded to whole pixels.
  EXPECT_NEAR(pic->dist_left, 37.5f, 0.01f);
  EXPECT_EQ(pic->alt_text, "red and blue");
  // The anchor is a character offset into the paragraph's text: 7 here, the point just after
  // "before " where the picture sits.
  EXPECT_EQ(pic->anchor, std::string("before ").size());
  EXPECT_EQ(text_of(*holder), "before after");

  // The text box: once (the VML fallback is not read), its two paragraphs, its properties.
  std::vector<const TextBox*> boxes;
  // A text box comes out as a block of its own beside the paragraph that held it, which is why the
  // body is searched and not the paragraphs.
  for (const Block& b : doc.body) {
    if (const TextBox* t = b.get<TextBox>()) boxes.push_back(t);
  }
  ASSERT_EQ(boxes.size(), 1u);
  const TextBox& box = *boxes[0];
  const auto inside = paras(box.blocks);
  ASSERT_EQ(inside.size(), 2u);
  EXPECT_EQ(text_of(*inside[0]), "Inside the box");
  EXPECT_EQ(text_of(*inside[1]), "second line");
  EXPECT_NEAR(box.x, 600.0f, 0.01f);
  EXPECT_NEAR(box.y, 1200.0f, 0.01f);
  EXPECT_NEAR(box.w, 900.0f, 0.01f);
  EXPECT_NEAR(box.h, 300.0f, 0.01f);
  EXPECT_TRUE(box.x_abs && box.y_abs);
  EXPECT_EQ(box.id, 31u);
  ASSERT_TRUE(box.z);
  EXPECT_EQ(box.z->order, 7u);
  EXPECT_TRUE(box.z->behind);
  EXPECT_EQ(box.fill, (Rgb{255, 255, 0}));
  ASSERT_TRUE(box.line);
  EXPECT_EQ(box.line->color, (Rgb{255, 0, 0}));
  // 25400 EMU is 2 points, or about 8.33 px.
  EXPECT_NEAR(box.line->width, 25400.0f / 3048.0f, 0.01f);
  EXPECT_EQ(box.anchor, 1);
  // Going through shape_geom_code ties the test to the shape's name and not to its numeric code.
  EXPECT_EQ(box.shape, shape_geom_code("roundRect"));
  EXPECT_TRUE(box.autofit);
  // The text box's text is not part of the paragraph that holds it.
  for (const Para* p : ps) EXPECT_EQ(text_of(*p).find("Inside"), std::string::npos);

  // Laid out, the box's text lies inside the box: dark pixels within it, the fill around them.
  auto page = render_blocks_at({Block(box)}, 2550, 3300);
  ASSERT_TRUE(page);
  std::size_t dark_in = 0, dark_out = 0, yellow = 0;
  for (std::uint32_t y = 0; y < page->height; ++y) {
    for (std::uint32_t x = 0; x < page->width; ++x) {
      const std::uint8_t* q = &page->pixels[(std::size_t(y) * page->width + x) * 4];
      // The bounds are the box's own: x from 600 to 600 + 900 and y from 1200 to 1200 + 300, edges
      // excluded.
      const bool in = x > 600 && x < 1500 && y > 1200 && y < 1500;
      // All three channels must be low, so neither the red outline nor the yellow fill counts as
      // dark; what remains is the text.
      const bool dark = q[0] < 100 && q[1] < 100 && q[2] < 100;
      if (dark) (in ? dark_in : dark_out)++;
      yellow += in && q[0] > 240 && q[1] > 240 && q[2] < 30;
    }
  }
  EXPECT_GT(dark_in, 500u);
  EXPECT_EQ(dark_out, 0u);
  // The box covers 900 × 300 = 270000 px, and at least half must still show the fill, so text or
  // outline may take the rest.
  EXPECT_GT(yellow, 900u * 300u / 2);
}

TEST(Drawing, PartRulesPlaceholdersAndHeaders) {
  // A package with one good picture, one undecodable part and no part at all.
  auto png = zaza::raster::encode_png(Bytes(8 * 8 * 4, 77), 8, 8, zaza::raster::Alpha::Straight);
  ASSERT_TRUE(png);
  auto pkg = docx_test::with_parts(docx_test::python_docx_template(),
                                   {{"word/media/a.png", std::string(png->begin(), png->end())},
                                    {"word/media/bad.png", "not a picture"}});
  REQUIRE_PACKAGE(pkg);
  // Targets without a leading slash are resolved from word/, and one with a slash from the package
  // root, so rA and rD reach the same part. rC names a part that is not in the package.
  RelMap rels{{"rA", "media/a.png"}, {"rB", "media/bad.png"}, {"rC", "media/missing.png"}, {"rD", "/word/media/a.png"}};
  // The context holds a pointer to rels, so the map must outlive it. The last flag says whether
  // the part being read is a header.
  PartCtx body_ctx{&rels, pkg, nullptr, false};
  PartCtx header_ctx{&rels, pkg, nullptr, true};
  const auto inline_pic = [](const std::string& id, bool extent) {
    return "<w:p><w:r><w:drawing><wp:inline>" + std::string(extent ? "<wp:extent cx=\"914400\" cy=\"457200\"/>" : "") +
           "<wp:docPr id=\"1\" name=\"n\" title=\"t\"/><a:blip r:embed=\"" + id + "\"/></wp:inline></w:drawing></w:r></w:p>";
  };
  auto imgs = [](const std::vector<Block>& b) {
    std::vector<ParaImg> out;
    for (const Para* p : paras(b)) out.insert(out.end(), p->images.begin(), p->images.end());
    return out;
  };
  auto no_extent = imgs(read(inline_pic("rA", false), body_ctx));
  ASSERT_EQ(no_extent.size(), 1u);
  // With no extent, the size comes from the pixels at 96 to the inch: 8 * 300 / 96 = 25 px.
  EXPECT_NEAR(no_extent[0].w, 8 * 300.0f / 96.0f, 0.01f);
  // The element has a title but no description, and the title becomes the alternative text; the
  // name "n" is not used.
  EXPECT_EQ(no_extent[0].alt_text, "t");
  auto bad = imgs(read(inline_pic("rB", true), body_ctx));
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(bad[0].px_w, 64u);  // the placeholder at the extent
  EXPECT_NEAR(bad[0].w, 300.0f, 0.01f);
  // Without an extent there is no size to give the placeholder, so an undecodable picture leaves
  // nothing behind.
  EXPECT_TRUE(imgs(read(inline_pic("rB", false), body_ctx)).empty());
  // A missing part gives no picture even with an extent, unlike the undecodable part above, which
  // gets a placeholder.
  EXPECT_TRUE(imgs(read(inline_pic("rC", true), body_ctx)).empty());
  EXPECT_EQ(imgs(read(inline_pic("rD", true), body_ctx)).size(), 1u);  // absolute target
  // Headers: inline pictures shown, anchored ones not; charts there are placeholders.
  EXPECT_EQ(imgs(read(inline_pic("rA", true), header_ctx)).size(), 1u);
  EXPECT_TRUE(imgs(read(anchor("<a:blip r:embed=\"rA\"/>"), header_ctx)).empty());
  auto anchored = imgs(read(anchor("<a:blip r:embed=\"rA\"/>"), body_ctx));
  ASSERT_EQ(anchored.size(), 1u);
  EXPECT_TRUE(anchored[0].x_page && anchored[0].y_page);
  EXPECT_NEAR(anchored[0].pos->second, 200.0f, 0.01f);
  // A chart 2 px wide is the placeholder; a chart whose part is missing too.
  auto tiny = imgs(read(anchor("<c:chart r:id=\"rA\"/>", "<wp:extent cx=\"6096\" cy=\"914400\"/>"), body_ctx));
  ASSERT_EQ(tiny.size(), 1u);
  EXPECT_EQ(tiny[0].px_w, 64u);
  // An anchored chart in a header still yields a placeholder, whereas the anchored picture above
  // yields nothing.
  auto header_chart = imgs(read(anchor("<c:chart r:id=\"rA\"/>"), header_ctx));
  ASSERT_EQ(header_chart.size(), 1u);
  EXPECT_EQ(header_chart[0].px_w, 64u);
}

TEST(Drawing, GroupsRotationEmptyBoxesAndVml) {
  auto pkg = docx_test::python_docx_template();
  REQUIRE_PACKAGE(pkg);
  RelMap rels;
  PartCtx ctx{&rels, pkg, nullptr, false};
  const std::string content = "<w:txbxContent><w:p><w:r><w:t>g</w:t></w:r></w:p></w:txbxContent>";
  // A group whose a:ext is twice its a:chExt: the child offset doubles from the drawing's position.
  auto group = read(anchor("<wpg:wgp><wpg:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"2000\" cy=\"2000\"/>"
                           "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"1000\" cy=\"1000\"/></a:xfrm></wpg:grpSpPr>"
                           "<wps:wsp><wps:spPr><a:xfrm><a:off x=\"304800\" y=\"3048\"/><a:ext cx=\"30480\" cy=\"60960\"/>"
                           "</a:xfrm></wps:spPr><wps:txbx>" + content + "</wps:txbx></wps:wsp></wpg:wgp>"),
                    ctx);
  const TextBox* g = nullptr;
  // Keeps the last text box found and skips the other blocks, such as the paragraph that held the
  // drawing.
  for (const Block& b : group) g = b.get<TextBox>() ? b.get<TextBox>() : g;
  ASSERT_TRUE(g);
  // The child's offset of 304800 EMU is 100 px, doubled by the group's scale to 200, then added to
  // the anchor's 100.
  EXPECT_NEAR(g->x, 100.0f + 200.0f, 0.01f);
  EXPECT_NEAR(g->y, 200.0f + 2.0f, 0.01f);
  // Sizes scale too: 30480 EMU is 10 px and becomes 20, and 60960 EMU is 20 px and becomes 40.
  EXPECT_NEAR(g->w, 20.0f, 0.01f);
  EXPECT_NEAR(g->h, 40.0f, 0.01f);
  // vert270: rotation −90 and the box swapped about the same centre.
  auto rot = read(anchor("<wps:wsp><wps:txbx>" + content + "</wps:txbx><wps:bodyPr vert=\"vert270\"/></wps:wsp>",
                         "<wp:extent cx=\"914400\" cy=\"304800\"/>"),
                  ctx);
  const TextBox* r = nullptr;
  for (const Block& b : rot) r = b.get<TextBox>() ? b.get<TextBox>() : r;
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rotation, -90.0f);
  // The extent is 300 × 100 px. With the rotation kept apart, the unrotated box has to be 100 ×
  // 300 to cover the same area once turned.
  EXPECT_NEAR(r->w, 100.0f, 0.01f);
  EXPECT_NEAR(r->h, 300.0f, 0.01f);
  // The centre must not move: the extent's centre is at 100 + 300 / 2 = 250, so the swapped box
  // starts at x = 200.
  EXPECT_NEAR(r->x + r->w / 2, 100.0f + 150.0f, 0.01f);
  // Content with only an empty paragraph is kept; content with none is dropped; inline boxes too.
  auto count_boxes = [](const std::vector<Block>& b) {
    return std::count_if(b.begin(), b.end(), [](const Block& x) { return x.get<TextBox>() != nullptr; });
  };
  EXPECT_EQ(count_boxes(read(anchor("<wps:txbx><w:txbxContent><w:p/></w:txbxContent></wps:txbx>"), ctx)), 1);
  EXPECT_EQ(count_boxes(read(anchor("<wps:txbx><w:txbxContent></w:txbxContent></wps:txbx>"), ctx)), 0);

  // VML: a closed triangle path; a curve command gives nothing; a line inside a table cell goes
  // to the top-level list.
  const std::string style =
      "position:absolute;margin-left:10pt;margin-top:20pt;width:100pt;height:100pt;"
      "mso-position-horizontal-relative:page;mso-position-vertical-relative:page";
  // The path's 100 units span 100 points, so one unit is one point, or 300 / 72 ≈ 4.1667 px.
  // Page-relative margins put the path's origin at 10 and 20 points.
  const auto shape = [&](const std::string& path) {
    return "<w:p><w:r><w:pict><v:shape style=\"" + style + "\" coordorigin=\"0,0\" coordsize=\"100,100\" fillcolor=\"#00ff00\" "
           "path=\"" + path + "\"/></w:pict></w:r></w:p>";
  };
  auto tri = read(shape("m0,0l100,0,100,100xe"), ctx);
  const Path* path = nullptr;
  for (const Block& b : tri) path = b.get<Path>() ? b.get<Path>() : path;
  ASSERT_TRUE(path);
  // One move, two lines and a close: the single l command carries two points and gives a segment
  // for each.
  ASSERT_EQ(path->segs.size(), 4u);
  EXPECT_EQ(path->segs[3].kind, 3u);
  // The third vertex is (100, 100) in path units. Adding the margins gives 110 and 120 points,
  // about 458.3 and 500 px.
  EXPECT_NEAR(path->segs[2].pts[0], 110 * 4.1666665f, 0.01f);
  EXPECT_NEAR(path->segs[2].pts[1], 120 * 4.1666665f, 0.01f);
  EXPECT_EQ(path->color, (Rgba{0, 255, 0, 255}));
  auto curve = read(shape("m0,0c10,10,20,20,30,30l100,0xe"), ctx);
  // The whole shape is dropped, not only the curve: the straight line that follows it gives no
  // path either.
  EXPECT_TRUE(std::none_of(curve.begin(), curve.end(), [](const Block& b) { return b.get<Path>() != nullptr; }));
  auto line = read("<w:tbl><w:tr><w:tc><w:p><w:r><w:pict><v:line style=\"position:absolute;"
                   "mso-position-horizontal-relative:page;mso-position-vertical-relative:page\" from=\"0pt,0pt\" "
                   "to=\"100pt,0pt\" strokeweight=\"2pt\"/></w:pict></w:r></w:p></w:tc></w:tr></w:tbl>",
                   ctx);
  ASSERT_FALSE(line.empty());
  // The line is expected as the first top-level block, ahead of the table whose cell contains it.
  const Path* lp = line[0].get<Path>();
  ASSERT_TRUE(lp);
  // The stroke becomes an outline around the line. At 2 points wide it reaches 1 point to each
  // side, so the first point is at y ≈ -4.17 px for a line drawn at y = 0.
  EXPECT_NEAR(lp->segs[0].pts[1], -2 * 4.1666665f / 2, 0.01f);
}

// Nothing is asserted about what the loader makes of the damaged input. The test passes when each
// call returns without a crash or an escaping exception.
TEST(DrawingHostile, DamagedDrawingXml) {
  REQUIRE_FIXTURES();
  auto bytes = docx_test::read_file(fixtures() + "/drawings.docx");
  ASSERT_TRUE(bytes);
  auto xml = zip_entry(*bytes, "word/document.xml");
  ASSERT_TRUE(xml);
  // The fixed seed makes each run damage the same bits, so a failure can be repeated.
  std::mt19937 rng(5);
  // Truncated and bit-flipped document XML, and bit-flipped chart parts, through the loader.
  for (std::size_t n = 0; n < xml->size(); n += xml->size() / 25) {
    auto pkg = docx_test::with_parts(*bytes, {{"word/document.xml", xml->substr(0, n)}});
    (void)load_doc(pkg, 1);
  }
  for (int i = 0; i < 20; ++i) {
    std::string x = *xml;
    // The shift is 0 to 6, so the top bit is never flipped and ASCII bytes remain ASCII. The
    // damage falls on markup and values, not on the text encoding.
    for (int k = 0; k < 3; ++k) x[rng() % x.size()] ^= static_cast<char>(1 << (rng() % 7));
    auto chart = *zip_entry(*bytes, "word/charts/chart1.xml");
    for (int k = 0; k < 5; ++k) chart[rng() % chart.size()] ^= static_cast<char>(1 << (rng() % 7));
    auto pkg = docx_test::with_parts(*bytes, {{"word/document.xml", x}, {"word/charts/chart1.xml", chart}});
    (void)load_doc(pkg, 1);
  }
  // Text boxes nested in text boxes far deeper than any document: read to a bounded depth.
  std::string nested = "<w:p><w:r><w:t>core</w:t></w:r></w:p>";
  // Each turn wraps the previous result once more, which leaves the "core" paragraph 200 text
  // boxes deep.
  for (int i = 0; i < 200; ++i) nested = anchor("<wps:txbx><w:txbxContent>" + nested + "</w:txbxContent></wps:txbx>");
  RelMap rels;
  PartCtx ctx{&rels, *bytes, nullptr, false};
  (void)read(nested, ctx);
}

TEST(Drawing, LibreOfficeWrittenChartsAndDrawings) {
  REQUIRE_FIXTURES();
  if (access("/usr/bin/soffice", X_OK) != 0) GTEST_FAIL() << "LibreOffice is not installed";
  // LibreOffice re-saves the package with chart parts, anchors and text boxes of its own writing.
  const std::string out = fixtures() + "/lo";
  // A profile of its own, so that a LibreOffice running elsewhere does not take the call over.
  ASSERT_TRUE(docx_test::run("timeout 300 soffice -env:UserInstallation=file://" + out + "-profile --headless "
                             "--convert-to docx:\"MS Word 2007 XML\" --outdir " + out + " " + fixtures() +
                             "/drawings.docx >/dev/null 2>&1"));
  // The converter keeps the input's base name, so the result differs from the source package only
  // by its directory.
  auto bytes = docx_test::read_file(out + "/drawings.docx");
  ASSERT_TRUE(bytes);
  auto chart = zip_entry(*bytes, "word/charts/chart1.xml");
  ASSERT_TRUE(chart);
  // An empty theme is enough, since only kind, categories and values are checked, not colours.
  auto spec = chartml::parse_chart(*chart, chartml::chart_theme(""));
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->kind, chartml::kColumn);
  EXPECT_EQ(spec->categories, (std::vector<std::string>{"North", "South", "East", "West"}));
  ASSERT_EQ(spec->series.size(), 2u);
  EXPECT_EQ(spec->series[0].values, (std::vector<double>{10, 40, 25, 5}));
  const LoadedDoc doc = load_doc(*bytes, 1);
  std::size_t charts = 0, pictures = 0, boxes = 0;
  std::string box_text;
  for (const Block& b : doc.body) {
    if (const TextBox* t = b.get<TextBox>()) {
      ++boxes;
      // Text inside the box is reached through its own blocks; the paragraph loop below does not
      // see it.
      for (const Para* p : paras(t->blocks)) box_text += text_of(*p);
    }
  }
  for (const Para* p : paras(doc.body)) {
    for (const ParaImg& i : p->images) {
      // Pictures are told apart by pixel width: 40 is the source picture, and anything over 64 is
      // a drawn chart. A placeholder is exactly 64 wide and falls in neither group, so a chart
      // that failed to draw shows up as a missing count.
      if (i.px_w == 40) ++pictures;
      else if (i.px_w > 64) ++charts;
    }
  }
  EXPECT_EQ(charts, 4u);
  EXPECT_EQ(pictures, 1u);
  EXPECT_EQ(boxes, 1u);
  EXPECT_NE(box_text.find("Inside the box"), std::string::npos);
}

// An anchored drawing read with its page: a position from the page's margins or aligned in its
// frame becomes a page position; one from the column keeps its offset, and a text box placed
// from its paragraph says so; the wrap and its distances reach the text box.
TEST(Drawing, AnchorsFromMarginsAlignmentAndWrap) {
  auto pkg = docx_test::python_docx_template();
  REQUIRE_PACKAGE(pkg);
  RelMap rels;
  PageGeom page;  // Letter with 1-inch margins: 2550 × 3300 px, margins 300
  page.page_w = 2550;
  page.page_h = 3300;
  page.margin_left = page.margin_right = page.margin_top = page.margin_bottom = 300;
  // The fifth member gives the reader the page geometry, which it needs to turn margins and
  // alignment into positions.
  PartCtx ctx{&rels, pkg, nullptr, false, &page};
  const std::string box = "<wps:wsp><wps:txbx><w:txbxContent><w:p><w:r><w:t>b</w:t></w:r></w:p></w:txbxContent></wps:txbx></wps:wsp>";
  // The distances are 30480, 0, 60960 and 91440 EMU for top, bottom, left and right, so 10, 0, 20
  // and 30 px. They all differ, so a mix-up of sides would show.
  const auto drawing = [&](const std::string& h, const std::string& v, const std::string& wrap) {
    return "<w:p><w:r><w:drawing><wp:anchor distT=\"30480\" distB=\"0\" distL=\"60960\" distR=\"91440\">" + h + v +
           "<wp:extent cx=\"914400\" cy=\"304800\"/>" + wrap + "<wp:docPr id=\"9\" name=\"x\"/>" + box +
           "</wp:anchor></w:drawing></w:r></w:p>";
  };
  const auto pos = [](const char* axis, const std::string& from, const std::string& inner) {
    return std::string("<wp:position") + axis + " relativeFrom=\"" + from + "\">" + inner + "</wp:position" + axis + ">";
  };
  const auto off = [](int emu) { return "<wp:posOffset>" + std::to_string(emu) + "</wp:posOffset>"; };
  const auto align = [](const char* a) { return std::string("<wp:align>") + a + "</wp:align>"; };
  // Expected position and the frame it counts from. Right-aligned in the margins, x is 1950 - 300
  // = 1650 with x_page false, because it is counted from the left margin; 1950 is the text width,
  // 2550 - 2 * 300. Vertically, margin positions become page positions: an offset of 100 px below
  // the 300 px margin gives 400. At the page bottom, y is 3300 - 100 = 3200.
  struct Case {
    const char* name;
    std::string h, v;
    float x, y;
    bool x_page, y_page, y_para;
  };
  // The box is 300 × 100 px.
  const std::vector<Case> cases = {
      {"page offsets", pos("H", "page", off(304800)), pos("V", "page", off(609600)), 100, 200, true, true, false},
      {"column and paragraph offsets", pos("H", "column", off(304800)), pos("V", "paragraph", off(609600)), 100, 200,
       false, false, true},
      {"right of the margin, top of the margin", pos("H", "margin", align("right")), pos("V", "margin", align("top")),
       1950 - 300, 300, false, true, false},
      {"centred on the page, below the margin top", pos("H", "page", align("center")), pos("V", "margin", off(304800)),
       (2550 - 300) / 2.0f, 400, true, true, false},
      {"in the right margin, at the page bottom", pos("H", "rightMargin", align("left")),
       pos("V", "page", align("bottom")), 2250, 3200, true, true, false},
      {"aligned to the paragraph's top", pos("H", "column", align("left")), pos("V", "paragraph", align("top")), 0, 0,
       false, false, true},
  };
  for (const Case& c : cases) {
    // Names the case in any failure message, as the checks below are the same lines for all cases.
    SCOPED_TRACE(c.name);
    const auto blocks = read(drawing(c.h, c.v, "<wp:wrapSquare wrapText=\"bothSides\"/>"), ctx);
    const TextBox* t = nullptr;
    for (const Block& b : blocks) t = b.get<TextBox>() ? b.get<TextBox>() : t;
    ASSERT_TRUE(t);
    EXPECT_NEAR(t->x, c.x, 0.01f);
    EXPECT_NEAR(t->y, c.y, 0.01f);
    EXPECT_EQ(t->x_abs, c.x_page);
    EXPECT_EQ(t->y_abs, c.y_page);
    // y_para separates a box placed from its paragraph from one with no known vertical frame;
    // y_abs is false for both.
    EXPECT_EQ(t->y_para, c.y_para);
    EXPECT_EQ(t->wrap, 1);
    EXPECT_NEAR(t->wrap_dist[0], 10.0f, 0.01f);  // top
    EXPECT_NEAR(t->wrap_dist[1], 30.0f, 0.01f);  // right
    EXPECT_NEAR(t->wrap_dist[3], 20.0f, 0.01f);  // left
  }
  // Top and bottom wrap; none. Without the page, offsets stay as written and nothing is aligned.
  const std::string h = pos("H", "margin", align("right")), v = pos("V", "margin", off(304800));
  for (const auto& [wrap, kind] : std::vector<std::pair<std::string, int>>{{"<wp:wrapTopAndBottom/>", 2}, {"<wp:wrapNone/>", 0}}) {
    const auto blocks = read(drawing(h, v, wrap), ctx);
    ASSERT_FALSE(blocks.empty());
    // 99 is no wrap kind used here, so a first block that is not a text box fails the comparison
    // instead of dereferencing null.
    EXPECT_EQ(blocks[0].get<TextBox>() ? blocks[0].get<TextBox>()->wrap : 99, kind);
  }
  PartCtx pageless{&rels, pkg, nullptr, false};
  const auto plain = read(drawing(h, v, ""), pageless);
  ASSERT_FALSE(plain.empty());
  const TextBox* t = plain[0].get<TextBox>();
  ASSERT_TRUE(t);
  // Right alignment needs the frame's width; with no page it falls back to 0.
  EXPECT_NEAR(t->x, 0, 0.01f);
  // Only the written offset of 304800 EMU, 100 px, is left: with no page the 300 px top margin
  // cannot be added.
  EXPECT_NEAR(t->y, 100, 0.01f);
  EXPECT_FALSE(t->y_abs || t->y_para);
}

// What the reader leaves out of the pages is counted by kind, for the load notice.
TEST(Drawing, LeftOutDrawingsAreCounted) {
  auto pkg = docx_test::python_docx_template();
  REQUIRE_PACKAGE(pkg);
  // The target is not in the package, so a picture using rM has no data to show.
  RelMap rels{{"rM", "media/missing.png"}};
  PartCtx body_ctx{&rels, pkg, nullptr, false};
  PartCtx header_ctx{&rels, pkg, nullptr, true};
  const std::string content = "<w:txbxContent><w:p><w:r><w:t>x</w:t></w:r></w:p></w:txbxContent>";
  using limits::Omitted;
  // One drawing and the single kind it must be counted as. The picture anchored in a header also
  // lacks its data, yet it counts as HeaderFooterImage and not as MissingImage, so the header rule
  // takes precedence.
  struct Case {
    const char* name;
    std::string xml;
    bool header;
    Omitted kind;
  };
  const std::vector<Case> cases = {
      {"VML text box",
       "<w:p><w:r><w:pict><v:shape style=\"width:100pt;height:50pt\"><v:textbox>" + content +
           "</v:textbox></v:shape></w:pict></w:r></w:p>",
       false, Omitted::VmlTextBox},
      {"VML rectangle", "<w:p><w:r><w:pict><v:rect style=\"width:100pt;height:2pt\" o:hr=\"t\"/></w:pict></w:r></w:p>",
       false, Omitted::VmlShape},
      {"shape without text", anchor("<wps:wsp><wps:spPr/><wps:bodyPr/></wps:wsp>"), false, Omitted::ShapeWithoutText},
      {"text box in a header", anchor("<wps:wsp><wps:txbx>" + content + "</wps:txbx></wps:wsp>"), true,
       Omitted::HeaderFooterBox},
      {"inline text box",
       "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"914400\" cy=\"914400\"/><wps:wsp><wps:txbx>" + content +
           "</wps:txbx></wps:wsp></wp:inline></w:drawing></w:r></w:p>",
       false, Omitted::InlineTextBox},
      {"picture anchored in a header", anchor("<a:blip r:embed=\"rM\"/>"), true, Omitted::HeaderFooterImage},
      {"SmartArt", anchor("<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\">"
                          "<dgm:relIds r:dm=\"rD\"/></a:graphicData></a:graphic>"),
       false, Omitted::Diagram},
      {"picture without its data", anchor("<a:blip r:embed=\"rM\"/>"), false, Omitted::MissingImage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new budget for each case, so that counts do not carry over from the one before.
    limits::ReadBudget budget;
    {
      // The reader is not handed the budget; the scope is what connects them, so the read has to
      // happen while the scope is alive.
      const limits::BudgetScope scope(budget);
      (void)read(c.xml, c.header ? header_ctx : body_ctx);
    }
    limits::OmittedCounts want{};
    want[static_cast<std::size_t>(c.kind)] = 1;
    // The whole array is compared, so counting a drawing twice or under a second kind fails too.
    EXPECT_EQ(budget.omitted, want);
  }
  // Drawn content counts nothing: a text box, a VML path, a picture.
  limits::ReadBudget budget;
  {
    const limits::BudgetScope scope(budget);
    (void)read(anchor("<wps:wsp><wps:txbx>" + content + "</wps:txbx></wps:wsp>"), body_ctx);
  }
  EXPECT_EQ(budget.omitted, limits::OmittedCounts{});
  // With nothing left out the text is empty, so there is no notice to show.
  EXPECT_EQ(limits::omitted_text({}), "");
  limits::OmittedCounts two{};
  two[static_cast<std::size_t>(Omitted::VmlTextBox)] = 2;
  two[static_cast<std::size_t>(Omitted::ShapeWithoutText)] = 1;
  // Only kinds with a count above zero are listed, each with its number and separated by commas.
  EXPECT_EQ(limits::omitted_text(two),
            "Một số nội dung của tài liệu chưa hiển thị được trên trang: 2 hộp chữ kiểu cũ (VML), 1 hình vẽ không "
            "chứa chữ. Tệp vẫn giữ nguyên các nội dung này khi lưu.");
}

}  // namespace docx_drawing_test
