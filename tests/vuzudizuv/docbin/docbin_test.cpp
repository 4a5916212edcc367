// The structures under the Word 97-2003 reader: the FIB's checks and messages, the piece table
// (its Clx walk, characters and stream offsets) and the bin tables with their formatted disk
// pages, on streams built in memory, whole and cut at every length. (The same structures are read
// from LibreOffice-written files in tests/engine/doc/doc_peer_test.cpp.)
#include <gtest/gtest.h>

#include "doc_files.hpp"
#include "vuzudizuv/docbin/bins.hpp"
#include "vuzudizuv/docbin/fib.hpp"
#include "vuzudizuv/docbin/pieces.hpp"
#include "vuzudizuv/docbin/stream.hpp"

namespace {

using namespace doc_files;
namespace db = vuzudizuv_docbin;
using Kind = db::ReadError::Kind;

void set16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

template <class T>
std::string failure(const db::ReadResult<T>& r) {
  if (r) return "ok";
  static const char* kinds[] = {"Container", "Format", "Encrypted", "TooLarge", "Corrupt"};
  return std::string(kinds[static_cast<int>(r.error().kind)]) + ": " + r.error().text;
}

TEST(DocbinFib, ChecksInOrder) {
  const Bytes good = streams({.pieces = {bytes8("abc")}}).word;
  struct Case {
    std::string name;
    std::function<void(Bytes&)> change;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"short", [](Bytes& w) { w.resize(151); }, "Format: WordDocument stream is 151 bytes"},
      {"Word 6", [](Bytes& w) { set16(w, 0, 0xA5DC); }, "Format: Word 6.0/95 format, only Word 97-2003 is supported"},
      {"magic", [](Bytes& w) { set16(w, 0, 0xBEEF); }, "Format: magic 0xBEEF, expected 0xA5EC"},
      {"csw", [](Bytes& w) { set16(w, 32, 0x0F); }, "Format: csw is 0x000F"},
      {"cslw", [](Bytes& w) { set16(w, 62, 0x15); }, "Format: cslw is 0x0015"},
      {"counts", [](Bytes& w) { set32(w, 76, 60'000'000); set32(w, 104, 40'000'001); },
       "TooLarge: document claims 100000001 characters"},
      {"negative counts are none", [](Bytes& w) { set32(w, 76, 0xFFFFFFFF); set32(w, 80, 100'000'000); }, "ok"},
      {"no pairs", [](Bytes& w) { set16(w, 152, 0); }, "Format: empty RgFcLcb"},
      {"no room for the size", [](Bytes& w) { w.resize(152); }, "Format: empty RgFcLcb"},
      {"too few pairs for nFib", [](Bytes& w) { set16(w, 152, 0x5C); }, "Format: cbRgFcLcb is 0x005C for nFib 0x00C1"},
      {"too few pairs for Word 2007", [](Bytes& w) { set16(w, 2, 0x112); set16(w, 152, 0xB6); },
       "Format: cbRgFcLcb is 0x00B6 for nFib 0x0112"},
      {"other versions pass", [](Bytes& w) { set16(w, 2, 0xC0); set16(w, 152, 0x10); }, "ok"},
      {"pairs cut short", [](Bytes& w) { w.resize(154 + 8 * kPairs - 1); }, "Format: truncated RgFcLcb"},
  };
  for (const Case& c : cases) {
    Bytes w = good;
    c.change(w);
    EXPECT_EQ(failure(db::Fib::parse(w)), c.want) << c.name;
  }
}

TEST(DocbinFib, Fields) {
  const Streams s = streams({.pieces = {bytes8("abcd")}, .encrypted = true});
  Bytes w = s.word;
  set32(w, 80, 0xFFFFFFFF);  // a negative count
  set32(w, 84, 7);
  auto fib = db::Fib::parse(w);
  ASSERT_TRUE(fib) << failure(fib);
  EXPECT_EQ(fib->ccp_text, 4u);
  EXPECT_EQ(fib->ccp_ftn, 0u);
  EXPECT_EQ(fib->ccp_hdd, 7u);
  EXPECT_TRUE(fib->encrypted);
  EXPECT_TRUE(fib->which_table);
  ASSERT_EQ(fib->rg_fc_lcb.size(), 2u * kPairs);
  const auto clx = fib->pair(db::FcLcbPair::Clx, s.table.size());
  ASSERT_TRUE(clx);
  EXPECT_EQ(clx->lcb, 1u + 4 + 8 + 8);
  EXPECT_FALSE(fib->pair(db::FcLcbPair::Clx, s.table.size() - 1));  // past the table stream
  EXPECT_FALSE(fib->pair(static_cast<db::FcLcbPair>(kPairs), 1u << 20));  // past the pairs
  EXPECT_TRUE(fib->pair(static_cast<db::FcLcbPair>(kPairs - 1), 0));  // an empty pair at 0
}

db::ReadResult<db::PieceTable> parse_clx(const Bytes& clx) { return db::PieceTable::parse(clx, 0, static_cast<std::uint32_t>(clx.size())); }

TEST(DocbinPieces, ClxWalk) {
  Bytes big(5 + 4 + 12 * 1'000'001);
  big[0] = 2;
  set32(big, 1, static_cast<std::uint32_t>(big.size() - 5));
  Bytes odd = pcdt({0, 1}, {0});
  set32(odd, 1, 17);
  odd.push_back(0);
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {{1, 5}, "Corrupt: truncated Prc"},
      {prc({1, 2}), "Corrupt: Clx ends before the Pcdt"},
      {{1, 0xFF, 0xFF, 2}, "Corrupt: Clx ends before the Pcdt"},
      {{2, 4, 0, 0}, "Corrupt: truncated Pcdt"},
      {{2, 5, 0, 0, 0, 0, 0, 0, 0}, "Corrupt: PlcPcd is outside the Clx"},
      {odd, "Corrupt: PlcPcd is 17 bytes"},
      {{2, 3, 0, 0, 0, 0, 0, 0}, "Corrupt: PlcPcd is 3 bytes"},
      {big, "TooLarge: piece table has 1000001 pieces"},
      {{7, 0, 0}, "Corrupt: unexpected Clx item 0x07"},
  };
  for (const auto& [clx, want] : cases) EXPECT_EQ(failure(parse_clx(clx)), want) << want;
  EXPECT_EQ(failure(db::PieceTable::parse(Bytes(10), 3, 0)), "Corrupt: empty Clx");
  EXPECT_EQ(failure(db::PieceTable::parse(Bytes(10), 3, 8)), "Corrupt: Clx at 3+8 is outside the Table stream");

  // A PlcPcd of 4 bytes: one boundary, no piece.
  auto empty = parse_clx(pcdt({5}, {}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->cps, std::vector<std::uint32_t>{5});
  EXPECT_TRUE(empty->pieces.empty());

  // Prcs in order before the Pcdt; boundaries never go back; FcCompressed split.
  Bytes clx = prc({0x35, 0x08, 0x01});
  const Bytes p2 = prc({});
  const Bytes table = pcdt({0, 10, 5, 20}, {fc8(0x400), 0x800, 0x7FFFFFFF});
  clx.insert(clx.end(), p2.begin(), p2.end());
  clx.insert(clx.end(), table.begin(), table.end());
  auto t = parse_clx(clx);
  ASSERT_TRUE(t) << failure(t);
  EXPECT_EQ(t->prcs, (std::vector<Bytes>{{0x35, 0x08, 0x01}, {}}));
  EXPECT_EQ(t->cps, (std::vector<std::uint32_t>{0, 10, 10, 20}));
  ASSERT_EQ(t->pieces.size(), 3u);
  EXPECT_EQ(t->pieces[0].fc, 0x800u);
  EXPECT_TRUE(t->pieces[0].compressed);
  EXPECT_EQ(t->pieces[1].fc, 0x800u);
  EXPECT_FALSE(t->pieces[1].compressed);
  EXPECT_EQ(t->pieces[2].fc, 0x3FFFFFFFu);
  EXPECT_TRUE(t->pieces[2].compressed);
}

TEST(DocbinPieces, CharactersAndOffsets) {
  // 8-bit "a€" at 0x10, 16-bit "b", a pair and a lone high half at 0x20, and a pair split over
  // two pieces at 0x40.
  Bytes word(0x50, 0);
  word[0x10] = 'a';
  word[0x11] = 0x80;
  const std::uint16_t units[] = {'b', 0xD83D, 0xDE00, 0xD83D, 'c'};
  for (int k = 0; k < 5; ++k) set16(word, 0x20 + 2 * k, units[k]);
  set16(word, 0x40, 0xD83D);
  set16(word, 0x42, 0xDE00);
  set16(word, 0x4E, 'z');  // the last unit of the stream
  auto t = parse_clx(pcdt({3, 5, 10, 11, 12, 14}, {fc8(0x10), fc16(0x20), fc16(0x40), fc16(0x42), fc16(0x4E)}));
  ASSERT_TRUE(t);
  struct Case {
    std::uint32_t cp;
    std::optional<char32_t> ch;
    std::uint32_t step;
    std::optional<std::uint32_t> next;
  };
  const std::vector<Case> cases = {
      {0, std::nullopt, 1, 3},  // before the first boundary
      {3, U'a', 1, 5},
      {4, U'€', 1, 5},
      {5, U'b', 1, 10},
      {6, U'😀', 2, 10},
      {8, U'\uFFFD', 1, 10},  // a high half before an ordinary unit
      {9, U'c', 1, 10},
      {10, U'\uFFFD', 1, 11},  // the halves of a pair in two pieces
      {11, U'\uFFFD', 1, 12},
      {12, U'z', 1, 14},
      {13, std::nullopt, 1, 14},  // past the stream
      {14, std::nullopt, 1, std::nullopt},  // past the last boundary
  };
  for (const Case& c : cases) {
    const db::CharAt r = t->char_at(word, c.cp);
    EXPECT_EQ(r.ch, c.ch) << c.cp;
    if (r.ch) {
      EXPECT_EQ(r.step, c.step) << c.cp;
    }
    EXPECT_EQ(r.next, c.next) << c.cp;
  }
  EXPECT_EQ(t->fc_at(2), 0u);
  EXPECT_EQ(t->fc_at(4), 0x11u);
  EXPECT_EQ(t->fc_at(7), 0x24u);
  EXPECT_EQ(t->fc_at(14), 0u);
  auto far = parse_clx(pcdt({0, 0xFFFFFFFF}, {fc16(0x3FFFFFFF)}));
  EXPECT_EQ(far->fc_at(0x10), 0x3FFFFFFFu + 0x20);
  EXPECT_EQ(far->fc_at(0x7FFFFFFF), 0u);  // past 32 bits
}

// A bin table of one page and that page: runs of [0x100, 0x110) and [0x110, 0x120).
struct Fkp {
  Bytes table;
  Bytes word = Bytes(3 * 512, 0);
  Fkp(std::uint8_t crun, bool papx) {
    put32(table, 0x100);
    put32(table, 0x200);
    put32(table, 0xFFC00002);  // page 2, high bits to be masked
    const std::size_t page = 2 * 512;
    set32(word, page, 0x100);
    set32(word, page + 4, 0x110);
    set32(word, page + 8, 0x120);
    word[page + 511] = crun;
    const std::size_t offsets = page + 4 * (crun + 1);
    if (papx) {
      word[offsets] = 0x80;       // run 0: GrpPrlAndIstd at 0x100, cb form
      word[offsets + 13] = 0x90;  // run 1: at 0x120, second-byte form
      word[page + 0x100] = 2;     // 3 bytes: istd and one byte of grpprl
      set16(word, page + 0x101, 7);
      word[page + 0x103] = 0xAB;
      word[page + 0x120] = 0;
      word[page + 0x121] = 2;  // 4 bytes
      set16(word, page + 0x122, 1);
      word[page + 0x124] = 0xCD;
      word[page + 0x125] = 0xEF;
    } else {
      word[offsets] = 0x80;
      word[offsets + 1] = 0;  // defaults
      word[page + 0x100] = 3;
      word[page + 0x101] = 0x35;
      word[page + 0x102] = 0x08;
      word[page + 0x103] = 0x01;
    }
  }
};

TEST(DocbinBins, TablesAndPages) {
  const Fkp chp(2, false);
  auto bins = db::Bins::parse(chp.table, 0, static_cast<std::uint32_t>(chp.table.size()));
  ASSERT_TRUE(bins);
  EXPECT_EQ(bins->pns, std::vector<std::uint32_t>{2});
  const Bytes bold{0x35, 0x08, 0x01};
  auto span_eq = [](std::span<const std::uint8_t> s, const Bytes& b) { return Bytes(s.begin(), s.end()) == b; };
  EXPECT_TRUE(span_eq(bins->chpx(chp.word, 0x100), bold));
  EXPECT_TRUE(span_eq(bins->chpx(chp.word, 0x10F), bold));
  EXPECT_TRUE(bins->chpx(chp.word, 0x110).empty());  // default properties
  EXPECT_TRUE(bins->chpx(chp.word, 0xFF).empty());
  EXPECT_TRUE(bins->chpx(chp.word, 0x200).empty());  // past the table
  EXPECT_TRUE(bins->chpx(Bytes(1024, 0), 0x100).empty());  // the page past the stream
  // A run count over 101 is read as 101: the runs then lie in the zeroed part of the page.
  Fkp wild = chp;
  wild.word[2 * 512 + 511] = 200;
  EXPECT_TRUE(bins->chpx(wild.word, 0x100).empty());

  const Fkp pap(2, true);
  auto pbins = db::Bins::parse(pap.table, 0, static_cast<std::uint32_t>(pap.table.size()));
  auto [istd0, g0] = pbins->papx(pap.word, 0x105);
  EXPECT_EQ(istd0, 7);
  EXPECT_TRUE(span_eq(g0, {0xAB}));
  auto [istd1, g1] = pbins->papx(pap.word, 0x115);
  EXPECT_EQ(istd1, 1);
  EXPECT_TRUE(span_eq(g1, {0xCD, 0xEF}));
  EXPECT_EQ(pbins->papx(pap.word, 0x50).first, 0);

  struct Case {
    std::uint32_t fc, lcb;
    std::string want;
  };
  const std::vector<Case> cases = {
      {0, 0, "ok"},
      {0, 11, "ok"},  // not 4 + 8k: an empty table
      {1, 12, "Corrupt: bin table outside the Table stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(db::Bins::parse(chp.table, c.fc, c.lcb)), c.want) << c.fc << "+" << c.lcb;
  EXPECT_TRUE(db::Bins::parse(chp.table, 0, 11)->fcs.empty());
  const Bytes huge(800'012, 0);
  EXPECT_EQ(failure(db::Bins::parse(huge, 0, 800'012)), "TooLarge: bin table has 100001 entries");
}

// Cut at every length, nothing reads past what it was given.
TEST(DocbinHostile, Prefixes) {
  const Streams s = streams({.pieces = {bytes8("abc"), text16("dé")}, .prcs = {{1, 2}}});
  for (std::size_t n = 0; n <= s.word.size(); ++n) {
    (void)db::Fib::parse(std::span(s.word).first(n));
  }
  const auto fib = db::Fib::parse(s.word);
  const auto clx = fib->pair(db::FcLcbPair::Clx, s.table.size());
  ASSERT_TRUE(clx);
  for (std::uint32_t n = 0; n <= clx->lcb; ++n) {
    auto t = db::PieceTable::parse(s.table, clx->fc, n);
    if (!t) continue;
    for (std::uint32_t cp = 0; cp < 8; ++cp) (void)t->char_at(std::span(s.word).first(kTextAt + 3), cp);
  }
  const Fkp pap(2, true);
  auto bins = db::Bins::parse(pap.table, 0, 12);
  for (int crun = 0; crun < 256; ++crun) {
    Fkp page = pap;
    page.word[2 * 512 + 511] = static_cast<std::uint8_t>(crun);
    for (std::size_t b = 0; b < 512; b += 17) {
      page.word[2 * 512 + 4 * 3 + 13] = static_cast<std::uint8_t>(b / 2);
      (void)bins->papx(page.word, 0x115);
      (void)bins->chpx(page.word, 0x115);
    }
  }
}

TEST(DocbinStream, ReadsWhole) {
  const Bytes file = doc({.pieces = {bytes8("x")}});
  auto cfb = zaza::cfb::File::open(file);
  ASSERT_TRUE(cfb);
  auto word = db::stream(*cfb, "WordDocument");
  ASSERT_TRUE(word);
  EXPECT_EQ(word->size(), kTextAt + 1);
  EXPECT_FALSE(db::stream(*cfb, "0Table"));
  EXPECT_FALSE(db::stream(*cfb, ""));
}

}  // namespace
