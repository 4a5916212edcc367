// The reader on documents whose tables are random bytes: every table the reader consults
// (styles, fonts, sections, headers, notes, bookmarks, lists, formatting pages, pictures) points
// into noise, and the text holds every control character. Reading must end without a fault,
// within its limits, whatever it returns.
#include <gtest/gtest.h>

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

}  // namespace
