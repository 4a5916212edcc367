// The text-only .doc reader on files cut short, piece tables that claim billions of characters or
// repeat the same bytes a million times, and every kind of Clx item: it never crashes, and what it
// gives stays bounded by the file (pieces that read bytes again stop at the stream's size) and by
// the character cap, saying which cut it short.
#include <gtest/gtest.h>

#include "doc/doc.hpp"
#include "doc_files.hpp"
#include "vuzudizuv/docbin/read.hpp"

namespace doc_hostile_test {

namespace {

using namespace doc_files;
using dadedi_zod::doc::extract_doc_text_opts;

std::size_t size_of(const std::optional<std::string>& t) { return t ? t->size() : 0; }

TEST(DocHostile, Prefixes) {
  const Spec spec{.pieces = {bytes8(kTcvn3), text16("Việt Nam")}, .fonts = {".VnTime"}, .prcs = {{1, 2, 3}}};
  const Streams s = streams(spec);
  ASSERT_TRUE(extract_doc_text_opts(compound(s), false));
  // Each stream cut at every length, in a well-formed container.
  for (std::size_t n = 0; n <= s.word.size(); ++n) {
    const Bytes word(s.word.begin(), s.word.begin() + static_cast<std::ptrdiff_t>(n));
    // At most three UTF-8 bytes for each stored byte.
    EXPECT_LE(size_of(extract_doc_text_opts(compound({word, s.table}), false)), 3 * n) << n;
  }
  for (std::size_t n = 0; n <= s.table.size(); ++n) {
    const Bytes table(s.table.begin(), s.table.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_LE(size_of(extract_doc_text_opts(compound({s.word, table}), false)), 3 * s.word.size()) << n;
  }
  // The container itself cut short.
  const Bytes file = compound(s);
  for (std::size_t n = 0; n < file.size(); n += 61) {
    (void)extract_doc_text_opts(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)), true);
  }
}

TEST(DocHostile, ClaimedSizes) {
  namespace db = vuzudizuv_docbin;
  const std::uint32_t t8 = fc8(kTextAt);
  auto with = [](const Bytes& clx, const Piece& text) { return doc({.pieces = {text}, .clx = clx}); };
  struct Case {
    std::string name;
    Bytes file;
    std::optional<std::string> text;
    std::uint32_t cut;
  };
  // Pieces that read the same bytes again stop once they have read as many bytes as the
  // WordDocument stream holds (the text starts at kTextAt): a million 8-bit pieces over the same
  // 200 bytes, and a million one-character pieces cycling over 26 letters.
  std::vector<std::uint32_t> many_cps{0}, many_fcs;
  for (std::uint32_t k = 0; k < 1'000'000; ++k) {
    many_cps.push_back(many_cps.back() + 200);
    many_fcs.push_back(t8);
  }
  std::vector<std::uint32_t> small_cps, small_fcs;
  for (std::uint32_t k = 0; k <= 1'000'000; ++k) small_cps.push_back(k);
  for (std::uint32_t k = 0; k < 1'000'000; ++k) small_fcs.push_back(fc8(kTextAt + k % 26));
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  std::string cycled;
  for (std::uint32_t k = 0; k < kTextAt + 26; ++k) cycled += letters[k % 26];
  // Pieces that never read a byte twice are read whole up to the character cap.
  std::string over_cap(db::caps::kMaxChars + 5000, 'a');
  for (std::size_t k = 0; k < over_cap.size(); k += 6) over_cap[k] = ' ';
  const std::vector<Case> cases = {
      {"2^32-1 characters, 8-bit", with(pcdt({0, 0xFFFFFFFF}, {t8}), bytes8("short")), "short", 0},
      {"2^32-1 characters, 16-bit", with(pcdt({0, 0xFFFFFFFF}, {fc16(kTextAt)}), text16("ab")), "ab", 0},
      {"a million pieces over 200 bytes", with(pcdt(many_cps, many_fcs), bytes8(std::string(200, 'x'))),
       std::string(kTextAt + 200, 'x'), db::kCutReread},
      {"a million one-character pieces", with(pcdt(small_cps, small_fcs), bytes8(letters)), cycled, db::kCutReread},
      {"more characters than the cap", doc({.pieces = {bytes8(over_cap)}}), over_cap.substr(0, db::caps::kMaxChars),
       db::kCutChars},
  };
  for (const Case& c : cases) {
    std::uint32_t cut = 0;
    EXPECT_EQ(extract_doc_text_opts(c.file, false, &cut), c.text) << c.name;
    EXPECT_EQ(cut, c.cut) << c.name;
  }
}

TEST(DocHostile, ClxItems) {
  const Bytes good = pcdt({0, 3}, {fc8(kTextAt)});
  auto text_of = [](const Bytes& clx) { return extract_doc_text_opts(doc({.pieces = {bytes8("abc")}, .clx = clx}), false); };
  ASSERT_EQ(text_of(good), "abc");
  // Every item type in front of a good piece table: an (empty) Prc is skipped; anything else,
  // a Pcdt whose size takes in the bytes after it included, gives up.
  for (int type = 0; type < 256; ++type) {
    Bytes clx{static_cast<std::uint8_t>(type), 0, 0};
    clx.insert(clx.end(), good.begin(), good.end());
    EXPECT_EQ(text_of(clx), type == 1 ? std::optional<std::string>("abc") : std::nullopt) << type;
  }
  Bytes prc_to_end = prc(Bytes(5, 0));
  prc_to_end[1] = 0xFF;  // a Prc that runs past the Clx
  prc_to_end.insert(prc_to_end.end(), good.begin(), good.end());
  Bytes small_plc = pcdt({0}, {});
  Bytes plc_past = good;
  set32(plc_past, 1, 0xFFFFFFF0);
  const std::vector<std::pair<std::string, Bytes>> broken = {
      {"empty", {}},
      {"a Prc cut short", {1, 0}},
      {"a Prc only", prc({1, 2})},
      {"a Prc past the end", prc_to_end},
      {"a Pcdt cut short", {2, 16, 0, 0}},
      {"a PlcPcd under 16 bytes", small_plc},
      {"a PlcPcd past the Clx", plc_past},
  };
  for (const auto& [name, clx] : broken) EXPECT_EQ(text_of(clx), std::nullopt) << name;
}

}  // namespace

}  // namespace doc_hostile_test
