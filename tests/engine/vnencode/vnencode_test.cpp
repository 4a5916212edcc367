// Legacy Vietnamese encodings: every byte and every byte pair of the three tables against tables
// derived without ours (glibc's iconv, NFC composition), known phrases, font names and detection.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "command.hpp"
#include "vnencode/vnencode.hpp"
#include "zaza/base/utf8.hpp"

namespace {

namespace vn = dadedi_zod::vnencode;
using vn::VnEncoding;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::u32string chars(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto d = zaza::base::utf8::decode(utf8, i);
    out += d.cp;
    i += d.len;
  }
  return out;
}

struct Expected {
  std::u32string single[256];
  std::map<std::uint16_t, char32_t> pairs;
};

// What expected_tables.py derives for each encoding.
const std::map<std::string, Expected>& expected() {
  static const std::map<std::string, Expected> tables = [] {
    std::map<std::string, Expected> t;
    std::istringstream in(zaza_test::run("/usr/bin/python3 " ZAZA_SOURCE_DIR "/tests/engine/vnencode/expected_tables.py"));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream l(line);
      std::string enc, kind, key, cp;
      l >> enc >> kind >> key;
      std::u32string value;
      while (l >> cp) value += static_cast<char32_t>(std::stoul(cp, nullptr, 16));
      if (kind == "single") {
        t[enc].single[std::stoul(key, nullptr, 16)] = value;
      } else {
        t[enc].pairs[static_cast<std::uint16_t>(std::stoul(key, nullptr, 16))] = value.at(0);
      }
    }
    return t;
  }();
  return tables;
}

// Every single byte, and every pair of bytes: a pair that makes a letter decodes to it, any other
// pair to its two bytes' characters.
void check_tables(VnEncoding e, const std::string& name, std::size_t pairs) {
  ASSERT_TRUE(expected().count(name)) << "expected_tables.py gave nothing (python3 and iconv are needed)";
  const Expected& x = expected().at(name);
  EXPECT_EQ(x.pairs.size(), pairs);
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(chars(vn::decode(e, Bytes{static_cast<std::uint8_t>(b)})), x.single[b]) << name << " byte " << b;
  }
  int wrong = 0;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const auto key = static_cast<std::uint16_t>(a << 8 | b);
      const auto it = x.pairs.find(key);
      const std::u32string want = it != x.pairs.end() ? std::u32string(1, it->second) : x.single[a] + x.single[b];
      const std::u32string got =
          chars(vn::decode(e, Bytes{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)}));
      if (got != want && ++wrong <= 10) ADD_FAILURE() << name << " pair " << std::hex << key;
    }
  }
}

TEST(VnEncode, Tcvn3MatchesTcvn5712AndCapitalPairs) { check_tables(VnEncoding::Tcvn3, "tcvn3", 60); }
TEST(VnEncode, VniMatchesBaseLettersWithTheirMarks) { check_tables(VnEncoding::Vni, "vni", 116); }
// All of RFC 1456 above 0x7F, as glibc has it: "chắc" and "rõ" come out right.
TEST(VnEncode, VisciiMatchesRfc1456) { check_tables(VnEncoding::Viscii, "viscii", 0); }

TEST(VnEncode, Phrases) {
  struct Case {
    VnEncoding e;
    std::string in;  // the bytes, written as Windows-1252 shows them
    std::string out;
  };
  // Windows-1252 text back to its bytes.
  auto cp1252 = [](std::string_view shown) {
    return zaza_test::run("printf '%s' '" + std::string(shown) + "' | iconv -f UTF-8 -t CP1252");
  };
  const std::vector<Case> cases = {
      {VnEncoding::Vni, "Vieät Nam", "Việt Nam"},
      {VnEncoding::Vni, "Coäng hoøa xaõ hoäi chuû nghóa", "Cộng hòa xã hội chủ nghĩa"},
      {VnEncoding::Vni, "ÑOÄC LAÄP - TÖÏ DO", "ĐỘC LẬP - TỰ DO"},
      {VnEncoding::Tcvn3, "Céng hoµ x· héi chñ nghÜa ViÖt Nam", "Cộng hoà xã hội chủ nghĩa Việt Nam"},
      {VnEncoding::Tcvn3, "§éc lËp - Tù do - H¹nh phóc", "Độc lập - Tự do - Hạnh phúc"},
      {VnEncoding::Tcvn3, "Aµ Eª", "À Eê"},  // only a toned small letter makes a pair
      {VnEncoding::Viscii, "ch¡c rõ", "chắc rõ"},
  };
  for (const Case& c : cases) EXPECT_EQ(vn::decode(c.e, bytes(cp1252(c.in))), c.out) << c.in;
  // The last byte never starts a pair; a mark alone keeps its Windows-1252 character.
  EXPECT_EQ(vn::decode(VnEncoding::Vni, bytes("a\xF9")), "á");
  EXPECT_EQ(vn::decode(VnEncoding::Vni, bytes("\xF9")), "ù");
  EXPECT_EQ(vn::decode(VnEncoding::Tcvn3, {}), "");
}

TEST(VnEncode, Names) {
  const Bytes b = bytes("\xB5");
  EXPECT_EQ(vn::decode_named("tcvn3", b), "à");
  EXPECT_EQ(vn::decode_named("vni", b), "µ");
  EXPECT_EQ(vn::decode_named("viscii", b), "ộ");
  for (const char* name : {"TCVN3", " tcvn3", "vni ", "", "utf-8"}) EXPECT_EQ(vn::decode_named(name, b), std::nullopt) << name;

  const std::vector<std::pair<std::string, std::optional<VnEncoding>>> fonts = {
      {".VnTime", VnEncoding::Tcvn3},     {".VnTimeH", VnEncoding::Tcvn3},  {"VnArial Narrow", VnEncoding::Tcvn3},
      {"vntime", VnEncoding::Tcvn3},      {".vnarialh", VnEncoding::Tcvn3}, {"VNI-Times", VnEncoding::Vni},
      {"vni-helve", VnEncoding::Vni},     {" .VnTime", std::nullopt},       {"Arial VnTime", std::nullopt},
      {"VNI Times", std::nullopt},        {"", std::nullopt},               {"Times New Roman", std::nullopt},
  };
  for (const auto& [font, want] : fonts) EXPECT_EQ(vn::encoding_for_font(font), want) << font;
  EXPECT_EQ(vn::debug_name(VnEncoding::Tcvn3), "Tcvn3");
  EXPECT_EQ(vn::debug_name(VnEncoding::Vni), "Vni");
  EXPECT_EQ(vn::debug_name(VnEncoding::Viscii), "Viscii");
}

TEST(VnEncode, Detect) {
  const Bytes tcvn3 = bytes("C\xe9ng ho\xb5 x\xb7 h\xe9i ch\xf1 ngh\xdc" "a Vi\xd6t Nam. B\xb8o c\xb8o t\xe6ng k\xd5t n\xa8m h\xe4" "c");
  // Most VNI marks are TCVN3 vowels, so the two read alike letter by letter; what tells VNI
  // apart are the letters written with two marks in a row in TCVN3 (ự, ườ, ở).
  const Bytes vni = bytes("Co\xe4ng hoa\xf8 xa\xf5 ho\xe4i chu\xfb ngh\xf3" "a Vie\xe4t Nam. T\xf6\xef do. Tr\xf6\xf4\xf8ng c\xf4 s\xf4\xfb");
  EXPECT_EQ(vn::detect(tcvn3, std::nullopt), VnEncoding::Tcvn3);
  EXPECT_EQ(vn::detect(vni, std::nullopt), VnEncoding::Vni);
  // A font name decides without looking at the bytes.
  EXPECT_EQ(vn::detect(tcvn3, "VNI-Times"), VnEncoding::Vni);
  EXPECT_EQ(vn::detect(Bytes{}, ".VnTime"), VnEncoding::Tcvn3);
  EXPECT_EQ(vn::detect(vni, "Arial"), VnEncoding::Vni);
  // Five high bytes are too few, however Vietnamese; six are enough.
  EXPECT_EQ(vn::detect(bytes("ch\xf1 ngh\xdc" "a h\xe9i vi\xd6t \xb5"), std::nullopt), std::nullopt);
  EXPECT_EQ(vn::detect(bytes("ch\xf1 ngh\xdc" "a h\xe9i vi\xd6t \xb5 \xb8"), std::nullopt), VnEncoding::Tcvn3);
  // Equal scores choose nothing: bytes both encodings read as the same letters.
  EXPECT_EQ(vn::detect(bytes("\xe0\xe0\xe0 \xe0\xe0\xe0"), std::nullopt), std::nullopt);
  // Symbols score against: the leader must score above 0 and at least a third of the high bytes.
  EXPECT_EQ(vn::detect(bytes("\xb0\xb1\xb2\xb3\xb0\xb1\xb2\xb3\xa4"), std::nullopt), std::nullopt);
  EXPECT_EQ(vn::detect(bytes("\xa7\xa7\xa7\xa7\xa7\xb0\xb0\xb0"), std::nullopt), std::nullopt);
  EXPECT_EQ(vn::detect(bytes("\xa7\xa7\xa7\xa7\xa7\xa7\xb0\xb0\xb0"), std::nullopt), VnEncoding::Tcvn3);
  EXPECT_EQ(vn::detect({}, std::nullopt), std::nullopt);
}

}  // namespace
