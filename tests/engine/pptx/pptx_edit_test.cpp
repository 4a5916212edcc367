// The presentation editor over packages built in memory: the package rebuild and slide XML
// helpers, shape edits, insertions and slide operations, and the one shape numbering that the
// shape list hands out and the edits take.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "deck_pack.hpp"
#include "pptx/deck.hpp"
#include "pptx/notes.hpp"
#include "pptx_edit/pptx_edit.hpp"
#include "zaza/zip/zip.hpp"

namespace {

namespace pe = dadedi_zod::pptx_edit;
namespace dz = dadedi_zod;
using deck_pack::Deck;
using deck_pack::slide;
using deck_pack::text_shape;
using Bytes = std::vector<std::uint8_t>;
using zaza::base::ErrorKind;

// Declares a default for xml alone, with no picture extension and no Override entry, so every such
// entry that a test finds after an edit was written by that edit. The picture tests lean on this:
// the first png insertion has to add a png default, and the second has to find it there.
const std::string kTypes =
    "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";

// Every entry of a package as text, in package order.
std::vector<std::pair<std::string, std::string>> entries(const Bytes& pkg) {
  std::vector<std::pair<std::string, std::string>> out;
  auto a = zaza::zip::Archive::open(pkg);
  // A package that does not open gives an empty list, so a test sees the failure as a wrong entry
  // count and needs no error path of its own.
  if (!a) return out;
  for (const auto& e : a->entries()) {
    auto b = a->read(e);
    // An entry that cannot be read keeps its place with a marker for its text, so counts and
    // positions still match the archive's directory.
    out.emplace_back(e.name, b ? std::string(b->begin(), b->end()) : std::string("<unreadable>"));
  }
  return out;
}
// Returns the text of the first entry with this name. A missing part comes back as a marker
// string, so a search for expected text fails on it, but a check that some text is absent would
// pass. Assert that the edit succeeded, or that the part exists, before checking for absence.
std::string part(const Bytes& pkg, const std::string& name) {
  for (auto& [n, t] : entries(pkg)) {
    if (n == name) return t;
  }
  return "<missing>";
}
// Looks the name up in the directory without reading the entry. False also stands for a package
// that does not open, so an expected absence says something once the edit result has been
// asserted.
bool has(const Bytes& pkg, const std::string& name) {
  auto a = zaza::zip::Archive::open(pkg);
  return a && a->find(name);
}
std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count too: "aa" is
  // found twice in "aaa". An empty pattern would match at every position and give the length plus
  // one.
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A shape with a name and the given body, for edits that look at the XML.
std::string sp(const std::string& body, const std::string& sp_pr = "<p:spPr/>") {
  // Every shape built here carries id 5 and the name "s", which is harmless because the edits
  // address a shape by its position. The properties come before the text body, the order
  // PresentationML prescribes.
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"s\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>" + sp_pr + body + "</p:sp>";
}
std::string body(const std::string& paras) { return "<p:txBody><a:bodyPr/><a:lstStyle/>" + paras + "</p:txBody>"; }
// The text goes in raw, without escaping. An expected string therefore has to spell the entities
// itself, as in "a &lt; b", while input with a bare & or < would make the slide malformed.
std::string run(const std::string& text, const std::string& rpr = "<a:rPr lang=\"en-US\"/>") {
  return "<a:r>" + rpr + "<a:t>" + text + "</a:t></a:r>";
}

// A three-slide deck with content types, slides A, B, C.
Bytes three(Deck& d) {
  // Fills the caller's Deck, which keeps the parts after the call, and returns the packed bytes.
  // Slides sit in the list in the order they are added, so A, B and C are numbers 1, 2 and 3.
  d.parts["[Content_Types].xml"] = kTypes;
  d.add("slide1.xml", slide(text_shape("A")));
  d.add("slide2.xml", slide(text_shape("B")));
  d.add("slide3.xml", slide(text_shape("C")));
  return d.bytes();
}
Bytes one_slide(const std::string& shapes, std::vector<std::pair<std::string, std::string>> rels = {}) {
  Deck d;
  d.parts["[Content_Types].xml"] = kTypes;
  // The relationships are those of this one slide, which edits then address as slide 1. Shape
  // numbers, by contrast, start at 0.
  d.add("slide1.xml", slide(shapes), std::move(rels));
  return d.bytes();
}
std::string slide1(const Bytes& pkg) { return part(pkg, "ppt/slides/slide1.xml"); }

// The text of the slides in presentation order, as the deck reader reads them.
std::vector<std::string> slide_texts(const Bytes& pkg) {
  std::vector<std::string> out;
  auto deck = dz::pptx::parse_deck(pkg);
  // A package the deck reader refuses gives no strings at all, which differs from a deck whose
  // slides are empty.
  if (!deck) return out;
  for (const auto& blocks : deck->slides) {
    std::string t;
    // Gathers the runs of paragraphs that sit in text boxes and joins them with no separator, so
    // two boxes reading "Văn bản" come out as "Văn bảnVăn bản". Other kinds of block, such as a
    // picture, add nothing.
    for (const auto& b : blocks) {
      if (auto box = b.get<dz::TextBox>()) {
        for (const auto& p : box->blocks) {
          if (auto para = p.get<dz::Para>()) {
            for (const auto& r : para->runs) t += r.text;
          }
        }
      }
    }
    // A slide without text still adds an empty string, so an index into the result stays the
    // slide's place in the presentation, less one.
    out.push_back(t);
  }
  return out;
}

// Shows that a slide number is a place in the presentation's list and not the number in the part
// name. Copying slide 1 of three stores the copy as slide4.xml but lists it second, so number 2
// leads to slide4.xml and number 3 to slide2.xml.
TEST(PptxEditHelpers, SlideLookupFollowsTheList) {
  Deck d;
  const Bytes pkg = three(d);
  auto dup = pe::slide_op(pkg, "dup", 1, 0);
  ASSERT_TRUE(dup) << dup.error();
  auto a = zaza::zip::Archive::open(*dup);
  ASSERT_TRUE(a);
  EXPECT_EQ(*pe::slide_part(*a, 2), "ppt/slides/slide4.xml");
  EXPECT_EQ(*pe::slide_part(*a, 3), "ppt/slides/slide2.xml");
  // Slide numbers start at 1, so with four slides 0 lies below the range and 5 just past it. The
  // very large value shows that the message prints the number as it was given.
  for (std::uint64_t bad : {0ull, 5ull, 1000000000ull}) {
    auto r = pe::slide_part(*a, bad);
    EXPECT_EQ(r.error(), "slide index " + std::to_string(bad) + " out of range 1..=4");
    EXPECT_EQ(r.error_kind(), ErrorKind::not_found);
  }
  // An edit addressing a slide past the end reports it before reading anything else.
  EXPECT_EQ(pe::insert_textbox_in_pptx(pkg, 4).error(), "slide index 4 out of range 1..=3");
  EXPECT_EQ(pe::insert_textbox_in_pptx(Bytes{1, 2, 3}, 1).ok(), false);
}

// Pins down how the package is rebuilt: entries that are not replaced keep their order and their
// compression method, and the written part goes last whether its name is new or already present.
// Tests further down read package positions and depend on this.
TEST(PptxEditHelpers, RepackKeepsEntriesAndAppendsThePart) {
  zaza::zip::Writer w;
  ASSERT_TRUE(w.add("a.xml", std::string_view("<a/>"), zaza::zip::Method::Deflated));
  ASSERT_TRUE(w.add("ppt/media/p.png", std::string_view("raw picture"), zaza::zip::Method::Stored));
  ASSERT_TRUE(w.add("b.xml", std::string_view("<b/>"), zaza::zip::Method::Deflated));
  const Bytes pkg = *w.finish();
  auto added = pe::repack_one(pkg, "c.xml", "<c/>");
  ASSERT_TRUE(added);
  auto e = entries(*added);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[3], (std::pair<std::string, std::string>{"c.xml", "<c/>"}));
  auto replaced = pe::repack_one(pkg, "a.xml", "<new/>");
  ASSERT_TRUE(replaced);
  e = entries(*replaced);
  ASSERT_EQ(e.size(), 3u);
  // The old a.xml was first. It is dropped there and written again at the end, so the picture
  // moves up to position 0 and the entry count stays at three with no duplicate name.
  EXPECT_EQ(e[0].first, "ppt/media/p.png");
  EXPECT_EQ(e[2], (std::pair<std::string, std::string>{"a.xml", "<new/>"}));
  auto a = zaza::zip::Archive::open(*replaced);
  EXPECT_EQ(a->find("ppt/media/p.png")->method, zaza::zip::Method::Stored);
  EXPECT_EQ(a->find("a.xml")->method, zaza::zip::Method::Deflated);
}

// Covers the string helpers the edits are built on. Shape numbers start at 0 and count shapes
// holding an a:t: the middle shape has just an a:endParaRPr, so number 1 is the third shape, which
// starts at the combined length of the first two.
TEST(PptxEditHelpers, TextShapesIdsRelationshipsAndClearing) {
  const std::string a = sp(body("<a:p>" + run("one") + "</a:p>"));
  const std::string b = sp("<p:txBody><a:bodyPr/><a:p><a:endParaRPr/></a:p></p:txBody>");
  const std::string c = sp(body("<a:p>" + run("three") + "</a:p>"));
  const std::string xml = a + b + c;
  EXPECT_EQ(xml.substr(pe::nth_text_sp(xml, 0)->start, a.size()), a);
  EXPECT_EQ(pe::nth_text_sp(xml, 1)->start, a.size() + b.size());
  EXPECT_FALSE(pe::nth_text_sp(xml, 2));
  // An empty a:t makes a text shape; an opening tag with attributes is not seen.
  const std::string empty_t = sp(body("<a:p>" + run("") + "</a:p>"));
  EXPECT_TRUE(pe::nth_text_sp(empty_t, 0));
  EXPECT_FALSE(pe::nth_text_sp("<p:sp useBgFill=\"1\"><a:t>x</a:t></p:sp>", 0));

  struct IdCase {
    std::string xml;
    // Empty when the largest id in the XML has no successor that fits in 32 bits.
    std::optional<std::uint32_t> next;
  };
  // The next id is one more than the largest usable number in any attribute whose name ends in id,
  // which is why spid="40" gives 41. Values that are not plain numbers are passed over: of "12a",
  // "-3" and "+4" just the last counts, giving 5. A value too big for 32 bits is passed over as
  // well, and XML with no usable id gives 2.
  for (const IdCase& c : std::vector<IdCase>{
           {"<p:cNvPr id=\"1\"/><p:cNvPr id=\"2\"/><p:cNvPr id=\"7\"/><a:blip r:id=\"rId9\"/>", 8},
           {"<p:sld/>", 2},
           {"<x id=\"12a\"/><y id=\"-3\"/><z id=\"+4\"/>", 5},
           {"<x spid=\"40\"/>", 41},
           {"<x id=\"4294967294\"/>", 4294967295u},
           // The largest id leaves no next one: wrapping to 0 would give a clashing id.
           {"<x id=\"4294967295\"/>", std::nullopt},
           {"<x id=\"99999999999\"/>", 2},
       }) {
    EXPECT_EQ(pe::next_shape_id(c.xml), c.next) << c.xml;
  }

  const std::string rels =
      "<Relationships><Relationship Id=\"rId10\" Target=\"ten.xml\"/><Relationship Id=\"rId1\" Target=\"one.xml\"/>"
      "<Relationship Target=\"two.xml\" Type=\"t\" Id=\"rId2\"/></Relationships>";
  // rId10 stands before rId1 in the part, so a lookup that compared prefixes would wrongly return
  // ten.xml here.
  EXPECT_EQ(pe::rel_target(rels, "rId1"), "one.xml");
  EXPECT_EQ(pe::rel_target(rels, "rId2"), "two.xml");  // attribute order does not matter
  EXPECT_FALSE(pe::rel_target(rels, "rId3"));

  // Emptying works on the bare a:t tag. An a:t carrying an attribute such as xml:space keeps its
  // text, as the third run shows, and run properties stay where they are.
  EXPECT_EQ(pe::clear_all_text("<a:p><a:r><a:t>x</a:t></a:r><a:r><a:rPr/><a:t>y</a:t></a:r>"
                               "<a:r><a:t xml:space=\"preserve\"> z</a:t></a:r></a:p>"),
            "<a:p><a:r><a:t></a:t></a:r><a:r><a:rPr/><a:t></a:t></a:r><a:r><a:t xml:space=\"preserve\"> z</a:t></a:r></a:p>");
}

// The new text goes whole into the first a:t that has a separate closing tag, and the other runs
// keep their tags and properties but lose their text. In the first case a, b, c and d become New
// and three empty strings, so no old words are left behind it.
TEST(PptxShapeEdits, TextGoesIntoTheFirstRun) {
  struct Case {
    std::string name, shape, text, expect_in_slide;
  };
  // In the control character row the literal is split after \x1F because the b would otherwise be
  // read as a further hex digit. Its nine bytes are a, two control characters, b, a tab, c and the
  // three bytes of U+FFFF; a, b, the tab and c survive. The tab row guards against taking a:tab or
  // a:tabLst for an a:t, since both names begin the same way.
  const std::vector<Case> cases = {
      {"two paragraphs of two runs",
       sp(body("<a:p>" + run("a") + run("b") + "</a:p><a:p>" + run("c") + run("d") + "</a:p>")), "New",
       sp(body("<a:p>" + run("New") + run("") + "</a:p><a:p>" + run("") + run("") + "</a:p>"))},
      {"escaping", sp(body("<a:p>" + run("x") + "</a:p>")), "a < b & \"c\" > 'd'",
       run("a &lt; b &amp; \"c\" &gt; 'd'")},
      // Characters XML cannot hold are left out, so the part stays well-formed.
      {"control characters", sp(body("<a:p>" + run("x") + "</a:p>")), std::string("a\x01\x1F" "b\tc\xEF\xBF\xBF", 9),
       run("ab\tc")},
      {"tab before the run", sp(body("<a:p><a:pPr><a:tabLst><a:tab pos=\"1\"/></a:tabLst></a:pPr>" + run("x") + "</a:p>")),
       "T", "<a:tab pos=\"1\"/></a:tabLst></a:pPr>" + run("T")},
      {"self-closing first a:t", sp(body("<a:p><a:r><a:t/></a:r>" + run("x") + "</a:p>")), "T",
       "<a:r><a:t/></a:r>" + run("T")},
      // A shape whose only a:t is self-closing takes the text there rather than losing it.
      {"only a self-closing a:t", sp(body("<a:p><a:r><a:rPr/><a:t /></a:r></a:p>")), "T",
       "<a:r><a:rPr/><a:t >T</a:t></a:r>"},
      {"autofit reset", sp("<p:txBody><a:bodyPr><a:normAutofit fontScale=\"62500\" lnSpcReduction=\"20000\"/></a:bodyPr><a:p>" +
                           run("x") + "</a:p></p:txBody>"),
       "T", "<a:bodyPr><a:normAutofit/></a:bodyPr>"},
  };
  for (const Case& c : cases) {
    auto r = pe::set_shape_text_in_pptx(one_slide(c.shape), 1, 0, c.text);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_NE(slide1(*r).find(c.expect_in_slide), std::string::npos) << c.name << "\n" << slide1(*r);
  }
  // The text element opens and is not closed inside its run. The edit stops with an error, since
  // it has no end for the old text it would replace.
  auto bad = pe::set_shape_text_in_pptx(one_slide(sp(body("<a:p><a:r><a:t>x</a:r></a:p>"))), 1, 0, "T");
  EXPECT_EQ(bad.error(), "unclosed <a:t>");
  // The slide has one text shape, number 0, so 1 is the first number past the end. The failure is
  // marked not_found, which sets it apart from a malformed slide.
  auto missing = pe::set_shape_text_in_pptx(one_slide(sp(body("<a:p>" + run("x") + "</a:p>"))), 1, 1, "T");
  EXPECT_EQ(missing.error(), "no text shape 1 on slide 1");
  EXPECT_EQ(missing.error_kind(), ErrorKind::not_found);
}

TEST(PptxShapeEdits, RunProperties) {
  // The double space between attributes and the one inside altLang are there on purpose: rewriting
  // a tag may collapse the first but has to keep the second, because it belongs to a value.
  const std::string shape = sp(body("<a:p>" + run("x", "<a:rPr lang=\"en-US\" b=\"0\"  dirty=\"0\"/>") +
                                    run("y", "<a:rPr i=\"1\" altLang=\"Times  New\"><a:latin typeface=\"A\"/></a:rPr>") +
                                    "<a:endParaRPr lang=\"en-US\"/></a:p>"));
  struct Case {
    std::string prop;
    std::vector<std::string> expect;
  };
  // A bare key means on, the value 1 means on, and 0, true and 2 all come out as off. The old
  // attribute is taken out and the new one added at the end, so b="0" between lang and dirty
  // becomes b="1" after dirty. For a colour, a self-closing a:rPr is opened to hold the fill,
  // which goes ahead of a:latin.
  const std::vector<Case> cases = {
      {"bold", {"<a:rPr lang=\"en-US\" dirty=\"0\" b=\"1\"/>", "<a:rPr i=\"1\" altLang=\"Times  New\" b=\"1\"><a:latin"}},
      {"bold:0", {"<a:rPr lang=\"en-US\" dirty=\"0\" b=\"0\"/>"}},
      {"bold:true", {"<a:rPr lang=\"en-US\" dirty=\"0\" b=\"0\"/>"}},
      {"italic:1", {"<a:rPr lang=\"en-US\" b=\"0\" dirty=\"0\" i=\"1\"/>", "<a:rPr altLang=\"Times  New\" i=\"1\">"}},
      {"underline:1", {"dirty=\"0\" u=\"sng\"/>"}},
      {"underline:2", {"dirty=\"0\" u=\"none\"/>"}},
      // Another key rewrites the tags with single spaces and changes nothing else.
      {"size:12", {"<a:rPr lang=\"en-US\" b=\"0\" dirty=\"0\"/>", "<a:endParaRPr lang=\"en-US\"/>"}},
      {"color:#00ff00",
       {"<a:rPr lang=\"en-US\" b=\"0\" dirty=\"0\"><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></a:rPr>",
        "<a:rPr i=\"1\" altLang=\"Times  New\"><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill><a:latin"}},
  };
  for (const Case& c : cases) {
    auto r = pe::set_shape_fmt_in_pptx(one_slide(shape), 1, 0, c.prop);
    ASSERT_TRUE(r) << c.prop << ": " << r.error();
    for (const std::string& e : c.expect) EXPECT_NE(slide1(*r).find(e), std::string::npos) << c.prop << ": " << e << "\n" << slide1(*r);
  }
  // A colour has to be exactly six hex digits, with or without a leading #. The list tries five
  // digits, non-hex letters, seven digits, and six good digits followed by a quote and markup,
  // which would end the attribute early if it were written into the slide.
  for (std::string bad : {"color:12345", "color:#GG0000", "color:1234567", "color:00FF00\"/><x a=\""}) {
    auto r = pe::set_shape_fmt_in_pptx(one_slide(shape), 1, 0, bad);
    EXPECT_FALSE(r) << bad;
    EXPECT_EQ(r.error_kind(), ErrorKind::unsupported) << bad;
  }
}

TEST(PptxShapeEdits, ColourReplacesTheFillWhereTheSchemaPutsIt) {
  // The old fill goes; an outline's own fill and the underline fill stay; the new fill follows a:ln.
  const std::string rpr =
      "<a:rPr lang=\"vi-VN\"><a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"111111\"/></a:solidFill></a:ln>"
      "<a:solidFill><a:schemeClr val=\"tx1\"><a:lumMod val=\"50000\"/></a:schemeClr></a:solidFill><a:effectLst/>"
      "<a:uFill><a:solidFill><a:srgbClr val=\"222222\"/></a:solidFill></a:uFill><a:latin typeface=\"Arial\"/></a:rPr>";
  // A gradient is another kind of fill, and a run can hold just one, so it has to go too. This
  // a:rPr ends up with the new a:solidFill as its single child.
  const std::string grad = "<a:rPr><a:gradFill><a:gsLst/></a:gradFill></a:rPr>";
  // 914400 EMU make one inch, so the shape has a real one-inch frame when the deck reader loads
  // the edited slide below.
  const std::string placed = "<p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm></p:spPr>";
  auto r = pe::set_shape_fmt_in_pptx(one_slide(sp(body("<a:p>" + run("x", rpr) + run("y", grad) + "</a:p>"), placed)), 1,
                                     0, "color:C0392B");
  ASSERT_TRUE(r) << r.error();
  const std::string xml = slide1(*r);
  const std::string fill = "<a:solidFill><a:srgbClr val=\"C0392B\"/></a:solidFill>";
  EXPECT_NE(xml.find("<a:rPr lang=\"vi-VN\"><a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"111111\"/></a:solidFill></a:ln>" +
                     fill + "<a:effectLst/><a:uFill><a:solidFill><a:srgbClr val=\"222222\"/></a:solidFill></a:uFill>"),
            std::string::npos)
      << xml;
  // The name tx1 occurs in the old fill alone, so its absence shows that the a:schemeClr went
  // together with the a:lumMod nested in it.
  EXPECT_EQ(xml.find("tx1"), std::string::npos);
  EXPECT_NE(xml.find("<a:rPr>" + fill + "</a:rPr>"), std::string::npos) << xml;
  // The deck reader sees the new colour.
  auto deck = dz::pptx::parse_deck(*r);
  // Starts as false, so a slide that yields no text box or no runs fails the check. The three
  // bytes compared below are the hex pairs of C0392B, read from the first run of the paragraph.
  bool found = false;
  for (const auto& b : deck->slides[0]) {
    if (auto t = b.get<dz::TextBox>()) {
      for (const auto& p : t->blocks) {
        if (auto para = p.get<dz::Para>(); para && !para->runs.empty()) {
          found = para->runs[0].color[0] == 0xC0 && para->runs[0].color[1] == 0x39 && para->runs[0].color[2] == 0x2B;
        }
      }
    }
  }
  EXPECT_TRUE(found);
}

// Positions and sizes are passed in pixels and stored in EMU at 9525 to the pixel, which is 914400
// EMU per inch divided by 96 pixels per inch.
TEST(PptxShapeEdits, PositionAndSize) {
  const std::string text = body("<a:p>" + run("x") + "</a:p>");
  struct Case {
    std::string name, sp_pr, expect;
  };
  // The expected frame for x 10, y 20, width 0 and height 30: 10 × 9525 = 95250, 20 × 9525 =
  // 190500 and 30 × 9525 = 285750. The zero width is raised to one pixel, 9525. The opening a:xfrm
  // tag is left out because its attributes differ from case to case.
  const std::string xf = "<a:off x=\"95250\" y=\"190500\"/><a:ext cx=\"9525\" cy=\"285750\"/></a:xfrm>";
  const std::vector<Case> cases = {
      {"self-closing spPr", "<p:spPr/>", "<p:spPr><a:xfrm>" + xf + "</p:spPr>"},
      {"open spPr", "<p:spPr bwMode=\"auto\"><a:prstGeom prst=\"rect\"/></p:spPr>",
       "<p:spPr bwMode=\"auto\"><a:xfrm>" + xf + "<a:prstGeom"},
      // A move keeps how the shape is turned and mirrored.
      {"rotated", "<p:spPr><a:xfrm rot=\"5400000\" flipH=\"1\"><a:off x=\"1\" y=\"2\"/><a:ext cx=\"3\" cy=\"4\"/></a:xfrm></p:spPr>",
       "<p:spPr><a:xfrm rot=\"5400000\" flipH=\"1\">" + xf + "</p:spPr>"},
      {"self-closing xfrm", "<p:spPr><a:xfrm flipV=\"1\"/></p:spPr>", "<p:spPr><a:xfrm flipV=\"1\">" + xf + "</p:spPr>"},
  };
  for (const Case& c : cases) {
    auto r = pe::set_shape_xfrm_in_pptx(one_slide(sp(text, c.sp_pr)), 1, 0, 10, 20, 0, 30);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_NE(slide1(*r).find(c.expect), std::string::npos) << c.name << "\n" << slide1(*r);
  }
  // A position may be negative, since a shape can hang over the slide's edge: -20 × 9525 =
  // -190500.
  auto neg = pe::set_shape_xfrm_in_pptx(one_slide(sp(text)), 1, 0, -20, 0, 5, 5);
  EXPECT_NE(slide1(*neg).find("<a:off x=\"-190500\" y=\"0\"/>"), std::string::npos);
  // Half of the largest 64-bit value times 9525 does not fit in 64 bits. The edit reports that
  // instead of storing a wrapped number.
  auto huge = pe::set_shape_xfrm_in_pptx(one_slide(sp(text)), 1, 0, INT64_MAX / 2, 0, 5, 5);
  EXPECT_EQ(huge.error(), "position out of range");
  // The tests compare whole messages, and the wording differs between edits: this one says "no
  // text shape 3", the text edit adds the slide number, and deletion says "no shape 2".
  EXPECT_EQ(pe::set_shape_xfrm_in_pptx(one_slide(sp(text)), 1, 3, 0, 0, 5, 5).error(), "no text shape 3");
}

TEST(PptxShapeEdits, EveryEditAddressesTheSameShape) {
  // A has no text; B and C have: index 1 is C for all four edits.
  const std::string a = "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"A\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>";
  // B and C share id 3 and differ in name and text, so an edit that chose its shape by id could
  // not tell them apart. The position among text shapes decides.
  auto named = [](const std::string& n) {
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"" + n + "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/>" +
           body("<a:p>" + run(n) + "</a:p>") + "</p:sp>";
  };
  const Bytes pkg = one_slide(a + named("B") + named("C"));
  auto c_of = [](const Bytes& p) {
    const std::string xml = slide1(p);
    // Cuts the slide from C's name to its end. C is the last shape, so a change made to A or B by
    // mistake falls outside the cut. If C were gone, substr would throw because the start would
    // lie past the end.
    return xml.substr(xml.find("name=\"C\""));
  };
  EXPECT_NE(c_of(*pe::set_shape_text_in_pptx(pkg, 1, 1, "new")).find("<a:t>new</a:t>"), std::string::npos);
  EXPECT_NE(c_of(*pe::set_shape_fmt_in_pptx(pkg, 1, 1, "bold")).find("b=\"1\""), std::string::npos);
  EXPECT_NE(c_of(*pe::set_shape_xfrm_in_pptx(pkg, 1, 1, 1, 1, 1, 1)).find("<a:xfrm>"), std::string::npos);
  const std::string deleted = slide1(*pe::delete_shape_in_pptx(pkg, 1, 1));
  EXPECT_EQ(deleted.find("name=\"C\""), std::string::npos);
  EXPECT_NE(deleted.find("name=\"A\""), std::string::npos);
  EXPECT_NE(deleted.find("name=\"B\""), std::string::npos);
  // The slide has three shapes but two with text, so number 2 is already past the end for deletion
  // as well.
  auto past = pe::delete_shape_in_pptx(pkg, 1, 2);
  EXPECT_EQ(past.error(), "no shape 2");
  EXPECT_EQ(past.error_kind(), ErrorKind::not_found);
}

TEST(PptxShapeEdits, TheListedShapeIsTheEditedOne) {
  // Before the shape the user clicks: a blank text shape (drawn, listed nowhere), a picture, and
  // a layout that draws a text box of its own. The number the list gives reaches the right shape.
  Deck d;
  d.parts["[Content_Types].xml"] = kTypes;
  // Replaces the layout that the deck starts with by one that draws a text box, which the deck
  // reader then returns together with the slide's own text.
  d.parts["ppt/slideLayouts/slideLayout1.xml"] =
      "<p:sldLayout " + deck_pack::kNs + ">" + deck_pack::sp_tree(text_shape("Layout words", 0, 5000000)) + "</p:sldLayout>";
  const std::string pic = "<p:pic><p:nvPicPr><p:cNvPr id=\"9\" name=\"p\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>"
                          "<p:blipFill/><p:spPr/></p:pic>";
  d.add("slide1.xml", slide(text_shape("  ") + pic + text_shape("Clicked", 914400, 2000000) +
                            "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"7\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
                            "<p:grpSpPr/>" + text_shape("Grouped", 914400, 3000000) + "</p:grpSp>"));
  const Bytes pkg = d.bytes();
  auto deck = dz::pptx::parse_deck(pkg);
  ASSERT_TRUE(deck);
  std::map<std::string, std::uint64_t> index_of;
  // Picks the fields out of the JSON by position: the text runs from the "t" key to the next
  // quote, and the number from the sixth character to the first comma. This depends on the index
  // being the object's first key and on the sample texts containing no quotes.
  for (const std::string& o : dz::pptx::slide_shapes_json(deck->slides[0])) {
    const std::size_t t = o.find("\"t\":\"") + 5;
    const std::string text = o.substr(t, o.find('"', t) - t);
    index_of[text] = std::stoull(o.substr(5, o.find(',') - 5));
  }
  ASSERT_EQ(index_of.size(), 2u) << "the layout's box and the blank shape take no number";
  // Clicked is 1 and not 0: the blank shape has no entry in the list but still uses up number 0
  // among the shapes the edits count. The picture is no p:sp and uses none, and the shape inside
  // the group follows as 2.
  EXPECT_EQ(index_of["Clicked"], 1u);
  EXPECT_EQ(index_of["Grouped"], 2u);
  for (const auto& [text, i] : index_of) {
    // Each edit starts again from the untouched package, so the two do not build on each other.
    auto r = pe::set_shape_text_in_pptx(pkg, 1, i, "Edited " + text);
    ASSERT_TRUE(r) << r.error();
    const std::string all = slide_texts(*r)[0];
    EXPECT_NE(all.find("Edited " + text), std::string::npos) << all;
    EXPECT_NE(all.find("Layout words"), std::string::npos) << all;
    // The new text repeats the old word, so Clicked and Grouped should each still occur once,
    // making 2. Had the text landed in the blank shape, the old word would stand beside the new
    // one and the sum would be 3.
    EXPECT_EQ(count(all, "Clicked") + count(all, "Grouped"), 2u) << "only the listed shape changed: " << all;
  }
}

TEST(PptxInsert, TextBoxesAndTables) {
  // The existing shape uses id 5, so the first box gets 6. The second insertion works on the first
  // one's result and gets 7, and each box's name carries the same number as its id.
  Bytes pkg = one_slide("<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"x\"/></p:nvSpPr></p:sp>");
  auto one = pe::insert_textbox_in_pptx(pkg, 1);
  ASSERT_TRUE(one) << one.error();
  auto two = pe::insert_textbox_in_pptx(*one, 1);
  ASSERT_TRUE(two);
  const std::string xml = slide1(*two);
  EXPECT_NE(xml.find("<p:cNvPr id=\"6\" name=\"TextBox 6\"/><p:cNvSpPr txBox=\"1\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<p:cNvPr id=\"7\" name=\"TextBox 7\"/>"), std::string::npos);
  // The closing tag of the tree follows the box directly, so the newest shape comes last in the
  // tree and is drawn on top of the others.
  EXPECT_NE(xml.find("<a:rPr lang=\"vi-VN\" dirty=\"0\"/><a:t>Văn bản</a:t></a:r></a:p></p:txBody></p:sp></p:spTree>"),
            std::string::npos);
  EXPECT_EQ(slide_texts(*two)[0], "Văn bảnVăn bản");

  // Rows and columns are brought into range: 0 rows become 1 and 50 columns become 20. The frame
  // follows from that, with 20 × 1828800 = 36576000 for the width and 1 × 457200 for the height.
  auto wide = pe::insert_table_in_pptx(pkg, 1, 0, 50);
  ASSERT_TRUE(wide);
  EXPECT_NE(slide1(*wide).find("<a:ext cx=\"36576000\" cy=\"457200\"/>"), std::string::npos);
  EXPECT_EQ(count(slide1(*wide), "<a:gridCol "), 20u);
  // Three rows of two columns make 3 × 2 = 6 cells, and a grey line on each of a cell's four sides
  // gives 6 × 4 = 24 colour elements.
  auto t32 = pe::insert_table_in_pptx(pkg, 1, 3, 2);
  const std::string tx = slide1(*t32);
  EXPECT_EQ(count(tx, "<a:gridCol w=\"1828800\"/>"), 2u);
  EXPECT_EQ(count(tx, "<a:tr h=\"457200\">"), 3u);
  EXPECT_EQ(count(tx, "<a:tc>"), 6u);
  EXPECT_EQ(count(tx, "<a:srgbClr val=\"808080\"/>"), 24u);
  EXPECT_NE(tx.find("<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl>"
                    "<a:tblPr firstRow=\"1\" bandRow=\"1\"/>"),
            std::string::npos);
  EXPECT_EQ(pe::insert_table_in_pptx(one_slide(""), 1, 1, 1).ok(), true);
  Deck d;
  // The shape tree is opened but not closed. The insertion point is the closing tag, so without
  // one the edit fails and no package is returned.
  d.add("slide1.xml", "<p:sld " + deck_pack::kNs + "><p:cSld><p:spTree></p:cSld></p:sld>");
  EXPECT_EQ(pe::insert_textbox_in_pptx(d.bytes(), 1).error(), "no spTree");
}

TEST(PptxInsert, Pictures) {
  // The bytes are the start of a PNG signature plus filler, not a real picture. Insertion stores
  // them as they come and takes the size from its arguments.
  const Bytes image = {0x89, 'P', 'N', 'G', 1, 2, 3};
  Deck d;
  d.parts["[Content_Types].xml"] = kTypes;
  // Together with relationship rId1000 below, this occupies the first picture number, so the next
  // png has to be image2 with rId1001.
  d.parts["ppt/media/image1.png"] = "old";
  d.add("slide1.xml", slide(""), {{"rId1000", "../media/image1.png"}});
  d.add("slide2.xml", slide(""));
  // Removes the relationships part that came with slide 2, so that inserting a picture there has
  // to create one from nothing.
  d.parts.erase("ppt/slides/_rels/slide2.xml.rels");
  const Bytes pkg = d.bytes();

  // The extension arrives as ".PNG": the leading dot is dropped and the letters are lowered before
  // it is used in the part name and the content type.
  auto png = pe::insert_picture_in_pptx(pkg, 1, 640, 480, image, ".PNG");
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(part(*png, "ppt/media/image2.png"), std::string(image.begin(), image.end()));
  EXPECT_EQ(zaza::zip::Archive::open(*png)->find("ppt/media/image2.png")->method, zaza::zip::Method::Stored);
  const std::string rels = part(*png, "ppt/slides/_rels/slide1.xml.rels");
  EXPECT_NE(rels.find("<Relationship Id=\"rId1001\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships/image\" Target=\"../media/image2.png\"/></Relationships>"),
            std::string::npos)
      << rels;
  // The id in r:embed has to equal the one just added to the relationships part, because that id
  // is how the slide finds its picture.
  EXPECT_NE(slide1(*png).find("<a:blip r:embed=\"rId1001\"/>"), std::string::npos);
  // 640 × 9525 = 6096000 and 480 × 9525 = 4572000.
  EXPECT_NE(slide1(*png).find("<a:ext cx=\"6096000\" cy=\"4572000\"/>"), std::string::npos);
  EXPECT_NE(part(*png, "[Content_Types].xml").find("<Default Extension=\"png\" ContentType=\"image/png\"/></Types>"),
            std::string::npos);
  // The new parts come last, the picture after the XML parts.
  auto order = entries(*png);
  EXPECT_EQ(order.back().first, "ppt/media/image2.png");

  // A second png: the content types already say png, so that part is copied raw in its place.
  auto again = pe::insert_picture_in_pptx(*png, 2, 1, 1, image, "png");
  ASSERT_TRUE(again) << again.error();
  auto tail = entries(*again);
  // Guards the unsigned subtractions below, which would wrap on a shorter list.
  ASSERT_GE(tail.size(), 5u);
  // Positions are counted from the end. The first insertion already moved the content types behind
  // the untouched parts, with image2 after it. The second leaves both in place and appends the
  // slide, its new relationships part and the picture, in that order.
  EXPECT_EQ(tail[tail.size() - 5].first, "[Content_Types].xml");
  EXPECT_EQ(tail[tail.size() - 4].first, "ppt/media/image2.png");
  EXPECT_EQ(tail[tail.size() - 3].first, "ppt/slides/slide2.xml");
  EXPECT_EQ(tail[tail.size() - 2].first, "ppt/slides/_rels/slide2.xml.rels");
  EXPECT_EQ(tail[tail.size() - 1].first, "ppt/media/image3.png");
  EXPECT_EQ(part(*again, "[Content_Types].xml"), part(*png, "[Content_Types].xml"));
  // A new relationships part starts its ids at rId1000, the same number that was already taken on
  // slide 1. Ids need to be unique within one part, so the two do not clash.
  EXPECT_EQ(part(*again, "ppt/slides/_rels/slide2.xml.rels"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1000\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
            "Target=\"../media/image3.png\"/></Relationships>");

  // Picture numbers are free per extension: image1.png exists, yet the webp may still be image1. A
  // size of 0 by 0 becomes one pixel each way, 9525 EMU, and an extension without a known picture
  // type is declared as application/octet-stream.
  auto webp = pe::insert_picture_in_pptx(pkg, 1, 0, 0, image, "webp");
  ASSERT_TRUE(webp);
  EXPECT_TRUE(has(*webp, "ppt/media/image1.webp"));
  EXPECT_NE(part(*webp, "[Content_Types].xml").find("<Default Extension=\"webp\" ContentType=\"application/octet-stream\"/>"),
            std::string::npos);
  EXPECT_NE(slide1(*webp).find("<a:ext cx=\"9525\" cy=\"9525\"/>"), std::string::npos);

  // The extension names a part and an attribute: nothing but letters and digits gets there.
  for (const std::string& bad : std::vector<std::string>{"", "p\"ng", "../x", "png/", std::string(40, 'a')}) {
    auto r = pe::insert_picture_in_pptx(pkg, 1, 1, 1, image, bad);
    EXPECT_EQ(r.error(), "bad picture extension") << bad;
  }
}

TEST(PptxInsert, PicturesNeverPointAtNothing) {
  const Bytes image = {1, 2, 3};
  // A relationships part written as a self-closing element is opened to take the relationship.
  Deck d;
  d.parts["[Content_Types].xml"] = kTypes;
  // The root element declares no r prefix. Adding r:embed without the declaration would leave the
  // slide with an unbound prefix, which a namespace-aware reader rejects.
  d.add("slide1.xml", "<p:sld xmlns:a=\"a\" xmlns:p=\"p\"><p:cSld><p:spTree></p:spTree></p:cSld></p:sld>");
  d.parts["ppt/slides/_rels/slide1.xml.rels"] = "<?xml version=\"1.0\"?><Relationships xmlns=\"x\"/>";
  auto r = pe::insert_picture_in_pptx(d.bytes(), 1, 4, 4, image, "gif");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(part(*r, "ppt/slides/_rels/slide1.xml.rels"),
            "<?xml version=\"1.0\"?><Relationships xmlns=\"x\"><Relationship Id=\"rId1000\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
            "Target=\"../media/image1.gif\"/></Relationships>");
  // A slide without the relationships namespace gets it declared for r:embed.
  EXPECT_NE(slide1(*r).find("<p:sld xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""),
            std::string::npos);

  // Text with no Relationships element has no place for a new entry. The edit names the part in
  // its error and does not overwrite what is there.
  d.parts["ppt/slides/_rels/slide1.xml.rels"] = "garbage";
  EXPECT_EQ(pe::insert_picture_in_pptx(d.bytes(), 1, 4, 4, image, "gif").error(),
            "bad slide rels ppt/slides/_rels/slide1.xml.rels");
  // Without content types the picture would be stored untyped.
  d.parts.erase("ppt/slides/_rels/slide1.xml.rels");
  d.parts.erase("[Content_Types].xml");
  EXPECT_EQ(pe::insert_picture_in_pptx(d.bytes(), 1, 4, 4, image, "gif").error(), "no content types");
}

TEST(PptxSlideOps, NewAndDuplicatedSlides) {
  Deck d;
  d.parts["[Content_Types].xml"] = kTypes;
  d.parts["ppt/notesSlides/notesSlide1.xml"] = "<p:notes><p:cSld><p:spTree>" + text_shape("Notes of A") + "</p:spTree></p:cSld></p:notes>";
  // Notes and slide point at each other, the slide through rIdN below and the notes through this
  // part. A copy has to redirect both links, or its notes would still belong to slide 1.
  d.parts["ppt/notesSlides/_rels/notesSlide1.xml.rels"] =
      deck_pack::rels({{"rId1", "../slides/slide1.xml"}});
  d.add("slide1.xml", slide(text_shape("A")), {{"rIdN", "../notesSlides/notesSlide1.xml"}});
  d.add("slide2.xml", slide(text_shape("B")));
  d.add("slide3.xml", slide(text_shape("C")));
  const Bytes pkg = d.bytes();

  auto dup = pe::slide_op(pkg, "dup", 1, 0);
  ASSERT_TRUE(dup) << dup.error();
  EXPECT_EQ(slide_texts(*dup), (std::vector<std::string>{"A", "A", "B", "C"}));
  const std::string pres = part(*dup, "ppt/presentation.xml");
  // The copy stands right after its source. Slide ids 256 to 258 are in use, so it takes 259, and
  // rId1 is free because this deck names its slide relationships rS0, rS1 and rS2.
  EXPECT_NE(pres.find("<p:sldIdLst><p:sldId id=\"256\" r:id=\"rS0\"/><p:sldId id=\"259\" r:id=\"rId1\"/>"
                      "<p:sldId id=\"257\" r:id=\"rS1\"/>"),
            std::string::npos)
      << pres;
  EXPECT_NE(part(*dup, "ppt/_rels/presentation.xml.rels")
                .find("<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships/slide\" Target=\"slides/slide4.xml\"/></Relationships>"),
            std::string::npos);
  const std::string types = part(*dup, "[Content_Types].xml");
  // The package default types every xml part as plain application/xml, so a new slide needs an
  // Override of its own to be recognised as a slide.
  EXPECT_NE(types.find("<Override PartName=\"/ppt/slides/slide4.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>"),
            std::string::npos);
  // The copy has notes of its own, pointing back at it; the original's notes are untouched.
  EXPECT_NE(part(*dup, "ppt/slides/_rels/slide4.xml.rels").find("Target=\"../notesSlides/notesSlide2.xml\""),
            std::string::npos);
  EXPECT_NE(part(*dup, "ppt/notesSlides/_rels/notesSlide2.xml.rels").find("Target=\"../slides/slide4.xml\""),
            std::string::npos);
  EXPECT_NE(types.find("<Override PartName=\"/ppt/notesSlides/notesSlide2.xml\""), std::string::npos);
  EXPECT_EQ(part(*dup, "ppt/notesSlides/notesSlide1.xml"), d.parts["ppt/notesSlides/notesSlide1.xml"]);
  // There is one entry per slide in presentation order, and a slide without notes gives an empty
  // string. The copy's notes therefore appear second.
  EXPECT_EQ(dz::pptx::extract_notes(*dup), (std::vector<std::string>{"Notes of A", "Notes of A", "", ""}));

  // A new slide after slide 1 is its copy with every text emptied, its notes too.
  auto fresh = pe::slide_op(pkg, "new", 1, 0);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(slide_texts(*fresh), (std::vector<std::string>{"A", "", "B", "C"}));
  EXPECT_EQ(dz::pptx::extract_notes(*fresh), (std::vector<std::string>{"Notes of A", "", "", ""}));
  auto last = pe::slide_op(pkg, "new", 3, 0);
  EXPECT_EQ(slide_texts(*last), (std::vector<std::string>{"A", "B", "C", ""}));
  // The a:t element stays with nothing in it. The shape thus still counts as a text shape, and a
  // later text edit can address it.
  EXPECT_NE(part(*last, "ppt/slides/slide4.xml").find("<a:t></a:t>"), std::string::npos);

  d.parts.erase("[Content_Types].xml");
  EXPECT_EQ(pe::slide_op(d.bytes(), "dup", 1, 0).error(), "no content types");
}

// A slide whose part a strict reader refuses is not copied: the copy would be a second broken
// part in the package. The sound slides of the same deck still copy.
TEST(PptxSlideOps, DamagedSlidesAreNotCopied) {
  // Eighty characters end before the slide's closing tags, so the part no longer parses.
  const std::string cut = slide(text_shape("A")).substr(0, 80);
  const std::string unsafe = slide(text_shape("A\xEF\xBF\xBF"));  // U+FFFF, raw
  struct Case {
    std::string what, xml;
    std::vector<std::pair<std::string, std::string>> rels;
  };
  const Case cases[] = {
      {"cut short", cut, {}},
      {"a character XML cannot hold", unsafe, {}},
      {"broken relationships", slide(text_shape("A")), {{"rId9", "<Relationship Id=\"rId9\""}}},
  };
  for (const Case& c : cases) {
    Deck d;
    d.parts["[Content_Types].xml"] = kTypes;
    d.add("slide1.xml", c.xml);
    d.add("slide2.xml", slide(text_shape("B")));
    // Overwrites the relationships part with the raw second string of the pair, an unfinished tag,
    // since the Deck's own writer would produce a well-formed one.
    if (!c.rels.empty()) d.parts["ppt/slides/_rels/slide1.xml.rels"] = c.rels[0].second;
    const Bytes pkg = d.bytes();
    for (const char* op : {"dup", "new"}) {
      auto r = pe::slide_op(pkg, op, 1, 0);
      ASSERT_FALSE(r) << c.what << " " << op;
      // The message is Vietnamese for "the slide is damaged and cannot be copied". It is the same
      // for all three kinds of damage and for both operations.
      EXPECT_EQ(r.error(), "trang chiếu bị hỏng, không sao chép được") << c.what;
    }
    auto sound = pe::slide_op(pkg, "dup", 2, 0);
    ASSERT_TRUE(sound) << c.what << ": " << sound.error();
    // The deck has two slides, so a successful copy of the second is stored as slide3.xml.
    EXPECT_TRUE(has(*sound, "ppt/slides/slide3.xml")) << c.what;
  }
}

TEST(PptxSlideOps, MovesAndErrors) {
  Deck d;
  const Bytes pkg = three(d);
  struct Case {
    std::uint64_t i, j;
    std::vector<std::string> order;
  };
  // The second number is the place the slide ends up in, counted after it has been taken out:
  // moving 1 to 3 leaves B, C and puts A third. Moving a slide onto its own place succeeds and
  // changes nothing.
  for (const Case& c : std::vector<Case>{{1, 3, {"B", "C", "A"}}, {3, 1, {"C", "A", "B"}}, {2, 2, {"A", "B", "C"}}}) {
    auto r = pe::slide_op(pkg, "move", c.i, c.j);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(slide_texts(*r), c.order) << c.i << "→" << c.j;
    // A move reorders the list and should neither add nor drop a part.
    EXPECT_EQ(entries(*r).size(), entries(pkg).size());
  }
  struct Bad {
    std::string op;
    std::uint64_t i, j;
    std::string error;
  };
  // The rows also fix the order of the checks. The slide number comes first, so "copy" with slide
  // 4 reports the range and not the unknown name. Operation names are case-sensitive, and the move
  // target has to lie in 1 to 3.
  for (const Bad& b : std::vector<Bad>{{"move", 0, 1, "slide index 0 out of range 1..=3"},
                                       {"dup", 4, 0, "slide index 4 out of range 1..=3"},
                                       {"copy", 4, 0, "slide index 4 out of range 1..=3"},
                                       {"Move", 1, 2, "unknown slide op Move"},
                                       {"move", 1, 4, "move target out of range"},
                                       {"move", 1, 0, "move target out of range"}}) {
    EXPECT_EQ(pe::slide_op(pkg, b.op, b.i, b.j).error(), b.error) << b.op;
  }
  Deck solo;
  solo.parts["[Content_Types].xml"] = kTypes;
  solo.add("slide1.xml", slide(""));
  EXPECT_EQ(pe::slide_op(solo.bytes(), "del", 1, 0).error(), "cannot delete the last slide");

  // A slide id holding an extension list stays whole when the list is rebuilt.
  Deck ext;
  const Bytes e = three(ext);
  std::string p = part(e, "ppt/presentation.xml");
  const std::string first = "<p:sldId id=\"256\" r:id=\"rS0\"/>";
  const std::string with_ext = "<p:sldId id=\"256\" r:id=\"rS0\"><p:extLst><p:ext uri=\"u\"/></p:extLst></p:sldId>";
  // Swaps slide 1's self-closing entry for one with nested content, whose end is a closing tag
  // rather than the first "/>" after it opens. Splitting the list at the wrong one would tear the
  // entry apart.
  p.replace(p.find(first), first.size(), with_ext);
  auto patched = pe::repack_one(e, "ppt/presentation.xml", p);
  auto moved = pe::slide_op(*patched, "move", 1, 2);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_NE(part(*moved, "ppt/presentation.xml").find("<p:sldId id=\"257\" r:id=\"rS1\"/>" + with_ext), std::string::npos);
}

TEST(PptxSlideOps, TheFirstSlideOfADeckWithoutSlides) {
  // A template: no slide list at all, or an empty one; layouts 2 and 10 as well as layout 1.
  for (const bool with_list : {false, true}) {
    Deck d;
    d.parts["[Content_Types].xml"] = kTypes;
    // Adds layouts 10 and 2 beside layout 1, so the check on the new slide's relationship below
    // shows which of several is taken.
    d.parts["ppt/slideLayouts/slideLayout10.xml"] = d.parts["ppt/slideLayouts/slideLayout1.xml"];
    d.parts["ppt/slideLayouts/slideLayout2.xml"] = d.parts["ppt/slideLayouts/slideLayout1.xml"];
    const Bytes pkg = d.bytes("<p:sldSz cx=\"12192000\" cy=\"6858000\"/><p:notesSz cx=\"1\" cy=\"1\"/>", with_list);
    auto deck = dz::pptx::parse_deck(pkg);
    ASSERT_TRUE(deck);
    EXPECT_TRUE(deck->slides.empty());
    // Only "new" before slide 1 makes a first slide.
    EXPECT_EQ(pe::slide_op(pkg, "dup", 0, 0).error(), with_list ? "slide index 0 out of range 1..=0" : "no sldIdLst");
    EXPECT_EQ(pe::slide_op(pkg, "new", 1, 0).error(), with_list ? "slide index 1 out of range 1..=0" : "no sldIdLst");

    auto first = pe::slide_op(pkg, "new", 0, 0);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(slide_texts(*first), (std::vector<std::string>{""})) << with_list;
    const std::string pres = part(*first, "ppt/presentation.xml");
    // The schema places p:sldIdLst before p:sldSz, so a list that has to be created goes in there.
    // The first slide gets id 256, the lowest the format allows.
    EXPECT_NE(pres.find("<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId1\"/></p:sldIdLst><p:sldSz"), std::string::npos) << pres;
    EXPECT_NE(part(*first, "ppt/slides/_rels/slide1.xml.rels").find("Target=\"../slideLayouts/slideLayout1.xml\""),
              std::string::npos);
    EXPECT_NE(part(*first, "[Content_Types].xml").find("<Override PartName=\"/ppt/slides/slide1.xml\""), std::string::npos);
    // The second slide is an ordinary "new" after it.
    auto second = pe::slide_op(*first, "new", 1, 0);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(slide_texts(*second).size(), 2u);
  }
  Deck bare;
  bare.parts["[Content_Types].xml"] = kTypes;
  // A new Deck already contains this layout. With it gone, a first slide has nothing to be based
  // on.
  bare.parts.erase("ppt/slideLayouts/slideLayout1.xml");
  EXPECT_EQ(pe::slide_op(bare.bytes(), "new", 0, 0).error(), "no slide layout");
}

TEST(PptxSlideOps, DeletingTakesTheSlidesPartsAlong) {
  Deck d;
  // Lists an Override for each slide and for the notes, so the test can see that deletion clears
  // those of the removed parts and leaves the others.
  d.parts["[Content_Types].xml"] =
      "<Types><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/ppt/slides/slide1.xml\" ContentType=\"s\"/><Override PartName=\"/ppt/slides/slide2.xml\" "
      "ContentType=\"s\"/><Override PartName=\"/ppt/notesSlides/notesSlide2.xml\" ContentType=\"n\"/>"
      "<Override PartName=\"/ppt/slides/slide3.xml\" ContentType=\"s\"/></Types>";
  d.parts["ppt/media/only2.png"] = "p";
  d.parts["ppt/media/shared.png"] = "p";
  d.parts["ppt/notesSlides/notesSlide2.xml"] = "<p:notes/>";
  // The notes refer back to slide 2. That link must not count as another user of the slide, or the
  // pair would keep each other alive and the deletion would remove neither.
  d.parts["ppt/notesSlides/_rels/notesSlide2.xml.rels"] = deck_pack::rels({{"rId1", "../slides/slide2.xml"}});
  d.add("slide1.xml", slide(text_shape("A")), {{"rId2", "../media/shared.png"}});
  // Slide 2 is the single user of only2.png and shares shared.png with slide 1. Deleting it should
  // take the first picture along and leave the second.
  d.add("slide2.xml", slide(text_shape("B")),
        {{"rId2", "../media/only2.png"}, {"rId3", "../media/shared.png"}, {"rId4", "../notesSlides/notesSlide2.xml"}});
  d.add("slide3.xml", slide(text_shape("C")));
  const Bytes pkg = d.bytes();

  auto del = pe::slide_op(pkg, "del", 2, 0);
  ASSERT_TRUE(del) << del.error();
  EXPECT_EQ(slide_texts(*del), (std::vector<std::string>{"A", "C"}));
  for (const char* gone : {"ppt/slides/slide2.xml", "ppt/slides/_rels/slide2.xml.rels", "ppt/media/only2.png",
                           "ppt/notesSlides/notesSlide2.xml", "ppt/notesSlides/_rels/notesSlide2.xml.rels"}) {
    EXPECT_FALSE(has(*del, gone)) << gone;
  }
  for (const char* kept : {"ppt/media/shared.png", "ppt/slideLayouts/slideLayout1.xml", "ppt/slideMasters/slideMaster1.xml",
                           "ppt/theme/theme1.xml", "ppt/slides/slide3.xml"}) {
    EXPECT_TRUE(has(*del, kept)) << kept;
  }
  EXPECT_EQ(part(*del, "ppt/_rels/presentation.xml.rels").find("slide2.xml"), std::string::npos);
  const std::string types = part(*del, "[Content_Types].xml");
  EXPECT_EQ(types.find("slide2.xml"), std::string::npos);
  EXPECT_EQ(types.find("notesSlide2"), std::string::npos);
  EXPECT_NE(types.find("/ppt/slides/slide3.xml"), std::string::npos);
  // The freed part number is taken by the next new slide.
  auto again = pe::slide_op(*del, "dup", 1, 0);
  ASSERT_TRUE(again);
  EXPECT_TRUE(has(*again, "ppt/slides/slide2.xml"));
  // The copy reuses the part name slide2.xml but stands second as a copy of A, with nothing left
  // of the deleted B.
  EXPECT_EQ(slide_texts(*again), (std::vector<std::string>{"A", "A", "C"}));

  // A slide another slide links to only leaves the list: its part stays for the link.
  Deck linked;
  linked.parts["[Content_Types].xml"] = kTypes;
  linked.add("slide1.xml", slide(text_shape("A")), {{"rIdJ", "slide2.xml"}});
  linked.add("slide2.xml", slide(text_shape("B")), {{"rId2", "../media/x.png"}});
  linked.parts["ppt/media/x.png"] = "p";
  const Bytes lp = linked.bytes();
  auto unlisted = pe::slide_op(lp, "del", 2, 0);
  ASSERT_TRUE(unlisted) << unlisted.error();
  EXPECT_EQ(slide_texts(*unlisted), (std::vector<std::string>{"A"}));
  EXPECT_TRUE(has(*unlisted, "ppt/slides/slide2.xml"));
  EXPECT_TRUE(has(*unlisted, "ppt/media/x.png"));
  // The presentation keeps its relationship to slide 2 as well, so this part is compared whole.
  // The slide's own picture also stays, since the slide that uses it is still in the package.
  EXPECT_EQ(part(*unlisted, "ppt/_rels/presentation.xml.rels"), part(lp, "ppt/_rels/presentation.xml.rels"));
}

}  // namespace
