// PDF output against hostile input: damaged font files (truncated, bytes changed in the tables
// the embedding reads and rewrites) give a program, or none, but never a read out of bounds;
// fills whose numbers, glyph records, texts or pictures do not hold together give a whole file
// all the same.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "../docx/docx_fixtures.hpp"
#include "../pages/doc_fixture.hpp"
#include "output/pdf_fonts.hpp"
#include "output/pdf_writer.hpp"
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

TEST(PdfHostile, DamagedTrueTypeFonts) {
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

TEST(PdfHostile, DamagedCffFonts) {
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

TEST(PdfHostile, FillsThatDoNotHoldTogether) {
  Doc doc;
  doc.body.push_back(text_para("Chữ có bản ghi hỏng"));
  Pages pages = render_doc_pages_geom(doc.parts(), small_page(), nullptr);
  ASSERT_FALSE(pages.empty());
  std::vector<Fill> page = pages[0];
  const float nan = std::nanf(""), inf = INFINITY;
  for (Fill f : pages[0]) {
    if (f.glyphs.empty()) continue;
    // Records past the segments, overlapping, of an unknown font; texts past their store.
    Fill broken = f;
    broken.glyphs[0].seg_end = static_cast<std::uint32_t>(broken.segs.size() + 10);
    if (broken.glyphs.size() > 2) broken.glyphs[2].seg_start = 0;
    if (broken.glyphs.size() > 1) broken.glyphs[1].font_key ^= 0x5A5A;
    for (GlyphMeta& g : broken.glyphs) g.text_at = 0xFFFFFF00u;
    page.push_back(broken);
    Fill no_text = f;
    no_text.glyph_text.reset();
    for (GlyphMeta& g : no_text.glyphs) g.cluster = 200;
    page.push_back(no_text);
    Fill moved = f;
    for (Seg& s : moved.segs) s.pts[0] = s.pts[0] * 1.5f + 3;  // no glyph lies where its record says
    page.push_back(moved);
    Fill not_a_number = f;
    not_a_number.segs[0].pts[1] = nan;
    page.push_back(not_a_number);
  }
  Fill path;
  path.segs = {Seg{0, {inf, 3}}, Seg{1, {4, nan}}, Seg{2, {1, 2, 3, 4}}, Seg{9, {}}, Seg{4, {}}};
  path.color = {1, 2, 3, 0};
  page.push_back(path);
  path.stroke = nan;
  page.push_back(path);
  Fill pic;
  pic.image = std::vector<std::uint8_t>(10, 255);  // fewer bytes than 4 × 4 pixels
  pic.img_w = pic.img_h = 4;
  pic.box_w = pic.box_h = 10;
  page.push_back(pic);
  pic.image = std::vector<std::uint8_t>(64, 128);
  pic.box_x = nan;
  page.push_back(pic);
  pic.box_x = 0;
  pic.box_w = -5;
  page.push_back(pic);
  pic.box_w = 1e30f;
  pic.box_h = 1e30f;
  page.push_back(pic);
  const auto bytes = pdf_of_pages({page, {}}, 1000, 0);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.rfind("%PDF-1.7\n", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 6), "%%EOF\n");
}
