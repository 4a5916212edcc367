// Legacy PowerPoint files that are cut short, loop, nest without end or are damaged at random:
// the reader never crashes, and what it gives stays bounded by the file.
#include <gtest/gtest.h>

#include <random>

#include "ppt/ppt.hpp"
#include "ppt_files.hpp"

namespace {

using namespace ppt_files;
using dadedi_zod::ppt::extract_ppt_slides;

std::size_t total(const std::vector<std::string>& texts) {
  std::size_t n = 0;
  for (const auto& t : texts) n += t.size();
  return n;
}

// The record stream of a PowerPoint-shaped file, and its "Current User" stream.
std::pair<Bytes, Bytes> streams(const Bytes& file) {
  auto f = zaza::cfb::File::open(file);
  return {*f->read("PowerPoint Document"), *f->read("Current User")};
}

TEST(PptHostile, TruncatedStreamsAndFiles) {
  const Bytes file = powerpoint({chars("Tiêu đề"), chars("Two")}, {{chars("box")}, {chars("more")}});
  ASSERT_EQ(extract_ppt_slides(file), (std::vector<std::string>{"Tiêu đề\nbox\n", "Two\nmore\n"}));
  const auto [stream, user] = streams(file);
  for (std::size_t n = 0; n <= stream.size(); ++n) {
    const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n));
    // At most every text atom of the stream once, each with one line feed.
    EXPECT_LE(total(extract_ppt_slides(compound(cut, user))), 2 * stream.size()) << n;
  }
  for (std::size_t n = 0; n < file.size(); n += 97) {
    EXPECT_TRUE(extract_ppt_slides(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n))).size() <= 2) << n;
  }
}

TEST(PptHostile, LoopsAndRepeats) {
  const Bytes file = powerpoint({chars("A")}, {{chars("box")}});
  auto [stream, user] = streams(file);
  // The last edit names itself as the edit before it.
  const std::size_t edit = stream.size() - 36;
  ASSERT_EQ(stream[edit + 2] | stream[edit + 3] << 8, 4085);
  for (int k = 0; k < 4; ++k) stream[edit + 16 + k] = static_cast<std::uint8_t>(edit >> (8 * k));
  EXPECT_EQ(extract_ppt_slides(compound(stream, user)), (std::vector<std::string>{"A\nbox\n"}));

  // A slide list of 100,000 entries that all name one large container: the container is read
  // once, the other entries give only their own (empty) text.
  std::vector<Bytes> big_text(2000, chars("0123456789"));
  const Bytes big = box(1006, big_text);
  std::vector<Bytes> list;
  for (int k = 0; k < 100000; ++k) list.push_back(persist_atom(2));
  Bytes s = cat({box(1000, {box(4080, list)}), big});
  const std::uint32_t big_at = static_cast<std::uint32_t>(s.size() - big.size());
  Bytes dir;
  put32(dir, 1u | 2u << 20);
  put32(dir, 0);
  put32(dir, big_at);
  const std::uint32_t dir_at = static_cast<std::uint32_t>(s.size());
  s = cat({s, rec(6002, dir)});
  Bytes ue;
  put32(ue, 256);
  put32(ue, 0);
  put32(ue, 0);
  put32(ue, dir_at);
  put32(ue, 1);
  put32(ue, 3);
  put32(ue, 0);
  const std::uint32_t ue_at = static_cast<std::uint32_t>(s.size());
  s = cat({s, rec(4085, ue)});
  Bytes cu;
  put32(cu, 20);
  put32(cu, 0xE391C05F);
  put32(cu, ue_at);
  put32(cu, 0);
  put32(cu, 0);
  auto texts = extract_ppt_slides(compound(s, rec(0x0FF6, cu)));
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].size(), 2000u * 11);
}

TEST(PptHostile, DeepNestingAndDamage) {
  // 200,000 nested containers: the reader stops at its depth limit instead of the stack's.
  constexpr std::uint32_t kLevels = 200000;
  const Bytes atom = chars("x");
  Bytes deep;
  for (std::uint32_t k = 0; k < kLevels; ++k) {
    put16(deep, 0xF);
    put16(deep, 0xF004);
    put32(deep, static_cast<std::uint32_t>((kLevels - k - 1) * 8 + atom.size()));
  }
  deep.insert(deep.end(), atom.begin(), atom.end());
  EXPECT_TRUE(extract_ppt_slides(compound(box(1006, {deep}))).empty());

  const Bytes file = powerpoint({chars("Tiêu đề"), bytes_atom("Two")}, {{chars("box")}, {units({0xD800})}});
  const auto [stream, user] = streams(file);
  std::mt19937 rng(35);
  for (int round = 0; round < 3000; ++round) {
    Bytes s = stream, u = user;
    const int flips = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < flips; ++k) {
      Bytes& target = rng() % 5 == 0 ? u : s;
      target[rng() % target.size()] = static_cast<std::uint8_t>(rng());
    }
    // Damage can turn any byte into a text atom's, each at most 3 bytes of UTF-8 and a line feed.
    EXPECT_LE(total(extract_ppt_slides(compound(s, u))), 4 * s.size()) << round;
  }
}

}  // namespace
