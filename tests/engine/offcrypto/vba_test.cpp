// VBA module listing: decompression cases (the published examples and edge cases), the module
// scan over compound files we build, and the project python3-xlsxwriter ships compared with
// gsf-vba-dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "offcrypto/vba.hpp"
#include "zaza/cfb/cfb.hpp"
#include "zaza/zip/zip.hpp"

namespace vba = dadedi_zod::vba;
using vba::Bytes;

namespace {

Bytes hex(std::string_view h) {
  Bytes out;
  for (std::size_t i = 0; i < h.size();) {
    if (h[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(VbaDecompress, Cases) {
  struct Case {
    const char* what;
    std::string_view in;  // hex
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"published example: no compression", "01 19 B0 00 61 62 63 64 65 66 67 68 00 69 6A 6B 6C 6D 6E 6F 70 00 71 72 73 74 75 76 2E",
       "abcdefghijklmnopqrstuv."},
      {"published example: normal compression",
       "01 2F B0 00 23 61 61 61 62 63 64 65 82 66 00 70 61 67 68 69 6A 01 38 08 61 6B 6C 00 30 6D 6E 6F 70 06 71 02 70 04 10 "
       "72 73 74 75 76 10 77 78 79 7A 00 3C",
       "#aaabcdefaaaaghijaaaaaklaaamnopqaaaaaaaaaaaarstuvwxyzaaa"},
      // A literal, then one copy of 72 bytes from one byte back (bit count 4: length 0x45 + 3).
      {"one literal and a long overlapping copy", "01 03 B0 02 61 45 00", std::string(73, 'a')},
      {"copy token overlapping its own output", "01 05 B0 08 61 62 63 03 20", "abcabcabc"},
      {"uncompressed chunk, short at the end", "01 FF 3F 41 42 43", "ABC"},
      {"copy from before the output ends the data", "01 05 B0 02 61 03 70", "a"},
      {"copy token cut by the chunk end", "01 03 B0 02 61 03", "a"},
      {"header only", "01", ""},
      {"no container signature", "02 03 B0 00 61", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = vba::decompress(hex(c.in));
    ASSERT_EQ(out.has_value(), c.out.has_value());
    if (out) {
      EXPECT_EQ(str(*out), *c.out);
    }
  }
}

// A compressed container holding `source` in uncompressed chunks.
Bytes container(std::string_view source) {
  Bytes out{0x01};
  for (std::size_t at = 0; at < source.size() || at == 0; at += 4096) {
    const std::string_view part = source.substr(at, 4096);
    out.push_back(0xFF);
    out.push_back(0x3F);
    out.insert(out.end(), part.begin(), part.end());
    if (source.empty()) break;
  }
  return out;
}

std::string module_text(std::string_view name, std::string_view body) {
  return "Attribute VB_Name = \"" + std::string(name) + "\"\r\n" + std::string(body);
}

Bytes project(const std::vector<std::pair<std::string, Bytes>>& streams) {
  zaza::cfb::Writer w(3);
  EXPECT_TRUE(w.add_storage("VBA"));
  for (const auto& [path, data] : streams) EXPECT_TRUE(w.add_stream(path, data));
  return *w.finish();
}

TEST(Vba, ModulesFoundSortedAndProjectStreamsSkipped) {
  // A performance cache before the source holding a false candidate (0x01, then a chunk header
  // with the signature bits) that does not decompress to a module.
  Bytes cached = hex("00 11 01 40 B0 00 41 42 43 44 FF");
  const Bytes src = container(module_text("b", "Sub X()\r\nEnd Sub\r\n"));
  cached.insert(cached.end(), src.begin(), src.end());
  Bytes latin = container("Attribute VB_Name = \"Lat\"\r\n' caf\xe9\r\n");
  const Bytes project_bin = project({
      {"VBA/b", cached},
      {"VBA/Zeta", container(module_text("Zeta", ""))},
      {"VBA/alpha", container(module_text("alpha", ""))},
      {"VBA/alphabet", container(module_text("alphabet", ""))},
      {"VBA/Lat", latin},
      {"VBA/dir", container(module_text("dir", ""))},
      {"VBA/project", container(module_text("project", ""))},
      {"VBA/_VBA_PROJECT", container(module_text("x", ""))},
      {"VBA/noattr", container("Sub NoAttribute()\r\nEnd Sub\r\n")},
      {"PROJECTwm", container(module_text("x", ""))},
  });
  const auto modules = vba::extract_modules(project_bin).modules;
  std::vector<std::string> names;
  for (const auto& m : modules) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Lat", "Zeta", "alpha", "alphabet", "b"}));
  ASSERT_EQ(modules.size(), 5u);
  EXPECT_EQ(modules[4].source, module_text("b", "Sub X()\r\nEnd Sub\r\n"));
  EXPECT_EQ(modules[0].source, "Attribute VB_Name = \"Lat\"\r\n' café\r\n");  // Latin-1 byte 0xE9
  EXPECT_EQ(vba::modules_json({{modules[1], modules[0]}}),
            "{\"modules\":[{\"name\":\"Zeta\",\"source\":\"Attribute VB_Name = \\\"Zeta\\\"\\r\\n\"},"
            "{\"name\":\"Lat\",\"source\":\"Attribute VB_Name = \\\"Lat\\\"\\r\\n' café\\r\\n\"}]}");
  EXPECT_EQ(vba::modules_json({}), "{\"modules\":[]}");
}

TEST(Vba, FromPackages) {
  const Bytes first = project({{"VBA/One", container(module_text("One", ""))}});
  const Bytes second = project({{"VBA/Two", container(module_text("Two", ""))}});
  zaza::zip::Writer z;
  ASSERT_TRUE(z.add("word/vbaProject.bin", second, zaza::zip::Method::Deflated));
  ASSERT_TRUE(z.add("xl/vbaProject.bin", first, zaza::zip::Method::Stored));
  const Bytes pkg = *z.finish();
  const auto modules = vba::extract_from_ooxml(pkg).modules;
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(modules[0].name, "One");  // xl/ is looked for first
  EXPECT_TRUE(vba::extract_from_ooxml(text("not a zip")).modules.empty());
  zaza::zip::Writer none;
  ASSERT_TRUE(none.add("word/document.xml", std::string_view("<w/>"), zaza::zip::Method::Stored));
  EXPECT_TRUE(vba::extract_from_ooxml(*none.finish()).modules.empty());
  EXPECT_TRUE(vba::extract_modules(text("not a compound file")).modules.empty());
}

TEST(VbaHostile, CorruptProjects) {
  Bytes good = project({{"VBA/M", container(module_text("M", std::string(9000, 'x')))}});
  std::uint32_t x = 99;
  for (int round = 0; round < 300; ++round) {
    Bytes b = good;
    for (int k = 0; k < 6; ++k) {
      x = x * 1103515245u + 12345u;
      b[(x >> 8) % b.size()] ^= static_cast<std::uint8_t>(1u << (x % 8));
    }
    for (const auto& m : vba::extract_modules(b).modules) EXPECT_LE(m.source.size(), 64u * b.size());
  }
  // Copy tokens of the greatest length, chunk after chunk: each chunk still gives at most 4096
  // bytes, never the 4098 bytes per token that the tokens ask for.
  Bytes bomb{0x01};
  for (int chunk = 0; chunk < 50; ++chunk) {
    bomb.push_back(0xFF);
    bomb.push_back(0xBF);
    bomb.push_back(0x00);
    bomb.push_back('a');
    for (int i = 0; i < 4093 / 17; ++i) {
      bomb.push_back(0xFF);
      for (int t = 0; t < 8; ++t) {
        bomb.push_back(0xFF);
        bomb.push_back(0x0F);
      }
    }
  }
  auto out = vba::decompress(bomb);
  ASSERT_TRUE(out);
  EXPECT_LE(out->size(), 50u * 4096);
}

// A stream of false starts (each a container start whose first chunk copies the next 4096 bytes)
// before the module: every candidate costs at most one chunk, so ten times the stream is about
// ten times the work, where decompressing each candidate to the end of the stream made it a
// hundred.
TEST(VbaHostile, FalseStartsCostLinearWork) {
  auto work_for = [](std::size_t false_starts) {
    Bytes s;
    for (std::size_t i = 0; i < false_starts; ++i) s.insert(s.end(), {0x01, 0xFF, 0x3F});
    s.resize(s.size() + 4100, 0);  // no false start's chunk reaches the module's text
    const Bytes src = container(module_text("M", "Sub X()\r\nEnd Sub\r\n"));
    s.insert(s.end(), src.begin(), src.end());
    const std::uint64_t before = vba::decompress_work();
    const auto listing = vba::extract_modules(project({{"VBA/M", s}}));
    EXPECT_EQ(listing.modules.size(), 1u);
    EXPECT_FALSE(listing.cut);
    return vba::decompress_work() - before;
  };
  const std::uint64_t small = work_for(1000), large = work_for(10000);
  EXPECT_LE(large, 11 * small) << small << " then " << large;
  EXPECT_LE(large, 10000 * 2 * 4100 + 100'000);
}

// Limits of the listing: a module whose chunks each expand a thousandfold is cut at the bound of
// all sources, and a project larger than its bound is not read; both say so in the answer.
TEST(VbaHostile, SourceAndProjectBounds) {
  std::string first = module_text("Bomb", "' ");
  first.resize(4096, 'x');
  Bytes bomb = container(first);
  // One literal and one copy of the whole chunk from one byte back: 6 bytes for 4096.
  const std::size_t chunks = vba::kMaxSourceBytes / 4096 + 500;
  for (std::size_t i = 0; i < chunks; ++i) bomb.insert(bomb.end(), {0x03, 0xB0, 0x02, 0x61, 0xFF, 0x0F});
  const auto listing = vba::extract_modules(project({{"VBA/Bomb", bomb}, {"VBA/Later", container(module_text("Later", ""))}}));
  EXPECT_TRUE(listing.cut);
  std::size_t total = 0;
  for (const auto& m : listing.modules) total += m.source.size();
  EXPECT_LE(total, vba::kMaxSourceBytes);
  ASSERT_FALSE(listing.modules.empty());
  EXPECT_EQ(listing.modules[0].name, "Bomb");
  EXPECT_TRUE(listing.modules[0].source.starts_with("Attribute VB_Name = \"Bomb\""));
  const std::string json = vba::modules_json(listing);
  EXPECT_NE(json.find("\"notice\":\"Dự án macro quá lớn"), std::string::npos);

  zaza::zip::Writer z;
  ASSERT_TRUE(z.add("xl/vbaProject.bin", Bytes(vba::kMaxProjectBytes + 1, 0), zaza::zip::Method::Deflated));
  const auto big = vba::extract_from_ooxml(*z.finish());
  EXPECT_TRUE(big.modules.empty());
  EXPECT_TRUE(big.cut);
}

// python3-xlsxwriter's example project, against gsf-vba-dump of a workbook that carries it.
TEST(VbaPeer, XlsxwriterExampleMatchesGsf) {
  const std::string bin = "/usr/share/doc/python3-xlsxwriter/examples/vbaProject.bin";
  std::ifstream in(bin, std::ios::binary);
  if (!in) GTEST_FAIL() << "python3-xlsxwriter is not installed (scripts/setup installs it)";
  const Bytes project_bin(std::istreambuf_iterator<char>(in), {});
  const auto modules = vba::extract_modules(project_bin).modules;
  std::vector<std::string> names;
  for (const auto& m : modules) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Module1", "Sheet1", "Sheet2", "ThisWorkbook", "ThisWorkbook1"}));
  ASSERT_EQ(modules.size(), 5u);
  EXPECT_NE(modules[0].source.find("Sub say_hello()"), std::string::npos);

  if (std::system("command -v gsf-vba-dump >/dev/null") != 0) GTEST_FAIL() << "libgsf-bin is not installed";
  const std::string dir = ::testing::TempDir();
  // A real macro workbook carrying the project, written by xlsxwriter itself.
  const std::string xlsm = dir + "vba_peer.xlsm";
  ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import xlsxwriter,sys\nw=xlsxwriter.Workbook(sys.argv[1])\n"
                         "w.add_worksheet()\nw.add_vba_project(sys.argv[2])\nw.close()\" " + xlsm + " " + bin).c_str()),
            0);
  std::ifstream xin(xlsm, std::ios::binary);
  const Bytes pkg(std::istreambuf_iterator<char>(xin), {});
  const auto from_package = vba::extract_from_ooxml(pkg).modules;
  ASSERT_EQ(from_package.size(), 5u);
  EXPECT_EQ(from_package[3].source, modules[3].source);
  const std::string dump = dir + "vba_peer.txt";
  ASSERT_EQ(std::system(("gsf-vba-dump " + xlsm + " > " + dump + " 2>/dev/null").c_str()), 0);
  std::ifstream d(dump, std::ios::binary);
  const std::string gsf(std::istreambuf_iterator<char>(d), {});
  for (const auto& m : modules) {
    SCOPED_TRACE(m.name);
    const std::string open = "<module name=\"" + m.name + "\">\n<![CDATA[";
    const std::size_t at = gsf.find(open);
    ASSERT_NE(at, std::string::npos);
    const std::size_t from = at + open.size();
    const std::size_t to = gsf.find("]]>\n</module>", from);
    ASSERT_NE(to, std::string::npos);
    // gsf-vba-dump 1.14.50 prints a few bytes past the end of the source of some modules
    // (Sheet1, Sheet2, ThisWorkbook1: bytes the stream does not hold); the source itself agrees
    // byte for byte and ends with its last line.
    EXPECT_GE(to - from, m.source.size());
    EXPECT_EQ(gsf.substr(from, m.source.size()), m.source);
    EXPECT_TRUE(m.source.ends_with("\r\n"));
  }
}

}  // namespace
