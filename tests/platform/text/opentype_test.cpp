// The OpenType reader and font registration on real and hostile bytes: truncated files, bogus
// collection counts and table offsets must give "no face", never a read out of bounds.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "zaza/text/layout.hpp"
#include "zaza/text/opentype.hpp"

using namespace zaza::text;

namespace {

std::vector<std::uint8_t> read_font_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

const std::string kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = v >> 24;
  b[at + 1] = (v >> 16) & 0xFF;
  b[at + 2] = (v >> 8) & 0xFF;
  b[at + 3] = v & 0xFF;
}

}  // namespace

TEST(OpenType, ReadsNamesAndMetrics) {
  auto bytes = read_font_file(kSans);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(ot::face_count(bytes), 1u);
  auto info = ot::face_info(bytes, 0);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->family, "Liberation Sans");
  EXPECT_EQ(info->units_per_em, 2048);
  EXPECT_EQ(info->weight, 700);
  EXPECT_FALSE(info->italic);
  EXPECT_EQ(info->hhea_ascender, 1854);
  EXPECT_EQ(info->hhea_descender, -434);
  EXPECT_FALSE(ot::face_info(bytes, 1));
  EXPECT_TRUE(ot::table(bytes, 0, "glyf"));
  EXPECT_FALSE(ot::table(bytes, 0, "zzzz"));
}

TEST(OpenType, HostileBytesGiveNoFace) {
  auto good = read_font_file(kSans);
  ASSERT_GT(good.size(), 1000u);
  std::vector<std::vector<std::uint8_t>> cases;
  cases.push_back({});
  cases.push_back({'t', 't', 'c', 'f'});
  // Collection claiming four billion faces at offsets beyond the end.
  std::vector<std::uint8_t> ttc(16, 0);
  ttc[0] = 't', ttc[1] = 't', ttc[2] = 'c', ttc[3] = 'f';
  put32(ttc, 8, 0xFFFFFFFFu);
  put32(ttc, 12, 0x7FFFFFF0u);
  cases.push_back(ttc);
  // Truncations of a real font at many lengths.
  for (std::size_t n : {4ul, 12ul, 20ul, 100ul, 300ul, 1000ul, good.size() / 2}) {
    cases.emplace_back(good.begin(), good.begin() + static_cast<long>(n));
  }
  // A table record pointing past the end.
  auto bad_table = good;
  put32(bad_table, 12 + 8, 0xFFFFFF00u);
  cases.push_back(bad_table);
  // Random bytes after a valid sfnt tag.
  std::mt19937 rng(7);
  for (int k = 0; k < 20; ++k) {
    std::vector<std::uint8_t> r(2000);
    for (auto& b : r) b = static_cast<std::uint8_t>(rng());
    put32(r, 0, 0x00010000u);
    r[4] = 0, r[5] = 40;
    cases.push_back(r);
  }
  for (const auto& c : cases) {
    std::uint32_t n = ot::face_count(c);
    EXPECT_LE(n, ot::kMaxFaces);
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(n, 4); ++i) {
      (void)ot::face_info(c, i);
      (void)ot::name(c, i, 1);
    }
    auto file = FontFile::from_bytes(c);
    FontCollection fc;
    fc.add(file);
    LayoutInput in;
    in.text = "abc";
    in.default_style.families = {"Liberation Sans"};
    Layout l = build_layout(fc, in);  // must not crash with broken or no fonts
    EXPECT_EQ(l.clusters.size(), 3u);
  }
}

// Malformed UTF-8 (stray continuation bytes, truncated sequences, overlongs) still gives
// clusters that tile the whole text in order, so byte offsets stay usable.
TEST(HostileText, MalformedUtf8IsTiled) {
  FontCollection fc;
  fc.add(FontFile::from_bytes(read_font_file(kSans)));
  const std::vector<std::string> texts = {
      "a\x80" "b", "\xe1\xba", "x\xc0\xaf" "y", "\xff\xfe\xfd", "ok \xf0\x9f\x98", "\xcc\x81\xcc\x81 a",
      std::string("nul\0byte", 8), "\xd7\xa9\x80\xd7\x9c"};
  for (const std::string& t : texts) {
    LayoutInput in;
    in.text = t;
    in.default_style.families = {"Liberation Sans"};
    Layout l = build_layout(fc, in);
    std::uint32_t at = 0;
    for (const Cluster& c : l.clusters) {
      EXPECT_EQ(c.text_start, at);
      EXPECT_GT(c.text_len, 0u);
      at += c.text_len;
    }
    EXPECT_EQ(at, t.size());
  }
}
