// The compound-file reader and writer: round trips in both sector sizes (mini stream, several
// FAT sectors, DIFAT sectors), the peer reader olefile on what we write, and hostile files built
// by patching what we write (loops, crossings, pointers past the end, truncations, bit flips).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "zaza/cfb/cfb.hpp"

namespace cfb = zaza::cfb;
using cfb::Bytes;

namespace {

Bytes pattern(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<std::uint8_t>(x);
  }
  return b;
}

std::uint32_t rd32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
void wr32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// What a test file holds: paths to contents ("" content with a trailing '/' is a storage).
using Tree = std::map<std::string, Bytes>;

Bytes write(const Tree& tree, std::uint16_t version) {
  cfb::Writer w(version);
  for (const auto& [path, content] : tree) {
    if (path.back() == '/') {
      EXPECT_TRUE(w.add_storage(path.substr(0, path.size() - 1)));
    }
  }
  for (const auto& [path, content] : tree) {
    if (path.back() != '/') {
      EXPECT_TRUE(w.add_stream(path, content));
    }
  }
  auto out = w.finish();
  EXPECT_TRUE(out) << out.error();
  return out ? *out : Bytes{};
}

// Storages sort before their streams in a std::map only by luck; add them in path order.
Tree sample() {
  Tree t;
  t["A/"] = {};
  t["A/B/"] = {};
  t["A/B/deep"] = pattern(100, 1);
  t["A/small"] = pattern(63, 2);
  t["empty"] = {};
  t["exact64"] = pattern(64, 3);
  t["under4096"] = pattern(4095, 4);
  t["at4096"] = pattern(4096, 5);
  t["big"] = pattern(70000, 6);
  t["Tên tiếng Việt"] = pattern(10, 7);
  t["\x06" "Ctrl"] = pattern(5, 8);
  return t;
}

void expect_tree(const Bytes& file, const Tree& tree) {
  auto f = cfb::File::open(file);
  ASSERT_TRUE(f) << f.error();
  std::size_t streams = 0, storages = 0;
  for (const auto& e : f->entries()) {
    if (e.type == cfb::EntryType::Root) continue;
    EXPECT_TRUE(e.damage.empty()) << e.path << ": " << e.damage;
    if (e.is_storage()) {
      ++storages;
      EXPECT_TRUE(tree.count(e.path + "/")) << e.path;
      continue;
    }
    ++streams;
    auto it = tree.find(e.path);
    ASSERT_NE(it, tree.end()) << e.path;
    auto data = f->read(e);
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(*data, it->second) << e.path;
  }
  std::size_t want_storages = 0;
  for (const auto& [p, c] : tree) want_storages += p.back() == '/';
  EXPECT_EQ(storages, want_storages);
  EXPECT_EQ(streams, tree.size() - want_storages);
}

TEST(Cfb, RoundTripBothVersions) {
  for (std::uint16_t v : {3, 4}) {
    SCOPED_TRACE(v);
    const Tree t = sample();
    const Bytes file = write(t, v);
    expect_tree(file, t);
    auto f = cfb::File::open(file);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->major_version(), v);
    // Paths compare like the format compares names: ASCII letters without case.
    ASSERT_NE(f->find("a/b/DEEP"), nullptr);
    EXPECT_EQ(f->find("a/b/DEEP")->path, "A/B/deep");
    EXPECT_EQ(f->find("A/nothing"), nullptr);
    EXPECT_EQ(f->find("A/small/x"), nullptr);  // a stream holds nothing
    EXPECT_EQ(f->read("A").error(), "no stream A");
    // Children listed right after their storage.
    const auto& es = f->entries();
    for (std::size_t i = 1; i < es.size(); ++i) EXPECT_LT(es[i].parent, i);
  }
}

TEST(Cfb, ManyEntriesAndDifatSectors) {
  // 300 siblings (a deep sibling tree) and, in version 3, a stream past 109 FAT sectors
  // (109 * 128 * 512 bytes), which needs DIFAT sectors.
  Tree t;
  for (int i = 0; i < 300; ++i) t["s" + std::to_string(i)] = pattern(static_cast<std::size_t>(i * 37 % 5000), i);
  t["huge"] = pattern(109u * 128 * 512 + 100000, 99);
  const Bytes file = write(t, 3);
  EXPECT_GT(rd32(file, 72), 0u) << "DIFAT sectors";
  expect_tree(file, t);
}

TEST(Cfb, WriterRefusesBadPaths) {
  cfb::Writer w(4);
  ASSERT_TRUE(w.add_storage("S"));
  ASSERT_TRUE(w.add_stream("S/x", Bytes{1}));
  EXPECT_FALSE(w.add_stream("S/X", Bytes{2})) << "names differ only in case";
  EXPECT_FALSE(w.add_stream("T/x", Bytes{}));
  EXPECT_FALSE(w.add_stream("S/x/y", Bytes{}));
  EXPECT_FALSE(w.add_stream(std::string(32, 'n'), Bytes{}));
  EXPECT_FALSE(w.add_stream("", Bytes{}));
  EXPECT_FALSE(w.add_stream("a:b", Bytes{}));
  EXPECT_TRUE(w.add_stream(std::string(31, 'n'), Bytes{}));
}

// olefile (installed with python3-msoffcrypto-tool) lists and reads what we write.
TEST(Cfb, PeerReaderReadsOurFiles) {
  if (std::system("/usr/bin/python3 -c 'import olefile' 2>/dev/null") != 0) {
    GTEST_FAIL() << "python3-olefile is not installed (scripts/setup installs it)";
  }
  for (std::uint16_t v : {3, 4}) {
    const Tree t = sample();
    const std::string path = ::testing::TempDir() + "cfb_peer_" + std::to_string(v) + ".bin";
    {
      const Bytes file = write(t, v);
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    const std::string out = path + ".txt";
    const std::string cmd = "/usr/bin/python3 -c \"import olefile,sys,hashlib\n"
                            "o=olefile.OleFileIO(sys.argv[1])\n"
                            "for p in sorted(o.listdir(streams=True, storages=False)):\n"
                            "  d=o.openstream(p).read(); print('/'.join(p), len(d), hashlib.sha1(d).hexdigest())\n\" " +
                            path + " > " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out);
    std::string line;
    std::size_t lines = 0;
    while (std::getline(in, line)) {
      ++lines;
      const std::size_t sp = line.rfind(' ', line.rfind(' ') - 1);
      const std::string name = line.substr(0, sp);
      ASSERT_TRUE(t.count(name)) << line;
      EXPECT_EQ(std::stoul(line.substr(sp + 1)), t.at(name).size()) << line;
    }
    EXPECT_EQ(lines, 9u);
  }
}

// Field offsets of a small version-3 file as our writer lays it out (one FAT sector).
struct Layout {
  Bytes file;
  std::size_t fat_at(std::uint32_t sector) const { return (rd32(file, 76) + 1) * 512 + 4 * sector; }
  std::size_t dir_at(std::uint32_t id) const {
    // The directory of a small file fits one sector.
    return (rd32(file, 48) + 1) * 512 + 128 * id;
  }
  std::uint32_t id_of(std::string_view name16_ascii) const {
    for (std::uint32_t id = 0; id < 4; ++id) {
      const std::size_t at = dir_at(id);
      std::string n;
      for (std::size_t k = 0; k < 32 && file[at + 2 * k]; ++k) n.push_back(static_cast<char>(file[at + 2 * k]));
      if (n == name16_ascii) return id;
    }
    ADD_FAILURE() << "no entry " << name16_ascii;
    return 0;
  }
  std::uint32_t start_of(std::string_view name) const { return rd32(file, dir_at(id_of(name)) + 116); }
};

Layout small_file() {
  Tree t;
  t["big1"] = pattern(5000, 1);  // two regular sectors... ten in version 3
  t["big2"] = pattern(5000, 2);
  t["mini"] = pattern(200, 3);  // four mini sectors
  return {write(t, 3)};
}

TEST(CfbHostile, BrokenChainsAreErrors) {
  struct Case {
    const char* what;
    void (*patch)(Layout&);
    bool opens;           // the file still opens
    const char* damaged;  // then this stream is damaged ("" for none)
  };
  const Case cases[] = {
      {"stream chain loops onto itself",
       [](Layout& l) { const auto s = l.start_of("big1"); wr32(l.file, l.fat_at(s + 3), s + 1); }, true, "big1"},
      {"stream chain points past the end",
       [](Layout& l) { wr32(l.file, l.fat_at(l.start_of("big1")), 0x00FFFFFF); }, true, "big1"},
      {"stream chain runs into another stream's sectors",
       [](Layout& l) { wr32(l.file, l.fat_at(l.start_of("big2") + 2), l.start_of("big1") + 4); }, true, "big2"},
      {"stream chain ends early",
       [](Layout& l) { wr32(l.file, l.fat_at(l.start_of("big1") + 1), 0xFFFFFFFE); }, true, "big1"},
      {"stream chain holds a free mark",
       [](Layout& l) { wr32(l.file, l.fat_at(l.start_of("big1") + 1), 0xFFFFFFFF); }, true, "big1"},
      {"stream larger than the file",
       [](Layout& l) { wr32(l.file, l.dir_at(l.id_of("big1")) + 120, 0x7FFFFFFF); }, true, "big1"},
      {"mini FAT loop",
       [](Layout& l) {
         const std::size_t mf = (rd32(l.file, 60) + 1) * 512;
         wr32(l.file, mf + 4 * (l.start_of("mini") + 2), l.start_of("mini"));
       },
       true, "mini"},
      {"directory chain loops",
       [](Layout& l) { wr32(l.file, l.fat_at(rd32(l.file, 48)), rd32(l.file, 48)); }, false, ""},
      {"directory chain past the end", [](Layout& l) { wr32(l.file, 48, 0x7FFFFFF0); }, false, ""},
      {"FAT sector past the end", [](Layout& l) { wr32(l.file, 76, 0x7FFFFFF0); }, false, ""},
      {"absurd FAT sector count", [](Layout& l) { wr32(l.file, 44, 0xFFFFFFF0); }, false, ""},
      {"DIFAT chain loops onto itself",
       [](Layout& l) {
         // One FAT sector more than the header lists, so the DIFAT chain is followed: sector 0
         // lists none and names itself as the next.
         wr32(l.file, 44, 2);
         wr32(l.file, 68, 0);
         for (int k = 0; k < 127; ++k) wr32(l.file, 512 + 4 * k, 0xFFFFFFFF);
         wr32(l.file, 512 + 508, 0);
       },
       false, ""},
      {"directory tree cycle (a child is its own parent)",
       [](Layout& l) { wr32(l.file, l.dir_at(l.id_of("big1")) + 68, 0); }, false, ""},
      {"sibling id out of range",
       [](Layout& l) { wr32(l.file, l.dir_at(l.id_of("mini")) + 72, 5000); }, false, ""},
      {"root entry missing", [](Layout& l) { l.file[l.dir_at(0) + 66] = 2; }, false, ""},
      {"mini stream of the root loops",
       [](Layout& l) {
         const auto s = l.start_of("Root Entry");
         wr32(l.file, l.dir_at(0) + 120, 2000);  // four sectors wanted, so the chain is followed
         wr32(l.file, l.fat_at(s), s);
       },
       false, ""},
      {"bad byte order", [](Layout& l) { l.file[28] = 0; }, false, ""},
      {"version 4 with 512-byte sectors", [](Layout& l) { l.file[26] = 4; }, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Layout l = small_file();
    c.patch(l);
    auto f = cfb::File::open(l.file);
    ASSERT_EQ(f.ok(), c.opens) << f.error();
    if (!f) continue;
    for (const auto& e : f->entries()) {
      if (!e.is_stream()) continue;
      auto data = f->read(e);
      if (e.name == c.damaged) {
        EXPECT_FALSE(e.damage.empty());
        EXPECT_FALSE(data);
      } else {
        EXPECT_TRUE(data) << e.name << ": " << data.error();
      }
    }
  }
}

TEST(CfbHostile, TruncationsAndBitFlipsNeverCrash) {
  const Bytes good = write(sample(), 3);
  // Every cut: the reader either refuses or reads streams within the bytes it has.
  for (std::size_t cut = 0; cut < good.size(); cut += 97) {
    const Bytes part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    auto f = cfb::File::open(part);
    if (!f) continue;
    for (const auto& e : f->entries()) {
      if (e.is_stream()) (void)f->read(e);
    }
  }
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    Bytes b = good;
    const int flips = 1 + round % 8;
    for (int k = 0; k < flips; ++k) {
      // Mostly in the header, FAT and directory, where flips change structure.
      const std::size_t at = round % 2 ? rng() % 512 : rng() % b.size();
      b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    }
    auto f = cfb::File::open(b);
    if (!f) continue;
    std::uint64_t total = 0;
    for (const auto& e : f->entries()) {
      if (!e.is_stream()) continue;
      auto data = f->read(e);
      if (data) total += data->size();
    }
    EXPECT_LE(total, b.size() * 2) << "streams never read more than the file holds (mini streams aside)";
  }
}

TEST(CfbHostile, HugeDeclaredSizes) {
  // Version 4 keeps 64-bit sizes: one near 2^64 must not wrap around to a small sector count.
  Tree t;
  t["a"] = pattern(5000, 1);
  t["b"] = pattern(100, 2);
  for (std::string name : {"a", "b"}) {
    Bytes file = write(t, 4);
    const std::size_t dir = (rd32(file, 48) + 1) * 4096;
    bool patched = false;
    for (std::size_t id = 1; id < 4; ++id) {
      if (file[dir + 128 * id] == static_cast<std::uint8_t>(name[0]) && file[dir + 128 * id + 2] == 0) {
        for (int k = 0; k < 8; ++k) file[dir + 128 * id + 120 + k] = 0xFF;
        patched = true;
      }
    }
    ASSERT_TRUE(patched);
    auto f = cfb::File::open(file);
    ASSERT_TRUE(f) << f.error();
    EXPECT_FALSE(f->read(name)) << name;
  }
}

TEST(CfbHostile, ShortAndForeignInput) {
  EXPECT_FALSE(cfb::has_signature(Bytes{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}));
  EXPECT_FALSE(cfb::has_signature(Bytes{'P', 'K', 3, 4, 0, 0, 0, 0}));
  const Bytes tiny(100, 0), zeros(600, 0);
  EXPECT_EQ(cfb::File::open(tiny).error(), "file too short for a compound-file header");
  EXPECT_EQ(cfb::File::open(zeros).error(), "no compound-file signature");
  Bytes header_only(cfb::kSignature, cfb::kSignature + 8);
  header_only.resize(512, 0);
  EXPECT_FALSE(cfb::File::open(header_only));
}

}  // namespace
