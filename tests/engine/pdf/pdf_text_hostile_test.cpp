// The text layer against hostile input: damaged font files (truncated, bytes changed in the
// tables the embedding reads and rewrites) give a program, or none, but never a read out of
// bounds; table cells nested far deeper than any document are walked without running away.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "../docx/docx_fixtures.hpp"
#include "../pages/doc_fixture.hpp"
#include "output/pdf_fonts.hpp"
#include "output/pdf_text.hpp"
#include "zaza/text/opentype.hpp"

using namespace doc_fixture;

namespace {

struct Lcg {
  std::uint32_t s;
  std::uint32_t next() { return s = s * 1664525u + 1013904223u; }
};

// Changes `count` bytes inside [from, to) of a copy and feeds it to both entry points.
void damage(const std::vector<std::uint8_t>& font, std::size_t from, std::size_t to, int rounds, std::uint32_t seed) {
  Lcg rng{seed};
  const std::vector<std::uint16_t> used = {0, 3, 36, 68, 200, 1000, 65535};
  for (int k = 0; k < rounds; ++k) {
    std::vector<std::uint8_t> bad = font;
    const int count = 1 + static_cast<int>(rng.next() % 8);
    for (int c = 0; c < count && to > from; ++c) bad[from + rng.next() % (to - from)] = static_cast<std::uint8_t>(rng.next() >> 24);
    if (k % 5 == 4) bad.resize(from + rng.next() % (to - from + 1));
    const auto program = pdf_font_program(bad, 0, used);
    const auto metrics = pdf_face_metrics(bad, 0);
    if (program) {
      EXPECT_FALSE(program->bytes.empty());
    }
    if (metrics) {
      EXPECT_LE(metrics->advances.size(), 65536u);
    }
  }
}

// The byte range of a table of face 0.
std::pair<std::size_t, std::size_t> table_range(const std::vector<std::uint8_t>& font, const char* tag) {
  const auto t = zaza::text::ot::table(font, 0, tag);
  if (!t) return {0, font.size()};
  const auto from = static_cast<std::size_t>(t->data() - font.data());
  return {from, from + t->size()};
}

}  // namespace

TEST(PdfTextHostile, DamagedTrueTypeFonts) {
  const auto fonts = embedded_fonts();
  ASSERT_FALSE(fonts.empty());
  const std::vector<std::uint8_t> font(fonts[0].bytes.begin(), fonts[0].bytes.end());
  damage(font, 0, std::min<std::size_t>(font.size(), 512), 60, 1);  // table directory
  for (const char* tag : {"head", "maxp", "loca"}) {
    const auto [from, to] = table_range(font, tag);
    damage(font, from, to, 60, 2);
  }
  // Composite glyph records: the start of glyf holds them as often as simple glyphs.
  const auto [from, to] = table_range(font, "glyf");
  damage(font, from, std::min(to, from + 4096), 60, 3);
  EXPECT_FALSE(pdf_font_program(std::vector<std::uint8_t>(8, 0), 0, {}));
}

TEST(PdfTextHostile, DamagedCffFonts) {
  // A CID-keyed CFF collection face (the subsetting path) and a name-keyed CFF face.
  const std::string cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  const std::string roman = "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf";
  for (const auto& path : {roman, cjk}) {
    SCOPED_TRACE(path);
    const auto bytes = docx_test::read_file(path);
    ASSERT_TRUE(bytes) << "installed by scripts/setup";
    // Face 0 of the collection as a file of its own, so the rounds copy a few MB, not 20.
    const auto face = pdf_font_program(*bytes, 0, std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    ASSERT_TRUE(face);
    EXPECT_TRUE(face->cff);
    EXPECT_EQ(face->subset, path == cjk);
    const auto [from, to] = table_range(face->bytes, "CFF ");
    const int rounds = path == cjk ? 12 : 60;
    damage(face->bytes, from, std::min(to, from + 20000), rounds, 4);  // header, top DICT, indexes
    damage(face->bytes, from, to, rounds, 5);
  }
}

TEST(PdfTextHostile, DeeplyNestedCells) {
  Table inner;
  Cell cell;
  cell.blocks = {Block(text_para("sâu"))};
  inner.rows = {{cell}};
  inner.col_widths = {400};
  for (int depth = 0; depth < 40; ++depth) {
    Table outer;
    Cell c;
    c.blocks = {Block(inner)};
    outer.rows = {{c}};
    outer.col_widths = {400};
    inner = std::move(outer);
  }
  auto f = para_fixture::fonts();
  LayoutContext ctx;
  std::vector<PdfFont> fonts;
  std::vector<TextRun> runs;
  const float bottom = emit_flow_runs(f, ctx, {Block(inner)}, 0, fonts, runs, 0, 0, 800);
  EXPECT_TRUE(runs.empty());  // the paragraph lies deeper than anything is laid out
  EXPECT_GE(bottom, 0.0f);
}
