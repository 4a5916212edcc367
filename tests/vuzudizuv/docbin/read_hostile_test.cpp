// The reader on documents whose tables are random bytes: every table the reader consults
// (styles, fonts, sections, headers, notes, bookmarks, lists, formatting pages, pictures) points
// into noise, and the text holds every control character. Reading must end without a fault,
// within its limits, whatever it returns. And on documents past its caps (characters, pieces that
// read their bytes again, paragraphs, cells, rows): each is read cut short there, says which cap
// cut it, and keeps everything before.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "doc_files.hpp"
#include "vuzudizuv/docbin/read.hpp"

namespace {

using namespace doc_files;
namespace db = vuzudizuv_docbin;

// The FIB pairs the reader reads besides the font table and the Clx.
constexpr std::uint32_t kPairs[] = {1, 2, 3, 6, 11, 12, 13, 21, 22, 23, 31, 46, 47, 51, 56, 73, 74};

Bytes noisy_doc(std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
  std::string text;
  for (int k = 0; k < 300; ++k) {
    // Control characters (fields, marks, pictures) often, letters otherwise.
    text += rng() % 3 == 0 ? static_cast<char>(rng() % 0x20) : static_cast<char>('a' + rng() % 26);
  }
  Streams s = streams({.pieces = {bytes8(text), text16("chữ và \x13 PAGE \x14" "1\x15\r")}});
  // Noise in the table stream, and formatting pages of noise in the WordDocument stream.
  const auto noise_at = static_cast<std::uint32_t>(s.table.size());
  for (int k = 0; k < 4096; ++k) s.table.push_back(byte());
  s.word.resize((s.word.size() + 511) / 512 * 512);
  const auto pages_at = static_cast<std::uint32_t>(s.word.size() / 512);
  for (int k = 0; k < 1024; ++k) s.word.push_back(byte());
  for (std::uint32_t pair : kPairs) {
    std::uint32_t fc = noise_at + rng() % 4096;
    std::uint32_t lcb = rng() % 3 == 0 ? rng() : rng() % (noise_at + 4096 - fc + 1);
    if (pair == 12 || pair == 13) {
      // A bin table that is well formed and points at the noise pages.
      Bytes plc;
      put32(plc, 0);
      put32(plc, 0xFFFFFF);
      put32(plc, pages_at + rng() % 2);
      fc = static_cast<std::uint32_t>(s.table.size());
      lcb = static_cast<std::uint32_t>(plc.size());
      s.table.insert(s.table.end(), plc.begin(), plc.end());
    }
    set32(s.word, 154 + 8 * pair, fc);
    set32(s.word, 158 + 8 * pair, lcb);
  }
  // Story counts beyond the text.
  for (std::size_t at : {80, 84, 96, 100}) set32(s.word, at, rng() % 400);
  zaza::cfb::Writer w(3);
  (void)w.add_stream("WordDocument", s.word);
  (void)w.add_stream("1Table", s.table);
  Bytes data;
  for (int k = 0; k < 2048; ++k) data.push_back(byte());
  (void)w.add_stream("Data", data);
  return *w.finish();
}

TEST(DocbinReadHostile, NoiseInEveryTable) {
  std::size_t read = 0;
  for (std::uint32_t seed = 0; seed < 400; ++seed) {
    auto r = db::read(noisy_doc(seed));
    if (!r) continue;
    ++read;
    EXPECT_FALSE(r->doc.body.empty()) << seed;
    EXPECT_LE(r->doc.parts.size(), 50'000u) << seed;
  }
  // The STSH is the only table whose damage stops the reading.
  EXPECT_GT(read, 0u);
}

// What a document holds, counted over the body and every part.
struct Count {
  std::uint64_t paragraphs = 0, text = 0, tables = 0, rows = 0, cells = 0, widest = 0;
};

void count(const vuzudizuv_doc::Blocks& blocks, Count& c) {
  for (const auto& b : blocks) {
    if (const auto* p = std::get_if<vuzudizuv_doc::Paragraph>(b.get())) {
      ++c.paragraphs;
      c.text += p->text.size();
      continue;
    }
    const auto& t = std::get<vuzudizuv_doc::Table>(*b);
    ++c.tables;
    for (const auto& row : t.rows) {
      ++c.rows;
      c.cells += row.cells.size();
      c.widest = std::max<std::uint64_t>(c.widest, row.cells.size());
      for (const auto& cell : row.cells) count(cell.blocks, c);
    }
  }
}

Count count(const vuzudizuv_doc::Document& d) {
  Count c;
  count(d.body, c);
  for (const auto& [id, part] : d.parts) count(part.blocks, c);
  return c;
}

TEST(DocbinReadHostile, CapsCutTheReadingShort) {
  namespace caps = db::caps;
  struct Case {
    const char* name;
    Bytes file;
    std::uint32_t cut;
    std::function<void(const Count&)> check;
  };
  const Case cases[] = {
      {"pieces reading 100 kB forty times", reread_block(100'000, 40), db::kCutReread,
       [](const Count& c) { EXPECT_LE(c.text, 100'000u + kTextAt); EXPECT_GE(c.text, 99'000u); }},
      {"more characters than the cap", long_text(caps::kMaxChars + 10'000), db::kCutChars,
       [](const Count& c) { EXPECT_LE(c.text, caps::kMaxChars); EXPECT_GE(c.text, caps::kMaxChars / 100 * 99); }},  // less the paragraph marks
      {"more paragraphs than the cap", paragraph_marks(caps::kMaxParagraphs + 10), db::kCutParagraphs,
       [](const Count& c) { EXPECT_EQ(c.paragraphs, caps::kMaxParagraphs); }},
      // Word's 63 cells a row: the rest of a longer row goes on in rows of its own, none lost.
      {"a row of 200 cells", cells_in_one_row(200), 0,
       [](const Count& c) {
         EXPECT_EQ(c.cells, 200u);
         EXPECT_EQ(c.widest, caps::kMaxRowCells);
         EXPECT_EQ(c.rows, 4u);
       }},
      {"more cells than the cap", cells_in_one_row(caps::kMaxCells + 100), db::kCutCells,
       [](const Count& c) { EXPECT_EQ(c.cells, caps::kMaxCells); }},
      {"more rows than the cap", table_rows(caps::kMaxRows + 10, 1), db::kCutRows,
       [](const Count& c) {
         EXPECT_EQ(c.rows, caps::kMaxRows);
         EXPECT_EQ(c.tables, 1u);
       }},
      // Tables nested deeper than the first level are read as their paragraphs, whatever depth
      // their paragraphs claim.
      {"a table nested 2^31 - 1 deep", deep_table(0x7FFFFFFF), 0,
       [](const Count& c) {
         EXPECT_EQ(c.tables, 0u);
         EXPECT_EQ(c.paragraphs, 101u);
       }},
      {"two thousand notes", many_notes(2'000), 0, [](const Count& c) { EXPECT_EQ(c.paragraphs, 4'000u); }},
  };
  for (const Case& c : cases) {
    auto r = db::read(c.file);
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(r->cut, c.cut) << c.name;
    SCOPED_TRACE(c.name);
    c.check(count(r->doc));
  }
}

}  // namespace
