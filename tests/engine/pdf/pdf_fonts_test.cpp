// Font programs and ToUnicode maps for PDF files: a face cut down to the glyphs shown that the
// shaper still reads with the same metrics, and the CMap text in sections of at most 100 lines.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "layout/fonts.hpp"
#include "output/pdf_fonts.hpp"

using namespace dadedi_zod;

namespace {

std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(PdfFonts, CmapText) {
  const std::string head =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> "
      "<FFFF>\nendcodespacerange\n";
  const std::string tail = "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
  const std::string m = pdf_cmap_text({{5, "A"}, {6, "\U0001F600"}, {7, ""}, {300, "fi"}, {70, "\u1EBF"}});
  EXPECT_EQ(m, head + "4 beginbfchar\n<0005> <0041>\n<0006> <D83DDE00>\n<0046> <1EBF>\n<012C> <00660069>\nendbfchar\n" + tail);
  // 250 glyphs: sections of 100, 100 and 50.
  std::map<std::uint16_t, std::string> many;
  for (std::uint16_t g = 1; g <= 250; ++g) many[g] = "x";
  const std::string big = pdf_cmap_text(many);
  EXPECT_EQ(count(big, "100 beginbfchar\n"), 2u);
  EXPECT_EQ(count(big, "50 beginbfchar\n"), 1u);
  EXPECT_EQ(count(big, "endbfchar\n"), 3u);
  // Decomposed marks go into the file composed.
  EXPECT_EQ(pdf_composed("Tie\u0302\u0301ng"), "Tiếng");
}

TEST(PdfFonts, FontPrograms) {
  const auto fonts = embedded_fonts();
  ASSERT_FALSE(fonts.empty());
  const std::span<const std::uint8_t> file = fonts[0].bytes;
  const std::vector<std::uint16_t> used = {36, 37};
  const auto program = pdf_font_program(file, 0, used);
  ASSERT_TRUE(program);
  EXPECT_TRUE(program->subset);
  EXPECT_FALSE(program->cff);
  EXPECT_LT(program->bytes.size(), file.size() / 2);
  // The subset is a font the shaper reads, with the same glyph count and metrics.
  const auto whole = pdf_face_metrics(file, 0), cut = pdf_face_metrics(program->bytes, 0);
  ASSERT_TRUE(whole && cut);
  EXPECT_EQ(whole->advances, cut->advances);
  EXPECT_EQ(whole->units_per_em, cut->units_per_em);
  // Hostile bytes give no program and no metrics, never a crash.
  std::vector<std::uint8_t> broken(file.begin(), file.begin() + 400);
  EXPECT_FALSE(pdf_font_program(broken, 0, used));
  EXPECT_FALSE(pdf_font_program(file, 1, used));
  EXPECT_FALSE(pdf_face_metrics(std::vector<std::uint8_t>{1, 2, 3}, 0));
}
