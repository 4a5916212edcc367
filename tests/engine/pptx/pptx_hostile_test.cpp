// Damaged and crafted decks: truncated and bit-flipped packages, slide lists naming missing parts,
// groups nested far too deep and shapes with enormous geometry. Nothing may crash, and the work
// stays bounded by the reader's own limits.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "deck_pack.hpp"
#include "output/pages.hpp"
#include "pptx/deck.hpp"
#include "pptx/notes.hpp"

namespace {

namespace dz = dadedi_zod;
using namespace dadedi_zod::pptx;

// Feeds damaged packages to the deck reader and checks that it returns with bounded results. The
// first two tests look mainly for a crash: they cut or flip bytes and pass them through
// exercise(), which runs the parse, the shape listing and the notes reader. The other three build
// a package with deck_pack, call parse_deck directly and check what was kept, with deck->cuts
// telling whether content was left out.
std::vector<std::uint8_t> fixture() {
  // A missing file is not reported here: the stream reads as empty, and the size check in the
  // first test stops the run.
  std::ifstream in(std::string(ZAZA_FIXTURES) + "/pptx/lo-wide.pptx", std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Everything a session does with a deck: parse, list shapes, read notes.
std::size_t exercise(const std::vector<std::uint8_t>& bytes) {
  std::size_t n = 0;
  // The notes are read below even when the parse gives nothing, so both readers meet the same
  // damaged bytes.
  if (auto deck = parse_deck(bytes)) {
    for (const auto& s : deck->slides) n += slide_shapes_json(s).size();
  }
  return n + extract_notes(bytes).size();
}

TEST(PptxHostile, TruncatedAndBitFlippedDecks) {
  const auto good = fixture();
  ASSERT_GT(good.size(), 1000u);
  EXPECT_GT(exercise(good), 0u);
  // The step gives at most 40 prefixes: for 20,000 bytes it is 501, and the lengths run 0, 501 up
  // to 19,539. The added 1 keeps it above zero.
  for (std::size_t len = 0; len < good.size(); len += good.size() / 40 + 1) {
    exercise(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len)));
  }
  std::uint32_t seed = 12345;
  for (int round = 0; round < 60; ++round) {
    auto bad = good;
    for (int k = 0; k < 8; ++k) {
      seed = seed * 1664525u + 1013904223u;
      // The top three bits of the seed choose the bit, 0 to 7, and the remainder chooses the byte.
      // The fixed start value makes a failing round repeatable.
      bad[seed % bad.size()] ^= static_cast<std::uint8_t>(1u << (seed >> 29));
    }
    exercise(bad);
  }
}

TEST(PptxHostile, CraftedPartsInsideAValidPackage) {
  // Part texts cut at every length, so that every element is left open somewhere.
  deck_pack::Deck d;
  // Besides the cuts, the values themselves are extreme: a child extent of zero, a grid column
  // without a width, and a gridSpan and lvl too large for a signed 32-bit number.
  const std::string shapes =
      deck_pack::text_shape("a") +
      "<p:grpSp><p:grpSpPr><a:xfrm rot=\"90\"><a:off x=\"1\" y=\"1\"/><a:ext cx=\"0\" cy=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/>"
      "</a:xfrm></p:grpSpPr>" + deck_pack::text_shape("b") + "</p:grpSp>"
      "<p:graphicFrame><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"9\" cy=\"9\"/></p:xfrm><a:tbl><a:tblGrid><a:gridCol/>"
      "</a:tblGrid><a:tr><a:tc gridSpan=\"99999999999999\"><a:txBody><a:p><a:pPr lvl=\"4000000000\"><a:buAutoNum "
      "type=\"alphaLcPeriod\"/></a:pPr><a:r><a:t>x</a:t></a:r></a:p></a:txBody></a:tc></a:tr></a:tbl></p:graphicFrame>";
  const std::string xml = deck_pack::slide(shapes);
  for (std::size_t len = 0; len <= xml.size(); len += 7) {
    deck_pack::Deck c = d;
    c.add("slide1.xml", xml.substr(0, len));
    exercise(c.bytes());
  }
}

TEST(PptxHostile, SlideListNamingMissingParts) {
  deck_pack::Deck d;
  d.add("slide1.xml", deck_pack::slide(deck_pack::text_shape("kept")));
  auto parts = d.parts;
  // Called for what it adds to d.parts, which is copied again afterwards. The edits below need the
  // closing tags to be found, since replace() throws on a position past the end.
  d.bytes();
  parts = d.parts;
  // Ids without relationships, relationships to nothing, and a layout chain that ends nowhere.
  auto& pres = parts["ppt/presentation.xml"];
  pres.replace(pres.find("</p:sldIdLst>"), 0,
               "<p:sldId id=\"300\" r:id=\"rNone\"/><p:sldId id=\"301\" r:id=\"rGone\"/><p:sldId id=\"302\"/>");
  auto& prels = parts["ppt/_rels/presentation.xml.rels"];
  prels.replace(prels.find("</Relationships>"), 0,
                "<Relationship Id=\"rGone\" Type=\"x\" Target=\"slides/slide9.xml\"/>");
  parts.erase("ppt/slideMasters/slideMaster1.xml");
  parts.erase("ppt/theme/theme1.xml");
  auto deck = parse_deck(deck_pack::zip(parts));
  ASSERT_TRUE(deck);
  // Three ids were added but only one of them yields a slide, an empty one after the kept slide.
  ASSERT_EQ(deck->slides.size(), 2u);
  EXPECT_FALSE(deck->slides[0].empty());
  EXPECT_TRUE(deck->slides[1].empty());
  EXPECT_EQ(deck->cuts, 0u);
  EXPECT_EQ(extract_notes(deck_pack::zip(parts)).size(), 2u);
}

TEST(PptxHostile, GroupsNestedTenThousandDeep) {
  std::string tree;
  const std::string group_open =
      "<p:grpSp><p:grpSpPr><a:xfrm rot=\"60000\"><a:off x=\"10\" y=\"10\"/><a:ext cx=\"914400\" cy=\"914400\"/>"
      "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"914400\" cy=\"914400\"/></a:xfrm></p:grpSpPr>";
  // Every level holds one text box beside the next group, so the number of boxes shows how many
  // levels were walked.
  for (int i = 0; i < 10000; ++i) tree += group_open + deck_pack::text_shape("level");
  for (int i = 0; i < 10000; ++i) tree += "</p:grpSp>";
  deck_pack::Deck d;
  d.add("slide1.xml", deck_pack::slide(tree));
  auto deck = parse_deck(d.bytes());
  ASSERT_TRUE(deck);
  // Only the levels the reader walks give blocks; the rest is left out, not recursed into.
  std::size_t boxes = 0;
  for (const auto& b : deck->slides[0]) boxes += b.get<dz::TextBox>() != nullptr;
  EXPECT_GT(boxes, 10u);
  EXPECT_LE(boxes, 100u);
  EXPECT_EQ(deck->cuts, dadedi_zod::limits::kCutNesting);
  dz::PageGeom g;
  g.page_w = 400;
  g.page_h = 225;
  dz::DocParts parts;
  // The page parts hold a pointer into the deck, so the deck must outlive the render.
  parts.body = &deck->slides[0];
  EXPECT_TRUE(dz::render_doc_pages(parts, g));
}

TEST(PptxHostile, HugeCustomGeometryAndTables) {
  std::string path = "<a:custGeom><a:pathLst><a:path w=\"1000\" h=\"1000\"><a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo>";
  for (int i = 0; i < 1000000; ++i) path += "<a:lnTo><a:pt x=\"1\" y=\"2\"/></a:lnTo>";
  path += "<a:close/></a:path></a:pathLst></a:custGeom><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>";
  std::string rows;
  for (int r = 0; r < 2000; ++r) {
    rows += "<a:tr h=\"10\">";
    for (int c = 0; c < 100; ++c) rows += "<a:tc><a:tcPr/></a:tc>";
    rows += "</a:tr>";
  }
  const std::string table =
      "<p:graphicFrame><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"9\" cy=\"9\"/></p:xfrm><a:tbl><a:tblGrid>"
      "<a:gridCol w=\"10\"/></a:tblGrid>" + rows + "</a:tbl></p:graphicFrame>";
  deck_pack::Deck d;
  d.add("slide1.xml", deck_pack::slide(deck_pack::text_shape("geo", 0, 0, 914400, 914400, path) + table));
  auto deck = parse_deck(d.bytes());
  ASSERT_TRUE(deck);
  std::size_t cells = 0;
  for (const auto& b : deck->slides[0]) {
    if (auto t = b.get<dz::TextBox>()) {
      for (const auto& inner : t->blocks) {
        if (auto tb = inner.get<dz::Table>()) {
          for (const auto& row : tb->rows) cells += row.size();
        }
      }
    }
  }
  // The rows written hold 2,000 times 100, or 200,000 cells, so at least half must be left out.
  EXPECT_LE(cells, 100000u);
  // The nesting value is also what an oversized path or table reports, although nothing here is
  // deeply nested.
  EXPECT_EQ(deck->cuts, dadedi_zod::limits::kCutNesting);
}

}  // namespace
