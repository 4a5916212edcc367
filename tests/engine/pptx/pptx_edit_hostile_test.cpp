// The presentation editor on damaged and crafted packages: slide XML cut at every byte, broken
// relationships and slide lists, and lists with very many entries. Every edit either answers an
// error or gives a package that opens; the work stays linear in the input.
#include <gtest/gtest.h>

#include "deck_pack.hpp"
#include "pptx_edit/pptx_edit.hpp"
#include "zaza/zip/zip.hpp"

namespace {

namespace pe = dadedi_zod::pptx_edit;
using Bytes = std::vector<std::uint8_t>;
using deck_pack::Deck;

// Only the root element, with no type entries in it.
const std::string kEditTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"></Types>";

// Every edit once on slide 1 (slide operations on slide 1 and 2); each must fail cleanly or give
// a package that opens.
void every_edit(const Bytes& pkg, const std::string& what) {
  // These bytes are no real PNG; the format and the size are passed to the insert as arguments.
  const Bytes pic = {1, 2, 3};
  // Every edit starts from the same package, so none builds on the result of another and one
  // failure does not hide the next.
  std::vector<zaza::base::Result<Bytes>> results;
  results.push_back(pe::set_shape_text_in_pptx(pkg, 1, 0, "x"));
  results.push_back(pe::set_shape_fmt_in_pptx(pkg, 1, 0, "color:FF0000"));
  results.push_back(pe::set_shape_fmt_in_pptx(pkg, 1, 0, "bold"));
  results.push_back(pe::set_shape_xfrm_in_pptx(pkg, 1, 0, 1, 2, 3, 4));
  results.push_back(pe::delete_shape_in_pptx(pkg, 1, 0));
  results.push_back(pe::insert_textbox_in_pptx(pkg, 1));
  results.push_back(pe::insert_table_in_pptx(pkg, 1, 2, 2));
  results.push_back(pe::insert_picture_in_pptx(pkg, 1, 4, 4, pic, "png"));
  // Copying, deleting and moving touch the slide list and relationships as well as slide parts, so
  // damage there matters most to these four.
  for (const char* op : {"new", "dup", "del", "move"}) results.push_back(pe::slide_op(pkg, op, 1, 2));
  for (const auto& r : results) {
    // An answer counts as good once the zip archive opens; the XML inside is not looked at here.
    if (r) {
      EXPECT_TRUE(zaza::zip::Archive::open(*r)) << what;
    } else {
      // A refusal has to say something, so an empty message fails too.
      EXPECT_FALSE(r.error().empty()) << what;
    }
  }
}

TEST(PptxEditHostile, SlideXmlCutAtEveryByte) {
  // Holds the places where an edit has to find its way: a rotated frame, autofit, an outline with
  // its own solidFill ahead of the text's one, and empty rPr and t elements that close themselves.
  // A cut can then fall inside each of them.
  const std::string shape =
      "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"t\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm rot=\"60000\">"
      "<a:off x=\"1\" y=\"1\"/><a:ext cx=\"1\" cy=\"1\"/></a:xfrm></p:spPr><p:txBody><a:bodyPr><a:normAutofit "
      "fontScale=\"9\"/></a:bodyPr><a:p><a:r><a:rPr b=\"1\"><a:ln><a:solidFill/></a:ln><a:solidFill/></a:rPr><a:t>a</a:t>"
      "</a:r><a:r><a:rPr/><a:t/></a:r></a:p></p:txBody></p:sp>";
  // The shape appears twice, so many cuts leave shape 0 whole and damage only what follows it.
  const std::string xml = deck_pack::slide(shape + shape);
  // Both ends count: the first pass has an empty slide part and the last the complete one. Each
  // pass runs twelve edits, so a longer shape makes this test slower quickly.
  for (std::size_t n = 0; n <= xml.size(); ++n) {
    Deck d;
    d.parts["[Content_Types].xml"] = kEditTypes;
    d.add("slide1.xml", xml.substr(0, n));
    // The second slide stays whole, so the cut in the first is the only damage.
    d.add("slide2.xml", xml);
    every_edit(d.bytes(), "cut at " + std::to_string(n));
  }
}

TEST(PptxEditHostile, BrokenListsAndRelationships) {
  // text replaces the whole content of part; name only labels a failure.
  struct Case {
    std::string name, part, text;
  };
  // The cases go from the slide list to the presentation's relationships and then to those of a
  // slide, ending with bytes that are not UTF-8 in the slide itself.
  const std::vector<Case> cases = {
      {"no slide list", "ppt/presentation.xml", "<p:presentation/>"},
      {"unclosed slide list", "ppt/presentation.xml", "<p:presentation><p:sldIdLst><p:sldId id=\"256\" r:id=\"rS0\"/>"},
      {"slide id without end", "ppt/presentation.xml", "<p:presentation><p:sldIdLst><p:sldId id=\"256\" </p:sldIdLst>"},
      {"slide id without r:id", "ppt/presentation.xml",
       "<p:presentation><p:sldIdLst><p:sldId id=\"256\"/><p:sldId id=\"257\"/></p:sldIdLst></p:presentation>"},
      {"relationship without target", "ppt/_rels/presentation.xml.rels",
       "<Relationships><Relationship Id=\"rS0\"/><Relationship Id=\"rS1\" Target=\"slides/slide2.xml\"/></Relationships>"},
      {"slide outside the package", "ppt/_rels/presentation.xml.rels",
       "<Relationships><Relationship Id=\"rS0\" Target=\"../../../../etc/passwd\"/>"
       "<Relationship Id=\"rS1\" Target=\"/\"/></Relationships>"},
      {"relationships of a slide that loop", "ppt/slides/_rels/slide1.xml.rels",
       "<Relationships><Relationship Id=\"a\" Target=\"slide2.xml\"/><Relationship Id=\"b\" Target=\"slide1.xml\"/>"
       "<Relationship Id=\"c\" Target=\"../slides/./slide1.xml#x\"/><Relationship Id=\"d\" Target=\"http://x\" "
       "TargetMode=\"External\"/></Relationships>"},
      {"notes that cannot be read", "ppt/slides/_rels/slide1.xml.rels",
       "<Relationships><Relationship Id=\"n\" Type=\"x/notesSlide\" Target=\"../notesSlides/none.xml\"/></Relationships>"},
      {"not UTF-8", "ppt/slides/slide1.xml", "<p:sld>\xff\xfe</p:sld>"},
  };
  for (const Case& c : cases) {
    Deck d;
    d.parts["[Content_Types].xml"] = kEditTypes;
    d.add("slide1.xml", deck_pack::slide(deck_pack::text_shape("A")));
    d.add("slide2.xml", deck_pack::slide(deck_pack::text_shape("B")));
    // The deck is complete before one part is swapped, so whatever an edit trips over comes from
    // that case alone.
    Bytes base = d.bytes();
    auto pkg = pe::repack_one(base, c.part, c.text);
    // The swap itself must work, or there would be no package to hand to the edits.
    ASSERT_TRUE(pkg) << c.name;
    every_edit(*pkg, c.name);
  }
}

TEST(PptxEditHostile, VeryManyIdsAndSlides) {
  // 20,000 slides listed, with as many relationships: finding free ids and numbers is one pass.
  Deck d;
  d.parts["[Content_Types].xml"] = kEditTypes;
  d.add("slide1.xml", deck_pack::slide(deck_pack::text_shape("A")));
  std::string list, rels;
  for (int k = 0; k < 20000; ++k) {
    // Slide ids run from 256 to 20255 and relationship ids from rId1 to rId20000, without gaps, so
    // the next free ones are known in advance.
    list += "<p:sldId id=\"" + std::to_string(256 + k) + "\" r:id=\"rId" + std::to_string(k + 1) + "\"/>";
    // Every relationship leads to the same slide part, which keeps the package small and sets up
    // the delete below.
    rels += "<Relationship Id=\"rId" + std::to_string(k + 1) + "\" Target=\"slides/slide1.xml\"/>";
  }
  Bytes pkg = d.bytes();
  pkg = *pe::repack_one(pkg, "ppt/presentation.xml", "<p:presentation><p:sldIdLst>" + list + "</p:sldIdLst></p:presentation>");
  pkg = *pe::repack_one(pkg, "ppt/_rels/presentation.xml.rels", "<Relationships>" + rels + "</Relationships>");
  // Copies the last slide in the list, so the new entry belongs at the very end.
  auto dup = pe::slide_op(pkg, "dup", 20000, 0);
  ASSERT_TRUE(dup) << dup.error();
  auto a = zaza::zip::Archive::open(*dup);
  auto pres = a->read("ppt/presentation.xml");
  // The new ids follow the highest in use: 256 + 20000 = 20256, and rId20001. Searching with the
  // closing tag attached also pins the position as last.
  EXPECT_NE(std::string(pres->begin(), pres->end()).find("<p:sldId id=\"20256\" r:id=\"rId20001\"/></p:sldIdLst>"),
            std::string::npos);
  // Deleting one of the slides that share a part leaves the part to the others.
  auto del = pe::slide_op(pkg, "del", 1, 0);
  ASSERT_TRUE(del) << del.error();
  // pkg still lists all 20,000 slides, because the copy went into its own result. After one is
  // deleted, 19,999 entries still need slide1.xml.
  EXPECT_TRUE(zaza::zip::Archive::open(*del)->find("ppt/slides/slide1.xml"));
}

}  // namespace
